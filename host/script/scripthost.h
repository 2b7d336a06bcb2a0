// What the stand-in host's script-service files share among themselves.
#pragma once

#include "pycompat.h"

#include "tavikscript.h"

namespace tavik_script {

// The script object of one live host object; holds one counted reference.
struct HostWrapper {
  PyObject_HEAD
  IRoot* root;  // the object's primary IRoot; null only in a wrapper made from a script
};

// The generic wrapper type, ready for use (PyType_Ready runs on the first call).
PyTypeObject* ReadyWrapperType();

// The registration handed to RegisterClasses for this class id, or null.
const Tv::ClassRegistration* FindClassRegistration(const Tv::Clsid& clsid);

// Set when TavikInternalCreate could not give storage since the last reset;
// per thread, so that a creator's storage failure can be told from a refused query.
void ResetStorageFailure();
bool StorageFailed();

// A getter/setter table for the attributes of a class (ended by a zero entry),
// allocated once and kept for the life of the process.
PyGetSetDef* BuildAttributeTable(const Tv::MemberDefinition* members);

}  // namespace tavik_script
