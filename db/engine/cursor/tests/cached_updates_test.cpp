// Cached updates: the cache of a ranged and filtered cursor holds exactly what the cursor shows, with its indexes;
// changes, deletions and additions made in the cache reach the table (an addition deleted again does not); a
// change that another session made meanwhile fails with 8708 and OnCacheError decides (0 raise, 1 silent abort,
// 2 retry after the handler mended the record, 3 skip) while seeing the table's current record; closing the cursor
// ends the cache's session.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/item_table.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/session/session_manager.h"
#include "db/lib/base/engine_error.h"
#include "db/lib/base/little_endian.h"
#include "db/lib/crypto/md5.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::db {
namespace {

using engine_testing::AppendItem;
using engine_testing::CreateItemTable;
using engine_testing::CursorRig;
using engine_testing::Item;
using engine_testing::OpenItemTable;
using engine_testing::ReadItem;
using engine_testing::ReadItems;
using Bytes = std::vector<uint8_t>;

std::vector<Item> Stock() {
  std::vector<Item> items;
  const char* const names[] = {"ash", "beech", "cedar", "elm", "fir", "hazel", "larch", "maple", "oak", "yew"};
  for (int32_t id = 1; id <= 10; ++id) {
    std::optional<std::string> note;
    if (id % 3 == 0) note = std::string(static_cast<std::size_t>(id) * 100, static_cast<char>('a' + id));
    items.push_back({id, names[id - 1], id * 1.25, note});
  }
  return items;
}

// "stock" with the items above, and a shared cursor on it.
struct CacheRig : CursorRig {
  TZODAVECursor* source = nullptr;
  CacheRig() {
    CreateItemTable(*this, "stock");
    TZODAVECursor& filler = OpenItemTable(*this, "stock");
    for (const Item& item : Stock()) AppendItem(filler, item);
    filler.Destroy();
    source = &OpenItemTable(*this, "stock", /*exclusive=*/false);
  }
};

// Positions cursor on the item and returns its record (read for an edit when lock_it).
Bytes FindItem(TZODAVECursor& cursor, int32_t id, bool lock_it) {
  Bytes record(static_cast<std::size_t>(cursor.RecordSize()), 0);
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == 0) {
    if (ReadItem(cursor, record).id == id) {
      if (lock_it) {
        EXPECT_EQ(cursor.GetCurrentRecord(record.data(), true), 0);
      }
      return record;
    }
  }
  ADD_FAILURE() << "no item " << id;
  return record;
}

void ChangeItem(TZODAVECursor& cursor, const Item& item) {
  Bytes record = FindItem(cursor, item.id, /*lock_it=*/true);
  engine_testing::PutItem(cursor, record, item);
  cursor.ModifyRecord(record.data());
  cursor.FreeAllBlobs(true, true);
}

void DeleteItem(TZODAVECursor& cursor, int32_t id) {
  Bytes record = FindItem(cursor, id, /*lock_it=*/false);
  cursor.DeleteRecord(record.data());
}

std::vector<Item> Sorted(std::vector<Item> items) {
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.id < b.id; });
  return items;
}

TEST(CachedUpdates, TheCacheHoldsWhatARangedAndFilteredCursorShows) {
  CacheRig rig;
  TZODAVECursor& source = *rig.source;
  source.SetIndexName("ByName");
  // Names from "beech" to "oak" (beech .. oak, eight items), and a price above 4: beech (2.5) and cedar (3.75) are
  // out, elm, fir, hazel, larch, maple and oak are in.
  Bytes begin(static_cast<std::size_t>(source.RecordSize()), 0);
  Bytes end(static_cast<std::size_t>(source.RecordSize()), 0);
  engine_testing::PutItem(source, begin, {0, "beech", std::nullopt, std::nullopt});
  engine_testing::PutItem(source, end, {0, "oak", std::nullopt, std::nullopt});
  source.SetRange(false, begin.data(), 1, end.data(), 1);
  source.ActivateFilter(source.AddFilter("Price > 4", nullptr, false, nullptr, false, false, false, false));
  const std::vector<Item> shown = ReadItems(source);
  ASSERT_EQ(shown.size(), 6u);
  EXPECT_EQ(shown.front().name, "elm");
  EXPECT_EQ(shown.back().name, "oak");

  TZODAVECursor& cache = source.GetCachedUpdatesCursor();
  EXPECT_EQ(cache.IndexName(), "ByName");
  EXPECT_EQ(ReadItems(cache), shown);
  // The same indexes, the same RecordIDs and hashes, and each record remembers its slot in the table.
  EXPECT_EQ(cache.IndexCount(), source.IndexCount());
  EXPECT_EQ(cache.GetIndexDefinition(1).IndexName, "ByName");
  Bytes record(static_cast<std::size_t>(cache.RecordSize()), 0);
  cache.SetToBegin();
  while (cache.GetNextRecord(record.data()) == 0) {
    const Item item = ReadItem(cache, record);
    Bytes original = FindItem(source, item.id, false);
    EXPECT_EQ(TZODAVECursor::GetRecordID(record.data()), TZODAVECursor::GetRecordID(original.data()));
    EXPECT_TRUE(SameMD5Digest(TZODAVECursor::GetRecordHash(record.data()),
                              TZODAVECursor::GetRecordHash(original.data())));
    EXPECT_EQ(TZODAVECursor::GetRecordNo(record.data()), item.id);  // Slot n holds item n.
  }
  // A second call keeps the cache table and fills it again from the cursor's present view.
  source.DropFilter(0);
  TZODAVECursor& again = source.GetCachedUpdatesCursor();
  EXPECT_EQ(&again, &cache);
  EXPECT_EQ(ReadItems(again), ReadItems(source));
}

TEST(CachedUpdates, ChangesDeletionsAndAdditionsReachTheTable) {
  CacheRig rig;
  TZODAVECursor& cache = rig.source->GetCachedUpdatesCursor();
  std::vector<Item> model = Stock();
  ChangeItem(cache, {3, "cedar", 99.0, "a new note"});
  ChangeItem(cache, {6, "hornbeam", 7.5, std::nullopt});
  DeleteItem(cache, 9);
  DeleteItem(cache, 1);
  AppendItem(cache, {11, "rowan", 0.5, "added"});
  AppendItem(cache, {12, "gone", 1.0, std::nullopt});
  DeleteItem(cache, 12);  // Added and deleted again: nothing reaches the table.
  model[2] = {3, "cedar", 99.0, "a new note"};
  model[5] = {6, "hornbeam", 7.5, model[5].note};  // PutItem leaves the memo as it was.
  model.erase(model.begin() + 8);
  model.erase(model.begin());
  model.push_back({11, "rowan", 0.5, "added"});

  rig.source->OnCacheError = [&](int32_t record_number, int32_t, uint8_t*, uint8_t*, const std::exception& e,
                                 uint8_t operation_type, bool, uint8_t&) {
    ADD_FAILURE() << "record " << record_number << " operation " << int(operation_type) << ": " << e.what();
  };
  cache.ApplyCachedUpdatesToCursor(*rig.source, false);
  rig.source->SetIndexName("");
  EXPECT_EQ(Sorted(ReadItems(*rig.source)), Sorted(model));
  TZODAVECursor& verifier = rig.Cursor("stock");
  rig.source->Destroy();
  verifier.SetExclusive(true);
  EXPECT_TRUE(verifier.RepairTable(/*verify_only=*/true, false, false, false, false, false));
}

// What the handler did with the failure of a change that another session made meanwhile.
struct HandlerCase {
  const char* name;
  uint8_t response;
  std::optional<uint16_t> error;          // The error the apply ends with (none: it completes).
  bool aborts = false;                    // It ends with the silent abort.
  std::optional<double> price_of_four;    // Item 4's price in the table afterwards.
  int calls = 1;                          // Handler calls.
};

TEST(CachedUpdates, OnCacheErrorDecidesAboutARecordChangedMeanwhile) {
  const std::vector<HandlerCase> cases = {
      {"0 raises the error again", 0, ZODAVE_KEYORRECDELETED, false, 44.0},
      {"1 aborts silently", 1, std::nullopt, true, 44.0},
      {"2 retries after the handler mended the record", 2, std::nullopt, false, 4.5},
      {"3 skips the record and goes on", 3, std::nullopt, false, 44.0},
  };
  for (const HandlerCase& c : cases) {
    SCOPED_TRACE(c.name);
    CacheRig rig;
    TZODAVECursor& cache = rig.source->GetCachedUpdatesCursor();
    ChangeItem(cache, {4, "elm", 4.5, std::nullopt});
    ChangeItem(cache, {7, "larch", 70.0, std::nullopt});  // After item 4 in the cache: applied unless ended.
    // Another session changes item 4 in the table after the cache was filled.
    TZODAVESessionManager& other_session = rig.engine.StartSession();
    TZODAVEDatabaseManager& other_database = other_session.OpenDatabase("shop", rig.dir.path(), false);
    TZODAVECursor& other = TZODAVECursor::Create(other_database);
    other.SetTableName("stock");
    other.OpenCursor();
    ChangeItem(other, {4, "elm", 44.0, std::nullopt});
    other.Destroy();

    int calls = 0;
    rig.source->OnCacheError = [&](int32_t record_number, int32_t record_size, uint8_t* record_buffer,
                                   uint8_t* old_record_buffer, const std::exception& e, uint8_t operation_type,
                                   bool retrying, uint8_t& response) {
      ++calls;
      EXPECT_EQ(record_number, 4);
      EXPECT_EQ(record_size, rig.source->RecordSize());
      EXPECT_EQ(operation_type, TZODAVECursor::utUpdate);
      EXPECT_FALSE(retrying);
      const auto* engine_error = dynamic_cast<const EZODAVEEngineError*>(&e);
      ASSERT_NE(engine_error, nullptr);
      EXPECT_EQ(engine_error->ErrorCode(), ZODAVE_KEYORRECDELETED);
      // The handler sees the table's current record and the cache's record.
      Bytes old_record(old_record_buffer, old_record_buffer + record_size);
      EXPECT_EQ(ReadItem(*rig.source, old_record).price, 44.0);
      Bytes new_record(record_buffer, record_buffer + record_size);
      EXPECT_EQ(ReadItem(*rig.source, new_record).price, 4.5);
      if (c.response == 2) {
        // Mended: the change is meant for the record as it stands now.
        TZODAVECursor::PutRecordHash(record_buffer, TZODAVECursor::GetRecordHash(old_record_buffer));
      }
      response = c.response;
    };
    bool aborted = false;
    std::optional<uint16_t> error;
    try {
      cache.ApplyCachedUpdatesToCursor(*rig.source, false);
    } catch (const rtl::EAbort&) {
      aborted = true;
    } catch (const EZODAVEEngineError& e) {
      error = e.ErrorCode();
    }
    EXPECT_EQ(aborted, c.aborts);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(calls, c.calls);
    Bytes four = FindItem(*rig.source, 4, false);
    EXPECT_EQ(ReadItem(*rig.source, four).price, c.price_of_four);
    Bytes seven = FindItem(*rig.source, 7, false);
    const bool ended = c.aborts || c.error.has_value();
    EXPECT_EQ(ReadItem(*rig.source, seven).price, ended ? 7 * 1.25 : 70.0);
  }
}

TEST(CachedUpdates, AnAdditionRetriedAfterTheHandlerMendedItKeepsItsMemo) {
  CacheRig rig;
  TZODAVECursor& cache = rig.source->GetCachedUpdatesCursor();
  AppendItem(cache, {20, "rowan", 0.5, "the memo of the addition"});
  // Another session adds an item with ID 20 meanwhile: the addition violates the primary index.
  TZODAVESessionManager& other_session = rig.engine.StartSession();
  TZODAVEDatabaseManager& other_database = other_session.OpenDatabase("shop", rig.dir.path(), false);
  TZODAVECursor& other = TZODAVECursor::Create(other_database);
  other.SetTableName("stock");
  other.OpenCursor();
  AppendItem(other, {20, "sorb", 2.0, std::nullopt});
  other.Destroy();
  std::vector<bool> retries;
  rig.source->OnCacheError = [&](int32_t record_number, int32_t, uint8_t* record_buffer, uint8_t* old_record_buffer,
                                 const std::exception& e, uint8_t operation_type, bool retrying, uint8_t& response) {
    retries.push_back(retrying);
    EXPECT_EQ(record_number, 0);
    EXPECT_EQ(operation_type, TZODAVECursor::utInsert);
    const auto* engine_error = dynamic_cast<const EZODAVEEngineError*>(&e);
    ASSERT_NE(engine_error, nullptr);
    EXPECT_EQ(engine_error->ErrorCode(), ZODAVE_KEYVIOL);
    // The old-record buffer holds a copy of the addition.
    Bytes copy(old_record_buffer, old_record_buffer + rig.source->RecordSize());
    EXPECT_EQ(ReadItem(*rig.source, copy).id, 20);
    uint8_t id[4];
    PutLittleEndian<int32_t>(id, 21);
    rig.source->PutField(engine_testing::kItemID, record_buffer, id);
    response = 2;
  };
  cache.ApplyCachedUpdatesToCursor(*rig.source, false);
  EXPECT_EQ(retries, std::vector<bool>{false});
  Bytes added = FindItem(*rig.source, 21, false);
  EXPECT_EQ(ReadItem(*rig.source, added), (Item{21, "rowan", 0.5, "the memo of the addition"}));
}

TEST(CachedUpdates, ClosingTheCursorEndsTheCacheSession) {
  CacheRig rig;
  const int32_t sessions = rig.engine.SessionCount();
  TZODAVECursor& cache = rig.source->GetCachedUpdatesCursor();
  EXPECT_TRUE(cache.CachedUpdates());
  EXPECT_TRUE(cache.IsOpen());
  EXPECT_EQ(rig.source->CacheCursor(), &cache);
  EXPECT_EQ(rig.engine.SessionCount(), sessions + 1);
  rig.source->CloseCursor();
  EXPECT_EQ(rig.engine.SessionCount(), sessions);
  EXPECT_EQ(rig.source->CacheCursor(), nullptr);
  // Opened again, the cursor makes a new cache on demand.
  rig.source->OpenCursor();
  EXPECT_EQ(ReadItems(rig.source->GetCachedUpdatesCursor()).size(), Stock().size());
  EXPECT_EQ(rig.engine.SessionCount(), sessions + 1);
  rig.source->Destroy();
  EXPECT_EQ(rig.engine.SessionCount(), sessions);
}

}  // namespace
}  // namespace orvelle::db
