// Path and file-name helpers: database names as directories, the in-memory database, extensions.
//
// Paths use "/". A "\" in a name that comes from a user or a peer is read as "/" (NormalizePathDelimiters turns
// it into one; the other helpers accept either). A trimmed text has its leading and trailing blanks and control
// characters removed. Extensions compare with CompareNames (without case). None of these routines raises.
// Thread safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace orvelle::db {

inline constexpr char kPathDelimiter = '/';
inline constexpr char kAltPathDelimiter = '\\';
inline constexpr char kExtensionSeparator = '.';
// The name of the in-memory database.
inline constexpr std::string_view kInMemoryDatabaseName = "Memory";

// Every "\" replaced by "/".
std::string NormalizePathDelimiters(std::string_view path);
// Trimmed path with "/" appended, unless it is empty or already ends with a delimiter.
std::string AddTrailingPathDelimiter(std::string_view path);
// Trimmed path without one trailing (resp. leading) delimiter.
std::string RemoveTrailingPathDelimiter(std::string_view path);
std::string RemoveLeadingPathDelimiter(std::string_view path);
// Trimmed path without all trailing (resp. leading) delimiters.
std::string RemoveTrailingPathDelimiters(std::string_view path);
std::string RemoveLeadingPathDelimiters(std::string_view path);
// All leading, then all trailing delimiters removed (the text is trimmed first).
std::string TrimPathDelimiters(std::string_view path);
// True when a database name contains a path delimiter: callers then treat it as a directory path.
bool IsDirectoryPath(std::string_view name);
// True when TrimPathDelimiters(name) is "Memory" without regard to case.
bool IsInMemoryDatabaseName(std::string_view name);
// `name` up to its last "." when that dot belongs to the file name (not to a directory) and, when `extension` is
// not empty, the text from the dot on equals `extension`; else name unchanged.
std::string RemoveFileExtension(std::string_view name, std::string_view extension);
// Trimmed name whose extension (with the dot) is replaced by `new_extension` when it equals `expected`;
// otherwise new_extension is appended.
std::string ForceFileExtension(std::string_view name, std::string_view expected, std::string_view new_extension);
// The file-name part of path (after the last delimiter), passed through RemoveFileExtension.
std::string ExtractFileBaseName(std::string_view path, std::string_view extension);

}  // namespace orvelle::db
