#include "db/engine/files/block_numbers.h"

#include <climits>
#include <cstdint>
#include <iterator>

namespace orvelle::db {

void TZODAVEBlockNumbers::Erase(int32_t number) {
  const auto it = groups_.find(Group(number));
  if (it == groups_.end()) return;
  it->second &= ~Bit(number);
  if (it->second == 0) groups_.erase(it);
}

void TZODAVEBlockNumbers::InsertRun(int32_t first, int32_t count) {
  if (count <= 0) return;
  const int32_t last = first + (count - 1);
  const int32_t first_group = Group(first);
  const int32_t last_group = Group(last);
  // The groups the run reaches are made first, those that hold no member with no bits: a failure takes those (the
  // groups without bits, as no member's group is) out again, so that nothing was inserted. Then the bits, group by
  // group.
  auto it = groups_.lower_bound(first_group);
  try {
    for (int32_t group = first_group; group <= last_group; ++group) {
      it = std::next(groups_.try_emplace(it, group, uint64_t{0}));
    }
  } catch (...) {
    for (auto made = groups_.lower_bound(first_group); made != groups_.end() && made->first <= last_group;) {
      made = made->second == 0 ? groups_.erase(made) : std::next(made);
    }
    throw;
  }
  it = groups_.find(first_group);
  for (int32_t group = first_group; group <= last_group; ++group, ++it) {
    const int low = group == first_group ? (first & 63) : 0;
    const int high = group == last_group ? (last & 63) : 63;
    it->second |= (~uint64_t{0} >> (63 - high)) & (~uint64_t{0} << low);
  }
}

void TZODAVEBlockNumbers::EraseRun(int32_t first, int32_t count) {
  if (count <= 0) return;
  const int32_t last = first + (count - 1);
  const int32_t last_group = Group(last);
  for (auto it = groups_.lower_bound(Group(first)); it != groups_.end() && it->first <= last_group;) {
    const int low = it->first == Group(first) ? (first & 63) : 0;
    const int high = it->first == last_group ? (last & 63) : 63;
    it->second &= ~((~uint64_t{0} >> (63 - high)) & (~uint64_t{0} << low));
    it = it->second == 0 ? groups_.erase(it) : std::next(it);
  }
}

bool TZODAVEBlockNumbers::Contains(int32_t number) const {
  const auto it = groups_.find(Group(number));
  return it != groups_.end() && (it->second & Bit(number)) != 0;
}

int32_t TZODAVEBlockNumbers::NextAbove(int32_t number) const {
  if (number == INT32_MAX) return 0;
  const int32_t from = number < 0 ? 0 : number + 1;
  auto it = groups_.lower_bound(Group(from));
  if (it == groups_.end()) return 0;
  if (it->first == Group(from)) {
    // The members of from's group at or above it.
    const uint64_t bits = it->second & ~(Bit(from) - 1);
    if (bits != 0) return Number(it->first, std::countr_zero(bits));
    if (++it == groups_.end()) return 0;
  }
  return Number(it->first, std::countr_zero(it->second));
}

int32_t TZODAVEBlockNumbers::PriorBelow(int32_t number) const {
  if (number <= 0) return 0;
  const int32_t to = number - 1;
  auto it = groups_.upper_bound(Group(to));
  if (it == groups_.begin()) return 0;
  --it;
  if (it->first == Group(to)) {
    // The members of to's group at or below it.
    const uint64_t bits = it->second & (Bit(to) | (Bit(to) - 1));
    if (bits != 0) return Number(it->first, 63 - std::countl_zero(bits));
    if (it == groups_.begin()) return 0;
    --it;
  }
  return Number(it->first, 63 - std::countl_zero(it->second));
}

}  // namespace orvelle::db
