// Leaves that split keep the compression counts and the CompressedSize that a recount from scratch gives them: a
// split's halves keep the counts their entries had on the page they came from and count only their first entry
// again. Checked on every leaf of three indexes (an integer primary key, a non-unique and a unique string key with
// shared beginnings and zero ends) for each compression of the leaves: after keys inserted and deleted one by one
// in random order (pages split in the middle), after more of them into pages read back from the file, and after
// held keys inserted in key order (pages split at the right edge). Each leaf is refilled through the full recount
// (FillEntries) and compared with what it held, entry by entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/page_handle.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/record_writer.h"
#include "db/engine/cursor/tree_edit.h"
#include "db/engine/definitions/index_definition.h"
#include "db/engine/tables/index_page.h"

namespace orvelle::db {
namespace {

using engine_testing::CursorRig;
using engine_testing::Field;
using engine_testing::Index;

constexpr int32_t kSplitCountsRecords = 3'000;
constexpr uint16_t kSplitCountsNameLength = 24;

// IDs whose keys end in two, one or (mostly) no zero bytes, all distinct: multiples of 65,536, negative multiples
// of 256, and the numbers below 3,001.
int32_t SplitCountsId(int32_t i) {
  switch (i % 3) {
    case 0: return (i + 1) * 65'536;
    case 1: return -(i + 1) * 256;
    default: return i + 1;
  }
}

// Names that share beginnings of 0 to 5 bytes and end after 0 to 12 more (the rest of the field is zeros).
std::string SplitCountsName(std::mt19937& random) {
  static const char* const kPrefixes[] = {"", "k", "kk", "kkk0", "abc", "abcab"};
  std::string name = kPrefixes[random() % 6];
  const uint32_t more = random() % 13;
  for (uint32_t k = 0; k < more; ++k) name += "ab0"[random() % 3];
  return name;
}

// A table "splits": ID integer (primary, unique), Name string (ByName, not unique; ByNameID on Name and ID, unique),
// every index compressing its leaves as `compression` says, on pages of 1,024 bytes.
struct SplitCountsTable {
  CursorRig rig;
  TZODAVECursor* cursor = nullptr;

  explicit SplitCountsTable(uint8_t compression) {
    TZODAVECursor& creator = rig.Cursor("splits");
    creator.SetExclusive(true);
    std::vector<TZODAVEFieldDefinition> fields{Field(1, "ID", kDataTypeInteger),
                                               Field(2, "Name", kDataTypeString, kSplitCountsNameLength)};
    TZODAVEIndexDefinitions indexes{};
    indexes[0] = Index("", {1}, true);
    indexes[1] = Index("ByName", {2}, false);
    indexes[2] = Index("ByNameID", {2, 1}, true);
    for (int pos = 0; pos <= 2; ++pos) indexes[pos].KeyCompressionType = compression;
    creator.CreateTable(0, 1, 0, false, "", "", 1024, 512, 0, nullptr, {}, {}, false, fields, 2, indexes, false);
    creator.Destroy();
    cursor = &rig.Cursor("splits");
    cursor->SetExclusive(true);
    cursor->OpenCursor();
  }
  std::vector<uint8_t> Record(int32_t id, const std::string& name) const {
    std::vector<uint8_t> record(static_cast<std::size_t>(cursor->RecordSize()), 0);
    cursor->InitRecord(record.data());
    cursor->PutField(1, record.data(), reinterpret_cast<const uint8_t*>(&id));
    std::string value = name;
    value.resize(kSplitCountsNameLength, '\0');
    cursor->PutField(2, record.data(), reinterpret_cast<const uint8_t*>(value.data()));
    return record;
  }
};

// Compares every leaf of the index at `pos` with its refill through the full recount; `leaves` := the leaves seen.
void ExpectLeavesRecounted(TZODAVECursor& cursor, uint8_t pos, int32_t& leaves) {
  SCOPED_TRACE("index " + std::to_string(pos));
  leaves = 0;
  cursor.SetIndexPos(pos);
  TZODAVEPageHandle page(cursor);
  bool refused = false;
  ASSERT_TRUE(page.GetRoot(refused)) << "refused " << refused;
  while (page->IsUpperPage()) {
    ASSERT_TRUE(page.Get(page->GetRecordNumber(1)));
  }
  for (;;) {
    ++leaves;
    const int32_t count = page->NumberOfKeys();
    std::vector<std::pair<int, int>> counts;
    for (int32_t e = 1; e <= count; ++e) counts.emplace_back(page->DuplicateCount(e), page->TrailingCount(e));
    const uint16_t size = page->CompressedSize();
    tree_edit::FillEntries(*page, tree_edit::CopyEntries(*page, 1, count));
    for (int32_t e = 1; e <= count; ++e) {
      const std::pair<int, int> recounted(page->DuplicateCount(e), page->TrailingCount(e));
      ASSERT_EQ(counts[static_cast<std::size_t>(e - 1)], recounted)
          << "leaf " << page->Number() << " entry " << e << " of " << count;
    }
    ASSERT_EQ(size, page->CompressedSize()) << "leaf " << page->Number();
    const int32_t next = page->RightNumber();
    if (next == 0) break;
    ASSERT_TRUE(page.Get(next));
  }
}

void ExpectAllLeavesRecounted(TZODAVECursor& cursor) {
  for (uint8_t pos = 0; pos <= 2; ++pos) {
    int32_t leaves = 0;
    ExpectLeavesRecounted(cursor, pos, leaves);
    // Over a thousand keys of 5 to 34 bytes on pages of about 1,000: the leaves split again and again.
    EXPECT_GE(leaves, 5);
  }
}

TEST(SplitCounts, KeysInsertedAndDeletedOneByOne) {
  for (uint8_t compression = icNone; compression <= icFull; ++compression) {
    SCOPED_TRACE("compression " + std::to_string(compression));
    SplitCountsTable table(compression);
    std::mt19937 random(17u + compression);
    std::vector<int32_t> order(kSplitCountsRecords);
    for (int32_t i = 0; i < kSplitCountsRecords; ++i) order[static_cast<std::size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), random);
    const auto write_and_delete = [&](std::size_t from, std::size_t to) {
      engine_testing::RecordWriter writer(*table.cursor);
      std::vector<int32_t> numbers;
      for (std::size_t i = from; i < to; ++i) {
        numbers.push_back(writer.Write(table.Record(SplitCountsId(order[i]), SplitCountsName(random))));
      }
      // Every seventh goes again: deletions recount the neighbour of the entry they remove and merge pages.
      for (std::size_t i = 0; i < numbers.size(); i += 7) writer.Delete(numbers[i]);
    };
    const std::size_t half = kSplitCountsRecords / 2;
    write_and_delete(0, half);
    ExpectAllLeavesRecounted(*table.cursor);
    if (HasFatalFailure()) return;
    // The pages go to the file and come back from it before the second half splits them again.
    table.cursor->CloseCursor();
    table.cursor->OpenCursor();
    write_and_delete(half, kSplitCountsRecords);
    ExpectAllLeavesRecounted(*table.cursor);
    if (HasFatalFailure()) return;
  }
}

TEST(SplitCounts, HeldKeysInsertedInKeyOrder) {
  for (uint8_t compression = icNone; compression <= icFull; ++compression) {
    SCOPED_TRACE("compression " + std::to_string(compression));
    SplitCountsTable table(compression);
    std::mt19937 random(29u + compression);
    ASSERT_TRUE(table.cursor->HoldAppendedKeys());
    for (int32_t i = 0; i < kSplitCountsRecords; ++i) {
      std::vector<uint8_t> record = table.Record(SplitCountsId(i), SplitCountsName(random));
      table.cursor->AppendRecord(record.data(), /*refresh_filter=*/false);
    }
    table.cursor->InsertHeldKeys();
    ExpectAllLeavesRecounted(*table.cursor);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace orvelle::db
