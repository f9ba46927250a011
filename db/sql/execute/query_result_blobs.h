// BLOB values of statement rows: a whole value written into a record buffer's BLOB field, the bytes an evaluated
// value stores, and the handles a row's BLOB fields hold given back.
#pragma once

#include <cstdint>
#include <string_view>

namespace orvelle::db {

class TZODAVECursor;
class TZODAVEExprToken;

// The bytes a value stores into a BLOB column: a string or memo up to its terminating zero, anything else its
// DataSize bytes.
std::string_view BlobValueBytes(const TZODAVEExprToken& value);
// Replaces the value of BLOB field field_num (logical) of record with bytes; the field holds an open handle until
// ReleaseBlobHandles.
void WriteWholeBlob(TZODAVECursor& cursor, uint16_t field_num, uint8_t* record, std::string_view bytes);
// Ends the open of every logical BLOB field of record that holds a handle. Never raises.
void ReleaseBlobHandles(TZODAVECursor& cursor, uint8_t* record) noexcept;

}  // namespace orvelle::db
