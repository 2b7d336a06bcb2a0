// WwiseAudioSink: the pull callback over a real PCM queue, the calls it makes
// into a recording manager, its script class definition, its host object (both
// IRoot bases), and the stand-in audio input manager pulling on its own thread
// while seeks clear the queue.
#include <gtest/gtest.h>
#include <string.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "audiotestsupport.h"
#include "leakcheck.h"
#include "tavikscript.h"
#include "rootrefimpl.h"
#include "tavik_audioinput.h"
#include "tavik_script_testing.h"
#include "wwiseaudiosink.h"
#include "wwiseaudiosinkbinding.h"

namespace {

// Preset for pull buffers. At 23,130 it lies above each sample in the ramps whose unused buffer
// space is checked (they stay below 6,144), so a written sample cannot pass for an untouched one.
constexpr int16_t kUntouched = 0x5a5a;

// A manager that records the sink's calls as text, in order. Its reference
// count is checked by the tests; it is not a registry object.
class RecordingInputMgr final : public IAudioInputMgr {
 public:
  const Tv::ClassDefinition* GetClassDefinition() override { return nullptr; }
  // Refuses each query and leaves the out pointer alone, so a sink under test has to work with the
  // very pointer that Init was given.
  bool QueryInterface(const Tv::IID&, void**, int32_t) override { return false; }
  // AddRef and Release only count. The object belongs to a fixture or a stack frame, so a count of
  // zero would destroy nothing; the tests read the number instead.
  void AddRef() override { ++refs; }
  void Release() override { --refs; }
  void* GetReserved() override { return nullptr; }
  int32_t GetRefCount() override { return refs; }
  IRoot* GetRoot() override { return this; }
  void Destroy() override {}

  // Keeps the bare pointer without taking a reference. The tests compare its address and do not
  // call through it.
  bool RegisterInputSink(IAudioInputSink* sink) override {
    registered = sink;
    calls.push_back("register");
    return true;
  }
  // Arguments are recorded in the order channels, bits, rate: stereo 16-bit at 48 kHz reads "start
  // 2 16 48000".
  bool StartInput(int32_t channels, int32_t bits, int32_t rate) override {
    calls.push_back("start " + std::to_string(channels) + " " + std::to_string(bits) + " " + std::to_string(rate));
    return true;
  }
  bool StopInput() override {
    calls.push_back("stop");
    return true;
  }
  // The call list gets just the word, which fixes the order against start and stop; the exact
  // float goes to `volumes`.
  bool SetVolume(float volume) override {
    volumes.push_back(volume);
    calls.push_back("volume");
    return true;
  }

  int32_t refs = 1;  // the test's own
  IAudioInputSink* registered = nullptr;
  std::vector<std::string> calls;
  std::vector<float> volumes;
};

// Interleaved samples that count up from `first`, so that order and loss show.
PcmFrame* MakeRamp(uint32_t channels, uint32_t samples, int64_t timestamp, int16_t first) {
  // `samples` counts per channel, so the frame holds channels * samples values: MakeRamp(2, 100,
  // 0, 6000) writes 6000 to 6199.
  PcmFrame* frame = CountingPcmPool::Make(channels, samples, timestamp, 0);
  for (uint64_t index = 0; index < uint64_t{channels} * samples; ++index)
    frame->data[index] = static_cast<int16_t>(first + index);
  return frame;
}

// The expected counterpart of MakeRamp. `count` is the total over all channels, not per channel.
std::vector<int16_t> Ramp(int16_t first, size_t count) {
  std::vector<int16_t> values(count);
  for (size_t index = 0; index < count; ++index) values[index] = static_cast<int16_t>(first + index);
  return values;
}

// Gives each test one sink holding one reference, a real queue over a counting pool and a
// recording manager. A test that destroys the sink itself must leave `sink` null, because TearDown
// releases whatever is still there.
class WwiseAudioSinkTest : public LeakCheckedTest {
 protected:
  void SetUp() override {
    LeakCheckedTest::SetUp();
    // Read before the sink is created, so that the comparison in TearDown expects the sink to be
    // gone again.
    m_liveObjectsAtStart = tavik_testing::LiveObjects();
    metadata.codec = 1;
    metadata.channels = 2;
    metadata.bitDepth = 16;
    metadata.sampleRate = 48000;
    sink = NewSink();
  }

  // The order matters: releasing the sink gives back its manager reference, clearing the queue
  // hands the waiting frames back, and only then are the counts compared and the base class's leak
  // check run.
  void TearDown() override {
    if (sink) ReleaseSink(sink);
    queue.Clear();
    EXPECT_EQ(manager.refs, 1) << "the sink kept a manager reference";
    EXPECT_EQ(tavik_testing::LiveObjects(), m_liveObjectsAtStart) << "host objects leaked";
    LeakCheckedTest::TearDown();
  }

  // A sink made the way the host makes one: its creator, one reference.
  static WwiseAudioSink* NewSink() {
    // The creator hands out an IRoot pointer as void*, so it must first be cast back to exactly
    // IRoot. The class has two IRoot bases, which makes a static downcast ambiguous; dynamic_cast
    // finds the whole object at run time.
    void* out = nullptr;
    EXPECT_TRUE(WwiseAudioSinkBinding::CreateInstance(IRoot::GetIID(), &out));
    return dynamic_cast<WwiseAudioSink*>(static_cast<IRoot*>(out));
  }
  // Takes the pointer by reference and nulls it, so that TearDown does not release the same sink a
  // second time.
  static void ReleaseSink(WwiseAudioSink*& released) {
    static_cast<IAudioSinkExposed*>(released)->Release();
    released = nullptr;
  }

  // Clears the records at the end, so a test sees only what the sink calls after starting, without
  // the register, start and volume entries. Changes to `metadata` have to be made before this
  // call.
  void InitAndStart() {
    sink->Init(&manager);
    sink->Start(&metadata, &queue);
    manager.calls.clear();
    manager.volumes.clear();
  }

  // One pull of `capacity` samples in stereo into a buffer of that size plus a
  // guard, all preset to kUntouched; `out` receives the whole buffer.
  int32_t Pull(int32_t capacity, std::vector<int16_t>* out = nullptr, int32_t channels = 2) {
    // `capacity` counts samples over all channels: 4,096 is room for 2,048 stereo frames. The 16
    // extra samples are not announced in the request, so a write past the capacity changes them.
    std::vector<int16_t> buffer(size_t(capacity) + 16, kUntouched);
    // Calls through the input sink base, the one a manager gets at registration. The result counts
    // frames, so a stereo caller doubles it to get samples.
    const int32_t frames = static_cast<IAudioInputSink*>(sink)->FillBuffer(
        AudioInputRequest{capacity, channels, buffer.data()});
    if (out) *out = buffer;
    return frames;
  }

  // Hands the frame over to the queue; the tests do not free it afterwards. It goes back to the
  // pool when it is played or cleared.
  void Push(PcmFrame* frame) { queue.Push(frame); }

  AudioMetadata metadata;
  CountingPcmPool pool;
  // Declared after the pool, so it is destroyed before the pool it points to.
  PcmFrameQueue queue{30, &pool};
  RecordingInputMgr manager;
  WwiseAudioSink* sink = nullptr;

 private:
  uint64_t m_liveObjectsAtStart = 0;
};

// --- volume ---

TEST_F(WwiseAudioSinkTest, Volume_ClampsNaNToZeroAndForwardsOnlyWithAManager) {
  EXPECT_EQ(sink->GetVolume(), 0.7f);
  // NaN compares false with both bounds, so a clamp made of plain comparisons would let it
  // through; its row demands 0. `readBack` is also the value the manager must receive.
  struct Case {
    float written;
    float readBack;
  } const cases[] = {
      {-0.5f, 0.0f}, {1.5f, 1.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f}, {0.25f, 0.25f},
      {0.1f, 0.1f},  {-std::numeric_limits<float>::infinity(), 0.0f},         {2.0f, 1.0f}, {0.0f, 0.0f},
  };
  sink->SetVolume(0.5f);  // no manager yet: nothing to forward to
  EXPECT_EQ(sink->GetVolume(), 0.5f);
  sink->Init(&manager);
  for (const Case& row : cases) {
    sink->SetVolume(row.written);
    EXPECT_EQ(sink->GetVolume(), row.readBack) << row.written;
    // Calling back() on an empty vector is undefined, so the test stops here if nothing was
    // forwarded.
    ASSERT_FALSE(manager.volumes.empty());
    EXPECT_EQ(manager.volumes.back(), row.readBack) << row.written;
  }
  // Eight rows, eight forwards: neither the write of 0.5 before Init nor Init itself sent a
  // volume.
  EXPECT_EQ(manager.volumes.size(), std::size(cases));
}

// --- start, stop and the manager ---

TEST_F(WwiseAudioSinkTest, Start_StartsTheInputOnceThenSendsTheVolumeSetBefore) {
  // All three values differ from the fixture's 2, 16 and 48000, so a sink that ignored the
  // metadata would show.
  metadata.channels = 1;
  metadata.bitDepth = 24;  // the declared depth goes to the manager as it is
  metadata.sampleRate = 44100;
  sink->Init(&manager);
  sink->SetVolume(0.25f);
  // Drops the entries made by Init and SetVolume; what follows comes from Start alone.
  manager.calls.clear();
  manager.volumes.clear();
  sink->Start(&metadata, &queue);
  EXPECT_EQ(manager.calls, (std::vector<std::string>{"start 1 24 44100", "volume"}));
  EXPECT_EQ(manager.volumes, std::vector<float>{0.25f});
  // After a seek the controller starts the sink again: the input runs already.
  sink->Pause();
  sink->Resume();
  sink->Start(&metadata, &queue);
  // Still the start and the volume of the first Start: the second one sent neither.
  EXPECT_EQ(manager.calls.size(), 2u);
  EXPECT_FALSE(sink->IsFinished());
}

TEST_F(WwiseAudioSinkTest, Stop_StopsTheInputAndFinishesTheSink) {
  InitAndStart();
  // A marker carries a timestamp in nanoseconds and no samples. The pull that takes it returns 0
  // frames, yet moves the position to one second.
  Push(CountingPcmPool::Marker(1000000000));
  ASSERT_EQ(Pull(64), 0);
  EXPECT_EQ(sink->GetPosition(), 1000000000u);
  sink->Stop();
  EXPECT_EQ(manager.calls, std::vector<std::string>{"stop"});
  EXPECT_TRUE(sink->IsFinished());
  EXPECT_EQ(sink->GetPosition(), 0u) << "no description after Stop";
  Push(MakeRamp(2, 8, 0, 0));
  EXPECT_EQ(Pull(64), 0) << "a stopped sink holds no queue";
  // The frame stays in the queue, where the Clear in TearDown picks it up.
  EXPECT_EQ(queue.Count(), 1u);
}

TEST_F(WwiseAudioSinkTest, StartAfterStop_PlaysAgainWithoutTheOldPausesAndReportsItsOwnEnd) {
  // If pauses were counted and outlived Stop, this test would make two of them against one Resume,
  // and the later pull would return 0 instead of 16.
  InitAndStart();
  sink->Pause();  // the old controller was buffering when it was destroyed
  sink->Stop();
  manager.calls.clear();

  // Made before Start, so a pause must be accepted while the sink is stopped.
  sink->Pause();  // the new controller's construction pause ...
  sink->Start(&metadata, &queue);
  sink->Resume();  // ... undone when it enters PLAYING
  // No "register" entry: the manager and its registration survive Stop, and Start works without
  // another Init.
  EXPECT_EQ(manager.calls, (std::vector<std::string>{"start 2 16 48000", "volume"}));
  EXPECT_FALSE(sink->IsFinished());
  Push(MakeRamp(2, 16, 0, 0));
  EXPECT_EQ(Pull(64), 16) << "the old pause must not keep the sink silent";
  // The only frame is gone already, so it takes one more pull to notice the end; SetEnded alone
  // does not finish the sink.
  queue.SetEnded();
  EXPECT_EQ(Pull(64), 0);
  EXPECT_TRUE(sink->IsFinished());
}

TEST_F(WwiseAudioSinkTest, StartAfterEndOfStream_StartsTheInputAgain) {
  InitAndStart();
  // Ends an empty queue: the next pull finds nothing to play, stops the input and finishes the
  // sink.
  queue.SetEnded();
  ASSERT_EQ(Pull(64), 0);
  ASSERT_TRUE(sink->IsFinished());
  manager.calls.clear();
  // A seek back while the video plays on: the queue reopens, the sink restarts.
  queue.Clear();
  sink->Start(&metadata, &queue);
  // Unlike a Start while the input runs, this one sends start and volume again, because reaching
  // the end had stopped the input.
  EXPECT_EQ(manager.calls, (std::vector<std::string>{"start 2 16 48000", "volume"}));
  EXPECT_FALSE(sink->IsFinished());
  Push(CountingPcmPool::Marker(500000000));
  Push(MakeRamp(2, 4, 500000000, 0));
  // A pull ends at a marker even with room left, so the four frames behind it come with the next
  // call. Four frames at 48 kHz are 83,333 ns, which makes the position 500,083,333.
  EXPECT_EQ(Pull(64), 0);
  EXPECT_EQ(Pull(64), 4);
  EXPECT_EQ(sink->GetPosition(), 500000000ull + 4ull * 1000000000 / 48000);
}

TEST_F(WwiseAudioSinkTest, WithoutManager_NoCallsNoPositionNotFinishedUntilStop) {
  // A null manager is a valid argument. Volume, start, pause and resume must then work without
  // anything to call.
  sink->Init(nullptr);
  sink->SetVolume(0.3f);
  sink->Start(&metadata, &queue);
  sink->Pause();
  sink->Resume();
  EXPECT_EQ(sink->GetPosition(), 0u);
  EXPECT_FALSE(sink->IsFinished());
  sink->Stop();
  // Without a manager the sink still keeps its own state: Start leaves it unfinished and Stop
  // finishes it.
  EXPECT_TRUE(sink->IsFinished());
  EXPECT_TRUE(manager.calls.empty());
}

TEST_F(WwiseAudioSinkTest, Init_TakesTheNewManagerFirstAndRegistersWithIt) {
  RecordingInputMgr second;
  sink->Init(&manager);
  // One reference is the test's own, the other the sink's.
  EXPECT_EQ(manager.refs, 2);
  EXPECT_EQ(manager.registered, static_cast<IAudioInputSink*>(sink));
  sink->Init(&manager);  // the same manager again: its reference survives the swap
  EXPECT_EQ(manager.refs, 2);
  // Init does not skip a manager it already has; it registers a second time.
  EXPECT_EQ(manager.calls, (std::vector<std::string>{"register", "register"}));
  sink->Init(&second);
  // Swapping managers gives the old one's reference back.
  EXPECT_EQ(manager.refs, 1);
  EXPECT_EQ(second.refs, 2);
  EXPECT_EQ(second.registered, static_cast<IAudioInputSink*>(sink));
  // `second` is a local and dies with this test, before TearDown releases the sink. The sink has
  // to let go of it here, or it would later call Release on a dead object.
  sink->Init(nullptr);
  EXPECT_EQ(second.refs, 1);
  // Leaving a manager makes no further call on it; the sink had not been started.
  EXPECT_EQ(second.calls, std::vector<std::string>{"register"});
}

TEST_F(WwiseAudioSinkTest, Destroy_StopsAndReleasesTheManagerWithoutUnregistering) {
  sink->Init(&manager);
  sink->Start(&metadata, &queue);
  manager.calls.clear();
  ReleaseSink(sink);
  // The list would hold a "register" as well if the destructor took back its registration by
  // registering null.
  EXPECT_EQ(manager.calls, std::vector<std::string>{"stop"});
  EXPECT_EQ(manager.refs, 1);
}

// --- position ---

TEST_F(WwiseAudioSinkTest, Position_ZeroBeforeStartAndRebasedByMarkers) {
  EXPECT_EQ(sink->GetPosition(), 0u);
  InitAndStart();
  Push(MakeRamp(2, 100, 0, 0));
  Push(CountingPcmPool::Marker(2000000000));
  // Stays queued during the first pull although there is room for it: the marker ahead of it ends
  // that pull.
  Push(MakeRamp(2, 480, 2000000000, 0));
  // The frames before the marker are returned, but the marker sets the position.
  EXPECT_EQ(Pull(4096), 100);
  EXPECT_EQ(sink->GetPosition(), 2000000000u) << "96,000 frames at 48 kHz";
  // 480 frames at 48 kHz are 10 ms, which added to the marker's 2,000,000,000 ns gives
  // 2,010,000,000.
  EXPECT_EQ(Pull(4096), 480);
  EXPECT_EQ(sink->GetPosition(), 2010000000u);
}

TEST_F(WwiseAudioSinkTest, Position_SampleRateZeroIsZeroWithoutDividing) {
  // Set before InitAndStart, since Start is where the sink is given the metadata.
  metadata.sampleRate = 0;
  InitAndStart();
  Push(CountingPcmPool::Marker(2000000000));
  Push(MakeRamp(2, 64, 2000000000, 0));
  EXPECT_EQ(Pull(4096), 0);
  EXPECT_EQ(Pull(4096), 64);
  // Neither the marker nor the 64 frames played count: with a rate of zero there is no conversion
  // between frames and time.
  EXPECT_EQ(sink->GetPosition(), 0u);
}

// --- the pull ---

TEST_F(WwiseAudioSinkTest, FillBuffer_WholeFramesInOrderUpToTheCapacity) {
  struct Case {
    const char* name;
    // Capacity is in samples over both channels, the expected result in frames. In the third row
    // 3,000 samples hold the first frame (2,000) but not the second, so 1,000 frames come back and
    // one queue entry waits.
    int32_t capacity;
    uint32_t framesQueued;  // stereo frames of `samples` per channel
    uint32_t samples;
    int32_t expectedFrames;
    uint64_t expectedLeft;
  } const cases[] = {
      {"two of three fill it exactly", 4096, 3, 1024, 2048, 1},
      {"one frame and nothing behind it", 4096, 1, 1024, 1024, 0},
      {"a frame that does not fit after another waits", 3000, 2, 1000, 1000, 1},
      {"all of them with room to spare", 4096, 3, 100, 300, 0},
      {"nothing queued", 4096, 0, 0, 0, 0},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    WwiseAudioSink* local = NewSink();
    // The helpers work on the member `sink`, so the row's own sink takes its place and the
    // fixture's is parked in `local`. Each row thus starts with a fresh position.
    std::swap(local, sink);
    InitAndStart();
    // Taken by a pull of its own, because a pull ends at a marker and the row's pull would
    // otherwise return nothing.
    Push(CountingPcmPool::Marker(0));
    ASSERT_EQ(Pull(16), 0);
    int16_t next = 0;
    // `next` moves on by the samples of a whole frame, so the ramp runs through all frames of the
    // row and a swapped or lost frame breaks it.
    for (uint32_t index = 0; index < row.framesQueued; ++index, next += int16_t(row.samples * 2))
      Push(MakeRamp(2, row.samples, 0, next));

    std::vector<int16_t> buffer;
    EXPECT_EQ(Pull(row.capacity, &buffer), row.expectedFrames);
    const size_t copied = size_t(row.expectedFrames) * 2;
    EXPECT_EQ(std::vector<int16_t>(buffer.begin(), buffer.begin() + copied), Ramp(0, copied));
    // Runs to the end of the guard: in the first row all 4,096 samples are used and just the 16
    // guard samples remain to be compared.
    EXPECT_EQ(std::vector<int16_t>(buffer.begin() + copied, buffer.end()),
              std::vector<int16_t>(buffer.size() - copied, kUntouched))
        << "the rest of the buffer is left untouched";
    EXPECT_EQ(queue.Count(), row.expectedLeft);
    EXPECT_EQ(sink->GetPosition(), uint64_t(row.expectedFrames) * 1000000000u / 48000u);

    // Drops frames still waiting, so the next row finds an empty queue. The second swap then
    // restores the fixture's sink and the row's sink is released.
    queue.Clear();
    std::swap(local, sink);
    ReleaseSink(local);
  }
}

TEST_F(WwiseAudioSinkTest, FillBuffer_PausedTakesNothing) {
  InitAndStart();
  Push(MakeRamp(2, 64, 0, 0));
  // Ended with a frame still inside, so the sink has both something to play and an end to find,
  // and the paused pull must act on neither.
  queue.SetEnded();
  sink->Pause();
  std::vector<int16_t> buffer;
  EXPECT_EQ(Pull(4096, &buffer), 0);
  // The sink does not write silence either; a caller has to go by the returned count.
  EXPECT_EQ(buffer, std::vector<int16_t>(buffer.size(), kUntouched));
  EXPECT_EQ(queue.Count(), 1u);
  EXPECT_FALSE(sink->IsFinished()) << "a paused pull does not look for the end";
  EXPECT_TRUE(manager.calls.empty());
  sink->Resume();
  // The frame was kept during the pause and comes out whole after Resume.
  EXPECT_EQ(Pull(4096), 64);
}

TEST_F(WwiseAudioSinkTest, FillBuffer_EndedAndDrainedStopsTheInputFromInsideTheCall) {
  InitAndStart();
  EXPECT_EQ(Pull(4096), 0);
  EXPECT_FALSE(sink->IsFinished()) << "empty but open: more may come";
  EXPECT_TRUE(manager.calls.empty());

  Push(MakeRamp(2, 10, 0, 0));
  queue.SetEnded();
  EXPECT_EQ(Pull(4096), 10) << "the last frame is handed over in the call that finds the end";
  // StopInput arrives while FillBuffer is still running, so a manager must accept being stopped
  // from within its own pull.
  EXPECT_EQ(manager.calls, std::vector<std::string>{"stop"});
  EXPECT_TRUE(sink->IsFinished());
}

TEST_F(WwiseAudioSinkTest, FillBuffer_FrameLargerThanAnyRequestIsHandedOverInParts) {
  InitAndStart();
  Push(MakeRamp(2, 3000, 0, 0));     // 6,000 samples against requests of 2,048
  // After the last 952 frames of the big one, 144 of the 2,048 samples are free. This frame needs
  // 200 and waits for the fourth call instead of being split.
  Push(MakeRamp(2, 100, 0, 6000));
  std::vector<int16_t> received;
  std::vector<int32_t> returned;
  for (int call = 0; call < 4; ++call) {
    std::vector<int16_t> buffer;
    const int32_t frames = Pull(2048, &buffer);
    returned.push_back(frames);
    // Appends just the filled part; what lies behind it in the buffer still holds the preset
    // value.
    received.insert(received.end(), buffer.begin(), buffer.begin() + frames * 2);
  }
  // 1,024 + 1,024 + the last 952, whose call has no room left for the next frame.
  EXPECT_EQ(returned, (std::vector<int32_t>{1024, 1024, 952, 100}));
  EXPECT_EQ(received, Ramp(0, 6200)) << "every sample once, in order";
  EXPECT_EQ(sink->GetPosition(), 3100ull * 1000000000 / 48000);
}

TEST_F(WwiseAudioSinkTest, FillBuffer_PartOfAFrameIsForgottenWhenASeekClearsIt) {
  InitAndStart();
  Push(MakeRamp(2, 3000, 0, 0));
  ASSERT_EQ(Pull(2048), 1024);
  // The seek drops the frame; the block may well come back from the heap as
  // the next frame, one decoded before the decoder saw the seek's marker.
  queue.Clear();
  // Same size as the dropped frame, which makes reuse of its block likely. A sink that recognised
  // a started frame by its address alone would go on at frame 1,024 of this one.
  Push(MakeRamp(2, 3000, 1000000000, 100));
  std::vector<int16_t> buffer;
  ASSERT_EQ(Pull(2048, &buffer), 1024);
  // The data must begin at 100. Going on at the old offset would begin at 2148.
  EXPECT_EQ(std::vector<int16_t>(buffer.begin(), buffer.begin() + 2048), Ramp(100, 2048));
}

TEST_F(WwiseAudioSinkTest, FillBuffer_CountsFramesByTheRequestsChannels) {
  InitAndStart();
  Push(MakeRamp(2, 10, 0, 0));
  // The result is the samples copied divided by the request's channels, not by those of the
  // metadata, which still say stereo.
  EXPECT_EQ(Pull(4096, nullptr, 1), 20) << "20 samples are 20 frames of a mono request";
  // Zero channels would be a division by zero, so such a request has to be turned away before the
  // count is made.
  EXPECT_EQ(Pull(4096, nullptr, 0), 0) << "a request without channels takes nothing";
}

// --- the host object ---

TEST_F(WwiseAudioSinkTest, InputSinkBase_AnswersEveryRootOperationAsTheWholeObject) {
  // Two IRoot subobjects of one sink. A call through either must act on the same reference count
  // and the same identity.
  IRoot* root = static_cast<IAudioSinkExposed*>(sink);
  IRoot* input = static_cast<IAudioInputSink*>(sink);
  ASSERT_NE(static_cast<void*>(root), static_cast<void*>(input));

  EXPECT_EQ(input->GetClassDefinition(), WwiseAudioSinkBinding::GetClassDefinition());
  EXPECT_EQ(root->GetClassDefinition(), WwiseAudioSinkBinding::GetClassDefinition());
  // Both bases name the IAudioSinkExposed side as the root, so comparing GetRoot results tells
  // whether two pointers mean the same object.
  EXPECT_EQ(input->GetRoot(), root);
  EXPECT_EQ(root->GetRoot(), root);
  EXPECT_EQ(input->GetReserved(), nullptr);
  EXPECT_EQ(input->GetRefCount(), 1);

  // Each reference is taken through one base and read through the other; two separate counts would
  // show at once.
  input->AddRef();
  EXPECT_EQ(root->GetRefCount(), 2);
  root->AddRef();
  EXPECT_EQ(input->GetRefCount(), 3);
  input->Release();
  root->Release();
  EXPECT_EQ(root->GetRefCount(), 1);

  struct Query {
    const Tv::IID& iid;
    void* expected;
  } const queries[] = {
      {IRoot::GetIID(), root},
      {WwiseAudioSink::GetIID(), root},
      {IAudioSinkExposed::GetIID(), root},
      {IAudioInputSink::GetIID(), input},
      {IWeakObject::GetIID(), static_cast<IWeakObject*>(static_cast<RootRefLockWR<WwiseAudioSink>*>(sink))},
  };
  // Asking for IRoot through the input base must give `root`, not the IRoot the question was put
  // to.
  for (const Query& query : queries) {
    void* viaInput = nullptr;
    void* viaRoot = nullptr;
    ASSERT_TRUE(input->QueryInterface(query.iid, &viaInput, 0)) << query.iid.GetName();
    ASSERT_TRUE(root->QueryInterface(query.iid, &viaRoot, 0)) << query.iid.GetName();
    EXPECT_EQ(viaInput, query.expected) << query.iid.GetName();
    EXPECT_EQ(viaRoot, query.expected) << query.iid.GetName();
    // The test's own reference plus one for each successful query.
    EXPECT_EQ(root->GetRefCount(), 3) << query.iid.GetName();
    // Both are dropped through the input base, whichever interface was returned, since there is
    // one count for the whole object.
    input->Release();
    input->Release();
  }
  void* none = &none;
  EXPECT_FALSE(input->QueryInterface(IAudioInputMgr::GetIID(), &none, 0));
  // A refused query takes no reference.
  EXPECT_EQ(root->GetRefCount(), 1);

  // The interface the host hands out by offset reaches the pull callback.
  void* found = nullptr;
  ASSERT_TRUE(root->QueryInterface(IAudioInputSink::GetIID(), &found, 0));
  InitAndStart();
  Push(MakeRamp(2, 8, 0, 0));
  int16_t buffer[64];
  EXPECT_EQ(static_cast<IAudioInputSink*>(found)->FillBuffer(AudioInputRequest{64, 2, buffer}), 8);
  // The last reference dropped through the second base destroys the object.
  static_cast<IAudioInputSink*>(found)->Release();
  // The line above gave back the query's reference; the one from creation is left, so the object
  // is still counted here.
  const uint64_t liveBefore = tavik_testing::LiveObjectsOfClass("_kinetto.WwiseAudioSink");
  static_cast<IAudioInputSink*>(found)->Release();
  // The object is gone, so TearDown must not release it again.
  sink = nullptr;
  EXPECT_EQ(tavik_testing::LiveObjectsOfClass("_kinetto.WwiseAudioSink"), liveBefore - 1);
  EXPECT_EQ(manager.calls, std::vector<std::string>{"stop"}) << "destruction stopped the input";
}

TEST_F(WwiseAudioSinkTest, ClassDefinition_TablesBuiltOnceWithTheInputSinkAtItsOffset) {
  const Tv::ClassDefinition* definition = WwiseAudioSinkBinding::GetClassDefinition();
  // The same address on a second call shows that the tables are built once and shared.
  ASSERT_EQ(WwiseAudioSinkBinding::GetClassDefinition(), definition);
  EXPECT_STREQ(definition->clsid->GetName(), "_kinetto.WwiseAudioSink");
  EXPECT_STREQ(definition->iid->GetName(), "WwiseAudioSink");
  EXPECT_STREQ(definition->doc, "");

  // Distance in bytes from the IAudioSinkExposed base, where the root lies, to the input sink
  // base. The host adds this to reach the interface.
  const uint64_t inputOffset = static_cast<uint64_t>(reinterpret_cast<char*>(static_cast<IAudioInputSink*>(sink)) -
                                                     reinterpret_cast<char*>(static_cast<IAudioSinkExposed*>(sink)));
  EXPECT_NE(inputOffset, 0u);
  struct Entry {
    const char* name;
    uint64_t offset;
  } const entries[] = {{"IRoot", 0}, {"WwiseAudioSink", 0}, {"IAudioInputSink", inputOffset},
                       {"IAudioSinkExposed", 0}, {"WwiseAudioSink", 0}};
  size_t count = 0;
  for (const Tv::InterfaceEntry* entry = definition->interfaces; entry->iid; ++entry, ++count) {
    // Stops a table that is too long before the loop reads past `entries`.
    ASSERT_LT(count, std::size(entries));
    EXPECT_STREQ(entry->iid->GetName(), entries[count].name) << count;
    EXPECT_EQ(entry->offset, entries[count].offset) << count;
  }
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(definition->interfaces[5].offset, 0u);
  EXPECT_EQ(definition->interfaces[1].iid, definition->iid) << "the definition's own id object";
  EXPECT_NE(definition->interfaces[4].iid, definition->iid) << "a second id object of that name";
  // This is the id object that callers pass to QueryInterface, while entry 1 holds the
  // definition's own object of the same name.
  EXPECT_EQ(definition->interfaces[4].iid, &WwiseAudioSink::GetIID());

  EXPECT_STREQ(definition->methods[0].ml_name, "__init__");
  EXPECT_EQ(definition->methods[0].ml_flags, METH_VARARGS);
  EXPECT_STREQ(definition->methods[0].ml_doc,
               "Creates an audio sink for Wwise.\n:param audioInputMgr: Instance of an quorin.AudioInputMgr");
  // A null name ends the table, as CPython requires of a method list; the member table below ends
  // the same way.
  EXPECT_EQ(definition->methods[1].ml_name, nullptr);

  const Tv::MemberDefinition& volume = definition->members[0];
  EXPECT_STREQ(volume.name, "volume");
  EXPECT_EQ(volume.type, 2);
  // The volume is reached through the getter and setter below, so there is no field offset or size
  // to give.
  EXPECT_EQ(volume.offset, 0u);
  EXPECT_EQ(volume.size, 0u);
  EXPECT_EQ(volume.iid, nullptr);
  EXPECT_STREQ(volume.doc, "The volume of the video that's playing. Must be a float between 0 and 1.");
  EXPECT_EQ(volume.access, 3);
  EXPECT_EQ(volume.getter, &WwiseAudioSinkBinding::GetVolume);
  EXPECT_EQ(volume.setter, &WwiseAudioSinkBinding::SetVolume);
  EXPECT_EQ(definition->members[1].name, nullptr);

  ASSERT_EQ(definition->signatures->size(), 1u);
  const Tv::TavikExposureFunctionSignature& init = definition->signatures->at("__init__");
  EXPECT_STREQ(init.returnType, "None");
  EXPECT_STREQ(init.argumentTypes[0], "IAudioInputMgr| None");
  // The argument list ends with a null as well as being counted.
  EXPECT_EQ(init.argumentTypes[1], nullptr);
  EXPECT_EQ(init.argumentCount, 1);
  EXPECT_EQ(init.optionalCount, 0);

  EXPECT_EQ(definition->reserved[0], nullptr);
  EXPECT_EQ(definition->hostState[0].load(), 0);
  EXPECT_EQ(definition->type->tp_new, &WwiseAudioSinkBinding::PyNew);
}

// --- against the stand-in manager's pull thread ---

class WwiseAudioSinkPullTest : public WwiseAudioSinkTest {
 protected:
  void SetUp() override {
    WwiseAudioSinkTest::SetUp();
    standIn = tavik_host::CreateAudioInputMgr();
    hooks = tavik_host::GetAudioInputHooks(standIn);
  }
  void TearDown() override {
    if (sink) ReleaseSink(sink);  // stops the input before the manager goes
    if (standIn) standIn->Release();
    WwiseAudioSinkTest::TearDown();
  }

  IAudioInputMgr* standIn = nullptr;
  tavik_host::AudioInputHooks* hooks = nullptr;
};

TEST_F(WwiseAudioSinkPullTest, StandIn_ReceivesEverySampleOnceInOrderAndStopsAtTheEnd) {
  // 100 stereo frames are 200 samples, while each queued frame holds 256.
  hooks->SetRequestFrames(100);  // smaller than the frames: some go over in parts
  sink->Init(standIn);
  sink->SetVolume(0.5f);
  EXPECT_EQ(hooks->GetRegisteredSink(), static_cast<IAudioInputSink*>(sink));
  Push(CountingPcmPool::Marker(0));
  // All data is queued and the queue ended before Start, so the result does not depend on how the
  // two threads are timed. The last value, 5,119, is well within 16 bits.
  for (int16_t index = 0; index < 20; ++index) Push(MakeRamp(2, 128, 0, int16_t(index * 256)));
  queue.SetEnded();
  sink->Start(&metadata, &queue);

  ASSERT_TRUE(WaitUntil([&] { return sink->IsFinished(); }));
  ASSERT_TRUE(WaitUntil([&] { return !hooks->IsStarted(); }));
  EXPECT_EQ(hooks->GetReceived(), Ramp(0, 20 * 256));
  EXPECT_EQ(hooks->GetBadPullCount(), 0u);
  EXPECT_EQ(hooks->GetStopCount(), 1u);
  // One from SetVolume, which already had a manager, and one from Start.
  EXPECT_EQ(hooks->GetVolumes(), (std::vector<float>{0.5f, 0.5f}));
  ASSERT_EQ(hooks->GetStarts().size(), 1u);
  EXPECT_EQ(hooks->GetStarts()[0].sampleRate, 48000);
  // 20 frames of 128 samples per channel are 2,560, or 53,333,333 ns.
  EXPECT_EQ(sink->GetPosition(), 20ull * 128 * 1000000000 / 48000);
  const uint64_t pulls = hooks->GetPullCount();
  EXPECT_FALSE(hooks->WaitForPulls(pulls + 1, 0.05)) << "no pull once the input has stopped";
}

// The script thread seeks (pause, clear, resume) while the manager pulls and a
// decoder thread pushes. Samples count up across the whole run, so a frame
// taken twice, a part of a frame skipped or repeated, or a frame copied after
// a Clear gave it back (ASan) all show.
TEST_F(WwiseAudioSinkPullTest, Race_SeeksOnTheScriptThreadWhileTheManagerPulls) {
  // 256 samples a frame, which divides the 15-bit count's period, against
  // requests of 200 samples: frames go over whole and in parts.
  constexpr uint32_t kSamplesPerChannel = 128;
  constexpr uint64_t kPullsUnderSeeks = 600;
  hooks->SetRequestFrames(100);
  sink->Init(standIn);
  sink->Start(&metadata, &queue);

  // Written by the decoder thread and read by the test thread, hence atomic.
  std::atomic<uint64_t> pushed{0};
  std::thread decoder([&] {
    int64_t next = 0;
    // Ends when the queue has ended and gives the frame straight back.
    while (!queue.IsEnded()) {
      PcmFrame* frame = CountingPcmPool::Make(2, kSamplesPerChannel, int64_t(pushed.load()), 0);
      // Values run from 0 to 32767 and start over. They are not negative, so the remainder taken
      // below is plain, and since 32,768 is 128 frames of 256 samples, each frame starts on a
      // multiple of 256.
      for (uint32_t sample = 0; sample < 2 * kSamplesPerChannel; ++sample)
        frame->data[sample] = static_cast<int16_t>(next++ & 0x7fff);
      queue.Push(frame);
      // Also counts a frame pushed after the end, which the queue gives straight back, so the
      // total can be compared with the pool's count of released frames.
      pushed.fetch_add(1);
    }
  });
  uint64_t seeks = 0;
  const uint64_t lastPull = hooks->GetPullCount() + kPullsUnderSeeks;
  while (hooks->GetPullCount() < lastPull) {
    // Pausing first makes pulls that begin from here on come back empty while the queue is
    // cleared; Start then runs against an input that is already going.
    sink->Pause();
    queue.Clear();
    sink->Resume();
    sink->Start(&metadata, &queue);
    ++seeks;
    // Spacing only, so that most pulls find the sink running.
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  // Ends both sides: the decoder leaves its loop, and the sink finishes once it has played what is
  // left.
  queue.SetEnded();
  decoder.join();
  ASSERT_TRUE(WaitUntil([&] { return sink->IsFinished(); }));

  const std::vector<int16_t> received = hooks->GetReceived();
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(hooks->GetBadPullCount(), 0u);
  size_t breaks = 0;
  for (size_t index = 1; index < received.size(); ++index) {
    // 32767 is followed by 0, so the wrap does not count as a break.
    const int16_t expected = static_cast<int16_t>((received[index - 1] + 1) & 0x7fff);
    if (received[index] != expected) {
      ++breaks;
      // A seek drops whole frames: playback goes on at the start of a later frame.
      EXPECT_EQ(received[index] % int(2 * kSamplesPerChannel), 0) << "at " << index;
    }
  }
  // One seek can cause at most one gap. Fewer are fine, as when a Clear finds nothing to drop or
  // two seeks fall between the same two pulls.
  EXPECT_LE(breaks, seeks);
  // The decoder has been joined and the sink has drained the queue, so each frame must have been
  // given back exactly once, whether played, cleared or refused.
  EXPECT_EQ(pool.Released(), pushed.load());
}

}  // namespace
