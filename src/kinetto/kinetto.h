// The script-visible player. A script creates it with a host stream (and
// optionally an audio sink, an audio track index and a loop flag), sets an
// output texture and callbacks; from then on every host event ticks its
// controller, reports state changes and the first error to the callbacks, and
// writes each new picture at the head of the video-frame queue into the
// texture. The host object model (RootRefLockWR<Kinetto>) creates, counts and
// destroys it; its tear-down hands the controller to KinettoDeleter.
//
// Used on the thread that runs the scripts only: script calls and host events.
#pragma once

#include "pycompat.h"

#include <stdint.h>

#include <map>
#include <memory>
#include <string>

#include "errorstatus.h"
#include "iaudiosink.h"
#include "inotify.h"
#include "iosttextureres.h"
#include "itavikstream.h"
#include "tavikobjects.h"
#include "tavikscript.h"
#include "tavikweakref.h"
#include "videocontroller.h"

// The result of Kinetto::Initialize: a host status code (0 success, 12 no
// stream) and its message ("" on success).
struct InitResult {
  int32_t code = 0;
  std::string message;
};

// Destroys a controller made in tracked memory.
struct TrackedControllerDelete {
  void operator()(VideoController* controller) const;
};
using ControllerPtr = std::unique_ptr<VideoController, TrackedControllerDelete>;

class Kinetto : public INotify, public ITavikEvents {
 public:
  static const Tv::IID& GetIID() {
    static const Tv::IID iid("Kinetto");
    return iid;
  }

  // Registers the player as a host event listener.
  Kinetto();
  // Unregisters, hands the controller, stream and sink to the deleter, then
  // drops the callbacks, the texture and its own references.
  ~Kinetto();

  Kinetto(const Kinetto&) = delete;
  Kinetto& operator=(const Kinetto&) = delete;

  const Tv::ClassDefinition* GetClassDefinition() override;
  // Forgets the last picture written, so the next update writes the head picture again.
  bool Notify() override;
  void OnHostEvent() override { Update(); }

  // Replaces the playback: the previous controller is destroyed first, on this thread.
  InitResult Initialize(ITavikStream* stream, IAudioSinkExposed* sink, uint32_t audioTrackIndex, bool looped);
  void Update();

  void Pause();
  void Resume();
  void Seek(uint64_t ns);
  int32_t GetState();
  bool IsPaused();
  uint64_t GetMediaTime();
  uint64_t GetDuration();
  uint64_t GetDownloadedMediaTime();
  // Fills "width", "height" and "hasAlpha" once the reader has the track descriptions.
  ErrorStatus GetVideoInfo(std::map<std::string, int32_t>& info);
  ErrorStatus Validate();
  // Fills the texture with zero bytes and a zero average colour.
  void ClearTextures();
  IOstTextureRes* GetBgraTexture();
  void SetBgraTexture(IOstTextureRes* texture);

  // Field offsets for the attributes that the host reads and writes in place.
  static uint64_t AudioSinkFieldOffset();
  static uint64_t OnStateChangeFieldOffset();
  static uint64_t OnErrorFieldOffset();
  static uint64_t OnCreateTexturesFieldOffset();

 private:
  // The texture part of an update (state PLAYING or later, no error).
  void UploadHeadPicture(VideoController* video);
  // True while `video` is still this player's controller: a callback may have
  // initialised the player again, destroying the controller the update held.
  bool IsCurrentController(const VideoController* video) const { return m_video.get() == video; }

  ControllerPtr m_video;
  ITavikStream* m_stream = nullptr;          // counted reference, or null
  IAudioSinkExposed* m_audioSink = nullptr;  // counted reference, or null; read in place by the host
  TavikWeakRef<IOstTextureRes> m_texture;
  int64_t m_lastUploadedTimestamp = -1;  // ns; -1: none taken yet
  int32_t m_lastReportedState = -1;      // -1: none reported yet
  ErrorStatus m_errorStatus;             // the first error, never cleared
  TavikScriptCallback m_onStateChange;
  TavikScriptCallback m_onError;
  TavikScriptCallback m_onCreateTextures;
};

// Calls callback(player); a callback that raises has its exception cleared.
TavikScriptCallbackStatus InvokeScriptCallback(const TavikScriptCallback& callback, Kinetto* player);
// Calls callback(player, width, height), likewise.
TavikScriptCallbackStatus InvokeScriptCallbackWithSize(const TavikScriptCallback& callback, Kinetto* player,
                                                       int width, int height);
