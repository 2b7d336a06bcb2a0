// The host's stream as scripts hand it over: a host object (IRoot) whose
// second base is the byte stream that the container reader reads. The script
// thread only takes and drops references; the reader thread only uses the
// IZundStream side.
#pragma once

#include "iroot.h"
#include "izundstream.h"

class ITavikStream : public IRoot, public IZundStream {
 public:
  static const Tv::IID& GetIID() {
    static const Tv::IID iid("ITavikStream");
    return iid;
  }

 protected:
  ~ITavikStream() = default;
};
