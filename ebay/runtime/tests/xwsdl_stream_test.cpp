// Byte values: Base64 lines checked against Python, decoding, null state, and copying bytes from and to streams and
// files.
#include "ebay/runtime/xwsdl_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ebay/runtime/tests/python_oracle.h"
#include "ebay/runtime/tests/test_schema.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::ebay {
namespace {

using test::TTestT_base64Binary;

// Builds a repeatable test pattern. Because 37 is odd, the values repeat only after 256 bytes, so
// an input of 300 bytes holds every byte value. The first three bytes are 11, 48 and 85.
std::string Bytes(std::size_t n) {
  std::string b;
  for (std::size_t i = 0; i < n; ++i) b.push_back(static_cast<char>((i * 37 + 11) & 0xFF));
  return b;
}

// The loop variable is unsigned so that the shift gives an index from 0 to 15: byte 0xC8 becomes
// "c8". With a signed char the index could be negative.
std::string Hex(const std::string& b) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string h;
  for (unsigned char c : b) {
    h += kDigits[c >> 4];
    h += kDigits[c & 15];
  }
  return h;
}

TEST(Base64Value, TextIsBase64InLinesOf64AgreeingWithPython) {
  // The sizes lie around the line limit: 47 and 48 bytes both give exactly 64 characters and so
  // one line, 49 gives 68 characters and a second line of 4. The same step comes again at 96 and
  // 97.
  const std::vector<std::size_t> sizes = {1, 2, 3, 47, 48, 49, 95, 96, 97, 300};
  std::string input;
  for (std::size_t n : sizes) input += Hex(Bytes(n)) + "\n";
  // Python prints the line breaks as visible "\r\n" text, so that each value stays on one output
  // line. The loop below escapes our text the same way before comparing.
  const std::string out = test::RunPython(
      "import sys, base64\n"
      "for line in sys.stdin:\n"
      "    t = base64.b64encode(bytes.fromhex(line.strip())).decode()\n"
      "    print('\\\\r\\\\n'.join(t[i:i + 64] for i in range(0, len(t), 64)))\n",
      input);
  const std::vector<std::string> expected = test::Lines(out);
  ASSERT_EQ(expected.size(), sizes.size());
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    TTestT_base64Binary value;
    value.LoadFromString(Bytes(sizes[i]));
    std::string escaped;
    for (char c : value.W3CStringValue()) {
      if (c == '\r') {
        escaped += "\\r";
      } else if (c == '\n') {
        escaped += "\\n";
      } else {
        escaped += c;
      }
    }
    EXPECT_EQ(escaped, expected[i]) << sizes[i];
    EXPECT_EQ(value.Value().Position(), 0);
  }
}

TEST(Base64Value, TextIsDecodedIntoTheBytes) {
  struct Case {
    std::string text;
    std::string bytes;  // "" for a text that is not Base64: the value stays null
  };
  // White space around and inside the text is skipped, but missing padding or a character outside
  // the alphabet refuses the whole text. "AAEC" needs the explicit length 3, since its first byte
  // is NUL and would end a plain literal.
  const std::vector<Case> cases = {
      {"aGVsbG8=", "hello"},
      {"aGVs\r\nbG8=", "hello"},
      {"  aGVsbG8=  ", "hello"},
      {"AAEC", std::string("\x00\x01\x02", 3)},
      {"aGVsbG8", ""},
      {"a*VsbG8=", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    TTestT_base64Binary value;
    // Old bytes and a file name are set first, to show that a refused text leaves no old bytes
    // behind and that the file name survives.
    value.LoadFromString("old");
    value.SetFileName("/tmp/x");
    value.SetW3CStringValue(c.text);
    EXPECT_EQ(std::string(value.Value().Bytes()), c.bytes) << c.text;
    EXPECT_EQ(value.IsNull(), c.bytes.empty()) << c.text;
    EXPECT_EQ(value.Value().Position(), 0);
    EXPECT_EQ(value.FileName(), "/tmp/x");
  }
}

TEST(Base64Value, NullExactlyWhileEmpty) {
  TTestT_base64Binary value;
  EXPECT_TRUE(value.IsNull());
  EXPECT_TRUE(value.Encode());
  EXPECT_EQ(value.Encoding(), "base64");
  std::string message;
  // Without an exception the message stays empty and the comparison below fails.
  try {
    (void)value.W3CStringValue();
  } catch (const rtl::Exception& e) {
    message = e.Message();
  }
  EXPECT_EQ(message, "TTestT_base64Binary is Null");
  value.LoadFromString("Grüße");
  EXPECT_FALSE(value.IsNull());
  // With encoding off the text is the bytes themselves.
  value.SetEncode(false);
  EXPECT_EQ(value.W3CStringValue(), "Grüße");
  value.SetMimeType("image/jpeg");
  value.Clear();
  EXPECT_TRUE(value.IsNull());
  EXPECT_EQ(value.MimeType(), "image/jpeg");
  EXPECT_EQ(value.FileName(), "");
}

TEST(Base64Value, CopiesBytesFromAndToStreamsAndFiles) {
  rtl::MemoryStream source(std::string_view("0123456789"));
  // Count 3 reads from the current position, so 4 gives "456"; count 0 ignores the position and
  // takes everything.
  source.SetPosition(4);
  TTestT_base64Binary value;
  value.LoadBinaryFromStream(source, 3);
  EXPECT_EQ(std::string(value.Value().Bytes()), "456");
  EXPECT_EQ(source.Position(), 4);  // put back
  value.LoadBinaryFromStream(source, 0);  // the whole source from its start
  EXPECT_EQ(std::string(value.Value().Bytes()), "0123456789");
  // Only ten bytes exist, so 20 cannot be read; the source position is put back on this path too.
  EXPECT_THROW(value.LoadBinaryFromStream(source, 20), rtl::EReadError);
  EXPECT_EQ(source.Position(), 4);

  value.LoadFromString("abcdef");
  // Saving follows the same rule as loading: 3 bytes from position 2 are "cde", and count 0 writes
  // all six.
  value.Value().SetPosition(2);
  rtl::MemoryStream target;
  value.SaveBinaryToStream(target, 3);
  EXPECT_EQ(std::string(target.Bytes()), "cde");
  EXPECT_EQ(value.Value().Position(), 2);
  rtl::MemoryStream all;
  value.SaveBinaryToStream(all, 0);
  EXPECT_EQ(std::string(all.Bytes()), "abcdef");

  // The process id keeps test runs at the same time from sharing a file.
  const std::string path = "/tmp/orvelle_base64_value_" + std::to_string(getpid());
  value.SaveBinaryToFile(path);
  TTestT_base64Binary loaded;
  loaded.LoadBinaryFromFile(path);
  EXPECT_EQ(loaded.FileName(), path);
  EXPECT_EQ(loaded.W3CStringValue(), "YWJjZGVm");
  // Removing the file also sets up the last check, which needs a path that does not exist.
  unlink(path.c_str());
  EXPECT_THROW(loaded.LoadBinaryFromFile(path), rtl::EFOpenError);
}

}  // namespace
}  // namespace orvelle::ebay
