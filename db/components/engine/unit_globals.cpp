#include "db/components/engine/unit_globals.h"

#include <atomic>

#include "db/components/engine/engine_component.h"
#include "db/components/engine/engine_error.h"
#include "db/components/session/session.h"
#include "db/engine/errors/raise_hook.h"

namespace orvelle::db {

namespace {

// The three globals; plain pointers, so nothing is constructed before the initialisation.
std::atomic<TZODAVEEngine*> unit_engine{nullptr};             // Owned from initialisation to finalisation.
std::atomic<TZODAVEEngineInstance*> unit_instance{nullptr};   // Owned by the engine components.
std::atomic<TZODAVESession*> unit_default_session{nullptr};   // Owned by the instance.

}  // namespace

void InitializeDatabaseComponents() {
  SetEngineErrorFactory(&MakeComponentEngineError);
  unit_engine.store(new TZODAVEEngine(nullptr));
  // Listed with the instance, which frees it.
  auto* default_session = new TZODAVESession(nullptr);
  default_session->SetSessionName(kDefaultSessionName);
  unit_default_session.store(default_session);
}

void FinalizeDatabaseComponents() noexcept {
  TZODAVEEngine* engine = unit_engine.exchange(nullptr);
  delete engine;
  unit_default_session.store(nullptr);
  SetEngineErrorFactory(nullptr);
}

TZODAVEEngine* GetEngine() noexcept { return unit_engine.load(); }
TZODAVEEngineInstance* GetEngineInstance() noexcept { return unit_instance.load(); }
TZODAVESession* GetDefaultSession() noexcept { return unit_default_session.load(); }

void SetEngineInstance(TZODAVEEngineInstance* instance) noexcept { unit_instance.store(instance); }
void SetDefaultSession(TZODAVESession* session) noexcept { unit_default_session.store(session); }

}  // namespace orvelle::db
