/*
 * Fills the file actions and attributes for posix_spawn step by step. Each step runs only while
 * error_ is 0, so the first failure is kept and the rest are skipped. The destructor releases just
 * the objects whose initialisation succeeded.
 */
#include "platform/desktop/child_setup.h"

#include <signal.h>

namespace orvelle::desktop {

ChildSetup::ChildSetup(int stdin_fd) {
  error_ = ::posix_spawn_file_actions_init(&actions_);
  actions_made_ = error_ == 0;
  if (error_ == 0) {
    error_ = ::posix_spawnattr_init(&attributes_);
    attributes_made_ = error_ == 0;
  }
  // The actions run in order: standard input is put in place before everything above 2 is closed.
  if (error_ == 0 && stdin_fd >= 0) error_ = ::posix_spawn_file_actions_adddup2(&actions_, stdin_fd, 0);
  if (error_ == 0) error_ = ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  if (error_ == 0) error_ = ::posix_spawnattr_setsigdefault(&attributes_, &all);
  if (error_ == 0) error_ = ::posix_spawnattr_setsigmask(&attributes_, &none);
  if (error_ == 0) {
    // posix_spawn ignores the two signal sets stored above unless these flags are set.
    error_ = ::posix_spawnattr_setflags(&attributes_,
                                        static_cast<short>(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));
  }
}

ChildSetup::~ChildSetup() {
  if (attributes_made_) ::posix_spawnattr_destroy(&attributes_);
  if (actions_made_) ::posix_spawn_file_actions_destroy(&actions_);
}

}  // namespace orvelle::desktop
