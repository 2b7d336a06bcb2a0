// The audio output through which the controller plays the decoded audio and
// reads its media clock. A sink takes the PCM frames out of the audio decoder's
// queue by itself and reports how far playback has come.
#pragma once

#include <stdint.h>

#include "iaudiodecoder.h"
#include "iroot.h"
#include "metadata.h"

class IAudioSink {
 public:
  // A sink is destroyed by the host object model, never by the controller.
  virtual ~IAudioSink() {}
  // Starts playback, or goes on when it already runs. Called at each step into
  // PLAYING from INITIAL_BUFFERING, always with the same two pointers, which stay
  // valid until Stop.
  virtual void Start(const AudioMetadata* metadata, PcmFrameQueue* queue) = 0;
  // Ends playback; once it returns the sink touches neither pointer. The caller
  // ends the queue first, so that a consumer blocked on it wakes.
  virtual void Stop() = 0;
  // Nested: the sink is paused while more pauses than resumes have been made.
  virtual void Pause() = 0;
  virtual void Resume() = 0;
  // ns of media time being heard; restarts from the timestamp of the last
  // zero-sample marker frame taken from the queue.
  virtual uint64_t GetPosition() = 0;
  // True once everything up to the end of an ended queue has been played.
  virtual bool IsFinished() = 0;
};

// The script-visible interface of sinks, through which the player receives its
// sink argument. Adds nothing to IRoot; a sink class derives from it first and
// from IAudioSink second.
class IAudioSinkExposed : public IRoot {
 public:
  static const Tv::IID& GetIID() {
    static const Tv::IID iid("IAudioSinkExposed");
    return iid;
  }

 protected:
  ~IAudioSinkExposed() = default;
};
