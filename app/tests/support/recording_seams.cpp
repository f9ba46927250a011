/*
 * Implements the fakes that run a test's hook or look something up; each records the request
 * first, then runs the hook, then answers.
 */
#include "app/tests/support/recording_seams.h"

#include <cstdlib>

namespace orvelle::app::testing {

DialogButton RecordingDialogs::TaskDialog(DialogKind kind, const std::string& header, const std::string& text,
                                          const std::vector<DialogButton>& buttons) {
  shown.push_back({kind, header, text, buttons});
  if (on_dialog) on_dialog();
  // Read after the hook, so on_dialog can still queue the answer to the dialog that is being
  // shown.
  if (!answers.empty()) {
    const DialogButton answer = answers.front();
    answers.pop_front();
    return answer;
  }
  return buttons.empty() ? DialogButton::Ok : buttons.front();
}

void RecordingDialogs::ShowMessage(const std::string& text) {
  messages.push_back(text);
  if (on_dialog) on_dialog();
}

std::string RecordingMail::Send(const MailMessage& message) {
  sent.push_back(message);
  if (on_send) on_send();
  return answer;
}

void RecordingEventPump::ProcessMessages() {
  ++calls;
  if (on_process) on_process();
}

std::string FixedEnvironment::Variable(const std::string& name) {
  // The first entry with the name wins, and an empty value there still hides the real variable.
  for (const auto& [key, value] : variables) {
    if (key == name) return value;
  }
  const char* value = std::getenv(name.c_str());
  return value ? value : "";
}

// The result points into this object, which must therefore outlive it and stay in place.
AppSeams RecordingSeams::Seams(TransactionReader* reader) {
  AppSeams seams;
  seams.dialogs = &dialogs;
  seams.clipboard = &clipboard;
  seams.mail = &mail;
  seams.event_pump = &event_pump;
  seams.cursor = &cursor;
  seams.environment = &environment;
  seams.update_check = &update_check;
  seams.reader = reader;
  return seams;
}

}  // namespace orvelle::app::testing
