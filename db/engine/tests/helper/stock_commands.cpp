// The test helper's stock-table commands.
#include "db/engine/tests/helper/stock_commands.h"

#include <cstdint>
#include <iostream>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/stock_table.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tests/support/commit_workload.h"
#include "db/engine/tests/support/database_fakes.h"
#include "db/engine/tests/support/swap_workload.h"
#include "db/lib/base/engine_error.h"

namespace orvelle::db {
namespace {

// Both ends of the range are included, and one pair of cursors serves all the transactions. Each
// transaction builds on the rows of earlier ones: t = 3 changes item 2 and deletes item 1, so a
// start above 1 needs the tables as transaction from - 1 left them. With from above to, the answer
// is just "end".
std::string RunCommitWorkload(TZODAVEEngineManager& engine, const std::string& folder, std::istringstream& in) {
  int32_t from = 0, to = 0, force = 0;
  in >> from >> to >> force;
  engine_testing::TFakeSessionOwner session(engine);
  TZODAVEDatabaseManager database(session, folder, "helper");
  try {
    TZODAVECursor& items = TZODAVECursor::Create(database);
    items.SetTableName(engine_testing::kCommitItems);
    items.OpenCursor();
    TZODAVECursor& tally = TZODAVECursor::Create(database);
    tally.SetTableName(engine_testing::kCommitTally);
    tally.OpenCursor();
    for (int32_t t = from; t <= to; ++t) {
      engine_testing::RunCommitTransaction(database, items, tally, t, force != 0);
      // std::endl flushes, so the line gets out before the next transaction starts and survives a
      // kill of the process.
      std::cout << "done " << t << std::endl;
    }
    items.Destroy();
    tally.Destroy();
  } catch (const EZODAVEEngineError& e) {
    return "error " + std::to_string(e.ErrorCode());
  }
  return "end";
}

// The replacement of the swap workload's table: "alter", "optimize" or "restore".
std::string RunSwapCommand(TZODAVEEngineManager& engine, const std::string& folder, std::istringstream& in) {
  std::string operation;
  in >> operation;
  engine_testing::TFakeSessionOwner session(engine);
  TZODAVEDatabaseManager database(session, folder, "helper");
  try {
    if (operation == "alter") {
      engine_testing::RunSwapAlter(database);
    } else if (operation == "optimize") {
      engine_testing::RunSwapOptimize(database);
    } else if (operation != "restore" || !engine_testing::RunSwapRestore(database)) {
      return "error 0";
    }
  } catch (const EZODAVEEngineError& e) {
    return "error " + std::to_string(e.ErrorCode());
  }
  return "end";
}

}  // namespace

// The two helpers above read their own remaining words from the stream, so nothing may be taken
// from it before they are called.
std::optional<std::string> RunStockCommand(TZODAVEEngineManager& engine, const std::string& command,
                                           const std::string& argument, std::istringstream& in) {
  if (command == "commit-workload") return RunCommitWorkload(engine, argument, in);
  if (command == "swap") return RunSwapCommand(engine, argument, in);
  if (command != "stock-workload") return std::nullopt;
  std::string table;
  uint32_t seed = 0;
  int32_t count = 0;
  std::string journal;
  in >> table >> seed >> count >> journal;
  engine_testing::TFakeSessionOwner session(engine);
  TZODAVEDatabaseManager database(session, argument, "helper");
  // The last word is optional: without it the read fails, journal stays empty and the database
  // keeps its default.
  if (journal == "nojournal") database.SetCommitJournal(false);
  try {
    TZODAVECursor& cursor = TZODAVECursor::Create(database);
    cursor.SetTableName(table);
    cursor.OpenCursor();
    for (int32_t step = 1; step <= count; ++step) {
      // The step number goes in with the seed, and steps count from 1, so a count of 0 does
      // nothing but open and destroy the cursor.
      engine_testing::RunStockStep(cursor, seed, step);
      // Printed and flushed only once the step has returned: if "step 4" is the last line seen,
      // step 4 finished and step 5 may have been under way.
      std::cout << "step " << step << std::endl;
    }
    cursor.Destroy();
  } catch (const EZODAVEEngineError& e) {
    return "error " + std::to_string(e.ErrorCode());
  }
  return "end";
}

}  // namespace orvelle::db
