#include "db/components/engine/record_layouts.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "db/lib/base/little_endian.h"
#include "platform/rtl/text.h"

namespace orvelle::db {

namespace {

// Writes `text` as a length-prefixed text of `width` bytes at `dest` (zero-filled beforehand).
void PutShortString(uint8_t* dest, int width, std::string_view text) {
  const std::string cut = rtl::CutAtCharBoundary(text, static_cast<size_t>(width - 1));
  dest[0] = static_cast<uint8_t>(cut.size());
  std::memcpy(dest + 1, cut.data(), cut.size());
}

std::string GetShortString(const uint8_t* source, int width) {
  const size_t length = std::min<size_t>(source[0], static_cast<size_t>(width - 1));
  return std::string(reinterpret_cast<const char*>(source + 1), length);
}

// A cursor over a record's bytes that packs or unpacks the fields in order.
class TFieldWriter {
 public:
  explicit TFieldWriter(uint8_t* bytes) : p_(bytes) {}
  void Double(double v) { PutLittleEndianDouble(p_, v); p_ += 8; }
  template <class T>
  void Int(T v) { PutLittleEndian<T>(p_, v); p_ += sizeof(T); }
  void Bool(bool v) { *p_++ = v ? 1 : 0; }
  void Text(std::string_view v, int width) { PutShortString(p_, width, v); p_ += width; }

 private:
  uint8_t* p_;  // The next field's first byte.
};

class TFieldReader {
 public:
  explicit TFieldReader(const uint8_t* bytes) : p_(bytes) {}
  double Double() { const double v = GetLittleEndianDouble(p_); p_ += 8; return v; }
  template <class T>
  T Int() { const T v = GetLittleEndian<T>(p_); p_ += sizeof(T); return v; }
  bool Bool() { return *p_++ != 0; }
  std::string Text(int width) { std::string v = GetShortString(p_, width); p_ += width; return v; }

 private:
  const uint8_t* p_;  // The next field's first byte.
};

}  // namespace

std::array<uint8_t, kLogRecordSize> PackLogRecord(const TLogRecord& record) {
  std::array<uint8_t, kLogRecordSize> bytes{};
  TFieldWriter w(bytes.data());
  w.Double(record.DateTime);
  w.Int<uint8_t>(record.Category);
  w.Int<uint8_t>(record.EventType);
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

TLogRecord UnpackLogRecord(const std::array<uint8_t, kLogRecordSize>& bytes) {
  TLogRecord record;
  TFieldReader r(bytes.data());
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

std::array<uint8_t, kTraceRecordSize> PackTraceRecord(const TTraceRecord& record) {
  std::array<uint8_t, kTraceRecordSize> bytes{};
  TFieldWriter w(bytes.data());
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
  TFieldReader r(bytes.data());
  record.DateTime = r.Double();
  const uint8_t event_type = r.Int<uint8_t>();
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
