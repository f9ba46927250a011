// The database password dialog: how it is built, what OK and Abbrechen answer, and that without a screen the
// registered dialog (data::ShowPasswordDialog) answers false at once, says so on standard error and adds nothing,
// also when a session asks from another thread (the dialog then runs on the main thread's loop).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/window/dialog_boxes.h"
#include "app/window/qt_dialogs.h"
#include "app/window/qt_text.h"
#include "app/window/tests/support/window_harness.h"
#include "app/window/window_hooks.h"
#include "platform/data/db_session.h"
#include "platform/rtl/deferred.h"

namespace orvelle::app::window {
namespace {

const ::testing::Environment *const kPasswordDialogEnvironment = testing::RegisterWindowEnvironment();

// A session that records what the dialog does to its password list.
class FakeSession : public data::IDBSession {
 public:
  void AddPassword(std::string_view password) override { calls.push_back("add " + std::string(password)); }
  void RemovePassword(std::string_view password) override { calls.push_back("remove " + std::string(password)); }
  void RemoveAllPasswords() override { calls.push_back("remove all"); }
  std::vector<std::string> calls;
};

QPushButton *ButtonNamed(QDialog &dialog, const char *text) {
  for (QPushButton *button : dialog.findChildren<QPushButton *>()) {
    if (FromQ(button->text()) == text) return button;
  }
  ADD_FAILURE() << "no button " << text;
  return nullptr;
}

TEST(PasswordDialog, IsAMaskedEditWithOkAndAbbrechen) {
  struct Case {
    const char *button;
    int result;
  };
  for (const Case c : {Case{"OK", QDialog::Accepted}, Case{"Abbrechen", QDialog::Rejected}}) {
    SCOPED_TRACE(c.button);
    std::unique_ptr<QDialog> dialog = MakePasswordDialog(nullptr);
    EXPECT_EQ(FromQ(dialog->windowTitle()), "Passwort");
    auto *label = dialog->findChild<QLabel *>("LblPassword");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(FromQ(label->text()), "Passwort");
    auto *edit = dialog->findChild<QLineEdit *>("EdtPassword");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(label->buddy(), edit);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    std::vector<std::string> captions;
    for (QPushButton *button : dialog->findChildren<QPushButton *>()) captions.push_back(FromQ(button->text()));
    std::sort(captions.begin(), captions.end());
    EXPECT_EQ(captions, (std::vector<std::string>{"Abbrechen", "OK"}));
    EXPECT_TRUE(ButtonNamed(*dialog, "OK")->isDefault());
    edit->setText("geheim");
    dialog->setResult(-1);
    ButtonNamed(*dialog, c.button)->click();
    EXPECT_EQ(dialog->result(), c.result);
  }
}

// The shown dialog (driven from a queued call once its loop runs): OK adds the typed password and answers true;
// Abbrechen and closing add nothing and answer false.
TEST(PasswordDialog, OkAddsThePasswordToTheSession) {
  struct Case {
    const char *name;
    const char *button;  // nullptr: closed by the title bar
    bool answer;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"OK", "OK", true, {"add geheim"}},
      {"Abbrechen", "Abbrechen", false, {}},
      {"closed", nullptr, false, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<QDialog> dialog = MakePasswordDialog(nullptr);
    FakeSession session;
    bool ended_by_step = false;
    QMetaObject::invokeMethod(
        dialog.get(),
        [&] {
          dialog->findChild<QLineEdit *>("EdtPassword")->setText("geheim");
          if (c.button != nullptr) {
            ButtonNamed(*dialog, c.button)->click();
          } else {
            dialog->close();
          }
          ended_by_step = !dialog->isVisible();
          if (!ended_by_step) dialog->done(-1);  // a step that did not end the dialog must not hang the test
        },
        Qt::QueuedConnection);
    EXPECT_EQ(ExecPasswordDialog(*dialog, session), c.answer);
    EXPECT_TRUE(ended_by_step);
    EXPECT_EQ(session.calls, c.calls);
  }
}

TEST(PasswordDialog, OffscreenAnswersFalseOnStandardErrorFromAnyThread) {
  ASSERT_TRUE(Offscreen());
  QtDialogs dialogs;
  WindowHooksScope hooks(dialogs);
  ASSERT_TRUE(data::HasPasswordDialog());
  const std::string expected =
      "Passwort: Die Datenbank verlangt ein Passwort; ohne Bildschirm wird keines eingegeben.\n";

  FakeSession session;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(data::ShowPasswordDialog(session));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), expected);

  // A session of another thread: the dialog runs on this thread's loop, the other thread waits for its answer.
  FakeSession other;
  std::atomic<int> answer{-1};
  ::testing::internal::CaptureStderr();
  std::thread worker([&] { answer = data::ShowPasswordDialog(other) ? 1 : 0; });
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (answer.load() < 0 && std::chrono::steady_clock::now() < limit) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  if (answer.load() < 0) rtl::ProcessPending();  // lets the worker end before the failure is reported
  worker.join();
  EXPECT_EQ(answer.load(), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), expected);

  EXPECT_TRUE(session.calls.empty());
  EXPECT_TRUE(other.calls.empty());
}

TEST(PasswordDialog, RemovedWithTheHooks) {
  {
    QtDialogs dialogs;
    WindowHooksScope hooks(dialogs);
    EXPECT_TRUE(data::HasPasswordDialog());
  }
  EXPECT_FALSE(data::HasPasswordDialog());
  FakeSession session;
  EXPECT_FALSE(data::ShowPasswordDialog(session));
}

}  // namespace
}  // namespace orvelle::app::window
