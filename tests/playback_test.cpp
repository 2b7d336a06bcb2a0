// End to end: the controller over the real reader and decoders, with the
// waveOut sink on the stand-in device or against its own clock, ticked by a
// host loop in real time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "leakcheck.h"
#include "playbacktestsupport.h"
#include "waveout_testing.h"

namespace {

constexpr int64_t kMs = 1000000;
constexpr int64_t kPictureInterval = 40 * kMs;  // the fixtures play at 25 fps

class PlaybackTest : public LeakCheckedTest {
 protected:
  void TearDown() override {
    run.reset();
    EXPECT_EQ(waveout_testing::OpenDeviceCount(), 0u);
    waveout_testing::SetPlaybackSpeed(1.0);
    waveout_testing::StopCapture();
    waveout_testing::TakeCapture();
    LeakCheckedTest::TearDown();
  }
  void Open(const char* fixture, bool withSink, bool looped = false) {
    path = FixturePath(fixture);
    run = std::make_unique<PlaybackRun>(path, withSink, looped);
  }
  VideoController& Controller() { return *run->controller; }

  std::string path;
  std::unique_ptr<PlaybackRun> run;
};

// Every picture shown once, in timestamp order; a picture that never showed was
// dropped only when late: the picture shown after the gap appeared at a media
// time at which each missing picture's successor was already due. The ticks of
// a loaded machine can be far apart, so the gaps themselves prove nothing.
void ExpectShownInOrderAndDroppedOnlyWhenLate(const std::vector<ShownPicture>& shown,
                                              const std::vector<int64_t>& reference) {
  std::vector<int64_t> expected = reference;
  std::sort(expected.begin(), expected.end());
  size_t next = 0;
  for (size_t i = 0; i < shown.size(); ++i) {
    if (i > 0) {
      ASSERT_GT(shown[i].timestamp, shown[i - 1].timestamp) << "picture " << i << " out of order";
    }
    auto at = std::find(expected.begin() + next, expected.end(), shown[i].timestamp);
    ASSERT_NE(at, expected.end()) << "picture at " << shown[i].timestamp << " ns is not in the file";
    size_t index = at - expected.begin();
    for (size_t missing = next; missing < index; ++missing) {
      EXPECT_GE(shown[i].mediaTime, static_cast<uint64_t>(expected[missing + 1]))
          << "picture at " << expected[missing] << " ns dropped before its successor was due";
    }
    next = index + 1;
  }
}

struct PlayCase {
  const char* fixture;
  bool withSink;
};

class PlaybackToTheEndTest : public PlaybackTest, public ::testing::WithParamInterface<PlayCase> {};

TEST_P(PlaybackToTheEndTest, ReachesPlayingThenDoneShowingEveryPictureInOrder) {
  Open(GetParam().fixture, GetParam().withSink);
  std::vector<int64_t> reference = ReferencePictureTimes(path);
  ASSERT_FALSE(reference.empty()) << "ffprobe gave no packet list for " << path;
  ASSERT_TRUE(run->TickUntilState(DONE));
  // A slow tick can find the queues full already and pass INITIAL_BUFFERING within the tick.
  EXPECT_TRUE(run->states == (std::vector<State>{PARSING_METADATA, INITIAL_BUFFERING, PLAYING, DONE}) ||
              run->states == (std::vector<State>{PARSING_METADATA, PLAYING, DONE}))
      << ::testing::PrintToString(run->states);
  ControllerErrors errors = Controller().GetErrors();
  EXPECT_EQ(errors.parserError, 0);
  EXPECT_EQ(errors.audioError, 0);
  EXPECT_EQ(errors.videoError, 0);
  ExpectShownInOrderAndDroppedOnlyWhenLate(run->shown, reference);
  ASSERT_FALSE(run->shown.empty());
  EXPECT_EQ(run->shown.front().timestamp, *std::min_element(reference.begin(), reference.end()));
  EXPECT_EQ(run->shown.back().timestamp, *std::max_element(reference.begin(), reference.end()))
      << "the last picture is shown too";
  for (size_t i = 1; i < run->shown.size(); ++i) {
    // A picture replaces its predecessor once it is due, never earlier.
    const ShownPicture& picture = run->shown[i];
    EXPECT_LE(static_cast<uint64_t>(picture.timestamp), picture.mediaTime)
        << "picture at " << picture.timestamp << " shown early, at " << picture.mediaTime;
  }
  if (GetParam().withSink) {
    EXPECT_TRUE(run->sink->IsFinished());
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PlaybackToTheEndTest,
                         ::testing::Values(PlayCase{"playback_vp8_vorbis.webm", true},
                                           PlayCase{"playback_vp9_vorbis.webm", true},
                                           PlayCase{"playback_vp9.webm", false},
                                           PlayCase{"playback_vp8_vorbis.webm", false}),
                         [](const ::testing::TestParamInfo<PlayCase>& info) {
                           std::string name = info.param.fixture;
                           name = name.substr(0, name.find('.'));
                           return name + (info.param.withSink ? "_Sink" : "_OwnClock");
                         });

TEST_F(PlaybackTest, MediaClock_FollowsTheDevicePositionWithinOneChunk) {
  Open("playback_vp8_vorbis.webm", true);
  ASSERT_TRUE(run->TickUntilState(PLAYING));
  // The file's first audio block is at 0, so the position is the device count.
  const uint64_t chunkNs = 2048ull * 1000000000ull / 44100;  // the longest Vorbis block
  int samples = 0;
  ASSERT_TRUE(run->TickUntil([&] {
    waveout_testing::DeviceState device = waveout_testing::GetDeviceState();
    uint64_t media = Controller().GetMediaTime();
    if (device.open && device.samplesPlayed > 0 && Controller().GetState() == PLAYING) {
      uint64_t deviceNs = device.samplesPlayed * 1000000000ull / device.sampleRate;
      uint64_t difference = media > deviceNs ? media - deviceNs : deviceNs - media;
      EXPECT_LE(difference, chunkNs) << "media " << media << " device " << deviceNs;
      ++samples;
    }
    return samples >= 50 || Controller().GetState() == DONE;
  }));
  EXPECT_GE(samples, 50);
}

TEST_F(PlaybackTest, Pause_FreezesTheClockAndTheDevice) {
  for (bool withSink : {true, false}) {
    SCOPED_TRACE(withSink ? "waveOut sink" : "own clock");
    Open("playback_vp8_vorbis.webm", withSink);
    ASSERT_TRUE(run->TickUntil([&] { return Controller().GetState() == PLAYING && Controller().GetMediaTime() > 200 * kMs; }));
    Controller().Pause();
    uint64_t frozen = Controller().GetMediaTime();
    uint64_t deviceSamples = waveout_testing::GetDeviceState().samplesPlayed;
    run->TickFor(std::chrono::milliseconds(300));
    EXPECT_EQ(Controller().GetMediaTime(), frozen);
    EXPECT_EQ(Controller().GetState(), PLAYING);
    if (withSink) {
      EXPECT_TRUE(waveout_testing::GetDeviceState().paused);
      EXPECT_EQ(waveout_testing::GetDeviceState().samplesPlayed, deviceSamples);
    }
    Controller().Resume();
    ASSERT_TRUE(run->TickUntil([&] { return Controller().GetMediaTime() > frozen; }));
    ASSERT_TRUE(run->TickUntilState(DONE));
    run.reset();
  }
}

struct SeekCase {
  const char* what;
  int64_t playToNs;     // seek once the media clock passes this
  int64_t targetNs;
  int64_t cueBeforeNs;  // the cue point the reader seeks to (a key frame every second)
};

class PlaybackSeekTest : public PlaybackTest, public ::testing::WithParamInterface<SeekCase> {};

// Pictures that the decoder had in flight when the seek cleared the picture
// queue (a full decoded-picture queue, one being decoded, one being converted)
// may still reach the queue until the decoder meets the seek's flush marker,
// which clears them away. On a loaded machine they can be shown for a few ticks
// first; they follow the pictures that were queued behind the one shown at the
// seek: within 5 + 5 + 2 pictures of it.
constexpr int64_t kPicturesInFlight = 12;

TEST_P(PlaybackSeekTest, LandsAtTheTargetWithNoPictureFromBefore) {
  const SeekCase& c = GetParam();
  for (bool withSink : {true, false}) {
    SCOPED_TRACE(withSink ? "waveOut sink" : "own clock");
    Open("playback_vp8_vorbis.webm", withSink);
    ASSERT_TRUE(run->TickUntil([&] {
      return Controller().GetState() == PLAYING && Controller().GetMediaTime() >= static_cast<uint64_t>(c.playToNs);
    }));
    ASSERT_FALSE(run->shown.empty());
    const int64_t shownAtSeek = run->shown.back().timestamp;
    run->Seek(static_cast<uint64_t>(c.targetNs));
    EXPECT_EQ(Controller().GetState(), INITIAL_BUFFERING);
    EXPECT_EQ(Controller().GetMediaTime(), static_cast<uint64_t>(c.targetNs));
    ASSERT_TRUE(run->TickUntilState(PLAYING));
    uint64_t resumedAt = Controller().GetMediaTime();
    EXPECT_GE(resumedAt, static_cast<uint64_t>(c.cueBeforeNs));
    EXPECT_LE(resumedAt, static_cast<uint64_t>(c.targetNs + kPictureInterval + 50 * kMs));
    ASSERT_TRUE(run->TickUntilState(DONE));

    std::vector<ShownPicture> landed = run->shown;
    auto fromBefore = [&](const ShownPicture& picture) {
      return picture.timestamp > shownAtSeek && picture.timestamp <= shownAtSeek + kPicturesInFlight * kPictureInterval;
    };
    auto firstLanded = std::find_if_not(landed.begin(), landed.end(), fromBefore);
    landed.erase(landed.begin(), firstLanded);
    ASSERT_FALSE(landed.empty());
    EXPECT_GE(landed.front().timestamp, c.cueBeforeNs) << "a picture from before the seek";
    EXPECT_LE(landed.front().timestamp, c.targetNs + kPictureInterval);
    std::vector<int64_t> reference = ReferencePictureTimes(path);
    std::vector<int64_t> after;
    for (int64_t t : reference)
      if (t >= landed.front().timestamp) after.push_back(t);
    // Once the first picture from the target is shown, nothing from before follows.
    ExpectShownInOrderAndDroppedOnlyWhenLate(landed, after);
    run.reset();
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, PlaybackSeekTest,
                         ::testing::Values(SeekCase{"forward", 300 * kMs, 2200 * kMs, 2003 * kMs},
                                           SeekCase{"backward", 1200 * kMs, 600 * kMs, 3 * kMs},
                                           SeekCase{"onto a cue", 200 * kMs, 1003 * kMs, 1003 * kMs}),
                         [](const ::testing::TestParamInfo<SeekCase>& info) {
                           std::string name = info.param.what;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

struct LoopCase {
  const char* fixture;
  bool withSink;
  double deviceSpeed;
};

class PlaybackLoopTest : public PlaybackTest, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(PlaybackLoopTest, RunsPastTwoDurationsWithTimestampsGrowingByOneDurationPerPass) {
  waveout_testing::SetPlaybackSpeed(GetParam().deviceSpeed);
  Open(GetParam().fixture, GetParam().withSink, true);
  ASSERT_TRUE(run->TickUntilState(PLAYING));
  const int64_t duration = static_cast<int64_t>(Controller().GetParser()->GetDuration());
  ASSERT_GT(duration, 0);
  ASSERT_TRUE(run->TickUntil([&] {
    return Controller().GetMediaTime() > static_cast<uint64_t>(2 * duration + 200 * kMs) ||
           Controller().GetState() == DONE;
  }));
  EXPECT_NE(Controller().GetState(), DONE);
  std::vector<int64_t> reference = ReferencePictureTimes(path);
  std::set<int64_t> inFile(reference.begin(), reference.end());
  int passesSeen[3] = {0, 0, 0};
  for (size_t i = 0; i < run->shown.size(); ++i) {
    int64_t t = run->shown[i].timestamp;
    if (i > 0) {
      ASSERT_GT(t, run->shown[i - 1].timestamp);
    }
    int64_t pass = t / duration;
    ASSERT_LT(pass, 3);
    ++passesSeen[pass];
    EXPECT_TRUE(inFile.count(t - pass * duration)) << t << " ns is no picture of the file shifted by " << pass
                                                   << " durations";
  }
  for (int pass = 0; pass < 3; ++pass) EXPECT_GT(passesSeen[pass], 0) << "pass " << pass;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PlaybackLoopTest,
                         ::testing::Values(LoopCase{"playback_vp9.webm", false, 1.0},
                                           LoopCase{"playback_vp8_vorbis.webm", true, 2.0}),
                         [](const ::testing::TestParamInfo<LoopCase>& info) {
                           return std::string(info.param.withSink ? "Sink" : "OwnClock");
                         });

enum class DestroyPoint { Parsing, InitialBuffering, Playing, Paused, QueuesFull, Buffering, FinishingBuffering, Done };

class PlaybackDestroyTest : public PlaybackTest, public ::testing::WithParamInterface<DestroyPoint> {};

TEST_P(PlaybackDestroyTest, ReturnsAndLeavesNothingBehind) {
  // A download that stalls near the end of a long file starves the audio once
  // the 30 s read ahead have played (fast, on a sped-up device).
  bool stall = GetParam() == DestroyPoint::Buffering || GetParam() == DestroyPoint::FinishingBuffering;
  if (stall) {
    waveout_testing::SetPlaybackSpeed(20.0);
    path = FixturePath("playback_long.webm");
    run = std::make_unique<PlaybackRun>(path, true, false, LoadFile(path).size() * 9 / 10);
  } else {
    Open("playback_vp8_vorbis.webm", true);
  }
  switch (GetParam()) {
    case DestroyPoint::Parsing:
      break;
    case DestroyPoint::InitialBuffering:
      ASSERT_TRUE(run->TickUntilInitialBuffering());
      break;
    case DestroyPoint::Playing:
      ASSERT_TRUE(run->TickUntilState(PLAYING));
      break;
    case DestroyPoint::Paused:
      ASSERT_TRUE(run->TickUntilState(PLAYING));
      Controller().Pause();
      break;
    case DestroyPoint::QueuesFull:
      // Paused at once: the pipeline fills every queue and blocks.
      ASSERT_TRUE(run->TickUntilState(PLAYING));
      Controller().Pause();
      ASSERT_TRUE(run->TickUntil([&] {
        return Controller().GetVideoDecoder()->GetOutputQueue()->Count() == 5 &&
               Controller().GetAudioDecoder()->GetOutputQueue()->Count() == 30;
      }));
      break;
    case DestroyPoint::Buffering:
    case DestroyPoint::FinishingBuffering:
      // A stream that stalls starves the queues.
      ASSERT_TRUE(run->TickUntilState(BUFFERING));
      if (GetParam() == DestroyPoint::FinishingBuffering) {
        run->stalling->Release();
        ASSERT_TRUE(run->TickUntilState(FINISHING_BUFFERING));
      }
      break;
    case DestroyPoint::Done:
      ASSERT_TRUE(run->TickUntilState(DONE));
      break;
  }
  run.reset();
}

INSTANTIATE_TEST_SUITE_P(States, PlaybackDestroyTest,
                         ::testing::Values(DestroyPoint::Parsing, DestroyPoint::InitialBuffering, DestroyPoint::Playing,
                                           DestroyPoint::Paused, DestroyPoint::QueuesFull, DestroyPoint::Buffering,
                                           DestroyPoint::FinishingBuffering, DestroyPoint::Done));

TEST_F(PlaybackTest, SeekBackAfterEverythingWasDecoded_PlaysFromTheTargetToTheEnd) {
  const int64_t target = 1003 * kMs;  // a cue
  for (bool withSink : {true, false}) {
    SCOPED_TRACE(withSink ? "waveOut sink" : "own clock");
    Open("playback_vp8_vorbis.webm", withSink);
    // The reader has read to the end and the decoders have drained everything
    // it queued: their threads wait for a seek to reopen the packet queues.
    ASSERT_TRUE(run->TickUntil([&] {
      bool drained = Controller().GetState() == PLAYING && Controller().GetVideoDecoder()->GetOutputQueue()->IsEnded();
      if (withSink) drained = drained && Controller().GetAudioDecoder()->GetOutputQueue()->IsEnded();
      return drained || Controller().GetState() == DONE;
    }));
    ASSERT_EQ(Controller().GetState(), PLAYING);
    run->Seek(static_cast<uint64_t>(target));
    ASSERT_EQ(Controller().GetState(), INITIAL_BUFFERING);
    run->states = {INITIAL_BUFFERING};
    ASSERT_TRUE(run->TickUntilState(DONE));
    EXPECT_EQ(run->states, (std::vector<State>{INITIAL_BUFFERING, PLAYING, DONE}));
    ASSERT_FALSE(run->shown.empty());
    EXPECT_GE(run->shown.front().timestamp, target) << "a picture from before the seek";
    std::vector<int64_t> after;
    for (int64_t t : ReferencePictureTimes(path))
      if (t >= target) after.push_back(t);
    ExpectShownInOrderAndDroppedOnlyWhenLate(run->shown, after);
    EXPECT_EQ(run->shown.back().timestamp, *std::max_element(after.begin(), after.end()));
    if (withSink) {
      EXPECT_TRUE(run->sink->IsFinished());
      EXPECT_GT(Controller().GetMediaTime(), static_cast<uint64_t>(2500 * kMs)) << "the sound played on to the end";
    }
    run.reset();
  }
}

TEST_F(PlaybackTest, SinkReusedByANewController_PlaysAgain) {
  waveout_testing::StartCapture();
  Open("playback_vp8_vorbis.webm", true);
  ASSERT_TRUE(run->TickUntilInitialBuffering());
  // Re-initialising a player: the old controller goes first, the sink stays.
  run->controller.reset();
  TestMemoryStream again(run->bytes.data(), run->bytes.data() + run->bytes.size());
  run->controller = std::make_unique<VideoController>(&again, run->sink.get(), 0, false);
  ASSERT_TRUE(run->TickUntilState(DONE));
  run->controller.reset();
  size_t played = 0;
  for (auto& segment : waveout_testing::TakeCapture()) played += segment.samples.size();
  EXPECT_GT(played, 2u * 44100u * 2u) << "more than two seconds of stereo sound";
}

TEST_F(PlaybackTest, NotAContainer_EndsInDoneWithTheReadersError) {
  std::vector<uint8_t> junk(4096, 0x5a);
  TestMemoryStream stream(junk.data(), junk.data() + junk.size());
  WaveOutAudioSink sink;
  {
    VideoController controller(&stream, &sink, 0, false);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (controller.GetState() != DONE && std::chrono::steady_clock::now() < deadline) {
      controller.Update();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(controller.GetState(), DONE);
    EXPECT_EQ(controller.GetErrors().parserError, 1);
  }
}

}  // namespace
