// What every program this layer starts gets, as posix_spawn's file actions and attributes in one owner.
//
// The child keeps only descriptors 0-2: no database file, socket or pipe of this process stays open in it; a
// caller may give it another standard input. Its signals start as a fresh program expects them: every signal's
// action at its default (this process ignores SIGPIPE, which a started program would inherit) and none blocked.
#pragma once

#include <spawn.h>

namespace orvelle::desktop {

class ChildSetup {
 public:
  // `stdin_fd` >= 0 becomes the child's standard input.
  explicit ChildSetup(int stdin_fd = -1);
  ~ChildSetup();
  ChildSetup(const ChildSetup&) = delete;
  ChildSetup& operator=(const ChildSetup&) = delete;

  // 0 when the setup is complete, else the error number that prevented it (then do not spawn).
  int error() const { return error_; }

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attributes_{};
  bool actions_made_ = false;
  bool attributes_made_ = false;
  int error_ = 0;
};

}  // namespace orvelle::desktop
