// Test support for the audio sink tests: a PCM frame pool that counts what comes
// back, frames with recognisable samples, and a generous wait on a condition.
#pragma once

#include <stdint.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "framequeue.h"
#include "iaudiodecoder.h"
#include "metadata.h"
#include "tavikcore.h"

// Polls `condition` every millisecond for up to a minute; true once it holds.
template <typename Condition>
bool WaitUntil(Condition condition) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Stands in for the audio decoder's pool: frames come back here and are freed.
class CountingPcmPool : public FrameOwner<PcmFrame> {
 public:
  void Release(PcmFrame* frame) override {
    ZUNDFreeWithTracking(frame);
    released.fetch_add(1, std::memory_order_relaxed);
  }
  uint64_t Released() const { return released.load(std::memory_order_relaxed); }

  // A frame whose every sample holds `value`.
  static PcmFrame* Make(uint32_t channels, uint32_t samples, int64_t timestamp, int16_t value) {
    PcmFrame* frame = PcmFrame::Allocate(channels, samples);
    frame->channels = channels;
    frame->samples = samples;
    frame->timestamp = timestamp;
    for (uint64_t i = 0; i < uint64_t{channels} * samples; ++i) frame->data[i] = value;
    return frame;
  }
  static PcmFrame* Marker(int64_t timestamp) { return Make(0, 0, timestamp, 0); }

 private:
  std::atomic<uint64_t> released{0};
};
