// The other user of a table in tests of locks between users: the engine's test helper (a process of its own, on a
// fault layer of its own), or the same commands run in this process on a second database or table manager, which
// must contend exactly like a process. Commands is one of the helper's command sets (tests/helper/*_commands.h:
// constructed from an engine and its fault layer, with Do(line) answering one command line). With the counts of
// the fault layer's call log that such tests compare.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/root/engine_manager.h"
#include "db/engine/tests/support/helper_process.h"
#include "db/lib/os/fault_os.h"

namespace orvelle::db::engine_testing {

template <typename Commands>
class CommandPeer {
 public:
  // REQUIRES: engine and fault (the engine's layer) outlive the peer.
  CommandPeer(bool other_process, TZODAVEEngineManager& engine, TZODAVEFaultOSLayer& fault) {
    if (other_process) {
      helper_ = std::make_unique<test_support::EngineHelperProcess>(std::vector<std::string>{"--fault"});
    } else {
      local_ = std::make_unique<Commands>(engine, &fault);
    }
  }
  std::string Do(const std::string& line) { return helper_ ? helper_->Send(line) : local_->Do(line); }
  // Ends the helper with SIGKILL (its files close, its locks go). REQUIRES: the helper is the peer.
  void Kill() { helper_->Kill(); }

 private:
  std::unique_ptr<test_support::EngineHelperProcess> helper_;  // The helper process, or
  std::unique_ptr<Commands> local_;                            // the commands run here.
};

// Runs `scenario` on Users(true), whose other user is the helper process, then on Users(false), whose other user is
// `local_user` of this process; stops at the first failure of the set-up.
template <typename Users>
void WithEachPeer(std::string_view local_user, const std::function<void(Users&)>& scenario) {
  for (const bool other_process : {true, false}) {
    SCOPED_TRACE(other_process ? std::string("other user: the helper process")
                               : "other user: " + std::string(local_user) + " of this process");
    Users users(other_process);
    if (::testing::Test::HasFailure()) return;
    scenario(users);
  }
}

// Lock attempts on the data-file byte of `record` in the files whose path ends with `data_file`, in the log.
inline int RecordLockAttempts(const TZODAVEFaultOSLayer& fault, const TZODAVELockLayout& layout,
                              std::string_view data_file, int32_t record) {
  const uint64_t byte = layout.RecordLockByte - static_cast<uint64_t>(record);
  int attempts = 0;
  for (const TZODAVEOSCallRecord& call : fault.CallLog()) {
    attempts += call.kind == TZODAVEOSCall::kLock && call.path.ends_with(data_file) &&
                static_cast<uint64_t>(call.offset) == byte;
  }
  return attempts;
}

// Sleeps in the log.
inline int LoggedSleeps(const TZODAVEFaultOSLayer& fault) {
  int sleeps = 0;
  for (const TZODAVEOSCallRecord& call : fault.CallLog()) sleeps += call.kind == TZODAVEOSCall::kSleep;
  return sleeps;
}

}  // namespace orvelle::db::engine_testing
