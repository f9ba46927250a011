// TZODAVECursorRequest: one request of a remote cursor (a cursor of a remote session, the client's proxy of a cursor
// on the server) from start to end, over the session's remote client (remote_request.h).
//
//   TZODAVECursorRequest request(cursor, REQUEST_SETTOBEGIN);   // the request lock taken; the RemoteID packed
//   request.PackPosition();                                     // (positioned requests) bookmark, BOF, EOF
//   request.Params().PackValue<int32_t>(value);                 // the request's own parameters
//   request.SendReceive();                                      // serves the cursor's callbacks; raises the
//                                                               //   server's error
//   request.UnpackCursorInfo();                                 // the reply's cursor state into the cursor
//
// A request that is not one of those that leave the read-ahead copy of GetNextRecord and GetPriorRecord valid
// (310, 320, 400, 410, 420, 430, 440, 640 .. 730, 780) becomes the cursor's last request, so that the next read
// asks the server again.
//
// Callbacks served while a request waits (each value read with the bounded reader):
//   type  values                                                   action                          answer (780)
//   1     record (RecordSize), record number 4, from servers of    the cursor named (by RemoteID)  matches 1
//         4.40 the RemoteID of the cursor asked                    calls its first callback filter
//   2     PercentDone 2                                            OnProgress                      -
//   4     Step, PercentDone 2                                      OnSteppedProgress               -
//   5     LogMessage                                               OnLog                           -
//   6     Cause 1, ContextInfo, Continue 1, StopAsking 1           OnDataLost                      Continue, StopAsking
//   8     record, old record (RecordSize each), record number 4,   OnCacheError with the server's  Response 1
//         OperationType 1, from 4.19 Retrying 1; the server's      error (Response 0 without a
//         error as an error reply carries it: code 2, eight texts  handler)
//         (the sixth its message), from 4.09 line 4 and column 4
//
// A handler that raises is answered for with a refusal (no match, Continue 0 and StopAsking 1, Response 0) and not
// called again during the request, whose reply is still read; its error is raised then. A filter handler's 8708 only
// fails its record.
//
// Errors: 11280 when the session has no remote client; what the exchange raises (remote_request.h); the server's
// error with its code. Thread safety: the cursor's (one thread); the request holds the session's request lock.
#pragma once

#include <cstdint>

#include "db/engine/remote/remote_request.h"

namespace orvelle::db {

class TZODAVECursor;

class TZODAVECursorRequest {
 public:
  // Starts request `code` on the cursor's session and packs the cursor's RemoteID (unless with_remote_id is false:
  // the create request sends its database's instead). REQUIRES: the cursor's session is remote.
  TZODAVECursorRequest(TZODAVECursor& cursor, uint16_t code, bool with_remote_id = true);
  TZODAVECursorRequest(const TZODAVECursorRequest&) = delete;
  TZODAVECursorRequest& operator=(const TZODAVECursorRequest&) = delete;

  TZODAVEFrameWriter& Params() { return request_.Params(); }
  // The client position: the bookmark of the last state the server reported (BookmarkSize bytes), BOF, EOF.
  void PackPosition();
  // Another cursor's client position (REQUEST_SETTOCURSOR's source).
  static void PackPositionOf(TZODAVEFrameWriter& params, TZODAVECursor& cursor);
  void MarkRepeatable() { request_.MarkRepeatable(); }
  // The server's engine version (version_gates.h decides what travels).
  int64_t ServerVersion() const;
  // Sends, serves the callbacks above, receives and raises the server's error.
  void SendReceive();
  TZODAVEFrameReader& Reply() { return request_.Reply(); }
  // The reply's next block: the cursor state, taken over by the cursor.
  void UnpackCursorInfo();
  // The reply's next record item into record_buffer (RecordSize bytes; skipped when null). 15002 unless it is
  // exactly RecordSize bytes long.
  void UnpackRecord(uint8_t* record_buffer);
  // Copies the rest of the reply into the cursor's read-ahead copy (LocalReceive).
  void LocalReceive();

 private:
  TZODAVECursor& cursor_;          // Borrowed.
  TZODAVERemoteRequest request_;   // The exchange (holds the session's request lock).
};

}  // namespace orvelle::db
