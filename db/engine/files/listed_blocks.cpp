/*
 * Edits a list of block numbers held in a compact form, where a run takes two items and a lone
 * number one. PushBackOther and PushRun grow the tail and Truncate cuts it in place, while Erase
 * and DropFront walk the runs, push what stays into a second list and take that over. Each edit
 * keeps the count of numbers in step with the items.
 */
#include "db/engine/files/listed_blocks.h"

#include <algorithm>
#include <cassert>

namespace orvelle::db {

void TZODAVEListedBlocks::PushBackOther(int32_t number) {
  assert(number >= 1);
  ++count_;
  // Without the EndsInRun test a run's length would pass for a number: 5 to 7 is held as -5, 3,
  // and listing 4 would seem to follow the 3.
  if (!EndsInRun() && !items_.empty() && int64_t{number} == int64_t{items_.back()} + 1) {
    // The number listed alone last and this one become a run.
    items_.back() = -items_.back();
    items_.push_back(2);
    return;
  }
  items_.push_back(number);
}

// PushRun(5, 3) after a lone 4 first gives -4, 2 and then -4, 4; on an empty list it goes 5, then
// -5, 1, then -5, 3.
void TZODAVEListedBlocks::PushRun(int32_t first, int32_t length) {
  if (length <= 0) return;
  PushBack(first);
  if (length == 1) return;
  // The rest continues the run PushBack ended the list with.
  if (!EndsInRun()) {
    items_.back() = -items_.back();
    items_.push_back(1);
  }
  items_.back() += length - 1;
  count_ += static_cast<std::size_t>(length - 1);
}

void TZODAVEListedBlocks::Truncate(std::size_t count) {
  while (count_ > count) {
    if (!EndsInRun()) {
      items_.pop_back();
      --count_;
      continue;
    }
    // A run loses its last numbers; a run of one is a number alone again.
    const std::size_t cut = std::min<std::size_t>(count_ - count, static_cast<std::size_t>(items_.back()));
    items_.back() -= static_cast<int32_t>(cut);
    count_ -= cut;
    if (items_.back() == 0) {
      items_.resize(items_.size() - 2);
    } else if (items_.back() == 1) {
      items_.pop_back();
      items_.back() = -items_.back();
    }
  }
}

bool TZODAVEListedBlocks::Erase(int32_t number) {
  bool listed = false;
  ForEachRun([&](int32_t first, int32_t length) {
    listed = listed || (number >= first && int64_t{number} < int64_t{first} + length);
  });
  if (!listed) return false;
  TZODAVEListedBlocks kept;
  bool found = false;
  ForEachRun([&](int32_t first, int32_t length) {
    if (!found && number >= first && int64_t{number} < int64_t{first} + length) {
      found = true;
      // Erasing 6 from 5 to 8 pushes 5 alone and then 7 to 8; at either end of a run one part has
      // length 0 and adds nothing.
      kept.PushRun(first, number - first);
      kept.PushRun(number + 1, length - (number - first) - 1);
      return;
    }
    kept.PushRun(first, length);
  });
  *this = std::move(kept);
  return true;
}

void TZODAVEListedBlocks::DropFront(std::size_t count) {
  TZODAVEListedBlocks kept;
  std::size_t seen = 0;
  ForEachRun([&](int32_t first, int32_t length) {
    // Dropping 4 from the runs 1 to 3 and 10 to 12 skips 3, then 1, and leaves 11 to 12.
    const auto skipped = static_cast<int32_t>(std::min<std::size_t>(count - std::min(seen, count),
                                                                     static_cast<std::size_t>(length)));
    seen += static_cast<std::size_t>(skipped);
    kept.PushRun(first + skipped, length - skipped);
  });
  *this = std::move(kept);
}

}  // namespace orvelle::db
