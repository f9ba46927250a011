// Faulty replies of the Python peer (remote_peer.py) to the remote client: a reply that stops half-way asks
// OnTimeout after TimeOut instead of waiting for ever (and waits on when OnTimeout stays connected); a reply with a
// foreign signature, one that announces 2 GB, one whose ResultSize runs past the message and an inflation bomb end
// in an error without the client taking more memory than its limit; an item longer than the room the caller has
// raises 15002 and writes nothing past it (AddressSanitizer watches), and the session goes on working.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "db/engine/errors/error_codes.h"
#include "db/engine/session/remote_administration.h"
#include "platform/testing/env_count.h"
#include "peer_run.h"
#include "session_rig.h"

namespace orvelle::db {
namespace {

using session_rig::SessionRig;
using session_rig::EngineErrorOf;
using peer_test::PeerRun;
using peer_test::StepsOk;

// The peak resident size of this process so far, in KiB.
long PeakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(ClientFaultsPeer, AReplyThatStallsAsksOnTimeoutAfterTimeOut) {
  PeerRun peer("faulty", {{"case", "stall"}, {"password", "geheim"}});
  ORVELLE_REQUIRE_PEER(peer);
  {
    SessionRig rig(peer.port());
    rig.Open();
    rig.session.RemoteConnection().TimeOut = 1;
    int asked = 0;
    rig.session.OnTimeout = [&](bool& stay_connected) {
      ++asked;
      stay_connected = false;
    };
    EXPECT_EQ(EngineErrorOf([&] { rig.session.RemoteAdministration().GetRemoteServerName(); }),
              ZODAVE_REMOTECOMMLOST);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(rig.session.Connected());
  }
  const peer_test::PeerOutcome& outcome = peer.Finish();
  ORVELLE_EXPECT_PEER_STEPS(outcome, StepsOk({"REQUEST_CONNECTPARAMS", "REQUEST_LOGIN", "REQUEST_GETSERVERNAME",
                                              "the client gives up the stalled reply"}));
}

TEST(ClientFaultsPeer, AnOnTimeoutThatStaysConnectedWaitsForTheRestOfTheReply) {
  PeerRun peer("faulty", {{"case", "stall until asked"}, {"password", "geheim"}});
  ORVELLE_REQUIRE_PEER(peer);
  {
    SessionRig rig(peer.port());
    rig.Open();
    rig.session.RemoteConnection().TimeOut = 1;
    int asked = 0;
    rig.session.OnTimeout = [&](bool& stay_connected) {
      if (++asked == 1) peer.Signal("asked");
      stay_connected = true;
    };
    EXPECT_EQ(rig.session.RemoteAdministration().GetRemoteServerName(), "PEER");
    EXPECT_GE(asked, 1);
    rig.session.Logout();
  }
  const peer_test::PeerOutcome& outcome = peer.Finish();
  ORVELLE_EXPECT_PEER_STEPS(outcome, StepsOk({"REQUEST_CONNECTPARAMS", "REQUEST_LOGIN", "REQUEST_GETSERVERNAME",
                                              "signal asked", "REQUEST_LOGOUT", "disconnect"}));
}

// A fault the client meets as a failed exchange: one reconnect, the request again (it is a read), the same fault
// again, and the error. The peer waits for a reconnect until the test stops it.
struct BadReplyCase {
  const char* name;                           // The peer's case.
  std::map<std::string, std::string> values;  // More of the peer's values.
  uint16_t error;                             // What the call raises.
  int rounds;                                 // How often the peer sent the fault: 2 with the one reconnect.
};

TEST(ClientFaultsPeer, BadRepliesEndInAnErrorWithinTheMemoryLimit) {
  const int bomb_mib = test_support::EnvCount("ORVELLE_REMOTE_BOMB_MIB", 64);
  const BadReplyCase cases[] = {
      {.name = "2 GB", .values = {}, .error = ZODAVE_REMOTECOMMLOST, .rounds = 2},
      {.name = "foreign signature", .values = {}, .error = ZODAVE_REMOTECOMMLOST, .rounds = 2},
      {.name = "ResultSize past the message", .values = {}, .error = ZODAVE_REMOTECOMMLOST, .rounds = 2},
      {.name = "inflation bomb",
       .values = {{"bomb_mib", std::to_string(bomb_mib)}},
       .error = ZODAVE_UNCOMPRESS,
       .rounds = 2},
  };
  for (const BadReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::string> values = c.values;
    values["case"] = c.name;
    values["password"] = "geheim";
    PeerRun peer("faulty", values);
    ORVELLE_REQUIRE_PEER(peer);
    const long peak_before = PeakResidentKiB();
    {
      SessionRig rig(peer.port());
      rig.session.RemoteConnection().MaxMessageSize = 1024 * 1024;
      rig.Open();
      EXPECT_EQ(EngineErrorOf([&] { rig.session.RemoteAdministration().GetRemoteServerName(); }), c.error);
    }  // No logout: it would reconnect, and the peer takes a third connection for a fault.
    // The bomb inflates to 64 MiB; the client stops at its 1 MiB limit.
    EXPECT_LT(PeakResidentKiB() - peak_before, 32 * 1024) << "KiB more at the peak";
    peer.Stop();
    std::vector<std::string> steps = {"REQUEST_CONNECTPARAMS", "REQUEST_LOGIN", "REQUEST_GETSERVERNAME"};
    if (c.rounds == 2) steps.insert(steps.end(), {"REQUEST_RECONNECT", "REQUEST_GETSERVERNAME again"});
    steps.push_back("faulty reply sent " + std::to_string(c.rounds) + " times");
    const peer_test::PeerOutcome& outcome = peer.Finish();
    ORVELLE_EXPECT_PEER_STEPS(outcome, StepsOk(steps));
  }
}

TEST(ClientFaultsPeer, AnItemLongerThanTheCallersRoomRaises15002AndTheSessionGoesOn) {
  PeerRun peer("faulty", {{"case", "item longer than the buffer"}, {"password", "geheim"}});
  ORVELLE_REQUIRE_PEER(peer);
  {
    SessionRig rig(peer.port());
    rig.Open();
    TZODAVERemoteAdministration& admin = rig.session.RemoteAdministration();
    EXPECT_EQ(EngineErrorOf([&] { admin.GetRemoteLogRecord(1); }), ZODAVE_UNCOMPRESS) << "1,016 bytes for 416";
    EXPECT_EQ(EngineErrorOf([&] { admin.GetRemoteMainPort(); }), ZODAVE_UNCOMPRESS) << "8 bytes for 4";
    EXPECT_EQ(admin.GetRemoteServerName(), "PEER");
    rig.session.Logout();
  }
  const peer_test::PeerOutcome& outcome = peer.Finish();
  ORVELLE_EXPECT_PEER_STEPS(outcome,
                            StepsOk({"REQUEST_CONNECTPARAMS", "REQUEST_LOGIN", "REQUEST_GETLOGRECORD",
                                     "REQUEST_GETMAINPORT", "REQUEST_GETSERVERNAME", "REQUEST_LOGOUT", "disconnect"}));
}

}  // namespace
}  // namespace orvelle::db
