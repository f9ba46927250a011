// An engine of its own with a database on a folder, for the crash tests: the process that stops in the middle of a
// write is an engine on the fault layer, and a new engine on the same folder opens what it left behind.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/root/engine_access.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tests/support/database_fakes.h"
#include "db/engine/tests/support/table_fakes.h"
#include "db/lib/os/posix_os.h"

namespace orvelle::db::engine_testing {

struct TCrashDatabase {
  // A database named `name` on `folder` (ending "/"), on `os` when one is given (else the plain POSIX layer);
  // `force_flush` forces every flush of its session to the disk.
  TCrashDatabase(const std::string& folder, const char* name, TZODAVEOSLayer* os = nullptr, bool force_flush = false)
      : engine(os != nullptr ? *os : static_cast<TZODAVEOSLayer&>(posix)) {
    engine.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
    engine.Settings().WriteLockTimeout = 2;  // A lock left held fails the test within seconds.
    session.force_buffer_flush = force_flush;
    database = std::make_unique<TZODAVEDatabaseManager>(session, folder, name);
  }
  // A new cursor of the database on `table` (not opened).
  TZODAVECursor& Cursor(const char* table) {
    TZODAVECursor& cursor = TZODAVECursor::Create(*database);
    cursor.SetTableName(table);
    return cursor;
  }
  // Verifies `table` on an exclusive cursor (the repair's verify only): no error, and the table valid.
  void ExpectTableValid(const char* table) {
    TZODAVECursor& cursor = Cursor(table);
    cursor.SetExclusive(true);
    std::vector<std::string> lines;
    cursor.OnLog = [&lines](std::string_view line) { lines.emplace_back(line); };
    bool valid = false;
    EXPECT_EQ(EngineErrorOf([&] { valid = cursor.RepairTable(true, false, false, false, false, false); }), 0)
        << table;
    EXPECT_TRUE(valid) << table << ": " << (lines.size() > 2 ? lines[1] : "");
    cursor.Destroy();
  }

  TZODAVEPosixOSLayer posix;
  TZODAVEEngineManager engine;
  TZODAVEEngineManagerHandOver hand_over{engine};
  TFakeSessionOwner session{engine};
  std::unique_ptr<TZODAVEDatabaseManager> database;
};

}  // namespace orvelle::db::engine_testing
