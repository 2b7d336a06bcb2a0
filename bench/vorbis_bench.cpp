// Decode speed of the Vorbis decoder as a multiple of real time, over the
// stereo 48 kHz fixture, and the cost of the float-to-16-bit conversion.
//
// The packets are read once through the WebM reader; each iteration then runs
// a fresh decoder over them, from its construction (headers) to the end of its
// PCM queue, and counts the seconds of audio it produced.
#include <benchmark/benchmark.h>
#include <stdint.h>
#include <string.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "iaudiodecoder.h"
#include "ivideocontainerparser.h"
#include "testmemorystream.h"
#include "vorbisdecoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One packet in a block of its own, over bytes that the benchmark keeps.
class BenchBlock : public IEncodedFrame {
 public:
  BenchBlock(const Bytes& bytes, int64_t timestamp) : bytes(bytes), timestamp(timestamp) {}
  uint32_t GetDataCount() override { return 1; }
  int64_t GetTimestamp() override { return timestamp; }
  bool IsDiscontinuity() override { return false; }
  bool GetData(uint32_t, const uint8_t** data, size_t* size) override {
    *data = bytes.data();
    *size = bytes.size();
    return true;
  }
  bool GetAlphaData(const uint8_t**, size_t*) override { return false; }
  bool IsDecodeOnly() override { return false; }

 private:
  const Bytes& bytes;
  int64_t timestamp;
};

struct Track {
  AudioMetadata metadata;
  std::vector<Bytes> packets;
  std::vector<int64_t> timestamps;
};

// Reads the audio track of a WebM file through the reader, or leaves it empty.
bool ReadTrack(const std::string& path, Track* track) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  TestMemoryStream stream(file.data(), file.data() + file.size());
  std::unique_ptr<IVideoContainerParser> parser(CreateVideoContainerParser(&stream, 1, 0, false));
  if (!parser) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!parser->IsMetadataReady() && parser->GetError() == 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (parser->GetError() != 0 || !parser->GetAudioQueue()) return false;
  track->metadata = *parser->GetAudioMetadata();
  while (auto block = parser->GetAudioQueue()->PopFront()) {
    for (uint32_t i = 0; i < block->GetDataCount(); ++i) {
      const uint8_t* data;
      size_t size;
      if (!block->GetData(i, &data, &size)) continue;
      track->packets.emplace_back(data, data + size);
      track->timestamps.push_back(block->GetTimestamp());
    }
  }
  return track->metadata.codec == 1 && !track->packets.empty();
}

const Track* StereoTrack() {
  static const Track* track = [] {
    auto* loaded = new Track;
    if (!ReadTrack(std::string(KINETTO_FIXTURES_DIR) + "/vorbis_stereo48k.webm", loaded)) {
      delete loaded;
      return static_cast<Track*>(nullptr);
    }
    return loaded;
  }();
  return track;
}

void BM_DecodeStereo48k(benchmark::State& state) {
  const Track* track = StereoTrack();
  if (!track) {
    state.SkipWithError("cannot read the stereo fixture through the reader");
    return;
  }
  uint64_t samples = 0;
  for (auto _ : state) {
    AudioPacketQueue packets(30000000000);
    std::unique_ptr<IAudioDecoder> decoder(CreateAudioDecoder(&track->metadata, &packets));
    if (!decoder || decoder->GetError() != 0) {
      state.SkipWithError("the decoder refused the headers");
      return;
    }
    for (size_t i = 0; i < track->packets.size(); ++i)
      packets.Push(new BenchBlock(track->packets[i], track->timestamps[i]));
    packets.SetEnded();
    // Looks before it pops, so it never waits on the semaphore that the decoder
    // may be waiting on too.
    PcmFrameQueue& output = *decoder->GetOutputQueue();
    for (;;) {
      if (output.Count() == 0) {
        if (output.IsEnded() && output.Count() == 0) break;
        std::this_thread::sleep_for(std::chrono::microseconds(20));
        continue;
      }
      PcmFrameQueue::Entry frame = output.PopFront();
      samples += frame->samples;
    }
    decoder.reset();
  }
  const double audioSeconds = static_cast<double>(samples) / track->metadata.sampleRate;
  // Seconds of audio decoded per second of wall time: the multiple of real time.
  state.counters["x_realtime"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeStereo48k)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ConvertStereo(benchmark::State& state) {
  const uint32_t samples = static_cast<uint32_t>(state.range(0));
  std::vector<float> left(samples), right(samples);
  for (uint32_t j = 0; j < samples; ++j) {
    left[j] = static_cast<float>((j % 200) / 100.0 - 1.0);
    right[j] = -left[j] * 0.5f;
  }
  const float* planes[] = {left.data(), right.data()};
  std::vector<int16_t> out(size_t{samples} * 2);
  for (auto _ : state) {
    ConvertFloatToInt16Interleaved(planes, 2, samples, out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * samples * 2);
}
BENCHMARK(BM_ConvertStereo)->Arg(1024);

}  // namespace

BENCHMARK_MAIN();
