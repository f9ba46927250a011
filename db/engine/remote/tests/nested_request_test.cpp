// A request made inside another request's callback wait (a record filter's client reading a BLOB of the record it
// is asked about) builds its frame in the client's request buffer, where the waiting request's finished frame was
// kept for a resend. When the connection then drops, the waiting request must not be sent again from that buffer:
// the scripted server (fake_server.h) sees what comes after the reconnect.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>

#include "db/engine/errors/error_codes.h"
#include "db/engine/remote/remote_client.h"
#include "db/engine/remote/remote_request.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/remote/tests/client_rig.h"
#include "db/engine/remote/tests/fake_server.h"

namespace orvelle::db {
namespace {

using client_rig::ClientRig;
using client_rig::ErrorOf;
using fake_server::AcceptConnectAndLogin;
using fake_server::AcceptReconnect;
using fake_server::FakeConnection;
using fake_server::FakeServer;
using fake_server::Params;

constexpr uint16_t kProgressCallback = 2;

TEST(NestedRequest, ARequestWaitingOnItsCallbackIsNotResentAfterAnotherWasMadeInsideTheWait) {
  // The waiting request may be repeated (a record read); the one made inside the wait may not.
  std::atomic<int> after_reconnect{-1};
  FakeServer server([&](FakeConnection& peer, int index) {
    if (index == 0) {
      ASSERT_TRUE(AcceptConnectAndLogin(peer));
      ASSERT_EQ(peer.Read().code, REQUEST_GETNEXTRECORD);
      peer.Reply(ZODAVE_REMOTECALLBACK, Params().Word(kProgressCallback).Word(50));
      ASSERT_EQ(peer.Read().code, REQUEST_OPENBLOB);
      peer.Reply(0);
      return;  // The connection drops before the record read is answered.
    }
    ASSERT_TRUE(AcceptReconnect(peer));
    after_reconnect.store(peer.Read().code);
    peer.Reply(0);
    peer.WaitForClose();
  });
  ClientRig rig(server.port());
  rig.client->Connect();
  rig.client->Login();
  int inner_result = -1;
  EXPECT_EQ(ErrorOf([&] {
              TZODAVERemoteRequest outer(*rig.client, REQUEST_GETNEXTRECORD);
              outer.Params().PackValue<int32_t>(1);
              outer.SendReceive([&](uint16_t type, TZODAVEFrameReader&, TZODAVECallbackAnswer&) {
                if (type != kProgressCallback) return false;
                TZODAVERemoteRequest inner(*rig.client, REQUEST_OPENBLOB);
                inner.Params().PackValue<int32_t>(1);
                inner.SendReceive();
                inner_result = inner.ResultCode();
                return true;
              });
            }),
            ZODAVE_REMOTECOMMLOST);
  EXPECT_EQ(inner_result, 0);
  // The next request is the first the server gets after the reconnect: nothing was sent again.
  EXPECT_EQ(ErrorOf([&] { rig.client->AddPassword("a"); }), 0);
  EXPECT_EQ(after_reconnect.load(), REQUEST_ADDPASSWORD);
}

}  // namespace
}  // namespace orvelle::db
