// IZODAVESessionWorker: what a server session needs of the worker that serves its connection. The server end of the
// message exchange (db/server/wire) implements it; the sessions' tests implement it without a socket.
//
// Thread safety: the worker's own thread binds and unbinds its session (Connect, Disconnect under the session's
// lock). SessionHandle and CloseConnection may be called by any thread: CloseConnection ends a receive or send the
// worker is blocked in (the session's CancelProgress). The client data do not change while a session is bound.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "db/engine/events/log_record.h"

namespace orvelle::db {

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
};

}  // namespace orvelle::db
