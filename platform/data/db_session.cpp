#include "platform/data/db_session.h"

#include <mutex>
#include <utility>

namespace orvelle::data {
namespace {

// The registered dialog and the lock over it. A caller copies the dialog under the lock and calls the copy, so
// that a registration meanwhile cannot free the function it runs.
struct Registration {
  std::mutex mutex;
  TPasswordDialogFunc dialog;
};

Registration& Registered() {
  static Registration registration;
  return registration;
}

}  // namespace

void SetPasswordDialog(TPasswordDialogFunc dialog) {
  Registration& r = Registered();
  std::lock_guard lock(r.mutex);
  r.dialog.swap(dialog);
}

bool HasPasswordDialog() {
  Registration& r = Registered();
  std::lock_guard lock(r.mutex);
  return static_cast<bool>(r.dialog);
}

bool ShowPasswordDialog(IDBSession& session) {
  TPasswordDialogFunc dialog;
  {
    Registration& r = Registered();
    std::lock_guard lock(r.mutex);
    dialog = r.dialog;
  }
  return dialog ? dialog(session) : false;
}

}  // namespace orvelle::data
