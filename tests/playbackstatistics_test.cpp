/*
 * Checks the three playback statistics and the log channel by reading back what tavik_testing
 * recorded: entries are looked up by name, elapsed time comes from a manual clock, and logged
 * lines are taken out again for comparison. Statistics and channel are shared by the whole
 * process, so the tests that measure them first reset the totals or empty the log.
 */
#include "playbackstatistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "leakcheck.h"
#include "tavik_testing.h"

namespace {

class PlaybackStatisticsTest : public LeakCheckedTest {
 protected:
  // The timestamp frequency is process-wide, so it is set to 0 here; otherwise the 1 GHz of the
  // truncation test would reach whichever test runs next.
  void TearDown() override {
    tavik_testing::SetTimestampFrequency(0);
    LeakCheckedTest::TearDown();
  }
};

TEST_F(PlaybackStatisticsTest, Entries_HaveTheirNamesTypesAndDescriptions) {
  struct Expected {
    const char* name;
    int32_t type;
    const char* description;
  };
  const Expected entries[] = {
      {"Kinetto/initialBuffering", 0, "total initial buffering time in MS"},
      {"Kinetto/buffering", 0, "total during-playback buffering time in MS"},
      {"Kinetto/destructorTime", 3, "time to destroy a controller"},
  };
  for (const Expected& expected : entries) {
    tavik_testing::StatisticRecord record;
    // The checks below read the record that the lookup fills in, so a missing name has to end the
    // test here.
    ASSERT_TRUE(tavik_testing::FindStatistic(expected.name, &record)) << expected.name;
    EXPECT_EQ(record.type, expected.type) << expected.name;
    EXPECT_EQ(record.description, expected.description) << expected.name;
    EXPECT_FALSE(record.flag) << expected.name;
    EXPECT_TRUE(record.alive) << expected.name;
  }
  EXPECT_STREQ(InitialBufferingStatistic.GetName(), "Kinetto/initialBuffering");
  EXPECT_STREQ(BufferingStatistic.GetName(), "Kinetto/buffering");
  EXPECT_STREQ(DestructorTimeStatistic.GetName(), "Kinetto/destructorTime");
}

TEST_F(PlaybackStatisticsTest, Entries_AreBuiltInOrder) {
  std::vector<std::string> names = tavik_testing::StatisticNames();
  // Gives the index of the first match, or names.size() for a missing name. The last comparison
  // therefore proves that destructorTime is present, and the two before it carry that over to the
  // others.
  auto at = [&](const char* name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
  EXPECT_LT(at("Kinetto/initialBuffering"), at("Kinetto/buffering"));
  EXPECT_LT(at("Kinetto/buffering"), at("Kinetto/destructorTime"));
  EXPECT_LT(at("Kinetto/destructorTime"), static_cast<long>(names.size()));
}

TEST_F(PlaybackStatisticsTest, AddElapsedMilliseconds_TruncatesToWholeMilliseconds) {
  tavik_testing::UseManualClock(true, 0);
  tavik_testing::SetTimestampFrequency(1000000000);  // 1 tick = 1 ns
  struct Case {
    uint64_t ns;
    int64_t addedMs;
  };
  // 1999999 ns are 1.999999 ms and add 1, so the fraction is cut, not rounded. The 75 s case
  // exceeds 32 bits in ns and would expose a narrow intermediate value.
  for (const Case& c : {Case{1999999, 1}, Case{999999, 0}, Case{2000000, 2}, Case{75000000000ull, 75000}}) {
    // Totals add up across calls: without the reset, the second case would still see the 1 ms of
    // the first.
    tavik_testing::ResetStatisticTotals();
    tavik_testing::SetManualTime(0);
    PausableStopwatch watch;
    watch.Start();
    tavik_testing::SetManualTime(c.ns);
    AddElapsedMilliseconds(BufferingStatistic, watch);
    tavik_testing::StatisticRecord record;
    ASSERT_TRUE(tavik_testing::FindStatistic("Kinetto/buffering", &record));
    EXPECT_EQ(record.total, c.addedMs) << c.ns << " ns";
  }
}

TEST_F(PlaybackStatisticsTest, LogChannel_IsTheModulesMainChannel) {
  const ZundLogChannel_t& channel = GetLogChannel();
  EXPECT_EQ(&channel, &GetLogChannel()) << "one record for the whole process";
  EXPECT_EQ(channel.version, 1);
  EXPECT_STREQ(channel.moduleName, "_kinetto");
  EXPECT_STREQ(channel.channelName, "Main");
  EXPECT_EQ(channel.flags, 0);
  EXPECT_EQ(channel.reserved, 0);

  // Empties the log, so that the single line expected below can come from this call alone.
  tavik_testing::TakeLogLines();
  LogControllerLine("VideoController: playback is finished");
  auto lines = tavik_testing::TakeLogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].module, "_kinetto");
  EXPECT_EQ(lines[0].channel, "Main");
  EXPECT_EQ(lines[0].type, 0);
  EXPECT_EQ(lines[0].text, "VideoController: playback is finished");
}

}  // namespace
