// Index keys: the key bytes of each field type and flag, the comparison's edge cases (RecordID suffix, nulls,
// lengths inside a field, the full-text slot), the order of a multilingual corpus against Python's byte sort and ICU
// sort keys, the completion of partial keys (every prefix lies between its minimum and maximum key), and the keys
// of records written to a real table, read back through an open cursor.
#include "db/engine/cursor/index_keys.h"

#include <gtest/gtest.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/record_writer.h"
#include "db/engine/definitions/field_types.h"
#include "db/engine/definitions/index_definition.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/locales/locale.h"
#include "db/lib/text/collation_table.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/engine_error.h"
#include "db/lib/keys/key_encoding.h"
#include "db/lib/base/little_endian.h"
#include "platform/rtl/bcd.h"
#include "platform/rtl/text.h"
#include "platform/testing/hex.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::db {
namespace {

using Bytes = std::vector<uint8_t>;
using test_support::Hex;

constexpr uint16_t kFirstFieldOffset = 25;  // Field slots follow the 25-byte record header.

// A field's value in a record: its bytes, or nullopt for null.
using Value = std::optional<Bytes>;

// The value is stored little-endian in sizeof(T) bytes, so T has to match the field's width: a
// smallint needs Int<int16_t>, while a plain Int(5) gives the four bytes of an integer.
template <typename T>
Value Int(T v) {
  Bytes bytes(sizeof(T));
  PutLittleEndian<T>(bytes.data(), v);
  return bytes;
}
Value Double(double v) {
  Bytes bytes(8);
  PutLittleEndianDouble(bytes.data(), v);
  return bytes;
}
// No terminator is added. Record leaves the rest of the field zero, which pads the text.
Value Text(std::string_view text) { return Bytes(text.begin(), text.end()); }
Value Bcd(std::string_view text) {
  Bytes bytes(rtl::Bcd::kSize);
  rtl::StrToBcd(text).ToBytes(bytes.data());
  return bytes;
}

// The length matters for strings; the other types are used with 0, and SetFieldDataSize works out
// their size.
struct FieldSpec {
  uint8_t data_type;
  uint16_t length = 0;
  bool descending = false;
};

// A table's key fields and one index over them, with records built in the data file's layout.
class TestIndex {
 public:
  // Lays the fields out as the data file does, one null byte before each value. A string of length
  // 3 holds 4 data bytes, so it sits at 25 and a following integer at 25 + 1 + 4 = 30. The end at
  // 35 is then rounded up to a record size of 40.
  TestIndex(const std::vector<FieldSpec>& fields, bool unique, bool case_insensitive, uint32_t locale)
      : char_map_(BuildLocaleCharMap(locale)) {
    uint16_t offset = kFirstFieldOffset;
    for (const FieldSpec& spec : fields) {
      TZODAVEFieldDefinition d{.FieldNum = static_cast<uint16_t>(definitions_.size() + 1),
                               .DataType = spec.data_type, .Length = spec.length};
      SetFieldDataSize(d);
      d.Offset = offset;
      offset = static_cast<uint16_t>(offset + 1 + d.DataSize);
      definitions_.push_back(d);
      descending_.push_back(spec.descending);
    }
    record_size_ = (offset + 7u) / 8u * 8u;
    // Comes last because Init keeps pointers to the elements of definitions_, and a later
    // push_back could move them.
    Init(unique, case_insensitive, locale);
  }
  // The automatic primary index over the hidden RecordID.
  explicit TestIndex(const TZODAVEFieldDefinition& hidden) : char_map_(IdentityCharMap()) {
    // The hidden field brings its own offset, so none is computed here.
    definitions_.push_back(hidden);
    descending_.push_back(false);
    record_size_ = 32;
    Init(true, false, 0);
  }

  // The layout refers to definitions, flags and the character map inside this object, so it is
  // valid only while the object lives and stays in place.
  const TZODAVEIndexKeyLayout& layout() const { return layout_; }
  uint16_t key_size() const { return layout_.key_size; }
  // Per key field: its bytes in the key (null indicator included) and whether it sorts descending.
  std::vector<std::pair<int, bool>> Segments() const {
    // The RecordID suffix is not among the segments; ByteSegmentOrder treats whatever follows them
    // as ascending.
    std::vector<std::pair<int, bool>> segments;
    for (std::size_t i = 0; i < definitions_.size(); ++i) {
      segments.emplace_back(GetFieldKeySize(definitions_[i]) + 1, descending_[i]);
    }
    return segments;
  }

  // Starts from zeros, so a field without a value reads as null. The RecordID goes to byte 5 of
  // the record header, where the key builder finds it for the suffix and for the automatic primary
  // index.
  Bytes Record(const std::vector<Value>& values, int32_t record_id) const {
    Bytes record(record_size_, 0);
    PutLittleEndian<int32_t>(record.data() + 5, record_id);
    for (std::size_t i = 0; i < values.size() && i < definitions_.size(); ++i) {
      if (!values[i]) continue;  // Null: indicator 0, zero bytes.
      const TZODAVEFieldDefinition& d = definitions_[i];
      record[d.Offset] = 1;
      // An empty text keeps indicator 1 with zero bytes and so differs from null. It skips the
      // copy because data() of an empty vector may be a null pointer. A value longer than the
      // field is cut to its data size, so it cannot run into the next field.
      if (!values[i]->empty()) std::memcpy(record.data() + d.Offset + 1, values[i]->data(),
                  std::min<std::size_t>(values[i]->size(), static_cast<std::size_t>(d.DataSize)));
    }
    return record;
  }
  // Builds into a buffer of the largest key size filled with 0xEE. Any byte changed past
  // key_size() fails the check, and a byte inside the key that was never written shows up as ee in
  // the hex comparisons.
  Bytes Key(const std::vector<Value>& values, int32_t record_id = 1) const {
    Bytes key(kMaxKeySize, 0xEE);
    BuildIndexKey(layout_, Record(values, record_id).data(), key.data());
    EXPECT_TRUE(std::all_of(key.begin() + key_size(), key.end(), [](uint8_t b) { return b == 0xEE; }))
        << "written past the key";
    key.resize(key_size());
    return key;
  }
  // A negative length stands for the whole key, which leaves 0 free as a real length: comparing no
  // bytes at all.
  int Compare(const Bytes& a, const Bytes& b, int length = -1) const {
    return CompareIndexKeys(layout_, a.data(), b.data(),
                            static_cast<uint16_t>(length < 0 ? key_size() : length));
  }

 private:
  // The key size is the sum of each field's bytes plus its null indicator, and the RecordID suffix
  // when the index is not unique. One integer gives 1 + 4 = 5 bytes when unique and 9 when not.
  void Init(bool unique, bool case_insensitive, uint32_t locale) {
    int key_size = unique ? 0 : kRecordIDSuffixSize;
    for (const TZODAVEFieldDefinition& d : definitions_) {
      pointers_.push_back(&d);
      key_size += GetFieldKeySize(d) + 1;
    }
    // std::vector<bool> packs its bits and has no array of bool to point at, so the flags are
    // copied into one that the layout can refer to.
    flags_ = std::make_unique<bool[]>(descending_.size());
    std::copy(descending_.begin(), descending_.end(), flags_.get());
    // Position 1 is an ordinary index. The full-text position would select the fixed field, word
    // and RecordID comparison instead and ignore the key fields.
    layout_ = {.index_pos = 1, .key_size = static_cast<uint16_t>(key_size), .key_fields = pointers_,
               .descending_fields = {flags_.get(), descending_.size()}, .unique = unique,
               .case_insensitive = case_insensitive, .locale = locale, .char_map = &char_map_};
  }

  // Must not change after Init, since pointers_ and through it layout_ point at these elements.
  std::vector<TZODAVEFieldDefinition> definitions_;
  std::vector<const TZODAVEFieldDefinition*> pointers_;
  std::vector<bool> descending_;
  std::unique_ptr<bool[]> flags_;
  TZODAVELocaleCharMap char_map_;
  std::size_t record_size_ = 0;
  TZODAVEIndexKeyLayout layout_;
};

// Pins the exact bytes, because keys are stored in index files and a changed encoding would no
// longer match keys already written.
TEST(IndexKeys, KeyBytesOfEachTypeAndFlag) {
  struct Row {
    const char* name;
    FieldSpec field;
    Value value;
    bool unique;
    bool case_insensitive;
    uint32_t locale;
    const char* key;
  };
  // Signed integers are stored big-endian with the sign bit flipped, so unsigned byte order is
  // numeric order: 5 becomes 80000005 and -1 becomes 7fffffff. A float also has its sign bit
  // flipped, but a negative one has all bits inverted: bff0... for -1.0 becomes 400f.... BCD is
  // scaled by 10000, so 12.5 is 125000, or 1e848 in hex. A null number encodes zero after
  // indicator 00, a null string is all zeros. Descending fields have the same bytes; only the
  // comparison turns them round.
  const Row rows[] = {
      {"integer", {kDataTypeInteger}, Int<int32_t>(5), true, false, 0, "0180000005"},
      {"negative integer, descending", {kDataTypeInteger, 0, true}, Int<int32_t>(-1), true, false, 0, "017fffffff"},
      {"null integer", {kDataTypeInteger}, std::nullopt, true, false, 0, "0080000000"},
      {"date", {kDataTypeDate}, Int<int32_t>(730000), true, false, 0, "01800b2390"},
      {"null date, not unique", {kDataTypeDate}, std::nullopt, false, false, 0, "008000000080000007"},
      {"time", {kDataTypeTime}, Int<int32_t>(3600000), true, false, 0, "018036ee80"},
      {"negative time, descending", {kDataTypeTime, 0, true}, Int<int32_t>(-2), true, false, 0, "017ffffffe"},
      {"smallint", {kDataTypeSmallInt}, Int<int16_t>(-2), true, false, 0, "017ffe"},
      {"word", {kDataTypeWord}, Int<uint16_t>(65535), true, false, 0, "01ffff"},
      {"largeint", {kDataTypeLargeInt}, Int<int64_t>(1), true, false, 0, "018000000000000001"},
      {"float 1", {kDataTypeFloat}, Double(1.0), true, false, 0, "01bff0000000000000"},
      {"float -1", {kDataTypeFloat}, Double(-1.0), true, false, 0, "01400fffffffffffff"},
      {"BCD 12.5", {kDataTypeBcd}, Bcd("12.5"), true, false, 0, "01800000000001e848"},
      {"string", {kDataTypeString, 5}, Text("abc"), true, false, 0, "01616263000000"},
      {"null string", {kDataTypeString, 5}, std::nullopt, true, false, 0, "00000000000000"},
      {"case-insensitive, locale 0", {kDataTypeString, 5}, Text("abc"), true, true, 0, "01414243000000"},
      {"sharp s keeps its bytes", {kDataTypeString, 10}, Text("stra\xC3\x9F" "e"), true, true, 0x0407,
       "0153545241c39f4500000000"},
      {"Turkish i keeps its bytes", {kDataTypeString, 4}, Text("\xC4\xB1i"), true, true, 0x041F, "01c4b1690000"},
      {"not unique: RecordID suffix", {kDataTypeInteger}, Int<int32_t>(5), false, false, 0, "018000000580000007"},
      {"not unique, null", {kDataTypeInteger, 0, true}, std::nullopt, false, false, 0, "008000000080000007"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TestIndex index({row.field}, row.unique, row.case_insensitive, row.locale);
    // The RecordID 7 must show up as the suffix 80000007 in the rows that are not unique and
    // nowhere in the others.
    EXPECT_EQ(Hex(index.Key({row.value}, 7).data(), index.key_size()), row.key);
  }
  SCOPED_TRACE("automatic primary index");
  // Built without any field value: 42 is only in the record header, yet the key carries indicator
  // 01 and the encoded 42, so the hidden field is never null.
  const TestIndex primary(RecordIDFieldDefinition());
  EXPECT_EQ(primary.key_size(), AutomaticPrimaryIndex().KeySize);
  EXPECT_EQ(Hex(primary.Key({}, 42).data(), primary.key_size()), "018000002a");
  // Fields of every width side by side: each starts right after the one before, whatever its type.
  SCOPED_TRACE("mixed fields");
  const TestIndex mixed({{kDataTypeString, 3}, {kDataTypeInteger}, {kDataTypeSmallInt}, {kDataTypeDate, 0, true},
                         {kDataTypeLargeInt}},
                        false, false, 0);
  // The pieces of the expected string are the five fields and the suffix: 5 + 5 + 3 + 5 + 9 + 4 =
  // 31 bytes. The null date still takes its full width, so the fields after it keep their places.
  EXPECT_EQ(Hex(mixed.Key({Text("ab"), Int<int32_t>(-3), Int<int16_t>(4), std::nullopt, Int<int64_t>(-1)}, 9).data(),
                mixed.key_size()),
            "0161620000" "017ffffffd" "018004" "0080000000" "017fffffffffffffff" "80000009");
}

// Each row isolates one rule of the comparison. Where the RecordID is not the subject, the two
// records still get different ones, so a unique index that let them count would be noticed.
TEST(IndexKeys, CompareEdgeCases) {
  const FieldSpec integer{kDataTypeInteger};
  const FieldSpec descending_integer{kDataTypeInteger, 0, true};
  const FieldSpec text{kDataTypeString, 10};
  const FieldSpec descending_text{kDataTypeString, 10, true};
  // The compare length that ends one byte into the second field: its null indicator only.
  constexpr int kOnePastSecondStart = 5 + 1;
  // The compare length counts key bytes from the start, null indicators included: 1 + 3 covers the
  // indicator and three characters, so abcd and abce are still equal, and 1 + 4 reaches the
  // difference.
  struct Row {
    const char* name;
    std::vector<FieldSpec> fields;
    bool unique;
    bool case_insensitive;
    uint32_t locale;
    std::vector<Value> a;
    int32_t a_id;
    std::vector<Value> b;
    int32_t b_id;
    int length;  // -1: the whole key.
    int expected;
  };
  // A null has indicator 0 and a value 1, which puts nulls first; reversing a descending field
  // moves them last with no special case. The suffix is never reversed. Rows come in pairs for
  // locale 0 and a real locale, because text is compared as bytes in the first and by collation in
  // the second.
  const Row rows[] = {
      {"equal values: RecordID decides", {integer}, false, false, 0, {Int(5)}, 1, {Int(5)}, 2, -1, -1},
      {"equal values, descending: suffix still ascending", {descending_integer}, false, false, 0, {Int(5)}, 1,
       {Int(5)}, 2, -1, -1},
      {"descending values", {descending_integer}, false, false, 0, {Int(5)}, 1, {Int(6)}, 2, -1, 1},
      {"null first ascending", {integer}, true, false, 0, {std::nullopt}, 1, {Int(-9)}, 2, -1, -1},
      {"null last descending", {descending_integer}, true, false, 0, {std::nullopt}, 1, {Int(-9)}, 2, -1, 1},
      {"null first ascending, locale", {text}, true, false, 0x0407, {std::nullopt}, 1, {Text("a")}, 2, -1, -1},
      {"null last descending, locale", {descending_text}, true, false, 0x0407, {std::nullopt}, 1, {Text("a")}, 2,
       -1, 1},
      {"length inside a string", {text}, true, false, 0, {Text("abcd")}, 1, {Text("abce")}, 2, 1 + 3, 0},
      {"length past the difference", {text}, true, false, 0, {Text("abcd")}, 1, {Text("abce")}, 2, 1 + 4, -1},
      {"length inside a string, locale", {text}, true, false, 0x0407, {Text("abcd")}, 1, {Text("abce")}, 2, 1 + 3,
       0},
      {"locale past the difference", {text}, true, false, 0x0407, {Text("abcd")}, 1, {Text("abce")}, 2, 1 + 4, -1},
      {"one past a field start: null byte only", {integer, text}, true, false, 0, {Int(1), Text("a")}, 1,
       {Int(1), Text("b")}, 2, kOnePastSecondStart, 0},
      {"one past a field start, locale", {integer, text}, true, false, 0x0407, {Int(1), Text("a")}, 1,
       {Int(1), Text("b")}, 2, kOnePastSecondStart, 0},
      {"one past a field start: null differs", {integer, text}, true, false, 0, {Int(1), std::nullopt}, 1,
       {Int(1), Text("b")}, 2, kOnePastSecondStart, -1},
      {"one past a field start: null differs, locale", {integer, text}, true, false, 0x0407,
       {Int(1), std::nullopt}, 1, {Int(1), Text("b")}, 2, kOnePastSecondStart, -1},
      {"locale 0 compares bytes", {text}, true, false, 0, {Text("a")}, 1, {Text("B")}, 2, -1, 1},
      {"a locale compares letters", {text}, true, false, 0x0407, {Text("a")}, 1, {Text("B")}, 2, -1, -1},
      {"umlaut by locale", {text}, true, false, 0x0407, {Text("\xC3\xA4pfel")}, 1, {Text("birne")}, 2, -1, -1},
      {"umlaut by bytes", {text}, true, false, 0, {Text("\xC3\xA4pfel")}, 1, {Text("birne")}, 2, -1, 1},
      {"case-insensitive finds other case", {text}, true, true, 0x0407, {Text("stra\xC3\x9F" "e")}, 1,
       {Text("STRA\xC3\x9F" "E")}, 2, -1, 0},
      {"case-sensitive tells case", {text}, true, false, 0x0407, {Text("abc")}, 1, {Text("ABC")}, 2, -1, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TestIndex index(row.fields, row.unique, row.case_insensitive, row.locale);
    const Bytes a = index.Key(row.a, row.a_id);
    const Bytes b = index.Key(row.b, row.b_id);
    EXPECT_EQ(index.Compare(a, b, row.length), row.expected);
    // Swapping the keys must swap the sign and a key must equal itself; sorting and searching by
    // these keys depend on both.
    EXPECT_EQ(index.Compare(b, a, row.length), -row.expected);
    EXPECT_EQ(index.Compare(a, a, row.length), 0);
  }
}

// The order without a table locale, segment by segment: each key field's bytes (null indicator included) as
// unsigned bytes, reversed for a descending field, then the rest (the RecordID suffix) ascending, over the first
// `length` bytes.
int ByteSegmentOrder(const TestIndex& index, const Bytes& a, const Bytes& b, int length) {
  int p = 0;
  for (const auto& [bytes, descending] : index.Segments()) {
    // A length that ends inside a field compares only the part before it. With two integer fields
    // and length 7, the first contributes 5 bytes and the second its null indicator and one value
    // byte.
    const int width = std::min(bytes, length - p);
    if (width <= 0) return 0;
    for (int i = p; i < p + width; ++i) {
      if (a[static_cast<std::size_t>(i)] != b[static_cast<std::size_t>(i)]) {
        const int ascending = a[static_cast<std::size_t>(i)] < b[static_cast<std::size_t>(i)] ? -1 : 1;
        // The null indicator belongs to the segment and is reversed with it, so nulls come last in
        // a descending field.
        return descending ? -ascending : ascending;
      }
    }
    p += width;
  }
  // Reached once all the fields are equal; the bytes left are the RecordID suffix, which ascends
  // whatever the fields do.
  for (int i = p; i < length; ++i) {
    if (a[static_cast<std::size_t>(i)] != b[static_cast<std::size_t>(i)]) {
      return a[static_cast<std::size_t>(i)] < b[static_cast<std::size_t>(i)] ? -1 : 1;
    }
  }
  return 0;
}

// Keys of few distinct values (so that long equal prefixes are common) over layouts of ascending, descending and
// mixed fields, unique or with the RecordID suffix, compare at every length as the segment-by-segment order does.
TEST(IndexKeys, CompareAtEveryLengthFollowsTheSegmentOrder) {
  const FieldSpec integer{kDataTypeInteger};
  const FieldSpec descending_integer{kDataTypeInteger, 0, true};
  const FieldSpec text{kDataTypeString, 4};
  const FieldSpec descending_text{kDataTypeString, 4, true};
  const FieldSpec small{kDataTypeSmallInt};
  const FieldSpec large{kDataTypeLargeInt};
  struct LayoutCase {
    const char* name;
    std::vector<FieldSpec> fields;
    bool unique;
  };
  // Strings and integers of several widths are mixed so that segment boundaries fall at different
  // offsets, and ascending runs are broken by descending fields at the start, in the middle and
  // next to the suffix.
  const LayoutCase layouts[] = {
      {"one ascending integer", {integer}, false},
      {"one descending integer, unique", {descending_integer}, true},
      {"ascending, descending, text", {integer, descending_integer, text}, false},
      {"descending text, integer, unique", {descending_text, integer}, true},
      {"three ascending kinds", {small, text, large}, false},
      {"descending between ascending", {text, descending_integer, large}, true},
  };
  // The seed is fixed, and the standard defines the output of mt19937, so a failing pair number
  // can be reproduced. Taking the remainder in pick avoids the standard distributions, whose
  // results differ between libraries.
  std::mt19937 random(20261215);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
  // One choice in five is null. The other four give the texts in kTexts or the numbers -2 to 1,
  // which lie on both sides of zero, where the flipped sign bit matters.
  const auto value = [&](const FieldSpec& field) -> Value {
    const int choice = pick(5);
    if (choice == 0) return std::nullopt;
    switch (field.data_type) {
      case kDataTypeString: {
        static const char* const kTexts[] = {"", "a", "ab", "b"};
        return Text(kTexts[choice - 1]);
      }
      case kDataTypeSmallInt:
        return Int<int16_t>(static_cast<int16_t>(choice - 3));
      case kDataTypeLargeInt:
        return Int<int64_t>(choice - 3);
      default:
        return Int<int32_t>(choice - 3);
    }
  };
  for (const LayoutCase& layout : layouts) {
    SCOPED_TRACE(layout.name);
    const TestIndex index(layout.fields, layout.unique, false, 0);
    int compared = 0;
    for (int pair = 0; pair < 300; ++pair) {
      std::vector<Value> a_values;
      std::vector<Value> b_values;
      for (const FieldSpec& field : layout.fields) {
        a_values.push_back(value(field));
        // About half of the fields repeat the other key's value, so differences often lie in a
        // later field or in the suffix.
        b_values.push_back(pick(2) == 0 ? a_values.back() : value(field));
      }
      // RecordIDs from 1 to 3 often coincide, so keys that are not unique also tie over their
      // whole length.
      const Bytes a = index.Key(a_values, 1 + pick(3));
      const Bytes b = index.Key(b_values, 1 + pick(3));
      // Runs from 0, where the result must be 0, to the full key size, and so passes each boundary
      // between indicator, value and suffix.
      for (int length = 0; length <= index.key_size(); ++length) {
        ASSERT_EQ(index.Compare(a, b, length), ByteSegmentOrder(index, a, b, length))
            << "pair " << pair << ", length " << length << ": " << Hex(a.data(), a.size()) << " / "
            << Hex(b.data(), b.size());
        ++compared;
      }
    }
    // Guards against a key size of 0, which would leave one empty comparison per pair: exactly
    // 300, and the loop would prove nothing.
    EXPECT_GT(compared, 300);
  }
}

// The full-text slot's layout, built by hand: 1, field number big-endian, word zero-padded, RecordID.
Bytes TextIndexKey(uint16_t field, std::string_view word, int32_t record_id) {
  Bytes key(kTextIndexKeySize, 0);
  key[0] = 1;
  key[1] = static_cast<uint8_t>(field >> 8);
  key[2] = static_cast<uint8_t>(field & 0xFF);
  // The word has bytes 3 to 63, which is 61 bytes, and a longer one is cut so that it cannot reach
  // the RecordID at 64 to 67.
  std::memcpy(key.data() + 3, word.data(), std::min<std::size_t>(word.size(), 61));
  EncodeIntegerKey(record_id, key.data() + 64);
  return key;
}

// In the first row the word and the RecordID point the other way, so the result shows that the
// field number decides before either. The locale row does the same for word before RecordID, with
// 9 against 1.
TEST(IndexKeys, FullTextSlotComparesFieldWordAndRecord) {
  struct Row {
    const char* name;
    uint32_t locale;
    Bytes a;
    Bytes b;
    int expected;
  };
  const Row rows[] = {
      {"field number first", 0, TextIndexKey(1, "ZZZ", 9), TextIndexKey(2, "AAA", 1), -1},
      {"word by bytes", 0, TextIndexKey(1, "\xC3\x84PFEL", 1), TextIndexKey(1, "BIRNE", 1), 1},
      {"word by locale", 0x0407, TextIndexKey(1, "\xC3\x84PFEL", 9), TextIndexKey(1, "BIRNE", 1), -1},
      {"equal words: RecordID", 0x0407, TextIndexKey(1, "HAUS", 2), TextIndexKey(1, "HAUS", 3), -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Kept in a variable of its own because the layout only holds a pointer to it.
    const TZODAVELocaleCharMap map = BuildLocaleCharMap(row.locale);
    // No key fields are set: the position alone tells the comparison how the key is built.
    const TZODAVEIndexKeyLayout layout{.index_pos = kTextIndexPos, .key_size = kTextIndexKeySize,
                                       .locale = row.locale, .char_map = &map};
    // The length plays no part in the full-text slot.
    EXPECT_EQ(CompareIndexKeys(layout, row.a.data(), row.b.data(), 1), row.expected);
    // Passes the full size where the line before passed 1. Both must give the same order with
    // opposite signs.
    EXPECT_EQ(CompareIndexKeys(layout, row.b.data(), row.a.data(), kTextIndexKeySize), -row.expected);
  }
}

// Texts of many scripts; no combining marks (a prefix ending before one is no prefix in collation order).
const std::vector<std::string>& Corpus() {
  // Each text fits the 40-byte field uncut and none occurs twice, which the sorting tests rely on.
  // Keep both true when adding texts.
  static const std::vector<std::string> corpus = {
      "a", "A", "ab", "abc", "Abc", "abd", "b", "B", "z", "Z", "0", "9", "a b", "a-b", "~",
      "\xC3\xA4", "\xC3\x84pfel", "apfel", "\xC3\xB6l", "ol", "\xC3\xBC" "ber", "uber",
      "Gr\xC3\xB6\xC3\x9F" "e", "Grosse", "stra\xC3\x9F" "e", "strasse",
      "\xC3\xA9t\xC3\xA9", "ete", "\xC3\xA5" "sa", "\xC3\xA6" "ble", "\xC3\xB8st", "\xC3\xB1" "and\xC3\xBA",
      "\xCE\xB1\xCE\xB2\xCE\xB3", "\xCE\xA9mega", "\xE6\x97\xA5\xE6\x9C\xAC", "\xE4\xB8\xAD\xE6\x96\x87",
      "\xF0\x9F\x98\x80", "x\xF0\x9F\x8E\x89y", "\xEF\xBF\xBD", "a\xEF\xBF\xBD", "a\xEF\xBF\xBDz",
  };
  return corpus;
}

const FieldSpec kCorpusField{kDataTypeString, 40};

// Returns positions in the list of texts, not the texts themselves. All keys get the same
// RecordID, so the order comes from the text alone.
std::vector<std::size_t> SortedByKeys(const TestIndex& index, const std::vector<std::string>& texts) {
  std::vector<Bytes> keys;
  for (const std::string& t : texts) keys.push_back(index.Key({Text(t)}));
  std::vector<std::size_t> order(texts.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t x, std::size_t y) { return index.Compare(keys[x], keys[y]) < 0; });
  return order;
}

TEST(IndexKeys, LocaleZeroOrderEqualsPythonByteSort) {
  const std::vector<std::string>& corpus = Corpus();
  std::string input;
  // One hex string per line, since the script splits its input at white space and a text such as
  // "a b" would otherwise fall apart.
  for (const std::string& t : corpus) input += Hex(reinterpret_cast<const uint8_t*>(t.data()), t.size()) + "\n";
  const std::string sorted = test_support::PythonOutput(
      "import sys\n"
      "texts = [bytes.fromhex(line) for line in sys.stdin.read().split()]\n"
      "for t in sorted(texts):\n"
      "    print(t.hex())\n",
      input);
  for (const bool descending : {false, true}) {
    SCOPED_TRACE(descending ? "descending" : "ascending");
    const TestIndex index({{kDataTypeString, 40, descending}}, true, false, 0);
    std::string ours;
    std::vector<std::size_t> order = SortedByKeys(index, corpus);
    // The texts are distinct, so under locale 0 no keys tie, and the descending order reversed
    // must be exactly the ascending one.
    if (descending) std::reverse(order.begin(), order.end());
    for (const std::size_t i : order) {
      ours += Hex(reinterpret_cast<const uint8_t*>(corpus[i].data()), corpus[i].size()) + "\n";
    }
    EXPECT_EQ(ours, sorted);
  }
}

// An ICU collator with the runtime library's attributes for case-sensitive comparisons.
std::unique_ptr<icu::Collator> ReferenceCollator(uint32_t locale) {
  UErrorCode status = U_ZERO_ERROR;
  // A locale without an ICU name falls back to the root collation.
  const std::string name(IcuLocaleName(locale).value_or("root"));
  std::unique_ptr<icu::Collator> collator(
      icu::Collator::createInstance(icu::Locale::createCanonical(name.c_str()), status));
  EXPECT_TRUE(U_SUCCESS(status)) << name;
  // Blanks and punctuation count as characters, so "a b", "a-b" and "ab" stay apart. Primary
  // strength with the case level ignores accents that the locale does not treat as letters of
  // their own but still tells a from A. That is why some corpus texts tie.
  collator->setAttribute(UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, status);
  collator->setAttribute(UCOL_STRENGTH, UCOL_PRIMARY, status);
  collator->setAttribute(UCOL_CASE_LEVEL, UCOL_ON, status);
  collator->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, status);
  // ICU functions do nothing once the status holds an error, so one check after the last call
  // covers them all.
  EXPECT_TRUE(U_SUCCESS(status));
  return collator;
}

std::string SortKey(const icu::Collator& collator, const std::string& text) {
  const icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
  // The first call has no buffer and only reports the size needed; the second fills a string of
  // that size.
  const int32_t size = collator.getSortKey(u, nullptr, 0);
  std::string key(static_cast<std::size_t>(size), '\0');
  collator.getSortKey(u, reinterpret_cast<uint8_t*>(key.data()), size);
  return key;
}

// std::string::compare may return any magnitude, while the key comparison is held to exactly -1, 0
// or 1.
int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Compares pairs rather than sorted lists, because texts that tie in the collation would leave a
// sorted order ambiguous. The index is unique, so no RecordID suffix breaks those ties.
TEST(IndexKeys, LocaleOrderEqualsIcuSortKeys) {
  const std::vector<std::string>& corpus = Corpus();
  for (const uint32_t locale : {0x0407u, 0x0409u, 0x041Du}) {
    const std::unique_ptr<icu::Collator> collator = ReferenceCollator(locale);
    std::vector<std::string> sort_keys;
    for (const std::string& t : corpus) sort_keys.push_back(SortKey(*collator, t));
    for (const bool descending : {false, true}) {
      SCOPED_TRACE(testing::Message() << "locale " << std::hex << locale << (descending ? " descending" : ""));
      const TestIndex index({{kDataTypeString, 40, descending}}, true, false, locale);
      std::vector<Bytes> keys;
      for (const std::string& t : corpus) keys.push_back(index.Key({Text(t)}));
      // Every pair: the key order equals the sort-key order (reversed when descending), ties included.
      for (std::size_t x = 0; x < corpus.size(); ++x) {
        for (std::size_t y = 0; y < corpus.size(); ++y) {
          // std::string compares its characters as unsigned bytes, which is the order ICU sort
          // keys are made for.
          const int reference = Sign(sort_keys[x].compare(sort_keys[y]));
          ASSERT_EQ(index.Compare(keys[x], keys[y]), descending ? -reference : reference)
              << corpus[x] << " / " << corpus[y];
        }
      }
    }
  }
}

// The prefixes of a text that end on a character boundary, the empty one included.
std::vector<std::string> Prefixes(const std::string& text) {
  std::vector<std::string> prefixes{""};
  for (std::size_t size = 1; size <= text.size(); ++size) {
    // A cut inside a character comes back shorter than asked and is skipped. For a text starting
    // with a two-byte letter, size 1 yields nothing new and size 2 gives the whole letter.
    const std::string cut = rtl::CutAtCharBoundary(text, size);
    if (cut.size() == size) prefixes.push_back(cut);
  }
  return prefixes;
}

// The key of a prefix of the first field's text completed from its end (null indicator + the prefix's bytes).
Bytes Completed(const TestIndex& index, const std::string& prefix, bool maximum) {
  // The whole key is built first, and then everything from the end of the prefix is overwritten.
  // For "ab" the completion starts at byte 3, after the indicator and two characters, and runs
  // through the rest of the field and any suffix. The prefix must fit in the field, or the start
  // would lie beyond it.
  Bytes key = index.Key({Text(prefix)});
  const auto from = static_cast<uint16_t>(1 + prefix.size());
  if (maximum) {
    FillMaximumIndexKey(index.layout(), key.data(), from);
  } else {
    FillMinimumIndexKey(index.layout(), key.data(), from);
  }
  return key;
}

TEST(IndexKeys, CompletedPrefixesEncloseTheirTexts) {
  const std::vector<std::string>& corpus = Corpus();
  for (const uint32_t locale : {0u, 0x0407u, 0x0409u, 0x041Du}) {
    for (const bool descending : {false, true}) {
      SCOPED_TRACE(testing::Message() << "locale " << std::hex << locale << (descending ? " descending" : ""));
      // The index is not unique, so the bounds must also enclose the RecordID suffix; each text
      // gets its own RecordID.
      const TestIndex index({{kDataTypeString, 40, descending}}, false, false, locale);
      std::vector<Bytes> keys;
      for (std::size_t i = 0; i < corpus.size(); ++i) keys.push_back(index.Key({Text(corpus[i])}, int32_t(i + 1)));
      for (std::size_t i = 0; i < corpus.size(); ++i) {
        for (const std::string& prefix : Prefixes(corpus[i])) {
          SCOPED_TRACE(corpus[i] + " / prefix " + prefix);
          const Bytes low = Completed(index, prefix, false);
          const Bytes high = Completed(index, prefix, true);
          // Minimum and maximum are meant in index order, so the same two checks hold for
          // descending fields.
          EXPECT_LE(index.Compare(low, keys[i]), 0);
          EXPECT_GE(index.Compare(high, keys[i]), 0);
          // Under a locale the range may hold more than the texts with these leading bytes, for
          // example one with ü under the prefix u, so only the enclosing is checked there.
          if (locale != 0) continue;
          // Under locale 0 exactly the texts that start with the prefix's bytes lie between.
          for (std::size_t j = 0; j < corpus.size(); ++j) {
            // Both ends are inclusive. The empty prefix must take in the whole corpus.
            const bool inside = index.Compare(low, keys[j]) <= 0 && index.Compare(high, keys[j]) >= 0;
            EXPECT_EQ(inside, corpus[j].starts_with(prefix)) << corpus[j];
          }
        }
      }
    }
  }
}

TEST(IndexKeys, CompletionAfterTheFirstOfTwoFieldsCoversItsRecords) {
  for (const uint32_t locale : {0u, 0x0407u}) {
    SCOPED_TRACE(testing::Message() << "locale " << std::hex << locale);
    const TestIndex index({{kDataTypeString, 10}, {kDataTypeInteger}}, false, false, locale);
    // The end of the first field: 1 + 11 = 12 for a string of length 10. Of the 21 key bytes, 9
    // remain for the integer with its indicator and the suffix, which are the 18 hex digits
    // expected below.
    const uint16_t from = KeyLengthOfFields(index.layout(), 1);
    // The integer 3 and the RecordID 5 are there to be overwritten; if any of them survived, the
    // hex comparison would show it.
    Bytes low = index.Key({Text("b"), Int(3)}, 5);
    Bytes high = low;
    FillMinimumIndexKey(index.layout(), low.data(), from);
    FillMaximumIndexKey(index.layout(), high.data(), from);
    // The second field becomes null with zero bytes (and the suffix zero), or 0xFF throughout.
    EXPECT_EQ(Hex(low.data() + from, index.key_size() - from), "000000000000000000");
    EXPECT_EQ(Hex(high.data() + from, index.key_size() - from), "ffffffffffffffffff");
    int32_t id = 1;
    // The capital B must stay outside under both locales, since the index is case-sensitive.
    for (const char* first : {"a", "b", "B", "c"}) {
      // A null second field must still be above the minimum, and 2147483647, whose encoded bytes
      // are already ffffffff, below the maximum: its indicator 01 is less than the filled 0xFF.
      for (const Value& second : {Value{}, Int(-5), Int(7), Int(2147483647)}) {
        const Bytes key = index.Key({Text(first), second}, id++);
        const bool inside = index.Compare(low, key) <= 0 && index.Compare(high, key) >= 0;
        EXPECT_EQ(inside, std::string_view(first) == "b") << first;
      }
    }
  }
}

TEST(IndexKeys, TextWithNonCharacterAfterThePrefixSortsAboveItsMaximumUnderALocale) {
  // 0xFF bytes are read as U+FFFD, which sorts below only U+FFFF: the one known hole of completed maxima.
  const std::string prefix = "ab";
  // These are the UTF-8 bytes of U+FFFF. A range search for the prefix under a locale would
  // therefore not reach this text, although it starts with ab.
  const std::string beyond = prefix + "\xEF\xBF\xBF";
  for (const uint32_t locale : {0u, 0x0407u, 0x0409u, 0x041Du}) {
    SCOPED_TRACE(testing::Message() << "locale " << std::hex << locale);
    const TestIndex index({kCorpusField}, true, false, locale);
    const int against_maximum = index.Compare(Completed(index, prefix, true), index.Key({Text(beyond)}));
    if (locale == 0) {
      // After the shared bytes 01 61 62 the maximum continues with ff and the text with ef.
      EXPECT_GT(against_maximum, 0);  // Bytewise 0xEF stays below 0xFF.
    } else {
      EXPECT_LT(against_maximum, 0);
    }
  }
}

// The mix of an ascending and a descending field shows that each field takes the bound of its own
// direction, while the suffix is plain 0 or 0xFF.
TEST(IndexKeys, LowestAndHighestKeysOfTheIndex) {
  const TestIndex index({{kDataTypeInteger}, {kDataTypeString, 3, true}}, false, false, 0x0407);
  // The filler 0x55 occurs in neither expected key, so a byte left unwritten would be seen.
  Bytes low(index.key_size(), 0x55);
  Bytes high(index.key_size(), 0x55);
  SetMinimumIndexKey(index.layout(), low.data());
  SetMaximumIndexKey(index.layout(), high.data());
  // Ascending integer: null / 1 and 0xFF; descending string: value / null with the lowest / highest characters.
  EXPECT_EQ(Hex(low.data(), low.size()), "0000000000" "01ffffffff" "00000000");
  EXPECT_EQ(Hex(high.data(), high.size()), "01ffffffff" "0000000000" "ffffffff");
  int32_t id = 1;
  // The highest integer ties with the maximum key in the first field, and a null string ties in
  // the second as well. Then only the suffix is left to decide: 80000009 against ffffffff.
  for (const Value& first : {Value{}, Int(-1), Int(2147483647)}) {
    for (const Value& second : {Value{}, Text("a"), Text("\xC3\xBFx"), Text("zzz")}) {
      const Bytes key = index.Key({first, second}, id++);
      EXPECT_LE(index.Compare(low, key), 0);
      EXPECT_GE(index.Compare(high, key), 0);
    }
  }
}

// The full-text slot has no key fields to walk through, so its bounds are filled by position over
// all 68 bytes, the indicator and the field number included.
TEST(IndexKeys, FullTextSlotBounds) {
  const TZODAVELocaleCharMap map = BuildLocaleCharMap(0x0407);
  const TZODAVEIndexKeyLayout layout{.index_pos = kTextIndexPos, .key_size = kTextIndexKeySize, .locale = 0x0407,
                                     .char_map = &map};
  Bytes key(kTextIndexKeySize, 0x55);
  SetMinimumIndexKey(layout, key.data());
  EXPECT_EQ(Hex(key.data(), key.size()), std::string(2 * 68, '0'));
  SetMaximumIndexKey(layout, key.data());
  EXPECT_EQ(Hex(key.data(), key.size()), std::string(2 * 68, 'f'));
  // A word prefix: the word from from + 2 and the RecordID take the bounds; what precedes stays.
  key = TextIndexKey(7, "HAUS", 3);
  // The length 4 counts the indicator and three characters but not the two bytes of the field
  // number, so filling starts at byte 6. Bytes 3 to 5 keep HAU, and the S is overwritten.
  FillMaximumIndexKey(layout, key.data(), 4);
  EXPECT_EQ(Hex(key.data(), 8), "010007484155ffff");
  EXPECT_TRUE(std::all_of(key.begin() + 6, key.end(), [](uint8_t b) { return b == 0xFF; }));
  // Works on the key just filled with 0xFF, which also shows that the minimum replaces whatever
  // the tail held before.
  FillMinimumIndexKey(layout, key.data(), 4);
  EXPECT_EQ(Hex(key.data(), 6), "010007484155");
  EXPECT_TRUE(std::all_of(key.begin() + 6, key.end(), [](uint8_t b) { return b == 0; }));
}

// A default layout stands for physical order. Code that runs without an active index may call
// these functions, so with key size 0 they must leave the buffer alone.
TEST(IndexKeys, PhysicalOrderHasNoKey) {
  const TZODAVEIndexKeyLayout layout{};
  EXPECT_EQ(layout.key_size, 0);
  uint8_t guard[4] = {7, 7, 7, 7};
  // The same four bytes serve as record and key, which is harmless only as long as nothing is read
  // or written.
  BuildIndexKey(layout, guard, guard);
  SetMaximumIndexKey(layout, guard);
  FillMinimumIndexKey(layout, guard, 0);
  EXPECT_EQ(Hex(guard, 4), "07070707");
  // Asking for more fields than the layout has must stop at those present, here none.
  EXPECT_EQ(KeyLengthOfFields(layout, 3), 0);
}

// Keys through an open cursor on a real table: records written through the cursor's field values and storage,
// read back as the current record (also after the table is closed and opened again), give the key bytes of each
// index and compare in each index's order.
TEST(CursorKeys, KeysOfWrittenRecordsReadBackThroughTheCursor) {
  using engine_testing::Field;
  using engine_testing::Index;
  engine_testing::CursorRig rig;
  // Unscoped with uint8_t underneath, so that the names serve both as array positions and as the
  // index position passed to the cursor.
  enum : uint8_t { kByQty = 0, kByName = 1, kByQtyDown = 2, kNameThenQtyDown = 3 };
  {
    TZODAVECursor& creator = rig.Cursor("keyed");
    creator.SetExclusive(true);
    std::vector<TZODAVEFieldDefinition> fields{Field(1, "Name", kDataTypeString, 10),
                                               Field(2, "Qty", kDataTypeInteger)};
    TZODAVEIndexDefinitions indexes{};
    indexes[kByQty] = Index("", {2}, /*unique=*/true);
    indexes[kByName] = Index("ByName", {1});
    indexes[kByName].KeyCaseInsensitive = true;
    indexes[kByQtyDown] = Index("ByQtyDown", {2});
    // The order comes from the per-field flags; the index-wide flag only says that all of them are set.
    indexes[kByQtyDown].KeyDescending = true;
    indexes[kByQtyDown].KeyDescendingFields[0] = true;
    indexes[kNameThenQtyDown] = Index("NameThenQtyDown", {1, 2});
    // The flags go by position in the key, not by field number: 1 is the second key field, Qty.
    indexes[kNameThenQtyDown].KeyDescendingFields[1] = true;
    // The 3 is the last index position in use and has to grow when an index is added. The table is
    // created through a cursor of its own, which is destroyed before the next one opens the table
    // exclusively.
    creator.CreateTable(0, 1, 0, false, "", "", 1024, 512, 0, nullptr, {}, {}, false, fields, 3, indexes, false);
    creator.Destroy();
  }
  TZODAVECursor& cursor = rig.Cursor("keyed");
  cursor.SetExclusive(true);
  cursor.OpenCursor();
  // Writes a record through PutField and the record writer (free record chain and keys): its number.
  engine_testing::RecordWriter writer(cursor);
  // The text buffer is 11 bytes, the field's length of 10 and its terminator, so a name must not
  // be longer. The RecordID is set before Write because the keys written there carry it.
  const auto write = [&](std::string_view name, int32_t qty, int32_t record_id) {
    std::vector<uint8_t> buffer = writer.NewRecord();
    std::vector<uint8_t> text(11, 0);
    std::memcpy(text.data(), name.data(), name.size());
    std::vector<uint8_t> number(4);
    PutLittleEndian<int32_t>(number.data(), qty);
    cursor.PutField(1, buffer.data(), text.data());
    cursor.PutField(2, buffer.data(), number.data());
    TZODAVECursor::PutRecordID(buffer.data(), record_id);
    return writer.Write(buffer);
  };
  // The first and third names are equal, so by name only the RecordIDs 7 and 9 tell these records
  // apart.
  const int32_t first = write("stra\xC3\x9F" "e", 5, 7);
  const int32_t second = write("Apfel", 9, 8);
  const int32_t third = write("stra\xC3\x9F" "e", 11, 9);
  // Forced, then closed and opened again, so that the keys below are built from what the files
  // hold and not from buffers of the writing session.
  cursor.FlushBuffers(/*force_flush=*/true, /*adjust_buffers=*/false, true, true, true);
  cursor.CloseCursor();
  cursor.OpenCursor();

  // The key of a record read back as the current record.
  const auto key_of = [&](int32_t number) {
    cursor.SetCurrentRecord(number);
    std::vector<uint8_t> key(kMaxKeySize, 0xEE);
    cursor.GetKeyValues(cursor.CurrentRecord()->Buffer(), key.data());
    EXPECT_TRUE(std::all_of(key.begin() + cursor.KeySize(), key.end(), [](uint8_t b) { return b == 0xEE; }));
    key.resize(cursor.KeySize());
    return key;
  };
  struct Row {
    const char* name;
    uint8_t index_pos;
    const char* first_key;  // Per key field the null indicator and its bytes, then the RecordID unless unique.
    int32_t other;          // The record compared with the first.
    int whole;              // CompareKeys(first, other) over KeySize.
    int leading_length;     // A compare length inside the key ...
    int leading;            // ... and its result.
  };
  // In the name index the text takes 11 bytes, upper-cased, with the two bytes of sharp s
  // unchanged and four zeros behind it. In the last two rows the names are equal and Qty is 5
  // against 11. Length 17 covers all of Qty and gives 1, since the field descends; length 13 ends
  // after its null byte and gives 0.
  const Row rows[] = {
      {"unique integer", kByQty, "0180000005", second, -1, 1, 0},
      {"case-insensitive text: upper-cased per character, sharp s kept", kByName,
       "0153545241c39f450000000080000007", second, 1, 1, 0},
      {"equal texts: the RecordID decides", kByName, "0153545241c39f450000000080000007", third, -1, 1 + 11, 0},
      {"descending integer: the same bytes in the other order", kByQtyDown, "018000000580000007", second, 1, 1 + 4,
       1},
      {"a text, then a descending integer", kNameThenQtyDown, "0173747261c39f6500000000" "0180000005" "80000007", third, 1,
       1 + 11 + 1 + 4, 1},
      {"one byte past the second field's start compares only its null byte", kNameThenQtyDown,
       "0173747261c39f6500000000" "0180000005" "80000007", third, 1, 1 + 11 + 1, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Has to precede key_of and CompareKeys, which both work with the active index.
    cursor.InternalSetIndexPos(row.index_pos);
    const std::vector<uint8_t> a = key_of(first);
    const std::vector<uint8_t> b = key_of(row.other);
    EXPECT_EQ(Hex(a.data(), a.size()), row.first_key);
    EXPECT_EQ(cursor.CompareKeys(a.data(), b.data(), cursor.KeySize()), row.whole);
    EXPECT_EQ(cursor.CompareKeys(b.data(), a.data(), cursor.KeySize()), -row.whole);
    EXPECT_EQ(cursor.CompareKeys(a.data(), b.data(), row.leading_length), row.leading);
    EXPECT_EQ(cursor.CompareKeys(a.data(), a.data(), cursor.KeySize()), 0);
  }
}

// A switch of the active index loads that index's key fields and no other's: through a table of switches between
// indexes of one, two and three key fields and physical order, the layout holds the physical definition of each key
// field of the index in key order, with its direction and the key size. A load that fails on a field the table does
// not have (9985) leaves the definitions it set and none after them; the next switch loads its index whole.
TEST(CursorKeys, IndexSwitchesLoadEachIndexsOwnKeyFields) {
  using engine_testing::Field;
  using engine_testing::Index;
  engine_testing::CursorRig rig;
  // The last position is spoiled later in the test but starts out as a proper index, so that it
  // can be restored.
  enum : uint8_t { kById = 0, kByNameQty = 1, kByAll = 2, kByQtyDown = 3, kBroken = 4 };
  {
    TZODAVECursor& creator = rig.Cursor("switched");
    creator.SetExclusive(true);
    std::vector<TZODAVEFieldDefinition> fields{Field(1, "Id", kDataTypeInteger), Field(2, "Name", kDataTypeString, 8),
                                               Field(3, "Qty", kDataTypeInteger)};
    TZODAVEIndexDefinitions indexes{};
    indexes[kById] = Index("", {1}, /*unique=*/true);
    indexes[kByNameQty] = Index("ByNameQty", {2, 3});
    // The key order 3, 2, 1 is the reverse of the field order, so a load that followed field
    // numbers instead of key positions would fail.
    indexes[kByAll] = Index("ByAll", {3, 2, 1});
    indexes[kByQtyDown] = Index("ByQtyDown", {3});
    indexes[kByQtyDown].KeyDescending = true;
    indexes[kByQtyDown].KeyDescendingFields[0] = true;
    indexes[kBroken] = Index("Broken", {2, 1});
    creator.CreateTable(0, 1, 0, false, "", "", 1024, 512, 0, nullptr, {}, {}, false, fields, 4, indexes, false);
    creator.Destroy();
  }
  TZODAVECursor& cursor = rig.Cursor("switched");
  cursor.SetExclusive(true);
  cursor.OpenCursor();
  // Compares addresses, not contents: the layout must point at the cursor's own physical
  // definitions. An equal copy, or a pointer left from another index, does not pass.
  const auto expect_loaded = [&](uint8_t pos) {
    const TZODAVEIndexKeyLayout layout = cursor.KeyLayout();
    EXPECT_EQ(cursor.IndexPos(), pos);
    // Physical order must clear the layout completely, whatever index was active before.
    if (pos == kPhysicalOrderPos) {
      EXPECT_EQ(layout.key_size, 0);
      EXPECT_TRUE(layout.key_fields.empty());
      return;
    }
    const TZODAVEIndexDefinition& definition = cursor.GetIndexDefinition(pos);
    EXPECT_EQ(layout.key_size, definition.KeySize);
    // Must be an ASSERT, because the loop below indexes the definition's arrays by the layout's
    // count.
    ASSERT_EQ(layout.key_fields.size(), definition.KeyFieldCount);
    for (std::size_t i = 0; i < layout.key_fields.size(); ++i) {
      EXPECT_EQ(layout.key_fields[i], &cursor.GetPhysicalFieldDefinition(definition.KeyFields[i])) << i;
      EXPECT_EQ(layout.descending_fields[i], definition.KeyDescendingFields[i]) << i;
    }
  };
  // Goes from three fields to one, from two to none and back up, so that fields left behind by a
  // longer index, or missing after a shorter one, would show.
  const uint8_t switches[] = {kByAll,    kById,     kByNameQty, kPhysicalOrderPos, kByAll, kByQtyDown,
                              kByNameQty, kByAll,    kPhysicalOrderPos, kById,      kByAll};
  for (const uint8_t pos : switches) {
    SCOPED_TRACE(static_cast<int>(pos));
    cursor.InternalSetIndexPos(pos);
    expect_loaded(pos);
  }
  // An index whose second key field the table does not have.
  const TZODAVEIndexDefinition kept = cursor.GetIndexDefinition(kBroken);
  TZODAVEIndexDefinition broken = kept;
  // The table has three fields, so 9 does not exist. The key field count stays 2, and the load
  // gets as far as the second field before it fails.
  broken.KeyFields[1] = 9;
  cursor.SetIndexDefinition(kBroken, broken);
  try {
    cursor.InternalSetIndexPos(kBroken);
    ADD_FAILURE() << "loaded";
  } catch (const EZODAVEEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), ZODAVE_OUTOFRANGE);
  }
  // The index active before was ByAll, whose second key field is Name. A null pointer in the
  // second place shows that the old entry was cleared rather than left to be taken for part of
  // this index.
  const TZODAVEIndexKeyLayout failed = cursor.KeyLayout();
  ASSERT_EQ(failed.key_fields.size(), 2u);
  EXPECT_EQ(failed.key_fields[0], &cursor.GetPhysicalFieldDefinition(2));
  EXPECT_EQ(failed.key_fields[1], nullptr);
  // The sound definition goes back before the switches below, which include this index.
  cursor.SetIndexDefinition(kBroken, kept);
  // Begins with the longest index straight after the failed load, then loads the restored index
  // itself, so no trace of the failure may remain.
  for (const uint8_t pos : {kByAll, kBroken, kById}) {
    SCOPED_TRACE(static_cast<int>(pos));
    cursor.InternalSetIndexPos(pos);
    expect_loaded(pos);
  }
}

}  // namespace
}  // namespace orvelle::db
