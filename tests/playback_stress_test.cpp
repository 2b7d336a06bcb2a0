// Random pause, resume and seek from the host loop while the real pipeline
// plays: no deadlock, no race (run it under TSan), nothing leaked, and the
// controller always in a state its table allows.
#include <gtest/gtest.h>

#include <random>

#include "leakcheck.h"
#include "playbacktestsupport.h"
#include "waveout_testing.h"

namespace {

class PlaybackStressTest : public LeakCheckedTest {
 protected:
  void TearDown() override {
    EXPECT_EQ(waveout_testing::OpenDeviceCount(), 0u);
    waveout_testing::SetPlaybackSpeed(1.0);
    LeakCheckedTest::TearDown();
  }
};

TEST_F(PlaybackStressTest, RandomPauseResumeSeekWhilePlaying) {
  for (bool withSink : {true, false}) {
    SCOPED_TRACE(withSink ? "waveOut sink" : "own clock");
    waveout_testing::SetPlaybackSpeed(4.0);
    PlaybackRun run(FixturePath("playback_vp8_vorbis.webm"), withSink, true);
    std::mt19937 random(withSink ? 1234 : 5678);
    ASSERT_TRUE(run.TickUntilState(PLAYING));
    const uint64_t duration = run.controller->GetParser()->GetDuration();
    ASSERT_GT(duration, 0u);
    int playingReached = 0;
    for (int iteration = 0; iteration < 400; ++iteration) {
      // A loaded machine may refill the queues more slowly than the storm
      // seeks: now and then let playback resume, so that the operations also
      // meet PLAYING.
      if (iteration % 50 == 25) {
        ASSERT_TRUE(run.TickUntilState(PLAYING));
      }
      switch (random() % 4) {
        case 0:
          run.controller->Pause();
          break;
        case 1:
          run.controller->Resume();
          break;
        case 2:
          run.Seek(random() % duration);
          break;
        default:
          break;
      }
      int ticks = 1 + static_cast<int>(random() % 5);
      for (int i = 0; i < ticks; ++i) {
        run.Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      State state = run.controller->GetState();
      ASSERT_TRUE(state >= INITIAL_BUFFERING && state <= FINISHING_BUFFERING) << "state " << state;
      if (state == PLAYING) ++playingReached;
    }
    EXPECT_GT(playingReached, 0);
    // Playback still works after the storm.
    run.controller->Resume();
    ASSERT_TRUE(run.TickUntilState(PLAYING));
    uint64_t from = run.controller->GetMediaTime();
    ASSERT_TRUE(run.TickUntil([&] { return run.controller->GetMediaTime() > from + 100000000; }));
    ControllerErrors errors = run.controller->GetErrors();
    EXPECT_EQ(errors.parserError + errors.audioError + errors.videoError, 0);
  }
}

}  // namespace
