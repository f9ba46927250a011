// TZODAVETable: the dataset component for one table of a database. It opens a cursor over the table for browsing
// and editing through the dataset framework, and it is the programmatic interface for the table's structure
// (create, alter, indexes), its maintenance (delete, empty, rename, copy, optimize, verify, repair, upgrade), key
// searches, ranges, master-detail links, locks and read-only table information.
//
// Which cursor an operation uses. The table's own cursor while the table is open; otherwise a temporary cursor on
// the database's open database, freed when the operation ends, also when it fails:
//
//   operation                                               open table              closed table
//   IndexPageSize, BlobBlockSize, LastAutoIncValue,         own cursor              temporary, not opened
//     VersionNum, User...Version, LocaleID, Description,
//     LastUpdated, Encrypted, Password
//   TextIndex..., reading field and index definitions       own cursor              temporary, opened
//   CopyTable                                               own cursor              temporary, opened
//   AddIndex, DeleteIndex, DeleteAllIndexes, EmptyTable     own cursor (pending     temporary, opened,
//                                                           edits posted first)     exclusive
//   OptimizeTable, VerifyTable, RepairTable, UpgradeTable,  closed first (see       temporary, not opened,
//     DeleteTable, RenameTable                              "Closed first")         exclusive
//   CreateTable, AlterTable                                 closed first            new cursor, exclusive
//
// Closed first: the framework's inactive check; while the component is being designed or updated an open table is
// closed, otherwise "Operation bei geöffneter Datenmenge nicht ausführbar" is raised. PhysicalRecordCount,
// TableSize and FullTableName require an open table ("Operation bei geschlossener Datenmenge nicht ausführbar").
//
// Database-use flags (db_dataset.h): an operation that needs the database while the table may be closed holds one
// flag for its duration and clears it on every path: kDBFlagTableInfo for table information and maintenance,
// kDBFlagFieldDefs for reading field definitions, kDBFlagIndexDefs for index definitions and index changes. The first
// flag opens the database, the last one cleared closes it again.
//
// Structure: CreateTable and AlterTable build one engine field record per FieldDefs item and up to 32 index slots
// from IndexDefs (table_definition_records.h: the record rules, the primary slot, the limits of 1,024 fields and
// 31 / 30 indexes, checked before any record is built). Maintenance and index operations install the forwarders of
// their progress, log and data-loss events on the cursor only while the event is assigned, and clear them after.
//
// Names: a "\" in TableName is read as "/"; a TableName holding "/" sets DatabaseName to its folder and keeps the
// file name. Names and texts handed to the engine are UTF-8.
//
// Errors: engine errors (EZODAVEEngineError) pass through unchanged after every temporary cursor is freed and
// every flag cleared; the table's own errors are data::EDatabaseError with "Missing table name", "Only one primary
// index allowed per table", "Source and destination tables are incompatible", "Circular data links are not
// allowed", "Too many field definitions for table '%s'", "Too many index definitions for table '%s'", and the plain
// exception "You must define at least one field before you can open an in-memory table at design-time".
//
// Thread safety: one thread at a time, like every dataset.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/components/dataset/db_dataset.h"
#include "db/components/table/field_defs.h"
#include "db/components/table/index_defs.h"
#include "db/components/table/table_definition_records.h"
#include "platform/data/data_link.h"
#include "platform/data/variant.h"
#include "platform/rtl/string_list.h"

namespace orvelle::db {

class TZODAVECursor;

inline constexpr std::string_view kMissingTableNameText = "Missing table name";
inline constexpr std::string_view kIncompatibleTablesText = "Source and destination tables are incompatible";
inline constexpr std::string_view kCircularDataLinkText = "Circular data links are not allowed";
inline constexpr std::string_view kDesignTimeInMemoryText =
    "You must define at least one field before you can open an in-memory table at design-time";

class TZODAVETable : public TZODAVEDBDataSet {
 public:
  static constexpr rtl::ClassInfo kClassInfo{"TZODAVETable", &TZODAVEDBDataSet::kClassInfo, nullptr};
  const rtl::ClassInfo& GetClassInfo() const override { return kClassInfo; }

  // Empty FieldDefs and IndexDefs, a master link; Exclusive, ReadOnly and StoreDefs false.
  explicit TZODAVETable(std::string_view name = {}, rtl::Component* owner = nullptr);
  ~TZODAVETable() override;

  // ---- Published settings
  // "4.51 Build 1"; assigning it does nothing.
  std::string EngineVersion() const;
  void SetEngineVersion(std::string_view) {}
  const std::string& TableName() const { return table_name_; }
  // See "Names" at the top; the inactive check runs when the name changes; notifies dePropertyChange.
  void SetTableName(std::string_view value);
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool value);
  // After an open it holds the cursor's read-only state (read-only files open read-only).
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value);
  bool StoreDefs() const { return store_defs_; }
  void SetStoreDefs(bool value) { store_defs_ = value; }
  // The table's own definitions, used by CreateTable and AlterTable and filled when the table's structure is read.
  TZODAVEFieldDefs& FieldDefs() { return *field_defs_; }
  const TZODAVEFieldDefs& FieldDefs() const { return *field_defs_; }
  TZODAVEIndexDefs& IndexDefs() { return *index_defs_; }
  const TZODAVEIndexDefs& IndexDefs() const { return *index_defs_; }

  // ---- Index selection: IndexName and IndexFieldNames share one value; the other reads as empty.
  std::string IndexName() const;
  void SetIndexName(std::string_view value);
  std::string IndexFieldNames() const;
  void SetIndexFieldNames(std::string_view value);

  // ---- Master-detail
  data::TDataSource* MasterSource() const;
  // Raises "Circular data links are not allowed" for a source linked back to this table.
  void SetMasterSource(data::TDataSource* value);
  const std::string& MasterFields() const;
  void SetMasterFields(std::string_view value);
  data::TDataSource* GetDataSource() const override { return MasterSource(); }
  void GetDetailLinkFields(std::vector<data::TField*>& master_fields,
                           std::vector<data::TField*>& detail_fields) override;

  // ---- Structure (unless said otherwise the table is closed first)
  // Creates the table from FieldDefs and IndexDefs (FieldDefs filled from the persistent fields, or the framework's
  // field definitions, when empty). new_text_index_stop_words null: the engine's default words.
  void CreateTable(int32_t NewLocaleID, uint16_t NewUserMajorVersion, uint16_t NewUserMinorVersion,
                   bool NewEncrypted, std::string_view NewPassword, std::string_view NewDescription,
                   int32_t NewIndexPageSize, int32_t NewBlobBlockSize, int32_t NewLastAutoIncValue,
                   std::string_view NewTextIndexFields, const rtl::StringList* NewTextIndexStopWords,
                   std::string_view NewTextIndexSpaceChars, std::string_view NewTextIndexIncludeChars);
  // Restructures the existing table to FieldDefs and IndexDefs: numbered fields keep their numbers, new ones
  // (FieldNo 0) are numbered after the highest.
  void AlterTable(int32_t NewLocaleID, uint16_t NewUserMajorVersion, uint16_t NewUserMinorVersion,
                  bool NewEncrypted, std::string_view NewPassword, std::string_view NewDescription,
                  int32_t NewIndexPageSize, int32_t NewBlobBlockSize, int32_t NewLastAutoIncValue,
                  std::string_view NewTextIndexFields, const rtl::StringList* NewTextIndexStopWords,
                  std::string_view NewTextIndexSpaceChars, std::string_view NewTextIndexIncludeChars,
                  bool SuppressBackups);
  // Adds a primary (ixPrimary in Options) or secondary index; allowed on an open table. With ixDescending and no
  // DescFields every key field is descending.
  void AddIndex(std::string_view Name, std::string_view Fields, data::TIndexOptions Options,
                std::string_view DescFields = {}, TIndexCompression Compression = TIndexCompression::icNone,
                bool NoKeyStatistics = false);
  // Drops an index / all indexes; allowed on an open table, which then stays on the primary index when the dropped
  // one was its current index.
  void DeleteIndex(std::string_view Name);
  void DeleteAllIndexes();
  // Updates IndexDefs and lists their names.
  void GetIndexNames(rtl::StringList& List);
  // Reads IndexDefs from the table unless they are Updated (index positions 0 .. the secondary count, at most 30).
  void UpdateIndexDefs() override;

  // ---- Maintenance
  // True when the table is open; false for an empty TableName; else whether the database has the table.
  bool Exists();
  void DeleteTable();
  // Also on an open table (pending edits posted, buffers cleared).
  void EmptyTable();
  // TableName takes the new name afterwards.
  void RenameTable(std::string_view NewTableName);
  // Also on an open table: copies what the cursor shows (range and filters) with its indexes.
  void CopyTable(std::string_view NewDatabaseName, std::string_view NewTableName, bool CopyData = true);
  void OptimizeTable(std::string_view OptimizeIndexName = {}, bool SuppressBackups = false);
  // The engine's answer: true when nothing was wrong (VerifyTable) or the repair succeeded.
  bool VerifyTable();
  bool RepairTable(bool ForceIndexRebuild = false);
  void UpgradeTable();

  // ---- Transfers (table_transfers.cpp): the dataset's transfer routines (dataset.h) on the table's own cursor, or
  // on a temporary opened cursor while the table is closed, with the database held (kDBFlagTableInfo).
  void ImportTable(std::string_view FileToImport, char Delimiter, bool ReadHeaders,
                   const rtl::StringList* FieldsToImport, std::string_view DateFormat, std::string_view TimeFormat,
                   char DecSeparator) override;
  void ExportTable(std::string_view ExportToFile, char Delimiter, bool WriteHeaders,
                   const rtl::StringList* FieldsToExport, std::string_view DateFormat, std::string_view TimeFormat,
                   char DecSeparator) override;
  void LoadFromStream(rtl::Stream& SourceStream) override;
  void SaveToStream(rtl::Stream& DestStream) override;

  // ---- Keys and ranges (REQUIRE: open)
  void SetKey();
  void EditKey();
  bool GotoKey();
  void GotoNearest();
  bool FindKey(std::span<const data::Variant> KeyValues);
  void FindNearest(std::span<const data::Variant> KeyValues);
  void SetRangeStart();
  void SetRangeEnd();
  void EditRangeStart();
  void EditRangeEnd();
  void ApplyRange();
  void CancelRange();
  void SetRange(std::span<const data::Variant> StartValues, std::span<const data::Variant> EndValues);
  // The cursor's range-in-effect flag; false without a cursor.
  bool Ranged() const;

  // ---- Locks (REQUIRE: open; answers are the cursor's)
  void LockTable();
  void UnlockTable();
  bool RecordIsLocked();
  bool TableIsLocked();
  bool LockSemaphore(int32_t Value);
  bool UnlockSemaphore(int32_t Value);

  // Positions this table on the current record of `Table`, an open table of the same table ("Source and
  // destination tables are incompatible" otherwise). REQUIRES: this table open.
  void GotoCurrent(TZODAVETable& Table);

  // ---- Table information (see the table at the top for the cursor each one uses)
  // The database's folder (or remote database) with "/" and TableName. REQUIRES: open.
  std::string FullTableName() const;
  // The sizes of the table's files added. REQUIRES: open.
  int64_t TableSize() const;
  int32_t PhysicalRecordCount() const;
  std::string VersionNum();
  uint16_t UserMajorVersion();
  uint16_t UserMinorVersion();
  int32_t LocaleID();
  bool Encrypted();
  std::string Password();
  std::string Description();
  double LastUpdated();
  int32_t IndexPageSize();
  int32_t BlobBlockSize();
  int32_t LastAutoIncValue();
  // The field names of the text index (index slot 31), separated by ";".
  std::string TextIndexFields();
  // A copy of the cursor's stop words, owned by the table and replaced at the next call.
  const rtl::StringList& TextIndexStopWords();
  // The bytes of the cursor's character sets, in code order.
  std::string TextIndexSpaceChars();
  std::string TextIndexIncludeChars();

  bool CanModify() const override;

  // A change of either name marks the definitions as not read (the framework's property-change rule).
  void SetDatabaseName(std::string_view value) override;
  void SetSessionName(std::string_view value) override;

  // ---- Provider support (the table's own answers)
  std::string PSGetTableName() const override;
  // A non-empty text becomes TableName.
  void PSSetCommandText(std::string_view text) override;
  // The framework's answer; when empty and the table exists, the fields of the first unique index whose fields are
  // all fields of the dataset (any first unique index when the dataset has no fields).
  std::string PSGetKeyFields() const override;
  // A copy of the index of IndexName / IndexFieldNames when its fields exist, else of the first primary, else of the
  // first unique index whose fields exist; null for none.
  std::unique_ptr<data::TIndexDef> PSGetDefaultOrder() const override;
  // A copy of IndexDefs restricted to definitions with one of `kinds` (all for an empty set).
  std::unique_ptr<data::TIndexDefs> PSGetIndexDefs(data::TIndexOptions kinds) const override;
  // Values open the table and apply a range whose start and end both take them (a named parameter sets its field,
  // an unnamed one the index field at its position); an empty list cancels the range of an open table.
  void PSSetParams(const data::TParams& params) override;

 protected:
  // ---- Dataset hooks
  TZODAVECursor* CreateHandle() override;
  void DestroyHandle() override;
  void CursorOpened() override;
  void OpenCursor(bool info_query) override;
  void InternalInitFieldDefs() override;
  void DoOnNewRecord() override;
  // Cached updates: the dataset's parked filter state plus the master link, detached while caching
  // (table_cached_updates.cpp).
  void SaveFilterState() override;
  void RestoreFilterState() override;

  // A cursor for an operation of a closed table: on the database's open database, with TableName, `exclusive` and
  // ReadOnly, opened when `open`. Owned by its database manager; FreeTemporaryCursor frees it.
  TZODAVECursor& CreateTemporaryCursor(bool open, bool exclusive);
  // Closes and frees `cursor` unless it is the table's own cursor. Never raises.
  void FreeTemporaryCursor(TZODAVECursor* cursor) noexcept;
  // The closed-first rule of the maintenance operations (see the top).
  void CheckTableInactive();

  // ---- Master-detail pieces
  void ApplyMasterRange();
  void MasterChanged();
  void MasterDisabled();
  // The index of IndexName or IndexFieldNames (empty for none); by fields it must exist.
  std::string ResolveIndexName(std::string_view value, bool fields_index);

 private:
  class OperationCursor;
  class CursorEvents;
  // The table's own cursor, or while it opens the cursor being opened; null otherwise.
  TZODAVECursor* OwnCursor() const;
  // Reads the table's field definitions into the framework's and the table's FieldDefs.
  void ReadFieldDefs(TZODAVECursor& cursor);
  // The values of the table's definitions.
  std::vector<TFieldDefValues> FieldDefValues() const;
  std::vector<TIndexDefValues> IndexDefValues() const;
  // FieldDefs from the persistent fields, or the framework's definitions (CreateTable step 1).
  void FillFieldDefsFromFields();
  // Builds the field records and index slots for the engine; `altering` keeps numbers.
  void BuildStructure(bool altering, std::string_view text_index_fields,
                      std::vector<TZODAVEFieldDefinition>& field_records, TZODAVEIndexDefinitions& slots,
                      uint8_t& number_of_indexes);
  // The design-time in-memory table rules (only while IsDesigning()).
  void CheckDesignTimeInMemoryTable();
  bool DesignTimeInMemory() const;
  // Whether every name of the ";"-separated list is a field of the dataset (false for an empty list).
  bool HasAllFields(std::string_view field_names) const;
  // Stores the index choice; an open table switches to it when it differs.
  void SetIndexChoice(std::string_view value, bool fields_index);
  // The own cursor's order after an index was added or dropped (the engine leaves it on another index): the
  // table's index again, or the primary index when `dropped` was the table's index; the buffers follow the new
  // geometry.
  void RestoreIndexAfterChange(std::string_view previous_index, bool dropped_current);
  // The cursor that creates or alters the table's structure: exclusive, not opened. Freed by the caller.
  TZODAVECursor& CreateStructureCursor(bool read_only_off);

  bool store_defs_ = false;                         // FStoreDefs.
  bool adding_table_def_ = false;                   // FAddingTableDef: the table fills FieldDefs itself.
  bool clearing_table_def_ = false;                 // FClearingTableDef: the table clears FieldDefs itself.
  std::unique_ptr<TZODAVEFieldDefs> field_defs_;    // FFieldDefs.
  std::unique_ptr<TZODAVEIndexDefs> index_defs_;    // FIndexDefs.
  std::unique_ptr<data::TMasterDataLink> master_link_;  // FMasterLink.
  bool exclusive_ = false;                          // FExclusive.
  bool read_only_ = false;                          // FReadOnly.
  bool fields_index_ = false;                       // FFieldsIndex: index_name_ is a field list.
  std::string table_name_;                          // FTableName.
  std::string index_name_;                          // FIndexName: index name or field list.
  rtl::StringList temp_stop_words_;                 // FTempStopWords: the copy TextIndexStopWords hands out.
  data::TDataSource* save_master_source_ = nullptr;  // FSaveMasterSource (borrowed), while caching.
  std::string save_master_fields_;                  // FSaveMasterFields, while caching.
  TZODAVECursor* opening_cursor_ = nullptr;         // The cursor CreateHandle is opening (borrowed), else null.
};

}  // namespace orvelle::db
