// The process-wide pointer to the engine manager.
#include "db/engine/root/engine_access.h"

#include <atomic>
#include <cassert>

#include "db/lib/base/engine_services.h"

namespace orvelle::db {

namespace {
// Publishes one engine manager through an atomic pointer and points the runtime library's services
// at the same object, so installing and withdrawing change both.
std::atomic<TZODAVEEngineManager*> handed_over{nullptr};  // The engine manager, or null.
}  // namespace

TZODAVEEngineManager* GetEngineManager() noexcept { return handed_over.load(); }

void InstallEngineManager(TZODAVEEngineManager& manager) {
  [[maybe_unused]] TZODAVEEngineManager* previous = handed_over.exchange(&manager);
  // The exchange above runs even where NDEBUG removes this check.
  assert(previous == nullptr || previous == &manager);
  InstallEngineServices(&manager);
}

void WithdrawEngineManager(TZODAVEEngineManager& manager) noexcept {
  TZODAVEEngineManager* expected = &manager;
  // A manager that is not the current one leaves pointer and services untouched.
  if (!handed_over.compare_exchange_strong(expected, nullptr)) return;
  if (&GetEngineServices() == &manager) InstallEngineServices(nullptr);
}

}  // namespace orvelle::db
