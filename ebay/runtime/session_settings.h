// The settings an eBay call needs besides its request: TeBaySession (developer keys, the user's token, the site and
// the service endpoints, loaded from and saved to an INI section) and TeBayHTTP (the transport settings).
//
// A call engine links one of each; several engines may share one settings component, and settings may be changed
// from any thread: every property accessor takes the component's lock for that one property and copies the value
// in or out. A reader of several properties may therefore see some from before and some from after a concurrent
// change. LoadFromINI and SaveToINI hold the lock for all their keys.
//
// The INI section holds 25 keys, written in this order (values as held, token and password in clear text, so the
// file form writes the file with mode 0600):
//   SiteID (integer), Token, GlobalID, AppID, DevID, CertID, EPSURL, BestMatchUrl, ProductUrl, ProductMetaUrl,
//   FindingUrl, ShoppingUrl, TradingUrl, MerchandisingUrl, FeedbackUrl, ClientAlertUrl, MerchantDataUrl,
//   FileTransferUrl, BulkDataUrl, AdminUsername, AdminPassword, ResoCaseMgtUrl (RCMUrl), ReturnMgtUrl,
//   BPMgtUrl (BPUrl), RelatedItemsMgtUrl (RIMgtUrl)
// and read in the order Token, GlobalID, SiteID, AppID, ... (the rest as written). OAuth is neither read nor written.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/rtl/component.h"
#include "platform/rtl/ini_file.h"

namespace orvelle::ebay {

class TeBaySession : public rtl::Component {
 public:
  static constexpr rtl::ClassInfo kClassInfo{"TeBaySession", &rtl::Component::kClassInfo,
                                             &rtl::CreateInstance<TeBaySession>};
  const rtl::ClassInfo& GetClassInfo() const override { return kClassInfo; }

  // Every text empty, SiteID 0.
  explicit TeBaySession(rtl::Component* owner = nullptr);

  // The user's authentication token, put into every request envelope.
  std::string Token() const { return Get(&TeBaySession::token_); }
  void SetToken(std::string_view value) { Set(&TeBaySession::token_, value); }
  // An OAuth access token, sent as a header instead of the token.
  std::string OAuth() const { return Get(&TeBaySession::oauth_); }
  void SetOAuth(std::string_view value) { Set(&TeBaySession::oauth_, value); }
  std::string GlobalID() const { return Get(&TeBaySession::global_id_); }
  void SetGlobalID(std::string_view value) { Set(&TeBaySession::global_id_, value); }
  // The eBay site number sent with every call (77: Germany).
  std::int32_t SiteID() const;
  void SetSiteID(std::int32_t value);
  // The developer keys sent with every Trading call.
  std::string AppID() const { return Get(&TeBaySession::app_id_); }
  void SetAppID(std::string_view value) { Set(&TeBaySession::app_id_, value); }
  std::string DevID() const { return Get(&TeBaySession::dev_id_); }
  void SetDevID(std::string_view value) { Set(&TeBaySession::dev_id_, value); }
  std::string CertID() const { return Get(&TeBaySession::cert_id_); }
  void SetCertID(std::string_view value) { Set(&TeBaySession::cert_id_, value); }
  // The picture service endpoint.
  std::string EPSURL() const { return Get(&TeBaySession::eps_url_); }
  void SetEPSURL(std::string_view value) { Set(&TeBaySession::eps_url_, value); }
  std::string BestMatchUrl() const { return Get(&TeBaySession::best_match_url_); }
  void SetBestMatchUrl(std::string_view value) { Set(&TeBaySession::best_match_url_, value); }
  std::string ProductUrl() const { return Get(&TeBaySession::product_url_); }
  void SetProductUrl(std::string_view value) { Set(&TeBaySession::product_url_, value); }
  std::string ProductMetaUrl() const { return Get(&TeBaySession::product_meta_url_); }
  void SetProductMetaUrl(std::string_view value) { Set(&TeBaySession::product_meta_url_, value); }
  std::string FindingUrl() const { return Get(&TeBaySession::finding_url_); }
  void SetFindingUrl(std::string_view value) { Set(&TeBaySession::finding_url_, value); }
  std::string ShoppingUrl() const { return Get(&TeBaySession::shopping_url_); }
  void SetShoppingUrl(std::string_view value) { Set(&TeBaySession::shopping_url_, value); }
  std::string MerchandisingUrl() const { return Get(&TeBaySession::merchandising_url_); }
  void SetMerchandisingUrl(std::string_view value) { Set(&TeBaySession::merchandising_url_, value); }
  // eBay's Trading API endpoint.
  std::string TradingUrl() const { return Get(&TeBaySession::trading_url_); }
  void SetTradingUrl(std::string_view value) { Set(&TeBaySession::trading_url_, value); }
  std::string FeedbackUrl() const { return Get(&TeBaySession::feedback_url_); }
  void SetFeedbackUrl(std::string_view value) { Set(&TeBaySession::feedback_url_, value); }
  std::string ClientAlertUrl() const { return Get(&TeBaySession::client_alert_url_); }
  void SetClientAlertUrl(std::string_view value) { Set(&TeBaySession::client_alert_url_, value); }
  std::string MerchantDataUrl() const { return Get(&TeBaySession::merchant_data_url_); }
  void SetMerchantDataUrl(std::string_view value) { Set(&TeBaySession::merchant_data_url_, value); }
  std::string FileTransferUrl() const { return Get(&TeBaySession::file_transfer_url_); }
  void SetFileTransferUrl(std::string_view value) { Set(&TeBaySession::file_transfer_url_, value); }
  std::string BulkDataUrl() const { return Get(&TeBaySession::bulk_data_url_); }
  void SetBulkDataUrl(std::string_view value) { Set(&TeBaySession::bulk_data_url_, value); }
  std::string AdminUsername() const { return Get(&TeBaySession::admin_username_); }
  void SetAdminUsername(std::string_view value) { Set(&TeBaySession::admin_username_, value); }
  std::string AdminPassword() const { return Get(&TeBaySession::admin_password_); }
  void SetAdminPassword(std::string_view value) { Set(&TeBaySession::admin_password_, value); }
  std::string RCMUrl() const { return Get(&TeBaySession::rcm_url_); }
  void SetRCMUrl(std::string_view value) { Set(&TeBaySession::rcm_url_, value); }
  std::string ReturnMgtUrl() const { return Get(&TeBaySession::return_mgt_url_); }
  void SetReturnMgtUrl(std::string_view value) { Set(&TeBaySession::return_mgt_url_, value); }
  std::string BPUrl() const { return Get(&TeBaySession::bp_mgt_url_); }
  void SetBPUrl(std::string_view value) { Set(&TeBaySession::bp_mgt_url_, value); }
  std::string RIMgtUrl() const { return Get(&TeBaySession::ri_mgt_url_); }
  void SetRIMgtUrl(std::string_view value) { Set(&TeBaySession::ri_mgt_url_, value); }

  // Reads the 25 keys of `section` and assigns each, whether or not it exists (a missing text key gives "", a
  // missing or non-numeric "SiteID" 0). True when Token, AppID, DevID and CertID are all non-empty afterwards.
  virtual bool LoadFromINI(const rtl::IniFile& ini, std::string_view section);
  // Opens the INI file (a missing file reads as empty) and loads `section` from it. Raises the file's errors.
  virtual bool LoadFromINI(const std::string& file_name, std::string_view section);
  // Writes the 25 keys into `section` of `ini` (other sections and keys stay).
  virtual void SaveToINI(rtl::IniFile& ini, std::string_view section);
  // Reads the INI file when it exists, writes the 25 keys into `section` and writes the file back with mode 0600
  // (it holds the token). Raises EFCreateError / EWriteError / EFOpenError; the old file then stays unchanged.
  virtual void SaveToINI(const std::string& file_name, std::string_view section);

 private:
  using Field = std::string TeBaySession::*;
  struct Key {
    std::string_view name;  // INI key.
    Field field;            // Its field.
  };
  static constexpr std::string_view kSiteIdKey = "SiteID";  // The one integer key, written first.
  static const Key kTextKeys[24];                            // The text keys in the order they are written.

  std::string Get(Field field) const;
  void Set(Field field, std::string_view value);

  mutable std::mutex lock_;        // Guards every field below.
  std::string token_;              // "Token"
  std::string oauth_;              // not in the INI section
  std::string global_id_;          // "GlobalID"
  std::int32_t site_id_ = 0;       // "SiteID"
  std::string app_id_;             // "AppID"
  std::string dev_id_;             // "DevID"
  std::string cert_id_;            // "CertID"
  std::string eps_url_;            // "EPSURL"
  std::string best_match_url_;     // "BestMatchUrl"
  std::string product_url_;        // "ProductUrl"
  std::string product_meta_url_;   // "ProductMetaUrl"
  std::string finding_url_;        // "FindingUrl"
  std::string shopping_url_;       // "ShoppingUrl"
  std::string trading_url_;        // "TradingUrl"
  std::string merchandising_url_;  // "MerchandisingUrl"
  std::string feedback_url_;       // "FeedbackUrl"
  std::string client_alert_url_;   // "ClientAlertUrl"
  std::string merchant_data_url_;  // "MerchantDataUrl"
  std::string file_transfer_url_;  // "FileTransferUrl"
  std::string bulk_data_url_;      // "BulkDataUrl"
  std::string admin_username_;     // "AdminUsername"
  std::string admin_password_;     // "AdminPassword"
  std::string rcm_url_;            // "ResoCaseMgtUrl"
  std::string return_mgt_url_;     // "ReturnMgtUrl"
  std::string bp_mgt_url_;         // "BPMgtUrl"
  std::string ri_mgt_url_;         // "RelatedItemsMgtUrl"
};

// The transport settings of a call engine.
class TeBayHTTP : public rtl::Component {
 public:
  static constexpr rtl::ClassInfo kClassInfo{"TeBayHTTP", &rtl::Component::kClassInfo,
                                             &rtl::CreateInstance<TeBayHTTP>};
  const rtl::ClassInfo& GetClassInfo() const override { return kClassInfo; }

  static constexpr std::uint16_t kDefaultTimeOut = 180;
  static constexpr std::uint16_t kDefaultRetries = 3;

  // TimeOut 180, Retries 3, Compression true, LayerClassName "TeBayWinInetHTTPLayer".
  explicit TeBayHTTP(rtl::Component* owner = nullptr);

  // Whether gzip is offered.
  bool Compression() const;
  void SetCompression(bool value);
  // The class name of the transport the engine creates.
  std::string LayerClassName() const;
  // Unless the component is being designed, `name` must name a registered class that derives from TeBayHTTPLayer
  // and can be created (not the abstract interface); otherwise raises rtl::Exception "Invalid HTTPLayer Class..."
  // and keeps the old name.
  void SetLayerClassName(std::string_view name);
  // The receive time-out of each attempt in seconds (inactivity; 0 = none).
  std::uint16_t TimeOut() const;
  void SetTimeOut(std::uint16_t value);
  // The number of attempts.
  std::uint16_t Retries() const;
  void SetRetries(std::uint16_t value);

 private:
  mutable std::mutex lock_;                    // Guards every field below.
  std::string layer_class_name_;               // Class name of the transport.
  std::uint16_t timeout_ = kDefaultTimeOut;    // Seconds.
  bool compression_ = true;                    // gzip offered.
  std::uint16_t retries_ = kDefaultRetries;    // Attempts.
};

}  // namespace orvelle::ebay
