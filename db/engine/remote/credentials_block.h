// The login's credentials block, before it is enciphered: the user name's length (1 byte, at most 255), its bytes,
// the password's length (1 byte, at most 255), its bytes, then zeros up to the block's size, which is the two full
// lengths plus 2 rounded up to a multiple of 8 (so "Admin" with an empty password is 5, "Admin", 0, 0: 8 bytes).
//
// Pure function; thread-safe.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace orvelle::db {

std::vector<uint8_t> LoginCredentialsBlock(std::string_view user_name, std::string_view password);

}  // namespace orvelle::db
