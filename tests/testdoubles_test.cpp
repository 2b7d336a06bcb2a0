/*
 * Checks the test doubles that other tests build on: a stream over a byte range in memory, which
 * can be paused to hold back a reader, and an encoded frame over a single buffer. The ten bytes
 * equal their own indexes, so a byte read shows the position it came from.
 */
#include <atomic>
#include <thread>

#include "leakcheck.h"
#include "testencodedframe.h"
#include "testmemorystream.h"

namespace {

class TestDoublesTest : public LeakCheckedTest {
 protected:
  const uint8_t bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
};

TEST_F(TestDoublesTest, MemoryStreamReadsUpToTheEnd) {
  TestMemoryStream stream(bytes, bytes + 10);
  uint8_t buffer[8] = {};
  EXPECT_EQ(stream.Read(buffer, 6), 6);
  EXPECT_EQ(buffer[5], 5);
  EXPECT_EQ(stream.Read(buffer, 8), 4);  // across the end: what is left
  EXPECT_EQ(buffer[0], 6);
  EXPECT_EQ(stream.Read(buffer, 8), 0);  // at the end
  EXPECT_EQ(stream.Write(buffer, 1), -1);
  EXPECT_EQ(stream.GetSize(), 10);
}

// Whence 0 counts from the start, 1 from the cursor and 2 backwards from the end: offset 1 gives
// 10 - 1 = 9. A target outside 0 to 9 fails and leaves the cursor where it was, so even the end
// itself, 10, cannot be reached by seeking.
struct SeekCase {
  int64_t start;
  int64_t offset;
  int32_t whence;
  int64_t result;    // -1: fails
  int64_t position;  // Tell afterwards
};

TEST_F(TestDoublesTest, MemoryStreamSeekTable) {
  const SeekCase cases[] = {
      {0, 3, 0, 3, 3},     {0, 9, 0, 9, 9},      {0, 10, 0, -1, 0},   {4, -5, 1, -1, 4},
      {4, 2, 1, 6, 6},     {4, -4, 1, 0, 0},     {4, 0, 2, -1, 4},    {4, 1, 2, 9, 9},
      {4, 10, 2, 0, 0},    {4, 11, 2, -1, 4},    {4, 0, 3, -1, 4},    {4, -1, 0, -1, 4},
      {4, INT64_MAX, 1, -1, 4}, {4, INT64_MIN, 2, -1, 4},
  };
  for (const auto& c : cases) {
    TestMemoryStream stream(bytes, bytes + 10);
    ASSERT_EQ(stream.Seek(c.start, 0), c.start);
    EXPECT_EQ(stream.Seek(c.offset, c.whence), c.result) << c.offset << " whence " << c.whence;
    EXPECT_EQ(stream.Tell(), c.position);
  }
}

TEST_F(TestDoublesTest, PausedStreamWaitsUntilResumed) {
  TestMemoryStream stream(bytes, bytes + 10);
  stream.Pause();
  // -2 means that Read has not returned yet; it can be confused neither with a byte count nor with
  // -1.
  std::atomic<int64_t> read{-2};
  std::thread reader([&] {
    uint8_t buffer[4];
    read = stream.Read(buffer, 4);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(read.load(), -2);
  stream.Resume();
  reader.join();
  EXPECT_EQ(read.load(), 4);
}

TEST_F(TestDoublesTest, EncodedFrameOverOneBuffer) {
  TestEncodedFrame frame(bytes, 10);
  EXPECT_EQ(frame.GetDataCount(), 1u);
  EXPECT_EQ(frame.GetTimestamp(), 0);
  EXPECT_FALSE(frame.IsDiscontinuity());
  EXPECT_FALSE(frame.IsDecodeOnly());
  const uint8_t* data = nullptr;
  size_t size = 0;
  // Index 5 lies beyond the one buffer that is reported, yet the same buffer comes back.
  EXPECT_TRUE(frame.GetData(5, &data, &size));
  EXPECT_EQ(data, bytes);
  EXPECT_EQ(size, 10u);
  const uint8_t* alpha = bytes + 1;
  // A non-zero start value reveals a call that clears its outputs although it returns false.
  size_t alphaSize = 77;
  EXPECT_FALSE(frame.GetAlphaData(&alpha, &alphaSize));
  EXPECT_EQ(alpha, bytes + 1);  // untouched
  EXPECT_EQ(alphaSize, 77u);

  TestEncodedFrame marker(nullptr, 0);
  EXPECT_TRUE(marker.IsDiscontinuity());
  EXPECT_EQ(marker.GetDataCount(), 1u);
}

}  // namespace
