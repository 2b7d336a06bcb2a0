// The container reader as the controller and the player see it, and its factory.
#pragma once

#include <stdint.h>

#include "framequeue.h"
#include "iencodedframe.h"
#include "metadata.h"

class IZundStream;

using AudioPacketQueue = FrameQueue<IEncodedFrame, DurationPolicy>;
using VideoPacketQueue = FrameQueue<IEncodedFrame, CountPolicy>;

class IVideoContainerParser {
 public:
  // Stops the reader thread and frees everything the reader owns.
  virtual ~IVideoContainerParser() {}
  // False until both track descriptions are filled, then true for good.
  virtual bool IsMetadataReady() = 0;
  // Blocks while the reader thread still parses the file's header.
  virtual const VideoMetadata* GetVideoMetadata() = 0;
  virtual const AudioMetadata* GetAudioMetadata() = 0;
  // Ends the audio packet queue, then the video packet queue, so nobody stays blocked.
  virtual void Stop() = 0;
  // ns; 0 when the file gives no usable duration.
  virtual uint64_t GetDuration() = 0;
  // ns, the timestamp of the last packet queued so far.
  virtual uint64_t GetDownloadedMediaTime() = 0;
  // Returns at once: records the target (ns) and clears both packet queues.
  virtual void Seek(uint64_t target) = 0;
  // Null unless audio was requested and the file has an audio track.
  virtual AudioPacketQueue* GetAudioQueue() = 0;
  // Null unless video was requested and the file has a video track.
  virtual VideoPacketQueue* GetVideoQueue() = 0;
  // 0 none, 1 the stream does not open as a container, 2 a packet read failed.
  virtual int32_t GetError() = 0;
};

// Track mask: bit 0 reads the audio track, bit 1 the video track. The stream is
// borrowed and must outlive the reader. Null only when memory is exhausted.
IVideoContainerParser* CreateVideoContainerParser(IZundStream* stream, int32_t trackMask, int32_t audioTrackIndex,
                                                  bool looped);
