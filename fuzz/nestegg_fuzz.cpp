// Feeds arbitrary bytes to the demultiplexer: open, read every packet and
// touch its data, seek, read again. Crashes, leaks and hangs are the findings.
#include "nestegg/nestegg.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// The input bytes are served to nestegg through three callbacks that share one cursor, with pos
// kept between 0 and size. The entry point opens a context, queries the parameters and codec data
// of each track, drains all packets, then seeks track 0 to half the duration and drains again.
// Results of the queries are mostly ignored, since running the parser is the point. An input that
// fails to open ends the run early.
struct Input {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos;
};

// All or nothing: asking for 8 bytes with 5 left copies none, moves to the end and reports end of
// stream.
int Read(void* buffer, std::size_t length, void* user) {
  auto* in = static_cast<Input*>(user);
  // Subtracting from size can't wrap because pos never exceeds it, whereas pos + length could.
  if (length > in->size - in->pos) {
    in->pos = in->size;
    return 0;
  }
  std::memcpy(buffer, in->data + in->pos, length);
  in->pos += length;
  return 1;
}

int Seek(std::int64_t offset, int whence, void* user) {
  auto* in = static_cast<Input*>(user);
  const std::int64_t base = whence == NESTEGG_SEEK_SET ? 0
                            : whence == NESTEGG_SEEK_CUR ? static_cast<std::int64_t>(in->pos)
                                                         : static_cast<std::int64_t>(in->size);
  // The first test keeps base + offset from overflowing. With size 10 and pos 4, a relative 6
  // lands on the end and is accepted, while -5 gives -1 and is refused.
  if (offset > INT64_MAX - base || base + offset < 0 || base + offset > static_cast<std::int64_t>(in->size)) return -1;
  in->pos = static_cast<std::size_t>(base + offset);
  return 0;
}

std::int64_t Tell(void* user) { return static_cast<std::int64_t>(static_cast<Input*>(user)->pos); }

unsigned Drain(nestegg* ctx) {
  unsigned checksum = 0;
  nestegg_packet* packet = nullptr;
  while (nestegg_read_packet(ctx, &packet) == 1) {
    unsigned count = 0;
    nestegg_packet_count(packet, &count);
    for (unsigned i = 0; i < count; ++i) {
      unsigned char* data = nullptr;
      std::size_t size = 0;
      // Reading the first and last byte makes a wrong pointer or size show up under a sanitizer.
      if (nestegg_packet_data(packet, i, &data, &size) == 0 && size > 0) checksum += data[0] + data[size - 1];
    }
    unsigned char* alpha = nullptr;
    std::size_t alpha_size = 0;
    if (nestegg_packet_additional_data(packet, 1, &alpha, &alpha_size) == 0 && alpha_size > 0) checksum += alpha[0];
    nestegg_free_packet(packet);
  }
  return checksum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input input{data, size, 0};
  nestegg_io io{&Read, &Seek, &Tell, &input};
  nestegg* ctx = nullptr;
  if (nestegg_init(&ctx, io, nullptr, -1) != 0) return 0;
  unsigned tracks = 0;
  nestegg_track_count(ctx, &tracks);
  std::uint64_t duration = 0;
  nestegg_duration(ctx, &duration);
  for (unsigned t = 0; t < tracks; ++t) {
    nestegg_video_params video;
    nestegg_audio_params audio;
    nestegg_track_video_params(ctx, t, &video);
    nestegg_track_audio_params(ctx, t, &audio);
    unsigned items = 0;
    if (nestegg_track_codec_data_count(ctx, t, &items) == 0) {
      for (unsigned i = 0; i < items; ++i) {
        unsigned char* item = nullptr;
        std::size_t length = 0;
        nestegg_track_codec_data(ctx, t, i, &item, &length);
      }
    }
  }
  Drain(ctx);
  // If the duration is unknown it stays 0, so the seek goes to the start.
  if (tracks > 0 && nestegg_track_seek(ctx, 0, duration / 2) == 0) Drain(ctx);
  nestegg_destroy(ctx);
  return 0;
}
