// TZODAVELogRecord: one entry of the database server's log, as the engine hands it to the application's log events
// and the application hands it back, with its category (TLogCategory) and event type (TLogEventType), which the
// server stores and sends as their ordinals. In memory: the texts hold at most what the record's stored form keeps
// (Text 255 bytes, ClientAddress 60, ClientUser and ClientRequestName 30); the byte form is in log_record_layout.h.
#pragma once

#include <cstdint>
#include <string>

namespace orvelle::db {

enum class TLogCategory : uint8_t { lcInformation, lcWarning, lcError };
using enum TLogCategory;

// What an entry is about (the order is fixed: the ordinals are stored and sent).
enum class TLogEventType : uint8_t {
  leNone, leServerStart, leServerStop, leConnect, leReconnect, leDisconnect, leLogin, leLogout, leDeadSession,
  leNoSession, leAddressBlock, leMaxConnect, leInvalidLogin, leLoginDenied, leConfiguration, leScheduledEvent,
  leEncryptionMismatch, leVersionMismatch
};
using enum TLogEventType;

struct TZODAVELogRecord {
  double DateTime = 0;            // When it happened.
  uint8_t Category = 0;           // TLogCategory: information, warning, error.
  uint8_t EventType = 0;          // TLogEventType.
  std::string Text{};               // What happened.
  int64_t ServerVersion = 0;      // Engine versions as currency values (version x 10,000).
  int64_t ClientVersion = 0;
  std::string ClientAddress{};
  bool ClientEncrypted = false;
  std::string ClientUser{};
  uint16_t ClientRequest = 0;     // The request code being served.
  std::string ClientRequestName{};  // Its REQUEST_ name.
  uint32_t ClientThread = 0;
  uint32_t ClientSession = 0;
};

}  // namespace orvelle::db
