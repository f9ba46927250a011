/*
 * Turns table names into the length-prefixed bytes of the lock file and back. Both directions
 * count the 4-byte length field in the length.
 */
#include "db/engine/locks/lock_file_list.h"

#include "db/lib/base/little_endian.h"
#include "platform/rtl/text.h"

namespace orvelle::db {

std::string LockTableName(std::string_view name) { return rtl::CutAtCharBoundary(name, kMaxLockTableName); }

std::vector<uint8_t> EncodeLockList(const std::vector<std::string_view>& names) {
  std::vector<uint8_t> bytes(4);
  for (const std::string_view name : names) {
    bytes.push_back(static_cast<uint8_t>(name.size()));
    bytes.insert(bytes.end(), name.begin(), name.end());
  }
  // Filled in last, when the size is known: "ab" and "c" give 4 + 3 + 2 = 9.
  PutLittleEndian<int32_t>(bytes.data(), static_cast<int32_t>(bytes.size()));
  return bytes;
}

std::optional<std::vector<std::string>> DecodeLockList(std::span<const uint8_t> entries, int32_t length,
                                                       size_t max_entries) {
  if (length < 4 || length > kMaxLockListLength) return std::nullopt;
  const size_t declared = static_cast<size_t>(length) - 4;
  const size_t available = std::min(declared, entries.size());
  std::vector<std::string> names;
  size_t offset = 0;
  while (offset < available) {
    const size_t end = offset + 1 + entries[offset];
    // Crossing the declared length is corruption, while crossing only the available bytes is a
    // torn end. With length 11 and 5 bytes present, "ab" ends at 3 and is kept; a next entry
    // ending at 7 stops the walk.
    if (end > declared || names.size() == max_entries) return std::nullopt;
    if (end > available) break;  // Torn: the file ends inside this entry.
    names.emplace_back(reinterpret_cast<const char*>(entries.data() + offset + 1), end - offset - 1);
    offset = end;
  }
  return names;
}

}  // namespace orvelle::db
