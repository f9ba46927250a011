#include "app/window/qt_dialogs.h"

#include <QGuiApplication>
#include <cstdio>

namespace orvelle::app::window {

bool Offscreen() { return QGuiApplication::platformName() == QLatin1String("offscreen"); }

const char *DialogTitle(DialogKind kind) {
  switch (kind) {
    case DialogKind::Warning:
      return "Warnung";
    case DialogKind::Error:
      return "Fehler";
    case DialogKind::Information:
      return "Informationen";
    case DialogKind::Confirmation:
      return "Bestätigen";
  }
  return "";
}

DialogButton QtDialogs::TaskDialog(DialogKind kind, const std::string &header, const std::string &text,
                                   const std::vector<DialogButton> &buttons) {
  std::fprintf(stderr, "%s: %s\n%s\n", DialogTitle(kind), header.c_str(), text.c_str());
  for (const DialogButton button : buttons) {
    if (button == DialogButton::No) return button;
  }
  return buttons.empty() ? DialogButton::Ok : buttons.front();
}

void QtDialogs::ShowMessage(const std::string &text) { std::fprintf(stderr, "Orvelle: %s\n", text.c_str()); }

std::optional<std::string> ChooseFolder(QWidget *, const std::string &) { return std::nullopt; }

std::optional<std::string> ChooseApplication(QWidget *, const std::string &) { return std::nullopt; }

bool ShowDatabasePasswordDialog(data::IDBSession &) { return false; }

}  // namespace orvelle::app::window
