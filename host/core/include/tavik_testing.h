// Hooks of the stand-in host core library for tests, benchmarks and the example
// player: counters of tracked memory, allocation failure injection, a manual
// clock, and the recorded statistics, profiler zones, log lines and mutex
// registrations. Not part of the host interface the module sees.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "tavikcore.h"

namespace tavik_testing {

// --- tracked memory ---
TAVIK_API uint64_t LiveBlocks();
TAVIK_API uint64_t LiveBytes();
TAVIK_API uint64_t LiveBlocksForTag(const char* tag);
// Total allocations ever made with this tag (successful ones).
TAVIK_API uint64_t AllocationsForTag(const char* tag);
// The next `count` allocations (only those with `tag`, when not null) return null.
TAVIK_API void FailNextAllocations(uint64_t count, const char* tag = nullptr);
// Every allocation (optionally only with `tag`) returns null until cleared.
TAVIK_API void FailAllAllocations(const char* tag = nullptr);
TAVIK_API void ClearAllocationFailures();
// Allocations refused by the hooks so far.
TAVIK_API uint64_t RefusedAllocations();

struct AllocationRecord {
  uint64_t size;
  std::string tag;
  std::string file;
  int32_t line;
};
// Starts recording every successful allocation; Take returns and clears the record.
TAVIK_API void StartAllocationLog();
TAVIK_API std::vector<AllocationRecord> TakeAllocationLog();

// --- clock (10,000,000 ticks a second) ---
// While the manual clock is on, ZundGetTimestamp returns the manual time.
TAVIK_API void UseManualClock(bool on, uint64_t startTicks = 0);
TAVIK_API void SetManualTime(uint64_t ticks);
TAVIK_API void AdvanceManualClock(uint64_t ticks);
// Replaces the frequency the host reports (0 restores 10,000,000).
TAVIK_API void SetTimestampFrequency(uint64_t ticksPerSecond);

// --- statistics ---
struct StatisticRecord {
  std::string name;
  std::string description;
  int32_t type = 0;
  bool flag = false;
  int64_t total = 0;
  uint64_t additions = 0;
  bool alive = false;
};
// False when no entry of that name was ever constructed.
TAVIK_API bool FindStatistic(const char* name, StatisticRecord* out);
TAVIK_API std::vector<std::string> StatisticNames();  // in construction order
TAVIK_API void ResetStatisticTotals();

// --- profiler zones ---
struct ZoneEvent {
  bool open;           // true when opened, false when closed
  std::string name;
  int32_t level;
  std::string thread;  // the thread's name (pthread name), or its id
  uint64_t threadId;
};
TAVIK_API std::vector<ZoneEvent> TakeZoneEvents();

// --- log ---
struct LogLine {
  std::string module;
  std::string channel;
  int32_t type;
  std::string text;
};
TAVIK_API std::vector<LogLine> TakeLogLines();
// Also print every line to stderr (for the example player).
TAVIK_API void EchoLogLines(bool on);

// --- mutex registrations ---
struct MutexRecord {
  const void* mutex;
  std::string owner;
  std::string member;
};
TAVIK_API std::vector<MutexRecord> RegisteredMutexes();
TAVIK_API uint64_t RegisteredMutexCount(const char* owner, const char* member);
TAVIK_API void ClearMutexRegistrations();

}  // namespace tavik_testing
