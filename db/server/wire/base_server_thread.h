// TZODAVEBaseServerThread: the server end of the message exchange, shared by both ports. One pooled worker
// (TZODAVEServerClientThread) serves one connection at a time: it receives and checks a request, deciphers and
// inflates it, hands it to the subclass's dispatch (HandleReceive), and compresses, enciphers and sends the reply.
// It turns exceptions into error replies and log entries, answers unknown requests, and lets a handler call back to
// the client in the middle of a request. Message layout: db/engine/remote/message_header.h.
//
// One connection (HandleConnection, run by the pooled worker):
//   Initialize         plain, compression 0, no session, a cipher context of its own, the socket's send time-out
//                      set
//   loop               Receive -> ProcessReceive, until a time-out, a close, a framing fault or Terminate
//   Reset              (on every path) frees the key copy, the buffers and the kept zlib streams; subclasses
//                      disconnect their session
//
// Framing faults close the connection without a reply and write one lcWarning entry that names the peer and the
// reason: a foreign signature, a total below the header, not a multiple of 8 or above the largest message, a
// parameter size outside the message, a compression byte above 99, a body that does not inflate within the largest
// message, no byte for the time-out inside a message. No byte of a new request for the time-out closes the connection
// quietly; so does a peer that closes it. A reply that moves no byte for the time-out closes the connection with a
// warning. Buffers grow only as bytes arrive and are cut back to 65,536 bytes after each request.
//
// Deadline: a subclass may set a limit beyond the time-out (DeadlineLeftMs). Receive then waits no longer than the
// time left, and once it has passed closes the connection with one lcWarning entry naming the peer and
// DeadlineText, also when a request arrives after it (that request is not served).
//
// Encryption: replies go out plain until the reply to a successful connect (0) or reconnect (10) has been sent;
// from then on, when the client asked for it, every message is enciphered from byte 20 both ways.
//
// Callbacks: a handler parks its reply (SaveReply), sends the callback (result 11284), waits in ReceiveCallback
// (serving the client's nested requests meanwhile) and puts its reply back (RestoreReply). Parked replies form a
// stack of at most kMaxCallbackDepth; SaveReply refuses a deeper one, and the handler then answers with the
// callback's default.
//
// Threads: everything runs on the worker thread; the only shared objects are those of the host (wire_host.h), and
// the connection's session: its handle, the log with the client data and CloseConnection may be reached by other
// threads (the administration port, the sweep) that hold the session's lock. The client data change only while the
// connection has no session, or under its lock.
#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/codec/cipher.h"
#include "db/engine/codec/compression_streams.h"
#include "db/engine/remote/frame_reader.h"
#include "db/engine/remote/frame_transfer.h"
#include "db/engine/remote/frame_writer.h"
#include "db/engine/remote/message_header.h"
#include "db/lib/net/server_socket_wrapper.h"
#include "db/server/sessions/session_worker.h"
#include "db/server/wire/wire_host.h"

namespace orvelle::db {

// The result of Receive.
enum class TZODAVEServerReceive : uint8_t {
  kTimeout = 0,   // No request began within the time-out.
  kComplete = 1,  // One whole, prefix-checked request is in.
  kRejected = 2,  // A framing fault, a stalled or closed connection, or Terminate.
};

class TZODAVEBaseServerThread : public TZODAVEServerClientThread, public IZODAVESessionWorker {
 public:
  // The server version every reply and log entry carries (4.51).
  static constexpr int64_t kServerVersion = 45100;
  // The deepest stack of parked replies.
  static constexpr size_t kMaxCallbackDepth = 4;

  // host and socket_wrapper are borrowed and outlive the worker. Not started.
  TZODAVEBaseServerThread(IZODAVEWireHost& host, TZODAVEServerSocketWrapper* socket_wrapper);
  // Stops and joins the thread.
  ~TZODAVEBaseServerThread() override;

  // --- The connection as its session sees it (session_worker.h) ---
  uint32_t SessionHandle() const noexcept override { return session_handle_.load(); }
  void SetSessionHandle(uint32_t value) noexcept override { session_handle_.store(value); }
  std::string SessionClientAddress() const override { return client_address_; }
  std::string SessionClientProcess() const override { return client_process_; }
  uint32_t SessionClientThread() const noexcept override { return client_thread_; }
  bool SessionClientEncrypted() const noexcept override { return client_encrypted_; }
  void CloseSessionConnection() noexcept override { CloseConnection(); }
  void LogClientEvent(TLogCategory category, TLogEventType event_type, std::string_view text,
                      std::string_view user_name) override {
    WriteLog(category, event_type, text, user_name);
  }

 protected:
  // --- The connection ---
  void ClientExecute() override { HandleConnection(); }
  // Serves the connection in ClientSocketWrapper() (see the header comment).
  void HandleConnection();
  // Start and end of a connection. Subclasses that override them call the base.
  virtual void Initialize();
  virtual void Reset();
  // The dispatch: builds and finishes the reply to request_code (or nothing for a ping). The base answers every
  // request with the invalid-request reply. in_callback: a nested request served during a callback wait of type
  // callback_type.
  virtual void HandleReceive(uint16_t request_code, bool in_callback, uint16_t callback_type);
  // Closes the client socket when it is connected; errors of the close are dropped.
  void CloseConnection() noexcept;
  // The connection's deadline (see the top): the milliseconds left (0 or less: passed), or none. The base has none.
  virtual std::optional<int64_t> DeadlineLeftMs() { return std::nullopt; }
  // What the warning says of a passed deadline ("Connection from <address> closed: " + this).
  virtual std::string DeadlineText() const { return {}; }

  // --- One request ---
  TZODAVEServerReceive Receive();
  // Deciphers and inflates the received request and reads its header; false (logged, connection closed) on a
  // framing fault.
  bool UnpackRequest();
  void ProcessReceive();
  // Sends the finished reply; false when it did not all go out.
  bool Send();

  // The request's parameters (frame_reader.h: 15002 past the end or past the destination).
  int32_t Unpack(void* dest, size_t dest_size) { return reader_.Unpack(dest, dest_size); }
  int32_t UnpackString(std::string& text) { return reader_.UnpackString(text); }
  template <std::integral T>
  T UnpackValue() {
    return reader_.template UnpackValue<T>();
  }
  double UnpackDouble() { return reader_.UnpackDouble(); }
  TZODAVEFrameReader& RequestReader() noexcept { return reader_; }

  // The reply: set ReplyHeader().ResultCode, then BeginPack, Pack..., EndPack.
  void BeginPack();
  void Pack(const void* data, int32_t size) { writer_->Pack(data, size); }
  void PackString(std::string_view text) { writer_->PackString(text); }
  template <std::integral T>
  void PackValue(T value) {
    writer_->PackValue(value);
  }
  void PackDouble(double value) { writer_->PackDouble(value); }
  void EndPack();
  TZODAVEFrameWriter& ReplyWriter() noexcept { return *writer_; }

  // Error replies.
  void SendException(const std::exception& error, std::string_view user_name, std::string_view additional_text);
  // The details of an error reply (the texts, then line and column for clients from 4.09), packed into the reply
  // being built; the cache-error callback sends them too.
  void PackException(const std::exception& error);
  void SendInvalidRequest();
  // True when session_user_name is not empty; otherwise sends the invalid-request reply.
  bool CheckLoggedIn(std::string_view session_user_name);

  // Callbacks. SaveReply: false when kMaxCallbackDepth replies are parked already (nothing parked then).
  [[nodiscard]] bool SaveReply();
  void RestoreReply();
  // Waits for the callback's answer (request 780), serving nested requests; kComplete leaves the answer's
  // parameters to be unpacked.
  TZODAVEServerReceive ReceiveCallback(uint16_t callback_type);

  // --- Log ---
  // One entry with this connection's client data.
  void LogEvent(TLogCategory category, TLogEventType event_type, std::string_view text);
  // The entry of an exception a handler answers (nothing for 8708, 8709, 8710, 9729).
  void LogException(const std::exception& error, std::string_view user_name, std::string_view additional_text);

  // --- State ---
  IZODAVEWireHost& Host() noexcept { return host_; }
  // This connection's copy of the traffic cipher (keyed with the server's encryption password).
  TZODAVECipherData& ConnectionCipher() noexcept { return client_cipher_; }
  const TZODAVERequestHeader& RequestHeader() const noexcept { return request_header_; }
  TZODAVEReplyHeader& ReplyHeader() noexcept { return reply_header_; }
  bool InitializingConnection() const noexcept { return initializing_connection_; }
  void SetCloseAfterSend(bool value) noexcept { close_after_send_ = value; }
  int64_t ClientVersion() const noexcept { return client_version_; }
  void SetClientVersion(int64_t value) noexcept { client_version_ = value; }
  bool ClientEncrypted() const noexcept { return client_encrypted_; }
  void SetClientEncrypted(bool value) noexcept { client_encrypted_ = value; }
  uint8_t ClientCompression() const noexcept { return client_compression_; }
  const std::string& ClientAddress() const noexcept { return client_address_; }
  const std::string& ClientUniqueID() const noexcept { return client_unique_id_; }
  void SetClientUniqueID(std::string value) { client_unique_id_ = std::move(value); }
  const std::string& ClientProcess() const noexcept { return client_process_; }
  void SetClientProcess(std::string value) { client_process_ = std::move(value); }
  uint32_t ClientThread() const noexcept { return client_thread_; }
  void SetClientThread(uint32_t value) noexcept { client_thread_ = value; }
  // The user name the log entries of this connection carry.
  void SetLogUserName(std::string value) { log_user_name_ = std::move(value); }

 private:
  // A reply in construction, parked while a callback is exchanged, with the request it answers: the callback's
  // answer and nested requests are received into a buffer of their own, so the handler still reads its request's
  // remaining parameters after the callback.
  struct ParkedReply {
    TZODAVEReplyHeader reply_header;
    TZODAVERequestHeader request_header;
    std::unique_ptr<TZODAVEFrameWriter> writer;
    bool reply_finished;
    std::vector<uint8_t> receive_buffer;  // The request (its heap block, which the unread bytes point into).
    const uint8_t* unread;                // Its parameters not yet read.
    int32_t unread_size;
  };

  // The cipher copy when messages are enciphered now; null otherwise.
  TZODAVECipherData* ActiveCipher() noexcept;
  // Logs a framing fault (lcWarning, naming the peer and the reason) and closes the connection.
  void RejectConnection(std::string_view reason);
  // True (the connection closed, logged) when the deadline has passed.
  bool DeadlinePassed();
  // Sends the reply of the request just handled, unless it is a ping or the connection went away.
  void AnswerRequest(uint16_t request_code);
  // Cuts both buffers back to 65,536 bytes.
  void ShrinkBuffers();
  // One log entry with this connection's client data and `user_name`.
  void WriteLog(TLogCategory category, TLogEventType event_type, std::string_view text, std::string_view user_name);

  IZODAVEWireHost& host_;                        // The server (borrowed).
  TZODAVEEngineManager& engine_;                 // host_.Engine().
  std::atomic<uint32_t> session_handle_{0};      // Session bound to this connection; 0 none. Any thread.
  std::atomic<uint16_t> logged_request_{0};      // The request being served, for log entries from any thread.
  bool initializing_connection_ = true;          // No successful connect reply sent yet: nothing enciphered.
  bool close_after_send_ = false;                // Close once the reply is out.
  int64_t client_version_ = 0;                   // Announced at connect (currency integer).
  bool client_encrypted_ = false;                // The client asked for encryption.
  TZODAVECipherData client_cipher_;              // This connection's cipher context.
  uint8_t client_compression_ = 0;               // The level the client asked for in its last request.
  std::string client_address_;                   // Peer IP address.
  std::string client_unique_id_;                 // The session's unique identifier.
  std::string client_process_;                   // The client's process text.
  uint32_t client_thread_ = 0;                   // The client's thread identifier.
  std::string log_user_name_;                    // User name for the log entries.
  TZODAVERequestHeader request_header_{};        // The request being served (inflated sizes).
  std::vector<uint8_t> receive_buffer_;          // The request as received; a multiple of 65,536 bytes.
  int32_t received_total_ = 0;                   // Size of the received request.
  TZODAVEReadAhead read_ahead_;                  // Bytes that arrived after the last request.
  TZODAVEFrameReader reader_;                    // Reads the request's parameters.
  TZODAVEReplyHeader reply_header_{};            // The reply being built.
  std::unique_ptr<TZODAVEFrameWriter> writer_;   // Builds the reply.
  TZODAVECompressionStreams streams_;            // This connection's kept zlib streams.
  bool reply_finished_ = false;                  // EndPack ran since the request arrived.
  std::vector<ParkedReply> parked_;              // Replies parked by callbacks, innermost last.
};

}  // namespace orvelle::db
