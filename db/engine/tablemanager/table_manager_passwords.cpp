// A table's password: finding the session password for a new table's digest or an encrypted table's stored one
// (asking the application while none fits), and the table's cipher.
#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tablemanager/table_manager.h"

namespace orvelle::db {

TMD5Digest TZODAVETableManager::GetDigestForPassword(std::string_view value) {
  for (;;) {
    if (TZODAVEPassword* password = GetDataPassword(value)) {
      data_password_.Copy(*password);
      // Stored: the password's digest enciphered under the password itself.
      std::array<uint8_t, 16> bytes = MD5DigestBytes(password->Digest());
      Engine().Encrypt(*password->Data(), bytes.data(), static_cast<uint32_t>(bytes.size()));
      return MD5DigestFromBytes(bytes.data());
    }
    if (!AskForPassword()) RaiseTableError(ZODAVE_NOTSUFFTABLERIGHTS);
  }
}

void TZODAVETableManager::VerifyDigest(const TMD5Digest& stored) {
  for (;;) {
    if (TZODAVEPassword* password = CheckForDigest(stored)) {
      data_password_.Copy(*password);
      return;
    }
    if (!AskForPassword()) RaiseTableError(ZODAVE_NOTSUFFTABLERIGHTS);
  }
}

void TZODAVETableManager::Encrypt(uint8_t* buffer, int32_t size) {
  if (data_password_.Data() == nullptr || size <= 0) return;
  Engine().Encrypt(*data_password_.Data(), buffer, static_cast<uint32_t>(size));
}

void TZODAVETableManager::Decrypt(uint8_t* buffer, int32_t size) {
  if (data_password_.Data() == nullptr || size <= 0) return;
  Engine().Decrypt(*data_password_.Data(), buffer, static_cast<uint32_t>(size));
}

}  // namespace orvelle::db
