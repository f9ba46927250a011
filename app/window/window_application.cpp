#include "app/window/window_application.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QMetaObject>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTranslator>
#include <QtGlobal>
#include <cstdio>
#include <exception>

#include "app/core/desktop_mail.h"
#include "app/core/frm_main.h"
#include "app/core/process_environment.h"
#include "app/core/startup.h"
#include "app/ebay/dm_api.h"
#include "app/ebay/token_actions_ebay.h"
#include "app/update/update_check.h"
#include "app/window/frm_main_window.h"
#include "app/window/qt_dialogs.h"
#include "app/window/qt_seams.h"
#include "app/window/window_hooks.h"
#include "platform/rtl/deferred.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::app::window {
namespace {

constexpr int kFontPixelSize = 11;
// The window's outer design size (its client area is 784 × 561).
constexpr int kDesignWidth = 800;
constexpr int kDesignHeight = 600;

ScreenRect RectOf(const QRect &rect) { return {rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1}; }

// Runs the posted calls on Qt's loop once it runs (the calls posted before the loop, such as the START run).
void QueueProcessPending(QApplication &application) {
  QMetaObject::invokeMethod(
      &application,
      [] {
        if (rtl::HasPending()) rtl::ProcessPending();
      },
      Qt::QueuedConnection);
}

// The window's placement from the model (X11 applies the position, Wayland ignores it).
void ApplyPlacement(QWidget &window, const WindowPlacement &placement) {
  window.move(placement.left, placement.top);
  if (placement.window_state == 2) window.setWindowState(window.windowState() | Qt::WindowMaximized);
}

// Steps 3-6 once the application is started and the hooks are installed.
int RunController(QApplication &application, QtDialogs &dialogs, std::vector<std::string> arguments) {
  ProcessEnvironment environment(std::move(arguments));
  QtClipboard clipboard;
  DesktopMail mail;
  QtEventPump event_pump;
  QtCursor cursor;
  TqelUpdateCheck update_check(dialogs, cursor);
  TDMApi api(dialogs, cursor, event_pump);
  TTokenActionsEbay token_actions(api, dialogs, clipboard);

  AppSeams seams;
  seams.dialogs = &dialogs;
  seams.clipboard = &clipboard;
  seams.mail = &mail;
  seams.event_pump = &event_pump;
  seams.cursor = &cursor;
  seams.environment = &environment;
  seams.update_check = &update_check;
  seams.reader = &api;
  // The controller lets go of the eBay module's handlers when it ends: it is declared after the module.
  TFrmMain form(seams, &token_actions);
  form.SetMonitors(ScreenMonitors());
  form.Model().placement = WindowPlacement{0, 0, kDesignWidth, kDesignHeight, 0};
  try {
    form.FormCreate(qVersion());
    api.Bind(form.DMDB(), form.DataFolder());
    token_actions.Bind(form.DMDB());
  } catch (...) {
    rtl::HandleException(std::current_exception());
    return 1;
  }
  if (form.Model().terminate_requested) return ExitStatus(true);

  TFrmMainWindow window(form);
  dialogs.SetParent(&window);
  event_pump.SetSyncHook([&window] { window.SyncFromModel(); });
  ApplyPlacement(window, form.Model().placement);
  window.show();
  QueueProcessPending(application);
  application.exec();
  // A quit that did not close the window (the session ends): the settings are saved all the same.
  if (!form.Closed()) window.close();
  if (!form.Closed()) form.FormClose();
  event_pump.SetSyncHook(nullptr);
  dialogs.SetParent(nullptr);
  return ExitStatus(form.Model().terminate_requested);
}

}  // namespace

std::vector<MonitorInfo> ScreenMonitors() {
  std::vector<MonitorInfo> monitors;
  for (const QScreen *screen : QGuiApplication::screens()) {
    monitors.push_back({RectOf(screen->geometry()), RectOf(screen->availableGeometry())});
  }
  return monitors;
}

void ApplyLook(QApplication &application) {
  auto *translator = new QTranslator(&application);
  if (translator->load(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(translator);
  } else {
    delete translator;
  }
  if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")); fusion != nullptr) {
    QApplication::setStyle(fusion);
    QApplication::setPalette(fusion->standardPalette());
  }
  QFont font(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(kFontPixelSize);
  QApplication::setFont(font);
}

int RunApplication(QApplication &application, std::vector<std::string> arguments) {
  ApplyLook(application);
  try {
    StartUp();
  } catch (...) {
    std::fprintf(stderr, "%s\n", rtl::ExceptionMessage(std::current_exception()).c_str());
    ShutDown();
    return 1;
  }
  int status = 1;
  {
    QtDialogs dialogs;
    WindowHooksScope hooks(dialogs);
    status = RunController(application, dialogs, std::move(arguments));
  }
  ShutDown();
  return status;
}

}  // namespace orvelle::app::window
