// The stand-in host's script module `tavikio`: host streams over bytes and over
// files, and the capture of what the stand-in waveOut device plays.
#define PY_SSIZE_T_CLEAN
#include "pycompat.h"

#include "tavik_host_objects.h"
#include "tavik_testing.h"
#include "waveout_testing.h"

namespace {

PyObject* StartAudioCapture(PyObject*, PyObject*) {
  waveout_testing::StartCapture();
  Py_RETURN_NONE;
}

PyObject* StopAudioCapture(PyObject*, PyObject*) {
  waveout_testing::StopCapture();
  Py_RETURN_NONE;
}

// [(channels, sample_rate, bytes of interleaved 16-bit samples)], one per device opened.
PyObject* TakeAudioCapture(PyObject*, PyObject*) {
  std::vector<waveout_testing::CapturedSegment> segments = waveout_testing::TakeCapture();
  PyObject* list = PyList_New(0);
  if (!list) return nullptr;
  for (const waveout_testing::CapturedSegment& segment : segments) {
    PyObject* item = Py_BuildValue("(IIy#)", segment.channels, segment.sampleRate,
                                   reinterpret_cast<const char*>(segment.samples.data()),
                                   Py_ssize_t(segment.samples.size() * sizeof(int16_t)));
    if (!item || PyList_Append(list, item) < 0) {
      Py_XDECREF(item);
      Py_DECREF(list);
      return nullptr;
    }
    Py_DECREF(item);
  }
  return list;
}

PyObject* OpenAudioDevices(PyObject*, PyObject*) { return PyLong_FromUnsignedLong(waveout_testing::OpenDeviceCount()); }

// The stand-in host's clock and waveOut devices run `factor` times faster than
// real time. Takes effect for clocks started afterwards.
PyObject* SetSpeed(PyObject*, PyObject* args) {
  double factor = 1;
  if (!PyArg_ParseTuple(args, "d:set_speed", &factor)) return nullptr;
  if (!(factor > 0)) {
    PyErr_SetString(PyExc_ValueError, "the speed must be above 0");
    return nullptr;
  }
  tavik_testing::SetTimestampFrequency(static_cast<uint64_t>(10000000 / factor));
  waveout_testing::SetPlaybackSpeed(factor);
  Py_RETURN_NONE;
}

PyMethodDef g_functions[] = {
    {"set_speed", SetSpeed, METH_VARARGS,
     "set_speed(factor): the host clock and the waveOut devices run factor times faster than real time"},
    {"start_audio_capture", StartAudioCapture, METH_NOARGS, "keep every sample the waveOut device plays from now on"},
    {"stop_audio_capture", StopAudioCapture, METH_NOARGS, "stop keeping played samples"},
    {"take_audio_capture", TakeAudioCapture, METH_NOARGS,
     "[(channels, sample_rate, samples as bytes)] kept so far, one entry per device opened"},
    {"open_audio_devices", OpenAudioDevices, METH_NOARGS, "waveOut devices open now"},
    {nullptr, nullptr, 0, nullptr}};

}  // namespace

MODULE_INIT_FUNC(tavikio) {
  PyObject* module = Py_InitModule4_64("tavikio", g_functions, "Streams and devices of the stand-in host", nullptr,
                                       PYTHON_API_VERSION);
  if (!module) return nullptr;
  tavik_host::RegisterStreamClasses(module);
  return module;
}
