// The server log record's byte form.
#include "db/engine/events/log_record_layout.h"

#include "db/engine/events/packed_fields.h"

namespace orvelle::db {

// Turns a log record into its fixed 416 bytes and back, moving one cursor through the fields in
// the same order both ways. The cursor checks no bounds or field types, so a change of order or
// width must be made in both functions and in kLogRecordSize.
std::array<uint8_t, kLogRecordSize> PackLogRecord(const TZODAVELogRecord& record) {
  // Zeroed because a short text writes just its length byte and characters, leaving the rest of
  // its width untouched.
  std::array<uint8_t, kLogRecordSize> bytes{};
  TZODAVEFieldWriter w(bytes.data());
  w.Double(record.DateTime);
  w.Int<uint8_t>(record.Category);
  w.Int<uint8_t>(record.EventType);
  // The width includes the length byte: 256 holds 255 bytes of text and moves the cursor from 10
  // to 266.
  w.Text(record.Text, 256);
  w.Int<int64_t>(record.ServerVersion);
  w.Int<int64_t>(record.ClientVersion);
  w.Text(record.ClientAddress, 61);
  w.Bool(record.ClientEncrypted);
  w.Text(record.ClientUser, 31);
  w.Int<uint16_t>(record.ClientRequest);
  w.Text(record.ClientRequestName, 31);
  w.Int<uint32_t>(record.ClientThread);
  w.Int<uint32_t>(record.ClientSession);
  return bytes;
}

TZODAVELogRecord UnpackLogRecord(const std::array<uint8_t, kLogRecordSize>& bytes) {
  TZODAVELogRecord record;
  TZODAVEFieldReader r(bytes.data());
  record.DateTime = r.Double();
  record.Category = r.Int<uint8_t>();
  record.EventType = r.Int<uint8_t>();
  record.Text = r.Text(256);
  record.ServerVersion = r.Int<int64_t>();
  record.ClientVersion = r.Int<int64_t>();
  record.ClientAddress = r.Text(61);
  record.ClientEncrypted = r.Bool();
  record.ClientUser = r.Text(31);
  record.ClientRequest = r.Int<uint16_t>();
  record.ClientRequestName = r.Text(31);
  record.ClientThread = r.Int<uint32_t>();
  record.ClientSession = r.Int<uint32_t>();
  return record;
}

}  // namespace orvelle::db
