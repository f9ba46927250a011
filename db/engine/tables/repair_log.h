// TZODAVERepairLog: the findings of a table file's header repair, one line each through the cursor's log handler:
// the text alone when only verifying, the text with its repair suffix otherwise.
//
// Not thread-safe: one repair run.
#pragma once

#include <string>
#include <string_view>

#include "db/engine/files/buffered_file_seams.h"

namespace orvelle::db {

class TZODAVERepairLog {
 public:
  // cursor may be null (nothing is logged, findings are still counted).
  TZODAVERepairLog(TZODAVEBufferCursor* cursor, bool verify_only) : cursor_(cursor), verify_only_(verify_only) {}
  // Logs a finding: the text, plus `suffix` when repairing.
  void Line(const std::string& text, std::string_view suffix = ", error fixed") {
    found_ = true;
    if (cursor_ != nullptr) cursor_->DoLog(verify_only_ ? text : text + std::string(suffix));
  }
  bool Found() const { return found_; }
  bool Repair() const { return !verify_only_; }

 private:
  TZODAVEBufferCursor* cursor_;  // Receives the lines (borrowed; may be null).
  bool verify_only_;             // Report only.
  bool found_ = false;           // Anything was logged.
};

}  // namespace orvelle::db
