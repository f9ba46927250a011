// The field and index definitions that CREATE TABLE and CREATE INDEX build from their items: columns with their
// types and options, the primary index (a PRIMARY KEY item, else the hidden RecordID), secondary indexes from
// column UNIQUE options, the full-text slot, key columns resolved ignoring case (RecordID, RecordHash) and the
// errors at a column an index names but the table lacks, and the table format's limits.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/definitions/field_types.h"
#include "db/engine/definitions/index_definition.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/engine_error.h"
#include "db/lib/expr/expr_errors.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/statement/statement_manager.h"
#include "db/sql/tests/support/session_rig.h"
#include "db/sql/tests/support/statement_rig.h"

namespace orvelle::db {
namespace {

using sql_testing::ErrorOf;
using sql_testing::SessionRig;

// The query manager of a parsed CREATE TABLE with its definitions built.
TZODAVEQueryManager& BuildTable(SessionRig& rig, const std::string& text) {
  rig.statement->ParseStatement(text, 1, 1);
  TZODAVEQueryManager& query = *rig.statement->QueryManager();
  query.BuildCreateTableDefinitions();
  return query;
}

// An index's key fields as numbers, with "-" before a descending one.
std::string Keys(const TZODAVEIndexDefinition& index) {
  std::string keys;
  // Only the first KeyFieldCount entries are read; an index without keys gives an empty string.
  for (int k = 0; k < index.KeyFieldCount; ++k) {
    if (!keys.empty()) keys += ",";
    // The descending flag is looked up by the position in the key, not by the field's number: a
    // key (B, A DESC) over columns a and b gives fields 2 and 1 with the second flag set, so
    // "2,-1".
    if (index.KeyDescendingFields[static_cast<std::size_t>(k)]) keys += "-";
    keys += std::to_string(index.KeyFields[static_cast<std::size_t>(k)]);
  }
  return keys;
}

// One table holds a column of each tested type, so a single build checks the numbering, the type
// mapping and, on column b, the options written after a type.
TEST(CreateDefinitions, ColumnsTakeTheirNumbersTypesAndOptions) {
  SessionRig rig;
  const TZODAVEQueryManager& query =
      BuildTable(rig,
                 "CREATE TABLE t (a INTEGER, b VARCHAR(20) DESCRIPTION 'the b' NOT NULL DEFAULT 'x' MIN 'a' MAX 'z' "
                 "CHARCASE UPPER, c DECIMAL(10,2), d BYTES(5), e VARBYTES(7), m MEMO COMPRESS 6, f CHAR(38))");
  struct Expected {
    const char* name;
    uint8_t type;
    uint8_t sub_type;
    uint16_t length;
    uint8_t decimals;
  };
  // DECIMAL(10,2) shows only its scale here: Decimals is 2 while Length stays 0. CHAR and VARCHAR
  // share kDataTypeString and are told apart by the sub type alone.
  const std::vector<Expected> expected = {
      {"a", kDataTypeInteger, 0, 0, 0},        {"b", kDataTypeString, 0, 20, 0},
      {"c", kDataTypeBcd, 0, 0, 2},            {"d", kDataTypeBytes, 0, 5, 0},
      {"e", kDataTypeVarBytes, 0, 7, 0},       {"m", kDataTypeBlob, kSubTypeMemo, 0, 0},
      {"f", kDataTypeString, kSubTypeFixedChar, 38, 0},
  };
  // The loop below indexes FieldDefinitions() by position, so a differing count has to end the
  // test here.
  ASSERT_EQ(query.FieldCount(), static_cast<int32_t>(expected.size()));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    const TZODAVEFieldDefinition& field = query.FieldDefinitions()[i];
    // Field numbers start at 1 while the array starts at 0; the key lists of the index tests use
    // these numbers.
    EXPECT_EQ(field.FieldNum, i + 1);
    EXPECT_EQ(field.FieldName, expected[i].name);
    EXPECT_EQ(field.DataType, expected[i].type);
    EXPECT_EQ(field.SubType, expected[i].sub_type);
    EXPECT_EQ(field.Length, expected[i].length);
    EXPECT_EQ(field.Decimals, expected[i].decimals);
    EXPECT_FALSE(field.ExpressionField);
  }
  const TZODAVEFieldDefinition& b = query.FieldDefinitions()[1];
  EXPECT_EQ(b.Description, "the b");
  EXPECT_TRUE(b.Required);
  EXPECT_EQ(b.Default, "x");
  EXPECT_EQ(b.Minimum, "a");
  EXPECT_EQ(b.Maximum, "z");
  EXPECT_EQ(b.CharCase, 2);
  // Entry 5 is column m, whose COMPRESS 6 is kept as the number itself.
  EXPECT_EQ(query.FieldDefinitions()[5].Compression, 6);
  // Column a is written without NOT NULL, and the option on b must not spill over to it.
  EXPECT_FALSE(query.FieldDefinitions()[0].Required);
}

TEST(CreateDefinitions, IndexesFromPrimaryKeyAndUniqueItems) {
  struct Case {
    const char* name;
    const char* text;
    std::string primary_keys;  // Keys() of slot 0.
    // The hidden RecordID key is unique without being asked for, but a written PRIMARY KEY is
    // unique in the definition only when UNIQUE stands before it.
    bool primary_unique;
    std::vector<std::string> secondary;  // "name:keys" per secondary slot.
  };
  const std::string record_id = std::to_string(kRecordIDFieldNum);
  const std::string record_hash = std::to_string(kRecordHashFieldNum);
  const std::vector<Case> cases = {
      {"no key: the hidden RecordID", "CREATE TABLE t (a INTEGER, b INTEGER)", record_id, true, {}},
      {"PRIMARY KEY (RecordID) is accepted", "CREATE TABLE t (a INTEGER, PRIMARY KEY (RecordID))", record_id, false,
       {}},
      {"a table key, names ignoring case, DESC", "CREATE TABLE t (a INTEGER, b INTEGER, UNIQUE PRIMARY KEY (B, A DESC))",
       "2,-1", true, {}},
      {"a column's PRIMARY KEY", "CREATE TABLE t (a INTEGER, b INTEGER PRIMARY KEY)", "2", false, {}},
      {"RecordHash", "CREATE TABLE t (a INTEGER, PRIMARY KEY (a, RecordHash))", "1," + record_hash, false, {}},
      {"column UNIQUEs are named secondary indexes", "CREATE TABLE t (a INTEGER UNIQUE, b INTEGER UNIQUE)", record_id,
       true, {"a:1", "b:2"}},
      {"UNIQUE before the table's key stays secondary",
       "CREATE TABLE t (a INTEGER, b VARCHAR(10) UNIQUE, UNIQUE PRIMARY KEY (a))", "1", true, {"b:2"}},
  };
  // Each case gets its own rig, so no definition of an earlier statement can be left in the slots.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionRig rig;
    const TZODAVEQueryManager& query = BuildTable(rig, c.text);
    const auto& indexes = query.IndexDefinitions();
    EXPECT_EQ(indexes[0].IndexName, "");
    EXPECT_EQ(Keys(indexes[0]), c.primary_keys);
    EXPECT_EQ(indexes[0].KeyUnique, c.primary_unique);
    // IndexCount() leaves out the primary index: two UNIQUE columns give 2, and their definitions
    // stand in slots 1 and 2. The loop below relies on this count and therefore on the ASSERT.
    ASSERT_EQ(query.IndexCount(), static_cast<int32_t>(c.secondary.size()));
    for (std::size_t i = 0; i < c.secondary.size(); ++i) {
      EXPECT_EQ(indexes[i + 1].IndexName + ":" + Keys(indexes[i + 1]), c.secondary[i]);
      EXPECT_TRUE(indexes[i + 1].KeyUnique);
    }
    // None of the cases has a TEXT INDEX clause, so the full-text slot must hold the empty
    // definition whatever the other slots hold.
    EXPECT_EQ(indexes[kTextIndexSlot], EmptyTextIndex());
  }
}

TEST(CreateDefinitions, KeyOptionsAndTheTextIndex) {
  SessionRig rig;
  const TZODAVEQueryManager& query = BuildTable(
      rig,
      "CREATE TABLE t (a INTEGER, b VARCHAR(9), n MEMO, NOCASE PRIMARY KEY (b DESC) COMPRESS FULL NOKEYSTATS "
      "TEXT INDEX (n, B))");
  const TZODAVEIndexDefinition& primary = query.IndexDefinitions()[0];
  // NOCASE stands before PRIMARY KEY, while COMPRESS and NOKEYSTATS follow its column list; all of
  // them belong to slot 0. One DESC column is enough here to set KeyDescending for the index as a
  // whole.
  EXPECT_TRUE(primary.KeyCaseInsensitive);
  EXPECT_TRUE(primary.KeyDescending);
  EXPECT_EQ(primary.KeyCompressionType, icFull);
  EXPECT_TRUE(primary.NoKeyStatistics);
  const TZODAVEIndexDefinition& text = query.IndexDefinitions()[kTextIndexSlot];
  EXPECT_EQ(text.IndexName, "Sys Text");
  // The keys keep the order of the clause, not of the table: n is column 3, and B finds b, column
  // 2.
  EXPECT_EQ(Keys(text), "3,2");
  EXPECT_FALSE(text.KeyUnique);
  // The primary key's NOCASE does not carry over to the text index. Full compression and no key
  // statistics are expected of it although its own clause names neither.
  EXPECT_FALSE(text.KeyCaseInsensitive);
  EXPECT_EQ(text.KeyCompressionType, icFull);
  EXPECT_TRUE(text.NoKeyStatistics);
}

TEST(CreateDefinitions, AnIndexOverAMissingColumnFailsAtThatColumn) {
  struct Case {
    const char* text;
    int32_t column;
  };
  // The column is where the missing name begins: "CREATE TABLE t (a INTEGER, PRIMARY KEY (" takes
  // 40 characters, so b stands at 41. In the second case a is found, and the error points at zz,
  // at 44, not at the start of the list.
  const std::vector<Case> cases = {
      {"CREATE TABLE t (a INTEGER, PRIMARY KEY (b))", 41},
      {"CREATE TABLE t (a INTEGER, PRIMARY KEY (a, zz DESC))", 44},
      {"CREATE TABLE t (a INTEGER, n MEMO, TEXT INDEX (n, q))", 51},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SessionRig rig;
    const auto error = ErrorOf([&] { BuildTable(rig, c.text); });
    // The checks below dereference the optional, so a build that raised nothing must stop the test
    // here.
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->ErrorCode(), ZODAVE_SQLPARSE);
    EXPECT_EQ(error->Context().line, 1);
    EXPECT_EQ(error->Context().column, c.column);
    EXPECT_NE(error->Context().message.find("CREATE TABLE SQL statement"), std::string::npos)
        << error->Context().message;
  }
}

// The texts are generated one item over each limit and then cut back by that item, which pins both
// sides of the boundary.
TEST(CreateDefinitions, TheTableFormatsLimitsFailAtTheFirstItemBeyondThem) {
  std::string columns = "CREATE TABLE t (";
  for (int i = 1; i <= 1024; ++i) columns += (i > 1 ? ", c" : "c") + std::to_string(i) + " INTEGER";
  columns += ")";
  std::string indexes = "CREATE TABLE t (";
  // No PRIMARY KEY is written, so the hidden RecordID takes the primary slot beside the 31 UNIQUE
  // columns.
  for (int i = 1; i <= 31; ++i) indexes += (i > 1 ? ", c" : "c") + std::to_string(i) + " INTEGER UNIQUE";
  indexes += ")";
  struct Case {
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {{columns, "Maximum number of columns (1023) exceeded"},
                                   {indexes, "Maximum number of indexes (31) exceeded"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    SessionRig rig;
    const auto error = ErrorOf([&] { BuildTable(rig, c.text); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->ErrorCode(), ZODAVE_SQLPARSE);
    EXPECT_TRUE(error->Context().message.starts_with(c.message)) << error->Context().message;
  }
  // One less of each fits.
  SessionRig rig;
  // Cutting at the last ", c1024" also drops the closing parenthesis, which is put back; the list
  // then ends with c1023.
  const std::string fitting_columns = columns.substr(0, columns.rfind(", c1024")) + ")";
  EXPECT_EQ(BuildTable(rig, fitting_columns).FieldCount(), 1023);
  const std::string fitting_indexes = indexes.substr(0, indexes.rfind(", c31")) + ")";
  // 30 secondary indexes and the primary one make the 31 that the message names, and IndexCount()
  // reports only the secondary ones.
  EXPECT_EQ(BuildTable(rig, fitting_indexes).IndexCount(), 30);
}

TEST(CreateDefinitions, CreateIndexResolvesItsColumnsAgainstTheTable) {
  SessionRig rig;
  // The fields are numbered in this order: ID 1, Name 2, Qty 3. The key list expected below is
  // written in these numbers.
  rig.CreateTable("items", {{"ID", kDataTypeInteger}, {"Name", kDataTypeString, 20}, {"Qty", kDataTypeInteger}});
  TZODAVECursor& cursor = TZODAVECursor::Create(*rig.database);
  cursor.SetTableName("items");
  cursor.OpenCursor();
  rig.statement->ParseStatement("CREATE UNIQUE NOCASE INDEX ByNameQty ON items (NAME, qty DESC, RecordID)", 1, 1);
  TZODAVEQueryManager& query = *rig.statement->QueryManager();
  // The statement itself carries no column definitions, so the names are resolved through the open
  // cursor on items.
  query.BuildCreateIndexDefinition(cursor);
  const TZODAVEIndexDefinition& index = query.IndexDefinitions()[0];
  EXPECT_EQ(index.IndexName, "ByNameQty");
  EXPECT_EQ(Keys(index), "2,-3," + std::to_string(kRecordIDFieldNum));
  EXPECT_TRUE(index.KeyUnique);
  EXPECT_TRUE(index.KeyCaseInsensitive);
  // CREATE INDEX puts its one definition into slot 0, where CREATE TABLE keeps the primary index,
  // and the count of secondary indexes stays 0.
  EXPECT_EQ(query.IndexCount(), 0);

  rig.statement->ParseStatement("CREATE INDEX ByX ON items (Name, x)", 1, 1);
  // The query manager is asked for again after the second parse instead of going on with the
  // reference taken after the first.
  const auto error = ErrorOf([&] { rig.statement->QueryManager()->BuildCreateIndexDefinition(cursor); });
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->ErrorCode(), ZODAVE_SQLPARSE);
  // Name is found, so the error points at x, the 34th character of the statement.
  EXPECT_EQ(error->Context().column, 34);
  // The cursor serves both builds, so it is closed and destroyed only after the second one.
  cursor.CloseCursor();
  cursor.Destroy();
}

}  // namespace
}  // namespace orvelle::db
