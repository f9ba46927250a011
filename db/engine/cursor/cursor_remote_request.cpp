// A remote cursor's requests (cursor_remote.h): the RemoteID first, the client position, the server's callbacks
// while a request waits, and the cursor state and record items of the replies.
#include "db/engine/cursor/cursor_remote.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/remote/remote_client.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/remote/shared_blocks.h"
#include "db/engine/remote/version_gates.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/session/session_manager.h"
#include "db/lib/base/engine_error.h"

namespace orvelle::db {

namespace {

constexpr uint16_t kFilterCallback = 1;
constexpr uint16_t kProgressCallback = 2;
constexpr uint16_t kSteppedProgressCallback = 4;
constexpr uint16_t kLogCallback = 5;
constexpr uint16_t kDataLostCallback = 6;
constexpr uint16_t kCacheErrorCallback = 8;
// The texts of an error's details and the place of its message among them.
constexpr int kErrorDetailTexts = 8;
constexpr int kErrorMessageText = 5;

// The session's remote client; 11280 when it has none.
TZODAVERemoteClient& ClientOf(TZODAVECursor& cursor) {
  TZODAVESessionManager* session = cursor.DatabaseManager().SessionManager();
  auto* client = session != nullptr ? dynamic_cast<TZODAVERemoteClient*>(&session->RemoteClient()) : nullptr;
  if (client == nullptr) cursor.RaiseCursorError(ZODAVE_REMOTECONNECT);
  return *client;
}

// The requests after which the read-ahead copy of next and prior reads stays valid.
bool KeepsReadAhead(uint16_t code) {
  switch (code) {
    case REQUEST_FLUSHBUFFERS:
    case REQUEST_FLUSHOSBUFFERS:
    case REQUEST_UNLOCKTABLE:
    case REQUEST_UNLOCKRECORD:
    case REQUEST_LOCKSEMAPHORE:
    case REQUEST_UNLOCKSEMAPHORE:
    case REQUEST_GETDATAHEADER:
    case REQUEST_CALLBACKRESPONSE:
      return true;
    default:
      return code >= 640 && code <= 730;
  }
}

bool Flag(TZODAVEFrameReader& in) { return in.UnpackValue<uint8_t>() != 0; }

// A record item of exactly record_size bytes.
std::vector<uint8_t> ReadRecordItem(TZODAVEFrameReader& in, TZODAVEEngineManager& engine, int32_t record_size) {
  std::vector<uint8_t> record(static_cast<size_t>(record_size));
  if (in.Unpack(record.data(), record.size()) != record_size) {
    engine.TZODAVEEngineManager::RaiseError(ZODAVE_UNCOMPRESS);
  }
  return record;
}

}  // namespace

TZODAVECursorRequest::TZODAVECursorRequest(TZODAVECursor& cursor, uint16_t code, bool with_remote_id)
    : cursor_(cursor), request_(ClientOf(cursor), code) {
  if (!KeepsReadAhead(code)) {
    cursor.last_request_code_ = code;
    cursor.local_reader_.reset();
  }
  request_.Params().PackValue<int32_t>(with_remote_id ? cursor.RemoteID() : cursor.DatabaseManager().RemoteID());
}

int64_t TZODAVECursorRequest::ServerVersion() const { return ClientOf(cursor_).RemoteEngineVersion(); }

void TZODAVECursorRequest::PackPosition() { PackPositionOf(request_.Params(), cursor_); }

void TZODAVECursorRequest::PackPositionOf(TZODAVEFrameWriter& params, TZODAVECursor& cursor) {
  params.Pack(cursor.bookmark_buffer_.data(), std::clamp(cursor.BookmarkSize(), 0, kMaxKeySize));
  params.PackValue<uint8_t>(cursor.bof_ ? 1 : 0);
  params.PackValue<uint8_t>(cursor.eof_ ? 1 : 0);
}

void TZODAVECursorRequest::SendReceive() {
  TZODAVEEngineManager& engine = cursor_.DatabaseManager().Engine();
  const int64_t server_version = ClientOf(cursor_).RemoteEngineVersion();
  TZODAVECursor& cursor = cursor_;
  // A handler that raises must not leave the server waiting for an answer, nor its next messages unread: the
  // exchange goes on with the answer of a refusal, no handler is called again during this request, and the first
  // error is raised once the reply is in. A filter handler's 8708 (the record changed under the judging) only fails
  // its record, as in a local scan.
  std::exception_ptr handler_error;
  const auto run_handler = [&handler_error](const std::function<void()>& handler, bool changed_record_fails = false) {
    if (handler_error) return false;
    try {
      handler();
      return true;
    } catch (const EZODAVEEngineError& error) {
      const bool fails_the_record = changed_record_fails && error.ErrorCode() == ZODAVE_KEYORRECDELETED;
      if (!fails_the_record) handler_error = std::current_exception();
    } catch (...) {
      handler_error = std::current_exception();
    }
    return false;
  };
  request_.SendReceive([&](uint16_t type, TZODAVEFrameReader& in, TZODAVECallbackAnswer& answer) {
    std::string text;
    switch (type) {
      case kFilterCallback: {
        const std::vector<uint8_t> record = ReadRecordItem(in, engine, cursor.RecordSize());
        const int32_t record_num = in.UnpackValue<int32_t>();
        TZODAVECursor* asked = &cursor;
        if (GateOpen(TZODAVEVersionGate::kFilterCursorID, server_version)) {
          const int32_t asked_id = in.UnpackValue<int32_t>();
          asked = dynamic_cast<TZODAVECursor*>(cursor.DatabaseManager().FindCursorByRemoteID(asked_id));
        }
        bool matches = false;
        if (asked != nullptr) {
          run_handler(
              [&] {
                matches = asked->RemoteFilterCallback(static_cast<int32_t>(record.size()), record.data(), record_num);
              },
              /*changed_record_fails=*/true);
        }
        answer.Begin().PackValue<uint8_t>(matches ? 1 : 0);
        return true;
      }
      case kProgressCallback: {
        const uint16_t percent = in.UnpackValue<uint16_t>();
        run_handler([&] { cursor.DoProgress(percent); });
        return true;
      }
      case kSteppedProgressCallback: {
        in.UnpackString(text);
        const uint16_t percent = in.UnpackValue<uint16_t>();
        run_handler([&] { cursor.DoSteppedProgress(text, percent); });
        return true;
      }
      case kLogCallback:
        in.UnpackString(text);
        run_handler([&] { cursor.DoLog(text); });
        return true;
      case kDataLostCallback: {
        const uint8_t cause = in.UnpackValue<uint8_t>();
        in.UnpackString(text);
        bool continue_operation = Flag(in);
        bool stop_asking = Flag(in);
        if (!run_handler([&] { cursor.DoDataLost(cause, text, continue_operation, stop_asking); })) {
          continue_operation = false;
          stop_asking = true;
        }
        TZODAVEFrameWriter& out = answer.Begin();
        out.PackValue<uint8_t>(continue_operation ? 1 : 0);
        out.PackValue<uint8_t>(stop_asking ? 1 : 0);
        return true;
      }
      case kCacheErrorCallback: {
        std::vector<uint8_t> record = ReadRecordItem(in, engine, cursor.RecordSize());
        std::vector<uint8_t> old_record = ReadRecordItem(in, engine, cursor.RecordSize());
        const int32_t record_num = in.UnpackValue<int32_t>();
        const uint8_t operation_type = in.UnpackValue<uint8_t>();
        const bool retrying = GateOpen(TZODAVEVersionGate::kCacheErrorRetrying, server_version) && Flag(in);
        // The server's error follows as an error reply carries it: its code, the user, database, table, field,
        // index, message, procedure and event texts, from servers of 4.09 its line and column.
        const uint16_t error_code = in.UnpackValue<uint16_t>();
        std::string detail;
        for (int i = 0; i < kErrorDetailTexts; ++i) {
          in.UnpackString(detail);
          if (i == kErrorMessageText) text = detail;
        }
        if (GateOpen(TZODAVEVersionGate::kErrorLineColumn, server_version)) {
          in.UnpackValue<int32_t>();
          in.UnpackValue<int32_t>();
        }
        uint8_t response = 0;
        try {
          cursor.RaiseCursorError(error_code, {.message = text});
        } catch (const std::exception& error) {
          if (!run_handler([&] {
                cursor.CacheError(record_num, record.data(), old_record.data(), error, operation_type, retrying,
                                  response);
              })) {
            response = 0;
          }
        }
        answer.Begin().PackValue<uint8_t>(response);
        return true;
      }
      default:
        return false;
    }
  });
  if (handler_error) std::rethrow_exception(handler_error);
  request_.CheckForException();
}

void TZODAVECursorRequest::UnpackCursorInfo() {
  cursor_.ApplyCursorState(UnpackCursorState(Reply(), cursor_.BookmarkSize()));
}

void TZODAVECursorRequest::UnpackRecord(uint8_t* record_buffer) {
  const std::vector<uint8_t> record =
      ReadRecordItem(Reply(), cursor_.DatabaseManager().Engine(), cursor_.RecordSize());
  if (record_buffer != nullptr) std::memcpy(record_buffer, record.data(), record.size());
}

void TZODAVECursorRequest::LocalReceive() {
  TZODAVEFrameReader& reply = Reply();
  cursor_.local_receive_buffer_.assign(reply.RemainingData(), reply.RemainingData() + reply.Remaining());
  cursor_.local_reader_ = std::make_unique<TZODAVEFrameReader>(cursor_.DatabaseManager().Engine());
  cursor_.local_reader_->Reset(cursor_.local_receive_buffer_.data(),
                               static_cast<int32_t>(cursor_.local_receive_buffer_.size()));
}

}  // namespace orvelle::db
