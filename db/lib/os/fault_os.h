// TZODAVEFaultOSLayer: an operating-system layer for tests that wraps another one (usually the POSIX layer) and
// injects failures on request:
// - the n-th call of a kind from now fails once with a chosen errno, nothing done (FailCallAt; FailWriteAt and
//   FailFlushAt are its EIO forms);
// - a file system without an atomic exchange (SetExchangeUnsupported: every ExchangeDiskFiles fails with EINVAL);
// - a stop point: from the n-th write on, the process counts as dead. The n-th write is not done (kBeforeWrite),
//   done whole (kAfterWrite) or done for its first half (kHalfWrite); every later write, truncation and flush (of
//   a file or a folder) fails with EIO. An optional callback runs at the point (a test helper process ends itself
//   there with SIGKILL). A change stop point counts every change instead of every write: writes, truncations,
//   creates, renames, exchanges and deletions; a change other than a write is not done (kBeforeWrite) or done
//   (kAfterWrite, kHalfWrite), and from the point on every change and flush fails with EIO;
// - byte-range locks and opens can be refused (EAGAIN, EBUSY), and named files refuse a read-write open (EACCES),
//   as a file without write permission does for a user other than root;
// - DropUnsyncedData puts every file written through this layer back to its content at its last successful flush
//   (or at its first open; a file created through the layer counts as empty), as a crash of the machine would.
//   The files are rewritten directly on disk, past any sharing locks;
// - a call before every open (SetBeforeOpen): a test does something at the instant a file is about to be opened;
// - a call before every wake-up of word waiters (SetBeforeWake): a test looks at what the waking thread holds;
// - a log of the calls that reached the layer (kind, path, offset, length, result);
// - a test clock (UseTestClock): TickCount reads it and Sleep advances it at once instead of waiting, so that
//   lock time-outs of many seconds pass without waiting. Every Sleep is logged, with the clock on or off. A wait
//   for a word (WaitForWordChange) is a sleep that a wake-up may end early: logged and clocked as a Sleep of its
//   longest time;
// - stretched waits (StretchWordWaits): every wait for a word waits up to a long time instead of the time asked, so
//   only a wake-up (or the word changed before the wait) ends it soon: a test sees that a release woke a waiter,
//   not the waiter's next look.
// Everything else is passed to the wrapped layer. Thread-safe.
#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "db/lib/os/os_layer.h"

namespace orvelle::db {

// The kinds of call the fault layer counts, fails and logs.
enum class TZODAVEOSCall : uint8_t {
  kOpen, kCreate, kClose, kRead, kWrite, kTruncate, kFlush, kRename, kDelete, kLock, kUnlock, kSleep,
  kExchange, kFlushDirectory, kCreateDirectory,
  kFileAge,    // DiskFileAge (also DiskFileExists): a name found without case.
  kFileSize,   // SpelledFileSize: a name as spelled.
  kWake        // WakeWordWaiters.
};

// Where a stop point ends the process (see above).
enum class TZODAVEStopMode : uint8_t { kBeforeWrite, kAfterWrite, kHalfWrite };

// One logged call. offset: the file pointer of a read, write or truncation, the start of a lock range, else 0.
// length: the bytes asked for of a read or write, the length of a lock range, the milliseconds of a sleep, else 0. result: the call's result
// (a handle, a byte count, 1 for true, 0 for false, -1 for a failure).
struct TZODAVEOSCallRecord {
  TZODAVEOSCall kind;
  std::string path;  // The resolved path of the file (the old name of a rename).
  int64_t offset = 0;
  int64_t length = 0;
  int64_t result = 0;
};

class TZODAVEFaultOSLayer final : public TZODAVEOSLayer {
 public:
  // REQUIRES: base outlives this layer.
  explicit TZODAVEFaultOSLayer(TZODAVEOSLayer& base) : base_(base) {}

  // The n-th call of `kind` from now fails once with `error_number`; n = 1 is the next one, 0 cancels.
  void FailCallAt(TZODAVEOSCall kind, int n, int error_number);
  // The EIO forms for writes and flushes.
  void FailWriteAt(int n) { FailCallAt(TZODAVEOSCall::kWrite, n, EIO); }
  void FailFlushAt(int n) { FailCallAt(TZODAVEOSCall::kFlush, n, EIO); }
  // Sets the stop point at the n-th write from now (n >= 1); on_stop runs once when it is reached.
  void SetStopPoint(int n, TZODAVEStopMode mode, std::function<void()> on_stop = {});
  // Sets the change stop point (see above) at the n-th change from now (n >= 1), in place of a write stop point.
  void SetChangeStopPoint(int n, TZODAVEStopMode mode, std::function<void()> on_stop = {});
  // Whether the stop point was reached.
  bool Stopped() const;
  // Changes (writes, truncations, creates, renames, exchanges, deletions) that reached this layer so far.
  int ChangeCount() const;
  // While set, every LockFileRegion and LockFileRegions (resp. open or create) is refused.
  void SetRefuseLocks(bool refuse);
  void SetRefuseOpens(bool refuse);
  // While set, every ExchangeDiskFiles fails with EINVAL, nothing done, as on a file system without the exchange.
  void SetExchangeUnsupported(bool unsupported);
  // From now on `before_open` runs before every open (not a create) that reaches this layer, with the resolved path,
  // on the opening thread and without the layer's lock held; an empty function ends that.
  void SetBeforeOpen(std::function<void(const std::string& path)> before_open);
  // From now on `before_wake` runs in every WakeWordWaiters before the wake-up, on the waking thread and without the
  // layer's lock held; an empty function ends that.
  void SetBeforeWake(std::function<void()> before_wake);
  // From now on a read-write open of this file fails with EACCES; a read-only open passes.
  void RefuseWritableOpen(std::string_view file_name);
  // Restores every tracked file to its last flushed content (see above).
  void DropUnsyncedData();
  // Calls of a kind that reached this layer so far (refused and failed ones included).
  int CallCount(TZODAVEOSCall kind) const;
  int WriteCount() const { return CallCount(TZODAVEOSCall::kWrite); }
  int FlushCount() const { return CallCount(TZODAVEOSCall::kFlush); }
  // The calls logged so far, oldest first; ClearCallLog forgets them.
  std::vector<TZODAVEOSCallRecord> CallLog() const;
  void ClearCallLog();
  // Switches to the test clock, reading `start` now (it may be set close to the 2^32 wrap).
  void UseTestClock(uint32_t start);
  // Moves the test clock on (wrapping at 2^32). REQUIRES: UseTestClock was called.
  void AdvanceClock(uint32_t milliseconds);
  // While milliseconds is not 0, every WaitForWordChange without the test clock waits up to that long instead of
  // the time it asks for (still logged with the time asked). 0 ends the stretch.
  void StretchWordWaits(uint32_t milliseconds);

  TZODAVEFileHandle OpenDiskFile(std::string_view file_name, bool read_only, bool exclusive, bool temporary,
                                 bool hidden) override;
  TZODAVEFileHandle CreateDiskFile(std::string_view file_name, bool temporary, bool hidden) override;
  // Counted, failed, logged and tracked as OpenDiskFile (kOpen) and CreateDiskFile (kCreate).
  TZODAVEFileHandle OpenDiskFileNoFollow(std::string_view file_name, bool read_only, bool exclusive) override;
  TZODAVEFileHandle CreateDiskFileNoFollow(std::string_view file_name) override;
  // Passed on.
  bool RealPath(std::string_view path, std::string& resolved) override;
  // Counted, failed and logged as kCreate.
  TZODAVEFileHandle CreatePrivateDiskFile(std::string_view file_name) override;
  bool CloseDiskFile(TZODAVEFileHandle handle) override;
  bool DeleteDiskFile(std::string_view file_name) override;
  bool RenameDiskFile(std::string_view old_name, std::string_view new_name) override;
  // Logged with the first name; a successful exchange swaps what the two names count as synced.
  bool ExchangeDiskFiles(std::string_view file_name_a, std::string_view file_name_b) override;
  bool FlushDirectory(std::string_view path) override;
  bool CreatePrivateDirectory(std::string_view path) override;
  // Counted, failed and logged (kFileAge, kFileSize; the result as returned).
  int32_t DiskFileAge(std::string_view file_name) override;
  int64_t SpelledFileSize(std::string_view file_name) override;
  int IsFileReadOnly(std::string_view file_name) override;
  int64_t SeekDiskFile(TZODAVEFileHandle handle, TZODAVESeekOrigin origin, int64_t offset) override;
  int32_t ReadDiskFile(TZODAVEFileHandle handle, void* buffer, int32_t count) override;
  int32_t WriteDiskFile(TZODAVEFileHandle handle, const void* buffer, int32_t count) override;
  bool TruncateDiskFile(TZODAVEFileHandle handle) override;
  bool FlushDiskFile(TZODAVEFileHandle handle) override;
  int64_t DiskFileSize(TZODAVEFileHandle handle) override;
  bool DiskFileIdentity(TZODAVEFileHandle handle, TZODAVEFileIdentity& identity) override;
  bool LockFileRegion(TZODAVEFileHandle handle, uint64_t offset, uint64_t length) override;
  bool UnlockFileRegion(TZODAVEFileHandle handle, uint64_t offset, uint64_t length) override;
  // One kUnlock call of the whole span (offset, length x count).
  bool LockFileRegions(TZODAVEFileHandle handle, uint64_t offset, uint64_t length, uint64_t count) override;
  bool UnlockFileRegions(TZODAVEFileHandle handle, uint64_t offset, uint64_t length, uint64_t count) override;
  bool FileRegionHeld(TZODAVEFileHandle handle, uint64_t offset, uint64_t length) override;
  void ListFiles(rtl::StringList& list, std::string_view mask, bool with_extensions) override;
  void ListDirectories(rtl::StringList& list, std::string_view mask) override;
  bool IsSameFile(TZODAVEFileHandle handle, std::string_view file_name) override;
  // The test clock while it is on, else the wrapped layer's.
  uint32_t TickCount() override;
  // Logged as kSleep (length: the milliseconds). With the test clock on it advances the clock and returns at
  // once; otherwise the wrapped layer sleeps.
  void Sleep(uint32_t milliseconds) override;
  // Counted and logged as kSleep (length: the milliseconds asked; result: 1 when the word no longer held `expected`
  // on the return, else 0). With the test clock on it advances the clock by the whole time and returns at once;
  // otherwise the wrapped layer waits (up to the stretched time while StretchWordWaits is set).
  void WaitForWordChange(const std::atomic<uint32_t>& word, uint32_t expected, uint32_t milliseconds) override;
  // Counted and logged as kWake; passed on.
  void WakeWordWaiters(const std::atomic<uint32_t>& word) override;

 private:
  // A planned failure of one kind of call.
  struct PlannedFailure {
    int at = 0;            // The call number that fails (0: none).
    int error_number = 0;  // Its errno.
  };
  // What a write does at the stop point.
  enum class WriteFate { kPass, kFail, kStopBefore, kStopAfter, kStopHalf };
  // What another change does at the change stop point.
  enum class ChangeFate { kPass, kFail, kStopBefore, kStopAfter };

  // An open (kOpen) or a create (kCreate, a change) counted, failed, logged and tracked around the wrapped layer's
  // call `open` / `create`.
  TZODAVEFileHandle OpenThrough(std::string_view file_name, bool read_only,
                                const std::function<TZODAVEFileHandle()>& open);
  TZODAVEFileHandle CreateThrough(std::string_view file_name, const std::function<TZODAVEFileHandle()>& create);
  // Counts a call of `kind`; true (last error set) when it is planned to fail. REQUIRES: mutex_ held.
  bool CountAndFail(TZODAVEOSCall kind);
  // Counts a write and decides its fate. REQUIRES: mutex_ held.
  WriteFate NextWriteFate();
  // Counts a change other than a write and decides its fate. REQUIRES: mutex_ held.
  ChangeFate NextChangeFate();
  // Runs a change's fate around `change` (which does it and reports success): refused with EIO when failed or
  // stopped before, the stop callback run before or after it.
  bool WithChangeFate(ChangeFate fate, bool refused, const std::function<bool()>& change);
  // Runs the stop callback once (without mutex_ held).
  void RunStop();
  void Log(TZODAVEOSCall kind, std::string path, int64_t offset, int64_t length, int64_t result);
  std::string PathOf(TZODAVEFileHandle handle) const;
  // The whole content of an open file, read through `handle` without moving its file pointer.
  bool ReadWhole(TZODAVEFileHandle handle, std::string& content);

  TZODAVEOSLayer& base_;                                   // The wrapped layer (borrowed).
  mutable std::mutex mutex_;                               // Guards everything below.
  std::map<TZODAVEOSCall, int> counts_;                    // Calls seen per kind.
  std::map<TZODAVEOSCall, PlannedFailure> failures_;       // Planned failures per kind.
  int stop_at_ = 0;                                        // Write number of the stop point (0: none).
  TZODAVEStopMode stop_mode_ = TZODAVEStopMode::kBeforeWrite;  // What the stop point does.
  std::function<void()> on_stop_;                          // Runs when the stop point is reached.
  std::function<void(const std::string&)> before_open_;    // Runs before every open (empty: nothing).
  std::function<void()> before_wake_;                      // Runs before every wake-up (empty: nothing).
  bool stopped_ = false;                                   // The stop point was reached.
  int changes_ = 0;                                        // Changes seen.
  int change_stop_at_ = 0;                                 // Change number of the change stop point (0: none).
  bool refuse_locks_ = false;                              // Refuse every lock.
  bool refuse_opens_ = false;                              // Refuse every open and create.
  bool exchange_unsupported_ = false;                      // Fail every exchange with EINVAL.
  std::set<std::string> read_only_paths_;                  // Resolved paths that refuse a read-write open.
  std::vector<TZODAVEOSCallRecord> log_;                   // The calls so far.
  std::map<TZODAVEFileHandle, std::string> paths_;         // Path of each open handle.
  std::map<std::string, std::string> synced_;              // Last flushed content of each tracked path.
  bool test_clock_ = false;                                // TickCount and Sleep use clock_ below.
  uint32_t clock_ = 0;                                     // The test clock's milliseconds.
  uint32_t stretched_wait_ = 0;                            // The longest word wait while stretched (0: none).
};

}  // namespace orvelle::db
