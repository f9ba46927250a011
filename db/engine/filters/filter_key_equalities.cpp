// The range of an AND of equalities over the leading fields of one index (filter_key_equalities.h).
#include "db/engine/filters/filter_key_equalities.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

#include "db/engine/cursor/active_index_scope.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/filter_optimizer.h"
#include "db/engine/definitions/field_types.h"
#include "db/engine/definitions/index_definition.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/sparse_bitmap.h"
#include "db/lib/eval/expr_value_access.h"
#include "db/lib/expr/expr_token.h"
#include "db/lib/expr/expr_verifier.h"

namespace orvelle::db {

namespace {

using Op = TZODAVEExprOperator;
using Type = TZODAVEExprTokenType;

// One term of the chain: the field it fixes and the constant it fixes it to.
struct KeyEqualityTerm {
  uint16_t field_num;
  const TZODAVEExprToken* constant;
};

// The terms of a chain, in place: an index begins with at most kMaxKeyFields fields, so a chain of more terms fits
// none and is not collected further. No heap block: the rating and the build of a look-up each collect the terms.
class KeyEqualityTerms {
 public:
  KeyEqualityTerms() = default;
  // A copy takes the terms collected, not the whole room.
  KeyEqualityTerms(const KeyEqualityTerms& other) { *this = other; }
  KeyEqualityTerms& operator=(const KeyEqualityTerms& other) {
    std::copy(other.begin(), other.end(), terms_.begin());
    size_ = other.size_;
    return *this;
  }
  const KeyEqualityTerm* begin() const { return terms_.data(); }
  const KeyEqualityTerm* end() const { return terms_.data() + size_; }
  size_t size() const { return size_; }
  // False, with nothing added, when the chain already holds kMaxKeyFields terms.
  bool Add(const KeyEqualityTerm& term) {
    if (size_ == terms_.size()) return false;
    terms_[size_++] = term;
    return true;
  }

 private:
  std::array<KeyEqualityTerm, kMaxKeyFields> terms_;  // The first size_ are the terms, in the chain's order.
  size_t size_ = 0;                                   // Terms collected.
};

// Types whose key bytes are equal exactly when the evaluator finds the values equal.
bool KeyEqualityType(uint8_t data_type) {
  switch (data_type) {
    case kDataTypeString:
    case kDataTypeSmallInt:
    case kDataTypeInteger:
    case kDataTypeWord:
    case kDataTypeLargeInt:
    case kDataTypeDate:
    case kDataTypeTime:
      return true;
    default:
      return false;
  }
}

// Collects the terms of the AND chain under token; false as soon as one is not field = constant.
bool CollectKeyEqualityTerms(const TZODAVEExprToken* token, KeyEqualityTerms& terms) {
  if (token == nullptr) return false;
  if (token->TokenType() == Type::etBINARY && token->TokenOperator() == Op::eoAND) {
    return CollectKeyEqualityTerms(token->LeftExpToken(), terms) &&
           CollectKeyEqualityTerms(token->RightExpToken(), terms);
  }
  if (token->TokenType() != Type::etBINARY || token->TokenOperator() != Op::eoEQ) return false;
  const TZODAVEExprToken* left = token->LeftExpToken();
  const TZODAVEExprToken* right = token->RightExpToken();
  if (right == nullptr || right->TokenType() != Type::etCONST || right->IsNull() || right->InvalidValue()) {
    return false;
  }
  if (TZODAVEExprVerifier::IsTextSearchFunction(left)) return false;
  bool case_function = false;
  const TZODAVEExprToken* field = ComparedField(left, token->CaseInsensitive(), case_function);
  if (field == nullptr || case_function || field->FieldNumber() == 0) return false;
  const uint16_t field_num = field->FieldNumber();
  const bool repeated = std::any_of(terms.begin(), terms.end(),
                                    [field_num](const KeyEqualityTerm& term) { return term.field_num == field_num; });
  return !repeated && terms.Add({field_num, right});
}

// The term fixing field_num, or null.
const KeyEqualityTerm* TermOf(const KeyEqualityTerms& terms, uint16_t field_num) {
  const auto found = std::find_if(terms.begin(), terms.end(),
                                  [field_num](const KeyEqualityTerm& term) { return term.field_num == field_num; });
  return found == terms.end() ? nullptr : &*found;
}

// The index with the shortest keys whose leading fields are exactly the terms' fields, or -1.
int32_t ChooseKeyEqualityIndex(TZODAVECursor& cursor, const KeyEqualityTerms& terms) {
  const size_t count = terms.size();
  int32_t best = -1;
  uint16_t best_size = 0;
  for (int32_t pos = 0; pos <= cursor.IndexCount() && pos < kTextIndexPos; ++pos) {
    const TZODAVEIndexDefinition& index = cursor.GetIndexDefinition(static_cast<uint8_t>(pos));
    bool fits = true;
    for (size_t i = 0; i < count && fits; ++i) {
      const uint16_t field_num = index.KeyFields[i];
      fits = field_num != 0 && TermOf(terms, field_num) != nullptr &&
             !(index.KeyCaseInsensitive &&
               cursor.GetPhysicalFieldDefinition(field_num).DataType == kDataTypeString);
    }
    if (!fits) continue;
    if (best < 0 || index.KeySize < best_size) {
      best = pos;
      best_size = index.KeySize;
    }
  }
  return best;
}

// The terms of the chain under token when they, their fields' types and an index fit the form; the index's
// position, or -1 (terms then undefined).
int32_t KeyEqualitiesIndex(TZODAVECursor& cursor, const TZODAVEExprToken& token, KeyEqualityTerms& terms) {
  if (!CollectKeyEqualityTerms(&token, terms) || terms.size() < 2) return -1;
  for (const KeyEqualityTerm& term : terms) {
    if (!KeyEqualityType(cursor.GetPhysicalFieldDefinition(term.field_num).DataType)) return -1;
  }
  return ChooseKeyEqualityIndex(cursor, terms);
}

// What FitsKeyEqualities found last inside a KeyEqualitiesScope of this thread.
struct KeyEqualitiesFinding {
  int32_t scopes = 0;                           // KeyEqualitiesScope objects alive.
  bool held = false;                            // The fields below are a finding not yet taken.
  const TZODAVECursor* cursor = nullptr;        // The cursor and token it is for (not owned).
  const TZODAVEExprToken* token = nullptr;
  KeyEqualityTerms terms;                       // The chain's terms.
  int32_t pos = -1;                             // The index chosen.
};
thread_local KeyEqualitiesFinding key_equalities_finding;

// Whether index `pos` of the cursor begins with exactly the terms' fields and compares its texts as they do.
bool IndexFitsTerms(TZODAVECursor& cursor, int32_t pos, const KeyEqualityTerms& terms) {
  if (pos < 0 || pos > cursor.IndexCount() || pos >= kTextIndexPos) return false;
  const TZODAVEIndexDefinition& index = cursor.GetIndexDefinition(static_cast<uint8_t>(pos));
  for (size_t i = 0; i < terms.size(); ++i) {
    const uint16_t field_num = index.KeyFields[i];
    if (field_num == 0 || TermOf(terms, field_num) == nullptr ||
        (index.KeyCaseInsensitive && cursor.GetPhysicalFieldDefinition(field_num).DataType == kDataTypeString)) {
      return false;
    }
  }
  return true;
}

// The terms and index of the chain under token: the scope's finding for them when there is one (taken), else
// KeyEqualitiesIndex.
int32_t TakeOrFindKeyEqualitiesIndex(TZODAVECursor& cursor, const TZODAVEExprToken& token, KeyEqualityTerms& terms) {
  KeyEqualitiesFinding& found = key_equalities_finding;
  if (found.held && found.cursor == &cursor && found.token == &token) {
    found.held = false;
    if (IndexFitsTerms(cursor, found.pos, found.terms)) {
      terms = found.terms;
      return found.pos;
    }
  }
  return KeyEqualitiesIndex(cursor, token, terms);
}

}  // namespace

KeyEqualitiesScope::KeyEqualitiesScope() {
  ++key_equalities_finding.scopes;
  key_equalities_finding.held = false;
}

KeyEqualitiesScope::~KeyEqualitiesScope() {
  --key_equalities_finding.scopes;
  key_equalities_finding.held = false;
}

bool FitsKeyEqualities(TZODAVECursor& cursor, const TZODAVEExprToken& token) {
  KeyEqualityTerms terms;
  const int32_t pos = KeyEqualitiesIndex(cursor, token, terms);
  if (pos < 0) return false;
  const bool fits = std::all_of(terms.begin(), terms.end(), [&cursor](const KeyEqualityTerm& term) {
    const TZODAVEFieldDefinition& field = cursor.GetPhysicalFieldDefinition(term.field_num);
    if (term.constant->DataType() != field.DataType) return false;
    if (field.DataType != kDataTypeString) return true;
    const size_t length = expr_value::TextOf(*term.constant).size();
    return length > 0 && length <= static_cast<size_t>(std::max<int32_t>(field.DataSize - 1, 0));
  });
  if (fits && key_equalities_finding.scopes > 0) {
    key_equalities_finding.held = true;
    key_equalities_finding.cursor = &cursor;
    key_equalities_finding.token = &token;
    key_equalities_finding.terms = terms;
    key_equalities_finding.pos = pos;
  }
  return fits;
}

bool BuildKeyEqualitiesBitmap(TZODAVECursor& cursor, const TZODAVEExprToken& token, TZODAVESparseBitmap& bitmap,
                              int32_t bit_count) {
  KeyEqualityTerms terms;
  const int32_t pos = TakeOrFindKeyEqualitiesIndex(cursor, token, terms);
  if (pos < 0) return false;
  const ActiveIndexScope scope(cursor, static_cast<uint8_t>(pos));
  const TZODAVEIndexDefinition& index = cursor.GetIndexDefinition(static_cast<uint8_t>(pos));
  const auto key_bytes = static_cast<size_t>(std::min<int32_t>(cursor.KeySize(), kMaxKeySize));
  TZODAVEKeyBuffer lower;
  TZODAVEKeyBuffer upper;
  TZODAVEKeyBuffer one;
  std::memset(lower.data(), 0, key_bytes);
  // The constants' key bytes in the index's field order: each field as the key of a term on it alone has it.
  size_t at = 0;
  for (size_t i = 0; i < terms.size(); ++i) {
    const TZODAVEFieldDefinition& field = cursor.GetPhysicalFieldDefinition(index.KeyFields[i]);
    const auto width = static_cast<size_t>(GetFieldKeySize(field)) + 1;
    if (at + width > key_bytes) return false;
    std::memset(one.data(), 0, width);
    if (cursor.EncodeConstantKey(field, *TermOf(terms, index.KeyFields[i])->constant, one.data()) != 0) return false;
    if (field.DataType == kDataTypeString && one[1] == 0) return false;
    std::memcpy(lower.data() + at, one.data(), width);
    at += width;
  }
  std::memcpy(upper.data(), lower.data(), key_bytes);
  cursor.FillMinimumKey(lower.data(), static_cast<int32_t>(at));
  cursor.FillMaximumKey(upper.data(), static_cast<int32_t>(at));
  bitmap.ClearBits();
  bitmap.SetBitCount(bit_count);
  cursor.ScanIndexRangeIntoBitmap(lower.data(), upper.data(), bitmap);
  return true;
}

}  // namespace orvelle::db
