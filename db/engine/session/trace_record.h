// TZODAVETraceRecord: one traced step of a remote session's traffic (a connect, reconnect or disconnect, a request
// sent, a reply received), as the remote client hands it to the session's OnTrace event while tracing is on.
// In memory: the texts hold at most what the record's byte form keeps (255 bytes each); the byte form belongs to the
// component layer, which publishes it.
#pragma once

#include <cstdint>
#include <string>

namespace orvelle::db {

struct TZODAVETraceRecord {
  double DateTime = 0;              // When it happened (local date-time).
  uint8_t EventType = 0;            // 0 connect, 1 reconnect, 2 disconnect, 3 request, 4 reply.
  uint32_t ElapsedTime = 0;         // Milliseconds the step took.
  bool RemoteEncryption = false;    // The traffic is enciphered.
  uint8_t RemoteCompression = 0;    // Compression level of the traffic.
  std::string RemoteHost{};
  std::string RemoteAddress{};
  int32_t RemotePort = 0;
  std::string RemoteService{};
  std::string RemoteUser{};
  uint16_t RemoteRequestID = 0;     // The request code.
  std::string RemoteRequestName{};  // Its REQUEST_ name.
  uint32_t RemoteRequestSize = 0;   // Bytes sent.
  uint16_t RemoteReplyResultID = 0; // The reply's result code.
  std::string RemoteReplyResultName{};
  uint32_t RemoteReplySize = 0;     // Bytes received.
};

}  // namespace orvelle::db
