// The filter optimizer's view of a table: rating the terms of an expression tree against the cursor's indexes,
// choosing the index for a field, and counting the keys a comparison or a text search covers. The counts come from
// the index pages' key counts (a few page reads per term); no record is read. The rules that need no table (level
// tables, key cost, the cheaper of two terms, the rewriting of AND chains) are filter_optimizer.h.
//
// Per term, with costs (PRU = record slots of the data file, RS = their size, KeyCost of the index the term uses):
//
//   term                                  level                 count                 cost
//   no field                              olNone under an AND,  PRU                   RS x PRU
//                                         else olFull
//   indexed comparison, IN, BETWEEN       olFull                keys covered (N)      KeyCost(N)
//   indexed partial <>                    olPartial             N                     KeyCost(N) + RS x N
//   text search on a full-text field      olFull                smallest word count   KeyCost(N)
//   NOT of an indexed term                olPartial             the operand's         operand's + RS x count
//   OR                                    OR table              sum (unless olNone)   sum (unless olNone)
//   AND                                   AND table             smaller one           sum, or the left cost when
//                                                                                     both are equal
//   anything else                         olNone                PRU                   RS x PRU
//
// An AND whose cheaper operand C yields fewer records to read (RS x C's count) than the other operand D costs
// through its index demotes D to olNone: D is then evaluated by reading C's records. An index with NoKeyStatistics
// counts 0 for every term (its pages hold no key counts; rating it reads nothing).
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/cursor/active_index_scope.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/filter_optimizer.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/definitions/field_key.h"
#include "db/engine/definitions/field_types.h"
#include "db/engine/definitions/index_definition.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/eval/clamped_conversion.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/eval/expr_operators.h"
#include "db/lib/expr/expr_rewrite.h"
#include "db/lib/expr/expr_token.h"
#include "db/lib/eval/expr_value_access.h"
#include "db/lib/expr/expr_verifier.h"
#include "db/lib/text/locale_compare.h"
#include "db/lib/text/locale_strings.h"
#include "platform/rtl/scratch_bytes.h"
#include "platform/rtl/text.h"

namespace orvelle::db {

namespace {

using Op = TZODAVEExprOperator;
using Type = TZODAVEExprTokenType;
using Level = TZODAVEOptimizeLevel;

// Full-text keys: null flag, field number (2 bytes), the word (61 bytes, compared as 63 with the field number).
constexpr int32_t kTextKeyWordStart = 3;
constexpr int32_t kTextKeyCompareLength = 63;

bool IsConstant(const TZODAVEExprToken* token) { return token != nullptr && token->TokenType() == Type::etCONST; }

// EncodeConstantKey's record form of a field value of up to this many bytes (a text field of 127 characters) is
// made on the stack.
constexpr size_t kConstantValueInPlace = 512;

// Sets the full-read figures: every record slot read.
void FullRead(TZODAVEExprToken& token, int64_t records, int64_t record_size) {
  token.SetOptimizeCount(static_cast<int32_t>(std::min<int64_t>(records, INT32_MAX)));
  token.SetOptimizeCost(record_size * records);
}

}  // namespace

bool TZODAVECursor::ChangeToIndexForFields(uint16_t field_num, bool is_case_insensitive, bool any_index) {
  int32_t best = -1;
  uint16_t best_size = 0;
  for (int32_t pos = 0; pos <= IndexCount(); ++pos) {
    const TZODAVEIndexDefinition& definition = GetIndexDefinition(static_cast<uint8_t>(pos));
    if (definition.KeyFields[0] != field_num || field_num == 0) continue;
    const bool is_string = GetPhysicalFieldDefinition(field_num).DataType == kDataTypeString;
    if (!any_index && definition.KeyCaseInsensitive != is_case_insensitive && is_string) continue;
    if (best < 0 || definition.KeySize < best_size) {
      best = pos;
      best_size = definition.KeySize;
    }
  }
  if (best < 0) return false;
  InternalSetIndexPos(static_cast<uint8_t>(best));
  return true;
}

int32_t TZODAVECursor::EncodeConstantKey(const TZODAVEFieldDefinition& field, const TZODAVEExprToken& constant,
                                         uint8_t* key) {
  // The constant in the field's record form, then as the field's key bytes.
  const bool is_string = field.DataType == kDataTypeString;
  // The record form in place on the stack for the usual field sizes (a look-up encodes a key per term and run),
  // in a heap block beyond.
  const auto value_size = static_cast<size_t>(std::max<int32_t>(field.DataSize, 34)) + 1;
  rtl::ScratchBytes<uint8_t, kConstantValueInPlace> value_room(value_size);
  uint8_t* value = value_room.data();
  std::memset(value, 0, value_size);
  bool exact = true;
  if (is_string) {
    // The text in place in the constant's buffer, cut at a character boundary to what the field holds.
    const std::string_view original = expr_value::TextOf(constant);
    const auto room = static_cast<size_t>(std::max<int32_t>(field.DataSize - 1, 0));
    size_t length = original.size();
    if (length > room) {
      length = room;
      while (length > 0 && !rtl::IsCharBoundary(original, length)) --length;
    }
    std::memcpy(value, original.data(), length);
    exact = length == original.size();
  } else if (constant.DataType() == field.DataType) {
    std::memcpy(value, constant.Value(),
                static_cast<size_t>(std::clamp<int32_t>(constant.DataSize(), 0, field.DataSize)));
  } else {
    bool out_of_range = false;
    AssignConvertedValue(constant.DataType(), constant.Value(), field.DataType, field.Decimals, value,
                         out_of_range);
    exact = false;
  }
  key[0] = 1;
  EncodeFieldKey(field, value, key, locale_id_, key_case_insensitive_);
  if (exact) return 0;
  // The value the key holds against the constant, by the evaluator's comparison.
  TZODAVEExprToken held;
  held.SetDataType(field.DataType);
  held.SetSubType(field.SubType);
  held.SetDataSize(field.DataSize);
  held.SetDataDecimals(field.DataDecimals);
  std::memcpy(held.Value(), value, static_cast<size_t>(std::min<int32_t>(field.DataSize, held.ValueBufferSize())));
  TZODAVEExprToken result;
  result.SetBooleanValue(false);
  EvaluateBinaryOperator(TZODAVEExprOperator::eoLT, held, constant, locale_id_, result);
  if (expr_value::IntegerOf(result) != 0) return -1;
  EvaluateBinaryOperator(TZODAVEExprOperator::eoGT, held, constant, locale_id_, result);
  return expr_value::IntegerOf(result) != 0 ? 1 : 0;
}

int32_t TZODAVECursor::GetOptimizationCount(TZODAVEExprOperator op, const TZODAVEExprToken& field_token,
                                            const TZODAVEExprToken* constant_token, int32_t partial_length) {
  const TZODAVEFieldDefinition& field = GetPhysicalFieldDefinition(field_token.FieldNumber());
  const bool is_string = field.DataType == kDataTypeString;
  const bool is_null = constant_token == nullptr || constant_token->IsNull();
  const int32_t field_key_size = GetFieldKeySize(field);
  if (is_null && ((!is_string && (op == Op::eoGT || op == Op::eoLT)) || (is_string && op == Op::eoLT))) return 0;
  TZODAVEKeyBuffer key1{};
  TZODAVEKeyBuffer key2{};
  if (!is_null) EncodeConstantKey(field, *constant_token, key1.data());
  LeftOutKeys left_out;
  if (op == Op::eoNE && !is_null && partial_length > 0) {
    BuildConditionKeys(Op::eoNE, field.DataType, false, false, key1.data(), key2.data(), partial_length,
                       field_key_size, left_out);
    const int64_t records = table_manager_->PhysicalRecordsUsed();
    return static_cast<int32_t>(std::max<int64_t>(0, records - CountIndexRangeKeys(key1.data(), key2.data())));
  }
  if (op == Op::eoNE && !is_null) {
    TZODAVEKeyBuffer key3 = key1;
    TZODAVEKeyBuffer key4{};
    LeftOutKeys left_out_above;
    BuildConditionKeys(Op::eoLT, field.DataType, true, false, key1.data(), key2.data(), 0, field_key_size, left_out);
    BuildConditionKeys(Op::eoGT, field.DataType, true, false, key3.data(), key4.data(), 0, field_key_size,
                       left_out_above);
    const int64_t below = CountIndexRangeKeys(key1.data(), key2.data(), &left_out);
    const int64_t above = CountIndexRangeKeys(key3.data(), key4.data(), &left_out_above);
    return static_cast<int32_t>(std::min<int64_t>(below + above, INT32_MAX));
  }
  BuildConditionKeys(op, field.DataType, false, is_null, key1.data(), key2.data(), partial_length, field_key_size,
                     left_out);
  return CountIndexRangeKeys(key1.data(), key2.data(), &left_out);
}

std::vector<TZODAVECursor::TextSearchRange> TZODAVECursor::GetTextSearchRanges(uint16_t field_num,
                                                                            std::string_view field_name,
                                                                            std::string_view search_text) {
  TZODAVELocaleStringList words;
  words.SetLocaleID(locale_id_);
  database_manager_.Engine().BuildWordList(table_name_, field_name, search_text, words, TextSpaceChars(),
                                           TextIncludeChars(), /*occurrences=*/false, /*partial_words=*/true);
  const TZODAVELocaleStringList& stop_words = TextStopWords();
  std::vector<TextSearchRange> ranges;
  for (int i = 0; i < words.Count(); ++i) {
    std::string word = words[i];
    int found = 0;
    if (stop_words.Find(word, found)) continue;
    int32_t partial_length = 0;
    if (!word.empty() && word.back() == '*') {
      word.pop_back();
      partial_length = static_cast<int32_t>(word.size());
    }
    UpperCaseLocale(locale_id_, word);
    TextSearchRange& range = ranges.emplace_back();
    range.lower[0] = 1;
    range.lower[1] = static_cast<uint8_t>(field_num >> 8);
    range.lower[2] = static_cast<uint8_t>(field_num & 0xFF);
    const std::string cut = rtl::CutAtCharBoundary(word, kMaxKeySize);
    std::memcpy(range.lower.data() + kTextKeyWordStart, cut.data(),
                std::min<size_t>(cut.size(), static_cast<size_t>(kTextKeyCompareLength - 2)));
    BuildConditionKeys(Op::eoEQ, kDataTypeString, false, false, range.lower.data(), range.upper.data(),
                       partial_length, kTextKeyCompareLength, range.left_out);
  }
  return ranges;
}

int32_t TZODAVECursor::GetTextSearchOptimizationCount(uint16_t field_num, std::string_view field_name,
                                                      std::string_view word_buffer) {
  int32_t smallest = -1;
  for (const TextSearchRange& range : GetTextSearchRanges(field_num, field_name, word_buffer)) {
    const int32_t count = CountIndexRangeKeys(range.lower.data(), range.upper.data(), &range.left_out);
    smallest = smallest < 0 ? count : std::min(smallest, count);
  }
  return std::max(smallest, 0);
}

TZODAVEOptimizeLevel TZODAVECursor::GetExpressionOptimizeLevel(TZODAVEExprToken* token, bool calculate_costs) {
  if (token == nullptr) return Level::olNone;
  const int64_t records = table_manager_->PhysicalRecordsUsed();
  const int64_t record_size = table_manager_->RecordSize();
  if (!ContainsFieldReference(token)) {
    if (calculate_costs) FullRead(*token, records, record_size);
    const TZODAVEExprToken* upper = token->UpperExpToken();
    const bool under_and = upper != nullptr && upper->TokenOperator() == Op::eoAND;
    token->SetOptimizeLevel(under_and ? Level::olNone : Level::olFull);
    return token->OptimizeLevel();
  }
  const ActiveIndexScope restore(*this);
  if (calculate_costs) FullRead(*token, records, record_size);
  Level level = Level::olNone;
  // The count of an indexed term on the index now active (0 without key statistics) and its key cost.
  const auto index_figures = [&](int32_t keys) {
    if (no_key_statistics_) keys = 0;
    token->SetOptimizeCount(keys);
    token->SetOptimizeCost(KeyCost(keys, key_size_, key_compression_type_));
    return keys;
  };
  // Chooses the index for the field a term compares; OptimizeNumber is the one chosen.
  const auto choose_index = [&](const TZODAVEExprToken* operand, bool case_insensitive_index, bool& found) {
    bool case_function = false;
    const TZODAVEExprToken* field = ComparedField(operand, token->CaseInsensitive(), case_function);
    found = field != nullptr && ChangeToIndexForFields(field->FieldNumber(), case_function || case_insensitive_index,
                                                       /*any_index=*/false);
    if (found) token->SetOptimizeNumber(index_pos_);
    return field;
  };
  const Type type = token->TokenType();
  const Op op = token->TokenOperator();
  TZODAVEExprToken* left = token->LeftExpToken();
  TZODAVEExprToken* right = token->RightExpToken();
  if (type == Type::etBINARY && op >= Op::eoEQ && op <= Op::eoLE) {
    if (TZODAVEExprVerifier::IsTextSearchFunction(left) && IsConstant(right)) {
      const TZODAVEExprToken* searched = left->GetArgumentExpToken(1);
      const TZODAVEExprToken* text = left->GetArgumentExpToken(0);
      const TZODAVEIndexDefinition& text_index = GetIndexDefinition(static_cast<uint8_t>(kTextIndexPos));
      bool indexed = false;
      for (const uint16_t key_field : text_index.KeyFields) {
        if (key_field == 0) break;  // The list ends at its first 0.
        indexed = indexed || (searched != nullptr && key_field == searched->FieldNumber());
      }
      if (indexed) {
        level = Level::olFull;
        if (calculate_costs) {
          InternalSetIndexPos(static_cast<uint8_t>(kTextIndexPos));
          int32_t keys = 0;
          if (!no_key_statistics_ && text != nullptr) {
            keys = GetTextSearchOptimizationCount(
                searched->FieldNumber(), GetPhysicalFieldDefinition(searched->FieldNumber()).FieldName,
                text->StringValue());
          }
          index_figures(keys);
        }
      }
    } else if (IsConstant(right)) {
      bool found = false;
      const TZODAVEExprToken* field = choose_index(left, false, found);
      if (found) {
        level = Level::olFull;
        if (calculate_costs) {
          index_figures(no_key_statistics_ ? 0 : GetOptimizationCount(op, *field, right, 0));
        }
      }
    }
  } else if (type == Type::etBINARY && (op == Op::eoAND || op == Op::eoOR)) {
    const Level left_level = GetExpressionOptimizeLevel(left, calculate_costs);
    const Level right_level = GetExpressionOptimizeLevel(right, calculate_costs);
    if (op == Op::eoOR) {
      level = EvaluateOrOptimizeLevels(left_level, right_level);
      if (calculate_costs && level != Level::olNone) {
        token->SetOptimizeCount(static_cast<int32_t>(
            std::min<int64_t>(int64_t{left->OptimizeCount()} + right->OptimizeCount(), INT32_MAX)));
        token->SetOptimizeCost(left->OptimizeCost() + right->OptimizeCost());
      }
    } else if (!calculate_costs) {
      level = EvaluateAndOptimizeLevels(left_level, right_level);
    } else {
      token->SetOptimizeCount(std::min(left->OptimizeCount(), right->OptimizeCount()));
      if (left->OptimizeCost() == right->OptimizeCost()) {
        token->SetOptimizeCost(left->OptimizeCost());
      } else {
        TZODAVEExprToken* cheaper = left->OptimizeCost() < right->OptimizeCost() ? left : right;
        TZODAVEExprToken* other = cheaper == left ? right : left;
        // Reading the cheaper side's records beats the other side's index.
        const int64_t reading = record_size * cheaper->OptimizeCount();
        if (reading < other->OptimizeCost()) {
          other->SetOptimizeLevel(Level::olNone);
          other->SetOptimizeCount(cheaper->OptimizeCount());
          other->SetOptimizeCost(reading);
        }
        token->SetOptimizeCost(left->OptimizeCost() + right->OptimizeCost());
      }
      level = EvaluateAndOptimizeLevels(left->OptimizeLevel(), right->OptimizeLevel());
    }
  } else if (type == Type::etCOMPARE && IsConstant(right)) {
    bool found = false;
    const TZODAVEExprToken* field = choose_index(left, token->CaseInsensitive(), found);
    if (found) {
      const bool partial_not_equal = op == Op::eoNE && token->PartialLength() > 0;
      level = partial_not_equal ? Level::olPartial : Level::olFull;
      if (calculate_costs) {
        const int32_t keys = index_figures(
            no_key_statistics_ ? 0 : GetOptimizationCount(op, *field, right, token->PartialLength()));
        if (partial_not_equal) token->SetOptimizeCost(token->OptimizeCost() + record_size * keys);
      }
    }
  } else if (type == Type::etEXTBINARY && (op == Op::eoIN || op == Op::eoNOTIN || op == Op::eoBETWEEN ||
                                           op == Op::eoNOTBETWEEN)) {
    const bool between = op == Op::eoBETWEEN || op == Op::eoNOTBETWEEN;
    bool constants = token->ArgumentCount() >= (between ? 3 : 2);
    for (int32_t i = 1; i < token->ArgumentCount(); ++i) constants = constants && IsConstant(token->GetArgumentExpToken(i));
    bool found = false;
    const TZODAVEExprToken* field = constants ? choose_index(token->GetArgumentExpToken(0), false, found) : nullptr;
    if (found) {
      level = Level::olFull;
      if (calculate_costs) {
        int64_t keys = 0;
        if (!no_key_statistics_ && between) {
          keys = std::min(GetOptimizationCount(Op::eoGE, *field, token->GetArgumentExpToken(1), 0),
                          GetOptimizationCount(Op::eoLE, *field, token->GetArgumentExpToken(2), 0));
        } else if (!no_key_statistics_) {
          const Op each = op == Op::eoIN ? Op::eoEQ : Op::eoNE;
          for (int32_t i = 1; i < token->ArgumentCount(); ++i) {
            keys += GetOptimizationCount(each, *field, token->GetArgumentExpToken(i), 0);
          }
        }
        index_figures(static_cast<int32_t>(std::min<int64_t>(keys, INT32_MAX)));
      }
    }
  } else if (type == Type::etUNARY && op == Op::eoNOT) {
    const Level operand = GetExpressionOptimizeLevel(left, calculate_costs);
    if (operand != Level::olNone) {
      // The inverted set must be cleaned of deleted slots by reading them.
      level = Level::olPartial;
      if (calculate_costs) {
        token->SetOptimizeCount(left->OptimizeCount());
        token->SetOptimizeCost(left->OptimizeCost() + record_size * left->OptimizeCount());
      }
    }
  }
  token->SetOptimizeLevel(level);
  return level;
}

}  // namespace orvelle::db
