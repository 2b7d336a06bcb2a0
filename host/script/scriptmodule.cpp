// Registration of a module's classes, enums, functions, objects and exceptions
// as attributes of its script module.
#include "scripthost.h"

namespace tavik_script {
namespace {

// A failure while filling a module is reported, not left pending: the module
// initialiser checks no result.
void ReportFailure() {
  if (PyErr_Occurred()) PyErr_Print();
}

// Adds `value` (a new reference, or null) under `name`; the module takes it over.
void AddToModule(PyObject* module, const char* name, PyObject* value) {
  if (!value) {
    ReportFailure();
    return;
  }
  if (PyModule_AddObject(module, name, value) < 0) {
    Py_DECREF(value);
    ReportFailure();
  }
}

void RegisterClass(PyObject* module, const Tv::ClassDefinition* definition) {
  PyTypeObject* type = definition->type;
  if (!(type->tp_flags & Py_TPFLAGS_READY)) {
    type->tp_methods = const_cast<PyMethodDef*>(definition->methods);
    type->tp_getset = BuildAttributeTable(definition->members);
    if (PyType_Ready(type) < 0) {
      ReportFailure();
      return;
    }
  }
  Py_INCREF(type);
  AddToModule(module, definition->clsid->GetClassName(), reinterpret_cast<PyObject*>(type));
}

// (The format texts are cast because 2.7 declares them non-const.)
// An enum is an int subclass named after it; its values are instances of it,
// each an attribute of the enum under its name and carrying its own doc.
PyObject* MakeEnum(const char* moduleName, const std::string& name, const std::vector<Tv::VarChooser>& values) {
  PyObject* type = PyObject_CallFunction(reinterpret_cast<PyObject*>(&PyType_Type), const_cast<char*>("s(O){ss}"),
                                         name.c_str(), reinterpret_cast<PyObject*>(&PyInt_Type), "__module__",
                                         moduleName);
  if (!type) return nullptr;
  for (const Tv::VarChooser& value : values) {
    if (!value.name) continue;
    const long long number = static_cast<long long>(static_cast<int64_t>(value.value));
    PyObject* member = PyObject_CallFunction(type, const_cast<char*>("L"), number);
    PyObject* doc = PyStr_FromString(value.doc ? value.doc : "");
    const bool stored = member && doc && PyObject_SetAttrString(member, "__doc__", doc) == 0 &&
                        PyObject_SetAttrString(type, value.name, member) == 0;
    Py_XDECREF(doc);
    Py_XDECREF(member);
    if (!stored) {
      Py_DECREF(type);
      return nullptr;
    }
  }
  return type;
}

void AddFunctions(PyObject* module, const std::vector<PyMethodDef>& functions) {
  PyObject* moduleName = PyStr_FromString(PyModule_GetName(module));
  if (!moduleName) {
    ReportFailure();
    return;
  }
  for (const PyMethodDef& function : functions) {
    if (!function.ml_name) continue;  // an end entry
    // The list lives as long as the module's library, so its entries can be pointed to.
    AddToModule(module, function.ml_name,
                PyCFunction_NewEx(const_cast<PyMethodDef*>(&function), nullptr, moduleName));
  }
  Py_DECREF(moduleName);
}

}  // namespace
}  // namespace tavik_script

using namespace tavik_script;

void TavikRegisterToModule(PyObject* module, const std::vector<Tv::ClassRegistration>& classes,
                           const std::vector<PyMethodDef>& functions, const Tv::EnumRegistry& enums,
                           const std::vector<PyMethodDef>& secondFunctions,
                           const std::vector<std::pair<const PyMethodDef*, Tv::IID>>&, const Tv::SignatureMap&) {
  // This host binds no methods to interfaces and shows no signatures: those lists are not used.
  if (!module) return;
  ReadyWrapperType();
  for (const Tv::ClassRegistration& registration : classes) {
    if (registration.definition && registration.definition->type && registration.definition->clsid)
      RegisterClass(module, registration.definition);
  }
  AddFunctions(module, functions);
  AddFunctions(module, secondFunctions);
  const char* moduleName = PyModule_GetName(module);
  for (const auto& entry : enums) {
    if (!entry.second.second) continue;
    AddToModule(module, entry.first.c_str(), MakeEnum(moduleName, entry.first, entry.second.second()));
  }
}

void TavikRegisterObjectsToModule(PyObject* module, const std::vector<std::pair<const char*, IRoot**>>& objects) {
  if (!module) return;
  for (const auto& object : objects) {
    if (!object.first || !object.second || !*object.second) continue;
    AddToModule(module, object.first, TavikWrapObjectForPython(*object.second));
  }
}

void TavikRegisterExceptionsToModule(PyObject* module, const Tv::ExceptionRegistry& exceptions) {
  if (!module) return;
  for (const auto& exception : exceptions) {
    PyObject* type = exception.second ? exception.second() : nullptr;
    if (!type) {
      ReportFailure();
      continue;
    }
    Py_INCREF(type);  // the functions return borrowed references
    AddToModule(module, exception.first.c_str(), type);
  }
}
