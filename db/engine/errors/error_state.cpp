// Recording and raising engine errors.
#include "db/engine/errors/error_state.h"

#include "db/engine/errors/error_messages.h"
#include "db/engine/errors/raise_hook.h"
#include "db/lib/os/error_mapping.h"

namespace orvelle::db {

void TZODAVEErrorState::RaiseError(uint16_t error_code, const TZODAVEErrorContext& context) {
  std::exception_ptr error;
  {
    TZODAVECriticalSectionGuard guard(error_section_);
    last_error_number_ = error_code;
    last_context_ = context;
    // Must follow the copy above, which brought in the caller's os_error. The exchange reads and
    // clears in one step, so a number stored by another thread at that moment is either taken now
    // or kept for the next error.
    last_context_.os_error = os_error_number_.exchange(0);
    last_context_.socket_error = socket_error_number_.exchange(0);
    // Formats from last_context_ and not from `context`, so that a message naming the
    // operating-system error shows the number just taken.
    error = MakeEngineError(error_code, FormatErrorMessage(error_code, last_context_), last_context_);
  }
  std::rethrow_exception(error);
}

std::string TZODAVEErrorState::GetErrorString(uint16_t error_code) const {
  // Held until the text is built, because the formatting reads last_context_ by reference.
  TZODAVECriticalSectionGuard guard(error_section_);
  return FormatErrorMessage(error_code, last_context_);
}

uint16_t TZODAVEErrorState::OSError() {
  const int error_number = LastOSError();
  // Replaces a number still pending from an earlier call. The same local value is stored and
  // mapped, so the two agree.
  os_error_number_.store(error_number);
  return ErrnoToEngineCode(error_number);
}

uint16_t TZODAVEErrorState::LastErrorNumber() const {
  TZODAVECriticalSectionGuard guard(error_section_);
  return last_error_number_;
}

TZODAVEErrorContext TZODAVEErrorState::LastErrorContext() const {
  TZODAVECriticalSectionGuard guard(error_section_);
  return last_context_;
}

}  // namespace orvelle::db
