// TZODAVERemoteRequest: one request of a remote session and its reply, from start to end.
//
//   TZODAVERemoteRequest request(client, REQUEST_TABLEEXISTS);   // request lock taken; a dead connection is
//   request.Params().PackValue<int32_t>(database.RemoteID());    //   reconnected (OnReconnect asked) first
//   request.Params().PackString(name);
//   request.SendReceive(serve);                                  // sends, serves callbacks, reads the reply; raises
//   request.CheckForException();                                 //   the server's error
//   bool exists = request.Reply().UnpackValue<uint8_t>() != 0;
//   // the destructor cuts both buffers back to 65,536 bytes and leaves the lock
//
// The finished request is kept as sent until the request ends; a resend always sends that copy (never a callback
// answer). Callbacks (result code 11284): the session's own types 0 (password) and 7 (procedure progress) are
// served here, every other type by `serve`; a type nobody serves raises 11285 (ZODAVE_REMOTECALLBACKERR).
//
// SendReceive's failures: a lost connection (send or receive failed, a reply that fails its checks) disconnects and
// reconnects once (HandleReconnect). The request is then sent again when it had not completely gone out, or when
// its code may be repeated (resend_rule.h, or MarkRepeatable) and no request was made inside its callback wait (a
// record filter's BLOB read: that request took the client's request buffer); otherwise 11276
// (ZODAVE_REMOTECOMMLOST) says that it may have been carried out. A second loss raises 11276; a time-out that
// OnTimeout does not sit out, or a declined reconnect, raises 11276 too. Before sending, a connection that the server closed while idle is reconnected.
//
// Thread safety: a request belongs to the thread that made it; it holds the client's request lock throughout.
#pragma once

#include <cstdint>
#include <functional>

#include "db/engine/remote/frame_reader.h"
#include "db/engine/remote/frame_writer.h"
#include "db/lib/threads/critical_section.h"

namespace orvelle::db {

class TZODAVERemoteClient;

// A callback's answer: Begin starts REQUEST_CALLBACKRESPONSE, whose parameters the server callback asks for; the
// request sends it after the handler returns. Types without an answer leave it alone.
class TZODAVECallbackAnswer {
 public:
  explicit TZODAVECallbackAnswer(TZODAVEFrameWriter& writer) : writer_(writer) {}
  TZODAVEFrameWriter& Begin() {
    begun_ = true;
    writer_.BeginPack();
    return writer_;
  }
  bool Begun() const { return begun_; }

 private:
  TZODAVEFrameWriter& writer_;
  bool begun_ = false;
};

// Serves one callback of `type` (its further parameters in `params`); false: not this handler's type.
using TZODAVECallbackServer =
    std::function<bool(uint16_t type, TZODAVEFrameReader& params, TZODAVECallbackAnswer& answer)>;

class TZODAVERemoteRequest {
 public:
  // Takes the request lock; with check_connection reconnects a dead connection (HandleReconnect) first; begins the
  // request `code`. Raises what HandleReconnect raises (the lock is left then).
  TZODAVERemoteRequest(TZODAVERemoteClient& client, uint16_t code, bool check_connection = true);
  ~TZODAVERemoteRequest();
  TZODAVERemoteRequest(const TZODAVERemoteRequest&) = delete;
  TZODAVERemoteRequest& operator=(const TZODAVERemoteRequest&) = delete;

  // The request's parameters (pack before SendReceive or Send).
  TZODAVEFrameWriter& Params();
  // Lets the request be sent again after a reconnect although the server may have run it (a code whose repetition
  // cannot change the outcome only with these parameters, such as a record read without a lock).
  void MarkRepeatable() { repeatable_ = true; }

  // Finishes and sends the request, then receives its reply, serving callbacks (see the header comment).
  void SendReceive(const TZODAVECallbackServer& serve = {});
  // Finishes and sends the request without reading a reply (a second call sends the finished request again);
  // false when it did not go out (the client is then disconnected). Nothing raised for a lost connection.
  bool Send();
  // The exchanges without a second try (connect, login): SendOnce raises 11276 when the request did not go out,
  // ReceiveOnce when the reply does not come (both after Disconnect).
  void SendOnce();
  void ReceiveOnce(const TZODAVECallbackServer& serve = {});
  // Raises the server's error when the reply's result code is not 0 (with its context and the server location).
  void CheckForException();
  // The reply's result code and parameters.
  uint16_t ResultCode() const;
  TZODAVEFrameReader& Reply();

 private:
  // Finishes and sends the request, or sends the finished one again; false: not all of it went out.
  bool Transmit();
  // Transmit, then the reply; throws the client's LostConnection.
  void Exchange(const TZODAVECallbackServer& serve);

  TZODAVERemoteClient& client_;          // Borrowed.
  TZODAVECriticalSectionGuard lock_;     // The request lock, held throughout.
  uint16_t code_;                        // The request code.
  bool repeatable_;                      // May be sent again after it reached the server.
  bool probed_ = false;                  // The connection was checked when the request began.
  bool sealed_ = false;                  // The request was finished (a later send repeats it).
  uint64_t generation_ = 0;              // The client's request count when this one began.
};

}  // namespace orvelle::db
