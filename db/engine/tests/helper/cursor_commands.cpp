/*
 * Turns text commands into calls on one cursor, and the results or engine errors into short text
 * answers. Run passes over commands without the "cursor-" prefix, hands the rest to Perform and
 * converts engine errors; Do is the entry for a whole line. Session, database manager and cursor
 * live together in State, which cursor-open replaces as a whole, so the commands that work on the
 * cursor need a cursor-open that succeeded. Locking and unlocking are separate commands, so a lock
 * can stay held from one command to the next.
 */
#include "db/engine/tests/helper/cursor_commands.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/record_writer.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tests/support/database_fakes.h"
#include "db/lib/base/engine_error.h"
#include "db/lib/os/fault_os.h"
#include "db/lib/base/little_endian.h"

namespace orvelle::db {
namespace {

std::string Flag(bool value) { return value ? "1" : "0"; }

int32_t Number(const std::string& text) { return static_cast<int32_t>(std::stol(text)); }

// Reads every record from the start: "<rows> <least> <greatest>" of the first field (see cursor-scan).
std::string Scan(TZODAVECursor& cursor) {
  std::vector<uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()), 0);
  int64_t rows = 0;
  // Empty until the first value arrives, which then seeds both, so 0 never mixes with real data:
  // values 7 and 9 give "2 7 9", not a least of 0.
  std::optional<int32_t> least, greatest;
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == 0) {
    ++rows;
    uint8_t value[16] = {};
    bool blank = false;
    cursor.GetField(1, record.data(), blank, value);
    // The row is already counted, only its value is left out: 5, NULL, 2 gives "3 2 5".
    if (blank) continue;
    const int32_t number = GetLittleEndian<int32_t>(value);
    least = std::min(least.value_or(number), number);
    greatest = std::max(greatest.value_or(number), number);
  }
  return std::to_string(rows) + " " + std::to_string(least.value_or(0)) + " " + std::to_string(greatest.value_or(0));
}

}  // namespace

// The write lock is released on both paths: on an exception the catch block unlocks and rethrows,
// so the caller sees the error and the table does not stay locked for other sessions.
void AppendRecordThrough(TZODAVECursor& cursor) {
  cursor.WriteLockTable();
  try {
    TZODAVERecord* record = cursor.AllocateRecord();
    record->SetStatus(kRecordActive);
    record->SetIsDirty(true);
    cursor.PutRecord(record);
    cursor.IncRecordCount();
    // Flushed while the write lock is still held; unlocking first would let another writer in
    // before the record and the header were written out.
    cursor.FlushBuffers(/*force_flush=*/false, false, /*force_data_header=*/true, false, false);
  } catch (...) {
    cursor.WriteUnlockTable();
    throw;
  }
  cursor.WriteUnlockTable();
}

// Members are destroyed in reverse order, so the database, and with it the cursor it owns, goes
// before the session it was built on.
struct CursorCommands::State {
  State(TZODAVEEngineManager& engine, const std::string& folder)
      : session(engine), database(std::make_unique<TZODAVEDatabaseManager>(session, folder, "db")) {}
  engine_testing::TFakeSessionOwner session;
  std::unique_ptr<TZODAVEDatabaseManager> database;  // Owns the cursor.
  TZODAVECursor* cursor = nullptr;                   // The open cursor (owned by the database), null when none.
};

CursorCommands::CursorCommands(TZODAVEEngineManager& engine, TZODAVEFaultOSLayer* fault)
    : engine_(engine), fault_(fault) {}

// Defined here because the unique_ptr can only delete State where the struct is complete.
CursorCommands::~CursorCommands() = default;

TZODAVECursor* CursorCommands::Cursor() { return state_ ? state_->cursor : nullptr; }

std::string CursorCommands::Do(const std::string& line) {
  std::istringstream in(line);
  std::string command, argument;
  in >> command >> argument;
  return Run(command, argument, in).value_or("?");
}

std::optional<std::string> CursorCommands::Run(const std::string& command, const std::string& argument,
                                               std::istringstream& in) {
  // nullopt lets a caller offer the command to another group, while an unknown name with the
  // prefix gets "?" from Perform.
  if (!command.starts_with("cursor-")) return std::nullopt;
  try {
    return Perform(command, argument, in);
  } catch (const EZODAVEEngineError& e) {
    return "E" + std::to_string(e.ErrorCode());
  }
}

std::string CursorCommands::Perform(const std::string& command, const std::string& argument,
                                    std::istringstream& in) {
  if (command == "cursor-open") {
    std::string table, flags;
    in >> table >> flags;
    // The old state goes first: assignment alone would build the new database manager while the
    // old one still had its cursor open.
    state_.reset();
    state_ = std::make_unique<State>(engine_, argument);
    TZODAVECursor& cursor = TZODAVECursor::Create(*state_->database);
    cursor.SetTableName(table);
    cursor.SetExclusive(flags == "x");
    cursor.OpenCursor();
    // Set only after OpenCursor returned. If opening throws, the state exists but its cursor stays
    // null, and later cursor commands answer "E0".
    state_->cursor = &cursor;
    return "ok";
  }
  // This command and cursor-sleeps need only the fault layer, so they stand before the check for
  // an open cursor.
  if (command == "cursor-clock") {
    if (fault_ == nullptr) return "E0";
    fault_->UseTestClock(static_cast<uint32_t>(std::stoul(argument)));
    return "ok";
  }
  if (command == "cursor-sleeps") {
    if (fault_ == nullptr) return "E0";
    return std::to_string(fault_->CallCount(TZODAVEOSCall::kSleep));
  }
  if (!state_ || state_->cursor == nullptr) return "E0";
  TZODAVECursor& cursor = *state_->cursor;
  if (command == "cursor-settings") {
    engine_testing::ApplyLockSettings(state_->session, engine_, argument, in);
    return "ok";
  }
  if (command == "cursor-lockrecord") {
    try {
      cursor.LockRecord(Number(argument));
    } catch (...) {
      // The read lock is given back on failure too, before Run turns an engine error into the
      // answer.
      cursor.ReadUnlockTable();
      throw;
    }
    cursor.ReadUnlockTable();
    return "ok";
  }
  if (command == "cursor-unlockrecord") {
    cursor.UnlockRecord(Number(argument));
    return "ok";
  }
  if (command == "cursor-append") {
    AppendRecordThrough(cursor);
    return std::to_string(cursor.TotalRecordCount());
  }
  if (command == "cursor-write") {
    engine_testing::RecordWriter writer(cursor);
    std::vector<uint8_t> record = writer.NewRecord();
    uint8_t value[4];
    // The field is passed as four little-endian bytes, the form in which Scan reads it back.
    PutLittleEndian<int32_t>(value, Number(argument));
    cursor.PutField(1, record.data(), value);
    return std::to_string(writer.Write(record));
  }
  if (command == "cursor-modify") {
    std::string value_text;
    in >> value_text;
    engine_testing::RecordWriter writer(cursor);
    std::vector<uint8_t> record = writer.NewRecord();
    uint8_t value[4];
    PutLittleEndian<int32_t>(value, Number(value_text));
    cursor.PutField(1, record.data(), value);
    writer.Modify(Number(argument), record);
    return "ok";
  }
  if (command == "cursor-delete") {
    engine_testing::RecordWriter(cursor).Delete(Number(argument));
    return "ok";
  }
  if (command == "cursor-readlock") return Flag(cursor.ReadLockTableNoSync());
  if (command == "cursor-changed") return Flag(cursor.PerformChangeDetection());
  if (command == "cursor-count") return std::to_string(cursor.TotalRecordCount());
  if (command == "cursor-scan") return Scan(cursor);
  if (command == "cursor-startread") {
    cursor.StartRead();
  } else if (command == "cursor-readunlock") {
    cursor.ReadUnlockTable();
  } else if (command == "cursor-writelock") {
    cursor.WriteLockTable();
  } else if (command == "cursor-writeunlock") {
    cursor.WriteUnlockTable();
  } else if (command == "cursor-close") {
    // Cleared before Destroy, so no later command can reach the cursor even if Destroy throws. The
    // database manager stays until the next cursor-open or the end of this object.
    state_->cursor = nullptr;
    cursor.Destroy();
  } else {
    return "?";
  }
  return "ok";
}

}  // namespace orvelle::db
