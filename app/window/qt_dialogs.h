// The application's dialogs as Qt dialogs.
//
// Task dialogs are titled by kind ("Warnung", "Fehler", "Informationen", "Bestätigen"), show the header as main
// instruction and the text below it (CR and CR LF are line breaks), an icon by kind and German buttons ("OK", "Ja",
// "Nein"). The plain message box is titled "Orvelle". The folder and file dialogs are Qt's own (not the desktop's),
// so that their texts are ours. The dialogs themselves are built by dialog_boxes.h.
//
// Without a screen (Qt's offscreen platform) nobody can answer: every dialog then writes its kind, header and text
// to standard error and returns its default at once (OK; No for a Yes/No question; nothing chosen).
//
// Main thread only (but ShowDatabasePasswordDialog); a QApplication exists while any of them is used.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/core/seams.h"

class QWidget;

namespace orvelle::data {
class IDBSession;
}

namespace orvelle::app::window {

// True when Qt runs on its offscreen platform (no screen: dialogs answer at once).
bool Offscreen();

// The title of a task dialog of `kind`.
const char *DialogTitle(DialogKind kind);

class QtDialogs : public Dialogs {
 public:
  // `parent` (borrowed, may be null) is the dialogs' parent window.
  explicit QtDialogs(QWidget *parent = nullptr) : parent_(parent) {}
  void SetParent(QWidget *parent) { parent_ = parent; }

  // A dialog closed without a button counts as its cancelling answer: No when the buttons hold No, else the first.
  DialogButton TaskDialog(DialogKind kind, const std::string &header, const std::string &text,
                          const std::vector<DialogButton> &buttons) override;
  void ShowMessage(const std::string &text) override;

 private:
  QWidget *parent_;  // Borrowed.
};

// The folder dialog "Zielverzeichnis wählen" (label "Verzeichnis"), starting at `start`; nullopt when cancelled.
std::optional<std::string> ChooseFolder(QWidget *parent, const std::string &start);
// The open-file dialog "Anwendung auswählen" (filter "Alle Dateien (*)", the file must exist), starting at `start`;
// nullopt when cancelled.
std::optional<std::string> ChooseApplication(QWidget *parent, const std::string &start);

// The database password dialog ("Passwort", a masked line edit, "OK" and "Abbrechen"): on OK the password is added
// to `session` and the answer is true. From another thread it runs on the main thread (rtl::RunSynchronized), which
// must then be running Qt's loop with the window hooks installed.
bool ShowDatabasePasswordDialog(data::IDBSession &session);

}  // namespace orvelle::app::window
