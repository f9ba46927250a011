// What a request handler of a family (cursor, table, database, statement requests) works with: the request's
// parameters, the reply being built, the connection's session, the engine and the client's version. The worker
// sets the result 0 and begins the reply before it calls the handler and ends the reply afterwards; a handler
// packs its values into `out` and raises for an error (the worker answers with the error reply).
//
// Thread safety: the worker's thread, inside one request, under the session's lock.
#pragma once

#include <cstdint>

namespace orvelle::db {

class TZODAVEEngineManager;
class TZODAVEFrameReader;
class TZODAVEFrameWriter;
class TZODAVEServerSession;

struct TZODAVERequestContext {
  TZODAVEFrameReader& in;         // The request's parameters, read in order.
  TZODAVEFrameWriter& out;        // The reply's values.
  TZODAVEServerSession& session;  // The connection's session.
  TZODAVEEngineManager& engine;   // Raises the engine errors.
  int64_t client_version;         // The client's version (4.51 is 45100).
  int32_t max_message_size;       // The largest message the server sends.
};

}  // namespace orvelle::db
