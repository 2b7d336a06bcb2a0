// The waveOut sink's script class: a class without methods or attributes whose
// objects a script hands to a player as its audio sink.
#pragma once

#include "pycompat.h"

#include "iaudiosink.h"
#include "tavikscript.h"
#include "waveoutaudiosink.h"

// The waveOut sink as a host object: the script-visible IRoot side first, the
// sink itself second, as every sink class is laid out.
class WaveOutAudioSinkObject : public IAudioSinkExposed, public WaveOutAudioSink {
 public:
  static const Tv::IID& GetIID() {
    static const Tv::IID iid("WaveOutAudioSink");
    return iid;
  }

  const Tv::ClassDefinition* GetClassDefinition() override;
};

struct WaveOutAudioSinkBinding {
  static const Tv::Clsid& GetClsid();
  // Built on the first call (while the library loads), then the same record.
  static const Tv::ClassDefinition* GetClassDefinition();
  static PyObject* PyNew(PyTypeObject* type, PyObject* args, PyObject* kwds);
  static bool CreateInstance(const Tv::IID& iid, void** out);
};
