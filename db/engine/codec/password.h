// TZODAVEPassword: a password that a session knows: its text, the MD5 digest of the text and the cipher context
// built over the digest, with which the session's encrypted tables are read and written.
//
// A table stores the digest of its password enciphered with that password's own context; CompareDigest tells
// whether a stored digest belongs to this password. The digest is a key derivation fixed by the table format,
// not a protection.
//
// Ownership: a password owns the context it built. Copy takes over another password's text, digest and a
// reference to its context, which stays owned by the other password (the other must outlive this one). Open tables
// borrow the context, so a session keeps every password it made until it is destroyed.
//
// Thread safety: the context carries the cipher chain; one thread uses a password at a time.
#pragma once

#include <string>
#include <string_view>

#include "db/engine/codec/cipher.h"
#include "db/lib/base/base_object.h"
#include "db/lib/crypto/md5.h"

namespace orvelle::db {

class TZODAVEEngineManager;
class TZODAVESessionManager;

class TZODAVEPassword : public TZODAVEBaseObject {
 public:
  // REQUIRES: engine (whose cipher builds and uses the context) and the owning session (may be null) outlive it.
  explicit TZODAVEPassword(TZODAVEEngineManager& engine, TZODAVESessionManager* session_manager = nullptr);

  // Stores the text, its digest and a new cipher context over the 16 digest bytes (the old context, if owned, is
  // released). What the cipher raises passes on; the password is then unchanged.
  void Initialize(std::string_view text);
  // Case-sensitive comparison with this password's text.
  bool ComparePassword(std::string_view text) const { return password_ == text; }
  // Deciphers a copy of `digest` with this password's context and compares it with this password's digest.
  // False before Initialize or Copy.
  bool CompareDigest(const TMD5Digest& digest);
  // Takes over `other`'s text, digest and context reference (the context stays owned by `other`).
  void Copy(TZODAVEPassword& other);

  TZODAVESessionManager* SessionManager() const { return session_manager_; }
  const std::string& Password() const { return password_; }
  const TMD5Digest& Digest() const { return digest_; }
  // The cipher context in use (owned or borrowed), or null before Initialize.
  TZODAVECipherData* Data() { return data_; }
  // The size of the owned context; 0 when the context is borrowed or none exists.
  std::size_t DataSize() const { return owned_data_.Size(); }

 private:
  TZODAVEEngineManager& engine_;             // The engine root (borrowed).
  TZODAVESessionManager* session_manager_;   // The owning session (borrowed), or null.
  std::string password_;                     // The text.
  TMD5Digest digest_;                        // MD5 digest of the text's bytes.
  TZODAVECipherData owned_data_;             // The context this password built; empty after Copy.
  TZODAVECipherData* data_ = nullptr;        // The context in use: &owned_data_ or another password's.
};

// The digest as its 16 bytes and back (the byte order MD5 produces).
TMD5Digest MD5DigestFromBytes(const uint8_t* bytes);

}  // namespace orvelle::db
