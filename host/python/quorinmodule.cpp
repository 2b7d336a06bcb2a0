// The stand-in host audio module's script module `quorin`: the audio input
// manager class AudioInputMgr.
#include "pycompat.h"

#include "tavik_audioinput.h"

MODULE_INIT_FUNC(quorin) {
  PyObject* module = Py_InitModule4_64("quorin", nullptr, "The stand-in host audio module", nullptr,
                                       PYTHON_API_VERSION);
  if (!module) return nullptr;
  tavik_host::RegisterAudioInputClasses(module);
  return module;
}
