// Cost of the Wwise sink's pull callback: one request of N stereo sample frames
// served from a PCM queue of decoded frames of 1,024 samples per channel, as
// the manager's thread makes it. Only the call itself is timed; the queue is
// refilled between calls.
#include <benchmark/benchmark.h>
#include <stdint.h>

#include <chrono>
#include <vector>

#include "framequeue.h"
#include "wwiseaudiosink.h"
#include "wwiseaudiosinkbinding.h"

namespace {

constexpr uint32_t kChannels = 2;
constexpr uint32_t kFrameSamples = 1024;

class FreeingPool : public FrameOwner<PcmFrame> {
 public:
  void Release(PcmFrame* frame) override { ZUNDFreeWithTracking(frame); }
};

PcmFrame* MakeFrame(int64_t timestamp) {
  PcmFrame* frame = PcmFrame::Allocate(kChannels, kFrameSamples);
  frame->channels = kChannels;
  frame->samples = kFrameSamples;
  frame->timestamp = timestamp;
  for (uint32_t index = 0; index < kChannels * kFrameSamples; ++index) frame->data[index] = int16_t(index);
  return frame;
}

void BM_FillBuffer(benchmark::State& state) {
  const int32_t requestFrames = static_cast<int32_t>(state.range(0));
  FreeingPool pool;
  PcmFrameQueue queue(30, &pool);
  AudioMetadata metadata;
  metadata.channels = kChannels;
  metadata.bitDepth = 16;
  metadata.sampleRate = 48000;
  void* out = nullptr;
  if (!WwiseAudioSinkBinding::CreateInstance(IRoot::GetIID(), &out)) {
    state.SkipWithError("no sink");
    return;
  }
  WwiseAudioSink* sink = dynamic_cast<WwiseAudioSink*>(static_cast<IRoot*>(out));
  sink->Start(&metadata, &queue);  // no manager: nothing else is called
  std::vector<int16_t> buffer(size_t(requestFrames) * kChannels);
  const AudioInputRequest request{requestFrames * int32_t(kChannels), int32_t(kChannels), buffer.data()};
  uint64_t frames = 0;
  int64_t timestamp = 0;
  for (auto _ : state) {
    while (queue.Count() < 20) queue.Push(MakeFrame(timestamp++));
    const auto start = std::chrono::steady_clock::now();
    const int32_t written = static_cast<IAudioInputSink*>(sink)->FillBuffer(request);
    const auto end = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(written);
    frames += uint64_t(written);
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  state.counters["sample frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
  state.counters["x real time"] =
      benchmark::Counter(double(frames) / metadata.sampleRate, benchmark::Counter::kIsRate);
  sink->Stop();
  queue.Clear();
  static_cast<IAudioSinkExposed*>(sink)->Release();
}
BENCHMARK(BM_FillBuffer)->Arg(256)->Arg(1024)->Arg(4096)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
