// IZODAVEWireHost: what a connection's worker needs of its server: the engine (signature, compressor, cipher), the
// log, the time-out, the largest message and the traffic cipher. The server manager implements it for its
// two ports; tests implement it with a fixed setting and a recorded log.
//
// Thread safety: every member is called by the workers of both ports at once; implementations guard themselves.
#pragma once

#include <cstdint>
#include <string>

#include "db/engine/codec/cipher.h"
#include "db/engine/events/log_record.h"

namespace orvelle::db {

class TZODAVEEngineManager;

// One log entry of a worker: what happened, and the client data of its connection (empty or 0 where none).
struct TZODAVEWireLogEntry {
  TLogCategory category = TLogCategory::lcInformation;
  TLogEventType event_type = TLogEventType::leNone;
  std::string text{};
  uint32_t session_handle = 0;
  uint32_t thread_id = 0;
  uint16_t request_code = 0;
  std::string user_name{};
  bool encrypted = false;
  std::string client_address{};
  std::string client_unique_id{};
  int64_t client_version = 0;  // Currency integer (4.51 = 45100).
};

class IZODAVEWireHost {
 public:
  virtual ~IZODAVEWireHost() = default;

  // The engine root of the server (borrowed; outlives every worker).
  virtual TZODAVEEngineManager& Engine() = 0;
  // Hands one entry to the server's log.
  virtual void LogEvent(const TZODAVEWireLogEntry& entry) = 0;
  // Milliseconds a connection may keep a worker waiting for a byte, both ways (the configuration's time-out).
  virtual int32_t TimeoutMs() = 0;
  // The largest message, inflated bodies included.
  virtual int32_t MaxMessageSize() = 0;
  // A cipher context of the traffic cipher of its own (keyed with the server's encryption password), for one
  // connection.
  virtual TZODAVECipherData NewEncryptionData() = 0;
};

}  // namespace orvelle::db
