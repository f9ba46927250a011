/*
 * Decides by the first thing that applies: a non-empty variable, then a platform argument, then
 * both switches together. An unattended run with DISPLAY set therefore stays on that display, and
 * one switch alone does not lead to the offscreen platform.
 */
#include "app/window/display_choice.h"

#include <algorithm>

#include "app/util/command_line.h"

namespace orvelle::app::window {
namespace {

// Qt's own argument that names the platform ("-platform name", "--platform name", also "-platform=name").
bool NamesPlatform(const std::string &argument) {
  for (const std::string_view option : {"-platform", "--platform"}) {
    // Requires the whole option or a following "=", so "-platformtheme" does not count.
    if (argument == option || argument.rfind(std::string(option) + "=", 0) == 0) return true;
  }
  return false;
}

}  // namespace

DisplayChoice ChooseDisplay(const std::vector<std::string> &arguments, std::string (*variable)(const char *name)) {
  for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    if (!variable(name).empty()) return DisplayChoice::AsItIs;
  }
  if (std::any_of(arguments.begin(), arguments.end(), NamesPlatform)) return DisplayChoice::AsItIs;
  if (HasCommandLineSwitch(arguments, "START") && HasCommandLineSwitch(arguments, "EXIT")) {
    return DisplayChoice::Offscreen;
  }
  return DisplayChoice::NoDisplay;
}

}  // namespace orvelle::app::window
