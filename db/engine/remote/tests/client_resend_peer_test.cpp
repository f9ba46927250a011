// When a connection drops in the middle of a request, the remote client reconnects (resuming the server session)
// and sends the request again only where that cannot apply it twice: a request the server never had whole, or one
// whose repetition cannot change the outcome. The Python peer (remote_peer.py) drops the connection at each point
// and checks what comes next: the same request byte for byte, or the test's next request.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/session/remote_administration.h"
#include "db/lib/base/engine_error.h"
#include "peer_run.h"
#include "session_rig.h"

namespace orvelle::db {
namespace {

using session_rig::SessionRig;
using session_rig::Strings;
using peer_test::PeerRun;
using peer_test::StepsOk;

// The peer's description of the user it lets the connection drop under: far more than the socket buffers hold, so
// that the drop comes while the request is still being sent.
constexpr size_t kBigDescription = 16 * 1024 * 1024;

struct PeerResendCase {
  const char* name;  // The peer's case.
  std::function<void(SessionRig&)> calls;
  std::vector<std::string> steps;  // The peer's steps between the login and the logout.
};

const PeerResendCase kResendCases[] = {
    {.name = "while reading",
     .calls =
         [](SessionRig& rig) {
           // (i) The server never had the whole request: it comes again after the reconnect.
           rig.session.RemoteAdministration().AddRemoteUser(
               "Bert", {"bert-1", std::string(kBigDescription, 'd'), false, 3});
         },
     .steps = {"REQUEST_ADDUSER cut while reading", "REQUEST_RECONNECT", "REQUEST_ADDUSER sent again"}},
    {.name = "after reading a repeatable request",
     .calls =
         [](SessionRig& rig) {
           // (ii) A read of the administration: asking again cannot change anything.
           rtl::StringList names;
           rig.session.RemoteAdministration().GetRemoteUserNames(names);
           EXPECT_EQ(Strings(names), (std::vector<std::string>{"Admin", "Anna"}));
         },
     .steps = {"REQUEST_GETUSERNAMES", "REQUEST_RECONNECT", "REQUEST_GETUSERNAMES sent again"}},
    {.name = "after reading another request",
     .calls =
         [](SessionRig& rig) {
           // (ii) The server may have added the user: the session is resumed, the request is not sent again, and
           // the error says that it may have been carried out.
           TZODAVERemoteAdministration& admin = rig.session.RemoteAdministration();
           try {
             admin.AddRemoteUser("Bert", {"bert-1", "Lager", true, 3});
             ADD_FAILURE() << "no error";
           } catch (const EZODAVEEngineError& e) {
             EXPECT_EQ(e.ErrorCode(), ZODAVE_REMOTECOMMLOST);
             EXPECT_NE(e.ErrorMessage().find("may have been carried out"), std::string::npos) << e.ErrorMessage();
           }
           EXPECT_TRUE(rig.session.Connected()) << "the reconnect exchange ran";
           rtl::StringList names;
           admin.GetRemoteUserNames(names);
           EXPECT_EQ(Strings(names), (std::vector<std::string>{"Admin", "Anna", "Bert"}));
         },
     .steps = {"REQUEST_ADDUSER", "REQUEST_RECONNECT", "REQUEST_GETUSERNAMES"}},
    {.name = "after a callback round",
     .calls =
         [](SessionRig& rig) {
           // (iii) After the password callback was answered: the request comes again, not the answer (780).
           TZODAVEDatabaseManager& memory = rig.session.OpenDatabase("Memory", "", /*keep_shared_tables_open=*/true);
           EXPECT_TRUE(memory.TableExists("Kunden", /*open_only=*/false, /*is_temporary=*/false));
           rig.session.CloseDatabase(memory, /*no_remote_call=*/true);
         },
     .steps = {"REQUEST_OPENDATADIR Memory", "REQUEST_TABLEEXISTS", "REQUEST_CALLBACKRESPONSE", "REQUEST_RECONNECT",
               "REQUEST_TABLEEXISTS sent again"}},
};

TEST(ClientResendPeer, ARequestComesAgainOnlyWhereThatCannotApplyItTwice) {
  for (const PeerResendCase& c : kResendCases) {
    SCOPED_TRACE(c.name);
    PeerRun peer("resend", {{"case", c.name}, {"password", "geheim"}});
    ORVELLE_REQUIRE_PEER(peer);
    {
      SessionRig rig(peer.port());
      rig.Open();
      c.calls(rig);
      rig.session.Logout();
    }
    std::vector<std::string> steps = {"REQUEST_CONNECTPARAMS", "REQUEST_LOGIN"};
    steps.insert(steps.end(), c.steps.begin(), c.steps.end());
    steps.insert(steps.end(), {"REQUEST_LOGOUT", "disconnect"});
    const peer_test::PeerOutcome& outcome = peer.Finish();
    ORVELLE_EXPECT_PEER_STEPS(outcome, StepsOk(steps));
  }
}

// A connection the server closed while idle is found closed before the next request goes out: the client
// reconnects first, so even a request that must not go twice is sent once and answered.
TEST(ClientResendPeer, AnIdleCloseIsReconnectedBeforeTheNextRequest) {
  PeerRun peer("idle close", {{"password", "geheim"}});
  ORVELLE_REQUIRE_PEER(peer);
  {
    SessionRig rig(peer.port());
    rig.Open();
    ASSERT_TRUE(peer.WaitForSignal("closed"));
    rig.session.RemoteAdministration().AddRemoteUser("Bert", {"bert-1", "Lager", true, 3});
    rig.session.Logout();
  }
  const peer_test::PeerOutcome& outcome = peer.Finish();
  ORVELLE_EXPECT_PEER_STEPS(outcome, StepsOk({"REQUEST_CONNECTPARAMS", "REQUEST_LOGIN", "REQUEST_RECONNECT",
                                              "REQUEST_ADDUSER", "REQUEST_LOGOUT", "disconnect"}));
}

}  // namespace
}  // namespace orvelle::db
