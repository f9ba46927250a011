// The fault-injecting operating-system layer.
#include "db/lib/os/fault_os.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>

#include "db/lib/os/error_mapping.h"
#include "db/lib/os/path_routines.h"
#include "db/lib/os/posix_os.h"

namespace orvelle::db {

// Planned by absolute call number. With 4 writes counted so far, FailCallAt(kWrite, 3, EIO) stores
// 4 + 3 = 7, so writes 5 and 6 pass and write 7 fails. A second plan for the same kind replaces
// the first.
void TZODAVEFaultOSLayer::FailCallAt(TZODAVEOSCall kind, int n, int error_number) {
  std::lock_guard<std::mutex> guard(mutex_);
  // Call numbers start at 1, so an `at` of 0 never matches in CountAndFail; that is how n = 0
  // cancels a plan.
  failures_[kind] = {.at = n > 0 ? counts_[kind] + n : 0, .error_number = error_number};
}

void TZODAVEFaultOSLayer::SetStopPoint(int n, TZODAVEStopMode mode, std::function<void()> on_stop) {
  std::lock_guard<std::mutex> guard(mutex_);
  // Counted on the same counter as CallCount(kWrite), so the stop point is not relative to the
  // writes of one file but to the writes of the whole layer.
  stop_at_ = n > 0 ? counts_[TZODAVEOSCall::kWrite] + n : 0;
  stop_mode_ = mode;
  on_stop_ = std::move(on_stop);
  // Clearing the flag brings a stopped layer back to life, so one layer object can go through
  // several stop points in turn.
  stopped_ = false;
}

void TZODAVEFaultOSLayer::SetChangeStopPoint(int n, TZODAVEStopMode mode, std::function<void()> on_stop) {
  std::lock_guard<std::mutex> guard(mutex_);
  // The two kinds of stop point share the mode, the callback and stopped_, so the write stop point
  // is withdrawn here.
  stop_at_ = 0;
  // With 10 changes seen, n = 2 gives 12: the second change from now is the one that stops,
  // whether it is a write or, say, a rename.
  change_stop_at_ = n > 0 ? changes_ + n : 0;
  stop_mode_ = mode;
  on_stop_ = std::move(on_stop);
  stopped_ = false;
}

int TZODAVEFaultOSLayer::ChangeCount() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return changes_;
}

bool TZODAVEFaultOSLayer::Stopped() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return stopped_;
}

void TZODAVEFaultOSLayer::SetRefuseLocks(bool refuse) {
  std::lock_guard<std::mutex> guard(mutex_);
  refuse_locks_ = refuse;
}

void TZODAVEFaultOSLayer::SetRefuseOpens(bool refuse) {
  std::lock_guard<std::mutex> guard(mutex_);
  refuse_opens_ = refuse;
}

void TZODAVEFaultOSLayer::SetBeforeOpen(std::function<void(const std::string& path)> before_open) {
  // A call that has already copied the former function may still run it after this returns, since
  // OpenThrough calls its copy without the lock.
  std::lock_guard<std::mutex> guard(mutex_);
  before_open_ = std::move(before_open);
}

void TZODAVEFaultOSLayer::SetBeforeWake(std::function<void()> before_wake) {
  std::lock_guard<std::mutex> guard(mutex_);
  before_wake_ = std::move(before_wake);
}

void TZODAVEFaultOSLayer::SetExchangeUnsupported(bool unsupported) {
  std::lock_guard<std::mutex> guard(mutex_);
  exchange_unsupported_ = unsupported;
}

void TZODAVEFaultOSLayer::RefuseWritableOpen(std::string_view file_name) {
  // Resolved in the same way as in OpenThrough, because the two strings must be equal for the
  // refusal to take effect. Handles that are already open are not touched.
  const std::string path = ResolvePathWithoutCase(file_name);
  std::lock_guard<std::mutex> guard(mutex_);
  read_only_paths_.insert(path);
}

int TZODAVEFaultOSLayer::CallCount(TZODAVEOSCall kind) const {
  std::lock_guard<std::mutex> guard(mutex_);
  // find rather than operator[], which would insert an entry and cannot be used on a const map.
  const auto it = counts_.find(kind);
  return it == counts_.end() ? 0 : it->second;
}

std::vector<TZODAVEOSCallRecord> TZODAVEFaultOSLayer::CallLog() const {
  std::lock_guard<std::mutex> guard(mutex_);
  // Returns a copy made under the lock, so the caller can walk it while other threads go on
  // logging.
  return log_;
}

void TZODAVEFaultOSLayer::ClearCallLog() {
  std::lock_guard<std::mutex> guard(mutex_);
  // The counters stay as they are, so planned failures and stop points keep their call numbers.
  log_.clear();
}

void TZODAVEFaultOSLayer::UseTestClock(uint32_t start) {
  std::lock_guard<std::mutex> guard(mutex_);
  test_clock_ = true;
  clock_ = start;
}

void TZODAVEFaultOSLayer::AdvanceClock(uint32_t milliseconds) {
  std::lock_guard<std::mutex> guard(mutex_);
  // Without the test clock TickCount does not read clock_, and advancing it would have no visible
  // effect.
  assert(test_clock_);
  clock_ += milliseconds;  // Unsigned: wraps at 2^32 as the real tick count does.
}

// The planned error is recorded here, under the lock, and callers must then skip the wrapped call
// so that nothing overwrites it. The call is counted whether or not it fails.
bool TZODAVEFaultOSLayer::CountAndFail(TZODAVEOSCall kind) {
  const int number = ++counts_[kind];
  const auto it = failures_.find(kind);
  if (it == failures_.end() || it->second.at != number) return false;
  SetLastOSError(it->second.error_number);
  // Clears the plan so that it fires once; the counter never returns to this number in any case.
  it->second.at = 0;
  return true;
}

// Decides in a fixed order: already stopped, then a planned failure, then the stop point.
// WriteDiskFile carries out the returned fate after it has released the lock, because the stop
// callback and the disk write must not run under it.
TZODAVEFaultOSLayer::WriteFate TZODAVEFaultOSLayer::NextWriteFate() {
  if (stopped_) {
    // A write after the stop still counts as a call, but not as a change, and planned failures are
    // not looked up for it.
    ++counts_[TZODAVEOSCall::kWrite];
    SetLastOSError(EIO);
    return WriteFate::kFail;
  }
  if (CountAndFail(TZODAVEOSCall::kWrite)) return WriteFate::kFail;
  // A write refused by a planned failure has returned above and is not counted as a change.
  ++changes_;
  // Either stop point can match. With stop_at_ at 7, the write numbered 7 falls through to the
  // stop and the others return here, unless the change number matches.
  if (counts_[TZODAVEOSCall::kWrite] != stop_at_ && (change_stop_at_ == 0 || changes_ != change_stop_at_)) {
    return WriteFate::kPass;
  }
  stopped_ = true;
  switch (stop_mode_) {
    case TZODAVEStopMode::kBeforeWrite: return WriteFate::kStopBefore;
    case TZODAVEStopMode::kAfterWrite: return WriteFate::kStopAfter;
    case TZODAVEStopMode::kHalfWrite: return WriteFate::kStopHalf;
  }
  return WriteFate::kPass;
}

// Callers run this after CountAndFail and even when the call is already refused, so a refused
// create, rename, exchange, deletion or truncation still takes a change number.
TZODAVEFaultOSLayer::ChangeFate TZODAVEFaultOSLayer::NextChangeFate() {
  ++changes_;
  // With only a write stop point set, these changes go through even after the stop.
  // TruncateDiskFile therefore tests stopped_ itself.
  if (change_stop_at_ == 0) return ChangeFate::kPass;
  if (stopped_) {
    SetLastOSError(EIO);
    return ChangeFate::kFail;
  }
  if (changes_ != change_stop_at_) return ChangeFate::kPass;
  stopped_ = true;
  // Half of a rename or a deletion does not exist, so kHalfWrite is treated like kAfterWrite here.
  return stop_mode_ == TZODAVEStopMode::kBeforeWrite ? ChangeFate::kStopBefore : ChangeFate::kStopAfter;
}

// Carries out a fate decided earlier under the lock; it must itself be called without the lock,
// since RunStop takes it and `change` goes to the disk. When `refused` is set the caller has
// already recorded the error.
bool TZODAVEFaultOSLayer::WithChangeFate(ChangeFate fate, bool refused, const std::function<bool()>& change) {
  if (fate == ChangeFate::kFail || fate == ChangeFate::kStopBefore) {
    if (fate == ChangeFate::kStopBefore) RunStop();
    // Set after the callback, which may itself use the layer and leave another error behind.
    SetLastOSError(EIO);
    return false;
  }
  // A refused change is not attempted, yet with kStopAfter the stop callback below still runs,
  // because the change number was reached.
  const bool ok = !refused && change();
  if (fate == ChangeFate::kStopAfter) {
    // Keeps the error of the change itself across the callback, so the caller sees why the change
    // failed.
    const int error = LastOSError();
    RunStop();
    SetLastOSError(error);
  }
  return ok;
}

// Takes the callback out under the lock and calls it without the lock. The mutex is not recursive,
// so a callback that asked for Stopped or CallLog under it would deadlock.
void TZODAVEFaultOSLayer::RunStop() {
  std::function<void()> on_stop;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    on_stop = std::move(on_stop_);
    // A moved-from std::function has an unspecified value; the explicit reset makes sure a second
    // call finds it empty.
    on_stop_ = nullptr;
  }
  if (on_stop) on_stop();
}

// Takes the mutex itself, so it is called with the mutex free. An argument such as PathOf(handle),
// which locks too, is evaluated and has released the mutex before the body starts.
void TZODAVEFaultOSLayer::Log(TZODAVEOSCall kind, std::string path, int64_t offset, int64_t length,
                              int64_t result) {
  std::lock_guard<std::mutex> guard(mutex_);
  log_.push_back({.kind = kind, .path = std::move(path), .offset = offset, .length = length, .result = result});
}

// Gives an empty string for a handle that was not opened through this layer or has been closed;
// FlushDiskFile relies on that to leave such a handle untracked.
std::string TZODAVEFaultOSLayer::PathOf(TZODAVEFileHandle handle) const {
  std::lock_guard<std::mutex> guard(mutex_);
  const auto it = paths_.find(handle);
  return it == paths_.end() ? std::string() : it->second;
}

// Goes straight to the wrapped layer, so these seeks and reads are neither counted nor logged and
// cannot trigger a planned failure. Its calls can change the last error, so callers save that
// first.
bool TZODAVEFaultOSLayer::ReadWhole(TZODAVEFileHandle handle, std::string& content) {
  const int64_t position = base_.SeekDiskFile(handle, TZODAVESeekOrigin::soCurrent, 0);
  const int64_t size = base_.DiskFileSize(handle);
  if (position < 0 || size < 0) return false;
  content.assign(static_cast<size_t>(size), '\0');
  if (base_.SeekDiskFile(handle, TZODAVESeekOrigin::soBeginning, 0) != 0) return false;
  size_t done = 0;
  while (done < content.size()) {
    // Reads at most 1 MiB (1 << 20) at a time, which keeps the count within int32_t for a file of
    // any size. A file of 2.5 MiB takes three reads.
    const int32_t n = base_.ReadDiskFile(handle, content.data() + done,
                                         static_cast<int32_t>(std::min<size_t>(content.size() - done, 1 << 20)));
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // Cuts off the zero filling that no read replaced when the file ended before the size taken
  // above.
  content.resize(done);
  return base_.SeekDiskFile(handle, TZODAVESeekOrigin::soBeginning, position) == position;
}

// Holds the mutex throughout, so calls that need it wait until the files are rewritten. Files
// deleted through the layer have no entry in synced_ and stay deleted.
void TZODAVEFaultOSLayer::DropUnsyncedData() {
  std::lock_guard<std::mutex> guard(mutex_);
  for (const auto& [path, content] : synced_) {
    // O_TRUNC removes a tail written after the last flush, and O_CREAT brings back a tracked file
    // that is gone. A path that cannot be opened is skipped and the rest are still restored.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) continue;
    for (size_t done = 0; done < content.size();) {
      // pwrite may write less than asked, so the loop goes on from the bytes already done.
      const ssize_t n = pwrite(fd, content.data() + done, content.size() - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(fd);
  }
}

TZODAVEFileHandle TZODAVEFaultOSLayer::OpenDiskFile(std::string_view file_name, bool read_only, bool exclusive,
                                                    bool temporary, bool hidden) {
  return OpenThrough(file_name, read_only,
                     [&] { return base_.OpenDiskFile(file_name, read_only, exclusive, temporary, hidden); });
}

TZODAVEFileHandle TZODAVEFaultOSLayer::OpenDiskFileNoFollow(std::string_view file_name, bool read_only,
                                                            bool exclusive) {
  return OpenThrough(file_name, read_only,
                     [&] { return base_.OpenDiskFileNoFollow(file_name, read_only, exclusive); });
}

TZODAVEFileHandle TZODAVEFaultOSLayer::OpenThrough(std::string_view file_name, bool read_only,
                                                   const std::function<TZODAVEFileHandle()>& open) {
  const std::string path = ResolvePathWithoutCase(file_name);
  // A copy, not a move, because the function has to run before later opens too. It is called
  // outside the lock so that it can use this layer itself.
  const std::function<void(const std::string&)> before_open = [&] {
    std::lock_guard<std::mutex> guard(mutex_);
    return before_open_;
  }();
  if (before_open) before_open(path);
  bool refused = false;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Counted first, so opens refused by the checks below still advance the call number, and a
    // planned error takes precedence over EBUSY and EACCES.
    if (CountAndFail(TZODAVEOSCall::kOpen)) {
      refused = true;
    } else if (refuse_opens_) {
      SetLastOSError(EBUSY);
      refused = true;
    } else if (!read_only && read_only_paths_.count(path) != 0) {
      SetLastOSError(EACCES);
      refused = true;
    }
  }
  const TZODAVEFileHandle handle = refused ? kInvalidFileHandle : open();
  // Saved before the bookkeeping, so that a failed open reports the error of the open.
  const int error = LastOSError();
  Log(TZODAVEOSCall::kOpen, path, 0, 0, handle);
  if (handle == kInvalidFileHandle) {
    SetLastOSError(error);
    return handle;
  }
  std::string content;
  // Only an untracked path gets its content taken as the baseline. If a file holding "abc" is
  // opened, extended to "abcd" without a flush and opened again, the baseline has to stay "abc".
  const bool tracked = [&] {
    std::lock_guard<std::mutex> guard(mutex_);
    return synced_.count(path) != 0;
  }();
  // Read without the lock, since this may be a long disk operation.
  const bool have_content = !tracked && ReadWhole(handle, content);
  std::lock_guard<std::mutex> guard(mutex_);
  paths_[handle] = path;
  // emplace leaves an existing entry alone, so if another thread began tracking the path in the
  // meantime, its content stands.
  if (have_content) synced_.emplace(path, std::move(content));
  return handle;
}

TZODAVEFileHandle TZODAVEFaultOSLayer::CreateDiskFile(std::string_view file_name, bool temporary, bool hidden) {
  return CreateThrough(file_name, [&] { return base_.CreateDiskFile(file_name, temporary, hidden); });
}

TZODAVEFileHandle TZODAVEFaultOSLayer::CreateDiskFileNoFollow(std::string_view file_name) {
  return CreateThrough(file_name, [&] { return base_.CreateDiskFileNoFollow(file_name); });
}

bool TZODAVEFaultOSLayer::RealPath(std::string_view path, std::string& resolved) {
  return base_.RealPath(path, resolved);
}

// Shared by the two plain creates. Refusal and change number are settled in one locked section, so
// concurrent calls get distinct numbers; the create itself runs unlocked.
TZODAVEFileHandle TZODAVEFaultOSLayer::CreateThrough(std::string_view file_name,
                                                     const std::function<TZODAVEFileHandle()>& create) {
  const std::string path = ResolvePathWithoutCase(file_name);
  bool refused = false;
  ChangeFate fate;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (CountAndFail(TZODAVEOSCall::kCreate)) {
      refused = true;
    } else if (refuse_opens_) {
      SetLastOSError(EBUSY);
      refused = true;
    }
    fate = NextChangeFate();
  }
  TZODAVEFileHandle handle = kInvalidFileHandle;
  // The result is not needed: `handle` stays invalid unless the create ran and succeeded.
  WithChangeFate(fate, refused, [&] {
    handle = create();
    return handle != kInvalidFileHandle;
  });
  const int error = LastOSError();
  Log(TZODAVEOSCall::kCreate, path, 0, 0, handle);
  if (handle == kInvalidFileHandle) {
    SetLastOSError(error);
    return handle;
  }
  std::lock_guard<std::mutex> guard(mutex_);
  paths_[handle] = path;
  // Replaces any earlier baseline for the path by empty content, so DropUnsyncedData leaves the
  // new file in place with zero length until a flush records more.
  synced_[path].clear();
  return handle;
}

TZODAVEFileHandle TZODAVEFaultOSLayer::CreatePrivateDiskFile(std::string_view file_name) {
  const std::string path = ResolvePathWithoutCase(file_name);
  bool refused = false;
  ChangeFate fate;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (CountAndFail(TZODAVEOSCall::kCreate)) {
      refused = true;
    } else if (refuse_opens_) {
      SetLastOSError(EBUSY);
      refused = true;
    }
    fate = NextChangeFate();
  }
  TZODAVEFileHandle handle = kInvalidFileHandle;
  // The same steps as CreateThrough, around the wrapped layer's private create.
  WithChangeFate(fate, refused, [&] {
    handle = base_.CreatePrivateDiskFile(file_name);
    return handle != kInvalidFileHandle;
  });
  const int error = LastOSError();
  Log(TZODAVEOSCall::kCreate, path, 0, 0, handle);
  if (handle == kInvalidFileHandle) {
    SetLastOSError(error);
    return handle;
  }
  std::lock_guard<std::mutex> guard(mutex_);
  paths_[handle] = path;
  // As for the other creates, the file counts as empty until its first successful flush.
  synced_[path].clear();
  return handle;
}

bool TZODAVEFaultOSLayer::CloseDiskFile(TZODAVEFileHandle handle) {
  // Fetched before the entry is erased, since the log record still needs it.
  const std::string path = PathOf(handle);
  {
    std::lock_guard<std::mutex> guard(mutex_);
    ++counts_[TZODAVEOSCall::kClose];
    // Erased before the real close: once closed, the same handle value may be given to an open on
    // another thread, and a later erase would remove that new entry.
    paths_.erase(handle);
  }
  const bool ok = base_.CloseDiskFile(handle);
  const int error = LastOSError();
  Log(TZODAVEOSCall::kClose, path, 0, 0, ok);
  SetLastOSError(error);
  return ok;
}

bool TZODAVEFaultOSLayer::DeleteDiskFile(std::string_view file_name) {
  const std::string path = ResolvePathWithoutCase(file_name);
  bool refused;
  ChangeFate fate;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    refused = CountAndFail(TZODAVEOSCall::kDelete);
    fate = NextChangeFate();
  }
  const bool ok = WithChangeFate(fate, refused, [&] { return base_.DeleteDiskFile(file_name); });
  const int error = LastOSError();
  Log(TZODAVEOSCall::kDelete, path, 0, 0, ok);
  if (ok) {
    std::lock_guard<std::mutex> guard(mutex_);
    // The deletion counts as lasting at once, without a FlushDirectory; a failed one leaves the
    // baseline in place.
    synced_.erase(path);
  }
  SetLastOSError(error);
  return ok;
}

bool TZODAVEFaultOSLayer::RenameDiskFile(std::string_view old_name, std::string_view new_name) {
  const std::string from = ResolvePathWithoutCase(old_name);
  bool refused;
  ChangeFate fate;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    refused = CountAndFail(TZODAVEOSCall::kRename);
    fate = NextChangeFate();
  }
  const bool ok = WithChangeFate(fate, refused, [&] { return base_.RenameDiskFile(old_name, new_name); });
  const int error = LastOSError();
  Log(TZODAVEOSCall::kRename, from, 0, 0, ok);
  if (ok) {
    const std::string to = ResolvePathWithoutCase(new_name);
    std::lock_guard<std::mutex> guard(mutex_);
    const auto it = synced_.find(from);
    if (it != synced_.end()) {
      // Moved out before the erase, which invalidates the iterator. Inserting afterwards also
      // keeps the entry when both names resolve to the same path.
      std::string content = std::move(it->second);
      synced_.erase(it);
      // Replaces the target's baseline. If "t.tmp" was last flushed as "B" and is renamed over
      // "t.dat", last flushed as "A", then "t.dat" is restored as "B".
      synced_[to] = std::move(content);
    }
  }
  SetLastOSError(error);
  return ok;
}

bool TZODAVEFaultOSLayer::ExchangeDiskFiles(std::string_view file_name_a, std::string_view file_name_b) {
  const std::string a = ResolvePathWithoutCase(file_name_a);
  const std::string b = ResolvePathWithoutCase(file_name_b);
  bool refused;
  ChangeFate fate;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    refused = CountAndFail(TZODAVEOSCall::kExchange);
    // Tested after the planned failure, so a planned error is not replaced by EINVAL.
    if (!refused && exchange_unsupported_) {
      SetLastOSError(EINVAL);
      refused = true;
    }
    fate = NextChangeFate();
  }
  const bool ok = WithChangeFate(fate, refused, [&] { return base_.ExchangeDiskFiles(file_name_a, file_name_b); });
  const int error = LastOSError();
  Log(TZODAVEOSCall::kExchange, a, 0, 0, ok);
  if (ok) {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto it_a = synced_.find(a);
    const auto it_b = synced_.find(b);
    // Baselines follow the contents, not the names. When just one of the files is tracked, its
    // baseline moves to the other name and the old entry goes, so the untracked content is not
    // restored from the wrong file.
    if (it_a != synced_.end() && it_b != synced_.end()) {
      std::swap(it_a->second, it_b->second);
    } else if (it_a != synced_.end()) {
      synced_[b] = std::move(it_a->second);
      synced_.erase(a);
    } else if (it_b != synced_.end()) {
      synced_[a] = std::move(it_b->second);
      synced_.erase(b);
    }
  }
  SetLastOSError(error);
  return ok;
}

bool TZODAVEFaultOSLayer::FlushDirectory(std::string_view path) {
  bool refused;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    refused = CountAndFail(TZODAVEOSCall::kFlushDirectory);
    // A flush is not a change and does not pass through NextChangeFate, so the stop has to be
    // tested here.
    if (!refused && stopped_) {
      SetLastOSError(EIO);
      refused = true;
    }
  }
  const bool ok = !refused && base_.FlushDirectory(path);
  const int error = LastOSError();
  Log(TZODAVEOSCall::kFlushDirectory, ResolvePathWithoutCase(path), 0, 0, ok);
  SetLastOSError(error);
  return ok;
}

bool TZODAVEFaultOSLayer::CreatePrivateDirectory(std::string_view path) {
  bool refused;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Counted and open to planned failures, but not a change: it takes no change number and still
    // goes through after a stop.
    refused = CountAndFail(TZODAVEOSCall::kCreateDirectory);
  }
  const bool ok = !refused && base_.CreatePrivateDirectory(path);
  const int error = LastOSError();
  Log(TZODAVEOSCall::kCreateDirectory, NormalizePathDelimiters(path), 0, 0, ok);
  SetLastOSError(error);
  return ok;
}

int32_t TZODAVEFaultOSLayer::DiskFileAge(std::string_view file_name) {
  bool refused;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    refused = CountAndFail(TZODAVEOSCall::kFileAge);
  }
  const int32_t age = refused ? -1 : base_.DiskFileAge(file_name);
  const int error = LastOSError();
  Log(TZODAVEOSCall::kFileAge, NormalizePathDelimiters(file_name), 0, 0, age);
  SetLastOSError(error);
  return age;
}

int64_t TZODAVEFaultOSLayer::SpelledFileSize(std::string_view file_name) {
  bool refused;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    refused = CountAndFail(TZODAVEOSCall::kFileSize);
  }
  // -1 is this call's failure value, so a planned failure looks to the caller like one of the
  // wrapped layer.
  const int64_t size = refused ? -1 : base_.SpelledFileSize(file_name);
  const int error = LastOSError();
  Log(TZODAVEOSCall::kFileSize, NormalizePathDelimiters(file_name), 0, 0, size);
  SetLastOSError(error);
  return size;
}

// Passed on without being counted or logged, so it does not shift any planned call number.
int TZODAVEFaultOSLayer::IsFileReadOnly(std::string_view file_name) { return base_.IsFileReadOnly(file_name); }

int64_t TZODAVEFaultOSLayer::SeekDiskFile(TZODAVEFileHandle handle, TZODAVESeekOrigin origin, int64_t offset) {
  return base_.SeekDiskFile(handle, origin, offset);
}

int32_t TZODAVEFaultOSLayer::ReadDiskFile(TZODAVEFileHandle handle, void* buffer, int32_t count) {
  // Asked before the read moves the file pointer, so the log shows where the read began. The query
  // goes to the wrapped layer and leaves no record.
  const int64_t position = base_.SeekDiskFile(handle, TZODAVESeekOrigin::soCurrent, 0);
  bool refused;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    refused = CountAndFail(TZODAVEOSCall::kRead);
  }
  const int32_t result = refused ? -1 : base_.ReadDiskFile(handle, buffer, count);
  const int error = LastOSError();
  Log(TZODAVEOSCall::kRead, PathOf(handle), position, count, result);
  SetLastOSError(error);
  return result;
}

int32_t TZODAVEFaultOSLayer::WriteDiskFile(TZODAVEFileHandle handle, const void* buffer, int32_t count) {
  const int64_t position = base_.SeekDiskFile(handle, TZODAVESeekOrigin::soCurrent, 0);
  WriteFate fate;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    fate = NextWriteFate();
  }
  int32_t result = -1;
  switch (fate) {
    case WriteFate::kPass:
      result = base_.WriteDiskFile(handle, buffer, count);
      break;
    case WriteFate::kFail:
      // NextWriteFate has already recorded the error, and `result` is still -1.
      break;
    case WriteFate::kStopBefore:
      RunStop();
      SetLastOSError(EIO);
      break;
    case WriteFate::kStopAfter:
      // The write is complete and its real result is returned if the callback comes back; later
      // writes fail.
      result = base_.WriteDiskFile(handle, buffer, count);
      RunStop();
      break;
    case WriteFate::kStopHalf:
      // Integer division: 5 bytes asked for write 2, and 1 byte writes none. The caller gets -1
      // although those bytes are in the file and the file pointer has moved past them.
      base_.WriteDiskFile(handle, buffer, count / 2);
      RunStop();
      SetLastOSError(EIO);
      break;
  }
  const int error = LastOSError();
  Log(TZODAVEOSCall::kWrite, PathOf(handle), position, count, result);
  SetLastOSError(error);
  return result;
}

bool TZODAVEFaultOSLayer::TruncateDiskFile(TZODAVEFileHandle handle) {
  const int64_t position = base_.SeekDiskFile(handle, TZODAVESeekOrigin::soCurrent, 0);
  bool refused;
  ChangeFate fate;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    refused = CountAndFail(TZODAVEOSCall::kTruncate);
    // Needed for a write stop point, where NextChangeFate lets the change pass; `refused` then
    // keeps the truncation from running and EIO stands.
    if (!refused && stopped_) {
      SetLastOSError(EIO);
      refused = true;
    }
    fate = NextChangeFate();
  }
  const bool ok = WithChangeFate(fate, refused, [&] { return base_.TruncateDiskFile(handle); });
  const int error = LastOSError();
  Log(TZODAVEOSCall::kTruncate, PathOf(handle), position, 0, ok);
  SetLastOSError(error);
  return ok;
}

bool TZODAVEFaultOSLayer::FlushDiskFile(TZODAVEFileHandle handle) {
  const std::string path = PathOf(handle);
  bool refused;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    refused = CountAndFail(TZODAVEOSCall::kFlush);
    if (!refused && stopped_) {
      SetLastOSError(EIO);
      refused = true;
    }
  }
  bool ok = !refused && base_.FlushDiskFile(handle);
  // Saved before ReadWhole, whose seeks and reads can record errors of their own.
  const int error = LastOSError();
  std::string content;
  // Only a successful flush moves the baseline forward. The whole file is read back, so each flush
  // costs time and memory in proportion to the file's size.
  if (ok && !path.empty() && ReadWhole(handle, content)) {
    std::lock_guard<std::mutex> guard(mutex_);
    synced_[path] = std::move(content);
  }
  Log(TZODAVEOSCall::kFlush, path, 0, 0, ok);
  SetLastOSError(error);
  return ok;
}

int64_t TZODAVEFaultOSLayer::DiskFileSize(TZODAVEFileHandle handle) { return base_.DiskFileSize(handle); }

bool TZODAVEFaultOSLayer::DiskFileIdentity(TZODAVEFileHandle handle, TZODAVEFileIdentity& identity) {
  return base_.DiskFileIdentity(handle, identity);
}

bool TZODAVEFaultOSLayer::LockFileRegion(TZODAVEFileHandle handle, uint64_t offset, uint64_t length) {
  bool refused;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    refused = CountAndFail(TZODAVEOSCall::kLock);
    // Affects new requests only; regions already locked stay locked and can still be released.
    if (!refused && refuse_locks_) {
      SetLastOSError(EAGAIN);
      refused = true;
    }
  }
  const bool ok = !refused && base_.LockFileRegion(handle, offset, length);
  const int error = LastOSError();
  Log(TZODAVEOSCall::kLock, PathOf(handle), static_cast<int64_t>(offset), static_cast<int64_t>(length), ok);
  SetLastOSError(error);
  return ok;
}

bool TZODAVEFaultOSLayer::LockFileRegions(TZODAVEFileHandle handle, uint64_t offset, uint64_t length,
                                          uint64_t count) {
  bool refused;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // The whole group counts as one kLock call, so it uses up one step of a FailCallAt plan
    // however large `count` is.
    refused = CountAndFail(TZODAVEOSCall::kLock);
    if (!refused && refuse_locks_) {
      SetLastOSError(EAGAIN);
      refused = true;
    }
  }
  const bool ok = !refused && base_.LockFileRegions(handle, offset, length, count);
  const int error = LastOSError();
  // Logged as one span: 128 regions of 1 byte from offset 1000 appear as offset 1000, length 128.
  Log(TZODAVEOSCall::kLock, PathOf(handle), static_cast<int64_t>(offset), static_cast<int64_t>(length * count), ok);
  SetLastOSError(error);
  return ok;
}

bool TZODAVEFaultOSLayer::UnlockFileRegion(TZODAVEFileHandle handle, uint64_t offset, uint64_t length) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Only counted: unlocking looks up neither a planned failure nor refuse_locks_, so the release
    // reaches the wrapped layer.
    ++counts_[TZODAVEOSCall::kUnlock];
  }
  const bool ok = base_.UnlockFileRegion(handle, offset, length);
  const int error = LastOSError();
  Log(TZODAVEOSCall::kUnlock, PathOf(handle), static_cast<int64_t>(offset), static_cast<int64_t>(length), ok);
  SetLastOSError(error);
  return ok;
}

bool TZODAVEFaultOSLayer::UnlockFileRegions(TZODAVEFileHandle handle, uint64_t offset, uint64_t length,
                                            uint64_t count) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    ++counts_[TZODAVEOSCall::kUnlock];
  }
  const bool ok = base_.UnlockFileRegions(handle, offset, length, count);
  const int error = LastOSError();
  Log(TZODAVEOSCall::kUnlock, PathOf(handle), static_cast<int64_t>(offset), static_cast<int64_t>(length * count),
      ok);
  SetLastOSError(error);
  return ok;
}

void TZODAVEFaultOSLayer::ListFiles(rtl::StringList& list, std::string_view mask, bool with_extensions) {
  base_.ListFiles(list, mask, with_extensions);
}

void TZODAVEFaultOSLayer::ListDirectories(rtl::StringList& list, std::string_view mask) {
  base_.ListDirectories(list, mask);
}

bool TZODAVEFaultOSLayer::FileRegionHeld(TZODAVEFileHandle handle, uint64_t offset, uint64_t length) {
  return base_.FileRegionHeld(handle, offset, length);
}

bool TZODAVEFaultOSLayer::IsSameFile(TZODAVEFileHandle handle, std::string_view file_name) {
  return base_.IsSameFile(handle, file_name);
}

uint32_t TZODAVEFaultOSLayer::TickCount() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Once UseTestClock has run, no method switches back to the wrapped layer's clock.
    if (test_clock_) return clock_;
  }
  return base_.TickCount();
}

void TZODAVEFaultOSLayer::Sleep(uint32_t milliseconds) {
  bool waits;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    ++counts_[TZODAVEOSCall::kSleep];
    // Decided under the lock but waited outside it, so a real sleep does not hold up other
    // threads' calls.
    waits = !test_clock_;
    // Wraps like AdvanceClock: 4294967290 plus 10 gives 4, so time differences have to be taken in
    // unsigned arithmetic.
    if (test_clock_) clock_ += milliseconds;
  }
  if (waits) base_.Sleep(milliseconds);
  Log(TZODAVEOSCall::kSleep, {}, 0, milliseconds, 1);
}

void TZODAVEFaultOSLayer::StretchWordWaits(uint32_t milliseconds) {
  std::lock_guard<std::mutex> guard(mutex_);
  stretched_wait_ = milliseconds;
}

void TZODAVEFaultOSLayer::WaitForWordChange(const std::atomic<uint32_t>& word, uint32_t expected,
                                            uint32_t milliseconds) {
  bool waits;
  uint32_t longest = milliseconds;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    ++counts_[TZODAVEOSCall::kSleep];
    waits = !test_clock_;
    // The full time is charged even if the word has already changed, since the test clock path
    // does not look at the word before going on.
    if (test_clock_) clock_ += milliseconds;
    // Replaces the time asked for, even when the stretched time is shorter. It has no effect under
    // the test clock, which does not wait.
    if (stretched_wait_ != 0) longest = stretched_wait_;
  }
  if (waits) base_.WaitForWordChange(word, expected, longest);
  // Reads the word afresh after the wait, so the logged result tells whether it differs from
  // `expected` now, not what ended the wait.
  Log(TZODAVEOSCall::kSleep, {}, 0, milliseconds, word.load(std::memory_order_acquire) != expected ? 1 : 0);
}

void TZODAVEFaultOSLayer::WakeWordWaiters(const std::atomic<uint32_t>& word) {
  std::function<void()> before_wake;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    ++counts_[TZODAVEOSCall::kWake];
    // Copied, so that it stays in place for later wake-ups and can run without the lock.
    before_wake = before_wake_;
  }
  // Runs before the wake-up is passed on, so it sees the state the waking thread holds before this
  // call has woken a waiter.
  if (before_wake) before_wake();
  base_.WakeWordWaiters(word);
  Log(TZODAVEOSCall::kWake, {}, 0, 0, 1);
}

}  // namespace orvelle::db
