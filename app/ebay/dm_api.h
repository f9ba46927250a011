// TDMApi: the application's only contact with eBay. It owns the session settings and three Trading components and
// reads the sales of an account into TDMDB's SELL table and the purchases into BUY (each completed with further
// calls per transaction), asks for a sign-in session id and fetches the user token for it. eBay's values become the
// application's texts; failures become German protocol lines; when asked, every request and response is written as
// an XML file into the data folder's "Debug-Protokoll".
//
// Components:
//   eBaySession   SiteID 77, the keys of the settings file's [eBay] section (LoadKeys), a fixed https EPSURL
//   eBay          the page calls of a run and the token calls
//   eBayUsers     the user look-ups (GetUser)
//   eBayItems     the item transaction look-ups (GetItemTransactions)
// so that a look-up never replaces the request and response of the page being processed. Calls are synchronous
// (TeBay::Call) on the main thread; every pending window event is processed every fifth transaction.
//
// Values: a value is taken only when its element is present; amounts as numbers through the runtime's getters;
// date-times in local time (each date with its own rules); every text is stored through SetFittedText (cut to the
// field's size in characters). Fields not set stay null.
//
// Results: a reading is true only when every page call it made succeeded and, for sales, every page carried a
// PaginationResult. What was read before a failure stays in the table. A reading stops after kMaxPages pages.
//
// Debug protocol (DebugProtocol true): one file per request and response, named
// "<data folder>/Debug-Protokoll/yyyy-mm-dd hh_nn_ss_zzz <class without TeBayT_>.xml", UTF-8 with declaration and
// BOM, mode 0600 in a 0700 folder, written through a temporary file that replaces an older file of that name. The
// text of every element named eBayAuthToken (whatever its prefix) is masked as "***" plus the token's last four
// characters.
//
// Main thread only. REQUIRES: ebay::InitializeHttpTransport() and the schema registration have run.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "app/core/seams.h"
#include "platform/rtl/date_time.h"

namespace orvelle::ebay {
class TeBay;
class TeBaySession;
class TeBayTrading;
}  // namespace orvelle::ebay

namespace orvelle::app {

class TDMDB;

// The keys' settings: section and names in the settings file.
inline constexpr std::string_view kEbaySection = "eBay";
inline constexpr std::string_view kDefaultTradingUrl = "https://api.ebay.com/ws/api.dll";
inline constexpr std::string_view kDefaultSignInUrl = "https://signin.ebay.de/ws/eBayISAPI.dll";
// The placeholder keys the settings fall back to; keys equal to these count as missing.
inline constexpr std::string_view kPlaceholderAppID = "QwertyZx-7c5e-4f1d-9a2c-3b6e7d8f0a1c";
inline constexpr std::string_view kPlaceholderDevID = "Q7RW2M5TZC8V4NP6YXD3LBG9KS1EUF";
inline constexpr std::string_view kPlaceholderCertID = "5c3e71f4-0a9d-4e2b-8c6f-19a7d3b5e820";
inline constexpr std::string_view kPlaceholderRuName = "Sample_Operator-SampleOp-5e7f-2-kwonbyrt";

// The most pages one reading requests (50 transactions each).
inline constexpr int kMaxPages = 2000;

class TDMApi : public TransactionReader {
 public:
  // Borrows the seams; each must outlive the module. Creates the session and the three components.
  TDMApi(Dialogs& dialogs, Cursor& cursor, EventPump& event_pump);
  ~TDMApi() override;
  TDMApi(const TDMApi&) = delete;
  TDMApi& operator=(const TDMApi&) = delete;

  // The database module the readings write to and the data folder (ending in "/") of the debug protocol.
  // REQUIRES: before the first reading; `dmdb` outlives the module's use of it.
  void Bind(TDMDB& dmdb, std::string data_folder);

  // ---- TransactionReader
  // The sales of the account at TblAccounts' current record, modified from its DatLastSell (at most 29.9 days back,
  // less eBayAdditionalMinutes) to `dat_to` (local). `account` is used in log lines only.
  bool GetSellerTransactions(const std::string& account, const std::string& token, bool include_updates,
                             rtl::TDateTime dat_to) override;
  // The purchases won within DurationInDays(DatLastBuy) days.
  bool GetMyEbayBuying(const std::string& account, const std::string& token, bool include_updates) override;
  // The sign-in session id for `ru_name`; "" when the call failed (its error line is given through OnEbayError
  // and shown in an error dialog).
  std::string GetSessionId(const std::string& ru_name) override;
  // The token of `session_id` for the eBay user `name`; true sets Token() and TokenExpirationTime() (local).
  bool FetchToken(const std::string& name, const std::string& session_id) override;
  std::string Token() const override { return token_; }
  rtl::TDateTime TokenExpirationTime() const override { return token_expiration_time_; }
  bool DebugProtocol() const override { return debug_protocol_; }
  void SetDebugProtocol(bool on) override { debug_protocol_ = on; }
  // The eBay client's version text.
  std::string Version() const override;
  void SetOnLog(LineHandler handler) override { on_log_ = std::move(handler); }
  void SetOnEbayError(LineHandler handler) override { on_ebay_error_ = std::move(handler); }
  // Reads the [eBay] keys of `settings_file` once (never writes them) and sets them on the session one by one.
  // Returns "" or the line naming what is missing; while keys are missing no call is made: the readings log that
  // line and return false, the token calls fail with it.
  std::string LoadKeys(const std::string& settings_file) override;

  // ---- What the token actions and tests use
  // The sign-in page's address (https, or http to a loopback host) from the settings; the Part's default.
  const std::string& SignInUrl() const { return sign_in_url_; }
  // The RuName of the settings.
  const std::string& RuName() const { return ru_name_; }
  // The line LoadKeys answered ("" when the keys are complete).
  const std::string& MissingKeys() const { return missing_keys_; }
  ebay::TeBaySession& eBaySession() const { return *session_; }
  ebay::TeBayTrading& eBay() const { return *ebay_; }
  ebay::TeBayTrading& eBayUsers() const { return *ebay_users_; }
  ebay::TeBayTrading& eBayItems() const { return *ebay_items_; }

  // ---- Value helpers (pure)
  // "Chinese" "A", "Dutch" "P", "FixedPriceItem" "F", "StoresFixedPrice" "S", any other "".
  static std::string ConvertListingType(std::string_view listing_type);
  // eBay's payment method text (compared ignoring case) in German; "None" gives "", an unknown text itself.
  static std::string ConvertPaymentMethod(std::string_view method);
  // Without a leading "<![CDATA[" (and then without the last three characters); other texts unchanged.
  static std::string StripCData(std::string_view text);
  // The pay-upon-invoice text's five fields, by field name (PuI_Inhaber, PuI_IBAN, PuI_BIC, PuI_Bank, PuI_RefNr);
  // a field is present only when its label occurs and its value is not empty. Up to 255 characters each.
  static std::map<std::string, std::string> SplitPuIMessage(std::string_view text);
  // WonList.DurationInDays for `dat_last_buy` (0: never read) at `now`: whole days (toward zero) + 2, in 1..30.
  static int DurationInDays(rtl::TDateTime dat_last_buy, rtl::TDateTime now);
  // `xml` with the text of every element named eBayAuthToken (any prefix) replaced by "***" and its last four
  // characters. Everything else is kept byte for byte.
  static std::string MaskTokens(std::string_view xml);

  // ---- Protocol
  // Raises OnLog when bound.
  void DoLog(const std::string& text);
  // Builds the error line of the failed call of `sender` and gives it to OnEbayError (also adding the connection
  // line after a transport failure).
  void eBayError(ebay::TeBayTrading& sender);
  // Writes the last request (`request` true) or response of `sender` when DebugProtocol() is on.
  void WriteDebugProtocol(ebay::TeBayTrading& sender, bool request);

 private:
  // Each source file keeps its own helpers in its block (edit only your block).
  // -- dm_api.cpp: construction, keys, log
  void CreateComponents();                                  // session, components, OnError bound to eBayError
  static void AbortIfBusy(ebay::TeBayTrading& component);   // aborts a busy component's call
  // -- dm_api_sales.cpp
  // -- dm_api_purchases.cpp
  // -- dm_api_tokens.cpp
  // -- dm_api_protocol.cpp

  Dialogs* dialogs_;        // Borrowed.
  Cursor* cursor_;          // Borrowed.
  EventPump* event_pump_;   // Borrowed.
  TDMDB* dmdb_ = nullptr;   // Borrowed: the database module (Bind).
  std::string data_folder_;

  std::unique_ptr<ebay::TeBaySession> session_;
  std::unique_ptr<ebay::TeBayTrading> ebay_;
  std::unique_ptr<ebay::TeBayTrading> ebay_users_;
  std::unique_ptr<ebay::TeBayTrading> ebay_items_;

  bool debug_protocol_ = false;
  std::string token_;
  rtl::TDateTime token_expiration_time_ = 0;
  LineHandler on_log_;
  LineHandler on_ebay_error_;

  std::string ru_name_;
  std::string sign_in_url_;
  std::string missing_keys_;
};

}  // namespace orvelle::app
