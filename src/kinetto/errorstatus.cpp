/*
 * Maps pipeline error codes to static texts and, separately, creates the script exception type on
 * first use; the two parts share no state.
 */
#include "errorstatus.h"

#include <string>

#include "tavikscript.h"

const char* ErrorStatus::GetMessage() const {
  if (parserError != 0) {
    switch (parserError) {
      case 1:
        return "video stream is invalid (could not read metadata)";
      case 2:
        return "video stream is corrupt";
      default:
        return "unexpected error";
    }
  }
  // Parser 0, audio 2, video 1 gives "unexpected error": a nonzero audio code hides the video one.
  if (audioError != 0) return audioError == 1 ? "audio codec is not supported" : "unexpected error";
  if (videoError != 0) return videoError == 1 ? "video codec is not supported" : "unexpected error";
  return "";
}

namespace {

PyObject* CreateKinettoErrorType() {
  // PyErr_NewException fails without a dot in the name; it takes the module from the part before
  // it.
  std::string name = std::string("_kinetto") + ".KinettoError";
  // 2.7 takes a non-const name.
  return PyErr_NewException(&name[0], TavikGetExceptionTavikStdRuntimeError(), nullptr);
}

}  // namespace

PyObject* GetKinettoErrorType() {
  static PyObject* const type = CreateKinettoErrorType();
  return type;
}
