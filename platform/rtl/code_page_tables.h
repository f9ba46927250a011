// Internal: the byte-to-Unicode tables of the code pages of code_page.h. All code points lie in the BMP.
#pragma once

#include <array>

namespace orvelle::rtl::detail {

extern const std::array<char16_t, 256> kWindows1252ToUnicode;
extern const std::array<char16_t, 256> kCp850ToUnicode;
extern const std::array<char16_t, 256> kMacRomanToUnicode;

}  // namespace orvelle::rtl::detail
