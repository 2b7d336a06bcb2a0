// The stand-in host's script module `tavik`: what a script of the host engine
// would reach through the engine, here for tests and the example player: the
// event pump, the counters of live host objects and tracked memory, allocation
// failure injection, the generic wrapper type and the standard exception classes.
#include "pycompat.h"

#include "tavik_script_testing.h"
#include "tavik_testing.h"
#include "tavikscript.h"

namespace {

PyObject* Pump(PyObject*, PyObject* args) {
  unsigned int count = 1;
  if (!PyArg_ParseTuple(args, "|I:pump", &count)) return nullptr;
  for (unsigned int index = 0; index < count; ++index) {
    tavik_testing::PumpHostEvents();
    if (PyErr_Occurred()) return nullptr;  // a listener left an exception set
  }
  Py_RETURN_NONE;
}

PyObject* ListenerCount(PyObject*, PyObject*) {
  return PyLong_FromUnsignedLongLong(tavik_testing::EventListenerCount());
}

PyObject* LiveObjects(PyObject*, PyObject* args) {
  const char* className = nullptr;
  if (!PyArg_ParseTuple(args, "|z:live_objects", &className)) return nullptr;
  return PyLong_FromUnsignedLongLong(className ? tavik_testing::LiveObjectsOfClass(className)
                                               : tavik_testing::LiveObjects());
}

PyObject* TrackingErrors(PyObject*, PyObject*) { return PyLong_FromUnsignedLongLong(tavik_testing::TrackingErrors()); }

PyObject* LiveWrappers(PyObject*, PyObject*) {
  return PyLong_FromUnsignedLongLong(tavik_testing::LiveScriptWrappers());
}

PyObject* LiveTrackedBlocks(PyObject*, PyObject*) { return PyLong_FromUnsignedLongLong(tavik_testing::LiveBlocks()); }

PyObject* CallbackStatuses(PyObject*, PyObject*) {
  return Py_BuildValue("(KKK)", static_cast<unsigned long long>(tavik_testing::CallbackStatusCount(0)),
                       static_cast<unsigned long long>(tavik_testing::CallbackStatusCount(1)),
                       static_cast<unsigned long long>(tavik_testing::CallbackStatusCount(2)));
}

PyObject* CallbackStatusesWithPendingError(PyObject*, PyObject*) {
  return PyLong_FromUnsignedLongLong(tavik_testing::CallbackStatusesWithPendingError());
}

PyObject* FailNextAllocations(PyObject*, PyObject* args) {
  unsigned long long count = 0;
  const char* tag = nullptr;
  if (!PyArg_ParseTuple(args, "K|z:fail_next_allocations", &count, &tag)) return nullptr;
  tavik_testing::FailNextAllocations(count, tag);
  Py_RETURN_NONE;
}

PyObject* ClearAllocationFailures(PyObject*, PyObject*) {
  tavik_testing::ClearAllocationFailures();
  Py_RETURN_NONE;
}

PyMethodDef g_functions[] = {
    {"pump", Pump, METH_VARARGS, "pump(count=1): deliver `count` host events to every registered listener"},
    {"listener_count", ListenerCount, METH_NOARGS, "number of registered host event listeners"},
    {"live_objects", LiveObjects, METH_VARARGS,
     "live_objects(class_name=None): live host objects, of all classes or of one ('module.Class')"},
    {"tracking_errors", TrackingErrors, METH_NOARGS, "objects untracked without being tracked, or tracked twice"},
    {"live_wrappers", LiveWrappers, METH_NOARGS, "live script objects wrapping host objects"},
    {"live_tracked_blocks", LiveTrackedBlocks, METH_NOARGS, "live blocks of the host's tracked allocator"},
    {"callback_statuses", CallbackStatuses, METH_NOARGS,
     "(called, no callable, raised): script callback calls so far"},
    {"callback_statuses_with_pending_error", CallbackStatusesWithPendingError, METH_NOARGS,
     "callback calls that left a script exception set"},
    {"fail_next_allocations", FailNextAllocations, METH_VARARGS,
     "fail_next_allocations(count, tag=None): refuse the next tracked allocations (only with `tag`, if given)"},
    {"clear_allocation_failures", ClearAllocationFailures, METH_NOARGS, "stop refusing tracked allocations"},
    {nullptr, nullptr, 0, nullptr}};

struct NamedClass {
  const char* name;
  PyObject* (*get)();
};

const NamedClass g_exceptions[] = {
    {"TavikStdIndexError", TavikGetExceptionTavikStdIndexError},
    {"TavikStdKeyError", TavikGetExceptionTavikStdKeyError},
    {"TavikStdAssertionError", TavikGetExceptionTavikStdAssertionError},
    {"TavikStdAttributeError", TavikGetExceptionTavikStdAttributeError},
    {"TavikStdEofError", TavikGetExceptionTavikStdEofError},
    {"TavikStdIOError", TavikGetExceptionTavikStdIOError},
    {"TavikStdMemoryError", TavikGetExceptionTavikStdMemoryError},
    {"TavikStdOSError", TavikGetExceptionTavikStdOSError},
    {"TavikStdOverflowError", TavikGetExceptionTavikStdOverflowError},
    {"TavikStdRuntimeError", TavikGetExceptionTavikStdRuntimeError},
    {"TavikStdTypeError", TavikGetExceptionTavikStdTypeError},
    {"TavikStdValueError", TavikGetExceptionTavikStdValueError},
};

}  // namespace

MODULE_INIT_FUNC(tavik) {
  PyObject* module = Py_InitModule4_64("tavik", g_functions, "The stand-in host engine's script services", nullptr,
                                       PYTHON_API_VERSION);
  if (!module) return nullptr;
  // Make the wrapper type ready by registering nothing, then show it.
  TavikRegisterToModule(module, {}, {}, {}, {}, {}, {});
  Py_INCREF(TvPyTypePtr);
  if (PyModule_AddObject(module, "TavikWrapper", reinterpret_cast<PyObject*>(TvPyTypePtr)) < 0) {
    Py_DECREF(TvPyTypePtr);
    Py_DECREF(module);
    return nullptr;
  }
  for (const NamedClass& exception : g_exceptions) {
    PyObject* type = exception.get();
    Py_INCREF(type);
    if (PyModule_AddObject(module, exception.name, type) < 0) {
      Py_DECREF(type);
      Py_DECREF(module);
      return nullptr;
    }
  }
  return module;
}
