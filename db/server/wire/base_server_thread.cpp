/*
 * Runs one client connection on a pooled worker thread, from the first receive to the last
 * cleanup. Each pass of the loop receives a frame, opens it into a request header and a parameter
 * reader, lets the subclass's HandleReceive build a reply in the writer, and sends that reply. The
 * receive buffer, reader, writer and reply header are shared by these steps, so a handler that
 * calls back to the client must park them first and restore them afterwards. The steps report
 * failure by return value and mostly log and close on the spot; exceptions that escape end in
 * HandleConnection, which logs them and closes.
 */
#include "db/server/wire/base_server_thread.h"

#include <algorithm>
#include <cassert>
#include <string>

#include "db/engine/errors/error_codes.h"
#include "db/engine/remote/compression_byte.h"
#include "db/engine/remote/frame_opening.h"
#include "db/engine/remote/frame_transfer.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/base/engine_error.h"
#include "db/lib/expr/expr_errors.h"
#include "db/lib/net/socket_errors.h"
#include "platform/rtl/text.h"

namespace orvelle::db {

namespace {

// The version from which error replies carry the line and column.
constexpr int64_t kLineColumnVersion = 40900;
// Detail strings of every error reply.
constexpr int kErrorDetailStrings = 8;

// Engine errors of ordinary record work that a client expects and handles: answered, never logged.
bool IsQuietEngineError(uint16_t code) {
  return code == ZODAVE_KEYORRECDELETED || code == ZODAVE_NOCURRREC || code == ZODAVE_RECNOTFOUND ||
         code == ZODAVE_KEYVIOL;
}

// The table name of an error without the engine's data-file extension.
std::string TableWithoutExtension(const std::string& table_name, const std::string& extension) {
  // The length test keeps the subtraction below from wrapping around. With the extension ".abc",
  // "orders.abc" has 10 characters, the tail starts at 6 and "orders" is returned; a name that
  // ends otherwise comes back unchanged.
  if (extension.empty() || table_name.size() < extension.size()) return table_name;
  const std::string_view tail = std::string_view(table_name).substr(table_name.size() - extension.size());
  return rtl::SameText(tail, extension) ? table_name.substr(0, table_name.size() - extension.size()) : table_name;
}

}  // namespace

// The writer exists from the start because BeginPack, EndPack and Send use it without a null test;
// SaveReply keeps that rule by making a new one.
TZODAVEBaseServerThread::TZODAVEBaseServerThread(IZODAVEWireHost& host, TZODAVEServerSocketWrapper* socket_wrapper)
    : TZODAVEServerClientThread(socket_wrapper),
      host_(host),
      engine_(host.Engine()),
      reader_(host.Engine()),
      writer_(std::make_unique<TZODAVEFrameWriter>()) {}

// The thread uses the members and calls virtual methods, so it must have ended before they go. By
// this point the subclass part is already destroyed; a subclass therefore also calls
// TerminateAndWait in its own destructor, as TestWorker does.
TZODAVEBaseServerThread::~TZODAVEBaseServerThread() { TerminateAndWait(); }

// --- The connection ---

void TZODAVEBaseServerThread::HandleConnection() {
  TZODAVEServerClientSocketWrapper* socket = ClientSocketWrapper();
  if (Terminated() || socket == nullptr || !socket->Connected()) return;
  try {
    Initialize();
    while (!Terminated() && socket->Connected()) {
      TZODAVEServerReceive received;
      try {
        received = Receive();
      } catch (const std::exception& error) {
        LogEvent(TLogCategory::lcError, TLogEventType::leNone,
                 "Internal error receiving request [" + std::string(error.what()) + "]");
        CloseConnection();
        break;
      }
      // A time-out arrives here with the socket still open. After a rejection it is often closed
      // already, and CloseConnection then does nothing.
      if (received != TZODAVEServerReceive::kComplete) {
        CloseConnection();
        break;
      }
      try {
        ProcessReceive();
      } catch (const std::exception& error) {
        // Reached when a handler let an exception out instead of answering it. LogException stays
        // silent for the quiet engine errors, so the second entry makes sure that every such
        // failure leaves a trace. The loop then ends through its Connected() test.
        LogException(error, log_user_name_, {});
        LogEvent(TLogCategory::lcError, TLogEventType::leNone,
                 "Internal error processing request [" + std::string(error.what()) + "]");
        CloseConnection();
      }
    }
  } catch (const std::exception& error) {
    LogEvent(TLogCategory::lcError, TLogEventType::leNone, "Internal error [" + std::string(error.what()) + "]");
    CloseConnection();
  }
  Reset();
}

// The same worker object serves one connection after another, so a new per-connection field must
// be set back here, or the next client starts with the previous client's value.
void TZODAVEBaseServerThread::Initialize() {
  TZODAVEServerClientSocketWrapper* socket = ClientSocketWrapper();
  initializing_connection_ = true;
  session_handle_.store(0);
  logged_request_.store(0);
  close_after_send_ = false;
  try {
    client_address_ = socket->RemoteAddress();
  } catch (const std::exception&) {
    client_address_.clear();  // The peer is gone already; the first receive ends the connection.
  }
  client_unique_id_.clear();
  client_process_.clear();
  client_thread_ = 0;
  client_encrypted_ = false;
  client_version_ = 0;
  client_compression_ = 0;
  log_user_name_.clear();
  client_cipher_ = host_.NewEncryptionData();
  receive_buffer_.assign(kMessageChunkSize, 0);
  received_total_ = 0;
  reader_.Reset(nullptr, 0);
  request_header_ = {};
  reply_header_ = {};
  reply_finished_ = false;
  parked_.clear();
  // SendFrame is given no time-out, so this socket setting is what bounds Send. It is read once
  // per connection, whereas Receive asks the host again on each call.
  socket->SetSendTimeout(host_.TimeoutMs());
}

void TZODAVEBaseServerThread::Reset() {
  client_cipher_ = TZODAVECipherData();
  // Swapping with an empty vector gives the memory back; clear() would keep the capacity while the
  // worker sits in the pool.
  std::vector<uint8_t>().swap(receive_buffer_);
  received_total_ = 0;
  std::vector<uint8_t>().swap(read_ahead_.bytes);
  reader_.Reset(nullptr, 0);
  writer_->Shrink();
  streams_.Release();
  parked_.clear();
  initializing_connection_ = false;
  close_after_send_ = false;
}

void TZODAVEBaseServerThread::HandleReceive(uint16_t /*request_code*/, bool /*in_callback*/,
                                            uint16_t /*callback_type*/) {
  SendInvalidRequest();
}

// Several paths may close the same connection in turn, for example RejectConnection and then
// HandleConnection, so a socket that is missing or already closed is simply skipped.
void TZODAVEBaseServerThread::CloseConnection() noexcept {
  TZODAVEServerClientSocketWrapper* socket = ClientSocketWrapper();
  if (socket == nullptr || !socket->Connected()) return;
  try {
    socket->CloseSocket();
  } catch (...) {
    // The socket is released all the same; nobody waits for the outcome.
  }
}

void TZODAVEBaseServerThread::RejectConnection(std::string_view reason) {
  LogEvent(TLogCategory::lcWarning, TLogEventType::leNone,
           "Connection from " + client_address_ + " closed: " + std::string(reason));
  CloseConnection();
}

// --- One request ---

bool TZODAVEBaseServerThread::DeadlinePassed() {
  const std::optional<int64_t> left = DeadlineLeftMs();
  if (!left || *left > 0) return false;
  RejectConnection(DeadlineText());
  return true;
}

TZODAVEServerReceive TZODAVEBaseServerThread::Receive() {
  TZODAVEServerClientSocketWrapper* socket = ClientSocketWrapper();
  received_total_ = 0;
  // The buffer is empty after SaveReply moved it into the parked entry.
  if (receive_buffer_.empty()) receive_buffer_.assign(kMessageChunkSize, 0);
  const int32_t timeout_ms = host_.TimeoutMs();
  TZODAVEReceived received;
  for (;;) {
    if (DeadlinePassed()) return TZODAVEServerReceive::kRejected;
    // Wait no longer than the deadline leaves; an idle wait it cut short looks at the deadline again.
    const std::optional<int64_t> left = DeadlineLeftMs();
    // With a time-out of 60000 and 1500 ms left, the wait is 1500 and counts as cut. A negative
    // time-out sets no bound of its own, so the deadline decides whenever there is one.
    const bool cut = left && (timeout_ms < 0 || *left < timeout_ms);
    // Time goes on between the deadline test and the second reading, so the rest may have dropped
    // below 0; it is raised to 0 so that no negative wait is passed on.
    const int32_t wait_ms = cut ? static_cast<int32_t>(std::max<int64_t>(*left, 0)) : timeout_ms;
    received = ReceiveFrame(*socket, receive_buffer_,
                            {.own_signature = SignatureBytesOf(engine_),
                             .timeout_ms = wait_ms,
                             .max_message_size = host_.MaxMessageSize()},
                            [this] { return Terminated(); }, &read_ahead_);
    if (!(cut && received.end == TZODAVEReceiveEnd::kIdle)) break;
  }
  // A stall may have followed a wait shortened by the deadline. Testing the deadline first gives
  // the true reason, since the stall text below names the full time-out.
  if ((received.end == TZODAVEReceiveEnd::kComplete || received.end == TZODAVEReceiveEnd::kStalled) &&
      DeadlinePassed()) {
    return TZODAVEServerReceive::kRejected;
  }
  switch (received.end) {
    case TZODAVEReceiveEnd::kComplete:
      received_total_ = received.total;
      return TZODAVEServerReceive::kComplete;
    case TZODAVEReceiveEnd::kIdle:
      return TZODAVEServerReceive::kTimeout;
    case TZODAVEReceiveEnd::kStalled:
      RejectConnection("no data for " + std::to_string(timeout_ms) + " ms inside a message");
      return TZODAVEServerReceive::kRejected;
    case TZODAVEReceiveEnd::kFault:
      RejectConnection(FrameFaultText(received.fault));
      return TZODAVEServerReceive::kRejected;
    // The peer's close and Terminate are ordinary ends, so nothing is logged.
    case TZODAVEReceiveEnd::kClosed:
    case TZODAVEReceiveEnd::kStopped:
      break;
  }
  return TZODAVEServerReceive::kRejected;
}

// Used for incoming frames and replies alike. A connect handler sets client_encrypted_ while
// initializing_connection_ is still true, so the connect reply it then finishes gets null here and
// stays plain.
TZODAVECipherData* TZODAVEBaseServerThread::ActiveCipher() noexcept {
  if (initializing_connection_ || !client_encrypted_ || client_cipher_.Empty()) return nullptr;
  return &client_cipher_;
}

bool TZODAVEBaseServerThread::UnpackRequest() {
  TZODAVEOpenedFrame opened;
  const TZODAVEFrameFault fault =
      OpenFrame(engine_, receive_buffer_, received_total_, ActiveCipher(), host_.MaxMessageSize(), opened,
                &streams_);
  received_total_ = 0;
  if (fault != TZODAVEFrameFault::kNone) {
    RejectConnection(FrameFaultText(fault));
    return false;
  }
  request_header_ = UnpackRequestHeader(receive_buffer_.data());
  logged_request_.store(request_header_.RequestCode);
  // The reader only borrows the buffer. Its pointer is taken after OpenFrame has worked on the
  // buffer, and the buffer must not be resized while a handler still reads parameters.
  reader_.Reset(receive_buffer_.data() + kMessageHeaderSize, opened.param_size);
  // EndPack compresses by this level, so a reply follows the latest message received, which may be
  // a callback's answer.
  client_compression_ = opened.levels.sender;
  reply_header_ = {};
  reply_finished_ = false;
  return true;
}

void TZODAVEBaseServerThread::ProcessReceive() {
  // A destructor does the cleanup so that it also runs on the early return and when a handler
  // throws. On the normal path the reply has been sent by then.
  struct ShrinkOnExit {
    TZODAVEBaseServerThread& thread;
    ~ShrinkOnExit() { thread.ShrinkBuffers(); }
  } shrink{*this};
  if (!UnpackRequest()) return;
  const uint16_t request_code = request_header_.RequestCode;
  HandleReceive(request_code, /*in_callback=*/false, /*callback_type=*/0);
  AnswerRequest(request_code);
}

void TZODAVEBaseServerThread::AnswerRequest(uint16_t request_code) {
  TZODAVEServerClientSocketWrapper* socket = ClientSocketWrapper();
  if (Terminated() || !socket->Connected() || request_code == REQUEST_PING) return;
  // A handler that finished no reply would leave the client waiting, so the invalid-request reply
  // goes out instead.
  if (!reply_finished_) SendInvalidRequest();
  const bool sent = Send();
  const bool connected_now = request_code == REQUEST_CONNECTPARAMS || request_code == REQUEST_RECONNECT;
  // The switch comes after the send, so enciphering can begin only with the next message. A
  // refused connect has a nonzero result and leaves the connection in its initial state.
  if (sent && connected_now && reply_header_.ResultCode == 0) initializing_connection_ = false;
  if (!sent || close_after_send_) CloseConnection();
}

bool TZODAVEBaseServerThread::Send() {
  TZODAVEServerClientSocketWrapper* socket = ClientSocketWrapper();
  const bool sent = SendFrame(*socket, writer_->Data(), writer_->TotalSize(), [this] { return Terminated(); });
  // Only a send time-out is logged here. Closing is left to the caller: AnswerRequest and
  // ReceiveCallback both do it when Send returns false.
  if (!sent && socket->LastErrorCode() == kSocketErrorTimedOut) {
    LogEvent(TLogCategory::lcWarning, TLogEventType::leNone,
             "Connection from " + client_address_ + " closed: reply not taken within " +
                 std::to_string(host_.TimeoutMs()) + " ms");
  }
  return sent;
}

void TZODAVEBaseServerThread::ShrinkBuffers() {
  writer_->Shrink();
  if (receive_buffer_.size() > static_cast<size_t>(kMessageChunkSize)) ShrinkMessageBuffer(receive_buffer_);
  // The reader pointed into receive_buffer_, whose memory may have been replaced by the cut.
  reader_.Reset(nullptr, 0);
}

// --- The reply ---

void TZODAVEBaseServerThread::BeginPack() {
  // ResultCode is left alone because handlers set it before BeginPack; clearing the whole header
  // here would lose it.
  reply_header_.ResultSize = 0;
  reply_finished_ = false;
  writer_->BeginPack();
}

void TZODAVEBaseServerThread::EndPack() {
  const uint8_t body_level = ChooseBodyLevel(client_version_, client_compression_, writer_->ParamSize());
  // The result code set by the handler is read as an argument before the returned header replaces
  // reply_header_.
  reply_header_ = writer_->EndReply(engine_, {.signature = SignatureBytesOf(engine_),
                                              .code = reply_header_.ResultCode,
                                              .body_level = body_level,
                                              .deflate_level = client_compression_,
                                              .sender_level = client_compression_,
                                              .cipher = ActiveCipher(),
                                              .streams = &streams_});
  reply_finished_ = true;
}

void TZODAVEBaseServerThread::SendException(const std::exception& error, std::string_view user_name,
                                            std::string_view additional_text) {
  LogException(error, user_name, additional_text);
  const auto* engine_error = dynamic_cast<const EZODAVEEngineError*>(&error);
  // An exception from outside the engine has no code of its own: the test worker's
  // std::runtime_error is answered with ZODAVE_REMOTEUNKNOWN.
  reply_header_.ResultCode = engine_error != nullptr ? engine_error->ErrorCode() : ZODAVE_REMOTEUNKNOWN;
  BeginPack();
  PackException(error);
  EndPack();
}

// Both branches pack eight strings with the message in sixth place, so the layout is the same for
// every error. A plain "kaputt" goes out as five empty strings, "kaputt" and two empty strings,
// followed by two zeros for clients from 40900. A change to the layout must also be made in
// SendInvalidRequest.
void TZODAVEBaseServerThread::PackException(const std::exception& error) {
  const auto* engine_error = dynamic_cast<const EZODAVEEngineError*>(&error);
  if (engine_error != nullptr) {
    PackString(engine_error->ErrorUserName());
    PackString(engine_error->ErrorDatabaseName());
    PackString(TableWithoutExtension(engine_error->ErrorTableName(), engine_.Settings().DataExtension));
    PackString(engine_error->ErrorFieldName());
    PackString(engine_error->ErrorIndexName());
    PackString(engine_error->ErrorMessage());
    PackString(engine_error->ErrorProcedureName());
    PackString(engine_error->ErrorEventName());
  } else {
    for (int i = 0; i < 5; ++i) PackString({});
    PackString(error.what());
    PackString({});
    PackString({});
  }
  if (client_version_ >= kLineColumnVersion) {
    PackValue<int32_t>(engine_error != nullptr ? engine_error->ErrorLine() : 0);
    PackValue<int32_t>(engine_error != nullptr ? engine_error->ErrorColumn() : 0);
  }
}

// Packs the layout of PackException with empty details, so a client can read every error reply in
// the same way.
void TZODAVEBaseServerThread::SendInvalidRequest() {
  reply_header_.ResultCode = ZODAVE_REMOTEINVREQUEST;
  BeginPack();
  for (int i = 0; i < kErrorDetailStrings; ++i) PackString({});
  if (client_version_ >= kLineColumnVersion) {
    PackValue<int32_t>(0);
    PackValue<int32_t>(0);
  }
  EndPack();
}

// On false the reply is already finished, so the caller must return without packing anything more.
bool TZODAVEBaseServerThread::CheckLoggedIn(std::string_view session_user_name) {
  if (!session_user_name.empty()) return true;
  SendInvalidRequest();
  return false;
}

// --- Callbacks ---

bool TZODAVEBaseServerThread::SaveReply() {
  // Tested before anything is moved, so after a refusal the handler still has its reply and
  // parameters. With four replies parked, the fifth call returns false.
  if (parked_.size() >= kMaxCallbackDepth) return false;
  // The unread pointer is taken after the buffer was moved, which works because moving a vector
  // hands over its heap block. The same holds when parked_ grows and moves its entries.
  parked_.push_back({.reply_header = reply_header_,
                     .request_header = request_header_,
                     .writer = std::move(writer_),
                     .reply_finished = reply_finished_,
                     .receive_buffer = std::move(receive_buffer_),
                     .unread = reader_.RemainingData(),
                     .unread_size = reader_.Remaining()});
  receive_buffer_ = {};  // Receive makes a new one for the callback's exchange.
  reader_.Reset(nullptr, 0);
  writer_ = std::make_unique<TZODAVEFrameWriter>();
  reply_header_ = {};
  reply_finished_ = false;
  return true;
}

// Call once for each SaveReply that returned true, innermost first. The callback's own buffer is
// dropped here, so its answer must be unpacked before this call, as Ask in the test worker does.
void TZODAVEBaseServerThread::RestoreReply() {
  assert(!parked_.empty());
  ParkedReply& parked = parked_.back();
  reply_header_ = parked.reply_header;
  request_header_ = parked.request_header;
  logged_request_.store(request_header_.RequestCode);
  writer_ = std::move(parked.writer);
  reply_finished_ = parked.reply_finished;
  // The moved vector keeps its heap block, so the unread bytes are where they were.
  receive_buffer_ = std::move(parked.receive_buffer);
  // The entry must still exist for this line; pop_back then destroys it and leaves the reference
  // `parked` dangling.
  reader_.Reset(parked.unread, parked.unread_size);
  parked_.pop_back();
}

// Must run between SaveReply and RestoreReply, because each message received here overwrites the
// request header, the buffer and the reply state.
TZODAVEServerReceive TZODAVEBaseServerThread::ReceiveCallback(uint16_t callback_type) {
  TZODAVEServerClientSocketWrapper* socket = ClientSocketWrapper();
  while (!Terminated() && socket->Connected()) {
    const TZODAVEServerReceive received = Receive();
    if (received != TZODAVEServerReceive::kComplete) {
      CloseConnection();  // A client that sends no answer in time, or a broken one, is not waited for again.
      return received;
    }
    if (!UnpackRequest()) return TZODAVEServerReceive::kRejected;
    const uint16_t request_code = request_header_.RequestCode;
    if (request_code == REQUEST_CALLBACKRESPONSE) return TZODAVEServerReceive::kComplete;
    // A nested handler may start a callback of its own, which parks one more reply and waits in a
    // further call of this method.
    HandleReceive(request_code, /*in_callback=*/true, callback_type);
    // After a ping or a nested request the wait starts over with the full time-out, so only a
    // deadline limits the total time.
    if (request_code == REQUEST_PING || !socket->Connected()) continue;
    if (!reply_finished_) SendInvalidRequest();
    // close_after_send_ is not looked at here; a close requested by a nested handler takes effect
    // once the outer reply has gone out.
    if (!Send()) CloseConnection();
  }
  // Reached when the worker is stopped or the connection is gone, not after an idle wait. Callers
  // should therefore test for kComplete and treat every other result as no answer.
  return TZODAVEServerReceive::kTimeout;
}

// --- Log ---

void TZODAVEBaseServerThread::LogEvent(TLogCategory category, TLogEventType event_type, std::string_view text) {
  WriteLog(category, event_type, text, log_user_name_);
}

void TZODAVEBaseServerThread::WriteLog(TLogCategory category, TLogEventType event_type, std::string_view text,
                                       std::string_view user_name) {
  // The entry gets its own copies of the text and user name, as the views may refer to temporaries
  // of the caller.
  host_.LogEvent({.category = category,
                  .event_type = event_type,
                  .text = std::string(text),
                  .session_handle = session_handle_.load(),
                  .thread_id = ThreadID(),
                  .request_code = logged_request_.load(),
                  .user_name = std::string(user_name),
                  .encrypted = client_encrypted_,
                  .client_address = client_address_,
                  .client_unique_id = client_unique_id_,
                  .client_version = client_version_});
}

void TZODAVEBaseServerThread::LogException(const std::exception& error, std::string_view user_name,
                                           std::string_view additional_text) {
  const auto* engine_error = dynamic_cast<const EZODAVEEngineError*>(&error);
  if (engine_error != nullptr && IsQuietEngineError(engine_error->ErrorCode())) return;
  // Exceptions from outside the engine get the same wording: the test worker's failure is logged
  // as "Engine error [kaputt]", without a suffix because its additional text is empty.
  std::string text = "Engine error [" + std::string(error.what()) + "]";
  if (!additional_text.empty()) text += " Additional info [" + std::string(additional_text) + "]";
  WriteLog(TLogCategory::lcError, TLogEventType::leNone, text, user_name);
}

}  // namespace orvelle::db
