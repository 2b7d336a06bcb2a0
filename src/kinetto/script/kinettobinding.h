// The player's script class: its class definition (interfaces, the seven
// methods with docs and signatures, the ten attributes), its script type, its
// creator, and the wrappers through which scripts drive a Kinetto.
#pragma once

#include "pycompat.h"

#include <map>
#include <string>

#include "errorstatus.h"
#include "scriptconversion.h"
#include "tavikscript.h"

class Kinetto;
struct InitResult;
class ITavikStream;
class IAudioSinkExposed;

struct KinettoBinding {
  static const Tv::Clsid& GetClsid();
  // Built on the first call (while the library loads), then the same record.
  static const Tv::ClassDefinition* GetClassDefinition();
  static PyObject* PyNew(PyTypeObject* type, PyObject* args, PyObject* kwds);
  static bool CreateInstance(const Tv::IID& iid, void** out);

  using InitMethod = InitResult (Kinetto::*)(ITavikStream*, IAudioSinkExposed*, uint32_t, bool);
  using VideoInfoMethod = ErrorStatus (Kinetto::*)(std::map<std::string, int32_t>&);
  // Converts the four __init__ arguments and calls; false only when they were refused.
  static bool CallInit(BoundMethod<Kinetto, InitMethod> bound, PyObject* args, InitResult& result, PyObject*& out);
  static bool CallGetVideoInfo(BoundMethod<Kinetto, VideoInfoMethod> bound, PyObject* args, ErrorStatus& status,
                               PyObject*& out);
  static void BuildInitSignature(Tv::TavikExposureFunctionSignature& signature);

  // Methods.
  static PyObject* PyInit(PyObject* self, PyObject* args);
  static PyObject* PyPause(PyObject* self, PyObject* args);
  static PyObject* PyResume(PyObject* self, PyObject* args);
  static PyObject* PySeek(PyObject* self, PyObject* args);
  static PyObject* PyGetVideoInfo(PyObject* self, PyObject* args);
  static PyObject* PyValidate(PyObject* self, PyObject* args);
  static PyObject* PyClearTextures(PyObject* self, PyObject* args);

  // Attributes.
  static PyObject* GetState(PyObject* self);
  static PyObject* GetIsPaused(PyObject* self);
  static PyObject* GetBgraTexture(PyObject* self);
  static PyObject* SetBgraTexture(PyObject* self, PyObject* value);
  static PyObject* GetMediaTime(PyObject* self);
  static PyObject* GetDuration(PyObject* self);
  static PyObject* GetDownloadedMediaTime(PyObject* self);
};
