// The engine instance's session registry: the list of session components and the numbers of automatically named
// sessions.
#include <algorithm>

#include "db/components/component_messages.h"
#include "db/components/engine_instance.h"
#include "platform/data/db_errors.h"

namespace orvelle::db {

// The list keeps the session's address, not a copy, so a session must be taken out with
// RemoveSession before it is destroyed. Duplicates are not checked: a session added twice is
// listed and counted twice.
void TZODAVEEngineInstance::AddSession(TZODAVESession& session) {
  TZODAVECriticalSectionGuard guard(session_section_);
  sessions_.push_back(&session);
}

// Erases the first entry with this address; a session that is not listed is ignored. The later
// entries move down one place, so an index obtained before the call may then name a different
// session or none.
void TZODAVEEngineInstance::RemoveSession(TZODAVESession& session) {
  TZODAVECriticalSectionGuard guard(session_section_);
  auto it = std::find(sessions_.begin(), sessions_.end(), &session);
  if (it != sessions_.end()) sessions_.erase(it);
}

// The count holds only for the moment the lock is held. A caller that loops up to it, as
// ComponentSessionOf does, takes the lock again for each GetSession call.
int TZODAVEEngineInstance::SessionCount() const {
  TZODAVECriticalSectionGuard guard(session_section_);
  return static_cast<int>(sessions_.size());
}

// The lock covers the look-up, not the use of the returned reference, so the caller must know that
// the session outlives that use. A bad index raises std::out_of_range from at(); a negative one is
// caught too, because the cast turns it into a huge size_t.
TZODAVESession& TZODAVEEngineInstance::GetSession(int index) const {
  TZODAVECriticalSectionGuard guard(session_section_);
  return *sessions_.at(static_cast<size_t>(index));
}

// Hands out the lowest free number, where a number is an index into session_numbers_ and true
// means taken. With {true, false, true} the search stops at index 1 and returns 1; with {true,
// true, true} nothing is free, so the vector grows by one and 3 is returned.
int32_t TZODAVEEngineInstance::AllocateSessionNumber() {
  TZODAVECriticalSectionGuard guard(session_section_);
  auto it = std::find(session_numbers_.begin(), session_numbers_.end(), false);
  // Computed before push_back, which may reallocate the vector and invalidate the iterator. When
  // no slot is free the distance equals the old size, which is exactly the index the new element
  // gets.
  const auto number = static_cast<int32_t>(it - session_numbers_.begin());
  if (it == session_numbers_.end()) {
    session_numbers_.push_back(true);
  } else {
    *it = true;
  }
  return number;
}

// Marks the number free for the next AllocateSessionNumber; the vector itself never shrinks, so
// the other numbers keep their slots. Negative numbers and numbers beyond the vector are ignored.
// Release a number once only: after it has been handed out again, a second release would free it
// under its new holder.
void TZODAVEEngineInstance::ReleaseSessionNumber(int32_t number) {
  if (number < 0) return;
  TZODAVECriticalSectionGuard guard(session_section_);
  if (static_cast<size_t>(number) < session_numbers_.size()) session_numbers_[static_cast<size_t>(number)] = false;
}

// The registry's look-ups and the sweeps over the session components come with the session component.
TZODAVESession* TZODAVEEngineInstance::FindSession(std::string_view /*session_name*/) const { return nullptr; }

// Turns FindSession's null into a database error that carries the name, so callers get a reference
// and need no null check. The dereference below relies on DatabaseErrorFmt raising instead of
// returning.
TZODAVESession& TZODAVEEngineInstance::GetSessionByName(std::string_view session_name) const {
  TZODAVESession* session = FindSession(session_name);
  if (session == nullptr) data::DatabaseErrorFmt(kInvalidSessionNameText, {session_name});
  return *session;
}

void TZODAVEEngineInstance::GetSessionNames(rtl::StringList& list) const { list.Clear(); }

TZODAVESession& TZODAVEEngineInstance::OpenSession(std::string_view session_name) {
  return GetSessionByName(session_name);
}

void TZODAVEEngineInstance::DeactivateSessions() {}

void TZODAVEEngineInstance::FreeSessions() noexcept {}

}  // namespace orvelle::db
