// The statement requests of the main port: SQL statements prepared, executed, saved and freed on the server for a
// remote session's statement handles. The handler is TZODAVEServerThread::StatementRequest (statement_requests.cpp);
// the statements are the session's TZODAVEStatementManager objects, addressed by their handle in its statement
// table.
//
//   code  request              parameters                                        reply
//   790   REQUEST_CREATESTMT   database                                          statement (4)
//   800   REQUEST_PREPARESTMT  statement, text length L (4), text (L bytes),     the prepare reply (below)
//                              WantLiveResult (1), MaxNumOfRows (4),
//                              [from 4.09 SQLLineOffset (4), SQLColumnOffset (4)]
//   810   REQUEST_EXECUTESTMT  statement, parameter block, [from 4.11 GenPlan    ExecutionTime (8), RowsAffected (4),
//                              (1)], SendProgress (1), SendDataLost (1),         [from 4.11 with GenPlan: plan
//                              SendLog (1)                                       length (4), plan text], by kind
//   820   REQUEST_FREESTMT     statement                                         -
//   830   REQUEST_SAVERESULT   statement, database name, table name,             -
//                              SendProgress (1)
//
// Prepare reply: StatementType, IsLiveResult, InPlaceResult, SelectAllColumns (1 each); from 4.04 ParametersCount
// (4); from 4.47 the count of constant-parameter trees (4) and per tree its packed size (4) and the packed tree
// (expr_pack.h). Then for a SELECT the result cursor, entered into the session's cursor table: a live result's
// database name and (from 4.24) its handle; the result-set description; a flag (1) and, when it is 1, the table
// structure (always for a canned result, for a live one when the table is open for this client alone); the cursor
// state; its IndexPos (1); for a live result that does not select all columns the result-set fields. For any other
// kind (from 4.01) the statement's TableName. (cursor_blocks.h writes the blocks.)
//
// Execute: the parameter block is read bounded (shared_blocks.h); the callbacks the client asked for are bound to
// the statement for the execution only: progress with abort (3) for SELECT to DELETE, progress (2) and lost data
// (6) for ALTER TABLE and CREATE INDEX, progress (2) for OPTIMIZE, EXPORT and IMPORT, stepped progress (4) and log (5)
// for VERIFY, REPAIR and UPGRADE. After a SELECT the result cursor's state follows; after START TRANSACTION (from
// 4.06) the transaction's table names (count (4), names; 0 for the whole database). The server log gets a line for
// START TRANSACTION (clients from 4.06), COMMIT and ROLLBACK run through SQL.
//
// Rights: the engine checks each statement kind's right on its database (11288); saving a result needs the create
// right on the statement's database, and on the target database the create right and, to replace a table that
// exists, the drop right. A statement the session does not have is refused with 11308. Errors of prepare, execute and
// free are logged with the statement's text.
//
// Thread safety: the worker's thread, under the session's lock.
#pragma once

#include <cstdint>

namespace orvelle::db {

// Whether code is one of the requests above.
bool IsStatementRequest(uint16_t code);

}  // namespace orvelle::db
