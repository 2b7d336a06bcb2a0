// Script callbacks held by host objects, and the record of each callback call.
#include "scripthost.h"

#include <atomic>

#include "tavik_script_testing.h"

namespace {

std::atomic<uint64_t> g_statusCounts[3];
std::atomic<uint64_t> g_statusesWithPendingError{0};

}  // namespace

TavikScriptCallback::TavikScriptCallback() : m_callable(nullptr) {}

TavikScriptCallback::~TavikScriptCallback() {
  // Objects that outlive the interpreter cannot give their reference back.
  if (m_callable && Py_IsInitialized()) Py_DECREF(m_callable);
}

bool TavikScriptCallback::IsValid() const { return m_callable != nullptr; }

PyObject* TavikScriptCallback::GetCallable() const { return m_callable; }

void TavikScriptCallback::SetCallable(PyObject* callable) {
  PyObject* previous = m_callable;
  Py_XINCREF(callable);
  m_callable = callable;
  Py_XDECREF(previous);  // last: dropping it may run script code
}

TavikScriptCallbackStatus::TavikScriptCallbackStatus(int32_t status) : m_status(status) {
  if (status >= 0 && status < 3) g_statusCounts[status].fetch_add(1, std::memory_order_relaxed);
}

TavikScriptCallbackStatus::~TavikScriptCallbackStatus() {
  // The caller clears what a callback raised before the status goes.
  if (Py_IsInitialized() && PyGILState_Check() && PyErr_Occurred())
    g_statusesWithPendingError.fetch_add(1, std::memory_order_relaxed);
}

namespace tavik_testing {

uint64_t CallbackStatusCount(int32_t status) {
  return status >= 0 && status < 3 ? g_statusCounts[status].load(std::memory_order_relaxed) : 0;
}

uint64_t CallbackStatusesWithPendingError() { return g_statusesWithPendingError.load(std::memory_order_relaxed); }

}  // namespace tavik_testing
