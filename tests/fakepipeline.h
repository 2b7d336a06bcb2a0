// Fakes of the reader, the two decoders and the audio sink, for driving the
// controller alone. The test executable that links fakepipeline.cpp gets the
// three factories from it instead of from the real reader and decoders; the
// factories build their fakes from FakePipeline::config and publish them in
// FakePipeline's pointers until they are destroyed.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "iaudiodecoder.h"
#include "iaudiosink.h"
#include "iencodedframe.h"
#include "ivideocontainerparser.h"
#include "ivideodecoder.h"

// A packet that carries only a timestamp.
class FakePacket : public IEncodedFrame {
 public:
  explicit FakePacket(int64_t timestamp) : m_timestamp(timestamp) {}
  uint32_t GetDataCount() override { return 1; }
  int64_t GetTimestamp() override { return m_timestamp; }
  bool IsDiscontinuity() override { return false; }
  bool GetData(uint32_t, const uint8_t**, size_t*) override { return false; }
  bool GetAlphaData(const uint8_t**, size_t*) override { return false; }
  bool IsDecodeOnly() override { return false; }

 private:
  int64_t m_timestamp;
};

class FakeParser : public IVideoContainerParser {
 public:
  FakeParser(IZundStream* stream, int32_t trackMask, int32_t audioTrackIndex, bool looped);
  ~FakeParser() override;

  bool IsMetadataReady() override { return metadataReady; }
  const VideoMetadata* GetVideoMetadata() override { return &videoMetadata; }
  const AudioMetadata* GetAudioMetadata() override { return &audioMetadata; }
  void Stop() override;
  uint64_t GetDuration() override { return 0; }
  uint64_t GetDownloadedMediaTime() override { return 0; }
  // Records the target and clears both packet queues, as the reader does.
  void Seek(uint64_t target) override;
  AudioPacketQueue* GetAudioQueue() override { return audioQueue.get(); }
  VideoPacketQueue* GetVideoQueue() override { return videoQueue.get(); }
  int32_t GetError() override { return error; }

  void PushAudioPacket(int64_t timestamp) { audioQueue->Push(new FakePacket(timestamp)); }
  void PushVideoPackets(int count) {
    for (int i = 0; i < count; ++i) videoQueue->Push(new FakePacket(i));
  }

  IZundStream* stream;
  int32_t trackMask;
  int32_t audioTrackIndex;
  bool looped;
  bool metadataReady = false;
  int32_t error = 0;
  VideoMetadata videoMetadata;
  AudioMetadata audioMetadata;
  std::unique_ptr<AudioPacketQueue> audioQueue;  // null unless audio is read and the "file" has it
  std::unique_ptr<VideoPacketQueue> videoQueue;
  std::vector<uint64_t> seeks;
};

class FakeVideoDecoder : public IVideoDecoder, public FrameOwner<VideoFrame> {
 public:
  FakeVideoDecoder(const VideoMetadata* metadata, VideoPacketQueue* packets);
  ~FakeVideoDecoder() override;

  VideoFrameQueue* GetOutputQueue() override { return &frames; }
  void SetSkipThreshold(uint64_t threshold) override {
    skipThreshold = threshold;
    ++skipThresholdCalls;
  }
  int32_t GetError() override { return error; }
  void Release(VideoFrame* frame) override;

  void PushFrame(int64_t timestampNs);

  const VideoMetadata* metadata;
  VideoPacketQueue* packets;
  uint64_t skipThreshold = 0;
  uint64_t skipThresholdCalls = 0;
  int32_t error = 0;
  std::vector<int64_t> released;  // timestamps of the frames given back, in order
  VideoFrameQueue frames;
};

class FakeAudioDecoder : public IAudioDecoder, public FrameOwner<PcmFrame> {
 public:
  FakeAudioDecoder(const AudioMetadata* metadata, AudioPacketQueue* packets);
  ~FakeAudioDecoder() override;

  PcmFrameQueue* GetOutputQueue() override { return &pcm; }
  int32_t GetError() override { return error; }
  void Release(PcmFrame* frame) override;

  void PushFrames(int count);

  const AudioMetadata* metadata;
  AudioPacketQueue* packets;
  int32_t error = 0;
  uint64_t releasedCount = 0;
  PcmFrameQueue pcm;
};

// Records what the controller asks of its sink.
class FakeAudioSink : public IAudioSink {
 public:
  void Start(const AudioMetadata* metadata, PcmFrameQueue* queue) override;
  void Stop() override;
  void Pause() override;
  void Resume() override;
  uint64_t GetPosition() override { return position; }
  bool IsFinished() override { return finished; }

  int32_t pauseCount = 0;
  int32_t starts = 0;
  int32_t stops = 0;
  const AudioMetadata* startedMetadata = nullptr;
  PcmFrameQueue* startedQueue = nullptr;
  uint64_t position = 0;
  bool finished = false;
};

struct FakePipeline {
  struct Config {
    bool createParser = true;  // false: the factory returns null (memory exhausted)
    bool fileHasVideo = true;
    bool fileHasAudio = true;
    bool videoDecoderThrows = false;
  };
  static Config config;
  static FakeParser* parser;
  static FakeVideoDecoder* videoDecoder;
  static FakeAudioDecoder* audioDecoder;
  // What the fakes saw, in order: "sink stop", "parser stop", "delete audio", ...
  static std::vector<std::string> events;
  static void Reset();
};
