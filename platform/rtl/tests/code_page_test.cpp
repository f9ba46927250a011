#include "platform/rtl/code_page.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/rtl/unicode.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::rtl {
namespace {

struct NamedCodePage {
  CodePage cp;
  const char* python_codec;
};

const std::vector<NamedCodePage> kCodePages = {
    {CodePage::Windows1252, "cp1252"},
    {CodePage::Cp850, "cp850"},
    {CodePage::MacRoman, "mac_roman"},
};

// The five bytes Windows-1252 leaves undefined: Python's codec rejects them; ours maps them to the C1 control
// character of the same value, both ways.
bool IsUndefinedInWindows1252(unsigned b) { return b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D; }

TEST(CodePage, EveryByteDecodesAsPythonsCodec) {
  for (const NamedCodePage& page : kCodePages) {
    SCOPED_TRACE(page.python_codec);
    // Per byte: its code point in hexadecimal, or "-" where the codec has none.
    const std::string output = test_support::PythonOutput(std::string("import codecs\n") +
                                         "for b in range(256):\n"
                                         "    try:\n"
                                         "        print('%X' % ord(bytes([b]).decode('" +
                                         page.python_codec +
                                         "')))\n"
                                         "    except UnicodeDecodeError:\n"
                                         "        print('-')\n");
    std::istringstream lines(output);
    std::string all_bytes;
    for (unsigned b = 0; b < 256; ++b) {
      std::string line;
      ASSERT_TRUE(std::getline(lines, line)) << "python3 gave no answer for byte " << b;
      char32_t expected;
      if (line == "-") {
        ASSERT_EQ(page.cp, CodePage::Windows1252);
        ASSERT_TRUE(IsUndefinedInWindows1252(b)) << b;
        expected = static_cast<char32_t>(b);
      } else {
        expected = static_cast<char32_t>(std::stoul(line, nullptr, 16));
      }
      EXPECT_EQ(CodePageToUnicode(static_cast<unsigned char>(b), page.cp), expected) << "byte " << b;
      std::string utf8;
      AppendUtf8(utf8, expected);
      EXPECT_EQ(DecodeCodePage(std::string(1, static_cast<char>(b)), page.cp), utf8) << "byte " << b;
      all_bytes.push_back(static_cast<char>(b));
    }
    // Every byte string survives the way through UTF-8 unchanged.
    EXPECT_EQ(EncodeCodePage(DecodeCodePage(all_bytes, page.cp), page.cp), all_bytes);
  }
}

// Every character of the Basic Multilingual Plane (and a few beyond) encoded on its own, against Python's codec of
// the character's NFC form with "?" for what the code page lacks.
TEST(CodePage, EveryCharacterEncodesAsPythonsCodec) {
  for (const NamedCodePage& page : kCodePages) {
    SCOPED_TRACE(page.python_codec);
    const std::string output = test_support::PythonOutput(std::string("import unicodedata\n") +
                                         "import sys\n"
                                         "cps = [c for c in range(0x10000) if not 0xD800 <= c <= 0xDFFF]\n"
                                         "cps += [0x10000, 0x1F600, 0x10FFFF]\n"
                                         "out = []\n"
                                         "for c in cps:\n"
                                         "    s = unicodedata.normalize('NFC', chr(c))\n"
                                         "    if '" + page.python_codec + "' == 'cp1252' and 0x80 <= c <= 0x9F and "
                                         "c in (0x81, 0x8D, 0x8F, 0x90, 0x9D):\n"
                                         "        e = bytes([c])\n"
                                         "    else:\n"
                                         "        e = s.encode('" + page.python_codec + "', 'replace')\n"
                                         "    out.append('%X %s' % (c, e.hex()))\n"
                                         "sys.stdout.write('\\n'.join(out) + '\\n')\n");
    std::istringstream lines(output);
    std::string line;
    std::size_t checked = 0, mismatches = 0;
    while (std::getline(lines, line) && mismatches < 20) {
      std::istringstream fields(line);
      std::string cp_text, expected_hex;
      fields >> cp_text >> expected_hex;
      const char32_t cp = static_cast<char32_t>(std::stoul(cp_text, nullptr, 16));
      std::string utf8;
      AppendUtf8(utf8, cp);
      const std::string encoded = EncodeCodePage(utf8, page.cp);
      std::string got_hex;
      for (const char c : encoded) {
        static constexpr char kDigits[] = "0123456789abcdef";
        got_hex.push_back(kDigits[static_cast<unsigned char>(c) >> 4]);
        got_hex.push_back(kDigits[static_cast<unsigned char>(c) & 15]);
      }
      if (got_hex != expected_hex) {
        ADD_FAILURE() << "U+" << cp_text << ": " << got_hex << " instead of " << expected_hex;
        ++mismatches;
      }
      ++checked;
    }
    EXPECT_EQ(checked, 0x10000u - 0x800u + 3u);
  }
}

TEST(CodePage, TextsOfTheExportEncodings) {
  struct Case {
    std::string utf8;
    CodePage cp;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"Gr\xC3\xB6\xC3\x9F" "e 5 \xE2\x82\xAC", CodePage::Windows1252, "Gr\xF6\xDF" "e 5 \x80"},
      {"Gr\xC3\xB6\xC3\x9F" "e 5 \xE2\x82\xAC", CodePage::Cp850, "Gr\x94\xE1" "e 5 ?"},  // no euro in CP850
      {"Gr\xC3\xB6\xC3\x9F" "e 5 \xE2\x82\xAC", CodePage::MacRoman, "Gr\x9A\xA7" "e 5 \xDB"},
      {"a\xCC\x88", CodePage::Windows1252, "\xE4"},                 // decomposed ä is composed first
      {"\xE2\x84\xAB", CodePage::Cp850, "\x8F"},                    // ANGSTROM SIGN -> Å
      {"\xE2\x82\xAC e\xCC\x81", CodePage::Windows1252, "\x80 \xE9"},  // a mark after "€" still composes
      {"\xE2\x80\x9E" "Anf\xC3\xBChrung\xE2\x80\x9C", CodePage::Windows1252, "\x84" "Anf\xFChrung\x93"},
      {"\xE6\x97\xA5\xE6\x9C\xAC", CodePage::Windows1252, "??"},   // one "?" per character
      {"\xF0\x9F\x98\x80!", CodePage::MacRoman, "?!"},
      {"x\xFFy\xE2\x82", CodePage::Windows1252, "x?y?"},          // ill-formed parts
      {"", CodePage::Cp850, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeCodePage(c.utf8, c.cp), c.bytes) << c.utf8;
  }
  // Characters with accents the code page lacks: replaced, or reduced to what the code page holds when asked.
  struct MarkCase {
    std::string utf8;
    std::string replaced, discarded;
  };
  const std::vector<MarkCase> marks = {
      {"q\xCC\x81", "q?", "q"},                // q + acute: no precomposed character, the mark is left over
      {"e\xCC\x81", "\xE9", "\xE9"},          // e + acute composes to é
      {"o\xCC\x8B!", "?!", "o!"},               // o + double acute composes to ő, not in Windows-1252
      {"\xC5\x91", "?", "o"},                   // precomposed ő alike
      {"\xC7\x96", "?", "\xFC"},               // ǖ (u + diaeresis + macron): the macron goes, ü stays
      {"\xE1\xB9\xA9", "?", "s"},              // ṩ (s + dot below + dot above)
      {"\xCC\x81", "?", ""},                    // a lone mark
      {"\xEA\xB0\x80", "?", "?"},              // a Hangul syllable decomposes into letters, not marks
      {"\xEF\xAC\x81", "?", "?"},              // the ligature ﬁ has no canonical decomposition
  };
  for (const MarkCase& m : marks) {
    EXPECT_EQ(EncodeCodePage(m.utf8, CodePage::Windows1252, NonSpacingMarks::Replace), m.replaced) << m.utf8;
    EXPECT_EQ(EncodeCodePage(m.utf8, CodePage::Windows1252, NonSpacingMarks::Discard), m.discarded) << m.utf8;
  }
  EXPECT_EQ(EncodeCodePage("\xC7\x96", CodePage::Cp850, NonSpacingMarks::Discard), "\x81");     // ü in CP850
  EXPECT_EQ(EncodeCodePage("\xC7\x96", CodePage::MacRoman, NonSpacingMarks::Discard), "\x9F");  // ü in Mac Roman
  unsigned char byte = 0;
  EXPECT_TRUE(UnicodeToCodePage(U'\u20AC', CodePage::Windows1252, byte));
  EXPECT_EQ(byte, 0x80);
  EXPECT_FALSE(UnicodeToCodePage(U'\u20AC', CodePage::Cp850, byte));
  EXPECT_FALSE(UnicodeToCodePage(U'\U0001F600', CodePage::Windows1252, byte));
}

}  // namespace
}  // namespace orvelle::rtl
