// The session component's database list: finding, opening and closing databases by name.
#include <algorithm>
#include <memory>

#include "db/components/session/database.h"
#include "db/components/session/session.h"
#include "db/engine/database/database_manager.h"
#include "db/lib/text/locale_compare.h"
#include "db/lib/os/path_routines.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::db {

int TZODAVESession::DatabaseCount() const {
  TZODAVECriticalSectionGuard guard(database_section_);
  return static_cast<int>(databases_.size());
}

// The index must lie from 0 to count - 1: with three databases, 2 is the last valid one, and -1 or
// 3 throws. The lock ends on return, so it does not protect the database behind the reference.
TZODAVEDatabase& TZODAVESession::Databases(int index) const {
  TZODAVECriticalSectionGuard guard(database_section_);
  if (index < 0 || index >= static_cast<int>(databases_.size())) {
    throw rtl::EListError("List index out of bounds (" + std::to_string(index) + ")");
  }
  return *databases_[static_cast<std::size_t>(index)];
}

void TZODAVESession::AddDatabase(TZODAVEDatabase& database) {
  TZODAVECriticalSectionGuard guard(database_section_);
  // The list holds plain pointers, and a second add of the same object changes nothing.
  if (std::find(databases_.begin(), databases_.end(), &database) == databases_.end()) {
    databases_.push_back(&database);
  }
}

void TZODAVESession::RemoveDatabase(TZODAVEDatabase& database) {
  TZODAVECriticalSectionGuard guard(database_section_);
  std::erase(databases_, &database);
}

TZODAVEDatabase* TZODAVESession::FindDatabaseWhere(
    const std::function<bool(const TZODAVEDatabase&)>& matches) const {
  TZODAVECriticalSectionGuard guard(database_section_);
  for (TZODAVEDatabase* database : databases_) {
    // The predicate runs under the lock, and the earliest added match wins.
    if (matches(*database)) return database;
  }
  return nullptr;
}

// Names compare without case (CompareNames); a "\" is read as "/", as the database component stores its name.
TZODAVEDatabase* TZODAVESession::FindDatabase(std::string_view name) const {
  const std::string wanted = NormalizePathDelimiters(name);
  return FindDatabaseWhere([&](const TZODAVEDatabase& database) {
    // A database without a name counts only when it is temporary, so an empty name does not find
    // an unnamed permanent one.
    return (!database.DatabaseName().empty() || database.Temporary()) &&
           CompareNames(database.DatabaseName(), wanted) == 0;
  });
}

TZODAVEDatabase* TZODAVESession::FindDatabaseForOpen(std::string_view name) const {
  const std::string wanted = NormalizePathDelimiters(name);
  TZODAVEDatabase* found = FindDatabaseWhere(
      [&](const TZODAVEDatabase& database) { return CompareNames(database.DatabaseName(), wanted) == 0; });
  return found != nullptr ? found : FindDatabase(name);
}

// Each successful call adds one reference that the caller gives back through CloseDatabase, as
// GetTableNames does.
TZODAVEDatabase& TZODAVESession::OpenDatabase(std::string_view name) {
  SetActive(true);
  TZODAVEDatabase* database = FindDatabaseForOpen(name);
  if (database == nullptr) {
    // Owned by this session (its component owner) from here on.
    auto created = std::make_unique<TZODAVEDatabase>(this);
    // The temporary mark lets CloseDatabase and DropConnections delete this object later and keeps
    // it out of GetDatabaseNames.
    created->SetTemporary(true);
    created->SetDatabaseName(name);
    if (session_type_ == stRemote) {
      created->SetRemoteDatabase(name);
    } else if (IsDirectoryPath(name) && !IsInMemoryDatabaseName(name)) {
      created->SetDirectory(name);
    }
    created->SetKeepConnection(keep_connections_);
    database = created.release();
  }
  database->Open();
  // Counted only after Open returns, so an Open that throws adds no reference.
  database->IncRefCount();
  return *database;
}

// Only the last reference has an effect: a count of 2 drops to 1 and returns, a count of 1 drops
// to 0 and closes or deletes. A temporary database may be gone afterwards, so the reference must
// not be used again.
void TZODAVESession::CloseDatabase(TZODAVEDatabase& database) {
  if (database.RefCount() <= 0) return;
  database.DecRefCount();
  if (database.RefCount() > 0 || database.KeepConnection()) return;
  if (!database.Temporary()) {
    database.Close();
  } else if (!database.IsDestroying()) {
    delete &database;
  }
}

void TZODAVESession::DropConnections() {
  std::vector<TZODAVEDatabase*> databases;
  {
    TZODAVECriticalSectionGuard guard(database_section_);
    // Working on a copy lets the deletions run without the lock and without disturbing the loop.
    databases = databases_;
  }
  for (auto it = databases.rbegin(); it != databases.rend(); ++it) {
    if ((*it)->Temporary() && (*it)->RefCount() == 0) delete *it;
  }
}

void TZODAVESession::GetDatabaseNames(rtl::StringList& list) const {
  rtl::StringList names;
  {
    TZODAVECriticalSectionGuard guard(database_section_);
    for (const TZODAVEDatabase* database : databases_) {
      if (!database->Temporary()) names.Add(database->DatabaseName());
    }
  }
  names.Sort();
  list.Assign(names);
}

void TZODAVESession::GetTableNames(std::string_view database_name, rtl::StringList& list) {
  list.BeginUpdate();
  // Emptied before the open, so a failed open leaves no old names behind.
  list.Clear();
  list.EndUpdate();
  TZODAVEDatabase& database = OpenDatabase(database_name);
  try {
    if (database.Handle() != nullptr) database.Handle()->ListTableNames(list);
  } catch (...) {
    CloseDatabase(database);
    throw;
  }
  CloseDatabase(database);
}

}  // namespace orvelle::db
