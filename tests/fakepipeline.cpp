/*
 * Stands in for the reader, decoders and audio sink so that a controller can run without real
 * media. The factories at the end build the fakes as the shared config says, and each fake enters
 * itself in a static pointer until its destructor clears it. Frames are pushed into the queues by
 * hand, while stops and deletions go to one event list, whose order shows how a shutdown went.
 */
#include "fakepipeline.h"

#include <stdexcept>

#include "tavikcore.h"

FakePipeline::Config FakePipeline::config;
FakeParser* FakePipeline::parser = nullptr;
FakeVideoDecoder* FakePipeline::videoDecoder = nullptr;
FakeAudioDecoder* FakePipeline::audioDecoder = nullptr;
std::vector<std::string> FakePipeline::events;

// Leaves the three pointers alone: they go null when the fakes are destroyed.
void FakePipeline::Reset() {
  config = Config();
  events.clear();
}

FakeParser::FakeParser(IZundStream* stream, int32_t trackMask, int32_t audioTrackIndex, bool looped)
    : stream(stream), trackMask(trackMask), audioTrackIndex(audioTrackIndex), looped(looped) {
  bool readAudio = (trackMask & 1) != 0;
  // The audio queue has to be made first, since the video queue's limit depends on it: UINT64_MAX
  // beside audio, 30 without. With mask 3 and a config without audio, the audio queue stays null
  // and video gets 30.
  if (readAudio && FakePipeline::config.fileHasAudio)
    audioQueue = std::make_unique<AudioPacketQueue>(30000000000ll);
  if ((trackMask & 2) && FakePipeline::config.fileHasVideo)
    videoQueue = std::make_unique<VideoPacketQueue>(audioQueue ? UINT64_MAX : 30u);
  // Video codec 2 and audio codec 1 are values the decoder factories below accept, so by default
  // both decoders can be created.
  videoMetadata.codec = 2;
  videoMetadata.width = 2;
  videoMetadata.height = 2;
  audioMetadata.codec = 1;
  audioMetadata.channels = 2;
  audioMetadata.sampleRate = 48000;
  FakePipeline::parser = this;
}

FakeParser::~FakeParser() {
  FakePipeline::events.push_back("delete parser");
  FakePipeline::parser = nullptr;
}

void FakeParser::Stop() {
  FakePipeline::events.push_back("parser stop");
  if (audioQueue) audioQueue->SetEnded();
  if (videoQueue) videoQueue->SetEnded();
}

void FakeParser::Seek(uint64_t target) {
  seeks.push_back(target);
  if (audioQueue) audioQueue->Clear();
  if (videoQueue) videoQueue->Clear();
}

FakeVideoDecoder::FakeVideoDecoder(const VideoMetadata* metadata, VideoPacketQueue* packets)
    : metadata(metadata), packets(packets), frames(5, this) {
  FakePipeline::videoDecoder = this;
}

FakeVideoDecoder::~FakeVideoDecoder() {
  // Read before the queue member is destroyed, so the event tells whether the frames were ended
  // before the decoder was deleted.
  FakePipeline::events.push_back(frames.IsEnded() ? "delete video (frames ended)" : "delete video");
  FakePipeline::videoDecoder = nullptr;
}

void FakeVideoDecoder::Release(VideoFrame* frame) {
  released.push_back(frame->timestamp);
  ZUNDFreeWithTracking(frame);
}

void FakeVideoDecoder::PushFrame(int64_t timestampNs) {
  VideoFrame* frame = VideoFrame::Allocate(2, 2);
  frame->width = 2;
  frame->height = 2;
  frame->timestamp = timestampNs;
  frames.Push(frame);
}

FakeAudioDecoder::FakeAudioDecoder(const AudioMetadata* metadata, AudioPacketQueue* packets)
    : metadata(metadata), packets(packets), pcm(30, this) {
  FakePipeline::audioDecoder = this;
}

FakeAudioDecoder::~FakeAudioDecoder() {
  FakePipeline::events.push_back(pcm.IsEnded() ? "delete audio (pcm ended)" : "delete audio");
  FakePipeline::audioDecoder = nullptr;
}

void FakeAudioDecoder::Release(PcmFrame* frame) {
  ++releasedCount;
  ZUNDFreeWithTracking(frame);
}

void FakeAudioDecoder::PushFrames(int count) {
  for (int i = 0; i < count; ++i) {
    PcmFrame* frame = PcmFrame::Allocate(2, 4);
    frame->channels = 2;
    frame->samples = 4;
    pcm.Push(frame);
  }
}

void FakeAudioSink::Start(const AudioMetadata* metadata, PcmFrameQueue* queue) {
  ++starts;
  startedMetadata = metadata;
  startedQueue = queue;
}

void FakeAudioSink::Stop() {
  ++stops;
  std::string event = "sink stop";
  // Either decoder may be absent, hence the null tests. With both queues ended the event reads
  // "sink stop (pcm ended) (frames ended)".
  if (FakePipeline::audioDecoder && FakePipeline::audioDecoder->pcm.IsEnded()) event += " (pcm ended)";
  if (FakePipeline::videoDecoder && FakePipeline::videoDecoder->frames.IsEnded()) event += " (frames ended)";
  FakePipeline::events.push_back(event);
}

// A balance, not a total: two pauses and one resume leave 1.
void FakeAudioSink::Pause() { ++pauseCount; }
void FakeAudioSink::Resume() { --pauseCount; }

// The factories the controller calls, answered with fakes.
IVideoContainerParser* CreateVideoContainerParser(IZundStream* stream, int32_t trackMask, int32_t audioTrackIndex,
                                                  bool looped) {
  if (!FakePipeline::config.createParser) return nullptr;
  return new FakeParser(stream, trackMask, audioTrackIndex, looped);
}

IVideoDecoder* CreateVideoDecoder(const VideoMetadata* metadata, VideoPacketQueue* packets) {
  // Checked before the throw, so an unsupported codec gives null even when videoDecoderThrows is
  // set.
  if (metadata->codec != 1 && metadata->codec != 2) return nullptr;
  if (FakePipeline::config.videoDecoderThrows) throw std::runtime_error("no thread");
  return new FakeVideoDecoder(metadata, packets);
}

IAudioDecoder* CreateAudioDecoder(const AudioMetadata* metadata, AudioPacketQueue* packets) {
  if (metadata->codec != 1) return nullptr;
  return new FakeAudioDecoder(metadata, packets);
}
