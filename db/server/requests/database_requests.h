// The database requests of the main port: opening and closing a database for the session, its table names and
// whether a table exists, transactions, backup and restore; and the server procedures. The handler is
// TZODAVEServerThread::DatabaseRequest (database_requests.cpp); each request runs on the session's engine session
// and answers with one reply.
//
//   code  request                parameters                                    reply
//   50    REQUEST_GETTABLENAMES  database                                      count (4), names
//   60    REQUEST_OPENDATADIR    name, [from 4.17 KeepSharedTablesOpen (1)]    database (4), ReadOnly (1)
//   70    REQUEST_CLOSEDATADIR   database                                      -
//   110   REQUEST_STARTTRANS     database, [from 4.06 count (4), names]        -
//   120   REQUEST_COMMITTRANS    database, ReleaseLocks (1), ForceFlush (1)    -
//   130   REQUEST_ROLLBACKTRANS  database                                      -
//   131   REQUEST_BACKUP         database, name, description, compression (1), success (1)
//                                count (4), names, SendProgress (1), SendLog (1)
//   132   REQUEST_BACKUPINFO     database, name                                success (1), description, time (8),
//                                                                              count (4), names
//   133   REQUEST_RESTORE        database, name, count (4), names,             success (1)
//                                SendProgress (1), SendLog (1)
//   450   REQUEST_TABLEEXISTS    database, table name                          exists (1)
//   1251  REQUEST_PROCEDURE      procedure name, input parameter block         output parameter block
//                                (procedure_request.cpp)
// A database is the handle the open request gave (the engine session's handle of the database); one the session
// does not have is refused with 11308, as is a count of names below 0 or beyond what the request still holds.
//
// Opening: "Memory" (any case) is the session's own in-memory database with every right; another name must be a
// configured database the user may read (else 11294 naming it), opened at its configured folder with the user's
// rights on it. A failure after the open closes the database again. Opening the same database again shares it (its
// use count rises); each close request takes one use away.
//
// Transactions: a commit with ReleaseLocks 0 writes the changes and keeps the transaction with its locks going on
// the server, as it does on the client, which keeps its own; the next commit or rollback ends it on both ends.
//
// Backup needs the backup right, backup information and restore the restore right (11288). SendProgress and SendLog
// ask for the stepped-progress (4) and log (5) callbacks while the operation runs; the engine's own failures arrive
// as success 0, a file outside the server's file folders as 11013.
//
// Thread safety: the worker's thread, under the session's lock.
#pragma once

#include <cstdint>

namespace orvelle::db {

// Whether code is one of the requests above.
bool IsDatabaseRequest(uint16_t code);

}  // namespace orvelle::db
