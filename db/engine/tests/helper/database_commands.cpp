/*
 * Runs text commands against one database manager and the tables taken into use on it, and answers
 * each with a short text. Run sends "fault-" commands to PerformFault, which needs only the fault
 * layer, and "db-" commands to Perform, whose engine errors it turns into answers. State holds the
 * session, the database and one entry for each table use; db-open replaces it as a whole, and the
 * other "db-" commands need it. Locks and transactions carry over from one command to the next
 * until another command ends them.
 */
#include "db/engine/tests/helper/database_commands.h"

#include <csignal>
#include <map>

#include "db/engine/database/database_manager.h"
#include "db/engine/tablemanager/table_manager.h"
#include "db/engine/tests/support/database_fakes.h"
#include "db/engine/tests/support/table_workload.h"
#include "db/lib/base/engine_error.h"
#include "db/lib/os/fault_os.h"
#include "platform/rtl/string_list.h"

namespace orvelle::db {
namespace {

std::string Flag(bool value) { return value ? "1" : "0"; }

int32_t Number(const std::string& text) { return static_cast<int32_t>(std::stol(text)); }

}  // namespace

struct DatabaseCommands::State {
  State(TZODAVEEngineManager& engine, const std::string& folder)
      : session(engine), database(std::make_unique<TZODAVEDatabaseManager>(session, folder, "db")) {}
  ~State() {
    // The cursors' uses go first, as a session closes its cursors before its databases.
    for (auto& [name, table] : tables) {
      // Caught table by table, so one failed close does not keep the others from being closed and
      // no exception leaves the destructor, which would end the process.
      try {
        database->CloseTable(*table, true, false, false, false);
      } catch (...) {
        // A failed last flush is the table's own business here.
      }
    }
  }
  engine_testing::TFakeSessionOwner session;
  std::unique_ptr<TZODAVEDatabaseManager> database;
  // A multimap because one table can be in use several times: two db-table commands on the same
  // name make two entries, and each db-close gives back one.
  std::multimap<std::string, TZODAVETableManager*> tables;  // One entry per use taken with db-table.
};

DatabaseCommands::DatabaseCommands(TZODAVEEngineManager& engine, TZODAVEFaultOSLayer* fault)
    : engine_(engine), fault_(fault) {}

DatabaseCommands::~DatabaseCommands() = default;

TZODAVEDatabaseManager* DatabaseCommands::Database() { return state_ ? state_->database.get() : nullptr; }

// With several uses under one name this returns the manager of one of them.
TZODAVETableManager* DatabaseCommands::Table(const std::string& name) {
  if (!state_) return nullptr;
  const auto it = state_->tables.find(name);
  return it == state_->tables.end() ? nullptr : it->second;
}

// Turns a missing table into an engine error, so Perform needs no null checks and Run produces the
// answer.
TZODAVETableManager& DatabaseCommands::Used(const std::string& name) {
  TZODAVETableManager* table = Table(name);
  if (table == nullptr) throw EZODAVEEngineError(0, "no such table in use");
  return *table;
}

std::string DatabaseCommands::Do(const std::string& line) {
  std::istringstream in(line);
  std::string command, argument;
  in >> command >> argument;
  return Run(command, argument, in).value_or("?");
}

std::optional<std::string> DatabaseCommands::Run(const std::string& command, const std::string& argument,
                                                 std::istringstream& in) {
  if (command.starts_with("fault-")) return PerformFault(command, argument);
  if (!command.starts_with("db-")) return std::nullopt;
  try {
    return Perform(command, argument, in);
  } catch (const EZODAVEEngineError& e) {
    return "E" + std::to_string(e.ErrorCode());
  }
}

std::string DatabaseCommands::PerformFault(const std::string& command, const std::string& argument) {
  if (fault_ == nullptr) return "E0";
  if (command == "fault-stop") {
    // SIGKILL cannot be caught: no destructor runs and no buffer is flushed, so the files stay as
    // the writes before this one left them. It ends whichever process runs the command.
    fault_->SetStopPoint(Number(argument), TZODAVEStopMode::kBeforeWrite, [] { raise(SIGKILL); });
    return "ok";
  }
  if (command == "fault-clearlog") {
    fault_->ClearCallLog();
    return "ok";
  }
  if (command == "fault-writes-before") {
    // Walks the log in order and skips calls that are not writes. Writes to a, b, then c give 2
    // for the text "c", and 3 for a text that no path contains.
    int writes = 0;
    for (const TZODAVEOSCallRecord& call : fault_->CallLog()) {
      if (call.kind != TZODAVEOSCall::kWrite) continue;
      if (call.path.find(argument) != std::string::npos) break;
      ++writes;
    }
    return std::to_string(writes);
  }
  return "?";
}

std::string DatabaseCommands::Perform(const std::string& command, const std::string& argument,
                                      std::istringstream& in) {
  if (command == "db-open") {
    // Destroys the old state first, so its tables are closed before the new manager is built.
    state_.reset();
    state_ = std::make_unique<State>(engine_, argument);
    return "ok";
  }
  if (!state_) return "E0";
  TZODAVEDatabaseManager& database = *state_->database;
  if (command == "db-settings") {
    engine_testing::ApplyLockSettings(state_->session, engine_, argument, in);
    return "ok";
  }
  if (command == "db-table") {
    std::string flags;
    in >> flags;
    TZODAVETableManager& table = database.OpenTable(argument, argument, flags == "x", false, false, false, false, true);
    // Recorded only once OpenTable has returned, so a failed open leaves no use to give back.
    state_->tables.emplace(argument, &table);
    return "ok";
  }
  if (command == "db-close") {
    const auto it = state_->tables.find(argument);
    if (it == state_->tables.end()) return "E0";
    TZODAVETableManager* table = it->second;
    // Taken out before the close: if CloseTable throws, the destructor of State does not close the
    // same use a second time.
    state_->tables.erase(it);
    database.CloseTable(*table, true, false, false, false);
    return "ok";
  }
  if (command == "db-start") {
    rtl::StringList names;
    // Run has already split off the first table name, so it is added before those left in the
    // stream.
    if (!argument.empty()) names.Add(argument);
    for (std::string name; in >> name;) names.Add(name);
    // Without names a null pointer is passed rather than an empty list; that selects the whole
    // database.
    database.StartTransaction(false, names.Count() > 0 ? &names : nullptr);
    return "ok";
  }
  if (command == "db-commit") {
    int force = 0;
    in >> force;
    // The command gives release first and force second, the call takes them the other way round:
    // "db-commit 1 0" becomes CommitTransaction(false, true, false). A missing second number
    // counts as 0.
    database.CommitTransaction(force != 0, Number(argument) != 0, false);
    return "ok";
  }
  if (command == "db-rollback") {
    database.RollbackTransaction(false);
    return "ok";
  }
  // From here on the argument names a table in use. The lookup comes before the command is
  // compared, so an unknown command reaches "?" only with such a table.
  TZODAVETableManager& table = Used(argument);
  if (command == "db-workload") {
    int32_t from = 0, to = 0;
    in >> from >> to;
    // Both ends are included: 3 to 5 runs operations 3, 4 and 5, and a range with from above to
    // runs none.
    for (int32_t j = from; j <= to; ++j) engine_testing::RunLockedWorkloadOperation(table, j);
    return "ok";
  }
  if (command == "db-count") {
    table.ReadLockTable();
    const int32_t count = table.RecordCount();
    table.ReadUnlockTable();
    return std::to_string(count);
  }
  // The read lock stays held after the answer, until db-readunlock gives it back.
  if (command == "db-readlock") return Flag(table.ReadLockTable());
  if (command == "db-lockrecord") {
    std::string number;
    in >> number;
    const bool dropped = table.LockRecord(Number(number));
    table.ReadUnlockTable();  // LockRecord leaves the read lock it took for its caller.
    return Flag(dropped);
  }
  if (command == "db-readunlock") {
    table.ReadUnlockTable();
  } else if (command == "db-unlockrecord") {
    std::string number;
    in >> number;
    table.UnlockRecord(Number(number));
  } else {
    return "?";
  }
  return "ok";
}

}  // namespace orvelle::db
