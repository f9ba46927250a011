// Byte-range locks between processes (Linux open-file-description locks) and the per-handle table of held ranges.
//
// OFD locks belong to one open file description, so two handles that opened the file separately contend as two
// processes do, and the kernel drops every lock of a process that dies. What OFD locks do not give is refusal of
// a second lock through the same description: the range table keeps the ranges a handle holds for that.
//
// Sharing between processes is emulated with a lock on kShareLockByte, a byte no file layout uses: an exclusive
// open holds a write lock on it, a shared open a read lock.
#pragma once

#include <cstdint>
#include <cstddef>
#include <map>

namespace orvelle::db {

// The byte that carries the sharing mode of an open: 2^63 - 1.
inline constexpr uint64_t kShareLockByte = (uint64_t{1} << 63) - 1;

enum class TZODAVELockKind : uint8_t { lkRead, lkWrite, lkUnlock };

// Sets, or releases, an OFD lock on [offset, offset + length) of `fd` without waiting. False (errno set: EAGAIN
// or EACCES for a conflict, EBADF for a write lock on a descriptor not open for writing) when refused.
// REQUIRES: length > 0 and offset + length - 1 <= kShareLockByte.
bool SetOFDLock(int fd, TZODAVELockKind kind, uint64_t offset, uint64_t length) noexcept;

// The ranges one handle holds, ordered by first byte: a lock, an overlap test and an exact unlock each cost
// O(log n), so a transaction that keeps many thousands of record locks does not slow down as it grows. Adjacent
// ranges of one length are kept together as a run (a transaction's record locks are single bytes next to each
// other), so such locks cost one entry per run, not one per lock; each range stays a lock of its own: only
// exactly a held range, or a run of held ranges of one length, can be removed. Ranges may reach the last byte
// 2^64 - 1. Not thread-safe; its owner serialises access.
class TZODAVELockRanges {
 public:
  // True when [offset, offset + length) overlaps a held range. REQUIRES: length > 0, no wrap past 2^64.
  bool Overlaps(uint64_t offset, uint64_t length) const;
  // Holds the range. REQUIRES: it overlaps no held range (Overlaps is false).
  void Add(uint64_t offset, uint64_t length);
  // Holds `count` ranges of `length` bytes each that lie next to each other from `offset` up, each a range of its
  // own (as `count` calls of Add). REQUIRES: length > 0, count > 0, no wrap past 2^64, and they overlap no held
  // range.
  void AddRun(uint64_t offset, uint64_t length, uint64_t count);
  // Removes the range held with exactly this offset and length; false (nothing removed) when there is none, also
  // for a part of a held range or a range that covers several.
  bool RemoveExact(uint64_t offset, uint64_t length);
  // Removes `count` held ranges of `length` bytes each that lie next to each other from `offset` up; false
  // (nothing removed) unless every one of them is held with exactly that offset and length.
  // REQUIRES: length > 0, count > 0, no wrap past 2^64.
  bool RemoveRun(uint64_t offset, uint64_t length, uint64_t count);
  // Removes the held range that starts at `offset`, whatever its length; false when none does.
  bool RemoveStartingAt(uint64_t offset);
  bool Empty() const { return runs_.empty(); }
  // The held ranges.
  size_t Count() const { return count_; }
  // The entries that keep them (one per run of adjacent ranges of one length).
  size_t Entries() const { return runs_.size(); }

 private:
  struct Run {
    uint64_t length;  // Length (> 0) of each range of the run.
    uint64_t count;   // Ranges (> 0), adjacent from the run's first byte up.
  };
  using Runs = std::map<uint64_t, Run>;
  // The run whose bytes hold `offset`, or end.
  Runs::iterator RunHolding(uint64_t offset);
  // Enters a new run, in the entry last removed when one is kept.
  void Enter(uint64_t first, Run run);
  // Removes a run's entry, kept for the next one entered.
  void Drop(Runs::iterator it);

  Runs runs_;              // First byte -> run; never overlapping, no two of one length adjacent.
  Runs::node_type spare_;  // The entry removed last, if any: a lock taken and given back per statement then
                           // costs no allocation.
  size_t count_ = 0;       // Held ranges in all runs.
};

}  // namespace orvelle::db
