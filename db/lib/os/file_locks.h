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
// O(log n), so a transaction that keeps many thousands of record locks does not slow down as it grows. Not
// thread-safe; its owner serialises access.
class TZODAVELockRanges {
 public:
  // True when [offset, offset + length) overlaps a held range. REQUIRES: length > 0, no wrap past 2^64.
  bool Overlaps(uint64_t offset, uint64_t length) const;
  // Holds the range. REQUIRES: it overlaps no held range (Overlaps is false).
  void Add(uint64_t offset, uint64_t length);
  // Removes the range held with exactly this offset and length; false (nothing removed) when there is none, also
  // for a part of a held range or a range that covers several.
  bool RemoveExact(uint64_t offset, uint64_t length);
  bool Empty() const { return ranges_.empty(); }
  size_t Count() const { return ranges_.size(); }

 private:
  std::map<uint64_t, uint64_t> ranges_;  // First byte -> length (> 0) of each held range; never overlapping.
};

}  // namespace orvelle::db
