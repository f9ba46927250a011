// The writer: BOMs and bytes of all six encodings (checked against Python's codecs), line helpers, padding, and
// the text helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/tabula_ascii.h"
#include "export/tabula_writer.h"
#include "export/wide_text.h"
#include "export_fixture.h"
#include "platform/rtl/streams.h"

namespace orvelle::tabula {
namespace {

// Writes two lowercase digits per byte, high half first, so byte 0xC3 becomes "c3". The loop
// variable is unsigned because a plain char above 0x7F may be negative and would index before the
// digit table.
std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// What the writer of an exporter with `charset` puts into a stream for `write`.
template <class Write>
std::string Written(TTabulaCharsetType charset, Write write) {
  // The owner and the stream are declared before the writer that receives their addresses, so both
  // are destroyed after it.
  TTabulaASCII owner;
  owner.SetCharsetType(charset);
  rtl::MemoryStream stream;
  TTabulaWriter writer(&owner, &stream);
  write(writer);
  return std::string(stream.Bytes());
}

TEST(WriterTest, BomOfEachEncoding) {
  struct Case {
    TTabulaCharsetType charset;
    std::string bom;
  };
  // The zero bytes of the UTF-32 mark need the explicit length 4. Built from a plain literal, the
  // string would stop at the first zero and equal the UTF-16 mark.
  const std::vector<Case> cases = {
      {ectLocalANSI, ""}, {ectLocalOEM, ""}, {ectLocalMAC, ""},
      {ectUTF8, "\xEF\xBB\xBF"}, {ectUTF16, std::string("\xFF\xFE", 2)}, {ectUTF32, std::string("\xFF\xFE\0\0", 4)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Written(c.charset, [](TTabulaWriter& w) { w.WriteBOM(); }), c.bom) << static_cast<int>(c.charset);
    // Each call gets a fresh stream, so this also proves that writing an empty text does not bring
    // out a BOM by itself.
    EXPECT_EQ(Written(c.charset, [](TTabulaWriter& w) { w.Write(""); }), "");
  }
  // A writer without owner writes nothing at all.
  rtl::MemoryStream stream;
  TTabulaWriter orphan(nullptr, &stream);
  orphan.WriteBOM();
  orphan.WriteLn("x");
  EXPECT_EQ(stream.Size(), 0);
}

TEST(WriterTest, GoldenBytesOfTheSixEncodings) {
  struct Case {
    TTabulaCharsetType charset;
    std::string text;
    std::string hex;
  };
  // Multi-byte units are little-endian. U+1F600 lies above U+FFFF, so UTF-16 needs the surrogates
  // D83D DE00, stored as 3d d8 00 de, while UTF-32 stores 00 f6 01 00. A character the code page
  // lacks comes out as "?", hence 3f for the Cyrillic letter.
  const std::vector<Case> cases = {
      {ectUTF8, "Aé€", "41c3a9e282ac"},
      {ectUTF16, "Aé€", "4100e900ac20"},
      {ectUTF32, "Aé€", "41000000e9000000ac200000"},
      {ectUTF8, "\xF0\x9F\x98\x80", "f09f9880"},
      {ectUTF16, "\xF0\x9F\x98\x80", "3dd800de"},
      {ectUTF32, "\xF0\x9F\x98\x80", "00f60100"},
      {ectLocalANSI, "€", "80"},
      {ectLocalANSI, "Ж", "3f"},
      {ectLocalOEM, "Müller", "4d816c6c6572"},
      {ectLocalMAC, "Müller €", "4d9f6c6c657220db"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(Written(c.charset, [&](TTabulaWriter& w) { w.Write(c.text); })), c.hex) << c.text;
  }
  // Line ends pass through the encoding too: CR and LF take two bytes each in UTF-16.
  EXPECT_EQ(Hex(Written(ectUTF16, [](TTabulaWriter& w) { w.EmptyLine(); })), "0d000a00");
  EXPECT_EQ(Written(ectUTF8, [](TTabulaWriter& w) { w.CharLine(U'-', 80); }), std::string(80, '-') + "\r\n");
  // A count of zero drops the characters but keeps the line end.
  EXPECT_EQ(Written(ectUTF8, [](TTabulaWriter& w) { w.CharLine(U'-', 0); }), "\r\n");
}

TEST(WriterTest, EncodingsAgreeWithPythonCodecs) {
  testing::TempDir dir;
  // The emoji has no code in any of the three single-byte sets, so the comparison also covers how
  // unmappable characters are replaced.
  const std::string text = "Zürich; «Grüße» – 5 € ½ Ωmega 😀 \"q\" ñ\r\n";
  const std::string input = dir / "text.txt";
  testing::WriteFileBytes(input, text);
  struct Case {
    TTabulaCharsetType charset;
    const char* codec;
  };
  const Case cases[] = {{ectLocalANSI, "cp1252"}, {ectLocalOEM, "cp850"},        {ectLocalMAC, "mac_roman"},
                        {ectUTF8, "utf-8"},       {ectUTF16, "utf-16-le"},       {ectUTF32, "utf-32-le"}};
  const std::string script = test_support::PythonScriptFile(test_support::TestDataPath("encode_text.py"));
  for (const Case& c : cases) {
    const test_support::PythonResult python = test_support::RunPython({.script = script, .args = {input, c.codec}});
    // A failed Python run ends the test here, since its output would be no valid reference for the
    // comparison below.
    ASSERT_TRUE(test_support::PythonSucceeded(python)) << c.codec;
    EXPECT_EQ(Hex(EncodeText(text, c.charset)), python.out) << c.codec;
  }
}

TEST(WriterTest, PaddingCountsCharacters) {
  struct Case {
    char kind;  // L, R, C
    const char* text;
    int count;
    const char* expected;
  };
  // "abc" centred in 6 has a surplus of 3, split into 1 on the left and 2 on the right. "Müß" is
  // three characters but five bytes, so a byte count would add no padding in a width of 5.
  const Case cases[] = {
      {'R', "abc", 5, "abc  "}, {'L', "abc", 5, "  abc"}, {'C', "abc", 6, " abc  "}, {'C', "ab", 5, " ab  "},
      {'R', "abcdef", 4, "abcd"}, {'L', "abcdef", 4, "abcd"}, {'C', "abcdef", 4, "abcd"},
      {'R', "abc", 3, "abc"}, {'L', "abc", 3, "abc"}, {'C', "abc", 3, "abc"},
      {'R', "Müß", 5, "Müß  "}, {'L', "Müller", 3, "Mül"}, {'C', "€", 3, " € "}, {'R', "x", 0, ""},
  };
  for (const Case& c : cases) {
    const std::string out = c.kind == 'L' ? PadL(c.text, U' ', c.count)
                            : c.kind == 'R' ? PadR(c.text, U' ', c.count)
                                            : PadC(c.text, U' ', c.count);
    EXPECT_EQ(out, c.expected) << c.kind << " " << c.text << " " << c.count;
  }
}

TEST(WriterTest, TextHelpers) {
  EXPECT_EQ(WideTextQuote("O'Neil", U'\''), "'O''Neil'");
  EXPECT_EQ(WideTextQuote("", U'"'), "\"\"");
  // This quote takes two bytes in UTF-8 and so runs through the multi-byte branch of AppendQuoted,
  // which the two ASCII quotes above don't reach.
  EXPECT_EQ(WideTextQuote("a»b", U'»'), "»a»»b»");
  EXPECT_EQ(WideTextPos("=", ""), 0u);
  EXPECT_EQ(WideTextPos("", "abc"), 0u);
  EXPECT_EQ(WideTextPos("=", "abcde=f=g"), 6u);
  // The first letter takes two bytes, so "=" sits at byte offset 6 with five characters before it,
  // and the 1-based answer is 6, not 7.
  EXPECT_EQ(WideTextPos("=", "äbcde=f"), 6u);
  EXPECT_EQ(WideTextDelete("Müller", 2, 2), "Mler");
  EXPECT_EQ(TTabulaWriter::AlignToStr(ecaCenter), "Center alignment");
  // A value that matches no alignment must still give a text.
  EXPECT_EQ(TTabulaWriter::AlignToStr(static_cast<TTabulaColAlign>(7)), "Unknown alignment");
}

}  // namespace
}  // namespace orvelle::tabula
