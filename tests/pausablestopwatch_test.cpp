/*
 * Checks PausableStopwatch against a manually advanced tick clock, so each expected reading is an
 * exact number of nanoseconds and no test sleeps. The fixture switches to that clock before a test
 * and hands each one a new stopwatch. Tests move time forward between Start, Pause and Resume
 * calls and compare ElapsedNs, covering pause nesting, restarts, rounding and changes of tick
 * frequency.
 */
#include "pausablestopwatch.h"

#include <gtest/gtest.h>

#include "leakcheck.h"
#include "tavik_testing.h"

namespace {

constexpr uint64_t kTicksPerSecond = 10000000;  // the stand-in host's frequency
constexpr uint64_t kTicksPerMs = kTicksPerSecond / 1000;

class PausableStopwatchTest : public LeakCheckedTest {
 protected:
  void SetUp() override {
    LeakCheckedTest::SetUp();
    tavik_testing::UseManualClock(true, 1000 * kTicksPerSecond);
  }
  void TearDown() override {
    // Zero selects the default 10 MHz again, so a frequency set by one test does not carry into
    // the next.
    tavik_testing::SetTimestampFrequency(0);
    LeakCheckedTest::TearDown();
  }
  // The conversion assumes 10 MHz: 1 ms is 10000 ticks. A test that changes the frequency has to
  // advance by raw ticks instead.
  static void AdvanceMs(uint64_t ms) { tavik_testing::AdvanceManualClock(ms * kTicksPerMs); }

  PausableStopwatch watch;
};

TEST_F(PausableStopwatchTest, NeverStarted_ReadsZeroEvenWhilePaused) {
  AdvanceMs(50);
  EXPECT_EQ(watch.ElapsedNs(), 0u);
  watch.Pause();
  AdvanceMs(50);
  EXPECT_EQ(watch.ElapsedNs(), 0u);
  EXPECT_FALSE(watch.IsStarted());
  EXPECT_TRUE(watch.IsPaused());
}

TEST_F(PausableStopwatchTest, Running_ReadsElapsedTime) {
  watch.Start();
  AdvanceMs(250);
  EXPECT_EQ(watch.ElapsedNs(), 250000000u);
  EXPECT_TRUE(watch.IsStarted());
  EXPECT_FALSE(watch.IsPaused());
}

TEST_F(PausableStopwatchTest, PauseBeforeStart_StartReadsZeroAndResumeRunsIt) {
  watch.Pause();
  AdvanceMs(100);
  watch.Start();
  EXPECT_EQ(watch.ElapsedNs(), 0u);
  AdvanceMs(100);
  EXPECT_EQ(watch.ElapsedNs(), 0u) << "the pause made before the start still holds";
  watch.Resume();
  AdvanceMs(30);
  EXPECT_EQ(watch.ElapsedNs(), 30000000u);
}

TEST_F(PausableStopwatchTest, NestedPauses_NeedAsManyResumes) {
  watch.Start();
  AdvanceMs(10);
  watch.Pause();
  watch.Pause();
  AdvanceMs(500);
  EXPECT_EQ(watch.ElapsedNs(), 10000000u);
  watch.Resume();
  AdvanceMs(500);
  EXPECT_EQ(watch.ElapsedNs(), 10000000u) << "one pause is still outstanding";
  watch.Resume();
  AdvanceMs(5);
  // 10 ms before the pauses plus 5 ms after them; the 1000 ms spent paused is left out.
  EXPECT_EQ(watch.ElapsedNs(), 15000000u) << "runs again from the second resume";
}

TEST_F(PausableStopwatchTest, ReadingWhilePaused_DoesNotDependOnPauseLength) {
  watch.Start();
  AdvanceMs(40);
  watch.Pause();
  uint64_t frozen = watch.ElapsedNs();
  for (uint64_t ms : {1u, 1000u, 3600000u}) {
    AdvanceMs(ms);
    EXPECT_EQ(watch.ElapsedNs(), frozen);
  }
  EXPECT_EQ(frozen, 40000000u);
}

TEST_F(PausableStopwatchTest, Restart_DiscardsWhatWasGathered) {
  watch.Start();
  AdvanceMs(700);
  watch.Start();
  AdvanceMs(3);
  EXPECT_EQ(watch.ElapsedNs(), 3000000u);
}

// The expected values follow ticks * 10^6 / frequency, cut to whole microseconds, then times 1000:
// 15 ticks give 15000000 / 10000000 = 1 us, read as 1000 ns.
TEST_F(PausableStopwatchTest, Resolution_IsWholeMicrosecondsWithWrappingProduct) {
  struct Case {
    uint64_t ticks;
    uint64_t expectedNs;
    const char* why;
  };
  const Case cases[] = {
      {15, 1000, "1.5 us truncates to 1 us"},
      {9, 0, "0.9 us truncates to 0"},
      {10, 1000, "exactly 1 us"},
      {18446744073709ull, 1844674407370000ull, "largest count whose product with 10^6 fits"},
      {18446744073710ull, 0, "ticks * 10^6 wraps modulo 2^64 to 448384, below one microsecond"},
  };
  for (const Case& c : cases) {
    tavik_testing::SetManualTime(0);
    // A new stopwatch started at time 0 makes the case's tick count the whole elapsed time.
    PausableStopwatch fresh;
    fresh.Start();
    tavik_testing::SetManualTime(c.ticks);
    EXPECT_EQ(fresh.ElapsedNs(), c.expectedNs) << c.why;
  }
}

TEST_F(PausableStopwatchTest, Frequency_IsReadAtEachStart) {
  tavik_testing::SetTimestampFrequency(1000);  // 1 tick = 1 ms
  watch.Start();
  tavik_testing::AdvanceManualClock(7);
  EXPECT_EQ(watch.ElapsedNs(), 7000000u);
  tavik_testing::SetTimestampFrequency(0);
  // At 10 MHz the same 7 ticks would be 0.7 us and read 0, so 7000000 shows that the old frequency
  // is still used.
  EXPECT_EQ(watch.ElapsedNs(), 7000000u) << "a running stopwatch keeps the frequency of its start";
  watch.Start();
  tavik_testing::AdvanceManualClock(70);
  EXPECT_EQ(watch.ElapsedNs(), 7000u) << "70 ticks at 10 MHz";
}

}  // namespace
