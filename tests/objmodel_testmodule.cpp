// The script module `_objmodeltest`: registers the test class Gadget the way the
// module's own initialiser registers its classes (registrations filled while the
// library loads, handed to the host when the interpreter initialises the
// module), with an enum, a module function, a module object and KinettoError.
#include "pycompat.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "errorstatus.h"
#include "objmodel_gadget.h"
#include "tavikscript.h"

namespace {

std::vector<Tv::ClassRegistration>& Registrations() {
  static std::vector<Tv::ClassRegistration> registrations;
  return registrations;
}

std::vector<Tv::VarChooser>& ModeValues() {
  static std::vector<Tv::VarChooser> values;
  return values;
}

Tv::EnumRegistry& Enums() {
  static Tv::EnumRegistry enums;
  return enums;
}

Tv::ExceptionRegistry& Exceptions() {
  static Tv::ExceptionRegistry exceptions;
  return exceptions;
}

PyObject* KinettoErrorType(PyObject*, PyObject*) {
  PyObject* type = GetKinettoErrorType();
  Py_XINCREF(type);
  return type;
}


std::vector<PyMethodDef>& Functions() {
  static std::vector<PyMethodDef> functions = {
      {"kinetto_error_type", KinettoErrorType, METH_NOARGS, "the KinettoError class, created on first use"},
      {nullptr, nullptr, 0, nullptr}};
  return functions;
}

// Load-time registration: builds the class definition and its type now, before
// the interpreter initialises the module; nothing here calls the interpreter.
struct LoadTimeRegistration {
  LoadTimeRegistration() {
    Exceptions()["KinettoError"] = GetKinettoErrorType;
    static const Tv::VarChooser modes[] = {{"OFF", 0, "Nothing runs"}, {"SLOW", 1, "Runs slowly"},
                                           {"FAST", 2, "Runs fast"}, {nullptr, 0, nullptr}};
    Enums().emplace("Mode", std::make_pair(2u, ModeValues));
    for (const Tv::VarChooser* mode = modes; mode->name; ++mode) ModeValues().push_back(*mode);
    Registrations().push_back(
        Tv::ClassRegistration{GadgetBinding::GetClassDefinition(), GadgetBinding::CreateInstance, 0});
  }
};
LoadTimeRegistration g_loadTimeRegistration;

IRoot* g_sharedGadget = nullptr;  // the module object "shared"; lives as long as the process

}  // namespace

MODULE_INIT_FUNC(_objmodeltest) {
  TvClasses->RegisterClasses(Registrations());
  PyObject* module = Py_InitModule4_64("_objmodeltest", nullptr, nullptr, nullptr, 1013);
  if (!module) return nullptr;
  static const std::vector<PyMethodDef> noFunctions;
  static const std::vector<std::pair<const PyMethodDef*, Tv::IID>> noInterfaceMethods;
  static const Tv::SignatureMap noSignatures;
  TavikRegisterToModule(module, Registrations(), Functions(), Enums(), noFunctions, noInterfaceMethods, noSignatures);
  if (!g_sharedGadget) {
    void* out = nullptr;
    if (GadgetBinding::CreateInstance(IRoot::GetIID(), &out)) g_sharedGadget = static_cast<IRoot*>(out);
  }
  TavikRegisterObjectsToModule(module, {{"shared", &g_sharedGadget}});
  TavikRegisterExceptionsToModule(module, Exceptions());
  Py_INCREF(TvPyTypePtr);
  PyModule_AddObject(module, "TavikWrapper", reinterpret_cast<PyObject*>(TvPyTypePtr));
  return module;
}
