// Tree searches: descents from the root, positioning by key, by ordinal and by record number, the range's ordinal
// bounds, and repair's checks of a tree.
//
// Damaged files. Every page number read from the file is checked before it is read (1 .. NextEndingPage - 1), so a
// search never makes the block cache append a page. A descent below kMaxIndexLevels levels, a child that is not an
// upper or leaf page (a root below the top, a full-text page), a page without keys, a child whose first key differs
// from its parent entry (an upper page where a leaf belongs reads record numbers as children) or whose sibling
// links differ from the parent's neighbouring entries, a leaf whose sibling is no leaf, does not link back or goes
// back in key order, and a sibling walk longer than the index file raise 8965. A search that must
// start over more than kMaxRestarts times in one operation (a refused read happens once per change: afterwards the
// read lock is held) meets the same empty sibling again and again, and raises 8965 too. So every search ends, in
// time bounded by the file's size, and never writes. The checks repair uses return false for the same findings.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/index_keys.h"
#include "db/engine/cursor/page_handle.h"
#include "db/engine/errors/error_codes.h"

namespace orvelle::db {

namespace {

// Starts over after this many refused reads in one operation mean a damaged tree, not a change.
constexpr int32_t kMaxRestarts = 8;

// Whether two keys of the cursor's index compare equal. The parent's entry is a copy of its child's first key, so
// their bytes are mostly the same, which answers at once (equal bytes compare equal by any collation); keys whose
// bytes differ are compared by the index's order.
bool KeysEqual(const TZODAVECursor& cursor, const uint8_t* a, const uint8_t* b) {
  const int32_t length = std::clamp<int32_t>(cursor.KeySize(), 0, kMaxKeySize);
  return std::memcmp(a, b, static_cast<size_t>(length)) == 0 || cursor.CompareKeys(a, b, cursor.KeySize()) == 0;
}

// Whether child fits below entry `entry` of parent: an upper or leaf page with keys whose first key is the entry's,
// linked to the children of the neighbouring entries, and at the end of its level where the parent is.
bool ChildFits(const TZODAVECursor& cursor, const TZODAVEPage& parent, int32_t entry, const TZODAVEPage& child) {
  const bool placed = child.PageType() == kUpperPage || child.PageType() == kLeafPage;
  if (!placed || child.NumberOfKeys() == 0) return false;
  if (!KeysEqual(cursor, child.GetKey(1), parent.GetKey(entry))) return false;
  if (entry > 1 ? child.LeftNumber() != parent.GetRecordNumber(entry - 1)
                : parent.LeftNumber() == 0 && child.LeftNumber() != 0) {
    return false;
  }
  return entry < parent.NumberOfKeys() ? child.RightNumber() == parent.GetRecordNumber(entry + 1)
                                       : parent.RightNumber() != 0 || child.RightNumber() == 0;
}

}  // namespace

// ----- Descent -----

TZODAVEDescent TZODAVECursor::DescendToLeaf(const TZODAVETreeSearch& search, TZODAVEPageHandle& leaf,
                                            TZODAVELeafPosition& at) {
  leaf.Release();
  at = TZODAVELeafPosition{};
  BeginSiblingWalk();
  bool refused = false;
  if (!leaf.GetRoot(refused)) return refused ? TZODAVEDescent::kRestart : TZODAVEDescent::kNoRoot;
  TZODAVEPageHandle child(*this);
  for (int32_t level = 1;; ++level) {
    const TZODAVEPage& page = *leaf;
    at.found = SearchInPage(search, page, at.key_counter, at.sequence);
    if (!page.IsUpperPage()) return TZODAVEDescent::kLeaf;
    if (level >= kMaxIndexLevels) RaiseCursorError(ZODAVE_INDEXCORRUPT);
    if (!child.Get(page.GetRecordNumber(at.key_counter))) {
      leaf.Release();
      return TZODAVEDescent::kRestart;
    }
    if (!ChildFits(*this, page, at.key_counter, *child)) RaiseCursorError(ZODAVE_INDEXCORRUPT);
    leaf.Swap(child);
    child.Release();
  }
}

int32_t TZODAVECursor::CheckedOrdinal(int64_t ordinal) const {
  if (ordinal > INT32_MAX || ordinal < INT32_MIN) RaiseCursorError(ZODAVE_INDEXCORRUPT);
  return static_cast<int32_t>(ordinal);
}

void TZODAVECursor::StandOn(const TZODAVEPage& leaf, int32_t key_counter, int64_t sequence) {
  const int32_t checked = CheckedOrdinal(sequence);
  // The copy is read in its header and at its current entry only (the current key, its record number, the check
  // that the leaf did not change under the position); the read-ahead counts the records that run on in the cached
  // leaf (GetReadAheadCount). So standing on a key copies the header and that entry, never the whole leaf, which
  // a search from the root (a Locate, a look-up by key) would mostly read from memory for nothing.
  current_page_->CopyHeaderAndEntry(leaf, key_counter);
  cur_key_counter_ = key_counter;
  sequence_number_ = checked;
  bof_ = false;
  eof_ = false;
}

void TZODAVECursor::CountRestart(int32_t& restarts) const {
  if (++restarts > kMaxRestarts) RaiseCursorError(ZODAVE_INDEXCORRUPT);
}

// ----- Positioning by key -----

bool TZODAVECursor::FindKey(const uint8_t* key, bool nearest, bool keep_bof_eof) {
  const TZODAVEBorrowCheck borrow_check(*this);
  int32_t restarts = 0;
  for (;; CountRestart(restarts)) {
    if (GetRecordCount() == 0) {
      SetToEmpty();
      return false;
    }
    const bool was_bof = bof_;
    const bool was_eof = eof_;
    bool found = false;
    if (FilterKeysInEffect()) {
      // The listed key, or with nearest the first listed key above it, else the last one at the end.
      const int32_t count = static_cast<int32_t>(filter_keys_.size());
      int32_t position = 0;
      found = FindFilterKey(key, position);
      if (!found && !nearest) return false;  // The position is left as it was.
      const bool beyond = position >= count;
      bool restart = false;
      if (!StandOnFilterKey(beyond ? count - 1 : position, restart)) {
        if (restart) continue;
        return false;
      }
      eof_ = beyond;
    } else if (range_in_effect_ && CompareKeys(key, begin_buffer_.data(), key_size_) < 0) {
      SetToFirst();
    } else if (range_in_effect_ && CompareKeys(key, end_buffer_.data(), key_size_) > 0) {
      SetToLast();
    } else {
      TZODAVETreeSearch search;
      search.how = range_in_effect_ ? TZODAVEPageSearch::kKeyBounded : TZODAVEPageSearch::kKeyCounted;
      search.key = key;
      search.nearest = nearest;
      TZODAVEPageHandle leaf(*this);
      TZODAVELeafPosition at;
      const TZODAVEDescent descent = DescendToLeaf(search, leaf, at);
      if (descent == TZODAVEDescent::kNoRoot) {
        SetToEmpty();
        return false;
      }
      if (descent == TZODAVEDescent::kRestart) continue;
      found = at.found && EntryPassesFilters(*leaf, at.key_counter);
      if (found) {
        StandOn(*leaf, at.key_counter, at.sequence);
      } else if (nearest) {
        bool restart = false;
        if (!PositionNearest(key, leaf, at, restart)) {
          if (restart) continue;
          SetToEmpty();
          return false;
        }
      } else {
        return false;  // The position is left as it was.
      }
    }
    if (keep_bof_eof) KeepBOFEOF(was_bof, was_eof);
    return found;
  }
}

bool TZODAVECursor::PositionNearest(const uint8_t* key, TZODAVEPageHandle& leaf, TZODAVELeafPosition& at,
                                    bool& restart) {
  restart = false;
  // The entry the leaf search chose qualifies when it is not below the key (and passes the filters).
  const bool entry_passes = EntryPassesFilters(*leaf, at.key_counter);
  if (entry_passes && CompareKeys(leaf->GetKey(at.key_counter), key, key_size_) >= 0) {
    StandOn(*leaf, at.key_counter, at.sequence);
    return true;
  }
  bool moved = false;
  if (StepKey(/*forwards=*/true, leaf, at.sequence, moved, restart, at.key_counter)) {
    StandOn(*leaf, at.key_counter, at.sequence);
    return true;
  }
  if (restart) return false;
  // Nothing qualifies after the key: the last qualifying key before it, at the end.
  if ((moved || !entry_passes) &&
      !StepKey(/*forwards=*/false, leaf, at.sequence, moved, restart, at.key_counter)) {
    return false;
  }
  StandOn(*leaf, at.key_counter, at.sequence);
  eof_ = true;
  return true;
}

bool TZODAVECursor::StandOnFilterKey(int32_t position, bool& restart) {
  restart = false;
  if (FindKeyPosition(filter_keys_[static_cast<size_t>(position)].data(), restart)) {
    filter_key_pos_ = position;
    cur_record_number_ = current_page_->GetRecordNumber(cur_key_counter_);
    return true;
  }
  if (!restart && GetRecordCount() == 0) return false;  // The position is cleared.
  // A read refused because the table changed, or a listed key the index does not hold (a stale entry): the keys
  // are read again from the filter bitmap (the list may go) and the caller starts over.
  BuildFilterKeys();
  restart = true;
  return false;
}

bool TZODAVECursor::EntryPassesFilters(const TZODAVEPage& page, int32_t entry) const {
  return !filters_in_effect_ || filter_bitmap_->BitSet(page.GetRecordNumber(entry));
}

void TZODAVECursor::KeepBOFEOF(bool was_bof, bool was_eof) {
  if (was_bof) {
    MoveBy(-1);
    if (!bof_) MoveBy(1);
  } else {
    bof_ = false;
  }
  if (was_eof) {
    MoveBy(1);
    if (!eof_) MoveBy(-1);
  } else {
    eof_ = false;
  }
}

bool TZODAVECursor::FindExactKey(const uint8_t* key) {
  const TZODAVEBorrowCheck borrow_check(*this);
  TZODAVETreeSearch search;
  search.how = TZODAVEPageSearch::kKey;
  search.key = key;
  search.compare_length = key_unique_ ? key_size_ : key_size_ - kRecordIDSuffixSize;
  int32_t restarts = 0;
  for (;; CountRestart(restarts)) {
    TZODAVEPageHandle leaf(*this);
    TZODAVELeafPosition at;
    const TZODAVEDescent descent = DescendToLeaf(search, leaf, at);
    if (descent == TZODAVEDescent::kRestart) continue;
    if (descent == TZODAVEDescent::kNoRoot) {
      SetToEmpty();
      return false;
    }
    if (!at.found) return false;
    current_page_->CopyHeaderAndEntry(*leaf, at.key_counter);
    cur_key_counter_ = at.key_counter;
    bof_ = false;
    eof_ = false;
    return true;
  }
}

bool TZODAVECursor::FindKeyPosition(const uint8_t* key, bool& restart) {
  const TZODAVEBorrowCheck borrow_check(*this);
  restart = false;
  if (GetRecordCount() == 0) {
    SetToEmpty();
    return false;
  }
  TZODAVETreeSearch search;
  search.how = TZODAVEPageSearch::kKeyCounted;
  search.key = key;
  TZODAVEPageHandle leaf(*this);
  TZODAVELeafPosition at;
  switch (DescendToLeaf(search, leaf, at)) {
    case TZODAVEDescent::kRestart:
      restart = true;
      return false;
    case TZODAVEDescent::kNoRoot:
      SetToEmpty();
      return false;
    case TZODAVEDescent::kLeaf:
      break;
  }
  if (!at.found) return false;
  StandOn(*leaf, at.key_counter, at.sequence);
  return true;
}

bool TZODAVECursor::SearchKey(const uint8_t* key, int32_t* record_number) {
  const TZODAVEBorrowCheck borrow_check(*this);
  TZODAVETreeSearch search;
  search.how = TZODAVEPageSearch::kKey;
  search.key = key;
  search.compare_length = key_size_;
  int32_t restarts = 0;
  for (;; CountRestart(restarts)) {
    TZODAVEPageHandle leaf(*this);
    TZODAVELeafPosition at;
    const TZODAVEDescent descent = DescendToLeaf(search, leaf, at);
    if (descent == TZODAVEDescent::kRestart) continue;
    const bool found = descent == TZODAVEDescent::kLeaf && at.found;
    if (found && record_number != nullptr) *record_number = leaf->GetRecordNumber(at.key_counter);
    return found;
  }
}

bool TZODAVECursor::KeyExists(const uint8_t* key) { return SearchKey(key); }

// ----- Positioning by ordinal and by record number -----

// With filters the ordinals are those of the index (RecordNumber), with gaps where records are not visible. The
// cursor goes to the first visible record whose ordinal is not below n: on the first one with BOF set when n lies
// below it, on the last one with EOF set when n lies above it. Without filters the ordinals run from 1 to the count.
void TZODAVECursor::SetToSequenceNumber(int32_t n) {
  const TZODAVEBorrowCheck borrow_check(*this);
  if (IsPhysicalNavigation()) {
    SetToPhysicalOrdinal(n);
    return;
  }
  if (filters_in_effect_ && SetToOrdinalByFilterKeys(n)) return;
  const int32_t count = GetRecordCount();
  if (count == 0) {
    SetToEmpty();
    return;
  }
  // The ordinals of the first and the last record.
  int64_t first = 1;
  int64_t last = count;
  if (filters_in_effect_) {
    SetToFirst();
    if (bof_ && eof_) return;
    first = GetRecordNumber();
    SetToLast();
    if (bof_ && eof_) return;
    last = GetRecordNumber();
  }
  const int64_t wanted = std::clamp<int64_t>(n, first, last);
  int32_t restarts = 0;
  for (;; CountRestart(restarts)) {
    TZODAVETreeSearch search;
    search.how = TZODAVEPageSearch::kSequence;
    search.wanted = wanted;
    TZODAVEPageHandle leaf(*this);
    TZODAVELeafPosition at;
    const TZODAVEDescent descent = DescendToLeaf(search, leaf, at);
    if (descent == TZODAVEDescent::kRestart) continue;
    if (descent == TZODAVEDescent::kNoRoot) {
      SetToEmpty();
      return;
    }
    // The wanted key when it is visible, else the next visible one.
    const bool passes = EntryPassesFilters(*leaf, at.key_counter);
    if (!passes || (!at.found && at.sequence - begin_sequence_number_ + 1 < wanted)) {
      bool moved = false;
      bool restart = false;
      if (!StepKey(/*forwards=*/true, leaf, at.sequence, moved, restart, at.key_counter)) {
        if (restart) continue;
        if ((moved || !passes) && !StepKey(/*forwards=*/false, leaf, at.sequence, moved, restart, at.key_counter)) {
          if (restart) continue;
          SetToEmpty();
          return;
        }
        StandOn(*leaf, at.key_counter, at.sequence);
        cur_record_number_ = current_page_->GetRecordNumber(cur_key_counter_);
        eof_ = true;
        return;
      }
    }
    StandOn(*leaf, at.key_counter, at.sequence);
    cur_record_number_ = current_page_->GetRecordNumber(cur_key_counter_);
    bof_ = n < first;
    eof_ = n > last;
    return;
  }
}

// The first listed record whose ordinal is not below n, found by bisection over the filter keys.
bool TZODAVECursor::SetToOrdinalByFilterKeys(int32_t n) {
  int32_t restarts = 0;
  for (; FilterKeysInEffect(); CountRestart(restarts)) {
    // Bisection for the first listed key whose ordinal is not below n; each probe learns its ordinal by a search.
    const int32_t count = static_cast<int32_t>(filter_keys_.size());
    int32_t low = 0;
    int32_t high = count;
    bool restart = false;
    while (low < high) {
      const int32_t mid = low + (high - low) / 2;
      if (!StandOnFilterKey(mid, restart)) break;
      if (GetRecordNumber() < n) {
        low = mid + 1;
      } else {
        high = mid;
      }
    }
    if (low < high) {
      if (restart) continue;
      return true;  // No records: the position is cleared.
    }
    const bool beyond = low >= count;
    if (!StandOnFilterKey(beyond ? count - 1 : low, restart)) {
      if (restart) continue;
      return true;
    }
    bof_ = low == 0 && n < GetRecordNumber();
    eof_ = beyond;
    return true;
  }
  return false;
}

void TZODAVECursor::SetToPhysicalOrdinal(int32_t n) {
  if (GetRecordCount() == 0) {
    SetToEmpty();
    return;
  }
  if (filter_bitmap_ == nullptr) RaiseNotBuilt("physical order without its record bitmap");
  bof_ = false;
  eof_ = false;
  sequence_number_ = 0;
  cur_record_number_ = 0;
  if (n < 1) {
    bof_ = true;
    return;
  }
  int32_t value = 0;
  int32_t found = 0;
  filter_bitmap_->NextBitsSet(value, found, n);
  cur_record_number_ = value;
  if (found < n) eof_ = true;
}

void TZODAVECursor::SetToPhysicalRecord(int32_t record_number) {
  if (!IsPhysicalNavigation() || record_number == 0) return;
  bof_ = false;
  eof_ = false;
  sequence_number_ = 0;
  const int32_t used = table_manager_->PhysicalRecordsUsed();
  cur_record_number_ = record_number < 1 ? 1 : (record_number > used ? used : record_number);
  RepositionPhysical();
}

// ----- The range's ordinal bounds -----

void TZODAVECursor::UpdateRangeSequenceNumbers() {
  const TZODAVEBorrowCheck borrow_check(*this);
  if (IsPhysicalNavigation() || !range_in_effect_ || filters_in_effect_) {
    begin_sequence_number_ = 1;
    end_sequence_number_ = TotalRecordCount();
    return;
  }
  if (CompareKeys(begin_buffer_.data(), end_buffer_.data(), key_size_) > 0) {
    begin_sequence_number_ = 0;
    end_sequence_number_ = 0;
    return;
  }
  int32_t restarts = 0;
  for (;; CountRestart(restarts)) {
    int64_t begin = 0;
    int64_t end = 0;
    if (!RangeBound(/*lower=*/true, begin_buffer_.data(), begin) ||
        !RangeBound(/*lower=*/false, end_buffer_.data(), end)) {
      continue;
    }
    begin_sequence_number_ = CheckedOrdinal(begin);
    end_sequence_number_ = CheckedOrdinal(end);
    return;
  }
}

bool TZODAVECursor::RangeBound(bool lower, const uint8_t* key, int64_t& bound) {
  TZODAVETreeSearch search;
  search.how = lower ? TZODAVEPageSearch::kLowerBoundCounted : TZODAVEPageSearch::kUpperBoundCounted;
  search.key = key;
  TZODAVEPageHandle leaf(*this);
  TZODAVELeafPosition at;
  switch (DescendToLeaf(search, leaf, at)) {
    case TZODAVEDescent::kRestart:
      return false;
    case TZODAVEDescent::kNoRoot:
      bound = 0;
      return true;
    case TZODAVEDescent::kLeaf:
      break;
  }
  bound = at.sequence;
  const int32_t side = lower ? -1 : 1;  // The chosen key lies outside the bound on this side.
  if (CompareKeys(leaf->GetKey(at.key_counter), key, key_size_) != side) return true;
  // Every key of the leaf lies outside: the neighbour leaf's nearest key decides.
  bool refused = false;
  int32_t key_counter = 0;
  const bool neighbour =
      lower ? NextNonEmptyPage(leaf, refused, key_counter) : PriorNonEmptyPage(leaf, refused, key_counter);
  if (refused) return false;
  if (neighbour && CompareKeys(leaf->GetKey(key_counter), key, key_size_) != side) {
    bound += lower ? 1 : -1;
  } else {
    bound = 0;
  }
  return true;
}

// ----- Repair's checks -----

bool TZODAVECursor::VerifyKeyPath(const uint8_t* key, int32_t record_number) {
  const TZODAVEBorrowCheck borrow_check(*this);
  int32_t restarts = 0;
  for (;; ++restarts) {
    if (restarts > kMaxRestarts) return false;
    try {
      TZODAVEPageHandle page(*this);
      const int32_t root = GetRootPageNumber();
      if (!ValidPageNumber(root)) return false;
      if (!page.Get(root)) continue;
      if ((page->PageType() != kRootUpperPage && page->PageType() != kRootLeafPage) || page->NumberOfKeys() == 0) {
        return false;
      }
      TZODAVEPageHandle child(*this);
      for (int32_t level = 1;; ++level) {
        int32_t position = 1;
        const bool found = FindKeyInPage(*page, key, key_size_, position);
        if (!page->IsUpperPage()) return found && page->GetRecordNumber(position) == record_number;
        const int32_t child_number = page->GetRecordNumber(position);
        if (level >= kMaxIndexLevels || !ValidPageNumber(child_number)) return false;
        if (!child.Get(child_number)) break;
        if (!ChildFits(*this, *page, position, *child)) return false;
        page.Swap(child);
        child.Release();
      }
    } catch (const EZODAVEEngineError& e) {
      if (e.ErrorCode() != ZODAVE_INDEXCORRUPT) throw;
      return false;
    }
  }
}

bool TZODAVECursor::VerifyIndexPage(int32_t page_number, const uint8_t* parent_key, int32_t expected_count) {
  const TZODAVEBorrowCheck borrow_check(*this);
  for (int32_t restarts = 0; restarts <= kMaxRestarts; ++restarts) {
    try {
      bool refused = false;
      const bool sound = VerifySubtree(page_number, parent_key, expected_count, refused);
      if (!refused) return sound;
    } catch (const EZODAVEEngineError& e) {
      if (e.ErrorCode() != ZODAVE_INDEXCORRUPT) throw;
      return false;
    }
  }
  return false;
}

bool TZODAVECursor::VerifySubtree(int32_t page_number, const uint8_t* parent_key, int32_t expected_count,
                                  bool& refused) {
  refused = false;
  const bool statistics = !no_key_statistics_;
  const int32_t records_used = table_manager_->PhysicalRecordsUsed();
  // Each page belongs to the tree once: a page met again is a cycle or a shared child.
  TZODAVESparseBitmap visited(/*minimal=*/false, /*owns_objects=*/false);
  visited.SetBitCount(table_manager_->PhysicalPagesUsed());
  // One frame per upper page on the path: its number, the next entry to verify, the keys found below it so far,
  // and the count its parent entry expects.
  struct Frame {
    int32_t page_number;
    int32_t next_entry;
    int64_t total;
    int64_t expected;
  };
  std::vector<Frame> path;
  int32_t leaf_depth = 0;  // Depth of the first leaf met; every leaf lies there.
  // Each level's pages, met from left to right, must form its sibling chain: per depth the last page met and its
  // right link. From the root, the chain of every level starts and ends with 0.
  const bool whole_tree = page_number == GetRootPageNumber();
  std::vector<int32_t> last_at(kMaxIndexLevels + 1, 0);
  std::vector<int32_t> right_of_last(kMaxIndexLevels + 1, 0);

  // Checks one page in its place. Leaves add their keys to `total`; upper pages are pushed onto the path.
  TZODAVEPageHandle page(*this);
  auto enter = [&](int32_t number, bool top, int64_t expected, int64_t& total) -> bool {
    if (!ValidPageNumber(number) || visited.BitSet(number)) return false;
    visited.SetBit(number);
    if (!page.Get(number)) {
      refused = true;
      return false;
    }
    const uint8_t type = page->PageType();
    const bool is_root = number == GetRootPageNumber();
    const bool placed =
        top && is_root ? (type == kRootUpperPage || type == kRootLeafPage) : (type == kUpperPage || type == kLeafPage);
    if (!placed || page->NumberOfKeys() == 0) return false;
    const size_t level = path.size() + 1;
    if (last_at[level] != 0) {
      if (right_of_last[level] != number || page->LeftNumber() != last_at[level]) return false;
    } else if (whole_tree && page->LeftNumber() != 0) {
      return false;
    }
    last_at[level] = number;
    right_of_last[level] = page->RightNumber();
    if (!page->IsUpperPage()) {
      const int32_t depth = static_cast<int32_t>(level);
      if (leaf_depth == 0) leaf_depth = depth;
      if (depth != leaf_depth) return false;
      for (int32_t k = 1; k <= page->NumberOfKeys(); ++k) {
        const int32_t record = page->GetRecordNumber(k);
        if (record < 1 || record > records_used) return false;
      }
      if (statistics && expected >= 0 && page->NumberOfKeys() != expected) return false;
      total += page->NumberOfKeys();
      return true;
    }
    if (static_cast<int32_t>(path.size()) + 1 >= kMaxIndexLevels) return false;
    path.push_back(Frame{number, 1, 0, expected});
    return true;
  };

  int64_t top_total = 0;
  {
    TZODAVEPageHandle top(*this);
    if (!ValidPageNumber(page_number)) return false;
    if (parent_key != nullptr) {
      if (!top.Get(page_number)) {
        refused = true;
        return false;
      }
      if (top->NumberOfKeys() == 0 || CompareKeys(top->GetKey(1), parent_key, key_size_) != 0) return false;
    }
  }
  if (!enter(page_number, /*top=*/true, expected_count, top_total)) return false;
  page.Release();
  TZODAVEPageHandle parent(*this);
  while (!path.empty()) {
    Frame& frame = path.back();
    if (!parent.Get(frame.page_number)) {
      refused = true;
      return false;
    }
    if (frame.next_entry > parent->NumberOfKeys()) {
      // Every child verified: the keys below must match the parent entry's count.
      if (statistics && frame.expected >= 0 && frame.total != frame.expected) return false;
      const int64_t total = frame.total;
      path.pop_back();
      (path.empty() ? top_total : path.back().total) += total;
      continue;
    }
    const int32_t entry = frame.next_entry++;
    const int32_t child_number = parent->GetRecordNumber(entry);
    const int64_t child_count = statistics ? parent->GetLowerKeyCount(entry) : -1;
    const size_t depth_before = path.size();
    int64_t leaf_keys = 0;
    if (!enter(child_number, /*top=*/false, child_count, leaf_keys)) return false;
    if (CompareKeys(page->GetKey(1), parent->GetKey(entry), key_size_) != 0) return false;
    if (path.size() == depth_before) path.back().total += leaf_keys;
    page.Release();
  }
  if (whole_tree) {
    for (const int32_t right : right_of_last) {
      if (right != 0) return false;
    }
  }
  return true;
}

// ----- Scans -----

void TZODAVECursor::CollectKeyRecords(TZODAVEPageHandle& page, std::vector<int32_t>& records, bool& restart,
                                      int32_t& position, const uint8_t* end_key, const uint8_t* prefix,
                                      int32_t prefix_length) {
  restart = false;
  for (;;) {
    if (CompareKeys(page->GetKey(position), end_key, key_size_) > 0) return;
    const int32_t keys = page->NumberOfKeys();
    int32_t last = keys;
    if (CompareKeys(page->GetKey(keys), end_key, key_size_) > 0) FindUpperBoundInPage(*page, end_key, last);
    if (prefix_length <= 0) {
      page->AppendRecordNumbers(position, last, records);
    } else {
      for (int32_t k = position; k <= last; ++k) {
        if (KeyBeginsWith(page->GetKey(k), prefix, prefix_length)) records.push_back(page->GetRecordNumber(k));
      }
    }
    position = last + 1;
    if (position <= keys) return;
    bool refused = false;
    int32_t key_counter = 0;
    if (!NextNonEmptyPage(page, refused, key_counter)) {
      restart = refused;
      return;
    }
    position = key_counter;
  }
}

int32_t TZODAVECursor::CountConsecutiveRecords(const TZODAVEPage& page, int32_t limit, int32_t entry,
                                               bool forwards) const {
  const int32_t keys = page.NumberOfKeys();
  if (entry < 1 || entry > keys || limit < 1) return 0;
  int32_t count = 1;
  int64_t previous = page.GetRecordNumber(entry);
  const int32_t step = forwards ? 1 : -1;
  for (int32_t k = entry + step; k >= 1 && k <= keys && count < limit; k += step) {
    const int64_t record = page.GetRecordNumber(k);
    if (record != previous + step) break;
    previous = record;
    ++count;
  }
  return count;
}

}  // namespace orvelle::db
