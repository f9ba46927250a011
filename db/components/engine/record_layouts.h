// The byte forms of TLogRecord and TTraceRecord (component_types.h), as the server keeps and sends them.
//
// TLogRecord is the engine's log record, with its byte form (PackLogRecord, UnpackLogRecord, 416 bytes) in
// db/engine/events/log_record_layout.h. TTraceRecord is packed field by field the same way (packed_fields.h there),
// little-endian, without padding. A length-prefixed text of width W is one length byte and W - 1 bytes of text,
// the unused rest zero; a longer text is cut at a character boundary to W - 1 bytes. Reading takes at most W - 1
// bytes whatever the length byte says.
//
// TTraceRecord, 1,567 bytes:
//   offset  size  field
//   0       8     DateTime (double)
//   8       1     EventType (TTraceEventType)
//   9       4     ElapsedTime (uint32, milliseconds)
//   13      1     RemoteEncryption (0 or 1)
//   14      1     RemoteCompression
//   15      256   RemoteHost (length-prefixed)
//   271     256   RemoteAddress (length-prefixed)
//   527     4     RemotePort (int32)
//   531     256   RemoteService (length-prefixed)
//   787     256   RemoteUser (length-prefixed)
//   1043    2     RemoteRequestID (uint16)
//   1045    256   RemoteRequestName (length-prefixed)
//   1301    4     RemoteRequestSize (uint32)
//   1305    2     RemoteReplyResultID (uint16)
//   1307    256   RemoteReplyResultName (length-prefixed)
//   1563    4     RemoteReplySize (uint32)
//
// Thread safety: pure functions.
#pragma once

#include <array>
#include <cstdint>

#include "db/components/engine/component_types.h"
#include "db/engine/events/log_record_layout.h"

namespace orvelle::db {

inline constexpr int kTraceRecordSize = 1567;

std::array<uint8_t, kTraceRecordSize> PackTraceRecord(const TTraceRecord& record);
// An event type beyond teReply reads as teConnect.
TTraceRecord UnpackTraceRecord(const std::array<uint8_t, kTraceRecordSize>& bytes);

}  // namespace orvelle::db
