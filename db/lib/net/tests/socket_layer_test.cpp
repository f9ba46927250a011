// The socket wrapper and the client component against plain POSIX peers on 127.0.0.1: connecting (refused, timed
// out, no address), listening, sending and receiving, failures with and without an error handler, closing from
// another thread, addresses, look-ups, and the component's settings.
#include <errno.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "db/lib/net/custom_socket.h"
#include "db/lib/base/engine_services.h"
#include "db/lib/net/socket_errors.h"
#include "db/lib/net/socket_wrapper.h"
#include "db/lib/net/tests/loopback_support.h"
#include "platform/testing/python_oracle.h"

// The cases below name only the fields that differ from the defaults; g++ 12 warns about the others although they
// have default member initialisers.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace orvelle::db {
namespace {

using loopback::Descriptor;
using loopback::ElapsedMs;
using loopback::RawConnect;
using loopback::RawListener;
using loopback::UnusedPort;
using loopback::WaitUntil;
using Clock = std::chrono::steady_clock;

// Engine services that record the socket error numbers handed to the engine.
class RecordingServices : public TZODAVEEngineServices {
 public:
  // The lock covers the append, so numbers handed over from different threads are each stored
  // whole and in the order in which the callers got the lock.
  void SetSocketErrorNumber(int32_t error_code) override {
    std::lock_guard lock(mutex_);
    numbers_.push_back(error_code);
  }
  // Returns a copy made under the lock, so a test can compare the list while further numbers may
  // still be handed over.
  std::vector<int32_t> Numbers() {
    std::lock_guard lock(mutex_);
    return numbers_;
  }

 private:
  // Guards numbers_; both the recording call and the copy in Numbers take it.
  std::mutex mutex_;
  std::vector<int32_t> numbers_;  // In the order handed over.
};

// The message of the exception f raises; "" when it raises none.
std::string SocketFailureOf(const std::function<void()>& f) {
  // Only the socket exception is turned into text. Any other exception passes through and fails
  // the running test, so "" means that f returned normally or raised a socket exception with an
  // empty message.
  try {
    f();
  } catch (const EZODAVESocketException& e) {
    return e.Message();
  }
  return {};
}

// Checks the translation alone, without a socket. The tests further down rely on the same numbers
// when they compare whole messages, for example 10061 for a refused connect and 10048 for a taken
// port.
TEST(SocketErrors, ErrnoValuesMapOntoTheSocketFamily) {
  struct Row {
    int os_error;
    int32_t number;
  };
  // The right-hand numbers are the Winsock codes, so a caller sees the same number on Linux as on
  // Windows. EPIPE takes the code for sending after a shutdown, 10058, and so stays distinct from
  // ECONNRESET with 10054.
  const Row rows[] = {
      {ETIMEDOUT, 10060}, {ECONNREFUSED, 10061}, {ECONNRESET, 10054}, {EPIPE, 10058},     {EADDRINUSE, 10048},
      {EADDRNOTAVAIL, 10049}, {ENOTCONN, 10057}, {EHOSTUNREACH, 10065}, {ENETUNREACH, 10051}, {EINVAL, 10022},
      {EAGAIN, 10035}, {EMFILE, 10024},          {ENOENT, ENOENT},   // No counterpart: the errno value itself.
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.os_error);
    EXPECT_EQ(SocketErrorNumber(row.os_error), row.number);
  }
}

// Python reads the same system tables independently: the text of ECONNREFUSED, then the TCP ports of the services
// the look-up test asks for (0 for an unknown one). One run serves both tests.
const std::vector<std::string>& PythonFacts() {
  // A function-local static is initialised once, on the first call, so Python runs at that moment
  // and later callers get the stored lines. Whichever of the two tests runs first pays for the
  // process.
  static const std::vector<std::string> facts = [] {
    const std::string out = test_support::PythonOutput(
        "import errno, os, socket\n"
        "print(os.strerror(errno.ECONNREFUSED))\n"
        "for name in ['http', 'smtp', 'ssh', 'no-such-service']:\n"
        "    try:\n"
        "        print(socket.getservbyname(name, 'tcp'))\n"
        "    except OSError:\n"
        "        print(0)\n");
    std::vector<std::string> lines;
    // Cuts the output at each line feed and drops a tail without one. Five printed lines give five
    // entries: the error text at index 0 and the four ports at 1 to 4. Empty output gives an empty
    // list, which is why the callers check the size before indexing.
    for (size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(out.substr(start, end - start));
    }
    return lines;
  }();
  return facts;
}

// The expected message joins the system's own text with the translated number: ECONNREFUSED goes
// in as an errno value and comes out as 10061. Taking the text from Python keeps the test
// independent of the C library's wording.
TEST(SocketErrors, MessageCarriesTheSystemTextTheNumberAndTheApi) {
  ASSERT_FALSE(PythonFacts().empty());
  EXPECT_EQ(SocketErrorMessage(ECONNREFUSED, "connect"),
            "Socket error: " + PythonFacts()[0] + " (10061), on API 'connect'");
}

TEST(SocketLayer, LookupsOfServicesAndNumericNames) {
  const char* const services[] = {"http", "smtp", "ssh", "no-such-service"};
  // One error text plus one port for each service. A different size would make the index 1 + i
  // below read the wrong line or run past the end, so the test stops here.
  ASSERT_EQ(PythonFacts().size(), 1 + std::size(services));
  for (size_t i = 0; i < std::size(services); ++i) {
    SCOPED_TRACE(services[i]);
    // The unknown service must answer 0 like Python's fallback line, and must not raise. The ports
    // are compared as text because the Python output is kept as text.
    EXPECT_EQ(std::to_string(TZODAVESocketWrapper::LookupService(services[i])), PythonFacts()[1 + i]);
  }
  // The looked-up address is in network byte order while INADDR_LOOPBACK is in host order, so it
  // is converted before the comparison.
  EXPECT_EQ(ntohl(TZODAVESocketWrapper::LookupName("127.0.0.1").s_addr), INADDR_LOOPBACK);
}

// Follows one connection from the unopened wrapper through both directions of transfer to the
// second close, and collects the events on the way. The order of the steps matters, since each
// check depends on what has been sent or closed before it.
TEST(SocketLayer, SendsAndReceivesAndReportsBothEnds) {
  RawListener listener;
  TZODAVEClientSocketWrapper wrapper(kInvalidSocket);
  // Before opening there is no descriptor to query, and the getters answer fixed values without
  // raising: 0 for the remote port but -1 for the local one, and empty addresses.
  EXPECT_EQ(wrapper.RemotePort(), 0);
  EXPECT_EQ(wrapper.RemoteAddress(), "");
  EXPECT_EQ(wrapper.LocalPort(), -1);
  EXPECT_EQ(wrapper.LocalAddress(), "");

  std::vector<TZODAVESocketEvent> events;
  wrapper.SetOnSocketEvent([&](TZODAVEBaseObject* sender, TZODAVESocketWrapper* socket, TZODAVESocketEvent event) {
    EXPECT_EQ(sender, &wrapper);
    EXPECT_EQ(socket, &wrapper);
    events.push_back(event);
  });
  wrapper.Open("", "127.0.0.1", "", listener.port(), 10000, /*no_delay=*/true);
  // Accepting after Open has returned works in one thread because the system completes the
  // handshake for a listening socket before anyone calls accept.
  Descriptor peer = listener.Accept();
  EXPECT_TRUE(wrapper.Connected());
  EXPECT_TRUE(wrapper.NoDelaySet());
  EXPECT_EQ(wrapper.RemotePort(), listener.port());
  EXPECT_EQ(wrapper.RemoteAddress(), "127.0.0.1");
  EXPECT_EQ(wrapper.LocalAddress(), "127.0.0.1");
  EXPECT_EQ(wrapper.LocalPort(), loopback::PortOf(wrapper.Socket()));
  EXPECT_GT(wrapper.LocalPort(), 0);

  EXPECT_FALSE(wrapper.WaitForData(0));  // Nothing sent yet: answers at once.
  ASSERT_TRUE(loopback::SendAll(peer.get(), "pong"));
  // The bytes may still be on their way when SendAll returns, so this call waits for them with -1,
  // whereas the 0 above and below just looks.
  EXPECT_TRUE(wrapper.WaitForData(-1));
  EXPECT_TRUE(wrapper.WaitForData(0));  // Still unread.
  char buffer[16] = {};
  // The buffer holds 16 bytes but a receive answers with what is there, 4 here. The data has no
  // terminator of its own, so the string is built from the count.
  ASSERT_EQ(wrapper.ReceiveBuffer(buffer, sizeof buffer), 4);
  EXPECT_EQ(std::string(buffer, 4), "pong");

  EXPECT_EQ(wrapper.SendBuffer("ping", 4), 4);
  char echoed[4] = {};
  // TCP keeps no message boundaries; MSG_WAITALL makes the raw peer wait for all four bytes, so a
  // split delivery cannot fail the test.
  ASSERT_EQ(recv(peer.get(), echoed, sizeof echoed, MSG_WAITALL), 4);
  EXPECT_EQ(std::string(echoed, 4), "ping");

  peer.Reset();  // The peer ends the connection in order: a receive answers 0 and changes nothing.
  // The 0 marks the orderly end and is not an error: the descriptor stays open until Close is
  // called by this side, as the next two steps show.
  EXPECT_EQ(wrapper.ReceiveBuffer(buffer, sizeof buffer), 0);
  EXPECT_TRUE(wrapper.Connected());
  wrapper.Close();
  EXPECT_EQ(wrapper.Socket(), kInvalidSocket);
  EXPECT_FALSE(wrapper.Connected());
  EXPECT_EQ(wrapper.ReceiveBuffer(buffer, sizeof buffer), 0);  // Not connected.
  EXPECT_EQ(wrapper.SendBuffer("x", 1), 0);
  EXPECT_EQ(ntohs(wrapper.Addr().sin_port), 0);  // Address reset.
  wrapper.Close();                                // Closing again does nothing.
  // One disconnect is expected although the peer ended first and Close ran twice: the event
  // belongs to the first Close.
  EXPECT_EQ(events, (std::vector<TZODAVESocketEvent>{TZODAVESocketEvent::seConnecting,
                                                     TZODAVESocketEvent::seConnect,
                                                     TZODAVESocketEvent::seDisconnect}));
}

TEST(SocketLayer, FixedMessages) {
  RawListener listener;
  struct Row {
    const char* name;
    std::function<void(TZODAVEClientSocketWrapper&)> act;  // On a connected wrapper.
    std::string message;
  };
  // These refusals come from the wrapper's own state and not from a system call, so their messages
  // carry no error number and no API name.
  const std::vector<Row> rows = {
      {"open twice",
       [&](TZODAVEClientSocketWrapper& w) { w.Open("", "127.0.0.1", "", listener.port(), 10000, false); },
       "Socket already open"},
      {"listen while open", [](TZODAVEClientSocketWrapper& w) { w.Listen("", "127.0.0.1", "", 0, false); },
       "Cannot listen on an open socket"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TZODAVEClientSocketWrapper wrapper(kInvalidSocket);
    wrapper.Open("", "127.0.0.1", "", listener.port(), 10000, false);
    Descriptor peer = listener.Accept();
    // The action runs on a wrapper that is already connected, and the whole message is compared.
    // An action that raised nothing would give "" and fail here.
    EXPECT_EQ(SocketFailureOf([&] { row.act(wrapper); }), row.message);
    EXPECT_TRUE(wrapper.Connected());  // The open connection is left alone.
  }
  TZODAVEClientSocketWrapper unaddressed(kInvalidSocket);
  // Host, address and service are empty while the port is valid, so the missing address is the
  // sole reason for the failure. No descriptor may be left behind.
  EXPECT_EQ(SocketFailureOf([&] { unaddressed.Open("", "", "", listener.port(), 10000, false); }),
            "No socket address specified");
  EXPECT_EQ(unaddressed.Socket(), kInvalidSocket);
}

struct ConnectFailureCase {
  const char* name;
  std::function<uint16_t()> port;  // The target port on 127.0.0.1 (or on 0.0.0.0 with any_address).
  bool any_address = false;
  int32_t timeout_ms = 60000;
  int32_t number = 0;         // Expected socket error number.
  std::string text;           // Expected system text in the message.
  int64_t at_least_ms = 0;    // The failure takes at least this long (the time-out) ...
  int64_t at_most_ms = 0;     // ... and comes well before this (0: no bound beyond the time-out).
};

TEST(SocketLayer, ConnectFailuresLeaveNoSocket) {
  // A listener whose accept queue (backlog 0) is full drops further connection attempts, so they time out.
  RawListener full(/*backlog=*/0);
  // This connection takes the single place in the queue and nobody accepts it. The descriptor must
  // live until the end of the test, because closing it early could change the state on which the
  // time-out row depends.
  Descriptor queued = RawConnect(full.port());
  ASSERT_GE(queued.get(), 0);
  // The connection may be established before the queue shows it, so the test waits; an attempt
  // started too early could still get in.
  WaitUntil([&] { return full.QueueFull(); }, "the accept queue fills");
  RawListener listening;

  // The ports are functions so that each is worked out when its row runs; the unused port is
  // picked right before the attempt. The time-out row allows 10 ms of slack, 390 against a limit
  // of 400, for clock rounding, and a wide upper bound for a busy machine.
  const std::vector<ConnectFailureCase> rows = {
      {.name = "refused port fails at once",
       .port = [] { return UnusedPort(); },
       .number = 10061,
       .text = "Connection refused",
       .at_most_ms = 30000},
      {.name = "full queue times out within its limit",
       .port = [&] { return full.port(); },
       .timeout_ms = 400,
       .number = 10060,
       .text = "Connection timed out",
       .at_least_ms = 390,
       .at_most_ms = 30000},
      {.name = "no address (an unresolved name) is refused on Linux too",
       .port = [&] { return listening.port(); },
       .any_address = true,
       .number = 10049,
       .text = "Cannot assign requested address",
       .at_most_ms = 30000},
  };
  for (const ConnectFailureCase& row : rows) {
    SCOPED_TRACE(row.name);
    RecordingServices services;
    // The services object is declared before the scope object that refers to it, so it is
    // destroyed after it. Both are new for each row, which keeps the numbers of one row out of the
    // next.
    const TScopedEngineServices installed(services);
    TZODAVEClientSocketWrapper wrapper(kInvalidSocket);
    int disconnects = 0;
    wrapper.SetOnSocketEvent([&](TZODAVEBaseObject*, TZODAVESocketWrapper*, TZODAVESocketEvent event) {
      if (event == TZODAVESocketEvent::seDisconnect) ++disconnects;
    });
    // The clock is read before the call and again after the exception has been caught, so the
    // measured time covers the whole failed attempt.
    const auto start = Clock::now();
    const std::string message = SocketFailureOf([&] {
      wrapper.Open("", row.any_address ? "0.0.0.0" : "127.0.0.1", "", row.port(), row.timeout_ms, false);
    });
    const int64_t elapsed = ElapsedMs(start);
    EXPECT_EQ(message, "Socket error: " + row.text + " (" + std::to_string(row.number) + "), on API 'connect'");
    EXPECT_EQ(wrapper.LastErrorCode(), row.number);
    EXPECT_EQ(services.Numbers(), std::vector<int32_t>{row.number});  // Handed to the engine before the raise.
    EXPECT_EQ(wrapper.Socket(), kInvalidSocket);
    EXPECT_FALSE(wrapper.Connected());
    // A failed attempt had already made its descriptor, so it reports one disconnect even though
    // no connection was established.
    EXPECT_EQ(disconnects, 1);  // The socket made for the attempt is closed again.
    EXPECT_GE(elapsed, row.at_least_ms);
    EXPECT_LT(elapsed, row.at_most_ms);
  }
}

TEST(SocketLayer, ListensAcceptsAndRefusesATakenPort) {
  RecordingServices services;
  const TScopedEngineServices installed(services);
  TZODAVESocketWrapper server(kInvalidSocket);
  std::vector<TZODAVESocketEvent> events;
  server.SetOnSocketEvent([&](TZODAVEBaseObject*, TZODAVESocketWrapper*, TZODAVESocketEvent event) {
    events.push_back(event);
  });
  // Port 0 lets the system choose a free port, which is then read back through LocalPort. Tests
  // running at the same time therefore do not compete for a fixed number.
  server.Listen("", "127.0.0.1", "", 0, false);
  ASSERT_TRUE(server.Connected());
  const auto port = static_cast<uint16_t>(server.LocalPort());
  EXPECT_EQ(events, std::vector<TZODAVESocketEvent>{TZODAVESocketEvent::seListen});
  // A listening socket has no peer: the query fails on API "getpeername".
  EXPECT_EQ(SocketFailureOf([&] { server.RemotePort(); }),
            "Socket error: Transport endpoint is not connected (10057), on API 'getpeername'");

  // The raw connect completes against the listening queue, so the client can connect first and the
  // server accept afterwards in the same thread.
  Descriptor client = RawConnect(port);
  ASSERT_GE(client.get(), 0);
  // Accept yields a descriptor, and a wrapper built on a valid one counts as connected at once.
  // The accepted socket shares the listener's local port, and its remote port is the client's own
  // port.
  TZODAVESocketWrapper accepted(server.Accept());
  EXPECT_TRUE(accepted.Connected());
  EXPECT_EQ(accepted.LocalPort(), port);
  EXPECT_EQ(accepted.RemotePort(), loopback::PortOf(client.get()));

  // The first server is still listening on this port, so bind fails. The descriptor made for the
  // attempt has to be gone afterwards, while the error code stays readable.
  TZODAVESocketWrapper second(kInvalidSocket);
  EXPECT_EQ(SocketFailureOf([&] { second.Listen("", "127.0.0.1", "", port, false); }),
            "Socket error: Address already in use (10048), on API 'bind'");
  EXPECT_EQ(second.Socket(), kInvalidSocket);
  EXPECT_EQ(second.LastErrorCode(), 10048);
  // Both failures reach the engine in the order in which they happened: first the peer query on
  // the listening socket, then the bind.
  EXPECT_EQ(services.Numbers(), (std::vector<int32_t>{10057, 10048}));
}

struct TransferFailureCase {
  const char* name;
  bool send = true;           // SendBuffer, else ReceiveBuffer.
  bool clear_code = false;    // The error handler sets the code to 0.
  std::string api;            // Expected API of the exception (none when cleared).
};

// Runs the four combinations of direction and handler behaviour through the same steps. The socket
// ends up closed in all of them; clearing the code changes just how the caller learns of the
// failure, by -1 instead of an exception.
TEST(SocketLayer, TransferFailuresCloseTheSocketAndRaiseUnlessTheHandlerClearsTheCode) {
  const std::vector<TransferFailureCase> rows = {
      {.name = "send raises", .send = true, .api = "send"},
      {.name = "send with the code cleared answers -1", .send = true, .clear_code = true},
      {.name = "receive raises", .send = false, .api = "recv"},
      {.name = "receive with the code cleared answers -1", .send = false, .clear_code = true},
  };
  for (const TransferFailureCase& row : rows) {
    SCOPED_TRACE(row.name);
    RecordingServices services;
    const TScopedEngineServices installed(services);
    RawListener listener;
    TZODAVEClientSocketWrapper wrapper(kInvalidSocket);
    std::vector<TZODAVESocketError> errors;
    // The code is passed by reference, and what the handler leaves in it decides the outcome: 0
    // suppresses the exception, while an unchanged 10054 lets it be raised.
    wrapper.SetOnErrorEvent(
        [&](TZODAVEBaseObject*, TZODAVESocketWrapper* socket, TZODAVESocketError error, int32_t& error_code) {
          EXPECT_EQ(socket, &wrapper);
          EXPECT_EQ(error_code, 10054);  // Reset by the peer.
          errors.push_back(error);
          if (row.clear_code) error_code = 0;
        });
    wrapper.Open("", "127.0.0.1", "", listener.port(), 10000, false);
    {
      // The peer lives only in this block. It is set to reset first and closed at the closing
      // brace, so the wrapper meets a reset and not the orderly end that would make a receive
      // answer 0.
      Descriptor peer = listener.Accept();
      loopback::ResetOnClose(peer.get());
    }
    // A pending reset also counts as something to read, so the wait ends when it arrives. Without
    // the wait, a send could still be accepted into the local buffer and report 4 bytes.
    ASSERT_TRUE(wrapper.WaitForData(-1));  // The reset has arrived.
    // Starts at a value other than -1, so the -1 expected below must come from the call itself.
    int32_t result = 0;
    char buffer[8] = {};
    const std::string message = SocketFailureOf(
        [&] { result = row.send ? wrapper.SendBuffer("data", 4) : wrapper.ReceiveBuffer(buffer, sizeof buffer); });
    if (row.clear_code) {
      EXPECT_EQ(message, "");
      EXPECT_EQ(result, -1);
    } else {
      EXPECT_EQ(message, "Socket error: Connection reset by peer (10054), on API '" + row.api + "'");
    }
    EXPECT_EQ(errors, std::vector<TZODAVESocketError>{row.send ? TZODAVESocketError::eeSend
                                                               : TZODAVESocketError::eeReceive});
    // The code is kept as it was reported: LastErrorCode still answers 10054 in the rows where the
    // handler set its reference to 0.
    EXPECT_EQ(wrapper.LastErrorCode(), 10054);
    EXPECT_EQ(services.Numbers(), std::vector<int32_t>{});  // Transfer failures are not handed to the engine.
    EXPECT_EQ(wrapper.Socket(), kInvalidSocket);
    EXPECT_FALSE(wrapper.Connected());
  }
}

// Covers ending a blocked thread by closing its socket from outside. Both calls must return their
// quiet results, 0 and kInvalidSocket, because an exception leaving a thread body would end the
// whole test program.
TEST(SocketLayer, ClosingFromAnotherThreadEndsABlockedReceiveAndAccept) {
  RawListener listener;
  TZODAVEClientSocketWrapper client(kInvalidSocket);
  client.Open("", "127.0.0.1", "", listener.port(), 10000, false);
  Descriptor peer = listener.Accept();
  TZODAVESocketWrapper server(kInvalidSocket);
  server.Listen("", "127.0.0.1", "", 0, false);

  // Starts at 99, a count that an 8-byte receive cannot return, so the 0 checked below proves that
  // the call came back with its own answer.
  std::atomic<int32_t> received{99};
  std::atomic<int> accepted{99};
  std::thread receiver([&] {
    char buffer[8];
    received = client.ReceiveBuffer(buffer, sizeof buffer);
  });
  std::thread acceptor([&] { accepted = server.Accept(); });
  // Whether the calls have begun to block yet or not, closing ends them: nothing is ever sent or connected.
  client.CloseSocket();
  server.CloseSocket();
  // Joining is part of the check: if closing did not wake the calls, the test would hang here. It
  // also makes sure that both results are stored before they are read.
  receiver.join();
  acceptor.join();
  EXPECT_EQ(received.load(), 0);
  EXPECT_EQ(accepted.load(), kInvalidSocket);
  EXPECT_EQ(client.Socket(), kInvalidSocket);
  EXPECT_EQ(server.Socket(), kInvalidSocket);
}

TEST(SocketLayer, WaitForDataWakesWhenTheSocketIsClosedMeanwhile) {
  RawListener listener;
  TZODAVEClientSocketWrapper client(kInvalidSocket);
  client.Open("", "127.0.0.1", "", listener.port(), 10000, false);
  Descriptor peer = listener.Accept();
  std::atomic<bool> waited{false};
  std::thread waiter([&] {
    // The result is ignored because it may depend on whether the wait had begun when the socket
    // was closed. What matters is that a wait without a limit returns.
    client.WaitForData(-1);
    waited = true;
  });
  client.CloseSocket();
  waiter.join();
  EXPECT_TRUE(waited.load());
}

// A component that opens without a socket, to show the settings rules alone.
class SettingsOnlySocket : public TZODAVECustomSocket {
 public:
  // Reporting the event is all that this component does to open or close. That is enough for
  // Opened to follow, as the test below asserts right after SetOpened(true), and no network or
  // valid address is needed.
  void SetActive(bool value, bool) override {
    DoSocketEvent(nullptr, value ? TZODAVESocketEvent::seConnect : TZODAVESocketEvent::seDisconnect);
  }
};

struct SettingCase {
  const char* name;
  std::function<void(TZODAVECustomSocket&)> change;  // Applied while the component is open.
  bool refused = false;
  std::function<bool(const TZODAVECustomSocket&)> kept;  // What holds afterwards.
};

TEST(ClientSocket, SettingsChangeOnlyWhileClosed) {
  // An open component takes a value equal to its current one and refuses a different one. Host and
  // service are compared without regard to letter case, and the stored spelling stays as it was:
  // after "ODAVE" the service still reads "odave".
  const std::vector<SettingCase> rows = {
      {"same port", [](TZODAVECustomSocket& s) { s.SetPort(211); }, false,
       [](const TZODAVECustomSocket& s) { return s.Port() == 211; }},
      {"other port", [](TZODAVECustomSocket& s) { s.SetPort(212); }, true,
       [](const TZODAVECustomSocket& s) { return s.Port() == 211; }},
      {"host in other letter case", [](TZODAVECustomSocket& s) { s.SetHost("DB.Example.org"); }, false,
       [](const TZODAVECustomSocket& s) { return s.Host() == "db.example.org"; }},
      {"other host", [](TZODAVECustomSocket& s) { s.SetHost("db2.example.org"); }, true,
       [](const TZODAVECustomSocket& s) { return s.Host() == "db.example.org"; }},
      {"same address", [](TZODAVECustomSocket& s) { s.SetAddress("10.0.0.1"); }, false,
       [](const TZODAVECustomSocket& s) { return s.Address() == "10.0.0.1"; }},
      {"other address", [](TZODAVECustomSocket& s) { s.SetAddress("10.0.0.2"); }, true,
       [](const TZODAVECustomSocket& s) { return s.Address() == "10.0.0.1"; }},
      {"service in other letter case", [](TZODAVECustomSocket& s) { s.SetService("ODAVE"); }, false,
       [](const TZODAVECustomSocket& s) { return s.Service() == "odave"; }},
      {"other service", [](TZODAVECustomSocket& s) { s.SetService("other"); }, true,
       [](const TZODAVECustomSocket& s) { return s.Service() == "odave"; }},
      {"other connect time-out", [](TZODAVECustomSocket& s) { s.SetConnectTimeout(1500); }, true,
       [](const TZODAVECustomSocket& s) { return s.ConnectTimeout() == 15000; }},
  };
  for (const SettingCase& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets a new component with the same starting values, so an accepted change cannot
    // influence the next row.
    SettingsOnlySocket socket;
    EXPECT_EQ(socket.ConnectTimeout(), 15000);
    socket.SetPort(211);
    socket.SetHost("db.example.org");
    socket.SetAddress("10.0.0.1");
    socket.SetService("odave");
    socket.SetOpened(true);
    ASSERT_TRUE(socket.Opened());
    EXPECT_EQ(SocketFailureOf([&] { row.change(socket); }),
              row.refused ? "Cannot perform this operation when the socket is open" : "");
    EXPECT_TRUE(row.kept(socket));
    socket.SetOpened(false);
    // Repeats the same change after closing. It is called directly, so a refusal would leave as an
    // exception and fail the test.
    row.change(socket);  // Closed: every change is taken.
  }
}

TEST(ClientSocket, FollowsItsWrapperAndReportsToItsHandlers) {
  RawListener listener;
  TZODAVEClientSocket socket;
  socket.SetAddress("127.0.0.1");
  socket.SetPort(listener.port());
  std::vector<std::string> calls;
  // Builds one handler for each event name. The name is captured by value because the parameter is
  // gone once note has returned, while the socket and the list outlive the handlers' use. Each
  // handler also checks that the sender is the component and not its wrapper.
  const auto note = [&](const char* what) {
    return [&, what](TZODAVEBaseObject* sender, TZODAVESocketWrapper* wrapper) {
      EXPECT_EQ(sender, &socket);
      EXPECT_EQ(wrapper, &socket.SocketWrapper());
      calls.emplace_back(what);
    };
  };
  socket.SetOnConnecting(note("connecting"));
  socket.SetOnConnect(note("connect"));
  socket.SetOnDisconnect(note("disconnect"));
  int32_t reported = 0;
  socket.SetOnError([&](TZODAVEBaseObject* sender, TZODAVESocketWrapper*, TZODAVESocketError, int32_t& code) {
    EXPECT_EQ(sender, &socket);
    // The code is copied before it is cleared, since afterwards the reference holds 0 and the
    // 10054 could no longer be checked.
    reported = code;
    code = 0;
  });
  socket.Open(false);
  EXPECT_TRUE(socket.Opened());
  socket.SetOpened(true);  // Already open: nothing happens.
  {
    Descriptor peer = listener.Accept();
    loopback::ResetOnClose(peer.get());
  }
  // Waits for the reset to arrive, so that the one-byte send below meets it and fails at once.
  ASSERT_TRUE(socket.SocketWrapper().WaitForData(-1));
  EXPECT_EQ(socket.SocketWrapper().SendBuffer("x", 1), -1);  // The component's handler cleared the code.
  EXPECT_EQ(reported, 10054);
  EXPECT_FALSE(socket.Opened());
  socket.Close();  // Already closed by the failure.
  // The failed send closed the wrapper and the component followed, which gave the single
  // disconnect. Neither the repeated SetOpened(true) nor the late Close adds an entry.
  EXPECT_EQ(calls, (std::vector<std::string>{"connecting", "connect", "disconnect"}));
}

}  // namespace
}  // namespace orvelle::db
