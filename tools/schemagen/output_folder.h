// Writing the generated files: a file whose content did not change is left alone, so that the build does not
// compile it again.
#pragma once

#include <string>
#include <string_view>

namespace orvelle::schemagen {

// Writes `content` to `folder`/`name` unless that file already holds exactly `content`: into a temporary file
// beside it, renamed over the target. Creates `folder` if needed. Raises rtl::Exception with the path and the
// system's reason on failure.
void WriteIfChanged(const std::string& folder, std::string_view name, std::string_view content);

}  // namespace orvelle::schemagen
