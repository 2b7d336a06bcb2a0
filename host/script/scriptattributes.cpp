// Attributes of host classes: each attribute record of a class definition
// becomes a getter/setter pair of its script type. Records with a getter or
// setter call them; the others read (and, with access 3, write) the field at
// the record's offset in the object.
#include "scripthost.h"

#include <string.h>

namespace tavik_script {
namespace {

// Serves script reads and writes of host object attributes through one getter and one setter
// shared by all table entries. BuildAttributeTable stores each member record as the entry's
// closure, and GetAttribute and SetAttribute recover it here to learn which attribute is meant.
// They then call the record's own accessor, or find the field with FieldOf and convert it by the
// record's type code. Failures leave a script exception set and return null or -1.
const Tv::MemberDefinition* MemberOf(void* closure) { return static_cast<const Tv::MemberDefinition*>(closure); }

// The object's start: the primary IRoot that the wrapper holds.
char* FieldOf(PyObject* self, const Tv::MemberDefinition* member) {
  IRoot* root = TavikUnwrapObjectFromPython(self);
  if (!root) {
    PyErr_SetString(PyExc_RuntimeError, "the script object holds no host object");
    return nullptr;
  }
  return reinterpret_cast<char*>(root) + member->offset;
}

// Copying the bytes avoids reading through a cast pointer, which would break aliasing rules; Field
// must be trivially copyable, and must match the type the record's code stands for.
template <typename Field>
Field ReadField(const char* field) {
  Field value;
  memcpy(&value, field, sizeof value);
  return value;
}

template <typename Field>
void WriteField(char* field, Field value) {
  memcpy(field, &value, sizeof value);
}

// Returns a new reference, or null with an exception set. A getter in the record takes precedence,
// and the offset is then not used.
PyObject* GetAttribute(PyObject* self, void* closure) {
  const Tv::MemberDefinition* member = MemberOf(closure);
  if (member->getter) return member->getter(self);
  char* field = FieldOf(self, member);
  if (!field) return nullptr;
  switch (member->type) {
    case Tv::MemberType_Int:
      return PyInt_FromLong(ReadField<int32_t>(field));
    case Tv::MemberType_Float:
      return PyFloat_FromDouble(ReadField<float>(field));
    case Tv::MemberType_Bool:
      return PyBool_FromLong(ReadField<bool>(field));
    case Tv::MemberType_UInt64:
      return PyLong_FromUnsignedLongLong(ReadField<uint64_t>(field));
    case Tv::MemberType_Object: {
      // The field holds an interface pointer; every host interface starts with its IRoot.
      IRoot* object = ReadField<IRoot*>(field);
      if (!object) Py_RETURN_NONE;
      return TavikWrapObjectForPython(object);
    }
    case Tv::MemberType_Callback: {
      PyObject* callable = reinterpret_cast<TavikScriptCallback*>(field)->GetCallable();
      if (!callable) Py_RETURN_NONE;
      // GetCallable lends its reference, while the caller of a getter expects one of its own.
      Py_INCREF(callable);
      return callable;
    }
    default:
      PyErr_Format(PyExc_TypeError, "attribute '%s' has an unknown type code %d", member->name,
                   static_cast<int>(member->type));
      return nullptr;
  }
}

// Stores the interface named by the record's iid, not the bare root. None stores null, and a
// refused value leaves the old pointer in place.
int SetObjectField(char* field, const Tv::MemberDefinition* member, PyObject* value) {
  // A counted reference: the field owns one reference to what it points to.
  void* replacement = nullptr;
  if (value != Py_None) {
    IRoot* root = TavikUnwrapObjectFromPython(value);
    // On success the query hands over a counted reference, which becomes the field's own, so no
    // further AddRef follows.
    if (!root || !member->iid || !root->QueryInterface(*member->iid, &replacement, 0)) {
      PyErr_Format(PyExc_TypeError, "attribute '%s' expects a %s or None, not %.200s", member->name,
                   member->iid ? member->iid->GetName() : "host object", Py_TYPE(value)->tp_name);
      return -1;
    }
  }
  IRoot* previous = ReadField<IRoot*>(field);
  WriteField<void*>(field, replacement);
  // Released last, since this may destroy the old object and run other code, which then already
  // finds the new pointer in the field. Assigning the same object again is also harmless: the
  // query added its reference before this one goes.
  if (previous) previous->Release();
  return 0;
}

// Python passes a null value for `del`, and expects 0 on success or -1 with an exception set.
int SetAttribute(PyObject* self, PyObject* value, void* closure) {
  const Tv::MemberDefinition* member = MemberOf(closure);
  if (member->setter) {
    if (!value) {
      PyErr_Format(PyExc_TypeError, "cannot delete attribute '%s'", member->name);
      return -1;
    }
    // The setter's result only signals success; it is dropped, whatever it is.
    PyObject* result = member->setter(self, value);
    if (!result) return -1;
    Py_DECREF(result);
    return 0;
  }
  char* field = FieldOf(self, member);
  if (!field) return -1;
  // Handled ahead of the null check below because a callback may be deleted: `del` and None both
  // clear it.
  if (member->type == Tv::MemberType_Callback) {
    if (value && value != Py_None && !PyCallable_Check(value)) {
      PyErr_Format(PyExc_TypeError, "attribute '%s' expects a callable or None, not %.200s", member->name,
                   Py_TYPE(value)->tp_name);
      return -1;
    }
    reinterpret_cast<TavikScriptCallback*>(field)->SetCallable(value == Py_None ? nullptr : value);
    return 0;
  }
  if (!value) {
    PyErr_Format(PyExc_TypeError, "cannot delete attribute '%s'", member->name);
    return -1;
  }
  // The value converts as the single argument of a setter does: index 2.
  const uint32_t index = 2;
  switch (member->type) {
    case Tv::MemberType_Int: {
      int overflow = 0;
      // A value that is no integer raises TypeError and yields -1 through the comma operator, so
      // the check after this catches it together with conversion errors.
      const long long number = (PyInt_Check(value) || PyLong_Check(value))
                                   ? PyLong_AsLongLongAndOverflow(value, &overflow)
                                   : (PyErr_Format(PyExc_TypeError, "attribute '%s' expects an integer, not %.200s",
                                                   member->name, Py_TYPE(value)->tp_name),
                                      -1);
      if (number == -1 && PyErr_Occurred()) return -1;
      // The overflow flag needs its own test: an int too big for long long comes back as -1, which
      // lies within the 32-bit range. 2147483648 fails on the range test instead.
      if (overflow || number < INT32_MIN || number > INT32_MAX) {
        PyErr_Format(PyExc_OverflowError, "attribute '%s' takes a 32-bit integer", member->name);
        return -1;
      }
      WriteField<int32_t>(field, static_cast<int32_t>(number));
      return 0;
    }
    case Tv::MemberType_Float: {
      float number = 0;
      // Converted into a local first, so a refused value leaves the field unchanged.
      if (!TavikExtractArgumentImpl(value, number, index, std::false_type())) return -1;
      WriteField<float>(field, number);
      return 0;
    }
    case Tv::MemberType_Bool: {
      bool flag = false;
      if (!TavikExtractArgumentImpl(value, flag, index, std::false_type())) return -1;
      WriteField<bool>(field, flag);
      return 0;
    }
    case Tv::MemberType_UInt64: {
      uint64_t number = 0;
      if (!TavikExtractArgumentImpl(value, number, index, std::false_type())) return -1;
      WriteField<uint64_t>(field, number);
      return 0;
    }
    case Tv::MemberType_Object:
      return SetObjectField(field, member, value);
    default:
      PyErr_Format(PyExc_TypeError, "attribute '%s' has an unknown type code %d", member->name,
                   static_cast<int>(member->type));
      return -1;
  }
}

}  // namespace

// The member list ends at a record with a null name; a null list gives a table holding just the
// end entry.
PyGetSetDef* BuildAttributeTable(const Tv::MemberDefinition* members) {
  size_t count = 0;
  while (members && members[count].name) ++count;
  // The trailing parentheses zero the array, which makes the extra last element the end marker
  // Python looks for.
  PyGetSetDef* table = new PyGetSetDef[count + 1]();  // kept: the type points to it for the life of the process
  for (size_t index = 0; index < count; ++index) {
    const Tv::MemberDefinition& member = members[index];
    // A read-write record with a getter but no setter stays read-only, as a raw write would go
    // round the getter. With neither accessor, or with a setter, it is writable.
    const bool writable =
        member.access == Tv::MemberAccess_ReadWrite && (member.setter || !member.getter);
    table[index].name = const_cast<char*>(member.name);
    table[index].get = GetAttribute;
    // With a null setter Python itself refuses assignment and deletion with AttributeError.
    table[index].set = writable ? SetAttribute : nullptr;
    table[index].doc = const_cast<char*>(member.doc);
    // The entry points into the caller's records, so these must live as long as the type does.
    table[index].closure = const_cast<Tv::MemberDefinition*>(&member);
  }
  return table;
}

}  // namespace tavik_script
