// Stand-ins for the database and the session around table and lock managers in tests, until the database and
// session managers exist (and later for tests that want settable state without them).
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/engine/codec/password.h"
#include "db/engine/database/database_owner.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/os/os_layer.h"
#include "platform/rtl/string_list.h"

namespace orvelle::db::engine_testing {

// A session with settable settings and a real password list (passwords enciphered by the engine's cipher).
// on_ask answers AskForPassword (it may call AddPassword); without one AskForPassword is false.
class TFakeSessionOwner final : public TZODAVESessionOwner {
 public:
  explicit TFakeSessionOwner(TZODAVEEngineManager& engine) : engine_(engine) {}

  TZODAVEEngineManager& Engine() override { return engine_; }
  bool IsServer() const override { return is_server; }
  uint16_t ProgressPercent() const override { return progress_percent; }
  bool IsRemote() const override { return is_remote; }
  bool Connected() const override { return false; }
  bool ForceBufferFlush() const override { return force_buffer_flush; }
  bool StrictChangeDetection() const override { return strict_change_detection; }
  uint8_t LockRetries() const override { return lock_retries; }
  uint16_t LockWait() const override { return lock_wait; }
  TZODAVESessionManager* SessionManager() override { return nullptr; }

  void AddPassword(std::string_view password) override {
    if (password.empty() || GetDataPassword(password) != nullptr) return;
    auto entry = std::make_unique<TZODAVEPassword>(engine_);
    entry->Initialize(password);
    passwords_.push_back(std::move(entry));
  }
  TZODAVEPassword* GetDataPassword(std::string_view password) override {
    for (auto& entry : passwords_) {
      if (entry->ComparePassword(password)) return entry.get();
    }
    return nullptr;
  }
  TZODAVEPassword* CheckForDigest(const TMD5Digest& digest) override {
    for (auto& entry : passwords_) {
      if (entry->CompareDigest(digest)) return entry.get();
    }
    return nullptr;
  }
  void DoRemoveCursor(TZODAVEDatabaseCursor& /*cursor*/) override { ++members_removed; }
  void DoRemoveStatementManager(TZODAVEDatabaseStatement& /*statement_manager*/) override { ++members_removed; }
  bool AskForPassword() override {
    ++questions;
    return on_ask ? on_ask(*this) : false;
  }

  bool is_server = false;
  bool is_remote = false;  // Only for the remote branches' refusal: a fake has no connection.
  uint16_t progress_percent = 5;
  bool force_buffer_flush = false;
  bool strict_change_detection = false;
  uint8_t lock_retries = 15;
  uint16_t lock_wait = 100;
  int questions = 0;  // AskForPassword calls so far.
  int members_removed = 0;  // DoRemoveCursor and DoRemoveStatementManager calls so far.
  std::function<bool(TFakeSessionOwner&)> on_ask;

 private:
  TZODAVEEngineManager& engine_;                          // Builds the passwords' cipher contexts (borrowed).
  std::vector<std::unique_ptr<TZODAVEPassword>> passwords_;  // In the order added; never removed.
};

// The test helper's "...-settings <retries> <wait ms> <strict 0/1> <lock time-out s>": the session's LockRetries,
// LockWait and StrictChangeDetection from `retries` and the words read from `rest`, and the engine's three lock-file
// time-outs.
inline void ApplyLockSettings(TFakeSessionOwner& session, TZODAVEEngineManager& engine, const std::string& retries,
                              std::istream& rest) {
  int wait = 0, strict = 0, timeout = 0;
  rest >> wait >> strict >> timeout;
  session.lock_retries = static_cast<uint8_t>(std::stoi(retries));
  session.lock_wait = static_cast<uint16_t>(wait);
  session.strict_change_detection = strict != 0;
  engine.Settings().ReadLockTimeout = engine.Settings().WriteLockTimeout = engine.Settings().TransLockTimeout =
      static_cast<uint16_t>(timeout);
}

// A database in a folder (or in memory) with settable modes. Its table names are the data files the engine's
// layer lists in the folder, or, in memory, `memory_tables`. The lock manager is whatever the test sets.
class TFakeDatabaseOwner final : public TZODAVEDatabaseOwner {
 public:
  // REQUIRES: engine outlives this object. directory ends with "/" (or is empty in memory).
  TFakeDatabaseOwner(TZODAVEEngineManager& engine, std::string directory, bool in_memory = false)
      : engine_(engine), session_(engine), directory_(std::move(directory)), in_memory_(in_memory) {}

  TZODAVEEngineManager& Engine() override { return engine_; }
  TZODAVESessionOwner& Session() override { return session_; }
  TFakeSessionOwner& FakeSession() { return session_; }
  std::string Directory() const override { return directory_; }
  bool InMemory() const override { return in_memory_; }
  bool ReadOnly() const override { return read_only; }
  bool KeepTablesOpen() const override { return keep_tables_open; }
  std::string ProperDatabaseName() const override {
    if (directory_.empty()) return "Memory";
    return directory_.substr(0, directory_.size() - 1);
  }
  void ListTableNames(rtl::StringList& names) override {
    names.Clear();
    if (in_memory_) {
      for (const auto& name : memory_tables) names.Add(name);
      return;
    }
    engine_.OSLayer().ListFiles(names, directory_ + "*" + engine_.Settings().DataExtension, false);
  }
  TZODAVEDatabaseLockManager* LockManager() override { return lock_manager; }

  bool read_only = false;
  bool keep_tables_open = false;
  std::vector<std::string> memory_tables;
  TZODAVEDatabaseLockManager* lock_manager = nullptr;  // Borrowed; null: no lock file (remote form).

 private:
  TZODAVEEngineManager& engine_;
  TFakeSessionOwner session_;
  std::string directory_;
  bool in_memory_;
};

}  // namespace orvelle::db::engine_testing
