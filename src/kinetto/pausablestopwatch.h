// A stopwatch on the host timestamp that pauses and resumes in nested pairs.
// The controller keeps two: one for buffering times, one as the media clock
// when no audio sink plays the file's audio. No lock: one thread uses each.
#pragma once

#include <stdint.h>

class PausableStopwatch {
 public:
  // Restarts from 0. The pause count is kept, so a stopwatch paused before its
  // first start stays paused until the matching resume.
  void Start();
  // Only the first of nested pauses stops the time; later ones only count.
  void Pause();
  // Undoes one pause; the time runs again once every pause has had its resume.
  void Resume();
  // ns with microsecond resolution; 0 until the first start.
  uint64_t ElapsedNs() const;

  bool IsStarted() const { return started; }
  bool IsPaused() const { return pauseCount > 0; }

 private:
  uint64_t start = 0;        // ticks: the last start, or the resume that ended the last pause
  uint64_t frequency = 0;    // ticks per second, read at each start
  uint64_t accumulated = 0;  // ticks gathered before the current pause
  bool started = false;      // never cleared
  int32_t pauseCount = 0;    // pauses not yet resumed
};
