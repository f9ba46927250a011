/*
 * Lays out both strings in a buffer that starts zero-filled, so the padding needs no step of its
 * own.
 */
#include "db/engine/remote/credentials_block.h"

#include <algorithm>
#include <cstddef>

namespace orvelle::db {

std::vector<uint8_t> LoginCredentialsBlock(std::string_view user_name, std::string_view password) {
  const size_t user_length = std::min<size_t>(255, user_name.size());
  const size_t password_length = std::min<size_t>(255, password.size());
  // The full lengths are never below the capped ones, so both copies fit; two empty strings still
  // give 9 / 8 * 8 = 8 bytes.
  const size_t size = (user_name.size() + password.size() + 2 + 7) / 8 * 8;
  std::vector<uint8_t> block(size, 0);
  block[0] = static_cast<uint8_t>(user_length);
  std::copy_n(user_name.begin(), user_length, block.begin() + 1);
  block[1 + user_length] = static_cast<uint8_t>(password_length);
  std::copy_n(password.begin(), password_length, block.begin() + 2 + static_cast<ptrdiff_t>(user_length));
  return block;
}

}  // namespace orvelle::db
