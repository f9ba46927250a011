/*
 * Stores log records under one mutex and wakes waiting tests after each addition. Readers get
 * copies, so they can go through them while other threads keep logging.
 */
#include "support/log_capture.h"

#include <chrono>

namespace orvelle::test_support {

db::TZODAVEConfigLogFunction LogCapture::ConfigFunction() {
  return [this](uint8_t category, uint8_t event_type, std::string_view text) {
    db::TZODAVELogRecord record;
    record.Category = category;
    record.EventType = event_type;
    record.Text = std::string(text);
    Add(record);
  };
}

void LogCapture::Add(const db::TZODAVELogRecord& record) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    records_.push_back(record);
  }
  // Notified after the lock is released, so a woken waiter can take the mutex at once.
  added_.notify_all();
}

std::vector<db::TZODAVELogRecord> LogCapture::Records() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return records_;
}

std::vector<db::TZODAVELogRecord> LogCapture::OfType(db::TLogEventType type) const {
  std::vector<db::TZODAVELogRecord> found;
  // Filters a copy, so the mutex is not held during the search.
  for (const db::TZODAVELogRecord& r : Records())
    if (r.EventType == static_cast<uint8_t>(type)) found.push_back(r);
  return found;
}

size_t LogCapture::CountWith(std::string_view part) const {
  size_t n = 0;
  for (const db::TZODAVELogRecord& r : records_)
    if (r.Text.find(part) != std::string::npos) ++n;
  return n;
}

bool LogCapture::WaitFor(std::string_view part, size_t count, int seconds) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // The condition is checked before the first wait, so entries already there count. It runs with
  // the mutex held, which is why CountWith must not lock it again.
  return added_.wait_for(lock, std::chrono::seconds(seconds), [&] { return CountWith(part) >= count; });
}

size_t LogCapture::Count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return records_.size();
}

void LogCapture::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  records_.clear();
}

}  // namespace orvelle::test_support
