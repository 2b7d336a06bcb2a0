// The audio sink that plays through the Windows waveOut device on a playback
// thread of its own. The device plays straight out of the decoder's PCM frames:
// each written header points at a frame's samples, and the frame stays held
// until its header is used again or the device closes.
#pragma once

#include <mmsystem.h>
#include <stdint.h>
#include <windows.h>

#include <atomic>

#include "framequeue.h"
#include "iaudiosink.h"
#include "zundmutex.h"

class WaveOutAudioSink : public IAudioSink {
 public:
  static constexpr uint32_t kHeaderCount = 10;

  WaveOutAudioSink();
  ~WaveOutAudioSink() override;

  WaveOutAudioSink(const WaveOutAudioSink&) = delete;
  WaveOutAudioSink& operator=(const WaveOutAudioSink&) = delete;

  // Script thread. Starts the playback thread when none runs; a thread that has
  // ended or is ending (end of data, failed open, stopped) is replaced.
  void Start(const AudioMetadata* metadata, PcmFrameQueue* queue) override;
  // The thread that destroys the controller. The queue must be ended or non-empty.
  void Stop() override;
  void Pause() override;
  void Resume() override;
  uint64_t GetPosition() override;
  bool IsFinished() override;

 private:
  static DWORD WINAPI ThreadProc(LPVOID sink);
  void PlaybackThread();
  enum class HeaderWait { Free, Stopped, MarkerQueued };
  // Polls every 1 ms until the device has finished with the header (then
  // unprepared), a stop is requested, or a marker waits in the queue.
  HeaderWait WaitForHeader(WAVEHDR& header, PcmFrameQueue* queue);
  // Before a new thread starts: a marker at the front of the queue rebases the
  // position at once.
  void TakeWaitingMarker(PcmFrameQueue* queue);
  // Waits, polling every 10 ms, until no written header is left unplayed.
  void WaitForPlaybackEnd();
  // Opens the device for the description's format, paused while pauses are outstanding.
  bool OpenDevice();
  // m_waveOutMutex held.
  void CloseDevice();
  // The device count scaled to whole microseconds first, then to ns.
  uint64_t DeviceSamplesToNs(uint64_t samples) const;

  HWAVEOUT device = nullptr;         // written by the playback thread under m_waveOutMutex
  WAVEHDR headers[kHeaderCount] = {};  // playback thread only (the device updates their flags)
  // Borrowed from the controller between Start and Stop; stored by the script
  // thread, read by the playback thread.
  std::atomic<const AudioMetadata*> audioMetadata{nullptr};
  std::atomic<PcmFrameQueue*> pcmQueue{nullptr};
  int32_t pauseCount = 0;  // guarded by m_waveOutMutex
  std::atomic<bool> finished{false};       // set by the playback thread once all data has played
  std::atomic<bool> stopRequested{false};  // set by Stop and the destructor
  // Set by the playback thread once it will read no more frames (end of data,
  // failed open); tells Start that the thread must be replaced.
  std::atomic<bool> playbackEnding{false};
  HANDLE thread = nullptr;  // the thread that calls Start and Stop
  ZundMutex m_waveOutMutex;  // guards device, pauseCount, playedNs, baseNs
  int64_t playedNs = 0;  // ns the device had played when it was last closed at the end; 0 after a marker
  int64_t baseNs = 0;    // timestamp of the last marker frame
};
