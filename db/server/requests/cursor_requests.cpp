// The cursor and record requests (cursor_requests.h). Every request but 140 starts with the cursor's handle; P is
// the client position (bookmark item of at most 4,106 bytes, WasBOF 1, WasEOF 1), S the cursor state
// (PackCursorInfo), T the table structure (PackTableInfo).
//
//   code  request           parameters after the handle                       reply
//   140   CREATECURSOR      (the database handle instead)                      cursor handle 4
//   150   OPENCURSOR        TableName, Exclusive 1, ReadOnly 1                 flag 1 (1: T follows), [T], S,
//                                                                              IndexPos 1
//   160   CLOSECURSOR       -                                                  -
//   170   FREECURSOR        -                                                  -
//   180   SETINDEXNAME      P, IndexName                                       S
//   190   SETTOBEGIN        -                                                  S
//   200   SETTOEND          -                                                  S
//   210   SETTORECNO        record number 4                                    S
//   220   SETTOCURSOR       P, source handle 4, the source's P                 S
//   230   GETCURRECORD      P, record (RecordSize), LockIt 1                   result 2, S, record
//   250   GETNEXTRECORD     P, N 4                                             per record read: result 2, S, record
//   260   GETPRIORRECORD    P, N 4                                             as 250
//   330   REFRESH           P                                                  S
//   340   SETTOBOOKMARK     bookmark, NearSet 1, SuppressChangeDetection 1     found 1, S
//   451   TABLESIZE         -                                                  size 8
//
// T is sent while the session's table manager counts one client use (the session's first cursor on the table);
// the flag item tells the client whether it follows. N of 250 and 260 is taken as at least 1 and at most what
// keeps the reply under the server's MaxMessageSize; the client asks again when its copy is used up. With N above
// 1 the cursor ends away from the client's position, so it is marked unsynchronised and the next positioned
// request brings it back.
#include "db/server/requests/cursor_requests.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/server/dispatch/server_thread.h"
#include "db/server/requests/cursor_blocks.h"
#include "db/server/requests/record_requests.h"
#include "db/server/requests/request_items.h"
#include "db/server/sessions/server_session.h"

namespace orvelle::db {

namespace {

// The rights whose presence lets a client write (insert, update, delete).
constexpr uint32_t kWriteRights = (1u << 1) | (1u << 2) | (1u << 3);
// Bytes of a reply that are not entries: the message header and the padding.
constexpr int64_t kReplyOverhead = 64;

// The bytes one entry of a 250 / 260 reply takes: result, state and record items with their lengths.
int64_t ReadEntryBytes(TZODAVECursor& cursor) {
  constexpr int64_t kStateBytes = 10 * 4 + 6 * 4 + 8 + 2;  // Ten items, the bookmark's bytes aside.
  return (4 + 2) + kStateBytes + cursor.BookmarkSize() + (4 + int64_t{cursor.RecordSize()});
}

// N of a multi-record read, between 1 and what keeps the reply under max_message_size.
int32_t ClampedReadCount(int32_t requested, TZODAVECursor& cursor, int32_t max_message_size) {
  const int64_t fitting = std::max<int64_t>(1, (max_message_size - kReplyOverhead) / ReadEntryBytes(cursor));
  return static_cast<int32_t>(std::clamp<int64_t>(requested, 1, fitting));
}

bool MayWrite(const TZODAVEDatabaseManager& database) {
  return (static_cast<uint32_t>(database.ServerRights()) & kWriteRights) != 0;
}

}  // namespace

bool IsCursorRequest(uint16_t request_code) {
  switch (request_code) {
    case REQUEST_CREATECURSOR:
    case REQUEST_OPENCURSOR:
    case REQUEST_CLOSECURSOR:
    case REQUEST_FREECURSOR:
    case REQUEST_SETINDEXNAME:
    case REQUEST_SETTOBEGIN:
    case REQUEST_SETTOEND:
    case REQUEST_SETTORECNO:
    case REQUEST_SETTOCURSOR:
    case REQUEST_GETCURRECORD:
    case REQUEST_GETNEXTRECORD:
    case REQUEST_GETPRIORRECORD:
    case REQUEST_REFRESH:
    case REQUEST_SETTOBOOKMARK:
    case REQUEST_TABLESIZE:
      return true;
    default:
      return IsRecordRequest(request_code) || IsBlockRequest(request_code);
  }
}

void TZODAVEServerThread::CursorRequest(uint16_t request_code, TZODAVEServerSession& session) {
  TZODAVEEngineManager& engine = Host().Engine();
  TZODAVEFrameReader& in = RequestReader();
  ReplyHeader().ResultCode = 0;
  const int32_t handle = in.UnpackValue<int32_t>();
  if (request_code == REQUEST_CREATECURSOR) {
    TZODAVEDatabaseManager* database = session.FindDatabase(handle);
    if (database == nullptr) RaiseInvalidRequest(engine);
    TZODAVECursor& cursor = TZODAVECursor::Create(*database);
    int32_t cursor_handle = 0;
    try {
      cursor_handle = session.AddCursor(cursor);
    } catch (...) {
      cursor.Destroy();
      throw;
    }
    const TZODAVEDatabaseEventHandlers& events = session.DatabaseEventHandlers();
    cursor.SetEventHandlers({.stepped_progress = events.stepped_progress,
                             .log = events.log,
                             .progress = events.progress,
                             .data_lost = events.data_lost,
                             .filter = events.filter});
    BeginPack();
    PackValue<int32_t>(cursor_handle);
    return EndPack();
  }
  auto* cursor_pointer = dynamic_cast<TZODAVECursor*>(session.FindCursor(handle));
  if (cursor_pointer == nullptr) RaiseInvalidRequest(engine);
  TZODAVECursor& cursor = *cursor_pointer;
  const bool life_request = request_code == REQUEST_OPENCURSOR || request_code == REQUEST_CLOSECURSOR ||
                            request_code == REQUEST_FREECURSOR;
  if (!life_request && !cursor.IsOpen()) RaiseInvalidRequest(engine);
  // A query's result set belongs to its statement.
  if ((request_code == REQUEST_CLOSECURSOR || request_code == REQUEST_FREECURSOR) && cursor.ResultSet()) {
    RaiseInvalidRequest(engine);
  }
  TZODAVEFrameWriter& out = ReplyWriter();
  if (IsRecordRequest(request_code) || IsBlockRequest(request_code)) {
    const TZODAVERecordRequestIO io{in, out, session, engine, Host().MaxMessageSize()};
    BeginPack();
    if (IsRecordRequest(request_code)) {
      ServeRecordRequest(request_code, cursor, io);
    } else {
      ServeBlockRequest(request_code, cursor, io);
    }
    return EndPack();
  }
  switch (request_code) {
    case REQUEST_OPENCURSOR: {
      const std::string table_name = ReadName(in);
      const bool exclusive = in.UnpackValue<uint8_t>() != 0;
      const bool read_only = in.UnpackValue<uint8_t>() != 0;
      TZODAVEDatabaseManager& database = cursor.DatabaseManager();
      session.CheckRight(database, kRightRead);
      cursor.SetTableName(table_name);
      cursor.SetExclusive(exclusive);
      cursor.SetReadOnly(read_only);
      cursor.OpenCursor();
      BeginPack();
      const bool send_table = cursor.TableManager()->ClientUseCount() == 1;
      PackValue<uint8_t>(send_table ? 1 : 0);
      if (send_table) PackTableInfo(out, cursor, MayWrite(database), ClientVersion());
      PackCursorInfo(out, cursor);
      PackValue<uint8_t>(cursor.IndexPos());
      return EndPack();
    }
    case REQUEST_CLOSECURSOR:
      cursor.CloseCursor(/*free_if_temporary=*/true);
      BeginPack();
      return EndPack();
    case REQUEST_FREECURSOR:
      // The database's removal handler takes the cursor out of the session's table.
      cursor.Destroy();
      BeginPack();
      return EndPack();
    case REQUEST_SETINDEXNAME: {
      ApplyClientPosition(in, cursor);
      cursor.SetIndexName(ReadName(in));
      break;
    }
    case REQUEST_SETTOBEGIN:
      cursor.SetToBegin();
      break;
    case REQUEST_SETTOEND:
      cursor.SetToEnd();
      break;
    case REQUEST_SETTORECNO:
      cursor.SetToRecordNumber(in.UnpackValue<int32_t>());
      break;
    case REQUEST_SETTOCURSOR: {
      ApplyClientPosition(in, cursor);
      auto* source = dynamic_cast<TZODAVECursor*>(session.FindCursor(in.UnpackValue<int32_t>()));
      // Only a cursor of the same table can lend its record to this cursor's key.
      if (source == nullptr || !source->IsOpen() || source->TableManager() != cursor.TableManager()) {
        RaiseInvalidRequest(engine);
      }
      source->SetServerSynched(false);
      ApplyClientPosition(in, *source);
      cursor.SetToCursor(*source);
      break;
    }
    case REQUEST_REFRESH:
      ApplyClientPosition(in, cursor);
      cursor.Refresh();
      break;
    case REQUEST_SETTOBOOKMARK: {
      const std::vector<uint8_t> bookmark = ReadKey(in);
      const bool near_set = in.UnpackValue<uint8_t>() != 0;
      const bool suppress_change_detection = in.UnpackValue<uint8_t>() != 0;
      const bool found = cursor.SetToBookmark(bookmark.data(), near_set, suppress_change_detection);
      BeginPack();
      PackValue<uint8_t>(found ? 1 : 0);
      PackCursorInfo(out, cursor);
      return EndPack();
    }
    case REQUEST_GETCURRECORD: {
      ApplyClientPosition(in, cursor);
      std::vector<uint8_t> record = ReadRecord(in, engine, cursor);
      const bool lock_it = in.UnpackValue<uint8_t>() != 0;
      const uint16_t result = cursor.GetCurrentRecord(record.data(), lock_it);
      BeginPack();
      PackValue<uint16_t>(result);
      PackCursorInfo(out, cursor);
      Pack(record.data(), static_cast<int32_t>(record.size()));
      return EndPack();
    }
    case REQUEST_GETNEXTRECORD:
    case REQUEST_GETPRIORRECORD: {
      ApplyClientPosition(in, cursor);
      const int32_t count = ClampedReadCount(in.UnpackValue<int32_t>(), cursor, Host().MaxMessageSize());
      if (count > 1) cursor.SetServerSynched(false);
      std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()));
      BeginPack();
      for (int32_t i = 0; i < count; ++i) {
        const uint16_t result = request_code == REQUEST_GETNEXTRECORD ? cursor.GetNextRecord(record.data())
                                                                      : cursor.GetPriorRecord(record.data());
        PackValue<uint16_t>(result);
        PackCursorInfo(out, cursor);
        Pack(record.data(), static_cast<int32_t>(record.size()));
        if (result != 0) break;
      }
      return EndPack();
    }
    case REQUEST_TABLESIZE:
      BeginPack();
      PackValue<int64_t>(cursor.TableSize());
      return EndPack();
    default:
      RaiseInvalidRequest(engine);
  }
  BeginPack();
  PackCursorInfo(out, cursor);
  EndPack();
}

}  // namespace orvelle::db
