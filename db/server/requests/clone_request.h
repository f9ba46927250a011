// REQUEST_CLONECURRECORD (240), a record request (record_requests.h): the cursor's current record as a new one,
// whose BLOB values are private copies the cursor holds open for the client.
//
//   parameters after the handle   reply
//   P                             result 2, S, the clone (RecordSize), then per logical BLOB field of the clone
//                                 that has a value, in field order: Size 4 and an item of its Size bytes
//
// The client pairs the values with the clone's BLOB fields that have a value, in field order, and keeps the
// handles the fields name as the values' server handles. A clone's BLOB field without a value holds no handle
// (its empty copy is freed here). A reply that would pass the server's MaxMessageSize is refused with 11308 and
// the clone's copies are freed: nothing stays open for a clone the client never got.
#pragma once

namespace orvelle::db {

class TZODAVECursor;
struct TZODAVERecordRequestIO;

// REQUIRES: the cursor is open; the reply is begun.
void ServeCloneRequest(TZODAVECursor& cursor, const TZODAVERecordRequestIO& io);

}  // namespace orvelle::db
