// The application's dialogs as Qt builds them, looked at without showing them, and what every dialog does without
// a screen: its kind, header and text on standard error and its default answer at once. Also the window's hooks:
// an exception reaching rtl::HandleException becomes the "Fehler" dialog (EAbort none), and deferred calls posted
// from any thread run on Qt's loop.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/window/dialog_boxes.h"
#include "app/window/qt_dialogs.h"
#include "app/window/qt_text.h"
#include "app/window/tests/support/window_harness.h"
#include "app/window/window_hooks.h"
#include "platform/rtl/deferred.h"
#include "platform/rtl/exceptions.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::app::window {
namespace {

// Checks dialogs by building them and reading their properties, by running message boxes on Qt's
// loop with a queued step that ends them, and by calling QtDialogs offscreen and comparing
// captured standard error. ButtonTexts and LabelFormat read what a box would show, while PumpUntil
// turns the loop for the hook tests. Those hook tests work on rtl's one pending queue, so they
// wait until the calls they posted have run, and the last one discards its leftover. The window
// environment is registered in this initialiser, ahead of the test bodies.
const ::testing::Environment *const kDialogsEnvironment = testing::RegisterWindowEnvironment();

// Sorts the captions so that a comparison does not depend on the order in which Qt lists the
// buttons. Expected lists must be sorted too: Ok and Cancel give "Abbrechen", "OK".
std::vector<std::string> ButtonTexts(QMessageBox &box) {
  std::vector<std::string> texts;
  for (QAbstractButton *button : box.buttons()) texts.push_back(FromQ(button->text()));
  std::sort(texts.begin(), texts.end());
  return texts;
}

// Finds the label by the object name Qt gives it inside the box, because QMessageBox::textFormat()
// speaks for the main text and not for the informative one. A missing label records a failure and
// returns AutoText, which then fails the caller's comparison with PlainText too, instead of
// dereferencing null.
Qt::TextFormat LabelFormat(QMessageBox &box, const char *name) {
  auto *label = box.findChild<QLabel *>(name);
  EXPECT_NE(label, nullptr) << name;
  return label == nullptr ? Qt::AutoText : label->textFormat();
}

// Runs Qt's loop until `done` holds; false when it still does not after a generous bound (a failure).
bool PumpUntil(const std::function<bool()> &done) {
  // A steady clock keeps the bound at 60 seconds even if the system time is changed meanwhile.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    // The limit is tested after `done`, so a condition that already holds returns true without
    // turning the loop at all.
    if (std::chrono::steady_clock::now() > limit) return false;
    // Returns as soon as no event is pending, so the loop polls. The 50 ms cap one round, so that
    // a steady stream of events cannot keep the limit from being tested.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return true;
}

// Each row is built with MakeTaskDialog but never executed, so titles, texts and buttons are read
// from a box that is not on screen.
TEST(Dialogs, TaskDialogsAreTitledByKindWithGermanButtonsAndLineBreaks) {
  struct Case {
    const char *name;
    DialogKind kind;
    std::string header;
    std::string text;
    std::vector<DialogButton> buttons;
    const char *title;
    QMessageBox::Icon icon;
    // The header, or the text itself when the header is empty: the row without header expects its
    // text here and nothing as informative text.
    std::string main_text;
    std::string informative;
    std::vector<std::string> captions;  // sorted
    const char *default_caption;
    const char *escape_caption;
    // The answer of a dialog that is closed without pressing a button. It has to belong to the
    // escape button as well.
    DialogButton closed;
  };
  // Line breaks are expected as "\n": a CR LF pair counts once, so "A\r\n\r\nB" becomes "A\n\nB",
  // and a lone CR counts once too, so "6.31.\r\rHerunterladen?" gets two breaks. An empty button
  // list has to produce a single OK.
  const Case cases[] = {
      {"error with CR LF",
       DialogKind::Error,
       "Fehlendes Zielverzeichnis",
       "Zeile 1\r\nZeile 2",
       {DialogButton::Ok},
       "Fehler",
       QMessageBox::Critical,
       "Fehlendes Zielverzeichnis",
       "Zeile 1\nZeile 2",
       {"OK"},
       "OK",
       "OK",
       DialogButton::Ok},
      {"question with lone CRs",
       DialogKind::Confirmation,
       "Neue Programmversion verfügbar",
       "Sie verwenden 6.3.\rEs gibt 6.31.\r\rHerunterladen?",
       {DialogButton::Yes, DialogButton::No},
       "Bestätigen",
       QMessageBox::Question,
       "Neue Programmversion verfügbar",
       "Sie verwenden 6.3.\nEs gibt 6.31.\n\nHerunterladen?",
       {"Ja", "Nein"},
       "Ja",
       "Nein",
       DialogButton::No},
      {"warning, no buttons named",
       DialogKind::Warning,
       "Achtung",
       "",
       {},
       "Warnung",
       QMessageBox::Warning,
       "Achtung",
       "",
       {"OK"},
       "OK",
       "OK",
       DialogButton::Ok},
      {"information without header",
       DialogKind::Information,
       "",
       "Achtung: Database ist Connected\r\n<b>&x</b>",
       {DialogButton::Ok},
       "Informationen",
       QMessageBox::Information,
       "Achtung: Database ist Connected\n<b>&x</b>",
       "",
       {"OK"},
       "OK",
       "OK",
       DialogButton::Ok},
      {"error with Yes and No",
       DialogKind::Error,
       "Betriebssystem",
       "A\r\n\r\nB",
       {DialogButton::Yes, DialogButton::No},
       "Fehler",
       QMessageBox::Critical,
       "Betriebssystem",
       "A\n\nB",
       {"Ja", "Nein"},
       "Ja",
       "Nein",
       DialogButton::No},
      {"OK and Cancel",
       DialogKind::Warning,
       "Kopf",
       "Text",
       {DialogButton::Ok, DialogButton::Cancel},
       "Warnung",
       QMessageBox::Warning,
       "Kopf",
       "Text",
       {"Abbrechen", "OK"},
       "OK",
       "OK",
       DialogButton::Ok},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TaskDialogBox dialog = MakeTaskDialog(nullptr, c.kind, c.header, c.text, c.buttons);
    QMessageBox &box = *dialog.box;
    EXPECT_EQ(FromQ(box.windowTitle()), c.title);
    EXPECT_EQ(box.icon(), c.icon);
    EXPECT_EQ(FromQ(box.text()), c.main_text);
    EXPECT_EQ(FromQ(box.informativeText()), c.informative);
    // Plain text makes Qt show markup literally. The row with "<b>&x</b>" would otherwise lose its
    // tags on screen.
    EXPECT_EQ(box.textFormat(), Qt::PlainText);
    EXPECT_EQ(LabelFormat(box, "qt_msgbox_label"), Qt::PlainText);
    // Qt creates the informative label when such text is set, so looking for it in a row without
    // one would fail inside LabelFormat.
    if (!c.informative.empty()) {
      EXPECT_EQ(LabelFormat(box, "qt_msgbox_informativelabel"), Qt::PlainText);
    }
    EXPECT_EQ(ButtonTexts(box), c.captions);
    // Fatal, because the next line dereferences the pointer. The escape button below is guarded
    // for the same reason.
    ASSERT_NE(box.defaultButton(), nullptr);
    EXPECT_EQ(FromQ(box.defaultButton()->text()), c.default_caption);
    ASSERT_NE(box.escapeButton(), nullptr);
    EXPECT_EQ(FromQ(box.escapeButton()->text()), c.escape_caption);
    // `answers` maps each button to its DialogButton. With Yes and No the escape button has to
    // give No, and with OK and Cancel it is OK, not Cancel.
    EXPECT_EQ(dialog.answers.at(box.escapeButton()), c.closed);
    // ClosedAnswer works from the requested buttons alone, without a box, so it has to agree with
    // the escape button, also for the empty list, where both give Ok.
    EXPECT_EQ(ClosedAnswer(c.buttons), c.closed);
    // Every button answers what it says.
    for (QAbstractButton *button : box.buttons()) {
      EXPECT_EQ(FromQ(button->text()), ButtonCaption(dialog.answers.at(button)));
    }
  }
}

// The shown dialog (Qt's own loop, driven from a queued call once it runs): a button answers what it says; a
// question closed by the title bar or by Escape answers No, a message closed so answers OK.
TEST(Dialogs, ShownDialogsAnswerTheButtonOrTheirClosedAnswer) {
  // Returns a step that presses the button with this caption. A caption that matches nothing
  // leaves the box open, which `ended_by_step` then reports.
  const auto click = [](const char *caption) {
    return [caption](QMessageBox &box) {
      for (QAbstractButton *button : box.buttons()) {
        if (FromQ(button->text()) == caption) button->click();
      }
    };
  };
  const auto close = [](QMessageBox &box) { box.close(); };
  const auto escape = [](QMessageBox &box) {
    // The key event goes straight to the box, so the test does not depend on keyboard focus.
    // sendEvent is synchronous and does not take ownership, so the event can live on the stack.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&box, &press);
  };
  struct Case {
    const char *name;
    std::vector<DialogButton> buttons;
    // Runs while exec() is turning the loop and is expected to end the box by itself.
    std::function<void(QMessageBox &)> act;
    DialogButton answer;
  };
  const std::vector<DialogButton> yes_no = {DialogButton::Yes, DialogButton::No};
  const Case cases[] = {
      {"Ja clicked", yes_no, click("Ja"), DialogButton::Yes},
      {"Nein clicked", yes_no, click("Nein"), DialogButton::No},
      {"question closed", yes_no, close, DialogButton::No},
      {"question escaped", yes_no, escape, DialogButton::No},
      {"message closed", {DialogButton::Ok}, close, DialogButton::Ok},
      {"OK clicked", {DialogButton::Ok, DialogButton::Cancel}, click("OK"), DialogButton::Ok},
      {"Abbrechen clicked", {DialogButton::Ok, DialogButton::Cancel}, click("Abbrechen"), DialogButton::Cancel},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TaskDialogBox dialog = MakeTaskDialog(nullptr, DialogKind::Confirmation, "Frage", "Text", c.buttons);
    QMessageBox &box = *dialog.box;
    bool acted = false;
    bool ended_by_step = false;
    // A queued call waits in the event queue until exec() turns the loop, so the step meets a box
    // that is already shown. Run directly, it would act before exec() and leave nothing to end the
    // dialog. The captured locals outlive the call, because exec() returns in this same scope.
    QMetaObject::invokeMethod(
        &box,
        [&] {
          acted = true;
          c.act(box);
          // Ending a dialog hides it at once, so visibility right after the step tells whether the
          // step did it. This has to be read before the fallback below, which hides the box as
          // well.
          ended_by_step = !box.isVisible();
          if (!ended_by_step) box.done(-1);  // a step that did not end the dialog must not hang the test
        },
        Qt::QueuedConnection);
    box.exec();
    // Without this check a box that returned before the queued call ran would look like a failed
    // step.
    EXPECT_TRUE(acted);
    EXPECT_TRUE(ended_by_step);
    // Closing counts as the escape button of ours, never as no button at all.
    ASSERT_NE(box.clickedButton(), nullptr);
    EXPECT_EQ(dialog.answers.at(box.clickedButton()), c.answer);
    // AnswerOf has to reach the same answer from the finished box as the direct lookup above.
    EXPECT_EQ(AnswerOf(dialog, c.buttons), c.answer);
  }
}

// A plain message has no kind and no header, so its title is fixed, it has no icon and the whole
// text stands in the main label. The lone CR and the tags are treated as in the task dialogs.
TEST(Dialogs, PlainMessageBoxIsTitledOrvelle) {
  std::unique_ptr<QMessageBox> box = MakeMessageBox(nullptr, "Die Versionsinformationen\rkonnten nicht <b>geladen</b>");
  EXPECT_EQ(FromQ(box->windowTitle()), "Orvelle");
  EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
  EXPECT_EQ(FromQ(box->text()), "Die Versionsinformationen\nkonnten nicht <b>geladen</b>");
  EXPECT_EQ(box->textFormat(), Qt::PlainText);
  EXPECT_EQ(ButtonTexts(*box), std::vector<std::string>{"OK"});
}

TEST(Dialogs, OffscreenEveryDialogWritesToStandardErrorAndAnswersItsDefault) {
  // The expected output and the immediate answers below belong to the offscreen case, so without
  // it the test stops before opening a dialog.
  ASSERT_TRUE(Offscreen());
  QtDialogs dialogs;
  struct Case {
    const char *name;
    std::function<std::string()> show;  // shows the dialog, returns its answer as text
    std::string answer;
    std::string err;
  };
  // The expected output is the title, a colon and the header, then the text on lines of its own.
  // "Erst\r\nZweit" therefore gives three lines in total, and the warning with empty text gives
  // just "Warnung: Achtung". The answer is the closed one, so the question gives "Nein". The file
  // dialogs return an empty optional, which value_or turns into "(keiner)" or "(keine)".
  const Case cases[] = {
      {"error with OK",
       [&] {
         return ButtonCaption(
             dialogs.TaskDialog(DialogKind::Error, "Kein eBay-Account erfasst", "Erst\r\nZweit", {DialogButton::Ok}));
       },
       "OK", "Fehler: Kein eBay-Account erfasst\nErst\nZweit\n"},
      {"confirmation with Yes and No",
       [&] {
         return ButtonCaption(dialogs.TaskDialog(DialogKind::Confirmation, "Neue Programmversion verfügbar",
                                                 "Sie verwenden 6.3.\rHerunterladen?",
                                                 {DialogButton::Yes, DialogButton::No}));
       },
       "Nein", "Bestätigen: Neue Programmversion verfügbar\nSie verwenden 6.3.\nHerunterladen?\n"},
      {"information",
       [&] {
         return ButtonCaption(dialogs.TaskDialog(DialogKind::Information, "Keine neue Programmversion verfügbar",
                                                 "Sie verwenden bereits die aktuelle Programmversion.",
                                                 {DialogButton::Ok}));
       },
       "OK",
       "Informationen: Keine neue Programmversion verfügbar\nSie verwenden bereits die aktuelle Programmversion.\n"},
      {"warning", [&] { return ButtonCaption(dialogs.TaskDialog(DialogKind::Warning, "Achtung", "", {})); }, "OK",
       "Warnung: Achtung\n"},
      {"message box",
       [&] {
         // ShowMessage's result is not looked at, so the row returns a fixed "OK" to fit the
         // table.
         dialogs.ShowMessage("Die Versionsinformationen konnten nicht geladen werden.");
         return std::string("OK");
       },
       "OK", "Orvelle: Die Versionsinformationen konnten nicht geladen werden.\n"},
      {"folder dialog", [&] { return ChooseFolder(nullptr, "/tmp/Ziel").value_or("(keiner)"); }, "(keiner)",
       "Zielverzeichnis wählen: /tmp/Ziel\n"},
      {"application dialog", [&] { return ChooseApplication(nullptr, "/usr/bin/true").value_or("(keine)"); }, "(keine)",
       "Anwendung auswählen: /usr/bin/true\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ::testing::internal::CaptureStderr();
    // GoogleTest allows one stderr capture at a time, so the dialog runs between the start of the
    // capture and GetCapturedStderr, which ends it before the next row.
    const std::string answer = c.show();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err);
    EXPECT_EQ(answer, c.answer);
  }
}

TEST(Dialogs, FolderAndApplicationDialogsAreQtsOwnAndStartAtTheEditsText) {
  test_support::TempDir dir("dialogs");
  ASSERT_TRUE(dir.ok());
  const std::string folder = dir.path();
  const std::string program = dir.File("werkzeug");
  // The temporary stream is destroyed at the end of the statement, so the file exists and is
  // closed before a dialog looks for it.
  std::ofstream(program) << "#!/bin/sh\n";
  // Where both dialogs are expected to start when the edit's text leads to no existing directory.
  const std::string home = FromQ(QDir::homePath());

  struct FolderCase {
    const char *name;
    std::string start;
    std::string directory;
  };
  // A missing folder leads to the home directory and not to the nearest existing parent: `folder`
  // itself exists, yet folder + "/fehlt" starts at home.
  const FolderCase folder_cases[] = {
      {"existing folder", folder, folder},
      {"missing folder", folder + "/fehlt", home},
      {"empty edit", "", home},
  };
  for (const FolderCase &c : folder_cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<QFileDialog> dialog = MakeFolderDialog(nullptr, c.start);
    EXPECT_EQ(FromQ(dialog->windowTitle()), "Zielverzeichnis wählen");
    EXPECT_EQ(FromQ(dialog->labelText(QFileDialog::FileName)), "Verzeichnis");
    // With Qt's own dialog the label and options read here describe the window that would really
    // open, not a hint to a platform dialog.
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_TRUE(dialog->testOption(QFileDialog::ShowDirsOnly));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    EXPECT_EQ(FromQ(dialog->directory().absolutePath()), c.directory);
  }

  struct ApplicationCase {
    const char *name;
    std::string start;
    std::string directory;
    std::vector<std::string> selected;
  };
  // A path to a file is split into its directory and a preselected file. A folder opens as itself
  // with nothing selected, and a path whose directory is missing starts at home.
  const ApplicationCase application_cases[] = {
      {"existing program", program, folder, {program}},
      {"folder", folder, folder, {}},
      {"missing program", folder + "/fehlt/programm", home, {}},
  };
  for (const ApplicationCase &c : application_cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<QFileDialog> dialog = MakeApplicationDialog(nullptr, c.start);
    EXPECT_EQ(FromQ(dialog->windowTitle()), "Anwendung auswählen");
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    std::vector<std::string> filters;
    for (const QString &filter : dialog->nameFilters()) filters.push_back(FromQ(filter));
    EXPECT_EQ(filters, std::vector<std::string>{"Alle Dateien (*)"});
    EXPECT_EQ(FromQ(dialog->directory().absolutePath()), c.directory);
    std::vector<std::string> selected;
    for (const QString &file : dialog->selectedFiles()) {
      // Counts just entries that are files on disk, so a directory reported as the selection does
      // not pass for a preselected program.
      if (QFileInfo(file).isFile()) selected.push_back(FromQ(file));
    }
    EXPECT_EQ(selected, c.selected);
  }
}

TEST(WindowHooks, ExceptionsBecomeTheErrorDialogAndEAbortStaysSilent) {
  // Declared before the hooks, which are given a reference to it, so that it is destroyed after
  // them.
  QtDialogs dialogs;
  WindowHooksScope hooks(dialogs);
  struct Case {
    const char *name;
    std::exception_ptr error;
    std::string err;
  };
  // The exceptions carry no header, so their message follows the title "Fehler" directly. EAbort
  // has to leave standard error empty.
  const Case cases[] = {
      {"program's exception", std::make_exception_ptr(rtl::EConvertError("'abc' ist kein gültiger Integerwert")),
       "Fehler: 'abc' ist kein gültiger Integerwert\n"},
      {"standard exception", std::make_exception_ptr(std::runtime_error("Datenbankordner fehlt")),
       "Fehler: Datenbankordner fehlt\n"},
      {"EAbort", std::make_exception_ptr(rtl::EAbort()), ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ::testing::internal::CaptureStderr();
    // On the main thread the dialog is finished when this returns: the output is read next without
    // turning the loop.
    rtl::HandleException(c.error);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err);
  }

  // From another thread the dialog waits for the main thread's loop.
  ::testing::internal::CaptureStderr();
  // Joining before the loop is turned shows that HandleException does not wait for its dialog on a
  // worker thread. If it did, join() would block forever, because the main thread could not serve
  // it.
  std::thread worker([] { rtl::HandleException(std::make_exception_ptr(rtl::Exception("im Hintergrund"))); });
  worker.join();
  // The result is kept and checked after the capture has ended, so a timeout still lets the
  // capture close.
  const bool drained = PumpUntil([] { return !rtl::HasPending(); });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Fehler: im Hintergrund\n");
  EXPECT_TRUE(drained);
}

TEST(WindowHooks, DeferredCallsFromAnyThreadRunOnQtsLoopInOrder) {
  QtDialogs dialogs;
  std::vector<std::string> ran;  // main thread only
  // Atomic because a call on the wrong thread, the very case counted here, could run at the same
  // time as others.
  std::atomic<int> off_main{0};
  // A call posted before the hooks are installed runs too.
  rtl::Post([&] { ran.push_back("vorher"); });
  {
    WindowHooksScope hooks(dialogs);
    rtl::Post([&] { ran.push_back("eins"); });
    std::thread worker([&] {
      for (int i = 0; i < 50; ++i) {
        // `i` is captured by value, because the loop has moved on or ended by the time the call
        // runs. The rest is captured by reference and stays alive until the queue is drained
        // below.
        rtl::Post([&, i] {
          if (!rtl::IsMainThread()) ++off_main;
          // Just the last of the 50 calls leaves an entry, so "Faden" marks the place where the
          // worker's calls end.
          if (i == 49) ran.push_back("Faden");
        });
      }
    });
    // Joining first puts the worker's 50 calls into the queue before the two below, which makes
    // the expected order definite.
    worker.join();
    // A call that throws goes to the handler, and the queue goes on.
    ::testing::internal::CaptureStderr();
    rtl::Post([] { throw rtl::Exception("Aufruf fehlgeschlagen"); });
    rtl::Post([&] { ran.push_back("zwei"); });
    // Four entries are "vorher", "eins", "Faden" and "zwei"; the throwing call adds none. "zwei"
    // was posted last, so with the order kept the throwing call has run by then and its output is
    // complete.
    EXPECT_TRUE(PumpUntil([&] { return ran.size() == 4; }));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Fehler: Aufruf fehlgeschlagen\n");
  }
  EXPECT_EQ(ran, (std::vector<std::string>{"vorher", "eins", "Faden", "zwei"}));
  EXPECT_EQ(off_main.load(), 0);

  // Without the hooks Qt's loop no longer drains.
  bool late = false;
  // The queue accepts the call without hooks installed, as it did for "vorher", but nothing runs
  // it.
  rtl::Post([&] { late = true; });
  QCoreApplication::processEvents();
  EXPECT_FALSE(late);
  // Drops the call that still refers to the local `late`. Left in the queue, it could run in a
  // later drain and write to a variable that is gone.
  rtl::DiscardPending();
}

}  // namespace
}  // namespace orvelle::app::window
