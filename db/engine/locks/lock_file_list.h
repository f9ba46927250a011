// The table list of a database lock file, as bytes (the layout is drawn in database_lock_manager.h): pure routines
// that build and walk it, so the bounds live in one place. None raises except std::bad_alloc.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvelle::db {

// Update count and length in front of the entries.
inline constexpr int32_t kLockFileHeadSize = 8;
// The longest name an entry holds, in bytes.
inline constexpr size_t kMaxLockTableName = 255;
// The largest length field a reader accepts: 4 + 4,096 entries of 1 + 255 bytes.
inline constexpr int32_t kMaxLockListLength = 4 + 4096 * 256;

// The name as an entry stores it: at most 255 bytes, cut at a character boundary.
std::string LockTableName(std::string_view name);

// The length field followed by the entries of `names` (each REQUIRES at most 255 bytes).
std::vector<uint8_t> EncodeLockList(const std::vector<std::string_view>& names);

// The names of the complete entries in `entries`: the bytes read behind the head, which may be fewer than the
// length field's length - 4 when the file ends early. An entry that runs past the bytes read ends the list there;
// nullopt when the length lies outside 4 .. kMaxLockListLength, an entry crosses it, or there are more than
// max_entries entries.
std::optional<std::vector<std::string>> DecodeLockList(std::span<const uint8_t> entries, int32_t length,
                                                       size_t max_entries);

}  // namespace orvelle::db
