// TZODAVEErrorState: the engine root's last-error context, its pending operating-system and socket error numbers,
// and the raising of engine errors.
//
// Raising an error, step by step:
//   1. enter the error section;
//   2. clear the context, then store the code, the pending operating-system and socket numbers (each taken and
//      reset to 0) and the caller's names, line, column and session;
//   3. make the exception (raise_hook.h), which copies the message and the context;
//   4. leave the section (on every path, also when making the exception failed);
//   5. throw it.
// So two threads that raise at the same moment never mix their contexts, and a pending number is reported once:
// a second error raised without a new OSError reports operating-system error 0.
//
// The pending numbers are process-wide: a number recorded by one thread is reported with the next error that any
// thread raises. Thread safety: every member may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "db/lib/threads/critical_section.h"
#include "db/lib/base/engine_error.h"

namespace orvelle::db {

class TZODAVEErrorState {
 public:
  TZODAVEErrorState() = default;
  TZODAVEErrorState(const TZODAVEErrorState&) = delete;
  TZODAVEErrorState& operator=(const TZODAVEErrorState&) = delete;

  // Records the context and throws the engine error of `error_code`. The os_error and socket_error of `context`
  // are ignored: the pending numbers are reported instead.
  [[noreturn]] void RaiseError(uint16_t error_code, const TZODAVEErrorContext& context);
  // The message of `error_code` filled from the last-error context (error_messages.h).
  std::string GetErrorString(uint16_t error_code) const;
  // Takes the calling thread's last operating-system error (error_mapping.h), records its errno as pending and
  // returns its engine code. Call it on the failing thread right after the failure, before any other call of the
  // operating-system layer.
  uint16_t OSError();
  void SetSocketErrorNumber(int32_t error_code) noexcept { socket_error_number_.store(error_code); }

  uint16_t LastErrorNumber() const;
  // A copy of the last-error context (os_error and socket_error: the numbers reported with the last error).
  TZODAVEErrorContext LastErrorContext() const;

 private:
  mutable TZODAVECriticalSection error_section_;  // Guards the last error below.
  std::atomic<int32_t> os_error_number_{0};       // Pending operating-system error number.
  std::atomic<int32_t> socket_error_number_{0};   // Pending socket error number.
  uint16_t last_error_number_ = 0;                // Code of the last raised error.
  TZODAVEErrorContext last_context_;              // Context of the last raised error.
};

}  // namespace orvelle::db
