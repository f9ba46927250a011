// The 64 steps of MD5's block transform (RFC 1321), written once for any word type that behaves as a 32-bit
// unsigned integer under +, ^, &, |, ~ and shifts: uint32_t for one message, a vector of uint32_t lanes for several
// messages of one length side by side (md5.cpp, md5_lanes.cpp). Everything but the words is known when a step is
// compiled. Each function is inlined into its caller, so that a caller built for wider vector units (md5_lanes.cpp)
// runs the steps on them.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

namespace orvelle::db::md5_rounds {

// Per-step constants: floor(abs(sin(i + 1)) * 2^32).
inline constexpr std::array<uint32_t, 64> kSineTable = {
    0xD76AA478, 0xE8C7B756, 0x242070DB, 0xC1BDCEEE, 0xF57C0FAF, 0x4787C62A, 0xA8304613, 0xFD469501,
    0x698098D8, 0x8B44F7AF, 0xFFFF5BB1, 0x895CD7BE, 0x6B901122, 0xFD987193, 0xA679438E, 0x49B40821,
    0xF61E2562, 0xC040B340, 0x265E5A51, 0xE9B6C7AA, 0xD62F105D, 0x02441453, 0xD8A1E681, 0xE7D3FBC8,
    0x21E1CDE6, 0xC33707D6, 0xF4D50D87, 0x455A14ED, 0xA9E3E905, 0xFCEFA3F8, 0x676F02D9, 0x8D2A4C8A,
    0xFFFA3942, 0x8771F681, 0x6D9D6122, 0xFDE5380C, 0xA4BEEA44, 0x4BDECFA9, 0xF6BB4B60, 0xBEBFBC70,
    0x289B7EC6, 0xEAA127FA, 0xD4EF3085, 0x04881D05, 0xD9D4D039, 0xE6DB99E5, 0x1FA27CF8, 0xC4AC5665,
    0xF4292244, 0x432AFF97, 0xAB9423A7, 0xFC93A039, 0x655B59C3, 0x8F0CCC92, 0xFFEFF47D, 0x85845DD1,
    0x6FA87E4F, 0xFE2CE6E0, 0xA3014314, 0x4E0811A1, 0xF7537E82, 0xBD3AF235, 0x2AD7D2BB, 0xEB86D391,
};

// Left-rotation amounts, four per round.
inline constexpr std::array<std::array<int, 4>, 4> kShifts = {
    {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}}};

inline constexpr std::array<uint32_t, 4> kInitialState = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};

// The message word that step `step` (0..63) adds.
constexpr int StepWord(int step) {
  switch (step / 16) {
    case 0:
      return step;
    case 1:
      return (5 * step + 1) % 16;
    case 2:
      return (3 * step + 5) % 16;
    default:
      return (7 * step) % 16;
  }
}

// x := x <<< Shift on 32-bit words (a rotate instruction for uint32_t). Vector words are passed by reference
// throughout: their passing by value depends on the vector registers a build may use.
template <int Shift, typename Word>
__attribute__((always_inline)) inline void RotateLeft(Word& x) {
  x = (x << Shift) | (x >> (32 - Shift));
}

// One step: a := b + ((a + F(b, c, d) + x[word] + T[step]) <<< shift), with the round's function F written in its
// cheaper equivalent forms.
template <int Step, typename Word, typename Words>
__attribute__((always_inline)) inline void TransformStep(Word& a, const Word& b, const Word& c, const Word& d,
                                                         const Words& x) {
  constexpr int kRound = Step / 16;
  Word f;
  if constexpr (kRound == 0) {
    f = d ^ (b & (c ^ d));  // (b & c) | (~b & d)
  } else if constexpr (kRound == 1) {
    f = c ^ (d & (b ^ c));  // (b & d) | (c & ~d)
  } else if constexpr (kRound == 2) {
    f = b ^ c ^ d;
  } else {
    f = c ^ (b | ~d);
  }
  Word sum = a + f + x[StepWord(Step)] + kSineTable[Step];
  RotateLeft<kShifts[kRound][Step % 4]>(sum);
  a = b + sum;
}

// Four steps; the words take each other's roles in turn instead of moving.
template <int Group, typename Word, typename Words>
__attribute__((always_inline)) inline void TransformGroup(Word& a, Word& b, Word& c, Word& d, const Words& x) {
  TransformStep<4 * Group>(a, b, c, d, x);
  TransformStep<4 * Group + 1>(d, a, b, c, x);
  TransformStep<4 * Group + 2>(c, d, a, b, x);
  TransformStep<4 * Group + 3>(b, c, d, a, x);
}

template <typename Word, typename Words, int... Groups>
__attribute__((always_inline)) inline void TransformAllGroups(Word& a, Word& b, Word& c, Word& d, const Words& x,
                                                              std::integer_sequence<int, Groups...> /*groups*/) {
  (TransformGroup<Groups>(a, b, c, d, x), ...);
}

// The 64 steps over the block's 16 words x (x[i] gives word i: an array of words, or an object that reads them
// from the block's bytes as each step asks), added to the state words a, b, c, d.
template <typename Word, typename Words>
__attribute__((always_inline)) inline void TransformBlock(Word& a, Word& b, Word& c, Word& d, const Words& x) {
  Word aa = a;
  Word bb = b;
  Word cc = c;
  Word dd = d;
  TransformAllGroups(aa, bb, cc, dd, x, std::make_integer_sequence<int, 16>{});
  a += aa;
  b += bb;
  c += cc;
  d += dd;
}

}  // namespace orvelle::db::md5_rounds
