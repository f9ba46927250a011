// The heap room of an index's cached pages follows their entries through a load and deletes: no page holds more than
// twice its entries' bytes (or a small floor), however it got there - filled entry by entry, cut in two by a split,
// emptied by deletes - and a load in key order, whose split pages keep half of their entries for good, holds little
// more room than entries. The room is read from the index file's cache after each step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/tablemanager/table_manager.h"
#include "db/engine/tables/index_file.h"
#include "db/engine/tables/index_page.h"

namespace orvelle::db {
namespace {

using engine_testing::CursorRig;
using engine_testing::Field;
using engine_testing::Index;

constexpr int32_t kIndexPageRoomRecords = 6'000;
// A page's entries may keep this much room whatever they hold.
constexpr int64_t kRoomAlwaysKept = 256;

// A table "items" (ID integer with a unique primary index, Name string with the secondary index ByName, not
// unique), open exclusively, with 1 KB index pages and an index cache of `index_pages` pages.
struct IndexPageRoomItems {
  CursorRig rig;
  TZODAVECursor* cursor = nullptr;

  explicit IndexPageRoomItems(uint32_t index_pages) {
    rig.engine.Settings().MaxIndexBufferCount = index_pages;
    rig.engine.Settings().MaxIndexBufferSize = index_pages * 1024;
    TZODAVECursor& creator = rig.Cursor("items");
    creator.SetExclusive(true);
    std::vector<TZODAVEFieldDefinition> fields{Field(1, "ID", kDataTypeInteger),
                                               Field(2, "Name", kDataTypeString, 20)};
    TZODAVEIndexDefinitions indexes{};
    indexes[0] = Index("", {1}, true);
    indexes[1] = Index("ByName", {2}, false);
    creator.CreateTable(0, 1, 0, false, "", "", 1024, 512, 0, nullptr, {}, {}, false, fields, 1, indexes, false);
    creator.Destroy();
    cursor = &rig.Cursor("items");
    cursor->SetExclusive(true);
    cursor->OpenCursor();
  }
  void Append(int32_t id) {
    std::vector<uint8_t> record(static_cast<std::size_t>(cursor->RecordSize()), 0);
    cursor->InitRecord(record.data());
    cursor->PutField(1, record.data(), reinterpret_cast<const uint8_t*>(&id));
    // Names in the order of the IDs, so that both indexes grow at their end when the IDs come in order.
    std::string value = std::to_string(id);
    value.insert(0, 8 - value.size(), '0');
    value.resize(static_cast<std::size_t>(cursor->GetFieldDefinition(2).DataSize), '\0');
    cursor->PutField(2, record.data(), reinterpret_cast<const uint8_t*>(value.data()));
    cursor->AppendRecord(record.data(), /*refresh_filter=*/false);
  }
  // Deletes every record whose ID is not a multiple of `kept_every` (a walk in physical order, which stands on
  // the deleted slots); the records left.
  int32_t DeleteAllBut(int32_t kept_every) {
    std::vector<uint8_t> record(static_cast<std::size_t>(cursor->RecordSize()), 0);
    cursor->SetIndexPos(kPhysicalOrderPos);
    cursor->SetToBegin();
    int32_t left = 0;
    while (cursor->GetNextRecord(record.data()) == 0) {
      int32_t id = 0;
      bool is_blank = false;
      cursor->GetField(1, record.data(), is_blank, reinterpret_cast<uint8_t*>(&id));
      if (id % kept_every == 0) {
        ++left;
      } else {
        cursor->DeleteRecord(record.data(), /*refresh_filter=*/false);
      }
    }
    return left;
  }
};

struct Room {
  int64_t pages = 0;
  int64_t entry_bytes = 0;  // Size of every cached page.
  int64_t room = 0;         // Room of every cached page.
  int64_t over = 0;         // Pages holding more room than twice their entries and the floor.
};

Room RoomOfPages(TZODAVECursor& cursor) {
  Room room;
  for (const TZODAVEBuffer* buffer = cursor.TableManager()->IndexFile().FirstBuffer(); buffer != nullptr;
       buffer = buffer->NextBuffer()) {
    ++room.pages;
    room.entry_bytes += buffer->Size();
    room.room += buffer->Room();
    if (buffer->Room() > kRoomAlwaysKept && buffer->Room() > 2 * int64_t{buffer->Size()}) ++room.over;
  }
  return room;
}

TEST(IndexPageRoom, FollowsTheEntriesThroughLoadsAndDeletes) {
  struct Order {
    const char* name;
    int32_t (*id)(int32_t i);  // The ID of the i-th record appended.
    double most_room;          // Room over entry bytes after the load with every page cached, at most.
  };
  const Order orders[] = {
      // Split pages keep half their entries and take no more: the room is the entries' and the last pages'.
      {"in key order", [](int32_t i) { return i; }, 1.15},
      // Pages between half and fully filled, each with room for at most a full page's entries.
      {"shuffled", [](int32_t i) { return static_cast<int32_t>(int64_t{i} * 7919 % kIndexPageRoomRecords); }, 1.6},
  };
  // Every page cached, or the engine's default of 64 KB (pages leave the cache and their buffers start others).
  for (const uint32_t cached_pages : {1u << 16, 64u}) {
    for (const Order& order : orders) {
      SCOPED_TRACE(testing::Message() << order.name << ", a cache of " << cached_pages << " pages");
      IndexPageRoomItems items(cached_pages);
      for (int32_t i = 0; i < kIndexPageRoomRecords; ++i) items.Append(order.id(i));
      const Room loaded = RoomOfPages(*items.cursor);
      ASSERT_GE(loaded.pages, std::min<int64_t>(cached_pages, 200));
      EXPECT_EQ(loaded.over, 0) << loaded.pages << " pages";
      if (loaded.pages < cached_pages) {
        EXPECT_LE(static_cast<double>(loaded.room), order.most_room * static_cast<double>(loaded.entry_bytes))
            << loaded.room << " bytes of room for " << loaded.entry_bytes << " bytes of entries";
      }

      // Leaves are never merged: deletes leave them a tenth full, and their room goes with the entries.
      EXPECT_EQ(items.DeleteAllBut(10), kIndexPageRoomRecords / 10);
      const Room thinned = RoomOfPages(*items.cursor);
      EXPECT_EQ(thinned.over, 0) << thinned.pages << " pages";
      EXPECT_LE(thinned.room, 2 * thinned.entry_bytes + kRoomAlwaysKept * thinned.pages);
      if (loaded.pages < cached_pages) {
        EXPECT_LT(thinned.room, loaded.room / 2) << thinned.room << " bytes of room after, " << loaded.room << " before";
      }
    }
  }
}

}  // namespace
}  // namespace orvelle::db
