#include "platform/rtl/text.h"

#include <gtest/gtest.h>
#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/unicode.h"
#include "platform/testing/scoped_env.h"
#include "reference_data.h"

namespace orvelle::rtl {
namespace {

using reference::DataPath;

std::string Utf8Of(char32_t cp) {
  std::string s;
  AppendUtf8(s, cp);
  return s;
}

TEST(Text, TrimRemovesBytesUpToSpaceOnly) {
  struct Case {
    std::string in, both, left, right;
  };
  const std::vector<Case> cases = {
      {"", "", "", ""},
      {"   ", "", "", ""},
      {"abc", "abc", "abc", "abc"},
      {" \t\r\nabc \x01\x1f", "abc", "abc \x01\x1f", " \t\r\nabc"},
      {std::string("\0a\0", 3), "a", std::string("a\0", 2), std::string("\0a", 2)},
      {" a b ", "a b", "a b ", " a b"},
      // Bytes >= 0x80 are never trimmed: U+00A0 (no-break space) and U+3000 stay.
      {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},
      {" \xE3\x80\x80 ", "\xE3\x80\x80", "\xE3\x80\x80 ", " \xE3\x80\x80"},
      {"\x7F!\x7F", "\x7F!\x7F", "\x7F!\x7F", "\x7F!\x7F"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Trim(c.in), c.both) << c.in;
    EXPECT_EQ(TrimLeft(c.in), c.left) << c.in;
    EXPECT_EQ(TrimRight(c.in), c.right) << c.in;
    EXPECT_EQ(TrimRightView(c.in), c.right) << c.in;
  }
}

TEST(Text, AsciiComparisonFoldsOnlyAsciiLetters) {
  struct Case {
    std::string a, b;
    int text;  // CompareText sign
    int str;   // CompareStr sign
  };
  const std::vector<Case> cases = {
      {"", "", 0, 0},
      {"abc", "ABC", 0, 1},
      {"Select", "SELECT", 0, 1},
      {"abc", "abd", -1, -1},
      {"ab", "abc", -1, -1},
      {"ABC", "ab", 1, -1},
      {"[", "a", 1, -1},   // '[' (0x5B) lies between 'Z' and 'a': folding goes to upper case, so it sorts last
      {"_", "A", 1, 1},    // '_' 0x5F > 'A' 0x41 after folding
      {"item_id", "ItemID", 1, 1},
      {"\xC3\xA4", "\xC3\x84", 1, 1},  // "ä" vs "Ä": not ASCII, compared by byte value
      {"a\x80", "A\x7F", 1, 1},       // bytes >= 0x80 are unsigned
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareText(c.a, c.b), c.text) << c.a << " / " << c.b;
    EXPECT_EQ(CompareText(c.b, c.a), -c.text) << c.a << " / " << c.b;
    EXPECT_EQ(SameText(c.a, c.b), c.text == 0) << c.a << " / " << c.b;
    EXPECT_EQ(CompareStr(c.a, c.b), c.str) << c.a << " / " << c.b;
  }
  EXPECT_EQ(UpperCaseAscii("aZz09_\xC3\xA4\xC3\x9F"), "AZZ09_\xC3\xA4\xC3\x9F");
  EXPECT_EQ(LowerCaseAscii("AzZ09_\xC3\x84"), "azz09_\xC3\x84");
}

TEST(Text, SequenceLengthAndStepping) {
  struct Case {
    std::string text;
    std::vector<std::size_t> starts;  // character starts when stepping from 0
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"ab", {0, 1}},
      {"\xC3\xA4x", {0, 2}},                          // ä
      {"\xE2\x82\xAC\xF0\x9F\x98\x80", {0, 3}},       // € U+1F600
      {"\xC3", {0}},                                  // truncated two-byte sequence
      {"\xE2\x82" "A", {0, 1, 2}},                    // truncated three-byte sequence: each byte its own
      {"\x80\xBF", {0, 1}},                           // lone continuation bytes
      {"\xC0\xAF", {0, 1}},                           // overlong "/"
      {"\xE0\x80\xAF", {0, 1, 2}},                    // overlong three-byte form
      {"\xED\xA0\x80", {0, 1, 2}},                    // surrogate U+D800
      {"\xF4\x90\x80\x80", {0, 1, 2, 3}},             // above U+10FFFF
      {"\xF5\x80", {0, 1}},                           // invalid lead
      {"\xF0\xE2\x82\xAC", {0, 1}},                   // broken four-byte lead, then €
      {"\xFF\xC3\xA4\xFE", {0, 1, 3}},
  };
  for (const Case& c : cases) {
    std::vector<std::size_t> forward;
    for (std::size_t pos = 0; pos < c.text.size(); pos = NextChar(c.text, pos)) forward.push_back(pos);
    EXPECT_EQ(forward, c.starts) << testing::PrintToString(c.text);
    EXPECT_EQ(CharCount(c.text), c.starts.size());
    // Stepping backwards finds the same starts.
    std::vector<std::size_t> backward;
    for (std::size_t pos = c.text.size(); pos > 0;) {
      pos = PrevChar(c.text, pos);
      backward.insert(backward.begin(), pos);
    }
    EXPECT_EQ(backward, c.starts) << testing::PrintToString(c.text);
    // Boundaries are exactly the starts and the end.
    for (std::size_t pos = 0; pos <= c.text.size(); ++pos) {
      const bool expected =
          pos == c.text.size() || std::find(c.starts.begin(), c.starts.end(), pos) != c.starts.end();
      EXPECT_EQ(IsCharBoundary(c.text, pos), expected) << testing::PrintToString(c.text) << " at " << pos;
    }
  }
  EXPECT_EQ(Utf8SequenceLength("abc", 3), 0u);
  EXPECT_EQ(NextChar("abc", 7), 3u);
  EXPECT_FALSE(IsCharBoundary("abc", 4));
  EXPECT_EQ(CodePointAt("x\xE2\x82\xAC", 1), U'\u20AC');
  EXPECT_EQ(CodePointAt("\xE2\x82", 0), U'\uFFFD');
}

// The first CR or LF from a position on, at every distance from the start (the word-wise and byte-wise parts).
TEST(Text, FindLineBreakFindsTheFirstCrOrLf) {
  for (const char br : {'\r', '\n'}) {
    for (std::size_t length = 0; length < 40; ++length) {
      std::string text(length, 'x');
      // Near misses: bytes next to CR and LF, and bytes with the high bit.
      for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>(i % 2 == 0 ? '\x0c' : '\xe4');
      EXPECT_EQ(FindLineBreak(text, 0), length);
      for (std::size_t at = 0; at < length; ++at) {
        std::string with = text;
        with[at] = br;
        if (at + 3 < length) with[at + 3] = br == '\r' ? '\n' : '\r';
        for (std::size_t from = 0; from <= at; ++from) {
          ASSERT_EQ(FindLineBreak(with, from), at) << length << " " << from;
        }
        EXPECT_EQ(FindLineBreak(with, at + 1), at + 3 < length ? at + 3 : length);
      }
    }
  }
  EXPECT_EQ(FindLineBreak("abc", 7), 3u);
}

// Line ends before a stop byte, against a byte-by-byte count over texts of CR, LF, the stop and other bytes in
// every mix (CR LF split across sixteen-byte blocks included), from every start.
TEST(Text, CountLineEndsBeforeCountsAsLinesAreSplit) {
  const auto reference = [](std::string_view text, std::size_t pos, char stop) {
    LineEnds ends{0, pos};
    for (std::size_t p = pos; p < text.size() && text[p] != stop; ++p) {
      if (text[p] == '\n' || (text[p] == '\r' && (p + 1 == text.size() || text[p + 1] != '\n'))) {
        ++ends.count;
        ends.next_line = p + 1;
      }
    }
    return ends;
  };
  const char bytes[] = {'\r', '\n', '[', 'x', '\xe4', '\x0c'};
  std::uint32_t state = 12345;  // a fixed sequence of texts
  for (int n = 0; n < 3000; ++n) {
    std::string text(static_cast<std::size_t>(n % 70), 'x');
    for (char& c : text) {
      state = state * 1103515245u + 12345u;
      const std::uint32_t pick = (state >> 16) % 16;
      c = pick < 6 ? bytes[pick] : 'a';  // mostly plain bytes, so that lines run across blocks
    }
    for (std::size_t pos = 0; pos <= text.size(); pos += 1 + pos % 5) {
      const LineEnds got = CountLineEndsBefore(text, pos, '[');
      const LineEnds expected = reference(text, pos, '[');
      ASSERT_EQ(got.count, expected.count) << n << " " << pos;
      ASSERT_EQ(got.next_line, expected.next_line) << n << " " << pos;
    }
  }
  const std::string crlf_split = std::string(15, 'a') + "\r\n" + std::string(20, 'b') + "\r";
  EXPECT_EQ(CountLineEndsBefore(crlf_split, 0, '[').count, 2u);
  EXPECT_EQ(CountLineEndsBefore(crlf_split, 0, '[').next_line, crlf_split.size());
  EXPECT_EQ(CountLineEndsBefore("a\nb", 9, '[').next_line, 3u);
}

// The first byte from 0x80 on from a position on, at every distance from the start.
TEST(Text, FindNonAsciiFindsTheFirstHighByte) {
  for (std::size_t length = 0; length < 40; ++length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += static_cast<char>(i % 2 == 0 ? '\x7f' : 'a' + i % 26);
    EXPECT_EQ(FindNonAscii(text, 0), length);
    for (std::size_t at = 0; at < length; ++at) {
      std::string with = text;
      with[at] = static_cast<char>(at % 2 == 0 ? '\x80' : '\xff');
      for (std::size_t from = 0; from <= at; ++from) {
        ASSERT_EQ(FindNonAscii(with, from), at) << length << " " << from;
      }
      EXPECT_EQ(FindNonAscii(with, at + 1), length);
    }
  }
  EXPECT_EQ(FindNonAscii("abc", 7), 3u);
}

TEST(Text, CutAtCharBoundaryNeverSplitsASequence) {
  const std::string text = "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80z";  // a ä € U+1F600 z: bytes 1,2,3,4,1
  struct Case {
    std::size_t max;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {0, ""},
      {1, "a"},
      {2, "a"},
      {3, "a\xC3\xA4"},
      {5, "a\xC3\xA4"},
      {6, "a\xC3\xA4\xE2\x82\xAC"},
      {9, "a\xC3\xA4\xE2\x82\xAC"},
      {10, "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {11, text},
      {100, text},
  };
  for (const Case& c : cases) EXPECT_EQ(CutAtCharBoundary(text, c.max), c.expected) << c.max;
  // Ill-formed bytes are characters of one byte and may be cut after.
  EXPECT_EQ(CutAtCharBoundary("\xE2\x82" "AB", 1), "\xE2");
}

TEST(Text, LocaleAwareComparisonWithExplicitLocale) {
  struct Case {
    std::string a, b;
    int with_case, without_case;
  };
  const std::vector<Case> cases = {
      {"a", "A", -1, 0},                         // lower case first, equal without case
      {"A", "b", -1, -1},                        // letters before case
      {"Apfel", "apfel", 1, 0},
      {"\xC3\xA4", "a", 1, 1},                   // ä after a: accents count without case too
      {"\xC3\xA4", "b", -1, -1},                 // but ä before b (German dictionary order)
      {"\xC3\x84rger", "\xC3\xA4rger", 1, 0},    // Ärger / ärger
      {"Stra\xC3\x9F" "e", "Strasse", 1, 1},     // ß sorts right after "ss"
      {"10", "9", -1, -1},                       // digits by character, not by value
      {"", "a", -1, -1},
      {"abc", "abc", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AnsiCompareStr(c.a, c.b, "de_DE"), c.with_case) << c.a << " / " << c.b;
    EXPECT_EQ(AnsiCompareStr(c.b, c.a, "de-DE"), -c.with_case) << c.a << " / " << c.b;
    EXPECT_EQ(AnsiCompareText(c.a, c.b, "de_DE"), c.without_case) << c.a << " / " << c.b;
    EXPECT_EQ(AnsiSameText(c.a, c.b, "de_DE"), c.without_case == 0) << c.a << " / " << c.b;
  }
  // Swedish sorts ä after z, German before: the locale decides.
  EXPECT_LT(AnsiCompareStr("\xC3\xA4", "z", "de_DE"), 0);
  EXPECT_GT(AnsiCompareStr("\xC3\xA4", "z", "sv_SE"), 0);
  // Ill-formed bytes do not break the comparison.
  EXPECT_NE(AnsiCompareStr("\xFF", "a", "de_DE"), 0);
}

TEST(Text, ProcessCollationLocaleIsSettable) {
  const std::string saved = CollationLocale();
  SetCollationLocale("sv-SE");
  EXPECT_EQ(CollationLocale(), "sv_SE");
  EXPECT_GT(AnsiCompareText("\xC3\x84", "z"), 0);
  SetCollationLocale("de_DE");
  EXPECT_LT(AnsiCompareText("\xC3\x84", "z"), 0);
  EXPECT_TRUE(AnsiSameText("M\xC3\xBCller", "M\xC3\x9CLLER"));
  EXPECT_FALSE(AnsiSameStr("M\xC3\xBCller", "M\xC3\x9CLLER"));
  EXPECT_TRUE(AnsiSameStr("x", "x"));
  SetCollationLocale("root");
  EXPECT_EQ(CollationLocale(), "");
  EXPECT_LT(AnsiCompareStr("a", "B"), 0);
  SetCollationLocale(saved);
}

TEST(Text, CollationLocaleFromTheEnvironment) {
  struct Case {
    const char* lc_all;
    const char* lc_collate;
    const char* lang;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {nullptr, nullptr, "de_DE.UTF-8", "de_DE"},
      {nullptr, "sv_SE.UTF-8@euro", "de_DE.UTF-8", "sv_SE"},
      {"en_US", "sv_SE", "de_DE", "en_US"},
      {"", "", "de_AT.utf8", "de_AT"},  // empty values do not count
      {nullptr, nullptr, "C", ""},
      {"POSIX", nullptr, "de_DE", ""},
      {nullptr, nullptr, nullptr, ""},
  };
  test_support::ScopedEnv lc_all("LC_ALL"), lc_collate("LC_COLLATE"), lang("LANG");  // restored at the end
  for (const Case& c : cases) {
    lc_all.Set(c.lc_all);
    lc_collate.Set(c.lc_collate);
    lang.Set(c.lang);
    EXPECT_EQ(EnvironmentCollationLocale(), c.expected);
  }
}

// The root order compares texts of printable ASCII without a collator: every pair of such characters (and the empty
// text), and many texts of letters of both cases, digits, blanks and punctuation with long common prefixes, compare
// as ICU's root collator compares them, with case and without, through the explicit "root" and the process locale
// ""; texts with other bytes (control characters, which the root ignores, and UTF-8 sequences) the same.
TEST(Text, RootOrderOfAsciiTextsIsTheCollators) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> with_case(icu::Collator::createInstance(icu::Locale::getRoot(), status));
  std::unique_ptr<icu::Collator> without_case(icu::Collator::createInstance(icu::Locale::getRoot(), status));
  ASSERT_TRUE(U_SUCCESS(status) && with_case && without_case);
  with_case->setStrength(icu::Collator::TERTIARY);
  without_case->setStrength(icu::Collator::SECONDARY);
  const auto icu_compare = [&status](const icu::Collator& collator, const std::string& a, const std::string& b) {
    const UCollationResult r = collator.compareUTF8(a, b, status);
    return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
  };
  const std::string saved = CollationLocale();
  SetCollationLocale("");
  int mismatches = 0;
  const auto check = [&](const std::string& a, const std::string& b) {
    const int text = icu_compare(*without_case, a, b);
    const int str = icu_compare(*with_case, a, b);
    const bool same = AnsiCompareText(a, b, "root") == text && AnsiCompareText(a, b) == text &&
                      AnsiCompareStr(a, b, "root") == str && AnsiCompareStr(a, b) == str;
    if (!same && ++mismatches <= 10) ADD_FAILURE() << "\"" << a << "\" / \"" << b << "\"";
  };
  std::vector<std::string> singles{""};
  for (char c = 0x20; c < 0x7F; ++c) singles.emplace_back(1, c);
  for (const std::string& a : singles) {
    for (const std::string& b : singles) check(a, b);
  }
  // Texts over small alphabets, so that equal ranks, case pairs and prefixes are frequent.
  const std::vector<std::string> alphabets = {"aAbB", "zZ09 _-", "iIlL1.,;", "xX'\"()[]{}@*/\\&#%`^+<=>|~$!?:",
                                              "aA\tb", "aA\xC3\xA4\xC3\x84", "Mm\x01",
                                              "~ \x1F", "Zz\x7F", "mM\x80"};
  std::uint32_t seed = 12345;
  const auto next = [&seed](std::uint32_t bound) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % bound;
  };
  const auto text_over = [&next](const std::string& alphabet, std::uint32_t longest) {
    std::string text;
    for (std::uint32_t n = next(longest + 1); n > 0; --n) {
      text += alphabet[next(static_cast<std::uint32_t>(alphabet.size()))];
    }
    return text;
  };
  for (int round = 0; round < 20000; ++round) {
    const std::string& alphabet = alphabets[next(static_cast<std::uint32_t>(alphabets.size()))];
    const std::string prefix = text_over(alphabet, 20);  // Past eight bytes, which are checked as one word.
    check(prefix + text_over(alphabet, 5), prefix + text_over(alphabet, 5));
  }
  ASSERT_TRUE(U_SUCCESS(status));
  EXPECT_EQ(mismatches, 0);
  SetCollationLocale(saved);
}

// Every thread keeps collators of its own; comparisons from several threads at once give the same results.
TEST(Text, ComparisonsFromSeveralThreads) {
  const std::vector<std::string> words = {"Zebra", "\xC3\x84pfel", "apfel", "Apfel", "\xC3\xA4rger", "Birne", "b",
                                          "stra\xC3\x9F" "e", "Strasse", ""};
  std::vector<int> expected;
  for (const std::string& a : words) {
    for (const std::string& b : words) {
      expected.push_back(AnsiCompareText(a, b, "de_DE"));
      expected.push_back(AnsiCompareStr(a, b, "de_DE"));
    }
  }
  std::vector<std::vector<int>> results(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < results.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        std::vector<int> got;
        for (const std::string& a : words) {
          for (const std::string& b : words) {
            got.push_back(AnsiCompareText(a, b, "de_DE"));
            got.push_back(AnsiCompareStr(a, b, "de_DE"));
          }
        }
        results[t] = std::move(got);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (const std::vector<int>& r : results) EXPECT_EQ(r, expected);
}

TEST(Text, CaseMappingKeepsByteLengths) {
  struct Case {
    std::string in, upper, lower;
  };
  const std::vector<Case> cases = {
      {"", "", ""},
      {"abcXYZ09", "ABCXYZ09", "abcxyz09"},
      {"stra\xC3\x9F" "e", "STRA\xC3\x9F" "E", "stra\xC3\x9F" "e"},           // ß stays ß
      {"\xC3\xA4\xC3\xB6\xC3\xBC", "\xC3\x84\xC3\x96\xC3\x9C", "\xC3\xA4\xC3\xB6\xC3\xBC"},  // äöü
      {"\xC4\xB1", "\xC4\xB1", "\xC4\xB1"},           // dotless ı: upper I would be shorter
      {"\xC4\xB0", "\xC4\xB0", "\xC4\xB0"},           // İ: lower i would be shorter
      {"\xC5\xBF", "\xC5\xBF", "\xC5\xBF"},           // long s: upper S would be shorter
      {"\xE1\xBA\x9E", "\xE1\xBA\x9E", "\xE1\xBA\x9E"},  // capital ẞ: lower ß would be shorter
      {"\xC8\xBA", "\xC8\xBA", "\xC8\xBA"},           // Ⱥ: lower ⱥ would be longer
      {"\xCE\xB1\xCF\x82", "\xCE\x91\xCE\xA3", "\xCE\xB1\xCF\x82"},  // ας -> ΑΣ
      {"\xD0\xB4\xD0\x96", "\xD0\x94\xD0\x96", "\xD0\xB4\xD0\xB6"},  // дЖ
      {"\xF0\x90\x90\xA8", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},  // Deseret: four-byte pair
      {"a\xFF" "b\xC3", "A\xFF" "B\xC3", "a\xFF" "b\xC3"},            // ill-formed bytes stay
      {"\xC3\xA4\xE2\x82", "\xC3\x84\xE2\x82", "\xC3\xA4\xE2\x82"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AnsiUpperCase(c.in), c.upper) << c.in;
    EXPECT_EQ(AnsiLowerCase(c.in), c.lower) << c.in;
  }
}

// Every code point against the simple case mappings of Python's Unicode database (data/text_case_mapping.txt,
// written by data/text_case_mapping.py). A character whose mapping changes its UTF-8 length must stay unchanged.
TEST(Text, CaseMappingOfEveryCodePointMatchesPython) {
  std::ifstream in(DataPath("text_case_mapping.txt"));
  ASSERT_TRUE(in.is_open());
  struct Entry {
    std::string upper, lower;  // hexadecimal or "*"
  };
  std::vector<Entry> table(0x110000);
  std::string line;
  std::size_t lines = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string cp_text, upper, lower;
    fields >> cp_text >> upper >> lower;
    unsigned cp = 0;
    std::from_chars(cp_text.data(), cp_text.data() + cp_text.size(), cp, 16);
    ASSERT_LT(cp, 0x110000u);
    table[cp] = {upper, lower};
    ++lines;
  }
  ASSERT_GT(lines, 2500u);
  const auto expected = [](char32_t cp, const std::string& mapping, bool& known) {
    known = mapping != "*";
    if (mapping.empty() || !known) return Utf8Of(cp);
    unsigned target = 0;
    std::from_chars(mapping.data(), mapping.data() + mapping.size(), target, 16);
    const std::string mapped = Utf8Of(static_cast<char32_t>(target));
    return mapped.size() == Utf8Of(cp).size() ? mapped : Utf8Of(cp);
  };
  int mismatches = 0;
  for (char32_t cp = 0; cp < 0x110000 && mismatches < 20; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const std::string s = Utf8Of(cp);
    bool known = false;
    const std::string up = expected(cp, table[cp].upper, known);
    const std::string got_up = AnsiUpperCase(s);
    ASSERT_EQ(got_up.size(), s.size());
    if (known && got_up != up) {
      ADD_FAILURE() << "upper of U+" << std::hex << static_cast<unsigned>(cp);
      ++mismatches;
    }
    const std::string low = expected(cp, table[cp].lower, known);
    const std::string got_low = AnsiLowerCase(s);
    ASSERT_EQ(got_low.size(), s.size());
    if (known && got_low != low) {
      ADD_FAILURE() << "lower of U+" << std::hex << static_cast<unsigned>(cp);
      ++mismatches;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(Text, PrefixSuffixAndContains) {
  struct Case {
    std::string sub, text;
    bool starts_text, ends_text, starts_str, ends_str, contains_text;
  };
  const std::vector<Case> cases = {
      {"", "abc", true, true, true, true, true},
      {"AB", "abc", true, false, false, false, true},
      {"BC", "abc", false, true, false, false, true},
      {"abc", "abc", true, true, true, true, true},
      {"abcd", "abc", false, false, false, false, false},
      {"\xC3\x84", "\xC3\xA4rger", true, false, false, false, true},          // Ä / ärger
      {"GER", "\xC3\xA4rger", false, true, false, false, true},
      {"\xC3", "\xC3\xA4", false, false, true, false, false},                   // half a character never matches text
      {"\xA4", "\xC3\xA4", false, false, false, true, false},
      {"STRASSE", "Stra\xC3\x9F" "e", false, false, false, false, false},      // no full case folding
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.sub) + " in " + testing::PrintToString(c.text));
    EXPECT_EQ(StartsText(c.sub, c.text), c.starts_text);
    EXPECT_EQ(EndsText(c.sub, c.text), c.ends_text);
    EXPECT_EQ(StartsStr(c.sub, c.text), c.starts_str);
    EXPECT_EQ(EndsStr(c.sub, c.text), c.ends_str);
    EXPECT_EQ(ContainsText(c.text, c.sub), c.contains_text);
  }
}

TEST(Text, StringReplaceTable) {
  using F = ReplaceFlags;
  struct Case {
    std::string s, old_pattern, new_pattern;
    F flags;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"a.b.c", ".", ",", F::None, "a,b.c"},
      {"a.b.c", ".", ",", F::ReplaceAll, "a,b,c"},
      {"aaa", "aa", "b", F::ReplaceAll, "ba"},  // left to right, no overlap
      {"abc", "", "x", F::ReplaceAll, "abc"},
      {"", "a", "x", F::ReplaceAll, ""},
      {"Abc aBC abc", "abc", "x", F::ReplaceAll, "Abc aBC x"},
      {"Abc aBC abc", "ABC", "x", F::ReplaceAll | F::IgnoreCase, "x x x"},
      {"Abc aBC abc", "ABC", "x", F::IgnoreCase, "x aBC abc"},
      {"\xC3\x84pfel und \xC3\xA4pfel", "\xC3\xA4PFEL", "Birnen", F::ReplaceAll | F::IgnoreCase,
       "Birnen und Birnen"},
      {"%s-%s", "%s", "%s%s", F::ReplaceAll, "%s%s-%s%s"},  // the new text is not searched again
      {"\xE2\x82\xAC\xE2\x82\xAC", "\x82", "?", F::ReplaceAll, "\xE2\x82\xAC\xE2\x82\xAC"},  // not inside a character
      {"a\r\nb\r\n", "\r\n", "\n", F::ReplaceAll, "a\nb\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StringReplace(c.s, c.old_pattern, c.new_pattern, c.flags), c.expected)
        << c.s << " / " << c.old_pattern;
  }
}

TEST(Text, WrapTextTable) {
  struct Case {
    std::string line;
    std::string break_chars;
    int max_col;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"", " ", 5, ""},
      {"aa bb", " ", 5, "aa bb"},  // exactly max_col characters: unchanged
      {"The rain in Spain falls mainly on the plain.", " .\t-", 42,
       "The rain in Spain falls mainly on the \r\nplain."},
      {"aaa bbb\r\nccc ddd", " ", 5, "aaa \r\nbbb\r\nccc \r\nddd"},  // existing breaks end lines
      {"abcdefghij klm", " ", 4, "abcdefghij \r\nklm"},                 // a long word is not cut
      {"abc def   ", " ", 5, "abc \r\ndef   "},                          // no break before trailing blanks
      {"aaaa  \r\nbb", " ", 4, "aaaa  \r\nbb"},                         // nor before an existing break
      {"aaaaa bbbbb", " ", 5, "aaaaa \r\nbbbbb"},                         // a break character right after max_col
      {" abcdef", " ", 3, " abcdef"},                                    // a leading break character does not count
      {"say 'a b c d e' now", " ", 6, "say \r\n'a b c d e' \r\nnow"},    // no break inside quotes
      {"x \"a b\" c 'd e", " ", 3, "x \r\n\"a b\" \r\nc 'd e"},           // an open quote holds to the end
      {"one,two,three,four", ",", 8, "one,two,\r\nthree,\r\nfour"},
      {"a-b-c-d-e", "-", 3, "a-b-\r\nc-d-\r\ne"},
      {"\xC3\xA4\xC3\xB6\xC3\xBC \xC3\xA4\xC3\xB6\xC3\xBC", " ", 4,
       "\xC3\xA4\xC3\xB6\xC3\xBC \r\n\xC3\xA4\xC3\xB6\xC3\xBC"},  // characters, not bytes, are counted
      {"a b c", " ", 0, "a \r\nb \r\nc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WrapText(c.line, "\r\n", c.break_chars, c.max_col), c.expected) << c.line;
  }
  // The plan text of the SQL engine: 80 columns, breaking at blank, comma, hyphen, CR and LF.
  const std::string plan =
      "Use the NOWHEREJOINS clause at the end of the SQL statement to force the optimizer to leave the joins in the "
      "WHERE clause so that they are evaluated after the JOIN clause expressions";
  const std::string wrapped = WrapText(plan, "\r\n", " ,-\r\n", 80);
  EXPECT_EQ(wrapped,
            "Use the NOWHEREJOINS clause at the end of the SQL statement to force the \r\n"
            "optimizer to leave the joins in the WHERE clause so that they are evaluated \r\n"
            "after the JOIN clause expressions");
  EXPECT_EQ(WrapText(std::string(80, '='), "\r\n", " ,-\r\n", 80), std::string(80, '='));
  EXPECT_EQ(WrapText("aaaa bbbb\tcccc-dddd", 5), "aaaa \r\nbbbb\t\r\ncccc-\r\ndddd");
}

}  // namespace
}  // namespace orvelle::rtl
