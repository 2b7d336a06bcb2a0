/*
 * Builds the expected side of the decoder tests: it parses IVF files, hashes bytes with its own
 * MD5, converts planes to BGRA, and runs vpxdec or ffmpeg as child processes whose output arrives
 * through a pipe. RawPictureReader starts the tool in its constructor, Next takes one picture at a
 * time, and the destructor lets the tool finish. Md5 gathers bytes in Update and closes the sum in
 * HexDigest, which comes last.
 */
#include "vpxreference.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace vpxreference {

namespace {

// The top byte is widened first, since 0x80 or more shifted by 24 overflows int.
uint32_t ReadLe32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }
uint32_t ReadLe16(const uint8_t* p) { return p[0] | (p[1] << 8); }

uint8_t Clamp(int32_t value) { return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value); }

bool ReadExactly(FILE* pipe, uint8_t* out, size_t size) { return fread(out, 1, size, pipe) == size; }

FILE* OpenPipe(const std::string& command) { return popen(command.c_str(), "r"); }

}  // namespace

// On false, out may already hold the size and the frames before the bad one, so use it only after
// true.
bool ReadIvf(const std::string& path, IvfFile* out) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Header: "DKIF", version, header size, fourcc, width, height, rate, scale, frame count, unused.
  if (bytes.size() < 32 || memcmp(bytes.data(), "DKIF", 4) != 0) return false;
  const size_t headerSize = ReadLe16(&bytes[6]);
  out->width = ReadLe16(&bytes[12]);
  out->height = ReadLe16(&bytes[14]);
  out->frames.clear();
  // Each frame: a 32-bit size and a 64-bit presentation time, then the bytes.
  for (size_t at = headerSize; at + 12 <= bytes.size();) {
    const size_t size = ReadLe32(&bytes[at]);
    at += 12;
    // A frame cut short by the end of the file fails the read, while fewer than 12 bytes left over
    // just end the loop.
    if (at + size > bytes.size()) return false;
    out->frames.emplace_back(bytes.begin() + at, bytes.begin() + at + size);
    at += size;
  }
  return true;
}

Md5::Md5() : state{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476} {}

void Md5::Block(const uint8_t* block) {
  static const uint32_t kShifts[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                       5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                       4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                       6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
  // Each constant is the whole part of |sin(i + 1)| * 2^32, filled in once, on the first call.
  static uint32_t constants[64];
  static const bool ready = [] {
    for (int i = 0; i < 64; ++i) constants[i] = static_cast<uint32_t>(fabs(sin(i + 1.0)) * 4294967296.0);
    return true;
  }();
  (void)ready;
  uint32_t words[16];
  for (int i = 0; i < 16; ++i) words[i] = ReadLe32(block + 4 * i);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    // Each group of 16 steps has its own mixing function and word order; in the second, i = 17
    // reads word 86 % 16 = 6.
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    f += a + constants[i] + words[g];
    a = d;
    d = c;
    c = b;
    // Rotates f left; the shifts lie between 4 and 23, so neither one reaches 32, which is
    // undefined.
    b += (f << kShifts[i]) | (f >> (32 - kShifts[i]));
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

void Md5::Update(const uint8_t* data, size_t size) {
  length += size;
  while (size) {
    // buffered is below 64 here, so take is at least 1. 100 bytes into an empty buffer run Block
    // on 64 and leave 36 waiting.
    const size_t take = std::min(size, sizeof buffer - buffered);
    memcpy(buffer + buffered, data, take);
    buffered += take;
    data += take;
    size -= take;
    if (buffered == sizeof buffer) {
      Block(buffer);
      buffered = 0;
    }
  }
}

std::string Md5::HexDigest() {
  // Taken before the padding, because Update adds the padding bytes to length as well.
  const uint64_t bits = length * 8;
  const uint8_t one = 0x80, zero = 0;
  // Zeros run up to byte 56 so that the 8-byte bit count fills the block exactly. A 3-byte message
  // gets 52 zeros; with 60 bytes buffered, 3 zeros finish that block and 56 start another. The
  // padding changes the state, so one object gives one digest.
  Update(&one, 1);
  while (buffered != 56) Update(&zero, 1);
  uint8_t tail[8];
  for (int i = 0; i < 8; ++i) tail[i] = static_cast<uint8_t>(bits >> (8 * i));
  Update(tail, 8);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  // Words go out low byte first: 0x67452301 becomes 01234567.
  for (uint32_t word : state) {
    for (int i = 0; i < 4; ++i) {
      const uint8_t byte = static_cast<uint8_t>(word >> (8 * i));
      hex += kHex[byte >> 4];
      hex += kHex[byte & 15];
    }
  }
  return hex;
}

std::string Md5Hex(const uint8_t* data, size_t size) {
  Md5 md5;
  md5.Update(data, size);
  return md5.HexDigest();
}

std::vector<std::string> VpxdecFrameMd5s(const std::string& path) {
  // With a per-frame output pattern and --md5, vpxdec prints one "md5  name" line per frame and writes no files.
  std::vector<std::string> md5s;
  FILE* pipe = OpenPipe("vpxdec --md5 --i420 -o 'frame-%wx%h-%8.i420' '" + path + "' 2>/dev/null");
  if (!pipe) return md5s;
  char line[512];
  while (fgets(line, sizeof line, pipe)) {
    // A digest line has its first space after exactly 32 characters; other lines are passed over.
    // A tool that cannot run gives an empty result.
    const char* space = strchr(line, ' ');
    if (space && space - line == 32) md5s.emplace_back(line, 32);
  }
  pclose(pipe);
  return md5s;
}

// With a shift of 1 the chroma size rounds up, so a width of 175 gives 88; with 0 it stays 175.
RawPictureReader::RawPictureReader(Tool tool, const std::string& path, uint32_t width, uint32_t height,
                                   uint32_t xShift, uint32_t yShift, int codec)
    : tool(tool),
      width(width),
      height(height),
      chromaWidth((width + xShift) >> xShift),
      chromaHeight((height + yShift) >> yShift) {
  std::string command;
  if (tool == Tool::kVpxdec) {
    command = "vpxdec --rawvideo -o - '" + path + "' 2>/dev/null";
  } else {
    // codec matters only to ffmpeg; passthrough keeps it from repeating or dropping frames to fit
    // a rate.
    const char* decoder = codec == 2 ? "libvpx-vp9" : "libvpx";
    command = std::string("ffmpeg -nostdin -v error -c:v ") + decoder + " -i '" + path +
              "' -fps_mode passthrough -f rawvideo -pix_fmt yuva420p - 2>/dev/null";
  }
  pipe = OpenPipe(command);
}

RawPictureReader::~RawPictureReader() {
  if (!pipe) return;
  // Drain what is left so the tool does not die of a broken pipe mid-write.
  uint8_t sink[65536];
  while (fread(sink, 1, sizeof sink, pipe) > 0) {
  }
  pclose(pipe);
}

bool RawPictureReader::Next(Planes* out) {
  if (!pipe) return false;
  out->width = width;
  out->height = height;
  out->chromaWidth = chromaWidth;
  out->chromaHeight = chromaHeight;
  out->y.resize(size_t{width} * height);
  out->u.resize(size_t{chromaWidth} * chromaHeight);
  out->v.resize(out->u.size());
  out->alpha.resize(tool == Tool::kFfmpegAlpha ? out->y.size() : 0);
  // Reads the planes in the order the tool writes them and stops at the first short read, so a
  // picture cut off midway gives false with out partly overwritten.
  return ReadExactly(pipe, out->y.data(), out->y.size()) && ReadExactly(pipe, out->u.data(), out->u.size()) &&
         ReadExactly(pipe, out->v.data(), out->v.size()) &&
         (out->alpha.empty() || ReadExactly(pipe, out->alpha.data(), out->alpha.size()));
}

std::vector<Planes> DecodeWithVpxdec(const std::string& path, uint32_t width, uint32_t height, uint32_t xShift,
                                     uint32_t yShift) {
  std::vector<Planes> pictures;
  RawPictureReader reader(RawPictureReader::Tool::kVpxdec, path, width, height, xShift, yShift, 0);
  Planes planes;
  while (reader.Next(&planes)) pictures.push_back(planes);
  return pictures;
}

std::vector<uint8_t> ExpectedBgra(const uint8_t* y, const uint8_t* u, const uint8_t* v, const uint8_t* alpha,
                                  uint32_t width, uint32_t height, uint32_t chromaShift, uint32_t chromaStride,
                                  uint32_t chromaRows) {
  std::vector<uint8_t> bgra(size_t{width} * height * 4);
  const uint32_t lastChromaRow = std::max<uint32_t>(chromaRows, 1) - 1;
  for (uint32_t row = 0; row < height; ++row) {
    // Rows beyond the chroma plane repeat its last row: with 2 chroma rows, row 4 gives 2 and is
    // held to 1.
    const uint32_t chromaRow = chromaShift ? std::min(row >> 1, lastChromaRow) : row;
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t chromaX = chromaShift ? x >> 1 : x;
      const int32_t c = y[size_t{row} * width + x] - 16;
      const int32_t d = u[size_t{chromaRow} * chromaStride + chromaX] - 128;
      const int32_t e = v[size_t{chromaRow} * chromaStride + chromaX] - 128;
      uint8_t* pixel = &bgra[(size_t{row} * width + x) * 4];
      // Factors are scaled by 65536, and 32768 rounds to nearest. For y = 235 with neutral chroma,
      // 76283 * 219 + 32768 = 16738745, which shifts down to 255. Clamp catches sums outside the
      // byte range, as for y = 0.
      pixel[0] = Clamp((76283 * c + 132251 * d + 32768) >> 16);
      pixel[1] = Clamp((76283 * c - 25624 * d - 53280 * e + 32768) >> 16);
      pixel[2] = Clamp((76283 * c + 104595 * e + 32768) >> 16);
      pixel[3] = alpha ? alpha[size_t{row} * width + x] : 255;
    }
  }
  return bgra;
}

void ExpectedAverageColor(const std::vector<uint8_t>& bgra, float out[4]) {
  uint32_t sums[4] = {0, 0, 0, 0};
  // i & 3 is the channel. A 32-bit sum has room for about 16.8 million pixels of 255.
  for (size_t i = 0; i < bgra.size(); ++i) sums[i & 3] += bgra[i];
  const uint32_t count = static_cast<uint32_t>(bgra.size() / 4);
  const int order[4] = {2, 1, 0, 3};  // R, G, B, A
  for (int i = 0; i < 4; ++i)
    out[i] = static_cast<float>((sums[order[i]] * 0.00392156862745098) * (1.0 / count));
}

}  // namespace vpxreference
