#include "platform/rtl/code_page.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "platform/rtl/code_page_tables.h"
#include "platform/rtl/text.h"
#include "platform/rtl/unicode.h"
#include "platform/rtl/utf8_decode.h"

namespace orvelle::rtl {
namespace {

const std::array<char16_t, 256>& TableOf(CodePage cp) {
  switch (cp) {
    case CodePage::Windows1252:
      return detail::kWindows1252ToUnicode;
    case CodePage::Cp850:
      return detail::kCp850ToUnicode;
    case CodePage::MacRoman:
      return detail::kMacRomanToUnicode;
  }
  return detail::kWindows1252ToUnicode;
}

// The reverse of one table: (code point, byte) sorted by code point.
using ReverseTable = std::array<std::pair<char16_t, unsigned char>, 256>;

ReverseTable BuildReverse(const std::array<char16_t, 256>& table) {
  ReverseTable reverse{};
  for (std::size_t b = 0; b < 256; ++b) reverse[b] = {table[b], static_cast<unsigned char>(b)};
  std::sort(reverse.begin(), reverse.end());
  return reverse;
}

const ReverseTable& ReverseOf(CodePage cp) {
  static const ReverseTable windows1252 = BuildReverse(detail::kWindows1252ToUnicode);
  static const ReverseTable cp850 = BuildReverse(detail::kCp850ToUnicode);
  static const ReverseTable mac_roman = BuildReverse(detail::kMacRomanToUnicode);
  switch (cp) {
    case CodePage::Windows1252:
      return windows1252;
    case CodePage::Cp850:
      return cp850;
    case CodePage::MacRoman:
      return mac_roman;
  }
  return windows1252;
}

bool IsNonSpacingMark(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_NON_SPACING_MARK; }

// The byte of the character that `c` becomes when trailing non-spacing marks of its canonical decomposition are
// dropped, as few as possible: "ǖ" (u + diaeresis + macron) tries "ü", then "u".
bool EncodeWithoutMarks(char32_t c, CodePage cp, unsigned char& byte) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return false;
  icu::UnicodeString decomposition;
  if (!nfd->getDecomposition(static_cast<UChar32>(c), decomposition)) return false;
  std::u32string parts;
  for (int32_t i = 0; i < decomposition.length(); i = decomposition.moveIndex32(i, 1)) {
    parts.push_back(static_cast<char32_t>(decomposition.char32At(i)));
  }
  if (parts.size() < 2) return false;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (!IsNonSpacingMark(parts[i])) return false;
  }
  for (std::size_t keep = parts.size() - 1; keep >= 1; --keep) {
    icu::UnicodeString candidate;
    for (std::size_t i = 0; i < keep; ++i) candidate.append(static_cast<UChar32>(parts[i]));
    const icu::UnicodeString composed = nfc->normalize(candidate, status);
    if (U_FAILURE(status)) return false;
    if (composed.countChar32() == 1 && UnicodeToCodePage(static_cast<char32_t>(composed.char32At(0)), cp, byte)) {
      return true;
    }
  }
  return false;
}

}  // namespace

char32_t CodePageToUnicode(unsigned char byte, CodePage cp) { return TableOf(cp)[byte]; }

bool UnicodeToCodePage(char32_t code_point, CodePage cp, unsigned char& byte) {
  if (code_point < 0x80) {  // all three code pages are ASCII below 0x80
    byte = static_cast<unsigned char>(code_point);
    return true;
  }
  if (code_point > 0xFFFF) return false;
  const ReverseTable& reverse = ReverseOf(cp);
  const auto it = std::lower_bound(reverse.begin(), reverse.end(), static_cast<char16_t>(code_point),
                                   [](const auto& entry, char16_t c) { return entry.first < c; });
  if (it == reverse.end() || it->first != code_point) return false;
  byte = it->second;
  return true;
}

namespace {

// True when `text` is well-formed UTF-8 that NFC leaves as it is, told without running the normaliser: every
// character lies below U+0300 (none of those changes under NFC, and every character that can compose with the one
// before it lies at U+0300 or above) or is one NFC never touches nor combines ("€", typographic quotes).
bool IsNfcAsItStands(std::string_view text) {
  const icu::Normalizer2* nfc = nullptr;
  for (std::size_t pos = FindNonAscii(text, 0); pos < text.size(); pos = FindNonAscii(text, pos)) {
    const detail::Utf8Step step = detail::DecodeUtf8At(text, pos);
    if (!step.valid) return false;
    if (step.code_point >= 0x300) {
      if (nfc == nullptr) {
        UErrorCode status = U_ZERO_ERROR;
        nfc = icu::Normalizer2::getNFCInstance(status);
        if (U_FAILURE(status)) return false;
      }
      if (!nfc->isInert(static_cast<UChar32>(step.code_point))) return false;
    }
    pos += step.length;
  }
  return true;
}

}  // namespace

std::string EncodeCodePage(std::string_view utf8, CodePage cp, NonSpacingMarks marks) {
  std::string out;
  AppendCodePage(out, utf8, cp, marks);
  return out;
}

void AppendCodePage(std::string& out, std::string_view utf8, CodePage cp, NonSpacingMarks marks) {
  // Texts of Western European languages skip the normaliser: they are in NFC as they stand.
  std::string normalised;
  const std::string_view text = IsNfcAsItStands(utf8) ? utf8 : std::string_view(normalised = NormalizeNfc(utf8));
  out.reserve(out.size() + text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    // ASCII is the same in every code page: a run of it is copied at once.
    const std::size_t run = FindNonAscii(text, pos);
    if (run > pos) {
      out.append(text.data() + pos, run - pos);
      pos = run;
      if (pos == text.size()) break;
    }
    const detail::Utf8Step step = detail::DecodeUtf8At(text, pos);
    pos += step.length;
    unsigned char byte;
    if (step.valid && UnicodeToCodePage(step.code_point, cp, byte)) {
      out.push_back(static_cast<char>(byte));
    } else if (step.valid && marks == NonSpacingMarks::Discard && IsNonSpacingMark(step.code_point)) {
      // A left-over mark is dropped: the base character before it stands alone.
    } else if (step.valid && marks == NonSpacingMarks::Discard && EncodeWithoutMarks(step.code_point, cp, byte)) {
      out.push_back(static_cast<char>(byte));
    } else {
      out.push_back(kCodePageReplacement);
    }
  }
}

std::string DecodeCodePage(std::string_view bytes, CodePage cp) {
  const std::array<char16_t, 256>& table = TableOf(cp);
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (const char c : bytes) AppendUtf8(out, table[static_cast<unsigned char>(c)]);
  return out;
}

}  // namespace orvelle::rtl
