// The stand-in waveOut device: what the sink relies on, checked directly.
#include <mmsystem.h>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "audiotestsupport.h"
#include "leakcheck.h"
#include "waveout_testing.h"

namespace {

// Drives the waveOut calls on a device whose playback the tests move by hand, and compares
// positions, header flags and captured samples with worked-out numbers. The fixture owns the
// handle, the headers and the sample buffers they point into; one helper opens the device, another
// queues a header, a third reads the position. Manual playback is switched on before each test, so
// the count moves only through AdvancePlayback, except in the one test that goes back to the real
// clock. A test that closes the device itself must null the handle, because TearDown closes
// whatever handle is left.
WAVEFORMATEX Pcm16(WORD channels, DWORD rate) {
  WAVEFORMATEX format = {};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = channels;
  format.nSamplesPerSec = rate;
  format.wBitsPerSample = 16;
  format.nBlockAlign = static_cast<WORD>(channels * 2);
  format.nAvgBytesPerSec = rate * channels * 2;
  return format;
}

class WaveOutDeviceTest : public LeakCheckedTest {
 protected:
  void SetUp() override {
    LeakCheckedTest::SetUp();
    waveout_testing::UseManualPlayback(true);
  }
  void TearDown() override {
    if (device) {
      // The reset must come first: a header still queued can be neither unprepared nor left behind
      // by a close, both answer WAVERR_STILLPLAYING.
      waveOutReset(device);
      // Results are ignored because a test may have prepared only some of the four headers, or
      // unprepared them already.
      for (WAVEHDR& header : headers) waveOutUnprepareHeader(device, &header, sizeof header);
      EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
    }
    // These settings live outside the fixture, so they are put back for the next test; the last
    // call discards any captured samples.
    waveout_testing::UseManualPlayback(false);
    waveout_testing::SetPlaybackSpeed(1.0);
    waveout_testing::ClearFailures();
    waveout_testing::StopCapture();
    waveout_testing::TakeCapture();
    EXPECT_EQ(waveout_testing::OpenDeviceCount(), 0u);
    LeakCheckedTest::TearDown();
  }

  void Open(WORD channels = 2, DWORD rate = 44100) {
    WAVEFORMATEX format = Pcm16(channels, rate);
    ASSERT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  }

  // Prepares and writes header `index` over `frames` stereo frames of `value`.
  void Write(size_t index, size_t frames, int16_t value) {
    // Assigning may move the samples, so an index must not be reused while its header is queued.
    // The sizes assume stereo whatever Open was given: 100 frames make 200 samples and 400 bytes.
    buffers[index].assign(frames * 2, value);
    WAVEHDR& header = headers[index];
    header = WAVEHDR{};
    header.lpData = reinterpret_cast<LPSTR>(buffers[index].data());
    header.dwBufferLength = static_cast<DWORD>(frames * 4);
    ASSERT_EQ(waveOutPrepareHeader(device, &header, sizeof header), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(device, &header, sizeof header), MMSYSERR_NOERROR);
  }

  DWORD Samples() {
    MMTIME time = {};
    time.wType = TIME_SAMPLES;
    EXPECT_EQ(waveOutGetPosition(device, &time, sizeof time), MMSYSERR_NOERROR);
    // waveOutGetPosition may answer in another unit than the one asked for, so the type is checked
    // before the sample member of the union is trusted.
    EXPECT_EQ(time.wType, static_cast<UINT>(TIME_SAMPLES));
    return time.u.sample;
  }

  HWAVEOUT device = nullptr;
  // The device is handed the addresses of these headers, so they must stay in place until
  // unprepared.
  WAVEHDR headers[4] = {};
  std::vector<int16_t> buffers[4];
};

TEST_F(WaveOutDeviceTest, Open_RefusesWhatItCannotPlay) {
  struct Case {
    const char* what;
    UINT deviceId;
    WAVEFORMATEX format;
    DWORD flags;
    MMRESULT expected;
  };
  WAVEFORMATEX float32 = Pcm16(2, 44100);
  float32.wFormatTag = 3;
  WAVEFORMATEX badAlign = Pcm16(2, 44100);
  // 16-bit stereo needs 2 x 2 = 4 bytes per frame; only this field is wrong.
  badAlign.nBlockAlign = 2;
  const Case cases[] = {
      {"not PCM", WAVE_MAPPER, float32, CALLBACK_NULL, WAVERR_BADFORMAT},
      {"block align not channels x 2", WAVE_MAPPER, badAlign, CALLBACK_NULL, WAVERR_BADFORMAT},
      {"no sample rate", WAVE_MAPPER, Pcm16(2, 0), CALLBACK_NULL, WAVERR_BADFORMAT},
      {"no channels", WAVE_MAPPER, Pcm16(0, 44100), CALLBACK_NULL, WAVERR_BADFORMAT},
      {"a callback", WAVE_MAPPER, Pcm16(2, 44100), 0x00030000ul, MMSYSERR_INVALFLAG},
      {"unknown device", 7, Pcm16(2, 44100), CALLBACK_NULL, MMSYSERR_BADDEVICEID},
  };
  for (const Case& c : cases) {
    HWAVEOUT opened = nullptr;
    EXPECT_EQ(waveOutOpen(&opened, c.deviceId, &c.format, 0, 0, c.flags), c.expected) << c.what;
    EXPECT_EQ(opened, nullptr) << c.what;
  }
  EXPECT_EQ(waveout_testing::OpenDeviceCount(), 0u);
}

TEST_F(WaveOutDeviceTest, FailureHooks_RefuseOnceEach) {
  waveout_testing::FailNextOpens(1);
  WAVEFORMATEX format = Pcm16(2, 44100);
  HWAVEOUT refused = nullptr;
  EXPECT_EQ(waveOutOpen(&refused, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOMEM);
  // The hook was armed for a single refusal, so this open succeeds.
  Open();
  waveout_testing::FailNextPrepares(1);
  buffers[0].assign(8, 0);
  headers[0].lpData = reinterpret_cast<LPSTR>(buffers[0].data());
  headers[0].dwBufferLength = 16;
  EXPECT_EQ(waveOutPrepareHeader(device, &headers[0], sizeof(WAVEHDR)), MMSYSERR_NOMEM);
  // A refused prepare leaves the header unmarked, and the same header can be tried again.
  EXPECT_EQ(headers[0].dwFlags & WHDR_PREPARED, 0u);
  EXPECT_EQ(waveOutPrepareHeader(device, &headers[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  EXPECT_EQ(headers[0].dwFlags & WHDR_PREPARED, WHDR_PREPARED);
}

TEST_F(WaveOutDeviceTest, Buffers_PlayInOrderAndAreMarkedDone) {
  waveout_testing::StartCapture();
  Open();
  Write(0, 100, 1);
  Write(1, 50, 2);
  EXPECT_EQ(Samples(), 0u);
  EXPECT_EQ(headers[0].dwFlags & WHDR_DONE, 0u);
  // 120 frames finish the first buffer's 100 and go 20 into the second's 50, so just the first is
  // done.
  waveout_testing::AdvancePlayback(120);
  EXPECT_EQ(Samples(), 120u);
  EXPECT_EQ(headers[0].dwFlags & WHDR_DONE, WHDR_DONE);
  EXPECT_EQ(headers[1].dwFlags & WHDR_DONE, 0u);
  EXPECT_EQ(waveOutUnprepareHeader(device, &headers[1], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
  EXPECT_EQ(waveOutUnprepareHeader(device, &headers[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  // Only 30 frames are left, so the position stops at 100 + 50 = 150.
  waveout_testing::AdvancePlayback(1000);
  EXPECT_EQ(Samples(), 150u) << "an empty queue does not count";
  EXPECT_EQ(waveOutUnprepareHeader(device, &headers[1], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
  device = nullptr;

  auto segments = waveout_testing::TakeCapture();
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_EQ(segments[0].channels, 2u);
  EXPECT_EQ(segments[0].sampleRate, 44100u);
  // Samples are interleaved: 100 frames give 200 values of 1, then 50 frames give 100 values of 2.
  std::vector<int16_t> expected(200, 1);
  expected.insert(expected.end(), 100, 2);
  EXPECT_EQ(segments[0].samples, expected);
}

TEST_F(WaveOutDeviceTest, PauseAndRestart_FreezeAndResumeTheCount) {
  Open();
  Write(0, 100, 1);
  waveout_testing::AdvancePlayback(10);
  ASSERT_EQ(waveOutPause(device), MMSYSERR_NOERROR);
  EXPECT_TRUE(waveout_testing::GetDeviceState().paused);
  // Advancing while paused adds nothing: 10 before the pause plus 50 after the restart gives 60.
  waveout_testing::AdvancePlayback(50);
  EXPECT_EQ(Samples(), 10u);
  ASSERT_EQ(waveOutRestart(device), MMSYSERR_NOERROR);
  waveout_testing::AdvancePlayback(50);
  EXPECT_EQ(Samples(), 60u);
}

TEST_F(WaveOutDeviceTest, Reset_MarksEverythingDoneAndZeroesTheCount) {
  waveout_testing::StartCapture();
  Open();
  Write(0, 100, 1);
  Write(1, 100, 2);
  waveout_testing::AdvancePlayback(30);
  ASSERT_EQ(waveOutClose(device), WAVERR_STILLPLAYING) << "close refuses queued buffers";
  ASSERT_EQ(waveOutReset(device), MMSYSERR_NOERROR);
  EXPECT_EQ(Samples(), 0u);
  for (int i = 0; i < 2; ++i) {
    // Reset takes the headers off the queue but leaves them prepared, so each still needs
    // unpreparing.
    EXPECT_EQ(headers[i].dwFlags & (WHDR_DONE | WHDR_PREPARED | WHDR_INQUEUE), WHDR_DONE | WHDR_PREPARED) << i;
    EXPECT_EQ(waveOutUnprepareHeader(device, &headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR) << i;
  }
  ASSERT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
  device = nullptr;
  auto segments = waveout_testing::TakeCapture();
  ASSERT_EQ(segments.size(), 1u);
  // 30 stereo frames were played, hence 60 samples; the second buffer contributes none.
  EXPECT_EQ(segments[0].samples, std::vector<int16_t>(60, 1)) << "only what was played before the reset";
}

TEST_F(WaveOutDeviceTest, Write_RefusesAnUnpreparedHeader) {
  Open();
  buffers[0].assign(8, 0);
  headers[0].lpData = reinterpret_cast<LPSTR>(buffers[0].data());
  headers[0].dwBufferLength = 16;
  EXPECT_EQ(waveOutWrite(device, &headers[0], sizeof(WAVEHDR)), WAVERR_UNPREPARED);
  EXPECT_EQ(waveout_testing::GetDeviceState().queuedBuffers, 0u);
}

TEST_F(WaveOutDeviceTest, RealClock_DoesNotPlayFasterThanTheSampleRate) {
  waveout_testing::UseManualPlayback(false);
  Open(2, 8000);
  // Taken before the first write, so the measured time cannot come out shorter than the playback.
  auto started = std::chrono::steady_clock::now();
  Write(0, 800, 1);  // 100 ms
  Write(1, 800, 2);  // 100 ms
  // The flag changes while this thread polls it, hence the atomic load.
  ASSERT_TRUE(WaitUntil([&] { return (__atomic_load_n(&headers[1].dwFlags, __ATOMIC_RELAXED) & WHDR_DONE) != 0; }));
  auto elapsed = std::chrono::steady_clock::now() - started;
  // 1600 frames at 8000 per second last 200 ms. Only a lower bound is checked, as a busy machine
  // may take longer.
  EXPECT_GE(elapsed, std::chrono::milliseconds(200));
  EXPECT_EQ(Samples(), 1600u);
}

TEST_F(WaveOutDeviceTest, InvalidHandle_IsRefused) {
  // A non-null address that no open call returned, so the refusal cannot rest on a null check
  // alone.
  HWAVEOUT bogus = reinterpret_cast<HWAVEOUT>(&headers[0]);
  MMTIME time = {};
  time.wType = TIME_SAMPLES;
  EXPECT_EQ(waveOutGetPosition(bogus, &time, sizeof time), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutClose(nullptr), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutPause(bogus), MMSYSERR_INVALHANDLE);
}

}  // namespace
