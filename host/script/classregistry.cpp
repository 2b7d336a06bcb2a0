// The stand-in host's class registry (TvClasses) and object storage: class
// registrations by class id, interface queries from a class definition's
// interface table, and live-object counts for tests.
#include "scripthost.h"

#include <map>
#include <mutex>
#include <string>

#include "tavik_script_testing.h"

namespace {

struct RegistryState {
  std::mutex mutex;  // guards everything below; never held while calling an object
  std::map<std::string, Tv::ClassRegistration> registrations;  // by class id name
  std::map<IRoot*, const char*> tracked;                       // object -> class id name
  std::map<std::string, uint64_t> liveByClass;
  uint64_t trackingErrors = 0;
};

RegistryState& State() {
  static RegistryState* state = new RegistryState;  // never destroyed: objects may go away late at exit
  return *state;
}

const char* ClassNameOf(IRoot* object) {
  const Tv::ClassDefinition* definition = object->GetClassDefinition();
  return definition && definition->clsid ? definition->clsid->GetName() : "";
}

class StandInClassRegistry final : public ITavikClasses {
 public:
  void RegisterClasses(const std::vector<Tv::ClassRegistration>& registrations) override {
    RegistryState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    for (const Tv::ClassRegistration& registration : registrations) {
      if (!registration.definition || !registration.definition->clsid) continue;
      // A module initialised again hands the same registrations again.
      state.registrations[registration.definition->clsid->GetName()] = registration;
    }
  }

  bool QueryClassInterface(IRoot* object, const Tv::IID& iid, void** out, const Tv::ClassDefinition* definition,
                           int32_t) override {
    *out = nullptr;
    if (!object || !definition || !definition->interfaces) return false;
    IRoot* start = object->GetRoot();
    for (const Tv::InterfaceEntry* entry = definition->interfaces; entry->iid; ++entry) {
      if (entry->iid->IsEqual(iid)) {
        *out = reinterpret_cast<char*>(start) + entry->offset;
        start->AddRef();
        return true;
      }
    }
    return false;
  }

  void TrackObject(IRoot* object, int32_t delta, int32_t) override {
    // The class name is read while the object is being constructed: the
    // class's own GetClassDefinition answers at that point already.
    const char* className = delta > 0 ? ClassNameOf(object) : nullptr;
    RegistryState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (delta > 0) {
      if (!state.tracked.emplace(object, className).second) {
        ++state.trackingErrors;
        return;
      }
      ++state.liveByClass[className];
      return;
    }
    auto found = state.tracked.find(object);
    if (found == state.tracked.end()) {
      ++state.trackingErrors;
      return;
    }
    --state.liveByClass[found->second];
    state.tracked.erase(found);
  }
};

StandInClassRegistry g_registry;  // stateless; the state above outlives it

thread_local bool t_storageFailed = false;

}  // namespace

ITavikClasses* TvClasses = &g_registry;

void* TavikInternalCreate(uint64_t size, const char* name) {
  void* storage = ZUNDMallocWithTracking(size, name, "classregistry.cpp", __LINE__);
  if (!storage) t_storageFailed = true;
  return storage;
}

void TavikInternalFreeObject(void* storage) { ZUNDFreeWithTracking(storage); }

namespace tavik_script {

const Tv::ClassRegistration* FindClassRegistration(const Tv::Clsid& clsid) {
  RegistryState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  auto found = state.registrations.find(clsid.GetName());
  return found == state.registrations.end() ? nullptr : &found->second;  // map nodes never move
}

void ResetStorageFailure() { t_storageFailed = false; }
bool StorageFailed() { return t_storageFailed; }

}  // namespace tavik_script

namespace tavik_testing {

uint64_t LiveObjects() {
  RegistryState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.tracked.size();
}

uint64_t LiveObjectsOfClass(const char* clsidName) {
  RegistryState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  auto found = state.liveByClass.find(clsidName ? clsidName : "");
  return found == state.liveByClass.end() ? 0 : found->second;
}

uint64_t TrackingErrors() {
  RegistryState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.trackingErrors;
}

}  // namespace tavik_testing
