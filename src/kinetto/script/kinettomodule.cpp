// The module initialiser: hands the load-time registrations to the host and
// creates the script module `_kinetto` from them.
#include "pycompat.h"

#include "moduleregistries.h"

MODULE_INIT_FUNC(_kinetto) {
  TvClasses->RegisterClasses(GetModuleClassRegistrations());
  PyObject* module = Py_InitModule4_64("_kinetto", nullptr, nullptr, nullptr, 1013);
  if (!module) return nullptr;

  Tv::SignatureMap& signatures = GetModuleFunctionSignatures();
  std::vector<std::pair<const PyMethodDef*, Tv::IID>>& interfaceMethods = GetInterfaceMethodList();
  std::vector<PyMethodDef>& secondFunctions = GetModuleSecondFunctionList();
  std::vector<PyMethodDef>& functions = GetModuleFunctionList();
  Tv::EnumRegistry& enums = GetModuleEnumRegistry();
  TavikRegisterToModule(module, GetModuleClassRegistrations(), functions, enums, secondFunctions, interfaceMethods,
                        signatures);
  TavikRegisterObjectsToModule(module, GetModuleObjectList());
  TavikRegisterExceptionsToModule(module, GetModuleExceptionRegistry());
  // The module takes over a reference; the host keeps its wrapper type alive.
  PyModule_AddObject(module, "TavikWrapper", reinterpret_cast<PyObject*>(TvPyTypePtr));
  return module;
}
