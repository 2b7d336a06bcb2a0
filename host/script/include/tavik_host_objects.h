// The stand-in host's streams and textures, for tests, benchmarks and the
// example player, and the registration of their script classes with a script
// module (`tavikio` for streams, `ostrum` for textures). Every object returned
// here carries one reference that the caller owns.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "iosttextureres.h"
#include "itavikstream.h"

typedef struct _object PyObject;

namespace tavik_host {

// Test hooks of a stream. Set on the script thread, honoured by the reader thread.
class StreamHooks {
 public:
  // A read whose range covers byte `offset` fails (returns -1); -1 clears.
  virtual void FailReadAt(int64_t offset) = 0;
  // The data seems to end at byte `offset`; -1 clears.
  virtual void EndAt(int64_t offset) = 0;
  // While paused, reads block until Resume.
  virtual void Pause() = 0;
  virtual void Resume() = 0;
  virtual int64_t GetDataSize() = 0;
  // The highest position any read has reached, and the number of reads so far.
  virtual int64_t GetFurthestRead() = 0;
  virtual uint64_t GetReadCount() = 0;

 protected:
  ~StreamHooks() = default;
};

// A stream over a copy of the bytes.
TAVIK_API ITavikStream* CreateMemoryStream(const void* data, uint64_t size);
// A stream over a file; null when it cannot be opened.
TAVIK_API ITavikStream* CreateFileStream(const char* path);
TAVIK_API StreamHooks* GetStreamHooks(ITavikStream* stream);

// Test hooks of a texture.
class TextureHooks {
 public:
  // New zeroed storage of that size; the texture becomes valid.
  virtual void Resize(uint32_t width, uint32_t height) = 0;
  // The texture keeps its size but refuses pixels until resized.
  virtual void Invalidate() = 0;
  virtual std::vector<uint8_t> GetPixels() = 0;  // BGRA8 rows, width * 4 apart
  virtual void GetAverageColor(float color[4]) = 0;
  virtual uint64_t GetWriteCount() = 0;  // WritePixels calls that wrote
  virtual uint32_t GetLastPitch() = 0;   // pitch of the last write
  virtual uint64_t GetWeakHolderCount() = 0;

 protected:
  ~TextureHooks() = default;
};

TAVIK_API IOstTextureRes* CreateTexture(uint32_t width, uint32_t height);
TAVIK_API TextureHooks* GetTextureHooks(IOstTextureRes* texture);

// Register the classes with the registry and make them attributes of `module`.
TAVIK_API void RegisterStreamClasses(PyObject* module);
TAVIK_API void RegisterTextureClasses(PyObject* module);

}  // namespace tavik_host
