// The Qt dialogs behind qt_dialogs.h, built but not shown, so that a test can look at a dialog without a screen.
//
// Every builder returns a dialog that the caller owns and shows with exec(); nothing here writes to standard error
// or waits. Texts are plain text (never read as rich text), so "<" and "&" show as they are.
//
// Main thread only; a QApplication exists.
#pragma once

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/core/seams.h"

class QAbstractButton;

namespace orvelle::data {
class IDBSession;
}

namespace orvelle::app::window {

// `text` with every CR LF and every lone CR turned into LF.
std::string WithLineBreaks(const std::string &text);

// The German caption of a dialog button: "OK", "Abbrechen", "Ja", "Nein".
const char *ButtonCaption(DialogButton button);

// The answer of a task dialog closed without a button: No when `buttons` hold No, else the first (OK for none).
DialogButton ClosedAnswer(const std::vector<DialogButton> &buttons);

// A task dialog and which of its push buttons stands for which answer.
struct TaskDialogBox {
  std::unique_ptr<QMessageBox> box;
  std::map<QAbstractButton *, DialogButton> answers;  // The box's buttons (owned by the box).
};

// The task dialog: title by kind (DialogTitle), `header` as main instruction (bold) and `text` below it as
// informative text with its line breaks (a dialog without header shows `text` as its main text), the icon of the
// kind (warning, critical, information, question), one German button per entry of `buttons` (just "OK" when
// empty), the first one the default, the closed answer (ClosedAnswer) as escape button.
TaskDialogBox MakeTaskDialog(QWidget *parent, DialogKind kind, const std::string &header, const std::string &text,
                             const std::vector<DialogButton> &buttons);
// The answer of a task dialog after exec(): the clicked button's, else (closed by the title bar or Escape without a
// button of ours) ClosedAnswer of its buttons.
DialogButton AnswerOf(const TaskDialogBox &dialog, const std::vector<DialogButton> &buttons);

// The plain message box: title "Orvelle", `text` with its line breaks, no icon, one button "OK".
std::unique_ptr<QMessageBox> MakeMessageBox(QWidget *parent, const std::string &text);

// The folder dialog: Qt's own, title "Zielverzeichnis wählen", its name field labelled "Verzeichnis", folders only,
// opened at `start` (when `start` is not an existing folder: the home folder).
std::unique_ptr<QFileDialog> MakeFolderDialog(QWidget *parent, const std::string &start);
// The open-file dialog: Qt's own, title "Anwendung auswählen", filter "Alle Dateien (*)", an existing file only,
// opened in the folder of `start` with `start` selected when it is an existing file (else in `start` when it is a
// folder, else in the home folder).
std::unique_ptr<QFileDialog> MakeApplicationDialog(QWidget *parent, const std::string &start);

// The database password dialog: title "Passwort", the label "Passwort" over the masked line edit "EdtPassword",
// the buttons "OK" (accepts) and "Abbrechen" (rejects).
std::unique_ptr<QDialog> MakePasswordDialog(QWidget *parent);
// Shows `dialog` (made by MakePasswordDialog) and waits; on OK adds the typed password to `session` and answers
// true, else false (nothing added).
bool ExecPasswordDialog(QDialog &dialog, data::IDBSession &session);

}  // namespace orvelle::app::window
