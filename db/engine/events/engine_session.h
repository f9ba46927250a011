// TZODAVEEngineSession: what the engine's events know of a session: the flag that says a call from engine code into
// the application (a trigger, an error event, a server procedure) is in progress for it. The session manager
// implements it; the component layer reads the flag to allow engine calls from inside an event handler.
//
// TZODAVEInsideEngineGuard sets the flag for one scope and, on every path out of it (also when the handler raises),
// puts back what it was: a nested call leaves the flag set for the outer one.
//
// Thread safety: a session is used by one thread at a time; so is its flag.
#pragma once

namespace orvelle::db {

class TZODAVEEngineSession {
 public:
  TZODAVEEngineSession() = default;
  TZODAVEEngineSession(const TZODAVEEngineSession&) = delete;
  TZODAVEEngineSession& operator=(const TZODAVEEngineSession&) = delete;
  virtual ~TZODAVEEngineSession() = default;

  virtual bool InsideEngine() const noexcept = 0;
  // Must not raise: the guard calls it while an exception may be travelling.
  virtual void SetInsideEngine(bool value) noexcept = 0;
};

// Sets the session's inside-engine flag for one scope (nothing for a null session).
class TZODAVEInsideEngineGuard {
 public:
  explicit TZODAVEInsideEngineGuard(TZODAVEEngineSession* session) noexcept
      : session_(session), was_inside_(session != nullptr && session->InsideEngine()) {
    if (session_ != nullptr) session_->SetInsideEngine(true);
  }
  ~TZODAVEInsideEngineGuard() {
    if (session_ != nullptr && !was_inside_) session_->SetInsideEngine(false);
  }
  TZODAVEInsideEngineGuard(const TZODAVEInsideEngineGuard&) = delete;
  TZODAVEInsideEngineGuard& operator=(const TZODAVEInsideEngineGuard&) = delete;

 private:
  TZODAVEEngineSession* session_;  // Borrowed; null: nothing to do.
  bool was_inside_;                // The flag before the scope.
};

}  // namespace orvelle::db
