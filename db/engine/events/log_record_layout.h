// The byte form of TZODAVELogRecord (log_record.h), as the server hands it on and sends it, and as the remote
// client and the components read it: packed field by field (packed_fields.h), little-endian, without padding.
//
//   offset  size  field
//   0       8     DateTime (IEEE 754 double)
//   8       1     Category (TLogCategory)
//   9       1     EventType (TLogEventType)
//   10      256   Text (length-prefixed)
//   266     8     ServerVersion (currency: int64, value x 10,000)
//   274     8     ClientVersion (currency)
//   282     61    ClientAddress (length-prefixed)
//   343     1     ClientEncrypted (0 or 1)
//   344     31    ClientUser (length-prefixed)
//   375     2     ClientRequest (uint16)
//   377     31    ClientRequestName (length-prefixed)
//   408     4     ClientThread (uint32)
//   412     4     ClientSession (uint32)
//
// Thread safety: pure functions.
#pragma once

#include <array>
#include <cstdint>

#include "db/engine/events/log_record.h"

namespace orvelle::db {

inline constexpr int kLogRecordSize = 416;

std::array<uint8_t, kLogRecordSize> PackLogRecord(const TZODAVELogRecord& record);
TZODAVELogRecord UnpackLogRecord(const std::array<uint8_t, kLogRecordSize>& bytes);

}  // namespace orvelle::db
