// The cursor requests end to end: a remote session's cursors against the real server program (dbserver on
// 127.0.0.1), over a folder database whose table the test made with a local session first. What the remote cursor
// reads must be what a local cursor reads of the same table; the requests it sends are read from the session's
// trace records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/remote/request_codes.h"
#include "remote_shop.h"

namespace orvelle::db {
namespace {

using request_tests::EngineErrorOf;
using request_tests::Expected;
using request_tests::ReadBackwards;
using request_tests::ReadForwards;
using request_tests::ReadRow;
using request_tests::RemoteShop;
using request_tests::Row;
using request_tests::RowNumber;
using request_tests::SentRequests;

// Reads one table three ways against the same expected list: forwards, backwards and through
// ByName. The last two lists are reversed before they are compared, so Expected(12) has to
// describe the rows in rising record number.
TEST(CursorRequests, ARemoteCursorReadsTheTableAsALocalOneInBothDirectionsAndIndexes) {
  RemoteShop shop(12);
  ORVELLE_REQUIRE_SERVER(shop.server);
  TZODAVECursor& cursor = shop.Cursor();
  cursor.OpenCursor();
  EXPECT_NE(cursor.RemoteID(), 0);
  EXPECT_EQ(cursor.FieldCount(), 3);
  EXPECT_EQ(cursor.RecordCount(), 12);
  EXPECT_EQ(cursor.TotalRecordCount(), 12);
  EXPECT_EQ(cursor.IndexPos(), 0);
  EXPECT_FALSE(cursor.ReadOnly());
  const std::vector<Row> expected = Expected(12);
  EXPECT_EQ(ReadForwards(cursor), expected);
  std::vector<Row> backwards = ReadBackwards(cursor);
  std::reverse(backwards.begin(), backwards.end());
  EXPECT_EQ(backwards, expected);

  cursor.SetIndexName("ByName");
  EXPECT_EQ(cursor.IndexName(), "ByName");
  // The reversed ByName order must equal the primary order, which holds only because the shop's
  // names fall while its record numbers rise.
  std::vector<Row> by_name = ReadForwards(cursor);
  std::reverse(by_name.begin(), by_name.end());
  EXPECT_EQ(by_name, expected);
  // A refused name must leave the active index alone; the check after it would catch a client that
  // stored the name before the server had answered.
  EXPECT_EQ(EngineErrorOf([&] { cursor.SetIndexName("Nope"); }), ZODAVE_INVALIDINDEXNAME);
  EXPECT_EQ(cursor.IndexName(), "ByName");

  EXPECT_GT(cursor.TableSize(), 0);
  cursor.CloseCursor();
  EXPECT_FALSE(cursor.IsOpen());
}

TEST(CursorRequests, PositionsByNumberBookmarkAndAnotherCursorAndTheCurrentRecord) {
  RemoteShop shop(9);
  ORVELLE_REQUIRE_SERVER(shop.server);
  TZODAVECursor& cursor = shop.Cursor();
  cursor.OpenCursor();
  std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()), 0);

  EXPECT_TRUE(cursor.SetToRecordNumber(5));
  EXPECT_EQ(cursor.RecordNumber(), 5);
  EXPECT_EQ(cursor.GetCurrentRecord(record.data(), /*lock_it=*/false), 0);
  EXPECT_EQ(ReadRow(cursor, record), RowNumber(5, 9));
  TZODAVEKeyBuffer bookmark{};
  cursor.GetBookmark(bookmark.data());

  // The second cursor on the table gets no structure; its own position is independent.
  TZODAVECursor& other = shop.Cursor();
  other.OpenCursor();
  EXPECT_EQ(other.RecordCount(), 9);
  EXPECT_TRUE(other.SetToRecordNumber(2));
  EXPECT_EQ(other.GetCurrentRecord(record.data(), false), 0);
  EXPECT_EQ(ReadRow(other, record), RowNumber(2, 9));
  // The bookmark was taken by the first cursor, and this one stands on record 2, so reading record
  // 5 can only come from the bookmark.
  EXPECT_TRUE(other.SetToBookmark(bookmark.data(), /*near_set=*/false, /*suppress_change_detection=*/false));
  EXPECT_EQ(other.GetCurrentRecord(record.data(), false), 0);
  EXPECT_EQ(ReadRow(other, record), RowNumber(5, 9));

  // Both cursors stand on record 5 here, so the first one moves away; otherwise a copied position
  // would look the same as an unchanged one.
  EXPECT_TRUE(cursor.SetToRecordNumber(8));
  other.SetToCursor(cursor);
  EXPECT_EQ(other.RecordNumber(), 8);
  // Reading on from 8 gives record 9 and then the end, which shows that the copied position can be
  // read from and not just reported.
  EXPECT_EQ(other.GetNextRecord(record.data()), 0);
  EXPECT_EQ(ReadRow(other, record), RowNumber(9, 9));
  EXPECT_EQ(other.GetNextRecord(record.data()), ZODAVE_EOF);
  EXPECT_TRUE(other.IsEOF());

  // Past the end: not reached; before the first record: no current record.
  EXPECT_FALSE(cursor.SetToRecordNumber(20));
  cursor.SetToBegin();
  EXPECT_EQ(cursor.GetCurrentRecord(record.data(), false), ZODAVE_BOF);
  EXPECT_EQ(cursor.GetPriorRecord(record.data()), ZODAVE_BOF);
  EXPECT_EQ(cursor.GetNextRecord(record.data()), 0);
  EXPECT_EQ(ReadRow(cursor, record), RowNumber(1, 9));
  // A refresh may drop what the client holds, but the position has to survive it.
  cursor.Refresh();
  EXPECT_EQ(cursor.RecordNumber(), 1);
}

TEST(CursorRequests, ReadAheadServesRecordsToReadPerRequestAndAnInterveningRequestEndsIt) {
  RemoteShop shop(7);
  ORVELLE_REQUIRE_SERVER(shop.server);
  TZODAVECursor& cursor = shop.Cursor();
  cursor.OpenCursor();
  SentRequests sent(shop.rig.session);
  std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()), 0);

  {
    SCOPED_TRACE("RecordsToRead 10 on 7 records: one request, seven records, then 8706 from the same reply");
    cursor.SetRecordsToRead(10);
    // The loop has to learn of the end from the one reply that also brought the rows; a second
    // request just to find the end would make the count below 2.
    EXPECT_EQ(ReadForwards(cursor), Expected(7));
    EXPECT_EQ(sent.Count(REQUEST_GETNEXTRECORD), 1);
    EXPECT_TRUE(cursor.IsEOF());
  }
  {
    SCOPED_TRACE("RecordsToRead 3: three requests");
    // Clearing the codes restricts the counts below to this block's own requests.
    sent.codes.clear();
    cursor.SetRecordsToRead(3);
    // Seven rows in threes arrive as 3, 3 and 1. The short third reply must also tell the end, or
    // the loop would send a fourth request.
    EXPECT_EQ(ReadForwards(cursor), Expected(7));
    EXPECT_EQ(sent.Count(REQUEST_GETNEXTRECORD), 3);
  }
  {
    SCOPED_TRACE("a request between two reads: the next read asks again, from the client's position");
    sent.codes.clear();
    // RecordsToRead is still 3, so the first read fetches records 1 to 3 and the second is served
    // without a request; the server is then ahead of the client.
    cursor.SetToBegin();
    ASSERT_EQ(cursor.GetNextRecord(record.data()), 0);
    ASSERT_EQ(cursor.GetNextRecord(record.data()), 0);
    EXPECT_EQ(ReadRow(cursor, record), RowNumber(2, 7));
    EXPECT_EQ(cursor.RecordNumber(), 2);
    // TableSize is the request in between; it ends the read-ahead although record 3 had already
    // arrived.
    EXPECT_GT(cursor.TableSize(), 0);
    ASSERT_EQ(cursor.GetNextRecord(record.data()), 0);
    EXPECT_EQ(ReadRow(cursor, record), RowNumber(3, 7));
    // One request came before TableSize and one after it. A server that went on from its own
    // position would have given record 4 instead of 3.
    EXPECT_EQ(sent.Count(REQUEST_GETNEXTRECORD), 2);
    ASSERT_EQ(cursor.GetPriorRecord(record.data()), 0);
    EXPECT_EQ(ReadRow(cursor, record), RowNumber(2, 7));
    EXPECT_EQ(sent.Count(REQUEST_GETPRIORRECORD), 1);
  }
}

TEST(CursorRequests, OpeningAMissingTableFailsWithTheServersErrorAndLeavesTheCursorClosed) {
  RemoteShop shop(1);
  ORVELLE_REQUIRE_SERVER(shop.server);
  TZODAVECursor& cursor = shop.Cursor("Missing");
  EXPECT_NE(EngineErrorOf([&] { cursor.OpenCursor(); }), 0);
  EXPECT_FALSE(cursor.IsOpen());
  // The same cursor object is used again, so a failed open must leave nothing behind that stops a
  // second open on another table.
  cursor.SetTableName("Items");
  cursor.OpenCursor();
  EXPECT_EQ(ReadForwards(cursor), Expected(1));
}

}  // namespace
}  // namespace orvelle::db
