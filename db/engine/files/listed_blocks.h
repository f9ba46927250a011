// TZODAVEListedBlocks: the block numbers a cache lists for writing, in listing order, with each stretch of
// consecutive numbers listed one after another kept as one run: a bulk load, which lists every block it appends,
// costs two words for all of them; numbers listed in no order cost one word each, as a plain list would.
//
// Every number is at least 1. A number may be listed more than once (the cache lists a block once, but the list
// does not rely on it).
//
// Not thread-safe: used under the owning file's table locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace orvelle::db {

class TZODAVEListedBlocks {
 public:
  TZODAVEListedBlocks() = default;
  TZODAVEListedBlocks(const TZODAVEListedBlocks&) = delete;
  TZODAVEListedBlocks& operator=(const TZODAVEListedBlocks&) = delete;
  // The list moved from lists nothing.
  TZODAVEListedBlocks(TZODAVEListedBlocks&& other) noexcept
      : items_(std::exchange(other.items_, {})), count_(std::exchange(other.count_, 0)) {}
  TZODAVEListedBlocks& operator=(TZODAVEListedBlocks&& other) noexcept {
    items_ = std::exchange(other.items_, {});
    count_ = std::exchange(other.count_, 0);
    return *this;
  }

  // Lists `number` last. REQUIRES: number >= 1. The number that extends the run the list ends with (a cache
  // listing the blocks it appends one after another) is counted in place; the others go out of line.
  void PushBack(int32_t number) {
    const std::size_t items = items_.size();
    if (items >= 2 && items_[items - 2] < 0 && int64_t{number} == -int64_t{items_[items - 2]} + items_[items - 1]) {
      ++items_[items - 1];
      ++count_;
      return;
    }
    PushBackOther(number);
  }
  // The numbers listed.
  std::size_t Size() const { return count_; }
  bool Empty() const { return count_ == 0; }
  // Lists nothing; the room stays for the next numbers.
  void Clear() {
    items_.clear();
    count_ = 0;
  }
  // Keeps the first `count` numbers (nothing changes when fewer are listed). Costs what it cuts off.
  void Truncate(std::size_t count);
  // Unlists the first listing of `number`: true when it was listed.
  bool Erase(int32_t number);
  // Unlists the numbers among the first `count` for which drop(number) is true, keeping the order of the rest;
  // returns how many of the first `count` stay.
  template <typename Drop>
  std::size_t DropAmongFirst(std::size_t count, Drop drop);
  // Unlists the first `count` numbers.
  void DropFront(std::size_t count);
  // Calls visit(number) for each number in listing order.
  template <typename Visit>
  void ForEach(Visit visit) const {
    ForEachRun([&](int32_t first, int32_t length) {
      for (int32_t i = 0; i < length; ++i) visit(first + i);
    });
  }
  // Calls visit(first, length) for each run in listing order: `length` consecutive numbers from `first`. A run
  // ends where the next number listed is not one more than its last.
  template <typename Visit>
  void ForEachRun(Visit visit) const {
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (items_[i] > 0) {
        visit(items_[i], int32_t{1});
      } else {
        visit(-items_[i], items_[i + 1]);
        ++i;
      }
    }
  }
  // The bytes the list holds room for (for tests and statistics).
  std::size_t RoomBytes() const { return items_.capacity() * sizeof(int32_t); }

 private:
  // Whether the last item is the length of a run (the item before it starts the run).
  bool EndsInRun() const { return items_.size() >= 2 && items_[items_.size() - 2] < 0; }
  // Lists `length` consecutive numbers from `first` last (nothing for a length of 0).
  void PushRun(int32_t first, int32_t length);
  // PushBack of a number that does not extend the run the list ends with.
  void PushBackOther(int32_t number);

  // A number listed alone is one item (the number); a run of two or more is two: its first number negated, then
  // its length.
  std::vector<int32_t> items_;
  std::size_t count_ = 0;  // Numbers listed.
};

template <typename Drop>
std::size_t TZODAVEListedBlocks::DropAmongFirst(std::size_t count, Drop drop) {
  // The list is built anew (in its own room: runs cut in two may need more items than the list had), the numbers
  // past the first `count` run by run.
  TZODAVEListedBlocks kept;
  std::size_t seen = 0;
  std::size_t stay = 0;
  ForEachRun([&](int32_t first, int32_t length) {
    int32_t i = 0;
    for (; i < length && seen < count; ++i, ++seen) {
      if (drop(first + i)) continue;
      kept.PushBack(first + i);
      ++stay;
    }
    kept.PushRun(first + i, length - i);
  });
  *this = std::move(kept);
  return stay;
}

}  // namespace orvelle::db
