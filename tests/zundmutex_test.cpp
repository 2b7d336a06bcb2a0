#include <atomic>
#include <thread>

#include "leakcheck.h"
#include "zundmutex.h"

namespace {

class ZundMutexTest : public LeakCheckedTest {};

TEST_F(ZundMutexTest, RegistersWithOwnerAndMemberName) {
  uint64_t before = tavik_testing::RegisteredMutexCount("WebMParser", "m_downloadedMediaTimeMutex");
  ZundMutex mutex("WebMParser", "m_downloadedMediaTimeMutex", 100);
  EXPECT_EQ(tavik_testing::RegisteredMutexCount("WebMParser", "m_downloadedMediaTimeMutex"), before + 1);
  EXPECT_STREQ(mutex.GetClassName(), "WebMParser");
  EXPECT_STREQ(mutex.GetMemberName(), "m_downloadedMediaTimeMutex");
}

// A thread that holds the lock twice must unlock twice before another thread gets it.
TEST_F(ZundMutexTest, RecursiveLockIsFreeOnlyAfterAsManyUnlocks) {
  ZundMutex mutex("FrameQueue", "m_mutex", 0);
  std::atomic<bool> taken{false};
  mutex.Lock();
  mutex.Lock();
  mutex.Unlock();
  std::thread other([&] {
    mutex.Lock();
    taken = true;
    mutex.Unlock();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(taken.load());
  mutex.Unlock();
  other.join();
  EXPECT_TRUE(taken.load());
}

TEST_F(ZundMutexTest, ScopedLockEarlyUnlockIsNotRepeated) {
  ZundMutex mutex("VpxDecoder", "m_poolMutex", 0);
  {
    ZundScopedLock lock(mutex);
    lock.Unlock();
    lock.Unlock();  // no second leave
  }
  // If the scoped lock had unlocked again, the count would be off and this thread
  // could not tell; another thread can take the lock only if it is really free.
  std::thread other([&] {
    ZundScopedLock lock(mutex);
  });
  other.join();
}

}  // namespace
