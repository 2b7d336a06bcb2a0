// Script types of host classes and the wrapping of host objects: the generic
// wrapper type, the filling of each class's static type, instance creation from
// a script, and the one script object per live host object.
#include "scripthost.h"

#include <string.h>

#include <exception>
#include <new>
#include <unordered_map>

#include "tavik_script_testing.h"

namespace tavik_script {
namespace {

PyTypeObject g_wrapperType;  // filled at load, made ready on first use

// Live wrappers by the primary IRoot of the object they wrap. Guarded by the
// interpreter lock.
std::unordered_map<IRoot*, HostWrapper*>& Wrappers() {
  static auto* wrappers = new std::unordered_map<IRoot*, HostWrapper*>;
  return *wrappers;
}

void WrapperDealloc(PyObject* self) {
  IRoot* root = reinterpret_cast<HostWrapper*>(self)->root;
  if (root) Wrappers().erase(root);
  Py_TYPE(self)->tp_free(self);
  if (root) root->Release();  // last: the object's destruction may run script code
}

PyTypeObject* FillWrapperType() {
  Py_SET_REFCNT(reinterpret_cast<PyObject*>(&g_wrapperType), 1);
  Py_SET_TYPE(reinterpret_cast<PyObject*>(&g_wrapperType), &PyType_Type);
  g_wrapperType.tp_name = "tavik.TavikWrapper";
  g_wrapperType.tp_basicsize = sizeof(HostWrapper);
  g_wrapperType.tp_dealloc = WrapperDealloc;
  g_wrapperType.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION;
  g_wrapperType.tp_doc = "A host object seen from scripts";
  return &g_wrapperType;
}

// The class's own script type once it is registered with a module; otherwise the generic one.
PyTypeObject* ScriptTypeOf(IRoot* root) {
  PyTypeObject* wrapper = ReadyWrapperType();
  const Tv::ClassDefinition* definition = root->GetClassDefinition();
  PyTypeObject* type = definition ? definition->type : nullptr;
  if (type && (type->tp_flags & Py_TPFLAGS_READY) && PyType_IsSubtype(type, wrapper)) return type;
  return wrapper;
}

const PyMethodDef* FindInitMethod(const Tv::ClassDefinition* definition) {
  for (const PyMethodDef* method = definition->methods; method && method->ml_name; ++method)
    if (strcmp(method->ml_name, "__init__") == 0) return method;
  return nullptr;
}

// Calls the class's creator for its IRoot; a C++ exception becomes a script one.
IRoot* CallCreator(const Tv::ClassRegistration& registration) {
  void* out = nullptr;
  bool made = false;
  ResetStorageFailure();
  try {
    made = registration.creator(IRoot::GetIID(), &out);
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
    return nullptr;
  } catch (const std::exception& error) {
    PyErr_Format(PyExc_RuntimeError, "creating %s failed: %s", registration.definition->clsid->GetName(),
                 error.what());
    return nullptr;
  } catch (...) {
    PyErr_Format(PyExc_RuntimeError, "creating %s failed", registration.definition->clsid->GetName());
    return nullptr;
  }
  if (made) return static_cast<IRoot*>(out);
  if (StorageFailed()) {
    PyErr_NoMemory();
  } else {
    PyErr_Format(PyExc_TypeError, "%s does not answer IRoot", registration.definition->clsid->GetName());
  }
  return nullptr;
}

}  // namespace

PyTypeObject* ReadyWrapperType() {
  if (!(g_wrapperType.tp_flags & Py_TPFLAGS_READY) && PyType_Ready(&g_wrapperType) < 0) {
    PyErr_Print();  // the interpreter could not finish a static type: nothing can be wrapped
  }
  return &g_wrapperType;
}

}  // namespace tavik_script

using namespace tavik_script;

PyTypeObject* TvPyTypePtr = FillWrapperType();

void TavikInitializePyType(PyTypeObject* type, const Tv::Clsid& clsid, const char* doc, const Tv::InterfaceEntry*,
                           newfunc tpNew) {
  if (!Py_TYPE(reinterpret_cast<PyObject*>(type))) Py_SET_TYPE(reinterpret_cast<PyObject*>(type), &PyType_Type);
  type->tp_name = clsid.GetName();
  type->tp_basicsize = sizeof(HostWrapper);
  type->tp_flags = Py_TPFLAGS_DEFAULT;
  type->tp_doc = doc;
  type->tp_new = tpNew;
  type->tp_base = TvPyTypePtr;
  // Methods and attributes are set when the class is registered with a module.
}

PyObject* TavikCreateInstanceFromPython(const Tv::Clsid& clsid, PyObject* args, PyObject* kwds) {
  const Tv::ClassRegistration* registration = FindClassRegistration(clsid);
  if (!registration || !registration->creator) {
    PyErr_Format(PyExc_TypeError, "class %s is not registered with the host", clsid.GetName());
    return nullptr;
  }
  IRoot* root = CallCreator(*registration);
  if (!root) return nullptr;
  PyObject* object = TavikWrapObjectForPython(root);
  root->Release();  // the creator's reference; the script object holds its own
  if (!object) return nullptr;

  // The interpreter does not call an __init__ of the method table after a custom
  // tp_new, so the host does. Classes without one take any arguments and read none.
  const PyMethodDef* init = FindInitMethod(registration->definition);
  if (!init) return object;
  if (kwds && PyDict_Check(kwds) && PyDict_Size(kwds) > 0) {
    PyErr_Format(PyExc_TypeError, "%s() takes no keyword arguments", clsid.GetName());
    Py_DECREF(object);
    return nullptr;
  }
  PyObject* result = init->ml_meth(object, args);
  if (!result) {
    Py_DECREF(object);
    return nullptr;
  }
  Py_DECREF(result);
  return object;
}

PyObject* TavikWrapObjectForPython(IRoot* object) {
  if (!object) Py_RETURN_NONE;
  IRoot* root = object->GetRoot();
  auto& wrappers = Wrappers();
  auto found = wrappers.find(root);
  if (found != wrappers.end()) {
    Py_INCREF(found->second);
    return reinterpret_cast<PyObject*>(found->second);
  }
  HostWrapper* wrapper = PyObject_New(HostWrapper, ScriptTypeOf(root));
  if (!wrapper) return nullptr;
  wrapper->root = root;
  root->AddRef();
  wrappers.emplace(root, wrapper);
  return reinterpret_cast<PyObject*>(wrapper);
}

IRoot* TavikUnwrapObjectFromPython(PyObject* object) {
  if (!object || !PyObject_TypeCheck(object, &g_wrapperType)) return nullptr;
  return reinterpret_cast<HostWrapper*>(object)->root;
}

namespace tavik_testing {

uint64_t LiveScriptWrappers() { return tavik_script::Wrappers().size(); }

}  // namespace tavik_testing
