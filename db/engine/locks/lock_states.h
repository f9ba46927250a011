// What one table lock object holds in the lock file: its read slot, its whole read/write region, its transaction
// byte (table_lock_manager.h). A small value set; the database-wide locks set and clear the same states on every
// table of the list (database_lock_manager.h).
#pragma once

#include <cstdint>

namespace orvelle::db {

enum class TZODAVELockState : uint8_t { lsReadLocked, lsWriteLocked, lsTransLocked };

class TZODAVELockStates {
 public:
  constexpr TZODAVELockStates() = default;

  constexpr bool Contains(TZODAVELockState state) const { return (bits_ & Bit(state)) != 0; }
  constexpr void Include(TZODAVELockState state) { bits_ = static_cast<uint8_t>(bits_ | Bit(state)); }
  constexpr void Exclude(TZODAVELockState state) { bits_ = static_cast<uint8_t>(bits_ & ~Bit(state)); }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr bool operator==(const TZODAVELockStates&) const = default;

 private:
  static constexpr uint8_t Bit(TZODAVELockState state) {
    return static_cast<uint8_t>(1u << static_cast<uint8_t>(state));
  }

  uint8_t bits_ = 0;  // One bit per TZODAVELockState, by its ordinal.
};

}  // namespace orvelle::db
