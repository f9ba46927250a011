// What the SQL engine's tests share: an engine over the real operating-system layer with a fake session and one
// database (in memory or in a fresh folder), and the engine error an action raises.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "db/engine/database/database_manager.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tests/support/database_fakes.h"
#include "db/lib/base/engine_error.h"
#include "db/lib/os/posix_os.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db::sql_testing {

struct StatementRig {
  TZODAVEPosixOSLayer posix;
  TZODAVEEngineManager engine{posix};
  engine_testing::TFakeSessionOwner session{engine};
  test_support::TempDir dir{"orvelle-sql-statement"};
  std::unique_ptr<TZODAVEDatabaseManager> database;

  explicit StatementRig(bool in_memory = true, bool is_server = false) {
    engine.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
    session.is_server = is_server;
    database = in_memory ? std::make_unique<TZODAVEDatabaseManager>(session, "", "Memory")
                         : std::make_unique<TZODAVEDatabaseManager>(session, dir.path(), "shop");
  }
};

// The engine error action raises, if any.
inline std::optional<EZODAVEEngineError> ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EZODAVEEngineError& e) {
    return e;
  }
  return std::nullopt;
}

}  // namespace orvelle::db::sql_testing
