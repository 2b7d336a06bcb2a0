/*
 * Implements the exposed test class and the one static definition that describes it to the host.
 * Functions called from scripts turn `self` back into the C++ object, convert their arguments and
 * report failure with a null return. GetClassDefinition enters those functions, the field offsets
 * and the interface offsets into tables on its first call, and both ways of creating a gadget
 * start from that definition. Constructor and destructor pair the listener registration with the
 * object's life, so host events reach a live gadget and are passed on to its script callback.
 */
#include "objmodel_gadget.h"

#include <stdexcept>

#include "errorstatus.h"

namespace {

// Armed from outside and cleared by the constructor that throws, so one arming refuses exactly one
// gadget.
bool g_throwInNextConstructor = false;

// Gives null when the wrapped host object is of another class, so the callers test the result
// before using it.
Gadget* SelfOf(PyObject* self) { return dynamic_cast<Gadget*>(TavikUnwrapObjectFromPython(self)); }

// __init__(count=0, enabled=False, ratio=0.0, level=0): uint64, bool, float, uint32.
PyObject* PyInit(PyObject* self, PyObject* args) {
  Gadget* gadget = SelfOf(self);
  // A null tuple counts as no arguments.
  const Py_ssize_t size = args ? PyTuple_Size(args) : 0;
  if (!gadget || size > 4) {
    PyErr_SetString(PyExc_TypeError, "Gadget takes at most 4 arguments");
    return nullptr;
  }
  // Everything is converted into locals first, so a bad third argument leaves all four fields as
  // they were. Arguments left out still write their defaults: one argument of 5 stores 5, false, 0
  // and 0.
  uint64_t count = 0;
  bool enabled = false;
  float ratio = 0;
  uint32_t level = 0;
  // PyTuple_GetItem lends its reference, so nothing is released here, and the size test in front
  // keeps the index inside the tuple.
  if (size > 0 && !TavikExtractArgumentImpl(PyTuple_GetItem(args, 0), count, 0, std::false_type())) return nullptr;
  if (size > 1 && !TavikExtractArgumentImpl(PyTuple_GetItem(args, 1), enabled, 1, std::false_type())) return nullptr;
  if (size > 2 && !TavikExtractArgumentImpl(PyTuple_GetItem(args, 2), ratio, 2, std::false_type())) return nullptr;
  if (size > 3 && !TavikExtractArgumentImpl(PyTuple_GetItem(args, 3), level, 3, std::false_type())) return nullptr;
  gadget->m_count = count;
  gadget->m_enabled = enabled;
  gadget->m_ratio = ratio;
  // The argument is unsigned but the field is signed: 4294967295 is stored as -1.
  gadget->m_level = static_cast<int32_t>(level);
  Py_RETURN_NONE;
}

// raise_std(code): raises the host's standard exception class number `code` (1 to 12).
PyObject* PyRaiseStd(PyObject*, PyObject* args) {
  // The order is the contract with scripts: code 1 picks the first entry and 12 the last. The
  // table holds getters, so the class is fetched when it is raised.
  static PyObject* (*const classes[])() = {
      TavikGetExceptionTavikStdIndexError,    TavikGetExceptionTavikStdKeyError,
      TavikGetExceptionTavikStdAssertionError, TavikGetExceptionTavikStdAttributeError,
      TavikGetExceptionTavikStdEofError,      TavikGetExceptionTavikStdIOError,
      TavikGetExceptionTavikStdMemoryError,   TavikGetExceptionTavikStdOSError,
      TavikGetExceptionTavikStdOverflowError, TavikGetExceptionTavikStdRuntimeError,
      TavikGetExceptionTavikStdTypeError,     TavikGetExceptionTavikStdValueError};
  uint32_t code = 0;
  if (!args || PyTuple_Size(args) != 1) {
    PyErr_SetString(PyExc_TypeError, "raise_std(code)");
    return nullptr;
  }
  if (!TavikExtractArgumentImpl(PyTuple_GetItem(args, 0), code, 0, std::false_type())) return nullptr;
  // Zero has to be refused here, because code - 1 is unsigned and would wrap to 4294967295 as an
  // index.
  if (code < 1 || code > 12) {
    PyErr_SetString(PyExc_IndexError, "code 1 to 12");
    return nullptr;
  }
  PyErr_SetString(classes[code - 1](), "raised by code");
  return nullptr;
}

// raise_status(parser, audio, video[, message]): raises KinettoError for a status that is not OK.
PyObject* PyRaiseStatus(PyObject*, PyObject* args) {
  int parser = 0, audio = 0, video = 0;
  const char* message = nullptr;
  // The "z" format accepts a string or None; None and an omitted argument both leave message null.
  if (!PyArg_ParseTuple(args, "iii|z", &parser, &audio, &video, &message)) return nullptr;
  static std::string kept;  // the status points to a text that outlives it
  // std::string cannot be assigned from null, hence the empty text. Each call overwrites the text
  // kept by the one before.
  kept = message ? message : "";
  // The constructor that takes a message takes no codes, so the three codes are filled in
  // afterwards.
  ErrorStatus status = message ? ErrorStatus(kept.c_str()) : ErrorStatus(parser, audio, video);
  if (message) {
    status.parserError = parser;
    status.audioError = audio;
    status.videoError = video;
  }
  if (status.IsOk()) Py_RETURN_NONE;
  // A given message wins over the text derived from the codes: (2, 0, 0, "x") raises "x", while
  // (0, 1, 0) raises the text for the audio code.
  PyErr_SetString(GetKinettoErrorType(), status.message ? status.message : status.GetMessage());
  return nullptr;
}

PyObject* GetEvents(PyObject* self) {
  Gadget* gadget = SelfOf(self);
  return gadget ? PyLong_FromUnsignedLongLong(gadget->m_events) : nullptr;
}

// The float is widened to a double, so a scale set to 0.1 reads back as 0.10000000149011612.
PyObject* GetScale(PyObject* self) {
  Gadget* gadget = SelfOf(self);
  return gadget ? PyFloat_FromDouble(gadget->m_scale) : nullptr;
}

// Success is answered with a reference to None, not with the int that CPython's own setters
// return. A failed conversion leaves the old scale in place.
PyObject* SetScale(PyObject* self, PyObject* value) {
  Gadget* gadget = SelfOf(self);
  float scale = 0;
  if (!gadget || !TavikExtractArgumentImpl(value, scale, 2, std::false_type())) return nullptr;
  gadget->m_scale = scale;
  Py_RETURN_NONE;
}

PyObject* GetWeakPeer(PyObject* self) {
  Gadget* gadget = SelfOf(self);
  if (!gadget) return nullptr;
  // The weak reference empties itself when its target dies, so a script then reads None.
  IGadget* peer = gadget->m_weakPeer.Get();
  if (!peer) Py_RETURN_NONE;
  return TavikWrapObjectForPython(peer);
}

PyObject* SetWeakPeer(PyObject* self, PyObject* value) {
  Gadget* gadget = SelfOf(self);
  if (!gadget) return nullptr;
  // Null means two things here: None was passed, which clears the reference, or the value is no
  // gadget. The next test tells them apart by looking at value again.
  IGadget* peer = value == Py_None ? nullptr : dynamic_cast<IGadget*>(TavikUnwrapObjectFromPython(value));
  if (value != Py_None && !peer) {
    PyErr_SetString(PyExc_TypeError, "weak_peer expects a Gadget or None");
    return nullptr;
  }
  gadget->m_weakPeer.Set(peer);
  Py_RETURN_NONE;
}

// Stores the pointers and not the texts, so callers pass literals. `optional` counts the arguments
// that may be left out: 4 of 4 for __init__, 1 of 4 for raise_status.
Tv::TavikExposureFunctionSignature Signature(const char* returnType, std::vector<const char*> arguments,
                                             int32_t optional) {
  Tv::TavikExposureFunctionSignature signature{};
  signature.returnType = returnType;
  for (size_t index = 0; index < arguments.size(); ++index) signature.argumentTypes[index] = arguments[index];
  signature.argumentCount = static_cast<int32_t>(arguments.size());
  signature.optionalCount = optional;
  return signature;
}

// For members the host reaches directly in memory: type, offset and size must all agree with the
// C++ field, and no accessor is set.
Tv::MemberDefinition Field(const char* name, int32_t type, uint64_t offset, size_t size, int32_t access,
                           const char* doc, const Tv::IID* iid = nullptr) {
  return Tv::MemberDefinition{name, type, offset, size, iid, doc, access, 0, nullptr, nullptr};
}

// Offset and size stay 0 because the functions do the work. A null setter is what makes the member
// read-only, as for "events".
Tv::MemberDefinition Accessor(const char* name, int32_t type, Tv::MemberGetter getter, Tv::MemberSetter setter,
                              const char* doc, const Tv::IID* iid = nullptr) {
  return Tv::MemberDefinition{
      name, type, 0, 0, iid, doc, setter ? Tv::MemberAccess_ReadWrite : Tv::MemberAccess_ReadOnly, 0, getter, setter};
}

}  // namespace

Gadget::Gadget() {
  // Throws before anything is logged or registered. The destructor does not run for an object
  // whose constructor threw, so there must be nothing to undo.
  if (g_throwInNextConstructor) {
    g_throwInNextConstructor = false;
    throw std::runtime_error("gadget refused");
  }
  Log().push_back("ctor");
  TvOS->RegisterEventListener(this, 0);
}

Gadget::~Gadget() {
  Log().push_back("dtor");
  // The host holds a plain pointer to this object; without this call the next event would reach a
  // destroyed gadget.
  TvOS->UnregisterEventListener(this, 0);
  // These two own a count and give it back by hand. The weak peer owns none and is not released.
  if (m_peer) m_peer->Release();
  if (m_owner) m_owner->Release();
}

const Tv::ClassDefinition* Gadget::GetClassDefinition() { return GadgetBinding::GetClassDefinition(); }

void Gadget::OnHostEvent() {
  // Counted before the callable is looked at, so events without a callback count too.
  ++m_events;
  if (!m_onEvent.IsValid()) {
    TavikScriptCallbackStatus status(TavikScriptCallbackStatus::NoCallable);
    return;
  }
  // The callable may replace itself (or drop the gadget's last reference) while it runs.
  PyObject* callable = m_onEvent.GetCallable();
  // This reference keeps the callable alive until the call returns, even if on_event is reassigned
  // meanwhile.
  Py_INCREF(callable);
  // Two bases derive from IRoot, so the cast names which one to wrap. From here on only locals are
  // used, since the gadget may be gone after the call.
  PyObject* self = TavikWrapObjectForPython(static_cast<IGadget*>(this));
  PyObject* result = self ? PyObject_CallFunctionObjArgs(callable, self, nullptr) : nullptr;
  Py_XDECREF(self);
  Py_DECREF(callable);
  int32_t outcome = TavikScriptCallbackStatus::Called;
  if (result) {
    Py_DECREF(result);
  } else {
    // The exception ends here: the function returns nothing, and an error left set would surface
    // in some unrelated Python call. A failed wrapping of the gadget takes this path as well.
    PyErr_Clear();
    outcome = TavikScriptCallbackStatus::Raised;
  }
  TavikScriptCallbackStatus status(outcome);
}

// One log for the whole process, written by gadgets, recorder and holders alike, which makes their
// relative order visible to a test.
std::vector<std::string>& Gadget::Log() {
  static std::vector<std::string> log;
  return log;
}

void Gadget::ThrowInNextConstructor(bool on) { g_throwInNextConstructor = on; }

const Tv::Clsid& GadgetBinding::GetClsid() {
  static const Tv::Clsid clsid("_objmodeltest", "Gadget");
  return clsid;
}

const Tv::ClassDefinition* GadgetBinding::GetClassDefinition() {
  static const Tv::ClassDefinition* cached = nullptr;
  // The tables are static and only ever appended to, so a second build would enter everything
  // twice.
  if (cached) return cached;
  static const Tv::IID ownIid("Gadget");
  static const Tv::IID ownRoot("IRoot");
  static ScriptTypeBlock typeBlock = MakeScriptTypeBlock();
  static ClassDefinitionTables tables;
  static Tv::ClassDefinition record;

  // Two identities appear twice, through the local objects and through the interfaces' own;
  // identities compare by name, so the pairs are equal. Offset 0 holds because IGadget is the
  // first base.
  tables.AddInterface(ownRoot, 0);
  tables.AddInterface(ownIid, 0);
  tables.AddInterface(IRoot::GetIID(), 0);
  tables.AddInterface(Gadget::GetIID(), 0);
  // Computed on the class that is really instantiated, where this base lies behind the others.
  tables.AddInterface(IGadgetPart::GetIID(), InterfaceOffset<ExposedGadget, IGadgetPart>());

  tables.AddMethod("__init__", PyInit, "Gadget(count=0, enabled=False, ratio=0.0, level=0)",
                   Signature("None", {"long", "bool", "float", "int"}, 4));
  tables.AddMember(Field("count", Tv::MemberType_UInt64, FieldOffset(&Gadget::m_count), sizeof(uint64_t),
                         Tv::MemberAccess_ReadWrite, "an unsigned 64-bit field"));
  tables.AddMember(Field("level", Tv::MemberType_Int, FieldOffset(&Gadget::m_level), sizeof(int32_t),
                         Tv::MemberAccess_ReadWrite, "a 32-bit field"));
  tables.AddMember(Field("ratio", Tv::MemberType_Float, FieldOffset(&Gadget::m_ratio), sizeof(float),
                         Tv::MemberAccess_ReadWrite, "a 32-bit float field"));
  tables.AddMember(Field("enabled", Tv::MemberType_Bool, FieldOffset(&Gadget::m_enabled), sizeof(bool),
                         Tv::MemberAccess_ReadWrite, "a bool field"));
  tables.AddMember(Field("peer", Tv::MemberType_Object, FieldOffset(&Gadget::m_peer), sizeof(void*),
                         Tv::MemberAccess_ReadWrite, "another gadget, held", &Gadget::GetIID()));
  tables.AddMember(Field("owner", Tv::MemberType_Object, FieldOffset(&Gadget::m_owner), sizeof(void*),
                         Tv::MemberAccess_ReadOnly, "the owner, read only", &Gadget::GetIID()));
  tables.AddMember(Field("on_event", Tv::MemberType_Callback, FieldOffset(&Gadget::m_onEvent), sizeof(void*),
                         Tv::MemberAccess_ReadWrite, "called with the gadget on every host event"));
  tables.AddMember(Accessor("events", Tv::MemberType_UInt64, GetEvents, nullptr, "host events seen"));
  tables.AddMember(Accessor("scale", Tv::MemberType_Float, GetScale, SetScale, "a float behind accessors"));
  tables.AddMember(Accessor("weak_peer", Tv::MemberType_Object, GetWeakPeer, SetWeakPeer, "another gadget, not held",
                            &Gadget::GetIID()));
  tables.AddMethod("raise_std", PyRaiseStd, "raise_std(code): raises the host's standard exception number code",
                   Signature("None", {"int"}, 0));
  tables.AddMethod("raise_status", PyRaiseStatus,
                   "raise_status(parser, audio, video, message=None): raises KinettoError unless the status is OK",
                   Signature("None", {"int", "int", "int", "basestring"}, 1));
  // Has to follow the last addition: readers walk each table up to its empty entry and would not
  // see what comes after it.
  tables.AddEndEntries();

  InitializeScriptType(typeBlock, GetClsid(), "", tables, PyNew);
  FillClassDefinition(record, GetClsid(), ownIid, "", tables, typeBlock);
  cached = &record;
  return cached;
}

// On success the caller owns one reference. A refused identity gives false and a null out, and an
// exception from the constructor passes through.
bool GadgetBinding::CreateInstance(const Tv::IID& iid, void** out) {
  return CreateExposedObject<Gadget>(GetClassDefinition(), iid, out);
}

// The requested type is ignored; the class id alone decides what is created.
PyObject* GadgetBinding::PyNew(PyTypeObject*, PyObject* args, PyObject* kwds) {
  return TavikCreateInstanceFromPython(*GetClassDefinition()->clsid, args, kwds);
}
