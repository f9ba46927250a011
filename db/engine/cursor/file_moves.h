// TZODAVEFileMoves: the renames of one replacement of files, kept so that a failure can take them back.
//
// Renames go through the engine's file registry in one store and never replace an existing file. TakeBack renames
// back, the last first, and never raises: a file that cannot go back stays where it is, and the first error is
// the one the caller reports.
// Thread safety: one replacement's object, used by its thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/engine/root/engine_manager.h"

namespace orvelle::db {

class TZODAVEFileMoves {
 public:
  // REQUIRES: engine outlives this object.
  TZODAVEFileMoves(TZODAVEEngineManager& engine, TZODAVEFileStore store) : engine_(engine), store_(store) {}
  TZODAVEFileMoves(const TZODAVEFileMoves&) = delete;
  TZODAVEFileMoves& operator=(const TZODAVEFileMoves&) = delete;

  // Renames `from` to `to`: 0, or the engine error code (nothing recorded).
  uint16_t Move(const std::string& from, const std::string& to) {
    const int32_t result = engine_.RenameFile(from, store_, to);
    if (result != 0) return static_cast<uint16_t>(-result);
    done_.push_back({from, to});
    return 0;
  }
  // Renames back what was renamed, the last first. Never raises.
  void TakeBack() noexcept {
    while (!done_.empty()) {
      try {
        engine_.RenameFile(done_.back().to, store_, done_.back().from);
      } catch (...) {  // NOLINT(bugprone-empty-catch): the first error is the one to report.
      }
      done_.pop_back();
    }
  }

 private:
  struct Done {
    std::string from;
    std::string to;
  };
  TZODAVEEngineManager& engine_;  // Borrowed.
  TZODAVEFileStore store_;        // Where the files live.
  std::vector<Done> done_;        // The renames done, in order.
};

}  // namespace orvelle::db
