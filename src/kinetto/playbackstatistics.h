// The host statistics entries that the controller feeds, and the log channel
// on which it writes its lines. The entries live for the whole process and add
// up over every player.
#pragma once

#include <stdint.h>

#include "pausablestopwatch.h"
#include "tavikcore.h"

// Initial buffering (to the first PLAYING, and after each seek), in ms.
extern ZundStaticStatisticsEntry InitialBufferingStatistic;
// Buffering during playback, in ms.
extern ZundStaticStatisticsEntry BufferingStatistic;
// Each controller's tear-down, timed by a host stopwatch.
extern ZundStaticStatisticsEntry DestructorTimeStatistic;

// The module's "_kinetto" / "Main" channel, built on first use.
const ZundLogChannel_t& GetLogChannel();

// Writes one controller line on the module's channel; the text holds no "%".
void LogControllerLine(const char* text);

// Adds the stopwatch's reading in whole milliseconds (truncated) to the entry.
void AddElapsedMilliseconds(ZundStaticStatisticsEntry& entry, const PausableStopwatch& watch);
