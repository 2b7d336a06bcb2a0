#include "vorbisdecoder.h"

#include <ogg/ogg.h>
#include <stdint.h>

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

#include "tavikcore.h"

namespace {

// libvorbis reads packets through a non-const pointer but never writes them.
// An empty buffer still gets a valid address, so libvorbis never sees null.
bool MakeOggPacket(const uint8_t* bytes, uint64_t size, ogg_packet* packet) {
  static unsigned char emptyPacket = 0;
  if (size > INT32_MAX) return false;  // byte counts are 32-bit
  packet->packet = bytes ? const_cast<unsigned char*>(bytes) : &emptyPacket;
  packet->bytes = static_cast<long>(size);
  packet->b_o_s = 0;
  packet->e_o_s = 0;
  packet->granulepos = -1;
  packet->packetno = 0;
  return true;
}

// Written as selects rather than branches so that the loops vectorise.
inline int16_t FloatToInt16(float sample) {
  // Product and sum in single precision, then truncation toward zero.
  float scaled = sample * 32767.0f + 0.5f;
  scaled = scaled == scaled ? scaled : 0.0f;  // NaN
  scaled = scaled < -32768.0f ? -32768.0f : scaled;
  scaled = scaled > 32767.0f ? 32767.0f : scaled;
  return static_cast<int16_t>(static_cast<int32_t>(scaled));
}

// Writes one channel of an interleaved buffer; a null plane writes silence.
void InterleavePlane(const float* plane, uint32_t channel, uint32_t channels, uint32_t samples, int16_t* out) {
  int16_t* dest = out + channel;
  if (!plane) {
    for (uint32_t j = 0; j < samples; ++j) dest[size_t{channels} * j] = 0;
    return;
  }
  for (uint32_t j = 0; j < samples; ++j) dest[size_t{channels} * j] = FloatToInt16(plane[j]);
}

}  // namespace

void ConvertFloatToInt16Interleaved(const float* const* planes, uint32_t channels, uint32_t samples, int16_t* out) {
  if (channels == 2) {  // the common case, in one pass so that it vectorises
    const float* left = planes[0];
    const float* right = planes[1];
    for (uint32_t j = 0; j < samples; ++j) {
      out[2 * size_t{j}] = FloatToInt16(left[j]);
      out[2 * size_t{j} + 1] = FloatToInt16(right[j]);
    }
    return;
  }
  for (uint32_t c = 0; c < channels; ++c) InterleavePlane(planes[c], c, channels, samples, out);
}

VorbisDecoder::FramePool::~FramePool() {
  for (PcmFrame* frame : *this) ZUNDFreeWithTracking(frame);
}

VorbisDecoder::VorbisDecoder(const AudioMetadata* audioMetadata, AudioPacketQueue* packets)
    : m_poolMutex("VorbisDecoder", "m_poolMutex", 0),
      packetQueue(packets),
      outputQueue(30, this),
      audioMetadata(audioMetadata),
      vorbisState(0),
      stopRequested(false),
      error(1),
      blocksDecoded(0),
      synthesisErrors(0),
      samplesDropped(0) {
  if (!audioMetadata || audioMetadata->codec != 1 || !InitializeVorbis()) return;
  error.store(0, std::memory_order_relaxed);
  try {
    decodeThread = std::thread(&VorbisDecoder::DecodeThread, this);
  } catch (const std::system_error&) {
    // Without its thread the decoder cannot work: report it as failed.
    error.store(1, std::memory_order_relaxed);
  }
}

bool VorbisDecoder::InitializeVorbis() {
  vorbis_info_init(&vorbisInfo);
  vorbis_comment_init(&vorbisComment);
  vorbisState = 1;
  for (int i = 0; i < 3; ++i) {
    ogg_packet header;
    if (!MakeOggPacket(audioMetadata->init[i].data, audioMetadata->init[i].size, &header)) return false;
    header.b_o_s = i == 0 ? 1 : 0;
    header.granulepos = 0;
    header.packetno = i;
    if (vorbis_synthesis_headerin(&vorbisInfo, &vorbisComment, &header) != 0) return false;
  }
  // On failure libvorbis clears the synthesis state itself.
  if (vorbis_synthesis_init(&dspState, &vorbisInfo) != 0) return false;
  vorbis_block_init(&dspState, &vorbisBlock);
  vorbisState = 2;
  return true;
}

VorbisDecoder::~VorbisDecoder() {
  // End the PCM queue first so that a push waiting on a full queue returns.
  outputQueue.SetEnded();
  stopRequested.store(true, std::memory_order_relaxed);
  // The controller ended the packet queue before; ending it again signals a
  // thread that waits there, in a pop or for a seek to reopen it.
  if (decodeThread.joinable()) {
    packetQueue->SetEnded();
    decodeThread.join();
  }
  if (vorbisState == 2) {
    vorbis_block_clear(&vorbisBlock);
    vorbis_dsp_clear(&dspState);
  }
  if (vorbisState >= 1) {
    vorbis_comment_clear(&vorbisComment);
    vorbis_info_clear(&vorbisInfo);
  }
  // Members go next: outputQueue gives its frames back to the pool, then
  // m_poolMutex is destroyed, then the pool frees every frame.
}

PcmFrameQueue* VorbisDecoder::GetOutputQueue() { return &outputQueue; }

int32_t VorbisDecoder::GetError() { return error.load(std::memory_order_relaxed); }

void VorbisDecoder::Release(PcmFrame* frame) {
  if (!frame) return;
  ZundScopedLock lock(m_poolMutex);
  try {
    pool.push_back(frame);
  } catch (const std::bad_alloc&) {
    ZUNDFreeWithTracking(frame);  // the pool cannot grow: the frame is simply not kept
  }
}

PcmFrame* VorbisDecoder::AllocatePcmFrame(uint32_t channels, uint32_t samples) {
  {
    ZundScopedLock lock(m_poolMutex);
    for (auto it = pool.rbegin(); it != pool.rend(); ++it) {
      PcmFrame* frame = *it;
      if (frame->channels == channels && frame->samples == samples) {
        pool.erase(std::next(it).base());
        return frame;
      }
    }
  }
  return PcmFrame::Allocate(channels, samples);
}

bool VorbisDecoder::PushFrame(PcmFrame* frame) {
  try {
    outputQueue.Push(frame);  // waits while 30 frames are queued; an ended queue hands it straight back
  } catch (const std::bad_alloc&) {
    return false;  // the queue has already given the frame back
  }
  return true;
}

void VorbisDecoder::DecodeThread() {
  tmTaskletZone zone(2, "VorbisDecoder::DecodeThread");
  int64_t packetNumber = 3;  // the three headers were packets 0 to 2
  bool markerPending = true;
  while (!stopRequested.load(std::memory_order_relaxed)) {
    AudioPacketQueue::Entry block = packetQueue->PopFront();
    if (!block) {
      // The packet queue has ended and drained: so does the audio. A seek after
      // the end of the data reopens the packet queue, and decoding goes on.
      outputQueue.SetEnded();
      if (!packetQueue->WaitWhileEnded(stopRequested)) return;
      continue;
    }
    if (block->IsDiscontinuity()) {
      // A flush keeps the libvorbis state; the first block decoded afterwards
      // simply follows a gap.
      outputQueue.Clear();
      markerPending = true;
    } else if (!block->IsDecodeOnly()) {
      DecodeBlock(*block, packetNumber, markerPending);
    }
  }
}

void VorbisDecoder::DecodeBlock(IEncodedFrame& block, int64_t& packetNumber, bool& markerPending) {
  const int64_t timestamp = block.GetTimestamp();
  const uint32_t frameChannels = static_cast<uint32_t>(std::max(audioMetadata->channels, 0));
  // libvorbis decodes as many planes as the identification header declares; the
  // container's count may differ, and planes it does not have are written as silence.
  const uint32_t decodedChannels = static_cast<uint32_t>(std::max(vorbisInfo.channels, 0));

  const uint32_t dataCount = block.GetDataCount();
  for (uint32_t i = 0; i < dataCount && !stopRequested.load(std::memory_order_relaxed); ++i) {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    if (!block.GetData(i, &bytes, &size)) continue;  // no packet number used
    ogg_packet packet;
    if (!MakeOggPacket(bytes, size, &packet)) continue;
    packet.packetno = packetNumber++;

    if (vorbis_synthesis(&vorbisBlock, &packet) != 0) {
      synthesisErrors.fetch_add(1, std::memory_order_relaxed);
      continue;
    }
    if (vorbis_synthesis_blockin(&dspState, &vorbisBlock) != 0) continue;

    float** planes = nullptr;
    int available = vorbis_synthesis_pcmout(&dspState, &planes);

    blocksDecoded.fetch_add(1, std::memory_order_relaxed);
    if (markerPending) {
      PcmFrame* marker = AllocatePcmFrame(0, 0);
      if (marker) {
        marker->timestamp = timestamp;
        marker->samples = 0;
        marker->channels = 0;
        markerPending = !PushFrame(marker);
      }
    }

    while (available > 0 && !stopRequested.load(std::memory_order_relaxed)) {
      const uint32_t samples = static_cast<uint32_t>(available);
      // Nothing may reach the sink ahead of the marker: without one, or without
      // a frame to hold them, the samples are consumed and dropped.
      PcmFrame* frame = markerPending ? nullptr : AllocatePcmFrame(frameChannels, samples);
      if (frame) {
        frame->timestamp = timestamp;
        frame->samples = samples;
        frame->channels = frameChannels;
        if (decodedChannels >= frameChannels) {
          ConvertFloatToInt16Interleaved(planes, frameChannels, samples, frame->data);
        } else {
          for (uint32_t c = 0; c < frameChannels; ++c)
            InterleavePlane(c < decodedChannels ? planes[c] : nullptr, c, frameChannels, samples, frame->data);
        }
        if (!PushFrame(frame)) samplesDropped.fetch_add(samples, std::memory_order_relaxed);
      } else {
        samplesDropped.fetch_add(samples, std::memory_order_relaxed);
      }
      vorbis_synthesis_read(&dspState, available);
      available = vorbis_synthesis_pcmout(&dspState, &planes);
    }
  }
}
