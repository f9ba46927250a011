/*
 * Holds the settings of eBay calls in two components, each guarding its fields with its own mutex.
 * The session's text properties go through one getter and one setter that take a member pointer,
 * and a table pairing INI keys with the same pointers drives both loading and saving. The
 * overloads taking a file name open the file and hand over to the ones taking an IniFile. The
 * mutexes are not recursive, so code that holds one must use the fields directly and not the
 * public accessors.
 */
#include "ebay/runtime/session_settings.h"

#include "ebay/runtime/http_transport.h"
#include "platform/rtl/class_registry.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::ebay {

// The text keys in the order SaveToINI writes them, after "SiteID". Reading has no order to keep.
const TeBaySession::Key TeBaySession::kTextKeys[24] = {
    {"Token", &TeBaySession::token_},
    {"GlobalID", &TeBaySession::global_id_},
    {"AppID", &TeBaySession::app_id_},
    {"DevID", &TeBaySession::dev_id_},
    {"CertID", &TeBaySession::cert_id_},
    {"EPSURL", &TeBaySession::eps_url_},
    {"BestMatchUrl", &TeBaySession::best_match_url_},
    {"ProductUrl", &TeBaySession::product_url_},
    {"ProductMetaUrl", &TeBaySession::product_meta_url_},
    {"FindingUrl", &TeBaySession::finding_url_},
    {"ShoppingUrl", &TeBaySession::shopping_url_},
    {"TradingUrl", &TeBaySession::trading_url_},
    {"MerchandisingUrl", &TeBaySession::merchandising_url_},
    {"FeedbackUrl", &TeBaySession::feedback_url_},
    {"ClientAlertUrl", &TeBaySession::client_alert_url_},
    {"MerchantDataUrl", &TeBaySession::merchant_data_url_},
    {"FileTransferUrl", &TeBaySession::file_transfer_url_},
    {"BulkDataUrl", &TeBaySession::bulk_data_url_},
    {"AdminUsername", &TeBaySession::admin_username_},
    {"AdminPassword", &TeBaySession::admin_password_},
    {"ResoCaseMgtUrl", &TeBaySession::rcm_url_},
    {"ReturnMgtUrl", &TeBaySession::return_mgt_url_},
    {"BPMgtUrl", &TeBaySession::bp_mgt_url_},
    {"RelatedItemsMgtUrl", &TeBaySession::ri_mgt_url_},
};

TeBaySession::TeBaySession(rtl::Component* owner) : rtl::Component(owner) {}

// The returned copy is made before the lock is released, so a concurrent Set cannot change it
// halfway.
std::string TeBaySession::Get(Field field) const {
  std::lock_guard lock(lock_);
  return this->*field;
}

void TeBaySession::Set(Field field, std::string_view value) {
  // Copying before locking keeps the allocation outside the lock. After the swap `copy` holds the
  // old text, which is freed once the lock is released, as locals are destroyed in reverse order.
  std::string copy(value);
  std::lock_guard lock(lock_);
  (this->*field).swap(copy);
}

std::int32_t TeBaySession::SiteID() const {
  std::lock_guard lock(lock_);
  return site_id_;
}

void TeBaySession::SetSiteID(std::int32_t value) {
  std::lock_guard lock(lock_);
  site_id_ = value;
}

bool TeBaySession::LoadFromINI(const rtl::IniFile& ini, std::string_view section) {
  std::lock_guard lock(lock_);
  site_id_ = ini.ReadInteger(section, kSiteIdKey, 0);
  for (const Key& key : kTextKeys) this->*key.field = ini.ReadString(section, key.name, "");
  // The result only reports whether the four values are present. When it is false, the fields have
  // still been replaced by what the section held.
  return !token_.empty() && !app_id_.empty() && !dev_id_.empty() && !cert_id_.empty();
}

bool TeBaySession::LoadFromINI(const std::string& file_name, std::string_view section) {
  const rtl::IniFile ini(file_name);
  // This is a virtual call, so an override of the IniFile form also serves loading by file name.
  return LoadFromINI(ini, section);
}

void TeBaySession::SaveToINI(rtl::IniFile& ini, std::string_view section) {
  // Holding the lock across all keys makes the section one consistent state, with no setter's
  // change falling between two keys.
  std::lock_guard lock(lock_);
  ini.WriteInteger(section, kSiteIdKey, site_id_);
  for (const Key& key : kTextKeys) ini.WriteString(section, key.name, this->*key.field);
}

void TeBaySession::SaveToINI(const std::string& file_name, std::string_view section) {
  rtl::IniWriteOptions options = rtl::IniWriteOptions::SettingsFile();
  options.secret = true;  // The token and the password are written in clear text.
  rtl::IniFile ini(file_name, options);
  SaveToINI(ini, section);
  // The lock was released when the call above returned, so writing the file does not hold up other
  // threads' accessors.
  ini.UpdateFile();
}

// The default class name is stored without the registry check that SetLayerClassName makes.
TeBayHTTP::TeBayHTTP(rtl::Component* owner)
    : rtl::Component(owner), layer_class_name_(kDefaultHTTPLayerClassName) {}

bool TeBayHTTP::Compression() const {
  std::lock_guard lock(lock_);
  return compression_;
}

void TeBayHTTP::SetCompression(bool value) {
  std::lock_guard lock(lock_);
  compression_ = value;
}

std::string TeBayHTTP::LayerClassName() const {
  std::lock_guard lock(lock_);
  return layer_class_name_;
}

void TeBayHTTP::SetLayerClassName(std::string_view name) {
  std::string copy(name);
  std::lock_guard lock(lock_);
  // While designing, any name is accepted. Otherwise the checks come before the swap, so a
  // rejected name leaves the old one in place.
  if (!IsDesigning()) {
    const rtl::ClassInfo* info = rtl::GetClass(name);
    // A registered class that is a transport and can be created; the abstract interface would fail in every call.
    if (info == nullptr || !info->InheritsFrom(TeBayHTTPLayer::kClassInfo) || info->create == nullptr) {
      throw rtl::Exception("Invalid HTTPLayer Class...");
    }
  }
  layer_class_name_.swap(copy);
}

std::uint16_t TeBayHTTP::TimeOut() const {
  std::lock_guard lock(lock_);
  return timeout_;
}

void TeBayHTTP::SetTimeOut(std::uint16_t value) {
  std::lock_guard lock(lock_);
  timeout_ = value;
}

std::uint16_t TeBayHTTP::Retries() const {
  std::lock_guard lock(lock_);
  return retries_;
}

void TeBayHTTP::SetRetries(std::uint16_t value) {
  std::lock_guard lock(lock_);
  retries_ = value;
}

}  // namespace orvelle::ebay
