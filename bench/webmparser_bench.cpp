// The WebM reader reading the 10 s fixture from memory: packets per second
// through the reader thread into both packet queues, and stream reads per packet.
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "ivideocontainerparser.h"
#include "testmemorystream.h"

namespace {

// Each iteration builds a new stream and reader over bytes loaded once up front, waits until the
// metadata is ready or an error is set, then empties the audio queue on a helper thread and the
// video queue on the benchmark thread. Packet and read totals add up over all iterations and
// become the two counters at the end. A fixture that can't be opened gives an empty vector, which
// skips the benchmark.
std::vector<uint8_t> LoadFixture(const char* name) {
  std::ifstream file(std::string(KINETTO_FIXTURES_DIR) + "/" + name, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// TestMemoryStream that counts the reads the reader makes.
class CountingStream : public TestMemoryStream {
 public:
  using TestMemoryStream::TestMemoryStream;
  int64_t Read(void* buffer, int64_t length) override {
    reads.fetch_add(1, std::memory_order_relaxed);
    return TestMemoryStream::Read(buffer, length);
  }
  std::atomic<uint64_t> reads{0};
};

// Pops until the queue hands back a null frame; discontinuity frames are taken out but not counted
// as packets.
template <typename Queue>
uint64_t DrainCount(Queue* queue) {
  uint64_t count = 0;
  if (!queue) return 0;
  while (auto frame = queue->PopFront()) count += !frame->IsDiscontinuity();
  return count;
}

void BM_ReadWholeFile(benchmark::State& state) {
  const auto bytes = LoadFixture("reader_vp8_vorbis.webm");
  if (bytes.empty()) {
    state.SkipWithError("fixture missing");
    return;
  }
  uint64_t packets = 0, reads = 0;
  for (auto _ : state) {
    CountingStream stream(bytes.data(), bytes.data() + bytes.size());
    IVideoContainerParser* reader = CreateVideoContainerParser(&stream, 3, 0, false);
    reader->GetVideoMetadata();
    while (!reader->IsMetadataReady() && reader->GetError() == 0) std::this_thread::yield();
    uint64_t audioPackets = 0;
    auto* audioQueue = reader->GetAudioQueue();
    std::thread audio([&] { audioPackets = DrainCount(audioQueue); });
    // The comma operator joins the audio thread before audioPackets is read, so the plain integer
    // needs no lock.
    packets += DrainCount(reader->GetVideoQueue()) + (audio.join(), audioPackets);
    reads += stream.reads.load(std::memory_order_relaxed);
    delete reader;
  }
  state.counters["packets/s"] = benchmark::Counter(static_cast<double>(packets), benchmark::Counter::kIsRate);
  state.counters["reads/packet"] = packets ? static_cast<double>(reads) / static_cast<double>(packets) : 0;
}
// Wall time is used because much of the work runs on threads other than the benchmark's own.
BENCHMARK(BM_ReadWholeFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
