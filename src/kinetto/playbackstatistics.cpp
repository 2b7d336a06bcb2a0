/*
 * Defines the host statistics entries and the one log channel that the controller writes its text
 * lines to, and turns stopwatch readings into milliseconds for those entries.
 */
#include "playbackstatistics.h"

// One translation unit, so the entries are built at load in this order.
ZundStaticStatisticsEntry InitialBufferingStatistic("Kinetto/initialBuffering", false, 0,
                                                    "total initial buffering time in MS");
ZundStaticStatisticsEntry BufferingStatistic("Kinetto/buffering", false, 0,
                                             "total during-playback buffering time in MS");
ZundStaticStatisticsEntry DestructorTimeStatistic("Kinetto/destructorTime", false, 3, "time to destroy a controller");

const ZundLogChannel_t& GetLogChannel() {
  static const ZundLogChannel_t channel = {1, "_kinetto", "Main", 0, 0};
  return channel;
}

void LogControllerLine(const char* text) { ZUND::LogFuncChannel(GetLogChannel(), ZUND::LogType_Info, 0, text); }

void AddElapsedMilliseconds(ZundStaticStatisticsEntry& entry, const PausableStopwatch& watch) {
  // The division comes before the narrowing: 5,000,000,000 ns would not fit in 32 bits, but 5000
  // ms does.
  entry.Add(static_cast<int32_t>(watch.ElapsedNs() / 1000000u));
}
