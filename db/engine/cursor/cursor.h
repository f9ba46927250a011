// TZODAVECursor: the engine's handle on one open table. Every record, field, index, range, filter, BLOB, lock and
// maintenance operation goes through a cursor. A cursor belongs to one database manager, which owns it (Create
// registers it there, Destroy takes it out and frees it), and while open holds one use of the table manager that all
// cursors of that table in the database share. Each cursor keeps its own position, active index, range, filters,
// record buffers and key buffers; only the table manager, its files and its block cache are shared.
//
// Life cycle:
//   Create        closed; the owner lists the cursor. Set TableName and the open flags (Exclusive, ReadOnly,
//                 ResultSet, SourceTable, Temporary, SystemOpen, Repairing, AlteringStructure) while closed.
//   OpenCursor    nothing when open. Opens the table through the database manager (its errors leave the cursor
//                 closed and untouched); from then on any failure closes the cursor again and passes on. Loads the
//                 logical field definitions, creates the record objects and the current page, and selects index
//                 position 0 (255 for a source table). A cursor opened for repair stays at position 128 (no index,
//                 no position).
//   ... reads framed by StartRead / ReadUnlockTable, writes by WriteLockTable / WriteUnlockTable ...
//   CloseCursor   nothing when closed. Writes dirty full-text parameters, frees the record objects and the page,
//                 gives the table back to the database manager and clears the per-open state. May be opened again.
//   Destroy       the owner drops the cursor and frees it; the destructor runs Reset (closing it, never raising).
//
// Record buffers use the data file's record layout (tables/data_record.h): a 25-byte header, then per stored field a
// null-indicator byte at the definition's Offset and DataSize value bytes; computed fields of a logical field list
// live after the stored record (RecordSize covers them). Keys are at most kMaxKeySize bytes; every key buffer of the
// cursor holds kMaxKeySize bytes and is zero beyond the key it holds.
//
// Index positions: 0 primary (the automatic RecordID index when the table defines none), 1 .. 30 secondary,
// 31 the full-text index, 255 physical order, 128 no index loaded (between the start of an open and the first index
// selection, and for a cursor opened for repair).
//
// Errors are engine errors raised through the engine manager with ProperTableName() and ProperDatabaseName() as
// context (RaiseCursorError). A cursor of a remote session sends each operation to its mirror on the server
// (cursor_remote.h); the operations whose remote form is not built yet raise 11280 there.
//
// Thread safety: none of its own. A cursor and its table manager are used by one thread at a time (the database's);
// two cursors of one process contend for table locks exactly like two processes (the table manager's locks).
//
// The operations are grouped by topic; each group's bodies live in the file named at its head.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/cursor/alter_values.h"
#include "db/engine/cursor/blob_buffer.h"
#include "db/engine/cursor/data_lost_questions.h"
#include "db/engine/cursor/cursor_services.h"
#include "db/engine/cursor/filter_key_list.h"
#include "db/engine/cursor/held_keys.h"
#include "db/engine/cursor/record_write_steps.h"
#include "db/engine/database/database_events.h"
#include "db/engine/database/database_members.h"
#include "db/engine/definitions/index_definition.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/files/buffered_file_seams.h"
#include "db/engine/locales/locale.h"
#include "db/engine/remote/frame_reader.h"
#include "db/engine/root/callback_object.h"
#include "db/engine/tablemanager/table_manager.h"
#include "db/engine/tablemanager/table_write_mark.h"
#include "db/engine/tables/blob_block.h"
#include "db/engine/tables/data_record.h"
#include "db/engine/tables/index_page.h"
#include "db/lib/base/engine_error.h"
#include "db/lib/expr/engine_params.h"
#include "db/lib/base/handle_objects.h"
#include "db/lib/base/little_endian.h"
#include "db/lib/text/locale_strings.h"
#include "db/lib/crypto/md5.h"
#include "db/lib/base/sparse_bitmap.h"
#include "db/lib/text/string_routines.h"

namespace orvelle::rtl {
class StringList;
}

namespace orvelle::db {

class TZODAVEDatabaseManager;
class TZODAVEEngineManager;
class TZODAVESessionManager;
class TZODAVESwapJournal;
class TZODAVEExprToken;
class TZODAVEFilter;
struct TZODAVEEvaluateFieldEvent;
enum class TZODAVEExprOperator : uint8_t;
enum class TZODAVEOptimizeLevel : uint8_t;
class TZODAVEPageHandle;
class TZODAVEFrameWriter;
struct TZODAVEIndexKeyLayout;
struct TZODAVECursorState;

// Filters a cursor carries at most.
inline constexpr int32_t kMaxCursorFilters = 64;
// BLOB values a cursor holds open at most (9494 beyond).
inline constexpr int32_t kMaxOpenBlobs = 4096;

// One key of the active index, zero beyond the key.
using TZODAVEKeyBuffer = std::array<uint8_t, kMaxKeySize>;
// The 32 index definition slots CreateTable checks: 0 primary, 1 .. NumberOfIndexes secondary, 31 full-text.
inline constexpr int32_t kIndexDefinitionSlots = 32;
using TZODAVEIndexDefinitions = std::array<TZODAVEIndexDefinition, kIndexDefinitionSlots>;

// Physical field numbers a search by field values names (Locate, IndexAvailableForFields), ended by the count.
using TZODAVEKeyFields = std::array<uint16_t, kMaxKeyFields>;
// The kinds of CheckFieldValueRange.
inline constexpr uint8_t kRangeCheckMinimum = 1;
inline constexpr uint8_t kRangeCheckMaximum = 2;
// The columns a delimited text import or export takes at most.
inline constexpr int32_t kMaxTextColumns = 1024;

// The most logical fields of a cursor, and the levels of an index tree it tracks.
inline constexpr int32_t kMaxCursorFields = 1024;
inline constexpr int32_t kMaxIndexLevels = 64;
// Bytes of a bookmark in physical order (the record number, little-endian).
inline constexpr int32_t kPhysicalBookmarkSize = 4;
// The trigger types of the record-lock trigger.
inline constexpr uint8_t kRecordLockTriggerLock = 0;
inline constexpr uint8_t kRecordLockTriggerUnlock = 1;

// How a descent chooses the entry of each page it passes: the in-page search family (cursor_search.cpp). Bisections
// compare entries with CompareKeys; "below" and "above" are in index order.
enum class TZODAVEPageSearch : uint8_t {
  kKey,                // FindKeyInPage over compare_length.
  kKeyCounted,         // FindKeyInPageCounted with nearest.
  kKeyBounded,         // FindKeyInPageBounded with nearest (under a range: the end key bounds the scan).
  kLowerBound,         // FindLowerBoundInPage.
  kLowerBoundCounted,  // FindLowerBoundCounted.
  kBeginKey,           // FindBeginKeyInPage.
  kUpperBound,         // FindUpperBoundInPage.
  kUpperBoundCounted,  // FindUpperBoundCounted.
  kEndKey,             // FindEndKeyInPage.
  kFirstEntry,         // FirstEntryOfPage.
  kLastEntry,          // LastEntryOfPage.
  kSequence,           // FindSequenceInPage with wanted.
};

// One descent's search: the in-page search and what it needs.
struct TZODAVETreeSearch {
  TZODAVEPageSearch how = TZODAVEPageSearch::kKey;
  const uint8_t* key = nullptr;  // KeySize bytes; unused by kFirstEntry, kLastEntry and kSequence.
  int32_t compare_length = 0;    // kKey only.
  bool nearest = false;          // kKeyCounted and kKeyBounded.
  int64_t wanted = 0;            // kSequence: the wanted ordinal within the range (1 = the range's first key).
};

// Where a descent or a step stands on the leaf level. Ordinals are summed in 64 bits; CheckedOrdinal brings them
// back to the format's 32 bits.
struct TZODAVELeafPosition {
  int32_t key_counter = 1;  // Entry (1-based) of the leaf page held by the caller's handle.
  int64_t sequence = 1;     // Sequence number of that entry's key (counted searches and steps keep it).
  bool found = false;       // The leaf search reported an equal key (or, for kSequence, an exact hit).
};

// How a descent ended.
enum class TZODAVEDescent : uint8_t {
  kNoRoot,   // The index is empty (root number 0): no error.
  kRestart,  // A page read was refused because the table changed: the handle holds nothing; start over.
  kLeaf,     // The handle holds the leaf reached, the position says where.
};

// A failed cached update handed to the application: it sets response (0 raise, 1 ignore, 2 retry).
using TZODAVECacheErrorEvent = std::function<void(int32_t record_number, int32_t record_size, uint8_t* record_buffer,
                                                  uint8_t* old_record_buffer, const std::exception& e,
                                                  uint8_t operation_type, bool retrying, uint8_t& response)>;

class TZODAVECursor final : public TZODAVEDatabaseCursor, public TZODAVEBufferCursor {
 public:
  // ===== Object, open and close; storage access (cursor_open.cpp, cursor_storage.cpp, cursor_text_params.cpp) =====

  // Makes a closed cursor, hands it to `owner` (AddCursor) and returns it; the owner owns it.
  // REQUIRES: owner outlives the cursor. In a remote session the server makes the cursor's mirror (unless
  // no_remote_call: the caller sets RemoteID from a reply of its own).
  static TZODAVECursor& Create(TZODAVEDatabaseManager& owner, bool no_remote_call = false);
  // Takes the cursor out of its owner and frees it (the destructor runs Reset). The cursor is gone afterwards.
  void Destroy();
  // Use Create; public only for std::make_unique.
  TZODAVECursor(TZODAVEDatabaseManager& owner, bool no_remote_call);
  // Reset, never raising (errors of the final close are dropped).
  ~TZODAVECursor() override;
  TZODAVECursor(const TZODAVECursor&) = delete;
  TZODAVECursor& operator=(const TZODAVECursor&) = delete;

  // CloseCursor(true) and frees what Create made; the owner's Reset(true) calls it. A reset cursor is not used again.
  void Reset() override;
  // See the life cycle above. InitializeOnly: the caller has set the table manager already (a table it has just
  // created, SetTableManagerForOpen); the database's OpenTable is not called.
  void OpenCursor(bool no_remote_call = false, bool initialize_only = false);
  void CloseCursor(bool free_if_temporary = false);
  // A remote cursor whose open the server answered inside another reply (a query's result set): opens it from
  // `reply`, which holds what an open's reply holds (cursor_remote_open.cpp). REQUIRES: remote, closed.
  void OpenCursorFromReply(TZODAVEFrameReader& reply);
  // A remote result set whose statement ran again: its BLOB buffers and filters dropped, no range, no read-ahead
  // copy, and the state the statement's reply holds at `reply` taken over (cursor_remote_result.cpp).
  void TakeResultState(TZODAVEFrameReader& reply);

  // 10031 while open; nothing when equal; else the file-name part of value without the engine's data extension
  // (compared without case), cut to 60 bytes at a character boundary.
  void SetTableName(std::string_view value);
  // The same without the open check.
  void SetErrorTableName(std::string_view value);
  // ErrorTableName when not empty, else TableName.
  std::string GetProperTableName() const;
  std::string ProperTableName() const { return GetProperTableName(); }
  std::string GetProperDatabaseName() const;
  std::string ProperDatabaseName() const { return GetProperDatabaseName(); }
  // 10253 unless Exclusive; 11013 when ReadOnly; 10031 when open.
  void CheckExclusive() const;
  void CheckNotReadOnly() const;
  void CheckNotOpen() const;
  // Unless a result set that is not also a source table: the database's CheckTransaction.
  void CheckTransaction();
  // Nothing for 0; else raises error_code with the database name, TableName and error_msg.
  void CheckError(uint16_t error_code, std::string_view error_msg = {}) const;
  // Raises error_code with the proper table and database names; `context` adds the field, index or message.
  [[noreturn]] void RaiseCursorError(uint16_t error_code, TZODAVEErrorContext context = {}) const;

  // Installs the database's handlers (TZODAVEDatabaseCursor).
  void SetEventHandlers(const TZODAVECursorEventHandlers& handlers) override;

  // --- Properties ---
  TZODAVEDatabaseManager& DatabaseManager() const { return database_manager_; }
  TZODAVETableManager* TableManager() const { return table_manager_; }
  // For CreateTable and the maintenance operations: the table manager an InitializeOnly open takes.
  void SetTableManagerForOpen(TZODAVETableManager* value) { table_manager_ = value; }
  int32_t RemoteID() const override { return remote_id_; }
  void SetRemoteID(int32_t value) { remote_id_ = value; }
  const std::string& TableName() const { return table_name_; }
  const std::string& ErrorTableName() const { return error_table_name_; }
  bool IsOpen() const { return is_open_; }
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool value) { exclusive_ = value; }
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value) { read_only_ = value; }
  bool MarkedReadOnly() const { return marked_read_only_; }
  bool ResultSet() const { return result_set_; }
  void SetResultSet(bool value) { result_set_ = value; }
  bool SourceTable() const { return source_table_; }
  void SetSourceTable(bool value) { source_table_ = value; }
  bool Temporary() const { return temporary_; }
  void SetTemporary(bool value) { temporary_ = value; }
  bool SystemOpen() const { return system_open_; }
  void SetSystemOpen(bool value) { system_open_ = value; }
  bool CachedUpdates() const { return cached_updates_; }
  void SetCachedUpdates(bool value) { cached_updates_ = value; }
  bool Repairing() const { return repairing_; }
  void SetRepairing(bool value) { repairing_ = value; }
  bool AlteringStructure() const { return altering_structure_; }
  void SetAlteringStructure(bool value) { altering_structure_ = value; }
  bool SuppressRecordIDs() const { return suppress_record_ids_; }
  void SetSuppressRecordIDs(bool value) { suppress_record_ids_ = value; }
  bool SuppressTriggers() const { return suppress_triggers_; }
  void SetSuppressTriggers(bool value) { suppress_triggers_ = value; }
  bool SuppressFieldTrimming() const { return suppress_field_trimming_; }
  void SetSuppressFieldTrimming(bool value) { suppress_field_trimming_ = value; }
  bool NoCursorChangeDetection() const { return no_cursor_change_detection_; }
  void SetNoCursorChangeDetection(bool value) { no_cursor_change_detection_ = value; }
  // Asked several times by every step of a record's read and write: answered inline, from the session.
  bool IsRemote() const { return session_.IsRemote(); }
  bool IsEncrypted() const;
  bool Connected() const;
  uint16_t ProgressPercent() const;
  double RemoteEngineVersion() const;
  int32_t RemoteEngineBuildNumber() const;
  bool IsPhysicalNavigation() const { return index_pos_ == kPhysicalOrderPos; }
  bool ServerSynched() const { return server_synched_; }
  void SetServerSynched(bool value) { server_synched_ = value; }
  int32_t RecordsToRead() const { return records_to_read_; }
  void SetRecordsToRead(int32_t value) { records_to_read_ = value; }
  int32_t ReadAheadRecords() const { return read_ahead_records_; }
  void SetReadAheadRecords(int32_t value) { read_ahead_records_ = value; }
  uint32_t LocaleID() const { return locale_id_; }
  uint16_t FieldCount() const { return field_count_; }
  // Bytes of one record buffer of this cursor (the stored record plus its computed fields). The format's 16-bit
  // slot cannot hold every legal record (1,024 fields of 512 bytes), so it is kept in 32 bits.
  int32_t RecordSize() const { return record_size_; }
  bool HasValidityChecks() const { return has_validity_checks_; }
  bool HasDefaultValues() const { return has_default_values_; }
  bool HasExpressionFields() const { return has_expression_fields_; }
  bool HasAutoIncFields() const { return has_auto_inc_fields_; }
  TZODAVERecord* CurrentRecord() const { return current_record_.get(); }
  TZODAVERecord* LastRecord() const { return last_record_.get(); }
  TZODAVEPage* CurrentPage() const { return current_page_.get(); }
  uint8_t CurIndexLevel() const { return cur_index_level_; }
  bool IsBOF() const { return bof_; }
  bool IsEOF() const { return eof_; }
  bool RangeInEffect() const { return range_in_effect_; }
  bool FiltersInEffect() const { return filters_in_effect_; }
  // Objects the dataset layer attaches; owned by the cursor and freed on close.
  TZODAVECallbackObject* CallbackRecordObject() const { return callback_record_object_.get(); }
  void SetCallbackRecordObject(std::unique_ptr<TZODAVECallbackObject> value) {
    callback_record_object_ = std::move(value);
  }
  TZODAVECallbackObject* CacheCallbackRecordObject() const { return cache_callback_record_object_.get(); }
  void SetCacheCallbackRecordObject(std::unique_ptr<TZODAVECallbackObject> value) {
    cache_callback_record_object_ = std::move(value);
  }

  // Handlers, called only when set (DoProgress and the like); cleared on close.
  TZODAVEProgressEvent OnProgress;
  TZODAVESteppedProgressEvent OnSteppedProgress;
  TZODAVELogEvent OnLog;
  TZODAVEDataLostEvent OnDataLost;
  TZODAVECacheErrorEvent OnCacheError;

  // --- Full-text parameters (cursor_text_params.cpp) ---
  // Loads them once (ReadTextIndexParams locally).
  void GetTextIndexParams();
  const TZODAVELocaleStringList& TextStopWords();
  TZODAVECharSet TextSpaceChars();
  TZODAVECharSet TextIncludeChars();
  // Replaces all three (null stop_words: no words); dirty and read. Create, alter and repair table call it.
  void SetTextIndexParams(const rtl::StringList* stop_words, const TZODAVECharSet& space_chars,
                          const TZODAVECharSet& include_chars);

  // --- TZODAVEBufferCursor (cursor_locks.cpp, cursor_storage.cpp) ---
  // False for exclusive or marked-read-only cursors; else the table manager's ReadLockTable.
  bool ReadLockTableNoSync() override;
  // The data file's read-ahead on a miss (kReadDirectionForward / Backward): in physical order the slots of the
  // bitmap after / before the current record, in index order the current leaf's entries from the current key whose
  // record numbers run on (at most max_records), at least ReadAheadRecords. Counted in the read-ahead statistics.
  int32_t GetReadAheadCount(int32_t max_records, uint8_t direction) override;
  // The blocks the current BLOB block request still expects (a chain walk asks for the rest of its value), at most
  // max_blocks, at least 1.
  int32_t GetBlobReadAheadCount(int32_t max_blocks) override;
  // OnLog when set.
  void DoLog(std::string_view message) override;
  void DoProgress(uint16_t percent_done);
  void DoSteppedProgress(std::string_view step, uint16_t percent_done);
  void DoDataLost(uint8_t cause, std::string_view context_info, bool& continue_operation, bool& stop_asking);

  // ===== Change detection and locks (cursor_locks.cpp) =====
  // Copies the table manager's three update stamps.
  void SynchLastUpdateStamps();
  // False for exclusive or marked-read-only cursors; else whether any of the three stamps moved.
  bool PerformChangeDetection();
  // Unless NoCursorChangeDetection: the refresh sequence when PerformChangeDetection.
  void CheckForChanges();
  // Strict change detection: ReadLockTable; else CheckForChanges (no lock now).
  void StartRead();
  void ReadLockTable();
  void ReadUnlockTable();
  void WriteLockTable();
  void WriteUnlockTable();
  void LockTable();
  void UnlockTable();
  // Record locks: nothing for exclusive or marked-read-only cursors. REQUIRES: open.
  // LockRecord locks the record (record_to_lock 0: the current record object's number) through the table manager,
  // which retries LockRetries times LockWait ms apart and raises 10258 when it cannot, and leaves the table's read
  // lock it took held for the caller (ReadUnlockTable ends it). Then, unless SuppressTriggers, the engine's
  // record-lock trigger with type kRecordLockTriggerLock; a handler that raises leaves the record unlocked. When
  // the caches were dropped meanwhile or the stamps moved: the refresh sequence.
  void LockRecord(int32_t record_to_lock = 0);
  // The table manager's UnlockRecord (10242 for a record not locked), then, unless SuppressTriggers, the trigger
  // with type kRecordLockTriggerUnlock.
  void UnlockRecord(int32_t record_to_unlock, bool no_remote_call = false);
  // For a caller that changes every record the cursor's walk reads, each locked through this cursor as it comes
  // (a statement whose whole condition the cursor's filters answer): while on, a record lock of a local cursor
  // that walks an active filter's records in physical order takes the bytes of the consecutive records of the
  // walk that follow it (at most kRecordsLockedAhead) in the same call of the data file, and their own locks then
  // need none (TZODAVETableManager::LockRecordInRun). Turning it off gives back the bytes not used; raises 10242
  // when the data file refuses that.
  void SetLockAheadInWalk(bool on);
  static constexpr int32_t kRecordsLockedAhead = 256;
  bool RecordIsLocked() const;
  bool TableIsLocked() const;
  bool LockSemaphore(int32_t semaphore_to_lock);
  bool UnlockSemaphore(int32_t semaphore_to_unlock);
  void FreeBuffers(bool adjust_buffers, bool read_headers, bool read_indexes);
  void FlushBuffers(bool force_flush, bool adjust_buffers, bool force_data_header, bool force_index_header,
                    bool force_blob_header);
  void FlushOSBuffers();
  // 0 while closed; else the three file sizes added.
  int64_t TableSize() const;
  // REQUIRES: open.
  int64_t DataFileSize() const;
  int64_t IndexFileSize() const;
  int64_t BlobFileSize() const;
  // The refresh sequence without any check.
  void ForceRefresh();
  // ReadLockTable then ReadUnlockTable.
  void Refresh();
  // A run of reads under one table read lock: BeginReadHold refreshes as Refresh does (ReadLockTable) but keeps the
  // lock; until EndReadHold, ReadUnlockTable gives nothing back, so a block-cache miss finds the lock held instead
  // of taking it again. A record scan that gives the lock back for writers reads its first batch under the hold
  // and ends it with that batch. Nothing for exclusive or marked-read-only cursors, or while a hold is on.
  void BeginReadHold();
  void EndReadHold();
  bool HoldsReadLock() const { return read_hold_; }
  // Navigation's parts of the refresh sequence (cursor_navigation.cpp). RepositionCurrentRecord keeps the cursor on
  // its record when it still qualifies, else on its neighbour, and reads it; RefreshRangeAndFilters recomputes the
  // range's ordinals and, in physical order, the slots the cursor walks (every slot without filters; the count is
  // the live records'); VerifyCurrentRecord (kReadDirection*) moves off a record the range excludes.
  void RepositionCurrentRecord();
  // RepositionCurrentRecord after this cursor wrote record `written`: standing on that record the cursor holds it as
  // stored (copied from its slot), so it reads it again only when an after trigger may have changed it or computed
  // fields need working out.
  void RepositionAfterWrite(int32_t written);
  void RefreshRangeAndFilters();
  void VerifyCurrentRecord(uint8_t direction);

  // ===== Pieces of navigation and tree maintenance an open needs =====
  // No current record: sequence numbers and filter count 0, BOF and EOF set, the page re-initialised for the
  // active index, no record number (cursor_open.cpp).
  void SetToEmpty();

  // ===== Tree search and positioning (cursor_search.cpp: searches; cursor_search_steps.cpp: in-page searches,
  // steps, sibling moves) =====
  // Every page a search gets is held by a TZODAVEPageHandle (page_handle.h) and so released on every path. A read
  // refused because another process changed the table releases everything and starts over from the root. Page
  // numbers read from the file are checked before they are read (CheckPageNumber); a descent deeper than
  // kMaxIndexLevels, a page whose type does not fit its place, a page without keys where keys must be, and a walk
  // along one level's sibling chain longer than the index file raise 8965. REQUIRES (all): open, local, index order
  // unless said otherwise, inside the caller's read access or write lock.

  // Positions on key (KeySize bytes). Nearest: on the first qualifying key not below it, else the last one before it
  // with EOF set. KeepBOFEOF: repositioning after a change (a BOF or EOF held before is kept when still true).
  // True when an equal key inside the range was found. No records: the empty position, false.
  bool FindKey(const uint8_t* key, bool nearest, bool keep_bof_eof);
  // Over KeySize (unique) or KeySize - 4 (non-unique: any RecordID); range and filters not consulted; the sequence
  // number is left as it was. An empty index: the empty position, false.
  bool FindExactKey(const uint8_t* key);
  // True when the whole key exists: the cursor stands on it with its sequence number. restart: a read was refused
  // (the position is unchanged; the caller starts over).
  bool FindKeyPosition(const uint8_t* key, bool& restart);
  // Positions on the n-th record of the active order (also physical order): 0 gives BOF, above the count EOF.
  void SetToSequenceNumber(int32_t n);
  // Physical order only, record_number not 0: the nearest visible record to it (clamped into the file).
  void SetToPhysicalRecord(int32_t record_number);
  // BeginSequenceNumber and EndSequenceNumber of the range (1 and TotalRecordCount without one; 0 for none).
  void UpdateRangeSequenceNumbers();
  // Whether the whole key is in the active index. Used under the write lock (no restart).
  // record_number (when given): the found entry's record number.
  bool SearchKey(const uint8_t* key, int32_t* record_number = nullptr);
  bool KeyExists(const uint8_t* key);
  // Repair's checks; they report damage by returning false, never by raising (errors of the files themselves
  // pass). VerifyIndexPage walks the subtree with an explicit stack: types by place, keys on every page, each
  // page once, equal leaf depth, record numbers inside the data file, every upper entry equal to its child's first
  // key and, unless NoKeyStatistics, equal to its child's key count. parent_key null: the top page's first key is
  // not compared (the root); expected_count below 0: the top page's total is not compared.
  bool VerifyKeyPath(const uint8_t* key, int32_t record_number);
  bool VerifyIndexPage(int32_t page_number, const uint8_t* parent_key, int32_t expected_count);
  // Appends the record numbers of the keys from entry `position` of `page` up to end_key to `records`, in key
  // order, walking right along the leaf level; with a prefix (prefix_length above 0) only of the keys that
  // begin with it (KeyBeginsWith). restart: a read was refused (the handle holds nothing).
  void CollectKeyRecords(TZODAVEPageHandle& page, std::vector<int32_t>& records, bool& restart, int32_t& position,
                         const uint8_t* end_key, const uint8_t* prefix = nullptr, int32_t prefix_length = 0);
  // From `entry` on, how many entries (at most limit) of a leaf have record numbers running by +1 (forwards) or
  // -1 (backwards).
  int32_t CountConsecutiveRecords(const TZODAVEPage& page, int32_t limit, int32_t entry, bool forwards) const;

  // --- Descent ---
  // Releases what leaf holds, then walks from the root to a leaf choosing each page's entry with `search`; the
  // position starts at entry 1, sequence 1. Raises 8965 as the group says.
  TZODAVEDescent DescendToLeaf(const TZODAVETreeSearch& search, TZODAVEPageHandle& leaf, TZODAVELeafPosition& at);
  // The in-page search `search` names on one page; true as that search reports found.
  bool SearchInPage(const TZODAVETreeSearch& search, const TZODAVEPage& page, int32_t& position,
                    int64_t& sequence) const;
  // Whether page_number may be read from the index file: 1 .. NextEndingPage - 1.
  bool ValidPageNumber(int32_t page_number) const {
    return page_number >= 1 && page_number <= table_manager_->PhysicalPagesUsed();
  }
  // 8965 unless ValidPageNumber.
  void CheckPageNumber(int32_t page_number) const {
    if (!ValidPageNumber(page_number)) RaiseCursorError(ZODAVE_INDEXCORRUPT);
  }
  // An ordinal summed in 64 bits as the format's 32 bits; 8965 above 2^31 - 1.
  int32_t CheckedOrdinal(int64_t ordinal) const;
  // Stands on entry key_counter of leaf: the entries in use copied into the current page, the key counter and the
  // sequence number set (CheckedOrdinal), BOF and EOF cleared.
  void StandOn(const TZODAVEPage& leaf, int32_t key_counter, int64_t sequence);

  // --- In-page searches (one page; the counted ones add to sequence the keys before the chosen entry) ---
  bool FindKeyInPage(const TZODAVEPage& page, const uint8_t* key, int32_t compare_length, int32_t& position) const;
  bool FindKeyInPageCounted(const TZODAVEPage& page, const uint8_t* key, bool nearest, int32_t& position,
                            int64_t& sequence) const;
  bool FindKeyInPageBounded(const TZODAVEPage& page, const uint8_t* key, bool nearest, int32_t& position,
                            int64_t& sequence) const;
  bool FindLowerBoundInPage(const TZODAVEPage& page, const uint8_t* key, int32_t& position) const;
  bool FindLowerBoundCounted(const TZODAVEPage& page, const uint8_t* key, int32_t& position, int64_t& sequence) const;
  bool FindBeginKeyInPage(const TZODAVEPage& page, const uint8_t* key, int32_t& position, int64_t& sequence) const;
  bool FindUpperBoundInPage(const TZODAVEPage& page, const uint8_t* key, int32_t& position) const;
  bool FindUpperBoundCounted(const TZODAVEPage& page, const uint8_t* key, int32_t& position, int64_t& sequence) const;
  bool FindEndKeyInPage(const TZODAVEPage& page, const uint8_t* key, int32_t& position, int64_t& sequence) const;
  void FirstEntryOfPage(const TZODAVEPage& page, int32_t& position, int64_t& sequence) const;
  void LastEntryOfPage(const TZODAVEPage& page, int32_t& position, int64_t& sequence) const;
  // wanted: ordinal within the range; true for an exact hit.
  bool FindSequenceInPage(const TZODAVEPage& page, int64_t wanted, int32_t& position, int64_t& sequence) const;

  // --- Steps: one key along the leaf level from entry `position` of `page` (moving to the sibling as needed);
  // sequence +1 / -1 per key; moved: a key was reached at all; restart: a read was refused or a sibling had no keys
  // (the handle holds nothing). True when the key reached qualifies. The filtered steps go on until a key's record
  // is in the filter bitmap (under a range: failing at the first key beyond its end). ---
  bool StepNextKey(TZODAVEPageHandle& page, int64_t& sequence, bool& moved, bool& restart, int32_t& position);
  bool StepPriorKey(TZODAVEPageHandle& page, int64_t& sequence, bool& moved, bool& restart, int32_t& position);
  bool StepNextKeyInRange(TZODAVEPageHandle& page, int64_t& sequence, bool& moved, bool& restart, int32_t& position);
  bool StepPriorKeyInRange(TZODAVEPageHandle& page, int64_t& sequence, bool& moved, bool& restart, int32_t& position);
  bool StepNextFilteredKey(TZODAVEPageHandle& page, int64_t& sequence, bool& moved, bool& restart,
                           int32_t& position);
  bool StepPriorFilteredKey(TZODAVEPageHandle& page, int64_t& sequence, bool& moved, bool& restart,
                            int32_t& position);
  bool StepNextFilteredKeyInRange(TZODAVEPageHandle& page, int64_t& sequence, bool& moved, bool& restart,
                                  int32_t& position);
  bool StepPriorFilteredKeyInRange(TZODAVEPageHandle& page, int64_t& sequence, bool& moved, bool& restart,
                                   int32_t& position);
  // The step that fits the cursor's state (range, filters) in the direction.
  bool StepKey(bool forwards, TZODAVEPageHandle& page, int64_t& sequence, bool& moved, bool& restart,
               int32_t& position);
  // Sibling moves of the leaf level (with the steps, which depend on them). False without a sibling (the page
  // stays). Else the sibling is read: refused gives an empty handle, refused true, false; a sibling with keys
  // replaces the page (key_counter 1 / its last entry) and gives true; a sibling without keys is released and
  // reported as refused. Each call counts one page of the operation's sibling walk (BeginSiblingWalk).
  bool NextNonEmptyPage(TZODAVEPageHandle& page, bool& refused, int32_t& key_counter);
  bool PriorNonEmptyPage(TZODAVEPageHandle& page, bool& refused, int32_t& key_counter);
  // Starts counting the pages of a sibling walk; a walk that visits more pages than the index file holds raises
  // 8965. DescendToLeaf calls it; an operation that steps without a descent calls it first.
  void BeginSiblingWalk() { sibling_pages_walked_ = 0; }
  // The body of both sibling moves.
  bool SiblingPage(TZODAVEPageHandle& page, bool forwards, bool& refused, int32_t& key_counter);

  // ===== Insertion and deletion (cursor_tree_insert.cpp, cursor_tree_delete.cpp); REQUIRES: open, local, the
  // table's write lock (or exclusive). They do not check uniqueness: callers ask KeyExists first. =====
  // Inserts key (KeySize bytes) with its record number into the active index.
  void InsertKey(const uint8_t* key, int32_t record_number);
  // Deletes the key; 8965 when it is missing (nothing changed).
  void DeleteKey(const uint8_t* key);
  // DeleteKey(old_key), then InsertKey(new_key, record_number).
  void ReplaceKey(const uint8_t* old_key, const uint8_t* new_key, int32_t record_number);
  // 9729 with the table and database names.
  [[noreturn]] void RaiseKeyViolation() const;
  // Descent and insertion of one entry (number: a record number).
  void InsertKeyIntoTree(const uint8_t* key, int32_t number);
  // Inserts keys that come in ascending order, each after every key the active index holds, into the index: the
  // tree (pages, their numbers and bytes) comes out as InsertKey of each in turn leaves it, but a key that cannot
  // split the rightmost leaf is appended to it without a descent (the leaf got once per run of such keys), and the
  // upper entries on the path count the run's keys once at its end. REQUIRES: inserting_in_order_.
  void InsertKeysInOrder(std::span<const TZODAVEHeldKeys::Entry> entries);
  // Inserts one entry at the current level (CurIndexLevel) after the position the descent recorded, splitting
  // as needed. page is held by the caller.
  void InsertKeyIntoPage(TZODAVEPage& page, const uint8_t* key, int32_t lower_key_count, int32_t number);
  // Moves the upper half of page's entries into new_page, its new right sibling.
  void SplitPage(TZODAVEPage& page, TZODAVEPage& new_page);
  // Mirrors page's new first key into the parents on the recorded path.
  void UpdateParentKey(TZODAVEPage& page, const uint8_t* first_key);
  // Descent and deletion.
  void DeleteKeyFromTree(const uint8_t* key);
  // Removes the current level's entry and rebalances.
  void DeleteKeyFromPage(TZODAVEPage& page);
  void MergeIntoLeftPage(TZODAVEPage& page, TZODAVEPage& sibling);
  void MergeIntoRightPage(TZODAVEPage& page, TZODAVEPage& sibling);
  void BorrowFromLeftPage(TZODAVEPage& page, TZODAVEPage& sibling);
  void BorrowFromRightPage(TZODAVEPage& page, TZODAVEPage& sibling);
  // The in-page searches of the two descents; true when an equal key is on the page.
  bool FindInsertPosition(const TZODAVEPage& page, const uint8_t* key, int32_t& position) const;
  bool FindDeletePosition(const TZODAVEPage& page, const uint8_t* key, int32_t& position) const;

  // ===== Ranges, active index and record positions (cursor_ranges.cpp) =====
  // Sets the inclusive range [begin, end] and repositions. keys_provided: the buffers hold keys (KeySize bytes),
  // else records. A field count between 1 and KeyFieldCount - 1, or a non-unique index, completes the key (the
  // begin with its lowest, the end with its highest bytes). A null buffer: zero bytes, not completed.
  void SetRange(bool keys_provided, const uint8_t* begin_buffer, int32_t begin_field_count,
                const uint8_t* end_buffer, int32_t end_field_count);
  // Removes the range and repositions.
  void ResetRange();
  // Zero the range buffer, copy KeySize bytes.
  void SetBeginKey(const uint8_t* key);
  void SetEndKey(const uint8_t* key);
  void ActivateRange() { range_in_effect_ = true; }
  // Both range buffers zeroed, BeginSequenceNumber 1, EndSequenceNumber TotalRecordCount; no range.
  void ClearRange();
  // Selects the active index by position / name (compared without case; empty: the primary index; unknown: 10022),
  // keeping the current record and dropping the range.
  void SetIndexPos(uint8_t value);
  void SetIndexName(std::string_view value);
  // Records of the cursor (range and filters applied).
  int32_t GetRecordCount() const {
    if (IsRemote()) return record_count_;
    if (filters_in_effect_) return filter_record_count_;
    if (begin_sequence_number_ <= 0 || end_sequence_number_ <= 0) return 0;
    return end_sequence_number_ - begin_sequence_number_ + 1;
  }
  int32_t RecordCount() const { return GetRecordCount(); }
  // Ordinal of the current record within the range (1 = the range's first record), 0 when none.
  int32_t GetRecordNumber() const;
  int32_t RecordNumber() const { return GetRecordNumber(); }
  // Record number of the current record in the data file, 0 when none.
  int32_t GetPhysicalRecordNumber() const {
    if (IsRemote()) return cur_record_number_;
    if (GetRecordCount() == 0) return 0;
    if (IsPhysicalNavigation()) return cur_record_number_;
    if (current_page_ == nullptr || cur_key_counter_ < 1 || cur_key_counter_ > current_page_->NumberOfKeys()) return 0;
    return current_page_->GetRecordNumber(cur_key_counter_);
  }
  int32_t PhysicalRecordNumber() const { return GetPhysicalRecordNumber(); }
  // --- Position state ---
  int32_t SequenceNumber() const { return sequence_number_; }
  int32_t BeginSequenceNumber() const { return begin_sequence_number_; }
  int32_t EndSequenceNumber() const { return end_sequence_number_; }
  int32_t CurKeyCounter() const { return cur_key_counter_; }
  int32_t CurRecordNumber() const { return cur_record_number_; }
  const TZODAVEKeyBuffer& BeginBuffer() const { return begin_buffer_; }
  const TZODAVEKeyBuffer& EndBuffer() const { return end_buffer_; }

  // ===== Navigation (cursor_navigation.cpp); public operations run between StartRead and ReadUnlockTable =====
  // Before the first / after the last visible record (BOF / EOF set on it).
  void SetToBegin();
  void SetToEnd();
  // On the value-th record of the active order; true when RecordNumber then equals value.
  bool SetToRecordNumber(int32_t value);
  // Move one record and copy it into record_buffer (may be null; cleared at the end): 0, or 8706 / 8705 at the end.
  uint16_t GetNextRecord(uint8_t* record_buffer);
  uint16_t GetPriorRecord(uint8_t* record_buffer);
  // A run of GetNextRecord calls under one read frame: up to `most` records onwards from the current one, copied
  // one after another into `records` (room for most x RecordSize bytes); returns how many. Only a local cursor in
  // physical order without calculated fields reads runs, and only from a current record; a run stops before the
  // end and before a record the cache cannot give, so that the caller's GetNextRecord meets a refused record as
  // it would have. The cursor stands on the last record read, as after that many GetNextRecord calls. A call that
  // finds no record after the current one returns 0 at EOF, where GetNextRecord's step would have left it (the
  // current record as it was read, not read again).
  int32_t ReadNextRecords(uint8_t* records, int32_t most);
  // Copies the current record (8709, 8705, 8706 without one, buffer cleared). lock_it: the edit starts here (the
  // record locked when pessimistic; 8708 when it changed since the caller read it, no lock left).
  uint16_t GetCurrentRecord(uint8_t* record_buffer, bool lock_it);
  // The current record as a new one: auto-increment fields null, BLOB fields private copies (a remote cursor's and
  // its server's cursor's alike; 11308 when the values would pass the server's largest message).
  uint16_t CloneCurrentRecord(uint8_t* record_buffer);
  // On source_cursor's current record (a cursor of the same table); 8710 when this index has no such key.
  void SetToCursor(TZODAVECursor& source_cursor);
  uint8_t* CurrentRecordBuffer() const { return current_record_->Buffer(); }
  // Private moves of navigation and the searches.
  void SetToFirst();
  void SetToLast();
  // n records (n != 0; |n| taken in 64 bits) in the active order; stops on the last qualifying record with EOF
  // (forward) or BOF (backward) set.
  void MoveBy(int32_t n);
  // The leaf position a descent towards a range key reached, moved onto the range when a sibling holds its first /
  // last key; false when the range is empty there. restart: a sibling read was refused.
  bool CheckRangePosition(TZODAVEPageHandle& page, TZODAVELeafPosition& at, bool& restart);
  void RepositionPhysical();
  void RepositionIndexed();
  // RepositionPhysical (from the start of the order) or RepositionIndexed, as the cursor navigates.
  void RepositionInOrder();
  // Set bits of the filter bitmap after (direction 1) or before CurRecordNumber, 1 .. max_records.
  int32_t CountPhysicalReadAhead(int32_t max_records, uint8_t direction);

  // ===== Bookmarks (cursor_bookmarks.cpp); a bookmark is BookmarkSize bytes =====
  // The current key (KeySize zero bytes without one), in physical order the record number.
  void GetBookmark(uint8_t* bookmark_buffer);
  // Positions on the bookmark's record; true when reached, with near_set always (the neighbour taken).
  bool SetToBookmark(const uint8_t* bookmark_buffer, bool near_set, bool suppress_change_detection);
  // -1, 0, 1: keys in index order, record numbers in physical order.
  int32_t CompareBookmarks(const uint8_t* first_buffer, const uint8_t* second_buffer) const;
  // Server side: brings the cursor once to a client's position.
  void VerifyBookmarkPosition(const uint8_t* bookmark_buffer, bool was_bof, bool was_eof);

  // ===== Page borrowing (page_handle.h) =====
  // Pages of the active index the cursor's handles hold now; debug builds assert 0 when an operation returns.
  int32_t BorrowedPages() const { return borrowed_pages_; }

  // ===== Create table and structure validation (cursor_create.cpp) =====
  // Creates the table TableName names. REQUIRES: closed, Exclusive. new_text_index_stop_words null: the defaults.
  void CreateTable(int32_t new_locale_id, uint16_t new_user_major_version, uint16_t new_user_minor_version,
                   bool new_encrypted, std::string_view new_password, std::string_view new_description,
                   int32_t new_index_page_size, int32_t new_blob_block_size, int32_t new_last_auto_inc_id,
                   const rtl::StringList* new_text_index_stop_words, const TZODAVECharSet& new_text_index_space_chars,
                   const TZODAVECharSet& new_text_index_include_chars, bool overwrite_existing,
                   std::span<TZODAVEFieldDefinition> field_definitions, uint8_t number_of_indexes,
                   TZODAVEIndexDefinitions& index_definitions, bool leave_open);
  // 4096, 8192 or 16384 for the largest key of slots 0 .. number_of_indexes. Normalises slot 0 like the checks.
  int32_t GetMaxPageSize(std::span<TZODAVEFieldDefinition> field_definitions, uint8_t number_of_indexes,
                         TZODAVEIndexDefinitions& index_definitions);
  // Replaces the logical field list (result sets, cached updates); computed fields get room after the record.
  void SetFieldMapping(std::span<TZODAVEFieldDefinition> new_field_definitions);
  void SetDefaultFieldMapping();

  // ===== Alter table (cursor_alter.cpp: checks, effective values, the choice of the way, the definition update;
  // cursor_alter_copy.cpp: the full restructure; cursor_alter_indexes.cpp: the index rebuild;
  // cursor_alter_definitions.cpp: comparing and renumbering definitions) =====
  // Gives the closed table TableName names a new structure; the arguments are CreateTable's, with these
  // differences: new_last_auto_inc_id -1 keeps the present value; a null stop-word list keeps the present words and
  // an empty character set the present set; each new field's FieldNum names the stored field whose values it takes
  // over (none: a new, empty field) and the key fields of the new indexes name these FieldNum values; IndexChanged
  // of each new index definition is set for every index the operation rebuilt. Takes the cheapest way: a full
  // restructure (every record copied into a new table that replaces the old files), an index rebuild (only the
  // changed indexes), or a definition update (definitions and header values only). Records that cannot be carried
  // over are reported through OnDataLost (TDataLossCause); a false Continue abandons the change and leaves the table
  // as it was (no error). Without suppress_backups, the replaced files of a table on disk stay under the backup
  // extensions. REQUIRES: closed (10031), Exclusive (10253), writable (11013). send_progress and send_data_lost
  // belong to the remote request.
  void AlterTable(int32_t new_locale_id, uint16_t new_user_major_version, uint16_t new_user_minor_version,
                  bool new_encrypted, std::string_view new_password, std::string_view new_description,
                  int32_t new_index_page_size, int32_t new_blob_block_size, int32_t new_last_auto_inc_id,
                  const rtl::StringList* new_text_index_stop_words, const TZODAVECharSet& new_text_index_space_chars,
                  const TZODAVECharSet& new_text_index_include_chars, std::span<TZODAVEFieldDefinition> field_definitions,
                  uint8_t number_of_indexes, TZODAVEIndexDefinitions& index_definitions, bool suppress_backups,
                  bool send_progress, bool send_data_lost);

  // ===== Index keys and comparison (cursor_keys.cpp) =====
  // The key routines' view of the active index (index_keys.h); borrows the cursor's state.
  TZODAVEIndexKeyLayout KeyLayout() const;
  // KeysCompareAsBytes of KeyLayout, kept with the index state (LoadIndexDefinition, the locale's changes) instead
  // of worked out per page searched.
  bool KeyOrderIsBytes() const { return key_order_bytes_; }
  // Loads the active index's state from the definition at IndexPos (cleared in physical order).
  void LoadIndexDefinition();
  // Switches IndexPos and reloads the index state, nothing else.
  void InternalSetIndexPos(uint8_t value);
  // Fills key_buffer (KeySize bytes, zeroed first) with the active index's key of the record.
  void GetKeyValues(const uint8_t* record_buffer, uint8_t* key_buffer);
  // -1, 0 or 1: a before, equal to or after b in index order over the first compare_length bytes. Raises nothing.
  int32_t CompareKeys(const uint8_t* key_a, const uint8_t* key_b, int32_t compare_length) const;
  bool CompareCurrentRecordToKey(const uint8_t* key_buffer, int32_t compare_length);
  // The key at the position (entry CurKeyCounter of the current page); null without one.
  const uint8_t* GetCurrentKey() const;
  // The lowest / highest possible key of the active index.
  void SetMinimumKey(uint8_t* key) const;
  void SetMaximumKey(uint8_t* key) const;
  // Every byte from position `from` on becomes its field's lowest / highest value.
  void FillMinimumKey(uint8_t* key, int32_t from) const;
  void FillMaximumKey(uint8_t* key, int32_t from) const;
  bool IndexIsUnique(uint8_t index_pos) const;
  bool IndexExists(std::string_view new_name) const;
  // Store or update through the table manager; reload the active state when index_pos is active.
  void SetIndexDefinition(uint8_t index_pos, const TZODAVEIndexDefinition& definition);
  void UpdateIndexDefinition(uint8_t index_pos, const TZODAVEIndexDefinition& definition);
  static int32_t CompareIntegers(int32_t a, int32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }
  // Re-reads the current record (or an empty record numbered 0) and recomputes its computed fields.
  void RefreshCurrentRecord(uint8_t direction);
  void SetCurrentRecord(int32_t rec_number);

  // --- Active-index properties ---
  uint8_t IndexPos() const { return index_pos_; }
  const std::string& IndexName() const { return index_name_; }
  uint16_t KeySize() const { return key_size_; }
  uint8_t KeyFieldCount() const { return key_field_count_; }
  bool KeyDescending() const { return key_descending_; }
  bool KeyUnique() const { return key_unique_; }
  bool KeyCaseInsensitive() const { return key_case_insensitive_; }
  uint8_t CompressionType() const { return key_compression_type_; }
  bool NoKeyStatistics() const { return no_key_statistics_; }

  // ===== Condition keys and index range scans (cursor_condition_keys.cpp: the keys of a comparison and their
  // steps; cursor_range_scans.cpp: the walks over a key range). REQUIRES (all): open, local, an index position
  // 0 .. 31 active; the walks run inside the caller's read access. =====
  // Keys a condition's range leaves out: when `any`, every key from lower to upper (both inclusive); when
  // prefix_length is above 0, every key that does not equal `prefix` over its first prefix_length bytes
  // (KeyBeginsWith): the range of a partial text widened to the part of it that the table locale's collation
  // cannot join with what follows (collation_prefix.h).
  // The key buffers are not cleared on construction (each is 4 KB, and a join builds keys per row of the tables
  // before it): BuildConditionKeys fills lower and upper when it sets `any`, prefix when it sets prefix_length.
  struct LeftOutKeys {
    bool any = false;
    TZODAVEKeyBuffer lower;       // Read only when `any`.
    TZODAVEKeyBuffer upper;       // Read only when `any`.
    int32_t prefix_length = 0;    // Bytes of a key compared with prefix: the null flag and the text's leading part.
    TZODAVEKeyBuffer prefix;      // The partial constant as a key; read only when prefix_length is above 0.
  };
  // True when key equals prefix over its first prefix_length bytes, as a partial comparison judges a record: the
  // text's leading bytes by the table locale (full-text slot: the null flag and field number, then the word's).
  bool KeyBeginsWith(const uint8_t* key, const uint8_t* prefix, int32_t prefix_length) const;
  // Turns a comparison of the active index's first key field with a constant into the keys that satisfy it: the
  // keys from lower_key to upper_key, less left_out's keys. On entry lower_key holds the constant as a key (null
  // flag 1 and EncodeFieldKey bytes, or all zero for NULL with is_null), for BETWEEN and NOT BETWEEN upper_key the
  // upper bound. data_type is the field's, field_key_size its key length (not the index's); partial_length above
  // 0 compares only that many leading bytes of a text (cut back to a character boundary of the constant).
  // Without keep_nulls, NULL keys of a field that is not a string stay outside ordered comparisons.
  // An empty range comes back as lower_key above upper_key: a value beyond the type's highest or lowest
  // (x > 2147483647, a WORD x < 0) without keep_nulls, eoLT with a NULL constant, and eoGT with one on a field that
  // is not a string without keep_nulls. eoEQ and eoNE with a present constant give the equality range (callers
  // invert it for eoNE). On a string field under a table locale eoGT and eoLT take the inclusive range and leave
  // out the keys equal to the constant (a byte step cannot reach the collation's next text). eoEQ and eoNE with a
  // partial text under a table locale leave out, through left_out's prefix, each key of the range that does not
  // begin with the prefix as a record's comparison judges it; when the collation may join the prefix's last
  // characters with what follows (Czech "c" of "ch", Danish "a" of "aa", a letter before a combining mark), whose
  // keys are then no contiguous range, the range is that of the part before those characters.
  void BuildConditionKeys(TZODAVEExprOperator op, uint8_t data_type, bool keep_nulls, bool is_null,
                          uint8_t* lower_key, uint8_t* upper_key, int32_t partial_length, int32_t field_key_size,
                          LeftOutKeys& left_out);
  // Steps key to the next higher (lower) key in index order within its first compare_length bytes (a text: the
  // next byte value of the locale's character order at its last compared byte; another type: one unit of its
  // last key byte). False when the step ran past the field's highest (lowest) value into its null flag; the key
  // is then no bound of any value. Under a table locale a text's step need not compare above (below) reference:
  // exclusive text bounds there are built as BuildConditionKeys says.
  bool IncrementKey(uint8_t* key, const uint8_t* reference, int32_t compare_length, uint8_t data_type);
  bool DecrementKey(uint8_t* key, const uint8_t* reference, int32_t compare_length, uint8_t data_type);
  // One step at byte pos with the carry towards the key's start; false when it reached byte 0.
  bool IncrementKeyAt(uint8_t* key, int32_t pos, int32_t length);
  bool DecrementKeyAt(uint8_t* key, int32_t pos, int32_t length);
  // The data type and direction of the field that key byte pos belongs to (null flags included; bytes after the
  // fields are the RecordID's). The full-text index: bytes 3 .. 63 a string (the word), the others not, never
  // descending.
  uint8_t GetKeyByteType(int32_t pos) const;
  bool GetKeyByteDescending(int32_t pos) const;
  // Characters in the table locale's character map (the identity without a locale): the map, the position of c
  // (0 when absent), the first character above (below) c that the locale tells apart from it (the map's last one
  // read at its end), and whether c compares equal to the map's lowest (highest) character.
  const TZODAVELocaleCharMap& CharMap() const;
  int32_t GetKeyCharPosition(uint8_t c) const;
  uint8_t NextKeyChar(uint8_t c) const;
  uint8_t PriorKeyChar(uint8_t c) const;
  bool IsLowestKeyChar(uint8_t c) const;
  bool IsHighestKeyChar(uint8_t c) const;
  // Sets in bitmap the record numbers of every key from lower_key to upper_key (inclusive, KeySize bytes each),
  // less those of left_out's keys; bits already set stay set. Nothing when lower_key lies above upper_key or the
  // index is empty. A walk that meets a change of the table starts over (8965 after too many). At the end, also
  // on failure, the table's read lock is given back unless the session uses strict change detection.
  void ScanIndexRangeIntoBitmap(const uint8_t* lower_key, const uint8_t* upper_key, TZODAVESparseBitmap& bitmap,
                                const LeftOutKeys* left_out = nullptr);
  // The record numbers of every key from lower_key to upper_key (inclusive; with keep's prefix only of the keys
  // that begin with it) into `into`, emptied first, in key order: the walk ScanIndexRangeIntoBitmap makes, started
  // over when it meets a change of the table (8965 after too many). Empty when the index is. Locks are the caller's.
  void CollectIndexRangeRecords(const uint8_t* lower_key, const uint8_t* upper_key, std::vector<int32_t>& into,
                                const LeftOutKeys* keep = nullptr);
  // The first key from lower_key to upper_key (inclusive) that begins with prefix (KeyBeginsWith), copied into
  // found_key (KeySize bytes); false when none does. Walks the leaves; a walk that meets a change of the table
  // starts over. Locks are the caller's.
  bool FirstKeyBeginningWith(const uint8_t* lower_key, const uint8_t* upper_key, const uint8_t* prefix,
                             int32_t prefix_length, uint8_t* found_key);
  // The number of keys ScanIndexRangeIntoBitmap would visit, from the index pages' key counts (the pages on the
  // paths to both ends only). 0 for an empty range. NoKeyStatistics indexes are the caller's concern. Keys that
  // left_out's prefix leaves out are counted (an estimate from above for a widened partial range).
  int32_t CountIndexRangeKeys(const uint8_t* lower_key, const uint8_t* upper_key,
                              const LeftOutKeys* left_out = nullptr);

  // ===== Filter optimizer (cursor_filter_optimizer.cpp; the rules that need no table are filter_optimizer.h).
  // REQUIRES (all): open, local, inside the caller's read access. =====
  // Rates a term tree against the cursor's indexes: every token visited gets its OptimizeLevel and, where an index
  // answers it, OptimizeNumber (the index position); with calculate_costs also OptimizeCount (records it yields)
  // and OptimizeCost (bytes to read), and an AND demotes an operand whose index costs more than reading the other
  // operand's records. The active index is the same afterwards, also when an error passes. A term without a field
  // is olFull, or olNone when its parent (UpperExpToken) is an AND.
  TZODAVEOptimizeLevel GetExpressionOptimizeLevel(TZODAVEExprToken* token, bool calculate_costs);
  // Switches to the best index among positions 0 .. IndexCount whose first key field is field_num: one qualifies
  // with any_index, when its KeyCaseInsensitive equals is_case_insensitive, or when the field is not a string; the
  // smallest KeySize wins, then the lowest position. False, the active index unchanged, when none qualifies.
  bool ChangeToIndexForFields(uint16_t field_num, bool is_case_insensitive, bool any_index);
  // Writes the key of a term's constant compared with field into key (null flag 1, then EncodeFieldKey bytes with
  // the locale and the active index's case rule): the value put into the field's type (a text cut to the field's
  // length at a character boundary; another type converted and clamped). Returns how the value the key holds
  // compares with the constant by the evaluator's rules: 0 equal, -1 below (a value beyond the type's highest, a
  // positive fraction cut, a text cut), 1 above. REQUIRES: constant is not NULL; key holds kMaxKeySize bytes.
  int32_t EncodeConstantKey(const TZODAVEFieldDefinition& field, const TZODAVEExprToken& constant, uint8_t* key);
  // The number of keys of the active index (led by field_token's field) that a comparison with constant_token
  // covers; null or a NULL constant_token stands for NULL. <> without a partial length counts the keys below and
  // above the value (NULL keys included); with one, every record slot less the partial equality's keys. Counts
  // come from the index pages' key counts.
  int32_t GetOptimizationCount(TZODAVEExprOperator op, const TZODAVEExprToken& field_token,
                               const TZODAVEExprToken* constant_token, int32_t partial_length);
  // On the full-text index (active): the smallest key count among the words of word_buffer (the table's full-text
  // parameters, partial words allowed) that are not stop words; a word ending in "*" counts as a prefix. 0 when no
  // word remains.
  int32_t GetTextSearchOptimizationCount(uint16_t field_num, std::string_view field_name,
                                         std::string_view word_buffer);
  // The key ranges of the full-text index that a search text selects: its words split with the table's full-text
  // parameters (partial words allowed), less the stop words, each as the equality range over the field number and
  // the word upper-cased by the locale (63 key bytes; a word ending in "*" a prefix without it). The count and the
  // filter's text-search term both walk these.
  struct TextSearchRange {
    TZODAVEKeyBuffer lower{};
    TZODAVEKeyBuffer upper{};
    LeftOutKeys left_out;
  };
  std::vector<TextSearchRange> GetTextSearchRanges(uint16_t field_num, std::string_view field_name,
                                                   std::string_view search_text);

  // ===== Full-text search (cursor_text_keys.cpp: word lists, keys and their upkeep; cursor_text_search.cpp:
  // TEXTSEARCH and TEXTOCCURS; cursor_services.cpp: what the cursor offers the evaluator and the record writes).
  // A table indexes the words of the fields its full-text index (position 31) lists; each word that is not a stop
  // word is one key of that index (BuildTextKey). Indexed texts pass the engine's TextIndexFilter hook before they
  // are split, search texts do not; a blank field is never filtered and has no words. REQUIRES (all): open, local;
  // the upkeep runs under the table's write lock (or exclusive access). =====
  // Empties word_list and fills it with the words of word_buffer split by the table's full-text parameters (loaded
  // when not yet read); the list takes the table's locale. occurrences: each word carries its count, else its
  // offset; partial_words: a trailing "*" stays part of a word.
  void BuildTextWordList(std::string_view table_name, std::string_view field_name, std::string_view word_buffer,
                         TZODAVELocaleStringList& word_list, bool occurrences, bool partial_words);
  // Whether field_num is one of the fields the full-text index lists.
  bool IsTextIndexField(uint16_t field_num) const;
  // The number bytes 1 and 2 of a field's keys hold: its field number, or while AlteringStructure its new position
  // (FieldPos of its physical definition).
  uint16_t TextKeyFieldNumber(uint16_t field_num);
  // The key of one word (kMaxKeySize bytes, zero beyond kTextIndexKeySize): byte 0 = 1, bytes 1-2 key_field_num
  // big-endian, bytes 3-63 the word upper-cased by the table's locale (its first 61 bytes, never splitting a
  // character; zero-padded), bytes 64-67 record_id as an integer key.
  void BuildTextKey(uint16_t key_field_num, std::string_view word, int32_t record_id, uint8_t* key) const;
  // Word-level upkeep of the active full-text index; key_field_num as TextKeyFieldNumber gives it, texts are bytes.
  // AddTextWords inserts the key of every word of the filtered text that is not a stop word; DeleteTextWords
  // deletes those the index holds; VerifyTextWords is false at the first word whose key with record_number is not
  // on a sound path (VerifyKeyPath). UpdateTextWords re-indexes old_text as new_text: with equal RecordIDs the
  // words both texts share keep their keys; the old words' keys the index holds are deleted with old_record_id,
  // the new words' keys inserted with new_record_id; true when a key was deleted or inserted.
  void AddTextWords(uint16_t key_field_num, std::string_view field_name, int32_t record_number, int32_t record_id,
                    std::string_view text);
  bool UpdateTextWords(uint16_t key_field_num, std::string_view field_name, std::string_view new_text,
                       std::string_view old_text, int32_t new_record_id, int32_t old_record_id,
                       int32_t record_number);
  void DeleteTextWords(uint16_t key_field_num, std::string_view field_name, int32_t record_id,
                       std::string_view text);
  bool VerifyTextWords(uint16_t key_field_num, std::string_view field_name, int32_t record_number, int32_t record_id,
                       std::string_view text);
  // Record-level upkeep over every field of the full-text index (the active index is the same afterwards). Record
  // buffers carry the record's number and RecordID. Add, Update and Delete take string fields from the images and
  // memo fields from the cursor's changed open BLOB values (a memo not written through the cursor is not touched);
  // Build and Verify read every field as stored (repair, alter table). Update: true when any key changed.
  void AddRecordTextKeys(const uint8_t* record_buffer);
  bool UpdateRecordTextKeys(const uint8_t* new_record_buffer, const uint8_t* old_record_buffer);
  void DeleteRecordTextKeys(const uint8_t* record_buffer);
  void BuildRecordTextKeys(const uint8_t* record_buffer);
  bool VerifyRecordTextKeys(const uint8_t* record_buffer);
  // TEXTSEARCH on one value: true when every search word that is not a stop word occurs among the words of the
  // filtered value (a search word ending in "*" matches any value word it begins, stop word or not); true for a
  // search without words. TEXTOCCURS: how often the search words occur (a "*" word counts every value word it
  // begins).
  bool TextSearch(uint16_t field_num, std::string_view field_name, std::string_view search, std::string_view value);
  int32_t TextOccurs(uint16_t field_num, std::string_view field_name, std::string_view search,
                     std::string_view value);
  // The cursor as the evaluator sees it (TEXTSEARCH, TEXTOCCURS, LASTAUTOINC, the record count, the table name):
  // the data source a filter's field tokens name. Lives as long as the cursor.
  TZODAVECursorEvaluatorServices& EvaluatorServices();

  // ===== Cursor filters. At most 64 filters (TZODAVEFilter, filters/filter.h), kept in evaluation order: one added
  // without use_existing goes before the first filter that uses existing bitmaps, one with it goes last. Their
  // bitmaps, ANDed with the range's, make the filter bitmap and FilterRecordCount the navigation walks; when few
  // records are visible (FilterIndexThreshhold per cent of the slots), their keys in the active index are kept
  // sorted (the filter keys) so that a move needs one search instead of many steps. Errors carry the table and the
  // database name. REQUIRES (all): open. =====
  // --- The filter list (cursor_filters.cpp) ---
  // Adds an inactive filter and returns its handle: an expression filter from filter_expr (parsed, verified,
  // normalised and rewritten with case_insensitive and no_partial_match; it wins over next_token) or from the given
  // tree next_token (used unchanged; the filter frees it with free_tokens), else a callback filter of
  // filter_handler. Rated under a read (SetOptimizeLevel). 9482 for a 65th filter; 10051 for a text that does not
  // parse or verify, is not Boolean, or has words after a complete expression, and for neither text, tree nor
  // callback. Nothing of the filter remains after an error.
  int32_t AddFilter(std::string_view filter_expr, TZODAVEExprToken* next_token, bool free_tokens,
                    TZODAVEFilterEvent filter_handler, bool use_existing, bool calculate_costs,
                    bool case_insensitive, bool no_partial_match);
  // AddFilter of a tree (the filter frees it; use_existing false) that the caller rated a moment ago on this cursor
  // with GetExpressionOptimizeLevel(tree, calculate_costs), its read unbroken since: the filter takes rated_level
  // and the figures that rating left in the tree instead of rating it again, then rewrites it (and rates it again
  // when the rewrite changed it) as AddFilter does. A remote cursor sends the tree as AddFilter does.
  int32_t AddRatedFilter(TZODAVEExprToken* tree, TZODAVEOptimizeLevel rated_level, bool calculate_costs);
  // The filter of a handle; 10050 when there is none.
  TZODAVEFilter* FindFilter(int32_t filter_handle) const;
  // The filters added and not dropped, active or not.
  int32_t FilterCount() const { return static_cast<int32_t>(filters_.size()); }
  // Frees one filter, or every filter for handle 0, then counts, builds the filter keys and repositions.
  // A remote cursor sends the server the filter calls (cursor_remote_filters.cpp) and keeps the flags; the drop
  // with no_remote_call frees the client's filters alone.
  void DropFilter(int32_t filter_handle, bool no_remote_call = false);
  // Activates and builds one filter (every filter for 0), then counts, builds the filter keys and repositions.
  // FilterExecutionTime is the seconds the build took.
  void ActivateFilter(int32_t filter_handle);
  // As ActivateFilter and DropFilter(0) for a caller that places the cursor itself before it reads (SetToBegin,
  // SetToEnd or a search), such as the SQL engine's walk over the source tables of a canned SELECT: everything but
  // the repositioning (a key search and a record read the walk would never use). Until the caller places it, the
  // cursor's position is undefined. A remote cursor does what ActivateFilter and DropFilter do.
  void ActivateFilterUnplaced(int32_t filter_handle);
  void DropFiltersUnplaced();
  // Deactivates one filter (every filter for 0); its bitmap stays as it is. Counts, filter keys, repositions.
  void DeactivateFilter(int32_t filter_handle);
  // Activates the filter and evaluates its parameters again; rebuilds it (counts, filter keys, repositions) only
  // when a value changed or force_reset. It has no remote form: a remote session raises 11280.
  void ResetFilter(int32_t filter_handle, const uint8_t* record_buffer,
                   const TZODAVEEvaluateFieldEvent& field_evaluation_handler, uint32_t locale_id, bool force_reset);
  // ResetFilter without placing the cursor again after a rebuild (which reads the current record): for a caller
  // that moves to the first or last record next (a join's target per row of the tables before it). Until that
  // move the current record is undefined.
  void ResetFilterUnplaced(int32_t filter_handle, const uint8_t* record_buffer,
                           const TZODAVEEvaluateFieldEvent& field_evaluation_handler, uint32_t locale_id,
                           bool force_reset);
  // What ResetFilter followed by RecordCount() > 0 would tell, for an active filter that is the cursor's only
  // active one, on a local cursor without a range, when the filter is one comparison by = of an indexed field with
  // a constant that has a parameter expression (TZODAVEFilter::SeekParameterEquality): found is whether a record
  // passes with the parameter's value now. One index search inside a read access; the filter and the cursor's
  // sets, counts and position stay as they are (the filter still holds its last built value). False, found
  // untouched, when the filter or the cursor is not of that form.
  bool SeekFilterEquality(int32_t filter_handle, const TZODAVEEvaluateFieldEvent& field_evaluation_handler,
                          uint32_t locale_id, bool& found);
  // The records a walk in physical order would read after ResetFilter, for a filter of the form SeekFilterEquality
  // answers that is the cursor's only active one, or is inactive while no other filter is active (a join's filter
  // before its first build, which ResetFilter would make the only active one), on a local cursor without a range in
  // physical order (a source table of a statement): the keys equal to the parameter's value now are sought in the
  // term's index and their records read inside one read access, by ascending record number, into records
  // (RecordSize bytes each, expression fields calculated, deleted slots left out); their count in count. The
  // filter (active or not, its sets as last built or never built), the cursor's sets, counts, position and current
  // record stay as they are. False, with nothing read, when the filter or the cursor is not of that form or more
  // than max_records keys equal the value (the caller then resets the filter).
  bool ReadFilterEqualityRecords(int32_t filter_handle, const TZODAVEEvaluateFieldEvent& field_evaluation_handler,
                                 uint32_t locale_id, int32_t max_records, std::vector<uint8_t>& records,
                                 int32_t& count);
  // The level of all filters together: the first one's, combined by the AND table with every further one's (active
  // or not); olNone without filters.
  TZODAVEOptimizeLevel FilterOptimizeLevel() const;
  double FilterExecutionTime() const { return filter_execution_time_; }
  int32_t FilterRecordCount() const { return filter_record_count_; }
  // Read-only view for inspection: the records the navigation walks (range AND every active filter; every slot in
  // physical order without filters).
  const TZODAVESparseBitmap& FilterBitmap() const { return *filter_bitmap_; }
  // Installs filter_handler as the record callback of every callback filter.
  void SetFilterEventHandlers(const TZODAVEFilterEvent& filter_handler);
  // FiltersInEffect := some filter is active, or the cursor walks physical order. The next count combines the
  // filter sets whole (the active filters may be others now).
  void UpdateFiltersInEffect();
  // The same after a change of the active index alone: the filters and their sets stay, so the next count combines
  // them whole only when FiltersInEffect changed.
  void UpdateFiltersInEffectForIndex();
  // The filters by handle (a filter takes its own handle out when it is freed).
  TZODAVEHandleObjects& FilterHandles() { return filter_handles_; }

  // --- Building and keeping the filter bitmap (cursor_filter_updates.cpp); REQUIRES: local, inside a read or the
  // write lock ---
  // The range's records (the active index's keys between the range's ends) into the range bitmap.
  void BuildRangeBitmap();
  // Rebuilds one active filter from the range or, with UseExistingBitmaps, the earlier active filters' result.
  void UpdateFilter(TZODAVEFilter& filter);
  // The range bitmap once, then UpdateFilter for every active filter in list order.
  void UpdateAllFilters();
  // Drops the term bitmaps of every active filter.
  void ResetAllFilters();
  // The filter bitmap (range AND every active filter) and FilterRecordCount.
  void CountFilterRecords();
  // The same after a write or a judgement of the one record record_number: when no other record's bits in the
  // range or the filters changed since the last count, only that record's member bit and the count are brought up
  // to date (what the whole count would give, at the cost of one record); otherwise the whole count.
  void CountFilterRecordsAfter(int32_t record_number);
  // Whether the record may be shown; keeps the range bit and every active filter's bit of the record current.
  bool IsRecordVisible(int32_t record_number, const uint8_t* record_buffer);
  // After this cursor wrote the record: its range bit and every active filter's bit judged on the new buffer.
  void UpdateRecordInFilters(int32_t record_number, const uint8_t* record_buffer);
  // After this cursor deleted the record: its bits cleared.
  void DeleteRecordFromFilters(int32_t record_number);

  // --- The filter keys (cursor_filter_keys.cpp): sorted keys (KeySize bytes) of the active index, one per visible
  // record, for index position FilterKeyIndexPos ---
  // Empties the list, then builds it when the visible set is small enough (see the group's head) and the cursor is
  // in index order without a range.
  void BuildFilterKeys();
  void FreeFilterKeys();
  // Whether the list is there for the active index (filters in effect, not empty, built for IndexPos).
  bool FilterKeysInEffect() const;
  // The list as it stands and the index position it was built for.
  const FilterKeyList& FilterKeys() const { return filter_keys_; }
  uint8_t FilterKeyIndexPos() const { return filter_key_index_pos_; }
  // Bisection over the list: true and its position when key is listed; false and the insertion place otherwise.
  bool FindFilterKey(const uint8_t* key, int32_t& position) const;
  // After a write: the old key's entry moved to the new key (or dropped when the record is no longer visible).
  void UpdateFilterKey(int32_t record_number, const uint8_t* new_buffer, const uint8_t* old_buffer);
  // After a delete: the record's key taken out.
  void DeleteFilterKey(const uint8_t* record_buffer);

  // --- Judging records by reading them (cursor_filter_scans.cpp); REQUIRES: local ---
  // Judges records in physical order with tree or callback into bitmap: with upper_operator eoAND only the records
  // whose bits are set, else every slot 1 .. BitCount (all set first). A deleted record and one whose judging raises
  // 8708 lose their bit; any other error ends the scan and passes on. The table read lock is given back after every
  // max(1, N div max(1, MaxReadLockCount)) records (unless strict change detection), so writers get in between.
  // The active index, the buffer and FiltersInEffect are restored on every path.
  void EvaluateFilterScan(TZODAVESparseBitmap& bitmap, TZODAVEExprToken* tree, const TZODAVEFilterEvent& callback,
                          TZODAVEExprOperator upper_operator);
  // Clears the bits of deleted records, in the same frame and batches as EvaluateFilterScan.
  void RemoveDeletedFromBitmap(TZODAVESparseBitmap& bitmap);
  // The callback's answer, or the tree's Boolean value on record_buffer; false clears the record's bit in bitmap
  // (when given).
  bool EvaluateFilterRecord(const uint8_t* record_buffer, int32_t record_number, const TZODAVEFilterEvent& callback,
                            TZODAVEExprToken* tree, TZODAVESparseBitmap* bitmap);
  // The field callback of filter evaluation: the token's field read by its physical number from record_buffer.
  void EvaluateFilterField(const uint8_t* record_buffer, TZODAVEExprToken& token);

  // --- Table-wide counters (cursor_header_values.cpp); REQUIRES: open ---
  int32_t TotalRecordCount() const;
  void SetTotalRecordCount(int32_t value);
  void IncRecordCount();
  void DecRecordCount();
  uint8_t IndexCount() const { return table_manager_->IndexCount(); }
  void SetIndexCount(uint8_t value);
  bool AutoPrimaryIndex() const;
  bool InTransaction() const { return table_manager_->InTransaction(); }

  // ===== Field values and look-ups (cursor_fields.cpp) =====
  // 4 in physical order, else KeySize.
  int32_t BookmarkSize() const { return GetBookmarkSize(); }
  int32_t GetBookmarkSize() const;
  void ClearBookmark(uint8_t* bookmark_buffer) const;
  // Reads one field of a record buffer: is_blank, and into field_buffer (when given) the value bytes whether or not
  // the field is null (a BLOB's 4-byte reference, else DataSize bytes). RecordID and RecordHash are never blank.
  void ReadFieldValue(const TZODAVEFieldDefinition& definition, const uint8_t* record_buffer, bool& is_blank,
                      uint8_t* field_buffer) const;
  // Writes one field (null for field_buffer null; never RecordID or RecordHash; a computed field only with
  // write_to_expressions), then recomputes the computed fields unless the field is one. A string keeps at most
  // DataSize - 1 bytes cut at a character boundary, loses trailing ASCII blanks (unless fixed-length or
  // SuppressFieldTrimming), takes its CharCase, and is null when empty; a boolean is stored 0 or 1; writing null
  // to a BLOB keeps its reference. REQUIRES: field_buffer holds the field's DataSize bytes.
  void WriteFieldValue(const TZODAVEFieldDefinition& definition, uint8_t* record_buffer, const uint8_t* field_buffer,
                       bool write_to_expressions, bool blob_empty);
  // Logical (Get/Put) and physical field values by field number (by position unless altering a structure).
  void GetField(uint16_t field_num, const uint8_t* record_buffer, bool& is_blank, uint8_t* field_buffer);
  void PutField(uint16_t field_num, uint8_t* record_buffer, const uint8_t* field_buffer,
                bool write_to_expressions = false, bool blob_empty = false);
  void GetPhysicalField(uint16_t field_num, const uint8_t* record_buffer, bool& is_blank, uint8_t* field_buffer);
  void PutPhysicalField(uint16_t field_num, uint8_t* record_buffer, const uint8_t* field_buffer,
                        bool blob_empty = false);
  // Look-ups raise 9985 for a number, position or name that does not exist. Logical fields are positions
  // 1 .. FieldCount; names compare through CompareNames. GetFieldDefinition and GetPhysicalFieldDefinition take
  // field numbers while AlteringStructure, else positions.
  // The look-ups by position are answered here (every read and write of a column asks); a miss raises out of line.
  TZODAVEFieldDefinition& GetFieldDefinition(uint16_t field_num) {
    return altering_structure_ ? GetFieldDefinitionByNumber(field_num) : GetFieldDefinitionByPos(field_num);
  }
  TZODAVEFieldDefinition& GetPhysicalFieldDefinition(uint16_t field_num) {
    return altering_structure_ ? GetPhysicalFieldDefinitionByNumber(field_num)
                               : GetPhysicalFieldDefinitionByPos(field_num);
  }
  TZODAVEFieldDefinition& GetFieldDefinitionByNumber(uint16_t field_num);
  TZODAVEFieldDefinition& GetFieldDefinitionByPos(uint16_t field_index) {
    if (field_index < 1 || field_index > field_count_) RaiseFieldOutOfRange(field_index);
    TZODAVEFieldDefinition& definition = *field_definitions_[field_index - 1u];
    definition.FieldPos = field_index;
    return definition;
  }
  TZODAVEFieldDefinition& GetFieldDefinitionByName(std::string_view name_of_field);
  bool FieldExists(std::string_view name_of_field) const;
  void UpdateFieldDefinitionByPos(uint16_t field_index, const TZODAVEFieldDefinition& buffer);
  TZODAVEFieldDefinition& GetPhysicalFieldDefinitionByNumber(uint16_t field_num);
  TZODAVEFieldDefinition& GetPhysicalFieldDefinitionByPos(uint16_t field_index) {
    // The table's list answers the hidden fields' positions 65535 and 65534 as well.
    TZODAVEFieldDefinition* definition = table_manager_->GetFieldDefinitionByPos(field_index);
    if (definition == nullptr) RaiseFieldOutOfRange(field_index);
    return *definition;
  }
  TZODAVEFieldDefinition& GetPhysicalFieldDefinitionByName(std::string_view name_of_field);
  uint16_t GetPhysicalFieldNumber(std::string_view name_of_field);
  void UpdatePhysicalFieldDefinitionByPos(uint16_t field_index, const TZODAVEFieldDefinition& buffer);
  // The physical definition behind a logical field, or null when it has none (9985 for an unknown name).
  TZODAVEFieldDefinition* GetPhysicalFieldDefinitionForFieldName(std::string_view name_of_field);
  const TZODAVEIndexDefinition& GetIndexDefinition(uint8_t cur_index_pos) const {
    return table_manager_->GetIndexDefinition(cur_index_pos);
  }
  // Stores each computed logical field's value (null for a null result) into the record buffer: its tree is the
  // definition's ExpressionTokens (borrowed from whoever parsed and verified it), evaluated with the table's locale.
  // Nothing without computed fields or while a field value is being read for an evaluation.
  void CalculateExpressionFields(uint8_t* record_buffer) {
    if (has_expression_fields_ && !calculating_fields_) CalculateExpressionFieldValues(record_buffer);
  }
  // The evaluator's field-value source: the physical field field_token.FieldNumber() names (by position unless
  // altering a structure) into the token's value and null flag; a string sized to its length + 1, a null memo one
  // zero byte, another null BLOB no bytes; a BLOB with a value its whole plain value (open or stored),
  // a memo's with a terminating zero.
  void EvaluateFieldValue(const uint8_t* record_buffer, TZODAVEExprToken& field_token);

  // ===== Record header (here) and table header values (cursor_header_values.cpp) =====
  // Every record buffer starts with the header (little-endian): offset 0, 1 byte: the status (0 active, 1 deleted,
  // 3 added or changed in a cached-updates cursor); 1, 4 bytes: the record's own number (or, while deleted, the next
  // slot of the free chain); 5, 4 bytes: RecordID; 9, 16 bytes: RecordHash (MD5 digest of the field contents).
  static constexpr int32_t kRecordStatusAt = 0;
  static constexpr int32_t kRecordNumberAt = 1;
  static constexpr int32_t kRecordIDAt = 5;
  static constexpr int32_t kRecordHashAt = 9;
  static uint8_t GetRecordStatus(const uint8_t* record_buffer) { return record_buffer[kRecordStatusAt]; }
  static void PutRecordStatus(uint8_t* record_buffer, uint8_t value) { record_buffer[kRecordStatusAt] = value; }
  static int32_t GetRecordNo(const uint8_t* record_buffer) {
    return GetLittleEndian<int32_t>(record_buffer + kRecordNumberAt);
  }
  static void PutRecordNo(uint8_t* record_buffer, int32_t value) {
    PutLittleEndian<int32_t>(record_buffer + kRecordNumberAt, value);
  }
  static int32_t GetRecordID(const uint8_t* record_buffer) {
    return GetLittleEndian<int32_t>(record_buffer + kRecordIDAt);
  }
  static void PutRecordID(uint8_t* record_buffer, int32_t value) {
    PutLittleEndian<int32_t>(record_buffer + kRecordIDAt, value);
  }
  static TMD5Digest GetRecordHash(const uint8_t* record_buffer) {
    const uint8_t* hash = record_buffer + kRecordHashAt;
    return {GetLittleEndian<int32_t>(hash), GetLittleEndian<int32_t>(hash + 4), GetLittleEndian<int32_t>(hash + 8),
            GetLittleEndian<int32_t>(hash + 12)};
  }
  static void PutRecordHash(uint8_t* record_buffer, const TMD5Digest& value) {
    uint8_t* hash = record_buffer + kRecordHashAt;
    PutLittleEndian<int32_t>(hash, value.A);
    PutLittleEndian<int32_t>(hash + 4, value.B);
    PutLittleEndian<int32_t>(hash + 8, value.C);
    PutLittleEndian<int32_t>(hash + 12, value.D);
  }
  // Header values of an open cursor (the table manager's). REQUIRES: open.
  int32_t LastAutoIncID() const;
  void SetLastAutoIncID(int32_t value);
  int32_t BlobBlockSize() const;
  int32_t BlobBlockBufferSize() const;
  int32_t IndexPageSize() const;
  int32_t IndexPageBufferSize() const;
  uint16_t UserMajorVersion() const;
  uint16_t UserMinorVersion() const;
  int32_t LastRecordID() const;
  void SetLastRecordID(int32_t value);
  int32_t NextRecordID();
  int32_t LastBlobSignature() const;
  void SetLastBlobSignature(int32_t value);
  int32_t NextBlobSignature();
  int32_t NextFreeRecordNumber() const { return GetNextFreeRecordNumber(); }
  void SetNextFreeRecordNumber(int32_t value);

  // ===== Storage access for the cursor's own operations (cursor_storage.cpp); REQUIRES: open, local =====
  // Records, pages and blocks are lent by the table manager's block caches and given back with Put...; a Get that
  // returns false was refused because the table changed under a lazily taken read lock (the caller starts over).
  bool GetPage(int32_t page_number, TZODAVEPage*& page);
  void PutPage(TZODAVEPage* page) { table_manager_->PutPage(page); }
  bool GetParamsPage(int32_t page_number, TZODAVEPage*& page);
  void CreatePage();
  void FreePage();
  int32_t GetRootPageNumber() const;
  void SetRootPageNumber(int32_t value);
  int32_t GetParamsRootPageNumber() const;
  void SetParamsRootPageNumber(int32_t value);
  // False with refused false: the index has no root page; false with refused true: the cache refused the read.
  // Raises 8965 for a root page of a wrong type or without keys.
  bool GetRootPage(TZODAVEPage*& page, bool& refused);
  // The first page of the full-text parameter chain (8965 unless of type 4); false without a chain.
  bool GetParamsRootPage(TZODAVEPage*& page);
  // 0 in the header stands for the page after the last one used.
  int32_t GetNextFreePageNumber() const;
  void SetNextFreePageNumber(int32_t value);
  // Takes the head of the free page chain, initialised for IndexPos (AllocateParamsPage: for position 31). A chain
  // head that holds keys or is a parameter page raises 8965 with nothing changed.
  TZODAVEPage* AllocatePage();
  TZODAVEPage* AllocateParamsPage();
  void ReleasePage(TZODAVEPage* page);
  // The descent's record per level (CurIndexLevel): the parent page and the chosen entry. Inline: a descent reads
  // and writes them a dozen times per key.
  int32_t GetParentPage() const { return parent_pages_[cur_index_level_ - 1u]; }
  void SetParentPage(int32_t value) { parent_pages_[cur_index_level_ - 1u] = value; }
  int32_t GetIndexKeyCounter() const { return index_key_counters_[cur_index_level_ - 1u]; }
  void SetIndexKeyCounter(int32_t value) { index_key_counters_[cur_index_level_ - 1u] = value; }
  void ClearParentPages();
  void ClearIndexKeyCounters();
  // 8965 beyond kMaxIndexLevels.
  void IncIndexLevel() {
    if (cur_index_level_ >= kMaxIndexLevels) RaiseCursorError(ZODAVE_INDEXCORRUPT);
    ++cur_index_level_;
  }
  void DecIndexLevel() {
    if (cur_index_level_ > 1) --cur_index_level_;
  }
  void CreateRecord();
  void FreeRecord();
  // Counted in RecordsRead.
  bool GetRecord(int32_t record_number, bool read_ahead, bool keep_number, uint8_t direction,
                 TZODAVERecord*& record);
  // The records the cursors of this thread have taken from their tables since it started (a measure of work for
  // tests and benchmarks: what a statement costs in records, whatever the machine).
  static int64_t RecordsReadByThread();
  void PutRecord(TZODAVERecord* record);
  // GetRecord (once more when refused), the record copied into buffer (RecordSize bytes) and given back.
  bool ReadRecord(int32_t record_number, bool read_ahead, bool keep_number, uint8_t direction, uint8_t* buffer);
  // A forward physical walk's ReadRecord of record `first` and, one by one, of the records after it in the filter
  // set, at most `most`, copied one behind the other to `records` for as long as the data cache gives them as
  // cached copies (TZODAVEBufferedFile::CopyCachedBlocks); returns how many (0: the cache gives no such copy of
  // `first`). Ahead of each record but the first (of the first too when ask_first) the cache is asked for the
  // records ahead as FetchRecordsAhead asks.
  int32_t CopyCachedRecords(int32_t first, int32_t most, bool ask_first, uint8_t* records);
  // Takes the head of the free record chain. A head below the end of the file that is not a deleted slot raises
  // 8962 with nothing changed.
  TZODAVERecord* AllocateRecord();
  void ReleaseRecord(TZODAVERecord* record);
  int32_t GetNextFreeRecordNumber() const;
  int32_t GetNextFreeBlockNumber() const;
  void SetNextFreeBlockNumber(int32_t value);
  TZODAVEBlock* AllocateBlock();
  bool GetBlock(int32_t block_number, bool read_ahead, int32_t count, TZODAVEBlock*& block);
  void PutBlock(TZODAVEBlock* block);

  // ===== Record buffer and writes (cursor_record_buffer.cpp: buffer, checks, automatic values, hash, sizes;
  // cursor_record_writes.cpp: append, modify, cancel, delete and their range refresh) =====
  // Record buffers are RecordSize bytes; validity checks, defaults and automatic values work on the physical fields.
  // REQUIRES (all): open.
  // RecordSize zero bytes: every field null, the header zero.
  void ClearRecord(uint8_t* record_buffer) const;
  // ClearRecord, then each physical field's Default (BLOB fields none): CURRENT_DATE / CURRENT_TIME /
  // CURRENT_TIMESTAMP (any case) from the runtime clock in local time, CURRENT_GUID a new GUID text, else the
  // text through the neutral converters (a text that does not convert raises their error). A bytes or
  // variable-bytes default stores the text's bytes cut to DataSize, the rest zero.
  void InitRecord(uint8_t* record_buffer);
  // Required (9732), Minimum (9730) and Maximum (9731) of every physical field, in position order; the first
  // failure raises with the field, table and database names. The fields that have them are listed when the field
  // definitions are loaded: only those are visited.
  void CheckRecordValidity(const uint8_t* record_buffer);
  // False when value (the field's DataSize value bytes) lies below the minimum (kind kRangeCheckMinimum) or above
  // the maximum (kRangeCheckMaximum) text, compared by data_type; strings by the table's locale, booleans with false
  // below true, CURRENT_* bounds evaluated now; types without an order always pass.
  bool CheckFieldValueRange(std::string_view text, uint8_t kind, uint8_t data_type, const uint8_t* value);
  // increment false: null auto-increment fields get NextSequenceNumber(LastAutoIncID); true (the record is stored):
  // LastAutoIncID follows the fields' values (a wrapped counter takes the value) and the session's last value.
  void SetAutoIncFields(uint8_t* record_buffer, bool increment);
  // increment false: unless SuppressRecordIDs, the record's RecordID := NextSequenceNumber(LastRecordID); true:
  // LastRecordID := the larger of it and the record's RecordID.
  void SetRecordID(uint8_t* record_buffer, bool increment);
  // MD5 of the record after its 25-byte header up to PhysicalRecordSize; with BLOB fields or in a result set over a
  // copy that holds only the fields that are neither BLOB nor hidden.
  TMD5Digest CalcRecordHash(const uint8_t* record_buffer);
  // The table's stored record length, physical field count and BLOB field count.
  int32_t PhysicalRecordSize() const;
  uint16_t PhysicalFieldCount() const;
  uint16_t BlobFieldCount() const;
  // The three writes. Each runs under the table's write lock (inside a transaction: its access, CheckForChanges
  // only), locks the record it writes, fires the before and after triggers (unless SuppressTriggers), restores the
  // active index and, with refresh_filter, refreshes range and filters and repositions. A failed write changes
  // nothing (its write mark undoes it before the locks go); the error event then answers 0 (raise), 1 (silent
  // abort) or 2 (repeat from the before trigger). 11013 on a read-only cursor before anything else.
  // AppendRecord adds record_buffer as a new record in the head slot of the free chain; record_buffer gets the
  // slot number. Checks in order: auto-increment values, validity, RecordID, hash, every unique key (9729).
  void AppendRecord(uint8_t* record_buffer, bool refresh_filter = true, bool set_record_hash = true,
                    bool skip_key_checks = false, bool skip_auto_inc = false, bool copy_record_no = false);
  // A run of appends whose keys are held (a canned result's rows, their hashes in place): AppendsHeldRows tells
  // whether AppendRecord(row, /*refresh_filter=*/false, /*set_record_hash=*/false, ...) would take the held keys'
  // short path (HoldAppendedKeys, no triggers, an exclusive local cursor outside a transaction, no automatic values,
  // validity checks, cached updates, BLOB or full-text fields). AppendHeldRows then appends rows in order as that
  // many such appends would, leaving the same records in the same slots, the same RecordIDs, held keys, counters,
  // header stamps, current record and edit state; the steps that do the same for every row (the checks, the edit's
  // starting point cleared, the last-update stamps taken, the active index restored) are done once for the run.
  // A failure leaves what the single appends would have left: the rows before the failing one stored.
  // REQUIRES: AppendsHeldRows().
  bool AppendsHeldRows() const;
  void AppendHeldRows(std::span<uint8_t* const> rows, bool copy_record_no);
  // Replaces the current record with record_buffer (the edit began with GetCurrentRecord and lock_it). Optimistic
  // protocol on a shared cursor: 8708 when the record changed or went since. Keys are replaced only where they
  // changed. unlock_it: the pessimistic edit's record lock ends.
  void ModifyRecord(uint8_t* record_buffer, bool unlock_it = true, bool refresh_filter = true,
                    bool skip_key_checks = false);
  // Ends an edit without writing: the pessimistic protocol's record lock ends; the edit's last record is cleared.
  void CancelRecord();
  // Deletes the current record (record_buffer: the caller's copy of it; 8708 on a shared cursor when its hash
  // differs). Without a current record: 10258 on a shared cursor (the lock of record 0), 8709 on an exclusive one.
  void DeleteRecord(uint8_t* record_buffer, bool refresh_filter = true);
  // After a write with refresh_filter: the range (and, once filters exist, the filters) brought up to date with
  // the record written or deleted.
  void RefreshRangeAndFilterUpdate(int32_t record_number, const uint8_t* record_buffer,
                                   const uint8_t* old_record_buffer);
  void RefreshRangeAndFilterDelete(int32_t record_number, const uint8_t* record_buffer);
  // The BLOB and full-text steps of the writes (record_write_steps.h), borrowed; null: the table has none.
  TZODAVERecordBlobSteps* BlobSteps() const { return blob_steps_; }
  void SetBlobSteps(TZODAVERecordBlobSteps* value) { blob_steps_ = value; }
  TZODAVERecordTextSteps* TextSteps() const { return text_steps_; }
  void SetTextSteps(TZODAVERecordTextSteps* value) { text_steps_ = value; }

  // ===== Held keys (cursor_held_keys.cpp) =====
  // A table written record after record whose indexes nobody reads before the last record is in (the result table
  // of a canned SELECT) takes its keys at the end, in key order: while keys are held, AppendRecord keeps each
  // record's keys (held_keys.h) instead of descending every index for them, and checks no unique key;
  // InsertHeldKeys puts them into their indexes sorted, where each lands behind the last entry it reaches, and
  // raises 9729 when a unique index would hold a key twice (the records stay). The records themselves go to their
  // slots as before (same slots, same RecordIDs).
  // HoldAppendedKeys holds keys only on a local, exclusive cursor outside a transaction whose table has no record
  // (else it holds nothing and returns false). The room of the keys held last (up to 1 MiB) is kept for the next
  // hold: a canned result held and inserted at every execution allocates it once.
  // REQUIRES between the two: nothing reads, searches, modifies or deletes the table's records or keys; only
  // AppendRecord writes.
  bool HoldAppendedKeys();
  // Inserts the held keys and stops holding (nothing when none are held). The index active before the hold is
  // active again (while keys are held the primary one is, so that appends switch no index for it).
  void InsertHeldKeys();
  bool HoldsKeys() const { return held_keys_ != nullptr; }
  // The records whose keys are held; DropHeldKeysFrom(rows) drops the keys of the records appended after the
  // first `rows` (the caller undid those records).
  std::size_t HeldKeyRows() const;
  void DropHeldKeysFrom(std::size_t rows);

  // ===== BLOB access (cursor_blobs.cpp: the open values and their handles; cursor_blob_chains.cpp: reading and
  // writing block chains; cursor_blob_steps.cpp: the record writes' steps). A BLOB field's slot and the open modes
  // are drawn in blob_buffer.h. field_num is a logical field number, or a physical one with use_physical_fields
  // (both by position unless AlteringStructure). Offsets, counts and sizes are bytes in signed 32 bits. The values
  // come from the BLOB file, which is outside input: a chain that leaves the file, meets a block twice, or claims
  // more bytes than the file holds raises 8963 before anything is allocated; a chain shorter than its length 8711.
  // REQUIRES (all): open. A remote cursor opens and frees through the server (cursor_remote_blobs.cpp) and keeps
  // its open values here, so reads, writes, truncations and sizes work alike; the chain operations below are local
  // only (11280). =====
  // Opens the field's value in `mode` (kBlobOpenRead .. kBlobOpenPrivateCopy) and returns its size. The field must
  // hold a reference of 0 or above (the value is read: under the read lock, given back in all cases) or minus an
  // open handle (another open of the same value: its use count rises, or, when mode is kBlobOpenReadWrite and the
  // engine opened it, it passes to the caller). Afterwards the field holds minus the handle (null indicator 1 when
  // the value is not empty). 9998 for a handle that is no longer open. When the chain's signature differs from the
  // field's, the record slot is read again: the same record (RecordID) with a new reference is read from there,
  // 8708 when it is gone. On any error no buffer stays open.
  int32_t OpenBlob(uint16_t field_num, uint8_t* record_buffer, uint8_t mode, bool use_physical_fields,
                   bool system_blob, bool no_remote_call = false);
  // Copies bytes of the open value from offset into buffer, at most read_bytes and never past the end; returns the
  // count (0 at or after the end). 9998 for a negative offset, 10029 for a negative count or an offset plus count
  // above 2^31 - 1, 10030 when the field holds no open handle.
  int32_t GetBlob(uint16_t field_num, const uint8_t* record_buffer, int32_t offset, uint8_t* buffer,
                  int32_t read_bytes, bool use_physical_fields);
  // Writes write_bytes bytes at offset, growing the value (the gap zero-filled); the field's null indicator
  // follows the new size. Ignored without an error unless the value is open read-write. Argument errors as GetBlob
  // (checked first).
  void PutBlob(uint16_t field_num, uint8_t* record_buffer, int32_t offset, const uint8_t* buffer, int32_t write_bytes,
               bool use_physical_fields);
  // Sets the value's size (growth zero-filled; 0 makes the field empty). Ignored unless read-write. 10029 for a
  // negative size, 10030 as GetBlob.
  void TruncateBlob(uint16_t field_num, uint8_t* record_buffer, int32_t new_bytes, bool use_physical_fields);
  // The open value's plain size (10030 as GetBlob).
  int32_t GetBlobSize(uint16_t field_num, const uint8_t* record_buffer, bool use_physical_fields);
  // Ends one open; at the last one the field holds the value's first block number again and the buffer is freed.
  // The null indicator stays as it was. 10030 as GetBlob.
  void FreeBlob(uint16_t field_num, uint8_t* record_buffer, bool use_physical_fields, bool system_blob);
  // Whether the field holds minus a handle that is open.
  bool ValidBlobHandle(uint16_t field_num, const uint8_t* record_buffer, bool use_physical_fields);
  // The open value of a handle; 10030 when there is none.
  TZODAVEBlobBuffer& FindBlobBuffer(int32_t handle) const;
  // The handle the field holds; 10030 for a reference of 0 or above.
  int32_t CheckBlobHandle(uint16_t field_num, const uint8_t* record_buffer, bool use_physical_fields);
  // Frees the opens of the record's (logical) BLOB fields that hold no user's changes (clean, or opened by the
  // engine).
  void CancelAllBlobs(uint8_t* record_buffer);
  // Frees every value the engine opened, or every value with force_free, writing nothing into records.
  void FreeAllBlobs(bool force_free, bool no_remote_call);
  // Opens every BLOB field of the record as a private copy (the record then holds only handles of its own copies).
  void CreateBlobCopies(uint8_t* record_buffer, bool use_physical_fields);
  // Opens every physical BLOB field of a record being deleted read-write for the engine and empties it.
  void DeleteAllBlobs(uint8_t* record_buffer);
  // Copies the references and signatures of every BLOB field of source into dest.
  void CopyBlobBlocks(const uint8_t* source_record_buffer, uint8_t* dest_record_buffer, bool use_physical_fields);
  // For every open value that is not a private copy: its first block number into its field of record_buffer; with
  // reuse_block_numbers a value without a chain takes the field's reference as its chain instead.
  void UpdateBlobBlocks(uint8_t* record_buffer, bool reuse_block_numbers, bool use_physical_fields);
  // Every changed value that is not a private copy gets the table's next signature, also in record_buffer.
  void UpdateBlobSignatures(uint8_t* record_buffer, bool use_physical_fields);
  // Stores every changed value that is not a private copy into its chain (an empty one only marks its first block
  // empty); true when one was stored. 8963 when the changed values belong to different records. REQUIRES: the
  // table's write lock.
  bool WriteAllBlobs();
  // For every BLOB field holding an open handle: one release as FreeBlob without remote calls, the reference
  // written back (null indicator 1 while the handle stays open).
  void ReleaseRecordBlobs(uint8_t* record_buffer, bool use_physical_fields);
  // Read-only walk over the open values in handle order (the full-text upkeep reads the changed values of its
  // fields: FieldDefinition, IsDirty, Buffer and OldBuffer). visit must not open or free values.
  void ForEachBlobBuffer(const std::function<void(const TZODAVEBlobBuffer&)>& visit) const;
  // The number of open values.
  int32_t OpenBlobCount() const { return static_cast<int32_t>(blob_buffers_.size()); }
  // The open values' part of a record write's undo: each value's chain, record slot, signature and changed flag as
  // the write found them. TZODAVERecordWriteMark takes the image and, when the write fails, puts it back into the
  // values still open, so that a repeated write does not name blocks the failed one appended and lost.
  struct BlobWriteImage {
    const TZODAVEBlobBuffer* buffer;  // Identifies the value (compared, never followed unless still registered).
    int32_t handle;
    int32_t block_number;
    int32_t record_number;
    int32_t signature;
    bool is_dirty;
    bool has_old_buffer;               // A changed full-text value: its old copy, which storing replaces.
    std::vector<uint8_t> old_buffer;
  };
  std::vector<BlobWriteImage> TakeBlobWriteImage() const;
  void RestoreBlobWriteImage(std::vector<BlobWriteImage>& image) noexcept;

  // --- Table header values of BLOB access and maintenance (cursor_blobs.cpp). The physical counts REQUIRE an open
  // cursor; Description, LastUpdated, Encrypted and Password of a closed cursor come from GetDataHeader (its
  // errors and password questions included) ---
  int32_t PhysicalRecordsUsed() const;
  int32_t PhysicalPagesUsed() const;
  // Blocks in the BLOB file.
  int32_t PhysicalBlocksUsed() const;
  std::string Description() const;
  // The table's last update as a date-time (days since 1899-12-30).
  double LastUpdated() const;
  bool Encrypted() const;
  std::string Password() const;
  // A closed cursor's data header (GetDataHeader, the password dropped).
  TZODAVEDataHeader ClosedDataHeader() const;

  // ===== Table maintenance (cursor_table_maintenance.cpp: delete, rename, empty; cursor_table_headers.cpp: the
  // header getters and the BLOB space; cursor_optimize.cpp: OptimizeTable; cursor_copy_table.cpp: CopyTable). The
  // checks come first and their errors (10031, 10253, 11013, 12036, 10498) leave the table's files untouched. A
  // remote session sends each operation to the server (OptimizeTable then returns 0); EmptyIndex and
  // GetBlobSpaceUsed have no request and raise 11280 there. =====
  // Closed cursor (10031 when open): GetDataHeader first (a missing, foreign or password-protected table fails
  // before anything changes), then the database manager deletes the data and index files and the BLOB file when
  // there is one.
  void DeleteTable();
  // Closed cursor: GetDataHeader first, then the table's files take new_table_name in the same database (normal
  // extensions). TableName is not changed.
  void RenameTable(std::string_view new_table_name);
  // Closed (10031), exclusive (10253), writable (11013). Rewrites the table through a work table in the temporary
  // database: every record in the order of optimize_index_name (empty: the primary index), each keeping its
  // RecordID and its BLOB values, then the work table replaces the table (the old files kept with the backup
  // extensions unless suppress_backups). Progress through OnProgress by the progress-step rule (a record count of
  // 0 sends only the 100). Returns the number of records written. An error while copying leaves the table
  // untouched (a partly written work table may remain in the temporary database).
  int32_t OptimizeTable(std::string_view optimize_index_name, bool suppress_backups, bool send_progress);
  // Open cursor: a new table new_table_name in new_database_name (empty: the cursor's database) with the cursor's
  // visible fields (computed ones stored), its indexes when copy_indexes, and with copy_data the records the
  // cursor shows (its range and filters). An existing table of that name is replaced.
  void CopyTable(std::string_view new_database_name, std::string_view new_table_name, bool copy_indexes,
                 bool send_progress, bool copy_data);
  // Exclusive and writable: every record removed; the full-text parameters survive; range and filters rebuilt,
  // the cursor before the first record. REQUIRES: open.
  void EmptyTable();
  // The index file cut back to its header (the definitions stay). REQUIRES: open.
  void EmptyIndex();
  // The data header and the table's password (cleared first). Open: the table manager's header and the session
  // password whose digest is the header's. Closed: the data file read shared under a lock of its header region;
  // version 7 and above, and version 6 with a signature that is neither the engine's nor the default one, raise
  // 12036; versions 0 to 5 give their old header in the current layout (OldDataHeaderView, old_formats.h) and,
  // when encrypted, the password stored in it; an encrypted table asks the session (OnPassword) until one of its
  // passwords fits (for an old table: until it holds the stored one), 10498 when none comes.
  void GetDataHeader(TZODAVEDataHeader& header, std::string& password) const;
  // The index header when open; a closed cursor leaves header unchanged.
  void GetIndexHeader(TZODAVEIndexHeader& header) const;
  // The BLOB header when open and the table has BLOB fields; else header unchanged.
  void GetBlobHeader(TZODAVEBlobHeader& header) const;
  // Bytes of BLOB storage: the blocks every stored value's length needs (deleted record slots included) plus the
  // free chain's blocks; 0 without BLOB fields and while closed.
  int64_t GetBlobSpaceUsed();

  // ===== Find and locate (cursor_find.cpp) =====
  // Searches by key value. Find and Locate run between StartRead and ReadUnlockTable (released also on error);
  // ExactFind and CompareFind take no lock of their own (the SQL engine frames them). 8965 from a damaged index
  // passes. A null buffer gives false with the cursor untouched. In physical order (no active index) Find,
  // ExactFind and CompareFind give false with the cursor untouched.
  //
  // Compare length of a partial search: the first search_field_count key fields (each its key size + 1), plus,
  // with a partial length, the next key field's null indicator and its first partial_length bytes (at most its key
  // size; a partial length counts bytes, as a stored text does, and ends on a character boundary of the searched
  // text). The search key is completed after that length to the lowest key sharing it.

  // Positions on a key of the active index. key_provided: buffer's first KeySize bytes are the key, else buffer is
  // a record whose key is built. A partial search (search_field_count 1 .. KeyFieldCount - 1, an index that is not
  // unique, or search_field_count 0 with a partial length) stands on the first key at or after the completed key and
  // is true when that key equals it over the compare length; a non-unique index searched with all fields ignores
  // the RecordID suffix. With a partial text under a table locale whose keys the collation does not keep together
  // after the completed key (a contraction, a combining mark, another case), a search that finds none there stands
  // on the first key, in index order, that equals it over the compare length, if there is one. A whole-key search of a unique index stands on the equal key, with is_soft_seek on the
  // first key after it, else leaves the position when there is none. Then the record is read and moved onto the
  // range; at the end the cursor stands on the last record (false). Without is_soft_seek a true result is confirmed
  // against the record read. new_record_buffer (may be null) gets the record the cursor stands on, found or not.
  // An empty table or range gives false with BOF and EOF set.
  bool Find(bool key_provided, const uint8_t* buffer, int32_t search_field_count, bool is_soft_seek,
            uint16_t partial_length, uint8_t* new_record_buffer);
  // Whether a record with the key fields of the record in buffer exists (the whole key of a unique index, any
  // RecordID in one that is not), range ignored; when it does the cursor stands on it and new_record_buffer (may be
  // null) gets it.
  bool ExactFind(const uint8_t* buffer, uint8_t* new_record_buffer);
  // Positions on the first key at or after the record's key (its first search_field_count fields when 1 ..
  // KeyFieldCount - 1, else the whole key) and is true when that key does not go beyond the search key over the
  // compare length: an equal prefix, or every key of the range below it (then on the last record). The whole key
  // is true only when equal. The record is re-read.
  bool CompareFind(const uint8_t* buffer, int32_t search_field_count);
  // Finds a record whose first number_of_fields fields of `fields` equal the record's values (the last one, with
  // last_partial_length, on its first that many bytes): through the first index whose leading fields they are
  // (case flag equal when a string field is involved) when no range is set or that index is the active one, taking
  // the first match in that index's order and standing on it in the active order; else by scanning. new_record_buffer
  // (may be null) gets the record found. number_of_fields outside 1 .. 128 gives false with the cursor untouched.
  bool Locate(uint16_t number_of_fields, const TZODAVEKeyFields& fields, const uint8_t* record_buffer,
              bool is_case_insensitive, uint16_t last_partial_length, uint8_t* new_record_buffer);
  // The first index position 0 .. IndexCount whose definition the fields fit as leading fields
  // (CompareIndexDefinitions with partial fields; descending flags compared only with match_descending).
  bool IndexAvailableForFields(uint16_t number_of_fields, const TZODAVEKeyFields& fields, bool is_case_insensitive,
                               bool match_descending, uint8_t& available_index_pos);
  // Whether first's key fields (up to its first field number 0) are second's at the same places: equal field
  // counts unless partial_fields_match; equal index-wide and per-field descending flags with
  // descending_fields_match; equal case flags when one of first's fields is a string. 9985 for a field number the
  // table does not have.
  bool CompareIndexDefinitions(const TZODAVEIndexDefinition& first, const TZODAVEIndexDefinition& second,
                               bool partial_fields_match, bool descending_fields_match);
  // Searches index_pos as Find searches the active index, then brings the position back into the active order
  // (the active index is restored also on error): on the record reached (by its key, in physical order by its
  // number), or nowhere when none was reached. True when found and confirmed against the record read.
  bool LocateOnIndex(uint8_t index_pos, const uint8_t* record_buffer, uint8_t* new_record_buffer,
                     uint16_t partial_length, bool is_soft_seek, int32_t search_field_count);
  // Locate through a temporary filter on the active order: the first record of that order whose listed fields
  // equal record_buffer's (a null field matches null), the last string field over last_partial_length bytes when
  // not 0. The filter is dropped on every path; when nothing is found, or an error passes, the cursor goes back to
  // where it stood.
  bool LocateByScan(uint16_t number_of_fields, const TZODAVEKeyFields& fields, uint8_t* new_record_buffer,
                    uint16_t last_partial_length, bool is_case_insensitive, const uint8_t* record_buffer);
  // LocateByScan's tree: field = constant for each listed field, joined left to right by AND (caller owns it).
  TZODAVEExprToken* LocateFilterTree(uint16_t number_of_fields, const TZODAVEKeyFields& fields,
                                     const uint8_t* record_buffer, uint16_t last_partial_length,
                                     bool is_case_insensitive);
  // LocateByScan's clean-up while an error passes: drops the filter and returns to the bookmark, raising nothing.
  void DropLocateFilter(int32_t handle, const uint8_t* bookmark) noexcept;

  // ===== Adding, deleting and inspecting indexes (cursor_indexes.cpp: add, delete, rebuild, backup, dropped
  // records, the temporary database; cursor_index_dump.cpp: DumpIndex and the space statistics). REQUIRES (all):
  // open; local but for the add and delete operations, which a remote session sends to the server (the key size
  // and the name look-up are done here first; suppress_key_violation does not travel: the server asks OnDataLost
  // when send_data_lost, and drops the record otherwise). =====
  // Defines the primary index / adds a secondary index and builds its keys from every record in physical order.
  // The key size and key-field count are written into the definition first: 10026 (naming "Primary" or the index)
  // for a key above a third of the page buffer, a secondary key of 0 bytes, or a key that with the RecordID suffix
  // of a non-unique index exceeds 4,106 bytes. Exclusive (10253) and writable (11013); a pending transaction is
  // committed first. The index file is backed up into the temporary database before the build. A key already in
  // a new unique index: with suppress_key_violation the record is dropped (RemoveViolatingRecord); else OnDataLost
  // is asked (cause 1, the index name) and the record dropped unless the handler clears Continue, which stops the
  // build; any other error of a record asks with cause 0 (engine errors not once StopAsking is set). A stopped
  // build brings back the index file's backup and drops the cached changes (no error); an error outside the
  // per-record handling does the same and passes on. Progress through OnProgress whenever the percentage has
  // grown by the session's ProgressPercent, 100 at the end. Afterwards: no range, the index active before, at the
  // beginning. send_progress and send_data_lost belong to the remote request.
  void AddPrimaryIndex(TZODAVEIndexDefinition& new_index_definition, bool suppress_key_violation,
                       bool send_progress, bool send_data_lost);
  void AddSecondaryIndex(TZODAVEIndexDefinition& new_index_definition, bool suppress_key_violation,
                         bool send_progress, bool send_data_lost);
  // Exclusive and writable. DeleteIndex: the index whose name equals delete_index_name when both are trimmed,
  // compared without case (10022 for none). DeleteAllIndexes: every index, the last first. Afterwards: no range,
  // the primary index active, at the beginning.
  void DeleteIndex(std::string_view delete_index_name);
  void DeleteAllIndexes();
  // Returns the index's pages to the free chain (not those of the automatic primary index, which stays), removes
  // its definition (adjust_index_definitions: later secondary indexes move down one) and, for a defined primary
  // index with add_primary_if_needed, builds the automatic RecordID index from the records.
  void DeleteIndexByPos(uint8_t cur_index_pos, bool add_primary_if_needed, bool adjust_index_definitions);
  // Record count 0, then the primary key of every used record inserted with its number, counting them.
  void BuildPrimaryIndexKeys();
  // The open's step for an index file that was missing: BuildPrimaryIndexKeys under the write lock, the index
  // definitions dirty, and a forced flush with the index header; the lock is released also on failure.
  void RebuildPrimaryIndex();
  // Returns the subtree of the active index under page_number to the free page chain, children before their
  // page. The whole subtree is checked first: 8965 with nothing freed for a damaged tree (a page number outside
  // the file, a page reached twice, a type that does not fit its place, more than kMaxIndexLevels levels).
  void FreeIndexPages(int32_t page_number);
  // Text dump of an index under the table's read lock, empty for an empty index: per page a heading by type, its
  // key count and CompressedSize between rules of 30 "=", then each entry's key bytes up to its first zero and
  // "Row/Page Pointer: " with its number, lines ending in CR LF; an upper page's children follow it. A damaged page
  // (as for FreeIndexPages) is left out with what lies below it. 9985 for a position that holds no index.
  std::string DumpIndex(uint8_t index_pos_to_dump);
  // Free and used bytes of an index's upper (internal) and leaf (external) pages under the table's read lock:
  // free = the page buffer less the entries (KeySize + 8 upper, KeySize + 4 leaf; CompressedSize for a leaf of a
  // compressed index holding more keys than MaximumKeys), used = the entries (CompressedSize on every leaf of a
  // compressed index), key_count the leaf entries. 8965 for a damaged tree, 9985 for a position without an index.
  void GetIndexFreeSpaceStats(uint8_t index_pos_to_check, int32_t& internal_count, int64_t& internal_space,
                              int32_t& external_count, int64_t& external_space);
  void GetIndexSpaceStats(uint8_t index_pos_to_check, int32_t& internal_count, int64_t& internal_space,
                          int32_t& external_count, int64_t& external_space, int64_t& key_count);
  // The index file copied into / back from the temporary database's folder (the table manager's).
  void InternalBackupIndex(TZODAVEDatabaseOwner& temp_database);
  void InternalRestoreIndex(TZODAVEDatabaseOwner& temp_database, bool remove_only, bool remove_backup);
  // The file name of the index backup InternalBackupIndex made, until it is restored or moved ("" otherwise).
  const std::string& IndexBackupFileName() const;
  // The temporary database of maintenance work: "Memory" with path "Temp" for an in-memory table, else the
  // table's own database with TempTablesInDatabase, else the session's PrivateDirectory; the first and the last
  // are opened through the session (a session without a session object, as in the engine's own tests, keeps them
  // in the table's own database). CloseTempDatabase gives it back (nothing for the table's own database).
  TZODAVEDatabaseManager& OpenTempDatabase();
  void CloseTempDatabase(TZODAVEDatabaseManager& temp_database);
  // Drops a record while an index is built: its keys out of every other index that holds them (looked up by its
  // record number, GetRecordNo of the buffer), its words out of the full-text index, its BLOB data deleted, the
  // count lowered, the slot released. new_index_pos: the index being built (it holds no key of the record). The
  // active index is kept.
  void RemoveViolatingRecord(uint8_t* record_buffer, uint8_t new_index_pos);

  // ===== Repair and verify (cursor_repair.cpp: the run and its counters; cursor_repair_blobs.cpp: the BLOB fields
  // and chains; cursor_repair_indexes.cpp: the index checks and the rebuild). REQUIRES: closed, Exclusive. =====
  // Checks the table (verify_only) or repairs it: the file headers, the full-text parameters, every record slot
  // (record IDs, checksums, BLOB chains, autoincrement values, index keys), the index trees and the header
  // counters. Each finding is one line through OnLog, the phases go through OnSteppedProgress; true when nothing
  // was wrong. A repair rebuilds the indexes when they are invalid (always with force_index_rebuild, without
  // logging that they were), drops the records whose keys collide in a unique index, cuts broken BLOB chains and
  // corrects the counters. Verifying never writes: recover_deleted_records is ignored with verify_only. Values
  // read from the files are bounded (field sizes, the files' block and record counts) before they are used.
  // 10031 when open, 10253 unless Exclusive, 11013 when ReadOnly and repairing. A remote session sends the
  // repair to the server (recover_deleted_records stays there); send_progress and send_log belong to its request.
  // Errors of one record slot are logged and the walk goes on; an error outside them passes after the table is
  // closed again and Repairing cleared.
  bool RepairTable(bool verify_only, bool fix_blob_signatures, bool send_progress, bool send_log,
                   bool force_index_rebuild, bool recover_deleted_records);

  // ===== Table files (cursor_table_files.cpp): a closed table's files moved as a whole. REQUIRES (all): the
  // cursor closed (10031), the table not in use in this process (11013). Renames never replace a file: an older
  // backup is deleted before the rename that takes its name; a file another process holds is neither renamed nor
  // deleted (11013). =====
  // The data, index and BLOB files take the backup extensions beside the table; every older backup of the table
  // is deleted first, also one of a file the table no longer has.
  void InternalBackupTable();
  // The files move to actual_database_manager (this database or another) as actual_table_name with the normal
  // extensions; a file already under a target name fails the move.
  void InternalRestoreTable(TZODAVEDatabaseManager& actual_database_manager, std::string_view actual_table_name);
  // Puts the finished, closed work table work_table_name of work_database (this database or another, possibly on
  // another file system) in place of this table. On disk: the work files are synced and moved into the table's
  // folder under temporary names, the folder synced; then the old files take their backup names (keep_backup) or
  // move aside to be deleted, the new ones are renamed into place and the folder is synced; the old files moved
  // aside are deleted last (a failure there leaves them and is not reported). A failure up to the last folder
  // sync renames back what was renamed, so the table and the work table stay as they were (older backups deleted
  // stay gone); at every step a complete set of the old or of the new files lies in the table's folder. In memory
  // the files are plainly renamed: the old ones backed up (keep_backup) or deleted, then the work table renamed
  // into place.
  // On disk the replacement keeps a swap journal beside the table (database/swap_journal.h), `journal` when given
  // (BeginTableSwap), else one of its own: it names the work and staged files, then, before the first rename of a
  // live file, the renames and deletions still to come; a process or machine that stops at any step leaves the old
  // or the new table, whole, once the table is next opened, and no work file behind. A failure in this process
  // renames back as above and drops the journal.
  void ReplaceTableFiles(TZODAVEDatabaseManager& work_database, std::string_view work_table_name, bool keep_backup,
                         TZODAVESwapJournal* journal = nullptr);
  // Starts the swap journal of a replacement of this table by the work table work_table_name of work_database,
  // naming the work table's files (to be deleted should the process die before the replacement); nullptr in
  // memory. Call it before the work table is created; hand the journal to ReplaceTableFiles.
  std::unique_ptr<TZODAVESwapJournal> BeginTableSwap(TZODAVEDatabaseManager& work_database,
                                                     std::string_view work_table_name);

  // ===== Upgrade of old table formats (cursor_upgrade.cpp; the run in upgrade_run.h, the old layouts in
  // old_formats.h). =====
  // Converts the closed table TableName, whose files carry a format version 0 to 5, into the current format: the
  // data file, the index file (when there is one) and the BLOB file (when the old header counts BLOB fields) are
  // each written into a temporary file, which then takes the table's file name while the old file stays beside the
  // table with the upgrade extension (".dup", ".iup", ".bup"; an older one is deleted first). A closing RepairTable
  // (no verify, BLOB signatures fixed) rebuilds the indexes and sets the counters. Log lines through OnLog, phases
  // through OnSteppedProgress; both handlers are cleared at the end. A table at version 6 or above logs one line
  // and is left as it is. Checks first: the transaction, 10031 when open, 10253 unless Exclusive, 11013 when
  // ReadOnly. The old files are bounded against their sizes before anything is written: a violation raises 8962
  // (data), 8965 (index) or 8963 (BLOB file) naming the table, and no file is exchanged. An encrypted old table
  // asks the session for its password (10498 when none comes). Any other error ends the upgrade: files exchanged
  // stay converted, files not reached keep the old format. A remote session sends the upgrade to the server.
  // send_progress and send_log belong to the remote request and are passed on to the repair.
  void UpgradeTable(bool send_progress, bool send_log);

  // ===== Import and export of delimited text (cursor_import.cpp, cursor_export.cpp) =====
  // A remote session's file is a path on the server's machine, which it reads or writes only inside its file
  // folders (11013 outside); the request returns no count (0), and a null column cannot travel (11309).
  // Appends one record per CR LF line of a UTF-8 file; field_definitions: one per file column (null skips it),
  // at most kMaxTextColumns; read_headers: the first line names the columns (the cursor's copies of those
  // definitions are used for the call only). Returns the records appended (those before an error stay).
  int32_t ImportTable(std::string_view file_to_import, char delimiter, uint16_t number_of_fields,
                      std::span<const TZODAVEFieldDefinition* const> field_definitions, std::string_view date_format,
                      std::string_view time_format, char dec_separator, bool read_headers, bool send_progress);
  // Writes the records of the active order, one CR LF line each, in the given columns; returns the rows written.
  int32_t ExportTable(std::string_view export_to_file, char delimiter, uint16_t number_of_fields,
                      std::span<const TZODAVEFieldDefinition* const> field_definitions, std::string_view date_format,
                      std::string_view time_format, char dec_separator, bool write_headers, bool send_progress);

  // ===== Record blocks (cursor_record_blocks.cpp): windows of records a remote client reads, refreshes and writes
  // in one request; the server runs them on its own cursor. A records buffer holds num_records entries of
  // RecordSize bytes, a bookmarks buffer num_records entries of BookmarkSize bytes, entry i belonging to record i;
  // buffers shorter than that, or a negative count, raise 11308 before anything is read. Each operation runs
  // between StartRead and ReadUnlockTable. A remote session raises 11280. REQUIRES (all): open. =====
  // Per-record outcome in a record's header: status 0 and the record as it now stands (handled), status 1 with
  // record number 8708 and the record cleared (its bookmark finds nothing), status 1 (deleted by
  // DeleteRecordBlock), status 2 with the engine error code in the record-number field (handling it raised).
  static constexpr uint8_t kBlockRecordHandled = 0;
  static constexpr uint8_t kBlockRecordGone = 1;
  static constexpr uint8_t kBlockRecordFailed = 2;
  // The read blocks fill entries with the records that follow in the active order and return in num_records how
  // many they filled; the result is 0, 8706 when a forward read reached the end, 8705 when a backward read reached
  // the beginning (an early end is never an error). First: from the first record; Next: from the record after the
  // position; Prior: the records before the position, ending with the one just before it; Last: the last records.
  // Backward blocks hold their records in table order at the start of both buffers.
  uint16_t ReadFirstRecordBlock(int32_t& num_records, std::span<uint8_t> records, std::span<uint8_t> bookmarks);
  uint16_t ReadNextRecordBlock(int32_t& num_records, std::span<uint8_t> records, std::span<uint8_t> bookmarks);
  uint16_t ReadPriorRecordBlock(int32_t& num_records, std::span<uint8_t> records, std::span<uint8_t> bookmarks);
  uint16_t ReadLastRecordBlock(int32_t& num_records, std::span<uint8_t> records, std::span<uint8_t> bookmarks);
  // From the read_offset-th record of the active order (1 = the first; 0 and below as 1).
  uint16_t ReadAbsoluteRecordBlock(int32_t read_offset, int32_t& num_records, std::span<uint8_t> records,
                                   std::span<uint8_t> bookmarks);
  // From the bookmark's record moved by read_offset - 1 and then one on (read_offset 0: the bookmark's own record
  // first; 1: the record after it). A bookmark that finds no record: num_records 0 and 8706. reset_position: the
  // cursor ends on the bookmark's record (or its neighbour), also when the read fails.
  uint16_t ReadBookmarkRecordBlock(int32_t read_offset, std::span<const uint8_t> bookmark, bool reset_position,
                                   int32_t& num_records, std::span<uint8_t> records, std::span<uint8_t> bookmarks);
  // Reads each entry's record again by its bookmark (without a lock) and writes back the record, its outcome and
  // its current bookmark. Without strict change detection the cursor is refreshed first.
  void RefreshRecordBlock(int32_t num_records, std::span<uint8_t> records, std::span<uint8_t> bookmarks);
  // The values of a record for AddRecordBlock and UpdateRecordBlock, every logical field in field order: a field
  // that is not a BLOB takes DataSize + 1 bytes (a null flag, 0 null and 1 a value, then the value in record
  // format); a BLOB field 9 bytes (a flag, the value's length as a 32-bit little-endian number, and a 4-byte slot
  // written as 0) whose bytes are the next entry of blobs, which must be exactly that long. A layout that does not
  // match the cursor's fields raises 11308 before anything changes.
  struct BlockFieldValues {
    std::span<const uint8_t> values;
    std::span<const std::span<const uint8_t>> blobs;
  };
  // Appends record (RecordSize bytes) with every field taken from field_values (BLOBs replaced whole, whatever
  // their flag) and writes its bookmark: records_added 1 and status 0; on an error the edit is cancelled,
  // records_added 0 and status 2 with the error's code. The BLOB values opened for it are always freed.
  void AddRecordBlock(int32_t& records_added, const BlockFieldValues& field_values, std::span<uint8_t> record,
                      std::span<uint8_t> bookmark);
  // Finds the record by bookmark, reads it with a lock into record (8708 when it changed since the caller read
  // it: the caller's record carries the hash it saw), writes every field from field_values and modifies it:
  // records_updated 1, status 0 and its new bookmark; a bookmark that finds nothing: status 1 with 8708; an
  // error: the edit cancelled, status 2 with the error's code.
  void UpdateRecordBlock(int32_t& records_updated, const BlockFieldValues& field_values, std::span<uint8_t> record,
                         std::span<uint8_t> bookmark);
  // Deletes each entry's record found by its bookmark (the entry is the caller's copy: 8708 when it changed) and
  // counts it in records_deleted; outcomes as above. Bookmarks are not changed.
  void DeleteRecordBlock(int32_t num_records, int32_t& records_deleted, std::span<uint8_t> records,
                         std::span<const uint8_t> bookmarks);

  // ===== Table streams (cursor_streams.cpp: the format and SaveToStream; cursor_stream_load.cpp: LoadFromStream)
  // and cached updates (cursor_cached_updates.cpp). The stream layout is drawn in cursor_streams.cpp. A remote
  // session raises 11280. =====
  // Modes of a stream: values of the current view appended as new records; the same records with their headers,
  // appended keeping record number, RecordID and hash (filling a cache); every changed slot of a cache, applied
  // as inserts, changes and deletions.
  static constexpr uint8_t kStreamValues = 0;
  static constexpr uint8_t kStreamRecords = 1;
  static constexpr uint8_t kStreamChanges = 2;
  // OperationType of OnCacheError.
  static constexpr uint8_t utInsert = 0;
  static constexpr uint8_t utUpdate = 1;
  static constexpr uint8_t utDelete = 2;
  // Replaces dest_buffer with a stream of the cursor's records in `mode` (its size is the stream's length, its
  // capacity exactly that). Modes 0 and 1 write the current view (active index, range, filters), skipping deleted
  // slots; mode 2 every slot whose status is not 0, in physical order (index and range restored afterwards).
  // Progress through OnProgress by the progress-step rule. A stream that would pass 2^31 - 1 bytes raises 11313
  // (nothing is returned then). A remote cursor's server saves it (the server's progress only with send_progress;
  // a stream that would pass the server's largest message is refused with 11308).
  // REQUIRES: open.
  void SaveToStream(std::vector<uint8_t>& dest_buffer, uint8_t mode, bool send_progress);
  // Loads source_buffer (source_buffer_size bytes; only read, never beyond them) into the table in `mode`: a size
  // below 1 reports 100 percent and does nothing. A malformed stream raises 11312 with the message naming what is
  // wrong, a stream field the table lacks 9985; records loaded before an error stay. Mode 2 hands each failing
  // record to CacheError (a remote cursor's server asks it through the cache-error callback only with send_errors;
  // without, the first failure ends the load). REQUIRES: open.
  void LoadFromStream(const uint8_t* source_buffer, int32_t source_buffer_size, uint8_t mode, bool send_progress,
                      bool send_errors);
  // The cache cursor, created on first use (a private session, the in-memory database, a temporary table with this
  // cursor's fields and indexes) and refilled from this cursor on every call. Owned by this cursor until
  // FreeCachedUpdates (the close). REQUIRES: open.
  TZODAVECursor& GetCachedUpdatesCursor();
  // Empties the cache and fills it again with this cursor's current view.
  void PopulateCachedUpdates();
  // Called on a cache cursor: applies its added, changed and deleted records to dest_cursor (dest_cursor's
  // OnCacheError decides about failing records). Nothing unless CachedUpdates.
  void ApplyCachedUpdatesToCursor(TZODAVECursor& dest_cursor, bool send_errors);
  // Asks OnCacheError about a failed record (response 0 without a handler); the BLOB values held open in
  // old_record_buffer are released afterwards, also when the handler raises.
  void CacheError(int32_t record_number, uint8_t* record_buffer, uint8_t* old_record_buffer, const std::exception& e,
                  uint8_t operation_type, bool retrying, uint8_t& response);
  // Closes and frees the cache cursor, its database and its session (each only when there is one). Never raises
  // for what is already gone.
  void FreeCachedUpdates();
  // The cache cursor when there is one (for inspection), else null.
  TZODAVECursor* CacheCursor() const { return cache_cursor_; }

 private:
  friend class TZODAVEPageHandle;  // Keeps borrowed_pages_.
  friend class TZODAVECursorRequest;  // Takes the server's replies into the cursor.

  // ===== Remote branches (cursor_remote_open.cpp, cursor_remote_navigation.cpp; the requests: cursor_remote.h):
  // a cursor of a remote session mirrors a cursor on the server, whose state each reply carries. =====
  // Create: request 140 (unless no_remote_call: the caller sets the RemoteID).
  void CreateRemote(bool no_remote_call);
  // Open's remote part: request 150 (unless no_remote_call: the caller's reply holds the same values), the table's
  // structure when one follows, the state, the index position; the logical fields from the structure.
  void OpenRemote(bool no_remote_call);
  // Close's and Reset's requests (160, 170), not for a result set; failures are dropped.
  void CloseRemote() noexcept;
  void ResetRemote() noexcept;
  void GetTextIndexParamsRemote();
  // The values of an open's reply: the structure when the flag says it follows, the state, the index position.
  void ReadRemoteOpen(TZODAVEFrameReader& reply);
  // Takes over a state the server reported: position, counts, bookmark, BOF and EOF; the table's counts.
  void ApplyCursorState(const TZODAVECursorState& state);
  // A request of one of the state-only kinds: the request, the client position when `positioned`, the state back.
  void RemoteStateRequest(uint16_t code, bool positioned);
  uint16_t RemoteStepAndRead(bool forwards, uint8_t* record_buffer);
  // Takes the next entry of the read-ahead copy: result, state, record (into record_buffer when given and the
  // result is 0; the buffer is cleared otherwise).
  uint16_t TakeLocalEntry(uint8_t* record_buffer);
  uint16_t RemoteGetCurrentRecord(uint8_t* record_buffer, bool lock_it);
  bool RemoteSetToRecordNumber(int32_t value);
  void RemoteSetToCursor(TZODAVECursor& source_cursor);
  bool RemoteSetToBookmark(const uint8_t* bookmark_buffer, bool near_set, bool suppress_change_detection);
  void RemoteSetIndexName(std::string_view value);
  int64_t RemoteTableSize();
  // Writes (cursor_remote_records.cpp): 270, 280 (unlock_it), 290 with the position and the record; the changed
  // BLOB values of the record go with 270 and 280. CheckNotReadOnly first.
  void RemoteWrite(uint16_t code, uint8_t* record_buffer, bool unlock_it, bool refresh_filter);
  // The BLOB buffer list of the changed values (each under its RemoteID); returns the values sent.
  std::vector<TZODAVEBlobBuffer*> PackChangedBlobs(TZODAVEFrameWriter& params);
  // The client's entry of a record lock the server ended (nothing when there is none).
  void DropRemoteRecordLock(int32_t record_number);
  void RemoteCancelRecord();
  bool RemoteFind(bool key_provided, const uint8_t* buffer, int32_t search_field_count, bool is_soft_seek,
                  uint16_t partial_length, uint8_t* new_record_buffer);
  bool RemoteLocate(uint16_t number_of_fields, const TZODAVEKeyFields& fields, const uint8_t* record_buffer,
                    bool is_case_insensitive, uint16_t last_partial_length, uint8_t* new_record_buffer);
  void RemoteSetRange(bool keys_provided, const uint8_t* begin_buffer, int32_t begin_field_count,
                      const uint8_t* end_buffer, int32_t end_field_count);
  void RemoteResetRange();
  void RemoteLockTable();
  void RemoteUnlockTable();
  void RemoteUnlockRecord(int32_t record_to_unlock, bool no_remote_call);
  bool RemoteSemaphore(uint16_t code, int32_t semaphore);
  void RemoteFlushBuffers(bool force_flush, bool adjust_buffers, bool force_data_header, bool force_index_header,
                          bool force_blob_header);
  void RemoteFlushOSBuffers();
  // A read block (cursor_remote_blocks.cpp): read_offset for 1310 and 1320, bookmark and reset_position for 1320.
  uint16_t RemoteReadBlock(uint16_t code, int32_t read_offset, std::span<const uint8_t> bookmark,
                           bool reset_position, int32_t& num_records, std::span<uint8_t> records,
                           std::span<uint8_t> bookmarks);
  void RemoteRefreshBlock(int32_t num_records, std::span<uint8_t> records, std::span<uint8_t> bookmarks);
  void RemoteDeleteBlock(int32_t num_records, int32_t& records_deleted, std::span<uint8_t> records,
                         std::span<const uint8_t> bookmarks);
  void RemoteWriteBlock(uint16_t code, int32_t& records_handled, const BlockFieldValues& field_values,
                        std::span<uint8_t> record, std::span<uint8_t> bookmark);
  // The read blocks' local bodies: forward from the first record or the position, backward from the last record
  // or the position (compacted to the front).
  uint16_t ReadForwardBlock(bool from_first, int32_t& num_records, std::span<uint8_t> records,
                            std::span<uint8_t> bookmarks);
  uint16_t ReadBackwardBlock(bool from_last, int32_t& num_records, std::span<uint8_t> records,
                             std::span<uint8_t> bookmarks);
  // The first active callback filter's answer for a record the server asks about (callback type 1).
  bool RemoteFilterCallback(int32_t record_size, const uint8_t* record_buffer, int32_t record_num);
  // ===== Remote BLOBs (cursor_remote_blobs.cpp): an open value is the client's buffer with the server's handle as
  // its RemoteID; records sent to the server hold the server's handles (RemoteRecordImage). =====
  // OpenBlob: another open of a value open here as locally; else request 640 and the value it sends.
  // no_remote_call without such a value raises 11280 (nothing to read it from).
  int32_t RemoteOpenBlob(uint16_t field_num, uint8_t* record_buffer, uint8_t mode, bool use_physical_fields,
                         bool system_blob, bool no_remote_call);
  // FreeBlob: the last free of a value frees it here, then on the server (650).
  void RemoteFreeBlob(uint16_t field_num, uint8_t* record_buffer, bool use_physical_fields);
  // FreeAllBlobs' request (660); the caller frees the client's values.
  void RemoteFreeAllBlobs(bool force_free);
  void RemoteCancelAllBlobs(uint8_t* record_buffer);
  // CloneCurrentRecord: request 240; each BLOB value of the clone becomes a private copy here.
  uint16_t RemoteCloneCurrentRecord(uint8_t* record_buffer);
  // A copy of record_buffer whose BLOB fields name the server's handles instead of the client's.
  std::vector<uint8_t> RemoteRecordImage(const uint8_t* record_buffer);
  // A value as a reply carries it: Size 4, then an item of exactly Size bytes (15002 otherwise, before anything
  // is allocated for a size the reply cannot hold).
  std::vector<uint8_t> ReadRemoteBlobValue(TZODAVEFrameReader& reply);
  // Registers a value the server opened (remote_id its handle) and puts minus the client's handle into the field;
  // returns its size.
  int32_t RegisterRemoteBlob(const TZODAVEFieldDefinition& definition, uint8_t* record_buffer, uint8_t mode,
                             bool system_blob, int32_t block_number, int32_t remote_id, std::vector<uint8_t> value);
  // Undoes the server's open of a value the client could not take (650 naming remote_id); failures are dropped.
  void DropServerBlob(uint16_t field_num, const uint8_t* record_buffer, bool use_physical_fields,
                      int32_t remote_id) noexcept;
  // After a write the server accepted: the values sent are clean, the engine's opens are gone (as on the server).
  void RemoteBlobsStored(const std::vector<TZODAVEBlobBuffer*>& sent);
  // ===== Remote streams (cursor_remote_streams.cpp): SaveToStream's request 590 (the stream the reply carries,
  // 15002 when it is not as long as it says) and LoadFromStream's 580 (the server's cache-error callbacks are
  // answered by CacheError while it runs). =====
  void RemoteSaveToStream(std::vector<uint8_t>& dest_buffer, uint8_t mode, bool send_progress);
  void RemoteLoadFromStream(const uint8_t* source_buffer, int32_t source_buffer_size, uint8_t mode,
                            bool send_progress, bool send_errors);

  // ===== Remote table maintenance (cursor_remote_structure.cpp: create, alter; cursor_remote_tables.cpp: the
  // data header and the whole-table operations; cursor_remote_indexes.cpp; cursor_remote_transfer.cpp: import and
  // export). The local operation's checks run first; then one request, and the server runs the operation on the
  // cursor's mirror, reporting progress, log lines and data-lost questions through the callbacks. =====
  // Create's request (470) after the table manager is registered and the cursor set open; then LeaveOpen's open
  // (the structure comes with the open's reply) or the close; any error closes the cursor and passes on.
  void CreateTableRemote(const TZODAVETableHeaderValues& values, const rtl::StringList* stop_words,
                         const TZODAVECharSet& space_chars, const TZODAVECharSet& include_chars,
                         bool overwrite_existing, std::span<TZODAVEFieldDefinition> field_definitions,
                         uint8_t number_of_indexes, TZODAVEIndexDefinitions& index_definitions, bool leave_open);
  // Alter's request (480) with the checked definitions.
  void AlterTableRemote(const TZODAVETableHeaderValues& values, const rtl::StringList* stop_words,
                        const TZODAVECharSet& space_chars, const TZODAVECharSet& include_chars,
                        std::span<TZODAVEFieldDefinition> field_definitions, uint8_t number_of_indexes,
                        TZODAVEIndexDefinitions& index_definitions, bool suppress_backups, bool send_progress,
                        bool send_data_lost);
  // Open: the table manager's copy of the header and the table's password the server sent with the structure.
  // Closed: request 440 (the header must be exactly 512 bytes, 15002 otherwise).
  void GetDataHeaderRemote(TZODAVEDataHeader& header, std::string& password) const;
  // Delete (520) and rename (530) of the closed table; an idle table manager of the old name is dropped here
  // afterwards, as the local operation drops it.
  void DeleteTableRemote();
  void RenameTableRemote(std::string_view new_table_name);
  int32_t OptimizeTableRemote(std::string_view optimize_index_name, bool suppress_backups, bool send_progress);
  void CopyTableRemote(std::string_view new_database_name, std::string_view new_table_name, bool copy_indexes,
                       bool send_progress, bool copy_data);
  bool RepairTableRemote(bool verify_only, bool fix_blob_signatures, bool send_progress, bool send_log,
                         bool force_index_rebuild);
  void UpgradeTableRemote(bool send_progress, bool send_log);
  // Add index (600, 610) with the key size computed here. The table manager takes the definition as the server
  // stored it, unless OnDataLost stopped the build (the server then brought the old index file back).
  void AddIndexRemote(TZODAVEIndexDefinition& definition, bool primary, bool send_progress, bool send_data_lost);
  // Delete index (620) of the position found here by name, and of all indexes (630); the definitions follow here.
  void DeleteIndexRemote(std::string_view delete_index_name, uint8_t pos);
  void DeleteAllIndexesRemote();
  // Takes the definition at pos out of the table manager's copy (later secondary indexes move down).
  void DropIndexDefinition(uint8_t pos);
  // Import (560) and export (570) of a file on the server's machine; every column needs a definition (11309
  // otherwise). Returns 0: the reply carries no count.
  int32_t TransferTableRemote(uint16_t code, std::string_view file_name, char delimiter, uint16_t number_of_fields,
                              std::span<const TZODAVEFieldDefinition* const> field_definitions,
                              std::string_view date_format, std::string_view time_format, char dec_separator,
                              bool headers, bool send_progress);

  // ===== Remote filters (cursor_remote_filters.cpp): the server's mirror of each filter, named by its RemoteID. =====
  // AddFilter's remote part: 720 with the packed tree or 730 for a callback filter; the filter takes the server's
  // handle as its RemoteID and, for a tree, the server's level.
  void AddFilterRemote(TZODAVEFilter& filter);
  // DropFilter, ActivateFilter, DeactivateFilter: the flags as locally, then 740, 750 or 760 (not the drop with
  // no_remote_call); a failed activation withdraws the filters it activated.
  void DropFilterRemote(int32_t filter_handle, bool no_remote_call);
  void ActivateFilterRemote(int32_t filter_handle);
  void DeactivateFilterRemote(int32_t filter_handle);
  // One of 740, 750, 760 for the filter of remote_id (0: every filter): the position, the id; the execution time of
  // an activation (servers from 4.06, else 0) and the state back.
  void SendFilterRequest(uint16_t code, int32_t filter_remote_id);
  // Deactivates the filters on the server after an activation failed on the client (a connection that is gone is
  // left alone); errors are dropped.
  void DeactivateOnServer(const std::vector<TZODAVEFilter*>& filters) noexcept;
  // The file-name part of value without the engine's data extension, cut to 60 bytes at a character boundary.
  std::string CursorTableName(std::string_view value) const;
  // The checks of a new structure shared by CreateTable and AlterTable: the page and block sizes rounded up to
  // multiples of 8 (in 64 bits, so a size near 2^31 is refused, never wrapped; written back once accepted), then
  // CheckTableDefinition under the cursor's names with expression fields refused.
  void CheckNewTableDefinition(int32_t locale_id, bool encrypted, std::string_view password, int32_t& index_page_size,
                               int32_t& blob_block_size, std::span<TZODAVEFieldDefinition> field_definitions,
                               uint8_t number_of_indexes, TZODAVEIndexDefinitions& index_definitions);
  // The minimum, maximum or default text of an old field definition in today's neutral form (old_value_text.h),
  // parsed with the default format settings of the old table's locale (locale_id, from its header); UpgradeTable
  // calls it while the engine's locale settings are those defaults. Raises rtl::EConvertError for a float or BCD
  // text that is not a number in that format.
  std::string ConvertOldValueText(std::string_view text, uint8_t data_type, uint32_t locale_id) const;
  // Raises 9482 naming an operation whose body is not built yet.
  [[noreturn]] void RaiseNotBuilt(std::string_view operation) const;
  // Table streams' bodies (cursor_streams.cpp, cursor_stream_load.cpp): one save and one load, each with its
  // position, progress and the cursor state it restores; the cache's table created from this cursor's structure
  // (cursor_cached_updates.cpp).
  class StreamSaver;
  class StreamLoader;
  void CreateCacheTable(TZODAVECursor& cache);
  // --- Alter table's private steps (see AlterTable). REQUIRES: open exclusively in physical order, local. ---
  // Whether the records must be rewritten for a stored field (stored) given its new definition (changed).
  bool FieldDefinitionChanged(const TZODAVEFieldDefinition& stored, const TZODAVEFieldDefinition& changed) const;
  // Whether a stored index must be rebuilt for its new definition; new key fields name FieldNum values of
  // field_definitions (65535 and 65534 stand for themselves). 9985 naming a key field no new field has.
  bool IndexDefinitionChanged(const TZODAVEIndexDefinition& stored, const TZODAVEIndexDefinition& changed,
                              uint16_t number_of_fields, std::span<const TZODAVEFieldDefinition> field_definitions);
  // The key fields of every index (0 .. IndexCount and 31) become field positions (MapIndexKeyFields), then every
  // stored field is numbered by its position; all stored back.
  void RenumberFieldDefinitions();
  // Each key field, up to the first 0 or the 128th, becomes the position of the first stored field whose FieldNum
  // equals it; one without a match (65535, 65534) stays.
  void MapIndexKeyFields(TZODAVEIndexDefinition& index_definition);
  // The three ways. The full restructure and the index rebuild return whether Continue stayed true; after a false
  // one the table is as it was before. The index rebuild backs the index file up into temp_database, rebuilds the
  // indexes whose definitions changed (and slot 31 with values.text_params_changed), sets IndexChanged of each
  // rebuilt definition and, when Continue stayed true, drops or keeps the backup by values.suppress_backups; the
  // caller then runs the definition update. Records violating a rebuilt unique index are asked about
  // (dlKeyViolation) and removed.
  bool AlterFullRestructure(TZODAVEAlterValues& values, TZODAVEDatabaseManager& temp_database,
                            TZODAVEDataLostQuestions& questions);
  bool AlterIndexRebuild(TZODAVEAlterValues& values, TZODAVEDatabaseManager& temp_database,
                         TZODAVEDataLostQuestions& questions);
  // The index rebuild's steps: empties a changed index (an automatic primary index's pages freed too); fills the
  // changed positions (`keyed`, ascending) and, with `text`, the full-text slot from every record; puts the index
  // backup back and drops the cached changes (the backup stays when it cannot be copied back).
  void EmptyIndexForRebuild(uint8_t pos);
  void FillRebuiltIndexes(const std::vector<uint8_t>& keyed, bool text, TZODAVEDataLostQuestions& questions);
  void AbandonIndexRebuild(TZODAVEDatabaseManager& temp_database);
  void AlterDefinitionUpdate(const TZODAVEAlterValues& values);
  // The full restructure's pieces (cursor_alter_copy.cpp): the copy of every record into the open work table; one
  // field's value into its successor (false: it cannot be converted).
  void AlterCopyRecords(TZODAVECursor& work, const TZODAVEAlterValues& values, TZODAVEDataLostQuestions& questions);
  bool AlterCopyField(TZODAVECursor& work, uint16_t pos, const TZODAVEFieldDefinition& from,
                      const TZODAVEFieldDefinition& to, std::vector<uint8_t>& old_record,
                      std::vector<uint8_t>& new_record, std::vector<uint8_t>& value, std::string& blob);
  // The choice of the way, in this order (cursor_alter.cpp).
  bool AlterNeedsFullRestructure(const TZODAVEAlterValues& values);
  bool AlterNeedsIndexRebuild(const TZODAVEAlterValues& values);
  // Asks OnDataLost unless StopAsking is set.
  void AskDataLost(TZODAVEDataLostQuestions& questions, TDataLossCause cause, std::string_view context_info);
  // The refresh sequence: SynchLastUpdateStamps, RefreshRangeAndFilters, RepositionCurrentRecord.
  void RefreshSequence();
  // Pieces of the tree searches (cursor_search.cpp): counts one start-over of an operation (8965 past the bound),
  // the Nearest fallback of FindKey (false: no qualifying key, or restart), the BOF / EOF kept by a repositioning,
  // SetToSequenceNumber in physical order, the ordinal of the first key not below (lower) or last key not above a
  // key, 0 for none (UpdateRangeSequenceNumbers, CountIndexRangeKeys; false: restart), and
  // VerifyIndexPage's walk (refused: a read was refused).
  void CountRestart(int32_t& restarts) const;
  bool PositionNearest(const uint8_t* key, TZODAVEPageHandle& leaf, TZODAVELeafPosition& at, bool& restart);
  void KeepBOFEOF(bool was_bof, bool was_eof);
  void SetToPhysicalOrdinal(int32_t n);
  bool RangeBound(bool lower, const uint8_t* key, int64_t& bound);
  bool VerifySubtree(int32_t page_number, const uint8_t* parent_key, int32_t expected_count, bool& refused);
  // Whether the record at the position is one the cursor may show (inside the range, passing the active filters;
  // IsRecordVisible keeps their bits of the record current).
  bool CurrentRecordVisible();
  // The filter of the handle when it is active and no other filter is; null otherwise.
  TZODAVEFilter* OnlyActiveFilter(int32_t filter_handle) const;
  // The filtered navigation (cursor_filter_keys.cpp, cursor_search_steps.cpp, cursor_search.cpp): whether the
  // visible set is small enough for filter keys in the active index; the upkeep's check, which builds a wanted list
  // that is missing (true) or drops one that is not wanted; the body of the four filtered steps; standing on the
  // list's entry `position` (false: no records, the position cleared; or restart: a read was refused or the index
  // does not hold the key, and the list was built again); SetToSequenceNumber through the filter keys (false: there
  // are none); whether entry
  // `entry` of a leaf passes the filters (always without filters in effect).
  bool FilterKeysWanted();
  bool FilterKeysNeedBuild();
  bool StepFiltered(bool forwards, bool in_range, TZODAVEPageHandle& page, int64_t& sequence, bool& moved,
                    bool& restart, int32_t& position);
  bool StandOnFilterKey(int32_t position, bool& restart);
  // MoveBy from the list's entry `from` (cursor_navigation.cpp); false: restart (the list was built again).
  bool MoveByFilterKeys(int32_t from, int32_t n);
  bool SetToOrdinalByFilterKeys(int32_t n);
  bool EntryPassesFilters(const TZODAVEPage& page, int32_t entry) const;
  // Find's search of the active index (cursor_find.cpp): key (KeySize bytes) is completed as the kind of search
  // asks; compare_length is the partial compare length, 0 for a whole-key search. The record is read and moved onto
  // the range, onto the last record from the end. True as the search found its key.
  bool SearchActiveIndex(uint8_t* key, int32_t search_field_count, uint16_t partial_length, bool is_soft_seek,
                         int32_t& compare_length);
  // SetToFirst (first) and SetToLast.
  void SetToEdge(bool first);
  // GetNextRecord (forwards) and GetPriorRecord.
  uint16_t StepAndRead(bool forwards, uint8_t* record_buffer);
  // The record blocks' pieces (cursor_record_blocks.cpp): 11308 unless the buffers hold num_records entries;
  // one step of a block read (read and verified; false at the end); forward filling of entries first .. last
  // (last: on return the last entry filled); backward filling of entries count .. 1, moved to the front when
  // fewer were found (count: on return the entries filled); 11308 unless field_values match the cursor's fields;
  // the values of a record written into record_buffer (REQUIRES: checked).
  void CheckBlockBuffers(int32_t num_records, std::span<const uint8_t> records,
                         std::span<const uint8_t> bookmarks) const;
  bool StepForBlock(bool forwards);
  uint16_t ReadRecordsForward(int32_t first, int32_t& last, std::span<uint8_t> bookmarks,
                              std::span<uint8_t> records);
  uint16_t ReadRecordsBackward(int32_t& count, std::span<uint8_t> records, bool compact,
                               std::span<uint8_t> bookmarks);
  void CheckBlockFieldValues(const BlockFieldValues& field_values) const;
  void PutBlockFieldValues(const BlockFieldValues& field_values, uint8_t* record_buffer);
  // The engine's record-lock trigger for this cursor and its database.
  void FireRecordLockTrigger(uint8_t trigger_type, int32_t record_number);
  // The local branch of OpenCursor after the table is open, and its undo on failure.
  void OpenLocal();
  // Open: copies the table's field definitions into the logical list; close: frees them.
  void LoadFieldDefinitions();
  void FreeFieldDefinitions();
  // Sets key_order_bytes_ from the active index's state and the locale (after either changes).
  void RateKeyOrder();
  // The filter scans' frame (cursor_filter_scans.cpp): every set bit of bitmap read in physical order (the index
  // restored and UpdateFiltersInEffect run afterwards), each live record handed to judge; a deleted record, and one whose
  // reading or judging raises 8708, loses its bit. The read lock goes back after every batch (unless strict change
  // detection) and at the end. While it runs, the data file's read-ahead takes the set bits of the batch only
  // (ScanReadAheadCount), so every batch reads what it judges after it took the lock again. judge reads a copy of
  // the record (ReadRecord's); copy_record: a judge that may write to the table, which follows the set as it changes.
  struct ScanReadAhead {
    const TZODAVESparseBitmap* bits;  // The scan's bitmap (borrowed).
    int32_t reading;                  // The record being read.
    int32_t batch_end;                // The last record number of the batch.
  };
  void ScanSetBits(TZODAVESparseBitmap& bitmap, const std::function<void(int32_t, const uint8_t*)>& judge,
                   bool copy_record);
  int32_t ScanReadAheadCount(int32_t max_records) const;
  // A physical walk's read of slot `number` in `direction` (kReadDirectionForward or Backward) asks the data cache
  // for the record a few slots on, and for the look-up slot of one further on (TZODAVETableManager::PrefetchRecord).
  void FetchRecordsAhead(int32_t number, uint8_t direction);
  // How far ahead of its reads a physical walk asks for records, and for their look-up slots (one cache line holds
  // the slots of eight consecutive records).
  static constexpr int32_t kRecordsFetchedAhead = 8;
  static constexpr int32_t kRecordSlotsFetchedAhead = 16;
  // Full-text parameter chain (cursor_text_params.cpp): the walk over its pages, one page of it (8965 for a
  // number outside the file or a page not of type 4), a new page for it, and the chain read into the parameters.
  class TextParamsChain;
  void ReadTextIndexParams();
  void WriteTextIndexParams();
  TZODAVEPage* FetchParamsPage(int32_t page_number);
  TZODAVEPage* NewParamsPage();
  void ReadTextIndexChain(TZODAVEPage* first);
  // The full-text steps of the writes installed on open when the table has a full-text index (cursor_services.cpp),
  // taken out again on close; the words of a filtered text (a blank text: none, no filter event); whether a word is
  // a stop word.
  void InstallTextSteps();
  void RemoveTextSteps();
  void FilteredTextWords(std::string_view field_name, std::string_view text, TZODAVELocaleStringList& word_list,
                         bool occurrences);
  bool IsTextStopWord(std::string_view word);
  // The position of the first logical field of that name (CompareNames), 0 for none.
  uint16_t LogicalFieldPos(std::string_view name_of_field) const;
  // AllocatePage's body for the index at definition_pos.
  TZODAVEPage* TakeFreePage(int32_t definition_pos);
  // Index building (cursor_indexes.cpp): the key size and key-field count of a new index (10026), the body of both
  // add operations, the walk over the records (false: the handler stopped it), the end of both deletes, and the
  // checked list of a subtree's pages (children first).
  void SetNewIndexKeySize(TZODAVEIndexDefinition& definition, bool primary);
  void AddIndex(TZODAVEIndexDefinition& definition, bool primary, bool suppress_key_violation);
  bool BuildNewIndexKeys(uint8_t new_pos, bool suppress_key_violation);
  // One step of a walk over the record slots that builds keys: physical order, slot `number` read into record
  // (with read-ahead; 8965 when it cannot be read); whether it holds a live record (its number then put in).
  bool ReadSlotForKeys(int32_t number, uint8_t* record);
  void FinishIndexDeletion();
  std::vector<int32_t> ListSubtreePages(int32_t page_number);
  // RepairTable's steps. RepairRun (cursor/repair_run.h) holds the run's mode and working state. RepairHeaders
  // forwards to the table manager's header checks and repairs; BoundRecordWalk decides whether records may be read
  // through the definitions and how many slots the file holds; RepairTextParams reads (repair: replaces) the
  // full-text parameters; RepairRecordSlots walks every slot, RepairRecordSlot checks one (its errors pass to the
  // walk, which logs them); RepairRecordBlobs checks a record's BLOB fields (true: the buffer changed);
  // CheckBlobChain walks one chain (false: a finding; repair may clear first_block); VerifyIndexTrees checks
  // every index tree against the live count; RebuildIndexes builds every index again from the live records;
  // RepairCounters checks the record ID, autoincrement and record count counters. Findings go through DoLog.
  struct RepairRun;
  void RepairHeaders(bool verify_only, bool& data_valid, bool& index_valid, bool& blob_valid);
  void BoundRecordWalk(RepairRun& run);
  void RepairTextParams(RepairRun& run);
  void RepairRecordSlots(RepairRun& run);
  void RepairRecordSlot(RepairRun& run, int32_t record_number, int32_t& record_id);
  bool RepairRecordBlobs(RepairRun& run, uint8_t* record_buffer, int32_t record_number, int32_t record_id);
  bool CheckBlobChain(bool verify_only, int32_t& first_block, bool fix_blob_signatures, int32_t record_id,
                      int32_t physical_record_number, int32_t signature);
  void VerifyIndexTrees(RepairRun& run);
  void RebuildIndexes(RepairRun& run);
  void RepairCounters(RepairRun& run);
  // The inspection walks (cursor_index_dump.cpp): every page of the active index from the root, each before its
  // children; damage raises 8965 unless skip_damage (the damaged page and what lies below it are left out). The
  // statistics' frame: the read lock and the index active for the walk.
  void VisitIndexPages(const std::function<void(const TZODAVEPage&)>& visit, bool skip_damage);
  void WalkIndexForStats(uint8_t index_pos, const std::function<void(const TZODAVEPage&)>& visit);
  // The counts and bytes of the space statistics.
  struct IndexSpace {
    int32_t internal_count = 0;
    int64_t internal_space = 0;
    int32_t external_count = 0;
    int64_t external_space = 0;
    int64_t key_count = 0;
  };
  // 9985 for a position that holds no index (above IndexCount, except the full-text position).
  void CheckInspectedIndex(uint8_t index_pos) const;
  // The record objects and the current page of an open cursor.
  void CreateRecordObjects();
  void FreeRecordObjects();
  // The record writes (cursor_record_writes.cpp): one attempt of each write, the error-event loop around the
  // attempts (error types 0 append, 1 modify, 3 delete), the record triggers, the edit's starting point cleared,
  // and the protocol of the session (true: pessimistic).
  void AppendOnce(uint8_t* record_buffer, bool refresh_filter, bool set_record_hash, bool skip_key_checks,
                  bool skip_auto_inc, bool copy_record_no);
  // An append of AppendOnce's outcome for a table whose keys are held (HoldAppendedKeys, a canned result's rows),
  // written by an exclusive cursor outside a transaction without triggers, a filter refresh, automatic values,
  // validity checks, cached updates, BLOB or full-text fields: the same record, held keys, counters and current
  // record, without the steps that do nothing there (locks, triggers, the work copy of the record).
  bool AppendsHeldRow(bool refresh_filter) const;
  void AppendHeldRow(uint8_t* record_buffer, bool set_record_hash, bool copy_record_no);
  // The store of one held row, AppendHeldRow's and each of AppendHeldRows': record_buffer's bytes into the head slot
  // of the free chain (slot_number), their record number cleared unless copy_record_no, the RecordID and the
  // counter after it (unless suppressed), the hash when set_record_hash, the status, original number, dirty flag and
  // record count; one held key per index (built through one_index_layout alone when given: a table whose one index
  // is active); the current record follows the row and record_buffer gets the slot number.
  // REQUIRES: HoldsKeys(); inside the caller's table write mark, which a failure leaves to undo the slot.
  void StoreHeldRow(uint8_t* record_buffer, int32_t slot_number, bool set_record_hash, bool copy_record_no,
                    const TZODAVEIndexKeyLayout* one_index_layout);
  // StoreHeldRow of each of `rows` in turn, as AppendHeldRows stores them (without their hashes, keys built through
  // `layout`), for a run whose slots are all appended behind the table's last record inside the table's open write
  // mark: their buffers taken together (TZODAVEBufferedFile::AppendBuffers) and given back together, the run's
  // RecordID counter, free chain head and current record written once. `stored` counts the rows stored as they are;
  // a failure leaves the rows before the failing slot stored. False, with nothing done, when the run does not go so
  // (the rows then go one by one).
  bool StoreHeldRun(std::span<uint8_t* const> rows, bool copy_record_no, const TZODAVEIndexKeyLayout& layout,
                    std::size_t& stored);
  // AllocateRecord for each of `slots` in turn (counted in `lent` as each is taken), for a run whose slots all lie
  // behind the table's last record (the free chain's head is the end of the file): taken together from the data
  // file's cache (TZODAVEBufferedFile::AppendBuffers). False, with nothing done, when they are not taken so (the
  // head is a free slot, the cache would reuse a buffer, the file would refuse one, its records are not of the
  // cursor's size). A raise leaves the first `lent` slots taken as AllocateRecord takes them, the failing one's
  // raise AllocateRecord's. REQUIRES: lent == 0.
  bool AllocateAppendedRecords(std::span<TZODAVEBuffer*> slots, std::size_t& lent);
  void ModifyOnce(uint8_t* record_buffer, bool unlock_it, bool refresh_filter, bool skip_key_checks);
  void DeleteOnce(uint8_t* record_buffer, bool refresh_filter);
  // CalculateExpressionFields for a cursor with computed fields, outside an evaluation of them.
  void CalculateExpressionFieldValues(uint8_t* record_buffer);
  // 9985 for a field position or number the cursor or its table does not have (the look-ups above; cold, out of
  // line, so that a look-up that finds its field keeps no frame for the error's text).
  [[noreturn]] void RaiseFieldOutOfRange(uint16_t field) const;
  // Runs attempt, asking the error event what to do on a failure (retry, abort or raise); record_number gives the
  // record the event is told about. Plain callables, called in place: no wrapper per record written.
  template <typename NumberOfRecord, typename WriteAttempt>
  void RunRecordWrite(uint8_t error_type, const NumberOfRecord& record_number, uint8_t* record_buffer,
                      const WriteAttempt& attempt);
  void FireRecordTrigger(uint8_t trigger_type, int32_t record_number, uint8_t* record_buffer,
                         uint8_t* old_record_buffer);
  // The flush that ends a write (data header forced); from here on the write counts as stored and is not repeated.
  void FlushRecordWrite(bool force_index_header, bool force_blob_header);
  void ClearLastRecord();
  void ReleaseEditBlobs();
  bool PessimisticLocking() const;
  // LockRecord through the table manager's LockNewSlot: for the free slot an append fills (no data-file byte inside
  // a transaction of a shared table until a commit needs it). The same read lock, trigger and refresh otherwise.
  void LockNewSlot(int32_t slot);
  void LockRecordAs(int32_t record_to_lock, bool new_slot);
  // With SetLockAheadInWalk on: the records from record_to_lock up that the walk reads next without a gap (1 when
  // there is no such walk or the table manager holds the record's byte ahead already).
  int32_t RecordsAheadInWalk(int32_t record_to_lock) const;
  // The filter list's pieces (cursor_filters.cpp): a filter text parsed, verified over the physical fields,
  // normalised (a constant-first comparison reversed) and rewritten (10051; the caller owns the tree), the field
  // callback of the verification (false for an unknown field), the insertion in list order, the whole list
  // activated, deactivated or freed, and the count, filter keys and position after the list changed.
  TZODAVEExprToken* ParseFilterExpression(std::string_view text, bool case_insensitive, bool no_partial_match);
  void VerifyFilterExpression(TZODAVEExprToken* tree);
  bool VerifyFilterField(TZODAVEExprToken& token);
  void NormalizeFilterComparison(TZODAVEExprToken* tree);
  void InsertFilter(std::unique_ptr<TZODAVEFilter> filter);
  // Rates a new filter (rated: its tree's level already known) and puts it into the list and the handles.
  int32_t RegisterFilter(std::unique_ptr<TZODAVEFilter> filter, const TZODAVEOptimizeLevel* rated);
  void ActivateAllFilters();
  void DeactivateAllFilters();
  void DropAllFilters();
  // The count and filter keys after the list changed; with `reposition`, then RepositionCurrentRecord.
  void RebuildAfterFilterChange(bool reposition = true);
  // ActivateFilter's local build; RepositionCurrentRecord at its end only with `reposition`.
  void ActivateFilterLocally(int32_t filter_handle, bool reposition);
  // ResetFilter; the cursor placed again after a rebuild only when `place`.
  void ResetFilterAndPlace(int32_t filter_handle, const uint8_t* record_buffer,
                           const TZODAVEEvaluateFieldEvent& field_evaluation_handler, uint32_t locale_id,
                           bool force_reset, bool place);
  // ActivateFilter's flags, local and remote: `filter` (null: every filter) marked active and FiltersInEffect
  // updated; returns the filters this call activated, for WithdrawFilters when the build or request fails.
  std::vector<TZODAVEFilter*> MarkFiltersActive(TZODAVEFilter* filter);
  // After a failed build: the filters deactivated, FiltersInEffect and the count as without them.
  void WithdrawFilters(const std::vector<TZODAVEFilter*>& failed);
  // Whether an active filter decides by callback (its answers may change without any change of the table).
  bool HasActiveCallbackFilter() const;
  // After the cursor's indexes changed: every term of every filter forgets the index it was rated for, and each
  // filter is rated again against the indexes there are now. REQUIRES: inside a read or exclusive.
  void RateFiltersAgain();
  // The filter bitmap's pieces (cursor_filter_updates.cpp): one filter built from its candidates (the range bitmap
  // as built, and the earlier active filters' result when it uses existing bitmaps), the record's key in the active
  // index tested against the range's ends, and its range bit set or cleared.
  void BuildFilterFromCandidates(TZODAVEFilter& filter);
  bool KeyWithinRange(const uint8_t* record_buffer);
  void JudgeRangeBit(int32_t record_number, bool within);
  // The bookkeeping of CountFilterRecordsAfter: the record whose bits in the range or the filters changed (so that
  // the filter bitmap may differ from their AND in that record), and the whole sets changed (any record may).
  void NoteFilterBitsChanged(int32_t record_number);
  void NoteFilterSetsChanged() { filter_bits_changed_record_ = kFilterSetsChanged; }
  // BLOB access's pieces (cursor_blobs.cpp, cursor_blob_chains.cpp): the definition a field_num names, 11280 in a
  // remote session, a field's reference and signature, the reference written through the field writer, the
  // buffer registered and freed, the value read from (changed: the chain's signature did not match) and written
  // into its chain, an emptied value's first block, and a BLOB field's whole plain value for the evaluator.
  TZODAVEFieldDefinition& BlobFieldDefinition(uint16_t field_num, bool use_physical_fields);
  void CheckLocalBlobs() const;
  static int32_t BlobReference(const TZODAVEFieldDefinition& definition, const uint8_t* record_buffer);
  static int32_t BlobSignature(const TZODAVEFieldDefinition& definition, const uint8_t* record_buffer);
  static void PutBlobSignature(const TZODAVEFieldDefinition& definition, uint8_t* record_buffer, int32_t value);
  void PutBlobReference(const TZODAVEFieldDefinition& definition, uint8_t* record_buffer, int32_t reference,
                        bool blob_empty);
  TZODAVEBlobBuffer& RegisterBlobBuffer(std::unique_ptr<TZODAVEBlobBuffer> buffer);
  void FreeBlobBuffer(TZODAVEBlobBuffer& buffer);
  TZODAVEBlobBuffer& CheckedBlobBuffer(uint16_t field_num, const uint8_t* record_buffer, bool use_physical_fields);
  bool ReadBlobBlocks(TZODAVEBlobBuffer& buffer);
  void WriteBlobBlocks(TZODAVEBlobBuffer& buffer);
  void ClearBlobBlocks(TZODAVEBlobBuffer& buffer);
  // The changed values a write stores (private copies never), in handle order; 8963 when they belong to different
  // record slots.
  std::vector<TZODAVEBlobBuffer*> ChangedBlobBuffers();
  std::vector<uint8_t> ReadBlobValue(const TZODAVEFieldDefinition& definition, const uint8_t* record_buffer);
  // OpenBlob's body on a definition (the caller frames the read), FreeBlob's body, the chain read with the record
  // read again when its signature no longer matches (update_record: where the stored signature goes), and a
  // stored value put into dest as a private copy of source's (CloneCurrentRecord).
  int32_t OpenBlobValue(const TZODAVEFieldDefinition& definition, uint8_t* record_buffer, uint8_t mode,
                        bool system_blob);
  void FreeBlobValue(const TZODAVEFieldDefinition& definition, uint8_t* record_buffer);
  void LoadBlobValue(TZODAVEBlobBuffer& buffer, const uint8_t* record_buffer, uint8_t* update_record);
  void CopyBlobValue(const TZODAVEFieldDefinition& definition, const uint8_t* source_record_buffer,
                     uint8_t* dest_record_buffer);
  // The BLOB fields of a record buffer, physical or logical, in position order.
  std::vector<TZODAVEFieldDefinition*> BlobFields(bool use_physical_fields);
  // The field an open value is written back to (matched by FieldNum); null when the list has none.
  TZODAVEFieldDefinition* FieldOfBlobBuffer(const TZODAVEBlobBuffer& buffer, bool use_physical_fields);
  // Whether an open value takes part in the write of record_buffer: not a private copy, and changed or opened from
  // that record slot.
  static bool BlobBelongsToRecord(const TZODAVEBlobBuffer& buffer, const uint8_t* record_buffer);
  // Open: the record writes' BLOB steps installed when the table has BLOB fields; close: every value freed.
  void InstallBlobSteps();
  void UninstallBlobSteps();
  // The range's ordinal bounds (UpdateRangeSequenceNumbers with a range in index order, else 1 .. TotalRecordCount).
  void RefreshRangeSequenceNumbers();

  TZODAVEDatabaseManager& database_manager_;         // The owner (borrowed; it owns this cursor).
  TZODAVESessionOwner& session_;                     // database_manager_'s session (borrowed; outlives both).
  TZODAVETableManager* table_manager_ = nullptr;     // The open table (one use of it), null while closed.
  int32_t remote_id_ = 0;                            // The server's handle of the mirrored cursor (remote only).
  std::string table_name_;                           // Without the data extension, at most 60 bytes.
  std::string error_table_name_;                     // Shown in errors instead of the table name when not empty.
  int32_t last_data_update_stamp_ = 0;               // The three files' stamps when last synchronised.
  int32_t last_index_update_stamp_ = 0;
  int32_t last_blob_update_stamp_ = 0;
  bool is_open_ = false;
  bool exclusive_ = false;                           // Open the table exclusively.
  bool read_only_ = false;                           // Forced on by a read-only or marked-read-only table.
  bool marked_read_only_ = false;                    // Copied from the table manager on open.
  bool result_set_ = false;                          // A query result set.
  bool source_table_ = false;                        // Read for a query; starts in physical order.
  bool temporary_ = false;                           // A temporary table.
  bool system_open_ = false;                         // Opened by the engine for itself.
  bool cached_updates_ = false;                      // Freed records are not chained.
  bool repairing_ = false;                           // Open for repair: no header checks, no index, no position.
  bool altering_structure_ = false;                  // Open for a structure change: no header checks.
  bool suppress_record_ids_ = false;
  std::unique_ptr<TZODAVEHeldKeys> held_keys_;  // Keys of appended records held back; null when none are.
  std::unique_ptr<TZODAVEHeldKeys> idle_held_keys_;  // Emptied after InsertHeldKeys, its room kept for the next hold.
  bool inserting_in_order_ = false;             // InsertHeldKeys is inserting keys in ascending order.
  uint8_t held_index_pos_ = 0;                  // The active index when keys began to be held.
  bool suppress_triggers_ = false;
  bool lock_ahead_in_walk_ = false;  // SetLockAheadInWalk.
  bool suppress_field_trimming_ = false;
  bool no_cursor_change_detection_ = false;          // Skip the header-stamp comparison.
  bool read_hold_ = false;                           // BeginReadHold's lock is kept until EndReadHold.
  std::unique_ptr<TZODAVERecord> current_record_;    // The record at the position (owned; open only).
  std::unique_ptr<TZODAVERecord> last_record_;       // An edit's starting point.
  std::unique_ptr<TZODAVERecord> scratch_record_;    // Work buffer of record operations.
  std::unique_ptr<TZODAVERecord> hash_record_;       // Work buffer of the record hash.
  std::unique_ptr<TZODAVEPage> current_page_;        // Private copy of the current index page.
  int32_t sequence_number_ = 0;                      // 1-based position in the active order; 0 none.
  int32_t cur_key_counter_ = 0;                      // 1-based key of the current record in current_page_.
  uint8_t cur_index_level_ = 1;                      // Level while descending the tree (1 = root).
  int32_t borrowed_pages_ = 0;                       // Pages held by TZODAVEPageHandles of this cursor.
  int32_t sibling_pages_walked_ = 0;                 // Pages of the current sibling walk (BeginSiblingWalk).
  std::array<int32_t, kMaxIndexLevels> parent_pages_{};        // Page number per tree level.
  std::array<int32_t, kMaxIndexLevels> index_key_counters_{};  // Key position per tree level.
  int32_t cur_record_number_ = 0;                    // Physical number of the current record; 0 none.
  // The active index (LoadIndexDefinition).
  std::string index_name_;
  uint8_t index_pos_ = kNoIndexPos;
  uint16_t key_size_ = 0;
  uint8_t key_field_count_ = 0;
  std::array<uint16_t, kMaxKeyFields> key_fields_{};                           // Physical field numbers.
  uint8_t key_compression_type_ = 0;
  bool key_descending_ = false;
  bool key_unique_ = false;
  bool key_case_insensitive_ = false;
  std::array<TZODAVEFieldDefinition*, kMaxKeyFields> key_field_definitions_{};  // Borrowed physical definitions.
  std::array<bool, kMaxKeyFields> key_descending_fields_{};
  bool no_key_statistics_ = false;
  bool key_order_bytes_ = false;  // KeyOrderIsBytes: set by RateKeyOrder.
  bool eof_ = false;
  bool bof_ = false;
  int32_t begin_sequence_number_ = 0;                // The range's first and last sequence numbers.
  int32_t end_sequence_number_ = 0;
  int32_t filter_record_count_ = 0;                  // Records passing the active filters.
  int32_t filter_key_pos_ = 0;
  TZODAVEKeyBuffer begin_buffer_{};                  // Range start and end keys.
  TZODAVEKeyBuffer end_buffer_{};
  bool range_in_effect_ = false;
  bool filters_in_effect_ = false;
  bool range_filter_updating_ = false;               // Re-entrance guard of RefreshRangeAndFilters.
  std::unique_ptr<TZODAVESparseBitmap> filter_bitmap_;    // Records passing the filters (local only).
  // n when filter_bitmap_'s members are exactly the slots 1 .. n, as CountFilterRecords leaves them in physical
  // order without an active filter (only it changes the members); 0 when not known.
  int32_t filter_bitmap_every_slot_to_ = 0;
  // The set the filter bitmap alternated with last (local only): every slot 1 .. spare_every_slot_to_ when that is
  // above 0 (kept while physical order walks a filtered set), else a former filtered set whose nodes the next
  // filtered count reuses.
  std::unique_ptr<TZODAVESparseBitmap> spare_filter_bitmap_;
  int32_t spare_every_slot_to_ = 0;
  // Since the last count, the one record whose range or filter bits changed (0: none, the filter bitmap is exactly
  // the range AND the active filters; kFilterSetsChanged: any record may differ, the next count is a whole one).
  static constexpr int32_t kFilterSetsChanged = -1;
  int32_t filter_bits_changed_record_ = kFilterSetsChanged;
  int32_t filter_bits_set_ = 0;                      // Members of filter_bitmap_ after the last count.
  int32_t filter_count_slots_ = 0;                   // PhysicalRecordsUsed at the last count.
  std::unique_ptr<TZODAVESparseBitmap> range_bitmap_;     // Records inside the range (local only).
  std::unique_ptr<TZODAVESparseBitmap> record_id_bitmap_;     // Repair's duplicate checks (local only).
  std::unique_ptr<TZODAVESparseBitmap> block_offset_bitmap_;
  std::vector<std::unique_ptr<TZODAVEFieldDefinition>> field_definitions_;  // Logical fields; [i-1] is field i.
  uint32_t locale_id_ = 0;                           // The table's locale; 0 while closed.
  const TZODAVELocaleCharMap* char_map_ = nullptr;   // The engine's character map of that locale (borrowed).
  uint16_t field_count_ = 0;                         // Logical fields.
  int32_t record_size_ = 0;                          // Bytes of a record buffer.
  bool has_validity_checks_ = false;
  std::vector<uint16_t> checked_field_positions_;    // Fields with Required or a range, in position order.
  bool has_default_values_ = false;
  bool has_expression_fields_ = false;
  bool has_auto_inc_fields_ = false;
  bool calculating_fields_ = false;                  // Re-entrance guard of the computed-field evaluation.
  bool record_write_stored_ = false;                 // The running write is stored (no repeat after this).
  TZODAVEKeyBuffer bookmark_buffer_{};               // Bookmark of the position (remote requests carry it).
  int32_t record_count_ = 0;                         // Record count the server reported (remote).
  bool server_synched_ = true;
  TZODAVELocaleStringList text_stop_words_;          // Full-text stop words.
  TZODAVECharSet text_space_chars_{};                // Word separators.
  TZODAVECharSet text_include_chars_{};              // Characters kept in words.
  bool text_params_dirty_ = false;                   // Changed; written on close.
  bool text_params_read_ = false;                    // Loaded.
  std::unique_ptr<TZODAVECursorTextSteps> own_text_steps_;              // Installed as text_steps_ while open.
  std::unique_ptr<TZODAVECursorEvaluatorServices> evaluator_services_;  // Made on first use.
  int32_t records_to_read_ = 1;                      // Records per remote next/prior request.
  uint16_t last_request_code_ = 0;                   // The last request sent that ends the read-ahead copy.
  std::vector<uint8_t> local_receive_buffer_;        // The read-ahead copy: a reply's remaining parameters.
  std::unique_ptr<TZODAVEFrameReader> local_reader_;  // Reads local_receive_buffer_; null without a copy.
  TZODAVEFrameReader* pending_open_reply_ = nullptr;  // The reply OpenCursorFromReply reads (borrowed).
  int32_t read_ahead_records_ = 1;                   // Data-file read-ahead on a miss.
  int32_t read_ahead_blocks_ = 1;                    // BLOB read-ahead of the current block request.
  int32_t total_read_aheads_ = 0;                    // Read-ahead statistics.
  int32_t total_size_read_aheads_ = 0;
  std::unique_ptr<TZODAVECallbackObject> callback_record_object_;        // Attached by the dataset layer (owned).
  std::unique_ptr<TZODAVECallbackObject> cache_callback_record_object_;  // Attached by the dataset layer (owned).
  TZODAVEFilterEvent filter_event_;                  // The database's record callback for callback filters.
  // The filters: handles (registered by AddFilter; a filter's destructor takes its handle out) and the owning list in
  // evaluation order. The handle table outlives the list.
  TZODAVEHandleObjects filter_handles_{kMaxCursorFilters, false};
  std::vector<std::unique_ptr<TZODAVEFilter>> filters_;
  FilterKeyList filter_keys_;                        // Sorted keys of the visible records (KeySize bytes each).
  uint8_t filter_key_index_pos_ = kNoIndexPos;       // The index position filter_keys_ belong to.
  double filter_execution_time_ = 0;                 // Seconds the last ActivateFilter took.
  const ScanReadAhead* scan_read_ahead_ = nullptr;   // The running filter scan's read-ahead, null when none.
  TZODAVERecordBlobSteps* blob_steps_ = nullptr;     // The writes' BLOB steps (borrowed); null: no BLOB fields.
  // The open BLOB values: handles (a buffer takes its own handle out when it is freed) and the owning list. The
  // handle table outlives the list.
  TZODAVEHandleObjects blob_handles_{kMaxOpenBlobs, false};
  std::vector<std::unique_ptr<TZODAVEBlobBuffer>> blob_buffers_;
  std::unique_ptr<TZODAVERecordBlobSteps> own_blob_steps_;  // The BLOB steps an open installs (owned).
  TZODAVERecordTextSteps* text_steps_ = nullptr;     // The writes' full-text steps (borrowed); null: none.
  // Cached updates: the private session, its in-memory database and the cache cursor there (the session is owned by
  // the engine, the database by the session, the cursor by the database; this cursor ends all three).
  TZODAVESessionManager* cache_session_ = nullptr;
  TZODAVEDatabaseManager* cache_database_ = nullptr;
  TZODAVECursor* cache_cursor_ = nullptr;
};

// The undo of one record write (cursor_write_mark.cpp). A write takes it after its locks and before its first
// change, and calls Done() right before its flush; destroyed without Done() (the write failed) it puts back every
// buffer and header the write changed, and the open BLOB values' chains, slots, signatures and changed flags and drops the blocks it appended, before the write's locks are released and
// the error event is asked. Never raises from its destructor.
class TZODAVERecordWriteMark {
 public:
  explicit TZODAVERecordWriteMark(TZODAVECursor& cursor);
  ~TZODAVERecordWriteMark();
  TZODAVERecordWriteMark(const TZODAVERecordWriteMark&) = delete;
  TZODAVERecordWriteMark& operator=(const TZODAVERecordWriteMark&) = delete;
  // The write reached its flush: nothing is undone.
  void Done();

 private:
  TZODAVECursor& cursor_;                                  // The writing cursor (borrowed).
  std::vector<TZODAVECursor::BlobWriteImage> blob_image_;  // The open BLOB values as the write found them.
  bool done_ = false;
  TZODAVETableWriteMark table_mark_;  // The table's mark (inert when the table is marked already or remote).
};

}  // namespace orvelle::db
