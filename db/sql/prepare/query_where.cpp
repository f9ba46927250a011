// WHERE conditions: verification, the table sets of expressions and the passes that turn conditions into filters
// of their tables' cursors (or into the temporary scan condition), with their plan lines.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/read_frame.h"
#include "db/engine/filters/filter.h"
#include "db/engine/filters/filter_key_equalities.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/expr/expr_rewrite.h"
#include "db/lib/expr/expr_tree.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/statement/statement_manager.h"
#include "platform/rtl/text.h"

namespace orvelle::db {

namespace {

using Type = TZODAVEExprTokenType;
using Op = TZODAVEExprOperator;

bool IsComparisonToken(const TZODAVEExprToken& token) {
  return (token.TokenType() == Type::etBINARY || token.TokenType() == Type::etCOMPARE) &&
         token.TokenOperator() >= Op::eoEQ && token.TokenOperator() <= Op::eoLE;
}

bool IsSubSelectPredicate(const TZODAVEExprToken& token) {
  const Op op = token.TokenOperator();
  return op == Op::eoSUBIN || op == Op::eoNOTSUBIN || op == Op::eoSUBEXISTS || op == Op::eoNOTSUBEXISTS;
}

// A set of correlation names (compared without case), kept sorted.
using TableSet = std::vector<std::string>;

// Whether the first pass of this run placed the condition on its table.
bool PlacedInFirstPass(const std::vector<const TZODAVEExprToken*>& placed, const TZODAVEExprToken& condition) {
  return std::find(placed.begin(), placed.end(), &condition) != placed.end();
}

bool SetContains(const TableSet& set, const std::string& name) {
  return std::any_of(set.begin(), set.end(), [&](const std::string& n) { return rtl::SameText(n, name); });
}

// Merges b into a; true when the two named different tables.
bool MergeSets(TableSet& a, const TableSet& b) {
  if (b.empty()) return false;
  if (a.empty()) {
    a = b;
    return false;
  }
  const bool b_in_a = std::all_of(b.begin(), b.end(), [&](const std::string& n) { return SetContains(a, n); });
  const bool a_in_b = std::all_of(a.begin(), a.end(), [&](const std::string& n) { return SetContains(b, n); });
  if (b_in_a && a_in_b) return false;
  const bool multi = !(b_in_a || a_in_b);
  for (const std::string& name : b) {
    if (!SetContains(a, name)) a.push_back(name);
  }
  std::sort(a.begin(), a.end(), [](const std::string& l, const std::string& r) { return rtl::CompareText(l, r) < 0; });
  return multi;
}

std::string JoinSet(const TableSet& set) {
  std::string joined;
  for (const std::string& name : set) {
    if (!joined.empty()) joined += ";";
    joined += name;
  }
  return joined;
}

// A "?" that verification typed after what it is compared with takes that operand's size too (verification gives
// it the type only), so that its slot in the parameter exchange holds a value of that type; then its siblings'.
void SizeParameters(TZODAVEExprToken* token) {
  if (token == nullptr) return;
  std::vector<TZODAVEExprToken*> operands = {token->LeftExpToken(), token->RightExpToken()};
  for (int32_t i = 0; i < token->ArgumentCount(); ++i) operands.push_back(token->GetArgumentExpToken(i));
  for (TZODAVEExprToken* operand : operands) {
    if (operand == nullptr || !operand->IsParameter()) continue;
    for (const TZODAVEExprToken* other : operands) {
      if (other == nullptr || other->IsParameter() || other->DataType() != operand->DataType()) continue;
      if (other->DataSize() > operand->DataSize()) {
        operand->SetDataSize(other->DataSize());
        std::fill_n(operand->Value(), other->DataSize(), uint8_t{0});
        operand->SetIsNull(true);
      }
      break;
    }
  }
  for (TZODAVEExprToken* operand : operands) SizeParameters(operand);
}

// Every operand and argument names its parent; the root none.
void LinkParents(TZODAVEExprToken* token) {
  if (token == nullptr) return;
  token->SetUpperExpToken(nullptr);
  std::vector<TZODAVEExprToken*> pending{token};
  while (!pending.empty()) {
    TZODAVEExprToken* node = pending.back();
    pending.pop_back();
    std::vector<TZODAVEExprToken*> children{node->LeftExpToken(), node->RightExpToken()};
    for (int32_t i = 0; i < node->ArgumentCount(); ++i) children.push_back(node->GetArgumentExpToken(i));
    for (TZODAVEExprToken* child : children) {
      if (child == nullptr) continue;
      child->SetUpperExpToken(node);
      pending.push_back(child);
    }
  }
}

// Whether an AND is anywhere in the tree: the rating of an AND weighs its operands' costs against each other, and
// the rewrite orders its chains by them.
bool ContainsAnd(const TZODAVEExprToken* token) {
  if (token == nullptr) return false;
  if (token->TokenType() == Type::etBINARY && token->TokenOperator() == Op::eoAND) return true;
  if (ContainsAnd(token->LeftExpToken()) || ContainsAnd(token->RightExpToken())) return true;
  for (int32_t i = 0; i < token->ArgumentCount(); ++i) {
    if (ContainsAnd(token->GetArgumentExpToken(i))) return true;
  }
  return false;
}

// Whether a WHERE condition's rating counts keys and costs. They weigh a join's filters against each other, decide
// among the terms of an AND and fill the plan's lines; a condition without AND on the only table takes the same
// level, filter and rows without them, so a run without a plan leaves them uncounted (a descent of the index to
// each end of the condition's range per execution). So does an AND that one index answers whole, of equalities
// (ItemId = ? AND TransactionId = ? over an index on both) or of two bounds of one field (i >= ? AND i < ?): its
// filter is that index's range whatever its terms' levels, and counting its terms would descend the index twice
// more per term and execution.
// key_equalities tells whether it was such an AND of equalities.
bool RatedWithCosts(bool joined, bool plan, TZODAVECursor& cursor, TZODAVEExprToken* condition,
                    bool& key_equalities) {
  key_equalities = false;
  if (joined || plan || !ContainsAnd(condition)) return joined || plan;
  key_equalities = FitsKeyEqualities(cursor, *condition);
  return !key_equalities && !FitsBoundsRange(cursor, *condition);
}

// Pairs the constants of a rewritten AND chain of equalities with what they were folded from, node by node (the
// rewrite keeps the chain's shape and order): each term is column = parameter or column = constant on both sides,
// a plain = (a text compared as a filter pattern would have become another kind of comparison), and each constant
// folded from a parameter is linked to it, so that a reset of the filter evaluates it again. False for any other
// tree; links made before a mismatch stay, and only a reset reads them.
bool LinkFoldedParameters(const TZODAVEExprToken* original, TZODAVEExprToken* rewritten) {
  if (original == nullptr || rewritten == nullptr) return false;
  const bool original_and = original->TokenType() == Type::etBINARY && original->TokenOperator() == Op::eoAND;
  const bool rewritten_and = rewritten->TokenType() == Type::etBINARY && rewritten->TokenOperator() == Op::eoAND;
  if (original_and || rewritten_and) {
    return original_and && rewritten_and &&
           LinkFoldedParameters(original->LeftExpToken(), rewritten->LeftExpToken()) &&
           LinkFoldedParameters(original->RightExpToken(), rewritten->RightExpToken());
  }
  const auto is_equality = [](const TZODAVEExprToken& token) {
    return token.TokenType() == Type::etBINARY && token.TokenOperator() == Op::eoEQ &&
           token.LeftExpToken() != nullptr && token.LeftExpToken()->TokenType() == Type::etFIELD &&
           token.RightExpToken() != nullptr && token.RightExpToken()->TokenType() == Type::etCONST;
  };
  if (!is_equality(*original) || !is_equality(*rewritten)) return false;
  TZODAVEExprToken* value = original->RightExpToken();
  if (value->IsParameter()) rewritten->RightExpToken()->SetParamExpToken(value);
  return true;
}

// The term of a range over one field whose rewrite does not depend on its values: the field compared by =, >, >=,
// < or <= with a constant, or the field BETWEEN two constants. Its field, or null for any other term.
const TZODAVEExprToken* RangeTermField(const TZODAVEExprToken& term) {
  const auto is_constant = [](const TZODAVEExprToken* token) {
    return token != nullptr && token->TokenType() == Type::etCONST;
  };
  const auto is_field = [](const TZODAVEExprToken* token) {
    return token != nullptr && token->TokenType() == Type::etFIELD;
  };
  const Op op = term.TokenOperator();
  if (term.TokenType() == Type::etBINARY && op >= Op::eoEQ && op <= Op::eoLE && op != Op::eoNE) {
    return is_field(term.LeftExpToken()) && is_constant(term.RightExpToken()) ? term.LeftExpToken() : nullptr;
  }
  if (term.TokenType() == Type::etEXTBINARY && op == Op::eoBETWEEN && term.ArgumentCount() == 3) {
    const TZODAVEExprToken* field = term.GetArgumentExpToken(0);
    return is_field(field) && is_constant(term.GetArgumentExpToken(1)) && is_constant(term.GetArgumentExpToken(2))
               ? field
               : nullptr;
  }
  return nullptr;
}

// The constants of a range term: the right side of a comparison, the bounds of a BETWEEN.
template <typename Visit>
void ForRangeConstants(const TZODAVEExprToken& term, Visit visit) {
  if (term.TokenType() == Type::etEXTBINARY) {
    visit(term.GetArgumentExpToken(1), term.GetArgumentExpToken(2));
  } else {
    visit(term.RightExpToken(), nullptr);
  }
}

// Pairs the constants of a rewritten range with what they were folded from, as LinkFoldedParameters does for a
// chain of equalities: the condition is one range term, or an AND of two (the rewrite keeps their shape and
// order), and each constant folded from a parameter is linked to it. False for any other tree.
bool LinkFoldedRangeParameters(const TZODAVEExprToken* original, TZODAVEExprToken* rewritten) {
  if (original == nullptr || rewritten == nullptr) return false;
  const auto is_and = [](const TZODAVEExprToken& token) {
    return token.TokenType() == Type::etBINARY && token.TokenOperator() == Op::eoAND;
  };
  const auto link_term = [](const TZODAVEExprToken* from, TZODAVEExprToken* to) {
    if (from == nullptr || to == nullptr || from->TokenType() != to->TokenType() ||
        from->TokenOperator() != to->TokenOperator() || RangeTermField(*from) == nullptr ||
        RangeTermField(*to) == nullptr) {
      return false;
    }
    ForRangeConstants(*from, [&](TZODAVEExprToken* first, TZODAVEExprToken* second) {
      ForRangeConstants(*to, [&](TZODAVEExprToken* first_to, TZODAVEExprToken* second_to) {
        if (first->IsParameter()) first_to->SetParamExpToken(first);
        if (second != nullptr && second->IsParameter()) second_to->SetParamExpToken(second);
      });
    });
    return true;
  };
  if (is_and(*original) || is_and(*rewritten)) {
    return is_and(*original) && is_and(*rewritten) &&
           link_term(original->LeftExpToken(), rewritten->LeftExpToken()) &&
           link_term(original->RightExpToken(), rewritten->RightExpToken());
  }
  return link_term(original, rewritten);
}

// Whether every constant of a range (one term or an AND of two) is held by its field's type as the rewrite types
// it: present, valid and of the field's type, sub-type and decimals, the field no text. A parameter's next value
// is then typed by the constant it goes into exactly as a fresh rewrite would type it by the field.
bool RangeConstantsHeld(const TZODAVEExprToken& tokens) {
  const auto held = [](const TZODAVEExprToken* term) {
    const TZODAVEExprToken* field = term != nullptr ? RangeTermField(*term) : nullptr;
    if (field == nullptr || field->DataType() == kDataTypeString) return false;
    const auto typed = [field](const TZODAVEExprToken* constant) {
      return constant == nullptr || (!constant->IsNull() && !constant->InvalidValue() &&
                                     constant->DataType() == field->DataType() &&
                                     constant->SubType() == field->SubType() &&
                                     constant->DataDecimals() == field->DataDecimals());
    };
    bool all = false;
    ForRangeConstants(*term, [&](const TZODAVEExprToken* first, const TZODAVEExprToken* second) {
      all = first != nullptr && typed(first) && typed(second);
    });
    return all;
  };
  if (tokens.TokenType() == Type::etBINARY && tokens.TokenOperator() == Op::eoAND) {
    return held(tokens.LeftExpToken()) && held(tokens.RightExpToken());
  }
  return held(&tokens);
}

// Whether a constant of the chain is a text the rewrite would compare as a filter pattern (ending in "*"): its
// equality would then be rewritten into another kind of comparison than the kept one.
bool HoldsFilterPattern(const TZODAVEExprToken* token) {
  if (token == nullptr) return false;
  if (token->TokenType() == Type::etCONST) {
    if (token->IsNull() || token->DataType() != kDataTypeString || token->Value() == nullptr) return false;
    // A pattern holds the wildcard: most texts are told by that alone, without a copy of the text.
    const auto* text = reinterpret_cast<const char*>(token->Value());
    const auto size = static_cast<std::size_t>(std::max(token->DataSize(), 0));
    return std::memchr(text, '*', size) != nullptr && IsPartialMatchPattern(token->StringValue(), '*', {});
  }
  return HoldsFilterPattern(token->LeftExpToken()) || HoldsFilterPattern(token->RightExpToken());
}

// The cost a filter of prepared would have on cursor: that of a probe filter over a copy (whose nodes name their
// own parents), dropped again.
int64_t ScanFilterCost(TZODAVECursor& cursor, const TZODAVEExprToken& prepared) {
  TZODAVEExprToken* probe = CopyExpressionTree(&prepared);
  LinkParents(probe);
  const int32_t handle = cursor.AddFilter({}, probe, /*free_tokens=*/true, {}, /*use_existing=*/false,
                                          /*calculate_costs=*/true, /*case_insensitive=*/false,
                                          /*no_partial_match=*/true);
  const TZODAVEExprToken* tokens = cursor.FindFilter(handle)->FilterTokens();
  const int64_t cost = tokens != nullptr ? tokens->OptimizeCost() : 0;
  cursor.DropFilter(handle);
  return cost;
}

}  // namespace

// ----- Verification -----

void TZODAVEQueryManager::VerifyCondition(TZODAVEExprToken* condition, bool allow_unknown_types,
                                          bool setup_parameters) {
  if (condition == nullptr) return;
  TZODAVEExprVerifier& verifier = Verifier();
  verifier.SetOnVerifyField({this, [this](TZODAVEExprToken& token) { return ResolveConditionField(token); }});
  verifier.VerifyExpression(condition, /*transform_booleans=*/true, allow_unknown_types, setup_parameters);
  if (setup_parameters) SizeParameters(condition);
  if (condition->DataType() != kDataTypeBoolean) {
    verifier.ExpectedTypesError(*condition, {kDataTypeBoolean}, {condition->SubType()});
  }
}

void TZODAVEQueryManager::VerifyWhereExpression(bool allow_unknown_types, bool setup_parameters) {
  VerifyCondition(FWhereExpressionTokens.get(), allow_unknown_types, setup_parameters);
}

void TZODAVEQueryManager::VerifyScanExpression(bool allow_unknown_types, bool setup_parameters) {
  VerifyCondition(FScanExpressionTokens.get(), allow_unknown_types, setup_parameters);
}

// ----- The condition trees -----

void TZODAVEQueryManager::AddWhereCondition(TZODAVEExprToken* condition) {
  TZODAVEExprToken* tree = FWhereExpressionTokens.release();
  AppendAndCondition(tree, condition);
  FWhereExpressionTokens.reset(tree);
  FHasWhereExpression = FWhereExpressionTokens.get() != nullptr;
}

void TZODAVEQueryManager::AddScanExpression(TZODAVEExprToken* condition) {
  TZODAVEExprToken* tree = FScanExpressionTokens.release();
  AppendAndCondition(tree, condition);
  FScanExpressionTokens.reset(tree);
  FHasScanExpressions = FScanExpressionTokens.get() != nullptr;
}

void TZODAVEQueryManager::AddTempScanExpression(TZODAVEExprToken* condition) {
  TZODAVEExprToken* tree = FTempScanExpressionTokens.release();
  AppendAndCondition(tree, condition);
  FTempScanExpressionTokens.reset(tree);
  FHasTempScanExpressions = FTempScanExpressionTokens.get() != nullptr;
}

// ----- Table sets -----

bool TZODAVEQueryManager::GetReferencedTables(TZODAVEExprToken* expression, std::string& tables) {
  std::vector<std::string> set;
  const bool multi = CollectReferencedTables(expression, set);
  tables = JoinSet(set);
  return multi;
}

bool TZODAVEQueryManager::CollectReferencedTables(TZODAVEExprToken* token, std::vector<std::string>& set) {
  set.clear();
  if (token == nullptr) return false;
  switch (token->TokenType()) {
    case Type::etFIELD: {
      if (IsCannedSubQueryColumn(*token)) return false;
      if (token->SourceAlias().empty()) ResolveConditionField(*token);
      if (!token->SourceAlias().empty()) set.push_back(token->SourceAlias());
      return false;
    }
    case Type::etCONST:
    case Type::etNULL:
      return false;
    case Type::etUNARY:
      return CollectReferencedTables(token->LeftExpToken(), set);
    case Type::etBINARY:
    case Type::etCOMPARE: {
      std::vector<std::string> right;
      const bool left_multi = CollectReferencedTables(token->LeftExpToken(), set);
      const bool right_multi = CollectReferencedTables(token->RightExpToken(), right);
      const bool both_columns = !set.empty() && !right.empty();
      const bool merged_multi = MergeSets(set, right);
      // A comparison between columns of two tables is a join condition, not a multi-table expression.
      if (IsComparisonToken(*token) && both_columns) return left_multi || right_multi;
      return left_multi || right_multi || merged_multi;
    }
    default: {
      bool multi = IsSubSelectPredicate(*token);
      std::vector<std::string> argument;
      const auto merge = [&](TZODAVEExprToken* operand) {
        if (operand == nullptr) return;
        multi = CollectReferencedTables(operand, argument) || multi;
        multi = MergeSets(set, argument) || multi;
      };
      merge(token->LeftExpToken());
      merge(token->RightExpToken());
      for (int32_t i = 0; i < token->ArgumentCount(); ++i) merge(token->GetArgumentExpToken(i));
      return multi;
    }
  }
}

// ----- Execution -----

void TZODAVEQueryManager::ResetWhereState(bool keep_where_filter) {
  FWhereCostSet = false;
  FTotalWhereCost = 0;
  FWherePlacedInFirstPass.clear();
  ResetSourceJoinFilters();
  if (!keep_where_filter) FKeptWhereFilter.reset();
  for (int32_t i = 0; i < FSourceTables.Count(); ++i) {
    TZODAVESourceTable& table = SourceTable(i);
    if (table.Cursor() != nullptr && table.Cursor()->IsOpen()) {
      // An INSERT's target is appended to, never walked: without a filter nothing is dropped, and each append
      // places the cursor itself (a failed one puts it back where it stood).
      if (FQueryType == kStatementInsert && !table.Cursor()->IsRemote() && table.Cursor()->FilterCount() == 0) {
        table.ClearEndFlags();
        continue;
      }
      if (FKeptWhereFilter.has_value() && FKeptWhereFilter->table == &table) {
        TZODAVECursor& cursor = *table.Cursor();
        // Kept only while it is the cursor's one filter, the one this statement made.
        if (SourcesPlacedByRowWalk() && !cursor.IsRemote() && cursor.FilterCount() == 1 &&
            cursor.FilterHandles().FindObject(FKeptWhereFilter->handle) == FKeptWhereFilter->filter) {
          FKeptWhereFilter->renewed = false;
          table.ClearEndFlags();
          continue;
        }
        FKeptWhereFilter.reset();
      }
      if (SourcesPlacedByRowWalk()) {
        table.Cursor()->DropFiltersUnplaced();
      } else {
        table.Cursor()->DropFilter(0);
      }
    }
    table.ClearEndFlags();
  }
  FHasTempScanExpressions = false;
  FTempScanExpressionTokens.reset();
  // The result cursor's filters went with the drops above (live) or go when the result is emptied (canned).
  FSubSelectFilterHandle = 0;
}

void TZODAVEQueryManager::ApplyWhereConditions(bool first_pass) {
  if (!FHasWhereExpression || FWhereExpressionTokens.get() == nullptr) return;
  WriteWhereHeader(first_pass);
  ApplyWhereNode(first_pass, *FWhereExpressionTokens.get());
}

void TZODAVEQueryManager::ApplyWhereNode(bool first_pass, TZODAVEExprToken& node) {
  // A condition the first pass placed is done; its tables, the same for the same tree, are not collected again.
  if (!first_pass && PlacedInFirstPass(FWherePlacedInFirstPass, node)) return;
  // A kept filter's condition is on the table it was placed on before: the same tree names the same tables.
  if (first_pass && FKeptWhereFilter.has_value() && FKeptWhereFilter->condition == &node &&
      !FKeptWhereFilter->renewed) {
    OptimizeWhereCondition(first_pass, node, *FKeptWhereFilter->table);
    return;
  }
  std::string tables;
  const bool multi = GetReferencedTables(&node, tables);
  if (multi) {
    // The preparation left only ANDs of conditions on one table each here.
    if (node.TokenType() != Type::etBINARY || node.TokenOperator() != Op::eoAND) {
      FStatementManager.ExecuteError("Internal error: table filter error");
    }
    ApplyWhereNode(first_pass, *node.LeftExpToken());
    ApplyWhereNode(first_pass, *node.RightExpToken());
    return;
  }
  TZODAVESourceTable* table = WhereTable(tables);
  if (table == nullptr) {
    FStatementManager.ExecuteError("Internal error: table correlation name " + tables +
                                   " referenced in WHERE clause is not defined in the FROM clause");
  }
  OptimizeWhereCondition(first_pass, node, *table);
}

TZODAVESourceTable* TZODAVEQueryManager::WhereTable(std::string_view correlation_name) const {
  if (FSourceTables.Count() == 0) return nullptr;
  // A condition without columns goes to the first table.
  if (correlation_name.empty()) return &SourceTable(0);
  for (int32_t i = 0; i < FSourceTables.Count(); ++i) {
    if (rtl::SameText(SourceTable(i).AliasName(), correlation_name)) return &SourceTable(i);
  }
  return nullptr;
}

void TZODAVEQueryManager::OptimizeWhereCondition(bool first_pass, const TZODAVEExprToken& condition,
                                                 TZODAVESourceTable& table) {
  // Placed by the first pass: nothing left to do here.
  if (!first_pass && PlacedInFirstPass(FWherePlacedInFirstPass, condition)) return;
  if (first_pass && RenewKeptWhereFilter(condition, table)) {
    FWherePlacedInFirstPass.push_back(&condition);
    return;
  }
  TZODAVECursor& cursor = *table.Cursor();
  const auto locale = static_cast<uint32_t>(FLocaleID);
  const TZODAVEEvaluateFieldEvent reader{
      [this](const uint8_t* /*record_data*/, TZODAVEExprToken& token) { ReadSourceColumnValue(token); }};
  // The filter's copy: constant parts evaluated, comparisons rewritten for the indexes.
  TZODAVEExprTreeHolder prepared(OptimizeExpressionTree(const_cast<TZODAVEExprToken*>(&condition), locale,
                                                        /*case_insensitive=*/false, /*no_partial_match=*/true,
                                                        reader));
  if (prepared.get() == nullptr) FStatementManager.ExecuteError("Internal error: table filter error");
  if (FIsLiveResult || FSimpleFunctionResult) {
    AddWhereFilter(condition, prepared.release(), table, /*count_cost=*/false);
    return;
  }
  const bool joined = FSourceTables.Count() > 1;
  TZODAVEOptimizeLevel level = TZODAVEOptimizeLevel::olNone;
  bool with_costs = true;
  bool key_equalities = false;
  {
    TZODAVEReadFrame frame(cursor);
    with_costs = RatedWithCosts(joined, FStatementManager.GeneratePlan(), cursor, prepared.get(), key_equalities);
    level = cursor.GetExpressionOptimizeLevel(prepared.get(), with_costs);
    frame.End();
  }
  const bool optimizable = level != TZODAVEOptimizeLevel::olNone;
  // Optimizable conditions go in the first pass, the others in the second.
  if (optimizable != first_pass) return;
  if (first_pass) FWherePlacedInFirstPass.push_back(&condition);
  if (joined && IsOuterJoinTarget(table)) {
    // Applied before the join it would remove the rows the outer join pads with NULLs.
    AddTempScanExpression(prepared.release());
    AddPlanLine("The expression:");
    AddPlanLine("");
    AddPlanLine(ExpressionToSQLText(&condition));
    AddPlanLine("");
    AddPlanLine("will be applied to each candidate row in the result set as the result set is generated due to the " +
                table.TableName() + " table (" + table.AliasName() + ") being the target of an OUTER join");
    AddPlanLine("");
    return;
  }
  if (optimizable) {
    // A SELECT holds its sources' read locks from their refresh until its filters are in place (ExecuteSelect):
    // the table is as it was when the tree was rated just now, and the filter takes that rating.
    // Rated without costs, a one-table condition is an AND of equalities one index answers, a range of one field
    // (one term, or two bounds one index walk answers) or some other tree without AND; only the first two are kept.
    const bool range = !key_equalities && !with_costs;
    const bool keep = (key_equalities || range) && KeepsWhereFilter(condition, *prepared.get(), table, range);
    const int32_t handle = AddWhereFilter(condition, prepared.release(), table, /*count_cost=*/true,
                                          FQueryType == kStatementSelect ? &level : nullptr, with_costs);
    if (keep) {
      FKeptWhereFilter = KeptWhereFilter{.condition = &condition,
                                         .table = &table,
                                         .handle = handle,
                                         .filter = cursor.FilterHandles().FindObject(handle),
                                         .level = level,
                                         .range = range,
                                         .renewed = true};
    }
    return;
  }
  // An un-optimizable condition in a join is applied before it when its scan costs no more than the optimized
  // filters already applied; with none applied yet there is no cost to compare, and the scan's is not asked for.
  if (joined && (!FWhereCostSet || ScanFilterCost(cursor, *prepared.get()) <= FTotalWhereCost)) {
    AddWhereFilter(condition, prepared.release(), table, /*count_cost=*/true);
    return;
  }
  // An un-optimizable condition is tested row by row.
  AddTempScanExpression(prepared.release());
  AddPlanLine("The expression:");
  AddPlanLine("");
  AddPlanLine(ExpressionToSQLText(&condition));
  AddPlanLine("");
  AddPlanLine("is UN-OPTIMIZED and will be applied to each candidate row in the " + table.TableName() + " table (" +
              table.AliasName() + ") as the result set is generated");
  AddPlanLine("");
}

int32_t TZODAVEQueryManager::AddWhereFilter(const TZODAVEExprToken& condition, TZODAVEExprToken* prepared,
                                            TZODAVESourceTable& table, bool count_cost,
                                            const TZODAVEOptimizeLevel* rated, bool rated_with_costs) {
  TZODAVECursor& cursor = *table.Cursor();
  const int32_t handle =
      rated != nullptr
          ? cursor.AddRatedFilter(prepared, *rated, rated_with_costs)
          : cursor.AddFilter({}, prepared, /*free_tokens=*/true, {}, /*use_existing=*/false,
                             /*calculate_costs=*/true, /*case_insensitive=*/false, /*no_partial_match=*/true);
  const TZODAVEFilter& filter = *cursor.FindFilter(handle);
  const TZODAVEExprToken* tokens = filter.FilterTokens();
  const int64_t cost = tokens != nullptr ? tokens->OptimizeCost() : 0;
  const int32_t covered = tokens != nullptr ? tokens->OptimizeCount() : 0;
  if (count_cost) {
    FWhereCostSet = true;
    FTotalWhereCost += cost;
  }
  if (FStatementManager.GeneratePlan()) {
    AddPlanLine("The expression:");
    AddPlanLine("");
    AddPlanLine(ExpressionToSQLText(&condition));
    AddPlanLine("");
    AddPlanLine(std::string(filter.Rewritten() ? "has been rewritten and is " : "is ") +
                std::string(OptimizeLevelText(filter.OptimizeLevel())) + ", covers " + std::to_string(covered) +
                " rows or index keys, costs " + std::to_string(cost) + " bytes, and will be applied to the " +
                table.TableName() + " table (" + table.AliasName() + ") before any joins");
    AddPlanLine("");
  }
  if (SourcesPlacedByRowWalk()) {
    cursor.ActivateFilterUnplaced(handle);
  } else {
    cursor.ActivateFilter(handle);
  }
  return handle;
}

bool TZODAVEQueryManager::KeepsWhereFilter(const TZODAVEExprToken& condition, TZODAVEExprToken& prepared,
                                           TZODAVESourceTable& table, bool range) {
  // One table, a canned result without a plan, parameters whose types the conditions were verified with (kept only
  // for conditions typed by their tokens' types alone), no sub-query: nothing else decides how the condition is
  // rewritten and rated from one execution to the next but the parameters' values.
  return FQueryType == kStatementSelect && SourcesPlacedByRowWalk() && FSourceTables.Count() == 1 &&
         !FStatementManager.GeneratePlan() && FStatementManager.ParametersCount() > 0 &&
         !FVerifiedParameterTypes.empty() && FSubQueries.Count() == 0 && FMergeQueries.Count() == 0 &&
         FParentQuery == nullptr && !table.Cursor()->IsRemote() &&
         (range ? LinkFoldedRangeParameters(&condition, &prepared) && RangeConstantsHeld(prepared)
                : LinkFoldedParameters(&condition, &prepared));
}

bool TZODAVEQueryManager::RenewKeptWhereFilter(const TZODAVEExprToken& condition, TZODAVESourceTable& table) {
  if (!FKeptWhereFilter.has_value() || FKeptWhereFilter->condition != &condition ||
      FKeptWhereFilter->table != &table || FKeptWhereFilter->renewed) {
    return false;
  }
  KeptWhereFilter& kept = *FKeptWhereFilter;
  TZODAVECursor& cursor = *table.Cursor();
  TZODAVEHandleObject* const held = cursor.FilterHandles().FindObject(kept.handle);
  if (held == nullptr || held != kept.filter) {
    DropUnrenewedWhereFilter();
    return false;
  }
  // The object under the handle is the filter this statement added (compared above): no look-up by type again.
  TZODAVEFilter& filter = *static_cast<TZODAVEFilter*>(held);
  const auto drop = [&] {
    FKeptWhereFilter.reset();
    cursor.DropFiltersUnplaced();
  };
  try {
    const auto locale = static_cast<uint32_t>(FLocaleID);
    const TZODAVEEvaluateFieldEvent reader{
        [this](const uint8_t* /*record_data*/, TZODAVEExprToken& token) { ReadSourceColumnValue(token); }};
    // The check of an AND of equalities below hands its terms and index to the build of the same tree that follows.
    const KeyEqualitiesScope key_equalities;
    // Every constant takes its parameter's value, typed as the rewrite types it, and every set of the last build
    // goes: the build below reads the index as the table is now.
    filter.ResetFilterExpression(nullptr, reader, locale, /*force_reset=*/true);
    TZODAVEExprToken& tokens = *filter.FilterTokens();
    // The values must give the tree the rewrite and the rating would give it afresh: no filter pattern, still an
    // AND one index answers, the same level. A rating without costs looks at the tree's shape and the table's
    // indexes, never at the constants' values: the filter's own level, which the cursor rates again whenever its
    // indexes change (RateFiltersAgain), is the level a rating of the renewed tree gives.
    bool same = !HoldsFilterPattern(&tokens) && filter.OptimizeLevel() == kept.level;
    if (same) {
      TZODAVEReadFrame frame(cursor);
      // A range stays one: its constants held by the field's type, its two bounds (if two) one index walk.
      same = kept.range ? RangeConstantsHeld(tokens) && (tokens.TokenOperator() != Op::eoAND ||
                                                          FitsBoundsRange(cursor, tokens))
                        : FitsKeyEqualities(cursor, tokens);
      frame.End();
    }
    if (!same) {
      drop();
      return false;
    }
    kept.renewed = true;
    cursor.ActivateFilterUnplaced(kept.handle);
    FWhereCostSet = true;
    FTotalWhereCost += tokens.OptimizeCost();
  } catch (...) {
    // Whatever failed, nothing of a half-renewed filter stays for the next execution.
    if (FKeptWhereFilter.has_value()) {
      try {
        drop();
      } catch (...) {  // NOLINT(bugprone-empty-catch): the renewal's own error is the one to report.
      }
    }
    throw;
  }
  return true;
}

void TZODAVEQueryManager::DropUnrenewedWhereFilter() {
  if (!FKeptWhereFilter.has_value() || FKeptWhereFilter->renewed) return;
  TZODAVECursor* cursor = FKeptWhereFilter->table->Cursor();
  const int32_t handle = FKeptWhereFilter->handle;
  const TZODAVEBaseObject* filter = FKeptWhereFilter->filter;
  FKeptWhereFilter.reset();
  if (cursor != nullptr && cursor->IsOpen() && cursor->FilterHandles().FindObject(handle) == filter) {
    cursor->DropFilter(handle);
  }
}

bool TZODAVEQueryManager::SourcesPlacedByRowWalk() const {
  // A live result is the source cursor itself, placed where its filters leave it; UPDATE and DELETE walk their
  // targets with their own reads.
  return FQueryType == kStatementSelect && !FIsLiveResult;
}

}  // namespace orvelle::db
