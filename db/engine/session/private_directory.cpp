// The session's private temporary folder.
#include "db/engine/session/private_directory.h"

#include <stdlib.h>
#include <unistd.h>

#include "db/lib/os/os_layer.h"
#include "db/lib/os/path_routines.h"
#include "platform/rtl/text.h"

namespace orvelle::db {

std::string MakePrivateDirectory(TZODAVEOSLayer& os_layer, std::optional<std::string_view> tmpdir,
                                 std::string_view shared_directory, unsigned uid) {
  if (tmpdir) {
    const std::string given = NormalizePathDelimiters(rtl::Trim(*tmpdir));
    if (!given.empty()) return AddTrailingPathDelimiter(given);
  }
  // Without its trailing "/": the layer must see the link itself, not the folder a link points to.
  const std::string folder = AddTrailingPathDelimiter(shared_directory) + "orvelle-" + std::to_string(uid);
  if (!os_layer.CreatePrivateDirectory(folder)) return {};
  return folder + "/";
}

std::string DefaultPrivateDirectory(TZODAVEOSLayer& os_layer) {
  const char* tmpdir = ::getenv("TMPDIR");
  return MakePrivateDirectory(os_layer, tmpdir ? std::optional<std::string_view>(tmpdir) : std::nullopt,
                              kSharedTempDirectory, ::getuid());
}

}  // namespace orvelle::db
