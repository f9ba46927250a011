#include "db/lib/os/os_misc.h"

#include <linux/futex.h>
#include <sched.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <climits>

namespace orvelle::db {

uint32_t TickCount() noexcept {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

void YieldThread() noexcept { sched_yield(); }

namespace {

// The futex word behind an atomic: the kernel compares and waits on its 32 bits.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);

uint32_t* FutexWord(const std::atomic<uint32_t>& word) {
  return const_cast<uint32_t*>(reinterpret_cast<const uint32_t*>(&word));
}

}  // namespace

void WaitOnWord(const std::atomic<uint32_t>& word, uint32_t expected, uint32_t milliseconds) noexcept {
  if (word.load(std::memory_order_acquire) != expected) return;
  const timespec relative{.tv_sec = static_cast<time_t>(milliseconds / 1000),
                          .tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L};
  // EAGAIN (the word changed meanwhile), ETIMEDOUT and EINTR all end the wait; the caller looks again.
  syscall(SYS_futex, FutexWord(word), FUTEX_WAIT_PRIVATE, expected, &relative, nullptr, 0);
}

void WakeWord(const std::atomic<uint32_t>& word) noexcept {
  syscall(SYS_futex, FutexWord(word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

std::string SystemErrorMessage(int error_number) {
  // strerrordesc_np is thread-safe, untranslated, and answers nullptr for numbers the system has no text for.
  const char* text = strerrordesc_np(error_number);
  if (text == nullptr) return {};
  std::string message(text);
  if (message.size() > 256) message.resize(256);  // The system's texts are ASCII: any cut is a character boundary.
  return message;
}

}  // namespace orvelle::db
