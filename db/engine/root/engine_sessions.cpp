// The engine's list of sessions.
#include "db/engine/root/engine_manager.h"
#include "db/engine/session/session_manager.h"

namespace orvelle::db {

// Adds, removes and counts sessions in one owning list, each access under session_section_. A
// session is constructed before the lock is taken.
TZODAVESessionManager& TZODAVEEngineManager::StartSession() {
  auto session = std::make_unique<TZODAVESessionManager>(*this);
  TZODAVECriticalSectionGuard guard(session_section_);
  // Until release runs, the unique_ptr frees the session if Add throws.
  session_list_.Add(session.get());
  return *session.release();
}

void TZODAVEEngineManager::CloseSession(TZODAVESessionManager& session) {
  TZODAVECriticalSectionGuard guard(session_section_);
  session_list_.Remove(&session);
}

int32_t TZODAVEEngineManager::SessionCount() {
  TZODAVECriticalSectionGuard guard(session_section_);
  return session_list_.Count();
}

}  // namespace orvelle::db
