/*
 * Publishes the waveOut sink to scripts as a class with interfaces only. The first
 * GetClassDefinition call builds the record, and later calls return the same pointer. PyNew takes
 * the class id from that record to create an object for Python, while CreateInstance passes the
 * record on and constructs the object itself.
 */
#include "waveoutaudiosinkbinding.h"

#include "classdefinition.h"
#include "rootrefimpl.h"

namespace {

const Tv::ClassDefinition* BuildClassDefinition() {
  static const Tv::Clsid& clsid = WaveOutAudioSinkBinding::GetClsid();
  static const Tv::IID classIid("WaveOutAudioSink");
  static const Tv::IID rootIid("IRoot");
  // These are static because the function returns a pointer to the record, which is filled from
  // the tables and the type block.
  static ScriptTypeBlock typeBlock = MakeScriptTypeBlock();
  static ClassDefinitionTables tables;
  static Tv::ClassDefinition record;

  tables.AddInterface(rootIid, 0);
  tables.AddInterface(classIid, 0);
  tables.AddInterface(IRoot::GetIID(), 0);
  tables.AddInterface(IAudioSinkExposed::GetIID(), 0);
  tables.AddInterface(WaveOutAudioSinkObject::GetIID(), 0);
  // Closes the tables after the last entry and before the two calls below receive them.
  tables.AddEndEntries();
  InitializeScriptType(typeBlock, clsid, "", tables, WaveOutAudioSinkBinding::PyNew);
  FillClassDefinition(record, clsid, classIid, "", tables, typeBlock);
  return &record;
}

}  // namespace

const Tv::ClassDefinition* WaveOutAudioSinkObject::GetClassDefinition() {
  return WaveOutAudioSinkBinding::GetClassDefinition();
}

const Tv::Clsid& WaveOutAudioSinkBinding::GetClsid() {
  static const Tv::Clsid clsid("_kinetto", "WaveOutAudioSink");
  return clsid;
}

const Tv::ClassDefinition* WaveOutAudioSinkBinding::GetClassDefinition() {
  static const Tv::ClassDefinition* definition = nullptr;
  if (!definition) definition = BuildClassDefinition();
  return definition;
}

PyObject* WaveOutAudioSinkBinding::PyNew(PyTypeObject*, PyObject* args, PyObject* kwds) {
  return TavikCreateInstanceFromPython(GetClassDefinition()->clsid[0], args, kwds);
}

bool WaveOutAudioSinkBinding::CreateInstance(const Tv::IID& iid, void** out) {
  return CreateExposedObject<WaveOutAudioSinkObject>(GetClassDefinition(), iid, out);
}
