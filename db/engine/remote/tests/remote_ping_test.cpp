// Pinging: the pings reach the server; a new PingInterval re-arms the one ping thread; pings and requests of two
// threads never interleave inside one exchange; a client destroyed while it pings leaves no thread behind.
// Pings come every second here (the shortest interval), so each test waits for a ping or two.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "db/engine/remote/remote_client.h"
#include "db/engine/remote/tests/client_rig.h"
#include "db/engine/remote/tests/fake_server.h"

namespace orvelle::db {
namespace {

using client_rig::ClientRig;
using client_rig::ThreadCount;
using client_rig::WaitFor;
using fake_server::AcceptConnectAndLogin;
using fake_server::FakeConnection;
using fake_server::FakeMessage;
using fake_server::FakeServer;

constexpr uint16_t kPing = 1;
constexpr uint16_t kRemotePingAddPassword = 80;

// A server that answers every request and counts pings (which get no answer) until the client goes.
struct PingServer {
  std::atomic<int> pings{0};
  std::atomic<int> requests{0};
  std::atomic<bool> broken{false};  // A message did not parse as one whole message.
  FakeServer server{[this](FakeConnection& peer, int) {
    if (!AcceptConnectAndLogin(peer)) return;
    for (;;) {
      FakeMessage message = peer.Read();
      if (message.empty()) return;
      if (message.code == kPing) {
        if (message.param_size != 0 || message.raw.size() != 32) broken = true;
        ++pings;
        continue;
      }
      if (message.code != kRemotePingAddPassword || message.Next().empty()) broken = true;
      ++requests;
      peer.Reply(0);
    }
  }};
};

void StartPinging(ClientRig& rig) {
  rig.connection().Ping = true;
  rig.connection().PingInterval = 1;
  rig.client->Connect();
  rig.client->Login();
}

TEST(RemotePing, PingsArriveAndANewIntervalKeepsOnePingThread) {
  PingServer server;
  const int before = ThreadCount();
  ClientRig rig(server.server.port());
  StartPinging(rig);
  ASSERT_TRUE(WaitFor([&] { return server.pings.load() >= 1; }));
  EXPECT_TRUE(rig.client->PingThreadRunning());
  const int pinging = ThreadCount();
  EXPECT_GT(pinging, before);
  rig.session->SetPingInterval(2);
  rig.session->SetPingInterval(1);
  EXPECT_EQ(ThreadCount(), pinging);  // Re-armed: the same ping thread, one timer thread.
  const int seen = server.pings.load();
  ASSERT_TRUE(WaitFor([&] { return server.pings.load() > seen; }));
  rig.session->SetPing(false);
  EXPECT_FALSE(rig.client->PingThreadRunning());
  EXPECT_FALSE(server.broken.load());
}

TEST(RemotePing, PingsAndRequestsOfTwoThreadsNeverInterleave) {
  PingServer server;
  ClientRig rig(server.server.port());
  StartPinging(rig);
  std::atomic<bool> failed{false};
  const auto work = [&](const std::string& text) {
    // Until two pings went out between the requests (bounded by WaitFor's limit in the main thread).
    for (int i = 0; i < 100000 && server.pings.load() < 2; ++i) {
      try {
        rig.client->AddPassword(text + std::to_string(i));
      } catch (...) {
        failed = true;
        return;
      }
    }
  };
  std::thread first(work, "first");
  std::thread second(work, "second");
  EXPECT_TRUE(WaitFor([&] { return server.pings.load() >= 2; }));
  first.join();
  second.join();
  EXPECT_FALSE(failed.load());
  EXPECT_FALSE(server.broken.load());
  EXPECT_GT(server.requests.load(), 0);
}

TEST(RemotePing, AClientDestroyedWhilePingingLeavesNoThread) {
  PingServer server;
  const int before = ThreadCount();
  {
    ClientRig rig(server.server.port());
    StartPinging(rig);
    ASSERT_TRUE(WaitFor([&] { return server.pings.load() >= 1; }));
  }
  EXPECT_TRUE(WaitFor([&] { return ThreadCount() == before; }));
}

}  // namespace
}  // namespace orvelle::db
