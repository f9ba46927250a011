// Server file paths: the files the database server reads and writes for its users (table import and export, backup
// files) lie inside the folders its host names (ServerFileFolders).
//
// A session of the server (IsServer()) names paths on the server's machine, which the server process reads and
// writes. Such a path is used only when, in this order:
//   1. "\" read as "/", it ends in a name: not empty, not "." or "..";
//   2. its folder (the part before the last "/"; none: the working folder) resolves (the OS layer's RealPath: links,
//      "." and ".." followed, names found without case as opens find them) to one of the host's folders, each
//      resolved the same way, or to a folder below one;
//   3. the name, when it exists, is no symbolic link: it is opened once without following one (an entry that is
//      no file, or a file open elsewhere, is left to the operation itself).
// The path the operation then uses is the resolved folder and the name; the operation opens it without following a
// link (TZODAVEEngineFile::SetNoFollow), so that a link put there meanwhile is refused as well. Anything else raises
// 11013 naming the path as given. The list is empty by default: every path of a server session is refused until
// the host names a folder. Sessions that are not the server's use their paths as given.
//
// Thread safety: reads the engine's folder list, which the host sets before the engine is initialised.
#pragma once

#include <string>
#include <string_view>

namespace orvelle::db {

class TZODAVEEngineManager;

// The path a file operation of a session uses: for a server session (is_server) the confined path described above
// (raising 11013 otherwise), for any other session `path` unchanged.
std::string SessionFilePath(TZODAVEEngineManager& engine, bool is_server, std::string_view path);

}  // namespace orvelle::db
