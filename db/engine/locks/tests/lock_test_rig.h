// What the lock tests share: an engine on a fault layer over the POSIX layer, a database folder with a fake
// database, lock managers on it, and Python as the independent view of the lock file (its bytes through struct,
// its locks through fcntl F_OFD_GETLK from another process).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "db/engine/locks/database_lock_manager.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tests/support/database_fakes.h"
#include "db/engine/tests/support/table_fakes.h"
#include "db/lib/fault_os.h"
#include "db/lib/posix_os.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/python_oracle.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db::engine_testing {

// One byte range of a file, first byte and length.
struct ByteRange {
  uint64_t first = 0;
  uint64_t length = 0;
  bool operator==(const ByteRange&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const ByteRange& range) {
  return out << std::hex << "0x" << range.first << "+" << std::dec << range.length;
}

// For each range asked: the lock another process finds over it (the whole range of the lock that holds part of it),
// or nullopt when it is free.
inline std::vector<std::optional<ByteRange>> ProbeLocks(const std::string& path, const std::vector<ByteRange>& ask) {
  std::vector<std::string> args = {path};
  for (const ByteRange& range : ask) {
    args.push_back(std::to_string(range.first));
    args.push_back(std::to_string(range.length));
  }
  const test_support::PythonResult run = test_support::RunPython(
      {.script = test_support::PythonScriptFile(test_support::TestDataPath("../../tests/tools/lock_probe.py")),
       .args = args});
  EXPECT_TRUE(test_support::PythonSucceeded(run));
  std::vector<std::optional<ByteRange>> found;
  std::istringstream lines(run.out);
  std::string word;
  while (lines >> word) {
    if (word == "free") {
      found.emplace_back();
      continue;
    }
    ByteRange range{.first = std::stoull(word)};
    lines >> range.length;
    found.emplace_back(range);
  }
  EXPECT_EQ(found.size(), ask.size()) << run.out;
  found.resize(ask.size());
  return found;
}

inline std::optional<ByteRange> ProbeLock(const std::string& path, ByteRange ask) { return ProbeLocks(path, {ask})[0]; }

// The bytes of a lock file with this update count and these names, packed by Python's struct.
inline std::string LockFileImage(int32_t update_count, const std::vector<std::string>& names) {
  constexpr const char* kScript = R"(
import struct, sys
names = [n.encode() for n in sys.stdin.read().split("\n") if n]
body = b"".join(struct.pack("<B", len(n)) + n for n in names)
sys.stdout.buffer.write(struct.pack("<ii", int(sys.argv[1]), 4 + len(body)) + body)
)";
  std::string input;
  for (const std::string& name : names) input += name + "\n";
  const test_support::PythonResult run =
      test_support::RunPython({.script = kScript, .args = {std::to_string(update_count)}, .input = input});
  EXPECT_TRUE(test_support::PythonSucceeded(run));
  return run.out;
}

// An engine on a fault layer, a database folder and its fake database; lock managers made on demand.
class LockRig {
 public:
  LockRig() { engine.Initialize(TZODAVEEngineManager::kDefaultLockFileName); }

  std::string Folder() const { return dir.path() + "/"; }
  std::string LockFilePath() const { return dir / "zodave.lck"; }
  // A data file of a table (empty: only its name matters to the lock file).
  void MakeTable(const std::string& name) const { test_support::WriteFileBytes(dir / (name + ".dat"), ""); }
  // A new lock manager on the folder, opened.
  std::unique_ptr<TZODAVEDatabaseLockManager> Open() {
    auto manager = std::make_unique<TZODAVEDatabaseLockManager>(owner);
    manager->Open();
    return manager;
  }

  TZODAVEPosixOSLayer posix;
  TZODAVEFaultOSLayer fault{posix};
  TZODAVEEngineManager engine{fault};
  test_support::TempDir dir{"orvelle-locks"};
  TFakeDatabaseOwner owner{engine, Folder()};
};

}  // namespace orvelle::db::engine_testing
