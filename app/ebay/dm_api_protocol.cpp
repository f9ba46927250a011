// The eBay module's protocol: the German error line of a failed call and the debug protocol files.
//
// Error line (eBayError), from the component's error record and request:
//   "Fehlercode <ECode> - <EStr> Funktion: <request class without TeBayT_ and RequestType>"
//   FetchToken            + " Mitgliedsname: <the session's AdminUsername>"; also shown in an error dialog
//   GetUser               + CR + "Artikelnummer: <ItemID> Mitgliedsname: <UserID>"
//   GetItemTransactions   + " Artikelnummer: <ItemID>"
// After a transport failure (the error row "HTTP Layer Error": no network, unknown host, refused, TLS, time-out) a
// second line names the endpoint's host; the error dialog of FetchToken shows it below the error line. When the
// server's certificate was refused, that line says so instead of pointing to the network and proxy settings.
//
// Debug protocol file (WriteDebugProtocol):
//   <data folder>Debug-Protokoll/                   mode 0700, made with its missing parents
//   "yyyy-mm-dd hh_nn_ss_zzz <class>.xml"           the clock's local time; <class> without "TeBayT_"
//   EF BB BF, XML declaration, the request or response re-encoded in UTF-8, tokens masked (MaskTokens)
//   mode 0600, written through a temporary file renamed over an older file of the same name
// Nothing is written when the component holds no document (a call that failed before its request was built).
#include <sys/stat.h>

#include <cerrno>

#include "app/ebay/dm_api.h"
#include "app/ebay/endpoint_url.h"
#include "app/util/globals.h"
#include "ebay/runtime/ebay_trading.h"
#include "ebay/runtime/error_record.h"
#include "ebay/runtime/http_transport.h"
#include "ebay/runtime/session_settings.h"
#include "ebay/schema/trading_in_use.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/format_datetime.h"
#include "platform/rtl/replacing_file_stream.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/text.h"

namespace orvelle::app {
namespace {

constexpr std::string_view kDebugFolderName = "Debug-Protokoll";
constexpr std::string_view kDebugStampPattern = "yyyy-mm-dd hh_nn_ss_zzz";
constexpr std::string_view kTokenElement = "eBayAuthToken";
constexpr std::string_view kTokenMask = "***";
// The characters of a token the mask keeps (its end, to tell tokens apart).
constexpr int kTokenCharactersKept = 4;

constexpr std::string_view kErrorLine = "Fehlercode %s - %s Funktion: %s";
constexpr std::string_view kConnectionLine =
    "Keine Verbindung zum eBay-Server »%s«. Bitte Netzwerk- und Proxy-Einstellungen prüfen.";
constexpr std::string_view kCertificateLine =
    "Das Zertifikat des eBay-Servers »%s« wurde nicht anerkannt. Bitte Datum und Uhrzeit des Rechners und die "
    "Zertifikate des Systems prüfen.";

// The text of a schema value, "" when it is absent.
std::string TextOf(const ebay::TXWSDLType* value) {
  return value != nullptr && !value->IsNull() ? value->W3CStringValue() : std::string();
}

// `text` without any occurrence of `what` (ignoring case).
std::string WithoutText(std::string_view text, std::string_view what) {
  return rtl::StringReplace(text, what, "", rtl::ReplaceFlags::ReplaceAll | rtl::ReplaceFlags::IgnoreCase);
}

// True when the call failed in the transport: nothing was received from the server.
bool TransportFailed(const ebay::TQuvoError& error) {
  return error.EType == ebay::error_type::kHttp && error.EStr.starts_with("HTTP Layer Error");
}

// The line that names the server after a transport failure; empty after any other failure.
std::string ConnectionLine(const ebay::TQuvoError& error, std::string_view host) {
  if (!TransportFailed(error)) return {};
  return rtl::Format(ebay::IsCertificateFailure(error) ? kCertificateLine : kConnectionLine, host);
}

// ---- Masking

// The end of the markup that starts at `pos` (a '<'): the position after its closing '>' (quotes respected for
// tags), or the text's size when it is unterminated.
std::size_t MarkupEnd(std::string_view xml, std::size_t pos) {
  auto after = [&](std::string_view closing) {
    const std::size_t at = xml.find(closing, pos);
    return at == std::string_view::npos ? xml.size() : at + closing.size();
  };
  const std::string_view rest = xml.substr(pos);
  if (rest.starts_with("<!--")) return after("-->");
  if (rest.starts_with("<![CDATA[")) return after("]]>");
  if (rest.starts_with("<?")) return after("?>");
  char quote = 0;
  for (std::size_t i = pos + 1; i < xml.size(); ++i) {
    const char c = xml[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return xml.size();
}

// The qualified name of the start tag at `pos` (a '<' followed by a name character).
std::string_view TagName(std::string_view xml, std::size_t pos) {
  const std::size_t start = pos + 1;
  const std::size_t end = xml.find_first_of(" \t\r\n/>", start);
  return xml.substr(start, (end == std::string_view::npos ? xml.size() : end) - start);
}

// True when `qname` is the token element, with or without a prefix.
bool IsTokenElement(std::string_view qname) {
  const std::size_t colon = qname.rfind(':');
  return (colon == std::string_view::npos ? qname : qname.substr(colon + 1)) == kTokenElement;
}

// The masked form of an element's content: "***" and the token's last characters. A token in a CDATA section
// keeps that section's form; a token too short to keep a part of it is masked whole.
std::string MaskedContent(std::string_view content) {
  std::string_view token = content;
  const bool cdata = token.starts_with("<![CDATA[") && token.ends_with("]]>");
  if (cdata) token = token.substr(9, token.size() - 12);
  if (token.empty()) return std::string(content);
  std::size_t keep_from = token.size();
  for (int i = 0; i < kTokenCharactersKept && keep_from > 0; ++i) keep_from = rtl::PrevChar(token, keep_from);
  const std::string_view kept = keep_from == 0 ? std::string_view{} : token.substr(keep_from);
  std::string masked = std::string(kTokenMask) + std::string(kept);
  return cdata ? "<![CDATA[" + masked + "]]>" : masked;
}

}  // namespace

std::string TDMApi::MaskTokens(std::string_view xml) {
  std::string out;
  out.reserve(xml.size());
  std::size_t copied = 0;  // xml[0, copied) is in `out`
  std::size_t pos = xml.find('<');
  while (pos != std::string_view::npos && pos + 1 < xml.size()) {
    const std::size_t tag_end = MarkupEnd(xml, pos);
    const char first = xml[pos + 1];
    if (first == '!' || first == '?' || first == '/' || xml[tag_end - 1] != '>' || xml[tag_end - 2] == '/') {
      pos = xml.find('<', tag_end);
      continue;
    }
    const std::string_view qname = TagName(xml, pos);
    if (!IsTokenElement(qname)) {
      pos = xml.find('<', tag_end);
      continue;
    }
    // The content runs to the element's end tag: "</" qname, blanks, ">".
    const std::string closing = "</" + std::string(qname);
    std::size_t close = tag_end;
    for (;;) {
      close = xml.find(closing, close);
      if (close == std::string_view::npos) break;
      const std::size_t after = xml.find_first_not_of(" \t\r\n", close + closing.size());
      if (after != std::string_view::npos && xml[after] == '>') break;
      close += closing.size();
    }
    if (close == std::string_view::npos) break;
    out.append(xml.substr(copied, tag_end - copied));
    out.append(MaskedContent(xml.substr(tag_end, close - tag_end)));
    copied = close;
    pos = xml.find('<', close + 1);
  }
  out.append(xml.substr(copied));
  return out;
}

void TDMApi::WriteDebugProtocol(ebay::TeBayTrading& sender, bool request) {
  if (!debug_protocol_) return;
  const ebay::TXWSDLClass* object = request ? static_cast<const ebay::TXWSDLClass*>(sender.Request())
                                            : static_cast<const ebay::TXWSDLClass*>(sender.Response());
  if (object == nullptr) return;
  rtl::MemoryStream xml;
  if (request) {
    sender.XMLRequestToStream(xml, /*XMLDeclaration=*/true, "UTF-8", /*BOM=*/true);
  } else {
    sender.XMLResponseToStream(xml, /*XMLDeclaration=*/true, "UTF-8", /*BOM=*/true);
  }
  // A call that failed before its request was built (or before a reply was read) has no document to keep.
  if (xml.Bytes().empty()) return;
  const std::string masked = MaskTokens(xml.Bytes());

  const std::string folder = data_folder_ + std::string(kDebugFolderName);
  ForcePrivateFolders(folder);
  const std::string name = WithoutText(object->ClassName(), "TeBayT_");
  const std::string file =
      rtl::Format("%s/%s %s.xml", folder, rtl::FormatDateTime(kDebugStampPattern, rtl::Now()), name);
  rtl::ReplacingFileStream out(file);
  // Private before the first byte: the file is meant for support and may hold account data.
  if (::chmod(out.TemporaryName().c_str(), 0600) != 0) {
    const int error = errno;
    throw rtl::EFCreateError("Cannot create file \"" + file + "\". " + rtl::SystemErrorMessage(error));
  }
  out.WriteBytes(masked);
  out.Commit();
}

void TDMApi::eBayError(ebay::TeBayTrading& sender) {
  HideHourglass(*cursor_);
  WriteDebugProtocol(sender, /*request=*/true);
  const ebay::TQuvoError error = sender.Error();
  const ebay::TeBayT_AbstractRequestType* request = sender.Request();
  const std::string function =
      request == nullptr ? std::string() : WithoutText(WithoutText(request->ClassName(), "TeBayT_"), "RequestType");
  std::string text = rtl::Format(kErrorLine, error.ECode, error.EStr, function);
  const std::string connection = ConnectionLine(error, UrlHost(session_->TradingUrl()));

  if (dynamic_cast<const ebay::TeBayT_FetchTokenRequest*>(request) != nullptr) {
    text += rtl::Format(" Mitgliedsname: %s", session_->AdminUsername());
    dialogs_->TaskDialog(DialogKind::Error, "", connection.empty() ? text : text + "\r" + connection,
                         {DialogButton::Ok});
  } else if (const auto* get_user = dynamic_cast<const ebay::TeBayT_GetUserRequest*>(request)) {
    text += "\r" + rtl::Format("Artikelnummer: %s Mitgliedsname: %s", TextOf(get_user->ItemID()),
                               TextOf(get_user->UserID()));
  } else if (const auto* item = dynamic_cast<const ebay::TeBayT_GetItemTransactionsRequest*>(request)) {
    text += rtl::Format(" Artikelnummer: %s", TextOf(item->ItemID()));
  }

  if (!on_ebay_error_) return;
  on_ebay_error_(text);
  if (!connection.empty()) on_ebay_error_(connection);
}

}  // namespace orvelle::app
