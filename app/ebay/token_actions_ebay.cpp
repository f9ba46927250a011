/*
 * Carries out the two steps by which an account gets its eBay token, each on the current record of
 * the accounts table. The first step requests a session id, stores it in SID and hands the sign-in
 * address to browser and clipboard; the second trades that SID for a token and its expiry. The SID
 * field is the only link between them, so the first must have succeeded before the second can run.
 * Both test their preconditions before any request, and edit the record only once the request has
 * returned.
 */
#include "app/ebay/token_actions_ebay.h"

#include "app/database/dm_database.h"
#include "app/ebay/dm_api.h"
#include "db/components/table/table.h"
#include "platform/data/field.h"
#include "platform/desktop/shell.h"
#include "platform/rtl/format.h"
#include "platform/rtl/text.h"

namespace orvelle::app {
namespace {

constexpr const char* kNoAccountNameHeader = "Accountname fehlt";
constexpr const char* kNoAccountNameCreateText =
    "Vor dem Erzeugen eines Tokens muss eine gültiger Accountname eingegeben werden.";
constexpr const char* kNoAccountNameFetchText =
    "Vor dem Einlesen eines Tokens muss eine gültiger Accountname eingegeben und für diesen Account ein Token "
    "erzeugt werden.";
constexpr const char* kNoSessionHeader = "Token wurde noch nicht erzeugt";
constexpr const char* kNoSessionText = "Vor dem Einlesen eines Tokens muss dieser erzeugt werden.";

// `text` with every byte other than the unreserved characters (letters, digits, "-", ".", "_", "~") written as
// "%XX" (upper-case hex digits); UTF-8 sequences are encoded byte by byte.
std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // With a signed char, the bytes of an umlaut would be negative and the shift below would index
    // outside kHex. As unsigned values the two bytes of "ä", C3 and A4, give "%C3%A4".
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
    if (unreserved) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
  }
  return out;
}

}  // namespace

TTokenActionsEbay::TTokenActionsEbay(TDMApi& api, Dialogs& dialogs, Clipboard& clipboard)
    : api_(api), dialogs_(dialogs), clipboard_(clipboard) {}

std::string TTokenActionsEbay::SignInAddress(std::string_view sign_in_url, std::string_view ru_name,
                                             std::string_view session_id) {
  // Both values are encoded, so a "&" or "=" inside them cannot start a new parameter.
  // `sign_in_url` is taken as it is and joined outside Format, so a "%" in it is not read as a
  // placeholder.
  return std::string(sign_in_url) + "?" +
         rtl::Format("SignIn&runame=%s&SessID=%s", PercentEncode(ru_name), PercentEncode(session_id));
}

void TTokenActionsEbay::ShowError(const std::string& header, const std::string& text) {
  dialogs_.TaskDialog(DialogKind::Error, header, text, {DialogButton::Ok});
}

bool TTokenActionsEbay::RefusedForMissingKeys() {
  if (api_.MissingKeys().empty()) return false;
  ShowError(kMissingKeysHeader, api_.MissingKeys());
  return true;
}

void TTokenActionsEbay::CreateToken() {
  if (dmdb_ == nullptr || RefusedForMissingKeys()) return;
  db::TZODAVETable& accounts = dmdb_->TblAccounts();
  // Trimming serves only this check; the name in the record is not changed.
  if (rtl::Trim(accounts.FieldByName("Account").AsString()).empty()) {
    ShowError(kNoAccountNameHeader, kNoAccountNameCreateText);
    return;
  }
  const std::string session_id = api_.GetSessionId(api_.RuName());
  // An empty session id (the call failed: the module has shown its error) is stored as no SID at all.
  accounts.Edit();
  data::TField& sid = accounts.FieldByName("SID");
  if (session_id.empty()) {
    sid.Clear();
  } else {
    sid.SetAsString(session_id);
  }
  accounts.Post();
  // Comes after Post, so a failed request still stores the cleared SID and a later fetch cannot
  // use the older session id.
  if (session_id.empty()) return;
  const std::string address = SignInAddress(api_.SignInUrl(), api_.RuName(), session_id);
  desktop::OpenUrl(address);
  clipboard_.SetText(address);
}

void TTokenActionsEbay::FetchToken() {
  if (dmdb_ == nullptr || RefusedForMissingKeys()) return;
  db::TZODAVETable& accounts = dmdb_->TblAccounts();
  const data::TField& sid = accounts.FieldByName("SID");
  // Tested before the name, so an account that lacks both gets the message about the missing
  // session.
  if (sid.IsNull()) {
    ShowError(kNoSessionHeader, kNoSessionText);
    return;
  }
  const std::string account = accounts.FieldByName("Account").AsString();
  if (rtl::Trim(account).empty()) {
    ShowError(kNoAccountNameHeader, kNoAccountNameFetchText);
    return;
  }
  // Passes the name untrimmed. On failure the record has not been put into edit mode yet, so
  // nothing has to be undone.
  if (!api_.FetchToken(account, sid.AsString())) return;
  accounts.Edit();
  accounts.FieldByName("Token").SetAsString(api_.Token());
  data::TField& expiry = accounts.FieldByName("DatTokenExp");
  // Zero stands for no expiry time; stored as a date it would look like a real day, so the field
  // is set to null.
  if (api_.TokenExpirationTime() == 0) {
    expiry.Clear();
  } else {
    expiry.SetAsDateTime(api_.TokenExpirationTime());
  }
  accounts.Post();
}

}  // namespace orvelle::app
