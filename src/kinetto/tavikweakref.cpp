#include "tavikweakref.h"

namespace {

// Queries the host object's weak side (adding a reference), or null.
IWeakObject* QueryWeakObject(IRoot* object) {
  void* answer = nullptr;
  if (!object->QueryInterface(IWeakObject::GetIID(), &answer, 1)) return nullptr;
  return static_cast<IWeakObject*>(answer);
}

}  // namespace

void TavikWeakRefBase::Set(IRoot* newTarget) {
  if (target) {
    if (IWeakObject* weak = QueryWeakObject(target)) {
      weak->RemoveWeakRef(this);
      weak->Release();
    }
  }
  target = nullptr;
  if (newTarget) {
    if (IWeakObject* weak = QueryWeakObject(newTarget)) {
      weak->AddWeakRef(this);
      target = newTarget;
      weak->Release();
    }
  }
}

// The target has already dropped this holder: nothing to unregister.
void TavikWeakRefBase::OnTargetDestroyed(IWeakObject*) { target = nullptr; }
