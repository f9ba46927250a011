/*
 * Looks for a switch by testing each argument as it stands and then without one leading switch
 * character, stopping at the first match.
 */
#include "app/util/command_line.h"

#include "platform/rtl/text.h"

namespace orvelle::app {

bool HasCommandLineSwitch(const std::vector<std::string>& arguments, std::string_view name) {
  for (const std::string& argument : arguments) {
    const std::string upper = rtl::UpperCaseAscii(argument);
    std::string_view rest = upper;
    if (rest.starts_with(name)) return true;
    if (!rest.empty() && (rest.front() == '-' || rest.front() == '/' || rest.front() == '\\')) {
      // Only one character is dropped, so "--start" becomes "-START" and does not match START.
      rest.remove_prefix(1);
      if (rest.starts_with(name)) return true;
    }
  }
  return false;
}

}  // namespace orvelle::app
