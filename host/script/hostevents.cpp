// The stand-in host's OS object (TvOS): event listener registration and the
// pump that the host's main loop (or a test) runs on the script thread.
#include <stddef.h>

#include <mutex>
#include <vector>

#include "tavik_script_testing.h"
#include "tavikobjects.h"

namespace {

struct ListenerState {
  std::mutex mutex;  // guards the list; never held while a listener runs
  // Registration order. While a pump runs, unregistered entries become null
  // and are compacted away once the outermost pump ends.
  std::vector<ITavikEvents*> listeners;
  int pumpDepth = 0;
};

ListenerState& State() {
  static ListenerState* state = new ListenerState;  // listeners may unregister late at exit
  return *state;
}

void CompactLocked(ListenerState& state) {
  std::vector<ITavikEvents*> kept;
  for (ITavikEvents* listener : state.listeners)
    if (listener) kept.push_back(listener);
  state.listeners.swap(kept);
}

class StandInOS final : public ITavikOS {
 public:
  // A listener that is registered already stays registered once.
  void RegisterEventListener(ITavikEvents* listener, int32_t) override {
    if (!listener) return;
    ListenerState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    for (ITavikEvents* registered : state.listeners)
      if (registered == listener) return;
    state.listeners.push_back(listener);
  }

  void UnregisterEventListener(ITavikEvents* listener, int32_t) override {
    ListenerState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    for (ITavikEvents*& registered : state.listeners) {
      if (registered == listener) {
        registered = nullptr;
        if (state.pumpDepth == 0) CompactLocked(state);
        return;
      }
    }
  }
};

StandInOS g_os;

}  // namespace

ITavikOS* TvOS = &g_os;

namespace tavik_testing {

void PumpHostEvents() {
  ListenerState& state = State();
  size_t count;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    ++state.pumpDepth;
    count = state.listeners.size();  // listeners registered during the pump wait for the next one
  }
  for (size_t index = 0; index < count; ++index) {
    ITavikEvents* listener;
    {
      std::lock_guard<std::mutex> lock(state.mutex);
      listener = state.listeners[index];
    }
    if (listener) listener->OnHostEvent();
  }
  std::lock_guard<std::mutex> lock(state.mutex);
  if (--state.pumpDepth == 0) CompactLocked(state);
}

uint64_t EventListenerCount() {
  ListenerState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  uint64_t count = 0;
  for (ITavikEvents* listener : state.listeners)
    if (listener) ++count;
  return count;
}

}  // namespace tavik_testing
