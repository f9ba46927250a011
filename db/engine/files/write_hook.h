// TZODAVEFileWriteHook: what an engine file calls before each of its writes, and instead of each sync, while a guard
// is set on it (TZODAVEEngineFile::SetWriteHook). A commit's rollback journal (database/commit_journal.h) guards the
// table files it writes, so that no byte is overwritten before its old image is kept, and syncs each of them once
// before its commit point however often the tables' flushes ask.
#pragma once

#include <cstdint>
#include <vector>

namespace orvelle::db {

class TZODAVEEngineFile;

class TZODAVEFileWriteHook {
 public:
  TZODAVEFileWriteHook() = default;
  TZODAVEFileWriteHook(const TZODAVEFileWriteHook&) = delete;
  TZODAVEFileWriteHook& operator=(const TZODAVEFileWriteHook&) = delete;
  virtual ~TZODAVEFileWriteHook() = default;

  // Runs before `file` writes num_bytes at `position` (0 bytes: the file is cut there), inside the file's section.
  // Raising stops the write: nothing of it is done.
  virtual void BeforeWrite(TZODAVEEngineFile& file, int64_t position, int32_t num_bytes) = 0;
  // Runs in place of a sync of `file` (TZODAVEEngineFile::Flush): the guard takes on to sync it later, before what
  // the sync was to make last counts as done. REQUIRES: `file` stays open until then.
  virtual void SyncBeforeCommit(TZODAVEEngineFile& file) = 0;
  // Room the guard keeps between its commits and does not use while the files write, lent to a guarded file for
  // the bytes of its writes (a flush's write area), so that a commit's flushes write from memory the process holds
  // already; its size and content are unspecified, and it may be empty (none to lend). The file gives it back
  // through ReturnWriteRoom before the write that took it is over (before the guard goes).
  virtual std::vector<uint8_t> LendWriteRoom() { return {}; }
  virtual void ReturnWriteRoom(std::vector<uint8_t>&& room) { std::vector<uint8_t>().swap(room); }
};

}  // namespace orvelle::db
