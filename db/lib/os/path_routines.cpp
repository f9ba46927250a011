// Path and file-name helpers.
#include "db/lib/os/path_routines.h"

#include "db/lib/text/locale_compare.h"
#include "platform/rtl/text.h"

namespace orvelle::db {

namespace {

bool IsDelimiter(char c) { return c == kPathDelimiter || c == kAltPathDelimiter; }

// Either delimiter counts, so a name not yet normalized works too; npos means the name has no
// directory part.
size_t LastDelimiter(std::string_view s) { return s.find_last_of("/\\"); }

}  // namespace

std::string NormalizePathDelimiters(std::string_view path) {
  std::string out(path);
  for (char& c : out)
    if (c == kAltPathDelimiter) c = kPathDelimiter;
  return out;
}

std::string AddTrailingPathDelimiter(std::string_view path) {
  std::string out = rtl::Trim(path);
  // A blank path stays empty: appending here would turn "no folder" into the root "/".
  if (!out.empty() && !IsDelimiter(out.back())) out += kPathDelimiter;
  return out;
}

std::string RemoveTrailingPathDelimiter(std::string_view path) {
  std::string out = rtl::Trim(path);
  // At most one delimiter goes: "data//" becomes "data/", and the root "/" becomes empty.
  if (!out.empty() && IsDelimiter(out.back())) out.pop_back();
  return out;
}

std::string RemoveLeadingPathDelimiter(std::string_view path) {
  std::string out = rtl::Trim(path);
  if (!out.empty() && IsDelimiter(out.front())) out.erase(0, 1);
  return out;
}

std::string RemoveTrailingPathDelimiters(std::string_view path) {
  std::string out = rtl::Trim(path);
  while (!out.empty() && IsDelimiter(out.back())) out.pop_back();
  return out;
}

std::string RemoveLeadingPathDelimiters(std::string_view path) {
  std::string out = rtl::Trim(path);
  size_t n = 0;
  while (n < out.size() && IsDelimiter(out[n])) ++n;
  // When the text is all delimiters, n equals its size, which substr accepts and answers with the
  // empty text.
  return out.substr(n);
}

std::string TrimPathDelimiters(std::string_view path) {
  // The second call trims again, so "/ Memory" loses its inner blank too; "Memory /" keeps the one
  // before the delimiter, since trimming comes before the removal.
  return RemoveTrailingPathDelimiters(RemoveLeadingPathDelimiters(path));
}

bool IsDirectoryPath(std::string_view name) { return LastDelimiter(name) != std::string_view::npos; }

bool IsInMemoryDatabaseName(std::string_view name) {
  return rtl::AnsiSameText(TrimPathDelimiters(name), kInMemoryDatabaseName);
}

std::string RemoveFileExtension(std::string_view name, std::string_view extension) {
  const size_t dot = name.rfind(kExtensionSeparator);
  const size_t delimiter = LastDelimiter(name);
  // In "/data.v1/orders" the last dot is at 5 and the last delimiter at 8: the dot belongs to the
  // folder, and the name stays whole.
  if (dot == std::string_view::npos || (delimiter != std::string_view::npos && delimiter > dot))
    return std::string(name);
  // The compared text includes the dot, so `extension` must as well; an empty one accepts whatever
  // extension is there.
  if (!extension.empty() && CompareNames(name.substr(dot), extension) != 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

std::string ForceFileExtension(std::string_view name, std::string_view expected, std::string_view new_extension) {
  const std::string trimmed = rtl::Trim(name);
  const size_t dot = trimmed.rfind(kExtensionSeparator);
  const size_t delimiter = LastDelimiter(trimmed);
  const bool has_extension = dot != std::string::npos && (delimiter == std::string::npos || delimiter < dot);
  // With ".dat" expected and ".idx" new, "orders.DAT" becomes "orders.idx", while "orders.bak"
  // falls through to "orders.bak.idx".
  if (has_extension && CompareNames(std::string_view(trimmed).substr(dot), expected) == 0)
    return trimmed.substr(0, dot) + std::string(new_extension);
  return trimmed + std::string(new_extension);
}

std::string ExtractFileBaseName(std::string_view path, std::string_view extension) {
  const size_t delimiter = LastDelimiter(path);
  // A path that ends with a delimiter leaves an empty file name, and the result is empty.
  const std::string_view file = delimiter == std::string_view::npos ? path : path.substr(delimiter + 1);
  return RemoveFileExtension(file, extension);
}

}  // namespace orvelle::db
