#include "platform/rtl/no_case_index.h"

#include <cassert>
#include <limits>
#include <random>
#include <utility>

namespace orvelle::rtl {

namespace {

// A start value drawn once per process, so that a file cannot be made of names that all share one slot.
std::uint32_t ProcessSeed() {
  static const std::uint32_t seed = std::random_device{}();
  return seed;
}

}  // namespace

std::uint32_t NoCaseIndex::Hash(std::string_view name) {
  // FNV-1a over the ASCII lower-case bytes from the process's seed, then a final mix so that the low bits, which
  // pick the slot, depend on every byte.
  std::uint32_t hash = 2166136261u ^ ProcessSeed();
  for (const char c : name) {
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    hash = (hash ^ static_cast<unsigned char>(lower)) * 16777619u;
  }
  hash ^= hash >> 16;
  hash *= 0x85EBCA6Bu;
  hash ^= hash >> 13;
  hash *= 0xC2B2AE35u;
  hash ^= hash >> 16;
  return hash;
}

void NoCaseIndex::Reserve(std::size_t count) {
  std::size_t size = slots_.empty() ? 8 : slots_.size();
  while (2 * count > size) size *= 2;
  if (size > slots_.size()) Rehash(size);
}

void NoCaseIndex::Rehash(std::size_t size) {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(size, Slot{});
  for (const Slot& slot : old) {
    if (slot.position_plus_one == 0) continue;
    std::size_t i = slot.hash & Mask();
    while (slots_[i].position_plus_one != 0) i = (i + 1) & Mask();
    slots_[i] = slot;
  }
}

void NoCaseIndex::Store(std::size_t i, std::uint32_t hash, std::size_t position) {
  assert(position < std::numeric_limits<std::uint32_t>::max());
  slots_[i] = Slot{hash, static_cast<std::uint32_t>(position + 1)};
  ++count_;
}

}  // namespace orvelle::rtl
