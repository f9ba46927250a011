/*
 * Applies one randomly chosen change to a message in place and describes it in words. Mutate first
 * looks up where the items lie, then draws one of twelve changes; a change that finds nothing
 * suitable to work on becomes a flip. Numbers are taken from the generator by remainder, so a seed
 * gives the same changes with any standard library. Adding, removing or reordering a draw changes
 * what every existing seed produces.
 */
#include "support/message_mutation.h"

#include <algorithm>
#include <array>
#include <climits>

#include "db/lib/base/little_endian.h"

namespace orvelle::db::message_mutation {

namespace {

// The fields used here adjoin: total in bytes 16 to 19, compression byte 20, code in 21 and 22,
// parameter size in 23 to 26, and the first item's length at 27.
constexpr size_t kHeaderSize = 27;
constexpr size_t kTotalAt = 16;
constexpr size_t kCompressionAt = 20;
constexpr size_t kCodeAt = 21;
constexpr size_t kParamSizeAt = 23;

// A number below `bound` (which is above 0).
uint64_t Below(std::mt19937_64& random, uint64_t bound) { return random() % bound; }

template <typename T, size_t N>
T OneOf(std::mt19937_64& random, const std::array<T, N>& values) {
  return values[Below(random, N)];
}

// Does nothing when the four bytes would not fit.
void Put32(std::vector<uint8_t>& bytes, size_t at, int32_t value) {
  if (at + 4 <= bytes.size()) PutLittleEndian<int32_t>(bytes.data() + at, value);
}

std::string Flip(std::vector<uint8_t>& bytes, std::mt19937_64& random) {
  if (bytes.empty()) return "flip of nothing";
  const uint64_t count = 1 + Below(random, 4);
  std::string description = "flip";
  for (uint64_t i = 0; i < count; ++i) {
    const size_t at = Below(random, bytes.size());
    // The mask runs from 1 to 255; a mask of 0 would leave the byte as it was.
    const auto mask = static_cast<uint8_t>(1 + Below(random, 255));
    bytes[at] ^= mask;
    description += " " + std::to_string(at) + "^" + std::to_string(mask);
  }
  return description;
}

}  // namespace

// With a parameter size of 13 and items of 4 and 1 bytes the offsets are 27 and 35: the second
// item ends at 40, which is also the end of the area.
std::vector<size_t> ItemOffsets(const std::vector<uint8_t>& bytes) {
  std::vector<size_t> offsets;
  if (bytes.size() < kHeaderSize || bytes[kCompressionAt] != 0) return offsets;
  const int64_t param_size = GetLittleEndian<int32_t>(bytes.data() + kParamSizeAt);
  // Computed in 64 bits, since a parameter size near 2^31 - 1 plus the header would overflow 32. A
  // negative size puts the end before the first item, so none is found.
  const int64_t end = std::min<int64_t>(static_cast<int64_t>(kHeaderSize) + param_size,
                                        static_cast<int64_t>(bytes.size()));
  int64_t at = kHeaderSize;
  while (at + 4 <= end) {
    const int32_t length = GetLittleEndian<int32_t>(bytes.data() + at);
    // A length that is negative or runs past the end stops the walk, because the start of the next
    // item cannot be known. The items before it are kept.
    if (length < 0 || at + 4 + length > end) break;
    offsets.push_back(static_cast<size_t>(at));
    at += 4 + length;
  }
  return offsets;
}

std::string Mutate(std::vector<uint8_t>& bytes, std::mt19937_64& random) {
  const std::vector<size_t> items = ItemOffsets(bytes);
  // Reads without a check of its own: it may be given only offsets from ItemOffsets, and only
  // before the message is changed.
  const auto item_length = [&](size_t at) { return GetLittleEndian<int32_t>(bytes.data() + at); };
  switch (Below(random, 12)) {
    case 0:
      return Flip(bytes, random);
    case 1: {
      if (items.empty()) return Flip(bytes, random);
      const size_t item = Below(random, items.size());
      const int32_t length = item_length(items[item]);
      const std::array<int32_t, 7> values = {-1, INT_MIN, INT_MAX, 1 << 20, 0, length + 1, length - 1};
      const int32_t value = OneOf(random, values);
      Put32(bytes, items[item], value);
      return "length of item " + std::to_string(item) + " = " + std::to_string(value);
    }
    case 2: {
      std::vector<size_t> words;
      for (const size_t at : items) {
        // Keeps the offset of the value, 4 behind the length field, so that the write below leaves
        // the length intact.
        if (item_length(at) == 4) words.push_back(at + 4);
      }
      if (words.empty()) return Flip(bytes, random);
      const size_t word = Below(random, words.size());
      const std::array<int32_t, 6> values = {0, -1, INT_MAX, INT_MIN, 4096, 65535};
      const int32_t value = OneOf(random, values);
      Put32(bytes, words[word], value);
      return "4-byte item at " + std::to_string(words[word]) + " = " + std::to_string(value);
    }
    case 3: {
      if (items.empty()) return Flip(bytes, random);
      const size_t item = Below(random, items.size());
      const size_t from = items[item] + 4;
      const size_t length = static_cast<size_t>(item_length(items[item]));
      for (size_t i = from; i < from + length && i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(random());
      return "content of item " + std::to_string(item) + " random";
    }
    case 4: {
      if (bytes.size() < kHeaderSize) return Flip(bytes, random);
      const std::array<uint16_t, 11> codes = {0, 1, 10, 20, 30, 770, 780, 880, 9999, 65535, 0};
      uint16_t code = OneOf(random, codes);
      // A drawn 0 is replaced by an arbitrary code half of the time and otherwise stays 0.
      if (code == 0 && Below(random, 2) == 0) code = static_cast<uint16_t>(Below(random, 65536));
      PutLittleEndian<uint16_t>(bytes.data() + kCodeAt, code);
      return "code = " + std::to_string(code);
    }
    case 5: {
      if (bytes.size() < kHeaderSize) return Flip(bytes, random);
      // The arbitrary size is drawn even when another value is then chosen, so this case uses the
      // same number of draws each time.
      const std::array<int32_t, 5> values = {-1, 0, static_cast<int32_t>(bytes.size()), INT_MAX,
                                             static_cast<int32_t>(random())};
      const int32_t value = OneOf(random, values);
      Put32(bytes, kParamSizeAt, value);
      return "parameter size = " + std::to_string(value);
    }
    case 6: {
      if (bytes.size() < kHeaderSize) return Flip(bytes, random);
      const std::array<uint8_t, 8> values = {1, 6, 9, 10, 61, 99, 100, 255};
      const uint8_t value = OneOf(random, values);
      bytes[kCompressionAt] = value;
      return "compression byte = " + std::to_string(value);
    }
    case 7: {
      // Only the first 20 bytes are needed here, so a message too short for a full header can
      // still get a new total.
      if (bytes.size() < kTotalAt + 4) return Flip(bytes, random);
      const auto total = static_cast<int32_t>(bytes.size());
      const std::array<int32_t, 7> values = {0, 20, 31, total + 8, total - 8, INT_MAX, INT_MAX - 7};
      const int32_t value = OneOf(random, values);
      Put32(bytes, kTotalAt, value);
      return "total = " + std::to_string(value);
    }
    case 8: {
      // Both ends are possible: 0 leaves nothing, the full size leaves the message whole.
      const size_t keep = Below(random, bytes.size() + 1);
      bytes.resize(keep);
      return "cut after " + std::to_string(keep) + " bytes";
    }
    case 9:
      bytes.clear();
      return "drop";
    case 10: {
      // The copy is needed because a vector's own elements may not be the source of an insert into
      // it.
      const std::vector<uint8_t> once = bytes;
      bytes.insert(bytes.end(), once.begin(), once.end());
      return "twice";
    }
    default: {
      // The position may equal the size, which appends the noise; this also works on an empty
      // message.
      const size_t at = Below(random, bytes.size() + 1);
      const uint64_t count = 1 + Below(random, 64);
      std::vector<uint8_t> noise(count);
      for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
      bytes.insert(bytes.begin() + static_cast<ptrdiff_t>(at), noise.begin(), noise.end());
      return std::to_string(count) + " bytes inserted at " + std::to_string(at);
    }
  }
}

}  // namespace orvelle::db::message_mutation
