// The player's error status: the three pipeline error codes (reader, audio
// decoder, video decoder) or a message of the player's own, the table that turns
// codes into the texts scripts see, and the script exception class KinettoError.
#pragma once

#include "pycompat.h"

#include <stdint.h>

struct ErrorStatus {
  int32_t parserError = 0;  // IVideoContainerParser::GetError
  int32_t audioError = 0;   // IAudioDecoder::GetError
  int32_t videoError = 0;   // IVideoDecoder::GetError
  const char* message = nullptr;  // a static text of the player's own, or null

  ErrorStatus() = default;
  ErrorStatus(int32_t parser, int32_t audio, int32_t video)
      : parserError(parser), audioError(audio), videoError(video) {}
  explicit ErrorStatus(const char* ownMessage) : message(ownMessage) {}

  // No message and three zero codes.
  bool IsOk() const { return !message && parserError == 0 && audioError == 0 && videoError == 0; }
  // The text for the first nonzero code in the order parser, audio, video ("" when
  // all are 0). The message field is not looked at.
  const char* GetMessage() const;
};

// The exception class "_kinetto.KinettoError", a subclass of the host's runtime
// error, created on the first call and kept for the life of the process (a
// borrowed reference; null, also on later calls, when its creation failed).
PyObject* GetKinettoErrorType();
