/*
 * Shows the application's modal dialogs and turns what the user did into plain return values.
 * Apart from its helpers, a call first asks Offscreen() and, without a screen, prints its texts
 * and returns a fixed answer; otherwise it builds the box with the factories of dialog_boxes.h and
 * blocks in exec(). Parents pass through ParentOr, and both choosers read their result through
 * Chosen. The password dialog may start on another thread and then calls itself again on the main
 * one.
 */
#include "app/window/qt_dialogs.h"

#include <QApplication>
#include <QGuiApplication>
#include <cstdio>

#include "app/window/dialog_boxes.h"
#include "app/window/qt_text.h"
#include "platform/data/db_session.h"
#include "platform/rtl/deferred.h"

namespace orvelle::app::window {
namespace {

// Writes one dialog's texts to standard error in one piece: "<title>: <header>", then the text's lines.
void WriteUnanswered(const std::string &title, const std::string &header, const std::string &text) {
  std::string message = title + ": " + WithLineBreaks(header) + "\n";
  if (!text.empty()) message += WithLineBreaks(text) + "\n";
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fflush(stderr);
}

// activeWindow() is itself null when none of the application's windows is active, so the dialog
// may still have no parent.
QWidget *ParentOr(QWidget *parent) { return parent != nullptr ? parent : QApplication::activeWindow(); }

// The path chosen in `dialog` after exec(); nullopt when it was cancelled.
std::optional<std::string> Chosen(QFileDialog &dialog) {
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  // front() on an empty list is undefined, so an accepted dialog without a file counts as
  // cancelled.
  if (files.isEmpty()) return std::nullopt;
  return FromQ(files.front());
}

}  // namespace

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
  // Reached only by a value outside the four kinds; with no default label, compilers can warn
  // about an unhandled new kind.
  return "";
}

DialogButton QtDialogs::TaskDialog(DialogKind kind, const std::string &header, const std::string &text,
                                   const std::vector<DialogButton> &buttons) {
  if (Offscreen()) {
    WriteUnanswered(DialogTitle(kind), header, text);
    return ClosedAnswer(buttons);
  }
  TaskDialogBox dialog = MakeTaskDialog(ParentOr(parent_), kind, header, text, buttons);
  dialog.box->exec();
  return AnswerOf(dialog, buttons);
}

void QtDialogs::ShowMessage(const std::string &text) {
  if (Offscreen()) {
    WriteUnanswered("Orvelle", text, {});
    return;
  }
  MakeMessageBox(ParentOr(parent_), text)->exec();
}

std::optional<std::string> ChooseFolder(QWidget *parent, const std::string &start) {
  if (Offscreen()) {
    WriteUnanswered("Zielverzeichnis wählen", start, {});
    return std::nullopt;
  }
  return Chosen(*MakeFolderDialog(ParentOr(parent), start));
}

std::optional<std::string> ChooseApplication(QWidget *parent, const std::string &start) {
  if (Offscreen()) {
    WriteUnanswered("Anwendung auswählen", start, {});
    return std::nullopt;
  }
  return Chosen(*MakeApplicationDialog(ParentOr(parent), start));
}

bool ShowDatabasePasswordDialog(data::IDBSession &session) {
  if (!rtl::IsMainThread()) {
    bool answer = false;
    // `answer` is captured by reference, so this relies on RunSynchronized returning after the
    // lambda has run. The inner call is on the main thread and skips this branch.
    rtl::RunSynchronized([&session, &answer] { answer = ShowDatabasePasswordDialog(session); });
    return answer;
  }
  if (Offscreen()) {
    WriteUnanswered("Passwort", "Die Datenbank verlangt ein Passwort; ohne Bildschirm wird keines eingegeben.", {});
    return false;
  }
  return ExecPasswordDialog(*MakePasswordDialog(ParentOr(nullptr)), session);
}

}  // namespace orvelle::app::window
