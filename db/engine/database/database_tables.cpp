// The tables of a database: listing, creating, opening, closing, renaming, deleting and looking them up, over the
// list of open table managers sorted by trimmed name without case.
#include <algorithm>
#include <cassert>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include "db/engine/database/database_manager.h"
#include "db/engine/database/swap_journal.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/files/file_registry.h"
#include "db/engine/locks/database_lock_manager.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/text/locale_compare.h"
#include "db/lib/os/path_routines.h"
#include "db/lib/text/string_routines.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/text.h"

namespace orvelle::db {

namespace {

// A client use is counted when a table is neither a result set nor a source table, or both.
bool CountsClientUse(bool is_result_set, bool is_source_table) { return is_result_set == is_source_table; }

// Restores the database's keep-tables-open flag on every path out of a scope that cleared it.
class KeepTablesOpenOff {
 public:
  // The flag is read into was_ before the body clears it, so nested scopes unwind properly: an
  // inner one saves false and puts false back, and the outermost restores the original value.
  explicit KeepTablesOpenOff(TZODAVEDatabaseManager& database)
      : database_(database), was_(database.KeepTablesOpen()) {
    database_.SetKeepTablesOpen(false);
  }
  ~KeepTablesOpenOff() { database_.SetKeepTablesOpen(was_); }
  // A copy would write the saved flag back a second time, at a moment when the database may have
  // moved on to another value.
  KeepTablesOpenOff(const KeepTablesOpenOff&) = delete;
  KeepTablesOpenOff& operator=(const KeepTablesOpenOff&) = delete;

 private:
  TZODAVEDatabaseManager& database_;  // Borrowed.
  bool was_;                          // The flag before.
};

}  // namespace

// Callers may pass a name with blanks, a path or the extension; all of them reduce to the one key
// that the lists are searched by. The base name is trimmed again before the cut, so that leading
// blanks do not use up part of kMaxNameLength. Only the extension handed in depends on
// is_temporary, so a temporary and a permanent table with the same base name share one key.
std::string TZODAVEDatabaseManager::TableKey(std::string_view table_name, bool is_temporary) {
  const TZODAVEEngineSettings& settings = Engine().Settings();
  const std::string& extension = is_temporary ? settings.DataTempExtension : settings.DataExtension;
  const std::string base = ExtractFileBaseName(NormalizePathDelimiters(rtl::Trim(table_name)), extension);
  return LeftString(rtl::Trim(base), kMaxNameLength);
}

// Binary search, valid only while the list stays sorted by the same CompareNames over trimmed
// names. On a miss, position is where the name belongs: with Accounts, Customers, Orders and a
// search for Invoices, mid 1 is smaller so low becomes 2, mid 2 is greater so high becomes 1, and
// position is 2, between Customers and Orders. An empty list gives 0.
bool TZODAVEDatabaseManager::FindTableManager(std::string_view name, int32_t& position) const {
  const std::string wanted = rtl::Trim(name);
  int32_t low = 0;
  int32_t high = static_cast<int32_t>(table_managers_.size()) - 1;
  position = 0;
  while (low <= high) {
    const int32_t mid = low + (high - low) / 2;
    const int order = CompareNames(rtl::Trim(table_managers_[static_cast<size_t>(mid)]->BaseTableName()), wanted);
    if (order == 0) {
      position = mid;
      return true;
    }
    if (order < 0) {
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  position = low;  // The insertion point.
  return false;
}

// The caller must have made sure that the name is not listed. The position is searched for here,
// not handed in, because the list may have changed since the caller's own search. The reference
// returned stays good when later inserts shift the list, since only the owning pointers move, not
// the managers.
TZODAVETableManager& TZODAVEDatabaseManager::InsertTableManager(std::unique_ptr<TZODAVETableManager> table_manager) {
  int32_t position = 0;
  [[maybe_unused]] const bool listed = FindTableManager(table_manager->BaseTableName(), position);
  assert(!listed);
  const auto it = table_managers_.insert(table_managers_.begin() + position, std::move(table_manager));
  return **it;
}

// Ownership passes to the caller, and a caller that ignores the result destroys the manager at
// once. Entries after the position move down by one, so positions found earlier no longer hold.
std::unique_ptr<TZODAVETableManager> TZODAVEDatabaseManager::ExtractTableManager(int32_t position) {
  const auto it = table_managers_.begin() + position;
  std::unique_ptr<TZODAVETableManager> extracted = std::move(*it);
  table_managers_.erase(it);
  // The transaction's list holds plain pointers. The manager is taken out of it here, while it is
  // still alive, or a later commit or rollback would go through a pointer to a freed object.
  std::erase(transaction_table_managers_, extracted.get());
  return extracted;
}

void TZODAVEDatabaseManager::ListTableNames(rtl::StringList& table_name_list, bool partial_directory) {
  table_name_list.Clear();
  // The remote answer comes before partial_directory is looked at, so that argument has no effect
  // on a remote database.
  if (IsRemote()) {
    RemoteListTableNames(table_name_list);
    return;
  }
  const std::string& extension = Engine().Settings().DataExtension;
  if (!partial_directory) {
    Engine().GetFileNames(FileStore(), directory_ + "*" + extension, /*include_path=*/false,
                          /*include_extensions=*/false, table_name_list);
    return;
  }
  ListPartialDirectoryTables(table_name_list);
}

// Takes the database's directory as the beginning of folder names and lists the tables of every
// folder that matches. With a directory of data/sal/, the pattern data/sal* finds sales and
// salary, and each is then searched as data/sales/ and data/salary/ with the data extension.
void TZODAVEDatabaseManager::ListPartialDirectoryTables(rtl::StringList& table_name_list) {
  const std::string& extension = Engine().Settings().DataExtension;
  // The trailing delimiter has to go first: with it, the star would match entries inside the
  // folder instead of completing the folder's own name.
  const std::string folder = RemoveTrailingPathDelimiter(directory_);
  if (InMemory()) {
    // In memory a folder is only the front of the registered names.
    Engine().GetFileNames(TZODAVEFileStore::kMemory, folder + "*" + kPathDelimiter + "*" + extension,
                          /*include_path=*/false, /*include_extensions=*/false, table_name_list);
    return;
  }
  const size_t slash = folder.rfind(kPathDelimiter);
  // The delimiter stays on the parent (slash + 1), so a folder name can be appended directly. A
  // directory without any delimiter gives an empty parent, and the folder names are then used as
  // relative paths.
  const std::string parent = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
  rtl::StringList folders;
  Engine().OSLayer().ListDirectories(folders, folder + "*");
  rtl::StringList names;
  for (int index = 0; index < folders.Count(); ++index) {
    Engine().GetFileNames(TZODAVEFileStore::kDisk, parent + folders[index] + kPathDelimiter + "*" + extension,
                          /*include_path=*/false, /*include_extensions=*/false, names);
    table_name_list.AddStrings(names);
  }
}

TZODAVETableManager& TZODAVEDatabaseManager::CreateTable(std::string_view new_table_name,
                                                         const TZODAVETableHeaderValues& values,
                                                         std::span<const TZODAVEFieldDefinition> field_definitions,
                                                         int32_t number_of_indexes,
                                                         std::span<const TZODAVEIndexDefinition> index_definitions,
                                                         bool is_temporary, bool use_temporary_flag,
                                                         bool is_result_set) {
  CheckNotReadOnly(new_table_name);
  const std::string key = TableKey(new_table_name, is_temporary);
  // A manager held after its close may still carry caches of the files that are about to be
  // replaced, so it is dropped before the new ones are made.
  DropClosedTable(key);
  // Journals of a dead process must not later play back over the files made here.
  SettleTableFiles(key, is_temporary);
  int32_t position = 0;
  TZODAVETableManager* table_manager = nullptr;
  std::unique_ptr<TZODAVETableManager> created;
  if (FindTableManager(key, position)) {
    table_manager = table_managers_[static_cast<size_t>(position)].get();
    // Checked here because PrepareTableForFileChange refuses only a table with a use count; an
    // idle table that still belongs to a transaction would pass it.
    if (table_manager->InTransaction()) RaiseDatabaseError(ZODAVE_OSEACCES, new_table_name);
    // An idle table whose files the database keeps open is closed first: its files are made anew.
    PrepareTableForFileChange(new_table_name, key, position);
  } else {
    created = std::make_unique<TZODAVETableManager>(*this, key);
    table_manager = created.get();
  }
  // All three settings are written each time, since a reused manager still carries those of its
  // last use.
  table_manager->SetExclusive(true);
  table_manager->SetTemporary(is_temporary);
  table_manager->SetReadOnly(false);
  table_manager->CreateTable(values, field_definitions, number_of_indexes, index_definitions, use_temporary_flag,
                             is_result_set);
  // Listed only after its files were made: if the creation throws, the new manager is destroyed
  // and the list is as before. For a reused manager, created is null and nothing is inserted
  // twice. The plain pointer stays valid, as the move hands over ownership without moving the
  // object.
  if (created) InsertTableManager(std::move(created));
  return *table_manager;
}

TZODAVETableManager& TZODAVEDatabaseManager::OpenTable(std::string_view existing_table_name,
                                                       std::string_view existing_error_table_name,
                                                       bool is_exclusive, bool is_temporary, bool is_result_set,
                                                       bool is_source_table, bool is_system_open,
                                                       bool do_header_checks) {
  // A commit that died left its journal: played back before a table file is read (also an exclusive table's, which
  // takes no lock-file lock). A replacement that died is settled below, when the table is not open here already.
  if (lock_manager_ != nullptr) lock_manager_->RecoverInterruptedCommit();
  const std::string key = TableKey(existing_table_name, is_temporary);
  const bool count_client_use = CountsClientUse(is_result_set, is_source_table);
  int32_t position = 0;
  if (FindTableManager(key, position)) {
    TZODAVETableManager& table_manager = *table_managers_[static_cast<size_t>(position)];
    // A system open of a listed table adds no use and checks no exclusivity; it only borrows the
    // manager that is there.
    if (is_system_open) return table_manager;
    const bool in_use = table_manager.UseCount() > 0;
    // An exclusive open of an idle table that the database only keeps open closes it and opens it anew below.
    if (is_exclusive && !in_use && !table_manager.InTransaction() && keep_tables_open_) {
      // The manager stays in the list with its files closed, and control goes on to the plain
      // reopen below, which sets the new modes.
      CloseKeptTable(table_manager);
    } else if (in_use || table_manager.InTransaction() || keep_tables_open_) {
      // A table in use is refused when either side is exclusive. An idle table held by the
      // transaction is let through even for an exclusive open. An idle table that is merely kept
      // open gets here only for a shared open, so it is refused only if the manager itself is
      // exclusive.
      if ((table_manager.Exclusive() || is_exclusive) && (in_use || !table_manager.InTransaction())) {
        RaiseDatabaseError(ZODAVE_OSEACCES, existing_table_name);
      }
      table_manager.OpenTable(/*system_open=*/false, do_header_checks);
      if (count_client_use) table_manager.IncClientUseCount();
      return table_manager;
    }
    table_manager.SetExclusive(is_exclusive);
    table_manager.SetTemporary(is_temporary);
    table_manager.OpenTable(/*system_open=*/false, do_header_checks);
    // Counted after the open has succeeded, so an open that throws leaves no client use behind.
    if (count_client_use) table_manager.IncClientUseCount();
    JoinDatabaseTransaction(table_manager, is_result_set);
    return table_manager;
  }
  SettleTableFiles(key, is_temporary);
  // A manager held since its last close is preferred, because its kept caches may spare reading
  // the table again; otherwise a fresh one is made.
  std::unique_ptr<TZODAVETableManager> created = TakeClosedTable(key);
  if (created == nullptr) created = std::make_unique<TZODAVETableManager>(*this, key);
  created->SetErrorTableName(existing_error_table_name);
  created->SetExclusive(is_exclusive);
  created->SetTemporary(is_temporary);
  created->SetReadOnly(read_only_);
  created->OpenTable(is_system_open, do_header_checks);
  // A system open leaves the client count alone, and the system branch of CloseTable returns
  // before lowering it, so the two stay in balance.
  if (!is_system_open && count_client_use) created->IncClientUseCount();
  // Joins a running database-wide transaction before it is listed. If joining throws, the manager
  // is destroyed and the list never shows a table that is outside the transaction.
  JoinDatabaseTransaction(*created, is_result_set);
  return InsertTableManager(std::move(created));
}

// The caller must pass the same is_result_set, is_source_table and is_system_open as for the open,
// because they decide which counts are taken back. The entry is found by address, not by name.
void TZODAVEDatabaseManager::CloseTable(TZODAVETableManager& existing_table_manager, bool free_if_temporary,
                                        bool is_result_set, bool is_source_table, bool is_system_open) {
  const auto it = std::find_if(table_managers_.begin(), table_managers_.end(),
                               [&](const auto& item) { return item.get() == &existing_table_manager; });
  if (it == table_managers_.end()) {
    RaiseDatabaseError(ZODAVE_OSENOENT, existing_table_manager.ProperTableName());
  }
  TZODAVETableManager& table_manager = **it;
  // Kept as a function because the close below changes the use count; the answer is needed
  // afterwards. A table in a transaction is not idle even with no users, so it stays listed until
  // the transaction ends.
  const auto idle = [&table_manager] { return table_manager.UseCount() == 0 && !table_manager.InTransaction(); };
  if (is_system_open) {
    table_manager.CloseTable(free_if_temporary, /*system_open=*/true);
    // The result is dropped, so the manager is destroyed here with its caches, whatever the
    // keep-tables-open flag says. Only the ordinary close below passes it to HoldClosedTable.
    if (idle()) ExtractTableManager(static_cast<int32_t>(it - table_managers_.begin()));
    return;
  }
  // The count can already be zero when CloseUnusedTables calls; the close is then skipped, but the
  // manager can still leave the list below.
  if (table_manager.UseCount() > 0) table_manager.CloseTable(free_if_temporary, /*system_open=*/false);
  // Also when the idle manager leaves the list: one held for its kept caches is opened again later and must count
  // only the opens after that (the server sends a table's structure with a client's first open of it).
  if (CountsClientUse(is_result_set, is_source_table)) table_manager.DecClientUseCount();
  // With the keep-tables-open flag on, a shared idle table stays listed for the next open. An
  // exclusive one leaves all the same, as keeping it would go on shutting others out.
  if (idle() && (!keep_tables_open_ || table_manager.Exclusive())) {
    HoldClosedTable(ExtractTableManager(static_cast<int32_t>(it - table_managers_.begin())));
  }
}

// Runs from the end so that removing an entry does not shift those still to be visited. Idle
// tables that CloseTable keeps, because of a transaction or the keep-tables-open flag, remain
// listed.
void TZODAVEDatabaseManager::CloseUnusedTables() {
  for (int32_t index = TableManagerCount() - 1; index >= 0; --index) {
    // The count is read again because the close before may have shortened the list.
    if (index >= TableManagerCount()) continue;
    TZODAVETableManager& table_manager = *table_managers_[static_cast<size_t>(index)];
    if (table_manager.UseCount() > 0) continue;
    CloseTable(table_manager, /*free_if_temporary=*/true, /*is_result_set=*/false, /*is_source_table=*/false,
               /*is_system_open=*/false);
  }
}

// Keeps closed managers for their caches, oldest first, up to the data and index buffer sizes
// together. With a limit of 100 and managers of 40, 50 and 30 the total is 120; dropping the
// oldest leaves 80 and the loop stops. A manager larger than the limit on its own pushes out all
// the others and then itself. One without kept caches is destroyed on return.
void TZODAVEDatabaseManager::HoldClosedTable(std::unique_ptr<TZODAVETableManager> table_manager) {
  if (table_manager == nullptr || !table_manager->CachesKept()) return;
  closed_tables_.push_back(std::move(table_manager));
  const TZODAVEEngineSettings& settings = Engine().Settings();
  // Each size is widened before the addition, so the sum cannot overflow a 32-bit integer.
  const int64_t most = int64_t{settings.MaxDataBufferSize} + int64_t{settings.MaxIndexBufferSize};
  int64_t held = 0;
  for (const auto& closed : closed_tables_) held += closed->KeptCacheBytes();
  auto first_kept = closed_tables_.begin();
  while (held > most && first_kept != closed_tables_.end()) {
    held -= (*first_kept)->KeptCacheBytes();
    ++first_kept;
  }
  // Freed outside the list (a manager's destructor closes nothing more: its files are closed).
  TableManagerList freed(std::make_move_iterator(closed_tables_.begin()), std::make_move_iterator(first_kept));
  closed_tables_.erase(closed_tables_.begin(), first_kept);
}

// Searched from end to end, since this list is in order of closing, not of name. The caller
// becomes the owner; null means that nothing is held under the key.
std::unique_ptr<TZODAVETableManager> TZODAVEDatabaseManager::TakeClosedTable(std::string_view key) {
  const std::string wanted = rtl::Trim(key);
  const auto it = std::find_if(closed_tables_.begin(), closed_tables_.end(), [&](const auto& closed) {
    return CompareNames(rtl::Trim(closed->BaseTableName()), wanted) == 0;
  });
  if (it == closed_tables_.end()) return nullptr;
  std::unique_ptr<TZODAVETableManager> taken = std::move(*it);
  closed_tables_.erase(it);
  return taken;
}

void TZODAVEDatabaseManager::DropClosedTable(std::string_view key) { TakeClosedTable(key).reset(); }

// Closes an idle table with the keep-tables-open flag off for the length of the call. The guard
// puts the flag back even when the close throws.
void TZODAVEDatabaseManager::CloseKeptTable(TZODAVETableManager& table_manager) {
  KeepTablesOpenOff keep_off(*this);
  table_manager.CloseTable(/*free_if_temporary=*/true, /*system_open=*/false);
}

// Gets a table ready for work on its files: raises an error if anyone uses it and closes files
// that are only kept open. Null means the table is not listed, and position is then just an
// insertion point, not an entry to extract.
TZODAVETableManager* TZODAVEDatabaseManager::PrepareTableForFileChange(std::string_view table_name,
                                                                       std::string_view key, int32_t& position) {
  if (!FindTableManager(key, position)) return nullptr;
  TZODAVETableManager& table_manager = *table_managers_[static_cast<size_t>(position)];
  if (table_manager.UseCount() > 0) RaiseDatabaseError(ZODAVE_OSEACCES, table_name);
  if (keep_tables_open_) CloseKeptTable(table_manager);
  return &table_manager;
}

void TZODAVEDatabaseManager::RenameTable(std::string_view existing_table_name,
                                         TZODAVEDatabaseManager& new_database_manager,
                                         std::string_view new_table_name, bool backup_extensions) {
  CheckNotReadOnly(existing_table_name);
  const std::string key = TableKey(existing_table_name, /*is_temporary=*/false);
  DropClosedTable(key);
  // The target name is keyed by the target database, which may have other settings and has its own
  // list of closed tables. A manager held there under that name would describe files that the
  // rename replaces.
  new_database_manager.DropClosedTable(new_database_manager.TableKey(new_table_name, /*is_temporary=*/false));
  SettleTableFiles(key, /*is_temporary=*/false);
  new_database_manager.SettleTableFiles(new_table_name, /*is_temporary=*/false);
  int32_t position = 0;
  if (TZODAVETableManager* table_manager = PrepareTableForFileChange(existing_table_name, key, position)) {
    table_manager->RenameTable(new_database_manager, new_table_name, backup_extensions);
    // The idle manager still carries the old name, whose files are gone: it leaves the list, and the next open
    // under either name lists a fresh one.
    ExtractTableManager(position);
    return;
  }
  // A table that is not listed is renamed through a manager on the stack, which never enters the
  // list and goes when the method returns.
  TZODAVETableManager temporary(*this, key);
  temporary.RenameTable(new_database_manager, new_table_name, backup_extensions);
}

// Follows the order of RenameTable: held caches dropped, journals settled, the idle table closed,
// then the files deleted. If the deletion throws, a listed manager stays in the list, as it is
// extracted only afterwards.
void TZODAVEDatabaseManager::DeleteTable(std::string_view existing_table_name) {
  CheckNotReadOnly(existing_table_name);
  const std::string key = TableKey(existing_table_name, /*is_temporary=*/false);
  DropClosedTable(key);
  SettleTableFiles(key, /*is_temporary=*/false);
  int32_t position = 0;
  if (TZODAVETableManager* table_manager = PrepareTableForFileChange(existing_table_name, key, position)) {
    table_manager->DeleteTable();
    ExtractTableManager(position);
    return;
  }
  TZODAVETableManager temporary(*this, key);
  temporary.DeleteTable();
}

// Makes the database let go of an idle table without touching its files: the held manager and the
// listed one are both destroyed. A table in use raises an error, and one that is not listed needs
// nothing more.
void TZODAVEDatabaseManager::ReleaseTable(std::string_view existing_table_name) {
  CheckNotReadOnly(existing_table_name);
  const std::string key = TableKey(existing_table_name, /*is_temporary=*/false);
  DropClosedTable(key);
  int32_t position = 0;
  if (PrepareTableForFileChange(existing_table_name, key, position) != nullptr) ExtractTableManager(position);
}

// Brings a table's files to a settled state before they are opened or changed: first an
// interrupted commit of the folder, then an interrupted replacement of this table. Either a full
// table name or a finished key will do, since the key is formed again here.
void TZODAVEDatabaseManager::SettleTableFiles(std::string_view table_name, bool is_temporary) {
  if (lock_manager_ == nullptr) return;
  lock_manager_->RecoverInterruptedCommit();
  // Only permanent tables on disk go on to the swap journal; for the others the commit recovery is
  // all there is.
  if (is_temporary || InMemory()) return;
  TZODAVESwapJournal::RecoverUnderLock(Engine(), lock_manager_.get(), directory_, TableKey(table_name, false),
                                       ProperDatabaseName());
}

// Goes from the cheapest answer to the dearest: the open list, then the server or the disk. A
// listed table counts as existing without a look at its file. StartRestrictedTransaction uses
// open_only to learn which tables it must open itself.
bool TZODAVEDatabaseManager::TableExists(std::string_view search_table_name, bool open_only, bool is_temporary) {
  const std::string key = TableKey(search_table_name, is_temporary);
  int32_t position = 0;
  if (FindTableManager(key, position)) return true;
  if (open_only) return false;
  if (IsRemote()) return RemoteTableExists(search_table_name);
  const TZODAVEEngineSettings& settings = Engine().Settings();
  const std::string& extension = is_temporary ? settings.DataTempExtension : settings.DataExtension;
  return Engine().FileExists(directory_ + key + extension, FileStore(), /*is_hidden=*/false);
}

// Tries the calling thread's prefix with 0 to 65535 and returns the first name that is neither
// listed nor on disk. The name is not reserved: until a table is made under it, another call on
// the same thread can return it again.
std::string TZODAVEDatabaseManager::GetTempTableName() {
  constexpr int32_t kCandidates = 65536;
  const std::string prefix = TempNamePrefix(Engine().CallingThreadID());
  const std::string& extension = Engine().Settings().DataExtension;
  for (int32_t counter = 0; counter < kCandidates; ++counter) {
    std::string candidate = prefix + std::to_string(counter) + extension;
    if (!TableExists(candidate, /*open_only=*/false, /*is_temporary=*/true)) return candidate;
  }
  // Reached only when all 65536 names are taken. The call raises, so no return follows it.
  RaiseDatabaseError(ZODAVE_OSEACCES, prefix + extension);
}

// Creating, renaming, deleting and releasing call this first, so that a read-only database refuses
// before any manager is dropped or file touched.
void TZODAVEDatabaseManager::CheckNotReadOnly(std::string_view table_name) const {
  if (read_only_) RaiseDatabaseError(ZODAVE_OSEACCES, table_name);
}

}  // namespace orvelle::db
