// The database-bound dataset: the database-use flags and the users they count, the names, the rebinding of a
// database to its session, the full table name (folder, in-memory and remote databases) and the provider rows.
#include "db/components/dataset/db_dataset.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/components/session/database.h"
#include "db/components/engine/engine_instance.h"
#include "db/components/session/session.h"
#include "db/components/tests/support/bound_dataset.h"
#include "db/components/tests/support/component_checks.h"
#include "db/components/tests/support/engine_environment.h"
#include "db/components/engine/unit_globals.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/tablemanager/tests/table_rig.h"
#include "db/lib/base/engine_error.h"
#include "platform/data/db_errors.h"
#include "platform/data/field.h"
#include "platform/data/mem_dataset.h"
#include "platform/rtl/exceptions.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db {
namespace {

using testing::DatabaseErrorOf;
using testing::TEngineFixture;

::testing::Environment* const db_dataset_engine_environment = testing::RegisterEngineEnvironment();

// Exercises a database-bound dataset against real database components in a temporary folder,
// checking which database it holds, for how long and what it leaves behind. Factories of the
// fixture create sessions, databases and unopened datasets and own them until teardown; tests that
// need an open table build their own datasets on a table created first. Use flags are set
// directly, by opening a table or through the provider interface, and the dataset's flag bits are
// then compared with the database's user count, dataset count and connection state. A dataset
// finds its database by name when it takes its first flag, so the component must exist under that
// name by then.
class DBDataSetTest : public TEngineFixture {
 protected:
  // The explicit order matters: datasets go before the databases they may hold, databases before
  // the sessions they joined, and the base fixture is torn down after all of them. Left to member
  // destruction, sessions would go first (reverse order of declaration), and only after the base
  // TearDown() had run.
  void TearDown() override {
    datasets_.clear();
    databases_.clear();
    sessions_.clear();
    TEngineFixture::TearDown();
  }
  // A dataset without owner bound to `database_name` (and `session_name`), freed by the fixture.
  TZODAVEDBDataSet& NewDataSet(std::string_view database_name, std::string_view session_name = {}) {
    // Each object sits behind a unique_ptr, so the reference returned stays valid when the vector
    // grows.
    datasets_.push_back(std::make_unique<TZODAVEDBDataSet>());
    TZODAVEDBDataSet& dataset = *datasets_.back();
    dataset.SetSessionName(session_name);
    dataset.SetDatabaseName(database_name);
    return dataset;
  }
  // A database component of the default session (or of the session named), freed by the fixture.
  TZODAVEDatabase& NewDatabase(std::string_view name, std::string_view directory,
                               std::string_view session_name = {}) {
    databases_.push_back(std::make_unique<TZODAVEDatabase>());
    TZODAVEDatabase& database = *databases_.back();
    // Skipped when no name is given, so the component keeps the session name it was constructed
    // with.
    if (!session_name.empty()) database.SetSessionName(session_name);
    database.SetDatabaseName(name);
    database.SetDirectory(directory);
    return database;
  }
  // Creates a session, freed by the fixture, that datasets and databases refer to by this name.
  TZODAVESession& NewSession(std::string_view name) {
    sessions_.push_back(std::make_unique<TZODAVESession>());
    sessions_.back()->SetSessionName(name);
    return *sessions_.back();
  }
  TZODAVESession& DefaultSession() const { return *GetDefaultSession(); }

  // Declared first and so destroyed last of these members, after the components that work in the
  // folder.
  test_support::TempDir dir_{"orvelle-db-dataset"};
  std::vector<std::unique_ptr<TZODAVEDBDataSet>> datasets_;  // Freed before the databases and sessions.
  std::vector<std::unique_ptr<TZODAVEDatabase>> databases_;
  std::vector<std::unique_ptr<TZODAVESession>> sessions_;
};

// One step of a flag sequence and what it must leave behind.
struct FlagStep {
  // A bit number, not a mask: flag 3 shows up as 0x0008 in `flags`.
  int flag;
  bool value;
  bool was_set;           // SetDBFlag's answer.
  std::uint16_t flags;    // DBFlags() afterwards.
  int users;              // The database component's user count afterwards (-1: no database held).
};

// Walks one dataset per case through its steps and compares both sides after each one. The dataset
// takes the database when its flag word leaves zero and gives it back when the word returns to
// zero, however many bits came and went in between.
TEST_F(DBDataSetTest, TheFirstFlagOpensTheDatabaseAndTheLastOneReleasesIt) {
  struct Case {
    const char* name;
    std::vector<FlagStep> steps;
  };
  // In the overlapping case, setting 3 gives 0x0008, adding 5 gives 0x0028, clearing 3 leaves
  // 0x0020, adding 6 gives 0x0060, clearing 5 leaves 0x0040 and clearing 6 ends at 0. The user
  // count stays 1 until then, because a dataset counts once and not once per flag. Numbers 16 and
  // -1 answer false and leave the word as it was.
  const std::vector<Case> cases = {
      {"one flag", {{0, true, false, 0x0001, 1}, {0, false, true, 0x0000, -1}}},
      {"setting twice counts one user",
       {{0, true, false, 0x0001, 1}, {0, true, true, 0x0001, 1}, {0, false, true, 0x0000, -1}}},
      {"clearing a cleared flag", {{3, false, false, 0x0000, -1}}},
      {"overlapping flags",
       {{3, true, false, 0x0008, 1},
        {5, true, false, 0x0028, 1},
        {3, false, true, 0x0020, 1},
        {6, true, false, 0x0060, 1},
        {5, false, true, 0x0040, 1},
        {6, false, true, 0x0000, -1}}},
      {"the highest flag", {{15, true, false, 0x8000, 1}, {15, false, true, 0x0000, -1}}},
      {"numbers outside 0..15 are never set",
       {{16, true, false, 0x0000, -1}, {-1, true, false, 0x0000, -1}, {4, true, false, 0x0010, 1},
        {16, false, false, 0x0010, 1}, {4, false, true, 0x0000, -1}}},
  };
  // Shared by the cases: each ends with its flags cleared, so the next one starts from a closed
  // database without users.
  TZODAVEDatabase& database = NewDatabase("Daten", dir_.path());
  database.SetKeepConnection(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Datasets of earlier cases live on until teardown but hold no flag, so the dataset count of 1
    // below is this one alone.
    TZODAVEDBDataSet& dataset = NewDataSet("Daten");
    for (const FlagStep& step : c.steps) {
      SCOPED_TRACE(step.flag);
      EXPECT_EQ(dataset.SetDBFlag(step.flag, step.value), step.was_set);
      EXPECT_EQ(dataset.DBFlags(), step.flags);
      if (step.users < 0) {
        EXPECT_EQ(dataset.Database(), nullptr);
        EXPECT_EQ(dataset.DBHandle(), nullptr);
        EXPECT_EQ(database.RefCount(), 0);
        EXPECT_FALSE(database.Connected());  // KeepConnection off: the last user closes it.
        EXPECT_EQ(database.DataSetCount(), 0);
      } else {
        EXPECT_EQ(dataset.Database(), &database);
        EXPECT_EQ(dataset.DBHandle(), database.Handle());
        EXPECT_EQ(database.RefCount(), step.users);
        EXPECT_TRUE(database.Connected());
        // An ASSERT, because the next line reads entry 0 and needs it to exist.
        ASSERT_EQ(database.DataSetCount(), 1);
        EXPECT_EQ(database.GetDataSet(0), &dataset);
        EXPECT_EQ(dataset.DBSession(), &DefaultSession());
      }
    }
  }
}

// One flag in each of two datasets makes two users, and clearing them takes the count from 2 to 1
// to 0; the connection has to survive the step to 1. The second pass uses the folder path as the
// name, for which no component was made, and both datasets must still share one database.
TEST_F(DBDataSetTest, TwoDatasetsOnOneDatabaseNameCountTwoUsersOfOneComponent) {
  struct Case {
    const char* name;
    bool folder_path;  // Named by a folder path: the session makes a temporary database.
  };
  for (const Case& c : {Case{"database component", false}, Case{"temporary database of a folder path", true}}) {
    SCOPED_TRACE(c.name);
    // Stays null in the folder pass, which selects the matching checks further down.
    TZODAVEDatabase* component = nullptr;
    std::string name = "Daten";
    if (c.folder_path) {
      name = dir_.path();
    } else {
      component = &NewDatabase("Daten", dir_.path());
      component->SetKeepConnection(false);
    }
    TZODAVEDBDataSet& first = NewDataSet(name);
    TZODAVEDBDataSet& second = NewDataSet(name);
    first.SetDBFlag(kDBFlagOpen, true);
    second.SetDBFlag(kDBFlagOpen, true);
    // An ASSERT, because the pointer is dereferenced from here on.
    ASSERT_NE(first.Database(), nullptr);
    EXPECT_EQ(first.Database(), second.Database());
    if (component != nullptr) {
      EXPECT_EQ(first.Database(), component);
    }
    EXPECT_EQ(first.Database()->Temporary(), c.folder_path);
    EXPECT_EQ(first.Database()->RefCount(), 2);
    EXPECT_EQ(first.Database()->DataSetCount(), 2);
    first.SetDBFlag(kDBFlagOpen, false);
    // Asked through `second`, since `first` has given up its only flag and with it its database
    // pointer.
    EXPECT_EQ(second.Database()->RefCount(), 1);
    EXPECT_TRUE(second.Database()->Connected());
    second.SetDBFlag(kDBFlagOpen, false);
    if (component != nullptr) {
      EXPECT_EQ(component->RefCount(), 0);
      EXPECT_FALSE(component->Connected());
    } else {
      // The session keeps its temporary database connected until it drops its unused connections.
      TZODAVEDatabase* temporary = DefaultSession().FindDatabase(name);
      ASSERT_NE(temporary, nullptr);
      EXPECT_EQ(temporary->RefCount(), 0);
      DefaultSession().DropConnections();
      EXPECT_EQ(DefaultSession().FindDatabase(name), nullptr);
    }
  }
}

// Creates the closed table `name` (ID, Name) in the open database.
void CreateTable(TZODAVEDatabase& database, std::string_view name) {
  // Handle() is dereferenced unchecked, so the caller must have opened the database before.
  TZODAVEDatabaseManager& manager = *database.Handle();
  TZODAVETableManager& table =
      manager.CreateTable(name, {}, engine_testing::TestFields(/*with_blob=*/false), 0, engine_testing::TestIndexes(),
                          /*is_temporary=*/false, /*use_temporary_flag=*/false, /*is_result_set=*/false);
  // Gives back the table manager that the creation returned, so that the tests' datasets open the
  // table on their own.
  manager.CloseTable(table, false, false, false, false);
}

// Two open tables give the database two users, and each case ends that use from another side. The
// end state must be the same every time: datasets inactive, flag words 0, no database pointer, no
// users and no connection.
TEST_F(DBDataSetTest, OpenDatasetsHoldTheDatabaseUntilTheyCloseWhoeverClosesThem) {
  struct Case {
    const char* name;
    // True in one case, to show that an explicit Close() disconnects even when the connection is
    // to be kept.
    bool keep_connection;
    // Ends the datasets' use: closes them, or makes the database or its session close them.
    std::function<void(TZODAVEDatabase&, std::vector<testing::TBoundDataSet*>&)> end;
  };
  const std::vector<Case> cases = {
      {"the datasets close", false,
       [](TZODAVEDatabase&, std::vector<testing::TBoundDataSet*>& datasets) {
         for (auto* dataset : datasets) dataset->Close();
       }},
      {"the database closes, keeping no connection", false,
       [](TZODAVEDatabase& database, std::vector<testing::TBoundDataSet*>&) { database.Close(); }},
      {"the database closes, keeping its connection", true,
       [](TZODAVEDatabase& database, std::vector<testing::TBoundDataSet*>&) { database.Close(); }},
      {"the session ends", false,
       [](TZODAVEDatabase& database, std::vector<testing::TBoundDataSet*>&) { database.Session()->Close(); }},
      {"the datasets go away", false,
       [](TZODAVEDatabase&, std::vector<testing::TBoundDataSet*>& datasets) {
         for (auto* dataset : datasets) delete dataset;
         // Emptying the vector keeps the checks and the delete loop below away from the freed
         // datasets.
         datasets.clear();
       }},
  };
  TZODAVEDatabase& database = NewDatabase("Daten", dir_.path());
  database.Open();
  CreateTable(database, "Kunden");
  CreateTable(database, "Lieferanten");
  // Closed again so that each case's datasets, and not this setup, are what connects the database.
  database.Close();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    database.SetKeepConnection(c.keep_connection);
    // Raw pointers, because one case deletes the datasets itself; in the others the loop at the
    // end of the case frees them.
    std::vector<testing::TBoundDataSet*> datasets = {new testing::TBoundDataSet("Daten", "Kunden"),
                                                     new testing::TBoundDataSet("Daten", "Lieferanten")};
    for (auto* dataset : datasets) {
      dataset->Open();
      // Comparing the whole word shows that an open sets this one flag and leaves no helper flag
      // behind.
      EXPECT_EQ(dataset->DBFlags(), 1U << kDBFlagOpen);
      EXPECT_EQ(dataset->Database(), &database);
    }
    EXPECT_EQ(database.RefCount(), 2);
    EXPECT_EQ(database.DataSetCount(), 2);
    c.end(database, datasets);
    for (auto* dataset : datasets) {
      EXPECT_FALSE(dataset->Active());
      EXPECT_EQ(dataset->DBFlags(), 0);
      EXPECT_EQ(dataset->Database(), nullptr);
    }
    EXPECT_EQ(database.RefCount(), 0);
    EXPECT_EQ(database.DataSetCount(), 0);
    EXPECT_FALSE(database.Connected());
    for (auto* dataset : datasets) delete dataset;
    database.Close();
  }
  // An open dataset keeps its names: the same value changes nothing, another one is refused.
  {
    // The inner scope matters: this dataset must be gone, and its hold on the database with it,
    // before the user count of 0 is checked at the end of the test.
    testing::TBoundDataSet open("Daten", "Kunden");
    open.Open();
    EXPECT_EQ(DatabaseErrorOf([&] { open.SetDatabaseName("Daten"); }), "");
    EXPECT_EQ(DatabaseErrorOf([&] { open.SetSessionName(""); }), "");
    EXPECT_EQ(DatabaseErrorOf([&] { open.SetDatabaseName("Anders"); }),
              "Operation bei geöffneter Datenmenge nicht ausführbar");
    EXPECT_EQ(DatabaseErrorOf([&] { open.SetSessionName("Zweite"); }),
              "Operation bei geöffneter Datenmenge nicht ausführbar");
    EXPECT_EQ(open.DatabaseName(), "Daten");
    EXPECT_EQ(open.SessionName(), "");
  }
  // An open that fails (no such table) gives the database back.
  database.SetKeepConnection(false);
  testing::TBoundDataSet missing("Daten", "Fehlt");
  // Compares the 22 characters up to the number, so the check does not depend on which code a
  // missing table raises.
  EXPECT_EQ(DatabaseErrorOf([&] { missing.Open(); }).substr(0, 22), "ZODAVE Engine Error # ");
  EXPECT_FALSE(missing.Active());
  EXPECT_EQ(missing.DBFlags(), 0);
  EXPECT_EQ(database.RefCount(), 0);
  EXPECT_FALSE(database.Connected());
}

// Sizes set before the open must reach the cursor when it is made, and sizes set afterwards must
// reach the existing one. Each case starts from 7 remote and 3 local, and checks the dataset's own
// value as well as the cursor's.
TEST_F(DBDataSetTest, ReadSizesReachTheCursorAndValuesBelowOneAreIgnored) {
  struct Case {
    const char* name;
    std::function<void(testing::TBoundDataSet&)> set;  // Applied while open.
    int32_t remote;
    int32_t local;
  };
  // Setting 0 and -3 leaves 7 and 3 standing. A block read size of 25 takes the place of the
  // remote size 7 and does not touch the local size 3.
  const std::vector<Case> cases = {
      {"values from before the open", [](testing::TBoundDataSet&) {}, 7, 3},
      {"set while open", [](testing::TBoundDataSet& d) { d.SetRemoteReadSize(50); d.SetLocalReadSize(9); }, 50, 9},
      {"zero and negative values", [](testing::TBoundDataSet& d) { d.SetRemoteReadSize(0); d.SetLocalReadSize(-3); },
       7, 3},
      {"the block read size", [](testing::TBoundDataSet& d) { d.SetBlockReadSize(25); }, 25, 3},
  };
  TZODAVEDatabase& database = NewDatabase("Daten", dir_.path());
  database.Open();
  CreateTable(database, "Kunden");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Local to the pass, so no case inherits sizes from the one before.
    testing::TBoundDataSet dataset("Daten", "Kunden");
    dataset.SetRemoteReadSize(7);
    dataset.SetLocalReadSize(3);
    dataset.Open();
    c.set(dataset);
    EXPECT_EQ(dataset.RemoteReadSize(), c.remote);
    EXPECT_EQ(dataset.LocalReadSize(), c.local);
    EXPECT_EQ(dataset.Handle()->RecordsToRead(), c.remote);
    EXPECT_EQ(dataset.Handle()->ReadAheadRecords(), c.local);
    // Ends block reading before the dataset is destroyed. It comes after the checks, which need
    // the block size still in force.
    dataset.SetBlockReadSize(0);
  }
}

// Two cursors share one table: the reader has its row buffered, the writer changes that row, and
// the reader shows the change only after PSReset().
TEST_F(DBDataSetTest, ProviderResetRereadsTheRecordsAnotherCursorChanged) {
  TZODAVEDatabase& database = NewDatabase("Daten", dir_.path());
  database.Open();
  CreateTable(database, "Kunden");
  testing::TBoundDataSet writer("Daten", "Kunden");
  testing::TBoundDataSet reader("Daten", "Kunden");
  writer.Open();
  writer.Append();
  writer.FieldByName("ID").SetAsInteger(1);
  writer.FieldByName("Name").SetAsString("Alt");
  writer.Post();
  // Opened after the first post, so that the row it buffers already holds 'Alt'.
  reader.Open();
  EXPECT_EQ(reader.FieldByName("Name").AsString(), "Alt");
  writer.Edit();
  writer.FieldByName("Name").SetAsString("Neu");
  writer.Post();
  EXPECT_EQ(reader.FieldByName("Name").AsString(), "Alt");  // The window still shows what it read.
  // The test neither closes nor moves the reader here, so the new value can only come from the
  // reset reading its records again.
  static_cast<data::IProviderSupport&>(reader).PSReset();
  EXPECT_EQ(reader.FieldByName("Name").AsString(), "Neu");
  // A closed dataset has nothing to reset.
  reader.Close();
  EXPECT_NO_THROW(static_cast<data::IProviderSupport&>(reader).PSReset());
  EXPECT_FALSE(reader.Active());
}

// Taking a flag may have to find the session and connect the database, and either can throw. The
// bit may be recorded only after both worked; otherwise the dataset would claim a database it does
// not hold, and a later clear would release a user that was never counted.
TEST_F(DBDataSetTest, AFailedOpenRecordsNoFlag) {
  struct Case {
    const char* name;
    std::string database_name;
    std::string session_name;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"unknown session", "Daten", "Keine", "Session name 'Keine' is not valid"},
      {"the database refuses to connect", "Verweigert", "", "Verbindung verweigert"},
  };
  TZODAVEDatabase& refusing = NewDatabase("Verweigert", dir_.path());
  // Throwing from the event that runs before connecting makes the connection fail at will.
  refusing.BeforeConnect = [](data::TCustomConnection&) { throw data::EDatabaseError("Verbindung verweigert"); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TZODAVEDBDataSet& dataset = NewDataSet(c.database_name, c.session_name);
    // The message must come through unchanged, which also tells apart the step that failed: the
    // session lookup or the connection.
    EXPECT_EQ(DatabaseErrorOf([&] { dataset.SetDBFlag(kDBFlagTableInfo, true); }), c.error);
    EXPECT_EQ(dataset.DBFlags(), 0);
    EXPECT_EQ(dataset.Database(), nullptr);
    // A scope that holds a flag holds nothing when the open fails.
    EXPECT_FALSE(DatabaseErrorOf([&] { TZODAVEDBDataSet::DatabaseUse use(dataset, kDBFlagFieldDefs); }).empty());
    EXPECT_EQ(dataset.DBFlags(), 0);
  }
}

// Covers the three ways a scope can end: normally, through an exception, and with the flag already
// set on entry.
TEST_F(DBDataSetTest, AFlagHeldForAScopeIsGivenBackOnEveryPath) {
  NewDatabase("Daten", dir_.path()).SetKeepConnection(false);
  TZODAVEDBDataSet& dataset = NewDataSet("Daten");
  {
    // Constructing the scope sets the flag and opens the database, which use.Database() then
    // returns without a null check.
    TZODAVEDBDataSet::DatabaseUse use(dataset, kDBFlagTableInfo);
    EXPECT_EQ(use.Database().RefCount(), 1);
    EXPECT_EQ(dataset.DBFlags(), 1U << kDBFlagTableInfo);
  }
  EXPECT_EQ(dataset.DBFlags(), 0);
  EXPECT_THROW(
      {
        TZODAVEDBDataSet::DatabaseUse use(dataset, kDBFlagIndexDefs);
        throw rtl::EAbort();
      },
      rtl::EAbort);
  // The scope's destructor cleared the flag while the exception was unwinding, so nothing is left
  // to release here.
  EXPECT_EQ(dataset.DBFlags(), 0);
  EXPECT_EQ(dataset.Database(), nullptr);
  // A flag set before the scope stays set after it.
  dataset.SetDBFlag(kDBFlagIndexDefs, true);
  { TZODAVEDBDataSet::DatabaseUse use(dataset, kDBFlagIndexDefs); }
  // The scope has to notice that the flag was set on entry; clearing it anyway would take the
  // database from whoever set it first.
  EXPECT_TRUE(dataset.DBFlag(kDBFlagIndexDefs));
  dataset.SetDBFlag(kDBFlagIndexDefs, false);
}

// Setting a name turns backslashes into slashes, except between BeginLoading() and EndLoading().
// While a flag is held the database name is fixed, but the session name can still change.
TEST_F(DBDataSetTest, NamesReadBackslashesAsSlashesAndCannotChangeWhileTheDatabaseIsHeld) {
  struct Case {
    const char* name;
    const char* value;
    const char* stored;
  };
  const std::vector<Case> cases = {
      {"plain name", "Daten", "Daten"},
      {"backslashes", "\\srv\\daten\\", "/srv/daten/"},
      {"mixed", "C:\\Daten/2026", "C:/Daten/2026"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TZODAVEDBDataSet& dataset = NewDataSet(c.value);
    EXPECT_EQ(dataset.DatabaseName(), c.stored);
    // While loading stored values the name stays as it stands.
    dataset.BeginLoading();
    dataset.SetDatabaseName(c.value);
    dataset.EndLoading();
    EXPECT_EQ(dataset.DatabaseName(), c.value);
  }
  NewDatabase("Daten", dir_.path());
  TZODAVEDBDataSet& dataset = NewDataSet("Daten");
  // This flag holds the database without opening the dataset, which is why the refusal below has
  // another text than the one for an open dataset.
  dataset.SetDBFlag(kDBFlagTableInfo, true);
  // The value already stored is accepted even while the database is held; only a different one is
  // refused.
  EXPECT_EQ(DatabaseErrorOf([&] { dataset.SetDatabaseName("Daten"); }), "");
  EXPECT_EQ(DatabaseErrorOf([&] { dataset.SetDatabaseName("Anders"); }),
            "Cannot perform this operation on an open database");
  EXPECT_EQ(dataset.DatabaseName(), "Daten");
  // An open dataset refuses a new session name; one that merely holds a flag accepts it.
  EXPECT_EQ(DatabaseErrorOf([&] { dataset.SetSessionName("Zweite"); }), "");
  EXPECT_EQ(dataset.SessionName(), "Zweite");
  dataset.SetDBFlag(kDBFlagTableInfo, false);
}

// A database can wait in the default session under the name of a session that comes later. Taking
// a flag through a dataset of that later session has to move it there.
TEST_F(DBDataSetTest, ADatabaseThatFellBackToTheDefaultSessionJoinsItsSessionOnceThatExists) {
  // Named for a session that does not exist yet: the database joins the default session meanwhile.
  TZODAVEDatabase& database = NewDatabase("Lager", dir_.path(), "Zweite");
  EXPECT_EQ(database.Session(), &DefaultSession());
  TZODAVESession& second = NewSession("Zweite");
  TZODAVEDBDataSet& dataset = NewDataSet("Lager", "Zweite");
  EXPECT_EQ(dataset.DBSession(), &second);  // Without a database: the session named.
  // This one call moves the database to `second`, activates that session and takes the database
  // off the default session's list; the checks below follow each effect.
  dataset.SetDBFlag(kDBFlagOpen, true);
  EXPECT_EQ(database.Session(), &second);
  EXPECT_TRUE(second.Active());
  EXPECT_EQ(dataset.Database(), &database);
  EXPECT_EQ(dataset.DBSession(), &second);
  EXPECT_EQ(second.FindDatabase("Lager"), &database);
  EXPECT_EQ(DefaultSession().FindDatabase("Lager"), nullptr);
  dataset.SetDBFlag(kDBFlagOpen, false);
  // Without a session of that name the default session answers.
  EXPECT_EQ(NewDataSet("Lager", "Niemand").DBSession(), &DefaultSession());
}

// The name is composed and not looked up, as no table Kunden is ever created here. Exactly one
// slash must join the two parts, whether or not the location already ends in one.
TEST_F(DBDataSetTest, TheFullTableNameJoinsTheDatabasesFolderOrRemoteNameWithTheTableName) {
  TZODAVESession& remote = NewSession("Fern");
  remote.SetSessionType(stRemote);
  struct Case {
    const char* name;
    TZODAVEDatabase* database;
    bool connect;
    std::string expected;
  };
  TZODAVEDatabase& folder = NewDatabase("Daten", dir_.path());
  // The same folder with a slash added must give the same full name as `folder`, without a doubled
  // slash.
  TZODAVEDatabase& folder_slash = NewDatabase("Daten2", dir_.path() + "/");
  TZODAVEDatabase& memory = NewDatabase("Memory", "");
  TZODAVEDatabase& far = NewDatabase("Lager", "", "Fern");
  far.SetRemoteDatabase("\\Lager\\");
  TZODAVEDatabase& far_nested = NewDatabase("Archiv", "", "Fern");
  far_nested.SetRemoteDatabase("Archiv/2026");
  const std::vector<Case> cases = {
      {"folder, connected", &folder, true, dir_.path() + "/Kunden"},
      {"folder, closed", &folder, false, dir_.path() + "/Kunden"},
      {"folder ending in a slash", &folder_slash, false, dir_.path() + "/Kunden"},
      {"in-memory database", &memory, true, "Kunden"},
      {"remote database", &far, false, "Lager/Kunden"},
      {"remote database in a folder", &far_nested, false, "Archiv/2026/Kunden"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The remote cases are never connected, so their names must come from the component's settings
    // alone.
    if (c.connect) c.database->Open();
    EXPECT_EQ(FullTableNameIn(*c.database, "Kunden"), c.expected);
    c.database->Close();
  }
}

// Destroys the component under a dataset that still holds it. The dataset must forget the pointer,
// the handle and its flags at that moment, because each later call would otherwise go through a
// dangling pointer.
TEST_F(DBDataSetTest, ADatabaseDestroyedWhileAFlagHoldsItLeavesNoReference) {
  struct Case {
    const char* name;
    std::vector<int> flags;  // Set before the database component goes away.
    bool provider;           // A provider transaction runs (flag 6 through PSStartTransaction).
  };
  const std::vector<Case> cases = {
      {"provider transaction", {}, true},
      {"table information", {kDBFlagTableInfo}, false},
      {"index definitions and field definitions", {kDBFlagIndexDefs, kDBFlagFieldDefs}, false},
      {"a flag of the query's numbers", {9}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the component left by the previous case, so that the name Daten stands for the new
    // one alone.
    databases_.clear();
    TZODAVEDatabase& database = NewDatabase("Daten", dir_.path());
    TZODAVEDBDataSet& dataset = NewDataSet("Daten");
    for (const int flag : c.flags) dataset.SetDBFlag(flag, true);
    // Starting the transaction takes the provider flag by itself, so this case lists no flags of
    // its own.
    if (c.provider) static_cast<data::IProviderSupport&>(dataset).PSStartTransaction();
    ASSERT_EQ(dataset.Database(), &database);
    databases_.clear();  // The component goes while the dataset holds it.
    EXPECT_EQ(dataset.Database(), nullptr);
    EXPECT_EQ(dataset.DBFlags(), 0);
    EXPECT_EQ(dataset.DBHandle(), nullptr);
    // What the dataset does next reaches no freed component: ending the transaction, clearing a flag, holding a
    // database of the name anew, and its own destruction.
    if (c.provider) {
      EXPECT_EQ(DatabaseErrorOf([&] { static_cast<data::IProviderSupport&>(dataset).PSEndTransaction(false); }), "");
    }
    // The answer is false because the flags went away with the database; clearing them now finds
    // nothing set and releases nobody.
    for (const int flag : c.flags) EXPECT_FALSE(dataset.SetDBFlag(flag, false));
    TZODAVEDatabase& again = NewDatabase("Daten", dir_.path());
    dataset.SetDBFlag(kDBFlagTableInfo, true);
    // The lookup by name runs afresh and finds the new component, which shows that the dataset
    // kept no link to the old one.
    EXPECT_EQ(dataset.Database(), &again);
    dataset.SetDBFlag(kDBFlagTableInfo, false);
    EXPECT_EQ(again.RefCount(), 0);
    // Destroys the dataset while `again` still exists, before the next case clears the databases.
    datasets_.clear();
  }
}

// ---- Provider rows

TEST_F(DBDataSetTest, ProviderTransactionsRunOnTheHeldDatabaseWithoutItsEvents) {
  TZODAVEDatabase& database = NewDatabase("Daten", dir_.path());
  // With the connection not kept, the end of each transaction becomes visible as a disconnect.
  database.SetKeepConnection(false);
  // One counter serves all three events. The start accounts for 1, so a value still at 1 after the
  // end proves that neither OnCommit nor OnRollback fired.
  int component_events = 0;
  database.OnStartTransaction = [&](TZODAVEDatabase&) { ++component_events; };
  database.OnCommit = [&](TZODAVEDatabase&) { ++component_events; };
  database.OnRollback = [&](TZODAVEDatabase&) { ++component_events; };
  TZODAVEDBDataSet& dataset = NewDataSet("Daten");
  data::IProviderSupport& provider = dataset;
  EXPECT_EQ(provider.PSGetQuoteChar(), "\"");
  EXPECT_FALSE(provider.PSIsSQLBased());
  EXPECT_TRUE(provider.PSIsSQLSupported());
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    component_events = 0;
    EXPECT_FALSE(provider.PSInTransaction());  // Not connected: no transaction.
    provider.PSStartTransaction();
    EXPECT_TRUE(dataset.DBFlag(kDBFlagProvider));
    EXPECT_TRUE(provider.PSInTransaction());
    EXPECT_EQ(component_events, 1);  // Starting goes through the component.
    provider.PSEndTransaction(commit);
    EXPECT_EQ(component_events, 1);  // Ending does not.
    // Ending gave back the provider flag, the only one set, and with it the last user of the
    // database.
    EXPECT_EQ(dataset.DBFlags(), 0);
    EXPECT_FALSE(database.Connected());
    EXPECT_FALSE(provider.PSInTransaction());
  }
  // A start that fails gives flag 6 back (the database now stays connected without users).
  database.SetKeepConnection(true);
  database.Open();
  // Started by the component itself, so that the provider's own start collides with it below.
  database.StartTransaction();
  EXPECT_EQ(DatabaseErrorOf([&] { provider.PSStartTransaction(); }),
            "Database 'Daten' already has an active transaction");
  EXPECT_EQ(dataset.DBFlags(), 0);
  // PSInTransaction() reports the database's transaction whoever started it, and the failed start
  // has not ended that one.
  EXPECT_TRUE(provider.PSInTransaction());
  // Ending where the transaction is gone already clears the flag as well.
  dataset.SetDBFlag(kDBFlagProvider, true);
  // Ends the transaction behind the provider's back, so that the flag taken by hand is all that
  // PSEndTransaction() still has to give up.
  database.Rollback();
  EXPECT_EQ(DatabaseErrorOf([&] { provider.PSEndTransaction(true); }), "");
  EXPECT_EQ(dataset.DBFlags(), 0);
  EXPECT_EQ(database.RefCount(), 0);
  // An unknown session is refused.
  EXPECT_EQ(DatabaseErrorOf([&] { (void)NewDataSet("Daten", "Keine").PSInTransaction(); }),
            "Session name 'Keine' is not valid");
}

// An engine exception passes its code on to the update error, any other exception gives 0, and the
// code of an earlier update error is carried along beside it.
TEST_F(DBDataSetTest, ProviderUpdateErrorsCarryTheEngineCode) {
  struct Case {
    const char* name;
    std::exception_ptr error;
    bool with_previous;
    std::string message;
    int code;
    int previous_code;
  };
  // Held as exception_ptr so that the last check can compare identity: the update error must refer
  // to this very exception object.
  const std::exception_ptr engine = std::make_exception_ptr(EZODAVEEngineError(8708, "Record changed"));
  const std::exception_ptr other = std::make_exception_ptr(data::EDatabaseError("Feld fehlt"));
  // Engine error 8708 after a previous error with code 9729 gives ErrorCode() 8708 and
  // PreviousError() 9729. A plain database error in its place gives 0 and 9729. The previous
  // error's own text does not enter the message.
  const std::vector<Case> cases = {
      {"engine error", engine, false, "ZODAVE Engine Error # 8708 Record changed", 8708, 0},
      {"engine error after another", engine, true, "ZODAVE Engine Error # 8708 Record changed", 8708, 9729},
      {"other error", other, false, "Feld fehlt", 0, 0},
      {"other error after another", other, true, "Feld fehlt", 0, 9729},
  };
  TZODAVEDBDataSet& dataset = NewDataSet("Daten");
  const data::EUpdateError previous("vorher", "", 9729, 0, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<data::EUpdateError> update =
        dataset.PSGetUpdateException(c.error, c.with_previous ? &previous : nullptr);
    ASSERT_NE(update, nullptr);
    EXPECT_EQ(update->Message(), c.message);
    EXPECT_EQ(update->Context(), "");
    EXPECT_EQ(update->ErrorCode(), c.code);
    EXPECT_EQ(update->PreviousError(), c.previous_code);
    EXPECT_EQ(update->OriginalException(), c.error);
  }
}

// PSUpdateRecord() answers true only when a handler chose uaApplied. With no handler, or with
// uaSkip or uaFail as the answer, it returns false.
TEST_F(DBDataSetTest, ProviderRecordUpdatesAskOnUpdateRecordAndStatementsRunOnTheDatabase) {
  struct Case {
    const char* name;
    bool assigned;
    data::TUpdateAction answer;
    bool done;
  };
  const std::vector<Case> cases = {
      {"no handler", false, data::uaFail, false},
      {"applied", true, data::uaApplied, true},
      {"skipped", true, data::uaSkip, false},
      {"left failing", true, data::uaFail, false},
  };
  TZODAVEDBDataSet& dataset = NewDataSet("Daten");
  data::TMemDataSet delta;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    data::TDataSet* seen = nullptr;
    // Starts at a value other than uaFail, so the check after the call proves that the handler
    // really was given uaFail.
    data::TUpdateAction entry = data::uaApplied;
    // Removes the previous case's handler, which captured that pass's locals by reference.
    dataset.OnUpdateRecord = nullptr;
    if (c.assigned) {
      dataset.OnUpdateRecord = [&](data::TDataSet& d, data::TUpdateKind kind, data::TUpdateAction& action) {
        seen = &d;
        entry = action;
        EXPECT_EQ(kind, data::ukModify);
        action = c.answer;
      };
    }
    EXPECT_EQ(dataset.PSUpdateRecord(data::ukModify, delta), c.done);
    if (c.assigned) {
      // The handler receives the delta passed in, not the dataset whose event it is.
      EXPECT_EQ(seen, &delta);
      EXPECT_EQ(entry, data::uaFail);  // The handler starts from uaFail.
    }
  }
  // Statements run through the database with the provider's flag held only meanwhile.
  NewDatabase("Daten", dir_.path());
  // The answer is the number of rows affected: 0 for creating the table, 1 for the inserted row.
  EXPECT_EQ(dataset.PSExecuteStatement("CREATE TABLE Kunden (A INTEGER)", nullptr), 0);
  EXPECT_EQ(dataset.PSExecuteStatement("INSERT INTO Kunden (A) VALUES (1)", nullptr), 1);
  EXPECT_EQ(dataset.DBFlags(), 0);
  // The 26 characters compared are the 22 of the prefix plus the four digits of the code. The flag
  // must be given back after this failure too.
  EXPECT_EQ(DatabaseErrorOf([&] { dataset.PSExecuteStatement("DELETE FROM Fehlt", nullptr); }).substr(0, 26),
            "ZODAVE Engine Error # 1101");
  EXPECT_EQ(dataset.DBFlags(), 0);
}

}  // namespace
}  // namespace orvelle::db
