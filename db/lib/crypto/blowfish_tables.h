// The cipher's constant starting tables (see blowfish_tables.cpp for where the numbers come from).
#pragma once

#include <array>
#include <cstdint>

namespace orvelle::db {

inline constexpr int kBlowfishRounds = 16;

// The standard initial P-array (18 words) and the four standard initial S-boxes (256 words each).
extern const std::array<uint32_t, kBlowfishRounds + 2> kBlowfishInitialP;
extern const std::array<std::array<uint32_t, 256>, 4> kBlowfishInitialS;

}  // namespace orvelle::db
