/*
 * Builds trace records and hands them to the session's trace handler. BaseTraceRecord fills in the
 * time and connection settings, the caller adds request or reply details, and DeliverTrace
 * shortens the texts and passes the record on.
 */
#include "db/engine/remote/remote_trace.h"

#include <string>

#include "db/engine/session/session_manager.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/text.h"

namespace orvelle::db {

namespace {

// The longest text a trace record's byte form keeps.
constexpr size_t kTraceTextBytes = 255;

void Cut(std::string& text) {
  if (text.size() > kTraceTextBytes) text = rtl::CutAtCharBoundary(text, kTraceTextBytes);
}

}  // namespace

TZODAVETraceRecord BaseTraceRecord(const TZODAVESessionManager& session, uint8_t event_type, uint32_t elapsed_ms) {
  const TZODAVERemoteConnection& connection = session.RemoteConnection();
  TZODAVETraceRecord record;
  record.DateTime = rtl::Now();
  record.EventType = event_type;
  record.ElapsedTime = elapsed_ms;
  record.RemoteEncryption = session.IsEncrypted();
  record.RemoteCompression = connection.Compression;
  record.RemoteHost = connection.Host;
  record.RemoteAddress = connection.Address;
  record.RemotePort = connection.Port;
  record.RemoteService = connection.Service;
  record.RemoteUser = connection.UserName;
  return record;
}

// The cuts change the caller's own record. They sit inside the try because an exception leaving a
// noexcept function would end the process.
void DeliverTrace(TZODAVESessionManager& session, TZODAVETraceRecord& record) noexcept {
  try {
    Cut(record.RemoteHost);
    Cut(record.RemoteAddress);
    Cut(record.RemoteService);
    Cut(record.RemoteUser);
    Cut(record.RemoteRequestName);
    Cut(record.RemoteReplyResultName);
    session.DoTrace(record);
  } catch (...) {
    // A failing trace handler does not stop the traffic.
  }
}

uint32_t ElapsedSince(std::chrono::steady_clock::time_point start) {
  // Part milliseconds are dropped, so 1.9 ms gives 1, and the 32-bit result wraps after about 49.7
  // days.
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace orvelle::db
