#include "videocontroller.h"

#include "playbackstatistics.h"
#include "tavikcore.h"

namespace {

constexpr int32_t kReadAudioTrack = 1;
constexpr int32_t kReadVideoTrack = 2;

// A factory that throws (a thread that cannot start) leaves the component absent, as exhausted memory does.
template <typename Factory>
auto CreateOrNull(Factory&& factory) -> decltype(factory()) {
  try {
    return factory();
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

VideoController::VideoController(IZundStream* stream, IAudioSink* audioSink, int audioTrackIndex, bool looped)
    : sink(audioSink) {
  // The clock starts paused; the first step into PLAYING resumes it.
  PauseClock();
  int32_t trackMask = sink ? (kReadAudioTrack | kReadVideoTrack) : kReadVideoTrack;
  parser.reset(CreateOrNull([&] { return CreateVideoContainerParser(stream, trackMask, audioTrackIndex, looped); }));
  state = PARSING_METADATA;
}

VideoController::~VideoController() {
  tmTaskletZone zone(2, DestructorTimeStatistic.GetName());
  ZundStatisticsStopwatch stopwatch(DestructorTimeStatistic);
  // End the decoded queues first, so that the sink's thread and blocked producers wake.
  if (audioDecoder) audioDecoder->GetOutputQueue()->SetEnded();
  if (videoDecoder) videoDecoder->GetOutputQueue()->SetEnded();
  if (sink) sink->Stop();
  // Ends the packet queues, so that no decoder stays blocked on them.
  if (parser) parser->Stop();
  // The decoders borrow the reader's queues and descriptions: they go first.
  audioDecoder.reset();
  videoDecoder.reset();
  parser.reset();
}

void VideoController::Update() {
  if (state == PARSING_METADATA && !StepParsingMetadata()) return;
  if (state >= INITIAL_BUFFERING && state < DONE) DiscardUndecodablePackets();
  if (state == INITIAL_BUFFERING && !StepInitialBuffering()) return;
  if (state == BUFFERING && !StepBuffering()) return;
  if (state == FINISHING_BUFFERING && !StepFinishingBuffering()) return;
  if (state == PLAYING) StepPlaying();
}

bool VideoController::StepParsingMetadata() {
  // No reader (memory exhausted) is an error that GetErrors reports.
  if (!parser || parser->GetError() != 0) {
    state = DONE;
    return false;
  }
  if (!parser->IsMetadataReady()) return false;
  SetUpDecoders();
  state = INITIAL_BUFFERING;
  bufferingWatch.Start();
  return true;
}

void VideoController::SetUpDecoders() {
  if (VideoPacketQueue* packets = parser->GetVideoQueue()) {
    const VideoMetadata* metadata = parser->GetVideoMetadata();
    videoDecoder.reset(CreateOrNull([&] { return CreateVideoDecoder(metadata, packets); }));
  }
  if (AudioPacketQueue* packets = parser->GetAudioQueue()) {
    const AudioMetadata* metadata = parser->GetAudioMetadata();
    audioDecoder.reset(CreateOrNull([&] { return CreateAudioDecoder(metadata, packets); }));
  }
  if (!audioDecoder && sink) {
    // Nothing will feed the sink: play against the own clock, carrying over the
    // pauses the sink had from us (the construction pause, and the script's).
    mediaClock.Pause();
    if (paused) mediaClock.Pause();
    sink = nullptr;
  }
}

void VideoController::DiscardUndecodablePackets() {
  if (!parser) return;
  // A seek reopens the reader's queues, so this is checked on every tick.
  AudioPacketQueue* audioPackets = parser->GetAudioQueue();
  if (audioPackets && !audioDecoder && !audioPackets->IsEnded()) audioPackets->SetEnded();
  VideoPacketQueue* videoPackets = parser->GetVideoQueue();
  if (videoPackets && !videoDecoder && !videoPackets->IsEnded()) videoPackets->SetEnded();
}

bool VideoController::IsReady() {
  if (audioDecoder && !audioDecoder->GetOutputQueue()->IsEndedOrFull()) return false;
  if (videoDecoder && !videoDecoder->GetOutputQueue()->IsEndedOrFull()) return false;
  AudioPacketQueue* audioPackets = parser->GetAudioQueue();
  if (audioPackets && audioPackets->IsEndedOrFull()) return true;
  VideoPacketQueue* videoPackets = parser->GetVideoQueue();
  return videoPackets && videoPackets->IsEndedOrFull();
}

bool VideoController::StepInitialBuffering() {
  if (!IsReady()) return false;
  AddElapsedMilliseconds(InitialBufferingStatistic, bufferingWatch);
  state = PLAYING;
  if (sink)
    sink->Start(parser->GetAudioMetadata(), audioDecoder->GetOutputQueue());
  else
    mediaClock.Start();
  ResumeClock();
  return true;
}

void VideoController::StepPlaying() {
  if (paused) return;
  if (videoDecoder && audioDecoder) {
    uint64_t now = GetMediaTime();
    videoDecoder->SetSkipThreshold(now < kSkipThresholdLagNs ? 0 : now - kSkipThresholdLagNs);
  }
  DropLateFrames();
  if (IsFinished()) {
    state = DONE;
    LogControllerLine("VideoController: playback is finished");
    return;
  }
  if (IsRunningLow()) {
    LogControllerLine("VideoController: starting buffering because audio/video queues are running low on frames");
    state = BUFFERING;
    PauseClock();
    bufferingWatch.Start();
  }
}

bool VideoController::IsFinished() {
  bool sinkFinished = !sink || sink->IsFinished();
  if (!videoDecoder) return sinkFinished;
  VideoFrameQueue* frames = videoDecoder->GetOutputQueue();
  return !frames->Peek(0) && frames->IsEnded() && sinkFinished;
}

bool VideoController::StepBuffering() {
  DropLateFrames();
  if (IsRunningLow()) return false;
  state = FINISHING_BUFFERING;
  AddElapsedMilliseconds(BufferingStatistic, bufferingWatch);
  bufferingWatch.Start();
  LogControllerLine("VideoController: starting buffering followup pause");
  return true;
}

bool VideoController::StepFinishingBuffering() {
  DropLateFrames();
  if (bufferingWatch.ElapsedNs() < kFollowupPauseNs) return false;
  state = PLAYING;
  ResumeClock();
  LogControllerLine("VideoController: resuming playback after buffering");
  return true;
}

bool VideoController::IsRunningLow() {
  if (videoDecoder) {
    VideoFrameQueue* frames = videoDecoder->GetOutputQueue();
    if (!frames->IsEnded() && frames->Count() == 0) return true;
  }
  if (audioDecoder) {
    PcmFrameQueue* pcm = audioDecoder->GetOutputQueue();
    if (!pcm->IsEnded() && pcm->Count() < kLowPcmFrameCount) return true;
  }
  return false;
}

void VideoController::DropLateFrames() {
  if (!videoDecoder) return;
  const uint64_t now = GetMediaTime();
  VideoFrameQueue* frames = videoDecoder->GetOutputQueue();
  // Both entries are read and the front popped under one hold of the queue's
  // lock, so that a flush on a decoder thread cannot swap them in between.
  bool droppedAny = false;
  bool dropped = true;
  while (dropped) {
    dropped = false;
    frames->VisitFront([&](VideoFrame* front) {
      if (static_cast<uint64_t>(front->timestamp) > now) return false;
      VideoFrame* next = frames->Peek(1);
      // A due picture goes once its successor is due too; a due picture whose
      // successor is not yet due stays, or that successor would be shown early.
      // After the end the last picture goes once due, so that playback can
      // finish, but not in the pass that brought it to the front: the player
      // shows it at least once.
      dropped = next ? static_cast<uint64_t>(next->timestamp) <= now : frames->IsEnded() && !droppedAny;
      return dropped;
    });
    droppedAny = droppedAny || dropped;
  }
}

uint64_t VideoController::GetMediaTime() {
  if (state == INITIAL_BUFFERING) return startOffset;
  if (sink) return sink->GetPosition();
  return mediaClock.ElapsedNs() + startOffset;
}

VideoFrame* VideoController::PeekCurrentFrame() {
  if (state < PLAYING || !videoDecoder) return nullptr;
  return videoDecoder->GetOutputQueue()->Peek(0);
}

ControllerErrors VideoController::GetErrors() {
  ControllerErrors errors;
  errors.parserError = parser ? parser->GetError() : kReaderMissingError;
  errors.audioError = audioDecoder ? audioDecoder->GetError() : 0;
  errors.videoError = videoDecoder ? videoDecoder->GetError() : 0;
  return errors;
}

void VideoController::Pause() {
  if (paused) return;
  paused = true;
  PauseClock();
}

void VideoController::Resume() {
  if (!paused) return;
  paused = false;
  ResumeClock();
}

void VideoController::Seek(uint64_t ns) {
  if (state != PLAYING && state != BUFFERING && state != FINISHING_BUFFERING) return;
  // The buffering states hold their own pause already, which the next step into PLAYING matches.
  if (state == PLAYING) PauseClock();
  startOffset = ns;
  parser->Seek(ns);
  state = INITIAL_BUFFERING;
  bufferingWatch.Start();
  if (audioDecoder) audioDecoder->GetOutputQueue()->Clear();
  if (videoDecoder) videoDecoder->GetOutputQueue()->Clear();
}

void VideoController::PauseClock() {
  if (sink)
    sink->Pause();
  else
    mediaClock.Pause();
}

void VideoController::ResumeClock() {
  if (sink)
    sink->Resume();
  else
    mediaClock.Resume();
}
