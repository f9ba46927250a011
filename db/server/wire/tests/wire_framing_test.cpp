// The server end of the message exchange, one worker behind a listening socket on 127.0.0.1, driven by the
// codec's client end and by raw sockets. First the exchange as it should go (levels and compression bytes, sizes,
// the connect reply in clear and the replies after it enciphered as openssl reads them, pings, error replies,
// callbacks with nested requests and their depth limit); then the framing faults, each closing the connection
// without a reply and with one warning, the worker back in its cache, memory bounded, the next client served.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "db/engine/remote/compression_byte.h"
#include "db/engine/remote/frame_opening.h"
#include "db/lib/base/little_endian.h"
#include "db/lib/net/tests/loopback_support.h"
#include "db/server/tests/support/wire_test_server.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/hex.h"
#include "platform/testing/python_oracle.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace orvelle::db {
namespace {

using loopback::Descriptor;
using loopback::RawConnect;
using loopback::SendAll;
using loopback::WaitUntil;
using wire_test::TestClient;
using wire_test::TestHost;
using wire_test::TestServer;

std::string HexOf(const std::vector<uint8_t>& bytes) { return test_support::Hex(bytes.data(), bytes.size()); }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// What the client asks, and what the reply must show.
struct LevelCase {
  std::string name;
  int64_t client_version = 45100;
  uint8_t client_level = 0;
  int32_t padding = -1;            // Size of a padding parameter of the request; -1 none.
  int32_t reply_size = 0;          // Parameter bytes of the reply (before compression).
  uint8_t request_byte = 0;        // The request's compression byte.
  uint8_t reply_byte = 0;          // The reply's compression byte.
  int32_t reply_total = 0;         // The reply's total size; 0: not checked.
};

TEST(WireFraming, RepliesFollowTheClientsLevelAndVersion) {
  const std::vector<LevelCase> cases = {
      {.name = "byte 61 makes the level 6: a 2,000-byte reply carries 6",
       .client_level = 6, .padding = 500, .reply_size = 2000, .request_byte = 61, .reply_byte = 6},
      {.name = "a 10-byte reply to a level-6 client is plain with 60",
       .client_level = 6, .padding = 500, .reply_size = 10, .request_byte = 61, .reply_byte = 60, .reply_total = 40},
      {.name = "a 500-byte reply to a level-6 client names level 1: 61",
       .client_level = 6, .reply_size = 500, .request_byte = 60, .reply_byte = 61},
      {.name = "a 4.10 client gets its own level whatever the size",
       .client_version = 41000, .client_level = 6, .reply_size = 10, .request_byte = 60, .reply_byte = 6},
      {.name = "an empty reply is 32 bytes", .reply_size = 0, .reply_byte = 0, .reply_total = 32},
      {.name = "a plain 2,000-byte reply", .reply_size = 2000, .reply_byte = 0, .reply_total = 2032},
  };
  TestHost host;
  TestServer server(host);
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestClient client(host.Engine(), server.Port());
    ASSERT_TRUE(client.Connect(c.client_version, /*encrypted=*/false, c.client_level).ok());
    TZODAVEFrameWriter& request = client.Frames().BeginRequest(wire_test::kEcho);
    request.PackValue<int32_t>(c.reply_size);
    if (c.padding >= 0) request.PackString(std::string(static_cast<size_t>(c.padding), 'p'));
    ASSERT_TRUE(client.Frames().SendRequest());
    EXPECT_EQ(client.Frames().LastRequestHeader().RequestCompression, c.request_byte);
    ASSERT_TRUE(client.Frames().ReceiveRawReply().ok());
    const std::vector<uint8_t> raw = client.Frames().RawReply();
    ASSERT_GE(raw.size(), 32u);
    EXPECT_EQ(raw[20], c.reply_byte);
    EXPECT_EQ(raw.size() % 8, 0u);
    if (c.reply_total != 0) {
      EXPECT_EQ(raw.size(), static_cast<size_t>(c.reply_total));
    }
    ASSERT_TRUE(client.Frames().OpenReply().ok());
    EXPECT_EQ(client.Frames().ReplyHeader().ResultCode, 0);
    EXPECT_EQ(client.Frames().ReplyHeader().ResultSize, c.reply_size);
  }
}

// Before the reply to a successful connect everything travels in clear (also a refused request before it); after
// it, an encrypted client's replies are enciphered from byte 20 with the last 4 bytes plain, as openssl reads them.
TEST(WireFraming, ConnectReplyInClearThenEnciphered) {
  TestHost host;
  TestServer server(host);
  TestClient client(host.Engine(), server.Port());
  std::vector<std::vector<uint8_t>> replies;
  std::vector<bool> enciphered;
  const auto keep = [&](bool cipher) {
    ASSERT_TRUE(client.Frames().ReceiveRawReply().ok());
    replies.push_back(client.Frames().RawReply());
    enciphered.push_back(cipher);
    ASSERT_TRUE(client.Frames().OpenReply().ok());
  };
  client.Frames().SetInitializingConnection(true);
  client.Frames().BeginRequest(REQUEST_GETDBNAMES);
  ASSERT_TRUE(client.Frames().SendRequest());
  keep(false);
  EXPECT_EQ(client.Frames().ReplyHeader().ResultCode, ZODAVE_REMOTEINVREQUEST);

  ASSERT_TRUE(client.Connect(45100, /*encrypted=*/true, 0).ok());
  for (int32_t size : {0, 5, 300}) {
    TZODAVEFrameWriter& request = client.Frames().BeginRequest(wire_test::kEcho);
    request.PackValue<int32_t>(size);
    ASSERT_TRUE(client.Frames().SendRequest());
    keep(true);
    EXPECT_EQ(client.Frames().ReplyHeader().ResultSize, size);
  }

  std::string input;
  const std::string password_hex = test_support::Hex(reinterpret_cast<const uint8_t*>(wire_test::kPassword), 6);
  for (size_t i = 0; i < replies.size(); ++i) input += (enciphered[i] ? password_hex : "-") + " " + HexOf(replies[i]) + "\n";
  const test_support::PythonResult result = test_support::RunPython(
      {.script = test_support::PythonScriptFile(test_support::TestDataPath("reply_reference.py")), .input = input});
  ASSERT_TRUE(test_support::PythonSucceeded(result));
  if (result.out.starts_with("SKIP ")) GTEST_SKIP() << result.out;
  const std::vector<std::string> lines = Lines(result.out);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "64 0 11308 32 ,,,,,,,") << "the refusal before the connect, in clear";
  EXPECT_EQ(lines[1], "32 0 0 0 -");
  EXPECT_EQ(lines[2], "32 0 0 5 78");
  EXPECT_EQ(lines[3].substr(0, 13), "328 0 0 300 7");
  for (size_t i = 1; i < replies.size(); ++i) {
    const std::vector<uint8_t>& raw = replies[i];
    EXPECT_NE(raw[21] + 256 * raw[22], 0) << "result code 0 is enciphered, reply " << i;
  }
}

// The connect reply itself: in clear for an encrypted client, and the requests after it are deciphered.
TEST(WireFraming, ConnectReplyOfAnEncryptedClientIsPlain) {
  TestHost host;
  TestServer server(host);
  TestClient client(host.Engine(), server.Port());
  client.Frames().SetCipher(nullptr);
  client.Frames().SetInitializingConnection(true);
  TZODAVEFrameWriter& request = client.Frames().BeginRequest(REQUEST_CONNECTPARAMS);
  request.PackValue<int64_t>(45100);
  request.PackValue<uint8_t>(1);
  request.PackValue<uint8_t>(0);
  ASSERT_TRUE(client.Frames().SendRequest());
  ASSERT_TRUE(client.Frames().ReceiveRawReply().ok());
  const std::vector<uint8_t> raw = client.Frames().RawReply();
  EXPECT_EQ(HexOf(raw).substr(40), "000000000000000000000000") << "bytes 20 to 31 in clear";
  TZODAVECipherData cipher = wire_test::KeyOf(host.Engine(), wire_test::kPassword);
  client.Frames().SetCipher(&cipher);
  client.Frames().SetInitializingConnection(false);
  EXPECT_TRUE(client.Call(wire_test::kDateTime).ok());
  EXPECT_EQ(client.Frames().Reply().UnpackDouble(), wire_test::kDateTimeValue);
}

TEST(WireFraming, PingGetsNoReply) {
  TestHost host;
  TestServer server(host);
  TestClient client(host.Engine(), server.Port());
  ASSERT_TRUE(client.Connect(45100, false, 0).ok());
  client.Frames().BeginRequest(REQUEST_PING);
  ASSERT_TRUE(client.Frames().SendRequest());
  ASSERT_TRUE(client.Call(wire_test::kDateTime).ok());
  EXPECT_EQ(client.Frames().Reply().UnpackDouble(), wire_test::kDateTimeValue) << "the first reply answers the second";
}

TEST(WireFraming, ExceptionsBecomeErrorReplies) {
  struct Row {
    const char* name;
    int64_t client_version;
    uint16_t code;
    uint16_t result;
    std::string sixth;        // The message detail.
    bool line_and_column;
    std::string log_text;     // "" when nothing is logged.
    bool wide_parameter = false;  // The request's int32 parameter is sent as 8 bytes.
  };
  const Row rows[] = {
      {"a run-time error is 11279 with its message", 45100, wire_test::kFail, ZODAVE_REMOTEUNKNOWN, "kaputt", true,
       "Engine error [kaputt]"},
      {"a 4.08 client gets no line and column", 40800, wire_test::kFail, ZODAVE_REMOTEUNKNOWN, "kaputt", false,
       "Engine error [kaputt]"},
      {"9729 is answered but not logged", 45100, wire_test::kQuietFail, ZODAVE_KEYVIOL, "", true, ""},
      {"an unknown request is 11308", 45100, REQUEST_GETUSERNAMES, ZODAVE_REMOTEINVREQUEST, "", true, ""},
      {"a parameter longer than its destination is 15002", 45100, wire_test::kEcho, ZODAVE_UNCOMPRESS, "", true,
       "Engine error [", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TestHost host;
    TestServer server(host);
    TestClient client(host.Engine(), server.Port());
    ASSERT_TRUE(client.Connect(row.client_version, false, 0).ok());
    if (row.wide_parameter) {
      client.Frames().BeginRequest(row.code).PackValue<int64_t>(5);
      ASSERT_TRUE(client.Frames().SendRequest());
      ASSERT_TRUE(client.Frames().ReceiveReply().ok());
    } else {
      ASSERT_TRUE(client.Call(row.code).ok());
    }
    EXPECT_EQ(client.Frames().ReplyHeader().ResultCode, row.result);
    TZODAVEFrameReader& reply = client.Frames().Reply();
    std::vector<std::string> details(8);
    for (std::string& detail : details) reply.UnpackString(detail);
    EXPECT_EQ(details[5], row.sixth);
    EXPECT_EQ(reply.Remaining(), row.line_and_column ? 16 : 0);
    const std::vector<TZODAVEWireLogEntry> entries = host.Entries();
    if (row.log_text.empty()) {
      EXPECT_TRUE(entries.empty());
    } else {
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_TRUE(entries[0].text.starts_with(row.log_text)) << entries[0].text;
      EXPECT_EQ(entries[0].category, TLogCategory::lcError);
      EXPECT_EQ(entries[0].user_name, "anna");
      EXPECT_EQ(entries[0].request_code, row.code);
      EXPECT_EQ(entries[0].client_address, "127.0.0.1");
      EXPECT_EQ(entries[0].client_version, row.client_version);
      EXPECT_NE(entries[0].thread_id, 0u);
    }
    EXPECT_TRUE(client.Call(wire_test::kDateTime).ok()) << "the connection stays";
  }
}

// A callback's wait serves the client's other requests; answered callbacks nest up to four parked replies, and
// the fifth is answered with the callback's default without asking.
TEST(WireFraming, CallbacksServeNestedRequestsUpToFourDeep) {
  TestHost host;
  TestServer server(host);
  TestClient client(host.Engine(), server.Port());
  ASSERT_TRUE(client.Connect(45100, true, 6).ok());
  TZODAVEFrameClient& frames = client.Frames();

  ASSERT_TRUE(client.Call(wire_test::kAsk).ok());
  ASSERT_EQ(frames.ReplyHeader().ResultCode, ZODAVE_REMOTECALLBACK);
  EXPECT_EQ(frames.Reply().UnpackValue<uint16_t>(), 0) << "a password callback";
  ASSERT_TRUE(client.Call(wire_test::kDateTime).ok()) << "a nested request during the wait";
  EXPECT_EQ(frames.Reply().UnpackDouble(), wire_test::kDateTimeValue);
  frames.BeginRequest(REQUEST_CALLBACKRESPONSE).PackValue<uint8_t>(1);
  ASSERT_TRUE(frames.SendRequest());
  ASSERT_TRUE(frames.ReceiveReply().ok());
  EXPECT_EQ(frames.ReplyHeader().ResultCode, 0);
  EXPECT_EQ(frames.Reply().UnpackValue<uint8_t>(), 1) << "the answer reached the handler";
  EXPECT_EQ(frames.Reply().UnpackValue<int32_t>(), 1);

  // Each callback answered by another asking request: four park, the fifth answers at once with the default.
  for (int depth = 1; depth <= 4; ++depth) {
    ASSERT_TRUE(client.Call(wire_test::kAsk).ok());
    ASSERT_EQ(frames.ReplyHeader().ResultCode, ZODAVE_REMOTECALLBACK) << depth;
  }
  ASSERT_TRUE(client.Call(wire_test::kAsk).ok());
  EXPECT_EQ(frames.ReplyHeader().ResultCode, 0) << "no fifth callback";
  EXPECT_EQ(frames.Reply().UnpackValue<uint8_t>(), 0);
  EXPECT_EQ(frames.Reply().UnpackValue<int32_t>(), 0);
  for (int depth = 4; depth >= 1; --depth) {
    frames.BeginRequest(REQUEST_CALLBACKRESPONSE).PackValue<uint8_t>(static_cast<uint8_t>(10 + depth));
    ASSERT_TRUE(frames.SendRequest());
    ASSERT_TRUE(frames.ReceiveReply().ok());
    EXPECT_EQ(frames.ReplyHeader().ResultCode, 0);
    EXPECT_EQ(frames.Reply().UnpackValue<uint8_t>(), 10 + depth) << "each level gets its own answer";
    EXPECT_EQ(frames.Reply().UnpackValue<int32_t>(), depth);
  }
  EXPECT_TRUE(host.Entries().empty());
}

// A handler that reads the rest of its request after a callback reads its own request, not the callback's answer
// nor a request nested in the wait (a GetNextRecord reads its count after positioning, which may call a filter
// back).
TEST(WireFraming, AHandlerReadsTheRestOfItsRequestAfterItsCallback) {
  TestHost host;
  TestServer server(host);
  TestClient client(host.Engine(), server.Port());
  ASSERT_TRUE(client.Connect(45100, false, 0).ok());
  TZODAVEFrameClient& frames = client.Frames();
  ASSERT_TRUE(client.Call(wire_test::kAsk, 4711).ok());
  ASSERT_EQ(frames.ReplyHeader().ResultCode, ZODAVE_REMOTECALLBACK);
  ASSERT_TRUE(client.Call(wire_test::kEcho, 64).ok()) << "a nested request during the wait";
  frames.BeginRequest(REQUEST_CALLBACKRESPONSE).PackValue<uint8_t>(1);
  ASSERT_TRUE(frames.SendRequest());
  ASSERT_TRUE(frames.ReceiveReply().ok());
  EXPECT_EQ(frames.ReplyHeader().ResultCode, 0);
  EXPECT_EQ(frames.Reply().UnpackValue<uint8_t>(), 1);
  EXPECT_EQ(frames.Reply().UnpackValue<int32_t>(), 1);
  EXPECT_EQ(frames.Reply().UnpackValue<int32_t>(), 4711) << "the request's own item";
}

// --- Framing faults ---

// Resident memory of this process in bytes.
int64_t ResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stoll(line.substr(6)) * 1024;
  }
  return 0;
}

// The bytes of a message header (and nothing after it) with the engine's default signature.
std::string Header(int32_t total, uint8_t compression, uint16_t code, int32_t param_size) {
  std::string bytes(static_cast<size_t>(kMessageHeaderSize), '\0');
  auto* data = reinterpret_cast<uint8_t*>(bytes.data());
  PackRequestHeader({.RequestSignature = DefaultSignatureBytes(),
                     .TotalRequestSize = total,
                     .RequestCompression = compression,
                     .RequestCode = code,
                     .RequestParamSize = param_size},
                    data);
  return bytes;
}

std::string Prefix(int32_t total) { return Header(total, 0, 0, 0).substr(0, 20); }

// A whole request of the given parameter bytes.
std::string Request(uint8_t compression, uint16_t code, const std::string& params) {
  const int32_t total = PaddedMessageSize(static_cast<int32_t>(params.size()));
  std::string bytes = Header(total, compression, code, static_cast<int32_t>(params.size())) + params;
  bytes.resize(static_cast<size_t>(total));
  return bytes;
}

std::string EchoRequest(int32_t size) {
  std::string params(8, '\0');
  PutLittleEndian<int32_t>(reinterpret_cast<uint8_t*>(params.data()), 4);
  PutLittleEndian<int32_t>(reinterpret_cast<uint8_t*>(params.data()) + 4, size);
  return Request(0, wire_test::kEcho, params);
}

// Reads until the peer closes; the bytes that arrived.
size_t DrainUntilClosed(int fd) {
  size_t total = 0;
  char buffer[4096];
  for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) total += static_cast<size_t>(n);
  return total;
}

struct FaultCase {
  std::string name;
  std::function<void(int fd)> send;   // What the raw peer does.
  std::string reason;                 // Part of the warning's text.
  int32_t timeout_ms = 60000;         // The host's time-out for this case.
  bool peer_reads = true;             // False: the peer never reads (nothing to drain).
};

TEST(WireFraming, FaultsCloseTheConnectionWithoutAReply) {
  TZODAVEEngineManager zlib_engine;
  const std::string zeros(8 << 20, '\0');
  const std::vector<uint8_t> bomb_body =
      zlib_engine.Compress(reinterpret_cast<const uint8_t*>(zeros.data()), static_cast<uint32_t>(zeros.size()), 9);
  const std::string bomb(bomb_body.begin(), bomb_body.end());
  std::string foreign = Prefix(32);
  foreign[3] ^= 0x40;

  const auto send_bytes = [](std::string bytes) { return [bytes](int fd) { ASSERT_TRUE(SendAll(fd, bytes)); }; };
  const std::vector<FaultCase> cases = {
      {.name = "foreign signature", .send = send_bytes(foreign + std::string(12, '\0')), .reason = "foreign signature"},
      {.name = "total 0", .send = send_bytes(Prefix(0)), .reason = "below the header"},
      {.name = "total 20", .send = send_bytes(Prefix(20)), .reason = "below the header"},
      {.name = "total 26", .send = send_bytes(Prefix(26)), .reason = "below the header"},
      {.name = "total 30", .send = send_bytes(Prefix(30)), .reason = "not a multiple of 8"},
      {.name = "total 2^31 - 1", .send = send_bytes(Prefix(2147483647)), .reason = "not a multiple of 8"},
      {.name = "total above the largest message", .send = send_bytes(Prefix(4 << 20 | 8)),
       .reason = "above the largest message"},
      {.name = "parameter size past the message", .send = send_bytes(Header(32, 0, wire_test::kEcho, 6) + "12345"),
       .reason = "parameter size outside"},
      {.name = "inflation bomb", .send = send_bytes(Request(9, wire_test::kEcho, bomb)), .reason = "does not inflate"},
      {.name = "compression byte 100", .send = send_bytes(Request(100, wire_test::kEcho, "")),
       .reason = "compression byte"},
      {.name = "a peer stalling inside a message", .send = send_bytes(Prefix(64) + "abc"), .reason = "inside a message",
       .timeout_ms = 1000},
      {.name = "a peer that never reads",
       .send =
           [](int fd) {
             std::string requests;
             for (int i = 0; i < 24; ++i) requests += EchoRequest(2 << 20);
             ASSERT_TRUE(SendAll(fd, requests));
           },
       .reason = "reply not taken",
       .timeout_ms = 1000,
       .peer_reads = false},
  };

  TestHost host;
  host.SetMaxMessageSize(4 << 20);
  TestServer server(host, /*max_workers=*/1);
  uint32_t worker = 0;
  {
    TestClient client(host.Engine(), server.Port());
    worker = client.WorkerID();
  }
  ASSERT_NE(worker, 0u);
  const int64_t baseline = ResidentBytes();
  constexpr int64_t kMemoryBound = 96 << 20;  // Far below what the announced totals would take.

  const auto worker_parked = [&] {
    return WaitUntil([&] { return server.Wrapper().ActiveThreads() == 0 && server.Wrapper().IdleThreads() == 1; },
                     "the worker back in its cache");
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(worker_parked()) << "the last client's connection is over";
    host.SetTimeoutMs(c.timeout_ms);
    const size_t entries_before = host.EntryCount();
    Descriptor peer(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int small = 4096;
    setsockopt(peer.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const sockaddr_in address = loopback::Loopback(server.Port());
    ASSERT_EQ(connect(peer.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    c.send(peer.get());
    if (c.peer_reads) {
      EXPECT_EQ(DrainUntilClosed(peer.get()), 0u) << "closed without a reply";
    }
    ASSERT_TRUE(WaitUntil([&] { return host.EntryCount() > entries_before; }, "the warning"));
    ASSERT_TRUE(worker_parked());
    const std::vector<TZODAVEWireLogEntry> entries = host.Entries();
    ASSERT_EQ(entries.size(), entries_before + 1) << "one entry";
    const TZODAVEWireLogEntry& warning = entries.back();
    EXPECT_EQ(warning.category, TLogCategory::lcWarning);
    EXPECT_NE(warning.text.find("127.0.0.1"), std::string::npos) << warning.text;
    EXPECT_NE(warning.text.find(c.reason), std::string::npos) << warning.text;
    EXPECT_LT(ResidentBytes() - baseline, kMemoryBound);
    peer.Reset();

    host.SetTimeoutMs(60000);
    TestClient client(host.Engine(), server.Port());
    EXPECT_EQ(client.WorkerID(), worker) << "the same worker serves the next client";
  }
}

}  // namespace
}  // namespace orvelle::db

namespace orvelle::db {
namespace {

// One whole message read from a raw socket (prefix, then the rest); empty when the peer closed first.
std::string ReadRawMessage(int fd) {
  std::string bytes(20, '\0');
  size_t have = 0;
  const auto fill = [&](size_t until) {
    while (have < until) {
      const ssize_t n = recv(fd, bytes.data() + have, until - have, 0);
      if (n <= 0) return false;
      have += static_cast<size_t>(n);
    }
    return true;
  };
  if (!fill(20)) return {};
  bytes.resize(static_cast<size_t>(GetLittleEndian<int32_t>(reinterpret_cast<const uint8_t*>(bytes.data()) + 16)));
  if (!fill(bytes.size())) return {};
  return bytes;
}

// Requests written back to back (pings among them), in one write or cut anywhere, are each served once and in
// order: bytes the worker reads past one request begin the next.
TEST(WireFraming, RequestsWrittenBackToBackAreServedInOrder) {
  const std::string ping = Request(0, REQUEST_PING, "");
  const std::string batch =
      ping + EchoRequest(40) + EchoRequest(8) + ping + ping + Request(0, wire_test::kDateTime, "") + EchoRequest(300);
  TestHost host;
  TestServer server(host);
  for (const size_t cut : {batch.size(), size_t{7}, size_t{45}, ping.size() + 3}) {
    SCOPED_TRACE("first write of " + std::to_string(cut) + " bytes");
    Descriptor peer = RawConnect(server.Port());
    ASSERT_GE(peer.get(), 0);
    ASSERT_TRUE(SendAll(peer.get(), batch.substr(0, cut)));
    if (cut < batch.size()) {
      // Gives the worker the chance to take the first part alone; the outcome must not depend on it.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ASSERT_TRUE(SendAll(peer.get(), batch.substr(cut)));
    }
    const std::vector<int32_t> echo_sizes = {40, 8};
    for (const int32_t size : echo_sizes) {
      const std::string reply = ReadRawMessage(peer.get());
      ASSERT_FALSE(reply.empty());
      const TZODAVEReplyHeader header = UnpackReplyHeader(reinterpret_cast<const uint8_t*>(reply.data()));
      EXPECT_EQ(header.ResultCode, 0);
      EXPECT_EQ(header.ResultSize, size);
    }
    const std::string date_time = ReadRawMessage(peer.get());
    ASSERT_FALSE(date_time.empty());
    EXPECT_EQ(GetLittleEndianDouble(reinterpret_cast<const uint8_t*>(date_time.data()) + kMessageHeaderSize + 4),
              wire_test::kDateTimeValue);
    const std::string last = ReadRawMessage(peer.get());
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(UnpackReplyHeader(reinterpret_cast<const uint8_t*>(last.data())).ResultSize, 300);
    shutdown(peer.get(), SHUT_WR);
    EXPECT_EQ(DrainUntilClosed(peer.get()), 0u) << "nothing more: each request once";
  }
  EXPECT_TRUE(host.Entries().empty()) << "no framing fault";
}

}  // namespace
}  // namespace orvelle::db
