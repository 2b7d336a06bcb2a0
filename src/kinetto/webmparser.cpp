#include "webmparser.h"

#include <string.h>

#include <new>

#include "izundstream.h"
#include "nestegg/nestegg.h"
#include "tavikcore.h"

namespace {

const char kSourceFile[] = "webmparser.cpp";
const char kVideoFrameTag[] = "WebMParser/video frame";
const char kAudioFrameTag[] = "WebMParser/audio frame";

const int32_t kAudioTrackBit = 1;
const int32_t kVideoTrackBit = 2;
// Without an audio track to pace it, the video packet queue holds at most this many packets.
const uint64_t kMaxVideoPackets = 30;
// Ample for a decoder to keep going while the reader waits: 30 s between the oldest and newest packet.
const int64_t kMaxAudioPacketSpan = 30000000000;

// A track number of ours matches a libnestegg one only when it names a track at all.
bool IsTrack(int32_t ours, unsigned int theirs) { return ours >= 0 && static_cast<unsigned int>(ours) == theirs; }

// libnestegg gives the rate as a double, truncated toward zero here; a value
// that no int32 holds (or NaN) becomes 0 rather than undefined behaviour.
int32_t TruncatedSampleRate(double rate) {
  if (!(rate > -2147483649.0 && rate < 2147483648.0)) return 0;
  return static_cast<int32_t>(rate);
}

void PopulateVideoMetadata(nestegg* context, int32_t track, VideoMetadata& out) {
  out = VideoMetadata();
  if (track < 0) return;
  const unsigned int number = static_cast<unsigned int>(track);
  switch (nestegg_track_codec_id(context, number)) {
    case NESTEGG_CODEC_VP8: out.codec = 1; break;
    case NESTEGG_CODEC_VP9: out.codec = 2; break;
    default: out.codec = 0; break;
  }
  nestegg_video_params params;
  memset(&params, 0, sizeof params);
  nestegg_track_video_params(context, number, &params);  // a failure leaves zeros
  // The pixel size, not the display size: the decoder's pictures have this size.
  out.width = static_cast<int32_t>(params.width);
  out.height = static_cast<int32_t>(params.height);
  out.hasAlpha = params.alpha_mode != 0;
}

void PopulateAudioMetadata(nestegg* context, int32_t track, AudioMetadata& out) {
  if (track < 0) {
    out = AudioMetadata();
    return;
  }
  const unsigned int number = static_cast<unsigned int>(track);
  // Any other codec leaves the field as it was, so the decoder factory refuses it.
  if (nestegg_track_codec_id(context, number) == NESTEGG_CODEC_VORBIS) out.codec = 1;

  nestegg_audio_params params;
  memset(&params, 0, sizeof params);
  nestegg_track_audio_params(context, number, &params);  // a failure leaves zeros
  out.channels = static_cast<int32_t>(params.channels);
  out.bitDepth = static_cast<int32_t>(params.depth);
  out.sampleRate = TruncatedSampleRate(params.rate);

  // Vorbis: identification, comment and setup headers; Opus: one item, the whole private data.
  unsigned int count = 0;
  if (nestegg_track_codec_data_count(context, number, &count) != 0) return;
  const unsigned int blobs = sizeof out.init / sizeof out.init[0];
  for (unsigned int item = 0; item < count && item < blobs; ++item) {
    unsigned char* data = nullptr;
    size_t size = 0;
    if (nestegg_track_codec_data(context, number, item, &data, &size) != 0) {
      data = nullptr;
      size = 0;
    }
    CodecInitializationData& blob = out.init[item];
    auto* copy = static_cast<uint8_t*>(ZUNDMallocWithTracking(size, "PopulateAudioMetadata/data", kSourceFile, 98));
    blob.Reset();
    if (!copy) continue;  // out of memory: the blob stays empty and the decoder refuses the track
    if (size) memcpy(copy, data, size);
    blob.data = copy;
    blob.size = size;
  }
}

// Pushes a new frame made in tracked memory. False when no frame could be made
// or the queue could not store it; outside loop mode the packet is freed then
// too, so nothing is stranded and no empty entry is ever queued.
template <typename Queue>
bool PushNewFrame(Queue& queue, const char* tag, int32_t line, nestegg_packet* packet, WebMParser* owner,
                  int64_t offset, bool decodeOnly) {
  NestEggFrame* frame = ZundTrackedNew<NestEggFrame>(tag, kSourceFile, line, packet, owner, offset, decodeOnly);
  if (!frame) {
    if (packet && !owner->IsLooped()) nestegg_free_packet(packet);
    return false;
  }
  try {
    queue.Push(frame);  // waits while the queue is full; an ended queue destroys the frame at once
  } catch (const std::bad_alloc&) {
    return false;  // the queue has destroyed the frame
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// NestEggFrame

NestEggFrame::NestEggFrame(nestegg_packet* packet, WebMParser* owner, int64_t timestampOffset, bool decodeOnly)
    : packet(packet), owner(owner), timestampOffset(timestampOffset), decodeOnly(decodeOnly) {}

NestEggFrame::~NestEggFrame() {
  // In loop mode the reader keeps the packet for its replays and frees it itself.
  if (packet && !owner->IsLooped()) nestegg_free_packet(packet);
}

uint32_t NestEggFrame::GetDataCount() {
  if (!packet) return 0;
  unsigned int count = 0;
  if (nestegg_packet_count(packet, &count) != 0) return 0;
  return count;
}

int64_t NestEggFrame::GetTimestamp() {
  if (!packet) return timestampOffset;
  uint64_t timestamp = 0;
  nestegg_packet_tstamp(packet, &timestamp);
  // Unsigned sum: a replay offset far beyond the file wraps instead of overflowing.
  return static_cast<int64_t>(timestamp + static_cast<uint64_t>(timestampOffset));
}

bool NestEggFrame::IsDiscontinuity() { return packet == nullptr; }

bool NestEggFrame::GetData(uint32_t index, const uint8_t** data, size_t* size) {
  if (!packet) return false;
  unsigned char* bytes = nullptr;
  size_t length = 0;
  const int result = nestegg_packet_data(packet, index, &bytes, &length);
  *data = bytes;
  *size = length;
  return result == 0;
}

bool NestEggFrame::GetAlphaData(const uint8_t** data, size_t* size) {
  if (!packet) return false;
  unsigned char* bytes = nullptr;
  size_t length = 0;
  // Block addition 1 carries the alpha plane.
  const int result = nestegg_packet_additional_data(packet, 1, &bytes, &length);
  *data = bytes;
  *size = length;
  return result == 0;
}

bool NestEggFrame::IsDecodeOnly() { return decodeOnly; }

// ---------------------------------------------------------------------------
// WebMParser: construction, tear-down and the controller's operations

WebMParser::WebMParser(IZundStream* stream, int32_t trackMask, int32_t audioTrackIndex, bool looped)
    : videoMetadata(),
      audioMetadata(),
      metadataReady(false),
      m_metadataMutex("WebMParser", "m_metadataMutex", 0),
      startSemaphore(),
      m_downloadedMediaTimeMutex("WebMParser", "m_downloadedMediaTimeMutex", 100),
      m_audioQueue(nullptr),
      m_videoQueue(nullptr),
      context(nullptr),
      stream(stream),
      videoTrack(kNoTrack),
      audioTrack(kNoTrack),
      audioTrackIndex(audioTrackIndex),
      stopRequested(false),
      looped(looped),
      error(kErrorNone),
      trackMask(trackMask),
      duration(0),
      downloadedMediaTime(0),
      seekTarget(kNoSeekTarget),
      m_packets("WebMParser::m_packets") {
  // A queue that cannot be allocated stays absent, as if its track were not wanted.
  if (trackMask & kVideoTrackBit) {
    // While audio is read too, the audio queue's span paces the reader, so video has no count limit.
    const uint64_t limit = (trackMask & kAudioTrackBit) ? UINT64_MAX : kMaxVideoPackets;
    m_videoQueue.reset(ZundTrackedNew<VideoPacketQueue>("WebMParser.m_videoQueue", kSourceFile, 199, limit));
  }
  if (trackMask & kAudioTrackBit)
    m_audioQueue.reset(
        ZundTrackedNew<AudioPacketQueue>("WebMParser.m_audioQueue", kSourceFile, 204, kMaxAudioPacketSpan));
  readerThread = std::thread(&WebMParser::ReadThread, this);
  // The reader thread releases it once it holds m_metadataMutex, so the
  // description getters wait for the header from here on.
  startSemaphore.Wait();
}

WebMParser::~WebMParser() {
  stopRequested.store(true, std::memory_order_relaxed);
  // End the queues first so a push waiting on a full queue returns, then join.
  if (m_audioQueue) m_audioQueue->SetEnded();
  if (m_videoQueue) m_videoQueue->SetEnded();
  if (readerThread.joinable()) readerThread.join();
  // The queues destroy the frames they still hold; those read `looped`, so they go before anything else.
  m_audioQueue.reset();
  m_videoQueue.reset();
  for (nestegg_packet* packet : m_packets) nestegg_free_packet(packet);
  if (context) nestegg_destroy(context);
  context = nullptr;
  m_packets.Release();
  // The locks, the semaphore and the codec blobs go with the members.
}

bool WebMParser::IsMetadataReady() { return metadataReady.load(std::memory_order_relaxed); }

const VideoMetadata* WebMParser::GetVideoMetadata() {
  ZundScopedLock lock(m_metadataMutex);  // waits while the reader thread parses the header
  return &videoMetadata;
}

const AudioMetadata* WebMParser::GetAudioMetadata() {
  ZundScopedLock lock(m_metadataMutex);
  return &audioMetadata;
}

void WebMParser::Stop() {
  if (m_audioQueue) m_audioQueue->SetEnded();
  if (m_videoQueue) m_videoQueue->SetEnded();
}

uint64_t WebMParser::GetDuration() { return duration.load(std::memory_order_relaxed); }

uint64_t WebMParser::GetDownloadedMediaTime() {
  ZundScopedLock lock(m_downloadedMediaTimeMutex);
  return downloadedMediaTime;
}

void WebMParser::Seek(uint64_t target) {
  seekTarget.store(target, std::memory_order_relaxed);
  if (m_audioQueue) m_audioQueue->Clear();
  if (m_videoQueue) m_videoQueue->Clear();
  // The reader thread may have served the target between the store and the
  // clears, which then wiped its markers: store it once more, so that it is
  // served again after them. A target not yet served is merely stored twice.
  seekTarget.store(target, std::memory_order_relaxed);
}

AudioPacketQueue* WebMParser::GetAudioQueue() {
  const bool wanted = (trackMask & kAudioTrackBit) && audioTrack.load(std::memory_order_relaxed) != kNoTrack;
  return wanted ? m_audioQueue.get() : nullptr;
}

VideoPacketQueue* WebMParser::GetVideoQueue() {
  const bool wanted = (trackMask & kVideoTrackBit) && videoTrack.load(std::memory_order_relaxed) != kNoTrack;
  return wanted ? m_videoQueue.get() : nullptr;
}

int32_t WebMParser::GetError() { return error.load(std::memory_order_relaxed); }

// ---------------------------------------------------------------------------
// Stream bridge

int WebMParser::IoRead(void* buffer, size_t length, void* userData) {
  auto* source = static_cast<IZundStream*>(userData);
  if (length > static_cast<size_t>(INT64_MAX)) return -1;
  const int64_t count = source->Read(buffer, static_cast<int64_t>(length));
  if (count < 0) return -1;
  // A short read is the end of the data; its bytes are not used.
  return static_cast<uint64_t>(count) == length ? 1 : 0;
}

int WebMParser::IoSeek(int64_t offset, int whence, void* userData) {
  auto* source = static_cast<IZundStream*>(userData);
  // libnestegg's whence values 0, 1 and 2 are the stream's own.
  return source->Seek(offset, whence) < 0 ? 1 : 0;
}

int64_t WebMParser::IoTell(void* userData) { return static_cast<IZundStream*>(userData)->Tell(); }

// ---------------------------------------------------------------------------
// Reader thread

void WebMParser::ReadThread(WebMParser* reader) { reader->ReadThreadBody(); }

void WebMParser::ReadThreadBody() {
  tmTaskletZone zone(2, "WebMParser::ReadThread");
  m_metadataMutex.Lock();
  startSemaphore.Release();
  if (!ParseHeader()) {
    // The queues are neither filled nor ended; the controller learns of it through GetError.
    error.store(kErrorOpen, std::memory_order_relaxed);
    context = nullptr;
    m_metadataMutex.Unlock();
    return;
  }
  m_metadataMutex.Unlock();
  metadataReady.store(true, std::memory_order_relaxed);
  ReadLoop();
  EndPhase();
}

bool WebMParser::ParseHeader() {
  nestegg_io io;
  io.read = &WebMParser::IoRead;
  io.seek = &WebMParser::IoSeek;
  io.tell = &WebMParser::IoTell;
  io.userdata = stream;
  if (nestegg_init(&context, io, nullptr, -1) != 0) return false;

  uint64_t fileDuration = 0;
  duration.store(nestegg_duration(context, &fileDuration) == 0 ? fileDuration : 0, std::memory_order_relaxed);

  videoTrack.store(FindTrack(NESTEGG_TRACK_VIDEO, 0), std::memory_order_relaxed);
  PopulateVideoMetadata(context, videoTrack.load(std::memory_order_relaxed), videoMetadata);
  audioTrack.store(FindTrack(NESTEGG_TRACK_AUDIO, audioTrackIndex), std::memory_order_relaxed);
  PopulateAudioMetadata(context, audioTrack.load(std::memory_order_relaxed), audioMetadata);
  // Nothing paces an unlimited video queue without audio.
  if (audioTrack.load(std::memory_order_relaxed) == kNoTrack && m_videoQueue) m_videoQueue->SetLimit(kMaxVideoPackets);
  return true;
}

int32_t WebMParser::FindTrack(int32_t type, int32_t n) {
  unsigned int count = 0;
  if (nestegg_track_count(context, &count) != 0) return kNoTrack;
  int32_t first = kNoTrack;
  int32_t matches = 0;
  for (unsigned int track = 0; track < count && track <= static_cast<unsigned int>(INT32_MAX); ++track) {
    if (nestegg_track_type(context, track) != type) continue;
    if (matches == n) return static_cast<int32_t>(track);
    if (first == kNoTrack) first = static_cast<int32_t>(track);
    ++matches;
  }
  return first;
}

bool WebMParser::ServePendingSeek(bool& justSeeked, uint64_t& decodeOnlyTarget) {
  const uint64_t target = seekTarget.load(std::memory_order_relaxed);
  if (target == kNoSeekTarget) return true;
  const int32_t video = videoTrack.load(std::memory_order_relaxed);
  const int32_t track = video != kNoTrack ? video : audioTrack.load(std::memory_order_relaxed);
  // A failed seek stays pending and is tried again on the next pass.
  if (track == kNoTrack) return false;
  if (nestegg_track_seek(context, static_cast<unsigned int>(track), target) != 0) return false;
  // Reset only the request served: a target stored meanwhile stays pending and
  // is served on the next pass, after this one's markers.
  uint64_t served = target;
  seekTarget.compare_exchange_strong(served, kNoSeekTarget, std::memory_order_relaxed);
  ClearQueues();
  justSeeked = true;
  decodeOnlyTarget = target;
  return true;
}

void WebMParser::ReadLoop() {
  bool justSeeked = false;
  uint64_t decodeOnlyTarget = kNoSeekTarget;
  while (!stopRequested.load(std::memory_order_relaxed)) {
    if (!ServePendingSeek(justSeeked, decodeOnlyTarget)) {
      ZundThreadSleep(1);  // nothing is read while a seek is pending; don't spin on one that keeps failing
      continue;
    }

    nestegg_packet* packet = nullptr;
    const int result = nestegg_read_packet(context, &packet);
    if (result < 0) {
      error.store(kErrorRead, std::memory_order_relaxed);
      return;
    }
    if (result == 0) {
      if (looped) return;
      // Keep polling, so that a later seek resumes reading. A queue is ended again
      // only when something reopened it: each end mark wakes the decoder waiting there.
      if (seekTarget.load(std::memory_order_relaxed) == kNoSeekTarget) {
        if (m_videoQueue && !m_videoQueue->IsEnded()) m_videoQueue->SetEnded();
        if (m_audioQueue && !m_audioQueue->IsEnded()) m_audioQueue->SetEnded();
      }
      ZundThreadSleep(1);
      continue;
    }
    if (!packet) continue;

    unsigned int track = 0;
    uint64_t timestamp = 0;
    nestegg_packet_track(packet, &track);
    nestegg_packet_tstamp(packet, &timestamp);

    if (justSeeked) {
      // Markers carry the first packet's time, whatever its track.
      PushMarkers(static_cast<int64_t>(timestamp));
      justSeeked = false;
    }
    bool decodeOnly = false;
    if (decodeOnlyTarget != kNoSeekTarget) {
      // The first packet at or after the target, of any track, ends the stretch for all.
      if (timestamp < decodeOnlyTarget)
        decodeOnly = true;
      else
        decodeOnlyTarget = kNoSeekTarget;
    }
    // Once pushed, the packet may already be gone: use the timestamp read above.
    if (QueuePacket(packet, track, decodeOnly)) {
      ZundScopedLock lock(m_downloadedMediaTimeMutex);
      downloadedMediaTime = timestamp;
    }
  }
}

bool WebMParser::QueuePacket(nestegg_packet* packet, uint32_t track, bool decodeOnly) {
  const bool isVideo = nestegg_track_type(context, track) == NESTEGG_TRACK_VIDEO;
  const bool wanted = isVideo ? IsTrack(videoTrack.load(std::memory_order_relaxed), track) && m_videoQueue
                              : IsTrack(audioTrack.load(std::memory_order_relaxed), track) && m_audioQueue;
  if (!wanted) {
    nestegg_free_packet(packet);
    return false;
  }
  // Loop mode keeps the packet for the replays. It is listed before the push so
  // that a list that cannot grow costs only this packet and never strands it.
  if (looped) {
    try {
      m_packets.push_back(packet);
    } catch (const std::bad_alloc&) {
      nestegg_free_packet(packet);
      return false;
    }
  }
  return isVideo ? PushNewFrame(*m_videoQueue, kVideoFrameTag, 470, packet, this, 0, decodeOnly)
                 : PushNewFrame(*m_audioQueue, kAudioFrameTag, 490, packet, this, 0, decodeOnly);
}

void WebMParser::PushMarkers(int64_t timestamp) {
  // An allocation failure loses the marker; no empty entry is ever queued.
  if (m_videoQueue) PushNewFrame(*m_videoQueue, kVideoFrameTag, 445, nullptr, this, timestamp, false);
  if (m_audioQueue) PushNewFrame(*m_audioQueue, kVideoFrameTag, 449, nullptr, this, timestamp, false);
}

void WebMParser::ClearQueues() {
  if (m_audioQueue) m_audioQueue->Clear();
  if (m_videoQueue) m_videoQueue->Clear();
}

void WebMParser::EndQueues() {
  if (m_videoQueue) m_videoQueue->SetEnded();
  if (m_audioQueue) m_audioQueue->SetEnded();
}

void WebMParser::EndPhase() {
  // Each replay of the file comes one duration later than the one before.
  uint64_t replayOffset = duration.load(std::memory_order_relaxed);
  const int32_t video = videoTrack.load(std::memory_order_relaxed);
  const int32_t audio = audioTrack.load(std::memory_order_relaxed);
  while (looped && !stopRequested.load(std::memory_order_relaxed)) {
    bool pushedAny = false;
    for (nestegg_packet* packet : m_packets) {
      if (stopRequested.load(std::memory_order_relaxed)) break;
      unsigned int track = 0;
      nestegg_packet_track(packet, &track);
      const int64_t offset = static_cast<int64_t>(replayOffset);
      // An ended queue would only destroy the frame again: skip making it.
      if (nestegg_track_type(context, track) == NESTEGG_TRACK_VIDEO) {
        if (IsTrack(video, track) && m_videoQueue && !m_videoQueue->IsEnded())
          pushedAny |= PushNewFrame(*m_videoQueue, kVideoFrameTag, 520, packet, this, offset, false);
      } else if (IsTrack(audio, track) && m_audioQueue && !m_audioQueue->IsEnded()) {
        pushedAny |= PushNewFrame(*m_audioQueue, kAudioFrameTag, 527, packet, this, offset, false);
      }
    }
    replayOffset += duration.load(std::memory_order_relaxed);
    // Nothing to replay (no packets, or the queues are ended until a seek clears them): don't spin.
    if (!pushedAny) ZundThreadSleep(1);
  }
  EndQueues();
}
