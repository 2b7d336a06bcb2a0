// The host class registry (TvClasses), the host OS object with its event
// listeners (TvOS) and the storage of script-visible objects. Declared only.
// Used on the thread that runs the scripts.
#pragma once

#include <stdint.h>

#include <vector>

#include "iroot.h"
#include "tavikid.h"

namespace Tv {

struct ClassDefinition;

// Makes a new object and stores its interface `iid` in `out` with one reference
// that the caller owns; false when no object answering `iid` could be made.
typedef bool (*CreatorFunction)(const IID& iid, void** out);

struct ClassRegistration {
  const ClassDefinition* definition;
  CreatorFunction creator;
  uint32_t flags;
};

}  // namespace Tv

class ITavikClasses {
 public:
  virtual void RegisterClasses(const std::vector<Tv::ClassRegistration>& registrations) = 0;
  // Looks `iid` up in the definition's interface table: on success stores the
  // object's start moved by the entry's offset in `out`, adds one reference to
  // the object and returns true.
  virtual bool QueryClassInterface(IRoot* object, const Tv::IID& iid, void** out,
                                   const Tv::ClassDefinition* definition, int32_t flag) = 0;
  // +1 once an object has been constructed, -1 when its destruction begins.
  virtual void TrackObject(IRoot* object, int32_t delta, int32_t reserved) = 0;

 protected:
  ~ITavikClasses() = default;
};

// The host's class registry; null when there is none.
extern TAVIK_API ITavikClasses* TvClasses;

// A host event listener. The host calls it repeatedly on the thread that runs
// the scripts, while that thread holds the interpreter lock.
class ITavikEvents {
 public:
  virtual void OnHostEvent() = 0;

 protected:
  ~ITavikEvents() = default;
};

class ITavikOS {
 public:
  virtual void RegisterEventListener(ITavikEvents* listener, int32_t reserved) = 0;
  virtual void UnregisterEventListener(ITavikEvents* listener, int32_t reserved) = 0;

 protected:
  ~ITavikOS() = default;
};

extern TAVIK_API ITavikOS* TvOS;

// Storage for one script-visible object; `name` is the class id's name and
// lives as long as the process. Null when no storage can be had.
TAVIK_API void* TavikInternalCreate(uint64_t size, const char* name);
TAVIK_API void TavikInternalFreeObject(void* storage);
