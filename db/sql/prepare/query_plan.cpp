// The plan text of an execution: wrapped plan lines and the sections that describe the statement, its tables, how
// its result is produced, its WHERE conditions and scan condition, and what it took.
#include <string>

#include "db/engine/cursor/cursor.h"
#include "db/engine/definitions/field_types.h"
#include "db/lib/expr/expr_rewrite.h"
#include "db/lib/expr/expr_tree.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/statement/statement_manager.h"
#include "platform/rtl/format_float.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/text.h"

namespace orvelle::db {

namespace {

// The engine version the header names.
constexpr std::string_view kPlanEngineVersion = "4.51 Build 1";
// Plan lines wrap after this many characters.
constexpr int kPlanWidth = 80;
constexpr std::string_view kPlanBreak = "\r\n";
// WrapText gets these as its break characters next to the 80-character width; the hyphen is among
// them, so hyphenated words such as "case-insensitive" also offer a break.
constexpr std::string_view kPlanBreakChars = " ,-\r\n";

// The count is cast to an unsigned size, so it must not be negative: -1 would become a huge length
// and the string constructor would throw. Left out, it gives a rule of the full plan width, which
// still fits on one line.
std::string Rule(char c, int count = kPlanWidth) { return std::string(static_cast<std::size_t>(count), c); }

}  // namespace

// The other plan methods write through this one, so it alone decides whether text reaches the
// list. With plan generation off or no list present the line is dropped silently, which lets
// helpers such as WriteIndexOrderLine go without a check of their own.
void TZODAVEQueryManager::AddPlanLine(std::string_view line) {
  rtl::StringList* plan = FStatementManager.Plan();
  if (!FStatementManager.GeneratePlan() || plan == nullptr) return;
  // An empty line is a spacer between paragraphs of the plan and is added as it is, without going
  // through the wrapping.
  if (line.empty()) {
    plan->Add("");
    return;
  }
  plan->Add(rtl::WrapText(line, kPlanBreak, kPlanBreakChars, kPlanWidth));
}

// The rule length is passed by hand and matches the character count of the title, as with "Tables
// Involved" and 15. Whoever rewords a title must change the number at the call too, or the
// underline no longer fits.
void TZODAVEQueryManager::AddPlanTitle(std::string_view title, int32_t rule_length) {
  AddPlanLine(title);
  AddPlanLine(Rule('-', rule_length));
  AddPlanLine("");
}

void TZODAVEQueryManager::WritePlanHeader() {
  // AddPlanLine would drop the lines anyway; returning here saves building the strings when no
  // plan is wanted.
  if (!FStatementManager.GeneratePlan()) return;
  // The merge type is tested before the parent, so a query that has both gets the merge heading
  // and not "Sub-query". Only a query with neither gets the '=' rules and the engine version, and
  // WritePlanFooter splits its cases the same way.
  if (FMergeType != TZODAVEMergeType::mtNone) {
    AddPlanLine(Rule('-'));
    AddPlanLine(std::string(MergeTypeText(FMergeType)) + " query");
    AddPlanLine(Rule('-'));
  } else if (FParentQuery != nullptr) {
    AddPlanLine(Rule('-'));
    AddPlanLine("Sub-query");
    AddPlanLine(Rule('-'));
  } else {
    AddPlanLine(Rule('='));
    AddPlanLine("SQL statement (Executed with " + std::string(kPlanEngineVersion) + ")");
    AddPlanLine(Rule('='));
  }
  AddPlanLine("");
  AddPlanLine(rtl::TrimRight(FStatementText));
  AddPlanLine("");
}

void TZODAVEQueryManager::WriteTablesInvolved() {
  if (!FStatementManager.GeneratePlan()) return;
  AddPlanTitle("Tables Involved", 15);
  for (int32_t i = 0; i < FSourceTables.Count(); ++i) {
    const TZODAVESourceTable& table = SourceTable(i);
    const TZODAVECursor* cursor = table.Cursor();
    // A source table may have no cursor; the line is still written and then shows "shared" and 0
    // rows.
    const bool exclusive = cursor != nullptr && cursor->Exclusive();
    const int32_t rows = cursor != nullptr ? cursor->RecordCount() : 0;
    AddPlanLine(table.TableName() + " (" + table.AliasName() + ") table opened " +
                (exclusive ? "exclusive" : "shared") + ", has " + std::to_string(rows) + " rows");
  }
  AddPlanLine("");
}

// An index position becomes a sentence about row order, always in terms of the first source table.
// Without a source table, or without a cursor on the first one, nothing is written, not even the
// closing blank line.
void TZODAVEQueryManager::WriteIndexOrderLine(uint8_t index_pos) {
  if (FSourceTables.Count() == 0 || SourceTable(0).Cursor() == nullptr) return;
  const TZODAVESourceTable& driver = SourceTable(0);
  // The physical-order marker and 0, the primary index, are handled first, because only the
  // remaining positions are looked up as secondary indexes. The cursor used for that lookup was
  // checked at the top of the method.
  if (index_pos == kPhysicalIndexPos) {
    AddPlanLine("Result set will be in physical record order for the table " + driver.TableName());
  } else if (index_pos == 0) {
    AddPlanLine("Result set will be ordered by the primary index for the table " + driver.TableName());
  } else {
    AddPlanLine("Result set will be ordered by the secondary index " +
                driver.Cursor()->GetIndexDefinition(index_pos).IndexName + " for the table " + driver.TableName());
  }
  AddPlanLine("");
}

void TZODAVEQueryManager::WriteLiveResultPlan() {
  if (!FStatementManager.GeneratePlan()) return;
  AddPlanTitle("Result Set Generation", 21);
  AddPlanLine("Result set will be live");
  AddPlanLine("");
  AddPlanLine("Result set will consist of one or more rows");
  AddPlanLine("");
  // A sub-select or a merged query is reported in physical order whatever FOrderByIndexPos holds;
  // the index position counts only for a standalone query.
  const bool nested = FSubSelectType != TZODAVESubSelectType::stNone || FMergeType != TZODAVEMergeType::mtNone;
  WriteIndexOrderLine(nested ? kPhysicalIndexPos : FOrderByIndexPos);
}

void TZODAVEQueryManager::WriteCannedResultPlan() {
  if (!FStatementManager.GeneratePlan()) return;
  AddPlanTitle("Result Set Generation", 21);
  AddPlanLine("Result set will be canned");
  AddPlanLine("");
  // The first matching case wins. A grouped result that yields a single row lists no grouping
  // columns, and a result that is both grouped and distinct is described as grouped only.
  if (FGroupedResult && FSingleRowResult) {
    AddPlanLine("Result set will consist of one grouped row");
    AddPlanLine("");
  } else if (FGroupedResult) {
    AddPlanLine("Result set will consist of one or more grouped rows");
    AddPlanLine("");
    AddPlanLine("Result set will be grouped by the following column(s) using a temporary index:");
    AddPlanLine("");
    for (int32_t i = 0; i < FGroupByFields.Count(); ++i) {
      AddPlanLine(ListItem<TZODAVEGroupByField>(FGroupByFields, i).FFieldName);
    }
    AddPlanLine("");
    if (FHasHavingExpression) {
      AddPlanLine("The expression:");
      AddPlanLine("");
      AddPlanLine(ExpressionToSQLText(FHavingExpressionTokens.get()));
      AddPlanLine("");
      AddPlanLine("will be applied to each grouped row in the result set after the result set is generated");
      AddPlanLine("");
    }
  } else if (FDistinctResult) {
    AddPlanLine("Result set will consist of one or more distinct rows");
    AddPlanLine("");
    AddPlanLine("Duplicate result set rows will be removed using a temporary index on all of the result set columns");
    AddPlanLine("");
  } else {
    AddPlanLine("Result set will consist of one or more rows");
    AddPlanLine("");
  }
  // An explicit order comes before the grouping order: first an existing index, then a temporary
  // one. For example, a grouped result of several rows with FOrderedResult false reaches the third
  // case and is reported in grouping order, while a single grouped row gets no order line.
  if (FOrderedResult && FOrderByExistingIndex) {
    WriteIndexOrderLine(FOrderByIndexPos);
  } else if (FOrderedResult) {
    WriteTemporaryOrderLines();
  } else if (FGroupedResult && !FSingleRowResult) {
    AddPlanLine("Result set will be ordered by the temporary index created for the grouping");
    AddPlanLine("");
  }
  if (FMergeQueries.Count() > 0) {
    AddPlanLine(
        "Result set will be merged with another result set by the UNION, INTERSECT, or EXCEPT operations, and any "
        "distinct merging will use a temporary index");
    AddPlanLine("");
  }
}

// The column list is read back from the result table's own index rather than from the parsed ORDER
// BY. It therefore needs the result cursor open with that index defined; otherwise only the
// heading and blank lines appear.
void TZODAVEQueryManager::WriteTemporaryOrderLines() {
  AddPlanLine(FOrderByCaseInsensitive
                  ? "Result set will be ordered by the following column(s) using a case-insensitive temporary index:"
                  : "Result set will be ordered by the following column(s) using a case-sensitive temporary index:");
  AddPlanLine("");
  // The result table's primary index holds the order; its RecordID and RecordHash key fields are not listed.
  TZODAVECursor* result = FResultCursor;
  if (result != nullptr && result->IsOpen()) {
    const TZODAVEIndexDefinition& index = result->GetIndexDefinition(0);
    for (int k = 0; k < index.KeyFieldCount; ++k) {
      // KeyFields and KeyDescendingFields run in parallel, so the same k must index both. A key of
      // City descending followed by RecordID gives the single line "City DESC".
      const uint16_t field = index.KeyFields[static_cast<std::size_t>(k)];
      if (field == kRecordIDFieldNum || field == kRecordHashFieldNum) continue;
      AddPlanLine(result->GetFieldDefinitionByNumber(field).FieldName + " " +
                  (index.KeyDescendingFields[static_cast<std::size_t>(k)] ? "DESC" : "ASC"));
    }
  }
  AddPlanLine("");
}

// The flag changes only the title; the notes below depend on the WHERE expression and
// FNoWhereJoins, so they come out the same for either pass. Without a WHERE expression the whole
// section is left out.
void TZODAVEQueryManager::WriteWhereHeader(bool first_pass) {
  if (!FStatementManager.GeneratePlan() || !FHasWhereExpression) return;
  if (first_pass) {
    AddPlanTitle("WHERE Clause Execution (Optimized Only)", 39);
  } else {
    AddPlanTitle("WHERE Clause Execution (Optimized and Un-Optimized)", 51);
  }
  // The hint suggests adding NOWHEREJOINS, so it is left out once FNoWhereJoins is set.
  if (!FNoWhereJoins) {
    AddPlanLine("Optimizer will attempt to move any joins in the WHERE clause into the JOIN clause");
    AddPlanLine(
        "Use the NOWHEREJOINS clause at the end of the SQL statement to force the optimizer to leave the joins in the "
        "WHERE clause so that they are evaluated after the JOIN clause expressions");
    AddPlanLine("");
  }
  const TZODAVEExprToken* where = FWhereExpressionTokens.get();
  if (ContainsTextSearch(where)) {
    AddPlanLine("NOTE: Optimized TEXTSEARCH() conditions do not use statistics and will show zero (0) for any I/O "
                "costs");
    AddPlanLine("");
  }
  if (ContainsNotOperator(where)) {
    AddPlanLine(
        "NOTE: Using a NOT operator will force an optimized condition to be partially-optimized due to the need for an "
        "additional record scan to remove deleted records");
    AddPlanLine("");
  }
}

void TZODAVEQueryManager::WriteScanExpressionPlan() {
  // Both the flag and the token tree are required, since the tree is turned into SQL text below.
  if (!FStatementManager.GeneratePlan() || !FHasScanExpressions || FScanExpressionTokens.get() == nullptr) return;
  AddPlanTitle("Scan Expression Execution", 25);
  AddPlanLine("The expression:");
  AddPlanLine("");
  AddPlanLine(ExpressionToSQLText(FScanExpressionTokens.get()));
  AddPlanLine("");
  AddPlanLine("is UN-OPTIMIZED and will be applied to each candidate row in the result set as the result set is "
              "generated");
  AddPlanLine("");
}

// Call this last, once FRowsAffected and FExecutionTime hold their final values, because both are
// printed as they stand at this moment.
void TZODAVEQueryManager::WritePlanFooter() {
  if (!FStatementManager.GeneratePlan()) return;
  // Sub-queries and merged queries close with a dashed rule and a blank line to set them off from
  // the text that follows; the row count and time are written only for the outermost statement.
  if (FParentQuery != nullptr || FMergeType != TZODAVEMergeType::mtNone) {
    AddPlanLine(Rule('-'));
    AddPlanLine("");
    return;
  }
  AddPlanLine(Rule('='));
  // The time is formatted with the statement manager's plan settings, whereas the row count goes
  // through std::to_string and carries no thousands separators.
  AddPlanLine(">>>>> " + std::to_string(FRowsAffected) + " rows affected in " +
              rtl::FloatToStr(FExecutionTime, FStatementManager.PlanFormatSettings()) + " seconds");
  AddPlanLine(Rule('='));
}

}  // namespace orvelle::db
