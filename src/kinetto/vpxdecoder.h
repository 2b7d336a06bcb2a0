// The VP8/VP9 video decoder. Its decode thread pops encoded blocks from the
// reader's video packet queue, decodes the picture (and, when the stream carries
// one, the alpha channel in a second libvpx context) and packs each picture into
// a YuvFrame; its conversion thread turns each YuvFrame into a BGRA VideoFrame for
// the controller and the player. Both kinds of frame are pooled here and reused
// for pictures of the same size, so steady playback allocates nothing.
//
// Created by CreateVideoDecoder; owned and driven by the playback controller.
#pragma once

#include <stdint.h>
#include <vpx/vpx_decoder.h>

#include <atomic>
#include <thread>
#include <vector>

#include "framequeue.h"
#include "ivideocontainerparser.h"
#include "ivideodecoder.h"
#include "metadata.h"
#include "zundmemory.h"
#include "zundmutex.h"

// One decoded picture inside the video decoder: header and packed planes in one
// tracked block. Width 0 marks the flush marker, which has no planes.
//
// Chroma planes (chromaShift 1) hold (width + 1) >> 1 samples a row, so an odd
// last column has a chroma sample of its own, and height >> 1 rows (one row for
// a picture 1 pixel high); the last pixel row of an odd height reuses the last
// chroma row. With chromaShift 0 they are full size.
struct YuvFrame {
  uint8_t* yPlane;      // right behind the header
  uint8_t* uPlane;      // right behind the luma plane
  uint8_t* vPlane;      // right behind the U plane
  uint8_t* alphaPlane;  // right behind the V plane; null when the frame has none
  uint32_t width;       // 0 for the flush marker
  uint32_t height;
  int64_t timestamp;    // ns, of the block it came from
  uint32_t chromaShift; // 0 full-resolution chroma, 1 half resolution both ways

  // Bytes in one packed chroma row and the number of chroma rows.
  static uint32_t ChromaWidth(uint32_t width, uint32_t chromaShift) {
    return chromaShift ? (width + 1) >> 1 : width;
  }
  static uint32_t ChromaHeight(uint32_t height, uint32_t chromaShift) {
    if (!chromaShift) return height;
    return height > 1 ? height >> 1 : height;
  }
  uint32_t ChromaWidth() const { return ChromaWidth(width, chromaShift); }
  uint32_t ChromaHeight() const { return ChromaHeight(height, chromaShift); }
};

using YuvFrameQueue = FrameQueue<YuvFrame, CountPolicy>;

class VpxDecoder : public IVideoDecoder, public FrameOwner<YuvFrame>, public FrameOwner<VideoFrame> {
 public:
  // Both pointers are borrowed from the reader, which must outlive the decoder.
  // With codec 1 (VP8) or 2 (VP9) the conversion thread starts, then the decode
  // thread; any other codec sets the error and starts nothing.
  VpxDecoder(const VideoMetadata* videoMetadata, VideoPacketQueue* packets);
  // Ends both queues, stops and joins the threads, then frees every frame. The
  // packet queue must have been ended before, so a waiting pop returns.
  ~VpxDecoder() override;

  VpxDecoder(const VpxDecoder&) = delete;
  VpxDecoder& operator=(const VpxDecoder&) = delete;

  // Made by ZundTrackedNew: deleting through IVideoDecoder returns the block to the tracked free.
  ZUND_TRACKED_OPERATOR_DELETE

  VideoFrameQueue* GetOutputQueue() override;
  void SetSkipThreshold(uint64_t threshold) override;
  int32_t GetError() override;

  // A flush marker goes back to the tracked free; any other frame into yuvPool.
  void Release(YuvFrame* frame) override;
  void Release(VideoFrame* frame) override;

  // Pool takes, under m_poolMutex, searching from the most recently returned
  // frame: a pooled frame of exactly this size (and alpha), or a new one; null
  // when memory is exhausted or width * height * 4 does not fit in 32 bits.
  YuvFrame* AllocateYuvFrame(uint32_t width, uint32_t height, uint32_t chromaShift, bool withAlpha);
  VideoFrame* AllocateVideoFrame(uint32_t width, uint32_t height);

  // Diagnostics; nothing in the module reads them.
  uint32_t GetDecodedFrameCount() const { return framesDecoded.load(std::memory_order_relaxed); }
  uint32_t GetFailedFrameCount() const { return framesFailed.load(std::memory_order_relaxed); }
  uint32_t GetDroppedFrameCount() const { return framesDropped.load(std::memory_order_relaxed); }

 private:
  // Pooled frames own their tracked blocks; the pool frees them when it goes,
  // after the queues have handed back what they still held.
  template <typename T>
  struct FramePool : std::vector<T*> {
    FramePool() = default;
    FramePool(const FramePool&) = delete;
    FramePool& operator=(const FramePool&) = delete;
    ~FramePool() {
      for (T* frame : *this) ZUNDFreeWithTracking(frame);
    }
  };

  // Per-thread state of the decode thread.
  struct DecodeState {
    bool alphaDecided = false;  // the first laced frame has been looked at for alpha
    bool alphaActive = false;   // alphaDecoderContext is initialised
  };

  void DecodeThread();
  void DecodeLacedFrame(IEncodedFrame& block, uint32_t index, int64_t timestamp, DecodeState& state);
  // Packs one decoded image (and the alpha image, if any) into a YuvFrame and queues it.
  void OutputPicture(const vpx_image_t& image, int64_t timestamp, bool alphaActive);
  void Flush(const DecodeState& state);
  bool IsLate(int64_t timestamp);
  // Queues a frame; false when appending failed (the queue has given it back).
  bool PushYuvFrame(YuvFrame* frame);
  YuvFrame* AllocateFlushMarker();

  void ConvertThread();

  const vpx_codec_iface_t* CodecInterface() const;

  // Declaration order is destruction order in reverse: outputQueue and yuvQueue
  // give their frames back to the pools before m_poolMutex and the pools go.
  FramePool<YuvFrame> yuvPool;            // guarded by m_poolMutex; most recently returned last
  FramePool<VideoFrame> videoFramePool;   // guarded by m_poolMutex; most recently returned last
  ZundMutex m_poolMutex;
  // Filled by the decode thread, drained by the conversion thread; cleared on a flush.
  YuvFrameQueue yuvQueue;
  VideoPacketQueue* packetQueue;  // borrowed from the reader; popped by the decode thread only
  // Filled by the conversion thread, read by the controller and the player;
  // cleared by both decoder threads on a flush and by the controller on a seek.
  VideoFrameQueue outputQueue;
  vpx_codec_ctx_t decoderContext;       // decode thread only
  vpx_codec_ctx_t alphaDecoderContext;  // decode thread only; initialised once the stream shows alpha
  const VideoMetadata* videoMetadata;   // borrowed from the reader; only the codec is read
  // ns; 0 means none. Written by the script thread and by the decode thread (0
  // on a flush and on decode-only blocks), read by both decoder threads.
  std::atomic<uint64_t> skipThreshold;
  std::atomic<bool> stopRequested;  // set once by the destructor, polled by both threads
  std::thread decodeThread;
  std::thread convertThread;
  int32_t error;  // final before any thread starts
  std::atomic<uint32_t> framesDecoded;  // pictures handed to yuvQueue
  // Blocks whose alpha or picture data libvpx rejected, and pictures that got no frame.
  std::atomic<uint32_t> framesFailed;
  std::atomic<uint32_t> framesDropped;  // late pictures dropped by either thread
};
