// A texture of the host graphics module as the player writes into it. Used on
// the thread that runs the scripts only.
#pragma once

#include <stdint.h>

#include "iroot.h"

class IOstTextureRes : public IRoot {
 public:
  static const Tv::IID& GetIID() {
    static const Tv::IID iid("IOstTextureRes");
    return iid;
  }

  // Pixels; 0 for a texture without storage.
  virtual uint32_t GetWidth() = 0;
  virtual uint32_t GetHeight() = 0;
  // False while the texture cannot take pixels (lost or released by the device).
  virtual bool IsValid() = 0;
  // Copies a width x height rectangle of BGRA8 pixels, rows `pitch` bytes apart,
  // to (x, y). False when nothing was written.
  virtual bool WritePixels(uint32_t x, uint32_t y, uint32_t width, uint32_t height, const void* pixels,
                           uint32_t pitch) = 0;
  // The picture's mean colour, each channel in 0 to 1.
  virtual bool SetAverageColor(float red, float green, float blue, float alpha) = 0;

 protected:
  ~IOstTextureRes() = default;
};
