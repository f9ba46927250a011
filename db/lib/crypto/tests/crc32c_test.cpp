// CRC-32C: the RFC 3720 vectors and the usual check value, both ways of computing it, continuation, and buffers of
// every length and alignment checked against a bitwise Python reference.
#include "db/lib/crypto/crc32c.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "platform/testing/python_oracle.h"

namespace orvelle::db {
namespace {

TEST(Crc32c, KnownVectors) {
  // RFC 3720 appendix B.4, and the check value of "123456789".
  std::vector<uint8_t> ascending(32);
  std::vector<uint8_t> descending(32);
  // Index 0 gets 0 in one buffer and 31 in the other, so the two hold the same 32 bytes in
  // opposite order and tell apart a computation that ignores position.
  for (uint8_t i = 0; i < 32; ++i) {
    ascending[i] = i;
    descending[i] = static_cast<uint8_t>(31 - i);
  }
  const std::vector<uint8_t> iscsi_read = {
      0x01, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x18,
      0x28, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  const std::string check = "123456789";
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t crc;
  };
  const Case cases[] = {
      {"32 zero bytes", std::vector<uint8_t>(32, 0x00), 0x8A9136AA},
      {"32 bytes 0xFF", std::vector<uint8_t>(32, 0xFF), 0x62A8AB43},
      {"ascending", ascending, 0x46DD794E},
      {"descending", descending, 0x113FDB5C},
      {"iSCSI read command", iscsi_read, 0xD9963A56},
      {"123456789", std::vector<uint8_t>(check.begin(), check.end()), 0xE3069283},
      {"nothing", {}, 0},
  };
  // The first argument is the CRC to go on from, and 0 starts a new one. With no bytes that value
  // comes back unchanged, hence the expected 0 for the empty case. Both functions must meet the
  // same constants.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Crc32c(0, c.bytes.data(), c.bytes.size()), c.crc);
    EXPECT_EQ(Crc32cByTable(0, c.bytes.data(), c.bytes.size()), c.crc);
  }
}

TEST(Crc32c, EveryLengthAndAlignmentAgreesWithBitwisePython) {
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 random(3720);
  std::string all(300, '\0');
  for (char& c : all) c = static_cast<char>(random());
  // Python computes bit by bit, with nothing shared with our tables: the value of each prefix from offsets 0..7.
  const std::string expected = test_support::PythonOutput(
      "import sys\n"
      "data = sys.stdin.buffer.read()\n"
      "for start in range(8):\n"
      "    crc = 0xFFFFFFFF\n"
      "    print('%08x' % (crc ^ 0xFFFFFFFF))\n"
      "    for byte in data[start:]:\n"
      "        crc ^= byte\n"
      "        for _ in range(8):\n"
      "            crc = (crc >> 1) ^ (0x82F63B78 if crc & 1 else 0)\n"
      "        print('%08x' % (crc ^ 0xFFFFFFFF))\n",
      all);
  // Kept apart so that a mismatch shows which of the two functions is off.
  std::string ours;
  std::string by_table;
  for (size_t start = 0; start < 8; ++start) {
    // The bound lets n run from 0 to 300 - start, both included. That matches the script, which
    // prints once before the first byte and then after each one: 301 lines for start 0, 294 for
    // start 7. The loops must keep the script's order, since the outputs are compared as whole
    // strings.
    for (size_t n = 0; n + start <= all.size(); ++n) {
      char line[16];
      std::snprintf(line, sizeof line, "%08x\n", Crc32c(0, all.data() + start, n));
      ours += line;
      std::snprintf(line, sizeof line, "%08x\n", Crc32cByTable(0, all.data() + start, n));
      by_table += line;
    }
  }
  EXPECT_EQ(ours, expected);
  EXPECT_EQ(by_table, expected);
}

TEST(Crc32c, LongBuffersAgreeWithPython) {
  // Lengths about the points where the computation takes three stretches at a time (384 and 3,072 bytes and their
  // multiples), from several starts and continued from a value, against a table Python builds bit by bit.
  std::mt19937 random(3721);
  // Must reach past the largest start plus the largest length, 3 + 20,000 bytes.
  std::string all(20'100, '\0');
  for (char& c : all) c = static_cast<char>(random());
  // 1152 is 3 * 384 and 6144 is 2 * 3072; 3456 and 6528 are 384 more than one and two times 3072,
  // so a long run is followed by a shorter one.
  const size_t lengths[] = {0, 383, 384, 385, 767, 768, 769, 1151, 1152, 3071, 3072, 3073, 3456, 4096, 6143,
                            6144, 6145, 6528, 9999, 20'000};
  // Same values in the same order as the seed tuple written out in the script below.
  const uint32_t seeds[] = {0, 0x12345678};
  std::string program =
      "import sys\n"
      "table = []\n"
      "for b in range(256):\n"
      "    crc = b\n"
      "    for _ in range(8):\n"
      "        crc = (crc >> 1) ^ (0x82F63B78 if crc & 1 else 0)\n"
      "    table.append(crc)\n"
      "def crc32c(seed, data):\n"
      "    crc = seed ^ 0xFFFFFFFF\n"
      "    for byte in data:\n"
      "        crc = (crc >> 8) ^ table[(crc ^ byte) & 0xFF]\n"
      "    return crc ^ 0xFFFFFFFF\n"
      "data = sys.stdin.buffer.read()\n"
      "for seed in (0, 0x12345678):\n"
      "    for start in range(4):\n"
      "        for n in (";
  // The lengths are spliced in from the array, so both sides use one list; Python accepts the
  // comma after the last entry.
  for (const size_t n : lengths) program += std::to_string(n) + ",";
  program += "):\n            print('%08x' % crc32c(seed, data[start:start + n]))\n";
  const std::string expected = test_support::PythonOutput(program, all);
  std::string ours;
  for (const uint32_t seed : seeds) {
    for (size_t start = 0; start < 4; ++start) {
      for (const size_t n : lengths) {
        const uint32_t value = Crc32c(seed, all.data() + start, n);
        // Compared call by call so that a failure names its seed, start and length; the string
        // comparison at the end then needs only one function's values.
        EXPECT_EQ(value, Crc32cByTable(seed, all.data() + start, n))
            << "seed " << seed << " start " << start << " n " << n;
        char line[16];
        std::snprintf(line, sizeof line, "%08x\n", value);
        ours += line;
      }
    }
  }
  EXPECT_EQ(ours, expected);
}

TEST(Crc32c, ContinuesOverPieces) {
  std::mt19937 random(7);
  // 4099 is 512 * 8 + 3, so the buffer does not end on a whole 8-byte word.
  std::vector<uint8_t> bytes(4099);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  const uint32_t whole = Crc32c(0, bytes.data(), bytes.size());
  // Cuts 0 and 4099 leave one piece empty, which must pass the running value through unchanged; 1
  // and 7 start the second piece off an 8-byte step, and 4098 leaves it a single byte.
  for (const size_t cut : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{2048}, size_t{4098}, size_t{4099}}) {
    SCOPED_TRACE(cut);
    // The finished CRC of the first piece goes in as the starting value for the second, with no
    // conversion between the calls.
    EXPECT_EQ(Crc32c(Crc32c(0, bytes.data(), cut), bytes.data() + cut, bytes.size() - cut), whole);
    EXPECT_EQ(Crc32cByTable(Crc32cByTable(0, bytes.data(), cut), bytes.data() + cut, bytes.size() - cut), whole);
  }
}

}  // namespace
}  // namespace orvelle::db
