// TDMApi's construction, the application's eBay keys and the log.
//
// The keys live in the settings file's [eBay] section and are only ever read here (never written back):
//   AppID, DevID, CertID, RuName   the application's keys; empty or the placeholder default counts as missing
//   TradingUrl                     the Trading API endpoint (default kDefaultTradingUrl)
//   SignInUrl                      the sign-in page (default kDefaultSignInUrl)
// A URL setting is taken only when IsAcceptedEndpoint() allows it; another is ignored with one line on standard
// error and the default stays. While keys are missing the session holds no AppID, DevID and CertID, so that every
// call fails before anything is sent (row "EBAY Session is NOT valid").
#include <cstdio>

#include "app/ebay/dm_api.h"
#include "app/ebay/endpoint_url.h"
#include "ebay/runtime/ebay_trading.h"
#include "ebay/runtime/session_settings.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/ini_file.h"
#include "platform/rtl/text.h"

namespace orvelle::app {
namespace {

// eBay's picture-service endpoint. The application uploads no pictures, but the session check wants an address.
constexpr std::string_view kEpsUrl = "https://api.sandbox.ebay.com/ws/api.dll";

constexpr std::string_view kMissingKeysLine =
    "eBay-Zugangsdaten fehlen: AppID, DevID, CertID und RuName im Abschnitt [eBay] von »%s« eintragen.";
constexpr std::string_view kIgnoredUrlLine =
    "Einstellung %s=%s im Abschnitt [eBay] ignoriert: nur https-Adressen (http nur an diesen Rechner) sind "
    "zulässig.";

// A key counts as missing when it is empty or still the placeholder.
bool KeyMissing(std::string_view value, std::string_view placeholder) {
  return value.empty() || value == placeholder;
}

// The URL setting `key`, or `fallback` when it is not an accepted endpoint (said once on standard error).
std::string ReadUrl(const rtl::IniFile& ini, std::string_view key, std::string_view fallback) {
  const std::string url = rtl::Trim(ini.ReadString(kEbaySection, key, fallback));
  if (IsAcceptedEndpoint(url)) return url;
  std::fprintf(stderr, "%s\n", rtl::Format(kIgnoredUrlLine, std::string(key), url).c_str());
  return std::string(fallback);
}

}  // namespace

TDMApi::TDMApi(Dialogs& dialogs, Cursor& cursor, EventPump& event_pump)
    : dialogs_(&dialogs), cursor_(&cursor), event_pump_(&event_pump) {
  CreateComponents();
}

TDMApi::~TDMApi() = default;

void TDMApi::Bind(TDMDB& dmdb, std::string data_folder) {
  dmdb_ = &dmdb;
  data_folder_ = std::move(data_folder);
}

void TDMApi::CreateComponents() {
  session_ = std::make_unique<ebay::TeBaySession>();
  // The design values; LoadKeys replaces the keys and the endpoint with the settings file's.
  session_->SetSiteID(77);
  session_->SetAppID(kPlaceholderAppID);
  session_->SetDevID(kPlaceholderDevID);
  session_->SetCertID(kPlaceholderCertID);
  session_->SetTradingUrl(kDefaultTradingUrl);
  session_->SetEPSURL(kEpsUrl);
  ru_name_ = std::string(kPlaceholderRuName);
  sign_in_url_ = std::string(kDefaultSignInUrl);
  for (auto* component : {&ebay_, &ebay_users_, &ebay_items_}) {
    *component = std::make_unique<ebay::TeBayTrading>();
    (*component)->SetSession(session_.get());
    (*component)->SetEventMode(ebay::TeBay_EventMode::emInMainThread);
    ebay::TeBayTrading* sender = component->get();
    (*component)->SetOnError([this, sender](ebay::TeBayTrading&) { eBayError(*sender); });
  }
}

void TDMApi::AbortIfBusy(ebay::TeBayTrading& component) {
  if (component.Busy()) component.Abort();
}

std::string TDMApi::Version() const { return ebay_->Version(); }

std::string TDMApi::LoadKeys(const std::string& settings_file) {
  std::unique_ptr<rtl::IniFile> ini;
  try {
    ini = std::make_unique<rtl::IniFile>(settings_file);
  } catch (const rtl::Exception&) {
    // A settings file that cannot be read gives the defaults, as for the other settings.
    ini = std::make_unique<rtl::IniFile>();
  }
  const std::string app_id = rtl::Trim(ini->ReadString(kEbaySection, "AppID", kPlaceholderAppID));
  const std::string dev_id = rtl::Trim(ini->ReadString(kEbaySection, "DevID", kPlaceholderDevID));
  const std::string cert_id = rtl::Trim(ini->ReadString(kEbaySection, "CertID", kPlaceholderCertID));
  ru_name_ = rtl::Trim(ini->ReadString(kEbaySection, "RuName", kPlaceholderRuName));
  session_->SetAppID(app_id);
  session_->SetDevID(dev_id);
  session_->SetCertID(cert_id);
  session_->SetTradingUrl(ReadUrl(*ini, "TradingUrl", kDefaultTradingUrl));
  sign_in_url_ = ReadUrl(*ini, "SignInUrl", kDefaultSignInUrl);
  const bool missing = KeyMissing(app_id, kPlaceholderAppID) || KeyMissing(dev_id, kPlaceholderDevID) ||
                       KeyMissing(cert_id, kPlaceholderCertID) || KeyMissing(ru_name_, kPlaceholderRuName);
  missing_keys_ = missing ? rtl::Format(kMissingKeysLine, settings_file) : std::string();
  if (missing) {
    // No request leaves the program without the keys: the session check fails every call before it is sent.
    session_->SetAppID("");
    session_->SetDevID("");
    session_->SetCertID("");
  }
  return missing_keys_;
}

void TDMApi::DoLog(const std::string& text) {
  if (on_log_) on_log_(text);
}

}  // namespace orvelle::app
