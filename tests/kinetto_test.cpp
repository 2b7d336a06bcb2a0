// The player's class definitions, the module's registries and the conversion
// layer, read from C++ where scripts cannot see them (tables, signatures,
// offsets, exception classes by code), and the player and the deleter before
// any playback.
#include "pycompat.h"

#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "kinetto.h"
#include "kinettobinding.h"
#include "kinettodeleter.h"
#include "leakcheck.h"
#include "moduleregistries.h"
#include "scriptconversion.h"
#include "tavik_host_objects.h"
#include "tavik_script_testing.h"
#include "waveoutaudiosinkbinding.h"

namespace {

// One interpreter for the whole test program; the tests run on its thread.
class InterpreterEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { Py_Initialize(); }
};
::testing::Environment* const g_interpreter = ::testing::AddGlobalTestEnvironment(new InterpreterEnvironment);

// Adds a count of live host objects to the base's count of tracked blocks. A test that creates a
// player must release it and drain the deleter before it ends, because the record left by a
// destroyed player still holds memory when TearDown compares the counts.
class KinettoTest : public LeakCheckedTest {
 protected:
  void SetUp() override {
    LeakCheckedTest::SetUp();
    m_objectsAtStart = tavik_testing::LiveObjects();
  }
  void TearDown() override {
    // The tests share one interpreter, so an exception left pending by a failed check would
    // otherwise carry over into the next test.
    PyErr_Clear();
    EXPECT_EQ(tavik_testing::LiveObjects(), m_objectsAtStart) << "host objects leaked";
    LeakCheckedTest::TearDown();
  }

  // A new player, as the host's creator makes it; the caller owns the reference.
  static Kinetto* NewPlayer() {
    // The creator writes an IRoot pointer into a void*, so the result has to be cast back to
    // IRoot* first and only then, by a run-time cast, to the player. Going from void* straight to
    // Kinetto* would skip the pointer adjustment between a base and the whole object.
    void* out = nullptr;
    EXPECT_TRUE(KinettoBinding::CreateInstance(IRoot::GetIID(), &out));
    return dynamic_cast<Kinetto*>(static_cast<IRoot*>(out));
  }

  // Pumps host events until the deleter holds no record.
  static void DrainDeleter() {
    // The limit on rounds turns a record that is never dropped into a failed expectation below,
    // rather than a test that hangs.
    for (int round = 0; round < 20000 && KinettoDeleter::PendingRecords() > 0; ++round) {
      tavik_testing::PumpHostEvents();
      ZundThreadSleep(1);
    }
    EXPECT_EQ(KinettoDeleter::PendingRecords(), 0u);
  }

  // Takes the pending exception and returns its text, or an empty string when there is none.
  // PyErr_Fetch clears the error indicator, so a check of the exception's class has to come before
  // this call.
  std::string ExceptionText() {
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyObject* text = value ? PyObject_Str(value) : nullptr;
    // The UTF-8 buffer belongs to the string object, so it is copied into the result before that
    // object is released. PyErr_Fetch hands over its three references, and each may be null, hence
    // the Py_XDECREF calls.
    std::string result = text ? PyUnicode_AsUTF8(text) : "";
    Py_XDECREF(text);
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    return result;
  }

 private:
  uint64_t m_objectsAtStart = 0;
};

// Flattens a definition's interface list into name and offset pairs, in order and with repeats, so
// one comparison checks the whole table. The list ends at the entry without an iid, whose offset
// must be 0 as well.
std::vector<std::pair<std::string, uint64_t>> InterfaceTable(const Tv::ClassDefinition* definition) {
  std::vector<std::pair<std::string, uint64_t>> table;
  const Tv::InterfaceEntry* entry = definition->interfaces;
  for (; entry->iid; ++entry) table.emplace_back(entry->iid->GetName(), entry->offset);
  EXPECT_EQ(entry->offset, 0u);
  return table;
}

// --- class definitions ---

TEST_F(KinettoTest, PlayerDefinition_InterfacesAndIdentity) {
  const Tv::ClassDefinition* definition = KinettoBinding::GetClassDefinition();
  // A second call must return the same address: the definition is one shared object, and the
  // registry test compares it by pointer.
  ASSERT_EQ(definition, KinettoBinding::GetClassDefinition());
  EXPECT_STREQ(definition->clsid->GetName(), "_kinetto.Kinetto");
  EXPECT_STREQ(definition->iid->GetName(), "Kinetto");
  EXPECT_STREQ(definition->doc, "");
  const std::vector<std::pair<std::string, uint64_t>> expected = {
      {"IRoot", 0}, {"Kinetto", 0}, {"IRoot", 0}, {"Kinetto", 0}};
  EXPECT_EQ(InterfaceTable(definition), expected);
  EXPECT_EQ(definition->reserved[0], nullptr);
  EXPECT_EQ(definition->hostState[0].load(), 0);
}

TEST_F(KinettoTest, PlayerDefinition_MethodsInDeclarationOrderWithSignatures) {
  const Tv::ClassDefinition* definition = KinettoBinding::GetClassDefinition();
  // One expected method: its name, its return type and argument types as script type names, and
  // how many of the arguments may be left out. For __init__, 3 of 4 are optional, so the stream is
  // the one that must be given.
  struct Row {
    const char* name;
    const char* returnType;
    std::vector<std::string> arguments;
    int32_t optional;
  };
  const Row rows[] = {
      {"__init__", "None", {"ITavikStream| None", "IAudioSinkExposed| None", "int", "bool"}, 3},
      {"pause", "None", {}, 0},
      {"resume", "None", {}, 0},
      {"seek", "None", {"long"}, 0},
      {"get_video_info", "dict[basestring, int]", {}, 0},
      {"validate", "None", {}, 0},
      {"clear_textures", "None", {}, 0},
  };
  size_t index = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The method table is read in step with the rows, so order matters. After the seventh row the
    // index stands on the end record, which is checked after the loop.
    const PyMethodDef& method = definition->methods[index++];
    ASSERT_NE(method.ml_name, nullptr);
    EXPECT_STREQ(method.ml_name, row.name);
    EXPECT_EQ(method.ml_flags, METH_VARARGS);
    // Signatures are found by name, not by position. The size check at the end rules out
    // signatures for methods that are not in the table.
    const auto found = definition->signatures->find(row.name);
    ASSERT_NE(found, definition->signatures->end());
    const Tv::TavikExposureFunctionSignature& signature = found->second;
    EXPECT_STREQ(signature.returnType, row.returnType);
    ASSERT_EQ(signature.argumentCount, static_cast<int32_t>(row.arguments.size()));
    for (size_t argument = 0; argument < row.arguments.size(); ++argument)
      EXPECT_EQ(signature.argumentTypes[argument], row.arguments[argument]);
    EXPECT_EQ(signature.optionalCount, row.optional);
  }
  EXPECT_EQ(definition->methods[index].ml_name, nullptr);
  EXPECT_EQ(definition->methods[index].ml_meth, nullptr);
  EXPECT_EQ(definition->signatures->size(), 7u);
}

TEST_F(KinettoTest, PlayerDefinition_Attributes) {
  const Tv::ClassDefinition* definition = KinettoBinding::GetClassDefinition();
  // One expected attribute. It is served in one of two ways: read in place at an offset, or
  // through accessor functions.
  struct Row {
    const char* name;
    int32_t type;
    int32_t access;
    const char* iid;  // type 6 only
    bool inPlace;     // read by the host at its offset
  };
  const Row rows[] = {
      {"state", 1, 1, nullptr, false},
      {"is_paused", 4, 1, nullptr, false},
      {"bgra_texture", 6, 3, "IOstTextureRes", false},
      {"media_time", 9, 1, nullptr, false},
      {"duration", 9, 1, nullptr, false},
      {"downloaded_media_time", 9, 1, nullptr, false},
      {"audio_sink", 6, 1, "IAudioSinkExposed", true},
      {"on_state_change", 0x21, 3, nullptr, true},
      {"on_error", 0x21, 3, nullptr, true},
      {"on_create_textures", 0x21, 3, nullptr, true},
  };
  // These must stay in the order of the four in-place rows, which are the last four. The index has
  // already been advanced when it is used: audio_sink is row 6, so index is 7 and 7 - 7 picks the
  // first offset, and on_create_textures gives 10 - 7 = 3.
  const uint64_t offsets[] = {Kinetto::AudioSinkFieldOffset(), Kinetto::OnStateChangeFieldOffset(),
                              Kinetto::OnErrorFieldOffset(), Kinetto::OnCreateTexturesFieldOffset()};
  size_t index = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Tv::MemberDefinition& member = definition->members[index++];
    ASSERT_NE(member.name, nullptr);
    EXPECT_STREQ(member.name, row.name);
    EXPECT_EQ(member.type, row.type);
    EXPECT_EQ(member.access, row.access);
    if (row.iid) {
      ASSERT_NE(member.iid, nullptr);
      EXPECT_STREQ(member.iid->GetName(), row.iid);
    } else {
      EXPECT_EQ(member.iid, nullptr);
    }
    EXPECT_EQ(member.reserved, 0u);
    // An in-place member has an offset and the size of a pointer but no accessors. The others have
    // a getter, offset and size 0, and a setter exactly when their access is 3.
    if (row.inPlace) {
      EXPECT_EQ(member.offset, offsets[index - 7]);
      EXPECT_EQ(member.size, sizeof(void*));
      EXPECT_EQ(member.getter, nullptr);
      EXPECT_EQ(member.setter, nullptr);
    } else {
      EXPECT_EQ(member.offset, 0u);
      EXPECT_EQ(member.size, 0u);
      EXPECT_NE(member.getter, nullptr);
      EXPECT_EQ(member.setter != nullptr, row.access == 3);
    }
  }
  EXPECT_EQ(definition->members[index].name, nullptr);
}

TEST_F(KinettoTest, PlayerFieldsSitAtTheirOffsetsFromTheObjectStart) {
  Kinetto* player = NewPlayer();
  ASSERT_NE(player, nullptr);
  // The field offsets count from the address GetRoot returns. The INotify part has to begin at
  // that same address, or the host would read the wrong bytes.
  char* start = reinterpret_cast<char*>(player->GetRoot());
  EXPECT_EQ(start, reinterpret_cast<char*>(static_cast<INotify*>(player)));
  // What the host reads in place: the audio sink pointer (null) and three empty callbacks.
  IRoot* sink = nullptr;
  // The pointer is copied out bytewise because the address is computed from a raw offset, not
  // taken from a typed member.
  memcpy(&sink, start + Kinetto::AudioSinkFieldOffset(), sizeof sink);
  EXPECT_EQ(sink, nullptr);
  for (uint64_t offset :
       {Kinetto::OnStateChangeFieldOffset(), Kinetto::OnErrorFieldOffset(), Kinetto::OnCreateTexturesFieldOffset()})
    EXPECT_FALSE(reinterpret_cast<TavikScriptCallback*>(start + offset)->IsValid());
  // Destroying the player leaves a record with the deleter. Without the drain, its memory would
  // still be live when the fixture compares the counts.
  player->Release();
  DrainDeleter();
}

TEST_F(KinettoTest, WaveOutSinkDefinition_AndQueries) {
  const Tv::ClassDefinition* definition = WaveOutAudioSinkBinding::GetClassDefinition();
  ASSERT_EQ(definition, WaveOutAudioSinkBinding::GetClassDefinition());
  EXPECT_STREQ(definition->clsid->GetName(), "_kinetto.WaveOutAudioSink");
  const std::vector<std::pair<std::string, uint64_t>> expected = {
      {"IRoot", 0}, {"WaveOutAudioSink", 0}, {"IRoot", 0}, {"IAudioSinkExposed", 0}, {"WaveOutAudioSink", 0}};
  EXPECT_EQ(InterfaceTable(definition), expected);
  EXPECT_EQ(definition->methods[0].ml_name, nullptr);
  EXPECT_EQ(definition->members[0].name, nullptr);
  EXPECT_TRUE(definition->signatures->empty());

  void* out = nullptr;
  ASSERT_TRUE(WaveOutAudioSinkBinding::CreateInstance(IRoot::GetIID(), &out));
  IRoot* sink = static_cast<IRoot*>(out);
  // A new sink starts with one reference. Each successful query below adds one, which the loop
  // gives back, so the count must be 1 again at the end and the last Release frees the sink.
  EXPECT_EQ(sink->GetRefCount(), 1);
  EXPECT_EQ(sink->GetClassDefinition(), definition);
  for (const char* name : {"IAudioSinkExposed", "WaveOutAudioSink", "IRoot", "IWeakObject"}) {
    SCOPED_TRACE(name);
    void* answer = nullptr;
    ASSERT_TRUE(sink->QueryInterface(Tv::IID(name), &answer, 0));
    // Whichever interface was asked for, the answer must lead back to the same root object, which
    // is how two interface pointers are recognised as one object.
    EXPECT_EQ(static_cast<IRoot*>(answer)->GetRoot(), sink);
    static_cast<IRoot*>(answer)->Release();
  }
  void* answer = nullptr;
  EXPECT_FALSE(sink->QueryInterface(Tv::IID("IAudioSink"), &answer, 0));
  // The player reaches the sink's IAudioSink side by a run-time cast.
  EXPECT_NE(dynamic_cast<IAudioSink*>(static_cast<IAudioSinkExposed*>(sink)), nullptr);
  EXPECT_EQ(sink->GetRefCount(), 1);
  sink->Release();
}

// --- registries ---

TEST_F(KinettoTest, Registries_AfterLoad) {
  const std::vector<Tv::ClassRegistration>& classes = GetModuleClassRegistrations();
#if KINETTO_WITH_WWISE_SINK
  // The optional sink is registered last, so the checks of the first two entries hold with and
  // without it.
  ASSERT_EQ(classes.size(), 3u);
  EXPECT_STREQ(classes[2].definition->clsid->GetName(), "_kinetto.WwiseAudioSink");
#else
  ASSERT_EQ(classes.size(), 2u);
#endif
  EXPECT_EQ(classes[0].definition, KinettoBinding::GetClassDefinition());
  EXPECT_EQ(classes[0].creator, &KinettoBinding::CreateInstance);
  EXPECT_EQ(classes[1].definition, WaveOutAudioSinkBinding::GetClassDefinition());
  EXPECT_EQ(classes[1].creator, &WaveOutAudioSinkBinding::CreateInstance);
  for (const Tv::ClassRegistration& registration : classes) EXPECT_EQ(registration.flags, 0u);

  const std::vector<Tv::VarChooser>& states = GetStateEnumValues();
  const char* names[] = {"UNINITIALIZED", "PARSING_METADATA", "INITIAL_BUFFERING", "PLAYING",
                         "BUFFERING",     "FINISHING_BUFFERING", "DONE"};
  ASSERT_EQ(states.size(), 7u);  // no end record
  for (size_t index = 0; index < states.size(); ++index) {
    EXPECT_STREQ(states[index].name, names[index]);
    // Each state's value equals its place in the list, which makes the states ordered. The deleter
    // test relies on this when it waits while the state is below PLAYING, whose value is 3.
    EXPECT_EQ(states[index].value, index);
    EXPECT_NE(states[index].doc, nullptr);
  }
  ASSERT_EQ(GetModuleEnumRegistry().size(), 1u);
  EXPECT_EQ(GetModuleEnumRegistry().at("State").first, 2u);
  EXPECT_EQ(GetModuleEnumRegistry().at("State").second, &GetStateEnumValues);
  ASSERT_EQ(GetModuleExceptionRegistry().size(), 1u);
  EXPECT_EQ(GetModuleExceptionRegistry().at("KinettoError"), &GetKinettoErrorType);
  EXPECT_TRUE(GetModuleFunctionList().empty());
  EXPECT_TRUE(GetModuleSecondFunctionList().empty());
  EXPECT_TRUE(GetInterfaceMethodList().empty());
  EXPECT_TRUE(GetModuleFunctionSignatures().empty());
  EXPECT_TRUE(GetModuleObjectList().empty());
}

// --- conversions ---

TEST_F(KinettoTest, InitResultCodesSelectTheHostExceptionClass) {
  // Codes 1 to 12 each have their own class. Codes outside that range, here 13, -1 and 1000, fall
  // back to the class of code 12, the value error.
  const std::pair<int32_t, PyObject* (*)()> rows[] = {
      {1, TavikGetExceptionTavikStdIndexError},      {2, TavikGetExceptionTavikStdKeyError},
      {3, TavikGetExceptionTavikStdAssertionError},  {4, TavikGetExceptionTavikStdAttributeError},
      {5, TavikGetExceptionTavikStdEofError},        {6, TavikGetExceptionTavikStdIOError},
      {7, TavikGetExceptionTavikStdMemoryError},     {8, TavikGetExceptionTavikStdOSError},
      {9, TavikGetExceptionTavikStdOverflowError},   {10, TavikGetExceptionTavikStdRuntimeError},
      {11, TavikGetExceptionTavikStdTypeError},      {12, TavikGetExceptionTavikStdValueError},
      {13, TavikGetExceptionTavikStdValueError},     {-1, TavikGetExceptionTavikStdValueError},
      {1000, TavikGetExceptionTavikStdValueError},
  };
  for (const auto& row : rows) EXPECT_EQ(GetTavikStdException(row.first), row.second()) << row.first;
  // The host's type error is a class of its own, not Python's built-in one. The argument count
  // check further down does raise the built-in class.
  EXPECT_NE(GetTavikStdException(11), PyExc_TypeError);
}

TEST_F(KinettoTest, ErrorStatusRaisesKinettoErrorWithMessageOrTableText) {
  struct Row {
    ErrorStatus status;
    const char* text;
  };
  // A status that carries a message is reported with that message. The other three rows have none,
  // so their text is chosen from the numbers: (0, 0, 1) and (0, 7, 1) differ in the second one
  // alone and give different texts.
  ErrorStatus withMessage(3, 1, 1);
  withMessage.message = "video not initialized";
  const Row rows[] = {
      {withMessage, "video not initialized"},
      {ErrorStatus(2, 1, 0), "video stream is corrupt"},
      {ErrorStatus(0, 7, 1), "unexpected error"},
      {ErrorStatus(0, 0, 1), "video codec is not supported"},
  };
  for (const Row& row : rows) {
    RaiseErrorStatus(row.status);
    // The class is checked first, because ExceptionText takes the exception away.
    ASSERT_TRUE(PyErr_ExceptionMatches(GetKinettoErrorType()));
    EXPECT_EQ(ExceptionText(), row.text);
  }
}

TEST_F(KinettoTest, ArityRuleAtTheTupleEdges) {
  struct Row {
    bool tuple;
    Py_ssize_t size;
    uint32_t count;
    uint32_t optional;
    const char* text;  // null: accepted
  };
  // A null tuple counts as size 0, and a size is accepted from count minus optional up to count:
  // with 4 and 3, size 1 passes while 0 and 5 do not. Messages for too many arguments end with the
  // optional count, those for too few leave it out.
  const Row rows[] = {
      {false, 0, 0, 0, nullptr},
      {true, 0, 0, 0, nullptr},
      {true, 1, 0, 0, "Function expects 0 arguments (0 optional)."},
      {false, 0, 1, 0, "Function expects 1 argument."},
      {true, 2, 1, 0, "Function expects 1 argument (0 optional)."},
      {true, 1, 1, 1, nullptr},
      {true, 2, 1, 1, "Function expects 1 argument (1 optional)."},
      {false, 0, 4, 3, "Function expects 4 arguments."},
      {true, 1, 4, 3, nullptr},
      {true, 5, 4, 3, "Function expects 1 arguments (3 optional)."},
      {true, 1, 3, 0, "Function expects 3 arguments."},
  };
  for (const Row& row : rows) {
    PyObject* args = row.tuple ? PyTuple_New(row.size) : nullptr;
    for (Py_ssize_t index = 0; args && index < row.size; ++index) {
      // PyTuple_SetItem takes over the reference it is given, so each slot needs one of its own to
      // None.
      Py_INCREF(Py_None);
      PyTuple_SetItem(args, index, Py_None);
    }
    const bool accepted = CheckArgumentCount(args, row.count, row.optional);
    EXPECT_EQ(accepted, row.text == nullptr) << row.count << "/" << row.optional << " size " << row.size;
    if (row.text) {
      EXPECT_TRUE(PyErr_ExceptionMatches(PyExc_TypeError));
      EXPECT_EQ(ExceptionText(), row.text);
    }
    Py_XDECREF(args);
  }
  // Something that is no tuple has size -1: too few, also for no arguments.
  PyObject* notATuple = PyLong_FromLong(3);
  EXPECT_FALSE(CheckArgumentCount(notATuple, 0, 0));
  EXPECT_EQ(ExceptionText(), "Function expects 0 arguments.");
  Py_DECREF(notATuple);
}

TEST_F(KinettoTest, MapToDictKeepsKeyBytesAndOrder) {
  // The length is passed because the key holds a zero byte; built from the literal alone, the
  // string would end after "b". The map sorts its keys, so the dict is expected to list "a", then
  // this key, then "hasAlpha".
  std::map<std::string, int32_t> map{{std::string("b\0c", 3), 2}, {"a", -1}, {"hasAlpha", 1}};
  PyObject* dict = ConvertStringIntMapToDict(map);
  ASSERT_NE(dict, nullptr);
  PyObject* keys = PyDict_Keys(dict);
  ASSERT_EQ(PyList_Size(keys), 3);
  Py_ssize_t length = 0;
  // Asking for the length as well lets the comparison cover the bytes behind the zero byte. List
  // and dict items are borrowed references, so just the key list and the dict are released.
  const char* second = PyUnicode_AsUTF8AndSize(PyList_GetItem(keys, 1), &length);
  EXPECT_EQ(std::string(second, static_cast<size_t>(length)), std::string("b\0c", 3));
  EXPECT_STREQ(PyUnicode_AsUTF8(PyList_GetItem(keys, 0)), "a");
  EXPECT_STREQ(PyUnicode_AsUTF8(PyList_GetItem(keys, 2)), "hasAlpha");
  EXPECT_EQ(PyLong_AsLong(PyDict_GetItem(dict, PyList_GetItem(keys, 0))), -1);
  Py_DECREF(keys);
  Py_DECREF(dict);
}

TEST_F(KinettoTest, ScriptValuesOfResults) {
  PyObject* zero = ToScriptValue(uint64_t(0));
  // The exact check turns away subclasses, so a zero that came out as False would fail here.
  EXPECT_TRUE(PyLong_CheckExact(zero));
  EXPECT_EQ(PyLong_AsUnsignedLongLong(zero), 0u);
  Py_DECREF(zero);
  // This is 2^64 - 1, the largest value of the type. A conversion through a signed integer would
  // turn it into -1.
  PyObject* large = ToScriptValue(uint64_t(18446744073709551615ull));
  EXPECT_EQ(PyLong_AsUnsignedLongLong(large), 18446744073709551615ull);
  Py_DECREF(large);
  // A float is widened as it is, not rounded to the decimal it was written as: 0.7f becomes about
  // 0.69999999, which differs from the double 0.7.
  PyObject* widened = ToScriptValue(0.7f);
  EXPECT_EQ(PyFloat_AsDouble(widened), static_cast<double>(0.7f));
  EXPECT_NE(PyFloat_AsDouble(widened), 0.7);
  Py_DECREF(widened);
  const Py_ssize_t trueCount = Py_REFCNT(Py_True);
  PyObject* truth = ToScriptValue(true);
  EXPECT_EQ(truth, Py_True);
  // The result is a new reference to the shared True object, so a caller releases it like any
  // other result.
  EXPECT_EQ(Py_REFCNT(Py_True), trueCount + 1);
  Py_DECREF(truth);
  PyObject* none = ToScriptValue(static_cast<IOstTextureRes*>(nullptr));
  EXPECT_EQ(none, Py_None);
  Py_DECREF(none);
  EXPECT_STREQ(GetScriptTypeName<IAudioSinkExposed*>(), "IAudioSinkExposed| None");
  // Comparing the pointers shows that the name is kept between calls and not built anew.
  EXPECT_EQ(GetScriptTypeName<IAudioSinkExposed*>(), GetScriptTypeName<IAudioSinkExposed*>());
  EXPECT_STREQ(GetRuntimeTypeName<IOstTextureRes>(), "struct IOstTextureRes");
}

// --- the player without a playback, and the deleter ---

TEST_F(KinettoTest, PlayerBeforeInitialise) {
  Kinetto* player = NewPlayer();
  ASSERT_NE(player, nullptr);
  for (int tick = 0; tick < 3; ++tick) tavik_testing::PumpHostEvents();  // updates do nothing
  EXPECT_EQ(player->GetState(), UNINITIALIZED);
  EXPECT_FALSE(player->IsPaused());
  EXPECT_EQ(player->GetMediaTime(), 0u);
  EXPECT_EQ(player->GetDuration(), 0u);
  EXPECT_EQ(player->GetDownloadedMediaTime(), 0u);
  std::map<std::string, int32_t> info;
  // Asking for video information fails with a message and leaves the map empty, while Validate
  // reports no error at this stage.
  ErrorStatus status = player->GetVideoInfo(info);
  EXPECT_STREQ(status.message, "video not initialized");
  EXPECT_TRUE(info.empty());
  EXPECT_TRUE(player->Validate().IsOk());
  // Pausing, seeking and notifying are accepted without a playback and must leave the state as it
  // was, which the last state check confirms.
  player->Pause();
  player->Seek(5);
  EXPECT_TRUE(player->Notify());
  InitResult result = player->Initialize(nullptr, nullptr, 0, false);
  // Code 12 is the one that the conversion table turns into the host's value error.
  EXPECT_EQ(result.code, 12);
  EXPECT_EQ(result.message, "need a valid stream");
  EXPECT_EQ(player->GetState(), UNINITIALIZED);
  player->Release();
  DrainDeleter();
}

TEST_F(KinettoTest, Deleter_BuiltByTheFirstDestroyedPlayerAndListeningFromThen) {
  // ctest runs each test in a process of its own, where no player has been
  // destroyed yet; run together with others, the deleter may exist already.
  const bool firstInProcess = !KinettoDeleter::IsBuilt();
  // A live player counts as one listener. After its release the total is back at this number, plus
  // one if that release also built the deleter, which stays a listener.
  const uint64_t listeners = tavik_testing::EventListenerCount();
  EXPECT_EQ(KinettoDeleter::PendingRecords(), 0u);
  Kinetto* player = NewPlayer();
  EXPECT_EQ(tavik_testing::EventListenerCount(), listeners + 1);
  // Taken while the player is alive, so it includes the player's own blocks. Once the record is
  // drained the count has to be lower.
  const uint64_t blocks = tavik_testing::LiveBlocks();
  player->Release();  // a record without a controller
  EXPECT_TRUE(KinettoDeleter::IsBuilt());
  // The player left the listeners; a new deleter joined them.
  EXPECT_EQ(tavik_testing::EventListenerCount(), firstInProcess ? listeners + 1 : listeners);
  EXPECT_EQ(KinettoDeleter::PendingRecords(), 1u);
  // The player object is gone, but its one PlayerData block lives on in the record until the
  // deleter drops it.
  EXPECT_EQ(tavik_testing::LiveBlocksForTag("PlayerData"), 1u);
  DrainDeleter();
  EXPECT_EQ(tavik_testing::LiveBlocksForTag("PlayerData"), 0u);
  EXPECT_LT(tavik_testing::LiveBlocks(), blocks);
  EXPECT_EQ(tavik_testing::EventListenerCount(), firstInProcess ? listeners + 1 : listeners);
}

TEST_F(KinettoTest, Deleter_KeepsStreamAndSinkUntilTheRecordIsDropped) {
  const std::string path = std::string(KINETTO_FIXTURES_DIR) + "/playback_vp9_vorbis.webm";
  ITavikStream* stream = tavik_host::CreateFileStream(path.c_str());
  ASSERT_NE(stream, nullptr);
  void* out = nullptr;
  ASSERT_TRUE(WaveOutAudioSinkBinding::CreateInstance(IAudioSinkExposed::GetIID(), &out));
  IAudioSinkExposed* sink = static_cast<IAudioSinkExposed*>(out);
  Kinetto* player = NewPlayer();
  ASSERT_EQ(player->Initialize(stream, sink, 0, false).code, 0);
  // One reference is the test's own and one belongs to the player, for the stream and the sink
  // alike.
  EXPECT_EQ(stream->GetRefCount(), 2);
  EXPECT_EQ(sink->GetRefCount(), 2);
  // Waits a limited time for playback to start. The comparison relies on the order of the states.
  for (int tick = 0; tick < 50 && player->GetState() < PLAYING; ++tick) {
    tavik_testing::PumpHostEvents();
    ZundThreadSleep(10);
  }
  tavik_host::GetStreamHooks(stream)->Pause();  // the controller cannot finish while a read blocks
  player->Release();
  EXPECT_EQ(stream->GetRefCount(), 2);  // the player's went, the record's came
  EXPECT_EQ(sink->GetRefCount(), 2);
  // These rounds give the deleter the chance to drop the record too early. While the read is
  // blocked it has to stay pending.
  for (int tick = 0; tick < 5; ++tick) tavik_testing::PumpHostEvents();
  EXPECT_EQ(KinettoDeleter::PendingRecords(), 1u);
  tavik_host::GetStreamHooks(stream)->Resume();
  DrainDeleter();
  // Dropping the record gives up its references, which leaves the test's own. They are released
  // last, because the counts are read through these pointers.
  EXPECT_EQ(stream->GetRefCount(), 1);
  EXPECT_EQ(sink->GetRefCount(), 1);
  sink->Release();
  stream->Release();
}

}  // namespace

// The embedded interpreter is never finalised, and CPython keeps what it
// allocated for itself: not leaks of this test.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() { return "leak:libpython3"; }
