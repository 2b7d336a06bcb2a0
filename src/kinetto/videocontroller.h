// One playback of one stream: owns the container reader and the two decoders,
// borrows the audio sink, keeps the media clock, decides when buffering starts
// and ends, drops pictures whose time has passed, and carries out the script's
// pause, resume and seek. It has no thread of its own: the player ticks it on
// the thread that runs the scripts; it may be destroyed on another thread after
// the last tick.
#pragma once

#include <stdint.h>

#include <memory>

#include "iaudiodecoder.h"
#include "iaudiosink.h"
#include "ivideocontainerparser.h"
#include "ivideodecoder.h"
#include "pausablestopwatch.h"

class IZundStream;

// The player's states, as scripts see them.
//
//   PARSING_METADATA    -> INITIAL_BUFFERING | DONE
//   INITIAL_BUFFERING   -> PLAYING
//   PLAYING             -> BUFFERING | DONE
//   BUFFERING           -> FINISHING_BUFFERING
//   FINISHING_BUFFERING -> PLAYING
//   a seek from PLAYING, BUFFERING or FINISHING_BUFFERING -> INITIAL_BUFFERING
//   DONE is final.
enum State : int32_t {
  UNINITIALIZED = 0,
  PARSING_METADATA = 1,
  INITIAL_BUFFERING = 2,
  PLAYING = 3,
  BUFFERING = 4,
  FINISHING_BUFFERING = 5,
  DONE = 6,
};

// Each component's error code, 0 when the component is absent.
struct ControllerErrors {
  int32_t parserError;
  int32_t audioError;
  int32_t videoError;
};

class VideoController {
 public:
  // The reader's error code when it could not be created (memory exhausted).
  static constexpr int32_t kReaderMissingError = 3;
  // How far behind the media clock the video decoder may drop pictures.
  static constexpr uint64_t kSkipThresholdLagNs = 50000000;
  // Fewer queued PCM frames than this start buffering.
  static constexpr uint64_t kLowPcmFrameCount = 10;
  // The after-buffering pause.
  static constexpr uint64_t kFollowupPauseNs = 2000000000;

  using ParserPtr = std::unique_ptr<IVideoContainerParser>;
  using VideoDecoderPtr = std::unique_ptr<IVideoDecoder>;
  using AudioDecoderPtr = std::unique_ptr<IAudioDecoder>;

  // The stream is borrowed and must outlive the controller; so must the sink
  // (null for video against the controller's own clock).
  VideoController(IZundStream* stream, IAudioSink* sink, int audioTrackIndex, bool looped);
  // Ends the decoded queues, stops the sink and the reader, then deletes the
  // decoders and the reader, joining their threads.
  ~VideoController();

  VideoController(const VideoController&) = delete;
  VideoController& operator=(const VideoController&) = delete;

  // One tick of the state machine.
  void Update();
  // ns: the seek offset while buffering initially; otherwise the sink's
  // position, or the own clock plus the seek offset.
  uint64_t GetMediaTime();
  // The picture to show, left in the queue; null before PLAYING or without video.
  VideoFrame* PeekCurrentFrame();
  ControllerErrors GetErrors();
  void Pause();
  void Resume();
  bool IsPaused() const { return paused; }
  // Acts only in PLAYING, BUFFERING and FINISHING_BUFFERING.
  void Seek(uint64_t ns);

  State GetState() const { return state; }
  // Null only when memory was exhausted at construction.
  IVideoContainerParser* GetParser() const { return parser.get(); }
  // Null until the metadata is ready, and when the video track has no decoder.
  IVideoDecoder* GetVideoDecoder() const { return videoDecoder.get(); }
  IAudioDecoder* GetAudioDecoder() const { return audioDecoder.get(); }
  // Null without a sink, and once dropped because no audio decoder exists.
  IAudioSink* GetSink() const { return sink; }

  bool IsRunningLow();
  void DropLateFrames();

 private:
  // Each returns true when the state changed and the tick goes on.
  bool StepParsingMetadata();
  bool StepInitialBuffering();
  void StepPlaying();
  bool StepBuffering();
  bool StepFinishingBuffering();

  void SetUpDecoders();
  bool IsReady();
  bool IsFinished();
  void PauseClock();
  void ResumeClock();
  // A packet queue that no decoder drains is kept ended so that the reader goes on.
  void DiscardUndecodablePackets();

  State state = UNINITIALIZED;
  PausableStopwatch bufferingWatch;  // initial buffering, buffering and the after-buffering pause
  ParserPtr parser;
  VideoDecoderPtr videoDecoder;
  AudioDecoderPtr audioDecoder;
  IAudioSink* sink = nullptr;  // borrowed: the player holds the reference that keeps it alive
  PausableStopwatch mediaClock;  // the media clock while there is no sink
  uint64_t startOffset = 0;      // ns, the last seek target
  bool paused = false;           // the script's pause
};
