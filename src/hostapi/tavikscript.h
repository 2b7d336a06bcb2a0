// Script services of the host library: class definitions and script types,
// module registration, wrapping of host objects, argument extraction, the host's
// standard exception classes and script callbacks. Declared only. Everything
// here runs on the thread that runs the scripts, with the interpreter lock held,
// except TavikInitializePyType, which only fills fields and may run while the
// module's library loads.
#pragma once

#include <Python.h>
#include <stdint.h>

#include <atomic>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "iroot.h"
#include "tavikid.h"
#include "tavikobjects.h"

namespace Tv {

// Attribute type codes and access of a MemberDefinition.
enum MemberType : int32_t {
  MemberType_Int = 1,         // int32
  MemberType_Float = 2,       // 32-bit float
  MemberType_Bool = 4,        // bool
  MemberType_Object = 6,      // host object of the interface named by `iid`
  MemberType_UInt64 = 9,      // unsigned 64-bit integer
  MemberType_Callback = 0x21  // TavikScriptCallback
};
enum MemberAccess : int32_t { MemberAccess_ReadOnly = 1, MemberAccess_ReadWrite = 3 };

struct InterfaceEntry {
  const IID* iid;   // null ends the table
  uint64_t offset;  // of that interface's sub-object within the object
};

typedef PyObject* (*MemberGetter)(PyObject* self);
typedef PyObject* (*MemberSetter)(PyObject* self, PyObject* value);

// One attribute. Without getter and setter the host reads (and with access 3
// writes) the field at `offset` in the object itself.
struct MemberDefinition {
  const char* name;  // null ends the table
  int32_t type;      // MemberType
  uint64_t offset;
  uint64_t size;
  const IID* iid;  // MemberType_Object only
  const char* doc;
  int32_t access;  // MemberAccess
  uint64_t reserved;
  MemberGetter getter;  // returns a new reference
  MemberSetter setter;  // returns a new reference to None, or null with an exception set
};

struct TavikExposureFunctionSignature {
  const char* returnType;
  const char* argumentTypes[16];
  int32_t argumentCount;
  int32_t optionalCount;  // the last optionalCount arguments may be omitted
};
typedef std::map<std::string, TavikExposureFunctionSignature> SignatureMap;

struct ClassDefinition {
  const Clsid* clsid;
  const IID* iid;
  const char* doc;
  const InterfaceEntry* interfaces;
  const MemberDefinition* members;
  const PyMethodDef* methods;
  void* reserved[3];
  PyTypeObject* type;
  std::atomic<int32_t> hostState[2];  // the host's
  const SignatureMap* signatures;
};

// An enum value: its name, its value and its doc.
struct VarChooser {
  const char* name;
  uint64_t value;
  const char* doc;
};
typedef std::vector<VarChooser>& (*EnumValuesFunction)();
// Enum name to {kind, values}.
typedef std::map<std::string, std::pair<unsigned, EnumValuesFunction>> EnumRegistry;

typedef PyObject* (*ExceptionTypeFunction)();
typedef std::map<std::string, ExceptionTypeFunction> ExceptionRegistry;

}  // namespace Tv

// --- modules ---
// Classes become module attributes named by class name; an enum becomes a module
// attribute whose attributes are its values, each carrying its doc.
TAVIK_API void TavikRegisterToModule(PyObject* module, const std::vector<Tv::ClassRegistration>& classes,
                                     const std::vector<PyMethodDef>& functions, const Tv::EnumRegistry& enums,
                                     const std::vector<PyMethodDef>& secondFunctions,
                                     const std::vector<std::pair<const PyMethodDef*, Tv::IID>>& interfaceMethods,
                                     const Tv::SignatureMap& functionSignatures);
TAVIK_API void TavikRegisterObjectsToModule(PyObject* module,
                                            const std::vector<std::pair<const char*, IRoot**>>& objects);
// Each exception class becomes a module attribute under its name.
TAVIK_API void TavikRegisterExceptionsToModule(PyObject* module, const Tv::ExceptionRegistry& exceptions);

// --- script types ---
// Fills a class's zero-filled static type block; calls nothing in the interpreter.
TAVIK_API void TavikInitializePyType(PyTypeObject* type, const Tv::Clsid& clsid, const char* doc,
                                     const Tv::InterfaceEntry* interfaces, newfunc tpNew);
// The whole tp_new of a class: makes the object through the creator registered
// for the class id. The script object, or null with an exception set.
TAVIK_API PyObject* TavikCreateInstanceFromPython(const Tv::Clsid& clsid, PyObject* args, PyObject* kwds);
// A new reference to the one script object of a non-null host object.
TAVIK_API PyObject* TavikWrapObjectForPython(IRoot* root);
// The wrapped object's IRoot without a reference, or null (no exception is set).
TAVIK_API IRoot* TavikUnwrapObjectFromPython(PyObject* object);
// The host's generic wrapper type; every script type of a class derives from it.
extern TAVIK_API PyTypeObject* TvPyTypePtr;

// --- arguments ---
// True stores the value of argument `index` (0-based, used in messages); false
// leaves OverflowError or TypeError set.
TAVIK_API bool TavikExtractArgumentImpl(PyObject* object, uint64_t& out, uint32_t index, std::false_type);
TAVIK_API bool TavikExtractArgumentImpl(PyObject* object, uint32_t& out, uint32_t index, std::false_type);
TAVIK_API bool TavikExtractArgumentImpl(PyObject* object, bool& out, uint32_t index, std::false_type);
TAVIK_API bool TavikExtractArgumentImpl(PyObject* object, float& out, uint32_t index, std::false_type);

// --- the host's standard exception classes (borrowed references) ---
// Each derives from the built-in exception of the same name.
TAVIK_API PyObject* TavikGetExceptionTavikStdIndexError();
TAVIK_API PyObject* TavikGetExceptionTavikStdKeyError();
TAVIK_API PyObject* TavikGetExceptionTavikStdAssertionError();
TAVIK_API PyObject* TavikGetExceptionTavikStdAttributeError();
TAVIK_API PyObject* TavikGetExceptionTavikStdEofError();
TAVIK_API PyObject* TavikGetExceptionTavikStdIOError();
TAVIK_API PyObject* TavikGetExceptionTavikStdMemoryError();
TAVIK_API PyObject* TavikGetExceptionTavikStdOSError();
TAVIK_API PyObject* TavikGetExceptionTavikStdOverflowError();
TAVIK_API PyObject* TavikGetExceptionTavikStdRuntimeError();
TAVIK_API PyObject* TavikGetExceptionTavikStdTypeError();
TAVIK_API PyObject* TavikGetExceptionTavikStdValueError();

// --- script callbacks ---
// The callable that a script sets through an attribute of type code 0x21.
class TAVIK_API TavikScriptCallback {
 public:
  TavikScriptCallback();
  ~TavikScriptCallback();
  TavikScriptCallback(const TavikScriptCallback&) = delete;
  TavikScriptCallback& operator=(const TavikScriptCallback&) = delete;

  bool IsValid() const;
  PyObject* GetCallable() const;  // borrowed; null when empty
  // The host's attribute setter: keeps a reference to a callable, or empties on null.
  void SetCallable(PyObject* callable);

 private:
  PyObject* m_callable;
};

// The outcome of one callback call, made and destroyed once per call.
class TAVIK_API TavikScriptCallbackStatus {
 public:
  enum : int32_t { Called = 0, NoCallable = 1, Raised = 2 };
  explicit TavikScriptCallbackStatus(int32_t status);
  ~TavikScriptCallbackStatus();
  // Not copyable: each status stands for one call (returned by value through copy elision).
  TavikScriptCallbackStatus(const TavikScriptCallbackStatus&) = delete;
  TavikScriptCallbackStatus& operator=(const TavikScriptCallbackStatus&) = delete;
  int32_t GetStatus() const { return m_status; }

 private:
  int32_t m_status;
};
