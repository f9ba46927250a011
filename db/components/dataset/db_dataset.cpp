// The database-bound dataset: its names, the database-use flags that hold the database, and the full table name.
#include "db/components/dataset/db_dataset.h"

#include <utility>

#include "db/components/session/database.h"
#include "db/components/engine/engine_instance.h"
#include "db/components/session/session.h"
#include "db/components/engine/unit_globals.h"
#include "db/engine/database/database_manager.h"
#include "db/lib/os/path_routines.h"
#include "platform/data/db_errors.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::db {
namespace {

constexpr std::string_view kDatabaseOpenText = "Cannot perform this operation on an open database";

}  // namespace

TZODAVEDBDataSet::TZODAVEDBDataSet(std::string_view name, rtl::Component* owner) : TZODAVEDataSet(name, owner) {}

TZODAVEDBDataSet::~TZODAVEDBDataSet() {
  // Closing here still reaches this class's CloseCursor, which gives flag 0 back.
  DestroyDataSet();
  // Closing gives back flag 0 alone, so another flag such as 3 or 6 can still hold the database
  // here, and its client list would keep a dataset that no longer exists.
  ReleaseDatabase();
}

// Drops whatever flags remain in one step instead of clearing them singly through SetDBFlag. An
// exception from the database goes to the handler, since one leaving this noexcept function would
// end the program.
void TZODAVEDBDataSet::ReleaseDatabase() noexcept {
  if (database_ == nullptr) return;
  db_flags_ = 0;
  TZODAVEDatabase* database = std::exchange(database_, nullptr);
  try {
    database->UnRegisterClient(static_cast<data::TDataSet*>(this));
    CloseDatabase(database);
  } catch (...) {
    rtl::HandleException(std::current_exception());
  }
}

// ---- Names

void TZODAVEDBDataSet::SetDatabaseName(std::string_view value) {
  if (IsLoading()) {
    database_name_ = std::string(value);
    return;
  }
  // Normalised before the comparison, so setting "a\b" over a stored "a/b" counts as no change and
  // passes even on an open dataset.
  std::string name = NormalizePathDelimiters(value);
  if (name == database_name_) return;
  CheckInactive();
  // A closed dataset gets past CheckInactive yet may hold the database through another flag, for
  // example flag 6 during a provider transaction. Renaming then would leave database_name_ naming
  // a different database from the one held.
  if (database_ != nullptr) data::DatabaseError(kDatabaseOpenText);
  database_name_ = std::move(name);
  DataEvent(data::dePropertyChange, 0);
}

void TZODAVEDBDataSet::SetSessionName(std::string_view value) {
  if (IsLoading()) {
    session_name_ = std::string(value);
    return;
  }
  if (value == session_name_) return;
  CheckInactive();
  session_name_ = std::string(value);
  DataEvent(data::dePropertyChange, 0);
}

TZODAVEDatabaseManager* TZODAVEDBDataSet::DBHandle() const {
  return database_ != nullptr ? database_->Handle() : nullptr;
}

// FindSession answers an unknown name with null, where GetSessionByName in OpenDatabase raises, so
// this lookup can fall through to the default session.
TZODAVESession* TZODAVEDBDataSet::DBSession() const {
  if (database_ != nullptr && database_->Session() != nullptr) return database_->Session();
  if (TZODAVEEngineInstance* instance = GetEngineInstance(); instance != nullptr) {
    if (TZODAVESession* session = instance->FindSession(session_name_); session != nullptr) return session;
  }
  return GetDefaultSession();
}

// ---- Holding the database

TZODAVEDatabase& TZODAVEDBDataSet::OpenDatabase() {
  return GetEngineInstance()->GetSessionByName(session_name_).OpenDatabase(database_name_);
}

void TZODAVEDBDataSet::CloseDatabase(TZODAVEDatabase* database) {
  if (database == nullptr || database->Session() == nullptr) return;
  database->Session()->CloseDatabase(*database);
}

void TZODAVEDBDataSet::CloseForDatabase() { Close(); }

void TZODAVEDBDataSet::DatabaseDestroyed(TZODAVEDatabase& database) noexcept {
  if (database_ != &database) return;
  db_flags_ = 0;
  database_ = nullptr;
  database.UnRegisterClient(static_cast<data::TDataSet*>(this));
}

void TZODAVEDBDataSet::EnsureDatabaseSession() {
  if (session_name_.empty() || database_name_.empty()) return;
  TZODAVESession* session = GetEngineInstance()->FindSession(session_name_);
  if (session == nullptr || session->FindDatabase(database_name_) != nullptr) return;
  TZODAVESession* default_session = GetDefaultSession();
  if (default_session == nullptr) return;
  if (TZODAVEDatabase* database = default_session->FindDatabase(database_name_); database != nullptr) {
    database->CheckSessionName(/*required=*/true);
  }
}

// Opens the database on the step from an empty set to the first flag and lets go on the step back
// to empty. With flags 0 and 6 set the set is 0x41; clearing 0 leaves 0x40 and keeps the database,
// clearing 6 then leaves 0 and releases it.
bool TZODAVEDBDataSet::SetDBFlag(int flag, bool value) {
  if (flag < 0 || flag >= kDBFlagCount) return false;
  const bool was_set = DBFlag(flag);
  if (value == was_set) return was_set;
  const auto bit = static_cast<std::uint16_t>(1U << flag);
  if (value) {
    if (db_flags_ == 0) {
      // The rebinding comes first because OpenDatabase asks the session of SessionName for the
      // database, and that session does not know a component still listed under the default one.
      EnsureDatabaseSession();
      TZODAVEDatabase& database = OpenDatabase();
      database_ = &database;
      database.RegisterDataSet(this);
    }
    db_flags_ = static_cast<std::uint16_t>(db_flags_ | bit);
  } else {
    db_flags_ = static_cast<std::uint16_t>(db_flags_ & ~bit);
    if (db_flags_ == 0) {
      TZODAVEDatabase* database = std::exchange(database_, nullptr);
      database->UnRegisterClient(static_cast<data::TDataSet*>(this));
      CloseDatabase(database);
    }
  }
  return was_set;
}

TZODAVEDBDataSet::DatabaseUse::~DatabaseUse() {
  // An outer holder set the flag first and still relies on it, so a nested scope leaves it alone.
  if (was_set_) return;
  try {
    dataset_.SetDBFlag(flag_, false);
  } catch (...) {
    rtl::HandleException(std::current_exception());
  }
}

void TZODAVEDBDataSet::OpenCursor(bool info_query) {
  SetDBFlag(kDBFlagOpen, true);
  TZODAVEDataSet::OpenCursor(info_query);
}

void TZODAVEDBDataSet::CloseCursor() {
  try {
    TZODAVEDataSet::CloseCursor();
  } catch (...) {
    SetDBFlag(kDBFlagOpen, false);
    throw;
  }
  SetDBFlag(kDBFlagOpen, false);
}

// ---- Full table name

std::string FullTableNameIn(const TZODAVEDatabase& database, std::string_view table_name) {
  const TZODAVESession* session = database.Session();
  std::string folder;
  // A remote session takes precedence over an open handle. With the folder "/data" and the table
  // "Notizen" the result is "/data/Notizen".
  if (session != nullptr && session->SessionType() == stRemote) {
    folder = database.RemoteDatabase();
  } else if (database.Handle() != nullptr) {
    folder = database.Handle()->Directory();
  } else {
    folder = database.Directory();
  }
  return AddTrailingPathDelimiter(folder) + std::string(table_name);
}

std::string TZODAVEDBDataSet::FullTableNameOf(std::string_view table_name) const {
  return FullTableNameIn(*database_, table_name);
}

}  // namespace orvelle::db
