// The video decode pipeline against plain libvpx: the time to push a whole clip
// through VpxDecoder (decode thread, YUV queue, conversion thread, output
// drained as fast as the packets allow) and the time plain single-threaded
// libvpx takes to decode the same packets in this process, in paired runs
// (alternating which goes first). The figure that counts is speed =
// plain time / pipeline time; 1.0 means the pipeline costs nothing beyond
// decoding. Clips: the committed 1280x720 fixtures, and real files from the
// shared folder (through the WebM reader) when they are present.
#include <benchmark/benchmark.h>
#include <stdint.h>
#include <string.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ivideocontainerparser.h"
#include "testmemorystream.h"
#include "vpxdecoder.h"

namespace {

using Clock = std::chrono::steady_clock;

// One block's bytes, copied out of its file.
struct Packet {
  std::vector<uint8_t> data;
  std::vector<uint8_t> alpha;  // empty: none
  int64_t timestamp;
};

struct Clip {
  int32_t codec = 0;
  std::vector<Packet> packets;
};

// A block over a Packet that outlives it.
class BenchBlock : public IEncodedFrame {
 public:
  explicit BenchBlock(const Packet& packet) : packet(packet) {}
  uint32_t GetDataCount() override { return 1; }
  int64_t GetTimestamp() override { return packet.timestamp; }
  bool IsDiscontinuity() override { return false; }
  bool GetData(uint32_t, const uint8_t** data, size_t* size) override {
    *data = packet.data.data();
    *size = packet.data.size();
    return true;
  }
  bool GetAlphaData(const uint8_t** data, size_t* size) override {
    if (packet.alpha.empty()) return false;
    *data = packet.alpha.data();
    *size = packet.alpha.size();
    return true;
  }
  bool IsDecodeOnly() override { return false; }

 private:
  const Packet& packet;
};

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

uint32_t ReadLe32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }

// IVF: a 32-byte header ("DKIF", version, header size, fourcc, ...), then per
// frame a 32-bit size and a 64-bit time before the bytes.
Clip LoadIvf(const std::string& path, int32_t codec) {
  Clip clip;
  const std::vector<uint8_t> bytes = ReadFile(path);
  if (bytes.size() < 32 || memcmp(bytes.data(), "DKIF", 4) != 0) return clip;
  clip.codec = codec;
  for (size_t at = bytes[6] | (bytes[7] << 8); at + 12 <= bytes.size();) {
    const size_t size = ReadLe32(&bytes[at]);
    at += 12;
    if (at + size > bytes.size()) break;
    Packet packet{std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + at + size), {},
                  static_cast<int64_t>(clip.packets.size()) * 33333333};
    clip.packets.push_back(std::move(packet));
    at += size;
  }
  return clip;
}

// The video blocks of a WebM file, read by the module's own reader.
Clip LoadWebM(const std::string& path) {
  Clip clip;
  std::vector<uint8_t> bytes = ReadFile(path);
  if (bytes.empty()) return clip;
  TestMemoryStream stream(bytes.data(), bytes.data() + bytes.size());
  std::unique_ptr<IVideoContainerParser> reader(CreateVideoContainerParser(&stream, 2, 0, false));
  if (!reader) return clip;
  while (!reader->IsMetadataReady() && reader->GetError() == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  VideoPacketQueue* queue = reader->IsMetadataReady() ? reader->GetVideoQueue() : nullptr;
  if (!queue) return clip;
  clip.codec = reader->GetVideoMetadata()->codec;
  while (VideoPacketQueue::Entry block = queue->PopFront()) {
    Packet packet{{}, {}, block->GetTimestamp()};
    const uint8_t* data;
    size_t size;
    if (block->GetDataCount() == 0 || !block->GetData(0, &data, &size)) continue;
    packet.data.assign(data, data + size);
    if (block->GetAlphaData(&data, &size)) packet.alpha.assign(data, data + size);
    clip.packets.push_back(std::move(packet));
  }
  reader->Stop();
  return clip;
}

// Plain libvpx as a player without a pipeline would use it: decode every
// packet (and its alpha) and fetch the images.
double PlainDecodeSeconds(const Clip& clip) {
  const vpx_codec_iface_t* codec = clip.codec == 1 ? vpx_codec_vp8_dx() : vpx_codec_vp9_dx();
  const auto start = Clock::now();
  vpx_codec_ctx_t picture, alpha;
  vpx_codec_dec_init(&picture, codec, nullptr, 0);
  const bool withAlpha = !clip.packets.empty() && !clip.packets[0].alpha.empty();
  if (withAlpha) vpx_codec_dec_init(&alpha, codec, nullptr, 0);
  uint64_t pixels = 0;
  for (const Packet& packet : clip.packets) {
    if (withAlpha && !packet.alpha.empty()) {
      vpx_codec_decode(&alpha, packet.alpha.data(), static_cast<unsigned>(packet.alpha.size()), nullptr, 0);
      vpx_codec_iter_t iterator = nullptr;
      while (const vpx_image_t* image = vpx_codec_get_frame(&alpha, &iterator)) pixels += image->d_w;
    }
    vpx_codec_decode(&picture, packet.data.data(), static_cast<unsigned>(packet.data.size()), nullptr, 0);
    vpx_codec_iter_t iterator = nullptr;
    while (const vpx_image_t* image = vpx_codec_get_frame(&picture, &iterator)) pixels += image->d_w;
  }
  vpx_codec_destroy(&picture);
  if (withAlpha) vpx_codec_destroy(&alpha);
  benchmark::DoNotOptimize(pixels);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The whole clip through VpxDecoder, from construction until the output has ended and is drained.
double PipelineSeconds(const Clip& clip, uint32_t* pictures) {
  VideoPacketQueue packets(UINT64_MAX);
  for (const Packet& packet : clip.packets) packets.Push(new BenchBlock(packet));
  packets.SetEnded();
  VideoMetadata metadata;
  metadata.codec = clip.codec;
  const auto start = Clock::now();
  VpxDecoder decoder(&metadata, &packets);
  VideoFrameQueue* output = decoder.GetOutputQueue();
  uint32_t drained = 0;
  while (VideoFrameQueue::Entry picture = output->PopFront()) ++drained;
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  *pictures = drained;
  return seconds;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Each iteration is one pair of runs. The machine is shared and noisy, so the
// figures are medians over the pairs: speed_vs_plain is the median of each
// pair's plain time / pipeline time.
void BM_DecodePipeline(benchmark::State& state, const Clip* clip) {
  if (clip->packets.empty()) {
    state.SkipWithError("clip missing");
    return;
  }
  std::vector<double> plainTimes, pipelineTimes, speeds;
  uint32_t pictures = 0;
  bool plainFirst = true;
  for (auto _ : state) {
    double plainRun, pipelineRun;
    if (plainFirst) {
      plainRun = PlainDecodeSeconds(*clip);
      pipelineRun = PipelineSeconds(*clip, &pictures);
    } else {
      pipelineRun = PipelineSeconds(*clip, &pictures);
      plainRun = PlainDecodeSeconds(*clip);
    }
    plainFirst = !plainFirst;
    plainTimes.push_back(plainRun);
    pipelineTimes.push_back(pipelineRun);
    speeds.push_back(plainRun / pipelineRun);
    state.SetIterationTime(pipelineRun);
  }
  state.counters["pictures"] = pictures;
  state.counters["plain_ms"] = Median(plainTimes) * 1e3;
  state.counters["pipeline_ms"] = Median(pipelineTimes) * 1e3;
  state.counters["speed_vs_plain"] = Median(speeds);
}

// Long clips are cut to their first packets so that a run takes well under a
// second and the medians rest on many pairs.
const size_t kMaxPackets = 150;

struct NamedClip {
  const char* name;
  Clip clip;
};

std::vector<NamedClip>& Clips() {
  static std::vector<NamedClip> clips;
  return clips;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string fixtures = KINETTO_FIXTURES_DIR;
  const std::string shared = KINETTO_SHARED_MEDIA_DIR;
  Clips().push_back({"vp9_1280x720", LoadIvf(fixtures + "/vpx_bench_vp9_1280x720.ivf", 2)});
  Clips().push_back({"vp8_1280x720", LoadIvf(fixtures + "/vpx_bench_vp8_1280x720.ivf", 1)});
  Clips().push_back({"sintel_vp9_854x364", LoadWebM(shared + "/webm-tools/sintel_trailer_vp9.webm")});
  Clips().push_back({"vp9_alpha_1280x720", LoadWebM(shared + "/mediabunny/transparency.webm")});
  Clips().push_back({"vp8_alpha_1920x1080", LoadWebM(shared + "/mediabunny/transparency-faulty.webm")});
  for (NamedClip& named : Clips()) {
    if (named.clip.packets.size() > kMaxPackets) named.clip.packets.resize(kMaxPackets);
    if (named.clip.packets.empty()) {
      fprintf(stderr, "decode_bench: %s is missing, skipped\n", named.name);
      continue;
    }
    benchmark::RegisterBenchmark((std::string("DecodePipeline/") + named.name).c_str(), BM_DecodePipeline,
                                 &named.clip)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(4.0);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
