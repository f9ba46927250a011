// The session's open databases: opening (shared by folder), closing (use-counted) and resetting them.
#include <memory>
#include <utility>
#include <vector>

#include "db/engine/database/database_manager.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/session/session_manager.h"
#include "db/engine/session/session_remote.h"
#include "db/lib/text/locale_compare.h"
#include "db/lib/os/path_routines.h"
#include "db/lib/text/string_routines.h"
#include "db/lib/os/system_info.h"
#include "platform/rtl/text.h"

namespace orvelle::db {

namespace {

// Database names are kept to their first 60 bytes (cut at a character boundary).
constexpr int kMaxDatabaseNameBytes = 60;

bool IsMemoryName(std::string_view database_name) { return rtl::SameText(database_name, kInMemoryDatabaseName); }

// The name as the database manager keeps it, trimmed for comparisons.
std::string ComparableName(std::string_view database_name) {
  // The cut comes before the trim, so leading blanks use up part of the 60 bytes, and a blank left
  // at the end by the cut is dropped as well.
  return rtl::Trim(LeftString(database_name, kMaxDatabaseNameBytes));
}

// Both sides are cut and trimmed the same way, so two names that differ only after byte 60 count
// as the same database.
bool SameName(const TZODAVEDatabaseManager& manager, std::string_view database_name) {
  return CompareNames(ComparableName(manager.Name()), ComparableName(database_name)) == 0;
}

}  // namespace

// The result is the key under which OpenDatabase shares managers, so each spelling of a folder is
// brought to one form: the path " C:\data " becomes "C:/data/".
std::string TZODAVESessionManager::DatabaseFolder(std::string_view database_name,
                                                  std::string_view database_path) const {
  const std::string path = NormalizePathDelimiters(rtl::Trim(database_path));
  // A given path wins before the name is looked at: a database named "Memory" that comes with a
  // path lives in that folder.
  if (!path.empty()) return AddTrailingPathDelimiter(path);
  if (IsMemoryName(database_name)) return {};
  return AddTrailingPathDelimiter(NormalizePathDelimiters(rtl::Trim(CurrentDirectory())));
}

// Takes no lock itself; the caller must hold database_section_ while this walks the table. The
// pointers are borrowed and say nothing about whether a manager is still open later.
std::vector<TZODAVEDatabaseManager*> TZODAVESessionManager::RegisteredManagers() const {
  std::vector<TZODAVEDatabaseManager*> managers;
  int32_t handle = 0;
  TZODAVEHandleObject* object = nullptr;
  while (database_managers_.NextObject(handle, object)) {
    managers.push_back(static_cast<TZODAVEDatabaseManager*>(object));
  }
  return managers;
}

TZODAVEDatabaseManager* TZODAVESessionManager::FindDatabaseManager(
    const std::function<bool(TZODAVEDatabaseManager&)>& matches) {
  // The lock covers the search only. The manager found stays valid afterwards because the thread
  // that uses the session is also the one that closes its databases.
  TZODAVECriticalSectionGuard guard(database_section_);
  for (TZODAVEDatabaseManager* manager : RegisteredManagers()) {
    if (matches(*manager)) return manager;
  }
  return nullptr;
}

TZODAVEDatabaseManager& TZODAVESessionManager::AddDatabaseManager(std::string_view folder,
                                                                  std::string_view database_name,
                                                                  bool keep_shared_tables_open) {
  // The unique_ptr keeps the new manager until the last line, so it is freed if registering it
  // raises, as with 512 databases open.
  auto manager = std::make_unique<TZODAVEDatabaseManager>(*this, folder, database_name);
  {
    TZODAVECriticalSectionGuard guard(database_section_);
    database_managers_.AddObject(manager.get(), /*acquire_lock=*/false);
  }
  manager->IncUseCount();
  manager->SetKeepTablesOpen(keep_shared_tables_open);
  return *manager.release();
}

TZODAVEDatabaseManager& TZODAVESessionManager::OpenDatabase(std::string_view database_name,
                                                            std::string_view database_path,
                                                            bool keep_shared_tables_open, bool no_remote_call,
                                                            bool compare_names) {
  if (is_remote_) {
    // The path and compare_names are not passed on: a remote session tells its databases apart by
    // name alone.
    if (!no_remote_call) return RemoteCalls().OpenDatabase(database_name, keep_shared_tables_open);
    TZODAVEDatabaseManager* known =
        FindDatabaseManager([&](TZODAVEDatabaseManager& manager) { return SameName(manager, database_name); });
    if (known == nullptr) return AddDatabaseManager({}, database_name, keep_shared_tables_open);
    // The manager found keeps the keep-tables-open setting of its first opening;
    // keep_shared_tables_open has an effect only when a manager is created. The same holds for the
    // local case below.
    known->IncUseCount();
    return *known;
  }
  const std::string folder = DatabaseFolder(database_name, database_path);
  TZODAVEDatabaseManager* shared = FindDatabaseManager([&](TZODAVEDatabaseManager& manager) {
    // The folder decides first. With "A" open on "data/", opening "B" there returns A's manager
    // with a use count of 2; with compare_names, B gets a manager of its own.
    if (CompareNames(rtl::Trim(manager.Directory()), folder) != 0) return false;
    return !compare_names || SameName(manager, database_name);
  });
  if (shared == nullptr) return AddDatabaseManager(folder, database_name, keep_shared_tables_open);
  shared->IncUseCount();
  return *shared;
}

void TZODAVESessionManager::CloseDatabase(TZODAVEDatabaseManager& manager, bool no_remote_call) {
  {
    TZODAVECriticalSectionGuard guard(database_section_);
    // Each session numbers its managers from its own table, so a handle alone proves nothing; the
    // object found under it must be this very manager.
    if (manager.Handle() == 0 || database_managers_.FindObject(manager.Handle()) != &manager) return;
    if (manager.UseCount() == 0) return;
    manager.DecUseCount();
    // With a count of 2 the close ends here at 1. A manager whose Reset is running is not freed
    // either, since that would pull it away from under the running call.
    if (manager.UseCount() > 0 || manager.Resetting()) return;
    // Unregistering under the lock, before the slower work, keeps other threads from finding a
    // manager that is being taken down.
    database_managers_.RemoveObject(&manager, /*release_lock=*/false);
  }
  std::unique_ptr<TZODAVEDatabaseManager> owned(&manager);
  // Uses remote_calls_ directly, because RemoteCalls() could create a client or raise 11280 just
  // to close a database. The server is told while the manager still exists.
  if (is_remote_ && !no_remote_call && remote_calls_ != nullptr) remote_calls_->CloseDatabase(manager);
  owned->Reset(/*reset_cursors=*/false);
}

void TZODAVESessionManager::ResetDatabaseManagers(bool reset_cursors) {
  // Resetting one database may close another of the session (a prepared SELECT's reset closes the database of its
  // result table, which is then freed), so each one is looked up again by its handle before its turn.
  std::vector<std::pair<int32_t, TZODAVEDatabaseManager*>> managers;
  {
    TZODAVECriticalSectionGuard guard(database_section_);
    for (TZODAVEDatabaseManager* manager : RegisteredManagers()) managers.emplace_back(manager->Handle(), manager);
  }
  for (const auto& [handle, manager] : managers) {
    {
      TZODAVECriticalSectionGuard guard(database_section_);
      // Only the pointer values are compared, so a manager freed in the meantime is skipped
      // without being touched.
      if (database_managers_.FindObject(handle) != manager) continue;
    }
    // Runs without the lock, as a reset may itself close databases. An error ends the loop, and
    // the managers after this one are not reset in this round.
    manager->Reset(reset_cursors);
  }
}

void TZODAVESessionManager::SetDatabaseEventHandlers(const TZODAVEDatabaseEventHandlers& handlers) {
  std::vector<TZODAVEDatabaseManager*> managers;
  {
    TZODAVECriticalSectionGuard guard(database_section_);
    managers = RegisteredManagers();
  }
  const TZODAVECursorEventHandlers cursor_handlers{.stepped_progress = handlers.stepped_progress,
                                                   .log = handlers.log,
                                                   .progress = handlers.progress,
                                                   .data_lost = handlers.data_lost,
                                                   .filter = handlers.filter};
  const TZODAVEStatementEventHandlers statement_handlers{.stepped_progress = handlers.stepped_progress,
                                                         .log = handlers.log,
                                                         .progress = handlers.progress,
                                                         .data_lost = handlers.data_lost,
                                                         .abort_progress = handlers.abort_progress};
  for (TZODAVEDatabaseManager* manager : managers) {
    // An empty handler replaces a set one too, so passing a default-constructed bundle takes the
    // handler away.
    manager->OnSteppedProgress = handlers.stepped_progress;
    manager->SetCursorEventHandlers(cursor_handlers);
    manager->SetStatementEventHandlers(statement_handlers);
  }
}

bool TZODAVESessionManager::HasOpenDirectories() const {
  TZODAVECriticalSectionGuard guard(database_section_);
  int32_t handle = 0;
  TZODAVEHandleObject* object = nullptr;
  // One step of the walk is enough: it succeeds as soon as the table holds any manager.
  return database_managers_.NextObject(handle, object);
}

}  // namespace orvelle::db
