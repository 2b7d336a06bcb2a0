// The named, host-registered recursive lock, and its scoped lock.
#pragma once

#include <windows.h>

#include "tavikcore.h"

// A critical section that carries its owner's class name and member name and is
// registered with the host when created. Recursive for the owning thread.
struct ZundMutex {
  ZundMutex(const char* className, const char* memberName, DWORD spinCount)
      : m_className(className), m_memberName(memberName) {
    InitializeCriticalSectionAndSpinCount(&m_criticalSection, spinCount);
    ZundRegisterMutex(this, className, memberName);
  }
  ~ZundMutex() { DeleteCriticalSection(&m_criticalSection); }

  ZundMutex(const ZundMutex&) = delete;
  ZundMutex& operator=(const ZundMutex&) = delete;

  void Lock() { EnterCriticalSection(&m_criticalSection); }
  void Unlock() { LeaveCriticalSection(&m_criticalSection); }

  const char* GetClassName() const { return m_className; }
  const char* GetMemberName() const { return m_memberName; }

 private:
  CRITICAL_SECTION m_criticalSection;
  const char* m_className;
  const char* m_memberName;
};

// Locks at once; unlocks at the end of the scope unless unlocked early.
class ZundScopedLock {
 public:
  explicit ZundScopedLock(ZundMutex& mutex) : m_mutex(&mutex), m_unlocked(false) { m_mutex->Lock(); }
  ~ZundScopedLock() {
    if (!m_unlocked) m_mutex->Unlock();
  }

  ZundScopedLock(const ZundScopedLock&) = delete;
  ZundScopedLock& operator=(const ZundScopedLock&) = delete;

  void Unlock() {
    if (!m_unlocked) {
      m_unlocked = true;
      m_mutex->Unlock();
    }
  }

 private:
  ZundMutex* m_mutex;
  bool m_unlocked;
};
