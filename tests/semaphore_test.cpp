/*
 * Checks that releases are counted up to a maximum, that a wait takes one count or returns false
 * when its time runs out, and that a wait without a limit blocks until another thread releases.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include "leakcheck.h"
#include "semaphore.h"

namespace {

class SemaphoreTest : public LeakCheckedTest {};

TEST_F(SemaphoreTest, TwoReleasesWithNobodyWaitingLetExactlyOneWaitThrough) {
  Semaphore semaphore;
  semaphore.Release();
  semaphore.Release();  // at the maximum: changes nothing
  EXPECT_TRUE(semaphore.Wait(0));
  EXPECT_FALSE(semaphore.Wait(20));
}

TEST_F(SemaphoreTest, WaitBlocksUntilAnotherThreadReleases) {
  Semaphore semaphore;
  std::atomic<bool> woke{false};
  std::thread waiter([&] {
    EXPECT_TRUE(semaphore.Wait());
    woke = true;
  });
  // Gives the waiter time to block. If it is late, the test still passes, because the release is
  // remembered.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(woke.load());
  semaphore.Release();
  waiter.join();
  EXPECT_TRUE(woke.load());
}

TEST_F(SemaphoreTest, CountedConstructorHonoursInitialAndMaximum) {
  Semaphore semaphore(2, 3);
  EXPECT_TRUE(semaphore.Wait(0));
  EXPECT_TRUE(semaphore.Wait(0));
  EXPECT_FALSE(semaphore.Wait(0));
  // Both initial counts are used up, so the count climbs from 0 and stops at 3.
  for (int i = 0; i < 5; ++i) semaphore.Release();  // only three count
  EXPECT_TRUE(semaphore.Wait(0));
  EXPECT_TRUE(semaphore.Wait(0));
  EXPECT_TRUE(semaphore.Wait(0));
  EXPECT_FALSE(semaphore.Wait(0));
}

}  // namespace
