// The cursor's storage access: the free chains of records and index pages (last in, first out; an empty chain
// hands out the block after the last one), allocation that never takes a block in use, and the tree-level
// bookkeeping.
#include <gtest/gtest.h>

#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/errors/error_codes.h"

namespace orvelle::db {
namespace {

using engine_testing::CursorRig;
using engine_testing::EngineErrorOf;

// An exclusive cursor open on the rig's table.
TZODAVECursor& OpenExclusive(CursorRig& rig) {
  rig.CreateTable("orders");
  TZODAVECursor& cursor = rig.Cursor();
  cursor.SetExclusive(true);
  cursor.OpenCursor();
  return cursor;
}

int32_t TakeRecord(TZODAVECursor& cursor) {
  TZODAVERecord* record = cursor.AllocateRecord();
  const int32_t number = record->Number();
  EXPECT_EQ(record->OriginalNumber(), number);
  record->SetStatus(kRecordActive);
  record->SetIsDirty(true);
  cursor.PutRecord(record);
  return number;
}

void GiveRecord(TZODAVECursor& cursor, int32_t number) {
  TZODAVERecord* record = nullptr;
  ASSERT_TRUE(cursor.GetRecord(number, false, true, kReadDirectionNone, record));
  cursor.ReleaseRecord(record);
  cursor.PutRecord(record);
}

TEST(CursorStorage, FreedRecordSlotsAreTakenLastInFirstOut) {
  CursorRig rig;
  TZODAVECursor& cursor = OpenExclusive(rig);
  EXPECT_EQ(TakeRecord(cursor), 1);
  EXPECT_EQ(TakeRecord(cursor), 2);
  EXPECT_EQ(TakeRecord(cursor), 3);
  GiveRecord(cursor, 2);
  GiveRecord(cursor, 3);
  EXPECT_EQ(cursor.NextFreeRecordNumber(), 3);
  EXPECT_EQ(TakeRecord(cursor), 3);
  EXPECT_EQ(TakeRecord(cursor), 2);
  EXPECT_EQ(cursor.NextFreeRecordNumber(), 4);  // The chain is empty again.
  EXPECT_EQ(TakeRecord(cursor), 4);
  // ReadRecord copies a whole record buffer.
  std::vector<uint8_t> buffer(static_cast<size_t>(cursor.RecordSize()), 0xAA);
  ASSERT_TRUE(cursor.ReadRecord(3, false, true, kReadDirectionNone, buffer.data()));
  EXPECT_EQ(TZODAVECursor::GetRecordStatus(buffer.data()), kRecordActive);
  EXPECT_EQ(TZODAVECursor::GetRecordNo(buffer.data()), 3);
}

TEST(CursorStorage, AllocationNeverTakesABlockInUse) {
  CursorRig rig;
  TZODAVECursor& cursor = OpenExclusive(rig);
  TakeRecord(cursor);
  TakeRecord(cursor);
  // A head that names a live record (as a crash between the record and the header can leave it).
  cursor.SetNextFreeRecordNumber(1);
  EXPECT_EQ(EngineErrorOf([&] { cursor.AllocateRecord(); }), ZODAVE_FILECORRUPT);
  EXPECT_EQ(cursor.NextFreeRecordNumber(), 1);

  TZODAVEPage* page = cursor.AllocatePage();
  const int32_t with_keys = page->Number();
  const uint8_t key[5] = {1, 0x80, 0, 0, 1};
  int32_t counter = 0;
  page->InsertKey(key, counter);
  cursor.PutPage(page);
  cursor.SetNextFreePageNumber(with_keys);
  EXPECT_EQ(EngineErrorOf([&] { cursor.AllocatePage(); }), ZODAVE_INDEXCORRUPT);
  EXPECT_EQ(cursor.GetNextFreePageNumber(), with_keys);
}

TEST(CursorStorage, FreedPagesAreTakenLastInFirstOut) {
  CursorRig rig;
  TZODAVECursor& cursor = OpenExclusive(rig);
  std::vector<TZODAVEPage*> pages;
  for (int i = 0; i < 3; ++i) pages.push_back(cursor.AllocatePage());
  EXPECT_EQ(pages[0]->Number(), 1);
  EXPECT_EQ(pages[2]->Number(), 3);
  EXPECT_EQ(pages[0]->KeySize(), 5);  // Initialised for the primary index.
  cursor.ReleasePage(pages[0]);
  EXPECT_EQ(pages[0]->RightNumber(), 0);  // The chain was empty.
  cursor.ReleasePage(pages[2]);
  EXPECT_EQ(pages[2]->RightNumber(), 1);
  for (TZODAVEPage* page : pages) cursor.PutPage(page);
  EXPECT_EQ(cursor.GetNextFreePageNumber(), 3);
  TZODAVEPage* again = cursor.AllocatePage();
  EXPECT_EQ(again->Number(), 3);
  cursor.PutPage(again);
  again = cursor.AllocatePage();
  EXPECT_EQ(again->Number(), 1);
  cursor.PutPage(again);
  EXPECT_EQ(cursor.GetNextFreePageNumber(), 4);
  // The primary index has no root: GetRootPage reports that without a refusal.
  TZODAVEPage* root = nullptr;
  bool refused = true;
  EXPECT_FALSE(cursor.GetRootPage(root, refused));
  EXPECT_FALSE(refused);
}

TEST(CursorStorage, TreeLevelsStayWithin1And64) {
  CursorRig rig;
  TZODAVECursor& cursor = OpenExclusive(rig);
  EXPECT_EQ(cursor.CurIndexLevel(), 1);
  cursor.DecIndexLevel();
  EXPECT_EQ(cursor.CurIndexLevel(), 1);
  cursor.SetParentPage(7);
  cursor.SetIndexKeyCounter(3);
  for (int level = 2; level <= kMaxIndexLevels; ++level) cursor.IncIndexLevel();
  EXPECT_EQ(cursor.CurIndexLevel(), kMaxIndexLevels);
  EXPECT_EQ(EngineErrorOf([&] { cursor.IncIndexLevel(); }), ZODAVE_INDEXCORRUPT);
  cursor.SetParentPage(9);
  EXPECT_EQ(cursor.GetParentPage(), 9);
  while (cursor.CurIndexLevel() > 1) cursor.DecIndexLevel();
  EXPECT_EQ(cursor.GetParentPage(), 7);
  EXPECT_EQ(cursor.GetIndexKeyCounter(), 3);
  cursor.ClearParentPages();
  cursor.ClearIndexKeyCounters();
  EXPECT_EQ(cursor.GetParentPage(), 0);
  EXPECT_EQ(cursor.GetIndexKeyCounter(), 0);
}

}  // namespace
}  // namespace orvelle::db
