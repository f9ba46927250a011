/*
 * Draws the hash seed from the system's random source and fills table slots; Store relies on its
 * callers having probed to an empty slot.
 */
#include "platform/rtl/no_case_index.h"

#include <bit>
#include <cassert>
#include <cstring>
#include <limits>
#include <random>
#include <utility>

namespace orvelle::rtl {

std::uint32_t detail::DrawHashSeed() { return std::random_device{}(); }

void NoCaseIndex::Store(std::size_t i, std::uint32_t hash, std::size_t position) {
  assert(position < kMaxPositions);
  slots_[i] = (hash & ~kPositionMask) | static_cast<Slot>(position + 1);
  ++count_;
}

}  // namespace orvelle::rtl
