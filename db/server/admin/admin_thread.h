// TZODAVEAdminThread: the worker of the administration port. On top of the handshake (db/server/dispatch/
// handshake_thread.h: every administration connection is enciphered, only administrators log in, no server-wide
// connection limit, DenyLogins does not apply) it serves an administrator's maintenance of the server through the
// engine's server administration (db/engine/events/server_delegations.h), which raises the administration's errors
// 11290 to 11307:
//
//   40            nothing (the session's settings are the main port's)
//   850 .. 890    users: names, add, modify, delete, get (the maximum connections from client 4.09; older clients
//                 send none and get 100)
//   900 .. 990    databases and their user patterns (900 all names)
//   901 .. 991    procedures and their user patterns (901 the procedures the user may execute)
//   1000 .. 1040  scheduled events (days Sunday first, months January first, as items of 7 and 12 bytes)
//   1050, 1060    the server's settings (a time-out below 60 seconds is stored as 60; the dead-session sweep
//                 re-armed with the new interval)
//   1070, 1080    the log: its count, one 416-byte record
//   1090, 1100    the server's name and description
//   1110 .. 1180  the main port started and stopped, up time, memory (0), the ports and addresses as configured
//   1190 .. 1230  the main-port sessions: counts, one session's information (only the byte 0 beyond the count),
//                 disconnect and remove (a busy session's connection is closed; one that stays locked: 10243)
//   1240, 1250    the server's local and UTC time
// Every other code, 1171 and 1181 and the main port's requests included, gets 11308. Errors become error replies
// and the connection stays.
//
// Thread safety: as its base; one thread per connection.
#pragma once

#include <cstdint>
#include <string>

#include "db/server/dispatch/handshake_thread.h"
#include "platform/rtl/string_list.h"

namespace orvelle::db {

class TZODAVEAdminThread : public TZODAVEHandshakeThread {
 public:
  // All borrowed; they outlive the worker. Not started.
  TZODAVEAdminThread(TZODAVEServerManager& manager, IZODAVEWireHost& host, TZODAVEServerSocketWrapper* socket_wrapper);
  ~TZODAVEAdminThread() override;

 protected:
  void HandleReceive(uint16_t request_code, bool in_callback, uint16_t callback_type) override;

 private:
  // One administration request of the logged-in user; false for a code that is none.
  bool AdminRequest(uint16_t request_code, const std::string& user_name);
  bool UserRequest(uint16_t request_code);
  bool DatabaseRequest(uint16_t request_code);
  bool ProcedureRequest(uint16_t request_code, const std::string& user_name);
  bool EventRequest(uint16_t request_code);
  bool ServerRequest(uint16_t request_code);
  bool SessionRequest(uint16_t request_code);
  // A list item pair: the count (int32), then each text.
  void PackList(const rtl::StringList& list);
  void UnpackList(rtl::StringList& list);
  std::string UnpackText();
};

}  // namespace orvelle::db
