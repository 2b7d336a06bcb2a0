/*
 * Publishes the Wwise sink to scripts with a constructor argument and one attribute. The first
 * GetClassDefinition call fills the tables, the script type and the record, and later calls return
 * that record. Creation and binding are separate steps: PyNew or CreateInstance makes the object,
 * and PyInit then gives it its manager. PyInit and the volume wrappers first turn the Python
 * object back into a sink through SelfAsSink.
 */
#include "wwiseaudiosinkbinding.h"

#include "classdefinition.h"
#include "rootrefimpl.h"
#include "scriptconversion.h"
#include "wwiseaudiosink.h"

namespace {

const char kInitDoc[] = "Creates an audio sink for Wwise.\n:param audioInputMgr: Instance of an quorin.AudioInputMgr";
const char kVolumeDoc[] = "The volume of the video that's playing. Must be a float between 0 and 1.";

// Returns null with a Python TypeError set when `self` wraps something else. Callers must then
// return null at once, without touching the sink, so that Python raises the error.
WwiseAudioSink* SelfAsSink(PyObject* self) {
  WwiseAudioSink* sink = UnwrapAs<WwiseAudioSink>(self);
  if (!sink) PyErr_SetString(PyExc_TypeError, "the object is not a WwiseAudioSink");
  return sink;
}

// Binds the attribute name to its getter and setter. The type code comes from float, so it has to
// change together with the type that the sink's GetVolume and SetVolume use.
const Tv::MemberDefinition& VolumeMember() {
  static const Tv::MemberDefinition member{"volume",
                                           GetMemberTypeCode<float>(),
                                           0,
                                           0,
                                           nullptr,
                                           kVolumeDoc,
                                           Tv::MemberAccess_ReadWrite,
                                           0,
                                           WwiseAudioSinkBinding::GetVolume,
                                           WwiseAudioSinkBinding::SetVolume};
  return member;
}

const Tv::ClassDefinition* BuildClassDefinition() {
  static const Tv::Clsid& clsid = WwiseAudioSinkBinding::GetClsid();
  static const Tv::IID classIid("WwiseAudioSink");
  static const Tv::IID rootIid("IRoot");
  static ScriptTypeBlock typeBlock = MakeScriptTypeBlock();
  static ClassDefinitionTables tables;
  static Tv::ClassDefinition record;

  tables.AddInterface(rootIid, 0);
  tables.AddInterface(classIid, 0);
  // The one base that the host finds by offset: the manager calls the sink through it.
  tables.AddInterface(IAudioInputSink::GetIID(), InterfaceOffset<RootRefLockWR<WwiseAudioSink>, IAudioInputSink>());
  tables.AddInterface(IAudioSinkExposed::GetIID(), 0);
  tables.AddInterface(WwiseAudioSink::GetIID(), 0);

  // The signature describes the single manager argument that PyInit reads from its tuple, so the
  // two must change together.
  tables.AddMethod("__init__", WwiseAudioSinkBinding::PyInit, kInitDoc, MakeSignature<void, IAudioInputMgr*>(0));
  tables.AddMember(VolumeMember());

  // No interface, method or member may be added after this point, since the type and the record
  // are set up from the closed tables.
  tables.AddEndEntries();
  InitializeScriptType(typeBlock, clsid, "", tables, WwiseAudioSinkBinding::PyNew);
  FillClassDefinition(record, clsid, classIid, "", tables, typeBlock);
  return &record;
}

}  // namespace

const Tv::ClassDefinition* WwiseAudioSink::GetClassDefinition() { return WwiseAudioSinkBinding::GetClassDefinition(); }

const Tv::Clsid& WwiseAudioSinkBinding::GetClsid() {
  static const Tv::Clsid clsid("_kinetto", "WwiseAudioSink");
  return clsid;
}

const Tv::ClassDefinition* WwiseAudioSinkBinding::GetClassDefinition() {
  static const Tv::ClassDefinition* definition = nullptr;
  if (!definition) definition = BuildClassDefinition();
  return definition;
}

PyObject* WwiseAudioSinkBinding::PyNew(PyTypeObject*, PyObject* args, PyObject* kwds) {
  return TavikCreateInstanceFromPython(GetClassDefinition()->clsid[0], args, kwds);
}

bool WwiseAudioSinkBinding::CreateInstance(const Tv::IID& iid, void** out) {
  return CreateExposedObject<WwiseAudioSink>(GetClassDefinition(), iid, out);
}

// Each check returns null before Init runs, so a wrong object, argument count or argument type
// leaves the sink as it was. For None the manager is null, and Init receives that null.
PyObject* WwiseAudioSinkBinding::PyInit(PyObject* self, PyObject* args) {
  WwiseAudioSink* sink = SelfAsSink(self);
  if (!sink) return nullptr;
  if (!CheckArgumentCount(args, 1, 0)) return nullptr;
  IAudioInputMgr* manager = nullptr;
  if (!ExtractInterfaceArgument(PyTuple_GetItem(args, 0), 0, manager)) return nullptr;
  sink->Init(manager);
  Py_RETURN_NONE;
}

PyObject* WwiseAudioSinkBinding::GetVolume(PyObject* self) {
  WwiseAudioSink* sink = SelfAsSink(self);
  return sink ? CallGetter(sink, &WwiseAudioSink::GetVolume) : nullptr;
}

// The conversion of `value` and the call on the sink both happen in CallSetter; this wrapper only
// makes sure there is a sink to call.
PyObject* WwiseAudioSinkBinding::SetVolume(PyObject* self, PyObject* value) {
  WwiseAudioSink* sink = SelfAsSink(self);
  return sink ? CallSetter(sink, &WwiseAudioSink::SetVolume, value) : nullptr;
}
