// The test helper's commands for a database lock file (protocol in tests/support/helper_process.h):
//   lockfile-open <folder>          -> "<ReadOnly 0/1> <table count>"   (a lock manager on the folder, ending "/")
//   lockfile-add <name>             -> "<TableID>" or "E<engine error code>"
#pragma once

#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace orvelle::db {

class TZODAVEEngineManager;

class LockFileCommands {
 public:
  explicit LockFileCommands(TZODAVEEngineManager& engine);
  ~LockFileCommands();
  LockFileCommands(const LockFileCommands&) = delete;
  LockFileCommands& operator=(const LockFileCommands&) = delete;

  // The answer to `command` with its first argument `argument` (any further ones follow in `in`), or nullopt when
  // it is not one of these commands.
  std::optional<std::string> Run(const std::string& command, const std::string& argument, std::istringstream& in);

 private:
  struct State;
  TZODAVEEngineManager& engine_;  // The helper's engine (borrowed).
  std::unique_ptr<State> state_;  // The database and its lock manager once opened.
};

}  // namespace orvelle::db
