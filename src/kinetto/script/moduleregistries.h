// The registries that describe the script module `_kinetto` to the host: each
// a function-local static created empty on first use, filled once while the
// library loads (moduleregistrations.cpp) and read by the module initialiser.
#pragma once

#include "pycompat.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tavikscript.h"

Tv::ExceptionRegistry& GetModuleExceptionRegistry();
Tv::EnumRegistry& GetModuleEnumRegistry();
std::vector<Tv::VarChooser>& GetStateEnumValues();
std::vector<Tv::ClassRegistration>& GetModuleClassRegistrations();
std::vector<PyMethodDef>& GetModuleFunctionList();
std::vector<PyMethodDef>& GetModuleSecondFunctionList();
std::vector<std::pair<const PyMethodDef*, Tv::IID>>& GetInterfaceMethodList();
Tv::SignatureMap& GetModuleFunctionSignatures();
std::vector<std::pair<const char*, IRoot**>>& GetModuleObjectList();
