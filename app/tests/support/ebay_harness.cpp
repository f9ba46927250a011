/*
 * Runs the application's controller over a real TDMApi that talks to a fake Trading server on this
 * machine. The constructor builds the module and the token actions on the inner harness's
 * recording seams and leaves plain pointers to both there. Create then writes the settings file,
 * starts the controller, and only after that binds the two objects to the controller's database
 * module, which does not exist earlier.
 */
#include "app/tests/support/ebay_harness.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "db/components/table/table.h"
#include "ebay/runtime/http_transport.h"
#include "ebay/runtime/picture_upload_types.h"
#include "ebay/runtime/session_settings.h"
#include "ebay/schema/trading_registry.h"
#include "app/database/dm_database.h"

namespace orvelle::app::testing {

EbayHarness::EbayHarness() {
  // Start-up runs these steps too; a second run of each changes nothing.
  ebay::InitializeHttpTransport();
  ebay::RegisterTradingSchema();
  ebay::RegisterPictureUploadClasses();
  server_.AddFixtureAccounts();
  api_ = std::make_unique<TDMApi>(harness_.fakes.dialogs, harness_.fakes.cursor, harness_.fakes.event_pump);
  actions_ = std::make_unique<TTokenActionsEbay>(*api_, harness_.fakes.dialogs, harness_.fakes.clipboard);
  harness_.real_reader = api_.get();
  harness_.token_actions = actions_.get();
}

// Members end in reverse order of declaration, so without this body actions_ and api_ would be
// gone while harness_ still held a controller that uses them.
EbayHarness::~EbayHarness() {
  // The controller lets go of the module's handlers when it ends: it goes first.
  harness_.Destroy();
}

void EbayHarness::WriteKeys(const EbayKeys& keys) {
  const std::filesystem::path file = harness_.SettingsFile();
  // An output stream creates no folders, and before the first start the data folder may not exist
  // yet.
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << "[eBay]\n"
      << "AppID=" << keys.app_id << "\n"
      << "DevID=" << keys.dev_id << "\n"
      << "CertID=" << keys.cert_id << "\n"
      << "RuName=" << keys.ru_name << "\n"
      << "TradingUrl=" << (keys.trading_url.empty() ? server_.TradingUrl() : keys.trading_url) << "\n";
  keys_written = true;
}

TFrmMain& EbayHarness::Create(std::vector<std::string> arguments) {
  if (!keys_written) WriteKeys(EbayKeys{});
  TFrmMain& form = harness_.Create(std::move(arguments));
  api_->Bind(form.DMDB(), form.DataFolder());
  actions_->Bind(form.DMDB());
  ebay::TeBaySession& session = api_->eBaySession();
  const std::string url = session.TradingUrl();
  // A session without keys (the module found them missing) stays as it is: it makes no call at all.
  if (!url.empty() && url.rfind("http://127.0.0.1:", 0) != 0 && url.rfind("https://127.0.0.1:", 0) != 0) {
    session.SetTradingUrl(server_.TradingUrl());
    // Fills blanks only, so values the module took from the settings stay as they were.
    if (session.AppID().empty()) session.SetAppID(EbayKeys{}.app_id);
    if (session.DevID().empty()) session.SetDevID(EbayKeys{}.dev_id);
    if (session.CertID().empty()) session.SetCertID(EbayKeys{}.cert_id);
    if (session.EPSURL().empty()) session.SetEPSURL(server_.PictureUrl());
  }
  return form;
}

void EbayHarness::AddBothAccounts() {
  harness_.AddAccount(AccountRow{.name = "alpha", .token = std::string(ebay::testing::kAlphaAccount.token)});
  harness_.AddAccount(AccountRow{.name = "beta", .token = std::string(ebay::testing::kBetaAccount.token)});
}

void EbayHarness::SelectAccount(const std::string& account) {
  harness_.Form().DMDB().TblAccounts().Locate("Account", data::Variant(account), {});
}

std::vector<std::string> EbayHarness::DebugFiles() const {
  std::vector<std::string> names;
  std::error_code error;
  const std::filesystem::path folder =
      std::filesystem::path(harness_.SettingsFile()).parent_path() / "Debug-Protokoll";
  // With an error code the iterator of a folder that cannot be opened equals the end, so the loop
  // is skipped and nothing is thrown.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no defined order.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace orvelle::app::testing
