// A session's password with its digest and cipher context.
#include "db/engine/codec/password.h"

#include <array>

#include "db/engine/root/engine_manager.h"
#include "db/lib/base/little_endian.h"

namespace orvelle::db {

// Ties a text to a cipher context keyed by its MD5 digest, and checks a stored digest by
// deciphering it with that context. Initialize or Copy has to come first, because they point data_
// at the context CompareDigest uses.
TMD5Digest MD5DigestFromBytes(const uint8_t* bytes) {
  return {GetLittleEndian<int32_t>(bytes), GetLittleEndian<int32_t>(bytes + 4), GetLittleEndian<int32_t>(bytes + 8),
          GetLittleEndian<int32_t>(bytes + 12)};
}

TZODAVEPassword::TZODAVEPassword(TZODAVEEngineManager& engine, TZODAVESessionManager* session_manager)
    : engine_(engine), session_manager_(session_manager) {}

void TZODAVEPassword::Initialize(std::string_view text) {
  TMD5Digest digest;
  MD5String(text, digest);
  const std::array<uint8_t, 16> key = MD5DigestBytes(digest);
  TZODAVECipherData data = engine_.CryptoInit(key.data(), static_cast<uint32_t>(key.size()));
  password_ = text;
  digest_ = digest;
  owned_data_ = std::move(data);
  // Needed after an earlier Copy, which leaves data_ on another password's context.
  data_ = &owned_data_;
}

bool TZODAVEPassword::CompareDigest(const TMD5Digest& digest) {
  if (data_ == nullptr) return false;
  // Decrypt works in place, so it gets this local array and the caller's digest stays intact.
  std::array<uint8_t, 16> bytes = MD5DigestBytes(digest);
  engine_.Decrypt(*data_, bytes.data(), static_cast<uint32_t>(bytes.size()));
  return SameMD5Digest(MD5DigestFromBytes(bytes.data()), digest_);
}

void TZODAVEPassword::Copy(TZODAVEPassword& other) {
  password_ = other.password_;
  digest_ = other.digest_;
  owned_data_ = TZODAVECipherData();
  data_ = other.data_;
}

}  // namespace orvelle::db
