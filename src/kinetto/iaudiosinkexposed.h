// The script-visible side of every audio sink class: the host object (IRoot)
// through which a script hands a sink to the player. A sink class derives from
// it first and from IAudioSink second; the player reaches the IAudioSink side
// by a run-time cast.
#pragma once

#include "iroot.h"

class IAudioSinkExposed : public IRoot {
 public:
  static const Tv::IID& GetIID() {
    static const Tv::IID iid("IAudioSinkExposed");
    return iid;
  }

 protected:
  ~IAudioSinkExposed() = default;
};
