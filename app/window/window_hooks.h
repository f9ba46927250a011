// What the window installs into the lower layers once the QApplication exists, and removes before it ends:
//   rtl::SetExceptionHandler  an exception that reached rtl::HandleException shows the "Fehler" task dialog with its
//                             message as header (EAbort stays silent), and the program goes on; from another thread
//                             the dialog is posted to the main thread
//   rtl::SetWakeHook          deferred calls (rtl::Post) are drained on Qt's loop: the hook queues one call of
//                             rtl::ProcessPending() on the application object (safe from any thread; a call already
//                             queued and not yet started covers later posts)
//   data::SetPasswordDialog   the database password dialog (qt_dialogs.h)
//
// Main thread only.
#pragma once

namespace orvelle::app::window {

class QtDialogs;

// REQUIRES: a QApplication exists; `dialogs` outlives the hooks (until RemoveWindowHooks). Calls posted before the
// hooks were installed are drained on the loop too.
void InstallWindowHooks(QtDialogs &dialogs);
// Puts back the lower layers' defaults (the exception message on standard error, no wake hook, no password dialog).
void RemoveWindowHooks();

// Installs the hooks for one scope.
class WindowHooksScope {
 public:
  explicit WindowHooksScope(QtDialogs &dialogs) { InstallWindowHooks(dialogs); }
  ~WindowHooksScope() { RemoveWindowHooks(); }
  WindowHooksScope(const WindowHooksScope &) = delete;
  WindowHooksScope &operator=(const WindowHooksScope &) = delete;
};

}  // namespace orvelle::app::window
