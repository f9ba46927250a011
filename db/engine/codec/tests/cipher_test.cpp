// The engine's cipher: whole blocks enciphered in place and the tail left plain, one chain per call that is reset
// on every exit (a raising event included), the built-in context, units checked against openssl's Blowfish-CBC
// keyed with the MD5 digest of a password, and the password objects' digest check.
#include "db/engine/codec/cipher.h"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/engine/codec/password.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/crypto/md5.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/hex.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::db {
namespace {

// Exercises the cipher on single blocks, on whole buffers compared with an outside reference, and
// through the password objects built on it. Pattern makes repeatable plain bytes, KeyedContext
// turns a password into a context, and Encrypt or Decrypt then changes a copy of the bytes in
// place. One context is used for several calls in a row, so equal output from a fresh context
// shows that no chain value survives a call. Event handlers stand in for the block operations
// where a test needs to count calls or raise in the middle of a buffer.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  // The i >> 3 term adds one per block of 8, so the bytes do not simply repeat every 256: with
  // seed 3, byte 0 is 3 but byte 256 is 35 (3 + 9472 + 32, modulo 256).
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 37 + (i >> 3));
  return bytes;
}

// Derives the key as TZODAVEPassword::Initialize does, from the 16 digest bytes and not from the
// text, so contexts made here match those of password objects.
TZODAVECipherData KeyedContext(const TZODAVECipher& cipher, const std::string& password) {
  TMD5Digest digest;
  MD5String(password, digest);
  const std::array<uint8_t, 16> key = MD5DigestBytes(digest);
  return cipher.CryptoInit(key.data(), static_cast<uint32_t>(key.size()));
}

std::string HexOf(const std::vector<uint8_t>& bytes) { return test_support::Hex(bytes.data(), bytes.size()); }

TEST(Cipher, BuiltInContextIsTheBlowfishLayoutWithZeroChains) {
  const TZODAVECipher cipher;
  TZODAVECipherData data = KeyedContext(cipher, "secret");
  // 16 chain bytes plus Blowfish's key schedule: 18 subkeys of 4 bytes (72) and four tables of 256
  // four-byte entries (4096) give 4184.
  ASSERT_EQ(data.Size(), 4184u);
  const std::vector<uint8_t> chains(data.Data(), data.Data() + 16);
  EXPECT_EQ(chains, std::vector<uint8_t>(16, 0));
  EXPECT_THROW(cipher.CryptoInit(nullptr, 0), std::invalid_argument);
  // A context of another size than the built-in one must be refused before the block operation
  // reads a key schedule from it.
  TZODAVECipherData foreign(16);
  uint8_t block[8] = {};
  EXPECT_THROW(cipher.EncryptBlock(foreign, block), std::invalid_argument);
}

// Sizes around the block size: the whole blocks change, the tail stays plain, the same buffer enciphers the same
// way every time with one context, and Decrypt restores it.
TEST(Cipher, EncryptWholeBlocksOnlyAndRestartTheChainEachCall) {
  struct Row {
    const char* name;
    uint32_t size;
    uint32_t enciphered;  // Leading bytes that change.
  };
  // The enciphered column is the size rounded down to a multiple of 8: 20 gives 16 and 4,099 gives
  // 4,096, which leaves a plain tail of 3 bytes.
  const Row rows[] = {
      {.name = "empty", .size = 0, .enciphered = 0},       {.name = "7 bytes", .size = 7, .enciphered = 0},
      {.name = "one block", .size = 8, .enciphered = 8},   {.name = "20 bytes", .size = 20, .enciphered = 16},
      {.name = "4,099 bytes", .size = 4099, .enciphered = 4096},
  };
  const TZODAVECipher cipher;
  TZODAVECipherData data = KeyedContext(cipher, "Passwort");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<uint8_t> plain = Pattern(row.size, 3);
    std::vector<uint8_t> first = plain;
    cipher.Encrypt(data, first.data(), row.size);
    for (uint32_t at = row.enciphered; at < row.size; ++at) ASSERT_EQ(first[at], plain[at]) << "byte " << at;
    // Whole blocks are compared, not single bytes, because one enciphered byte can equal its plain
    // byte by chance.
    for (uint32_t at = 0; at < row.enciphered; at += 8) {
      EXPECT_NE(std::vector<uint8_t>(first.begin() + at, first.begin() + at + 8),
                std::vector<uint8_t>(plain.begin() + at, plain.begin() + at + 8))
          << "block at " << at;
    }
    // The second call uses the context the first one has just run through; a chain carried over
    // would change the very first block.
    std::vector<uint8_t> second = plain;
    cipher.Encrypt(data, second.data(), row.size);
    EXPECT_EQ(second, first);
    // The shared context has also served the earlier rows, so a fresh one shows that they left
    // nothing behind.
    TZODAVECipherData fresh = KeyedContext(cipher, "Passwort");
    std::vector<uint8_t> alone = plain;
    cipher.Encrypt(fresh, alone.data(), row.size);
    EXPECT_EQ(alone, first);
    cipher.Decrypt(data, first.data(), row.size);
    EXPECT_EQ(first, plain);
  }
}

// openssl enciphers the same units to the same bytes.
TEST(Cipher, UnitsMatchOpensslBlowfishCbcKeyedWithTheDigest) {
  struct Row {
    std::string password;
    uint32_t size;
  };
  const std::vector<Row> rows = {{"secret", 8}, {"Passwort", 16}, {"geheim", 20}, {"", 64}, {"Straße", 4096}};
  const TZODAVECipher cipher;
  std::string input;
  std::vector<std::string> ours;
  for (const Row& row : rows) {
    const std::vector<uint8_t> plain = Pattern(row.size, static_cast<uint8_t>(row.size));
    // Only whole blocks go to the script, since the tail stays plain: for 20 bytes, 16 are sent
    // and our own result is cut to 16 as well.
    const uint32_t whole = row.size - row.size % 8;
    // One line per row, password and plain bytes both in hex, so that the non-ASCII password
    // reaches the script as exactly the bytes hashed here.
    input += test_support::Hex(reinterpret_cast<const uint8_t*>(row.password.data()), row.password.size()) + " " +
             test_support::Hex(plain.data(), whole) + "\n";
    std::vector<uint8_t> enciphered = plain;
    TZODAVECipherData data = KeyedContext(cipher, row.password);
    cipher.Encrypt(data, enciphered.data(), row.size);
    enciphered.resize(whole);
    ours.push_back(HexOf(enciphered));
  }
  const test_support::PythonResult result = test_support::RunPython(
      {.script = test_support::PythonScriptFile(test_support::TestDataPath("blowfish_cbc_reference.py")),
       .input = input});
  ASSERT_TRUE(test_support::PythonSucceeded(result));
  if (result.out.starts_with("SKIP ")) GTEST_SKIP() << result.out;
  std::vector<std::string> theirs;
  for (size_t start = 0, end; (end = result.out.find('\n', start)) != std::string::npos; start = end + 1) {
    theirs.push_back(result.out.substr(start, end - start));
  }
  // Has to be an assertion that stops the test, because the loop below indexes theirs by row.
  ASSERT_EQ(theirs.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].password);
    EXPECT_EQ(ours[i], theirs[i]);
  }
}

// A block event that raises in the middle of a buffer: the error passes on and the chain is reset all the same,
// so the next call enciphers as a fresh context does. A reset that raises on the normal path is reported.
TEST(Cipher, RaisingEventLeavesTheChainReset) {
  struct Row {
    const char* name;
    bool decrypt;
  };
  for (const Row row : {Row{"encrypt", false}, Row{"decrypt", true}}) {
    SCOPED_TRACE(row.name);
    const TZODAVECipher built_in;
    TZODAVECipher cipher;
    int blocks = 0;
    // The counter runs on across both calls, so the event raises once only: the first run stops at
    // block 3, and the second counts its 8 blocks as 4 to 11.
    const auto block_event = [&](TZODAVECipherData& data, uint8_t* block) {
      if (++blocks == 3) throw std::runtime_error("event failed");
      if (row.decrypt) {
        built_in.DecryptBlock(data, block);
      } else {
        built_in.EncryptBlock(data, block);
      }
    };
    cipher.OnEncryptBlock = block_event;
    // Both events get the same handler; row.decrypt picks the built-in operation inside it and the
    // call made by run.
    cipher.OnDecryptBlock = block_event;
    TZODAVECipherData data = KeyedContext(cipher, "secret");
    std::vector<uint8_t> buffer = Pattern(64, 9);
    const auto run = [&](TZODAVECipher& c, TZODAVECipherData& d, std::vector<uint8_t>& b) {
      if (row.decrypt) {
        c.Decrypt(d, b.data(), static_cast<uint32_t>(b.size()));
      } else {
        c.Encrypt(d, b.data(), static_cast<uint32_t>(b.size()));
      }
    };
    EXPECT_THROW(run(cipher, data, buffer), std::runtime_error);
    EXPECT_EQ(blocks, 3);
    // Starts from the plain pattern again, because the failed run left its first two blocks
    // already changed in buffer.
    std::vector<uint8_t> again = Pattern(64, 9);
    run(cipher, data, again);  // Blocks 4 and on succeed.
    TZODAVECipherData fresh = KeyedContext(built_in, "secret");
    std::vector<uint8_t> expected = Pattern(64, 9);
    TZODAVECipher plain_cipher;
    run(plain_cipher, fresh, expected);
    // Two blocks had moved the chain before the event raised, so the results agree only if the
    // chain was reset on the way out.
    EXPECT_EQ(again, expected);
  }
  TZODAVECipher cipher;
  int resets = 0;
  cipher.OnCryptoReset = [&](TZODAVECipherData&) {
    ++resets;
    throw std::logic_error("reset failed");
  };
  TZODAVECipherData data = KeyedContext(cipher, "secret");
  std::vector<uint8_t> buffer = Pattern(16, 1);
  EXPECT_THROW(cipher.Encrypt(data, buffer.data(), 16), std::logic_error);
  // A count of 2 would mean that Encrypt tried the reset again after it had already raised.
  EXPECT_EQ(resets, 1);
}

TEST(Cipher, EventsReplaceTheBuiltInOperations) {
  TZODAVECipher cipher;
  std::vector<std::string> calls;
  cipher.OnCryptoInit = [&](const uint8_t*, uint32_t key_len) {
    calls.push_back("init " + std::to_string(key_len));
    // A 3-byte context could not serve the built-in operations; the size reappears in the "encrypt
    // 3" entries, which shows that the event's own context is handed on.
    return TZODAVECipherData(3);
  };
  cipher.OnEncryptBlock = [&](TZODAVECipherData& data, uint8_t* block) {
    calls.push_back("encrypt " + std::to_string(data.Size()));
    block[0] ^= 0xFF;
  };
  cipher.OnDecryptBlock = [&](TZODAVECipherData&, uint8_t* block) {
    calls.push_back("decrypt");
    block[0] ^= 0xFF;
  };
  cipher.OnCryptoReset = [&](TZODAVECipherData&) { calls.push_back("reset"); };
  TZODAVECipherData data = KeyedContext(cipher, "x");
  std::vector<uint8_t> buffer(17, 0);
  cipher.Encrypt(data, buffer.data(), 17);
  cipher.Decrypt(data, buffer.data(), 9);
  // 17 bytes hold two whole blocks and 9 bytes hold one, hence two encrypt calls and one decrypt
  // call, with one reset closing each buffer.
  EXPECT_EQ(calls, (std::vector<std::string>{"init 16", "encrypt 3", "encrypt 3", "reset", "decrypt", "reset"}));
  // Byte 0 was flipped by both calls and is 0 again; byte 8 starts the second block, which only
  // Encrypt reached.
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(buffer[8], 0xFF);
}

// A stored digest is the password's digest enciphered with its own context: only that password accepts it.
TEST(Password, CompareDigestAcceptsItsOwnEncipheredDigestOnly) {
  TZODAVEEngineManager engine;
  TZODAVEPassword password(engine);
  EXPECT_FALSE(password.CompareDigest(TMD5Digest{}));
  password.Initialize("geheim");
  TZODAVEPassword other(engine);
  other.Initialize("Geheim");
  TMD5Digest expected_digest;
  MD5String("geheim", expected_digest);
  EXPECT_TRUE(SameMD5Digest(password.Digest(), expected_digest));
  EXPECT_EQ(password.DataSize(), 4184u);
  EXPECT_TRUE(password.ComparePassword("geheim"));
  EXPECT_FALSE(password.ComparePassword("Geheim"));

  // Builds what a table would store: the digest's 16 bytes, two cipher blocks, enciphered under
  // the same password's context.
  const auto stored = [&](TZODAVEPassword& p) {
    std::array<uint8_t, 16> bytes = MD5DigestBytes(p.Digest());
    engine.Encrypt(*p.Data(), bytes.data(), 16);
    return MD5DigestFromBytes(bytes.data());
  };
  const TMD5Digest own = stored(password);
  const TMD5Digest foreign = stored(other);
  EXPECT_TRUE(password.CompareDigest(own));
  EXPECT_TRUE(password.CompareDigest(own));  // The chain starts afresh each time.
  EXPECT_FALSE(password.CompareDigest(foreign));
  // The plain digest is refused too, because CompareDigest always deciphers its argument before
  // comparing.
  EXPECT_FALSE(password.CompareDigest(password.Digest()));
  EXPECT_TRUE(other.CompareDigest(foreign));

  // Declared after password and therefore destroyed before it, which keeps the borrowed context
  // valid for the copy's whole life.
  TZODAVEPassword copy(engine);
  copy.Copy(password);
  EXPECT_EQ(copy.Password(), "geheim");
  EXPECT_EQ(copy.Data(), password.Data());
  EXPECT_EQ(copy.DataSize(), 0u);
  EXPECT_TRUE(copy.CompareDigest(own));
}

}  // namespace
}  // namespace orvelle::db
