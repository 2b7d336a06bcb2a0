// The stand-in host core library: tracked memory with failure injection, a
// monotonic clock that tests can replace, statistics, profiler zones, log lines
// and mutex registrations, all recorded so that tests can read them.
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tavik_testing.h"
#include "tavikcore.h"

namespace {

// Each kind of record lives in its own function-local singleton: memory, clock, statistics and
// trace. The host functions write to them and the tavik_testing functions read, reset or steer
// them, so a test sets up a condition, runs the module and then inspects what was recorded. A
// mutex per singleton guards its containers, while the clock fields and the echo switch are
// atomics read without a lock. Tracked blocks carry a header that links them to their tag's
// counters, so they must be released through the matching free function.
constexpr uint64_t kDefaultFrequency = 10000000;
// Keeps the blocks we hand out aligned like malloc's own.
constexpr size_t kHeaderSize = 16;
constexpr uint32_t kBlockMagic = 0x4B56414Bu;
// When the list reaches this size, PushBounded drops the older half, so early registrations can
// disappear.
constexpr size_t kMaxMutexRecords = 100000;

// Sits directly in front of the pointer the caller gets, so the free function can find the size
// and tag again without a lookup.
struct BlockHeader {
  uint64_t size;
  uint32_t tagIndex;
  uint32_t magic;
};
// A larger header would overlap the first bytes of the caller's block.
static_assert(sizeof(BlockHeader) <= kHeaderSize, "block header must fit");

// live goes down again on free; total only grows.
struct TagCounters {
  std::string tag;
  uint64_t live = 0;
  uint64_t total = 0;
};

// The mutex guards every field. Tags are never removed or reordered, so an index stored in a block
// header stays valid for the life of the block.
struct MemoryState {
  std::mutex mutex;
  std::vector<TagCounters> tags;  // index = tagIndex
  std::map<std::string, uint32_t> tagIndex;
  uint64_t liveBlocks = 0;
  uint64_t liveBytes = 0;
  uint64_t failCount = 0;
  bool failAll = false;
  std::string failTag;  // empty: any tag
  uint64_t refused = 0;
  bool logging = false;
  std::vector<tavik_testing::AllocationRecord> log;
};

MemoryState& Memory() {
  static MemoryState* state = new MemoryState;  // never destroyed: frees may come late at exit
  return *state;
}

// The caller holds the mutex. An unseen tag is appended and takes the old vector size as its
// index, so the third distinct tag gets 2.
uint32_t TagIndexLocked(MemoryState& memory, const char* tag) {
  std::string key = tag ? tag : "";
  auto found = memory.tagIndex.find(key);
  if (found != memory.tagIndex.end()) return found->second;
  uint32_t index = static_cast<uint32_t>(memory.tags.size());
  memory.tags.push_back(TagCounters{key});
  memory.tagIndex.emplace(key, index);
  return index;
}

// The caller holds the mutex, as this uses up the failure budget. Only matching tags count: with
// two failures set for tag A, the sequence B, A, A, A passes B, refuses two and passes the last.
bool ShouldRefuseLocked(MemoryState& memory, const char* tag) {
  bool tagMatches = memory.failTag.empty() || (tag && memory.failTag == tag);
  if (!tagMatches) return false;
  if (memory.failAll) return true;
  if (memory.failCount > 0) {
    --memory.failCount;
    return true;
  }
  return false;
}

struct ClockState {
  std::atomic<bool> manual{false};
  std::atomic<uint64_t> manualTicks{0};
  std::atomic<uint64_t> frequency{kDefaultFrequency};
};

ClockState& Clock() {
  static ClockState state;
  return state;
}

struct StatisticsState {
  std::mutex mutex;
  std::deque<tavik_testing::StatisticRecord> records;  // never shrinks; growth keeps references valid
};

StatisticsState& Statistics() {
  // Never destroyed, so entries with static lifetime can still mark their record at exit.
  static StatisticsState* state = new StatisticsState;
  return *state;
}

// The mutex guards the three lists; echo is atomic so that logging can test it before taking the
// lock.
struct TraceState {
  std::mutex mutex;
  std::vector<tavik_testing::ZoneEvent> zones;
  std::vector<tavik_testing::LogLine> lines;
  std::vector<tavik_testing::MutexRecord> mutexes;
  std::atomic<bool> echo{false};
};

TraceState& Trace() {
  static TraceState* state = new TraceState;
  return *state;
}

// An unnamed thread, or a failed lookup, falls back to the hashed thread id as text, the same
// number CurrentThreadId returns.
std::string CurrentThreadName() {
  char name[32] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) == 0 && name[0]) return name;
  return std::to_string(std::hash<std::thread::id>()(std::this_thread::get_id()));
}

uint64_t CurrentThreadId() { return std::hash<std::thread::id>()(std::this_thread::get_id()); }

// Zone events are for tests; keep a long-running player from growing them without bound.
template <typename T>
void PushBounded(std::vector<T>& list, T value, size_t limit = 100000) {
  // The caller holds the list's lock. Dropping half at once keeps the cost of shifting elements
  // rare: at the default limit, 100,000 entries become 50,000 before the new one is added.
  if (list.size() >= limit) list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(limit / 2));
  list.push_back(std::move(value));
}

}  // namespace

// The lock is taken twice so that malloc runs outside it. Counters and the log change only after
// malloc succeeds, so a failed allocation leaves nothing to undo.
extern "C" void* ZUNDMallocWithTracking(uint64_t size, const char* tag, const char* file, int32_t line) {
  MemoryState& memory = Memory();
  uint32_t index;
  {
    std::lock_guard<std::mutex> lock(memory.mutex);
    if (ShouldRefuseLocked(memory, tag)) {
      ++memory.refused;
      return nullptr;
    }
    index = TagIndexLocked(memory, tag);
  }
  // Without this check the sum below could wrap and yield a block smaller than its header.
  if (size > UINT64_MAX - kHeaderSize) return nullptr;
  void* raw = malloc(static_cast<size_t>(size + kHeaderSize));
  if (!raw) return nullptr;
  auto* header = static_cast<BlockHeader*>(raw);
  header->size = size;
  header->tagIndex = index;
  header->magic = kBlockMagic;
  {
    std::lock_guard<std::mutex> lock(memory.mutex);
    memory.liveBlocks += 1;
    memory.liveBytes += size;
    memory.tags[index].live += 1;
    memory.tags[index].total += 1;
    if (memory.logging)
      memory.log.push_back({size, tag ? tag : "", file ? file : "", line});
  }
  // A request for 100 bytes takes 116 from malloc and returns the address 16 bytes in.
  return static_cast<unsigned char*>(raw) + kHeaderSize;
}

extern "C" void ZUNDFreeWithTracking(void* block) {
  if (!block) return;
  auto* header = reinterpret_cast<BlockHeader*>(static_cast<unsigned char*>(block) - kHeaderSize);
  // Checked before any counter is touched; a pointer from plain malloc or new stops the program
  // here instead of corrupting the totals.
  if (header->magic != kBlockMagic) {
    fprintf(stderr, "ZUNDFreeWithTracking: %p was not allocated with tracking\n", block);
    abort();
  }
  header->magic = 0;
  MemoryState& memory = Memory();
  {
    std::lock_guard<std::mutex> lock(memory.mutex);
    memory.liveBlocks -= 1;
    memory.liveBytes -= header->size;
    memory.tags[header->tagIndex].live -= 1;
  }
  // The header is where malloc's block begins, so this address, not the caller's, goes back to
  // free.
  free(header);
}

// One tick is 100 ns: a second of 1,000,000,000 ns gives 10,000,000 ticks, which matches the
// default frequency.
extern "C" uint64_t ZundGetTimestamp() {
  ClockState& clock = Clock();
  if (clock.manual.load(std::memory_order_acquire)) return clock.manualTicks.load(std::memory_order_acquire);
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100);
}

// Only the reported number can be changed; the real clock above keeps counting in 100 ns ticks.
extern "C" uint64_t ZundGetTimestampFrequency() { return Clock().frequency.load(std::memory_order_relaxed); }

// Zero gives up the time slice without a timed sleep.
extern "C" void ZundThreadSleep(uint32_t milliseconds) {
  if (milliseconds == 0)
    std::this_thread::yield();
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// The mutex address is only recorded, not locked or read through.
extern "C" void ZundRegisterMutex(ZundMutex* mutex, const char* ownerClassName, const char* memberName) {
  TraceState& trace = Trace();
  std::lock_guard<std::mutex> lock(trace.mutex);
  PushBounded(trace.mutexes,
              tavik_testing::MutexRecord{mutex, ownerClassName ? ownerClassName : "", memberName ? memberName : ""},
              kMaxMutexRecords);
}

ZundStaticStatisticsEntry::ZundStaticStatisticsEntry(const char* name, bool flag, ZundStatisticsType_t type,
                                                     const char* description) {
  StatisticsState& statistics = Statistics();
  std::lock_guard<std::mutex> lock(statistics.mutex);
  tavik_testing::StatisticRecord record;
  record.name = name ? name : "";
  record.description = description ? description : "";
  record.type = type;
  record.flag = flag;
  record.alive = true;
  statistics.records.push_back(record);
  // Holds an index disguised as a pointer, not an address. The first entry stores 0, so a null
  // m_record is a valid value.
  m_record = reinterpret_cast<void*>(statistics.records.size() - 1);
}

// The record stays in place with its totals, so tests can read it after the entry is gone and
// later indexes don't shift.
ZundStaticStatisticsEntry::~ZundStaticStatisticsEntry() {
  StatisticsState& statistics = Statistics();
  std::lock_guard<std::mutex> lock(statistics.mutex);
  statistics.records[reinterpret_cast<size_t>(m_record)].alive = false;
}

// A negative value lowers the total but still counts as one addition.
void ZundStaticStatisticsEntry::Add(int32_t value) {
  StatisticsState& statistics = Statistics();
  std::lock_guard<std::mutex> lock(statistics.mutex);
  auto& record = statistics.records[reinterpret_cast<size_t>(m_record)];
  record.total += value;
  record.additions += 1;
}

const char* ZundStaticStatisticsEntry::GetName() const {
  StatisticsState& statistics = Statistics();
  std::lock_guard<std::mutex> lock(statistics.mutex);
  // The name is never written after construction, so its buffer lives as long as the entry.
  return statistics.records[reinterpret_cast<size_t>(m_record)].name.c_str();
}

// Keeps a reference, so the entry must outlive the stopwatch.
ZundStatisticsStopwatch::ZundStatisticsStopwatch(ZundStaticStatisticsEntry& entry)
    : m_entry(entry), m_start(ZundGetTimestamp()) {}

// Adds the elapsed time in ticks: 5 ms on the real clock adds 50,000. Under the manual clock, the
// test decides the value.
ZundStatisticsStopwatch::~ZundStatisticsStopwatch() {
  uint64_t elapsed = ZundGetTimestamp() - m_start;
  m_entry.Add(static_cast<int32_t>(elapsed));
}

// Only the pointer to the name is kept for the closing event, so the string must outlive the zone.
tmTaskletZone::tmTaskletZone(int32_t level, const char* name) : m_name(name) {
  TraceState& trace = Trace();
  std::lock_guard<std::mutex> lock(trace.mutex);
  PushBounded(trace.zones, tavik_testing::ZoneEvent{true, name ? name : "", level, CurrentThreadName(),
                                                    CurrentThreadId()});
}

// The level isn't kept, so closing events carry 0; pair them with their opening by name and
// thread.
tmTaskletZone::~tmTaskletZone() {
  TraceState& trace = Trace();
  std::lock_guard<std::mutex> lock(trace.mutex);
  PushBounded(trace.zones,
              tavik_testing::ZoneEvent{false, m_name ? m_name : "", 0, CurrentThreadName(), CurrentThreadId()});
}

namespace ZUND {
// Text beyond 1,023 characters is cut off, both in the record and in the echo. Formatting and
// echoing happen before the lock, so slow output doesn't hold up other threads' records.
void LogFuncChannel(const ZundLogChannel_t& channel, LogType type, int32_t, const char* format, ...) {
  char text[1024];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(text, sizeof text, format ? format : "", arguments);
  va_end(arguments);
  TraceState& trace = Trace();
  if (trace.echo.load(std::memory_order_relaxed))
    fprintf(stderr, "[%s/%s] %s\n", channel.moduleName ? channel.moduleName : "",
            channel.channelName ? channel.channelName : "", text);
  std::lock_guard<std::mutex> lock(trace.mutex);
  PushBounded(trace.lines, tavik_testing::LogLine{channel.moduleName ? channel.moduleName : "",
                                                  channel.channelName ? channel.channelName : "",
                                                  static_cast<int32_t>(type), text});
}
}  // namespace ZUND

namespace tavik_testing {

// Compare the value before and after a piece of work to find blocks it didn't free.
uint64_t LiveBlocks() {
  MemoryState& memory = Memory();
  std::lock_guard<std::mutex> lock(memory.mutex);
  return memory.liveBlocks;
}

uint64_t LiveBytes() {
  MemoryState& memory = Memory();
  std::lock_guard<std::mutex> lock(memory.mutex);
  return memory.liveBytes;
}

// Uses find, so asking about an unknown tag returns 0 without registering it.
uint64_t LiveBlocksForTag(const char* tag) {
  MemoryState& memory = Memory();
  std::lock_guard<std::mutex> lock(memory.mutex);
  auto found = memory.tagIndex.find(tag ? tag : "");
  return found == memory.tagIndex.end() ? 0 : memory.tags[found->second].live;
}

uint64_t AllocationsForTag(const char* tag) {
  MemoryState& memory = Memory();
  std::lock_guard<std::mutex> lock(memory.mutex);
  auto found = memory.tagIndex.find(tag ? tag : "");
  return found == memory.tagIndex.end() ? 0 : memory.tags[found->second].total;
}

// Replaces the earlier setting instead of adding to it: asking for 3 and then 2 leaves 2, and the
// old tag filter is gone.
void FailNextAllocations(uint64_t count, const char* tag) {
  MemoryState& memory = Memory();
  std::lock_guard<std::mutex> lock(memory.mutex);
  memory.failCount = count;
  memory.failAll = false;
  memory.failTag = tag ? tag : "";
}

void FailAllAllocations(const char* tag) {
  MemoryState& memory = Memory();
  std::lock_guard<std::mutex> lock(memory.mutex);
  memory.failCount = 0;
  memory.failAll = true;
  memory.failTag = tag ? tag : "";
}

// The refused total is left alone, so tests should compare it with an earlier reading.
void ClearAllocationFailures() {
  MemoryState& memory = Memory();
  std::lock_guard<std::mutex> lock(memory.mutex);
  memory.failCount = 0;
  memory.failAll = false;
  memory.failTag.clear();
}

uint64_t RefusedAllocations() {
  MemoryState& memory = Memory();
  std::lock_guard<std::mutex> lock(memory.mutex);
  return memory.refused;
}

// Starting again while a log is running discards what it had gathered.
void StartAllocationLog() {
  MemoryState& memory = Memory();
  std::lock_guard<std::mutex> lock(memory.mutex);
  memory.logging = true;
  memory.log.clear();
}

// Also stops the recording; call StartAllocationLog again to gather more. A second take in a row
// returns an empty list.
std::vector<AllocationRecord> TakeAllocationLog() {
  MemoryState& memory = Memory();
  std::lock_guard<std::mutex> lock(memory.mutex);
  memory.logging = false;
  std::vector<AllocationRecord> log;
  log.swap(memory.log);
  return log;
}

void UseManualClock(bool on, uint64_t startTicks) {
  ClockState& clock = Clock();
  // Stored before the switch: a thread that sees the manual clock on then also sees these start
  // ticks, not a leftover time.
  clock.manualTicks.store(startTicks, std::memory_order_release);
  clock.manual.store(on, std::memory_order_release);
}

void SetManualTime(uint64_t ticks) { Clock().manualTicks.store(ticks, std::memory_order_release); }

// An atomic add, so advances from several threads are all counted.
void AdvanceManualClock(uint64_t ticks) { Clock().manualTicks.fetch_add(ticks, std::memory_order_acq_rel); }

void SetTimestampFrequency(uint64_t ticksPerSecond) {
  Clock().frequency.store(ticksPerSecond ? ticksPerSecond : kDefaultFrequency, std::memory_order_relaxed);
}

bool FindStatistic(const char* name, StatisticRecord* out) {
  StatisticsState& statistics = Statistics();
  std::lock_guard<std::mutex> lock(statistics.mutex);
  // Searches from the newest record, so when a name was constructed more than once the latest one
  // wins, even if it is no longer alive.
  for (auto it = statistics.records.rbegin(); it != statistics.records.rend(); ++it) {
    if (it->name == name) {
      if (out) *out = *it;
      return true;
    }
  }
  return false;
}

// Includes entries already destroyed, and repeats a name for each time it was constructed.
std::vector<std::string> StatisticNames() {
  StatisticsState& statistics = Statistics();
  std::lock_guard<std::mutex> lock(statistics.mutex);
  std::vector<std::string> names;
  for (const auto& record : statistics.records) names.push_back(record.name);
  return names;
}

// Clears the numbers but keeps the records, because live entries find theirs by index.
void ResetStatisticTotals() {
  StatisticsState& statistics = Statistics();
  std::lock_guard<std::mutex> lock(statistics.mutex);
  for (auto& record : statistics.records) {
    record.total = 0;
    record.additions = 0;
  }
}

// Swapping under the lock hands over the whole list without copying and leaves an empty one, so
// each event is returned once.
std::vector<ZoneEvent> TakeZoneEvents() {
  TraceState& trace = Trace();
  std::lock_guard<std::mutex> lock(trace.mutex);
  std::vector<ZoneEvent> events;
  events.swap(trace.zones);
  return events;
}

std::vector<LogLine> TakeLogLines() {
  TraceState& trace = Trace();
  std::lock_guard<std::mutex> lock(trace.mutex);
  std::vector<LogLine> lines;
  lines.swap(trace.lines);
  return lines;
}

void EchoLogLines(bool on) { Trace().echo.store(on, std::memory_order_relaxed); }

// Returns a copy and keeps the list, unlike the Take functions; ClearMutexRegistrations empties
// it.
std::vector<MutexRecord> RegisteredMutexes() {
  TraceState& trace = Trace();
  std::lock_guard<std::mutex> lock(trace.mutex);
  return trace.mutexes;
}

// Both names must be non-null and match exactly. A mutex registered twice counts twice.
uint64_t RegisteredMutexCount(const char* owner, const char* member) {
  TraceState& trace = Trace();
  std::lock_guard<std::mutex> lock(trace.mutex);
  uint64_t count = 0;
  for (const auto& record : trace.mutexes)
    if (record.owner == owner && record.member == member) ++count;
  return count;
}

void ClearMutexRegistrations() {
  TraceState& trace = Trace();
  std::lock_guard<std::mutex> lock(trace.mutex);
  trace.mutexes.clear();
}

}  // namespace tavik_testing
