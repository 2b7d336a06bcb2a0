// The stand-in host's own hooks: tests of the module rely on them, so they are checked here.
#include <thread>

#include "leakcheck.h"
#include "tavik_testing.h"
#include "tavikcore.h"

namespace {

class HostCoreTest : public LeakCheckedTest {};

TEST_F(HostCoreTest, TrackedAllocatorCountsAndRefusesOnRequest) {
  // Counts are compared with this starting value because other blocks may already be live, while
  // the per-tag counts can be absolute: these tags are used by this test alone.
  uint64_t blocks = tavik_testing::LiveBlocks();
  void* a = ZUNDMallocWithTracking(24, "HostCoreTest/a", __FILE__, __LINE__);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);
  EXPECT_EQ(tavik_testing::LiveBlocks(), blocks + 1);
  EXPECT_EQ(tavik_testing::LiveBlocksForTag("HostCoreTest/a"), 1u);

  // Two refusals are armed for one tag. The "c" allocation in between does not use one up, the
  // next two "b" calls return null and the third succeeds.
  tavik_testing::FailNextAllocations(2, "HostCoreTest/b");
  void* c = ZUNDMallocWithTracking(1, "HostCoreTest/c", __FILE__, __LINE__);
  EXPECT_NE(c, nullptr) << "other tags are not refused";
  EXPECT_EQ(ZUNDMallocWithTracking(1, "HostCoreTest/b", __FILE__, __LINE__), nullptr);
  EXPECT_EQ(ZUNDMallocWithTracking(1, "HostCoreTest/b", __FILE__, __LINE__), nullptr);
  void* b = ZUNDMallocWithTracking(1, "HostCoreTest/b", __FILE__, __LINE__);
  EXPECT_NE(b, nullptr);
  ZUNDFreeWithTracking(b);
  ZUNDFreeWithTracking(a);
  // With a and b freed, the "c" block is still counted under its tag, so freeing one tag's blocks
  // does not touch another's count.
  EXPECT_EQ(tavik_testing::LiveBlocksForTag("HostCoreTest/c"), 1u);
  ZUNDFreeWithTracking(c);
  EXPECT_EQ(tavik_testing::LiveBlocks(), blocks);
}

TEST_F(HostCoreTest, ManualClockReplacesTheMonotonicOne) {
  uint64_t t0 = ZundGetTimestamp();
  uint64_t t1 = ZundGetTimestamp();
  EXPECT_LE(t0, t1);
  EXPECT_EQ(ZundGetTimestampFrequency(), 10000000u);
  tavik_testing::UseManualClock(true, 500);
  EXPECT_EQ(ZundGetTimestamp(), 500u);
  // The manual clock moves by what it is told: 500 + 15 = 515. Once it is switched off, the
  // reading must again be no earlier than t1.
  tavik_testing::AdvanceManualClock(15);
  EXPECT_EQ(ZundGetTimestamp(), 515u);
  tavik_testing::UseManualClock(false);
  EXPECT_GE(ZundGetTimestamp(), t1);
}

TEST_F(HostCoreTest, StatisticsZonesAndLogAreRecorded) {
  // Both logs are emptied first, so that the exact counts below (two zone events, one log line)
  // cover this test's work and nothing older.
  tavik_testing::TakeZoneEvents();
  tavik_testing::TakeLogLines();
  {
    static ZundStaticStatisticsEntry entry("HostCoreTest/entry", false, 3, "a test entry");
    entry.Add(5);
    tavik_testing::UseManualClock(true, 100);
    {
      // The stopwatch adds its elapsed ticks when it leaves its scope, so the record is read after
      // the inner block: 5 from Add plus 40 ticks makes 45.
      ZundStatisticsStopwatch stopwatch(entry);
      tavik_testing::AdvanceManualClock(40);
    }
    tavik_testing::StatisticRecord record;
    ASSERT_TRUE(tavik_testing::FindStatistic("HostCoreTest/entry", &record));
    EXPECT_EQ(record.total, 45);
    EXPECT_EQ(record.type, 3);
    EXPECT_EQ(record.description, "a test entry");
    EXPECT_STREQ(entry.GetName(), "HostCoreTest/entry");
  }
  std::thread worker([] {
    tmTaskletZone zone(2, "Worker::Body");
  });
  // The join comes before the events are taken, so the zone's opening and closing have both been
  // recorded.
  worker.join();
  auto zones = tavik_testing::TakeZoneEvents();
  ASSERT_EQ(zones.size(), 2u);
  EXPECT_TRUE(zones[0].open);
  EXPECT_EQ(zones[0].name, "Worker::Body");
  EXPECT_EQ(zones[0].level, 2);
  EXPECT_FALSE(zones[1].open);
  EXPECT_EQ(zones[0].threadId, zones[1].threadId);

  ZundLogChannel_t channel = {1, "_kinetto", "Main", 0, 0};
  ZUND::LogFuncChannel(channel, ZUND::LogType_Info, 0, "VideoController: hello");
  auto lines = tavik_testing::TakeLogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].module, "_kinetto");
  EXPECT_EQ(lines[0].channel, "Main");
  EXPECT_EQ(lines[0].text, "VideoController: hello");
}

}  // namespace
