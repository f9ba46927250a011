// The test helper's stock-table commands.
#include "db/engine/tests/helper/stock_commands.h"

#include <cstdint>
#include <iostream>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/stock_table.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tests/support/database_fakes.h"
#include "db/lib/base/engine_error.h"

namespace orvelle::db {

std::optional<std::string> RunStockCommand(TZODAVEEngineManager& engine, const std::string& command,
                                           const std::string& argument, std::istringstream& in) {
  if (command != "stock-workload") return std::nullopt;
  std::string table;
  uint32_t seed = 0;
  int32_t count = 0;
  in >> table >> seed >> count;
  engine_testing::TFakeSessionOwner session(engine);
  TZODAVEDatabaseManager database(session, argument, "helper");
  try {
    TZODAVECursor& cursor = TZODAVECursor::Create(database);
    cursor.SetTableName(table);
    cursor.OpenCursor();
    for (int32_t step = 1; step <= count; ++step) {
      engine_testing::RunStockStep(cursor, seed, step);
      std::cout << "step " << step << std::endl;
    }
    cursor.Destroy();
  } catch (const EZODAVEEngineError& e) {
    return "error " + std::to_string(e.ErrorCode());
  }
  return "end";
}

}  // namespace orvelle::db
