// Interned names of interface and class identities: equal names give one pointer.
#include <mutex>
#include <string>
#include <unordered_set>

#include "tavikid.h"

namespace {

const char* Intern(const std::string& name) {
  static std::mutex* mutex = new std::mutex;  // identities may be built from any thread, also at exit
  static std::unordered_set<std::string>* names = new std::unordered_set<std::string>;
  std::lock_guard<std::mutex> lock(*mutex);
  return names->insert(name).first->c_str();  // set nodes never move
}

}  // namespace

namespace Tv {

IID::IID(const char* name) : m_name(Intern(name ? name : "")) {}
const char* IID::GetName() const { return m_name; }
bool IID::IsEqual(const IID& other) const { return m_name == other.m_name; }

Clsid::Clsid(const char* moduleName, const char* className)
    : m_moduleName(Intern(moduleName ? moduleName : "")),
      m_className(Intern(className ? className : "")),
      m_name(Intern(std::string(m_moduleName) + "." + m_className)) {}
const char* Clsid::GetName() const { return m_name; }
const char* Clsid::GetModuleName() const { return m_moduleName; }
const char* Clsid::GetClassName() const { return m_className; }

}  // namespace Tv
