// Fixture base for every test: the live tracked blocks must return to where they
// started, and no allocation failure injected by the test may outlive it.
#pragma once

#include <gtest/gtest.h>

#include "tavik_testing.h"

class LeakCheckedTest : public ::testing::Test {
 protected:
  void SetUp() override { m_liveBlocksAtStart = tavik_testing::LiveBlocks(); }
  void TearDown() override {
    tavik_testing::ClearAllocationFailures();
    tavik_testing::UseManualClock(false);
    EXPECT_EQ(tavik_testing::LiveBlocks(), m_liveBlocksAtStart) << "tracked blocks leaked";
  }

  uint64_t LiveBlocksAtStart() const { return m_liveBlocksAtStart; }

 private:
  uint64_t m_liveBlocksAtStart = 0;
};
