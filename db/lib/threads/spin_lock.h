// TZODAVEReadWriteSpinLock: a reader/writer lock in one 32-bit word, for short sections that never block.
//
// The word is 0 when free, n > 0 while n readers hold it and -1 while one writer holds it; every change is a
// compare-and-swap. A waiting thread gives up its time slice instead of spinning hard. Readers are admitted whenever
// no writer holds the word, so a steady stream of readers can keep a writer out. Not re-entrant. Thread-safe.
//
// Also here: AtomicIncrement / AtomicDecrement, the engine's counter operations.
#pragma once

#include <atomic>
#include <cstdint>

#include "db/lib/base/base_object.h"
#include "db/lib/threads/wait_result.h"

namespace orvelle::db {

class TZODAVEReadWriteSpinLock : public TZODAVEBaseObject {
 public:
  TZODAVEReadWriteSpinLock() = default;

  // Shared / exclusive access without time limit.
  void BeginRead() { TryBeginRead(kInfinite); }
  void EndRead() { TryEndRead(); }
  void BeginWrite() { TryBeginWrite(kInfinite); }
  void EndWrite() { TryEndWrite(); }

  // Shared access within timeout_ms (counted only while a writer is in the way); 0 fails at once without looking at
  // the word. True when obtained.
  bool TryBeginRead(uint32_t timeout_ms);
  // Exclusive access within timeout_ms (counted only while any holder is in the way); true when obtained.
  bool TryBeginWrite(uint32_t timeout_ms);
  // Gives back shared access; false (word unchanged) when no reader holds the word.
  bool TryEndRead();
  // Gives back exclusive access; false (word unchanged) when no writer holds the word.
  bool TryEndWrite();

  // The lock word (for tests and diagnostics).
  int32_t Value() const noexcept { return FValue.load(); }

 private:
  std::atomic<int32_t> FValue{0};  // 0 free, n > 0 readers, -1 one writer.
};

// Adds / subtracts 1 atomically; returns the new value.
inline int32_t AtomicIncrement(std::atomic<int32_t>& counter) noexcept { return counter.fetch_add(1) + 1; }
inline int32_t AtomicDecrement(std::atomic<int32_t>& counter) noexcept { return counter.fetch_sub(1) - 1; }

}  // namespace orvelle::db
