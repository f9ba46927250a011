// The record, search, range, lock and block requests end to end: remote cursors against the real server program
// (dbserver on 127.0.0.1) over a folder database; what the remote writes leave in the table is read back by a local
// session on the same folder, and the record blocks are compared with the same blocks read by a local cursor.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/session/session_manager.h"
#include "db/lib/base/little_endian.h"
#include "remote_shop.h"

namespace orvelle::db {
namespace {

using request_tests::EngineErrorOf;
using request_tests::Expected;
using request_tests::kFieldQty;
using request_tests::LocalRows;
using request_tests::PutRow;
using request_tests::ReadForwards;
using request_tests::ReadRow;
using request_tests::RemoteShop;
using request_tests::RemoteUser;
using request_tests::Row;
using request_tests::RowNumber;

// Rights mask for the Reader user: with just this bit the remote cursor can open and read the
// table, while append, modify and delete are refused.
constexpr uint32_t kReadRight = 1u << 0;

// Sizes the buffer from the cursor's RecordSize, so callers open the cursor first. InitRecord then
// prepares the zeroed bytes before PutRow fills in the fields.
std::vector<uint8_t> RecordRequestsNewRecord(TZODAVECursor& cursor) {
  std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()), 0);
  cursor.InitRecord(record.data());
  return record;
}

// Reads record `number` of the cursor's order with a lock (the edit's start) and returns it.
std::vector<uint8_t> StartEdit(TZODAVECursor& cursor, int32_t number) {
  // The record lock is still held on return, so each caller must end the edit, either with
  // ModifyRecord and unlock_it or with CancelRecord.
  std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()), 0);
  // These are EXPECT checks because gtest's ASSERT macros need a function returning void. After a
  // failure the buffer is returned all the same.
  EXPECT_TRUE(cursor.SetToRecordNumber(number));
  EXPECT_EQ(cursor.GetCurrentRecord(record.data(), /*lock_it=*/false), 0);
  EXPECT_EQ(cursor.GetCurrentRecord(record.data(), /*lock_it=*/true), 0);
  return record;
}

// Changes the caller's buffer only, as four little-endian bytes; the table sees the new quantity
// once the buffer goes to ModifyRecord.
void SetQty(TZODAVECursor& cursor, std::vector<uint8_t>& record, int32_t qty) {
  uint8_t bytes[4];
  PutLittleEndian<int32_t>(bytes, qty);
  cursor.PutField(kFieldQty, record.data(), bytes);
}

// Each write through the remote cursor is mirrored in `expected`, which stays in key order so that
// it can be compared directly with a forward read.
TEST(RecordRequests, AppendModifyDeleteAndCancelReachTheTableOnTheServer) {
  RemoteShop shop(5);
  ORVELLE_REQUIRE_SERVER(shop.server);
  TZODAVECursor& cursor = shop.Cursor();
  cursor.OpenCursor();
  std::vector<Row> expected = Expected(5);

  std::vector<uint8_t> record = RecordRequestsNewRecord(cursor);
  // Key 6 follows the five existing rows, so adding it at the back of `expected` keeps the order.
  const Row added{6, "Item-000", 60};
  PutRow(cursor, record, added);
  cursor.AppendRecord(record.data());
  expected.push_back(added);
  EXPECT_EQ(cursor.RecordCount(), 6);

  record = StartEdit(cursor, 3);
  EXPECT_TRUE(cursor.RecordIsLocked());
  SetQty(cursor, record, 333);
  cursor.ModifyRecord(record.data(), /*unlock_it=*/true);
  EXPECT_FALSE(cursor.RecordIsLocked());
  // Record numbers count from 1 and the vector from 0, so record 3 is element 2.
  expected[2].qty = 333;

  // A delete locks the record itself: the caller only reads it.
  ASSERT_TRUE(cursor.SetToRecordNumber(1));
  ASSERT_EQ(cursor.GetCurrentRecord(record.data(), /*lock_it=*/false), 0);
  cursor.DeleteRecord(record.data());
  expected.erase(expected.begin());

  // With row 1 deleted, record 2 is now the row with key 3, the one just set to 333. Cancelling
  // must drop the lock and leave that value alone.
  record = StartEdit(cursor, 2);
  EXPECT_TRUE(cursor.RecordIsLocked());
  cursor.CancelRecord();
  EXPECT_FALSE(cursor.RecordIsLocked());

  // The same rows are checked twice, through the remote cursor and then from the folder, so a
  // stale client view and a write that never reached the table show up separately.
  EXPECT_EQ(ReadForwards(cursor), expected);
  EXPECT_EQ(LocalRows(shop.folder.path()), expected);

  // A duplicate key fails on the server with the engine's code; the table stays as it was.
  record = RecordRequestsNewRecord(cursor);
  // Only row 1 was deleted, so key 4 is still taken; the other fields are new and the clash is on
  // the key alone.
  PutRow(cursor, record, {4, "Dup", 1});
  EXPECT_EQ(EngineErrorOf([&] { cursor.AppendRecord(record.data()); }), ZODAVE_KEYVIOL);
  EXPECT_EQ(LocalRows(shop.folder.path()), expected);
}

TEST(RecordRequests, FindLocateAndRangesPositionAsLocally) {
  RemoteShop shop(12);
  ORVELLE_REQUIRE_SERVER(shop.server);
  TZODAVECursor& cursor = shop.Cursor();
  cursor.OpenCursor();
  std::vector<uint8_t> record = RecordRequestsNewRecord(cursor);
  std::vector<uint8_t> found(record.size(), 0);

  PutRow(cursor, record, RowNumber(7, 12));
  // With key_provided false the values to search for come from the record buffer, and the row that
  // was hit is written to `found`.
  EXPECT_TRUE(cursor.Find(/*key_provided=*/false, record.data(), 0, false, 0, found.data()));
  EXPECT_EQ(ReadRow(cursor, found), RowNumber(7, 12));
  EXPECT_EQ(cursor.RecordNumber(), 7);
  // Key 40 lies past all twelve rows: even a soft seek reports false, and nullptr says that no
  // record is wanted back.
  PutRow(cursor, record, {40, "", 0});
  EXPECT_FALSE(cursor.Find(false, record.data(), 0, /*is_soft_seek=*/true, 0, nullptr));

  // The field list is zeroed and only its first slot is set, matching the count of 1 passed to
  // Locate.
  TZODAVEKeyFields fields{};
  fields[0] = request_tests::kFieldName;
  PutRow(cursor, record, RowNumber(4, 12));
  EXPECT_TRUE(cursor.Locate(1, fields, record.data(), /*is_case_insensitive=*/true, 0, found.data()));
  EXPECT_EQ(ReadRow(cursor, found), RowNumber(4, 12));

  std::vector<uint8_t> low = RecordRequestsNewRecord(cursor);
  std::vector<uint8_t> high = RecordRequestsNewRecord(cursor);
  PutRow(cursor, low, RowNumber(3, 12));
  PutRow(cursor, high, RowNumber(6, 12));
  // Both bounds are inclusive: keys 3 to 6 give four records, which are elements 2 to 5 of the
  // full list. Each bound needs its own buffer because one call takes both.
  cursor.SetRange(/*keys_provided=*/false, low.data(), 1, high.data(), 1);
  EXPECT_TRUE(cursor.RangeInEffect());
  EXPECT_EQ(cursor.RecordCount(), 4);
  const std::vector<Row> all = Expected(12);
  EXPECT_EQ(ReadForwards(cursor), std::vector<Row>(all.begin() + 2, all.begin() + 6));
  cursor.ResetRange();
  EXPECT_FALSE(cursor.RangeInEffect());
  EXPECT_EQ(cursor.RecordCount(), 12);
}

TEST(RecordRequests, RecordBlocksReadAsALocalCursorReadsThem) {
  RemoteShop shop(4);
  ORVELLE_REQUIRE_SERVER(shop.server);
  TZODAVECursor& cursor = shop.Cursor();
  cursor.OpenCursor();
  const size_t record_size = static_cast<size_t>(cursor.RecordSize());
  const size_t bookmark_size = static_cast<size_t>(cursor.BookmarkSize());
  std::vector<uint8_t> records(10 * record_size, 0);
  std::vector<uint8_t> bookmarks(10 * bookmark_size, 0);
  // Cuts one entry out of the block buffer; entry 1, for example, spans record_size up to 2 *
  // record_size. It captures the buffer by reference and so shows whatever the latest read left
  // there.
  const auto row = [&](int32_t entry) {
    const std::vector<uint8_t> one(records.begin() + static_cast<std::ptrdiff_t>(entry * record_size),
                                   records.begin() + static_cast<std::ptrdiff_t>((entry + 1) * record_size));
    return ReadRow(cursor, one);
  };

  // The count goes in as the entries wanted and comes back as the entries read, so it must be set
  // again before each read.
  int32_t n = 10;
  // Asking for 10 of 4 rows returns the end-of-file code, yet the four rows are delivered and
  // valid.
  EXPECT_EQ(cursor.ReadFirstRecordBlock(n, records, bookmarks), ZODAVE_EOF);
  ASSERT_EQ(n, 4);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(row(i), RowNumber(i + 1, 4));
  // Copied out because the later reads reuse `bookmarks`; it marks row 2, the second entry of the
  // block.
  const std::vector<uint8_t> second(bookmarks.begin() + static_cast<std::ptrdiff_t>(bookmark_size),
                                    bookmarks.begin() + static_cast<std::ptrdiff_t>(2 * bookmark_size));
  n = 10;
  // Reading from the end reports the beginning of the file instead, but the rows still come in
  // ascending order.
  EXPECT_EQ(cursor.ReadLastRecordBlock(n, records, bookmarks), ZODAVE_BOF);
  ASSERT_EQ(n, 4);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(row(i), RowNumber(i + 1, 4));

  {
    SCOPED_TRACE("a bookmark block starts on its record with offset 0, after it with offset 1");
    n = 2;
    EXPECT_EQ(cursor.ReadBookmarkRecordBlock(0, second, /*reset_position=*/true, n, records, bookmarks), 0);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(row(0), RowNumber(2, 4));
    n = 2;
    // Offset 1 gives rows 3 and 4. The block is filled exactly, so the result is 0 although row 4
    // is the last.
    EXPECT_EQ(cursor.ReadBookmarkRecordBlock(1, second, true, n, records, bookmarks), 0);
    EXPECT_EQ(row(0), RowNumber(3, 4));
  }
  {
    SCOPED_TRACE("an absolute block and a refresh of it");
    n = 3;
    EXPECT_EQ(cursor.ReadAbsoluteRecordBlock(2, n, records, bookmarks), 0);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(row(0), RowNumber(2, 4));
    // Works on the three entries still in the buffers, rows 2 to 4; the status checked next
    // belongs to the first of them.
    cursor.RefreshRecordBlock(3, records, bookmarks);
    EXPECT_EQ(TZODAVECursor::GetRecordStatus(records.data()), TZODAVECursor::kBlockRecordHandled);
    EXPECT_EQ(row(2), RowNumber(4, 4));
  }
  {
    SCOPED_TRACE("a delete block of the first two records of the last read");
    int32_t deleted = 0;
    // Depends on the buffers left by the absolute read: its first two entries are rows 2 and 3, so
    // rows 1 and 4 remain.
    cursor.DeleteRecordBlock(2, deleted, records, bookmarks);
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(LocalRows(shop.folder.path()), (std::vector<Row>{RowNumber(1, 4), RowNumber(4, 4)}));
  }
}

TEST(RecordRequests, TwoRemoteClientsContendForARecordAndASemaphoreAsTwoProcessesDo) {
  RemoteShop shop(3);
  ORVELLE_REQUIRE_SERVER(shop.server);
  RemoteUser second(shop, "Admin", 0);
  // One retry and a minimal wait keep the expected lock failure from holding up the test.
  second.rig.session.SetLockRetries(1);
  second.rig.session.SetLockWait(1);
  TZODAVECursor& mine = shop.Cursor();
  mine.OpenCursor();
  TZODAVECursor& theirs = second.Cursor();
  theirs.OpenCursor();

  // Only the lock matters here, so the returned buffer is dropped. The second user can still read
  // the row without a lock, but not lock it until CancelRecord releases it.
  StartEdit(mine, 2);
  std::vector<uint8_t> record(static_cast<size_t>(theirs.RecordSize()), 0);
  ASSERT_TRUE(theirs.SetToRecordNumber(2));
  ASSERT_EQ(theirs.GetCurrentRecord(record.data(), false), 0);
  EXPECT_EQ(EngineErrorOf([&] { theirs.GetCurrentRecord(record.data(), /*lock_it=*/true); }),
            ZODAVE_RECLOCKFAILED);
  mine.CancelRecord();
  EXPECT_EQ(theirs.GetCurrentRecord(record.data(), true), 0);
  theirs.CancelRecord();

  EXPECT_TRUE(mine.LockSemaphore(5));
  // A semaphore held by the other client is reported as false, whereas a held record lock raises
  // an engine error.
  EXPECT_FALSE(theirs.LockSemaphore(5));
  EXPECT_TRUE(mine.UnlockSemaphore(5));
  EXPECT_TRUE(theirs.LockSemaphore(5));
  EXPECT_TRUE(theirs.UnlockSemaphore(5));
}

TEST(RecordRequests, AReadOnlyUserSeesTheTableReadOnlyAndEveryWriteIsRefused) {
  RemoteShop shop(3);
  ORVELLE_REQUIRE_SERVER(shop.server);
  RemoteUser reader(shop, "Reader", kReadRight);
  TZODAVECursor& cursor = reader.Cursor();
  cursor.OpenCursor();
  EXPECT_TRUE(cursor.ReadOnly());
  EXPECT_EQ(ReadForwards(cursor), Expected(3));
  std::vector<uint8_t> record = RecordRequestsNewRecord(cursor);
  // Key 9 is unused among the three rows, so a key violation cannot be the reason for the refusal.
  PutRow(cursor, record, {9, "New", 9});
  EXPECT_EQ(EngineErrorOf([&] { cursor.AppendRecord(record.data()); }), ZODAVE_OSEACCES);
  // A client that ignores the flag meets the server's rights.
  cursor.SetReadOnly(false);
  EXPECT_EQ(EngineErrorOf([&] { cursor.AppendRecord(record.data()); }), ZODAVE_REMOTENOTAUTH);
  // Modify and delete act on the current record, so the cursor is placed and read first; this
  // leaves the missing rights as the cause of both errors.
  ASSERT_TRUE(cursor.SetToRecordNumber(1));
  ASSERT_EQ(cursor.GetCurrentRecord(record.data(), false), 0);
  EXPECT_EQ(EngineErrorOf([&] { cursor.ModifyRecord(record.data()); }), ZODAVE_REMOTENOTAUTH);
  EXPECT_EQ(EngineErrorOf([&] { cursor.DeleteRecord(record.data()); }), ZODAVE_REMOTENOTAUTH);
  EXPECT_EQ(LocalRows(shop.folder.path()), Expected(3));
}

TEST(RecordRequests, AnEncryptedTableIsReadAndWrittenAfterTheClientAnswersThePasswordCallback) {
  RemoteShop shop(2);
  ORVELLE_REQUIRE_SERVER(shop.server);
  request_tests::MakeTable(shop.folder.path(), "Secret", 3, "sesam-42");
  TZODAVESessionManager& session = shop.rig.session;
  int asked = 0;
  // Set before the cursor is opened, since opening the encrypted table is what asks for the
  // password. The callback adds it to the session before returning true.
  session.SetOnPassword([&] {
    ++asked;
    session.AddPassword("sesam-42");
    return true;
  });
  TZODAVECursor& cursor = shop.Cursor("Secret");
  cursor.OpenCursor();
  // At least one call is required; the exact number of times the password is asked for is left
  // open.
  EXPECT_GE(asked, 1);
  EXPECT_EQ(ReadForwards(cursor), Expected(3));
  std::vector<uint8_t> record = RecordRequestsNewRecord(cursor);
  PutRow(cursor, record, {4, "Item-000", 40});
  cursor.AppendRecord(record.data());
  EXPECT_EQ(cursor.RecordCount(), 4);
  std::vector<Row> expected = Expected(3);
  expected.push_back({4, "Item-000", 40});
  EXPECT_EQ(ReadForwards(cursor), expected);
}

}  // namespace
}  // namespace orvelle::db
