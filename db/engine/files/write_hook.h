// TZODAVEFileWriteHook: what an engine file calls before each of its writes while a guard is set on it
// (TZODAVEEngineFile::SetWriteHook). A commit's rollback journal (database/commit_journal.h) guards the table files
// it writes, so that no byte is overwritten before its old image is kept.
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
};

}  // namespace orvelle::db
