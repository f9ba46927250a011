// Field values in record buffers through an open cursor: what each write stores (texts cut, trimmed and case
// mapped, empty texts null, booleans normalised, BLOB references), what a read hands back, the hidden fields, the
// look-ups by position, name and number with their errors, bookmark sizes, and computed fields recomputed from a
// tree of the expression parser whenever another field is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/verified_tree.h"
#include "db/engine/definitions/field_types.h"
#include "db/engine/errors/error_codes.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/engine_error.h"
#include "db/lib/expr/expr_token.h"
#include "db/lib/expr/expr_tree.h"
#include "db/lib/base/little_endian.h"
#include "platform/testing/hex.h"

namespace orvelle::db {
namespace {

using engine_testing::CursorRig;
using engine_testing::EngineErrorOf;
using engine_testing::Field;
using test_support::Hex;
using Bytes = std::vector<uint8_t>;
// The fields of the table the access rows write to, by position.
enum : uint16_t { kName = 1, kCode, kUpper, kLower, kFlag, kCount, kNotes, kSize };

// Field takes the number first and the declared length fourth. Numbers here equal positions, so a
// test can use one constant both to look a field up and to address it, and kSize + 1 is the first
// position out of range. A text's DataSize is its length plus one byte for the terminator: "Name"
// of length 10 occupies 11 value bytes.
std::vector<TZODAVEFieldDefinition> AccessFields() {
  return {Field(kName, "Name", kDataTypeString, 10),
          Field(kCode, "Code", kDataTypeString, 6, kSubTypeFixedChar),
          Field(kUpper, "Upper", kDataTypeString, 12, kSubTypeNone, fcUpperCase),
          Field(kLower, "Lower", kDataTypeString, 12, kSubTypeNone, fcLowerCase),
          Field(kFlag, "Flag", kDataTypeBoolean),
          Field(kCount, "Count", kDataTypeInteger),
          Field(kNotes, "Notes", kDataTypeBlob, 0, kSubTypeMemo),
          Field(kSize, "Gr\xC3\xB6\xC3\x9F" "e", kDataTypeInteger)};
}

// Creates `table` (locale, fields, only the automatic primary index) through a cursor, closes it and returns an
// open cursor on it.
TZODAVECursor& OpenNewTable(CursorRig& rig, std::string_view table, std::vector<TZODAVEFieldDefinition> fields,
                            uint32_t locale = 0, bool altering_structure = false) {
  // The creating cursor works exclusively and is destroyed before the second one opens the table,
  // so the two never have it open together. The returned reference is to the second cursor, which
  // comes from the rig, so it must not be used after the rig is gone.
  TZODAVECursor& creator = rig.Cursor(table);
  creator.SetExclusive(true);
  TZODAVEIndexDefinitions indexes{};
  creator.CreateTable(static_cast<int32_t>(locale), 1, 0, /*new_encrypted=*/false, "", "", 1024, 512, 0, nullptr,
                      {}, {}, /*overwrite_existing=*/false, fields, 0, indexes, /*leave_open=*/false);
  creator.Destroy();
  TZODAVECursor& cursor = rig.Cursor(table);
  // Set before the open, so that the cursor already opens in this mode. The mode decides whether
  // GetFieldDefinition takes a field number or a position.
  cursor.SetAlteringStructure(altering_structure);
  cursor.OpenCursor();
  return cursor;
}

// A caller's field buffer holding text: at least `size` bytes, zero after the text.
Bytes TextBuffer(std::string_view text, std::size_t size) {
  // The extra byte guarantees a terminator even for a text longer than the field: the 12 letters
  // of "abcdefghijkl" with size 11 give 13 bytes, so the write sees the whole text and has to cut
  // it itself.
  Bytes bytes(std::max(size, text.size() + 1), 0);
  std::memcpy(bytes.data(), text.data(), text.size());
  return bytes;
}
Bytes Int16(uint16_t value) {
  // Booleans and words are two bytes with the low byte first, so 0x0102 becomes 02 01.
  Bytes bytes(2);
  PutLittleEndian<uint16_t>(bytes.data(), value);
  return bytes;
}
Bytes Int32(int32_t value) {
  Bytes bytes(4);
  PutLittleEndian<int32_t>(bytes.data(), value);
  return bytes;
}
// A BLOB field's 8 value bytes: the reference, then the signature.
Bytes Blob(int32_t reference, int32_t signature) {
  // The order matters to the tests that overwrite a reference but expect the old signature: the
  // reference is bytes 0 to 3, the signature bytes 4 to 7.
  Bytes bytes(8);
  PutLittleEndian<int32_t>(bytes.data(), reference);
  PutLittleEndian<int32_t>(bytes.data() + 4, signature);
  return bytes;
}
// A whole slot: the indicator, then the value bytes.
Bytes Slot(uint8_t indicator, const Bytes& value) {
  // The result is one byte longer than the field's DataSize and is laid out as in a record, so it
  // can be copied straight to the field's Offset.
  Bytes slot{indicator};
  slot.insert(slot.end(), value.begin(), value.end());
  return slot;
}
// A string field's stored value bytes: the text zero-filled to data_size.
Bytes Stored(std::string_view text, std::size_t data_size) {
  // A text of data_size bytes or more would fill the result and leave no terminator. The expected
  // texts here have at most data_size - 1 bytes, so a zero byte always follows them.
  Bytes bytes(data_size, 0);
  std::memcpy(bytes.data(), text.data(), std::min(text.size(), data_size));
  return bytes;
}

constexpr std::string_view kEuro = "\xE2\x82\xAC";            // Three bytes.
constexpr std::string_view kSharpS = "\xC3\x9F";              // Has no upper case of its byte length.
constexpr std::string_view kDotlessI = "\xC4\xB1";            // Its upper case "I" is one byte.
constexpr std::string_view kDottedCapitalI = "\xC4\xB0";      // Its lower case "i" is one byte.
// Two bytes, so after eight ASCII letters it ends exactly on the tenth byte, the last one a text
// of length 10 can hold.
constexpr std::string_view kEAcute = "\xC3\xA9";
constexpr std::string_view kEmoji = "\xF0\x9F\x98\x80";         // Four bytes.

std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view part : parts) text += part;
  return text;
}

// Each row gets a fresh record, writes one field and then checks three things: the slot itself,
// every byte outside the slot, and what the logical and the physical read return for it.
TEST(FieldAccess, WritesAndReadsByTypeAndFlag) {
  CursorRig rig;
  TZODAVECursor& plain = OpenNewTable(rig, "fields", AccessFields());
  // Same fields under another locale, so that a difference in the case-mapping rows can come only
  // from the locale.
  TZODAVECursor& turkish = OpenNewTable(rig, "turkish", AccessFields(), 0x041F);
  struct Row {
    const char* name;
    uint16_t field;
    std::optional<Bytes> value;          // nullopt: write null.
    uint8_t indicator;                   // The indicator after the write.
    Bytes stored;                        // The DataSize value bytes after the write.
    std::optional<Bytes> before = {};    // The slot before the write (indicator and value); else cleared.
    bool suppress_trimming = false;
    bool blob_empty = false;
    bool turkish = false;                // On the table of locale 0x041F.
  };
  // In an 11-byte slot the text is limited to 10 bytes. Nine letters and the three-byte character
  // make 12, so a plain cut would keep one byte of that character and the text ends at 9 instead.
  // Eight letters and the four-byte character also make 12 and end at 8, while eight letters and a
  // two-byte character make exactly 10 and stay whole. A case mapping that would change a
  // character's byte length is not applied to that character.
  const Row rows[] = {
      {"an empty text is stored null", kName, TextBuffer("", 11), 0, Stored("", 11)},
      {"trailing blanks go", kName, TextBuffer("ab  ", 11), 1, Stored("ab", 11)},
      {"only blanks: null", kName, TextBuffer("   ", 11), 0, Stored("", 11)},
      {"leading blanks stay", kName, TextBuffer("  ab", 11), 1, Stored("  ab", 11)},
      {"a fixed-length field keeps trailing blanks", kCode, TextBuffer("ab  ", 7), 1, Stored("ab  ", 7)},
      {"SuppressFieldTrimming keeps trailing blanks", kName, TextBuffer("ab  ", 11), 1, Stored("ab  ", 11), {},
       true},
      {"cut at DataSize - 1", kName, TextBuffer("abcdefghijkl", 11), 1, Stored("abcdefghij", 11)},
      {"a cut inside a character moves back", kName, TextBuffer(Cat({"abcdefghi", kEuro}), 11), 1,
       Stored("abcdefghi", 11)},
      {"a cut inside a four-byte character moves back", kName, TextBuffer(Cat({"abcdefgh", kEmoji}), 11), 1,
       Stored("abcdefgh", 11)},
      {"a character ending at the limit stays", kName, TextBuffer(Cat({"abcdefgh", kEAcute}), 11), 1,
       Stored(Cat({"abcdefgh", kEAcute}), 11)},
      {"the old text is cleared", kName, TextBuffer("ab", 11), 1, Stored("ab", 11),
       Slot(1, Stored("zzzzzzzzzz", 11))},
      {"upper case: sharp s and dotless i keep their bytes", kUpper,
       TextBuffer(Cat({"stra", kSharpS, "e ", kDotlessI, "i"}), 13), 1,
       Stored(Cat({"STRA", kSharpS, "E ", kDotlessI, "I"}), 13)},
      {"lower case: dotted capital I keeps its bytes", kLower,
       TextBuffer(Cat({"STRASSE ", kDottedCapitalI, "I"}), 13), 1,
       Stored(Cat({"strasse ", kDottedCapitalI, "i"}), 13)},
      {"Turkish upper case: i would grow and stays", kUpper, TextBuffer("ai", 13), 1, Stored("Ai", 13), {}, false,
       false, true},
      {"Turkish lower case: I would grow and stays", kLower, TextBuffer("AI", 13), 1, Stored("aI", 13), {}, false,
       false, true},
      {"a boolean is normalised", kFlag, Int16(0x0102), 1, Int16(1)},
      {"false is a value", kFlag, Int16(0), 1, Int16(0)},
      {"an integer", kCount, Int32(-5), 1, Int32(-5)},
      {"null zeroes the value", kCount, std::nullopt, 0, Int32(0), Slot(1, Int32(5))},
      {"null to a string zeroes it", kName, std::nullopt, 0, Stored("", 11), Slot(1, Stored("abc", 11))},
      {"null to a BLOB keeps its 4 bytes", kNotes, std::nullopt, 0, Blob(7, 9), Slot(1, Blob(7, 9))},
      {"a buffered BLOB with data", kNotes, Blob(-2, 0), 1, Blob(-2, 0)},
      {"a buffered BLOB left empty", kNotes, Blob(-2, 0), 0, Blob(-2, 0), {}, false, true},
      {"a block reference leaves the indicator and the signature", kNotes, Blob(3, 0), 1, Blob(3, 9),
       Slot(1, Blob(7, 9))},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TZODAVECursor& cursor = row.turkish ? turkish : plain;
    // Set for every row because the setting stays on the cursor. Otherwise the row that keeps
    // trailing blanks would change the result of the rows after it.
    cursor.SetSuppressFieldTrimming(row.suppress_trimming);
    const TZODAVEFieldDefinition& definition = cursor.GetFieldDefinition(row.field);
    // Stops the test on a mismatch, since the comparisons below take the expected value's length
    // as the field's DataSize and would look at the wrong bytes.
    ASSERT_EQ(static_cast<std::size_t>(definition.DataSize), row.stored.size());
    Bytes record(static_cast<std::size_t>(cursor.RecordSize()), 0);
    // A non-zero ID outside the field slots gives the check of the surrounding bytes something
    // other than zeros to compare.
    TZODAVECursor::PutRecordID(record.data(), 77);
    // Fills the indicator and the value in one copy. Without earlier content the slot stays all
    // zero, which reads as null.
    if (row.before) std::memcpy(record.data() + definition.Offset, row.before->data(), row.before->size());
    // Taken after the earlier content is in place, so that only changes made by PutField count as
    // differences.
    const Bytes untouched = record;

    // A null pointer is how a caller writes null. The last argument matters for a buffered BLOB:
    // with reference -2 the indicator becomes 1 normally and 0 when the BLOB is said to be empty.
    cursor.PutField(row.field, record.data(), row.value ? row.value->data() : nullptr,
                    /*write_to_expressions=*/false, row.blob_empty);
    EXPECT_EQ(record[definition.Offset], row.indicator);
    EXPECT_EQ(Hex(record.data() + definition.Offset + 1, row.stored.size()), Hex(row.stored.data(), row.stored.size()));
    for (std::size_t i = 0; i < record.size(); ++i) {
      // The slot is one indicator byte plus DataSize value bytes, so its last byte is at Offset +
      // DataSize. An 11-byte text therefore takes 12 bytes, and the comparison has to be "greater
      // than", not "greater or equal".
      if (i < definition.Offset || i > definition.Offset + row.stored.size()) {
        ASSERT_EQ(record[i], untouched[i]) << "byte " << i << " outside the slot";
      }
    }

    // The read gives the bytes whether or not the field is null: a BLOB's reference, else DataSize bytes.
    const std::size_t read_size = definition.DataType == kDataTypeBlob ? 4 : row.stored.size();
    // Four bytes more than the value, all preset to 0xEE, so a read that goes too far leaves a
    // visible trace. For a BLOB the check also covers bytes 4 to 7, since the signature is not
    // handed back.
    Bytes read(row.stored.size() + 4, 0xEE);
    bool is_blank = false;
    cursor.GetField(row.field, record.data(), is_blank, read.data());
    EXPECT_EQ(is_blank, row.indicator == 0);
    EXPECT_EQ(Hex(read.data(), read_size), Hex(row.stored.data(), read_size));
    EXPECT_TRUE(std::all_of(read.begin() + static_cast<std::ptrdiff_t>(read_size), read.end(),
                            [](uint8_t b) { return b == 0xEE; }))
        << "read past the value";
    // Starts as the opposite of the expected answer, so a call that leaves the flag alone fails.
    // The null buffer asks for the flag without the value.
    bool physical_blank = !is_blank;
    cursor.GetPhysicalField(row.field, record.data(), physical_blank, nullptr);
    EXPECT_EQ(physical_blank, is_blank);
  }
}

// Both fields are read through their reserved field numbers. Their value must come back from its
// first byte, with no indicator in front, and a write to them must change nothing in the record.
TEST(FieldAccess, HiddenFieldsHaveNoNullByteAndAreNeverWritten) {
  CursorRig rig;
  TZODAVECursor& cursor = OpenNewTable(rig, "fields", AccessFields());
  Bytes record(static_cast<std::size_t>(cursor.RecordSize()), 0);
  // Stored low byte first, which is why the expected hex text is 04030201.
  TZODAVECursor::PutRecordID(record.data(), 0x01020304);
  // Each part is chosen so that its little-endian bytes continue the previous part: A gives a0 a1
  // a2 a3, B goes on with a4. Swapped parts or bytes would break the ascending run the test
  // expects.
  const TMD5Digest hash{.A = static_cast<int32_t>(0xA3A2A1A0), .B = static_cast<int32_t>(0xA7A6A5A4),
                        .C = static_cast<int32_t>(0xABAAA9A8), .D = static_cast<int32_t>(0xAFAEADAC)};
  TZODAVECursor::PutRecordHash(record.data(), hash);
  struct Row {
    const char* name;
    uint16_t field;
    std::string value;
  };
  const Row rows[] = {
      {"RecordID", kRecordIDFieldNum, "04030201"},
      {"RecordHash", kRecordHashFieldNum, "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Bytes before = record;
    // Longer than the 16-byte hash, so a marker byte is left behind even the larger of the two
    // values.
    Bytes read(20, 0xEE);
    // Starts true, so the read has to clear it rather than merely leave it alone.
    bool is_blank = true;
    cursor.GetPhysicalField(row.field, record.data(), is_blank, read.data());
    EXPECT_FALSE(is_blank);
    // Two hex digits stand for one byte, so the text lengths 8 and 32 give value sizes of 4 and 16
    // bytes, and the byte right after the value must still be the marker.
    EXPECT_EQ(Hex(read.data(), row.value.size() / 2), row.value);
    EXPECT_EQ(read[row.value.size() / 2], 0xEE);
    // Large enough for either field. Zeros differ from both stored values, so a write that got
    // through would show. The null write is tried too, as it could clear the value by another
    // path.
    const Bytes zeros(16, 0);
    cursor.PutPhysicalField(row.field, record.data(), zeros.data());
    cursor.PutPhysicalField(row.field, record.data(), nullptr);
    EXPECT_EQ(record, before);
  }
}

// Table-driven: a row either names the definition it must find or, with an empty expected name,
// the text the raised error must carry. That text is the position, number or name the caller asked
// for.
TEST(FieldAccess, LookUpsByPositionNameAndNumber) {
  CursorRig rig;
  TZODAVECursor& cursor = OpenNewTable(rig, "fields", AccessFields());
  // Field numbers that are not positions, read by a cursor that alters the structure and by one that does not.
  TZODAVECursor& altering = OpenNewTable(
      rig, "numbered", {Field(10, "A", kDataTypeInteger), Field(20, "B", kDataTypeString, 5)}, 0, true);
  // A second cursor on the same table, left out of structure-altering mode. With numbers 10 and 20
  // at positions 1 and 2, the argument 20 finds "B" on one cursor and fails on the other, and 2
  // does the reverse.
  TZODAVECursor& numbered = rig.Cursor("numbered");
  numbered.OpenCursor();
  Bytes record(static_cast<std::size_t>(cursor.RecordSize()), 0);
  Bytes value(16, 0);
  bool is_blank = false;
  struct Row {
    const char* name;
    // The call is wrapped so that it runs inside the loop, where an exception can be caught, and
    // not while the table of rows is being built.
    std::function<std::string()> look_up;  // The name of the definition found.
    std::string found;                     // Empty: 9985 naming `named`.
    std::string named = {};
  };
  // Nearly all failing look-ups raise an error, but GetPhysicalFieldNumber answers an unknown name
  // with 0. A caller has to test for 0, which is no valid position either, while a hidden field
  // gives its reserved number.
  const Row rows[] = {
      {"by position", [&] { return cursor.GetFieldDefinitionByPos(kCount).FieldName; }, "Count"},
      {"position 0", [&] { return cursor.GetFieldDefinitionByPos(0).FieldName; }, "", "0"},
      {"position FieldCount + 1", [&] { return cursor.GetFieldDefinitionByPos(kSize + 1).FieldName; }, "", "9"},
      {"GetField at position 0",
       [&] {
         cursor.GetField(0, record.data(), is_blank, value.data());
         return std::string("read");
       },
       "", "0"},
      {"PutField past the last field",
       [&] {
         cursor.PutField(kSize + 1, record.data(), value.data());
         return std::string("written");
       },
       "", "9"},
      {"updating position 0",
       [&] {
         cursor.UpdateFieldDefinitionByPos(0, TZODAVEFieldDefinition{});
         return std::string("updated");
       },
       "", "0"},
      {"updating a physical position past the last",
       [&] {
         cursor.UpdatePhysicalFieldDefinitionByPos(kSize + 1, TZODAVEFieldDefinition{});
         return std::string("updated");
       },
       "", "9"},
      {"by name without case", [&] { return cursor.GetFieldDefinitionByName("nOTES").FieldName; }, "Notes"},
      {"by name: a non-ASCII capital", [&] { return cursor.GetFieldDefinitionByName("GR\xC3\x96\xC3\x9F" "E").FieldName; },
       "Gr\xC3\xB6\xC3\x9F" "e"},
      {"an unknown name", [&] { return cursor.GetFieldDefinitionByName("Price").FieldName; }, "", "Price"},
      {"physical by name", [&] { return cursor.GetPhysicalFieldDefinitionByName("gr\xC3\x96\xC3\x9F" "e").FieldName; },
       "Gr\xC3\xB6\xC3\x9F" "e"},
      {"physical by an unknown name", [&] { return cursor.GetPhysicalFieldDefinitionByName("Price").FieldName; }, "",
       "Price"},
      {"physical number of a hidden field", [&] { return std::to_string(cursor.GetPhysicalFieldNumber("recordid")); },
       "65535"},
      {"physical number of an unknown name", [&] { return std::to_string(cursor.GetPhysicalFieldNumber("Price")); },
       "0"},
      {"by number", [&] { return cursor.GetFieldDefinitionByNumber(kFlag).FieldName; }, "Flag"},
      {"an unknown number", [&] { return cursor.GetFieldDefinitionByNumber(99).FieldName; }, "", "99"},
      {"altering: a number", [&] { return altering.GetFieldDefinition(20).FieldName; }, "B"},
      {"altering: a position is no number", [&] { return altering.GetFieldDefinition(2).FieldName; }, "", "2"},
      {"altering: a physical number", [&] { return altering.GetPhysicalFieldDefinition(10).FieldName; }, "A"},
      {"altering: the physical field behind a name",
       [&] { return altering.GetPhysicalFieldDefinitionForFieldName("b")->FieldName; }, "B"},
      {"not altering: a position", [&] { return numbered.GetFieldDefinition(2).FieldName; }, "B"},
      {"not altering: a number is no position", [&] { return numbered.GetFieldDefinition(20).FieldName; }, "", "20"},
      {"not altering: a physical number is no position",
       [&] { return numbered.GetPhysicalFieldDefinition(10).FieldName; }, "", "10"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Rows that must succeed run outside the try block, so an unexpected exception is reported by
    // the test framework instead of being compared with an expected error.
    if (!row.found.empty()) {
      EXPECT_EQ(row.look_up(), row.found);
      continue;
    }
    try {
      const std::string found = row.look_up();
      // Reached only if the look-up returned although an error was expected.
      ADD_FAILURE() << "found " << found;
    } catch (const EZODAVEEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), ZODAVE_OUTOFRANGE);
      EXPECT_EQ(e.ErrorFieldName(), row.named);
      // The error has to name the table as well as the field, whichever look-up raised it.
      EXPECT_FALSE(e.ErrorTableName().empty());
    }
  }
  EXPECT_TRUE(cursor.FieldExists("count"));
  EXPECT_FALSE(cursor.FieldExists("Price"));
  EXPECT_FALSE(cursor.FieldExists("RecordID"));  // Hidden fields are no logical fields.

  // An update of a logical definition stays the cursor's own.
  TZODAVEFieldDefinition renamed = cursor.GetFieldDefinitionByPos(kCount);
  // Changes a copy. The cursor sees the new name only after the update by position on the next
  // line.
  renamed.FieldName = "Anzahl";
  cursor.UpdateFieldDefinitionByPos(kCount, renamed);
  EXPECT_TRUE(cursor.FieldExists("Anzahl"));
  // The logical field keeps its link to the physical one through the rename: the look-up goes by
  // the new logical name, without regard to case, and returns the definition still called "Count".
  EXPECT_EQ(cursor.GetPhysicalFieldDefinitionForFieldName("anzahl")->FieldName, "Count");
}

// A bookmark's length depends on the active order, so a buffer has to be sized for the order in
// use when the bookmark is taken.
TEST(FieldAccess, BookmarkSizeFollowsTheOrder) {
  CursorRig rig;
  TZODAVECursor& cursor = OpenNewTable(rig, "fields", AccessFields());
  struct Row {
    const char* name;
    uint8_t index_pos;
    int32_t size;
  };
  const Row rows[] = {
      {"the automatic primary index: its key", kPrimaryIndexPos, 5},
      {"physical order: the record number", kPhysicalOrderPos, 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Switches the order before asking for the size, since BookmarkSize answers for the current
    // order.
    cursor.InternalSetIndexPos(row.index_pos);
    EXPECT_EQ(cursor.BookmarkSize(), row.size);
    Bytes bookmark(16, 0xEE);
    cursor.ClearBookmark(bookmark.data());
    const std::string zeros(static_cast<std::size_t>(row.size) * 2, '0');
    // Eight bytes make 16 hex digits. Size 5 expects ten zeros and then six "e", size 4 expects
    // eight of each, so clearing must zero exactly BookmarkSize bytes and leave the rest.
    EXPECT_EQ(Hex(bookmark.data(), 8), zeros + std::string(16 - zeros.size(), 'e'));
  }
}

// A tree parsed and verified over the cursor's physical fields, as a query hands it to a computed field.
void ParseComputed(TZODAVECursor& cursor, std::string_view text, TZODAVEExprTreeHolder& tree) {
  engine_testing::ParseOverPhysicalFields(cursor, text, tree);
}

TEST(FieldAccess, ComputedFieldsAreRecomputedWhenAnotherFieldIsWritten) {
  // The trees are declared before the rig because locals are destroyed in reverse order. The field
  // definitions given to the cursor hold plain pointers to the trees, so the trees have to outlive
  // the rig and its cursors.
  TZODAVEExprTreeHolder total_tree;
  TZODAVEExprTreeHolder shout_tree;
  CursorRig rig;
  TZODAVECursor& cursor =
      OpenNewTable(rig, "orders", {Field(1, "Name", kDataTypeString, 10), Field(2, "Price", kDataTypeInteger),
                                   Field(3, "Qty", kDataTypeInteger), Field(4, "Notes", kDataTypeBlob, 0, kSubTypeMemo)});
  // Parsed while the cursor still has its four original fields. The expressions name physical
  // fields, which the mapping set later does not change.
  ParseComputed(cursor, "Price * Qty", total_tree);
  ParseComputed(cursor, "UPPER(Name) || '!'", shout_tree);
  std::vector<TZODAVEFieldDefinition> mapping;
  // The mapping is the full list of logical fields, so the stored fields go in first, at their old
  // positions, and the computed ones follow as 5 and 6.
  for (uint16_t pos = 1; pos <= 4; ++pos) mapping.push_back(cursor.GetFieldDefinitionByPos(pos));
  TZODAVEFieldDefinition total = Field(5, "Total", kDataTypeInteger);
  total.ExpressionField = true;
  // Only the pointer is passed on; the holder keeps the tree.
  total.ExpressionTokens = total_tree.get();
  TZODAVEFieldDefinition shout = Field(6, "Shout", kDataTypeString, 20);
  shout.ExpressionField = true;
  shout.ExpressionTokens = shout_tree.get();
  mapping.push_back(total);
  mapping.push_back(shout);
  // Read before the mapping is set, because RecordSize grows with the computed fields.
  const int32_t stored_size = cursor.RecordSize();
  cursor.SetFieldMapping(mapping);

  // Room after the stored record: the indicator and the value of each computed field.
  EXPECT_EQ(cursor.GetFieldDefinition(5).Offset, stored_size);
  EXPECT_EQ(cursor.GetFieldDefinition(6).Offset, stored_size + 1 + 4);
  // Total adds one indicator and 4 value bytes, Shout one indicator and 21 bytes, 20 for the text
  // and one for the terminator: 27 bytes more than the stored record.
  EXPECT_EQ(cursor.RecordSize(), stored_size + 1 + 4 + 1 + 21);
  // A computed field has no physical field behind it, which is reported as a null pointer and not
  // as an error, so callers must check the result.
  EXPECT_EQ(cursor.GetPhysicalFieldDefinitionForFieldName("Total"), nullptr);

  // Allocated after the mapping, since a buffer of the stored size would have no room for the
  // computed values. All zero means every field starts null.
  Bytes record(static_cast<std::size_t>(cursor.RecordSize()), 0);
  const auto total_of = [&]() -> std::optional<int32_t> {
    Bytes value(4);
    bool is_blank = false;
    cursor.GetField(5, record.data(), is_blank, value.data());
    if (is_blank) return std::nullopt;
    return GetLittleEndian<int32_t>(value.data());
  };
  const auto shout_of = [&]() -> std::optional<std::string> {
    Bytes value(21);
    bool is_blank = false;
    cursor.GetField(6, record.data(), is_blank, value.data());
    if (is_blank) return std::nullopt;
    // The conversion stops at the first zero byte. The buffer is as large as the field's DataSize,
    // which includes the terminator.
    return std::string(reinterpret_cast<const char*>(value.data()));
  };
  struct Step {
    const char* name;
    uint16_t field;
    std::optional<Bytes> value;
    bool write_to_expressions;
    std::optional<int32_t> total;
    std::optional<std::string> shout;
  };
  // The steps share one record and build on each other. Price 7 with a null quantity gives a null
  // total, quantity 6 makes it 42, price -2 makes it -12, and a null quantity makes it null again.
  // Concatenation treats the null name as empty, so the text is "!" and not null until a name is
  // written.
  const Step steps[] = {
      {"a price without a quantity", 2, Int32(7), false, std::nullopt, "!"},
      {"the quantity", 3, Int32(6), false, 42, "!"},
      {"a name", 1, TextBuffer("abc", 11), false, 42, "ABC!"},
      {"a computed field is not written by callers", 5, Int32(99), false, 42, "ABC!"},
      {"a new price", 2, Int32(-2), false, -12, "ABC!"},
      {"a null quantity", 3, std::nullopt, false, std::nullopt, "ABC!"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // With write_to_expressions false a write to field 5 is ignored, so the 99 in the fourth step
    // leaves 42 in place.
    cursor.PutField(step.field, record.data(), step.value ? step.value->data() : nullptr, step.write_to_expressions);
    EXPECT_EQ(total_of(), step.total);
    EXPECT_EQ(shout_of(), step.shout);
  }

  // The evaluator's source directly: a null memo is one zero byte, a string its length + 1, a number its bytes.
  TZODAVEExprToken field;
  field.SetFieldNumber(4);
  // No step wrote field 4, so its indicator is still 0 and the token comes back null.
  cursor.EvaluateFieldValue(record.data(), field);
  EXPECT_TRUE(field.IsNull());
  EXPECT_EQ(field.DataSize(), 1);
  EXPECT_EQ(field.Value()[0], 0);
  field.SetFieldNumber(1);
  cursor.EvaluateFieldValue(record.data(), field);
  EXPECT_FALSE(field.IsNull());
  // "abc" counts as 3 bytes plus the terminator.
  EXPECT_EQ(field.DataSize(), 4);
  EXPECT_EQ(field.StringValue(), "abc");
  // A memo with a value is read through the BLOB layer: a reference to a block the file does not hold is refused.
  const Bytes reference = Blob(5, 1);
  Bytes with_memo = record;
  // Sets the indicator and the value bytes by hand in a copy of the record, so the slot claims a
  // stored BLOB that was never written to the table.
  with_memo[cursor.GetFieldDefinition(4).Offset] = 1;
  std::memcpy(with_memo.data() + cursor.GetFieldDefinition(4).Offset + 1, reference.data(), reference.size());
  field.SetFieldNumber(4);
  EXPECT_EQ(EngineErrorOf([&] { cursor.EvaluateFieldValue(with_memo.data(), field); }), ZODAVE_MEMOCORRUPT);
  cursor.CloseCursor();
}

// TEXTOCCURS and TEXTSEARCH in a computed field read the words of the record's column through the cursor (they
// once gave 0 and FALSE there, finding no cursor behind the column).
TEST(FieldAccess, TextFunctionsInAComputedFieldReadTheirCursor) {
  // Declared before the rig for the same reason of lifetime: the mapping keeps plain pointers to
  // these trees.
  TZODAVEExprTreeHolder hits_tree;
  TZODAVEExprTreeHolder found_tree;
  CursorRig rig;
  TZODAVECursor& cursor = OpenNewTable(rig, "notes", {Field(1, "Body", kDataTypeString, 40)});
  ParseComputed(cursor, "TEXTOCCURS('dat*' IN Body)", hits_tree);
  ParseComputed(cursor, "TEXTSEARCH('here' IN Body)", found_tree);
  std::vector<TZODAVEFieldDefinition> mapping{cursor.GetFieldDefinitionByPos(1)};
  TZODAVEFieldDefinition hits = Field(2, "Hits", kDataTypeWord);
  hits.ExpressionField = true;
  hits.ExpressionTokens = hits_tree.get();
  TZODAVEFieldDefinition found = Field(3, "Found", kDataTypeBoolean);
  found.ExpressionField = true;
  found.ExpressionTokens = found_tree.get();
  mapping.push_back(hits);
  mapping.push_back(found);
  cursor.SetFieldMapping(mapping);
  Bytes record(static_cast<std::size_t>(cursor.RecordSize()), 0);
  // Serves both computed fields, since a word and a Boolean each take two bytes. Null becomes -1,
  // which no 16-bit value can equal, so a null result is not mistaken for 0 or FALSE.
  const auto word_of = [&](uint16_t field) {
    Bytes value(2);
    bool is_blank = false;
    cursor.GetField(field, record.data(), is_blank, value.data());
    return is_blank ? -1 : static_cast<int32_t>(GetLittleEndian<uint16_t>(value.data()));
  };
  struct Case {
    const char* body;
    int32_t hits;
    int32_t found;
  };
  // 'dat*' counts every word with that beginning: "data date data" gives 3 and "database" gives 1.
  // 'here' is found in "nothing here" and in neither of the other bodies.
  const Case cases[] = {{"data date data", 3, 0}, {"nothing here", 0, 1}, {"database", 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // Writing Body is what triggers the two computed fields. The temporary buffer lives until the
    // call has returned, and 41 is the field's length of 40 plus the terminator.
    cursor.PutField(1, record.data(), TextBuffer(c.body, 41).data());
    EXPECT_EQ(word_of(2), c.hits);
    EXPECT_EQ(word_of(3), c.found);
  }
  cursor.CloseCursor();
}

}  // namespace
}  // namespace orvelle::db
