// nestegg-compatible demultiplexer over libwebm's callback parser.
//
// webm::WebmParser pushes parse events into a Callback; nestegg pulls one
// packet at a time. The bridge: a callback returns a positive (non-parsing
// error) status to pause Feed() once a block is complete, and the next Feed()
// resumes by calling that same callback again, which is then let through.
//
// All stream access goes through the caller's nestegg_io. Nothing is read
// ahead: the parser asks for exactly the bytes it parses, so a short read
// (reported as the end of the data) lands exactly where the data ends.

#include "nestegg/nestegg.h"

#include <webm/callback.h>
#include <webm/dom_types.h>
#include <webm/element.h>
#include <webm/id.h>
#include <webm/reader.h>
#include <webm/status.h>
#include <webm/webm_parser.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Positive status codes: ours, never parsing errors, so Feed() may resume.
constexpr std::int32_t kPacketReady = 1;     // a whole block is in `ready`
constexpr std::int32_t kReachedCluster = 2;  // the header is parsed
constexpr std::int32_t kIoError = 3;         // the stream reported an error
constexpr std::int32_t kRefused = 4;         // absurd size or value
constexpr std::int32_t kSegmentEnded = 5;    // the first Segment is over
constexpr std::int32_t kCuesDone = 6;        // the cue loader has what it needs

// Limits applied before anything is allocated for an element.
constexpr std::uint64_t kMaxFrameSize = 64u << 20;
constexpr std::uint64_t kMaxBlockAdditionSize = 64u << 20;
constexpr std::uint64_t kMaxHeaderItemSize = 16u << 20;  // strings, CodecPrivate, ...
// Frames are read in pieces of at most this size, so a truncated file that
// announces a large frame costs no more memory than the bytes it holds.
constexpr std::size_t kReadPiece = 1u << 20;
// Bounds the scratch buffer that IoReader::Skip uses on a stream that cannot seek.
constexpr std::size_t kSkipPiece = 64u << 10;

// Serves two purposes: the "nothing here" marker for positions and limits, and the top of the
// 64-bit range in overflow checks such as a > kNone - b.
constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();

// Lets our own positive codes and libwebm's codes travel in the same Status type.
webm::Status Code(std::int32_t code) { return webm::Status(code); }

// Leaf elements whose value libwebm stores in a string or byte vector.
std::uint64_t StoredLeafLimit(webm::Id id) {
  // Both callbacks ask this from OnElementBegin, before libwebm has allocated storage for the
  // value. An element that the parser stores in a string or byte vector but that is not listed
  // here goes through unchecked.
  switch (id) {
    case webm::Id::kBlockAdditional:
      return kMaxBlockAdditionSize;
    case webm::Id::kDocType:
    case webm::Id::kSeekId:
    case webm::Id::kTitle:
    case webm::Id::kMuxingApp:
    case webm::Id::kWritingApp:
    case webm::Id::kName:
    case webm::Id::kLanguage:
    case webm::Id::kCodecId:
    case webm::Id::kCodecPrivate:
    case webm::Id::kCodecName:
    case webm::Id::kProjectionPrivate:
    case webm::Id::kContentEncKeyId:
    case webm::Id::kChapterStringUid:
    case webm::Id::kChapString:
    case webm::Id::kChapLanguage:
    case webm::Id::kChapCountry:
    case webm::Id::kTargetType:
    case webm::Id::kTagName:
    case webm::Id::kTagLanguage:
    case webm::Id::kTagString:
    case webm::Id::kTagBinary:
      return kMaxHeaderItemSize;
    // kNone tells the caller to skip the size test altogether, so an unknown size is accepted for
    // these elements too.
    default:
      return kNone;
  }
}

// CueCallback uses this to notice the end of a Cues element of unknown size, which is over when
// one of its siblings begins.
bool IsSegmentChild(webm::Id id) {
  switch (id) {
    case webm::Id::kSeekHead:
    case webm::Id::kInfo:
    case webm::Id::kTracks:
    case webm::Id::kCluster:
    case webm::Id::kCues:
    case webm::Id::kChapters:
    case webm::Id::kTags:
      return true;
    default:
      return false;
  }
}

// The caller's nestegg_io as a libwebm Reader.
class IoReader : public webm::Reader {
 public:
  // The callbacks are copied, but userdata still refers to the caller's one stream. Code that
  // seeks through another copy must therefore bring position_ back in line with SetPosition.
  IoReader(const nestegg_io& io, std::uint64_t position) : io_(io), position_(position) {}

  webm::Status Read(std::size_t num_to_read, std::uint8_t* buffer,
                    std::uint64_t* num_actually_read) override {
    *num_actually_read = 0;
    // The callback returns 1 when the buffer was filled completely and 0 at the end of the data.
    // Other values are treated as stream errors.
    const int r = io_.read(buffer, num_to_read, io_.userdata);
    if (r == 1) {
      *num_actually_read = num_to_read;
      position_ += num_to_read;
      return Code(webm::Status::kOkCompleted);
    }
    // A short read's bytes are not usable: the data ends here.
    return Code(r == 0 ? webm::Status::kEndOfFile : kIoError);
  }

  webm::Status Skip(std::uint64_t num_to_skip, std::uint64_t* num_actually_skipped) override {
    *num_actually_skipped = 0;
    // The seek callback takes a signed offset, so a larger distance cannot be expressed and falls
    // through to reading.
    if (num_to_skip <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) &&
        io_.seek(static_cast<std::int64_t>(num_to_skip), NESTEGG_SEEK_CUR, io_.userdata) == 0) {
      *num_actually_skipped = num_to_skip;
      position_ += num_to_skip;
      return Code(webm::Status::kOkCompleted);
    }
    // Streams that cannot seek are skipped by reading.
    const std::size_t piece =
        static_cast<std::size_t>(std::min<std::uint64_t>(num_to_skip, kSkipPiece));
    scratch_.resize(piece);
    webm::Status status = Read(piece, scratch_.data(), num_actually_skipped);
    // kOkPartial makes the parser call again for the rest. Skipping 153600 bytes this way takes
    // pieces of 65536, 65536 and 22528 bytes, and the last one returns the status of Read itself.
    if (status.completed_ok() && piece < num_to_skip) return Code(webm::Status::kOkPartial);
    return status;
  }

  std::uint64_t Position() const override { return position_; }
  // Changes the bookkeeping alone. The caller must already have moved the stream to the same
  // place.
  void SetPosition(std::uint64_t position) { position_ = position; }

 private:
  nestegg_io io_;
  std::uint64_t position_;
  std::vector<std::uint8_t> scratch_;
};

// One cue point reduced to what seeking needs. The cluster positions are relative to the Segment's
// data, so segment_data_start has to be added before they are used on the stream.
struct CuePosition {
  std::uint64_t time;  // CueTime, in timecode-scale ticks
  std::vector<std::pair<std::uint64_t, std::uint64_t>> tracks;  // TrackNumber, ClusterPosition
};

}  // namespace

// One block with its own copies of the frame and addition bytes. It holds no reference to the
// context, so pointers handed out from it stay valid until nestegg_free_packet, whatever happens
// to the context.
struct nestegg_packet {
  struct Frame {
    std::uint64_t position;  // absolute stream offset of the frame, its identity
    std::uint64_t size;      // announced size; data holds the bytes read so far
    std::vector<unsigned char> data;
  };
  unsigned int track = 0;
  std::uint64_t tstamp = 0;
  // A SimpleBlock settles this as it begins, a BlockGroup not until its end, when its references
  // are known.
  int keyframe = NESTEGG_PACKET_HAS_KEYFRAME_UNKNOWN;
  std::vector<Frame> frames;
  std::vector<std::pair<std::uint64_t, std::vector<unsigned char>>> additions;  // BlockAddID, data
};

namespace {

class DemuxCallback;

}  // namespace

// The demuxer's state, shared by the C functions and DemuxCallback. The parser sits paused between
// calls, so the stream, the reader's position and the parser must agree whenever Feed() is
// entered.
struct nestegg {
  // nestegg_init moves kHeader to kReading, and nestegg_read_packet moves on to kEnded or kFailed.
  // A successful nestegg_track_seek goes back to kReading from either of these.
  enum class Phase { kHeader, kReading, kEnded, kFailed };

  nestegg(const nestegg_io& io, nestegg_log log, std::int64_t max_offset, std::uint64_t start);
  // Defined further down, because destroying the callback member needs the complete DemuxCallback
  // type.
  ~nestegg();

  void Log(unsigned int severity, const char* format, ...);
  int TrackIndex(std::uint64_t track_number) const;
  bool LoadCues(std::uint64_t resume_position);
  void FailAt(const char* what, const webm::Status& status);

  nestegg_io io;
  nestegg_log log;
  std::int64_t max_offset;
  Phase phase = Phase::kHeader;

  // Holds its own copy of io for the same stream, so a direct io.seek here has to be followed by
  // reader.SetPosition or undone.
  IoReader reader;
  webm::WebmParser parser;
  std::unique_ptr<DemuxCallback> callback;

  // Header, filled while the phase is kHeader.
  bool ebml_seen = false;
  std::string doc_type;
  // Absolute position of the first byte after the Segment's header. The positions in the SeekHead
  // and the Cues count from here.
  std::uint64_t segment_data_start = 0;
  std::uint64_t segment_size = webm::kUnknownElementSize;
  webm::Info info;
  bool info_seen = false;
  // The index in this vector is the track number callers use. It grows in the header phase alone,
  // so indexes and pointers into it hold once nestegg_init has returned.
  std::vector<webm::TrackEntry> tracks;
  std::uint64_t cues_position = kNone;  // relative to the Segment's data, from the SeekHead
  // Empty means not loaded yet. It is filled either by the main parser, when it passes a Cues
  // element, or by LoadCues on the first seek.
  std::vector<CuePosition> cues;

  // Reading.
  std::uint64_t cluster_timecode = 0;
  std::unique_ptr<nestegg_packet> current;  // the block being parsed
  // Set when a block is complete and released to the caller in the same nestegg_read_packet call.
  std::unique_ptr<nestegg_packet> ready;    // the block Feed() paused on
  // Position of the block whose End callback paused Feed(); that callback
  // runs again when Feed() resumes and must then deliver nothing.
  std::uint64_t paused_end_position = kNone;
};

namespace {

class DemuxCallback : public webm::Callback {
 public:
  // The context owns this callback, so the plain back pointer stays valid for the callback's whole
  // life.
  explicit DemuxCallback(nestegg* ctx) : ctx_(ctx) {}

  webm::Status OnElementBegin(const webm::ElementMetadata& metadata, webm::Action* action) override {
    *action = webm::Action::kRead;
    const std::uint64_t limit = StoredLeafLimit(metadata.id);
    // An unknown size is refused as well, since a stored value without an announced size could not
    // be held to its limit. A CodecPrivate announcing 20 MiB, for instance, exceeds the 16 MiB
    // limit and stops the parse here.
    if (limit != kNone && (metadata.size == webm::kUnknownElementSize || metadata.size > limit)) {
      ctx_->Log(NESTEGG_LOG_ERROR, "element 0x%x of %llu bytes refused",
                static_cast<unsigned>(metadata.id), static_cast<unsigned long long>(metadata.size));
      return Code(kRefused);
    }
    if (ctx_->phase == nestegg::Phase::kHeader) {
      // A negative max_offset means no limit. The position is where the element starts, so one
      // that begins exactly at max_offset is still accepted. A refusal here makes nestegg_init
      // fail.
      if (ctx_->max_offset >= 0 && metadata.position != webm::kUnknownElementPosition &&
          metadata.position > static_cast<std::uint64_t>(ctx_->max_offset)) {
        return Code(kRefused);
      }
      return Code(webm::Status::kOkCompleted);
    }
    // Reading: only the first Segment is demultiplexed.
    if (metadata.id == webm::Id::kEbml || metadata.id == webm::Id::kSegment) {
      return Code(kSegmentEnded);
    }
    // The Segment's data covers the positions from segment_data_start up to, but not including,
    // start plus size. With a start of 52 and a size of 1000, an element at 1052 is already
    // outside. A Segment of unknown size gets no such check.
    if (ctx_->segment_size != webm::kUnknownElementSize &&
        metadata.position != webm::kUnknownElementPosition &&
        metadata.position >= ctx_->segment_data_start + ctx_->segment_size) {
      return Code(kSegmentEnded);
    }
    // Cues already loaded must be skipped, or their points would be appended a second time. The
    // test looks at the header of the Cues element itself, so it does not cut short one whose
    // points are just being collected.
    if (metadata.id == webm::Id::kTags || metadata.id == webm::Id::kChapters ||
        (metadata.id == webm::Id::kCues && !ctx_->cues.empty())) {
      *action = webm::Action::kSkip;
    }
    return Code(webm::Status::kOkCompleted);
  }

  webm::Status OnEbml(const webm::ElementMetadata&, const webm::Ebml& ebml) override {
    // The first EBML header wins, and nestegg_init checks its document type later.
    if (ctx_->phase == nestegg::Phase::kHeader && !ctx_->ebml_seen) {
      ctx_->ebml_seen = true;
      ctx_->doc_type = ebml.doc_type.value();
    }
    return Code(webm::Status::kOkCompleted);
  }

  webm::Status OnSegmentBegin(const webm::ElementMetadata& metadata, webm::Action* action) override {
    *action = webm::Action::kRead;
    if (ctx_->phase != nestegg::Phase::kHeader) return Code(kSegmentEnded);
    // Without both values there is no base to which the relative cue and SeekHead positions could
    // be added.
    if (metadata.position == webm::kUnknownElementPosition ||
        metadata.header_size == webm::kUnknownHeaderSize) {
      return Code(kRefused);
    }
    // A Segment at position 40 with a 12-byte header gives 52, so a cluster position of 1000 in
    // the cues means stream position 1052.
    ctx_->segment_data_start = metadata.position + metadata.header_size;
    ctx_->segment_size = metadata.size;
    return Code(webm::Status::kOkCompleted);
  }

  webm::Status OnSegmentEnd(const webm::ElementMetadata&) override {
    // In the header phase this means that no Cluster came, so nestegg_init fails. While reading it
    // is the regular end of the packets.
    return Code(kSegmentEnded);
  }

  webm::Status OnSeek(const webm::ElementMetadata&, const webm::Seek& seek) override {
    // The first usable entry for the Cues wins. The position is kept relative and is checked for
    // overflow in LoadCues.
    if (ctx_->phase == nestegg::Phase::kHeader && ctx_->cues_position == kNone &&
        seek.id.value() == webm::Id::kCues && seek.position.is_present()) {
      ctx_->cues_position = seek.position.value();
    }
    return Code(webm::Status::kOkCompleted);
  }

  webm::Status OnInfo(const webm::ElementMetadata&, const webm::Info& info) override {
    if (ctx_->phase == nestegg::Phase::kHeader && !ctx_->info_seen) {
      ctx_->info_seen = true;
      ctx_->info = info;
    }
    return Code(webm::Status::kOkCompleted);
  }

  webm::Status OnTrackEntry(const webm::ElementMetadata&, const webm::TrackEntry& entry) override {
    // Entries met again after the header are ignored, because appending them would change the
    // track count callers have already seen.
    if (ctx_->phase == nestegg::Phase::kHeader) ctx_->tracks.push_back(entry);
    return Code(webm::Status::kOkCompleted);
  }

  webm::Status OnCuePoint(const webm::ElementMetadata&, const webm::CuePoint& point) override {
    // Not tied to a phase, so Cues stored ahead of the first Cluster, or passed while reading,
    // spare a later seek the trip through LoadCues.
    AddCuePoint(&ctx_->cues, point);
    return Code(webm::Status::kOkCompleted);
  }

  webm::Status OnClusterBegin(const webm::ElementMetadata&, const webm::Cluster& cluster,
                              webm::Action* action) override {
    *action = webm::Action::kRead;
    // Block timecodes are offsets from this value, so BeginPacket depends on it being set before
    // the first block of the Cluster.
    ctx_->cluster_timecode = cluster.timecode.value();
    // The header ends at the first Cluster; this callback runs again when
    // reading starts, by then in the reading phase.
    if (ctx_->phase == nestegg::Phase::kHeader) return Code(kReachedCluster);
    return Code(webm::Status::kOkCompleted);
  }

  webm::Status OnSimpleBlockBegin(const webm::ElementMetadata&, const webm::SimpleBlock& block,
                                  webm::Action* action) override {
    // BeginPacket clears the old packet first, so a packet in current afterwards means that this
    // block was accepted.
    webm::Status status = BeginPacket(block, action);
    if (ctx_->current) {
      ctx_->current->keyframe =
          block.is_key_frame ? NESTEGG_PACKET_HAS_KEYFRAME_TRUE : NESTEGG_PACKET_HAS_KEYFRAME_FALSE;
    }
    return status;
  }

  webm::Status OnSimpleBlockEnd(const webm::ElementMetadata& metadata, const webm::SimpleBlock&) override {
    return DeliverPacket(metadata);
  }

  webm::Status OnBlockGroupBegin(const webm::ElementMetadata&, webm::Action* action) override {
    *action = webm::Action::kRead;
    // Clears any leftover packet, so that a group without a Block of its own delivers nothing at
    // its end.
    ctx_->current.reset();
    return Code(webm::Status::kOkCompleted);
  }

  webm::Status OnBlockBegin(const webm::ElementMetadata&, const webm::Block& block,
                            webm::Action* action) override {
    return BeginPacket(block, action);
  }

  // Additions are parsed as part of the group, so a BlockGroup's packet is
  // complete only here.
  webm::Status OnBlockGroupEnd(const webm::ElementMetadata& metadata, const webm::BlockGroup& group) override {
    // On the resumed call the packet has already moved to ready and nothing may be filled in
    // again. This test has to come before DeliverPacket, which clears the paused position.
    if (metadata.position != paused_end_position() && ctx_->current) {
      nestegg_packet& packet = *ctx_->current;
      // A BlockGroup that references another block is not a keyframe; one
      // without references may or may not be.
      packet.keyframe = group.references.empty() ? NESTEGG_PACKET_HAS_KEYFRAME_UNKNOWN
                                                 : NESTEGG_PACKET_HAS_KEYFRAME_FALSE;
      if (group.additions.is_present()) {
        for (const auto& more : group.additions.value().block_mores) {
          // BlockAddID defaults to 1 when absent.
          packet.additions.emplace_back(more.value().id.value(), more.value().data.value());
        }
      }
    }
    return DeliverPacket(metadata);
  }

  webm::Status OnFrame(const webm::FrameMetadata& metadata, webm::Reader* reader,
                       std::uint64_t* bytes_remaining) override {
    // The bytes still have to be consumed, or the parser would lose its place in the block.
    if (!ctx_->current) return Skip(reader, bytes_remaining);
    // An entry is finished once its data has reached its size. This also keeps empty frames apart:
    // two of them in a row share one position, but the first is already full, so the second gets
    // its own entry and the frame count stays right.
    auto& frames = ctx_->current->frames;
    // A resumed call continues the frame it started.
    if (frames.empty() || frames.back().position != metadata.position ||
        frames.back().data.size() == frames.back().size) {
      // Checked before the entry is created, so a refused size leads to no allocation.
      if (metadata.size > kMaxFrameSize) {
        ctx_->Log(NESTEGG_LOG_ERROR, "frame of %llu bytes refused",
                  static_cast<unsigned long long>(metadata.size));
        return Code(kRefused);
      }
      frames.push_back({metadata.position, metadata.size, {}});
    }
    std::vector<unsigned char>& data = frames.back().data;
    // A frame of 2.5 MiB arrives as pieces of 1 MiB, 1 MiB and 0.5 MiB. A frame of size 0 skips
    // the loop and keeps an empty buffer.
    while (*bytes_remaining > 0) {
      const std::size_t piece =
          static_cast<std::size_t>(std::min<std::uint64_t>(*bytes_remaining, kReadPiece));
      const std::size_t old_size = data.size();
      data.resize(old_size + piece);
      std::uint64_t got = 0;
      webm::Status status = reader->Read(piece, data.data() + old_size, &got);
      // Cuts the buffer back to the bytes that arrived. IoReader reports 0 for a failed read, so
      // the whole piece goes, and data.size() remains a true count for the finished-frame test
      // above.
      data.resize(old_size + static_cast<std::size_t>(got));
      *bytes_remaining -= got;
      if (!status.ok()) return status;
    }
    return Code(webm::Status::kOkCompleted);
  }

  // Static so that CueCallback can build the same entries without a context. A point with no
  // usable cluster position is still stored, with an empty track list, and nestegg_track_seek
  // passes over it.
  static void AddCuePoint(std::vector<CuePosition>* cues, const webm::CuePoint& point) {
    CuePosition cue{point.time.value(), {}};
    for (const auto& positions : point.cue_track_positions) {
      const webm::CueTrackPositions& p = positions.value();
      if (p.cluster_position.is_present()) {
        cue.tracks.emplace_back(p.track.value(), p.cluster_position.value());
      }
    }
    cues->push_back(std::move(cue));
  }

 private:
  std::uint64_t paused_end_position() const { return ctx_->paused_end_position; }

  webm::Status BeginPacket(const webm::Block& block, webm::Action* action) {
    *action = webm::Action::kRead;
    ctx_->current.reset();
    // current is still empty at this point. If the track is unknown it stays empty, which is how
    // the end callbacks know there is nothing to deliver.
    const int track = ctx_->TrackIndex(block.track_number);
    if (track < 0) {
      // A block of a track the header does not describe is passed over.
      *action = webm::Action::kSkip;
      return Code(webm::Status::kOkCompleted);
    }
    // The scale turns ticks into the packet's timestamp. A cluster at 1000 with a block at -40 and
    // a scale of 1000000 gives 960 ticks and a timestamp of 960000000.
    const std::uint64_t scale = ctx_->info.timecode_scale.value();
    const std::uint64_t cluster = ctx_->cluster_timecode;
    std::uint64_t ticks;
    if (block.timecode < 0) {
      // Widening before the negation gives even -32768, the lowest 16-bit timecode, a positive
      // counterpart.
      const std::uint64_t back = static_cast<std::uint64_t>(-static_cast<std::int32_t>(block.timecode));
      // Timestamps before the start of the file are clamped to 0.
      ticks = cluster > back ? cluster - back : 0;
    } else {
      const std::uint64_t ahead = static_cast<std::uint64_t>(block.timecode);
      // Tests by subtraction, because the sum itself could wrap around.
      if (cluster > kNone - ahead) return Code(kRefused);
      ticks = cluster + ahead;
    }
    // Makes sure that the product below fits in 64 bits. The test for 0 guards the division.
    if (scale != 0 && ticks > kNone / scale) return Code(kRefused);
    auto packet = std::make_unique<nestegg_packet>();
    packet->track = static_cast<unsigned int>(track);
    packet->tstamp = ticks * scale;
    packet->frames.reserve(static_cast<std::size_t>(std::max(block.num_frames, 1)));
    // Handed over once all fields are set, so an early return above leaves current empty.
    ctx_->current = std::move(packet);
    return Code(webm::Status::kOkCompleted);
  }

  webm::Status DeliverPacket(const webm::ElementMetadata& metadata) {
    // Each delivered block passes here twice. For a block at 5000 the first call stores 5000 and
    // pauses. The next Feed() repeats the callback with 5000, which clears the mark and lets the
    // parser go on.
    if (metadata.position == ctx_->paused_end_position) {
      ctx_->paused_end_position = kNone;  // resumed after the pause below
      return Code(webm::Status::kOkCompleted);
    }
    // Blocks of unknown tracks and groups without a Block end up here and do not pause the parser.
    if (!ctx_->current) return Code(webm::Status::kOkCompleted);
    ctx_->ready = std::move(ctx_->current);
    ctx_->paused_end_position = metadata.position;
    return Code(kPacketReady);
  }

  nestegg* ctx_;
};

// Reads the Cues element alone, from its start, with a parser of its own.
class CueCallback : public webm::Callback {
 public:
  CueCallback(std::vector<CuePosition>* cues, std::uint64_t cues_start)
      : cues_(cues), cues_start_(cues_start) {}

  webm::Status OnElementBegin(const webm::ElementMetadata& metadata, webm::Action* action) override {
    *action = webm::Action::kRead;
    if (!in_cues_) {
      // The first element must be the Cues at exactly the place the SeekHead named. Anything else
      // means that the entry was wrong, and nothing found there can be used.
      if (metadata.id != webm::Id::kCues || metadata.position != cues_start_) return Code(kRefused);
      in_cues_ = true;
      // The end is the start plus header plus content. A Cues element at 1000 with a 6-byte header
      // and 200 bytes of content ends at 1206. With an unknown size cues_end_ stays at kNone, and
      // the next Segment child marks the end.
      if (metadata.size != webm::kUnknownElementSize) cues_end_ = cues_start_ + metadata.header_size + metadata.size;
      return Code(webm::Status::kOkCompleted);
    }
    // Stops before the parser goes on into the Clusters or whatever else follows the Cues.
    if (metadata.position >= cues_end_ || IsSegmentChild(metadata.id)) return Code(kCuesDone);
    const std::uint64_t limit = StoredLeafLimit(metadata.id);
    if (limit != kNone && (metadata.size == webm::kUnknownElementSize || metadata.size > limit)) {
      return Code(kRefused);
    }
    return Code(webm::Status::kOkCompleted);
  }

  webm::Status OnCuePoint(const webm::ElementMetadata&, const webm::CuePoint& point) override {
    DemuxCallback::AddCuePoint(cues_, point);
    return Code(webm::Status::kOkCompleted);
  }

  webm::Status OnClusterBegin(const webm::ElementMetadata&, const webm::Cluster&, webm::Action* action) override {
    *action = webm::Action::kSkip;
    return Code(kCuesDone);
  }

 private:
  std::vector<CuePosition>* cues_;
  std::uint64_t cues_start_;
  std::uint64_t cues_end_ = kNone;
  bool in_cues_ = false;
};

std::uint64_t StartPosition(const nestegg_io& io) {
  // The document may begin in the middle of a stream. Counting from the current position keeps
  // element positions usable with NESTEGG_SEEK_SET. A failed tell counts as 0.
  const std::int64_t position = io.tell(io.userdata);
  return position < 0 ? 0 : static_cast<std::uint64_t>(position);
}

const webm::TrackEntry* Track(nestegg* ctx, unsigned int track) {
  // Covers a null context and an index out of range together, so callers need to test the result
  // alone.
  if (!ctx || track >= ctx->tracks.size()) return nullptr;
  return &ctx->tracks[track];
}

int CodecId(const webm::TrackEntry& entry) {
  // The match is exact and case-sensitive. An absent or other codec string ends as
  // NESTEGG_CODEC_UNKNOWN.
  const std::string& id = entry.codec_id.value();
  if (id == "V_VP8") return NESTEGG_CODEC_VP8;
  if (id == "A_VORBIS") return NESTEGG_CODEC_VORBIS;
  if (id == "V_VP9") return NESTEGG_CODEC_VP9;
  if (id == "A_OPUS") return NESTEGG_CODEC_OPUS;
  return NESTEGG_CODEC_UNKNOWN;
}

unsigned int ToUnsigned(std::uint64_t value) {
  // Saturates instead of wrapping, so a width of 2^32 becomes the largest unsigned int and not 0.
  return static_cast<unsigned int>(std::min<std::uint64_t>(value, std::numeric_limits<unsigned int>::max()));
}

// Splits Xiph-laced Vorbis headers: a count byte (items - 1), the sizes of all
// items but the last (each a run of 255s plus a final byte below 255), then
// the items; the last item is what remains.
bool SplitXiphItems(const std::vector<std::uint8_t>& data, std::vector<std::pair<std::size_t, std::size_t>>* items) {
  // The pairs hold offset and size. For 400 bytes starting 2, 30, 255, 10 there are three items:
  // the first two sizes are 30 and 265 and the data starts at 4, which gives (4, 30), (34, 265)
  // and (299, 101).
  items->clear();
  if (data.empty()) return false;
  const std::size_t count = static_cast<std::size_t>(data[0]) + 1;
  // Vorbis has three header packets, so a higher count cannot be valid. Fewer are let through.
  if (count > 3) return false;
  std::size_t p = 1;
  std::vector<std::size_t> sizes;
  std::size_t laced_total = 0;
  for (std::size_t i = 0; i + 1 < count; ++i) {
    std::size_t size = 0;
    for (;;) {
      // The data ended inside a run of size bytes, before a byte below 255 closed it.
      if (p >= data.size()) return false;
      const std::uint8_t byte = data[p++];
      size += byte;
      // A size of exactly 255 is therefore written as 255 followed by 0.
      if (byte != 255) break;
    }
    sizes.push_back(size);
    laced_total += size;
  }
  // p is at most data.size(), so the subtraction cannot wrap. Equality is allowed and leaves the
  // last item empty.
  if (laced_total > data.size() - p) return false;
  std::size_t offset = p;
  for (std::size_t size : sizes) {
    items->emplace_back(offset, size);
    offset += size;
  }
  items->emplace_back(offset, data.size() - offset);
  return true;
}

}  // namespace

nestegg::nestegg(const nestegg_io& io_in, nestegg_log log_in, std::int64_t max_offset_in, std::uint64_t start)
    : io(io_in), log(log_in), max_offset(max_offset_in), reader(io_in, start),
      callback(std::make_unique<DemuxCallback>(this)) {}

// DemuxCallback is complete here, which the unique_ptr needs in order to delete it.
nestegg::~nestegg() = default;

void nestegg::Log(unsigned int severity, const char* format, ...) {
  if (!log) return;
  // Longer messages are cut off to fit, with the terminating zero kept.
  char message[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  // Passing the finished text through "%s" keeps a percent sign in it from being read as a format.
  log(this, severity, "%s", message);
}

int nestegg::TrackIndex(std::uint64_t track_number) const {
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    // If two entries share a track number, blocks go to the first one.
    if (tracks[i].track_number.value() == track_number) return static_cast<int>(i);
  }
  return -1;
}

void nestegg::FailAt(const char* what, const webm::Status& status) {
  // nestegg_read_packet returns -1 from now on, until a seek succeeds and resets the phase.
  phase = Phase::kFailed;
  current.reset();
  Log(NESTEGG_LOG_ERROR, "%s failed with status %d", what, static_cast<int>(status.code));
}

// Parses the Cues named by the SeekHead, then puts the stream back at
// resume_position. False when there are none or the stream cannot get there.
bool nestegg::LoadCues(std::uint64_t resume_position) {
  // Checks that the sum on the next line cannot overflow.
  if (cues_position == kNone || cues_position > kNone - segment_data_start) return false;
  const std::uint64_t start = segment_data_start + cues_position;
  if (start > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
  if (io.seek(static_cast<std::int64_t>(start), NESTEGG_SEEK_SET, io.userdata) != 0) return false;
  std::vector<CuePosition> loaded;
  // A separate reader and parser leave the main parser paused exactly where it was, so reading can
  // go on after the cues are loaded.
  IoReader cue_reader(io, start);
  webm::WebmParser cue_parser;
  // Tells the new parser that it starts in the middle of a document, so it accepts Cues as its
  // first element and does not expect an EBML header.
  cue_parser.DidSeek();
  CueCallback cue_callback(&loaded, start);
  // The status is not looked at, because a file may well end right after its Cues. What counts is
  // whether points were collected, so those read before an error are kept.
  cue_parser.Feed(&cue_callback, &cue_reader);
  // Must happen whether or not points were found, since the main parser will continue with the
  // byte at resume_position.
  if (io.seek(static_cast<std::int64_t>(resume_position), NESTEGG_SEEK_SET, io.userdata) != 0) {
    // The stream is no longer where the parser is.
    FailAt("restoring the position after loading the cues", Code(kIoError));
    return false;
  }
  if (loaded.empty()) return false;
  cues = std::move(loaded);
  return true;
}

extern "C" {

int nestegg_init(nestegg** context, nestegg_io io, nestegg_log callback, std::int64_t max_offset) {
  try {
    if (!context) return -1;
    *context = nullptr;
    if (!io.read || !io.seek || !io.tell) return -1;
    // Owned here until the end, so every early return and exception below frees the context and
    // leaves *context null.
    auto ctx = std::make_unique<nestegg>(io, callback, max_offset, StartPosition(io));
    // A single Feed() collects the whole header. It reads no frame data, because OnClusterBegin
    // pauses it at the first Cluster.
    const webm::Status status = ctx->parser.Feed(ctx->callback.get(), &ctx->reader);
    // Even a clean end of the document is a failure here, as it means that no Cluster was found.
    if (status.code != kReachedCluster) {
      ctx->Log(NESTEGG_LOG_ERROR, "no cluster reached (status %d)", static_cast<int>(status.code));
      return -1;
    }
    if (!ctx->ebml_seen || (ctx->doc_type != "webm" && ctx->doc_type != "matroska")) {
      ctx->Log(NESTEGG_LOG_ERROR, "not a WebM document");
      return -1;
    }
    if (ctx->tracks.empty()) {
      ctx->Log(NESTEGG_LOG_ERROR, "no tracks");
      return -1;
    }
    for (const webm::TrackEntry& entry : ctx->tracks) {
      // Encrypted or compressed blocks cannot be handed out as they are.
      if (entry.content_encodings.is_present() && !entry.content_encodings.value().encodings.empty()) {
        ctx->Log(NESTEGG_LOG_ERROR, "track %llu has content encodings",
                 static_cast<unsigned long long>(entry.track_number.value()));
        return -1;
      }
    }
    // Has to change before the next Feed(), which repeats OnClusterBegin. In the header phase that
    // callback would pause again.
    ctx->phase = nestegg::Phase::kReading;
    *context = ctx.release();
    return 0;
  } catch (...) {
    return -1;
  }
}

void nestegg_destroy(nestegg* context) {
  try {
    // Packets already handed out are not touched and still need nestegg_free_packet.
    delete context;
  } catch (...) {
  }
}

int nestegg_duration(nestegg* context, std::uint64_t* duration) {
  try {
    if (!context || !duration || !context->info.duration.is_present()) return -1;
    const std::uint64_t scale = context->info.timecode_scale.value();
    const double ticks = context->info.duration.value();
    // The largest 64-bit integer has no exact double, so the limit is 2^64 itself, compared with
    // >=.
    constexpr double kTwoTo64 = 18446744073709551616.0;
    // Converting a negative, NaN or too large double to an integer is undefined, so these are
    // ruled out before the casts below.
    if (scale == 0 || std::isnan(ticks) || ticks < 0 || ticks >= kTwoTo64) return -1;
    if (static_cast<std::uint64_t>(ticks) > kNone / scale) return -1;
    // Computed in floating point to keep the fraction of a tick: 1234.5 ticks at a scale of
    // 1000000 give 1234500000.
    const double ns = ticks * static_cast<double>(scale);
    if (ns >= kTwoTo64) return -1;  // the fraction can still carry it past the top
    *duration = static_cast<std::uint64_t>(ns);
    return 0;
  } catch (...) {
    return -1;
  }
}

int nestegg_tstamp_scale(nestegg* context, std::uint64_t* scale) {
  if (!context || !scale) return -1;
  *scale = context->info.timecode_scale.value();
  return 0;
}

int nestegg_track_count(nestegg* context, unsigned int* tracks) {
  if (!context || !tracks) return -1;
  *tracks = static_cast<unsigned int>(context->tracks.size());
  return 0;
}

int nestegg_track_seek(nestegg* context, unsigned int track, std::uint64_t tstamp) {
  try {
    const webm::TrackEntry* entry = Track(context, track);
    if (!entry) return -1;
    // Taken before LoadCues moves the stream. It is the place to return to if the seek cannot be
    // carried out.
    const std::uint64_t resume = context->reader.Position();
    if (context->cues.empty() && !context->LoadCues(resume)) return -1;

    // The loop below stops at the first later cue, so the points must be in time order. A stable
    // sort keeps cues of equal time in file order, and the last of them is chosen.
    std::stable_sort(context->cues.begin(), context->cues.end(),
                     [](const CuePosition& a, const CuePosition& b) { return a.time < b.time; });
    const std::uint64_t scale = context->info.timecode_scale.value();
    const std::uint64_t number = entry->track_number.value();
    // Holds the last cue at or before tstamp, with the track's earliest cue as the fallback. With
    // cues at 0, 5000 and 10000 ticks and a scale of 1000000, a tstamp of 7200000000 is tick 7200
    // and picks the cue at 5000.
    std::uint64_t chosen = kNone;
    std::uint64_t first = kNone;
    for (const CuePosition& cue : context->cues) {
      auto it = std::find_if(cue.tracks.begin(), cue.tracks.end(),
                             [number](const auto& p) { return p.first == number; });
      if (it == cue.tracks.end()) continue;
      if (first == kNone) first = it->second;
      // Dividing tstamp avoids the overflow that cue.time * scale could have. Rounding down does
      // no harm, since cue times are whole ticks.
      const bool at_or_before = scale == 0 || cue.time <= tstamp / scale;
      if (!at_or_before) break;
      chosen = it->second;
    }
    if (chosen == kNone) chosen = first;
    if (chosen == kNone || chosen > kNone - context->segment_data_start) return -1;
    const std::uint64_t target = context->segment_data_start + chosen;
    if (target > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return -1;

    if (context->io.seek(static_cast<std::int64_t>(target), NESTEGG_SEEK_SET, context->io.userdata) != 0) {
      // A failed seek normally leaves the stream where it was; put it back in case it moved.
      context->io.seek(static_cast<std::int64_t>(resume), NESTEGG_SEEK_SET, context->io.userdata);
      return -1;
    }
    // From here on the stream stands at the target, so the parser and the reader have to follow.
    // Up to this point a failed seek has left the parsing state alone.
    context->parser.DidSeek();
    context->reader.SetPosition(target);
    context->phase = nestegg::Phase::kReading;
    context->current.reset();
    context->ready.reset();
    // Without this, seeking back to the block that was read last would make its end look like a
    // resumed call, and the packet would be silently dropped.
    context->paused_end_position = kNone;
    context->cluster_timecode = 0;
    return 0;
  } catch (...) {
    return -1;
  }
}

int nestegg_track_type(nestegg* context, unsigned int track) {
  const webm::TrackEntry* entry = Track(context, track);
  if (!entry) return -1;
  switch (entry->track_type.value()) {
    case webm::TrackType::kVideo:
      return NESTEGG_TRACK_VIDEO;
    case webm::TrackType::kAudio:
      return NESTEGG_TRACK_AUDIO;
    // A valid track of another kind gives UNKNOWN, while -1 is kept for a bad context or index.
    default:
      return NESTEGG_TRACK_UNKNOWN;
  }
}

int nestegg_track_codec_id(nestegg* context, unsigned int track) {
  const webm::TrackEntry* entry = Track(context, track);
  if (!entry) return -1;
  return CodecId(*entry);
}

int nestegg_track_codec_data_count(nestegg* context, unsigned int track, unsigned int* count) {
  try {
    const webm::TrackEntry* entry = Track(context, track);
    if (!entry || !count) return -1;
    *count = 0;
    switch (CodecId(*entry)) {
      case NESTEGG_CODEC_VORBIS: {
        if (!entry->codec_private.is_present()) return -1;
        const std::vector<std::uint8_t>& data = entry->codec_private.value();
        // Looks at the count byte alone: 2 means three items. Whether the sizes behind it are
        // sound comes out in nestegg_track_codec_data.
        if (data.empty() || data[0] + 1u > 3) return -1;
        *count = data[0] + 1u;
        return 0;
      }
      // Reports one item even when CodecPrivate is absent. nestegg_track_codec_data then succeeds
      // with a null pointer and length 0.
      case NESTEGG_CODEC_OPUS:
        *count = 1;
        return 0;
      default:
        return -1;
    }
  } catch (...) {
    return -1;
  }
}

int nestegg_track_codec_data(nestegg* context, unsigned int track, unsigned int item,
                             unsigned char** data, std::size_t* length) {
  try {
    // The outputs are cleared before any check, so a failed call leaves no stale pointer behind.
    if (data) *data = nullptr;
    if (length) *length = 0;
    const webm::TrackEntry* entry = Track(context, track);
    if (!entry || !data || !length) return -1;
    const std::vector<std::uint8_t>& priv = entry->codec_private.value();
    // The pointers handed out lead straight into the context's track entry. They last until
    // nestegg_destroy, and the caller must not free them.
    auto* bytes = const_cast<unsigned char*>(priv.data());
    switch (CodecId(*entry)) {
      case NESTEGG_CODEC_VORBIS: {
        std::vector<std::pair<std::size_t, std::size_t>> items;
        if (!entry->codec_private.is_present() || !SplitXiphItems(priv, &items) || item >= items.size()) {
          return -1;
        }
        *data = bytes + items[item].first;
        *length = items[item].second;
        return 0;
      }
      case NESTEGG_CODEC_OPUS:
        if (item != 0) return -1;
        *data = priv.empty() ? nullptr : bytes;
        *length = priv.size();
        return 0;
      default:
        return -1;
    }
  } catch (...) {
    return -1;
  }
}

int nestegg_track_video_params(nestegg* context, unsigned int track, nestegg_video_params* params) {
  if (!params) return -1;
  // Zeroed before the track is checked, so a failed call leaves zeros rather than leftovers.
  std::memset(params, 0, sizeof *params);
  const webm::TrackEntry* entry = Track(context, track);
  if (!entry || entry->track_type.value() != webm::TrackType::kVideo) return -1;
  const webm::Video& video = entry->video.value();
  // StereoMode values are the NESTEGG_VIDEO_* constants.
  params->stereo_mode = static_cast<unsigned int>(video.stereo_mode.value());
  params->width = ToUnsigned(video.pixel_width.value());
  params->height = ToUnsigned(video.pixel_height.value());
  params->display_width =
      video.display_width.is_present() ? ToUnsigned(video.display_width.value()) : params->width;
  params->display_height =
      video.display_height.is_present() ? ToUnsigned(video.display_height.value()) : params->height;
  params->crop_bottom = ToUnsigned(video.pixel_crop_bottom.value());
  params->crop_top = ToUnsigned(video.pixel_crop_top.value());
  params->crop_left = ToUnsigned(video.pixel_crop_left.value());
  params->crop_right = ToUnsigned(video.pixel_crop_right.value());
  params->alpha_mode = ToUnsigned(video.alpha_mode.value());
  return 0;
}

int nestegg_track_audio_params(nestegg* context, unsigned int track, nestegg_audio_params* params) {
  if (!params) return -1;
  std::memset(params, 0, sizeof *params);
  const webm::TrackEntry* entry = Track(context, track);
  if (!entry || entry->track_type.value() != webm::TrackType::kAudio) return -1;
  const webm::Audio& audio = entry->audio.value();
  params->rate = audio.sampling_frequency.value();
  params->channels = ToUnsigned(audio.channels.value());
  params->depth = ToUnsigned(audio.bit_depth.value());
  // These two values belong to the track entry and not to its Audio element.
  params->codec_delay = entry->codec_delay.value();
  params->seek_preroll = entry->seek_pre_roll.value();
  return 0;
}

int nestegg_read_packet(nestegg* context, nestegg_packet** packet) {
  try {
    if (!packet) return -1;
    *packet = nullptr;
    if (!context) return -1;
    switch (context->phase) {
      case nestegg::Phase::kFailed:
      case nestegg::Phase::kHeader:
        return -1;
      case nestegg::Phase::kEnded:
        return 0;
      case nestegg::Phase::kReading:
        break;
    }
    // Runs until one whole block is complete or parsing stops. Calls return 1 with a packet, 0 at
    // the end and -1 on failure.
    const webm::Status status = context->parser.Feed(context->callback.get(), &context->reader);
    // The caller takes ownership here and gives the packet back through nestegg_free_packet.
    if (status.code == kPacketReady) {
      *packet = context->ready.release();
      return 1;
    }
    // A file cut off inside a block counts as a normal end too. The half-read block is dropped and
    // not delivered.
    if (status.completed_ok() || status.code == webm::Status::kEndOfFile || status.code == kSegmentEnded) {
      // Sticky until a seek: a short read has already consumed bytes.
      context->phase = nestegg::Phase::kEnded;
      context->current.reset();
      return 0;
    }
    context->FailAt("reading a packet", status);
    return -1;
  } catch (...) {
    // An exception may have left the parser in the middle of a step, so the context is marked
    // failed instead of being resumed.
    if (context) context->FailAt("reading a packet", Code(kRefused));
    return -1;
  }
}

void nestegg_free_packet(nestegg_packet* packet) { delete packet; }

int nestegg_packet_has_keyframe(nestegg_packet* packet) {
  if (!packet) return -1;
  return packet->keyframe;
}

int nestegg_packet_track(nestegg_packet* packet, unsigned int* track) {
  if (!packet || !track) return -1;
  *track = packet->track;
  return 0;
}

int nestegg_packet_tstamp(nestegg_packet* packet, std::uint64_t* tstamp) {
  if (!packet || !tstamp) return -1;
  *tstamp = packet->tstamp;
  return 0;
}

int nestegg_packet_count(nestegg_packet* packet, unsigned int* count) {
  // A laced block has several frames, so this can be more than 1.
  if (!packet || !count) return -1;
  *count = static_cast<unsigned int>(packet->frames.size());
  return 0;
}

int nestegg_packet_data(nestegg_packet* packet, unsigned int item, unsigned char** data, std::size_t* length) {
  if (data) *data = nullptr;
  if (length) *length = 0;
  if (!packet || !data || !length || item >= packet->frames.size()) return -1;
  // The pointer leads into the packet and lasts until it is freed. An empty frame is a success
  // with length 0, and its pointer may be null.
  std::vector<unsigned char>& bytes = packet->frames[item].data;
  *data = bytes.data();
  *length = bytes.size();
  return 0;
}

int nestegg_packet_additional_data(nestegg_packet* packet, unsigned int id, unsigned char** data,
                                   std::size_t* length) {
  if (data) *data = nullptr;
  if (length) *length = 0;
  if (!packet || !data || !length) return -1;
  // Looks up by BlockAddID and not by index. If an id occurs twice, the first one is returned.
  for (auto& addition : packet->additions) {
    if (addition.first == id) {
      *data = addition.second.data();
      *length = addition.second.size();
      return 0;
    }
  }
  return -1;
}

int nestegg_has_cues(nestegg* context) {
  if (!context) return 0;
  // True as soon as the SeekHead names a Cues element, even before it has been read.
  // nestegg_track_seek can therefore still fail if nothing usable is found there.
  return !context->cues.empty() || context->cues_position != kNone;
}

}  // extern "C"
