#include "iaudiodecoder.h"

#include "vorbisdecoder.h"
#include "zundmemory.h"

namespace {
const int kVorbisCodec = 1;
}  // namespace

IAudioDecoder* CreateAudioDecoder(const AudioMetadata* metadata, AudioPacketQueue* packets) {
  if (!metadata || metadata->codec != kVorbisCodec) return nullptr;
  // Null when memory is exhausted, the same answer as for a codec we cannot decode.
  return ZundTrackedNew<VorbisDecoder>("CreateAudioDecoder/VorbisDecoder", "iaudiodecoder.cpp", 21, metadata,
                                       packets);
}
