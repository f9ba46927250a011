// Navigation's edge cases: empty and one-record tables, moves that run past the end, physical order reaching a
// deleted slot, physical bookmarks, locking a record another cursor changed, clones, choosing the index by name,
// read-ahead counts, the file reads and locks of a walk and the records it asks the cache for ahead of its reads.
// Records are written slot by slot through the cursor's storage operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/page_handle.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/record_writer.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/files/buffered_file.h"
#include "db/engine/tablemanager/table_manager.h"
#include "db/engine/tables/data_file.h"

namespace orvelle::db {
namespace {

using engine_testing::CursorRig;
using engine_testing::EngineErrorOf;

// The test table (ID integer, Name string of 20), optionally with an auto-increment ID and a secondary index
// "ByName" on Name; the primary index is the automatic one.
void CreateTable(CursorRig& rig, bool auto_inc_id, bool by_name) {
  using engine_testing::Field;
  TZODAVECursor& creator = rig.Cursor();
  creator.SetExclusive(true);
  std::vector<TZODAVEFieldDefinition> fields{
      Field(1, "ID", kDataTypeInteger, 0, auto_inc_id ? kSubTypeAutoInc : kSubTypeNone),
      Field(2, "Name", kDataTypeString, 20)};
  TZODAVEIndexDefinitions indexes{};
  if (by_name) indexes[1] = engine_testing::Index("ByName", {2});
  creator.CreateTable(0, 1, 0, false, "", "", 1024, 512, 0, nullptr, {}, {}, false, fields, by_name ? 1 : 0,
                      indexes, false);
  creator.Destroy();
}

// A cursor open on the table; physical: in record-number order.
TZODAVECursor& Open(CursorRig& rig, bool physical, bool exclusive = true) {
  TZODAVECursor& cursor = rig.Cursor();
  cursor.SetExclusive(exclusive);
  cursor.SetSourceTable(physical);
  cursor.OpenCursor();
  return cursor;
}

std::vector<uint8_t> NewRecord(TZODAVECursor& writable, int32_t id, const std::string& name = "x") {
  std::vector<uint8_t> record(static_cast<size_t>(writable.RecordSize()), 0);
  uint8_t value[4];
  std::memcpy(value, &id, sizeof(id));
  writable.PutField(1, record.data(), value);
  std::vector<uint8_t> text(64, 0);
  std::memcpy(text.data(), name.data(), name.size());
  writable.PutField(2, record.data(), text.data());
  return record;
}

// Writes a record into the next slot of the data file (no keys: these tests walk physical order) and counts it.
int32_t WriteSlot(TZODAVECursor& cursor, int32_t id, const std::string& name = "x") {
  std::vector<uint8_t> record = NewRecord(cursor, id, name);
  TZODAVECursor::PutRecordID(record.data(), cursor.NextRecordID());
  TMD5Digest hash;
  hash.A = id;
  TZODAVECursor::PutRecordHash(record.data(), hash);
  TZODAVERecord* slot = cursor.AllocateRecord();
  const int32_t number = slot->OriginalNumber();
  std::memcpy(slot->Buffer(), record.data(), record.size());
  slot->SetOriginalNumber(number);
  slot->SetStatus(kRecordActive);
  slot->SetIsDirty(true);
  cursor.PutRecord(slot);
  cursor.IncRecordCount();
  return number;
}

// Frees a slot (status 1) and counts one record less.
void DeleteSlot(TZODAVECursor& cursor, int32_t number) {
  TZODAVERecord* slot = nullptr;
  ASSERT_TRUE(cursor.GetRecord(number, false, false, kReadDirectionNone, slot));
  cursor.ReleaseRecord(slot);
  cursor.PutRecord(slot);
  cursor.DecRecordCount();
}

int32_t IdOf(TZODAVECursor& cursor, const uint8_t* record) {
  bool blank = true;
  int32_t id = 0;
  cursor.GetField(1, record, blank, reinterpret_cast<uint8_t*>(&id));
  return blank ? -1 : id;
}

// The IDs GetNextRecord returns from the beginning (forwards) or GetPriorRecord from the end; deleted slots as -2.
std::vector<int32_t> Walk(TZODAVECursor& cursor, bool forwards) {
  std::vector<uint8_t> buffer(static_cast<size_t>(cursor.RecordSize()), 0xAA);
  std::vector<int32_t> ids;
  if (forwards) {
    cursor.SetToBegin();
  } else {
    cursor.SetToEnd();
  }
  while ((forwards ? cursor.GetNextRecord(buffer.data()) : cursor.GetPriorRecord(buffer.data())) == 0) {
    ids.push_back(TZODAVECursor::GetRecordStatus(buffer.data()) == kRecordDeleted ? -2 : IdOf(cursor, buffer.data()));
    if (ids.size() > 100) break;
  }
  return ids;
}

bool AllZero(const std::vector<uint8_t>& buffer) {
  for (uint8_t b : buffer) {
    if (b != 0) return false;
  }
  return true;
}

TEST(Navigation, EmptyTableInBothOrders) {
  for (bool physical : {false, true}) {
    SCOPED_TRACE(physical ? "physical order" : "primary index");
    CursorRig rig;
    CreateTable(rig, false, false);
    TZODAVECursor& cursor = Open(rig, physical);
    EXPECT_TRUE(cursor.IsBOF());
    EXPECT_TRUE(cursor.IsEOF());
    EXPECT_EQ(cursor.RecordCount(), 0);
    std::vector<uint8_t> buffer(static_cast<size_t>(cursor.RecordSize()), 0xAA);
    EXPECT_EQ(cursor.GetNextRecord(buffer.data()), ZODAVE_EOF);
    EXPECT_TRUE(AllZero(buffer));
    std::fill(buffer.begin(), buffer.end(), 0xAA);
    EXPECT_EQ(cursor.GetCurrentRecord(buffer.data(), false), ZODAVE_NOCURRREC);
    EXPECT_TRUE(AllZero(buffer));
    EXPECT_EQ(cursor.GetPriorRecord(nullptr), ZODAVE_BOF);
    EXPECT_EQ(cursor.RecordNumber(), 0);
    EXPECT_EQ(cursor.PhysicalRecordNumber(), 0);
    EXPECT_EQ(cursor.CloneCurrentRecord(buffer.data()), ZODAVE_NOCURRREC);
    EXPECT_EQ(cursor.BorrowedPages(), 0);
  }
}

TEST(Navigation, PhysicalMovesTable) {
  // Five records; each row positions, moves and names the record reached and the flags.
  struct Case {
    const char* name;
    int32_t start;  // GetNextRecord this often after SetToBegin: the record moved from (0: the beginning).
    int32_t move;
    int32_t want_number;
    bool want_bof;
    bool want_eof;
  };
  const Case cases[] = {
      {"MoveBy +3 with two records left stops on the last at EOF", 3, 3, 5, false, true},
      {"MoveBy +2 with two records left reaches the last", 3, 2, 5, false, false},
      {"MoveBy -3 with two records before stops on the first at BOF", 3, -3, 1, true, false},
      {"MoveBy -2^31 from the last stops on the first at BOF", 5, INT32_MIN, 1, true, false},
      {"MoveBy 2^31 - 1 from the first stops on the last at EOF", 1, INT32_MAX, 5, false, true},
      {"MoveBy +1 from the beginning moves on; a full physical walk keeps the flags", 0, 1, 2, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CursorRig rig;
    CreateTable(rig, false, false);
    TZODAVECursor& cursor = Open(rig, /*physical=*/true);
    for (int32_t id = 1; id <= 5; ++id) WriteSlot(cursor, id * 10);
    cursor.ForceRefresh();
    EXPECT_EQ(cursor.RecordCount(), 5);
    cursor.SetToBegin();
    EXPECT_TRUE(cursor.IsBOF());
    EXPECT_EQ(cursor.PhysicalRecordNumber(), 1);
    for (int32_t i = 0; i < c.start; ++i) ASSERT_EQ(cursor.GetNextRecord(nullptr), 0);
    EXPECT_EQ(cursor.PhysicalRecordNumber(), std::max(c.start, 1));
    cursor.MoveBy(c.move);
    EXPECT_EQ(cursor.PhysicalRecordNumber(), c.want_number);
    EXPECT_EQ(cursor.IsBOF(), c.want_bof);
    EXPECT_EQ(cursor.IsEOF(), c.want_eof);
    EXPECT_EQ(cursor.RecordNumber(), 0);  // Physical order has no ordinals.
  }
}

TEST(Navigation, OneRecordForwardAndBack) {
  {
    CursorRig rig;
    CreateTable(rig, false, false);
    TZODAVECursor& cursor = Open(rig, /*physical=*/true);
    WriteSlot(cursor, 42);
    cursor.ForceRefresh();
    std::vector<uint8_t> buffer(static_cast<size_t>(cursor.RecordSize()), 0);
    cursor.SetToBegin();
    ASSERT_EQ(cursor.GetNextRecord(buffer.data()), 0);
    EXPECT_EQ(IdOf(cursor, buffer.data()), 42);
    EXPECT_EQ(cursor.GetNextRecord(buffer.data()), ZODAVE_EOF);
    ASSERT_EQ(cursor.GetPriorRecord(buffer.data()), 0);
    EXPECT_EQ(IdOf(cursor, buffer.data()), 42);
    EXPECT_EQ(cursor.GetPriorRecord(buffer.data()), ZODAVE_BOF);
    ASSERT_EQ(cursor.GetCurrentRecord(buffer.data(), false), ZODAVE_BOF);
  }
}

TEST(Navigation, PhysicalOrderReachesDeletedSlots) {
  CursorRig rig;
  CreateTable(rig, false, false);
  TZODAVECursor& cursor = Open(rig, /*physical=*/true);
  for (int32_t id = 1; id <= 4; ++id) WriteSlot(cursor, id);
  DeleteSlot(cursor, 2);
  cursor.ForceRefresh();
  // Every slot is walked; the deleted one comes with status 1. The count is that of the live records.
  EXPECT_EQ(Walk(cursor, true), (std::vector<int32_t>{1, -2, 3, 4}));
  EXPECT_EQ(Walk(cursor, false), (std::vector<int32_t>{4, 3, -2, 1}));
  EXPECT_EQ(cursor.RecordCount(), 3);
  EXPECT_EQ(cursor.TotalRecordCount(), 3);
}

TEST(Navigation, RunsOfRecordsReadWhatTheNextRecordsWouldRead) {
  // Forty slots, six of them deleted (two side by side, the last one among them): runs of several lengths read
  // the walk's records, deleted slots included, and leave the cursor where that many GetNextRecord calls would.
  CursorRig rig;
  CreateTable(rig, false, false);
  TZODAVECursor& cursor = Open(rig, /*physical=*/true);
  for (int32_t id = 1; id <= 40; ++id) WriteSlot(cursor, id * 10);
  for (const int32_t slot : {1, 8, 9, 23, 33, 40}) DeleteSlot(cursor, slot);
  cursor.ForceRefresh();
  const std::vector<int32_t> walked = Walk(cursor, /*forwards=*/true);
  ASSERT_EQ(walked.size(), 40U);
  const auto size = static_cast<size_t>(cursor.RecordSize());
  for (const int32_t most : {1, 3, 8, 39, 64}) {
    SCOPED_TRACE("runs of " + std::to_string(most));
    std::vector<uint8_t> run(size * static_cast<size_t>(most), 0);
    std::vector<uint8_t> current(size, 0);
    cursor.SetToBegin();
    // Before the first record there is no record to read on from.
    EXPECT_EQ(cursor.ReadNextRecords(run.data(), most), 0);
    ASSERT_EQ(cursor.GetNextRecord(current.data()), 0);
    std::vector<int32_t> ids{TZODAVECursor::GetRecordStatus(current.data()) == kRecordDeleted ? -2
                                                                                              : IdOf(cursor, current.data())};
    for (int32_t read = cursor.ReadNextRecords(run.data(), most); read > 0;
         read = cursor.ReadNextRecords(run.data(), most)) {
      ASSERT_LE(read, most);
      for (int32_t n = 0; n < read; ++n) {
        const uint8_t* record = run.data() + static_cast<size_t>(n) * size;
        ids.push_back(TZODAVECursor::GetRecordStatus(record) == kRecordDeleted ? -2 : IdOf(cursor, record));
      }
      // The cursor stands on the run's last record.
      const uint8_t* last = run.data() + static_cast<size_t>(read - 1) * size;
      ASSERT_EQ(cursor.GetCurrentRecord(current.data(), /*lock_it=*/false), 0);
      EXPECT_EQ(std::memcmp(current.data(), last, size), 0);
      EXPECT_EQ(cursor.PhysicalRecordNumber(), static_cast<int32_t>(ids.size()));
      EXPECT_FALSE(cursor.IsEOF());
      ASSERT_LE(ids.size(), walked.size());
    }
    EXPECT_EQ(ids, walked);
    // The run that found no record after the last one left the cursor at the end, on that record, where
    // GetNextRecord meets the end again.
    EXPECT_TRUE(cursor.IsEOF());
    EXPECT_FALSE(cursor.IsBOF());
    EXPECT_EQ(cursor.PhysicalRecordNumber(), static_cast<int32_t>(walked.size()));
    EXPECT_EQ(cursor.GetNextRecord(current.data()), ZODAVE_EOF);
    EXPECT_TRUE(std::all_of(current.begin(), current.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(cursor.ReadNextRecords(run.data(), most), 0);
    EXPECT_EQ(cursor.BorrowedPages(), 0);
  }
}

// A filter over slots numbered by their ID, and the IDs it keeps.
struct SlotFilter {
  const char* filter;
  std::function<bool(int32_t)> keeps;
};

// Writes `slots` records (ID = slot) through `cursor`, activates `slot_filter`'s filter on it and gives the IDs the
// filter keeps, in order.
std::vector<int32_t> FillAndFilter(TZODAVECursor& cursor, int32_t slots, const SlotFilter& slot_filter) {
  for (int32_t id = 1; id <= slots; ++id) WriteSlot(cursor, id);
  cursor.ForceRefresh();
  cursor.ActivateFilter(cursor.AddFilter(slot_filter.filter, nullptr, false, {}, false, false, false, false));
  std::vector<int32_t> kept;
  for (int32_t id = 1; id <= slots; ++id) {
    if (slot_filter.keeps(id)) kept.push_back(id);
  }
  return kept;
}

TEST(Navigation, RunsOverAFilteredSetReadTheMembersWhereverTheGapsLie) {
  // Sixty slots (ID = slot) under filters whose members lie in stretches of consecutive slots, alone, at either end
  // or everywhere: runs of several lengths read exactly the records the GetNextRecord walk reads, stretch by
  // stretch and across the gaps, and leave the cursor where that walk would.
  constexpr int32_t kSlots = 60;
  const SlotFilter cases[] = {
      {"ID <= 5 OR ID = 9 OR (ID >= 11 AND ID <= 13) OR ID = 30 OR ID = 31 OR ID >= 58",
       [](int32_t id) { return id <= 5 || id == 9 || (id >= 11 && id <= 13) || id == 30 || id == 31 || id >= 58; }},
      {"ID = 2 OR ID = 40", [](int32_t id) { return id == 2 || id == 40; }},
      {"ID > 55", [](int32_t id) { return id > 55; }},
      {"ID > 0", [](int32_t id) { return id > 0; }},
  };
  for (const SlotFilter& c : cases) {
    CursorRig rig;
    CreateTable(rig, false, false);
    TZODAVECursor& cursor = Open(rig, /*physical=*/true);
    const std::vector<int32_t> want = FillAndFilter(cursor, kSlots, c);
    ASSERT_EQ(Walk(cursor, /*forwards=*/true), want) << c.filter;
    const auto size = static_cast<size_t>(cursor.RecordSize());
    for (const int32_t most : {1, 2, 3, 8, 64}) {
      SCOPED_TRACE(std::string(c.filter) + ", runs of " + std::to_string(most));
      std::vector<uint8_t> run(size * static_cast<size_t>(most), 0);
      std::vector<uint8_t> current(size, 0);
      cursor.SetToBegin();
      ASSERT_EQ(cursor.GetNextRecord(current.data()), 0);
      std::vector<int32_t> ids{IdOf(cursor, current.data())};
      for (int32_t read = cursor.ReadNextRecords(run.data(), most); read > 0;
           read = cursor.ReadNextRecords(run.data(), most)) {
        ASSERT_LE(read, most);
        for (int32_t n = 0; n < read; ++n) ids.push_back(IdOf(cursor, run.data() + static_cast<size_t>(n) * size));
        // The cursor stands on the run's last record.
        ASSERT_EQ(cursor.GetCurrentRecord(current.data(), /*lock_it=*/false), 0);
        EXPECT_EQ(std::memcmp(current.data(), run.data() + static_cast<size_t>(read - 1) * size, size), 0);
        EXPECT_EQ(cursor.PhysicalRecordNumber(), ids.back());
        ASSERT_LE(ids.size(), want.size());
      }
      EXPECT_EQ(ids, want);
      EXPECT_TRUE(cursor.IsEOF());
      EXPECT_EQ(cursor.PhysicalRecordNumber(), want.back());
      EXPECT_EQ(cursor.GetNextRecord(current.data()), ZODAVE_EOF);
    }
    cursor.Destroy();
  }
}

TEST(Navigation, StepsInPhysicalOrderMeetEveryMemberOnceWhereverTheGapsLie) {
  // Six hundred slots (ID = slot) under filters whose members lie in stretches, alone, at both ends, across the
  // set's leaves of 256 values, or everywhere: single steps forwards and backwards meet each member once, in order,
  // stop at the ends with the flags set, and turn back onto the member before.
  constexpr int32_t kSlots = 600;
  const SlotFilter cases[] = {
      {"ID <= 2 OR (ID >= 255 AND ID <= 258) OR ID = 300 OR (ID >= 511 AND ID <= 513) OR ID >= 599",
       [](int32_t id) {
         return id <= 2 || (id >= 255 && id <= 258) || id == 300 || (id >= 511 && id <= 513) || id >= 599;
       }},
      {"ID = 256 OR ID = 257", [](int32_t id) { return id == 256 || id == 257; }},
      {"ID = 1 OR ID = 600", [](int32_t id) { return id == 1 || id == 600; }},
      {"ID > 0", [](int32_t id) { return id > 0; }},
  };
  for (const SlotFilter& c : cases) {
    SCOPED_TRACE(c.filter);
    CursorRig rig;
    CreateTable(rig, false, false);
    TZODAVECursor& cursor = Open(rig, /*physical=*/true);
    const std::vector<int32_t> want = FillAndFilter(cursor, kSlots, c);
    std::vector<uint8_t> buffer(static_cast<size_t>(cursor.RecordSize()), 0);
    for (const bool forwards : {true, false}) {
      SCOPED_TRACE(forwards ? "forwards" : "backwards");
      const auto step = [&] {
        return forwards ? cursor.GetNextRecord(buffer.data()) : cursor.GetPriorRecord(buffer.data());
      };
      if (forwards) {
        cursor.SetToBegin();
      } else {
        cursor.SetToEnd();
      }
      std::vector<int32_t> ids;
      while (step() == 0 && ids.size() <= want.size()) {
        ids.push_back(IdOf(cursor, buffer.data()));
        EXPECT_EQ(cursor.PhysicalRecordNumber(), ids.back());
      }
      std::vector<int32_t> expected = want;
      if (!forwards) std::reverse(expected.begin(), expected.end());
      EXPECT_EQ(ids, expected);
      EXPECT_TRUE(forwards ? cursor.IsEOF() : cursor.IsBOF());
      EXPECT_EQ(cursor.PhysicalRecordNumber(), expected.back());
      EXPECT_EQ(step(), forwards ? ZODAVE_EOF : ZODAVE_BOF);
    }
    // Halfway through, a step back lands on the member before.
    if (want.size() >= 3) {
      cursor.SetToBegin();
      const size_t half = want.size() / 2;
      for (size_t i = 0; i <= half; ++i) ASSERT_EQ(cursor.GetNextRecord(buffer.data()), 0);
      EXPECT_EQ(IdOf(cursor, buffer.data()), want[half]);
      ASSERT_EQ(cursor.GetPriorRecord(buffer.data()), 0);
      EXPECT_EQ(IdOf(cursor, buffer.data()), want[half - 1]);
      ASSERT_EQ(cursor.GetNextRecord(buffer.data()), 0);
      EXPECT_EQ(IdOf(cursor, buffer.data()), want[half]);
    }
    cursor.Destroy();
  }
}

TEST(Navigation, RunsLeaveTheDataCacheAsTheNextRecordsWould) {
  // Sixty slots under filters with stretches and gaps: a walk in runs takes each member's record from the cache as
  // the GetNextRecord walk does (a hit, the record first in the most-recently-used list, one record read), so that
  // both walks, started from the same cache, leave it the same. A backward walk before each puts the list in
  // another order than either walk leaves.
  constexpr int32_t kSlots = 60;
  const char* const filters[] = {"ID <= 5 OR ID = 9 OR (ID >= 11 AND ID <= 30) OR ID = 44 OR ID >= 50", "ID > 0",
                                 "ID = 2 OR ID = 40"};
  for (const char* filter : filters) {
    CursorRig rig;
    CreateTable(rig, false, false);
    {
      TZODAVECursor& writing = Open(rig, /*physical=*/true);
      engine_testing::RecordWriter writer(writing);
      for (int32_t id = 1; id <= kSlots; ++id) writer.Write(NewRecord(writing, id));
      writing.Destroy();  // The table closes: the walks below cache what they read, clean.
    }
    TZODAVECursor& cursor = Open(rig, /*physical=*/true, /*exclusive=*/false);
    cursor.ActivateFilter(cursor.AddFilter(filter, nullptr, false, {}, false, false, false, false));
    const TZODAVEBufferedFile& data = cursor.TableManager()->DataFile();
    const auto order = [&data] {
      std::vector<int32_t> numbers;
      for (const TZODAVEBuffer* b = data.FirstBuffer(); b != nullptr; b = b->NextBuffer()) {
        numbers.push_back(b->Number());
      }
      return numbers;
    };
    struct Outcome {
      std::vector<int32_t> ids;
      std::vector<int32_t> order;
      uint32_t hits = 0;
      uint32_t misses = 0;
      int64_t records_read = 0;
    };
    const auto size = static_cast<size_t>(cursor.RecordSize());
    // Walks forwards from the start after a backward walk, by GetNextRecord (most 0) or in runs of `most`.
    const auto walk = [&](int32_t most) {
      Walk(cursor, /*forwards=*/false);
      Outcome out;
      const uint32_t hits = data.CacheHits();
      const uint32_t misses = data.CacheMisses();
      const int64_t records_read = TZODAVECursor::RecordsReadByThread();
      std::vector<uint8_t> current(size, 0);
      std::vector<uint8_t> run(size * static_cast<size_t>(std::max(most, 1)), 0);
      cursor.SetToBegin();
      while (cursor.GetNextRecord(current.data()) == 0) {
        out.ids.push_back(IdOf(cursor, current.data()));
        if (most == 0) continue;
        for (int32_t read = cursor.ReadNextRecords(run.data(), most); read > 0;
             read = cursor.ReadNextRecords(run.data(), most)) {
          for (int32_t n = 0; n < read; ++n) {
            out.ids.push_back(IdOf(cursor, run.data() + static_cast<size_t>(n) * size));
          }
        }
      }
      out.order = order();
      out.hits = data.CacheHits() - hits;
      out.misses = data.CacheMisses() - misses;
      out.records_read = TZODAVECursor::RecordsReadByThread() - records_read;
      return out;
    };
    const Outcome steps = walk(0);
    ASSERT_FALSE(steps.ids.empty()) << filter;
    EXPECT_EQ(steps.misses, 0u) << filter;
    for (const int32_t most : {1, 3, 8, 64}) {
      SCOPED_TRACE(std::string(filter) + ", runs of " + std::to_string(most));
      const Outcome runs = walk(most);
      EXPECT_EQ(runs.ids, steps.ids);
      EXPECT_EQ(runs.order, steps.order);
      EXPECT_EQ(runs.hits, steps.hits);
      EXPECT_EQ(runs.misses, 0u);
      EXPECT_EQ(runs.records_read, steps.records_read);
    }
    cursor.Destroy();
  }
}

TEST(Navigation, PhysicalBookmarksCompareByNumber) {
  CursorRig rig;
  CreateTable(rig, false, false);
  TZODAVECursor& cursor = Open(rig, /*physical=*/true);
  ASSERT_EQ(cursor.BookmarkSize(), 4);
  // Byte-wise the little-endian 256 sorts before 2; as numbers it is after.
  struct Case {
    int32_t first;
    int32_t second;
    int32_t want;
  };
  const Case cases[] = {{2, 256, -1}, {256, 2, 1}, {7, 7, 0}, {-1, 1, -1}, {65536, 255, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " vs " + std::to_string(c.second));
    EXPECT_EQ(cursor.CompareBookmarks(reinterpret_cast<const uint8_t*>(&c.first),
                                      reinterpret_cast<const uint8_t*>(&c.second)),
              c.want);
  }
}

TEST(Navigation, PhysicalBookmarkComesBack) {
  CursorRig rig;
  CreateTable(rig, false, false);
  TZODAVECursor& cursor = Open(rig, /*physical=*/true);
  for (int32_t id = 1; id <= 6; ++id) WriteSlot(cursor, id * 100);
  cursor.ForceRefresh();
  cursor.SetToBegin();
  std::vector<uint8_t> buffer(static_cast<size_t>(cursor.RecordSize()), 0);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(cursor.GetNextRecord(buffer.data()), 0);
  int32_t bookmark = 0;
  cursor.GetBookmark(reinterpret_cast<uint8_t*>(&bookmark));
  EXPECT_EQ(bookmark, 4);
  cursor.SetToEnd();
  EXPECT_TRUE(cursor.SetToBookmark(reinterpret_cast<const uint8_t*>(&bookmark), false, false));
  ASSERT_EQ(cursor.GetCurrentRecord(buffer.data(), false), 0);
  EXPECT_EQ(IdOf(cursor, buffer.data()), 400);
  // A number beyond the file is clamped to its last slot: reached only with NearSet.
  const int32_t beyond = 99;
  EXPECT_FALSE(cursor.SetToBookmark(reinterpret_cast<const uint8_t*>(&beyond), false, false));
  EXPECT_EQ(cursor.PhysicalRecordNumber(), 6);
  EXPECT_TRUE(cursor.SetToBookmark(reinterpret_cast<const uint8_t*>(&beyond), true, false));
}

TEST(Navigation, LockingARecordAnotherCursorChanged) {
  CursorRig rig;
  CreateTable(rig, false, false);
  {
    TZODAVECursor& writer = Open(rig, /*physical=*/true);
    WriteSlot(writer, 1);
    WriteSlot(writer, 2);
    writer.CloseCursor();
  }
  TZODAVECursor& reader = Open(rig, /*physical=*/true, /*exclusive=*/false);
  TZODAVECursor& other = Open(rig, /*physical=*/true, /*exclusive=*/false);
  std::vector<uint8_t> seen(static_cast<size_t>(reader.RecordSize()), 0);
  reader.SetToBegin();
  ASSERT_EQ(reader.GetNextRecord(seen.data()), 0);
  // Unchanged: the lock is taken and stays.
  ASSERT_EQ(reader.GetCurrentRecord(seen.data(), true), 0);
  EXPECT_TRUE(reader.RecordIsLocked());
  reader.UnlockRecord(1);
  EXPECT_FALSE(reader.RecordIsLocked());

  // The other cursor rewrites record 1 (new hash) and flushes.
  other.WriteLockTable();
  TZODAVERecord* slot = nullptr;
  ASSERT_TRUE(other.GetRecord(1, false, false, kReadDirectionNone, slot));
  TMD5Digest hash;
  hash.A = 777;
  TZODAVECursor::PutRecordHash(slot->Buffer(), hash);
  slot->SetIsDirty(true);
  other.PutRecord(slot);
  other.FlushBuffers(true, false, false, false, false);
  other.WriteUnlockTable();

  EXPECT_EQ(EngineErrorOf([&] { reader.GetCurrentRecord(seen.data(), true); }), ZODAVE_KEYORRECDELETED);
  EXPECT_FALSE(reader.RecordIsLocked());
  // Read again, the record locks.
  ASSERT_EQ(reader.GetCurrentRecord(seen.data(), false), 0);
  ASSERT_EQ(reader.GetCurrentRecord(seen.data(), true), 0);
  EXPECT_TRUE(reader.RecordIsLocked());
  reader.UnlockRecord(1);
}

TEST(Navigation, CloneLeavesAutoIncrementNull) {
  CursorRig rig;
  CreateTable(rig, /*auto_inc_id=*/true, false);
  TZODAVECursor& cursor = Open(rig, /*physical=*/true);
  WriteSlot(cursor, 5, "Bolt");
  cursor.ForceRefresh();
  cursor.SetToBegin();
  ASSERT_EQ(cursor.GetNextRecord(nullptr), 0);
  std::vector<uint8_t> clone(static_cast<size_t>(cursor.RecordSize()), 0xAA);
  ASSERT_EQ(cursor.CloneCurrentRecord(clone.data()), 0);
  bool blank = false;
  cursor.GetField(1, clone.data(), blank, nullptr);
  EXPECT_TRUE(blank);
  std::vector<uint8_t> text(64, 0);
  cursor.GetField(2, clone.data(), blank, text.data());
  EXPECT_FALSE(blank);
  EXPECT_STREQ(reinterpret_cast<const char*>(text.data()), "Bolt");
  // A new record: no number, no RecordID, no status.
  EXPECT_EQ(TZODAVECursor::GetRecordNo(clone.data()), 0);
  EXPECT_EQ(TZODAVECursor::GetRecordID(clone.data()), 0);
  EXPECT_EQ(TZODAVECursor::GetRecordStatus(clone.data()), 0);
}

TEST(Navigation, IndexByName) {
  CursorRig rig;
  CreateTable(rig, false, /*by_name=*/true);
  TZODAVECursor& cursor = Open(rig, /*physical=*/false);
  struct Case {
    const char* name;
    uint16_t want_error;
    uint8_t want_pos;
  };
  const Case cases[] = {
      {"ByName", 0, 1},       {"BYNAME", 0, 1},  // Another letter case is the same index.
      {"NoSuchIndex", ZODAVE_INVALIDINDEXNAME, 1},  // Unknown: 10022, the index stays.
      {"", 0, 0},                                   // Empty: the primary index.
      {"byname", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EngineErrorOf([&] { cursor.SetIndexName(c.name); }), c.want_error);
    EXPECT_EQ(cursor.IndexPos(), c.want_pos);
    EXPECT_FALSE(cursor.RangeInEffect());
  }
  cursor.SetIndexPos(kPhysicalOrderPos);
  EXPECT_TRUE(cursor.IsPhysicalNavigation());
  EXPECT_EQ(cursor.BookmarkSize(), 4);
  cursor.SetIndexName("");
  EXPECT_EQ(cursor.IndexPos(), 0);
}

// Creates the table of the index tests: the integer field `first` (1) indexed by `first_index` (1) and the text
// "Name" (2, 20 characters) indexed by "ByName" (2), in small pages so that a few hundred records fill several leaves.
void CreateTwoIndexTable(CursorRig& rig, const char* first, const char* first_index) {
  using engine_testing::Field;
  TZODAVECursor& creator = rig.Cursor();
  creator.SetExclusive(true);
  std::vector<TZODAVEFieldDefinition> fields{Field(1, first, kDataTypeInteger), Field(2, "Name", kDataTypeString, 20)};
  TZODAVEIndexDefinitions indexes{};
  indexes[1] = engine_testing::Index(first_index, {1});
  indexes[2] = engine_testing::Index("ByName", {2});
  creator.CreateTable(0, 1, 0, false, "", "", 1024, 512, 0, nullptr, {}, {}, false, fields, 2, indexes, false);
  creator.Destroy();
}

// A table of 200 records with Qty 10, 20, .. 2000 and Name descending against Qty, keyed through the record
// writer in the primary index and in "ByQty" (1) and "ByName" (2); small pages give several leaves.
struct Indexed {
  static constexpr int32_t kCount = 200;
  CursorRig rig;
  TZODAVECursor* cursor = nullptr;
  std::unique_ptr<engine_testing::RecordWriter> writer;
  std::vector<int32_t> number_of_qty;  // Record number by Qty / 10.

  explicit Indexed(bool exclusive) {
    CreateTwoIndexTable(rig, "Qty", "ByQty");
    cursor = &Open(rig, /*physical=*/false, exclusive);
    writer = std::make_unique<engine_testing::RecordWriter>(*cursor);
    number_of_qty.resize(kCount + 1, 0);
    for (int32_t i = 1; i <= kCount; ++i) {
      number_of_qty[static_cast<size_t>(i)] = writer->Write(NewRecord(*cursor, i * 10, "n" + std::to_string(1000 - i)));
    }
    cursor->ForceRefresh();
    cursor->SetIndexPos(1);
  }
  // The ByQty key of a record with that Qty (RecordID 0: before every record of that Qty).
  TZODAVEKeyBuffer Key(int32_t qty) {
    TZODAVEKeyBuffer key{};
    const std::vector<uint8_t> record = NewRecord(*cursor, qty);
    cursor->GetKeyValues(record.data(), key.data());
    return key;
  }
  int32_t QtyHere() {
    std::vector<uint8_t> buffer(static_cast<size_t>(cursor->RecordSize()), 0);
    cursor->GetCurrentRecord(buffer.data(), false);
    return IdOf(*cursor, cursor->CurrentRecordBuffer());
  }
  void Range(int32_t from, int32_t to) {
    const std::vector<uint8_t> begin = NewRecord(*cursor, from);
    const std::vector<uint8_t> end = NewRecord(*cursor, to);
    cursor->SetRange(false, begin.data(), 1, end.data(), 1);
  }
};

TEST(Navigation, IndexOrderEdgeCases) {
  struct Case {
    const char* name;
    std::function<void(Indexed&)> check;
    bool shared = false;  // The cursor shares the table (a second cursor opens it too).
  };
  const Case cases[] = {
      {"FindKey nearest above every key: the last key at EOF, false",
       [](Indexed& t) {
         const TZODAVEKeyBuffer key = t.Key(99999);
         EXPECT_FALSE(t.cursor->FindKey(key.data(), true, false));
         EXPECT_TRUE(t.cursor->IsEOF());
         EXPECT_EQ(t.cursor->PhysicalRecordNumber(), t.number_of_qty[Indexed::kCount]);
       }},
      {"a range 10 .. 20 with K = 5: the range's first record, false",
       [](Indexed& t) {
         t.Range(10, 20);
         EXPECT_EQ(t.cursor->RecordCount(), 2);
         const TZODAVEKeyBuffer key = t.Key(5);
         EXPECT_FALSE(t.cursor->FindKey(key.data(), true, false));
         EXPECT_EQ(t.cursor->PhysicalRecordNumber(), t.number_of_qty[1]);
         EXPECT_EQ(t.cursor->RecordNumber(), 1);
       }},
      {"a range whose begin lies between two leaves starts on the right leaf's first key",
       [](Indexed& t) {
         ASSERT_TRUE(t.cursor->SetToRecordNumber(1));
         const int32_t on_first_leaf = t.cursor->CurrentPage()->NumberOfKeys();
         ASSERT_LT(on_first_leaf, Indexed::kCount);
         t.Range(on_first_leaf * 10 + 5, 99999);
         EXPECT_EQ(t.cursor->RecordCount(), Indexed::kCount - on_first_leaf);
         EXPECT_EQ(t.cursor->BeginSequenceNumber(), on_first_leaf + 1);
         t.cursor->SetToBegin();
         ASSERT_EQ(t.cursor->GetNextRecord(nullptr), 0);
         EXPECT_EQ(t.QtyHere(), (on_first_leaf + 1) * 10);
         EXPECT_EQ(t.cursor->RecordNumber(), 1);
       }},
      {"MoveBy -2^31 from the last record: the first at BOF",
       [](Indexed& t) {
         t.cursor->SetToEnd();
         ASSERT_EQ(t.cursor->GetPriorRecord(nullptr), 0);
         t.cursor->MoveBy(INT32_MIN);
         EXPECT_TRUE(t.cursor->IsBOF());
         EXPECT_FALSE(t.cursor->IsEOF());
         EXPECT_EQ(t.cursor->SequenceNumber(), 1);
         t.cursor->MoveBy(INT32_MAX);
         EXPECT_TRUE(t.cursor->IsEOF());
         EXPECT_EQ(t.cursor->SequenceNumber(), Indexed::kCount);
       }},
      {"switching the index keeps the record and drops the range",
       [](Indexed& t) {
         t.Range(500, 900);
         ASSERT_TRUE(t.cursor->SetToRecordNumber(3));
         const int32_t number = t.cursor->PhysicalRecordNumber();
         EXPECT_EQ(number, t.number_of_qty[52]);
         t.cursor->SetIndexName("byname");
         EXPECT_EQ(t.cursor->IndexPos(), 2);
         EXPECT_FALSE(t.cursor->RangeInEffect());
         EXPECT_EQ(t.cursor->RecordCount(), Indexed::kCount);
         EXPECT_EQ(t.cursor->PhysicalRecordNumber(), number);
         // Names run against Qty: Qty 520 is the 149th name.
         EXPECT_EQ(t.cursor->RecordNumber(), Indexed::kCount + 1 - 52);
         t.cursor->SetIndexPos(kPhysicalOrderPos);
         EXPECT_EQ(t.cursor->PhysicalRecordNumber(), number);
       }},
      {"SetToBookmark after its record was deleted: false on the next record; true with NearSet",
       [](Indexed& t) {
         ASSERT_TRUE(t.cursor->SetToRecordNumber(5));
         TZODAVEKeyBuffer bookmark{};
         t.cursor->GetBookmark(bookmark.data());
         t.writer->Delete(t.number_of_qty[5]);
         EXPECT_FALSE(t.cursor->SetToBookmark(bookmark.data(), false, false));
         EXPECT_EQ(t.QtyHere(), 60);
         EXPECT_TRUE(t.cursor->SetToBookmark(bookmark.data(), true, false));
         EXPECT_EQ(t.cursor->CompareBookmarks(bookmark.data(), bookmark.data()), 0);
       }},
      {"SetToCursor stands on the other cursor's record; 8710 once it is gone",
       [](Indexed& t) {
         TZODAVECursor& other = Open(t.rig, /*physical=*/false, /*exclusive=*/false);
         ASSERT_TRUE(other.SetToRecordNumber(7));
         t.cursor->SetToCursor(other);
         EXPECT_EQ(t.cursor->PhysicalRecordNumber(), t.number_of_qty[7]);
         EXPECT_EQ(t.QtyHere(), 70);
         t.writer->Delete(t.number_of_qty[7]);
         EXPECT_EQ(EngineErrorOf([&] { t.cursor->SetToCursor(other); }), ZODAVE_RECNOTFOUND);
       },
       /*shared=*/true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Indexed t(!c.shared);
    c.check(t);
    EXPECT_EQ(t.cursor->BorrowedPages(), 0);
  }
}

TEST(Navigation, AWalkInIndexOrderSeesTheLeafItStandsOnAsItIsNow) {
  // An exclusive cursor walks ByQty, stops on a key, writes keys into the leaf it stands on (behind its position,
  // ahead of it, its neighbours gone or moved), and walks on: every step reads the leaf as it is now, so the walk
  // returns the keys the table holds beyond the stop in order, and at each step the cursor's copy of its leaf gives
  // the record it stands on, its header agrees with the leaf, and the bookmark leads back to the record.
  struct Change {
    enum class Kind : uint8_t { kInsert, kDelete, kMove } kind;
    int32_t qty;
    int32_t to = 0;  // kMove: the new Qty.
  };
  struct Case {
    const char* name;
    bool forwards;
    int32_t stop;  // The Qty the walk stops on.
    std::vector<Change> changes;
  };
  using K = Change::Kind;
  const Case cases[] = {
      {"forwards: a key inserted ahead is met", true, 30, {{K::kInsert, 45}}},
      {"forwards: keys inserted behind shift the position and are not met", true, 30,
       {{K::kInsert, 15}, {K::kInsert, 25}, {K::kInsert, 5}}},
      {"forwards: the next keys deleted, one moved further on", true, 30,
       {{K::kDelete, 40}, {K::kDelete, 50}, {K::kMove, 60, 65}}},
      {"forwards: keys behind deleted, one ahead moved behind", true, 50,
       {{K::kDelete, 20}, {K::kDelete, 40}, {K::kMove, 70, 35}, {K::kInsert, 55}}},
      {"backwards: a key inserted ahead is met, one behind is not", false, 60,
       {{K::kInsert, 45}, {K::kInsert, 65}}},
      {"backwards: the next keys deleted, one behind moved ahead", false, 60,
       {{K::kDelete, 50}, {K::kDelete, 40}, {K::kMove, 90, 25}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Indexed t(/*exclusive=*/true);
    TZODAVECursor& cursor = *t.cursor;
    std::vector<uint8_t> buffer(static_cast<size_t>(cursor.RecordSize()), 0);
    const auto step = [&] {
      return c.forwards ? cursor.GetNextRecord(buffer.data()) : cursor.GetPriorRecord(buffer.data());
    };
    // The copy's record and header against the leaf in the cache; every fourth step the bookmark's way back (which
    // stands on the key anew).
    int32_t steps = 0;
    const auto check_position = [&] {
      const TZODAVEPage& copy = *cursor.CurrentPage();
      EXPECT_EQ(copy.GetRecordNumber(cursor.CurKeyCounter()), cursor.PhysicalRecordNumber());
      {
        TZODAVEPageHandle leaf(cursor);
        ASSERT_TRUE(leaf.Get(copy.Number()));
        EXPECT_EQ(copy.NumberOfKeys(), leaf->NumberOfKeys());
        EXPECT_EQ(copy.RightNumber(), leaf->RightNumber());
        EXPECT_EQ(copy.LeftNumber(), leaf->LeftNumber());
        EXPECT_EQ(std::memcmp(copy.GetKey(cursor.CurKeyCounter()), leaf->GetKey(cursor.CurKeyCounter()),
                              static_cast<size_t>(leaf->KeySize())),
                  0);
      }
      if (++steps % 4 != 0) return;
      const int32_t number = cursor.PhysicalRecordNumber();
      TZODAVEKeyBuffer bookmark{};
      cursor.GetBookmark(bookmark.data());
      ASSERT_TRUE(cursor.SetToBookmark(bookmark.data(), false, false));
      EXPECT_EQ(cursor.PhysicalRecordNumber(), number);
    };
    std::multiset<int32_t> model;
    for (int32_t i = 1; i <= Indexed::kCount; ++i) model.insert(i * 10);
    if (c.forwards) {
      cursor.SetToBegin();
    } else {
      cursor.SetToEnd();
    }
    // To the stop, step by step within the leaf.
    for (;;) {
      ASSERT_EQ(step(), 0);
      check_position();
      if (IdOf(cursor, buffer.data()) == c.stop) break;
    }
    const int32_t leaf = cursor.CurrentPage()->Number();
    for (const Change& change : c.changes) {
      const int32_t at = change.qty / 10;
      switch (change.kind) {
        case K::kInsert:
          t.writer->Write(NewRecord(cursor, change.qty));
          model.insert(change.qty);
          break;
        case K::kDelete:
          t.writer->Delete(t.number_of_qty[static_cast<size_t>(at)]);
          model.erase(model.find(change.qty));
          break;
        case K::kMove:
          t.writer->Modify(t.number_of_qty[static_cast<size_t>(at)], NewRecord(cursor, change.to));
          model.erase(model.find(change.qty));
          model.insert(change.to);
          break;
      }
    }
    std::vector<int32_t> want;
    if (c.forwards) {
      for (auto it = model.upper_bound(c.stop); it != model.end(); ++it) want.push_back(*it);
    } else {
      for (auto it = model.lower_bound(c.stop); it != model.begin();) want.push_back(*--it);
    }
    std::vector<int32_t> walked;
    bool left_the_leaf = false;
    while (step() == 0) {
      walked.push_back(IdOf(cursor, buffer.data()));
      if (cursor.CurrentPage()->Number() != leaf) left_the_leaf = true;
      check_position();
      ASSERT_LE(walked.size(), model.size());
    }
    EXPECT_EQ(walked, want);
    // Forwards the walk crosses into the next leaf; backwards it ends on the first.
    EXPECT_EQ(left_the_leaf, c.forwards);
    EXPECT_EQ(cursor.BorrowedPages(), 0);
  }
}

TEST(Navigation, ReadAheadCounts) {
  // Six slots, the third deleted (still walked in physical order); the cursor on slot `on`.
  struct Case {
    const char* name;
    bool physical;
    int32_t on;  // Physical: the record number; index order: the ordinal.
    int32_t max_records;
    uint8_t direction;
    int32_t read_ahead_records;
    int32_t want;
  };
  const Case cases[] = {
      {"physical forwards: the slots after the record", true, 2, 10, kReadDirectionForward, 1, 4},
      {"physical forwards, at most max_records", true, 2, 2, kReadDirectionForward, 1, 2},
      {"physical backwards from the first: at least 1", true, 1, 10, kReadDirectionBackward, 1, 1},
      {"physical backwards", true, 5, 10, kReadDirectionBackward, 1, 4},
      {"never fewer than ReadAheadRecords", true, 6, 10, kReadDirectionForward, 8, 8},
      {"index order forwards: the current entry and those whose numbers run on", false, 1, 10, kReadDirectionForward, 1, 6},
      {"index order backwards from the last", false, 5, 3, kReadDirectionBackward, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CursorRig rig;
    CreateTable(rig, false, false);
    TZODAVECursor& cursor = Open(rig, c.physical);
    engine_testing::RecordWriter writer(cursor);
    for (int32_t id = 1; id <= 6; ++id) writer.Write(NewRecord(cursor, id));
    if (c.physical) {
      writer.Delete(3);
      cursor.ForceRefresh();
      const int32_t bookmark = c.on;
      ASSERT_TRUE(cursor.SetToBookmark(reinterpret_cast<const uint8_t*>(&bookmark), false, false));
    } else {
      cursor.ForceRefresh();
      ASSERT_TRUE(cursor.SetToRecordNumber(c.on));
    }
    cursor.SetReadAheadRecords(c.read_ahead_records);
    EXPECT_EQ(cursor.GetReadAheadCount(c.max_records, c.direction), c.want);
  }
}

// A cursor standing on a key found from the root keeps the leaf's header and that entry only; the read-ahead still
// counts the whole run of record numbers around it, in the leaf the cache holds. The IDs are written so that the
// one leaf of the index ByID runs through the slots 1-4 (IDs 1-4), 8-9 (IDs 5, 6), 5-7 (IDs 10-12) and 10-12 (IDs
// 20-22); a Locate by Name searches the index ByName, then stands on the record's key in the active index ByID.
TEST(Navigation, ReadAheadCountsTheRunAroundAKeyFoundFromTheRoot) {
  struct Case {
    int32_t id;        // The record located.
    int32_t forwards;  // The run from its entry on, forwards and backwards (at most 10).
    int32_t backwards;
  };
  const Case cases[] = {{1, 4, 1}, {2, 3, 2}, {4, 1, 4}, {5, 2, 1}, {6, 1, 2}, {11, 2, 2}, {20, 3, 1}, {22, 1, 3}};
  CursorRig rig;
  CreateTwoIndexTable(rig, "ID", "ByID");
  TZODAVECursor& cursor = Open(rig, /*physical=*/false);
  engine_testing::RecordWriter writer(cursor);
  for (const int32_t id : {1, 2, 3, 4, 10, 11, 12, 5, 6, 20, 21, 22}) {
    writer.Write(NewRecord(cursor, id, "n" + std::to_string(id)));
  }
  cursor.ForceRefresh();
  cursor.SetIndexPos(1);
  cursor.SetReadAheadRecords(1);
  TZODAVEKeyFields by_name{};
  by_name[0] = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // Somewhere else first, so that the copy held another entry of the leaf.
    cursor.SetToEnd();
    std::vector<uint8_t> search = NewRecord(cursor, 0, "n" + std::to_string(c.id));
    std::vector<uint8_t> found(static_cast<size_t>(cursor.RecordSize()), 0);
    ASSERT_TRUE(cursor.Locate(1, by_name, search.data(), /*is_case_insensitive=*/false, 0, found.data()));
    ASSERT_EQ(IdOf(cursor, found.data()), c.id);
    EXPECT_EQ(cursor.GetReadAheadCount(10, kReadDirectionForward), c.forwards);
    EXPECT_EQ(cursor.GetReadAheadCount(10, kReadDirectionBackward), c.backwards);
    EXPECT_EQ(cursor.GetReadAheadCount(2, kReadDirectionForward), std::min(c.forwards, 2));
  }
  EXPECT_EQ(cursor.BorrowedPages(), 0);
}

TEST(Navigation, AWalkReadsRunsOfSlotsFromTheFileAndTheRestFromTheCache) {
  // A shared cursor walks 300 records with a cold cache: a miss reads the slots the walk reaches next in one file
  // access, so the data file is read (and the table's read lock taken) for a small part of the records only, in
  // both orders and both directions.
  constexpr int32_t kRecords = 300;
  struct Case {
    const char* name;
    bool physical;
    bool forwards;
  };
  const Case cases[] = {
      {"physical order forwards", true, true},
      {"physical order backwards", true, false},
      {"index order forwards", false, true},
      {"index order backwards", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CursorRig rig;
    CreateTable(rig, false, false);
    {
      TZODAVECursor& writing = Open(rig, c.physical);
      engine_testing::RecordWriter writer(writing);
      for (int32_t id = 1; id <= kRecords; ++id) writer.Write(NewRecord(writing, id));
      writing.Destroy();  // The table closes: its cache goes with it.
    }
    TZODAVECursor& cursor = Open(rig, c.physical, /*exclusive=*/false);
    const int reads_before = rig.fault.CallCount(TZODAVEOSCall::kRead);
    const int locks_before = rig.fault.CallCount(TZODAVEOSCall::kLock);

    std::vector<uint8_t> buffer(static_cast<size_t>(cursor.RecordSize()), 0);
    std::vector<int32_t> ids;
    if (c.forwards) {
      cursor.SetToBegin();
    } else {
      cursor.SetToEnd();
    }
    while ((c.forwards ? cursor.GetNextRecord(buffer.data()) : cursor.GetPriorRecord(buffer.data())) == 0) {
      ids.push_back(IdOf(cursor, buffer.data()));
    }
    std::vector<int32_t> want(kRecords);
    for (int32_t i = 0; i < kRecords; ++i) want[static_cast<size_t>(i)] = c.forwards ? i + 1 : kRecords - i;
    EXPECT_EQ(ids, want);
    // The cache was cold: the walk read the file and took the lock, but for a small part of the records only.
    const int reads = rig.fault.CallCount(TZODAVEOSCall::kRead) - reads_before;
    const int locks = rig.fault.CallCount(TZODAVEOSCall::kLock) - locks_before;
    EXPECT_GE(reads, 1);
    EXPECT_GE(locks, 1);
    EXPECT_LE(reads, kRecords / 10) << reads << " reads, " << locks << " locks";
    EXPECT_LE(locks, kRecords / 10) << reads << " reads, " << locks << " locks";
    cursor.Destroy();
  }
}

TEST(Navigation, AWalkInPhysicalOrderAsksForTheRecordsAheadOfItsReads) {
  // A walk over cached records asks the data cache, at each read, for the record a few slots on (so that its object
  // is at hand when the walk gets there): in physical order nearly every record is asked for once before its read,
  // in either direction, and the walk reads the same records as ever. Index order steps through keys, not slots,
  // and asks for none.
  constexpr int32_t kRecords = 300;
  constexpr int32_t kSlotsAhead = 8;  // As far ahead as the walk asks, at most.
  struct Case {
    const char* name;
    bool physical;
    bool forwards;
    bool asks;
  };
  const Case cases[] = {
      {"physical order forwards", true, true, true},
      {"physical order backwards", true, false, true},
      {"index order forwards", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CursorRig rig;
    CreateTable(rig, false, false);
    {
      TZODAVECursor& writing = Open(rig, c.physical);
      engine_testing::RecordWriter writer(writing);
      for (int32_t id = 1; id <= kRecords; ++id) writer.Write(NewRecord(writing, id));
      writing.Destroy();
    }
    TZODAVECursor& cursor = Open(rig, c.physical);
    std::vector<uint8_t> buffer(static_cast<size_t>(cursor.RecordSize()), 0);
    const auto walk = [&] {
      std::vector<int32_t> ids;
      if (c.forwards) {
        cursor.SetToBegin();
      } else {
        cursor.SetToEnd();
      }
      while ((c.forwards ? cursor.GetNextRecord(buffer.data()) : cursor.GetPriorRecord(buffer.data())) == 0) {
        ids.push_back(IdOf(cursor, buffer.data()));
      }
      return ids;
    };
    std::vector<int32_t> want(kRecords);
    for (int32_t i = 0; i < kRecords; ++i) want[static_cast<size_t>(i)] = c.forwards ? i + 1 : kRecords - i;
    EXPECT_EQ(walk(), want);  // The first walk fills the cache.
    const TZODAVEBufferedFile& data = cursor.TableManager()->DataFile();
    const uint32_t misses_before = data.CacheMisses();
    const uint64_t asked_before = data.Prefetches();
    EXPECT_EQ(walk(), want);
    EXPECT_EQ(data.CacheMisses(), misses_before);  // Every record was cached: the walk read nothing.
    const uint64_t asked = data.Prefetches() - asked_before;
    if (c.asks) {
      // Each read asks for the slot kSlotsAhead on; the last reads' slots lie past the file's end.
      EXPECT_GE(asked, static_cast<uint64_t>(kRecords - kSlotsAhead));
      EXPECT_LE(asked, static_cast<uint64_t>(kRecords + 2));
    } else {
      EXPECT_EQ(asked, 0u);
    }
    cursor.Destroy();
  }
}

TEST(Navigation, RunsOfRecordsAreReadInPhysicalOrderOnly) {
  Indexed t(/*exclusive=*/true);
  TZODAVECursor& cursor = *t.cursor;
  std::vector<uint8_t> run(static_cast<size_t>(cursor.RecordSize()) * 4, 0);
  cursor.SetToBegin();
  ASSERT_EQ(cursor.GetNextRecord(run.data()), 0);
  EXPECT_EQ(IdOf(cursor, run.data()), 10);
  // In index order the moves are GetNextRecord's: nothing read, the cursor where it was.
  EXPECT_EQ(cursor.ReadNextRecords(run.data(), 4), 0);
  EXPECT_EQ(IdOf(cursor, run.data()), 10);
  ASSERT_EQ(cursor.GetNextRecord(run.data()), 0);
  EXPECT_EQ(IdOf(cursor, run.data()), 20);
  // The same records in physical order come in runs.
  cursor.SetIndexPos(kPhysicalOrderPos);
  cursor.SetToBegin();
  ASSERT_EQ(cursor.GetNextRecord(run.data()), 0);
  ASSERT_EQ(cursor.ReadNextRecords(run.data(), 4), 4);
  EXPECT_EQ(IdOf(cursor, run.data() + static_cast<size_t>(cursor.RecordSize()) * 3), 50);
}

}  // namespace
}  // namespace orvelle::db
