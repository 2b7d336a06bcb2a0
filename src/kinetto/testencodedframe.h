// An encoded frame over one buffer that it does not own. Never used by the running system.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "iencodedframe.h"

class TestEncodedFrame : public IEncodedFrame {
 public:
  // Null data makes the frame a flush marker.
  TestEncodedFrame(const uint8_t* data, size_t size) : data(data), size(size) {}

  uint32_t GetDataCount() override { return 1; }
  int64_t GetTimestamp() override { return 0; }
  bool IsDiscontinuity() override { return data == nullptr; }
  bool GetData(uint32_t, const uint8_t** outData, size_t* outSize) override {
    *outData = data;
    *outSize = size;
    return true;
  }
  bool GetAlphaData(const uint8_t**, size_t*) override { return false; }
  bool IsDecodeOnly() override { return false; }

 private:
  const uint8_t* data;
  size_t size;
};
