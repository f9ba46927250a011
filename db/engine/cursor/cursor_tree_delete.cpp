// Deletion of keys from the B+-tree of the active index.
//
// A deletion descends once, choosing FindDeletePosition's entry on each page; only when the leaf's entry is the whole
// key (nothing is changed for a key the index does not hold) does every upper entry on the path count one key less
// and the entry go from the leaf. Leaves are never merged or refilled; a leaf left empty is unlinked from its siblings,
// returned to the free chain and its parent's entry removed. An upper page left with fewer than MaximumKeys div 2
// entries merges into a sibling under the same parent when both fit together (fewer than MaximumKeys), else shares
// the entries of both so that the left one keeps the larger half. An upper page that is its parent's only entry
// has no such sibling and stays as it is (its counts and first key stay exact) until it loses its last entry: then
// it is unlinked and freed like an empty leaf. An upper root left with one entry gives way to its child, and the
// last key of the index frees the root leaf (the index then has no pages).
#include <algorithm>
#include <cassert>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/page_handle.h"
#include "db/engine/cursor/tree_edit.h"
#include "db/engine/errors/error_codes.h"

namespace orvelle::db {

using tree_edit::CopyEntries;
using tree_edit::FillEntries;
using tree_edit::FreeTreePage;
using tree_edit::GetTreePage;
using tree_edit::LevelScope;

namespace {

// The pages' entries back to back, the first page's before the second's.
std::vector<uint8_t> JoinEntries(const TZODAVEPage& first, const TZODAVEPage& second) {
  std::vector<uint8_t> all = CopyEntries(first, 1, first.NumberOfKeys());
  const std::vector<uint8_t> more = CopyEntries(second, 1, second.NumberOfKeys());
  all.insert(all.end(), more.begin(), more.end());
  return all;
}

// Puts the first `left_count` entries on `left` and the rest on `right`.
void ShareEntries(TZODAVEPage& left, TZODAVEPage& right, const std::vector<uint8_t>& all, int32_t left_count) {
  const std::span<const uint8_t> entries(all);
  const auto cut = static_cast<size_t>(left_count) * static_cast<size_t>(tree_edit::EntryBytes(left));
  FillEntries(left, entries.first(cut));
  FillEntries(right, entries.subspan(cut));
}

// Unlinks an empty page from its siblings, frees it and removes its parent's entry (rebalancing upwards); an empty
// root leaves the index without pages.
void RemoveEmptyPage(TZODAVECursor& cursor, TZODAVEPage& page) {
  if (cursor.GetParentPage() == 0) {
    FreeTreePage(cursor, page);
    cursor.SetRootPageNumber(0);
    return;
  }
  TZODAVEPageHandle parent(cursor);
  GetTreePage(parent, cursor, cursor.GetParentPage());
  LevelScope level(cursor);
  cursor.DecIndexLevel();
  TZODAVEPageHandle neighbour(cursor);
  if (page.RightNumber() != 0) {
    GetTreePage(neighbour, cursor, page.RightNumber());
    neighbour->SetLeftNumber(page.LeftNumber());
  }
  if (page.LeftNumber() != 0) {
    GetTreePage(neighbour, cursor, page.LeftNumber());
    neighbour->SetRightNumber(page.RightNumber());
  }
  neighbour.Release();
  FreeTreePage(cursor, page);
  cursor.DeleteKeyFromPage(*parent);
}

// UpdateParentKey over the upper pages a deletion's descent holds: the same entries take the same key, and only a
// page beyond the held levels is got again.
void MirrorFirstKeyOnPath(TZODAVECursor& cursor, const uint8_t* first_key, const tree_edit::HeldUpperPages& uppers) {
  if (cursor.GetParentPage() == 0 || cursor.GetIndexKeyCounter() != 1) return;
  TZODAVEKeyBuffer first;  // Only the key's KeySize bytes are copied and read.
  std::copy_n(first_key, cursor.KeySize(), first.begin());
  LevelScope level(cursor);
  TZODAVEPageHandle again(cursor);
  while (cursor.GetParentPage() != 0 && cursor.GetIndexKeyCounter() == 1) {
    const int32_t number = cursor.GetParentPage();
    cursor.DecIndexLevel();
    TZODAVEPage* parent = uppers.Find(cursor.CurIndexLevel(), number);
    if (parent == nullptr) {
      GetTreePage(again, cursor, number);
      parent = again.get();
    }
    parent->UpdateKey(first.data(), std::max(cursor.GetIndexKeyCounter(), 1));
  }
}

// Removes the current entry of a leaf that keeps others, as DeleteKeyFromPage does, with the parents' first keys
// mirrored over the held path.
void RemoveLeafEntry(TZODAVECursor& cursor, TZODAVEPage& leaf, const tree_edit::HeldUpperPages& uppers) {
  assert(!leaf.IsUpperPage() && leaf.NumberOfKeys() > 1);
  int32_t entry = cursor.GetIndexKeyCounter();
  // A leaf without compression whose size is 0 already has nothing to adjust (the call would return at once).
  if (leaf.KeyCompressionType() != 0 || leaf.CompressedSize() != 0) {
    leaf.AdjustKeyCompression(entry, /*inserted=*/false, /*keep_size=*/false);
  }
  leaf.DeleteKey(entry);
  cursor.SetIndexKeyCounter(entry);
  MirrorFirstKeyOnPath(cursor, leaf.GetKey(entry), uppers);
}

}  // namespace

void TZODAVECursor::DeleteKey(const uint8_t* key) {
  DeleteKeyFromTree(key);
  assert(BorrowedPages() == 0);
}

void TZODAVECursor::DeleteKeyFromTree(const uint8_t* key) {
  // The upper pages are given back before the leaf, as when the descent gave them back itself: the cache lists
  // changed pages for writing in the order they come back.
  TZODAVEPageHandle leaf(*this);
  tree_edit::HeldUpperPages uppers;
  if (!tree_edit::DescendAndCountDeletion(*this, key, leaf, uppers)) RaiseCursorError(ZODAVE_INDEXCORRUPT);
  if (leaf->NumberOfKeys() > 1) {
    // DeleteKeyFromPage for a leaf that keeps entries: nothing is freed or merged, and a new first key goes into
    // the upper pages the descent still holds.
    RemoveLeafEntry(*this, *leaf, uppers);
    return;
  }
  // Pages may be freed and merged from here on: none stays held beside the steps that get them.
  uppers.Release();
  DeleteKeyFromPage(*leaf);
}

void TZODAVECursor::DeleteKeyFromPage(TZODAVEPage& page) {
  int32_t entry = GetIndexKeyCounter();
  page.AdjustKeyCompression(entry, /*inserted=*/false, /*keep_size=*/false);
  page.DeleteKey(entry);
  SetIndexKeyCounter(entry);
  if (page.NumberOfKeys() > 0) UpdateParentKey(page, page.GetKey(entry));

  if (page.NumberOfKeys() == 0) {
    // An empty page (a leaf, or an upper page that was its parent's only entry and lost its last child) is
    // unlinked and freed, and its parent's entry removed; the empty root leaves the index without pages.
    RemoveEmptyPage(*this, page);
    return;
  }
  if (!page.IsUpperPage()) return;  // Leaves are never merged or refilled.
  if (GetParentPage() == 0) {
    // A root left with one entry gives way to its child, also when one entry is not below half of MaximumKeys
    // (pages of two or three entries).
    if (page.NumberOfKeys() != 1) return;
    TZODAVEPageHandle child(*this);
    GetTreePage(child, *this, page.GetRecordNumber(1));
    child->SetPageType(child->IsUpperPage() ? kRootUpperPage : kRootLeafPage);
    child->SetLeftNumber(0);
    child->SetRightNumber(0);
    SetRootPageNumber(child->Number());
    FreeTreePage(*this, page);
    return;
  }
  if (page.NumberOfKeys() >= page.GetMaximumKeys() / 2) return;
  TZODAVEPageHandle parent(*this);
  GetTreePage(parent, *this, GetParentPage());
  LevelScope level(*this);
  DecIndexLevel();
  const int32_t b = GetIndexKeyCounter();
  const int32_t maximum = page.GetMaximumKeys();
  TZODAVEPageHandle sibling(*this);
  if (b > 1) {
    const int32_t left_number = page.LeftNumber();
    if (left_number == 0 || left_number != parent->GetRecordNumber(b - 1)) RaiseCursorError(ZODAVE_INDEXCORRUPT);
    GetTreePage(sibling, *this, left_number);
    if (sibling->NumberOfKeys() + page.NumberOfKeys() < maximum) {
      MergeIntoLeftPage(page, *sibling);
      parent->SetLowerKeyCount(b - 1, sibling->GetTotalLowerKeyCount());
      DeleteKeyFromPage(*parent);
    } else {
      BorrowFromLeftPage(page, *sibling);
      parent->UpdateKey(page.GetKey(1), b);
      parent->SetLowerKeyCount(b, page.GetTotalLowerKeyCount());
      parent->SetLowerKeyCount(b - 1, sibling->GetTotalLowerKeyCount());
    }
  } else if (parent->NumberOfKeys() > 1) {
    const int32_t right_number = page.RightNumber();
    if (right_number == 0 || right_number != parent->GetRecordNumber(b + 1)) RaiseCursorError(ZODAVE_INDEXCORRUPT);
    GetTreePage(sibling, *this, right_number);
    if (sibling->NumberOfKeys() + page.NumberOfKeys() < maximum) {
      MergeIntoRightPage(page, *sibling);
      parent->UpdateKey(sibling->GetKey(1), b + 1);
      parent->SetLowerKeyCount(b + 1, sibling->GetTotalLowerKeyCount());
      DeleteKeyFromPage(*parent);
    } else {
      BorrowFromRightPage(page, *sibling);
      parent->SetLowerKeyCount(b, page.GetTotalLowerKeyCount());
      parent->UpdateKey(sibling->GetKey(1), b + 1);
      parent->SetLowerKeyCount(b + 1, sibling->GetTotalLowerKeyCount());
    }
  }
  // Else the page is its parent's only entry: it keeps its entries, counts and first key as they are.
}

void TZODAVECursor::MergeIntoLeftPage(TZODAVEPage& page, TZODAVEPage& sibling) {
  FillEntries(sibling, JoinEntries(sibling, page));
  sibling.SetRightNumber(page.RightNumber());
  if (page.RightNumber() != 0) {
    TZODAVEPageHandle right(*this);
    GetTreePage(right, *this, page.RightNumber());
    right->SetLeftNumber(sibling.Number());
  }
  FreeTreePage(*this, page);
}

void TZODAVECursor::MergeIntoRightPage(TZODAVEPage& page, TZODAVEPage& sibling) {
  FillEntries(sibling, JoinEntries(page, sibling));
  sibling.SetLeftNumber(page.LeftNumber());
  if (page.LeftNumber() != 0) {
    TZODAVEPageHandle left(*this);
    GetTreePage(left, *this, page.LeftNumber());
    left->SetRightNumber(sibling.Number());
  }
  FreeTreePage(*this, page);
}

void TZODAVECursor::BorrowFromLeftPage(TZODAVEPage& page, TZODAVEPage& sibling) {
  const std::vector<uint8_t> all = JoinEntries(sibling, page);
  const int32_t total = sibling.NumberOfKeys() + page.NumberOfKeys();
  ShareEntries(sibling, page, all, total - total / 2);
}

void TZODAVECursor::BorrowFromRightPage(TZODAVEPage& page, TZODAVEPage& sibling) {
  const std::vector<uint8_t> all = JoinEntries(page, sibling);
  const int32_t total = page.NumberOfKeys() + sibling.NumberOfKeys();
  ShareEntries(page, sibling, all, total / 2);
}

}  // namespace orvelle::db
