// The structure checks of a new table: each edge of the limits on both sides, the normalised definitions the
// checks hand on (names, lengths, offsets, key sizes, the primary and full-text slots), names in UTF-8, and the
// index page size chosen for the largest key; CreateTable refusing before any file is touched.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/table_definition_check.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tests/support/table_fakes.h"
#include "db/lib/base/data_type_codes.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::db {
namespace {

using engine_testing::EngineErrorOf;
using engine_testing::Field;
using engine_testing::Index;

// ORVELLE_SOURCE_DIR points at the source tree when it is set. Without it the path is relative to
// the working directory, so the test must then run from the root of the tree.
// ParameterChainReadIndependently uses this to find the Python tools directory.
std::string SourcePath(const std::string& relative) {
  const char* root = std::getenv("ORVELLE_SOURCE_DIR");
  return std::string(root != nullptr ? root : ".") + "/" + relative;
}



// A table of four fields (1 Name string 40, 2 Count integer, 3 Price BCD, 4 Notes memo) with one secondary index
// on Name, which each case changes.
struct TTableShape {
  std::vector<TZODAVEFieldDefinition> fields{Field(1, "Name", kDataTypeString, 40),
                                             Field(2, "Count", kDataTypeInteger),
                                             Field(3, "Price", kDataTypeBcd),
                                             Field(4, "Notes", kDataTypeBlob, 0, kSubTypeMemo)};
  // Slot 0 holds the primary key, slots from 1 the secondary indexes and slot 31 the full-text
  // index. Slot 0 starts empty here, which the check turns into a key on field number 65535.
  std::array<TZODAVEIndexDefinition, kIndexPositions> indexes{};
  // Counts the secondary indexes alone; filling slot 0 or slot 31 does not change it.
  int32_t number_of_indexes = 1;
  // Wider than 32 bits because RoundUpToEight(2147483647) gives 2147483648, which an int32_t
  // cannot hold and which the check must still see as too large.
  int64_t page_size = 1024;
  int64_t blob_block_size = 512;
  uint32_t locale = 0;
  bool encrypted = false;
  std::string password{};

  TTableShape() { indexes[1] = Index("ByName", {1}); }
};

// Holds the engine and the names passed to the check, so that a refusal can be tested both for its
// code and for the database and table it reports.
class CreateTableCheckTest : public ::testing::Test {
 protected:
  // Throws EZODAVEEngineError on a refusal. The fields and indexes of the shape are normalised in
  // place, so a caller reads the results from the shape it passed and needs a new shape for each
  // case.
  void Check(TTableShape& shape) {
    CheckTableDefinition(engine_, names_, shape.locale, shape.encrypted, shape.password, shape.page_size,
                         shape.blob_block_size, shape.fields, shape.number_of_indexes, shape.indexes, false);
  }

  TZODAVEEngineManager engine_;
  TDefinitionCheckNames names_{.database_name = "Shop", .table_name = "Orders", .index_table_name = "Orders"};
};

// One change to the standard table and its expected outcome. An error of 0 means that the check
// must pass.
struct TCase {
  const char* name;
  std::function<void(TTableShape&)> change;
  uint16_t error;
  // Left empty, the name is not compared at all, as for limits that concern the whole table.
  const char* named = "";  // The field or index name the error carries, when it names one.
};

TEST_F(CreateTableCheckTest, LimitsOnBothSides) {
  // The inner lambda captures count by value because it outlives the outer call. The index on
  // field 1 stays in slot 1, so with a count of 0 the field limit must be reported before the
  // index's missing field.
  const auto many_fields = [](int32_t count) {
    return [count](TTableShape& s) {
      s.fields.clear();
      for (int32_t i = 1; i <= count; ++i) {
        s.fields.push_back(Field(static_cast<uint16_t>(i), "F" + std::to_string(i), kDataTypeInteger));
      }
    };
  };
  // The loop stops before the full-text slot. For a count of 31 it fills slots 1 to 30, and
  // number_of_indexes alone goes over the limit. The names I1, I2 and so on differ, so no
  // duplicate name can hide the result.
  const auto many_indexes = [](int32_t count) {
    return [count](TTableShape& s) {
      for (int32_t i = 1; i <= count && i < kTextIndexPos; ++i) {
        s.indexes[static_cast<std::size_t>(i)] = Index("I" + std::to_string(i), {2});
      }
      s.number_of_indexes = count;
    };
  };
  const auto string_field = [](uint16_t length, uint8_t sub_type) {
    return [=](TTableShape& s) {
      s.fields[0] = Field(1, "Name", kDataTypeString, length, sub_type);
      // Name is the key of the standard index. A string of 512 makes a key of 513 + 1 + 4 = 518
      // bytes, too large for page size 1024, so the larger page leaves the string length as the
      // one limit under test.
      s.page_size = 16384;
    };
  };
  // Key of 337 bytes at page size 1024: strings of 166 and 167 (DataSize 167 and 168) with their null flags.
  const auto wide_key = [](uint16_t second_length) {
    return [=](TTableShape& s) {
      s.fields.push_back(Field(5, "A", kDataTypeString, 166));
      s.fields.push_back(Field(6, "B", kDataTypeString, second_length));
      // Unique, so no RecordID suffix is added: 168 + 169 = 337 bytes pass, and one more character
      // in the second string makes 338.
      s.indexes[1] = Index("Wide", {5, 6}, true);
    };
  };
  // A non-unique key of 4,096 + 6 or + 7 bytes at page size 16384: eight strings of 510 and one of 4 or 5, with
  // their null flags; the RecordID suffix then makes 4,106 or 4,107 bytes.
  const auto suffixed_key = [](uint16_t last_length) {
    return [=](TTableShape& s) {
      std::vector<uint16_t> keys;
      // Each string of 510 gives 510 + 1 key bytes and a null flag, 512 in all, so the eight make
      // exactly 4,096 while each stays within the string limit of 512.
      for (uint16_t n = 5; n <= 12; ++n) {
        s.fields.push_back(Field(n, "S" + std::to_string(n), kDataTypeString, 510));
        keys.push_back(n);
      }
      s.fields.push_back(Field(13, "T", kDataTypeString, last_length));
      keys.push_back(13);
      s.indexes[1] = Index("Wide", keys, false);
      // At the standard page size of 1024 this key would be refused long before the edge being
      // tested here.
      s.page_size = 16384;
    };
  };
  // Page and block sizes are given as multiples of eight, since the check receives them already
  // rounded. The refused ones are the nearest neighbours of the limits: 1016 and 16392 around 1024
  // to 16384, 56 and 65544 around 64 to 65536.
  const std::vector<TCase> cases = {
      {"the table as given", [](TTableShape&) {}, 0},
      {"RecordID in mixed case with blanks", [](TTableShape& s) { s.fields[1].FieldName = " \trecORDid  "; },
       ZODAVE_INVALIDFIELDNAME, "recORDid"},
      {"RecordHash", [](TTableShape& s) { s.fields[1].FieldName = "RECORDHASH"; }, ZODAVE_INVALIDFIELDNAME,
       "RECORDHASH"},
      {"name starting with a digit", [](TTableShape& s) { s.fields[1].FieldName = "2nd"; }, ZODAVE_INVALIDFIELDNAME,
       "2nd"},
      {"blank name", [](TTableShape& s) { s.fields[1].FieldName = "  "; }, ZODAVE_INVALIDFIELDNAME},
      {"duplicate name in other case", [](TTableShape& s) { s.fields[1].FieldName = " NAME"; },
       ZODAVE_INVALIDFIELDNAME, "Name"},
      {"duplicate field number", [](TTableShape& s) { s.fields[1].FieldNum = 1; }, ZODAVE_INVALIDFLDTYPE, "Name"},
      {"two RecordID field numbers",
       [](TTableShape& s) {
         // 65535 is the number of the RecordID pseudo-field, and two fields may carry it. An
         // ordinary number used twice is refused, as the case before this one shows.
         s.fields.push_back(Field(65535, "X", kDataTypeInteger));
         s.fields.push_back(Field(65535, "Y", kDataTypeInteger));
       },
       0},
      {"data type 0", [](TTableShape& s) { s.fields[1].DataType = 0; }, ZODAVE_INVALIDFLDTYPE, "Count"},
      {"1,024 fields", many_fields(1024), 0},
      {"1,025 fields", many_fields(1025), ZODAVE_FLDLIMIT},
      {"no field", many_fields(0), ZODAVE_FLDLIMIT},
      {"30 secondary indexes", many_indexes(30), 0},
      {"31 secondary indexes", many_indexes(31), ZODAVE_INDEXLIMIT},
      {"page size 1023", [](TTableShape& s) { s.page_size = 1016; }, ZODAVE_INDEXLIMIT},
      {"page size 16392", [](TTableShape& s) { s.page_size = 16392; }, ZODAVE_INDEXLIMIT},
      {"page size 2^31 - 1 rounded", [](TTableShape& s) { s.page_size = RoundUpToEight(2147483647); },
       ZODAVE_INDEXLIMIT},
      {"BLOB block 56", [](TTableShape& s) { s.blob_block_size = 56; }, ZODAVE_BLOBLIMIT},
      {"BLOB block 65544", [](TTableShape& s) { s.blob_block_size = 65544; }, ZODAVE_BLOBLIMIT},
      {"string 512", string_field(512, kSubTypeNone), 0},
      {"string 513", string_field(513, kSubTypeNone), ZODAVE_INVALIDFLDTYPE, "Name"},
      {"string 0", string_field(0, kSubTypeNone), ZODAVE_INVALIDFLDTYPE, "Name"},
      {"wide string 256", string_field(256, kSubTypeWideChar), 0},
      {"wide string 257", string_field(257, kSubTypeWideChar), ZODAVE_INVALIDFLDTYPE, "Name"},
      {"bytes 513", [](TTableShape& s) { s.fields[0] = Field(1, "Name", kDataTypeBytes, 513); },
       ZODAVE_INVALIDFLDTYPE, "Name"},
      {"invalid default", [](TTableShape& s) { s.fields[1].Default = "twelve"; }, ZODAVE_INVALIDVCHKSTRUCT, "Count"},
      {"invalid maximum", [](TTableShape& s) { s.fields[1].Maximum = "1.5x"; }, ZODAVE_INVALIDVCHKSTRUCT, "Count"},
      {"compressed integer", [](TTableShape& s) { s.fields[1].Compression = 1; }, ZODAVE_INVALIDFLDTYPE, "Count"},
      {"BLOB compression 9", [](TTableShape& s) { s.fields[3].Compression = 9; }, 0},
      {"BLOB compression 10", [](TTableShape& s) { s.fields[3].Compression = 10; }, ZODAVE_INVALIDFLDTYPE, "Notes"},
      {"computed field in a table", [](TTableShape& s) { s.fields[1].ExpressionField = true; },
       ZODAVE_INVALIDFLDTYPE, "Count"},
      {"key of 337 bytes at page size 1024", wide_key(167), 0},
      {"key of 338 bytes at page size 1024", wide_key(168), ZODAVE_INVALIDKEY, "Wide"},
      {"non-unique key of 4,102 + 4 bytes", suffixed_key(4), 0},
      {"non-unique key of 4,103 + 4 bytes", suffixed_key(5), ZODAVE_INVALIDKEY, "Wide"},
      {"primary key of 338 bytes",
       [&](TTableShape& s) {
         // Builds the key that is one byte too long in slot 1, then copies it to slot 0. The copy
         // still carries the name Wide, but the error must call it Primary.
         wide_key(168)(s);
         s.indexes[0] = s.indexes[1];
         s.number_of_indexes = 0;
       },
       ZODAVE_INVALIDKEY, "Primary"},
      {"key fields 3, 0, 5", [](TTableShape& s) { s.indexes[1] = Index("Gap", {3, 0, 5}); }, ZODAVE_INVALIDIDXDESC,
       "0"},
      {"key field naming no field", [](TTableShape& s) { s.indexes[1] = Index("Lost", {9}); },
       ZODAVE_INVALIDIDXDESC, "9"},
      {"BLOB key field", [](TTableShape& s) { s.indexes[1] = Index("ByNotes", {4}); }, ZODAVE_SEARCHCOLREQD,
       "Notes"},
      {"index without key fields", [](TTableShape& s) { s.indexes[1] = Index("Empty", {}); }, ZODAVE_INVALIDKEY,
       "Empty"},
      {"index name starting with a digit", [](TTableShape& s) { s.indexes[1].IndexName = "1st"; },
       ZODAVE_INVALIDINDEXNAME, "1st"},
      {"two index names equal but for case",
       [](TTableShape& s) {
         // Differs from ByName in case and surrounding blanks, so the comparison has to work on
         // trimmed names and ignore case.
         s.indexes[2] = Index(" byname ", {2});
         // The count must cover slot 2, or the second name would lie outside the declared indexes.
         s.number_of_indexes = 2;
       },
       ZODAVE_INDEXEXISTS, "ByName"},
      {"full-text over an integer", [](TTableShape& s) { s.indexes[31] = Index("", {2}); }, ZODAVE_SEARCHCOLREQD,
       "Count"},
      {"full-text over a memo and a string", [](TTableShape& s) { s.indexes[31] = Index("", {4, 1}); }, 0},
      {"full-text with a gap", [](TTableShape& s) { s.indexes[31] = Index("", {4, 0, 1}); }, ZODAVE_INVALIDIDXDESC,
       "0"},
      {"encrypted without password",
       [](TTableShape& s) {
         s.encrypted = true;
         // A password of blanks and tabs counts as no password.
         s.password = " \t ";
       },
       ZODAVE_INVALIDPASSWORD},
      {"password of 128 bytes",
       [](TTableShape& s) {
         s.encrypted = true;
         s.password = std::string(128, 'p');
       },
       0},
      {"password of 129 bytes",
       [](TTableShape& s) {
         s.encrypted = true;
         s.password = std::string(129, 'p');
       },
       ZODAVE_INVALIDPASSWORD},
      {"unknown locale", [](TTableShape& s) { s.locale = 0x7FFF; }, ZODAVE_CANNOTLOADLDDRV},
      {"record past 65,535 bytes",
       [](TTableShape& s) {
         // Each string of 512 takes 513 bytes and a null flag, so 130 of them need 130 * 514 =
         // 66,820 bytes, past the limit even without the four standard fields. Numbers from 10 up
         // keep clear of fields 1 to 4.
         for (uint16_t i = 0; i < 130; ++i) {
           s.fields.push_back(Field(static_cast<uint16_t>(10 + i), "S" + std::to_string(i), kDataTypeString, 512));
         }
       },
       ZODAVE_RECTOOBIG},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new shape for each case, because both the change and the check alter it.
    TTableShape shape;
    c.change(shape);
    try {
      Check(shape);
      // Reached when nothing was thrown, so a case that expects an error fails here.
      EXPECT_EQ(c.error, 0);
    } catch (const EZODAVEEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), c.error);
      EXPECT_EQ(e.ErrorDatabaseName(), "Shop");
      EXPECT_EQ(e.ErrorTableName(), "Orders");
      if (*c.named != '\0') {
        // Some errors name a field and others an index. Accepting either lets one column of the
        // table serve both kinds.
        EXPECT_TRUE(e.ErrorFieldName() == c.named || e.ErrorIndexName() == c.named)
            << e.ErrorFieldName() << " / " << e.ErrorIndexName();
      }
    }
  }
}

// Passes sizes through RoundUpToEight before the check, as opposed to handing it rounded values
// directly. 1020 and 60 become 1024 and 64 and pass, while 16385 is rounded to 16392 and so falls
// outside the limit.
TEST_F(CreateTableCheckTest, RoundedSizesAccepted) {
  struct TSizes {
    int32_t page, block;
    // 64-bit results, so that rounding the largest int32_t up does not overflow into a negative
    // size.
    int64_t rounded_page, rounded_block;
    uint16_t error;
  };
  for (const TSizes& row : {TSizes{1020, 60, 1024, 64, 0}, TSizes{16385, 512, 16392, 512, ZODAVE_INDEXLIMIT},
                            TSizes{2147483647, 512, 2147483648, 512, ZODAVE_INDEXLIMIT}}) {
    SCOPED_TRACE(row.page);
    EXPECT_EQ(RoundUpToEight(row.page), row.rounded_page);
    EXPECT_EQ(RoundUpToEight(row.block), row.rounded_block);
    TTableShape shape;
    shape.page_size = RoundUpToEight(row.page);
    shape.blob_block_size = RoundUpToEight(row.block);
    // EngineErrorOf gives 0 when the call throws nothing, so one comparison covers accepted and
    // refused rows.
    EXPECT_EQ(EngineErrorOf([&] { Check(shape); }), row.error);
  }
}

TEST_F(CreateTableCheckTest, NormalisedDefinitions) {
  TTableShape shape;
  // This and the following settings are values the check must trim, cut, clear or replace; none of
  // them may cause a refusal.
  shape.fields[0].FieldName = "  Name\t";
  shape.fields[0].Description = std::string(120, 'd');
  // An integer has no use for a length or decimals, so both are expected to be cleared. The BCD
  // field below keeps its decimals.
  shape.fields[1].Length = 77;
  shape.fields[1].Decimals = 3;
  shape.fields[2].Decimals = 2;
  // The primary key has no name of its own, so this one must be dropped. The slot has no key
  // fields either, which leads to the RecordID key checked further down.
  shape.indexes[0].IndexName = "Whatever";
  shape.indexes[1].IndexName = " ByName ";
  shape.indexes[31] = Index("Mine", {4});
  // A size given by the caller must not survive; the check works out its own.
  shape.indexes[31].KeySize = 3;
  Check(shape);

  EXPECT_EQ(shape.fields[0].FieldName, "Name");
  EXPECT_EQ(shape.fields[0].Description.size(), 100u);
  EXPECT_EQ(shape.fields[1].Length, 0);
  EXPECT_EQ(shape.fields[1].Decimals, 0);
  EXPECT_EQ(shape.fields[2].Decimals, 2);
  // Offsets from 25, each field taking its null flag and DataSize: 41, 4, 34, 8.
  const std::vector<std::pair<uint16_t, int32_t>> layout = {{25, 41}, {67, 4}, {72, 34}, {107, 8}};
  // Offsets point at the data, with the null flag in the byte before: 25 + 41 + 1 = 67, 67 + 4 + 1
  // = 72 and 72 + 34 + 1 = 107.
  for (std::size_t i = 0; i < layout.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(shape.fields[i].Offset, layout[i].first);
    EXPECT_EQ(shape.fields[i].DataSize, layout[i].second);
  }
  const TZODAVEIndexDefinition& primary = shape.indexes[0];
  EXPECT_EQ(primary.IndexName, "");
  EXPECT_TRUE(primary.KeyUnique);
  EXPECT_EQ(primary.KeyFields[0], 65535);
  EXPECT_EQ(primary.KeyFieldCount, 1);
  // Four bytes of RecordID and its null flag. The key is unique, so no suffix is added.
  EXPECT_EQ(primary.KeySize, 5);
  EXPECT_EQ(shape.indexes[1].IndexName, "ByName");
  // The string's 41 bytes, its null flag and the four-byte RecordID suffix that makes entries of a
  // non-unique index distinct.
  EXPECT_EQ(shape.indexes[1].KeySize, 41 + 1 + 4);
  const TZODAVEIndexDefinition& text = shape.indexes[31];
  // The full-text slot gets a fixed name, key size, compression and statistics setting, whatever
  // the caller put there: Mine and 3 are both replaced.
  EXPECT_EQ(text.IndexName, "Sys Text");
  EXPECT_EQ(text.KeySize, 68);
  EXPECT_EQ(text.KeyCompressionType, icFull);
  EXPECT_TRUE(text.NoKeyStatistics);
}

TEST_F(CreateTableCheckTest, KeySizesAndKeyFieldCounts) {
  struct TKeys {
    const char* name;
    std::vector<uint16_t> key_fields;
    bool unique;
    uint16_t key_size;
    uint8_t key_field_count;
  };
  // Each key field adds its key bytes and a null flag, and a non-unique key adds 4 at the end. BCD
  // counts 8 + 1 here although it takes 34 bytes in the record, RecordID 4 + 1 and RecordHash 16 +
  // 1. Trailing zeros only end the list, so 3, 0, 0 has one key field.
  const std::vector<TKeys> rows = {
      {"one integer, not unique", {2}, false, 4 + 1 + 4, 1},
      {"one integer, unique", {2}, true, 5, 1},
      {"3, 0, 0", {3, 0, 0}, false, 8 + 1 + 4, 1},
      {"BCD then RecordID and RecordHash", {3, 65535, 65534}, true, 9 + 5 + 17, 3},
      {"string and integer", {1, 2}, false, 42 + 5 + 4, 2},
  };
  for (const TKeys& row : rows) {
    SCOPED_TRACE(row.name);
    TTableShape shape;
    shape.indexes[1] = Index("Keys", row.key_fields, row.unique);
    Check(shape);
    EXPECT_EQ(shape.indexes[1].KeySize, row.key_size);
    EXPECT_EQ(shape.indexes[1].KeyFieldCount, row.key_field_count);
  }
}

TEST_F(CreateTableCheckTest, Utf8Names) {
  // Cutting at 60 bytes would leave two of the euro sign's three bytes. The whole character has to
  // go, which leaves 58.
  const std::string sixty_with_cut = std::string(58, 'a') + "\xE2\x82\xAC";  // 61 bytes, the euro sign over 60.
  struct TName {
    const char* name;
    std::function<void(TTableShape&)> change;
    uint16_t error;
    std::string kept;  // The first field's name after the check, when it passes.
  };
  // In the row with the invalid byte the literal is split before the e, since a hex escape would
  // otherwise take that letter as another digit. In the index name, 0xC3 announces a second byte,
  // but the bracket after it cannot be one.
  const std::vector<TName> rows = {
      {"a cut inside a three-byte character", [&](TTableShape& s) { s.fields[0].FieldName = sixty_with_cut; }, 0,
       std::string(58, 'a')},
      {"Größe", [](TTableShape& s) { s.fields[0].FieldName = "Größe"; }, 0, "Größe"},
      {"names equal under CompareNames",
       [](TTableShape& s) {
         s.fields[0].FieldName = "Größe";
         // The bytes differ from the first name's, so only a comparison that folds the case of
         // non-ASCII letters finds the duplicate.
         s.fields[1].FieldName = "GRÖßE";
       },
       ZODAVE_INVALIDFIELDNAME, ""},
      {"an invalid byte", [](TTableShape& s) { s.fields[0].FieldName = "Gr\xF6\xDF" "e"; },
       ZODAVE_INVALIDFIELDNAME, ""},
      {"an invalid byte in an index name", [](TTableShape& s) { s.indexes[1].IndexName = "\xC3(x"; },
       ZODAVE_INVALIDINDEXNAME, ""},
      {"an index name cut at 60 bytes", [&](TTableShape& s) { s.indexes[1].IndexName = sixty_with_cut; }, 0,
       "Name"},
  };
  for (const TName& row : rows) {
    SCOPED_TRACE(row.name);
    TTableShape shape;
    row.change(shape);
    EXPECT_EQ(EngineErrorOf([&] { Check(shape); }), row.error);
    if (row.error == 0) {
      EXPECT_EQ(shape.fields[0].FieldName, row.kept);
      // The kept column covers only the field name, so the cut of the index name is tested by its
      // length.
      EXPECT_LE(shape.indexes[1].IndexName.size(), 60u);
    }
  }
}

TEST(GetMaxPageSizeTest, LargestKeyPicksThePageSize) {
  struct TRow {
    const char* name;
    uint16_t length;  // Of string field 1, the only key field of the unique secondary index.
    bool unique;
    int32_t page_size;
  };
  // A string of length L has L + 1 key bytes and a null flag: L + 2 in a unique key, L + 6 otherwise.
  const std::vector<TRow> rows = {
      {"largest key 256", 254, true, 4096},  {"largest key 257", 255, true, 8192},
      {"largest key 512", 506, false, 8192}, {"largest key 513", 507, false, 16384},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<TZODAVEFieldDefinition> fields{Field(1, "Name", kDataTypeString, row.length)};
    std::array<TZODAVEIndexDefinition, kIndexPositions> indexes{};
    indexes[1] = Index("ByName", {1}, row.unique);
    // The primary key takes only 5 bytes, so the string index decides. Each pair of rows straddles
    // a step: 256 bytes still fit 4096 and 257 need 8192; 512 still fit 8192 and 513 need 16384.
    EXPECT_EQ(GetMaxPageSize(fields, 1, indexes), row.page_size);
    EXPECT_EQ(indexes[0].KeyFields[0], 65535);  // Slot 0 normalised on the way.
  }
  // A list that goes on after a 0 ends at the 0.
  std::vector<TZODAVEFieldDefinition> fields{Field(1, "A", kDataTypeInteger), Field(2, "B", kDataTypeString, 400)};
  std::array<TZODAVEIndexDefinition, kIndexPositions> indexes{};
  // Reading on past the 0 would add 402 bytes for field 2, 407 in all, and pick 8192. Stopping
  // there leaves the integer's 5 bytes and 4096. CheckTableDefinition refuses such a list, but
  // this function must cope with it.
  indexes[1] = Index("Gap", {1, 0, 2}, true);
  EXPECT_EQ(GetMaxPageSize(fields, 1, indexes), 4096);
}

// Owns the definitions that CreateThrough passes to the cursor as modifiable objects, so each
// creation should start from its own copy.
struct TCreateArgs {
  std::vector<TZODAVEFieldDefinition> fields;
  TZODAVEIndexDefinitions indexes{};
  uint8_t number_of_indexes = 0;
  int32_t page_size = 1024;
  // Not owned: the list must outlive the call that uses it. Null means that the caller supplies
  // none.
  const rtl::StringList* stop_words = nullptr;
};

TCreateArgs SmallTable() {
  TCreateArgs args;
  args.fields = {Field(1, "Name", kDataTypeString, 20), Field(2, "ID", kDataTypeInteger),
                 Field(3, "Notes", kDataTypeBlob, 0, kSubTypeMemo)};
  args.indexes[0] = Index("", {2}, true);
  // Makes Notes the full-text field. Neither this slot nor the primary key counts as a secondary
  // index, so number_of_indexes stays 0.
  args.indexes[31] = Index("", {3});
  return args;
}

// Fixes the arguments that do not matter to these tests and leaves open the stop words, the
// overwriting of an existing table and whether the cursor stays open afterwards.
void CreateThrough(TZODAVECursor& cursor, TCreateArgs& args, bool overwrite, bool leave_open) {
  cursor.CreateTable(0, 1, 2, false, "", "Bestellungen", args.page_size, 60, 0, args.stop_words, {}, {}, overwrite,
                     args.fields, args.number_of_indexes, args.indexes, leave_open);
}

TEST(CursorCreateTable, RefusalsBeforeAnyFileIsTouched) {
  engine_testing::CursorRig rig;
  rig.CreateTable("orders");
  const std::vector<std::string> files = {rig.Path("orders.dat"), rig.Path("orders.idx")};
  // The two together reveal both kinds of change: writing in place alters the bytes, while
  // replacing the file by an identical one alters the inode.
  struct TFileState {
    ino_t inode;
    std::string bytes;
  };
  const auto state = [&] {
    std::vector<TFileState> states;
    for (const std::string& path : files) {
      // The struct keyword is needed because the function stat has the same name.
      struct stat st {};
      EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
      states.push_back({st.st_ino, test_support::ReadFileBytes(path)});
    }
    return states;
  };
  const std::vector<TFileState> before = state();
  struct TRefusal {
    const char* name;
    bool exclusive, read_only;
    uint16_t error;
  };
  // The table exists in all three rows and overwrite is off, yet the last two expect an access
  // error. The access checks must therefore come before the check for an existing table.
  for (const TRefusal& row : {TRefusal{"existing table, no overwrite", true, false, ZODAVE_TABLEEXISTS},
                              TRefusal{"not exclusive", false, false, ZODAVE_NEEDEXCLACCESS},
                              TRefusal{"read-only cursor", true, true, ZODAVE_OSEACCES}}) {
    SCOPED_TRACE(row.name);
    TZODAVECursor& cursor = rig.Cursor("orders");
    cursor.SetExclusive(row.exclusive);
    cursor.SetReadOnly(row.read_only);
    TCreateArgs args = SmallTable();
    EXPECT_EQ(EngineErrorOf([&] { CreateThrough(cursor, args, false, false); }), row.error);
    EXPECT_FALSE(cursor.IsOpen());
    const std::vector<TFileState> after = state();
    for (std::size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(after[i].inode, before[i].inode);
      EXPECT_EQ(after[i].bytes, before[i].bytes);
    }
    // Each round asks the rig for a cursor and sets both flags itself, so nothing carries over
    // from the refusal before.
    cursor.Destroy();
  }
}

TEST(CursorCreateTable, OverwriteReplacesAndLeaveOpenKeepsTheCursorOpen) {
  engine_testing::CursorRig rig;
  rig.CreateTable("orders");
  TZODAVECursor& cursor = rig.Cursor("orders");
  // Without exclusive access the creation is refused, even with overwrite on.
  cursor.SetExclusive(true);
  TCreateArgs args = SmallTable();
  CreateThrough(cursor, args, true, true);
  EXPECT_TRUE(cursor.IsOpen());
  // The three fields of SmallTable, so the open cursor describes the new table.
  EXPECT_EQ(cursor.FieldCount(), 3);
  cursor.CloseCursor();
  EXPECT_FALSE(cursor.IsOpen());
}

// Takes the tools directory, the index file and the comma-separated words. A word is expected to
// be cut to 1024 - 13 = 1011 bytes. Each page of the chain must point to the next by its
// RightNumber and the last must hold 0. The file size must equal 25088 bytes plus 1024 for each
// used page. Any failed assertion ends the script before it prints the page count.
constexpr std::string_view kChainCheck = R"(import sys
sys.path.insert(0, sys.argv[1])
import tablefiles
index = tablefiles.read_index_file(sys.argv[2])
expected = [w.encode() for w in sys.argv[3].split(",")]
expected = [w[:1024 - 13] for w in expected]
params = tablefiles.read_text_params(index, 1024)
assert params is not None, "no parameter chain"
assert params["words"] == expected, (params["words"][:3], expected[:3])
pages = params["pages"]
assert len(pages) >= 3, pages
for (number, header), following in zip(pages, pages[1:] + [(0, None)]):
    assert header["PageType"] == 4, (number, header)
    assert header["RightNumber"] == following[0], (number, header, following)
assert 32 in params["space"] and ord("A") in params["include"], params["space"]
used = index["header"]["NextEndingPage"] - 1
assert index["size"] == 25088 + used * 1024, (index["size"], used)
print(len(pages))
)";

TEST(CursorCreateTable, ParameterChainReadIndependently) {
  engine_testing::CursorRig rig;
  rtl::StringList words;
  std::string joined;
  for (int i = 0; i < 50; ++i) {
    // Words in the list's own sorted order, 41 bytes each: 50 of them and their lengths fill more than two pages.
    const std::string word = "stopword" + std::to_string(100 + i) + std::string(30, static_cast<char>('a' + i % 26));
    // The numbers 100 to 149 all have three digits, so text order is number order and the list
    // that Python expects matches the stored one.
    words.Add(word);
    joined += word + ",";
  }
  // Longer than the 1011 bytes that one entry may keep, so it tests the cut. Its z sorts after
  // every stopword entry, which makes it the last word.
  const std::string long_word(1200, 'z');
  words.Add(long_word);
  // No comma after the last word, because the script's split would turn it into an extra empty
  // word.
  joined += long_word;
  TZODAVECursor& cursor = rig.Cursor("texts");
  cursor.SetExclusive(true);
  TCreateArgs args = SmallTable();
  args.stop_words = &words;
  // The cursor is not left open, so Python reads the index file after the creation has finished
  // with it.
  CreateThrough(cursor, args, false, false);
  const std::string out = test_support::PythonOutput(
      kChainCheck, {}, {SourcePath("db/engine/tests/tools"), rig.Path("texts.idx"), joined});
  // atoi gives 0 for output that does not start with a number, so a script that printed no count
  // fails here and its output is shown.
  EXPECT_GE(std::atoi(out.c_str()), 3) << out;
}

TEST(CursorFieldMapping, ComputedFieldsGetRoomAfterTheRecord) {
  engine_testing::CursorRig rig;
  rig.CreateTable("orders");
  // A closed cursor: its record holds nothing yet, so the computed field's room starts at 0.
  TZODAVECursor& cursor = rig.Cursor("orders");
  // Taken before the mapping is set, as the base for the growth checked below.
  const int32_t stored_size = cursor.RecordSize();
  std::vector<TZODAVEFieldDefinition> mapping = engine_testing::TestFields(false);
  // Saved as a copy because SetFieldMapping may change the records in place.
  const uint16_t name_offset = mapping[1].Offset;
  // The blanks and the length of 9 are there to be normalised: an integer keeps no length.
  TZODAVEFieldDefinition total = Field(3, " Total ", kDataTypeInteger, 9);
  // A computed field is allowed in a cursor's mapping, whereas CheckTableDefinition refuses one in
  // a table.
  total.ExpressionField = true;
  mapping.push_back(total);
  cursor.SetFieldMapping(mapping);
  EXPECT_EQ(cursor.FieldCount(), 3);
  EXPECT_TRUE(cursor.HasExpressionFields());
  // The integer's four bytes and one null flag come on top of the stored record.
  EXPECT_EQ(cursor.RecordSize(), stored_size + 4 + 1);
  // The caller's records are normalised in place; stored offsets are left as they address the table's record.
  EXPECT_EQ(mapping[2].FieldName, "Total");
  EXPECT_EQ(mapping[2].Length, 0);
  EXPECT_EQ(mapping[1].Offset, name_offset);
  // A refused list leaves the mapping as it was.
  std::vector<TZODAVEFieldDefinition> twins = engine_testing::TestFields(false);
  twins[1].FieldName = "id";
  EXPECT_EQ(EngineErrorOf([&] { cursor.SetFieldMapping(twins); }), ZODAVE_INVALIDFIELDNAME);
  // The refused list holds two fields, so a count of 3 shows that the earlier mapping, with its
  // computed field, is still in place.
  EXPECT_EQ(cursor.FieldCount(), 3);
}

}  // namespace
}  // namespace orvelle::db
