// Insertion of keys into the B+-tree of the active index.
//
// Every upper entry holds its child's first key and (with key statistics) the number of leaf entries below it. An
// insertion descends from the root choosing FindInsertPosition's entry on each page, counts the new key on every
// upper entry it passes, and inserts the entry on the leaf. A key before every key of the index is inserted at the
// front of the leftmost leaf, and UpdateParentKey mirrors it into the first entry of every level above. A page that
// overflows (more entries than MaximumKeys, or a compressed leaf whose disk form exceeds the page buffer) splits
// into itself and a new right sibling; the sibling's entry goes into the parent right after the page's, which may
// split the parent in turn. When the root splits, a new two-entry root makes the tree one level deeper.
#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/held_key_order.h"
#include "db/engine/cursor/index_keys.h"
#include "db/engine/cursor/page_handle.h"
#include "db/engine/cursor/tree_edit.h"
#include "db/engine/errors/error_codes.h"

namespace orvelle::db {

using tree_edit::CopyEntries;
using tree_edit::FillSplitEntries;
using tree_edit::GetTreePage;
using tree_edit::LevelScope;

namespace {

// The disk bytes of a leaf entry beyond its key at most: the duplicate and trailing counts and the record number.
constexpr int32_t kMaxEntryOverhead = 6;

}  // namespace

void TZODAVECursor::InsertKey(const uint8_t* key, int32_t record_number) {
  InsertKeyIntoTree(key, record_number);
  assert(BorrowedPages() == 0);
}

void TZODAVECursor::ReplaceKey(const uint8_t* old_key, const uint8_t* new_key, int32_t record_number) {
  DeleteKey(old_key);
  InsertKeyIntoTree(new_key, record_number);
}

void TZODAVECursor::RaiseKeyViolation() const {
  TZODAVEErrorContext context;
  context.index_name = index_name_.empty() ? "Primary" : index_name_;
  RaiseCursorError(ZODAVE_KEYVIOL, std::move(context));
}

void TZODAVECursor::InsertKeyIntoTree(const uint8_t* key, int32_t number) {
  TZODAVEPageHandle page(*this);
  if (GetRootPageNumber() == 0) {
    page.Adopt(AllocatePage());
    page->SetPageType(kRootLeafPage);
    int32_t entry = 0;
    page->InsertKey(key, entry);
    page->SetRecordNumber(entry, number);
    page->AdjustKeyCompression(entry, /*inserted=*/true, /*keep_size=*/false);
    SetRootPageNumber(page->Number());
    return;
  }
  tree_edit::DescendForEdit(*this, key, /*for_insert=*/true, page);
  InsertKeyIntoPage(*page, key, 0, number);
}

void TZODAVECursor::InsertKeysInOrder(std::span<const TZODAVEHeldKeys::Entry> entries) {
  assert(inserting_in_order_);
  const TZODAVEIndexKeyLayout layout = KeyLayout();
  // Keys whose fields compare as their bytes are compared segment by segment with memcmp. The order is worked out
  // at the first comparison: a unique index's keys, and the first key of an empty tree, need none.
  std::optional<TZODAVEKeyByteOrder> bytes;
  bool bytes_known = false;
  const auto below = [&](const uint8_t* a, const uint8_t* b) {
    if (!bytes_known) {
      bytes = TZODAVEKeyByteOrder::Of(layout);
      bytes_known = true;
    }
    return (bytes.has_value() ? bytes->Compare(a, b) : CompareIndexKeys(layout, a, b, key_size_)) < 0;
  };
  const int32_t buffer_size = IndexPageBufferSize();
  // The rightmost path: its upper pages from the root down, and its leaf, held while keys are appended to it.
  std::vector<int32_t> uppers;
  TZODAVEPageHandle leaf(*this);
  // Keys appended to the leaf that the last entries of the upper pages do not count yet (a descent counts each key
  // on every upper entry it passes: the last one of each page on the rightmost path).
  int32_t uncounted = 0;
  const auto find_rightmost_leaf = [&] {
    uppers.clear();
    const int32_t root = GetRootPageNumber();
    if (root == 0) return;
    GetTreePage(leaf, *this, root);
    if (leaf->PageType() != kRootUpperPage && leaf->PageType() != kRootLeafPage) RaiseCursorError(ZODAVE_INDEXCORRUPT);
    while (leaf->IsUpperPage()) {
      if (leaf->NumberOfKeys() == 0 || uppers.size() >= static_cast<std::size_t>(kMaxIndexLevels)) RaiseCursorError(ZODAVE_INDEXCORRUPT);
      uppers.push_back(leaf->Number());
      GetTreePage(leaf, *this, leaf->GetRecordNumber(leaf->NumberOfKeys()));
      if (leaf->PageType() != kUpperPage && leaf->PageType() != kLeafPage) RaiseCursorError(ZODAVE_INDEXCORRUPT);
    }
  };
  const auto count_on_path = [&] {
    leaf.Release();
    if (uncounted == 0) return;
    TZODAVEPageHandle page(*this);
    for (const int32_t number : uppers) {
      GetTreePage(page, *this, number);
      // The uncounted keys at once, as as many increments would leave the count (kept within 32 bits).
      const int32_t last = page->NumberOfKeys();
      const int64_t count = int64_t{page->GetLowerKeyCount(last)} + uncounted;
      page->SetLowerKeyCount(last, static_cast<int32_t>(std::clamp<int64_t>(count, INT32_MIN, INT32_MAX)));
    }
    uncounted = 0;
  };
  // Whether one more entry leaves the leaf within its page (the entry's disk form is KeySize + 6 bytes at most).
  const auto has_room = [&](const TZODAVEPage& page) {
    if (page.KeyCompressionType() == 0) return page.NumberOfKeys() < page.GetMaximumKeys();
    return page.CompressedSize() + page.KeySize() + kMaxEntryOverhead <= buffer_size;
  };
  // The entries more that surely leave the leaf within its page (on a compressed leaf, entries of the largest disk
  // form): appended one by one, each of them would find has_room true.
  const auto sure_room = [&](const TZODAVEPage& page) {
    const int32_t entries = page.KeyCompressionType() == 0
                                ? page.GetMaximumKeys() - page.NumberOfKeys()
                                : (buffer_size - page.CompressedSize()) / (page.KeySize() + kMaxEntryOverhead);
    return static_cast<std::size_t>(std::max(entries, 0));
  };
  for (std::size_t next = 0; next < entries.size();) {
    const TZODAVEHeldKeys::Entry& entry = entries[next];
    if (!leaf) find_rightmost_leaf();
    // The keys of a unique index rise strictly (InsertHeldKeys refused equal neighbours) and come after every key
    // the index holds: each lies behind the leaf's last entry without a comparison.
    if (leaf && leaf->NumberOfKeys() > 0 && has_room(*leaf) &&
        (key_unique_ || below(leaf->GetKey(leaf->NumberOfKeys()), entry.key))) {
      // What InsertKeyIntoPage does behind the last entry of a leaf that keeps within its page: the parents' first
      // keys stay, nothing splits.
      // The keys that follow go with it while the leaf surely has room for them and each would pass the same test
      // against the entry appended before it: one by one, each would find the room and pass the test, so they are
      // appended together.
      const std::size_t room = sure_room(*leaf);
      std::size_t end = next + 1;
      while (end < entries.size() && end - next < room &&
             (key_unique_ || below(entries[end - 1].key, entries[end].key))) {
        ++end;
      }
      leaf->AppendKeys(entries.subspan(next, end - next));
      uncounted += static_cast<int32_t>(end - next);
      next = end;
      continue;
    }
    count_on_path();
    InsertKey(entry.key, entry.record_number);
    ++next;
  }
  count_on_path();
}

void TZODAVECursor::InsertKeyIntoPage(TZODAVEPage& page, const uint8_t* key, int32_t lower_key_count,
                                      int32_t number) {
  int32_t entry = GetIndexKeyCounter();
  page.InsertEntry(key, entry, number, lower_key_count);
  SetIndexKeyCounter(entry);
  page.AdjustKeyCompression(entry, /*inserted=*/true, /*keep_size=*/false);
  UpdateParentKey(page, key);
  if (!page.PageDataOverflowed()) return;

  TZODAVEPageHandle new_page(*this);
  new_page.Adopt(AllocatePage());
  const uint8_t page_type = page.PageType();
  SplitPage(page, *new_page);
  TZODAVEKeyBuffer new_first{};
  std::copy_n(new_page->GetKey(1), key_size_, new_first.begin());
  if (page_type == kRootUpperPage || page_type == kRootLeafPage) {
    if (cur_index_level_ != 1) RaiseCursorError(ZODAVE_TABLEFULL);
    TZODAVEPageHandle root(*this);
    root.Adopt(AllocatePage());
    root->SetPageType(kRootUpperPage);
    int32_t slot = 0;
    root->InsertKey(page.GetKey(1), slot);
    root->SetRecordNumber(slot, page.Number());
    root->SetLowerKeyCount(slot, page.GetTotalLowerKeyCount());
    root->InsertKey(new_first.data(), slot);
    root->SetRecordNumber(slot, new_page->Number());
    root->SetLowerKeyCount(slot, new_page->GetTotalLowerKeyCount());
    root->AdjustKeyCompression(slot, /*inserted=*/true, /*keep_size=*/false);
    SetRootPageNumber(root->Number());
    return;
  }
  if (GetParentPage() == 0) RaiseCursorError(ZODAVE_INDEXCORRUPT);
  TZODAVEPageHandle parent(*this);
  GetTreePage(parent, *this, GetParentPage());
  LevelScope level(*this);
  DecIndexLevel();
  parent->SetLowerKeyCount(GetIndexKeyCounter(), page.GetTotalLowerKeyCount());
  InsertKeyIntoPage(*parent, new_first.data(), new_page->GetTotalLowerKeyCount(), new_page->Number());
}

void TZODAVECursor::SplitPage(TZODAVEPage& page, TZODAVEPage& new_page) {
  const int32_t count = page.NumberOfKeys();
  const std::vector<uint8_t> entries = CopyEntries(page, 1, count);
  const auto entry_bytes = static_cast<size_t>(tree_edit::EntryBytes(page));
  const uint8_t kind = page.IsUpperPage() ? kUpperPage : kLeafPage;
  page.SetPageType(kind);
  new_page.SetPageType(kind);

  const int32_t old_right = page.RightNumber();
  if (old_right != 0) {
    TZODAVEPageHandle right(*this);
    GetTreePage(right, *this, old_right);
    right->SetLeftNumber(new_page.Number());
  }
  new_page.SetRightNumber(old_right);
  new_page.SetLeftNumber(page.Number());
  page.SetRightNumber(new_page.Number());

  // The page keeps `kept` entries, the new page the rest.
  const auto share = [&](int32_t kept) {
    const std::span<const uint8_t> all(entries);
    FillSplitEntries(page, all.first(static_cast<size_t>(kept) * entry_bytes));
    FillSplitEntries(new_page, all.subspan(static_cast<size_t>(kept) * entry_bytes));
  };
  int32_t kept = count - count / 2;
  share(kept);
  const int32_t buffer_size = IndexPageBufferSize();
  const auto fits = [&](const TZODAVEPage& p) { return p.CompressedSize() <= buffer_size; };
  if (!page.IsUpperPage() && key_compression_type_ != 0) {
    // Compressed entries differ in size: even out until both disk forms fit.
    if (!fits(page)) {
      while (!fits(page) && kept > 1) share(--kept);
    } else {
      while (!fits(new_page) && kept < count - 1) share(++kept);
    }
  }
  if (!fits(page) || !fits(new_page)) RaiseCursorError(ZODAVE_INDEXCORRUPT);
}

void TZODAVECursor::UpdateParentKey(TZODAVEPage& /*page*/, const uint8_t* first_key) {
  // The path the descent recorded names the parents; the page's own level entry says whether its first key changed.
  // Most edits change an entry behind the first: nothing to mirror, and nothing to copy or scope for it.
  if (GetParentPage() == 0 || GetIndexKeyCounter() != 1) return;
  TZODAVEKeyBuffer first;  // Only the key's KeySize bytes are copied and read.
  std::copy_n(first_key, key_size_, first.begin());
  LevelScope level(*this);
  TZODAVEPageHandle parent(*this);
  while (GetParentPage() != 0 && GetIndexKeyCounter() == 1) {
    GetTreePage(parent, *this, GetParentPage());
    DecIndexLevel();
    parent->UpdateKey(first.data(), std::max(GetIndexKeyCounter(), 1));
  }
}

}  // namespace orvelle::db
