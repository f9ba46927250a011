// The keys of a comparison between the active index's first key field and a constant, and the steps that move a
// key to its next higher or lower value.
//
// A comparison becomes the inclusive key range [lower, upper] of the keys whose first field satisfies it:
//
//   operator        lower key                          upper key
//   = (and <>)      the constant, rest lowest          the constant, rest highest
//   >=              the constant, rest lowest          the index's highest key
//   >               the constant stepped up, ...       the index's highest key
//   <=              the index's lowest key             the constant, rest highest
//   <               the index's lowest key             the constant stepped down, rest highest
//   BETWEEN         the lower bound, rest lowest       the upper bound, rest highest
//
// "Rest" is every byte after the compared part: after the field, or after the first PartialLength bytes of a
// text. A descending first field mirrors the ordered operators and exchanges the BETWEEN bounds, so the range is
// always in index order. NULL keys (null flag 0) sort below every value of an ascending field and above every
// value of a descending one; without KeepNulls ordered comparisons on fields that are not strings set both null
// flags to 1, which keeps them out.
//
// A partial text under a table locale: the keys that begin with the prefix lie between the prefix and the prefix
// continued by the highest bytes only when the collation reads the prefix's last character on its own. When it
// may join it with what follows (a contraction such as Czech "ch" or Danish "aa", a combining mark), the "rest"
// starts before those characters, at the end of the prefix's closed part (collation_prefix.h), and the range
// carries the prefix as left-out keys: each key of the range that does not begin with it is left out. With no
// closed part at all the range holds every text of the field. Every partial text range under a table locale
// carries its prefix so, since the collation also sorts among the prefix's keys texts whose leading bytes do not
// compare equal to it (another case, an accent of another byte length), which the record's comparison rejects.
//
// Steps. A key of a type other than text steps by one unit of its last key byte with a carry towards the front;
// a text steps its last compared byte to the next character of the locale's character map. Two cases cannot be
// answered by a step:
//   - a constant at the type's extreme (x > 2147483647, x < -2147483648, a WORD x < 0, a BOOLEAN x < FALSE): the
//     carry runs through every data byte into the null flag, and no key lies beyond; the range is empty (without
//     KeepNulls; with them the range keeps only what lies beyond in key order, which is the NULL keys or nothing);
//   - a text under a table locale: the collation sorts texts, not bytes, and the bytes stepped first lie after the
//     text's terminator or are ignorable to it; > and < take the inclusive range and leave out the keys equal to
//     the constant (its equality range), which the walks subtract.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "db/engine/cursor/cursor.h"
#include "db/engine/definitions/field_types.h"
#include "db/engine/definitions/index_definition.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/eval/comparison_results.h"
#include "db/lib/expr/expr_token.h"
#include "db/lib/text/collation_prefix.h"
#include "db/lib/text/locale_compare.h"
#include "platform/rtl/text.h"

namespace orvelle::db {

namespace {

using Op = TZODAVEExprOperator;

// Full-text keys: the null flag and the field number before the word, the RecordID after it.
constexpr int32_t kTextWordStart = 3;
constexpr int32_t kTextWordEnd = 64;

int CompareChars(uint32_t locale, uint8_t a, uint8_t b) {
  const char ca = static_cast<char>(a);
  const char cb = static_cast<char>(b);
  return CompareCharsForLocale(locale, std::string_view(&ca, 1), std::string_view(&cb, 1));
}

using comparison::IsOrdering;
using comparison::Mirrored;

}  // namespace

// ----- Key bytes -----

uint8_t TZODAVECursor::GetKeyByteType(int32_t pos) const {
  if (index_pos_ == kTextIndexPos) {
    if (pos >= kTextWordStart && pos < kTextWordEnd) return kDataTypeString;
    return pos < kTextWordStart ? kDataTypeWord : kDataTypeInteger;
  }
  int32_t start = 0;
  for (int32_t i = 0; i < key_field_count_; ++i) {
    const TZODAVEFieldDefinition& definition = *key_field_definitions_[static_cast<size_t>(i)];
    start += GetFieldKeySize(definition) + 1;
    if (pos < start) return definition.DataType;
  }
  return kDataTypeInteger;  // The RecordID suffix.
}

bool TZODAVECursor::GetKeyByteDescending(int32_t pos) const {
  if (index_pos_ == kTextIndexPos) return false;
  int32_t start = 0;
  for (int32_t i = 0; i < key_field_count_; ++i) {
    start += GetFieldKeySize(*key_field_definitions_[static_cast<size_t>(i)]) + 1;
    if (pos < start) return key_descending_fields_[static_cast<size_t>(i)];
  }
  return false;  // The RecordID suffix is always ascending.
}

bool TZODAVECursor::KeyBeginsWith(const uint8_t* key, const uint8_t* prefix, int32_t prefix_length) const {
  if (index_pos_ != kTextIndexPos) return CompareKeys(key, prefix, prefix_length) == 0;
  // The full-text slot compares its whole layout, so its leading part is compared here.
  if (std::memcmp(key, prefix, kTextWordStart) != 0) return false;
  const int32_t width = std::clamp(prefix_length - 1, 0, kTextWordEnd - kTextWordStart);
  const auto text = [width](const uint8_t* k) {
    return std::string_view(reinterpret_cast<const char*>(k + kTextWordStart), static_cast<size_t>(width));
  };
  return CompareLocaleStrings(locale_id_, text(key), text(prefix), static_cast<uint32_t>(width), false) == 0;
}

// ----- Characters -----

const TZODAVELocaleCharMap& TZODAVECursor::CharMap() const {
  return char_map_ != nullptr ? *char_map_ : IdentityCharMap();
}

int32_t TZODAVECursor::GetKeyCharPosition(uint8_t c) const {
  const TZODAVELocaleCharMap& map = CharMap();
  const auto found = std::find(map.begin(), map.end(), c);
  return found == map.end() ? 0 : static_cast<int32_t>(found - map.begin());
}

uint8_t TZODAVECursor::NextKeyChar(uint8_t c) const {
  const TZODAVELocaleCharMap& map = CharMap();
  uint8_t last = c;
  for (int32_t i = GetKeyCharPosition(c) + 1; i < 256; ++i) {
    last = map[static_cast<size_t>(i)];
    if (CompareChars(locale_id_, last, c) != 0) return last;
  }
  return last;
}

uint8_t TZODAVECursor::PriorKeyChar(uint8_t c) const {
  const TZODAVELocaleCharMap& map = CharMap();
  uint8_t last = c;
  for (int32_t i = GetKeyCharPosition(c) - 1; i >= 0; --i) {
    last = map[static_cast<size_t>(i)];
    if (CompareChars(locale_id_, last, c) != 0) return last;
  }
  return last;
}

bool TZODAVECursor::IsLowestKeyChar(uint8_t c) const {
  const TZODAVELocaleCharMap& map = CharMap();
  return CompareChars(locale_id_, c, map[0]) == 0;
}

bool TZODAVECursor::IsHighestKeyChar(uint8_t c) const {
  const TZODAVELocaleCharMap& map = CharMap();
  return CompareChars(locale_id_, c, map[255]) == 0;
}

// ----- Steps -----

// Both steps share one body: a byte moves "up" in byte order when the step goes up in index order on an ascending
// field or down on a descending one. An upward text byte carries at the highest character and steps to the next
// one; a downward one carries at the lowest and steps to the prior one; other types step bytes by one.
namespace {

bool StepKeyAt(TZODAVECursor& cursor, uint8_t* key, int32_t pos, int32_t length, bool increment) {
  const auto byte_up = [&](int32_t at) { return increment != cursor.GetKeyByteDescending(at); };
  const auto is_text = [&](int32_t at) { return cursor.GetKeyByteType(at) == kDataTypeString; };
  for (; pos > 0; --pos) {
    const uint8_t b = key[pos];
    if (is_text(pos)) {
      if (byte_up(pos) ? !cursor.IsHighestKeyChar(b) : !cursor.IsLowestKeyChar(b)) break;
      const TZODAVELocaleCharMap& map = cursor.CharMap();
      key[pos] = byte_up(pos) ? map[0] : map[255];
    } else {
      if (b != (byte_up(pos) ? 0xFF : 0x00)) break;
      key[pos] = byte_up(pos) ? 0x00 : 0xFF;
    }
  }
  const uint8_t b = key[pos];
  if (is_text(pos)) {
    if (byte_up(pos)) {
      if (cursor.IsHighestKeyChar(b)) {
        cursor.FillMaximumKey(key, length);
      } else {
        key[pos] = cursor.NextKeyChar(b);
      }
    } else if (cursor.IsLowestKeyChar(b)) {
      cursor.FillMinimumKey(key, length);
    } else {
      key[pos] = cursor.PriorKeyChar(b);
    }
  } else if (byte_up(pos)) {
    if (b == 0xFF) {
      std::memset(key, 0xFF, static_cast<size_t>(std::max(length, 0)));
    } else {
      key[pos] = static_cast<uint8_t>(b + 1);
    }
  } else if (b == 0x00) {
    std::memset(key, 0x00, static_cast<size_t>(std::max(length, 0)));
  } else {
    key[pos] = static_cast<uint8_t>(b - 1);
  }
  return pos > 0;
}

}  // namespace

bool TZODAVECursor::IncrementKeyAt(uint8_t* key, int32_t pos, int32_t length) {
  return StepKeyAt(*this, key, pos, length, /*increment=*/true);
}

bool TZODAVECursor::DecrementKeyAt(uint8_t* key, int32_t pos, int32_t length) {
  return StepKeyAt(*this, key, pos, length, /*increment=*/false);
}

bool TZODAVECursor::IncrementKey(uint8_t* key, const uint8_t* /*reference*/, int32_t compare_length,
                                 uint8_t data_type) {
  if (data_type == kDataTypeString) return IncrementKeyAt(key, compare_length - 1, compare_length);
  return IncrementKeyAt(key, compare_length, compare_length + 1);
}

bool TZODAVECursor::DecrementKey(uint8_t* key, const uint8_t* /*reference*/, int32_t compare_length,
                                 uint8_t data_type) {
  if (data_type == kDataTypeString) return DecrementKeyAt(key, compare_length - 1, compare_length);
  return DecrementKeyAt(key, compare_length, compare_length + 1);
}

// ----- Condition keys -----

void TZODAVECursor::BuildConditionKeys(TZODAVEExprOperator op, uint8_t data_type, bool keep_nulls, bool is_null,
                                       uint8_t* lower_key, uint8_t* upper_key, int32_t partial_length,
                                       int32_t field_key_size, LeftOutKeys& left_out) {
  left_out.any = false;
  const size_t key_bytes = key_size_;
  const bool is_string = data_type == kDataTypeString;
  const bool descending = GetKeyByteDescending(0);
  const auto make_empty = [&] {
    SetMaximumKey(lower_key);
    SetMinimumKey(upper_key);
  };

  // A partial text ends on a character boundary of the constant: a length inside a character is cut back.
  const bool partial = partial_length > 0;
  int32_t prefix = partial_length;
  int32_t closed = partial_length;  // The leading bytes the range holds together (see below).
  bool test_keys = false;           // Each key of the range is compared with the prefix.
  if (partial && is_string && !is_null) {
    const int32_t text_start = index_pos_ == kTextIndexPos ? kTextWordStart : 1;
    const int32_t room = std::max(0, std::min(field_key_size - (text_start - 1), kMaxKeySize - text_start));
    const char* text = reinterpret_cast<const char*>(lower_key + text_start);
    const std::string_view constant(text, strnlen(text, static_cast<size_t>(room)));
    if (static_cast<size_t>(prefix) < constant.size()) {
      prefix = static_cast<int32_t>(rtl::CutAtCharBoundary(constant, static_cast<size_t>(prefix)).size());
    }
    // Under a table locale the keys that begin with the prefix lie together only when the collation cannot join
    // its last characters with what follows (Czech sorts "chata" after "hz", so the keys of "c" are no one
    // range): the range then covers the keys of the part before them. Each key of the range is tested as the
    // record's comparison judges it, which also leaves out the texts the collation sorts among the prefix's keys
    // without their leading bytes comparing equal (another case, an accent of another length).
    if (locale_id_ != 0 && (op == Op::eoEQ || op == Op::eoNE)) {
      const std::string_view leading = constant.substr(0, std::min(static_cast<size_t>(prefix), constant.size()));
      const auto closed_part = static_cast<int32_t>(ClosedPrefixLength(locale_id_, leading));
      if (static_cast<size_t>(closed_part) < leading.size()) closed = closed_part;
      test_keys = true;
    }
  }
  const int32_t compare_length = partial ? prefix + 1 : field_key_size;
  const int32_t fill_from = is_null ? 1 : (partial ? std::min(closed, prefix) + 1 : field_key_size + 1);
  left_out.prefix_length = 0;
  if (test_keys) {
    left_out.prefix_length = compare_length;
    left_out.prefix.fill(0);
    std::memcpy(left_out.prefix.data(), lower_key, key_bytes);
  }

  // NULL constants: nothing lies below NULL; above it lie the values of a string (a NULL text sorts as the empty
  // one) and, for other types, nothing unless NULLs are kept (the upper half of a NOT BETWEEN).
  if (is_null && (op == Op::eoLT || (op == Op::eoGT && !is_string && !keep_nulls))) {
    make_empty();
    return;
  }
  if (is_null && !is_string && (op == Op::eoGE || op == Op::eoLE)) op = Op::eoEQ;

  // Exclusive text bounds under a locale: the inclusive range less the constant's equality range.
  if (is_string && locale_id_ != 0 && !is_null && (op == Op::eoGT || op == Op::eoLT)) {
    left_out.any = true;
    left_out.lower.fill(0);
    std::memcpy(left_out.lower.data(), lower_key, key_bytes);
    left_out.upper = left_out.lower;
    FillMinimumKey(left_out.lower.data(), fill_from);
    FillMaximumKey(left_out.upper.data(), fill_from);
    op = op == Op::eoGT ? Op::eoGE : Op::eoLE;
  }

  bool within = true;  // The step stayed inside the field's values.
  if (op == Op::eoBETWEEN || op == Op::eoNOTBETWEEN) {
    if (descending) std::swap_ranges(lower_key, lower_key + key_bytes, upper_key);
  } else if (IsOrdering(op)) {
    if (descending) op = Mirrored(op);
    if (op == Op::eoGT || op == Op::eoLT) {
      const bool greater = op == Op::eoGT;
      if (is_null && greater != descending) lower_key[0] = 1;
      if (!is_null) {
        TZODAVEKeyBuffer reference{};
        std::memcpy(reference.data(), lower_key, key_bytes);
        within = greater ? IncrementKey(lower_key, reference.data(), compare_length, data_type)
                         : DecrementKey(lower_key, reference.data(), compare_length, data_type);
      }
    }
    if (op == Op::eoLT || op == Op::eoLE) {
      std::memcpy(upper_key, lower_key, key_bytes);
      SetMinimumKey(lower_key);
    } else {
      SetMaximumKey(upper_key);
    }
    const bool strict = op == Op::eoGT || op == Op::eoLT;
    if (!keep_nulls && !is_string && (strict || !is_null)) {
      lower_key[0] = 1;
      upper_key[0] = 1;
    }
  } else {
    std::memcpy(upper_key, lower_key, key_bytes);
    if (op == Op::eoNE && is_null) {
      lower_key[0] = 1;
      upper_key[0] = 1;
    }
  }
  FillMinimumKey(lower_key, fill_from);
  FillMaximumKey(upper_key, fill_from);
  if (!within && !keep_nulls) {
    left_out.any = false;
    make_empty();
  }
}

}  // namespace orvelle::db
