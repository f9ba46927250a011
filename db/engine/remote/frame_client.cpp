/*
 * Runs request and reply exchanges over one socket, with separate writers for requests and side
 * messages. Both writers are sealed with the same settings and compression streams and share one
 * send path. A reply is received into one buffer and opened in place there; the reader then points
 * into that buffer, so it is reset before the buffer is refilled or cut back.
 */
#include "db/engine/remote/frame_client.h"

#include "db/engine/remote/compression_byte.h"
#include "db/engine/root/engine_manager.h"

namespace orvelle::db {

TZODAVEFrameClient::TZODAVEFrameClient(TZODAVEEngineManager& engine, TZODAVESocketWrapper& socket)
    : engine_(engine), socket_(socket), receive_buffer_(kMessageChunkSize), reader_(engine) {}

TZODAVEFrameWriter& TZODAVEFrameClient::BeginRequest(uint16_t code) {
  request_code_ = code;
  writer_.BeginPack();
  return writer_;
}

// The body level depends on the parameter size, so sealing has to follow the last packed
// parameter. The chosen level also serves as deflate level, while sender_level carries the
// session's setting.
TZODAVERequestHeader TZODAVEFrameClient::Seal(TZODAVEFrameWriter& writer, uint16_t code) {
  const uint8_t body_level = ChooseBodyLevel(server_version_, compression_, writer.ParamSize());
  return writer.EndRequest(engine_, {.signature = SignatureBytesOf(engine_),
                                     .code = code,
                                     .body_level = body_level,
                                     .deflate_level = body_level,
                                     .sender_level = compression_,
                                     .cipher = ActiveCipher(),
                                     .streams = &streams_});
}

bool TZODAVEFrameClient::Transmit(const TZODAVEFrameWriter& writer) {
  const int32_t total = writer.TotalSize();
  std::function<void(int32_t)> progress;
  // SendFrame reports only the bytes sent, so this wrapper adds the total.
  if (send_progress_) progress = [this, total](int32_t sent) { send_progress_(sent, total); };
  return SendFrame(socket_, writer.Data(), total, {}, progress);
}

bool TZODAVEFrameClient::SendRequest() {
  last_request_header_ = Seal(writer_, request_code_);
  return Transmit(writer_);
}

// Does not seal again, which would process an already finished message; it sends the bytes the
// writer still holds.
bool TZODAVEFrameClient::ResendRequest() { return Transmit(writer_); }

TZODAVEFrameWriter& TZODAVEFrameClient::BeginSideMessage(uint16_t code) {
  side_code_ = code;
  side_writer_.BeginPack();
  return side_writer_;
}

bool TZODAVEFrameClient::SendSideMessage() {
  Seal(side_writer_, side_code_);
  return Transmit(side_writer_);
}

TZODAVEReplyStatus TZODAVEFrameClient::ReceiveRawReply() {
  received_total_ = 0;
  reply_header_ = {};
  // Receiving may reallocate the buffer the reader points into, so the reader is detached first.
  reader_.Reset(nullptr, 0);
  const TZODAVEReceived received = ReceiveFrame(
      socket_, receive_buffer_,
      {.own_signature = SignatureBytesOf(engine_),
       .timeout_ms = timeout_ms_,
       .max_message_size = max_message_size_,
       .keep_waiting = keep_waiting_,
       .progress = receive_progress_});
  if (received.end == TZODAVEReceiveEnd::kComplete) received_total_ = received.total;
  return {.end = received.end, .fault = received.fault};
}

std::vector<uint8_t> TZODAVEFrameClient::RawReply() const {
  return {receive_buffer_.begin(), receive_buffer_.begin() + received_total_};
}

TZODAVEReplyStatus TZODAVEFrameClient::OpenReply() {
  if (received_total_ == 0) return {};
  TZODAVEOpenedFrame opened;
  const TZODAVEFrameFault fault =
      OpenFrame(engine_, receive_buffer_, received_total_, ActiveCipher(), max_message_size_, opened, &streams_);
  // Cleared even when opening fails, because OpenFrame alters the bytes in place and a second pass
  // would decipher them again. From here RawReply is empty and another OpenReply returns the
  // default kClosed status.
  received_total_ = 0;
  if (fault != TZODAVEFrameFault::kNone) return {.end = TZODAVEReceiveEnd::kFault, .fault = fault};
  reply_header_ = UnpackReplyHeader(receive_buffer_.data());
  // Set only after opening, since inflating can move the buffer.
  reader_.Reset(receive_buffer_.data() + kMessageHeaderSize, opened.param_size);
  return {.end = TZODAVEReceiveEnd::kComplete};
}

TZODAVEReplyStatus TZODAVEFrameClient::ReceiveReply() {
  const TZODAVEReplyStatus status = ReceiveRawReply();
  return status.ok() ? OpenReply() : status;
}

void TZODAVEFrameClient::EndExchange() {
  writer_.Shrink();
  side_writer_.Shrink();
  reader_.Reset(nullptr, 0);
  received_total_ = 0;
  ShrinkMessageBuffer(receive_buffer_);
}

}  // namespace orvelle::db
