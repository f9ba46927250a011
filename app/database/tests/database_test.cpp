// The database module on a temporary data folder: creation of the stored tables, the rebuild of an outdated
// Accounts table, the refusal of newer tables, the required version read from a script, the amounts SELL and BUY
// derive before posting, the rules of the accounts table, the field definitions of the in-memory tables and the
// fitting of texts into their columns.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "app/database/table_scripts.h"
#include "app/database/tests/dmdb_fixture.h"
#include "app/database/text_fit.h"
#include "app/database/transaction_fields.h"
#include "db/components/session/session.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/text.h"
#include "platform/testing/file_bytes.h"

namespace orvelle::app {
namespace {

using testing::DMDBFixture;

class DatabaseTest : public DMDBFixture {};

// Accounts as it was before eBayAdditionalMinutes came (user major version 4), or with another version.
std::string AccountsTable(int version, bool with_minutes) {
  // Only the tables are made here, without the index on Account. The statement is written out
  // rather than taken from CreationScript, so that it can describe a structure the program no
  // longer creates.
  return "CREATE TABLE Accounts (Id CHAR(38), Account CHAR(240), Token MEMO COMPRESS 0, SID CHAR(255), "
         "DatTokenExp TIMESTAMP, DatLastSell TIMESTAMP, DatLastBuy TIMESTAMP" +
         std::string(with_minutes ? ", eBayAdditionalMinutes WORD" : "") +
         ", UNIQUE PRIMARY KEY (Id) COMPRESS FULL USER MAJOR VERSION " + std::to_string(version) +
         " USER MINOR VERSION 0)";
}

// Run only for the Accounts tables of a newer version, which stay as they are. The rebuild test
// leaves it out and expects the rebuild to make the index.
const std::string kAccountIndex = "CREATE INDEX Account ON Accounts (Account)";

// Puts a bare CR between the lines and none after the last, as the dialog texts have it, unlike
// the CR LF of JoinScriptLines. An empty entry gives a blank line: "a", "", "b" becomes a, CR, CR,
// b.
std::string JoinedWithCr(const std::vector<std::string>& lines) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) text += (i > 0 ? "\r" : "") + lines[i];
  return text;
}

TEST_F(DatabaseTest, AFreshFolderGetsTheThreeTablesWithTheirIndexesAndVersionsWithoutADialog) {
  EXPECT_FALSE(StartUp());
  struct Case {
    const char* table;
    int version;
    const char* index;
  };
  // The versions are written as numbers and not read from the scripts, so a changed script shows
  // up here. Both sides are compared with them: the version stored in the table and the one the
  // module requires.
  for (const Case& c : {Case{"Accounts", 5, "Account"}, Case{"SellLog", 1, "ItemIdTransactionId"},
                        Case{"BuyLog", 1, "ItemIdTransactionId"}}) {
    SCOPED_TRACE(c.table);
    db::TZODAVETable table;
    table.SetDatabaseName(kDatabaseName);
    table.SetTableName(c.table);
    ASSERT_TRUE(table.Exists());
    EXPECT_EQ(table.UserMajorVersion(), c.version);
    EXPECT_EQ(Module().RequiredMajorVersion(c.table), c.version);
    rtl::StringList indexes;
    table.GetIndexNames(indexes);
    // IndexOf answers -1 for a missing name. The position itself does not matter, since the list
    // may hold other indexes as well.
    EXPECT_GE(indexes.IndexOf(c.index), 0) << indexes.Text();
  }
  EXPECT_TRUE(seams_.dialogs.shown.empty());
  // The hourglass belongs to a rebuild; creating missing tables must not switch the cursor.
  EXPECT_TRUE(seams_.cursor.changes.empty());
  // The account name of 60 characters takes four bytes each.
  EXPECT_EQ(Module().TblAccounts().FieldByName("Account").Size(), 240);
  EXPECT_TRUE(Module().TblAccounts().Active());
  EXPECT_TRUE(Module().TblSell().Active());
  EXPECT_TRUE(Module().TblBuy().Active());

  // The session's private folder: a folder of its own in TMPDIR, for this user only, removed at the end.
  const std::string private_folder = Module().PrivateFolder();
  // With a start position of 0, rfind can match only at the very beginning, so a result of 0 means
  // that the path starts with the folder.
  EXPECT_EQ(private_folder.rfind(TempFolder() + "/", 0), 0u) << private_folder;
  // The keyword struct is needed because stat also names the function called on the next line.
  struct stat info{};
  ASSERT_EQ(stat(private_folder.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  // The mask drops the file type bits, so that only the permissions are compared: read, write and
  // search for the owner, nothing for group and others.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(db::GetDefaultSession()->PrivateDir(), private_folder);

  // A second start on the same folder creates nothing and asks nothing.
  EXPECT_FALSE(StartUp());
  // The folder of the first start must be gone by now, and the new start must have made one under
  // another name.
  EXPECT_FALSE(std::filesystem::exists(private_folder));
  EXPECT_NE(Module().PrivateFolder(), private_folder);
  EXPECT_TRUE(seams_.dialogs.shown.empty());
  EXPECT_EQ(Module().GetTableMajorVersion("Accounts"), 5);
}

TEST_F(DatabaseTest, ThePrivateFolderGoesWithTheModuleAndAFolderThatCannotBeMadeRaises) {
  // Kept to show that the session gets back the folder it had before, both after the module's end
  // and after a failed construction.
  const std::string before = db::GetDefaultSession()->PrivateDir();
  std::string made;
  {
    // The folder is passed with a trailing slash. The check below expects a single slash before
    // the new folder's name, so a doubled one would fail. The inner block ends the module's life,
    // and its destructor has to remove the folder and reset the session.
    TDMDB module(seams_.dialogs, seams_.cursor, TempFolder() + "/");
    made = module.PrivateFolder();
    EXPECT_EQ(made.rfind(TempFolder() + "/Orvelle-", 0), 0u) << made;
    EXPECT_EQ(db::GetDefaultSession()->PrivateDir(), made);
    EXPECT_TRUE(std::filesystem::is_directory(made));
  }
  EXPECT_FALSE(std::filesystem::exists(made));
  EXPECT_EQ(db::GetDefaultSession()->PrivateDir(), before);

  // A temporary folder below a regular file cannot hold one.
  const std::string file = dir_ / "a-file";
  test_support::WriteFileBytes(file, "x");
  // The path runs through a regular file, so no directory can be created below it. A constructor
  // that throws gets no destructor call, hence the check that the session's folder is still the
  // earlier one.
  EXPECT_THROW(TDMDB(seams_.dialogs, seams_.cursor, file + "/tmp"), rtl::EOSError);
  EXPECT_EQ(db::GetDefaultSession()->PrivateDir(), before);
}

TEST_F(DatabaseTest, AnAccountsTableOfVersion4IsRenamedAndCopiedIntoANewOne) {
  struct Case {
    const char* name;
    std::vector<std::string> taken;  // old names already in the folder
    std::string old_name;
  };
  // The old name takes the first free number: with Accounts_Old_1 and Accounts_Old_2 present, the
  // table becomes Accounts_Old_3.
  const std::vector<Case> cases = {
      {"first rebuild", {}, "Accounts_Old_1"},
      {"the first old name is taken", {"Accounts_Old_1"}, "Accounts_Old_2"},
      {"two old names are taken", {"Accounts_Old_1", "Accounts_Old_2"}, "Accounts_Old_3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts on an empty folder with cleared recordings; otherwise the tables and
    // dialogs of the case before would be counted again.
    std::filesystem::remove_all(DataFolder());
    std::filesystem::create_directories(DataFolder());
    seams_.dialogs.shown.clear();
    seams_.cursor.changes.clear();
    Connect();
    // The name alone matters, so one column is enough for these tables.
    for (const std::string& taken : c.taken) Run("CREATE TABLE " + taken + " (Id CHAR(38))");
    Run(AccountsTable(4, /*with_minutes=*/false));
    Run("INSERT INTO Accounts (Id, Account, Token, SID) VALUES ('{1}', 'verkäufer', 'token-1', 'sid-1')");
    // Token and SID stay unset here, so the copy has to carry nulls over as nulls and not as empty
    // texts.
    Run("INSERT INTO Accounts (Id, Account) VALUES ('{2}', 'kaeufer')");

    // An outdated table is rebuilt and the check answers false; it answers true only in the test
    // with newer tables.
    EXPECT_FALSE(Check());

    ASSERT_EQ(seams_.dialogs.shown.size(), 1u);
    const testing::RecordingDialogs::Shown& shown = seams_.dialogs.shown[0];
    EXPECT_EQ(shown.kind, DialogKind::Warning);
    EXPECT_EQ(shown.header, "Datenbankaktualisierung notwendig");
    EXPECT_EQ(shown.text, JoinedWithCr({"Die Struktur der Datenbanktabelle »Accounts« hat sich",
                                        "geändert. Die alte Tabelle wird nun in",
                                        "»" + c.old_name + "« umbenannt und der Inhalt in eine",
                                        "neu erstellte Tabelle der neuen Datenbankstruktur", "übertragen!", "",
                                        "Dieser Vorgang kann einige Zeit dauern und darf",
                                        "nicht unterbrochen werden!"}));
    EXPECT_EQ(shown.buttons, std::vector<DialogButton>{DialogButton::Ok});
    // One rebuild switches the hourglass on once and off once, in this order.
    EXPECT_EQ(seams_.cursor.changes, (std::vector<bool>{true, false}));
    EXPECT_FALSE(seams_.cursor.hourglass);

    EXPECT_EQ(Module().GetTableMajorVersion("Accounts"), 5);
    // The old table is renamed, not made anew, so it still carries its version 4 along with its
    // records.
    EXPECT_EQ(Module().GetTableMajorVersion(c.old_name), 4);
    EXPECT_EQ(Rows("SELECT Id, Account, Token, SID, eBayAdditionalMinutes FROM Accounts ORDER BY Id"),
              (std::vector<std::string>{"{1}|verkäufer|token-1|sid-1|<null>", "{2}|kaeufer|<null>|<null>|<null>"}));
    EXPECT_EQ(Rows("SELECT Id FROM " + c.old_name + " ORDER BY Id"), (std::vector<std::string>{"{1}", "{2}"}));
    db::TZODAVETable rebuilt;
    rebuilt.SetDatabaseName(kDatabaseName);
    rebuilt.SetTableName("Accounts");
    rtl::StringList indexes;
    rebuilt.GetIndexNames(indexes);
    EXPECT_GE(indexes.IndexOf("Account"), 0) << indexes.Text();
    // The accounts table reads the copied records in account order.
    db::TZODAVETable& accounts = Module().TblAccounts();
    // Account order differs from Id order here: "kaeufer" has the Id {2} but sorts before
    // "verkäufer" with {1}. Reading it first shows that the order comes from the account name.
    accounts.First();
    EXPECT_EQ(accounts.FieldByName("Account").AsString(), "kaeufer");
    EXPECT_TRUE(accounts.FieldByName("eBayAdditionalMinutes").IsNull());
  }
}

// The logs of version 0 (before the record's Id was kept) are rebuilt the same way: the new column stays null, and
// the look-up still finds the rows (answering with the row's own Id).
TEST_F(DatabaseTest, LogsOfAnOlderVersionAreRebuiltAndStillFound) {
  Connect();
  for (const char* log : {"SellLog", "BuyLog"}) {
    // SellId or BuyId is missing from these tables. The insert below gives both logs the same
    // values, so one set of expectations fits both.
    Run(std::string("CREATE TABLE ") + log +
        " (Id CHAR(38), ItemId CHAR(38), TransactionId CHAR(38), UNIQUE PRIMARY KEY (Id) USER MAJOR VERSION 0)");
    Run(std::string("INSERT INTO ") + log + " (Id, ItemId, TransactionId) VALUES ('{7}', '110', '5')");
  }
  EXPECT_FALSE(Check());
  // Accounts does not exist in this folder and is created without a dialog. The two dialogs belong
  // to the logs, SellLog before BuyLog as in kStoredTables.
  ASSERT_EQ(seams_.dialogs.shown.size(), 2u);
  EXPECT_NE(seams_.dialogs.shown[0].text.find("»SellLog_Old_1«"), std::string::npos);
  EXPECT_NE(seams_.dialogs.shown[1].text.find("»BuyLog_Old_1«"), std::string::npos);
  // Each log has its own rebuild with its own pair of on and off; the hourglass does not stay on
  // across both.
  EXPECT_EQ(seams_.cursor.changes, (std::vector<bool>{true, false, true, false}));
  EXPECT_EQ(Rows("SELECT Id, SellId, ItemId, TransactionId FROM SellLog"), std::vector<std::string>{"{7}|<null>|110|5"});
  EXPECT_EQ(Rows("SELECT Id, BuyId, ItemId, TransactionId FROM BuyLog"), std::vector<std::string>{"{7}|<null>|110|5"});
  EXPECT_EQ(Module().IsSellingInLog("110", "5"), "{7}");
  EXPECT_EQ(Module().IsBuyingInLog("110", "5"), "{7}");
  EXPECT_EQ(Module().GetTableMajorVersion("SellLog"), 1);
  EXPECT_EQ(Module().GetTableMajorVersion("BuyLog"), 1);
}

// Two old records with one Id: the new table's primary key refuses the second. The error reaches the caller, the
// hourglass is off again, both tables are closed and the old one keeps every record under its new name.
TEST_F(DatabaseTest, ARebuildThatFailsHidesTheHourglassAndKeepsTheOldTable) {
  Connect();
  // This table has no primary key, which is what lets the two records with the Id {1} in.
  Run("CREATE TABLE Accounts (Id CHAR(38), Account CHAR(240), Token MEMO COMPRESS 0, SID CHAR(255), "
      "DatTokenExp TIMESTAMP, DatLastSell TIMESTAMP, DatLastBuy TIMESTAMP USER MAJOR VERSION 3)");
  Run("INSERT INTO Accounts (Id, Account) VALUES ('{1}', 'anna')");
  Run("INSERT INTO Accounts (Id, Account) VALUES ('{1}', 'bert')");
  // Runs outside the EXPECT_THROW, so that the error must come from ReorgDB and not from the
  // creation of the other tables.
  Module().CheckAndCreateTables();
  EXPECT_THROW(Module().ReorgDB(), std::exception);
  // The dialog comes before the copying, so it has been shown although the rebuild then fails.
  EXPECT_EQ(seams_.dialogs.shown.size(), 1u);
  EXPECT_EQ(seams_.cursor.changes, (std::vector<bool>{true, false}));
  EXPECT_FALSE(seams_.cursor.hourglass);
  EXPECT_EQ(Rows("SELECT Account FROM Accounts_Old_1 ORDER BY Account"), (std::vector<std::string>{"anna", "bert"}));
  // The record copied before the error stays in the new table: "anna" is in both tables, "bert"
  // only in the old one.
  EXPECT_EQ(Rows("SELECT Id, Account FROM Accounts"), std::vector<std::string>{"{1}|anna"});
  EXPECT_EQ(Module().GetTableMajorVersion("Accounts"), 5);
}

TEST_F(DatabaseTest, ATableNewerThanTheProgramIsRefusedWithOneDialogEach) {
  struct Case {
    const char* name;
    std::vector<std::string> tables;  // made before the checks
    std::vector<std::string> texts;   // the dialogs' texts
  };
  // Builds the expected text from the stored and the required version, in that order, as in "6
  // statt 5". The two CRs make a blank line, and the blank at the end belongs to the text.
  const auto text = [](const std::string& table, int stored, int required) {
    return "Die Datenbanktabelle »" + table + "« hat eine neuere Struktur als die von der Anwendung benötigte (" +
           std::to_string(stored) + " statt " + std::to_string(required) +
           ").\r\rFür den Zugriff auf die vorhandene Datenbank wird eine aktuellere Programmversion benötigt. ";
  };
  // The last case has two newer tables and expects two dialogs, so the check must go on after the
  // first refusal instead of stopping there.
  const std::vector<Case> cases = {
      {"Accounts of version 6", {AccountsTable(6, /*with_minutes=*/true), kAccountIndex}, {text("Accounts", 6, 5)}},
      {"SellLog of version 2",
       {"CREATE TABLE SellLog (Id CHAR(38), SellId CHAR(38), ItemId CHAR(38), TransactionId CHAR(38), "
        "UNIQUE PRIMARY KEY (Id) USER MAJOR VERSION 2)"},
       {text("SellLog", 2, 1)}},
      {"Accounts and BuyLog",
       {AccountsTable(7, /*with_minutes=*/true), kAccountIndex,
        "CREATE TABLE BuyLog (Id CHAR(38), BuyId CHAR(38), ItemId CHAR(38), TransactionId CHAR(38), "
        "UNIQUE PRIMARY KEY (Id) USER MAJOR VERSION 12)"},
       {text("Accounts", 7, 5), text("BuyLog", 12, 1)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(DataFolder());
    std::filesystem::create_directories(DataFolder());
    seams_.dialogs.shown.clear();
    Connect();
    for (const std::string& sql : c.tables) Run(sql);

    EXPECT_TRUE(Check());

    // An assertion, because the loop below indexes the shown dialogs by the number of expected
    // texts.
    ASSERT_EQ(seams_.dialogs.shown.size(), c.texts.size());
    for (size_t i = 0; i < c.texts.size(); ++i) {
      EXPECT_EQ(seams_.dialogs.shown[i].kind, DialogKind::Error);
      EXPECT_EQ(seams_.dialogs.shown[i].header, "Datenbank zu neu");
      EXPECT_EQ(seams_.dialogs.shown[i].text, c.texts[i]);
      EXPECT_EQ(seams_.dialogs.shown[i].buttons, std::vector<DialogButton>{DialogButton::Ok});
    }
    // Nothing was rebuilt.
    EXPECT_FALSE(Module().TableExists("Accounts_Old_1"));
  }
}

TEST(RequiredMajorVersionTest, IsReadFromTheTwoCharactersAfterThePhrase) {
  struct Case {
    const char* name;
    std::string text;
    int version;  // -1: a conversion error
  };
  // With one digit the two characters are "5" and CR, and the CR is dropped. With nothing after
  // the phrase the number's offset of 19 passes the 18 characters of the text, which leaves an
  // empty number and thus a conversion error. The lower-case "buylog" checks that table names are
  // compared without case.
  const std::vector<Case> cases = {
      {"one digit before CR LF", "CREATE TABLE T (\r\n  USER MAJOR VERSION 5\r\n  USER MINOR VERSION 0\r\n);", 5},
      {"two digits", "  USER MAJOR VERSION 12\r\n", 12},
      {"the first phrase counts", "USER MAJOR VERSION 3\r\nUSER MAJOR VERSION 4\r\n", 3},
      {"no phrase", "CREATE TABLE T (A INTEGER);", 1},
      {"a letter", "  USER MAJOR VERSION X\r\n", -1},
      {"nothing after the phrase", "USER MAJOR VERSION", -1},
      {"Accounts", JoinScriptLines(CreationScript("Accounts")), 5},
      {"SellLog", JoinScriptLines(CreationScript("SellLog")), 1},
      {"BuyLog", JoinScriptLines(CreationScript("buylog")), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.version < 0) {
      EXPECT_THROW(GetRequiredMajorVersion(c.text), rtl::EConvertError);
    } else {
      EXPECT_EQ(GetRequiredMajorVersion(c.text), c.version);
    }
  }
}

TEST_F(DatabaseTest, SellAndBuyDeriveTheirAmountsBeforePosting) {
  ASSERT_FALSE(StartUp());
  struct Case {
    const char* name;
    // Inputs; a negative value stays null.
    double quantity, price, shipping, additional, tax;
    // Betrag, Gesamt, TransactionPN, BetragN, ShippingSCN, GesamtN, USt
    std::vector<double> expected;
  };
  // First case at 19 %: Betrag is 2 x 11.90 = 23.80 and Gesamt adds 4.90 to make 28.70. The net
  // values divide by 1.19: 10.00 apiece, 20.00 for two, 4.117647 for shipping, 24.117647 together.
  // USt is the difference, 28.70 - 24.117647 = 4.582353. A null tax rate counts as 0 %, so net
  // equals gross, and null amounts count as 0. The additional 3.00 of the third case appears in no
  // result.
  const std::vector<Case> cases = {
      {"the example at 19 %", 2, 11.90, 4.90, -1, 19, {23.8, 28.7, 10.0, 20.0, 4.117647, 24.117647, 4.582353}},
      {"no tax rate", 3, 5.0, 2.0, -1, -1, {15.0, 17.0, 5.0, 15.0, 2.0, 17.0, 0.0}},
      {"additional shipping is left out", 1, 10.0, -1, 3.0, 7, {10.0, 10.0, 9.345794, 9.345794, 0.0, 9.345794, 0.654206}},
      {"nothing set", -1, -1, -1, -1, -1, {0, 0, 0, 0, 0, 0, 0}},
  };
  // In the same order as the expected values of a case, because the loop below pairs the two by
  // index.
  const char* const outputs[] = {"Betrag", "Gesamt", "TransactionPN", "BetragN", "ShippingSCN", "GesamtN", "USt"};
  for (TransactionKind kind : {TransactionKind::Sell, TransactionKind::Buy}) {
    db::TZODAVETable& table = Module().TransactionTable(kind);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(TransactionTableName(kind)) + ": " + c.name);
      table.Append();
      const auto set = [&](const char* field, double value) {
        // A skipped field stays null, which is a different input from a stored 0; this is how the
        // cases without a tax rate or without shipping arise.
        if (value >= 0) table.FieldByName(field).SetAsFloat(value);
      };
      set("Quantity", c.quantity);
      set("TransactionPrice", c.price);
      set("ShippingServiceCost", c.shipping);
      set("SSAddCost", c.additional);
      set("SalesTaxPercent", c.tax);
      table.Post();
      for (size_t i = 0; i < c.expected.size(); ++i) {
        // The expected values are rounded to six decimals, so they can be off by up to half a unit
        // of the last one, 5e-7.
        EXPECT_NEAR(table.FieldByName(outputs[i]).AsFloat(), c.expected[i], 5e-7) << outputs[i];
      }
    }
  }
}

TEST_F(DatabaseTest, AccountsGetAnIdATokenStateAndNoSalesTimeInTheFuture) {
  ASSERT_FALSE(StartUp());
  db::TZODAVETable& accounts = Module().TblAccounts();
  accounts.Append();
  accounts.FieldByName("Account").SetAsString("anna");
  accounts.Post();
  const std::string id = accounts.FieldByName("Id").AsString();
  // The Id was never set by the test. The text form of a GUID has 32 hex digits, 4 hyphens and 2
  // braces, 38 characters, which fills the CHAR(38) column exactly.
  EXPECT_EQ(id.size(), 38u);
  EXPECT_EQ(id.front(), '{');
  // The creation script of Accounts has no such column: the text follows from whether Token holds
  // something, so it has to change once the token is posted.
  EXPECT_EQ(accounts.FieldByName("TokenExists").AsString(), "Kein Token vorhanden");
  accounts.Edit();
  accounts.FieldByName("Token").SetAsString("token");
  accounts.Post();
  EXPECT_EQ(accounts.FieldByName("TokenExists").AsString(), "Token vorhanden");

  const rtl::TDateTime now = TestNow();
  // A TDateTime counts days, so a millisecond is one part in 86,400,000.
  const rtl::TDateTime one_ms = 1.0 / 86400000.0;
  struct Case {
    const char* name;
    const char* field;
    rtl::TDateTime value;
    rtl::TDateTime stored;
  };
  // Only DatLastSell is capped at the present time. The cases sit on both sides of the limit, with
  // one millisecond as the smallest step beyond it, and the last one shows that DatLastBuy takes a
  // future time unchanged.
  const std::vector<Case> cases = {
      {"sales tomorrow become now", "DatLastSell", now + 1, now},
      {"sales a millisecond ahead become now", "DatLastSell", now + one_ms, now},
      {"sales now stay", "DatLastSell", now, now},
      {"sales yesterday stay", "DatLastSell", now - 1, now - 1},
      {"purchases tomorrow stay", "DatLastBuy", now + 1, now + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Module().UpdateDatLast(id, c.field, c.value);
    // Reopening makes the check read what the table holds and not what the cursor still had in its
    // record. The cursor loses its place by this, hence the Locate.
    accounts.Close();
    accounts.Open();
    ASSERT_TRUE(accounts.Locate("Id", data::Variant(id), {}));
    // Compared as whole milliseconds, since a time kept as a fraction of a day may differ in its
    // last binary digits after being stored.
    EXPECT_EQ(rtl::DateTimeToLinearMs(accounts.FieldByName(c.field).AsDateTime()),
              rtl::DateTimeToLinearMs(c.stored));
  }
  // An unknown account changes nothing.
  Module().UpdateDatLast("{00000000-0000-0000-0000-000000000000}", "DatLastBuy", now - 5);
  // DatLastBuy must still hold the value of the last case, now + 1, and the query below shows that
  // no record was added for the unknown Id.
  ASSERT_TRUE(accounts.Locate("Id", data::Variant(id), {}));
  EXPECT_EQ(rtl::DateTimeToLinearMs(accounts.FieldByName("DatLastBuy").AsDateTime()), rtl::DateTimeToLinearMs(now + 1));
  EXPECT_EQ(Rows("SELECT Account FROM Accounts"), std::vector<std::string>{"anna"});
}

TEST_F(DatabaseTest, TheInMemoryTablesHaveTheirFieldsInExportOrderWithByteSizes) {
  ASSERT_FALSE(StartUp());
  struct Size {
    const char* field;
    int bytes;
  };
  struct Case {
    TransactionKind kind;
    int count;
    std::vector<std::string> first_fields;
    std::vector<Size> sizes;
    std::vector<std::pair<const char*, const char*>> labels;
  };
  // Sizes are bytes, four per character up to a limit of 512: a Title of 80 characters has 320,
  // while Variation stops at 512. The Id columns have 38 bytes for 38 characters. Labels are
  // compared exactly, including the blank that ends the one of SalesRecordNumber.
  const std::vector<Case> cases = {
      {TransactionKind::Sell,
       68,
       {"Id", "SalesRecordNumber", "ItemId", "TransactionId", "OrderId", "Title", "Variation"},
       {{"Id", 38}, {"ItemId", 38}, {"TransactionId", 38}, {"OrderId", 156}, {"Title", 320}, {"Variation", 512},
        {"StateOrProvince", 512}, {"Country", 100}, {"CountryCode", 8}, {"ListingType", 4}, {"CancelReason", 120}},
       {{"SalesRecordNumber", "Verkaufsprotokollnummer "}, {"CompanyNameSh", "Firma//Lieferadresse"},
        {"Gesamt", "Gesamt"}, {"BuyerCheckoutMsg", "Bemerkung Käufer"}, {"CancelReason", "Abbruch-Grund"}}},
      {TransactionKind::Buy,
       43,
       {"Id", "TransactionId", "OrderId", "ItemId", "Title", "Variation", "ListingType"},
       {{"Id", 38}, {"ItemId", 38}, {"Title", 320}, {"SellerBusinessType", 40}, {"StateOrProvince", 512}},
       {{"SellerBusinessType", "Verkäufertyp"}, {"Betrag", "Betrag"}, {"IsUpdate", "Update"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(TransactionTableName(c.kind));
    ASSERT_EQ(static_cast<int>(TransactionFields(c.kind).size()), c.count);
    // Read back from the engine: a second component on the same in-memory table.
    db::TZODAVETable read;
    read.SetDatabaseName(kMemoryDatabaseName);
    read.SetTableName(TransactionTableName(c.kind));
    read.FieldDefs().Update();
    // Both counts are asserted, not just expected, because the loops below index the definitions
    // and the field list up to this count.
    ASSERT_EQ(read.FieldDefs().Count(), c.count);
    for (size_t i = 0; i < c.first_fields.size(); ++i) {
      EXPECT_EQ(read.FieldDefs().Items(static_cast<int>(i)).Name(), c.first_fields[i]);
    }
    for (int i = 0; i < c.count; ++i) {
      EXPECT_EQ(read.FieldDefs().Items(i).Name(), TransactionFields(c.kind)[static_cast<size_t>(i)].name);
    }
    for (const Size& size : c.sizes) {
      const data::TFieldDef* def = read.FieldDefs().FindDef(size.field);
      // Stops the test at a missing field, since the next line goes through the pointer.
      ASSERT_NE(def, nullptr) << size.field;
      EXPECT_EQ(def->Size(), size.bytes) << size.field;
    }
    // Labels are read from the module's own table component; the second component above only has
    // what the engine keeps of the table.
    db::TZODAVETable& table = Module().TransactionTable(c.kind);
    for (const auto& [field, label] : c.labels) EXPECT_EQ(table.FieldByName(field).DisplayLabel(), label) << field;
  }
}

TEST(TextFitTest, CutsToTheCharactersAndTheBytesOfTheColumn) {
  std::string umlauts;
  // Characters alternate between two bytes and one. The first 80 are 40 "ä" and 40 "o", so 40 x 2
  // + 40 = 120 bytes are kept.
  for (int i = 0; i < 81; ++i) umlauts += (i % 2 == 0 ? "ä" : "o");
  std::string euros;
  for (int i = 0; i < 200; ++i) euros += "€";
  struct Case {
    const char* name;
    std::string text;
    int characters;
    size_t kept_characters;
    size_t kept_bytes;
  };
  // A euro sign takes three bytes: 170 of them make 510, and one more would make 513, over the 512
  // of the column. The last two bytes stay unused, because a character is kept whole or not at
  // all. Two emoji of four bytes each make 8.
  const std::vector<Case> cases = {
      {"81 characters into 80", umlauts, 80, 80, 120},
      {"200 euro signs: the 512 bytes bind first", euros, 255, 170, 510},
      {"a short text stays", "Müller", 60, 6, 7},
      {"empty", "", 10, 0, 0},
      {"four-byte characters fit four to a character", "😀😀😀", 2, 2, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string fitted = FitText(c.text, c.characters);
    EXPECT_EQ(rtl::CharCount(fitted), c.kept_characters);
    EXPECT_EQ(fitted.size(), c.kept_bytes);
    EXPECT_EQ(c.text.rfind(fitted, 0), 0u) << "a prefix of the text";
  }
  // 80 x 4 = 320 lies below the limit, 128 x 4 = 512 just meets it, and 255 x 4 = 1020 is held at
  // 512.
  EXPECT_EQ(TextColumnBytes(80), 320);
  EXPECT_EQ(TextColumnBytes(128), 512);
  EXPECT_EQ(TextColumnBytes(255), 512);
}

TEST_F(DatabaseTest, TextsStoredThroughTheFitKeepTheColumnLimits) {
  ASSERT_FALSE(StartUp());
  std::string title;
  // Each third character, starting with the first, has two bytes. Among the 80 kept ones there are
  // 27 of them, so the stored text has 27 x 2 + 53 = 107 bytes.
  for (int i = 0; i < 81; ++i) title += (i % 3 == 0 ? "Ü" : "x");
  std::string variation;
  for (int i = 0; i < 200; ++i) variation += "€";
  const std::string message(2000, 'm');
  struct Case {
    const char* field;
    std::string text;
    size_t characters;
    size_t bytes;
  };
  // The Id text has 39 characters, one more than the column takes, so its closing brace is cut
  // off. The message of 2000 characters must come back whole.
  const std::vector<Case> cases = {
      {"Title", title, 80, 107},
      {"Variation", variation, 170, 510},
      {"Id", "{0123456789-0123456789-0123456789-0123}", 38, 38},
      {"BuyerCheckoutMsg", message, 2000, 2000},
  };
  db::TZODAVETable& sell = Module().TblSell();
  sell.Append();
  for (const Case& c : cases) SetFittedText(TransactionKind::Sell, sell.FieldByName(c.field), c.text);
  sell.Post();
  // Closing and reopening the table makes the checks read the stored record and not the values
  // just assigned. It is the only record, so First finds it.
  sell.Close();
  sell.Open();
  sell.First();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    const std::string stored = sell.FieldByName(c.field).AsString();
    EXPECT_EQ(rtl::CharCount(stored), c.characters);
    EXPECT_EQ(stored.size(), c.bytes);
    EXPECT_EQ(c.text.rfind(stored, 0), 0u);
  }
}

}  // namespace
}  // namespace orvelle::app
