// The main port of the real server program against broken and hostile requests, as one table: the framing faults
// (a foreign signature, totals that frame no message, a parameter size outside the message, an inflation bomb, a
// compression byte past the levels, a peer that stops inside a message or never reads its replies), a wrong traffic
// key, overlong and negative item lengths, counts out of range, a huge N, unknown codes, requests before connect and
// before login, 780 outside a callback wait and 0, 10 and 30 inside one. Each case runs on a connection of its own,
// brought to the case's stage by well-formed requests; the server answers it or closes the connection as the protocol
// says, logs what the case says it logs and no internal error, never crashes, stays under its memory bound, and
// serves a good client after each case.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/engine/codec/cipher.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/root/server_password.h"
#include "db/lib/net/tests/loopback_support.h"
#include "db/server/requests/tests/remote_shop.h"
#include "db/server/tests/support/raw_frames.h"
#include "short_timeout_server.h"

namespace orvelle::db {
namespace {

using raw_frames::ConnectRequest;
using raw_frames::Params;
using raw_frames::Prefix;
using raw_frames::RawConnection;
using raw_frames::RawReceived;
using raw_frames::Request;
using short_timeout::AdminSession;
using short_timeout::ServeGoodClient;
using short_timeout::ShortTimeoutServer;

// The server's largest message here: small, so that the cases beyond it are cheap.
constexpr int32_t kMaxMessage = 1 << 20;
// Rows of the plain table "Items" and of the enciphered table "Locked" of the database "Shop".
constexpr int32_t kItems = 400;
constexpr const char* kLockedPassword = "Tresor";

// How far a case's connection is brought before the case's bytes go out.
enum class Stage : uint8_t {
  kFresh,       // Nothing sent.
  kConnected,   // Connected, not logged in.
  kEnciphered,  // Connected as a client of enciphered traffic, not logged in.
  kLoggedIn,    // Logged in as the administrator.
  kOpenCursor,  // "Shop" open, a cursor on "Items" open at its beginning.
  kInWait,      // "Shop" open, the open of a cursor on "Locked" waiting for the client's answer to the password
                // callback.
};

// What a stage leaves for the case.
struct Peer {
  std::unique_ptr<RawConnection> connection;
  int32_t database = 0;  // Handle of "Shop".
  int32_t cursor = 0;    // The cursor on "Items", or the one waiting on "Locked".
  std::string position;  // The client position of the cursor on "Items" (bookmark, WasBOF, WasEOF items).
};

// What must follow the case's bytes.
enum class Then : uint8_t {
  kAnswers,           // A reply with `code`; the connection serves the next request.
  kAnswersAndCloses,  // A reply with `code`, then the server closes the connection.
  kCloses,            // The server closes the connection without a reply.
  kSilent,            // No reply; the connection serves the next request (whose reply is the next message).
  kRefuses,           // An error reply (any code but 0) or a close; what it is depends on bytes nobody chose.
  kClosesUnread,      // The peer does not read: the server closes the connection once its replies are not taken.
};

struct Expect {
  Then then;
  uint16_t code = 0;
};
constexpr Expect Answers(uint16_t code) { return {Then::kAnswers, code}; }
constexpr Expect AnswersAndCloses(uint16_t code) { return {Then::kAnswersAndCloses, code}; }
constexpr Expect kCloses{Then::kCloses};
constexpr Expect kSilent{Then::kSilent};
constexpr Expect kRefuses{Then::kRefuses};
constexpr Expect kClosesUnread{Then::kClosesUnread};

struct FuzzCase {
  std::string name;
  Stage stage;
  std::function<std::string(const Peer&)> bytes;  // What the case sends.
  Expect expect;
  std::string log = {};  // Text that the server's log gains with the case; "" when nothing particular.
  bool unread = false;   // The peer's receive buffer is small (it will not read).
};

std::function<std::string(const Peer&)> Bytes(std::string bytes) {
  return [bytes](const Peer&) { return bytes; };
}

// The number of times `text` occurs in `log`.
size_t FuzzTableOccurrences(const std::string& log, const std::string& text) {
  size_t count = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++count;
  return count;
}

class FuzzTable : public ::testing::Test {
 protected:
  void SetUp() override {
    request_tests::MakeTable(shop_.path(), "Items", kItems);
    request_tests::MakeTable(shop_.path(), "Locked", 3, kLockedPassword);
    server_ = std::make_unique<ShortTimeoutServer>("MaxMessageSize=" + std::to_string(kMaxMessage) +
                                                   "\nLoginFailures=1000\n");
  }

  // A new connection brought to `stage`; a failed step fails the test (the connection is then null).
  Peer Reach(Stage stage, bool small_receive_buffer = false) {
    Peer peer;
    auto connection = std::make_unique<RawConnection>(server_->main_port(), small_receive_buffer ? 4096 : 0);
    EXPECT_TRUE(connection->ok());
    if (stage == Stage::kFresh) {
      peer.connection = std::move(connection);
      return peer;
    }
    const auto exchange = [&](const std::string& request, const char* step) {
      EXPECT_TRUE(connection->Send(request)) << step;
      RawReceived reply = connection->Receive();
      EXPECT_EQ(reply.Code(), 0) << step;
      return reply;
    };
    if (exchange(ConnectRequest(45100, stage == Stage::kEnciphered), "connect").Code() != 0) return peer;
    if (stage != Stage::kConnected && stage != Stage::kEnciphered &&
        exchange(raw_frames::LoginRequest(engine_, server_key_, "Admin", short_timeout::kAdminPassword), "login")
                .Code() != 0) {
      return peer;
    }
    if (stage == Stage::kOpenCursor || stage == Stage::kInWait) {
      const RawReceived opened =
          exchange(Request(REQUEST_OPENDATADIR, Params().Text("Shop").Value<uint8_t>(0)), "open Shop");
      if (opened.Items().empty()) return peer;
      peer.database = GetLittleEndian<int32_t>(reinterpret_cast<const uint8_t*>(opened.Items()[0].data()));
      const RawReceived created =
          exchange(Request(REQUEST_CREATECURSOR, Params().Value<int32_t>(peer.database)), "create a cursor");
      if (created.Items().empty()) return peer;
      peer.cursor = GetLittleEndian<int32_t>(reinterpret_cast<const uint8_t*>(created.Items()[0].data()));
      const std::string table = stage == Stage::kOpenCursor ? "Items" : "Locked";
      const std::string open = Request(
          REQUEST_OPENCURSOR, Params().Value<int32_t>(peer.cursor).Text(table).Value<uint8_t>(0).Value<uint8_t>(0));
      if (stage == Stage::kInWait) {
        EXPECT_TRUE(connection->Send(open));
        const RawReceived callback = connection->Receive();
        EXPECT_EQ(callback.Code(), ZODAVE_REMOTECALLBACK) << "the open asks for the table's password";
        const std::vector<std::string> items = callback.Items();
        EXPECT_EQ(items.size(), 1u);
        if (callback.Code() != ZODAVE_REMOTECALLBACK || items.empty()) return peer;
        EXPECT_EQ(items[0], std::string(2, '\0')) << "callback type 0";
      } else {
        if (exchange(open, "open Items").Code() != 0) return peer;
        const std::vector<std::string> state =
            exchange(Request(REQUEST_SETTOBEGIN, Params().Value<int32_t>(peer.cursor)), "to its beginning").Items();
        // The cursor state: record numbers and counts (7 items), the bookmark, IsBOF, IsEOF.
        EXPECT_EQ(state.size(), 10u);
        if (state.size() != 10u) return peer;
        peer.position = Params().Item(state[7]).Value<uint8_t>(1).Value<uint8_t>(0).bytes();
      }
    }
    peer.connection = std::move(connection);
    return peer;
  }

  // The request that shows that a connection at `stage` still serves, and its answer there.
  static std::string Probe() { return Request(REQUEST_GETSERVERNAME); }
  static uint16_t ProbeAnswer(Stage stage) {
    return stage == Stage::kFresh || stage == Stage::kConnected ? ZODAVE_REMOTEINVREQUEST : 0;
  }

  // Reads until the server closes the connection; the number of whole messages that came first.
  static int DrainUntilClosed(RawConnection& connection) {
    int messages = 0;
    for (;;) {
      const RawReceived received = connection.Receive();
      if (received.kind != RawReceived::Kind::kMessage) {
        EXPECT_EQ(received.kind, RawReceived::Kind::kClosed) << "the server neither answers nor closes";
        return messages;
      }
      ++messages;
    }
  }

  // Checks what followed the case's bytes.
  void CheckOutcome(const FuzzCase& c, RawConnection& connection) {
    const auto stays = [&] {
      ASSERT_TRUE(connection.Send(Probe())) << "the connection stays";
      const RawReceived probe = connection.Receive();
      ASSERT_EQ(probe.kind, RawReceived::Kind::kMessage) << "the connection stays";
      EXPECT_EQ(probe.Code(), ProbeAnswer(c.stage)) << "the next reply answers the next request";
    };
    switch (c.expect.then) {
      case Then::kAnswers:
      case Then::kAnswersAndCloses: {
        const RawReceived reply = connection.Receive();
        ASSERT_EQ(reply.kind, RawReceived::Kind::kMessage) << "a reply";
        EXPECT_EQ(reply.Code(), c.expect.code);
        if (c.expect.then == Then::kAnswers) return stays();
        EXPECT_EQ(DrainUntilClosed(connection), 0) << "closed after the reply";
        return;
      }
      case Then::kCloses:
        EXPECT_EQ(DrainUntilClosed(connection), 0) << "closed without a reply";
        return;
      case Then::kSilent:
        return stays();
      case Then::kRefuses: {
        const RawReceived reply = connection.Receive();
        ASSERT_NE(reply.kind, RawReceived::Kind::kSilent) << "an answer or a close";
        if (reply.kind == RawReceived::Kind::kMessage) {
          std::string bytes = reply.bytes;
          engine_.Decrypt(server_key_, reinterpret_cast<uint8_t*>(bytes.data()) + 20,
                          static_cast<uint32_t>(bytes.size() - 20));
          EXPECT_NE(GetLittleEndian<uint16_t>(reinterpret_cast<const uint8_t*>(bytes.data()) + 21), 0)
              << "an error reply";
        }
        return;
      }
      case Then::kClosesUnread: {
        ASSERT_TRUE(loopback::WaitUntil(
            [&] { return FuzzTableOccurrences(server_->LogText(), "closed: reply not taken") > unread_closes_; },
            "the server gives up on replies nobody takes"));
        ++unread_closes_;
        DrainUntilClosed(connection);
        return;
      }
    }
  }

  // Ends the wait of a kInWait case: the answer "no retry" fails the open, and the connection serves on.
  void EndWait(RawConnection& connection, int32_t database) {
    ASSERT_TRUE(connection.Send(Request(REQUEST_CALLBACKRESPONSE, Params().Value<uint8_t>(0))));
    const RawReceived open = connection.Receive();
    ASSERT_EQ(open.kind, RawReceived::Kind::kMessage);
    EXPECT_NE(open.Code(), 0) << "the open fails without the password";
    EXPECT_NE(open.Code(), ZODAVE_REMOTECALLBACK) << "asked once";
    ASSERT_TRUE(connection.Send(Request(REQUEST_TABLEEXISTS, Params().Value<int32_t>(database).Text("Items"))));
    EXPECT_EQ(connection.Receive().Code(), 0) << "the session serves on";
  }

  void TearDown() override {
    if (HasFailure()) server_->ReportAfterFailure();
  }

  test_support::TempDir shop_{"orvelle-fuzz-shop"};
  std::unique_ptr<ShortTimeoutServer> server_;
  TZODAVEEngineManager engine_;
  TZODAVECipherData server_key_ = raw_frames::TrafficKey(engine_, kBuiltInServerPassword);
  size_t unread_closes_ = 0;
};

// The cases. Their bytes are made when the case runs, from the handles its stage left.
std::vector<FuzzCase> Cases(TZODAVEEngineManager& engine) {
  const std::string zeros(8 << 20, '\0');
  const std::string bomb = raw_frames::CompressedRequest(engine, REQUEST_GETSERVERNAME, zeros, 9);
  std::string foreign = Prefix(32) + std::string(12, '\0');
  foreign[3] ^= 0x40;
  std::string not_deflated = Request(REQUEST_GETSERVERNAME, Params().Text("kein zlib"));
  not_deflated[20] = 6;
  TZODAVECipherData stranger = raw_frames::TrafficKey(engine, "falsch");
  const std::string wrong_key_request = raw_frames::Enciphered(engine, stranger, Request(REQUEST_GETSERVERNAME));
  const std::string wrong_key_login = raw_frames::LoginRequest(engine, stranger, "Admin", short_timeout::kAdminPassword);
  const std::string hostile_string(300000, 'x');

  // Requests on the open cursor of a kOpenCursor stage.
  const auto on_cursor = [](uint16_t code, std::function<void(Params&, const Peer&)> more) {
    return [code, more](const Peer& peer) {
      Params params;
      params.Value<int32_t>(peer.cursor);
      more(params, peer);
      return Request(code, params);
    };
  };
  const auto read_n = [&](uint16_t code, int32_t n) {
    return on_cursor(code, [n](Params& p, const Peer&) { p.Value<int32_t>(n); });
  };
  const auto next_records = [&](int32_t n) {
    return on_cursor(REQUEST_GETNEXTRECORD, [n](Params& p, const Peer& peer) {
      p.Raw(peer.position);
      p.Value<int32_t>(n);
    });
  };
  const auto start_transaction = [](int32_t count, std::string names) {
    return [count, names](const Peer& peer) {
      return Request(REQUEST_STARTTRANS, Params().Value<int32_t>(peer.database).Value<int32_t>(count).Raw(names));
    };
  };
  const auto session_params = [](Params params) { return Bytes(Request(REQUEST_SESSIONPARAMS, params)); };

  // Many block reads of the whole table; their replies fill every buffer between the server and a peer that does
  // not read them.
  const auto many_reads = [](const Peer& peer) {
    std::string requests;
    for (int i = 0; i < 1000; ++i) {
      requests += Request(REQUEST_READFIRSTRECORDBLOCK, Params().Value<int32_t>(peer.cursor).Value<int32_t>(kItems));
    }
    return requests;
  };

  const char* closed = "Connection from 127.0.0.1 closed: ";
  const auto because = [closed](const char* reason) { return std::string(closed) + reason; };
  return {
      // The framing faults: the connection is closed without a reply, with a warning.
      {"foreign signature", Stage::kFresh, Bytes(foreign), kCloses, because("foreign signature")},
      {"total 0", Stage::kFresh, Bytes(Prefix(0)), kCloses, because("total size below the header")},
      {"total 20", Stage::kLoggedIn, Bytes(Prefix(20)), kCloses, because("total size below the header")},
      {"total 26", Stage::kFresh, Bytes(Prefix(26)), kCloses, because("total size below the header")},
      {"total -8", Stage::kConnected, Bytes(Prefix(-8)), kCloses, because("total size below the header")},
      {"total 30", Stage::kFresh, Bytes(Prefix(30)), kCloses, because("total size not a multiple of 8")},
      {"total 2^31 - 1", Stage::kLoggedIn, Bytes(Prefix(2147483647)), kCloses,
       because("total size not a multiple of 8")},
      {"total above the largest message", Stage::kLoggedIn, Bytes(Prefix(kMaxMessage + 8)), kCloses,
       because("total size above the largest message")},
      {"total 2^31 - 8", Stage::kFresh, Bytes(Prefix(2147483640)), kCloses,
       because("total size above the largest message")},
      {"parameter size past the message", Stage::kFresh,
       Bytes(raw_frames::Header(32, 0, REQUEST_GETSERVERNAME, 6) + "12345"), kCloses,
       because("parameter size outside the message")},
      {"negative parameter size", Stage::kLoggedIn,
       Bytes(raw_frames::Header(32, 0, REQUEST_GETSERVERNAME, -1) + "12345"), kCloses,
       because("parameter size outside the message")},
      {"an inflation bomb", Stage::kLoggedIn, Bytes(bomb), kCloses,
       because("compressed body does not inflate within the largest message")},
      {"a compressed body that is no zlib stream", Stage::kLoggedIn, Bytes(not_deflated), kCloses,
       because("compressed body does not inflate within the largest message")},
      {"compression byte 100", Stage::kConnected, Bytes(Request(REQUEST_GETSERVERNAME, {}, 100)), kCloses,
       because("invalid compression byte")},
      {"a peer that stops inside a message", Stage::kLoggedIn, Bytes(Prefix(64) + "abc"), kCloses,
       because("no data for 2000 ms inside a message")},
      {"a peer that stops inside the prefix", Stage::kFresh, Bytes(Prefix(64).substr(0, 9)), kCloses,
       because("no data for 2000 ms inside a message")},
      {"a peer that never reads its replies", Stage::kOpenCursor, many_reads, kClosesUnread,
       because("reply not taken within 2000 ms"), /*unread=*/true},

      // A wrong traffic key: the enciphered request deciphers to nonsense; credentials enciphered with it are an
      // invalid login, and the connection stays for the next attempt.
      {"a request enciphered with a wrong key", Stage::kEnciphered, Bytes(wrong_key_request), kRefuses},
      {"credentials enciphered with a wrong key", Stage::kConnected, Bytes(wrong_key_login),
       Answers(ZODAVE_REMOTEINVLOGIN), "Invalid login"},

      // Requests before connect and before login: 11308 with the connection kept; a ping is not answered; a logout
      // ends the connection.
      {"login before connect", Stage::kFresh, Bytes(Request(REQUEST_LOGIN, Params().Value<int32_t>(8).Item("12345678"))),
       Answers(ZODAVE_REMOTEINVREQUEST)},
      {"a database request before connect", Stage::kFresh, Bytes(Request(REQUEST_GETDBNAMES)),
       Answers(ZODAVE_REMOTEINVREQUEST)},
      {"780 before connect", Stage::kFresh, Bytes(Request(REQUEST_CALLBACKRESPONSE, Params().Value<uint8_t>(1))),
       Answers(ZODAVE_REMOTEINVREQUEST)},
      {"a ping before connect", Stage::kFresh, Bytes(Request(REQUEST_PING)), kSilent},
      {"a logout before connect", Stage::kFresh, Bytes(Request(REQUEST_LOGOUT)), kCloses},
      {"a cursor request before login", Stage::kConnected, Bytes(Request(REQUEST_OPENCURSOR, Params().Value<int32_t>(1))),
       Answers(ZODAVE_REMOTEINVREQUEST)},
      {"a ping before login", Stage::kConnected, Bytes(Request(REQUEST_PING)), kSilent},
      {"a connect of version 3.99", Stage::kFresh, Bytes(ConnectRequest(39900)), AnswersAndCloses(ZODAVE_REMOTEVERSION),
       "Connection rejected, incorrect client version"},
      {"a connect without parameters", Stage::kFresh, Bytes(Request(REQUEST_CONNECTPARAMS)),
       AnswersAndCloses(ZODAVE_UNCOMPRESS)},
      {"a reconnect to a session that does not exist", Stage::kFresh,
       Bytes(raw_frames::ReconnectRequest(4000, "{00000000-0000-0000-0000-000000000000}")),
       AnswersAndCloses(ZODAVE_REMOTECONNECT), "Re-connection rejected, session not found"},
      {"a reconnect to session 0", Stage::kFresh, Bytes(raw_frames::ReconnectRequest(0, "")),
       AnswersAndCloses(ZODAVE_REMOTECONNECT), "Re-connection rejected, session not found"},
      {"a credentials block announced longer than it is", Stage::kConnected,
       Bytes(Request(REQUEST_LOGIN, Params().Value<int32_t>(4096).Item("12345678"))), Answers(ZODAVE_REMOTEINVLOGIN)},
      {"a credentials block of negative size", Stage::kConnected,
       Bytes(Request(REQUEST_LOGIN, Params().Value<int32_t>(-8).Item("12345678"))), Answers(ZODAVE_REMOTEINVLOGIN)},
      {"an overlong credentials block", Stage::kConnected,
       Bytes(Request(REQUEST_LOGIN, Params().Value<int32_t>(300000).Item(hostile_string))),
       Answers(ZODAVE_REMOTEINVLOGIN)},

      // Unknown codes and codes of the wrong place.
      {"code 9999", Stage::kLoggedIn, Bytes(Request(9999)), Answers(ZODAVE_REMOTEINVREQUEST)},
      {"code 65535", Stage::kLoggedIn, Bytes(Request(65535)), Answers(ZODAVE_REMOTEINVREQUEST)},
      {"770 always", Stage::kLoggedIn, Bytes(Request(REQUEST_GETFILTEROPTIMIZELEVEL)),
       Answers(ZODAVE_REMOTEINVREQUEST)},
      {"an administration code on the main port", Stage::kLoggedIn, Bytes(Request(REQUEST_GETUSERNAMES)),
       Answers(ZODAVE_REMOTEINVREQUEST)},
      {"780 outside a wait", Stage::kLoggedIn, Bytes(Request(REQUEST_CALLBACKRESPONSE, Params().Value<uint8_t>(1))),
       Answers(ZODAVE_REMOTEINVREQUEST)},
      {"a cursor handle nobody made", Stage::kOpenCursor,
       Bytes(Request(REQUEST_SETTOBEGIN, Params().Value<int32_t>(4095))), Answers(ZODAVE_REMOTEINVREQUEST)},
      {"a database handle nobody opened", Stage::kLoggedIn,
       Bytes(Request(REQUEST_GETTABLENAMES, Params().Value<int32_t>(-1))), Answers(ZODAVE_REMOTEINVREQUEST)},

      // Item lengths: an item longer than its destination, negative, past the message, or no item where one is due.
      {"an item longer than its destination", Stage::kLoggedIn,
       session_params(Params().Item("12345678").Value<uint8_t>(0).Value<uint8_t>(1).Value<uint16_t>(1)
                          .Value<uint8_t>(0).Value<uint16_t>(0)),
       Answers(ZODAVE_UNCOMPRESS)},
      {"an item of length -1", Stage::kLoggedIn, session_params(Params().Item("1", -1)), Answers(ZODAVE_UNCOMPRESS)},
      {"an item of length -2^31", Stage::kLoggedIn, session_params(Params().Item("1", INT32_MIN)),
       Answers(ZODAVE_UNCOMPRESS)},
      {"an item past the message", Stage::kLoggedIn,
       Bytes(Request(REQUEST_ADDPASSWORD, Params().Item("kurz", 1 << 20))), Answers(ZODAVE_UNCOMPRESS)},
      {"an item of length 2^31 - 1", Stage::kLoggedIn,
       Bytes(Request(REQUEST_ADDPASSWORD, Params().Item("kurz", INT32_MAX))), Answers(ZODAVE_UNCOMPRESS)},
      {"items missing", Stage::kLoggedIn, session_params(Params().Value<uint8_t>(1)), Answers(ZODAVE_UNCOMPRESS)},
      {"an overlong database name", Stage::kLoggedIn,
       Bytes(Request(REQUEST_OPENDATADIR, Params().Text(hostile_string).Value<uint8_t>(0))),
       Answers(ZODAVE_REMOTENODB)},
      {"a record item longer than the record", Stage::kOpenCursor,
       on_cursor(REQUEST_APPENDRECORD,
                 [hostile_string](Params& p, const Peer& peer) {
                   p.Raw(peer.position).Item(hostile_string).Value<uint8_t>(0).Value<int32_t>(0);
                 }),
       Answers(ZODAVE_UNCOMPRESS)},

      // Counts out of range, and a huge N.
      {"a table count of -1", Stage::kOpenCursor, start_transaction(-1, ""), Answers(ZODAVE_REMOTEINVREQUEST)},
      {"a table count of 2^31 - 1", Stage::kOpenCursor, start_transaction(INT32_MAX, Params().Text("Items").bytes()),
       Answers(ZODAVE_REMOTEINVREQUEST)},
      {"a BLOB buffer count of 2^31 - 1", Stage::kOpenCursor,
       on_cursor(REQUEST_APPENDRECORD,
                 [](Params& p, const Peer& peer) {
                   p.Raw(peer.position).Item(std::string(64, '\0')).Value<uint8_t>(0).Value<int32_t>(INT32_MAX);
                 }),
       Answers(ZODAVE_REMOTEINVREQUEST)},
      {"a read block of N = 2^31 - 1", Stage::kOpenCursor, read_n(REQUEST_READFIRSTRECORDBLOCK, INT32_MAX),
       Answers(ZODAVE_REMOTEINVREQUEST)},
      {"a read block of N = -1", Stage::kOpenCursor, read_n(REQUEST_READFIRSTRECORDBLOCK, -1),
       Answers(ZODAVE_REMOTEINVREQUEST)},
      {"a refresh block of N = 2^31 - 1 without its records", Stage::kOpenCursor,
       read_n(REQUEST_REFRESHRECORDBLOCK, INT32_MAX), Answers(ZODAVE_REMOTEINVREQUEST)},
      {"a delete block of N = 2^31 - 1 with one record", Stage::kOpenCursor,
       on_cursor(REQUEST_DELETERECORDBLOCK,
                 [](Params& p, const Peer&) { p.Value<int32_t>(INT32_MAX).Item(std::string(64, 'r')).Item("bmrk"); }),
       Answers(ZODAVE_REMOTEINVREQUEST)},
      {"next records with N = 2^31 - 1 reads to the end", Stage::kOpenCursor, next_records(INT32_MAX), Answers(0)},

      // Inside a callback wait: only the wait's few requests are served; the handshake codes get 11308, a ping
      // nothing, and the wait goes on.
      {"0 inside a wait", Stage::kInWait, Bytes(ConnectRequest()), Answers(ZODAVE_REMOTEINVREQUEST)},
      {"10 inside a wait", Stage::kInWait, Bytes(raw_frames::ReconnectRequest(1, "")), Answers(ZODAVE_REMOTEINVREQUEST)},
      {"30 inside a wait", Stage::kInWait, Bytes(Request(REQUEST_LOGOUT)), Answers(ZODAVE_REMOTEINVREQUEST)},
      {"a ping inside a wait", Stage::kInWait, Bytes(Request(REQUEST_PING)), kSilent},
      {"a huge N inside a wait", Stage::kInWait, read_n(REQUEST_READFIRSTRECORDBLOCK, INT32_MAX),
       Answers(ZODAVE_REMOTEINVREQUEST)},
      {"a password added inside a wait", Stage::kInWait, Bytes(Request(REQUEST_ADDPASSWORD, Params().Text("falsch"))),
       Answers(0)},
  };
}

TEST_F(FuzzTable, TheServerAnswersOrClosesAsSpecifiedAndServesOn) {
  ORVELLE_REQUIRE_SHORT_TIMEOUT_SERVER(*server_);
  AdminSession admin(*server_);
  admin.Administration().AddRemoteDatabase("Shop", {.ServerPath = shop_.path()});
  ASSERT_EQ(ServeGoodClient(server_->main_port()), "");
  const int64_t baseline = server_->PeakResidentBytes();
  ASSERT_GT(baseline, 0);

  for (const FuzzCase& c : Cases(engine_)) {
    SCOPED_TRACE(c.name);
    const size_t logged_before = c.log.empty() ? 0 : FuzzTableOccurrences(server_->LogText(), c.log);
    Peer peer = Reach(c.stage, c.unread);
    ASSERT_NE(peer.connection, nullptr) << "the stage";
    // A server that closes early may refuse the rest of the bytes; what it answered is still read.
    static_cast<void>(peer.connection->Send(c.bytes(peer)));
    CheckOutcome(c, *peer.connection);
    if (c.stage == Stage::kInWait && (c.expect.then == Then::kAnswers || c.expect.then == Then::kSilent)) {
      EndWait(*peer.connection, peer.database);
    }
    if (!c.log.empty()) {
      EXPECT_TRUE(loopback::WaitUntil([&] { return FuzzTableOccurrences(server_->LogText(), c.log) > logged_before; },
                                      "the log entry"))
          << c.log;
    }
    peer.connection.reset();
    try {
      admin.RemoveMainSessions();
    } catch (const std::exception& error) {
      FAIL() << "the administrator's session failed (has the server ended?): " << error.what();
    }
    EXPECT_EQ(ServeGoodClient(server_->main_port()), "") << "a good client is served after the case\n" << server_->LogTail();
    EXPECT_LT(server_->PeakResidentBytes() - baseline, short_timeout::kPeakMemoryGain);
  }
  std::printf("peak resident memory of the server: %lld KiB after its first client, %lld KiB after the cases (bound: "
              "+%lld KiB)\n",
              static_cast<long long>(baseline >> 10), static_cast<long long>(server_->PeakResidentBytes() >> 10),
              static_cast<long long>(short_timeout::kPeakMemoryGain >> 10));
  const std::string log = server_->LogText();
  EXPECT_EQ(log.find("Internal error"), std::string::npos) << log;
  admin.rig.session.Logout();
  EXPECT_EQ(server_->Stop(), 0) << "a clean stop: nothing crashed, nothing leaked\n" << server_->errors();
}

}  // namespace
}  // namespace orvelle::db
