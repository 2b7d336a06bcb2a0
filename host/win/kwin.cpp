// The stand-in Windows layer, on POSIX threads and the C++ standard library.
#include <windows.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Provides the Win32 calls for critical sections, semaphores, threads and waiting on top of
// pthread mutexes and the C++ library. Critical sections live in the caller's struct, while
// semaphores and threads are heap objects behind a handle: a create call allocates one,
// WaitForSingleObject reaches its Wait through the common base, and CloseHandle deletes it.
// Rejected handles and arguments leave an error code in this per-thread variable, which a
// successful call does not reset.
thread_local DWORD g_lastError = 0;

constexpr DWORD kErrorInvalidHandle = 6;
constexpr DWORD kErrorTooManyPosts = 298;
constexpr DWORD kErrorInvalidParameter = 87;

// Every handle the layer gives out is one of these.
class KernelObject {
 public:
  virtual ~KernelObject() = default;
  // Waits until the object is signalled or the time runs out; INFINITE waits for good.
  virtual DWORD Wait(DWORD milliseconds) = 0;
};

// The caller holds `lock`; the wait gives it up while asleep and takes it back before `ready`
// runs, so the predicate may read guarded fields. The result is the predicate's last answer, so 0
// milliseconds acts as a poll.
template <typename Predicate>
bool WaitFor(std::condition_variable& condition, std::unique_lock<std::mutex>& lock, DWORD milliseconds,
             Predicate ready) {
  if (milliseconds == INFINITE) {
    condition.wait(lock, ready);
    return true;
  }
  return condition.wait_for(lock, std::chrono::milliseconds(milliseconds), ready);
}

class SemaphoreObject final : public KernelObject {
 public:
  SemaphoreObject(LONG initial, LONG maximum) : count_(initial), maximum_(maximum) {}

  bool Release(LONG increment, LONG* previous) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (previous) *previous = count_;
    // Subtracting avoids overflow in count_ + increment, as count_ stays within 0 to maximum_.
    // With a maximum of 10 and a count of 8, an increment of 3 exceeds the 2 free places and is
    // refused; 2 is accepted.
    if (increment <= 0 || increment > maximum_ - count_) return false;
    count_ += increment;
    // One new unit can satisfy one waiter. For more, all wake and recheck the count, and those who
    // find 0 go back to sleep.
    if (increment == 1)
      condition_.notify_one();
    else
      condition_.notify_all();
    return true;
  }

  DWORD Wait(DWORD milliseconds) override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!WaitFor(condition_, lock, milliseconds, [this] { return count_ > 0; })) return WAIT_TIMEOUT;
    // Still under the lock that saw a count above 0, so two waiters cannot take the same unit.
    --count_;
    return WAIT_OBJECT_0;
  }

 private:
  std::mutex mutex_;
  std::condition_variable condition_;
  LONG count_;
  const LONG maximum_;
};

// The thread's state outlives both the handle and the thread: whichever lets go last frees it.
struct ThreadState {
  std::mutex mutex;
  std::condition_variable condition;
  bool finished = false;
  DWORD exitCode = 0;
};

class ThreadObject final : public KernelObject {
 public:
  explicit ThreadObject(std::shared_ptr<ThreadState> state, std::thread thread)
      : state_(std::move(state)), thread_(std::move(thread)) {}

  // Destroying a joinable std::thread ends the process, so join or detach has to happen here. Once
  // `finished` is set the start routine has returned, and the join waits just for the thread's
  // last steps.
  ~ThreadObject() override {
    if (!thread_.joinable()) return;
    bool finished;
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      finished = state_->finished;
    }
    // Closing the handle of a running thread lets it run on, as on Windows.
    if (finished)
      thread_.join();
    else
      thread_.detach();
  }

  // Uses nothing up: once the thread has finished, later waits succeed too, unlike a semaphore
  // wait.
  DWORD Wait(DWORD milliseconds) override {
    std::unique_lock<std::mutex> lock(state_->mutex);
    if (!WaitFor(state_->condition, lock, milliseconds, [this] { return state_->finished; })) return WAIT_TIMEOUT;
    return WAIT_OBJECT_0;
  }

  bool ExitCode(DWORD* code) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    *code = state_->finished ? state_->exitCode : 259;  // STILL_ACTIVE
    return true;
  }

 private:
  std::shared_ptr<ThreadState> state_;
  std::thread thread_;
};

// Unchecked: null passes through, and any other value must point to a live object. The handle
// holds the derived object's address, so KernelObject has to stay its first base.
KernelObject* FromHandle(HANDLE handle) { return static_cast<KernelObject*>(handle); }

}  // namespace

extern "C" {

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spinCount) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  // The owner of a Windows critical section may enter it again, where a default mutex could
  // deadlock. Each entry needs its own LeaveCriticalSection.
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  int result = pthread_mutex_init(&section->mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
  section->spinCount = spinCount;
  return result == 0 ? TRUE : FALSE;
}

void InitializeCriticalSection(LPCRITICAL_SECTION section) { InitializeCriticalSectionAndSpinCount(section, 0); }

void EnterCriticalSection(LPCRITICAL_SECTION section) { pthread_mutex_lock(&section->mutex); }

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
  return pthread_mutex_trylock(&section->mutex) == 0 ? TRUE : FALSE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) { pthread_mutex_unlock(&section->mutex); }

void DeleteCriticalSection(LPCRITICAL_SECTION section) { pthread_mutex_destroy(&section->mutex); }

HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCSTR) {
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    g_lastError = kErrorInvalidParameter;
    return nullptr;
  }
  return new (std::nothrow) SemaphoreObject(initialCount, maximumCount);
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount) {
  auto* object = dynamic_cast<SemaphoreObject*>(FromHandle(semaphore));
  if (!object) {
    g_lastError = kErrorInvalidHandle;
    return FALSE;
  }
  if (!object->Release(releaseCount, previousCount)) {
    g_lastError = kErrorTooManyPosts;
    return FALSE;
  }
  return TRUE;
}

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD,
                    LPDWORD threadId) {
  try {
    auto state = std::make_shared<ThreadState>();
    // The lambda holds its own share of the state, so a thread whose handle is closed can still
    // store its result. `start` runs without the lock, which would otherwise block Wait and
    // GetExitCodeThread until the thread ended.
    std::thread thread([state, start, parameter] {
      DWORD code = start(parameter);
      std::lock_guard<std::mutex> lock(state->mutex);
      state->exitCode = code;
      state->finished = true;
      state->condition.notify_all();
    });
    if (threadId) *threadId = static_cast<DWORD>(std::hash<std::thread::id>()(thread.get_id()));
    return new ThreadObject(std::move(state), std::move(thread));
  } catch (...) {
    g_lastError = 8;  // not enough memory
    return nullptr;
  }
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
  auto* object = dynamic_cast<ThreadObject*>(FromHandle(thread));
  if (!object || !exitCode) {
    g_lastError = kErrorInvalidHandle;
    return FALSE;
  }
  return object->ExitCode(exitCode) ? TRUE : FALSE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  if (!handle) {
    g_lastError = kErrorInvalidHandle;
    return WAIT_FAILED;
  }
  return FromHandle(handle)->Wait(milliseconds);
}

BOOL CloseHandle(HANDLE handle) {
  if (!handle) {
    g_lastError = kErrorInvalidHandle;
    return FALSE;
  }
  delete FromHandle(handle);
  return TRUE;
}

void Sleep(DWORD milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

DWORD GetLastError(void) { return g_lastError; }

}  // extern "C"
