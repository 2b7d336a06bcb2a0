// The controller alone, over fakes of the reader, the decoders and the sink,
// ticked by the test on a manual host clock.
#include "videocontroller.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fakepipeline.h"
#include "leakcheck.h"
#include "tavik_testing.h"

namespace {

// Media times are in ns, while the manual host clock counts ticks of 100 ns: 1 ms is 1000000 of
// the one and 10000 of the other. Mixing them up gives times that are wrong by a factor of 100.
constexpr uint64_t kMs = 1000000;  // ns
constexpr uint64_t kTicksPerMs = 10000;

// Holds one controller over the fakes that it creates itself and that are reached through static
// pointers in FakePipeline. Parser(), Video() and Audio() dereference those pointers unchecked, so
// call them only while the component exists: the decoders appear with the tick that sees the
// metadata, and everything goes with the controller. The usual order is Create, settings on the
// parser, ReachInitialBuffering, ReachPlaying.
class VideoControllerTest : public LeakCheckedTest {
 protected:
  void SetUp() override {
    LeakCheckedTest::SetUp();
    FakePipeline::Reset();
    // The clock starts at 1000 s, so an absolute reading mistaken for an elapsed time would show
    // up as a huge value.
    tavik_testing::UseManualClock(true, 1000000 * kTicksPerMs);
    tavik_testing::ResetStatisticTotals();
    tavik_testing::TakeLogLines();
  }
  void TearDown() override {
    // The controller has to go first: the pointer checks below prove that it deleted each fake,
    // and the base class looks for leaks after that.
    controller.reset();
    EXPECT_EQ(FakePipeline::parser, nullptr);
    EXPECT_EQ(FakePipeline::videoDecoder, nullptr);
    EXPECT_EQ(FakePipeline::audioDecoder, nullptr);
    FakePipeline::Reset();
    LeakCheckedTest::TearDown();
  }

  void Create(bool withSink, bool looped = false) {
    // The new controller is built before the old one is released, so a loop has to reset the old
    // one first. Otherwise two controllers would share the static pointers of the fakes.
    controller = std::make_unique<VideoController>(nullptr, withSink ? &sink : nullptr, 0, looped);
  }
  void Tick() { controller->Update(); }
  State StateNow() const { return controller->GetState(); }
  static void AdvanceMs(uint64_t ms) { tavik_testing::AdvanceManualClock(ms * kTicksPerMs); }

  FakeParser& Parser() { return *FakePipeline::parser; }
  FakeVideoDecoder& Video() { return *FakePipeline::videoDecoder; }
  FakeAudioDecoder& Audio() { return *FakePipeline::audioDecoder; }

  // Metadata ready and one tick: the decoders exist and the controller buffers.
  void ReachInitialBuffering() {
    Parser().metadataReady = true;
    Tick();
    // A failed ASSERT leaves this helper but not the test that called it, so later failures in the
    // same test may merely follow from this one.
    ASSERT_EQ(StateNow(), INITIAL_BUFFERING);
  }
  // Fills every queue that exists far enough for the ready test, then ticks.
  void ReachPlaying(int64_t firstFrameNs = 0) {
    // Lets a test call this straight after Create, and equally after a Seek, which is already back
    // in INITIAL_BUFFERING.
    if (StateNow() == PARSING_METADATA) ReachInitialBuffering();
    if (FakePipeline::videoDecoder) {
      // Five pictures are the least that the ready test accepts without an ended queue. They lie
      // 40 ms apart, so a start at 0 gives 0, 40, 80, 120 and 160 ms.
      for (int i = 0; i < 5; ++i) Video().PushFrame(firstFrameNs + i * 40 * static_cast<int64_t>(kMs));
    }
    if (FakePipeline::audioDecoder) Audio().PushFrames(30);
    // Ended packet queues satisfy the ready test without 30 s of audio packets. The decoded queues
    // stay open, so a test that needs the end of playback has to end those itself.
    if (Parser().audioQueue) Parser().audioQueue->SetEnded();
    if (Parser().videoQueue) Parser().videoQueue->SetEnded();
    Tick();
    ASSERT_EQ(StateNow(), PLAYING);
  }
  // Taking the lines also empties the log, which is why some tests call this and ignore the
  // result: the next call then returns just what was logged in between.
  std::vector<std::string> LogTexts() {
    std::vector<std::string> texts;
    for (auto& line : tavik_testing::TakeLogLines()) {
      EXPECT_EQ(line.module, "_kinetto");
      EXPECT_EQ(line.channel, "Main");
      texts.push_back(line.text);
    }
    return texts;
  }
  static int64_t StatisticTotal(const char* name) {
    tavik_testing::StatisticRecord record;
    EXPECT_TRUE(tavik_testing::FindStatistic(name, &record));
    return record.total;
  }

  // Declared before the controller and so destroyed after it, because the controller keeps a plain
  // pointer to the sink.
  FakeAudioSink sink;
  std::unique_ptr<VideoController> controller;
};

TEST_F(VideoControllerTest, Construction_ReadsAudioOnlyWithASinkAndStartsPaused) {
  struct Case {
    bool withSink;
    int32_t trackMask;
    int32_t sinkPauses;
  };
  // The track mask has 1 for audio and 2 for video, so it is 3 with a sink and 2 without. The one
  // sink pause is the controller's own, held until playback starts; it does not count as a pause
  // by the script, so IsPaused stays false.
  for (const Case& c : {Case{true, 3, 1}, Case{false, 2, 0}}) {
    FakeAudioSink fresh;
    // Declared after the sink, so that each round destroys the controller while its sink still
    // exists.
    VideoController made(nullptr, c.withSink ? &fresh : nullptr, 4, true);
    EXPECT_EQ(made.GetState(), PARSING_METADATA);
    ASSERT_NE(FakePipeline::parser, nullptr);
    EXPECT_EQ(Parser().trackMask, c.trackMask);
    EXPECT_EQ(Parser().audioTrackIndex, 4);
    EXPECT_TRUE(Parser().looped);
    EXPECT_EQ(fresh.pauseCount, c.sinkPauses);
    EXPECT_EQ(made.GetMediaTime(), 0u);
    EXPECT_FALSE(made.IsPaused());
  }
}

TEST_F(VideoControllerTest, ParsingMetadata_ReaderErrorEndsInDoneWithoutALogLine) {
  Create(true);
  // With neither metadata nor an error, ticking alone must not move the state.
  Tick();
  Tick();
  EXPECT_EQ(StateNow(), PARSING_METADATA);
  Parser().error = 1;
  Tick();
  EXPECT_EQ(StateNow(), DONE);
  EXPECT_TRUE(LogTexts().empty());
  ControllerErrors errors = controller->GetErrors();
  EXPECT_EQ(errors.parserError, 1);
  EXPECT_EQ(errors.audioError, 0);
  EXPECT_EQ(errors.videoError, 0);
  controller->Seek(5 * kMs);
  Tick();
  EXPECT_EQ(StateNow(), DONE) << "nothing leaves DONE";
  EXPECT_TRUE(Parser().seeks.empty());
}

TEST_F(VideoControllerTest, NoReader_EndsInDoneWithAnError) {
  // Has to be set before Create, because the controller makes its reader in the constructor.
  FakePipeline::config.createParser = false;
  Create(true);
  EXPECT_EQ(controller->GetParser(), nullptr);
  Tick();
  EXPECT_EQ(StateNow(), DONE);
  EXPECT_EQ(controller->GetErrors().parserError, VideoController::kReaderMissingError);
  // With no reader and no decoders, these calls must still return without touching a missing
  // component. The sink was handed in all the same, so destruction stops it once.
  controller->Pause();
  controller->Resume();
  controller->Seek(kMs);
  EXPECT_EQ(controller->PeekCurrentFrame(), nullptr);
  controller.reset();
  EXPECT_EQ(sink.stops, 1);
}

TEST_F(VideoControllerTest, DecoderSetUp_FollowsTheCodecsAndDropsTheSinkWithoutAudioDecoder) {
  struct Case {
    int32_t videoCodec;
    int32_t audioCodec;
    bool hasAudioTrack;
    bool expectVideo;
    bool expectAudio;
  };
  // Video codecs 1 and 2 get a decoder, 0 and 3 do not; for audio it is codec 1 alone. The last
  // row has a decodable audio codec but no audio track, and that also leaves the controller
  // without audio decoder and sink.
  const Case cases[] = {
      {2, 1, true, true, true},   {1, 1, true, true, true},    {0, 1, true, false, true},
      {3, 1, true, false, true},  {2, 2, true, true, false},   {2, 0, true, true, false},
      {2, 1, false, true, false},
  };
  for (const Case& c : cases) {
    FakePipeline::config.fileHasAudio = c.hasAudioTrack;
    Create(true);
    // The codecs must be in place before the metadata is reported ready, since that same tick
    // chooses the decoders.
    Parser().videoMetadata.codec = c.videoCodec;
    Parser().audioMetadata.codec = c.audioCodec;
    ReachInitialBuffering();
    SCOPED_TRACE(::testing::Message() << "video " << c.videoCodec << " audio " << c.audioCodec);
    EXPECT_EQ(controller->GetVideoDecoder() != nullptr, c.expectVideo);
    EXPECT_EQ(controller->GetAudioDecoder() != nullptr, c.expectAudio);
    EXPECT_EQ(controller->GetSink() != nullptr, c.expectAudio) << "no audio decoder, no sink";
    if (c.expectVideo) {
      EXPECT_EQ(Video().packets, Parser().videoQueue.get());
    }
    if (c.expectAudio) {
      EXPECT_EQ(Audio().metadata, &Parser().audioMetadata);
    }
    controller.reset();
    EXPECT_EQ(sink.stops, c.expectAudio ? 1 : 0) << "a dropped sink is not stopped";
    // The sink's counters add up, so the next case needs a fresh one. It is replaced after the
    // controller that points to it is gone.
    sink = FakeAudioSink();
  }
}

TEST_F(VideoControllerTest, DecoderThatThrows_IsLeftAbsent) {
  // The exception must not leave the tick: the controller goes on to INITIAL_BUFFERING with the
  // audio decoder alone.
  FakePipeline::config.videoDecoderThrows = true;
  Create(true);
  ReachInitialBuffering();
  EXPECT_EQ(controller->GetVideoDecoder(), nullptr);
  EXPECT_NE(controller->GetAudioDecoder(), nullptr);
}

TEST_F(VideoControllerTest, DroppedSink_ClockPausesCarryOverToTheOwnClock) {
  // Without an audio decoder the controller changes from the sink's clock to its own, and the
  // pauses already in force must move along. Both rounds reach 100 ms: unpaused, the first 100 ms
  // count; paused beforehand, they do not, and the 100 ms after Resume do.
  for (bool pausedBeforeReady : {false, true}) {
    SCOPED_TRACE(pausedBeforeReady ? "paused before the metadata" : "not paused");
    FakePipeline::config.fileHasAudio = false;
    FakeAudioSink dropped;
    controller = std::make_unique<VideoController>(nullptr, &dropped, 0, false);
    if (pausedBeforeReady) controller->Pause();
    ReachPlaying();
    AdvanceMs(100);
    if (pausedBeforeReady) {
      EXPECT_EQ(controller->GetMediaTime(), 0u) << "the script's pause still holds";
      controller->Resume();
      AdvanceMs(100);
    }
    EXPECT_EQ(controller->GetMediaTime(), 100 * kMs);
    EXPECT_EQ(dropped.starts, 0);
    // The dropped sink keeps the construction pause, plus the script's pause in the second round,
    // and is not started.
    EXPECT_EQ(dropped.pauseCount, pausedBeforeReady ? 2 : 1) << "the dropped sink keeps its own pauses";
    // Buffering pauses and resumes the own clock as without a sink.
    Video().frames.Clear();
    Tick();
    EXPECT_EQ(StateNow(), BUFFERING);
    uint64_t frozen = controller->GetMediaTime();
    AdvanceMs(500);
    EXPECT_EQ(controller->GetMediaTime(), frozen);
    Video().PushFrame(static_cast<int64_t>(frozen) + 40 * static_cast<int64_t>(kMs));
    // This tick sees a picture again and begins the 2 s follow-up pause, which the tick after 2000
    // ms ends. Media time then goes on from the frozen value, as if the 2.5 s of waiting had not
    // passed.
    Tick();
    AdvanceMs(2000);
    Tick();
    EXPECT_EQ(StateNow(), PLAYING);
    AdvanceMs(10);
    EXPECT_EQ(controller->GetMediaTime(), frozen + 10 * kMs);
    // The dropped sink is local to this round while the controller is a member, so the controller
    // must be destroyed before the round ends.
    controller.reset();
  }
}

TEST_F(VideoControllerTest, InitialBuffering_WithAudio_WaitsForDecodedQueuesAndOnePacketQueue) {
  struct Case {
    const char* what;
    int pcmFrames;
    int videoFrames;
    int64_t audioSpanSeconds;  // newest minus oldest audio packet; -1: no packet
    bool endAudioPackets;
    bool endVideoPackets;
    bool ready;
  };
  // The decoded queues come first: 30 PCM frames and 5 pictures are both required, and ended
  // packet queues do not make up for 29 or 4. On top of that, one packet condition is enough:
  // audio packets spanning 30 s, or either packet queue ended.
  const Case cases[] = {
      {"all full, audio packets span 30 s", 30, 5, 30, false, false, true},
      {"audio packets span 29 s", 30, 5, 29, false, false, false},
      {"audio packets ended", 30, 5, 1, true, false, true},
      {"video packets ended", 30, 5, 1, false, true, true},
      {"29 PCM frames", 29, 5, 30, true, true, false},
      {"4 pictures", 30, 4, 30, true, true, false},
      {"nothing queued", 0, 0, -1, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Create(true);
    ReachInitialBuffering();
    Audio().PushFrames(c.pcmFrames);
    for (int i = 0; i < c.videoFrames; ++i) Video().PushFrame(i);
    // Two packets are enough, because the span is the newest minus the oldest: 0 s and 29 s fall
    // short, 0 s and 30 s pass.
    if (c.audioSpanSeconds >= 0) {
      Parser().PushAudioPacket(0);
      Parser().PushAudioPacket(c.audioSpanSeconds * 1000000000);
    }
    if (c.endAudioPackets) Parser().audioQueue->SetEnded();
    if (c.endVideoPackets) Parser().videoQueue->SetEnded();
    Tick();
    EXPECT_EQ(StateNow(), c.ready ? PLAYING : INITIAL_BUFFERING);
    controller.reset();
  }
}

TEST_F(VideoControllerTest, InitialBuffering_WithoutAudio_Waits30PacketsAnd5Pictures) {
  struct Case {
    int packets;
    int videoFrames;
    bool endPictures;
    bool ready;
  };
  // Without audio the measure is a count of video packets instead of a time span: 30 packets and 5
  // pictures pass, one less of either does not. Ended pictures replace the five, since no more can
  // arrive.
  for (const Case& c : {Case{30, 5, false, true}, Case{29, 5, false, false}, Case{30, 4, false, false},
                        Case{30, 0, true, true}}) {
    SCOPED_TRACE(::testing::Message() << c.packets << " packets, " << c.videoFrames << " pictures");
    Create(false);
    ReachInitialBuffering();
    Parser().PushVideoPackets(c.packets);
    for (int i = 0; i < c.videoFrames; ++i) Video().PushFrame(i);
    if (c.endPictures) Video().frames.SetEnded();
    Tick();
    // Ended pictures with nothing left, no sink: the same tick finishes.
    State expected = !c.ready ? INITIAL_BUFFERING : c.videoFrames == 0 ? DONE : PLAYING;
    EXPECT_EQ(StateNow(), expected);
    controller.reset();
  }
}

TEST_F(VideoControllerTest, NoPacketQueues_StaysInInitialBuffering) {
  // The file has no video and the missing sink rules out audio, so there is no packet queue that
  // could fill up or end. Further ticks therefore find nothing that would let buffering finish.
  FakePipeline::config.fileHasVideo = false;
  Create(false);
  ReachInitialBuffering();
  for (int i = 0; i < 5; ++i) Tick();
  EXPECT_EQ(StateNow(), INITIAL_BUFFERING);
}

TEST_F(VideoControllerTest, NoVideoDecoderNoSink_FirstPlayingTickEndsInDone) {
  Create(false);
  Parser().videoMetadata.codec = 0;
  Parser().metadataReady = true;
  // This one tick runs from PARSING_METADATA through buffering and PLAYING to DONE.
  // ReachInitialBuffering cannot be used here, because it expects the tick to stop at
  // INITIAL_BUFFERING.
  Tick();
  EXPECT_EQ(StateNow(), DONE) << "the undecodable video queue is ended, so buffering ends at once";
  EXPECT_EQ(LogTexts(), std::vector<std::string>{"VideoController: playback is finished"});
}

TEST_F(VideoControllerTest, StepToPlaying_StartsAndResumesTheSinkAndRecordsInitialBuffering) {
  Create(true);
  ReachInitialBuffering();
  // The clock moves nowhere else, so the whole 1234 ms lies between entering INITIAL_BUFFERING and
  // leaving it; the ticks themselves take no time.
  AdvanceMs(1234);
  int64_t before = StatisticTotal("Kinetto/initialBuffering");
  ReachPlaying();
  EXPECT_EQ(StatisticTotal("Kinetto/initialBuffering") - before, 1234);
  EXPECT_EQ(sink.starts, 1);
  EXPECT_EQ(sink.startedMetadata, &Parser().audioMetadata);
  EXPECT_EQ(sink.startedQueue, &Audio().pcm);
  // The pause held since construction is taken back at this step. If it stayed, the sink's clock
  // would not run.
  EXPECT_EQ(sink.pauseCount, 0);
}

TEST_F(VideoControllerTest, OwnClock_RunsFromTheStepToPlaying) {
  Create(false);
  ReachInitialBuffering();
  // The own clock is still paused here, so these 300 ms do not count and the 25 ms after the step
  // are all that shows.
  AdvanceMs(300);
  EXPECT_EQ(controller->GetMediaTime(), 0u);
  ReachPlaying();
  AdvanceMs(25);
  EXPECT_EQ(controller->GetMediaTime(), 25 * kMs);
}

TEST_F(VideoControllerTest, SkipThreshold_Is50MsBehindTheClockWithBothDecoders) {
  struct Case {
    uint64_t mediaNs;
    uint64_t threshold;
  };
  Create(true);
  ReachPlaying(10000 * kMs);  // pictures far ahead, so none is dropped
  // The threshold is the media time minus 50 ms and stops at 0: 80 gives 30 and 51 gives 1, while
  // 30 must not wrap round in the unsigned value. Going from 80 back to 51 also shows that the
  // threshold may fall again.
  for (const Case& c : {Case{30 * kMs, 0}, Case{50 * kMs, 0}, Case{80 * kMs, 30 * kMs}, Case{51 * kMs, 1 * kMs}}) {
    sink.position = c.mediaNs;
    Tick();
    EXPECT_EQ(Video().skipThreshold, c.threshold) << c.mediaNs;
  }
}

TEST_F(VideoControllerTest, SkipThreshold_IsNotSetWithoutAudio) {
  Create(false);
  ReachPlaying();
  AdvanceMs(500);
  Tick();
  // Counting the calls shows that the decoder is not told a threshold at all, which a threshold of
  // 0 could not tell apart.
  EXPECT_EQ(Video().skipThresholdCalls, 0u);
}

TEST_F(VideoControllerTest, DropLateFrames_DropsAFrameOnceItsSuccessorIsDue) {
  Create(true);
  ReachInitialBuffering();
  // Three pictures near the clock are the ones under test. The two at about 10 s bring the count
  // to the five that the ready test needs and are not due at the positions used here.
  for (int64_t ms : {0, 40, 80}) Video().PushFrame(ms * static_cast<int64_t>(kMs));
  Video().PushFrame(10000 * static_cast<int64_t>(kMs));
  Video().PushFrame(10040 * static_cast<int64_t>(kMs));
  Audio().PushFrames(30);
  Parser().audioQueue->SetEnded();
  Tick();
  ASSERT_EQ(StateNow(), PLAYING);
  EXPECT_TRUE(Video().released.empty()) << "at 0 ms the successor of the first picture is not due";

  // At 50 ms the picture at 40 ms is due, so the one at 0 ms is late and goes. The picture at 80
  // ms is not due yet, so 40 ms stays at the front.
  sink.position = 50 * kMs;
  controller->DropLateFrames();
  EXPECT_EQ(Video().released, (std::vector<int64_t>{0}));
  ASSERT_NE(controller->PeekCurrentFrame(), nullptr);
  EXPECT_EQ(controller->PeekCurrentFrame()->timestamp, 40 * static_cast<int64_t>(kMs));

  sink.position = 90 * kMs;
  controller->DropLateFrames();
  EXPECT_EQ(Video().released, (std::vector<int64_t>{0, 40 * static_cast<int64_t>(kMs)}))
      << "80 ms is due and stays: its successor is not due";
  EXPECT_EQ(controller->PeekCurrentFrame()->timestamp, 80 * static_cast<int64_t>(kMs));
}

TEST_F(VideoControllerTest, DropLateFrames_AfterTheEndDropsEveryDueFrameButShowsNoneEarly) {
  Create(true);
  ReachInitialBuffering();
  for (int64_t ms : {0, 40, 80}) Video().PushFrame(ms * static_cast<int64_t>(kMs));
  // Three pictures are fewer than five, so the ready test passes here because the queue has ended.
  Video().frames.SetEnded();
  Audio().PushFrames(30);
  Parser().audioQueue->SetEnded();
  Tick();
  ASSERT_EQ(StateNow(), PLAYING);
  // 40 ms is due but 80 ms is not: 40 ms stays, or 80 ms would show 30 ms early.
  sink.position = 50 * kMs;
  controller->DropLateFrames();
  EXPECT_EQ(Video().released, (std::vector<int64_t>{0}));
  ASSERT_NE(controller->PeekCurrentFrame(), nullptr);
  EXPECT_EQ(controller->PeekCurrentFrame()->timestamp, 40 * static_cast<int64_t>(kMs));
  // Once everything is due the last picture goes too, so playback can finish;
  // but the pass that brings it to the front leaves it there to be shown once.
  sink.position = 90 * kMs;
  controller->DropLateFrames();
  EXPECT_EQ(Video().released, (std::vector<int64_t>{0, 40 * static_cast<int64_t>(kMs)}));
  ASSERT_NE(controller->PeekCurrentFrame(), nullptr);
  EXPECT_EQ(controller->PeekCurrentFrame()->timestamp, 80 * static_cast<int64_t>(kMs));
  controller->DropLateFrames();
  EXPECT_EQ(Video().released, (std::vector<int64_t>{0, 40 * static_cast<int64_t>(kMs), 80 * static_cast<int64_t>(kMs)}));
  EXPECT_EQ(controller->PeekCurrentFrame(), nullptr);
}

TEST_F(VideoControllerTest, DropLateFrames_KeepsTheLastDueFrameOfAnOpenQueue) {
  Create(true);
  ReachPlaying();  // pictures at 0, 40, ..., 160 ms
  // All five pictures are due, but only four go. An open queue keeps its last one: the screen
  // still has a picture, and the empty queue that would count as running low is avoided.
  sink.position = 1000 * kMs;
  controller->DropLateFrames();
  EXPECT_EQ(Video().released.size(), 4u);
  ASSERT_NE(controller->PeekCurrentFrame(), nullptr);
  EXPECT_EQ(controller->PeekCurrentFrame()->timestamp, 160 * static_cast<int64_t>(kMs));
}

TEST_F(VideoControllerTest, PeekCurrentFrame_IsNothingBeforePlaying) {
  Create(true);
  ReachInitialBuffering();
  // A picture is waiting, so the null below comes from the state and not from an empty queue.
  Video().PushFrame(0);
  EXPECT_EQ(controller->PeekCurrentFrame(), nullptr);
}

TEST_F(VideoControllerTest, RunningLow_StartsBufferingBelow10PcmFramesOrWithoutPictures) {
  struct Case {
    const char* what;
    int pcmLeft;
    bool pcmEnded;
    bool clearPictures;
    bool picturesEnded;
    bool low;
  };
  // Fewer than 10 PCM frames, or no picture at all, counts as running low unless that queue has
  // ended. Without this exception the last frames of a file would start a buffering that nothing
  // could finish.
  const Case cases[] = {
      {"9 PCM frames", 9, false, false, false, true},
      {"10 PCM frames", 10, false, false, false, false},
      {"9 PCM frames, ended", 9, true, false, false, false},
      {"no picture", 30, false, true, false, true},
      {"no picture, ended", 30, false, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Create(true);
    // The pictures lie 10 s ahead of the sink's position, so the tick drops none and the shortage
    // is exactly the one the case sets up.
    ReachPlaying(10000 * kMs);
    while (Audio().pcm.Count() > static_cast<uint64_t>(c.pcmLeft)) Audio().pcm.PopFront();
    if (c.pcmEnded) Audio().pcm.SetEnded();
    if (c.clearPictures) Video().frames.Clear();
    if (c.picturesEnded) Video().frames.SetEnded();
    LogTexts();
    Tick();
    EXPECT_EQ(controller->IsRunningLow(), c.low);
    EXPECT_EQ(StateNow(), c.low ? BUFFERING : PLAYING);
    // Playing leaves the sink with no pause; the change to BUFFERING adds one, which holds the
    // clock while the queues refill.
    EXPECT_EQ(sink.pauseCount, c.low ? 1 : 0);
    if (c.low) {
      EXPECT_EQ(LogTexts(), std::vector<std::string>{
                                "VideoController: starting buffering because audio/video queues are running low on frames"});
    }
    controller.reset();
    sink = FakeAudioSink();
  }
}

TEST_F(VideoControllerTest, Buffering_WaitsForRecoveryThenTwoSecondsWithTheClockPaused) {
  Create(false);
  ReachPlaying();
  AdvanceMs(100);
  Video().frames.Clear();
  Tick();
  ASSERT_EQ(StateNow(), BUFFERING);
  const uint64_t frozen = controller->GetMediaTime();
  EXPECT_EQ(frozen, 100 * kMs);
  LogTexts();
  int64_t bufferingBefore = StatisticTotal("Kinetto/buffering");

  // These 700 ms are the whole buffering time: the statistic is recorded at the recovery, before
  // the follow-up pause begins.
  AdvanceMs(700);
  Tick();
  EXPECT_EQ(StateNow(), BUFFERING) << "still no picture";
  // One picture is enough to recover, whereas the first start needs five.
  Video().PushFrame(300 * static_cast<int64_t>(kMs));
  Tick();
  EXPECT_EQ(StateNow(), FINISHING_BUFFERING);
  EXPECT_EQ(StatisticTotal("Kinetto/buffering") - bufferingBefore, 700);
  EXPECT_EQ(LogTexts(), std::vector<std::string>{"VideoController: starting buffering followup pause"});

  // By now 2699 ms have passed since buffering began, so a pause counted from there would already
  // be over. Counted from the recovery, 1 ms is missing.
  AdvanceMs(1999);
  Tick();
  EXPECT_EQ(StateNow(), FINISHING_BUFFERING) << "2 s from the recovery, not from the start of buffering";
  EXPECT_EQ(controller->GetMediaTime(), frozen);
  AdvanceMs(1);
  Tick();
  EXPECT_EQ(StateNow(), PLAYING);
  EXPECT_EQ(LogTexts(), std::vector<std::string>{"VideoController: resuming playback after buffering"});
  // Media time takes up none of the 2700 ms spent waiting and moves by these 40 ms alone.
  AdvanceMs(40);
  EXPECT_EQ(controller->GetMediaTime(), frozen + 40 * kMs);
}

TEST_F(VideoControllerTest, Finish_NeedsEndedPicturesAndAFinishedSink) {
  Create(true);
  ReachPlaying();
  // Both decoded queues have to be ended: while they are open, the shortage would start buffering
  // instead of letting playback finish.
  Audio().pcm.SetEnded();
  Video().frames.SetEnded();
  sink.position = 10000 * kMs;  // every picture is due and goes
  Tick();
  EXPECT_EQ(StateNow(), PLAYING) << "the sink still plays";
  sink.finished = true;
  LogTexts();
  // The previous tick brought the last picture, 160 ms, to the front and left it there to be
  // shown. This tick removes it, and with the sink finished both conditions for DONE hold.
  Tick();
  EXPECT_EQ(StateNow(), DONE);
  EXPECT_EQ(LogTexts(), std::vector<std::string>{"VideoController: playback is finished"});
}

TEST_F(VideoControllerTest, Finish_WithoutVideoDecoder_WaitsForTheSinkOnly) {
  Create(true);
  Parser().videoMetadata.codec = 0;
  // The PCM queue is left open, so DONE below depends on what the sink reports and not on the end
  // of that queue.
  ReachPlaying();
  Tick();
  EXPECT_EQ(StateNow(), PLAYING);
  sink.finished = true;
  Tick();
  EXPECT_EQ(StateNow(), DONE);
}

TEST_F(VideoControllerTest, Paused_PlayingTickDoesNothing) {
  Create(true);
  ReachPlaying();
  controller->Pause();
  EXPECT_TRUE(controller->IsPaused());
  uint64_t thresholdCalls = Video().skipThresholdCalls;
  // Unpaused, the empty picture queue would start buffering. The unchanged state and threshold
  // count show that the tick did none of its playing work.
  Video().frames.Clear();
  sink.finished = true;
  Tick();
  EXPECT_EQ(StateNow(), PLAYING);
  EXPECT_EQ(Video().skipThresholdCalls, thresholdCalls);
}

TEST_F(VideoControllerTest, PauseAndResume_AreCountedOnceEach) {
  Create(true);
  controller->Pause();
  controller->Pause();
  // The script's pause is on or off, not a count: the second Pause adds nothing. In the same way
  // two Resumes take back one pause, and the construction pause stays until playback starts.
  EXPECT_EQ(sink.pauseCount, 2) << "the construction pause and one script pause";
  controller->Resume();
  controller->Resume();
  EXPECT_EQ(sink.pauseCount, 1);
  EXPECT_FALSE(controller->IsPaused());
}

TEST_F(VideoControllerTest, Seek_OnlyActsWhilePlayingOrBuffering) {
  Create(true);
  // This call comes in PARSING_METADATA and the next one in INITIAL_BUFFERING. Both are dropped,
  // not kept for later, so the reader sees no seek.
  controller->Seek(kMs);
  ReachInitialBuffering();
  controller->Seek(kMs);
  EXPECT_TRUE(Parser().seeks.empty());
  EXPECT_EQ(StateNow(), INITIAL_BUFFERING);
}

TEST_F(VideoControllerTest, Seek_FromPlaying_ClearsQueuesAndRestartsAtTheTarget) {
  Create(true);
  ReachPlaying();
  AdvanceMs(50);
  controller->Seek(5000 * kMs);
  EXPECT_EQ(StateNow(), INITIAL_BUFFERING);
  EXPECT_EQ(Parser().seeks, std::vector<uint64_t>{5000 * kMs});
  // The seek puts one pause on the sink, as construction does, and the next step to PLAYING takes
  // it back.
  EXPECT_EQ(sink.pauseCount, 1);
  EXPECT_EQ(Audio().pcm.Count(), 0u);
  EXPECT_EQ(Video().frames.Count(), 0u);
  // All 30 PCM frames go back to the decoder that owns them; clearing the queue without returning
  // them would lose them.
  EXPECT_EQ(Audio().releasedCount, 30u);
  // The target is reported at once, while the queues are still empty and the clock is paused.
  EXPECT_EQ(controller->GetMediaTime(), 5000 * kMs);

  int64_t before = StatisticTotal("Kinetto/initialBuffering");
  // The seek starts a new initial buffering period, so these 321 ms are added to the same
  // statistic as the first start.
  AdvanceMs(321);
  ReachPlaying(5000 * kMs);
  EXPECT_EQ(StatisticTotal("Kinetto/initialBuffering") - before, 321);
  EXPECT_EQ(sink.starts, 2);
  EXPECT_EQ(sink.pauseCount, 0);
}

TEST_F(VideoControllerTest, Seek_FromBuffering_LeavesTheClockRunningAfterPlaying) {
  Create(false);
  ReachPlaying();
  Video().frames.Clear();
  Tick();
  ASSERT_EQ(StateNow(), BUFFERING);
  // Buffering has already paused the clock. If the seek added a second pause, the step to PLAYING
  // would take back one of the two and the clock would stand still at 2000 ms instead of reaching
  // 2030.
  controller->Seek(2000 * kMs);
  EXPECT_EQ(StateNow(), INITIAL_BUFFERING);
  ReachPlaying(2000 * kMs);
  AdvanceMs(30);
  EXPECT_EQ(controller->GetMediaTime(), 2030 * kMs);
}

TEST_F(VideoControllerTest, Seek_FromFinishingBuffering_AddsNoSecondPause) {
  Create(true);
  ReachPlaying();
  Video().frames.Clear();
  Tick();
  Video().PushFrame(0);
  Tick();
  ASSERT_EQ(StateNow(), FINISHING_BUFFERING);
  controller->Seek(100 * kMs);
  // The follow-up pause still holds the sink's one pause, and the seek takes it over, so a single
  // resume on reaching PLAYING brings the count to 0.
  EXPECT_EQ(sink.pauseCount, 1);
  ReachPlaying(100 * kMs);
  EXPECT_EQ(sink.pauseCount, 0);
}

TEST_F(VideoControllerTest, PauseSeekResume_ClockRunsOnlyAfterTheResume) {
  Create(false);
  ReachPlaying();
  controller->Pause();
  controller->Seek(700 * kMs);
  // Being paused does not stop buffering: the state reaches PLAYING, but the script's pause
  // outlives the seek and holds the clock at 700 ms until Resume.
  ReachPlaying(700 * kMs);
  AdvanceMs(100);
  EXPECT_EQ(controller->GetMediaTime(), 700 * kMs);
  controller->Resume();
  AdvanceMs(100);
  EXPECT_EQ(controller->GetMediaTime(), 800 * kMs);
}

TEST_F(VideoControllerTest, ErrorCodes_ComeFromEachComponent) {
  Create(true);
  ReachInitialBuffering();
  // The codes differ between reader and decoders, so a reader code returned in the wrong field
  // would be noticed. An error set in this state is reported, while the same kind of error during
  // PARSING_METADATA ends in DONE.
  Parser().error = 2;
  Audio().error = 1;
  Video().error = 1;
  ControllerErrors errors = controller->GetErrors();
  EXPECT_EQ(errors.parserError, 2);
  EXPECT_EQ(errors.audioError, 1);
  EXPECT_EQ(errors.videoError, 1);
  Tick();
  EXPECT_EQ(StateNow(), INITIAL_BUFFERING) << "later reader errors do not change the state";
}

TEST_F(VideoControllerTest, UndecodableAudioTrack_IsDiscardedSoTheReaderGoesOn) {
  Create(true);
  Parser().audioMetadata.codec = 2;
  ReachInitialBuffering();
  // Nothing takes packets from this queue, so the controller ends it, and the reader can go on to
  // the video packets without audio packets piling up.
  EXPECT_TRUE(Parser().audioQueue->IsEnded());
  Parser().PushAudioPacket(0);
  EXPECT_EQ(Parser().audioQueue->Count(), 0u) << "an ended queue gives packets straight back";
  ReachPlaying();
  controller->Seek(kMs);  // the reader reopens its queues
  EXPECT_FALSE(Parser().audioQueue->IsEnded());
  // The seek has reopened the queue, so discarding is not settled once at set-up: a tick has to
  // end the queue again after a seek.
  Tick();
  EXPECT_TRUE(Parser().audioQueue->IsEnded());
}

TEST_F(VideoControllerTest, UndecodableVideoTrackWhileAudioIsRead_IsDiscarded) {
  Create(true);
  Parser().videoMetadata.codec = 0;
  ReachInitialBuffering();
  // With no decoder to take them, a thousand packets would stay in the queue if it were open.
  Parser().PushVideoPackets(1000);
  EXPECT_EQ(Parser().videoQueue->Count(), 0u);
}

TEST_F(VideoControllerTest, Destroy_EndsQueuesStopsSinkAndReaderThenDeletesInOrder) {
  Create(true);
  ReachPlaying();
  // Empties the zone events recorded so far, so that the two found below belong to this
  // destruction.
  tavik_testing::TakeZoneEvents();
  tavik_testing::StatisticRecord before;
  ASSERT_TRUE(tavik_testing::FindStatistic("Kinetto/destructorTime", &before));
  controller.reset();
  // The order is a contract. Both decoded queues are ended before the sink is stopped, and the
  // reader is stopped before a decoder is deleted. The parser goes last, because it owns the
  // packet queues and the metadata that the decoders point to.
  EXPECT_EQ(FakePipeline::events, (std::vector<std::string>{
                                      "sink stop (pcm ended) (frames ended)",
                                      "parser stop",
                                      "delete audio (pcm ended)",
                                      "delete video (frames ended)",
                                      "delete parser",
                                  }));
  tavik_testing::StatisticRecord after;
  ASSERT_TRUE(tavik_testing::FindStatistic("Kinetto/destructorTime", &after));
  // Additions are counted instead of the total, because the manual clock stands still and the
  // destruction adds 0 ms.
  EXPECT_EQ(after.additions, before.additions + 1);
  std::vector<tavik_testing::ZoneEvent> zones;
  for (auto& zone : tavik_testing::TakeZoneEvents())
    if (zone.name == "Kinetto/destructorTime") zones.push_back(zone);
  ASSERT_EQ(zones.size(), 2u);
  EXPECT_TRUE(zones[0].open);
  EXPECT_EQ(zones[0].level, 2);
  EXPECT_FALSE(zones[1].open);
}

TEST_F(VideoControllerTest, Destroy_InEveryStateReleasesEverything) {
  const State targets[] = {PARSING_METADATA, INITIAL_BUFFERING, PLAYING, BUFFERING, FINISHING_BUFFERING, DONE};
  for (State target : targets) {
    SCOPED_TRACE(target);
    Create(true);
    // Relies on the order of the State values: each later target first passes through the earlier
    // stages, and DONE also counts as at least PLAYING.
    if (target >= INITIAL_BUFFERING) ReachInitialBuffering();
    if (target >= PLAYING) ReachPlaying();
    if (target == BUFFERING || target == FINISHING_BUFFERING) {
      // An open queue without pictures is what counts as running low, so the next tick enters
      // BUFFERING; one new picture then leads on to FINISHING_BUFFERING.
      Video().frames.Clear();
      Tick();
    }
    if (target == FINISHING_BUFFERING) {
      Video().PushFrame(0);
      Tick();
    }
    if (target == DONE) {
      Video().frames.SetEnded();
      Audio().pcm.SetEnded();
      sink.position = 10000 * kMs;
      sink.finished = true;
      Tick();  // the last picture reaches the front and is shown once
      Tick();
    }
    ASSERT_EQ(StateNow(), target);
    controller.reset();
    EXPECT_EQ(sink.stops, 1);
    sink = FakeAudioSink();
  }
}

}  // namespace
