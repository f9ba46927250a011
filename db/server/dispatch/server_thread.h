// TZODAVEServerThread: the worker of the main port. On top of the handshake (handshake_thread.h) it serves the
// connection's requests on its server session (db/server/sessions): the dispatch by state and the session
// requests; the families of db/server/requests each have their handler here (defined beside the family). Every
// other request is answered with the invalid-request reply (11308).
//
// Dispatch of one request, in order:
//   0, 1, 10, 30   the handshake (inside a callback wait 0, 10 and 30 get 11308; a ping gets nothing anywhere)
//   any other code the connection's session, locked for the request (inside a callback wait the request that waits
//                  holds it already); none: 11308. Inside a callback wait only what ServedInCallbackWait allows is
//                  served, without a login check. Otherwise 20 logs in, and every other code needs a logged-in
//                  session and a handler; else 11308.
// A handler's exception becomes an error reply; the connection stays. A session that stays locked beyond 2,000 ms
// (10243) ends the connection.
//
// Session requests: 40 the engine session's settings; 41 deletes the in-memory tables of the user's processes
// whose text starts with the given one (an empty one: 11308); 80, 90, 100 the engine session's passwords; 840 the
// user's own password (another user: 11291); 900 and 901 what the user may read or execute; 990 the user's own
// rights on a database (another user: 11297; an unknown database: 11294); 1090, 1100 the server's name and
// description; 1240, 1250 the server's local and UTC time.
//
// Callbacks (IZODAVESessionCallbacks, server_callbacks.cpp): while a request runs, the session's engine events send
// one callback message each (result 11284, the callback type as 2 bytes, then its values):
//   type  values after the type                                        answer in 780           default
//   0     none                                                         Retry (1 byte)          False
//   1     the record (record size bytes), record number (4), from      Matches (1 byte)        False
//         clients 4.40 the cursor's handle (4)
//   2     PercentDone (2)                                              none
//   3     PercentDone (2), Abort (1)                                   Abort (1)               Abort True
//   4     Step (string), PercentDone (2)                               none
//   5     LogMessage (string)                                          none
//   6     Cause (1), ContextInfo (string), Continue (1), StopAsking (1)  Continue, StopAsking  Continue False
//   7     Status (string), PercentDone (2), Abort (1)                  Abort (1)               Abort True
//   8     the record and the old record (record size bytes each),      Response (1 byte)       0 (raise)
//         RecordNumber (4), OperationType (1), from clients 4.19
//         Retrying (1), the error's code (2) and its details as an
//         error reply carries them
// The reply being built is parked while a callback is exchanged and put back on every path. A callback that wants
// an answer waits for request 780, serving the client's nested requests meanwhile; it closes the connection when
// its message cannot be sent. The default applies when the connection is lost, the answer is short, or the
// callbacks are nested too deep; types 3, 6, 7 and 8 send nothing while the worker is being stopped. Type 1 alone
// raises 11276 when the connection is lost: its verdict is kept by the filter, and a default False would hide the
// record from the session after it is resumed.
//
// Thread safety: as its base; one thread per connection.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "db/server/dispatch/handshake_thread.h"

namespace orvelle::db {

class TZODAVEServerSession;
class TZODAVEStatementManager;
struct TZODAVERequestContext;

// Whether a callback wait of callback_type serves request_code (answer 780 aside): the passwords (80, 90, 100), the
// server's name, description and times (1090, 1100, 1240, 1250); in a record filter's wait (type 1) also reading
// the record's BLOBs (640, 650, 660, 670, 700). Everything else gets 11308 there, the handshake (0, 10, 30) and
// writing BLOBs (680, 690) included.
bool ServedInCallbackWait(uint16_t request_code, uint16_t callback_type);

class TZODAVEServerThread : public TZODAVEHandshakeThread, public IZODAVESessionCallbacks {
 public:
  // All borrowed; they outlive the worker. Not started.
  TZODAVEServerThread(TZODAVEServerManager& manager, IZODAVEWireHost& host,
                      TZODAVEServerSocketWrapper* socket_wrapper);
  ~TZODAVEServerThread() override;

  // --- Callbacks to the client (see the top) ---
  IZODAVESessionCallbacks* SessionCallbacks() noexcept override { return this; }
  bool PasswordCallback() override;
  bool FilterCallback(int32_t cursor_handle, int32_t record_size, const uint8_t* record_buffer,
                      int32_t record_num) override;
  void ProgressCallback(uint16_t percent_done) override;
  void AbortProgressCallback(uint16_t percent_done, bool& abort) override;
  void SteppedProgressCallback(std::string_view step, uint16_t percent_done) override;
  void LogCallback(std::string_view log_message) override;
  void DataLostCallback(uint8_t cause, std::string_view context_info, bool& continue_operation,
                        bool& stop_asking) override;
  void ProcedureProgressCallback(std::string_view status, uint16_t percent_done, bool& abort) override;
  void CacheErrorCallback(int32_t record_number, int32_t record_size, const uint8_t* record_buffer,
                          const uint8_t* old_record_buffer, const std::exception& error, uint8_t operation_type,
                          bool retrying, uint8_t& response) override;

 protected:
  void HandleReceive(uint16_t request_code, bool in_callback, uint16_t callback_type) override;

 private:
  // Sends one callback of this type with the values pack adds. With read_answer: waits for the answer and reads it
  // (true), or false when none came (the caller applies the default). Without: true when the message went out.
  // skip_when_stopping: nothing is sent while the worker is being stopped (false).
  bool Callback(uint16_t callback_type, const std::function<void()>& pack,
                const std::function<void()>& read_answer, bool skip_when_stopping);

  // A request of a logged-in session, or one allowed inside a callback wait.
  void SessionRequest(uint16_t request_code, TZODAVEServerSession& session);
  // The request families (db/server/requests/<family>_requests.h).
  void DatabaseRequest(uint16_t request_code, TZODAVEServerSession& session);
  void ProcedureRequest(TZODAVEServerSession& session);
  void StatementRequest(uint16_t request_code, TZODAVEServerSession& session);
  void PrepareStatementRequest(TZODAVEServerSession& session, TZODAVEStatementManager& statement);
  void ExecuteStatementRequest(TZODAVEServerSession& session, TZODAVEStatementManager& statement);
  // A request of a family (db/server/requests): result 0, the reply begun, `serve`, the reply ended.
  void ServeFamily(void (*serve)(uint16_t, TZODAVERequestContext&), uint16_t request_code,
                   TZODAVEServerSession& session);
  // The cursor and record requests (db/server/requests/cursor_requests.cpp).
  void CursorRequest(uint16_t request_code, TZODAVEServerSession& session);
};

}  // namespace orvelle::db
