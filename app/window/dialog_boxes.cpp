/*
 * Turns dialog requests in the program's own terms into Qt dialogs, and their outcome back into
 * those terms. Both kinds of message box start from PlainBox and send their texts through
 * WithLineBreaks. MakeTaskDialog records which button stands for which answer; after exec(),
 * AnswerOf looks the clicked button up there and falls back to ClosedAnswer. The file dialogs
 * share FolderOrHome for the place they open at, and ExecPasswordDialog runs what
 * MakePasswordDialog built.
 */
#include "app/window/dialog_boxes.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/window/qt_dialogs.h"
#include "app/window/qt_text.h"
#include "platform/data/db_session.h"

namespace orvelle::app::window {
namespace {

QMessageBox::Icon IconOf(DialogKind kind) {
  switch (kind) {
    case DialogKind::Warning:
      return QMessageBox::Warning;
    case DialogKind::Error:
      return QMessageBox::Critical;
    case DialogKind::Information:
      return QMessageBox::Information;
    case DialogKind::Confirmation:
      return QMessageBox::Question;
  }
  // The switch has no default, so a compiler that checks enumerations can point out a kind without
  // a case; a value outside the enumeration gets no icon.
  return QMessageBox::NoIcon;
}

// The role also guides where Qt's button layout puts a button, so the order on screen can differ
// from the order in which the buttons were added.
QMessageBox::ButtonRole RoleOf(DialogButton button) {
  switch (button) {
    case DialogButton::Ok:
      return QMessageBox::AcceptRole;
    case DialogButton::Cancel:
      return QMessageBox::RejectRole;
    case DialogButton::Yes:
      return QMessageBox::YesRole;
    case DialogButton::No:
      return QMessageBox::NoRole;
  }
  return QMessageBox::AcceptRole;
}

// A message box whose texts are plain text (the informative text's label follows the main label's format only
// when it is made after the format was set, so both are set here).
std::unique_ptr<QMessageBox> PlainBox(QWidget *parent, const QString &title) {
  auto box = std::make_unique<QMessageBox>(parent);
  box->setWindowTitle(title);
  box->setTextFormat(Qt::PlainText);
  return box;
}

void PlainInformativeText(QMessageBox &box, const QString &text) {
  box.setInformativeText(text);
  // Qt creates this label only when a non-empty informative text is set, so the lookup has to
  // follow that call. The name is internal to Qt; should it not match, the text is still shown,
  // just without the forced format.
  if (auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"))) {
    label->setTextFormat(Qt::PlainText);
  }
}

// `start` when it names an existing folder, else the home folder.
QString FolderOrHome(const QString &start) {
  const QFileInfo info(start);
  // The path of a file fails isDir as well and leads to the home folder, so a caller that wants
  // the file's own folder must work that out first, as MakeApplicationDialog does.
  return !start.isEmpty() && info.isDir() ? info.absoluteFilePath() : QDir::homePath();
}

}  // namespace

std::string WithLineBreaks(const std::string &text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
      continue;
    }
    out += '\n';
    // Skips the LF of a CR LF pair, which would otherwise give two breaks: "a\r\nb\rc" becomes
    // "a\nb\nc". The bounds test covers a CR at the very end.
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return out;
}

const char *ButtonCaption(DialogButton button) {
  switch (button) {
    case DialogButton::Ok:
      return "OK";
    case DialogButton::Cancel:
      return "Abbrechen";
    case DialogButton::Yes:
      return "Ja";
    case DialogButton::No:
      return "Nein";
  }
  return "";
}

DialogButton ClosedAnswer(const std::vector<DialogButton> &buttons) {
  // The position of No does not matter: {Yes, No} gives No, while {Yes} gives Yes.
  if (std::find(buttons.begin(), buttons.end(), DialogButton::No) != buttons.end()) return DialogButton::No;
  return buttons.empty() ? DialogButton::Ok : buttons.front();
}

TaskDialogBox MakeTaskDialog(QWidget *parent, DialogKind kind, const std::string &header, const std::string &text,
                             const std::vector<DialogButton> &buttons) {
  TaskDialogBox dialog{PlainBox(parent, ToQ(DialogTitle(kind))), {}};
  QMessageBox &box = *dialog.box;
  box.setIcon(IconOf(kind));
  if (header.empty()) {
    box.setText(ToQ(WithLineBreaks(text)));
  } else {
    box.setText(ToQ(WithLineBreaks(header)));
    // Only the font changes; bold by markup would need rich text, and then a "<" in the header
    // would no longer show as typed.
    if (auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
      QFont font = label->font();
      font.setBold(true);
      label->setFont(font);
    }
    if (!text.empty()) PlainInformativeText(box, ToQ(WithLineBreaks(text)));
  }
  // An empty list still gets one button that the answer map knows. AnswerOf may be given the same
  // empty list, since ClosedAnswer yields Ok for it too.
  const std::vector<DialogButton> shown = buttons.empty() ? std::vector<DialogButton>{DialogButton::Ok} : buttons;
  const DialogButton closed = ClosedAnswer(shown);
  for (const DialogButton button : shown) {
    QPushButton *push = box.addButton(ToQ(ButtonCaption(button)), RoleOf(button));
    dialog.answers[push] = button;
    // The null tests let the first match win if a button is listed twice. With {Yes, No} Enter
    // means Yes and Escape means No; with a single button both fall on it.
    if (button == shown.front() && box.defaultButton() == nullptr) box.setDefaultButton(push);
    if (button == closed && box.escapeButton() == nullptr) box.setEscapeButton(push);
  }
  return dialog;
}

DialogButton AnswerOf(const TaskDialogBox &dialog, const std::vector<DialogButton> &buttons) {
  // Without a click the pointer is null and not in the map. `buttons` should be the list given to
  // MakeTaskDialog, or the fallback can differ from the escape button.
  const auto answer = dialog.answers.find(dialog.box->clickedButton());
  return answer == dialog.answers.end() ? ClosedAnswer(buttons) : answer->second;
}

std::unique_ptr<QMessageBox> MakeMessageBox(QWidget *parent, const std::string &text) {
  std::unique_ptr<QMessageBox> box = PlainBox(parent, QStringLiteral("Orvelle"));
  box->setIcon(QMessageBox::NoIcon);
  box->setText(ToQ(WithLineBreaks(text)));
  QPushButton *ok = box->addButton(ToQ(ButtonCaption(DialogButton::Ok)), QMessageBox::AcceptRole);
  box->setDefaultButton(ok);
  // With one button as both default and escape, Enter, Escape and the title bar all close the box.
  box->setEscapeButton(ok);
  return box;
}

std::unique_ptr<QFileDialog> MakeFolderDialog(QWidget *parent, const std::string &start) {
  auto dialog = std::make_unique<QFileDialog>(parent, ToQ("Zielverzeichnis wählen"));
  // Set before the other properties, as Qt asks for this option.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setLabelText(QFileDialog::FileName, QStringLiteral("Verzeichnis"));
  dialog->setDirectory(FolderOrHome(ToQ(start)));
  return dialog;
}

std::unique_ptr<QFileDialog> MakeApplicationDialog(QWidget *parent, const std::string &start) {
  auto dialog = std::make_unique<QFileDialog>(parent, ToQ("Anwendung auswählen"));
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setNameFilter(QStringLiteral("Alle Dateien (*)"));
  const QString path = ToQ(start);
  const QFileInfo info(path);
  // isFile follows a symbolic link but the absolute paths do not resolve it, so a link to a file
  // is selected in its own folder under its own name.
  if (!path.isEmpty() && info.isFile()) {
    dialog->setDirectory(info.absolutePath());
    dialog->selectFile(info.absoluteFilePath());
  } else {
    dialog->setDirectory(FolderOrHome(path));
  }
  return dialog;
}

std::unique_ptr<QDialog> MakePasswordDialog(QWidget *parent) {
  auto dialog = std::make_unique<QDialog>(parent);
  dialog->setObjectName(QStringLiteral("DlgPassword"));
  dialog->setWindowTitle(QStringLiteral("Passwort"));
  // The layout and the widgets below have the dialog as parent, which deletes them, so the raw
  // pointers need no cleanup.
  auto *layout = new QVBoxLayout(dialog.get());
  auto *label = new QLabel(QStringLiteral("Passwort"), dialog.get());
  label->setObjectName(QStringLiteral("LblPassword"));
  auto *edit = new QLineEdit(dialog.get());
  // ExecPasswordDialog finds the edit by this name; the two must change together.
  edit->setObjectName(QStringLiteral("EdtPassword"));
  edit->setEchoMode(QLineEdit::Password);
  label->setBuddy(edit);
  auto *buttons = new QDialogButtonBox(dialog.get());
  buttons->setObjectName(QStringLiteral("BtnsPassword"));
  QPushButton *ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  ok->setDefault(true);
  buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
  // The button box only reports clicks; without these connections neither button would close the
  // dialog.
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog.get(), &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog.get(), &QDialog::reject);
  layout->addWidget(label);
  layout->addWidget(edit);
  layout->addWidget(buttons);
  return dialog;
}

bool ExecPasswordDialog(QDialog &dialog, data::IDBSession &session) {
  if (dialog.exec() != QDialog::Accepted) return false;
  const auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("EdtPassword"));
  // True means that OK was pressed, not that the password fits: an empty edit is passed on as
  // well.
  session.AddPassword(FromQ(edit->text()));
  return true;
}

}  // namespace orvelle::app::window
