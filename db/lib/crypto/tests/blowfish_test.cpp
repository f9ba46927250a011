// The block cipher: the published vectors, the CBC chain and its reset, key bytes used cyclically, random buffers
// cross-checked with openssl, the starting tables against pi, and the byte scrambler.
#include "db/lib/crypto/blowfish.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "db/lib/base/engine_error.h"
#include "platform/rtl/format.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::db {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes FromHex(std::string_view hex) {
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

std::string ToHex(const Bytes& bytes) {
  std::string hex;
  for (uint8_t byte : bytes) hex += rtl::IntToHex(uint32_t{byte}, 2);
  return hex;
}

// One block through the CBC call with the chain reset to zero first: the cipher's plain (ECB) form.
std::string EncryptOneBlock(const Bytes& key, const Bytes& plain) {
  TBlowfishContext context;
  BlowfishInitKey(context, key.data(), key.size());
  BlowfishResetIV(context);
  Bytes cipher(8);
  BlowfishEncryptCBC(context, plain.data(), cipher.data());
  return ToHex(cipher);
}

Bytes EncryptBuffer(TBlowfishContext& context, Bytes data) {
  for (std::size_t at = 0; at + kBlowfishBlockSize <= data.size(); at += kBlowfishBlockSize) {
    BlowfishEncryptCBC(context, data.data() + at, data.data() + at);
  }
  return data;
}

Bytes DecryptBuffer(TBlowfishContext& context, Bytes data) {
  for (std::size_t at = 0; at + kBlowfishBlockSize <= data.size(); at += kBlowfishBlockSize) {
    BlowfishDecryptCBC(context, data.data() + at, data.data() + at);
  }
  return data;
}

TEST(Blowfish, PublishedBlockVectors) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  };
  const Case cases[] = {
      {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
      {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
      {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
      {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
      {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
      {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
      {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
      {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(EncryptOneBlock(FromHex(c.key), FromHex(c.plain)), c.cipher);
  }
}

TEST(Blowfish, PublishedVariableKeyVectors) {
  // Key lengths 1 to 24: the first n bytes of this key, each with the same plain block.
  const Bytes full_key = FromHex("F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677");
  const Bytes plain = FromHex("FEDCBA9876543210");
  const char* const ciphers[] = {
      "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05", "B39E44481BDB1E6E",
      "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82", "15750E7A4F4EC577", "122BA70B3AB64AE0",
      "3A833C9AFFC537F6", "9409DA87A90F6BF2", "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F",
      "93142887EE3BE15C", "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
      "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080",
  };
  for (std::size_t n = 1; n <= 24; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(EncryptOneBlock(Bytes(full_key.begin(), full_key.begin() + static_cast<std::ptrdiff_t>(n)), plain),
              ciphers[n - 1]);
  }
}

TEST(Blowfish, PublishedChainVectorAndItsReverse) {
  const Bytes key = FromHex("0123456789ABCDEFF0E1D2C3B4A59687");
  const Bytes iv = FromHex("FEDCBA9876543210");
  const std::string text = "7654321 Now is the time for ";
  Bytes plain(text.begin(), text.end());
  plain.resize(32, 0);  // The text, its terminator and zero bytes up to whole blocks.
  TBlowfishContext context;
  BlowfishInitKey(context, key.data(), key.size(), iv.data());
  const Bytes cipher = EncryptBuffer(context, plain);
  EXPECT_EQ(ToHex(cipher), "6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC");
  BlowfishResetIV(context);
  EXPECT_EQ(DecryptBuffer(context, cipher), plain);
}

TEST(Blowfish, TheChainRunsOnUntilReset) {
  const Bytes key = FromHex("00112233445566778899AABBCCDDEEFF");
  TBlowfishContext context;
  BlowfishInitKey(context, key.data(), key.size());
  const Bytes block = FromHex("4142434445464748");
  const Bytes twice = EncryptBuffer(context, [&] {
    Bytes b = block;
    b.insert(b.end(), block.begin(), block.end());
    return b;
  }());
  EXPECT_NE(Bytes(twice.begin(), twice.begin() + 8), Bytes(twice.begin() + 8, twice.end()));
  // Without a reset the next block goes on from the chain; after it the first cipher block repeats.
  EXPECT_NE(EncryptBuffer(context, block), Bytes(twice.begin(), twice.begin() + 8));
  BlowfishResetIV(context);
  EXPECT_EQ(EncryptBuffer(context, block), Bytes(twice.begin(), twice.begin() + 8));
}

TEST(Blowfish, AShortKeyIsUsedCyclically) {
  // Five key bytes: the second key word is bytes 4, 0, 1, 2, so the schedule equals the one of the key repeated.
  const Bytes key5 = FromHex("0102030405");
  Bytes key20;
  for (int i = 0; i < 4; ++i) key20.insert(key20.end(), key5.begin(), key5.end());
  Bytes key16_padded = key5;
  key16_padded.resize(16, 0);
  auto schedule = [](const Bytes& key) {
    auto context = std::make_unique<TBlowfishContext>();
    BlowfishInitKey(*context, key.data(), key.size());
    return context;
  };
  const auto five = schedule(key5);
  EXPECT_EQ(five->p_array, schedule(key20)->p_array);
  EXPECT_EQ(five->s_boxes, schedule(key20)->s_boxes);
  EXPECT_NE(five->p_array, schedule(key16_padded)->p_array);
}

TEST(Blowfish, AnEmptyKeyIsRefusedWithTheEnginesErrorInEveryBuild) {
  const Bytes key = FromHex("0123456789ABCDEF");
  struct Case {
    const char* name;
    const uint8_t* key;
    std::size_t length;
  };
  const Case cases[] = {{"no key, no length", nullptr, 0}, {"a key of length 0", key.data(), 0},
                        {"no key, a length", nullptr, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto context = std::make_unique<TBlowfishContext>();
    context->p_array.fill(0x5A5A5A5A);
    const TBlowfishContext before = *context;
    try {
      BlowfishInitKey(*context, c.key, c.length);
      ADD_FAILURE() << "an empty key was taken";
    } catch (const EZODAVEEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), 10015);  // ZODAVE_INVALIDPASSWORD
    }
    EXPECT_EQ(context->p_array, before.p_array);  // Left as it was.
  }
  // A one-byte key is the shortest that keys the tables.
  auto context = std::make_unique<TBlowfishContext>();
  BlowfishInitKey(*context, key.data(), 1);
  EXPECT_NE(context->p_array, kBlowfishInitialP);
}

TEST(Blowfish, StartingTablesAreTheDigitsOfPi) {
  // Python computes pi's fraction in hexadecimal with Machin's formula; one 32-bit word per line.
  const std::string words = test_support::PythonOutput(
      "def arctan_inv(x, one):\n"
      "    total = term = one // x\n"
      "    n, sign = 1, -1\n"
      "    while term:\n"
      "        term //= x * x\n"
      "        total += sign * (term // (2 * n + 1))\n"
      "        sign, n = -sign, n + 1\n"
      "    return total\n"
      "count = 18 + 4 * 256\n"
      "bits = 32 * count + 64\n"
      "one = 1 << bits\n"
      "frac = (4 * (4 * arctan_inv(5, one) - arctan_inv(239, one)) - 3 * one) >> 64\n"
      "for i in range(count):\n"
      "    print('%08X' % ((frac >> (32 * (count - 1 - i))) & 0xFFFFFFFF))\n");
  std::string ours;
  for (uint32_t p : kBlowfishInitialP) ours += rtl::IntToHex(p, 8) + "\n";
  for (const auto& box : kBlowfishInitialS) {
    for (uint32_t s : box) ours += rtl::IntToHex(s, 8) + "\n";
  }
  EXPECT_EQ(ours, words);
}

// For each input line "<key hex> <plain hex>", one openssl run encrypts the buffer in CBC mode from a zero chain
// and the script prints the cipher text in hexadecimal. It prints SKIP when openssl or its legacy provider is
// missing.
constexpr const char* kOpensslScript =
    "import subprocess, sys\n"
    "for line in sys.stdin.read().split('\\n'):\n"
    "    if not line: continue\n"
    "    key, plain = line.split()\n"
    "    cmd = ['openssl', 'enc', '-bf-cbc', '-nopad', '-iv', '0000000000000000', '-K', key,\n"
    "           '-provider', 'legacy', '-provider', 'default']\n"
    "    try:\n"
    "        r = subprocess.run(cmd, input=bytes.fromhex(plain), capture_output=True)\n"
    "    except FileNotFoundError:\n"
    "        print('SKIP openssl not found'); sys.exit(0)\n"
    "    if r.returncode != 0:\n"
    "        print('SKIP', r.stderr.decode(errors='replace').strip()); sys.exit(0)\n"
    "    print(r.stdout.hex().upper())\n";

TEST(Blowfish, RandomBuffersAgreeWithOpenssl) {
  std::mt19937 random(4184);
  const std::size_t lengths[] = {8, 16, 64, 520, 4096};
  std::string input;
  std::string expected;
  for (std::size_t length : lengths) {
    Bytes key(16);
    for (uint8_t& b : key) b = static_cast<uint8_t>(random());
    Bytes plain(length);
    for (uint8_t& b : plain) b = static_cast<uint8_t>(random());
    input += ToHex(key) + " " + ToHex(plain) + "\n";

    TBlowfishContext context;
    BlowfishInitKey(context, key.data(), key.size());
    const Bytes cipher = EncryptBuffer(context, plain);
    expected += ToHex(cipher) + "\n";
    BlowfishResetIV(context);
    EXPECT_EQ(DecryptBuffer(context, cipher), plain) << length;
  }
  const test_support::PythonResult result = test_support::RunPython({.script = kOpensslScript, .input = input});
  ASSERT_TRUE(test_support::PythonSucceeded(result));
  if (result.out.rfind("SKIP", 0) == 0) GTEST_SKIP() << "openssl cannot run Blowfish here: " << result.out;
  EXPECT_EQ(result.out, expected);
}

TEST(Blowfish, ScrambleBuffer) {
  struct Case {
    const char* name;
    Bytes plain;
    uint8_t up;
    uint8_t down;
    Bytes scrambled;
  };
  const Case cases[] = {
      {"empty", {}, 0x10, 0x20, {}},
      // byte i ^ (down - i) ^ (up + i): 0x20^0x10, 0x1F^0x11, 0x1E^0x12
      {"three zeros", {0, 0, 0}, 0x10, 0x20, {0x30, 0x0E, 0x0C}},
      {"seeds wrap", {0xFF, 0xFF}, 0xFF, 0x00, {0x00, 0xFF ^ 0xFF ^ 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes data = c.plain;
    ScrambleBuffer(data.data(), data.size(), c.up, c.down);
    EXPECT_EQ(data, c.scrambled);
    ScrambleBuffer(data.data(), data.size(), c.up, c.down);
    EXPECT_EQ(data, c.plain);
  }
}

}  // namespace
}  // namespace orvelle::db
