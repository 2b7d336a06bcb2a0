/*
 * Implements the parts of the conversion layer that need no templates: the arity check, the choice
 * of exception class and the dict conversion. The wrappers run the arity check before they touch
 * the tuple. Failures set a Python exception and return false or null, which the wrappers pass on.
 */
#include "scriptconversion.h"

bool CheckArgumentCount(PyObject* args, uint32_t count, uint32_t optionalCount) {
  // A missing tuple counts as an empty one only for a method that takes no arguments.
  if (!args && count == 0) return true;
  const Py_ssize_t size = args ? PyTuple_Size(args) : -1;
  // With count 4 and optionalCount 3, required is 1, so tuples of one to four items pass. The
  // arithmetic is signed so that it compares correctly with a size of -1.
  const Py_ssize_t required = static_cast<Py_ssize_t>(count) - static_cast<Py_ssize_t>(optionalCount);
  if (args && size >= required) {
    if (size <= static_cast<Py_ssize_t>(count)) return true;
    if (count == 1) {
      PyErr_Format(PyExc_TypeError, "Function expects 1 argument (%d optional).", static_cast<int>(optionalCount));
    } else {
      PyErr_Format(PyExc_TypeError, "Function expects %i arguments (%d optional).", static_cast<int>(required),
                   static_cast<int>(optionalCount));
    }
    return false;
  }
  // No tuple while arguments are required, too few, or no tuple at all (size -1).
  if (count == 1) {
    PyErr_SetString(PyExc_TypeError, "Function expects 1 argument.");
  } else {
    PyErr_Format(PyExc_TypeError, "Function expects %i arguments.", static_cast<int>(count));
  }
  return false;
}

// Callers handle code 0 as success first; here it would fall into the default.
PyObject* GetTavikStdException(int32_t code) {
  switch (code) {
    case 1:
      return TavikGetExceptionTavikStdIndexError();
    case 2:
      return TavikGetExceptionTavikStdKeyError();
    case 3:
      return TavikGetExceptionTavikStdAssertionError();
    case 4:
      return TavikGetExceptionTavikStdAttributeError();
    case 5:
      return TavikGetExceptionTavikStdEofError();
    case 6:
      return TavikGetExceptionTavikStdIOError();
    case 7:
      return TavikGetExceptionTavikStdMemoryError();
    case 8:
      return TavikGetExceptionTavikStdOSError();
    case 9:
      return TavikGetExceptionTavikStdOverflowError();
    case 10:
      return TavikGetExceptionTavikStdRuntimeError();
    case 11:
      return TavikGetExceptionTavikStdTypeError();
    default:  // 12, and any other nonzero code
      return TavikGetExceptionTavikStdValueError();
  }
}

void RaiseErrorStatus(const ErrorStatus& status) {
  PyObject* type = GetKinettoErrorType();
  // A class that could not be created is never tried again: its base stands in.
  if (!type) type = TavikGetExceptionTavikStdRuntimeError();
  PyErr_SetString(type, status.message ? status.message : status.GetMessage());
}

PyObject* ConvertStringIntMapToDict(const std::map<std::string, int32_t>& map) {
  PyObject* dict = PyDict_New();
  if (!dict) return nullptr;
  for (const auto& entry : map) {
    // The explicit length keeps any zero bytes inside a key.
    PyObject* key = PyStr_FromStringAndSize(entry.first.data(), static_cast<Py_ssize_t>(entry.first.size()));
    PyObject* value = PyInt_FromLong(entry.second);
    const bool stored = key && value && PyDict_SetItem(dict, key, value) == 0;
    // The dict takes its own references, so both are released whether or not the entry was stored;
    // either may be null here.
    Py_XDECREF(key);
    Py_XDECREF(value);
    if (!stored) {
      Py_DECREF(dict);
      return nullptr;
    }
  }
  return dict;
}
