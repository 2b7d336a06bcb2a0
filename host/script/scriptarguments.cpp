// Extraction of number and boolean arguments. Integers must be ints (bool
// included, as it is an int); floats are refused for integer parameters.
// Failures leave TypeError (not a number) or OverflowError (out of range) set.
#include "scripthost.h"

#include <float.h>
#include <math.h>

namespace {

// Turns a script argument into a C++ number or flag, refusing what the parameter type cannot hold.
// The unsigned overloads share ExtractUnsigned and differ in the maximum they pass; bool and float
// make their own checks. Each function returns true with the output written, or false with a
// script exception set and the output untouched. The index they receive serves only the error
// messages.
bool IsInteger(PyObject* object) { return PyInt_Check(object) || PyLong_Check(object); }

// An integer in [0, maximum]; `typeName` names the parameter's type in messages.
bool ExtractUnsigned(PyObject* object, uint64_t maximum, const char* typeName, uint32_t index, uint64_t& out) {
  if (!object || !IsInteger(object)) {
    PyErr_Format(PyExc_TypeError, "argument %u: expected an integer for %s, not %.200s", index, typeName,
                 object ? Py_TYPE(object)->tp_name : "nothing");
    return false;
  }
  int overflow = 0;
  // An int beyond long long sets overflow to 1 or -1 and returns -1 without raising, so -1 alone
  // proves no failure.
  const long long value = PyLong_AsLongLongAndOverflow(object, &overflow);
  if (value == -1 && PyErr_Occurred()) return false;
  if (overflow < 0 || (overflow == 0 && value < 0)) {
    PyErr_Format(PyExc_OverflowError, "argument %u: a negative value does not fit %s", index, typeName);
    return false;
  }
  uint64_t magnitude = static_cast<uint64_t>(value);
  // Values from 2^63 to 2^64-1 overflow long long but still fit uint64_t, so they are read again
  // as unsigned: 9223372036854775808 takes this path.
  if (overflow > 0) {
    magnitude = PyLong_AsUnsignedLongLong(object);
    // The error value equals UINT64_MAX, which is also a legal argument; only a pending exception
    // tells them apart.
    if (magnitude == static_cast<uint64_t>(-1) && PyErr_Occurred()) {
      PyErr_Clear();
      PyErr_Format(PyExc_OverflowError, "argument %u: the value is too large for %s", index, typeName);
      return false;
    }
  }
  if (magnitude > maximum) {
    PyErr_Format(PyExc_OverflowError, "argument %u: the value is too large for %s", index, typeName);
    return false;
  }
  out = magnitude;
  return true;
}

}  // namespace

bool TavikExtractArgumentImpl(PyObject* object, uint64_t& out, uint32_t index, std::false_type) {
  return ExtractUnsigned(object, UINT64_MAX, "an unsigned 64-bit integer", index, out);
}

bool TavikExtractArgumentImpl(PyObject* object, uint32_t& out, uint32_t index, std::false_type) {
  uint64_t value = 0;
  // The 64-bit temporary lets 4294967296 be refused instead of wrapping to 0 in the cast.
  if (!ExtractUnsigned(object, UINT32_MAX, "an unsigned 32-bit integer", index, value)) return false;
  out = static_cast<uint32_t>(value);
  return true;
}

bool TavikExtractArgumentImpl(PyObject* object, bool& out, uint32_t index, std::false_type) {
  if (!object || !(PyBool_Check(object) || IsInteger(object))) {
    PyErr_Format(PyExc_TypeError, "argument %u: expected a bool or an integer, not %.200s", index,
                 object ? Py_TYPE(object)->tp_name : "nothing");
    return false;
  }
  // Any non-zero integer counts as true, so 2 gives true.
  const int truth = PyObject_IsTrue(object);
  if (truth < 0) return false;
  out = truth != 0;
  return true;
}

bool TavikExtractArgumentImpl(PyObject* object, float& out, uint32_t index, std::false_type) {
  if (!object || !(PyFloat_Check(object) || IsInteger(object))) {
    PyErr_Format(PyExc_TypeError, "argument %u: expected a number, not %.200s", index,
                 object ? Py_TYPE(object)->tp_name : "nothing");
    return false;
  }
  const double value = PyFloat_AsDouble(object);
  // Infinities and NaN pass through as they are; a finite 1e39 is refused because it exceeds
  // FLT_MAX, about 3.4e38.
  bool outOfRange = isfinite(value) && fabs(value) > FLT_MAX;
  if (value == -1.0 && PyErr_Occurred()) {
    if (!PyErr_ExceptionMatches(PyExc_OverflowError)) return false;
    PyErr_Clear();  // an int too large for a double: say which argument instead
    outOfRange = true;
  }
  if (outOfRange) {
    PyErr_Format(PyExc_OverflowError, "argument %u: the value is out of range for a 32-bit float", index);
    return false;
  }
  out = static_cast<float>(value);
  return true;
}
