/*
 * Runs the ffmpeg and ffprobe command-line tools and turns what they print into reference data for
 * tests. Each public function builds an argument string, has one shared helper run it through the
 * shell and collect standard output, then parses the bytes: Ogg pages into Vorbis packets, raw
 * samples into PCM, or text lines into block times. A failure at any stage returns false with a
 * message in `error`.
 */
#include "vorbisreference.h"

#include <ogg/ogg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>

#include <sstream>

namespace {

// Wraps text as one shell word. A single quote can't be escaped inside single quotes, so it closes
// the string, adds an escaped quote and reopens: it's becomes 'it'\''s'.
std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

// `arguments` reaches the shell as it stands, so callers must pass paths through Quote. When the
// tool exits with an error, `output` keeps whatever was read before that.
bool RunAndRead(const std::string& tool, const std::string& arguments, ByteVector* output, std::string* error) {
  if (tool.empty()) {
    *error = "ffmpeg or ffprobe was not found when the tests were configured";
    return false;
  }
  const std::string command = Quote(tool) + " -v error " + arguments;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    *error = "cannot run: " + command;
    return false;
  }
  output->clear();
  uint8_t buffer[65536];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output->insert(output->end(), buffer, buffer + got);
  // The pipe is read to its end first; the exit status then tells a complete result from one cut
  // short.
  const int status = pclose(pipe);
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *error = "failed: " + command;
    return false;
  }
  return true;
}

uint32_t ReadLittleEndian32(const uint8_t* bytes) {
  // Widening before the shift keeps a top byte of 128 or more out of a signed int's sign bit.
  // Bytes 80 BB 00 00 (hex) give 48000.
  return bytes[0] | (uint32_t{bytes[1]} << 8) | (uint32_t{bytes[2]} << 16) | (uint32_t{bytes[3]} << 24);
}

}  // namespace

bool ExtractVorbisPackets(const std::string& path, VorbisPackets* out, std::string* error) {
  ByteVector ogg;
  if (!RunAndRead(KINETTO_FFMPEG, "-nostdin -i " + Quote(path) + " -map 0:a:0 -c:a copy -f ogg -", &ogg, error))
    return false;

  ogg_sync_state sync;
  ogg_stream_state stream;
  ogg_sync_init(&sync);
  bool streamStarted = false;
  size_t packetIndex = 0;
  char* syncBuffer = ogg_sync_buffer(&sync, static_cast<long>(ogg.size()));
  if (!ogg.empty()) memcpy(syncBuffer, ogg.data(), ogg.size());
  ogg_sync_wrote(&sync, static_cast<long>(ogg.size()));
  ogg_page page;
  while (ogg_sync_pageout(&sync, &page) == 1) {
    if (!streamStarted) {
      ogg_stream_init(&stream, ogg_page_serialno(&page));
      streamStarted = true;
    }
    ogg_stream_pagein(&stream, &page);
    ogg_packet packet;
    while (ogg_stream_packetout(&stream, &packet) == 1) {
      // libogg owns the packet's memory and reuses it on later calls, hence the copy.
      ByteVector bytes(packet.packet, packet.packet + packet.bytes);
      if (packetIndex < 3)
        out->headers[packetIndex] = std::move(bytes);
      else
        out->audio.push_back(std::move(bytes));
      ++packetIndex;
    }
  }
  // Without a page, `stream` was never initialised and must not be cleared.
  if (streamStarted) ogg_stream_clear(&stream);
  ogg_sync_clear(&sync);

  // Identification header: type 1, "vorbis", version (4 bytes), channels (1), rate (4, little-endian).
  const ByteVector& identification = out->headers[0];
  // Sixteen bytes cover the last field read, the rate at offsets 12 to 15.
  if (packetIndex < 3 || identification.size() < 16 || identification[0] != 1) {
    *error = "no Vorbis headers in the Ogg stream of " + path;
    return false;
  }
  out->channels = identification[11];
  out->sampleRate = static_cast<int>(ReadLittleEndian32(&identification[12]));
  return true;
}

bool DecodeWithFfmpeg(const std::string& path, std::vector<int16_t>* pcm, std::string* error) {
  ByteVector bytes;
  // Before -i, -c:a picks the decoder; after it, the encoder.
  if (!RunAndRead(KINETTO_FFMPEG, "-nostdin -c:a libvorbis -i " + Quote(path) + " -map 0:a:0 -f s16le -", &bytes,
                  error))
    return false;
  // Two bytes make one sample; an odd last byte is dropped.
  pcm->resize(bytes.size() / 2);
  if (!pcm->empty()) memcpy(pcm->data(), bytes.data(), pcm->size() * 2);
  return true;
}

bool ProbeAudioBlockTimes(const std::string& path, std::vector<int64_t>* times, std::string* error) {
  ByteVector text;
  if (!RunAndRead(KINETTO_FFPROBE,
                  "-select_streams a:0 -show_entries stream=time_base -show_entries packet=pts,pos -of csv=p=0 " +
                      Quote(path),
                  &text, error))
    return false;
  // One line holds the time base ("1/1000"); every other line is one packet's "pts,pos".
  std::istringstream lines(std::string(text.begin(), text.end()));
  int64_t numerator = 0;
  int64_t denominator = 0;
  std::vector<int64_t> blockPts;
  int64_t lastPosition = -1;
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    const size_t slash = line.find('/');
    if (slash != std::string::npos) {
      numerator = strtoll(line.c_str(), nullptr, 10);
      denominator = strtoll(line.c_str() + slash + 1, nullptr, 10);
      continue;
    }
    const size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    const int64_t pts = strtoll(line.c_str(), nullptr, 10);
    const int64_t position = strtoll(line.c_str() + comma + 1, nullptr, 10);
    // Lines "0,500", "20,500", "40,900" give 0, 0, 40: a repeated position takes the time already
    // stored for its block.
    blockPts.push_back(position == lastPosition && !blockPts.empty() ? blockPts.back() : pts);
    lastPosition = position;
  }
  if (numerator <= 0 || denominator <= 0) {
    *error = "no time base for the audio stream of " + path;
    return false;
  }
  times->clear();
  // Converting after the loop lets the time base line come anywhere in the output. At 1/1000, pts
  // 40 becomes 40000000 ns; the 128-bit product keeps large pts from overflowing before the
  // division.
  for (int64_t pts : blockPts)
    times->push_back(static_cast<int64_t>(static_cast<__int128>(pts) * numerator * 1000000000 / denominator));
  return true;
}
