// OFD locks and the per-handle range table.
#include "db/lib/os/file_locks.h"

#include <fcntl.h>

#include <cassert>
#include <cerrno>
#include <iterator>

namespace orvelle::db {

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
  assert(length > 0);
  const uint64_t last = offset + length - 1;
  // Held ranges never overlap, so the one that starts last at or before `last` reaches furthest among those that
  // could touch the range: if it ends before `offset`, all of them do.
  auto after = ranges_.upper_bound(last);
  if (after == ranges_.begin()) return false;
  const auto& [first, held_length] = *std::prev(after);
  return first + (held_length - 1) >= offset;
}

void TZODAVELockRanges::Add(uint64_t offset, uint64_t length) {
  assert(length > 0 && !Overlaps(offset, length));
  ranges_.emplace(offset, length);
}

bool TZODAVELockRanges::RemoveExact(uint64_t offset, uint64_t length) {
  const auto it = ranges_.find(offset);
  if (it == ranges_.end() || it->second != length) return false;
  ranges_.erase(it);
  return true;
}

}  // namespace orvelle::db
