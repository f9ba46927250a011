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
#include <vector>

namespace orvelle::db {

// The byte that carries the sharing mode of an open: 2^63 - 1.
inline constexpr uint64_t kShareLockByte = (uint64_t{1} << 63) - 1;

enum class TZODAVELockKind : uint8_t { lkRead, lkWrite, lkUnlock };

// Sets, or releases, an OFD lock on [offset, offset + length) of `fd` without waiting. False (errno set: EAGAIN
// or EACCES for a conflict, EBADF for a write lock on a descriptor not open for writing) when refused.
// REQUIRES: length > 0 and offset + length - 1 <= kShareLockByte.
bool SetOFDLock(int fd, TZODAVELockKind kind, uint64_t offset, uint64_t length) noexcept;

// The ranges one handle holds. Not thread-safe; its owner serialises access.
class TZODAVELockRanges {
 public:
  // True when [offset, offset + length) overlaps a held range.
  bool Overlaps(uint64_t offset, uint64_t length) const;
  void Add(uint64_t offset, uint64_t length);
  // Removes the range held with exactly this offset and length; false when there is none.
  bool RemoveExact(uint64_t offset, uint64_t length);
  bool Empty() const { return ranges_.empty(); }

 private:
  struct Range {
    uint64_t offset;  // First byte.
    uint64_t length;  // Number of bytes, > 0.
  };
  std::vector<Range> ranges_;  // Held ranges, never overlapping, in the order taken.
};

}  // namespace orvelle::db
