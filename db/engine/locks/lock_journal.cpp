// The lock file's journal byte and the playback of a commit that died (database/commit_journal.h).
#include <cassert>
#include <memory>
#include <string>

#include "db/engine/database/commit_journal.h"
#include "db/engine/database/database_owner.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/files/engine_file.h"
#include "db/engine/locks/database_lock_manager.h"
#include "db/engine/locks/lock_file_list.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/os/os_layer.h"
#include "db/lib/os/os_misc.h"
#include "db/lib/text/locale_compare.h"

namespace orvelle::db {

uint64_t TZODAVEDatabaseLockManager::JournalByte() const {
  const TZODAVELockLayout& layout = Engine().LockLayout();
  return layout.TransWriteLockByte - layout.TransWriteLockRange - 1;
}

bool TZODAVEDatabaseLockManager::KeepsCommitJournal() const {
  if (read_only_) return false;
  // An open lock file was placed in memory or on disk by the database's place when it opened, and a database keeps
  // its name while open: the file answers. The database's own answer compares its trimmed name without case under
  // the collation, which every lock's check of the journal (GrantSound) paid for again.
  return lock_file_->IsOpen() ? !lock_file_->InMemory() : !owner_.InMemory();
}

bool TZODAVEDatabaseLockManager::LockJournal() {
  if (!KeepsCommitJournal()) return false;
  if (!LockRange(Engine().Settings().TransLockTimeout, 1, JournalByte())) RaiseDatabaseError(ZODAVE_TRANSLOCK);
  journal_locked_ = true;
  try {
    PlayBackUnderWriteRange();  // What a commit that died left.
  } catch (...) {
    UnlockJournal();
    throw;
  }
  return true;
}

void TZODAVEDatabaseLockManager::UnlockJournal() noexcept {
  if (!journal_locked_) return;
  (void)UnlockRange(1, JournalByte());  // A byte that cannot be released goes with the process.
  journal_locked_ = false;
}

void TZODAVEDatabaseLockManager::RecoverInterruptedCommit() {
  if (!KeepsCommitJournal() || journal_locked_) return;
  if (!JournalPending()) return;
  // Held elsewhere: a commit is under way (its tables' write regions keep their readers out) or a playback waits
  // for the database's write range. A lock granted meanwhile asks GrantSound.
  if (!lock_file_->LockRegion(JournalByte(), 1, true)) return;
  journal_locked_ = true;
  try {
    PlayBackUnderWriteRange();
  } catch (...) {
    UnlockJournal();
    throw;
  }
  UnlockJournal();
}

bool TZODAVEDatabaseLockManager::GrantSound(const TZODAVETableLockManager* table) {
  return JournalLeavesSound(table != nullptr ? &table->TableName() : nullptr);
}

bool TZODAVEDatabaseLockManager::ExclusiveOpenSound(std::string_view table_name) {
  const std::string listed = LockTableName(table_name);
  return JournalLeavesSound(&listed);
}

void TZODAVEDatabaseLockManager::SettleOpen(uint32_t start, int attempt) {
  if (!SettleTornGrant(start, Engine().Settings().TransLockTimeout, attempt)) RaiseDatabaseError(ZODAVE_TRANSLOCK);
}

bool TZODAVEDatabaseLockManager::JournalLeavesSound(const std::string* table_name) {
  if (!KeepsCommitJournal() || journal_locked_) return true;
  if (!JournalPending()) return true;
  // A live head. Its byte is only tried, never waited for: the caller holds a lock a committer may wait for.
  if (lock_file_->LockRegion(JournalByte(), 1, true)) {
    (void)lock_file_->LockRegion(JournalByte(), 1, false);
    return false;  // Nobody commits: the commit died (or ended just now; then the caller only tries again).
  }
  // Records are read through the held journal only; one that could not be opened names every table.
  if (table_name == nullptr || journal_file_ == nullptr || !journal_file_->IsOpen()) return false;
  return !journal_file_->LiveRecordsName([&](std::string_view file_name) {
    const size_t dot = file_name.find_last_of('.');
    return CompareNames(*table_name, LockTableName(file_name.substr(0, dot))) == 0;
  });
}

bool TZODAVEDatabaseLockManager::SettleTornGrant(uint32_t start, uint16_t timeout_seconds, int attempt) {
  RecoverInterruptedCommit();
  if (Engine().LockWaitsCancelled()) return false;
  PauseAfterAttempt(attempt);
  TZODAVEOSLayer& os = Engine().OSLayer();
  return ElapsedTicks(start, os.TickCount()) < uint32_t{timeout_seconds} * 1000;
}

bool TZODAVEDatabaseLockManager::JournalPending() {
  // A journal this database holds open has its head read through the handle: no look-up of its name. Nobody
  // deletes it while it is held, so the handle shows the folder's journal.
  if (journal_file_ != nullptr && journal_file_->IsOpen()) return journal_file_->Live();
  // Otherwise its one spelling is asked for as it stands: a status call, never a listing of the folder. A journal
  // found is held open from then on (the last of its users to close deletes it).
  const std::string name = TZODAVECommitJournal::JournalName(Engine(), owner_.Directory());
  if (Engine().OSLayer().SpelledFileSize(name) < 0) return false;
  if (journal_file_ == nullptr) {
    journal_file_ = std::make_unique<TZODAVECommitJournalFile>(Engine(), owner_.Directory());
  }
  if (journal_file_->OpenExisting()) return journal_file_->Live();
  return TZODAVECommitJournal::Pending(Engine(), owner_.Directory());
}

TZODAVECommitJournalFile& TZODAVEDatabaseLockManager::CommitJournalFile() {
  assert(journal_locked_);
  if (journal_file_ == nullptr) {
    journal_file_ = std::make_unique<TZODAVECommitJournalFile>(Engine(), owner_.Directory());
  }
  return *journal_file_;
}

void TZODAVEDatabaseLockManager::RemoveCommitJournalFile() noexcept {
  // The object stays (a commit's journal may still refer to it) and opens the file again at its next write.
  if (journal_file_ != nullptr) journal_file_->Remove();
}

void TZODAVEDatabaseLockManager::RemoveIdleJournal() noexcept {
  if (!KeepsCommitJournal() || !lock_file_->IsOpen()) {
    journal_file_.reset();
    return;
  }
  const std::string directory = owner_.Directory();
  const std::string name = TZODAVECommitJournal::JournalName(Engine(), directory);
  TZODAVEOSLayer& os = Engine().OSLayer();
  const bool holding = journal_file_ != nullptr && journal_file_->IsOpen();
  // Nothing there, or a journal to play back (the next lock does that): nothing to remove.
  if (!holding && (os.SpelledFileSize(name) < 0 || TZODAVECommitJournal::Pending(Engine(), directory))) {
    journal_file_.reset();
    return;
  }
  const bool held = journal_locked_;
  // A commit or a playback holds the byte: the file is theirs for now.
  if (!held && !lock_file_->LockRegion(JournalByte(), 1, true)) {
    journal_file_.reset();
    return;
  }
  if (holding) {
    RemoveCommitJournalFile();
    journal_file_.reset();
  } else if (!TZODAVECommitJournal::Pending(Engine(), directory)) {
    (void)os.DeleteDiskFile(name);  // Refused while another user holds it open: that user deletes it.
  }
  if (!held) (void)lock_file_->LockRegion(JournalByte(), 1, false);
}

void TZODAVEDatabaseLockManager::PlayBackUnderWriteRange() {
  const std::string directory = owner_.Directory();
  if (!JournalPending()) return;
  // Closed, so that the playback can delete the journal; a commit of this database opens it again.
  if (journal_file_ != nullptr) journal_file_->Close();
  const TZODAVELockLayout& layout = Engine().LockLayout();
  const uint64_t start = layout.WriteLockByte - layout.TransWriteLockRange;
  // Nobody reads a table of the database meanwhile.
  const bool took_range = !database_write_locked_;
  if (took_range && !LockRange(Engine().Settings().WriteLockTimeout, layout.TransWriteLockRange, start)) {
    RaiseDatabaseError(ZODAVE_TRANSLOCK);
  }
  try {
    TZODAVECommitJournal::PlayBack(Engine(), directory);
  } catch (...) {
    if (took_range) (void)UnlockRange(layout.TransWriteLockRange, start);  // The playback's error is reported.
    throw;
  }
  if (took_range && !UnlockRange(layout.TransWriteLockRange, start)) RaiseDatabaseError(ZODAVE_TRANSUNLOCK);
}

}  // namespace orvelle::db
