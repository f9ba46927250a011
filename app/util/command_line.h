// The program's command-line switches ("START", "EXIT").
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvelle::app {

// True when any argument, upper-cased (ASCII), begins with `name` or with "-", "/" or "\" followed by `name`.
// A prefix match: "/start", "STARTUP" and "start.csv" all count as START. `name` is given in upper case.
bool HasCommandLineSwitch(const std::vector<std::string>& arguments, std::string_view name);

}  // namespace orvelle::app
