// Every column type read through the dataset: a row inserted with the column null and a row with a value, read by a
// query and by a table component, then the same after ALTER TABLE ADD COLUMN brought the column into a table that
// holds rows already (which read it as null). Each field's buffer is as large as the field's own definition, while
// the cursor hands out its stored size: a column whose stored size is larger (a wide-character column reserves two
// bytes per character) must neither overflow the field's buffer nor lose what it holds. The suite runs under the
// sanitizers, so an overflow fails it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/components/query/query.h"
#include "db/components/table/table.h"
#include "db/components/tests/support/engine_environment.h"
#include "db/components/tests/support/query_fixture.h"
#include "platform/data/field.h"

namespace orvelle::db {
namespace {

using testing::TQueryFixture;

::testing::Environment* const field_types_engine_environment = testing::RegisterEngineEnvironment();

struct ColumnType {
  const char* sql;       // The column's type in CREATE TABLE and ALTER TABLE.
  const char* literal;   // An SQL literal of a value; empty: the value is written through the table component.
  const char* value;     // The value as the field's AsString gives it back (and as the component writes it), in
                         // the runtime's German formats.
};

const std::vector<ColumnType>& ColumnTypes() {
  static const std::vector<ColumnType> types = {
      {"SMALLINT", "-7", "-7"},
      {"WORD", "65000", "65000"},
      {"INTEGER", "-2000000000", "-2000000000"},
      {"LARGEINT", "9000000000", "9000000000"},
      {"FLOAT", "2", "2"},
      {"MONEY", "3", "3"},
      {"DECIMAL(10,2)", "4", "4"},
      {"BOOLEAN", "TRUE", "Wahr"},
      {"DATE", "'2024-02-29'", "29.02.2024"},
      {"TIME", "'13:45:10'", "13:45:10"},
      {"TIMESTAMP", "'2024-02-29 13:45:10'", "29.02.2024 13:45:10"},
      {"CHAR(5)", "'ab'", "ab"},
      {"VARCHAR(5)", "'abcde'", "abcde"},
      // The wide-character column takes no string literal (its sub-type is in no operand set of the expression
      // types): the table component writes its value, five characters of two bytes each.
      {"WIDECHAR(5)", "", "äöüßé"},
      {"GUID", "'{12345678-1234-1234-1234-123456789ABC}'", "{12345678-1234-1234-1234-123456789ABC}"},
      {"BYTES(4)", "", "ABCD"},
      {"VARBYTES(4)", "", "AB"},
      {"MEMO", "'a memo'", "a memo"},
      {"BLOB", "", "a blob"},
      {"GRAPHIC", "", "a graphic"},
  };
  return types;
}

class FieldTypesTest : public TQueryFixture {
 protected:
  // Writes the value of row A = 2 through a table component where the type takes no literal.
  void WriteThroughTable(const ColumnType& type, const char* column) {
    TZODAVETable& table = NewTable("W");
    table.Open();
    ASSERT_TRUE(table.Locate("A", 2, {}));
    table.Edit();
    table.FieldByName(column).SetAsString(type.value);
    table.Post();
    table.Close();
  }

  // The column's AsString of rows A = 1 and A = 2, read by a query and by a table component, must be null and the
  // value.
  void ExpectValues(const ColumnType& type, const char* column) {
    TZODAVEQuery& query = NewQuery({"SELECT * FROM W ORDER BY A"});
    query.Open();
    ASSERT_EQ(query.RecordCount(), 2);
    query.First();
    EXPECT_TRUE(query.FieldByName(column).IsNull()) << "query";
    EXPECT_EQ(query.FieldByName(column).AsString(), "") << "query";
    query.Next();
    EXPECT_EQ(query.FieldByName(column).AsString(), type.value) << "query";
    query.Close();
    TZODAVETable& table = NewTable("W");
    table.Open();
    table.First();
    EXPECT_TRUE(table.FieldByName(column).IsNull()) << "table";
    table.Next();
    EXPECT_EQ(table.FieldByName(column).AsString(), type.value) << "table";
    table.Close();
  }
};

TEST_F(FieldTypesTest, EveryTypeReadsBackNullAndItsValueAfterInsertAndAfterAddColumn) {
  for (const ColumnType& type : ColumnTypes()) {
    SCOPED_TRACE(type.sql);
    Run(std::string("CREATE TABLE W (A INTEGER, X ") + type.sql + ", PRIMARY KEY (A))");
    Run("INSERT INTO W (A) VALUES (1)");
    if (*type.literal != '\0') {
      Run(std::string("INSERT INTO W (A, X) VALUES (2, ") + type.literal + ")");
    } else {
      Run("INSERT INTO W (A) VALUES (2)");
      WriteThroughTable(type, "X");
    }
    ExpectValues(type, "X");

    Run(std::string("ALTER TABLE W ADD COLUMN Y ") + type.sql);
    if (*type.literal != '\0') {
      Run(std::string("UPDATE W SET Y = ") + type.literal + " WHERE A = 2");
    } else {
      WriteThroughTable(type, "Y");
    }
    ExpectValues(type, "Y");
    ExpectValues(type, "X");
    Run("DROP TABLE W");
  }
}

}  // namespace
}  // namespace orvelle::db
