// The desktop's verbs on files: open a file with the user's default program, print it.
//
// OpenDocument starts "xdg-open <path>" ("./<path>" for a relative name beginning with "-"); PrintDocument starts "lp -- <path>" when lp is installed. Both go through
// CurrentLauncher() (launcher.h), so tests see the argument lists, and neither waits for the program: a result of
// true means the helper was started, not that it succeeded.
//
// A later application issue may add here: opening a URL or a folder (xdg-open as well) and sending a file by
// e-mail (sendmail where configured, else xdg-email).
#pragma once

#include <string>

namespace orvelle::desktop {

// Opens `path` with the program the desktop associates with it. False when the path is empty or xdg-open could
// not be started.
bool OpenDocument(const std::string& path);
// Sends `path` to the default printer. False when the path is empty, lp is not installed or could not be started.
bool PrintDocument(const std::string& path);

}  // namespace orvelle::desktop
