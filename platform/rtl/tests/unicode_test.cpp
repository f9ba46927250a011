#include "platform/rtl/unicode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/python_oracle.h"

namespace orvelle::rtl {
namespace {

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    out.push_back(kDigits[static_cast<unsigned char>(c) >> 4]);
    out.push_back(kDigits[static_cast<unsigned char>(c) & 15]);
  }
  return out;
}

// Byte strings that are well-formed and ill-formed UTF-8 in every way the decoder distinguishes.
const std::vector<std::string>& SampleBytes() {
  static const std::vector<std::string> samples = {
      "",
      "plain ASCII",
      std::string("nul\0inside", 10),
      "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F",           // äöüß
      "\xE2\x82\xAC 100",                           // €
      "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF",           // U+1F600, U+10FFFF
      "\xEF\xBB\xBF" "bom",                         // a byte-order mark is an ordinary character
      "\xC3",                                       // truncated at the end
      "\xE2\x82",
      "\xF0\x9F\x98",
      "\xE2\x82" "A\xF0\x9F" "B",                   // truncated in the middle
      "\x80", "\xBF\x80",                           // lone continuation bytes
      "\xC0\x80", "\xC1\xBF",                       // overlong two-byte forms
      "\xE0\x80\x80", "\xE0\x9F\xBF",               // overlong three-byte forms
      "\xF0\x80\x80\x80", "\xF0\x8F\xBF\xBF",       // overlong four-byte forms
      "\xED\xA0\x80", "\xED\xBF\xBF",               // surrogates
      "\xED\xA0\x80\xED\xB0\x80",                   // a surrogate pair encoded as two sequences (CESU-8)
      "\xF4\x90\x80\x80", "\xF7\xBF\xBF\xBF",       // above U+10FFFF
      "\xF8\x88\x80\x80\x80", "\xFC\x84\x80\x80\x80\x80",  // five- and six-byte forms
      "\xFE", "\xFF", "\xFE\xFF",
      "\xE1\x80\xE2\xF0\x91\x92\xF1\xBF\x41",       // the Unicode standard's example of maximal subparts
      "a\xC3\xA4\xFFz\xE2\x82\xAC\xED\x9F\xBF\xEE\x80\x80",
  };
  return samples;
}

TEST(Unicode, ValidationAndReplacementMatchPython) {
  // One hexadecimal sample per line in; per line out: "1" or "0" for well-formed, then the text decoded with
  // U+FFFD replacement, as UTF-8, UTF-16LE and UTF-32LE in hexadecimal.
  const std::string script =
      "import sys\n"
      "for line in sys.stdin.read().split('\\n')[:-1]:\n"
      "    raw = bytes.fromhex(line)\n"
      "    try:\n"
      "        raw.decode('utf-8'); ok = '1'\n"
      "    except UnicodeDecodeError:\n"
      "        ok = '0'\n"
      "    text = raw.decode('utf-8', 'replace')\n"
      "    print(ok, text.encode('utf-8').hex(), text.encode('utf-16-le').hex(), text.encode('utf-32-le').hex(),"
      " '.')\n";
  std::string input;
  for (const std::string& s : SampleBytes()) input += Hex(s) + "\n";
  std::istringstream lines(test_support::PythonOutput(script, input));
  for (const std::string& s : SampleBytes()) {
    std::string line;
    ASSERT_TRUE(std::getline(lines, line)) << "python3 gave no answer for " << Hex(s);
    std::istringstream fields(line);
    std::string ok, utf8, utf16, utf32, end;
    fields >> ok >> utf8 >> utf16 >> utf32 >> end;
    if (utf8 == ".") utf8 = utf16 = utf32 = "";  // the empty sample
    SCOPED_TRACE(Hex(s));
    EXPECT_EQ(IsValidUtf8(s), ok == "1");
    EXPECT_EQ(Hex(SanitizeUtf8(s)), utf8);
    const std::u16string u16 = Utf8ToUtf16(s);
    EXPECT_EQ(Hex(std::string_view(reinterpret_cast<const char*>(u16.data()), u16.size() * 2)), utf16);
    const std::u32string u32 = Utf8ToUtf32(s);
    EXPECT_EQ(Hex(std::string_view(reinterpret_cast<const char*>(u32.data()), u32.size() * 4)), utf32);
    // Back to UTF-8 gives the sanitised text.
    EXPECT_EQ(Hex(Utf16ToUtf8(u16)), utf8);
    EXPECT_EQ(Hex(Utf32ToUtf8(u32)), utf8);
  }
}

TEST(Unicode, EveryCodePointRoundTrips) {
  std::string all;
  std::u32string code_points;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    AppendUtf8(all, cp);
    code_points.push_back(cp);
  }
  ASSERT_TRUE(IsValidUtf8(all));
  EXPECT_EQ(Utf8ToUtf32(all), code_points);
  EXPECT_EQ(Utf32ToUtf8(code_points), all);
  const std::u16string u16 = Utf8ToUtf16(all);
  EXPECT_EQ(u16.size(), code_points.size() + (0x110000 - 0x10000));  // one extra unit per supplementary character
  EXPECT_EQ(Utf16ToUtf8(u16), all);
}

TEST(Unicode, BrokenUtf16AndUtf32BecomeReplacementCharacters) {
  struct Case16 {
    std::u16string in;
    std::string expected;
  };
  const std::vector<Case16> cases16 = {
      {u"", ""},
      {std::u16string{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
      {std::u16string{0xD83D}, "\xEF\xBF\xBD"},                         // high surrogate at the end
      {std::u16string{0xD83D, u'a'}, "\xEF\xBF\xBD" "a"},               // high surrogate before a letter
      {std::u16string{0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD"},     // reversed pair
      {std::u16string{0xFEFF, u'x'}, "\xEF\xBB\xBF" "x"},               // a BOM is kept
  };
  for (const Case16& c : cases16) EXPECT_EQ(Utf16ToUtf8(c.in), c.expected);
  const std::u32string broken32 = {U'a', static_cast<char32_t>(0xD800), static_cast<char32_t>(0x110000),
                                   static_cast<char32_t>(0xFFFFFFFF), U'\U0010FFFF'};
  EXPECT_EQ(Utf32ToUtf8(broken32), "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xF4\x8F\xBF\xBF");
}

// The byte forms of UTF-16 and UTF-32 in both byte orders against Python's codecs.
TEST(Unicode, ByteFormsMatchPython) {
  const std::vector<std::string> samples = {
      "", "A\xC3\xA9\xE2\x82\xAC", "\xF0\x9F\x98\x80x", "a\xFF" "b", std::string("\0z", 2),
  };
  const std::string script =
      "import sys\n"
      "for line in sys.stdin.read().split('\\n')[:-1]:\n"
      "    t = bytes.fromhex(line).decode('utf-8', 'replace')\n"
      "    print(*(t.encode(c).hex() for c in ('utf-16-le', 'utf-16-be', 'utf-32-le', 'utf-32-be')), '.')\n";
  std::string input;
  for (const std::string& s : samples) input += Hex(s) + "\n";
  std::istringstream lines(test_support::PythonOutput(script, input));
  for (const std::string& s : samples) {
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    std::istringstream fields(line);
    std::string u16le, u16be, u32le, u32be;
    fields >> u16le >> u16be >> u32le >> u32be;
    if (u16le == ".") u16le = u16be = u32le = u32be = "";
    SCOPED_TRACE(Hex(s));
    EXPECT_EQ(Hex(Utf8ToUtf16Bytes(s, ByteOrder::LittleEndian)), u16le);
    EXPECT_EQ(Hex(Utf8ToUtf16Bytes(s, ByteOrder::BigEndian)), u16be);
    EXPECT_EQ(Hex(Utf8ToUtf32Bytes(s, ByteOrder::LittleEndian)), u32le);
    EXPECT_EQ(Hex(Utf8ToUtf32Bytes(s, ByteOrder::BigEndian)), u32be);
    const std::string sane = SanitizeUtf8(s);
    EXPECT_EQ(Utf16BytesToUtf8(Utf8ToUtf16Bytes(s, ByteOrder::LittleEndian), ByteOrder::LittleEndian), sane);
    EXPECT_EQ(Utf16BytesToUtf8(Utf8ToUtf16Bytes(s, ByteOrder::BigEndian), ByteOrder::BigEndian), sane);
    EXPECT_EQ(Utf32BytesToUtf8(Utf8ToUtf32Bytes(s, ByteOrder::LittleEndian), ByteOrder::LittleEndian), sane);
    EXPECT_EQ(Utf32BytesToUtf8(Utf8ToUtf32Bytes(s, ByteOrder::BigEndian), ByteOrder::BigEndian), sane);
  }
  // The examples of the export encodings: "Aé€" and U+1F600.
  EXPECT_EQ(Hex(Utf8ToUtf16Bytes("A\xC3\xA9\xE2\x82\xAC", ByteOrder::LittleEndian)), "4100e900ac20");
  EXPECT_EQ(Hex(Utf8ToUtf32Bytes("\xF0\x9F\x98\x80", ByteOrder::LittleEndian)), "00f60100");
  // Truncated input: an odd byte of UTF-16, 1 to 3 bytes of UTF-32.
  EXPECT_EQ(Utf16BytesToUtf8(std::string("A\0B", 3), ByteOrder::LittleEndian), "A\xEF\xBF\xBD");
  EXPECT_EQ(Utf32BytesToUtf8(std::string("A\0\0\0\0\0", 6), ByteOrder::LittleEndian), "A\xEF\xBF\xBD");
  EXPECT_EQ(Utf32BytesToUtf8(std::string("\0\0\x11\0", 4), ByteOrder::LittleEndian), "\xEF\xBF\xBD");  // > U+10FFFF
}

TEST(Unicode, ByteOrderMarks) {
  struct Case {
    std::string bytes;
    BomEncoding encoding;
    std::size_t length;
    std::string text;  // DecodeTextWithBom
  };
  const std::vector<Case> cases = {
      {"", BomEncoding::None, 0, ""},
      {"plain \xC3\xA4", BomEncoding::None, 0, "plain \xC3\xA4"},
      {"\xEF\xBB\xBF[a]", BomEncoding::Utf8, 3, "[a]"},
      {"\xEF\xBB", BomEncoding::None, 0, "\xEF\xBF\xBD"},  // half a mark is ill-formed UTF-8
      {std::string("\xFF\xFE[\0\xE4\0", 6), BomEncoding::Utf16Le, 2, "[\xC3\xA4"},
      {std::string("\xFE\xFF\0[\0\xE4", 6), BomEncoding::Utf16Be, 2, "[\xC3\xA4"},
      {std::string("\xFF\xFE\0\0[\0\0\0", 8), BomEncoding::Utf32Le, 4, "["},
      {std::string("\0\0\xFE\xFF\0\0\0[", 8), BomEncoding::Utf32Be, 4, "["},
      {"\xFF\xFE", BomEncoding::Utf16Le, 2, ""},
  };
  for (const Case& c : cases) {
    std::size_t length = 99;
    EXPECT_EQ(DetectBom(c.bytes, &length), c.encoding) << Hex(c.bytes);
    EXPECT_EQ(length, c.length) << Hex(c.bytes);
    EXPECT_EQ(DecodeTextWithBom(c.bytes), c.text) << Hex(c.bytes);
  }
  EXPECT_EQ(DetectBom("\xFE\xFFx"), BomEncoding::Utf16Be);
}

TEST(Unicode, NfcMatchesPython) {
  const std::vector<std::string> samples = {
      "",
      "ASCII only",
      "a\xCC\x88",                  // a + combining diaeresis -> ä
      "\xC3\xA4",                   // already composed
      "A\xCC\x8A",                  // A + ring -> Å
      "\xE2\x84\xAB",               // ANGSTROM SIGN -> Å (singleton)
      "\xE2\x84\xA6",               // OHM SIGN -> Ω
      "e\xCC\x81\xCC\xA7",          // e + acute + cedilla: reordered and composed
      "\xE1\x84\x80\xE1\x85\xA1",   // Hangul jamo -> syllable
      "\xEF\xAC\x81",               // "ﬁ" ligature stays (compatibility only)
      "\xCD\x84",                   // combining greek dialytika tonos -> two marks
      "Stra\xC3\x9F" "e M\x75\xCC\x88ller",
  };
  std::string input;
  for (const std::string& s : samples) input += Hex(s) + "\n";
  const std::string script =
      "import sys, unicodedata\n"
      "for line in sys.stdin.read().split('\\n')[:-1]:\n"
      "    print(unicodedata.normalize('NFC', bytes.fromhex(line).decode('utf-8')).encode('utf-8').hex(), '.')\n";
  std::istringstream lines(test_support::PythonOutput(script, input));
  for (const std::string& s : samples) {
    std::string line, expected;
    ASSERT_TRUE(std::getline(lines, line));
    std::istringstream(line) >> expected;
    if (expected == ".") expected.clear();
    EXPECT_EQ(Hex(NormalizeNfc(s)), expected) << Hex(s);
  }
  // Ill-formed parts become U+FFFD before normalising.
  EXPECT_EQ(NormalizeNfc("a\xCC\x88\xFF"), "\xC3\xA4\xEF\xBF\xBD");
}

}  // namespace
}  // namespace orvelle::rtl
