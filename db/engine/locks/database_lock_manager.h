// TZODAVEDatabaseLockManager: a local database's lock file ("zodave.lck" or the engine's LockFileName, beside the
// tables; in memory for the in-memory database). It holds the list of the database's table names, whose positions
// are the table IDs, and its byte ranges carry every table and database lock (table_lock_manager.h).
//
// Lock file contents (little-endian, written by lock_file_list.cpp):
//   offset 0  int32  update count: raised by one on every write of the list (after 2,147,483,647 comes 1)
//   offset 4  int32  length L: 4 + the bytes of all entries (it counts itself); 4 .. 4 + 4,096 x 256
//   offset 8         entries in ID order (the first is ID 1): one length byte n (0..255), then n bytes of the name
//                    (UTF-8, no path, no extension, cut at a character boundary)
// Names are compared without case, never removed, reordered or changed: a table that is deleted or renamed keeps its
// entry and ID, a new name is appended. At most 4,096 entries. The file is never shortened.
//
// Lock bytes (all exclusive ranges, far beyond any content; layout values from the engine's LockLayout()):
//   file-access region   TransLockByte .. +FileLockRange-1  list readers hold one slot, list writers all of it
//   table transaction    TransLockByte - ID                 (table_lock_manager.h)
//   database transaction TransLockByte - TransLockRange, TransLockRange bytes: every table's transaction byte
//   table region         ReadLockByte - ID x ReadLockRange  (table_lock_manager.h)
//   database write       WriteLockByte - TransWriteLockRange, TransWriteLockRange bytes: every table's region
//
// Waiting: a lock is tried at once and then again until it is had or the time-out (seconds, counted in 32-bit
// ticks of the OS layer's TickCount) has passed; a slot is drawn afresh (the engine's NextLockSlot) after each
// refusal. Between attempts the thread sleeps until a release in this process of a range that overlaps the one it
// waits for (a slot: its whole region) wakes it, at most 1 ms (the lock file's LockWaits, files/lock_waits.h; the
// OS layer's WaitForWordChange), so a holder in this process hands over at once and one in another process is
// found within a millisecond. While a user of the lock file in this process holds bytes of the refused range (the
// OS layer's FileRegionHeld), whose release wakes the waiter, a wait lasts up to 25 ms instead, never past the
// time-out; the locks themselves, as other processes see them, are the same. A range is taken whole, so a release
// wakes one of the waiters for an overlapping range and lets those that this one would exclude sleep on until it
// has its lock and gives it back, or is refused and wakes them (files/lock_waits.h). A lock had at the
// first attempt waits for nothing and lists no waiter. While the engine's lock waits are cancelled
// (LockWaitsCancelled: a stopping server), a refusal is final.
// The list's own locks wait 90 seconds, table and database locks the engine's ReadLockTimeout, WriteLockTimeout,
// TransLockTimeout.
//
// Read-only mode (the lock file is marked read-only, or can be neither created nor opened): no range is ever
// locked and every lock call succeeds; the list lives only in memory.
//
// Reading is bounded: a length outside 4 .. 4 + 4,096 x 256, an entry that crosses the length, or more than 4,096
// entries raise 9217 with the lock file's name. An entry that runs past the end of the file (an append torn by a
// crash: its writer died holding the whole file-access region, so its ID was never handed out) ends the list there,
// and the next AddTable writes the list again.
//
// Errors (with the database's proper name): 10221 .. 10224 for the list's locks, 10229 and 10230 for the database
// locks, 9480 when a 4,097th name would be added, 10223 when the lock file's name no longer names the open file
// (it was deleted or replaced: two processes would no longer exclude each other). Read and write failures of the
// lock file raise the engine file's codes.
//
// Thread safety: a database and its lock manager are used by one thread at a time; every read and write of the list
// runs inside the lock file's section, so managers sharing the file within the process never mix their seeks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/locks/table_lock_manager.h"
#include "db/lib/base/base_object.h"

namespace orvelle::db {

class TZODAVECommitJournalFile;
class TZODAVEDatabaseOwner;
class TZODAVEEngineFile;
class TZODAVEEngineManager;

class TZODAVEDatabaseLockManager : public TZODAVEBaseObject {
 public:
  // The most tables a lock file lists.
  static constexpr int kMaxTables = 4096;
  // How long the list's own locks wait, in seconds.
  static constexpr uint16_t kListLockTimeout = 90;
  // The longest wait between two attempts, in milliseconds, while a user of the lock file in this process holds
  // bytes of the refused range (a holder elsewhere is looked for every millisecond).
  static constexpr uint32_t kHeldHereWait = 25;

  // REQUIRES: owner outlives this object. Nothing is opened yet.
  explicit TZODAVEDatabaseLockManager(TZODAVEDatabaseOwner& owner);
  // Releases whatever this manager and its table lock objects still hold, frees them and closes the lock file (never
  // deleted). Never raises.
  ~TZODAVEDatabaseLockManager() override;

  // Opens the lock file, creating it first when it does not exist, and loads the list; sets ReadOnly. A new lock
  // file lists the database's tables (ListTableNames) with update count 1; it is written into a temporary file in
  // the folder and moved into place with a rename that never replaces, so it never exists without its list, and the
  // loser of a race opens the winner's file. A lock file shorter than its 8-byte head is written again under the
  // whole file-access region. A file that cannot be created, opened or read within a few milliseconds of retries
  // (3 on disk, 130 in memory) leaves the manager read-only; Open itself raises no engine error.
  void Open();
  bool ReadOnly() const { return read_only_; }
  // The position (0-based) of the entry named `name` (cut as AddTable cuts it) without case, or -1.
  int FindTable(std::string_view name) const;
  // The entry of `table_name` (cut to 255 bytes at a character boundary): the listed one when the list, re-read
  // first, has it, else a new entry appended to the lock file. Raises 10223 when the lock file was deleted or
  // replaced, 9480 when the list is full. The object belongs to this manager.
  TZODAVETableLockManager& AddTable(std::string_view table_name);
  int TableCount() const { return static_cast<int>(tables_.size()); }
  // REQUIRES: 0 <= index < TableCount().
  TZODAVETableLockManager& Table(int index);

  // The database transaction range: raises 10229 / 10230. Sets / clears lsTransLocked on every entry.
  void TransLockDatabase();
  void TransUnlockDatabase();
  // The database write range: raises 10229 / 10230. Sets / clears lsWriteLocked on every entry.
  void TransWriteLockDatabase();
  void TransWriteUnlockDatabase();

  // --- The commit journal (database/commit_journal.h; lock_journal.cpp) ---
  // The journal byte lies just below the database write range: a committer holds it while its journal exists.
  // Whether commits of this database keep a journal: a lock file on disk, not read-only.
  bool KeepsCommitJournal() const;
  // Takes the journal byte for a commit (waits up to TransLockTimeout; 10229) and plays back a journal a dead
  // commit left. False, taking nothing, when the database keeps no journal.
  bool LockJournal();
  // Releases the journal byte when held. Never raises.
  void UnlockJournal() noexcept;
  // A journal found while its byte is free was left by a commit that died: it is played back under the byte and the
  // database write range (waiting up to WriteLockTimeout for readers to leave: 10229), before the caller reads or
  // writes anything. Nothing when there is no journal, when a live commit or playback holds the byte, or when this
  // manager holds it. Every open calls it first; every table lock and database lock checks after its grant
  // (GrantSound), since a commit can die while the lock waits for it, and an exclusive open once its files are held
  // (ExclusiveOpenSound).
  void RecoverInterruptedCommit();
  // An exclusive table takes no lock-file lock that could check after a grant, so its open asks once its files are
  // open and held exclusively (no commit of the table can start then): false when a commit that died may have left
  // the table torn, as GrantSound answers for a lock on `table_name`. The opener then closes the files again, calls
  // SettleOpen and opens them anew. Waits for no lock. Raises only std::bad_alloc.
  bool ExclusiveOpenSound(std::string_view table_name);
  // After ExclusiveOpenSound said no and the files were closed: SettleTornGrant with TransLockTimeout; raises 10229
  // once that has passed since `start` (a tick count), or the error of a playback that failed.
  void SettleOpen(uint32_t start, int attempt);
  // The folder's journal file, kept between this database's commits (made and opened by its first write).
  // REQUIRES: the journal byte held.
  TZODAVECommitJournalFile& CommitJournalFile();
  // Closes the journal file and deletes it when it is empty and nobody else holds it open (a commit that failed
  // leaves no journal behind). REQUIRES: the journal byte held. Never raises.
  void RemoveCommitJournalFile() noexcept;

  // The list's own locks, which Open and AddTable take: a slot of the file-access region (readers of the list) and
  // the whole region (its writer). They hold the list still for whoever copies the lock file. Raise 10221 .. 10224.
  void LockFileReadLock();
  void LockFileReadUnlock();
  void LockFileWriteLock();
  void LockFileWriteUnlock();

  std::string ProperDatabaseName() const;
  TZODAVEEngineManager& Engine() const;
  // The lock file (open after Open unless ReadOnly says it could not be opened).
  const TZODAVEEngineFile& LockFile() const { return *lock_file_; }

 private:
  friend class TZODAVETableLockManager;  // Uses the region primitives.

  // --- Region primitives (lock_regions.cpp): each succeeds at once in read-only mode. ---
  // Takes one byte of the region at a random slot (1..65,534), drawing anew after each refusal, until it is had or
  // timeout_seconds have passed; `slot` is the slot held.
  bool LockSlot(uint16_t& slot, uint16_t timeout_seconds, uint64_t region_start);
  bool UnlockSlot(uint16_t slot, uint64_t region_start);
  // Takes the whole range, waiting as LockSlot does.
  bool LockRange(uint16_t timeout_seconds, uint64_t length, uint64_t offset);
  bool UnlockRange(uint64_t length, uint64_t offset);
  // Gives way between two attempts of Open: a yield for the first hundred, then a sleep of 1 ms.
  void PauseAfterAttempt(int attempt);
  // A database-wide range: taken (10229 when not) or released (10230), then `state` set on every entry, first to
  // last, or cleared, last to first.
  void LockDatabaseRange(uint16_t timeout_seconds, uint64_t length, uint64_t offset, TZODAVELockState state);
  void UnlockDatabaseRange(uint64_t length, uint64_t offset, TZODAVELockState state);
  // Whether the database transaction range (lsTransLocked) or write range (lsWriteLocked) is held.
  bool& DatabaseRangeHeld(TZODAVELockState state) {
    return state == TZODAVELockState::lsWriteLocked ? database_write_locked_ : database_trans_locked_;
  }
  // Gives back every range still held (results ignored): the lock file stays open for other users of the process.
  void ReleaseAll() noexcept;
  uint64_t JournalByte() const;
  // Whether the folder's journal has records to play back (see lock_journal.cpp).
  bool JournalPending();
  // Asked once a table or database lock is granted, before anything is read under it: false when a commit that
  // died may have left torn what the lock covers, so that the caller gives the lock back and calls
  // SettleTornGrant. That is so when the journal has a live head and its byte is free (the commit died, or ended
  // just now), or its byte is held and its records name `table` (null for a database-wide lock: any table). A
  // live commit holds the write regions of every table its records name from before its first record to after
  // its commit point, so no lock on those tables is granted meanwhile; whoever holds the byte while such a lock is
  // granted is playing a dead commit back. Waits for no lock: it is asked with a lock held, and a commit takes
  // the journal byte before its tables' regions. True at once when this manager holds the byte.
  bool GrantSound(const TZODAVETableLockManager* table);
  // GrantSound for the table of lock-file name `table_name` (null: any table).
  bool JournalLeavesSound(const std::string* table_name);
  // After GrantSound said no and the caller gave back what its call took: the journal is played back when its
  // byte is free (RecoverInterruptedCommit), then the thread gives way. False, for the caller's time-out error,
  // once timeout_seconds have passed since `start` (a tick count) or lock waits are cancelled.
  bool SettleTornGrant(uint32_t start, uint16_t timeout_seconds, int attempt);
  // Plays back the folder's journal, if any, under the database write range (taken unless held). REQUIRES: the
  // journal byte held.
  void PlayBackUnderWriteRange();
  // An empty journal left by a database that is gone is deleted, when nobody holds its byte or the file; the
  // journal this database keeps is closed and deleted in the same way. Never raises.
  void RemoveIdleJournal() noexcept;

  // --- The list (database_lock_manager.cpp) ---
  // Fills an empty list from the database's table names (at most kMaxTables, each cut to 255 bytes).
  void InitializeTableList();
  // Reads the list when its update count changed; false when the file is shorter than its head.
  bool ReadTableList();
  // Writes the whole list with the next update count, then syncs the file.
  void WriteTableList();
  // The create and the opening steps of Open; true when done.
  bool TryCreateLockFile();
  bool TryOpenLockFile();
  // Loads the list of a lock file just opened, writing it again when its head is missing.
  void LoadTableList();
  [[noreturn]] void RaiseDatabaseError(uint16_t code) const;

  TZODAVEDatabaseOwner& owner_;                                   // The database (borrowed).
  std::unique_ptr<TZODAVEEngineFile> lock_file_;                  // The lock file.
  int32_t update_count_ = 0;                                      // Update count as last read or written.
  uint16_t lock_slot_ = 0;                                        // The slot of the list read lock.
  std::vector<std::unique_ptr<TZODAVETableLockManager>> tables_;  // Entry k has TableID k + 1.
  bool read_only_ = false;                                        // Read-only mode.
  bool database_trans_locked_ = false;                            // The database transaction range is held.
  bool database_write_locked_ = false;                            // The database write range is held.
  bool journal_locked_ = false;                                   // The journal byte is held.
  std::unique_ptr<TZODAVECommitJournalFile> journal_file_;        // The journal kept between commits, or null.
};

}  // namespace orvelle::db
