// The engine instance's session registry: the list of session components and the numbers of automatically named
// sessions.
#include <algorithm>
#include <memory>
#include <vector>

#include "db/components/engine/component_messages.h"
#include "db/components/engine/engine_instance.h"
#include "db/components/session/session.h"
#include "db/components/engine/unit_globals.h"
#include "platform/data/db_errors.h"
#include "platform/rtl/text.h"

namespace orvelle::db {

void TZODAVEEngineInstance::AddSession(TZODAVESession& session) {
  TZODAVECriticalSectionGuard guard(session_section_);
  sessions_.push_back(&session);
}

void TZODAVEEngineInstance::RemoveSession(TZODAVESession& session) {
  TZODAVECriticalSectionGuard guard(session_section_);
  auto it = std::find(sessions_.begin(), sessions_.end(), &session);
  if (it != sessions_.end()) sessions_.erase(it);
}

int TZODAVEEngineInstance::SessionCount() const {
  TZODAVECriticalSectionGuard guard(session_section_);
  return static_cast<int>(sessions_.size());
}

TZODAVESession& TZODAVEEngineInstance::GetSession(int index) const {
  TZODAVECriticalSectionGuard guard(session_section_);
  return *sessions_.at(static_cast<size_t>(index));
}

int32_t TZODAVEEngineInstance::AllocateSessionNumber() {
  TZODAVECriticalSectionGuard guard(session_section_);
  auto it = std::find(session_numbers_.begin(), session_numbers_.end(), false);
  const auto number = static_cast<int32_t>(it - session_numbers_.begin());
  if (it == session_numbers_.end()) {
    session_numbers_.push_back(true);
  } else {
    *it = true;
  }
  return number;
}

void TZODAVEEngineInstance::ReleaseSessionNumber(int32_t number) {
  if (number < 0) return;
  TZODAVECriticalSectionGuard guard(session_section_);
  if (static_cast<size_t>(number) < session_numbers_.size()) session_numbers_[static_cast<size_t>(number)] = false;
}

// Names compare with the locale-aware comparison, without case; an empty name is the default session.
TZODAVESession* TZODAVEEngineInstance::FindSession(std::string_view session_name) const {
  if (session_name.empty()) return GetDefaultSession();
  TZODAVECriticalSectionGuard guard(session_section_);
  for (TZODAVESession* session : sessions_) {
    if (rtl::AnsiSameText(session->SessionName(), session_name)) return session;
  }
  return nullptr;
}

TZODAVESession& TZODAVEEngineInstance::GetSessionByName(std::string_view session_name) const {
  TZODAVESession* session = FindSession(session_name);
  if (session == nullptr) data::DatabaseErrorFmt(kInvalidSessionNameText, {session_name});
  return *session;
}

void TZODAVEEngineInstance::GetSessionNames(rtl::StringList& list) const {
  list.BeginUpdate();
  list.Clear();
  {
    TZODAVECriticalSectionGuard guard(session_section_);
    for (const TZODAVESession* session : sessions_) list.Add(session->SessionName());
  }
  list.EndUpdate();
}

TZODAVESession& TZODAVEEngineInstance::OpenSession(std::string_view session_name) {
  TZODAVESession* session = FindSession(session_name);
  if (session == nullptr) {
    // Listed with this instance by its constructor, so the instance frees it.
    auto made = std::make_unique<TZODAVESession>();
    made->SetSessionName(session_name);
    session = made.release();
  }
  session->SetActive(true);
  return *session;
}

// Last first; a session that merely wraps an engine session handed in by the engine keeps it.
void TZODAVEEngineInstance::DeactivateSessions() {
  std::vector<TZODAVESession*> sessions;
  {
    TZODAVECriticalSectionGuard guard(session_section_);
    sessions = sessions_;
  }
  for (auto it = sessions.rbegin(); it != sessions.rend(); ++it) {
    if (!(*it)->AcquiredHandle()) (*it)->SetActive(false);
  }
}

// Last first; each session takes itself off the list as it goes.
void TZODAVEEngineInstance::FreeSessions() noexcept {
  for (;;) {
    TZODAVESession* session = nullptr;
    {
      TZODAVECriticalSectionGuard guard(session_section_);
      if (sessions_.empty()) break;
      session = sessions_.back();
    }
    delete session;
    // Should the session not have left the list, it is taken off here, so that the sweep ends.
    TZODAVECriticalSectionGuard guard(session_section_);
    if (!sessions_.empty() && sessions_.back() == session) sessions_.pop_back();
  }
}

}  // namespace orvelle::db
