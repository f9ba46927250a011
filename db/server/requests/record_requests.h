// The record, search, range and lock requests of a cursor, and its record blocks (record_requests.cpp,
// block_requests.cpp): the part of the cursor requests (cursor_requests.h) whose reply is built by packing into
// the begun reply. TZODAVEServerThread::CursorRequest finds the cursor (open), begins the reply, serves and ends it.
//
// Rights: appending needs the insert right, modifying the update right, deleting the delete right (11288 before
// anything runs); the block writes are served without a check of their own (the engine's rights hook applies).
#pragma once

#include <cstdint>

namespace orvelle::db {

class TZODAVECursor;
class TZODAVEEngineManager;
class TZODAVEFrameReader;
class TZODAVEFrameWriter;
class TZODAVEServerSession;

// What a record request reads from and writes to.
struct TZODAVERecordRequestIO {
  TZODAVEFrameReader& in;         // The request's parameters after the cursor handle.
  TZODAVEFrameWriter& out;        // The reply, begun.
  TZODAVEServerSession& session;  // The cursor's session (rights).
  TZODAVEEngineManager& engine;   // Raises.
  int32_t max_message_size;       // The server's bound of a message.
};

bool IsRecordRequest(uint16_t request_code);
bool IsBlockRequest(uint16_t request_code);
// REQUIRES: the cursor is open and the code one of the family's.
void ServeRecordRequest(uint16_t request_code, TZODAVECursor& cursor, const TZODAVERecordRequestIO& io);
void ServeBlockRequest(uint16_t request_code, TZODAVECursor& cursor, const TZODAVERecordRequestIO& io);

}  // namespace orvelle::db
