// The host audio module's input manager and the callback interface of the sinks
// that feed it. A sink registers with the manager; while the manager's input is
// started it pulls 16-bit interleaved samples by calling the sink's FillBuffer
// from a thread of its own choosing. Declared only.
#pragma once

#include <stdint.h>

#include "iroot.h"

// One pull: where the samples go and how many fit.
struct AudioInputRequest {
  int32_t capacity;  // room in `buffer`, in samples of all channels
  int32_t channels;  // the count by which samples are counted into sample frames; never 0
  int16_t* buffer;   // interleaved samples
};

class IAudioInputSink : public IRoot {
 public:
  static const Tv::IID& GetIID() {
    static const Tv::IID iid("IAudioInputSink");
    return iid;
  }

  // The manager's thread. Writes at most request.capacity samples and returns
  // the sample frames written (samples / request.channels).
  virtual int32_t FillBuffer(const AudioInputRequest& request) = 0;

 protected:
  ~IAudioInputSink() = default;
};

class IAudioInputMgr : public IRoot {
 public:
  static const Tv::IID& GetIID() {
    static const Tv::IID iid("IAudioInputMgr");
    return iid;
  }

  // The sink whose FillBuffer the manager calls, and only while its input is
  // started. Borrowed: the manager takes no reference.
  virtual bool RegisterInputSink(IAudioInputSink* sink) = 0;
  // Pulling begins, in this format.
  virtual bool StartInput(int32_t channels, int32_t bitsPerSample, int32_t sampleRate) = 0;
  // Any thread, also from inside FillBuffer. Once it returns no further call of
  // FillBuffer is made until the next StartInput.
  virtual bool StopInput() = 0;
  // 0 to 1.
  virtual bool SetVolume(float volume) = 0;

 protected:
  ~IAudioInputMgr() = default;
};
