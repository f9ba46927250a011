#include "platform/rtl/base64.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::rtl {
namespace {

// The bytes 0, 7, 14, ... (mod 256) of the given length: every byte value appears in the longer samples.
std::string Pattern(std::size_t length) {
  std::string s(length, '\0');
  for (std::size_t i = 0; i < length; ++i) s[i] = static_cast<char>((i * 7) & 0xFF);
  return s;
}

TEST(Base64, RfcTestVectors) {
  struct Case {
    std::string bytes, text;
  };
  const std::vector<Case> cases = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {std::string("\xFB\xFF\xBF", 3), "+/+/"},  // the two last characters of the alphabet
      {std::string("\0\0\0", 3), "AAAA"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Base64Encode(c.bytes), c.text);
    EXPECT_EQ(Base64EncodeLines(c.bytes), c.text);
    EXPECT_EQ(Base64Decode(c.text), c.bytes);
    EXPECT_EQ(TryBase64Decode(c.text), c.bytes);
  }
}

// Lengths around the group and line sizes against Python's base64 module; the line form joins 64-character lines
// with CR LF and ends without a line break.
TEST(Base64, EncodingMatchesPython) {
  const std::vector<std::size_t> lengths = {1, 2, 3, 46, 47, 48, 49, 50, 95, 96, 97, 255, 256, 1000, 4096};
  std::string script = "import base64\n";
  for (const std::size_t n : lengths) {
    script += "b = base64.b64encode(bytes((i * 7) & 255 for i in range(" + std::to_string(n) + "))).decode()\n";
    script += "print(b)\n";
    script += "print(repr('\\r\\n'.join(b[i:i + 64] for i in range(0, len(b), 64))))\n";
  }
  std::istringstream lines(test_support::PythonOutput(script));
  for (const std::size_t n : lengths) {
    std::string one_line, joined_repr;
    ASSERT_TRUE(std::getline(lines, one_line)) << n;
    ASSERT_TRUE(std::getline(lines, joined_repr)) << n;
    const std::string bytes = Pattern(n);
    EXPECT_EQ(Base64Encode(bytes), one_line) << n;
    std::string lines_form = Base64EncodeLines(bytes);
    // Python's repr writes CR LF as the four characters \r\n.
    std::string as_repr = "'";
    for (const char c : lines_form) {
      if (c == '\r') as_repr += "\\r";
      else if (c == '\n') as_repr += "\\n";
      else as_repr.push_back(c);
    }
    as_repr += "'";
    EXPECT_EQ(as_repr, joined_repr) << n;
    EXPECT_EQ(Base64Decode(one_line), bytes) << n;
    EXPECT_EQ(Base64Decode(lines_form), bytes) << n;
  }
}

TEST(Base64, DecodeSkipsLineBreaksAndBlanks) {
  struct Case {
    std::string text, bytes;
  };
  const std::vector<Case> cases = {
      {"Zm9v\r\nYmFy", "foobar"},
      {"Zm9v\nYmE=\n", "fooba"},
      {" Zm 9v Yg = = ", "foob"},
      {"\tZg==\r\n", "f"},
      {"\r\n", ""},
      {"Zh==", "f"},  // padding bits that are not zero are ignored
  };
  for (const Case& c : cases) EXPECT_EQ(Base64Decode(c.text), c.bytes) << c.text;
}

TEST(Base64, InvalidTextRaises) {
  const std::vector<std::string> invalid = {
      "Z",        "Zm",      "Zm9",          // incomplete group without "="
      "Zg=",      "Z===",    "====",          // wrong amount of "="
      "=Zm9",     "Zg==Zg==", "Zm9v=",        // "=" not at the end of the last group
      "Zm9v*",    "Zm9-",    "Zm9_",          // not in the alphabet (URL-safe characters neither)
      "Zm9v\x80", std::string("Zm9v\0", 5),
  };
  for (const std::string& text : invalid) {
    EXPECT_FALSE(TryBase64Decode(text).has_value()) << text;
    EXPECT_THROW(Base64Decode(text), EConvertError) << text;
  }
}

}  // namespace
}  // namespace orvelle::rtl
