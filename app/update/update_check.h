// The update check: reads the product's description file (PAD format, XML) from the maker's web site, compares
// the version it names with the program's own and offers the download of a newer one.
//
// The file is fetched with one GET through the eBay runtime's libcurl transport: https only, certificates checked,
// the environment's proxies honoured, one attempt, a 30-second inactivity limit and at most 1 MiB. expat reads it
// (no external entities, no entity declarations at all); six elements are taken by their paths from the root:
//
//   /XML_DIZ_INFO/Program_Info/Program_Name                     the product's name        (required)
//   /XML_DIZ_INFO/Program_Info/Program_Version                  its version               (required)
//   /XML_DIZ_INFO/Program_Info/Program_Release_Year             year  (1980 unless an integer)
//   /XML_DIZ_INFO/Program_Info/Program_Release_Month            month (1 unless an integer)
//   /XML_DIZ_INFO/Program_Info/Program_Release_Day              day   (1 unless an integer)
//   /XML_DIZ_INFO/Web_Info/Download_URLs/Primary_Download_URL   the download address      (required, http/https)
//
// An element's text is the text of all its content, without surrounding white space; the first element of a
// path counts. Versions compare as decimal numbers ("." as decimal point, the whole text a number), so 2.10 is
// older than 2.9.
//
// Everything runs synchronously on the main thread; the hourglass shows while the file loads.
// REQUIRES: ebay::InitializeHttpTransport() has run (until then every load fails).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/core/seams.h"

namespace orvelle::app {

// The texts of the failures; each is the message of the rtl::Exception that reports it.
inline constexpr std::string_view kPadLoadFailed = "Die Versionsinformationen konnten nicht geladen werden.";
inline constexpr std::string_view kOwnVersionUnknown = "Lokale Version konnte nicht ermittelt werden.";
inline constexpr std::string_view kPadVersionUnknown = "Die aktuelle Version konnte nicht ermittelt werden.";

// What the description file says.
struct PadInfo {
  std::string program_name;  // Program_Name
  std::string version;       // Program_Version, as written
  std::string release_date;  // the release date in the locale's short date format ("03.05.2024")
  std::string download_url;  // Primary_Download_URL, http or https
};

// How a checker loads and what it compares with. The defaults are the program's; tests set the others.
struct UpdateCheckOptions {
  std::string ca_file;  // PEM file of the only CAs to trust; empty for the system's store
  std::size_t max_bytes = std::size_t{1} << 20;  // the largest description file accepted
  std::uint16_t timeout_sec = 30;                // inactivity limit of the download
  // The program's own version; empty: GetVersionInfoValue("ProductVersion").
  std::function<std::string()> own_version;
};

class TqelUpdateCheck : public UpdateCheck {
 public:
  // Borrows `dialogs` and `cursor`; both must outlive the checker.
  TqelUpdateCheck(Dialogs& dialogs, Cursor& cursor, UpdateCheckOptions options = {});
  TqelUpdateCheck(const TqelUpdateCheck&) = delete;
  TqelUpdateCheck& operator=(const TqelUpdateCheck&) = delete;

  // The check with its dialogs: loads and reads the file at `url`, then offers a newer version
  // (ShowUpdateAvailable) or, when `show_messages`, says there is none (ShowNoUpdate). A failure shows its text
  // in the plain message box when `show_messages`, else nothing. Never raises an rtl::Exception.
  void Check(const std::string& url, bool show_messages) override;
  // The same load, read and comparison without the offer: true when the file names a newer version. A failure
  // shows its text only when `show_messages` and gives false.
  bool IsUpdateAvailable(const std::string& url, bool show_messages);

  // The steps, each usable alone.
  // The body of the file at `url` (hourglass meanwhile). Raises rtl::Exception(kPadLoadFailed) when the address
  // is not https or the download fails (no connection, certificate, status, time-out, more than max_bytes).
  std::string LoadPadFile(const std::string& url);
  // The six elements of `xml`. Raises rtl::Exception(kPadLoadFailed) for malformed XML, a missing required
  // element or a download address that is neither http nor https; rtl::EConvertError for an impossible date.
  static PadInfo ReadPadInfo(std::string_view xml);
  // True when `pad_version` is greater than the own version. Raises rtl::EConvertError(kOwnVersionUnknown) when
  // the own version is not a number, then rtl::EConvertError(kPadVersionUnknown) when `pad_version` is not.
  bool IsNewerVersion(const std::string& pad_version) const;
  // The offer (a confirmation with Yes and No); Yes opens the download address through the desktop.
  void ShowUpdateAvailable(const PadInfo& info);
  // The information that the program is up to date.
  void ShowNoUpdate();

 private:
  std::string OwnVersion() const;

  Dialogs& dialogs_;             // Borrowed.
  Cursor& cursor_;               // Borrowed.
  UpdateCheckOptions options_;   // Transport limits and the own version.
};

}  // namespace orvelle::app
