// The desktop's verbs: open a file, a folder or a URL with the user's default program, print a file.
//
// OpenDocument and OpenFolder start "xdg-open <path>" ("./<path>" for a relative name beginning with "-"), OpenUrl
// starts "xdg-open <url>"; PrintDocument starts "lp -- <path>" when lp is installed. Each passes its text as one
// argument, through CurrentLauncher() (launcher.h), so tests see the argument lists, and none waits for the program:
// a result of true means the helper was started, not that it succeeded. Sending a file by e-mail is mailer.h's.
#pragma once

#include <string>

namespace orvelle::desktop {

// Opens `path` with the program the desktop associates with it. False when the path is empty or xdg-open could
// not be started.
bool OpenDocument(const std::string& path);
// Opens `folder` in the user's file manager. False when the name is empty or xdg-open could not be started.
bool OpenFolder(const std::string& folder);
// Opens `url` ("https://...", "mailto:...") with the desktop's program for its scheme. False when the URL is empty,
// begins with "-" (it would read as an option of xdg-open) or xdg-open could not be started.
bool OpenUrl(const std::string& url);
// Sends `path` to the default printer. False when the path is empty, lp is not installed or could not be started.
bool PrintDocument(const std::string& path);

}  // namespace orvelle::desktop
