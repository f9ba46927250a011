/*
 * Turns text commands into calls on one table manager that has its own fake database and lock
 * manager. A whole line enters through Do, which splits off the first two words; Run filters by
 * prefix and turns engine errors into answers, and Perform does the work. The table-open command
 * builds the state that nearly all the other commands need, and each later one acts on what the
 * earlier ones left, such as locks held or a transaction begun.
 */
#include "db/engine/tests/helper/table_lock_commands.h"

#include "db/engine/locks/database_lock_manager.h"
#include "db/engine/tablemanager/table_manager.h"
#include "db/engine/tables/data_record.h"
#include "db/engine/tests/support/database_fakes.h"
#include "db/lib/base/engine_error.h"
#include "db/lib/os/fault_os.h"

namespace orvelle::db {
namespace {

std::string Flag(bool value) { return value ? "1" : "0"; }

// REQUIRES: text starts with a number, since std::stol throws on other input and Run turns only
// engine errors into answers.
int32_t Number(const std::string& text) { return static_cast<int32_t>(std::stol(text)); }

// Appends a record whose RecordID is `id` and writes it with the headers: its number.
int32_t AppendRecord(TZODAVETableManager& table, int32_t id) {
  const int32_t number = table.GetNextFreeRecordNumber();
  TZODAVERecord* record = nullptr;
  table.GetRecord(nullptr, number, false, kReadDirectionNone, record);
  record->SetOriginalNumber(number);
  record->SetID(id);
  record->SetIsDirty(true);
  table.PutRecord(record);
  table.IncRecordCount();
  table.FlushBuffers(false, false, false, false, false);
  return number;
}

int32_t RecordIDAt(TZODAVETableManager& table, int32_t number) {
  TZODAVERecord* record = nullptr;
  table.GetRecord(nullptr, number, false, kReadDirectionNone, record);
  // The ID is copied out while the record is still held, before PutRecord gives it back.
  const int32_t id = record->ID();
  table.PutRecord(record);
  return id;
}

}  // namespace

// Members are built in this order and destroyed in reverse, so the table goes first and the
// database, from which the other two are built, goes last. The database learns of its lock manager
// only in the constructor body, so the table is opened later, by table-open.
struct TableLockCommands::State {
  State(TZODAVEEngineManager& engine, const std::string& folder, const std::string& table_name)
      : database(engine, folder), locks(database), table(database, table_name) {
    database.lock_manager = &locks;
  }
  engine_testing::TFakeDatabaseOwner database;
  TZODAVEDatabaseLockManager locks;
  TZODAVETableManager table;
};

TableLockCommands::TableLockCommands(TZODAVEEngineManager& engine, TZODAVEFaultOSLayer* fault)
    : engine_(engine), fault_(fault) {}

TableLockCommands::~TableLockCommands() = default;

// The pointer is good until the next table-open, which destroys the table it points to.
TZODAVETableManager* TableLockCommands::Table() { return state_ ? &state_->table : nullptr; }

std::string TableLockCommands::Do(const std::string& line) {
  std::istringstream in(line);
  std::string command, argument;
  in >> command >> argument;
  return Run(command, argument, in).value_or("?");
}

std::optional<std::string> TableLockCommands::Run(const std::string& command, const std::string& argument,
                                                  std::istringstream& in) {
  // The prefix alone claims a command: "table-foo" gets "?" from Perform, while "swap" gets
  // nullopt and can be offered to another command set.
  if (!command.starts_with("table-")) return std::nullopt;
  try {
    return Perform(command, argument, in);
  } catch (const EZODAVEEngineError& e) {
    return "E" + std::to_string(e.ErrorCode());
  }
}

std::string TableLockCommands::Perform(const std::string& command, const std::string& argument,
                                       std::istringstream& in) {
  if (command == "table-open") {
    std::string table_name;
    in >> table_name;
    // Lets go of the old table and lock manager before new ones are built, so this peer never
    // contends with itself.
    state_.reset();
    state_ = std::make_unique<State>(engine_, argument, table_name);
    state_->locks.Open();
    state_->table.OpenTable(/*system_open=*/false, /*do_header_checks=*/true);
    return "ok";
  }
  // Handled ahead of the state check because it needs only the fault layer, so a test can set the
  // clock before opening a table.
  if (command == "table-clock") {
    if (fault_ == nullptr) return "E0";
    fault_->UseTestClock(static_cast<uint32_t>(std::stoul(argument)));
    return "ok";
  }
  if (!state_) return "E0";
  TZODAVETableManager& table = state_->table;
  if (command == "table-settings") {
    // The argument holds the retries and the stream the other three values. The time-outs land in
    // the engine's settings, so they also apply to other users of the same engine.
    engine_testing::ApplyLockSettings(state_->database.FakeSession(), engine_, argument, in);
    return "ok";
  }
  if (command == "table-readlock") return Flag(table.ReadLockTable());
  if (command == "table-writelock") return Flag(table.WriteLockTable());
  if (command == "table-lockrecord") return Flag(table.LockRecord(Number(argument)));
  if (command == "table-locktable") return Flag(table.LockTable());
  if (command == "table-locksem") return Flag(table.LockSemaphore(Number(argument)));
  if (command == "table-unlocksem") return Flag(table.UnlockSemaphore(Number(argument)));
  if (command == "table-append") return std::to_string(AppendRecord(table, Number(argument)));
  if (command == "table-count") return std::to_string(table.RecordCount());
  if (command == "table-id") return std::to_string(RecordIDAt(table, Number(argument)));
  if (command == "table-readunlock") {
    table.ReadUnlockTable();
  } else if (command == "table-writeunlock") {
    table.WriteUnlockTable();
  } else if (command == "table-unlocktable") {
    table.UnlockTable();
  } else if (command == "table-unlockrecord") {
    table.UnlockRecord(Number(argument));
  } else if (command == "table-transaction" && argument == "1") {
    // Only "1" starts a transaction; with any other argument the next branch ends it.
    table.SetInTransaction(true);
  } else if (command == "table-transaction") {
    table.SetInTransaction(false);
    table.UnlockAll(/*transaction_locks=*/true);
  } else {
    return "?";
  }
  return "ok";
}

}  // namespace orvelle::db
