// Hooks of the stand-in waveOut device for tests, benchmarks and the example
// player: refuse opens or prepares, capture everything played, play in steps
// instead of against the real clock, and read the device's state.
#pragma once

#include <stdint.h>

#include <vector>

namespace waveout_testing {

// The next `count` calls of waveOutOpen (of waveOutPrepareHeader) fail with
// MMSYSERR_NOMEM and change nothing.
void FailNextOpens(uint32_t count);
void FailNextPrepares(uint32_t count);
void ClearFailures();

// One opened device's worth of played sound, interleaved 16-bit samples.
struct CapturedSegment {
  uint32_t channels = 0;
  uint32_t sampleRate = 0;
  std::vector<int16_t> samples;
};
// From StartCapture on, every sample that a device finishes playing is kept,
// one segment per opened device in the order of opening. A buffer counts once it
// is done; a reset keeps the part of the current buffer already played.
void StartCapture();
void StopCapture();
// The segments kept so far; closed devices' segments leave the list.
std::vector<CapturedSegment> TakeCapture();

// Playback speed relative to real time (1 by default); for tests of long files.
void SetPlaybackSpeed(double factor);
// While on, devices play only when AdvancePlayback is called.
void UseManualPlayback(bool on);
// Plays up to `sampleFrames` on every open device that is not paused.
void AdvancePlayback(uint64_t sampleFrames);

struct DeviceState {
  bool open = false;
  bool paused = false;
  uint64_t samplesPlayed = 0;  // since open or the last reset
  uint32_t queuedBuffers = 0;  // written and not yet done
  uint32_t channels = 0;
  uint32_t sampleRate = 0;
};
// The most recently opened device that is still open; `open` false when none.
DeviceState GetDeviceState();
uint32_t OpenDeviceCount();
// Successful opens and closes since the process started.
uint64_t TotalOpens();
uint64_t TotalCloses();

}  // namespace waveout_testing
