// The application's own SQL through the query component: the creation scripts of Accounts, SellLog and BuyLog on a
// fresh folder database (tables, user major versions, indexes and the field types their declared SQL types give),
// the log insert and look-up with string parameters, and the rebuild of an outdated Accounts table into a live
// SELECT result.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "db/components/table/field_defs.h"
#include "db/components/params/params.h"
#include "db/components/query/query.h"
#include "db/components/table/table.h"
#include "db/components/tests/support/engine_environment.h"
#include "db/components/tests/support/query_fixture.h"
#include "platform/data/field.h"
#include "platform/data/field_defs.h"
#include "platform/rtl/string_list.h"

namespace orvelle::db {
namespace {

using testing::TQueryFixture;

::testing::Environment* const app_scripts_engine_environment = testing::RegisterEngineEnvironment();

// The creation scripts, line by line (the empty line is part of the text).
const std::initializer_list<std::string_view> kCreateAccounts = {
    "CREATE TABLE Accounts (",         "  Id CHAR(38),",         "  Account CHAR(240),",
    "  Token MEMO COMPRESS 0,",        "  SID CHAR(255),",       "  DatTokenExp TIMESTAMP,",
    "  DatLastSell TIMESTAMP,",        "  DatLastBuy TIMESTAMP,", "  eBayAdditionalMinutes WORD,",
    "  UNIQUE PRIMARY KEY (Id) COMPRESS FULL", "  USER MAJOR VERSION 5", "  USER MINOR VERSION 0",
    ");",                              "",                       "CREATE INDEX Account ON Accounts (Account) COMPRESS FULL;"};

// Two statements in one text: the table, then an index over both columns that the look-up
// compares.
const std::initializer_list<std::string_view> kCreateSellLog = {
    "CREATE TABLE SellLog (", "  Id CHAR(38),", "  SellId CHAR(38),", "  ItemId CHAR(38),", "  TransactionId CHAR(38),",
    "  UNIQUE PRIMARY KEY (Id) COMPRESS FULL", "  USER MAJOR VERSION 1", "  USER MINOR VERSION 0", ");", "",
    "CREATE INDEX ItemIdTransactionId ON SellLog (ItemId, TransactionId);"};

// Differs from the SellLog script only in the table's name and its second column, so the tests can
// run the same cases over both.
const std::initializer_list<std::string_view> kCreateBuyLog = {
    "CREATE TABLE BuyLog (", "  Id CHAR(38),", "  BuyId CHAR(38),", "  ItemId CHAR(38),", "  TransactionId CHAR(38),",
    "  UNIQUE PRIMARY KEY (Id) COMPRESS FULL", "  USER MAJOR VERSION 1", "  USER MINOR VERSION 0", ");", "",
    "CREATE INDEX ItemIdTransactionId ON BuyLog (ItemId, TransactionId);"};

class AppScriptsTest : public TQueryFixture {
 protected:
  // Each script gets a query of its own. One ExecSQL runs both of its statements, as the execution
  // goes on until the text is used up.
  void CreateAll() {
    for (const auto& script : {kCreateAccounts, kCreateSellLog, kCreateBuyLog}) {
      TZODAVEQuery& query = NewQuery(script);
      query.ExecSQL();
    }
  }

  // The id the log look-up finds ("" when none).
  std::string LookUp(std::string_view table, std::string_view item_id, std::string_view transaction_id) {
    // The table name is joined into the text because a parameter can stand only for a value. Both
    // values are set before Open, which executes the SELECT.
    TZODAVEQuery& query =
        NewQuery({"SELECT Id", "FROM " + std::string(table), "WHERE ItemId=:ItemId AND TransactionId=:TransactionId"});
    query.ParamByName("ItemId").SetAsString(std::string(item_id));
    query.ParamByName("TransactionId").SetAsString(std::string(transaction_id));
    query.Open();
    // The id is copied into a string before Close, so it does not depend on the open result. An
    // empty result is at its end straight away and gives "".
    std::string id = query.Eof() ? "" : query.FieldByName("Id").AsString();
    query.Close();
    return id;
  }
};

// Reads the tables back through table components, so the check rests on what the engine stored and
// not on the script's text.
TEST_F(AppScriptsTest, TheCreationScriptsMakeTheThreeTablesWithVersionsIndexesAndTypes) {
  CreateAll();
  struct Case {
    const char* table;
    uint16_t major_version;
    const char* index;
    std::vector<std::pair<const char*, data::TFieldType>> fields;
  };
  // The fields stand in the order of their declaration. CHAR is expected as ftFixedChar, MEMO as
  // ftMemo and TIMESTAMP as ftDateTime.
  const std::vector<Case> cases = {
      {"Accounts",
       5,
       "Account",
       {{"Id", data::ftFixedChar},
        {"Account", data::ftFixedChar},
        {"Token", data::ftMemo},
        {"SID", data::ftFixedChar},
        {"DatTokenExp", data::ftDateTime},
        {"DatLastSell", data::ftDateTime},
        {"DatLastBuy", data::ftDateTime},
        {"eBayAdditionalMinutes", data::ftWord}}},
      {"SellLog",
       1,
       "ItemIdTransactionId",
       {{"Id", data::ftFixedChar}, {"SellId", data::ftFixedChar}, {"ItemId", data::ftFixedChar},
        {"TransactionId", data::ftFixedChar}}},
      {"BuyLog",
       1,
       "ItemIdTransactionId",
       {{"Id", data::ftFixedChar}, {"BuyId", data::ftFixedChar}, {"ItemId", data::ftFixedChar},
        {"TransactionId", data::ftFixedChar}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    TZODAVETable& table = NewTable(c.table);
    ASSERT_TRUE(table.Exists());
    EXPECT_EQ(table.UserMajorVersion(), c.major_version);
    rtl::StringList indexes;
    table.GetIndexNames(indexes);
    // IndexOf gives a negative number for a missing name. Only the named index is asked for, as
    // the list may hold others; on failure the message shows the whole list.
    EXPECT_GE(indexes.IndexOf(c.index), 0) << indexes.Text();
    // Fills the definitions from the table on disk; the component was given nothing but its name.
    table.FieldDefs().Update();
    // Has to stop the test on a mismatch, because the loop below uses one index for both lists.
    ASSERT_EQ(table.FieldDefs().Count(), static_cast<int>(c.fields.size()));
    for (size_t i = 0; i < c.fields.size(); ++i) {
      const data::TFieldDef& def = table.FieldDefs().Items(static_cast<int>(i));
      EXPECT_EQ(def.Name(), c.fields[i].first);
      EXPECT_EQ(def.DataType(), c.fields[i].second) << def.Name();
    }
  }
}

// One query is executed twice per table with new parameter values, then both rows are looked up by
// item and transaction.
TEST_F(AppScriptsTest, TheLogInsertWithStringParametersIsFoundByItsLookUp) {
  CreateAll();
  struct Case {
    const char* table;
    const char* second_column;
  };
  for (const Case& c : {Case{"SellLog", "SellId"}, Case{"BuyLog", "BuyId"}}) {
    SCOPED_TRACE(c.table);
    // The column list writes Transactionid where the table has TransactionId, so the insert also
    // relies on column names matching without regard to case.
    TZODAVEQuery& insert = NewQuery({"INSERT INTO " + std::string(c.table),
                                     "(Id, " + std::string(c.second_column) + ", ItemId, Transactionid)",
                                     "VALUES (:Id, :" + std::string(c.second_column) + ", :ItemId, :TransactionId)"});
    ASSERT_EQ(insert.ParamCount(), 4);
    // Both rows share the ItemId and differ in the TransactionId, so a look-up that ignored the
    // second condition could return the wrong id.
    const std::vector<std::vector<std::string>> rows = {
        {"{11111111-2222-3333-4444-555555555555}", "{AAAAAAAA-2222-3333-4444-555555555555}", "110012345678", "0"},
        {"{66666666-2222-3333-4444-555555555555}", "{BBBBBBBB-2222-3333-4444-555555555555}", "110012345678",
         "2345678901"}};
    for (const auto& row : rows) {
      insert.ParamByName("Id").SetAsString(row[0]);
      insert.ParamByName(c.second_column).SetAsString(row[1]);
      insert.ParamByName("ItemId").SetAsString(row[2]);
      insert.ParamByName("TransactionId").SetAsString(row[3]);
      insert.ExecSQL();
      // Stays 1 on the second pass too, since each execution starts counting at zero.
      EXPECT_EQ(insert.RowsAffected(), 1);
    }
    EXPECT_EQ(LookUp(c.table, "110012345678", "2345678901"), rows[1][0]);
    EXPECT_EQ(LookUp(c.table, "110012345678", "0"), rows[0][0]);
    // A known item with an unknown transaction, then the reverse: one matching condition is not
    // enough.
    EXPECT_EQ(LookUp(c.table, "110012345678", "999"), "");
    EXPECT_EQ(LookUp(c.table, "999", "0"), "");
  }
}

// An Accounts table of user major version 4 (no eBayAdditionalMinutes) is renamed to Accounts_Old_1, the creation
// script runs, and every old record is inserted field by field into the live result of "SELECT * FROM Accounts".
TEST_F(AppScriptsTest, AnOutdatedAccountsTableIsRebuiltThroughALiveResult) {
  Run("CREATE TABLE Accounts (Id CHAR(38), Account CHAR(240), Token MEMO COMPRESS 0, SID CHAR(255), "
      "DatTokenExp TIMESTAMP, DatLastSell TIMESTAMP, DatLastBuy TIMESTAMP, "
      "UNIQUE PRIMARY KEY (Id) COMPRESS FULL USER MAJOR VERSION 4 USER MINOR VERSION 0)");
  Run("INSERT INTO Accounts (Id, Account, Token, SID) VALUES ('{1}', 'verkaeufer', 'token-1', 'sid-1')");
  // Token and SID are left out, so this record carries nulls into the copy.
  Run("INSERT INTO Accounts (Id, Account) VALUES ('{2}', 'kaeufer')");
  TZODAVETable& accounts = NewTable("Accounts");
  accounts.Open();
  // The last record is {2} in the order of the primary key, so only that one gets a DatLastSell.
  // The fraction .25 is exact in binary and stands for six in the morning.
  accounts.Last();
  accounts.Edit();
  accounts.FieldByName("DatLastSell").SetAsDateTime(45418.25);
  accounts.Post();
  accounts.Close();
  ASSERT_EQ(accounts.UserMajorVersion(), 4);
  // Frees the name Accounts, which the creation script needs for its CREATE TABLE.
  accounts.RenameTable("Accounts_Old_1");
  TZODAVEQuery& create = NewQuery(kCreateAccounts);
  create.ExecSQL();

  TZODAVEQuery& insert = NewQuery({"SELECT * FROM Accounts"});
  // Must come before Open, where the result is made; the inserts below reach the table only
  // through a live one.
  insert.SetRequestLive(true);
  insert.Open();
  EXPECT_TRUE(insert.ResultIsLive());
  TZODAVETable& old_table = NewTable("Accounts_Old_1");
  old_table.Open();
  for (old_table.First(); !old_table.Eof(); old_table.Next()) {
    insert.Insert();
    // Goes by the new table's fields and looks each up by name in the old one.
    // eBayAdditionalMinutes has no counterpart there, is never assigned and so stays null.
    for (int i = 0; i < insert.Fields().Count(); ++i) {
      data::TField& field = insert.Fields()[i];
      if (const data::TField* old_field = old_table.FindField(field.FieldName()); old_field != nullptr) {
        field.Assign(*old_field);
      }
    }
    insert.Post();
  }
  old_table.Close();
  insert.Close();

  EXPECT_EQ(NewTable("Accounts").UserMajorVersion(), 5);
  EXPECT_EQ(Column("SELECT Id, Account, Token, SID FROM Accounts ORDER BY Id", "Account"),
            (std::vector<std::string>{"verkaeufer", "kaeufer"}));
  // The null token of {2} reads as an empty string.
  EXPECT_EQ(Column("SELECT Id, Token FROM Accounts ORDER BY Id", "Token"), (std::vector<std::string>{"token-1", ""}));
  // Finding both ids shows that the new column is null in each copied record.
  EXPECT_EQ(Column("SELECT Id FROM Accounts WHERE eBayAdditionalMinutes IS NULL ORDER BY Id", "Id"),
            (std::vector<std::string>{"{1}", "{2}"}));
  TZODAVETable& rebuilt = NewTable("Accounts");
  rebuilt.Open();
  // Again {2}, the record that was given a DatLastSell before the rename, so the date must have
  // come through the copy.
  rebuilt.Last();
  EXPECT_EQ(rebuilt.FieldByName("Id").AsString(), "{2}");
  EXPECT_DOUBLE_EQ(rebuilt.FieldByName("DatLastSell").AsDateTime(), 45418.25);
  EXPECT_TRUE(rebuilt.FieldByName("eBayAdditionalMinutes").IsNull());
  rebuilt.Close();
  // The old table stays.
  EXPECT_TRUE(NewTable("Accounts_Old_1").Exists());
}

}  // namespace
}  // namespace orvelle::db
