#include "vorbisdecoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "iaudiodecoder.h"
#include "ivideocontainerparser.h"
#include "leakcheck.h"
#include "tavik_testing.h"
#include "testmemorystream.h"
#include "vorbisreference.h"

// Reaches the pool, which only the decode thread uses in the running system.
class VorbisDecoderTestAccess {
 public:
  static PcmFrame* AllocatePcmFrame(VorbisDecoder& decoder, uint32_t channels, uint32_t samples) {
    return decoder.AllocatePcmFrame(channels, samples);
  }
};

namespace {

const int64_t kMaxPacketDuration = 30000000000;  // the reader's audio queue limit, 30 s
const int64_t kMs = 1000000;
const char kDecodeThreadZone[] = "VorbisDecoder::DecodeThread";

// A block as the reader would queue it: laced packets with one timestamp, a
// flush marker, or a decode-only block. Laced frames listed in `unreadable`
// cannot be read.
class ScriptedBlock : public IEncodedFrame {
 public:
  static ScriptedBlock* Audio(int64_t timestamp, std::vector<ByteVector> laced) {
    auto* block = new ScriptedBlock(timestamp);
    block->laced = std::move(laced);
    return block;
  }
  static ScriptedBlock* Flush(int64_t timestamp) {
    auto* block = new ScriptedBlock(timestamp);
    block->discontinuity = true;
    return block;
  }
  static ScriptedBlock* DecodeOnly(int64_t timestamp, ByteVector packet) {
    ScriptedBlock* block = Audio(timestamp, {std::move(packet)});
    block->decodeOnly = true;
    return block;
  }

  uint32_t GetDataCount() override { return static_cast<uint32_t>(laced.size()); }
  int64_t GetTimestamp() override { return timestamp; }
  bool IsDiscontinuity() override { return discontinuity; }
  bool GetData(uint32_t index, const uint8_t** data, size_t* size) override {
    if (index >= laced.size() || std::count(unreadable.begin(), unreadable.end(), index)) return false;
    *data = laced[index].data();
    *size = laced[index].size();
    return true;
  }
  bool GetAlphaData(const uint8_t**, size_t*) override { return false; }
  bool IsDecodeOnly() override { return decodeOnly; }

  std::vector<uint32_t> unreadable;

 private:
  explicit ScriptedBlock(int64_t timestamp) : timestamp(timestamp) {}
  int64_t timestamp;
  std::vector<ByteVector> laced;
  bool discontinuity = false;
  bool decodeOnly = false;
};

// A copy of one PcmFrame taken out of the PCM queue.
struct DecodedFrame {
  int64_t timestamp;
  uint32_t samples;
  uint32_t channels;
  std::vector<int16_t> values;

  bool IsMarker() const { return samples == 0 && channels == 0; }
};

// Pops until the queue has ended and drained. It looks before it pops, so it
// never waits on the queue's semaphore while the decoder may wait on it too:
// the stand-in Windows semaphore can hand a release meant for the waiting
// decoder to this consumer instead, and both would then wait for good.
std::vector<DecodedFrame> DrainUntilEnded(PcmFrameQueue& queue) {
  std::vector<DecodedFrame> frames;
  for (;;) {
    if (queue.Count() == 0) {
      if (queue.IsEnded() && queue.Count() == 0) return frames;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      continue;
    }
    PcmFrameQueue::Entry entry = queue.PopFront();  // only this thread pops: it cannot block
    const PcmFrame& frame = *entry;
    frames.push_back({frame.timestamp, frame.samples, frame.channels,
                      std::vector<int16_t>(frame.data, frame.data + size_t{frame.channels} * frame.samples)});
  }
}

// Polls a condition that another thread makes true; generous, so load cannot fail it.
bool WaitUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool FileExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

std::string FixturePath(const char* name) { return std::string(KINETTO_FIXTURES_DIR) + "/" + name; }
std::string SharedPath(const char* name) { return std::string(KINETTO_SHARED_MEDIA_DIR) + "/" + name; }

// Block i carries packet i and the timestamp i ms, unless a test says otherwise.
int64_t TimestampOfPacket(size_t index) { return static_cast<int64_t>(index) * kMs; }

class VorbisDecoderTest : public LeakCheckedTest {
 protected:
  void SetUp() override {
    LeakCheckedTest::SetUp();
    tavik_testing::TakeZoneEvents();
  }

  void TearDown() override {
    // As the controller does: end the packet queue, then delete the decoder.
    packets.SetEnded();
    decoder.reset();
    packets.Clear();
    for (CodecInitializationData& blob : metadata.init) blob.Reset();
    LeakCheckedTest::TearDown();
  }

  // Loads the first audio track's headers and packets; the description takes the stream's facts.
  void LoadStream(const std::string& path) {
    std::string error;
    ASSERT_TRUE(ExtractVorbisPackets(path, &stream, &error)) << error;
    metadata.codec = 1;
    metadata.channels = stream.channels;
    metadata.sampleRate = stream.sampleRate;
    metadata.bitDepth = 16;
    for (int i = 0; i < 3; ++i) SetHeader(i, stream.headers[i]);
  }

  void SetHeader(int index, const ByteVector& bytes) {
    CodecInitializationData& blob = metadata.init[index];
    blob.Reset();
    if (bytes.empty()) return;
    blob.data = static_cast<uint8_t*>(ZUNDMallocWithTracking(bytes.size(), "test header", __FILE__, __LINE__));
    ASSERT_NE(blob.data, nullptr);
    memcpy(blob.data, bytes.data(), bytes.size());
    blob.size = bytes.size();
  }

  void StartDecoder() {
    decoder.reset(CreateAudioDecoder(&metadata, &packets));
    ASSERT_NE(decoder, nullptr);
  }

  VorbisDecoder& Vorbis() { return *static_cast<VorbisDecoder*>(decoder.get()); }
  PcmFrameQueue& Output() { return *decoder->GetOutputQueue(); }

  void Feed(ScriptedBlock* block) { packets.Push(block); }
  // Packets [first, end) of the stream, one block each.
  void FeedPackets(size_t first, size_t end) {
    for (size_t i = first; i < end; ++i) Feed(ScriptedBlock::Audio(TimestampOfPacket(i), {stream.audio[i]}));
  }
  void EndInput() { packets.SetEnded(); }

  std::vector<DecodedFrame> Drain() { return DrainUntilEnded(Output()); }

  bool WaitUntilOutputEnded() {
    return WaitUntil([this] { return Output().IsEnded(); });
  }

  // Counts the decode thread's zone events recorded so far (opened or closed).
  int DecodeThreadZones(bool open) {
    for (tavik_testing::ZoneEvent& event : tavik_testing::TakeZoneEvents()) zoneEvents.push_back(event);
    return static_cast<int>(std::count_if(zoneEvents.begin(), zoneEvents.end(), [open](const auto& event) {
      return event.open == open && event.name == kDecodeThreadZone && (!open || event.level == 2);
    }));
  }

  VorbisPackets stream;
  AudioPacketQueue packets{kMaxPacketDuration};
  AudioMetadata metadata;
  std::unique_ptr<IAudioDecoder> decoder;
  std::vector<tavik_testing::ZoneEvent> zoneEvents;
};

// Concatenates the samples of every frame, in queue order.
std::vector<int16_t> Concatenate(const std::vector<DecodedFrame>& frames) {
  std::vector<int16_t> all;
  for (const DecodedFrame& frame : frames) all.insert(all.end(), frame.values.begin(), frame.values.end());
  return all;
}

// Compares our interleaved PCM with ffmpeg's sample for sample, allowing the ±1
// of a different rounding.
void ExpectMatchesReference(const std::vector<int16_t>& ours, const std::vector<int16_t>& reference, int channels) {
  ASSERT_EQ(ours.size(), reference.size()) << "total sample count differs";
  size_t mismatches = 0;
  size_t firstMismatch = 0;
  for (size_t i = 0; i < reference.size(); ++i) {
    if (abs(reference[i] - ours[i]) > 1 && mismatches++ == 0) firstMismatch = i;
  }
  EXPECT_EQ(mismatches, 0u) << "first at sample frame " << firstMismatch / channels << ", channel "
                            << firstMismatch % channels;
}

// ---------------------------------------------------------------------------
// Conversion

class VorbisConversionTest : public LeakCheckedTest {};

TEST_F(VorbisConversionTest, Convert_RoundsAndLimitsEachSample) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float in;
    int16_t out;
  } cases[] = {
      {1.0f, 32767},      {-1.0f, -32766},   {0.5f, 16384},   {-0.5f, -16383},  {0.25f, 8192},
      {-0.25f, -8191},    {1.5f, 32767},     {-1.5f, -32768}, {0.0f, 0},        {-0.0f, 0},
      {-1e-7f, 0},        {-1.0f / 32767, 0}, {-2.0f / 32767, -1}, {1e30f, 32767}, {-1e30f, -32768},
      {inf, 32767},       {-inf, -32768},    {std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const auto& c : cases) {
    const float* plane = &c.in;
    int16_t out = 12345;
    ConvertFloatToInt16Interleaved(&plane, 1, 1, &out);
    EXPECT_EQ(out, c.out) << "input " << c.in;
  }
}

TEST_F(VorbisConversionTest, Convert_InterleavesChannelBySample) {
  const float first[] = {0.0f, 0.5f};
  const float second[] = {1.0f, -1.0f};
  const float third[] = {-0.5f, 0.25f};
  const float* planes[] = {first, second, third};
  int16_t out[6] = {};
  ConvertFloatToInt16Interleaved(planes, 3, 2, out);
  EXPECT_THAT(out, ::testing::ElementsAre(0, 32767, -16383, 16384, -32766, 8192));
}

// ---------------------------------------------------------------------------
// Factory and construction

TEST_F(VorbisDecoderTest, Create_OnlyForVorbis) {
  ASSERT_NO_FATAL_FAILURE(LoadStream(FixturePath("vorbis_stereo48k.webm")));
  for (int codec : {0, 2, 3, -1}) {
    metadata.codec = codec;
    const uint64_t before = tavik_testing::AllocationsForTag("CreateAudioDecoder/VorbisDecoder");
    EXPECT_EQ(CreateAudioDecoder(&metadata, &packets), nullptr) << "codec " << codec;
    EXPECT_EQ(tavik_testing::AllocationsForTag("CreateAudioDecoder/VorbisDecoder"), before);
  }
  EXPECT_EQ(CreateAudioDecoder(nullptr, &packets), nullptr);

  metadata.codec = 1;
  tavik_testing::StartAllocationLog();
  StartDecoder();
  const std::vector<tavik_testing::AllocationRecord> log = tavik_testing::TakeAllocationLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0].tag, "CreateAudioDecoder/VorbisDecoder");
  EXPECT_EQ(log[0].file, "iaudiodecoder.cpp");
  EXPECT_EQ(log[0].line, 21);
  EXPECT_EQ(log[0].size, sizeof(VorbisDecoder));
  EXPECT_EQ(decoder->GetError(), 0);
  EXPECT_EQ(tavik_testing::LiveBlocksForTag("CreateAudioDecoder/VorbisDecoder"), 1u);
}

TEST_F(VorbisDecoderTest, Create_OutOfMemoryGivesNull) {
  ASSERT_NO_FATAL_FAILURE(LoadStream(FixturePath("vorbis_mono44k.webm")));
  tavik_testing::FailNextAllocations(1, "CreateAudioDecoder/VorbisDecoder");
  EXPECT_EQ(CreateAudioDecoder(&metadata, &packets), nullptr);
}

TEST_F(VorbisDecoderTest, Create_RegistersPoolMutex) {
  ASSERT_NO_FATAL_FAILURE(LoadStream(FixturePath("vorbis_mono44k.webm")));
  const uint64_t before = tavik_testing::RegisteredMutexCount("VorbisDecoder", "m_poolMutex");
  StartDecoder();
  EXPECT_EQ(tavik_testing::RegisteredMutexCount("VorbisDecoder", "m_poolMutex"), before + 1);
}

// Headers that libvorbis must refuse: error 1, no thread, an empty queue that never ends.
TEST_F(VorbisDecoderTest, Construct_RejectedHeadersGiveErrorAndNoThread) {
  ASSERT_NO_FATAL_FAILURE(LoadStream(FixturePath("vorbis_stereo48k.webm")));
  const VorbisPackets good = stream;
  ByteVector truncatedSetup(good.headers[2].begin(), good.headers[2].begin() + good.headers[2].size() / 2);
  ByteVector corruptIdentification = good.headers[0];
  corruptIdentification[1] = 'X';  // "vorbis" signature broken
  const struct {
    const char* name;
    int codec;
    ByteVector headers[3];
    int expectedError;
  } cases[] = {
      {"all three empty", 1, {{}, {}, {}}, 1},
      {"setup empty", 1, {good.headers[0], good.headers[1], {}}, 1},
      {"setup truncated", 1, {good.headers[0], good.headers[1], truncatedSetup}, 1},
      {"identification corrupt", 1, {corruptIdentification, good.headers[1], good.headers[2]}, 1},
      {"out of order", 1, {good.headers[1], good.headers[0], good.headers[2]}, 1},
      {"good headers but codec 0", 0, {good.headers[0], good.headers[1], good.headers[2]}, 1},
      {"good headers", 1, {good.headers[0], good.headers[1], good.headers[2]}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    metadata.codec = c.codec;
    for (int i = 0; i < 3; ++i) SetHeader(i, c.headers[i]);
    packets.Clear();
    Feed(ScriptedBlock::Audio(0, {good.audio[0]}));
    zoneEvents.clear();
    tavik_testing::TakeZoneEvents();

    auto* made = ZundTrackedNew<VorbisDecoder>("test decoder", __FILE__, __LINE__, &metadata, &packets);
    ASSERT_NE(made, nullptr);
    decoder.reset(made);
    EXPECT_EQ(decoder->GetError(), c.expectedError);
    ASSERT_NE(decoder->GetOutputQueue(), nullptr);
    const bool threadRan = c.expectedError == 0;
    if (!threadRan) {
      EXPECT_EQ(Output().Count(), 0u);
      EXPECT_FALSE(Output().IsEnded());
      EXPECT_EQ(Vorbis().GetBlocksDecoded(), 0);
    }

    EndInput();
    decoder.reset();  // joins a thread if one was started
    EXPECT_EQ(DecodeThreadZones(true), threadRan ? 1 : 0);
    EXPECT_EQ(DecodeThreadZones(false), threadRan ? 1 : 0);
    if (!threadRan) {
      EXPECT_EQ(packets.Count(), 1u) << "without a thread nobody takes blocks";
    }
  }
}

// ---------------------------------------------------------------------------
// Decoding against ffmpeg's libvorbis decode

struct ReferenceFile {
  const char* name;  // test name
  const char* path;
  bool shared;  // in the shared real-media directory, else a committed fixture
};

class VorbisReferenceTest : public VorbisDecoderTest, public ::testing::WithParamInterface<ReferenceFile> {};

// Every packet in its own block: the first frame is the marker with the first
// packet's time, the first packet yields no samples, and the concatenated
// samples equal ffmpeg's, sample for sample and in number.
TEST_P(VorbisReferenceTest, Decode_MatchesFfmpegLibvorbis) {
  const ReferenceFile& file = GetParam();
  const std::string path = file.shared ? SharedPath(file.path) : FixturePath(file.path);
  if (file.shared && !FileExists(path)) GTEST_SKIP() << "real file missing: " << path;
  ASSERT_TRUE(FileExists(path)) << path;
  std::vector<int16_t> reference;
  std::string error;
  ASSERT_TRUE(DecodeWithFfmpeg(path, &reference, &error)) << error;
  ASSERT_NO_FATAL_FAILURE(LoadStream(path));
  ASSERT_FALSE(stream.audio.empty());

  StartDecoder();
  ASSERT_EQ(decoder->GetError(), 0);
  FeedPackets(0, stream.audio.size());
  EndInput();
  const std::vector<DecodedFrame> frames = Drain();

  ASSERT_FALSE(frames.empty());
  EXPECT_TRUE(frames[0].IsMarker());
  EXPECT_EQ(frames[0].timestamp, TimestampOfPacket(0));
  for (size_t i = 1; i < frames.size(); ++i) {
    EXPECT_FALSE(frames[i].IsMarker()) << "frame " << i;
    EXPECT_EQ(frames[i].channels, static_cast<uint32_t>(stream.channels));
    EXPECT_GT(frames[i].timestamp, TimestampOfPacket(0)) << "the first packet gives no samples";
  }
  // One frame per packet after the first, each carrying its own block's time.
  ASSERT_EQ(frames.size(), stream.audio.size());
  for (size_t i = 1; i < frames.size(); ++i) EXPECT_EQ(frames[i].timestamp, TimestampOfPacket(i));
  ExpectMatchesReference(Concatenate(frames), reference, stream.channels);
  EXPECT_EQ(Vorbis().GetBlocksDecoded(), static_cast<int32_t>(stream.audio.size()));
  EXPECT_EQ(Vorbis().GetSynthesisErrors(), 0);
}

const ReferenceFile kReferenceFiles[] = {
    {"FixtureMono44k", "vorbis_mono44k.webm", false},
    {"FixtureStereo48k", "vorbis_stereo48k.webm", false},
    {"NodeEbmlStereo44k", "node-ebml/test.webm", true},
    {"FfmpegJsStereo48k", "ffmpeg.js/test.webm", true},
    {"Bug1592193Stereo44k", "nestegg/bug1592193.webm", true},
    {"BigBuckBunnyMono44k", "music-metadata/big-buck-bunny_trailer-short.vp8.webm", true},
    {"DemoShortMono44k", "nestegg/demo_short.webm", true},  // a single audio packet: the marker alone
    {"Simple51", "matroska-demuxer/simple.mkv", true},
    {"MultiSeekhead51", "matroska-demuxer/multi_seekhead.mkv", true},
    {"NoClusterPosition51", "matroska-demuxer/no_cluster_position.mkv", true},
};
// The same through the reader; it does not open no_cluster_position.mkv (error 1).
const ReferenceFile* const kReaderReferenceFiles = kReferenceFiles;
const size_t kReaderReferenceFileCount = std::size(kReferenceFiles) - 1;

std::string ReferenceFileName(const ::testing::TestParamInfo<ReferenceFile>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Files, VorbisReferenceTest, ::testing::ValuesIn(kReferenceFiles), ReferenceFileName);

TEST_F(VorbisDecoderTest, Decode_StereoInterleavesLeftThenRight) {
  // The fixture's left channel is a 0.8 tone, its right channel a 0.1 tone.
  ASSERT_NO_FATAL_FAILURE(LoadStream(FixturePath("vorbis_stereo48k.webm")));
  StartDecoder();
  FeedPackets(0, stream.audio.size());
  EndInput();
  const std::vector<DecodedFrame> frames = Drain();
  int leftPeak = 0;
  int rightPeak = 0;
  for (const DecodedFrame& frame : frames) {
    ASSERT_EQ(frame.values.size(), 2 * size_t{frame.samples});
    for (size_t j = 0; j < frame.samples; ++j) {
      leftPeak = std::max(leftPeak, abs(frame.values[2 * j]));
      rightPeak = std::max(rightPeak, abs(frame.values[2 * j + 1]));
    }
  }
  EXPECT_NEAR(leftPeak, 0.8 * 32767, 0.05 * 32767);
  EXPECT_NEAR(rightPeak, 0.1 * 32767, 0.03 * 32767);
}

// The container may declare another channel count than the stream: frames carry
// the container's, extra channels are silent and surplus planes are not read.
TEST_F(VorbisDecoderTest, Decode_ContainerChannelCountDiffersFromStream) {
  const struct {
    const char* file;
    int containerChannels;
  } cases[] = {{"vorbis_mono44k.webm", 3}, {"vorbis_stereo48k.webm", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<int16_t> reference;
    std::string error;
    ASSERT_TRUE(DecodeWithFfmpeg(FixturePath(c.file), &reference, &error)) << error;
    stream = VorbisPackets();
    ASSERT_NO_FATAL_FAILURE(LoadStream(FixturePath(c.file)));
    const int streamChannels = stream.channels;
    metadata.channels = c.containerChannels;
    packets.Clear();
    StartDecoder();
    FeedPackets(0, stream.audio.size());
    EndInput();
    const std::vector<DecodedFrame> frames = Drain();
    const std::vector<int16_t> ours = Concatenate(frames);
    for (size_t i = 1; i < frames.size(); ++i) ASSERT_EQ(frames[i].channels, uint32_t(c.containerChannels));

    const size_t sampleFrames = reference.size() / streamChannels;
    ASSERT_EQ(ours.size(), sampleFrames * c.containerChannels);
    size_t mismatches = 0;
    for (size_t j = 0; j < sampleFrames; ++j) {
      for (int ch = 0; ch < c.containerChannels; ++ch) {
        const int expected = ch < streamChannels ? reference[j * streamChannels + ch] : 0;
        if (abs(ours[j * c.containerChannels + ch] - expected) > 1) ++mismatches;
      }
    }
    EXPECT_EQ(mismatches, 0u);
    decoder.reset();
    packets.Clear();
  }
}

TEST_F(VorbisDecoderTest, Decode_LacedPacketsShareTheBlockTimestamp) {
  ASSERT_NO_FATAL_FAILURE(LoadStream(FixturePath("vorbis_stereo48k.webm")));
  std::vector<int16_t> reference;
  std::string error;
  ASSERT_TRUE(DecodeWithFfmpeg(FixturePath("vorbis_stereo48k.webm"), &reference, &error)) << error;
  StartDecoder();
  Feed(ScriptedBlock::Audio(0, {stream.audio[0]}));
  Feed(ScriptedBlock::Audio(40 * kMs, {stream.audio[1], stream.audio[2], stream.audio[3]}));
  Feed(ScriptedBlock::Audio(80 * kMs, {stream.audio[4]}));
  EndInput();
  const std::vector<DecodedFrame> frames = Drain();

  ASSERT_EQ(frames.size(), 5u);
  EXPECT_TRUE(frames[0].IsMarker());
  EXPECT_EQ(frames[0].timestamp, 0);
  for (size_t i = 1; i <= 3; ++i) EXPECT_EQ(frames[i].timestamp, 40 * kMs) << "frame " << i;
  EXPECT_EQ(frames[4].timestamp, 80 * kMs);
  EXPECT_EQ(Vorbis().GetBlocksDecoded(), 5);
  // The laced packets are decoded in order, as if each had its own block.
  std::vector<int16_t> ours = Concatenate(frames);
  ASSERT_LE(ours.size(), reference.size());
  reference.resize(ours.size());
  ExpectMatchesReference(ours, reference, 2);
}

// A packet that libvorbis rejects and a laced frame that cannot be read are
// skipped; decoding goes on with the next packet.
TEST_F(VorbisDecoderTest, Decode_SkipsRejectedAndUnreadablePackets) {
  ASSERT_NO_FATAL_FAILURE(LoadStream(FixturePath("vorbis_mono44k.webm")));
  StartDecoder();
  FeedPackets(0, 4);
  const ByteVector notAudio = stream.headers[0];  // a header packet where audio is expected
  ScriptedBlock* mixed = ScriptedBlock::Audio(4 * kMs, {notAudio, stream.audio[4], stream.audio[5]});
  mixed->unreadable = {2};
  Feed(mixed);
  Feed(ScriptedBlock::Audio(6 * kMs, {stream.audio[6]}));
  EndInput();
  const std::vector<DecodedFrame> frames = Drain();

  EXPECT_EQ(Vorbis().GetSynthesisErrors(), 1);
  EXPECT_EQ(Vorbis().GetBlocksDecoded(), 6);  // packets 0 to 4 and 6
  std::vector<int64_t> timestamps;
  for (const DecodedFrame& frame : frames) timestamps.push_back(frame.timestamp);
  EXPECT_THAT(timestamps, ::testing::ElementsAre(0, 1 * kMs, 2 * kMs, 3 * kMs, 4 * kMs, 6 * kMs));
}

// ---------------------------------------------------------------------------
// Flush markers and decode-only blocks

TEST_F(VorbisDecoderTest, Flush_DecodeOnlyBlocksThenMarkerWithFirstDecodedTimestamp) {
  ASSERT_NO_FATAL_FAILURE(LoadStream(FixturePath("vorbis_stereo48k.webm")));
  StartDecoder();
  FeedPackets(0, 10);
  Feed(ScriptedBlock::Flush(100 * kMs));
  for (size_t i = 10; i < 13; ++i) Feed(ScriptedBlock::DecodeOnly(TimestampOfPacket(i), stream.audio[i]));
  FeedPackets(13, 20);
  EndInput();
  // Fewer than 30 frames on either side of the flush: the decoder never waits,
  // and what it queued before the flush is gone once it has ended the queue.
  ASSERT_TRUE(WaitUntilOutputEnded());
  const std::vector<DecodedFrame> frames = Drain();

  ASSERT_EQ(frames.size(), 8u);
  EXPECT_TRUE(frames[0].IsMarker());
  EXPECT_EQ(frames[0].timestamp, TimestampOfPacket(13));
  for (size_t i = 1; i < frames.size(); ++i) {
    EXPECT_FALSE(frames[i].IsMarker());
    EXPECT_EQ(frames[i].timestamp, TimestampOfPacket(12 + i)) << "frame " << i;
  }
  EXPECT_EQ(Vorbis().GetBlocksDecoded(), 17) << "decode-only blocks are not decoded";
}

TEST_F(VorbisDecoderTest, Flush_WhileOutputQueueFullEmptiesItIntoThePool) {
  ASSERT_NO_FATAL_FAILURE(LoadStream(FixturePath("vorbis_stereo48k.webm")));
  StartDecoder();
  // The marker and 29 frames fill the queue; nobody consumes.
  FeedPackets(0, 30);
  ASSERT_TRUE(WaitUntil([this] { return Vorbis().GetBlocksDecoded() == 30; }));
  EXPECT_EQ(Output().Count(), 30u);
  const uint64_t allocationsBeforeFlush = tavik_testing::AllocationsForTag("PcmFrame");

  Feed(ScriptedBlock::Flush(0));
  FeedPackets(30, 36);
  EndInput();
  ASSERT_TRUE(WaitUntilOutputEnded()) << "a push after the flush waited on the cleared queue";
  // The marker, then one frame for each of the six packets.
  EXPECT_EQ(Output().Count(), 7u);
  // At least the marker's block comes back from the pool, exactly matched.
  EXPECT_LT(tavik_testing::AllocationsForTag("PcmFrame"), allocationsBeforeFlush + 7);
  const std::vector<DecodedFrame> frames = Drain();
  ASSERT_EQ(frames.size(), 7u);
  EXPECT_TRUE(frames[0].IsMarker());
  EXPECT_EQ(frames[0].timestamp, TimestampOfPacket(30));
  for (size_t i = 1; i < frames.size(); ++i) EXPECT_EQ(frames[i].timestamp, TimestampOfPacket(29 + i));
}

// ---------------------------------------------------------------------------
// Lifecycle

TEST_F(VorbisDecoderTest, End_PacketQueueEndedWhileThreadWaits) {
  ASSERT_NO_FATAL_FAILURE(LoadStream(FixturePath("vorbis_mono44k.webm")));
  StartDecoder();
  ASSERT_TRUE(WaitUntil([this] { return DecodeThreadZones(true) == 1; }));
  EXPECT_FALSE(Output().IsEnded());
  EndInput();
  ASSERT_TRUE(WaitUntilOutputEnded());
  EXPECT_EQ(Output().Count(), 0u);
  EXPECT_FALSE(Output().PopFront()) << "an ended, empty queue returns at once";
  // The thread waits for a seek to reopen the packet queue until the decoder goes.
  EXPECT_EQ(DecodeThreadZones(false), 0);
  packets.SetEnded();
  decoder.reset();
  EXPECT_EQ(DecodeThreadZones(false), 1) << "the thread left its zone";
}

// A seek after the reader has reached the end of the data reopens the packet
// queue: the decoder must decode again rather than having ended for good.
TEST_F(VorbisDecoderTest, End_SeekAfterEndOfDataDecodesAgain) {
  ASSERT_NO_FATAL_FAILURE(LoadStream(FixturePath("vorbis_stereo48k.webm")));
  StartDecoder();
  FeedPackets(0, 10);
  EndInput();
  ASSERT_TRUE(WaitUntilOutputEnded());
  Drain();

  packets.Clear();  // what the reader's seek does
  Feed(ScriptedBlock::Flush(0));
  FeedPackets(10, 15);
  EndInput();
  ASSERT_TRUE(WaitUntil([this] { return Output().Count() == 6 && Output().IsEnded(); }));
  const std::vector<DecodedFrame> frames = Drain();
  ASSERT_EQ(frames.size(), 6u);
  EXPECT_TRUE(frames[0].IsMarker());
  EXPECT_EQ(frames[0].timestamp, TimestampOfPacket(10));
  for (size_t i = 1; i < frames.size(); ++i) EXPECT_EQ(frames[i].timestamp, TimestampOfPacket(9 + i));
}

TEST_F(VorbisDecoderTest, Destroy_WhileBlockedOnFullOutputQueue) {
  ASSERT_NO_FATAL_FAILURE(LoadStream(FixturePath("vorbis_stereo48k.webm")));
  StartDecoder();
  FeedPackets(0, 60);
  ASSERT_TRUE(WaitUntil([this] { return Output().Count() == 30; }));
  EndInput();
  decoder.reset();  // must not hang; every queued and pooled frame is freed
  EXPECT_EQ(tavik_testing::LiveBlocksForTag("PcmFrame"), 0u);
}

TEST_F(VorbisDecoderTest, Destroy_WhileDecoding) {
  ASSERT_NO_FATAL_FAILURE(LoadStream(FixturePath("vorbis_mono44k.webm")));
  StartDecoder();
  FeedPackets(0, stream.audio.size());
  std::thread consumer([this] { DrainUntilEnded(Output()); });
  ASSERT_TRUE(WaitUntil([this] { return Vorbis().GetBlocksDecoded() > 10; }));
  // As the controller tears down: the packet and PCM queues end, the sink stops,
  // then the decoder goes while its thread may still be decoding.
  EndInput();
  Output().SetEnded();
  consumer.join();
  decoder.reset();
}

// ---------------------------------------------------------------------------
// Frame pool

TEST_F(VorbisDecoderTest, Pool_ReusesExactMatchGivenBackLast) {
  VorbisDecoder pooled(&metadata, &packets);  // codec 0: no thread
  ASSERT_EQ(pooled.GetError(), 1);
  PcmFrame* stereoA = PcmFrame::Allocate(2, 100);
  PcmFrame* stereoB = PcmFrame::Allocate(2, 100);
  PcmFrame* mono = PcmFrame::Allocate(1, 100);
  PcmFrame* marker = PcmFrame::Allocate(0, 0);
  ASSERT_TRUE(stereoA && stereoB && mono && marker);
  stereoA->channels = 2, stereoA->samples = 100;
  stereoB->channels = 2, stereoB->samples = 100;
  mono->channels = 1, mono->samples = 100;
  pooled.Release(stereoA);
  pooled.Release(mono);
  pooled.Release(stereoB);
  pooled.Release(marker);

  const uint64_t allocated = tavik_testing::AllocationsForTag("PcmFrame");
  EXPECT_EQ(VorbisDecoderTestAccess::AllocatePcmFrame(pooled, 2, 100), stereoB);
  EXPECT_EQ(VorbisDecoderTestAccess::AllocatePcmFrame(pooled, 0, 0), marker);
  EXPECT_EQ(VorbisDecoderTestAccess::AllocatePcmFrame(pooled, 2, 100), stereoA);
  EXPECT_EQ(tavik_testing::AllocationsForTag("PcmFrame"), allocated);

  // No exact match (same values, other shape): a new block of the requested size.
  tavik_testing::StartAllocationLog();
  PcmFrame* other = VorbisDecoderTestAccess::AllocatePcmFrame(pooled, 2, 50);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, mono);
  const std::vector<tavik_testing::AllocationRecord> log = tavik_testing::TakeAllocationLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].tag, "PcmFrame");
  EXPECT_EQ(log[0].size, sizeof(PcmFrame) + 2 * 50 * sizeof(int16_t));

  // Given back to the pool, all of them are freed with the decoder.
  pooled.Release(stereoA);
  pooled.Release(stereoB);
  pooled.Release(marker);
  pooled.Release(other);
}

// No PcmFrame to be had: the samples are dropped and counted, and nothing ever
// reaches the queue ahead of the marker.
TEST_F(VorbisDecoderTest, Allocation_FailedFramesAreDroppedAndCounted) {
  const struct {
    const char* name;
    uint64_t failures;  // PcmFrame allocations refused from the start; 0 for all
    size_t firstMarkerPacket;
  } cases[] = {
      {"first marker", 1, 1},
      {"two markers", 2, 2},
      {"every frame", 0, SIZE_MAX},
  };
  ASSERT_NO_FATAL_FAILURE(LoadStream(FixturePath("vorbis_mono44k.webm")));
  std::vector<int16_t> reference;
  std::string error;
  ASSERT_TRUE(DecodeWithFfmpeg(FixturePath("vorbis_mono44k.webm"), &reference, &error)) << error;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    packets.Clear();
    if (c.failures)
      tavik_testing::FailNextAllocations(c.failures, "PcmFrame");
    else
      tavik_testing::FailAllAllocations("PcmFrame");
    StartDecoder();
    FeedPackets(0, stream.audio.size());
    EndInput();
    const std::vector<DecodedFrame> frames = Drain();
    tavik_testing::ClearAllocationFailures();

    uint64_t delivered = 0;
    for (const DecodedFrame& frame : frames) delivered += frame.samples;
    EXPECT_EQ(delivered + Vorbis().GetSamplesDropped(), reference.size()) << "every sample delivered or counted";
    if (c.firstMarkerPacket == SIZE_MAX) {
      EXPECT_TRUE(frames.empty());
    } else {
      ASSERT_FALSE(frames.empty());
      EXPECT_TRUE(frames[0].IsMarker());
      EXPECT_EQ(frames[0].timestamp, TimestampOfPacket(c.firstMarkerPacket));
      for (size_t i = 1; i < frames.size(); ++i) EXPECT_FALSE(frames[i].IsMarker());
    }
    decoder.reset();
  }
}

// ---------------------------------------------------------------------------
// Through the WebM reader

// The reader and the decoder as the controller wires them, over a file in memory.
class VorbisWebMTest : public LeakCheckedTest {
 protected:
  void TearDown() override {
    // The controller's order: stop the reader (ends the packet queues), delete
    // the decoder, then the reader.
    if (parser) parser->Stop();
    decoder.reset();
    parser.reset();
    LeakCheckedTest::TearDown();
  }

  void Open(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    stream = std::make_unique<TestMemoryStream>(file.data(), file.data() + file.size());
    // Both tracks, as the controller asks with a sink: the video packets wait
    // unread in their unbounded queue until the reader is deleted.
    parser.reset(CreateVideoContainerParser(stream.get(), 3, 0, false));
    ASSERT_NE(parser, nullptr);
    ASSERT_TRUE(WaitUntil([this] { return parser->IsMetadataReady() || parser->GetError() != 0; }));
    ASSERT_EQ(parser->GetError(), 0);
    ASSERT_NE(parser->GetAudioQueue(), nullptr);
    const AudioMetadata* metadata = parser->GetAudioMetadata();
    ASSERT_EQ(metadata->codec, 1);
    decoder.reset(CreateAudioDecoder(metadata, parser->GetAudioQueue()));
    ASSERT_NE(decoder, nullptr);
    ASSERT_EQ(decoder->GetError(), 0);
  }

  void Close() {
    parser->Stop();
    decoder.reset();
    parser.reset();
    stream.reset();
  }

  PcmFrameQueue& Output() { return *decoder->GetOutputQueue(); }
  VorbisDecoder& Vorbis() { return *static_cast<VorbisDecoder*>(decoder.get()); }
  int Channels() { return parser->GetAudioMetadata()->channels; }

  std::vector<uint8_t> file;
  std::unique_ptr<TestMemoryStream> stream;
  std::unique_ptr<IVideoContainerParser> parser;
  std::unique_ptr<IAudioDecoder> decoder;
};

class VorbisWebMReferenceTest : public VorbisWebMTest, public ::testing::WithParamInterface<ReferenceFile> {};

// Each frame carries the time of the block its packet came in (laced packets
// share it), and the samples equal ffmpeg's decode.
TEST_P(VorbisWebMReferenceTest, Decode_ThroughReaderMatchesFfmpeg) {
  const ReferenceFile& reference = GetParam();
  const std::string path = reference.shared ? SharedPath(reference.path) : FixturePath(reference.path);
  if (reference.shared && !FileExists(path)) GTEST_SKIP() << "real file missing: " << path;
  std::vector<int16_t> pcm;
  std::vector<int64_t> times;
  std::string error;
  ASSERT_TRUE(DecodeWithFfmpeg(path, &pcm, &error)) << error;
  ASSERT_TRUE(ProbeAudioBlockTimes(path, &times, &error)) << error;
  ASSERT_FALSE(times.empty());
  ASSERT_NO_FATAL_FAILURE(Open(path));

  const std::vector<DecodedFrame> frames = DrainUntilEnded(Output());
  ASSERT_EQ(frames.size(), times.size()) << "the marker, then one frame for each packet after the first";
  EXPECT_EQ(Vorbis().GetBlocksDecoded(), int32_t(times.size()));
  EXPECT_TRUE(frames[0].IsMarker());
  EXPECT_EQ(frames[0].timestamp, times[0]);
  for (size_t i = 1; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].timestamp, times[i]) << "frame " << i;
    EXPECT_EQ(frames[i].channels, uint32_t(Channels()));
  }
  ExpectMatchesReference(Concatenate(frames), pcm, Channels());
}

INSTANTIATE_TEST_SUITE_P(Files, VorbisWebMReferenceTest,
                         ::testing::ValuesIn(kReaderReferenceFiles, kReaderReferenceFiles + kReaderReferenceFileCount),
                         ReferenceFileName);

// A seek while the decoder waits on a full PCM queue: after the reader's flush
// marker and its decode-only blocks, the decoder's marker carries the time of
// the first block at or after the target, and from the second block on the
// samples are those of an uninterrupted decode.
TEST_F(VorbisWebMTest, Seek_MarkerCarriesFirstBlockAtTarget) {
  const std::string path = FixturePath("vorbis_stereo48k.webm");
  const int64_t target = 2000 * kMs;
  std::vector<int64_t> times;
  std::string error;
  ASSERT_TRUE(ProbeAudioBlockTimes(path, &times, &error)) << error;
  const size_t firstAtTarget = std::lower_bound(times.begin(), times.end(), target) - times.begin();
  ASSERT_LT(firstAtTarget + 2, times.size());

  ASSERT_NO_FATAL_FAILURE(Open(path));
  const std::vector<DecodedFrame> uninterrupted = DrainUntilEnded(Output());
  ASSERT_EQ(uninterrupted.size(), times.size());
  Close();

  ASSERT_NO_FATAL_FAILURE(Open(path));
  ASSERT_TRUE(WaitUntil([this] { return Output().Count() == 30; }));
  // As the controller seeks: the reader first, then the PCM queue is cleared.
  parser->Seek(static_cast<uint64_t>(target));
  Output().Clear();
  const std::vector<DecodedFrame> frames = DrainUntilEnded(Output());

  const auto marker = std::find_if(frames.begin(), frames.end(), [](const auto& f) { return f.IsMarker(); });
  ASSERT_NE(marker, frames.end());
  // Ahead of the marker only what was left of the block being decoded when the queue was cleared.
  EXPECT_LE(marker - frames.begin(), 1);
  for (auto it = frames.begin(); it != marker; ++it) EXPECT_LT(it->timestamp, target);
  EXPECT_EQ(marker->timestamp, times[firstAtTarget]);
  const std::vector<DecodedFrame> afterMarker(marker + 1, frames.end());
  ASSERT_EQ(afterMarker.size(), times.size() - firstAtTarget);
  for (size_t i = 0; i < afterMarker.size(); ++i) {
    const DecodedFrame& frame = afterMarker[i];
    const DecodedFrame& expected = uninterrupted[firstAtTarget + i];
    EXPECT_FALSE(frame.IsMarker());
    EXPECT_EQ(frame.timestamp, expected.timestamp) << "frame " << i;
    if (i == 0) continue;  // overlaps the block decoded before the gap
    ASSERT_EQ(frame.values.size(), expected.values.size()) << "frame " << i;
    size_t mismatches = 0;
    for (size_t j = 0; j < frame.values.size(); ++j) mismatches += abs(frame.values[j] - expected.values[j]) > 1;
    EXPECT_EQ(mismatches, 0u) << "frame " << i;
  }
}

}  // namespace
