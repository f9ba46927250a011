// FlagScope: sets a flag for the life of a scope and clears it on every path (a re-entrance guard).
//
// Not thread-safe: the flag belongs to one cursor on its caller's thread.
#pragma once

namespace orvelle::db {

class FlagScope {
 public:
  explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~FlagScope() { flag_ = false; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;  // The flag set for the scope's life (borrowed).
};

}  // namespace orvelle::db
