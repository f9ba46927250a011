// Which Qt platform the program starts on, decided before the QApplication exists: with a display or a chosen
// platform Qt decides; without one an unattended run (START and EXIT, the core's prefix rule) goes offscreen and any
// other start is refused.
#include "app/window/display_choice.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace orvelle::app::window {
namespace {

// The environment of the running case (the choice takes a plain function).
std::map<std::string, std::string> *current_environment = nullptr;

std::string Variable(const char *name) {
  const auto found = current_environment->find(name);
  return found == current_environment->end() ? std::string() : found->second;
}

TEST(DisplayChoice, Table) {
  struct Case {
    const char *name;
    std::map<std::string, std::string> environment;
    std::vector<std::string> arguments;
    DisplayChoice choice;
  };
  const std::vector<Case> cases = {
      {"X11 display", {{"DISPLAY", ":0"}}, {}, DisplayChoice::AsItIs},
      {"Wayland display", {{"WAYLAND_DISPLAY", "wayland-0"}}, {"/start"}, DisplayChoice::AsItIs},
      {"platform chosen", {{"QT_QPA_PLATFORM", "offscreen"}}, {}, DisplayChoice::AsItIs},
      {"display and both switches", {{"DISPLAY", ":1"}}, {"/START", "/EXIT"}, DisplayChoice::AsItIs},
      {"Qt's -platform argument", {}, {"-platform", "offscreen"}, DisplayChoice::AsItIs},
      {"Qt's --platform= argument", {}, {"--platform=offscreen"}, DisplayChoice::AsItIs},
      {"nothing, no switches", {}, {}, DisplayChoice::NoDisplay},
      {"empty DISPLAY counts as unset", {{"DISPLAY", ""}}, {"/start"}, DisplayChoice::NoDisplay},
      {"START only", {}, {"/start"}, DisplayChoice::NoDisplay},
      {"EXIT only", {}, {"-exit"}, DisplayChoice::NoDisplay},
      {"START and EXIT", {}, {"/start", "-EXIT"}, DisplayChoice::Offscreen},
      {"prefix rule: STARTUP and exit.log", {}, {"STARTUP", "exit.log"}, DisplayChoice::Offscreen},
      {"backslash and other arguments", {}, {"-style", "fusion", "\\Start", "/Exit"}, DisplayChoice::Offscreen},
      {"switch inside a word does not count", {}, {"/restart", "/exit"}, DisplayChoice::NoDisplay},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::string> environment = c.environment;
    current_environment = &environment;
    EXPECT_EQ(ChooseDisplay(c.arguments, &Variable), c.choice);
  }
  current_environment = nullptr;
}

TEST(DisplayChoice, RefusalSaysWhatIsNeeded) {
  const std::string message = kNoDisplayMessage;
  for (const char *part : {"DISPLAY", "WAYLAND_DISPLAY", "/START", "/EXIT"}) {
    EXPECT_NE(message.find(part), std::string::npos) << part;
  }
  EXPECT_NE(kNoDisplayStatus, 0);
}

}  // namespace
}  // namespace orvelle::app::window
