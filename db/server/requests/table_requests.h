// The table, index, BLOB, filter and stream requests of the main port (440 and 470 to 760): each runs one
// operation of a cursor of the session (the handle comes first) and answers with the values below. P is the
// client position (bookmark, WasBOF, WasEOF), read with the parameters and applied after the last of them; S the
// cursor's state (PackCursorInfo). Rights are those of the cursor's database (11288 without them).
//
//   code  request            right     parameters after the cursor handle               reply
//   440   GETDATAHEADER      -         TableName                                         header 512, password
//   470   CREATETABLE        create    TableName, Temporary, header values, full-text    empty
//                                      parameters, OverwriteExisting, definitions
//   480   ALTERTABLE         alter     TableName, header values, full-text parameters,   empty
//                                      SuppressBackups, SendProgress, SendDataLost, definitions
//   490   REPAIRTABLE        maintain  TableName, VerifyOnly, FixBlobSignatures,         result 1
//                                      SendProgress, SendLog, ForceIndexRebuild
//   500   UPGRADETABLE       maintain  TableName, SendProgress, SendLog                  empty
//   510   EMPTYTABLE         delete    -                                                 S
//   520   DELETETABLE        drop      TableName                                         empty
//   530   RENAMETABLE        rename    TableName, NewTableName                           empty
//   540   OPTIMIZETABLE      maintain  TableName, OptimizeIndexName, SuppressBackups,    empty
//                                      SendProgress
//   550   COPYTABLE          create    NewDatabaseName, NewTableName, CopyIndexes,       S
//                                      SendProgress, CopyData (clients from 4.35)
//   560   IMPORTTABLE        insert    P, file, Delimiter, field definitions, DateFormat, S
//                                      TimeFormat, DecSeparator, ReadHeaders, SendProgress
//   570   EXPORTTABLE        -         as 560 (WriteHeaders)                             S
//   580   LOADFROMSTREAM     insert    P, size, the stream, Mode (4.17), SendProgress,   S
//                                      SendErrors (4.17)
//   590   SAVETOSTREAM       -         P, Mode (4.17), SendProgress                      size, stream, S
//   600   ADDPRIMARYINDEX    create    P, index definition, SendProgress, SendDataLost   S
//   610   ADDSECONDARYINDEX            (4.25)
//   620   DELETEINDEX        drop      P, DeleteIndexName                                S
//   630   DELETEALLINDEXES   drop      P                                                 S
//   640   OPENBLOB           -         FieldNum, record, Mode, UsePhysicalFields         record, NewSize, the BLOB
//   650   FREEBLOB           -         FieldNum, record, UsePhysicalFields               empty
//   660   FREEALLBLOBS       -         ForceFree                                         empty
//   670   GETBLOB            -         FieldNum, record, Offset, ReadBytes,              ActualBytes, the bytes
//                                      UsePhysicalFields
//   680   PUTBLOB            -         FieldNum, record, Offset, WriteBytes, the bytes,  record
//                                      UsePhysicalFields
//   690   TRUNCATEBLOB       -         FieldNum, record, NewBytes, UsePhysicalFields     record
//   700   GETBLOBSIZE        -         FieldNum, record, UsePhysicalFields               Size
//   710   TEXTINDEXPARAMS    -         -                                                 the full-text parameters
//   720   ADDEXPRFILTER      -         tree size, packed tree, FreeTokens, UseExisting,  handle, optimize level
//                                      (clients before 4.11: one unused byte), CalculateCosts
//   730   ADDCALLBACKFILTER  -         UseExisting, (before 4.11: one byte), CalculateCosts  handle
//   740   DROPFILTER         -         P, FilterHandle                                   S
//   750   ACTIVATEFILTER     -         P, FilterHandle                                   FilterExecutionTime
//                                                                                      (4.06), S
//   760   DEACTIVATEFILTER   -         P, FilterHandle                                   S
//
// Operations naming a table give the cursor that name first and (but for 440) open it exclusively and writable.
// SendProgress, SendLog and SendDataLost bind the cursor's progress (repair and upgrade: stepped progress), log
// and lost-data events to the client's callbacks for that one operation, SendErrors of a stream of changes
// (mode 2) its cache-error event; unset, the events stay silent (a failing change raises); the cursor's own
// handlers come back on every path.
//
// Server rules beyond the operations:
//   - Replacing a table needs the drop right as well: CREATETABLE with OverwriteExisting onto an existing table
//     (and the engine's CopyTable onto an existing table) raise 11288 without it.
//   - Definitions are read member by member into fresh definitions (table_definition_block.h); more than 1,024
//     fields or 30 secondary indexes: 11308 before anything is allocated. Import and export definitions must each
//     be that of a logical field of the cursor (its FieldNum, data type, size and offset); the cursor's own
//     definitions are then used. Anything else: 11308.
//   - A received filter tree is unpacked, renumbered for clients of 4.05 and older, validated, and each of its
//     columns must be a physical field of the cursor of the same data type (11308 otherwise). The server owns the
//     tree whatever FreeTokens says: the filter frees it when it is dropped or the cursor closes, the request when
//     it fails.
//   - A reply is never built past the largest message: OPENBLOB of a larger BLOB (the open is undone) and GETBLOB
//     or SAVETOSTREAM of more bytes are refused with 11308 before the reply's buffer is allocated.
//   - A BLOB request whose record names an open BLOB of another field of the cursor is refused with 11308.
//   - Items longer than their destination raise 15002 (the frame reader); records must be exactly RecordSize.
//
// Thread safety: the worker's thread, inside one request, under the session's lock.
#pragma once

#include <cstdint>

#include "db/server/requests/request_context.h"

namespace orvelle::db {

// Whether request_code is one of the table above.
bool IsTableRequest(uint16_t request_code);

// Serves one request of the table above (the reply begun by the caller, ended by it). Raises for every error.
// REQUIRES: IsTableRequest(request_code).
void ServeTableRequest(uint16_t request_code, TZODAVERequestContext& ctx);

}  // namespace orvelle::db
