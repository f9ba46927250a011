// The session: its settings, passwords, open databases and private folder, and the engine's list of sessions.
#include "db/engine/session/session_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/session/private_directory.h"
#include "db/engine/session/session_remote.h"
#include "db/engine/tests/support/table_fakes.h"
#include "db/lib/os/fault_os.h"
#include "db/lib/os/posix_os.h"
#include "db/lib/os/system_info.h"
#include "platform/rtl/text.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db {
namespace {

// A remote client that is connected and logged in, and counts what it is asked to send.
class CountingRemoteCalls final : public TZODAVESessionRemoteCalls {
 public:
  // Connected and LoggedIn are fixed at true, so a session holding this object counts as connected
  // and logged in without Connect or Login having run. The settings row depends on it: changes are
  // sent at once, and SetIsRemote(false) is ignored.
  bool Connected() const override { return true; }
  bool LoggedIn() const override { return true; }
  void Connect() override { calls.push_back("Connect"); }
  void Login() override { calls.push_back("Login"); }
  void Logout() noexcept override { calls.push_back("Logout"); }
  // A reference has to be returned and this fake has none to give, so an unexpected call throws
  // instead of being counted; OpenDatabase does the same. Rows that open a remote database with
  // this client therefore pass no_remote_call.
  TZODAVERemoteAdministration& Administration() override { throw std::logic_error("not here"); }
  void RemoveAllRemoteMemoryTables() override { calls.push_back("RemoveAllRemoteMemoryTables"); }
  // Counted apart from the calls vector, because the connection row compares that vector as a
  // whole: it makes five requests there and expects four entries in calls plus session_params at
  // 1.
  void SetSessionParams() override { ++session_params; }
  void AddPassword(std::string_view) override { ++passwords; }
  void DeletePassword(std::string_view) override { ++passwords; }
  void DeleteAllPasswords() override { ++passwords; }
  TZODAVEDatabaseManager& OpenDatabase(std::string_view, bool) override { throw std::logic_error("not here"); }
  void CloseDatabase(TZODAVEDatabaseManager&) noexcept override { ++closes; }

  int session_params = 0;  // SetSessionParams calls.
  int passwords = 0;       // Password calls.
  int closes = 0;          // CloseDatabase calls.
  std::vector<std::string> calls;  // Connection calls, in order.
};

// A cursor and a statement manager that record what their database does to them.
class RecordingCursor final : public TZODAVEDatabaseCursor {
 public:
  int32_t RemoteID() const override { return 0; }
  void Reset() override { ++resets; }
  void SetEventHandlers(const TZODAVECursorEventHandlers& handlers) override {
    // Each handler is tested for being set, and one missing handler makes the result false. The
    // value is overwritten on every call, so it describes the latest set of handlers. A cursor is
    // checked for filter, where the statement below is checked for abort_progress.
    has_handlers = handlers.stepped_progress && handlers.log && handlers.progress && handlers.data_lost &&
                   handlers.filter;
  }
  int resets = 0;
  bool has_handlers = false;
};

class RecordingStatement final : public TZODAVEDatabaseStatement {
 public:
  void Reset() override { ++resets; }
  void SetEventHandlers(const TZODAVEStatementEventHandlers& handlers) override {
    has_handlers = handlers.stepped_progress && handlers.log && handlers.progress && handlers.data_lost &&
                   handlers.abort_progress;
  }
  int resets = 0;
  bool has_handlers = false;
};

// A statement whose reset closes a database it holds open, as a prepared SELECT closes the database of its result
// table.
class ClosingStatement final : public TZODAVEDatabaseStatement {
 public:
  ClosingStatement(TZODAVESessionManager& session, TZODAVEDatabaseManager& held) : session_(session), held_(&held) {}
  void Reset() override {
    ++resets;
    // std::exchange clears held_ before CloseDatabase runs, so no pointer to the closed manager
    // stays behind. The first reset closes the database; a second one finds null and just counts,
    // which gives resets == 2 with a single close.
    if (held_ != nullptr) session_.CloseDatabase(*std::exchange(held_, nullptr));
  }
  void SetEventHandlers(const TZODAVEStatementEventHandlers&) override {}
  int resets = 0;

 private:
  TZODAVESessionManager& session_;
  TZODAVEDatabaseManager* held_;  // Closed by the first reset.
};

// An initialised engine with one session and a database folder.
struct SessionRig {
  // Members are initialised before this body runs, so the session is started on the engine before
  // Initialize is called. The engine has to stay declared above session, whose initialiser uses
  // it; session is a reference and owns nothing.
  SessionRig() { engine.Initialize(TZODAVEEngineManager::kDefaultLockFileName); }

  TZODAVEEngineManager engine;
  test_support::TempDir dir{"orvelle-session"};
  TZODAVESessionManager& session = engine.StartSession();
};

using engine_testing::EngineErrorOf;

// One row of the table: the name goes into the failure trace, and check runs against a rig of its
// own. The check returns void because the ASSERT macros leave the enclosing function with a plain
// return, which here ends just that row.
struct SessionCase {
  const char* name;
  std::function<void(SessionRig&)> check;
};

const SessionCase kSessionCases[] = {
    {"a deleted password comes back as the same object with the same cipher context",
     [](SessionRig& rig) {
       TZODAVESessionManager& s = rig.session;
       s.AddPassword("Geheimnis");
       TZODAVEPassword* first = s.GetDataPassword("Geheimnis");
       ASSERT_NE(first, nullptr);
       TZODAVECipherData* context = first->Data();
       // The digest is copied before the password is deleted, so the later comparison is with the
       // earlier value and not with whatever the object holds by then.
       const TMD5Digest digest = first->Digest();
       s.DeletePassword("Geheimnis");
       EXPECT_FALSE(s.CheckForPassword("Geheimnis"));
       EXPECT_EQ(s.GetDataPassword("Geheimnis"), nullptr);
       s.AddPassword("Geheimnis");
       // Comparing addresses, not contents, shows that the session kept the deleted object and put
       // it back. A newly made password with the same text would fail here, and so would a new
       // cipher context in the next check.
       EXPECT_EQ(s.GetDataPassword("Geheimnis"), first);
       EXPECT_EQ(first->Data(), context);
       EXPECT_TRUE(SameMD5Digest(first->Digest(), digest));
       EXPECT_EQ(s.PasswordCount(), 1);
     }},
    {"deleting every password and adding one back keeps the others on the stack",
     [](SessionRig& rig) {
       TZODAVESessionManager& s = rig.session;
       s.AddPassword("eins");
       s.AddPassword("zwei");
       TZODAVEPassword* zwei = s.GetDataPassword("zwei");
       s.DeleteAllPasswords();
       EXPECT_EQ(s.PasswordCount(), 0);
       s.AddPassword("zwei");
       // Only the password that is added again returns, at its old address. The other one stays
       // deleted: a lookup for it still gives null, although the session had known it before.
       EXPECT_EQ(s.GetDataPassword("zwei"), zwei);
       EXPECT_EQ(s.GetDataPassword("eins"), nullptr);
     }},
    {"deleting an unknown password or adding an empty one does nothing",
     [](SessionRig& rig) {
       TZODAVESessionManager& s = rig.session;
       s.AddPassword("Geheimnis");
       s.DeletePassword("geheimnis");  // Passwords compare with case.
       s.DeletePassword("anderes");
       s.AddPassword("");
       // A duplicate: the password is already listed, so the count stays at 1 through both failed
       // deletions, the empty password and this second add.
       s.AddPassword("Geheimnis");
       EXPECT_EQ(s.PasswordCount(), 1);
       EXPECT_TRUE(s.CheckForPassword("Geheimnis"));
     }},
    {"a password is found by the digest its own cipher made",
     [](SessionRig& rig) {
       TZODAVESessionManager& s = rig.session;
       s.AddPassword("eins");
       s.AddPassword("zwei");
       TZODAVEPassword* zwei = s.GetDataPassword("zwei");
       // A table stores its password's digest enciphered with that password's context.
       std::array<uint8_t, 16> stored = MD5DigestBytes(zwei->Digest());
       // The digest is enciphered in place, so stored now holds ciphertext and would not match a
       // plain digest comparison. With two passwords listed, the lookup has to pick the one whose
       // own context produced these 16 bytes.
       rig.engine.Encrypt(*zwei->Data(), stored.data(), static_cast<uint32_t>(stored.size()));
       EXPECT_EQ(s.CheckForDigest(MD5DigestFromBytes(stored.data())), zwei);
       s.DeletePassword("zwei");
       EXPECT_EQ(s.CheckForDigest(MD5DigestFromBytes(stored.data())), nullptr);
     }},
    {"\"Memory\" opened twice gives one manager used twice; one close keeps it registered",
     [](SessionRig& rig) {
       TZODAVESessionManager& s = rig.session;
       TZODAVEDatabaseManager& first = s.OpenDatabase("Memory", "", false);
       // The name matches without regard to case, and a path of blanks counts as no path, so this
       // open finds the existing manager and raises its use count from 1 to 2.
       TZODAVEDatabaseManager& second = s.OpenDatabase("MEMORY", "  ", false);
       EXPECT_EQ(&first, &second);
       EXPECT_EQ(first.UseCount(), 2);
       EXPECT_EQ(first.Directory(), "");
       s.CloseDatabase(first);
       EXPECT_EQ(first.UseCount(), 1);
       EXPECT_EQ(s.DatabaseManagers().FindObject(first.Handle()), &first);
       EXPECT_TRUE(s.HasOpenDirectories());
       // This close takes the use count from 1 to 0 and unregisters the manager. From here on the
       // row asks only the session and no longer touches first or second.
       s.CloseDatabase(first);
       EXPECT_FALSE(s.HasOpenDirectories());
     }},
    {"two names on one folder share a manager unless names are compared",
     [](SessionRig& rig) {
       TZODAVESessionManager& s = rig.session;
       TZODAVEDatabaseManager& one = s.OpenDatabase("Eins", rig.dir.path(), false);
       TZODAVEDatabaseManager& two = s.OpenDatabase("Zwei", rig.dir.path(), false);
       EXPECT_EQ(&one, &two);
       // With compare_names the folder alone is not enough for a match: the manager on this folder
       // carries the name Eins, from its first open, so Zwei gets a second manager. The next open
       // finds Eins again despite blanks and lower case, so one is used 3 times and named once.
       TZODAVEDatabaseManager& named = s.OpenDatabase("Zwei", rig.dir.path(), false, false, /*compare_names=*/true);
       EXPECT_NE(&named, &one);
       EXPECT_EQ(&s.OpenDatabase(" eins ", rig.dir.path(), false, false, /*compare_names=*/true), &one);
       EXPECT_EQ(one.UseCount(), 3);
       EXPECT_EQ(named.UseCount(), 1);
     }},
    {"blanks, letter case, \"\\\" and a missing trailing \"/\" name the same folder",
     [](SessionRig& rig) {
       TZODAVESessionManager& s = rig.session;
       const std::string folder = rig.dir.path() + "/";
       TZODAVEDatabaseManager& plain = s.OpenDatabase("Daten", folder, false);
       EXPECT_EQ(plain.Directory(), folder);
       // Made from the path without its trailing slash, so this spelling differs from the
       // registered folder in two ways at once: the separators and the missing end.
       std::string backslashes = rig.dir.path();
       for (char& c : backslashes) {
         if (c == '/') c = '\\';
       }
       // Four spellings follow the first open, so the use count ends at 1 + 4 = 5. The upper-case
       // one matches because directories are compared without regard to case; no folder of that
       // spelling is made here.
       for (const std::string& path : {rig.dir.path(), "  " + folder + "\t", rtl::UpperCaseAscii(rig.dir.path()),
                                       backslashes}) {
         SCOPED_TRACE(path);
         EXPECT_EQ(&s.OpenDatabase("Daten", path, false), &plain);
       }
       EXPECT_EQ(plain.UseCount(), 5);
     }},
    {"no path means the current folder, except for \"Memory\"",
     [](SessionRig& rig) {
       TZODAVESessionManager& s = rig.session;
       // The database's lock file goes into the current folder: make it the test's own for this row.
       const std::string before = CurrentDirectory();
       // The working directory belongs to the whole process, so it must be changed back before the
       // row ends. The check in between is an EXPECT, not an ASSERT: a mismatch is reported and
       // the second chdir is still reached.
       ASSERT_EQ(::chdir(rig.dir.path().c_str()), 0);
       EXPECT_EQ(s.OpenDatabase("Daten", "", false).Directory(), CurrentDirectory() + "/");
       ASSERT_EQ(::chdir(before.c_str()), 0);
       EXPECT_EQ(s.OpenDatabase("memory", "", false).Directory(), "");
     }},
    {"handles are the lowest free ones, and keep-tables-open is set on a new manager",
     [](SessionRig& rig) {
       TZODAVESessionManager& s = rig.session;
       // The second database needs a folder of its own. On the same folder it would share the
       // manager of A, and handle 2 would never be given out.
       test_support::TempDir other{"orvelle-session-other"};
       TZODAVEDatabaseManager& a = s.OpenDatabase("A", rig.dir.path(), /*keep_shared_tables_open=*/true);
       TZODAVEDatabaseManager& b = s.OpenDatabase("B", other.path(), false);
       EXPECT_EQ(a.Handle(), 1);
       EXPECT_EQ(b.Handle(), 2);
       EXPECT_TRUE(a.KeepTablesOpen());
       EXPECT_FALSE(b.KeepTablesOpen());
       s.CloseDatabase(a);
       // Closing A freed handle 1 while B still holds 2, so the next new manager gets 1 and not 3.
       // A handle kept after its database closed can therefore come to name another database.
       EXPECT_EQ(s.OpenDatabase("Memory", "", false).Handle(), 1);
     }},
    {"a manager of another session is left alone by CloseDatabase",
     [](SessionRig& rig) {
       TZODAVESessionManager& other = rig.engine.StartSession();
       TZODAVEDatabaseManager& mine = rig.session.OpenDatabase("Memory", "", false);
       // The manager is registered with rig.session, not with other, although both sessions belong
       // to one engine. Closing it through the wrong session must not lower its use count, or the
       // owner would lose a database it still uses.
       other.CloseDatabase(mine);
       EXPECT_EQ(mine.UseCount(), 1);
       EXPECT_EQ(rig.session.DatabaseManagers().FindObject(mine.Handle()), &mine);
     }},
    {"event handlers reach every database, its cursors and statements; resets and removals reach them",
     [](SessionRig& rig) {
       TZODAVESessionManager& s = rig.session;
       TZODAVEDatabaseManager& db = s.OpenDatabase("Memory", "", false);
       // The database takes ownership through the unique_ptr and returns a reference to the same
       // object as its base type. The cast back is valid because the object was just made as a
       // RecordingCursor; the statement below is handled the same way.
       auto& cursor = static_cast<RecordingCursor&>(db.AddCursor(std::make_unique<RecordingCursor>()));
       auto& statement =
           static_cast<RecordingStatement&>(db.AddStatementManager(std::make_unique<RecordingStatement>()));
       std::vector<std::string> steps;
       // The handlers are set after the cursor and the statement were added, so has_handlers shows
       // that setting them on the session is passed down to objects that already exist. The
       // designated initialisers must keep the order in which the members are declared.
       s.SetDatabaseEventHandlers(
           {.stepped_progress = [&](std::string_view step, uint16_t) { steps.emplace_back(step); },
            .log = [](std::string_view) {},
            .progress = [](uint16_t) {},
            .data_lost = [](uint8_t, std::string_view, bool&, bool&) {},
            .abort_progress = [](uint16_t, bool&) {},
            .filter = [](TZODAVEBaseObject*, int32_t, const uint8_t*, int32_t) { return true; }});
       db.DoSteppedProgress("Kunden.dat", 50);
       // The handler gets a readable step name, not the file name: the .dat file of Kunden is
       // reported as its data part.
       EXPECT_EQ(steps, std::vector<std::string>{"Kunden (data)"});
       EXPECT_TRUE(cursor.has_handlers);
       EXPECT_TRUE(statement.has_handlers);
       // With false the statements are reset and the cursors are left alone, hence 1 against 0.
       // The next call with true brings the cursor to 1.
       s.ResetDatabaseManagers(/*reset_cursors=*/false);
       EXPECT_EQ(cursor.resets, 0);
       EXPECT_EQ(statement.resets, 1);
       s.ResetDatabaseManagers(/*reset_cursors=*/true);
       EXPECT_EQ(cursor.resets, 1);
       int removed = 0;
       // The comparison binds tighter than +=, so each hook adds 1 only when it is handed the very
       // object being removed. The total of 2 needs both hooks to run once with the right object.
       s.OnRemoveCursor = [&](TZODAVEDatabaseCursor& leaving) { removed += &leaving == &cursor; };
       s.OnRemoveStatementManager = [&](TZODAVEDatabaseStatement& leaving) { removed += &leaving == &statement; };
       EXPECT_NE(db.RemoveCursor(cursor), nullptr);
       EXPECT_NE(db.RemoveStatementManager(statement), nullptr);
       EXPECT_EQ(removed, 2);
     }},
    {"a database that another database's reset closes is not reset after it is gone",
     [](SessionRig& rig) {
       TZODAVESessionManager& s = rig.session;
       TZODAVEDatabaseManager& shop = s.OpenDatabase("Shop", rig.dir.path(), false);
       TZODAVEDatabaseManager& held = s.OpenDatabase("Memory", "", false);
       ASSERT_LT(shop.Handle(), held.Handle()) << "reset after the database whose statement closes it";
       auto& statement = static_cast<ClosingStatement&>(
           shop.AddStatementManager(std::make_unique<ClosingStatement>(s, held)));
       // The reset visits shop first, and its statement closes the held database while that one is
       // still ahead in the same pass. The walk must therefore look up the next manager afresh; a
       // list of pointers taken beforehand would still contain the closed one.
       s.ResetDatabaseManagers(/*reset_cursors=*/false);
       EXPECT_EQ(statement.resets, 1);
       EXPECT_EQ(s.DatabaseManagers().FindObject(shop.Handle()), &shop);
       // The walk starts from 0, below the first handle, which is 1. NextObject moves both
       // variables on by reference and returns false when no object is left, so count becomes the
       // number of open databases.
       int32_t handle = 0;
       TZODAVEHandleObject* open = nullptr;
       int count = 0;
       while (s.DatabaseManagers().NextObject(handle, open)) ++count;
       EXPECT_EQ(count, 1) << "the held database closed";
       s.ResetDatabaseManagers(/*reset_cursors=*/true);
       EXPECT_EQ(statement.resets, 2);
     }},
    {"ProgressPercent is 5 by default and 100 with 0 steps",
     [](SessionRig& rig) {
       TZODAVESessionManager& s = rig.session;
       // The percentage is 100 divided by the number of steps, rounded down: 100 / 20 = 5 and 100
       // / 3 = 33. Zero steps cannot be a divisor and has its own answer, 100.
       EXPECT_EQ(s.Progress(), 20);
       EXPECT_EQ(s.ProgressPercent(), 5);
       s.SetProgress(0);
       EXPECT_EQ(s.ProgressPercent(), 100);
       s.SetProgress(3);
       EXPECT_EQ(s.ProgressPercent(), 33);
     }},
    {"InsideEngine restores the earlier OnPassword",
     [](SessionRig& rig) {
       TZODAVESessionManager& s = rig.session;
       std::vector<std::string> asked;
       s.SetOnPassword([&asked] { return asked.emplace_back("earlier"), true; });
       s.SetInsideEngine(true);
       EXPECT_TRUE(s.AskForPassword());  // The handler stays set inside.
       // Set while inside the engine, this handler replaces the earlier one only until
       // SetInsideEngine(false), which puts the earlier one back. That is why asked ends as
       // earlier, inside, earlier.
       s.SetOnPassword([&asked] { return asked.emplace_back("inside"), false; });
       EXPECT_FALSE(s.AskForPassword());
       s.SetInsideEngine(false);
       EXPECT_TRUE(s.AskForPassword());
       EXPECT_EQ(asked, (std::vector<std::string>{"earlier", "inside", "earlier"}));
       s.SetOnPassword(nullptr);
       EXPECT_FALSE(s.AskForPassword());
     }},
    {"IsServer is the engine's, except inside the engine",
     [](SessionRig& rig) {
       TZODAVESessionManager& s = rig.session;
       EXPECT_FALSE(s.IsServer());
       rig.engine.SetIsServer(true);
       EXPECT_TRUE(s.IsServer());
       {
         // The guard switches the session to inside for the length of this block and back at its
         // end, so the same engine setting reads false within the block and true after it.
         TZODAVEInsideEngineGuard inside(&s);
         EXPECT_FALSE(s.IsServer());
       }
       EXPECT_TRUE(s.IsServer());
       rig.engine.SetIsServer(false);
     }},
    {"setting a value to itself changes nothing; a change of a logged-in remote session is sent",
     [](SessionRig& rig) {
       TZODAVESessionManager& s = rig.session;
       CountingRemoteCalls remote;
       s.SetIsRemote(true);
       s.SetRemoteCalls(&remote);
       // Called with false, a setter writes back the current value; with true, a different one.
       // For the flags, change != current does both: if the flag is true, false != true gives true
       // again, and true != true gives false.
       const std::function<void(bool)> setters[] = {
           [&](bool change) { s.SetProgress(change ? 7 : s.Progress()); },
           [&](bool change) { s.SetForceBufferFlush(change != s.ForceBufferFlush()); },
           [&](bool change) { s.SetStrictChangeDetection(change != s.StrictChangeDetection()); },
           [&](bool change) { s.SetLockRetries(change ? 3 : s.LockRetries()); },
           [&](bool change) { s.SetLockWait(change ? 250 : s.LockWait()); },
           [&](bool change) { s.SetLockProtocol(change ? 1 : s.LockProtocol()); },
       };
       int expected = 0;
       for (const auto& set : setters) {
         set(false);
         EXPECT_EQ(remote.session_params, expected);
         set(true);
         // Only the real change raises the number sent, by exactly one per setter. The following
         // set(false) repeats the new value, which shows that the comparison is with the current
         // value and not with the default.
         EXPECT_EQ(remote.session_params, ++expected);
         set(false);
         EXPECT_EQ(remote.session_params, expected);
       }
       EXPECT_EQ(s.LockWait(), 250);
       s.SetIsRemote(false);  // Ignored while connected.
       EXPECT_TRUE(s.IsRemote());
       // The client is a local of this row and the session outlives it, so it has to be detached
       // before the row returns. Other rows that lend the session a local client do the same.
       s.SetRemoteCalls(nullptr);
     }},
    {"a remote session without its client refuses what must reach the server",
     [](SessionRig& rig) {
       TZODAVESessionManager& s = rig.session;
       s.SetIsRemote(true);
       EXPECT_EQ(EngineErrorOf([&] { s.OpenDatabase("Daten", "", false); }), ZODAVE_REMOTECONNECT);
       EXPECT_EQ(EngineErrorOf([&] { s.AddPassword("x"); }), ZODAVE_REMOTECONNECT);
       s.SetLockWait(1);  // Not logged in: nothing to send, nothing raised.
       // Without a request the databases are matched by name, with no folder.
       TZODAVEDatabaseManager& first = s.OpenDatabase("Daten", "/ignored", false, /*no_remote_call=*/true);
       EXPECT_EQ(&s.OpenDatabase(" daten ", "", false, /*no_remote_call=*/true), &first);
       EXPECT_NE(&s.OpenDatabase("Andere", "", false, /*no_remote_call=*/true), &first);
       EXPECT_EQ(first.Directory(), "");
       EXPECT_EQ(first.UseCount(), 2);
       // Copied while the manager is still open. After the second close first may no longer be
       // used, so the final lookup goes by this number.
       const int32_t handle = first.Handle();
       s.CloseDatabase(first);
       s.CloseDatabase(first);  // No client: nothing is sent, nothing raised.
       EXPECT_EQ(s.DatabaseManagers().FindObject(handle), nullptr);
     }},
    {"the connection calls reach the remote client; without one they raise 11280 and Logout does nothing",
     [](SessionRig& rig) {
       TZODAVESessionManager& s = rig.session;
       s.SetIsRemote(true);
       EXPECT_EQ(EngineErrorOf([&] { s.Connect(); }), ZODAVE_REMOTECONNECT);
       EXPECT_EQ(EngineErrorOf([&] { s.Login(); }), ZODAVE_REMOTECONNECT);
       EXPECT_EQ(EngineErrorOf([&] { s.SetSessionParams(); }), ZODAVE_REMOTECONNECT);
       EXPECT_EQ(EngineErrorOf([&] { s.RemoteAdministration(); }), ZODAVE_REMOTECONNECT);
       EXPECT_EQ(EngineErrorOf([&] { s.RemoveAllRemoteMemoryTables(); }), ZODAVE_REMOTECONNECT);
       s.Logout();
       CountingRemoteCalls remote;
       s.SetRemoteCalls(&remote);
       s.Connect();
       s.Login();
       s.SetSessionParams();
       s.RemoveAllRemoteMemoryTables();
       s.Logout();
       EXPECT_EQ(remote.calls,
                 (std::vector<std::string>{"Connect", "Login", "RemoveAllRemoteMemoryTables", "Logout"}));
       EXPECT_EQ(remote.session_params, 1);
       // The client must be detached before the session is made local again: this fake reports
       // itself connected, and a connected session ignores SetIsRemote. In the other order the
       // last call below would still go to the client.
       s.SetRemoteCalls(nullptr);
       s.SetIsRemote(false);
       s.RemoveAllRemoteMemoryTables();  // A local session has none on a server.
     }},
    {"without a client of its own a remote session makes one through the engine's factory and owns it",
     [](SessionRig& rig) {
       TZODAVESessionManager& s = rig.session;
       int made = 0;
       CountingRemoteCalls* client = nullptr;
       // The session takes ownership of the returned client; the raw pointer kept here just
       // observes it and is valid as long as the session keeps that client. Connect and Login must
       // share one client, so made stays at 1.
       rig.engine.SetRemoteClientFactory([&](TZODAVESessionManager& session) {
         EXPECT_EQ(&session, &s);
         ++made;
         auto calls = std::make_unique<CountingRemoteCalls>();
         client = calls.get();
         return calls;
       });
       s.SetIsRemote(true);
       s.Connect();
       s.Login();
       EXPECT_EQ(made, 1);
       ASSERT_NE(client, nullptr);
       EXPECT_EQ(client->calls, (std::vector<std::string>{"Connect", "Login"}));
       // The factory refers to locals of this row and must not stay on the engine, which outlives
       // them. Removing it does not affect the client already made, so Logout still reaches it.
       rig.engine.SetRemoteClientFactory(nullptr);
       s.Logout();
       EXPECT_EQ(client->calls.back(), "Logout");
     }},
    {"the traffic events answer through their handlers, and the login gives up without one",
     [](SessionRig& rig) {
       TZODAVESessionManager& s = rig.session;
       std::string user = "anna";
       std::string password = "pw";
       // With no handler set, the login answers false and the other events do nothing: stay keeps
       // its true, and the DoSend below leaves no entry in the list compared at the end.
       EXPECT_FALSE(s.DoLogin(user, password));
       bool stay = true;
       bool go_on = true;
       bool stop = false;
       s.DoTimeout(stay);
       s.DoReconnect(go_on, stop);
       s.DoSend(1, 2);
       s.DoTrace(TZODAVETraceRecord{});
       EXPECT_TRUE(stay);
       std::vector<std::string> seen;
       // Both strings arrive by reference, so the handler's change reaches the caller's variables.
       // The entry is recorded before the change, which is why the list shows anna while user ends
       // as bert.
       s.OnLogin = [&](std::string& u, std::string& p) {
         seen.push_back("login " + u + " " + p);
         u = "bert";
         return true;
       };
       s.OnTimeout = [&](bool& value) { value = false; };
       s.OnReconnect = [&](bool& c, bool& a) { c = false; a = true; };
       s.OnSend = [&](int32_t n, uint16_t p) { seen.push_back("send " + std::to_string(n) + " " + std::to_string(p)); };
       s.OnReceive = [&](int32_t n, uint16_t p) {
         seen.push_back("receive " + std::to_string(n) + " " + std::to_string(p));
       };
       s.OnTrace = [&](const TZODAVETraceRecord& r) { seen.push_back("trace " + r.RemoteRequestName); };
       EXPECT_TRUE(s.DoLogin(user, password));
       EXPECT_EQ(user, "bert");
       s.DoTimeout(stay);
       s.DoReconnect(go_on, stop);
       EXPECT_FALSE(stay);
       EXPECT_FALSE(go_on);
       EXPECT_TRUE(stop);
       s.DoSend(10, 50);
       s.DoReceive(20, 100);
       s.DoTrace(TZODAVETraceRecord{.RemoteRequestName = "REQUEST_LOGIN"});
       EXPECT_EQ(seen, (std::vector<std::string>{"login anna pw", "send 10 50", "receive 20 100",
                                                 "trace REQUEST_LOGIN"}));
       EXPECT_EQ(s.RemoteConnection().Address, "127.0.0.1");
       EXPECT_EQ(s.RemoteConnection().Port, 12005);
       EXPECT_EQ(s.RemoteConnection().TimeOut, 300);
     }},
    {"the last close of a remote database tells the server once, unless no call is wanted",
     [](SessionRig& rig) {
       TZODAVESessionManager& s = rig.session;
       CountingRemoteCalls remote;
       s.SetIsRemote(true);
       s.SetRemoteCalls(&remote);
       TZODAVEDatabaseManager& told = s.OpenDatabase("Daten", "", false, /*no_remote_call=*/true);
       // This second open raises the use count to 2. The first close then goes from 2 to 1 and
       // sends nothing; the second goes from 1 to 0 and is the one the server hears about.
       s.OpenDatabase("Daten", "", false, /*no_remote_call=*/true);
       s.CloseDatabase(told);
       EXPECT_EQ(remote.closes, 0);
       s.CloseDatabase(told);
       EXPECT_EQ(remote.closes, 1);
       TZODAVEDatabaseManager& quiet = s.OpenDatabase("Daten", "", false, /*no_remote_call=*/true);
       s.CloseDatabase(quiet, /*no_remote_call=*/true);
       EXPECT_EQ(remote.closes, 1);
       s.SetRemoteCalls(nullptr);
     }},
    {"the private folder: given, empty (the current folder), trimmed, and unchanged when set again",
     [](SessionRig& rig) {
       TZODAVESessionManager& s = rig.session;
       s.SetPrivateDirectory("");
       EXPECT_EQ(s.PrivateDirectory(), CurrentDirectory() + "/");
       s.SetPrivateDirectory("  " + rig.dir.path() + " ");
       EXPECT_EQ(s.PrivateDirectory(), rig.dir.path() + "/");
       // Backslashes become slashes and a trailing slash is added. Setting the finished form again
       // must give the same text, without a second slash at the end.
       s.SetPrivateDirectory("\\var\\tmp\\orvelle");
       EXPECT_EQ(s.PrivateDirectory(), "/var/tmp/orvelle/");
       s.SetPrivateDirectory("/var/tmp/orvelle/");
       EXPECT_EQ(s.PrivateDirectory(), "/var/tmp/orvelle/");
     }},
};

// Runs the table with a new engine, session and folder for each row, so handles start at 1 and no
// password or setting carries over. The trace names the row in a failure message.
TEST(SessionManager, EdgeCases) {
  for (const SessionCase& row : kSessionCases) {
    SCOPED_TRACE(row.name);
    SessionRig rig;
    row.check(rig);
  }
}

TEST(SessionManager, DefaultPrivateFolderIsTheUsersTemporaryFolder) {
  TZODAVEEngineManager engine;
  {
    test_support::ScopedEnv tmpdir("TMPDIR", " /var/tmp/eigener ");
    TZODAVESessionManager& session = engine.StartSession();
    EXPECT_EQ(session.PrivateDirectory(), "/var/tmp/eigener/");
  }
  // Null means TMPDIR is not set at all, and the folder falls back to one under /tmp named after
  // the user's id: for uid 1000 it is /tmp/orvelle-1000/.
  test_support::ScopedEnv tmpdir("TMPDIR", nullptr);
  TZODAVESessionManager& session = engine.StartSession();
  EXPECT_EQ(session.PrivateDirectory(), "/tmp/orvelle-" + std::to_string(::getuid()) + "/");
}

// The private folder under a shared one: made with mode 0700, accepted again, and refused when something else
// stands in its place.
TEST(SessionManager, PrivateFolderIsMadeForTheUserAlone) {
  TZODAVEPosixOSLayer os;
  test_support::TempDir shared{"orvelle-shared-tmp"};
  const unsigned uid = ::getuid();
  const std::string folder = shared / ("orvelle-" + std::to_string(uid));

  // A given folder wins over the shared one; it is trimmed and ended with a slash. An empty value,
  // in the next line, counts as not given and leads to the folder under shared.
  EXPECT_EQ(MakePrivateDirectory(os, " /mein/tmp ", shared.path(), uid), "/mein/tmp/");
  EXPECT_EQ(MakePrivateDirectory(os, "", shared.path(), uid), folder + "/");
  struct stat st {};
  // lstat does not follow a symbolic link, so the directory check below holds for the entry
  // itself. The mask 07777 also covers the set-id and sticky bits, so the mode must be exactly
  // 0700.
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(MakePrivateDirectory(os, std::nullopt, shared.path(), uid), folder + "/");
  // The name has to be free again before the rows below plant something there: symlink fails when
  // the entry already exists.
  ASSERT_EQ(::rmdir(folder.c_str()), 0);

  test_support::TempDir elsewhere{"orvelle-planted"};
  struct Planted {
    const char* name;
    std::function<void()> plant;
  };
  const Planted planted[] = {
      {"a symbolic link to another folder", [&] { ASSERT_EQ(::symlink(elsewhere.path().c_str(), folder.c_str()), 0); }},
      {"a dangling symbolic link", [&] { ASSERT_EQ(::symlink((elsewhere / "nichts").c_str(), folder.c_str()), 0); }},
      {"a file", [&] { test_support::WriteFileBytes(folder, "x"); }},
  };
  for (const Planted& row : planted) {
    SCOPED_TRACE(row.name);
    row.plant();
    // An empty result means refusal. The link to a real folder must be refused too, although it
    // leads to a directory, and the next check shows that nothing was created behind the link.
    EXPECT_EQ(MakePrivateDirectory(os, std::nullopt, shared.path(), uid), "");
    EXPECT_TRUE(elsewhere.Files().empty());
    // unlink removes the link itself and not its target, or the plain file, and so frees the name
    // for the next row.
    ASSERT_EQ(::unlink(folder.c_str()), 0);
  }
}

TEST(SessionManager, TheEngineStartsClosesAndResetsSessions) {
  TZODAVEEngineManager engine;
  engine.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
  TZODAVESessionManager& first = engine.StartSession();
  TZODAVESessionManager& second = engine.StartSession();
  EXPECT_NE(&first, &second);
  EXPECT_EQ(&first.EngineManager(), &engine);
  EXPECT_EQ(engine.SessionCount(), 2);
  engine.CloseSession(first);
  EXPECT_EQ(engine.SessionCount(), 1);
  {
    // Built directly on the stack and not through StartSession, so it is missing from the engine's
    // list. CloseSession must not free it, because the block's end destroys it.
    TZODAVESessionManager stray(engine);  // Not the engine's: left alone.
    engine.CloseSession(stray);
    EXPECT_EQ(engine.SessionCount(), 1);
  }
  // The reset frees a session with open databases and passwords (the sanitizer sees what is left).
  test_support::TempDir dir{"orvelle-session-reset"};
  second.OpenDatabase("Daten", dir.path(), false);
  // The same database is opened twice and never closed, so the reset has to free a manager whose
  // use count is still 2.
  second.OpenDatabase("Daten", dir.path(), false);
  second.OpenDatabase("Memory", "", true);
  second.AddPassword("eins");
  // Leaves one password deleted and, after the next line, one active, so the reset has both kinds
  // to free. After it the reference second is no longer valid, and only the engine is asked.
  second.DeletePassword("eins");
  second.AddPassword("zwei");
  engine.Reset();
  EXPECT_EQ(engine.SessionCount(), 0);
}

}  // namespace
}  // namespace orvelle::db
