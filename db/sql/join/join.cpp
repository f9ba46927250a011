// The joins between source tables: turning a join round, splitting its condition into what restricts the target
// (the join filter), what goes to the WHERE and what to the target's scan condition, and the join filter on the
// target's cursor whose outer values are computed again for every row of the tables before it.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/read_frame.h"
#include "db/lib/expr/expr_rewrite.h"
#include "db/lib/expr/expr_tree.h"
#include "db/lib/expr/expr_verifier.h"
#include "db/sql/join/comparison_turn.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/statement/statement_manager.h"

namespace orvelle::db {

namespace {

// The most record bytes a join's key seek reads for one row of the tables before its target; a key with more
// records takes the filter.
constexpr int32_t kMaxSoughtBytes = 1 << 20;

using Type = TZODAVEExprTokenType;
using Op = TZODAVEExprOperator;

bool IsComparison(const TZODAVEExprToken& token) {
  return (token.TokenType() == Type::etBINARY || token.TokenType() == Type::etCOMPARE) &&
         token.TokenOperator() >= Op::eoEQ && token.TokenOperator() <= Op::eoLE;
}

bool IsLogical(const TZODAVEExprToken& token) {
  return token.TokenType() == Type::etBINARY &&
         (token.TokenOperator() == Op::eoAND || token.TokenOperator() == Op::eoOR);
}

bool IsNot(const TZODAVEExprToken& token) {
  return token.TokenType() == Type::etUNARY && token.TokenOperator() == Op::eoNOT;
}

bool IsExtended(const TZODAVEExprToken& token) {
  return token.TokenType() == Type::etEXTBINARY || token.TokenType() == Type::etFUNC;
}

void FlipTree(TZODAVEExprToken* token) {
  if (token == nullptr) return;
  if (IsComparison(*token)) {
    TurnComparisonRound(*token);
    return;
  }
  FlipTree(token->LeftExpToken());
  FlipTree(token->RightExpToken());
}

// The source table a column token was resolved to (null for none).
TZODAVESourceTable* TableOf(const TZODAVEExprToken* token) {
  if (token == nullptr) return nullptr;
  return dynamic_cast<TZODAVESourceTable*>(token->DataSource());
}

// The table of the first column of a side (null when the side holds no column).
TZODAVESourceTable* FirstColumnTable(TZODAVEExprToken* side) { return TableOf(FindFirstFieldToken(side)); }

// A new node with the attributes of source and no links.
TZODAVEExprToken* NewNodeLike(const TZODAVEExprToken& source) {
  auto* copy = new TZODAVEExprToken();
  copy->Copy(source);
  copy->SetLeftExpToken(nullptr);
  copy->SetRightExpToken(nullptr);
  copy->SetArgumentCount(0);
  copy->SetUpperExpToken(nullptr);
  return copy;
}

TZODAVEExprToken* Adopt(TZODAVEExprToken* child, TZODAVEExprToken* parent) {
  if (child != nullptr) child->SetUpperExpToken(parent);
  return child;
}

// Unlinks node from its parent's operands (the parent keeps the other ones).
void Unlink(TZODAVEExprToken& node) {
  TZODAVEExprToken* parent = node.UpperExpToken();
  if (parent != nullptr) {
    if (parent->LeftExpToken() == &node) parent->SetLeftExpToken(nullptr);
    if (parent->RightExpToken() == &node) parent->SetRightExpToken(nullptr);
  }
  node.SetUpperExpToken(nullptr);
}

// Every operand and argument of the tree names its parent.
void LinkParents(TZODAVEExprToken* token) {
  if (token == nullptr) return;
  for (TZODAVEExprToken* child : {token->LeftExpToken(), token->RightExpToken()}) {
    if (child == nullptr) continue;
    child->SetUpperExpToken(token);
    LinkParents(child);
  }
  for (int32_t i = 0; i < token->ArgumentCount(); ++i) {
    TZODAVEExprToken* argument = token->GetArgumentExpToken(i);
    if (argument == nullptr) continue;
    argument->SetUpperExpToken(token);
    LinkParents(argument);
  }
}

// The join filter of one join: the rewriting of its condition against the target table.
class JoinFilterWriter {
 public:
  JoinFilterWriter(TZODAVEQueryManager& query, const TZODAVESourceTable& target)
      : query_(query),
        target_(target),
        locale_(static_cast<uint32_t>(query.LocaleID())),
        reader_{[&query](const uint8_t* /*record*/, TZODAVEExprToken& token) { query.ReadFilterColumnValue(token); }} {}

  TZODAVEExprToken* Write(TZODAVEExprToken* node) {
    if (node == nullptr) return nullptr;
    if (IsNot(*node) && ContainsFieldReference(node->LeftExpToken())) {
      TZODAVEExprTreeHolder copy(NewNodeLike(*node));
      copy->SetLeftExpToken(Adopt(Write(node->LeftExpToken()), copy.get()));
      return copy.release();
    }
    if (node->TokenType() == Type::etBINARY && !IsComparison(*node)) {
      TZODAVEExprTreeHolder copy(NewNodeLike(*node));
      copy->SetLeftExpToken(Adopt(Write(node->LeftExpToken()), copy.get()));
      copy->SetRightExpToken(Adopt(Write(node->RightExpToken()), copy.get()));
      return copy.release();
    }
    if (IsComparison(*node)) return WriteComparison(*node);
    if (node->TokenType() == Type::etEXTBINARY && node->ArgumentCount() > 0) {
      TZODAVESourceTable* first = FirstColumnTable(node->GetArgumentExpToken(0));
      if (first != nullptr && first != &target_) return WriteOuterExtended(*node);
    }
    return Optimized(node);
  }

 private:
  TZODAVEExprToken* Optimized(TZODAVEExprToken* node) {
    return OptimizeExpressionTree(node, locale_, /*case_insensitive=*/false, /*no_partial_match=*/true, reader_);
  }

  // A constant holding the value of expression for the current rows, computed again at every reset.
  TZODAVEExprToken* Parameter(const TZODAVEExprToken& target_side, TZODAVEExprToken* expression) {
    TZODAVEExprToken* constant = FoldConstantExpression(target_side, expression, nullptr, locale_, reader_);
    constant->SetParamExpToken(expression);
    return constant;
  }

  TZODAVEExprToken* Constant(TZODAVEExprToken* expression) {
    if (ContainsFieldReference(expression)) return Parameter(*expression, expression);
    return FoldConstantExpression(*expression, expression, nullptr, locale_, reader_);
  }

  TZODAVEExprToken* WriteComparison(TZODAVEExprToken& node) {
    TZODAVEExprToken* left = node.LeftExpToken();
    TZODAVEExprToken* right = node.RightExpToken();
    const bool left_column = ContainsFieldReference(left);
    const bool right_column = ContainsFieldReference(right);
    if (left_column && right_column) {
      TZODAVESourceTable* left_table = FirstColumnTable(left);
      TZODAVESourceTable* right_table = FirstColumnTable(right);
      if (left_table == &target_ && right_table == &target_) return Optimized(&node);
      if (right_table == &target_ && left_table != &target_) {
        // target side left, the other table's side a parameter.
        TZODAVEExprTreeHolder copy(NewNodeLike(node));
        MirrorCompareOperator(*copy.get());
        if (TZODAVEExprVerifier::IsCaseFunctionOfField(right) && TZODAVEExprVerifier::IsCaseFunction(left) &&
            left->TokenOperator() == right->TokenOperator()) {
          copy->SetCaseInsensitive(true);
        }
        copy->SetLeftExpToken(Adopt(Optimized(right), copy.get()));
        copy->SetRightExpToken(Adopt(Parameter(*right, left), copy.get()));
        return copy.release();
      }
      TZODAVEExprTreeHolder copy(NewNodeLike(node));
      copy->SetLeftExpToken(Adopt(Parameter(*left, left), copy.get()));
      copy->SetRightExpToken(Adopt(Parameter(*right, right), copy.get()));
      return copy.release();
    }
    if (right_column && !left_column) TurnComparisonRound(node);
    TZODAVEExprToken* column_side = node.LeftExpToken();
    if (ContainsFieldReference(column_side) && FirstColumnTable(column_side) != &target_) {
      TZODAVEExprTreeHolder copy(NewNodeLike(node));
      copy->SetLeftExpToken(Adopt(Parameter(*column_side, column_side), copy.get()));
      copy->SetRightExpToken(Adopt(Constant(node.RightExpToken()), copy.get()));
      return copy.release();
    }
    return Optimized(&node);
  }

  TZODAVEExprToken* WriteOuterExtended(TZODAVEExprToken& node) {
    TZODAVEExprTreeHolder copy(NewNodeLike(node));
    TZODAVEExprToken* tested = node.GetArgumentExpToken(0);
    copy->AddArgumentExpToken(Adopt(Parameter(*tested, tested), copy.get()));
    for (int32_t i = 1; i < node.ArgumentCount(); ++i) {
      copy->AddArgumentExpToken(Adopt(Constant(node.GetArgumentExpToken(i)), copy.get()));
    }
    return copy.release();
  }

  TZODAVEQueryManager& query_;
  const TZODAVESourceTable& target_;
  uint32_t locale_;
  TZODAVEEvaluateFieldEvent reader_;
};

// The reduction of one join's condition (see ReduceJoinExpression).
class JoinReducer {
 public:
  JoinReducer(TZODAVEQueryManager& query, TZODAVEJoin& join) : query_(query), join_(join) {}

  // True when node moved away (node is then null).
  bool Reduce(TZODAVEExprToken*& node, bool under_or) {
    const bool whole = node == join_.FJoinTokens.get();
    if (IsComparison(*node)) {
      const bool left_column = ContainsFieldReference(node->LeftExpToken());
      const bool right_column = ContainsFieldReference(node->RightExpToken());
      if (left_column && right_column) {
        if (!SingleTable(node->LeftExpToken()) || !SingleTable(node->RightExpToken())) return ToScan(node);
        return false;
      }
      if (!left_column && !right_column) return false;
      if (right_column) TurnComparisonRound(*node);
      if (!SingleTable(node)) return ToScan(node);
      return ByJoinType(node, under_or, whole);
    }
    if (IsNot(*node)) {
      if (!SingleTable(node)) return ToScan(node);
      if (join_.FJoinType != TZODAVEJoinType::jtInner && join_.FJoinType != TZODAVEJoinType::jtLeftOuter) {
        TZODAVEExprToken* operand = node->LeftExpToken();
        if (operand != nullptr && Reduce(operand, under_or)) {
          node->SetLeftExpToken(nullptr);
          Drop(node);
          return true;
        }
        if (operand != nullptr) {
          node->SetLeftExpToken(operand);
          operand->SetUpperExpToken(node);
        }
        return false;
      }
      return ByJoinType(node, under_or, whole);
    }
    if (IsLogical(*node)) {
      const bool is_or = node->TokenOperator() == Op::eoOR;
      if (is_or && !SingleTable(node)) return ToScan(node);
      const bool cross = CrossTable(node->LeftExpToken()) || CrossTable(node->RightExpToken());
      const bool typed =
          join_.FJoinType == TZODAVEJoinType::jtInner || join_.FJoinType == TZODAVEJoinType::jtLeftOuter;
      if (!cross && typed) return ByJoinType(node, under_or, whole);
      TZODAVEExprToken* left = node->LeftExpToken();
      TZODAVEExprToken* right = node->RightExpToken();
      const bool left_moved = Reduce(left, under_or || is_or);
      const bool right_moved = Reduce(right, under_or || is_or);
      if (left_moved && right_moved) {
        node->SetLeftExpToken(nullptr);
        node->SetRightExpToken(nullptr);
        Drop(node);
        return true;
      }
      if (left_moved || right_moved) {
        TZODAVEExprToken* remaining = left_moved ? right : left;
        TZODAVEExprToken* parent = node->UpperExpToken();
        node->SetLeftExpToken(nullptr);
        node->SetRightExpToken(nullptr);
        Replace(node, remaining, parent);
        return false;
      }
      return false;
    }
    if (IsExtended(*node)) {
      if (!SingleTable(node)) return ToScan(node);
      return ByJoinType(node, under_or, whole);
    }
    return false;
  }

 private:
  bool SingleTable(TZODAVEExprToken* token) {
    std::string tables;
    return !query_.GetReferencedTables(token, tables);
  }

  // A comparison (or LIKE) between sides that use different sets of tables occurs in token.
  bool CrossTable(TZODAVEExprToken* token) {
    if (token == nullptr) return false;
    const bool like = token->TokenType() == Type::etEXTBINARY &&
                      (token->TokenOperator() == Op::eoLIKE || token->TokenOperator() == Op::eoNOTLIKE);
    if (IsComparison(*token) || like) {
      TZODAVEExprToken* a = like ? token->GetArgumentExpToken(0) : token->LeftExpToken();
      TZODAVEExprToken* b = like ? token->GetArgumentExpToken(1) : token->RightExpToken();
      std::string ta;
      std::string tb;
      query_.GetReferencedTables(a, ta);
      query_.GetReferencedTables(b, tb);
      if (!ta.empty() && !tb.empty() && ta != tb) return true;
    }
    if (CrossTable(token->LeftExpToken()) || CrossTable(token->RightExpToken())) return true;
    for (int32_t i = 0; i < token->ArgumentCount(); ++i) {
      if (CrossTable(token->GetArgumentExpToken(i))) return true;
    }
    return false;
  }

  bool ByJoinType(TZODAVEExprToken*& node, bool under_or, bool whole) {
    switch (join_.FJoinType) {
      case TZODAVEJoinType::jtInner:
        if (under_or) return false;
        // Below an outer join the WHERE would apply it after that join and remove the rows it pads with NULLs:
        // it restricts this join instead.
        if (query_.IsOuterJoinTarget(*join_.FTargetTable)) return false;
        return ToWhere(node);
      case TZODAVEJoinType::jtLeftOuter: {
        if (!whole || under_or || !join_.FTargetTable->Cursor()) return false;
        if (!TargetCannotUseIndex(node)) return false;
        return ToScan(node);
      }
      default:
        return false;
    }
  }

  // The part's optimize level against the target's cursor, rewritten as the join filter would, is olNone.
  bool TargetCannotUseIndex(TZODAVEExprToken* node) {
    TZODAVECursor& cursor = *join_.FTargetTable->Cursor();
    JoinFilterWriter writer(query_, *join_.FTargetTable);
    TZODAVEExprTreeHolder prepared(writer.Write(node));
    if (prepared.get() == nullptr) return true;
    TZODAVEReadFrame frame(cursor);
    const TZODAVEOptimizeLevel level = cursor.GetExpressionOptimizeLevel(prepared.get(), false);
    frame.End();
    return level == TZODAVEOptimizeLevel::olNone;
  }

  // Takes node out of the condition (its parent's link cleared); the caller fixes the parent.
  TZODAVEExprToken* Detach(TZODAVEExprToken*& node) {
    TZODAVEExprToken* taken = node;
    if (taken == join_.FJoinTokens.get()) {
      join_.FJoinTokens.release();
    } else {
      Unlink(*taken);
    }
    taken->SetUpperExpToken(nullptr);
    node = nullptr;
    return taken;
  }

  bool ToWhere(TZODAVEExprToken*& node) {
    query_.AddWhereCondition(Detach(node));
    return true;
  }

  bool ToScan(TZODAVEExprToken*& node) {
    join_.FTargetTable->AddJoinScanTokens(Detach(node));
    return true;
  }

  void Drop(TZODAVEExprToken*& node) {
    TZODAVEExprToken* taken = Detach(node);
    FreeExpressionTree(taken);
  }

  // node (an AND or OR whose operands are detached) gives way to remaining.
  void Replace(TZODAVEExprToken*& node, TZODAVEExprToken* remaining, TZODAVEExprToken* parent) {
    if (node == join_.FJoinTokens.get()) {
      join_.FJoinTokens.release();
      join_.FJoinTokens.reset(remaining);
      remaining->SetUpperExpToken(nullptr);
    } else {
      if (parent->LeftExpToken() == node) parent->SetLeftExpToken(remaining);
      if (parent->RightExpToken() == node) parent->SetRightExpToken(remaining);
      remaining->SetUpperExpToken(parent);
    }
    node->SetUpperExpToken(nullptr);
    FreeExpressionTree(node);
    node = remaining;
  }

  TZODAVEQueryManager& query_;
  TZODAVEJoin& join_;
};

}  // namespace

// ----- The join -----

void TZODAVEJoin::FlipJoinTokens() { FlipTree(FJoinTokens.get()); }

bool TZODAVEJoin::DependsUpon(const TZODAVESourceTable& parent_table) const {
  struct Search {
    const TZODAVESourceTable& table;
    bool In(TZODAVEExprToken* token) const {
      if (token == nullptr) return false;
      if (IsComparison(*token)) {
        return FirstColumnTable(token->LeftExpToken()) == &table || FirstColumnTable(token->RightExpToken()) == &table;
      }
      if (IsNot(*token) || IsLogical(*token)) return In(token->LeftExpToken()) || In(token->RightExpToken());
      return false;
    }
  };
  // The joins below, each visited once (a tree being set up may still hold a cycle of links).
  std::vector<const TZODAVEJoin*> pending{this};
  std::vector<const TZODAVEJoin*> seen;
  while (!pending.empty()) {
    const TZODAVEJoin* join = pending.back();
    pending.pop_back();
    if (std::find(seen.begin(), seen.end(), join) != seen.end()) continue;
    seen.push_back(join);
    if (Search{parent_table}.In(join->FJoinTokens.get())) return true;
    if (join->FTargetTable == nullptr) continue;
    for (int32_t i = 0; i < join->FTargetTable->Joins().Count(); ++i) pending.push_back(&join->FTargetTable->Join(i));
  }
  return false;
}

void TZODAVEJoin::ReduceJoinExpression() {
  if (FJoinTokens.get() == nullptr) return;
  TZODAVEQueryManager& query = FSourceTable->QueryManager();
  TZODAVEExprToken* root = FJoinTokens.get();
  LinkParents(root);
  root->SetUpperExpToken(nullptr);
  JoinReducer(query, *this).Reduce(root, /*under_or=*/false);
}

TZODAVEExprToken* TZODAVEJoin::PrepareJoinFilterExpression() {
  if (FJoinTokens.get() == nullptr || FTargetTable == nullptr) return nullptr;
  JoinFilterWriter writer(FSourceTable->QueryManager(), *FTargetTable);
  return writer.Write(FJoinTokens.get());
}

void TZODAVEJoin::BuildJoinFilter() {
  if (FJoinTokens.get() == nullptr || FJoinFilterHandle != 0 || FTargetTable->Cursor() == nullptr) return;
  TZODAVEQueryManager& query = FSourceTable->QueryManager();
  TZODAVEExprTreeHolder prepared(PrepareJoinFilterExpression());
  if (prepared.get() == nullptr) query.StatementManager().ExecuteError("Internal error: table filter error");
  TZODAVECursor& cursor = *FTargetTable->Cursor();
  FJoinFilterHandle = cursor.AddFilter({}, prepared.release(), /*free_tokens=*/true, {}, /*use_existing=*/false,
                                       query.JoinOptimizeCosts(), /*case_insensitive=*/false,
                                       /*no_partial_match=*/true);
  FJoinFilterReset = true;
}

void TZODAVEJoin::ResetJoinFilter() noexcept {
  if (FJoinFilterHandle == 0) return;
  TZODAVECursor* cursor = FTargetTable != nullptr ? FTargetTable->Cursor() : nullptr;
  if (cursor != nullptr && cursor->IsOpen()) {
    try {
      cursor->DropFilter(FJoinFilterHandle);
    } catch (...) {  // NOLINT(bugprone-empty-catch): a filter the cursor no longer holds needs no drop.
    }
  }
  FJoinFilterHandle = 0;
}

bool TZODAVEJoin::SeekTargetRecords(const TZODAVEEvaluateFieldEvent& reader, uint32_t locale) {
  TZODAVESourceTable& target = *FTargetTable;
  // The seek answers also before the filter's first build, which then waits for a row the seek cannot answer (a
  // key with too many records); a table the statement changes is walked by its cursor, whose position the change
  // uses.
  if (target.ChangeWalk() != nullptr || FSourceTable->QueryManager().DataChangeTarget() == &target) {
    return false;
  }
  TZODAVECursor& cursor = *target.Cursor();
  const int32_t max_records = std::max<int32_t>(1, kMaxSoughtBytes / std::max<int32_t>(1, cursor.RecordSize()));
  int32_t count = 0;
  if (!cursor.ReadFilterEqualityRecords(FJoinFilterHandle, reader, locale, max_records, target.SoughtRecords(),
                                        count)) {
    return false;
  }
  target.UseSoughtRecords(count);
  return true;
}

bool TZODAVEJoin::InitializeJoin(bool forwards) {
  TZODAVESourceTable& target = *FTargetTable;
  // Below a row without a record only the cartesian links to tables written later in FROM read records (those
  // tables stand beside the outer join); a typed join's condition has no values, and a link that re-rooting
  // turned round leads to a table written before, which belongs to the outer join's side without a match.
  if (FSourceTable->HasNoRow() &&
      (FJoinType != TZODAVEJoinType::jtNone || target.OutputOrder() < FSourceTable->OutputOrder())) {
    return target.EnterNullRow(forwards);
  }
  if (FJoinFilterHandle != 0) {
    TZODAVEQueryManager& query = FSourceTable->QueryManager();
    const TZODAVEEvaluateFieldEvent reader{
        [&query](const uint8_t* /*record*/, TZODAVEExprToken& token) { query.ReadFilterColumnValue(token); }};
    const auto locale = static_cast<uint32_t>(query.LocaleID());
    if (!SeekTargetRecords(reader, locale)) {
      target.DropSoughtRecords();
      // The read below moves to the first (last) record: a rebuilt filter needs no placing of the cursor first.
      target.Cursor()->ResetFilterUnplaced(FJoinFilterHandle, nullptr, reader, locale, FJoinFilterReset);
      FJoinFilterReset = false;
    }
  }
  const bool found = forwards ? target.FirstRecordRead(FJoinType) : target.LastRecordRead(FJoinType);
  if (found) return true;
  return FJoinType == TZODAVEJoinType::jtLeftOuter && target.EnterNullRow(forwards);
}

// ----- The joins of a source table -----

int32_t TZODAVESourceTable::GetJoinPosition(const TZODAVEJoin& existing_join) const {
  int32_t position = 0;
  for (int32_t i = 0; i < FJoins.Count(); ++i) {
    const TZODAVEJoin& join = Join(i);
    if (&join != &existing_join && join.FTargetTable != nullptr && existing_join.DependsUpon(*join.FTargetTable)) {
      position = i + 1;
    }
  }
  return position;
}

void TZODAVESourceTable::BumpJoinOrders() {
  for (int32_t i = 0; i < FJoins.Count(); ++i) {
    TZODAVEJoin& join = Join(i);
    if (join.FJoinType == TZODAVEJoinType::jtNone || join.FTargetTable == nullptr) continue;
    join.FTargetTable->SetJoinOrder(static_cast<uint16_t>(FJoinOrder + 1));
    join.FTargetTable->BumpJoinOrders();
  }
}

void TZODAVESourceTable::ReduceJoins() {
  for (int32_t i = 0; i < FJoins.Count(); ++i) {
    if (Join(i).JoinTokens() != nullptr) Join(i).ReduceJoinExpression();
  }
}

void TZODAVESourceTable::VerifyJoins(bool allow_unknown_types, bool setup_parameters) {
  for (int32_t i = 0; i < FJoins.Count(); ++i) {
    TZODAVEJoin& join = Join(i);
    if (join.FJoinTokens.get() != nullptr) {
      FQueryManager->VerifyJoinExpression(join.FJoinTokens.get(), allow_unknown_types, setup_parameters);
    }
  }
}

void TZODAVESourceTable::BuildJoinFilters() {
  for (int32_t i = 0; i < FJoins.Count(); ++i) Join(i).BuildJoinFilter();
}

void TZODAVESourceTable::ResetJoinFilters() noexcept {
  for (int32_t i = 0; i < FJoins.Count(); ++i) Join(i).ResetJoinFilter();
}

bool TZODAVESourceTable::EnterNullRow(bool forwards) {
  FNoRow = true;
  FNullRow = true;
  for (int32_t i = 0; i < FJoins.Count(); ++i) {
    if (!Join(i).InitializeJoin(forwards)) return false;
  }
  return true;
}

}  // namespace orvelle::db
