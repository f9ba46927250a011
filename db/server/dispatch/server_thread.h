// TZODAVEServerThread: the worker of the main port. On top of the handshake (handshake_thread.h) it serves the
// connection's requests on its server session (db/server/sessions): the dispatch by state and the session
// requests. Every other family of requests is answered with the invalid-request reply (11308) until it exists.
//
// Dispatch of one request, in order:
//   0, 1, 10, 30   the handshake (inside a callback wait 0, 10 and 30 get 11308; a ping gets nothing anywhere)
//   any other code the connection's session, locked for the request (inside a callback wait the request that waits
//                  holds it already); none: 11308. Inside a callback wait only 80, 90, 100, 1090, 1100, 1240 and
//                  1250 are served. Otherwise 20 logs in, and every other code needs a logged-in session and a
//                  handler; else 11308.
// A handler's exception becomes an error reply; the connection stays. A session that stays locked beyond 2,000 ms
// (10243) ends the connection.
//
// Session requests: 40 the engine session's settings; 41 deletes the in-memory tables of the user's processes
// whose text starts with the given one (an empty one: 11308); 80, 90, 100 the engine session's passwords; 840 the
// user's own password (another user: 11291); 900 and 901 what the user may read or execute; 990 the user's own
// rights on a database (another user: 11297; an unknown database: 11294); 1090, 1100 the server's name and
// description; 1240, 1250 the server's local and UTC time.
//
// Thread safety: as its base; one thread per connection.
#pragma once

#include <cstdint>

#include "db/server/dispatch/handshake_thread.h"

namespace orvelle::db {

class TZODAVEServerSession;

class TZODAVEServerThread : public TZODAVEHandshakeThread {
 public:
  // All borrowed; they outlive the worker. Not started.
  TZODAVEServerThread(TZODAVEServerManager& manager, IZODAVEWireHost& host,
                      TZODAVEServerSocketWrapper* socket_wrapper);
  ~TZODAVEServerThread() override;

 protected:
  void HandleReceive(uint16_t request_code, bool in_callback, uint16_t callback_type) override;

 private:
  // A request of a logged-in session, or one allowed inside a callback wait.
  void SessionRequest(uint16_t request_code, TZODAVEServerSession& session);
};

}  // namespace orvelle::db
