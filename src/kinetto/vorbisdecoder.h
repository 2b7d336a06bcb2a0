// The Vorbis audio decoder: hands the track's three header packets to libvorbis,
// then decodes the audio packet queue on its own thread into interleaved 16-bit
// PcmFrames for the audio sink. After its start and after every flush marker the
// first frame it queues is a zero-sample marker carrying the timestamp of the
// audio that follows. It pools the frames it makes: frames released from the PCM
// queue come back here and are reused for a request of exactly the same size.
//
// Created by CreateAudioDecoder; owned and driven by the playback controller.
#pragma once

#include <stdint.h>
#include <vorbis/codec.h>

#include <atomic>
#include <thread>
#include <vector>

#include "iaudiodecoder.h"
#include "metadata.h"
#include "zundmemory.h"
#include "zundmutex.h"

class VorbisDecoder : public IAudioDecoder, public FrameOwner<PcmFrame> {
 public:
  // Both pointers are borrowed from the reader, which must outlive the decoder.
  // The decode thread starts only when libvorbis accepts the three headers.
  VorbisDecoder(const AudioMetadata* audioMetadata, AudioPacketQueue* packets);
  // Ends the PCM queue, stops and joins the thread, then frees libvorbis state and
  // every frame. The packet queue must be ended before, so a waiting pop returns.
  ~VorbisDecoder() override;

  VorbisDecoder(const VorbisDecoder&) = delete;
  VorbisDecoder& operator=(const VorbisDecoder&) = delete;

  // Made by ZundTrackedNew: deleting through IAudioDecoder returns the block to the tracked free.
  ZUND_TRACKED_OPERATOR_DELETE

  PcmFrameQueue* GetOutputQueue() override;
  int32_t GetError() override;

  // Takes back a frame from the PCM queue into the pool. Any thread; takes only m_poolMutex.
  void Release(PcmFrame* frame) override;

  // Diagnostics; nothing in the module reads them.
  int32_t GetBlocksDecoded() const { return blocksDecoded.load(std::memory_order_relaxed); }
  int32_t GetSynthesisErrors() const { return synthesisErrors.load(std::memory_order_relaxed); }
  // Sample frames that were decoded but dropped because no PcmFrame could be had.
  uint64_t GetSamplesDropped() const { return samplesDropped.load(std::memory_order_relaxed); }

 private:
  friend class VorbisDecoderTestAccess;

  // A pooled frame of exactly this size, or a new tracked one; null when memory is exhausted.
  PcmFrame* AllocatePcmFrame(uint32_t channels, uint32_t samples);
  bool InitializeVorbis();
  void DecodeThread();
  // Decodes every laced packet of one block into PCM frames.
  void DecodeBlock(IEncodedFrame& block, int64_t& packetNumber, bool& markerPending);
  // Queues one frame; false when none could be allocated or queued.
  bool PushFrame(PcmFrame* frame);

  // Pooled frames own their tracked blocks; they are freed when the pool goes,
  // which is after the PCM queue has handed back what it still held.
  struct FramePool : std::vector<PcmFrame*> {
    FramePool() = default;
    FramePool(const FramePool&) = delete;
    FramePool& operator=(const FramePool&) = delete;
    ~FramePool();
  };

  FramePool pool;  // guarded by m_poolMutex; the last frame given back is at the back
  ZundMutex m_poolMutex;
  AudioPacketQueue* packetQueue;  // borrowed from the reader; popped by the decode thread only
  // Filled by the decode thread, drained by the audio sink; cleared on a flush and on a seek.
  PcmFrameQueue outputQueue;
  const AudioMetadata* audioMetadata;  // borrowed from the reader; frames carry its channel count
  vorbis_info vorbisInfo;
  vorbis_comment vorbisComment;
  vorbis_dsp_state dspState;  // decode thread only once it runs
  vorbis_block vorbisBlock;   // decode thread only once it runs
  // How far libvorbis was initialised: 0 nothing, 1 info and comment, 2 also synthesis state and block.
  int32_t vorbisState;
  std::atomic<bool> stopRequested;  // written by the destructor, polled by the decode thread
  std::atomic<int32_t> error;       // 1 until initialisation succeeded; final before the thread starts
  std::atomic<int32_t> blocksDecoded;    // packets accepted by vorbis_synthesis_blockin
  std::atomic<int32_t> synthesisErrors;  // packets rejected by vorbis_synthesis
  std::atomic<uint64_t> samplesDropped;
  std::thread decodeThread;  // started only when initialisation succeeds
};

// Interleaves float planes into 16-bit samples: out[c + channels * j] =
// trunc(planes[c][j] * 32767 + 0.5) in single precision, limited to -32768..32767
// (values beyond any integer give the limit of their sign, NaN gives 0).
void ConvertFloatToInt16Interleaved(const float* const* planes, uint32_t channels, uint32_t samples, int16_t* out);
