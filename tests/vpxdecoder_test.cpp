// The video decoder: pools, the decode thread (alpha, lacing, lateness,
// decode-only, flush, failures), the conversion thread (late pictures, the
// flush marker) and the factory. Pictures are checked against vpxdec's decode
// of the same frames and against the conversion formula computed pixel by pixel.
#include "vpxdecoder.h"

#include <gtest/gtest.h>
#include <string.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ivideocontainerparser.h"
#include "ivideodecoder.h"
#include "leakcheck.h"
#include "tavik_testing.h"
#include "testencodedframe.h"
#include "testmemorystream.h"
#include "vpxreference.h"

namespace {

using vpxreference::IvfFile;
using vpxreference::Planes;

const int64_t kFrameNs = 100000000;              // 10 fps fixtures
const uint64_t kThreshold = 5000000000;          // a skip threshold well inside the test timestamps
const int64_t kBehind = static_cast<int64_t>(kThreshold);
const char kYuvTag[] = "VpxDecoder::YuvFrame";

std::string FixturePath(const std::string& name) { return std::string(KINETTO_FIXTURES_DIR) + "/" + name; }

IvfFile LoadIvf(const std::string& name) {
  IvfFile file;
  EXPECT_TRUE(vpxreference::ReadIvf(FixturePath(name), &file)) << name;
  return file;
}

// A block as the reader would queue it: laced frames sharing one timestamp,
// optional alpha data, the decode-only flag, or a flush marker. The bytes are
// borrowed from fixtures that outlive the decoder.
class ScriptedBlock : public IEncodedFrame {
 public:
  ScriptedBlock(std::vector<const std::vector<uint8_t>*> frames, int64_t timestamp,
                const std::vector<uint8_t>* alpha = nullptr, bool decodeOnly = false)
      : frames(std::move(frames)), timestamp(timestamp), alpha(alpha), decodeOnly(decodeOnly) {}
  static ScriptedBlock* Marker(int64_t timestamp) {
    auto* marker = new ScriptedBlock({}, timestamp);
    marker->discontinuity = true;
    return marker;
  }

  uint32_t GetDataCount() override { return static_cast<uint32_t>(frames.size()); }
  int64_t GetTimestamp() override { return timestamp; }
  bool IsDiscontinuity() override { return discontinuity; }
  bool GetData(uint32_t index, const uint8_t** data, size_t* size) override {
    if (index >= frames.size() || !frames[index]) return false;
    *data = frames[index]->data();
    *size = frames[index]->size();
    return true;
  }
  bool GetAlphaData(const uint8_t** data, size_t* size) override {
    if (!alpha) return false;
    *data = alpha->data();
    *size = alpha->size();
    return true;
  }
  bool IsDecodeOnly() override { return decodeOnly; }

 private:
  std::vector<const std::vector<uint8_t>*> frames;
  int64_t timestamp;
  const std::vector<uint8_t>* alpha;
  bool decodeOnly;
  bool discontinuity = false;
};

// A YuvFrame as the conversion thread gave it back: its planes, or for long
// files only their digests.
struct SeenPicture {
  int64_t timestamp;
  uint32_t width, height, chromaShift;
  bool hasAlpha;
  std::vector<uint8_t> y, u, v, alpha;
  std::string yuvMd5;    // Y, U, V planes in order, as vpxdec --md5 --i420 hashes a frame
  std::string alphaMd5;  // empty without an alpha plane
};

// The decoder, recording every picture's packed planes as it returns to the
// pool. Destroyed only after its output has ended, so no thread still calls it.
class RecordingDecoder : public VpxDecoder {
 public:
  using VpxDecoder::Release;
  RecordingDecoder(const VideoMetadata* metadata, VideoPacketQueue* packets, bool keepPlanes = true)
      : VpxDecoder(metadata, packets), keepPlanes(keepPlanes) {}

  void Release(YuvFrame* frame) override {
    if (frame->width != 0) Record(*frame);
    VpxDecoder::Release(frame);
  }

  std::vector<SeenPicture> TakeSeen() {
    std::lock_guard<std::mutex> lock(seenMutex);
    return std::move(seenPictures);
  }

 private:
  void Record(const YuvFrame& frame) {
    SeenPicture seen{frame.timestamp, frame.width, frame.height, frame.chromaShift, frame.alphaPlane != nullptr,
                     {}, {}, {}, {}, {}, {}};
    const size_t luma = size_t{frame.width} * frame.height;
    const size_t chroma = size_t{frame.ChromaWidth()} * frame.ChromaHeight();
    vpxreference::Md5 md5;
    md5.Update(frame.yPlane, luma);
    md5.Update(frame.uPlane, chroma);
    md5.Update(frame.vPlane, chroma);
    seen.yuvMd5 = md5.HexDigest();
    if (frame.alphaPlane) seen.alphaMd5 = vpxreference::Md5Hex(frame.alphaPlane, luma);
    if (keepPlanes) {
      seen.y.assign(frame.yPlane, frame.yPlane + luma);
      seen.u.assign(frame.uPlane, frame.uPlane + chroma);
      seen.v.assign(frame.vPlane, frame.vPlane + chroma);
      if (frame.alphaPlane) seen.alpha.assign(frame.alphaPlane, frame.alphaPlane + luma);
    }
    std::lock_guard<std::mutex> lock(seenMutex);
    seenPictures.push_back(std::move(seen));
  }

  const bool keepPlanes;
  std::mutex seenMutex;
  std::vector<SeenPicture> seenPictures;
};

struct Output {
  int64_t timestamp;
  uint32_t width, height;
  std::vector<uint8_t> pixels;
  float averageColor[4];
};

// Reference planes packed the way a YuvFrame holds them: chroma rows of
// (w + 1) >> 1 samples, height >> 1 rows (at least one); packed row r takes the
// image's chroma row (r << shift) >> verticalShift.
Planes PackLikeYuvFrame(const Planes& image, uint32_t shift, uint32_t verticalShift) {
  Planes packed;
  packed.width = image.width;
  packed.height = image.height;
  packed.chromaWidth = YuvFrame::ChromaWidth(image.width, shift);
  packed.chromaHeight = YuvFrame::ChromaHeight(image.height, shift);
  packed.y = image.y;
  packed.alpha = image.alpha;
  for (uint32_t row = 0; row < packed.chromaHeight; ++row) {
    const size_t from = size_t{(row << shift) >> verticalShift} * image.chromaWidth;
    packed.u.insert(packed.u.end(), image.u.begin() + from, image.u.begin() + from + packed.chromaWidth);
    packed.v.insert(packed.v.end(), image.v.begin() + from, image.v.begin() + from + packed.chromaWidth);
  }
  return packed;
}

void ExpectPlanesEqual(const SeenPicture& seen, const Planes& expected, const std::string& what) {
  EXPECT_EQ(seen.width, expected.width) << what;
  EXPECT_EQ(seen.height, expected.height) << what;
  EXPECT_TRUE(seen.y == expected.y) << what << ": luma differs";
  EXPECT_TRUE(seen.u == expected.u) << what << ": U differs";
  EXPECT_TRUE(seen.v == expected.v) << what << ": V differs";
}

// The output must be the formula applied to the planes the decoder packed.
void ExpectConvertedFrom(const Output& output, const SeenPicture& seen, const std::string& what) {
  const std::vector<uint8_t> expected = vpxreference::ExpectedBgra(
      seen.y.data(), seen.u.data(), seen.v.data(), seen.hasAlpha ? seen.alpha.data() : nullptr, seen.width,
      seen.height, seen.chromaShift, YuvFrame::ChromaWidth(seen.width, seen.chromaShift),
      YuvFrame::ChromaHeight(seen.height, seen.chromaShift));
  EXPECT_EQ(output.timestamp, seen.timestamp) << what;
  EXPECT_TRUE(output.pixels == expected) << what << ": BGRA differs from the formula";
  float average[4];
  vpxreference::ExpectedAverageColor(expected, average);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(output.averageColor[i], average[i]) << what << " channel " << i;
}

class VpxDecoderTest : public LeakCheckedTest {
 protected:
  void TearDown() override {
    if (packets) packets->SetEnded();  // a decode thread waiting for input must see the end
    decoder.reset();
    plainDecoder.reset();
    packets.reset();
    LeakCheckedTest::TearDown();
  }

  void Start(int32_t codec) {
    metadata.codec = codec;
    packets.emplace(1000);
    decoder.emplace(&metadata, &*packets);
  }

  void Push(ScriptedBlock* block) { packets->Push(block); }
  // One block per IVF frame at kFrameNs intervals from `first`, with the alpha stream's frame beside it.
  void PushAll(const IvfFile& file, const IvfFile* alpha = nullptr, int64_t first = 0) {
    for (size_t i = 0; i < file.frames.size(); ++i)
      Push(new ScriptedBlock({&file.frames[i]}, first + static_cast<int64_t>(i) * kFrameNs,
                             alpha ? &alpha->frames[i] : nullptr));
  }
  void EndInput() { packets->SetEnded(); }

  // Pops every picture until the output ends.
  std::vector<Output> Drain(VideoFrameQueue* queue = nullptr) {
    if (!queue) queue = decoder->GetOutputQueue();
    std::vector<Output> outputs;
    for (;;) {
      VideoFrameQueue::Entry entry = queue->PopFront();
      if (!entry) break;
      Output output{entry->timestamp, entry->width, entry->height,
                    std::vector<uint8_t>(entry->pixels, entry->pixels + size_t{entry->width} * entry->height * 4),
                    {}};
      for (int i = 0; i < 4; ++i) output.averageColor[i] = entry->averageColor[i];
      outputs.push_back(std::move(output));
    }
    return outputs;
  }

  std::vector<int64_t> Timestamps(const std::vector<Output>& outputs) {
    std::vector<int64_t> timestamps;
    for (const Output& output : outputs) timestamps.push_back(output.timestamp);
    return timestamps;
  }

  // Waits on a condition that the decoder threads make true; generous for sanitizer builds.
  template <typename Condition>
  bool WaitFor(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  VideoMetadata metadata;
  std::optional<VideoPacketQueue> packets;
  std::optional<RecordingDecoder> decoder;
  std::optional<VpxDecoder> plainDecoder;
};

// ---------------------------------------------------------------------------
// Factory, construction, pools

TEST_F(VpxDecoderTest, CreateVideoDecoder_ByCodec) {
  struct Case {
    int32_t codec;
    bool created;
  };
  const Case cases[] = {{0, false}, {1, true}, {2, true}, {3, false}, {-1, false}};
  VideoPacketQueue queue(30);
  for (const Case& c : cases) {
    VideoMetadata video;
    video.codec = c.codec;
    const uint64_t before = tavik_testing::AllocationsForTag("CreateVideoDecoder/VpxDecoder");
    IVideoDecoder* created = CreateVideoDecoder(&video, &queue);
    EXPECT_EQ(created != nullptr, c.created) << "codec " << c.codec;
    EXPECT_EQ(tavik_testing::AllocationsForTag("CreateVideoDecoder/VpxDecoder") - before, c.created ? 1u : 0u);
    if (created) {
      EXPECT_EQ(created->GetError(), 0);
      ASSERT_NE(created->GetOutputQueue(), nullptr);
      queue.SetEnded();
      delete created;  // runs the destructor and returns the block to the tracked free
      queue.Clear();
    }
  }
}

TEST_F(VpxDecoderTest, CreateVideoDecoder_OutOfMemoryGivesNull) {
  VideoPacketQueue queue(30);
  VideoMetadata video;
  video.codec = 2;
  tavik_testing::FailNextAllocations(1, "CreateVideoDecoder/VpxDecoder");
  EXPECT_EQ(CreateVideoDecoder(&video, &queue), nullptr);
}

TEST_F(VpxDecoderTest, Construct_RegistersPoolMutexAndNamesThreadZones) {
  tavik_testing::TakeZoneEvents();
  const uint64_t mutexesBefore = tavik_testing::RegisteredMutexCount("VpxDecoder", "m_poolMutex");
  Start(1);
  EXPECT_EQ(tavik_testing::RegisteredMutexCount("VpxDecoder", "m_poolMutex"), mutexesBefore + 1);
  EndInput();
  Drain();
  decoder.reset();
  int opened = 0, closed = 0;
  for (const auto& event : tavik_testing::TakeZoneEvents()) {
    if (event.name != "VpxDecoder::DecodeThread" && event.name != "VpxDecoder::ConvertThread") continue;
    if (event.open) {
      EXPECT_EQ(event.level, 2);
    }
    (event.open ? opened : closed) += 1;
  }
  EXPECT_EQ(opened, 2);
  EXPECT_EQ(closed, 2);
}

TEST_F(VpxDecoderTest, Construct_UnsupportedCodecSetsErrorAndRunsNoThread) {
  tavik_testing::TakeZoneEvents();
  Start(0);
  EXPECT_EQ(decoder->GetError(), 1);
  EndInput();
  // No conversion thread ends the output: it stays open and empty.
  EXPECT_FALSE(decoder->GetOutputQueue()->IsEnded());
  EXPECT_EQ(decoder->GetOutputQueue()->Count(), 0u);
  decoder.reset();
  EXPECT_TRUE(tavik_testing::TakeZoneEvents().empty());
}

// The pools are exercised on a decoder without threads (codec 0).
TEST_F(VpxDecoderTest, AllocateYuvFrame_LaysOutPlanesBehindTheHeader) {
  struct Case {
    uint32_t width, height, shift;
    bool alpha;
    uint64_t chromaBytes;  // one chroma plane
  };
  const Case cases[] = {
      {64, 48, 1, false, 32 * 24}, {33, 17, 1, true, 17 * 8}, {9, 3, 1, false, 5 * 1},
      {7, 1, 1, true, 4 * 1},      {32, 16, 0, true, 32 * 16},
  };
  Start(0);
  for (const Case& c : cases) {
    tavik_testing::StartAllocationLog();
    YuvFrame* frame = decoder->AllocateYuvFrame(c.width, c.height, c.shift, c.alpha);
    ASSERT_NE(frame, nullptr);
    const auto log = tavik_testing::TakeAllocationLog();
    ASSERT_EQ(log.size(), 1u);
    const uint64_t luma = uint64_t{c.width} * c.height;
    EXPECT_EQ(log[0].tag, kYuvTag);
    EXPECT_EQ(log[0].line, 580);
    EXPECT_EQ(log[0].size, sizeof(YuvFrame) + luma + 2 * c.chromaBytes + (c.alpha ? luma : 0));
    EXPECT_EQ(frame->yPlane, reinterpret_cast<uint8_t*>(frame + 1));
    EXPECT_EQ(frame->uPlane, frame->yPlane + luma);
    EXPECT_EQ(frame->vPlane, frame->uPlane + c.chromaBytes);
    EXPECT_EQ(frame->alphaPlane, c.alpha ? frame->vPlane + c.chromaBytes : nullptr);
    EXPECT_EQ(frame->width, c.width);
    EXPECT_EQ(frame->height, c.height);
    EXPECT_EQ(frame->chromaShift, c.shift);
    decoder->Release(frame);
  }
}

TEST_F(VpxDecoderTest, Pool_ReusesOnlyAnEqualFrame) {
  Start(0);
  YuvFrame* small = decoder->AllocateYuvFrame(64, 48, 1, false);
  VideoFrame* picture = decoder->AllocateVideoFrame(64, 48);
  ASSERT_TRUE(small && picture);
  decoder->Release(small);
  decoder->Release(picture);

  struct Case {
    uint32_t width, height, shift;
    bool alpha;
  };
  // Each differs from the pooled frame in one property: a new frame every time.
  const Case different[] = {{66, 48, 1, false}, {64, 50, 1, false}, {64, 48, 0, false}, {64, 48, 1, true}};
  for (const Case& c : different) {
    YuvFrame* other = decoder->AllocateYuvFrame(c.width, c.height, c.shift, c.alpha);
    EXPECT_NE(other, small);
    decoder->Release(other);
  }
  VideoFrame* otherPicture = decoder->AllocateVideoFrame(48, 64);
  EXPECT_NE(otherPicture, picture);
  decoder->Release(otherPicture);

  // The old size is still pooled and comes back without an allocation.
  const uint64_t liveBefore = tavik_testing::LiveBlocks();
  tavik_testing::StartAllocationLog();
  EXPECT_EQ(decoder->AllocateYuvFrame(64, 48, 1, false), small);
  EXPECT_EQ(decoder->AllocateVideoFrame(64, 48), picture);
  EXPECT_TRUE(tavik_testing::TakeAllocationLog().empty());
  EXPECT_EQ(tavik_testing::LiveBlocks(), liveBefore);
  decoder->Release(small);
  decoder->Release(picture);
}

TEST_F(VpxDecoderTest, Pool_TakesTheMostRecentlyReturnedFrame) {
  Start(0);
  YuvFrame* first = decoder->AllocateYuvFrame(16, 16, 1, false);
  YuvFrame* second = decoder->AllocateYuvFrame(16, 16, 1, false);
  VideoFrame* firstPicture = decoder->AllocateVideoFrame(16, 16);
  VideoFrame* secondPicture = decoder->AllocateVideoFrame(16, 16);
  decoder->Release(first);
  decoder->Release(second);
  decoder->Release(firstPicture);
  decoder->Release(secondPicture);
  EXPECT_EQ(decoder->AllocateYuvFrame(16, 16, 1, false), second);
  EXPECT_EQ(decoder->AllocateYuvFrame(16, 16, 1, false), first);
  EXPECT_EQ(decoder->AllocateVideoFrame(16, 16), secondPicture);
  EXPECT_EQ(decoder->AllocateVideoFrame(16, 16), firstPicture);
  decoder->Release(first);
  decoder->Release(second);
  decoder->Release(firstPicture);
  decoder->Release(secondPicture);
}

TEST_F(VpxDecoderTest, Allocate_RefusesSizesBeyond32BitsAndFailedAllocations) {
  Start(0);
  tavik_testing::StartAllocationLog();
  // 40000 x 30000 x 4 bytes does not fit in 32 bits: refused, never allocated short.
  EXPECT_EQ(decoder->AllocateYuvFrame(40000, 30000, 1, false), nullptr);
  EXPECT_EQ(decoder->AllocateVideoFrame(40000, 30000), nullptr);
  EXPECT_TRUE(tavik_testing::TakeAllocationLog().empty());
  tavik_testing::FailNextAllocations(1, kYuvTag);
  EXPECT_EQ(decoder->AllocateYuvFrame(16, 16, 1, false), nullptr);
  tavik_testing::FailNextAllocations(1, "VideoFrame");
  EXPECT_EQ(decoder->AllocateVideoFrame(16, 16), nullptr);
}

TEST_F(VpxDecoderTest, Release_FlushMarkerGoesToTrackedFreeNotThePool) {
  Start(0);
  auto* marker = static_cast<YuvFrame*>(ZUNDMallocWithTracking(sizeof(YuvFrame), kYuvTag, "test", 1));
  *marker = YuvFrame{nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0};
  const uint64_t live = tavik_testing::LiveBlocks();
  decoder->Release(marker);
  EXPECT_EQ(tavik_testing::LiveBlocks(), live - 1);
}

// ---------------------------------------------------------------------------
// Decoded pictures against vpxdec

struct ReferenceCase {
  const char* file;
  int32_t codec;
  uint32_t xShift, yShift;  // the stream's chroma layout
  uint32_t chromaRows;      // rows the packed chroma planes hold
};

class VpxDecoderReferenceTest : public VpxDecoderTest, public ::testing::WithParamInterface<ReferenceCase> {};

TEST_P(VpxDecoderReferenceTest, PicturesMatchVpxdecAndTheFormula) {
  const ReferenceCase& c = GetParam();
  const IvfFile file = LoadIvf(c.file);
  ASSERT_FALSE(file.frames.empty());
  const std::vector<Planes> reference =
      vpxreference::DecodeWithVpxdec(FixturePath(c.file), file.width, file.height, c.xShift, c.yShift);
  ASSERT_EQ(reference.size(), file.frames.size()) << "vpxdec output";

  Start(c.codec);
  PushAll(file);
  EndInput();
  const std::vector<Output> outputs = Drain();
  const std::vector<SeenPicture> seen = decoder->TakeSeen();
  ASSERT_EQ(seen.size(), file.frames.size());
  ASSERT_EQ(outputs.size(), file.frames.size());
  EXPECT_EQ(decoder->GetDecodedFrameCount(), file.frames.size());
  EXPECT_EQ(decoder->GetFailedFrameCount(), 0u);
  EXPECT_EQ(decoder->GetDroppedFrameCount(), 0u);

  const uint32_t shift = c.xShift;
  for (size_t i = 0; i < seen.size(); ++i) {
    const std::string what = std::string(c.file) + " frame " + std::to_string(i);
    EXPECT_EQ(seen[i].timestamp, static_cast<int64_t>(i) * kFrameNs) << what;
    EXPECT_EQ(seen[i].chromaShift, shift) << what;
    EXPECT_FALSE(seen[i].hasAlpha) << what;
    EXPECT_EQ(YuvFrame::ChromaHeight(seen[i].height, shift), c.chromaRows) << what;
    ExpectPlanesEqual(seen[i], PackLikeYuvFrame(reference[i], shift, c.yShift), what);
    ExpectConvertedFrom(outputs[i], seen[i], what);
    EXPECT_EQ(outputs[i].averageColor[3], 1.0f) << what;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, VpxDecoderReferenceTest,
    ::testing::Values(ReferenceCase{"vpx_vp8_64x48.ivf", 1, 1, 1, 24}, ReferenceCase{"vpx_vp9_64x48.ivf", 2, 1, 1, 24},
                      // Odd width and height: the last column has its own chroma, the last row reuses row 7.
                      ReferenceCase{"vpx_vp8_33x17.ivf", 1, 1, 1, 8}, ReferenceCase{"vpx_vp9_33x17.ivf", 2, 1, 1, 8},
                      // Height 3: all three pixel rows use chroma row 0.
                      ReferenceCase{"vpx_vp8_9x3.ivf", 1, 1, 1, 1}, ReferenceCase{"vpx_vp9_9x3.ivf", 2, 1, 1, 1},
                      // Height 1: the one chroma row.
                      ReferenceCase{"vpx_vp8_7x1.ivf", 1, 1, 1, 1}, ReferenceCase{"vpx_vp9_7x1.ivf", 2, 1, 1, 1},
                      ReferenceCase{"vpx_vp9_444p_32x16.ivf", 2, 0, 0, 16},
                      // 4:2:2 keeps every other chroma row, 4:4:0 repeats each chroma row.
                      ReferenceCase{"vpx_vp9_422p_32x16.ivf", 2, 1, 0, 8},
                      ReferenceCase{"vpx_vp9_440p_32x16.ivf", 2, 0, 1, 16}),
    [](const ::testing::TestParamInfo<ReferenceCase>& info) {
      std::string name = info.param.file;
      name = name.substr(4, name.size() - 8);  // drop "vpx_" and ".ivf"
      for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST_F(VpxDecoderTest, LacedBlock_GivesOnePictureAFrameWithTheBlockTimestamp) {
  const IvfFile file = LoadIvf("vpx_vp8_64x48.ivf");
  const auto reference = vpxreference::DecodeWithVpxdec(FixturePath("vpx_vp8_64x48.ivf"), 64, 48, 1, 1);
  ASSERT_GE(reference.size(), 3u);
  Start(1);
  Push(new ScriptedBlock({&file.frames[0], &file.frames[1], &file.frames[2]}, 700000000));
  EndInput();
  const auto outputs = Drain();
  const auto seen = decoder->TakeSeen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(Timestamps(outputs), (std::vector<int64_t>{700000000, 700000000, 700000000}));
  for (size_t i = 0; i < 3; ++i) ExpectPlanesEqual(seen[i], PackLikeYuvFrame(reference[i], 1, 1), "laced");
}

// ---------------------------------------------------------------------------
// Alpha

struct AlphaCase {
  int32_t codec;
  const char* picture;
  const char* alpha;
};
const AlphaCase kAlphaCases[] = {{1, "vpx_vp8_64x48.ivf", "vpx_vp8_64x48_alpha.ivf"},
                                 {2, "vpx_vp9_64x48.ivf", "vpx_vp9_64x48_alpha.ivf"}};

TEST_F(VpxDecoderTest, Alpha_FirstFrameWithAlphaGivesEveryPictureAnAlphaPlane) {
  for (const AlphaCase& c : kAlphaCases) {
    SCOPED_TRACE(c.picture);
    const IvfFile picture = LoadIvf(c.picture);
    const IvfFile alpha = LoadIvf(c.alpha);
    ASSERT_EQ(picture.frames.size(), 8u);
    ASSERT_EQ(alpha.frames.size(), 8u);
    const auto alphaReference = vpxreference::DecodeWithVpxdec(FixturePath(c.alpha), 64, 48, 1, 1);
    ASSERT_EQ(alphaReference.size(), 8u);

    // Frames 2 and 3 come without alpha data; frame 4 is the alpha stream's next key frame.
    Start(c.codec);
    for (size_t i = 0; i < 8; ++i)
      Push(new ScriptedBlock({&picture.frames[i]}, static_cast<int64_t>(i) * kFrameNs,
                             i == 2 || i == 3 ? nullptr : &alpha.frames[i]));
    EndInput();
    const auto outputs = Drain();
    const auto seen = decoder->TakeSeen();
    ASSERT_EQ(seen.size(), 8u);
    ASSERT_EQ(outputs.size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
      const std::string what = "frame " + std::to_string(i);
      ASSERT_TRUE(seen[i].hasAlpha) << what;
      if (i == 2 || i == 3) {
        EXPECT_EQ(seen[i].alpha, std::vector<uint8_t>(64 * 48, 255)) << what << ": opaque without alpha data";
      } else {
        EXPECT_TRUE(seen[i].alpha == alphaReference[i].y) << what << ": alpha differs from the alpha stream";
      }
      ExpectConvertedFrom(outputs[i], seen[i], what);
    }
    decoder.reset();
  }
}

TEST_F(VpxDecoderTest, Alpha_FirstFrameWithoutAlphaIgnoresLaterAlpha) {
  for (const AlphaCase& c : kAlphaCases) {
    SCOPED_TRACE(c.picture);
    const IvfFile picture = LoadIvf(c.picture);
    const IvfFile alpha = LoadIvf(c.alpha);
    Start(c.codec);
    for (size_t i = 0; i < picture.frames.size(); ++i)
      Push(new ScriptedBlock({&picture.frames[i]}, static_cast<int64_t>(i) * kFrameNs,
                             i == 0 ? nullptr : &alpha.frames[i]));
    EndInput();
    const auto outputs = Drain();
    const auto seen = decoder->TakeSeen();
    ASSERT_EQ(seen.size(), picture.frames.size());
    for (size_t i = 0; i < seen.size(); ++i) {
      EXPECT_FALSE(seen[i].hasAlpha) << "frame " << i;
      ExpectConvertedFrom(outputs[i], seen[i], "frame " + std::to_string(i));
      EXPECT_EQ(outputs[i].averageColor[3], 1.0f);
    }
    decoder.reset();
  }
}

// ---------------------------------------------------------------------------
// Lateness on the decode thread

struct LatenessCase {
  const char* name;
  int32_t codec;
  uint64_t threshold;
  std::vector<std::pair<size_t, int64_t>> blocks;  // fixture frame index, timestamp
  std::vector<int64_t> shown;                      // timestamps that come out
  uint32_t dropped;
};

TEST_F(VpxDecoderTest, Lateness_DropsLatePicturesButGraceKeyFrames) {
  const int64_t t = kBehind;
  // Frame 0 of each fixture is a key frame, frames 1 to 3 are not. libvpx's VP9
  // decoder keeps reporting a key frame in its stream information once it has
  // decoded one, so a late VP9 inter frame gets the key frame grace too.
  const LatenessCase cases[] = {
      {"no threshold", 1, 0, {{0, 0}, {1, 1}, {2, 2}}, {0, 1, 2}, 0},
      {"key 10 ms behind", 1, kThreshold, {{0, t - 10000000}}, {t - 10000000}, 0},
      {"key 10 ms + 1 ns behind", 1, kThreshold, {{0, t - 10000001}}, {}, 1},
      {"vp9 key 10 ms behind", 2, kThreshold, {{0, t - 10000000}}, {t - 10000000}, 0},
      {"vp9 key 10 ms + 1 ns behind", 2, kThreshold, {{0, t - 10000001}}, {}, 1},
      {"inter 1 ns behind", 1, kThreshold, {{0, t}, {1, t - 1}, {2, t}}, {t, t}, 1},
      {"inter at the threshold", 1, kThreshold, {{0, t}, {1, t}}, {t, t}, 0},
      // Last, so that no newer picture waits behind it on the conversion thread.
      {"vp9 inter 1 ns behind", 2, kThreshold, {{0, t}, {1, t - 1}}, {t, t - 1}, 0},
      {"vp9 inter 10 ms + 1 ns behind", 2, kThreshold, {{0, t}, {1, t - 10000001}, {2, t}}, {t, t}, 1},
  };
  for (const LatenessCase& c : cases) {
    SCOPED_TRACE(c.name);
    const char* name = c.codec == 1 ? "vpx_vp8_64x48.ivf" : "vpx_vp9_64x48.ivf";
    const IvfFile file = LoadIvf(name);
    const auto reference = vpxreference::DecodeWithVpxdec(FixturePath(name), 64, 48, 1, 1);
    Start(c.codec);
    decoder->SetSkipThreshold(c.threshold);
    for (const auto& [index, timestamp] : c.blocks) Push(new ScriptedBlock({&file.frames[index]}, timestamp));
    EndInput();
    const auto outputs = Drain();
    EXPECT_EQ(Timestamps(outputs), c.shown);
    EXPECT_EQ(decoder->GetDroppedFrameCount(), c.dropped);
    EXPECT_EQ(decoder->GetFailedFrameCount(), 0u);
    // A dropped picture is still decoded: the frames after it decode as vpxdec decodes them.
    const auto seen = decoder->TakeSeen();
    if (!seen.empty() && !c.blocks.empty()) {
      const size_t lastIndex = c.blocks.back().first;
      if (seen.back().timestamp == c.blocks.back().second)
        ExpectPlanesEqual(seen.back(), PackLikeYuvFrame(reference[lastIndex], 1, 1), "last picture");
    }
    decoder.reset();
  }
}

TEST_F(VpxDecoderTest, DecodeOnly_YieldsNoPictureAndClearsTheThreshold) {
  for (int32_t codec : {1, 2}) {
    SCOPED_TRACE(codec);
    const char* name = codec == 1 ? "vpx_vp8_64x48.ivf" : "vpx_vp9_64x48.ivf";
    const IvfFile file = LoadIvf(name);
    const auto reference = vpxreference::DecodeWithVpxdec(FixturePath(name), 64, 48, 1, 1);
    Start(codec);
    decoder->SetSkipThreshold(kThreshold);
    Push(new ScriptedBlock({&file.frames[0]}, 0, nullptr, /*decodeOnly=*/true));
    // Far behind the old threshold, and an inter frame: only a cleared threshold lets it through.
    Push(new ScriptedBlock({&file.frames[1]}, 1));
    EndInput();
    const auto outputs = Drain();
    EXPECT_EQ(Timestamps(outputs), std::vector<int64_t>{1});
    EXPECT_EQ(decoder->GetDroppedFrameCount(), 0u);
    const auto seen = decoder->TakeSeen();
    ASSERT_EQ(seen.size(), 1u);
    // The decode-only key frame was decoded: the inter frame after it is right.
    ExpectPlanesEqual(seen[0], PackLikeYuvFrame(reference[1], 1, 1), "after decode-only");
    decoder.reset();
  }
}

// ---------------------------------------------------------------------------
// Late pictures on the conversion thread

TEST_F(VpxDecoderTest, ConvertThread_DropsALatePictureOnlyWithAnotherBehindIt) {
  const IvfFile file = LoadIvf("vpx_vp8_64x48.ivf");
  const std::vector<uint8_t>& keyFrame = file.frames[0];
  // Eleven key frames (the decode thread lets a key frame 1 ns late through).
  // While nobody drains, pictures 0-4 fill the output, the conversion thread
  // holds picture 5 and pictures 6-10 fill the YUV queue. Picture 6 is late with
  // four behind it; picture 10 is late with nothing behind it.
  std::vector<int64_t> timestamps;
  for (int64_t i = 0; i < 11; ++i) timestamps.push_back(kBehind + i * kFrameNs);
  timestamps[6] = kBehind - 1;
  timestamps[10] = kBehind - 1;

  Start(1);
  decoder->SetSkipThreshold(kThreshold);
  for (int64_t timestamp : timestamps) Push(new ScriptedBlock({&keyFrame}, timestamp));
  EndInput();
  ASSERT_TRUE(WaitFor([&] { return decoder->GetDecodedFrameCount() == 11; }));
  const auto outputs = Drain();
  std::vector<int64_t> expected = timestamps;
  expected.erase(expected.begin() + 6);
  EXPECT_EQ(Timestamps(outputs), expected);
  EXPECT_EQ(decoder->GetDroppedFrameCount(), 1u);
}

// ---------------------------------------------------------------------------
// Flush

TEST_F(VpxDecoderTest, Flush_EmptiesBothQueuesAndRestartsTheDecoder) {
  for (int32_t codec : {1, 2}) {
    SCOPED_TRACE(codec);
    const char* name = codec == 1 ? "vpx_vp8_64x48.ivf" : "vpx_vp9_64x48.ivf";
    const IvfFile file = LoadIvf(name);
    const auto reference = vpxreference::DecodeWithVpxdec(FixturePath(name), 64, 48, 1, 1);
    const uint64_t yuvAllocationsBefore = tavik_testing::AllocationsForTag(kYuvTag);
    const uint64_t yuvLiveBefore = tavik_testing::LiveBlocksForTag(kYuvTag);

    Start(codec);
    for (size_t i = 0; i < 3; ++i) Push(new ScriptedBlock({&file.frames[i]}, static_cast<int64_t>(i) * kFrameNs));
    Push(ScriptedBlock::Marker(10 * kFrameNs));
    // A fresh decoder cannot decode an inter frame: it fails. The key frame after it starts again.
    Push(new ScriptedBlock({&file.frames[3]}, 10 * kFrameNs));
    Push(new ScriptedBlock({&file.frames[4]}, 11 * kFrameNs));
    Push(new ScriptedBlock({&file.frames[5]}, 12 * kFrameNs));
    EndInput();
    // Drain only once everything went through, so the flush meets the pictures from before it.
    ASSERT_TRUE(WaitFor([&] { return decoder->GetOutputQueue()->IsEnded(); }));
    const auto outputs = Drain();

    // Nothing from before the flush is left in the output.
    EXPECT_EQ(Timestamps(outputs), (std::vector<int64_t>{11 * kFrameNs, 12 * kFrameNs}));
    EXPECT_EQ(decoder->GetFailedFrameCount(), 1u);
    const auto seen = decoder->TakeSeen();
    ASSERT_GE(seen.size(), 2u);
    ExpectPlanesEqual(seen[seen.size() - 2], PackLikeYuvFrame(reference[4], 1, 1), "key frame after flush");
    ExpectPlanesEqual(seen.back(), PackLikeYuvFrame(reference[5], 1, 1), "inter frame after flush");
    // The width-0 marker went back to the tracked free; every other YuvFrame is pooled.
    EXPECT_EQ(tavik_testing::AllocationsForTag(kYuvTag) - yuvAllocationsBefore,
              tavik_testing::LiveBlocksForTag(kYuvTag) - yuvLiveBefore + 1);
    decoder.reset();
  }
}

// A seek after the reader reached the end of the data reopens the packet queue:
// both threads must pick up again rather than having ended for good.
TEST_F(VpxDecoderTest, End_SeekAfterEndOfDataDecodesAgain) {
  const IvfFile file = LoadIvf("vpx_vp8_64x48.ivf");
  Start(1);
  for (size_t i = 0; i < 3; ++i) Push(new ScriptedBlock({&file.frames[i]}, static_cast<int64_t>(i) * kFrameNs));
  EndInput();
  ASSERT_TRUE(WaitFor([&] { return decoder->GetOutputQueue()->IsEnded(); }));
  EXPECT_EQ(Drain().size(), 3u);

  packets->Clear();  // what the reader's seek does
  Push(ScriptedBlock::Marker(0));
  for (size_t i = 0; i < 3; ++i) Push(new ScriptedBlock({&file.frames[i]}, static_cast<int64_t>(i) * kFrameNs));
  EndInput();
  ASSERT_TRUE(WaitFor([&] {
    VideoFrameQueue* output = decoder->GetOutputQueue();
    return output->IsEnded() && output->Count() == 3;
  }));
  EXPECT_EQ(Timestamps(Drain()), (std::vector<int64_t>{0, kFrameNs, 2 * kFrameNs}));
}

// A VP9 profile 2 stream decodes to 16-bit samples: no picture rather than a wrong one.
TEST_F(VpxDecoderTest, HighBitDepthPicturesAreCountedAsFailed) {
  const IvfFile file = LoadIvf("vpx_vp9_10bit_64x48.ivf");
  Start(2);
  PushAll(file);
  EndInput();
  ASSERT_TRUE(WaitFor([&] { return decoder->GetOutputQueue()->IsEnded(); }));
  EXPECT_TRUE(Drain().empty());
  EXPECT_EQ(decoder->GetFailedFrameCount(), file.frames.size());
}

TEST_F(VpxDecoderTest, Flush_WithoutMemoryForTheMarkerStillClearsAndGoesOn) {
  const IvfFile file = LoadIvf("vpx_vp8_64x48.ivf");
  Start(1);
  Push(new ScriptedBlock({&file.frames[0]}, 0));
  // Wait until the first picture is out, so the next YuvFrame allocation is the marker's.
  ASSERT_TRUE(WaitFor([&] { return decoder->GetOutputQueue()->Count() == 1; }));
  decoder->SetSkipThreshold(kThreshold);
  tavik_testing::FailNextAllocations(1, kYuvTag);
  Push(ScriptedBlock::Marker(kFrameNs));
  Push(new ScriptedBlock({&file.frames[4]}, kFrameNs));  // key frame
  EndInput();
  ASSERT_TRUE(WaitFor([&] { return decoder->GetOutputQueue()->IsEnded(); }));
  const auto outputs = Drain();
  // The output was cleared, the threshold reset (the key frame is far behind it) and the marker skipped.
  EXPECT_EQ(Timestamps(outputs), std::vector<int64_t>{kFrameNs});
  EXPECT_EQ(tavik_testing::RefusedAllocations() > 0, true);
}

// ---------------------------------------------------------------------------
// Failures

TEST_F(VpxDecoderTest, Failures_AreCountedAndDecodingGoesOn) {
  const IvfFile picture = LoadIvf("vpx_vp8_64x48.ivf");
  const IvfFile alpha = LoadIvf("vpx_vp8_64x48_alpha.ivf");
  const std::vector<uint8_t> garbage(16, 0xff);
  struct Case {
    const char* name;
    const char* failTag;  // the next allocation with this tag fails, or null
    std::vector<ScriptedBlock*> (*blocks)(const IvfFile&, const IvfFile&, const std::vector<uint8_t>&);
    size_t shown;
    uint32_t failed;
  };
  const Case cases[] = {
      {"picture data rejected", nullptr,
       [](const IvfFile& p, const IvfFile&, const std::vector<uint8_t>& g) {
         return std::vector<ScriptedBlock*>{new ScriptedBlock({&g}, 0), new ScriptedBlock({&p.frames[0]}, 1)};
       },
       1, 1},
      {"alpha data rejected", nullptr,
       [](const IvfFile& p, const IvfFile& a, const std::vector<uint8_t>& g) {
         return std::vector<ScriptedBlock*>{new ScriptedBlock({&p.frames[0]}, 0, &g),
                                            new ScriptedBlock({&p.frames[0]}, 1, &a.frames[0])};
       },
       1, 1},
      {"no YuvFrame", kYuvTag,
       [](const IvfFile& p, const IvfFile&, const std::vector<uint8_t>&) {
         return std::vector<ScriptedBlock*>{new ScriptedBlock({&p.frames[0]}, 0), new ScriptedBlock({&p.frames[1]}, 1)};
       },
       1, 1},
      {"no VideoFrame", "VideoFrame",
       [](const IvfFile& p, const IvfFile&, const std::vector<uint8_t>&) {
         return std::vector<ScriptedBlock*>{new ScriptedBlock({&p.frames[0]}, 0), new ScriptedBlock({&p.frames[1]}, 1)};
       },
       1, 1},
      {"missing laced frame", nullptr,
       [](const IvfFile& p, const IvfFile&, const std::vector<uint8_t>&) {
         return std::vector<ScriptedBlock*>{new ScriptedBlock({nullptr, &p.frames[0]}, 0)};
       },
       1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(1);
    if (c.failTag) tavik_testing::FailNextAllocations(1, c.failTag);
    for (ScriptedBlock* block : c.blocks(picture, alpha, garbage)) Push(block);
    EndInput();
    EXPECT_EQ(Drain().size(), c.shown);
    EXPECT_EQ(decoder->GetFailedFrameCount(), c.failed);
    EXPECT_EQ(decoder->GetError(), 0);
    decoder.reset();
    tavik_testing::ClearAllocationFailures();
  }
}

TEST_F(VpxDecoderTest, TestEncodedFrame_DecodesThroughTheFactoryDecoder) {
  const IvfFile file = LoadIvf("vpx_vp9_64x48.ivf");
  VideoPacketQueue queue(30);
  VideoMetadata video;
  video.codec = 2;
  IVideoDecoder* created = CreateVideoDecoder(&video, &queue);
  ASSERT_NE(created, nullptr);
  queue.Push(new TestEncodedFrame(file.frames[0].data(), file.frames[0].size()));
  queue.Push(new TestEncodedFrame(nullptr, 0));  // a flush marker
  queue.Push(new TestEncodedFrame(file.frames[0].data(), file.frames[0].size()));
  queue.SetEnded();
  const auto outputs = Drain(created->GetOutputQueue());
  ASSERT_GE(outputs.size(), 1u);
  EXPECT_EQ(outputs.back().width, 64u);
  EXPECT_EQ(outputs.back().height, 48u);
  delete created;
}

// ---------------------------------------------------------------------------
// Destruction

TEST_F(VpxDecoderTest, Destroy_WithBothQueuesFullReturns) {
  const IvfFile file = LoadIvf("vpx_vp9_64x48.ivf");
  metadata.codec = 2;
  packets.emplace(1000);
  plainDecoder.emplace(&metadata, &*packets);
  for (int64_t i = 0; i < 20; ++i) Push(new ScriptedBlock({&file.frames[0]}, i * kFrameNs));
  // Five pictures in the output, one held by the conversion thread, five in the YUV queue.
  ASSERT_TRUE(WaitFor([&] { return plainDecoder->GetDecodedFrameCount() == 11; }));
  EXPECT_EQ(plainDecoder->GetOutputQueue()->Count(), 5u);
  packets->SetEnded();  // as the reader's Stop does before the controller deletes the decoder
  plainDecoder.reset();  // must not hang; the leak check sees every frame freed
}


// ---------------------------------------------------------------------------
// The reader feeding the decoder: WebM fixtures and real files against vpxdec
// (pictures) and ffmpeg (the alpha channel, decoded from the block additions).

struct ChainCase {
  const char* file;
  bool shared;         // in the shared folder of real files, else a fixture
  int32_t codec;
  bool alpha;          // pictures carry an alpha plane
  size_t pictures;     // expected count; 0: as many as vpxdec decodes
  // A file whose alpha ffmpeg decodes in its place (ffmpeg decodes the alpha of
  // tracks that declare it only); null: the file itself.
  const char* alphaReferenceFile = nullptr;
};

class VpxChainTest : public LeakCheckedTest, public ::testing::WithParamInterface<ChainCase> {
 protected:
  void TearDown() override {
    if (reader) reader->Stop();  // ends the packet queue, as the controller does first
    if (relay) relay->SetEnded();
    decoder.reset();
    relay.reset();
    reader.reset();
    stream.reset();
    LeakCheckedTest::TearDown();
  }

  // Opens the file through the reader (video only) and starts a decoder on its
  // blocks. The reader starts queueing at once, before a RecordingDecoder would
  // be fully constructed, so its blocks reach the decoder through a relay queue
  // that is fed only once the decoder stands.
  void Open(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file) << path;
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    stream = std::make_unique<TestMemoryStream>(bytes.data(), bytes.data() + bytes.size());
    reader.reset(CreateVideoContainerParser(stream.get(), 2, 0, false));
    ASSERT_TRUE(reader);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!reader->IsMetadataReady() && reader->GetError() == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(reader->IsMetadataReady()) << "reader error " << reader->GetError();
    ASSERT_NE(reader->GetVideoQueue(), nullptr);
    relay.emplace(UINT64_MAX);
    decoder.emplace(reader->GetVideoMetadata(), &*relay, /*keepPlanes=*/false);
    while (VideoPacketQueue::Entry block = reader->GetVideoQueue()->PopFront()) relay->Push(block.release());
    relay->SetEnded();
  }

  std::vector<uint8_t> bytes;
  std::unique_ptr<TestMemoryStream> stream;
  std::unique_ptr<IVideoContainerParser> reader;
  std::optional<VideoPacketQueue> relay;
  std::optional<RecordingDecoder> decoder;
};

TEST_P(VpxChainTest, PicturesMatchTheReferenceDecoders) {
  const ChainCase& c = GetParam();
  const std::string path = c.shared ? std::string(KINETTO_SHARED_MEDIA_DIR) + "/" + c.file : FixturePath(c.file);
  if (c.shared && !std::ifstream(path)) GTEST_SKIP() << "real file missing: " << path;
  const std::vector<std::string> referenceMd5s = vpxreference::VpxdecFrameMd5s(path);
  ASSERT_FALSE(referenceMd5s.empty()) << "vpxdec decoded nothing";
  if (c.pictures) {
    EXPECT_EQ(referenceMd5s.size(), c.pictures);
  }

  Open(path);
  if (HasFatalFailure()) return;
  EXPECT_EQ(reader->GetVideoMetadata()->codec, c.codec);
  const uint32_t width = static_cast<uint32_t>(reader->GetVideoMetadata()->width);
  const uint32_t height = static_cast<uint32_t>(reader->GetVideoMetadata()->height);

  // Every picture's pixels against the formula applied to vpxdec's planes (and
  // ffmpeg's alpha), read in step with the output; long files every 4th picture.
  vpxreference::RawPictureReader pictureReference(vpxreference::RawPictureReader::Tool::kVpxdec, path, width, height,
                                                  1, 1, c.codec);
  std::optional<vpxreference::RawPictureReader> alphaReference;
  if (c.alpha) {
    const std::string alphaPath =
        c.alphaReferenceFile ? std::string(KINETTO_SHARED_MEDIA_DIR) + "/" + c.alphaReferenceFile : path;
    alphaReference.emplace(vpxreference::RawPictureReader::Tool::kFfmpegAlpha, alphaPath, width, height, 1, 1,
                           c.codec);
  }
  const size_t stride = referenceMd5s.size() >= 300 ? 4 : 1;
  bool pixelsDiffer = false;
  std::vector<std::string> alphaMd5s;
  std::vector<int64_t> timestamps;
  Planes planes, alphaPlanes;
  size_t compared = 0;
  for (VideoFrameQueue* queue = decoder->GetOutputQueue();;) {
    VideoFrameQueue::Entry entry = queue->PopFront();
    if (!entry) break;
    const size_t index = timestamps.size();
    timestamps.push_back(entry->timestamp);
    const bool havePlanes = pictureReference.Next(&planes);
    if (alphaReference && alphaReference->Next(&alphaPlanes))
      alphaMd5s.push_back(vpxreference::Md5Hex(alphaPlanes.alpha.data(), alphaPlanes.alpha.size()));
    if (!havePlanes || index % stride != 0 || pixelsDiffer) continue;
    ASSERT_EQ(entry->width, width);
    ASSERT_EQ(entry->height, height);
    const Planes packed = PackLikeYuvFrame(planes, 1, 1);
    const bool alphaFits = alphaReference && alphaMd5s.size() == index + 1;
    const std::vector<uint8_t> expected = vpxreference::ExpectedBgra(
        packed.y.data(), packed.u.data(), packed.v.data(), alphaFits ? alphaPlanes.alpha.data() : nullptr, width,
        height, 1, packed.chromaWidth, packed.chromaHeight);
    if (c.alpha && !alphaFits) continue;  // no alpha reference for this picture
    const bool same = memcmp(entry->pixels, expected.data(), expected.size()) == 0;
    EXPECT_TRUE(same) << "picture " << index << ": BGRA differs from the formula";
    float average[4];
    vpxreference::ExpectedAverageColor(expected, average);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(entry->averageColor[i], average[i]) << "picture " << index;
    ++compared;
    pixelsDiffer = !same;  // report the first difference only, but drain on
  }
  EXPECT_GT(compared, 0u);

  const std::vector<SeenPicture> seen = decoder->TakeSeen();
  ASSERT_EQ(seen.size(), referenceMd5s.size()) << "pictures decoded";
  ASSERT_EQ(timestamps.size(), seen.size());
  EXPECT_EQ(decoder->GetFailedFrameCount(), 0u);
  EXPECT_EQ(decoder->GetDroppedFrameCount(), 0u);
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].yuvMd5, referenceMd5s[i]) << "picture " << i << " differs from vpxdec";
    EXPECT_EQ(seen[i].hasAlpha, c.alpha) << "picture " << i;
    if (c.alpha && i < alphaMd5s.size()) {
      EXPECT_EQ(seen[i].alphaMd5, alphaMd5s[i]) << "picture " << i << ": alpha differs from ffmpeg's decode";
    }
    if (i > 0) {
      EXPECT_GT(timestamps[i], timestamps[i - 1]) << "picture " << i;
    }
    if (HasFailure()) break;
  }
  if (c.alpha) {
    EXPECT_EQ(alphaMd5s.size(), seen.size()) << "ffmpeg's alpha pictures";
  }
  if (!c.shared) {
    EXPECT_EQ(timestamps.front(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, VpxChainTest,
    ::testing::Values(ChainCase{"vpx_vp8_alpha_64x48.webm", false, 1, true, 12},
                      ChainCase{"vpx_vp9_96x64.webm", false, 2, false, 20},
                      ChainCase{"nestegg/dancer1.webm", true, 1, true, 0},
                      // Remuxed without the alpha flag but with the block additions kept: the
                      // data decides, and the alpha is the original's.
                      ChainCase{"nestegg/dancer1rb.webm", true, 1, true, 0, "nestegg/dancer1.webm"},
                      ChainCase{"mediabunny/transparency-faulty.webm", true, 1, true, 0},
                      ChainCase{"mediabunny/transparency.webm", true, 2, true, 0},
                      ChainCase{"mediabunny/vp9-alpha-padded-width.webm", true, 2, true, 0},
                      ChainCase{"nestegg/hdr10.webm", true, 1, false, 1},
                      ChainCase{"ffmpeg.js/test.webm", true, 1, false, 0},
                      ChainCase{"webm-tools/sintel_trailer_vp8.webm", true, 1, false, 0},
                      ChainCase{"webm-tools/sintel_trailer_vp9.webm", true, 2, false, 0},
                      ChainCase{"node-ebml/video-webm-codecs-vp8.webm", true, 1, false, 0},
                      ChainCase{"libwebm/bbb_480p_vp9_opus_1second.webm", true, 2, false, 0}),
    [](const ::testing::TestParamInfo<ChainCase>& info) {
      std::string name = info.param.file;
      const size_t slash = name.rfind('/');
      if (slash != std::string::npos) name = name.substr(slash + 1);
      name = name.substr(0, name.rfind('.'));
      for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

}  // namespace
