/*
 * Checks how media frames and codec blobs own their memory. A frame and its payload are one
 * tracked block, so a single free releases both. Assigning a codec blob or a set of audio metadata
 * makes separate copies of the bytes, and a failed allocation must end in null or an empty blob.
 * The tracked allocator's log, tag counts and injected failures make this visible, and the fixture
 * then checks that nothing stayed allocated.
 */
#include <string.h>

#include "leakcheck.h"
#include "metadata.h"

namespace {

class MetadataTest : public LeakCheckedTest {};

TEST_F(MetadataTest, FramesKeepTheirDataRightBehindTheHeader) {
  tavik_testing::StartAllocationLog();
  PcmFrame* marker = PcmFrame::Allocate(0, 0);
  VideoFrame* picture = VideoFrame::Allocate(2, 1);
  auto log = tavik_testing::TakeAllocationLog();
  ASSERT_TRUE(marker && picture);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(marker->data), reinterpret_cast<uint8_t*>(marker) + sizeof(PcmFrame));
  EXPECT_EQ(marker->samples, 0u);
  EXPECT_EQ(marker->channels, 0u);
  EXPECT_EQ(picture->pixels, reinterpret_cast<uint8_t*>(picture) + sizeof(VideoFrame));
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].tag, "PcmFrame");
  EXPECT_EQ(log[0].size, sizeof(PcmFrame));
  // The logged line is the one the allocation call passes in, so moving that call within its
  // source file changes this number and the one for the picture below.
  EXPECT_EQ(log[0].line, 178);
  EXPECT_EQ(log[1].tag, "VideoFrame");
  EXPECT_EQ(log[1].size, sizeof(VideoFrame) + 8);  // 2 x 1 pixels, pitch 8
  EXPECT_EQ(log[1].line, 207);
  // Writes the pixel area to its last byte, so a memory checker would notice a block that is too
  // short.
  memset(picture->pixels, 0xAB, 8);
  ZUNDFreeWithTracking(marker);
  ZUNDFreeWithTracking(picture);
}

TEST_F(MetadataTest, FrameAllocationFailsCleanly) {
  tavik_testing::FailNextAllocations(1, "PcmFrame");
  EXPECT_EQ(PcmFrame::Allocate(2, 1024), nullptr);
  // At 4 bytes a pixel, a row takes 65536 x 4 = 262144 bytes, and 16384 rows make 2^32, one more
  // than a 32-bit size can hold.
  EXPECT_EQ(VideoFrame::Allocate(65536, 16384), nullptr);  // 4 GiB of pixels does not fit in 32 bits
}

TEST_F(MetadataTest, CodecBlobCopyAssignment) {
  const uint8_t bytes[3] = {1, 2, 3};
  CodecInitializationData source;
  // The source uses a tag of its own, so the blob tag counts copies alone. Nothing here frees the
  // block: the blob's destructor has to do it, or the fixture's final count would be off.
  source.data = static_cast<uint8_t*>(ZUNDMallocWithTracking(3, "test", __FILE__, __LINE__));
  memcpy(source.data, bytes, 3);
  source.size = 3;

  CodecInitializationData copy;
  copy = source;
  ASSERT_NE(copy.data, nullptr);
  EXPECT_NE(copy.data, source.data);
  EXPECT_EQ(copy.size, 3u);
  EXPECT_EQ(memcmp(copy.data, bytes, 3), 0);

  copy = copy;  // self-assignment changes nothing
  EXPECT_EQ(copy.size, 3u);
  EXPECT_EQ(memcmp(copy.data, bytes, 3), 0);

  // An empty blob over a filled one frees the block.
  uint64_t blobs = tavik_testing::LiveBlocksForTag("CodecInitializationData/data");
  CodecInitializationData empty;
  copy = empty;
  EXPECT_EQ(copy.data, nullptr);
  EXPECT_EQ(copy.size, 0u);
  EXPECT_EQ(tavik_testing::LiveBlocksForTag("CodecInitializationData/data"), blobs - 1);

  // A zero-byte blob with data allocates a zero-byte block.
  CodecInitializationData zero;
  zero.data = static_cast<uint8_t*>(ZUNDMallocWithTracking(0, "test", __FILE__, __LINE__));
  CodecInitializationData zeroCopy;
  zeroCopy = zero;
  EXPECT_NE(zeroCopy.data, nullptr);
  EXPECT_EQ(zeroCopy.size, 0u);

  // A copy that cannot be allocated leaves an empty blob, never a size without bytes.
  tavik_testing::FailNextAllocations(1, "CodecInitializationData/data");
  CodecInitializationData failed;
  failed = source;
  EXPECT_EQ(failed.data, nullptr);
  EXPECT_EQ(failed.size, 0u);
}

TEST_F(MetadataTest, AudioMetadataAssignmentCopiesNumbersAndBlobs) {
  AudioMetadata source;
  EXPECT_EQ(source.codec, 0);
  EXPECT_EQ(source.init[2].data, nullptr);
  source.codec = 1;
  source.channels = 2;
  source.bitDepth = 16;
  source.sampleRate = 48000;
  // The three blobs differ in size (1, 2, 3) and in fill value (0, 1, 2), so a mixed-up index
  // would show. Byte i is the last one of blob i.
  for (int i = 0; i < 3; ++i) {
    source.init[i].data = static_cast<uint8_t*>(ZUNDMallocWithTracking(i + 1, "test", __FILE__, __LINE__));
    memset(source.init[i].data, i, i + 1);
    source.init[i].size = i + 1;
  }
  AudioMetadata copy;
  copy = source;
  EXPECT_EQ(copy.codec, 1);
  EXPECT_EQ(copy.channels, 2);
  EXPECT_EQ(copy.bitDepth, 16);
  EXPECT_EQ(copy.sampleRate, 48000);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(copy.init[i].size, uint64_t(i + 1));
    EXPECT_NE(copy.init[i].data, source.init[i].data);
    EXPECT_EQ(copy.init[i].data[i], i);
  }
  // The copy constructor needs its own blocks as well: with shared ones, two destructors would
  // free the same memory.
  AudioMetadata constructed(source);
  EXPECT_NE(constructed.init[0].data, source.init[0].data);
}

}  // namespace
