// The send time-out of the socket wrapper against plain POSIX peers on 127.0.0.1: a peer that reads gets every
// byte, a peer that never reads ends the send with the time-out error after the time-out (also while signals keep
// interrupting the wait), and an error handler that clears the code turns the failure into -1.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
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
using loopback::SignalStorm;
using Clock = std::chrono::steady_clock;

struct DeadlineCase {
  std::string name;
  bool peer_reads = false;     // The peer reads everything; otherwise it never reads.
  bool signals = false;        // Another thread interrupts the sender with signals all along.
  bool clear_code = false;     // The error handler clears the code.
};

TEST(SendDeadline, BoundsASendThatCannotMoveAByte) {
  const std::vector<DeadlineCase> cases = {
      {.name = "a reading peer gets all 8 MiB", .peer_reads = true},
      {.name = "a peer that never reads: the time-out error"},
      {.name = "signals during the wait neither end it early nor prolong it", .signals = true},
      {.name = "a handler that clears the code gets -1", .clear_code = true},
  };
  constexpr int32_t kTimeoutMs = 300;
  constexpr size_t kBytes = 8 << 20;
  for (const DeadlineCase& c : cases) {
    SCOPED_TRACE(c.name);
    RawListener listener;
    TZODAVEClientSocketWrapper wrapper(kInvalidSocket);
    std::vector<int32_t> error_codes;
    wrapper.SetOnErrorEvent([&](TZODAVEBaseObject*, TZODAVESocketWrapper*, TZODAVESocketError, int32_t& error_code) {
      error_codes.push_back(error_code);
      if (c.clear_code) error_code = 0;
    });
    wrapper.Open("", "127.0.0.1", "", listener.port(), 10000, false);
    Descriptor peer = listener.Accept();
    // A reader may be kept off the processor for a while on a loaded machine: its time-out is generous. A peer
    // that never reads takes little (a small receive buffer), so the sender's buffer fills soon.
    const int32_t timeout_ms = c.peer_reads ? 60000 : kTimeoutMs;
    if (!c.peer_reads) {
      const int small = 4096;
      setsockopt(peer.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    EXPECT_EQ(wrapper.SendTimeout(), -1) << "no limit by default";
    wrapper.SetSendTimeout(timeout_ms);
    EXPECT_EQ(wrapper.SendTimeout(), timeout_ms);

    std::atomic<size_t> received{0};
    std::thread reader;
    if (c.peer_reads) {
      reader = std::thread([&] {
        char buffer[65536];
        for (ssize_t n; (n = recv(peer.get(), buffer, sizeof buffer, 0)) > 0;) received += static_cast<size_t>(n);
      });
    }
    std::optional<SignalStorm> storm;
    if (c.signals) storm.emplace();

    const std::vector<char> chunk(65536, 'x');
    size_t sent = 0;
    int32_t last = 0;
    std::string failure;
    auto last_progress = Clock::now();
    try {
      while (sent < kBytes) {
        last = wrapper.SendBuffer(chunk.data(), static_cast<int32_t>(std::min(chunk.size(), kBytes - sent)));
        if (last <= 0) break;
        sent += static_cast<size_t>(last);
        last_progress = Clock::now();
      }
    } catch (const EZODAVESocketException& error) {
      failure = error.Message();
    }
    const int64_t stalled_ms = ElapsedMs(last_progress);
    const int signals_seen = SignalStorm::Count();
    storm.reset();

    if (c.peer_reads) {
      EXPECT_EQ(sent, kBytes);
      EXPECT_EQ(failure, "");
      wrapper.CloseSocket();
      reader.join();
      EXPECT_EQ(received.load(), kBytes);
      continue;
    }
    EXPECT_LT(sent, kBytes);
    EXPECT_GE(stalled_ms, kTimeoutMs) << "no earlier than the time-out";
    EXPECT_LT(stalled_ms, 30 * kTimeoutMs) << "and not restarted by each signal";
    EXPECT_EQ(error_codes, std::vector<int32_t>{kSocketErrorTimedOut});
    EXPECT_EQ(wrapper.LastErrorCode(), kSocketErrorTimedOut);
    EXPECT_FALSE(wrapper.Connected()) << "the failure closed the socket";
    if (c.clear_code) {
      EXPECT_EQ(failure, "");
      EXPECT_EQ(last, -1);
    } else {
      EXPECT_NE(failure.find("(10060), on API 'send'"), std::string::npos) << failure;
    }
    if (c.signals) {
      EXPECT_GT(signals_seen, 0);
    }
  }
}

}  // namespace
}  // namespace orvelle::db
