// The row reads over the join tree: a row of a source table is its current record together with a row of every
// join target below it. The joins of one table are nested loops in list order, the last varying fastest; a join
// whose target finds no row rejects the record, except a left outer join, whose target then makes a row without a
// record (its columns read NULL, as do those of the targets of its typed joins; the tables its cartesian links
// lead to are independent of it and vary as ever).
#include <set>

#include "db/sql/statement/query_manager.h"
#include "db/sql/statement/statement_objects.h"

namespace orvelle::db {

namespace {

void CollectColumnTables(const TZODAVEExprToken* token, std::set<const TZODAVEBaseObject*>& tables) {
  if (token == nullptr) return;
  if (token->TokenType() == TZODAVEExprTokenType::etFIELD && token->DataSource() != nullptr) {
    tables.insert(token->DataSource());
  }
  CollectColumnTables(token->LeftExpToken(), tables);
  CollectColumnTables(token->RightExpToken(), tables);
  for (int32_t i = 0; i < token->ArgumentCount(); ++i) CollectColumnTables(token->GetArgumentExpToken(i), tables);
}

// The tables whose columns the join, its target's conditions and everything below it read.
void CollectJoinReads(const TZODAVEJoin& join, std::set<const TZODAVEBaseObject*>& tables) {
  CollectColumnTables(join.JoinTokens(), tables);
  if (join.FTargetTable == nullptr) return;
  CollectColumnTables(join.FTargetTable->JoinScanTokens(), tables);
  for (const TZODAVEExprToken* condition : join.FTargetTable->EarlyConditions()) {
    CollectColumnTables(condition, tables);
  }
  for (int32_t i = 0; i < join.FTargetTable->Joins().Count(); ++i) {
    CollectJoinReads(join.FTargetTable->Join(i), tables);
  }
}

// table and every table below it.
void CollectSubtree(const TZODAVESourceTable& table, std::set<const TZODAVEBaseObject*>& tables) {
  tables.insert(&table);
  for (int32_t i = 0; i < table.Joins().Count(); ++i) {
    if (table.Join(i).FTargetTable != nullptr) CollectSubtree(*table.Join(i).FTargetTable, tables);
  }
}

}  // namespace

bool TZODAVESourceTable::InitializeJoinsFrom(int32_t first, bool forwards) {
  for (int32_t i = first; i < FJoins.Count(); ++i) {
    TZODAVEJoin& join = Join(i);
    if (join.InitializeJoin(forwards)) continue;
    // Only a join that reads the rows of the joins before it can find a row for another combination of them.
    std::set<const TZODAVEBaseObject*> reads;
    CollectJoinReads(join, reads);
    std::set<const TZODAVEBaseObject*> earlier;
    for (int32_t k = 0; k < i; ++k) {
      if (Join(k).FTargetTable != nullptr) CollectSubtree(*Join(k).FTargetTable, earlier);
    }
    bool dependent = false;
    for (const TZODAVEBaseObject* table : reads) dependent = dependent || earlier.count(table) > 0;
    if (!dependent) return false;
    for (;;) {
      const bool advanced = forwards ? PriorJoinReadNext(i - 1) : PriorJoinReadPrior(i - 1);
      if (!advanced) return false;
      if (join.InitializeJoin(forwards)) break;
    }
  }
  return true;
}

bool TZODAVESourceTable::CompleteRow(bool found, bool forwards) {
  FNoRow = false;
  FNullRow = false;
  while (found) {
    if (FJoins.Count() == 0 || InitializeJoinsFrom(0, forwards)) return true;
    found = forwards ? NextRecord() : PriorRecord();
  }
  // Past the end: no record, and no more rows.
  FNoRow = true;
  return false;
}

bool TZODAVESourceTable::FirstRecordRead(TZODAVEJoinType /*join_type*/) {
  return CompleteRow(FirstRecord(), /*forwards=*/true);
}

bool TZODAVESourceTable::LastRecordRead(TZODAVEJoinType /*join_type*/) {
  return CompleteRow(LastRecord(), /*forwards=*/false);
}

bool TZODAVESourceTable::NextRecordRead() {
  // A row without a record varies its cartesian links only; a table past its end has no more rows.
  if (FNoRow) return FNullRow && FJoins.Count() > 0 && PriorJoinReadNext(FJoins.Count() - 1);
  if (FJoins.Count() > 0 && PriorJoinReadNext(FJoins.Count() - 1)) return true;
  return CompleteRow(NextRecord(), /*forwards=*/true);
}

bool TZODAVESourceTable::PriorRecordRead() {
  if (FNoRow) return FNullRow && FJoins.Count() > 0 && PriorJoinReadPrior(FJoins.Count() - 1);
  if (FJoins.Count() > 0 && PriorJoinReadPrior(FJoins.Count() - 1)) return true;
  return CompleteRow(PriorRecord(), /*forwards=*/false);
}

bool TZODAVESourceTable::RefreshRecordRead() { return CompleteRow(RefreshRecord(), /*forwards=*/true); }

bool TZODAVESourceTable::PriorJoinReadNext(int32_t join_pos) {
  if (join_pos < 0) return false;
  TZODAVEJoin& join = Join(join_pos);
  if (join.FTargetTable->NextRecordRead()) return true;
  for (;;) {
    if (!PriorJoinReadNext(join_pos - 1)) return false;
    if (join.InitializeJoin(/*forwards=*/true)) return true;
  }
}

bool TZODAVESourceTable::PriorJoinReadPrior(int32_t join_pos) {
  if (join_pos < 0) return false;
  TZODAVEJoin& join = Join(join_pos);
  if (join.FTargetTable->PriorRecordRead()) return true;
  for (;;) {
    if (!PriorJoinReadPrior(join_pos - 1)) return false;
    if (join.InitializeJoin(/*forwards=*/false)) return true;
  }
}

}  // namespace orvelle::db
