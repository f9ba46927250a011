// OFD locks and the per-handle range table.
#include "db/lib/file_locks.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

namespace orvelle::db {

// Places kernel byte-range locks and keeps the list of ranges that one handle holds. The two
// halves do not call each other: Add records a range without testing it, so a caller has to ask
// Overlaps first to keep the list free of overlaps.
bool SetOFDLock(int fd, TZODAVELockKind kind, uint64_t offset, uint64_t length) noexcept {
  struct flock lock = {};
  lock.l_type = kind == TZODAVELockKind::lkRead ? F_RDLCK : (kind == TZODAVELockKind::lkWrite ? F_WRLCK : F_UNLCK);
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = static_cast<off_t>(length);
  lock.l_pid = 0;  // Required for OFD locks.
  for (;;) {
    if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
    if (errno != EINTR) return false;
  }
}

bool TZODAVELockRanges::Overlaps(uint64_t offset, uint64_t length) const {
  // Inclusive last bytes are compared, so ranges that only touch do not overlap: with 0..9 held, a
  // request at offset 10 fails the test 10 <= 9.
  const uint64_t last = offset + length - 1;
  return std::any_of(ranges_.begin(), ranges_.end(), [&](const Range& r) {
    return offset <= r.offset + r.length - 1 && r.offset <= last;
  });
}

void TZODAVELockRanges::Add(uint64_t offset, uint64_t length) { ranges_.push_back({offset, length}); }

bool TZODAVELockRanges::RemoveExact(uint64_t offset, uint64_t length) {
  const auto it = std::find_if(ranges_.begin(), ranges_.end(),
                               [&](const Range& r) { return r.offset == offset && r.length == length; });
  if (it == ranges_.end()) return false;
  ranges_.erase(it);
  return true;
}

}  // namespace orvelle::db
