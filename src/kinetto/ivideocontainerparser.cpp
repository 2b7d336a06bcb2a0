#include "ivideocontainerparser.h"

#include "webmparser.h"
#include "zundmemory.h"

IVideoContainerParser* CreateVideoContainerParser(IZundStream* stream, int32_t trackMask, int32_t audioTrackIndex,
                                                  bool looped) {
  // Every stream gets a reader; one that is no container shows up later as GetError 1.
  return ZundTrackedNew<WebMParser>("CreateVideoContainerParser/WebMParser", "ivideocontainerparser.cpp", 11,
                                    stream, trackMask, audioTrackIndex, looped);
}
