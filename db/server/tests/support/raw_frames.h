// Raw messages of the main port for tests that break the protocol on purpose: a request put together item by item
// (an item's length free to lie), a header with any total, parameter size and compression byte, the handshake's
// requests as a 4.51 client sends them, and a connection on 127.0.0.1 that sends bytes and reads back whole messages
// or sees the server end the connection.
//
//   RawConnection peer(port);
//   peer.Send(ConnectRequest());
//   RawReceived reply = peer.Receive();           // kMessage with Code() 0, or kClosed
//   peer.Send(Request(REQUEST_SESSIONPARAMS, Params().Item("12345678", -1)));
//
// A message is read whole: its 20 plain bytes, then the rest of its total (a total outside 32 .. 64 MiB is taken as
// the end of the exchange: kClosed with the bytes that came). Receive waits for the server, never for a fixed time:
// its `wait` is a bound that only a server that neither answers nor closes misses (kSilent, which fails the
// caller's expectation). Thread safety: one thread per connection.
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/lib/base/little_endian.h"

namespace orvelle::db {
class TZODAVECipherData;
class TZODAVEEngineManager;
}  // namespace orvelle::db

namespace orvelle::db::raw_frames {

// The parameter area of a request: items of an int32 length and their bytes, and bytes without a length.
class Params {
 public:
  // An item of sizeof(T) bytes holding value.
  template <std::integral T>
  Params& Value(T value) {
    std::string bytes(sizeof(T), '\0');
    PutLittleEndian<T>(reinterpret_cast<uint8_t*>(bytes.data()), value);
    return Item(bytes);
  }
  // An item of the text's bytes.
  Params& Text(std::string_view text) { return Item(text); }
  // An item of `bytes`; its length says `announced` (default: the true length).
  Params& Item(std::string_view bytes, int64_t announced = -2);
  // Bytes without a length.
  Params& Raw(std::string_view bytes);

  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// The 27 bytes of a request header with the engine's default signature.
std::string Header(int32_t total, uint8_t compression, uint16_t code, int32_t param_size);
// The 20 plain bytes of a message: the default signature and `total`.
std::string Prefix(int32_t total);
// A whole request: header, the parameter bytes, zeros up to a multiple of 8.
std::string Request(uint16_t code, const Params& params = {}, uint8_t compression = 0);
// A request whose parameter bytes are deflated at `level` (its compression byte `level`).
std::string CompressedRequest(TZODAVEEngineManager& engine, uint16_t code, std::string_view params, uint8_t level);
// `request` enciphered from byte 20 with the connection key `cipher`, as an encrypted connection sends it.
std::string Enciphered(TZODAVEEngineManager& engine, TZODAVECipherData& cipher, std::string request);
// The connection key of a traffic password (its MD5 digest keys the engine's cipher).
TZODAVECipherData TrafficKey(TZODAVEEngineManager& engine, std::string_view traffic_password);

// The connect request of a client of `version` (process "FUZZ 1", thread 1).
std::string ConnectRequest(int64_t version = 45100, bool encrypted = false);
// The reconnect request of a 4.51 client for `session` with `unique_id`.
std::string ReconnectRequest(int32_t session, std::string_view unique_id);
// The login request: the credentials block enciphered with `cipher` (the server's traffic key when right).
std::string LoginRequest(TZODAVEEngineManager& engine, TZODAVECipherData& cipher, std::string_view user,
                         std::string_view password);

// What a read of one message found.
struct RawReceived {
  enum class Kind : uint8_t {
    kMessage,  // A whole message: bytes.
    kClosed,   // The server ended or reset the connection before a whole message came.
    kSilent,   // Neither within the wait.
  };
  Kind kind = Kind::kClosed;
  std::string bytes;

  // The result code (bytes 21-22 as plain); 0xFFFF unless a message.
  uint16_t Code() const;
  // The items of a plain, uncompressed reply body (an item that passes the body ends the list).
  std::vector<std::string> Items() const;
};

// A client connection to 127.0.0.1:port.
class RawConnection {
 public:
  // receive_buffer_bytes above 0: the socket's receive buffer is made that small before it connects, so that the
  // server's replies fill it soon when they are not read.
  explicit RawConnection(uint16_t port, int receive_buffer_bytes = 0);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Sends all bytes; false when the connection refused them (the server closed it).
  bool Send(std::string_view bytes);
  // The next whole message (see the top).
  RawReceived Receive(std::chrono::milliseconds wait = std::chrono::seconds(60));
  // Sends the end of the client's stream; the server reads it as a connection that ended.
  void ShutdownWrite();

 private:
  // Reads until `have` holds `size` bytes; false at the end of the stream or the wait's end (silent set).
  bool Fill(std::string& have, size_t size, std::chrono::steady_clock::time_point until, bool& silent);

  int fd_ = -1;
};

}  // namespace orvelle::db::raw_frames
