// The bounded, blocking, thread-safe queue between every pair of pipeline
// threads. A queue owns what it holds. Ending it tells the consumer that nothing
// more comes and makes producers give their frames straight back, so a pipeline
// shuts down without deadlock.
//
// Lock order: a queue's lock, then a decoder's pool lock (Clear gives frames back
// while holding the queue lock). No code holds two queue locks at once.
//
// Every change (push, removing pop, end mark, clear) signals both waiting sides:
// consumers wait on one semaphore and producers on another. With a single
// binary semaphore a consumer that finds the queue empty right after a Clear
// could take the signal meant for a producer blocked on the full queue, and both
// would wait for good.
#pragma once

#include <stdint.h>

#include <deque>
#include <memory>
#include <type_traits>
#include <utility>

#include "iencodedframe.h"
#include "metadata.h"
#include "semaphore.h"
#include "tavikcore.h"
#include "zundmutex.h"

// A queue entry of a decoded-frame queue: the frame and where it goes back.
// Move-only; destroying a handle that holds a frame gives the frame back to its
// owner, or to the tracked free when it has none.
template <typename T>
class FrameHandle {
 public:
  FrameHandle() : m_owner(nullptr), m_frame(nullptr) {}
  FrameHandle(FrameOwner<T>* owner, T* frame) : m_owner(owner), m_frame(frame) {}
  FrameHandle(FrameHandle&& other) noexcept : m_owner(other.m_owner), m_frame(other.m_frame) {
    other.m_owner = nullptr;
    other.m_frame = nullptr;
  }
  FrameHandle& operator=(FrameHandle&& other) noexcept {
    if (this != &other) {
      Reset();
      m_owner = other.m_owner;
      m_frame = other.m_frame;
      other.m_owner = nullptr;
      other.m_frame = nullptr;
    }
    return *this;
  }
  FrameHandle(const FrameHandle&) = delete;
  FrameHandle& operator=(const FrameHandle&) = delete;
  ~FrameHandle() { Reset(); }

  T* get() const { return m_frame; }
  T* operator->() const { return m_frame; }
  T& operator*() const { return *m_frame; }
  explicit operator bool() const { return m_frame != nullptr; }
  FrameOwner<T>* owner() const { return m_owner; }

  // Gives the frame back now; the handle is empty afterwards.
  void Reset() {
    T* frame = m_frame;
    m_frame = nullptr;
    if (!frame) return;
    if (m_owner)
      m_owner->Release(frame);
    else
      ZUNDFreeWithTracking(frame);
  }

 private:
  FrameOwner<T>* m_owner;
  T* m_frame;
};

// Full when the queue holds at least maxCount entries.
struct CountPolicy {
  using Limit = uint64_t;
  uint64_t maxCount;

  explicit CountPolicy(uint64_t limit) : maxCount(limit) {}
  template <typename Queue>
  bool IsFull(Queue& queue) const {
    return queue.Count() >= maxCount;
  }
};

// Full when the newest entry's timestamp minus the oldest's reaches maxDuration (signed ns).
struct DurationPolicy {
  using Limit = int64_t;
  int64_t maxDuration;

  explicit DurationPolicy(int64_t limit) : maxDuration(limit) {}
  template <typename Queue>
  bool IsFull(Queue& queue) const {
    auto* oldest = queue.Front();
    auto* newest = queue.Back();
    if (!oldest || !newest) return false;
    return newest->GetTimestamp() - oldest->GetTimestamp() >= maxDuration;
  }
};

namespace framequeue_detail {
// Packet queues hold owning pointers; decoded-frame queues hold FrameHandles.
template <typename T, bool IsPacket = std::is_base_of<IEncodedFrame, T>::value>
struct EntryTraits;

template <typename T>
struct EntryTraits<T, true> {
  using Entry = std::unique_ptr<T>;
  using Owner = void;
  static Entry Make(void*, T* frame) { return Entry(frame); }
  static T* Frame(const Entry& entry) { return entry.get(); }
};

template <typename T>
struct EntryTraits<T, false> {
  using Entry = FrameHandle<T>;
  using Owner = FrameOwner<T>;
  static Entry Make(Owner* owner, T* frame) { return Entry(owner, frame); }
  static T* Frame(const Entry& entry) { return entry.get(); }
};
}  // namespace framequeue_detail

template <typename T, typename Policy = CountPolicy>
class FrameQueue {
  using Traits = framequeue_detail::EntryTraits<T>;

 public:
  using Entry = typename Traits::Entry;
  using Owner = typename Traits::Owner;

  using Limit = typename Policy::Limit;

  static constexpr bool kIsPacketQueue = std::is_base_of<IEncodedFrame, T>::value;

  // Packet queues have no owner: their entries delete the encoded frames.
  explicit FrameQueue(Limit limit) : m_mutex("FrameQueue", "m_mutex", 0), m_policy(limit), m_owner(nullptr) {}

  // Decoded-frame queue; the owner takes back frames that the queue drops and must outlive it.
  FrameQueue(Limit limit, Owner* owner) : m_mutex("FrameQueue", "m_mutex", 0), m_policy(limit), m_owner(owner) {}

  FrameQueue(const FrameQueue&) = delete;
  FrameQueue& operator=(const FrameQueue&) = delete;

  // The queue's users must have stopped. Members go in reverse order: the
  // semaphore is closed, the lock deleted, then the entries go back newest first.
  ~FrameQueue() = default;

  // Blocks while the queue is full. Takes ownership of a non-null frame; an
  // ended queue gives the frame straight back.
  void Push(T* frame) {
    for (;;) {
      m_mutex.Lock();
      if (m_ended) {
        m_mutex.Unlock();
        GiveBack(frame);
        SignalChange();
        return;
      }
      if (!m_policy.IsFull(*this)) {
        try {
          m_entries.push_back(Traits::Make(OwnerForEntry(), frame));
        } catch (...) {
          m_mutex.Unlock();
          GiveBack(frame);
          throw;
        }
        m_mutex.Unlock();
        SignalChange();
        return;
      }
      m_mutex.Unlock();
      m_spaceSemaphore.Wait();
    }
  }

  // Blocks while the queue is empty and open. The oldest entry, or an empty one
  // once the queue is ended and drained.
  Entry PopFront() {
    for (;;) {
      m_mutex.Lock();
      if (!m_entries.empty()) {
        Entry entry = std::move(m_entries.front());
        m_entries.pop_front();
        m_mutex.Unlock();
        SignalChange();
        return entry;
      }
      if (m_ended) {
        m_mutex.Unlock();
        return Entry();
      }
      m_mutex.Unlock();
      m_semaphore.Wait();
    }
  }

  // The index-th frame from the oldest, or null. Still owned by the queue: valid
  // only while no other thread can pop or clear it.
  T* Peek(uint64_t index) {
    ZundScopedLock lock(m_mutex);
    return index < m_entries.size() ? Traits::Frame(m_entries[static_cast<size_t>(index)]) : nullptr;
  }

  T* Front() {
    ZundScopedLock lock(m_mutex);
    return m_entries.empty() ? nullptr : Traits::Frame(m_entries.front());
  }

  T* Back() {
    ZundScopedLock lock(m_mutex);
    return m_entries.empty() ? nullptr : Traits::Frame(m_entries.back());
  }

  uint64_t Count() {
    ZundScopedLock lock(m_mutex);
    return m_entries.size();
  }

  bool IsEnded() {
    ZundScopedLock lock(m_mutex);
    return m_ended;
  }

  // One hold of the lock, so the policy reads the entries it tests while they stay put.
  bool IsEndedOrFull() {
    ZundScopedLock lock(m_mutex);
    return m_ended || m_policy.IsFull(*this);
  }

  void SetEnded() {
    m_mutex.Lock();
    m_ended = true;
    m_mutex.Unlock();
    SignalChange();
  }

  // For the consumer that has drained an ended queue: blocks while the queue
  // stays ended and empty, and returns true once it has been reopened or holds
  // entries again (a seek after the end of the data clears it, and the reader may
  // fill and end it again before the consumer looks), or false once `stop` is set.
  // Whoever sets `stop` must then signal the queue (SetEnded does).
  template <typename StopFlag>
  bool WaitWhileEnded(const StopFlag& stop) {
    for (;;) {
      if (stop.load(std::memory_order_relaxed)) return false;
      m_mutex.Lock();
      const bool drainedAndEnded = m_ended && m_entries.empty();
      m_mutex.Unlock();
      if (!drainedAndEnded) return true;
      m_semaphore.Wait();
    }
  }

  // Drops every entry, newest first, with the lock held (decoded frames go back
  // to their pool), and reopens the queue.
  void Clear() {
    m_mutex.Lock();
    while (!m_entries.empty()) m_entries.pop_back();
    m_ended = false;
    m_mutex.Unlock();
    SignalChange();
  }

  // Changes the fullness limit (the video packet queue's, once the reader knows
  // the file has no audio track).
  void SetLimit(Limit limit) {
    m_mutex.Lock();
    m_policy = Policy(limit);
    m_mutex.Unlock();
    SignalChange();
  }

  // Runs `action(frame)` on the oldest frame and pops it when the action returns
  // true, all under one hold of the lock; never waits. False when the queue is
  // empty. Lets a consumer on a foreign thread look and take without a window in
  // which a Clear could swap the frame.
  template <typename Action>
  bool VisitFront(Action&& action) {
    m_mutex.Lock();
    if (m_entries.empty()) {
      m_mutex.Unlock();
      return false;
    }
    bool pop;
    try {
      pop = action(Traits::Frame(m_entries.front()));
    } catch (...) {
      m_mutex.Unlock();
      throw;
    }
    if (pop) m_entries.pop_front();
    m_mutex.Unlock();
    if (pop) SignalChange();
    return true;
  }

 private:
  Owner* OwnerForEntry() {
    if constexpr (kIsPacketQueue)
      return nullptr;
    else
      return m_owner;
  }

  void GiveBack(T* frame) { Entry entry = Traits::Make(OwnerForEntry(), frame); }

  void SignalChange() {
    m_semaphore.Release();
    m_spaceSemaphore.Release();
  }

  // Oldest first; ordinary heap. Dropped newest first.
  struct Entries : std::deque<Entry> {
    ~Entries() {
      while (!this->empty()) this->pop_back();
    }
  };

  Entries m_entries;
  ZundMutex m_mutex;            // guards m_entries and m_ended
  Semaphore m_semaphore;        // released whenever the queue changes; consumers wait on it
  Semaphore m_spaceSemaphore;   // released with it; producers wait on it
  bool m_ended = false;
  Policy m_policy;
  Owner* m_owner;
};
