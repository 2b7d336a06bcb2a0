// Hooks of the stand-in host's script services and object model for tests and
// the example player: the event pump, live-object counts kept by the class
// registry, and the outcomes of script callbacks. Not part of the host
// interface the module sees.
#pragma once

#include <stdint.h>

#include "tavikcore.h"

namespace tavik_testing {

// --- host events ---
// Calls each registered listener once, in registration order, on the calling
// thread (which must hold the interpreter lock when listeners call scripts). A
// listener unregistered during the pump is not called after that; one
// registered during the pump is first called by the next pump.
TAVIK_API void PumpHostEvents();
TAVIK_API uint64_t EventListenerCount();

// --- the class registry ---
// Objects tracked (+1) and not yet untracked (-1), all classes or one class id name.
TAVIK_API uint64_t LiveObjects();
TAVIK_API uint64_t LiveObjectsOfClass(const char* clsidName);
// Untracking an object that is not tracked, or tracking one twice.
TAVIK_API uint64_t TrackingErrors();
// Live script objects that wrap host objects.
TAVIK_API uint64_t LiveScriptWrappers();

// --- script callbacks ---
// How many TavikScriptCallbackStatus records were made with this status
// (0 called, 1 no callable, 2 raised).
TAVIK_API uint64_t CallbackStatusCount(int32_t status);
// Statuses that were destroyed while a script exception was still set.
TAVIK_API uint64_t CallbackStatusesWithPendingError();

}  // namespace tavik_testing
