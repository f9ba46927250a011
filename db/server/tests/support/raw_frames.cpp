/*
 * Builds protocol messages byte by byte and exchanges them over a plain loopback socket, so that
 * tests can send what a regular client would not. Params collects the parameter bytes, Framed puts
 * a header before them and pads the message, and Enciphered can then encrypt the finished result.
 * RawConnection sends such bytes unchanged and reads back one message at a time, by the total size
 * in its prefix. Code and Items then take a received message apart.
 */
#include "support/raw_frames.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "db/engine/codec/cipher.h"
#include "db/engine/remote/credentials_block.h"
#include "db/engine/remote/frame_opening.h"
#include "db/engine/remote/message_header.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/crypto/md5.h"

namespace orvelle::db::raw_frames {

namespace {

// The largest message a test reads back.
constexpr int32_t kLargestReply = 64 << 20;

std::string Int32Bytes(int32_t value) {
  std::string bytes(4, '\0');
  PutLittleEndian<int32_t>(reinterpret_cast<uint8_t*>(bytes.data()), value);
  return bytes;
}

}  // namespace

// An `announced` of -2 stands for the real size; any other value is written as it is, so an item
// can claim a length its bytes do not have. With "abc", -2 writes 3 and -1 writes -1.
Params& Params::Item(std::string_view bytes, int64_t announced) {
  bytes_ += Int32Bytes(announced == -2 ? static_cast<int32_t>(bytes.size()) : static_cast<int32_t>(announced));
  bytes_.append(bytes);
  return *this;
}

// Adds no length field, so the bytes can form a broken item or continue one.
Params& Params::Raw(std::string_view bytes) {
  bytes_.append(bytes);
  return *this;
}

// The sizes are taken as given and not checked against each other, so contradictory headers can be
// built.
std::string Header(int32_t total, uint8_t compression, uint16_t code, int32_t param_size) {
  std::string bytes(static_cast<size_t>(kMessageHeaderSize), '\0');
  PackRequestHeader({.RequestSignature = DefaultSignatureBytes(),
                     .TotalRequestSize = total,
                     .RequestCompression = compression,
                     .RequestCode = code,
                     .RequestParamSize = param_size},
                    reinterpret_cast<uint8_t*>(bytes.data()));
  return bytes;
}

std::string Prefix(int32_t total) { return Header(total, 0, 0, 0).substr(0, kFramePrefixSize); }

namespace {

// The header holds two sizes: the parameter size without padding and the total with it. The resize
// fills the gap between them with zero bytes.
std::string Framed(uint16_t code, std::string_view params, uint8_t compression) {
  const int32_t size = static_cast<int32_t>(params.size());
  const int32_t total = PaddedMessageSize(size);
  std::string bytes = Header(total, compression, code, size);
  bytes.append(params);
  bytes.resize(static_cast<size_t>(total), '\0');
  return bytes;
}

}  // namespace

std::string Request(uint16_t code, const Params& params, uint8_t compression) {
  return Framed(code, params.bytes(), compression);
}

// The parameter size in the header is that of the compressed bytes, and the level given to the
// engine is also the header's compression byte.
std::string CompressedRequest(TZODAVEEngineManager& engine, uint16_t code, std::string_view params, uint8_t level) {
  const std::vector<uint8_t> body =
      engine.Compress(reinterpret_cast<const uint8_t*>(params.data()), static_cast<uint32_t>(params.size()), level);
  return Framed(code, std::string_view(reinterpret_cast<const char*>(body.data()), body.size()), level);
}

// Works on its own copy of the request. The bytes before kEncipheredFrom stay readable, and the
// padding is enciphered with the rest. The request must be at least kEncipheredFrom bytes long, or
// the unsigned subtraction wraps around.
std::string Enciphered(TZODAVEEngineManager& engine, TZODAVECipherData& cipher, std::string request) {
  engine.Encrypt(cipher, reinterpret_cast<uint8_t*>(request.data()) + kEncipheredFrom,
                 static_cast<uint32_t>(request.size() - kEncipheredFrom));
  return request;
}

TZODAVECipherData TrafficKey(TZODAVEEngineManager& engine, std::string_view traffic_password) {
  TMD5Digest digest;
  MD5String(std::string(traffic_password), digest);
  // The key is the digest's 16 raw bytes, not its hex text.
  const std::array<uint8_t, 16> key = MD5DigestBytes(digest);
  return engine.CryptoInit(key.data(), static_cast<uint32_t>(key.size()));
}

std::string ConnectRequest(int64_t version, bool encrypted) {
  return Request(REQUEST_CONNECTPARAMS,
                 Params().Value<int64_t>(version).Value<uint8_t>(encrypted ? 1 : 0).Text("FUZZ 1").Value<uint32_t>(1));
}

std::string ReconnectRequest(int32_t session, std::string_view unique_id) {
  // The order of the values is the layout of the request: the session comes between the version
  // and the encryption flag, and the unique ID comes last.
  return Request(REQUEST_RECONNECT, Params()
                                        .Value<int64_t>(45100)
                                        .Value<int32_t>(session)
                                        .Value<uint8_t>(0)
                                        .Text("FUZZ 1")
                                        .Value<uint32_t>(1)
                                        .Text(unique_id));
}

std::string LoginRequest(TZODAVEEngineManager& engine, TZODAVECipherData& cipher, std::string_view user,
                         std::string_view password) {
  std::vector<uint8_t> block = LoginCredentialsBlock(user, password);
  // The block is enciphered on its own, before the message is built around it; Enciphered would be
  // a further layer over the whole message.
  engine.Encrypt(cipher, block.data(), static_cast<uint32_t>(block.size()));
  const std::string_view bytes(reinterpret_cast<const char*>(block.data()), block.size());
  // The block's size is sent as a value of its own, besides the length that Item writes in front
  // of the block.
  return Request(REQUEST_LOGIN, Params().Value<int32_t>(static_cast<int32_t>(block.size())).Item(bytes));
}

uint16_t RawReceived::Code() const {
  // 0xFFFF stands for no code: nothing was received, or less than a header.
  if (kind != Kind::kMessage || bytes.size() < static_cast<size_t>(kMessageHeaderSize)) return 0xFFFF;
  return GetLittleEndian<uint16_t>(reinterpret_cast<const uint8_t*>(bytes.data()) + 21);
}

std::vector<std::string> RawReceived::Items() const {
  std::vector<std::string> items;
  if (kind != Kind::kMessage || bytes.size() < static_cast<size_t>(kMessageHeaderSize)) return items;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const int64_t end = kMessageHeaderSize + static_cast<int64_t>(GetLittleEndian<int32_t>(data + 23));
  int64_t at = kMessageHeaderSize;
  // An area announced larger than the message gives no items at all, whereas a bad length further
  // on only ends the list there.
  while (at + 4 <= end && end <= static_cast<int64_t>(bytes.size())) {
    const int32_t length = GetLittleEndian<int32_t>(data + at);
    if (length < 0 || at + 4 + length > end) break;
    items.push_back(bytes.substr(static_cast<size_t>(at + 4), static_cast<size_t>(length)));
    at += 4 + length;
  }
  return items;
}

RawConnection::RawConnection(uint16_t port, int receive_buffer_bytes)
    : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  if (fd_ < 0) return;
  // Set before connecting, because TCP settles the window scale during the handshake; a size set
  // later could not fully shape the window offered to the server.
  if (receive_buffer_bytes > 0) {
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer_bytes, sizeof receive_buffer_bytes);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int one = 1;
  if (connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd_);
    // Marks the connection as failed, so the destructor does not close the descriptor a second
    // time.
    fd_ = -1;
    return;
  }
  // Turns off Nagle's algorithm, so small pieces sent one after another are not held back to be
  // joined.
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

RawConnection::~RawConnection() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawConnection::Send(std::string_view bytes) {
  for (size_t done = 0; done < bytes.size();) {
    // MSG_NOSIGNAL makes a write to a closed connection return an error; otherwise SIGPIPE would
    // end the test process. One call may take only part of the bytes, hence the loop.
    const ssize_t sent = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    done += static_cast<size_t>(sent);
  }
  return true;
}

// Brings `have` up to `size` bytes, counting those already in it. On false, `silent` tells whether
// the time ran out; it stays unchanged when the stream ended or failed.
bool RawConnection::Fill(std::string& have, size_t size, std::chrono::steady_clock::time_point until, bool& silent) {
  char buffer[65536];
  while (have.size() < size) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      silent = true;
      return false;
    }
    pollfd entry{.fd = fd_, .events = POLLIN, .revents = 0};
    // Waits at most a second at a time and then works out the remaining time again, which also
    // keeps the value within an int.
    const int ready = poll(&entry, 1, static_cast<int>(std::min<int64_t>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;
    // Never asks for more than is missing: bytes of the next message must stay in the socket,
    // since nothing here would keep them for the next call.
    const ssize_t n = recv(fd_, buffer, std::min(sizeof buffer, size - have.size()), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // The end of the stream, or a reset.
    have.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

RawReceived RawConnection::Receive(std::chrono::milliseconds wait) {
  // One deadline covers both the prefix and the rest of the message.
  const auto until = std::chrono::steady_clock::now() + wait;
  RawReceived received;
  bool silent = false;
  if (!Fill(received.bytes, kFramePrefixSize, until, silent)) {
    received.kind = silent ? RawReceived::Kind::kSilent : RawReceived::Kind::kClosed;
    return received;
  }
  const int32_t total = GetLittleEndian<int32_t>(reinterpret_cast<const uint8_t*>(received.bytes.data()) + 16);
  // Without a plausible total the start of the next message cannot be found, so the stream counts
  // as ended.
  if (total < kMinMessageSize || total > kLargestReply) {
    received.kind = RawReceived::Kind::kClosed;
    return received;
  }
  if (!Fill(received.bytes, static_cast<size_t>(total), until, silent)) {
    // The part already read stays in `bytes` and is gone from the socket, so another Receive after
    // this would start in the middle of a message.
    received.kind = silent ? RawReceived::Kind::kSilent : RawReceived::Kind::kClosed;
    return received;
  }
  received.kind = RawReceived::Kind::kMessage;
  return received;
}

// Ends only the sending direction: the server reads the end of the stream, while its replies can
// still be received.
void RawConnection::ShutdownWrite() { shutdown(fd_, SHUT_WR); }

}  // namespace orvelle::db::raw_frames
