// The innermost level of the host object model's template chain (rootrefimpl.h):
// adds the IWeakObject side to a class and keeps its weak-reference holders.
#pragma once

#include <stddef.h>

#include "iroot.h"
#include "trackablecontainer.h"

template <typename T>
class TavikWeakAdapter : public T, public IWeakObject {
 public:
  TavikWeakAdapter() : mRefs("WeakRefSite/mRefs") {}
  ~TavikWeakAdapter() { mRefs.Release(); }

  // Appends without looking for an earlier entry of the same holder.
  void AddWeakRef(IWeakRef* holder) override { mRefs.push_back(holder); }

  // Removes the first entry equal to `holder`, keeping the order of the rest.
  void RemoveWeakRef(IWeakRef* holder) override {
    for (size_t index = 0; index < mRefs.size(); ++index) {
      if (mRefs[index] == holder) {
        mRefs.erase(mRefs.begin() + index);
        return;
      }
    }
  }

  // The registered holders, for diagnostics and tests.
  const TrackableVector<IWeakRef*>& GetWeakRefs() const { return mRefs; }

 protected:
  // Registered holders in registration order, duplicates allowed. Used on the
  // script thread only, like every reference-counting call of the object.
  TrackableVector<IWeakRef*> mRefs;
};
