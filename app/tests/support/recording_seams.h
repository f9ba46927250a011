// Recording fakes of the controller's seams (app/core/seams.h) for the application's tests.
//
// Each fake records what it was asked in order and answers from a queue or a fixed value the test sets. They do no
// I/O. RecordingSeams bundles one of each and hands out an AppSeams over them (the reader stays the test's own).
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/core/seams.h"
#include "platform/desktop/launcher.h"

namespace orvelle::app::testing {

class RecordingDialogs : public Dialogs {
 public:
  struct Shown {
    DialogKind kind;
    std::string header;
    std::string text;
    std::vector<DialogButton> buttons;
  };
  DialogButton TaskDialog(DialogKind kind, const std::string& header, const std::string& text,
                          const std::vector<DialogButton>& buttons) override;
  void ShowMessage(const std::string& text) override;

  std::vector<Shown> shown;              // every task dialog, in order
  std::vector<std::string> messages;     // every plain message box
  std::deque<DialogButton> answers;      // the next answers; empty: the first button of the dialog
  std::function<void()> on_dialog;       // runs inside each dialog (e.g. to act while it "waits")
};

class RecordingClipboard : public Clipboard {
 public:
  void SetText(const std::string& text) override { this->text = text; ++writes; }
  std::string Text() override { return text; }
  std::string text;
  int writes = 0;
};

class RecordingMail : public Mail {
 public:
  std::string Send(const MailMessage& message) override;
  std::vector<MailMessage> sent;
  std::string answer;             // what Send returns ("" = success)
  std::function<void()> on_send;  // runs inside each Send, after the message was recorded
};

class RecordingEventPump : public EventPump {
 public:
  void ProcessMessages() override;
  int calls = 0;
  std::function<void()> on_process;  // runs at each call (a test "clicks" here while a run is in progress)
};

class RecordingCursor : public Cursor {
 public:
  void SetHourglass(bool on) override { hourglass = on; changes.push_back(on); }
  bool hourglass = false;
  std::vector<bool> changes;
};

class FixedEnvironment : public Environment {
 public:
  std::string ExecutableFolder() override { return executable_folder; }
  std::vector<std::string> Arguments() override { return arguments; }
  // The process's real variable unless the test set one in `variables` (name=value entries override).
  std::string Variable(const std::string& name) override;
  std::string executable_folder;
  std::vector<std::string> arguments;
  std::vector<std::pair<std::string, std::string>> variables;
};

class RecordingUpdateCheck : public UpdateCheck {
 public:
  void Check(const std::string& url, bool show_messages) override { checks.push_back({url, show_messages}); }
  std::vector<std::pair<std::string, bool>> checks;
};

// One of each fake; Seams() points an AppSeams at them with `reader` as the transaction reader.
struct RecordingSeams {
  RecordingDialogs dialogs;
  RecordingClipboard clipboard;
  RecordingMail mail;
  RecordingEventPump event_pump;
  RecordingCursor cursor;
  FixedEnvironment environment;
  RecordingUpdateCheck update_check;

  AppSeams Seams(TransactionReader* reader);
};

// Records every argument list and answers with `answer` (0: started).
class RecordingLauncher : public desktop::Launcher {
 public:
  explicit RecordingLauncher(std::vector<std::vector<std::string>>* starts, int answer = 0)
      : starts_(starts), answer_(answer) {}
  int Spawn(const std::vector<std::string>& argv) override {
    starts_->push_back(argv);
    return answer_;
  }
  bool IsAvailable(const std::string&) override { return true; }

 private:
  std::vector<std::vector<std::string>>* starts_;  // Borrowed: where the argument lists go.
  int answer_;                                     // What Spawn returns.
};

}  // namespace orvelle::app::testing
