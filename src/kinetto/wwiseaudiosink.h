// The audio sink that feeds the host audio module's input manager, through which
// the audio reaches Wwise. It drives no device itself: the manager pulls 16-bit
// samples by calling FillBuffer from a thread of its own, and the sink keeps the
// media clock from the sample frames it has handed over.
//
// Threads: Init, SetVolume, GetVolume, Start, Pause, Resume, GetPosition and
// IsFinished run on the script thread; Stop on whatever thread destroys the
// controller; FillBuffer on the manager's thread. The sink has no lock of its
// own: the callback takes frames under the PCM queue's lock, and the manager
// makes no pull once StopInput has returned.
#pragma once

#include <stdint.h>

#include <atomic>

#include "framequeue.h"
#include "iaudioinputmgr.h"
#include "iaudiosink.h"

class WwiseAudioSink : public IAudioSinkExposed, public IAudioSink, public IAudioInputSink {
 public:
  static constexpr float kDefaultVolume = 0.7f;

  static const Tv::IID& GetIID() {
    static const Tv::IID iid("WwiseAudioSink");
    return iid;
  }

  WwiseAudioSink() = default;
  // Stops the input and drops the manager; the registration is not undone.
  ~WwiseAudioSink() override;

  WwiseAudioSink(const WwiseAudioSink&) = delete;
  WwiseAudioSink& operator=(const WwiseAudioSink&) = delete;

  // The first IRoot operation; defined with the script class.
  const Tv::ClassDefinition* GetClassDefinition() override;

  // Binds the sink to `manager` (null: to none) and registers it there. The new
  // reference is taken before the old one goes, so the same manager is safe.
  void Init(IAudioInputMgr* manager);

  // The first Start starts the input in the description's format, then sends
  // the volume; later ones only store the pointers again. A Start after Stop
  // (a re-initialised player) or after the end of the stream (a seek back once
  // the audio has ended) starts the input again.
  void Start(const AudioMetadata* metadata, PcmFrameQueue* queue) override;
  // Stops the input; the controller's pauses end with it.
  void Stop() override;
  void Pause() override;
  void Resume() override;
  // ns: the sample frames handed over since the last marker, from its timestamp.
  uint64_t GetPosition() override;
  bool IsFinished() override;

  // Clamped to 0..1 (NaN becomes 0), stored and passed on to the manager.
  void SetVolume(float value);
  float GetVolume();

  // The manager's pull. Whole decoded frames in queue order, never waiting; a
  // marker rebases the position and ends the call; an ended, drained queue
  // stops the input. A frame larger than any request is handed over in parts.
  int32_t FillBuffer(const AudioInputRequest& request) override;

 private:
  void OnEndOfStream();
  // Callback thread: copies as much of the front frame as the request allows.
  enum class Take { Copied, Marker, Wait };
  Take TakeFrontFrame(PcmFrame* frame, const AudioInputRequest& request, int32_t& written);
  void ForgetPartialFrame();

  // Borrowed from the controller between Start and Stop; stored by the script
  // thread, read by the callback.
  std::atomic<const AudioMetadata*> audioMetadata{nullptr};
  std::atomic<PcmFrameQueue*> pcmQueue{nullptr};
  std::atomic<bool> endOfStream{false};  // set by the callback once the queue has ended and drained
  std::atomic<bool> started{false};      // set by Start, cleared by Stop
  std::atomic<bool> stopped{false};      // set by Stop and the destructor
  std::atomic<uint64_t> framesPlayed{0};  // written by the callback, read by the script thread
  std::atomic<int32_t> pauseCount{0};     // written by the script thread, read by the callback
  float volume = kDefaultVolume;          // script thread only; always within 0 and 1
  // Counted reference, or null; taken and dropped on the script thread, read by the callback.
  std::atomic<IAudioInputMgr*> audioInputMgr{nullptr};

  // A front frame that did not fit a whole request and is being handed over in
  // parts: the frame, its timestamp (a pooled block may come back as another
  // frame after a Clear) and the samples of all channels already handed over.
  // Callback thread only, reset by Start while no pull runs.
  const PcmFrame* partialFrame = nullptr;
  int64_t partialTimestamp = 0;
  uint64_t partialOffset = 0;
};
