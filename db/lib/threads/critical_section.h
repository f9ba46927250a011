// TZODAVECriticalSection: a re-entrant mutual-exclusion lock.
//
// A thread that holds the section may enter it again and must leave it as often as it entered. Thread-safe; must not
// be destroyed while held. TZODAVECriticalSectionGuard enters for one scope.
#pragma once

#include <mutex>

#include "db/lib/base/base_object.h"

namespace orvelle::db {

class TZODAVECriticalSection : public TZODAVEBaseObject {
 public:
  TZODAVECriticalSection() = default;

  // Blocks until the calling thread holds the section (at once when it already holds it).
  void Enter();
  // REQUIRES: the calling thread holds the section.
  void Leave();

 private:
  std::recursive_mutex FHandle;  // The lock; counts recursion per thread.
};

class TZODAVECriticalSectionGuard {
 public:
  explicit TZODAVECriticalSectionGuard(TZODAVECriticalSection& section) : section_(section) { section_.Enter(); }
  ~TZODAVECriticalSectionGuard() { section_.Leave(); }
  TZODAVECriticalSectionGuard(const TZODAVECriticalSectionGuard&) = delete;
  TZODAVECriticalSectionGuard& operator=(const TZODAVECriticalSectionGuard&) = delete;

 private:
  TZODAVECriticalSection& section_;  // Borrowed; outlives the guard.
};

}  // namespace orvelle::db
