// The hand-over of the process's one engine manager to the engine.
//
// The dataset components' engine instance creates the engine manager, hands it over here when it is made and
// withdraws it when it is destroyed (until those components exist, start-up code and test fixtures do the same).
// From the hand-over to the withdrawal GetEngineManager returns it, and it serves as the runtime library's engine
// services (db/lib/base/engine_services.h); before and after, GetEngineManager returns null and the runtime library
// uses its default services.
// Thread safety: the pointer is atomic; hand over before other threads use the engine and withdraw after they
// stopped.
#pragma once

#include "db/engine/root/engine_manager.h"

namespace orvelle::db {

// The engine manager handed over, or null.
TZODAVEEngineManager* GetEngineManager() noexcept;

// REQUIRES: no engine manager is handed over.
void InstallEngineManager(TZODAVEEngineManager& manager);
// Withdraws `manager` (and its services) if it is the one handed over.
void WithdrawEngineManager(TZODAVEEngineManager& manager) noexcept;

// Hands an engine manager over for one scope.
class TZODAVEEngineManagerHandOver {
 public:
  explicit TZODAVEEngineManagerHandOver(TZODAVEEngineManager& manager) : manager_(manager) {
    InstallEngineManager(manager_);
  }
  ~TZODAVEEngineManagerHandOver() { WithdrawEngineManager(manager_); }
  TZODAVEEngineManagerHandOver(const TZODAVEEngineManagerHandOver&) = delete;
  TZODAVEEngineManagerHandOver& operator=(const TZODAVEEngineManagerHandOver&) = delete;

 private:
  TZODAVEEngineManager& manager_;  // Borrowed; outlives the hand-over.
};

}  // namespace orvelle::db
