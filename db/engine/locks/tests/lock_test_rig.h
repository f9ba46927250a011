// What the lock tests share: an engine on a fault layer over the POSIX layer, a database folder with a fake
// database, lock managers on it, and Python as the independent view of the lock file's bytes (struct); its locks
// are seen through the lock probe (tests/support/lock_probe.h).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/engine/locks/database_lock_manager.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tests/support/database_fakes.h"
#include "db/engine/tests/support/lock_probe.h"
#include "db/engine/tests/support/table_fakes.h"
#include "db/lib/os/fault_os.h"
#include "db/lib/os/posix_os.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/python_oracle.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db::engine_testing {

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
