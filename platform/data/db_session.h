// IDBSession: what a database session offers the framework's password dialog, and the registration of that dialog.
//
// A session that opens password-protected databases keeps a list of passwords. When a database asks for one the
// session may show the registered dialog, which adds (or removes) passwords through this interface and answers
// whether the session should try again. The desktop registers its dialog at start-up; without one, sessions answer
// that no password was given.
//
// Threads: the dialog is registered from the main thread before any session asks for it; it runs on the thread of
// the session that asks.
#pragma once

#include <functional>
#include <string_view>

namespace orvelle::data {

class IDBSession {
 public:
  virtual ~IDBSession() = default;
  // Adds a password to the session's list (an empty or known password changes nothing).
  virtual void AddPassword(std::string_view password) = 0;
  // Removes one password from the list; an unknown one changes nothing.
  virtual void RemovePassword(std::string_view password) = 0;
  virtual void RemoveAllPasswords() = 0;
};

// The dialog: asks the user for passwords for `session`; true when the session should try again.
using TPasswordDialogFunc = std::function<bool(IDBSession& session)>;

// Registers (or, with an empty function, removes) the process's password dialog.
void SetPasswordDialog(TPasswordDialogFunc dialog);
// True while a dialog is registered.
bool HasPasswordDialog();
// Shows the registered dialog for `session`; false when none is registered.
bool ShowPasswordDialog(IDBSession& session);

}  // namespace orvelle::data
