// OFD locks and the per-handle range table.
#include "db/lib/os/file_locks.h"

#include <fcntl.h>

#include <cassert>
#include <cerrno>
#include <iterator>
#include <utility>

#include "db/lib/os/error_mapping.h"
#include "db/lib/os/os_layer.h"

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

namespace {

// The last byte of a run (computed modulo 2^64, so a run that ends at the last byte 2^64 - 1 gives it).
uint64_t RunLast(uint64_t first, uint64_t length, uint64_t count) { return first + length * count - 1; }

}  // namespace

bool TZODAVELockRanges::Overlaps(uint64_t offset, uint64_t length) const {
  assert(length > 0);
  const uint64_t last = offset + length - 1;
  // Runs never overlap, so the one that starts last at or before `last` reaches furthest among those that could
  // touch the range: if it ends before `offset`, all of them do.
  auto after = runs_.upper_bound(last);
  if (after == runs_.begin()) return false;
  const auto& [first, run] = *std::prev(after);
  return RunLast(first, run.length, run.count) >= offset;
}

void TZODAVELockRanges::Enter(uint64_t first, Run run) {
  if (spare_.empty()) {
    runs_.emplace(first, run);
    return;
  }
  spare_.key() = first;
  spare_.mapped() = run;
  runs_.insert(std::move(spare_));
  spare_ = {};
}

void TZODAVELockRanges::Drop(Runs::iterator it) { spare_ = runs_.extract(it); }

TZODAVELockRanges::Runs::iterator TZODAVELockRanges::RunHolding(uint64_t offset) {
  auto after = runs_.upper_bound(offset);
  if (after == runs_.begin()) return runs_.end();
  const auto it = std::prev(after);
  return RunLast(it->first, it->second.length, it->second.count) >= offset ? it : runs_.end();
}

void TZODAVELockRanges::Add(uint64_t offset, uint64_t length) { AddRun(offset, length, 1); }

void TZODAVELockRanges::AddRun(uint64_t offset, uint64_t length, uint64_t count) {
  assert(length > 0 && count > 0 && !Overlaps(offset, length * count));
  count_ += count;
  // A run that ends at the last byte has no run above it (its end wraps to 0, which no run above starts at).
  const uint64_t end = offset + length * count;
  auto next = runs_.lower_bound(offset);  // The first run above the new one (none starts inside it).
  const bool joins_next = next != runs_.end() && next->first == end && next->second.length == length;
  if (next != runs_.begin()) {
    const auto before = std::prev(next);
    Run& run = before->second;
    if (run.length == length && RunLast(before->first, run.length, run.count) + 1 == offset) {
      run.count += count;
      if (joins_next) {  // The new ranges close the gap between two runs.
        run.count += next->second.count;
        Drop(next);
      }
      return;
    }
  }
  if (joins_next) {  // The run above now starts here: its entry is moved, not made anew.
    auto node = runs_.extract(next);
    node.key() = offset;
    node.mapped().count += count;
    runs_.insert(std::move(node));
    return;
  }
  Enter(offset, Run{length, count});
}

bool TZODAVELockRanges::RemoveExact(uint64_t offset, uint64_t length) { return RemoveRun(offset, length, 1); }

bool TZODAVELockRanges::RemoveStartingAt(uint64_t offset) {
  const auto it = RunHolding(offset);
  return it != runs_.end() && RemoveRun(offset, it->second.length, 1);
}

bool TZODAVELockRanges::RemoveRun(uint64_t offset, uint64_t length, uint64_t count) {
  assert(length > 0 && count > 0);
  const auto it = RunHolding(offset);
  if (it == runs_.end()) return false;
  const uint64_t first = it->first;
  const Run run = it->second;
  if (run.length != length || (offset - first) % length != 0) return false;
  const uint64_t below = (offset - first) / length;  // Ranges of the run below the removed ones.
  if (count > run.count - below) return false;
  const uint64_t above = run.count - below - count;  // Ranges of the run above them.
  count_ -= count;
  if (below == 0) {
    if (above == 0) {
      Drop(it);
    } else {  // The run's upper part keeps the entry.
      auto node = runs_.extract(it);
      node.key() = offset + length * count;
      node.mapped().count = above;
      runs_.insert(std::move(node));
    }
    return true;
  }
  it->second.count = below;
  if (above > 0) Enter(offset + length * count, Run{length, above});
  return true;
}

bool TZODAVEOSLayer::LockFileRegions(TZODAVEFileHandle handle, uint64_t offset, uint64_t length, uint64_t count) {
  if (count == 0) {
    SetLastOSError(EINVAL);
    return false;
  }
  for (uint64_t i = 0; i < count; ++i) {
    if (LockFileRegion(handle, offset + i * length, length)) continue;
    const int error = LastOSError();
    if (i > 0) (void)UnlockFileRegions(handle, offset, length, i);
    SetLastOSError(error);
    return false;
  }
  return true;
}

bool TZODAVEOSLayer::UnlockFileRegions(TZODAVEFileHandle handle, uint64_t offset, uint64_t length,
                                       uint64_t count) {
  if (count == 0) {
    SetLastOSError(EINVAL);
    return false;
  }
  for (uint64_t i = 0; i < count; ++i) {
    if (!UnlockFileRegion(handle, offset + i * length, length)) return false;
  }
  return true;
}

bool TZODAVEOSLayer::FileRegionHeld(TZODAVEFileHandle /*handle*/, uint64_t /*offset*/, uint64_t /*length*/) {
  return false;
}

void TZODAVEOSLayer::WaitForWordChange(const std::atomic<uint32_t>& word, uint32_t expected, uint32_t milliseconds) {
  if (word.load(std::memory_order_acquire) == expected) Sleep(milliseconds);
}

void TZODAVEOSLayer::WakeWordWaiters(const std::atomic<uint32_t>& /*word*/) {}

bool TZODAVEOSLayer::DiskFileIdentity(TZODAVEFileHandle /*handle*/, TZODAVEFileIdentity& /*identity*/) { return false; }

}  // namespace orvelle::db
