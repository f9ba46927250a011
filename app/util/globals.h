// The application's general-purpose helpers: paths and the data folder, the hourglass, the product version,
// record identifiers, parts of a delimited text and the texts of a failed program start.
//
// Paths use "/" (a "\" read from the redirection file counts as "/"). Folders the program creates for the user's
// data get mode 0700: the database keeps the users' tokens in the clear. Folders that exist already are left as
// they are.
//
// Thread safety: the pure functions may be called from any thread; the ones taking a seam run on the main thread
// like the seam itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/core/seams.h"
#include "platform/rtl/date_time.h"

namespace orvelle::app {

// The shell folder number of the user's application-data folder, the only one the program asks for.
inline constexpr int kCsidlAppData = 26;

// The settings file below the data folder, and its name beside the executable (fallback).
inline constexpr std::string_view kSettingsSubPath = "Pelmora/Orvelle/Orvelle.ini";
inline constexpr std::string_view kSettingsFileName = "Orvelle.ini";
// The redirection file in the executable's folder (its name matches without case), section and key.
inline constexpr std::string_view kRedirectFileName = "Pfad.ini";
inline constexpr std::string_view kRedirectSection = "Pfad";
inline constexpr std::string_view kRedirectKey = "Ini";

// `text` with a "/" appended, unless it is empty or already ends with "/".
std::string AddBackslash(std::string_view text);

// The hourglass is a state: Show sets it, Hide clears it, whatever happened in between.
void ShowHourglass(Cursor& cursor);
void HideHourglass(Cursor& cursor);

// Shows the hourglass for its lifetime and hides it when destroyed, on every path. Borrows `cursor`.
class ScopedHourglass {
 public:
  explicit ScopedHourglass(Cursor& cursor) : cursor_(cursor) { ShowHourglass(cursor_); }
  ~ScopedHourglass() { HideHourglass(cursor_); }
  ScopedHourglass(const ScopedHourglass&) = delete;
  ScopedHourglass& operator=(const ScopedHourglass&) = delete;

 private:
  Cursor& cursor_;  // Borrowed; outlives this object.
};

// The folder of a shell folder number, without a trailing "/". Only kCsidlAppData is known: $XDG_DATA_HOME, or
// $HOME + "/.local/share" when that is unset, empty or not absolute. "" for any other number, and when neither
// variable gives an absolute folder. Variables come from `environment`.
std::string GetSpecialFolder(int csidl, Environment& environment);

// The temporary folder: $TMPDIR when it is absolute, else "/tmp" (no trailing "/"). The first form reads the
// variable through the seam, the second from the process environment.
std::string GetTempDir(Environment& environment);
std::string GetTempDir();

// The product version ("1.0", set by the build) for "ProductVersion"; "Undefiniert" for any other name.
std::string GetVersionInfoValue(std::string_view name);

// A new record identifier: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", 38 characters, upper case, version 4.
std::string NewGuidString();

// The n-th part (from 1) of `text` split at `separator`; "" for n <= 0 or when the text has fewer parts. The last
// part runs to the end of the text. Example: ("Artikel (Title)", '(', 2) gives "Title)".
std::string GetDelimitedPart(std::string_view text, char separator, int n);

// The settings file after the redirection: when the executable's folder holds "Pfad.ini" (any case), its value
// [Pfad] Ini names the folder (default: the folder of `settings_file`); "\" reads as "/", a trailing "/" is added,
// and when the folder begins with "*", every "*/" becomes "*" and then every "*" the executable's folder (so "*"
// is that folder and "*/Daten" its subfolder "Daten"). The result is the folder + "Orvelle.ini". Without the file,
// `settings_file` is returned as it is. Raises rtl::Exception when the file exists but cannot be read.
std::string RedirectIniPath(const std::string& settings_file, Environment& environment);

// Creates `folder` with every missing parent, each with mode 0700; existing folders are left as they are.
// Raises rtl::EOSError (with the folder and the system's text) when a folder cannot be made or a part of the path
// is no folder. An empty folder is a no-op.
void ForcePrivateFolders(const std::string& folder);

// Finds the settings file at start-up: GetSpecialFolder(26) + "/Pelmora/Orvelle/Orvelle.ini", redirected by
// RedirectIniPath, its folder created (ForcePrivateFolders). When any of it fails, silently the executable's
// folder + "Orvelle.ini". Never raises.
std::string FindSettingsFileName(Environment& environment);

// Whole milliseconds from `from` to `to`, each rounded to whole milliseconds first (negative when `to` is
// earlier), so that "exactly 7 days" or "exactly 2 minutes" compares equal however the day fractions round.
std::int64_t MillisecondsBetween(rtl::TDateTime from, rtl::TDateTime to);

// The German text for a code a failed program start reports (0 to 32, see the table in globals.cpp); "" above 32.
std::string ShellExecuteErrorText(int code);

}  // namespace orvelle::app
