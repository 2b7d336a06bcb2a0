// Building blocks of a script class's definition (Tv::ClassDefinition): the
// static script type block and the tables that a binding's GetClassDefinition
// appends to while the library loads. Each binding builds its definition once,
// on its first call, in these steps:
//   1. return the cached record when it is set;
//   2. construct, each once as a function-local static: the class id, the class's
//      interface id, an "IRoot" id of its own, the type block and the tables;
//   3. AddInterface for each interface entry, in the class's order;
//   4. AddMethod (with its signature) and AddMember, in declaration order;
//   5. AddEndEntries;
//   6. InitializeScriptType;
//   7. FillClassDefinition, then set the cached pointer last.
#pragma once

#include "pycompat.h"

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "tavikscript.h"

// The storage of a class's static script type: a type object with room to
// spare. Its reference count is 1 from the start; its type is set to PyType_Type
// when the definition is built, the rest stays zero until the host fills it.
struct ScriptTypeBlock {
  PyObject head;
  unsigned char rest[944];
};
static_assert(sizeof(ScriptTypeBlock) == 960, "the type block is 960 bytes");
static_assert(sizeof(PyTypeObject) <= sizeof(ScriptTypeBlock), "a type object must fit in the type block");

// A zero-filled type block whose reference count is 1.
inline constexpr ScriptTypeBlock MakeScriptTypeBlock() {
  ScriptTypeBlock block{};
  block.head.ob_refcnt = 1;
  return block;
}

inline PyTypeObject* AsTypeObject(ScriptTypeBlock& block) { return reinterpret_cast<PyTypeObject*>(&block); }

// The tables of one class definition. Kept until the library unloads: the
// record and the script type point into them.
struct ClassDefinitionTables {
  std::vector<Tv::InterfaceEntry> interfaces;
  std::vector<Tv::MemberDefinition> members;
  std::vector<PyMethodDef> methods;
  Tv::SignatureMap signatures;

  void AddInterface(const Tv::IID& iid, uint64_t offset) { interfaces.push_back(Tv::InterfaceEntry{&iid, offset}); }

  // A method (always METH_VARARGS) and, right after it, its signature under its name.
  void AddMethod(const char* name, PyCFunction function, const char* doc,
                 const Tv::TavikExposureFunctionSignature& signature) {
    methods.push_back(PyMethodDef{name, function, METH_VARARGS, doc});
    signatures[name] = signature;
  }

  void AddMember(const Tv::MemberDefinition& member) { members.push_back(member); }

  void AddEndEntries() {
    methods.push_back(PyMethodDef{nullptr, nullptr, 0, nullptr});
    members.push_back(Tv::MemberDefinition{});
    interfaces.push_back(Tv::InterfaceEntry{nullptr, 0});
  }
};

// The offset of an interface sub-object within an object of the class, for an
// interface table entry whose interface is not the object's first base. Only
// the compiler's fixed base offset is read; no object is made or used, which is
// why the sanitizer's dynamic-type check is off here.
template <typename Object, typename Interface>
__attribute__((no_sanitize("undefined"))) uint64_t InterfaceOffset() {
  alignas(Object) static unsigned char storage[sizeof(Object)];
  Object* object = reinterpret_cast<Object*>(storage);
  return static_cast<uint64_t>(reinterpret_cast<unsigned char*>(static_cast<Interface*>(object)) - storage);
}

// The byte offset of a field within an object of the class, for an attribute
// that the host reads and writes directly. The classes are not standard-layout,
// so offsetof does not apply; as above, only the fixed offset is read.
template <typename Object, typename Field>
__attribute__((no_sanitize("undefined"))) uint64_t FieldOffset(Field Object::*member) {
  alignas(Object) static unsigned char storage[sizeof(Object)];
  Object* object = reinterpret_cast<Object*>(storage);
  return static_cast<uint64_t>(reinterpret_cast<unsigned char*>(&(object->*member)) - storage);
}

// Sets the block's type to PyType_Type and has the host fill it as the class's type.
inline void InitializeScriptType(ScriptTypeBlock& block, const Tv::Clsid& clsid, const char* doc,
                                 const ClassDefinitionTables& tables, newfunc tpNew) {
  Py_SET_TYPE(&block.head, &PyType_Type);
  TavikInitializePyType(AsTypeObject(block), clsid, doc, tables.interfaces.data(), tpNew);
}

inline void FillClassDefinition(Tv::ClassDefinition& record, const Tv::Clsid& clsid, const Tv::IID& iid,
                                const char* doc, const ClassDefinitionTables& tables, ScriptTypeBlock& block) {
  record.clsid = &clsid;
  record.iid = &iid;
  record.doc = doc;
  record.interfaces = tables.interfaces.data();
  record.members = tables.members.data();
  record.methods = tables.methods.data();
  record.reserved[0] = record.reserved[1] = record.reserved[2] = nullptr;
  record.type = AsTypeObject(block);
  record.hostState[0].store(0);
  record.hostState[1].store(0);
  record.signatures = &tables.signatures;
}
