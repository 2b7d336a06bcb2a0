// Interface and class identities of the host object model. Both are small
// values without destructors; the host interns their names, so identities built
// from equal names compare equal wherever they were built.
#pragma once

#include "tavikcore.h"

namespace Tv {

// An interface identity, built from the interface's name.
class TAVIK_API IID {
 public:
  explicit IID(const char* name);
  const char* GetName() const;
  bool IsEqual(const IID& other) const;

 private:
  const char* m_name;  // interned by the host; lives as long as the process
};

// A class identity: the script module's name and the class's name.
class TAVIK_API Clsid {
 public:
  Clsid(const char* moduleName, const char* className);
  // "<module>.<class>": the script type's name and the class's storage tag.
  const char* GetName() const;
  const char* GetModuleName() const;
  const char* GetClassName() const;

 private:
  const char* m_moduleName;  // all three interned by the host
  const char* m_className;
  const char* m_name;
};

}  // namespace Tv
