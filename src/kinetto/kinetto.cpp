#include "kinetto.h"

#include <stddef.h>
#include <string.h>

#include "kinettodeleter.h"
#include "script/kinettobinding.h"
#include "trackedbuffer.h"
#include "zundmemory.h"

void TrackedControllerDelete::operator()(VideoController* controller) const { ZundTrackedDelete(controller); }

namespace {

// A counted reference on the texture for the length of one call into it: the
// call may end the texture's last other reference.
class TextureCallGuard {
 public:
  explicit TextureCallGuard(IOstTextureRes* texture) : m_texture(texture) { m_texture->AddRef(); }
  ~TextureCallGuard() { m_texture->Release(); }
  TextureCallGuard(const TextureCallGuard&) = delete;
  TextureCallGuard& operator=(const TextureCallGuard&) = delete;

 private:
  IOstTextureRes* m_texture;
};

uint32_t TextureWidth(IOstTextureRes* texture) {
  TextureCallGuard guard(texture);
  return texture->GetWidth();
}

uint32_t TextureHeight(IOstTextureRes* texture) {
  TextureCallGuard guard(texture);
  return texture->GetHeight();
}

bool TextureIsValid(IOstTextureRes* texture) {
  TextureCallGuard guard(texture);
  return texture->IsValid();
}

void WriteFrame(IOstTextureRes* texture, const VideoFrame& frame) {
  {
    TextureCallGuard guard(texture);
    texture->WritePixels(0, 0, frame.width, frame.height, frame.pixels, frame.width * 4);
  }
  TextureCallGuard guard(texture);
  texture->SetAverageColor(frame.averageColor[0], frame.averageColor[1], frame.averageColor[2],
                           frame.averageColor[3]);
}

// A counted reference on the player for the length of an update: a callback may
// drop the script's last reference to it.
class PlayerReference {
 public:
  explicit PlayerReference(IRoot* player) : m_player(player) { m_player->AddRef(); }
  ~PlayerReference() { m_player->Release(); }  // may destroy the player: nothing may follow it
  PlayerReference(const PlayerReference&) = delete;
  PlayerReference& operator=(const PlayerReference&) = delete;

 private:
  IRoot* m_player;
};

TavikScriptCallbackStatus CallWithArguments(const TavikScriptCallback& callback, Kinetto* player, bool withSize,
                                            int width, int height) {
  if (!callback.IsValid()) return TavikScriptCallbackStatus(TavikScriptCallbackStatus::NoCallable);
  PyObject* playerObject = nullptr;
  if (player) {
    playerObject = TavikWrapObjectForPython(player);
  } else {
    Py_INCREF(Py_None);
    playerObject = Py_None;
  }
  PyObject* widthObject = withSize ? PyInt_FromLong(width) : nullptr;
  PyObject* heightObject = withSize ? PyInt_FromLong(height) : nullptr;
  PyObject* result = nullptr;
  if (playerObject && (!withSize || (widthObject && heightObject))) {
    result = withSize ? PyObject_CallFunctionObjArgs(callback.GetCallable(), playerObject, widthObject, heightObject,
                                                     nullptr)
                      : PyObject_CallFunctionObjArgs(callback.GetCallable(), playerObject, nullptr);
  }
  Py_XDECREF(heightObject);
  Py_XDECREF(widthObject);
  Py_XDECREF(playerObject);
  if (result) {
    Py_DECREF(result);
    return TavikScriptCallbackStatus(TavikScriptCallbackStatus::Called);
  }
  PyErr_Clear();  // what the callback raised goes no further
  return TavikScriptCallbackStatus(TavikScriptCallbackStatus::Raised);
}

}  // namespace

TavikScriptCallbackStatus InvokeScriptCallback(const TavikScriptCallback& callback, Kinetto* player) {
  return CallWithArguments(callback, player, false, 0, 0);
}

TavikScriptCallbackStatus InvokeScriptCallbackWithSize(const TavikScriptCallback& callback, Kinetto* player,
                                                       int width, int height) {
  return CallWithArguments(callback, player, true, width, height);
}

Kinetto::Kinetto() { TvOS->RegisterEventListener(static_cast<ITavikEvents*>(this), 0); }

Kinetto::~Kinetto() {
  TvOS->UnregisterEventListener(static_cast<ITavikEvents*>(this), 0);
  // The deleter destroys the controller off this thread and keeps the stream and
  // the sink referenced until that is done.
  KinettoDeleter::Schedule(m_video.release(), m_stream, m_audioSink);
  // The callbacks, then the texture's registration, go before the references do
  // (the members' own destruction order would be the reverse of this one).
  // (A player outliving the interpreter leaves its callables to their own destructors.)
  if (Py_IsInitialized()) {
    m_onCreateTextures.SetCallable(nullptr);
    m_onError.SetCallable(nullptr);
    m_onStateChange.SetCallable(nullptr);
  }
  m_texture.Set(nullptr);
  if (m_audioSink) m_audioSink->Release();
  m_audioSink = nullptr;
  if (m_stream) m_stream->Release();
  m_stream = nullptr;
}

const Tv::ClassDefinition* Kinetto::GetClassDefinition() { return KinettoBinding::GetClassDefinition(); }

bool Kinetto::Notify() {
  m_lastUploadedTimestamp = -1;
  return true;
}

InitResult Kinetto::Initialize(ITavikStream* stream, IAudioSinkExposed* sink, uint32_t audioTrackIndex,
                               bool looped) {
  InitResult result;
  if (!stream) {
    result.code = 12;
    result.message = "need a valid stream";
    return result;
  }
  // The previous playback goes first, joining its threads here.
  m_video.reset();
  IAudioSink* audioSink = sink ? dynamic_cast<IAudioSink*>(sink) : nullptr;
  void* block = ZUNDMallocWithTracking(sizeof(VideoController), "Kinetto.m_video", "kinetto.cpp", 120);
  if (block) {
    m_video.reset(::new (block) VideoController(static_cast<IZundStream*>(stream), audioSink,
                                                static_cast<int>(audioTrackIndex), looped));
  }

  stream->AddRef();
  if (m_stream) m_stream->Release();
  m_stream = stream;

  if (sink) sink->AddRef();
  if (m_audioSink) m_audioSink->Release();
  m_audioSink = sink;
  return result;
}

void Kinetto::Update() {
  VideoController* video = m_video.get();
  if (!video) return;
  PlayerReference keepAlive(this);

  video->Update();
  const ControllerErrors errors = video->GetErrors();
  if (errors.parserError != 0 || errors.audioError != 0 || errors.videoError != 0) {
    if (m_errorStatus.IsOk()) {
      m_errorStatus = ErrorStatus(errors.parserError, errors.audioError, errors.videoError);
      if (m_onError.IsValid()) InvokeScriptCallback(m_onError, this);
    }
    return;
  }

  const int32_t state = video->GetState();
  if (state != m_lastReportedState) {
    if (m_onStateChange.IsValid()) InvokeScriptCallback(m_onStateChange, this);
    m_lastReportedState = state;
    if (!IsCurrentController(video)) return;  // the callback started another playback
  }
  UploadHeadPicture(video);
}

void Kinetto::UploadHeadPicture(VideoController* video) {
  if (!m_texture.Get()) {
    if (!m_onCreateTextures.IsValid()) return;
    if (VideoFrame* frame = video->PeekCurrentFrame())
      InvokeScriptCallbackWithSize(m_onCreateTextures, this, static_cast<int>(frame->width),
                                   static_cast<int>(frame->height));
    return;
  }

  if (video->GetState() < PLAYING || !video->GetVideoDecoder()) return;
  VideoFrame* frame = video->GetVideoDecoder()->GetOutputQueue()->Peek(0);
  if (!frame || frame->timestamp == m_lastUploadedTimestamp) return;

  IOstTextureRes* texture = m_texture.Get();
  if (!TextureIsValid(texture) || TextureWidth(texture) != frame->width || TextureHeight(texture) != frame->height) {
    InvokeScriptCallbackWithSize(m_onCreateTextures, this, static_cast<int>(frame->width),
                                 static_cast<int>(frame->height));
    // The callback may have seeked (the frame went back to its pool) or started
    // another playback: read the controller and the head frame again.
    if (!IsCurrentController(video) || !video->GetVideoDecoder()) return;
    frame = video->GetVideoDecoder()->GetOutputQueue()->Peek(0);
    if (!frame) return;
  }

  texture = m_texture.Get();
  if (texture && TextureWidth(texture) == frame->width && TextureHeight(texture) == frame->height)
    WriteFrame(texture, *frame);
  // Also when nothing was written: a picture whose size did not match is not tried again.
  m_lastUploadedTimestamp = frame->timestamp;
}

void Kinetto::Pause() {
  if (m_video) m_video->Pause();
}

void Kinetto::Resume() {
  if (m_video) m_video->Resume();
}

void Kinetto::Seek(uint64_t ns) {
  if (m_video) m_video->Seek(ns);
}

int32_t Kinetto::GetState() { return m_video ? static_cast<int32_t>(m_video->GetState()) : UNINITIALIZED; }

bool Kinetto::IsPaused() { return m_video ? m_video->IsPaused() : false; }

uint64_t Kinetto::GetMediaTime() { return m_video ? m_video->GetMediaTime() : 0; }

uint64_t Kinetto::GetDuration() {
  IVideoContainerParser* parser = m_video ? m_video->GetParser() : nullptr;
  return parser ? parser->GetDuration() : 0;
}

uint64_t Kinetto::GetDownloadedMediaTime() {
  IVideoContainerParser* parser = m_video ? m_video->GetParser() : nullptr;
  return parser ? parser->GetDownloadedMediaTime() : 0;
}

ErrorStatus Kinetto::GetVideoInfo(std::map<std::string, int32_t>& info) {
  if (!m_video) return ErrorStatus("video not initialized");
  IVideoContainerParser* parser = m_video->GetParser();
  // A controller without a reader (memory was exhausted) never gets its metadata.
  if (!parser || !parser->IsMetadataReady()) return ErrorStatus("video information is not yet parsed");
  const VideoMetadata* metadata = parser->GetVideoMetadata();
  info["width"] = metadata->width;
  info["height"] = metadata->height;
  info["hasAlpha"] = metadata->hasAlpha ? 1 : 0;
  return ErrorStatus();
}

ErrorStatus Kinetto::Validate() { return m_errorStatus; }

void Kinetto::ClearTextures() {
  IOstTextureRes* texture = m_texture.Get();
  if (!texture) return;
  const uint32_t width = texture->GetWidth();
  const uint32_t height = texture->GetHeight();
  if (width == 0 || height == 0) return;
  TrackedBuffer buffer("Kinetto::ClearTextures", static_cast<uint32_t>(height * width * 4));
  if (!buffer.data) return;
  memset(buffer.data, 0, buffer.size);
  texture->WritePixels(0, 0, width, height, buffer.data, width * 4);
  texture->SetAverageColor(0, 0, 0, 0);
}

IOstTextureRes* Kinetto::GetBgraTexture() { return m_texture.Get(); }

void Kinetto::SetBgraTexture(IOstTextureRes* texture) {
  m_texture.Set(texture);
  m_lastUploadedTimestamp = -1;
}

// The host reads these fields in place, at their offset from the object's start
// (the primary IRoot, which is the player's first base).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
uint64_t Kinetto::AudioSinkFieldOffset() { return offsetof(Kinetto, m_audioSink); }
uint64_t Kinetto::OnStateChangeFieldOffset() { return offsetof(Kinetto, m_onStateChange); }
uint64_t Kinetto::OnErrorFieldOffset() { return offsetof(Kinetto, m_onError); }
uint64_t Kinetto::OnCreateTexturesFieldOffset() { return offsetof(Kinetto, m_onCreateTextures); }
#pragma GCC diagnostic pop
