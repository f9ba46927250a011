// TZODAVETableManager: one open table of one database, shared by every cursor and statement of that database that
// uses the table. It owns the table's data, index and BLOB files (tables/) with their block caches, the table's
// password object and the table's lock bookkeeping, and it is the owner those files report to
// (TZODAVEBufferedFileOwner). It reaches its database and session only through TZODAVEDatabaseOwner.
//
// Life cycle:
//   construct     closed; the flags (Exclusive, ReadOnly, Temporary) are set by the database before opening.
//   OpenTable     one use more (unless a system open); the first opens the three files, takes the table's lock-file
//                 entry (shared tables) and reads the headers under the entry's read lock. On a failure the files
//                 are closed again and the error passes on.
//   CreateTable   creates the three files new (a failure deletes whatever it created) and counts one use.
//   ... cursors read and write through the accessors, the block caches and FlushBuffers ...
//   CloseTable    one use less; without uses and outside a transaction: an exclusive table is flushed (a temporary
//                 one may drop its changes instead), every lock this manager holds is released, and the files are
//                 closed unless the database keeps shared tables open. A shared table on disk may keep its data
//                 and index caches with its files closed (CachesKept); the next OpenTable takes them back when
//                 the files show no change meanwhile (table_manager_kept.cpp), and drops them otherwise.
//   destroy       CloseTable(free-if-temporary, not a system open). Never raises: when the final flush fails, what
//                 could not be written is dropped and the files are closed anyway.
//
// The write path (FlushBuffers) keeps one order, on which the tables' crash behaviour rests:
//   data records, data header (forced when records were written), field definitions, sync;
//   index pages, index header, index definitions, sync;
//   BLOB blocks, BLOB header, sync;
//   the data header again (forced) when only the index or BLOB header was written, sync.
// Each sync happens only when ForceOSFlush or the session's ForceBufferFlush asks for one, and only for a file that
// was written. Inside a transaction only the header stamps move.
//
// A failed flush: an exclusive table keeps its unwritten buffers listed (the block cache's rule) and its next flush
// or close writes them. A shared table drops its whole cache and re-reads its headers before the error leaves, so
// that a change the caller was told failed is never written later, under another write lock, over the changes of
// another process.
//
// Errors are engine errors with the table's and the database's names (the files' codes, 10498 for a password no
// one supplies, the lock codes of table_manager_locks.cpp).
//
// Thread safety: none of its own. A table manager belongs to one database manager, whose callers use it from one
// thread at a time; other database managers and processes are kept apart by the lock-file and data-file locks.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "db/engine/codec/password.h"
#include "db/engine/database/database_owner.h"
#include "db/engine/files/buffered_file_seams.h"
#include "db/engine/tables/blob_block.h"
#include "db/engine/tables/blob_file.h"
#include "db/engine/tables/data_file.h"
#include "db/engine/tables/data_record.h"
#include "db/engine/tables/index_file.h"
#include "db/engine/tables/index_page.h"
#include "db/lib/base/base_object.h"
#include "db/lib/crypto/md5.h"
#include "db/lib/base/sparse_bitmap.h"

namespace orvelle::db {

class TZODAVECommitJournal;
class TZODAVETableLockManager;
class TZODAVEFileWriteHook;
struct TZODAVECursorState;
struct TZODAVETableStructure;

// What CreateTable and UpdateDataHeader write into a new data header.
struct TZODAVETableHeaderValues {
  int32_t locale_id = 0;
  uint16_t user_major_version = 0;
  uint16_t user_minor_version = 0;
  bool encrypted = false;
  std::string password{};         // The table's password when encrypted.
  std::string description{};
  int32_t index_page_size = 4096;
  int32_t blob_block_size = 1024;
  int32_t last_auto_inc_id = -1;  // -1 is stored as 0.
};

class TZODAVETableManager final : public TZODAVEBaseObject, public TZODAVEBufferedFileOwner {
 public:
  // The record-lock bitmaps' first bit count.
  static constexpr int32_t kInitialRecordLockBits = 8192;
  // Semaphores 1 .. kSemaphoreCount per table.
  static constexpr int32_t kSemaphoreCount = 1024;

  // REQUIRES: the database (and through it the engine and the session) outlives the table manager.
  TZODAVETableManager(TZODAVEDatabaseOwner& database, std::string_view table_name);
  // CloseTable(true, false), never raising (see the class comment), then frees the files.
  ~TZODAVETableManager() override;
  TZODAVETableManager(const TZODAVETableManager&) = delete;
  TZODAVETableManager& operator=(const TZODAVETableManager&) = delete;

  // --- The object (table_manager.cpp) ---
  TZODAVEDatabaseOwner& DatabaseManager() const { return database_; }
  TZODAVEEngineManager& Engine() const { return database_.Engine(); }
  // A hook the database manager calls; nothing here.
  void Reset() {}
  uint16_t UseCount() const { return use_count_; }
  uint16_t ClientUseCount() const { return client_use_count_; }
  // The decrements stop at 0.
  void IncUseCount();
  void DecUseCount();
  void IncClientUseCount();
  void DecClientUseCount();
  // The table's name without extension (the database's key for it); the name errors report is ProperTableName
  // (ErrorTableName, else this), which TableName() gives.
  const std::string& BaseTableName() const { return table_name_; }
  const std::string& ErrorTableName() const { return error_table_name_; }
  void SetErrorTableName(std::string_view value) { error_table_name_ = value; }
  std::string ProperTableName() const { return error_table_name_.empty() ? table_name_ : error_table_name_; }
  bool IsOpen() const { return is_open_; }
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool value) { exclusive_ = value; }
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value) { read_only_ = value; }
  bool MarkedReadOnly() const { return marked_read_only_; }
  bool Temporary() const { return temporary_; }
  void SetTemporary(bool value) { temporary_ = value; }
  bool MissingIndex() const { return missing_index_; }
  void SetInTransaction(bool value) { in_transaction_ = value; }
  bool IsRemote() const { return database_.Session().IsRemote(); }
  bool Connected() const { return database_.Session().Connected(); }
  // The table's lock-file entry: null for exclusive, marked-read-only and remote tables (borrowed).
  TZODAVETableLockManager* TableLockManager() const { return table_lock_manager_; }
  TZODAVEDataFile& DataFile() { return *data_file_; }
  TZODAVEIndexFile& IndexFile() { return *index_file_; }
  TZODAVEBlobFile& BlobFile() { return *blob_file_; }
  // The table has BLOB fields: only then is its BLOB file touched.
  bool HasBlobFields() const { return data_file_->GetBlobFieldCount() > 0; }
  // Names and flags of the three files: the engine's (temporary, when Temporary and use_temporary_flag) extensions
  // in the database's folder or memory; a result set's index file on disk keeps all its pages cached.
  void AssignTableParams(bool use_temporary_flag, bool is_result_set);

  // --- Open and close (table_manager_open.cpp) ---
  // Counts a use unless system_open; the first open opens the files. A missing index file, or one shorter than
  // its head (a create that never finished), is made anew with only the automatic primary index and the empty
  // full-text slot (MissingIndex; the cursor rebuilds the primary index). Any other failure, a failed read of an
  // index file of full length included (9217), closes the files again and passes on; the index file is then left
  // as it was.
  void OpenTable(bool system_open, bool do_header_checks);
  // Counts a use off unless system_open; see the class comment for what happens without uses. Raises what the
  // final flush of an exclusive table raises (the table stays open then; a repeated CloseTable tries again).
  void CloseTable(bool free_if_temporary, bool system_open);

  // --- Caches kept across a close (table_manager_kept.cpp) ---
  // The last CloseTable closed the files and kept the data and index caches for the next OpenTable.
  bool CachesKept() const { return caches_kept_; }
  // Bytes of buffers the kept caches hold (0 when none are kept).
  int64_t KeptCacheBytes() const;
  // Opens that found kept caches and took them back, and those that dropped them because the files had changed
  // (for tests and statistics).
  uint64_t KeptCachesTaken() const { return kept_caches_taken_; }
  uint64_t KeptCachesDropped() const { return kept_caches_dropped_; }
  // Kept blocks lent since the open instead of being read (data and index file).
  uint32_t DataKeptBlocksTaken() const { return data_file_->KeptBlocksTaken(); }
  uint32_t IndexKeptBlocksTaken() const { return index_file_->KeptBlocksTaken(); }

  // --- A remote table (table_manager_remote.cpp): the server sends what the files would hold ---
  // The structure a remote open received: ReadOnly (forced by MarkedReadOnly), MarkedReadOnly, the three headers
  // and the definitions, the password (from servers of 4.16; empty before). Raises 15002 for a structure the
  // files refuse (data_file.h, index_file.h); the table then stays as it was. REQUIRES: remote.
  void UnpackStaticTableInfo(const TZODAVETableStructure& table);
  // Whether a structure was received (a later cursor of this table reuses it).
  bool RemoteStructureKnown() const { return remote_structure_known_; }
  // The counts and the last update of a cursor state the server reported.
  void UnpackVariableTableInfo(const TZODAVECursorState& state);

  // --- Create, delete, rename, index backups (table_manager_files.cpp) ---
  // Creates the table's files from the definitions: index_definitions[0] the primary index, [1 .. number_of_indexes]
  // the secondary ones, [31] the full-text slot (null: the empty slot). On success the files are open and the table
  // is in use once; on a failure every file created is closed and deleted and the error passes on. An existing
  // table is made anew only when none of its files is held elsewhere (11013, nothing touched); its BLOB file goes
  // when the new table has no BLOB fields.
  void CreateTable(const TZODAVETableHeaderValues& values, std::span<const TZODAVEFieldDefinition> field_definitions,
                   int32_t number_of_indexes, std::span<const TZODAVEIndexDefinition> index_definitions,
                   bool use_temporary_flag, bool is_result_set);
  // Deletes the data and index files (a missing one raises) and the BLOB file when it exists. REQUIRES: closed.
  void DeleteTable();
  // 0 when nobody (in this process or another) holds any of the named files that exist, else the engine error code
  // of the first one held (11013): each is opened exclusively once and closed again.
  static uint16_t HeldFileError(TZODAVEEngineManager& engine, bool in_memory, std::span<const std::string> names);
  // Renames the existing table files into new_database as new_table_name (its file-name part), with the normal or,
  // when backup_extensions, the backup extensions; an existing backup is replaced. REQUIRES: closed.
  void RenameTable(TZODAVEDatabaseOwner& new_database, std::string_view new_table_name, bool backup_extensions);
  // Cuts every open file back to its header (ClearHeaders), then drops the caches.
  void EmptyTable();
  // The same for the index file only.
  void EmptyIndex();
  // Flushes, then copies the index file beside the temporary database's tables with the index backup extension.
  // In the table's own database the copy is "<table>.ibk"; in another one (the session's temporary folder, which
  // every session and process of the user shares) its name also carries the process id and a number of this
  // process, "<table>~<pid>-<n>.ibk", so that two tables of one name in different databases never share a backup.
  void InternalBackupIndex(TZODAVEDatabaseOwner& temp_database);
  // Copies the backup over the index file (unless remove_only); deletes it (remove_backup) or moves it beside
  // this table (as "<table>.ibk") when it lies in another database.
  void InternalRestoreIndex(TZODAVEDatabaseOwner& temp_database, bool remove_only, bool remove_backup);
  // The backup's file name from InternalBackupIndex until it is restored or moved ("" otherwise).
  const std::string& IndexBackupFileName() const { return index_backup_name_; }

  // --- Headers and buffers (table_manager_buffers.cpp) ---
  void ReadHeaders();
  // Raises the first failed rule's error (8961 and the like).
  void CheckHeaders();
  // Each file's header repair (the caller writes the headers); BLOB valid without BLOB fields.
  void RepairHeaders(TZODAVEBufferCursor* cursor, bool verify_only, bool& data_valid, bool& index_valid,
                     bool& blob_valid);
  void ClearHeaders();
  void ClearIndexHeader();
  // Sets the data header's values (the digest from the password when encrypted).
  void UpdateDataHeader(const TZODAVETableHeaderValues& values);
  TZODAVEHeaderBytes GetDataHeader() const { return data_file_->GetHeader(); }
  std::array<uint8_t, 512> GetIndexHeader() const { return index_file_->GetHeader(); }
  // See the class comment. REQUIRES: no buffer lent (the corruption error otherwise).
  void FlushBuffers(bool adjust_buffers, bool force_data_header, bool force_index_header, bool force_blob_header,
                    bool force_os_flush);
  void UpdateHeaderStamps(bool update_data_header, bool update_index_header, bool update_blob_header);
  // UpdateHeaderStamps(update_data_header, update_index_header, false) `times` times over, for a run of writes
  // between which nothing reads the stamps; nothing when times < 1.
  void AdvanceHeaderStamps(int32_t times, bool update_data_header, bool update_index_header);
  // Drops every cached buffer of the open files, dirty ones included; re-reads headers (and index definitions).
  void FreeBuffers(bool adjust_buffers, bool read_headers, bool read_indexes);
  // Syncs the open files, unless read-only or every write is synced already (ForceBufferFlush).
  void FlushOSBuffers();

  // --- The write mark (table_manager_write_mark.cpp; the scoped form is table_write_mark.h) ---
  // A record write that fails before its flush leaves no trace: BeginWriteMark, before the write's first change,
  // marks the data and index files and (when in use) the BLOB file, so that RollbackWriteMark puts their caches
  // and all three headers back as they were (the block cache's write mark, files/buffered_file.h): blocks the write
  // changed return to their earlier state (unwritten changes of earlier writes of an exclusive table or a
  // transaction included), blocks it appended are dropped. EndWriteMark keeps the changes; the flush that follows
  // is the table's FlushBuffers with its own failure rule. Nothing for a remote table.
  // REQUIRES for Begin: no mark active, no buffer lent.
  void BeginWriteMark();
  void EndWriteMark();
  void RollbackWriteMark() noexcept;
  bool WriteMarkActive() const;

  // --- Passwords (table_manager_passwords.cpp) ---
  // The table's password digest as stored for `value` (which becomes DataPassword); asks the session while it has
  // no such password; 10498 when it gives up.
  TMD5Digest GetDigestForPassword(std::string_view value);
  TZODAVEPassword* CheckForDigest(const TMD5Digest& digest) { return database_.Session().CheckForDigest(digest); }
  TZODAVEPassword* GetDataPassword(std::string_view password) {
    return database_.Session().GetDataPassword(password);
  }
  bool AskForPassword() { return database_.Session().AskForPassword(); }
  // The text of the table's password, empty without one.
  const std::string& Password() const { return data_password_.Password(); }

  // --- Transactions (table_manager_transactions.cpp) ---
  // A table in a transaction writes nothing to its files (FlushBuffers only moves the header stamps), keeps its
  // files open when its last user closes it, and holds the locks its users release until the transaction ends.
  // Each call does nothing for a read-only table; a remote table only keeps the flags (its server does the rest).
  //
  // Starts the table's part of the database's transaction; nothing when already in one. An exclusive table first
  // writes what it holds, so that a rollback drops only the transaction's changes. A restricted transaction takes
  // the table's transaction byte in the lock file (10229 after TransLockTimeout, nothing changed then); a
  // database-wide one (restricted false, also how a table opened later joins it) finds the byte covered by the
  // database's range. Other writers' changes made before are then taken in (PerformChangeDetection).
  void StartTransaction(bool restricted = false);
  // Writes the transaction's changes (synced when force_flush): in a restricted transaction under the table's
  // write region, which waits for the readers inside the table (10227 after WriteLockTimeout: nothing written, the
  // table stays in the transaction); in a database-wide one under the database's write range, which the database
  // holds. With release_locks the table leaves the transaction: its transaction byte and every lock held over for
  // the transaction are released. Without, the changes are on disk and the transaction with its locks goes on.
  // A failed write with release_locks leaves the table out of the transaction with its locks released and its
  // unwritten changes dropped (headers read again), then the error passes on; without release_locks the table
  // stays in the transaction.
  void CommitTransaction(bool force_flush, bool release_locks);
  // Drops every change of the transaction (all cached buffers, the headers read again from disk) and releases the
  // locks held for it, also when re-reading raises; then the first error passes on. Nothing outside a transaction.
  void RollbackTransaction();
  // The table's transaction is restricted to a list of tables (else database-wide); valid while InTransaction.
  bool RestrictedTransaction() const { return restricted_transaction_; }

  // --- A commit under the database folder's journal (database/commit_journal.h; the database drives it) ---
  // Restricted, local and with a lock-file entry: takes the table's write region ahead of the commit (10227 after
  // WriteLockTimeout, nothing taken then); CommitTransaction then writes under it and leaves it held. Else nothing.
  void TakeCommitRegion();
  // Gives back the region TakeCommitRegion took and, with release_locks, the transaction byte. Never raises (the
  // process's death would release them as well).
  void ReleaseCommitRegion(bool release_locks) noexcept;
  // Notes in the journal the old bytes of what the commit's flush will write: the first bytes of each file (its
  // header) and every block listed for writing, taken from the files' old images where they kept them (only the
  // bytes a block changes), else read from the files. What the flush writes beyond that is noted by the guard.
  void ProtectCommitWrites(TZODAVECommitJournal& journal);
  // Sets the guard on every open table file on disk (null removes it).
  void GuardCommitWrites(TZODAVEFileWriteHook* guard) noexcept;
  // After a journalled commit failed and the journal was played back: every change of the transaction dropped (the
  // headers read again), the table out of the transaction, every lock held for it and the commit region released.
  // Never raises: what cannot be read again is reported by the table's next use.
  void AbandonCommit() noexcept;
  // Sets whether the table files keep the old images of the blocks a transaction changes (off drops them).
  void KeepOldImages(bool keep) noexcept;

  // --- Locks and change detection (table_manager_locks.cpp) ---
  // Lock-file locks wait up to the engine's time-outs and raise their codes (10225 .. 10230); data-file locks are
  // tried LockRetries + 1 times, waiting LockWait ms through the OS layer between attempts, and also when a
  // release of their bytes in this process ends a wait early (such an early attempt counts no retry). Tables
  // without a lock-file entry take no lock-file locks (the calls return false or do nothing).
  // True when the data header's stamp moved since it was read: the caches were dropped and the headers re-read.
  bool PerformChangeDetection();
  // Takes the entry's read slot (nothing under the table lock or when write- or transaction-locked): true when it
  // was taken now and the table had changed.
  bool ReadLockTable();
  void ReadUnlockTable();
  // Takes the entry's write region, and outside a transaction first its transaction byte: true when the byte was
  // taken now and the table had changed.
  bool WriteLockTable();
  void WriteUnlockTable();
  // Locks a record (its data-file byte); false without a lock while the table lock is held. Without strict change
  // detection the table's read lock is taken first and left held for the caller (also across a wait, where it is
  // given back between attempts). True when the caches were dropped meanwhile. Raises 10258 for record 0, a record
  // this manager holds, or no lock after the attempts (the read lock is then not held).
  bool LockRecord(int32_t record_to_lock);
  // LockRecord for the free slot an append is about to fill. Inside a transaction of a shared table the record the
  // slot receives stays in this manager's cache until a commit writes it (nobody else reads it before) and the lock
  // would be held to the transaction's end: there the data-file byte is not taken. The slot is booked as locked
  // (and, when unlocked, as held to the transaction's end) like any other record; HoldNewSlotLocks takes the bytes
  // a commit needs before it makes the records visible. Elsewhere exactly LockRecord.
  bool LockNewSlot(int32_t slot);
  // LockRecord for a caller that will lock the records after this one next, one by one in ascending order: run
  // (>= 1) counts the records from record_to_lock up that it will lock so (a statement that changes every record
  // of its walk in physical order). Where the record's byte goes to the data file, the bytes of the run's records
  // that this manager does not book yet are taken in the same call and held ahead, booked nowhere: the LockRecord
  // of the next of them books it without a call of its own. When that call is refused (another holds a byte of
  // the run), the record is locked alone as LockRecord locks it, and so is each record up to the run's end. Any
  // other record lock, UnlockAll, LockTable and the close give the bytes held ahead back first.
  bool LockRecordInRun(int32_t record_to_lock, int32_t run);
  // Whether a run is worth computing for LockRecordInRun of this record: its byte is not held ahead, and no run
  // over it was refused.
  bool WantsRunAt(int32_t record) const { return record != ahead_next_ && record >= ahead_refused_to_; }
  // Gives back the bytes held ahead that no LockRecord booked, in one call of the data file, and forgets refused
  // runs. Raises 10242 when the data file refuses (the bytes are then forgotten here).
  void ReleaseRecordsAhead();
  // Before a commit writes: takes the data-file bytes of new slots booked without one (LockNewSlot) that stay locked
  // after the commit: with release_locks those a user still holds locked, without it every one (the transaction
  // and its locks go on while others read the records). Each with LockRecord's retries; raises 10258 when one is
  // refused, with nothing written (the bytes taken before it stay held, booked as ordinary locks).
  void HoldNewSlotLocks(bool release_locks);
  // Inside a transaction the byte stays held to its end. Raises 10242 for a record not locked or a failed unlock;
  // nothing while the table lock is held.
  void UnlockRecord(int32_t record_to_unlock);
  // Every record lock (or, with transaction_locks, every one held over to the transaction's end) in ascending
  // order, then the table lock. The held-over locks of a transaction that ended go back a run of adjacent record
  // numbers at a time: one unlock of the data file per run, not one per record.
  void UnlockAll(bool transaction_locks);
  // The data file's table range: true when the caches were dropped. Raises 10241 when this manager holds the table
  // lock or any record lock, or no lock after the attempts.
  bool LockTable();
  // Raises 10242 when not locked or the unlock fails; inside a transaction the range stays held to its end.
  void UnlockTable();
  // Semaphores 1 .. 1,024: false out of range, and when not obtained after the attempts. They ignore transactions.
  bool LockSemaphore(int32_t semaphore_to_lock);
  bool UnlockSemaphore(int32_t semaphore_to_unlock);
  void UnlockAllSemaphores();
  // The record locks held over to the end of the transaction that just ended, released run by run (see UnlockAll).
  // Raises 10242 when the data file refuses a run: the runs before it are released, it and the later ones not.
  void UnlockTransactionRecordRuns();
  bool CheckForRecordLock(int32_t record_num) const {
    return (held_record_ != 0 && record_num == held_record_) || record_locks_.BitSet(record_num);
  }
  bool CheckForTransactionRecordLock(int32_t record_num) const { return transaction_record_locks_.BitSet(record_num); }
  bool RecordIsLocked(int32_t record_num) const { return record_num != 0 && CheckForRecordLock(record_num); }
  bool TableIsLocked() const { return table_lock_; }

  // --- TZODAVEBufferedFileOwner ---
  std::string TableName() const override { return ProperTableName(); }
  std::string ProperDatabaseName() const override { return database_.ProperDatabaseName(); }
  void Encrypt(uint8_t* buffer, int32_t size) override;
  void Decrypt(uint8_t* buffer, int32_t size) override;
  void VerifyDigest(const TMD5Digest& stored) override;
  bool WrittenTo() const override { return written_to_; }
  void SetWrittenTo(bool value) override { written_to_ = value; }
  bool InTransaction() const override { return in_transaction_; }
  bool ForceBufferFlush() const override { return database_.Session().ForceBufferFlush(); }
  bool StrictChangeDetection() const override { return database_.Session().StrictChangeDetection(); }

  // --- Forwarding accessors (semantics in the files' headers) ---
  int32_t RecordCount() const { return data_file_->GetRecordCount(); }
  void SetRecordCount(int32_t value) { data_file_->SetRecordCount(value); }
  void IncRecordCount() { data_file_->IncRecordCount(); }
  void DecRecordCount() { data_file_->DecRecordCount(); }
  uint16_t FieldCount() const { return data_file_->GetFieldCount(); }
  uint16_t BlobFieldCount() const { return data_file_->GetBlobFieldCount(); }
  int32_t BlobBlockSize() const { return data_file_->GetBlobBlockSize(); }
  int32_t IndexPageSize() const { return data_file_->GetIndexPageSize(); }
  int32_t LocaleID() const { return data_file_->GetLocaleID(); }
  uint16_t UserMajorVersion() const { return data_file_->GetUserMajorVersion(); }
  uint16_t UserMinorVersion() const { return data_file_->GetUserMinorVersion(); }
  uint8_t VersionNum() const { return data_file_->GetVersionNum(); }
  const std::string& Description() const { return data_file_->GetDescription(); }
  double LastUpdated() const { return data_file_->GetLastUpdated(); }
  bool Encrypted() const { return data_file_->Encrypted(); }
  TZODAVEFieldDefinition* GetFieldDefinitionByPos(uint16_t pos) { return data_file_->GetFieldDefinitionByPos(pos); }
  TZODAVEFieldDefinition* GetFieldDefinitionByNumber(uint16_t number) {
    return data_file_->GetFieldDefinitionByNumber(number);
  }
  TZODAVEFieldDefinition* GetFieldDefinitionByName(std::string_view name) {
    return data_file_->GetFieldDefinitionByName(name);
  }
  uint16_t GetFieldNumber(std::string_view name) { return data_file_->GetFieldNumber(name); }
  void UpdateFieldDefinitionByPos(uint16_t pos, const TZODAVEFieldDefinition& buffer) {
    data_file_->UpdateFieldDefinitionByPos(pos, buffer);
  }
  int32_t GetLastRecordID() const { return data_file_->GetLastRecordID(); }
  void SetLastRecordID(int32_t value) { data_file_->SetLastRecordID(value); }
  int32_t GetNextRecordID() { return data_file_->GetNextRecordID(); }
  int32_t GetLastAutoIncID() const { return data_file_->GetLastAutoIncID(); }
  void SetLastAutoIncID(int32_t value) { data_file_->SetLastAutoIncID(value); }
  int32_t GetLastBlobSignature() const { return data_file_->GetLastBlobSignature(); }
  void SetLastBlobSignature(int32_t value) { data_file_->SetLastBlobSignature(value); }
  int32_t GetNextBlobSignature() { return data_file_->GetNextBlobSignature(); }
  int32_t GetNextFreeRecordNumber() const { return data_file_->GetNextFreeRecordNumber(); }
  void SetNextFreeRecordNumber(int32_t value) { data_file_->SetNextFreeRecordNumber(value); }
  int32_t RecordSize() const { return data_file_->IOBlockSize(); }
  int32_t RecordBufferSize() const { return data_file_->BufferSize(); }
  int32_t IndexPageBufferSize() const { return index_file_->BufferSize(); }
  int32_t BlobBlockBufferSize() const { return blob_file_->BufferSize(); }
  uint8_t IndexCount() const { return index_file_->GetIndexCount(); }
  void SetIndexCount(uint8_t value) { index_file_->SetIndexCount(value); }
  bool AutoPrimaryIndex() const { return index_file_->GetAutoPrimaryIndex(); }
  const TZODAVEIndexDefinition& GetIndexDefinition(int32_t pos) const { return index_file_->GetIndexDefinition(pos); }
  void SetIndexDefinition(int32_t pos, const TZODAVEIndexDefinition& buffer) {
    index_file_->SetIndexDefinition(pos, buffer);
  }
  void UpdateIndexDefinition(int32_t pos, const TZODAVEIndexDefinition& buffer) {
    index_file_->UpdateIndexDefinition(pos, buffer);
  }
  bool IndexExists(std::string_view name) const { return index_file_->IndexExists(name); }
  void AddPrimaryIndex(const TZODAVEIndexDefinition& definition) { index_file_->AddPrimaryIndex(definition); }
  void AddSecondaryIndex(const TZODAVEIndexDefinition& definition) { index_file_->AddSecondaryIndex(definition); }
  void DeleteIndex(int32_t pos, bool adjust) { index_file_->DeleteIndex(pos, adjust); }
  int32_t GetRootPageNumber(int32_t pos) const { return index_file_->GetRootPageNumber(pos); }
  void SetRootPageNumber(int32_t pos, int32_t value) { index_file_->SetRootPageNumber(pos, value); }
  int32_t GetDataRootPageNumber(int32_t pos) const { return index_file_->GetDataRootPageNumber(pos); }
  void SetDataRootPageNumber(int32_t pos, int32_t value) { index_file_->SetDataRootPageNumber(pos, value); }
  int32_t GetNextFreePageNumber() const { return index_file_->GetNextFreePageNumber(); }
  void SetNextFreePageNumber(int32_t value) { index_file_->SetNextFreePageNumber(value); }
  int32_t GetNextFreeBlockNumber() const { return blob_file_->GetNextFreeBlockNumber(); }
  void SetNextFreeBlockNumber(int32_t value) { blob_file_->SetNextFreeBlockNumber(value); }
  // Lend and take back records, pages and blocks through the block caches; false when the cache refused the read
  // because the table changed under a lazily taken read lock.
  bool GetRecord(TZODAVEBufferCursor* cursor, int32_t record_num, bool read_ahead, uint8_t direction,
                 TZODAVERecord*& record_to_get) {
    TZODAVEBuffer* buffer = nullptr;
    const bool got = data_file_->GetBuffer(cursor, 0, record_num, read_ahead, direction, buffer);
    record_to_get = static_cast<TZODAVERecord*>(buffer);
    return got;
  }
  void PutRecord(TZODAVERecord* record) { data_file_->PutBuffer(record); }
  // For a walk over records: asks the data cache to fetch record `record_num` (its object and record_size bytes)
  // ahead of its read, and the look-up slot of record `later` further ahead (TZODAVEBufferedFile::PrefetchBuffer).
  void PrefetchRecord(int32_t record_num, int32_t record_size, int32_t later) {
    data_file_->PrefetchBuffer(record_num, record_size, later);
  }
  bool GetPage(TZODAVEBufferCursor* cursor, int32_t definition_pos, int32_t page_num, TZODAVEPage*& page_to_get) {
    TZODAVEBuffer* buffer = nullptr;
    const bool got = index_file_->GetBuffer(cursor, definition_pos, page_num, false, kReadDirectionNone, buffer);
    page_to_get = static_cast<TZODAVEPage*>(buffer);
    return got;
  }
  void PutPage(TZODAVEPage* page) { index_file_->PutBuffer(page); }
  bool GetBlock(TZODAVEBufferCursor* cursor, int32_t block_num, bool read_ahead, uint8_t direction,
                TZODAVEBlock*& block_to_get);
  void PutBlock(TZODAVEBlock* block) { blob_file_->PutBuffer(block); }
  int32_t LastDataUpdateStamp() const { return data_file_->LastUpdateStamp(); }
  // Changes of the table found by change detection and taken in by dropping only the blocks another writer of this
  // process wrote, and those taken in by dropping every cache (for tests and statistics).
  uint64_t PartialCacheDrops() const { return partial_drops_; }
  uint64_t WholeCacheDrops() const { return whole_drops_; }
  int32_t LastIndexUpdateStamp() const { return index_file_->LastUpdateStamp(); }
  int32_t LastBlobUpdateStamp() const { return HasBlobFields() ? blob_file_->LastUpdateStamp() : 0; }
  int32_t PhysicalRecordsUsed() const { return data_file_->GetIOBlocksUsed(); }
  int32_t PhysicalPagesUsed() const { return index_file_->GetIOBlocksUsed(); }
  int32_t PhysicalBlocksUsed() const { return blob_file_->IOBlocksUsed(); }
  int64_t DataFileSize() const { return data_file_->FileSize(); }
  int64_t IndexFileSize() const { return index_file_->FileSize(); }
  int64_t BlobFileSize() const { return HasBlobFields() ? blob_file_->FileSize() : 0; }
  // The block caches' counters since the file was opened (or its cache was sized anew).
  uint32_t DataCacheHits() const { return data_file_->CacheHits(); }
  uint32_t DataCacheMisses() const { return data_file_->CacheMisses(); }
  uint32_t DataReads() const { return data_file_->Reads(); }
  uint32_t DataWrites() const { return data_file_->Writes(); }
  uint32_t IndexCacheHits() const { return index_file_->CacheHits(); }
  uint32_t IndexCacheMisses() const { return index_file_->CacheMisses(); }
  uint32_t IndexReads() const { return index_file_->Reads(); }
  uint32_t IndexWrites() const { return index_file_->Writes(); }
  uint32_t BlobCacheHits() const { return blob_file_->CacheHits(); }
  uint32_t BlobCacheMisses() const { return blob_file_->CacheMisses(); }
  uint32_t BlobReads() const { return blob_file_->Reads(); }
  uint32_t BlobWrites() const { return blob_file_->Writes(); }

 private:
  // LockRecord's steps; new_slot: LockNewSlot's.
  bool LockRecordAs(int32_t record_to_lock, bool new_slot, int32_t run = 1);
  // LockRecordInRun's call for the records record .. record + run - 1 (cut before the first one booked here): true
  // when it took them, the ones after record then held ahead.
  bool LockRunAhead(int32_t record, int32_t run);
  // The records locked now, as record_locks_'s NextBitSet: false when none lies above record, else the smallest.
  bool NextLockedRecord(int32_t& record) const;
  // Books record_to_lock as locked now / takes record_to_unlock off the records locked now.
  void BookRecordLock(int32_t record_to_lock);
  void UnbookRecordLock(int32_t record_to_unlock);
  // At the end of a transaction: new slots booked without a byte that no user holds locked leave both sets.
  void ForgetUnheldSlotLocks();
  // The name and flags AssignTableParams computed for one file.
  struct FileParams {
    std::string name;
    bool temporary = false;
  };
  enum class TableFile : uint8_t { kData = 0, kIndex = 1, kBlob = 2 };

  // Raises `error_code` with the table's and the database's names.
  [[noreturn]] void RaiseTableError(uint16_t error_code) const;
  // The file name of this table in `database` with the file's normal, temporary or backup extension.
  std::string FileNameIn(const TZODAVEDatabaseOwner& database, std::string_view table_name, TableFile file,
                         bool temporary, bool backup) const;
  // The name of the index backup in `temp_database`: the one InternalBackupIndex made, or the plain one.
  std::string IndexBackupName(const TZODAVEDatabaseOwner& temp_database) const;
  // Gives a file the flags of the table and the computed parameters.
  void ApplyParams(TZODAVEEngineFile& file, TableFile which) const;
  // A new BLOB file object of the data header's block size and encryption, with the assigned parameters.
  // REQUIRES: the BLOB file is closed.
  void RenewBlobFile();

  // Open (table_manager_open.cpp): the index file, made anew when missing or shorter than its head.
  void OpenIndexFile();
  // Whether a failed index open with this code found no file, or one shorter than its head.
  bool IndexFileIncomplete(uint16_t error_code);
  void RecreateIndexFile();
  // The three files' steps 3 to 8 of OpenTable; an exclusive table's files opened again while a commit that died
  // is played back (TZODAVEDatabaseLockManager::ExclusiveOpenSound).
  void OpenFiles(bool do_header_checks);
  // Opens the three files and sets the read-only flags from them.
  void OpenTheFiles();
  // Closes the files (dropping what the caches still hold, kept ones included) and resets the per-open state.
  // Never raises.
  void CloseFiles() noexcept;
  // Kept caches (table_manager_kept.cpp): whether CloseTable may keep them, the close that keeps them, and the
  // open's check that takes them back or drops them (after the headers were read under the read lock).
  bool MayKeepCaches() const;
  void CloseFilesKeepingCaches() noexcept;
  void TakeBackKeptCaches();
  // Locks (table_manager_locks.cpp): OpenTable's lock-file entry (none for exclusive and marked-read-only tables),
  // its header read under the entry's read lock, and the release of every lock this manager holds at close.
  void TakeLockFileEntry();
  void ReadHeadersUnderReadLock(bool do_header_checks);
  void ReleaseLocksAtClose();

  // Buffers (table_manager_buffers.cpp): one file's part of FlushBuffers (blocks, header, definitions, sync);
  // true when its header was written.
  bool FlushFile(TZODAVEBufferedFile& file, bool force_header, bool adjust_buffers, bool os_flush,
                 const std::function<bool()>& write_definitions);
  // FlushBuffers' writes in their order (see the class comment).
  void WriteAllBuffers(bool adjust_buffers, bool force_data_header, bool force_index_header, bool force_blob_header,
                       bool os_flush);
  // After a failed flush of a shared table: every cache dropped and the headers re-read, as far as they can be.
  void DropChangesAfterFailedFlush() noexcept;
  // The BLOB file takes part: it is open and the table has BLOB fields.
  bool BlobFileInUse() const { return HasBlobFields() && blob_file_->IsOpen(); }

  // Caches kept across another writer of this process (files/write_notes.h, table_manager_locks.cpp): the
  // table's flushes are noted and its caches dropped block by block where the notes allow it. Only for a shared
  // table on disk that is not encrypted; every other table drops its caches whole, as before.
  bool NotesWrites() const;
  // The table's state: the data header's stamp and time as this manager last read or wrote them, and the writes
  // of this process per file.
  TZODAVETableState CurrentTableState() const;
  // After WriteAllBuffers: notes what went to the files since `before` and moves cache_state_ along.
  void NoteFlush(const TZODAVETableState& before);
  // Drops the caches after a change found by PerformChangeDetection: the blocks the notes name when they lead
  // from cache_state_ to `now`, everything otherwise. True when only named blocks were dropped.
  bool DropChangedBlocks(const TZODAVETableState& now);

  TZODAVEDatabaseOwner& database_;                  // The database (borrowed).
  uint16_t use_count_ = 0;                          // Opens by cursors and statements of this process.
  uint16_t client_use_count_ = 0;                   // Opens counted for remote clients and result sets.
  std::string table_name_;                          // Without extension; the database's key.
  std::string error_table_name_;                    // Reported in errors when not empty.
  bool is_open_ = false;                            // The files are open (remote: the table is known open).
  bool exclusive_ = false;                          // Opened exclusively: no lock-file entry, flushed on close.
  bool read_only_ = false;                          // No writes, no flushes, no transactions.
  bool marked_read_only_ = false;                   // A table file is read-only on disk; forces read_only_.
  bool temporary_ = false;                          // The files use the temporary extensions.
  bool missing_index_ = false;                      // The last open made the index file anew.
  bool in_transaction_ = false;                     // The table takes part in the database's transaction.
  bool restricted_transaction_ = false;             // That transaction is restricted (holds the table's own byte).
  bool commit_region_held_ = false;                 // TakeCommitRegion's write region, held for the database.
  bool written_to_ = false;                         // Written since opened (cleared when the files close).
  bool remote_structure_known_ = false;             // A remote table's structure was received.
  TZODAVETableLockManager* table_lock_manager_ = nullptr;  // The lock-file entry (borrowed from the lock manager).
  // Records locked now: held_record_ (0 when none) and the members of record_locks_, a record in one of them at a
  // time. A statement that locks, writes and unlocks record after record keeps its one record in held_record_ and
  // leaves the set alone; a lock taken while another is held goes to the set (a non-minimal one, so that locking
  // and unlocking a record per write keeps its nodes).
  int32_t held_record_ = 0;
  TZODAVESparseBitmap record_locks_{false, false};
  TZODAVESparseBitmap transaction_record_locks_{true, false};  // Unlocked records held to the transaction's end.
  // Locked records (locked now or held to the transaction's end) whose data-file byte is not held: new slots of
  // the transaction (LockNewSlot), which nobody else can see before its commit.
  TZODAVESparseBitmap unheld_slot_locks_{true, false};
  // Records ahead_next_ .. ahead_end_ - 1: bytes LockRecordInRun took ahead of their LockRecord, booked nowhere.
  int32_t ahead_next_ = 0;
  int32_t ahead_end_ = 0;
  int32_t ahead_refused_to_ = 0;  // Records below it lock alone: a run lock over them was refused.
  bool table_lock_ = false;                         // The data-file table lock is held.
  bool transaction_table_lock_ = false;             // Unlocked in a transaction, held to its end.
  TZODAVESparseBitmap semaphore_locks_{true, false};  // Semaphores 1 .. 1,024 held.
  TZODAVEPassword data_password_;                   // The table's password (text, digest, context).
  std::array<FileParams, 3> params_;                // Per file, by TableFile.
  std::string index_backup_name_;                   // The backup InternalBackupIndex made, until it is restored.
  bool index_buffer_all_ = false;                   // The index file keeps all its pages (a result set's).
  std::unique_ptr<TZODAVEDataFile> data_file_;      // Owned; its owner is this manager.
  std::unique_ptr<TZODAVEIndexFile> index_file_;    // Owned; reads the data file's page size.
  std::unique_ptr<TZODAVEBlobFile> blob_file_;      // Owned; renewed with the data header's geometry at each open.
  // Where the files stood when the caches were last brought in step with them (a full or partial drop after a
  // change, or this manager's own flush); valid while cache_state_known_. Every cached block shows the file at
  // that state or later: nothing is fetched into a cache from a state before the one it was brought to.
  TZODAVETableState cache_state_{};
  bool cache_state_known_ = false;
  uint64_t partial_drops_ = 0;                      // Changes taken in by dropping named blocks only.
  uint64_t whole_drops_ = 0;                        // Changes taken in by dropping every cache.
  // What the files showed when their caches were kept: the headers' stamps and the system's identity of each.
  struct KeptFiles {
    int32_t data_stamp = 0;
    uint64_t data_time = 0;
    int32_t index_stamp = 0;
    TZODAVEFileIdentity data{};
    TZODAVEFileIdentity index{};
    bool operator==(const KeptFiles&) const = default;
  };
  bool caches_kept_ = false;                        // CachesKept.
  KeptFiles kept_files_{};                          // Valid while caches_kept_.
  uint64_t kept_caches_taken_ = 0;                  // KeptCachesTaken.
  uint64_t kept_caches_dropped_ = 0;                // KeptCachesDropped.
};

}  // namespace orvelle::db
