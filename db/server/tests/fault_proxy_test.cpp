// The fault proxy between a raw client and a raw server of this test, where every byte that passes can be counted:
// a cut lets exactly the chosen bytes of the chosen message through and then ends both sides; a held direction
// keeps its messages until released while the other flows; a delay holds each message back; the hook changes and
// drops messages; a stream that frames nothing, and a message its sender ends inside, pass as they came. Then
// between the remote client and the server program: an encrypted session passes unchanged, every message framed
// by its plain prefix, and a reply cut off costs the client one reconnect through the proxy, after which it asks
// again and gets its answer.
#include "support/fault_proxy.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "db/engine/remote/tests/dbserver_run.h"
#include "db/engine/remote/tests/fake_server.h"
#include "db/engine/remote/tests/session_rig.h"
#include "db/engine/session/remote_administration.h"
#include "db/lib/net/tests/loopback_support.h"

namespace orvelle::db {
namespace {

using fake_server::Frame;
using test_support::FaultProxy;
using test_support::ProxyDirection;
using test_support::ProxyMatch;
using test_support::ProxyMessage;

constexpr uint16_t kServerName = 1090;  // Codes the raw ends exchange; the proxy reads only the header.
constexpr uint16_t kDateTime = 1240;
constexpr uint16_t kUTCDateTime = 1250;
constexpr uint16_t kCallback = 11284;

// Reads until `size` bytes came or the sender ended.
std::string ReadUpTo(int fd, size_t size) {
  std::string bytes(size, '\0');
  size_t have = 0;
  while (have < size) {
    const ssize_t got = ::recv(fd, bytes.data() + have, size - have, 0);
    if (got <= 0) break;
    have += static_cast<size_t>(got);
  }
  bytes.resize(have);
  return bytes;
}

// Reads until the sender ends.
std::string ReadToEnd(int fd) {
  std::string bytes;
  char chunk[4096];
  for (ssize_t got; (got = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) bytes.append(chunk, static_cast<size_t>(got));
  return bytes;
}

bool DataWaiting(int fd) {
  pollfd entry{.fd = fd, .events = POLLIN, .revents = 0};
  return ::poll(&entry, 1, 0) > 0;
}

// The two raw ends of one connection through the proxy: the client's, and the one this test's listener accepted
// from the proxy. Reads give up after a minute (a failure, never a hang).
struct Ends {
  Ends(const FaultProxy& proxy, loopback::RawListener& listener)
      : client(loopback::RawConnect(proxy.port())), server(listener.Accept()) {
    const timeval minute{.tv_sec = 60, .tv_usec = 0};
    for (int fd : {client.get(), server.get()}) setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &minute, sizeof minute);
  }
  loopback::Descriptor client;
  loopback::Descriptor server;
};

std::string Bytes(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

struct CutCase {
  const char* name;
  ProxyDirection direction;
  ProxyMatch match;
  size_t bytes;        // How much of the chosen message goes through.
  size_t server_gets;  // Bytes of the second request the server receives.
  size_t client_gets;  // Bytes the client receives after the first reply (a callback of 32 bytes, then the reply).
};

TEST(FaultProxy, ACutLetsTheChosenBytesThroughAndEndsBothSides) {
  const std::string request = Frame(0, kServerName, "");
  const std::string reply = Frame(0, 0, "ok");
  const std::string second = Frame(0, kDateTime, std::string(40, 'b'));  // 72 bytes.
  const std::string callback = Frame(0, kCallback, std::string(2, '\x07'));  // 32 bytes.
  const std::string second_reply = Frame(0, 0, std::string(100, 'r'));  // 128 bytes.
  const CutCase cases[] = {
      {"inside a request", ProxyDirection::kToServer, test_support::RequestCoded(kDateTime), 30, 30, 0},
      {"a whole request, then the end", ProxyDirection::kToServer, test_support::RequestCoded(kDateTime), 1000, 72,
       0},
      {"after a request, before its reply", ProxyDirection::kToClient, test_support::ReplyTo(kDateTime), 0, 72, 32},
      {"inside the reply's header", ProxyDirection::kToClient, test_support::ReplyTo(kDateTime), 24, 72, 32 + 24},
      {"inside the reply's parameters", ProxyDirection::kToClient, test_support::ReplyTo(kDateTime), 100, 72,
       32 + 100},
      {"at a callback", ProxyDirection::kToClient, test_support::CallbackDuring(kDateTime), 0, 72, 0},
      {"inside a callback's prefix", ProxyDirection::kToClient, test_support::CallbackDuring(kDateTime), 10, 72, 10},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.name);
    loopback::RawListener listener;
    FaultProxy proxy(listener.port());
    ASSERT_NE(proxy.port(), 0);
    proxy.CutAt(c.direction, c.match, c.bytes);
    Ends ends(proxy, listener);
    ASSERT_TRUE(loopback::SendAll(ends.client.get(), request));
    EXPECT_EQ(ReadUpTo(ends.server.get(), request.size()), request) << "the first exchange passes whole";
    ASSERT_TRUE(loopback::SendAll(ends.server.get(), reply));
    EXPECT_EQ(ReadUpTo(ends.client.get(), reply.size()), reply);

    ASSERT_TRUE(loopback::SendAll(ends.client.get(), second));
    const std::string got = ReadUpTo(ends.server.get(), second.size());
    EXPECT_EQ(got, second.substr(0, c.server_gets));
    if (got.size() == second.size()) loopback::SendAll(ends.server.get(), callback + second_reply);
    EXPECT_EQ(ReadToEnd(ends.client.get()), (callback + second_reply).substr(0, c.client_gets));
    EXPECT_EQ(ReadToEnd(ends.server.get()), "") << "the server's side ends too";
    EXPECT_EQ(proxy.cuts(), 1);
    loopback::WaitUntil([&] { return proxy.open_connections() == 0; }, "the connection relayed no more");
  }
}

TEST(FaultProxy, AHeldDirectionKeepsItsMessagesUntilReleasedWhileTheOtherFlows) {
  loopback::RawListener listener;
  FaultProxy proxy(listener.port());
  std::atomic<int> replies_seen{0};
  proxy.SetHook([&](ProxyMessage& message) {
    if (message.direction == ProxyDirection::kToClient) ++replies_seen;
  });
  Ends ends(proxy, listener);
  const std::string request = Frame(0, kServerName, "");
  const std::string reply = Frame(0, 0, "held");
  const std::string second = Frame(0, kDateTime, "");

  proxy.Hold(ProxyDirection::kToClient);
  ASSERT_TRUE(loopback::SendAll(ends.client.get(), request));
  EXPECT_EQ(ReadUpTo(ends.server.get(), request.size()), request);
  ASSERT_TRUE(loopback::SendAll(ends.server.get(), reply));
  ASSERT_TRUE(loopback::WaitUntil([&] { return replies_seen.load() == 1; }, "the reply in the proxy"));
  EXPECT_FALSE(DataWaiting(ends.client.get())) << "held";
  EXPECT_EQ(proxy.forwarded(ProxyDirection::kToClient), 0);
  ASSERT_TRUE(loopback::SendAll(ends.client.get(), second));
  EXPECT_EQ(ReadUpTo(ends.server.get(), second.size()), second) << "the other direction flows";

  proxy.Release(ProxyDirection::kToClient);
  EXPECT_EQ(ReadUpTo(ends.client.get(), reply.size()), reply);
  // The proxy counts a message once its send returned, which may be after the peer read it.
  EXPECT_TRUE(loopback::WaitUntil([&] { return proxy.forwarded(ProxyDirection::kToClient) == 1; }, "reply counted"));
  EXPECT_TRUE(loopback::WaitUntil([&] { return proxy.forwarded(ProxyDirection::kToServer) == 2; }, "requests counted"));

  // A delay holds each message back at least that long (a lower bound only: a loaded machine adds to it).
  constexpr auto kDelay = std::chrono::milliseconds(300);
  proxy.SetDelay(ProxyDirection::kToServer, kDelay);
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(loopback::SendAll(ends.client.get(), request));
  EXPECT_EQ(ReadUpTo(ends.server.get(), request.size()), request);
  EXPECT_GE(std::chrono::steady_clock::now() - sent, kDelay);
}

TEST(FaultProxy, TheHookChangesAndDropsMessagesAndAStreamThatFramesNothingPassesAsItCame) {
  loopback::RawListener listener;
  FaultProxy proxy(listener.port());
  std::mutex mutex;
  std::vector<uint16_t> codes_seen;  // Guarded by mutex.
  proxy.SetHook([&](ProxyMessage& message) {
    if (message.direction != ProxyDirection::kToServer) return;
    std::lock_guard<std::mutex> lock(mutex);
    codes_seen.push_back(message.Code());
    if (message.Code() == kServerName) {
      const std::string replaced = Frame(0, kUTCDateTime, "neu");
      message.bytes.assign(replaced.begin(), replaced.end());
    } else if (message.Code() == kDateTime) {
      message.bytes.clear();
    }
  });
  Ends ends(proxy, listener);
  const std::string last = Frame(0, 40, std::string(9, 's'));
  ASSERT_TRUE(loopback::SendAll(ends.client.get(), Frame(0, kServerName, "") + Frame(0, kDateTime, "") + last));
  const std::string replaced = Frame(0, kUTCDateTime, "neu");
  EXPECT_EQ(ReadUpTo(ends.server.get(), replaced.size() + last.size()), replaced + last)
      << "changed, dropped, passed";

  // A prefix announcing -5 bytes frames nothing: it and all that follows pass as they come, a whole message too.
  std::string stray(reinterpret_cast<const char*>(fake_server::kDefaultSignature), 16);
  fake_server::PutInt32(stray, -5);
  stray += "0123456789";
  ASSERT_TRUE(loopback::SendAll(ends.client.get(), stray));
  EXPECT_EQ(ReadUpTo(ends.server.get(), stray.size()), stray);
  ASSERT_TRUE(loopback::SendAll(ends.client.get(), last));
  EXPECT_EQ(ReadUpTo(ends.server.get(), last.size()), last);
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(codes_seen, (std::vector<uint16_t>{kServerName, kDateTime, 40})) << "the hook sees framed messages only";
  }

  // The other direction is still framed; a message its sender ends inside arrives as far as it came, then the end.
  const std::string reply = Frame(0, 0, std::string(50, 'x'));
  ASSERT_TRUE(loopback::SendAll(ends.server.get(), reply.substr(0, 45)));
  ::shutdown(ends.server.get(), SHUT_WR);
  EXPECT_EQ(ReadToEnd(ends.client.get()), reply.substr(0, 45));
  EXPECT_EQ(proxy.cuts(), 0);
}

int32_t TotalOf(const std::vector<uint8_t>& bytes) { return fake_server::GetInt32(bytes.data() + 16); }

TEST(FaultProxy, AnEncryptedSessionPassesAndALostReplyCostsOneReconnectThroughTheProxy) {
  server_test::Dbserver server;
  ORVELLE_REQUIRE_SERVER(server);
  FaultProxy proxy(server.main_port());
  std::mutex mutex;
  std::vector<ProxyMessage> seen;
  proxy.SetHook([&](ProxyMessage& message) {
    std::lock_guard<std::mutex> lock(mutex);
    seen.push_back(message);
  });
  session_rig::SessionRig rig(proxy.port(), "Admin", server_test::kAdminPassword);
  rig.session.SetIsEncrypted(true);
  rig.Open();
  TZODAVERemoteAdministration& administration = rig.session.RemoteAdministration();
  const std::string name = administration.GetRemoteServerName();
  EXPECT_FALSE(name.empty());

  // The next reply on the first connection is lost: the client reconnects through the proxy, resumes its session
  // and asks again (a read may go twice).
  proxy.CutAt(ProxyDirection::kToClient, [](const ProxyMessage& message) { return message.connection == 0; }, 0);
  EXPECT_EQ(administration.GetRemoteServerName(), name);
  EXPECT_EQ(proxy.cuts(), 1);
  EXPECT_EQ(proxy.connections(), 2);
  rig.session.Logout();
  ASSERT_TRUE(loopback::WaitUntil([&] { return proxy.open_connections() == 0; }, "both connections ended"));

  std::lock_guard<std::mutex> lock(mutex);
  std::vector<const ProxyMessage*> first_client, second_client;
  for (const ProxyMessage& message : seen) {
    SCOPED_TRACE(testing::Message() << "connection " << message.connection << " message " << message.index);
    EXPECT_EQ(static_cast<size_t>(TotalOf(message.bytes)), message.bytes.size()) << "framed by its prefix";
    EXPECT_EQ(message.bytes.size() % 8, 0u);
    if (message.direction == ProxyDirection::kToServer) {
      (message.connection == 0 ? first_client : second_client).push_back(&message);
    }
  }
  ASSERT_GE(first_client.size(), 3u);
  ASSERT_GE(second_client.size(), 2u);
  EXPECT_EQ(first_client[0]->Code(), 0) << "the connect request travels in clear";
  EXPECT_NE(first_client[1]->Code(), 20) << "the login is enciphered from byte 20";
  EXPECT_EQ(second_client[0]->Code(), 10) << "the reconnect request travels in clear";
  EXPECT_EQ(Bytes(second_client[1]->bytes), Bytes(first_client.back()->bytes))
      << "the request whose reply was lost goes again byte for byte (enciphered alike)";
}

}  // namespace
}  // namespace orvelle::db
