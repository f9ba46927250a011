// The table component's open path and settings against the engine: table names with folders, the missing name,
// read-only files, the index chosen by name or by fields, index changes on an open table, table information from a
// closed and an open table, locks and GotoCurrent.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "db/components/engine/engine_instance.h"
#include "db/components/table/table.h"
#include "db/components/tests/support/component_checks.h"
#include "db/components/tests/support/engine_environment.h"
#include "db/components/tests/support/table_fixture.h"
#include "db/engine/cursor/cursor.h"
#include "db/lib/base/engine_error.h"
#include "db/lib/os/fault_os.h"
#include "db/lib/os/posix_os.h"
#include "platform/data/field.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::db {
namespace {

using testing::DatabaseErrorOf;
using testing::TTableFixture;

::testing::Environment* const table_open_engine_environment = testing::RegisterEngineEnvironment();

// Opens, configures and locks tables on the real engine, whose operating system calls pass through
// fault_, a layer that can refuse or fail chosen calls. A test usually builds "Lager" with
// MakeTable, which returns it closed, and then works through further table objects of the same
// name. DatabaseErrorOf turns a raised database error into its text, with an empty string for no
// error, so refusals and successes are checked alike. Database().RefCount() counts the users of
// the database; its return to 0 shows that an operation, failed or not, gave the database back.
const std::string kOpenText = "Operation bei geöffneter Datenmenge nicht ausführbar";
const std::string kClosedText = "Operation bei geschlossener Datenmenge nicht ausführbar";

class TableOpenTest : public TTableFixture {
 protected:
  // fault_ is installed before a test makes its first table, so the file calls of every table in
  // the test go through it.
  void SetUp() override {
    TTableFixture::SetUp();
    Instance().Handle().SetOSLayer(fault_);
  }
  // The base fixture tears down while fault_ is still in place. The default layer then returns
  // before fault_ is destroyed with the fixture, so the engine is not left with a layer that is
  // gone.
  void TearDown() override {
    TTableFixture::TearDown();
    Instance().Handle().SetOSLayer(DefaultOSLayer());
  }

  // "Lager": Nr (primary), Text (index ByText, descending Nr order differs from Text order).
  TZODAVETable& MakeTable(int rows) {
    TZODAVETable& table = NewTable("Lager");
    table.FieldDefs().Add("Nr", data::ftInteger, 0);
    table.FieldDefs().Add("Text", data::ftString, 20);
    table.IndexDefs().Add("", "Nr", {data::ixPrimary, data::ixUnique});
    table.IndexDefs().Add("ByText", "Text", {});
    // TableInformationClosedAndOpen reads these values back (3 and 1 as the user version, 8192,
    // 1024, the description and the text index settings), so a change here needs the same change
    // there. The null stop word list leaves the engine's default list in force.
    table.CreateTable(0, 3, 1, false, "", "Lagerbestand", 8192, 1024, 0, "Text", nullptr, " ,", "");
    table.Open();
    for (int i = 1; i <= rows; ++i) {
      table.Append();
      table.FieldByName("Nr").SetAsInteger(i);
      // With 4 rows, Nr 1 gets 'd' and Nr 4 gets 'a', so ByText runs against the primary order.
      // More than 26 rows would leave the letters a to z.
      table.FieldByName("Text").SetAsString(std::string(1, static_cast<char>('a' + rows - i)));
      table.Post();
    }
    table.Close();
    return table;
  }

  // Walks the table in its current index order and leaves it at the end, so a caller that needs a
  // position must set it again.
  static std::vector<int> Numbers(TZODAVETable& table) {
    std::vector<int> numbers;
    for (table.First(); !table.Eof(); table.Next()) numbers.push_back(table.FieldByName("Nr").AsInteger());
    return numbers;
  }

  // Declared before fault_, which wraps it: members are built in this order and destroyed in
  // reverse.
  TZODAVEPosixOSLayer posix_;
  TZODAVEFaultOSLayer fault_{posix_};
};

TEST_F(TableOpenTest, TableNamesWithFolders) {
  struct Case {
    const char* label;
    const char* value;
    const char* database_name;
    const char* table_name;
  };
  // The text after the last separator is the table name, and a folder before it replaces the
  // database name, with backslashes turned into slashes. "/srv\daten/Kunden" gives "/srv/daten"
  // and "Kunden"; a plain name keeps the database "Orvelle".
  const Case cases[] = {
      {"plain name", "Accounts", "Orvelle", "Accounts"},
      {"folder with slashes", "/srv/daten/Accounts", "/srv/daten", "Accounts"},
      {"folder with backslashes", "\\srv\\daten\\Accounts", "/srv/daten", "Accounts"},
      {"mixed", "/srv\\daten/Kunden", "/srv/daten", "Kunden"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new table for each case, since a folder in the name overwrites DatabaseName.
    TZODAVETable& table = NewTable("Start");
    table.SetTableName(c.value);
    EXPECT_EQ(table.DatabaseName(), c.database_name);
    EXPECT_EQ(table.TableName(), c.table_name);
  }
  TZODAVETable& unnamed = NewTable("");
  EXPECT_EQ(DatabaseErrorOf([&] { unnamed.Open(); }), "Missing table name");
  // Without a name, Open raises an error but Exists simply answers false.
  EXPECT_FALSE(unnamed.Exists());
  EXPECT_EQ(Database().RefCount(), 0);
  EXPECT_EQ(unnamed.EngineVersion(), "4.51 Build 1");
}

TEST_F(TableOpenTest, SettingsOfAnOpenTable) {
  TZODAVETable& table = MakeTable(3);
  table.Open();
  EXPECT_EQ(DatabaseErrorOf([&] { table.SetTableName("Other"); }), kOpenText);
  EXPECT_EQ(DatabaseErrorOf([&] { table.SetTableName("Lager"); }), "") << "the same name changes nothing";
  EXPECT_EQ(DatabaseErrorOf([&] { table.SetExclusive(true); }), kOpenText);
  EXPECT_EQ(DatabaseErrorOf([&] { table.SetReadOnly(true); }), kOpenText);
  // Assigning the value already in force passes on an open table; only a real change is refused.
  EXPECT_EQ(DatabaseErrorOf([&] { table.SetReadOnly(false); }), "");
  EXPECT_FALSE(table.ReadOnly());
  EXPECT_TRUE(table.CanModify());
  table.Close();
  table.SetReadOnly(true);
  table.Open();
  EXPECT_FALSE(table.CanModify());
  table.Close();
}

TEST_F(TableOpenTest, ReadOnlyFilesOpenReadOnly) {
  MakeTable(2);
  // The refusal starts after MakeTable has created and filled the file, which needs writing. The
  // later open then falls back to read-only and turns the ReadOnly property itself from false to
  // true.
  fault_.RefuseWritableOpen(Dir() / "Lager.dat");
  TZODAVETable& table = NewTable("Lager");
  ASSERT_FALSE(table.ReadOnly());
  table.Open();
  EXPECT_TRUE(table.ReadOnly());
  EXPECT_FALSE(table.CanModify());
  EXPECT_EQ(table.RecordCount(), 2);
  table.Close();
}

TEST_F(TableOpenTest, IndexChosenByNameOrByFields) {
  MakeTable(4);  // Nr 1..4 with Text d, c, b, a.
  struct Case {
    const char* label;
    const char* index_name;
    const char* index_field_names;
    std::vector<int> order;
    std::string error;
  };
  // An empty error marks a case that must open and yield the given order. "Nr;Text" fails because
  // no single index covers both fields in that order.
  const Case cases[] = {
      {"primary", "", "", {1, 2, 3, 4}, ""},
      {"by name", "ByText", "", {4, 3, 2, 1}, ""},
      {"by fields", "", "Text", {4, 3, 2, 1}, ""},
      {"by fields of the primary index", "", "Nr", {1, 2, 3, 4}, ""},
      {"fields without an index", "", "Nr;Text", {}, "Kein Index für die Felder 'Nr;Text' vorhanden"},
      {"unknown index name", "Nope", "", {}, "ZODAVE Engine Error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TZODAVETable& table = NewTable("Lager");
    // Only the setting a case names is assigned; the two checks that follow show that the other
    // one stays empty.
    if (*c.index_name != '\0') table.SetIndexName(c.index_name);
    if (*c.index_field_names != '\0') table.SetIndexFieldNames(c.index_field_names);
    EXPECT_EQ(table.IndexName(), c.index_name);
    EXPECT_EQ(table.IndexFieldNames(), c.index_field_names);
    const std::string error = DatabaseErrorOf([&] { table.Open(); });
    // Compares only as many characters as the case gives, so the opening words of the engine's
    // message are enough for the unknown index name.
    EXPECT_EQ(error.substr(0, c.error.size()), c.error);
    if (!c.error.empty()) {
      EXPECT_FALSE(table.Active());
      EXPECT_EQ(Database().RefCount(), 0);
      // After a failed open there is nothing to walk or close.
      continue;
    }
    EXPECT_EQ(Numbers(table), c.order);
    table.Close();
  }
}

TEST_F(TableOpenTest, TableInformationClosedAndOpen) {
  TZODAVETable& table = MakeTable(3);
  struct Info {
    uint16_t major, minor;
    int32_t page, block, locale;
    std::string description, version, text_fields, space_chars;
    int stop_words;
  };
  // Reads whatever state the table is in at the time of the call, so the same code serves the
  // closed and the open table. The results are kept by value and compared after the state has
  // changed.
  const auto read = [&] {
    return Info{table.UserMajorVersion(), table.UserMinorVersion(), table.IndexPageSize(), table.BlobBlockSize(),
                table.LocaleID(),         table.Description(),      table.VersionNum(),    table.TextIndexFields(),
                table.TextIndexSpaceChars(), table.TextIndexStopWords().Count()};
  };
  const Info closed = read();
  // The closed table had to reach the database to answer; each read has released it again.
  EXPECT_EQ(Database().RefCount(), 0);
  table.Open();
  const Info open = read();
  for (const Info* info : {&closed, &open}) {
    SCOPED_TRACE(info == &closed ? "closed" : "open");
    EXPECT_EQ(info->major, 3);
    EXPECT_EQ(info->minor, 1);
    EXPECT_EQ(info->page, 8192);
    EXPECT_EQ(info->block, 1024);
    EXPECT_EQ(info->locale, 0);
    EXPECT_EQ(info->description, "Lagerbestand");
    EXPECT_EQ(info->version, "6");
    EXPECT_EQ(info->text_fields, "Text");
    EXPECT_EQ(info->space_chars, " ,");
    EXPECT_EQ(info->stop_words, 22) << "the engine's default stop words";
  }
  EXPECT_EQ(table.PhysicalRecordCount(), 3);
  EXPECT_GT(table.TableSize(), 0);
  EXPECT_EQ(table.FullTableName(), Dir().path() + "/Lager");
  EXPECT_FALSE(table.Ranged());
  table.Close();
  // Unlike the settings above, these three answers are given only by an open table.
  EXPECT_EQ(DatabaseErrorOf([&] { table.PhysicalRecordCount(); }), kClosedText);
  EXPECT_EQ(DatabaseErrorOf([&] { table.TableSize(); }), kClosedText);
  EXPECT_EQ(DatabaseErrorOf([&] { table.FullTableName(); }), kClosedText);
  EXPECT_EQ(Database().RefCount(), 0);
}

TEST_F(TableOpenTest, LocksAndGotoCurrent) {
  MakeTable(5);
  TZODAVETable& first = NewTable("Lager");
  TZODAVETable& second = NewTable("Lager");
  second.SetIndexName("ByText");
  first.Open();
  second.Open();
  EXPECT_EQ(DatabaseErrorOf([&] { NewTable("Lager").LockTable(); }), kClosedText);
  // The semaphore belongs to one open table at a time: second is refused 7 while first holds it,
  // even though both are in the same program.
  EXPECT_TRUE(first.LockSemaphore(7));
  EXPECT_FALSE(second.LockSemaphore(7));
  EXPECT_TRUE(first.UnlockSemaphore(7));
  first.LockTable();
  EXPECT_TRUE(first.TableIsLocked());
  first.UnlockTable();
  EXPECT_FALSE(first.TableIsLocked());
  EXPECT_FALSE(first.RecordIsLocked());

  first.First();
  first.MoveBy(3);  // Nr 4.
  int scrolls = 0;
  // Assigned after second was opened, so the count covers only GotoCurrent.
  second.AfterScroll = [&](data::TDataSet&) { ++scrolls; };
  // second moves to the record first stands on but keeps its own index, which is why the following
  // Next goes down to Nr 3 instead of up to 5.
  second.GotoCurrent(first);
  EXPECT_EQ(second.FieldByName("Nr").AsInteger(), 4);
  EXPECT_EQ(scrolls, 1);
  second.Next();  // ByText order: Nr 5, 4, 3, ... so the next one is 3.
  EXPECT_EQ(second.FieldByName("Nr").AsInteger(), 3);

  TZODAVETable& other = NewTable("Lager2");
  other.FieldDefs().Add("Nr", data::ftInteger, 0);
  // "Lager2" has Nr alone and no Text, so its structure differs from that of first and GotoCurrent
  // must refuse it.
  CreateWithDefaults(other);
  other.Open();
  EXPECT_EQ(DatabaseErrorOf([&] { other.GotoCurrent(first); }), "Source and destination tables are incompatible");
  other.Close();
  first.Close();
  second.Close();
}

TEST_F(TableOpenTest, TwoTablesCountTwoUsersOfOneDatabase) {
  MakeTable(1);
  TZODAVETable& a = NewTable("Lager");
  TZODAVETable& b = NewTable("Lager");
  a.Open();
  // One user for each open table, not for each table name: two objects on "Lager" make 2.
  EXPECT_EQ(Database().RefCount(), 1);
  b.Open();
  EXPECT_EQ(Database().RefCount(), 2);
  EXPECT_EQ(a.Database(), &Database());
  // Table information of an open table uses its own cursor and holds nothing more.
  EXPECT_EQ(a.UserMajorVersion(), 3);
  EXPECT_EQ(Database().RefCount(), 2);
  a.Close();
  b.Close();
  EXPECT_EQ(Database().RefCount(), 0);
  // A closed table no longer points to a database.
  EXPECT_EQ(a.Database(), nullptr);
}

TEST_F(TableOpenTest, DesignTimeInMemoryTables) {
  // Without definitions a design-time in-memory table refuses to open.
  TZODAVETable& empty = NewTable("Entwurf", "Memory");
  empty.SetDesigning(true);
  // The message is caught here as an rtl::Exception instead of through DatabaseErrorOf;
  // ADD_FAILURE reports an Open that returns normally.
  try {
    empty.Open();
    ADD_FAILURE() << "opened";
  } catch (const rtl::Exception& e) {
    EXPECT_STREQ(e.what(), "You must define at least one field before you can open an in-memory table at design-time");
  }
  // With definitions it is created on open and dropped when it closes; at run time neither happens.
  TZODAVETable& designed = NewTable("Entwurf", "Memory");
  designed.FieldDefs().Add("Nr", data::ftInteger, 0);
  designed.SetDesigning(true);
  designed.Open();
  EXPECT_EQ(designed.FieldCount(), 1);
  // Asked through a separate table object, which shows that the table exists in the engine and not
  // just in the designed component.
  EXPECT_TRUE(NewTable("Entwurf", "Memory").Exists());
  designed.Close();
  EXPECT_FALSE(NewTable("Entwurf", "Memory").Exists());
  // Has the same definitions but no design flag. The check depends on designed having dropped
  // "Entwurf" on closing; otherwise this Open would find a table.
  TZODAVETable& run_time = NewTable("Entwurf", "Memory");
  run_time.FieldDefs().Add("Nr", data::ftInteger, 0);
  EXPECT_NE(DatabaseErrorOf([&] { run_time.Open(); }), "") << "no table is created at run time";
}

TEST_F(TableOpenTest, OperatingSystemFailuresInsideOperationsGiveEverythingBack) {
  // Created once for all cases: each failed operation must leave the 20 records whole for the
  // next.
  MakeTable(20);
  struct Case {
    const char* label;
    TZODAVEOSCall call;
    std::function<void(TZODAVETable&)> action;
  };
  const Case cases[] = {
      {"create", TZODAVEOSCall::kCreate,
       [](TZODAVETable& t) {
         // A new name, so the create cannot collide with the existing "Lager", which is checked
         // afterwards.
         t.SetTableName("Neu");
         t.FieldDefs().Add("X", data::ftInteger, 0);
         CreateWithDefaults(t);
       }},
      {"add index", TZODAVEOSCall::kWrite, [](TZODAVETable& t) { t.AddIndex("ByBoth", "Text;Nr", {}); }},
      {"optimize", TZODAVEOSCall::kWrite, [](TZODAVETable& t) { t.OptimizeTable(); }},
      {"copy", TZODAVEOSCall::kCreate, [](TZODAVETable& t) { t.CopyTable("", "Kopie"); }},
      {"alter", TZODAVEOSCall::kCreate,
       [](TZODAVETable& t) {
         // Update loads the stored fields and indexes first, so that "Neu" is added to the
         // existing structure instead of replacing it.
         t.FieldDefs().Update();
         t.IndexDefs().Update();
         t.FieldDefs().Add("Neu", data::ftInteger, 0);
         t.AlterTable(0, 3, 1, false, "", "", 8192, 1024, -1, "", nullptr, "", "", true);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The actions change names and definitions, so each case gets its own table object.
    TZODAVETable& table = NewTable("Lager");
    // Armed just before the action: the first call of this kind fails with EIO.
    fault_.FailCallAt(c.call, 1, EIO);
    const std::string error = DatabaseErrorOf([&] { c.action(table); });
    // Disarmed before the checks, whose own opens must reach the files undisturbed.
    fault_.FailCallAt(c.call, 0, 0);
    EXPECT_NE(error, "") << "the engine reported the failure";
    EXPECT_EQ(table.DBFlags(), 0);
    EXPECT_EQ(Database().RefCount(), 0);
    // No temporary cursor was left behind: the table opens exclusively and still holds its records.
    TZODAVETable& check = NewTable("Lager");
    check.SetExclusive(true);
    check.Open();
    EXPECT_EQ(check.RecordCount(), 20);
    check.Close();
  }
}

}  // namespace
}  // namespace orvelle::db
