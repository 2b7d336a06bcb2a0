// The Wwise sink's script class: its class definition (five interfaces, the
// __init__ method with its signature, the `volume` attribute), its script type,
// its creator and the wrappers through which scripts bind it to an audio input
// manager and set its volume.
#pragma once

#include "pycompat.h"

#include "tavikscript.h"

struct WwiseAudioSinkBinding {
  static const Tv::Clsid& GetClsid();
  // Built on the first call (while the library loads), then the same record.
  static const Tv::ClassDefinition* GetClassDefinition();
  static PyObject* PyNew(PyTypeObject* type, PyObject* args, PyObject* kwds);
  static bool CreateInstance(const Tv::IID& iid, void** out);

  // __init__(audioInputMgr): a quorin.AudioInputMgr, or None.
  static PyObject* PyInit(PyObject* self, PyObject* args);
  // The `volume` attribute, a float within 0 and 1.
  static PyObject* GetVolume(PyObject* self);
  static PyObject* SetVolume(PyObject* self, PyObject* value);
};
