#include "db/engine/files/block_numbers.h"

#include <climits>

namespace orvelle::db {

void TZODAVEBlockNumbers::Erase(int32_t number) {
  const auto it = groups_.find(Group(number));
  if (it == groups_.end()) return;
  it->second &= ~Bit(number);
  if (it->second == 0) groups_.erase(it);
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
