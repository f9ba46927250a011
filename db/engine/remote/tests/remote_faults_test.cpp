// Replies a client must not trust or wait for without end: silence, a reply that stops in its middle, a reply
// announcing 2 GB, a parameter size past the message, a body that inflates past the largest reply, and an item
// longer than the room the caller has. Each ends in an error, with bounded memory and nothing written past a
// buffer (the sanitizers watch), and the client never hangs.
#include <zlib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "db/engine/errors/error_codes.h"
#include "db/engine/remote/remote_client.h"
#include "db/engine/remote/tests/client_rig.h"
#include "db/engine/remote/tests/fake_server.h"
#include "db/engine/session/remote_administration.h"

namespace orvelle::db {
namespace {

using client_rig::ClientRig;
using client_rig::ErrorOf;
using fake_server::AcceptConnectAndLogin;
using fake_server::AcceptReconnect;
using fake_server::FakeConnection;
using fake_server::FakeServer;
using fake_server::Params;

constexpr uint16_t kRemoteFaultsAddPassword = 80;

// The 20 prefix bytes of a message announcing `total` bytes.
std::string Prefix(int32_t total) {
  std::string bytes(reinterpret_cast<const char*>(fake_server::kDefaultSignature), 16);
  fake_server::PutInt32(bytes, total);
  return bytes;
}

TEST(RemoteFaults, SilenceAndAStalledReplyAskOnTimeoutAndEndWithoutAHang) {
  struct Case {
    const char* name;
    bool stall_inside;  // The reply's first 20 bytes come, then nothing.
  };
  for (const Case& c : {Case{"no reply", false}, Case{"stalled inside the reply", true}}) {
    SCOPED_TRACE(c.name);
    FakeServer server([&](FakeConnection& peer, int) {
      ASSERT_TRUE(AcceptConnectAndLogin(peer));
      ASSERT_EQ(peer.Read().code, kRemoteFaultsAddPassword);
      if (c.stall_inside) peer.SendRaw(Prefix(64));
      peer.WaitForClose();
    });
    ClientRig rig(server.port());
    rig.connection().TimeOut = 1;
    int asked = 0;
    rig.session->OnTimeout = [&](bool& stay_connected) {
      ++asked;
      stay_connected = asked < 2;  // Sits out the first time-out, gives up at the second.
    };
    rig.client->Connect();
    rig.client->Login();
    EXPECT_EQ(ErrorOf([&] { rig.client->AddPassword("a"); }), ZODAVE_REMOTECOMMLOST);
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(rig.client->Connected());
  }
}

struct BadReply {
  const char* name;
  std::string (*bytes)();  // The reply sent for each request.
  int error;               // What the request ends in after the one resend.
};

std::string AnnouncesTwoGigabytes() { return Prefix(0x7FFFFFF8) + std::string(12, '\0'); }

std::string ResultSizePastTheMessage() {
  std::string reply = fake_server::Frame(0, 0, "");  // 32 bytes that claim 4,000 parameter bytes.
  std::string size;
  fake_server::PutInt32(size, 4000);
  return reply.replace(23, 4, size);
}

std::string InflationBomb() {
  const std::string zeros(4u << 20, '\0');  // 4 MiB of zeros; the client accepts 1 MiB.
  uLongf size = compressBound(zeros.size());
  std::string body(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(body.data()), &size, reinterpret_cast<const Bytef*>(zeros.data()),
                      zeros.size(), 6),
            Z_OK);
  body.resize(size);
  return fake_server::Frame(6, 0, body);
}

TEST(RemoteFaults, RepliesThatBreakTheirBoundsCostTheConnectionAndOneResend) {
  const BadReply cases[] = {
      {"a reply announcing 2 GB", AnnouncesTwoGigabytes, ZODAVE_REMOTECOMMLOST},
      {"a parameter size past the message", ResultSizePastTheMessage, ZODAVE_REMOTECOMMLOST},
      {"a body that inflates past the largest reply", InflationBomb, ZODAVE_UNCOMPRESS},
  };
  for (const BadReply& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> sent{0};
    FakeServer server([&](FakeConnection& peer, int index) {
      if (index == 0) {
        ASSERT_TRUE(AcceptConnectAndLogin(peer));
      } else {
        ASSERT_TRUE(AcceptReconnect(peer));
      }
      ASSERT_EQ(peer.Read().code, kRemoteFaultsAddPassword);
      ++sent;
      peer.SendRaw(c.bytes());
      peer.WaitForClose();
    });
    ClientRig rig(server.port());
    rig.connection().MaxMessageSize = 1 << 20;
    rig.client->Connect();
    rig.client->Login();
    // The first bad reply costs the connection and one resend; the second ends the request.
    EXPECT_EQ(ErrorOf([&] { rig.client->AddPassword("a"); }), c.error);
    EXPECT_EQ(sent.load(), 2);
  }
}

TEST(RemoteFaults, AnItemLongerThanTheCallersRoomRaises15002) {
  FakeServer server([](FakeConnection& peer, int) {
    ASSERT_TRUE(AcceptConnectAndLogin(peer));
    ASSERT_EQ(peer.Read().code, 1070);
    peer.Reply(0, Params().Int64(5));  // A log count of 8 bytes where 4 belong.
    ASSERT_EQ(peer.Read().code, 1080);
    peer.Reply(0, Params().Bytes(std::string(500, 'r')));  // A log record of 500 bytes where 416 belong.
    peer.WaitForClose();
  });
  ClientRig rig(server.port());
  rig.client->Connect();
  rig.client->Login();
  EXPECT_EQ(ErrorOf([&] { rig.client->Administration().GetRemoteLogCount(); }), ZODAVE_UNCOMPRESS);
  EXPECT_EQ(ErrorOf([&] { rig.client->Administration().GetRemoteLogRecord(1); }), ZODAVE_UNCOMPRESS);
  EXPECT_TRUE(rig.client->Connected());
}

}  // namespace
}  // namespace orvelle::db
