// The host object model (exposed objects, creator, weak references), class
// definitions, identities, host event listeners and the player's error status,
// through the test class Gadget. Every test checks that tracked blocks and live
// host objects return to their start values.
#include "objmodel_gadget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "errorstatus.h"
#include "leakcheck.h"
#include "tavik_script_testing.h"
#include "tavik_testing.h"

namespace {

const char* const kGadgetTag = "_objmodeltest.Gadget";  // the class id's name: the storage tag
// Tag under which the storage of a gadget's holder list is counted; no block exists until the
// first holder is added.
const char* const kHolderTag = "WeakRefSite/mRefs";

std::vector<std::string>& Log() { return Gadget::Log(); }

// Forwards to the host's registry and logs the tracking calls beside the
// gadgets' own construction and destruction.
class RecordingRegistry final : public ITavikClasses {
 public:
  explicit RecordingRegistry(ITavikClasses* real) : m_real(real) {}
  void RegisterClasses(const std::vector<Tv::ClassRegistration>& registrations) override {
    m_real->RegisterClasses(registrations);
  }
  bool QueryClassInterface(IRoot* object, const Tv::IID& iid, void** out, const Tv::ClassDefinition* definition,
                           int32_t flag) override {
    return m_real->QueryClassInterface(object, iid, out, definition, flag);
  }
  void TrackObject(IRoot* object, int32_t delta, int32_t reserved) override {
    // Logged before the checks and the possible throw, so a refused tracking still shows up as
    // "track+1".
    Log().push_back(delta > 0 ? "track+1" : "track-1");
    EXPECT_EQ(reserved, 0);
    // A gadget has several IRoot sub-objects; tracking must use the primary one, or the +1 and the
    // -1 could name different addresses.
    EXPECT_EQ(object, object->GetRoot());
    // Throws before forwarding, so the real registry never counts the refused object.
    if (delta > 0 && throwOnTrack) throw std::runtime_error("registry refused");
    m_real->TrackObject(object, delta, reserved);
    // Stands for a registry that takes a reference of its own. Nothing here gives it back, so the
    // test has to release once more.
    if (delta > 0 && addRefOnTrack) object->AddRef();
  }

  bool addRefOnTrack = false;
  bool throwOnTrack = false;

 private:
  // Not owned: the registry that was installed before the recorder took its place.
  ITavikClasses* m_real;
};

// A weak-reference holder that runs a test's action when it is told.
class Holder final : public IWeakRef {
 public:
  // Without an action the holder only logs. It never takes itself off a target's list, so it must
  // stay alive until it has been told or removed.
  explicit Holder(std::string name, std::function<void(IWeakObject*)> onTold = nullptr)
      : m_name(std::move(name)), m_onTold(std::move(onTold)) {}
  void OnTargetDestroyed(IWeakObject* target) override {
    Log().push_back("told " + m_name);
    if (m_onTold) m_onTold(target);
  }

 private:
  std::string m_name;
  std::function<void(IWeakObject*)> m_onTold;
};

// A host object that does not answer "IWeakObject".
class PlainObject final : public IRoot {
 public:
  const Tv::ClassDefinition* GetClassDefinition() override { return nullptr; }
  bool QueryInterface(const Tv::IID&, void** out, int32_t) override {
    *out = nullptr;
    return false;
  }
  // Only counts and never deletes, because the object lives on the test's stack.
  void AddRef() override { ++refs; }
  void Release() override { --refs; }
  void* GetReserved() override { return nullptr; }
  int32_t GetRefCount() override { return refs; }
  IRoot* GetRoot() override { return this; }
  void Destroy() override {}
  int32_t refs = 1;
};

// Compares against values taken at the start, not against zero, so objects that already live when
// a test begins do no harm.
class ObjectModelTest : public LeakCheckedTest {
 protected:
  void SetUp() override {
    LeakCheckedTest::SetUp();
    // Kept because tests replace TvClasses with the recorder or with null.
    m_realRegistry = TvClasses;
    m_liveObjectsAtStart = tavik_testing::LiveObjects();
    m_trackingErrorsAtStart = tavik_testing::TrackingErrors();
    // The log outlives each test, and entries left from the one before would break the exact
    // comparisons.
    Log().clear();
  }
  void TearDown() override {
    // Put back before the fixture's members are destroyed; otherwise TvClasses would point to a
    // deleted recorder.
    TvClasses = m_realRegistry;
    // Disarms the hook in case a test armed it and ended before it created a gadget.
    Gadget::ThrowInNextConstructor(false);
    EXPECT_EQ(tavik_testing::LiveObjects(), m_liveObjectsAtStart) << "host objects leaked";
    EXPECT_EQ(tavik_testing::TrackingErrors(), m_trackingErrorsAtStart);
    LeakCheckedTest::TearDown();
  }

  // A new gadget through its creator, answering IRoot, with the caller's reference.
  ExposedGadget* Create() {
    void* out = nullptr;
    // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(GadgetBinding::CreateInstance(IRoot::GetIID(), &out));
    // The pointer was answered as IRoot, so it has to become an IRoot again before the cast down
    // to the full type.
    return dynamic_cast<ExposedGadget*>(static_cast<IRoot*>(out));
  }

  // Call it before Create: a gadget made earlier would show its untracking in the log but not its
  // tracking.
  void UseRecordingRegistry() {
    m_recorder.reset(new RecordingRegistry(m_realRegistry));
    TvClasses = m_recorder.get();
  }

  static IWeakObject* WeakSide(ExposedGadget* gadget) { return static_cast<IWeakObject*>(gadget); }

  // Returns a copy, so a list seen while holders are being told can still be compared after the
  // gadget is gone.
  static std::vector<const IWeakRef*> HoldersOf(ExposedGadget* gadget) {
    const TrackableVector<IWeakRef*>& refs = gadget->GetWeakRefs();
    return std::vector<const IWeakRef*>(refs.begin(), refs.end());
  }

  uint64_t LiveObjectsAtStart() const { return m_liveObjectsAtStart; }

  std::unique_ptr<RecordingRegistry> m_recorder;

 private:
  ITavikClasses* m_realRegistry = nullptr;
  uint64_t m_liveObjectsAtStart = 0;
  uint64_t m_trackingErrorsAtStart = 0;
};

// --- creation and destruction ---

TEST_F(ObjectModelTest, Create_GivesOneReferenceTrackedOnceAndNoHolders) {
  UseRecordingRegistry();
  ExposedGadget* gadget = Create();
  EXPECT_EQ(gadget->GetRefCount(), 1);
  EXPECT_EQ(tavik_testing::LiveObjectsOfClass(kGadgetTag), 1u);
  EXPECT_EQ(tavik_testing::LiveBlocksForTag(kGadgetTag), 1u);  // storage from TavikInternalCreate
  EXPECT_TRUE(HoldersOf(gadget).empty());
  EXPECT_EQ(tavik_testing::LiveBlocksForTag(kHolderTag), 0u);
  EXPECT_EQ(Log(), (std::vector<std::string>{"ctor", "track+1"}));

  gadget->Release();
  // The registry hears of the destruction before the class's destructor runs.
  EXPECT_EQ(Log(), (std::vector<std::string>{"ctor", "track+1", "track-1", "dtor"}));
  EXPECT_EQ(tavik_testing::LiveBlocksForTag(kGadgetTag), 0u);
}

TEST_F(ObjectModelTest, Create_RegistryTakingReferencesDuringTrackingRaisesTheCount) {
  UseRecordingRegistry();
  m_recorder->addRefOnTrack = true;
  ExposedGadget* gadget = Create();
  // One reference for the caller and one taken by the recorder. The first release brings the count
  // to 1 and logs nothing; the second one destroys the gadget.
  EXPECT_EQ(gadget->GetRefCount(), 2);
  gadget->Release();
  EXPECT_EQ(Log().back(), "track+1");  // still alive
  gadget->Release();
  EXPECT_EQ(Log().back(), "dtor");
}

TEST_F(ObjectModelTest, Create_QueryRefusedDestroysTheNewObject) {
  static const Tv::IID unknown("NotAGadgetInterface");
  // Starts as a non-null value, so the null found later proves that the creator cleared it.
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_FALSE(GadgetBinding::CreateInstance(unknown, &out));
  EXPECT_EQ(out, nullptr);
  // The object was fully built before the query failed, so its destructor runs and takes the
  // listener off again. No tracking shows because the recorder is not installed.
  EXPECT_EQ(Log(), (std::vector<std::string>{"ctor", "dtor"}));
  EXPECT_EQ(tavik_testing::EventListenerCount(), 0u);
}

TEST_F(ObjectModelTest, Create_WithoutStorageReturnsFalseAndConstructsNothing) {
  // One allocation fails, and only under the gadget's tag. The empty log shows that the
  // constructor was not reached.
  tavik_testing::FailNextAllocations(1, kGadgetTag);
  void* out = nullptr;
  EXPECT_FALSE(GadgetBinding::CreateInstance(IRoot::GetIID(), &out));
  EXPECT_TRUE(Log().empty());
}

TEST_F(ObjectModelTest, Create_ThrowingConstructorLeavesNothingBehind) {
  UseRecordingRegistry();
  Gadget::ThrowInNextConstructor(true);
  void* out = nullptr;
  EXPECT_THROW(GadgetBinding::CreateInstance(IRoot::GetIID(), &out), std::runtime_error);
  // The constructor throws before it logs, and tracking comes after construction, so neither entry
  // appears. The storage must be given back all the same.
  EXPECT_TRUE(Log().empty());
  EXPECT_EQ(tavik_testing::LiveBlocksForTag(kGadgetTag), 0u);
}

TEST_F(ObjectModelTest, Create_ThrowingTrackingUnwindsWithoutUntracking) {
  UseRecordingRegistry();
  m_recorder->throwOnTrack = true;
  void* out = nullptr;
  EXPECT_THROW(GadgetBinding::CreateInstance(IRoot::GetIID(), &out), std::runtime_error);
  // There is no "track-1": the real registry never received the +1, and an untracking would leave
  // its books unbalanced.
  EXPECT_EQ(Log(), (std::vector<std::string>{"ctor", "track+1", "dtor"}));
  EXPECT_EQ(tavik_testing::EventListenerCount(), 0u);
}

TEST_F(ObjectModelTest, WithoutRegistry_ObjectIsNeitherTrackedNorUntracked) {
  TvClasses = nullptr;
  // Builds the gadget by hand, storage first and then the object in place, instead of going
  // through the creator. The last Release must still free this storage.
  void* storage = TavikInternalCreate(sizeof(ExposedGadget), kGadgetTag);
  ASSERT_NE(storage, nullptr);
  ExposedGadget* gadget = ::new (storage) ExposedGadget();
  EXPECT_EQ(gadget->GetRefCount(), 1);
  EXPECT_EQ(tavik_testing::LiveObjects(), LiveObjectsAtStart());
  void* weak = nullptr;  // answered by the object itself, not the registry
  ASSERT_TRUE(gadget->QueryInterface(IWeakObject::GetIID(), &weak, 0));
  // The query handed out a reference of its own, which is given back here so that the later
  // Release is the last.
  static_cast<IWeakObject*>(weak)->Release();
  gadget->Release();
  EXPECT_EQ(Log(), (std::vector<std::string>{"ctor", "dtor"}));
}

// --- interfaces ---

TEST_F(ObjectModelTest, QueryInterface_WeakObjectIsAnsweredWhateverTheFlag) {
  ExposedGadget* gadget = Create();
  for (int32_t flag : {0, 1, -7}) {
    void* out = nullptr;
    ASSERT_TRUE(gadget->QueryInterface(IWeakObject::GetIID(), &out, flag)) << flag;
    IWeakObject* weak = static_cast<IWeakObject*>(out);
    EXPECT_EQ(weak, WeakSide(gadget));
    // A successful query adds one reference: the creator's and the one just answered make 2.
    EXPECT_EQ(gadget->GetRefCount(), 2);
    // The route through IGadget names the primary IRoot; a direct cast would be ambiguous between
    // the bases.
    EXPECT_EQ(weak->GetRoot(), static_cast<IRoot*>(static_cast<IGadget*>(gadget)));
    EXPECT_EQ(weak->GetClassDefinition(), GadgetBinding::GetClassDefinition());
    weak->Release();  // the same count, through the other IRoot
    EXPECT_EQ(gadget->GetRefCount(), 1);
  }
  gadget->Release();
}

TEST_F(ObjectModelTest, QueryInterface_ByTableGivesTheEntrysSubObject) {
  ExposedGadget* gadget = Create();
  IRoot* primary = gadget->GetRoot();
  EXPECT_EQ(static_cast<void*>(primary), static_cast<void*>(gadget));

  void* out = nullptr;
  ASSERT_TRUE(gadget->QueryInterface(Gadget::GetIID(), &out, 0));
  EXPECT_EQ(out, static_cast<void*>(gadget));
  // A void pointer may only be cast to what it was answered as. This works because the answered
  // interface begins with its IRoot.
  static_cast<IRoot*>(out)->Release();

  ASSERT_TRUE(gadget->QueryInterface(IGadgetPart::GetIID(), &out, 0));
  IGadgetPart* part = static_cast<IGadgetPart*>(out);
  EXPECT_EQ(part, static_cast<IGadgetPart*>(gadget));
  // The entry's offset moved the pointer to the second interface, which still shares the count and
  // the root with the primary one.
  EXPECT_NE(static_cast<void*>(part), static_cast<void*>(gadget));
  EXPECT_EQ(part->PartNumber(), 7);
  EXPECT_EQ(part->GetRoot(), primary);
  EXPECT_EQ(gadget->GetRefCount(), 2);
  part->Release();
  EXPECT_EQ(gadget->GetRefCount(), 1);
  gadget->Release();
}

TEST_F(ObjectModelTest, QueryInterface_UnknownIdentityLeavesTheCount) {
  ExposedGadget* gadget = Create();
  static const Tv::IID unknown("ISomethingElse");
  void* out = nullptr;
  EXPECT_FALSE(gadget->QueryInterface(unknown, &out, 0));
  // Asked through the weak side too, since that is a separate IRoot with the same obligations.
  EXPECT_FALSE(WeakSide(gadget)->QueryInterface(unknown, &out, 0));
  EXPECT_EQ(gadget->GetRefCount(), 1);
  EXPECT_EQ(gadget->GetReserved(), nullptr);
  gadget->Release();
}

// --- weak-reference holders ---

TEST_F(ObjectModelTest, Release_TellsHoldersLastRegisteredFirstEachOffTheList) {
  ExposedGadget* gadget = Create();
  std::vector<int32_t> countsWhenTold;
  std::vector<std::vector<const IWeakRef*>> listsWhenTold;
  // Runs inside Release and looks at the gadget from there, which is possible because all holders
  // are told before the destructor.
  auto record = [&](IWeakObject* target) {
    EXPECT_EQ(target, WeakSide(gadget));
    countsWhenTold.push_back(target->GetRefCount());
    listsWhenTold.push_back(HoldersOf(gadget));
  };
  Holder a("A", record), b("B", record), c("C", record);
  gadget->AddWeakRef(&a);
  gadget->AddWeakRef(&b);
  gadget->AddWeakRef(&c);
  Log().clear();
  gadget->Release();
  EXPECT_EQ(Log(), (std::vector<std::string>{"told C", "told B", "told A", "dtor"}));
  // The count reads 1 and not 0 while holders are told, so a holder that takes and drops a
  // reference does not start a second destruction.
  EXPECT_EQ(countsWhenTold, (std::vector<int32_t>{1, 1, 1}));
  ASSERT_EQ(listsWhenTold.size(), 3u);
  // Each holder is off the list before it is called: C, told first, already sees only A and B.
  EXPECT_EQ(listsWhenTold[0], (std::vector<const IWeakRef*>{&a, &b}));
  EXPECT_EQ(listsWhenTold[1], (std::vector<const IWeakRef*>{&a}));
  EXPECT_TRUE(listsWhenTold[2].empty());
}

TEST_F(ObjectModelTest, Release_HolderTakingAReferenceResurrectsTheObject) {
  ExposedGadget* gadget = Create();
  // Takes a reference and keeps it. The count goes from 1 to 2 during the telling and back to 1
  // when Release finishes, so the gadget survives.
  Holder keeper("keeper", [](IWeakObject* target) { target->AddRef(); });
  Holder other("other");
  gadget->AddWeakRef(&other);
  gadget->AddWeakRef(&keeper);
  gadget->Release();
  EXPECT_EQ(Log().back(), "told other");  // both told, the object lives on
  EXPECT_EQ(gadget->GetRefCount(), 1);
  // Survival does not bring the holders back; both were taken off, which is why the second Release
  // tells nobody.
  EXPECT_TRUE(HoldersOf(gadget).empty());
  Log().clear();
  gadget->Release();
  EXPECT_EQ(Log(), (std::vector<std::string>{"dtor"}));
}

TEST_F(ObjectModelTest, Release_HolderRegisteredWhileTellingIsToldInTheSamePass) {
  ExposedGadget* gadget = Create();
  Holder late("late");
  // Adds to the list while it is being emptied. Holders are taken from the end until none is left,
  // so the new one gets its turn as well.
  Holder early("early", [&](IWeakObject* target) { target->AddWeakRef(&late); });
  gadget->AddWeakRef(&early);
  Log().clear();
  gadget->Release();
  EXPECT_EQ(Log(), (std::vector<std::string>{"told early", "told late", "dtor"}));
}

TEST_F(ObjectModelTest, WeakRefs_SameHolderTwiceIsToldTwiceAndRemovedOneAtATime) {
  ExposedGadget* gadget = Create();
  Holder a("A"), b("B"), stranger("stranger");
  gadget->AddWeakRef(&a);
  gadget->AddWeakRef(&b);
  gadget->AddWeakRef(&a);
  gadget->RemoveWeakRef(&stranger);  // not registered: nothing
  EXPECT_EQ(HoldersOf(gadget), (std::vector<const IWeakRef*>{&a, &b, &a}));
  // Removes the first match only: A, B, A becomes B, A.
  gadget->RemoveWeakRef(&a);  // the earlier entry
  EXPECT_EQ(HoldersOf(gadget), (std::vector<const IWeakRef*>{&b, &a}));
  gadget->AddWeakRef(&b);
  Log().clear();
  gadget->Release();
  // The list is now B, A, B and is told from its end. The repeated holder is called once for each
  // entry.
  EXPECT_EQ(Log(), (std::vector<std::string>{"told B", "told A", "told B", "dtor"}));
}

TEST_F(ObjectModelTest, WeakRefs_ListGrowsInTrackedStorageUnderItsName) {
  ExposedGadget* gadget = Create();
  std::vector<Holder> holders;
  // The gadget keeps the holders' addresses, so the vector must not move them while it grows.
  holders.reserve(10);
  tavik_testing::StartAllocationLog();
  for (int index = 0; index < 10; ++index) {
    holders.emplace_back(std::to_string(index));
    gadget->AddWeakRef(&holders.back());
  }
  std::vector<uint64_t> sizes;
  for (const auto& record : tavik_testing::TakeAllocationLog())
    if (record.tag == kHolderTag) sizes.push_back(record.size / sizeof(IWeakRef*));
  // Capacity grows by half, and by at least one: 1 gives 2, 4 gives 6, 9 gives 13. Thirteen places
  // are enough for ten holders, hence seven allocations.
  EXPECT_EQ(sizes, (std::vector<uint64_t>{1, 2, 3, 4, 6, 9, 13}));
  // Every growth frees the block before it, so a single one is left.
  EXPECT_EQ(tavik_testing::LiveBlocksForTag(kHolderTag), 1u);
  gadget->Release();
  EXPECT_EQ(tavik_testing::LiveBlocksForTag(kHolderTag), 0u);
}

// --- the weak reference ---

class WeakRefTest : public ObjectModelTest {};

TEST_F(WeakRefTest, Set_RegistersOnceWithoutKeepingAReference) {
  ExposedGadget* gadget = Create();
  {
    TavikWeakRef<IGadget> ref(gadget);
    EXPECT_EQ(ref.Get(), static_cast<IGadget*>(gadget));
    EXPECT_EQ(gadget->GetRefCount(), 1);
    ref.Set(gadget);  // the same target again: unregistered, then registered again
    // The weak reference is itself the holder on the list, and after the second Set it is there
    // once.
    EXPECT_EQ(HoldersOf(gadget), (std::vector<const IWeakRef*>{&ref}));
    ref.Set(nullptr);
    EXPECT_EQ(ref.Get(), nullptr);
    EXPECT_TRUE(HoldersOf(gadget).empty());
    ref.Set(nullptr);  // on an empty reference: nothing
    EXPECT_EQ(ref.Get(), nullptr);
  }
  EXPECT_EQ(gadget->GetRefCount(), 1);
  gadget->Release();
}

TEST_F(WeakRefTest, Set_TargetWithoutWeakSideLeavesItEmpty) {
  PlainObject plain;
  // The target refuses the weak identity, so there is nothing to register with. The count of 1
  // shows that the failed query left no reference behind.
  TavikWeakRefBase ref(&plain);
  EXPECT_EQ(ref.Get(), nullptr);
  EXPECT_EQ(plain.refs, 1);
}

TEST_F(WeakRefTest, TargetDeath_EmptiesTheReferenceAndItsDestructorTouchesNothing) {
  ExposedGadget* gadget = Create();
  // The optional lets the test end the reference at a chosen moment, after its target has died.
  std::optional<TavikWeakRef<IGadget>> ref;
  ref.emplace(gadget);
  gadget->Release();  // the gadget's storage is gone: ASan reports any later touch
  EXPECT_EQ(ref->Get(), nullptr);
  ref.reset();
}

TEST_F(WeakRefTest, CopyAndAssignment_RegisterEachReferenceOnItsOwn) {
  ExposedGadget* first = Create();
  ExposedGadget* second = Create();
  TavikWeakRef<IGadget> a(first);
  {
    TavikWeakRef<IGadget> b;
    // Assignment registers b itself with the gadget; a's entry is neither moved nor shared.
    b = a;
    TavikWeakRef<IGadget> c(a);
    EXPECT_EQ(HoldersOf(first), (std::vector<const IWeakRef*>{&a, &b, &c}));
    // The temporary registers with the second gadget too, but takes itself off at the end of the
    // statement, which leaves c alone there.
    c = TavikWeakRef<IGadget>(second);  // moves c's registration to the second gadget
    EXPECT_EQ(HoldersOf(first), (std::vector<const IWeakRef*>{&a, &b}));
    EXPECT_EQ(HoldersOf(second), (std::vector<const IWeakRef*>{&c}));
  }
  // Leaving the block destroyed b and c, and each removed its own entry.
  EXPECT_EQ(HoldersOf(first), (std::vector<const IWeakRef*>{&a}));
  EXPECT_TRUE(HoldersOf(second).empty());
  EXPECT_EQ(a.Get(), static_cast<IGadget*>(first));
  first->Release();
  EXPECT_EQ(a.Get(), nullptr);
  second->Release();
}

// --- class definitions ---

size_t CountUntilEnd(const Tv::InterfaceEntry* entries) {
  size_t count = 0;
  while (entries[count].iid) ++count;
  return count;
}

class ClassDefinitionTest : public LeakCheckedTest {};

TEST_F(ClassDefinitionTest, Build_OnceWithEveryTableEnded) {
  const Tv::ClassDefinition* definition = GadgetBinding::GetClassDefinition();
  ASSERT_EQ(GadgetBinding::GetClassDefinition(), definition);  // a second call adds nothing

  EXPECT_STREQ(definition->clsid->GetName(), "_objmodeltest.Gadget");
  EXPECT_STREQ(definition->iid->GetName(), "Gadget");
  EXPECT_STREQ(definition->doc, "");
  EXPECT_EQ(definition->reserved[0], nullptr);
  EXPECT_EQ(definition->reserved[2], nullptr);
  EXPECT_EQ(definition->hostState[0].load(), 0);
  EXPECT_EQ(definition->hostState[1].load(), 0);

  // Two identities are listed twice, so there are five entries for three distinct names. The order
  // is part of the expectation.
  ASSERT_EQ(CountUntilEnd(definition->interfaces), 5u);
  const char* names[] = {"IRoot", "Gadget", "IRoot", "Gadget", "IGadgetPart"};
  for (size_t index = 0; index < 5; ++index) EXPECT_STREQ(definition->interfaces[index].iid->GetName(), names[index]);
  EXPECT_EQ(definition->interfaces[0].offset, 0u);
  EXPECT_EQ(definition->interfaces[3].offset, 0u);
  EXPECT_GT(definition->interfaces[4].offset, 0u);
  EXPECT_EQ(definition->interfaces[5].offset, 0u);  // the end entry

  size_t methods = 0;
  while (definition->methods[methods].ml_name) {
    EXPECT_EQ(definition->methods[methods].ml_flags, METH_VARARGS);
    // Signatures are looked up by method name, so each method needs one; the size check further
    // down rules out extra ones.
    EXPECT_EQ(definition->signatures->count(definition->methods[methods].ml_name), 1u);
    ++methods;
  }
  EXPECT_EQ(definition->methods[methods].ml_meth, nullptr);
  EXPECT_EQ(methods, 3u);
  EXPECT_EQ(definition->signatures->size(), methods);
  const Tv::TavikExposureFunctionSignature& init = definition->signatures->at("__init__");
  EXPECT_EQ(init.argumentCount, 4);
  EXPECT_EQ(init.optionalCount, 4);
  EXPECT_STREQ(init.argumentTypes[0], "long");

  size_t members = 0;
  while (definition->members[members].name) ++members;
  // Seven direct fields and three accessor members. A new member of the gadget changes this
  // number.
  EXPECT_EQ(members, 10u);
  const Tv::MemberDefinition& end = definition->members[members];
  EXPECT_EQ(end.type, 0);
  EXPECT_EQ(end.getter, nullptr);
  EXPECT_EQ(end.doc, nullptr);

  // The type block: a static type object filled by the host, not yet made ready.
  PyTypeObject* type = definition->type;
  EXPECT_EQ(Py_REFCNT(reinterpret_cast<PyObject*>(type)), 1);
  EXPECT_EQ(Py_TYPE(reinterpret_cast<PyObject*>(type)), &PyType_Type);
  EXPECT_STREQ(type->tp_name, "_objmodeltest.Gadget");
  EXPECT_STREQ(type->tp_doc, "");
  EXPECT_EQ(type->tp_new, &GadgetBinding::PyNew);
  EXPECT_EQ(type->tp_base, TvPyTypePtr);
  // PyType_Ready sets this flag. The type is static, so the check also fails if something earlier
  // in the process has made it ready.
  EXPECT_EQ(type->tp_flags & Py_TPFLAGS_READY, 0u);
}

class IdentityTest : public LeakCheckedTest {};

TEST_F(IdentityTest, EqualNamesGiveEqualIdentities) {
  // Put together at run time, so the text lies at another address than the literal and only a
  // comparison by content can succeed.
  std::string built = std::string("Gad") + "get";
  const Tv::IID fromTemporary(built.c_str());
  // The source text changes after construction; the name must stay, which shows that the identity
  // keeps a copy.
  built = "changed";
  EXPECT_TRUE(fromTemporary.IsEqual(Gadget::GetIID()));
  EXPECT_STREQ(fromTemporary.GetName(), "Gadget");
  EXPECT_FALSE(fromTemporary.IsEqual(IRoot::GetIID()));
  // A name that is merely the beginning of another is not equal to it.
  EXPECT_FALSE(Tv::IID("IWeakObject").IsEqual(Tv::IID("IWeakObjectX")));

  const Tv::Clsid clsid("_kinetto", "Kinetto");
  EXPECT_STREQ(clsid.GetName(), "_kinetto.Kinetto");
  EXPECT_STREQ(clsid.GetModuleName(), "_kinetto");
  EXPECT_STREQ(clsid.GetClassName(), "Kinetto");
}

// --- host event listeners ---

class EventListenerTest : public LeakCheckedTest {
 protected:
  struct Listener final : ITavikEvents {
    Listener(std::string listenerName, std::function<void()> action = nullptr)
        : name(std::move(listenerName)), onEvent(std::move(action)) {}
    void OnHostEvent() override {
      // Recorded before the action runs, so the order of calls is right even when the action
      // changes the listener list.
      calls.push_back(name);
      if (onEvent) onEvent();
    }
    std::string name;
    std::function<void()> onEvent;
  };

  // A listener left registered would be a dangling pointer in the host, since the tests keep
  // theirs on the stack.
  void TearDown() override {
    EXPECT_EQ(tavik_testing::EventListenerCount(), 0u);
    LeakCheckedTest::TearDown();
  }

  static std::vector<std::string> calls;
};
// Static and shared by the listeners of every test here, so each test clears it before use.
std::vector<std::string> EventListenerTest::calls;

TEST_F(EventListenerTest, Pump_CallsEachListenerOnceInRegistrationOrder) {
  calls.clear();
  Listener a("A"), b("B"), c("C");
  // Registered as B, A, C, which differs from the order of declaration, so the result can only
  // come from the registration order.
  TvOS->RegisterEventListener(&b, 0);
  TvOS->RegisterEventListener(&a, 0);
  TvOS->RegisterEventListener(&c, 0);
  TvOS->RegisterEventListener(&a, 0);  // already registered: still called once
  tavik_testing::PumpHostEvents();
  tavik_testing::PumpHostEvents();
  EXPECT_EQ(calls, (std::vector<std::string>{"B", "A", "C", "B", "A", "C"}));
  for (Listener* listener : {&a, &b, &c}) TvOS->UnregisterEventListener(listener, 0);
  calls.clear();
  tavik_testing::PumpHostEvents();
  EXPECT_TRUE(calls.empty());
}

TEST_F(EventListenerTest, Pump_ListenersChangingTheListWhilePumping) {
  calls.clear();
  Listener late("late");
  Listener victim("victim");
  Listener self("self");
  Listener first("first", [&] {
    TvOS->UnregisterEventListener(&victim, 0);  // not yet called in this pump: skipped
    TvOS->RegisterEventListener(&late, 0);      // waits for the next pump
  });
  // Removes the listener that is being called at that moment; the pump has to cope with its
  // current entry disappearing.
  self.onEvent = [&] { TvOS->UnregisterEventListener(&self, 0); };
  TvOS->RegisterEventListener(&first, 0);
  TvOS->RegisterEventListener(&self, 0);
  TvOS->RegisterEventListener(&victim, 0);
  tavik_testing::PumpHostEvents();
  // The list starts as first, self, victim. The first call removes victim and adds late, the
  // second removes self, so first and late remain for the next pump.
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "self"}));
  // Without its action the listener no longer changes the list, and the second pump shows the
  // plain result of the first.
  first.onEvent = nullptr;
  calls.clear();
  tavik_testing::PumpHostEvents();
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "late"}));
  TvOS->UnregisterEventListener(&first, 0);
  TvOS->UnregisterEventListener(&late, 0);
  TvOS->UnregisterEventListener(&late, 0);  // not registered any more: nothing
}

// --- the player's error status ---

struct StatusCase {
  int32_t parser, audio, video;
  const char* message;
  bool ok;
  const char* text;
};

class ErrorStatusTest : public LeakCheckedTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(ErrorStatusTest, MessageTable) {
  const StatusCase& row = GetParam();
  ErrorStatus status = row.message ? ErrorStatus(row.message) : ErrorStatus(row.parser, row.audio, row.video);
  if (row.message) {
    status.parserError = row.parser;
    status.audioError = row.audio;
    status.videoError = row.video;
  }
  EXPECT_EQ(status.IsOk(), row.ok);
  EXPECT_STREQ(status.GetMessage(), row.text);  // the table never reads the message
  // Compares addresses, not texts: the status keeps the caller's pointer, so the text has to
  // outlive it.
  EXPECT_EQ(status.message, row.message);
}

// The rows fix the precedence: the parser code decides first, then audio, then video. So 2, 1, 0
// gives the parser's text, and 0, 7, 1 reports the unknown audio code although video is set too.
// With all codes 0, a message alone makes the status fail while the table's text stays empty.
INSTANTIATE_TEST_SUITE_P(
    Codes, ErrorStatusTest,
    ::testing::Values(StatusCase{0, 0, 0, nullptr, true, ""},
                      StatusCase{1, 0, 0, nullptr, false, "video stream is invalid (could not read metadata)"},
                      StatusCase{2, 1, 0, nullptr, false, "video stream is corrupt"},
                      StatusCase{3, 0, 0, nullptr, false, "unexpected error"},
                      StatusCase{-1, 1, 1, nullptr, false, "unexpected error"},
                      StatusCase{0, 1, 0, nullptr, false, "audio codec is not supported"},
                      StatusCase{0, 7, 1, nullptr, false, "unexpected error"},
                      StatusCase{0, 0, 1, nullptr, false, "video codec is not supported"},
                      StatusCase{0, 0, 9, nullptr, false, "unexpected error"},
                      StatusCase{0, 0, 0, "video not initialized", false, ""},
                      StatusCase{2, 0, 0, "video information is not yet parsed", false, "video stream is corrupt"}));

class ErrorStatusRecordTest : public LeakCheckedTest {};

TEST_F(ErrorStatusRecordTest, EmptyStatusIsOkAndFieldsKeepTheirOrder) {
  ErrorStatus status;
  EXPECT_TRUE(status.IsOk());
  // The layout is checked as well as the values: the parser code must sit at offset 0 and the
  // message behind the video code.
  EXPECT_EQ(offsetof(ErrorStatus, parserError), 0u);
  EXPECT_LT(offsetof(ErrorStatus, audioError), offsetof(ErrorStatus, videoError));
  EXPECT_LT(offsetof(ErrorStatus, videoError), offsetof(ErrorStatus, message));
}

}  // namespace
