// The aggregate set-up of a SELECT: the kind of each aggregate column, the hidden result fields behind the
// aggregates of an aggregate expression, the hidden count and sum columns of AVG and STDDEV, and the HAVING
// condition's aggregates resolved against the result columns.
//
// Hidden columns follow the select list: first the aggregates of aggregate expressions (in the order the
// expressions name them), then per AVG one Integer "Sys__Avg__Count"n, per STDDEV one Integer "Sys__StdDev__Count"n
// and one Float "Sys__StdDev__Sum"n (n: the hidden column's own number).
#include <string>
#include <string_view>

#include "db/lib/base/data_type_codes.h"
#include "db/lib/expr/expr_rewrite.h"
#include "db/lib/expr/expr_tree.h"
#include "db/sql/statement/query_manager.h"

namespace orvelle::db {

namespace {

using Type = TZODAVEExprTokenType;
using Op = TZODAVEExprOperator;
using Kind = TZODAVEResultCalculation;

// The columns a result table holds, visible and hidden (the table format's field limit).
constexpr int32_t kMaxResultTableColumns = 1023;
constexpr uint16_t kIntegerSize = 4;
constexpr uint16_t kFloatSize = 8;

Kind AggregateKind(Op op) {
  switch (op) {
    case Op::eoSUM: return Kind::rcSum;
    case Op::eoRUNSUM: return Kind::rcRunSum;
    case Op::eoCOUNT: return Kind::rcCount;
    case Op::eoMIN: return Kind::rcMin;
    case Op::eoMAX: return Kind::rcMax;
    case Op::eoAVG: return Kind::rcAvg;
    case Op::eoSTDDEV: return Kind::rcStdDev;
    case Op::eoLIST: return Kind::rcList;
    default: return Kind::rcNone;
  }
}

bool IsAggregateFunction(const TZODAVEExprToken& token) {
  return token.TokenType() == Type::etFUNC && AggregateKind(token.TokenOperator()) != Kind::rcNone;
}

// Calls visit for every aggregate function of the tree (not descending into them), left to right.
template <class Visit>
void ForEachAggregate(TZODAVEExprToken* token, const Visit& visit) {
  if (token == nullptr) return;
  if (IsAggregateFunction(*token)) {
    visit(*token);
    return;
  }
  ForEachAggregate(token->LeftExpToken(), visit);
  ForEachAggregate(token->RightExpToken(), visit);
  for (int32_t i = 0; i < token->ArgumentCount(); ++i) ForEachAggregate(token->GetArgumentExpToken(i), visit);
}

// Turns an aggregate function node into a column node that reads result column `column` (its arguments freed).
// The node keeps the function's text as its literal, so that the plan shows the condition as written.
void MakeResultColumnReference(TZODAVEExprToken& token, const TZODAVEResultField& column,
                               TZODAVEBaseObject* marker) {
  const std::string text = ExpressionToSQLText(&token);
  for (int32_t i = 0; i < token.ArgumentCount(); ++i) {
    TZODAVEExprToken* argument = token.GetArgumentExpToken(i);
    FreeExpressionTree(argument);
    token.SetArgumentExpToken(i, nullptr);
  }
  token.SetArgumentCount(0);
  token.SetTokenType(Type::etFIELD);
  token.SetTokenOperator(Op::eoFIELD);
  token.SetTokenLiteral(text);
  token.SetFieldName(column.FResultName);
  token.SetFieldNumber(column.FResultNum);
  token.SetSourceAlias({});
  token.SetDataSource(marker);
  token.SetDataType(column.FResultDataType);
  token.SetSubType(column.FResultSubType);
  token.SetDataSize(column.FResultDataSize);
  token.SetDataDecimals(column.FResultDataDecimals);
}

}  // namespace

void TZODAVEQueryManager::SetAggregateCalculation(TZODAVEResultField& field, const TZODAVEExprToken& expression) {
  const TZODAVEExprToken* argument = expression.GetArgumentExpToken(0);
  if (ContainsAggregate(argument)) {
    Verifier().GeneralError(expression.Line(), expression.Column(), "Invalid nesting of aggregate functions");
  }
  const Kind kind = AggregateKind(expression.TokenOperator());
  field.FCalculationType = kind;
  switch (kind) {
    case Kind::rcRunSum: FHasRunSums = true; break;
    case Kind::rcAvg: FHasAvgs = true; break;
    case Kind::rcStdDev: FHasStdDevs = true; break;
    case Kind::rcList: {
      const TZODAVEExprToken* separator = expression.GetArgumentExpToken(1);
      field.FListSeparator = separator == nullptr ? "," : separator->StringValue();
      break;
    }
    default: break;
  }
  if (argument != nullptr && argument->TokenType() == Type::etFIELD) {
    field.FCountAll = kind == Kind::rcCount && argument->FieldName() == "*";
    field.FAliasName = argument->SourceAlias();
    field.FFieldName = argument->FieldName();
    field.FResultName.clear();
  } else {
    field.FIsExpression = true;
    FHasExpressions = true;
  }
}

void TZODAVEQueryManager::CollectAggregates(TZODAVEExprToken& expression) {
  if (ContainsNonAggregatedField(&expression)) {
    Verifier().GeneralError(expression.Line(), expression.Column(),
                            "Invalid use of non-aggregated column in expression");
  }
  ForEachAggregate(&expression, [this](TZODAVEExprToken& function) {
    auto* hidden = new TZODAVEResultField(*this);
    // Until the select list is resolved the hidden list holds it; the query frees it when it never gets there.
    FHiddenResultFields.Add(hidden);
    hidden->FIsHidden = true;
    hidden->FExpressionTokens.reset(CopyExpressionTree(&function));
    hidden->FExpressionLiteral = ExpressionToSQLText(&function);
    SetAggregateCalculation(*hidden, function);
    FAggregateReferences.emplace_back(&function, hidden);
  });
}

void TZODAVEQueryManager::ReplaceAggregateReferences() {
  for (auto& [function, hidden] : FAggregateReferences) MakeResultColumnReference(*function, *hidden, this);
}

void TZODAVEQueryManager::AddAggregateAuxiliaryColumns() {
  const int32_t columns = FResultFields.Count();
  for (int32_t i = 0; i < columns; ++i) {
    auto& owner = ListItem<TZODAVEResultField>(FResultFields, i);
    if (owner.FCalculationType != Kind::rcAvg && owner.FCalculationType != Kind::rcStdDev) continue;
    // Where the aggregate stands in the statement: its own item, or the function inside an aggregate expression.
    const TZODAVEExprToken* at = owner.FExpressionTokens.get();
    for (const auto& [function, hidden] : FAggregateReferences) {
      if (hidden == &owner) at = function;
    }
    const auto add = [&](std::string_view prefix, uint8_t data_type, uint16_t size) {
      const int32_t number = FResultFields.Count() + 1;
      if (number > kMaxResultTableColumns) {
        Verifier().GeneralError(at != nullptr ? at->Line() : 0, at != nullptr ? at->Column() : 0,
                                "Maximum number of columns (1023) exceeded");
      }
      auto* column = new TZODAVEResultField(*this);
      FResultFields.Add(column);
      column->FIsHidden = true;
      column->FAutoResultName = false;
      column->FResultNum = static_cast<uint16_t>(number);
      column->FResultName = std::string(prefix) + std::to_string(number);
      column->FDataType = data_type;
      column->FResultDataType = data_type;
      column->FDataSize = size;
      column->FResultDataSize = size;
      return static_cast<uint16_t>(number);
    };
    if (owner.FCalculationType == Kind::rcAvg) {
      owner.FCountNum = add("Sys__Avg__Count", kDataTypeInteger, kIntegerSize);
    } else {
      owner.FCountNum = add("Sys__StdDev__Count", kDataTypeInteger, kIntegerSize);
      owner.FSumNum = add("Sys__StdDev__Sum", kDataTypeFloat, kFloatSize);
    }
  }
}

void TZODAVEQueryManager::VerifyHavingExpression(bool result_columns) {
  TZODAVEExprToken* condition = FHavingExpressionTokens.get();
  if (condition == nullptr) return;
  TZODAVEExprVerifier& verifier = Verifier();
  if (!result_columns) {
    // Only the aggregates, whose columns are source columns, as in the select list.
    ForEachAggregate(condition, [this, &verifier](TZODAVEExprToken& function) {
      verifier.SetOnVerifyField(SelectFieldResolver());
      verifier.VerifyExpression(&function, /*transform_booleans=*/false, /*allow_unknown_types=*/true,
                                /*setup_parameters=*/true);
    });
    return;
  }
  verifier.SetOnVerifyField({this, [this](TZODAVEExprToken& token) {
                               // An aggregate already resolved to its result column.
                               if (token.DataSource() == this && token.FieldNumber() != 0) return true;
                               uint16_t number = 0;
                               const TZODAVEResultField* column =
                                   FindResultColumn(false, token.FieldName(), number, token.SourceAlias());
                               if (column == nullptr) {
                                 column = FindResultColumn(true, token.FieldName(), number, token.SourceAlias());
                               }
                               if (column == nullptr) return false;
                               token.SetFieldNumber(number);
                               token.SetDataType(column->FResultDataType);
                               token.SetSubType(column->FResultSubType);
                               token.SetDataSize(column->FResultDataSize);
                               token.SetDataDecimals(column->FResultDataDecimals);
                               token.SetDataSource(this);
                               return true;
                             }});
  verifier.VerifyExpression(condition, /*transform_booleans=*/true, /*allow_unknown_types=*/true,
                            /*setup_parameters=*/true);
  if (condition->DataType() != kDataTypeBoolean) {
    verifier.ExpectedTypesError(*condition, {kDataTypeBoolean}, {condition->SubType()});
  }
}

void TZODAVEQueryManager::ResolveHavingAggregates() {
  ForEachAggregate(FHavingExpressionTokens.get(), [this](TZODAVEExprToken& function) {
    const TZODAVEResultField* match = nullptr;
    for (int32_t i = 0; i < FResultFields.Count() && match == nullptr; ++i) {
      const auto& column = ListItem<TZODAVEResultField>(FResultFields, i);
      if (column.FCalculationType == Kind::rcNone || column.FExpressionTokens.get() == nullptr) continue;
      if (SameExpressionTree(column.FExpressionTokens.get(), &function)) match = &column;
    }
    if (match == nullptr) {
      Verifier().GeneralError(function.Line(), function.Column(),
                              "Expression in HAVING clause not found in source columns");
    }
    MakeResultColumnReference(function, *match, this);
  });
}

}  // namespace orvelle::db
