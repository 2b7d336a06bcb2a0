// The WebM container reader: opens a WebM (Matroska) file from a host stream
// through libnestegg on a reader thread of its own, describes the file's video
// track and one of its audio tracks, and hands their blocks to the decoders as
// NestEggFrames through two packet queues. Seeks by cues, ends the queues at the
// end of the data, and in loop mode replays the blocks it has read, each pass
// one file duration later.
//
// Created by CreateVideoContainerParser; owned and driven by the playback
// controller, which calls everything from the script thread except Stop and the
// destructor (the thread that destroys the controller).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <memory>
#include <thread>

#include "iencodedframe.h"
#include "ivideocontainerparser.h"
#include "metadata.h"
#include "semaphore.h"
#include "trackablecontainer.h"
#include "zundmemory.h"
#include "zundmutex.h"

class IZundStream;
struct nestegg;
struct nestegg_packet;

// Owning pointer to a queue made by ZundTrackedNew.
struct TrackedQueueDeleter {
  template <typename Queue>
  void operator()(Queue* queue) const {
    ZundTrackedDelete(queue);
  }
};

class WebMParser : public IVideoContainerParser {
 public:
  // No pending seek.
  static constexpr uint64_t kNoSeekTarget = UINT64_MAX;
  static constexpr int32_t kNoTrack = -1;

  // Error codes of GetError.
  static constexpr int32_t kErrorNone = 0;
  static constexpr int32_t kErrorOpen = 1;
  static constexpr int32_t kErrorRead = 2;

  // Track mask: bit 0 reads the audio track, bit 1 the video track. `stream` is
  // borrowed and must stay valid until the destructor has returned. Returns once
  // the reader thread holds the metadata lock.
  WebMParser(IZundStream* stream, int32_t trackMask, int32_t audioTrackIndex, bool looped);
  // Ends the queues, joins the reader thread, then frees every queued frame,
  // every kept packet and the libnestegg context.
  ~WebMParser() override;

  WebMParser(const WebMParser&) = delete;
  WebMParser& operator=(const WebMParser&) = delete;

  // Made by ZundTrackedNew: deleting through IVideoContainerParser returns the block to the tracked free.
  ZUND_TRACKED_OPERATOR_DELETE

  bool IsMetadataReady() override;
  const VideoMetadata* GetVideoMetadata() override;
  const AudioMetadata* GetAudioMetadata() override;
  void Stop() override;
  uint64_t GetDuration() override;
  uint64_t GetDownloadedMediaTime() override;
  void Seek(uint64_t target) override;
  AudioPacketQueue* GetAudioQueue() override;
  VideoPacketQueue* GetVideoQueue() override;
  int32_t GetError() override;

  bool IsLooped() const { return looped; }

  // The stream bridge that libnestegg reads through; user data is the stream.
  static int IoRead(void* buffer, size_t length, void* userData);
  static int IoSeek(int64_t offset, int whence, void* userData);
  static int64_t IoTell(void* userData);

 private:
  static void ReadThread(WebMParser* reader);
  void ReadThreadBody();
  // Opens the file and fills both descriptions; false when the stream does not open.
  bool ParseHeader();
  // Reads, queues and seeks until the end phase is due.
  void ReadLoop();
  // Loop mode: replays the kept packets until stopped. Then ends both queues.
  void EndPhase();
  // Carries out the pending seek, if any. False when a seek was due and failed.
  bool ServePendingSeek(bool& justSeeked, uint64_t& decodeOnlyTarget);
  // Queues one packet that was just read; false when no queue took it (the packet is freed then).
  bool QueuePacket(nestegg_packet* packet, uint32_t track, bool decodeOnly);
  void PushMarkers(int64_t timestamp);
  void EndQueues();
  void ClearQueues();

  // The track number of the n-th track of a libnestegg type, else of the first
  // track of that type, else kNoTrack.
  int32_t FindTrack(int32_t type, int32_t n);

  // The video track's description; all zero until the reader thread fills it.
  VideoMetadata videoMetadata;
  // The chosen audio track's description; owns its three codec blobs.
  AudioMetadata audioMetadata;
  // Set by the reader thread once both descriptions are final; read by the controller.
  std::atomic<bool> metadataReady;
  // Held by the reader thread from its start until the descriptions are final.
  ZundMutex m_metadataMutex;
  // Released by the reader thread once it holds m_metadataMutex; waited on by the constructor.
  Semaphore startSemaphore;
  ZundMutex m_downloadedMediaTimeMutex;  // guards downloadedMediaTime
  // Filled by the reader thread, drained by the audio decoder; cleared by Seek and the reader, ended by Stop.
  std::unique_ptr<AudioPacketQueue, TrackedQueueDeleter> m_audioQueue;
  // Filled by the reader thread, drained by the video decoder; cleared by Seek and the reader, ended by Stop.
  std::unique_ptr<VideoPacketQueue, TrackedQueueDeleter> m_videoQueue;
  nestegg* context;  // reader thread only, then the destructor; null when the stream did not open
  IZundStream* stream;  // borrowed: the reader takes and drops no reference
  // libnestegg track numbers, kNoTrack for none; written by the reader thread
  // before metadataReady, read by the controller after it.
  std::atomic<int32_t> videoTrack;
  std::atomic<int32_t> audioTrack;
  int32_t audioTrackIndex;  // which audio track to choose, counted among the audio tracks from 0
  std::atomic<bool> stopRequested;  // set by the destructor, polled by the reader thread
  bool looped;
  std::thread readerThread;
  std::atomic<int32_t> error;  // written by the reader thread, polled by the controller
  int32_t trackMask;
  std::atomic<uint64_t> duration;  // ns; 0 when the file gives no usable one
  uint64_t downloadedMediaTime;    // ns, of the last packet queued; guarded by m_downloadedMediaTimeMutex
  // Written by Seek, taken by the reader thread with one exchange so that a
  // target, its decode-only stretch and the reset belong to one request.
  std::atomic<uint64_t> seekTarget;
  // Loop mode: every packet queued while reading, in order; reader thread only, then the destructor.
  TrackableVector<nestegg_packet*> m_packets;
};

// One block on its way from the reader to a decoder, or (without a packet) the
// flush marker queued after a seek. Owns its packet unless the reader loops;
// then the packet belongs to the reader's kept list. Destroyed before its owner,
// since the destructor asks the owner whether it loops.
class NestEggFrame : public IEncodedFrame {
 public:
  NestEggFrame(nestegg_packet* packet, WebMParser* owner, int64_t timestampOffset, bool decodeOnly);
  ~NestEggFrame() override;

  NestEggFrame(const NestEggFrame&) = delete;
  NestEggFrame& operator=(const NestEggFrame&) = delete;

  // Made in tracked memory: deleting through IEncodedFrame returns the block to the tracked free.
  ZUND_TRACKED_OPERATOR_DELETE

  uint32_t GetDataCount() override;
  int64_t GetTimestamp() override;
  bool IsDiscontinuity() override;
  bool GetData(uint32_t index, const uint8_t** data, size_t* size) override;
  bool GetAlphaData(const uint8_t** data, size_t* size) override;
  bool IsDecodeOnly() override;

 private:
  nestegg_packet* packet;  // null for a marker
  WebMParser* owner;       // borrowed: outlives the frame
  // ns added to the packet's timestamp; a marker's whole timestamp.
  int64_t timestampOffset;
  bool decodeOnly;
};
