#include "app/window/window_hooks.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>
#include <exception>
#include <string>

#include "app/window/qt_dialogs.h"
#include "platform/data/db_session.h"
#include "platform/rtl/deferred.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::app::window {
namespace {

// A drain of the deferred calls is queued on Qt's loop and has not started yet.
std::atomic<bool> drain_queued{false};

// Runs on the main thread from Qt's loop.
void Drain() noexcept {
  drain_queued.store(false);
  try {
    rtl::ProcessPending();
  } catch (...) {
    rtl::HandleException(std::current_exception());
  }
}

// Any thread. Queues one Drain unless one is waiting already.
void Wake() {
  QCoreApplication *application = QCoreApplication::instance();
  if (application == nullptr || drain_queued.exchange(true)) return;
  QMetaObject::invokeMethod(application, &Drain, Qt::QueuedConnection);
}

void ShowError(QtDialogs &dialogs, const std::string &message) noexcept {
  try {
    dialogs.TaskDialog(DialogKind::Error, message, {}, {DialogButton::Ok});
  } catch (...) {
    // A dialog that fails must not take the program down; the message was all there was to show.
  }
}

}  // namespace

void InstallWindowHooks(QtDialogs &dialogs) {
  rtl::SetExceptionHandler([&dialogs](std::exception_ptr error) {
    if (rtl::IsMainThread()) {
      ShowError(dialogs, rtl::ExceptionMessage(error));
    } else {
      // Shown on the main thread by whichever handler is installed when the call runs.
      rtl::Post([error] { rtl::HandleException(error); });
    }
  });
  drain_queued.store(false);
  rtl::SetWakeHook(&Wake);
  data::SetPasswordDialog(&ShowDatabasePasswordDialog);
  if (rtl::HasPending()) Wake();
}

void RemoveWindowHooks() {
  data::SetPasswordDialog({});
  rtl::SetWakeHook({});
  rtl::SetExceptionHandler({});
}

}  // namespace orvelle::app::window
