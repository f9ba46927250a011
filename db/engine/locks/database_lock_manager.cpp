// Opening and creating the lock file, and the table list it holds (layout in database_lock_manager.h).
#include "db/engine/locks/database_lock_manager.h"

#include <cassert>

#include "db/engine/database/commit_journal.h"
#include "db/engine/database/database_owner.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/files/engine_file.h"
#include "db/engine/locks/lock_file_list.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/base/engine_error.h"
#include "db/lib/base/little_endian.h"
#include "db/lib/text/locale_compare.h"
#include "db/lib/keys/numeric_conversion.h"
#include "db/lib/os/os_misc.h"
#include "platform/rtl/string_list.h"

namespace orvelle::db {
namespace {

// How long Open keeps trying to create, and then to open, the lock file, in milliseconds.
constexpr uint32_t kOpenLimitOnDisk = 3;
constexpr uint32_t kOpenLimitInMemory = 130;
// The extension of the file a new lock file is written into before it gets its name.
constexpr std::string_view kNewLockFileExtension = ".tmp";

// Writes the update count and then the list (two writes: a crash between them leaves the old list under a new
// count, which readers take as it is), then syncs. REQUIRES: the caller holds the file's section.
void WriteList(TZODAVEEngineFile& file, int32_t update_count,
               const std::vector<std::unique_ptr<TZODAVETableLockManager>>& tables) {
  // The views point into names owned by the table objects, so the list must not change until
  // EncodeLockList has copied them.
  std::vector<std::string_view> names;
  names.reserve(tables.size());
  for (const auto& table : tables) names.push_back(table->TableName());
  uint8_t count[4];
  PutLittleEndian<int32_t>(count, update_count);
  // Encoded before the first write, so running out of memory here leaves the file as it was.
  const std::vector<uint8_t> list = EncodeLockList(names);
  file.Seek(0, kSeekFromBeginning);
  file.Write(count, sizeof count);
  file.Write(list.data(), static_cast<int32_t>(list.size()));
  file.Flush();
}

}  // namespace

TZODAVEDatabaseLockManager::TZODAVEDatabaseLockManager(TZODAVEDatabaseOwner& owner)
    : owner_(owner), lock_file_(std::make_unique<TZODAVEEngineFile>(owner.Engine())) {}

TZODAVEDatabaseLockManager::~TZODAVEDatabaseLockManager() {
  // The idle journal goes first: its removal needs the lock file still open and may take the
  // journal byte through it. ReleaseAll then gives back what is held, and the members are freed
  // last.
  RemoveIdleJournal();
  ReleaseAll();
}

// Read-only mode never took a range, so there is nothing to give back. Unlock results are ignored,
// since the destructor has no caller to report them to.
void TZODAVEDatabaseLockManager::ReleaseAll() noexcept {
  if (read_only_ || !lock_file_->IsOpen()) return;
  const TZODAVELockLayout& layout = Engine().LockLayout();
  for (auto& table : tables_) {
    const TZODAVELockStates states = table->lock_states_;
    if (states.Contains(TZODAVELockState::lsReadLocked)) UnlockSlot(table->read_lock_slot_, table->RegionStart());
    // While the database write range is held, each entry carries lsWriteLocked without a range of
    // its own, so only the single range after the loop is released. The transaction state below
    // follows the same rule.
    if (states.Contains(TZODAVELockState::lsWriteLocked) && !database_write_locked_) {
      UnlockRange(layout.WriteLockRange, table->RegionStart());
    }
    if (states.Contains(TZODAVELockState::lsTransLocked) && !database_trans_locked_) {
      UnlockRange(1, table->TransByte());
    }
    table->lock_states_ = {};
  }
  if (database_write_locked_)
    UnlockRange(layout.TransWriteLockRange, layout.WriteLockByte - layout.TransWriteLockRange);
  if (database_trans_locked_) UnlockRange(layout.TransLockRange, layout.TransLockByte - layout.TransLockRange);
  database_write_locked_ = database_trans_locked_ = false;
  UnlockJournal();
}

TZODAVEEngineManager& TZODAVEDatabaseLockManager::Engine() const { return owner_.Engine(); }

std::string TZODAVEDatabaseLockManager::ProperDatabaseName() const { return owner_.ProperDatabaseName(); }

void TZODAVEDatabaseLockManager::RaiseDatabaseError(uint16_t code) const {
  Engine().TZODAVEEngineManager::RaiseError(code, {.database_name = ProperDatabaseName()});
}

TZODAVETableLockManager& TZODAVEDatabaseLockManager::Table(int index) {
  assert(index >= 0 && index < TableCount());
  return *tables_[static_cast<size_t>(index)];
}

int TZODAVEDatabaseLockManager::FindTable(std::string_view name) const {
  // Cut as the entries are stored; otherwise a 300-byte name would miss its entry of at most 255
  // bytes.
  const std::string listed_name = LockTableName(name);
  for (size_t i = 0; i < tables_.size(); ++i) {
    if (CompareNames(tables_[i]->TableName(), listed_name) == 0) return static_cast<int>(i);
  }
  return -1;
}

// Works in two phases, creating and then opening, each with its own time limit. The clock is
// checked after an attempt, so a phase that starts gets at least one try however short the limit.
// A failed create is not final, because another process may have made the file meanwhile.
void TZODAVEDatabaseLockManager::Open() {
  lock_file_->CloseFile();
  tables_.clear();
  // Written counts start at 1, so 0 matches no written list and forces the first read to take it.
  update_count_ = 0;
  read_only_ = false;
  lock_file_->SetFileName(owner_.Directory() + Engine().LockFileName());
  lock_file_->SetInMemory(owner_.InMemory());
  lock_file_->SetHidden(true);
  TZODAVEOSLayer& os = Engine().OSLayer();
  const uint32_t limit = owner_.InMemory() ? kOpenLimitInMemory : kOpenLimitOnDisk;
  uint32_t start = os.TickCount();
  for (int attempt = 1; !lock_file_->Exists(); ++attempt) {
    if (TryCreateLockFile()) break;
    PauseAfterAttempt(attempt);
    if (ElapsedTicks(start, os.TickCount()) >= limit) break;
  }
  start = os.TickCount();
  for (int attempt = 1; lock_file_->Exists(); ++attempt) {
    if (TryOpenLockFile()) {
      RemoveIdleJournal();
      return;
    }
    PauseAfterAttempt(attempt);
    if (ElapsedTicks(start, os.TickCount()) >= limit) break;
  }
  // Reached when the file still does not exist or each try to open it failed; from here the region
  // primitives succeed without locking.
  read_only_ = true;
}

bool TZODAVEDatabaseLockManager::TryCreateLockFile() {
  TZODAVEEngineManager& engine = Engine();
  const TZODAVEFileStore store = owner_.InMemory() ? TZODAVEFileStore::kMemory : TZODAVEFileStore::kDisk;
  const std::string new_name = engine.GetTempFileName(owner_.Directory(), kNewLockFileExtension, store, true);
  if (new_name.empty()) return false;
  TZODAVEEngineFile new_file(engine);
  new_file.SetFileName(new_name);
  new_file.SetInMemory(owner_.InMemory());
  new_file.SetHidden(true);
  tables_.clear();
  try {
    new_file.CreateFile();
    InitializeTableList();
    {
      TZODAVEFileSectionGuard section(new_file);
      WriteList(new_file, NextSequenceNumber(0), tables_);
    }
    new_file.CloseFile();
    new_file.RenameFile(lock_file_->FileName());  // Never replaces: a lock file made meanwhile wins.
  } catch (const EZODAVEEngineError&) {
    // These IDs came from a file that never got its name. The loser of a race must take its IDs
    // from the winner's list, so TryOpenLockFile has to find this one empty.
    tables_.clear();
    new_file.CloseFile();
    engine.DeleteFile(new_name, store);  // Nothing more to do when even that fails.
    return false;
  }
  // Matches the count just written, so a later ReadTableList skips the list until someone writes
  // it again.
  update_count_ = NextSequenceNumber(0);
  return true;
}

bool TZODAVEDatabaseLockManager::TryOpenLockFile() {
  try {
    lock_file_->SetExclusive(false);
    lock_file_->SetReadOnly(false);
    lock_file_->OpenFile();
    // Set before the list is loaded, because ReadTableList and the lock calls under LoadTableList
    // all consult it.
    read_only_ = lock_file_->MarkedReadOnly() || lock_file_->ReadOnly();
    if (tables_.empty()) LoadTableList();
    return true;
  } catch (const EZODAVEEngineError&) {
    lock_file_->CloseFile();
    read_only_ = false;
    return false;
  }
}

// Reads under a shared slot first and takes the whole region only when the head is missing. The
// slot lies inside that region, so it is given back before the writer's lock is requested.
void TZODAVEDatabaseLockManager::LoadTableList() {
  const TZODAVELockLayout& layout = Engine().LockLayout();
  LockFileReadLock();
  bool complete = false;
  try {
    complete = ReadTableList();
  } catch (const EZODAVEEngineError&) {
    // Released directly rather than through LockFileReadUnlock, which could raise and replace the
    // error being passed on.
    UnlockSlot(lock_slot_, layout.TransLockByte);
    throw;
  }
  LockFileReadUnlock();
  if (complete) return;
  // A file without its head (left by a create that never wrote): no ID was ever handed out from it.
  LockFileWriteLock();
  try {
    // Read again, because another process may have written the head between the two locks; writing
    // without looking could overwrite its list.
    if (!ReadTableList()) {
      if (tables_.empty()) InitializeTableList();
      WriteTableList();
    }
  } catch (const EZODAVEEngineError&) {
    UnlockRange(layout.FileLockRange, layout.TransLockByte);
    throw;
  }
  LockFileWriteUnlock();
}

TZODAVETableLockManager& TZODAVEDatabaseLockManager::AddTable(std::string_view table_name) {
  const TZODAVELockLayout& layout = Engine().LockLayout();
  const std::string name = LockTableName(table_name);
  // Taken even for a name that may be listed already: an ID is a position, so reading the list,
  // searching it and appending must be one step for all processes.
  LockFileWriteLock();
  TZODAVETableLockManager* entry = nullptr;
  try {
    if (!read_only_ && !lock_file_->IsSameFile()) RaiseDatabaseError(ZODAVE_LOCKWRITELOCK);
    // Brings in names appended by others before an ID is chosen. If this manager knows 3 tables
    // and another process has added a fourth, the read loads it and a new name gets ID 5, not 4.
    if (!ReadTableList()) {
      if (tables_.empty()) InitializeTableList();
      WriteTableList();
    }
    const int index = FindTable(name);
    if (index >= 0) {
      entry = tables_[static_cast<size_t>(index)].get();
    } else {
      if (TableCount() >= kMaxTables) RaiseDatabaseError(ZODAVE_DATABASEFULL);
      tables_.push_back(std::make_unique<TZODAVETableLockManager>(*this, TableCount() + 1, name));
      try {
        WriteTableList();
      } catch (const EZODAVEEngineError&) {
        tables_.pop_back();  // Its ID was not handed out; the next AddTable reads what the file holds.
        throw;
      }
      entry = tables_.back().get();
    }
  } catch (const EZODAVEEngineError&) {
    UnlockRange(layout.FileLockRange, layout.TransLockByte);
    throw;
  }
  LockFileWriteUnlock();
  // The reference stays valid when the list grows, since the vector moves only its pointers and
  // not the table objects.
  return *entry;
}

// IDs follow the order in which ListTableNames returns the names; names beyond kMaxTables are left
// out without an error.
void TZODAVEDatabaseLockManager::InitializeTableList() {
  rtl::StringList names;
  owner_.ListTableNames(names);
  tables_.clear();
  for (int i = 0; i < names.Count() && TableCount() < kMaxTables; ++i) {
    tables_.push_back(std::make_unique<TZODAVETableLockManager>(*this, TableCount() + 1, LockTableName(names[i])));
  }
}

bool TZODAVEDatabaseLockManager::ReadTableList() {
  if (read_only_) return true;
  TZODAVEFileSectionGuard section(*lock_file_);
  const int64_t size = lock_file_->GetSize();
  if (size < kLockFileHeadSize) return false;
  uint8_t head[kLockFileHeadSize];
  lock_file_->Seek(0, kSeekFromBeginning);
  lock_file_->Read(head, kLockFileHeadSize, false);
  const int32_t update_count = GetLittleEndian<int32_t>(head);
  // An equal count means the list in memory is current, so the usual call costs only the 8-byte
  // head.
  if (update_count == update_count_) return true;
  const int32_t length = GetLittleEndian<int32_t>(head + 4);
  // Bounds the buffer before the length is trusted. A length of 20 in an 18-byte file gives
  // min(16, 10) = 10 bytes; a negative length gives 0, and DecodeLockList then rejects it. The
  // 64-bit arithmetic keeps the subtraction from overflowing.
  const int64_t available =
      std::clamp<int64_t>(std::min<int64_t>(int64_t{length} - 4, size - kLockFileHeadSize), 0, kMaxLockListLength);
  std::vector<uint8_t> entries(static_cast<size_t>(available));
  if (available > 0) lock_file_->Read(entries.data(), static_cast<int32_t>(available), false);
  const auto names = DecodeLockList(entries, length, kMaxTables);
  if (!names) Engine().TZODAVEEngineManager::RaiseError(ZODAVE_READERR, {.table_name = lock_file_->FileName()});
  // Only entries past the known ones are added. Names never change position, so existing objects
  // keep their IDs, their lock states and the references callers hold.
  for (size_t i = tables_.size(); i < names->size(); ++i) {
    tables_.push_back(std::make_unique<TZODAVETableLockManager>(*this, TableCount() + 1, (*names)[i]));
  }
  // Adopted only after the list was decoded and added, so a read that raised is tried in full next
  // time.
  update_count_ = update_count;
  return true;
}

void TZODAVEDatabaseLockManager::WriteTableList() {
  if (read_only_) return;
  TZODAVEFileSectionGuard section(*lock_file_);
  // The new count is what tells other managers to read the list again; without it they would keep
  // their old one.
  update_count_ = NextSequenceNumber(update_count_);
  try {
    WriteList(*lock_file_, update_count_, tables_);
  } catch (const EZODAVEEngineError&) {
    update_count_ = 0;  // Unknown now what the file holds: the next read takes it whole.
    throw;
  }
}

void TZODAVEDatabaseLockManager::LockFileReadLock() {
  // The slot is drawn at random, so lock_slot_ must keep it for the matching unlock.
  if (!LockSlot(lock_slot_, kListLockTimeout, Engine().LockLayout().TransLockByte)) {
    RaiseDatabaseError(ZODAVE_LOCKREADLOCK);
  }
}

void TZODAVEDatabaseLockManager::LockFileReadUnlock() {
  if (!UnlockSlot(lock_slot_, Engine().LockLayout().TransLockByte)) RaiseDatabaseError(ZODAVE_LOCKREADUNLOCK);
}

void TZODAVEDatabaseLockManager::LockFileWriteLock() {
  const TZODAVELockLayout& layout = Engine().LockLayout();
  if (!LockRange(kListLockTimeout, layout.FileLockRange, layout.TransLockByte)) {
    RaiseDatabaseError(ZODAVE_LOCKWRITELOCK);
  }
}

void TZODAVEDatabaseLockManager::LockFileWriteUnlock() {
  const TZODAVELockLayout& layout = Engine().LockLayout();
  if (!UnlockRange(layout.FileLockRange, layout.TransLockByte)) RaiseDatabaseError(ZODAVE_LOCKWRITEUNLOCK);
}

}  // namespace orvelle::db
