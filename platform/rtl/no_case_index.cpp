#include "platform/rtl/no_case_index.h"

#include <bit>
#include <cassert>
#include <cstring>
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

// The `Word` at `p`, in the machine's byte order (little-endian: the first byte lowest).
template <class Word>
Word LoadWord(const char* p) {
  Word word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

}  // namespace

std::uint32_t NoCaseIndex::Hash(std::string_view name) {
  // Eight bytes at a time: 'A'..'Z' become lower case (bytes from 0x80 on stay as they are), each word is mixed in
  // by a multiplication, and a final mix makes the low bits, which pick the slot, depend on every byte. The start
  // value comes from the process's seed and the length.
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15u;
  std::uint64_t hash = (ProcessSeed() ^ name.size()) * kMultiplier;
  const auto mix = [&hash](std::uint64_t word) {
    const std::uint64_t low = word & ~kHighs;                        // each byte below 0x80
    const std::uint64_t from_a = low + kOnes * (0x80 - 'A');         // high bit: byte >= 'A'
    const std::uint64_t above_z = low + kOnes * (0x80 - 'Z' - 1);    // high bit: byte > 'Z'
    const std::uint64_t upper = from_a & ~above_z & ~word & kHighs;  // high bit: an ASCII upper-case letter
    word |= upper >> 2;                                              // + 0x20
    hash = std::rotl((hash ^ word) * kMultiplier, 29);
  };
  const char* const data = name.data();
  const std::size_t size = name.size();
  std::size_t at = 0;
  for (; at + 8 <= size; at += 8) mix(LoadWord<std::uint64_t>(data + at));
  // The last bytes, read without a call: the last eight bytes of a longer name, shifted past those mixed in
  // already; otherwise two overlapping reads of four bytes, or the first, middle and last byte of a shorter name.
  const std::size_t rest = size - at;
  if (rest == 0) {
    // Nothing left.
  } else if (size >= 8) {
    mix(LoadWord<std::uint64_t>(data + size - 8) >> (8 * (8 - rest)));
  } else if (rest >= 4) {
    mix(LoadWord<std::uint32_t>(data) | (std::uint64_t{LoadWord<std::uint32_t>(data + rest - 4)} << (8 * (rest - 4))));
  } else {
    const auto byte = [data](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(data[i])} << (8 * i); };
    mix(byte(0) | byte(rest / 2) | byte(rest - 1));
  }
  auto folded = static_cast<std::uint32_t>(hash ^ (hash >> 32));
  folded ^= folded >> 16;
  folded *= 0x85EBCA6Bu;
  folded ^= folded >> 13;
  folded *= 0xC2B2AE35u;
  folded ^= folded >> 16;
  return folded;
}

void NoCaseIndex::Store(std::size_t i, std::uint32_t hash, std::size_t position) {
  assert(position < kMaxPositions);
  slots_[i] = (hash & ~kPositionMask) | static_cast<Slot>(position + 1);
  ++count_;
}

}  // namespace orvelle::rtl
