/*
 * Holds the containers through which load-time registrations reach the module initialiser. Each
 * accessor returns a reference to one container, so what a registration appends is what the
 * initialiser later reads. Being built on first call, they can be used by static objects of
 * another file.
 */
#include "moduleregistries.h"

Tv::ExceptionRegistry& GetModuleExceptionRegistry() {
  static Tv::ExceptionRegistry registry;
  return registry;
}

Tv::EnumRegistry& GetModuleEnumRegistry() {
  static Tv::EnumRegistry registry;
  return registry;
}

// Registered by address in the enum registry, so its signature must stay as that registry expects.
std::vector<Tv::VarChooser>& GetStateEnumValues() {
  static std::vector<Tv::VarChooser> values;
  return values;
}

std::vector<Tv::ClassRegistration>& GetModuleClassRegistrations() {
  static std::vector<Tv::ClassRegistration> registrations;
  return registrations;
}

std::vector<PyMethodDef>& GetModuleFunctionList() {
  static std::vector<PyMethodDef> functions;
  return functions;
}

std::vector<PyMethodDef>& GetModuleSecondFunctionList() {
  static std::vector<PyMethodDef> functions;
  return functions;
}

std::vector<std::pair<const PyMethodDef*, Tv::IID>>& GetInterfaceMethodList() {
  static std::vector<std::pair<const PyMethodDef*, Tv::IID>> methods;
  return methods;
}

Tv::SignatureMap& GetModuleFunctionSignatures() {
  static Tv::SignatureMap signatures;
  return signatures;
}

std::vector<std::pair<const char*, IRoot**>>& GetModuleObjectList() {
  static std::vector<std::pair<const char*, IRoot**>> objects;
  return objects;
}
