#include "wwiseaudiosink.h"

#include <string.h>

namespace {

constexpr uint64_t kNsPerSecond = 1000000000;
constexpr auto kRelaxed = std::memory_order_relaxed;

// A damaged container may declare a sample rate of 0 (or less): such a track
// has no position to report.
uint64_t UsableSampleRate(const AudioMetadata* metadata) {
  return metadata && metadata->sampleRate > 0 ? static_cast<uint64_t>(metadata->sampleRate) : 0;
}

}  // namespace

WwiseAudioSink::~WwiseAudioSink() {
  stopped.store(true, kRelaxed);
  IAudioInputMgr* manager = audioInputMgr.load(kRelaxed);
  if (manager) manager->StopInput();
  // Only now: the manager makes no pull once StopInput has returned.
  audioMetadata.store(nullptr, kRelaxed);
  pcmQueue.store(nullptr, kRelaxed);
  started.store(false, kRelaxed);
  if (manager) {
    audioInputMgr.store(nullptr, kRelaxed);
    manager->Release();
  }
}

void WwiseAudioSink::Init(IAudioInputMgr* manager) {
  if (manager) manager->AddRef();
  IAudioInputMgr* previous = audioInputMgr.exchange(nullptr, kRelaxed);
  if (previous) previous->Release();
  audioInputMgr.store(manager, kRelaxed);
  if (manager) manager->RegisterInputSink(this);
}

void WwiseAudioSink::Start(const AudioMetadata* metadata, PcmFrameQueue* queue) {
  audioMetadata.store(metadata, kRelaxed);
  pcmQueue.store(queue, kRelaxed);
  // No pull runs here: the input is stopped (never started, stopped, or
  // stopped by the callback itself before it set endOfStream).
  if (started.load(kRelaxed) && !endOfStream.load(kRelaxed)) return;
  stopped.store(false, kRelaxed);
  endOfStream.store(false, kRelaxed);
  ForgetPartialFrame();
  IAudioInputMgr* manager = audioInputMgr.load(kRelaxed);
  if (manager && metadata) {
    manager->StartInput(metadata->channels, metadata->bitDepth, metadata->sampleRate);
    manager->SetVolume(volume);
  }
  started.store(true, kRelaxed);
}

void WwiseAudioSink::Stop() {
  stopped.store(true, kRelaxed);
  IAudioInputMgr* manager = audioInputMgr.load(kRelaxed);
  if (manager) manager->StopInput();
  audioMetadata.store(nullptr, kRelaxed);
  pcmQueue.store(nullptr, kRelaxed);
  started.store(false, kRelaxed);
  // The controller that paused the sink is going; its pauses would otherwise
  // keep a re-initialised player's sink silent.
  pauseCount.store(0, kRelaxed);
}

void WwiseAudioSink::Pause() { pauseCount.store(pauseCount.load(kRelaxed) + 1, kRelaxed); }

void WwiseAudioSink::Resume() { pauseCount.store(pauseCount.load(kRelaxed) - 1, kRelaxed); }

uint64_t WwiseAudioSink::GetPosition() {
  const uint64_t sampleRate = UsableSampleRate(audioMetadata.load(kRelaxed));
  if (sampleRate == 0) return 0;
  return framesPlayed.load(kRelaxed) * kNsPerSecond / sampleRate;
}

bool WwiseAudioSink::IsFinished() { return endOfStream.load(kRelaxed) || stopped.load(kRelaxed); }

void WwiseAudioSink::SetVolume(float value) {
  if (!(value >= 0.0f)) value = 0.0f;  // below 0, or not a number
  if (value > 1.0f) value = 1.0f;
  volume = value;
  IAudioInputMgr* manager = audioInputMgr.load(kRelaxed);
  if (manager) manager->SetVolume(volume);
}

float WwiseAudioSink::GetVolume() { return volume; }

void WwiseAudioSink::ForgetPartialFrame() {
  partialFrame = nullptr;
  partialTimestamp = 0;
  partialOffset = 0;
}

WwiseAudioSink::Take WwiseAudioSink::TakeFrontFrame(PcmFrame* frame, const AudioInputRequest& request,
                                                    int32_t& written) {
  if (frame->samples == 0) {
    const uint64_t sampleRate = UsableSampleRate(audioMetadata.load(kRelaxed));
    framesPlayed.store(sampleRate * static_cast<uint64_t>(frame->timestamp) / kNsPerSecond, kRelaxed);
    ForgetPartialFrame();
    return Take::Marker;
  }
  const uint64_t total = static_cast<uint64_t>(frame->channels) * frame->samples;
  const uint64_t offset =
      (frame == partialFrame && frame->timestamp == partialTimestamp && partialOffset < total) ? partialOffset : 0;
  const int64_t remaining = static_cast<int64_t>(total - offset);
  const int64_t room = static_cast<int64_t>(request.capacity) - written;
  int16_t* output = request.buffer + written;
  if (remaining <= room) {
    memcpy(output, frame->data + offset, static_cast<size_t>(remaining) * sizeof(int16_t));
    written += static_cast<int32_t>(remaining);
    ForgetPartialFrame();
    return Take::Copied;
  }
  // A frame that does not fit waits for the next call, unless even an empty
  // request cannot hold it: then it would never fit, so hand over the whole
  // sample frames that fit now and keep the rest for the calls that follow.
  if (written > 0 || frame->channels == 0) return Take::Wait;
  const int64_t part = room / frame->channels * frame->channels;
  if (part <= 0) return Take::Wait;
  memcpy(output, frame->data + offset, static_cast<size_t>(part) * sizeof(int16_t));
  written += static_cast<int32_t>(part);
  partialFrame = frame;
  partialTimestamp = frame->timestamp;
  partialOffset = offset + static_cast<uint64_t>(part);
  return Take::Wait;
}

int32_t WwiseAudioSink::FillBuffer(const AudioInputRequest& request) {
  if (pauseCount.load(kRelaxed) > 0) return 0;
  PcmFrameQueue* queue = pcmQueue.load(kRelaxed);
  if (!queue || request.channels == 0) return 0;

  int32_t written = 0;  // samples of all channels
  bool atMarker = false;
  bool drained = false;
  for (;;) {
    Take taken = Take::Wait;
    // The look and the removal under one hold of the queue's lock, so that a
    // Clear (a seek) cannot slip between them and hand us another frame.
    const bool found = queue->VisitFront([&](PcmFrame* frame) {
      taken = TakeFrontFrame(frame, request, written);
      return taken != Take::Wait;
    });
    if (!found) {
      // Ended first, empty second: a frame pushed just before the end mark
      // shows in the count and is taken by the next call.
      drained = queue->IsEnded() && queue->Count() == 0;
      break;
    }
    if (taken == Take::Marker) {
      atMarker = true;
      break;
    }
    if (taken == Take::Wait) break;
  }

  const int32_t frames = written / request.channels;
  if (!atMarker) framesPlayed.store(framesPlayed.load(kRelaxed) + static_cast<uint64_t>(frames), kRelaxed);
  if (drained) OnEndOfStream();
  return frames;
}

void WwiseAudioSink::OnEndOfStream() {
  IAudioInputMgr* manager = audioInputMgr.load(kRelaxed);
  if (manager) manager->StopInput();
  // Last: once Start sees the flag, this call touches nothing more of the sink.
  endOfStream.store(true, kRelaxed);
}
