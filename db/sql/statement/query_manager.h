// TZODAVEQueryManager: one parsed SQL statement, sub-query or merged query with its statement-part objects and
// source tables (statement_objects.h).
//
// The statement handle (TZODAVEStatementManager) owns the query manager of its statement; a query manager owns its
// sub-queries (nested SELECTs, the SELECT of INSERT ... SELECT) and merged queries (UNION, INTERSECT, EXCEPT).
// Every query manager of one statement parses with the handle's one expression parser and verifier.
//
// Life cycle:
//   construct   every field at its initial value (below); the lists empty.
//   ParseQuery  parses one statement at the parser's current token (query_parse_*.cpp) and fills the fields and
//               objects; errors are raised as engine error 11949 at the offending token and leave the query
//               manager partly filled (the handle discards it at the next prepare or Reset).
//   ... preparation and execution (later) read and complete what was parsed ...
//   destroy     frees, in this order: the COLUMNS list, the transaction table list and the stop words; the joins of
//               every source table (so that no join refers to a freed table); the source tables, extra tables,
//               last-smallest-table list and JOIN clauses; the result cursor (unless it is the first source table's
//               own cursor); the result fields, hidden result fields, update fields, update values, create fields,
//               create indexes and the TEXT INDEX item; the ORDER BY and GROUP BY items; the WHERE, HAVING, scan
//               and temporary scan conditions; the sub-queries and the merged queries.
//
// Parsing follows the statement's grammar by recursive descent: keywords are identifiers compared ignoring ASCII
// case where the grammar expects them (a [bracketed] or "quoted" word is a name, never a keyword); every
// expression goes to the expression parser with the options of its clause.
//
// Nesting: sub-selects, merged queries and parenthesised statements nest at most kMaxQueryDepth query managers
// deep; deeper input raises 11949 at the token that goes too deep.
//
// Not thread-safe: a statement runs on its caller's thread.
#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/engine/definitions/index_definition.h"
#include "db/lib/base/base_object.h"
#include "db/lib/expr/engine_params.h"
#include "db/lib/eval/expr_eval_services.h"
#include "db/lib/eval/expr_evaluator.h"
#include "db/lib/expr/expr_parser.h"
#include "db/lib/expr/expr_tree.h"
#include "db/lib/expr/expr_verifier.h"
#include "db/lib/base/object_list.h"
#include "db/lib/base/query_services.h"
#include "db/lib/text/sql_wording.h"
#include "db/lib/text/string_routines.h"
#include "db/sql/aggregate/subselect_answers.h"
#include "db/sql/statement/statement_objects.h"

namespace orvelle::rtl {
class StringList;
}

namespace orvelle::db {

class TZODAVECursor;
class TZODAVEDatabaseManager;
class TZODAVEStatementManager;
class TZODAVEHeldRowHashes;
struct TZODAVESourceFieldPlan;

// Statement kinds (TZODAVEStatementManager::StatementType and TZODAVEQueryManager::QueryType).
enum TZODAVEStatementKind : uint8_t {
  kStatementNone = 0, kStatementSelect = 1, kStatementInsert = 2, kStatementUpdate = 3, kStatementDelete = 4,
  kStatementCreateTable = 5, kStatementAlterTable = 6, kStatementEmptyTable = 7, kStatementOptimizeTable = 8,
  kStatementExportTable = 9, kStatementImportTable = 10, kStatementVerifyTable = 11, kStatementRepairTable = 12,
  kStatementUpgradeTable = 13, kStatementDropTable = 14, kStatementRenameTable = 15, kStatementCreateIndex = 16,
  kStatementDropIndex = 17, kStatementStartTransaction = 18, kStatementRollback = 19, kStatementCommit = 20,
  kStatementBackup = 21, kStatementRestore = 22
};

// The name the engine prints for a statement kind: "SELECT" .. "RESTORE", "UNKNOWN" for any other value.
std::string_view StatementTypeText(uint8_t statement_type);

// Query managers nest (sub-selects, merged queries, parentheses) at most this deep.
inline constexpr int32_t kMaxQueryDepth = 128;
// One query holds at most this many source tables (FROM entries and JOIN tables together), so that the walks
// over the join tree stay within the stack.
inline constexpr int32_t kMaxSourceTables = 256;

// Definition slots that preparation fills for CREATE TABLE, CREATE INDEX and ALTER TABLE: column n (from 1) in
// field slot n - 1; index slot 0 the primary index, 1 .. 30 the secondary indexes, kTextIndexSlot the full-text
// index.
inline constexpr int32_t kMaxFieldDefinitions = 1024;
inline constexpr int32_t kMaxIndexDefinitions = 32;
inline constexpr int32_t kTextIndexSlot = 31;
// The index position of physical record order.
inline constexpr uint8_t kPhysicalIndexPos = 255;

// The database right a statement kind needs, as the right's ordinal that the session's DoCheckRights receives
// (read 0, insert 1, update 2, delete 3, create 4, alter 5, drop 6, rename 7, maintain 8, backup 9, restore 10);
// empty for START TRANSACTION, ROLLBACK, COMMIT and unknown kinds (statement_rights.cpp).
std::optional<uint8_t> StatementRight(uint8_t statement_type);

// The evaluator's view of an IN sub-query (expr_eval_services.h). Its ResultCursor() is answered through
// SubQueryResultCursor(), so that the query manager's own ResultCursor() keeps its name and type.
class TZODAVESubQueryServicesSeam : public TZODAVESubQueryServices {
 public:
  TZODAVECursorServices* ResultCursor() final { return SubQueryResultCursor(); }

 protected:
  virtual TZODAVECursorServices* SubQueryResultCursor() = 0;
};

class TZODAVEQueryManager final : public TZODAVEBaseObject,
                                  public TZODAVEQueryServices,
                                  public TZODAVEExtraTableServices,
                                  public TZODAVESubQueryServicesSeam {
 public:
  // owner: the statement handle whose parser, verifier and parameter list the query uses; outlives the query.
  explicit TZODAVEQueryManager(TZODAVEStatementManager& owner);
  // See the life cycle above. Never raises.
  ~TZODAVEQueryManager() override;

  // ===== Services to the expression parser (query_manager.cpp) =====
  // Appends a query manager made by the handle's CreateQueryManager to SubQueries; this query owns it.
  void AddSubQuery(std::unique_ptr<TZODAVEBaseObject> new_sub_query) override;
  // Appends to MergeQueries; this query owns it.
  void AddMergeQuery(std::unique_ptr<TZODAVEQueryManager> new_merge_query);
  void SetWantLiveResult(bool value) override { FWantLiveResult = value; }
  void SetSubSelectType(TZODAVESubSelectType value) override { FSubSelectType = value; }
  std::string StatementText() const override { return FStatementText; }

  // ===== Parsing =====
  // Parses one statement at the parser's current token (query_parse_select.cpp). calling_query: null for the
  // statement itself, else the enclosing query manager (sub-queries and merged queries). Returns at once when the
  // query's result is open. Raises 11949 at the first error. The parent is recorded first and CheckQueryDepth
  // runs next, so that no input nests deeper than kMaxQueryDepth.
  void ParseQuery(TZODAVEBaseObject* calling_query) override;

  // Raises "Duplicate table or table correlation name " + name at the other table's line and column when another
  // source table than table has the correlation name name (ignoring case).
  void CheckDuplicateCorrelationName(std::string_view name, const TZODAVESourceTable& table) const;

  // ===== Properties =====
  TZODAVEStatementManager& StatementManager() const { return FStatementManager; }
  TZODAVEExprParser& Parser() const;
  TZODAVEExprVerifier& Verifier() const;
  uint8_t QueryType() const { return FQueryType; }
  TZODAVEQueryManager* ParentQuery() const { return FParentQuery; }
  TZODAVESubSelectType SubSelectType() const { return FSubSelectType; }
  TZODAVEMergeType MergeType() const { return FMergeType; }
  void SetMergeType(TZODAVEMergeType value) { FMergeType = value; }
  bool WantLiveResult() const { return FWantLiveResult; }
  int32_t MaxNumOfRows() const { return FMaxNumOfRows; }
  void SetMaxNumOfRows(int32_t value) { FMaxNumOfRows = value; }
  // The group rows a grouped select without BLOB columns holds in memory at most while it reads its input
  // (query_grouped.cpp); past it they are written to the result and dropped. At least 1.
  int32_t MaxFoldedGroups() const { return FMaxFoldedGroups; }
  void SetMaxFoldedGroups(int32_t value) { FMaxFoldedGroups = std::max(value, 1); }
  // The record hashes of its rows a DISTINCT select holds in memory at most while it reads its input
  // (query_distinct.cpp); a row whose hash is not held is searched in the result's index. At least 0.
  int32_t MaxHeldDistinctRows() const { return FMaxHeldDistinctRows; }
  void SetMaxHeldDistinctRows(int32_t value) { FMaxHeldDistinctRows = std::max(value, 0); }
  bool SelectAllColumns() const { return FSelectAllColumns; }
  bool IsLiveResult() const { return FIsLiveResult; }
  bool InPlaceResult() const { return FInPlaceResult; }
  // The query's result cursor is open (preparation and execution open it).
  bool IsOpen() const;
  TZODAVECursor* ResultCursor() const { return FResultCursor; }
  // How many query managers enclose this one (0 for the statement's own).
  int32_t Depth() const;

  // Lists; each owns its objects (item types in the comment).
  const TZODAVEObjectList& SubQueries() const { return FSubQueries; }            // TZODAVEQueryManager
  const TZODAVEObjectList& MergeQueries() const { return FMergeQueries; }        // TZODAVEQueryManager
  const TZODAVEObjectList& SourceTables() const { return FSourceTables; }        // TZODAVESourceTable
  const TZODAVEObjectList& ExtraTables() const { return FExtraTables; }          // TZODAVESourceTable
  const TZODAVEObjectList& JoinExpressions() const { return FJoinExpressions; }  // TZODAVEJoinExpression
  const TZODAVEObjectList& ResultFields() const { return FResultFields; }        // TZODAVEResultField
  const TZODAVEObjectList& UpdateFields() const { return FUpdateFields; }        // TZODAVEUpdateField
  const TZODAVEObjectList& UpdateValues() const { return FUpdateValues; }        // TZODAVEUpdateValue
  const TZODAVEObjectList& CreateFields() const { return FCreateFields; }        // TZODAVECreateField
  const TZODAVEObjectList& CreateIndexes() const { return FCreateIndexes; }      // TZODAVECreateIndex
  const TZODAVEObjectList& OrderByFields() const { return FOrderByFields; }      // TZODAVEOrderByField
  const TZODAVEObjectList& GroupByFields() const { return FGroupByFields; }      // TZODAVEGroupByField
  TZODAVESourceTable& SourceTable(int32_t index) const { return ListItem<TZODAVESourceTable>(FSourceTables, index); }

  // A new source table with the next output number, appended to SourceTables.
  TZODAVESourceTable& AddSourceTable();

  // ===== Preparation (query_prepare*.cpp) =====
  // Prepares every sub-query, then every merged query (each recursively), then this query by its kind: SELECT
  // (live or canned), INSERT, UPDATE, DELETE, CREATE TABLE, CREATE INDEX and ALTER TABLE; the maintenance kinds only
  // open their target; the transaction kinds nothing. Raises 11949 (the verifier's errors) and the errors of
  // opening tables; a statement part that is not built yet raises 11949 "... is not built".
  void PrepareQuery();
  // On a server session: the session's DoCheckRights with database_manager and StatementRight(QueryType());
  // nothing for kinds without a right (statement_rights.cpp).
  void CheckStatementRights(TZODAVEDatabaseManager& database_manager);
  // Opens every source table in list order with want_live (each table's join order its 1-based position) and
  // takes the statement's locale from the first table unless LOCALE set it. OpenExtraTables opens the extra
  // tables, never live (query_prepare_sources.cpp).
  void OpenSourceTables(bool want_live);
  void OpenExtraTables();
  // Join set-up (query_prepare_joins.cpp). The FROM tables form a join tree: the driver (SourceTable(0), join
  // order 1) and below it tables joined by cartesian links, inner joins or left outer joins; every table but the
  // driver has exactly one source join and every join goes to a table of a higher join order.
  // LinkSourceTables links each table to the next (cartesian). AttachJoinExpressions adds every JOIN ... ON
  // clause to its source table (the later table its condition names besides the target); none raises "JOIN clause
  // expression for table <target> is invalid", a source not before the target "Table correlation name <source> in
  // JOIN clause expression is invalid". ConvertRightOuterJoins re-roots the tree until no RIGHT OUTER join is
  // left (in UPDATE and DELETE one below the changed table raises "<table> table cannot be the target of a RIGHT
  // OUTER JOIN"). MoveWhereJoins walks the WHERE tree: comparisons between two tables become inner joins where the
  // tree allows it (never with NOWHEREJOINS), parts over several tables go to the scan expression.
  // SortSourceTables orders by join order; RenumberJoinOrders numbers by position; RemoveRedundantJoins drops
  // redundant cartesian links and raises "Table correlation name <t> is the target of multiple join conditions in
  // the WHERE or JOIN clause"; OrderJoinTree puts every table after its source where placements left one before.
  // LinkJoinGroups (OrderJoinTree's first step) makes the cartesian links a tree again where placements broke it:
  // comparisons can leave the tables in groups that no typed join connects (FROM p, q, r, s WHERE p.a = s.a AND
  // q.a = r.a), and a table placed after its partner keeps its old link, which can close a cycle. It keeps, from
  // the driver down, the first link that reaches each table without a typed source join, drops the others, and
  // links each group left unreached from the driver (a cartesian product of the groups).
  // VerifySourceJoins verifies every join condition; ReduceSourceJoins reduces them, each join by its own rules.
  // Errors are 11949 through the verifier at the condition or table at fault.
  void LinkSourceTables();
  void AttachJoinExpressions();
  void ConvertRightOuterJoins();
  void MoveWhereJoins();
  void SortSourceTables();
  void RenumberJoinOrders();
  void RemoveRedundantJoins();
  void OrderJoinTree();
  void LinkJoinGroups();
  void VerifyJoinExpression(TZODAVEExprToken* condition, bool allow_unknown_types, bool setup_parameters);
  void VerifySourceJoins(bool allow_unknown_types, bool setup_parameters);
  void ReduceSourceJoins();
  // The joined steps at the end of the set-up of a canned SELECT, UPDATE and DELETE: the join conditions verified
  // and reduced, the WHERE walked again, the tree put in order and checked. Nothing for one table.
  void FinishJoinSetUp();
  // The tree's invariants: true when every table but the first has exactly one source join, every join goes to a
  // higher join order and the join orders are 1 .. n. CheckJoinTree asserts them in Debug builds and raises
  // "Internal error: join optimization error" (11950) in every build when they fail.
  bool JoinTreeSound() const;
  void CheckJoinTree() const;
  // The join whose target is table (a typed one before a cartesian link); null for the driver.
  TZODAVEJoin* SourceJoinOf(const TZODAVESourceTable& table) const;
  // A left outer join lies on the way from table up to the driver.
  bool OuterJoinAbove(const TZODAVESourceTable& table) const;
  // Deletes the cartesian links to tables that are the target of a typed join.
  void DropRedundantLinks();
  // Some table has a join of that type.
  bool HasJoinOfType(TZODAVEJoinType join_type) const;
  // The table is, directly or through inner joins (or cartesian links that re-rooting turned round), the target of
  // a LEFT OUTER join.
  bool IsOuterJoinTarget(const TZODAVESourceTable& table) const;
  bool JoinOptimizeCosts() const { return FJoinOptimizeCosts; }
  bool NoJoinOptimizations() const { return FNoJoinOptimizations; }

  // ===== Join ordering and execution (join_order.cpp) =====
  // Re-roots the tree at table: the join of type join_type to it (jtRightOuter falling back to an inner join,
  // both finally to a cartesian link) turns round, recursively up to the driver; a right outer join becomes a
  // left outer one. The source table list is reordered, not renumbered. Raises "Internal error: join
  // optimization error" on an inconsistent tree.
  void RerootJoinTree(TZODAVEJoinType join_type, TZODAVESourceTable& table);
  // The AND of every join's optimize level (each join's level stored in it).
  TZODAVEOptimizeLevel EvaluateJoinOptimizeLevel();
  // Makes the smallest eligible table (by record count after the first-pass filters) the driver when the joins
  // stay as optimizable as before; writes "Join Ordering".
  void OptimizeJoinOrder();
  // The plan's join description, one entry with CR LF pairs.
  std::string JoinDescription() const;
  // Every join filter of every source table built (list order) or dropped; "Join Execution" with each filter's
  // lines (with_title false: UPDATE and DELETE leave the section title out).
  void BuildSourceJoinFilters();
  void ResetSourceJoinFilters() noexcept;
  void WriteJoinExecutionPlan(bool with_title);
  // Whether the statement joins tables (more than one source table).
  bool HasJoins() const { return FSourceTables.Count() > 1; }
  // The definitions of CREATE TABLE from its column and index items (query_prepare_definitions.cpp): column n
  // (from 1, statement order) in field slot n - 1; the first PRIMARY KEY item the primary index (none: the hidden
  // RecordID), every other index item (a column's UNIQUE) a secondary index in statement order; the TEXT INDEX item
  // in the full-text slot. Index columns name
  // the statement's columns ignoring case, "RecordID" or "RecordHash"; another name raises the column error at it.
  // More than 1,023 columns or 31 indexes raise 11949 at the first that does not fit.
  void BuildCreateTableDefinitions();
  // The definition of CREATE INDEX in slot 0, its columns resolved against the open table's fields.
  void BuildCreateIndexDefinition(TZODAVECursor& table);

  // ===== WHERE conditions (query_where*.cpp) =====
  // Verify the WHERE or the scan tree with the condition resolver and check that it is a condition.
  void VerifyWhereExpression(bool allow_unknown_types, bool setup_parameters);
  void VerifyScanExpression(bool allow_unknown_types, bool setup_parameters);
  // AND a condition into the WHERE, scan or temporary scan tree (taken).
  void AddWhereCondition(TZODAVEExprToken* condition);
  void AddScanExpression(TZODAVEExprToken* condition);
  void AddTempScanExpression(TZODAVEExprToken* condition);
  // The correlation names the expression's columns use, joined by ";"; true for a multi-table expression.
  bool GetReferencedTables(TZODAVEExprToken* expression, std::string& tables);
  // Execution: the WHERE state of a new run (no filters, no temporary scan, no cost), then one pass of the
  // WHERE tree, each single-table condition through OptimizeWhereCondition. Raises 11950 for an unknown
  // correlation name and a multi-table extended predicate.
  // keep_where_filter: the filter kept from the last execution (FKeptWhereFilter) stays on its cursor for the first
  // pass to renew; without it, or when it is no longer the cursor's only filter, it goes with the others.
  void ResetWhereState(bool keep_where_filter = false);
  void ApplyWhereConditions(bool first_pass);
  void OptimizeWhereCondition(bool first_pass, const TZODAVEExprToken& condition, TZODAVESourceTable& table);

  // ===== Plan text (query_plan*.cpp) =====
  // Adds one plan entry: empty for an empty line, else the text wrapped at 80 characters (never inside a UTF-8
  // sequence) at blank, comma, hyphen, CR or LF with CR LF as the break.
  void AddPlanLine(std::string_view line);
  // The sections, each only while the handle's GeneratePlan is set.
  void WritePlanHeader();
  void WriteTablesInvolved();
  void WriteLiveResultPlan();
  void WriteCannedResultPlan();
  void WriteWhereHeader(bool first_pass);
  void WriteScanExpressionPlan();
  void WritePlanFooter();

  // ===== Execution (query_execute*.cpp, query_result*.cpp) =====
  // Executes the prepared statement; a SELECT's result cursor (owned by this query) goes to result_set, null
  // otherwise. False when the user aborted the production of a SELECT result (or of a sub-query or merged query).
  // Sets RowsAffected and ExecutionTime. Execution errors are 11950 through the handle's ExecuteError.
  bool ExecuteQuery(TZODAVECursor*& result_set);
  // Live or canned and the shape of the result (decided during preparation).
  bool IsLiveResultPossible() const;
  bool IsSingleRowResult() const;
  bool IsSimpleFunctionResult();
  void FindOrderByIndex();
  // Creates FResultCursor and opens FResultDatabaseManager for the statement's named table or a temporary one.
  // A temporary one in a private folder that opens read-only raises 11013 and keeps nothing open.
  void OpenResultTarget();
  // Builds and creates the result table of a canned SELECT (or of the identity select).
  void CreateResultTable();
  // Gives the driver table's cursor the field mapping of a live result.
  void MapLiveResultFields();
  // Canned row production; false when aborted.
  bool ExecuteSelectRows();
  // The walk every canned row production shares (query_execute_rows.cpp): from ReadFirstRow on, progress with
  // abort each time the driver's physical record changes, rows that fail the scan conditions skipped; each
  // accepted row is built into row (InitRecord, plain columns, expression columns) and, unless the row limit is
  // reached (which ends the walk), handed to store, with the driver's RecordID when the result keeps those. Reports
  // 100 at the end unless aborted. False when aborted. REQUIRES: row holds the result table's RecordSize bytes.
  bool WalkSelectRows(uint8_t* row, const std::function<void(uint8_t* row)>& store);

  // ===== DISTINCT and merged queries (query_distinct.cpp, query_merge*.cpp) =====
  // DISTINCT: the walk's rows appended only when no row with the same record hash (MD5 of the visible, non-BLOB
  // columns) is in the result, looked up through its "Distinct" index; then TOP. False when aborted.
  bool ExecuteDistinctSelect();
  // After the statement's own rows: every merged query's result folded into this result in list order (UNION
  // appends rows not yet there, UNION ALL every row, INTERSECT keeps rows found in both, EXCEPT removes the rows
  // found; ALL counts each match once), whole rows compared by record hash through a temporary "Merge" index
  // (a UNION over rows whose hashes FHeldRowHashes holds looks them up in memory); then TOP. A value that does not convert to this result's column type raises 11950 "Internal error: type
  // mismatch between columns in UNION, INTERSECT, or EXCEPT operation".
  void MergeResultSets();
  // Whether a repeat of a row this query's plain row walk produces may be left out of its result because a merge
  // without ALL would remove it anyway (record hashes equal): the statement's own rows when none of its merged
  // queries has ALL, a merged query's rows when its own merge has no ALL. Never for a result with BLOB columns
  // (the hash leaves them out) or auto-increment columns (their values are given at the append).
  bool RepeatsLeftOut() const;
  // The most row hashes a result holds in memory: MaxHeldDistinctRows of the statement's query (a merged query's
  // parent's).
  int32_t HeldRowHashesLimit() const;
  // With TOP: rows deleted from the end of the result's primary order until at most TOP remain.
  void TrimToTopRows();
  // A built result row's RecordHash set for the look-ups of DISTINCT and the merges, after a negative zero in a
  // FLOAT column has become 0 (it shows as 0 and equals it).
  void SetResultRowHash(uint8_t* row);
  // Preparation (after ResolveSelectColumns): the hidden Boolean "Sys__Intersect__Mark"n column when a merged
  // query intersects, and the merge checks (11949 through the verifier): equal visible column counts, no BLOB
  // column in a merge without ALL, compatible column types.
  void PrepareMergeColumns();
  // The result columns that are not hidden.
  int32_t VisibleResultColumnCount() const;
  void ExecuteIdentitySelect();
  // Row navigation over the driver table (constant scan conditions first for ReadFirstRow).
  bool ReadFirstRow();
  bool ReadNextRow();
  bool ReadPriorRow();
  bool ReadLastRow();
  bool RefreshRow();
  // Notifications to the statement handle's events (each does nothing when the event is unassigned).
  void NotifyAbortProgress(uint16_t percent_done, bool& abort);
  void NotifyProgress(uint16_t percent_done);
  void NotifySteppedProgress(std::string_view step, uint16_t percent_done);
  void NotifyDataLost(uint8_t cause, std::string_view context_info, bool& continue_operation, bool& stop_asking);
  void NotifyLog(std::string_view log_message);
  uint16_t ProgressPercent() const;

  // ===== Aggregates, grouping and HAVING (aggregate_setup.cpp, aggregate_values.cpp, query_grouped.cpp) =====
  // Set-up while parsing. SetAggregateCalculation gives field, whose item expression is one aggregate function,
  // its kind (LIST also its separator: the second argument's constant, "," without one); a plain column argument
  // makes it a column of that table (correlation and field name, result name cleared), any other argument an
  // expression. An aggregate inside the argument raises "Invalid nesting of aggregate functions".
  // CollectAggregates turns every aggregate function inside an aggregate expression into a hidden result field
  // (a copy of the function, set up as above) and raises "Invalid use of non-aggregated column in expression" for
  // a column outside every aggregate. Both raise 11949 at the item.
  void SetAggregateCalculation(TZODAVEResultField& field, const TZODAVEExprToken& expression);
  void CollectAggregates(TZODAVEExprToken& expression);
  // Preparation, after the columns are typed: every aggregate of an aggregate expression becomes a reference to
  // its hidden column (read from the finished result row), and the hidden count column of each AVG and the count
  // and sum columns of each STDDEV follow the result columns. A column beyond the result table's bound raises
  // "Maximum number of columns (1023) exceeded" at the aggregate that needs it.
  void ReplaceAggregateReferences();
  void AddAggregateAuxiliaryColumns();
  // HAVING: VerifyHavingExpression(false) verifies only the aggregate functions in it (their columns as source
  // columns); ResolveHavingAggregates replaces each by a reference to the result column whose expression is the
  // same tree ("Expression in HAVING clause not found in source columns" when none is);
  // VerifyHavingExpression(true) verifies the whole condition over the result columns (aggregates included).
  void VerifyHavingExpression(bool result_columns);
  void ResolveHavingAggregates();
  // A source value of an aggregate column written into a result row: SUM, RUNSUM and AVG widened (SMALLINT and
  // WORD to INTEGER, INTEGER to LARGEINT), STDDEV squared beside its float sum, COUNT 1; the count columns 1.
  // value: null for NULL (COUNT(*) is never NULL); else at least the source type's bytes.
  void StoreAggregateValue(const TZODAVEResultField& field, uint8_t* row, uint8_t source_type, const uint8_t* value);
  // The accumulation of a group (execution): new_row folded into group_row, the finished averages and standard
  // deviations, running sums over rows in order, the aggregate expressions and HAVING over a finished group row.
  // BCD sums raise rtl::EOverflowError beyond the currency range; integer sums wrap.
  void AccumulateAggregates(uint8_t* new_row, uint8_t* group_row);
  void CombineAggregateValue(TZODAVEResultCalculation kind, uint8_t data_type, bool group_is_null,
                             uint8_t* group_value, const uint8_t* new_value, uint8_t decimals) const;
  void FinishAverages(uint8_t* row);
  void StartRunningSums(const uint8_t* row, uint8_t* running);
  void AddRunningSums(uint8_t* row, uint8_t* running);
  void CalculateAggregateExpressions(uint8_t* row);
  bool EvaluateHaving(const uint8_t* row);
  // A new group row: its COUNT columns that are NULL become 0.
  void ZeroNullCounts(uint8_t* row);
  // Row production of an aggregate-only select list (one row) and of a grouped select (result on "GroupBy"), both
  // over WalkSelectRows; false when aborted. A grouped select without merged queries ends with TrimToTopRows.
  bool ExecuteSingleRowAggregate();
  bool ExecuteGroupedSelect();
  // The evaluator's column reader over a result row of this query.
  TZODAVEEvaluateFieldEvent ResultColumnReader();

  // ===== Result columns and name resolution (result_columns*.cpp) =====
  void ResolveSelectColumns();
  void ExpandTableColumns(TZODAVESourceTable& table, int32_t& count, int32_t column, int32_t line);
  std::string BuildColumnCaption(std::string_view column_name, std::string_view given_name,
                                 const TZODAVEResultField& field, TZODAVEResultCalculation kind) const;
  TZODAVEResultField* FindResultColumn(bool include_aggregates, std::string_view name, uint16_t& number,
                                       std::string_view qualifier) const;
  TZODAVESourceTable* FindSourceTableForField(std::string_view qualifier, std::string_view field_name,
                                              uint16_t& field_num, bool allow_star) const;
  TZODAVESourceTable* FindSourceTableByAlias(std::string_view name) const;
  void CheckOrderByColumns();
  void CheckGroupByColumns();
  void CheckDistinctColumns();
  // Column resolvers of the verifier (false when the column is not found) and the evaluator's readers.
  bool VerifySelectField(TZODAVEExprToken& field_token);
  bool ResolveConditionField(TZODAVEExprToken& field_token);
  void ReadSourceColumnValue(TZODAVEExprToken& field_token);
  void ReadFilterColumnValue(TZODAVEExprToken& field_token);
  void ReadResultColumnValue(TZODAVEExprToken& field_token, const uint8_t* record_buffer);

  // ===== INSERT and the definition statements (query_insert*.cpp, query_create*.cpp) =====
  void ResolveUpdateFields(bool is_insert);
  void AddAllUpdateFields(TZODAVESourceTable& table);
  void VerifyUpdateValues(bool allow_unknown_types, bool setup_parameters);
  // Stores one value into the target row (the target table's record buffer): EvaluateUpdateValue, then
  // StoreUpdateResult into FUpdateRecordBuffer.
  void StoreUpdateValue(const TZODAVEUpdateField& field, TZODAVEExprToken& value);
  // Evaluates value over the current row (UPDATE: the joined row; INSERT ... SELECT: the SELECT's row) and
  // returns the token that holds the result (value itself).
  TZODAVEExprToken& EvaluateUpdateValue(TZODAVEExprToken& value);
  // Stores an evaluated value into field of record_buffer (a record of field's table; a BLOB through the cursor's
  // edit of that record).
  void StoreUpdateResult(const TZODAVEUpdateField& field, const TZODAVEExprToken& result, uint8_t* record_buffer);
  // The bytes StoreUpdateResult puts into field's column for result (neither NULL nor a BLOB's value): its value
  // converted to the column's type and zero-padded, as PutField takes them; raises the type mismatch as there.
  void ColumnValueBytes(const TZODAVEUpdateField& field, const TZODAVEExprToken& result, std::vector<uint8_t>& bytes);
  // The same into buffer, which holds the column's room (query_insert.cpp's ColumnValueRoom) of bytes.
  void ConvertColumnValue(const TZODAVEUpdateField& field, const TZODAVEFieldDefinition& definition,
                          const TZODAVEExprToken& result, uint8_t* buffer);
  void ExecuteInsertValues();
  void ExecuteCreateTable();
  void ExecuteCreateIndex();

  // ===== ALTER TABLE (query_prepare_alter.cpp, query_alter.cpp) =====
  // Preparation: the target opened and the definitions built (BuildAlterDefinitions).
  void PrepareAlterTable();
  // The table's present properties, visible fields and indexes taken over into the definition slots and the
  // statement's items applied to them in order; FStructureAltered tells whether anything changed. IF EXISTS on a
  // missing table ends it at once. Raises 11949 at the item at fault: a duplicate or missing column, ADD PRIMARY
  // KEY over a user-defined primary index, a column or an index beyond the slots.
  void BuildAlterDefinitions();
  // Execution: the definitions built again from the table as it is now (the field numbers they carry name the
  // stored fields, which an earlier execution or another statement may have renumbered since), then the cursor's
  // AlterTable with them, only when something changed and the table is there; progress and data-lost questions go
  // to the handle's events. Errors of the cursor pass unchanged.
  void ExecuteAlterTable();

  // ===== UPDATE and DELETE (query_prepare_dml.cpp, query_update.cpp) =====
  // Preparation of UPDATE (is_update) or DELETE: the tables opened and set up as a join tree as for a canned SELECT
  // (a RIGHT OUTER JOIN whose target hangs below the changed table raises 11949), the WHERE conditions moved and
  // verified, for UPDATE the SET columns paired with their values ("Only columns from the table being updated can
  // be assigned a value" for a column of another table).
  void PrepareDataChange(bool is_update);
  // UPDATE and DELETE: the changed table, the first one the statement names (OutputOrder 1), wherever the join
  // tree's re-rooting has put it in SourceTables; null for every other kind.
  TZODAVESourceTable* DataChangeTarget() const;
  // Execution: the WHERE passes, the join order and filters and the plan sections, then the joined rows walked
  // inside the automatic transaction (query_auto_transaction.h). UPDATE changes the target record once for every
  // joined row it is part of (once without joins), whatever its SET does to the key of the walked index; DELETE
  // deletes it once. Sets RowsAffected (changed joined rows, deleted rows); false when the user aborted.
  bool ExecuteUpdate();
  bool ExecuteDelete();
  // The steps both share before the walk.
  void BeginDataChange();
  // A joined row changes the target: the target holds a row in it (an outer join may have left it without one)
  // and the scan conditions hold.
  bool RowChangesTarget(const TZODAVESourceTable& target);
  // Every row the walk over the target reads changes it: the statement has one table and no condition beyond the
  // filters on the target's cursor.
  bool EveryWalkedRowChanges() const;
  // INSERT ... SELECT (query_insert_select.cpp): one value per visible result column of the SELECT, a column token
  // that reads that column of the SELECT's current result row; the rows of the result appended to the target in
  // the automatic transaction. The SELECT's result is canned, so an insert from the target itself ends. False
  // when aborted (the SELECT's production reports its own progress first).
  void AddInsertSelectValues();
  bool ExecuteInsertSelect();

  // ===== Table maintenance statements (query_maintenance.cpp): the target cursor's operation, errors of the
  // cursor passing unchanged. EMPTY and OPTIMIZE set RowsAffected; VERIFY, REPAIR and UPGRADE send their log lines
  // and stepped progress to the handle's OnLog and OnSteppedProgress. =====
  void ExecuteEmptyTable();
  void ExecuteOptimizeTable();
  void ExecuteVerifyTable();
  void ExecuteRepairTable();
  void ExecuteUpgradeTable();
  void ExecuteDropTable();
  void ExecuteRenameTable();
  void ExecuteDropIndex();
  // EXPORT and IMPORT TABLE (query_transfer.cpp): RowsAffected := the rows written or appended.
  void ExecuteExportTable();
  void ExecuteImportTable();
  void ExecuteTransfer(bool is_export);
  // After an executed SELECT (query_save_result.cpp): a new table new_table_name in new_database_name (empty: the
  // result's database) with the result's visible fields, indexes and rows; an existing table of that name is
  // replaced. Progress reaches the handle's OnProgress. Raises 11950 when no SELECT result is open.
  void SaveResultToTable(std::string_view new_database_name, std::string_view new_table_name, bool send_progress);
  // True with IF EXISTS when the target table is missing from the target database.
  bool TargetMissing();
  void ForwardSteppedProgressAndLog();

  // ===== Services to the expression verifier and evaluator =====
  // A source table for LASTAUTOINC / IDENT_CURRENT in ExtraTables (owned there); returns its evaluator services
  // object (query_prepare_sources.cpp).
  TZODAVEBaseObject* AddExtraSourceTable(const std::string& table_name) override;

  // ===== IN sub-queries (query_subquery.cpp, subselect_filter.cpp) =====
  // An IN (SELECT ...) sub-query runs before its statement and keeps its result; the evaluator then filters that
  // result once per outer row. Called on the sub-query's own query manager with the IN (SELECT ...) or NOT IN
  // (SELECT ...) node (argument 0 the outer expression, already evaluated for the current outer rows; argument 1 the
  // sub-select). The first call of an execution rewrites the node into "first result column = constant of the
  // outer expression" (RewriteSubSelectCondition), adds it as a filter of the result cursor, writes the
  // "Sub-Query Execution" plan lines and activates it; every later call evaluates the outer expression again for
  // the current outer rows (ResetFilter) and rebuilds the filter when the value changed; where the filter is one
  // equality an index of the result answers and the result cursor has no other filter, that reset is one search
  // of the index instead (the cursor's SeekFilterEquality), whose answer SubSelectFilterFindsRecords gives; for a
  // result whose rows stay as they are until the filter is built anew (canned, or live under a SELECT statement)
  // and an outer expression that is one column, an outer value met again takes the answer its search gave
  // (TZODAVESubSelectAnswers). The
  // outer value NULL matches the NULL rows of the result (the dialect's two-valued rule). REQUIRES: executed
  // (result cursor open).
  void BuildSubSelectFilter(TZODAVEExprToken& condition) override;
  // After BuildSubSelectFilter: whether a row of the result passes the filter for the current outer rows (the
  // index search's answer, or the result's record count above 0).
  bool SubSelectFilterFindsRecords() override;
  // The filter tree of condition (the caller owns it): the equality of the first result column with a constant of
  // the outer expression's own type, whose parameter expression (borrowed) is the outer expression. Only IN and NOT IN
  // (SELECT ...) nodes reach it; any other node raises 11950 "Internal error: table filter error".
  TZODAVEExprToken* RewriteSubSelectCondition(const TZODAVEExprToken& condition);
  // The handle of the sub-select filter on the result cursor; 0 before the first outer row of an execution (the
  // WHERE state's reset clears it, the result cursor's filters being dropped then).
  int32_t SubSelectFilterHandle() const { return FSubSelectFilterHandle; }
  // Preparation, the IN sub-query's own check (after its columns are resolved): a sub-select with more than one
  // visible result column raises 11949 "The number of columns in an IN sub-query cannot be more than 1" at the
  // second column.
  void CheckSubQueryColumns();
  // Resolution of the token that stands for an IN sub-query (the sub-select of an IN node, whose source object is
  // the sub-query) in a condition of another statement: a canned sub-query's first result column (its correlation
  // name, result number, caption as name, result type, no data source); a live one's first column as a column of
  // the sub-query's source table. False when token belongs to no other statement's IN sub-query.
  bool ResolveSubQueryColumn(TZODAVEExprToken& token);
  // The token stands for the first result column of a canned IN sub-query of another statement (such a column
  // names none of this statement's tables).
  bool IsCannedSubQueryColumn(const TZODAVEExprToken& token);
  // UPDATE and DELETE: every IN sub-query that reads the changed table (same database and table name, without
  // case) is made canned before it is prepared, so that it does not see the statement's own changes.
  void CanSubQueriesReadingTarget();
  // One of the query's source tables is table (same database name and table name, compared without case).
  bool ReadsTable(const TZODAVESourceTable& table) const;

  // ===== Preparation and execution state =====
  double ExecutionTime() const { return FExecutionTime; }
  int32_t RowsAffected() const { return FRowsAffected; }
  int32_t LocaleID() const { return FLocaleID; }
  bool OrderByExistingIndex() const { return FOrderByExistingIndex; }
  uint8_t OrderByIndexPos() const { return FOrderByIndexPos; }
  int32_t FieldCount() const { return FFieldCount; }
  std::span<const TZODAVEFieldDefinition> FieldDefinitions() const {
    return {FFieldDefinitions.data(), static_cast<size_t>(FFieldCount)};
  }
  int32_t IndexCount() const { return FIndexCount; }
  const std::array<TZODAVEIndexDefinition, kMaxIndexDefinitions>& IndexDefinitions() const {
    return FIndexDefinitions;
  }
  const TZODAVEExprToken* WhereExpression() const { return FWhereExpressionTokens.get(); }
  const TZODAVEExprToken* ScanExpression() const { return FScanExpressionTokens.get(); }
  const TZODAVEExprToken* TempScanExpression() const { return FTempScanExpressionTokens.get(); }

  // The dump of a parsed query (query_dump.cpp) reads every field.
  friend struct TZODAVEQueryDumpAccess;

 private:
  // ===== IN sub-query helpers (subselect_filter.cpp) =====
  // The result cursor as the evaluator counts it; null before the sub-query has a result.
  TZODAVECursorServices* SubQueryResultCursor() override;
  // A new column token for the first result column as the result cursor holds it: a canned result's column 1
  // by its result name and type, a live result's source field (the caller owns it).
  TZODAVEExprToken* NewSubQueryColumnToken();
  // The "Sub-Query Execution" plan lines of condition and the filter of handle.
  void WriteSubQueryExecutionPlan(const TZODAVEExprToken& condition, int32_t handle);

  // ===== Statement dispatch and SELECT, INSERT, UPDATE, DELETE (query_parse_select.cpp, query_parse_dml.cpp) =====
  void ParseSelect();
  void ParseInsert();
  void ParseUpdate();
  void ParseDelete();
  // "," separated FROM entries (each with its joins) of SELECT, UPDATE and DELETE; stop_words end a bare
  // correlation name. first_table: the updated table UPDATE's first entry must name again, else null.
  void ParseTableList(std::span<const std::string_view> stop_words, TZODAVESourceTable* first_table);
  // A table name (name or db\table) at the current token; raises naming "table name" when there is none.
  std::string ParseTableName();
  // The joins after a FROM entry; open_parentheses: "(" counted before the entry.
  void ParseJoins(int32_t open_parentheses);
  // COMMIT INTERVAL n [FLUSH] | COMMIT FLUSH of INSERT, UPDATE and DELETE.
  void ParseCommitClause();
  // LOCALE CODE n | LOCALE name.
  void ParseLocale();
  // A ";" is read over; otherwise the text must end here, else an expected error naming "end of statement".
  void ParseEndOfStatement();
  // ENCRYPTED WITH 'password' (the current token is ENCRYPTED): sets the password, Encrypted when it is not empty,
  // and EncryptedSet; anything but a single-quoted string after WITH raises naming "String".
  void ParseEncryption();

  // Dispatch helpers: the statement kind from its leading keywords (the last one stays current), the routine of
  // the kind, the error context of parser and verifier, and a sub-query or merged query parsed with the parser's
  // object context set to it.
  uint8_t ReadStatementKind();
  void ParseStatementBody();
  void SetErrorContexts(const std::string& context);
  void ParseNestedQuery(TZODAVEQueryManager& query);
  // [AS name | a bare name that is none of stop_words]; empty when none is there. written (when given) receives
  // the name token's text and position.
  std::string ParseCorrelationName(std::span<const std::string_view> stop_words,
                                   TZODAVEExprToken* written = nullptr);
  // A table name with its correlation name and EXCLUSIVE as a new source table, checked for a duplicate
  // correlation name.
  TZODAVESourceTable& ParseSourceTable(std::span<const std::string_view> stop_words);
  // UPDATE's first FROM entry: the updated table named again, with its correlation name if one is given.
  void ParseUpdatedTableAgain(TZODAVESourceTable& table, std::span<const std::string_view> stop_words);
  // A full expression (the caller owns it); a tree deeper than kMaxExprTreeDepth raises at its root.
  TZODAVEExprToken* ParseCondition(TZODAVEParseOptions options);
  // A primary expression that must be a column reference (the caller owns it).
  TZODAVEExprToken* ParseColumnReference(TZODAVEParseOptions options);
  // A GROUP BY or ORDER BY item: a column, or an integer constant naming a result column by number.
  template <class Item>
  void ParseOrderingItem(Item& item);
  // SELECT's parts.
  void ParseSelectItem();
  void ClassifySelectItem(TZODAVEResultField& field);
  bool SelectListIsAllColumns() const;
  void ParseWhere();
  void ParseGroupBy();
  void ParseOrderBy();
  // The automatic order of a nested sub-select: its first column.
  void OrderByFirstColumn();
  // TOP, LOCALE, ENCRYPTED WITH and the join options, each optional, in this order.
  void ParseSelectOptions();
  void ParseJoinOptimizationOptions();
  // {UNION | INTERSECT | EXCEPT [ALL | DISTINCT] select}; true when at least one merge was read.
  bool ParseMerges();
  // INSERT's, UPDATE's and DELETE's parts.
  void ParseInsertColumns();
  TZODAVEUpdateField& AddUpdateField();
  // The one target column "*" (all columns) of an INSERT without a column list.
  void AddAllColumnsUpdateField();
  void AddUpdateValue(TZODAVEParseOptions options);
  // [WHERE] [COMMIT ...] [NOJOINOPTIMIZE] [JOINOPTIMIZECOSTS] [NOWHEREJOINS] and the end of UPDATE and DELETE.
  void ParseChangeTail();

  // ===== Definition statements (query_parse_definition.cpp) =====
  void ParseCreateTable();
  void ParseCreateIndex();
  void ParseAlterTable();
  // IF EXISTS / IF NOT EXISTS at the current token: true (and read over) when present.
  bool ParseIfExists();
  bool ParseIfNotExists();
  // A column name and its data type (required or optional); the new item is not yet in any list.
  std::unique_ptr<TZODAVECreateField> ParseColumnDefinition(bool type_required);
  // DESCRIPTION, NOT NULL | NULLABLE, PRIMARY KEY | UNIQUE, DEFAULT, MIN, MAX, CHARCASE, COMPRESS, in this order.
  void ParseColumnOptions(TZODAVECreateField& field);
  // The value of DEFAULT, MIN or MAX as text; what: "default expression", "minimum expression", "maximum expression".
  std::string ParseOptionValue(std::string_view what);
  // "(" column [ASC | DESC ...] {"," ...} ")" [COMPRESS ...] [NOKEYSTATS].
  void ParseIndexKey(TZODAVECreateIndex& index);
  // [CONSTRAINT name] [UNIQUE] [NOCASE] PRIMARY KEY index-key; the new item is not yet in any list.
  std::unique_ptr<TZODAVECreateIndex> ParsePrimaryKeyItem();
  // TEXT INDEX ..., DESCRIPTION, INDEX PAGE SIZE, BLOB BLOCK SIZE, LOCALE, ENCRYPTED WITH, USER ... VERSION,
  // LAST AUTOINC; then NOBACKUP when allow_no_backup (ALTER TABLE).
  void ParseTableOptions(bool allow_no_backup);
  // TEXT INDEX "(" [names] ")" [STOP WORDS text] [SPACE CHARS text] [INCLUDE CHARS text], at TEXT.
  void ParseTextIndexOption();
  // One ADD, REDEFINE or DROP item of ALTER TABLE, at its first word.
  void ParseAlterItem();

  // ===== Maintenance, transfer and transaction statements (query_parse_maintenance.cpp) =====
  void ParseDropTable();
  void ParseEmptyTable();
  void ParseOptimizeTable();
  void ParseVerifyTable();
  void ParseRepairTable();
  void ParseUpgradeTable();
  void ParseRenameTable();
  void ParseDropIndex();
  void ParseExportTable();
  void ParseImportTable();
  void ParseStartTransaction();
  void ParseRollback();
  void ParseCommit();
  // [IF EXISTS] table end (DROP, EMPTY, VERIFY and UPGRADE TABLE).
  void ParseTableOnly();
  // EXPORT and IMPORT after the leading keywords; direction: "TO" or "FROM".
  void ParseTransfer(std::string_view direction);

  // ===== Preparation steps (query_prepare*.cpp) =====
  // The statement's own query: no parent, not a sub-select, not merged.
  bool IsStatementQuery() const;
  void PrepareSelect();
  // Steps 2 onwards of a SELECT's preparation (after the identity select and the refused parts).
  void PrepareSelectBody();
  void PrepareLiveSelect();
  void PrepareCannedSelect();
  void PrepareInsert();
  void PrepareCreateTable();
  void PrepareCreateIndex();
  // MoveWhereJoins over one node of the WHERE tree; true when the node went to the scan condition (node is then
  // null). An AND with one side gone is replaced by its other side.
  bool MoveWhereJoinsIn(TZODAVEExprToken*& node);
  // A comparison between columns of two different tables (not multi-table): becomes a join (true, consumed) or
  // goes to the scan expression (true) or stays (false).
  bool MoveJoinComparison(TZODAVEExprToken*& node);
  // table_a reaches table_b through joins other than cartesian links.
  bool ReachesThroughTypedJoins(const TZODAVESourceTable& table_a, const TZODAVESourceTable& table_b) const;
  // table lies above other in the tree (an ancestor through source joins).
  bool LiesAbove(const TZODAVESourceTable& table, const TZODAVESourceTable& other) const;
  // A comparison or extended predicate between columns of different tables occurs in token.
  bool ContainsJoinComparison(TZODAVEExprToken* token);
  // The source table of a JOIN condition for target (null when it has none).
  TZODAVESourceTable* FindJoinSource(TZODAVEExprToken* condition, const TZODAVESourceTable& target);
  // The table of a column token (resolved on demand), null for none.
  TZODAVESourceTable* ColumnTable(TZODAVEExprToken* token);
  // MoveWhereJoinsIn over the left or right operand of an OR or NOT over one table.
  void WalkIntoOperand(TZODAVEExprToken& node, bool right);
  // Hands node (taken out of its tree) to the scan condition and clears it; true.
  bool MoveToScan(TZODAVEExprToken*& node);
  static void DetachOperands(TZODAVEExprToken& node);
  // Empties the field and index definitions.
  void FreeDefinitions();
  // The definition of a column item with the given number.
  static TZODAVEFieldDefinition MakeFieldDefinition(const TZODAVECreateField& field, uint16_t field_num);
  // The field number an index column names; raises the column error when it names none.
  using KeyFieldResolver = std::function<uint16_t(const TZODAVECreateIndexField& key)>;
  TZODAVEIndexDefinition MakeIndexDefinition(const TZODAVECreateIndex& index, const KeyFieldResolver& resolve) const;
  [[noreturn]] void KeyFieldError(const TZODAVECreateIndexField& key) const;
  // RecordID's or RecordHash's field number for those names, 0 for any other.
  static uint16_t HiddenKeyFieldNum(std::string_view name);
  // The full-text index of a TEXT INDEX item: "Sys Text", not unique, ascending, case-sensitive, full compression,
  // no key statistics, the item's columns resolved.
  TZODAVEIndexDefinition MakeTextIndexDefinition(const TZODAVECreateIndex& index,
                                                 const KeyFieldResolver& resolve) const;
  // ALTER TABLE's steps (query_prepare_alter.cpp) over the open table: its properties where the statement set
  // none, its visible fields with the column items applied, its indexes with the index items applied.
  void TakeOverTableProperties(TZODAVECursor& table);
  void AlterColumns(TZODAVECursor& table);
  void AlterAddColumn(TZODAVECreateField& item, uint16_t& highest_field_num);
  void AlterRedefineColumn(TZODAVECreateField& item);
  void AlterDropColumn(const TZODAVECreateField& item);
  void AlterIndexes(TZODAVECursor& table);
  // The slot of the altered field named name (ignoring case), -1 for none.
  int32_t FindAlteredField(std::string_view name) const;

  // ===== Plan helpers (query_plan.cpp) =====
  // A section title, a rule of rule_length "-" and an empty line.
  void AddPlanTitle(std::string_view title, int32_t rule_length);
  // The order line of the driver table's index position (physical, primary or a secondary index) and an empty line.
  void WriteIndexOrderLine(uint8_t index_pos);
  // The temporary ORDER BY index's columns from the result table's primary index.
  void WriteTemporaryOrderLines();

  // ===== WHERE helpers (query_where.cpp) =====
  // Verifies a condition tree with the condition resolver; a tree that is no condition raises the type error.
  void VerifyCondition(TZODAVEExprToken* condition, bool allow_unknown_types, bool setup_parameters);
  // GetReferencedTables over a set of names.
  bool CollectReferencedTables(TZODAVEExprToken* token, std::vector<std::string>& set);
  // One node of the WHERE tree in a pass: an AND over several tables splits, a condition on one table goes to
  // OptimizeWhereCondition.
  void ApplyWhereNode(bool first_pass, TZODAVEExprToken& node);
  // The source table of a correlation name; the first table for none; null when no table has it.
  TZODAVESourceTable* WhereTable(std::string_view correlation_name) const;
  // Adds prepared (taken) as a filter of table's cursor, writes the condition lines and activates the filter;
  // count_cost adds its estimated cost to the WHERE cost. rated: the level a rating of prepared on the table's
  // cursor gave just before (inside the read that lasts until the filter is added), with costs as rated_with_costs
  // says (where a join, a plan or an AND needs them), which the filter then takes instead of rating the tree again;
  // null: the filter rates it, with costs. Returns the filter's handle.
  int32_t AddWhereFilter(const TZODAVEExprToken& condition, TZODAVEExprToken* prepared, TZODAVESourceTable& table,
                      bool count_cost, const TZODAVEOptimizeLevel* rated = nullptr, bool rated_with_costs = true);
  // Whether nothing reads the source tables' cursors between their WHERE filters and the row walk, which places
  // each of them (a canned SELECT): their filters are then dropped and activated without repositioning them.
  bool SourcesPlacedByRowWalk() const;
  // Whether the filter made of condition on table (just rated as level, without costs because one index answers
  // its AND of equalities whole, or, with range, because it is one range of one field) can stay on the cursor for
  // the next execution, whose parameters then go into its constants (see FKeptWhereFilter); links each constant to
  // the parameter it was folded from when it can.
  bool KeepsWhereFilter(const TZODAVEExprToken& condition, TZODAVEExprToken& prepared, TZODAVESourceTable& table,
                        bool range);
  // The kept filter of condition, given this execution's parameter values and built again from the index; false,
  // with the filter dropped, when the condition would now be rewritten or rated otherwise (the fresh build then
  // runs as for any other condition).
  bool RenewKeptWhereFilter(const TZODAVEExprToken& condition, TZODAVESourceTable& table);
  // Drops a kept filter the first pass did not renew.
  void DropUnrenewedWhereFilter();

  // ===== Shared helpers (query_manager.cpp) =====
  // The integer token at the current token, read into [min, max] and read over; anything else (also a value out
  // of range) raises the expected error naming "Integer" at that token.
  int64_t ParseIntegerToken(int64_t min, int64_t max);
  template <std::integral T>
  T ParseCheckedInteger() {
    return static_cast<T>(ParseIntegerToken(std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
  }
  // Raises 11949 when this query is already kMaxQueryDepth deep (at the current token).
  void CheckQueryDepth() const;
  // Raises 11949 "<what> is not built" at the current token (for statement parts that do not exist yet).
  [[noreturn]] void NotBuilt(std::string_view what) const;

  // ===== Execution helpers (query_execute*.cpp, query_result*.cpp, result_columns*.cpp, query_insert*.cpp,
  // query_create*.cpp) =====
  // SELECT: the WHERE state, conditions verified again with the parameters' values, the source rows and the
  // result; the transaction statements; the extra tables refreshed (11950 for one without a cursor).
  bool ExecuteSelect(TZODAVECursor*& result_set);
  void VerifyConditionsWithParameters();
  // Whether the parameters have the types the conditions were last verified with (FVerifiedParameterTypes).
  bool ParametersKeepVerifiedTypes() const;
  void ExecuteTransactionStatement();
  void RefreshExtraTables();
  // The index a canned result is produced in: physical order for an IN sub-query or a merged query, else primary.
  uint8_t CannedResultIndexPos() const;
  // A condition evaluated over the current source rows: true when it holds (a null condition holds).
  bool EvaluateCondition(TZODAVEExprToken* condition);
  // True when the accepted-th row (from 0) is beyond MaxNumOfRows, or beyond TOP where TOP is a plain cut.
  bool RowLimitReached(int32_t accepted) const;
  // A result row's plain columns from the current source records, its expression columns evaluated. The plan
  // (PlanSourceFields, made once per walk over the source rows) names the columns and how each is copied.
  TZODAVESourceFieldPlan PlanSourceFields() const;
  // PlanSourceFields as the statement's first walk made it, kept for the walks of its later executions: the result
  // columns, the result table and the source tables' field layouts stay as the preparation left them.
  const TZODAVESourceFieldPlan& KeptSourceFieldPlan();
  void CopySourceFields(uint8_t* row, const TZODAVESourceFieldPlan& plan);
  void CopySourceFields(uint8_t* row);
  void CalculateExpressionColumns(uint8_t* row);
  // An evaluated, not NULL expression's value as PutField takes it for result column `result_num`: at most 513
  // bytes of it, zero-padded to the column's size (and a terminator) in `buffer`, which the result points into.
  const uint8_t* ExpressionValueForColumn(uint16_t result_num, const TZODAVEExprToken& expression,
                                          std::vector<uint8_t>& buffer);
  // TOP over a temporary order: keeps the row only when it belongs to the first TOP rows of the result order.
  void InsertTopRow(uint8_t* row, uint8_t* scratch);
  // The result table's definitions (built once per preparation), the table made from them, emptied per run.
  std::vector<TZODAVEFieldDefinition> ResultTableFields() const;
  void ResultTableIndexes(std::array<TZODAVEIndexDefinition, kMaxIndexDefinitions>& indexes,
                          uint8_t& secondary_count) const;
  void BuildResultTable();
  void EmptyResultTable();
  // Origins of a plain column of a result: "table.field" and the source database (name on a server, else folder).
  std::string SourceDatabaseOrigin(const TZODAVESourceTable& table) const;
  void SetColumnOrigin(const TZODAVEResultField& field, TZODAVEFieldDefinition& definition) const;
  // On a server session: the user's rights on the result database looked up and checked for this kind.
  void CheckResultTargetRights(const std::string& database_name);
  // Result columns: stars replaced by their tables' visible fields; a column's types; its source table.
  void ExpandStars();
  void TypeResultColumn(TZODAVEResultField& field);
  void ResolveResultColumnSource(TZODAVEResultField& field);
  template <class Item>
  void CheckOrderingColumns(const TZODAVEObjectList& items, std::string_view what);
  // The query manager whose statement a column token belongs to (this one when the token names none).
  TZODAVEQueryManager& TokenStatement(const TZODAVEExprToken& token);
  // A column token typed and linked to field_num of table.
  static void ResolveColumnToken(TZODAVEExprToken& token, TZODAVESourceTable& table, uint16_t field_num);
  // The evaluator's column reader over the current source records; the verifier's select-list resolver.
  TZODAVEEvaluateFieldEvent SourceColumnReader();
  TZODAVEVerifyFieldEvent SelectFieldResolver();
  // INSERT and UPDATE columns: the visible fields of table inserted at position (position moves past them), each
  // at the star's place; a column bound to its target field.
  void InsertAllUpdateFields(TZODAVESourceTable& table, int32_t& position, const TZODAVEExprToken& star);
  void SetUpdateFieldTarget(TZODAVEUpdateField& field, TZODAVESourceTable& table, uint16_t field_num);
  // The target cursor of a definition statement made ready: not temporary, not a result set, exclusive or not.
  void PrepareTargetCursor(bool exclusive);

  // ===== What parsing fills (statement) =====
  TZODAVEStatementManager& FStatementManager;       // Owner: the statement handle.
  uint8_t FQueryType = kStatementNone;              // Statement kind 1 to 20.
  TZODAVEQueryManager* FParentQuery = nullptr;      // The calling query manager (null for the statement itself).
  TZODAVESubSelectType FSubSelectType = TZODAVESubSelectType::stNone;
  TZODAVEMergeType FMergeType = TZODAVEMergeType::mtNone;  // This query's merge with the first query.
  bool FUsingParentheses = false;                   // The SELECT was opened with "(".
  bool FIdentityOnly = false;                       // SELECT @@IDENTITY.
  bool FDistinctResult = false;                     // SELECT DISTINCT.
  TZODAVEObjectList FResultFields{true};            // TZODAVEResultField per select-list item.
  TZODAVEObjectList FHiddenResultFields{false};     // Hidden auxiliary columns (owned by FResultFields).
  bool FSelectAllColumns = false;                   // The select list is one item whose field name is "*".
  bool FHasExpressions = false;                     // An expression item.
  bool FHasAggregateCalcs = false;                  // An aggregate item.
  bool FWantLiveResult = true;                      // INTO sets it False.
  int32_t FMaxNumOfRows = -1;                       // Row limit of the result; -1 none.
  int32_t FMaxFoldedGroups = 65536;                 // Group rows held in memory at most (MaxFoldedGroups).
  int32_t FMaxHeldDistinctRows = 262144;            // Row hashes DISTINCT holds at most (MaxHeldDistinctRows).
  // The record hashes of the result's rows from its row production to the merge, when those rows are unique (a
  // DISTINCT walk, or a plain walk that left repeats out); null otherwise.
  std::unique_ptr<TZODAVEHeldRowHashes> FHeldRowHashes;
  std::string FResultTableName;                     // INTO table; the table a definition statement works on.
  TZODAVEObjectList FSourceTables{true};            // TZODAVESourceTable in order of appearance.
  TZODAVEObjectList FExtraTables{true};             // TZODAVESourceTable added by preparation.
  TZODAVEObjectList FLastSmallestTables{false};     // Join ordering's last smallest tables (borrowed).
  TZODAVEObjectList FJoinExpressions{true};         // TZODAVEJoinExpression per JOIN ... ON.
  bool FJoinedResult = false;                       // More than one table.
  bool FHasWhereExpression = false;
  TZODAVEExprTreeHolder FWhereExpressionTokens;     // WHERE condition.
  bool FGroupedResult = false;
  TZODAVEObjectList FGroupByFields{true};           // TZODAVEGroupByField per GROUP BY item.
  bool FHasHavingExpression = false;
  bool FHavingResult = false;
  TZODAVEExprTreeHolder FHavingExpressionTokens;    // HAVING condition.
  bool FOrderedResult = false;
  bool FAutoOrderedResult = false;                  // The automatic order of a nested sub-select.
  TZODAVEObjectList FOrderByFields{true};           // TZODAVEOrderByField per ORDER BY item.
  bool FOrderByCaseInsensitive = false;             // ORDER BY ... NOCASE.
  TZODAVEObjectList FMergeQueries{true};            // TZODAVEQueryManager per UNION, INTERSECT, EXCEPT.
  TZODAVEObjectList FSubQueries{true};              // TZODAVEQueryManager per sub-select.
  int32_t FTopRows = -1;                            // TOP n; -1 when absent.
  int32_t FRangeStart = -1;                         // No RANGE syntax: both stay -1.
  int32_t FRangeEnd = -1;
  int32_t FLocaleID = 0;                            // LOCALE.
  bool FLocaleIDSet = false;
  bool FEncrypted = false;                          // ENCRYPTED WITH a non-empty password.
  std::string FEncryptionPassword;
  bool FEncryptedSet = false;
  bool FNoJoinOptimizations = false;                // NOJOINOPTIMIZE.
  bool FJoinOptimizeCosts = false;                  // JOINOPTIMIZECOSTS.
  bool FNoWhereJoins = false;                       // NOWHEREJOINS.
  TZODAVEObjectList FUpdateFields{true};            // TZODAVEUpdateField: INSERT columns, UPDATE SET columns.
  TZODAVEObjectList FUpdateValues{true};            // TZODAVEUpdateValue: VALUES, SET values.
  int32_t FCommitInterval = 0;                      // COMMIT INTERVAL n.
  bool FCommitIntervalSet = false;
  bool FCommitFlush = false;                        // COMMIT ... FLUSH.
  std::string FStatementText;                       // From the first keyword to the end of the last token.

  // ===== What parsing fills (definition, maintenance, transfer, transactions) =====
  std::string FNewResultTableName;                  // RENAME target.
  std::string FResultIndexName;                     // OPTIMIZE ... ON index; DROP INDEX table.index.
  bool FResultExclusive = false;                    // EXPORT/IMPORT ... EXCLUSIVE.
  std::string FResultFile;                          // EXPORT TO / IMPORT FROM file.
  char FDelimiter = ',';                            // Field separator.
  bool FHeaders = false;                            // WITH HEADERS.
  std::unique_ptr<rtl::StringList> FFields;         // COLUMNS list (created on first use).
  std::string FDateFormat = "yyyy-mm-dd";           // DATE format.
  std::string FTimeFormat = "hh:mm:ss.zzz ampm";    // TIME format.
  char FDecSeparator = '.';                         // DECIMAL separator.
  bool FForceIndexRebuild = false;                  // REPAIR ... FORCEINDEXREBUILD.
  bool FOnlyIfExists = false;                       // IF EXISTS.
  bool FOnlyIfNotExists = false;                    // IF NOT EXISTS.
  bool FUniqueIndex = false;                        // CREATE UNIQUE.
  bool FNoCaseIndex = false;                        // CREATE NOCASE.
  TZODAVEObjectList FCreateFields{true};            // TZODAVECreateField column items.
  TZODAVEObjectList FCreateIndexes{true};           // TZODAVECreateIndex index items.
  std::unique_ptr<TZODAVECreateIndex> FCreateTextIndex;  // The TEXT INDEX item.
  std::unique_ptr<rtl::StringList> FStopWords;      // STOP WORDS, split at blanks.
  bool FStopWordsSet = false;
  TZODAVECharSet FSpaceChars{};                     // SPACE CHARS bytes.
  bool FSpaceCharsSet = false;
  TZODAVECharSet FIncludeChars{};                   // INCLUDE CHARS bytes.
  bool FIncludeCharsSet = false;
  std::string FDescription;                         // Table DESCRIPTION (cut to 100 bytes).
  bool FDescriptionSet = false;
  int32_t FIndexPageSize = 4096;                    // INDEX PAGE SIZE in bytes.
  bool FIndexPageSizeSet = false;
  int32_t FBlobBlockSize = 512;                     // BLOB BLOCK SIZE in bytes.
  bool FBlobBlockSizeSet = false;
  uint16_t FUserMajorVersion = 1;                   // USER MAJOR VERSION.
  bool FUserMajorVersionSet = false;
  uint16_t FUserMinorVersion = 0;                   // USER MINOR VERSION.
  bool FUserMinorVersionSet = false;
  int32_t FLastAutoInc = -1;                        // LAST AUTOINC; setting it also sets FStructureAltered.
  bool FStructureAltered = false;
  bool FStructureAlteredAtParse = false;            // FStructureAltered as parsing left it (LAST AUTOINC).
  bool FNoBackups = false;                          // NOBACKUP.
  std::unique_ptr<rtl::StringList> FTransactionTables;  // START TRANSACTION WITH list (created on first use).

  // ===== Preparation and execution state =====
  bool FIsLiveResult = false;                       // The prepared SELECT yields a live result.
  bool FInPlaceResult = false;                      // The live result is the first source table's own cursor.
  TZODAVECursor* FResultCursor = nullptr;           // The result cursor (freed through its Destroy).
  TZODAVEDatabaseManager* FResultDatabaseManager = nullptr;  // The result database (borrowed from the session).
  TZODAVEExprTreeHolder FScanExpressionTokens;      // Scan condition.
  TZODAVEExprTreeHolder FTempScanExpressionTokens;  // Temporary scan condition.
  bool FHasScanExpressions = false;                 // A scan condition exists.
  bool FHasTempScanExpressions = false;             // A temporary scan condition exists (this execution).
  bool FWhereCostSet = false;                       // A WHERE condition became a filter in this execution.
  int64_t FTotalWhereCost = 0;                      // Estimated cost of those filters.
  // The WHERE conditions the first pass of this execution placed (a filter, or the temporary scan of an outer
  // join's target): the second pass leaves them without copying and rating them again (borrowed nodes of
  // FWhereExpressionTokens).
  std::vector<const TZODAVEExprToken*> FWherePlacedInFirstPass;
  // The parameters' types (type, sub-type, decimals, NULL flag and size of each, packed) the WHERE and scan
  // conditions (an INSERT's values) were last verified with, kept while those take their types from their tokens'
  // types alone: an execution with the same types verifies them no more. Empty otherwise.
  std::vector<uint64_t> FVerifiedParameterTypes;
  // The WHERE filter a canned one-table SELECT without a plan keeps on its source cursor from one execution to the
  // next: an AND of equalities on the leading fields of one index, or a range of one field that is no text (one
  // comparison, a BETWEEN, or two bounds one index walk answers) whose constants the field's type holds, each with a
  // parameter or a constant, verified with its parameters' types. While those types stay, the next execution puts the parameters' values into the
  // filter's constants and builds its set again from the index (the table may have changed), instead of dropping
  // the filter, copying and rewriting the condition again and making a new filter of it. Empty otherwise.
  struct KeptWhereFilter {
    const TZODAVEExprToken* condition = nullptr;  // The WHERE node it was made of (borrowed).
    TZODAVESourceTable* table = nullptr;          // Its table, whose cursor holds it (borrowed).
    int32_t handle = 0;                           // Its handle on that cursor.
    const TZODAVEBaseObject* filter = nullptr;    // The filter itself, to tell it from a later one (borrowed).
    TZODAVEOptimizeLevel level{};                 // The level it was rated with.
    bool range = false;                           // A range of one field, not an AND of equalities.
    bool renewed = false;                         // Renewed by this execution's first pass.
  };
  std::optional<KeptWhereFilter> FKeptWhereFilter;
  std::unique_ptr<TZODAVESourceFieldPlan> FKeptSourceFieldPlan;  // KeptSourceFieldPlan's plan; null before the
                                                                 // first walk.
  bool FIsOpen = false;                             // A SELECT has produced its result.
  double FExecutionTime = 0;                        // Seconds of the last execution.
  int32_t FRowsAffected = 0;                        // Rows of the result, or rows changed.
  bool FSingleRowResult = false;                    // Aggregate-only select list (one row).
  bool FSimpleFunctionResult = false;               // One MIN/MAX/COUNT(*) served by an index or the count.
  uint8_t FSimpleFunctionIndexPos = 0;              // Index of a simple MIN or MAX.
  bool FOrderByExistingIndex = false;               // ORDER BY served by an index of the driver table.
  uint8_t FOrderByIndexPos = 0;                     // That index's position (0 primary, 255 physical order).
  bool FOrderByContainsExpressions = false;         // ORDER BY names an expression column.
  bool FContainsCalcFields = false;                 // Some result column is an aggregate.
  bool FContainsNonCalcFields = false;              // Some result column is not.
  bool FHasBlobFields = false;                      // Some result (or SET) column is a BLOB.
  bool FHasBlobExpressions = false;                 // Some expression column is a BLOB.
  bool FHasAvgs = false;
  bool FHasStdDevs = false;
  bool FHasRunSums = false;
  // Definitions of CREATE TABLE, CREATE INDEX and ALTER TABLE (query_prepare_definitions.cpp).
  int32_t FFieldCount = 0;
  std::vector<TZODAVEFieldDefinition> FFieldDefinitions;  // Column n in element n - 1 (at most 1024).
  int32_t FIndexCount = 0;                                // Secondary indexes in slots 1 .. FIndexCount.
  std::array<TZODAVEIndexDefinition, kMaxIndexDefinitions> FIndexDefinitions{};
  // The canned result table of a SELECT (query_result.cpp): its definitions, made again to empty it.
  std::vector<TZODAVEFieldDefinition> FResultFieldDefinitions;
  std::array<TZODAVEIndexDefinition, kMaxIndexDefinitions> FResultIndexDefinitions{};
  uint8_t FResultIndexCount = 0;
  int32_t FResultBlobBlockSize = 0;
  // The target record of INSERT while its values are stored (StoreUpdateValue).
  std::vector<uint8_t> FUpdateRecordBuffer;
  // Aggregate functions inside aggregate expressions and the hidden result field each one became (both borrowed:
  // the token from its item's tree, the field from FResultFields).
  std::vector<std::pair<TZODAVEExprToken*, TZODAVEResultField*>> FAggregateReferences;
  // INSERT ... SELECT: the SELECT's current result row while its values are stored (borrowed).
  const uint8_t* FInsertSelectRow = nullptr;
  // An IN sub-query's filter on its result cursor (BuildSubSelectFilter); 0 for none.
  int32_t FSubSelectFilterHandle = 0;
  // The answer of the index search that stood in for the last reset of that filter; empty after a reset or build.
  std::optional<bool> FSubSelectSeekAnswer;
  // The index searches' answers by outer value, for the outer values met again (a result kept as it is, an outer
  // column); forgotten when the filter is built anew.
  TZODAVESubSelectAnswers FSubSelectAnswers;
};

}  // namespace orvelle::db
