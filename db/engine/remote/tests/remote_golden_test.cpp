// The bytes the client puts on the wire, held against independently laid-out frames: requests without and with a
// few parameter bytes, an enciphered request (bytes 20 to 27 checked with the Blowfish reference through openssl,
// 28 to 31 plain), the compression byte and body against 4.51 and 4.10 servers (bodies inflated with zlib), the
// credentials block, and the text of the server's version under the German format settings.
#include <zlib.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "db/engine/codec/cipher.h"
#include "db/engine/remote/credentials_block.h"
#include "db/engine/remote/frame_opening.h"
#include "db/engine/remote/frame_writer.h"
#include "db/engine/remote/remote_admin.h"
#include "db/engine/remote/remote_client.h"
#include "db/engine/remote/tests/client_rig.h"
#include "db/engine/remote/tests/fake_server.h"
#include "db/engine/root/server_password.h"
#include "db/lib/crypto/md5.h"
#include "platform/rtl/format_settings.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::db {
namespace {

using client_rig::ClientRig;
using fake_server::FakeConnection;
using fake_server::FakeServer;
using fake_server::Frame;
using fake_server::Params;

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (const unsigned char c : bytes) {
    hex.push_back(digits[c >> 4]);
    hex.push_back(digits[c & 15]);
  }
  return hex;
}

std::string AsString(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// An empty success reply, enciphered from byte 20 with the traffic key of `password` (the server's side of an
// enciphered session; the engine's own cipher stands in for the server's).
std::string EncipheredEmptyReply(const std::string& password) {
  TZODAVEEngineManager engine;
  TMD5Digest digest;
  MD5String(password, digest);
  const std::array<uint8_t, 16> key_bytes = MD5DigestBytes(digest);
  TZODAVECipherData key = engine.CryptoInit(key_bytes.data(), static_cast<uint32_t>(key_bytes.size()));
  TZODAVEFrameWriter writer;
  writer.BeginPack();
  writer.EndReply(engine, {.signature = SignatureBytesOf(engine), .code = 0, .cipher = &key});
  return {reinterpret_cast<const char*>(writer.Data()), static_cast<size_t>(writer.TotalSize())};
}

// Runs `send` on a logged-in client against a server of `version` and returns the raw request that followed.
// With `enciphered`, the server's replies after the connect are enciphered with the default traffic key.
std::string CapturedRequest(int64_t version, const std::function<void(ClientRig&)>& configure,
                            const std::function<void(TZODAVERemoteClient&)>& send, bool enciphered = false) {
  std::string captured;
  const std::string reply = enciphered ? EncipheredEmptyReply(std::string(kBuiltInServerPassword)) : Frame(0, 0, "");
  FakeServer server([&](FakeConnection& peer, int) {
    ASSERT_EQ(peer.Read().code, 0);
    peer.Reply(0, fake_server::ConnectReply(version));
    ASSERT_FALSE(peer.Read().empty());  // The login.
    peer.SendRaw(reply);
    captured = AsString(peer.Read().raw);
    peer.SendRaw(reply);
    peer.WaitForClose();
  });
  ClientRig rig(server.port());
  configure(rig);
  rig.client->Connect();
  rig.client->Login();
  send(*rig.client);
  rig.client->Disconnect();
  server.Join();
  return captured;
}

TEST(RemoteGolden, RequestsWithoutAndWithFewParametersAre32Bytes) {
  const auto plain = [](ClientRig&) {};
  const std::string none = CapturedRequest(45100, plain, [](TZODAVERemoteClient& c) { c.DeleteAllPasswords(); });
  EXPECT_EQ(Hex(none), Hex(Frame(0, 100, "")));
  EXPECT_EQ(none.size(), 32u);
  const std::string five = CapturedRequest(45100, plain, [](TZODAVERemoteClient& c) { c.AddPassword("k"); });
  EXPECT_EQ(Hex(five), Hex(Frame(0, 80, Params().String("k").area())));
  EXPECT_EQ(five.size(), 32u);
}

TEST(RemoteGolden, AnEncipheredRequestEnciphersBytes20To27AndLeaves28To31Plain) {
  const std::string sent = CapturedRequest(
      45100, [](ClientRig& rig) { rig.session->SetIsEncrypted(true); },
      [](TZODAVERemoteClient& c) { c.AddPassword("k"); }, /*enciphered=*/true);
  const std::string plain = Frame(0, 80, Params().String("k").area());
  ASSERT_EQ(sent.size(), 32u);
  EXPECT_EQ(sent.substr(0, 20), plain.substr(0, 20));
  EXPECT_EQ(sent.substr(28), plain.substr(28));
  const char* source = std::getenv("ORVELLE_SOURCE_DIR");
  const std::string root = source != nullptr ? source : "../../../..";
  const test_support::PythonResult reference = test_support::RunPython(
      {.script = test_support::PythonScriptFile(root + "/db/engine/codec/tests/blowfish_cbc_reference.py"),
       .input = Hex(std::string(kBuiltInServerPassword)) + " " + Hex(plain.substr(20, 8)) + "\n"});
  if (!reference.started) GTEST_SKIP() << "python3 is not available";
  if (reference.out.rfind("SKIP", 0) == 0) GTEST_SKIP() << reference.out;
  ASSERT_TRUE(test_support::PythonSucceeded(reference)) << reference.err;
  EXPECT_EQ(reference.out.substr(0, 16), Hex(sent.substr(20, 8)));
}

// Inflates a body with zlib; empty when it does not inflate.
std::string Inflate(const std::string& body, size_t expected) {
  std::string out(expected, '\0');
  uLongf size = expected;
  if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(body.data()),
                 body.size()) != Z_OK) {
    return {};
  }
  out.resize(size);
  return out;
}

TEST(RemoteGolden, CompressionByteAndBodyFollowTheServersVersion) {
  struct Case {
    int64_t version;
    size_t area;     // Parameter bytes before compression.
    uint8_t byte;    // The compression byte expected.
  };
  const Case cases[] = {{45100, 10, 60}, {45100, 500, 61}, {45100, 5000, 6}, {41000, 10, 6}, {41000, 500, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.version) + " " + std::to_string(c.area));
    const std::string password(c.area - 4, 'w');
    const std::string sent = CapturedRequest(
        c.version, [](ClientRig& rig) { rig.connection().Compression = 6; },
        [&](TZODAVERemoteClient& client) { client.AddPassword(password); });
    ASSERT_GE(sent.size(), 27u);
    EXPECT_EQ(static_cast<uint8_t>(sent[20]), c.byte);
    const int32_t param_size = fake_server::GetInt32(reinterpret_cast<const uint8_t*>(sent.data()) + 23);
    const std::string body = sent.substr(27, static_cast<size_t>(param_size));
    const std::string area = Params().String(password).area();
    EXPECT_EQ(c.byte % 10 == 0 ? body : Inflate(body, area.size()), area);
    EXPECT_EQ(sent.size() % 8, 0u);
  }
}

TEST(RemoteGolden, TheCredentialsBlockOfAdminWithoutPasswordIsEightBytes) {
  const std::vector<uint8_t> expected = {5, 'A', 'd', 'm', 'i', 'n', 0, 0};
  EXPECT_EQ(LoginCredentialsBlock("Admin", ""), expected);
  EXPECT_EQ(LoginCredentialsBlock("", "").size(), 8u);
  EXPECT_EQ(LoginCredentialsBlock("Admin", "geheim").size(), 16u);
  const std::vector<uint8_t> long_name = LoginCredentialsBlock(std::string(300, 'u'), "p");
  EXPECT_EQ(long_name.size(), 304u);  // 300 + 1 + 2, rounded up to 8.
  EXPECT_EQ(long_name[0], 255);       // The text stops at 255 bytes.
  EXPECT_EQ(long_name[256], 1);
  EXPECT_EQ(long_name[257], 'p');
}

TEST(RemoteGolden, TheServersVersionReadsWithAPointUnderTheGermanSettings) {
  const rtl::FormatSettings saved = rtl::DefaultFormatSettings();
  rtl::SetDefaultFormatSettings(rtl::FormatSettings::GermanPreset());
  EXPECT_EQ(RemoteEngineVersionText(45100, 7), "4.51 Build 7");
  EXPECT_EQ(RemoteEngineVersionText(45000, 12), "4.50 Build 12");
  EXPECT_EQ(RemoteEngineVersionText(45125, 0), "4.5125 Build 0");
  std::string through_client;
  FakeServer server([](FakeConnection& peer, int) {
    ASSERT_EQ(peer.Read().code, 0);
    peer.Reply(0, fake_server::ConnectReply(45100));
    peer.WaitForClose();
  });
  {
    ClientRig rig(server.port());
    rig.client->Connect();
    through_client = rig.client->Administration().GetRemoteEngineVersion();
  }
  rtl::SetDefaultFormatSettings(saved);
  EXPECT_EQ(through_client, "4.51 Build 7");
}

}  // namespace
}  // namespace orvelle::db
