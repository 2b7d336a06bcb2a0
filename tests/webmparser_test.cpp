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
#include <vector>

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
};

// Reads a list that make_reader_fixtures.sh stored: "stream,pts_ms,size,pos,K|_,alpha" per line.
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
    if (sscanf(line.c_str(), "%d,%lld,%lu,%lld,%c,%d", &packet.stream, &pts, &size, &position, &key, &alpha) != 6) {
      ADD_FAILURE() << "bad line in " << path << ": " << line;
      continue;
    }
    packet.timestamp = pts * kMs;
    packet.size = size;
    packet.position = position;
    packet.key = key == 'K';
    packet.alpha = alpha != 0;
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
  uint32_t firstBytes = 0;  // the first four bytes of frame 0, to tell frames apart
  bool hasAlpha = false;
  size_t alphaSize = 0;
  bool decodeOnly = false;
};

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
    if (i == 0 && size >= 4) memcpy(&block.firstBytes, data, 4);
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
class FaultyStream : public IZundStream {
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
  // A paused stream holds the reader thread in its first stream operation until resumed.
  IVideoContainerParser* Open(const Bytes& bytes, int32_t mask = kBoth, int32_t audioIndex = 0, bool looped = false,
                              bool paused = false) {
    Close();
    memoryStream = std::make_unique<TestMemoryStream>(bytes.data(), bytes.data() + bytes.size());
    if (paused) memoryStream->Pause();
    return OpenOn(memoryStream.get(), mask, audioIndex, looped);
  }

  IVideoContainerParser* OpenOn(IZundStream* stream, int32_t mask = kBoth, int32_t audioIndex = 0,
                                bool looped = false) {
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
  }

  std::unique_ptr<TestMemoryStream> memoryStream;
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
    FaultyStream stream(bytes);
    OpenOn(&stream, c.mask);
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

    // The markers come first and carry the first packet's time, whatever its track.
    for (auto* blocks : {&videoBlocks, &audioBlocks}) {
      if (blocks == &audioBlocks && !audio) continue;
      ASSERT_FALSE(blocks->empty());
      const Block& marker = blocks->front();
      EXPECT_TRUE(marker.marker);
      EXPECT_EQ(marker.timestamp, c.markerMs * kMs);
      EXPECT_EQ(marker.count, 0u);
      EXPECT_FALSE(marker.decodeOnly);
      EXPECT_FALSE(marker.hasAlpha);
      EXPECT_EQ(DataBlocks(*blocks).size(), blocks->size() - 1) << "one marker only";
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
      EXPECT_EQ(videoData[i].sizes[0], expectedVideo[i].size) << "video " << i;
      EXPECT_EQ(videoData[i].decodeOnly, videoDecodeOnly[i]) << "video " << i;
    }
    if (audio) {
      const auto audioData = DataBlocks(audioBlocks);
      ASSERT_EQ(audioData.size(), expectedAudio.size());
      for (size_t i = 0; i < audioData.size(); ++i) {
        EXPECT_EQ(audioData[i].timestamp, expectedAudio[i].timestamp) << "audio " << i;
        EXPECT_EQ(audioData[i].decodeOnly, audioDecodeOnly[i]) << "audio " << i;
      }
    }
    EXPECT_EQ(reader->GetError(), 0);
    Close();
  }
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
  reader->Seek(kSecond);  // no cues: the seek fails on every pass and nothing is read
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(video->Count(), 0u);
  EXPECT_FALSE(video->IsEnded()) << "a pending seek keeps the queues open";
  EXPECT_EQ(reader->GetError(), 0);
  reader->Seek(UINT64_MAX);  // replaces the pending target with none
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(video->Count(), 0u);
}

}  // namespace
