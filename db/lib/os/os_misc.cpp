#include "db/lib/os/os_misc.h"

#include <sched.h>
#include <string.h>
#include <time.h>

namespace orvelle::db {

uint32_t TickCount() noexcept {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

void YieldThread() noexcept { sched_yield(); }

std::string SystemErrorMessage(int error_number) {
  // strerrordesc_np is thread-safe, untranslated, and answers nullptr for numbers the system has no text for.
  const char* text = strerrordesc_np(error_number);
  if (text == nullptr) return {};
  std::string message(text);
  if (message.size() > 256) message.resize(256);  // The system's texts are ASCII: any cut is a character boundary.
  return message;
}

}  // namespace orvelle::db
