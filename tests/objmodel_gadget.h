// A small exposed class for the tests of the host object model and the script
// services: it has every kind of attribute the host knows (direct fields and
// getter/setter pairs), methods that raise the host's exceptions, a script
// callback fired on host events like the player's, a weak reference to another
// gadget, and a second IRoot interface at a nonzero offset.
#pragma once

#include "pycompat.h"

#include <stdint.h>

#include <string>
#include <vector>

#include "classdefinition.h"
#include "iroot.h"
#include "rootrefimpl.h"
#include "tavikobjects.h"
#include "tavikscript.h"
#include "tavikweakref.h"

// A second IRoot interface of the gadget, placed after its primary one.
class IGadgetPart : public IRoot {
 public:
  static const Tv::IID& GetIID() {
    static const Tv::IID iid("IGadgetPart");
    return iid;
  }
  virtual int32_t PartNumber() = 0;

 protected:
  ~IGadgetPart() = default;
};

// The gadget's own interface, its first base (as INotify is the player's).
class IGadget : public IRoot {
 public:
  static const Tv::IID& GetIID() {
    static const Tv::IID iid("Gadget");
    return iid;
  }

 protected:
  ~IGadget() = default;
};

class Gadget : public IGadget, public ITavikEvents, public IGadgetPart {
 public:
  static const Tv::IID& GetIID() { return IGadget::GetIID(); }

  // Registers the gadget as a host event listener, as the player does.
  Gadget();
  ~Gadget();  // not virtual: the object model supplies the virtual destructor

  const Tv::ClassDefinition* GetClassDefinition() override;
  void OnHostEvent() override;  // counts the event and fires on_event(self)
  int32_t PartNumber() override { return 7; }

  // Test hooks: the construction and destruction of every gadget is logged
  // ("ctor", "dtor"); the next constructor may be made to throw.
  static std::vector<std::string>& Log();
  static void ThrowInNextConstructor(bool on);

  // Direct fields read and written by the host at their offsets.
  uint64_t m_count = 0;
  int32_t m_level = 0;
  float m_ratio = 0;
  bool m_enabled = false;
  IGadget* m_peer = nullptr;   // counted reference, "peer"
  IGadget* m_owner = nullptr;  // counted reference, read-only "owner"
  TavikScriptCallback m_onEvent;
  // Behind getters and setters.
  uint64_t m_events = 0;
  float m_scale = 0;
  TavikWeakRef<IGadget> m_weakPeer;
};

// The gadget's class definition, script type and creator, built like the module's bindings.
struct GadgetBinding {
  static const Tv::Clsid& GetClsid();
  static const Tv::ClassDefinition* GetClassDefinition();
  static bool CreateInstance(const Tv::IID& iid, void** out);
  static PyObject* PyNew(PyTypeObject* type, PyObject* args, PyObject* kwds);
};

typedef RootRefLockWR<Gadget> ExposedGadget;
