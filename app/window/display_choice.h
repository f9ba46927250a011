// Before the QApplication exists: which Qt platform the program may start on.
//
// Without QT_QPA_PLATFORM, DISPLAY and WAYLAND_DISPLAY (and without Qt's own "-platform" argument) a window cannot
// be shown. An unattended run (both switches START and EXIT given, as cron starts it) then runs on Qt's offscreen
// platform; any other start says on standard error that a display is needed and ends with a non-zero status instead
// of Qt's abort.
#pragma once

#include <string>
#include <vector>

namespace orvelle::app::window {

enum class DisplayChoice {
  AsItIs,     // a display or a chosen platform: Qt decides
  Offscreen,  // set QT_QPA_PLATFORM=offscreen before the QApplication
  NoDisplay,  // refuse: print kNoDisplayMessage, exit status kNoDisplayStatus
};

inline constexpr const char *kNoDisplayMessage =
    "Orvelle benötigt eine grafische Oberfläche (DISPLAY oder WAYLAND_DISPLAY ist nicht gesetzt). Ohne Anzeige "
    "läuft das Programm nur mit den Schaltern /START und /EXIT.";
inline constexpr int kNoDisplayStatus = 2;

// `arguments`: the raw command line without the program name (the switch rule is the core's prefix test);
// `variable`: the environment's value of a name ("" when unset). A variable set to the empty text counts as unset.
DisplayChoice ChooseDisplay(const std::vector<std::string> &arguments, std::string (*variable)(const char *name));

}  // namespace orvelle::app::window
