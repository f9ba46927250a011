// Full-text index keys as the index holds them, for tests that fill the index themselves: 68 bytes of flag 1, the
// field number big-endian (2 bytes), the upper-cased word zero-padded to 61 bytes and the RecordID (an integer
// key), inserted with the record's number.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "db/engine/cursor/cursor.h"
#include "db/lib/keys/key_encoding.h"

namespace orvelle::db::engine_testing {

inline constexpr int32_t kFullTextWordBytes = 61;

// REQUIRES: the full-text index is active on cursor; upper_word is upper-cased as the table's locale does.
inline void InsertFullTextKey(TZODAVECursor& cursor, uint16_t field_num, std::string_view upper_word,
                              int32_t record_id, int32_t record_number) {
  TZODAVEKeyBuffer key{};
  key[0] = 1;
  key[1] = static_cast<uint8_t>(field_num >> 8);
  key[2] = static_cast<uint8_t>(field_num & 0xFF);
  std::memcpy(key.data() + 3, upper_word.data(), std::min<std::size_t>(upper_word.size(), kFullTextWordBytes));
  EncodeIntegerKey(record_id, key.data() + 3 + kFullTextWordBytes);
  cursor.InsertKey(key.data(), record_number);
}

}  // namespace orvelle::db::engine_testing
