// The database object: construction and destruction, its properties, use counts, Reset, the cursor and statement
// manager lists and the events of backup and restore.
#include "db/engine/database/database_manager.h"

#include <algorithm>
#include <utility>

#include "db/engine/errors/error_codes.h"
#include "db/engine/locks/database_lock_manager.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/text/locale_compare.h"
#include "db/lib/os/path_routines.h"
#include "db/lib/text/string_routines.h"
#include "platform/rtl/text.h"

namespace orvelle::db {

namespace {

// The folder as the database keeps it: "\" read as "/", trimmed, "/" appended (empty stays empty).
std::string NormalizedDirectory(std::string_view directory) {
  // The closing delimiter lets a bare file name be appended directly, as restore does with
  // Directory() + entry.file_name.
  return AddTrailingPathDelimiter(NormalizePathDelimiters(directory));
}

// Sets a flag for one scope and clears it on every path out.
class FlagScope {
 public:
  // The destructor sets the flag to false, not to its earlier value, so two scopes on one flag
  // must not nest: the inner one would clear it for the rest of the outer.
  explicit FlagScope(bool& flag) noexcept : flag_(flag) { flag_ = true; }
  ~FlagScope() { flag_ = false; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;  // The flag (borrowed).
};

// Takes `member` out of `list` (without freeing it): null when it is not listed.
template <typename T>
std::unique_ptr<T> ExtractMember(std::vector<std::unique_ptr<T>>& list, T& member) {
  // Members are matched by address, not by content, so the caller must pass the listed object
  // itself.
  const auto it = std::find_if(list.begin(), list.end(), [&member](const auto& item) { return item.get() == &member; });
  if (it == list.end()) return nullptr;
  // Ownership moves out before the erase; erasing first would destroy the member.
  std::unique_ptr<T> extracted = std::move(*it);
  list.erase(it);
  return extracted;
}

}  // namespace

TZODAVEDatabaseManager::TZODAVEDatabaseManager(TZODAVESessionOwner& session, std::string_view directory,
                                               std::string_view name)
    : session_(session), name_(LeftString(name, kMaxNameLength)), directory_(NormalizedDirectory(directory)) {
  // A remote session takes no lock file here, so lock_manager_ stays null.
  if (session_.IsRemote()) return;
  lock_manager_ = std::make_unique<TZODAVEDatabaseLockManager>(*this);
  lock_manager_->Open();
  // Read only after Open, which has to run before the lock manager is asked.
  read_only_ = lock_manager_->ReadOnly();
}

// Rolls back an open transaction while the tables still exist, then frees the lists. The lock
// manager goes last, so that it is still there during the rollback and while the tables close
// their files.
TZODAVEDatabaseManager::~TZODAVEDatabaseManager() {
  try {
    Reset(false);
  } catch (...) {
    // A destructor reports nothing; the explicit rollback or close reports its errors.
  }
  FreeLists();
  lock_manager_.reset();
}

void TZODAVEDatabaseManager::FreeLists() noexcept {
  FlagScope freeing(freeing_);
  // The members' own destructors may call back into RemoveCursor / RemoveStatementManager; freeing_ keeps the
  // lists still meanwhile, so each list is freed from a moved-out copy.
  auto statement_managers = std::move(statement_managers_);
  statement_managers.clear();
  auto cursors = std::move(cursors_);
  cursors.clear();
  transaction_table_managers_.clear();
  auto table_managers = std::move(table_managers_);
  table_managers.clear();  // Each table manager's destructor closes its files without raising.
  auto closed_tables = std::move(closed_tables_);
  closed_tables.clear();
}

// Blanks around the name do not count.
bool TZODAVEDatabaseManager::InMemory() const { return CompareNames(rtl::Trim(name_), kInMemoryDatabaseName) == 0; }

// Gives the name that log lines and errors show. A local database is named by its folder without
// the closing delimiter, so "/data/sales/" gives "/data/sales"; remote and server sessions, or an
// empty folder, give the plain name.
std::string TZODAVEDatabaseManager::ProperDatabaseName() const {
  if (session_.IsRemote() || session_.IsServer() || directory_.empty()) return name_;
  return RemoveTrailingPathDelimiter(directory_);
}

void TZODAVEDatabaseManager::IncUseCount() { ++use_count_; }

void TZODAVEDatabaseManager::DecUseCount() {
  // The count stops at zero, so a surplus call has no effect.
  if (use_count_ > 0) --use_count_;
}

void TZODAVEDatabaseManager::Reset(bool reset_cursors) {
  FlagScope resetting(resetting_);
  callback_database_object_.reset();
  // Comes before the statements, cursors and tables are reset. If the rollback raises, those steps
  // are skipped, but resetting_ is still cleared.
  if (!session_.IsRemote() && in_transaction_) RollbackTransaction(/*no_remote_call=*/false);
  for (auto& statement_manager : statement_managers_) statement_manager->Reset();
  // The destructor stops here, as it frees the cursors and tables right afterwards.
  if (!reset_cursors) return;
  for (auto& cursor : cursors_) cursor->Reset();
  for (auto& table_manager : table_managers_) table_manager->Reset();
}

TZODAVEDatabaseCursor& TZODAVEDatabaseManager::AddCursor(std::unique_ptr<TZODAVEDatabaseCursor> cursor_to_add) {
  cursors_.push_back(std::move(cursor_to_add));
  // The reference outlasts later growth of the list, because the vector moves only the owning
  // pointers, not the cursors.
  return *cursors_.back();
}

std::unique_ptr<TZODAVEDatabaseCursor> TZODAVEDatabaseManager::RemoveCursor(TZODAVEDatabaseCursor& cursor_to_remove) {
  session_.DoRemoveCursor(cursor_to_remove);
  // While FreeLists runs, the cursor is already being destroyed by its moved-out list, so handing
  // out a second owner would free it twice. The session has been told in either case.
  if (freeing_) return nullptr;
  return ExtractMember(cursors_, cursor_to_remove);
}

// The list keeps ownership of the cursor returned; if an id occurs twice, the one added first is
// found.
TZODAVEDatabaseCursor* TZODAVEDatabaseManager::FindCursorByRemoteID(int32_t id) const {
  for (const auto& cursor : cursors_) {
    if (cursor->RemoteID() == id) return cursor.get();
  }
  return nullptr;
}

TZODAVEDatabaseStatement& TZODAVEDatabaseManager::AddStatementManager(
    std::unique_ptr<TZODAVEDatabaseStatement> statement_manager_to_add) {
  statement_managers_.push_back(std::move(statement_manager_to_add));
  return *statement_managers_.back();
}

// The caller becomes the owner, so dropping the result frees the statement manager. Null means it
// was not listed or the lists are being freed.
std::unique_ptr<TZODAVEDatabaseStatement> TZODAVEDatabaseManager::RemoveStatementManager(
    TZODAVEDatabaseStatement& statement_manager_to_remove) {
  session_.DoRemoveStatementManager(statement_manager_to_remove);
  if (freeing_) return nullptr;
  return ExtractMember(statement_managers_, statement_manager_to_remove);
}

void TZODAVEDatabaseManager::SetCursorEventHandlers(const TZODAVECursorEventHandlers& handlers) {
  // Reaches only the cursors listed now; one added later needs its own call.
  for (auto& cursor : cursors_) cursor->SetEventHandlers(handlers);
}

void TZODAVEDatabaseManager::SetStatementEventHandlers(const TZODAVEStatementEventHandlers& handlers) {
  for (auto& statement_manager : statement_managers_) statement_manager->SetEventHandlers(handlers);
}

void TZODAVEDatabaseManager::DoSteppedProgress(std::string_view step, uint16_t percent_done) {
  if (!OnSteppedProgress) return;
  // A remote step is passed on unchanged, without the file-name handling below.
  if (session_.IsRemote()) {
    OnSteppedProgress(step, percent_done);
    return;
  }
  const TZODAVEEngineSettings& settings = Engine().Settings();
  const struct {
    const std::string& extension;
    std::string_view suffix;
  } kinds[] = {{settings.DataExtension, " (data)"},
               {settings.IndexExtension, " (indexes)"},
               {settings.BlobExtension, " (BLOBs)"}};
  const std::string normalized = NormalizePathDelimiters(rtl::Trim(step));
  const std::string file_name = normalized.substr(normalized.rfind(kPathDelimiter) + 1);  // npos + 1 == 0.
  // With a data extension of ".dat", "/db/orders.dat" becomes "orders.dat" and then "orders"; 6
  // characters against 10 show a match, and "orders (data)" is reported. A step with none of the
  // three extensions reports nothing.
  for (const auto& kind : kinds) {
    const std::string base = RemoveFileExtension(file_name, kind.extension);
    if (base.size() == file_name.size()) continue;  // Another extension.
    OnSteppedProgress(base + std::string(kind.suffix), percent_done);
    return;
  }
}

void TZODAVEDatabaseManager::DoLog(std::string_view log_message) {
  if (OnLog) OnLog(log_message);
}

void TZODAVEDatabaseManager::RaiseDatabaseError(uint16_t error_code, std::string_view table_name) const {
  // The qualified name makes this a non-virtual call, so an override in a derived engine class
  // would not run.
  session_.Engine().TZODAVEEngineManager::RaiseError(error_code,
                               {.database_name = ProperDatabaseName(), .table_name = std::string(table_name)});
}

}  // namespace orvelle::db
