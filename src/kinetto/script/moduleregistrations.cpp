// The registrations that fill the module's registries while its library loads.
// They are static objects of this one file so that they run in this order.
#include "moduleregistries.h"

#include "errorstatus.h"
#include "kinettobinding.h"
#include "videocontroller.h"
#include "waveoutaudiosinkbinding.h"
#include "wwiseaudiosinkbinding.h"

namespace {

// The State values; names and docs are constant, the values are written at load.
// The eighth record, all zero, ends the table.
Tv::VarChooser g_stateEnumTable[8] = {
    {"UNINITIALIZED", 0, "Player has not been properly initialized"},
    {"PARSING_METADATA", 0, "Player is receiving stream meta data"},
    {"INITIAL_BUFFERING", 0, "Player performs initial buffering of data"},
    {"PLAYING", 0, "Player is playing video"},
    {"BUFFERING", 0, "Player is buffering"},
    {"FINISHING_BUFFERING", 0, "Player performs after-buffering pause"},
    {"DONE", 0, "Player has finished playing video"},
    {nullptr, 0, nullptr},
};

struct RegisterKinettoError {
  RegisterKinettoError() { GetModuleExceptionRegistry()["KinettoError"] = GetKinettoErrorType; }
} g_registerKinettoError;

struct InitStateEnumTable {
  InitStateEnumTable() {
    const State values[] = {UNINITIALIZED, PARSING_METADATA, INITIAL_BUFFERING, PLAYING,
                            BUFFERING,     FINISHING_BUFFERING, DONE};
    for (size_t index = 0; index < 7; ++index)
      g_stateEnumTable[index].value = static_cast<uint64_t>(static_cast<uint32_t>(values[index]));
    g_stateEnumTable[7] = Tv::VarChooser{nullptr, 0, nullptr};
  }
} g_initStateEnumTable;

struct RegisterStateEnum {
  RegisterStateEnum() {
    GetModuleEnumRegistry().emplace("State", std::make_pair(2u, &GetStateEnumValues));
    for (const Tv::VarChooser* value = g_stateEnumTable; value->name; ++value) GetStateEnumValues().push_back(*value);
  }
} g_registerStateEnum;

struct RegisterKinettoClass {
  RegisterKinettoClass() {
    GetModuleClassRegistrations().push_back(
        Tv::ClassRegistration{KinettoBinding::GetClassDefinition(), KinettoBinding::CreateInstance, 0});
  }
} g_registerKinettoClass;

struct RegisterWaveOutAudioSinkClass {
  RegisterWaveOutAudioSinkClass() {
    GetModuleClassRegistrations().push_back(Tv::ClassRegistration{
        WaveOutAudioSinkBinding::GetClassDefinition(), WaveOutAudioSinkBinding::CreateInstance, 0});
  }
} g_registerWaveOutAudioSinkClass;

struct RegisterWwiseAudioSinkClass {
  RegisterWwiseAudioSinkClass() {
    GetModuleClassRegistrations().push_back(Tv::ClassRegistration{
        WwiseAudioSinkBinding::GetClassDefinition(), WwiseAudioSinkBinding::CreateInstance, 0});
  }
} g_registerWwiseAudioSinkClass;

}  // namespace
