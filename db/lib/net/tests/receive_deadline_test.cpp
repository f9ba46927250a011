// The receive time-out of the socket wrapper (ReceiveWithin) against plain POSIX peers on 127.0.0.1: bytes that
// arrive are taken at once, silence ends the receive with kReceiveTimedOut after the time-out and leaves the socket
// open (also while signals keep interrupting the wait), a look without waiting, the peer's close and reset, a close
// from another thread that ends a blocked receive, and a plain receive after a timed one that waits without limit.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "db/lib/net/socket_errors.h"
#include "db/lib/net/socket_wrapper.h"
#include "db/lib/net/tests/loopback_support.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace orvelle::db {
namespace {

using loopback::Descriptor;
using loopback::ElapsedMs;
using loopback::RawListener;
using loopback::SendAll;
using loopback::SignalStorm;
using loopback::WaitUntil;
using Clock = std::chrono::steady_clock;

// A wrapper connected to a raw peer.
struct Connection {
  RawListener listener;
  TZODAVEClientSocketWrapper wrapper{kInvalidSocket};
  Descriptor peer;
  std::vector<int32_t> error_codes;  // What the error event saw.

  Connection() {
    wrapper.SetOnErrorEvent([this](TZODAVEBaseObject*, TZODAVESocketWrapper*, TZODAVESocketError error,
                                   int32_t& code) {
      EXPECT_EQ(error, TZODAVESocketError::eeReceive);
      error_codes.push_back(code);
    });
    wrapper.Open("", "127.0.0.1", "", listener.port(), 10000, false);
    peer = listener.Accept();
  }
};

// The receive time-out the socket holds, in milliseconds.
int64_t SocketReceiveTimeoutMs(int fd) {
  timeval value{};
  socklen_t length = sizeof value;
  if (getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, &length) != 0) return -1;
  return static_cast<int64_t>(value.tv_sec) * 1000 + value.tv_usec / 1000;
}

struct ReceiveCase {
  std::string name;
  std::function<void(Descriptor& peer)> peer_does;  // What the peer does before the receive.
  int32_t timeout_ms = 60000;
  bool signals = false;              // Another thread interrupts the receiver with signals all along.
  int32_t result = 0;                // ReceiveWithin's result.
  std::string bytes;                 // What arrived.
  bool waits_the_time_out = false;   // Returns no earlier than the time-out, and not much later.
  bool stays_open = true;
  std::string failure;               // Part of the raised message; empty: nothing raised.
};

TEST(ReceiveDeadline, WaitsAtMostTheTimeOutForTheFirstByte) {
  constexpr int32_t kTimeoutMs = 300;
  const auto send_text = [](std::string text) { return [text](Descriptor& peer) { ASSERT_TRUE(SendAll(peer.get(), text)); }; };
  const std::vector<ReceiveCase> cases = {
      {.name = "bytes that are there come at once", .peer_does = send_text("hello"), .result = 5, .bytes = "hello"},
      {.name = "no more than asked", .peer_does = send_text("hello world, and more"), .result = 16,
       .bytes = "hello world, and"},
      {.name = "silence: timed out, the socket stays open", .peer_does = [](Descriptor&) {}, .timeout_ms = kTimeoutMs,
       .result = kReceiveTimedOut, .waits_the_time_out = true},
      {.name = "signals during the wait neither end it early nor prolong it", .peer_does = [](Descriptor&) {},
       .timeout_ms = kTimeoutMs, .signals = true, .result = kReceiveTimedOut, .waits_the_time_out = true},
      {.name = "a look without waiting finds nothing", .peer_does = [](Descriptor&) {}, .timeout_ms = 0,
       .result = kReceiveTimedOut},
      {.name = "a look without waiting takes what is there", .peer_does = send_text("abc"), .timeout_ms = 0,
       .result = 3, .bytes = "abc"},
      {.name = "the peer closes: 0", .peer_does = [](Descriptor& peer) { shutdown(peer.get(), SHUT_WR); }, .result = 0},
      {.name = "the peer resets: the receive error, the socket closed",
       .peer_does = [](Descriptor& peer) {
         loopback::ResetOnClose(peer.get());
         peer.Reset();
       },
       .result = 0, .stays_open = false, .failure = "on API 'recv'"},
  };
  for (const ReceiveCase& c : cases) {
    SCOPED_TRACE(c.name);
    Connection connection;
    c.peer_does(connection.peer);
    std::optional<SignalStorm> storm;
    if (c.signals) storm.emplace();
    char buffer[16] = {};
    int32_t result = 99;
    std::string failure;
    const Clock::time_point start = Clock::now();
    try {
      // Bytes sent by the peer may still be on their way: wait for the first of them where the case expects some.
      do {
        result = connection.wrapper.ReceiveWithin(buffer, sizeof buffer, c.timeout_ms);
      } while (result == kReceiveTimedOut && c.result > 0);
    } catch (const EZODAVESocketException& error) {
      failure = error.Message();
    }
    const int64_t waited_ms = ElapsedMs(start);
    const int signals_seen = SignalStorm::Count();
    storm.reset();
    if (c.failure.empty()) {
      EXPECT_EQ(result, c.result);
      EXPECT_EQ(failure, "");
    } else {
      EXPECT_NE(failure.find(c.failure), std::string::npos) << failure;
      EXPECT_EQ(connection.error_codes.size(), 1u);
    }
    if (c.result > 0) {
      EXPECT_EQ(std::string(buffer, static_cast<size_t>(c.result)), c.bytes);
    }
    if (c.waits_the_time_out) {
      EXPECT_GE(waited_ms, kTimeoutMs) << "no earlier than the time-out";
      EXPECT_LT(waited_ms, 30 * kTimeoutMs) << "and not restarted by each signal";
    }
    if (c.signals) {
      EXPECT_GT(signals_seen, 0);
    }
    EXPECT_EQ(connection.wrapper.Connected(), c.stays_open);
    if (c.result == kReceiveTimedOut) {
      EXPECT_TRUE(connection.error_codes.empty()) << "a time-out is no failure";
      // The socket still works.
      ASSERT_TRUE(SendAll(connection.peer.get(), "later"));
      int32_t later = kReceiveTimedOut;
      while (later == kReceiveTimedOut) later = connection.wrapper.ReceiveWithin(buffer, sizeof buffer, 60000);
      EXPECT_EQ(std::string(buffer, static_cast<size_t>(std::max(later, 0))), "later");
    }
  }
}

TEST(ReceiveDeadline, ClosingFromAnotherThreadEndsABlockedReceive) {
  for (const int32_t timeout_ms : {-1, 600000}) {
    SCOPED_TRACE(timeout_ms);
    Connection connection;
    std::atomic<pid_t> receiver_tid{0};
    std::atomic<int32_t> received{99};
    std::thread receiver([&] {
      receiver_tid = static_cast<pid_t>(syscall(SYS_gettid));
      char buffer[8];
      received = connection.wrapper.ReceiveWithin(buffer, sizeof buffer, timeout_ms);
    });
    ASSERT_TRUE(WaitUntil([&] { return receiver_tid.load() != 0 && loopback::ThreadSleeps(receiver_tid.load()); },
                          "the receiver blocked"));
    const Clock::time_point start = Clock::now();
    connection.wrapper.CloseSocket();
    receiver.join();
    EXPECT_LT(ElapsedMs(start), 60000) << "ended by the close, long before its time-out";
    EXPECT_EQ(received.load(), 0);
    EXPECT_EQ(connection.wrapper.Socket(), kInvalidSocket);
    EXPECT_TRUE(connection.error_codes.empty());
  }
}

TEST(ReceiveDeadline, APlainReceiveAfterATimedOneWaitsWithoutLimit) {
  Connection connection;
  char buffer[8];
  EXPECT_EQ(connection.wrapper.ReceiveWithin(buffer, sizeof buffer, 250), kReceiveTimedOut);
  // The system keeps the time-out in its clock ticks (at most 10 ms each), rounded up.
  const int64_t armed_ms = SocketReceiveTimeoutMs(connection.wrapper.Socket());
  EXPECT_GE(armed_ms, 250) << "the socket holds the time-out";
  EXPECT_LT(armed_ms, 260);
  ASSERT_TRUE(SendAll(connection.peer.get(), "x"));
  EXPECT_EQ(connection.wrapper.ReceiveBuffer(buffer, sizeof buffer), 1);
  EXPECT_EQ(SocketReceiveTimeoutMs(connection.wrapper.Socket()), 0) << "ReceiveBuffer has cleared it";
  ASSERT_TRUE(SendAll(connection.peer.get(), "y"));
  EXPECT_EQ(connection.wrapper.ReceiveWithin(buffer, sizeof buffer, -1), 1);
  EXPECT_EQ(SocketReceiveTimeoutMs(connection.wrapper.Socket()), 0) << "no limit";
}

}  // namespace
}  // namespace orvelle::db
