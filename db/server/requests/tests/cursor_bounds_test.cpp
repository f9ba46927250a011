// The cursor and record requests meet malformed parameters: each request of a table of cases, sent raw to the real
// server program, gets an error reply before anything changes (the table is read back unchanged by a local
// session), and the connection and the server stay usable (the next request is served).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/root/server_password.h"
#include "db/lib/expr/expr_errors.h"
#include "db/server/tests/support/session_client.h"
#include "remote_shop.h"

namespace orvelle::db {
namespace {

using request_tests::Expected;
using request_tests::LocalRows;
using request_tests::RemoteShop;

// The record and bookmark sizes of the shop's table, as a local cursor opens it.
struct Sizes {
  // Length in bytes of one record of the open table. The cases below go one byte over and one byte
  // under it, so it has to be the real size and not a guess.
  int32_t record = 0;
  int32_t bookmark = 0;
};

// Opens the table through an engine of its own and takes both sizes after OpenCursor. Everything
// is taken down from the inside out (cursor, database, session) before returning, so this local
// open is over when the client sends its first request.
Sizes TableSizes(const std::string& folder) {
  TZODAVEEngineManager engine;
  engine.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
  TZODAVESessionManager& session = engine.StartSession();
  TZODAVEDatabaseManager& database = session.OpenDatabase("Local", folder, false);
  TZODAVECursor& cursor = TZODAVECursor::Create(database);
  cursor.SetTableName("Items");
  cursor.OpenCursor();
  const Sizes sizes{cursor.RecordSize(), cursor.BookmarkSize()};
  cursor.Destroy();
  session.CloseDatabase(database);
  engine.CloseSession(session);
  return sizes;
}

// One malformed request and the result it must get. pack writes the whole parameter list, cursor
// handle included, so a case can spoil the handle as well as what follows it.
struct BoundsCase {
  const char* name;
  uint16_t code;
  // Handle and sizes arrive as arguments, so the lambdas in the table capture nothing.
  std::function<void(TZODAVEFrameWriter&, int32_t cursor, const Sizes&)> pack;
  uint16_t expected;
};

// Writes a client position: a zeroed bookmark item, then WasBOF set and WasEOF clear. The length
// is the caller's, so one case can send a bookmark that is too long.
void PackPosition(TZODAVEFrameWriter& out, int32_t bookmark_bytes) {
  const std::vector<uint8_t> bookmark(static_cast<size_t>(bookmark_bytes), 0);
  out.Pack(bookmark.data(), bookmark_bytes);
  out.PackValue<uint8_t>(1);
  out.PackValue<uint8_t>(0);
}

// Writes one item of count zero bytes. The count must not be negative and must fit 32 bits, since
// Pack takes an int32_t.
void PackBytes(TZODAVEFrameWriter& out, int64_t count) {
  const std::vector<uint8_t> bytes(static_cast<size_t>(count), 0);
  out.Pack(bytes.data(), static_cast<int32_t>(count));
}

TEST(CursorBounds, MalformedRequestsGetErrorRepliesBeforeAnythingChanges) {
  RemoteShop shop(3);
  ORVELLE_REQUIRE_SERVER(shop.server);
  const Sizes sizes = TableSizes(shop.folder.path());
  TZODAVEEngineManager engine;
  wire_test::SessionClient client(engine, shop.server.main_port(), std::string(kBuiltInServerPassword));
  ASSERT_EQ(client.Connect().result, 0);
  ASSERT_EQ(client.Login("Admin", server_test::kAdminPassword), 0);
  ASSERT_EQ(client.Call(REQUEST_OPENDATADIR, [](TZODAVEFrameWriter& out) {
    out.PackString("Shop");
    out.PackValue<uint8_t>(0);
  }), 0);
  const int32_t database = client.Reply().UnpackValue<int32_t>();
  ASSERT_EQ(client.Call(REQUEST_CREATECURSOR, [&](TZODAVEFrameWriter& out) { out.PackValue<int32_t>(database); }), 0);
  const int32_t cursor = client.Reply().UnpackValue<int32_t>();
  // Has to come before the open below: the same request succeeds after every case, so the refusal
  // here is due to the cursor's state and not to the request.
  EXPECT_EQ(client.Call(REQUEST_SETTOBEGIN, [&](TZODAVEFrameWriter& out) { out.PackValue<int32_t>(cursor); }),
            ZODAVE_REMOTEINVREQUEST)
      << "a cursor that is not open";
  ASSERT_EQ(client.Call(REQUEST_OPENCURSOR, [&](TZODAVEFrameWriter& out) {
    out.PackValue<int32_t>(cursor);
    out.PackString("Items");
    out.PackValue<uint8_t>(0);
    out.PackValue<uint8_t>(0);
  }), 0);

  const std::vector<BoundsCase> cases = {
      {"an unknown cursor handle", REQUEST_SETTOBEGIN,
       [](TZODAVEFrameWriter& out, int32_t, const Sizes&) { out.PackValue<int32_t>(4095); }, ZODAVE_REMOTEINVREQUEST},
      {"a bookmark item beyond 4,106 bytes", REQUEST_REFRESH,
       [](TZODAVEFrameWriter& out, int32_t c, const Sizes&) {
         out.PackValue<int32_t>(c);
         // One byte past the longest bookmark: 4,107 bytes where 4,106 are allowed. An item too
         // long for its destination gives ZODAVE_UNCOMPRESS, not the invalid-request code.
         PackPosition(out, kMaxKeySize + 1);
       },
       ZODAVE_UNCOMPRESS},
      {"a record item one byte long", REQUEST_GETCURRECORD,
       [](TZODAVEFrameWriter& out, int32_t c, const Sizes& s) {
         out.PackValue<int32_t>(c);
         PackPosition(out, s.bookmark);
         PackBytes(out, s.record + 1);
         out.PackValue<uint8_t>(0);
       },
       ZODAVE_UNCOMPRESS},
      {"a record item one byte short", REQUEST_APPENDRECORD,
       [](TZODAVEFrameWriter& out, int32_t c, const Sizes& s) {
         out.PackValue<int32_t>(c);
         PackPosition(out, s.bookmark);
         // A short item fits its destination, so the length limit that stops the case above does
         // not apply. The rule that a record is exactly RecordSize bytes refuses it, hence the
         // other error code.
         PackBytes(out, s.record - 1);
         out.PackValue<uint8_t>(1);
         out.PackValue<int32_t>(0);
       },
       ZODAVE_REMOTEINVREQUEST},
      {"a BLOB handle that names no open value", REQUEST_APPENDRECORD,
       [](TZODAVEFrameWriter& out, int32_t c, const Sizes& s) {
         out.PackValue<int32_t>(c);
         PackPosition(out, s.bookmark);
         PackBytes(out, s.record);
         out.PackValue<uint8_t>(1);
         out.PackValue<int32_t>(1);
         // No request of this test opens a BLOB, so 77 cannot name an open value. The record item
         // has its exact size here, which lets the request get as far as the handle.
         out.PackValue<int32_t>(77);
         out.PackValue<uint8_t>(0);
         out.PackValue<int32_t>(0);
       },
       ZODAVE_INVALIDBLOBHANDLE},
      {"a negative block count", REQUEST_READFIRSTRECORDBLOCK,
       [](TZODAVEFrameWriter& out, int32_t c, const Sizes&) {
         out.PackValue<int32_t>(c);
         out.PackValue<int32_t>(-1);
       },
       ZODAVE_REMOTEINVREQUEST},
      {"N x R beyond 32 bits", REQUEST_READNEXTRECORDBLOCK,
       [](TZODAVEFrameWriter& out, int32_t c, const Sizes&) {
         out.PackValue<int32_t>(c);
         // The largest signed 32-bit count: even two bytes per record would make 4,294,967,294,
         // beyond a signed 32-bit size.
         out.PackValue<int32_t>(0x7FFFFFFF);
       },
       ZODAVE_REMOTEINVREQUEST},
      {"a refresh block whose records item is shorter than N x R", REQUEST_REFRESHRECORDBLOCK,
       [](TZODAVEFrameWriter& out, int32_t c, const Sizes& s) {
         out.PackValue<int32_t>(c);
         // 2^30 records against an item holding one. With a record size divisible by 4 the product
         // is a multiple of 2^32, so 32-bit arithmetic would wrap it to 0 and the item would seem
         // long enough.
         out.PackValue<int32_t>(1 << 30);
         PackBytes(out, s.record);
         PackBytes(out, s.bookmark);
       },
       ZODAVE_REMOTEINVREQUEST},
      {"a delete block of two records sending one", REQUEST_DELETERECORDBLOCK,
       [](TZODAVEFrameWriter& out, int32_t c, const Sizes& s) {
         out.PackValue<int32_t>(c);
         out.PackValue<int32_t>(2);
         PackBytes(out, s.record);
         // Bookmarks for both records are sent, so only the records item disagrees with the count
         // of two.
         PackBytes(out, 2 * int64_t{s.bookmark});
       },
       ZODAVE_REMOTEINVREQUEST},
      {"a source cursor that does not exist", REQUEST_SETTOCURSOR,
       [](TZODAVEFrameWriter& out, int32_t c, const Sizes& s) {
         out.PackValue<int32_t>(c);
         PackPosition(out, s.bookmark);
         // The target cursor and both positions are well formed; the source handle alone is wrong,
         // as the session has created a single cursor.
         out.PackValue<int32_t>(4000);
         PackPosition(out, s.bookmark);
       },
       ZODAVE_REMOTEINVREQUEST},
      {"a table name beyond 1,024 bytes", REQUEST_OPENCURSOR,
       [](TZODAVEFrameWriter& out, int32_t c, const Sizes&) {
         out.PackValue<int32_t>(c);
         // One byte over the limit for a table name. The cursor is already open at this point, and
         // the request after the case shows that it still is.
         out.PackString(std::string(1025, 'x'));
         out.PackValue<uint8_t>(0);
         out.PackValue<uint8_t>(0);
       },
       ZODAVE_UNCOMPRESS},
  };
  for (const BoundsCase& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(client.Call(row.code, [&](TZODAVEFrameWriter& out) { row.pack(out, cursor, sizes); }), row.expected);
    // Uses the same cursor, so it proves more than a live connection: the refused request has left
    // the cursor open and its handle valid.
    EXPECT_EQ(client.Call(REQUEST_SETTOBEGIN, [&](TZODAVEFrameWriter& out) { out.PackValue<int32_t>(cursor); }), 0)
        << "the connection serves the next request";
  }
  // Compared once, after all cases, through a local session: a record appended or deleted by any
  // refused request would show up here as a difference from the three starting rows.
  EXPECT_EQ(LocalRows(shop.folder.path()), Expected(3));
}

}  // namespace
}  // namespace orvelle::db
