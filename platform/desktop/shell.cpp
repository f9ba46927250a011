#include "platform/desktop/shell.h"

#include "platform/desktop/launcher.h"

namespace orvelle::desktop {

bool OpenDocument(const std::string& path) {
  if (path.empty()) return false;
  // xdg-open takes no "--": a relative name that begins with "-" is written as "./-..." so that it stays a name.
  return CurrentLauncher().Start({"xdg-open", path[0] == '-' ? "./" + path : path});
}

bool OpenFolder(const std::string& folder) { return OpenDocument(folder); }

bool OpenUrl(const std::string& url) {
  if (url.empty() || url[0] == '-') return false;
  return CurrentLauncher().Start({"xdg-open", url});
}

bool PrintDocument(const std::string& path) {
  if (path.empty()) return false;
  Launcher& launcher = CurrentLauncher();
  if (!launcher.IsAvailable("lp")) return false;
  // "--" ends lp's options, so a file name that begins with "-" stays a file name.
  return launcher.Start({"lp", "--", path});
}

}  // namespace orvelle::desktop
