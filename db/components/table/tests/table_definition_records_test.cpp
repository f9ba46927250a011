// The rules by which a table's field and index definitions become the engine's definition records: sizes, text
// cuts, hidden key fields, descending keys, the primary index slot, the limits and the field numbering.
#include "db/components/table/table_definition_records.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "db/components/tests/support/component_checks.h"
#include "db/lib/base/data_type_codes.h"

namespace orvelle::db {
namespace {

using testing::DatabaseErrorOf;

// Field numbers of a small table: A 1, B 2, Account 3, AccountName 4.
uint16_t NumberOf(std::string_view name) {
  // The transparent comparison lets the map be searched with a string_view, without building a
  // string for each lookup.
  static const std::map<std::string, uint16_t, std::less<>> numbers{
      {"A", 1}, {"B", 2}, {"Account", 3}, {"AccountName", 4}};
  const auto it = numbers.find(name);
  // Raises an error, so the iterator is not dereferenced for an unknown name.
  if (it == numbers.end()) data::DatabaseErrorFmt("Das Feld '%s' wurde nicht gefunden", {name});
  return it->second;
}

// The reverse of NumberOf. Field numbers start at 1, so number 3 reads element 2, and 0 or
// anything above 4 has no name.
std::optional<std::string> NameOf(uint16_t number) {
  static const std::vector<std::string> names{"A", "B", "Account", "AccountName"};
  if (number == 0 || number > names.size()) return std::nullopt;
  return names[number - 1];
}

// The first part checks how one Size value is routed by type: into Length, into Decimals, or
// nowhere. The second fills every value and checks the text cuts.
TEST(TableDefinitionRecordsTest, FieldRecordsTakeLengthsDecimalsAndCutTexts) {
  // Keeping 60 bytes would leave the first half of a two-byte character, so the whole character
  // goes and 59 bytes remain.
  const std::string long_name = std::string(59, 'n') + "\xC3\xA4";   // 61 bytes, the last character split at 60.
  // With 99 letters and a three-byte character, a cut at 100 bytes would keep one byte of it; 99
  // letters are expected instead.
  const std::string long_text = std::string(99, 't') + "\xE2\x82\xAC";  // 102 bytes.
  struct Case {
    const char* label;
    TFieldDefValues values;
    uint8_t data_type, sub_type;
    uint16_t length;
    uint8_t decimals;
  };
  // A GUID gets length 38 although 7 is given. The size 4 of a BCD field goes to Decimals and
  // leaves Length at 0, and the 12 given for an integer is dropped.
  const Case cases[] = {
      {"string", {.Name = "S", .DataType = data::ftString, .Size = 240}, kDataTypeString, 0, 240, 0},
      {"fixed", {.Name = "F", .DataType = data::ftFixedChar, .Size = 255}, kDataTypeString, 31, 255, 0},
      {"bytes", {.Name = "Y", .DataType = data::ftBytes, .Size = 16}, kDataTypeBytes, 0, 16, 0},
      {"varbytes", {.Name = "V", .DataType = data::ftVarBytes, .Size = 9}, kDataTypeVarBytes, 0, 9, 0},
      {"guid ignores size", {.Name = "G", .DataType = data::ftGuid, .Size = 7}, kDataTypeString, 50, 38, 0},
      {"bcd takes decimals", {.Name = "D", .DataType = data::ftBCD, .Size = 4}, kDataTypeBcd, 0, 0, 4},
      {"integer keeps no size", {.Name = "I", .DataType = data::ftInteger, .Size = 12}, kDataTypeInteger, 0, 0, 0},
      {"memo", {.Name = "M", .DataType = data::ftMemo}, kDataTypeBlob, 22, 0, 0},
      {"word", {.Name = "W", .DataType = data::ftWord}, kDataTypeWord, 0, 0, 0},
      {"timestamp", {.Name = "T", .DataType = data::ftDateTime}, kDataTypeTimeStamp, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const TZODAVEFieldDefinition record = BuildFieldDefinition(c.values);
    EXPECT_EQ(record.DataType, c.data_type);
    EXPECT_EQ(record.SubType, c.sub_type);
    EXPECT_EQ(record.Length, c.length);
    EXPECT_EQ(record.Decimals, c.decimals);
    // Building the record leaves DataSize and Offset at 0, whatever the type.
    EXPECT_EQ(record.DataSize, 0);
    EXPECT_EQ(record.Offset, 0);
  }

  // Name, default and description are longer than their limits, while minimum and maximum are
  // short and have to arrive unchanged.
  const TZODAVEFieldDefinition full = BuildFieldDefinition({.FieldNo = 7,
                                                            .Name = long_name,
                                                            .DataType = data::ftString,
                                                            .Size = 20,
                                                            .Required = true,
                                                            .DefaultValue = long_text,
                                                            .MinValue = "a",
                                                            .MaxValue = "z",
                                                            .Description = long_text,
                                                            .CharCase = 2,
                                                            .Compression = 5});
  EXPECT_EQ(full.FieldNum, 7);
  EXPECT_EQ(full.FieldName, std::string(59, 'n'));
  EXPECT_EQ(full.Default, std::string(99, 't'));
  EXPECT_EQ(full.Description, std::string(99, 't'));
  EXPECT_EQ(full.Minimum, "a");
  EXPECT_EQ(full.Maximum, "z");
  EXPECT_TRUE(full.Required);
  EXPECT_EQ(full.CharCase, 2);
  EXPECT_EQ(full.Compression, 5);
}

// Builds a record from field names, checks the key numbers and descending marks by position, and
// decodes it back into names.
TEST(TableDefinitionRecordsTest, IndexRecordsResolveKeysAndRoundTrip) {
  struct Case {
    const char* label;
    const char* fields;
    data::TIndexOptions options;
    const char* desc_fields;
    std::vector<uint16_t> keys;
    std::vector<bool> descending;
    const char* decoded_fields;
    const char* decoded_desc;
  };
  // Blanks and empty names are dropped, so " A ; ;B;" gives the keys 1 and 2. Decoding returns the
  // hidden fields in their fixed spelling, whatever case was given.
  const Case cases[] = {
      {"plain", "A;B", {}, "", {1, 2}, {false, false}, "A;B", ""},
      {"blanks and empty names", " A ; ;B;", {}, "", {1, 2}, {false, false}, "A;B", ""},
      {"hidden names any case", "recordid;RECORDHASH;A", {}, "", {65535, 65534, 1}, {false, false, false},
       "RecordID;RecordHash;A", ""},
      {"one descending field", "A;B", {data::ixDescending}, "B", {1, 2}, {false, true}, "A;B", "B"},
      {"descending hidden", "A;RecordID", {}, "recordid", {1, 65535}, {false, true}, "A;RecordID", "RecordID"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // NumberOf knows just the four ordinary fields and raises an error for others, so the hidden
    // names have to be resolved before it is asked.
    const TZODAVEIndexDefinition record =
        BuildIndexDefinition("Idx", c.fields, c.options, c.desc_fields, icFull, true, NumberOf);
    // Has to hold before the loop, which uses the expected count to index the record.
    ASSERT_EQ(record.KeyFieldCount, c.keys.size());
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
      EXPECT_EQ(record.KeyFields[i], c.keys[i]) << i;
      EXPECT_EQ(record.KeyDescendingFields[i], c.descending[i]) << i;
    }
    // The position after the last key stays 0, which is no field number.
    EXPECT_EQ(record.KeyFields[c.keys.size()], 0);
    // Follows the option given and not the descending fields: the last row marks RecordID as
    // descending without ixDescending, and this flag stays false.
    EXPECT_EQ(record.KeyDescending, c.options.Contains(data::ixDescending));
    // Slot 3 is passed, so the result must not be primary.
    const TIndexDefValues decoded = DecodeIndexDefinition(record, 3, NameOf);
    EXPECT_EQ(decoded.Name, "Idx");
    EXPECT_EQ(decoded.Fields, c.decoded_fields);
    EXPECT_EQ(decoded.DescFields, c.decoded_desc);
    EXPECT_EQ(decoded.Compression, icFull);
    EXPECT_TRUE(decoded.NoKeyStatistics);
    EXPECT_FALSE(decoded.Options.Contains(data::ixPrimary));
  }
}

// Gives all six options at once to see which survive. Unique, descending and case-insensitive are
// stored in the record, while primary is derived from the slot number at decoding.
TEST(TableDefinitionRecordsTest, IndexOptionsStoredAndDecoded) {
  const data::TIndexOptions all{data::ixPrimary,         data::ixUnique,     data::ixDescending,
                                data::ixCaseInsensitive, data::ixExpression, data::ixNonMaintained};
  const TZODAVEIndexDefinition record = BuildIndexDefinition("", "A", all, "", icNone, false, NumberOf);
  EXPECT_TRUE(record.KeyUnique);
  EXPECT_TRUE(record.KeyDescending);
  EXPECT_TRUE(record.KeyCaseInsensitive);
  // Slot 0 reads as primary, any other slot does not; expression and non-maintained never come back.
  const data::TIndexOptions kept{data::ixUnique, data::ixDescending, data::ixCaseInsensitive};
  EXPECT_EQ(DecodeIndexDefinition(record, 0, NameOf).Options, kept | data::TIndexOptions{data::ixPrimary});
  EXPECT_EQ(DecodeIndexDefinition(record, 1, NameOf).Options, kept);
}

// Covers names that do not resolve and key counts beyond what a record can hold.
TEST(TableDefinitionRecordsTest, UnknownKeyNamesAndBoundedDecoding) {
  EXPECT_EQ(DatabaseErrorOf([] { BuildIndexDefinition("I", "A;Nope", {}, "", icNone, false, NumberOf); }),
            "Das Feld 'Nope' wurde nicht gefunden");
  // Names in the descending list are resolved too, so a name that is not a field raises the same
  // error there as in the key list.
  EXPECT_EQ(DatabaseErrorOf([] { BuildIndexDefinition("I", "A", {}, "Nope", icNone, false, NumberOf); }),
            "Das Feld 'Nope' wurde nicht gefunden");

  // "Account" resolves to its own number, never to "AccountName".
  EXPECT_EQ(BuildIndexDefinition("I", "Account", {}, "", icNone, false, NumberOf).KeyFields[0], 3);

  // 130 names: only 128 key fields are taken.
  std::string many;
  // Gives 65 times "A;B;", so 130 names and a trailing empty one. The names beyond the limit are
  // dropped without an error.
  for (int i = 0; i < 130; ++i) many += (i % 2 == 0) ? "A;" : "B;";
  EXPECT_EQ(BuildIndexDefinition("I", many, {}, "", icNone, false, NumberOf).KeyFieldCount, kMaxKeyFields);

  // A stored count above 128 reads 128 positions; a number beyond the field definitions is left out.
  TZODAVEIndexDefinition damaged;
  // The count claims more positions than the array has, so decoding has to stop at 128 instead of
  // reading past the end.
  damaged.KeyFieldCount = 200;
  damaged.KeyFields.fill(2);
  // NameOf has no name for 9, so position 1 drops out of the list.
  damaged.KeyFields[1] = 9;
  const TIndexDefValues decoded = DecodeIndexDefinition(damaged, 1, NameOf);
  // 128 positions less the unresolved one leave 127 names, and 127 names are joined by 126
  // separators.
  EXPECT_EQ(static_cast<std::size_t>(std::count(decoded.Fields.begin(), decoded.Fields.end(), ';')), 126u);
}

// The primary index has to come first because its slot is what marks it. The function also
// enforces one primary index and the number of indexes.
TEST(TableDefinitionRecordsTest, PrimaryIndexArrangementAndLimits) {
  const auto def = [](const char* name, data::TIndexOptions options) {
    return TIndexDefValues{.Name = name, .Fields = "A", .Options = options};
  };
  const data::TIndexOptions primary{data::ixPrimary, data::ixUnique};
  struct Case {
    const char* label;
    std::vector<TIndexDefValues> defs;
    std::vector<std::string> order;  // Names after arranging; empty with an error.
    std::string error;
  };
  // Moving the primary forward keeps the others in their order: X, Y, P becomes P, X, Y and not P,
  // Y, X.
  const Case cases[] = {
      {"none", {}, {}, ""},
      {"primary first stays", {def("P", primary), def("X", {}), def("Y", {})}, {"P", "X", "Y"}, ""},
      {"primary second moves first", {def("X", {}), def("P", primary), def("Y", {})}, {"P", "X", "Y"}, ""},
      {"primary last moves first", {def("X", {}), def("Y", {}), def("P", primary)}, {"P", "X", "Y"}, ""},
      {"two primaries", {def("P", primary), def("Q", primary)}, {}, "Only one primary index allowed per table"},
      {"two later primaries", {def("X", {}), def("P", primary), def("Q", primary)}, {},
       "Only one primary index allowed per table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A copy, since the function rearranges the list it is given.
    std::vector<TIndexDefValues> defs = c.defs;
    const std::string error = DatabaseErrorOf([&] { ArrangePrimaryIndexFirst(defs, "T"); });
    EXPECT_EQ(error, c.error);
    // After an error the order is not defined by the row, so it is not compared.
    if (!c.error.empty()) continue;
    std::vector<std::string> order;
    for (const TIndexDefValues& d : defs) order.push_back(d.Name);
    EXPECT_EQ(order, c.order);
  }

  struct Limit {
    const char* label;
    int count;
    bool with_primary;
    bool fails;
  };
  // The limit is 30 secondary indexes, and the primary does not count against it: 31 definitions
  // pass with a primary among them and fail without.
  const Limit limits[] = {
      {"30 secondary", 30, false, false},
      {"31 secondary", 31, false, true},
      {"primary and 30", 31, true, false},
      {"primary and 31", 32, true, true},
  };
  for (const Limit& l : limits) {
    SCOPED_TRACE(l.label);
    std::vector<TIndexDefValues> defs;
    for (int i = 0; i < l.count; ++i) defs.push_back(def(("I" + std::to_string(i)).c_str(), {}));
    // The last definition becomes the primary, so these rows combine the limit with a move to the
    // front.
    if (l.with_primary) defs.back().Options = primary;
    EXPECT_EQ(DatabaseErrorOf([&] { ArrangePrimaryIndexFirst(defs, "T"); }),
              l.fails ? "Too many index definitions for table 'T'" : "");
  }
  // 1024 fields are the most allowed; 1025 is the first count refused.
  EXPECT_EQ(DatabaseErrorOf([] { CheckFieldDefCount(1024, "T"); }), "");
  EXPECT_EQ(DatabaseErrorOf([] { CheckFieldDefCount(1025, "T"); }), "Too many field definitions for table 'T'");
}

// Slot 0 is reserved for the primary index. Without one it stays empty and the first secondary
// index still goes to slot 1.
TEST(TableDefinitionRecordsTest, IndexSlotsAndNumberOfIndexes) {
  const TZODAVEIndexDefinition text = EmptyTextIndex();
  const auto record = [](const char* name) {
    TZODAVEIndexDefinition r;
    r.IndexName = name;
    r.KeyFieldCount = 1;
    r.KeyFields[0] = 1;
    return r;
  };
  struct Case {
    const char* label;
    std::vector<TZODAVEIndexDefinition> records;
    bool has_primary;
    uint8_t number;
    std::vector<std::string> slot_names;  // Slots 0 .. size-1.
  };
  // The number returned leaves the primary out: three records with a primary give 2, and so do two
  // records without one. The last name in each row checks that the slot after the used ones is
  // empty.
  const Case cases[] = {
      {"no definitions", {}, false, 0, {""}},
      {"primary only", {record("")}, true, 0, {"", ""}},
      {"primary and two", {record(""), record("X"), record("Y")}, true, 2, {"", "X", "Y", ""}},
      {"two secondary", {record("X"), record("Y")}, false, 2, {"", "X", "Y", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TZODAVEIndexDefinitions slots;
    // No row has more than three records, so slot 5 is unused in each of them and this earlier
    // content has to be cleared.
    slots[5].IndexName = "stale";
    EXPECT_EQ(FillIndexSlots(c.records, c.has_primary, text, slots), c.number);
    for (std::size_t i = 0; i < c.slot_names.size(); ++i) EXPECT_EQ(slots[i].IndexName, c.slot_names[i]) << i;
    if (!c.has_primary) {
      EXPECT_EQ(slots[0], TZODAVEIndexDefinition{}) << "slot 0 all zero";
    }
    EXPECT_EQ(slots[5], c.records.size() >= 5 ? slots[5] : TZODAVEIndexDefinition{});
    // The text index goes to its fixed position in every case, also when there are no other
    // definitions.
    EXPECT_EQ(slots[kTextIndexPos], text);
  }
}

// Creating and altering number fields differently: an alteration must keep the numbers already
// given, since they identify existing fields, while creation ignores them.
TEST(TableDefinitionRecordsTest, FieldNumbering) {
  struct Case {
    const char* label;
    std::vector<int32_t> given;
    bool alter;
    std::vector<int32_t> numbers;
  };
  // For 4, 0, 2, 0 the highest number is 4, so the two new fields get 5 and 6 in list order and
  // the gaps at 1 and 3 stay unused. With no numbered field the count starts at 1.
  const Case cases[] = {
      {"create renumbers from 1", {5, 0, 2}, false, {1, 2, 3}},
      {"alter keeps numbers", {3, 1, 2}, true, {3, 1, 2}},
      {"alter numbers new after the highest", {4, 0, 2, 0}, true, {4, 5, 2, 6}},
      {"alter of only new fields", {0, 0}, true, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<TFieldDefValues> defs;
    // Just the number is set, as numbering is the one thing compared here.
    for (const int32_t no : c.given) defs.push_back({.FieldNo = no});
    if (c.alter) {
      NumberFieldsForAlter(defs);
    } else {
      NumberFieldsForCreate(defs);
    }
    std::vector<int32_t> numbers;
    for (const TFieldDefValues& d : defs) numbers.push_back(d.FieldNo);
    EXPECT_EQ(numbers, c.numbers);
  }
}

}  // namespace
}  // namespace orvelle::db
