// The main port's callbacks to the client while a request runs (the table in server_thread.h).
#include <exception>
#include <string>

#include "db/engine/errors/error_codes.h"
#include "db/engine/remote/version_gates.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/base/engine_error.h"
#include "db/server/dispatch/server_thread.h"

namespace orvelle::db {

namespace {

// The callback types.
constexpr uint16_t kPassword = 0;
// Must stay equal to kCallbackFilter in server_thread.cpp, where this type opens the blob requests
// during the wait.
constexpr uint16_t kFilter = 1;
constexpr uint16_t kProgress = 2;
constexpr uint16_t kAbortProgress = 3;
constexpr uint16_t kSteppedProgress = 4;
constexpr uint16_t kLog = 5;
constexpr uint16_t kDataLost = 6;
constexpr uint16_t kProcedureProgress = 7;
constexpr uint16_t kCacheError = 8;
// From this client version a record filter's callback carries the cursor's handle.
constexpr int64_t kFilterCursorVersion = 44000;

}  // namespace

// Sends a message marked ZODAVE_REMOTECALLBACK with the type and whatever pack adds. With an empty
// read_answer the callback is one-way and the result says whether it was sent; otherwise this
// waits, and true means that the answer was read in full. On false the caller falls back on its
// default. No exception from packing, sending or reading gets past this method.
bool TZODAVEServerThread::Callback(uint16_t callback_type, const std::function<void()>& pack,
                                   const std::function<void()>& read_answer, bool skip_when_stopping) {
  if (skip_when_stopping && Terminated()) return false;
  if (!SaveReply()) return false;  // Nested too deep: the default.
  // The callback is packed with the same reply header and writer as the running request, so the
  // half-built reply is set aside and must come back on every exit, exceptions included. The guard
  // stands after SaveReply so that a failed save is not followed by a restore.
  struct PutBack {
    TZODAVEServerThread& thread;
    ~PutBack() { thread.RestoreReply(); }
  } put_back{*this};
  try {
    ReplyHeader().ResultCode = ZODAVE_REMOTECALLBACK;
    BeginPack();
    PackValue<uint16_t>(callback_type);
    pack();
    EndPack();
    const bool sent = Send();
    if (!read_answer) return sent;
    if (!sent) {
      // No answer can come to a question that was not sent, so the connection is given up. A
      // failed one-way message above only returns false.
      CloseConnection();
      return false;
    }
    if (ReceiveCallback(callback_type) != TZODAVEServerReceive::kComplete) return false;
    read_answer();  // A short answer raises 15002: the default.
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Without an answer there is no retry, even if the connection is lost.
bool TZODAVEServerThread::PasswordCallback() {
  bool retry = false;
  const bool answered =
      Callback(kPassword, [] {}, [&] { retry = UnpackValue<uint8_t>() != 0; }, /*skip_when_stopping=*/false);
  return answered && retry;
}

// The cursor handle goes last because clients below 44000 do not expect it: they get just the
// record and its number.
bool TZODAVEServerThread::FilterCallback(int32_t cursor_handle, int32_t record_size, const uint8_t* record_buffer,
                                         int32_t record_num) {
  bool matches = false;
  const bool answered = Callback(
      kFilter,
      [&] {
        Pack(record_buffer, record_size);
        PackValue<int32_t>(record_num);
        if (ClientVersion() >= kFilterCursorVersion) PackValue<int32_t>(cursor_handle);
      },
      [&] { matches = UnpackValue<uint8_t>() != 0; }, /*skip_when_stopping=*/false);
  // The filter keeps each verdict in its set of records, so a default False for a lost connection would hide the
  // record from the session for good: a client that resumes the session and asks again would read past it. No
  // answer because the connection is gone ends the operation instead; a short answer still counts as False.
  if (!answered && !ClientSocketWrapper()->Connected()) Host().Engine().RaiseError(ZODAVE_REMOTECOMMLOST, {});
  return answered && matches;
}

// One-way, and the result is ignored: a progress message that cannot be sent does not stop the
// operation.
void TZODAVEServerThread::ProgressCallback(uint16_t percent_done) {
  Callback(kProgress, [&] { PackValue<uint16_t>(percent_done); }, {}, /*skip_when_stopping=*/false);
}

// The current value of abort is sent as a proposal and the client's answer replaces it, so a
// proposed 1 answered with 0 lets the operation go on. Without an answer, also when the worker is
// stopping and nothing is sent, abort becomes true and the operation can end.
void TZODAVEServerThread::AbortProgressCallback(uint16_t percent_done, bool& abort) {
  bool answer = true;
  const bool answered = Callback(
      kAbortProgress,
      [&] {
        PackValue<uint16_t>(percent_done);
        PackValue<uint8_t>(abort ? 1 : 0);
      },
      [&] { answer = UnpackValue<uint8_t>() != 0; }, /*skip_when_stopping=*/true);
  abort = !answered || answer;
}

void TZODAVEServerThread::SteppedProgressCallback(std::string_view step, uint16_t percent_done) {
  Callback(
      kSteppedProgress,
      [&] {
        PackString(step);
        PackValue<uint16_t>(percent_done);
      },
      {}, /*skip_when_stopping=*/false);
}

void TZODAVEServerThread::LogCallback(std::string_view log_message) {
  Callback(kLog, [&] { PackString(log_message); }, {}, /*skip_when_stopping=*/false);
}

// Without an answer the operation does not continue, while stop_asking keeps the caller's value.
// Only a complete answer changes both.
void TZODAVEServerThread::DataLostCallback(uint8_t cause, std::string_view context_info, bool& continue_operation,
                                           bool& stop_asking) {
  bool answer_continue = false;
  bool answer_stop = stop_asking;
  const bool answered = Callback(
      kDataLost,
      [&] {
        PackValue<uint8_t>(cause);
        PackString(context_info);
        PackValue<uint8_t>(continue_operation ? 1 : 0);
        PackValue<uint8_t>(stop_asking ? 1 : 0);
      },
      [&] {
        // Both bytes are read before the first is taken over: an answer of one byte raises at the
        // second read, and answer_continue is still false.
        const bool read_continue = UnpackValue<uint8_t>() != 0;
        answer_stop = UnpackValue<uint8_t>() != 0;
        answer_continue = read_continue;
      },
      /*skip_when_stopping=*/true);
  continue_operation = answered && answer_continue;
  if (answered) stop_asking = answer_stop;
}

// Follows the rule of AbortProgressCallback: an answer decides, and no answer aborts.
void TZODAVEServerThread::ProcedureProgressCallback(std::string_view status, uint16_t percent_done, bool& abort) {
  bool answer = true;
  const bool answered = Callback(
      kProcedureProgress,
      [&] {
        PackString(status);
        PackValue<uint16_t>(percent_done);
        PackValue<uint8_t>(abort ? 1 : 0);
      },
      [&] { answer = UnpackValue<uint8_t>() != 0; }, /*skip_when_stopping=*/true);
  abort = !answered || answer;
}

// The old and the new record are sent with the same size. The response is 0 whenever no answer was
// read, whatever the caller had in it before.
void TZODAVEServerThread::CacheErrorCallback(int32_t record_number, int32_t record_size,
                                             const uint8_t* record_buffer, const uint8_t* old_record_buffer,
                                             const std::exception& error, uint8_t operation_type, bool retrying,
                                             uint8_t& response) {
  uint8_t answer = 0;
  // Null for an exception that is not an engine error; it is then sent with the code
  // ZODAVE_REMOTEUNKNOWN, and PackException still passes on the error itself.
  const auto* engine_error = dynamic_cast<const EZODAVEEngineError*>(&error);
  const bool answered = Callback(
      kCacheError,
      [&] {
        Pack(record_buffer, record_size);
        Pack(old_record_buffer, record_size);
        PackValue<int32_t>(record_number);
        PackValue<uint8_t>(operation_type);
        // An older client would take this byte for the start of the error code that follows.
        if (GateOpen(TZODAVEVersionGate::kCacheErrorRetrying, ClientVersion())) PackValue<uint8_t>(retrying ? 1 : 0);
        PackValue<uint16_t>(engine_error != nullptr ? engine_error->ErrorCode() : ZODAVE_REMOTEUNKNOWN);
        PackException(error);
      },
      [&] { answer = UnpackValue<uint8_t>(); }, /*skip_when_stopping=*/true);
  response = answered ? answer : 0;
}

}  // namespace orvelle::db
