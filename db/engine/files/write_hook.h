// TZODAVEFileWriteHook: what an engine file calls before each of its writes, and instead of each sync, while a guard
// is set on it (TZODAVEEngineFile::SetWriteHook). A commit's rollback journal (database/commit_journal.h) guards the
// table files it writes, so that no byte is overwritten before its old image is kept, and syncs each of them once
// before its commit point however often the tables' flushes ask.
#pragma once

#include <cstdint>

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
};

}  // namespace orvelle::db
