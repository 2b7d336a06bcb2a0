#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "framequeue.h"
#include "leakcheck.h"
#include "testencodedframe.h"

namespace {

using namespace std::chrono_literals;

// An encoded frame with a timestamp, tracked so that a leak shows.
class TimedPacket : public TestEncodedFrame {
 public:
  explicit TimedPacket(int64_t timestamp, std::atomic<int>* destroyed = nullptr)
      : TestEncodedFrame(kByte, 1), m_timestamp(timestamp), m_destroyed(destroyed) {}
  ~TimedPacket() override {
    if (m_destroyed) ++*m_destroyed;
  }
  int64_t GetTimestamp() override { return m_timestamp; }

 private:
  static constexpr uint8_t kByte[1] = {0};
  int64_t m_timestamp;
  std::atomic<int>* m_destroyed;
};

// A pool that records what comes back, in order, and frees it.
class RecordingOwner : public FrameOwner<PcmFrame> {
 public:
  void Release(PcmFrame* frame) override {
    {
      std::lock_guard<std::mutex> lock(mutex);
      returned.push_back(frame->timestamp);
    }
    ZUNDFreeWithTracking(frame);
  }
  std::vector<int64_t> Returned() {
    std::lock_guard<std::mutex> lock(mutex);
    return returned;
  }

  std::mutex mutex;
  std::vector<int64_t> returned;
};

PcmFrame* MakePcm(int64_t timestamp) {
  PcmFrame* frame = PcmFrame::Allocate(1, 4);
  frame->timestamp = timestamp;
  frame->channels = 1;
  frame->samples = 4;
  return frame;
}

// Runs `action` on a thread and tells whether it is still blocked after a short while.
class Blocker {
 public:
  template <typename Action>
  explicit Blocker(Action action) : m_thread([this, action] {
      action();
      m_done = true;
    }) {}
  ~Blocker() {
    if (m_thread.joinable()) m_thread.join();
  }
  bool StillBlockedAfter(std::chrono::milliseconds wait) {
    std::this_thread::sleep_for(wait);
    return !m_done.load();
  }
  void Join() { m_thread.join(); }
  bool Done() const { return m_done.load(); }

 private:
  std::atomic<bool> m_done{false};
  std::thread m_thread;
};

class FrameQueueTest : public LeakCheckedTest {};

TEST_F(FrameQueueTest, EndedQueueStillDeliversWhatItHoldsThenEmpty) {
  RecordingOwner owner;
  {
    FrameQueue<PcmFrame> queue(30, &owner);
    queue.Push(MakePcm(1));
    queue.Push(MakePcm(2));
    queue.SetEnded();
    auto first = queue.PopFront();
    auto second = queue.PopFront();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->timestamp, 1);
    EXPECT_EQ(second->timestamp, 2);
    EXPECT_FALSE(queue.PopFront());  // does not block
    first.Reset();
    second.Reset();
  }
  EXPECT_EQ(owner.Returned(), (std::vector<int64_t>{1, 2}));
}

TEST_F(FrameQueueTest, PushIntoEndedQueueGivesTheFrameBack) {
  RecordingOwner owner;
  FrameQueue<PcmFrame> owned(30, &owner);
  owned.SetEnded();
  owned.Push(MakePcm(7));
  EXPECT_EQ(owned.Count(), 0u);
  EXPECT_EQ(owner.Returned(), (std::vector<int64_t>{7}));

  // Without an owner the frame goes to the tracked free (the leak check proves it).
  FrameQueue<PcmFrame> ownerless(30, nullptr);
  ownerless.SetEnded();
  ownerless.Push(MakePcm(8));

  std::atomic<int> destroyed{0};
  FrameQueue<IEncodedFrame, CountPolicy> packets(30);
  packets.SetEnded();
  packets.Push(new TimedPacket(0, &destroyed));
  EXPECT_EQ(destroyed.load(), 1);
}

TEST_F(FrameQueueTest, ClearGivesFramesBackNewestFirstAndReopens) {
  RecordingOwner owner;
  FrameQueue<PcmFrame> queue(30, &owner);
  for (int64_t t = 1; t <= 3; ++t) queue.Push(MakePcm(t));
  queue.SetEnded();
  queue.Clear();
  EXPECT_EQ(owner.Returned(), (std::vector<int64_t>{3, 2, 1}));
  EXPECT_EQ(queue.Count(), 0u);
  EXPECT_FALSE(queue.IsEnded());

  // Reopened: a pop blocks until a push.
  Blocker consumer([&] { EXPECT_EQ(queue.PopFront()->timestamp, 4); });
  EXPECT_TRUE(consumer.StillBlockedAfter(30ms));
  queue.Push(MakePcm(4));
  consumer.Join();
}

// Clear must give frames back while it holds the queue lock: another thread that
// asks the queue anything from inside the pool's Release must wait for Clear.
TEST_F(FrameQueueTest, ClearGivesFramesBackUnderTheQueueLock) {
  struct LockProbingOwner : FrameOwner<PcmFrame> {
    FrameQueue<PcmFrame>* queue = nullptr;
    std::thread probe;
    std::atomic<bool> probeGotLock{false};
    bool lockedDuringRelease = false;
    void Release(PcmFrame* frame) override {
      probe = std::thread([this] {
        queue->Count();
        probeGotLock = true;
      });
      std::this_thread::sleep_for(20ms);
      lockedDuringRelease = !probeGotLock.load();
      ZUNDFreeWithTracking(frame);
    }
  } owner;
  FrameQueue<PcmFrame> queue(30, &owner);
  owner.queue = &queue;
  queue.Push(MakePcm(1));
  queue.Clear();
  owner.probe.join();
  EXPECT_TRUE(owner.lockedDuringRelease);
  EXPECT_TRUE(owner.probeGotLock.load());
}

TEST_F(FrameQueueTest, BlockedProducerResumesWhenTheConsumerPops) {
  RecordingOwner owner;
  FrameQueue<PcmFrame> queue(2, &owner);
  queue.Push(MakePcm(1));
  queue.Push(MakePcm(2));
  Blocker producer([&] { queue.Push(MakePcm(3)); });
  EXPECT_TRUE(producer.StillBlockedAfter(30ms));
  EXPECT_EQ(queue.PopFront()->timestamp, 1);
  producer.Join();
  EXPECT_EQ(queue.Count(), 2u);
}

// After a Clear, a consumer that starts waiting on the now empty queue must not
// take the wake-up of the producer blocked on the formerly full queue.
TEST_F(FrameQueueTest, ClearThenPopDoesNotStealTheBlockedProducersWakeUp) {
  RecordingOwner owner;
  for (int round = 0; round < 50; ++round) {
    FrameQueue<PcmFrame> queue(1, &owner);
    queue.Push(MakePcm(1));
    Blocker producer([&] { queue.Push(MakePcm(2)); });
    ASSERT_TRUE(producer.StillBlockedAfter(2ms));
    queue.Clear();
    auto entry = queue.PopFront();  // blocks until the producer's frame arrives
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->timestamp, 2);
  }
}

TEST_F(FrameQueueTest, SetEndedWakesBlockedProducerAndConsumer) {
  RecordingOwner owner;
  FrameQueue<PcmFrame> full(1, &owner);
  full.Push(MakePcm(1));
  Blocker producer([&] { full.Push(MakePcm(2)); });
  FrameQueue<PcmFrame> empty(1, &owner);
  Blocker consumer([&] { EXPECT_FALSE(empty.PopFront()); });
  EXPECT_TRUE(producer.StillBlockedAfter(20ms));
  EXPECT_TRUE(consumer.StillBlockedAfter(0ms));
  full.SetEnded();
  empty.SetEnded();
  producer.Join();
  consumer.Join();
  EXPECT_EQ(owner.Returned(), (std::vector<int64_t>{2}));
}

struct DurationCase {
  std::vector<int64_t> queued;  // ns
  bool full;
};

TEST_F(FrameQueueTest, DurationPolicyLooksAtTheSpanOfQueuedTimestamps) {
  const int64_t kSecond = 1000000000;
  const DurationCase cases[] = {
      {{}, false},
      {{0}, false},
      {{0, 30 * kSecond - 1}, false},
      {{0, 30 * kSecond}, true},
      {{5 * kSecond, 40 * kSecond}, true},
      {{40 * kSecond, 0}, false},  // newest older than oldest never counts as full
      {{-10 * kSecond, 20 * kSecond}, true},
  };
  for (const auto& c : cases) {
    FrameQueue<IEncodedFrame, DurationPolicy> queue(30 * kSecond);
    for (int64_t t : c.queued) queue.Push(new TimedPacket(t));
    EXPECT_EQ(queue.IsEndedOrFull(), c.full) << "span case with " << c.queued.size() << " packets";
  }
}

TEST_F(FrameQueueTest, DurationQueueBlocksOnlyOnceTheSpanIsReached) {
  const int64_t kSecond = 1000000000;
  FrameQueue<IEncodedFrame, DurationPolicy> accepting(30 * kSecond);
  accepting.Push(new TimedPacket(0));
  accepting.Push(new TimedPacket(30 * kSecond - 1));
  accepting.Push(new TimedPacket(31 * kSecond));  // does not block: the test looks at what is queued
  EXPECT_EQ(accepting.Count(), 3u);

  FrameQueue<IEncodedFrame, DurationPolicy> blocking(30 * kSecond);
  blocking.Push(new TimedPacket(0));
  blocking.Push(new TimedPacket(30 * kSecond));
  Blocker producer([&] { blocking.Push(new TimedPacket(31 * kSecond)); });
  EXPECT_TRUE(producer.StillBlockedAfter(30ms));
  blocking.SetEnded();
  producer.Join();
  EXPECT_EQ(blocking.Count(), 2u);
}

TEST_F(FrameQueueTest, UnlimitedCountQueueNeverBlocksAndLimitCanChange) {
  FrameQueue<IEncodedFrame, CountPolicy> queue(UINT64_MAX);
  for (int i = 0; i < 1000; ++i) queue.Push(new TimedPacket(i));
  EXPECT_FALSE(queue.IsEndedOrFull());
  queue.SetLimit(30);
  EXPECT_TRUE(queue.IsEndedOrFull());
}

TEST_F(FrameQueueTest, PeekFrontAndBackDoNotRemove) {
  RecordingOwner owner;
  FrameQueue<PcmFrame> queue(5, &owner);
  EXPECT_EQ(queue.Peek(0), nullptr);
  queue.Push(MakePcm(1));
  EXPECT_EQ(queue.Peek(1), nullptr);
  ASSERT_NE(queue.Peek(0), nullptr);
  EXPECT_EQ(queue.Peek(0)->timestamp, 1);
  queue.Push(MakePcm(2));
  EXPECT_EQ(queue.Peek(1)->timestamp, 2);
  EXPECT_EQ(queue.Count(), 2u);

  FrameQueue<IEncodedFrame, CountPolicy> packets(5);
  EXPECT_EQ(packets.Front(), nullptr);
  EXPECT_EQ(packets.Back(), nullptr);
  packets.Push(new TimedPacket(10));
  packets.Push(new TimedPacket(20));
  EXPECT_EQ(packets.Front()->GetTimestamp(), 10);
  EXPECT_EQ(packets.Back()->GetTimestamp(), 20);
  EXPECT_EQ(packets.Count(), 2u);
}

TEST_F(FrameQueueTest, VisitFrontPopsOnlyWhatTheActionTakes) {
  RecordingOwner owner;
  FrameQueue<PcmFrame> queue(5, &owner);
  EXPECT_FALSE(queue.VisitFront([](PcmFrame*) { return true; }));
  queue.Push(MakePcm(1));
  queue.Push(MakePcm(2));
  EXPECT_TRUE(queue.VisitFront([](PcmFrame* frame) { return frame->timestamp == 99; }));
  EXPECT_EQ(queue.Count(), 2u);
  EXPECT_TRUE(queue.VisitFront([](PcmFrame* frame) { return frame->timestamp == 1; }));
  EXPECT_EQ(queue.Count(), 1u);
  EXPECT_EQ(owner.Returned(), (std::vector<int64_t>{1}));
}

// A push allocates nothing tracked: the entry is the only allocation, on the ordinary heap.
TEST_F(FrameQueueTest, PushAllocatesNoTrackedBlock) {
  RecordingOwner owner;
  FrameQueue<PcmFrame> queue(5, &owner);
  PcmFrame* frame = MakePcm(1);
  uint64_t live = tavik_testing::LiveBlocks();
  queue.Push(frame);
  EXPECT_EQ(tavik_testing::LiveBlocks(), live);
}

// Several producers and consumers: every frame is delivered or given back
// exactly once, with the queue ended and cleared while they run.
TEST_F(FrameQueueTest, StressEachFrameCountedExactlyOnce) {
  struct CountingOwner : FrameOwner<PcmFrame> {
    std::atomic<int64_t> returned{0};
    void Release(PcmFrame* frame) override {
      ++returned;
      ZUNDFreeWithTracking(frame);
    }
  } owner;
  constexpr int kProducers = 4;
  constexpr int kConsumers = 3;
  constexpr int kPerProducer = 3000;
  std::atomic<int64_t> consumed{0};
  std::atomic<bool> producing{true};
  int extraPushed = 0;
  {
    FrameQueue<PcmFrame> queue(8, &owner);
    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p)
      threads.emplace_back([&, p] {
        for (int i = 0; i < kPerProducer; ++i) queue.Push(MakePcm(p * kPerProducer + i));
      });
    for (int c = 0; c < kConsumers; ++c)
      threads.emplace_back([&] {
        for (;;) {
          auto entry = queue.PopFront();
          if (!entry) {
            if (!producing.load()) {
              queue.SetEnded();  // one end signal wakes one waiter: pass it on
              return;
            }
            std::this_thread::yield();
            continue;
          }
          ++consumed;
        }
      });
    // Disturb the flow: end (producers give frames back), reopen, clear.
    int extra = 0;
    for (int round = 0; round < 20; ++round) {
      std::this_thread::sleep_for(1ms);
      if (round % 3 == 0) queue.SetEnded();
      if (round % 3 == 1) queue.Clear();
      if (round % 3 == 2) {
        queue.Clear();
        queue.Push(MakePcm(-1));
        ++extra;
      }
    }
    queue.Clear();
    for (int p = 0; p < kProducers; ++p) threads[p].join();
    producing = false;
    queue.SetEnded();
    for (size_t c = kProducers; c < threads.size(); ++c) threads[c].join();
    extraPushed = extra;
  }
  // Consumed frames go back when their handle dies, so every frame returns once.
  EXPECT_EQ(owner.returned.load(), int64_t{kProducers} * kPerProducer + extraPushed);
  EXPECT_LE(consumed.load(), owner.returned.load());
}

}  // namespace

namespace {

class FrameQueueReopenTest : public LeakCheckedTest {};

TEST_F(FrameQueueReopenTest, WaitWhileEndedReturnsOnClearOnNewEntriesOrOnStop) {
  FrameQueue<IEncodedFrame, CountPolicy> queue(30);
  std::atomic<bool> stop{false};
  queue.SetEnded();

  // Reopened by a Clear.
  Blocker reopened([&] { EXPECT_TRUE(queue.WaitWhileEnded(stop)); });
  EXPECT_TRUE(reopened.StillBlockedAfter(20ms));
  queue.Clear();
  reopened.Join();

  // Cleared, filled and ended again before the consumer looks: entries count.
  queue.SetEnded();
  queue.Clear();
  queue.Push(new TimedPacket(5));
  queue.SetEnded();
  EXPECT_TRUE(queue.WaitWhileEnded(stop));

  // Stopped.
  queue.Clear();
  queue.SetEnded();
  Blocker stopped([&] { EXPECT_FALSE(queue.WaitWhileEnded(stop)); });
  EXPECT_TRUE(stopped.StillBlockedAfter(20ms));
  stop = true;
  queue.SetEnded();
  stopped.Join();
}

}  // namespace
