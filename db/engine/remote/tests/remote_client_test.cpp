// The remote client's connection life and its loops against a scripted server on 127.0.0.1: connect and login as
// a server expects them, rejected logins, server errors with their context, callbacks, reconnecting with the
// resend rule, a connection closed while idle, time-outs, and replies that must not be trusted.
#include "db/engine/remote/remote_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/engine/errors/error_codes.h"
#include "db/engine/remote/tests/client_rig.h"
#include "db/engine/remote/tests/fake_server.h"
#include "db/engine/session/remote_administration.h"
#include "db/lib/os/system_info.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::db {
namespace {

using client_rig::ClientRig;
using client_rig::ErrorOf;
using fake_server::AcceptConnectAndLogin;
using fake_server::AcceptReconnect;
using fake_server::ConnectReply;
using fake_server::FakeConnection;
using fake_server::FakeMessage;
using fake_server::FakeServer;
using fake_server::Params;

// Plays both ends of a connection in one process: a lambda given to FakeServer scripts the
// server's side, while the test body drives a ClientRig against that server's port. The lambda
// runs on the server's thread for each accepted connection, with an index counting from 0, and
// returning from it closes that connection. What a script records is therefore atomic or read
// after Join, and the client closes its end before Join because the script may be waiting for
// that. An ASSERT that fails inside a lambda leaves the lambda, not the test.
constexpr uint16_t kAddPassword = 80;    // Repeatable.
constexpr uint16_t kAddUser = 860;       // Not repeatable.
constexpr uint16_t kCallbackResponse = 780;

TEST(RemoteClient, ConnectAndLoginSendWhatTheServerExpects) {
  std::atomic<int> logins{0};
  // Taken on the test's thread, because the script runs on the server's thread, where the call
  // would give another value.
  const uint32_t client_thread = CurrentThreadID();
  FakeServer server([&](FakeConnection& peer, int) {
    FakeMessage connect = peer.Read();
    ASSERT_EQ(connect.code, 0);
    EXPECT_EQ(connect.compression, 0);
    // The items are read in wire order and each read moves past its item, so Remaining at 0 shows
    // that nothing follows the thread ID.
    EXPECT_EQ(connect.NextValue<int64_t>(), 45100);
    EXPECT_EQ(connect.NextValue<uint8_t>(), 0);
    EXPECT_EQ(connect.Next(), ComputerName() + std::to_string(CurrentProcessID()));
    EXPECT_EQ(connect.NextValue<uint32_t>(), client_thread);
    EXPECT_EQ(connect.Remaining(), 0);
    // 42 comes back below as the session's RemoteID; build number 7 and "uid-1" are values that
    // ConnectReply fills in by itself.
    peer.Reply(0, ConnectReply(45100, 42));
    FakeMessage login = peer.Read();
    ASSERT_EQ(login.code, 20);
    EXPECT_EQ(login.NextValue<int32_t>(), 16);  // "Admin", "pw": 5 + 2 + 2 bytes, rounded up to 8.
    EXPECT_EQ(login.Next().size(), 16u);
    ++logins;
    peer.Reply(0);
    // Holds the connection open until the client disconnects. Returning here would close it while
    // the client's state is still being checked.
    peer.WaitForClose();
  });
  ClientRig rig(server.port());
  int asked = 0;
  // The comma operator counts the call and then returns false. The stored credentials are enough
  // for this login, so the count has to stay 0.
  rig.session->OnLogin = [&](std::string&, std::string&) { return ++asked, false; };
  rig.client->Connect();
  EXPECT_TRUE(rig.client->Connected());
  EXPECT_EQ(rig.session->RemoteID(), 42);
  EXPECT_EQ(rig.client->RemoteEngineVersion(), 45100);
  EXPECT_EQ(rig.client->RemoteEngineBuildNumber(), 7);
  EXPECT_EQ(rig.client->RemoteUniqueID(), "uid-1");
  // The session gives the version as a fraction: 45100 / 10000 = 4.51.
  EXPECT_DOUBLE_EQ(rig.session->RemoteEngineVersion(), 4.51);
  rig.client->Login();
  EXPECT_TRUE(rig.client->LoggedIn());
  EXPECT_EQ(asked, 0);
  rig.client->Disconnect();
  server.Join();
  EXPECT_EQ(logins.load(), 1);
}

TEST(RemoteClient, ThreeRejectedLoginsEndIn11287WithTheCredentialsCleared) {
  FakeServer server([](FakeConnection& peer, int) {
    ASSERT_EQ(peer.Read().code, 0);
    peer.Reply(0, ConnectReply());
    // The three rejections answer one attempt with the stored credentials and two with what
    // OnLogin supplied. A fourth attempt would get no answer, since the script then just waits for
    // the close.
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(peer.Read().code, 20);
      peer.Reply(ZODAVE_REMOTEINVLOGIN);
    }
    peer.WaitForClose();
  });
  ClientRig rig(server.port());
  std::vector<std::string> offered;
  // Both strings are references: on entry they show what the client holds, on return they are what
  // it tries next, here Try1 and then Try2. Two entries in offered for three attempts mean that
  // the handler is not asked again after the last rejection.
  rig.session->OnLogin = [&](std::string& user, std::string& password) {
    offered.push_back(user + "/" + password);
    user = "Try" + std::to_string(offered.size());
    password = "x";
    return true;
  };
  rig.client->Connect();
  std::string message;
  EXPECT_EQ(ErrorOf([&] { rig.client->Login(); }), ZODAVE_REMOTEINVLOGIN);
  // The first attempt used the stored credentials; before each further one OnLogin saw them cleared.
  EXPECT_EQ(offered, (std::vector<std::string>{"/", "/"}));
  EXPECT_TRUE(rig.connection().UserName.empty());
  EXPECT_TRUE(rig.connection().Password.empty());
  EXPECT_FALSE(rig.client->Connected());
  EXPECT_FALSE(rig.client->LoggedIn());
}

TEST(RemoteClient, NoCredentialsAndNoHandlerEndSilentlyDisconnected) {
  FakeServer server([](FakeConnection& peer, int) {
    ASSERT_EQ(peer.Read().code, 0);
    peer.Reply(0, ConnectReply());
    EXPECT_TRUE(peer.Read().empty());  // No login comes.
  });
  ClientRig rig(server.port());
  // Without a user name and without an OnLogin handler the client has nothing to send, so it
  // closes and the script's Read comes back empty.
  rig.connection().UserName.clear();
  rig.client->Connect();
  EXPECT_THROW(rig.client->Login(), rtl::EAbort);
  EXPECT_FALSE(rig.client->Connected());
}

TEST(RemoteClient, ARefusedConnectRaisesTheServersCodeAndAClosedPort11280) {
  FakeServer server([](FakeConnection& peer, int) {
    ASSERT_EQ(peer.Read().code, 0);
    peer.Reply(ZODAVE_REMOTEADDRESSBLOCK);
    peer.WaitForClose();
  });
  ClientRig rig(server.port());
  // The code from the reply is raised unchanged, and the connection is given up with it.
  EXPECT_EQ(ErrorOf([&] { rig.client->Connect(); }), ZODAVE_REMOTEADDRESSBLOCK);
  EXPECT_FALSE(rig.client->Connected());
  server.Join();
  // Nothing listens on this port, so the code raised here is the client's own and not one received
  // in a reply.
  ClientRig nobody(loopback::UnusedPort());
  EXPECT_EQ(ErrorOf([&] { nobody.client->Connect(); }), ZODAVE_REMOTECONNECT);
  EXPECT_FALSE(nobody.client->Connected());
}

TEST(RemoteClient, AServerErrorArrivesWithItsContextAndTheServerLocation) {
  FakeServer server([](FakeConnection& peer, int) {
    ASSERT_TRUE(AcceptConnectAndLogin(peer));
    ASSERT_EQ(peer.Read().code, kAddPassword);
    // The error parameters have a fixed order: eight strings, then the line and the column as
    // 4-byte integers. Each text names its own position, so a shift by one would show up as
    // "field" in ErrorTableName.
    Params error;
    for (const char* text : {"user", "db", "table", "field", "index", "message", "proc", "event"}) error.String(text);
    error.Int32(3).Int32(9);
    peer.Reply(ZODAVE_REMOTENOTADMIN, error);
    peer.WaitForClose();
  });
  ClientRig rig(server.port());
  rig.client->Connect();
  rig.client->Login();
  try {
    rig.client->AddPassword("secret");
    FAIL() << "no error";
  } catch (const EZODAVEEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), ZODAVE_REMOTENOTADMIN);
    // The reply carries no host name; this value comes from the client's side.
    EXPECT_EQ(error.ErrorRemoteName(), "127.0.0.1");
    EXPECT_EQ(error.ErrorUserName(), "user");
    EXPECT_EQ(error.ErrorTableName(), "table");
    EXPECT_EQ(error.ErrorEventName(), "event");
    EXPECT_EQ(error.ErrorLine(), 3);
    EXPECT_EQ(error.ErrorColumn(), 9);
  }
  // An error reply is a complete answer, so the connection stays usable, unlike after a broken
  // exchange.
  EXPECT_TRUE(rig.client->Connected());
}

TEST(RemoteClient, APasswordCallbackIsAnsweredAndTheSameCallReadsTheReply) {
  std::vector<uint8_t> answer;
  FakeServer server([&](FakeConnection& peer, int) {
    ASSERT_TRUE(AcceptConnectAndLogin(peer));
    ASSERT_EQ(peer.Read().code, kAddPassword);
    // The callback arrives where the client expects its reply. The client has to answer it on the
    // same connection and then go on reading, because the reply to AddPassword is sent only after
    // that answer.
    peer.Callback(0);
    FakeMessage response = peer.Read();
    ASSERT_EQ(response.code, kCallbackResponse);
    const std::string flag = response.Next();
    answer.assign(flag.begin(), flag.end());
    peer.Reply(0);
    peer.WaitForClose();
  });
  ClientRig rig(server.port());
  // The handler's true travels back as a single byte of value 1.
  rig.session->SetOnPassword([] { return true; });
  rig.client->Connect();
  rig.client->Login();
  rig.client->AddPassword("x");
  rig.client->Disconnect();
  server.Join();
  EXPECT_EQ(answer, (std::vector<uint8_t>{1}));
}

// How the server drops the connection in a resend case.
enum class Drop {
  kWhileReading,       // After 20 bytes of the request.
  kBeforeAnswer,       // After the whole request, before any answer.
  kAfterCallback,      // After a callback round (the answer read).
};

// Drop and code set a case up, while resent is its expected outcome. False also means that the
// call ends in ZODAVE_REMOTECOMMLOST instead of succeeding.
struct ResendCase {
  const char* name;
  Drop drop;
  uint16_t code;            // kAddPassword (repeatable) or kAddUser (not).
  bool resent;              // The request came again after the reconnect.
};

// A request goes out again if the server cannot have received the whole of it, or if its code is
// repeatable. Code 860 is therefore resent only after the drop while reading, and 80 after each of
// the three drops.
TEST(RemoteClient, ARequestIsSentAgainAfterAReconnectOnlyWhenThatCannotApplyItTwice) {
  const ResendCase cases[] = {
      {"drop while reading, repeatable", Drop::kWhileReading, kAddPassword, true},
      {"drop while reading, not repeatable", Drop::kWhileReading, kAddUser, true},
      {"drop before the answer, repeatable", Drop::kBeforeAnswer, kAddPassword, true},
      {"drop before the answer, not repeatable", Drop::kBeforeAnswer, kAddUser, false},
      {"drop after a callback, repeatable", Drop::kAfterCallback, kAddPassword, true},
      {"drop after a callback, not repeatable", Drop::kAfterCallback, kAddUser, false},
  };
  for (const ResendCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A request the socket cannot take whole while the server stops reading it: the send fails.
    const std::string payload(c.drop == Drop::kWhileReading ? 24u << 20 : 8u, 'p');
    // The raw bytes of the request before and after the reconnect, written on the server's thread.
    std::vector<uint8_t> first;
    std::vector<uint8_t> again;
    std::atomic<bool> reconnected{false};
    FakeServer server([&](FakeConnection& peer, int index) {
      if (index == 0) {
        ASSERT_TRUE(AcceptConnectAndLogin(peer));
        // The script leaves after 20 bytes of a payload of 24 MiB. It never has the whole request,
        // so first stays empty and the later comparison is skipped.
        if (c.drop == Drop::kWhileReading) {
          peer.ReadPrefix();
          return;
        }
        FakeMessage request = peer.Read();
        first = request.raw;
        if (c.drop == Drop::kAfterCallback) {
          peer.Callback(0);
          EXPECT_EQ(peer.Read().code, kCallbackResponse);
        }
        return;  // Dropped.
      }
      // The second connection has to open with code 10, which resumes the session, and not with a
      // new connect (0) and login (20).
      FakeMessage reconnect = peer.Read();
      ASSERT_EQ(reconnect.code, 10);
      reconnected = true;  // Before the answer: the client may be done as soon as it has it.
      peer.Reply(0);
      FakeMessage request = peer.Read();
      // When the client does not resend, its Disconnect ends this Read with an empty message and
      // again stays empty.
      if (request.empty()) return;
      again = request.raw;
      EXPECT_EQ(request.code, c.code);  // Never the callback's answer.
      peer.Reply(0);
      peer.WaitForClose();
    });
    ClientRig rig(server.port());
    rig.session->SetOnPassword([] { return true; });
    rig.client->Connect();
    rig.client->Login();
    std::string message;
    const int code = ErrorOf(
        [&] {
          if (c.code == kAddPassword) {
            rig.client->AddPassword(payload);
          } else {
            rig.client->Administration().AddRemoteUser("U", TZODAVEServerUser{.UserDescription = payload});
          }
        },
        &message);
    // The reconnect is expected in the cases without a resend too: the session is taken up again
    // even though the request is reported as lost.
    EXPECT_TRUE(reconnected.load());
    EXPECT_TRUE(rig.client->Connected());  // The session was resumed.
    rig.client->Disconnect();
    server.Join();  // The server's records are read after its thread ended.
    if (c.resent) {
      EXPECT_EQ(code, 0);
      if (!first.empty()) {
        EXPECT_EQ(again, first);  // Byte for byte.
      }
      EXPECT_FALSE(again.empty());
    } else {
      EXPECT_EQ(code, ZODAVE_REMOTECOMMLOST);
      // The text has to tell the caller that the outcome is unknown, since the server had read the
      // whole request before the drop.
      EXPECT_NE(message.find("may have been carried out"), std::string::npos) << message;
      EXPECT_TRUE(again.empty());
    }
  }
}

TEST(RemoteClient, AConnectionClosedWhileIdleIsTakenUpAgainBeforeTheRequest) {
  FakeServer server([&](FakeConnection& peer, int index) {
    if (index == 0) {
      ASSERT_TRUE(AcceptConnectAndLogin(peer));
      return;  // The server closes the idle connection.
    }
    ASSERT_TRUE(AcceptReconnect(peer));
    FakeMessage request = peer.Read();
    EXPECT_EQ(request.code, kAddUser);
    peer.Reply(0);
    peer.WaitForClose();
  });
  ClientRig rig(server.port());
  rig.client->Connect();
  rig.client->Login();
  // Without this wait the request could be sent before the close is there to be seen. It would
  // then count as possibly carried out, and AddRemoteUser would fail instead of being sent on the
  // new connection.
  ASSERT_TRUE(client_rig::WaitFor([&] { return server.finished() == 1; }));
  // A request that must not run twice goes through: the close was seen before it was sent.
  EXPECT_EQ(ErrorOf([&] { rig.client->Administration().AddRemoteUser("U", {}); }), 0);
}

TEST(RemoteClient, AnOnReconnectThatStopsAskingAbortsEveryLaterReconnectUntilTheNextConnect) {
  // Indexes 0 and 1 belong to the two Connect calls. The refused reconnects are not expected to
  // reach the server.
  FakeServer server([](FakeConnection& peer, int index) {
    if (index == 0 || index == 1) {
      ASSERT_TRUE(AcceptConnectAndLogin(peer));
      return;  // Closes at once.
    }
  });
  ClientRig rig(server.port());
  int asked = 0;
  // The two flags act separately: continue_connecting refuses this reconnect, and stop_asking
  // makes the refusal hold for later ones without another call.
  rig.session->OnReconnect = [&](bool& continue_connecting, bool& stop_asking) {
    ++asked;
    continue_connecting = false;
    stop_asking = true;
  };
  rig.client->Connect();
  rig.client->Login();
  ASSERT_TRUE(client_rig::WaitFor([&] { return server.accepted() == 1; }));
  rig.client->ChaosDisconnect();
  EXPECT_EQ(ErrorOf([&] { rig.client->AddPassword("a"); }), ZODAVE_REMOTECOMMLOST);
  // Fails like the call before it, but without asking the handler, so asked stays at 1.
  EXPECT_EQ(ErrorOf([&] { rig.client->AddPassword("a"); }), ZODAVE_REMOTECOMMLOST);
  EXPECT_EQ(asked, 1);
  rig.client->Disconnect();
  rig.client->Connect();  // Asks again from here on.
  rig.client->Login();
  rig.client->ChaosDisconnect();
  EXPECT_EQ(ErrorOf([&] { rig.client->AddPassword("a"); }), ZODAVE_REMOTECOMMLOST);
  EXPECT_EQ(asked, 2);
}

TEST(RemoteClient, TraceRecordsAndProgressReportEachStepAndAFailingTraceHandlerStopsNothing) {
  const std::string big(300000, 'b');  // A reply of several chunks.
  FakeServer server([&](FakeConnection& peer, int) {
    ASSERT_TRUE(AcceptConnectAndLogin(peer));
    ASSERT_EQ(peer.Read().code, kAddPassword);
    peer.Reply(0, Params().String(big));
    peer.WaitForClose();
  });
  ClientRig rig(server.port());
  rig.connection().Tracing = true;
  std::vector<TZODAVETraceRecord> records;
  // The record is stored before the throw, so the list is complete although each call of the
  // handler fails.
  rig.session->OnTrace = [&](const TZODAVETraceRecord& record) {
    records.push_back(record);
    throw std::runtime_error("a failing trace handler");
  };
  std::vector<uint16_t> received;
  rig.session->OnReceive = [&](int32_t, uint16_t percent) { received.push_back(percent); };
  rig.client->Connect();
  rig.connection().Host = std::string(300, 'h');  // Named in the records (cut to 255 bytes), never looked up.
  rig.client->Login();
  // Drops the percentages reported up to the login, so that the list starts with the 0 of the
  // large reply.
  received.clear();
  rig.client->AddPassword("p");
  rig.client->Disconnect();
  // Connect gives one record, login and AddPassword two each, and Disconnect one: 1 + 2 + 2 + 1 =
  // 6.
  ASSERT_GE(records.size(), 6u);
  EXPECT_EQ(records[0].EventType, 0);  // Connect, then the two exchanges' request and reply records.
  // Counted from the end: the last record is the disconnect, the one before it the reply, and the
  // third from last the request.
  const TZODAVETraceRecord& request = records[records.size() - 3];
  EXPECT_EQ(request.EventType, 3);
  EXPECT_EQ(request.RemoteRequestID, kAddPassword);
  EXPECT_EQ(request.RemoteRequestName, "REQUEST_ADDPASSWORD");
  // 27 header bytes, 4 for the length of the string and 1 for "p" make 32.
  EXPECT_EQ(request.RemoteRequestSize, 32u);
  EXPECT_EQ(request.RemoteHost.size(), 255u);
  const TZODAVETraceRecord& reply = records[records.size() - 2];
  EXPECT_EQ(reply.EventType, 4);
  EXPECT_EQ(reply.RemoteReplySize, static_cast<uint32_t>(27 + 4 + big.size()));
  EXPECT_EQ(records.back().EventType, 2);
  // 20 progress steps: 0 %, then every rise of 5 or more, then 100 %.
  ASSERT_GE(received.size(), 3u);
  EXPECT_EQ(received.front(), 0);
  EXPECT_EQ(received.back(), 100);
  // Leaves out the first rise and the last one, since the closing step to 100 may be smaller than
  // 5. The subtraction is done in int, so a percentage that fell would give a negative number and
  // fail too.
  for (size_t i = 2; i + 1 < received.size(); ++i) EXPECT_GE(received[i] - received[i - 1], 5);
}

}  // namespace
}  // namespace orvelle::db
