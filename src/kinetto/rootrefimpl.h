// The host object model: the template chain that makes one of the module's
// classes an exposed host object, and the creator that the host calls to make
// instances.
//
//   RootRefLockWR<T> : RootRefLock<TavikWeakAdapter<T>> : RootQIImpl<TavikWeakAdapter<T>>
//                    : TavikWeakAdapter<T> : T
//
// An exposed object holds the whole of T, then the IWeakObject sub-object, the
// weak-reference holders and the reference count. T's first base is an IRoot
// interface and T implements GetClassDefinition. The chain takes no lock and
// uses no atomic operation: every call on one object (creation, references,
// queries, weak references, destruction) comes from the thread that runs the
// scripts.
//
// Lifecycle: constructed (count 1, the creation reference) -> live -> at count 0
// with holders: notifying (count held at 1) -> live again when a holder took a
// reference (resurrected, no holders left), otherwise -> destroyed.
#pragma once

#include <new>

#include "iroot.h"
#include "tavikobjects.h"
#include "tavikweakadapter.h"

// The object's primary IRoot. The first base of every exposed class is an IRoot
// interface, which the compiler places at the object's start; the class may
// hold further IRoot bases (IWeakObject at least), so the conversion cannot be
// an implicit one.
template <typename T>
IRoot* PrimaryRootOf(T* object) {
  return reinterpret_cast<IRoot*>(object);
}

// The generic query through the host registry and the object's identity. This
// form answers while the object is not yet, or no longer, a complete
// RootRefLockWR: during the registry calls of construction and destruction.
template <typename B>
class RootQIImpl : public B {
 public:
  bool QueryInterface(const Tv::IID& iid, void** out, int32_t flag) override {
    IRoot* root = GetRoot();
    return TvClasses->QueryClassInterface(root, iid, out, root->GetClassDefinition(), flag);
  }

  IRoot* GetRoot() override { return PrimaryRootOf(this); }
};

// The reference count and destruction.
template <typename B>
class RootRefLock : public RootQIImpl<B> {
 public:
  RootRefLock() {
    m_refCount = 0;
    if (TvClasses) TvClasses->TrackObject(this->GetRoot(), +1, 0);
    // The registry may have taken references of its own during the call.
    m_refCount = m_refCount + 1;
  }

  virtual ~RootRefLock() {
    if (TvClasses) TvClasses->TrackObject(this->GetRoot(), -1, 0);
  }

  virtual void FinalRelease() { Destroy(); }

  void AddRef() override { ++m_refCount; }

  void Release() override {
    if (--m_refCount == 0) FinalRelease();
  }

  void* GetReserved() override { return nullptr; }
  int32_t GetRefCount() override { return m_refCount; }

  void Destroy() override {
    void* storage = dynamic_cast<void*>(this);
    this->~RootRefLock();  // virtual: destroys the whole exposed object
    TavikInternalFreeObject(storage);
  }

 protected:
  int32_t m_refCount;  // plain: see the threading note at the top
};

template <typename T>
class RootRefLockWR : public RootRefLock<TavikWeakAdapter<T>> {
 public:
  const Tv::ClassDefinition* GetClassDefinition() override { return T::GetClassDefinition(); }

  // "IWeakObject" is answered here, whatever the flag; the rest by the registry.
  bool QueryInterface(const Tv::IID& iid, void** out, int32_t flag) override {
    if (iid.IsEqual(IWeakObject::GetIID())) {
      *out = static_cast<IWeakObject*>(this);
      this->AddRef();
      return true;
    }
    return TvClasses->QueryClassInterface(this->GetRoot(), iid, out, T::GetClassDefinition(), flag);
  }

  // At count zero the holders are told, last registered first, each after it has
  // left the list, while the count is held at 1. A holder that takes a reference
  // keeps the object alive with an empty list.
  void Release() override {
    if (--this->m_refCount != 0) return;
    for (;;) {
      if (this->mRefs.empty()) {
        this->FinalRelease();
        return;
      }
      this->m_refCount = 1;
      while (!this->mRefs.empty()) {
        IWeakRef* holder = this->mRefs[this->mRefs.size() - 1];
        this->mRefs.pop_back();
        holder->OnTargetDestroyed(static_cast<IWeakObject*>(this));
      }
      if (--this->m_refCount != 0) return;
    }
  }
};

// The creator of an exposed class, for its binding's CreateInstance: allocates
// the object in host storage tagged with the class id's name, constructs it and
// hands back interface `iid` with one reference. False when no storage can be
// had, or when the object does not answer `iid` (the new object is then
// released, and so destroyed). A constructor that throws leaves nothing behind.
template <typename T>
bool CreateExposedObject(const Tv::ClassDefinition* definition, const Tv::IID& iid, void** out) {
  typedef RootRefLockWR<T> Exposed;
  void* storage = TavikInternalCreate(sizeof(Exposed), definition->clsid->GetName());
  if (!storage) return false;
  Exposed* object;
  try {
    object = ::new (storage) Exposed();
  } catch (...) {
    TavikInternalFreeObject(storage);
    throw;
  }
  const bool answered = object->QueryInterface(iid, out, 0);
  object->Release();  // the creation reference; the query's reference remains when answered
  return answered;
}
