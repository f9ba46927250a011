/*
 * Fetches a product description over https, extracts six fields from its XML and compares its
 * version with the program's own. Check and IsUpdateAvailable share one chain: LoadPadFile returns
 * the body, ReadPadInfo turns it into a PadInfo, and IsNewerVersion decides. During the parse,
 * expat calls the handlers below, which share one PadScan through the user data pointer. A failing
 * step raises an exception, and the two entry points turn an rtl::Exception into a message or
 * silence.
 */
#include "app/update/update_check.h"

#include <expat.h>

#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <system_error>

#include "app/util/globals.h"
#include "ebay/runtime/error_record.h"
#include "ebay/runtime/http_transport.h"
#include "ebay/runtime/xml_expat.h"
#include "platform/desktop/shell.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/format_datetime.h"
#include "platform/rtl/text.h"

namespace orvelle::app {
namespace {

// The elements read, by their paths from the document root, in the order of ReadPadInfo's table.
enum PadField { kName, kVersion, kYear, kMonth, kDay, kDownloadUrl, kFieldCount };
// Compared exactly, including case, with the path OnStart builds. The position in the table is the
// PadField value, so both must change together.
constexpr std::array<std::string_view, kFieldCount> kPadPaths = {
    "/XML_DIZ_INFO/Program_Info/Program_Name",
    "/XML_DIZ_INFO/Program_Info/Program_Version",
    "/XML_DIZ_INFO/Program_Info/Program_Release_Year",
    "/XML_DIZ_INFO/Program_Info/Program_Release_Month",
    "/XML_DIZ_INFO/Program_Info/Program_Release_Day",
    "/XML_DIZ_INFO/Web_Info/Download_URLs/Primary_Download_URL",
};

// The parse in progress: the path of the open elements and, per field, its text once its element opened.
struct PadScan {
  std::string path;                                     // "/A/B" of the open elements
  std::array<std::optional<std::string>, kFieldCount> text;  // set when the field's first element opened
  std::array<bool, kFieldCount> open{};                 // the field's first element is open now
  XML_Parser parser = nullptr;                          // for stopping at an entity declaration
};

// An engaged `text[f]` means the field has been seen. A second element with the same path
// therefore never sets `open[f]`, and its text is ignored.
void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** /*attributes*/) {
  auto* scan = static_cast<PadScan*>(data);
  scan->path += '/';
  scan->path += name;
  for (int f = 0; f < kFieldCount; ++f) {
    if (!scan->text[f] && scan->path == kPadPaths[f]) {
      scan->text[f].emplace();
      scan->open[f] = true;
    }
  }
}

// The path still includes the closing element when it is compared, so the end of a nested child
// does not close the field around it. Cutting at the last "/" is enough because XML names cannot
// contain that character.
void XMLCALL OnEnd(void* data, const XML_Char* /*name*/) {
  auto* scan = static_cast<PadScan*>(data);
  for (int f = 0; f < kFieldCount; ++f) {
    if (scan->open[f] && scan->path == kPadPaths[f]) scan->open[f] = false;
  }
  scan->path.erase(scan->path.rfind('/'));
}

// Expat may deliver one text in several pieces, and `s` has no terminating zero, so each piece is
// appended by length. The text of nested children is added as well, because the field stays open
// around them.
void XMLCALL OnText(void* data, const XML_Char* s, int len) {
  auto* scan = static_cast<PadScan*>(data);
  for (int f = 0; f < kFieldCount; ++f) {
    if (scan->open[f]) scan->text[f]->append(s, static_cast<std::size_t>(len));
  }
}

// A description file has no use for entities: any declaration ends the parse as malformed.
void XMLCALL OnEntityDecl(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                          const XML_Char*, const XML_Char*) {
  // XML_FALSE makes the stop final rather than a pause that could be resumed.
  XML_StopParser(static_cast<PadScan*>(data)->parser, XML_FALSE);
}

// The whole (trimmed) text as an integer, else `fallback`.
int IntOr(const std::string& text, int fallback) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // "05" gives 5. "5a" stops before the end, an empty text has no digits and an overflowing number
  // sets `ec`, so these give `fallback`.
  return ec == std::errc() && ptr == end && !text.empty() ? value : fallback;
}

// The whole text as a finite decimal number with "." as decimal point.
std::optional<double> DecimalNumber(const std::string& text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // from_chars also accepts "inf" and "nan", hence the finite check. "1.2.3" stops at the second
  // point and gives nothing.
  if (ec != std::errc() || ptr != end || text.empty() || !std::isfinite(value)) return std::nullopt;
  return value;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && rtl::SameText(text.substr(0, prefix.size()), prefix);
}

[[noreturn]] void FailLoad() { throw rtl::Exception(std::string(kPadLoadFailed)); }

}  // namespace

TqelUpdateCheck::TqelUpdateCheck(Dialogs& dialogs, Cursor& cursor, UpdateCheckOptions options)
    : dialogs_(dialogs), cursor_(cursor), options_(std::move(options)) {}

void TqelUpdateCheck::Check(const std::string& url, bool show_messages) {
  try {
    const PadInfo info = ReadPadInfo(LoadPadFile(url));
    if (IsNewerVersion(info.version)) {
      // Still inside the try, so an rtl::Exception raised while making the offer is handled like a
      // failed load.
      ShowUpdateAvailable(info);
    } else if (show_messages) {
      ShowNoUpdate();
    }
  } catch (const rtl::Exception& e) {
    if (show_messages) dialogs_.ShowMessage(e.Message());
  }
}

bool TqelUpdateCheck::IsUpdateAvailable(const std::string& url, bool show_messages) {
  try {
    return IsNewerVersion(ReadPadInfo(LoadPadFile(url)).version);
  } catch (const rtl::Exception& e) {
    if (show_messages) dialogs_.ShowMessage(e.Message());
    return false;
  }
}

std::string TqelUpdateCheck::LoadPadFile(const std::string& url) {
  // Only https: the file decides what the program offers to download.
  if (!StartsWithNoCase(url, "https://")) FailLoad();
  // Destroyed when this function is left, also by an exception, so it is gone before Check shows a
  // dialog. A refused address never reaches it.
  ScopedHourglass hourglass(cursor_);
  ebay::TeBayCurlHTTPLayer layer;
  if (!options_.ca_file.empty()) layer.SetCaFile(options_.ca_file);
  layer.SetMaxBodyBytes(options_.max_bytes);
  ebay::TQuvoError err;
  if (!layer.Call(url, "GET", /*compression=*/true, options_.timeout_sec, /*max_retries=*/1, err, nullptr)) {
    FailLoad();
  }
  rtl::MemoryStream& body = layer.ResponseStream();
  // The body belongs to the local `layer`, so it is copied out before that is destroyed. The
  // explicit size keeps any zero bytes.
  return std::string(body.Memory(), static_cast<std::size_t>(body.Size()));
}

PadInfo TqelUpdateCheck::ReadPadInfo(std::string_view xml) {
  PadScan scan;
  ebay::ExpatParser parser = ebay::CreateExpatParser(nullptr, /*namespaces=*/false);
  // OnEntityDecl gets only the user data, so the scan has to carry the parser handle. `scan` is
  // declared before `parser` and so outlives it.
  scan.parser = parser.get();
  XML_SetUserData(parser.get(), &scan);
  XML_SetElementHandler(parser.get(), OnStart, OnEnd);
  XML_SetCharacterDataHandler(parser.get(), OnText);
  XML_SetEntityDeclHandler(parser.get(), OnEntityDecl);
  if (!ebay::ParseXmlText(parser.get(), xml)) FailLoad();

  std::array<std::string, kFieldCount> text;
  for (int f = 0; f < kFieldCount; ++f) {
    if (scan.text[f]) text[f] = rtl::Trim(*scan.text[f]);
  }
  // This tests presence, not content: an empty name passes, an empty version fails later in
  // IsNewerVersion, and an empty address fails the prefix test below.
  if (!scan.text[kName] || !scan.text[kVersion] || !scan.text[kDownloadUrl]) FailLoad();
  // The desktop opens this address on Yes: nothing but a web page may come of it.
  if (!StartsWithNoCase(text[kDownloadUrl], "http://") && !StartsWithNoCase(text[kDownloadUrl], "https://")) {
    FailLoad();
  }
  PadInfo info;
  info.program_name = text[kName];
  info.version = text[kVersion];
  info.download_url = text[kDownloadUrl];
  // Missing date elements are empty strings here and take the defaults. For example "2024", "05"
  // and no day give 1 May 2024.
  const rtl::TDateTime date =
      rtl::EncodeDate(IntOr(text[kYear], 1980), IntOr(text[kMonth], 1), IntOr(text[kDay], 1));
  info.release_date = rtl::FormatDateTime("ddddd", date);
  return info;
}

bool TqelUpdateCheck::IsNewerVersion(const std::string& pad_version) const {
  // The own version is examined first, so its message wins when neither version can be read. Equal
  // versions give false.
  const std::optional<double> own = DecimalNumber(OwnVersion());
  if (!own) throw rtl::EConvertError(std::string(kOwnVersionUnknown));
  const std::optional<double> pad = DecimalNumber(pad_version);
  if (!pad) throw rtl::EConvertError(std::string(kPadVersionUnknown));
  return *pad > *own;
}

void TqelUpdateCheck::ShowUpdateAvailable(const PadInfo& info) {
  const std::string text = rtl::Format(
      "Sie verwenden derzeit %s %s.\rEs ist eine neue Version %s vom %s erhältlich.\r\r"
      "Möchten Sie die neue Version herunterladen?",
      info.program_name, OwnVersion(), info.version, info.release_date);
  const DialogButton answer = dialogs_.TaskDialog(DialogKind::Confirmation, "Neue Programmversion verfügbar", text,
                                                  {DialogButton::Yes, DialogButton::No});
  if (answer == DialogButton::Yes) desktop::OpenUrl(info.download_url);
}

void TqelUpdateCheck::ShowNoUpdate() {
  dialogs_.TaskDialog(DialogKind::Information, "Keine neue Programmversion verfügbar",
                      "Sie verwenden bereits die aktuelle Programmversion.", {DialogButton::Ok});
}

std::string TqelUpdateCheck::OwnVersion() const {
  // Evaluated anew on each call: once for the comparison and again for the text of the offer.
  return options_.own_version ? options_.own_version() : GetVersionInfoValue("ProductVersion");
}

}  // namespace orvelle::app
