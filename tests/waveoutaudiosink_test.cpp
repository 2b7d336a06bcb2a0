/*
 * Checks the sink by pushing PCM frames and markers into a queue, letting the sink's thread write
 * them to a test waveOut device, and moving that device forward by hand with AdvancePlayback.
 * Nothing plays by itself, so positions come out as exact numbers. The thread runs alongside the
 * test, so tests wait with Drained, Queued or DeviceOpen for it to catch up. The pool counts the
 * frames given back, which shows what is still held, and the capture shows which samples were
 * played.
 */
#include "waveoutaudiosink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "audiotestsupport.h"
#include "leakcheck.h"
#include "tavik_testing.h"
#include "waveout_testing.h"

namespace {

constexpr int64_t kSecond = 1000000000;

// Drives one sink over a PCM queue of its own, with the device playing only when told.
class WaveOutAudioSinkTest : public LeakCheckedTest {
 protected:
  // Manual playback and capture are switched on before the sink exists, so no test starts with a
  // device that runs by itself.
  void SetUp() override {
    LeakCheckedTest::SetUp();
    waveout_testing::UseManualPlayback(true);
    waveout_testing::StartCapture();
    metadata.codec = 1;
    metadata.channels = 2;
    metadata.bitDepth = 32;  // what the container says; the sink always plays 16-bit
    metadata.sampleRate = 44100;
    queue = std::make_unique<PcmFrameQueue>(30, &pool);
    sink = std::make_unique<WaveOutAudioSink>();
  }
  void TearDown() override {
    // The queue is ended before Stop, an order the tests below keep too. The sink goes before the
    // queue, because Start gave it a bare pointer to the queue.
    queue->SetEnded();
    sink->Stop();
    sink.reset();
    EXPECT_EQ(waveout_testing::OpenDeviceCount(), 0u) << "the thread closes the device on its way out";
    queue.reset();
    // These settings outlive the fixture, so they are put back for the next test, and the capture
    // is taken just to discard it.
    waveout_testing::UseManualPlayback(false);
    waveout_testing::ClearFailures();
    waveout_testing::StopCapture();
    waveout_testing::TakeCapture();
    LeakCheckedTest::TearDown();
  }

  void Start() { sink->Start(&metadata, queue.get()); }
  void Push(PcmFrame* frame) { queue->Push(frame); }
  // samples counts per channel, so a frame of 4 samples in two channels holds 8 values.
  void PushFrame(uint32_t samples, int16_t value) { Push(CountingPcmPool::Make(2, samples, 0, value)); }
  // The playback thread has taken everything queued so far.
  void Drained() { ASSERT_TRUE(WaitUntil([&] { return queue->Count() == 0; })); }
  // The device has been written `buffers` buffers in all that are not done yet.
  void Queued(uint32_t buffers) {
    // An empty queue shows that the thread took a frame, not that the device has it, so tests wait
    // here before advancing playback. A failed ASSERT in a helper leaves just the helper, and the
    // test body runs on.
    ASSERT_TRUE(WaitUntil([&] { return waveout_testing::GetDeviceState().queuedBuffers == buffers; }));
  }
  void DeviceOpen() { ASSERT_TRUE(WaitUntil([] { return waveout_testing::GetDeviceState().open; })); }
  std::vector<int16_t> Played() {
    std::vector<int16_t> all;
    for (auto& segment : waveout_testing::TakeCapture())
      all.insert(all.end(), segment.samples.begin(), segment.samples.end());
    return all;
  }

  AudioMetadata metadata;
  // Declared before the queue, which was given a pointer to it, so that it is destroyed later.
  CountingPcmPool pool;
  std::unique_ptr<PcmFrameQueue> queue;
  std::unique_ptr<WaveOutAudioSink> sink;
};

TEST_F(WaveOutAudioSinkTest, Construction_RegistersItsMutexAndReadsZero) {
  // The fixture has already built one sink, so the count is compared with its earlier value
  // instead of with 1.
  uint64_t before = tavik_testing::RegisteredMutexCount("WaveOutAudioSink", "m_waveOutMutex");
  WaveOutAudioSink another;
  EXPECT_EQ(tavik_testing::RegisteredMutexCount("WaveOutAudioSink", "m_waveOutMutex"), before + 1);
  EXPECT_EQ(another.GetPosition(), 0u);
  EXPECT_FALSE(another.IsFinished());
}

TEST_F(WaveOutAudioSinkTest, Position_BeforeMarkerAndDevice_IsZero) {
  Start();
  EXPECT_EQ(sink->GetPosition(), 0u);
  PushFrame(100, 1);
  DeviceOpen();
  EXPECT_EQ(sink->GetPosition(), 0u);
}

TEST_F(WaveOutAudioSinkTest, Position_IsMarkerPlusDeviceCountAtMicrosecondResolution) {
  struct Case {
    uint64_t samples;
    uint64_t pastBaseNs;
  };
  // Time is cut down to whole microseconds: 1 sample at 44100 Hz lasts 22675 ns and reads 22000; 2
  // last 45351 and read 45000, not 44000, so the total is cut once rather than per sample.
  const Case cases[] = {{44100, 1000000000}, {1, 22000}, {2, 45000}, {441, 10000000}};
  Start();
  for (const Case& c : cases) {
    const int64_t base = 5 * kSecond;
    Push(CountingPcmPool::Marker(base));  // closes any device and rebases
    ASSERT_TRUE(WaitUntil([&] { return sink->GetPosition() == static_cast<uint64_t>(base); }));
    // Ten frames fill every header once.
    for (int i = 0; i < 10; ++i) PushFrame(static_cast<uint32_t>((c.samples + 9) / 10), 1);
    Drained();
    DeviceOpen();
    Queued(10);
    EXPECT_EQ(sink->GetPosition(), static_cast<uint64_t>(base)) << "nothing played yet";
    // The ten frames hold at least c.samples between them: 441 gives (441 + 9) / 10 = 45 each, 450
    // in all, so the device does not run dry.
    waveout_testing::AdvancePlayback(c.samples);
    EXPECT_EQ(sink->GetPosition(), base + c.pastBaseNs) << c.samples << " samples";
  }
}

TEST_F(WaveOutAudioSinkTest, Samples_ArePlayedInOrderStraightFromTheFrames) {
  Start();
  for (int16_t value = 1; value <= 10; ++value) PushFrame(4, value);
  Drained();
  Queued(10);
  waveout_testing::AdvancePlayback(8);  // the first two frames
  PushFrame(4, 11);
  PushFrame(4, 12);
  Drained();
  // Twelve frames on ten headers: the first two came back when their headers were reused.
  ASSERT_TRUE(WaitUntil([&] { return pool.Released() == 2; }));
  Queued(10);
  waveout_testing::AdvancePlayback(40);
  queue->SetEnded();
  ASSERT_TRUE(WaitUntil([&] { return sink->IsFinished(); }));
  std::vector<int16_t> expected;
  for (int16_t value = 1; value <= 12; ++value) expected.insert(expected.end(), 8, value);
  sink->Stop();
  EXPECT_EQ(Played(), expected);
  // Frames still held in headers are given back by the time Stop returns.
  EXPECT_EQ(pool.Released(), 12u);
}

TEST_F(WaveOutAudioSinkTest, Marker_ClosesTheDeviceAndGivesBackHeldFrames) {
  Start();
  for (int i = 0; i < 5; ++i) PushFrame(10, 1);
  Drained();
  waveout_testing::AdvancePlayback(50);
  uint64_t closes = waveout_testing::TotalCloses();
  EXPECT_EQ(pool.Released(), 0u) << "played frames stay held until their header is reused";
  Push(CountingPcmPool::Marker(7 * kSecond));
  ASSERT_TRUE(WaitUntil([&] { return pool.Released() == 6; })) << "five frames and the marker";
  EXPECT_EQ(waveout_testing::TotalCloses(), closes + 1);
  EXPECT_EQ(waveout_testing::OpenDeviceCount(), 0u);
  EXPECT_EQ(sink->GetPosition(), static_cast<uint64_t>(7 * kSecond));
  // 441 samples are exactly 10 ms, so no rounding enters the result. The 50 samples played before
  // the marker must not be added.
  PushFrame(441, 2);
  Queued(1);  // open and written
  waveout_testing::AdvancePlayback(441);
  EXPECT_EQ(sink->GetPosition(), static_cast<uint64_t>(7 * kSecond + 10000000)) << "the count restarts at the marker";
}

TEST_F(WaveOutAudioSinkTest, PausedBeforeFirstFrame_OpensDevicePausedUntilCountReachesZero) {
  // Pauses are counted even without a device: two before Start need two Resume calls before
  // anything plays.
  sink->Pause();
  sink->Pause();
  Start();
  PushFrame(100, 1);
  Queued(1);  // open and written
  EXPECT_TRUE(waveout_testing::GetDeviceState().paused);
  waveout_testing::AdvancePlayback(100);
  EXPECT_EQ(waveout_testing::GetDeviceState().samplesPlayed, 0u);
  sink->Resume();
  EXPECT_TRUE(waveout_testing::GetDeviceState().paused);
  sink->Resume();
  EXPECT_FALSE(waveout_testing::GetDeviceState().paused);
  waveout_testing::AdvancePlayback(100);
  EXPECT_EQ(waveout_testing::GetDeviceState().samplesPlayed, 100u);
}

TEST_F(WaveOutAudioSinkTest, ResumeWithoutPause_LetsTheNextPauseOnlyBalanceIt) {
  Start();
  PushFrame(100, 1);
  Queued(1);  // open and written
  // With no pause to undo, this takes the count to -1, so the first Pause brings it to 0 and the
  // second one pauses.
  sink->Resume();
  EXPECT_FALSE(waveout_testing::GetDeviceState().paused);
  sink->Pause();
  EXPECT_FALSE(waveout_testing::GetDeviceState().paused) << "the count is back at 0, not paused";
  sink->Pause();
  EXPECT_TRUE(waveout_testing::GetDeviceState().paused);
  sink->Resume();
  EXPECT_FALSE(waveout_testing::GetDeviceState().paused);
}

TEST_F(WaveOutAudioSinkTest, PauseWhilePlaying_FreezesThePosition) {
  Start();
  PushFrame(4410, 1);
  Queued(1);  // open and written
  waveout_testing::AdvancePlayback(441);
  sink->Pause();
  uint64_t frozen = sink->GetPosition();
  // The paused device ignores this step, so the last check expects 20 ms from the two steps that
  // counted, not 30.
  waveout_testing::AdvancePlayback(441);
  EXPECT_EQ(sink->GetPosition(), frozen);
  EXPECT_EQ(frozen, 10000000u);
  sink->Resume();
  waveout_testing::AdvancePlayback(441);
  EXPECT_EQ(sink->GetPosition(), 20000000u);
}

TEST_F(WaveOutAudioSinkTest, SecondStart_WhileRunning_KeepsTheOneThread) {
  Start();
  PushFrame(10, 1);
  Queued(1);  // open and written
  // Has no effect on the running thread: the next frame joins the first on the same device.
  Start();
  PushFrame(10, 2);
  Drained();
  Queued(2);
  EXPECT_EQ(waveout_testing::OpenDeviceCount(), 1u);
}

TEST_F(WaveOutAudioSinkTest, EndOfData_FinishesOncePlayedAndFreezesThePosition) {
  Start();
  Push(CountingPcmPool::Marker(2 * kSecond));
  PushFrame(441, 1);
  Queued(1);  // open and written
  queue->SetEnded();
  // The device has not played the frame: not finished however long we look.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(sink->IsFinished());
  waveout_testing::AdvancePlayback(441);
  ASSERT_TRUE(WaitUntil([&] { return sink->IsFinished(); }));
  ASSERT_TRUE(WaitUntil([] { return waveout_testing::OpenDeviceCount() == 0; }));
  // The position still reads 2.01 s though the device is closed, so the last count was kept.
  EXPECT_EQ(sink->GetPosition(), static_cast<uint64_t>(2 * kSecond + 10000000));
}

TEST_F(WaveOutAudioSinkTest, EndOfData_WithNothingPlayed_FinishesWithoutOpening) {
  uint64_t opens = waveout_testing::TotalOpens();
  Start();
  queue->SetEnded();
  ASSERT_TRUE(WaitUntil([&] { return sink->IsFinished(); }));
  EXPECT_EQ(waveout_testing::TotalOpens(), opens);
  EXPECT_EQ(sink->GetPosition(), 0u);
}

TEST_F(WaveOutAudioSinkTest, OpenFails_EndsTheThreadUnfinishedAndStartPlaysAgain) {
  // Set before Start, so the failure meets the first frame's open. The thread gives back the
  // marker and that frame, then ends with IsFinished still false, while the marker's position
  // stays.
  waveout_testing::FailNextOpens(1);
  Start();
  Push(CountingPcmPool::Marker(3 * kSecond));
  PushFrame(10, 1);
  ASSERT_TRUE(WaitUntil([&] { return pool.Released() == 2; })) << "marker and refused frame";
  EXPECT_FALSE(sink->IsFinished());
  EXPECT_EQ(sink->GetPosition(), static_cast<uint64_t>(3 * kSecond));
  PushFrame(10, 2);
  // An absence cannot be waited for, so a leftover thread gets 20 ms in which to take the frame.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(queue->Count(), 1u) << "no thread reads any more";

  Start();  // as after a seek: a new thread takes over
  Queued(1);  // open and written
  Drained();
  waveout_testing::AdvancePlayback(10);
  queue->SetEnded();
  ASSERT_TRUE(WaitUntil([&] { return sink->IsFinished(); }));
  sink->Stop();
  EXPECT_EQ(Played(), std::vector<int16_t>(20, 2));
}

TEST_F(WaveOutAudioSinkTest, PrepareFails_DropsThatFrameAndPlaysOn) {
  Start();
  PushFrame(4, 1);
  Queued(1);  // open and written
  Drained();
  // Set once the first frame is on the device, so that the failure falls on frame 2. Queued(2)
  // then counts frames 1 and 3.
  waveout_testing::FailNextPrepares(1);
  PushFrame(4, 2);
  PushFrame(4, 3);
  Drained();
  Queued(2);
  waveout_testing::AdvancePlayback(100);
  queue->SetEnded();
  ASSERT_TRUE(WaitUntil([&] { return sink->IsFinished(); }));
  sink->Stop();
  std::vector<int16_t> expected(8, 1);
  expected.insert(expected.end(), 8, 3);
  EXPECT_EQ(Played(), expected);
  EXPECT_EQ(pool.Released(), 3u);
}

TEST_F(WaveOutAudioSinkTest, Stop_WhileWaitingForAHeaderOfAPausedDevice_ReturnsAndGivesAllBack) {
  sink->Pause();
  Start();
  for (int i = 0; i < 12; ++i) PushFrame(10, 1);
  // Ten headers written; the eleventh frame waits for header 0, which a paused device never finishes.
  ASSERT_TRUE(WaitUntil([&] { return queue->Count() == 1; }));
  Queued(10);
  queue->SetEnded();
  sink->Stop();
  EXPECT_EQ(waveout_testing::OpenDeviceCount(), 0u);
  // Of the twelve frames, ten were on the device, one was in the thread's hands and one was
  // queued; Clear gives back the last.
  queue->Clear();
  EXPECT_EQ(pool.Released(), 12u);
  EXPECT_FALSE(sink->IsFinished());
}

TEST_F(WaveOutAudioSinkTest, MarkerBehindAFrameWaitingForAHeader_RebasesWithoutPlayingOut) {
  Start();
  for (int i = 0; i < 11; ++i) PushFrame(10, 1);
  // Ten headers written; the eleventh frame waits for header 0 of a paused device, as after a seek.
  ASSERT_TRUE(WaitUntil([&] { return queue->Count() == 0; }));
  Queued(10);
  sink->Pause();
  // No playback step has run yet, so a value of 1 in the final capture would mean that the old
  // buffers were played out instead of dropped.
  Push(CountingPcmPool::Marker(9 * kSecond));
  EXPECT_EQ(sink->GetPosition(), static_cast<uint64_t>(9 * kSecond)) << "at once, whether the thread took it yet or not";
  ASSERT_TRUE(WaitUntil([&] { return pool.Released() == 12; })) << "the waiting frame, the ten held ones and the marker";
  EXPECT_EQ(sink->GetPosition(), static_cast<uint64_t>(9 * kSecond));
  PushFrame(441, 2);
  Queued(1);  // open and written
  EXPECT_TRUE(waveout_testing::GetDeviceState().paused) << "the device reopens paused";
  sink->Resume();
  waveout_testing::AdvancePlayback(441);
  EXPECT_EQ(sink->GetPosition(), static_cast<uint64_t>(9 * kSecond + 10000000));
  queue->SetEnded();
  ASSERT_TRUE(WaitUntil([&] { return sink->IsFinished(); }));
  sink->Stop();
  std::vector<int16_t> played = Played();
  EXPECT_EQ(std::count(played.begin(), played.end(), 1), 0) << "nothing of the old position was heard";
  EXPECT_EQ(std::count(played.begin(), played.end(), 2), 882);
}

TEST_F(WaveOutAudioSinkTest, StoppedSink_PlaysForTheNextStartWithoutTheOldPausesFromZero) {
  Start();
  Push(CountingPcmPool::Marker(5 * kSecond));
  PushFrame(10, 1);
  Queued(1);  // open and written
  waveout_testing::AdvancePlayback(5);
  // This pause gets no Resume. If Stop kept it, the Pause and Resume below would leave the count
  // at 1 and the device paused.
  sink->Pause();  // the old controller goes away while paused
  queue->SetEnded();
  sink->Stop();
  queue->Clear();
  EXPECT_EQ(sink->GetPosition(), 0u) << "the next controller's media time starts afresh";

  sink->Pause();  // the next controller's construction pause ...
  Start();
  sink->Resume();  // ... and its step into PLAYING
  PushFrame(10, 2);
  Queued(1);  // open and written
  EXPECT_FALSE(waveout_testing::GetDeviceState().paused);
  waveout_testing::AdvancePlayback(10);
  EXPECT_EQ(waveout_testing::GetDeviceState().samplesPlayed, 10u);
  // 10 samples last 226757 ns, cut to 226 whole microseconds.
  EXPECT_EQ(sink->GetPosition(), 226000u) << "10 samples past 0, not past the old marker";
}

TEST_F(WaveOutAudioSinkTest, StartAfterEndOfAudio_PlaysTheNewData) {
  Start();
  PushFrame(10, 1);
  Queued(1);  // open and written
  waveout_testing::AdvancePlayback(10);
  queue->SetEnded();
  ASSERT_TRUE(WaitUntil([&] { return sink->IsFinished(); }));

  queue->Clear();  // a seek back reopens the queue
  Start();
  // Read without waiting, so the finished state must be gone when Start returns.
  EXPECT_FALSE(sink->IsFinished());
  Push(CountingPcmPool::Marker(kSecond));
  PushFrame(441, 2);
  Queued(1);  // open and written
  waveout_testing::AdvancePlayback(441);
  EXPECT_EQ(sink->GetPosition(), static_cast<uint64_t>(kSecond + 10000000));
  queue->SetEnded();
  ASSERT_TRUE(WaitUntil([&] { return sink->IsFinished(); }));
}

TEST_F(WaveOutAudioSinkTest, StartAfterEndOfAudio_ReadsTheSeeksMarkerAtOnce) {
  Start();
  Push(CountingPcmPool::Marker(2 * kSecond));
  PushFrame(441, 1);
  Queued(1);  // open and written
  waveout_testing::AdvancePlayback(441);
  queue->SetEnded();
  ASSERT_TRUE(WaitUntil([&] { return sink->IsFinished(); }));
  ASSERT_EQ(sink->GetPosition(), static_cast<uint64_t>(2 * kSecond + 10000000));

  // A seek back: the queue reopens with the marker in front, then the controller
  // starts the sink and reads the clock in the same tick.
  queue->Clear();
  Push(CountingPcmPool::Marker(kSecond));
  for (int i = 0; i < 3; ++i) PushFrame(441, 2);
  Start();
  // No wait here: the marker at the front of the queue must count even if the new thread has not
  // taken it.
  EXPECT_EQ(sink->GetPosition(), static_cast<uint64_t>(kSecond)) << "not the old position";
  Drained();
  Queued(3);
  waveout_testing::AdvancePlayback(441);
  EXPECT_EQ(sink->GetPosition(), static_cast<uint64_t>(kSecond + 10000000));
}

TEST_F(WaveOutAudioSinkTest, StartDuringPlayOutAfterEnd_CutsItAndPlaysTheNewData) {
  Start();
  PushFrame(100, 1);
  Queued(1);  // open and written
  queue->SetEnded();  // the thread now waits for the device to play out what it holds
  // Gives the thread time to see the end and begin waiting. The 100 samples are never advanced, so
  // play-out cannot end by itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  queue->Clear();
  Start();
  Push(CountingPcmPool::Marker(4 * kSecond));
  PushFrame(10, 2);
  // One queued buffer would also fit the old device with its old frame, so the position is checked
  // together with it.
  ASSERT_TRUE(WaitUntil([&] { return waveout_testing::GetDeviceState().queuedBuffers == 1 &&
                                     sink->GetPosition() == static_cast<uint64_t>(4 * kSecond); }));
  waveout_testing::AdvancePlayback(10);
  EXPECT_EQ(sink->GetPosition(), static_cast<uint64_t>(4 * kSecond) + 226000u);
}

TEST_F(WaveOutAudioSinkTest, Destroy_WithThreadRunning_JoinsIt) {
  Start();
  PushFrame(10, 1);
  Queued(1);  // open and written
  queue->SetEnded();
  // No wait follows: the thread must be joined, the device closed and the frame given back when
  // the destructor returns.
  sink.reset();
  EXPECT_EQ(waveout_testing::OpenDeviceCount(), 0u);
  EXPECT_EQ(pool.Released(), 1u);
  // TearDown calls Stop through this pointer, so it must not stay null.
  sink = std::make_unique<WaveOutAudioSink>();
}

}  // namespace
