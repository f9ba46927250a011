// A filter scan's tree with its number comparisons decided from the fields' slots.
#include "db/engine/cursor/filter_scan_terms.h"

#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/field_buffer.h"

namespace orvelle::db {

namespace {

using Op = TZODAVEExprOperator;
using Type = TZODAVEExprTokenType;

// A token whose buffer holds the 16-bit verdict the evaluator leaves there (what the scan reads as its result).
bool ScanTermHoldsVerdict(const TZODAVEExprToken& token) { return token.Value() != nullptr && token.ValueBufferSize() >= 2; }

// Splits nested ANDs into their terms, left before right, so evaluation order is kept. Anything
// else stays whole: A AND (B OR C) gives two terms. An AND without room for a verdict is not split
// either.
void CollectFilterScanTerms(TZODAVEExprToken* tree, std::vector<TZODAVEExprToken*>& terms) {
  if (tree->TokenType() == Type::etBINARY && tree->TokenOperator() == Op::eoAND && tree->LeftExpToken() != nullptr &&
      tree->RightExpToken() != nullptr && ScanTermHoldsVerdict(*tree)) {
    CollectFilterScanTerms(tree->LeftExpToken(), terms);
    CollectFilterScanTerms(tree->RightExpToken(), terms);
    return;
  }
  terms.push_back(tree);
}

}  // namespace

// Splits the tree, then tries to turn each comparison of a number field with a constant into a
// direct test on the record's slot. Other terms stay with the evaluator. REQUIRES: tree is not
// null.
TZODAVEFilterScanTerms::TZODAVEFilterScanTerms(TZODAVEExprToken* tree, const FieldLookup& field_of) {
  std::vector<TZODAVEExprToken*> tokens;
  CollectFilterScanTerms(tree, tokens);
  bool any_direct = false;
  bool all_hold_verdicts = true;
  std::vector<TZODAVEExprToken*> marked;  // The direct terms' tokens, which the evaluator would have unmarked.
  for (TZODAVEExprToken* token : tokens) {
    Term term{token, false, {}};
    // Drops the top bit of the operator byte, so an operator carrying it is matched by the range
    // check below and passed to the slot test as its plain comparison.
    const auto op = static_cast<Op>(static_cast<uint8_t>(token->TokenOperator()) & 0x7Fu);
    TZODAVEExprToken* left = token->LeftExpToken();
    TZODAVEExprToken* right = token->RightExpToken();
    const bool comparison = (token->TokenType() == Type::etBINARY || token->TokenType() == Type::etCOMPARE) &&
                            op >= Op::eoEQ && op <= Op::eoLE && left != nullptr && right != nullptr &&
                            ScanTermHoldsVerdict(*token);
    if (comparison) {
      // Either side may hold the field. For 5 < Field, field_left is false and goes to the slot
      // test, which needs it to keep the operands' order. Two fields fail the constant check
      // below.
      const bool field_left = left->TokenType() == Type::etFIELD;
      TZODAVEExprToken& field = field_left ? *left : *right;
      const TZODAVEExprToken& constant = field_left ? *right : *left;
      // The constant is taken once, here, so it must already have a valid value that is not null
      // and a buffer as wide as its type.
      const bool constant_fixed = constant.TokenType() == Type::etCONST && !constant.IsNull() &&
                                  !constant.InvalidValue() && IsSlotNumberType(constant.DataType()) &&
                                  constant.Value() != nullptr &&
                                  constant.ValueBufferSize() >= FixedDataTypeSize(constant.DataType());
      const TZODAVEFieldDefinition* definition =
          field.TokenType() == Type::etFIELD && constant_fixed ? field_of(field.FieldNumber()) : nullptr;
      // The token's type must agree with the table's definition, and the slot must be wide enough
      // for the number, because the test reads the record's bytes directly.
      if (definition != nullptr && definition->DataType == field.DataType() &&
          IsSlotNumberType(definition->DataType) && definition->DataSize >= FixedDataTypeSize(definition->DataType)) {
        term.direct = true;
        term.comparison =
            Direct{definition->Offset, TZODAVESlotNumberTest::Of(definition->DataType, op, field_left, constant)};
        // Only collected at this point: if the split is given up below, the evaluator runs the
        // whole tree and its tokens must be left as they were.
        marked.push_back(token);
        marked.push_back(&field);
        any_direct = true;
      }
    }
    // One term without a readable verdict is enough to give up the split, even if other terms are
    // direct.
    all_hold_verdicts = all_hold_verdicts && (term.direct || ScanTermHoldsVerdict(*token));
    terms_.push_back(term);
  }
  // Judged term by term only where each term's verdict reads as the tree's AND reads it.
  if (!any_direct || !all_hold_verdicts) {
    terms_.assign(1, Term{tree, false, {}});
    return;
  }
  for (TZODAVEExprToken* token : marked) token->SetInvalidValue(false);
}

bool TZODAVEFilterScanTerms::Decide(const Direct& comparison, const uint8_t* record) {
  // The offset leads to the slot's null indicator, not to the value, so the test sees both.
  return comparison.test.Decide(record + comparison.offset);
}

// Stops at the first term that fails, so later terms are not evaluated for that record. After a
// fallback the list holds the whole tree as its single term.
bool TZODAVEFilterScanTerms::Passes(const uint8_t* record, const TermEvaluator& evaluate) const {
  for (const Term& term : terms_) {
    if (!(term.direct ? Decide(term.comparison, record) : evaluate(term.token, record))) return false;
  }
  return true;
}

// Zero means that the evaluator decides every record through the whole tree.
int32_t TZODAVEFilterScanTerms::DirectTerms() const {
  int32_t count = 0;
  for (const Term& term : terms_) count += term.direct ? 1 : 0;
  return count;
}

}  // namespace orvelle::db
