// The stand-in host audio module's input manager (IAudioInputMgr, script class
// `quorin.AudioInputMgr`) with its test hooks, for tests and the example player.
// While its input is started, a pull thread of its own calls the registered
// sink's FillBuffer with requests of a set size at the real-time rate of the
// format, and records what it received.
#pragma once

#include <stdint.h>

#include <vector>

#include "iaudioinputmgr.h"

typedef struct _object PyObject;

namespace tavik_host {

struct AudioInputFormat {
  int32_t channels;
  int32_t bitsPerSample;
  int32_t sampleRate;
};

// Test hooks of a manager. Callable from any thread.
class AudioInputHooks {
 public:
  // Sample frames per request (capacity = frames x channels); 1,024 by default.
  // Takes effect at the next pull.
  virtual void SetRequestFrames(uint32_t frames) = 0;
  virtual uint32_t GetRequestFrames() = 0;
  // Whether received samples are kept (counted either way); on by default.
  virtual void SetRecording(bool recording) = 0;
  // The samples handed over so far, interleaved, in pull order.
  virtual std::vector<int16_t> GetReceived() = 0;
  virtual uint64_t GetReceivedSampleCount() = 0;
  virtual void ClearReceived() = 0;
  virtual std::vector<float> GetVolumes() = 0;            // every SetVolume, in order
  virtual std::vector<AudioInputFormat> GetStarts() = 0;  // every StartInput, in order
  virtual uint64_t GetStopCount() = 0;
  virtual uint64_t GetPullCount() = 0;
  // Pulls that returned more frames than the request could hold, or a negative count.
  virtual uint64_t GetBadPullCount() = 0;
  virtual bool IsStarted() = 0;
  virtual IAudioInputSink* GetRegisteredSink() = 0;
  virtual uint64_t GetRegistrationCount() = 0;
  // Waits until at least `count` pulls in all have been made; false on the time limit.
  virtual bool WaitForPulls(uint64_t count, double timeoutSeconds) = 0;

 protected:
  ~AudioInputHooks() = default;
};

// A new manager with one reference that the caller owns.
TAVIK_API IAudioInputMgr* CreateAudioInputMgr();
TAVIK_API AudioInputHooks* GetAudioInputHooks(IAudioInputMgr* manager);

// Registers the class with the registry and makes it an attribute of `module`.
TAVIK_API void RegisterAudioInputClasses(PyObject* module);

}  // namespace tavik_host
