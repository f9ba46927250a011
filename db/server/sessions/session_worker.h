// IZODAVESessionWorker: what a server session needs of the worker that serves its connection. The server end of the
// message exchange (db/server/wire) implements it; the sessions' tests implement it without a socket.
// IZODAVESessionCallbacks: the callbacks to the client that a main-port worker sends while a request of its session
// runs (the session's engine events reach the client through them).
//
// Thread safety: the worker's own thread binds and unbinds its session (Connect, Disconnect under the session's
// lock). SessionHandle and CloseConnection may be called by any thread: CloseConnection ends a receive or send the
// worker is blocked in (the session's CancelProgress). The client data do not change while a session is bound.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "db/engine/events/log_record.h"

namespace orvelle::db {

// The callbacks to the client, one per engine event (the callback type in brackets). Each runs on the worker's
// thread inside a request of the session, sends one callback message and, where the event wants an answer, waits
// for the client's answer while serving the client's nested requests. When nothing can be sent or no answer comes
// (the connection is lost, the answer is malformed, too many callbacks are nested) the event gets its default:
// False, no match, Abort True, Continue False. None raises.
class IZODAVESessionCallbacks {
 public:
  virtual ~IZODAVESessionCallbacks() = default;

  // (0) A table needs a password: Retry; meanwhile the client may add passwords.
  virtual bool PasswordCallback() = 0;
  // (1) A record filter: whether the record (record_size bytes) matches; meanwhile the client may read its BLOBs.
  // cursor_handle: the cursor's handle in the session's table (0 when it has none there).
  virtual bool FilterCallback(int32_t cursor_handle, int32_t record_size, const uint8_t* record_buffer,
                              int32_t record_num) = 0;
  // (2) Progress; no answer.
  virtual void ProgressCallback(uint16_t percent_done) = 0;
  // (3) Progress that may be aborted: abort in and out.
  virtual void AbortProgressCallback(uint16_t percent_done, bool& abort) = 0;
  // (4) Progress of a named step; no answer.
  virtual void SteppedProgressCallback(std::string_view step, uint16_t percent_done) = 0;
  // (5) A log line; no answer.
  virtual void LogCallback(std::string_view log_message) = 0;
  // (6) Data that cannot be kept: continue and stop asking in and out.
  virtual void DataLostCallback(uint8_t cause, std::string_view context_info, bool& continue_operation,
                                bool& stop_asking) = 0;
  // (7) Progress of a server procedure: abort in and out.
  virtual void ProcedureProgressCallback(std::string_view status, uint16_t percent_done, bool& abort) = 0;
  // (8) A record of a stream of cached changes failed: response 0 raise, 1 abort, 2 retry, 3 skip (default 0).
  virtual void CacheErrorCallback(int32_t record_number, int32_t record_size, const uint8_t* record_buffer,
                                  const uint8_t* old_record_buffer, const std::exception& error,
                                  uint8_t operation_type, bool retrying, uint8_t& response) {
    (void)record_number, (void)record_size, (void)record_buffer, (void)old_record_buffer, (void)error;
    (void)operation_type, (void)retrying;
    response = 0;
  }
};

class IZODAVESessionWorker {
 public:
  virtual ~IZODAVESessionWorker() = default;

  // The session bound to the connection; 0 for none.
  virtual uint32_t SessionHandle() const noexcept = 0;
  virtual void SetSessionHandle(uint32_t value) noexcept = 0;
  // What the client said about itself and where it is.
  virtual std::string SessionClientAddress() const = 0;
  virtual std::string SessionClientProcess() const = 0;
  virtual uint32_t SessionClientThread() const noexcept = 0;
  virtual bool SessionClientEncrypted() const noexcept = 0;
  // Closes the connection when it is open; never raises.
  virtual void CloseSessionConnection() noexcept = 0;
  // One log entry carrying this connection's client data, with user_name.
  virtual void LogClientEvent(TLogCategory category, TLogEventType event_type, std::string_view text,
                              std::string_view user_name) = 0;
  // The worker's callbacks to its client; null for a worker that sends none (the administration port's).
  // REQUIRES: called on the worker's own thread, inside a request of the session.
  virtual IZODAVESessionCallbacks* SessionCallbacks() noexcept { return nullptr; }
};

}  // namespace orvelle::db
