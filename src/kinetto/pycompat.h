// The interpreter's C API under the 2.7 names that the module and the host are
// written to. py3c maps most of them; this header adds what py3c lacks, so the
// same source builds for 2.7 and for 3.x. Include it before any other header.
#pragma once

#include <Python.h>
#include <py3c.h>
#include <py3c/tpflags.h>

#if PY_MAJOR_VERSION >= 3

// The 2.7 module creator: one static definition per translation unit (each
// module calls it once), with no per-module state. Returns a new reference
// here; the 2.7 original returns a borrowed one.
static inline PyObject* Py_InitModule4_64(const char* name, PyMethodDef* methods, const char* doc, PyObject* self,
                                          int apiVersion) {
  (void)self;
  static PyModuleDef definition = {PyModuleDef_HEAD_INIT, nullptr, nullptr, -1, nullptr, nullptr, nullptr, nullptr,
                                   nullptr};
  definition.m_name = name;
  definition.m_doc = doc;
  definition.m_methods = methods;
  return PyModule_Create2(&definition, apiVersion);
}

#define PyInt_AsUnsignedLongMask PyLong_AsUnsignedLongMask
#define _Py_ZeroStruct _Py_FalseStruct
#define PyExc_StandardError PyExc_Exception

#else  // 2.7

#ifndef Py_SET_TYPE
#define Py_SET_TYPE(object, type) (Py_TYPE(object) = (type))
#endif
#ifndef Py_SET_REFCNT
#define Py_SET_REFCNT(object, count) (Py_REFCNT(object) = (count))
#endif

// Whether the calling thread holds the interpreter lock (3.4 added it).
static inline int PyGILState_Check(void) {
  PyThreadState* current = _PyThreadState_Current;
  return current && current == PyGILState_GetThisThreadState();
}

#endif

#ifndef Py_TPFLAGS_DISALLOW_INSTANTIATION
#define Py_TPFLAGS_DISALLOW_INSTANTIATION 0  // 2.7 does not give static types object's tp_new
#endif
