// The trace records of a remote session's traffic (session/trace_record.h), as the client hands them to OnTrace
// while the session's Tracing is on: a record carries the step's kind, its time and the connection's settings;
// request and reply records add their code, name and size.
//
// Texts are cut at 255 bytes on a character boundary. DeliverTrace swallows what OnTrace raises.
// Thread safety: called by whoever holds the session's request lock (or connects).
#pragma once

#include <chrono>
#include <cstdint>

#include "db/engine/session/trace_record.h"

namespace orvelle::db {

class TZODAVESessionManager;

inline constexpr uint8_t kTraceConnect = 0;
inline constexpr uint8_t kTraceReconnect = 1;
inline constexpr uint8_t kTraceDisconnect = 2;
inline constexpr uint8_t kTraceRequest = 3;
inline constexpr uint8_t kTraceReply = 4;

// A record of `event_type` with the time now, the elapsed milliseconds and the session's connection settings.
TZODAVETraceRecord BaseTraceRecord(const TZODAVESessionManager& session, uint8_t event_type, uint32_t elapsed_ms);
// Cuts the record's texts to 255 bytes and calls the session's OnTrace; never raises.
void DeliverTrace(TZODAVESessionManager& session, TZODAVETraceRecord& record) noexcept;
// Milliseconds since `start` on the monotonic clock.
uint32_t ElapsedSince(std::chrono::steady_clock::time_point start);

}  // namespace orvelle::db
