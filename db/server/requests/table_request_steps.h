// The steps the table request handlers (table_requests.h) share, and their entry points by group:
// table_requests.cpp (table maintenance, full-text parameters), index_requests.cpp, blob_requests.cpp,
// filter_requests.cpp, transfer_requests.cpp (import, export, streams).
//
// Thread safety: the worker's thread, inside one request, under the session's lock.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "db/engine/cursor/cursor.h"
#include "db/server/requests/request_context.h"
#include "db/server/sessions/server_session.h"

namespace orvelle::db {

class IZODAVESessionCallbacks;

// Raises 11288 unless the session's user holds `right` on the cursor's database.
void CheckCursorRight(TZODAVERequestContext& ctx, TZODAVECursor& cursor, uint8_t right);

// The client position of a request, read with the parameters and applied after the last of them.
struct TZODAVEClientPosition {
  std::array<uint8_t, kMaxKeySize> bookmark{};
  bool was_bof = false;
  bool was_eof = false;
};
TZODAVEClientPosition ReadClientPosition(TZODAVERequestContext& ctx);
void ApplyClientPosition(TZODAVECursor& cursor, const TZODAVEClientPosition& position);

// A string item of at most kMaxSentNameBytes (longer: 15002).
std::string ReadTextItem(TZODAVERequestContext& ctx);
bool ReadFlag(TZODAVERequestContext& ctx);

// The worker's callbacks, or null while no worker serves the session.
IZODAVESessionCallbacks* CallbacksOf(TZODAVERequestContext& ctx);

// Binds a cursor's events to the client's callbacks for one operation, and puts the cursor's own handlers back
// when it goes (every path). An event that is not bound stays silent for the operation.
class TZODAVEOperationEvents {
 public:
  TZODAVEOperationEvents(TZODAVECursor& cursor, IZODAVESessionCallbacks* callbacks);
  ~TZODAVEOperationEvents();
  TZODAVEOperationEvents(const TZODAVEOperationEvents&) = delete;
  TZODAVEOperationEvents& operator=(const TZODAVEOperationEvents&) = delete;

  void BindProgress(bool send);         // OnProgress: callback 2.
  void BindSteppedProgress(bool send);  // OnSteppedProgress: callback 4.
  void BindLog(bool send);              // OnLog: callback 5.
  void BindDataLost(bool send);         // OnDataLost: callback 6.
  void BindCacheError(bool send);       // OnCacheError: callback 8 (unbound: a failing record raises).

 private:
  TZODAVECursor& cursor_;               // The operation's cursor (borrowed).
  IZODAVESessionCallbacks* callbacks_;  // The worker's callbacks (borrowed; may be null).
  TZODAVEProgressEvent progress_;       // The cursor's own handlers, put back at the end.
  TZODAVESteppedProgressEvent stepped_progress_;
  TZODAVELogEvent log_;
  TZODAVEDataLostEvent data_lost_;
  TZODAVECacheErrorEvent cache_error_;
};

// The groups' handlers. Each REQUIRES its codes.
void ServeTableMaintenanceRequest(uint16_t request_code, TZODAVERequestContext& ctx);
void ServeIndexRequest(uint16_t request_code, TZODAVERequestContext& ctx);
void ServeBlobRequest(uint16_t request_code, TZODAVERequestContext& ctx);
void ServeFilterRequest(uint16_t request_code, TZODAVERequestContext& ctx);
void ServeTransferRequest(uint16_t request_code, TZODAVERequestContext& ctx);

}  // namespace orvelle::db
