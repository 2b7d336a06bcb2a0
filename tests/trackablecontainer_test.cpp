/*
 * Checks the growth, erasure, allocation failure and naming of TrackableVector through the
 * allocation log, in which each block carries the vector's name as its tag. The tests count blocks
 * and capacities as well as elements, since when storage is taken and given back is part of what
 * they fix.
 */
#include <vector>

#include "leakcheck.h"
#include "trackablecontainer.h"

namespace {

class TrackableVectorTest : public LeakCheckedTest {};

TEST_F(TrackableVectorTest, GrowsByHalfWithTheNameAsTag) {
  tavik_testing::StartAllocationLog();
  {
    TrackableVector<void*> vector("WebMParser::m_packets");
    // Capacity grows by half, but by at least one: 1, 2, 3, 4, then 4 + 2 = 6 and 6 + 3 = 9. Nine
    // elements therefore end exactly at a full vector.
    for (uintptr_t i = 0; i < 9; ++i) vector.push_back(reinterpret_cast<void*>(i));
    ASSERT_EQ(vector.size(), 9u);
    EXPECT_EQ(vector.capacity(), 9u);
    for (uintptr_t i = 0; i < 9; ++i) EXPECT_EQ(vector[i], reinterpret_cast<void*>(i));
  }
  auto log = tavik_testing::TakeAllocationLog();
  std::vector<uint64_t> capacities;
  for (const auto& record : log) {
    EXPECT_EQ(record.tag, "WebMParser::m_packets");
    EXPECT_EQ(record.file, "trackablecontainer.h");
    // This is the line of the allocation in the header, so moving that code means changing the
    // number here.
    EXPECT_EQ(record.line, 54);
    capacities.push_back(record.size / sizeof(void*));
  }
  EXPECT_EQ(capacities, (std::vector<uint64_t>{1, 2, 3, 4, 6, 9}));
}

TEST_F(TrackableVectorTest, EraseMovesFollowingElementsDownAndKeepsStorage) {
  TrackableVector<int*> vector("WeakRefSite/mRefs");
  int values[4] = {};
  for (int& value : values) vector.push_back(&value);
  vector.erase(vector.begin() + 1);
  ASSERT_EQ(vector.size(), 3u);
  EXPECT_EQ(vector[0], &values[0]);
  EXPECT_EQ(vector[1], &values[2]);
  EXPECT_EQ(vector[2], &values[3]);

  TrackableVector<int*> single("KinettoDeleter::m_players");
  single.push_back(&values[0]);
  // An equal count after the erase shows that an empty vector keeps its block until Release.
  uint64_t blocks = tavik_testing::LiveBlocksForTag("KinettoDeleter::m_players");
  single.erase(single.begin());
  EXPECT_TRUE(single.empty());
  EXPECT_EQ(single.capacity(), 1u);
  EXPECT_EQ(tavik_testing::LiveBlocksForTag("KinettoDeleter::m_players"), blocks);
  single.Release();
  EXPECT_EQ(single.capacity(), 0u);
  EXPECT_EQ(single.begin(), nullptr);
}

TEST_F(TrackableVectorTest, FailedGrowthLeavesTheVectorIntact) {
  TrackableVector<void*> vector("WebMParser::m_packets");
  vector.push_back(nullptr);
  // The vector is full at capacity 1, so the next push has to allocate and meets the failure.
  tavik_testing::FailNextAllocations(1, "WebMParser::m_packets");
  EXPECT_THROW(vector.push_back(&vector), std::bad_alloc);
  EXPECT_EQ(vector.size(), 1u);
  vector.push_back(&vector);
  EXPECT_EQ(vector.size(), 2u);
}

TEST_F(TrackableVectorTest, LongNamesAreCutToTheBuffer) {
  std::string name(100, 'x');
  TrackableVector<void*> vector(name.c_str());
  EXPECT_EQ(std::string(vector.name()), std::string(63, 'x'));
}

}  // namespace
