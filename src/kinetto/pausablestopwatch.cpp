/*
 * Sums ticks over running stretches: the first pause banks the open stretch, and the last resume
 * opens a new one.
 */
#include "pausablestopwatch.h"

#include "tavikcore.h"

void PausableStopwatch::Start() {
  started = true;
  start = ZundGetTimestamp();
  frequency = ZundGetTimestampFrequency();
  accumulated = 0;
}

void PausableStopwatch::Pause() {
  if (pauseCount == 0) accumulated += ZundGetTimestamp() - start;
  ++pauseCount;
}

void PausableStopwatch::Resume() {
  --pauseCount;
  if (pauseCount == 0) start = ZundGetTimestamp();
}

// At 10000000 ticks per second, 25 ticks give 2 whole microseconds, so 2000 ns.
uint64_t PausableStopwatch::ElapsedNs() const {
  if (!started) return 0;
  uint64_t ticks = accumulated;
  if (pauseCount <= 0) ticks += ZundGetTimestamp() - start;
  // Scaled to whole microseconds first; the product wraps modulo 2^64.
  return ticks * 1000000u / frequency * 1000u;
}
