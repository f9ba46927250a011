// The built-in cipher and the dispatch to the events.
#include "db/engine/codec/cipher.h"

#include <new>
#include <stdexcept>

#include "db/lib/crypto/blowfish.h"

namespace orvelle::db {
namespace {

static_assert(TZODAVECipher::kBuiltInDataSize == kBlowfishContextSize);
static_assert(TZODAVECipher::kBlockSize == kBlowfishBlockSize);

// The built-in context that `data` holds. Raises std::invalid_argument for a context of another size (one an event
// made), which the built-in operations cannot use.
TBlowfishContext& BuiltInContext(TZODAVECipherData& data) {
  if (data.Size() != kBlowfishContextSize) {
    throw std::invalid_argument("cipher context not made by the built-in cipher");
  }
  return *std::launder(reinterpret_cast<TBlowfishContext*>(data.Data()));
}

// Resets a context's chain when the scope ends. On the normal path the owner calls Finish, so a failing reset is
// reported; when an exception is already leaving the scope, the destructor resets and drops the reset's own error.
class ChainResetGuard {
 public:
  ChainResetGuard(const TZODAVECipher& cipher, TZODAVECipherData& data) : cipher_(cipher), data_(data) {}
  ~ChainResetGuard() {
    if (!finished_) {
      try {
        cipher_.CryptoReset(data_);
      } catch (...) {  // NOLINT(bugprone-empty-catch): the first error is the one that leaves.
      }
    }
  }
  ChainResetGuard(const ChainResetGuard&) = delete;
  ChainResetGuard& operator=(const ChainResetGuard&) = delete;

  void Finish() {
    finished_ = true;
    cipher_.CryptoReset(data_);
  }

 private:
  const TZODAVECipher& cipher_;  // The cipher (borrowed).
  TZODAVECipherData& data_;      // The context whose chain is reset (borrowed).
  bool finished_ = false;        // Finish ran (or began).
};

}  // namespace

TZODAVECipherData::TZODAVECipherData(std::size_t size) : bytes_(new uint8_t[size]()), size_(size) {}

TZODAVECipherData TZODAVECipher::CryptoInit(const uint8_t* key, uint32_t key_len) const {
  if (OnCryptoInit) return OnCryptoInit(key, key_len);
  if (key == nullptr || key_len == 0) throw std::invalid_argument("cipher key is empty");
  TZODAVECipherData data(kBlowfishContextSize);
  auto* context = new (data.Data()) TBlowfishContext{};
  BlowfishInitKey(*context, key, key_len);
  return data;
}

void TZODAVECipher::EncryptBlock(TZODAVECipherData& data, uint8_t* block_buffer) const {
  if (OnEncryptBlock) {
    OnEncryptBlock(data, block_buffer);
  } else {
    BlowfishEncryptCBC(BuiltInContext(data), block_buffer, block_buffer);
  }
}

void TZODAVECipher::DecryptBlock(TZODAVECipherData& data, uint8_t* block_buffer) const {
  if (OnDecryptBlock) {
    OnDecryptBlock(data, block_buffer);
  } else {
    BlowfishDecryptCBC(BuiltInContext(data), block_buffer, block_buffer);
  }
}

void TZODAVECipher::CryptoReset(TZODAVECipherData& data) const {
  if (OnCryptoReset) {
    OnCryptoReset(data);
  } else {
    BlowfishResetIV(BuiltInContext(data));
  }
}

template <typename BlockOperation>
void TZODAVECipher::ChainBlocks(TZODAVECipherData& data, uint8_t* buffer, uint32_t buffer_size,
                                BlockOperation block) const {
  ChainResetGuard reset(*this, data);
  const uint32_t whole = buffer_size - buffer_size % kBlockSize;
  for (uint32_t at = 0; at < whole; at += kBlockSize) block(data, buffer + at);
  reset.Finish();
}

void TZODAVECipher::Encrypt(TZODAVECipherData& data, uint8_t* buffer, uint32_t buffer_size) const {
  ChainBlocks(data, buffer, buffer_size,
              [this](TZODAVECipherData& d, uint8_t* b) { EncryptBlock(d, b); });
}

void TZODAVECipher::Decrypt(TZODAVECipherData& data, uint8_t* buffer, uint32_t buffer_size) const {
  ChainBlocks(data, buffer, buffer_size,
              [this](TZODAVECipherData& d, uint8_t* b) { DecryptBlock(d, b); });
}

}  // namespace orvelle::db
