// The client end of an exchange against a fake server on 127.0.0.1 that answers with raw bytes: a good reply
// (compressed and enciphered both ways, read back in order), and the replies a client must not trust or wait for
// without end: a foreign signature, a total below the header, silence, a reply that stops in the middle, a closed
// connection, a compressed body that does not inflate.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "db/engine/codec/cipher.h"
#include "db/engine/remote/frame_client.h"
#include "db/engine/remote/frame_opening.h"
#include "db/engine/remote/frame_writer.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/crypto/md5.h"
#include "db/lib/net/socket_wrapper.h"
#include "db/lib/net/tests/loopback_support.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace orvelle::db {
namespace {

using loopback::Descriptor;
using loopback::RawListener;
using loopback::SendAll;

TZODAVECipherData KeyOf(const TZODAVEEngineManager& engine, const std::string& password) {
  TMD5Digest digest;
  MD5String(password, digest);
  const std::array<uint8_t, 16> key = MD5DigestBytes(digest);
  return engine.CryptoInit(key.data(), static_cast<uint32_t>(key.size()));
}

// Reads one whole message (prefix, then the rest) from a raw socket; empty when the peer closed.
std::vector<uint8_t> ReadMessage(int fd) {
  std::vector<uint8_t> bytes(20);
  size_t have = 0;
  while (have < 20) {
    const ssize_t n = recv(fd, bytes.data() + have, 20 - have, 0);
    if (n <= 0) return {};
    have += static_cast<size_t>(n);
  }
  const auto total = static_cast<size_t>(GetLittleEndian<int32_t>(bytes.data() + 16));
  bytes.resize(total);
  while (have < total) {
    const ssize_t n = recv(fd, bytes.data() + have, total - have, 0);
    if (n <= 0) return {};
    have += static_cast<size_t>(n);
  }
  return bytes;
}

std::string AsText(const TZODAVEFrameWriter& writer) {
  return {reinterpret_cast<const char*>(writer.Data()), static_cast<size_t>(writer.TotalSize())};
}

TEST(FrameClient, ExchangesACompressedEncipheredRequestAndReply) {
  TZODAVEEngineManager engine;
  TZODAVECipherData client_key = KeyOf(engine, "geheim");
  TZODAVECipherData server_key = KeyOf(engine, "geheim");
  RawListener listener;
  const std::string long_text(3000, 'k');
  std::thread server([&] {
    Descriptor peer = listener.Accept();
    std::vector<uint8_t> request = ReadMessage(peer.get());
    ASSERT_FALSE(request.empty());
    TZODAVEOpenedFrame opened;
    ASSERT_EQ(OpenFrame(engine, request, static_cast<int32_t>(request.size()), &server_key, kDefaultMaxMessageSize,
                        opened),
              TZODAVEFrameFault::kNone);
    EXPECT_EQ(opened.code, REQUEST_OPENCURSOR);
    EXPECT_EQ(opened.compression_byte, 6);
    TZODAVEFrameReader reader(engine);
    reader.Reset(request.data() + kMessageHeaderSize, opened.param_size);
    std::string text;
    reader.UnpackString(text);
    TZODAVEFrameWriter writer;
    writer.BeginPack();
    writer.PackString(text + "!");
    writer.PackValue<int32_t>(reader.UnpackValue<int32_t>() + 1);
    writer.EndReply(engine, {.signature = SignatureBytesOf(engine), .code = 0, .body_level = 6, .deflate_level = 6,
                             .sender_level = 6, .cipher = &server_key});
    ASSERT_TRUE(SendAll(peer.get(), AsText(writer)));
  });
  TZODAVEClientSocketWrapper socket(kInvalidSocket);
  socket.Open("", "127.0.0.1", "", listener.port(), 30000, true);
  TZODAVEFrameClient client(engine, socket);
  client.SetCompression(6);
  client.SetServerVersion(45100);
  client.SetCipher(&client_key);
  TZODAVEFrameWriter& request = client.BeginRequest(REQUEST_OPENCURSOR);
  request.PackString(long_text);
  request.PackValue<int32_t>(41);
  ASSERT_TRUE(client.SendRequest());
  const TZODAVEReplyStatus status = client.ReceiveReply();
  server.join();
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(client.ReplyHeader().ResultCode, 0);
  EXPECT_EQ(client.ReplyHeader().ResultSize, static_cast<int32_t>(4 + long_text.size() + 1 + 8));
  std::string text;
  EXPECT_EQ(client.Reply().UnpackString(text), static_cast<int32_t>(long_text.size() + 1));
  EXPECT_EQ(text, long_text + "!");
  EXPECT_EQ(client.Reply().UnpackValue<int32_t>(), 42);
  EXPECT_EQ(client.Reply().Remaining(), 0);
  client.EndExchange();
}

struct BadReply {
  std::string name;
  std::function<void(int fd, TZODAVEEngineManager& engine)> answer;  // What the fake server does after the request.
  TZODAVEReceiveEnd end;
  TZODAVEFrameFault fault = TZODAVEFrameFault::kNone;
  int32_t timeout_ms = 60000;  // The client's time-out: short only where the case waits for it.
};

std::string PrefixBytes(const TZODAVESignatureBytes& signature, int32_t total) {
  std::string bytes(signature.begin(), signature.end());
  bytes.resize(20);
  PutLittleEndian<int32_t>(reinterpret_cast<uint8_t*>(bytes.data()) + 16, total);
  return bytes;
}

TEST(FrameClient, RepliesThatCannotBeTrustedOrEndNever) {
  const std::vector<BadReply> cases = {
      {.name = "foreign signature",
       .answer = [](int fd, TZODAVEEngineManager&) {
         TZODAVESignatureBytes foreign{};
         foreign.fill(0x11);
         SendAll(fd, PrefixBytes(foreign, 32) + std::string(12, '\0'));
       },
       .end = TZODAVEReceiveEnd::kFault,
       .fault = TZODAVEFrameFault::kForeignSignature},
      {.name = "total below the header",
       .answer = [](int fd, TZODAVEEngineManager&) { SendAll(fd, PrefixBytes(DefaultSignatureBytes(), 20)); },
       .end = TZODAVEReceiveEnd::kFault,
       .fault = TZODAVEFrameFault::kShorterThanHeader},
      {.name = "silence: the time-out",
       .answer = [](int, TZODAVEEngineManager&) {},
       .end = TZODAVEReceiveEnd::kIdle,
       .timeout_ms = 1000},
      {.name = "a reply that stops in the middle",
       .answer = [](int fd, TZODAVEEngineManager&) { SendAll(fd, PrefixBytes(DefaultSignatureBytes(), 64) + "abc"); },
       .end = TZODAVEReceiveEnd::kStalled,
       .timeout_ms = 1000},
      {.name = "a closed connection",
       .answer = [](int fd, TZODAVEEngineManager&) { shutdown(fd, SHUT_WR); },
       .end = TZODAVEReceiveEnd::kClosed},
      {.name = "a compressed body that does not inflate",
       .answer =
           [](int fd, TZODAVEEngineManager& engine) {
             TZODAVEFrameWriter writer;
             writer.BeginPack();
             writer.PackString(std::string(40, 'z'));
             writer.EndReply(engine, {.signature = SignatureBytesOf(engine)});
             std::string bytes = AsText(writer);
             bytes[20] = 7;  // Claims a level-7 body.
             SendAll(fd, bytes);
           },
       .end = TZODAVEReceiveEnd::kFault,
       .fault = TZODAVEFrameFault::kBodyDoesNotInflate},
  };
  TZODAVEEngineManager engine;
  for (const BadReply& c : cases) {
    SCOPED_TRACE(c.name);
    RawListener listener;
    std::atomic<bool> done{false};
    std::thread server([&] {
      Descriptor peer = listener.Accept();
      if (ReadMessage(peer.get()).empty()) return;
      c.answer(peer.get(), engine);
      while (!done.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    TZODAVEClientSocketWrapper socket(kInvalidSocket);
    socket.Open("", "127.0.0.1", "", listener.port(), 30000, true);
    TZODAVEFrameClient client(engine, socket);
    client.SetTimeout(c.timeout_ms);
    client.BeginRequest(REQUEST_GETSERVERNAME);
    ASSERT_TRUE(client.SendRequest());
    const TZODAVEReplyStatus status = client.ReceiveReply();
    done.store(true);
    server.join();
    EXPECT_EQ(status.end, c.end);
    EXPECT_EQ(status.fault, c.fault);
    EXPECT_FALSE(status.ok());
  }
}

}  // namespace
}  // namespace orvelle::db

namespace orvelle::db {
namespace {

// A reply that arrives in small pieces, each receive of the client taking what is there: the message is put
// together across many receives, and each pause (far below the time-out) restarts the wait for the next byte.
TEST(FrameClient, AReplyInPiecesArrivesWhole) {
  TZODAVEEngineManager engine;
  RawListener listener;
  const std::string text(300, 't');
  std::thread server([&] {
    Descriptor peer = listener.Accept();
    ASSERT_FALSE(ReadMessage(peer.get()).empty());
    TZODAVEFrameWriter writer;
    writer.BeginPack();
    writer.PackString(text);
    writer.EndReply(engine, {.signature = SignatureBytesOf(engine)});
    const std::string bytes = AsText(writer);
    for (size_t at = 0; at < bytes.size(); at += 7) {
      ASSERT_TRUE(SendAll(peer.get(), bytes.substr(at, 7)));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  TZODAVEClientSocketWrapper socket(kInvalidSocket);
  socket.Open("", "127.0.0.1", "", listener.port(), 30000, true);
  TZODAVEFrameClient client(engine, socket);
  client.SetTimeout(60000);
  client.BeginRequest(REQUEST_GETSERVERNAME);
  ASSERT_TRUE(client.SendRequest());
  const TZODAVEReplyStatus status = client.ReceiveReply();
  server.join();
  ASSERT_TRUE(status.ok());
  std::string back;
  client.Reply().UnpackString(back);
  EXPECT_EQ(back, text);
}

// Closing the socket from another thread ends a client that waits for its reply at once, as a closed connection.
TEST(FrameClient, ClosingTheSocketEndsAWaitForTheReply) {
  TZODAVEEngineManager engine;
  RawListener listener;
  std::atomic<bool> done{false};
  std::thread server([&] {
    Descriptor peer = listener.Accept();
    ReadMessage(peer.get());
    while (!done.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  TZODAVEClientSocketWrapper socket(kInvalidSocket);
  socket.Open("", "127.0.0.1", "", listener.port(), 30000, true);
  TZODAVEFrameClient client(engine, socket);
  client.SetTimeout(600000);
  client.BeginRequest(REQUEST_GETSERVERNAME);
  ASSERT_TRUE(client.SendRequest());
  std::atomic<bool> received{false};
  TZODAVEReplyStatus status;
  std::thread waiter([&] {
    status = client.ReceiveReply();
    received = true;
  });
  // Whether the wait has begun or not, the close ends it: the reply never comes.
  socket.CloseSocket();
  waiter.join();
  done.store(true);
  server.join();
  EXPECT_TRUE(received.load());
  EXPECT_EQ(status.end, TZODAVEReceiveEnd::kClosed);
}

}  // namespace
}  // namespace orvelle::db
