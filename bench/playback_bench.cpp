// Real-time playback of 1920x1080 VP9 + Vorbis (30 fps, 10 s) through the
// controller and the waveOut sink on the stand-in device, paired in the same
// run with plain single-threaded libvpx decoding of the same packets paced at
// 30 fps. Reports CPU time per second of playback (all threads, and the host
// loop's thread alone), pictures dropped, and the largest gap between a shown
// picture's timestamp and the media clock when it was first shown.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "testmemorystream.h"
#include "videocontroller.h"
#include "waveoutaudiosink.h"

namespace {

constexpr double kFramesPerSecond = 30.0;

std::string MediaDir() {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir ? dir : "/tmp");
}

// The clip and its VP9 packets as IVF, made once by ffmpeg and kept.
bool PrepareMedia(std::string* webm, std::string* ivf) {
  *webm = MediaDir() + "/kinetto_bench_1080p30_vp9_vorbis.webm";
  *ivf = MediaDir() + "/kinetto_bench_1080p30_vp9_vorbis.ivf";
  if (!std::ifstream(*webm).good()) {
    std::string encode =
        "ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=10 "
        "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=10 -ac 2 "
        "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -row-mt 1 -b:v 4M -g 60 "
        "-c:a libvorbis -q:a 3 -f webm '" + *webm + "'";
    if (std::system(encode.c_str()) != 0) return false;
  }
  std::string extract = "ffmpeg -v error -y -i '" + *webm + "' -map 0:v -c:v copy -f ivf '" + *ivf + "'";
  return std::system(extract.c_str()) == 0;
}

std::vector<uint8_t> Load(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// User and system time of the whole process (RUSAGE_SELF) or of the calling thread (RUSAGE_THREAD).
double CpuSeconds(int who = RUSAGE_SELF) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

// IVF: a 32-byte file header, then per frame a 12-byte header (4-byte size, 8-byte pts).
std::vector<std::vector<uint8_t>> IvfFrames(const std::vector<uint8_t>& ivf) {
  std::vector<std::vector<uint8_t>> frames;
  size_t at = 32;
  while (at + 12 <= ivf.size()) {
    uint32_t size = ivf[at] | ivf[at + 1] << 8 | ivf[at + 2] << 16 | static_cast<uint32_t>(ivf[at + 3]) << 24;
    at += 12;
    if (at + size > ivf.size()) break;
    frames.emplace_back(ivf.begin() + at, ivf.begin() + at + size);
    at += size;
  }
  return frames;
}

// Decodes every packet on this thread, each no earlier than its due time.
double PacedBareDecodeCpuPerSecond(const std::vector<std::vector<uint8_t>>& frames) {
  vpx_codec_ctx_t codec;
  if (vpx_codec_dec_init(&codec, vpx_codec_vp9_dx(), nullptr, 0) != VPX_CODEC_OK) return -1;
  double cpuStart = CpuSeconds();
  auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < frames.size(); ++i) {
    std::this_thread::sleep_until(start + std::chrono::duration<double>(i / kFramesPerSecond));
    vpx_codec_decode(&codec, frames[i].data(), static_cast<unsigned int>(frames[i].size()), nullptr, 0);
    vpx_codec_iter_t iter = nullptr;
    while (vpx_codec_get_frame(&codec, &iter)) {
    }
  }
  double cpu = CpuSeconds() - cpuStart;
  vpx_codec_destroy(&codec);
  return cpu / (frames.size() / kFramesPerSecond);
}

struct PlaybackFigures {
  double cpuPerSecond = 0;
  double hostLoopCpuPerSecond = 0;  // the thread that ticks the controller
  size_t shown = 0;
  int64_t largestGapNs = 0;
  bool finished = false;
};

PlaybackFigures PlayThroughController(const std::vector<uint8_t>& bytes) {
  PlaybackFigures figures;
  TestMemoryStream stream(bytes.data(), bytes.data() + bytes.size());
  WaveOutAudioSink sink;
  double cpuStart = CpuSeconds();
  double hostLoopCpuStart = CpuSeconds(RUSAGE_THREAD);
  uint64_t mediaEnd = 0;
  {
    VideoController controller(&stream, &sink, 0, false);
    int64_t lastShown = -1;
    auto nextTick = std::chrono::steady_clock::now();
    auto deadline = nextTick + std::chrono::seconds(60);
    while (controller.GetState() != DONE && std::chrono::steady_clock::now() < deadline) {
      controller.Update();
      if (VideoFrame* head = controller.PeekCurrentFrame()) {
        if (head->timestamp != lastShown) {
          lastShown = head->timestamp;
          ++figures.shown;
          int64_t gap = static_cast<int64_t>(controller.GetMediaTime()) - head->timestamp;
          figures.largestGapNs = std::max(figures.largestGapNs, gap < 0 ? -gap : gap);
        }
      }
      mediaEnd = std::max(mediaEnd, controller.GetMediaTime());
      // A host that renders, and so ticks the player, at 60 Hz.
      nextTick += std::chrono::microseconds(16667);
      std::this_thread::sleep_until(nextTick);
    }
    figures.finished = controller.GetState() == DONE;
  }
  double cpu = CpuSeconds() - cpuStart;
  double hostLoopCpu = CpuSeconds(RUSAGE_THREAD) - hostLoopCpuStart;
  figures.cpuPerSecond = mediaEnd ? cpu / (mediaEnd / 1e9) : 0;
  figures.hostLoopCpuPerSecond = mediaEnd ? hostLoopCpu / (mediaEnd / 1e9) : 0;
  return figures;
}

void BM_RealTimePlayback1080p30(benchmark::State& state) {
  std::string webm, ivf;
  if (!PrepareMedia(&webm, &ivf)) {
    state.SkipWithError("ffmpeg could not make the 1080p clip");
    return;
  }
  std::vector<uint8_t> bytes = Load(webm);
  std::vector<std::vector<uint8_t>> packets = IvfFrames(Load(ivf));
  for (auto _ : state) {
    double bare = PacedBareDecodeCpuPerSecond(packets);
    PlaybackFigures playback = PlayThroughController(bytes);
    state.counters["bare_cpu_per_s"] = bare;
    state.counters["playback_cpu_per_s"] = playback.cpuPerSecond;
    state.counters["host_loop_cpu_per_s"] = playback.hostLoopCpuPerSecond;
    state.counters["ratio_to_bare"] = bare > 0 ? playback.cpuPerSecond / bare : 0;
    state.counters["pictures"] = static_cast<double>(packets.size());
    state.counters["dropped"] = static_cast<double>(packets.size()) - static_cast<double>(playback.shown);
    state.counters["largest_gap_ms"] = playback.largestGapNs / 1e6;
    state.counters["finished"] = playback.finished ? 1 : 0;
  }
}
BENCHMARK(BM_RealTimePlayback1080p30)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
