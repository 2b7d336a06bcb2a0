// The WebM container reader through its interface: packet lists against
// ffprobe's, track masks, seeks by cues with markers and decode-only stretches,
// end of data, loop replays, stream faults, codec-private splitting, and tear-down
// while the reader thread is blocked. Every test checks that no tracked block leaks.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "ebmlwriter.h"
#include "ivideocontainerparser.h"
#include "izundstream.h"
#include "leakcheck.h"
#include "tavik_testing.h"
#include "testmemorystream.h"
#include "webmparser.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int32_t kAudio = 1;
constexpr int32_t kVideo = 2;
constexpr int32_t kBoth = 3;
constexpr int64_t kMs = 1000000;  // ns
constexpr int64_t kSecond = 1000 * kMs;

std::string FixturePath(const std::string& name) { return std::string(KINETTO_FIXTURES_DIR) + "/" + name; }


Bytes ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  EXPECT_TRUE(file.good()) << "cannot open " << path;
  return Bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// One packet as ffprobe lists it, in file order.
struct ProbedPacket {
  int stream = 0;
  int64_t timestamp = 0;  // ns
  size_t size = 0;
  int64_t position = 0;
  bool key = false;
  bool alpha = false;  // carries a BlockAdditional
  uint32_t crc = 0;    // CRC-32 of the data
  bool hasCrc = false;
};

// Reads a list that make_reader_fixtures.sh stored: "stream,pts_ms,size,pos,K|_,alpha,crc32" per line.
std::vector<ProbedPacket> ReadPacketList(const std::string& path) {
  std::vector<ProbedPacket> packets;
  std::ifstream file(path);
  EXPECT_TRUE(file.good()) << "cannot open " << path;
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty()) continue;
    ProbedPacket packet;
    long long pts = 0, position = 0;
    unsigned long size = 0;
    char key = 0;
    int alpha = 0;
    unsigned int crc = 0;
    if (sscanf(line.c_str(), "%d,%lld,%lu,%lld,%c,%d,%x", &packet.stream, &pts, &size, &position, &key, &alpha,
               &crc) != 7) {
      ADD_FAILURE() << "bad line in " << path << ": " << line;
      continue;
    }
    packet.timestamp = pts * kMs;
    packet.size = size;
    packet.position = position;
    packet.key = key == 'K';
    packet.alpha = alpha != 0;
    packet.crc = crc;
    packet.hasCrc = true;
    packets.push_back(packet);
  }
  return packets;
}

std::vector<ProbedPacket> OfStream(const std::vector<ProbedPacket>& packets, int stream) {
  std::vector<ProbedPacket> out;
  for (const auto& packet : packets)
    if (packet.stream == stream) out.push_back(packet);
  return out;
}

// What a decoder sees of one queued frame.
struct Block {
  bool marker = false;
  int64_t timestamp = 0;
  uint32_t count = 0;
  std::vector<size_t> sizes;
  uint32_t crc = 0;  // CRC-32 of frame 0
  bool hasAlpha = false;
  size_t alphaSize = 0;
  bool decodeOnly = false;
};

// The CRC-32 that ffprobe's "crc32" data hash gives (the ISO-HDLC one, reflected, polynomial 0xEDB88320).
uint32_t Crc32(const uint8_t* data, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

Block Describe(IEncodedFrame& frame) {
  Block block;
  block.marker = frame.IsDiscontinuity();
  block.timestamp = frame.GetTimestamp();
  block.count = frame.GetDataCount();
  block.decodeOnly = frame.IsDecodeOnly();
  for (uint32_t i = 0; i < block.count; ++i) {
    const uint8_t* data = nullptr;
    size_t size = 0;
    EXPECT_TRUE(frame.GetData(i, &data, &size));
    block.sizes.push_back(size);
    if (i == 0) block.crc = Crc32(data, size);
  }
  const uint8_t* alpha = nullptr;
  size_t alphaSize = 0;
  block.hasAlpha = frame.GetAlphaData(&alpha, &alphaSize);
  block.alphaSize = alphaSize;
  return block;
}

template <typename Queue>
std::vector<Block> Drain(Queue* queue) {
  std::vector<Block> blocks;
  if (!queue) return blocks;
  while (auto frame = queue->PopFront()) blocks.push_back(Describe(*frame));
  return blocks;
}

template <typename Queue>
std::vector<Block> Take(Queue* queue, size_t count) {
  std::vector<Block> blocks;
  while (blocks.size() < count) {
    auto frame = queue->PopFront();
    if (!frame) break;
    blocks.push_back(Describe(*frame));
  }
  return blocks;
}

std::vector<Block> DataBlocks(const std::vector<Block>& blocks) {
  std::vector<Block> out;
  for (const auto& block : blocks)
    if (!block.marker) out.push_back(block);
  return out;
}

// Waits for a condition with a bound meant for loaded sanitizer runs, not for speed.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A host stream over memory with one planted fault: from byte `at` on, reads
// fail (-1) or come up short (the bytes before `at` only). Counts its reads.
class FaultyStream final : public IZundStream {
 public:
  enum Fault { kNoFault, kReadError, kShortRead };

  FaultyStream(const Bytes& bytes, Fault fault = kNoFault, int64_t at = 0)
      : bytes(bytes), fault(fault), at(at) {}

  int64_t Read(void* buffer, int64_t length) override {
    reads.fetch_add(1, std::memory_order_relaxed);
    const int64_t size = static_cast<int64_t>(bytes.size());
    int64_t count = length < size - cursor ? length : size - cursor;
    if (fault != kNoFault && cursor + count > at) {
      if (fault == kReadError) return -1;
      count = at > cursor ? at - cursor : 0;
    }
    if (count <= 0) return 0;
    memcpy(buffer, bytes.data() + cursor, static_cast<size_t>(count));
    cursor += count;
    if (cursor > furthest.load(std::memory_order_relaxed)) furthest.store(cursor, std::memory_order_relaxed);
    return count;
  }
  int64_t Write(const void*, int64_t) override { return -1; }
  int64_t Seek(int64_t offset, int32_t whence) override {
    const int64_t size = static_cast<int64_t>(bytes.size());
    int64_t position = whence == 0 ? offset : whence == 1 ? cursor + offset : whence == 2 ? size - offset : -1;
    if (position < 0 || position >= size) return -1;
    cursor = position;
    return position;
  }
  int64_t Tell() override { return cursor; }
  int64_t GetSize() override { return static_cast<int64_t>(bytes.size()); }

  uint64_t Reads() const { return reads.load(std::memory_order_relaxed); }
  // The furthest byte read so far.
  int64_t Furthest() const { return furthest.load(std::memory_order_relaxed); }

 private:
  const Bytes& bytes;
  const Fault fault;
  const int64_t at;
  int64_t cursor = 0;  // reader thread only
  std::atomic<uint64_t> reads{0};
  std::atomic<int64_t> furthest{0};
};

class WebMParserTest : public LeakCheckedTest {
 protected:
  void TearDown() override {
    Close();
    LeakCheckedTest::TearDown();
  }

  // Opens `bytes` through TestMemoryStream; the bytes must outlive the reader.
  // Opens a copy of `bytes` through TestMemoryStream. A paused stream holds the
  // reader thread in its first stream operation until resumed.
  IVideoContainerParser* Open(const Bytes& bytes, int32_t mask = kBoth, int32_t audioIndex = 0, bool looped = false,
                              bool paused = false) {
    Close();
    streamBytes = bytes;
    memoryStream = std::make_unique<TestMemoryStream>(streamBytes.data(), streamBytes.data() + streamBytes.size());
    if (paused) memoryStream->Pause();
    return Create(memoryStream.get(), mask, audioIndex, looped);
  }

  // Opens a copy of `bytes` through a stream with a planted fault.
  FaultyStream& OpenFaulty(const Bytes& bytes, FaultyStream::Fault fault, int64_t at, int32_t mask = kBoth,
                           bool looped = false) {
    Close();
    streamBytes = bytes;
    faultyStream = std::make_unique<FaultyStream>(streamBytes, fault, at);
    Create(faultyStream.get(), mask, 0, looped);
    return *faultyStream;
  }

  IVideoContainerParser* Create(IZundStream* stream, int32_t mask, int32_t audioIndex, bool looped) {
    reader.reset(CreateVideoContainerParser(stream, mask, audioIndex, looped));
    EXPECT_NE(reader, nullptr);
    return reader.get();
  }

  // Waits until the header is parsed; true when the metadata is ready.
  bool WaitForMetadata() {
    reader->GetVideoMetadata();  // blocks until the reader thread has parsed or failed
    return WaitUntil([&] { return reader->IsMetadataReady() || reader->GetError() != 0; }) &&
           reader->IsMetadataReady();
  }

  // Waits until the reader has read up to the end of the data and ended its queues.
  bool WaitForEnd() {
    if (!WaitForMetadata()) return false;
    return WaitUntil([&] {
      auto* video = reader->GetVideoQueue();
      auto* audio = reader->GetAudioQueue();
      return (!video || video->IsEnded()) && (!audio || audio->IsEnded());
    });
  }

  // Drains both queues at once, so neither can hold the reader up.
  void DrainBoth(std::vector<Block>& video, std::vector<Block>& audio) {
    auto* audioQueue = reader->GetAudioQueue();
    std::thread audioDrain([&] { audio = Drain(audioQueue); });
    video = Drain(reader->GetVideoQueue());
    audioDrain.join();
  }

  // The reader goes before the stream it borrows.
  void Close() {
    reader.reset();
    memoryStream.reset();
    faultyStream.reset();
  }

  Bytes streamBytes;  // what the open stream reads
  std::unique_ptr<TestMemoryStream> memoryStream;
  std::unique_ptr<FaultyStream> faultyStream;
  std::unique_ptr<IVideoContainerParser> reader;
};

// Expects the blocks of one track to be exactly ffprobe's packets of one stream.
void ExpectSamePackets(const std::vector<Block>& blocks, const std::vector<ProbedPacket>& expected,
                       const std::string& what) {
  ASSERT_EQ(blocks.size(), expected.size()) << what;
  for (size_t i = 0; i < blocks.size(); ++i) {
    SCOPED_TRACE(what + " packet " + std::to_string(i));
    EXPECT_FALSE(blocks[i].marker);
    EXPECT_FALSE(blocks[i].decodeOnly);
    EXPECT_EQ(blocks[i].timestamp, expected[i].timestamp);
    ASSERT_EQ(blocks[i].count, 1u);
    EXPECT_EQ(blocks[i].sizes[0], expected[i].size);
    if (expected[i].hasCrc) {
      EXPECT_EQ(blocks[i].crc, expected[i].crc);
    }
  }
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Packet lists

struct PacketListCase {
  const char* file;
  int64_t durationMs;  // ffprobe's format duration
  int videoStream;  // ffprobe stream index, -1 for none
  int audioStream;  // the first audio track's stream index, -1 for none
  int32_t videoCodec;
  int32_t width;
  int32_t height;
  bool hasAlpha;
  int32_t audioCodec;
  int32_t channels;
  int32_t sampleRate;
};

const PacketListCase kPacketListCases[] = {
    {"reader_vp8_vorbis", 10001, 0, 1, 1, 160, 120, false, 1, 2, 44100},
    {"reader_late_cues", 5000, 0, 1, 1, 64, 48, false, 1, 1, 22050},
    {"reader_video_only", 4000, 0, -1, 1, 64, 48, false, 0, 0, 0},
    {"reader_two_audio", 2023, 0, 1, 1, 64, 48, false, 1, 1, 22050},
    {"reader_vp9_alpha", 1000, 0, -1, 2, 64, 48, true, 0, 0, 0},
};

TEST_F(WebMParserTest, ReadAll_PacketsMatchFfprobe) {
  for (const auto& c : kPacketListCases) {
    SCOPED_TRACE(c.file);
    const Bytes bytes = ReadFile(FixturePath(std::string(c.file) + ".webm"));
    const auto probed = ReadPacketList(FixturePath(std::string(c.file) + ".packets.csv"));
    Open(bytes);
    ASSERT_TRUE(WaitForMetadata());
    const VideoMetadata& video = *reader->GetVideoMetadata();
    EXPECT_EQ(video.codec, c.videoCodec);
    EXPECT_EQ(video.width, c.width);
    EXPECT_EQ(video.height, c.height);
    EXPECT_EQ(video.hasAlpha, c.hasAlpha);
    const AudioMetadata& audio = *reader->GetAudioMetadata();
    EXPECT_EQ(audio.codec, c.audioCodec);
    EXPECT_EQ(audio.channels, c.channels);
    EXPECT_EQ(audio.sampleRate, c.sampleRate);
    EXPECT_EQ(reader->GetAudioQueue() != nullptr, c.audioStream >= 0);
    EXPECT_EQ(reader->GetDuration(), static_cast<uint64_t>(c.durationMs * kMs));

    std::vector<Block> videoBlocks, audioBlocks;
    DrainBoth(videoBlocks, audioBlocks);
    EXPECT_EQ(reader->GetError(), 0);
    ExpectSamePackets(videoBlocks, OfStream(probed, c.videoStream), "video");
    if (c.audioStream >= 0) ExpectSamePackets(audioBlocks, OfStream(probed, c.audioStream), "audio");
    const auto probedVideo = OfStream(probed, c.videoStream);
    for (size_t i = 0; i < videoBlocks.size() && i < probedVideo.size(); ++i) {
      EXPECT_EQ(videoBlocks[i].hasAlpha, probedVideo[i].alpha) << "video packet " << i;
      if (videoBlocks[i].hasAlpha) {
        EXPECT_GT(videoBlocks[i].alphaSize, 0u);
      }
    }
    // The downloaded media time is the last queued packet's timestamp.
    int64_t last = 0;
    for (const auto& p : probed)
      if (p.stream == c.videoStream || p.stream == c.audioStream) last = p.timestamp;
    EXPECT_EQ(reader->GetDownloadedMediaTime(), static_cast<uint64_t>(last));
    Close();
  }
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Track masks

struct TrackMaskCase {
  int32_t mask;
  const char* file;
  bool audioQueue;
  bool videoQueue;
  bool videoLimited;  // the video queue stops at 30 packets
};

TEST_F(WebMParserTest, TrackMask_ChoosesQueuesAndLimits) {
  const TrackMaskCase cases[] = {
      {0, "reader_vp8_vorbis", false, false, false},
      {kAudio, "reader_vp8_vorbis", true, false, false},
      {kVideo, "reader_vp8_vorbis", false, true, true},
      {kBoth, "reader_vp8_vorbis", true, true, false},
      {kBoth, "reader_video_only", false, true, true},  // no audio track: the video queue is bounded again
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " mask " + std::to_string(c.mask));
    const Bytes bytes = ReadFile(FixturePath(std::string(c.file) + ".webm"));
    const auto probed = ReadPacketList(FixturePath(std::string(c.file) + ".packets.csv"));
    const auto probedVideo = OfStream(probed, 0);
    const auto probedAudio = OfStream(probed, 1);
    FaultyStream& stream = OpenFaulty(bytes, FaultyStream::kNoFault, 0, c.mask);
    ASSERT_TRUE(WaitForMetadata());
    auto* audio = reader->GetAudioQueue();
    auto* video = reader->GetVideoQueue();
    EXPECT_EQ(audio != nullptr, c.audioQueue);
    EXPECT_EQ(video != nullptr, c.videoQueue);

    if (c.videoLimited) {
      ASSERT_GT(probedVideo.size(), 30u);
      ASSERT_TRUE(WaitUntil([&] { return video->Count() >= 30; }));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a reader that did not stop would go on
      EXPECT_EQ(video->Count(), 30u);
      EXPECT_FALSE(video->IsEnded());
    }
    if (!audio && !video) {
      // Nothing is queued, but the whole file is still read and every packet freed.
      ASSERT_TRUE(WaitUntil([&] { return stream.Furthest() == static_cast<int64_t>(bytes.size()); }));
      EXPECT_EQ(reader->GetDownloadedMediaTime(), 0u);
    }
    std::vector<Block> videoBlocks, audioBlocks;
    DrainBoth(videoBlocks, audioBlocks);
    EXPECT_EQ(videoBlocks.size(), c.videoQueue ? probedVideo.size() : 0u);
    EXPECT_EQ(audioBlocks.size(), c.audioQueue ? probedAudio.size() : 0u);
    EXPECT_EQ(reader->GetError(), 0);
    Close();
  }
}

// ---------------------------------------------------------------------------
// Seeking by cues

struct SeekCase {
  const char* name;
  const char* file;
  int32_t mask;
  int64_t targetMs;
  int64_t markerMs;      // the first packet of the cue point's cluster, from the file's cues
  int64_t firstVideoMs;  // the cue point's time
  enum When { kAfterEnd, kBeforeMetadata, kWhileBlocked } when;
};

const SeekCase kSeekCases[] = {
    // Cue points every 2 s: 9 s goes to the one at 8 s, whose cluster starts with audio at 7.985 s.
    {"nine seconds", "reader_vp8_vorbis", kBoth, 9000, 7985, 8000, SeekCase::kAfterEnd},
    {"onto a cue point", "reader_vp8_vorbis", kBoth, 4000, 3991, 4000, SeekCase::kAfterEnd},
    {"to the start", "reader_vp8_vorbis", kBoth, 0, 0, 0, SeekCase::kAfterEnd},
    {"beyond the end", "reader_vp8_vorbis", kBoth, 1000000, 7985, 8000, SeekCase::kAfterEnd},
    // The first cue point is at 1 s: an earlier target goes there and nothing is decode-only.
    {"before the first cue", "reader_late_cues", kBoth, 500, 977, 1000, SeekCase::kAfterEnd},
    {"before the metadata", "reader_vp8_vorbis", kBoth, 9000, 7985, 8000, SeekCase::kBeforeMetadata},
    {"while blocked in a push", "reader_video_only", kVideo, 2500, 2000, 2000, SeekCase::kWhileBlocked},
};

TEST_F(WebMParserTest, Seek_ByCuesWithMarkersAndDecodeOnlyStretch) {
  for (const auto& c : kSeekCases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = ReadFile(FixturePath(std::string(c.file) + ".webm"));
    const auto probed = ReadPacketList(FixturePath(std::string(c.file) + ".packets.csv"));
    const int64_t target = c.targetMs * kMs;

    Open(bytes, c.mask, 0, false, c.when == SeekCase::kBeforeMetadata);
    switch (c.when) {
      case SeekCase::kAfterEnd: ASSERT_TRUE(WaitForEnd()); break;
      case SeekCase::kBeforeMetadata: break;
      case SeekCase::kWhileBlocked:
        ASSERT_TRUE(WaitUntil([&] { return reader->GetVideoQueue() && reader->GetVideoQueue()->Count() >= 30; }));
        break;
    }
    reader->Seek(static_cast<uint64_t>(target));
    if (c.when == SeekCase::kBeforeMetadata) {
      EXPECT_FALSE(reader->IsMetadataReady());
      memoryStream->Resume();
      ASSERT_TRUE(WaitForMetadata());
    }
    auto* video = reader->GetVideoQueue();
    auto* audio = reader->GetAudioQueue();
    // The reader serves the seek on its next pass and queues the markers first.
    ASSERT_TRUE(WaitUntil([&] { return (!video || video->Count() > 0) && (!audio || audio->Count() > 0); }));
    std::vector<Block> videoBlocks, audioBlocks;
    if (c.when == SeekCase::kWhileBlocked) {
      // The push the reader was blocked in may land one old packet after our
      // clear; the reader's own clear removes it unless we pop it first.
      size_t stale = 0;
      for (;;) {
        auto first = Take(video, 1);
        ASSERT_EQ(first.size(), 1u);
        if (first[0].marker) {
          videoBlocks = first;
          break;
        }
        ++stale;
      }
      EXPECT_LE(stale, 1u);
      auto rest = Drain(video);
      videoBlocks.insert(videoBlocks.end(), rest.begin(), rest.end());
    } else {
      DrainBoth(videoBlocks, audioBlocks);
    }

    // The markers come first and carry the first packet's time, whatever its
    // track. A seek that the reader served just before our clear wiped its
    // markers is served once more: only what follows the last marker counts.
    for (auto* blocks : {&videoBlocks, &audioBlocks}) {
      if (blocks == &audioBlocks && !audio) continue;
      ASSERT_FALSE(blocks->empty());
      EXPECT_TRUE(blocks->front().marker);
      size_t last = blocks->size() - 1;
      while (last > 0 && !(*blocks)[last].marker) --last;
      blocks->erase(blocks->begin(), blocks->begin() + static_cast<std::ptrdiff_t>(last));
      const Block& marker = blocks->front();
      ASSERT_TRUE(marker.marker);
      EXPECT_EQ(marker.timestamp, c.markerMs * kMs);
      EXPECT_EQ(marker.count, 0u);
      EXPECT_FALSE(marker.decodeOnly);
      EXPECT_FALSE(marker.hasAlpha);
    }

    // What follows is ffprobe's list from the cue point's cluster on, in file
    // order; packets before the target are decode-only until the first packet
    // of any track reaches it.
    size_t start = 0;
    while (start < probed.size() && probed[start].timestamp != c.markerMs * kMs) ++start;
    ASSERT_LT(start, probed.size());
    std::vector<ProbedPacket> expectedVideo, expectedAudio;
    std::vector<bool> videoDecodeOnly, audioDecodeOnly;
    bool reached = false;
    for (size_t i = start; i < probed.size(); ++i) {
      reached = reached || probed[i].timestamp >= target;
      if (probed[i].stream == 0) {
        expectedVideo.push_back(probed[i]);
        videoDecodeOnly.push_back(!reached);
      } else if (probed[i].stream == 1) {
        expectedAudio.push_back(probed[i]);
        audioDecodeOnly.push_back(!reached);
      }
    }
    const auto videoData = DataBlocks(videoBlocks);
    ASSERT_EQ(videoData.size(), expectedVideo.size());
    EXPECT_EQ(videoData.front().timestamp, c.firstVideoMs * kMs);
    for (size_t i = 0; i < videoData.size(); ++i) {
      EXPECT_EQ(videoData[i].timestamp, expectedVideo[i].timestamp) << "video " << i;
      EXPECT_EQ(videoData[i].crc, expectedVideo[i].crc) << "video " << i;
      EXPECT_EQ(videoData[i].decodeOnly, videoDecodeOnly[i]) << "video " << i;
    }
    if (audio) {
      const auto audioData = DataBlocks(audioBlocks);
      ASSERT_EQ(audioData.size(), expectedAudio.size());
      for (size_t i = 0; i < audioData.size(); ++i) {
        EXPECT_EQ(audioData[i].timestamp, expectedAudio[i].timestamp) << "audio " << i;
        EXPECT_EQ(audioData[i].crc, expectedAudio[i].crc) << "audio " << i;
        EXPECT_EQ(audioData[i].decodeOnly, audioDecodeOnly[i]) << "audio " << i;
      }
    }
    EXPECT_EQ(reader->GetError(), 0);
    Close();
  }
}

TEST_F(WebMParserTest, Seek_FirstPacketAtTheTargetEndsTheStretchForAllTracks) {
  Bytes bytes = ReadFile(FixturePath("reader_vp8_vorbis.webm"));
  const auto probed = ReadPacketList(FixturePath("reader_vp8_vorbis.packets.csv"));
  const int64_t target = 9 * kSecond;
  const int64_t clusterTime = 7985 * kMs;  // the cluster of the cue point at 8 s
  // The first packet at or after the target, then the next audio packet after it.
  size_t first = 0;
  while (probed[first].timestamp < target) ++first;
  size_t late = first + 1;
  while (probed[late].stream != 1) ++late;
  // Move that audio packet back before the target. ffprobe's position is that of
  // the block header: the track number (0x82 for track 2), then the signed
  // 16-bit timecode relative to the cluster, big-endian.
  const int64_t moved = target - 10 * kMs;
  const size_t header = static_cast<size_t>(probed[late].position);
  ASSERT_EQ(bytes[header], 0x82);
  const int16_t timecode = static_cast<int16_t>((moved - clusterTime) / kMs);
  bytes[header + 1] = static_cast<uint8_t>(static_cast<uint16_t>(timecode) >> 8);
  bytes[header + 2] = static_cast<uint8_t>(timecode & 0xFF);

  Open(bytes, kAudio);
  ASSERT_TRUE(WaitForEnd());
  reader->Seek(static_cast<uint64_t>(target));
  auto* audio = reader->GetAudioQueue();
  ASSERT_TRUE(WaitUntil([&] { return audio->Count() > 0; }));
  const auto blocks = Drain(audio);
  bool seen = false;
  for (const auto& block : DataBlocks(blocks)) {
    if (block.timestamp != moved) continue;
    seen = true;
    EXPECT_FALSE(block.decodeOnly) << "before the target, but read after a video packet that reached it";
  }
  EXPECT_TRUE(seen);
  // Audio packets before the first video packet at 9 s stay decode-only.
  EXPECT_TRUE(DataBlocks(blocks).front().decodeOnly);
}

TEST_F(WebMParserTest, Marker_HasNoDataAndLeavesOutputsAlone) {
  const Bytes bytes = ReadFile(FixturePath("reader_vp8_vorbis.webm"));
  Open(bytes, kVideo);
  ASSERT_TRUE(WaitForMetadata());
  reader->Seek(2 * kSecond);
  auto* video = reader->GetVideoQueue();
  std::unique_ptr<IEncodedFrame> marker;
  ASSERT_TRUE(WaitUntil([&] {
    // Everything before the reader's own clear may still be an old packet.
    auto frame = video->PopFront();
    if (frame && frame->IsDiscontinuity()) marker = std::move(frame);
    return marker != nullptr;
  }));
  const uint8_t sentinel = 0;
  const uint8_t* data = &sentinel;
  size_t size = 77;
  EXPECT_EQ(marker->GetDataCount(), 0u);
  // The cluster at 2 s starts with an audio packet at 1.994 s: unwanted here and
  // freed, but the marker carries its time.
  EXPECT_EQ(marker->GetTimestamp(), 1994 * kMs);
  EXPECT_FALSE(marker->GetData(0, &data, &size));
  EXPECT_FALSE(marker->GetAlphaData(&data, &size));
  EXPECT_EQ(data, &sentinel);
  EXPECT_EQ(size, 77u);
  EXPECT_FALSE(marker->IsDecodeOnly());
  marker.reset();
}

TEST_F(WebMParserTest, Seek_AllOnesClearsButSchedulesNothing) {
  const Bytes bytes = ReadFile(FixturePath("reader_vp8_vorbis.webm"));
  Open(bytes);
  ASSERT_TRUE(WaitForEnd());
  auto* video = reader->GetVideoQueue();
  auto* audio = reader->GetAudioQueue();
  ASSERT_GT(video->Count(), 0u);
  reader->Seek(UINT64_MAX);
  EXPECT_EQ(video->Count(), 0u);
  EXPECT_EQ(audio->Count(), 0u);
  // Still at the end of the data: the queues are ended again, empty, with no marker.
  ASSERT_TRUE(WaitForEnd());
  EXPECT_TRUE(Drain(video).empty());
  EXPECT_TRUE(Drain(audio).empty());
}

TEST_F(WebMParserTest, Seek_WithoutCuesStaysPendingUntilReplaced) {
  const Bytes bytes = ReadFile(FixturePath("reader_live.webm"));
  Open(bytes);
  ASSERT_TRUE(WaitForEnd());
  auto* video = reader->GetVideoQueue();
  reader->Seek(kSecond);  // no cues: the seek fails on every pass and nothing is read or queued
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(video->Count(), 0u);
  EXPECT_EQ(reader->GetAudioQueue()->Count(), 0u);
  EXPECT_EQ(reader->GetError(), 0);
  reader->Seek(UINT64_MAX);  // replaces the pending target with none
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(video->Count(), 0u);
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// End of data and stream faults

TEST_F(WebMParserTest, EndOfData_EndsBothQueuesAndASeekRefillsThem) {
  const Bytes bytes = ReadFile(FixturePath("reader_vp8_vorbis.webm"));
  const auto probed = ReadPacketList(FixturePath("reader_vp8_vorbis.packets.csv"));
  Open(bytes);
  ASSERT_TRUE(WaitForMetadata());
  std::vector<Block> video, audio;
  DrainBoth(video, audio);  // returns only once both queues have ended
  EXPECT_EQ(video.size(), OfStream(probed, 0).size());
  EXPECT_EQ(audio.size(), OfStream(probed, 1).size());
  // The reader keeps polling at the end, so the queues stay ended, and a seek still works.
  EXPECT_TRUE(reader->GetVideoQueue()->IsEnded());
  reader->Seek(6 * kSecond);
  ASSERT_TRUE(WaitUntil([&] { return reader->GetVideoQueue()->Count() > 0; }));
  DrainBoth(video, audio);
  ASSERT_FALSE(video.empty());
  EXPECT_TRUE(video.front().marker);
  EXPECT_EQ(DataBlocks(video).front().timestamp, 6 * kSecond);
  EXPECT_EQ(DataBlocks(video).back().timestamp, OfStream(probed, 0).back().timestamp);
}

struct FaultCase {
  const char* name;
  FaultyStream::Fault fault;
  size_t packetIndex;  // the fault lies in this packet (file order)
  int32_t error;
};

TEST_F(WebMParserTest, StreamFault_MidFileEndsTheDataThere) {
  const FaultCase cases[] = {
      {"short read", FaultyStream::kShortRead, 100, 0},
      {"read error", FaultyStream::kReadError, 100, 2},
      {"read error in the last packet", FaultyStream::kReadError, 727, 2},
  };
  const Bytes bytes = ReadFile(FixturePath("reader_vp8_vorbis.webm"));
  const auto probed = ReadPacketList(FixturePath("reader_vp8_vorbis.packets.csv"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_LT(c.packetIndex, probed.size());
    OpenFaulty(bytes, c.fault, probed[c.packetIndex].position + 1);
    std::vector<Block> video, audio;
    ASSERT_TRUE(WaitForMetadata());
    DrainBoth(video, audio);  // both queues end
    EXPECT_EQ(reader->GetError(), c.error);
    // Exactly the packets that lie wholly before the fault.
    std::vector<ProbedPacket> before(probed.begin(), probed.begin() + c.packetIndex);
    ExpectSamePackets(video, OfStream(before, 0), "video");
    ExpectSamePackets(audio, OfStream(before, 1), "audio");
    Close();
  }
}

TEST_F(WebMParserTest, StreamFault_InTheHeaderFailsToOpen) {
  const Bytes bytes = ReadFile(FixturePath("reader_vp8_vorbis.webm"));
  const auto probed = ReadPacketList(FixturePath("reader_vp8_vorbis.packets.csv"));
  const Bytes garbage(4096, 0x5a);
  const Bytes empty;
  struct Case {
    const char* name;
    const Bytes& bytes;
    FaultyStream::Fault fault;
    int64_t at;
  } cases[] = {
      {"empty stream", empty, FaultyStream::kNoFault, 0},
      {"garbage", garbage, FaultyStream::kNoFault, 0},
      {"read error in the tracks", bytes, FaultyStream::kReadError, 300},
      {"short read in the tracks", bytes, FaultyStream::kShortRead, 300},
      {"read error at the first cluster", bytes, FaultyStream::kReadError, probed[0].position - 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenFaulty(c.bytes, c.fault, c.at);
    const VideoMetadata* video = reader->GetVideoMetadata();  // returns once the reader has given up
    EXPECT_TRUE(WaitUntil([&] { return reader->GetError() == 1; }));
    EXPECT_FALSE(reader->IsMetadataReady());
    EXPECT_EQ(video->codec, 0);
    EXPECT_EQ(video->width, 0);
    EXPECT_EQ(reader->GetAudioMetadata()->codec, 0);
    EXPECT_EQ(reader->GetAudioMetadata()->init[0].data, nullptr);
    EXPECT_EQ(reader->GetVideoQueue(), nullptr);
    EXPECT_EQ(reader->GetAudioQueue(), nullptr);
    EXPECT_EQ(reader->GetDuration(), 0u);
    reader->Seek(kSecond);  // harmless: nothing serves it
    Close();
  }
}

// ---------------------------------------------------------------------------
// Loop mode

TEST_F(WebMParserTest, Loop_EachPassComesOneDurationLater) {
  const Bytes bytes = ReadFile(FixturePath("reader_late_cues.webm"));
  const auto probedVideo = OfStream(ReadPacketList(FixturePath("reader_late_cues.packets.csv")), 0);
  Open(bytes, kVideo, 0, true);
  ASSERT_TRUE(WaitForMetadata());
  const int64_t duration = 5 * kSecond;
  EXPECT_EQ(reader->GetDuration(), static_cast<uint64_t>(duration));
  auto blocks = Take(reader->GetVideoQueue(), 3 * probedVideo.size());
  ASSERT_EQ(blocks.size(), 3 * probedVideo.size());
  for (size_t i = 0; i < blocks.size(); ++i) {
    const auto& expected = probedVideo[i % probedVideo.size()];
    const int64_t pass = static_cast<int64_t>(i / probedVideo.size());
    EXPECT_EQ(blocks[i].timestamp, expected.timestamp + pass * duration) << i;
    EXPECT_EQ(blocks[i].crc, expected.crc) << i;  // replays hand out the kept packets' own bytes
    EXPECT_FALSE(blocks[i].marker);
  }
  // The downloaded time stays where the reading ended.
  EXPECT_EQ(reader->GetDownloadedMediaTime(), static_cast<uint64_t>(probedVideo.back().timestamp));
  // Closing with a replay blocked on the full queue frees every kept packet once.
}

TEST_F(WebMParserTest, Loop_ReadErrorReplaysWhatWasRead) {
  const Bytes bytes = ReadFile(FixturePath("reader_vp8_vorbis.webm"));
  const auto probed = ReadPacketList(FixturePath("reader_vp8_vorbis.packets.csv"));
  const size_t failing = 50;
  OpenFaulty(bytes, FaultyStream::kReadError, probed[failing].position + 1, kBoth, true);
  ASSERT_TRUE(WaitForMetadata());
  std::vector<ProbedPacket> read(probed.begin(), probed.begin() + failing);
  const auto readVideo = OfStream(read, 0);
  const auto readAudio = OfStream(read, 1);
  auto* audioQueue = reader->GetAudioQueue();
  std::vector<Block> audio;
  std::thread audioDrain([&] { audio = Take(audioQueue, 2 * readAudio.size()); });
  auto video = Take(reader->GetVideoQueue(), 2 * readVideo.size());
  audioDrain.join();
  EXPECT_EQ(reader->GetError(), 2);
  ASSERT_EQ(video.size(), 2 * readVideo.size());
  ASSERT_EQ(audio.size(), 2 * readAudio.size());
  const int64_t duration = 10001 * kMs;
  for (size_t i = 0; i < video.size(); ++i)
    EXPECT_EQ(video[i].timestamp, readVideo[i % readVideo.size()].timestamp + (i >= readVideo.size() ? duration : 0));
  for (size_t i = 0; i < audio.size(); ++i)
    EXPECT_EQ(audio[i].timestamp, readAudio[i % readAudio.size()].timestamp + (i >= readAudio.size() ? duration : 0));
}

TEST_F(WebMParserTest, Loop_ReadErrorAtTheFirstPacketReplaysNothing) {
  const Bytes bytes = ReadFile(FixturePath("reader_vp8_vorbis.webm"));
  const auto probed = ReadPacketList(FixturePath("reader_vp8_vorbis.packets.csv"));
  FaultyStream& stream = OpenFaulty(bytes, FaultyStream::kReadError, probed[0].position + 1, kBoth, true);
  ASSERT_TRUE(WaitForMetadata());
  ASSERT_TRUE(WaitUntil([&] { return reader->GetError() == 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // An empty replay pushes nothing and does not end the queues until the reader is destroyed.
  EXPECT_EQ(reader->GetVideoQueue()->Count(), 0u);
  EXPECT_EQ(reader->GetAudioQueue()->Count(), 0u);
  EXPECT_FALSE(reader->GetVideoQueue()->IsEnded());
  const uint64_t reads = stream.Reads();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(stream.Reads(), reads) << "the replay reads nothing more";
}

TEST_F(WebMParserTest, Loop_SeekWhileReadingStillWorks) {
  const Bytes bytes = ReadFile(FixturePath("reader_video_only.webm"));
  const auto probedVideo = OfStream(ReadPacketList(FixturePath("reader_video_only.packets.csv")), 0);
  Open(bytes, kVideo, 0, true, true);  // paused: the seek is pending before the first packet
  reader->Seek(2500 * kMs);
  memoryStream->Resume();
  ASSERT_TRUE(WaitForMetadata());
  auto blocks = Take(reader->GetVideoQueue(), 1 + 20 + 40);
  ASSERT_EQ(blocks.size(), 61u);
  EXPECT_TRUE(blocks[0].marker);
  EXPECT_EQ(blocks[0].timestamp, 2 * kSecond);
  // Read from the cluster at 2 s to the end, then the replay repeats what was read, one duration later.
  for (size_t i = 0; i < 20; ++i) {
    EXPECT_EQ(blocks[1 + i].timestamp, probedVideo[20 + i].timestamp);
    EXPECT_EQ(blocks[1 + i].decodeOnly, probedVideo[20 + i].timestamp < 2500 * kMs);
  }
  for (size_t i = 0; i < 20; ++i) {
    EXPECT_EQ(blocks[21 + i].timestamp, probedVideo[20 + i].timestamp + 4 * kSecond);
    EXPECT_FALSE(blocks[21 + i].decodeOnly);
  }
  EXPECT_EQ(blocks[41].timestamp, probedVideo[20].timestamp + 8 * kSecond);
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Track choice and track descriptions

TEST_F(WebMParserTest, AudioTrackIndex_ChoosesAmongAudioTracks) {
  const Bytes bytes = ReadFile(FixturePath("reader_two_audio.webm"));
  const auto probed = ReadPacketList(FixturePath("reader_two_audio.packets.csv"));
  struct Case {
    int32_t index;
    int stream;  // ffprobe's stream of the chosen track
    int32_t channels;
    int32_t sampleRate;
  } cases[] = {
      {0, 1, 1, 22050},
      {1, 2, 2, 44100},
      {2, 1, 1, 22050},  // beyond the audio tracks: the first one
      {-1, 1, 1, 22050},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("index " + std::to_string(c.index));
    Open(bytes, kBoth, c.index);
    ASSERT_TRUE(WaitForMetadata());
    const AudioMetadata& audio = *reader->GetAudioMetadata();
    EXPECT_EQ(audio.codec, 1);
    EXPECT_EQ(audio.channels, c.channels);
    EXPECT_EQ(audio.sampleRate, c.sampleRate);
    std::vector<Block> videoBlocks, audioBlocks;
    DrainBoth(videoBlocks, audioBlocks);
    ExpectSamePackets(audioBlocks, OfStream(probed, c.stream), "audio");
    ExpectSamePackets(videoBlocks, OfStream(probed, 0), "video");
    Close();
  }
}

// The byte offset of the audio track's CodecPrivate payload in a file made by ffmpeg.
size_t FindVorbisPrivate(const Bytes& bytes, size_t* payloadSize) {
  // CodecPrivate is element 0x63A2; ffmpeg writes its size as a vint of 2 bytes (0x4xxx).
  for (size_t i = 0; i + 4 < bytes.size(); ++i) {
    if (bytes[i] != 0x63 || bytes[i + 1] != 0xA2 || (bytes[i + 2] & 0xC0) != 0x40) continue;
    const size_t size = ((bytes[i + 2] & 0x3F) << 8) | bytes[i + 3];
    // Xiph lacing of three Vorbis headers: count - 1 = 2, then the identification header's size, 30.
    if (bytes[i + 4] == 2 && bytes[i + 5] == 30) {
      *payloadSize = size;
      return i + 4;
    }
  }
  ADD_FAILURE() << "no Vorbis CodecPrivate";
  return 0;
}

TEST_F(WebMParserTest, VorbisPrivate_SplitIntoHeaderBlobs) {
  const Bytes original = ReadFile(FixturePath("reader_vp8_vorbis.webm"));
  size_t privateSize = 0;
  const size_t at = FindVorbisPrivate(original, &privateSize);
  ASSERT_NE(at, 0u);
  // The lace of three: byte 0 = 2, size 30, then the comment header's size in
  // runs of 255 and a last byte below 255; the setup header is the rest.
  size_t commentSize = 0, laceBytes = 2;
  while (original[at + laceBytes] == 255) commentSize += 255, ++laceBytes;
  commentSize += original[at + laceBytes++];
  const size_t setupSize = privateSize - laceBytes - 30 - commentSize;

  struct Case {
    uint8_t countMinusOne;
    std::vector<uint64_t> sizes;  // empty: no blob is filled
  } cases[] = {
      {2, {30, commentSize, setupSize}},
      // One item fewer announced: the first item keeps size 30, the last is all the rest.
      {1, {30, privateSize - 2 - 30}},
      {0, {privateSize - 1}},
      {3, {}},    // four headers: more than the three blobs hold
      {255, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("count - 1 = " + std::to_string(c.countMinusOne));
    Bytes bytes = original;
    bytes[at] = c.countMinusOne;
    Open(bytes);
    ASSERT_TRUE(WaitForMetadata());
    const AudioMetadata& audio = *reader->GetAudioMetadata();
    EXPECT_EQ(audio.codec, 1) << "still Vorbis, whatever the private data";
    EXPECT_EQ(audio.channels, 2);
    for (size_t i = 0; i < 3; ++i) {
      if (i < c.sizes.size()) {
        EXPECT_EQ(audio.init[i].size, c.sizes[i]) << i;
        EXPECT_NE(audio.init[i].data, nullptr) << i;
      } else {
        EXPECT_EQ(audio.init[i].size, 0u) << i;
        EXPECT_EQ(audio.init[i].data, nullptr) << i;
      }
    }
    if (c.countMinusOne == 2) {
      // The Vorbis packet types of the identification, comment and setup headers.
      EXPECT_EQ(memcmp(audio.init[0].data, "\x01vorbis", 7), 0);
      EXPECT_EQ(memcmp(audio.init[1].data, "\x03vorbis", 7), 0);
      EXPECT_EQ(memcmp(audio.init[2].data, "\x05vorbis", 7), 0);
      EXPECT_EQ(tavik_testing::LiveBlocksForTag("PopulateAudioMetadata/data"), 3u);
    }
    Close();
  }
}

TEST_F(WebMParserTest, Metadata_BlocksWhileTheStreamIsPaused) {
  const Bytes bytes = ReadFile(FixturePath("reader_vp8_vorbis.webm"));
  Open(bytes, kBoth, 0, false, true);  // the constructor returns; the reader thread waits in nestegg_init
  EXPECT_FALSE(reader->IsMetadataReady());
  EXPECT_EQ(reader->GetVideoQueue(), nullptr);
  auto width = std::async(std::launch::async, [&] { return reader->GetVideoMetadata()->width; });
  EXPECT_EQ(width.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  EXPECT_FALSE(reader->IsMetadataReady());
  memoryStream->Resume();
  EXPECT_EQ(width.get(), 160);
  EXPECT_TRUE(WaitForMetadata());
}

// ---------------------------------------------------------------------------
// Stop and tear-down

TEST_F(WebMParserTest, Destroy_WhileBlockedInPush) {
  const Bytes bytes = ReadFile(FixturePath("reader_video_only.webm"));
  for (bool looped : {false, true}) {
    SCOPED_TRACE(looped ? "looped" : "not looped");
    Open(bytes, kVideo, 0, looped);
    ASSERT_TRUE(WaitForMetadata());
    ASSERT_TRUE(WaitUntil([&] { return reader->GetVideoQueue()->Count() == 30; }));
    // The reader thread now waits in a push; the destructor ends the queues, joins and frees.
    Close();
  }
  // In loop mode, let the replays run into the full queue too.
  Open(bytes, kVideo, 0, true);
  ASSERT_TRUE(WaitForMetadata());
  EXPECT_EQ(Take(reader->GetVideoQueue(), 70).size(), 70u);
  ASSERT_TRUE(WaitUntil([&] { return reader->GetVideoQueue()->Count() == 30; }));
}

TEST_F(WebMParserTest, Stop_EndsTheQueuesUntilASeekClearsThem) {
  const Bytes bytes = ReadFile(FixturePath("reader_video_only.webm"));
  Open(bytes, kVideo);
  ASSERT_TRUE(WaitForMetadata());
  auto* video = reader->GetVideoQueue();
  ASSERT_TRUE(WaitUntil([&] { return video->Count() == 30; }));
  reader->Stop();
  EXPECT_TRUE(video->IsEnded());
  // The blocked push returns; the reader goes on to the end, its frames refused.
  EXPECT_EQ(Drain(video).size(), 30u);
  ASSERT_TRUE(WaitUntil([&] { return reader->GetDownloadedMediaTime() == 3900 * kMs; }));
  reader->Seek(0);
  ASSERT_TRUE(WaitUntil([&] { return video->Count() > 0; }));
  auto blocks = Take(video, 41);
  ASSERT_EQ(blocks.size(), 41u);
  EXPECT_TRUE(blocks[0].marker);
  EXPECT_EQ(blocks[1].timestamp, 0);
  EXPECT_EQ(blocks[40].timestamp, 3900 * kMs);
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Tracked memory

TEST_F(WebMParserTest, Allocation_TagsAndLines) {
  const Bytes bytes = ReadFile(FixturePath("reader_vp8_vorbis.webm"));
  tavik_testing::StartAllocationLog();
  Open(bytes, kBoth, 0, true, true);
  reader->Seek(2 * kSecond);  // served before the first read: markers, the rest of the file, then replays
  memoryStream->Resume();
  ASSERT_TRUE(WaitForMetadata());
  std::vector<Block> video, audio;
  auto* audioQueue = reader->GetAudioQueue();
  std::thread audioDrain([&] { audio = Take(audioQueue, 900); });
  video = Take(reader->GetVideoQueue(), 600);
  audioDrain.join();
  Close();
  const auto log = tavik_testing::TakeAllocationLog();
  struct Expected {
    const char* tag;
    const char* file;
    int32_t line;
  } expected[] = {
      {"CreateVideoContainerParser/WebMParser", "ivideocontainerparser.cpp", 11},
      {"WebMParser.m_videoQueue", "webmparser.cpp", 199},
      {"WebMParser.m_audioQueue", "webmparser.cpp", 204},
      {"PopulateAudioMetadata/data", "webmparser.cpp", 98},
      {"WebMParser/video frame", "webmparser.cpp", 445},  // the video marker
      {"WebMParser/video frame", "webmparser.cpp", 449},  // the audio marker carries the video tag
      {"WebMParser/video frame", "webmparser.cpp", 470},
      {"WebMParser/audio frame", "webmparser.cpp", 490},
      {"WebMParser/video frame", "webmparser.cpp", 520},
      {"WebMParser/audio frame", "webmparser.cpp", 527},
      {"WebMParser::m_packets", "trackablecontainer.h", 54},
  };
  for (const auto& e : expected) {
    bool found = false;
    for (const auto& record : log) found = found || (record.tag == e.tag && record.file == e.file && record.line == e.line);
    EXPECT_TRUE(found) << e.tag << " at " << e.file << ":" << e.line;
  }
}

TEST_F(WebMParserTest, Allocation_FailuresLoseOnlyWhatFailed) {
  const Bytes bytes = ReadFile(FixturePath("reader_vp8_vorbis.webm"));
  const auto probed = ReadPacketList(FixturePath("reader_vp8_vorbis.packets.csv"));
  const auto probedVideo = OfStream(probed, 0);
  const auto probedAudio = OfStream(probed, 1);

  // No reader at all: the factory answers null and nothing runs.
  tavik_testing::FailNextAllocations(1, "CreateVideoContainerParser/WebMParser");
  TestMemoryStream stream(bytes.data(), bytes.data() + bytes.size());
  EXPECT_EQ(CreateVideoContainerParser(&stream, kBoth, 0, false), nullptr);
  tavik_testing::ClearAllocationFailures();

  struct Case {
    const char* tag;
    uint64_t failures;
    bool videoQueue;
    size_t videoLost;  // leading video packets lost
    size_t audioLost;
    size_t blobsMissing;
  } cases[] = {
      {"WebMParser.m_videoQueue", 1, false, 0, 0, 0},  // absent as if video had not been wanted
      {"WebMParser/video frame", 2, true, 2, 0, 0},
      {"WebMParser/audio frame", 1, true, 0, 1, 0},
      {"PopulateAudioMetadata/data", 1, true, 0, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    tavik_testing::FailNextAllocations(c.failures, c.tag);
    Open(bytes);
    ASSERT_TRUE(WaitForMetadata());
    EXPECT_EQ(reader->GetVideoQueue() != nullptr, c.videoQueue);
    const AudioMetadata& metadata = *reader->GetAudioMetadata();
    size_t missing = 0;
    for (const auto& blob : metadata.init) missing += blob.data == nullptr;
    EXPECT_EQ(missing, c.blobsMissing);
    std::vector<Block> video, audio;
    DrainBoth(video, audio);
    if (c.videoQueue) {
      ExpectSamePackets(video, std::vector<ProbedPacket>(probedVideo.begin() + c.videoLost, probedVideo.end()),
                        "video");
    }
    ExpectSamePackets(audio, std::vector<ProbedPacket>(probedAudio.begin() + c.audioLost, probedAudio.end()),
                      "audio");
    tavik_testing::ClearAllocationFailures();
    Close();
  }
}

// ---------------------------------------------------------------------------
// Files made by other tools, against ffprobe run now

std::vector<ProbedPacket> Probe(const std::string& path) {
  std::vector<ProbedPacket> packets;
  const std::string command = std::string(KINETTO_FFPROBE) +
                              " -v error -show_entries packet=stream_index,pts,size,pos,flags -of csv=p=0 '" + path +
                              "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return packets;
  char line[256];
  while (fgets(line, sizeof line, pipe)) {
    ProbedPacket packet;
    long long pts = 0, position = 0;
    unsigned long size = 0;
    if (sscanf(line, "%d,%lld,%lu,%lld", &packet.stream, &pts, &size, &position) != 4) continue;
    packet.timestamp = pts * kMs;
    packet.size = size;
    packet.position = position;
    packets.push_back(packet);
  }
  pclose(pipe);
  return packets;
}

TEST_F(WebMParserTest, RealFiles_PacketsMatchFfprobe) {
  struct Case {
    const char* file;
    int videoStream;
    int audioStream;  // -1: none, or not compared
    int32_t videoCodec;
    bool hasAlpha;
    int32_t audioCodec;
  } cases[] = {
      {"node-ebml/test.webm", 0, 1, 1, false, 1},
      {"ffmpeg.js/test.webm", 0, 1, 1, false, 1},  // a subtitle track too, whose blocks are freed
      {"nestegg/dancer1.webm", 0, -1, 1, true, 0},
      {"webm-tools/sintel_trailer_vp9.webm", 0, -1, 2, false, 0},
      {"ts-ebml/chrome57.webm", 1, 0, 1, false, 0},  // Opus first, unknown sizes, no cues
      // ffprobe moves Opus packets back by the track's CodecDelay; blocks carry their own times.
      {"libwebm/bbb_480p_vp9_opus_1second.webm", 0, -1, 2, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = std::string(KINETTO_SHARED_MEDIA_DIR) + "/" + c.file;
    std::ifstream exists(path);
    if (!exists.good()) {
      ADD_FAILURE() << "missing real file " << path;
      continue;
    }
    const auto probed = Probe(path);
    ASSERT_FALSE(probed.empty()) << "ffprobe gave no packets";
    const Bytes bytes = ReadFile(path);
    Open(bytes);
    ASSERT_TRUE(WaitForMetadata());
    EXPECT_EQ(reader->GetVideoMetadata()->codec, c.videoCodec);
    EXPECT_EQ(reader->GetVideoMetadata()->hasAlpha, c.hasAlpha);
    EXPECT_EQ(reader->GetAudioMetadata()->codec, c.audioCodec);
    std::vector<Block> video, audio;
    DrainBoth(video, audio);
    ExpectSamePackets(video, OfStream(probed, c.videoStream), "video");
    if (c.audioStream >= 0) ExpectSamePackets(audio, OfStream(probed, c.audioStream), "audio");
    if (c.hasAlpha) {
      for (const auto& block : video) EXPECT_TRUE(block.hasAlpha);
    }
    Close();
  }
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Block forms that ffmpeg never writes, built with the test EBML writer

TEST_F(WebMParserTest, Crafted_LacedBlocksAndAdditions) {
  using ebml::Addition;
  using ebml::Lacing;
  using ebml::Payload;
  const ebml::Bytes vorbisPrivate = ebml::XiphPrivate({Payload(30, 1), Payload(300, 2), Payload(40, 3)});
  const ebml::Bytes head = ebml::Cat({ebml::Info(1000000, 2000.0),
                                      ebml::Tracks({ebml::VideoTrack(1, "V_VP8", 32, 16, 1),
                                                    ebml::AudioTrack(2, "A_VORBIS", 48000.0, 2, &vorbisPrivate)})});
  const ebml::Bytes cluster0 = ebml::Cluster(
      0, {ebml::SimpleBlock(2, 0, {Payload(10, 4), Payload(300, 5), Payload(7, 6)}, Lacing::kXiph),
          ebml::BlockGroup(1, 0, Payload(50, 7), {Addition{true, 1, Payload(20, 8)}}),
          ebml::SimpleBlock(2, 10, {Payload(12, 9), Payload(12, 10)}, Lacing::kFixed),
          // BlockAddID missing: it defaults to 1, the alpha plane.
          ebml::BlockGroup(1, 33, Payload(60, 11), {Addition{false, 0, Payload(21, 12)}}),
          ebml::SimpleBlock(2, 20, {Payload(5, 13), Payload(500, 14), Payload(3, 15), Payload(40, 16)},
                            Lacing::kEbml),
          // An addition of another id is no alpha data.
          ebml::BlockGroup(1, 66, Payload(70, 17), {Addition{true, 2, Payload(22, 18)}})});
  const ebml::Bytes cluster1 = ebml::Cluster(1000, {ebml::SimpleBlock(1, -20, {Payload(80, 19)}),
                                                    ebml::SimpleBlock(2, -10, {Payload(9, 20)})});
  const ebml::Bytes file = ebml::File(head, {cluster0, cluster1});

  struct Expected {
    int64_t timestampMs;
    std::vector<size_t> sizes;
    uint8_t firstSeed;  // the payload seed of frame 0
    bool hasAlpha;
    size_t alphaSize;
  };
  const Expected video[] = {
      {0, {50}, 7, true, 20},
      {33, {60}, 11, true, 21},
      {66, {70}, 17, false, 0},
      {980, {80}, 19, false, 0},  // negative block timecode: before its cluster's time
  };
  const Expected audio[] = {
      {0, {10, 300, 7}, 4, false, 0},
      {10, {12, 12}, 9, false, 0},
      {20, {5, 500, 3, 40}, 13, false, 0},
      {990, {9}, 20, false, 0},
  };

  Open(Bytes(file.begin(), file.end()));
  ASSERT_TRUE(WaitForMetadata());
  const VideoMetadata& videoMetadata = *reader->GetVideoMetadata();
  EXPECT_EQ(videoMetadata.codec, 1);
  EXPECT_EQ(videoMetadata.width, 32);
  EXPECT_EQ(videoMetadata.height, 16);
  EXPECT_TRUE(videoMetadata.hasAlpha);
  const AudioMetadata& audioMetadata = *reader->GetAudioMetadata();
  EXPECT_EQ(audioMetadata.sampleRate, 48000);
  EXPECT_EQ(audioMetadata.channels, 2);
  EXPECT_EQ(audioMetadata.init[0].size, 30u);
  EXPECT_EQ(audioMetadata.init[1].size, 300u);
  EXPECT_EQ(audioMetadata.init[2].size, 40u);
  EXPECT_EQ(reader->GetDuration(), 2000 * static_cast<uint64_t>(kMs));

  std::vector<Block> videoBlocks, audioBlocks;
  DrainBoth(videoBlocks, audioBlocks);
  for (auto [blocks, expected, count, what] :
       {std::make_tuple(&videoBlocks, video, std::size(video), "video"),
        std::make_tuple(&audioBlocks, audio, std::size(audio), "audio")}) {
    ASSERT_EQ(blocks->size(), count) << what;
    for (size_t i = 0; i < count; ++i) {
      SCOPED_TRACE(std::string(what) + " block " + std::to_string(i));
      const Block& block = (*blocks)[i];
      EXPECT_EQ(block.timestamp, expected[i].timestampMs * kMs);
      EXPECT_EQ(block.count, expected[i].sizes.size());
      EXPECT_EQ(block.sizes, expected[i].sizes);
      const ebml::Bytes first = Payload(expected[i].sizes[0], expected[i].firstSeed);
      EXPECT_EQ(block.crc, Crc32(first.data(), first.size()));
      EXPECT_EQ(block.hasAlpha, expected[i].hasAlpha);
      EXPECT_EQ(block.alphaSize, expected[i].alphaSize);
    }
  }
}

}  // namespace
