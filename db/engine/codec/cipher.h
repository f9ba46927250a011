// TZODAVECipher: the one cipher interface of the engine (table blocks, connections, the server's files), with its
// built-in form and the events that replace it.
//
// The built-in cipher is Blowfish in CBC mode, keyed with the 16-byte MD5 digest of a password, with an all-zero
// initial chaining value, one chain per unit (a record, page, block or message). The form is fixed by the stored
// table files and the wire protocol. It obscures bytes; it is not a protection and nothing relies on it as one.
//
// A cipher context (TZODAVECipherData) is an opaque block of bytes that CryptoInit makes from a key and every later
// call receives. Whoever made it owns it, with its size. The built-in context is the 4,184 bytes of
// TBlowfishContext (db/lib/crypto/blowfish.h): initial chain, current chain, the S-boxes and the P-array.
//
// Each event, when assigned, replaces the built-in operation of its role entirely:
//   OnCryptoInit     (key, key length) -> a new context
//   OnEncryptBlock   (context, 8-byte block) encrypts the block in place
//   OnDecryptBlock   (context, 8-byte block) decrypts the block in place
//   OnCryptoReset    (context) restarts the chain
//
// Encrypt and Decrypt treat a buffer as one chain: its whole 8-byte blocks, first to last; bytes after the last
// whole block stay as they are. The chain is reset when they return, on every path (also when an event raises), so
// any buffer can be deciphered on its own and one context gives the same bytes for the same buffer every time.
//
// Thread safety: a context carries the chain, so one context serves one thread at a time (its owner serialises
// it). Events are assigned while the engine is configured and called on the thread of the operation. Whatever an
// event raises passes to the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace orvelle::db {

// An opaque cipher context and its size. Move-only; the owner frees it by destroying it.
class TZODAVECipherData {
 public:
  // No context (Size() 0).
  TZODAVECipherData() = default;
  // `size` zero bytes, aligned for any object (a built-in context is placed in them).
  explicit TZODAVECipherData(std::size_t size);
  TZODAVECipherData(TZODAVECipherData&&) noexcept = default;
  TZODAVECipherData& operator=(TZODAVECipherData&&) noexcept = default;

  uint8_t* Data() { return bytes_.get(); }
  const uint8_t* Data() const { return bytes_.get(); }
  std::size_t Size() const { return size_; }
  bool Empty() const { return size_ == 0; }

 private:
  std::unique_ptr<uint8_t[]> bytes_;  // The context's bytes; null when Size() is 0.
  std::size_t size_ = 0;              // Their number.
};

using TZODAVECryptoInitEvent = std::function<TZODAVECipherData(const uint8_t* key, uint32_t key_len)>;
using TZODAVEEncryptBlockEvent = std::function<void(TZODAVECipherData& data, uint8_t* block_buffer)>;
using TZODAVEDecryptBlockEvent = std::function<void(TZODAVECipherData& data, uint8_t* block_buffer)>;
using TZODAVECryptoResetEvent = std::function<void(TZODAVECipherData& data)>;

class TZODAVECipher {
 public:
  // The size of a built-in context.
  static constexpr std::size_t kBuiltInDataSize = 4184;
  // The cipher's block size.
  static constexpr uint32_t kBlockSize = 8;

  TZODAVECipher() = default;
  TZODAVECipher(const TZODAVECipher&) = delete;
  TZODAVECipher& operator=(const TZODAVECipher&) = delete;

  // A new context for `key_len` bytes at `key`: the event's, or a built-in one (zero-filled, Blowfish key
  // schedule of the key, zero chaining values). REQUIRES: key_len > 0.
  TZODAVECipherData CryptoInit(const uint8_t* key, uint32_t key_len) const;
  // Encrypts / decrypts the 8 bytes at block_buffer in place, continuing the context's chain.
  // REQUIRES (built-in): `data` was made by the built-in CryptoInit.
  void EncryptBlock(TZODAVECipherData& data, uint8_t* block_buffer) const;
  void DecryptBlock(TZODAVECipherData& data, uint8_t* block_buffer) const;
  // Restarts the chain from the initial chaining value.
  void CryptoReset(TZODAVECipherData& data) const;
  // Encrypts / decrypts buffer_size div 8 blocks of `buffer` in place as one chain, then resets the chain (on
  // every path).
  void Encrypt(TZODAVECipherData& data, uint8_t* buffer, uint32_t buffer_size) const;
  void Decrypt(TZODAVECipherData& data, uint8_t* buffer, uint32_t buffer_size) const;

  // The events (unassigned: the built-in operation).
  TZODAVECryptoInitEvent OnCryptoInit;
  TZODAVEEncryptBlockEvent OnEncryptBlock;
  TZODAVEDecryptBlockEvent OnDecryptBlock;
  TZODAVECryptoResetEvent OnCryptoReset;

 private:
  template <typename BlockOperation>
  void ChainBlocks(TZODAVECipherData& data, uint8_t* buffer, uint32_t buffer_size, BlockOperation block) const;
};

}  // namespace orvelle::db
