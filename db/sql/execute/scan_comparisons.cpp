// A walk's row condition with its number comparisons judged from the columns' slots.
#include "db/sql/execute/scan_comparisons.h"

#include <optional>
#include <typeinfo>
#include <utility>

#include "db/engine/cursor/cursor.h"
#include "db/engine/definitions/field_types.h"
#include "db/lib/base/data_type_codes.h"
#include "db/sql/statement/statement_objects.h"

namespace orvelle::db {

namespace {

using Op = TZODAVEExprOperator;
using Type = TZODAVEExprTokenType;

// Walks the AND tree left operand first, so the terms keep the order they have in the condition:
// (a AND b) AND c gives a, b, c, while a AND (b OR c) gives a and the whole OR. An AND that lacks
// an operand is kept as one term.
void CollectScanTerms(TZODAVEExprToken* condition, std::vector<TZODAVEExprToken*>& terms) {
  if (condition->TokenType() == Type::etBINARY && condition->TokenOperator() == Op::eoAND &&
      condition->LeftExpToken() != nullptr && condition->RightExpToken() != nullptr) {
    CollectScanTerms(condition->LeftExpToken(), terms);
    CollectScanTerms(condition->RightExpToken(), terms);
    return;
  }
  terms.push_back(condition);
}

// The source table a column token reads from; null for any other data source.
const TZODAVESourceTable* ScanSourceTable(const TZODAVEExprToken& token) {
  TZODAVEBaseObject* source = token.DataSource();
  // The null test must come first, since typeid on a dereferenced null pointer throws. The exact
  // type match is what makes the static_cast below valid.
  if (source == nullptr || typeid(*source) != typeid(TZODAVESourceTable)) return nullptr;
  return static_cast<const TZODAVESourceTable*>(source);
}

}  // namespace

// Sorts each term once, before rows are judged. The terms keep borrowed pointers to tokens and
// tables, so these must outlive this object.
TZODAVEScanComparisons::TZODAVEScanComparisons(std::initializer_list<TZODAVEExprToken*> conditions,
                                               std::function<bool(TZODAVEExprToken*)> evaluate)
    : evaluate_(std::move(evaluate)) {
  std::vector<TZODAVEExprToken*> tokens;
  for (TZODAVEExprToken* condition : conditions) {
    if (condition != nullptr) CollectScanTerms(condition, tokens);
  }
  for (TZODAVEExprToken* token : tokens) {
    Term term{token, false, {}};
    // Drops the operator's top bit for the range test below, which relies on the six comparison
    // operators having adjacent values.
    const auto op = static_cast<Op>(static_cast<uint8_t>(token->TokenOperator()) & 0x7Fu);
    TZODAVEExprToken* left = token->LeftExpToken();
    TZODAVEExprToken* right = token->RightExpToken();
    const bool comparison = (token->TokenType() == Type::etBINARY || token->TokenType() == Type::etCOMPARE) &&
                            op >= Op::eoEQ && op <= Op::eoLE && left != nullptr && right != nullptr;
    if (comparison) {
      // With no column on the left, the right operand is tried as the column. For 5 < Qty
      // field_left is false, and Of receives it so that the operands' order is not lost.
      const bool field_left = left->TokenType() == Type::etFIELD;
      const TZODAVEExprToken& field = field_left ? *left : *right;
      const TZODAVEExprToken& constant = field_left ? *right : *left;
      const TZODAVESourceTable* table = ScanSourceTable(field);
      const bool constant_fixed = constant.TokenType() == Type::etCONST && constant.ParamExpToken() == nullptr &&
                                  !constant.IsNull() && IsSlotNumberType(constant.DataType());
      if (field.TokenType() == Type::etFIELD && table != nullptr && table->Cursor() != nullptr && constant_fixed &&
          IsSlotNumberType(field.DataType()) && field.FieldNumber() != kRecordIDFieldNum &&
          field.FieldNumber() != kRecordHashFieldNum) {
        const TZODAVEFieldDefinition& definition = table->Cursor()->GetPhysicalFieldDefinition(field.FieldNumber());
        // The slot is read by the stored type, so the token must agree with it; otherwise the term
        // stays with the evaluator.
        if (definition.DataType == field.DataType() && !definition.ExpressionField) {
          term.direct = true;
          term.comparison =
              Direct{table, definition.Offset, TZODAVESlotNumberTest::Of(definition.DataType, op, field_left, constant)};
        }
      }
    }
    terms_.push_back(term);
  }
}

bool TZODAVEScanComparisons::Judge(const Direct& comparison) {
  const TZODAVESourceTable& table = *comparison.table;
  // A NULL column (or no row of an outer join's target) against a number satisfies only <>.
  if (table.Cursor() == nullptr || table.CurRecordBuffer().empty() || table.HasNoRow()) {
    return comparison.test.op == Op::eoNE;
  }
  // The buffer is fetched on every call, so the answer follows the table's current row; only the
  // offset is fixed.
  return comparison.test.Decide(table.CurRecordBuffer().data() + comparison.offset);
}

bool TZODAVEScanComparisons::TermsHold() const {
  for (const Term& term : terms_) {
    // Stops at the first term that fails, so evaluate_ is not called for later ones. It must hold
    // a callable once any term is not direct.
    if (!(term.direct ? Judge(term.comparison) : evaluate_(term.token))) return false;
  }
  return true;
}

int32_t TZODAVEScanComparisons::DirectTerms() const {
  int32_t count = 0;
  for (const Term& term : terms_) count += term.direct ? 1 : 0;
  return count;
}

}  // namespace orvelle::db
