// The program: the platform choice before Qt starts, the QApplication, then the application's composition
// (window_application.h).
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/window/display_choice.h"
#include "app/window/window_application.h"

namespace {

std::string Variable(const char *name) {
  const char *value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

int main(int argc, char **argv) {
  using namespace orvelle::app::window;
  const std::vector<std::string> raw(argv + (argc > 0 ? 1 : 0), argv + argc);
  switch (ChooseDisplay(raw, &Variable)) {
    case DisplayChoice::AsItIs:
      break;
    case DisplayChoice::Offscreen:
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      break;
    case DisplayChoice::NoDisplay:
      std::fprintf(stderr, "%s\n", kNoDisplayMessage);
      return kNoDisplayStatus;
  }
  QApplication application(argc, argv);
  // Qt took its own arguments (-platform, -style ...) out of argc and argv; the rest are the program's.
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return RunApplication(application, std::move(arguments));
}
