/*
 * Checks the conversion between a Guid's bytes and its braced text in both directions. A fixed
 * value pins the byte order, generated values are then compared with Python's uuid module as an
 * independent reader, and malformed texts must be refused. The helpers move raw bytes in and out
 * without the text functions, so an error in those cannot hide itself.
 */
#include "platform/rtl/guid.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::rtl {
namespace {

// Writes the bytes in memory order, high nibble first, with no regrouping; Python's bytes_le
// expects this order.
std::string BytesHex(const Guid& g) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const std::uint8_t b : g.bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

// The list must not hold more bytes than the Guid, as std::copy does not check the destination's
// size.
Guid FromBytes(std::initializer_list<std::uint8_t> bytes) {
  Guid g;
  std::copy(bytes.begin(), bytes.end(), g.bytes.begin());
  return g;
}

TEST(Guid, TextLayoutOfTheStructure) {
  // Data1 = 0x00112233, Data2 = 0x4455, Data3 = 0x6677 stored little-endian; Data4 = 88 99 AA BB CC DD EE FF.
  const Guid g = FromBytes({0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD,
                            0xEE, 0xFF});
  // The first three groups print reversed (33 22 11 00 becomes 00112233), the last eight bytes in
  // memory order.
  EXPECT_EQ(GuidToString(g), "{00112233-4455-6677-8899-AABBCCDDEEFF}");
  // Lower-case digits are accepted on reading, although the output is upper case.
  EXPECT_EQ(StringToGuid("{00112233-4455-6677-8899-aabbccddeeff}"), g);
  EXPECT_EQ(GuidToString(Guid{}), "{00000000-0000-0000-0000-000000000000}");
  EXPECT_TRUE(Guid{}.IsNull());
  EXPECT_FALSE(g.IsNull());
}

// New GUIDs are version 4 of the RFC 4122 variant, distinct, and read the same in Python's uuid module (bytes_le is
// the memory layout of the structure).
TEST(Guid, NewGuidsAreRandomVersion4AndMatchPython) {
  std::set<std::string> texts;
  std::string input;
  std::vector<Guid> guids;
  for (int i = 0; i < 200; ++i) {
    const Guid g = NewGuid();
    const std::string text = GuidToString(g);
    // Stops the test on a wrong length, so the fixed indexes below stay inside the text.
    ASSERT_EQ(text.size(), kGuidTextLength);
    EXPECT_EQ(text[15], '4') << text;                                       // version nibble
    // Index 20 starts the fourth group, after the brace, 16 digits and three dashes; its top bits
    // 10 allow only 8 to B.
    EXPECT_NE(std::string("89AB").find(text[20]), std::string::npos) << text;  // variant
    EXPECT_EQ(StringToGuid(text), g);
    texts.insert(text);
    guids.push_back(g);
    input += BytesHex(g) + "\n";
  }
  for (int i = 0; i < 20; ++i) {
    const std::string text = NewGuidString();
    ASSERT_TRUE(TryStringToGuid(text).has_value()) << text;
    EXPECT_EQ(text[15], '4') << text;
    texts.insert(text);
  }
  // 200 plus 20 texts; a repeated one would collapse in the set and lower the count.
  EXPECT_EQ(texts.size(), 220u);
  const std::string script =
      "import sys, uuid\n"
      "for line in sys.stdin.read().split():\n"
      "    u = uuid.UUID(bytes_le=bytes.fromhex(line))\n"
      "    print('{' + str(u).upper() + '}', u.version, u.variant == uuid.RFC_4122)\n";
  std::istringstream lines(test_support::PythonOutput(script, input));
  // Python answers one line per input line in the same order, so the lines pair up with guids.
  for (const Guid& g : guids) {
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, GuidToString(g) + " 4 True");
  }
}

TEST(Guid, InvalidTextsRaise) {
  const std::vector<std::string> invalid = {
      "",
      "00112233-4455-6677-8899-AABBCCDDEEFF",     // no braces
      "{00112233-4455-6677-8899-AABBCCDDEEFF",
      "{00112233-4455-6677-8899-AABBCCDDEEF}",    // too short
      "{00112233-4455-6677-8899-AABBCCDDEEFF0}",  // too long
      "{0011223-34455-6677-8899-AABBCCDDEEFF}",   // dash misplaced
      "{00112233-4455-6677-8899_AABBCCDDEEFF}",
      "{00112233-4455-6677-88990AABBCCDDEEFF}",
      "{0011223G-4455-6677-8899-AABBCCDDEEFF}",   // not hexadecimal
      "{ 0112233-4455-6677-8899-AABBCCDDEEFF}",
      "(00112233-4455-6677-8899-AABBCCDDEEFF)",
  };
  for (const std::string& text : invalid) {
    EXPECT_FALSE(TryStringToGuid(text).has_value()) << text;
    EXPECT_THROW(StringToGuid(text), EConvertError) << text;
  }
  try {
    StringToGuid("{x}");
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'{x}' is not a valid GUID value");
  }
}

}  // namespace
}  // namespace orvelle::rtl
