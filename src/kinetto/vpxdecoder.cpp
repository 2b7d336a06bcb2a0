#include "vpxdecoder.h"

#include <string.h>
#include <vpx/vp8dx.h>

#include <iterator>
#include <new>
#include <system_error>

#include "tavikcore.h"
#include "yuvconvert.h"

namespace {

const int32_t kVp8Codec = 1;
const int32_t kVp9Codec = 2;
// A late key frame is still shown when it is at most this much (ns) behind the threshold.
const uint64_t kKeyFrameGrace = 10000000;
const uint32_t kQueueCapacity = 5;

const char kYuvFrameTag[] = "VpxDecoder::YuvFrame";
const char kYuvFrameFile[] = "vpxdecoder.cpp";
const int32_t kYuvFrameLine = 580;

// Copies `rows` rows of `width` bytes into a packed plane.
void CopyPlane(uint8_t* destination, const uint8_t* source, int sourceStride, uint32_t width, uint32_t rows) {
  for (uint32_t row = 0; row < rows; ++row) {
    memcpy(destination + static_cast<size_t>(row) * width, source + static_cast<ptrdiff_t>(row) * sourceStride,
           width);
  }
}

// Packs a chroma plane. Packed row r covers pixel rows from r << shift on, so it
// takes the image's chroma row at that pixel row: the same row for 4:2:0 and
// 4:4:4, every other row for 4:2:2 and each row twice for 4:4:0, never reading
// past the image's plane.
void CopyChromaPlane(uint8_t* destination, const uint8_t* source, int sourceStride, uint32_t width, uint32_t rows,
                     uint32_t shift, uint32_t imageVerticalShift) {
  if (shift == imageVerticalShift) {
    CopyPlane(destination, source, sourceStride, width, rows);
    return;
  }
  for (uint32_t row = 0; row < rows; ++row) {
    const uint32_t sourceRow = (row << shift) >> imageVerticalShift;
    memcpy(destination + static_cast<size_t>(row) * width, source + static_cast<ptrdiff_t>(sourceRow) * sourceStride,
           width);
  }
}

// Packs the alpha image's luma into the alpha plane. Where the alpha image does
// not cover the picture (a broken stream), the picture is opaque.
void CopyAlphaPlane(uint8_t* destination, uint32_t width, uint32_t height, const vpx_image_t& alpha) {
  const uint32_t coveredWidth = alpha.d_w < width ? alpha.d_w : width;
  const uint32_t coveredRows = alpha.d_h < height ? alpha.d_h : height;
  if (coveredWidth == width) {
    CopyPlane(destination, alpha.planes[0], alpha.stride[0], width, coveredRows);
  } else {
    for (uint32_t row = 0; row < coveredRows; ++row) {
      uint8_t* out = destination + static_cast<size_t>(row) * width;
      memcpy(out, alpha.planes[0] + static_cast<ptrdiff_t>(row) * alpha.stride[0], coveredWidth);
      memset(out + coveredWidth, 255, width - coveredWidth);
    }
  }
  const size_t coveredBytes = static_cast<size_t>(coveredRows) * width;
  memset(destination + coveredBytes, 255, static_cast<size_t>(width) * height - coveredBytes);
}

template <typename T>
void PutBack(std::vector<T*>& pool, T* frame) {
  try {
    pool.push_back(frame);
  } catch (const std::bad_alloc&) {
    ZUNDFreeWithTracking(frame);  // the pool cannot grow: the frame is simply not kept
  }
}

}  // namespace

VpxDecoder::VpxDecoder(const VideoMetadata* videoMetadata, VideoPacketQueue* packets)
    : m_poolMutex("VpxDecoder", "m_poolMutex", 0),
      yuvQueue(kQueueCapacity, this),
      packetQueue(packets),
      outputQueue(kQueueCapacity, this),
      decoderContext(),
      alphaDecoderContext(),
      videoMetadata(videoMetadata),
      skipThreshold(0),
      stopRequested(false),
      error(0),
      framesDecoded(0),
      framesFailed(0),
      framesDropped(0) {
  const int32_t codec = videoMetadata ? videoMetadata->codec : 0;
  if (codec != kVp8Codec && codec != kVp9Codec) {
    error = 1;
    return;
  }
  convertThread = std::thread(&VpxDecoder::ConvertThread, this);
  try {
    decodeThread = std::thread(&VpxDecoder::DecodeThread, this);
  } catch (...) {
    // The constructor fails: stop the conversion thread before the members go.
    stopRequested.store(true, std::memory_order_relaxed);
    yuvQueue.SetEnded();
    convertThread.join();
    throw;
  }
}

VpxDecoder::~VpxDecoder() {
  // End the queues first so that pushes blocked on them return, then stop and join.
  outputQueue.SetEnded();
  yuvQueue.SetEnded();
  stopRequested.store(true, std::memory_order_relaxed);
  // The controller ended the packet queue before; ending the input queues again
  // signals a thread that waits there, in a pop or for a seek to reopen them.
  if (decodeThread.joinable()) {
    packetQueue->SetEnded();
    decodeThread.join();
  }
  yuvQueue.SetEnded();
  if (convertThread.joinable()) convertThread.join();
  // Members go next: outputQueue, then yuvQueue give their frames back to the
  // pools, then m_poolMutex is deleted, then videoFramePool and yuvPool free every frame.
}

VideoFrameQueue* VpxDecoder::GetOutputQueue() { return &outputQueue; }

void VpxDecoder::SetSkipThreshold(uint64_t threshold) { skipThreshold.store(threshold, std::memory_order_relaxed); }

int32_t VpxDecoder::GetError() { return error; }

void VpxDecoder::Release(YuvFrame* frame) {
  if (!frame) return;
  if (frame->width == 0) {
    ZUNDFreeWithTracking(frame);  // flush markers are never pooled
    return;
  }
  ZundScopedLock lock(m_poolMutex);
  PutBack(yuvPool, frame);
}

void VpxDecoder::Release(VideoFrame* frame) {
  if (!frame) return;
  ZundScopedLock lock(m_poolMutex);
  PutBack(videoFramePool, frame);
}

YuvFrame* VpxDecoder::AllocateYuvFrame(uint32_t width, uint32_t height, uint32_t chromaShift, bool withAlpha) {
  ZundScopedLock lock(m_poolMutex);
  for (auto it = yuvPool.rbegin(); it != yuvPool.rend(); ++it) {
    YuvFrame* frame = *it;
    if (frame->width == width && frame->height == height && frame->chromaShift == chromaShift &&
        (frame->alphaPlane != nullptr) == withAlpha) {
      yuvPool.erase(std::next(it).base());
      return frame;
    }
  }

  // The picture must also fit a VideoFrame, whose pixel bytes are 32-bit.
  const uint64_t lumaBytes = uint64_t{width} * height;
  if (width == 0 || lumaBytes * 4 > UINT32_MAX) return nullptr;
  const uint64_t chromaBytes =
      uint64_t{YuvFrame::ChromaWidth(width, chromaShift)} * YuvFrame::ChromaHeight(height, chromaShift);
  const uint64_t planeBytes = lumaBytes + 2 * chromaBytes + (withAlpha ? lumaBytes : 0);
  void* block = ZUNDMallocWithTracking(sizeof(YuvFrame) + planeBytes, kYuvFrameTag, kYuvFrameFile, kYuvFrameLine);
  if (!block) return nullptr;

  YuvFrame* frame = static_cast<YuvFrame*>(block);
  frame->yPlane = reinterpret_cast<uint8_t*>(frame + 1);
  frame->uPlane = frame->yPlane + lumaBytes;
  frame->vPlane = frame->uPlane + chromaBytes;
  frame->alphaPlane = withAlpha ? frame->vPlane + chromaBytes : nullptr;
  frame->width = width;
  frame->height = height;
  frame->timestamp = 0;
  frame->chromaShift = chromaShift;
  return frame;
}

VideoFrame* VpxDecoder::AllocateVideoFrame(uint32_t width, uint32_t height) {
  ZundScopedLock lock(m_poolMutex);
  for (auto it = videoFramePool.rbegin(); it != videoFramePool.rend(); ++it) {
    VideoFrame* frame = *it;
    if (frame->width == width && frame->height == height) {
      videoFramePool.erase(std::next(it).base());
      return frame;
    }
  }
  // A new frame carries its size at once, so that it pools by size even if no picture fills it.
  VideoFrame* frame = VideoFrame::Allocate(width, height);
  if (frame) {
    frame->width = width;
    frame->height = height;
  }
  return frame;
}

YuvFrame* VpxDecoder::AllocateFlushMarker() {
  void* block = ZUNDMallocWithTracking(sizeof(YuvFrame), kYuvFrameTag, kYuvFrameFile, kYuvFrameLine);
  if (!block) return nullptr;
  YuvFrame* marker = static_cast<YuvFrame*>(block);
  uint8_t* end = reinterpret_cast<uint8_t*>(marker + 1);
  marker->yPlane = end;
  marker->uPlane = end;
  marker->vPlane = end;
  marker->alphaPlane = nullptr;
  marker->width = 0;
  marker->height = 0;
  marker->timestamp = 0;
  marker->chromaShift = 0;
  return marker;
}

const vpx_codec_iface_t* VpxDecoder::CodecInterface() const {
  return videoMetadata->codec == kVp8Codec ? vpx_codec_vp8_dx() : vpx_codec_vp9_dx();
}

bool VpxDecoder::IsLate(int64_t timestamp) {
  const uint64_t threshold = skipThreshold.load(std::memory_order_relaxed);
  return static_cast<uint64_t>(timestamp) < threshold;
}

bool VpxDecoder::PushYuvFrame(YuvFrame* frame) {
  try {
    yuvQueue.Push(frame);  // waits while 5 are queued; an ended queue hands it straight back
  } catch (const std::bad_alloc&) {
    return false;  // the queue has already given the frame back
  }
  return true;
}

void VpxDecoder::DecodeThread() {
  tmTaskletZone zone(2, "VpxDecoder::DecodeThread");
  DecodeState state;
  // A failed initialisation shows later as failed decodes.
  vpx_codec_dec_init(&decoderContext, CodecInterface(), nullptr, 0);

  while (!stopRequested.load(std::memory_order_relaxed)) {
    VideoPacketQueue::Entry block = packetQueue->PopFront();
    if (!block) {
      // The packet queue has ended and drained: so does the YUV queue. A seek
      // after the end of the data reopens the packet queue, and decoding goes on.
      yuvQueue.SetEnded();
      if (!packetQueue->WaitWhileEnded(stopRequested)) break;
      continue;
    }
    if (block->IsDiscontinuity()) {
      Flush(state);
      continue;
    }
    const uint32_t count = block->GetDataCount();
    const int64_t timestamp = block->GetTimestamp();
    for (uint32_t i = 0; i < count && !stopRequested.load(std::memory_order_relaxed); ++i)
      DecodeLacedFrame(*block, i, timestamp, state);
  }

  vpx_codec_destroy(&decoderContext);
  if (state.alphaActive) vpx_codec_destroy(&alphaDecoderContext);
}

void VpxDecoder::DecodeLacedFrame(IEncodedFrame& block, uint32_t index, int64_t timestamp, DecodeState& state) {
  // The first laced frame decides for good whether the stream has alpha.
  const uint8_t* alphaData = nullptr;
  size_t alphaSize = 0;
  const bool hasAlpha = block.GetAlphaData(&alphaData, &alphaSize);
  if (hasAlpha && !state.alphaDecided) {
    vpx_codec_dec_init(&alphaDecoderContext, CodecInterface(), nullptr, 0);
    state.alphaDecided = true;
    state.alphaActive = true;
  } else if (!hasAlpha) {
    state.alphaDecided = true;
  }
  if (state.alphaActive && hasAlpha &&
      vpx_codec_decode(&alphaDecoderContext, alphaData, static_cast<unsigned int>(alphaSize), nullptr, 0) !=
          VPX_CODEC_OK) {
    framesFailed.fetch_add(1, std::memory_order_relaxed);
    return;
  }

  const uint8_t* data = nullptr;
  size_t size = 0;
  if (!block.GetData(index, &data, &size)) return;
  if (vpx_codec_decode(&decoderContext, data, static_cast<unsigned int>(size), nullptr, 0) != VPX_CODEC_OK) {
    framesFailed.fetch_add(1, std::memory_order_relaxed);
    return;
  }

  if (block.IsDecodeOnly()) {
    // Ahead of a seek target: a threshold set before the seek must not drop the first picture after it.
    skipThreshold.store(0, std::memory_order_relaxed);
    return;
  }

  if (IsLate(timestamp)) {
    vpx_codec_stream_info_t info;
    memset(&info, 0, sizeof info);
    info.sz = sizeof info;
    vpx_codec_get_stream_info(&decoderContext, &info);
    const uint64_t behind = skipThreshold.load(std::memory_order_relaxed) - static_cast<uint64_t>(timestamp);
    if (!info.is_kf || behind > kKeyFrameGrace) {
      // Decoded, so the reference pictures advance, but never fetched.
      framesDropped.fetch_add(1, std::memory_order_relaxed);
      return;
    }
  }

  vpx_codec_iter_t iterator = nullptr;
  while (const vpx_image_t* image = vpx_codec_get_frame(&decoderContext, &iterator))
    OutputPicture(*image, timestamp, state.alphaActive);
}

void VpxDecoder::OutputPicture(const vpx_image_t& image, int64_t timestamp, bool alphaActive) {
  // Samples of more than 8 bits would be read as bytes and give a wrong picture.
  if (image.fmt & VPX_IMG_FMT_HIGHBITDEPTH) {
    framesFailed.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  const uint32_t shift = image.x_chroma_shift ? 1 : 0;
  YuvFrame* frame = AllocateYuvFrame(image.d_w, image.d_h, shift, alphaActive);
  if (!frame) {
    framesFailed.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  frame->timestamp = timestamp;

  const vpx_image_t* alphaImage = nullptr;
  if (alphaActive) {
    vpx_codec_iter_t alphaIterator = nullptr;
    alphaImage = vpx_codec_get_frame(&alphaDecoderContext, &alphaIterator);
  }

  const uint32_t chromaWidth = frame->ChromaWidth();
  const uint32_t chromaRows = frame->ChromaHeight();
  const uint32_t imageVerticalShift = image.y_chroma_shift ? 1 : 0;
  CopyPlane(frame->yPlane, image.planes[0], image.stride[0], frame->width, frame->height);
  CopyChromaPlane(frame->uPlane, image.planes[1], image.stride[1], chromaWidth, chromaRows, shift,
                  imageVerticalShift);
  CopyChromaPlane(frame->vPlane, image.planes[2], image.stride[2], chromaWidth, chromaRows, shift,
                  imageVerticalShift);
  if (frame->alphaPlane) {
    if (alphaImage) {
      CopyAlphaPlane(frame->alphaPlane, frame->width, frame->height, *alphaImage);
    } else {
      // A block without alpha data in a stream with alpha: opaque, not an older picture's alpha.
      memset(frame->alphaPlane, 255, static_cast<size_t>(frame->width) * frame->height);
    }
  }

  if (PushYuvFrame(frame)) framesDecoded.fetch_add(1, std::memory_order_relaxed);
}

void VpxDecoder::Flush(const DecodeState& state) {
  outputQueue.Clear();
  yuvQueue.Clear();
  // The conversion thread clears outputQueue again when the marker reaches it,
  // removing pictures it converted from the old position meanwhile. Without a
  // marker nothing is queued: an empty entry would end the conversion thread.
  if (YuvFrame* marker = AllocateFlushMarker()) PushYuvFrame(marker);
  skipThreshold.store(0, std::memory_order_relaxed);

  vpx_codec_destroy(&decoderContext);
  vpx_codec_dec_init(&decoderContext, CodecInterface(), nullptr, 0);
  if (state.alphaActive) {
    vpx_codec_destroy(&alphaDecoderContext);
    vpx_codec_dec_init(&alphaDecoderContext, CodecInterface(), nullptr, 0);
  }
}

void VpxDecoder::ConvertThread() {
  tmTaskletZone zone(2, "VpxDecoder::ConvertThread");
  while (!stopRequested.load(std::memory_order_relaxed)) {
    YuvFrameQueue::Entry yuv = yuvQueue.PopFront();
    if (!yuv) {
      // The YUV queue has ended and drained: so does the output, until a flush
      // after a seek reopens the YUV queue.
      outputQueue.SetEnded();
      if (!yuvQueue.WaitWhileEnded(stopRequested)) break;
      continue;
    }
    if (yuv->width == 0) {
      outputQueue.Clear();
      continue;  // the entry gives the marker back to the tracked free
    }
    // Drop a late picture only when a newer one waits behind it.
    if (IsLate(yuv->timestamp) && yuvQueue.Count() > 0) {
      framesDropped.fetch_add(1, std::memory_order_relaxed);
      continue;
    }

    VideoFrame* picture = AllocateVideoFrame(yuv->width, yuv->height);
    if (!picture) {
      framesFailed.fetch_add(1, std::memory_order_relaxed);
      continue;
    }
    picture->width = yuv->width;
    picture->height = yuv->height;
    picture->timestamp = yuv->timestamp;
    const uint32_t chromaWidth = yuv->ChromaWidth();
    ConvertYuvToBgra(picture->pixels, picture->averageColor, yuv->yPlane, yuv->width, yuv->uPlane, chromaWidth,
                     yuv->vPlane, chromaWidth, yuv->alphaPlane, yuv->width, yuv->width, yuv->height,
                     yuv->chromaShift);
    try {
      outputQueue.Push(picture);  // an ended queue hands it straight back
    } catch (const std::bad_alloc&) {
      framesFailed.fetch_add(1, std::memory_order_relaxed);  // the queue has given the picture back
    }
    // The YUV frame goes back to its pool when the entry leaves this scope.
  }
}
