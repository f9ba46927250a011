// NoCaseIndex: finds the position of a name in a sequence the caller keeps (the sections of a settings file, the
// keys of a section), comparing without ASCII case, in constant expected time.
//
// The index holds positions and a few bits of each hash, never the names: each look-up asks the caller's
// `name_of(position)` for the name it compares with. An open-addressing table of 4-byte slots, linear probing, at
// most half full; an empty index allocates nothing. A slot holds position + 1 in its low kPositionBits bits (0: the
// slot is empty) and the top bits of the name's hash above them, so that a probe passes almost every other name
// without asking for it. Growing the table hashes each name again.
//
// Contract: the caller adds each position once, each below kMaxPositions, and, when positions move (an erase),
// clears the index and adds them again. Used by one thread at a time.
#pragma once

#include <cstddef>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/rtl/text.h"

namespace orvelle::rtl {

class NoCaseIndex {
  static constexpr unsigned kPositionBits = 26;

 public:
  // Positions run from 0 to kMaxPositions - 1.
  static constexpr std::size_t kMaxPositions = (std::size_t{1} << kPositionBits) - 1;

  // The hash of `name` as the index uses it (equal for names equal without ASCII case).
  static std::uint32_t Hash(std::string_view name);

  // The position of the first name added that equals `name` without ASCII case; nullopt when there is none.
  // `name_of(position)` gives the name at a position.
  template <class NameOf>
  std::optional<std::size_t> Find(std::string_view name, const NameOf& name_of) const {
    if (slots_.empty()) return std::nullopt;
    const std::uint32_t hash = Hash(name);
    for (std::size_t i = hash & Mask();; i = (i + 1) & Mask()) {
      const Slot slot = slots_[i];
      if (slot == 0) return std::nullopt;
      if (Matches(slot, hash) && SameText(name_of(PositionOf(slot)), name)) return PositionOf(slot);
    }
  }

  // Adds `position` under `name` unless an equal name is indexed already (the first one stays the one found).
  // Returns the position found for `name` afterwards. One hash and one probe sequence serve the look-up and the
  // insertion.
  // REQUIRES: position < kMaxPositions.
  template <class NameOf>
  std::size_t Add(std::string_view name, std::size_t position, const NameOf& name_of) {
    if (2 * (count_ + 1) > slots_.size()) Grow(name_of);
    const std::uint32_t hash = Hash(name);
    std::size_t i = hash & Mask();
    for (;; i = (i + 1) & Mask()) {
      const Slot slot = slots_[i];
      if (slot == 0) break;
      if (Matches(slot, hash) && SameText(name_of(PositionOf(slot)), name)) return PositionOf(slot);
    }
    Store(i, hash, position);
    return position;
  }

  // A name's hash (Hash of the name) and its position, for AddAll.
  struct Hashed {
    std::uint32_t hash;
    std::uint32_t position;
  };

  // Adds the positions of `names` in order, as Add would one by one: the first of equal names stays the one found,
  // and `duplicate(position, first)` is told each later one. The table is made large enough at once and the slots
  // are fetched ahead of their use, so that a large index (a text of many sections or keys read at once) waits
  // little for the memory.
  // REQUIRES: each hash is Hash(name_of(position)); each position < kMaxPositions.
  template <class NameOf, class Duplicate>
  void AddAll(std::span<const Hashed> names, const NameOf& name_of, const Duplicate& duplicate) {
    Reserve(count_ + names.size(), name_of);
    for (std::size_t n = 0; n < names.size(); ++n) {
      if (n + kAhead < names.size()) Prefetch(names[n + kAhead].hash);
      Insert(names[n], name_of, duplicate);
    }
  }

  // Adds the positions 0 .. count-1 that `indexed(position)` accepts, as AddAll adds them, without a list of them
  // made first: each name is hashed a few positions ahead of its insertion, so that its slot is fetched meanwhile.
  // REQUIRES: count <= kMaxPositions.
  template <class Indexed, class NameOf>
  void AddPositions(std::size_t count, const Indexed& indexed, const NameOf& name_of) {
    Reserve(count_ + count, name_of);
    std::uint32_t ahead[kAhead];  // The hashes of the positions n .. n + kAhead - 1, at position % kAhead.
    for (std::size_t n = 0; n < count && n < kAhead; ++n) {
      ahead[n] = Hash(name_of(n));
      Prefetch(ahead[n]);
    }
    for (std::size_t n = 0; n < count; ++n) {
      const std::uint32_t hash = ahead[n % kAhead];
      if (n + kAhead < count) {
        ahead[n % kAhead] = Hash(name_of(n + kAhead));
        Prefetch(ahead[n % kAhead]);
      }
      if (!indexed(n)) continue;
      Insert(Hashed{hash, static_cast<std::uint32_t>(n)}, name_of, [](std::size_t, std::size_t) {});
    }
  }

  // Makes room for `count` names in all, so that adding up to that many grows the table no more. `name_of` gives
  // the names of the positions indexed so far, which move to a larger table.
  template <class NameOf>
  void Reserve(std::size_t count, const NameOf& name_of) {
    std::size_t size = slots_.empty() ? 8 : slots_.size();
    while (2 * count > size) size *= 2;
    if (size > slots_.size()) Rehash(size, name_of);
  }

  // Adds `add` as Add does, into the room Reserve made: the first of equal names stays the one found.
  // REQUIRES: add.hash is Hash(name_of(add.position)); room for it (Reserve).
  template <class NameOf>
  void AddReserved(const Hashed& add, const NameOf& name_of) {
    Insert(add, name_of, [](std::size_t, std::size_t) {});
  }

  // Fetches the slot where a name of hash `hash` is looked for first, ahead of a look-up or an insertion.
  void Prefetch(std::uint32_t hash) const { __builtin_prefetch(&slots_[hash & Mask()], 1); }

  void Clear() {
    slots_.clear();
    count_ = 0;
  }

 private:
  using Slot = std::uint32_t;
  static constexpr Slot kPositionMask = (Slot{1} << kPositionBits) - 1;
  static constexpr std::size_t kAhead = 16;  // Slots fetched ahead of the one being filled by AddAll.

  static std::size_t PositionOf(Slot slot) { return (slot & kPositionMask) - 1; }
  // Whether a slot may hold a name of hash `hash` (its top bits agree).
  static bool Matches(Slot slot, std::uint32_t hash) { return ((slot ^ hash) & ~kPositionMask) == 0; }
  std::size_t Mask() const { return slots_.size() - 1; }
  // Adds `add` unless an equal name is indexed already, which `duplicate(position, first)` is then told.
  // REQUIRES: a free slot (Reserve).
  template <class NameOf, class Duplicate>
  void Insert(const Hashed& add, const NameOf& name_of, const Duplicate& duplicate) {
    std::size_t i = add.hash & Mask();
    for (; slots_[i] != 0; i = (i + 1) & Mask()) {
      const Slot slot = slots_[i];
      if (Matches(slot, add.hash) && SameText(name_of(PositionOf(slot)), name_of(add.position))) {
        duplicate(std::size_t{add.position}, PositionOf(slot));
        return;
      }
    }
    Store(i, add.hash, add.position);
  }
  // Doubles the table (or makes the first one), keeping every position.
  template <class NameOf>
  void Grow(const NameOf& name_of) {
    Rehash(slots_.empty() ? 8 : 2 * slots_.size(), name_of);
  }
  // Moves every position into a table of `size` slots (a power of two, more than twice the slots in use), each
  // under the hash of its name.
  template <class NameOf>
  void Rehash(std::size_t size, const NameOf& name_of) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(size, Slot{0});
    for (const Slot slot : old) {
      if (slot == 0) continue;
      std::size_t i = Hash(name_of(PositionOf(slot))) & Mask();
      while (slots_[i] != 0) i = (i + 1) & Mask();
      slots_[i] = slot;
    }
  }
  // Fills the empty slot `i` with `position` under `hash`.
  void Store(std::size_t i, std::uint32_t hash, std::size_t position);

  std::vector<Slot> slots_;  // A power of two in size (or empty); more than half of the slots stay empty.
  std::size_t count_ = 0;    // Slots in use.
};

namespace detail {

// A start value drawn once per process, so that a file cannot be made of names that all share one slot.
std::uint32_t DrawHashSeed();
inline std::uint32_t HashSeed() {
  static const std::uint32_t seed = DrawHashSeed();
  return seed;
}

// The `Word` at `p`, in the machine's byte order (little-endian: the first byte lowest).
template <class Word>
Word LoadWord(const char* p) {
  Word word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

}  // namespace detail

// Inline: a settings file hashes each of its names while reading it.
inline std::uint32_t NoCaseIndex::Hash(std::string_view name) {
  // Eight bytes at a time: 'A'..'Z' become lower case (bytes from 0x80 on stay as they are), each word is mixed in
  // by a multiplication, and a final mix makes the low bits, which pick the slot, depend on every byte. The start
  // value comes from the process's seed and the length.
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15u;
  std::uint64_t hash = (detail::HashSeed() ^ name.size()) * kMultiplier;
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
  for (; at + 8 <= size; at += 8) mix(detail::LoadWord<std::uint64_t>(data + at));
  // The last bytes, read without a call: the last eight bytes of a longer name, shifted past those mixed in
  // already; otherwise two overlapping reads of four bytes, or the first, middle and last byte of a shorter name.
  const std::size_t rest = size - at;
  if (rest == 0) {
    // Nothing left.
  } else if (size >= 8) {
    mix(detail::LoadWord<std::uint64_t>(data + size - 8) >> (8 * (8 - rest)));
  } else if (rest >= 4) {
    mix(detail::LoadWord<std::uint32_t>(data) | (std::uint64_t{detail::LoadWord<std::uint32_t>(data + rest - 4)} << (8 * (rest - 4))));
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

}  // namespace orvelle::rtl
