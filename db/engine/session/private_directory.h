// The folder a new session makes its temporary tables in, unless the user names another.
//
// Every user has a folder of their own for it: $TMPDIR when it is set (the user's own temporary folder), else
// "orvelle-<user id>" in the shared temporary folder, made with mode 0700 through the operating-system layer's
// CreatePrivateDirectory. That call accepts the folder only when it is a real folder (no symbolic link) owned by
// the user, so another user cannot plant a link or a folder of theirs in its place to receive our tables.
//
// Thread safety: pure functions over the layer (which is thread-safe).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvelle::db {

class TZODAVEOSLayer;

// The shared temporary folder under which the private one is made when $TMPDIR is not set.
inline constexpr std::string_view kSharedTempDirectory = "/tmp/";

// The private temporary folder, ending with "/": `tmpdir` (trimmed, "\" read as "/") when given and not blank;
// else "<shared_directory>orvelle-<uid>/" made private through `os_layer`. Empty when that folder is refused (a
// symbolic link, a file or another user's folder in its place, or it cannot be made); the layer's last error then
// says why. Never raises (except std::bad_alloc).
std::string MakePrivateDirectory(TZODAVEOSLayer& os_layer, std::optional<std::string_view> tmpdir,
                                 std::string_view shared_directory, unsigned uid);

// MakePrivateDirectory for the calling process: $TMPDIR, kSharedTempDirectory and the real user id.
std::string DefaultPrivateDirectory(TZODAVEOSLayer& os_layer);

}  // namespace orvelle::db
