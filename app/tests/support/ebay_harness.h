// The application over the real eBay module and the fake Trading server, for the eBay module's tests.
//
// An EbayHarness is a ControllerHarness (private folders, the clock at 2024-05-03 14:05:09, recording seams) whose
// controller reads through a real TDMApi and whose token actions are the eBay module's, under TZ=Europe/Berlin,
// with a FakeTradingServer on 127.0.0.1 serving the fixture accounts. Before Create, the settings file gets an
// [eBay] section with test keys and the fake server's TradingUrl (WriteKeys; a test may write other keys or none).
// After Create the module is bound to the controller's database module and data folder.
//
// No request leaves 127.0.0.1: when the module took another TradingUrl than a loopback one, Create points the session
// at the fake server itself (the keys' own tests check the settings' rule); a session left without keys stays so.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/ebay/dm_api.h"
#include "app/ebay/token_actions_ebay.h"
#include "app/tests/support/controller_harness.h"
#include "ebay/runtime/tests/fake_trading_server.h"
#include "platform/testing/scoped_env.h"

namespace orvelle::app::testing {

// The [eBay] keys a harness writes. An empty TradingUrl stands for the fake server's.
struct EbayKeys {
  std::string app_id = "Orvelle-Test-App-0001";
  std::string dev_id = "Orvelle-Test-Dev-0001";
  std::string cert_id = "Orvelle-Test-Cert-0001";
  std::string ru_name = "Orvelle_Test-RuName-1";
  std::string trading_url{};
};

class EbayHarness {
 public:
  // Starts the eBay transport and the schema registration (each once per process), the fake server with the
  // fixture accounts, and the module on the harness's seams.
  EbayHarness();
  ~EbayHarness();
  EbayHarness(const EbayHarness&) = delete;
  EbayHarness& operator=(const EbayHarness&) = delete;

  // Writes the settings file with only the [eBay] section of `keys`. REQUIRES: before Create.
  void WriteKeys(const EbayKeys& keys);
  // WriteKeys with the test keys unless a test wrote its own (or chose none with `keys_written` = true), then the
  // controller's FormCreate, then the module and the token actions bound.
  TFrmMain& Create(std::vector<std::string> arguments = {});

  ControllerHarness& Harness() { return harness_; }
  TFrmMain& Form() { return harness_.Form(); }
  TDMApi& Api() { return *api_; }
  TTokenActionsEbay& Actions() { return *actions_; }
  ebay::testing::FakeTradingServer& Server() { return server_; }

  // Stores the fixture accounts "alpha" and "beta" (with their tokens) in Accounts.
  void AddBothAccounts();
  // The account's record made current in TblAccounts (nothing when there is none).
  void SelectAccount(const std::string& account);
  // The files of the data folder's "Debug-Protokoll" (names, sorted); none when the folder is missing.
  std::vector<std::string> DebugFiles() const;

  bool keys_written = false;  // WriteKeys ran (or the test wants no [eBay] section).

 private:
  test_support::ScopedTimeZone time_zone_{"Europe/Berlin"};
  ebay::testing::FakeTradingServer server_;
  ControllerHarness harness_;
  std::unique_ptr<TDMApi> api_;
  std::unique_ptr<TTokenActionsEbay> actions_;
};

}  // namespace orvelle::app::testing
