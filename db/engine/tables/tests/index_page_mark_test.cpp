// Index pages under a write mark: a page that held unwritten changes when the write borrowed it keeps the removal
// of an entry, the change of a key, a child or a count, and the insertion of an entry as small changes instead of a
// copy of the page. A write that fails puts the page back exactly as it stood; a write that is kept leaves it as
// the same edits without a mark do, in memory and on disk.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/engine/tables/tests/index_fixture.h"

namespace orvelle::db {
namespace {

using engine_testing::IndexOver;

class IndexPageMarkTest : public engine_testing::IndexFileFixture {};

// One edit of a page, as the tree's edits make it (the compression counts kept right around each).
struct PageEdit {
  enum class Kind : uint8_t { kDelete, kInsert, kUpdateKey, kSetNumber, kCount, kCountDown };
  Kind kind;
  int32_t at;  // The entry; for kInsert the entry after which the new one goes (0: in front).
};

// A key of the page's key size for value n: keys ordered by n, with bytes beyond the first few that vary.
std::vector<uint8_t> MarkedPageKey(uint16_t key_size, int32_t n) {
  std::vector<uint8_t> key(key_size, 0);
  key[0] = 1;
  if (key_size > 1) key[1] = static_cast<uint8_t>(n);
  for (uint16_t b = 2; b < key_size; ++b) key[b] = static_cast<uint8_t>((n * 31 + b) % 7 == 0 ? 0 : n + b);
  return key;
}

void ApplyPageEdit(TZODAVEPage& page, const PageEdit& edit, int32_t serial) {
  int32_t at = edit.at;
  switch (edit.kind) {
    case PageEdit::Kind::kDelete:
      page.AdjustKeyCompression(at, /*inserted=*/false, /*keep_size=*/false);
      page.DeleteKey(at);
      break;
    case PageEdit::Kind::kInsert:
      page.InsertEntry(MarkedPageKey(page.KeySize(), 100 + serial).data(), at, 500 + serial, serial);
      page.AdjustKeyCompression(at, /*inserted=*/true, /*keep_size=*/false);
      break;
    case PageEdit::Kind::kUpdateKey:
      page.UpdateKey(MarkedPageKey(page.KeySize(), 200 + serial).data(), at);
      break;
    case PageEdit::Kind::kSetNumber:
      page.SetRecordNumber(at, 900 + serial);
      break;
    case PageEdit::Kind::kCount:
      page.IncLowerKeyCount(at);
      break;
    case PageEdit::Kind::kCountDown:
      page.DecLowerKeyCount(at);
      break;
  }
}

TEST_F(IndexPageMarkTest, EditsOfAPageWithUnwrittenChangesAreUndoneWithoutACopy) {
  using K = PageEdit::Kind;
  struct Case {
    const char* name;
    uint8_t type;
    uint16_t key_size;
    bool unique;
    uint8_t compression;
    bool no_statistics;
    std::vector<PageEdit> edits;
    int32_t copies;  // Copies the mark takes of the page: 0 when every edit was kept as a small change.
  };
  const Case cases[] = {
      {"leaf of entries of 8 bytes: first, last and middle entries go", kLeafPage, 4, true, icNone, false,
       {{K::kDelete, 1}, {K::kDelete, 11}, {K::kDelete, 5}}, 0},
      {"leaf of non-unique keys of 9 bytes: deletions, insertions and changed keys in turn", kRootLeafPage, 9, false,
       icNone, false,
       {{K::kDelete, 3}, {K::kInsert, 2}, {K::kDelete, 3}, {K::kUpdateKey, 1}, {K::kInsert, 0}, {K::kDelete, 1},
        {K::kSetNumber, 4}, {K::kDelete, 10}, {K::kUpdateKey, 2}},
       0},
      {"upper page with key statistics: the first entry's key changes after a deletion", kUpperPage, 5, true,
       icFull, false, {{K::kCount, 2}, {K::kDelete, 1}, {K::kUpdateKey, 1}, {K::kCount, 1}, {K::kDelete, 11}}, 0},
      {"root upper page without statistics, keys of 20 bytes: every entry goes", kRootUpperPage, 20, true, icNone,
       true,
       {{K::kUpdateKey, 1}, {K::kDelete, 12}, {K::kDelete, 1}, {K::kDelete, 1}, {K::kDelete, 1}, {K::kDelete, 1},
        {K::kDelete, 1}, {K::kDelete, 1}, {K::kDelete, 1}, {K::kDelete, 1}, {K::kDelete, 1}, {K::kDelete, 1},
        {K::kDelete, 1}},
       0},
      {"compressed leaf: a deletion recounts its neighbour, the page is copied", kLeafPage, 9, false, icFull, false,
       {{K::kUpdateKey, 4}, {K::kDelete, 2}, {K::kDelete, 6}}, 1},
      {"upper page with key statistics: counts down and up around a deletion", kUpperPage, 5, true, icNone, false,
       {{K::kCountDown, 3}, {K::kCount, 3}, {K::kCountDown, 12}, {K::kDelete, 4}, {K::kCountDown, 4},
        {K::kCountDown, 4}},
       0},
      {"leaf: counts moved on a leaf change nothing", kLeafPage, 4, true, icNone, false,
       {{K::kCountDown, 2}, {K::kCount, 5}, {K::kDelete, 2}, {K::kCountDown, 2}}, 0},
  };
  constexpr int32_t kEntries = 12;
  for (const Case& c : cases) {
    for (const bool fails : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (fails ? ", the write fails" : ", the write is kept"));
      auto file = CreateIndexFile({IndexOver("ByKey", {1}, c.key_size, c.unique, c.compression, c.no_statistics)});
      // The page and its twin that takes the same edits without a mark, both with entries of rising keys.
      TZODAVEPage& made = NewPage(*file, 1, c.type);
      const int32_t number = made.Number();
      const std::unique_ptr<TZODAVEBuffer> twin_owner = file->CreateBuffer();
      auto& twin = static_cast<TZODAVEPage&>(*twin_owner);
      twin.Initialize(1);
      twin.SetPageType(c.type);
      for (TZODAVEPage* page : {&made, &twin}) {
        for (int32_t n = 1; n <= kEntries; ++n) {
          int32_t at = n - 1;
          page->InsertEntry(MarkedPageKey(c.key_size, 2 * n).data(), at, 1000 + n, 10 * n);
          page->AdjustKeyCompression(at, /*inserted=*/true, /*keep_size=*/false);
        }
      }
      file->PutBuffer(&made);  // Dirty and listed: it holds changes no write has written.
      const std::unique_ptr<TZODAVEBuffer> before_owner = file->CreateBuffer();
      before_owner->Copy(twin);

      file->BeginWriteMark();
      TZODAVEPage& page = GetPage(*file, 1, number);
      ASSERT_TRUE(page.MarkCopyDue());
      for (size_t e = 0; e < c.edits.size(); ++e) {
        ApplyPageEdit(page, c.edits[e], static_cast<int32_t>(e));
        ApplyPageEdit(twin, c.edits[e], static_cast<int32_t>(e));
        ASSERT_TRUE(page.SameMemoryForm(twin)) << "edit " << e;
      }
      EXPECT_EQ(file->WriteMarkCopies(), c.copies);
      EXPECT_EQ(page.MarkCopyDue(), c.copies == 0);
      file->PutBuffer(&page);
      if (fails) {
        file->RollbackWriteMark();
      } else {
        file->EndWriteMark();
      }

      TZODAVEPage& after = GetPage(*file, 1, number);
      EXPECT_FALSE(after.MarkCopyDue());
      EXPECT_TRUE(after.IsDirty());
      const TZODAVEBuffer& expected = fails ? *before_owner : static_cast<const TZODAVEBuffer&>(twin);
      EXPECT_TRUE(after.SameMemoryForm(expected));
      // The disk forms, each encoded from a copy (the cached page stays listed for writing).
      const auto disk_form = [&](const TZODAVEBuffer& of) {
        const std::unique_ptr<TZODAVEBuffer> copy = file->CreateBuffer();
        copy->Copy(of);
        std::vector<uint8_t> disk(1024);
        copy->Write(disk.data());
        return disk;
      };
      EXPECT_EQ(disk_form(after), disk_form(expected));
      file->PutBuffer(&after);
      file->FreeBuffers();
    }
  }
}

// Marks one after the other on one file, over pages clean and pages with unwritten changes, each lent twice and
// changed, up to the count a mark walks and past it: each page is noted once, none is copied (a removal is kept as
// a small change), and a rollback puts each page back as it stood (a clean one leaves the cache, the disk holds
// it), where a kept write leaves the removal.
TEST_F(IndexPageMarkTest, MarksOneAfterAnotherNoteEachPageOnceAndPutItBack) {
  auto file = CreateIndexFile({IndexOver("ByKey", {1}, 4, true)});
  constexpr int32_t kPages = 24;
  constexpr int32_t kEntries = 8;
  std::vector<int32_t> numbers;
  for (int32_t p = 0; p < kPages; ++p) {
    TZODAVEPage& page = NewPage(*file, 1, kLeafPage);
    for (int32_t n = 1; n <= kEntries; ++n) {
      int32_t at = n - 1;
      page.InsertEntry(MarkedPageKey(4, 2 * n).data(), at, 1000 + n, 10 * n);
    }
    numbers.push_back(page.Number());
    file->PutBuffer(&page);
  }
  ASSERT_TRUE(file->FlushBuffers());
  struct Round {
    int32_t lent;   // Pages lent, from `first` on (round the list).
    int32_t first;
    bool fails;
  };
  const Round rounds[] = {{3, 0, true},  {16, 5, true},  {17, 2, false}, {24, 7, true},
                          {5, 20, false}, {16, 0, false}, {20, 11, true}, {2, 23, true}};
  int32_t serial = 0;
  for (const Round& r : rounds) {
    SCOPED_TRACE("lent " + std::to_string(r.lent) + " from " + std::to_string(r.first) +
                 (r.fails ? ", the write fails" : ", the write is kept"));
    // Every other page gets a change no write has written, one the next round's write finds.
    for (int32_t p = serial % 2; p < kPages; p += 2) {
      TZODAVEPage& page = GetPage(*file, 1, numbers[p]);
      if (page.NumberOfKeys() > 1) page.SetRecordNumber(1, 900 + serial);
      file->PutBuffer(&page);
    }
    ++serial;
    struct Before {
      int32_t number;
      std::unique_ptr<TZODAVEBuffer> copy;
      bool held_changes;
      bool dirty;
      bool listed;
      int32_t keys;
    };
    std::vector<Before> before;
    file->BeginWriteMark();
    for (int32_t i = 0; i < r.lent; ++i) {
      const int32_t number = numbers[(r.first + i) % kPages];
      TZODAVEPage& page = GetPage(*file, 1, number);
      std::unique_ptr<TZODAVEBuffer> copy = file->CreateBuffer();
      copy->Copy(page);
      const bool held = page.IsDirty() || page.WriteFlag();
      before.push_back({number, std::move(copy), held, page.IsDirty(), page.WriteFlag(), page.NumberOfKeys()});
      ASSERT_EQ(page.MarkCopyDue(), held) << "page " << number;
      // Lent again by the same write: noted once.
      TZODAVEPage& again = GetPage(*file, 1, number);
      ASSERT_EQ(&again, &page);
      ApplyPageEdit(page, {PageEdit::Kind::kDelete, 1}, serial);
      file->PutBuffer(&again);
      file->PutBuffer(&page);
      ASSERT_EQ(file->WriteMarkBlocks(), i + 1);
    }
    EXPECT_EQ(file->WriteMarkCopies(), 0);
    if (r.fails) {
      file->RollbackWriteMark();
    } else {
      file->EndWriteMark();
    }
    for (const Before& b : before) {
      SCOPED_TRACE("page " + std::to_string(b.number));
      const TZODAVEBuffer* cached = file->FindCachedBuffer(b.number);
      if (r.fails && !b.held_changes) {
        EXPECT_EQ(cached, nullptr);
        continue;
      }
      ASSERT_NE(cached, nullptr);
      const auto& page = static_cast<const TZODAVEPage&>(*cached);
      EXPECT_FALSE(page.MarkCopyDue());
      if (r.fails) {
        EXPECT_TRUE(page.SameMemoryForm(*b.copy));
        EXPECT_EQ(page.IsDirty(), b.dirty);
        EXPECT_EQ(page.WriteFlag(), b.listed);
      } else {
        EXPECT_EQ(page.NumberOfKeys(), b.keys - 1);
        EXPECT_TRUE(page.IsDirty() || page.WriteFlag());
      }
    }
    if (HasFailure()) return;
  }
  file->FreeBuffers();
}

}  // namespace
}  // namespace orvelle::db
