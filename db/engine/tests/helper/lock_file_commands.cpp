/*
 * Answers two text commands by driving a real lock manager over a fake database owner on the
 * folder. The open command builds that pair and keeps it, and the add command works on the kept
 * pair, so open must come first.
 */
#include "db/engine/tests/helper/lock_file_commands.h"

#include "db/engine/locks/database_lock_manager.h"
#include "db/engine/tests/support/database_fakes.h"
#include "db/lib/base/engine_error.h"

namespace orvelle::db {

// The lock manager is built from the owner, so owner must stay declared before locks.
struct LockFileCommands::State {
  State(TZODAVEEngineManager& engine, const std::string& folder) : owner(engine, folder), locks(owner) {
    owner.lock_manager = &locks;
  }
  engine_testing::TFakeDatabaseOwner owner;
  TZODAVEDatabaseLockManager locks;
};

LockFileCommands::LockFileCommands(TZODAVEEngineManager& engine) : engine_(engine) {}
LockFileCommands::~LockFileCommands() = default;

std::optional<std::string> LockFileCommands::Run(const std::string& command, const std::string& argument,
                                                 std::istringstream& /*in*/) {
  if (command == "lockfile-open") {
    // The old manager is destroyed before its successor is built, so two never overlap.
    state_.reset();
    state_ = std::make_unique<State>(engine_, argument);
    state_->locks.Open();
    return std::to_string(state_->locks.ReadOnly() ? 1 : 0) + " " + std::to_string(state_->locks.TableCount());
  }
  if (command == "lockfile-add") {
    if (!state_) return "E0";
    try {
      return std::to_string(state_->locks.AddTable(argument).TableID());
    } catch (const EZODAVEEngineError& e) {
      return "E" + std::to_string(e.ErrorCode());
    }
  }
  return std::nullopt;
}

}  // namespace orvelle::db
