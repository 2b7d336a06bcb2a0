// The layer between the interpreter's calling convention and the operations of
// the module's script classes: the arity rule, the conversion of arguments and
// results, the script type names of signatures, the attribute type codes, and
// the turning of the player's status records into script exceptions. Every
// method and attribute wrapper is an instance of these templates. Script thread
// only, inside calls that the interpreter makes.
#pragma once

#include "pycompat.h"

#include <stdint.h>

#include <map>
#include <string>
#include <type_traits>

#include "errorstatus.h"
#include "tavikscript.h"

// The arity rule for N arguments of which the last K are optional; false with
// the interpreter's TypeError set.
bool CheckArgumentCount(PyObject* args, uint32_t count, uint32_t optionalCount);

// The host exception class for a nonzero initialise result code.
PyObject* GetTavikStdException(int32_t code);

// Raises KinettoError for a record that is not OK: its message, or the text of
// its first nonzero code.
void RaiseErrorStatus(const ErrorStatus& status);

// A new dict with the map's entries, keys as str of exactly the key's bytes.
PyObject* ConvertStringIntMapToDict(const std::map<std::string, int32_t>& map);

// The object that a script object wraps, cast to T; null when it wraps nothing
// or nothing of type T.
template <typename T>
T* UnwrapAs(PyObject* object) {
  IRoot* root = TavikUnwrapObjectFromPython(object);
  return root ? dynamic_cast<T*>(root) : nullptr;
}

// The run-time type name of a host interface as messages show it: "struct " and
// the interface's name.
template <typename T>
const char* GetRuntimeTypeName() {
  static std::string name;
  if (name.empty()) name = std::string("struct ") + T::GetIID().GetName();
  return name.c_str();
}

// The interface argument at tuple position `index`: an object of T, or None for null.
template <typename T>
bool ExtractInterfaceArgument(PyObject* item, uint32_t index, T*& out) {
  out = UnwrapAs<T>(item);
  if (out) return true;
  if (item == Py_None) return true;
  PyErr_Format(PyExc_TypeError, "Could not match argument %i to expected type: %s.", static_cast<int>(index),
               GetRuntimeTypeName<T>());
  return false;
}

// --- argument conversion by parameter type ---
template <typename T, typename Enable = void>
struct ArgumentConverter {
  // unsigned 64-bit, unsigned 32-bit, bool and float: the host's extraction
  static bool Extract(PyObject* item, uint32_t index, T& out) {
    return TavikExtractArgumentImpl(item, out, index, std::false_type());
  }
};

template <typename T>
struct ArgumentConverter<T*, void> {
  static bool Extract(PyObject* item, uint32_t index, T*& out) { return ExtractInterfaceArgument(item, index, out); }
};

template <typename T>
bool ExtractArgument(PyObject* item, uint32_t index, T& out) {
  return ArgumentConverter<T>::Extract(item, index, out);
}

// --- results ---
inline PyObject* ToScriptValue(bool value) {
  PyObject* result = value ? reinterpret_cast<PyObject*>(&_Py_TrueStruct) : reinterpret_cast<PyObject*>(&_Py_ZeroStruct);
  Py_INCREF(result);
  return result;
}
inline PyObject* ToScriptValue(int32_t value) { return PyInt_FromLong(value); }
inline PyObject* ToScriptValue(uint64_t value) { return PyLong_FromUnsignedLongLong(value); }
inline PyObject* ToScriptValue(float value) { return PyFloat_FromDouble(static_cast<double>(value)); }
inline PyObject* ToScriptValue(const std::string& value) {
  return PyStr_FromStringAndSize(value.data(), static_cast<Py_ssize_t>(value.size()));
}
inline PyObject* ToScriptValue(const std::map<std::string, int32_t>& value) { return ConvertStringIntMapToDict(value); }
template <typename T>
PyObject* ToScriptValue(T* object) {
  if (!object) Py_RETURN_NONE;
  return TavikWrapObjectForPython(object);
}

// --- script type names and attribute type codes ---
template <typename T, typename Enable = void>
struct ScriptTypeTraits;

template <>
struct ScriptTypeTraits<void> {
  static const char* Name() { return "None"; }
};
template <>
struct ScriptTypeTraits<bool> {
  static const char* Name() { return "bool"; }
  static constexpr int32_t kMemberType = Tv::MemberType_Bool;
};
template <>
struct ScriptTypeTraits<int32_t> {
  static const char* Name() { return "int"; }
  static constexpr int32_t kMemberType = Tv::MemberType_Int;
};
template <>
struct ScriptTypeTraits<uint32_t> {
  static const char* Name() { return "int"; }
};
template <>
struct ScriptTypeTraits<uint64_t> {
  static const char* Name() { return "long"; }
  static constexpr int32_t kMemberType = Tv::MemberType_UInt64;
};
template <>
struct ScriptTypeTraits<float> {
  static constexpr int32_t kMemberType = Tv::MemberType_Float;
};
template <>
struct ScriptTypeTraits<std::string> {
  static const char* Name() { return "basestring"; }
};
template <typename T>
struct ScriptTypeTraits<T*, void> {
  // The interface's name directly followed by "| None". Built once and kept:
  // signature records keep the pointer.
  static const char* Name() {
    static std::string name;
    if (name.empty()) name = std::string(T::GetIID().GetName()) + "| None";
    return name.c_str();
  }
  static constexpr int32_t kMemberType = Tv::MemberType_Object;
};
template <typename K, typename V>
struct ScriptTypeTraits<std::map<K, V>, void> {
  static const char* Name() {
    static std::string name;
    if (name.empty())
      name = std::string("dict[") + ScriptTypeTraits<K>::Name() + ", " + ScriptTypeTraits<V>::Name() + "]";
    return name.c_str();
  }
};

template <typename T>
const char* GetScriptTypeName() {
  return ScriptTypeTraits<T>::Name();
}
template <typename T>
constexpr int32_t GetMemberTypeCode() {
  return ScriptTypeTraits<T>::kMemberType;
}

// The signature of an operation R(Args...) whose last `optionalCount` arguments may be omitted.
template <typename R, typename... Args>
Tv::TavikExposureFunctionSignature MakeSignature(int32_t optionalCount) {
  Tv::TavikExposureFunctionSignature signature{};
  signature.returnType = GetScriptTypeName<R>();
  const char* names[] = {GetScriptTypeName<Args>()..., nullptr};
  signature.argumentCount = static_cast<int32_t>(sizeof...(Args));
  for (int32_t index = 0; index < signature.argumentCount; ++index) signature.argumentTypes[index] = names[index];
  signature.optionalCount = optionalCount;
  return signature;
}

// The signature of an operation whose last parameter is an out-parameter that
// becomes the script result: built with it as an argument, then moved to the
// return type.
template <typename R, typename... Args>
Tv::TavikExposureFunctionSignature MakeOutParameterSignature() {
  Tv::TavikExposureFunctionSignature signature = MakeSignature<R, Args...>(0);
  signature.argumentCount -= 1;
  signature.returnType = signature.argumentTypes[signature.argumentCount];
  signature.argumentTypes[signature.argumentCount] = nullptr;
  return signature;
}

// --- calls ---
// The object that self unwrapped to, paired with the member function to call on it.
template <typename Object, typename Method>
struct BoundMethod {
  Object* object;
  Method method;
};

template <typename Object, typename Method>
BoundMethod<Object, Method> Bind(Object* object, Method method) {
  return BoundMethod<Object, Method>{object, method};
}

// A member that takes and returns nothing: the arity rule with 0 and 0, the call, None.
template <typename Object>
PyObject* CallNoArgumentMethod(BoundMethod<Object, void (Object::*)()> bound, PyObject* args) {
  if (!CheckArgumentCount(args, 0, 0)) return nullptr;
  (bound.object->*bound.method)();
  Py_RETURN_NONE;
}

// A member that takes one required argument and returns nothing.
template <typename Object, typename Argument>
PyObject* CallOneArgumentMethod(BoundMethod<Object, void (Object::*)(Argument)> bound, PyObject* args) {
  if (!CheckArgumentCount(args, 1, 0)) return nullptr;
  Argument value{};
  if (!ExtractArgument(PyTuple_GetItem(args, 0), 0, value)) return nullptr;
  (bound.object->*bound.method)(value);
  Py_RETURN_NONE;
}

// A getter: the accessor on the unwrapped self, its result converted.
template <typename Object, typename Result>
PyObject* CallGetter(Object* object, Result (Object::*accessor)()) {
  return ToScriptValue((object->*accessor)());
}

// A setter: the value converts as argument 2; None on success.
template <typename Object, typename Value>
PyObject* CallSetter(Object* object, void (Object::*mutator)(Value), PyObject* value) {
  Value converted{};
  if (!ExtractArgument(value, 2, converted)) return nullptr;
  (object->*mutator)(converted);
  Py_RETURN_NONE;
}
