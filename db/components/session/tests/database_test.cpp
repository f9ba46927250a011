// The database component: the in-memory database and folder databases, how names are normalised, duplicate names
// and temporary databases with their user counts, and transactions with their events.
#include "db/components/session/database.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/components/engine/engine_error.h"
#include "db/components/engine/engine_instance.h"
#include "db/components/session/session.h"
#include "db/components/tests/support/component_checks.h"
#include "db/components/tests/support/engine_environment.h"
#include "db/components/engine/unit_globals.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/session/session_manager.h"
#include "db/engine/tablemanager/table_manager.h"
#include "db/engine/tablemanager/tests/table_rig.h"
#include "platform/data/db_errors.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/text.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db {
namespace {

using engine_testing::TestFields;
using engine_testing::TestIndexes;
using testing::DatabaseErrorOf;
using testing::TableNames;
using testing::TEngineFixture;

::testing::Environment* const database_engine_environment = testing::RegisterEngineEnvironment();



// Creates a closed table in an open database.
void CreateTable(TZODAVEDatabase& database, std::string_view name) {
  // Handle() is dereferenced unchecked, so the database must be connected before this helper runs;
  // a closed one has a null handle.
  TZODAVEDatabaseManager& manager = *database.Handle();
  // Fields and indexes come from the engine's own table rig, because the tests here need a table
  // that exists and do not care what it holds.
  TZODAVETableManager& table = manager.CreateTable(name, {}, TestFields(false), 0, TestIndexes(),
                                                   /*is_temporary=*/false, /*use_temporary_flag=*/false,
                                                   /*is_result_set=*/false);
  // The manager returns the new table open. Closing it through the same manager keeps it from
  // staying in use while later steps list or lock the tables.
  manager.CloseTable(table, false, false, false, false);
}

// Owns the components made through its helpers. The vectors hold unique pointers, so a component
// keeps its address when a vector grows and references handed out earlier stay valid.
class DatabaseTest : public TEngineFixture {
 protected:
  // Databases go before the sessions they belong to, and both before the base fixture's own
  // teardown, so no component of the test outlives that step.
  void TearDown() override {
    databases_.clear();
    sessions_.clear();
    TEngineFixture::TearDown();
  }
  // A database without owner of the default session (or of `session`, by name), freed by the fixture.
  TZODAVEDatabase& NewDatabase(std::string_view name, std::string_view directory = {},
                               TZODAVESession* session = nullptr) {
    databases_.push_back(std::make_unique<TZODAVEDatabase>());
    TZODAVEDatabase& database = *databases_.back();
    // The session is linked by its name, not by a pointer, so it must be named already. It is set
    // first, so that the database belongs to its session when it gets its own name.
    if (session != nullptr) database.SetSessionName(session->SessionName());
    // An empty name is accepted here; Open is what reports it, as ChecksBeforeConnecting shows.
    database.SetDatabaseName(name);
    database.SetDirectory(directory);
    return database;
  }
  TZODAVESession& NewSession(std::string_view name) {
    sessions_.push_back(std::make_unique<TZODAVESession>());
    sessions_.back()->SetSessionName(name);
    return *sessions_.back();
  }
  TZODAVESession& DefaultSession() const { return *GetDefaultSession(); }

  // googletest builds a new fixture object for each test, so each gets its own folder. Declared
  // first, it is destroyed after the component vectors.
  test_support::TempDir dir_{"orvelle-database"};
  std::vector<std::unique_ptr<TZODAVEDatabase>> databases_;  // Freed before the sessions.
  std::vector<std::unique_ptr<TZODAVESession>> sessions_;
};

TEST_F(DatabaseTest, MemoryInAnySpellingOpensTheEnginesInMemoryDatabaseWithoutADirectory) {
  for (const char* name : {"Memory", "memory", "/Memory/", "\\MEMORY\\"}) {
    SCOPED_TRACE(name);
    TZODAVEDatabase& database = DefaultSession().OpenDatabase(name);
    // No component has this name, so the session makes one itself and marks it temporary.
    EXPECT_TRUE(database.Temporary());
    EXPECT_EQ(database.Directory(), "");
    ASSERT_NE(database.Handle(), nullptr);
    EXPECT_TRUE(database.Handle()->InMemory());
    EXPECT_EQ(database.Handle()->Directory(), "");
    // Balances OpenDatabase, so that no user stays counted when the next spelling is tried.
    DefaultSession().CloseDatabase(database);
  }
  // A component of that name too.
  TZODAVEDatabase& component = NewDatabase("MEMORY");
  // The name was free to take although the loop's temporary database may still be registered:
  // without users that one makes way instead of causing a duplicate name error.
  component.Open();
  EXPECT_TRUE(component.Handle()->InMemory());
  CreateTable(component, "Notizen");
  rtl::StringList names;
  // Asked by name through the session, in another spelling than the component's, so the lookup has
  // to ignore case.
  DefaultSession().GetTableNames("Memory", names);
  EXPECT_EQ(names.Count(), 1);
  // EXPECT_EQ does not stop the test, so the guard keeps an empty list from being indexed after a
  // failed count.
  EXPECT_EQ(names.Count() > 0 ? names[0] : "", "Notizen");
}

TEST_F(DatabaseTest, AFolderDatabaseKeepsItsTablesInItsDirectory) {
  TZODAVEDatabase& database = NewDatabase("Daten", dir_.path());
  EXPECT_FALSE(database.Connected());
  database.Open();
  EXPECT_TRUE(database.Connected());
  // The test opens just the database; its session has to be active once the database is connected.
  EXPECT_TRUE(DefaultSession().Active());
  // The engine's directory ends in a delimiter while the component stores its own without one,
  // hence the added slash.
  EXPECT_EQ(database.Handle()->Directory(), dir_.path() + "/");
  CreateTable(database, "Kunden");
  // The table's name becomes the file name with its letter case kept.
  EXPECT_TRUE(std::filesystem::exists(dir_ / "Kunden.dat"));
  rtl::StringList names;
  DefaultSession().GetTableNames("Daten", names);
  EXPECT_EQ(names.Count(), 1);
  rtl::StringList databases;
  DefaultSession().GetDatabaseNames(databases);
  // Looks for the name at any position, since the session may list other databases as well.
  EXPECT_GE(databases.IndexOf("Daten"), 0);
  // Closed, the settings may change again.
  EXPECT_EQ(DatabaseErrorOf([&] { database.SetDirectory("/anders"); }),
            "Cannot perform this operation on an open database");
  EXPECT_EQ(DatabaseErrorOf([&] { database.SetKeepTablesOpen(false); }),
            "Cannot perform this operation on an open database");
  database.SetDirectory(dir_.path() + "/");  // The same folder, as stored: no change.
  database.Close();
  EXPECT_EQ(database.Handle(), nullptr);
  // The call that raised above is accepted now that the database is closed.
  database.SetDirectory("/anders");
  EXPECT_EQ(database.Directory(), "/anders");
}

TEST_F(DatabaseTest, NamesAreNormalised) {
  // A row sets one property and reads it back through its own pair of functions, so one loop
  // serves three properties. A row with a message expects the value to stay empty.
  const struct {
    const char* name;
    std::function<void(TZODAVEDatabase&)> set;
    std::function<std::string(const TZODAVEDatabase&)> read;
    std::string expected;   // The stored value, when nothing is raised.
    std::string message;    // The EDatabaseError raised, if any.
  } rows[] = {
      {"Directory: blanks and trailing delimiters go", [](auto& d) { d.SetDirectory("  /srv/daten//  "); },
       [](auto& d) { return d.Directory(); }, "/srv/daten", ""},
      {"Directory: a backslash is a delimiter", [](auto& d) { d.SetDirectory("\\srv\\daten\\"); },
       [](auto& d) { return d.Directory(); }, "/srv/daten", ""},
      {"Directory: a lone delimiter stays", [](auto& d) { d.SetDirectory(" // "); },
       [](auto& d) { return d.Directory(); }, "/", ""},
      {"Directory: empty", [](auto& d) { d.SetDirectory(""); }, [](auto& d) { return d.Directory(); }, "", ""},
      {"DatabaseName: a plain name", [](auto& d) { d.SetDatabaseName("Daten"); },
       [](auto& d) { return d.DatabaseName(); }, "Daten", ""},
      {"DatabaseName: a path is not a name", [](auto& d) { d.SetDatabaseName("srv/daten"); },
       [](auto& d) { return d.DatabaseName(); }, "", "Database name 'srv/daten' is not valid"},
      {"DatabaseName: a backslash is a delimiter", [](auto& d) { d.SetDatabaseName("srv\\daten"); },
       [](auto& d) { return d.DatabaseName(); }, "", "Database name 'srv/daten' is not valid"},
      {"DatabaseName: a temporary database may carry a path",
       [](auto& d) {
         // Has to come first: the temporary mark is what lets the next call accept a name with a
         // path in it.
         d.SetTemporary(true);
         d.SetDatabaseName("\\srv\\daten");
       },
       [](auto& d) { return d.DatabaseName(); }, "/srv/daten", ""},
      {"RemoteDatabase: blanks and every outer delimiter go", [](auto& d) { d.SetRemoteDatabase(" \\Daten\\ "); },
       [](auto& d) { return d.RemoteDatabase(); }, "Daten", ""},
      {"RemoteDatabase: inner delimiters stay", [](auto& d) { d.SetRemoteDatabase("//a\\b//"); },
       [](auto& d) { return d.RemoteDatabase(); }, "a/b", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh database per row, so that a name or a temporary mark set by one row cannot affect
    // the next.
    TZODAVEDatabase database;
    // DatabaseErrorOf yields an empty text when nothing is raised, so rows that succeed are
    // compared with "".
    EXPECT_EQ(DatabaseErrorOf([&] { row.set(database); }), row.message);
    // Read after a raise too: a refused name must not be stored. The message for srv\daten shows
    // srv/daten, so backslashes are converted before the name is checked.
    EXPECT_EQ(row.read(database), row.expected);
  }
}

TEST_F(DatabaseTest, ChecksBeforeConnecting) {
  TZODAVEDatabase& unnamed = NewDatabase("");
  EXPECT_EQ(DatabaseErrorOf([&] { unnamed.Open(); }), "Database name is missing");
  TZODAVEDatabase& nowhere = NewDatabase("Nirgends", dir_.path());
  // Naming an unknown session is accepted at this point; the name is resolved, and refused, when
  // the database opens.
  nowhere.SetSessionName("Fehlt");
  EXPECT_EQ(DatabaseErrorOf([&] { nowhere.Open(); }), "Session name 'Fehlt' is not valid");
  EXPECT_FALSE(nowhere.Connected());
  const struct {
    const char* name;
    std::function<void()> action;
  } closed_rows[] = {
      {"StartTransaction", [&] { nowhere.StartTransaction(); }},
      {"Commit", [&] { nowhere.Commit(true); }},
      {"Rollback", [&] { nowhere.Rollback(); }},
      {"Backup", [&] { nowhere.Backup(dir_ / "x.bak", "", 0, TableNames{}); }},
      {"Restore", [&] { nowhere.Restore(dir_ / "x.bak", TableNames{}); }},
  };
  for (const auto& row : closed_rows) {
    SCOPED_TRACE(row.name);
    // The closed state is reported before arguments count: Restore names a backup that was never
    // written and still gives this message.
    EXPECT_EQ(DatabaseErrorOf(row.action), "Cannot perform this operation on a closed database");
  }
  // An engine failure leaves the database disconnected.
  TZODAVEDatabase& missing = NewDatabase("Fehlend", dir_ / "gibt-es-nicht");
  // Opening is expected to succeed although the folder does not exist. The failure comes with the
  // first table created in it.
  missing.Open();
  try {
    CreateTable(missing, "t");
    ADD_FAILURE() << "a table in a missing folder was created";
  } catch (const EZODAVEEngineError& e) {
    // Accepts whichever engine code is raised, as long as it is not 0.
    EXPECT_NE(e.ErrorCode(), 0);
  }
}

TEST_F(DatabaseTest, ADuplicateNameRaisesButATemporaryOneWithoutUsersMakesWay) {
  // The reference is not needed; the database stays in the fixture and holds the name.
  NewDatabase("Daten", dir_.path());
  TZODAVEDatabase& second = NewDatabase("", dir_.path());
  // Differs from the existing name in case alone and still counts as a duplicate. The message
  // quotes the name as it was asked for.
  EXPECT_EQ(DatabaseErrorOf([&] { second.SetDatabaseName("daten"); }), "Database name 'daten' already exists");
  EXPECT_EQ(second.DatabaseName(), "");

  // A temporary database still in use keeps its name.
  TZODAVEDatabase& used = DefaultSession().OpenDatabase("Memory");
  EXPECT_TRUE(used.Temporary());
  // OpenDatabase counted one user, and that user is what protects the name here.
  EXPECT_EQ(DatabaseErrorOf([&] { second.SetDatabaseName("MEMORY"); }), "Database name 'MEMORY' already exists");
  // Without users (it keeps its connection) it is freed in favour of the new one.
  DefaultSession().CloseDatabase(used);
  EXPECT_EQ(used.RefCount(), 0);
  // Its user count is 0, yet the database is still registered, so the reference remains valid up
  // to the next rename.
  EXPECT_EQ(DefaultSession().FindDatabase("memory"), &used);
  const int count = DefaultSession().DatabaseCount();
  // Frees the temporary component, so `used` must not be touched after this line.
  second.SetDatabaseName("MEMORY");
  // `second` was counted before its rename as well, so the drop by one is the freed temporary
  // database.
  EXPECT_EQ(DefaultSession().DatabaseCount(), count - 1);
  EXPECT_EQ(DefaultSession().FindDatabase("Memory"), &second);
}

TEST_F(DatabaseTest, OneFolderInTwoLetterCasesIsOneTemporaryDatabaseFreedAfterItsLastUser) {
  TZODAVESession& session = NewSession("Ordner");
  // Databases the session creates take over this setting, as checked below, and a temporary one
  // that is not kept goes with its last user.
  session.SetKeepConnections(false);
  // The folder's path in upper case. A file system may treat it as another folder, but the
  // session's lookup must find the same database.
  const std::string upper = rtl::AnsiUpperCase(dir_.path());
  TZODAVEDatabase& first = session.OpenDatabase(dir_.path());
  TZODAVEDatabase& second = session.OpenDatabase(upper);
  EXPECT_EQ(&first, &second);
  EXPECT_TRUE(first.Temporary());
  EXPECT_FALSE(first.KeepConnection());
  // The spelling of the first opening stays; the second one does not replace it.
  EXPECT_EQ(first.Directory(), dir_.path());
  EXPECT_EQ(first.RefCount(), 2);
  EXPECT_EQ(session.DatabaseCount(), 1);
  // The user count goes from 2 to 1, so the database stays registered and connected.
  session.CloseDatabase(first);
  EXPECT_EQ(session.DatabaseCount(), 1);
  EXPECT_TRUE(first.Connected());
  // The count reaches 0 and the component is freed, so `first` and `second` both dangle from here
  // on.
  session.CloseDatabase(first);
  EXPECT_EQ(session.DatabaseCount(), 0);
  EXPECT_EQ(session.FindDatabase(dir_.path()), nullptr);
}

TEST_F(DatabaseTest, KeptTemporaryDatabasesGoWithDropConnectionsAndTheSessionsDeactivation) {
  TZODAVESession& session = NewSession("Behalten");
  TZODAVEDatabase& kept = session.OpenDatabase(dir_.path());
  // No user is left, but this session keeps connections unless told otherwise, so the database
  // stays connected.
  session.CloseDatabase(kept);
  EXPECT_TRUE(kept.Connected());
  EXPECT_EQ(session.DatabaseCount(), 1);
  // Frees the kept database, which leaves `kept` dangling.
  session.DropConnections();
  EXPECT_EQ(session.DatabaseCount(), 0);

  TZODAVEDatabase& permanent = NewDatabase("Fest", dir_.path(), &session);
  permanent.Open();
  // The result is dropped and not closed, so this temporary database still has a user when the
  // session closes.
  session.OpenDatabase("Memory");
  EXPECT_EQ(session.DatabaseCount(), 2);
  session.Close();
  // The temporary database is gone in spite of its user. The permanent one remains registered and
  // is merely disconnected.
  EXPECT_EQ(session.DatabaseCount(), 1);
  EXPECT_FALSE(permanent.Connected());
}

TEST_F(DatabaseTest, SwitchingKeepConnectionOffClosesADatabaseWithoutUsers) {
  TZODAVEDatabase& database = NewDatabase("Halten", dir_.path());
  database.Open();
  // Counts a user by hand, in place of a dataset that would use the database.
  database.IncRefCount();
  database.SetKeepConnection(false);
  EXPECT_TRUE(database.Connected());  // Still used.
  // Switched back on before the user leaves, so that the disconnection checked at the end can come
  // only from switching it off without users.
  database.SetKeepConnection(true);
  database.DecRefCount();
  database.SetKeepConnection(false);
  EXPECT_FALSE(database.Connected());
}

TEST_F(DatabaseTest, ADatabaseInsertedBesideAnAutomaticallyNamedSessionJoinsIt) {
  // The form owns what is created for it or inserted into it, and frees both components at the end
  // of the test.
  rtl::Component form;
  auto* session = new TZODAVESession(&form);
  // The component name has to be set, because the automatic session name is built from it.
  session->SetName("Sitzung");
  session->SetAutoSessionName(true);
  auto database = std::make_unique<TZODAVEDatabase>();
  EXPECT_EQ(database->Session(), &DefaultSession());
  // Insertion alone makes the database look for a session beside it in the form; nothing is
  // opened.
  form.InsertComponent(database.get());
  TZODAVEDatabase* inserted = database.release();  // Owned by the form now.
  EXPECT_EQ(inserted->Session(), session);
  // The component name, an underscore and the automatic session number, here 1.
  EXPECT_EQ(inserted->SessionName(), "Sitzung_1");
}

TEST_F(DatabaseTest, AnAcquiredEngineDatabaseIsOnlyLetGoWhenClosed) {
  TZODAVESessionManager& engine_session = DefaultSession().Handle();
  // Opened on the engine session directly, so the test itself holds this one use of the engine's
  // database.
  TZODAVEDatabaseManager& manager = engine_session.OpenDatabase("Fremd", dir_.path(), false);
  TZODAVEDatabase& wrapper = NewDatabase("");
  // The wrapper needs no settings of its own: name and directory come from the engine's database.
  wrapper.AcquireHandle(manager);
  EXPECT_TRUE(wrapper.Connected());
  EXPECT_TRUE(wrapper.AcquiredHandle());
  EXPECT_EQ(wrapper.DatabaseName(), "Fremd");
  // Taken as the engine has it, with the trailing delimiter that SetDirectory would strip.
  EXPECT_EQ(wrapper.Directory(), dir_.path() + "/");
  // Closing it lets go without closing the engine's database.
  wrapper.Close();
  EXPECT_FALSE(wrapper.Connected());
  EXPECT_FALSE(wrapper.AcquiredHandle());
  // The remaining use is the test's own opening, which the wrapper's closing left alone.
  EXPECT_EQ(manager.UseCount(), 1);
  engine_session.CloseDatabase(manager);
}

TEST_F(DatabaseTest, ADatabaseOfAFreedSessionFallsBackToTheDefaultSession) {
  // Held outside the fixture so that it can be freed in the middle of the test.
  auto session = std::make_unique<TZODAVESession>();
  session->SetSessionName("Kurzlebig");
  TZODAVEDatabase& database = NewDatabase("Bleibt", dir_.path(), session.get());
  EXPECT_EQ(database.Session(), session.get());
  EXPECT_EQ(database.SessionName(), "Kurzlebig");
  database.Open();
  // Frees the session while one of its databases is still connected through it.
  session.reset();
  EXPECT_FALSE(database.Connected());
  EXPECT_EQ(database.Session(), &DefaultSession());
  // An empty session name stands for the default session.
  EXPECT_EQ(database.SessionName(), "");
  database.Open();
  EXPECT_TRUE(database.Connected());
}

TEST_F(DatabaseTest, TransactionEventsSurroundTheEngineCallAndFailuresFireNone) {
  TZODAVEDatabase& database = NewDatabase("Buchungen", dir_.path());
  database.Open();
  CreateTable(database, "konten");
  std::vector<std::string> events;
  // Builds a handler for an event name. The name is captured by value, because the parameter is
  // gone once this lambda has returned, whereas `events` outlives the handlers' use.
  const auto record = [&](const char* name) {
    return [&events, name](TZODAVEDatabase& sender) {
      // Asks for the state at the moment the event fires, which shows on which side of the engine
      // call the handler runs.
      events.push_back(std::string(name) + (sender.InTransaction() ? " in" : " out"));
    };
  };
  database.OnStartTransaction = record("start");
  database.OnCommit = record("commit");
  database.OnRollback = record("rollback");

  EXPECT_EQ(DatabaseErrorOf([&] { database.Commit(true); }), "Database 'Buchungen' has no active transaction");
  EXPECT_EQ(DatabaseErrorOf([&] { database.Rollback(); }), "Database 'Buchungen' has no active transaction");
  database.StartTransaction();
  EXPECT_TRUE(database.InTransaction());
  // The refused second start leaves the first transaction open, so the Commit that follows still
  // succeeds.
  EXPECT_EQ(DatabaseErrorOf([&] { database.StartTransaction(); }),
            "Database 'Buchungen' already has an active transaction");
  database.Commit(true);
  EXPECT_FALSE(database.InTransaction());
  const TableNames tables{"konten"};
  // Passing a list of tables is what makes the transaction a restricted one.
  database.StartTransaction(&tables);
  EXPECT_TRUE(database.Handle()->RestrictedTransaction());
  database.Rollback();
  // Seven calls leave four entries, since the three that raised fired nothing. "start out" means
  // the handler ran before the transaction began, "commit out" that it ran after the end.
  EXPECT_EQ(events, (std::vector<std::string>{"start out", "commit out", "start out", "rollback out"}));
}

TEST_F(DatabaseTest, ARestrictedTransactionKeepsOtherWritersFromItsTablesOnly) {
  // Short timeouts, and no lock retries for the second session below, so that the refused lock is
  // reported quickly.
  Instance().SetTableTransLockTimeout(1);
  Instance().SetTableWriteLockTimeout(1);
  TZODAVEDatabase& ours = NewDatabase("Unsere", dir_.path());
  ours.Open();
  CreateTable(ours, "listed");
  CreateTable(ours, "other");
  const TableNames tables{"listed"};
  ours.StartTransaction(&tables);

  TZODAVESession& session = NewSession("Andere");
  session.SetLockRetryCount(0);
  TZODAVEDatabase& theirs = NewDatabase("Ihre", dir_.path(), &session);
  theirs.Open();
  // Two separate engine databases on one folder are the point of the test, so it stops here if the
  // sessions share one.
  ASSERT_NE(theirs.Handle(), ours.Handle());
  // Tries a write lock from the other session and returns the engine's error code, or 0 when the
  // lock was granted.
  const auto write_lock = [&](const char* table_name) -> uint16_t {
    TZODAVEDatabaseManager& manager = *theirs.Handle();
    TZODAVETableManager& table = manager.OpenTable(table_name, table_name, false, false, false, false, false, true);
    uint16_t code = 0;
    try {
      table.WriteLockTable();
      // Given back at once, so that one attempt cannot influence the next.
      table.WriteUnlockTable();
    } catch (const EZODAVEEngineError& e) {
      code = e.ErrorCode();
    }
    // Reached after a refused lock as well, because the exception is caught above.
    manager.CloseTable(table, false, false, false, false);
    return code;
  };
  EXPECT_EQ(write_lock("listed"), ZODAVE_WRITELOCK);
  EXPECT_EQ(write_lock("other"), 0);
  ours.Commit(true);
  // The table refused before can be locked as soon as the transaction has ended.
  EXPECT_EQ(write_lock("listed"), 0);
}

}  // namespace
}  // namespace orvelle::db
