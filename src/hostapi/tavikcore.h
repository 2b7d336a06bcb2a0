// Core services of the host library: tracked memory, time, statistics,
// profiler zones, logging, lock registration and sleeping. Declared only;
// the host implements them. Callable from any thread.
#pragma once

#include <stdint.h>

#if defined(_WIN32)
#define TAVIK_API __declspec(dllimport)
#else
#define TAVIK_API __attribute__((visibility("default")))
#endif

// A block of at least `size` bytes aligned for 64-bit fields, or null when memory
// is exhausted. `tag` and `file` are literals kept for accounting only.
extern "C" TAVIK_API void* ZUNDMallocWithTracking(uint64_t size, const char* tag, const char* file, int32_t line);
// Returns a block that ZUNDMallocWithTracking gave; null is ignored.
extern "C" TAVIK_API void ZUNDFreeWithTracking(void* block);

// A tick count that never decreases, and the ticks per second.
extern "C" TAVIK_API uint64_t ZundGetTimestamp();
extern "C" TAVIK_API uint64_t ZundGetTimestampFrequency();

// Blocks the calling thread for `milliseconds` (0 yields).
extern "C" TAVIK_API void ZundThreadSleep(uint32_t milliseconds);

struct ZundMutex;
// Called once for each ZundMutex right after its critical section is initialised.
extern "C" TAVIK_API void ZundRegisterMutex(ZundMutex* mutex, const char* ownerClassName, const char* memberName);

typedef int32_t ZundStatisticsType_t;

// A named statistics entry that lives as long as the module; the host keeps the total.
class TAVIK_API ZundStaticStatisticsEntry {
 public:
  ZundStaticStatisticsEntry(const char* name, bool flag, ZundStatisticsType_t type, const char* description);
  ~ZundStaticStatisticsEntry();
  ZundStaticStatisticsEntry(const ZundStaticStatisticsEntry&) = delete;
  ZundStaticStatisticsEntry& operator=(const ZundStaticStatisticsEntry&) = delete;

  void Add(int32_t value);
  const char* GetName() const;

 private:
  void* m_record;  // owned by the host
};

// Adds the ticks elapsed between construction and destruction to its entry.
class TAVIK_API ZundStatisticsStopwatch {
 public:
  explicit ZundStatisticsStopwatch(ZundStaticStatisticsEntry& entry);
  ~ZundStatisticsStopwatch();
  ZundStatisticsStopwatch(const ZundStatisticsStopwatch&) = delete;
  ZundStatisticsStopwatch& operator=(const ZundStatisticsStopwatch&) = delete;

 private:
  ZundStaticStatisticsEntry& m_entry;
  uint64_t m_start;
};

// Opens a profiler zone for the lifetime of the object.
class TAVIK_API tmTaskletZone {
 public:
  tmTaskletZone(int32_t level, const char* name);
  ~tmTaskletZone();
  tmTaskletZone(const tmTaskletZone&) = delete;
  tmTaskletZone& operator=(const tmTaskletZone&) = delete;

 private:
  const char* m_name;
};

// A log channel: which module and channel a line belongs to.
struct ZundLogChannel_t {
  int32_t version;         // 1
  const char* moduleName;  // "_kinetto"
  const char* channelName; // "Main"
  int16_t flags;           // 0
  int32_t reserved;        // 0
};

namespace ZUND {
enum LogType : int32_t { LogType_Info = 0, LogType_Warning = 1, LogType_Error = 2 };
// Logs `format` on the channel; the module's texts hold no "%" and pass no further arguments.
TAVIK_API void LogFuncChannel(const ZundLogChannel_t& channel, LogType type, int32_t flags, const char* format, ...);
}  // namespace ZUND
