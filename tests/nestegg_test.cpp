// Tests of the nestegg-compatible demultiplexer: packet lists against ffprobe's
// and libnestegg's own dumps, lacing, codec-private splitting, duration,
// seeking by cues, stream failures and damaged input.
#include "nestegg/nestegg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ebmlwriter.h"

namespace {

using ebml::Bytes;

// ---------------------------------------------------------------------------
// Test stream with failure hooks.

struct MemoryStream {
  Bytes data;
  std::size_t pos = 0;
  std::size_t reads = 0;
  std::size_t fail_read_at = SIZE_MAX;   // a read touching this offset or later reports an error
  std::size_t short_read_at = SIZE_MAX;  // a read touching this offset or later comes back short
  bool fail_seeks = false;

  // Follows the demuxer's read contract: 1 when the whole length was delivered, 0 at the end of
  // the data, -1 on an error. A read that cannot be served in full delivers no bytes at all.
  static int Read(void* buffer, std::size_t length, void* user) {
    auto* s = static_cast<MemoryStream*>(user);
    ++s->reads;
    const std::size_t end = s->pos + length;
    // Checked before the short read, so an error wins when both hooks apply. A read that ends
    // exactly at the offset still succeeds, and a failing one leaves the position alone.
    if (end > s->fail_read_at) return -1;
    const std::size_t limit = std::min(s->data.size(), s->short_read_at);
    if (end > limit) {
      // The maximum keeps the position from moving backwards when a test sets the limit below
      // where the stream already stands.
      s->pos = std::max(s->pos, limit);  // the short read consumed what there was
      return 0;
    }
    std::memcpy(buffer, s->data.data() + s->pos, length);
    s->pos = end;
    return 1;
  }
  // A refused seek leaves the position unchanged. Seeking to exactly the end of the data is
  // allowed, one byte further is not.
  static int Seek(std::int64_t offset, int whence, void* user) {
    auto* s = static_cast<MemoryStream*>(user);
    if (s->fail_seeks) return -1;
    const std::int64_t base = whence == NESTEGG_SEEK_SET ? 0
                              : whence == NESTEGG_SEEK_CUR ? static_cast<std::int64_t>(s->pos)
                                                           : static_cast<std::int64_t>(s->data.size());
    const std::int64_t target = base + offset;
    if (target < 0 || target > static_cast<std::int64_t>(s->data.size())) return -1;
    s->pos = static_cast<std::size_t>(target);
    return 0;
  }
  static std::int64_t Tell(void* user) { return static_cast<std::int64_t>(static_cast<MemoryStream*>(user)->pos); }

  // The callbacks receive this object's address, so the stream must stay where it is for as long
  // as a context uses it.
  nestegg_io Io() { return nestegg_io{&Read, &Seek, &Tell, this}; }
};

// A file that cannot be opened gives an empty result and no error, so callers check for emptiness
// or for the file's existence.
Bytes LoadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), {});
}

bool FileExists(const std::string& path) { return std::ifstream(path).good(); }

std::string Fixture(const std::string& name) { return std::string(KINETTO_FIXTURES_DIR) + "/" + name; }
// Tests skip files missing from this directory, whereas the fixtures must be present.
std::string Real(const std::string& name) { return std::string(KINETTO_SHARED_MEDIA_DIR) + "/" + name; }

// A copy of a demuxed packet that owns its bytes, so whole runs of packets can be compared after
// the originals have been freed.
struct Packet {
  unsigned track = 0;
  std::uint64_t tstamp = 0;
  int keyframe = -1;
  std::vector<Bytes> frames;
  bool has_alpha = false;
  Bytes alpha;

  bool operator==(const Packet& o) const {
    return track == o.track && tstamp == o.tstamp && keyframe == o.keyframe && frames == o.frames &&
           has_alpha == o.has_alpha && alpha == o.alpha;
  }
};

// Copies everything out of the packet and then frees it, so the caller must not use p afterwards.
// On the way it checks that each announced frame can be fetched.
Packet Take(nestegg_packet* p) {
  Packet out;
  nestegg_packet_track(p, &out.track);
  nestegg_packet_tstamp(p, &out.tstamp);
  out.keyframe = nestegg_packet_has_keyframe(p);
  unsigned count = 0;
  EXPECT_EQ(nestegg_packet_count(p, &count), 0);
  for (unsigned i = 0; i < count; ++i) {
    unsigned char* data = nullptr;
    std::size_t size = 0;
    EXPECT_EQ(nestegg_packet_data(p, i, &data, &size), 0);
    out.frames.emplace_back(data, data + size);
  }
  // The outputs start with values that are neither null nor 0, to show that asking for the frame
  // after the last one fails and also resets both.
  unsigned char* data = reinterpret_cast<unsigned char*>(1);
  std::size_t size = 1;
  EXPECT_EQ(nestegg_packet_data(p, count, &data, &size), -1);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0u);
  // Addition 1 is the alpha data. A packet without it is normal, so a failure here just leaves
  // has_alpha false.
  if (nestegg_packet_additional_data(p, 1, &data, &size) == 0) {
    out.has_alpha = true;
    out.alpha.assign(data, data + size);
  }
  nestegg_free_packet(p);
  return out;
}

// Opens a demuxer over a MemoryStream; closes it at the end of the test.
class Demuxer {
 public:
  explicit Demuxer(Bytes data) { stream.data = std::move(data); }
  // The context is null here after a refused open, or when a test has destroyed it itself. The
  // stream is a member, so it still exists while the context is being destroyed.
  ~Demuxer() { nestegg_destroy(ctx); }

  bool Open(std::int64_t max_offset = -1) { return nestegg_init(&ctx, stream.Io(), nullptr, max_offset) == 0; }

  // Reads up to `limit` packets; `last` gets the result that ended the loop.
  std::vector<Packet> Read(std::size_t limit = SIZE_MAX, int* last = nullptr) {
    std::vector<Packet> out;
    int r = 1;
    // When the limit ends the loop, the last result stays 1. Otherwise it is 0 for the end of the
    // data or -1 for an error, which is how tests tell these outcomes apart.
    while (out.size() < limit) {
      nestegg_packet* p = nullptr;
      r = nestegg_read_packet(ctx, &p);
      if (r != 1) break;
      out.push_back(Take(p));
    }
    if (last) *last = r;
    return out;
  }

  int SeekTo(std::uint64_t ns, unsigned track = 0) { return nestegg_track_seek(ctx, track, ns); }

  // Left public so that a test can switch the failure hooks on and off between calls.
  MemoryStream stream;
  nestegg* ctx = nullptr;
};

// ---------------------------------------------------------------------------
// Small SHA-1 for comparing with libnestegg's dumps.

std::string Sha1(const Bytes& data) {
  std::uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  Bytes m = data;
  // The length is taken from the unpadded input and counted in bits, since it is appended after
  // the padding.
  const std::uint64_t bits = static_cast<std::uint64_t>(data.size()) * 8;
  // One 0x80 byte, zeros up to 56 modulo 64 and the 8-byte length, highest byte first, fill whole
  // blocks of 64 bytes. For 3 bytes of input that is 3 + 1 + 52 + 8 = 64.
  m.push_back(0x80);
  while (m.size() % 64 != 56) m.push_back(0);
  for (int i = 7; i >= 0; --i) m.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  auto rol = [](std::uint32_t v, int n) { return (v << n) | (v >> (32 - n)); };
  for (std::size_t block = 0; block < m.size(); block += 64) {
    std::uint32_t w[80];
    for (int i = 0; i < 16; ++i) {
      w[i] = static_cast<std::uint32_t>(m[block + 4 * i]) << 24 | static_cast<std::uint32_t>(m[block + 4 * i + 1]) << 16 |
             static_cast<std::uint32_t>(m[block + 4 * i + 2]) << 8 | m[block + 4 * i + 3];
    }
    for (int i = 16; i < 80; ++i) w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
      std::uint32_t f, k;
      if (i < 20) f = (b & c) | (~b & d), k = 0x5A827999;
      else if (i < 40) f = b ^ c ^ d, k = 0x6ED9EBA1;
      else if (i < 60) f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
      else f = b ^ c ^ d, k = 0xCA62C1D6;
      const std::uint32_t t = rol(a, 5) + f + e + k + w[i];
      // The order matters: t was computed from the old values, and going from e up to a lets each
      // variable take its neighbour's value before that one is overwritten.
      e = d, d = c, c = rol(b, 30), b = a, a = t;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
  }
  char out[41];
  // Each call writes 8 digits and a terminator, which the next call overwrites. The last
  // terminator lands at index 40, hence the 41 bytes.
  for (int i = 0; i < 5; ++i) std::snprintf(out + 8 * i, 9, "%08x", h[i]);
  return out;
}

// Checks the helper itself on known digests, so that a mismatch with a dump points to the demuxer
// and not to the hash.
TEST(Sha1Test, KnownDigests) {
  EXPECT_EQ(Sha1({}), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(Sha1(Bytes{'a', 'b', 'c'}), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

// ---------------------------------------------------------------------------
// Track descriptions, as one string per file: "v:CODEC:WxH:ALPHA" or
// "a:CODEC:RATE:CHANNELS:ITEMS" per track, joined by spaces.

std::string DescribeTracks(nestegg* ctx) {
  unsigned count = 0;
  nestegg_track_count(ctx, &count);
  std::string out;
  for (unsigned t = 0; t < count; ++t) {
    if (!out.empty()) out += ' ';
    const int type = nestegg_track_type(ctx, t);
    const int codec = nestegg_track_codec_id(ctx, t);
    const char* name = codec == NESTEGG_CODEC_VP8 ? "vp8" : codec == NESTEGG_CODEC_VP9 ? "vp9"
                       : codec == NESTEGG_CODEC_VORBIS ? "vorbis" : codec == NESTEGG_CODEC_OPUS ? "opus" : "other";
    char line[128];
    if (type == NESTEGG_TRACK_VIDEO) {
      nestegg_video_params v;
      nestegg_track_video_params(ctx, t, &v);
      std::snprintf(line, sizeof line, "v:%s:%ux%u:%u", name, v.width, v.height, v.alpha_mode);
    } else if (type == NESTEGG_TRACK_AUDIO) {
      nestegg_audio_params a;
      nestegg_track_audio_params(ctx, t, &a);
      unsigned items = 0;
      // A codec whose private data cannot be split into items is described with 0 items.
      if (nestegg_track_codec_data_count(ctx, t, &items) != 0) items = 0;
      // %g prints the rate without needless decimals, so 44100.0 appears as 44100, as the expected
      // strings have it.
      std::snprintf(line, sizeof line, "a:%s:%g:%u:%u", name, a.rate, a.channels, items);
    } else {
      std::snprintf(line, sizeof line, "other");
    }
    out += line;
  }
  return out;
}

// ---------------------------------------------------------------------------
// ffmpeg-made fixtures against ffprobe's packet lists.

struct ProbedPacket {
  // One packet as ffprobe lists it, with the time in milliseconds and the block's byte position in
  // the file.
  unsigned stream;
  std::uint64_t pts_ms;
  std::size_t size;
  std::size_t pos;
  bool key;
  bool alpha;
};

std::vector<ProbedPacket> LoadProbe(const std::string& path) {
  std::vector<ProbedPacket> out;
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    ProbedPacket p{};
    // The numbers go through locals of exactly the type that %llu requires, because the
    // fixed-width fields may be of another type of the same size.
    unsigned long long pts = 0, size = 0, pos = 0;
    char key = 0;
    int alpha = 0;
    // A line counts when all six fields were read. Others, an empty line for example, are passed
    // over.
    if (std::sscanf(line.c_str(), "%u,%llu,%llu,%llu,%c,%d", &p.stream, &pts, &size, &pos, &key, &alpha) == 6) {
      p.pts_ms = pts, p.size = size, p.pos = pos, p.key = key == 'K', p.alpha = alpha != 0;
      out.push_back(p);
    }
  }
  return out;
}

// What a fixture must report when opened. The tracks are written in the form DescribeTracks
// builds, and the duration is in milliseconds although the demuxer answers in nanoseconds.
struct FixtureCase {
  const char* name;
  const char* tracks;
  std::uint64_t duration_ms;
  bool has_cues;
};

const FixtureCase kFixtures[] = {
    {"webm_vp8_vorbis", "v:vp8:160x120:0 a:vorbis:44100:2:3", 10003, true},
    {"webm_vp8_vorbis_cues0", "v:vp8:160x120:0 a:vorbis:44100:2:3", 10001, true},
    {"webm_vp9_vorbis", "v:vp9:160x120:0 a:vorbis:44100:2:3", 3003, true},
    {"webm_vp8_alpha", "v:vp8:160x120:1", 1000, true},
    {"webm_vp9_alpha", "v:vp9:160x120:1", 1000, true},
    {"webm_two_audio", "v:vp8:160x120:0 a:vorbis:22050:1:3 a:vorbis:48000:2:3", 2023, true},
    {"webm_audio_mono44k", "a:vorbis:44100:1:3", 2003, true},
    {"webm_audio_stereo48k", "a:vorbis:48000:2:3", 2003, true},
    {"webm_live", "v:vp8:160x120:0 a:vorbis:44100:2:3", 2000, false},
};

TEST(NesteggFixtureTest, PacketListsMatchFfprobe) {
  for (const FixtureCase& fixture : kFixtures) {
    SCOPED_TRACE(fixture.name);
    const Bytes file = LoadFile(Fixture(std::string(fixture.name) + ".webm"));
    const std::vector<ProbedPacket> expected = LoadProbe(Fixture(std::string(fixture.name) + ".packets.csv"));
    ASSERT_FALSE(file.empty());
    ASSERT_FALSE(expected.empty());

    Demuxer demuxer(file);
    ASSERT_TRUE(demuxer.Open());
    EXPECT_EQ(DescribeTracks(demuxer.ctx), fixture.tracks);
    std::uint64_t duration = 0;
    ASSERT_EQ(nestegg_duration(demuxer.ctx, &duration), 0);
    EXPECT_EQ(duration, fixture.duration_ms * 1000000);
    EXPECT_EQ(nestegg_has_cues(demuxer.ctx), fixture.has_cues ? 1 : 0);

    int last = 1;
    const std::vector<Packet> packets = demuxer.Read(SIZE_MAX, &last);
    EXPECT_EQ(last, 0);
    // Fatal if the counts differ, because the loop below indexes both lists with the same counter.
    ASSERT_EQ(packets.size(), expected.size());
    for (std::size_t i = 0; i < packets.size(); ++i) {
      SCOPED_TRACE(i);
      const Packet& got = packets[i];
      const ProbedPacket& want = expected[i];
      EXPECT_EQ(got.track, want.stream);
      EXPECT_EQ(got.tstamp, want.pts_ms * 1000000);
      ASSERT_EQ(got.frames.size(), 1u);
      EXPECT_EQ(got.frames[0].size(), want.size);
      EXPECT_EQ(got.has_alpha, want.alpha);
      if (!want.alpha) {
        // A SimpleBlock: its flags say whether it is a keyframe, and its frame
        // follows the block header (1-byte track number, timecode, flags) at
        // the position ffprobe gives.
        EXPECT_EQ(got.keyframe, want.key ? NESTEGG_PACKET_HAS_KEYFRAME_TRUE : NESTEGG_PACKET_HAS_KEYFRAME_FALSE);
        // Confirms that the position from the list really is the start of a block: a one-byte
        // track number has its top bit set and counts from 1, so stream 0 reads 0x81.
        ASSERT_EQ(file[want.pos], 0x80 | (want.stream + 1));
        const std::size_t frame_at = want.pos + 4;
        ASSERT_LE(frame_at + want.size, file.size());
        EXPECT_TRUE(std::equal(got.frames[0].begin(), got.frames[0].end(), file.begin() + frame_at));
      } else {
        // The checks above depend on the layout of a SimpleBlock. Packets with an alpha addition
        // come in a BlockGroup, so here it is enough that the addition has content.
        EXPECT_FALSE(got.alpha.empty());
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Real files against libnestegg's own per-packet dumps (SHA-1 of every frame
// and of the alpha addition).

struct OkDump {
  // The contents of one dump: the first line gives the number of tracks, the duration and the
  // timestamp scale, and the lines after it give one packet each.
  unsigned tracks = 0;
  std::uint64_t duration = 0;
  std::uint64_t scale = 0;
  struct Line {
    unsigned track;
    int keyframe;
    std::uint64_t tstamp;
    std::vector<std::pair<std::string, std::size_t>> chunks;  // SHA-1, size
  };
  std::vector<Line> packets;
};

OkDump LoadOk(const std::string& path) {
  OkDump dump;
  std::ifstream file(path);
  std::string line;
  bool first = true;
  while (std::getline(file, line)) {
    std::istringstream in(line);
    if (first) {
      in >> dump.tracks >> dump.duration >> dump.scale;
      first = false;
      continue;
    }
    std::vector<std::string> fields{std::istream_iterator<std::string>(in), {}};
    // Packet lines: track, keyframe flag, timestamp, frame count, one or two
    // more numbers, then SHA-1/size pairs.
    std::size_t first_hash = 5;
    while (first_hash < fields.size() && first_hash < 7 && fields[first_hash].size() != 40) ++first_hash;
    // The first digest is recognised by its 40 characters, at field 5 with one extra number or at
    // field 6 with two. Lines without a digest there, or without a size behind it, are not packets
    // and are skipped.
    if (fields.size() < first_hash + 2 || fields[first_hash].size() != 40) continue;
    OkDump::Line packet{static_cast<unsigned>(std::stoul(fields[0])), std::stoi(fields[1]), std::stoull(fields[2]), {}};
    for (std::size_t i = first_hash; i + 1 < fields.size(); i += 2) {
      packet.chunks.emplace_back(fields[i], std::stoul(fields[i + 1]));
    }
    dump.packets.push_back(packet);
  }
  return dump;
}

TEST(NesteggRealFileTest, PacketsMatchLibnesteggDumps) {
  const char* kFiles[] = {"dancer1.webm", "dancer1rb.webm", "seek.webm", "seek_sub.webm", "split.webm",
                          "detodos.webm", "bug1592193.webm", "bug603918.webm", "demo_short.webm",
                          "hdr10.webm", "projection.webm", "bug2020502.webm"};
  std::size_t checked = 0;
  for (const char* name : kFiles) {
    const std::string path = Real(std::string("nestegg/") + name);
    // A file is compared only if both it and its dump are present. If none is, the test reports
    // itself as skipped at the end and not as passed.
    if (!FileExists(path) || !FileExists(path + ".ok")) continue;
    SCOPED_TRACE(name);
    const OkDump dump = LoadOk(path + ".ok");
    Demuxer demuxer(LoadFile(path));
    ASSERT_TRUE(demuxer.Open());
    unsigned tracks = 0;
    nestegg_track_count(demuxer.ctx, &tracks);
    EXPECT_EQ(tracks, dump.tracks);
    std::uint64_t scale = 0, duration = 0;
    nestegg_tstamp_scale(demuxer.ctx, &scale);
    EXPECT_EQ(scale, dump.scale);
    // A file may have no duration; then the query fails and there is nothing to compare.
    if (nestegg_duration(demuxer.ctx, &duration) == 0) { EXPECT_EQ(duration, dump.duration); }

    const std::vector<Packet> packets = demuxer.Read();
    ASSERT_EQ(packets.size(), dump.packets.size());
    for (std::size_t i = 0; i < packets.size(); ++i) {
      SCOPED_TRACE(i);
      const Packet& got = packets[i];
      const OkDump::Line& want = dump.packets[i];
      EXPECT_EQ(got.track, want.track);
      EXPECT_EQ(got.keyframe, want.keyframe);
      EXPECT_EQ(got.tstamp, want.tstamp);
      // The dump lists the alpha addition, when there is one, before the frames.
      std::vector<std::pair<std::string, std::size_t>> chunks;
      if (got.has_alpha) chunks.emplace_back(Sha1(got.alpha), got.alpha.size());
      // Frames are compared by digest and size in the order of delivery, so swapped or wrongly cut
      // laced frames would show as well.
      for (const Bytes& frame : got.frames) chunks.emplace_back(Sha1(frame), frame.size());
      EXPECT_EQ(chunks, want.chunks);
    }
    ++checked;
  }
  if (checked == 0) GTEST_SKIP() << "shared media not present";
}

// Damaged, truncated and encrypted real files: refused at open, or read
// until a clean error or end, never a crash or a hang (ASan runs these).
TEST(NesteggRealFileTest, DamagedFilesFailCleanly) {
  struct Case {
    const char* path;
    bool opens;
    int last;  // result that ends reading when it opens
  };
  const Case kCases[] = {
      {"libwebm/invalid/block_ends_beyond_cluster.mkv", true, -1},
      {"libwebm/invalid/blockgroup_block_ends_beyond_blockgroup.mkv", true, -1},
      {"libwebm/invalid/chapters_truncated_chapter_string.mkv", false, 0},
      {"libwebm/invalid/chapters_truncated_chapter_string_2.mkv", false, 0},
      {"libwebm/invalid/fixed_lacing_bad_lace_size.mkv", true, -1},
      {"libwebm/invalid/primarychromaticity_fieldtoolarge.webm", false, 0},
      {"libwebm/invalid/projection_float_overflow.webm", false, 0},
      {"nestegg/bug1200148.webm", false, 0},  // ends inside Tracks, no Cluster
      {"nestegg/bug1480003.webm", false, 0},
      {"nestegg/bug1539686.webm", false, 0},
      {"nestegg/issue76.webm", true, -1},
      {"nestegg/seek_encrypted.webm", false, 0},
      {"nestegg/subsample_encrypted.webm", false, 0},
      {"go-mkvparse/example-live+junk.mkv", false, 0},
  };
  for (const Case& c : kCases) {
    const std::string path = Real(c.path);
    if (!FileExists(path)) continue;
    SCOPED_TRACE(c.path);
    Demuxer demuxer(LoadFile(path));
    ASSERT_EQ(demuxer.Open(), c.opens);
    // A refused open must leave the context null, and there is nothing to read.
    if (!c.opens) {
      EXPECT_EQ(demuxer.ctx, nullptr);
      continue;
    }
    int last = 1;
    demuxer.Read(SIZE_MAX, &last);
    EXPECT_EQ(last, c.last);
    nestegg_packet* p = nullptr;
    // Asking once more must give the same result and no packet: neither an error nor the end of
    // the data goes away by reading on.
    EXPECT_EQ(nestegg_read_packet(demuxer.ctx, &p), c.last) << "the outcome is sticky";
    EXPECT_EQ(p, nullptr);
  }
}

// Live-style files (unknown sizes, no cues): read to the end; a seek fails
// and leaves reading where it was.
TEST(NesteggRealFileTest, LiveFilesReadToTheEndAndRefuseSeeks) {
  const std::string kFiles[] = {Fixture("webm_live.webm"), Real("ts-ebml/chrome57.webm"),
                                Real("ts-ebml/firefox55nightly.webm"), Real("ebml-go/sample.webm")};
  for (const std::string& path : kFiles) {
    if (!FileExists(path)) continue;
    SCOPED_TRACE(path);
    Demuxer whole(LoadFile(path));
    ASSERT_TRUE(whole.Open());
    int last = 1;
    const std::vector<Packet> all = whole.Read(SIZE_MAX, &last);
    EXPECT_EQ(last, 0);
    // With more than 10 packets, the partial read of 5 below surely stops before the end, so the
    // failed seek happens in the middle of the file.
    ASSERT_GT(all.size(), 10u);

    Demuxer demuxer(LoadFile(path));
    ASSERT_TRUE(demuxer.Open());
    std::vector<Packet> packets = demuxer.Read(5);
    EXPECT_EQ(demuxer.SeekTo(0), -1);
    const std::vector<Packet> rest = demuxer.Read();
    // The 5 packets read before the failed seek and the rest read after it must together equal the
    // uninterrupted read, with none lost or repeated.
    packets.insert(packets.end(), rest.begin(), rest.end());
    EXPECT_EQ(packets, all);
  }
}

// Long real files with cues: after each seek, reading goes on from a video
// keyframe at or before the target, exactly as a full read does from there.
TEST(NesteggRealFileTest, SeekLandsOnKeyframeAtOrBeforeTarget) {
  for (const char* name : {"webm-tools/sintel_trailer_vp8.webm", "webm-tools/sintel_trailer_vp9.webm",
                           "nestegg/seek.webm"}) {
    const std::string path = Real(name);
    if (!FileExists(path)) continue;
    SCOPED_TRACE(name);
    Demuxer whole(LoadFile(path));
    ASSERT_TRUE(whole.Open());
    const std::vector<Packet> all = whole.Read();
    // Finds the index of the first video track. The search relies on the file having one.
    unsigned video = 0;
    while (nestegg_track_type(whole.ctx, video) != NESTEGG_TRACK_VIDEO) ++video;

    Demuxer demuxer(LoadFile(path));
    ASSERT_TRUE(demuxer.Open());
    // The targets jump back and forth on one context, so backward seeks and seeks from the middle
    // of the data are covered too.
    for (std::uint64_t target : {30000000000ull, 1000000000ull, 45500000000ull, 3000000000ull, 0ull}) {
      SCOPED_TRACE(target);
      ASSERT_EQ(demuxer.SeekTo(target, video), 0);
      const std::vector<Packet> after = demuxer.Read(40);
      ASSERT_FALSE(after.empty());
      // After the seek, reading resumes at a cluster, where a packet of another track may come
      // first. The keyframe rule is therefore checked on the first packet of the video track.
      const auto first_video = std::find_if(after.begin(), after.end(), [&](const Packet& p) { return p.track == video; });
      ASSERT_NE(first_video, after.end());
      EXPECT_NE(first_video->keyframe, NESTEGG_PACKET_HAS_KEYFRAME_FALSE);
      // When the target lies before the file's first packet, no earlier keyframe exists, so the
      // first packet's time is accepted as the bound.
      EXPECT_LE(first_video->tstamp, std::max<std::uint64_t>(target, all.front().tstamp));
      const auto start = std::find(all.begin(), all.end(), after.front());
      ASSERT_NE(start, all.end());
      // Makes sure the full list is long enough from the match onwards, because std::equal with
      // one start iterator would otherwise read past its end.
      ASSERT_LE(static_cast<std::size_t>(start - all.begin()) + after.size(), all.size());
      EXPECT_TRUE(std::equal(after.begin(), after.end(), start));
    }
  }
}

// ---------------------------------------------------------------------------
// Built files.

const Bytes kOneVideoTrack = ebml::Cat({ebml::Info(), ebml::Tracks({ebml::VideoTrack(1, "V_VP8", 64, 48)})});

TEST(NesteggBlockTest, AllLacingKindsDeliverEveryFrame) {
  struct Case {
    const char* name;
    ebml::Lacing lacing;
    std::vector<std::size_t> sizes;
  };
  // The sizes exercise each coding. Xiph lacing writes 300 as 255 and 45. EBML lacing stores
  // differences after the first size, here 10 - 300 = -290 and 20000 - 10 = 19990. Fixed lacing
  // needs equal sizes, and the last frame's size follows from what is left of the block.
  const Case kCases[] = {
      {"none", ebml::Lacing::kNone, {700}},
      {"xiph", ebml::Lacing::kXiph, {300, 0, 255, 17}},  // 255 needs a 255,0 run
      {"xiph single", ebml::Lacing::kXiph, {40}},
      {"fixed", ebml::Lacing::kFixed, {90, 90, 90}},
      {"ebml", ebml::Lacing::kEbml, {300, 10, 20000, 5, 9}},  // negative and multi-byte differences
      {"ebml two", ebml::Lacing::kEbml, {1, 2}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<Bytes> frames;
    // Each frame is built with its own index as seed, so frames of equal size, as in the fixed
    // case, can still be told apart.
    for (std::size_t i = 0; i < c.sizes.size(); ++i) frames.push_back(ebml::Payload(c.sizes[i], static_cast<std::uint8_t>(i)));
    const Bytes audio_private = ebml::XiphPrivate({{1}, {2}, {3}});
    const Bytes head = ebml::Cat({ebml::Info(), ebml::Tracks({ebml::AudioTrack(1, "A_VORBIS", 48000, 2, &audio_private)})});
    Demuxer demuxer(ebml::File(head, {ebml::Cluster(5, {ebml::SimpleBlock(1, 3, frames, c.lacing)})}));
    ASSERT_TRUE(demuxer.Open());
    int last = 1;
    const std::vector<Packet> packets = demuxer.Read(SIZE_MAX, &last);
    EXPECT_EQ(last, 0);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].frames, frames);
    // Cluster timecode 5 plus block timecode 3 gives 8 ms, reported in nanoseconds. All frames of
    // a laced block arrive in one packet under this one timestamp.
    EXPECT_EQ(packets[0].tstamp, 8000000u);
  }
}

TEST(NesteggBlockTest, BlockGroupsCarryAdditionsAndTimestamps) {
  const Bytes alpha = ebml::Payload(33, 9);
  const Bytes other = ebml::Payload(12, 3);
  const Bytes frame = ebml::Payload(50, 1);
  struct Case {
    const char* name;
    Bytes cluster;
    std::uint64_t tstamp;
    bool has_alpha;
    Bytes addition_2;
  };
  // A packet's time is the cluster's timecode plus the block's signed 16-bit one: 100 - 20 gives
  // 80 ms, 10 - 20 would be negative and becomes 0, and 32767 is the largest block value.
  const Case kCases[] = {
      {"BlockAddID 1", ebml::Cluster(100, {ebml::BlockGroup(1, 0, frame, {{true, 1, alpha}})}), 100000000, true, {}},
      {"BlockAddID missing means 1", ebml::Cluster(100, {ebml::BlockGroup(1, 0, frame, {{false, 0, alpha}})}),
       100000000, true, {}},
      {"BlockAddID 2 only", ebml::Cluster(100, {ebml::BlockGroup(1, 0, frame, {{true, 2, other}})}), 100000000, false, other},
      {"both ids", ebml::Cluster(100, {ebml::BlockGroup(1, 0, frame, {{true, 2, other}, {true, 1, alpha}})}),
       100000000, true, other},
      {"no additions", ebml::Cluster(100, {ebml::BlockGroup(1, 0, frame, {}, true)}), 100000000, false, {}},
      {"negative block timecode", ebml::Cluster(100, {ebml::BlockGroup(1, -20, frame)}), 80000000, false, {}},
      {"before the file's start clamps to 0", ebml::Cluster(10, {ebml::SimpleBlock(1, -20, {frame})}), 0, false, {}},
      {"largest block timecode", ebml::Cluster(0, {ebml::SimpleBlock(1, 32767, {frame})}), 32767000000ull, false, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Demuxer demuxer(ebml::File(kOneVideoTrack, {c.cluster}));
    ASSERT_TRUE(demuxer.Open());
    nestegg_packet* p = nullptr;
    ASSERT_EQ(nestegg_read_packet(demuxer.ctx, &p), 1);
    unsigned char* data = nullptr;
    std::size_t size = 0;
    // Addition 2 is read before Take, which frees the packet. It is delivered under its own id and
    // does not count as alpha.
    const int has2 = nestegg_packet_additional_data(p, 2, &data, &size);
    EXPECT_EQ(has2 == 0, !c.addition_2.empty());
    if (has2 == 0) { EXPECT_EQ(Bytes(data, data + size), c.addition_2); }
    const Packet packet = Take(p);
    EXPECT_EQ(packet.tstamp, c.tstamp);
    EXPECT_EQ(packet.frames, std::vector<Bytes>{frame});
    EXPECT_EQ(packet.has_alpha, c.has_alpha);
    if (c.has_alpha) { EXPECT_EQ(packet.alpha, alpha); }
    // The file holds one block, so nothing may follow: additions do not appear as packets of their
    // own.
    EXPECT_EQ(demuxer.Read().size(), 0u);
  }
}

TEST(NesteggBlockTest, BlocksOfUndescribedTracksAreSkipped) {
  const Bytes a = ebml::Payload(10, 1), b = ebml::Payload(11, 2);
  // Tracks 7 and 9 have no entry in Tracks. Their blocks, one plain and one in a group, are passed
  // over without an error, which leaves the packets at 1 ms and 3 ms.
  Demuxer demuxer(ebml::File(kOneVideoTrack, {ebml::Cluster(0, {ebml::SimpleBlock(7, 0, {b}), ebml::SimpleBlock(1, 1, {a}),
                                                                ebml::BlockGroup(9, 2, b), ebml::SimpleBlock(1, 3, {a})})}));
  ASSERT_TRUE(demuxer.Open());
  const std::vector<Packet> packets = demuxer.Read();
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[0].tstamp, 1000000u);
  EXPECT_EQ(packets[1].tstamp, 3000000u);
}

TEST(NesteggBlockTest, PacketsOutliveTheirContext) {
  const Bytes frame = ebml::Payload(64, 4);
  Demuxer demuxer(ebml::File(kOneVideoTrack, {ebml::Cluster(0, {ebml::SimpleBlock(1, 0, {frame})})}));
  ASSERT_TRUE(demuxer.Open());
  nestegg_packet* p = nullptr;
  ASSERT_EQ(nestegg_read_packet(demuxer.ctx, &p), 1);
  nestegg_destroy(demuxer.ctx);
  // The context was destroyed by hand, so the pointer is cleared to keep the Demuxer's destructor
  // from destroying it again.
  demuxer.ctx = nullptr;
  EXPECT_EQ(Take(p).frames, std::vector<Bytes>{frame});
}

// Decoder threads read and free packets while the reader thread goes on parsing.
TEST(NesteggBlockTest, PacketsAreReadAndFreedOnOtherThreads) {
  Demuxer demuxer(LoadFile(Fixture("webm_vp8_alpha.webm")));
  ASSERT_TRUE(demuxer.Open());
  // The packets are collected before the thread starts, so the two threads share no list that is
  // still changing, only whatever the packets and the context may have in common.
  std::vector<nestegg_packet*> packets;
  nestegg_packet* p = nullptr;
  while (nestegg_read_packet(demuxer.ctx, &p) == 1) packets.push_back(p);
  ASSERT_EQ(packets.size(), 30u);
  std::size_t alpha_bytes = 0;
  std::thread consumer([&] {
    for (nestegg_packet* packet : packets) alpha_bytes += Take(packet).alpha.size();
  });
  ASSERT_EQ(demuxer.SeekTo(0), 0);
  EXPECT_EQ(demuxer.Read().size(), 30u);
  // The total is written by the consumer thread, so it may be read here only after the join.
  consumer.join();
  EXPECT_GT(alpha_bytes, 0u);
}

TEST(NesteggBlockTest, AbsurdSizesAreRefusedWithoutAllocating) {
  struct Case {
    const char* name;
    Bytes cluster_body;
    int open_and_read;  // expected result of the first read
  };
  // The start of a block body: track number 1, timecode 0 and the keyframe flag.
  const Bytes frame_header = ebml::Cat({ebml::Vint(1), {0, 0, 0x80}});
  const Case kCases[] = {
      // A SimpleBlock announcing 2^50 bytes: the frame is refused.
      {"huge frame", ebml::Cat({ebml::Uint(ebml::kTimecode, 0), ebml::Header(ebml::kSimpleBlock, 1ull << 50), frame_header}), -1},
      // 60 MiB announced in a small file: read piecewise, ends at the data's end.
      {"truncated large frame", ebml::Cat({ebml::Uint(ebml::kTimecode, 0), ebml::Header(ebml::kSimpleBlock, 60u << 20),
                                           frame_header, ebml::Payload(100, 0)}), 0},
      // A BlockAdditional announcing 2^40 bytes.
      {"huge addition", ebml::Cat({ebml::Uint(ebml::kTimecode, 0),
                                   ebml::Header(ebml::kBlockGroup, 1ull << 41),
                                   ebml::Element(ebml::kBlock, ebml::BlockBody(1, 0, 0, {ebml::Payload(4, 0)})),
                                   ebml::Header(ebml::kBlockAdditions, 1ull << 40 | 20),
                                   ebml::Header(ebml::kBlockMore, 1ull << 40 | 10),
                                   ebml::Header(ebml::kBlockAdditional, 1ull << 40)}), -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Segment and cluster both have unknown sizes, so no enclosing size can expose the announced
    // ones as too large. The reader has to judge the block's or addition's own size.
    Bytes file = ebml::File(kOneVideoTrack, {}, {}, {"webm", true});
    ebml::Append(&file, ebml::UnknownSizeElement(ebml::kCluster, c.cluster_body));
    Demuxer demuxer(file);
    ASSERT_TRUE(demuxer.Open());
    int last = 1;
    EXPECT_TRUE(demuxer.Read(SIZE_MAX, &last).empty());
    // An impossible size is an error, -1. A believable size whose data runs out counts as the end
    // of the data, 0, as with a file cut short.
    EXPECT_EQ(last, c.open_and_read);
  }
}

TEST(NesteggHeaderTest, OpenRequiresWebmHeaderTracksAndCluster) {
  const Bytes cluster = ebml::Cluster(0, {ebml::SimpleBlock(1, 0, {ebml::Payload(8, 0)})});
  // Apart from the encryption element this is an ordinary video track entry, so a refusal can be
  // put down to the encryption.
  const Bytes encrypted_track = ebml::Element(
      ebml::kTrackEntry,
      ebml::Cat({ebml::Uint(ebml::kTrackNumber, 1), ebml::Uint(ebml::kTrackType, 1), ebml::String(ebml::kCodecId, "V_VP8"),
                 ebml::Element(ebml::kContentEncodings,
                               ebml::Element(ebml::kContentEncoding,
                                             ebml::Element(ebml::kContentEncryption, ebml::Uint(ebml::kContentEncAlgo, 5))))}));
  struct Case {
    const char* name;
    Bytes file;
    std::int64_t max_offset;
    bool opens;
  };
  Bytes garbage = ebml::Payload(4000, 77);
  ebml::FileOptions matroska;
  matroska.doc_type = "matroska";
  ebml::FileOptions mp4;
  mp4.doc_type = "mp4";
  ebml::FileOptions live;
  live.unknown_segment_size = true;
  const Bytes good = ebml::File(kOneVideoTrack, {cluster});
  // A limit of -1 means none. With 20 the first cluster lies beyond the limit and the open fails,
  // while a limit of the whole file size lets the same bytes open.
  const Case kCases[] = {
      {"webm", good, -1, true},
      {"matroska doctype", ebml::File(kOneVideoTrack, {cluster}, {}, matroska), -1, true},
      {"unknown-size segment and cluster",
       ebml::File(kOneVideoTrack, {ebml::Cluster(0, {ebml::SimpleBlock(1, 0, {ebml::Payload(8, 0)})}, true)}, {}, live), -1, true},
      {"other doctype", ebml::File(kOneVideoTrack, {cluster}, {}, mp4), -1, false},
      {"garbage", garbage, -1, false},
      {"empty", {}, -1, false},
      {"no EBML header", ebml::Element(ebml::kSegment, ebml::Cat({kOneVideoTrack, cluster})), -1, false},
      {"no tracks", ebml::File(ebml::Info(), {cluster}), -1, false},
      {"empty tracks", ebml::File(ebml::Cat({ebml::Info(), ebml::Tracks({})}), {cluster}), -1, false},
      {"no cluster", ebml::File(kOneVideoTrack, {}), -1, false},
      {"encrypted track", ebml::File(ebml::Cat({ebml::Info(), ebml::Tracks({encrypted_track})}), {cluster}), -1, false},
      {"cluster beyond max_offset", good, 20, false},
      {"cluster within max_offset", good, static_cast<std::int64_t>(good.size()), true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Demuxer demuxer(c.file);
    EXPECT_EQ(demuxer.Open(c.max_offset), c.opens);
    EXPECT_EQ(demuxer.ctx != nullptr, c.opens);
  }
}

TEST(NesteggHeaderTest, TrackQueriesRejectBadArguments) {
  Demuxer demuxer(ebml::File(kOneVideoTrack, {ebml::Cluster(0, {ebml::SimpleBlock(1, 0, {ebml::Payload(8, 0)})})}));
  ASSERT_TRUE(demuxer.Open());
  EXPECT_EQ(nestegg_track_type(demuxer.ctx, 1), -1);
  EXPECT_EQ(nestegg_track_codec_id(demuxer.ctx, 1), -1);
  nestegg_audio_params audio;
  // The structure is filled with a pattern first, so the zeros checked below must come from the
  // failing call itself.
  std::memset(&audio, 0xAB, sizeof audio);
  EXPECT_EQ(nestegg_track_audio_params(demuxer.ctx, 0, &audio), -1);  // a video track
  EXPECT_EQ(audio.rate, 0.0);
  EXPECT_EQ(audio.channels, 0u);
  nestegg_video_params video;
  std::memset(&video, 0xAB, sizeof video);
  EXPECT_EQ(nestegg_track_video_params(demuxer.ctx, 3, &video), -1);
  EXPECT_EQ(video.width, 0u);
  EXPECT_EQ(video.alpha_mode, 0u);
  // Null arguments are refused with -1, and freeing a null packet does nothing.
  EXPECT_EQ(nestegg_init(nullptr, demuxer.stream.Io(), nullptr, -1), -1);
  EXPECT_EQ(nestegg_read_packet(nullptr, nullptr), -1);
  nestegg_free_packet(nullptr);
}

// CodecPrivate splitting: Vorbis Xiph lacing, Opus whole, others refused.
TEST(NesteggHeaderTest, CodecPrivateItems) {
  const Bytes id_header = ebml::Payload(30, 1), comment = ebml::Payload(300, 2), setup = ebml::Payload(600, 3);
  struct Case {
    const char* name;
    const char* codec;
    bool has_private;
    Bytes data;
    int count_result;
    unsigned count;
    std::vector<Bytes> items;  // expected items; empty with count_result 0 means item 0 fails
  };
  // The first byte holds the number of items minus one, followed by the sizes of all but the last.
  // In {2, 200, 100, 1, 2, 3} three items are announced, but 3 bytes remain for 200 + 100. The
  // count still succeeds, because it does not check the sizes; fetching an item then fails.
  const Case kCases[] = {
      {"three headers", "A_VORBIS", true, ebml::XiphPrivate({id_header, comment, setup}), 0, 3, {id_header, comment, setup}},
      {"size of exactly 255", "A_VORBIS", true, ebml::XiphPrivate({ebml::Payload(255, 4), comment, setup}), 0, 3,
       {ebml::Payload(255, 4), comment, setup}},
      {"empty last item", "A_VORBIS", true, ebml::XiphPrivate({id_header, comment, {}}), 0, 3, {id_header, comment, {}}},
      {"one item", "A_VORBIS", true, ebml::XiphPrivate({setup}), 0, 1, {setup}},
      {"four headers", "A_VORBIS", true, ebml::XiphPrivate({id_header, comment, setup, id_header}), -1, 0, {}},
      {"empty", "A_VORBIS", true, {}, -1, 0, {}},
      {"missing", "A_VORBIS", false, {}, -1, 0, {}},
      {"sizes beyond the data", "A_VORBIS", true, Bytes{2, 200, 100, 1, 2, 3}, 0, 3, {}},
      {"size run past the end", "A_VORBIS", true, Bytes{2, 255, 255}, 0, 3, {}},
      {"opus", "A_OPUS", true, setup, 0, 1, {setup}},
      {"other codec", "A_AAC", true, setup, -1, 0, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Bytes head = ebml::Cat({ebml::Info(), ebml::Tracks({ebml::AudioTrack(1, c.codec, 44100, 2, c.has_private ? &c.data : nullptr)})});
    Demuxer demuxer(ebml::File(head, {ebml::Cluster(0, {ebml::SimpleBlock(1, 0, {ebml::Payload(8, 0)})})}));
    ASSERT_TRUE(demuxer.Open());
    unsigned count = 99;
    EXPECT_EQ(nestegg_track_codec_data_count(demuxer.ctx, 0, &count), c.count_result);
    if (c.count_result == 0) { EXPECT_EQ(count, c.count); }
    // Runs at least once, so item 0 is also requested where the count is refused. Every item
    // missing from the expected list has to fail and reset both outputs.
    for (unsigned i = 0; i < std::max<unsigned>(c.count, 1); ++i) {
      unsigned char* data = reinterpret_cast<unsigned char*>(1);
      std::size_t size = 7;
      const int r = nestegg_track_codec_data(demuxer.ctx, 0, i, &data, &size);
      if (i < c.items.size()) {
        ASSERT_EQ(r, 0) << i;
        EXPECT_EQ(Bytes(data, data + size), c.items[i]) << i;
      } else {
        EXPECT_EQ(r, -1) << i;
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(size, 0u);
      }
    }
    unsigned char* data = nullptr;
    std::size_t size = 0;
    // The index after the last item must be refused too.
    EXPECT_EQ(nestegg_track_codec_data(demuxer.ctx, 0, std::max<unsigned>(c.count, 1), &data, &size), -1);
  }
}

TEST(NesteggHeaderTest, DurationRules) {
  // The first value that no longer fits in 64 bits. A double represents it exactly, so it can be
  // tested as a duration.
  constexpr double kTwoTo64 = 18446744073709551616.0;
  struct Case {
    const char* name;
    bool has_duration;
    double duration;
    std::uint64_t scale;
    int result;
    std::uint64_t ns;
  };
  // The result is duration times scale, cut down to a whole number: 1.9999 x 1000 gives 1999. At a
  // scale of 1000000 the limit is 2^64 / 1000000, about 18446744073709.55, so a fraction of .0
  // still fits and .9 does not. Doubles just below 2^64 lie 2048 apart, which is why the last
  // result ends in 000704.
  const Case kCases[] = {
      {"absent", false, 0, 1000000, -1, 0},
      {"milliseconds", true, 10003.0, 1000000, 0, 10003000000ull},
      {"fraction truncated", true, 1.9999, 1000, 0, 1999},
      {"odd scale", true, 140165.0, 20832, 0, 2919917280ull},
      {"zero", true, 0.0, 1000000, 0, 0},
      {"scale 0", true, 5.0, 0, -1, 0},
      {"NaN", true, std::nan(""), 1000000, -1, 0},
      {"negative", true, -1.0, 1000000, -1, 0},
      {"2^64", true, kTwoTo64, 1, -1, 0},
      {"below 2^64 at scale 1", true, 18446744073709549568.0, 1, 0, 18446744073709549568ull},
      {"integer part above max / scale", true, 18446744073710.0, 1000000, -1, 0},
      {"integer part at max / scale, fraction overflows", true, 18446744073709.9, 1000000, -1, 0},
      {"integer part at max / scale", true, 18446744073709.0, 1000000, 0, 18446744073709000704ull},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Bytes info = c.has_duration ? ebml::Info(c.scale, c.duration) : ebml::Info(c.scale);
    const Bytes head = ebml::Cat({info, ebml::Tracks({ebml::VideoTrack(1, "V_VP9", 64, 48)})});
    Demuxer demuxer(ebml::File(head, {ebml::Cluster(0, {ebml::SimpleBlock(1, 0, {ebml::Payload(8, 0)})})}));
    ASSERT_TRUE(demuxer.Open());
    std::uint64_t ns = 12345;
    EXPECT_EQ(nestegg_duration(demuxer.ctx, &ns), c.result);
    // The value is compared only on success; for the refused cases the result code is what counts.
    if (c.result == 0) { EXPECT_EQ(ns, c.ns); }
  }
}

// ---------------------------------------------------------------------------
// Seeking by cues.

// Two tracks, a cluster per second from 1 s to 5 s; cue points name the
// video track at 1, 3 and 5 s and the audio track alone at 2 s.
Bytes CuedFile(const ebml::FileOptions& options = {}) {
  const Bytes vorbis = ebml::XiphPrivate({{1}, {2}, {3}});
  const Bytes head = ebml::Cat({ebml::Info(1000000, 6000.0),
                                ebml::Tracks({ebml::VideoTrack(1, "V_VP8", 64, 48), ebml::AudioTrack(2, "A_VORBIS", 48000, 1, &vorbis)})});
  std::vector<Bytes> clusters;
  for (std::uint64_t second = 1; second <= 5; ++second) {
    const auto seed = static_cast<std::uint8_t>(second);
    // Each cluster delivers four packets. For second 3 they are audio at 2995 ms, a video keyframe
    // at 3000, audio at 3500 and a video packet without the keyframe flag at 3500.
    clusters.push_back(ebml::Cluster(second * 1000, {ebml::SimpleBlock(2, -5, {ebml::Payload(20, seed)}),
                                                     ebml::SimpleBlock(1, 0, {ebml::Payload(100, seed)}),
                                                     ebml::SimpleBlock(2, 500, {ebml::Payload(21, seed)}),
                                                     ebml::SimpleBlock(1, 500, {ebml::Payload(50, seed)}, ebml::Lacing::kNone, 0)}));
  }
  // Each cue gives a time, a track number and the index of the cluster it points to. Track numbers
  // count from 1 here, while the seek function takes indexes from 0.
  return ebml::File(head, clusters, {{1000, 1, 0}, {2000, 2, 1}, {3000, 1, 2}, {5000, 1, 4}}, options);
}

TEST(NesteggSeekTest, ChoosesLastCueOfTheTrackAtOrBeforeTarget) {
  struct Case {
    const char* name;
    unsigned track;
    std::uint64_t target_ms;
    std::uint64_t first_ms;  // timestamp of the first packet read after the seek
  };
  // A seek lands at the start of a cluster, whose first packet is audio 5 ms before the full
  // second, so a cue at 3000 gives 2995. For the video track a target of 2500 passes over the
  // audio cue at 2000 and goes back to 1000. A target before the track's first cue uses that first
  // cue.
  const Case kCases[] = {
      {"before the first cue", 0, 0, 995},
      {"on a cue", 0, 3000, 2995},
      {"between cues", 0, 4999, 2995},
      {"a cue of the other track is passed over", 0, 2500, 995},
      {"audio cue", 1, 2500, 1995},
      {"audio before its only cue", 1, 100, 1995},
      {"after the end", 0, 100000, 4995},
      {"largest target", 0, std::numeric_limits<std::uint64_t>::max() / 1000000, 4995},
  };
  // Cues placed before the clusters can be met while opening, and cues behind them have to be
  // looked up at the first seek. Both layouts must give the same answers.
  for (bool before : {false, true}) {
    ebml::FileOptions options;
    options.cues_before_clusters = before;
    const Bytes file = CuedFile(options);
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + (before ? " (cues first)" : " (cues last)"));
      Demuxer demuxer(file);
      ASSERT_TRUE(demuxer.Open());
      ASSERT_EQ(demuxer.SeekTo(c.target_ms * 1000000, c.track), 0);
      const std::vector<Packet> packets = demuxer.Read(1);
      ASSERT_EQ(packets.size(), 1u);
      EXPECT_EQ(packets[0].tstamp, c.first_ms * 1000000);
    }
  }
}

TEST(NesteggSeekTest, SeekAfterEndOfDataAndAgainReadsTheSamePackets) {
  Demuxer demuxer(CuedFile());
  ASSERT_TRUE(demuxer.Open());
  int last = 1;
  const std::vector<Packet> all = demuxer.Read(SIZE_MAX, &last);
  ASSERT_EQ(last, 0);
  // Five clusters of four packets make 20. The cluster of second 3 therefore starts at index 8 and
  // that of second 5 at index 16, which are the offsets used below.
  ASSERT_EQ(all.size(), 20u);
  for (int pass = 0; pass < 3; ++pass) {
    // The first pass starts with the data already read to its end, so the seek also has to clear
    // that outcome.
    ASSERT_EQ(demuxer.SeekTo(3000000000), 0);
    const std::vector<Packet> tail = demuxer.Read(SIZE_MAX, &last);
    EXPECT_EQ(last, 0);
    EXPECT_EQ(tail, std::vector<Packet>(all.begin() + 8, all.end()));
  }
  // Mid-file seeks, each followed by a partial read.
  ASSERT_EQ(demuxer.SeekTo(0), 0);
  EXPECT_EQ(demuxer.Read(3), std::vector<Packet>(all.begin(), all.begin() + 3));
  ASSERT_EQ(demuxer.SeekTo(5000000000), 0);
  EXPECT_EQ(demuxer.Read(), std::vector<Packet>(all.begin() + 16, all.end()));
}

TEST(NesteggSeekTest, FailedSeekLeavesReadingWhereItWas) {
  struct Case {
    const char* name;
    Bytes file;
    bool fail_stream_seeks;
  };
  ebml::FileOptions no_seek_head;
  no_seek_head.seek_head = false;
  ebml::FileOptions cues_first;
  cues_first.cues_before_clusters = true;
  const Bytes vorbis = ebml::XiphPrivate({{1}, {2}, {3}});
  Bytes cues_cut_off = CuedFile();
  const Bytes cues_id = ebml::Id(ebml::kCues);
  // The SeekHead names the Cues by the same ID, so the last occurrence is taken as the element
  // itself. The file is cut right before it, leaving an entry that points to the end of the data.
  cues_cut_off.resize(static_cast<std::size_t>(
      std::find_end(cues_cut_off.begin(), cues_cut_off.end(), cues_id.begin(), cues_id.end()) - cues_cut_off.begin()));
  Bytes seek_head_to_cluster = CuedFile();  // the SeekHead names a Cluster where the Cues should be
  const Bytes cluster_id = ebml::Id(ebml::kCluster);
  const auto cues_at = std::find_end(seek_head_to_cluster.begin(), seek_head_to_cluster.end(), cues_id.begin(), cues_id.end());
  const auto cluster_at = std::search(seek_head_to_cluster.begin(), seek_head_to_cluster.end(), cluster_id.begin(), cluster_id.end());
  ASSERT_NE(cluster_at, seek_head_to_cluster.end());
  // Both IDs are 4 bytes long, so the overwrite shifts nothing: the SeekHead's position stays
  // valid but leads to an element of the wrong kind.
  std::copy(cluster_id.begin(), cluster_id.end(), cues_at);
  const Case kCases[] = {
      {"cues cut off", cues_cut_off, false},
      {"SeekHead names a Cluster", seek_head_to_cluster, false},
      {"no cues", ebml::File(kOneVideoTrack, {ebml::Cluster(0, {ebml::SimpleBlock(1, 0, {ebml::Payload(9, 1)}),
                                                                 ebml::SimpleBlock(1, 1, {ebml::Payload(9, 2)}),
                                                                 ebml::SimpleBlock(1, 2, {ebml::Payload(9, 3)})})}), false},
      {"cues not reachable without a SeekHead", CuedFile(no_seek_head), false},
      {"stream cannot seek to the cues", CuedFile(), true},
      {"stream cannot seek to the cluster", CuedFile(cues_first), true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Demuxer whole(c.file);
    ASSERT_TRUE(whole.Open());
    const std::vector<Packet> all = whole.Read();

    Demuxer demuxer(c.file);
    ASSERT_TRUE(demuxer.Open());
    std::vector<Packet> packets = demuxer.Read(2);
    // Set after opening and the first two packets, so that just the seeks are affected. With the
    // cues first, the failure comes at the move to the cluster rather than at the search for the
    // cues.
    demuxer.stream.fail_seeks = c.fail_stream_seeks;
    EXPECT_EQ(demuxer.SeekTo(1000000000), -1);
    EXPECT_EQ(demuxer.SeekTo(0), -1);
    // The stream works again before reading goes on. What is left to show is that the failed seeks
    // neither moved the reader nor put it into an error state.
    demuxer.stream.fail_seeks = false;
    const std::vector<Packet> rest = demuxer.Read();
    packets.insert(packets.end(), rest.begin(), rest.end());
    EXPECT_EQ(packets, all);
  }
}

// Only the first Segment is read; what follows it is the end of the data.
TEST(NesteggBlockTest, ReadingEndsWithTheFirstSegment) {
  const Bytes first = ebml::Payload(10, 1), second = ebml::Payload(10, 2);
  ebml::FileOptions live;
  live.unknown_segment_size = true;
  struct Case {
    const char* name;
    ebml::FileOptions options;
  };
  for (const Case& c : {Case{"known size", {}}, Case{"unknown size", live}}) {
    SCOPED_TRACE(c.name);
    // In the unknown-size case the cluster is open-ended too, so the only sign of the end is the
    // EBML header of the second file. Its payload differs, so a packet from there would be
    // noticed.
    Bytes file = ebml::File(kOneVideoTrack, {ebml::Cluster(0, {ebml::SimpleBlock(1, 0, {first})}, c.options.unknown_segment_size)},
                            {}, c.options);
    ebml::Append(&file, ebml::File(kOneVideoTrack, {ebml::Cluster(0, {ebml::SimpleBlock(1, 0, {second})})}));
    Demuxer demuxer(file);
    ASSERT_TRUE(demuxer.Open());
    int last = 1;
    const std::vector<Packet> packets = demuxer.Read(SIZE_MAX, &last);
    EXPECT_EQ(last, 0);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].frames, std::vector<Bytes>{first});
  }
}

TEST(NesteggSeekTest, BadTrackFails) {
  Demuxer demuxer(CuedFile());
  ASSERT_TRUE(demuxer.Open());
  // The file has two tracks, so index 2 is the first invalid one.
  EXPECT_EQ(demuxer.SeekTo(0, 2), -1);
  EXPECT_EQ(nestegg_track_seek(nullptr, 0, 0), -1);
}

// ---------------------------------------------------------------------------
// Stream failures.

TEST(NesteggStreamTest, ReadErrorIsStickyUntilASeek) {
  const Bytes file = CuedFile();
  Demuxer whole(file);
  ASSERT_TRUE(whole.Open());
  const std::vector<Packet> all = whole.Read();

  Demuxer demuxer(file);
  ASSERT_TRUE(demuxer.Open());
  const std::size_t after_header = demuxer.stream.pos;
  // The failure is placed relative to where opening left the stream, so the header is complete and
  // some packets can still be read before the error.
  demuxer.stream.fail_read_at = after_header + 300;
  int last = 1;
  const std::vector<Packet> before = demuxer.Read(SIZE_MAX, &last);
  EXPECT_EQ(last, -1);
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(before, std::vector<Packet>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(before.size())));
  demuxer.stream.fail_read_at = SIZE_MAX;
  nestegg_packet* p = nullptr;
  EXPECT_EQ(nestegg_read_packet(demuxer.ctx, &p), -1) << "sticky although the stream recovered";
  // A successful seek clears the error. The first cue points to the first cluster, so everything
  // can be read once more from the beginning.
  ASSERT_EQ(demuxer.SeekTo(0), 0);
  EXPECT_EQ(demuxer.Read(SIZE_MAX, &last), all);
  EXPECT_EQ(last, 0);
}

TEST(NesteggStreamTest, ShortReadEndsTheDataThere) {
  const Bytes file = CuedFile();
  Demuxer whole(file);
  ASSERT_TRUE(whole.Open());
  const std::vector<Packet> all = whole.Read();

  Demuxer demuxer(file);
  ASSERT_TRUE(demuxer.Open());
  // Unlike a read error, a stream that stops in mid-file ends the data: the result is 0 and the
  // packets completed so far are kept.
  demuxer.stream.short_read_at = file.size() / 2;
  int last = 1;
  const std::vector<Packet> before = demuxer.Read(SIZE_MAX, &last);
  EXPECT_EQ(last, 0);
  ASSERT_FALSE(before.empty());
  ASSERT_LT(before.size(), all.size());
  EXPECT_EQ(before, std::vector<Packet>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(before.size())));
  // The bytes after the short read are there now, but the data has ended.
  demuxer.stream.short_read_at = SIZE_MAX;
  EXPECT_TRUE(demuxer.Read(SIZE_MAX, &last).empty());
  EXPECT_EQ(last, 0);
  // As with an error, it takes a seek to get past the end once it has been reached.
  ASSERT_EQ(demuxer.SeekTo(0), 0);
  EXPECT_EQ(demuxer.Read(), all);
}

TEST(NesteggStreamTest, EveryReadIsAskedForByTheParser) {
  // With a stream that stops exactly at a block's end, reading stops after
  // that block: nothing was fetched beyond what the parser had asked for.
  const Bytes file = CuedFile();
  Demuxer whole(file);
  ASSERT_TRUE(whole.Open());
  std::vector<std::size_t> ends;
  for (;;) {
    nestegg_packet* p = nullptr;
    if (nestegg_read_packet(whole.ctx, &p) != 1) break;
    nestegg_free_packet(p);
    // Records where the stream stood when each packet had been delivered. Used as the limit below,
    // it still lets a read end exactly there, because the stream comes back short only for reads
    // that go beyond it.
    ends.push_back(whole.stream.pos);
  }
  ASSERT_EQ(ends.size(), 20u);
  for (std::size_t i = 0; i < ends.size(); ++i) {
    Demuxer demuxer(file);
    ASSERT_TRUE(demuxer.Open());
    demuxer.stream.short_read_at = ends[i];
    EXPECT_EQ(demuxer.Read().size(), i + 1);
  }
}

// Truncating a file at every byte offset: opening fails or the packets read
// are exactly the leading packets of the whole file; nothing crashes or hangs.
TEST(NesteggStreamTest, TruncationAtEveryByte) {
  // The 300-byte item needs a size of two bytes, 255 and 45, so some truncations fall inside the
  // size list.
  const Bytes laced_private = ebml::XiphPrivate({{1}, ebml::Payload(300, 1), {3}});
  const Bytes head = ebml::Cat({ebml::Info(1000000, 3000.0),
                                ebml::Tracks({ebml::VideoTrack(1, "V_VP9", 64, 48, 1),
                                              ebml::AudioTrack(2, "A_VORBIS", 48000, 2, &laced_private)})});
  const Bytes file = ebml::File(
      head,
      {ebml::Cluster(0, {ebml::BlockGroup(1, 0, ebml::Payload(40, 1), {{true, 1, ebml::Payload(20, 2)}}),
                         ebml::SimpleBlock(2, 1, {ebml::Payload(300, 3), ebml::Payload(4, 4)}, ebml::Lacing::kXiph)}),
       ebml::Cluster(1000, {ebml::SimpleBlock(2, 0, {ebml::Payload(5, 5), ebml::Payload(500, 6), ebml::Payload(7, 7)}, ebml::Lacing::kEbml),
                            ebml::BlockGroup(1, 2, ebml::Payload(30, 8), {{false, 0, ebml::Payload(9, 9)}}, true)}, true),
       ebml::Cluster(2000, {ebml::SimpleBlock(2, -3, {ebml::Payload(6, 1), ebml::Payload(6, 2)}, ebml::Lacing::kFixed)})},
      {{0, 1, 0}, {1000, 1, 1}});
  Demuxer whole(file);
  ASSERT_TRUE(whole.Open());
  const std::vector<Packet> all = whole.Read();
  // Two packets from each of the first two clusters and one from the third; the laced blocks count
  // once.
  ASSERT_EQ(all.size(), 5u);

  std::vector<std::string> files = {Fixture("webm_vp9_alpha.webm")};
  std::vector<Bytes> inputs = {file, LoadFile(files[0])};
  for (const Bytes& input : inputs) {
    Demuxer reference(input);
    ASSERT_TRUE(reference.Open());
    const std::vector<Packet> expected = reference.Read();
    for (std::size_t length = 0; length < input.size(); ++length) {
      SCOPED_TRACE(length);
      Demuxer demuxer(Bytes(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(length)));
      // A cut before the first cluster is complete enough to be recognised makes the open fail,
      // which is a valid outcome here.
      if (!demuxer.Open()) continue;
      int last = 1;
      const std::vector<Packet> packets = demuxer.Read(SIZE_MAX, &last);
      // Missing data at the end counts as the end and not as damage, wherever the cut falls.
      EXPECT_EQ(last, 0);
      ASSERT_LE(packets.size(), expected.size());
      EXPECT_TRUE(std::equal(packets.begin(), packets.end(), expected.begin()));
      // The result is left open, since the cues may or may not have survived the cut. Seeking and
      // reading on simply have to return.
      demuxer.SeekTo(0);
      demuxer.Read();
    }
  }
}

// Flipping bytes of a small file: every outcome is a clean result code.
TEST(NesteggStreamTest, CorruptedBytesFailCleanly) {
  const Bytes file = CuedFile();
  for (std::size_t at = 0; at < file.size(); ++at) {
    // Zero, all bits set and 1 disturb IDs, sizes and counts in different ways: lengths vanish,
    // grow very large or change slightly.
    for (std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0xFF}, std::uint8_t{0x01}}) {
      Bytes damaged = file;
      damaged[at] = value;
      Demuxer demuxer(damaged);
      if (!demuxer.Open()) continue;
      int last = 1;
      demuxer.Read(SIZE_MAX, &last);
      EXPECT_TRUE(last == 0 || last == -1);
      // The seek takes the damaged file through the cue lookup as well. It may succeed or fail,
      // and the read after it still has to end with a regular result.
      demuxer.SeekTo(2000000000);
      demuxer.Read(SIZE_MAX, &last);
      EXPECT_TRUE(last == 0 || last == -1);
    }
  }
}

}  // namespace
