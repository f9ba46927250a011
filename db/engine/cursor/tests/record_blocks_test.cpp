// The cursor's record blocks as the server runs them: read blocks from every starting point as a table of cases in
// index and physical order (blocks past the end, backward blocks compacted, bookmarks of vanished records), and
// the writing blocks' per-record outcomes (refreshed, gone with 8708, failed with the error's code), with their
// BLOB values and the buffer and layout checks that refuse a request before anything changes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/memo_table.h"
#include "db/engine/errors/error_codes.h"
#include "db/lib/base/little_endian.h"
#include "db/lib/expr/expr_errors.h"

namespace orvelle::db {
namespace {

using engine_testing::AppendMemo;
using engine_testing::BlobBytes;
using engine_testing::CursorRig;
using engine_testing::EngineErrorOf;
using engine_testing::kMemoBody;
using engine_testing::kMemoData;
using engine_testing::kMemoID;
using engine_testing::MemoTableShape;
using engine_testing::OpenMemoTable;

// The cases below spell out their IDs and counts for exactly four rows, such as {2, 3, 4} for the
// last three, so a change here means rewriting those lists as well.
constexpr int32_t kRecordBlocksRows = 4;

// A block's buffers for n entries, filled with a pattern so that untouched bytes show.
struct Block {
  // Members are initialised in the order they are declared, so both sizes are set before the
  // vectors compute their lengths from them. With n = 0 both buffers are empty and no entry may be
  // addressed.
  Block(TZODAVECursor& cursor, int32_t n)
      : record_size(cursor.RecordSize()),
        bookmark_size(cursor.BookmarkSize()),
        records(static_cast<size_t>(n) * static_cast<size_t>(record_size), 0xAA),
        bookmarks(static_cast<size_t>(n) * static_cast<size_t>(bookmark_size), 0xAA) {}
  // Entry i starts at i times the record size. The index is not checked, so it must stay below the
  // n the block was built with.
  uint8_t* Record(int32_t i) { return records.data() + static_cast<size_t>(i) * static_cast<size_t>(record_size); }
  uint8_t* Bookmark(int32_t i) {
    return bookmarks.data() + static_cast<size_t>(i) * static_cast<size_t>(bookmark_size);
  }
  // Copies the entry into a vector of its own, the form in which BlobBytes is given a record in
  // these tests.
  std::vector<uint8_t> RecordCopy(int32_t i) {
    return std::vector<uint8_t>(Record(i), Record(i) + record_size);
  }
  // Both sizes must stay declared ahead of the two vectors, because the constructor computes the
  // vector lengths from them.
  int32_t record_size;
  int32_t bookmark_size;
  std::vector<uint8_t> records;
  std::vector<uint8_t> bookmarks;
};

// Returns -1 for a null ID, which no test row uses. An entry whose record has been cleared
// therefore shows up as -1 in an expected list instead of passing for a real record.
int32_t IdOf(TZODAVECursor& cursor, const uint8_t* record) {
  bool blank = true;
  uint8_t bytes[4] = {};
  cursor.GetField(kMemoID, record, blank, bytes);
  return blank ? -1 : GetLittleEndian<int32_t>(bytes);
}

// The IDs of the first n entries.
std::vector<int32_t> Ids(TZODAVECursor& cursor, Block& block, int32_t n) {
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < n; ++i) ids.push_back(IdOf(cursor, block.Record(i)));
  return ids;
}

bool AllZero(const uint8_t* bytes, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// The memo table with records 1 .. kRecordBlocksRows (Body "body <id>"), shared; physical: a source table in record order.
TZODAVECursor& FilledTable(CursorRig& rig, bool physical) {
  // The table is opened shared because the tests open further cursors on it while this one stays
  // open.
  TZODAVECursor& writer = OpenMemoTable(rig, MemoTableShape{.exclusive = false});
  // Appending in ID order makes physical order and ID order the same, so one list of expected IDs
  // serves both passes of the read test.
  for (int32_t id = 1; id <= kRecordBlocksRows; ++id) AppendMemo(writer, id, "body " + std::to_string(id));
  if (!physical) return writer;
  // The reader is a second cursor on the same table. The writer stays open in the rig and is not
  // used again by the caller.
  TZODAVECursor& reader = rig.Cursor("notes");
  reader.SetSourceTable(true);
  reader.OpenCursor();
  return reader;
}

// The bookmark of record `id` (the cursor is left on it).
std::vector<uint8_t> BookmarkOf(TZODAVECursor& cursor, int32_t id) {
  std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()), 0);
  cursor.SetToBegin();
  // The walk stops on the wanted record and leaves the cursor there. If the ID is missing, the
  // loop runs to the end and the bookmark is taken from that position without any error, so
  // callers must ask for a record that exists.
  while (cursor.GetNextRecord(record.data()) == 0) {
    if (IdOf(cursor, record.data()) == id) break;
  }
  std::vector<uint8_t> bookmark(static_cast<size_t>(cursor.BookmarkSize()), 0);
  cursor.GetBookmark(bookmark.data());
  return bookmark;
}

// Deletes record `id` through a second cursor of the table (another user of it).
void DeleteElsewhere(CursorRig& rig, int32_t id) {
  TZODAVECursor& other = rig.Cursor("notes");
  other.OpenCursor();
  // Called for its side effect: it positions the cursor on the record, and the returned bookmark
  // is dropped. The read and the delete below both work on that position.
  BookmarkOf(other, id);
  std::vector<uint8_t> record(static_cast<size_t>(other.RecordSize()), 0);
  other.GetCurrentRecord(record.data(), /*lock_it=*/false);
  other.DeleteRecord(record.data());
  other.Destroy();
}

// Another user changes record `id`: its ID becomes new_id (the record's hash changes with it; BLOBs do not count in
// the hash) and its Body `body`.
void ChangeElsewhere(CursorRig& rig, int32_t id, int32_t new_id, const std::string& body) {
  TZODAVECursor& other = rig.Cursor("notes");
  other.OpenCursor();
  // Only the positioning matters here, as in DeleteElsewhere.
  BookmarkOf(other, id);
  std::vector<uint8_t> record(static_cast<size_t>(other.RecordSize()), 0);
  other.GetCurrentRecord(record.data(), /*lock_it=*/false);
  // The locked read comes before any field is put into the buffer, since a read afterwards would
  // overwrite the new ID and Body.
  other.GetCurrentRecord(record.data(), /*lock_it=*/true);
  uint8_t bytes[4];
  PutLittleEndian<int32_t>(bytes, new_id);
  other.PutField(kMemoID, record.data(), bytes);
  engine_testing::SetBlobBytes(other, record, kMemoBody, body);
  other.ModifyRecord(record.data());
  // The Body value opened for the change is released through the same record buffer, after
  // ModifyRecord has used it and before the cursor is destroyed.
  other.FreeBlob(kMemoBody, record.data(), false, false);
  other.Destroy();
}

// The caller's copy of a record as it was before another user changed it: its hash differs from the stored one.
void MakeStale(uint8_t* record) {
  TMD5Digest hash = TZODAVECursor::GetRecordHash(record);
  // Flipping one bit is enough to make the hashes differ. Only the caller's buffer changes, the
  // table is not touched, and a second call on the same record would undo the first.
  hash.A ^= 1;
  TZODAVECursor::PutRecordHash(record, hash);
}

// One row of the read table. The same row runs in index order and in physical order unless
// index_order_only is set.
struct ReadCase {
  const char* name;
  // Index order only: physical order walks the data file's slots, a deleted one included (its bookmark still
  // finds it).
  // Runs the block read on the cursor (n entries asked) and returns its result; n becomes the entries filled.
  std::function<uint16_t(CursorRig&, TZODAVECursor&, int32_t&, Block&)> read;
  // Used both as the count passed to the read and as the number of entries the block is allocated
  // for.
  int32_t asked;
  // 0 when every entry asked for was filled, otherwise ZODAVE_EOF or ZODAVE_BOF, depending on the
  // end of the table the read ran into.
  uint16_t result;
  std::vector<int32_t> ids;  // The IDs of the filled entries, in entry order.
  bool index_order_only = false;
  bool buffers_untouched = false;  // Nothing was read: the buffers stay as they were.
};

// Runs every case against a freshly built table, so neither a position nor a deletion from one
// case can reach the next.
TEST(RecordBlocks, ReadBlocksFromEveryStart) {
  const auto first = [](CursorRig&, TZODAVECursor& c, int32_t& n, Block& b) {
    return c.ReadFirstRecordBlock(n, b.records, b.bookmarks);
  };
  const auto last = [](CursorRig&, TZODAVECursor& c, int32_t& n, Block& b) {
    return c.ReadLastRecordBlock(n, b.records, b.bookmarks);
  };
  // Returns a closure that holds the offset by value. It runs long after this outer lambda has
  // returned, so a reference to the parameter would dangle.
  const auto absolute = [](int32_t offset) {
    return [offset](CursorRig&, TZODAVECursor& c, int32_t& n, Block& b) {
      return c.ReadAbsoluteRecordBlock(offset, n, b.records, b.bookmarks);
    };
  };
  const auto from_bookmark = [](int32_t id, int32_t offset) {
    return [id, offset](CursorRig&, TZODAVECursor& c, int32_t& n, Block& b) {
      const std::vector<uint8_t> bookmark = BookmarkOf(c, id);
      // Taking the bookmark leaves the cursor on its record. Moving away first proves that the
      // block starts from the bookmark and not from a position that happened to be right.
      c.SetToBegin();
      return c.ReadBookmarkRecordBlock(offset, bookmark, /*reset_position=*/false, n, b.records, b.bookmarks);
    };
  };
  // A short result is reported only when the block could not be filled: four asked of four rows
  // gives 0, ten asked gives ZODAVE_EOF with four entries. A block read from the end still lists
  // its entries in table order, so three asked from the end give 2, 3, 4.
  const std::vector<ReadCase> cases{
      {"first, more asked than there are", first, 10, ZODAVE_EOF, {1, 2, 3, 4}},
      {"first, fewer asked", first, 2, 0, {1, 2}},
      {"first, exactly all", first, 4, 0, {1, 2, 3, 4}},
      {"last, more asked: table order at the start", last, 10, ZODAVE_BOF, {1, 2, 3, 4}},
      {"last, fewer asked", last, 3, 0, {2, 3, 4}},
      {"next after first two",
       [](CursorRig&, TZODAVECursor& c, int32_t& n, Block& b) {
         // A separate count keeps n at the number asked for. The first read fills entries 0 and 1
         // with records 1 and 2, then the second reuses the same buffers from entry 0, which ends
         // up holding record 3.
         int32_t two = 2;
         c.ReadFirstRecordBlock(two, b.records, b.bookmarks);
         return c.ReadNextRecordBlock(n, b.records, b.bookmarks);
       },
       10, ZODAVE_EOF, {3, 4}},
      {"next past the end",
       [](CursorRig&, TZODAVECursor& c, int32_t& n, Block& b) {
         // Reading exactly four rows ends on the last record without reporting the end. Only the
         // following read finds nothing, sets n to 0 and returns ZODAVE_EOF.
         int32_t all = kRecordBlocksRows;
         c.ReadFirstRecordBlock(all, b.records, b.bookmarks);
         return c.ReadNextRecordBlock(n, b.records, b.bookmarks);
       },
       kRecordBlocksRows, ZODAVE_EOF, {}},
      {"prior before the last two",
       [](CursorRig&, TZODAVECursor& c, int32_t& n, Block& b) {
         // The last two are records 3 and 4, so the prior block finds just 1 and 2 of the ten
         // asked for. They must land in entries 0 and 1, not at the far end of the buffer.
         int32_t two = 2;
         c.ReadLastRecordBlock(two, b.records, b.bookmarks);
         return c.ReadPriorRecordBlock(n, b.records, b.bookmarks);
       },
       10, ZODAVE_BOF, {1, 2}},
      {"absolute from the third", absolute(3), 10, ZODAVE_EOF, {3, 4}},
      {"absolute from the first", absolute(1), 2, 0, {1, 2}},
      {"absolute 0 counts as the first", absolute(0), 1, 0, {1}},
      {"absolute past the end", absolute(kRecordBlocksRows + 1), 5, ZODAVE_EOF, {}},
      {"absolute far past the end", absolute(2'000'000'000), 5, ZODAVE_EOF, {}},
      {"bookmark, offset 0: its own record first", from_bookmark(2, 0), 10, ZODAVE_EOF, {2, 3, 4}},
      {"bookmark, offset 1: the record after it", from_bookmark(2, 1), 10, ZODAVE_EOF, {3, 4}},
      {"bookmark, offset 2", from_bookmark(1, 2), 1, 0, {3}},
      {"bookmark of the first, offset 0", from_bookmark(1, 0), 2, 0, {1, 2}},
      {"bookmark, far back", from_bookmark(3, -2'147'483'647 - 1), 2, 0, {1, 2}},
      {"bookmark of a vanished record",
       [](CursorRig& rig, TZODAVECursor& c, int32_t& n, Block& b) {
         // The bookmark has to be taken while record 3 still exists; BookmarkOf could not find the
         // record after the delete.
         const std::vector<uint8_t> bookmark = BookmarkOf(c, 3);
         DeleteElsewhere(rig, 3);
         return c.ReadBookmarkRecordBlock(0, bookmark, /*reset_position=*/false, n, b.records, b.bookmarks);
       },
       10, ZODAVE_EOF, {}, /*index_order_only=*/true, /*buffers_untouched=*/true},
      {"nothing asked", first, 0, 0, {}},
  };
  for (const bool physical : {false, true}) {
    for (const ReadCase& row : cases) {
      // In physical order the deleted slot is still reached by its bookmark, so the empty result
      // expected by this case would not hold.
      if (physical && row.index_order_only) continue;
      SCOPED_TRACE(std::string(row.name) + (physical ? " (physical order)" : " (index order)"));
      CursorRig rig;
      TZODAVECursor& cursor = FilledTable(rig, physical);
      Block block(cursor, row.asked);
      int32_t n = row.asked;
      uint16_t result = 0;
      // Running into either end is a return value, not an engine error, so each case must finish
      // without one being raised.
      ASSERT_EQ(EngineErrorOf([&] { result = row.read(rig, cursor, n, block); }), 0);
      EXPECT_EQ(result, row.result);
      // Stops the case on a wrong count, because the lines below index both the block and the
      // expected list up to n.
      ASSERT_EQ(n, static_cast<int32_t>(row.ids.size()));
      EXPECT_EQ(Ids(cursor, block, n), row.ids);
      // Each filled entry's bookmark finds its record; a forward block clears the entry after its last one.
      for (int32_t i = 0; i < n; ++i) {
        // This moves the cursor, so it comes after the result has been checked. The ID is then
        // read from the cursor's own buffer, which tests the bookmark independently of the record
        // stored beside it.
        ASSERT_TRUE(cursor.SetToBookmark(block.Bookmark(i), false, false));
        EXPECT_EQ(IdOf(cursor, cursor.CurrentRecordBuffer()), row.ids[static_cast<size_t>(i)]);
      }
      // The entry at n exists only when fewer were filled than asked for: with ten asked and four
      // filled, entry 4 must be all zero instead of 0xAA. In the case that reads past the end,
      // entry 0 held record 1 and must have been cleared.
      if (row.result == ZODAVE_EOF && n < row.asked && !row.buffers_untouched) {
        EXPECT_TRUE(AllZero(block.Record(n), block.record_size));
        EXPECT_TRUE(AllZero(block.Bookmark(n), block.bookmark_size));
      }
    }
  }
}

// Reads forward on the first pass and backward on the second. Each reports its own end of the
// table and sets the count from 3 to 0.
TEST(RecordBlocks, EmptyTableReadsNothing) {
  CursorRig rig;
  TZODAVECursor& cursor = OpenMemoTable(rig);
  for (int pass = 0; pass < 2; ++pass) {
    Block block(cursor, 3);
    int32_t n = 3;
    EXPECT_EQ(pass == 0 ? cursor.ReadFirstRecordBlock(n, block.records, block.bookmarks)
                        : cursor.ReadLastRecordBlock(n, block.records, block.bookmarks),
              pass == 0 ? ZODAVE_EOF : ZODAVE_BOF);
    EXPECT_EQ(n, 0);
  }
}

TEST(RecordBlocks, BookmarkBlockResetsThePosition) {
  CursorRig rig;
  TZODAVECursor& cursor = FilledTable(rig, /*physical=*/false);
  // The walk leaves the cursor on record 2, the very place the reset is expected to restore, so
  // the move to the beginning below is what gives the check its meaning.
  const std::vector<uint8_t> bookmark = BookmarkOf(cursor, 2);
  cursor.SetToBegin();
  Block block(cursor, 10);
  int32_t n = 10;
  EXPECT_EQ(cursor.ReadBookmarkRecordBlock(0, bookmark, /*reset_position=*/true, n, block.records, block.bookmarks),
            ZODAVE_EOF);
  EXPECT_EQ(n, 3);
  // The block ran through records 2, 3 and 4 to the end, yet the cursor stands on the bookmark's
  // record, not where it stood before the call.
  EXPECT_EQ(IdOf(cursor, cursor.CurrentRecordBuffer()), 2);
  // Without the reset the cursor stays at the end of what it read.
  n = 1;
  EXPECT_EQ(cursor.ReadBookmarkRecordBlock(0, bookmark, /*reset_position=*/false, n, block.records, block.bookmarks),
            0);
  EXPECT_EQ(IdOf(cursor, cursor.CurrentRecordBuffer()), 2);
  // With one entry the last record read is the bookmark's own, which looks the same as a reset.
  // Two entries end on record 3 and tell the two apart.
  n = 2;
  cursor.ReadBookmarkRecordBlock(0, bookmark, /*reset_position=*/false, n, block.records, block.bookmarks);
  EXPECT_EQ(IdOf(cursor, cursor.CurrentRecordBuffer()), 3);
}

TEST(RecordBlocks, RefreshReportsEachRecord) {
  CursorRig rig;
  TZODAVECursor& cursor = FilledTable(rig, /*physical=*/false);
  Block block(cursor, kRecordBlocksRows);
  int32_t n = kRecordBlocksRows;
  ASSERT_EQ(cursor.ReadFirstRecordBlock(n, block.records, block.bookmarks), 0);
  // Another user deletes the second record and changes the third's Body.
  DeleteElsewhere(rig, 2);
  // The ID stays 3, so the entry can only show the change through its Body.
  ChangeElsewhere(rig, 3, 3, "changed");
  cursor.RefreshRecordBlock(kRecordBlocksRows, block.records, block.bookmarks);
  struct Expected {
    uint8_t status;
    int32_t id;
  };
  // The gone entry has status 1 and an ID that reads as null, hence -1. The entries around it keep
  // their places; nothing moves up to fill the gap.
  const Expected expected[kRecordBlocksRows] = {{0, 1}, {1, -1}, {0, 3}, {0, 4}};
  for (int32_t i = 0; i < kRecordBlocksRows; ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    EXPECT_EQ(TZODAVECursor::GetRecordStatus(block.Record(i)), expected[i].status);
    EXPECT_EQ(IdOf(cursor, block.Record(i)), expected[i].id);
  }
  // For a record that is gone, the record number in the entry carries the engine error code
  // instead of a number.
  EXPECT_EQ(TZODAVECursor::GetRecordNo(block.Record(1)), ZODAVE_KEYORRECDELETED);
  // The third entry holds the record as it now stands.
  std::vector<uint8_t> third = block.RecordCopy(2);
  EXPECT_EQ(BlobBytes(cursor, third, kMemoBody), "changed");
}

// The field values of a memo record: ID (null when absent), Body and Data as whole BLOB values.
struct MemoValues {
  // Each field is a flag byte (1 present, 0 null) followed by its value: four bytes for the ID,
  // and for a BLOB a four-byte length and four zero bytes. That makes 5 + 9 + 9 = 23 bytes, with
  // the BLOB contents kept apart in blobs.
  std::vector<uint8_t> values;
  std::vector<std::string> blob_texts;
  // These spans point into blob_texts. In a copied MemoValues they still point at the strings of
  // the object it was copied from, which must therefore outlive the copy.
  std::vector<std::span<const uint8_t>> blobs;
  TZODAVECursor::BlockFieldValues View() const { return {values, blobs}; }
};
MemoValues BuildValues(std::optional<int32_t> id, const std::string& body, const std::string& data) {
  MemoValues v;
  // A null ID still takes its four bytes, written as zero, so the slots after it keep their
  // offsets.
  v.values.push_back(id ? 1 : 0);
  uint8_t bytes[4] = {};
  PutLittleEndian<int32_t>(bytes, id.value_or(0));
  v.values.insert(v.values.end(), bytes, bytes + 4);
  v.blob_texts = {body, data};
  for (const std::string& text : v.blob_texts) {
    // An empty text is flagged as absent with length 0. "a memo" gives flag 1, then 6 in four
    // little-endian bytes, then four zero bytes.
    v.values.push_back(text.empty() ? 0 : 1);
    PutLittleEndian<int32_t>(bytes, static_cast<int32_t>(text.size()));
    v.values.insert(v.values.end(), bytes, bytes + 4);
    v.values.insert(v.values.end(), 4, 0);
  }
  // An empty text gets a span too, so there are always two, in the order of the BLOB slots. The
  // strings must not change after this, or the spans go stale.
  for (const std::string& text : v.blob_texts) {
    v.blobs.emplace_back(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
  return v;
}

// No BLOB value is left open in the cursor.
bool NoOpenBlobs(TZODAVECursor& cursor) {
  // Looks up handle 1 and takes the invalid-handle error as the sign that nothing is open. A
  // lookup that succeeds, or fails with another code, gives false.
  return EngineErrorOf([&] { cursor.FindBlobBuffer(1); }) == ZODAVE_INVALIDBLOBHANDLE;
}

TEST(RecordBlocks, AddWritesEveryFieldAndItsBlobs) {
  CursorRig rig;
  TZODAVECursor& cursor = FilledTable(rig, /*physical=*/false);
  Block block(cursor, 1);
  // Replaces the 0xAA pattern with a blank record, so that the handle planted below is the only
  // leftover value in it.
  std::memset(block.records.data(), 0, block.records.size());
  // A stale handle in the record that came with the request is not taken over.
  PutLittleEndian<int32_t>(block.Record(0) + cursor.GetFieldDefinition(kMemoBody).Offset + kBlobReferenceAt, -7);
  // The explicit length is needed because the data starts with a zero byte; built from the literal
  // alone, the string would be empty.
  const MemoValues values = BuildValues(10, "a memo", std::string("\0\1\2", 3));
  // Starting at -1 shows that the call itself sets the count, even when it sets 0.
  int32_t added = -1;
  cursor.AddRecordBlock(added, values.View(), block.records, block.bookmarks);
  EXPECT_EQ(added, 1);
  EXPECT_EQ(TZODAVECursor::GetRecordStatus(block.Record(0)), TZODAVECursor::kBlockRecordHandled);
  EXPECT_TRUE(NoOpenBlobs(cursor));
  // The bookmark was filled in by the add. Reading the record back through it checks the stored
  // row, not the caller's buffer.
  ASSERT_TRUE(cursor.SetToBookmark(block.Bookmark(0), false, false));
  std::vector<uint8_t> stored(cursor.CurrentRecordBuffer(), cursor.CurrentRecordBuffer() + cursor.RecordSize());
  EXPECT_EQ(IdOf(cursor, stored.data()), 10);
  EXPECT_EQ(BlobBytes(cursor, stored, kMemoBody), "a memo");
  EXPECT_EQ(BlobBytes(cursor, stored, kMemoData), std::string("\0\1\2", 3));
  EXPECT_EQ(cursor.RecordCount(), kRecordBlocksRows + 1);
}

TEST(RecordBlocks, WritingBlocksReportFailuresPerRecord) {
  CursorRig rig;
  TZODAVECursor& cursor = FilledTable(rig, /*physical=*/false);
  // Add: a duplicate of the unique ID fails with 9729, nothing is added and no BLOB stays open.
  {
    Block block(cursor, 1);
    std::memset(block.records.data(), 0, block.records.size());
    // ID 2 is already in the table, so the unique key refuses this record.
    const MemoValues values = BuildValues(2, "dup", "dup");
    int32_t added = -1;
    cursor.AddRecordBlock(added, values.View(), block.records, block.bookmarks);
    EXPECT_EQ(added, 0);
    EXPECT_EQ(TZODAVECursor::GetRecordStatus(block.Record(0)), TZODAVECursor::kBlockRecordFailed);
    EXPECT_EQ(TZODAVECursor::GetRecordNo(block.Record(0)), ZODAVE_KEYVIOL);
    EXPECT_TRUE(NoOpenBlobs(cursor));
    EXPECT_EQ(cursor.RecordCount(), kRecordBlocksRows);
  }
  // Update: the caller's copy of record 3 is stale (another user changed it): 8708 with status 2; record 4 is
  // updated; a vanished record's bookmark: status 1 with 8708.
  Block read(cursor, kRecordBlocksRows);
  int32_t n = kRecordBlocksRows;
  cursor.ReadFirstRecordBlock(n, read.records, read.bookmarks);
  ChangeElsewhere(rig, 3, 3, "theirs");
  // ChangeElsewhere kept the ID at 3, and a new Body alone does not alter the record's hash.
  // Without this line the copy would still match the stored record.
  MakeStale(read.Record(2));
  const MemoValues mine = BuildValues(3, "mine", "");
  int32_t updated = -1;
  // An update handles a single record, so each call gets spans over one entry: entry 2 is record
  // 3.
  std::span<uint8_t> third(read.Record(2), static_cast<size_t>(read.record_size));
  std::span<uint8_t> third_bookmark(read.Bookmark(2), static_cast<size_t>(read.bookmark_size));
  cursor.UpdateRecordBlock(updated, mine.View(), third, third_bookmark);
  EXPECT_EQ(updated, 0);
  EXPECT_EQ(TZODAVECursor::GetRecordStatus(read.Record(2)), TZODAVECursor::kBlockRecordFailed);
  EXPECT_EQ(TZODAVECursor::GetRecordNo(read.Record(2)), ZODAVE_KEYORRECDELETED);
  EXPECT_TRUE(NoOpenBlobs(cursor));
  // Positions the cursor on record 3 so that its current buffer can be read. The Body must be the
  // other user's, which shows that the refused update wrote nothing.
  BookmarkOf(cursor, 3);
  std::vector<uint8_t> current(cursor.CurrentRecordBuffer(), cursor.CurrentRecordBuffer() + cursor.RecordSize());
  EXPECT_EQ(BlobBytes(cursor, current, kMemoBody), "theirs");

  // The update also changes the ID from 4 to 40, and the entry's bookmark must still find the
  // record after the call.
  const MemoValues fourth_values = BuildValues(40, "new body", "x");
  std::span<uint8_t> fourth(read.Record(3), static_cast<size_t>(read.record_size));
  std::span<uint8_t> fourth_bookmark(read.Bookmark(3), static_cast<size_t>(read.bookmark_size));
  cursor.UpdateRecordBlock(updated, fourth_values.View(), fourth, fourth_bookmark);
  EXPECT_EQ(updated, 1);
  EXPECT_EQ(TZODAVECursor::GetRecordStatus(read.Record(3)), TZODAVECursor::kBlockRecordHandled);
  ASSERT_TRUE(cursor.SetToBookmark(read.Bookmark(3), false, false));
  current.assign(cursor.CurrentRecordBuffer(), cursor.CurrentRecordBuffer() + cursor.RecordSize());
  EXPECT_EQ(IdOf(cursor, current.data()), 40);
  EXPECT_EQ(BlobBytes(cursor, current, kMemoBody), "new body");
  EXPECT_TRUE(NoOpenBlobs(cursor));

  DeleteElsewhere(rig, 1);
  std::span<uint8_t> first(read.Record(0), static_cast<size_t>(read.record_size));
  std::span<uint8_t> first_bookmark(read.Bookmark(0), static_cast<size_t>(read.bookmark_size));
  cursor.UpdateRecordBlock(updated, mine.View(), first, first_bookmark);
  EXPECT_EQ(updated, 0);
  // The stale copy above and this vanished record both report 8708. Only the status tells them
  // apart: failed for the first, gone for the second.
  EXPECT_EQ(TZODAVECursor::GetRecordStatus(read.Record(0)), TZODAVECursor::kBlockRecordGone);
  EXPECT_EQ(TZODAVECursor::GetRecordNo(read.Record(0)), ZODAVE_KEYORRECDELETED);
}

// A failing add or update whose values leave a BLOB empty: the empty value was opened, truncated and so reads as
// absent, yet it is freed like the others; the cursor's next writes store their own BLOBs and nothing else.
TEST(RecordBlocks, AFailedWriteWithAnEmptyBlobLeavesNoValueOpen) {
  struct Case {
    const char* name;
    bool update;  // Else an add.
    std::string body;
    std::string data;
  };
  const Case cases[] = {
      {"add of a duplicate key, Data empty", false, "dup", ""},
      {"add of a duplicate key, Body empty", false, "", "dup"},
      {"add of a duplicate key, both empty", false, "", ""},
      {"update from a stale copy, Data empty", true, "mine", ""},
      {"update from a stale copy, both empty", true, "", ""},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    CursorRig rig;
    TZODAVECursor& cursor = FilledTable(rig, /*physical=*/false);
    Block read(cursor, kRecordBlocksRows);
    int32_t n = kRecordBlocksRows;
    cursor.ReadFirstRecordBlock(n, read.records, read.bookmarks);
    int32_t handled = -1;
    // Both ways fail on record 2: the update because its copy no longer matches the stored hash,
    // the add because ID 2 exists already.
    if (row.update) {
      MakeStale(read.Record(1));
      // The temporary values live until the end of this full expression, so the view stays valid
      // for the whole call.
      cursor.UpdateRecordBlock(handled, BuildValues(2, row.body, row.data).View(),
                               std::span<uint8_t>(read.Record(1), static_cast<size_t>(read.record_size)),
                               std::span<uint8_t>(read.Bookmark(1), static_cast<size_t>(read.bookmark_size)));
    } else {
      Block block(cursor, 1);
      cursor.AddRecordBlock(handled, BuildValues(2, row.body, row.data).View(), block.records, block.bookmarks);
    }
    EXPECT_EQ(handled, 0);
    EXPECT_EQ(cursor.OpenBlobCount(), 0);
    // Later writes: record 4 changed, record 1 deleted, a new record 5; every Body reads back as written.
    int32_t updated = -1;
    // Entry 3 was read before the failed write and is still current, so this update must go
    // through on the same cursor.
    cursor.UpdateRecordBlock(updated, BuildValues(4, "after", "more").View(),
                             std::span<uint8_t>(read.Record(3), static_cast<size_t>(read.record_size)),
                             std::span<uint8_t>(read.Bookmark(3), static_cast<size_t>(read.bookmark_size)));
    EXPECT_EQ(updated, 1);
    EXPECT_EQ(TZODAVECursor::GetRecordStatus(read.Record(3)), TZODAVECursor::kBlockRecordHandled);
    int32_t deleted = -1;
    // The buffers hold four entries but the count is 1, so only entry 0, record 1, is deleted.
    cursor.DeleteRecordBlock(1, deleted, read.records, read.bookmarks);
    EXPECT_EQ(deleted, 1);
    Block added(cursor, 1);
    int32_t appended = -1;
    cursor.AddRecordBlock(appended, BuildValues(5, "five", "").View(), added.records, added.bookmarks);
    EXPECT_EQ(appended, 1);
    std::vector<std::string> bodies;
    std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()), 0);
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0) bodies.push_back(BlobBytes(cursor, record, kMemoBody));
    // Record 1 is deleted, 2 and 3 are untouched, 4 is updated and 5 is new. A value left over
    // from the failed write would show up here as a wrong Body.
    EXPECT_EQ(bodies, (std::vector<std::string>{"body 2", "body 3", "after", "five"}));
    EXPECT_EQ(cursor.OpenBlobCount(), 0);
  }
}

TEST(RecordBlocks, DeleteReportsEachRecord) {
  CursorRig rig;
  TZODAVECursor& cursor = FilledTable(rig, /*physical=*/false);
  Block block(cursor, kRecordBlocksRows);
  int32_t n = kRecordBlocksRows;
  cursor.ReadFirstRecordBlock(n, block.records, block.bookmarks);
  // Record 2 vanishes, record 3 changes under the caller's copy; 1 and 4 are deleted.
  DeleteElsewhere(rig, 2);
  MakeStale(block.Record(2));
  // Kept for comparison: a delete reports through the record entries and must leave the bookmarks
  // as they were.
  const std::vector<uint8_t> bookmarks_before = block.bookmarks;
  int32_t deleted = -1;
  cursor.DeleteRecordBlock(kRecordBlocksRows, deleted, block.records, block.bookmarks);
  EXPECT_EQ(deleted, 2);
  // Entries 0 and 3 were deleted by this call and entry 1 was already gone, yet all three carry 1.
  // The count of 2 and the code in entry 1 make the difference visible.
  const uint8_t statuses[kRecordBlocksRows] = {1, 1, 2, 1};
  for (int32_t i = 0; i < kRecordBlocksRows; ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    EXPECT_EQ(TZODAVECursor::GetRecordStatus(block.Record(i)), statuses[i]);
  }
  EXPECT_EQ(TZODAVECursor::GetRecordNo(block.Record(1)), ZODAVE_KEYORRECDELETED);
  EXPECT_EQ(TZODAVECursor::GetRecordNo(block.Record(2)), ZODAVE_KEYORRECDELETED);
  EXPECT_EQ(block.bookmarks, bookmarks_before);
  // Four rows less one deleted elsewhere and two deleted here leave record 3, whose delete was
  // refused for its stale copy.
  EXPECT_EQ(cursor.RecordCount(), 1);
  Block rest(cursor, kRecordBlocksRows);
  n = kRecordBlocksRows;
  cursor.ReadFirstRecordBlock(n, rest.records, rest.bookmarks);
  EXPECT_EQ(Ids(cursor, rest, n), std::vector<int32_t>{3});
}

TEST(RecordBlocks, RequestsThatDoNotFitAreRefusedBeforeAnyChange) {
  CursorRig rig;
  TZODAVECursor& cursor = FilledTable(rig, /*physical=*/false);
  // Room for two entries, so any request for three or more is too large for these buffers.
  Block small(cursor, 2);
  struct Refusal {
    const char* name;
    std::function<void()> action;
  };
  const MemoValues good = BuildValues(20, "b", "d");
  MemoValues short_values = good;
  // Leaves 22 of the 23 bytes, cutting into the last BLOB slot.
  short_values.values.pop_back();
  MemoValues wrong_length = BuildValues(21, "b", "d");
  wrong_length.blob_texts[0] = "longer";
  // The span must be set again after the string is replaced. The slot still says length 1 while
  // six bytes are supplied.
  wrong_length.blobs[0] = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(wrong_length.blob_texts[0].data()),
                                                   wrong_length.blob_texts[0].size());
  MemoValues missing_blob = good;
  // One BLOB is supplied while the field values still hold slots for two.
  missing_blob.blobs.pop_back();
  int32_t count = 0;
  const std::vector<Refusal> refusals{
      {"negative count",
       [&] {
         int32_t n = -1;
         cursor.ReadFirstRecordBlock(n, small.records, small.bookmarks);
       }},
      {"records buffer too short",
       [&] {
         int32_t n = 3;
         cursor.ReadNextRecordBlock(n, small.records, small.bookmarks);
       }},
      {"count times record size past 32 bits",
       [&] {
         // With records longer than one byte the product does not fit in 32 signed bits. If it
         // wrapped to a small number, the length check could pass by mistake.
         int32_t n = 0x7FFFFFFF;
         cursor.ReadAbsoluteRecordBlock(1, n, small.records, small.bookmarks);
       }},
      {"bookmarks too short for a refresh", [&] { cursor.RefreshRecordBlock(2, small.records, {}); }},
      {"delete with a short records buffer",
       [&] { cursor.DeleteRecordBlock(3, count, small.records, small.bookmarks); }},
      {"short bookmark", [&] {
         // One entry fits both buffers, so the one-byte bookmark is the only thing wrong with this
         // request.
         int32_t n = 1;
         cursor.ReadBookmarkRecordBlock(0, std::span<const uint8_t>(small.bookmarks).first(1), false, n,
                                        small.records, small.bookmarks);
       }},
      {"field values one byte short",
       [&] { cursor.AddRecordBlock(count, short_values.View(), small.records, small.bookmarks); }},
      {"BLOB bytes longer than their slot says",
       [&] { cursor.AddRecordBlock(count, wrong_length.View(), small.records, small.bookmarks); }},
      {"a BLOB value missing",
       [&] { cursor.AddRecordBlock(count, missing_blob.View(), small.records, small.bookmarks); }},
  };
  // All requests run on the same cursor and table, so the row count and open BLOBs are checked
  // after each one to name the request that changed something.
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    std::fill(small.records.begin(), small.records.end(), uint8_t{0});
    EXPECT_EQ(EngineErrorOf(refusal.action), ZODAVE_REMOTEINVREQUEST);
    EXPECT_EQ(cursor.RecordCount(), kRecordBlocksRows);
    EXPECT_TRUE(NoOpenBlobs(cursor));
  }
}

TEST(RecordBlocks, ResultSetOverASourceTableStartsWhereOtherCursorsDo) {
  CursorRig rig;
  // Only the filled table is wanted; the two cursors compared below are opened separately.
  FilledTable(rig, /*physical=*/false);
  TZODAVECursor& plain = rig.Cursor("notes");
  plain.SetSourceTable(true);
  plain.OpenCursor();
  TZODAVECursor& result_set = rig.Cursor("notes");
  result_set.SetSourceTable(true);
  // The single setting in which the two cursors differ.
  result_set.SetResultSet(true);
  result_set.OpenCursor();
  // Offsets 0 to 5 cover both edges: 0 counts as the first record, 4 leaves one record for the two
  // entries asked for, and 5 lies past the end.
  for (int32_t offset = 0; offset <= kRecordBlocksRows + 1; ++offset) {
    SCOPED_TRACE("offset " + std::to_string(offset));
    Block a(plain, 2);
    Block b(result_set, 2);
    int32_t na = 2;
    int32_t nb = 2;
    EXPECT_EQ(plain.ReadAbsoluteRecordBlock(offset, na, a.records, a.bookmarks),
              result_set.ReadAbsoluteRecordBlock(offset, nb, b.records, b.bookmarks));
    // Equal counts are required before the entries are compared, since each list is built from its
    // own count.
    ASSERT_EQ(na, nb);
    EXPECT_EQ(Ids(plain, a, na), Ids(result_set, b, nb));
  }
}

}  // namespace
}  // namespace orvelle::db
