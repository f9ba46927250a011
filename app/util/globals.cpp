/*
 * Decides where the settings file lives and supplies small helpers for folders, text parts, time
 * differences and error texts. FindSettingsFileName drives the path work: it takes the user's data
 * folder, lets a redirect file beside the executable replace the folder, and creates the folders
 * that are missing. If a step raises, it falls back to the executable's folder. Folder strings are
 * joined with names directly, so helpers such as AddBackslash and FolderOf keep the trailing "/"
 * in place.
 */
#include "app/util/globals.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/guid.h"
#include "platform/rtl/ini_file.h"
#include "platform/rtl/text.h"

#ifndef ORVELLE_PRODUCT_VERSION
#error "The build passes the product version (the root project's VERSION) as ORVELLE_PRODUCT_VERSION."
#endif

namespace orvelle::app {

namespace {

bool IsAbsolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

// The root "/" keeps its slash, and an empty path stays empty.
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The folder of `path` ending in "/" ("" for a bare name).
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Lets the unique_ptr in FindNoCase close the directory on every way out.
struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// The entry of `folder` whose name equals `name` ignoring ASCII case ("" when none). An exact match wins.
std::string FindNoCase(const std::string& folder, std::string_view name) {
  const std::string exact = folder + std::string(name);
  // stat follows symbolic links, so a link to a regular file counts, while a folder of that name
  // does not.
  struct stat st {};
  if (::stat(exact.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return exact;
  // An empty folder means the current directory, which opendir needs as ".". The candidates below
  // are still built from the empty prefix and stay bare names.
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.empty() ? "." : folder.c_str()));
  if (!dir) return {};
  while (const dirent* entry = ::readdir(dir.get())) {
    if (!rtl::SameText(entry->d_name, name)) continue;
    const std::string candidate = folder + entry->d_name;
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return candidate;
  }
  return {};
}

[[noreturn]] void RaiseFolderError(const std::string& folder, int error) {
  throw rtl::EOSError("Verzeichnis \"" + folder + "\" kann nicht erstellt werden: " + rtl::SystemErrorMessage(error),
                      error);
}

}  // namespace

// Empty text stays empty: adding a slash would turn "no folder" into the root.
std::string AddBackslash(std::string_view text) {
  std::string result(text);
  if (!result.empty() && result.back() != '/') result.push_back('/');
  return result;
}

void ShowHourglass(Cursor& cursor) { cursor.SetHourglass(true); }
void HideHourglass(Cursor& cursor) { cursor.SetHourglass(false); }

// A relative XDG_DATA_HOME is ignored in favour of HOME. An empty result means no folder is known,
// which FindSettingsFileName treats as a failure.
std::string GetSpecialFolder(int csidl, Environment& environment) {
  if (csidl != kCsidlAppData) return {};
  const std::string xdg = environment.Variable("XDG_DATA_HOME");
  if (IsAbsolute(xdg)) return WithoutTrailingSlash(xdg);
  const std::string home = environment.Variable("HOME");
  if (!IsAbsolute(home)) return {};
  return WithoutTrailingSlash(home) + "/.local/share";
}

std::string GetTempDir(Environment& environment) {
  const std::string tmp = environment.Variable("TMPDIR");
  return IsAbsolute(tmp) ? WithoutTrailingSlash(tmp) : std::string("/tmp");
}

// Reads the process environment directly, for callers that have no Environment at hand.
std::string GetTempDir() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && IsAbsolute(tmp) ? WithoutTrailingSlash(tmp) : std::string("/tmp");
}

std::string GetVersionInfoValue(std::string_view name) {
  if (name == "ProductVersion") return ORVELLE_PRODUCT_VERSION;
  return "Undefiniert";
}

std::string NewGuidString() { return rtl::NewGuidString(); }

// Parts count from 1: for "a;b;c" and n = 2 the loop moves `start` to 2, the next separator is at
// 3, and "b" results. An empty part and a missing one both give "".
std::string GetDelimitedPart(std::string_view text, char separator, int n) {
  if (n <= 0) return {};
  std::size_t start = 0;
  for (int part = 1; part < n; ++part) {
    const std::size_t next = text.find(separator, start);
    if (next == std::string_view::npos) return {};
    start = next + 1;
  }
  const std::size_t end = text.find(separator, start);
  return std::string(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

std::string RedirectIniPath(const std::string& settings_file, Environment& environment) {
  const std::string exe_folder = AddBackslash(environment.ExecutableFolder());
  const std::string redirect = FindNoCase(exe_folder, kRedirectFileName);
  if (redirect.empty()) return settings_file;
  const rtl::IniFile ini(redirect);
  // Without the key, the folder of `settings_file` applies.
  std::string folder = ini.ReadString(kRedirectSection, kRedirectKey, FolderOf(settings_file));
  for (char& c : folder) {
    if (c == '\\') c = '/';
  }
  folder = AddBackslash(folder);
  if (!folder.empty() && folder.front() == '*') {
    folder = rtl::StringReplace(folder, "*/", "*", rtl::ReplaceFlags::ReplaceAll);
    folder = rtl::StringReplace(folder, "*", exe_folder, rtl::ReplaceFlags::ReplaceAll);
  }
  return folder + std::string(kSettingsFileName);
}

// Creates missing parents first by recursion: for "/a/b/c" with only "/a" present, it descends to
// "/a", then makes "/a/b" and "/a/b/c". Existing folders keep their permissions.
void ForcePrivateFolders(const std::string& folder) {
  const std::string target = WithoutTrailingSlash(folder);
  if (target.empty()) return;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) RaiseFolderError(target, ENOTDIR);
    return;
  }
  const std::size_t slash = target.find_last_of('/');
  // A slash at position 0 means the parent is the root, which ends the recursion.
  if (slash != std::string::npos && slash > 0) ForcePrivateFolders(target.substr(0, slash));
  if (::mkdir(target.c_str(), 0700) != 0) {
    // Saved at once, because the stat below may overwrite errno. EEXIST is accepted when a folder
    // is there now, as when another process created it after the first check.
    const int error = errno;
    if (error != EEXIST || ::stat(target.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) RaiseFolderError(target, error);
  }
}

std::string FindSettingsFileName(Environment& environment) {
  try {
    const std::string data_folder = GetSpecialFolder(kCsidlAppData, environment);
    if (data_folder.empty()) throw rtl::Exception("Kein Datenverzeichnis");
    const std::string settings_file =
        RedirectIniPath(AddBackslash(data_folder) + std::string(kSettingsSubPath), environment);
    // Done before the path is returned, so a folder that cannot be created also leads to the
    // fallback.
    ForcePrivateFolders(FolderOf(settings_file));
    return settings_file;
  } catch (...) {
    // Silent: the settings then live beside the executable.
    return AddBackslash(environment.ExecutableFolder()) + std::string(kSettingsFileName);
  }
}

// Negative when `to` is earlier than `from`.
std::int64_t MillisecondsBetween(rtl::TDateTime from, rtl::TDateTime to) {
  return rtl::DateTimeToLinearMs(to) - rtl::DateTimeToLinearMs(from);
}

std::string ShellExecuteErrorText(int code) {
  switch (code) {
    case 0: return "Zuwenig Speicher, ausführbare Datei war zerstört, Relokationswerte waren ungültig";
    case 2: return "Datei wurde nicht gefunden.";
    case 3: return "Verzeichnis wurde nicht gefunden.";
    case 5:
      return "Fehler beim gemeinsamen Zugriff auf eine Datei im Netz oder Fehler beim Zugriff auf eine gesperrte "
             "Datei im Netz.";
    case 6: return "Bibliothek forderte separate Datensegmente für jede Task an.";
    case 8: return "Zuwenig Speicher, um die Anwendung zu starten.";
    case 10: return "Falsche Windows-Version.";
    case 11: return "Ungültige ausführbare Datei. Entweder keine Windows-Anwendung oder Fehler in der EXE-Datei.";
    case 12: return "Anwendung für ein anderes Betriebssystem.";
    case 13: return "Anwendung für MS-DOS 4.0.";
    case 14: return "Typ der ausführbaren Datei unbekannt.";
    case 15: return "Versuch, eine Real-Mode-Anwendung (für eine frühere Windows-Version) zu laden.";
    case 16:
      return "Versuch, eine zweite Instanz einer ausführbaren Datei mit mehreren Datensegmenten die nicht als nur "
             "lesbar gekennzeichnet waren, zu laden.";
    case 19:
      return "Versuch, eine komprimierte ausführbare Datei zu laden.\r"
             "Die Datei muss dekomprimiert werden, bevor sie geladen werden kann.";
    case 20:
      return "Ungültige dynamische Linkbibliothek (DLL).\r"
             "Eine der DLLs, die benötigt wurde, um die Anwendung auszuführen, war beschädigt.";
    default:
      break;
  }
  // ShellExecute reports success with values above 32, so these give an empty text. Other codes
  // without a text of their own are shown by number, for example 31 as "(31)".
  if (code > 32) return {};
  return "Ein Unbekannter Fehler ist aufgetreten. (" + std::to_string(code) + ")";
}

}  // namespace orvelle::app
