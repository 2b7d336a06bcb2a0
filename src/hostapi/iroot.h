// The root interface of every host object, and the two interfaces of weak
// references: a target that accepts holders (IWeakObject) and a holder that is
// told when its target dies (IWeakRef). Declared only: exposed objects get their
// implementation from the host object model templates (rootrefimpl.h).
#pragma once

#include <stdint.h>

#include "tavikid.h"

namespace Tv {
struct ClassDefinition;
}

class IRoot {
 public:
  static const Tv::IID& GetIID() {
    static const Tv::IID iid("IRoot");
    return iid;
  }

  // Slot order is part of the host's contract.
  virtual const Tv::ClassDefinition* GetClassDefinition() = 0;
  // Hands out another interface with one reference added; false when not answered.
  virtual bool QueryInterface(const Tv::IID& iid, void** out, int32_t flag) = 0;
  virtual void AddRef() = 0;
  virtual void Release() = 0;
  virtual void* GetReserved() = 0;
  virtual int32_t GetRefCount() = 0;
  // The object itself as its primary IRoot, whichever interface it is asked through.
  virtual IRoot* GetRoot() = 0;
  // Runs the destructor and gives the storage back to the host.
  virtual void Destroy() = 0;

 protected:
  ~IRoot() = default;  // objects go away through Release, never through delete
};

class IWeakObject;

// A weak-reference holder.
class IWeakRef {
 public:
  // The target's last strong reference went; the target has already dropped this holder.
  virtual void OnTargetDestroyed(IWeakObject* target) = 0;

 protected:
  ~IWeakRef() = default;
};

// The side of a host object that weak-reference holders register with.
class IWeakObject : public IRoot {
 public:
  static const Tv::IID& GetIID() {
    static const Tv::IID iid("IWeakObject");
    return iid;
  }

  virtual void AddWeakRef(IWeakRef* holder) = 0;
  virtual void RemoveWeakRef(IWeakRef* holder) = 0;

 protected:
  ~IWeakObject() = default;
};
