// Character maps: what they hold, and that the keys a cursor fills with them bound every text with their prefix.
#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/uniset.h>
#include <unicode/usetiter.h>

#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "db/engine/locales/locale.h"
#include "db/engine/locales/locales.h"
#include "db/lib/text/collation_table.h"
#include "db/lib/text/locale_compare.h"
#include "platform/rtl/text.h"
#include "platform/rtl/unicode.h"

namespace orvelle::db {
namespace {

// Random characters from the ranges where collations differ, without U+0000 (a terminator), surrogates and the
// non-character U+FFFF.
class RandomText {
 public:
  explicit RandomText(uint32_t seed) : engine_(seed) {}

  // 1 to 12 characters, each one string.
  std::vector<std::string> Next() {
    std::vector<std::string> chars(std::uniform_int_distribution<int>(1, 12)(engine_));
    for (std::string& c : chars) rtl::AppendUtf8(c, NextCodePoint());
    return chars;
  }
  size_t Pick(size_t count) { return std::uniform_int_distribution<size_t>(0, count)(engine_); }

 private:
  struct Range {
    char32_t first;
    char32_t last;
  };
  char32_t NextCodePoint() {
    static constexpr Range kRanges[] = {
        {0x20, 0x7E},     {0x20, 0x7E},     {0x41, 0x5A},     {0x61, 0x7A},     {0x01, 0x1F},
        {0x7F, 0xFF},     {0x100, 0x24F},   {0x300, 0x36F},   {0x370, 0x52F},   {0x590, 0x6FF},
        {0xE00, 0xE7F},   {0x1100, 0x11FF}, {0x3040, 0x30FF}, {0x4E00, 0x9FFF}, {0xAC00, 0xD7A3},
        {0xE000, 0xFFFE}, {0x1, 0xD7FF},    {0x10000, 0x10FFFF}};
    const Range& r = kRanges[std::uniform_int_distribution<size_t>(0, std::size(kRanges) - 1)(engine_)];
    char32_t cp = std::uniform_int_distribution<char32_t>(r.first, r.last)(engine_);
    return cp == 0xFFFF ? 0xFFFE : cp;
  }

  std::mt19937 engine_;  // Fixed seed: every run checks the same texts.
};

// The contractions of a locale's collation: character sequences that sort as one unit ("ch" in Czech, "aa" in
// Danish, a Thai vowel with the consonant it precedes). A cut inside one is no prefix in the collation's sense:
// "c" is a letter of its own before "ch", so a text "...ch..." need not sort between "...c" and "...c\uFFFD".
class Contractions {
 public:
  explicit Contractions(uint32_t locale_id) {
    const auto name = IcuLocaleName(locale_id);
    if (!name) return;
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UCollator, decltype(&ucol_close)> collator(ucol_open(std::string(*name).c_str(), &status),
                                                                     &ucol_close);
    icu::UnicodeSet contractions;
    ucol_getContractionsAndExpansions(collator.get(), contractions.toUSet(), nullptr, /*addPrefixes=*/false, &status);
    if (U_FAILURE(status)) {
      ADD_FAILURE() << "no contractions of " << *name << ": " << u_errorName(status);
      return;
    }
    for (icu::UnicodeSetIterator it(contractions); it.next();) {
      if (!it.isString()) continue;
      std::string utf8;
      it.getString().toUTF8String(utf8);
      max_chars_ = std::max(max_chars_, rtl::CharCount(utf8));
      strings_.insert(std::move(utf8));
    }
  }

  // True when the cut before chars[cut] falls inside a contraction, or before a combining mark (which may join a
  // contraction that begins before the cut even when other marks stand between).
  bool SplitAt(const std::vector<std::string>& chars, size_t cut) const {
    if (cut == 0 || cut == chars.size()) return false;
    if (u_getCombiningClass(rtl::CodePointAt(chars[cut], 0)) != 0) return true;
    for (size_t first = cut > max_chars_ ? cut - max_chars_ : 0; first < cut; ++first) {
      std::string run;
      for (size_t last = first; last < chars.size() && last < first + max_chars_; ++last) {
        run += chars[last];
        if (last >= cut && strings_.count(run) != 0) return true;
      }
    }
    return false;
  }

 private:
  std::set<std::string> strings_;  // The contractions, UTF-8.
  size_t max_chars_ = 0;           // Characters of the longest.
};

constexpr size_t kKeyWidth = 64;  // Bytes of the key field; a text has at most 12 x 4 bytes.

// Under every listed locale, 10,000 random texts, each cut at a random character boundary that splits no contraction
// and stands before no combining mark: the prefix continued with map position 0 sorts at or before the text, and
// continued with map position 255 at or after it, with and without case.
TEST(LocaleCharMaps, KeysFilledFromAPrefixBoundEveryTextWithThatPrefix) {
  TZODAVELocales locales;
  locales.PopulateLocales();
  for (int32_t i = 0; i < locales.List().Count(); ++i) {
    const TZODAVELocale* locale = locales.LocaleAt(i);
    SCOPED_TRACE(locale->Name());
    const TZODAVELocaleCharMap& map = locales.GetLocaleCharMap(locale->ID());
    const Contractions contractions(locale->ID());
    RandomText random(20261212u + static_cast<uint32_t>(i));
    int failures = 0;
    for (int n = 0; n < 10000 && failures < 5;) {
      const std::vector<std::string> chars = random.Next();
      const size_t cut = random.Pick(chars.size());
      if (contractions.SplitAt(chars, cut)) continue;
      ++n;
      std::string text, prefix;
      for (size_t k = 0; k < chars.size(); ++k) {
        text += chars[k];
        if (k < cut) prefix += chars[k];
      }
      const std::string low = prefix + std::string(kKeyWidth - prefix.size(), static_cast<char>(map[0]));
      const std::string high = prefix + std::string(kKeyWidth - prefix.size(), static_cast<char>(map[255]));
      for (const bool case_insensitive : {false, true}) {
        const bool ok = CompareLocaleStrings(locale->ID(), low, text, 0, case_insensitive) <= 0 &&
                        CompareLocaleStrings(locale->ID(), text, high, 0, case_insensitive) <= 0;
        if (!ok) {
          ++failures;
          std::string bytes;
          for (const unsigned char b : text) bytes += " " + std::to_string(b);
          ADD_FAILURE() << "outside its bounds: text bytes" << bytes << ", cut before character " << cut
                        << (case_insensitive ? ", without case" : ", with case");
        }
      }
    }
  }
}

// Why the texts above are never cut inside a contraction: there the bounds do not hold, whatever the fill.
TEST(LocaleCharMaps, ACutInsideAContractionIsNoPrefix) {
  struct Case {
    const char* name;
    uint32_t locale_id;
    std::vector<std::string> chars;
  };
  const Case cases[] = {
      {"Czech ch", 0x0405, {"c", "h"}},
      {"Danish aa", 0x0406, {"a", "a"}},
      {"traditional Spanish ll", 0x040A, {"l", "l"}},
      {"Thai vowel before its consonant", 0x041E, {"\u0E40", "\u0E01"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(Contractions(c.locale_id).SplitAt(c.chars, 1));
    const std::string text = c.chars[0] + c.chars[1];
    const std::string low = c.chars[0] + std::string(kKeyWidth - c.chars[0].size(), '\0');
    const std::string high = c.chars[0] + std::string(kKeyWidth - c.chars[0].size(), '\xFF');
    const bool inside = CompareLocaleStrings(c.locale_id, low, text, 0, false) <= 0 &&
                        CompareLocaleStrings(c.locale_id, text, high, 0, false) <= 0;
    EXPECT_FALSE(inside);
  }
}

}  // namespace
}  // namespace orvelle::db
