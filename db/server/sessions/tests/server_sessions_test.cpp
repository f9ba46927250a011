// The server's sessions driven directly, with workers that stand in for connections: each user's connection count
// along every path of a session's life, resuming a dead session by handle and unique id, the dead-session sweep
// (the highest handles beyond MaxDeadSessions, expiry by age on a test clock, the remote in-memory tables once no
// session is left), the in-memory folder per user and process text, the paths and rights the engine session asks
// for, the session-private cursor handles, and MaxConnections under concurrent connects.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "db/engine/database/database_manager.h"
#include "db/engine/database/database_members.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/files/file_registry.h"
#include "db/lib/base/engine_error.h"
#include "db/server/sessions/session_table.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/text.h"
#include "support/server_rig.h"

namespace orvelle::db {
namespace {

using test_support::ServerRig;

// Session kind passed by the tests here; the one departure is the kAdmin reconnect in
// DeadSessionIsResumedByHandleAndUniqueIDOnly, which has to be refused.
constexpr auto kMain = TZODAVESessionKind::kMain;

// A connection as a session sees it.
class FakeWorker final : public IZODAVESessionWorker {
 public:
  // The worker keeps only a reference to the manager, so the manager must outlive it. Tests
  // override the process text where they need to tell two connections apart.
  explicit FakeWorker(TZODAVEServerManager& manager, std::string process = "PC-1 4711",
                      std::string address = "127.0.0.1")
      : manager_(manager), process_(std::move(process)), address_(std::move(address)) {}

  // Atomic because the interface lets other threads read the handle while the worker's own thread
  // binds or unbinds its session.
  uint32_t SessionHandle() const noexcept override { return handle_.load(); }
  void SetSessionHandle(uint32_t value) noexcept override { handle_.store(value); }
  std::string SessionClientAddress() const override { return address_; }
  std::string SessionClientProcess() const override { return process_; }
  uint32_t SessionClientThread() const noexcept override { return 7; }
  bool SessionClientEncrypted() const noexcept override { return false; }
  // Only records the call. The handle stays as it is until the table resets it through
  // SetSessionHandle, so the disconnect step checks Closed and SessionHandle separately.
  void CloseSessionConnection() noexcept override { closed_.store(true); }
  // Reads the handle at the moment of logging: an entry written after the session was unbound
  // carries session 0, while the address is still the connection's.
  void LogClientEvent(TLogCategory category, TLogEventType event_type, std::string_view text,
                      std::string_view user_name) override {
    manager_.LogEvent({.Category = category, .EventType = event_type, .Text = text, .Session = handle_.load(),
                       .Thread = 1, .User = user_name, .Address = address_});
  }
  bool Closed() const { return closed_.load(); }

 private:
  TZODAVEServerManager& manager_;
  std::string process_;
  std::string address_;
  std::atomic<uint32_t> handle_{0};
  std::atomic<bool> closed_{false};
};

// A server with the users Anna (at most 2 connections) and Bob (at most 1) and the database Sales that Anna may
// read, with its sessions at hand.
class Sessions : public ::testing::Test {
 protected:
  // The order matters: the engine is initialized before the rig creates the manager, and user and
  // database both exist before AddDatabaseUser links them by name.
  void SetUp() override {
    rig_.engine.Initialize(rig_.dir.File("zodave.lck"));  // No server factory: the rig makes the server below.
    manager_ = &rig_.Create();
    TZODAVEServerConfiguration& config = manager_->ServerConfiguration();
    ASSERT_TRUE(config.AddUser("Anna", {.UserPassword = "a", .MaxConnections = 2}));
    ASSERT_TRUE(config.AddUser("Bob", {.UserPassword = "b", .MaxConnections = 1}));
    bool directory_error = false;
    ASSERT_TRUE(config.AddDatabase("Sales", {.ServerPath = rig_.dir.path()}, directory_error));
    ASSERT_TRUE(config.AddDatabaseUser("Sales", "Anna", kDatabaseRightRead));
    // Limits wide enough not to interfere with tests that set none of their own; 0 for expires
    // means no dead session goes by age.
    SetServer(/*max_connections=*/100, /*max_dead=*/64, /*expires=*/0);
  }

  // Reads the whole configuration first and writes it back with three fields replaced, so the
  // other settings and the authorized and blocked lists survive the change.
  void SetServer(uint16_t max_connections, uint16_t max_dead, uint16_t expires) {
    TZODAVEServerConfig server;
    rtl::StringList authorized, blocked;
    manager_->ServerConfiguration().GetServer(server, authorized, blocked);
    server.MaxConnections = max_connections;
    server.MaxDeadSessions = max_dead;
    server.DeadSessionExpires = expires;
    manager_->ServerConfiguration().ModifyServer(server, authorized, blocked);
  }

  TZODAVEServerSessions& Table() { return manager_->Sessions(); }

  // A connected session, unlocked; logged in as user unless user is empty.
  TZODAVEServerSession& Connect(FakeWorker& worker, std::string_view user = {}) {
    // ConnectSession returns the session locked, so the login below runs under that lock. The
    // UnlockSession further down pairs with it; without it the session would stay held with no
    // request running.
    TZODAVEBaseSession* session = Table().ConnectSession(kMain, worker);
    EXPECT_NE(session, nullptr);
    if (!user.empty()) {
      EXPECT_TRUE(Table().LoginSession(*session, user));
    }
    Table().UnlockSession(*session);
    // A cast to a reference raises std::bad_cast if the table ever made another session type,
    // instead of yielding a null that a caller could miss.
    return dynamic_cast<TZODAVEServerSession&>(*session);
  }

  // Sessions report a signed handle while the table's calls take an unsigned one.
  uint32_t HandleOf(const TZODAVEBaseSession& session) { return static_cast<uint32_t>(session.Handle()); }

  // Each user's count equals his logged-in, connected sessions.
  void ExpectCountsMatchSessions() {
    // Keyed by the upper-cased name, so sessions logged in as "anna" and "Anna" add up to one
    // user's count.
    std::map<std::string, int> connected;
    TZODAVEServerSessionInfo info;
    // SessionInfo numbers sessions from 1 and returns false past the last one, which ends the
    // loop.
    for (int32_t n = 1; Table().SessionInfo(n, info); ++n) {
      if (!info.UserName.empty() && !info.UserAddress.empty()) ++connected[rtl::AnsiUpperCase(info.UserName)];
    }
    // Walks the configured users, not the sessions: operator[] yields 0 for a user without a
    // connected session, so a count left too high after a disconnect is caught. With Anna's
    // session dead and Bob's connected, Anna must read 0 and Bob 1.
    for (const auto& [name, user] : manager_->ServerConfiguration().Content().Users) {
      EXPECT_EQ(user.CurConnections, connected[rtl::AnsiUpperCase(name)]) << name;
    }
  }

  // Keeps the order in which SessionInfo numbers the sessions; the sweep test compares the result
  // directly with handles listed in connection order.
  std::vector<int32_t> SessionIDs() {
    std::vector<int32_t> ids;
    TZODAVEServerSessionInfo info;
    for (int32_t n = 1; Table().SessionInfo(n, info); ++n) ids.push_back(info.SessionID);
    return ids;
  }

  ServerRig rig_;
  // Borrowed from rig_, which creates the manager in SetUp; the fixture never deletes it.
  TZODAVEServerManager* manager_ = nullptr;
};

// One story whose steps build on each other, so they cannot be reordered. The counts run: Anna 1;
// Bob 1 and Anna 0 after the second login; Bob 0 after the disconnect; Bob 1 through w2, which
// blocks the reconnect; 0 after the logout; 1 when resumed; 0 after the sweep; Anna 1 and back to
// 0 in the last step.
TEST_F(Sessions, EveryPathKeepsEachUsersConnectionCount) {
  FakeWorker w1(*manager_), w2(*manager_), w3(*manager_), w4(*manager_);
  // Set by the login step and read by later ones. The pointer must not be used after the sweep
  // step, which removes the session; the handle and id are copies.
  TZODAVEServerSession* first = nullptr;
  uint32_t first_handle = 0;
  std::string first_id;
  struct Step {
    const char* name;
    std::function<void()> run;
  };
  const Step steps[] = {
      {"login",
       [&] {
         first = &Connect(w1, "Anna");
         first_handle = HandleOf(*first);
         first_id = first->UserUniqueID();
       }},
      {"a second login as another user",
       [&] {
         TZODAVEBaseSession* locked = nullptr;
         // Looks up by handle alone, as the unique id is not to be matched, and returns the
         // session locked, so the step has to unlock it after the login.
         ASSERT_TRUE(Table().FindSession(first_handle, locked, {}, /*match_unique_id=*/false, /*cancel_busy=*/false,
                                         TZODAVEServerSessions::kLockWaitMs, /*lock=*/true));
         // Logging in over an existing login must move the connection from Anna's count to Bob's;
         // counting Bob without giving Anna's back would show in the check after this step.
         EXPECT_TRUE(Table().LoginSession(*locked, "Bob"));
         Table().UnlockSession(*locked);
         EXPECT_EQ(first->UserName(), "Bob");
       }},
      {"disconnect",
       [&] {
         // Naming w1 says which connection is ending; the table acts only if the session still
         // belongs to it.
         EXPECT_TRUE(Table().DisconnectSession(kMain, first_handle, &w1));
         EXPECT_TRUE(w1.Closed());
         EXPECT_EQ(w1.SessionHandle(), 0u);
         EXPECT_FALSE(first->Connected()) << "logged in: kept as a dead session";
       }},
      {"a reconnect refused by the user's maximum",
       [&] {
         // Takes Bob's single place, so resuming the dead session, now also Bob's, would make two.
         // The refusal must leave w3 unbound and the session dead, since a later step resumes it
         // with the same handle and id.
         Connect(w2, "Bob");
         EXPECT_EQ(Table().ReconnectSession(kMain, w3, first_handle, first_id),
                   TZODAVEReconnectResult::kUserMaxConnections);
         EXPECT_FALSE(first->Connected());
         EXPECT_EQ(w3.SessionHandle(), 0u);
       }},
      {"logout", [&] { EXPECT_TRUE(Table().RemoveSession(kMain, w2.SessionHandle())); }},
      {"reconnect",
       [&] {
         // The same call as the refused one; it passes now because the logout of w2's session
         // brought Bob back to 0.
         EXPECT_EQ(Table().ReconnectSession(kMain, w3, first_handle, first_id), TZODAVEReconnectResult::kResumed);
         EXPECT_EQ(w3.SessionHandle(), first_handle);
       }},
      {"sweep",
       [&] {
         EXPECT_TRUE(Table().DisconnectSession(kMain, first_handle, &w3));
         // With a maximum of 0 even a single dead session is one too many, so the sweep takes it
         // without any help from its age.
         SetServer(100, /*max_dead=*/0, 0);
         Table().RemoveDeadSessions();
         EXPECT_EQ(Table().SessionCount(), 0);
       }},
      {"administration remove",
       [&] {
         const uint32_t handle = HandleOf(Connect(w4, "Anna"));
         // Goes through the manager and not the table, and has to end a session that is still
         // connected: the worker is closed and nothing is kept as a dead session.
         EXPECT_TRUE(manager_->RemoveServerSession(static_cast<int32_t>(handle)));
         EXPECT_TRUE(w4.Closed());
         EXPECT_EQ(Table().SessionCount(), 0);
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // An ASSERT that fails inside a step leaves only that step's lambda; the count check and the
    // remaining steps still run.
    step.run();
    ExpectCountsMatchSessions();
  }
  // Just the sweep logs a dead session. The two plain disconnects add neither kind of entry.
  EXPECT_EQ(rig_.log.OfType(leDeadSession).size(), 1u);
  EXPECT_EQ(rig_.log.OfType(leLogout).size(), 2u) << "logout and the administrator's remove";
}

// The refused attempts come first and must leave the dead session untouched, so that the final
// attempt can still resume it.
TEST_F(Sessions, DeadSessionIsResumedByHandleAndUniqueIDOnly) {
  FakeWorker old_connection(*manager_), stranger(*manager_, "PC-1 4711"), resumer(*manager_, "PC-9 1");
  TZODAVEServerSession& session = Connect(old_connection, "Anna");
  const uint32_t handle = HandleOf(session);
  // Opened before the disconnect, so finding the same object by its handle afterwards shows that
  // the engine session was kept and not built anew.
  TZODAVEDatabaseManager& database = session.SessionManager().OpenDatabase("Sales", rig_.dir.path(), false);
  const int32_t database_handle = database.Handle();
  ASSERT_TRUE(Table().DisconnectSession(kMain, handle, &old_connection));

  struct Attempt {
    const char* name;
    uint32_t handle;
    std::string unique_id;
  };
  std::string other_case = session.UserUniqueID();
  // The cast to unsigned char is needed because tolower is undefined for negative char values.
  for (char& c : other_case) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const Attempt refused[] = {
      {"no unique id (a client before 4.38, or a forged identity)", handle, ""},
      {"another unique id", handle, "{00000000-0000-0000-0000-000000000000}"},
      {"handle 0", 0, session.UserUniqueID()},
      {"an unknown handle", handle + 1, session.UserUniqueID()},
  };
  for (const Attempt& attempt : refused) {
    SCOPED_TRACE(attempt.name);
    EXPECT_EQ(Table().ReconnectSession(kMain, stranger, attempt.handle, attempt.unique_id),
              TZODAVEReconnectResult::kNoSession);
    EXPECT_FALSE(session.Connected());
  }
  // Handle and unique id are both right here, so the session kind alone accounts for the refusal.
  EXPECT_EQ(Table().ReconnectSession(TZODAVESessionKind::kAdmin, resumer, handle, session.UserUniqueID()),
            TZODAVEReconnectResult::kNoSession)
      << "a main-port session is not resumed on the administration port";

  // ASSERT, because the checks below read state that exists only once the session is resumed.
  ASSERT_EQ(Table().ReconnectSession(kMain, resumer, handle, other_case), TZODAVEReconnectResult::kResumed)
      << "the unique id compares without case";
  EXPECT_TRUE(session.Connected());
  EXPECT_EQ(session.Thread(), &resumer);
  EXPECT_EQ(session.UserProcess(), "PC-9 1") << "a new process may resume it";
  EXPECT_EQ(session.FindDatabase(database_handle), &database) << "the engine session's database is intact";
  EXPECT_EQ(session.UserName(), "Anna");
}

// An old connection that notices its end only after its session was resumed on a new connection, whose request
// holds the session now, leaves the session alone: it neither closes the new connection nor waits for it.
TEST_F(Sessions, AnEndingConnectionLeavesItsSessionResumedElsewhereAlone) {
  FakeWorker old_connection(*manager_), resumer(*manager_, "PC-9 1");
  TZODAVEServerSession& session = Connect(old_connection, "Anna");
  const uint32_t handle = HandleOf(session);
  // The session is still connected to old_connection at this point: a reconnect takes over a live
  // session too, not only a dead one.
  ASSERT_EQ(Table().ReconnectSession(kMain, resumer, handle, session.UserUniqueID()), TZODAVEReconnectResult::kResumed);
  // A request of the new connection holds the session.
  ASSERT_EQ(Table().AcquireSession(kMain, handle, /*lock=*/true, &resumer), &session);
  // Starts as true so that an exception, which leaves it unassigned, also fails the check after
  // the try block.
  bool disconnected = true;
  try {
    disconnected = Table().DisconnectSession(kMain, handle, &old_connection);
  } catch (const EZODAVEEngineError& error) {
    ADD_FAILURE() << "waited for the session: " << error.what();
  }
  EXPECT_FALSE(disconnected);
  EXPECT_FALSE(resumer.Closed()) << "the new connection goes on";
  EXPECT_EQ(session.Thread(), &resumer);
  Table().UnlockSession(session);
  // Repeated with the session unlocked, to show that the refusal comes from the worker not
  // matching and not from the session being busy.
  EXPECT_FALSE(Table().DisconnectSession(kMain, handle, &old_connection)) << "nor once the request is done";
  EXPECT_TRUE(session.Connected());
  ExpectCountsMatchSessions();
}

// A request reads its connection's session handle before it waits for the session: when the administrator
// disconnects the session, or a reconnect takes it over, meanwhile, the request finds no session, so a login on it
// cannot count a connection that no disconnect would give back.
TEST_F(Sessions, RequestFindsNoSessionTakenFromItsConnection) {
  FakeWorker first(*manager_), resumer(*manager_, "PC-9 1");
  TZODAVEServerSession& session = Connect(first, "Anna");
  const uint32_t handle = HandleOf(session);
  // A null worker names no particular connection, so the session is disconnected whichever one it
  // is bound to.
  ASSERT_TRUE(Table().DisconnectSession(kMain, handle, nullptr)) << "the administrator's disconnect";
  // Handle and session still exist, as a dead session; passing the worker is what makes the table
  // answer null for a connection that no longer owns it.
  EXPECT_EQ(Table().AcquireSession(kMain, handle, /*lock=*/true, &first), nullptr);
  ExpectCountsMatchSessions();

  ASSERT_EQ(Table().ReconnectSession(kMain, resumer, handle, session.UserUniqueID()), TZODAVEReconnectResult::kResumed);
  EXPECT_EQ(Table().AcquireSession(kMain, handle, /*lock=*/true, &first), nullptr) << "the old connection";
  TZODAVEBaseSession* acquired = Table().AcquireSession(kMain, handle, /*lock=*/true, &resumer);
  ASSERT_EQ(acquired, &session) << "the connection that resumed it";
  Table().UnlockSession(*acquired);
  // Without a worker the owner is not compared. The call still locks the session, hence the unlock
  // that follows.
  EXPECT_NE(Table().AcquireSession(kMain, handle, /*lock=*/true), nullptr) << "an inspection asks for any connection";
  Table().UnlockSession(session);
  ExpectCountsMatchSessions();
}

// A connection's logout that comes only after the administrator removed its session, when a new connection has
// taken the freed handle meanwhile, leaves the new connection's session alone; that connection's own logout ends it.
TEST_F(Sessions, ALateLogoutLeavesTheSessionThatTookItsHandleAlone) {
  FakeWorker first(*manager_), next(*manager_, "PC-9 1");
  const uint32_t handle = HandleOf(Connect(first, "Anna"));
  ASSERT_TRUE(Table().RemoveSession(kMain, handle)) << "the administrator's remove";
  TZODAVEServerSession& taken = Connect(next, "Anna");
  // ASSERT, because the rest proves something only if the handle was really reused; with a
  // different handle the late logout would miss for a trivial reason.
  ASSERT_EQ(HandleOf(taken), handle) << "the freed handle is taken again";
  // Differs from the later successful call only in the worker, so the worker is what protects the
  // new session.
  EXPECT_FALSE(Table().RemoveSession(kMain, handle, &first)) << "the first connection's late logout";
  EXPECT_TRUE(taken.Connected());
  EXPECT_FALSE(next.Closed());
  EXPECT_EQ(Table().SessionCount(), 1);
  ExpectCountsMatchSessions();
  EXPECT_TRUE(Table().RemoveSession(kMain, handle, &next)) << "its own logout";
  EXPECT_EQ(Table().SessionCount(), 0);
  ExpectCountsMatchSessions();
}

// A session without a user cannot be resumed later, so the disconnect removes it at once, where a
// logged-in one would stay as a dead session.
TEST_F(Sessions, SessionThatNeverLoggedInGoesWithItsConnection) {
  int logouts = 0;
  rig_.engine.OnServerLogout = [&logouts](std::unique_ptr<rtl::Object>&) { ++logouts; };
  FakeWorker worker(*manager_);
  const uint32_t handle = HandleOf(Connect(worker));
  EXPECT_EQ(Table().SessionCount(), 1);
  EXPECT_EQ(Table().ConnectedSessionCount(), 1);
  EXPECT_TRUE(Table().DisconnectSession(kMain, handle, &worker));
  EXPECT_EQ(Table().SessionCount(), 0);
  EXPECT_EQ(Table().ConnectedSessionCount(), 0);
  EXPECT_EQ(logouts, 1) << "the host is told of the logout";
  // The session went with the first disconnect, so a repeated one finds nothing and reports false
  // without raising.
  EXPECT_FALSE(Table().DisconnectSession(kMain, handle, &worker)) << "gone";
}

// With 70 dead sessions and a maximum of 64, the sweep has to remove 6, and these must be the last
// six handles given out.
TEST_F(Sessions, SweepRemovesTheHighestHandlesBeyondMaxDeadSessions) {
  std::vector<std::unique_ptr<FakeWorker>> workers;
  std::vector<int32_t> handles;
  for (int i = 0; i < 70; ++i) {
    workers.push_back(std::make_unique<FakeWorker>(*manager_));
    handles.push_back(Connect(*workers.back(), "Anna").Handle());
    // Disconnecting inside the loop keeps Anna at one connection at a time, within her maximum of
    // 2, while the dead sessions pile up.
    ASSERT_TRUE(Table().DisconnectSession(kMain, static_cast<uint32_t>(handles.back()), workers.back().get()));
  }
  Table().RemoveDeadSessions();
  // Compares order as well as content, so it relies on the table listing sessions by ascending
  // handle and on new handles growing.
  EXPECT_EQ(SessionIDs(), std::vector<int32_t>(handles.begin(), handles.begin() + 64));
  EXPECT_EQ(rig_.log.OfType(leDeadSession).size(), 6u);
  // A second sweep finds exactly 64, which is not beyond the maximum, so it must leave all of
  // them.
  Table().RemoveDeadSessions();
  EXPECT_EQ(Table().SessionCount(), 64) << "nothing more, and none expires with DeadSessionExpires 0";
}

// The rows pin the limit: a session dead for exactly 60 seconds stays, one dead for 61 goes, and
// with 0 even 30 days make no difference.
TEST_F(Sessions, DeadSessionsExpireByAge) {
  const rtl::TDateTime start = rtl::EncodeDateTime(2026, 3, 2, 10, 0, 0, 0);
  struct Row {
    const char* name;
    uint16_t expires;
    int seconds_later;
    int32_t left;
  };
  const Row rows[] = {
      {"60 seconds, 60 later", 60, 60, 1},
      {"60 seconds, 61 later", 60, 61, 0},
      {"never by age", 0, 86400 * 30, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetServer(100, 64, row.expires);
    // Set before connecting, so that the disconnect falls on the start time and the age seen by
    // the sweep is exactly seconds_later.
    rtl::SetTestClock(start);
    FakeWorker worker(*manager_);
    const uint32_t handle = HandleOf(Connect(worker, "Anna"));
    ASSERT_TRUE(Table().DisconnectSession(kMain, handle, &worker));
    // A TDateTime counts in days, so seconds are divided by 86400; the .0 keeps the division from
    // truncating 60 seconds to 0 days.
    rtl::SetTestClock(start + row.seconds_later / 86400.0);
    Table().RemoveDeadSessions();
    rtl::ClearTestClock();
    EXPECT_EQ(Table().SessionCount(), row.left);
    // Clears a session that survived, so the next row starts with an empty table. After the
    // expired row there is nothing to remove, and the result is ignored.
    Table().RemoveSession(kMain, handle);
  }
}

// An in-memory file of the engine, created and closed (it stays until deleted).
void MakeMemoryFile(TZODAVEEngineManager& engine, const std::string& name) {
  TZODAVEFile* file = nullptr;
  const int32_t handle = engine.CreateFile(name, TZODAVEFileStore::kMemory, {}, file);
  ASSERT_GT(handle, 0) << name;
  ASSERT_EQ(engine.CloseFile(file, TZODAVEFileStore::kMemory, handle), 0);
}

// Callers compare these names with SameText, so a check does not depend on the case in which the
// engine returns them.
std::vector<std::string> MemoryFiles(TZODAVEEngineManager& engine) {
  rtl::StringList names;
  engine.GetFileNames(TZODAVEFileStore::kMemory, "*", true, true, names);
  return names.ToVector();
}

// The first part checks how folder names are formed, the second which folders a deletion reaches.
// Both use the folders by their index in claims, so the rows must keep their order.
TEST_F(Sessions, InMemoryFoldersBelongToUserAndProcess) {
  // regex_match has to match the whole path, so text such as "a/../b" or "*" cannot reach the
  // folder name as separators, parent steps or wildcards.
  const std::regex folder_form("remote/[0-9A-F]{32}");
  struct Claim {
    const char* user;
    const char* process;
  };
  // Rows 0 and 2 differ only in case and must share a folder; row 1 changes the user and row 3 the
  // process. Row 6 claims "*" and is used again for the deletion.
  const Claim claims[] = {{"Anna", "PC-1 1"}, {"Bob", "PC-1 1"},   {"anna", "pc-1 1"}, {"Anna", "PC-1 2"},
                          {"Anna", "a/../b"},  {"Anna", "a\\..\\b"}, {"Anna", "*"},      {"Anna", ""}};
  std::vector<std::string> folders;
  for (const Claim& claim : claims) {
    SCOPED_TRACE(std::string(claim.user) + " " + claim.process);
    FakeWorker worker(*manager_, claim.process);
    TZODAVEServerSession& session = Connect(worker, claim.user);
    std::string path;
    // The odd casing shows that the in-memory database is recognized without regard to case.
    session.SessionManager().DoGetPath("mEmOrY", path);
    EXPECT_TRUE(std::regex_match(path, folder_form)) << path;
    folders.push_back(path);
    // No session is left when the deletion below runs, so the server must still know which user
    // and process text each folder belongs to.
    Table().RemoveSession(kMain, HandleOf(session));
  }
  EXPECT_NE(folders[0], folders[1]) << "two users claiming one process text";
  EXPECT_EQ(folders[0], folders[2]) << "one user's sessions of one process share a folder";
  EXPECT_NE(folders[0], folders[3]);

  // Code 41's deletion: only the calling user's folders whose process text starts with the prefix.
  MakeMemoryFile(rig_.engine, folders[0] + "/orders.dat");
  MakeMemoryFile(rig_.engine, folders[1] + "/orders.dat");
  MakeMemoryFile(rig_.engine, folders[3] + "/orders.dat");
  MakeMemoryFile(rig_.engine, folders[6] + "/orders.dat");
  MakeMemoryFile(rig_.engine, "hosts_own.dat");
  // Of the five files, the prefix takes those in folders 0 and 3 (Anna with "PC-1 1" and "PC-1
  // 2"), matched without case. Bob's has the same process text but another user, folder 6 belongs
  // to "*", and the host's file lies outside the remote folders, so 3 remain.
  Table().DeleteMemoryTables("ANNA", "pc-1");
  const std::vector<std::string> left = MemoryFiles(rig_.engine);
  EXPECT_EQ(left.size(), 3u);
  for (const std::string& name : {folders[1] + "/orders.dat", folders[6] + "/orders.dat", std::string("hosts_own.dat")}) {
    EXPECT_NE(std::find_if(left.begin(), left.end(), [&](const std::string& n) { return rtl::SameText(n, name); }),
              left.end())
        << name;
  }

  // No main-port session left: the sweep deletes every remote in-memory table and the host's own remain.
  Table().RemoveDeadSessions();
  ASSERT_EQ(MemoryFiles(rig_.engine).size(), 1u);
  EXPECT_TRUE(rtl::SameText(MemoryFiles(rig_.engine)[0], "hosts_own.dat"));
}

// Gives 0 when the call raises nothing, so a test can expect success and failure alike. Other
// exception types pass through, and message is written only when an engine error is caught.
uint16_t ErrorCodeOf(const std::function<void()>& call, std::string* message = nullptr) {
  try {
    call();
  } catch (const EZODAVEEngineError& e) {
    if (message != nullptr) *message = e.what();
    return e.ErrorCode();
  }
  return 0;
}

// A cursor that stands for any of a session's cursors.
class StubCursor final : public TZODAVEDatabaseCursor {
 public:
  int32_t RemoteID() const override { return 0; }
  void Reset() override {}
  void SetEventHandlers(const TZODAVECursorEventHandlers&) override {}
};

TEST_F(Sessions, PathsAndRightsFollowTheConfiguration) {
  FakeWorker anna_worker(*manager_), admin_worker(*manager_);
  TZODAVEServerSession& anna = Connect(anna_worker, "Anna");
  TZODAVEServerSession& admin = Connect(admin_worker, "Admin");
  TZODAVESessionManager& engine_session = anna.SessionManager();

  struct RightsRow {
    TZODAVEServerSession* session;
    const char* database;
    uint32_t rights;
  };
  // 2047 has the eleven lowest bits set, the full rights that the in-memory database gives Anna
  // and Sales gives Admin. Anna gets 1 on Sales, just the read right granted in SetUp, and an
  // unknown database gives 0 instead of raising.
  const RightsRow rows[] = {{&anna, "Memory", 2047}, {&anna, "MEMORY", 2047}, {&anna, "Sales", 1},
                            {&anna, "Nowhere", 0},    {&admin, "Sales", 2047}};
  for (const RightsRow& row : rows) {
    SCOPED_TRACE(row.database);
    // Starts at a value no row expects, so a call that never sets the rights fails.
    uint32_t rights = 99;
    row.session->SessionManager().DoGetRights(row.database, rights);
    EXPECT_EQ(rights, row.rights);
  }
  std::string path;
  engine_session.DoGetPath("sales", path);
  EXPECT_EQ(path, rig_.dir.path());
  std::string message;
  // Unlike the rights query, asking for the path of an unknown database raises, and the message
  // has to name that database.
  EXPECT_EQ(ErrorCodeOf([&] { engine_session.DoGetPath("Nowhere", path); }, &message), ZODAVE_REMOTENODB);
  EXPECT_NE(message.find("Nowhere"), std::string::npos) << message;

  TZODAVEDatabaseManager& database = engine_session.OpenDatabase("Sales", rig_.dir.path(), false);
  // The mask holds only the bit of the read right, so the read check passes and the insert check
  // raises, naming both user and database.
  database.SetServerRights(1 << kRightRead);
  EXPECT_EQ(ErrorCodeOf([&] { engine_session.DoCheckRights(database, kRightRead); }), 0);
  EXPECT_EQ(ErrorCodeOf([&] { engine_session.DoCheckRights(database, kRightInsert); }, &message), ZODAVE_REMOTENOTAUTH);
  EXPECT_NE(message.find("'Anna'"), std::string::npos) << message;
  EXPECT_NE(message.find("'Sales'"), std::string::npos) << message;

  StubCursor cursor;
  const int32_t cursor_handle = anna.AddCursor(cursor);
  EXPECT_EQ(anna.FindCursor(cursor_handle), &cursor);
  EXPECT_EQ(admin.FindCursor(cursor_handle), nullptr) << "another session's cursor handle finds nothing";
  EXPECT_EQ(anna.FindCursor(0), nullptr);
  // The engine passes the cursor itself and not its handle, so the session has to find the table
  // entry by the object.
  engine_session.DoRemoveCursor(cursor);
  EXPECT_EQ(anna.FindCursor(cursor_handle), nullptr) << "the engine's removal takes it out of the table";
}

// Connects racing for the last places of MaxConnections: exactly that many pass.
TEST_F(Sessions, ConcurrentConnectsDoNotPassMaxConnections) {
  SetServer(/*max_connections=*/5, 64, 0);
  constexpr int kThreads = 8;
  std::vector<std::unique_ptr<FakeWorker>> workers;
  // All workers exist before the first thread starts, so the threads only read the vector while it
  // no longer grows.
  for (int i = 0; i < kThreads; ++i) workers.push_back(std::make_unique<FakeWorker>(*manager_));
  std::atomic<int> passed{0};
  // Holds the threads back until all are created, so that their connects overlap as much as
  // possible.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The index is captured by value because the loop changes it; the rest is captured by
    // reference and outlives the threads, which are joined below.
    threads.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      // A refused connect returns null, so only the connects that pass are counted and have a
      // session to unlock.
      if (TZODAVEBaseSession* session = Table().ConnectSession(kMain, *workers[i])) {
        ++passed;
        Table().UnlockSession(*session);
      }
    });
  }
  go.store(true);
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(passed.load(), 5);
  EXPECT_EQ(Table().ConnectedSessionCount(), 5);
  // With all five places taken, the check reports that no further connection fits.
  EXPECT_FALSE(Table().CheckMaxConnections());
}

}  // namespace
}  // namespace orvelle::db
