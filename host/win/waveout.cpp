// The stand-in waveOut device: each opened device has a thread that plays the
// written buffers in order at the format's sample rate against the real clock
// (or in steps, under the manual hook), marks them done, and counts the sample
// frames played since the open or the last reset.
#include <mmsystem.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "waveout_testing.h"

using SteadyClock = std::chrono::steady_clock;

// Simulates audio output by turning elapsed time into played frames. waveOutWrite queues a
// caller's header, CatchUpLocked works out how many frames are due since the anchor, and
// PlayFramesLocked uses them up and flags finished headers as done. The device's thread sleeps
// until the head buffer should end, but most calls also catch up themselves, so their answers do
// not depend on that thread having woken. The registry's one mutex guards all of this, and
// functions ending in Locked expect it to be held. Code that changes what decides whether a device
// runs catches it up first, then calls UpdateRunningLocked.
struct HWAVEOUT__ {
  WAVEFORMATEX format{};
  std::deque<WAVEHDR*> queue;  // written and not done, oldest first
  uint64_t headPlayed = 0;     // frames of queue.front() already played
  uint64_t played = 0;         // frames since the open or the last reset
  bool paused = false;
  bool closing = false;
  // While running, `played` should be anchorPlayed + elapsed since anchorTime at the rate.
  bool running = false;
  SteadyClock::time_point anchorTime;
  uint64_t anchorPlayed = 0;
  std::condition_variable wake;
  std::thread thread;
  // Shared with the registry's segment list; null when capture was off at the open.
  std::shared_ptr<waveout_testing::CapturedSegment> capture;
  uint64_t openOrder = 0;
};

namespace {

struct DeviceRegistry {
  std::mutex mutex;  // guards every device and everything below
  std::vector<HWAVEOUT> devices;
  // Counts down by one for each open made to fail; 0 means opens proceed normally.
  uint32_t failOpens = 0;
  uint32_t failPrepares = 0;
  bool capturing = false;
  std::vector<std::shared_ptr<waveout_testing::CapturedSegment>> segments;
  double speed = 1.0;
  bool manual = false;
  uint64_t opens = 0;
  uint64_t closes = 0;
};

DeviceRegistry& Registry() {
  static DeviceRegistry* registry = new DeviceRegistry;  // never destroyed: devices may close late at exit
  return *registry;
}

// The client polls the flags without a call, so the device changes them atomically.
void SetFlags(WAVEHDR* header, DWORD set, DWORD clear) {
  // The load and the store are separate steps, so two writers could lose a change; the device's
  // own writers are kept apart by the registry lock. A bit in both `set` and `clear` ends up
  // cleared.
  DWORD flags = __atomic_load_n(&header->dwFlags, __ATOMIC_RELAXED);
  __atomic_store_n(&header->dwFlags, (flags | set) & ~clear, __ATOMIC_RELAXED);
}

DWORD Flags(const WAVEHDR* header) { return __atomic_load_n(&header->dwFlags, __ATOMIC_RELAXED); }

bool IsOpenLocked(DeviceRegistry& registry, HWAVEOUT device) {
  // Looks for the pointer value without dereferencing it, so a handle that was already closed can
  // be turned down.
  return device && std::find(registry.devices.begin(), registry.devices.end(), device) != registry.devices.end();
}

uint64_t FramesOf(const HWAVEOUT__& device, const WAVEHDR* header) {
  // Rounds down, so a trailing part of a frame is not played: 1027 bytes at 4 bytes per frame give
  // 256 frames. FormatSupported has ruled out a zero nBlockAlign.
  return header->dwBufferLength / device.format.nBlockAlign;
}

void CaptureLocked(HWAVEOUT__& device, const WAVEHDR* header, uint64_t frames) {
  // Segments hold 16-bit samples, so the segment of an 8-bit device stays empty.
  if (!device.capture || device.format.wBitsPerSample != 16 || frames == 0) return;
  const int16_t* samples = reinterpret_cast<const int16_t*>(header->lpData);
  // The copy is counted in samples, not frames: 100 stereo frames append 200 values. It is taken
  // when the buffer ends or is reset, so it shows what the memory holds then, not at the write.
  device.capture->samples.insert(device.capture->samples.end(), samples, samples + frames * device.format.nChannels);
}

void CompleteHeadLocked(HWAVEOUT__& device) {
  WAVEHDR* header = device.queue.front();
  CaptureLocked(device, header, FramesOf(device, header));
  device.queue.pop_front();
  device.headPlayed = 0;
  // Has to come last: the client polls without the lock and may reuse or free the buffer as soon
  // as it sees WHDR_DONE, so the capture and the removal from the queue must be over.
  SetFlags(header, WHDR_DONE, WHDR_INQUEUE);
}

// Plays up to `frames` from the queue; buffers of no whole frame complete at once.
void PlayFramesLocked(HWAVEOUT__& device, uint64_t frames) {
  // With buffers of 100 and 50 frames and 120 to play, the first is used up and completed, then 20
  // go to the second and the loop returns with headPlayed at 20. Frames left over when the queue
  // runs empty are dropped and not added to `played`.
  while (!device.queue.empty()) {
    uint64_t left = FramesOf(device, device.queue.front()) - device.headPlayed;
    if (left == 0) {
      CompleteHeadLocked(device);
      continue;
    }
    // Tested after the completion check, so a buffer that used the last of `frames` is still
    // marked done in this call.
    if (frames == 0) return;
    uint64_t step = std::min(frames, left);
    device.headPlayed += step;
    device.played += step;
    frames -= step;
  }
}

double FramesPerSecond(const DeviceRegistry& registry, const HWAVEOUT__& device) {
  return static_cast<double>(device.format.nSamplesPerSec) * registry.speed;
}

// Brings the real-time playback up to `now`; an underrun stops the device until the next write.
void CatchUpLocked(DeviceRegistry& registry, HWAVEOUT__& device, SteadyClock::time_point now) {
  if (!device.running) return;
  double seconds = std::chrono::duration<double>(now - device.anchorTime).count();
  // Counted from the anchor rather than from the last call, so rounding does not add up over many
  // calls. At 44100 Hz and speed 1, half a second after an anchor at 1000 gives 23050; if `played`
  // is 20000, 3050 frames are due.
  uint64_t due = device.anchorPlayed + static_cast<uint64_t>(seconds * FramesPerSecond(registry, device));
  // `played` can be ahead of the clock, for example after AdvancePlayback; the unsigned difference
  // would then wrap to a huge count.
  if (due > device.played) PlayFramesLocked(device, due - device.played);
}

// Call after every change of the queue, the pause or the hooks.
void UpdateRunningLocked(DeviceRegistry& registry, HWAVEOUT__& device, SteadyClock::time_point now) {
  bool shouldRun = !device.paused && !device.queue.empty() && !registry.manual && !device.closing;
  // The anchor moves just on the change from stopped to running, so time spent stopped is not
  // played. Moving it while running would lose the time since the last catch-up.
  if (shouldRun && !device.running) {
    device.anchorTime = now;
    device.anchorPlayed = device.played;
  }
  device.running = shouldRun;
  // Wakes the device thread so that it works out a new deadline, or stops waiting for one.
  device.wake.notify_all();
}

void DeviceThread(HWAVEOUT device) {
  DeviceRegistry& registry = Registry();
  std::unique_lock<std::mutex> lock(registry.mutex);
  while (!device->closing) {
    auto now = SteadyClock::now();
    CatchUpLocked(registry, *device, now);
    bool wasRunning = device->running;
    UpdateRunningLocked(registry, *device, now);
    if (!device->running) {
      // The lock is held from the check up to the wait, so a write or close in between cannot slip
      // past unnoticed.
      device->wake.wait(lock);
      continue;
    }
    if (!wasRunning) continue;  // just re-anchored; compute the deadline from the new anchor
    // The value `played` will have when the head buffer ends; a running device has a non-empty
    // queue. With 500 played, 200 of them from a head of 1000 frames, it is 1300; from an anchor
    // at 300 that is 1000 frames, or one second at 1000 Hz.
    uint64_t headEnd = device->played + FramesOf(*device, device->queue.front()) - device->headPlayed;
    double seconds = static_cast<double>(headEnd - device->anchorPlayed) / FramesPerSecond(registry, *device);
    // The cast to clock ticks cuts off the fraction. The extra microsecond puts the wake-up just
    // past the buffer's end, so that the next catch-up counts its last frame.
    auto deadline = device->anchorTime + std::chrono::duration_cast<SteadyClock::duration>(
                                             std::chrono::duration<double>(seconds)) +
                    std::chrono::microseconds(1);
    device->wake.wait_until(lock, deadline);
  }
}

bool FormatSupported(const WAVEFORMATEX* format) {
  if (!format || format->wFormatTag != WAVE_FORMAT_PCM) return false;
  if (format->nChannels == 0 || format->nChannels > 8) return false;
  if (format->wBitsPerSample != 8 && format->wBitsPerSample != 16) return false;
  if (format->nSamplesPerSec == 0 || format->nSamplesPerSec > 384000) return false;
  // 16-bit stereo must give 4. The checks above rule out zero channels and a zero rate, which
  // FramesOf and waveOutGetPosition rely on as divisors.
  return format->nBlockAlign == format->nChannels * format->wBitsPerSample / 8;
}

// Runs `action` on an open device with the registry locked; MMSYSERR_INVALHANDLE otherwise.
template <typename Action>
MMRESULT WithDevice(HWAVEOUT device, Action&& action) {
  DeviceRegistry& registry = Registry();
  // Held for the whole action, and not recursive: an action must not call another waveOut function
  // or a testing hook.
  std::lock_guard<std::mutex> lock(registry.mutex);
  if (!IsOpenLocked(registry, device)) return MMSYSERR_INVALHANDLE;
  return action(registry, *device);
}

}  // namespace

extern "C" {

MMRESULT waveOutOpen(LPHWAVEOUT device, UINT deviceId, LPCWAVEFORMATEX format, DWORD_PTR, DWORD_PTR,
                     DWORD flags) {
  if (!device) return MMSYSERR_INVALPARAM;
  if (deviceId != WAVE_MAPPER && deviceId != 0) return MMSYSERR_BADDEVICEID;
  if (flags != CALLBACK_NULL) return MMSYSERR_INVALFLAG;
  if (!FormatSupported(format)) return WAVERR_BADFORMAT;
  DeviceRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  // Comes after the argument checks, so a call with bad arguments does not use up a planned
  // failure.
  if (registry.failOpens > 0) {
    --registry.failOpens;
    return MMSYSERR_NOMEM;
  }
  HWAVEOUT created = new (std::nothrow) HWAVEOUT__;
  if (!created) return MMSYSERR_NOMEM;
  created->format = *format;
  created->format.cbSize = 0;
  created->openOrder = ++registry.opens;
  // Decided once, at the open: a device opened before StartCapture is not recorded, and one opened
  // while capturing goes on recording after StopCapture.
  if (registry.capturing) {
    created->capture = std::make_shared<waveout_testing::CapturedSegment>();
    created->capture->channels = format->nChannels;
    created->capture->sampleRate = format->nSamplesPerSec;
    registry.segments.push_back(created->capture);
  }
  registry.devices.push_back(created);
  // The new thread first blocks on the registry mutex, so it sees the device after this function
  // has finished with it.
  created->thread = std::thread(DeviceThread, created);
  *device = created;
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT device, LPWAVEHDR header, UINT headerSize) {
  return WithDevice(device, [&](DeviceRegistry& registry, HWAVEOUT__&) -> MMRESULT {
    if (!header || headerSize != sizeof(WAVEHDR) || !header->lpData) return MMSYSERR_INVALPARAM;
    if (Flags(header) & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    if (registry.failPrepares > 0) {
      --registry.failPrepares;
      return MMSYSERR_NOMEM;
    }
    SetFlags(header, WHDR_PREPARED, 0);
    return MMSYSERR_NOERROR;
  });
}

MMRESULT waveOutWrite(HWAVEOUT device, LPWAVEHDR header, UINT headerSize) {
  return WithDevice(device, [&](DeviceRegistry& registry, HWAVEOUT__& open) -> MMRESULT {
    if (!header || headerSize != sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
    DWORD flags = Flags(header);
    if (!(flags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    if (flags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    auto now = SteadyClock::now();
    CatchUpLocked(registry, open, now);
    SetFlags(header, WHDR_INQUEUE, WHDR_DONE);
    open.queue.push_back(header);
    // On an idle device this sets the anchor to now and wakes the thread; on a running one the new
    // buffer simply waits its turn.
    UpdateRunningLocked(registry, open, now);
    return MMSYSERR_NOERROR;
  });
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT device, LPWAVEHDR header, UINT headerSize) {
  return WithDevice(device, [&](DeviceRegistry& registry, HWAVEOUT__& open) -> MMRESULT {
    if (!header || headerSize != sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
    // Completes a buffer whose time is up but which the device thread has not yet handled;
    // otherwise it would be reported as still playing.
    CatchUpLocked(registry, open, SteadyClock::now());
    if (Flags(header) & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    SetFlags(header, 0, WHDR_PREPARED);
    return MMSYSERR_NOERROR;
  });
}

MMRESULT waveOutReset(HWAVEOUT device) {
  return WithDevice(device, [&](DeviceRegistry& registry, HWAVEOUT__& open) -> MMRESULT {
    auto now = SteadyClock::now();
    CatchUpLocked(registry, open, now);
    // Records just the part of the head buffer that was played; the buffers behind it were not
    // heard and add nothing.
    if (!open.queue.empty()) CaptureLocked(open, open.queue.front(), open.headPlayed);
    for (WAVEHDR* header : open.queue) SetFlags(header, WHDR_DONE, WHDR_INQUEUE);
    open.queue.clear();
    open.headPlayed = 0;
    open.played = 0;
    // The empty queue stops the device, so the next write that starts it anchors at a position of
    // 0.
    UpdateRunningLocked(registry, open, now);
    return MMSYSERR_NOERROR;
  });
}

MMRESULT waveOutPause(HWAVEOUT device) {
  return WithDevice(device, [&](DeviceRegistry& registry, HWAVEOUT__& open) -> MMRESULT {
    auto now = SteadyClock::now();
    // Must precede the pause: a device that is not running is not caught up, and the frames due
    // until now would be lost.
    CatchUpLocked(registry, open, now);
    open.paused = true;
    UpdateRunningLocked(registry, open, now);
    return MMSYSERR_NOERROR;
  });
}

MMRESULT waveOutRestart(HWAVEOUT device) {
  return WithDevice(device, [&](DeviceRegistry& registry, HWAVEOUT__& open) -> MMRESULT {
    open.paused = false;
    // Needs no catch-up: a paused device was not running, and starting it sets a new anchor. On a
    // device already running the anchor stays.
    UpdateRunningLocked(registry, open, SteadyClock::now());
    return MMSYSERR_NOERROR;
  });
}

MMRESULT waveOutGetPosition(HWAVEOUT device, LPMMTIME time, UINT timeSize) {
  return WithDevice(device, [&](DeviceRegistry& registry, HWAVEOUT__& open) -> MMRESULT {
    if (!time || timeSize < sizeof(MMTIME)) return MMSYSERR_INVALPARAM;
    CatchUpLocked(registry, open, SteadyClock::now());
    switch (time->wType) {
      case TIME_SAMPLES:
        time->u.sample = static_cast<DWORD>(open.played);
        break;
      case TIME_MS:
        // Multiplies first to keep the fraction of a second: 66150 frames at 44100 Hz give 1500
        // ms. The results here are cut to 32 bits, so a long playback wraps around.
        time->u.ms = static_cast<DWORD>(open.played * 1000 / open.format.nSamplesPerSec);
        break;
      default:  // an unsupported kind is answered in bytes, as the real device does
        time->wType = TIME_BYTES;
        time->u.cb = static_cast<DWORD>(open.played * open.format.nBlockAlign);
        break;
    }
    return MMSYSERR_NOERROR;
  });
}

MMRESULT waveOutClose(HWAVEOUT device) {
  DeviceRegistry& registry = Registry();
  std::unique_lock<std::mutex> lock(registry.mutex);
  if (!IsOpenLocked(registry, device)) return MMSYSERR_INVALHANDLE;
  // Lets a close succeed when the last buffer's time has just run out.
  CatchUpLocked(registry, *device, SteadyClock::now());
  if (!device->queue.empty()) return WAVERR_STILLPLAYING;
  // Removed before the lock is given up, so other calls made during the join find the handle
  // invalid.
  registry.devices.erase(std::find(registry.devices.begin(), registry.devices.end(), device));
  ++registry.closes;
  device->closing = true;
  device->wake.notify_all();
  // The device thread needs this mutex to leave its wait and see `closing`; joining with it held
  // would deadlock. This is also why WithDevice is not used here.
  lock.unlock();
  device->thread.join();
  lock.lock();
  if (device->capture) {
    // A closed device's segment stays in the list until taken; mark it closed by dropping our share.
    device->capture.reset();
  }
  delete device;
  return MMSYSERR_NOERROR;
}

}  // extern "C"

namespace waveout_testing {

void FailNextOpens(uint32_t count) {
  std::lock_guard<std::mutex> lock(Registry().mutex);
  Registry().failOpens = count;
}

void FailNextPrepares(uint32_t count) {
  std::lock_guard<std::mutex> lock(Registry().mutex);
  Registry().failPrepares = count;
}

void ClearFailures() {
  std::lock_guard<std::mutex> lock(Registry().mutex);
  Registry().failOpens = 0;
  Registry().failPrepares = 0;
}

void StartCapture() {
  std::lock_guard<std::mutex> lock(Registry().mutex);
  Registry().capturing = true;
}

void StopCapture() {
  std::lock_guard<std::mutex> lock(Registry().mutex);
  Registry().capturing = false;
}

std::vector<CapturedSegment> TakeCapture() {
  DeviceRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  std::vector<CapturedSegment> taken;
  std::vector<std::shared_ptr<CapturedSegment>> stillOpen;
  for (auto& segment : registry.segments) {
    taken.push_back(*segment);
    // The next call then returns just what was recorded after this one.
    segment->samples.clear();
    // One share is the list's own; a second belongs to a device not yet closed. Shares are given
    // and dropped under the registry lock, so the count is steady here.
    if (segment.use_count() > 1) stillOpen.push_back(segment);  // its device still writes to it
  }
  registry.segments = std::move(stillOpen);
  return taken;
}

void SetPlaybackSpeed(double factor) {
  DeviceRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto now = SteadyClock::now();
  for (HWAVEOUT device : registry.devices) {
    // Uses the old speed for the time up to now; with `speed` changed first, that time would be
    // counted at the new rate.
    CatchUpLocked(registry, *device, now);
    // UpdateRunningLocked sets a new anchor just for a device that is not running.
    device->running = false;  // re-anchored below at the new speed
  }
  registry.speed = factor > 0 ? factor : 1.0;
  for (HWAVEOUT device : registry.devices) UpdateRunningLocked(registry, *device, now);
}

void UseManualPlayback(bool on) {
  DeviceRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto now = SteadyClock::now();
  // Time up to now still counts under the old mode. Switching back sets a new anchor, so time
  // spent in manual mode is not played.
  for (HWAVEOUT device : registry.devices) CatchUpLocked(registry, *device, now);
  registry.manual = on;
  for (HWAVEOUT device : registry.devices) UpdateRunningLocked(registry, *device, now);
}

void AdvancePlayback(uint64_t sampleFrames) {
  DeviceRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  for (HWAVEOUT device : registry.devices) {
    // Each unpaused device gets the full count. A count of 0 still completes head buffers that
    // hold no whole frame.
    if (!device->paused) PlayFramesLocked(*device, sampleFrames);
  }
}

DeviceState GetDeviceState() {
  DeviceRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  DeviceState state;
  HWAVEOUT newest = nullptr;
  for (HWAVEOUT device : registry.devices) {
    // The highest openOrder marks the device opened last; with none open, the default state is
    // returned.
    if (!newest || device->openOrder > newest->openOrder) newest = device;
  }
  if (!newest) return state;
  CatchUpLocked(registry, *newest, SteadyClock::now());
  state.open = true;
  state.paused = newest->paused;
  state.samplesPlayed = newest->played;
  state.queuedBuffers = static_cast<uint32_t>(newest->queue.size());
  state.channels = newest->format.nChannels;
  state.sampleRate = newest->format.nSamplesPerSec;
  return state;
}

uint32_t OpenDeviceCount() {
  std::lock_guard<std::mutex> lock(Registry().mutex);
  return static_cast<uint32_t>(Registry().devices.size());
}

uint64_t TotalOpens() {
  std::lock_guard<std::mutex> lock(Registry().mutex);
  return Registry().opens;
}

uint64_t TotalCloses() {
  std::lock_guard<std::mutex> lock(Registry().mutex);
  return Registry().closes;
}

}  // namespace waveout_testing
