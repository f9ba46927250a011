/*
 * Turns a trace record into its fixed byte form and back. Neither function states an offset: the
 * writer and the reader each step through the bytes, so the order and width of the calls are the
 * layout. Both sequences must therefore stay the same, field for field, and the widths must add up
 * to kTraceRecordSize.
 */
#include "db/components/engine/record_layouts.h"

#include "db/engine/events/packed_fields.h"

namespace orvelle::db {

std::array<uint8_t, kTraceRecordSize> PackTraceRecord(const TTraceRecord& record) {
  std::array<uint8_t, kTraceRecordSize> bytes{};
  TZODAVEFieldWriter w(bytes.data());
  w.Double(record.DateTime);
  w.Int<uint8_t>(static_cast<uint8_t>(record.EventType));
  w.Int<uint32_t>(record.ElapsedTime);
  w.Bool(record.RemoteEncryption);
  w.Int<uint8_t>(record.RemoteCompression);
  w.Text(record.RemoteHost, 256);
  w.Text(record.RemoteAddress, 256);
  w.Int<int32_t>(record.RemotePort);
  w.Text(record.RemoteService, 256);
  w.Text(record.RemoteUser, 256);
  w.Int<uint16_t>(record.RemoteRequestID);
  w.Text(record.RemoteRequestName, 256);
  w.Int<uint32_t>(record.RemoteRequestSize);
  w.Int<uint16_t>(record.RemoteReplyResultID);
  w.Text(record.RemoteReplyResultName, 256);
  w.Int<uint32_t>(record.RemoteReplySize);
  return bytes;
}

TTraceRecord UnpackTraceRecord(const std::array<uint8_t, kTraceRecordSize>& bytes) {
  TTraceRecord record;
  TZODAVEFieldReader r(bytes.data());
  record.DateTime = r.Double();
  const uint8_t event_type = r.Int<uint8_t>();
  // The raw byte is compared before the cast, so a value past the last enumerator never becomes a
  // TTraceEventType. The byte equal to teReply still passes; one higher gives teConnect.
  record.EventType = event_type <= static_cast<uint8_t>(teReply) ? static_cast<TTraceEventType>(event_type) : teConnect;
  record.ElapsedTime = r.Int<uint32_t>();
  record.RemoteEncryption = r.Bool();
  record.RemoteCompression = r.Int<uint8_t>();
  record.RemoteHost = r.Text(256);
  record.RemoteAddress = r.Text(256);
  record.RemotePort = r.Int<int32_t>();
  record.RemoteService = r.Text(256);
  record.RemoteUser = r.Text(256);
  record.RemoteRequestID = r.Int<uint16_t>();
  record.RemoteRequestName = r.Text(256);
  record.RemoteRequestSize = r.Int<uint32_t>();
  record.RemoteReplyResultID = r.Int<uint16_t>();
  record.RemoteReplyResultName = r.Text(256);
  record.RemoteReplySize = r.Int<uint32_t>();
  return record;
}

}  // namespace orvelle::db
