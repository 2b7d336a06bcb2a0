#include "waveoutaudiosink.h"

#include <string.h>

namespace {

// The device updates a queued header's flags on its own thread.
DWORD HeaderFlags(const WAVEHDR& header) { return __atomic_load_n(&header.dwFlags, __ATOMIC_RELAXED); }

bool IsPlaying(const WAVEHDR& header) {
  return (HeaderFlags(header) & (WHDR_PREPARED | WHDR_DONE)) == WHDR_PREPARED;
}

}  // namespace

WaveOutAudioSink::WaveOutAudioSink() : m_waveOutMutex("WaveOutAudioSink", "m_waveOutMutex", 0) {}

WaveOutAudioSink::~WaveOutAudioSink() {
  if (thread) {
    stopRequested.store(true, std::memory_order_relaxed);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    thread = nullptr;
  }
  audioMetadata.store(nullptr, std::memory_order_relaxed);
  pcmQueue.store(nullptr, std::memory_order_relaxed);
}

void WaveOutAudioSink::Start(const AudioMetadata* metadata, PcmFrameQueue* queue) {
  audioMetadata.store(metadata, std::memory_order_relaxed);
  pcmQueue.store(queue, std::memory_order_relaxed);
  if (thread && playbackEnding.load(std::memory_order_relaxed)) {
    // The old thread reads nothing more: cut its play-out short and replace it,
    // so that a seek back after the end of the audio is heard.
    stopRequested.store(true, std::memory_order_relaxed);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    thread = nullptr;
  }
  if (thread) return;
  // A sink stopped by an earlier controller plays again for the next one.
  stopRequested.store(false, std::memory_order_relaxed);
  finished.store(false, std::memory_order_relaxed);
  playbackEnding.store(false, std::memory_order_relaxed);
  TakeWaitingMarker(queue);
  thread = CreateThread(nullptr, 0, &WaveOutAudioSink::ThreadProc, this, 0, nullptr);
}

void WaveOutAudioSink::TakeWaitingMarker(PcmFrameQueue* queue) {
  // No thread runs and the device is closed: a seek's marker in front is
  // applied here, so the position is right before Start returns, with no
  // moment in which a new thread has taken it but not yet applied it.
  bool taken = false;
  int64_t timestamp = 0;
  queue->VisitFront([&](PcmFrame* front) {
    taken = front->samples == 0;
    timestamp = front->timestamp;
    return taken;
  });
  if (!taken) return;
  ZundScopedLock lock(m_waveOutMutex);
  playedNs = 0;
  baseNs = timestamp;
}

void WaveOutAudioSink::Stop() {
  if (thread) {
    stopRequested.store(true, std::memory_order_relaxed);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    thread = nullptr;
  }
  audioMetadata.store(nullptr, std::memory_order_relaxed);
  pcmQueue.store(nullptr, std::memory_order_relaxed);
  // The pauses and the media time of the controller that stopped us die with
  // it; the next controller makes and matches its own pauses and plays from 0
  // until its first marker.
  ZundScopedLock lock(m_waveOutMutex);
  pauseCount = 0;
  playedNs = 0;
  baseNs = 0;
}

void WaveOutAudioSink::Pause() {
  ZundScopedLock lock(m_waveOutMutex);
  if (device && pauseCount == 0) waveOutPause(device);
  ++pauseCount;
}

void WaveOutAudioSink::Resume() {
  ZundScopedLock lock(m_waveOutMutex);
  --pauseCount;
  if (device && pauseCount == 0) waveOutRestart(device);
}

uint64_t WaveOutAudioSink::DeviceSamplesToNs(uint64_t samples) const {
  uint64_t rate = static_cast<uint32_t>(audioMetadata.load(std::memory_order_relaxed)->sampleRate);
  return samples * 1000000u / rate * 1000u;
}

uint64_t WaveOutAudioSink::GetPosition() {
  // A seek's marker that a busy or starved thread has not taken yet already
  // sets the media time: the controller reads the clock in the tick that
  // starts us.
  if (PcmFrameQueue* queue = pcmQueue.load(std::memory_order_relaxed)) {
    bool markerWaits = false;
    int64_t markerTimestamp = 0;
    queue->VisitFront([&](PcmFrame* front) {
      markerWaits = front->samples == 0;
      markerTimestamp = front->timestamp;
      return false;
    });
    if (markerWaits) return static_cast<uint64_t>(markerTimestamp);
  }
  ZundScopedLock lock(m_waveOutMutex);
  if (device) {
    MMTIME time = {};
    time.wType = TIME_SAMPLES;
    waveOutGetPosition(device, &time, sizeof time);
    return DeviceSamplesToNs(time.u.sample) + static_cast<uint64_t>(baseNs);
  }
  return static_cast<uint64_t>(baseNs + playedNs);
}

bool WaveOutAudioSink::IsFinished() { return finished.load(std::memory_order_relaxed); }

DWORD WINAPI WaveOutAudioSink::ThreadProc(LPVOID sink) {
  static_cast<WaveOutAudioSink*>(sink)->PlaybackThread();
  return 0;
}

void WaveOutAudioSink::PlaybackThread() {
  // One held frame per header: the device reads its samples until the header is reused.
  FrameHandle<PcmFrame> held[kHeaderCount];
  uint32_t index = 0;
  PcmFrameQueue* queue = pcmQueue.load(std::memory_order_relaxed);

  while (!stopRequested.load(std::memory_order_relaxed)) {
    FrameHandle<PcmFrame> frame = queue->PopFront();
    if (!frame) {
      playbackEnding.store(true, std::memory_order_relaxed);
      WaitForPlaybackEnd();
      break;
    }

    if (frame->samples == 0) {
      // A marker starts a new stretch of media time: the device count restarts with the next open.
      ZundScopedLock lock(m_waveOutMutex);
      if (device) {
        CloseDevice();
        memset(headers, 0, sizeof headers);
        // Given back with the lock held: pool locks are always taken after it.
        for (auto& entry : held) entry.Reset();
        index = 0;
      }
      playedNs = 0;
      baseNs = frame->timestamp;
      frame.Reset();
      continue;
    }

    if (!device && !OpenDevice()) {
      playbackEnding.store(true, std::memory_order_relaxed);
      frame.Reset();
      break;
    }

    WAVEHDR& header = headers[index];
    HeaderWait wait = HeaderWait::Free;
    if (HeaderFlags(header) & WHDR_PREPARED) wait = WaitForHeader(header, queue);
    if (wait == HeaderWait::Stopped) {
      frame.Reset();
      break;
    }
    if (wait == HeaderWait::MarkerQueued) {
      // A seek cleared the queue after this frame was taken: it belongs to the
      // old position, and the marker behind it rebases without waiting for the
      // device to play out the old sound.
      frame.Reset();
      continue;
    }

    memset(&header, 0, sizeof header);
    header.lpData = reinterpret_cast<LPSTR>(frame->data);
    header.dwBufferLength = static_cast<uint32_t>(frame->channels * frame->samples * 2u);
    if (waveOutPrepareHeader(device, &header, sizeof header) == MMSYSERR_NOERROR) {
      waveOutWrite(device, &header, sizeof header);
      held[index] = std::move(frame);
      index = (index + 1) % kHeaderCount;
    } else {
      frame.Reset();
    }
  }

  {
    ZundScopedLock lock(m_waveOutMutex);
    if (device) {
      // Freeze the position before the count goes with the device.
      MMTIME time = {};
      time.wType = TIME_SAMPLES;
      waveOutGetPosition(device, &time, sizeof time);
      playedNs = static_cast<int64_t>(DeviceSamplesToNs(time.u.sample));
      CloseDevice();
    }
  }
  for (auto& entry : held) entry.Reset();
}

WaveOutAudioSink::HeaderWait WaveOutAudioSink::WaitForHeader(WAVEHDR& header, PcmFrameQueue* queue) {
  for (;;) {
    if (stopRequested.load(std::memory_order_relaxed)) return HeaderWait::Stopped;
    if (waveOutUnprepareHeader(device, &header, sizeof header) != WAVERR_STILLPLAYING) return HeaderWait::Free;
    // Looked at under the queue's lock: a clear on another thread may swap the front at any time.
    bool markerNext = false;
    queue->VisitFront([&](PcmFrame* next) {
      markerNext = next->samples == 0;
      return false;
    });
    if (markerNext) return HeaderWait::MarkerQueued;
    Sleep(1);
  }
}

void WaveOutAudioSink::WaitForPlaybackEnd() {
  for (;;) {
    bool playing = false;
    for (const WAVEHDR& header : headers) playing = playing || IsPlaying(header);
    if (!playing) {
      finished.store(true, std::memory_order_relaxed);
      return;
    }
    if (stopRequested.load(std::memory_order_relaxed)) return;
    Sleep(10);
  }
}

bool WaveOutAudioSink::OpenDevice() {
  const AudioMetadata* metadata = audioMetadata.load(std::memory_order_relaxed);
  WAVEFORMATEX format = {};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = static_cast<WORD>(metadata->channels);
  format.nSamplesPerSec = static_cast<DWORD>(metadata->sampleRate);
  // The decoder always delivers 16-bit samples, whatever bit depth the container declares.
  format.wBitsPerSample = 16;
  format.nBlockAlign = static_cast<WORD>(metadata->channels * 2);
  format.nAvgBytesPerSec = static_cast<DWORD>(static_cast<uint16_t>(metadata->channels * 2)) * format.nSamplesPerSec;
  format.cbSize = 0;

  ZundScopedLock lock(m_waveOutMutex);
  HWAVEOUT opened = nullptr;
  if (waveOutOpen(&opened, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) {
    device = nullptr;
    return false;
  }
  device = opened;
  // More pauses than resumes so far: start silent.
  if (pauseCount > 0) waveOutPause(device);
  return true;
}

void WaveOutAudioSink::CloseDevice() {
  waveOutReset(device);
  for (WAVEHDR& header : headers) {
    if (HeaderFlags(header) & WHDR_PREPARED) waveOutUnprepareHeader(device, &header, sizeof header);
  }
  waveOutClose(device);
  device = nullptr;
}
