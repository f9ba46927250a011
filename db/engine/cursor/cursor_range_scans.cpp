// The two walks over a key range of the active index: setting the record numbers of its keys in a bitmap, and
// counting its keys from the lower-key counts of the upper pages.
//
// The scan descends to the first key not below the lower key and walks right along the leaf level up to the upper
// key. It collects the record numbers into a list of its own and adds them to the caller's bitmap at the end, so a
// walk that meets a change of the table (a refused page read) starts over without leaving bits of keys that have
// gone since. The numbers come in key order, which is no order of slots; they are added in ascending order, so that
// each one lands in the leaf of the set written last instead of descending from the root. The count reads only the
// two paths from the root to the range's ends: the ordinal of the first key not below the lower key and of the last
// key not above the upper key.
//
// Left-out keys (exclusive text bounds under a locale, BuildConditionKeys) are the part of the range that equals
// the constant: the scan leaves their record numbers out when it adds (each record has one key per index), the
// count subtracts their count. A widened partial range (a prefix the locale's collation may join with what follows)
// leaves out every key that does not begin with the prefix: the scan tests each key it walks; the count, which
// reads no leaf, counts them all.
#include <algorithm>
#include <cstdint>
#include <vector>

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

// Below one number for every kSortedShare slots a list is sorted; from there on a scratch bitmap of one bit per slot
// (128 KB for a million slots) orders it for less than a sort would cost.
constexpr size_t kSortedShare = 256;

// Sets the bits of `records` in `bitmap` (within its slots) in ascending order, leaving out those in `without`.
void AddAscending(std::vector<int32_t>& records, std::vector<int32_t>& without, TZODAVESparseBitmap& bitmap) {
  const int32_t slots = bitmap.BitCount();
  if (slots <= 0 || records.empty()) return;
  if (records.size() * kSortedShare < static_cast<size_t>(slots)) {
    std::sort(records.begin(), records.end());
    std::sort(without.begin(), without.end());
    auto out = without.begin();
    for (const int32_t record : records) {
      while (out != without.end() && *out < record) ++out;
      if (out == without.end() || *out != record) bitmap.SetBit(record);
    }
    return;
  }
  // Bit (record - 1) stands for a record, as the set takes a plain bitmap: a leaf of the set at a time.
  const auto bit = [](int32_t record) { return static_cast<size_t>(record) - 1; };
  std::vector<uint64_t> scratch((static_cast<size_t>(slots) + 63) / 64, 0);
  for (const int32_t record : records) {
    if (record >= 1 && record <= slots) scratch[bit(record) / 64] |= uint64_t{1} << (bit(record) % 64);
  }
  for (const int32_t record : without) {
    if (record >= 1 && record <= slots) scratch[bit(record) / 64] &= ~(uint64_t{1} << (bit(record) % 64));
  }
  bitmap.SetBitsOfWords(scratch);
}

// The lists a scan collects its record numbers into, kept by the thread from one scan to the next: a kept filter's
// renewal scans once per execution (a look-up by key: one number), and two lists allocated and freed per scan cost
// more than the walk of a short range. A list that grew past kKeptScanEntries gives its room back after the scan.
constexpr size_t kKeptScanEntries = 16384;
struct ScanLists {
  std::vector<int32_t> found;  // The range's record numbers.
  std::vector<int32_t> equal;  // The left-out keys' record numbers.
  bool in_use = false;         // A scan of this thread collects into them now.
};
thread_local ScanLists kept_scan_lists;

// The thread's kept lists for one scan, emptied, or lists of the scan's own while a scan that this one interrupts
// (a refresh of the filters while a page is read) holds them.
class ScanListsLease {
 public:
  ScanListsLease() : lists_(kept_scan_lists.in_use ? own_ : kept_scan_lists) {
    lists_.found.clear();
    lists_.equal.clear();
    lists_.in_use = true;
  }
  ~ScanListsLease() {
    lists_.in_use = false;
    if (lists_.found.capacity() > kKeptScanEntries) std::vector<int32_t>().swap(lists_.found);
    if (lists_.equal.capacity() > kKeptScanEntries) std::vector<int32_t>().swap(lists_.equal);
  }
  ScanListsLease(const ScanListsLease&) = delete;
  ScanListsLease& operator=(const ScanListsLease&) = delete;
  std::vector<int32_t>& Found() { return lists_.found; }
  std::vector<int32_t>& Equal() { return lists_.equal; }

 private:
  ScanLists own_;     // Used only while the kept lists are in use.
  ScanLists& lists_;  // The kept lists or own_.
};

}  // namespace

void TZODAVECursor::CollectIndexRangeRecords(const uint8_t* lower_key, const uint8_t* upper_key,
                                            std::vector<int32_t>& into, const LeftOutKeys* keep) {
  int32_t restarts = 0;
  for (;; CountRestart(restarts)) {
    into.clear();
    TZODAVETreeSearch search;
    search.how = TZODAVEPageSearch::kLowerBound;
    search.key = lower_key;
    TZODAVEPageHandle leaf(*this);
    TZODAVELeafPosition at;
    const TZODAVEDescent descent = DescendToLeaf(search, leaf, at);
    if (descent == TZODAVEDescent::kNoRoot) return;
    if (descent == TZODAVEDescent::kRestart) continue;
    int32_t position = at.key_counter;
    if (CompareKeys(leaf->GetKey(position), lower_key, key_size_) < 0) {
      // Every key of this leaf lies below: the range starts on the next leaf, if anywhere.
      bool refused = false;
      if (!NextNonEmptyPage(leaf, refused, position)) {
        if (refused) continue;
        return;
      }
      if (CompareKeys(leaf->GetKey(position), lower_key, key_size_) < 0) return;
    }
    bool restart = false;
    if (keep != nullptr && keep->prefix_length > 0) {
      CollectKeyRecords(leaf, into, restart, position, upper_key, keep->prefix.data(), keep->prefix_length);
    } else {
      CollectKeyRecords(leaf, into, restart, position, upper_key);
    }
    if (!restart) return;
  }
}

void TZODAVECursor::ScanIndexRangeIntoBitmap(const uint8_t* lower_key, const uint8_t* upper_key,
                                             TZODAVESparseBitmap& bitmap, const LeftOutKeys* left_out) {
  const TZODAVEBorrowCheck borrow_check(*this);
  const auto give_back_read_lock = [this] {
    if (!database_manager_.Session().StrictChangeDetection()) ReadUnlockTable();
  };
  try {
    if (CompareKeys(lower_key, upper_key, key_size_) <= 0) {
      ScanListsLease lists;
      std::vector<int32_t>& found = lists.Found();
      std::vector<int32_t>& equal = lists.Equal();
      CollectIndexRangeRecords(lower_key, upper_key, found, left_out);
      if (left_out != nullptr && left_out->any && !found.empty()) {
        const LeftOutPart part = PartWithin(*this, *left_out, lower_key, upper_key);
        if (CompareKeys(part.from, part.to, key_size_) <= 0) {
          CollectIndexRangeRecords(part.from, part.to, equal, nullptr);
        }
      }
      AddAscending(found, equal, bitmap);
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

bool TZODAVECursor::FirstKeyBeginningWith(const uint8_t* lower_key, const uint8_t* upper_key, const uint8_t* prefix,
                                          int32_t prefix_length, uint8_t* found_key) {
  const TZODAVEBorrowCheck borrow_check(*this);
  if (CompareKeys(lower_key, upper_key, key_size_) > 0) return false;
  int32_t restarts = 0;
  for (;; CountRestart(restarts)) {
    TZODAVETreeSearch search;
    search.how = TZODAVEPageSearch::kLowerBound;
    search.key = lower_key;
    TZODAVEPageHandle leaf(*this);
    TZODAVELeafPosition at;
    const TZODAVEDescent descent = DescendToLeaf(search, leaf, at);
    if (descent == TZODAVEDescent::kNoRoot) return false;
    if (descent == TZODAVEDescent::kRestart) continue;
    bool refused = false;
    for (int32_t position = at.key_counter;; ++position) {
      if (position > leaf->NumberOfKeys()) {
        if (!NextNonEmptyPage(leaf, refused, position)) break;
      }
      const uint8_t* key = leaf->GetKey(position);
      if (CompareKeys(key, lower_key, key_size_) < 0) continue;
      if (CompareKeys(key, upper_key, key_size_) > 0) return false;
      if (KeyBeginsWith(key, prefix, prefix_length)) {
        std::copy_n(key, key_size_, found_key);
        return true;
      }
    }
    if (!refused) return false;
  }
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
