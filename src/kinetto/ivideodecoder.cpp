#include "ivideodecoder.h"

#include "vpxdecoder.h"
#include "zundmemory.h"

IVideoDecoder* CreateVideoDecoder(const VideoMetadata* metadata, VideoPacketQueue* packets) {
  if (!metadata || (metadata->codec != 1 && metadata->codec != 2)) return nullptr;
  // Null when memory is exhausted, the same answer as for a codec we cannot decode.
  return ZundTrackedNew<VpxDecoder>("CreateVideoDecoder/VpxDecoder", "ivideodecoder.cpp", 15, metadata, packets);
}
