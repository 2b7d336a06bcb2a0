// Independent references for the Vorbis decoder tests: the first audio track's
// packets, taken out of a file by ffmpeg (stream copy into Ogg) and split by
// libogg, their times as ffprobe lists them, and ffmpeg's own decode of that
// track through libvorbis.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

using ByteVector = std::vector<uint8_t>;

struct VorbisPackets {
  ByteVector headers[3];          // identification, comment, setup
  std::vector<ByteVector> audio;  // every audio packet, in stream order
  int channels = 0;               // from the identification header
  int sampleRate = 0;
};

// False with a message in `error` when ffmpeg or the Ogg stream fails.
bool ExtractVorbisPackets(const std::string& path, VorbisPackets* out, std::string* error);

// For each packet of the first audio track, in file order, the time in ns of
// the block that holds it, from `ffprobe -show_packets` and the stream's time
// base. ffprobe lists laced packets one by one with times of their own; the
// packets of one block share its byte position, and the block's time is that of
// its first packet.
bool ProbeAudioBlockTimes(const std::string& path, std::vector<int64_t>* times, std::string* error);

// The first audio track decoded by `ffmpeg -c:a libvorbis -i path -f s16le -`,
// interleaved. ffmpeg's libvorbis decoder keeps the Vorbis channel order (for
// 5.1: L, C, R, rear L, rear R, LFE), so channel c is our channel c.
bool DecodeWithFfmpeg(const std::string& path, std::vector<int16_t>* pcm, std::string* error);
