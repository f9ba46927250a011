// The two walks over a key range of the active index: setting the record numbers of its keys in a bitmap, and
// counting its keys from the lower-key counts of the upper pages.
//
// The scan descends to the first key not below the lower key and walks right along the leaf level up to the upper
// key. It collects into a set of its own and merges that into the caller's bitmap at the end, so a walk that meets
// a change of the table (a refused page read) starts over without leaving bits of keys that have gone since. The
// count reads only the two paths from the root to the range's ends: the ordinal of the first key not below the
// lower key and of the last key not above the upper key.
//
// Left-out keys (exclusive text bounds under a locale, BuildConditionKeys) are the part of the range that equals
// the constant: the scan clears their record numbers from its own set before the merge (each record has one key
// per index), the count subtracts their count.
#include <algorithm>
#include <cstdint>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/page_handle.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/events/engine_session.h"

namespace orvelle::db {

namespace {

// The left-out keys that lie inside [lower, upper]: from above to, when nothing does.
struct LeftOutPart {
  const uint8_t* from;
  const uint8_t* to;
};

LeftOutPart PartWithin(const TZODAVECursor& cursor, const TZODAVECursor::LeftOutKeys& left_out, const uint8_t* lower,
                       const uint8_t* upper) {
  const int32_t n = cursor.KeySize();
  return {cursor.CompareKeys(left_out.lower.data(), lower, n) > 0 ? left_out.lower.data() : lower,
          cursor.CompareKeys(left_out.upper.data(), upper, n) < 0 ? left_out.upper.data() : upper};
}

}  // namespace

void TZODAVECursor::ScanIndexRangeIntoBitmap(const uint8_t* lower_key, const uint8_t* upper_key,
                                             TZODAVESparseBitmap& bitmap, const LeftOutKeys* left_out) {
  const TZODAVEBorrowCheck borrow_check(*this);
  // Sets the bits of the keys from `from` to `to` in `into`, emptied at each start.
  const auto scan = [this](const uint8_t* from, const uint8_t* to, TZODAVESparseBitmap& into) {
    int32_t restarts = 0;
    for (;; CountRestart(restarts)) {
      into.ClearBits();
      TZODAVETreeSearch search;
      search.how = TZODAVEPageSearch::kLowerBound;
      search.key = from;
      TZODAVEPageHandle leaf(*this);
      TZODAVELeafPosition at;
      const TZODAVEDescent descent = DescendToLeaf(search, leaf, at);
      if (descent == TZODAVEDescent::kNoRoot) return;
      if (descent == TZODAVEDescent::kRestart) continue;
      int32_t position = at.key_counter;
      if (CompareKeys(leaf->GetKey(position), from, key_size_) < 0) {
        // Every key of this leaf lies below: the range starts on the next leaf, if anywhere.
        bool refused = false;
        if (!NextNonEmptyPage(leaf, refused, position)) {
          if (refused) continue;
          return;
        }
        if (CompareKeys(leaf->GetKey(position), from, key_size_) < 0) return;
      }
      bool restart = false;
      ScanKeysIntoBitmap(leaf, into, restart, position, to);
      if (!restart) return;
    }
  };
  const auto give_back_read_lock = [this] {
    if (!database_manager_.Session().StrictChangeDetection()) ReadUnlockTable();
  };
  try {
    if (CompareKeys(lower_key, upper_key, key_size_) <= 0) {
      TZODAVESparseBitmap found(/*minimal=*/true, /*owns_objects=*/false);
      found.SetBitCount(bitmap.BitCount());
      scan(lower_key, upper_key, found);
      if (left_out != nullptr && left_out->any) {
        const LeftOutPart part = PartWithin(*this, *left_out, lower_key, upper_key);
        if (CompareKeys(part.from, part.to, key_size_) <= 0) {
          TZODAVESparseBitmap equal(/*minimal=*/true, /*owns_objects=*/false);
          equal.SetBitCount(bitmap.BitCount());
          scan(part.from, part.to, equal);
          for (int32_t record = 0; equal.NextBitSet(record);) found.ClearBit(record);
        }
      }
      bitmap.OrBits(found);
    }
  } catch (...) {
    try {
      give_back_read_lock();
    } catch (...) {  // The first failure is the one to report.
    }
    throw;
  }
  give_back_read_lock();
}

int32_t TZODAVECursor::CountIndexRangeKeys(const uint8_t* lower_key, const uint8_t* upper_key,
                                           const LeftOutKeys* left_out) {
  const TZODAVEBorrowCheck borrow_check(*this);
  const auto count = [this](const uint8_t* from, const uint8_t* to) -> int64_t {
    if (CompareKeys(from, to, key_size_) > 0) return 0;
    int32_t restarts = 0;
    for (;; CountRestart(restarts)) {
      int64_t first = 0;
      int64_t last = 0;
      if (!RangeBound(/*lower=*/true, from, first) || !RangeBound(/*lower=*/false, to, last)) continue;
      if (first <= 0 || last <= 0) return 0;
      return std::max<int64_t>(0, last - first + 1);
    }
  };
  int64_t keys = count(lower_key, upper_key);
  if (keys > 0 && left_out != nullptr && left_out->any) {
    const LeftOutPart part = PartWithin(*this, *left_out, lower_key, upper_key);
    keys -= count(part.from, part.to);
  }
  return CheckedOrdinal(std::max<int64_t>(0, keys));
}

}  // namespace orvelle::db
