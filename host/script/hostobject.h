// The stand-in host's own script-visible objects (streams, textures): a small
// implementation of the host object model that is independent of the module's
// templates. Each object answers IRoot, answers "IWeakObject" itself and tells
// its weak holders when its last reference goes, is counted by the class
// registry while it lives, and lives in host object storage. References and
// holders are used on the script thread only.
#pragma once

#include "pycompat.h"

#include <new>
#include <utility>
#include <vector>

#include "iroot.h"
#include "tavikobjects.h"
#include "tavikscript.h"

namespace tavik_host {

// Derived supplies `static const Tv::ClassDefinition* Definition()`.
template <typename Interface, typename Derived>
class HostObject : public Interface, public IWeakObject {
 public:
  HostObject() {
    if (TvClasses) TvClasses->TrackObject(GetRoot(), +1, 0);
  }
  virtual ~HostObject() {
    if (TvClasses) TvClasses->TrackObject(GetRoot(), -1, 0);
  }

  // Storage from the host, the object built in it with one reference; null
  // when there is no storage.
  template <typename... Args>
  static Derived* Create(Args&&... args) {
    void* storage = TavikInternalCreate(sizeof(Derived), Derived::Definition()->clsid->GetName());
    if (!storage) return nullptr;
    try {
      return ::new (storage) Derived(std::forward<Args>(args)...);
    } catch (...) {
      TavikInternalFreeObject(storage);
      throw;
    }
  }

  // The class's creator for the registry.
  static bool CreateInstance(const Tv::IID& iid, void** out) {
    Derived* object = Create();
    if (!object) return false;
    const bool answered = object->QueryInterface(iid, out, 0);
    object->Release();
    return answered;
  }

  const Tv::ClassDefinition* GetClassDefinition() override { return Derived::Definition(); }

  bool QueryInterface(const Tv::IID& iid, void** out, int32_t flag) override {
    if (iid.IsEqual(IWeakObject::GetIID())) {
      *out = static_cast<IWeakObject*>(this);
      AddRef();
      return true;
    }
    return TvClasses->QueryClassInterface(GetRoot(), iid, out, GetClassDefinition(), flag);
  }

  void AddRef() override { ++m_refCount; }

  void Release() override {
    if (--m_refCount > 0) return;
    // Holders are told last registered first, while the count is held at 1;
    // one that takes a reference keeps the object alive.
    m_refCount = 1;
    while (!m_holders.empty()) {
      IWeakRef* holder = m_holders.back();
      m_holders.pop_back();
      holder->OnTargetDestroyed(static_cast<IWeakObject*>(this));
    }
    if (--m_refCount == 0) Destroy();
  }

  void* GetReserved() override { return nullptr; }
  int32_t GetRefCount() override { return m_refCount; }
  IRoot* GetRoot() override { return static_cast<IRoot*>(static_cast<Interface*>(this)); }

  void Destroy() override {
    void* storage = dynamic_cast<void*>(this);
    this->~HostObject();
    TavikInternalFreeObject(storage);
  }

  void AddWeakRef(IWeakRef* holder) override { m_holders.push_back(holder); }
  void RemoveWeakRef(IWeakRef* holder) override {
    for (auto position = m_holders.begin(); position != m_holders.end(); ++position) {
      if (*position == holder) {
        m_holders.erase(position);
        return;
      }
    }
  }

  size_t WeakHolderCount() const { return m_holders.size(); }

 private:
  int32_t m_refCount = 1;
  std::vector<IWeakRef*> m_holders;  // registration order
};

// The object of class T that a script object wraps, or null with TypeError set.
template <typename T>
T* SelfAs(PyObject* self) {
  IRoot* root = TavikUnwrapObjectFromPython(self);
  T* object = root ? dynamic_cast<T*>(root) : nullptr;
  if (!object) PyErr_SetString(PyExc_TypeError, "the script object holds no object of this class");
  return object;
}

}  // namespace tavik_host
