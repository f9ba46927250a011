// The table stream: a self-describing byte block with a field list and record values, written by
// TZODAVECursor::SaveToStream and read by LoadFromStream (locally, and on the wire in a remote session).
//
// All integers are little-endian; the parts follow each other without gaps. The stream holds no record count and
// not its mode: a reader consumes records until the bytes are used up, and writer and reader agree on the mode.
//
//   offset  width  contents
//   0       16     signature: the MD5 digest of the engine's signature text (the default text's digest is accepted
//                  by every engine)
//   16      8      version: signed 64-bit fixed point with four decimals (45,100 = 4.51 is written)
//   24      2      field count F, at most 1,024
//   26      ...    F field descriptors, in the writer's field order:
//                    1  data type
//                    2  DataSize (1 byte in streams of a version below 4.02)
//                    1  DataDecimals
//                    1  name length n
//                    n  field name (no terminator)
//   then    ...    records to the end of the stream. Modes 1 and 2 open each record with a header:
//                    4  record number in the writer's table (0 for a record added in a cache)
//                    4  RecordID
//                    16 record hash (absent in streams of a version below 4.18)
//                    1  status: 0 live, 1 deleted, 3 added or changed in a cache
//                  then, in every mode, one value per descriptor:
//                    1  flag: 0 null (nothing follows), 1 a value
//                    a BLOB field (type 3): 4 length L (unsigned), then L bytes of the value
//                    any other field: DataSize bytes of the value as the record holds it
//
// Modes: 0 values of the current view, appended as new records; 1 the same with headers, appended keeping record
// number, RecordID and hash (a cache being filled); 2 every record slot whose status is not 0, applied as inserts,
// changes and deletions (a cache being applied).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace orvelle::db {

inline constexpr int32_t kStreamSignatureBytes = 16;
inline constexpr int64_t kStreamVersion = 45100;             // 4.51, the version this engine writes.
inline constexpr int64_t kStreamVersionWideSizes = 40200;    // From 4.02 on DataSize takes 2 bytes.
inline constexpr int64_t kStreamVersionRecordHashes = 41800; // From 4.18 on record headers carry the hash.
inline constexpr int32_t kMaxStreamFields = 1024;
inline constexpr int32_t kStreamRecordHeaderBytes = 4 + 4 + 16 + 1;  // With the hash.
inline constexpr int32_t kStreamStagingBytes = 65536;        // The writer's staging buffer.
// Status bytes of a record header.
inline constexpr uint8_t kStreamRecordLive = 0;
inline constexpr uint8_t kStreamRecordDeleted = 1;
inline constexpr uint8_t kStreamRecordCached = 3;

}  // namespace orvelle::db
