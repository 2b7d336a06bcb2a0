// The host's standard exception classes: "tavik.TavikStd<Name>Error", each a
// subclass of the built-in exception of that name, so that a script can catch
// either. Created on first use and kept for the life of the process.
#include "scripthost.h"

#include <string>

namespace {

enum StdError {
  kIndex, kKey, kAssertion, kAttribute, kEof, kIO, kMemory, kOS, kOverflow, kRuntime, kType, kValue, kCount
};

PyObject* GetStdError(StdError which, const char* name, PyObject* base) {
  static PyObject* classes[kCount];  // guarded by the interpreter lock
  if (!classes[which]) {
    std::string qualified = std::string("tavik.TavikStd") + name;
    classes[which] = PyErr_NewException(&qualified[0], base, nullptr);
    if (!classes[which]) {
      // Callers raise with the class at once: give them the built-in one.
      PyErr_Clear();
      return base;
    }
  }
  return classes[which];
}

}  // namespace

PyObject* TavikGetExceptionTavikStdIndexError() { return GetStdError(kIndex, "IndexError", PyExc_IndexError); }
PyObject* TavikGetExceptionTavikStdKeyError() { return GetStdError(kKey, "KeyError", PyExc_KeyError); }
PyObject* TavikGetExceptionTavikStdAssertionError() {
  return GetStdError(kAssertion, "AssertionError", PyExc_AssertionError);
}
PyObject* TavikGetExceptionTavikStdAttributeError() {
  return GetStdError(kAttribute, "AttributeError", PyExc_AttributeError);
}
PyObject* TavikGetExceptionTavikStdEofError() { return GetStdError(kEof, "EofError", PyExc_EOFError); }
PyObject* TavikGetExceptionTavikStdIOError() { return GetStdError(kIO, "IOError", PyExc_IOError); }
PyObject* TavikGetExceptionTavikStdMemoryError() { return GetStdError(kMemory, "MemoryError", PyExc_MemoryError); }
PyObject* TavikGetExceptionTavikStdOSError() { return GetStdError(kOS, "OSError", PyExc_OSError); }
PyObject* TavikGetExceptionTavikStdOverflowError() {
  return GetStdError(kOverflow, "OverflowError", PyExc_OverflowError);
}
PyObject* TavikGetExceptionTavikStdRuntimeError() {
  return GetStdError(kRuntime, "RuntimeError", PyExc_RuntimeError);
}
PyObject* TavikGetExceptionTavikStdTypeError() { return GetStdError(kType, "TypeError", PyExc_TypeError); }
PyObject* TavikGetExceptionTavikStdValueError() { return GetStdError(kValue, "ValueError", PyExc_ValueError); }
