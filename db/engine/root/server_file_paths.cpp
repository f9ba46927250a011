#include "db/engine/root/server_file_paths.h"

#include <cerrno>
#include <string>
#include <vector>

#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/os/error_mapping.h"
#include "db/lib/os/path_routines.h"

namespace orvelle::db {

namespace {

// Whether `folder` is `root` or lies below it (both absolute, resolved, without a trailing "/" but for "/").
bool IsInside(const std::string& folder, const std::string& root) {
  if (root == "/") return true;
  return folder == root || (folder.size() > root.size() && folder.compare(0, root.size(), root) == 0 &&
                            folder[root.size()] == kPathDelimiter);
}

// Whether the resolved folder lies inside one of the host's folders.
bool InsideAllowedFolder(TZODAVEEngineManager& engine, const std::string& folder) {
  for (const std::string& allowed : engine.ServerFileFolders()) {
    std::string root;
    if (allowed.empty() || !engine.OSLayer().RealPath(NormalizePathDelimiters(allowed), root)) continue;
    if (IsInside(folder, root)) return true;
  }
  return false;
}

// False when `path` names a symbolic link (the no-follow open says ELOOP); other failures are the operation's.
bool NotALink(TZODAVEOSLayer& os, const std::string& path) {
  const TZODAVEFileHandle probe = os.OpenDiskFileNoFollow(path, /*read_only=*/true, /*exclusive=*/false);
  if (probe == kInvalidFileHandle) return LastOSError() != ELOOP;
  os.CloseDiskFile(probe);
  return true;
}

}  // namespace

std::string SessionFilePath(TZODAVEEngineManager& engine, bool is_server, std::string_view path) {
  if (!is_server) return std::string(path);
  const auto refuse = [&]() -> std::string {
    engine.TZODAVEEngineManager::RaiseError(ZODAVE_OSEACCES, {.table_name = std::string(path)});
  };
  const std::string normalized = NormalizePathDelimiters(path);
  const size_t slash = normalized.rfind(kPathDelimiter);
  const std::string name = slash == std::string::npos ? normalized : normalized.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return refuse();
  std::string folder;
  const std::string folder_part =
      slash == std::string::npos ? std::string(".") : (slash == 0 ? std::string("/") : normalized.substr(0, slash));
  if (!engine.OSLayer().RealPath(folder_part, folder) || !InsideAllowedFolder(engine, folder)) return refuse();
  const std::string confined = (folder == "/" ? folder : folder + kPathDelimiter) + name;
  if (!NotALink(engine.OSLayer(), confined)) return refuse();
  return confined;
}

}  // namespace orvelle::db
