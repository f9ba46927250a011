// Bookmarks: taking, returning to, comparing and validating record positions.
#include <gtest/gtest.h>

#include "mem_fixture.h"
#include "platform/data/db_errors.h"

namespace orvelle::data {
namespace {

using testing::FiveRows;
using testing::MakeTable;

TEST(BookmarksTest, GotoBookmarkReturnsToTheRecord) {
  auto ds = MakeTable(FiveRows());
  ds->SetRecNo(3);
  TBookmark third = ds->GetBookmark();
  ASSERT_FALSE(third.empty());
  ds->Last();
  int scrolls = 0;
  // The handler is set only after Last(), so the count of 1 below belongs to GotoBookmark alone.
  ds->AfterScroll = [&](TDataSet&) { ++scrolls; };
  ds->GotoBookmark(third);
  EXPECT_EQ(ds->FieldByName("Name").AsString(), "Clara");
  EXPECT_EQ(scrolls, 1);
  EXPECT_TRUE(ds->BookmarkValid(third));

  // The bookmark survives inserts before the record.
  ds->First();
  // Inserting at the first record puts the new row in front of it, so Clara moves from record
  // number 3 to 4. The bookmark has to follow the record, not its number.
  ds->Insert();
  ds->FieldByName("Id").SetAsInteger(0);
  ds->Post();
  ds->GotoBookmark(third);
  EXPECT_EQ(ds->FieldByName("Name").AsString(), "Clara");
  EXPECT_EQ(ds->RecNo(), 4);
  ds->FreeBookmark(third);
  EXPECT_TRUE(third.empty());
}

TEST(BookmarksTest, DeletedRecordBookmarkIsInvalid) {
  auto ds = MakeTable(FiveRows());
  ds->Next();
  TBookmark second = ds->Bookmark();
  ds->Delete();
  EXPECT_FALSE(ds->BookmarkValid(second));
  try {
    ds->GotoBookmark(second);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Tbl: Datensatz nicht gefunden");
  }
}

TEST(BookmarksTest, CompareBookmarksTable) {
  auto ds = MakeTable(FiveRows());
  TBookmark first = ds->Bookmark();
  ds->Next();
  TBookmark second = ds->Bookmark();
  TBookmark none;
  struct Case {
    const TBookmark* a;
    const TBookmark* b;
    int sign;
  };
  // An empty bookmark sorts after a real one, and two empty ones are equal. Between real bookmarks
  // the order of the records decides.
  const Case cases[] = {{&none, &none, 0},   {&first, &none, -1}, {&none, &first, 1},
                        {&first, &second, -1}, {&second, &first, 1}, {&second, &second, 0}};
  for (const Case& c : cases) {
    int r = ds->CompareBookmarks(*c.a, *c.b);
    // Only the sign of the result counts, so it is reduced to -1, 0 or 1: a result of 5 gives 1 -
    // 0 = 1, and -3 gives 0 - 1 = -1.
    EXPECT_EQ((r > 0) - (r < 0), c.sign);
  }
}

TEST(BookmarksTest, NoBookmarkOnEmptyOrNewRecord) {
  auto ds = MakeTable({});
  EXPECT_TRUE(ds->Bookmark().empty());
  ds->Append();
  // The appended record has not been posted, so there is no stored record yet that a bookmark
  // could name.
  EXPECT_TRUE(ds->Bookmark().empty());
  ds->Cancel();
  auto full = MakeTable(FiveRows());
  TBookmark bm = full->Bookmark();
  full->GotoBookmark(TBookmark{});  // an empty bookmark does nothing
  EXPECT_EQ(full->RecNo(), 1);
}

}  // namespace
}  // namespace orvelle::data
