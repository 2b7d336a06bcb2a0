// libFuzzer target for the WebM reader: arbitrary bytes go through the reader
// thread over TestMemoryStream while this thread drains both packet queues and
// reads every frame it takes. The last byte picks the track mask, loop mode and
// whether a seek is made. Crashes, hangs and tracked blocks left over are failures.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <thread>

#include "ivideocontainerparser.h"
#include "tavik_testing.h"
#include "testmemorystream.h"

namespace {

// Bounds the work per input: a seek that keeps failing, or a loop replay,
// would otherwise keep the queues open for good.
constexpr auto kDrainTime = std::chrono::milliseconds(100);
constexpr uint64_t kMaxBlocks = 2000;

volatile uint32_t g_sink;  // keeps the reads of frame bytes from being optimised away

// Reads everything a decoder would read of a frame.
bool Consume(IEncodedFrame* frame) {
  uint32_t sum = static_cast<uint32_t>(frame->GetTimestamp()) + frame->IsDecodeOnly() + frame->IsDiscontinuity();
  const uint32_t count = frame->GetDataCount();
  for (uint32_t i = 0; i <= count; ++i) {  // one past the last, which must fail cleanly
    const uint8_t* data = nullptr;
    size_t size = 0;
    if (frame->GetData(i, &data, &size))
      for (size_t j = 0; j < size; ++j) sum += data[j];
  }
  const uint8_t* alpha = nullptr;
  size_t alphaSize = 0;
  if (frame->GetAlphaData(&alpha, &alphaSize))
    for (size_t j = 0; j < alphaSize; ++j) sum += alpha[j];
  g_sink = sum;
  return true;  // pop it
}

// Takes one frame from the queue if it holds any; the frame is destroyed here.
template <typename Queue>
bool TakeOne(Queue* queue) {
  return queue && queue->VisitFront([](IEncodedFrame* frame) { return Consume(frame); });
}

template <typename Queue>
bool Finished(Queue* queue) {
  return !queue || (queue->IsEnded() && queue->Count() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint64_t liveAtStart = tavik_testing::LiveBlocks();
  const uint8_t options = size ? data[size - 1] : 0;
  const int32_t trackMask = options & 3;
  const bool looped = (options & 4) != 0;
  const bool seek = (options & 8) != 0;
  const int32_t audioTrackIndex = (options >> 4) & 3;
  {
    TestMemoryStream stream(data, data + size);
    IVideoContainerParser* reader = CreateVideoContainerParser(&stream, trackMask, audioTrackIndex, looped);
    if (!reader) abort();
    reader->GetVideoMetadata();  // waits for the header
    const auto deadline = std::chrono::steady_clock::now() + kDrainTime;
    while (!reader->IsMetadataReady() && reader->GetError() == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    if (reader->IsMetadataReady()) {
      reader->GetAudioMetadata();
      reader->GetDuration();
      if (seek) reader->Seek(static_cast<uint64_t>(options >> 4) * 1000000000ull);
      auto* audio = reader->GetAudioQueue();
      auto* video = reader->GetVideoQueue();
      uint64_t blocks = 0;
      bool stopped = false;
      while (!(Finished(audio) && Finished(video))) {
        const bool tookVideo = TakeOne(video);
        const bool tookAudio = TakeOne(audio);  // both every round, so neither queue starves
        const bool took = tookVideo || tookAudio;
        blocks += took;
        if (!stopped && (blocks > kMaxBlocks || std::chrono::steady_clock::now() > deadline)) {
          reader->Stop();  // ends both queues: what is queued drains, nothing more comes
          stopped = true;
        }
        if (!took) std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
      reader->GetDownloadedMediaTime();
    }
    delete reader;
  }
  if (tavik_testing::LiveBlocks() != liveAtStart) {
    fprintf(stderr, "tracked blocks leaked: %llu live, %llu at start\n",
            static_cast<unsigned long long>(tavik_testing::LiveBlocks()),
            static_cast<unsigned long long>(liveAtStart));
    abort();
  }
  return 0;
}
