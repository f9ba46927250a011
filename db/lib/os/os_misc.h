// Small operating-system routines the engine's locks and threads use: tick counts, yielding, waiting on a word,
// error texts, and the engine's way of releasing an owned object. None of them raises.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace orvelle::db {

// Milliseconds since system start (monotonic, suspend time included), as a 32-bit value that wraps after about
// 49.7 days. Thread-safe.
uint32_t TickCount() noexcept;

// now - start in 32-bit arithmetic: correct across one wrap of TickCount.
constexpr uint32_t ElapsedTicks(uint32_t start, uint32_t now) noexcept { return now - start; }

// Gives up the rest of the calling thread's time slice.
void YieldThread() noexcept;

// Waits up to `milliseconds` while `word` holds `expected` (a futex of the process): a WakeWord on the word by a
// thread that changed it ends the wait at once. The wait may also end early without that (a signal); callers look
// at the word again. Returns at once when the word no longer holds `expected`.
void WaitOnWord(const std::atomic<uint32_t>& word, uint32_t expected, uint32_t milliseconds) noexcept;
// Wakes every thread waiting on `word` in WaitOnWord.
void WakeWord(const std::atomic<uint32_t>& word) noexcept;

// The system's message text for an error number (errno values, socket errors included), in English, at most 256
// bytes; the empty text when the system knows no text for the number. Thread-safe.
std::string SystemErrorMessage(int error_number);

// Clears the reference first and then frees the object it held; a null reference is left alone.
template <typename T>
void FreeObjectAndNil(T*& reference) {
  T* object = reference;
  if (object == nullptr) return;
  reference = nullptr;
  delete object;
}

// The same for an owning pointer: the pointer is null before the object's destructor runs.
template <typename T>
void FreeObjectAndNil(std::unique_ptr<T>& reference) {
  std::unique_ptr<T> object = std::move(reference);
  reference.reset();
  object.reset();
}

}  // namespace orvelle::db
