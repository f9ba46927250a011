// The filter object: creation, rating, the term-by-term build and the record upkeep.
//
// How a term's records are found (BuildTokenBitmap); each term keeps its set in its token until it is reset:
//
//   term                               set                                                      computed
//   no field (1 = 1)                   its value: every live record, or the candidates; or none  new, or candidates
//   rated olNone                       the records read and judged (among the candidates)         new, or candidates
//   NOT t                              complement of t's set, deleted slots removed               t computed / new
//   a AND b                            a's set AND b's; b is judged among a's records only        a or b / new
//   f1 = c1 AND f2 = c2 ... over the   one range of that index: the keys that begin with the      new
//   leading fields of one index        values (filter_key_equalities.h), however the terms rated
//   a OR b                             a's set OR b's                                            a or b / new
//   field op constant, etCOMPARE       key ranges of the field's index                           new
//   field [NOT] IN (c1, c2 ...)        each ci's equality (<>) ranges, ORed (ANDed); each ci      new
//                                      keeps its own set, so a changed element is the only one
//                                      read again
//   field [NOT] BETWEEN l AND u        one range (two outside ranges)                            new
//   TEXTSEARCH(text, field) = TRUE     the full-text index's word ranges (filter_text_search)    new
//
// Ranges follow the evaluator's two-valued rules: NULL <> 5 and NULL NOT IN (...) are true, a NULL text reads as
// the empty one, an ordered comparison with a NULL non-text is false. A constant the field's type cannot hold
// exactly (SmallInt < 100000, Integer > 2.5, a text longer than the field) is compared through the nearest value
// the type holds, with the operator moved to keep the answer exact.
#include "db/engine/filters/filter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "db/engine/cursor/active_index_scope.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/definitions/field_key.h"
#include "db/engine/definitions/field_types.h"
#include "db/engine/definitions/index_definition.h"
#include "db/engine/tablemanager/table_manager.h"
#include "db/lib/eval/clamped_conversion.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/expr/expr_rewrite.h"
#include "db/lib/expr/expr_tree.h"
#include "db/lib/eval/expr_value_access.h"
#include "db/lib/expr/expr_verifier.h"
#include "db/engine/cursor/filter_optimizer.h"
#include "db/engine/filters/filter_key_equalities.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::db {

namespace {

using Op = TZODAVEExprOperator;
using Type = TZODAVEExprTokenType;

bool IsConstant(const TZODAVEExprToken* token) { return token != nullptr && token->TokenType() == Type::etCONST; }

// Drops the cached sets of token and everything under it.
void FreeTermBitmaps(TZODAVEExprToken* token) {
  if (token == nullptr) return;
  token->FreeBitmap();
  FreeTermBitmaps(token->LeftExpToken());
  FreeTermBitmaps(token->RightExpToken());
  for (int32_t i = 0; i < token->ArgumentCount(); ++i) FreeTermBitmaps(token->GetArgumentExpToken(i));
}

// Drops the sets a build may have judged among its candidates: the candidates go down the left operands of ANDs
// and ORs from the root, where the ANDs and ORs and the terms read record by record (or without a field) use them.
void DropCandidateSets(TZODAVEExprToken* token) {
  for (; token != nullptr; token = token->LeftExpToken()) {
    const bool chain = token->TokenType() == Type::etBINARY &&
                       (token->TokenOperator() == Op::eoAND || token->TokenOperator() == Op::eoOR);
    if (chain || token->OptimizeLevel() == TZODAVEOptimizeLevel::olNone || !ContainsFieldReference(token)) {
      token->FreeBitmap();
    }
    if (!chain) return;
  }
}

// The keys of the active index, which field leads, whose records compare with constant by op (as ScanComparison
// takes it): from lower to upper less left_out. False when no key can (nothing to scan).
// Only the bytes of the cursor's key are cleared: an index-answered comparison builds its range per row of the
// tables before it in a join, and clearing every buffer whole (five of 4 KB) cost more than the index walk.
struct ComparisonRange {
  explicit ComparisonRange(const TZODAVECursor& cursor) {
    const std::size_t key_bytes = std::min<std::size_t>(cursor.KeySize(), kMaxKeySize);
    std::memset(lower.data(), 0, key_bytes);
    std::memset(upper.data(), 0, key_bytes);
  }
  TZODAVEKeyBuffer lower;  // Bytes past the key are never read.
  TZODAVEKeyBuffer upper;
  TZODAVECursor::LeftOutKeys left_out;
};
bool BuildComparisonRange(TZODAVECursor& cursor, ComparisonRange& range, const TZODAVEFieldDefinition& field, Op op,
                          const TZODAVEExprToken* constant, int32_t partial_length, bool keep_nulls) {
  const bool is_null = constant == nullptr || constant->IsNull();
  if (!is_null) {
    const int32_t held = cursor.EncodeConstantKey(field, *constant, range.lower.data());
    if (held != 0 && partial_length == 0) {
      // The key holds the nearest value below (above) the constant: no key equals it, and an ordered comparison
      // becomes the one with that value that selects the same records.
      switch (op) {
        case Op::eoEQ:
          return false;
        case Op::eoLT:
        case Op::eoLE:
          op = held < 0 ? Op::eoLE : Op::eoLT;
          break;
        case Op::eoGT:
        case Op::eoGE:
          op = held < 0 ? Op::eoGT : Op::eoGE;
          break;
        default:
          break;
      }
    }
  }
  cursor.BuildConditionKeys(op, field.DataType, keep_nulls, is_null, range.lower.data(), range.upper.data(),
                            partial_length, GetFieldKeySize(field), range.left_out);
  return true;
}

// Sets in bitmap the records whose field compares with constant by op (eoEQ, eoGT, eoLT, eoGE, eoLE; eoNE only with
// a NULL constant or a partial length) through the active index, which field leads. Bits already set stay.
void ScanComparison(TZODAVECursor& cursor, TZODAVESparseBitmap& bitmap, const TZODAVEFieldDefinition& field, Op op,
                    const TZODAVEExprToken* constant, int32_t partial_length, bool keep_nulls) {
  ComparisonRange range(cursor);
  if (!BuildComparisonRange(cursor, range, field, op, constant, partial_length, keep_nulls)) return;
  cursor.ScanIndexRangeIntoBitmap(range.lower.data(), range.upper.data(), bitmap, &range.left_out);
}

// A comparison of a field (or UPPER / LOWER of one) with a present constant by =, >, >=, < or <=: one bound of a
// range of the field's index. Its field, or null when the term is none.
const TZODAVEExprToken* BoundField(const TZODAVEExprToken* term, bool& case_function) {
  case_function = false;
  if (term == nullptr || term->TokenType() != Type::etBINARY) return nullptr;
  const Op op = term->TokenOperator();
  if (op < Op::eoEQ || op > Op::eoLE || op == Op::eoNE) return nullptr;
  if (!IsConstant(term->RightExpToken()) || term->RightExpToken()->IsNull()) return nullptr;
  if (TZODAVEExprVerifier::IsTextSearchFunction(term->LeftExpToken())) return nullptr;
  return ComparedField(term->LeftExpToken(), term->CaseInsensitive(), case_function);
}

// Makes the index of a term active: the one it was rated for (OptimizeNumber) while the field still leads it,
// else the best one led by the field (ChangeToIndexForFields), which becomes its OptimizeNumber. False when no
// index is led by the field (the active index unchanged).
bool ChooseTermIndex(TZODAVECursor& cursor, TZODAVEExprToken& token, const TZODAVEExprToken& field_token,
                     bool case_insensitive) {
  const int32_t rated = token.OptimizeNumber();
  const bool is_string = cursor.GetPhysicalFieldDefinition(field_token.FieldNumber()).DataType == kDataTypeString;
  const auto still_fits = [&](int32_t pos) {
    const TZODAVEIndexDefinition& index = cursor.GetIndexDefinition(static_cast<uint8_t>(pos));
    return index.KeyFields[0] == field_token.FieldNumber() && (!is_string || index.KeyCaseInsensitive == case_insensitive);
  };
  if (rated >= 0 && rated <= cursor.IndexCount() && still_fits(rated)) {
    if (cursor.IndexPos() != rated) cursor.InternalSetIndexPos(static_cast<uint8_t>(rated));
    return true;
  }
  if (!cursor.ChangeToIndexForFields(field_token.FieldNumber(), case_insensitive, /*any_index=*/false)) return false;
  token.SetOptimizeNumber(cursor.IndexPos());
  return true;
}

// The side a constant is compared with (the other operand of its comparison), or the constant itself outside one.
const TZODAVEExprToken& ComparedSide(const TZODAVEExprToken& token) {
  const TZODAVEExprToken* parent = token.UpperExpToken();
  if (parent != nullptr && (parent->TokenType() == Type::etBINARY || parent->TokenType() == Type::etCOMPARE) &&
      parent->TokenOperator() >= TZODAVEExprOperator::eoEQ && parent->TokenOperator() <= TZODAVEExprOperator::eoLE) {
    const TZODAVEExprToken* other = parent->LeftExpToken() == &token ? parent->RightExpToken() : parent->LeftExpToken();
    if (other != nullptr) return *other;
  }
  return token;
}

// Whether an evaluated parameter is a NaN that a constant of another type than Float cannot take.
bool NaNOutsideFloat(const TZODAVEExprToken& token, const TZODAVEExprToken& param) {
  return !param.IsNull() && param.DataType() == kDataTypeFloat && std::isnan(expr_value::DoubleOf(param)) &&
         token.DataType() != kDataTypeFloat;
}

// ParameterValue for a param evaluated already.
void TakeParameterValue(const TZODAVEExprToken& token, const TZODAVEExprToken& param, TZODAVEExprToken& value) {
  const TZODAVEExprToken* compared = &ComparedSide(token);
  value.CopyValue(param);
  value.SetInvalidValue(false);
  if (NaNOutsideFloat(token, param)) {
    // NaN has no place in another type: the constant keeps its type with no value and is marked invalid.
    value.CopyValue(token);
    std::memset(value.Value(), 0, static_cast<std::size_t>(value.ValueBufferSize()));
    value.SetIsNull(false);
    value.SetInvalidValue(true);
  } else {
    TakeComparedType(value, *compared);
  }
}

// The value a constant with a parameter expression takes for the current record: param evaluated (its fields read
// through field_evaluation_handler) and put into value. The value takes the type of the side it is compared with
// only where that type holds it exactly; otherwise it keeps its own (FLOAT 3.5 against an INTEGER column matches no
// 3, 1e12 no 2,147,483,647), as a constant of the filter text does. Outside a comparison the value keeps the
// token's type.
void ParameterValue(const TZODAVEExprToken& token, TZODAVEExprToken& param,
                    const TZODAVEEvaluateFieldEvent& field_evaluation_handler, uint32_t locale_id,
                    TZODAVEExprToken& value) {
  EvaluateExprTree(&param, nullptr, locale_id, field_evaluation_handler);
  TakeParameterValue(token, param, value);
}

}  // namespace

TZODAVEFilter::TZODAVEFilter(TZODAVECursor& owner, std::string_view expression, TZODAVEExprToken* next_token,
                             bool free_tokens, bool use_existing, bool calculate_costs,
                             TZODAVEFilterEvent filter_handler)
    : cursor_(owner), use_existing_bitmaps_(use_existing) {
  if (filter_handler) {
    is_callback_filter_ = true;
    on_filter_ = std::move(filter_handler);
  } else {
    filter_expr_ = std::string(expression);
    filter_tokens_ = next_token;
    free_filter_tokens_ = free_tokens;
    costs_ = calculate_costs;
  }
  if (!owner.IsRemote()) filter_bitmap_ = std::make_unique<TZODAVESparseBitmap>(/*minimal=*/false, /*owns_objects=*/false);
}

TZODAVEFilter::~TZODAVEFilter() {
  if (Handle() != 0) cursor_.FilterHandles().RemoveObject(this, false);
  if (free_filter_tokens_) FreeExpressionTree(filter_tokens_);
}

void TZODAVEFilter::SetOptimizeLevel() {
  if (is_callback_filter_ || filter_tokens_ == nullptr) return;
  SetRatedOptimizeLevel(cursor_.GetExpressionOptimizeLevel(filter_tokens_, costs_));
}

void TZODAVEFilter::SetRatedOptimizeLevel(TZODAVEOptimizeLevel rated) {
  if (is_callback_filter_ || filter_tokens_ == nullptr) return;
  optimize_level_ = rated;
  ForgetFieldsRead();
  rewritten_ = RewriteExpression(filter_tokens_, costs_);
  if (rewritten_) optimize_level_ = cursor_.GetExpressionOptimizeLevel(filter_tokens_, costs_);
}

void TZODAVEFilter::Update(TZODAVEExprOperator upper_operator) {
  if (!filter_bitmap_) return;
  if (is_callback_filter_) {
    optimize_level_ = TZODAVEOptimizeLevel::olNone;
    cursor_.EvaluateFilterScan(*filter_bitmap_, nullptr, on_filter_, upper_operator);
    return;
  }
  if (filter_tokens_ == nullptr) return;
  ForgetFieldsRead();
  const int32_t bit_count = filter_bitmap_->BitCount();
  // Sets judged among earlier candidates hold none of the records outside them: a build over every record
  // computes them again.
  if (upper_operator != Op::eoAND && built_among_candidates_) DropCandidateSets(filter_tokens_);
  built_among_candidates_ = upper_operator == Op::eoAND;
  try {
    if (upper_operator == Op::eoAND) {
      BuildTokenBitmap(*filter_tokens_, filter_bitmap_.get());
      filter_bitmap_->AndBits(*filter_tokens_->Bitmap());
    } else {
      BuildTokenBitmap(*filter_tokens_, nullptr);
      filter_bitmap_->Assign(*filter_tokens_->Bitmap());
      filter_bitmap_->SetBitCount(bit_count);
    }
  } catch (...) {
    // A term left half built must not pass for a cached one: the next Update computes every term.
    Reset();
    throw;
  }
}

void TZODAVEFilter::Reset() {
  ForgetFieldsRead();
  if (!is_callback_filter_) FreeTermBitmaps(filter_tokens_);
}

namespace {

// Adds the fields token reads to fields (each once, in the order met: the node, then its left, right and argument
// operands); false when it reads anything but stored fields and constants through unary, binary, comparison and
// extended binary operators other than a sub-query's IN.
bool CollectPlainFields(const TZODAVEExprToken* token, std::vector<uint16_t>& fields) {
  if (token == nullptr) return true;
  switch (token->TokenType()) {
    case Type::etCONST:
      return true;
    case Type::etFIELD:
      if (std::find(fields.begin(), fields.end(), token->FieldNumber()) == fields.end()) {
        fields.push_back(token->FieldNumber());
      }
      return true;
    case Type::etEXTBINARY:
      if (token->TokenOperator() == Op::eoSUBIN || token->TokenOperator() == Op::eoNOTSUBIN) return false;
      break;
    case Type::etUNARY:
    case Type::etBINARY:
    case Type::etCOMPARE:
      break;
    default:
      return false;  // Functions (their results may depend on more than the record) and anything else.
  }
  if (!CollectPlainFields(token->LeftExpToken(), fields) || !CollectPlainFields(token->RightExpToken(), fields)) {
    return false;
  }
  const int32_t arguments = token->ArgumentCount();
  for (int32_t i = 0; i < arguments; ++i) {
    if (!CollectPlainFields(token->GetArgumentExpToken(i), fields)) return false;
  }
  return true;
}

}  // namespace

void TZODAVEFilter::WorkOutFieldsRead() const {
  plain_fields_read_.clear();
  const bool plain = !is_callback_filter_ && CollectPlainFields(filter_tokens_, plain_fields_read_);
  if (!plain) plain_fields_read_.clear();
  fields_read_ = plain ? FieldsRead::kPlain : FieldsRead::kOther;
}

bool TZODAVEFilter::BuildTokenBitmap(TZODAVEExprToken& token, TZODAVESparseBitmap* candidates) {
  const bool is_new = token.CheckBitmap();
  TZODAVESparseBitmap& bitmap = *token.Bitmap();
  const int32_t bit_count = filter_bitmap_->BitCount();
  // Starts the term's set afresh over the filter's slots.
  const auto fresh = [&] {
    bitmap.ClearBits();
    bitmap.SetBitCount(bit_count);
  };
  const auto copy_of = [&](const TZODAVESparseBitmap& source) {
    bitmap.Assign(source);
    bitmap.SetBitCount(bit_count);
  };
  // Judges the term by reading the records (the candidates only, when given).
  const auto scan = [&] {
    if (candidates != nullptr) {
      copy_of(*candidates);
      cursor_.EvaluateFilterScan(bitmap, &token, {}, Op::eoAND);
    } else {
      fresh();
      cursor_.EvaluateFilterScan(bitmap, &token, {}, Op::eoNOTDEFINED);
    }
    return true;
  };

  if (!ContainsFieldReference(&token)) {
    if (!is_new && candidates == nullptr) return false;
    EvaluateExprTree(&token, nullptr, cursor_.LocaleID(), {});
    if (expr_value::IntegerOf(token) == 0) {
      fresh();
    } else if (candidates != nullptr) {
      copy_of(*candidates);
    } else {
      fresh();
      bitmap.SetBits();
      cursor_.RemoveDeletedFromBitmap(bitmap);
    }
    return true;
  }
  if (token.OptimizeLevel() == TZODAVEOptimizeLevel::olNone) {
    if (!is_new && candidates == nullptr) return false;
    return scan();
  }

  const Op op = token.TokenOperator();
  TZODAVEExprToken* left = token.LeftExpToken();
  TZODAVEExprToken* right = token.RightExpToken();
  switch (token.TokenType()) {
    case Type::etUNARY: {
      if (op != Op::eoNOT || left == nullptr) return false;
      if (!BuildTokenBitmap(*left, nullptr) && !is_new) return false;
      copy_of(*left->Bitmap());
      bitmap.NotBits();
      cursor_.RemoveDeletedFromBitmap(bitmap);
      return true;
    }
    case Type::etBINARY:
      if (op == Op::eoAND) {
        // A set built from both bounds at once has no sets of its terms (a build term by term makes both).
        if (!is_new && left->Bitmap() == nullptr && right->Bitmap() == nullptr) return false;
        if (is_new && BuildBoundsBitmap(token)) return true;
        // Equalities on the leading fields of one index: the keys that begin with all their values.
        if (is_new && BuildKeyEqualitiesBitmap(cursor_, token, bitmap, bit_count)) return true;
      }
      if (op == Op::eoAND || op == Op::eoOR) {
        const bool a = BuildTokenBitmap(*left, candidates);
        const bool b = BuildTokenBitmap(*right, op == Op::eoAND ? left->Bitmap() : nullptr);
        if (!a && !b && !is_new) return false;
        copy_of(*left->Bitmap());
        if (op == Op::eoAND) {
          bitmap.AndBits(*right->Bitmap());
        } else {
          bitmap.OrBits(*right->Bitmap());
        }
        return true;
      }
      if (op < Op::eoEQ || op > Op::eoLE || !is_new) return false;
      if (TZODAVEExprVerifier::IsTextSearchFunction(left) && IsConstant(right)) {
        const TZODAVEExprToken* text = left->GetArgumentExpToken(0);
        const TZODAVEExprToken* searched = left->GetArgumentExpToken(1);
        const bool wanted = expr_value::IntegerOf(*right) != 0;
        // TEXTSEARCH(...) = TRUE and <> FALSE are the words' records, = FALSE and <> TRUE the others.
        if (text == nullptr || searched == nullptr || right->IsNull() || (op != Op::eoEQ && op != Op::eoNE)) {
          return scan();
        }
        fresh();
        {
          const ActiveIndexScope scope(cursor_, static_cast<uint8_t>(kTextIndexPos));
          BuildTextSearchBitmap(bitmap, searched->FieldNumber(),
                                cursor_.GetPhysicalFieldDefinition(searched->FieldNumber()).FieldName,
                                text->StringValue());
        }
        if ((op == Op::eoEQ) != wanted) {
          bitmap.NotBits();
          cursor_.RemoveDeletedFromBitmap(bitmap);
        }
        return true;
      }
      [[fallthrough]];
    case Type::etCOMPARE: {
      if (!is_new) return false;
      if (token.TokenType() == Type::etCOMPARE && (op < Op::eoEQ || op > Op::eoLE)) return false;
      bool case_function = false;
      const TZODAVEExprToken* field = ComparedField(left, token.CaseInsensitive(), case_function);
      if (field == nullptr || !IsConstant(right)) return scan();
      const bool case_insensitive =
          case_function || (token.TokenType() == Type::etCOMPARE && token.CaseInsensitive());
      const ActiveIndexScope scope(cursor_);
      if (!ChooseTermIndex(cursor_, token, *field, case_insensitive)) return scan();
      fresh();
      BuildComparisonBitmap(bitmap, op, token.TokenType() == Type::etCOMPARE ? token.PartialLength() : 0, right,
                            *field);
      return true;
    }
    case Type::etEXTBINARY: {
      const bool in_list = op == Op::eoIN || op == Op::eoNOTIN;
      const bool between = op == Op::eoBETWEEN || op == Op::eoNOTBETWEEN;
      if ((!in_list && !between) || !is_new) return false;
      bool case_function = false;
      const TZODAVEExprToken* field =
          ComparedField(token.GetArgumentExpToken(0), token.CaseInsensitive(), case_function);
      bool constants = token.ArgumentCount() >= (between ? 3 : 2);
      for (int32_t i = 1; i < token.ArgumentCount(); ++i) constants = constants && IsConstant(token.GetArgumentExpToken(i));
      if (field == nullptr || !constants) return scan();
      const ActiveIndexScope scope(cursor_);
      if (!ChooseTermIndex(cursor_, token, *field, case_function)) return scan();
      fresh();
      if (between) {
        BuildBetweenBitmap(bitmap, op, token.GetArgumentExpToken(2), token.GetArgumentExpToken(1), *field);
        return true;
      }
      for (int32_t i = 1; i < token.ArgumentCount(); ++i) {
        TZODAVEExprToken& element = *token.GetArgumentExpToken(i);
        if (element.CheckBitmap()) {
          element.Bitmap()->SetBitCount(bit_count);
          try {
            BuildComparisonBitmap(*element.Bitmap(), op == Op::eoIN ? Op::eoEQ : Op::eoNE, 0, &element, *field);
          } catch (...) {
            element.FreeBitmap();
            throw;
          }
        }
        if (i == 1) {
          copy_of(*element.Bitmap());
        } else if (op == Op::eoIN) {
          bitmap.OrBits(*element.Bitmap());
        } else {
          bitmap.AndBits(*element.Bitmap());
        }
      }
      return true;
    }
    default:
      return false;
  }
}

bool FitsBoundsRange(TZODAVECursor& cursor, const TZODAVEExprToken& token) {
  if (token.TokenType() != Type::etBINARY || token.TokenOperator() != Op::eoAND) return false;
  bool low_case = false;
  bool high_case = false;
  const TZODAVEExprToken* field = BoundField(token.LeftExpToken(), low_case);
  const TZODAVEExprToken* other = BoundField(token.RightExpToken(), high_case);
  if (field == nullptr || other == nullptr || field->FieldNumber() != other->FieldNumber() || low_case != high_case ||
      field->FieldNumber() == 0) {
    return false;
  }
  const bool is_string = cursor.GetPhysicalFieldDefinition(field->FieldNumber()).DataType == kDataTypeString;
  if (is_string && cursor.LocaleID() != 0) return false;
  // The index ChooseTermIndex takes: one led by the field that compares texts as the terms do.
  for (int32_t pos = 0; pos <= cursor.IndexCount(); ++pos) {
    const TZODAVEIndexDefinition& index = cursor.GetIndexDefinition(static_cast<uint8_t>(pos));
    if (index.KeyFields[0] == field->FieldNumber() && (!is_string || index.KeyCaseInsensitive == low_case)) {
      return true;
    }
  }
  return false;
}

bool TZODAVEFilter::BuildBoundsBitmap(TZODAVEExprToken& token) {
  TZODAVEExprToken* low = token.LeftExpToken();
  TZODAVEExprToken* high = token.RightExpToken();
  bool low_case = false;
  bool high_case = false;
  const TZODAVEExprToken* field = BoundField(low, low_case);
  const TZODAVEExprToken* other = BoundField(high, high_case);
  if (field == nullptr || other == nullptr || field->FieldNumber() != other->FieldNumber() || low_case != high_case) {
    return false;
  }
  const ActiveIndexScope scope(cursor_);
  if (!ChooseTermIndex(cursor_, *low, *field, low_case)) return false;
  const TZODAVEFieldDefinition& definition = cursor_.GetPhysicalFieldDefinition(field->FieldNumber());
  ComparisonRange a(cursor_);
  ComparisonRange b(cursor_);
  const bool a_any = BuildComparisonRange(cursor_, a, definition, low->TokenOperator(), low->RightExpToken(), 0,
                                          /*keep_nulls=*/false);
  const bool b_any = BuildComparisonRange(cursor_, b, definition, high->TokenOperator(), high->RightExpToken(), 0,
                                          /*keep_nulls=*/false);
  // Two sets of keys left out do not make one range: the terms are built one by one.
  if (a_any && b_any && a.left_out.any && b.left_out.any) return false;
  TZODAVESparseBitmap& bitmap = *token.Bitmap();
  bitmap.ClearBits();
  bitmap.SetBitCount(filter_bitmap_->BitCount());
  if (!a_any || !b_any) return true;
  // The keys both ranges hold: from the higher of the lower ends to the lower of the upper ends.
  const int32_t key_size = cursor_.KeySize();
  const uint8_t* lower =
      cursor_.CompareKeys(a.lower.data(), b.lower.data(), key_size) >= 0 ? a.lower.data() : b.lower.data();
  const uint8_t* upper =
      cursor_.CompareKeys(a.upper.data(), b.upper.data(), key_size) <= 0 ? a.upper.data() : b.upper.data();
  cursor_.ScanIndexRangeIntoBitmap(lower, upper, bitmap, a.left_out.any ? &a.left_out : &b.left_out);
  return true;
}

void TZODAVEFilter::BuildComparisonBitmap(TZODAVESparseBitmap& bitmap, TZODAVEExprOperator op,
                                          int32_t partial_length, const TZODAVEExprToken* constant,
                                          const TZODAVEExprToken& field_token) {
  const TZODAVEFieldDefinition& field = cursor_.GetPhysicalFieldDefinition(field_token.FieldNumber());
  const bool is_string = field.DataType == kDataTypeString;
  const bool is_null = constant == nullptr || constant->IsNull();
  // Nothing lies below NULL, and for a non-text nothing above it (a NULL text sorts as the empty one).
  if (is_null && (op == Op::eoLT || (op == Op::eoGT && !is_string))) return;
  if (op == Op::eoNE && !is_null && partial_length > 0) {
    // Every record whose text does not begin so: the complement of the prefix's range.
    ScanComparison(cursor_, bitmap, field, Op::eoEQ, constant, partial_length, /*keep_nulls=*/false);
    bitmap.NotBits();
    cursor_.RemoveDeletedFromBitmap(bitmap);
    return;
  }
  if (op == Op::eoNE && !is_null) {
    // Below and above the value, NULL keys included (NULL <> 5 is true).
    ScanComparison(cursor_, bitmap, field, Op::eoLT, constant, 0, /*keep_nulls=*/true);
    ScanComparison(cursor_, bitmap, field, Op::eoGT, constant, 0, /*keep_nulls=*/true);
    return;
  }
  ScanComparison(cursor_, bitmap, field, op, constant, partial_length, /*keep_nulls=*/false);
}

void TZODAVEFilter::BuildBetweenBitmap(TZODAVESparseBitmap& bitmap, TZODAVEExprOperator op,
                                       const TZODAVEExprToken* upper, const TZODAVEExprToken* lower,
                                       const TZODAVEExprToken& field_token) {
  const TZODAVEFieldDefinition& field = cursor_.GetPhysicalFieldDefinition(field_token.FieldNumber());
  const bool is_string = field.DataType == kDataTypeString;
  const bool lower_null = lower == nullptr || lower->IsNull();
  const bool upper_null = upper == nullptr || upper->IsNull();
  // A non-text lies between NULL and NULL only when it is NULL; one NULL bound admits nothing.
  if (!is_string && lower_null != upper_null) {
    if (op == Op::eoNOTBETWEEN) {
      ScanComparison(cursor_, bitmap, field, Op::eoEQ, nullptr, 0, /*keep_nulls=*/true);
      ScanComparison(cursor_, bitmap, field, Op::eoNE, nullptr, 0, /*keep_nulls=*/true);
    }
    return;
  }
  if (op == Op::eoNOTBETWEEN) {
    // Below the lower bound and above the upper one, NULL keys kept.
    ScanComparison(cursor_, bitmap, field, Op::eoLT, lower, 0, /*keep_nulls=*/true);
    ScanComparison(cursor_, bitmap, field, Op::eoGT, upper, 0, /*keep_nulls=*/true);
    return;
  }
  TZODAVEKeyBuffer low{};
  TZODAVEKeyBuffer high{};
  const bool exact = (lower_null || cursor_.EncodeConstantKey(field, *lower, low.data()) == 0) &&
                     (upper_null || cursor_.EncodeConstantKey(field, *upper, high.data()) == 0);
  if (!exact) {
    // A bound the type cannot hold: the records of both comparisons.
    TZODAVESparseBitmap below(/*minimal=*/true, /*owns_objects=*/false);
    below.SetBitCount(bitmap.BitCount());
    ScanComparison(cursor_, bitmap, field, Op::eoGE, lower, 0, /*keep_nulls=*/false);
    ScanComparison(cursor_, below, field, Op::eoLE, upper, 0, /*keep_nulls=*/false);
    bitmap.AndBits(below);
    return;
  }
  TZODAVECursor::LeftOutKeys left_out;
  cursor_.BuildConditionKeys(Op::eoBETWEEN, field.DataType, /*keep_nulls=*/false, lower_null && upper_null,
                             low.data(), high.data(), 0, GetFieldKeySize(field), left_out);
  cursor_.ScanIndexRangeIntoBitmap(low.data(), high.data(), bitmap, &left_out);
}

bool TZODAVEFilter::VerifyRecord(int32_t record_to_verify, const uint8_t* record_buffer) {
  TZODAVESparseBitmap* bitmap = filter_bitmap_.get();
  if (bitmap != nullptr) {
    bitmap->SetBitCount(cursor_.TableManager()->PhysicalRecordsUsed());
    bitmap->SetBit(record_to_verify);
  }
  return cursor_.EvaluateFilterRecord(record_buffer, record_to_verify, on_filter_,
                                      is_callback_filter_ ? nullptr : filter_tokens_, bitmap);
}

void TZODAVEFilter::UpdateRecord(int32_t record_to_update, const uint8_t* record_buffer) {
  VerifyRecord(record_to_update, record_buffer);
}

void TZODAVEFilter::DeleteRecord(int32_t record_deleted) {
  if (filter_bitmap_) filter_bitmap_->ClearBit(record_deleted);
}

bool TZODAVEFilter::ResetFilterExpression(const uint8_t* record_buffer,
                                          const TZODAVEEvaluateFieldEvent& field_evaluation_handler,
                                          uint32_t locale_id, bool force_reset) {
  if (is_callback_filter_ || filter_tokens_ == nullptr) return force_reset;
  ForgetFieldsRead();
  return ResetTokens(filter_tokens_, record_buffer, field_evaluation_handler, locale_id, force_reset);
}

bool TZODAVEFilter::ResetTokens(TZODAVEExprToken* token, const uint8_t* record_buffer,
                                const TZODAVEEvaluateFieldEvent& field_evaluation_handler, uint32_t locale_id,
                                bool force_reset) {
  if (token == nullptr) return false;
  bool changed = false;
  switch (token->TokenType()) {
    case Type::etUNARY:
      changed = ResetTokens(token->LeftExpToken(), record_buffer, field_evaluation_handler, locale_id, force_reset);
      break;
    case Type::etBINARY:
    case Type::etCOMPARE: {
      const bool left =
          ResetTokens(token->LeftExpToken(), record_buffer, field_evaluation_handler, locale_id, force_reset);
      const bool right = ResetTokens(token->RightExpToken(), record_buffer, field_evaluation_handler, locale_id,
                                     force_reset || left);
      changed = left || right;
      break;
    }
    case Type::etEXTBINARY:
    case Type::etFUNC:
      for (int32_t i = 0; i < token->ArgumentCount(); ++i) {
        if (ResetTokens(token->GetArgumentExpToken(i), record_buffer, field_evaluation_handler, locale_id,
                        force_reset)) {
          changed = true;
        }
      }
      break;
    case Type::etCONST:
      if (token->ParamExpToken() != nullptr && field_evaluation_handler) {
        changed = ResetParameter(*token, *token->ParamExpToken(), field_evaluation_handler, locale_id, force_reset);
      }
      break;
    default:
      break;
  }
  changed = changed || force_reset;
  if (changed) token->FreeBitmap();
  return changed;
}

TZODAVEFilter::EqualityKeys TZODAVEFilter::ParameterEqualityKeys(
    const TZODAVEEvaluateFieldEvent& field_evaluation_handler, uint32_t locale_id,
    const std::function<void(const uint8_t* lower, const uint8_t* upper)>& keys) {
  if (is_callback_filter_ || filter_tokens_ == nullptr || !filter_bitmap_ || !field_evaluation_handler) {
    return EqualityKeys::kOtherForm;
  }
  TZODAVEExprToken& term = *filter_tokens_;
  const bool comparison = term.TokenType() == Type::etBINARY || term.TokenType() == Type::etCOMPARE;
  if (!comparison || term.TokenOperator() != Op::eoEQ || term.OptimizeLevel() == TZODAVEOptimizeLevel::olNone) {
    return EqualityKeys::kOtherForm;
  }
  if (term.TokenType() == Type::etCOMPARE && term.PartialLength() != 0) return EqualityKeys::kOtherForm;
  TZODAVEExprToken* left = term.LeftExpToken();
  TZODAVEExprToken* right = term.RightExpToken();
  if (!IsConstant(right) || right->ParamExpToken() == nullptr || TZODAVEExprVerifier::IsTextSearchFunction(left)) {
    return EqualityKeys::kOtherForm;
  }
  // The term's index, chosen as its build chooses it.
  bool case_function = false;
  const TZODAVEExprToken* field = ComparedField(left, term.CaseInsensitive(), case_function);
  if (field == nullptr) return EqualityKeys::kOtherForm;
  const bool case_insensitive = case_function || (term.TokenType() == Type::etCOMPARE && term.CaseInsensitive());
  const ActiveIndexScope scope(cursor_);
  if (!ChooseTermIndex(cursor_, term, *field, case_insensitive)) return EqualityKeys::kOtherForm;
  // The value a reset would give the constant, beside it: the constant keeps the one it was built with. The token
  // (and its value buffer) serves every search.
  if (!seek_value_) seek_value_ = std::make_unique<TZODAVEExprToken>();
  TZODAVEExprToken& value = *seek_value_;
  ParameterValue(*right, *right->ParamExpToken(), field_evaluation_handler, locale_id, value);
  const TZODAVEFieldDefinition& definition = cursor_.GetPhysicalFieldDefinition(field->FieldNumber());
  ComparisonRange range(cursor_);
  if (!BuildComparisonRange(cursor_, range, definition, Op::eoEQ, &value, 0, /*keep_nulls=*/false)) {
    return EqualityKeys::kNone;
  }
  // Keys left out of the range are the scan's to judge.
  if (range.left_out.any || range.left_out.prefix_length > 0) return EqualityKeys::kOtherForm;
  if (cursor_.CompareKeys(range.lower.data(), range.upper.data(), cursor_.KeySize()) > 0) return EqualityKeys::kNone;
  keys(range.lower.data(), range.upper.data());
  return EqualityKeys::kRange;
}

bool TZODAVEFilter::SeekParameterEquality(const TZODAVEEvaluateFieldEvent& field_evaluation_handler,
                                          uint32_t locale_id, bool& found) {
  bool any = false;
  const auto first_key = [this, &any](const uint8_t* lower, const uint8_t* upper) {
    TZODAVEKeyBuffer first{};
    any = cursor_.FirstKeyBeginningWith(lower, upper, lower, 0, first.data());
  };
  const EqualityKeys keys = ParameterEqualityKeys(field_evaluation_handler, locale_id, first_key);
  if (keys == EqualityKeys::kOtherForm) return false;
  found = any;
  return true;
}

bool TZODAVEFilter::CollectParameterEquality(const TZODAVEEvaluateFieldEvent& field_evaluation_handler,
                                             uint32_t locale_id, std::vector<int32_t>& records) {
  records.clear();
  const auto all_keys = [this, &records](const uint8_t* lower, const uint8_t* upper) {
    cursor_.CollectIndexRangeRecords(lower, upper, records);
  };
  const EqualityKeys keys = ParameterEqualityKeys(field_evaluation_handler, locale_id, all_keys);
  return keys != EqualityKeys::kOtherForm;
}

bool TZODAVEFilter::ResetParameter(TZODAVEExprToken& token, TZODAVEExprToken& param,
                                   const TZODAVEEvaluateFieldEvent& field_evaluation_handler, uint32_t locale_id,
                                   bool force_reset) {
  // A forced reset changes the constant whatever the value: in a comparison, the value goes into it straight, as
  // ParameterValue would type it, instead of through the scratch token (a second copy of the whole value buffer).
  // A NaN for a constant of another type keeps the constant's type: that one goes the long way.
  EvaluateExprTree(&param, nullptr, locale_id, field_evaluation_handler);
  if (force_reset && &ComparedSide(token) != &token && !NaNOutsideFloat(token, param)) {
    token.CopyValue(param);
    token.SetInvalidValue(false);
    TakeComparedType(token, ComparedSide(token));
    return true;
  }
  // The filter's scratch token takes the value (a token of its own per call made and freed a value buffer).
  if (!seek_value_) seek_value_ = std::make_unique<TZODAVEExprToken>();
  TZODAVEExprToken& value = *seek_value_;
  TakeParameterValue(token, param, value);
  const bool changed = force_reset || param.IsNull() != token.IsNull() || value.DataType() != token.DataType() ||
                       !token.CompareValue(value.Value(), value.DataSize());
  if (changed) token.CopyValue(value);
  token.SetInvalidValue(value.InvalidValue());
  return changed;
}

}  // namespace orvelle::db
