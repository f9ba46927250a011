// What the server's tests share: a log that keeps every entry the server writes, so that a test can wait for and
// look at them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/events/log_record.h"
#include "db/server/config/server_configuration.h"

namespace orvelle::test_support {

// Collects log entries from any thread. Thread-safe.
class LogCapture {
 public:
  // The configuration's log function, writing into this capture (which must outlive it).
  db::TZODAVEConfigLogFunction ConfigFunction();
  // Adds a whole record (the engine's server log event).
  void Add(const db::TZODAVELogRecord& record);

  std::vector<db::TZODAVELogRecord> Records() const;
  // The entries of one event type.
  std::vector<db::TZODAVELogRecord> OfType(db::TLogEventType type) const;
  // Waits up to `seconds` until `count` entries whose text contains `part` exist; true when they do.
  bool WaitFor(std::string_view part, size_t count = 1, int seconds = 30) const;
  size_t Count() const;
  void Clear();

 private:
  size_t CountWith(std::string_view part) const;  // REQUIRES: mutex_ held.

  mutable std::mutex mutex_;              // Guards records_.
  mutable std::condition_variable added_; // Notified at each Add.
  std::vector<db::TZODAVELogRecord> records_; // Every entry so far.
};

}  // namespace orvelle::test_support
