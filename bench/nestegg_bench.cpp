// Demultiplexing speed from memory: every packet of the 10 s VP8 + Vorbis
// fixture per iteration, with the stream reads each packet costs.
#include "nestegg/nestegg.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Backs the nestegg callbacks with a byte vector. pos never exceeds the size of data, a rule that
// both Read and Seek keep and that the subtraction in Read depends on.
struct MemoryStream {
  std::vector<unsigned char> data;
  std::size_t pos = 0;
  std::uint64_t reads = 0;

  static int Read(void* buffer, std::size_t length, void* user) {
    auto* s = static_cast<MemoryStream*>(user);
    ++s->reads;
    // A short read delivers nothing and counts as end of stream: with 100 bytes and pos 90, asking
    // for 20 moves pos to 100 and returns 0.
    if (length > s->data.size() - s->pos) {
      s->pos = s->data.size();
      return 0;
    }
    std::memcpy(buffer, s->data.data() + s->pos, length);
    s->pos += length;
    return 1;
  }
  static int Seek(std::int64_t offset, int whence, void* user) {
    auto* s = static_cast<MemoryStream*>(user);
    const std::int64_t base = whence == NESTEGG_SEEK_SET ? 0
                              : whence == NESTEGG_SEEK_CUR ? static_cast<std::int64_t>(s->pos)
                                                           : static_cast<std::int64_t>(s->data.size());
    // Seeking exactly to the end is allowed. A refused seek leaves pos as it was.
    if (base + offset < 0 || base + offset > static_cast<std::int64_t>(s->data.size())) return -1;
    s->pos = static_cast<std::size_t>(base + offset);
    return 0;
  }
  static std::int64_t Tell(void* user) { return static_cast<std::int64_t>(static_cast<MemoryStream*>(user)->pos); }
};

void BM_ReadAllPackets(benchmark::State& state) {
  MemoryStream stream;
  std::ifstream file(std::string(KINETTO_FIXTURES_DIR) + "/webm_vp8_vorbis.webm", std::ios::binary);
  stream.data.assign(std::istreambuf_iterator<char>(file), {});
  if (stream.data.empty()) {
    state.SkipWithError("fixture missing");
    return;
  }
  std::uint64_t packets = 0;
  std::uint64_t reads = 0;
  for (auto _ : state) {
    stream.pos = 0;
    // Reset per iteration and added to the total after the loop, so the reads made by nestegg_init
    // count too.
    stream.reads = 0;
    nestegg* ctx = nullptr;
    nestegg_io io{&MemoryStream::Read, &MemoryStream::Seek, &MemoryStream::Tell, &stream};
    if (nestegg_init(&ctx, io, nullptr, -1) != 0) {
      state.SkipWithError("open failed");
      return;
    }
    nestegg_packet* packet = nullptr;
    // Stops at the end of the stream and on an error alike, as both return something other than 1.
    while (nestegg_read_packet(ctx, &packet) == 1) {
      ++packets;
      // Each packet belongs to the caller and is freed before the next is read.
      nestegg_free_packet(packet);
    }
    nestegg_destroy(ctx);
    reads += stream.reads;
  }
  state.counters["packets/s"] = benchmark::Counter(static_cast<double>(packets), benchmark::Counter::kIsRate);
  // Both totals grow with the iterations, so the quotient does not depend on how many ran.
  state.counters["reads/packet"] = static_cast<double>(reads) / static_cast<double>(packets);
}
BENCHMARK(BM_ReadAllPackets);

}  // namespace

BENCHMARK_MAIN();
