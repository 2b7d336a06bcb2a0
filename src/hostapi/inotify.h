// A host object that can be told that something it depends on changed.
#pragma once

#include "iroot.h"

class INotify : public IRoot {
 public:
  static const Tv::IID& GetIID() {
    static const Tv::IID iid("INotify");
    return iid;
  }

  virtual bool Notify() = 0;

 protected:
  ~INotify() = default;
};
