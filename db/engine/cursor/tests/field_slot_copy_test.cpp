// A field's value copied slot to slot between the records of two tables stores exactly what reading it from the
// source and writing it to the target stores: for every pair of fields a copy is planned for, every kind of slot
// content (values, nulls with and without stale bytes, texts empty, full, cut, with blanks, with bytes after their
// terminator) gives the same target record, and the copy leaves to the full path only the texts it must (trailing
// blanks, no terminator). Pairs that store values differently get no copy. Counts store 1 as the integer write does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/field_slot_copy.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/definitions/field_types.h"
#include "db/lib/base/data_type_codes.h"
#include "platform/testing/hex.h"

namespace orvelle::db {
namespace {

using engine_testing::CursorRig;
using engine_testing::Field;
using test_support::Hex;
using SlotBytes = std::vector<uint8_t>;

// The source table's fields, by position.
enum : uint16_t {
  // Numbering starts at 1 to match field positions. The order must stay that of the definitions
  // below, because the constants are used as positions.
  kFromName = 1, kFromCode, kFromUpper, kFromFlag, kFromCount, kFromSmall, kFromBig, kFromPrice, kFromAmount,
  kFromDay, kFromNotes, kFromBytes
};
// The target table's fields, by position: the source's kinds in another order (other offsets), and kinds that differ
// from them in one respect.
enum : uint16_t {
  kToCount = 1, kToName, kToDay, kToCode, kToPrice, kToAmount, kToPlainUpper, kToSmall, kToBig, kToWide,
  kToNameUpper, kToFlag, kToNotes, kToCountBig, kToBytes, kToNameFixed
};

std::vector<TZODAVEFieldDefinition> SlotCopySourceFields() {
  return {Field(kFromName, "Name", kDataTypeString, 10),
          Field(kFromCode, "Code", kDataTypeString, 6, kSubTypeFixedChar),
          Field(kFromUpper, "Upper", kDataTypeString, 12, kSubTypeNone, fcUpperCase),
          Field(kFromFlag, "Flag", kDataTypeBoolean),
          Field(kFromCount, "Count", kDataTypeInteger),
          Field(kFromSmall, "Small", kDataTypeSmallInt),
          Field(kFromBig, "Big", kDataTypeLargeInt),
          Field(kFromPrice, "Price", kDataTypeFloat),
          Field(kFromAmount, "Amount", kDataTypeBcd),
          Field(kFromDay, "Day", kDataTypeDate),
          Field(kFromNotes, "Notes", kDataTypeBlob, 0, kSubTypeMemo),
          Field(kFromBytes, "Raw", kDataTypeBytes, 5)};
}

// Wide, NameUpper, NameFixed and CountBig each differ from a source field in one property: length,
// case mapping, subtype or type. PlainUpper has the length of the source's Upper but no case
// mapping of its own.
std::vector<TZODAVEFieldDefinition> SlotCopyTargetFields() {
  return {Field(kToCount, "Count", kDataTypeInteger),
          Field(kToName, "Name", kDataTypeString, 10),
          Field(kToDay, "Day", kDataTypeDate),
          Field(kToCode, "Code", kDataTypeString, 6, kSubTypeFixedChar),
          Field(kToPrice, "Price", kDataTypeFloat),
          Field(kToAmount, "Amount", kDataTypeBcd),
          Field(kToPlainUpper, "PlainUpper", kDataTypeString, 12),
          Field(kToSmall, "Small", kDataTypeSmallInt),
          Field(kToBig, "Big", kDataTypeLargeInt),
          Field(kToWide, "Wide", kDataTypeString, 20),
          Field(kToNameUpper, "NameUpper", kDataTypeString, 10, kSubTypeNone, fcUpperCase),
          Field(kToFlag, "Flag", kDataTypeBoolean),
          Field(kToNotes, "Notes", kDataTypeBlob, 0, kSubTypeMemo),
          Field(kToCountBig, "CountBig", kDataTypeLargeInt),
          Field(kToBytes, "Raw", kDataTypeBytes, 5),
          Field(kToNameFixed, "NameFixed", kDataTypeString, 10, kSubTypeFixedChar)};
}

// The creating cursor is exclusive and has to be destroyed before a second cursor opens the table
// for the test. The result refers to a cursor obtained from the rig and is valid only as long as
// the rig.
TZODAVECursor& OpenSlotCopyTable(CursorRig& rig, std::string_view table, std::vector<TZODAVEFieldDefinition> fields) {
  TZODAVECursor& creator = rig.Cursor(table);
  creator.SetExclusive(true);
  TZODAVEIndexDefinitions indexes{};
  creator.CreateTable(0, 1, 0, /*new_encrypted=*/false, "", "", 1024, 512, 0, nullptr, {}, {},
                      /*overwrite_existing=*/false, fields, 0, indexes, /*leave_open=*/false);
  creator.Destroy();
  TZODAVECursor& cursor = rig.Cursor(table);
  cursor.OpenCursor();
  return cursor;
}

// A slot's content: the indicator byte, then the value bytes (zero-filled or cut to the field's size).
struct SlotCopyContent {
  std::string name;
  uint8_t indicator;
  // Exactly DataSize bytes, so that it can be copied into the record right after the indicator.
  SlotBytes value;
  bool declined = false;  // A text the copy must leave to the full path.
};

SlotCopyContent TextContent(std::string name, std::string_view text, std::size_t size, bool declined = false) {
  SlotBytes value(size, 0);
  // Copies at most size bytes. A text of exactly that length leaves no zero byte, which is how the
  // content without a terminator is made.
  std::memcpy(value.data(), text.data(), std::min(text.size(), size));
  return {std::move(name), 1, std::move(value), declined};
}

// Every kind of content of a slot of `definition`.
std::vector<SlotCopyContent> SlotCopyContents(const TZODAVEFieldDefinition& definition, std::mt19937& random) {
  // The generator is passed by reference, so successive calls continue one random sequence and
  // different fields get different values.
  const auto size = static_cast<std::size_t>(definition.DataSize);
  // The third content also matters for texts: it fills the slot without a terminator, yet it is
  // not marked as declined. The copy therefore has to decide by the indicator before it looks at
  // the text, and has to agree with the read on what an indicator of 2 means.
  std::vector<SlotCopyContent> contents = {
      {"null", 0, SlotBytes(size, 0)},
      {"null with stale bytes", 0, SlotBytes(size, 0x5A)},
      {"an indicator neither 0 nor 1", 2, SlotBytes(size, 0x61)},
  };
  if (definition.DataType == kDataTypeString) {
    // The longest text that still leaves room for its terminator, 10 letters in an 11-byte slot.
    const std::string full(size - 1, 'x');
    contents.push_back(TextContent("a text", "ab", size));
    contents.push_back(TextContent("an empty text marked as a value", "", size));
    contents.push_back(TextContent("inner and leading blanks", "  a b", size));
    contents.push_back(TextContent("trailing blanks", "ab  ", size, /*declined=*/true));
    contents.push_back(TextContent("only blanks", "   ", size, /*declined=*/true));
    contents.push_back(TextContent("as long as the field holds", full, size));
    // One more letter fills the slot to its last byte.
    contents.push_back(TextContent("no terminator", full + "y", size, /*declined=*/true));
    // Dropping two letters and adding a two-byte character keeps the length at size - 1: for 11
    // bytes, 8 + 2 = 10. The character must be copied whole.
    contents.push_back(TextContent("a character ending at the limit", full.substr(2) + "\xC3\xA9", size));
    SlotCopyContent stale = TextContent("bytes after the terminator", "ab", size);
    // "ab" takes indexes 0 and 1 and its terminator index 2, so the stray bytes start at 3. The
    // full path stops at the terminator, and the copy must not carry these bytes into the target.
    std::fill(stale.value.begin() + 3, stale.value.end(), 0x7A);
    contents.push_back(stale);
    return contents;
  }
  for (int n = 0; n < 20; ++n) {
    SlotBytes value(size);
    // Keeps the low byte of each draw. Arbitrary bit patterns are fine here, because the copy is
    // compared with the full path and not with a meaningful value.
    for (uint8_t& byte : value) byte = static_cast<uint8_t>(random());
    contents.push_back({"value " + std::to_string(n), 1, value});
  }
  // Zero with indicator 1 is a value and must not turn into null.
  contents.push_back({"zero", 1, SlotBytes(size, 0)});
  contents.push_back({"all ones", 1, SlotBytes(size, 0xFF)});
  return contents;
}

// The source side is looked up among the physical fields and the target side among the cursor's
// logical ones, so from and to are positions in different tables.
struct SlotCopyPair {
  const char* name;
  uint16_t from;
  uint16_t to;
  bool planned;
};

// What counts is how the target stores. A source with upper-case mapping may be copied into a
// plain field of equal length, because its text is already stored, but a target with its own
// mapping may not. Equal type alone is not enough either: length and fixed-length subtype have to
// match.
const SlotCopyPair kSlotCopyPairs[] = {
    {"text", kFromName, kToName, true},
    {"fixed-length text", kFromCode, kToCode, true},
    {"text into a field without case mapping", kFromUpper, kToPlainUpper, true},
    {"integer", kFromCount, kToCount, true},
    {"small integer", kFromSmall, kToSmall, true},
    {"large integer", kFromBig, kToBig, true},
    {"float", kFromPrice, kToPrice, true},
    {"BCD", kFromAmount, kToAmount, true},
    {"date", kFromDay, kToDay, true},
    {"bytes", kFromBytes, kToBytes, true},
    {"a wider text", kFromName, kToWide, false},
    {"a text mapped to upper case", kFromName, kToNameUpper, false},
    {"a fixed-length text from a variable one", kFromName, kToNameFixed, false},
    {"a Boolean (normalised)", kFromFlag, kToFlag, false},
    {"a BLOB", kFromNotes, kToNotes, false},
    {"another type", kFromCount, kToCountBig, false},
    {"the hidden RecordID", kRecordIDFieldNum, kToCount, false},
};

TEST(FieldSlotCopy, PlannedOnlyWhereBothFieldsStoreAlike) {
  CursorRig rig;
  TZODAVECursor& source = OpenSlotCopyTable(rig, "slotfrom", SlotCopySourceFields());
  TZODAVECursor& target = OpenSlotCopyTable(rig, "slotto", SlotCopyTargetFields());
  for (const SlotCopyPair& pair : kSlotCopyPairs) {
    SCOPED_TRACE(pair.name);
    // Plan answers an unsuitable pair with an empty optional and not with an error, so a caller
    // has to be ready to use the full path.
    const std::optional<TZODAVEFieldSlotCopy> copy = TZODAVEFieldSlotCopy::Plan(
        source.GetPhysicalFieldDefinition(pair.from), target.GetFieldDefinition(pair.to), target);
    EXPECT_EQ(copy.has_value(), pair.planned);
  }
}

// Each content goes to the target twice, once by ReadFieldValue and WriteFieldValue and once by
// the slot copy, and the two whole records are compared.
TEST(FieldSlotCopy, StoresWhatTheReadAndWriteStore) {
  CursorRig rig;
  TZODAVECursor& source = OpenSlotCopyTable(rig, "slotfrom", SlotCopySourceFields());
  TZODAVECursor& target = OpenSlotCopyTable(rig, "slotto", SlotCopyTargetFields());
  // A fixed seed makes the random values the same on every run, so a failure can be repeated.
  std::mt19937 random(64);
  int copied = 0;
  int declined = 0;
  for (const bool keep_blanks : {false, true}) {
    // Set before the plans are made, since Plan is given the target cursor. Texts with trailing
    // blanks have to be declined under both settings.
    target.SetSuppressFieldTrimming(keep_blanks);
    for (const SlotCopyPair& pair : kSlotCopyPairs) {
      if (!pair.planned) continue;
      const TZODAVEFieldDefinition& from = source.GetPhysicalFieldDefinition(pair.from);
      const TZODAVEFieldDefinition& to = target.GetFieldDefinition(pair.to);
      const std::optional<TZODAVEFieldSlotCopy> copy = TZODAVEFieldSlotCopy::Plan(from, to, target);
      ASSERT_TRUE(copy.has_value()) << pair.name;
      for (const SlotCopyContent& content : SlotCopyContents(from, random)) {
        SCOPED_TRACE(std::string(pair.name) + ": " + content.name + (keep_blanks ? ", blanks kept" : ""));
        SlotBytes record(static_cast<std::size_t>(source.RecordSize()), 0);
        // Only this slot of the source record is filled; the rest stays zero.
        record[from.Offset] = content.indicator;
        std::memcpy(record.data() + from.Offset + 1, content.value.data(), content.value.size());
        // Both target records start with the same stale bytes everywhere.
        const SlotBytes stale(static_cast<std::size_t>(target.RecordSize()), 0xC3);
        SlotBytes expected = stale;
        SlotBytes room(static_cast<std::size_t>(std::max(from.DataSize, 513)) + 1, 0);
        bool is_blank = false;
        source.ReadFieldValue(from, record.data(), is_blank, room.data());
        // A blank source is written as a null pointer, so stale bytes read from a null slot do not
        // reach the target.
        target.WriteFieldValue(to, expected.data(), is_blank ? nullptr : room.data(), /*write_to_expressions=*/false,
                               /*blob_empty=*/false);
        SlotBytes copied_record = stale;
        const bool done = copy->Copy(record.data(), copied_record.data());
        EXPECT_EQ(done, !content.declined);
        if (done) {
          ++copied;
          // Comparing whole records also catches a copy that writes outside the slot, because
          // everything there must still be 0xC3.
          EXPECT_EQ(Hex(copied_record.data(), copied_record.size()), Hex(expected.data(), expected.size()));
        } else {
          ++declined;
          // The caller falls back to the full path after a refusal, so the copy must decide before
          // it changes the first byte.
          EXPECT_EQ(copied_record, stale) << "a declined copy wrote";
        }
      }
    }
  }
  // Guards against loops that silently compare nothing. A text pair gives 9 accepted contents and
  // any other planned pair 25, so 3 * 9 + 7 * 25 = 202 for each trimming setting, 404 in all.
  EXPECT_GT(copied, 300);
  EXPECT_EQ(declined, 2 * 3 * 3);  // Three declined texts, three text pairs, both trimming settings.
}

// A count's target takes the integer 1 as WriteFieldValue stores it: for every row, or where the source field has a
// value (else null, or the target left as it was).
TEST(FieldSlotCopy, CountsStoreOneAsTheIntegerWriteDoes) {
  CursorRig rig;
  TZODAVECursor& source = OpenSlotCopyTable(rig, "slotfrom", SlotCopySourceFields());
  TZODAVECursor& target = OpenSlotCopyTable(rig, "slotto", SlotCopyTargetFields());
  struct SlotCountPlanCase {
    const char* name;
    uint16_t from;
    uint16_t to;
    TZODAVESlotCount count;
    bool planned;
  };
  // A count needs an integer target, and a source whose null state can be read from its slot
  // unless every row counts. That is why the hidden RecordID is refused for kValueElseKeep but
  // accepted for kEveryRow, which does not look at the source.
  const SlotCountPlanCase plans[] = {
      {"into a large integer", kFromCount, kToCountBig, TZODAVESlotCount::kValueElseNull, false},
      {"into a text", kFromCount, kToName, TZODAVESlotCount::kEveryRow, false},
      {"of a BLOB", kFromNotes, kToCount, TZODAVESlotCount::kValueElseNull, false},
      {"of the hidden RecordID", kRecordIDFieldNum, kToCount, TZODAVESlotCount::kValueElseKeep, false},
      {"every row, whatever the source", kRecordIDFieldNum, kToCount, TZODAVESlotCount::kEveryRow, true},
  };
  for (const SlotCountPlanCase& plan : plans) {
    SCOPED_TRACE(plan.name);
    EXPECT_EQ(TZODAVEFieldSlotCopy::PlanCount(source.GetPhysicalFieldDefinition(plan.from),
                                              target.GetFieldDefinition(plan.to), target, plan.count)
                  .has_value(),
              plan.planned);
  }
  const TZODAVEFieldDefinition& to = target.GetFieldDefinition(kToCount);
  const int32_t one = 1;
  std::mt19937 random(64);
  int compared = 0;
  // The Boolean is included although a plain copy of it is never planned: a count uses only
  // whether the source has a value, not the value itself.
  for (const uint16_t from_field : {kFromName, kFromCode, kFromCount, kFromPrice, kFromAmount, kFromFlag}) {
    const TZODAVEFieldDefinition& from = source.GetPhysicalFieldDefinition(from_field);
    for (const TZODAVESlotCount count :
         {TZODAVESlotCount::kEveryRow, TZODAVESlotCount::kValueElseNull, TZODAVESlotCount::kValueElseKeep}) {
      const std::optional<TZODAVEFieldSlotCopy> copy = TZODAVEFieldSlotCopy::PlanCount(from, to, target, count);
      ASSERT_TRUE(copy.has_value()) << from.FieldName;
      for (const SlotCopyContent& content : SlotCopyContents(from, random)) {
        SCOPED_TRACE(from.FieldName + ": " + content.name + ", count kind " +
                     std::to_string(static_cast<int>(count)));
        SlotBytes record(static_cast<std::size_t>(source.RecordSize()), 0);
        record[from.Offset] = content.indicator;
        std::memcpy(record.data() + from.Offset + 1, content.value.data(), content.value.size());
        const SlotBytes stale(static_cast<std::size_t>(target.RecordSize()), 0xC3);
        SlotBytes expected = stale;
        bool is_blank = false;
        // Only the null flag is needed, so no buffer is passed.
        source.ReadFieldValue(from, record.data(), is_blank, nullptr);
        // With kValueElseKeep and a blank source neither branch runs, and the expected record
        // keeps its stale bytes.
        if (count == TZODAVESlotCount::kEveryRow || !is_blank) {
          target.WriteFieldValue(to, expected.data(), reinterpret_cast<const uint8_t*>(&one),
                                 /*write_to_expressions=*/false, /*blob_empty=*/false);
        } else if (count == TZODAVESlotCount::kValueElseNull) {
          target.WriteFieldValue(to, expected.data(), nullptr, /*write_to_expressions=*/false, /*blob_empty=*/false);
        }
        SlotBytes counted = stale;
        // Has to succeed for every content, including the texts a slot copy would decline, because
        // the text is not copied.
        EXPECT_TRUE(copy->Copy(record.data(), counted.data()));
        EXPECT_EQ(Hex(counted.data(), counted.size()), Hex(expected.data(), expected.size()));
        ++compared;
      }
    }
  }
  // Two text fields with 12 contents and four others with 25 make 124, and three kinds of count
  // make 372 comparisons.
  EXPECT_GT(compared, 200);
}

}  // namespace
}  // namespace orvelle::db
