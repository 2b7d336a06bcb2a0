// A tiny EBML / WebM writer for tests and fuzzer seeds: builds the container
// cases that ffmpeg never writes (laced blocks, odd codec-private data,
// missing or extra elements, unknown sizes, negative block timecodes) byte by
// byte. Header-only; everything is a std::vector<uint8_t>.
#ifndef KINETTO_TESTS_EBMLWRITER_H
#define KINETTO_TESTS_EBMLWRITER_H

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace ebml {

using Bytes = std::vector<std::uint8_t>;

// Element ids used by the helpers below.
enum : std::uint32_t {
  // The leading zero bits of an id's first byte give its length: 0xA3 is one byte, 0x4286 two,
  // 0x2AD7B1 three, 0x1A45DFA3 four. Keep the literals whole, since Id() copies them as they
  // stand.
  kEbml = 0x1A45DFA3, kEbmlVersion = 0x4286, kEbmlReadVersion = 0x42F7, kDocType = 0x4282,
  kDocTypeVersion = 0x4287, kDocTypeReadVersion = 0x4285, kVoid = 0xEC,
  kSegment = 0x18538067, kSeekHead = 0x114D9B74, kSeek = 0x4DBB, kSeekId = 0x53AB, kSeekPosition = 0x53AC,
  kInfo = 0x1549A966, kTimecodeScale = 0x2AD7B1, kDuration = 0x4489,
  kTracks = 0x1654AE6B, kTrackEntry = 0xAE, kTrackNumber = 0xD7, kTrackUid = 0x73C5, kTrackType = 0x83,
  kCodecId = 0x86, kCodecPrivate = 0x63A2, kVideo = 0xE0, kPixelWidth = 0xB0, kPixelHeight = 0xBA,
  kAlphaMode = 0x53C0, kAudio = 0xE1, kSamplingFrequency = 0xB5, kChannels = 0x9F, kBitDepth = 0x6264,
  kContentEncodings = 0x6D80, kContentEncoding = 0x6240, kContentEncryption = 0x5035, kContentEncAlgo = 0x47E1,
  kCluster = 0x1F43B675, kTimecode = 0xE7, kSimpleBlock = 0xA3, kBlockGroup = 0xA0, kBlock = 0xA1,
  kBlockAdditions = 0x75A1, kBlockMore = 0xA6, kBlockAddId = 0xEE, kBlockAdditional = 0xA5,
  kReferenceBlock = 0xFB,
  kCues = 0x1C53BB6B, kCuePoint = 0xBB, kCueTime = 0xB3, kCueTrackPositions = 0xB7, kCueTrack = 0xF7,
  kCueClusterPosition = 0xF1,
};

// The values already sit at their place in the block's flags byte (bits 1 and 2), so BlockBody can
// OR them in without shifting.
enum class Lacing : std::uint8_t { kNone = 0x00, kXiph = 0x02, kFixed = 0x04, kEbml = 0x06 };

constexpr std::uint64_t kUnknownSize = ~0ull;

// `more` must not be `*out` itself, because a vector may not insert a range of its own elements.
inline void Append(Bytes* out, const Bytes& more) { out->insert(out->end(), more.begin(), more.end()); }

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) Append(&out, part);
  return out;
}

inline Bytes Cat(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& part : parts) Append(&out, part);
  return out;
}

// An id is written as its own bytes (the length marker is part of the id).
inline Bytes Id(std::uint32_t id) {
  Bytes out;
  // Goes from the high byte down and skips only leading zeros: once `out` holds a byte, later zero
  // bytes are kept. kDuration (0x4489) skips two bytes and gives 44 89.
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!out.empty() || (id >> shift) != 0) out.push_back(static_cast<std::uint8_t>(id >> shift));
  }
  return out;
}

// A variable-length size: `width` bytes (1..8), or the fewest that hold it.
// kUnknownSize gives the 8-byte all-ones "unknown" marker.
inline Bytes Vint(std::uint64_t value, int width = 0) {
  if (value == kUnknownSize) return {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  if (width == 0) {
    // A size with all value bits set means "unknown", so each width stops one short of its
    // maximum: 126 fits one byte (FE), 127 needs two (40 7F). A width chosen by the caller skips
    // this search, and the value must then fit in 7 * width bits.
    width = 1;
    while (width < 8 && value >= (1ull << (7 * width)) - 1) ++width;
  }
  Bytes out(static_cast<std::size_t>(width));
  for (int i = width - 1; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value);
    value >>= 8;
  }
  // The position of the first set bit encodes the length: 0x80 for one byte, 0x40 for two, down to
  // 0x01 for eight.
  out[0] |= static_cast<std::uint8_t>(0x80 >> (width - 1));
  return out;
}

inline Bytes Element(std::uint32_t id, const Bytes& body) { return Cat({Id(id), Vint(body.size()), body}); }
inline Bytes UnknownSizeElement(std::uint32_t id, const Bytes& body) {
  return Cat({Id(id), Vint(kUnknownSize), body});
}
// An element header that announces `size` body bytes, whatever follows.
inline Bytes Header(std::uint32_t id, std::uint64_t size) { return Cat({Id(id), Vint(size)}); }

// Big-endian, in the fewest bytes unless `width` (at most 8) fixes the count. The do-while gives
// zero a 00 byte instead of an empty body; 1000000 becomes 0F 42 40. File() relies on the fixed
// width to know sizes in advance.
inline Bytes Uint(std::uint32_t id, std::uint64_t value, int width = 0) {
  Bytes body;
  if (width == 0) {
    do {
      body.insert(body.begin(), static_cast<std::uint8_t>(value));
      value >>= 8;
    } while (value != 0);
  } else {
    for (int i = 0; i < width; ++i) body.insert(body.begin(), static_cast<std::uint8_t>(value >> (8 * i)));
  }
  return Element(id, body);
}

// Sends the double's bit pattern through Uint at a fixed 8 bytes; the shortest form would drop
// leading zero bytes and shrink 0.0 to one byte, which is no valid float length.
inline Bytes Float(std::uint32_t id, double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return Uint(id, bits, 8);
}

inline Bytes String(std::uint32_t id, const std::string& value) { return Element(id, Bytes(value.begin(), value.end())); }

// A repeatable pattern, so the expected bytes can be computed again: seed 10 gives 10, 17, 24 and
// so on, wrapping at 256.
inline Bytes Payload(std::size_t size, std::uint8_t seed) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 7);
  return out;
}

inline Bytes EbmlHeader(const std::string& doc_type = "webm") {
  return Element(kEbml, Cat({Uint(kEbmlVersion, 1), Uint(kEbmlReadVersion, 1), String(kDocType, doc_type),
                             Uint(kDocTypeVersion, 4), Uint(kDocTypeReadVersion, 2)}));
}

inline Bytes Info(std::uint64_t timecode_scale = 1000000) { return Element(kInfo, Uint(kTimecodeScale, timecode_scale)); }
inline Bytes Info(std::uint64_t timecode_scale, double duration) {
  return Element(kInfo, Cat({Uint(kTimecodeScale, timecode_scale), Float(kDuration, duration)}));
}

inline Bytes VideoTrack(std::uint64_t number, const std::string& codec, std::uint64_t width, std::uint64_t height,
                        std::uint64_t alpha_mode = 0) {
  Bytes video = Cat({Uint(kPixelWidth, width), Uint(kPixelHeight, height)});
  if (alpha_mode != 0) Append(&video, Uint(kAlphaMode, alpha_mode));
  return Element(kTrackEntry, Cat({Uint(kTrackNumber, number), Uint(kTrackUid, number), Uint(kTrackType, 1),
                                   String(kCodecId, codec), Element(kVideo, video)}));
}

// `codec_private` null: no CodecPrivate element at all.
inline Bytes AudioTrack(std::uint64_t number, const std::string& codec, double rate, std::uint64_t channels,
                        const Bytes* codec_private, const Bytes& extra = {}) {
  Bytes entry = Cat({Uint(kTrackNumber, number), Uint(kTrackUid, number), Uint(kTrackType, 2), String(kCodecId, codec)});
  // A pointer to an empty vector still writes a CodecPrivate element, with size 0, which is a
  // different case from null.
  if (codec_private) Append(&entry, Element(kCodecPrivate, *codec_private));
  Append(&entry, Element(kAudio, Cat({Float(kSamplingFrequency, rate), Uint(kChannels, channels)})));
  Append(&entry, extra);
  return Element(kTrackEntry, entry);
}

inline Bytes Tracks(std::initializer_list<Bytes> entries) { return Element(kTracks, Cat(entries)); }

// Vorbis-style CodecPrivate: item count - 1, Xiph-laced sizes of all but the last item, the items.
inline Bytes XiphPrivate(const std::vector<Bytes>& items) {
  Bytes out{static_cast<std::uint8_t>(items.size() - 1)};
  for (std::size_t i = 0; i + 1 < items.size(); ++i) {
    std::size_t size = items[i].size();
    // A size is a run of 255s closed by a smaller byte: 600 gives 255 255 90, and exactly 255
    // gives 255 0. The closing byte is written even when zero, because it ends the run.
    for (; size >= 255; size -= 255) out.push_back(255);
    out.push_back(static_cast<std::uint8_t>(size));
  }
  for (const Bytes& item : items) Append(&out, item);
  return out;
}

// Signed EBML lace difference: the fewest bytes whose range holds it, biased.
inline Bytes SignedVint(std::int64_t value) {
  for (int width = 1; width <= 8; ++width) {
    // A width holds -bias to +bias: 63 for one byte, 8191 for two. So -100 is stored as 8091,
    // bytes 5F 9B. The width is passed on to Vint because the biased value might fit in fewer
    // bytes, and a reader derives the bias from the width.
    const std::int64_t bias = (1ll << (7 * width - 1)) - 1;
    if (value >= -bias && value <= bias) return Vint(static_cast<std::uint64_t>(value + bias), width);
  }
  return {};
}

// The body of a Block or SimpleBlock: track, timecode, flags, lacing, frames.
inline Bytes BlockBody(std::uint64_t track, std::int16_t timecode, std::uint8_t flags, const std::vector<Bytes>& frames,
                       Lacing lacing = Lacing::kNone) {
  Bytes out = Vint(track);
  // High byte first, in two's complement: -2 gives FF FE. Going through uint16_t keeps the shift
  // on a non-negative value.
  out.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(timecode) >> 8));
  out.push_back(static_cast<std::uint8_t>(timecode));
  out.push_back(static_cast<std::uint8_t>(flags | static_cast<std::uint8_t>(lacing)));
  // Without lacing neither count nor sizes are written, so several frames would run together as
  // one. kFixed writes only the count: the reader divides the remaining bytes evenly, so the
  // frames should be equally long. A laced block needs 1 to 256 frames.
  if (lacing != Lacing::kNone) {
    out.push_back(static_cast<std::uint8_t>(frames.size() - 1));  // lace count is stored minus one
    if (lacing == Lacing::kXiph) {
      // The last frame's size is left out here and in EBML lacing; the reader gets it from the
      // bytes that remain.
      for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
        std::size_t size = frames[i].size();
        for (; size >= 255; size -= 255) out.push_back(255);
        out.push_back(static_cast<std::uint8_t>(size));
      }
    } else if (lacing == Lacing::kEbml) {
      // The first size is absolute, the following ones are differences from the frame before.
      // Frames of 100, 70 and 90 bytes give E4 (100), then A1 (-30 + 63 = 33), and nothing for the
      // last.
      Append(&out, Vint(frames[0].size()));
      for (std::size_t i = 1; i + 1 < frames.size(); ++i) {
        Append(&out, SignedVint(static_cast<std::int64_t>(frames[i].size()) -
                                static_cast<std::int64_t>(frames[i - 1].size())));
      }
    }
  }
  for (const Bytes& frame : frames) Append(&out, frame);
  return out;
}

// Meant for SimpleBlock: BlockGroup passes flags 0, and there a missing ReferenceBlock marks the
// keyframe.
constexpr std::uint8_t kKeyframe = 0x80;

inline Bytes SimpleBlock(std::uint64_t track, std::int16_t timecode, const std::vector<Bytes>& frames,
                         Lacing lacing = Lacing::kNone, std::uint8_t flags = kKeyframe) {
  return Element(kSimpleBlock, BlockBody(track, timecode, flags, frames, lacing));
}

// With `has_id` false, `id` is ignored and no BlockAddID is written, so a reader has to fall back
// to the element's default.
struct Addition {
  bool has_id;
  std::uint64_t id;
  Bytes data;
};

inline Bytes BlockGroup(std::uint64_t track, std::int16_t timecode, const Bytes& frame,
                        const std::vector<Addition>& additions = {}, bool reference = false) {
  Bytes group = Element(kBlock, BlockBody(track, timecode, 0, {frame}));
  if (!additions.empty()) {
    Bytes mores;
    for (const Addition& addition : additions) {
      Bytes more;
      if (addition.has_id) Append(&more, Uint(kBlockAddId, addition.id));
      Append(&more, Element(kBlockAdditional, addition.data));
      Append(&mores, Element(kBlockMore, more));
    }
    Append(&group, Element(kBlockAdditions, mores));
  }
  if (reference) Append(&group, Uint(kReferenceBlock, 33));
  return Element(kBlockGroup, group);
}

// Block timecodes are relative to this one: a block at -5 in a cluster at 1000 belongs to tick
// 995. The Timecode comes first so that a reader knows it before the blocks.
inline Bytes Cluster(std::uint64_t timecode, std::initializer_list<Bytes> blocks, bool unknown_size = false) {
  Bytes body = Cat({Uint(kTimecode, timecode), Cat(blocks)});
  return unknown_size ? UnknownSizeElement(kCluster, body) : Element(kCluster, body);
}

// `cluster` must be below the number of clusters given to File(), which uses it directly as an
// index.
struct Cue {
  std::uint64_t time;     // ticks
  std::uint64_t track;    // TrackNumber
  std::size_t cluster;    // index into the file's clusters
};

struct FileOptions {
  std::string doc_type = "webm";
  bool unknown_segment_size = false;
  bool cues_before_clusters = false;
  bool seek_head = true;  // a SeekHead naming the Cues, when there are cues
};

// A whole file: EBML header, then a Segment of a SeekHead (when asked and
// there are cues), `head` (Info, Tracks, ...), the clusters, and the cues
// (before or after the clusters). Cue positions are computed here.
inline Bytes File(const Bytes& head, const std::vector<Bytes>& clusters, const std::vector<Cue>& cues = {},
                  const FileOptions& options = {}) {
  // The SeekHead has a fixed size (8-byte position), so offsets can be
  // computed before its value is known.
  auto seek_head = [](std::uint64_t cues_position) {
    // The 8-byte position makes this 26 bytes for every value, so a copy built with 0 serves to
    // measure it.
    return Element(kSeekHead, Element(kSeek, Cat({Element(kSeekId, Id(kCues)), Uint(kSeekPosition, cues_position, 8)})));
  };
  const bool with_seek_head = options.seek_head && !cues.empty();
  const std::size_t seek_head_size = with_seek_head ? seek_head(0).size() : 0;

  // Built once with zero offsets to learn the size, then with the real ones. Both have the same
  // length because the cluster position is 8 bytes wide; otherwise, with the cues in front, size
  // and offsets would depend on each other.
  auto cues_element = [&](const std::vector<std::uint64_t>& cluster_offsets) {
    Bytes points;
    for (const Cue& cue : cues) {
      Append(&points, Element(kCuePoint, Cat({Uint(kCueTime, cue.time),
                                              Element(kCueTrackPositions,
                                                      Cat({Uint(kCueTrack, cue.track),
                                                           Uint(kCueClusterPosition, cluster_offsets[cue.cluster], 8)}))})));
    }
    return Element(kCues, points);
  };
  const std::vector<std::uint64_t> no_offsets(clusters.size(), 0);
  const std::size_t cues_size = cues.empty() ? 0 : cues_element(no_offsets).size();

  // Offsets count from the first byte of the Segment's body, so this sum must match the order in
  // which `body` is assembled below. With a 26-byte SeekHead, a 100-byte `head`, clusters of 50
  // and 70 bytes and the cues last, the clusters start at 126 and 176 and the cues at 246.
  std::uint64_t offset = seek_head_size + head.size() + (options.cues_before_clusters ? cues_size : 0);
  std::vector<std::uint64_t> cluster_offsets;
  for (const Bytes& cluster : clusters) {
    cluster_offsets.push_back(offset);
    offset += cluster.size();
  }
  const std::uint64_t cues_position =
      options.cues_before_clusters ? seek_head_size + head.size() : offset;

  Bytes body;
  if (with_seek_head) Append(&body, seek_head(cues_position));
  Append(&body, head);
  if (!cues.empty() && options.cues_before_clusters) Append(&body, cues_element(cluster_offsets));
  for (const Bytes& cluster : clusters) Append(&body, cluster);
  if (!cues.empty() && !options.cues_before_clusters) Append(&body, cues_element(cluster_offsets));
  return Cat({EbmlHeader(options.doc_type),
              options.unknown_segment_size ? UnknownSizeElement(kSegment, body) : Element(kSegment, body)});
}

}  // namespace ebml

#endif  // KINETTO_TESTS_EBMLWRITER_H
