// TZODAVEBlockNumbers: the ordered set of the block numbers a cache holds, for the cache's ordered questions (the
// nearest cached block above or below a number, the cached numbers in ascending order) at a few bits per cached
// block: each group of 64 consecutive numbers that holds a member is one word of presence bits, kept in an ordered
// map by group. A cache of consecutive blocks costs one map node per 64 blocks; scattered blocks one node each.
//
// Not thread-safe: used under the owning file's table locks.
#pragma once

#include <bit>
#include <cstdint>
#include <iterator>
#include <map>

namespace orvelle::db {

class TZODAVEBlockNumbers {
 public:
  TZODAVEBlockNumbers() = default;
  TZODAVEBlockNumbers(const TZODAVEBlockNumbers&) = delete;
  TZODAVEBlockNumbers& operator=(const TZODAVEBlockNumbers&) = delete;

  // REQUIRES: number >= 1 (block numbers start at 1).
  void Insert(int32_t number) {
    // An appended block falls into the last group or behind it: no search from the root for it.
    const int32_t group = Group(number);
    if (!groups_.empty()) {
      const auto last = std::prev(groups_.end());
      if (last->first == group) {
        last->second |= Bit(number);
        return;
      }
      if (last->first < group) {
        groups_.emplace_hint(groups_.end(), group, Bit(number));
        return;
      }
    }
    groups_[group] |= Bit(number);
  }
  // Insert of the `count` consecutive numbers from `first`, a group's word at a time. Raises std::bad_alloc with
  // nothing inserted. REQUIRES: first >= 1, count >= 0 and first + count - 1 <= INT32_MAX.
  void InsertRun(int32_t first, int32_t count);
  // Nothing when number is not a member.
  void Erase(int32_t number);
  // Erase of the `count` consecutive numbers from `first` (as InsertRun's).
  void EraseRun(int32_t first, int32_t count);
  bool Contains(int32_t number) const;
  // The smallest member above `number`, or 0 when there is none.
  int32_t NextAbove(int32_t number) const;
  // The largest member below `number`, or 0 when there is none.
  int32_t PriorBelow(int32_t number) const;
  // The largest member, or 0 when the set is empty.
  int32_t Highest() const {
    return groups_.empty() ? 0 : Number(groups_.rbegin()->first, 63 - std::countl_zero(groups_.rbegin()->second));
  }
  void Clear() { groups_.clear(); }
  bool Empty() const { return groups_.empty(); }
  // Calls visit(number) for each member in ascending order as long as it returns true; visit must not change the
  // set.
  template <typename Visit>
  void ForEach(Visit visit) const {
    for (const auto& [group, bits] : groups_) {
      for (uint64_t rest = bits; rest != 0; rest &= rest - 1) {
        if (!visit(Number(group, std::countr_zero(rest)))) return;
      }
    }
  }

 private:
  static int32_t Group(int32_t number) { return number >> 6; }
  static uint64_t Bit(int32_t number) { return uint64_t{1} << (number & 63); }
  static int32_t Number(int32_t group, int bit) { return static_cast<int32_t>(group * 64 + bit); }

  std::map<int32_t, uint64_t> groups_;  // Group (number / 64) -> bit (number mod 64) of each member; never 0.
};

}  // namespace orvelle::db
