// The independent Python server (remote_peer.py) against the frame codec's own client end: the requests the codec
// builds pass the peer's field-by-field checks (handshake, the enciphered credentials block, the adaptive compression
// levels, a callback answer), and the peer's replies (plain and compressed, callbacks, an error with its context)
// read back as the peer wrote them. Requests that differ in one field are refused by the peer, naming the field, so
// the peer is known to check what the remote client's tests rely on it to check.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/engine/codec/cipher.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/remote/frame_client.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/root/server_password.h"
#include "db/lib/crypto/md5.h"
#include "db/lib/net/socket_wrapper.h"
#include "db/lib/os/system_info.h"
#include "peer_run.h"

namespace orvelle::db {
namespace {

using peer_test::PeerRun;
using peer_test::StepsOk;

// What a connect request carries.
struct ConnectFields {
  int64_t version = 45100;
  uint8_t encrypted = 0;
  std::string identity = ComputerName() + std::to_string(CurrentProcessID());
  uint32_t thread = CurrentThreadID();
};

// One open connection through the codec's client end.
class CodecClient {
 public:
  explicit CodecClient(uint16_t port) : socket_(kInvalidSocket) {
    socket_.Open("", "127.0.0.1", "", port, 30000, false);
    client_.SetTimeout(60000);
  }

  TZODAVEFrameClient& client() { return client_; }
  TZODAVEEngineManager& engine() { return engine_; }

  // Sends the request packed so far and receives its reply; false (with a failure) when either fails.
  bool Exchange() {
    if (!client_.SendRequest()) {
      ADD_FAILURE() << "request not sent";
      return false;
    }
    return Receive();
  }
  bool Receive() {
    const TZODAVEReplyStatus status = client_.ReceiveReply();
    EXPECT_TRUE(status.ok()) << FrameFaultText(status.fault);
    return status.ok();
  }

  bool Connect(const ConnectFields& fields) {
    client_.SetInitializingConnection(true);
    TZODAVEFrameWriter& request = client_.BeginRequest(REQUEST_CONNECTPARAMS);
    request.PackValue<int64_t>(fields.version);
    request.PackValue<uint8_t>(fields.encrypted);
    request.PackString(fields.identity);
    request.PackValue<uint32_t>(fields.thread);
    const bool ok = Exchange();
    client_.SetInitializingConnection(false);
    return ok;
  }

  // Packs a login request: the credentials block (length byte and user, length byte and password, zeros to a
  // multiple of 8), enciphered with the built-in traffic key.
  void PackLogin(const std::string& user, const std::string& password) {
    std::vector<uint8_t> block((user.size() + password.size() + 2 + 7) / 8 * 8);
    block[0] = static_cast<uint8_t>(user.size());
    std::copy(user.begin(), user.end(), block.begin() + 1);
    block[1 + user.size()] = static_cast<uint8_t>(password.size());
    std::copy(password.begin(), password.end(), block.begin() + 2 + static_cast<std::ptrdiff_t>(user.size()));
    TMD5Digest digest;
    MD5String(std::string(kBuiltInServerPassword), digest);
    const std::array<uint8_t, 16> key = MD5DigestBytes(digest);
    TZODAVECipherData cipher = engine_.CryptoInit(key.data(), static_cast<uint32_t>(key.size()));
    engine_.Encrypt(cipher, block.data(), static_cast<uint32_t>(block.size()));
    TZODAVEFrameWriter& request = client_.BeginRequest(REQUEST_LOGIN);
    request.PackValue<int32_t>(static_cast<int32_t>(block.size()));
    request.Pack(block.data(), static_cast<int32_t>(block.size()));
  }

 private:
  TZODAVEEngineManager engine_;
  TZODAVEClientSocketWrapper socket_;
  TZODAVEFrameClient client_{engine_, socket_};
};

std::string UnpackText(TZODAVEFrameReader& reader) {
  std::string text;
  reader.UnpackString(text);
  return text;
}

TEST(CodecPeer, TheCodecsRequestsPassThePeerAndItsRepliesReadBack) {
  PeerRun peer("codec", {peer_test::BlowfishValue()});
  ORVELLE_REQUIRE_PEER(peer);
  std::optional<CodecClient> connection(std::in_place, peer.port());
  CodecClient& codec = *connection;
  TZODAVEFrameClient& client = codec.client();

  ASSERT_TRUE(codec.Connect({}));
  EXPECT_EQ(client.ReplyHeader().ResultCode, 0);
  EXPECT_EQ(client.Reply().UnpackValue<int32_t>(), 7) << "the session's handle";
  EXPECT_EQ(client.Reply().UnpackValue<int64_t>(), 45100) << "the server's version";
  EXPECT_EQ(client.Reply().UnpackValue<int32_t>(), 7) << "the build number";
  EXPECT_EQ(UnpackText(client.Reply()), "Orvelle peer");
  EXPECT_EQ(UnpackText(client.Reply()), "{peer-session-7}") << "the unique session identifier";
  EXPECT_EQ(client.Reply().Remaining(), 0);
  client.EndExchange();

  codec.PackLogin("Admin", "");
  ASSERT_TRUE(codec.Exchange());
  EXPECT_EQ(client.ReplyHeader().ResultCode, 0);
  EXPECT_EQ(client.Reply().Remaining(), 0);
  client.EndExchange();

  // Session level 6 against 4.51: 10 parameter bytes go plain (60), 500 at level 1 (61), 5,000 at level 6 (6);
  // the peer checks each byte and answers the last one compressed.
  client.SetCompression(6);
  client.SetServerVersion(45100);
  for (const int32_t size : {10, 500, 5000}) {
    SCOPED_TRACE(size);
    client.BeginRequest(REQUEST_ADDPASSWORD).PackString(std::string(static_cast<size_t>(size) - 4, 'p'));
    ASSERT_TRUE(codec.Exchange());
    EXPECT_EQ(client.LastRequestHeader().RequestCompression, size == 10 ? 60 : size == 500 ? 61 : 6);
    EXPECT_EQ(client.ReplyHeader().ResultCode, 0);
    if (size == 5000) {
      EXPECT_EQ(UnpackText(client.Reply()), std::string(5000, 'q'));
    }
    EXPECT_EQ(client.Reply().Remaining(), 0);
    client.EndExchange();
  }
  client.SetCompression(0);

  // Stepped progress (4) and a log line (5) need no answer; the password callback (0) is answered with one byte.
  TZODAVEFrameWriter& exists = client.BeginRequest(REQUEST_TABLEEXISTS);
  exists.PackValue<int32_t>(3);
  exists.PackString("Kunden");
  ASSERT_TRUE(codec.Exchange());
  EXPECT_EQ(client.ReplyHeader().ResultCode, ZODAVE_REMOTECALLBACK);
  EXPECT_EQ(client.Reply().UnpackValue<uint16_t>(), 4);
  EXPECT_EQ(UnpackText(client.Reply()), "Kunden (data)");
  EXPECT_EQ(client.Reply().UnpackValue<uint16_t>(), 50);
  ASSERT_TRUE(codec.Receive());
  EXPECT_EQ(client.ReplyHeader().ResultCode, ZODAVE_REMOTECALLBACK);
  EXPECT_EQ(client.Reply().UnpackValue<uint16_t>(), 5);
  EXPECT_EQ(UnpackText(client.Reply()), "Tabelle Kunden geprueft");
  ASSERT_TRUE(codec.Receive());
  EXPECT_EQ(client.ReplyHeader().ResultCode, ZODAVE_REMOTECALLBACK);
  EXPECT_EQ(client.Reply().UnpackValue<uint16_t>(), 0);
  EXPECT_EQ(client.Reply().Remaining(), 0);
  client.BeginRequest(REQUEST_CALLBACKRESPONSE).PackValue<uint8_t>(1);
  ASSERT_TRUE(codec.Exchange());
  EXPECT_EQ(client.ReplyHeader().ResultCode, 0);
  EXPECT_EQ(client.Reply().UnpackValue<uint8_t>(), 1) << "the table exists";
  client.EndExchange();

  // An error reply: the result code, then eight context texts, then line and column.
  client.BeginRequest(REQUEST_GETTABLENAMES).PackValue<int32_t>(3);
  ASSERT_TRUE(codec.Exchange());
  EXPECT_EQ(client.ReplyHeader().ResultCode, ZODAVE_REMOTENODB);
  const std::vector<std::string> context = {"Admin", "Lager", "", "", "", "", "", ""};
  for (const std::string& wanted : context) EXPECT_EQ(UnpackText(client.Reply()), wanted);
  EXPECT_EQ(client.Reply().UnpackValue<int32_t>(), 0);
  EXPECT_EQ(client.Reply().UnpackValue<int32_t>(), 0);
  EXPECT_EQ(client.Reply().Remaining(), 0);
  client.EndExchange();
  connection.reset();  // Closing the connection is the scenario's last step.

  const peer_test::PeerOutcome& outcome = peer.Finish();
  ORVELLE_EXPECT_PEER_STEPS(
      outcome, StepsOk({"REQUEST_CONNECTPARAMS", "REQUEST_LOGIN", "REQUEST_ADDPASSWORD of 10 bytes",
                        "REQUEST_ADDPASSWORD of 500 bytes", "REQUEST_ADDPASSWORD of 5000 bytes", "REQUEST_TABLEEXISTS",
                        "REQUEST_CALLBACKRESPONSE to the password callback", "REQUEST_GETTABLENAMES", "close"}));
}

// A request that differs from the format in one field: the peer refuses it, naming the field.
struct RefusedRequest {
  std::string name;
  ConnectFields connect{};
  std::string password{};
  std::string refusal;  // What the peer prints (after "REQUEST_CONNECTPARAMS ok" when the connect is good).
};

TEST(CodecPeer, ThePeerRefusesARequestThatDiffersInOneField) {
  const std::vector<RefusedRequest> cases = {
      {.name = "an older client version",
       .connect = {.version = 45000},
       .refusal = "refused REQUEST_CONNECTPARAMS client version"},
      {.name = "an encrypted connection",
       .connect = {.encrypted = 1},
       .refusal = "refused REQUEST_CONNECTPARAMS encrypted"},
      {.name = "another process",
       .connect = {.identity = ComputerName() + std::to_string(CurrentProcessID() + 1)},
       .refusal = "refused REQUEST_CONNECTPARAMS computer name and process number"},
      {.name = "another thread",
       .connect = {.thread = CurrentThreadID() + 1},
       .refusal = "refused REQUEST_CONNECTPARAMS thread"},
      {.name = "another password", .password = "x", .refusal = "refused REQUEST_LOGIN credentials"},
  };
  PeerRun peer("refusals", {{"connections", std::to_string(cases.size())}, peer_test::BlowfishValue()});
  ORVELLE_REQUIRE_PEER(peer);
  std::vector<std::string> refusals;
  for (const RefusedRequest& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.refusal.find("REQUEST_CONNECTPARAMS") == std::string::npos) refusals.push_back("REQUEST_CONNECTPARAMS ok");
    refusals.push_back(c.refusal);
    // The peer answers a good connect and drops the connection at the request it refuses; how the exchange ends
    // on this side is not the point, the peer's verdict is.
    CodecClient codec(peer.port());
    codec.client().SetInitializingConnection(true);
    TZODAVEFrameWriter& request = codec.client().BeginRequest(REQUEST_CONNECTPARAMS);
    request.PackValue<int64_t>(c.connect.version);
    request.PackValue<uint8_t>(c.connect.encrypted);
    request.PackString(c.connect.identity);
    request.PackValue<uint32_t>(c.connect.thread);
    ASSERT_TRUE(codec.client().SendRequest());
    if (codec.client().ReceiveReply().ok()) {
      codec.client().EndExchange();
      codec.client().SetInitializingConnection(false);
      codec.PackLogin("Admin", c.password);
      if (codec.client().SendRequest()) codec.client().ReceiveReply();
    }
  }
  refusals.push_back("done");
  const peer_test::PeerOutcome& outcome = peer.Finish();
  ORVELLE_EXPECT_PEER_STEPS(outcome, refusals);
}

}  // namespace
}  // namespace orvelle::db
