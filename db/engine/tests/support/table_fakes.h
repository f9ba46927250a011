// Stand-ins for the table and the cursor around a table file in tests of the block cache and the table files, and
// the error code of an engine error an action raises.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/files/buffered_file_seams.h"
#include "db/lib/base/engine_error.h"

namespace orvelle::db::engine_testing {

// A table with settable state. Its cipher adds `key` to every byte (0: plain), so that a test sees which bytes
// were enciphered and a wrong key reads garbage.
class TFakeTableOwner final : public TZODAVEBufferedFileOwner {
 public:
  TFakeTableOwner(std::string table_name = "table", std::string database_name = "db")
      : table_name_(std::move(table_name)), database_name_(std::move(database_name)) {}

  std::string TableName() const override { return table_name_; }
  std::string ProperDatabaseName() const override { return database_name_; }
  void Encrypt(uint8_t* buffer, int32_t size) override {
    for (int32_t i = 0; i < size; ++i) buffer[i] = static_cast<uint8_t>(buffer[i] + key);
  }
  void Decrypt(uint8_t* buffer, int32_t size) override {
    for (int32_t i = 0; i < size; ++i) buffer[i] = static_cast<uint8_t>(buffer[i] - key);
  }
  void VerifyDigest(const TMD5Digest&) override { ++digest_checks; }
  bool WrittenTo() const override { return written_to; }
  void SetWrittenTo(bool value) override { written_to = value; }
  bool InTransaction() const override { return in_transaction; }
  bool ForceBufferFlush() const override { return force_flush; }
  bool StrictChangeDetection() const override { return strict; }

  uint8_t key = 0;
  int digest_checks = 0;
  bool written_to = false;
  bool in_transaction = false;
  bool force_flush = false;
  bool strict = false;

 private:
  std::string table_name_;
  std::string database_name_;
};

// A cursor that reads ahead `read_ahead` records, reports `table_changed` from the lazy read lock, and keeps the
// log lines it is given.
class TFakeCursor final : public TZODAVEBufferCursor {
 public:
  bool ReadLockTableNoSync() override {
    ++lock_calls;
    return table_changed;
  }
  int32_t GetReadAheadCount(int32_t, uint8_t) override { return read_ahead; }
  int32_t GetBlobReadAheadCount(int32_t max_blocks) override { return max_blocks; }
  void DoLog(std::string_view message) override { lines.emplace_back(message); }

  int32_t read_ahead = 1;
  bool table_changed = false;
  int lock_calls = 0;
  std::vector<std::string> lines;
};

// The code of the engine error `action` raises; 0 when it raises none.
inline uint16_t EngineErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EZODAVEEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

}  // namespace orvelle::db::engine_testing
