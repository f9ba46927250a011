// One request of a remote session: sending it, receiving its reply with the server's callbacks, the single
// reconnect with the resend rule, and raising the server's error.
//
// Callback replies (result code 11284) start with the callback type (2 bytes). Served here: 0 (a table password;
// answer: 1 byte, whether the session supplied one) and 7 (procedure progress: status text, percent (2), abort
// (1); answer: 1 byte, abort). The answer is a REQUEST_CALLBACKRESPONSE sent without a reply of its own.
// Error replies carry eight texts (user, database, table, field, index, message, procedure, event) and, from
// servers 4.09 on, line and column (4 bytes each).
#include <sys/socket.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <string>

#include "db/engine/errors/error_codes.h"
#include "db/engine/errors/error_messages.h"
#include "db/engine/remote/frame_client.h"
#include "db/engine/remote/remote_client.h"
#include "db/engine/remote/remote_request.h"
#include "db/engine/remote/remote_trace.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/remote/resend_rule.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/session/session_manager.h"
#include "db/lib/net/socket_wrapper.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::db {

namespace {

constexpr uint16_t kPasswordCallback = 0;
constexpr uint16_t kProcedureProgressCallback = 7;
// Error replies carry line and column from this server version on.
constexpr int64_t kErrorPositionVersion = 40900;
// What 11276 says when the request may have run on the server before the connection dropped.
constexpr std::string_view kOutcomeUnknown =
    "The connection was lost after the request had been sent; it may have been carried out";

// The percentage of `done` in `total`, truncated.
uint16_t PercentOf(int64_t done, int64_t total) {
  return total <= 0 ? 100 : static_cast<uint16_t>(done * 100 / total);
}

}  // namespace

// --- The client's side of an exchange ---

bool TZODAVERemoteClient::ConnectionClosedByPeer() const {
  const int fd = socket_->Socket();
  if (fd == kInvalidSocket) return true;
  if (!socket_->WaitForData(0)) return false;
  uint8_t byte = 0;
  const ssize_t got = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

void TZODAVERemoteClient::PrepareExchange() {
  const TZODAVERemoteConnection& connection = session_.RemoteConnection();
  frames_->SetCompression(std::min<uint8_t>(connection.Compression, 9));
  frames_->SetServerVersion(remote_engine_version_);
  frames_->SetCipher(session_.IsEncrypted() ? cipher_.get() : nullptr);
  frames_->SetTimeout(static_cast<int32_t>(connection.TimeOut) * 1000);
  frames_->SetMaxMessageSize(connection.MaxMessageSize);
}

void TZODAVERemoteClient::InstallFrameHandlers() {
  frames_->SetSendProgress([this](int32_t done, int32_t total) {
    const uint16_t step = session_.ProgressPercent();
    if (sending_ping_) return;
    const uint16_t percent = PercentOf(done, total);
    if (done < total && percent < last_send_percent_ + step) return;
    if (done == total) return;  // The 100 % report follows the send.
    last_send_percent_ = percent;
    session_.DoSend(done, percent);
  });
  frames_->SetReceiveProgress([this](int32_t done, int32_t total) {
    const uint16_t step = session_.ProgressPercent();
    if (sending_ping_ || done >= total) return;
    const uint16_t percent = PercentOf(done, total);
    if (percent < last_receive_percent_ + step) return;
    last_receive_percent_ = percent;
    session_.DoReceive(done, percent);
  });
  frames_->SetKeepWaiting([this] {
    bool stay_connected = false;
    session_.DoTimeout(stay_connected);
    return stay_connected;
  });
}

bool TZODAVERemoteClient::SendMessage(uint16_t code, bool side, bool resend) {
  const auto started = std::chrono::steady_clock::now();
  const bool reports = !sending_ping_;
  last_send_percent_ = 0;
  if (reports) session_.DoSend(0, 0);
  bool sent = false;
  try {
    sent = side ? frames_->SendSideMessage() : resend ? frames_->ResendRequest() : frames_->SendRequest();
  } catch (...) {
    Disconnect();  // A body that does not compress (15001) passes on.
    throw;
  }
  if (!sent) {
    Disconnect();
    return false;
  }
  const TZODAVEFrameWriter& message = side ? frames_->SideMessage() : frames_->Request();
  if (reports) session_.DoSend(message.TotalSize(), 100);
  if (session_.RemoteConnection().Tracing) {
    TZODAVETraceRecord record = BaseTraceRecord(session_, kTraceRequest, ElapsedSince(started));
    record.RemoteRequestID = code;
    record.RemoteRequestName = std::string(TranslateRequestConstant(code));
    record.RemoteRequestSize = static_cast<uint32_t>(message.TotalSize());
    DeliverTrace(session_, record);
  }
  return true;
}

void TZODAVERemoteClient::ReceiveWithCallbacks(const TZODAVECallbackServer& serve) {
  for (;;) {
    const auto started = std::chrono::steady_clock::now();
    const bool reports = !sending_ping_;
    last_receive_percent_ = 0;
    if (reports) session_.DoReceive(0, 0);
    const TZODAVEReplyStatus status = frames_->ReceiveReply();
    if (status.end == TZODAVEReceiveEnd::kIdle) {
      bool stay_connected = false;
      session_.DoTimeout(stay_connected);
      if (stay_connected) continue;
      Disconnect();
      rtl::Abort();
    }
    if (status.end == TZODAVEReceiveEnd::kStalled) {  // OnTimeout declined to wait on inside the reply.
      Disconnect();
      rtl::Abort();
    }
    if (!status.ok()) {
      Disconnect();
      const bool inflate_failed = status.fault == TZODAVEFrameFault::kBodyDoesNotInflate;
      throw LostConnection{.reached_server = true,
                           .code = inflate_failed ? ZODAVE_UNCOMPRESS : ZODAVE_REMOTECOMMLOST};
    }
    const TZODAVEReplyHeader& header = frames_->ReplyHeader();
    if (reports) session_.DoReceive(header.TotalReplySize, 100);
    if (session_.RemoteConnection().Tracing) {
      TZODAVETraceRecord record = BaseTraceRecord(session_, kTraceReply, ElapsedSince(started));
      record.RemoteReplyResultID = header.ResultCode;
      record.RemoteReplyResultName = TranslateErrorConstant(header.ResultCode);
      record.RemoteReplySize = static_cast<uint32_t>(header.TotalReplySize);
      DeliverTrace(session_, record);
    }
    if (header.ResultCode != ZODAVE_REMOTECALLBACK) return;

    TZODAVEFrameReader& params = frames_->Reply();
    const uint16_t type = params.UnpackValue<uint16_t>();
    TZODAVECallbackAnswer answer(frames_->BeginSideMessage(REQUEST_CALLBACKRESPONSE));
    if (type == kPasswordCallback) {
      answer.Begin().PackValue<uint8_t>(session_.AskForPassword() ? 1 : 0);
    } else if (type == kProcedureProgressCallback) {
      std::string status_text;
      params.UnpackString(status_text);
      const uint16_t percent = params.UnpackValue<uint16_t>();
      bool abort = params.UnpackValue<uint8_t>() != 0;
      session_.DoProcedureProgress(status_text, percent, abort);
      answer.Begin().PackValue<uint8_t>(abort ? 1 : 0);
    } else if (!serve || !serve(type, params, answer)) {
      RaiseRemote(ZODAVE_REMOTECALLBACKERR);
    }
    if (answer.Begun()) {
      // The answer goes out of the side writer: the request stays as it was for a resend.
      if (!SendMessage(REQUEST_CALLBACKRESPONSE, /*side=*/true)) throw LostConnection{.reached_server = true};
    }
  }
}

void TZODAVERemoteClient::RaiseReplyError() {
  TZODAVEFrameReader& reply = frames_->Reply();
  TZODAVEErrorContext context;
  context.remote_name = RemoteLocation();
  reply.UnpackString(context.user_name);
  reply.UnpackString(context.database_name);
  reply.UnpackString(context.table_name);
  reply.UnpackString(context.field_name);
  reply.UnpackString(context.index_name);
  reply.UnpackString(context.message);
  reply.UnpackString(context.procedure_name);
  reply.UnpackString(context.event_name);
  if (remote_engine_version_ >= kErrorPositionVersion) {
    context.line = reply.UnpackValue<int32_t>();
    context.column = reply.UnpackValue<int32_t>();
  }
  session_.EngineManager().TZODAVEEngineManager::RaiseError(frames_->ReplyHeader().ResultCode, context);
}

// --- TZODAVERemoteRequest ---

TZODAVERemoteRequest::TZODAVERemoteRequest(TZODAVERemoteClient& client, uint16_t code, bool check_connection)
    : client_(client), lock_(client.request_lock_), code_(code), repeatable_(IsRepeatableRequest(code)) {
  if (check_connection) {
    probed_ = true;
    try {
      client_.CheckForConnection();
    } catch (const rtl::EAbort&) {
      client_.RaiseRemote(ZODAVE_REMOTECOMMLOST);  // The user declined the reconnect.
    }
  }
  client_.PrepareExchange();
  client_.frames_->BeginRequest(code);
  generation_ = ++client_.request_generation_;
}

TZODAVERemoteRequest::~TZODAVERemoteRequest() { client_.frames_->EndExchange(); }

TZODAVEFrameWriter& TZODAVERemoteRequest::Params() { return client_.frames_->Request(); }

uint16_t TZODAVERemoteRequest::ResultCode() const { return client_.frames_->ReplyHeader().ResultCode; }

TZODAVEFrameReader& TZODAVERemoteRequest::Reply() { return client_.frames_->Reply(); }

bool TZODAVERemoteRequest::Transmit() {
  const bool resend = sealed_;
  sealed_ = true;
  return client_.SendMessage(code_, /*side=*/false, resend);
}

bool TZODAVERemoteRequest::Send() { return client_.Connected() && Transmit(); }

void TZODAVERemoteRequest::SendOnce() {
  if (!Transmit()) client_.RaiseRemote(ZODAVE_REMOTECOMMLOST);
}

void TZODAVERemoteRequest::ReceiveOnce(const TZODAVECallbackServer& serve) {
  try {
    client_.ReceiveWithCallbacks(serve);
  } catch (const TZODAVERemoteClient::LostConnection& lost) {
    client_.RaiseRemote(lost.code);
  }
}

void TZODAVERemoteRequest::Exchange(const TZODAVECallbackServer& serve) {
  if (!Transmit()) throw TZODAVERemoteClient::LostConnection{};
  client_.ReceiveWithCallbacks(serve);
}

void TZODAVERemoteRequest::SendReceive(const TZODAVECallbackServer& serve) {
  try {
    try {
      // A connection the server closed while idle is taken up again before the request goes out.
      if (!probed_ && (!client_.Connected() || client_.ConnectionClosedByPeer())) {
        client_.Disconnect();
        client_.HandleReconnect();
      }
      Exchange(serve);
      return;
    } catch (const TZODAVERemoteClient::LostConnection& lost) {
      client_.HandleReconnect();
      // A request made inside this one's callback wait built its frame in the client's request buffer: this one's
      // finished frame is gone, and a resend would send the other request in its place.
      const bool frame_replaced = client_.request_generation_ != generation_;
      if (lost.reached_server && (!repeatable_ || frame_replaced)) {
        client_.RaiseRemote(ZODAVE_REMOTECOMMLOST, {}, kOutcomeUnknown);
      }
    }
    try {
      Exchange(serve);  // The copy finished the first time.
    } catch (const TZODAVERemoteClient::LostConnection& lost) {
      client_.RaiseRemote(lost.code);
    }
  } catch (const rtl::EAbort&) {
    client_.RaiseRemote(ZODAVE_REMOTECOMMLOST);
  }
}

void TZODAVERemoteRequest::CheckForException() {
  if (ResultCode() != 0) client_.RaiseReplyError();
}

}  // namespace orvelle::db
