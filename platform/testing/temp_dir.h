// A private temporary folder for one test, removed with everything in it when the test is done.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvelle::test_support {

// Owns a fresh folder "<system temporary folder>/<prefix>-XXXXXX" (mode 0700, made by mkdtemp; the system
// temporary folder is $TMPDIR, else /tmp). The destructor removes the folder and all it holds.
//
// When the folder cannot be made, the constructor records a non-fatal failure of the running test and ok() is
// false; path() is then empty. Not thread-safe: one thread uses one TempDir.
// A folder for temporary folders whose files need no disk, such as those of tests that kill processes (what a
// killed process wrote stays with the system on any file system): /dev/shm when the system offers a writable one
// there, else the system temporary folder. Syncs cost nothing in it.
std::string MemoryTemporaryFolder();

class TempDir {
 public:
  // REQUIRES: `prefix` is a plain name (no "/").
  explicit TempDir(std::string_view prefix = "orvelle-test");
  // The same inside `base` (an existing folder) instead of the system temporary folder.
  TempDir(std::string_view prefix, const std::string& base);
  ~TempDir();

  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Whether the folder was made.
  bool ok() const { return !path_.empty(); }

  // The folder's absolute path, without a trailing "/".
  const std::string& path() const { return path_; }

  // The path of `name` inside the folder (the file need not exist).
  std::string File(std::string_view name) const;
  std::string operator/(std::string_view name) const { return File(name); }

  // The names of the entries directly inside the folder, sorted bytewise.
  std::vector<std::string> Files() const;

 private:
  std::string path_;  // The folder; empty when it could not be made.
};

}  // namespace orvelle::test_support
