// TZODAVEFrameClient: the client end of the message exchange over one connected socket wrapper: a request is
// built, finished and sent, and its reply received, checked and opened for reading.
//
// One exchange:
//   BeginRequest(code)        the writer starts a request (Request() packs its parameters)
//   SendRequest()             finishes it (compression, header, encryption) and sends it; false: not all went out
//   ReceiveReply()            receives one reply and opens it (decipher, inflate); Reply() reads its parameters
//   EndExchange()             cuts both buffers back to 65,536 bytes
// ResendRequest sends the finished request again, byte for byte. A side message (a callback's answer, the reconnect
// exchange) is built and sent with its own writer, so the finished request stays intact for a resend.
// ReceiveRawReply and OpenReply split ReceiveReply for callers that look at the bytes as they arrived.
//
// Settings (set between exchanges): the session's compression level (0 to 9), the server's version for the
// adaptive levels (compression_byte.h), the traffic cipher context (null: plain), whether a connect or reconnect
// exchange runs (nothing is enciphered or deciphered then), the receive time-out and the largest reply.
//
// Nothing here raises for what the server sends: a reply that fails its checks is reported by ReceiveReply's
// result. The writer raises the engine's 15001 for a failed deflate; the reader raises 15002 (frame_reader.h).
// Thread safety: one client belongs to one thread at a time (a session serialises its exchanges).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "db/engine/remote/frame_opening.h"
#include "db/engine/remote/frame_reader.h"
#include "db/engine/codec/compression_streams.h"
#include "db/engine/remote/frame_transfer.h"
#include "db/engine/remote/frame_writer.h"
#include "db/engine/remote/message_header.h"

namespace orvelle::db {

class TZODAVECipherData;
class TZODAVEEngineManager;
class TZODAVESocketWrapper;

// How a reply ended: the receive's end, and with kFault the check that failed (prefix or opening).
struct TZODAVEReplyStatus {
  TZODAVEReceiveEnd end = TZODAVEReceiveEnd::kClosed;
  TZODAVEFrameFault fault = TZODAVEFrameFault::kNone;

  bool ok() const noexcept { return end == TZODAVEReceiveEnd::kComplete; }
};

class TZODAVEFrameClient {
 public:
  // Both borrowed; they outlive the client.
  TZODAVEFrameClient(TZODAVEEngineManager& engine, TZODAVESocketWrapper& socket);
  TZODAVEFrameClient(const TZODAVEFrameClient&) = delete;
  TZODAVEFrameClient& operator=(const TZODAVEFrameClient&) = delete;

  void SetCompression(uint8_t level) noexcept { compression_ = level; }
  uint8_t Compression() const noexcept { return compression_; }
  // The server's engine version as a currency integer (4.51 = 45100).
  void SetServerVersion(int64_t version) noexcept { server_version_ = version; }
  // The context that enciphers the traffic (borrowed; null: plain).
  void SetCipher(TZODAVECipherData* cipher) noexcept { cipher_ = cipher; }
  void SetInitializingConnection(bool value) noexcept { initializing_ = value; }
  // Milliseconds a reply may keep the client waiting for its next byte (negative: no limit).
  void SetTimeout(int32_t milliseconds) noexcept { timeout_ms_ = milliseconds; }
  void SetMaxMessageSize(int32_t bytes) noexcept { max_message_size_ = bytes; }
  // Told the bytes sent (received) so far and the message's total after each chunk; empty: not told.
  void SetSendProgress(std::function<void(int32_t done, int32_t total)> handler) { send_progress_ = std::move(handler); }
  void SetReceiveProgress(std::function<void(int32_t done, int32_t total)> handler) {
    receive_progress_ = std::move(handler);
  }
  // Asked when a reply stops arriving in its middle for the time-out: true waits again; empty: the reply stalls.
  void SetKeepWaiting(std::function<bool()> handler) { keep_waiting_ = std::move(handler); }

  // Starts a request with `code`; returns the writer for its parameters.
  TZODAVEFrameWriter& BeginRequest(uint16_t code);
  TZODAVEFrameWriter& Request() noexcept { return writer_; }
  // Finishes the request and sends it.
  bool SendRequest();
  // Sends the finished request again as it went out first. REQUIRES: SendRequest finished it.
  bool ResendRequest();
  // Total bytes of the finished request.
  int32_t RequestSize() const noexcept { return writer_.TotalSize(); }
  // Starts a side message with `code` in the side writer; SendSideMessage finishes and sends it.
  TZODAVEFrameWriter& BeginSideMessage(uint16_t code);
  TZODAVEFrameWriter& SideMessage() noexcept { return side_writer_; }
  bool SendSideMessage();
  // The header of the last finished request (before enciphering).
  const TZODAVERequestHeader& LastRequestHeader() const noexcept { return last_request_header_; }

  // ReceiveRawReply, then OpenReply.
  TZODAVEReplyStatus ReceiveReply();
  // Receives one reply as it travels; RawReply() shows its bytes.
  TZODAVEReplyStatus ReceiveRawReply();
  std::vector<uint8_t> RawReply() const;
  // Deciphers (unless initializing or plain) and inflates the received reply, then reads its header.
  TZODAVEReplyStatus OpenReply();

  // The header of the opened reply (ResultSize and TotalReplySize inflated) and its parameters.
  const TZODAVEReplyHeader& ReplyHeader() const noexcept { return reply_header_; }
  TZODAVEFrameReader& Reply() noexcept { return reader_; }

  // Cuts both buffers back to 65,536 bytes.
  void EndExchange();

 private:
  TZODAVECipherData* ActiveCipher() const noexcept { return initializing_ ? nullptr : cipher_; }
  // Finishes `writer`'s message with `code` as a request.
  TZODAVERequestHeader Seal(TZODAVEFrameWriter& writer, uint16_t code);
  // Sends `writer`'s finished message, telling the send progress.
  bool Transmit(const TZODAVEFrameWriter& writer);

  TZODAVEEngineManager& engine_;             // Compressor, cipher and signature (borrowed).
  TZODAVESocketWrapper& socket_;             // The connection (borrowed).
  TZODAVEFrameWriter writer_;                // The request being built.
  TZODAVEFrameWriter side_writer_;           // A callback answer or a reconnect exchange.
  uint16_t side_code_ = 0;                   // Code of the side message being built.
  TZODAVERequestHeader last_request_header_{};
  uint16_t request_code_ = 0;                // Code of the request being built.
  std::vector<uint8_t> receive_buffer_;      // The reply; a multiple of 65,536 bytes long.
  int32_t received_total_ = 0;               // Size of the reply as received; 0 when none.
  TZODAVEReplyHeader reply_header_{};        // The opened reply's header.
  TZODAVEFrameReader reader_;                // Reads the opened reply's parameters.
  uint8_t compression_ = 0;                  // Session compression level.
  int64_t server_version_ = 0;               // The server's version (currency integer).
  TZODAVECipherData* cipher_ = nullptr;      // Traffic cipher (borrowed), null: plain.
  bool initializing_ = false;                // A connect or reconnect exchange runs.
  int32_t timeout_ms_ = 300 * 1000;          // Longest wait for a reply's next byte.
  int32_t max_message_size_ = kDefaultMaxMessageSize;
  TZODAVECompressionStreams streams_;        // Kept zlib streams of the connection.
  std::function<void(int32_t, int32_t)> send_progress_;     // May be empty.
  std::function<void(int32_t, int32_t)> receive_progress_;  // May be empty.
  std::function<bool()> keep_waiting_;                      // May be empty.
};

}  // namespace orvelle::db
