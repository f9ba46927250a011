// Random filters over the twin tables' fields (filter_twins.h), kept as a small tree so that one filter can be
// written both as a filter text and as an SQL condition for sqlite3.
//
// Terms: = <> < <= > >=, [NOT] BETWEEN, [NOT] IN, LIKE 'p%', x = 'p*' (a prefix pattern of the filter language),
// UPPER(x) = 'P', IS [NOT] NULL; joined by AND, OR and NOT to a depth of three. Constants come from the rows, their
// neighbours within the type, the types' extremes, NULL and ''. A BOOLEAN has no order in the filter language:
// only = <> and IN compare it.
//
// Prefix terms under a locale other than 0 take only prefixes that no text of the rows matches in another case or
// with another accent: an index answers such a term with the collation's range, which holds those texts, while the
// record-by-record comparison rejects them (a kept limit of the key format).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "db/engine/filters/tests/filter_twins.h"

namespace orvelle::db::filter_testing {

enum class TermKind : uint8_t {
  kCompare, kBetween, kNotBetween, kIn, kNotIn, kLike, kPattern, kUpperEquals, kIsNull, kIsNotNull, kAnd, kOr, kNot
};

struct FilterNode {
  TermKind kind = TermKind::kCompare;
  const char* op = "=";                    // kCompare.
  TwinField field = kInt;
  std::vector<TwinValue> constants;        // Compare 1, BETWEEN 2, IN 1..4, prefix and UPPER 1 (a text).
  std::vector<std::unique_ptr<FilterNode>> children;  // AND, OR: 2; NOT: 1.
};

// What a generator may use.
struct FilterRules {
  uint32_t locale = 0;
  bool null_constants = true;  // NULL and '' among the constants, IS [NOT] NULL among the terms.
  bool ascii_upper = false;    // UPPER compares only with ASCII texts.
  // DECIMAL constants are multiples of 1/16, which the filter text's floating-point literals hold exactly (a DECIMAL
  // compares exactly with the binary value of such a literal: = 0.8675 matches no DECIMAL 0.8675).
  bool binary_decimals = false;
};

// ----- Writing a filter -----

// The same tree as a filter text, or as an sqlite3 condition over a table whose columns hold the engine's numbers
// (day numbers, milliseconds, decimal units, booleans 0 and 1) and texts compared BINARY. The sqlite3 form is meant
// for rows and constants without NULL: a prefix term becomes substr(x, 1, n) = 'p' (n characters), UPPER compares
// ASCII texts, IN and BETWEEN stay as written.
enum class Dialect : uint8_t { kFilter, kSqlite };

inline std::string SqlLiteral(TwinField field, const TwinValue& value) {
  switch (SpecOf(field).type) {
    case kDataTypeFloat:
      return FloatText(value.real);
    case kDataTypeString:
      return Quoted(value.text);
    default:
      return std::to_string(value.number);
  }
}

inline int64_t CharacterCount(const std::string& text) {
  return std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

inline std::string Written(const FilterNode& node, Dialect dialect) {
  const std::string x = SpecOf(node.field).name;
  const auto constant = [&](size_t i) {
    return dialect == Dialect::kFilter ? FilterText(node.field, node.constants[i])
                                       : SqlLiteral(node.field, node.constants[i]);
  };
  switch (node.kind) {
    case TermKind::kCompare:
      return x + " " + node.op + " " + constant(0);
    case TermKind::kBetween:
    case TermKind::kNotBetween:
      return x + (node.kind == TermKind::kNotBetween ? " NOT" : "") + " BETWEEN " + constant(0) + " AND " +
             constant(1);
    case TermKind::kIn:
    case TermKind::kNotIn: {
      std::string list;
      for (size_t i = 0; i < node.constants.size(); ++i) list += (i > 0 ? ", " : "") + constant(i);
      return x + (node.kind == TermKind::kNotIn ? " NOT" : "") + " IN (" + list + ")";
    }
    case TermKind::kLike:
    case TermKind::kPattern:
      if (dialect == Dialect::kSqlite) {
        return "substr(" + x + ", 1, " + std::to_string(CharacterCount(node.constants[0].text)) + ") = " +
               constant(0);
      }
      return x + (node.kind == TermKind::kLike ? " LIKE " + Quoted(node.constants[0].text + "%")
                                               : " = " + Quoted(node.constants[0].text + "*"));
    case TermKind::kUpperEquals:
      return "UPPER(" + x + ") = " + constant(0);
    case TermKind::kIsNull:
      return x + " IS NULL";
    case TermKind::kIsNotNull:
      return x + " IS NOT NULL";
    case TermKind::kAnd:
    case TermKind::kOr:
      return "(" + Written(*node.children[0], dialect) + (node.kind == TermKind::kAnd ? " AND " : " OR ") +
             Written(*node.children[1], dialect) + ")";
    case TermKind::kNot:
      return "NOT (" + Written(*node.children[0], dialect) + ")";
  }
  return {};
}

// Whether a NULL constant (NULL, '', and the one IS [NOT] NULL compares with) stands in the tree.
inline bool HasNullConstant(const FilterNode& node) {
  if (node.kind == TermKind::kIsNull || node.kind == TermKind::kIsNotNull) return true;
  for (const TwinValue& value : node.constants) {
    if (value.null || (SpecOf(node.field).type == kDataTypeString && value.text.empty())) return true;
  }
  for (const auto& child : node.children) {
    if (HasNullConstant(*child)) return true;
  }
  return false;
}

// ----- Making filters -----

// Texts equal to the collation's primary strength as far as the rows need it: ASCII lower case, umlauts without
// their dots, the sharp s as "ss".
inline std::string Folded(const std::string& text) {
  std::string folded;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == 0xC3 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      const char* plain = nullptr;
      switch (next) {
        case 0xA4: case 0x84: plain = "a"; break;
        case 0xB6: case 0x96: plain = "o"; break;
        case 0xBC: case 0x9C: plain = "u"; break;
        case 0x9F: plain = "ss"; break;
        default: break;
      }
      if (plain != nullptr) {
        folded += plain;
        ++i;
        continue;
      }
    }
    folded += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return folded;
}

// The filter language's UPPER of the rows' texts: ASCII and the umlauts (the sharp s stays).
inline std::string Upper(const std::string& text) {
  std::string upper = text;
  for (size_t i = 0; i < upper.size(); ++i) {
    auto& c = upper[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (static_cast<unsigned char>(c) == 0xC3 && i + 1 < upper.size()) {
      const auto next = static_cast<unsigned char>(upper[i + 1]);
      if (next == 0xA4 || next == 0xB6 || next == 0xBC) upper[i + 1] = static_cast<char>(next - 0x20);
    }
  }
  return upper;
}

inline bool IsAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

class FilterGenerator {
 public:
  FilterGenerator(RowGenerator& values, const std::vector<TwinRow>& rows, FilterRules rules)
      : values_(values), rows_(rows), rules_(rules) {
    for (const TwinRow& row : rows_) {
      const TwinValue& text = ValueOf(row, kText);
      if (!text.null) folded_texts_.push_back({text.text, Folded(text.text)});
    }
  }

  std::unique_ptr<FilterNode> Make(int depth = 3) {
    if (depth == 0 || values_.Chance(3)) return Term();
    auto node = std::make_unique<FilterNode>();
    const int64_t pick = values_.Range(0, 4);
    node->kind = pick == 0 ? TermKind::kNot : (pick <= 2 ? TermKind::kAnd : TermKind::kOr);
    node->children.push_back(Make(depth - 1));
    if (node->kind != TermKind::kNot) node->children.push_back(Make(depth - 1));
    return node;
  }

  std::unique_ptr<FilterNode> Term() {
    auto node = std::make_unique<FilterNode>();
    node->field = static_cast<TwinField>(values_.Range(1, kTwinFieldCount));
    // The text field gets its own terms about half of the time.
    if (node->field == kText && values_.Chance(2) && TextTerm(*node)) return node;
    static constexpr const char* kOps[] = {"=", "<>", "<", "<=", ">", ">="};
    switch (values_.Range(0, rules_.null_constants ? 9 : 8)) {
      case 0:
      case 1:
      case 2:
      case 3:
        node->kind = TermKind::kCompare;
        // A BOOLEAN has no order in the filter language: = and <> only.
        node->op = kOps[values_.Range(0, node->field == kBool ? 1 : 5)];
        node->constants.push_back(Constant(node->field));
        break;
      case 4:
      case 5:
        if (node->field == kBool) return Term();
        node->kind = values_.Chance(2) ? TermKind::kBetween : TermKind::kNotBetween;
        node->constants.push_back(Constant(node->field));
        node->constants.push_back(Constant(node->field));
        break;
      case 6:
      case 7:
      case 8:
        node->kind = values_.Chance(2) ? TermKind::kIn : TermKind::kNotIn;
        for (int64_t i = values_.Range(1, 4); i > 0; --i) node->constants.push_back(Constant(node->field));
        break;
      default:
        node->kind = values_.Chance(2) ? TermKind::kIsNull : TermKind::kIsNotNull;
        break;
    }
    return node;
  }

  // A constant for the field: a value of the rows, its neighbour, the type's extreme, or (when allowed) NULL.
  TwinValue Constant(TwinField field) {
    const int64_t pick = values_.Range(0, 9);
    TwinValue value;
    if (pick <= 4) {
      value = RowValue(field);
    } else if (pick <= 7) {
      value = Neighbour(field, RowValue(field));
    } else if (pick == 8 || !rules_.null_constants) {
      value = Extreme(field);
    } else {
      return TwinValue::Null();
    }
    if (rules_.binary_decimals && field == kDecimal) value.number = value.number / kSixteenth * kSixteenth;
    return value;
  }

  static constexpr int64_t kSixteenth = 625;  // Decimal units of 1/16.

 private:
  // A value some row holds (a random value when the rows hold none).
  TwinValue RowValue(TwinField field) {
    for (int attempt = 0; attempt < 8 && !rows_.empty(); ++attempt) {
      const TwinValue& value =
          ValueOf(rows_[static_cast<size_t>(values_.Range(0, static_cast<int64_t>(rows_.size()) - 1))], field);
      if (!value.null) return value;
    }
    TwinValue value = values_.Value(field);
    return value.null ? Extreme(field) : value;
  }

  static int64_t Clamp(int64_t value, int64_t low, int64_t high) { return std::min(std::max(value, low), high); }

  // The next value above or below, within the type.
  TwinValue Neighbour(TwinField field, TwinValue value) {
    const int64_t step = values_.Chance(2) ? 1 : -1;
    switch (SpecOf(field).type) {
      case kDataTypeInteger:
        value.number = Clamp(value.number + step, INT32_MIN, INT32_MAX);
        break;
      case kDataTypeSmallInt:
        value.number = Clamp(value.number + step, INT16_MIN, INT16_MAX);
        break;
      case kDataTypeWord:
        value.number = Clamp(value.number + step, 0, 65535);
        break;
      case kDataTypeLargeInt:
        value.number = Clamp(value.number, -INT64_MAX + 1, INT64_MAX - 1) + step;
        break;
      case kDataTypeFloat: {
        const double next = std::nextafter(value.real, step > 0 ? INFINITY : -INFINITY);
        if (std::isfinite(next)) value.real = next;
        break;
      }
      case kDataTypeDate:
        value.number = Clamp(value.number + step, kFirstDay, kLastDay);
        break;
      case kDataTypeTime:
        value.number = Clamp(value.number + step, 0, kMsPerDay - 1);
        break;
      case kDataTypeTimeStamp:
        value.number = Clamp(value.number + step, kFirstDay * kMsPerDay, kLastDay * kMsPerDay + kMsPerDay - 1);
        break;
      case kDataTypeBoolean:
        value.number = 1 - value.number;
        break;
      case kDataTypeBcd:
        value.number = Clamp(value.number + step, -kDecimalLimit, kDecimalLimit);
        break;
      case kDataTypeString:
        if (step > 0 && value.text.size() < static_cast<size_t>(kTextLength)) {
          value.text += "a";
        } else if (!value.text.empty() && static_cast<unsigned char>(value.text.back()) < 0x7E &&
                   value.text.back() != '\'') {
          value.text.back() = static_cast<char>(value.text.back() + 1);
        }
        break;
    }
    return value;
  }

  TwinValue Extreme(TwinField field) {
    const bool high = values_.Chance(2);
    switch (SpecOf(field).type) {
      case kDataTypeInteger:
        return TwinValue::Number(high ? INT32_MAX : INT32_MIN);
      case kDataTypeSmallInt:
        return TwinValue::Number(high ? INT16_MAX : INT16_MIN);
      case kDataTypeWord:
        return TwinValue::Number(high ? 65535 : 0);
      case kDataTypeLargeInt:
        return TwinValue::Number(high ? INT64_MAX : -INT64_MAX);
      case kDataTypeFloat:
        return TwinValue::Real(high ? std::numeric_limits<double>::max() : -std::numeric_limits<double>::max());
      case kDataTypeDate:
        return TwinValue::Number(high ? kLastDay : kFirstDay);
      case kDataTypeTime:
        return TwinValue::Number(high ? kMsPerDay - 1 : 0);
      case kDataTypeTimeStamp:
        return TwinValue::Number(high ? kLastDay * kMsPerDay + kMsPerDay - 1 : kFirstDay * kMsPerDay);
      case kDataTypeBoolean:
        return TwinValue::Number(high ? 1 : 0);
      case kDataTypeBcd:
        return TwinValue::Number(high ? kDecimalLimit : -kDecimalLimit);
      default:
        // '' is the null text of the filter language; without NULL constants the lowest text of the rows' letters.
        return rules_.null_constants ? TwinValue::Text("") : TwinValue::Text("0");
    }
  }

  // LIKE 'p%', x = 'p*' or UPPER(x) = 'P'; false when no prefix fits the locale's rule.
  bool TextTerm(FilterNode& node) {
    const std::string text = RowValue(kText).text;
    const int64_t pick = values_.Range(0, 2);
    if (pick == 2) {
      const std::string upper = Upper(values_.Chance(4) ? Neighbour(kText, TwinValue::Text(text)).text : text);
      if (rules_.ascii_upper && !IsAscii(upper)) return false;
      node.kind = TermKind::kUpperEquals;
      node.constants.push_back(TwinValue::Text(upper));
      return true;
    }
    std::string prefix = PrefixOf(text);
    if (prefix.empty() || (rules_.locale != 0 && !PrefixHasNoVariants(prefix))) return false;
    node.kind = pick == 0 ? TermKind::kLike : TermKind::kPattern;
    node.constants.push_back(TwinValue::Text(prefix));
    return true;
  }

  // The first 1 .. 3 characters of text.
  std::string PrefixOf(const std::string& text) {
    int64_t characters = values_.Range(1, 3);
    size_t end = 0;
    while (end < text.size() && characters > 0) {
      ++end;
      while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
      --characters;
    }
    return text.substr(0, end);
  }

  // No text of the rows starts with the prefix in another case or with another accent.
  bool PrefixHasNoVariants(const std::string& prefix) const {
    const std::string folded = Folded(prefix);
    for (const auto& [text, folded_text] : folded_texts_) {
      if (folded_text.starts_with(folded) && !text.starts_with(prefix)) return false;
    }
    return true;
  }

  RowGenerator& values_;
  const std::vector<TwinRow>& rows_;
  FilterRules rules_;
  std::vector<std::pair<std::string, std::string>> folded_texts_;  // The rows' texts and their folded forms.
};

}  // namespace orvelle::db::filter_testing
