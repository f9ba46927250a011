// The statement-part objects of a parsed SQL statement: select-list items, INSERT and UPDATE columns and values,
// CREATE and ALTER column and index items, ORDER BY and GROUP BY items, JOIN clauses, the source tables and the
// joins between them.
//
// Ownership: every object belongs to one TZODAVEQueryManager (its owner, borrowed here as QueryManager) and lives in
// one of the query manager's owning lists. Each object owns the expression trees it holds (TZODAVEExprTreeHolder
// frees them with the object). A source table owns its joins and its record buffer; a join borrows its source and
// target tables, which belong to the same query manager and outlive the join (the query manager frees every
// table's joins before any table, see query_manager.h).
//
// The parser fills these objects; preparation and execution read and complete them. They are plain records with
// public fields named as the statement's parts are documented (F-names); only TZODAVESourceTable guards the fields
// its setters check.
//
// Not thread-safe: a statement and its parts run on their caller's thread.
#pragma once

#include <cassert>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/lib/base/base_object.h"
#include "db/lib/expr/expr_tree.h"
#include "db/lib/base/object_list.h"
#include "db/lib/eval/expr_eval_services_holder.h"
#include "db/lib/eval/expr_evaluator.h"
#include "db/lib/text/sql_wording.h"

namespace orvelle::db {

class TZODAVEChangeWalk;
class TZODAVECursor;
class TZODAVEDatabaseManager;
class TZODAVEQueryManager;
class TZODAVESourceTable;

// How a select-list item is computed (aggregates; rcNone for a plain column or expression).
enum class TZODAVEResultCalculation : uint8_t {
  rcNone, rcSum, rcRunSum, rcMin, rcMax, rcAvg, rcStdDev, rcStdDevSum, rcCount, rcList
};

// The base of every statement part: the query manager it belongs to.
class TZODAVEStatementPart : public TZODAVEBaseObject {
 public:
  explicit TZODAVEStatementPart(TZODAVEQueryManager& owner) : FQueryManager(&owner) {}
  TZODAVEQueryManager& QueryManager() const { return *FQueryManager; }

  TZODAVEQueryManager* FQueryManager;  // Owner (borrowed).
};

// One select-list item.
class TZODAVEResultField final : public TZODAVEStatementPart {
 public:
  using TZODAVEStatementPart::TZODAVEStatementPart;
  // Sets FFieldName; "*" also gives the result name "*" while that is still empty.
  void SetFieldName(std::string_view value);

  TZODAVESourceTable* FSourceTable = nullptr;  // Table the column comes from (borrowed; set by name resolution).
  std::string FFieldName;                      // Column name as written.
  uint16_t FFieldNum = 0;                      // Column number in the source table.
  std::string FAliasName;                      // Table qualifier as written.
  uint8_t FDataType = 0;                       // Source column type and sub-type.
  uint8_t FSubType = 0;
  uint16_t FDataSize = 0;                      // Source column size.
  uint8_t FDataDecimals = 0;                   // Source decimals.
  std::string FResultName;                     // Result column name.
  bool FAutoResultName = true;                 // The result name is to be generated (no AS).
  uint16_t FResultNum = 0;                     // Result column number.
  uint8_t FResultDataType = 0;                 // Result column type and sub-type.
  uint8_t FResultSubType = 0;
  uint16_t FResultDataSize = 0;                // Result column size.
  uint8_t FResultDataDecimals = 0;             // Result decimals.
  bool FIsExpression = false;                  // An expression, not a plain column.
  TZODAVEResultCalculation FCalculationType = TZODAVEResultCalculation::rcNone;
  uint16_t FCountNum = 0;                      // Hidden count column of AVG and STDDEV.
  uint16_t FSumNum = 0;                        // Hidden sum column of STDDEV.
  bool FCountAll = false;                      // COUNT(*).
  std::string FListSeparator;                  // Separator of LIST.
  bool FIsHidden = false;                      // A hidden auxiliary column.
  bool FIsAggregateExpression = false;         // An expression over aggregates.
  std::string FExpressionLiteral;              // The item's text as written.
  TZODAVEExprTreeHolder FExpressionTokens;     // The item.
  std::string FResultExpressionLiteral;        // The AS part as written.
  TZODAVEExprTreeHolder FResultExpressionTokens;  // The AS part.
};

// An INSERT or UPDATE target column.
class TZODAVEUpdateField final : public TZODAVEStatementPart {
 public:
  using TZODAVEStatementPart::TZODAVEStatementPart;

  TZODAVESourceTable* FSourceTable = nullptr;  // Table of the column (borrowed; set by name resolution).
  std::string FFieldName;                      // Column name as written ("*": all columns).
  uint16_t FFieldNum = 0;                      // Column number.
  std::string FAliasName;                      // Table qualifier as written.
  uint8_t FDataType = 0;
  uint8_t FSubType = 0;
  uint16_t FDataSize = 0;
  uint8_t FDataDecimals = 0;
  std::string FExpressionLiteral;              // The column as written.
  TZODAVEExprTreeHolder FExpressionTokens;     // The column token.
};

// An INSERT VALUES value or an UPDATE SET value.
class TZODAVEUpdateValue final : public TZODAVEStatementPart {
 public:
  using TZODAVEStatementPart::TZODAVEStatementPart;

  std::string FExpressionLiteral;           // The value as written.
  TZODAVEExprTreeHolder FExpressionTokens;  // The value.
};

// A column item of CREATE TABLE or ALTER TABLE.
class TZODAVECreateField final : public TZODAVEStatementPart {
 public:
  using TZODAVEStatementPart::TZODAVEStatementPart;

  std::string FFieldName;                       // Column name.
  std::string FNewFieldName;                    // New name (REDEFINE c d ...).
  uint16_t FFieldNum = 0;                       // Column number (preparation).
  uint8_t FDataType = 0;                        // Engine data type and sub-type (0: none given).
  uint8_t FSubType = 0;
  uint16_t FLength = 0;                         // Strings: size - 1; BYTES, VARBYTES: the size.
  uint8_t FDecimals = 0;                        // DECIMAL scale.
  std::string FDescription;                     // DESCRIPTION text (cut to 100 bytes).
  bool FDescriptionSet = false;
  bool FRequired = false;                       // NOT NULL (True) or NULLABLE (False).
  bool FRequiredSet = false;
  uint8_t FCharCase = 0;                        // 0 no change, 1 lower, 2 upper.
  bool FCharCaseSet = false;
  uint8_t FCompression = 0;                     // COMPRESS level.
  bool FCompressionSet = false;
  std::string FMinimumValue;                    // MIN text (cut to 100 bytes).
  bool FMinimumValueSet = false;
  std::string FMaximumValue;                    // MAX text (cut to 100 bytes).
  bool FMaximumValueSet = false;
  std::string FDefaultValue;                    // DEFAULT text (cut to 100 bytes).
  bool FDefaultValueSet = false;
  bool FAddField = false;                       // ALTER ... ADD.
  bool FRedefineField = false;                  // ALTER ... REDEFINE.
  bool FDropField = false;                      // ALTER ... DROP.
  uint16_t FAtPos = 0;                          // AT position from 1; 0 = not given.
  std::string FExpressionLiteral;               // The column as written.
  TZODAVEExprTreeHolder FExpressionTokens;      // The column token.
  std::string FNewExpressionLiteral;            // The new name as written.
  TZODAVEExprTreeHolder FNewExpressionTokens;   // The new-name token.
  bool FOnlyIfExists = false;                   // REDEFINE/DROP ... IF EXISTS.
  bool FOnlyIfNotExists = false;                // ADD ... IF NOT EXISTS.
};

// One column of an index item.
class TZODAVECreateIndexField final : public TZODAVEStatementPart {
 public:
  using TZODAVEStatementPart::TZODAVEStatementPart;

  std::string FFieldName;                   // Column name.
  bool FDescending = false;                 // DESC or DESCENDING.
  std::string FExpressionLiteral;           // The column as written.
  TZODAVEExprTreeHolder FExpressionTokens;  // The column token.
};

// An index item of CREATE TABLE, CREATE INDEX or ALTER TABLE (also the TEXT INDEX item).
class TZODAVECreateIndex final : public TZODAVEStatementPart {
 public:
  explicit TZODAVECreateIndex(TZODAVEQueryManager& owner);
  // The index's columns in key order.
  TZODAVECreateIndexField& Field(int32_t index) const;
  // Appends a new column item and returns it.
  TZODAVECreateIndexField& AddField();

  std::string FIndexName;           // Empty: the primary key.
  TZODAVEObjectList FFieldsList;    // Owning list of TZODAVECreateIndexField.
  bool FUnique = false;
  bool FCaseInsensitive = false;
  uint8_t FCompressionLevel = 0;    // 0 none, 1 duplicate bytes, 2 trailing bytes, 3 full.
  bool FNoKeyStats = false;
  bool FAddIndex = false;           // ALTER ... ADD.
  bool FRedefineIndex = false;      // ALTER ... REDEFINE.
  bool FDropIndex = false;          // ALTER ... DROP.
  bool FTextIndex = false;          // The TEXT INDEX item.
  int32_t FLine = 0;                // Where the item starts, for messages.
  int32_t FColumn = 0;
};

// An ORDER BY item.
class TZODAVEOrderByField final : public TZODAVEStatementPart {
 public:
  using TZODAVEStatementPart::TZODAVEStatementPart;

  std::string FFieldName;                   // Column name as written.
  std::string FAliasName;                   // Table qualifier as written.
  uint16_t FFieldNum = 0;                   // A column number written as an integer (from 1).
  bool FDescending = false;
  std::string FExpressionLiteral;           // The item as written.
  TZODAVEExprTreeHolder FExpressionTokens;  // The item.
};

// A GROUP BY item.
class TZODAVEGroupByField final : public TZODAVEStatementPart {
 public:
  using TZODAVEStatementPart::TZODAVEStatementPart;

  std::string FFieldName;
  std::string FAliasName;
  uint16_t FFieldNum = 0;
  std::string FExpressionLiteral;
  TZODAVEExprTreeHolder FExpressionTokens;
};

// A JOIN ... ON clause as parsed.
class TZODAVEJoinExpression final : public TZODAVEStatementPart {
 public:
  // Takes join_tokens (the ON condition).
  TZODAVEJoinExpression(TZODAVEQueryManager& owner, TZODAVESourceTable* target_table, TZODAVEExprToken* join_tokens,
                        TZODAVEJoinType join_type);

  TZODAVEJoinType FJoinType;             // jtInner, jtLeftOuter or jtRightOuter.
  TZODAVESourceTable* FTargetTable;      // The joined table (borrowed; in the same query manager).
  TZODAVEExprTreeHolder FJoinTokens;     // The ON condition.
};

// One edge of the join tree: from its source table to a target table.
class TZODAVEJoin final : public TZODAVEBaseObject {
 public:
  // Takes next_join_token (the condition; may be null for a cartesian link). The filter handle starts at 0.
  TZODAVEJoin(TZODAVESourceTable& owner, TZODAVEJoinType join_type, TZODAVEExprToken* next_join_token,
              TZODAVESourceTable* target_table);
  // Drops the filter from the target's cursor and frees the condition. Never raises.
  ~TZODAVEJoin() override;

  TZODAVEJoinType JoinType() const { return FJoinType; }
  TZODAVESourceTable* TargetTable() const { return FTargetTable; }
  const TZODAVEExprToken* JoinTokens() const { return FJoinTokens.get(); }
  TZODAVEOptimizeLevel JoinOptimizeLevel() const { return FJoinOptimizeLevel; }
  void SetJoinOptimizeLevel(TZODAVEOptimizeLevel value) { FJoinOptimizeLevel = value; }
  // With a condition given: takes the new type and ANDs the condition into this join's; without one nothing.
  void AddJoinTokens(TZODAVEJoinType join_type, TZODAVEExprToken* next_join_token);
  // Mirrors every comparison of the condition (sides exchanged, operator mirrored), through NOT, AND, OR and the
  // other operators; used when the join changes direction.
  void FlipJoinTokens();
  // Splits the condition: parts that restrict the target through a filter stay, single-table parts of an inner
  // join go to the statement's WHERE, parts over several tables to the target's scan condition (join.cpp).
  void ReduceJoinExpression();
  // The condition compares a column of parent_table (as the first column of a side), or a join of the target
  // depends upon it.
  bool DependsUpon(const TZODAVESourceTable& parent_table) const;
  // The condition rewritten as a filter of the target's cursor: target columns as they are, other tables' sides
  // as constants that remember the expression they come from (re-evaluated for every row). The caller owns it;
  // null without a condition.
  TZODAVEExprToken* PrepareJoinFilterExpression();
  // Adds the filter to the target's cursor (costs only with JOINOPTIMIZECOSTS) unless there is one; the filter's
  // parameters are evaluated at the next InitializeJoin.
  void BuildJoinFilter();
  // Drops the filter (when the target's cursor is open) and clears the handle. Never raises.
  void ResetJoinFilter() noexcept;
  // The target's first (forwards) or last row for the current rows of the tables before it, the filter's
  // parameters evaluated first. A left outer join always succeeds: a target without a matching row holds no row
  // (its columns read NULL).
  bool InitializeJoin(bool forwards = true);
  // InitializeJoin's key seek: when the filter is one indexed = whose other side the rows before give (and the
  // target's cursor walks it alone, in physical order), the target's records for the current rows are read by one
  // search of that index (TZODAVECursor::ReadFilterEqualityRecords) and the target walks them; the same records in
  // the same order as the filter's walk, without rebuilding the filter. False, nothing changed, otherwise.
  bool SeekTargetRecords(const TZODAVEEvaluateFieldEvent& reader, uint32_t locale);

  TZODAVESourceTable* FSourceTable;                       // The table the join belongs to (borrowed owner).
  TZODAVEJoinType FJoinType;
  TZODAVESourceTable* FTargetTable;                       // The joined table (borrowed).
  TZODAVEExprTreeHolder FJoinTokens;                      // The join condition.
  int32_t FJoinFilterHandle = 0;                          // Filter on the target's cursor, 0 when none.
  bool FJoinFilterReset = false;                          // Re-evaluate the filter's parameters at the next row.
  TZODAVEOptimizeLevel FJoinOptimizeLevel = TZODAVEOptimizeLevel::olNone;
};

// One table of a statement with its own cursor (opened by preparation).
//
// Table names (SetTableName): a "\" is read as "/"; a name holding "/" is a path. For a path the table is the file
// name without the engine's data extension and the database is, on a server session, the path part without
// leading and trailing "/" (a server database name), locally "Memory" when the path part names the in-memory
// database, else the path part without trailing "/". Any other name is the table (without the data extension) of
// the statement's database: its name on a server session, "Memory" for the in-memory database, else its
// directory. A table without a correlation name takes the table name as its correlation name. Both setters act
// only while no cursor is open and only when the value differs.
class TZODAVESourceTable final : public TZODAVEBaseObject, public TZODAVEEvaluatorServicesHolder {
 public:
  explicit TZODAVESourceTable(TZODAVEQueryManager& owner);
  // Frees the scan condition, the joins and the record buffer, then closes and frees the cursor. Never raises.
  ~TZODAVESourceTable() override;

  TZODAVEQueryManager& QueryManager() const { return *FQueryManager; }
  TZODAVEDatabaseManager* DatabaseManager() const { return FDatabaseManager; }
  TZODAVECursor* Cursor() const { return FCursor; }
  const std::string& DatabaseName() const { return FDatabaseName; }
  const std::string& TableName() const { return FTableName; }
  const std::string& AliasName() const { return FAliasName; }
  void SetTableName(std::string_view value);
  void SetAliasName(std::string_view value);
  uint16_t JoinOrder() const { return FJoinOrder; }
  void SetJoinOrder(uint16_t value) { FJoinOrder = value; }
  uint16_t OutputOrder() const { return FOutputOrder; }
  void SetOutputOrder(uint16_t value) { FOutputOrder = value; }
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool value) { FExclusive = value; }
  int32_t Line() const { return FLine; }
  int32_t Column() const { return FColumn; }
  void SetPosition(int32_t line, int32_t column) {
    FLine = line;
    FColumn = column;
  }
  bool BeginOfTable() const { return FBeginOfTable; }
  bool EndOfTable() const { return FEndOfTable; }
  void ClearEndFlags() {
    FBeginOfTable = false;
    FEndOfTable = false;
    FNoRow = false;
    FNullRow = false;
  }
  // The current record's FRecordSize bytes (none before the opening): the record buffer's, or, while the moves read
  // in runs, those of the run's record where the run holds them (SetReadsInRuns).
  std::span<const uint8_t> CurRecordBuffer() const { return {CurRecord(), FCurRecordBuffer.size()}; }
  // Exchanges the current record with other (a buffer of the same size); a self-joined UPDATE evaluates its SET
  // over the record as its earlier joined rows left it this way. REQUIRES: the moves do not read in runs.
  void ExchangeCurRecordBuffer(std::vector<uint8_t>& other) {
    assert(other.size() == FCurRecordBuffer.size() && FRunRecord == nullptr);
    FCurRecordBuffer.swap(other);
  }
  // The joins from this table, in the order they are tried (owning list of TZODAVEJoin).
  TZODAVEObjectList& Joins() { return FJoins; }
  const TZODAVEObjectList& Joins() const { return FJoins; }
  TZODAVEJoin& Join(int32_t index) const;
  const TZODAVEExprToken* JoinScanTokens() const { return FJoinScanTokens.get(); }

  // Appends a join to target_table and returns it; takes next_join_token. When this table already joins
  // target_table, that join takes the condition (AddJoinTokens) instead.
  TZODAVEJoin& AddJoin(TZODAVEJoinType join_type, TZODAVEExprToken* next_join_token,
                       TZODAVESourceTable* target_table);
  // The join of exactly that type and target, or null.
  TZODAVEJoin* GetJoin(TZODAVEJoinType join_type, const TZODAVESourceTable* target_table) const;
  bool IsJoinedTo(TZODAVEJoinType join_type, const TZODAVESourceTable* target_table) const {
    return GetJoin(join_type, target_table) != nullptr;
  }
  // Frees every join (the query manager does this for all its tables before it frees any table).
  void ClearJoins() { FJoins.Clear(); }
  // ANDs condition into the scan condition; takes it.
  void AddJoinScanTokens(TZODAVEExprToken* next_join_token);
  TZODAVEExprToken* MutableJoinScanTokens() { return FJoinScanTokens.get(); }
  // Terms of the statement's scan condition that this table's records are judged by as they are read, besides its
  // scan condition: each compares a column of this table with one of a table whose row stays fixed while this
  // table's records vary, so that a record failing it cannot complete a row. Borrowed from the statement's scan
  // condition, which still judges every row whole; set for one row walk and cleared after it.
  void SetEarlyConditions(std::vector<TZODAVEExprToken*> conditions) { FEarlyConditions = std::move(conditions); }
  const std::vector<TZODAVEExprToken*>& EarlyConditions() const { return FEarlyConditions; }
  // Where a join that changes its direction goes in this table's list: 0, or one more than the index of the last
  // join whose target the given join depends upon.
  int32_t GetJoinPosition(const TZODAVEJoin& existing_join) const;
  // Every target of a typed join gets this table's join order + 1, recursively down the tree.
  void BumpJoinOrders();
  // Each join with a condition reduced (ReduceJoinExpression) or verified (the verifier's errors, 11949).
  void ReduceJoins();
  void VerifyJoins(bool allow_unknown_types, bool setup_parameters);
  // Every join's filter built, or dropped.
  void BuildJoinFilters();
  void ResetJoinFilters() noexcept;
  // No record of this table belongs to the current rows before it (an outer join's target without a match, or a
  // table below one through typed joins, or a table past its end): its columns read NULL.
  bool HasNoRow() const { return FNoRow; }
  // Makes this table a row without a record (an outer join's target without a match): the targets of its typed
  // joins hold none either, nor do those of cartesian links that re-rooting turned round (tables written before
  // it, on the outer join's side); the targets of its other cartesian links stand beside the outer join and are
  // read from their first (or last) row on. False when such a link finds no row.
  bool EnterNullRow(bool forwards);

  // ===== Opening and reading (source_table*.cpp) =====
  // Opens the database (locally the in-memory one by name, a directory by path; on a server session through the
  // session's path and rights look-ups, checking the read right) and the cursor (read-only unless want_live,
  // exclusive when EXCLUSIVE was given, flagged as a source-table cursor), allocates the record buffer and reads
  // the first record. client_data: the caller's object for the cursor's events (may be null). Raises the
  // engine's errors of opening; the table then has no cursor.
  void Open(TZODAVEBaseObject* client_data, bool want_live);
  // The position of the table's physical field of that name (ignoring case; RecordID and RecordHash included),
  // whatever field mapping the cursor has; 0 when there is none.
  uint16_t FindField(std::string_view source_field_name) const;
  // The first physical field's name; field_number receives its number.
  std::string FindFirstFieldName(uint16_t& field_number) const;
  // Record moves over records that are not deleted and satisfy the scan condition; each returns false when it ran
  // off the end (EndOfTable) or the start (BeginOfTable). RefreshRecord moves forward from the current position.
  bool FirstRecord();
  bool LastRecord();
  bool NextRecord();
  bool PriorRecord();
  bool RefreshRecord();
  // Row reads over the join tree (join_reads.cpp). A row of a table is its current record with a row of every
  // join target below it; the joins of one table are nested loops in list order, the last varying fastest.
  // Without joins they are the record moves. Each returns whether a row was found; a table that found none holds
  // no row (HasNoRow) and so does every table below it.
  bool FirstRecordRead(TZODAVEJoinType join_type);
  bool LastRecordRead(TZODAVEJoinType join_type);
  bool NextRecordRead();
  bool PriorRecordRead();
  bool RefreshRecordRead();
  // The next (prior) combination of rows of the joins 0 .. join_pos of this table, the last varying fastest;
  // false below position 0 and when none is left.
  bool PriorJoinReadNext(int32_t join_pos);
  bool PriorJoinReadPrior(int32_t join_pos);
  // The object the evaluator reaches the table through (LASTAUTOINC, IDENT_CURRENT, and TEXTSEARCH and TEXTOCCURS
  // over a column of it): it offers the table's name and its cursor's services (source_table_services.cpp).
  TZODAVEBaseObject& EvaluatorServices() override;
  // The walk of an UPDATE over this table (change_walk.h; borrowed, null when none): while it is set, FirstRecord
  // starts a new pass of it, NextRecord goes back to the place it holds before reading on, and records it left
  // changed do not qualify. ReadCurrentRecordAgain reads the cursor's current record into the record buffer after
  // the statement changed it; false, the buffer unchanged, when the cursor no longer stands on that record (the
  // change took it out of the cursor's filters).
  void SetChangeWalk(TZODAVEChangeWalk* walk);
  bool ReadCurrentRecordAgain();
  TZODAVEChangeWalk* ChangeWalk() const { return FChangeWalk; }
  // The rows of a join's key seek (join.cpp): while in use, the record moves walk the records the seek read for the
  // current rows of the tables before this one (by ascending record number, as a filtered walk in physical order
  // meets them) instead of moving the cursor, whose position and filters they leave as they are. SoughtRecords is
  // the space a seek reads into (FRecordSize bytes a record); UseSoughtRecords(count) makes its first count records
  // the ones walked, DropSoughtRecords hands the moves back to the cursor.
  std::vector<uint8_t>& SoughtRecords() { return FSoughtRecords; }
  void UseSoughtRecords(int32_t count);
  void DropSoughtRecords() { FSought = false; }
  bool WalksSoughtRecords() const { return FSought; }
  // While set, the forward moves read the cursor's records in runs (TZODAVECursor::ReadNextRecords) and make them
  // the current record one by one where the run holds them, without copying them into the record buffer: for a
  // walk that only moves forwards (from FirstRecord on) and in which nothing reads the cursor's position or current
  // record, only CurRecordBuffer. The cursor then stands ahead of the current record, on the last record of the run
  // read; FirstRecord and LastRecord drop the run. The record buffer takes the run's current record before the next
  // run is read, before a move writes the buffer and when the runs end, so that it holds what it held when each
  // record was copied into it.
  // REQUIRES: no sought records and no UPDATE walk while set.
  void SetReadsInRuns(bool value);

 private:
  bool CursorOpen() const;
  // Opens the table's database (see Open); borrows the statement's own when the session has no session object.
  void OpenDatabase();
  // Frees the record buffer and the cursor and closes a database this table opened. Never raises.
  void CloseCursorAndDatabase() noexcept;
  // The current record is not deleted and satisfies the scan condition.
  bool RecordQualifies();
  // Reads on (forwards or back) to the next record that qualifies; false at the end (or start).
  bool MoveUntilQualified(bool forwards);
  // The same over the sought records.
  bool MoveSoughtUntilQualified(bool forwards);
  // The next record of the run into the record buffer, a new run read when the last one is used up; false when
  // the cursor reads none (at the end, or a record it leaves to GetNextRecord).
  bool NextRecordOfRun();
  // The run's current record (if the current record is one) copied into the record buffer, which is the current
  // record's place again.
  void SettleRunRecord();
  // The record buffer for a move to write the current record into, settled first (SettleRunRecord).
  uint8_t* RecordBufferToWrite() {
    SettleRunRecord();
    return FCurRecordBuffer.data();
  }
  // The current record's bytes: the run's record or the record buffer's.
  const uint8_t* CurRecord() const { return FRunRecord != nullptr ? FRunRecord : FCurRecordBuffer.data(); }
  void DropRun() {
    SettleRunRecord();
    FRunCount = 0;
    FRunPos = 0;
  }
  // The joins from position first on initialised in order (forwards or backwards); when one finds no row, the
  // joins before it move on to their next combination until it does. False when no combination is left.
  bool InitializeJoinsFrom(int32_t first, bool forwards);
  // The row reads' common end: the record found (or not) completed with the joins' rows.
  bool CompleteRow(bool found, bool forwards);
  // Sets table and database name from a name that holds no path.
  void SetNameInStatementDatabase(std::string_view name, std::string_view extension);
  void SetNameFromPath(std::string_view path, std::string_view extension);

  TZODAVEQueryManager* FQueryManager;                // Owner (borrowed).
  TZODAVEDatabaseManager* FDatabaseManager = nullptr;  // The table's database while opened, else null (borrowed).
  bool FOwnsDatabase = false;                        // Open opened FDatabaseManager through the session.
  TZODAVECursor* FCursor = nullptr;                  // The table's cursor (freed through its Destroy).
  uint16_t FJoinOrder = 0;                           // Position in the join order.
  uint16_t FOutputOrder = 0;                         // Position of appearance in the statement, from 1.
  std::string FDatabaseName;                         // Database directory or name.
  std::string FTableName;                            // Table name without the data extension.
  std::string FAliasName;                            // Correlation name; defaults to the table name.
  bool FExclusive = false;                           // EXCLUSIVE was given.
  uint16_t FRecordSize = 0;                          // Record size of the cursor.
  std::vector<uint8_t> FCurRecordBuffer;             // The current record, FRecordSize bytes.
  TZODAVEObjectList FJoins{/*owns_objects=*/true};   // TZODAVEJoin from this table, in the order tried.
  bool FBeginOfTable = false;                        // The last move ran off the start.
  bool FEndOfTable = false;                          // The last move ran off the end.
  bool FNoRow = false;                               // No record for the current rows before it (HasNoRow).
  bool FNullRow = false;                             // A row without a record whose cartesian links still vary.
  TZODAVEExprTreeHolder FJoinScanTokens;             // Condition tested on every record read.
  std::vector<TZODAVEExprToken*> FEarlyConditions;   // Scan condition terms tested on every record read (borrowed).
  int32_t FLine = 0;                                 // Position of the table name in the statement.
  int32_t FColumn = 0;
  std::unique_ptr<TZODAVEBaseObject> FEvaluatorServices;  // Created on first use (EvaluatorServices).
  TZODAVEChangeWalk* FChangeWalk = nullptr;          // The UPDATE walk over this table, if any (borrowed).
  std::vector<uint8_t> FSoughtRecords;               // A key seek's records (see SoughtRecords).
  int32_t FSoughtCount = 0;                          // Records of FSoughtRecords walked.
  int32_t FSoughtPos = -1;                           // The current one (-1: before the first; FSoughtCount: past).
  bool FSought = false;                              // The moves walk the sought records.
  std::vector<uint8_t> FRunRecords;                  // A run of records read ahead, FRecordSize bytes each.
  int32_t FRunCount = 0;                             // Records in FRunRecords.
  int32_t FRunPos = 0;                               // Records of the run already moved onto.
  const uint8_t* FRunRecord = nullptr;               // The current record in FRunRecords; null: the record buffer.
  int32_t FRunLength = 0;                            // The next run's length; 0: the moves read one by one.
};

// The item at index of an object list holding objects of type T. REQUIRES: 0 <= index < list.Count().
template <class T>
T& ListItem(const TZODAVEObjectList& list, int32_t index) {
  return static_cast<T&>(*list.GetObject(index));
}

}  // namespace orvelle::db
