// YUV-to-BGRA conversion speed in ns per pixel, side by side with libyuv's
// I420ToARGB / I420AlphaToARGB (no attenuation), the scalar reference, the
// average-colour pass alone and plain copies of the same memory, at four
// picture sizes, with and without alpha, on hot buffers (one set, reused) and
// cold ones (rotating through far more memory than the last-level cache).
// After the run a table gives each figure as a ratio to libyuv's.
#include <benchmark/benchmark.h>
#include <libyuv.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "yuvconvert.h"

namespace {

using yuvconvert::Isa;

// Cold runs rotate through at least this much memory (the cache is 32 MiB here).
constexpr size_t kColdBytes = size_t{256} << 20;

struct PictureSize {
  uint32_t width, height;
};
constexpr PictureSize kSizes[] = {{640, 360}, {1280, 720}, {1920, 1080}, {3840, 2160}};

// Memory from aligned_alloc goes back through free, so the default delete of unique_ptr must not
// be used on it.
struct AlignedFree {
  void operator()(uint8_t* p) const { free(p); }
};
using AlignedBuffer = std::unique_ptr<uint8_t, AlignedFree>;

// Rounds the size up to a multiple of 64, as aligned_alloc asks for a size that is a multiple of
// the alignment: 100 bytes become (163 / 64) * 64 = 128.
AlignedBuffer Allocate(size_t bytes) {
  return AlignedBuffer(static_cast<uint8_t*>(aligned_alloc(64, (bytes + 63) / 64 * 64)));
}

// One picture's input planes packed back to back, as a decoded picture holds
// them, and its BGRA output.
struct BufferSet {
  AlignedBuffer planes, pixels;
  AlignedBuffer copy;  // target of the copy benchmarks, made on first use
  // Views into planes, not owned. They stay valid when the set is moved, because the heap block
  // itself does not move. alpha is null for an opaque picture.
  const uint8_t *y, *u, *v, *alpha;
};

// Inputs and outputs shared by the benchmarks of one size, alpha and hot/cold kind. next lives
// here rather than in a benchmark, so the rotation carries on from one run to the following one.
struct Workload {
  PictureSize size;
  bool hasAlpha;
  size_t planeBytes, pixelBytes;
  std::vector<BufferSet> sets;
  size_t next = 0;

  // Rounds up so that an odd last column still gets a chroma sample: a width of 5 gives 3.
  // ChromaRows does the same for rows.
  uint32_t ChromaWidth() const { return (size.width + 1) / 2; }
  uint32_t ChromaRows() const { return (size.height + 1) / 2; }
  uint64_t Pixels() const { return uint64_t{size.width} * size.height; }
  // With a single set the index stays at 0, which makes the run hot. With many, each set is
  // touched again only after all the others. sets must not be empty, as the index is taken modulo
  // its size.
  BufferSet& Next() {
    BufferSet& set = sets[next];
    next = (next + 1) % sets.size();
    return set;
  }
};

// Workloads are built once and kept while benchmarks of the same kind follow;
// switching kinds frees the previous one so that memory stays bounded.
Workload& GetWorkload(PictureSize size, bool hasAlpha, bool cold) {
  // The returned reference points into this one cached object, so it is valid only until a call
  // with another key. Benchmarks fetch it anew at their start and do not keep it.
  static std::unique_ptr<Workload> current;
  static std::string currentKey;
  // The key holds all that shapes the buffers, for example "1280x720ac" for alpha and cold or
  // "1280x720h" for opaque and hot. A new parameter that changes the buffers must be added here
  // too, or a stale workload is returned.
  const std::string key = std::to_string(size.width) + "x" + std::to_string(size.height) +
                          (hasAlpha ? "a" : "") + (cold ? "c" : "h");
  if (current && currentKey == key) return *current;
  // Freed before the new one is built, so that two large workloads never exist at the same time.
  current.reset();
  auto workload = std::make_unique<Workload>();
  workload->size = size;
  workload->hasAlpha = hasAlpha;
  const size_t lumaBytes = workload->Pixels();
  const size_t chromaBytes = size_t{workload->ChromaWidth()} * workload->ChromaRows();
  workload->planeBytes = lumaBytes + 2 * chromaBytes + (hasAlpha ? lumaBytes : 0);
  workload->pixelBytes = lumaBytes * 4;
  const size_t setBytes = workload->planeBytes + workload->pixelBytes;
  // Rounded up to cover kColdBytes. An opaque 1920x1080 set takes 3,110,400 plane bytes and
  // 8,294,400 pixel bytes, 11,404,800 together, so a cold run gets 24 sets. At least two are made,
  // so that a cold run always changes buffers.
  const size_t setCount = cold ? std::max<size_t>(2, (kColdBytes + setBytes - 1) / setBytes) : 1;
  // The fixed seed gives the same picture data in every run. The generator is not reset between
  // sets, so the sets differ from each other.
  std::mt19937 random(42);
  for (size_t i = 0; i < setCount; ++i) {
    BufferSet set;
    set.planes = Allocate(workload->planeBytes);
    set.pixels = Allocate(workload->pixelBytes);
    uint8_t* planes = set.planes.get();
    for (size_t j = 0; j < workload->planeBytes; j += 4) {
      const uint32_t bits = random();
      // The last copy is cut short when the plane size is not a multiple of 4, so nothing is
      // written past it.
      memcpy(planes + j, &bits, std::min<size_t>(4, workload->planeBytes - j));
    }
    // Writes the output once before any timing, so that the first timed pass does not pay for the
    // system providing the pages.
    memset(set.pixels.get(), 0, workload->pixelBytes);
    set.y = planes;
    set.u = set.y + lumaBytes;
    set.v = set.u + chromaBytes;
    set.alpha = hasAlpha ? set.v + chromaBytes : nullptr;
    workload->sets.push_back(std::move(set));
  }
  current = std::move(workload);
  currentKey = key;
  return *current;
}

// The library multiplies the value by the iterations, divides by the time and inverts the result,
// which leaves time / (iterations * pixels * 1e-9). At 1920x1080 the value is 0.0020736, so 2 ms
// per iteration gives about 0.96 ns per pixel. RatioReporter looks the counter up by this name.
void SetPerPixel(benchmark::State& state, const Workload& workload) {
  state.counters["ns_per_pixel"] = benchmark::Counter(
      static_cast<double>(workload.Pixels()) * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void ConvertBench(benchmark::State& state, Isa isa, bool pixelsOnly, PictureSize size, bool hasAlpha,
                  bool cold) {
  // Fetched before the loop so that building the buffers is not timed. The library may call this
  // function several times per benchmark, and later calls find the workload ready.
  Workload& w = GetWorkload(size, hasAlpha, cold);
  const uint32_t cw = w.ChromaWidth();
  for (auto _ : state) {
    BufferSet& set = w.Next();
    if (pixelsOnly) {
      yuvconvert::ConvertPixelsWith(isa, set.pixels.get(), set.y, size.width, set.u, cw, set.v, cw, set.alpha,
                                    size.width, size.width, size.height, 1);
    } else {
      float average[4];
      yuvconvert::ConvertWith(isa, set.pixels.get(), average, set.y, size.width, set.u, cw, set.v, cw, set.alpha,
                              size.width, size.width, size.height, 1);
      // Marks the average as used, so that the compiler cannot drop the work that produces it.
      benchmark::DoNotOptimize(average);
    }
    // Makes the compiler treat the pixels as read by someone, so the writes of each iteration have
    // to happen.
    benchmark::ClobberMemory();
  }
  SetPerPixel(state, w);
}

// Uses the same buffers and strides as ConvertBench, so the ratios compare equal work on memory.
// libyuv names ARGB by the 32-bit word, which is B, G, R, A in memory on a little-endian machine.
void LibyuvBench(benchmark::State& state, PictureSize size, bool hasAlpha, bool cold) {
  Workload& w = GetWorkload(size, hasAlpha, cold);
  const int cw = static_cast<int>(w.ChromaWidth());
  const int width = static_cast<int>(size.width), height = static_cast<int>(size.height);
  for (auto _ : state) {
    BufferSet& set = w.Next();
    if (hasAlpha) {
      libyuv::I420AlphaToARGB(set.y, width, set.u, cw, set.v, cw, set.alpha, width, set.pixels.get(), width * 4,
                              width, height, 0);
    } else {
      libyuv::I420ToARGB(set.y, width, set.u, cw, set.v, cw, set.pixels.get(), width * 4, width, height);
    }
    benchmark::ClobberMemory();
  }
  SetPerPixel(state, w);
}

void AverageColorBench(benchmark::State& state, Isa isa, PictureSize size, bool cold) {
  // The pass reads only BGRA pixels, so the opaque workload serves for it.
  Workload& w = GetWorkload(size, false, cold);
  for (auto _ : state) {
    float average[4];
    yuvconvert::AverageColorWith(isa, average, w.Next().pixels.get(), size.width, size.height);
    benchmark::DoNotOptimize(average);
  }
  SetPerPixel(state, w);
}

// memcpy of the input planes (what the decode thread does for each picture),
// or of the BGRA pixels, into a buffer of the same set, for scale.
void CopyBench(benchmark::State& state, bool bgra, PictureSize size, bool hasAlpha, bool cold) {
  Workload& w = GetWorkload(size, hasAlpha, cold);
  const size_t bytes = bgra ? w.pixelBytes : w.planeBytes;
  for (BufferSet& set : w.sets) {
    if (!set.copy) {
      // Sized for the larger of the two copies, so one buffer serves both kinds whichever comes
      // first. It belongs to the set and is freed with the workload.
      set.copy = Allocate(std::max(w.planeBytes, w.pixelBytes));
      memset(set.copy.get(), 0, std::max(w.planeBytes, w.pixelBytes));
    }
  }
  for (auto _ : state) {
    BufferSet& set = w.Next();
    memcpy(set.copy.get(), bgra ? set.pixels.get() : set.planes.get(), bytes);
    benchmark::ClobberMemory();
  }
  SetPerPixel(state, w);
}

std::string SizeName(PictureSize size) { return std::to_string(size.width) + "x" + std::to_string(size.height); }

// Part of the key under which results are stored: RegisterAll builds the names with it and
// PrintRatios looks them up with it, so both change together.
std::string CaseName(PictureSize size, bool hasAlpha, bool cold) {
  return SizeName(size) + (hasAlpha ? "/alpha" : "/opaque") + (cold ? "/cold" : "/hot");
}

// Cases are registered in groups that share a workload, as GetWorkload keeps only one and would
// otherwise rebuild it for each benchmark. Every name prefix used here is repeated in PrintRatios,
// where a mismatch shows up only as a 0 in the table.
void RegisterAll() {
  std::vector<Isa> isas;
  for (Isa isa : yuvconvert::kAllIsas) {
    if (yuvconvert::IsSupported(isa)) isas.push_back(isa);
  }
  const Isa best = yuvconvert::Best();
  for (PictureSize size : kSizes) {
    for (bool cold : {false, true}) {
      for (bool hasAlpha : {false, true}) {
        const std::string c = CaseName(size, hasAlpha, cold);
        benchmark::RegisterBenchmark(("libyuv/" + c).c_str(), LibyuvBench, size, hasAlpha, cold);
        for (Isa isa : isas) {
          benchmark::RegisterBenchmark(("convert_" + std::string(yuvconvert::IsaName(isa)) + "/" + c).c_str(),
                                       ConvertBench, isa, false, size, hasAlpha, cold);
        }
        benchmark::RegisterBenchmark(("pixels_" + std::string(yuvconvert::IsaName(best)) + "/" + c).c_str(),
                                     ConvertBench, best, true, size, hasAlpha, cold);
        benchmark::RegisterBenchmark(("copy_planes/" + c).c_str(), CopyBench, false, size, hasAlpha, cold);
      }
      // These three need no alpha plane, so they are registered once per size and temperature,
      // outside the alpha loop.
      const std::string c = CaseName(size, false, cold);
      benchmark::RegisterBenchmark(("average_" + std::string(yuvconvert::IsaName(best)) + "/" + c).c_str(),
                                   AverageColorBench, best, size, cold);
      benchmark::RegisterBenchmark(("average_scalar/" + c).c_str(), AverageColorBench, Isa::kScalar, size, cold);
      benchmark::RegisterBenchmark(("copy_bgra/" + c).c_str(), CopyBench, true, size, false, cold);
    }
  }
}

// Keeps every run's ns per pixel (the lowest over repetitions) and prints them
// as ratios to libyuv's.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      auto counter = run.counters.find("ns_per_pixel");
      // Aggregates such as the mean and median over repetitions also arrive here and are left out,
      // since only single runs may compete for the minimum.
      if (run.run_type == Run::RT_Iteration && counter != run.counters.end()) {
        // The fastest repetition: the machine is shared, and interference only
        // ever adds time.
        auto [entry, inserted] = m_nsPerPixel.emplace(run.run_name.function_name, counter->second.value);
        if (!inserted) entry->second = std::min(entry->second, counter->second.value);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Call it after the benchmarks have run, since it reads what ReportRuns has gathered.
  void PrintRatios() const {
    const std::string best = yuvconvert::IsaName(yuvconvert::Best());
    std::printf("\nns per pixel (fastest repetition) and ratio to libyuv, lower is faster. convert: the whole\n"
                "conversion with the average colour on the %s path; pixels: its pixel pass alone; scalar: the\n"
                "reference row loops; copy_yuv: memcpy of the input planes.\n", best.c_str());
    std::printf("%-28s %8s %8s %6s %8s %6s %8s %6s %8s %6s\n", "case", "libyuv", "convert", "ratio", "pixels",
                "ratio", "scalar", "ratio", "copy_yuv", "ratio");
    for (PictureSize size : kSizes) {
      for (bool cold : {false, true}) {
        for (bool hasAlpha : {false, true}) {
          const std::string c = CaseName(size, hasAlpha, cold);
          const double libyuv = Find("libyuv/" + c);
          const double convert = Find("convert_" + best + "/" + c);
          const double pixels = Find("pixels_" + best + "/" + c);
          const double scalar = Find("convert_scalar/" + c);
          const double copy = Find("copy_planes/" + c);
          std::printf("%-28s %8.3f %8.3f %6.2f %8.3f %6.2f %8.3f %6.2f %8.3f %6.2f\n", c.c_str(), libyuv, convert,
                      Ratio(convert, libyuv), pixels, Ratio(pixels, libyuv), scalar, Ratio(scalar, libyuv), copy,
                      Ratio(copy, libyuv));
        }
        const std::string c = CaseName(size, false, cold);
        const double libyuv = Find("libyuv/" + c);
        const double average = Find("average_" + best + "/" + c);
        const double copy = Find("copy_bgra/" + c);
        std::printf("%-28s average pass %.3f (%.2f of libyuv), BGRA copy %.3f (%.2f of libyuv)\n", c.c_str(),
                    average, Ratio(average, libyuv), copy, Ratio(copy, libyuv));
      }
    }
    std::printf("\nevery path at 1920x1080, ratio to libyuv (opaque hot, alpha hot, opaque cold, alpha cold):\n");
    for (Isa isa : yuvconvert::kAllIsas) {
      if (!yuvconvert::IsSupported(isa)) continue;
      std::printf("%-12s", yuvconvert::IsaName(isa));
      // This nesting sets the column order announced in the heading above.
      for (bool cold : {false, true}) {
        for (bool hasAlpha : {false, true}) {
          const std::string c = CaseName({1920, 1080}, hasAlpha, cold);
          const double convert = Find("convert_" + std::string(yuvconvert::IsaName(isa)) + "/" + c);
          std::printf(" %6.2f", Ratio(convert, Find("libyuv/" + c)));
        }
      }
      std::printf("\n");
    }
  }

 private:
  // 0 where a figure is missing (a filtered run).
  static double Ratio(double value, double libyuv) { return value > 0 && libyuv > 0 ? value / libyuv : 0.0; }
  double Find(const std::string& name) const {
    auto it = m_nsPerPixel.find(name);
    return it == m_nsPerPixel.end() ? 0.0 : it->second;
  }
  std::map<std::string, double> m_nsPerPixel;
};

}  // namespace

int main(int argc, char** argv) {
  // Three short repetitions by default (the table takes the fastest); flags
  // given on the command line come later and win.
  std::vector<char*> args(argv, argv + argc);
  // Writable arrays, because argv holds char pointers. They must outlive the use of args, which
  // stores only their addresses.
  char repetitions[] = "--benchmark_repetitions=3";
  char minTime[] = "--benchmark_min_time=0.1";
  // Placed right after the program name, ahead of the user's flags.
  args.insert(args.begin() + 1, {repetitions, minTime});
  // argc and argv now refer to the vector, so it must not grow after this point.
  argc = static_cast<int>(args.size());
  argv = args.data();
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  // Initialize has removed the flags it knows, so what is left is a mistyped or foreign argument.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("conversion path: %s\n", yuvconvert::IsaName(yuvconvert::Best()));
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
