#include "db/engine/cursor/tree_edit.h"

#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "db/engine/cursor/index_keys.h"
#include "db/engine/errors/error_codes.h"

namespace orvelle::db::tree_edit {

void GetTreePage(TZODAVEPageHandle& handle, TZODAVECursor& cursor, int32_t page_number) {
  if (!handle.Get(page_number) && !handle.Get(page_number)) cursor.RaiseCursorError(ZODAVE_INDEXCORRUPT);
}

namespace {

// One cursor's hints for one index (DeletionHints), with how far the leaf's chosen entry moved last.
struct DeletionHintSlot {
  const TZODAVECursor* cursor = nullptr;  // Whose hints the slot holds (compared, never followed); null: none.
  uint8_t index_pos = 0;
  DeletionHintEntries entries{};
  int32_t leaf_step = 0;  // The leaf entry chosen last less the one chosen before it (on that leaf or another).
};
// A few slots, each cursor's indexes in neighbouring ones: a statement's deletions from a table's indexes, one
// record after the other, keep theirs.
constexpr std::size_t kDeletionHintSlots = 16;
thread_local std::array<DeletionHintSlot, kDeletionHintSlots> deletion_hint_slots;

// Starts a descent at the root: the cursor at level 1 with no parent page and no key counter recorded for it, `page`
// holding the root page. A deeper level's parent page and key counter are recorded as the descent enters it, and
// the edits read no level below the one their descent reached, so what an earlier, deeper descent left there needs
// no clearing. An index without a root or a root of another page type is corrupt.
void StartDescent(TZODAVECursor& cursor, TZODAVEPageHandle& page) {
  const int32_t root = cursor.GetRootPageNumber();
  if (root == 0) cursor.RaiseCursorError(ZODAVE_INDEXCORRUPT);
  while (cursor.CurIndexLevel() > 1) cursor.DecIndexLevel();
  cursor.SetParentPage(0);
  cursor.SetIndexKeyCounter(0);
  GetTreePage(page, cursor, root);
  if (page->PageType() != kRootUpperPage && page->PageType() != kRootLeafPage) {
    cursor.RaiseCursorError(ZODAVE_INDEXCORRUPT);
  }
}

// Gets the page below an upper entry into `child`; a page that is neither an upper page nor a leaf is corrupt.
void GetChildPage(TZODAVEPageHandle& child, TZODAVECursor& cursor, int32_t page_number) {
  GetTreePage(child, cursor, page_number);
  if (child->PageType() != kUpperPage && child->PageType() != kLeafPage) {
    cursor.RaiseCursorError(ZODAVE_INDEXCORRUPT);
  }
}

// The slot of the cursor's active index, made empty when it held another's.
DeletionHintSlot& HintSlot(const TZODAVECursor& cursor) {
  const uint8_t index_pos = cursor.IndexPos();
  const auto address = reinterpret_cast<std::uintptr_t>(&cursor);
  DeletionHintSlot& slot = deletion_hint_slots[((address >> 6) + index_pos) % kDeletionHintSlots];
  if (slot.cursor != &cursor || slot.index_pos != index_pos) slot = {.cursor = &cursor, .index_pos = index_pos};
  return slot;
}

}  // namespace

DeletionHintEntries& DeletionHints(const TZODAVECursor& cursor) { return HintSlot(cursor).entries; }

void ForgetDeletionHints() { deletion_hint_slots.fill({}); }

bool DescendForEdit(TZODAVECursor& cursor, const uint8_t* key, bool for_insert, TZODAVEPageHandle& leaf) {
  TZODAVEPageHandle& page = leaf;
  StartDescent(cursor, page);
  TZODAVEPageHandle child(cursor);
  for (;;) {
    if (page->NumberOfKeys() == 0) cursor.RaiseCursorError(ZODAVE_INDEXCORRUPT);
    int32_t position = 0;
    const bool equal = for_insert ? cursor.FindInsertPosition(*page, key, position)
                                  : cursor.FindDeletePosition(*page, key, position);
    cursor.SetIndexKeyCounter(position);
    if (!page->IsUpperPage()) return equal;
    if (for_insert) page->IncLowerKeyCount(position);
    GetChildPage(child, cursor, page->GetRecordNumber(position));
    cursor.IncIndexLevel();
    cursor.SetParentPage(page->Number());
    page.Swap(child);
    child.Release();
  }
}

void HeldUpperPages::Release() {
  // The deepest first, as the levels were got from the root down.
  while (live_ != 0) {
    const auto at = static_cast<std::size_t>(std::bit_width(live_) - 1);
    live_ &= ~(uint32_t{1} << at);
    std::destroy_at(&slots_[at].handle);
  }
}

bool DescendAndCountDeletion(TZODAVECursor& cursor, const uint8_t* key, TZODAVEPageHandle& leaf,
                             HeldUpperPages& uppers) {
  TZODAVEPageHandle& page = leaf;
  StartDescent(cursor, page);
  TZODAVEPageHandle child(cursor);
  // The last deletion's entries are tried first on each level: deletions in or near index order pass the same
  // upper entries again, and in index order the next key stands where the last one stood on the leaf. Deletions in
  // the order of another index whose keys rise with this one's (every seventh key, say) move on a leaf by the same
  // number of entries each time: there the entry as far on from the last one as the last one lay from the one before
  // is tried (the last one itself in index order). Each level's chosen entry becomes the next deletion's hint.
  DeletionHintSlot& hints = HintSlot(cursor);
  const bool as_bytes = cursor.KeyOrderIsBytes();
  assert(as_bytes == KeysCompareAsBytes(cursor.KeyLayout()));
  for (;;) {
    if (page->NumberOfKeys() == 0) cursor.RaiseCursorError(ZODAVE_INDEXCORRUPT);
    int32_t position = 0;
    const auto hint_at = static_cast<std::size_t>(cursor.CurIndexLevel() - 1);
    const bool hinted = hint_at < hints.entries.size();
    const int32_t hint = hinted ? hints.entries[hint_at] : 0;
    const bool leaf = !page->IsUpperPage();
    const bool equal =
        FindDeletePositionFrom(cursor, *page, key, leaf && hinted ? hint + hints.leaf_step : hint, as_bytes, position);
    if (hinted) {
      if (leaf) hints.leaf_step = position - hint;
      hints.entries[hint_at] = position;
    }
    cursor.SetIndexKeyCounter(position);
    if (!page->IsUpperPage()) {
      if (!equal) return false;
      break;
    }
    GetChildPage(child, cursor, page->GetRecordNumber(position));
    const int32_t level = cursor.CurIndexLevel();
    cursor.IncIndexLevel();
    cursor.SetParentPage(page->Number());
    uppers.Hold(cursor, level, page);
    page.Swap(child);
    // The upper page is held by `uppers` now, unless its level lies beyond the held ones: only then does `child`
    // hold it after the exchange, to give back.
    if (child) child.Release();
  }
  // CountDeletionOnPath over the held pages.
  const LevelScope level_scope(cursor);
  TZODAVEPageHandle again(cursor);
  while (cursor.CurIndexLevel() > 1) {
    const int32_t parent = cursor.GetParentPage();
    cursor.DecIndexLevel();
    TZODAVEPage* upper = uppers.Find(cursor.CurIndexLevel(), parent);
    if (upper == nullptr) {
      GetTreePage(again, cursor, parent);
      upper = again.get();
    }
    upper->DecLowerKeyCount(cursor.GetIndexKeyCounter());
  }
  return true;
}

bool InsertUniqueKey(TZODAVECursor& cursor, const uint8_t* key, int32_t record_number) {
  bool inserted = true;
  if (cursor.GetRootPageNumber() == 0) {
    cursor.InsertKeyIntoTree(key, record_number);
  } else {
    TZODAVEPageHandle leaf(cursor);
    inserted = !DescendForEdit(cursor, key, /*for_insert=*/true, leaf);
    if (inserted) cursor.InsertKeyIntoPage(*leaf, key, 0, record_number);
  }
  // The leaf holds the key: the descent counted one key more on every upper entry it passed, counted off again.
  if (!inserted) CountDeletionOnPath(cursor);
  assert(cursor.BorrowedPages() == 0);
  return inserted;
}

void CountDeletionOnPath(TZODAVECursor& cursor) {
  const LevelScope level(cursor);
  TZODAVEPageHandle page(cursor);
  while (cursor.CurIndexLevel() > 1) {
    const int32_t parent = cursor.GetParentPage();
    cursor.DecIndexLevel();
    GetTreePage(page, cursor, parent);
    page->DecLowerKeyCount(cursor.GetIndexKeyCounter());
  }
}

void FreeTreePage(TZODAVECursor& cursor, TZODAVEPage& page) {
  page.SetNumberOfKeys(0);
  page.SetLeftNumber(0);
  page.SetRightNumber(0);
  cursor.ReleasePage(&page);
}

std::vector<uint8_t> CopyEntries(const TZODAVEPage& page, int32_t first, int32_t count) {
  if (count <= 0) return {};
  const uint8_t* from = page.GetKey(first);
  return {from, from + static_cast<size_t>(count) * EntryBytes(page)};
}

void FillEntries(TZODAVEPage& page, std::span<const uint8_t> entries) {
  page.WillChange();  // The entries are written through GetKey below.
  const auto entry = static_cast<size_t>(EntryBytes(page));
  assert(entries.size() % entry == 0);
  const auto count = static_cast<uint16_t>(entries.size() / entry);
  page.SetNumberOfKeys(count);
  if (count > 0) std::memcpy(page.GetKey(1), entries.data(), entries.size());
  if (!page.IsUpperPage() && page.KeyCompressionType() != 0) {
    for (int32_t k = 1; k <= count; ++k) page.AdjustKeyCompression(k, /*inserted=*/true, /*keep_size=*/true);
  }
  page.RecalcCompressedSize();
  page.SetIsDirty(true);
}

void FillSplitEntries(TZODAVEPage& page, std::span<const uint8_t> entries) {
  page.WillChange();  // The entries are written through GetKey below.
  const auto entry = static_cast<size_t>(EntryBytes(page));
  assert(entries.size() % entry == 0);
  const auto count = static_cast<uint16_t>(entries.size() / entry);
  page.SetNumberOfKeys(count);
  if (count > 0) {
    std::memcpy(page.GetKey(1), entries.data(), entries.size());
    // Recounts the first entry against none (and the second against the first, which it followed before too).
    if (!page.IsUpperPage() && page.KeyCompressionType() != 0) {
      page.AdjustKeyCompression(1, /*inserted=*/true, /*keep_size=*/true);
    }
  }
  page.RecalcCompressedSize();
  page.SetIsDirty(true);
}

}  // namespace orvelle::db::tree_edit
