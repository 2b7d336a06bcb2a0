// A weak reference to a host object: registers itself with the target's
// IWeakObject and is told when the target dies, so that it then reads null
// instead of a dangling pointer. Holds no counted reference. Used on the thread
// that runs the scripts only.
#pragma once

#include "iroot.h"

class TavikWeakRefBase : public IWeakRef {
 public:
  TavikWeakRefBase() : target(nullptr) {}
  explicit TavikWeakRefBase(IRoot* newTarget) : target(nullptr) { Set(newTarget); }
  // A copy registers itself with the same target.
  TavikWeakRefBase(const TavikWeakRefBase& other) : target(nullptr) { Set(other.target); }
  TavikWeakRefBase& operator=(const TavikWeakRefBase& other) {
    Set(other.target);
    return *this;
  }
  ~TavikWeakRefBase() { Set(nullptr); }

  // Moves the registration to `newTarget` (null empties the reference). A target
  // that does not answer "IWeakObject" leaves the reference empty.
  void Set(IRoot* newTarget);

  void OnTargetDestroyed(IWeakObject* dyingTarget) override;

  IRoot* Get() const { return target; }

 protected:
  // No reference held. Non-null only while registered with its IWeakObject.
  IRoot* target;
};

// The typed form: the target is used as a T, an IRoot interface.
template <typename T>
class TavikWeakRef : public TavikWeakRefBase {
 public:
  TavikWeakRef() = default;
  explicit TavikWeakRef(T* newTarget) : TavikWeakRefBase(newTarget) {}
  TavikWeakRef(const TavikWeakRef& other) = default;
  TavikWeakRef& operator=(const TavikWeakRef& other) {
    TavikWeakRefBase::operator=(other);
    return *this;
  }

  void Set(T* newTarget) { TavikWeakRefBase::Set(newTarget); }
  T* Get() const { return static_cast<T*>(target); }
};
