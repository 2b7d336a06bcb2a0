/*
 * Describes the player class to the host and carries script calls into a Kinetto object. The class
 * definition is built once from static tables, and both the host registration and the creator use
 * that same record. A script call arrives in a static wrapper, which unwraps self, checks and
 * converts the arguments, calls the player and converts the result. A wrapper that returns null
 * has left an exception set, either by the conversion or from the player's own result code or
 * status. Construction only makes the object; the stream and options reach it later through
 * __init__.
 */
#include "kinettobinding.h"

#include "classdefinition.h"
#include "kinetto.h"
#include "rootrefimpl.h"

namespace {

// The defaults named in this text are the initial values of the locals in CallInit, so change the
// two together.
const char kInitDoc[] =
    "Initializes video player.\n\n"
    ":param stream: opened input stream to the video (needs to be a tavik stream)\n"
    ":param audio_sink: audio sink object (no audio output if omitted)\n"
    ":param audio_stream: audio track index (0 if omitted)\n"
    ":param looped: if the playback is looped (False by default)\n";

// An attribute served by functions: offset and size stay 0, and a read-only one passes a null
// setter. The interface id is given only for object types.
Tv::MemberDefinition Accessor(const char* name, int32_t type, const Tv::IID* iid, const char* doc, int32_t access,
                              Tv::MemberGetter getter, Tv::MemberSetter setter) {
  return Tv::MemberDefinition{name, type, 0, 0, iid, doc, access, 0, getter, setter};
}

// An attribute that the host reads (and with access 3 writes) in the player object itself.
Tv::MemberDefinition Field(const char* name, int32_t type, uint64_t offset, const Tv::IID* iid, const char* doc,
                           int32_t access) {
  // The size is that of a pointer, so a member described this way must be pointer-sized. With no
  // getter or setter, no code of the player runs when a script reads or assigns it.
  return Tv::MemberDefinition{name, type, offset, sizeof(void*), iid, doc, access, 0, nullptr, nullptr};
}

// Fills the static tables and builds the script type and the class record from them. It must run
// only once, because a second run would repeat every Add call on the same tables;
// GetClassDefinition sees to that.
const Tv::ClassDefinition* BuildClassDefinition() {
  static const Tv::Clsid& clsid = KinettoBinding::GetClsid();
  static const Tv::IID classIid("Kinetto");
  static const Tv::IID rootIid("IRoot");
  static ScriptTypeBlock typeBlock = MakeScriptTypeBlock();
  static ClassDefinitionTables tables;
  static Tv::ClassDefinition record;

  tables.AddInterface(rootIid, 0);
  tables.AddInterface(classIid, 0);
  tables.AddInterface(IRoot::GetIID(), 0);
  tables.AddInterface(Kinetto::GetIID(), 0);

  Tv::TavikExposureFunctionSignature initSignature{};
  // This overwrites the whole signature, leaving the return type "Any" and no optional arguments.
  // The next two assignments must therefore follow it: scripts see "None", and three optional
  // arguments, as in the arity check of CallInit.
  KinettoBinding::BuildInitSignature(initSignature);
  initSignature.returnType = GetScriptTypeName<void>();
  initSignature.optionalCount = 3;
  const Tv::TavikExposureFunctionSignature noArguments = MakeSignature<void>(0);
  const int32_t readOnly = Tv::MemberAccess_ReadOnly;
  const int32_t readWrite = Tv::MemberAccess_ReadWrite;

  tables.AddMethod("__init__", KinettoBinding::PyInit, kInitDoc, initSignature);
  tables.AddMember(Accessor("state", GetMemberTypeCode<int32_t>(), nullptr,
                            "Current state of the player (read only). Member of State enum", readOnly,
                            KinettoBinding::GetState, nullptr));
  tables.AddMember(Accessor("is_paused", GetMemberTypeCode<bool>(), nullptr, "Is the playback paused (read only)",
                            readOnly, KinettoBinding::GetIsPaused, nullptr));
  tables.AddMethod("pause", KinettoBinding::PyPause, "Pauses playback", noArguments);
  tables.AddMethod("resume", KinettoBinding::PyResume, "Resumes playback after pausing", noArguments);
  tables.AddMethod("seek", KinettoBinding::PySeek,
                   "Changes play position to a specified time\n:param time: seek time (from video start) in nanoseconds",
                   MakeSignature<void, uint64_t>(0));
  // The map is the out-parameter of the player's method. The signature starts with one argument,
  // which is then moved to the return type, so scripts see no arguments and a result of
  // "dict[basestring, int]".
  tables.AddMethod("get_video_info", KinettoBinding::PyGetVideoInfo, "",
                   MakeOutParameterSignature<void, std::map<std::string, int32_t>>());
  tables.AddMethod("validate", KinettoBinding::PyValidate,
                   "Raises exception if any errors have occured during playback", noArguments);
  tables.AddMethod("clear_textures", KinettoBinding::PyClearTextures, "Clears channel textures to black",
                   noArguments);
  tables.AddMember(Accessor("bgra_texture", GetMemberTypeCode<IOstTextureRes*>(), &IOstTextureRes::GetIID(),
                            "BGRA8 output texture. Needs to be a valid ostrum.OstTextureRes texture\n"
                            "with the size matching video size",
                            readWrite, KinettoBinding::GetBgraTexture, KinettoBinding::SetBgraTexture));
  tables.AddMember(Accessor("media_time", GetMemberTypeCode<uint64_t>(), nullptr,
                            "Media playback time in nanoseconds", readOnly, KinettoBinding::GetMediaTime, nullptr));
  tables.AddMember(Accessor("duration", GetMemberTypeCode<uint64_t>(), nullptr, "Total media duration in nanoseconds",
                            readOnly, KinettoBinding::GetDuration, nullptr));
  tables.AddMember(Accessor("downloaded_media_time", GetMemberTypeCode<uint64_t>(), nullptr,
                            "Media time downloaded from input stream in nanoseconds", readOnly,
                            KinettoBinding::GetDownloadedMediaTime, nullptr));
  tables.AddMember(Field("audio_sink", GetMemberTypeCode<IAudioSinkExposed*>(), Kinetto::AudioSinkFieldOffset(),
                         &IAudioSinkExposed::GetIID(), "Audio sink object", readOnly));
  // The callbacks are fields too, so assigning one does not notify the player.
  tables.AddMember(Field("on_state_change", Tv::MemberType_Callback, Kinetto::OnStateChangeFieldOffset(), nullptr,
                         "Callback function that is called whenever video player state changes.\n"
                         "The function is called with single parameter which is the player instance",
                         readWrite));
  tables.AddMember(Field("on_error", Tv::MemberType_Callback, Kinetto::OnErrorFieldOffset(), nullptr,
                         "Callback function that is called whenever error occurs during asyncronous playback.\n"
                         "The function is called with single parameter which is the player instance",
                         readWrite));
  tables.AddMember(Field("on_create_textures", Tv::MemberType_Callback, Kinetto::OnCreateTexturesFieldOffset(),
                         nullptr,
                         "Callback function that is called when video player needs to change output texture sizes.\n"
                         "The function is called with arguments player_instance, (y_width, y_height), (uv_width, "
                         "uv_height)",
                         readWrite));

  // The end entries close the tables, so every attribute and method has to be added above this
  // line. The script type and the record are built from the finished tables, and the record also
  // takes the type block, so it comes last.
  tables.AddEndEntries();
  InitializeScriptType(typeBlock, clsid, "", tables, KinettoBinding::PyNew);
  FillClassDefinition(record, clsid, classIid, "", tables, typeBlock);
  return &record;
}

}  // namespace

// A function-local static, so the id exists whenever the load-time registrations first ask for it.
const Tv::Clsid& KinettoBinding::GetClsid() {
  static const Tv::Clsid clsid("_kinetto", "Kinetto");
  return clsid;
}

const Tv::ClassDefinition* KinettoBinding::GetClassDefinition() {
  static const Tv::ClassDefinition* definition = nullptr;
  if (!definition) definition = BuildClassDefinition();
  return definition;
}

// The type argument is ignored: the host creates the instance by class id and is handed the
// script's arguments.
PyObject* KinettoBinding::PyNew(PyTypeObject*, PyObject* args, PyObject* kwds) {
  return TavikCreateInstanceFromPython(GetClassDefinition()->clsid[0], args, kwds);
}

// The creator registered with the host for this class. On success the caller owns the one
// reference behind out; on failure the new object is already gone.
bool KinettoBinding::CreateInstance(const Tv::IID& iid, void** out) {
  return CreateExposedObject<Kinetto>(GetClassDefinition(), iid, out);
}

void KinettoBinding::BuildInitSignature(Tv::TavikExposureFunctionSignature& signature) {
  signature = MakeSignature<void, ITavikStream*, IAudioSinkExposed*, uint32_t, bool>(0);
  signature.returnType = "Any";
}

// Arguments are positional, so a script that wants a track but no sink passes None in between. For
// (stream, None, 2) the count is 3: sink stays null, audioTrack becomes 2 and looped keeps false.
// A true return means only that the player was called; the outcome is in result, and out is set
// only for code 0.
bool KinettoBinding::CallInit(BoundMethod<Kinetto, InitMethod> bound, PyObject* args, InitResult& result,
                              PyObject*& out) {
  out = nullptr;
  if (!CheckArgumentCount(args, 4, 3)) return false;
  const Py_ssize_t count = PyTuple_Size(args);
  ITavikStream* stream = nullptr;
  IAudioSinkExposed* sink = nullptr;
  uint32_t audioTrack = 0;
  bool looped = false;
  // The tuple's items are borrowed references, so nothing is released on these early returns. None
  // is accepted for the stream as well and reaches the player as null.
  if (!ExtractArgument(PyTuple_GetItem(args, 0), 0, stream)) return false;
  if (count > 1 && !ExtractArgument(PyTuple_GetItem(args, 1), 1, sink)) return false;
  if (count > 2 && !ExtractArgument(PyTuple_GetItem(args, 2), 2, audioTrack)) return false;
  if (count > 3 && !ExtractArgument(PyTuple_GetItem(args, 3), 3, looped)) return false;
  result = (bound.object->*bound.method)(stream, sink, audioTrack, looped);
  if (result.code == 0) {
    Py_INCREF(Py_None);
    out = Py_None;
  }
  return true;
}

// Splits the outcome as CallInit does: false for refused arguments, otherwise the player's status.
// The map is converted only when the status is OK.
bool KinettoBinding::CallGetVideoInfo(BoundMethod<Kinetto, VideoInfoMethod> bound, PyObject* args,
                                      ErrorStatus& status, PyObject*& out) {
  out = nullptr;
  if (!CheckArgumentCount(args, 0, 0)) return false;
  std::map<std::string, int32_t> info;
  status = (bound.object->*bound.method)(info);
  if (status.IsOk()) out = ConvertStringIntMapToDict(info);
  return true;
}

// Failures come from two places: refused arguments already have their exception set, while a
// nonzero result code picks the host exception class here. Code 6, for example, raises the host's
// IOError class with the result's message.
PyObject* KinettoBinding::PyInit(PyObject* self, PyObject* args) {
  Kinetto* player = UnwrapAs<Kinetto>(self);
  InitResult result;
  PyObject* out = nullptr;
  if (!CallInit(Bind(player, &Kinetto::Initialize), args, result, out)) return nullptr;
  if (result.code == 0) return out;
  PyErr_SetString(GetTavikStdException(result.code), result.message.c_str());
  return nullptr;
}

PyObject* KinettoBinding::PyPause(PyObject* self, PyObject* args) {
  return CallNoArgumentMethod(Bind(UnwrapAs<Kinetto>(self), &Kinetto::Pause), args);
}

PyObject* KinettoBinding::PyResume(PyObject* self, PyObject* args) {
  return CallNoArgumentMethod(Bind(UnwrapAs<Kinetto>(self), &Kinetto::Resume), args);
}

// The time is converted to an unsigned 64-bit count of nanoseconds, so a seek to 1.5 seconds
// passes 1500000000.
PyObject* KinettoBinding::PySeek(PyObject* self, PyObject* args) {
  return CallOneArgumentMethod(Bind(UnwrapAs<Kinetto>(self), &Kinetto::Seek), args);
}

PyObject* KinettoBinding::PyGetVideoInfo(PyObject* self, PyObject* args) {
  Kinetto* player = UnwrapAs<Kinetto>(self);
  ErrorStatus status;
  PyObject* out = nullptr;
  if (!CallGetVideoInfo(Bind(player, &Kinetto::GetVideoInfo), args, status, out)) return nullptr;
  // With an OK status, out can still be null if the dict could not be built; the interpreter's
  // error is then set and passes through.
  if (status.IsOk()) return out;
  RaiseErrorStatus(status);
  return nullptr;
}

// Written out in full because CallNoArgumentMethod takes only members that return void, and here
// the returned status decides between None and an exception.
PyObject* KinettoBinding::PyValidate(PyObject* self, PyObject* args) {
  Kinetto* player = UnwrapAs<Kinetto>(self);
  if (!CheckArgumentCount(args, 0, 0)) return nullptr;
  const ErrorStatus status = player->Validate();
  if (status.IsOk()) Py_RETURN_NONE;
  RaiseErrorStatus(status);
  return nullptr;
}

PyObject* KinettoBinding::PyClearTextures(PyObject* self, PyObject* args) {
  return CallNoArgumentMethod(Bind(UnwrapAs<Kinetto>(self), &Kinetto::ClearTextures), args);
}

PyObject* KinettoBinding::GetState(PyObject* self) { return CallGetter(UnwrapAs<Kinetto>(self), &Kinetto::GetState); }

PyObject* KinettoBinding::GetIsPaused(PyObject* self) {
  return CallGetter(UnwrapAs<Kinetto>(self), &Kinetto::IsPaused);
}

// A null texture reads as None.
PyObject* KinettoBinding::GetBgraTexture(PyObject* self) {
  return CallGetter(UnwrapAs<Kinetto>(self), &Kinetto::GetBgraTexture);
}

// None converts to a null pointer, so assigning None hands the player a null texture. A value of
// another type raises TypeError before the player is called, so its present texture stays.
PyObject* KinettoBinding::SetBgraTexture(PyObject* self, PyObject* value) {
  return CallSetter(UnwrapAs<Kinetto>(self), &Kinetto::SetBgraTexture, value);
}

// The time getters return unsigned 64-bit values, which become Python longs with no loss of range.
PyObject* KinettoBinding::GetMediaTime(PyObject* self) {
  return CallGetter(UnwrapAs<Kinetto>(self), &Kinetto::GetMediaTime);
}

PyObject* KinettoBinding::GetDuration(PyObject* self) {
  return CallGetter(UnwrapAs<Kinetto>(self), &Kinetto::GetDuration);
}

PyObject* KinettoBinding::GetDownloadedMediaTime(PyObject* self) {
  return CallGetter(UnwrapAs<Kinetto>(self), &Kinetto::GetDownloadedMediaTime);
}
