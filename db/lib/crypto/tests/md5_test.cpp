// MD5 digests: the RFC 1321 suite, the engine's upper-case hex text, comparison, and buffers of every length
// around the block size checked against Python's hashlib and md5sum.
#include "db/lib/crypto/md5.h"
#include "db/lib/crypto/md5_lanes.h"
#include "db/lib/crypto/md5_unwiped.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/testing/python_oracle.h"

namespace orvelle::db {
namespace {

std::string Md5Hex(std::string_view text) {
  TMD5Digest digest;
  MD5String(text, digest);
  return MD5DigestToHex(digest);
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

TEST(MD5, RfcSuite) {
  struct Case {
    std::string text;
    const char* digest;
  };
  const Case cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Md5Hex(c.text), c.digest);
  }
}

TEST(MD5, EngineSignatureAgreesWithMd5sum) {
  // md5sum started with an argument list; the text arrives on its standard input.
  const std::string out = test_support::PythonOutput(
      "import subprocess, sys\n"
      "r = subprocess.run(['md5sum'], input=sys.stdin.buffer.read(), capture_output=True, check=True)\n"
      "print(r.stdout.split()[0].decode())\n",
      "VWRMDL_CPS");
  EXPECT_EQ(out, "953eae513298410f89c0908c4532dbca\n");
  EXPECT_EQ(Md5Hex("VWRMDL_CPS"), "953EAE513298410F89C0908C4532DBCA");
}

TEST(MD5, DigestBytesAreTheStateWordsLittleEndian) {
  TMD5Digest digest;
  MD5String("abc", digest);
  // 90 01 50 98 3c d2 4f b0 ...
  EXPECT_EQ(static_cast<uint32_t>(digest.A), 0x98500190u);
  EXPECT_EQ(static_cast<uint32_t>(digest.B), 0xB04FD23Cu);
  const auto bytes = MD5DigestBytes(digest);
  EXPECT_EQ(bytes[0], 0x90);
  EXPECT_EQ(bytes[15], 0x72);
}

TEST(MD5, BuffersOfEveryLengthAroundTheBlocksAgreeWithHashlib) {
  std::mt19937 random(1321);
  std::string all;
  for (int i = 0; i < 300; ++i) all.push_back(static_cast<char>(random()));
  // Python prints the digest of each prefix of its input, one per line.
  const std::string expected = test_support::PythonOutput(
      "import hashlib, sys\n"
      "data = sys.stdin.buffer.read()\n"
      "for n in range(len(data) + 1):\n"
      "    print(hashlib.md5(data[:n]).hexdigest())\n",
      all);
  std::string ours;
  for (std::size_t n = 0; n <= all.size(); ++n) ours += Md5Hex(std::string_view(all).substr(0, n)) + "\n";
  EXPECT_EQ(ours, Upper(expected));
  // The digest without the wipes (a record's hash), from every start within a word, so that the words read in
  // place are read at every alignment.
  for (std::size_t start = 0; start < 4; ++start) {
    SCOPED_TRACE(start);
    std::string shifted(start, '\x5a');
    shifted += all;
    std::string unwiped;
    for (std::size_t n = 0; n <= all.size(); ++n) {
      TMD5Digest digest;
      MD5BufferUnwiped(shifted.data() + start, n, digest);
      unwiped += MD5DigestToHex(digest) + "\n";
    }
    EXPECT_EQ(unwiped, Upper(expected));
  }
}

TEST(MD5, EqualLengthBuffersSideBySideAgreeWithHashlib) {
  // Lengths around the padding's edges (55/56: one block or two) and the block size, more than one block, and none;
  // every count of lanes from one to all, the unused lanes of a call left to the function. The pieces' bytes are
  // drawn first; then every vector unit this processor has digests them, and the default call as well.
  const std::size_t lengths[] = {0, 1, 2, 3, 5, 6, 7, 30, 55, 56, 57, 62, 63, 64, 65, 119, 120, 128, 200, 1000};
  std::mt19937 random(64);
  std::string all;
  std::vector<std::string> pieces;
  for (const std::size_t length : lengths) {
    for (std::size_t lanes = 1; lanes <= kMD5Lanes; ++lanes) {
      for (std::size_t i = 0; i < length * lanes; ++i) all.push_back(static_cast<char>(random()));
      for (std::size_t lane = 0; lane < lanes; ++lane) pieces.push_back(std::to_string(length));
    }
  }
  const auto digest_all = [&](const std::optional<MD5LaneUnits> units) {
    std::string ours;
    std::size_t first = 0;
    for (const std::size_t length : lengths) {
      for (std::size_t lanes = 1; lanes <= kMD5Lanes; ++lanes) {
        SCOPED_TRACE(testing::Message() << "length " << length << ", lanes " << lanes);
        std::vector<const uint8_t*> buffers;
        for (std::size_t lane = 0; lane < lanes; ++lane) {
          buffers.push_back(reinterpret_cast<const uint8_t*>(all.data()) + first + lane * length);
        }
        first += length * lanes;
        // Digests past the lanes asked for stay as they were.
        std::vector<TMD5Digest> digests(kMD5Lanes + 1, TMD5Digest{1, 2, 3, 4});
        if (units.has_value()) {
          MD5EqualLengthBuffersOn(*units, buffers.data(), lanes, length, digests.data());
        } else {
          MD5EqualLengthBuffers(buffers.data(), lanes, length, digests.data());
        }
        for (std::size_t lane = 0; lane < lanes; ++lane) ours += MD5DigestToHex(digests[lane]) + "\n";
        for (std::size_t lane = lanes; lane < digests.size(); ++lane) {
          EXPECT_TRUE(SameMD5Digest(digests[lane], TMD5Digest{1, 2, 3, 4}));
        }
      }
    }
    EXPECT_EQ(first, all.size());
    return ours;
  };
  // Python prints the digest of each piece of its input, the pieces' lengths given in order as arguments.
  const std::string expected = test_support::PythonOutput(
      "import hashlib, sys\n"
      "data = sys.stdin.buffer.read()\n"
      "at = 0\n"
      "for length in map(int, sys.argv[1:]):\n"
      "    print(hashlib.md5(data[at:at + length]).hexdigest())\n"
      "    at += length\n",
      all, pieces);
  EXPECT_EQ(pieces.size(), std::size(lengths) * kMD5Lanes * (kMD5Lanes + 1) / 2);
  EXPECT_EQ(digest_all(std::nullopt), Upper(expected));
  int units_run = 0;
  for (const MD5LaneUnits units : {MD5LaneUnits::kPortable, MD5LaneUnits::kAvx2, MD5LaneUnits::kAvx512}) {
    if (units > MD5WidestLaneUnits()) continue;
    SCOPED_TRACE(testing::Message() << "units " << static_cast<int>(units));
    EXPECT_EQ(digest_all(units), Upper(expected));
    ++units_run;
  }
  EXPECT_EQ(units_run, static_cast<int>(MD5WidestLaneUnits()) + 1);
}

TEST(MD5, WidestLaneUnitsAreTheProcessorsOwn) {
#if defined(__x86_64__)
  const MD5LaneUnits expected = __builtin_cpu_supports("avx512f") != 0 ? MD5LaneUnits::kAvx512
                                : __builtin_cpu_supports("avx2") != 0  ? MD5LaneUnits::kAvx2
                                                                        : MD5LaneUnits::kPortable;
#else
  const MD5LaneUnits expected = MD5LaneUnits::kPortable;
#endif
  EXPECT_EQ(MD5WidestLaneUnits(), expected);
}

TEST(MD5, PiecewiseUpdatesEqualOneBuffer) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text.push_back(static_cast<char>('a' + i % 26));
  TMD5Digest whole;
  MD5Buffer(text.data(), text.size(), whole);
  const std::size_t piece_sizes[] = {1, 3, 55, 56, 63, 64, 65, 128, 999};
  for (std::size_t piece : piece_sizes) {
    SCOPED_TRACE(piece);
    TMD5Context context;
    MD5Init(context);
    for (std::size_t at = 0; at < text.size(); at += piece) {
      MD5Update(context, text.data() + at, std::min(piece, text.size() - at));
    }
    TMD5Digest digest;
    MD5Final(digest, context);
    EXPECT_TRUE(SameMD5Digest(digest, whole));
    // The final step leaves nothing of the message behind.
    EXPECT_EQ(context.buffer, (std::array<uint8_t, 64>{}));
    EXPECT_EQ(context.state, (std::array<uint32_t, 4>{}));
  }
}

TEST(MD5, SameDigestComparesEveryWord) {
  TMD5Digest base;
  MD5String("password", base);
  struct Case {
    const char* name;
    int32_t TMD5Digest::*word;
  };
  const Case cases[] = {{"A", &TMD5Digest::A}, {"B", &TMD5Digest::B}, {"C", &TMD5Digest::C}, {"D", &TMD5Digest::D}};
  EXPECT_TRUE(SameMD5Digest(base, base));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMD5Digest changed = base;
    changed.*c.word ^= 1;
    EXPECT_FALSE(SameMD5Digest(base, changed));
    EXPECT_FALSE(SameMD5Digest(changed, base));
  }
}

}  // namespace
}  // namespace orvelle::db
