// What the window installs into the lower layers once the QApplication exists,
// and removes before it ends:
//   rtl::SetExceptionHandler   an exception that reached rtl::HandleException
//   shows the "Fehler" task dialog
//                              (EAbort stays silent), and the program goes on
//   rtl::SetWakeHook           deferred calls (rtl::Post) are drained on Qt's
//   loop: the hook queues a call of
//                              rtl::ProcessPending() (safe from any thread)
//   data::SetPasswordDialog    the database password dialog (qt_dialogs.h)
//
// Main thread only.
#pragma once

namespace orvelle::app::window {

class QtDialogs;

// REQUIRES: a QApplication exists; `dialogs` outlives the hooks (until
// RemoveWindowHooks).
void InstallWindowHooks(QtDialogs &dialogs);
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
