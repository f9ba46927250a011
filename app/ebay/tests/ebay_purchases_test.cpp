// The eBay module reads the purchases of the fake server's account "alpha" into BUY: the won list's pages, the
// seller look-up with its cache for the later purchases of one order, the item transaction look-up with the price
// actually paid, the won list's window (DurationInDays) with the line for a window eBay no longer reaches, re-read
// purchases, and failed calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/database/tests/dmdb_fixture.h"
#include "app/database/transaction_fields.h"
#include "app/ebay/dm_api.h"
#include "db/components/table/table.h"
#include "ebay/runtime/ebay_trading.h"
#include "ebay/runtime/http_transport.h"
#include "ebay/runtime/picture_upload_types.h"
#include "ebay/runtime/session_settings.h"
#include "ebay/runtime/tests/fake_trading_server.h"
#include "ebay/schema/trading_registry.h"
#include "platform/data/field.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_datetime.h"
#include "platform/testing/scoped_env.h"

namespace orvelle::app {
namespace {

using ebay::testing::ElementText;
using ebay::testing::FakeTradingServer;
using ebay::testing::kAlphaAccount;
using ebay::testing::kBetaAccount;
using ebay::testing::TradingFault;

class PurchasesTest : public testing::DMDBFixture {
 protected:
  static void SetUpTestSuite() {
    ebay::InitializeHttpTransport();
    ebay::RegisterTradingSchema();
    ebay::RegisterPictureUploadClasses();
  }

  void SetUp() override {
    DMDBFixture::SetUp();
    ASSERT_FALSE(StartUp());
    server_.AddFixtureAccounts();
    api_ = std::make_unique<TDMApi>(seams_.dialogs, seams_.cursor, seams_.event_pump);
    api_->Bind(Module(), DataFolder() + "/");
    const std::string settings = DataFolder() + "/keys.ini";
    std::ofstream(settings) << "[eBay]\nAppID=app-2\nDevID=dev-1\nCertID=cert-3\nRuName=ru-4\nTradingUrl="
                            << server_.TradingUrl() << "\n";
    ASSERT_EQ(api_->LoadKeys(settings), "");
    ebay::TeBaySession& session = api_->eBaySession();
    session.SetAppID("app-2");
    session.SetDevID("dev-1");
    session.SetCertID("cert-3");
    session.SetTradingUrl(server_.TradingUrl());
    session.SetEPSURL(server_.PictureUrl());
    api_->SetOnLog([this](const std::string& line) { lines_.push_back(line); });
    api_->SetOnEbayError([this](const std::string& line) { errors_.push_back(line); });
  }

  void TearDown() override {
    api_.reset();
    server_.Stop();
    DMDBFixture::TearDown();
  }

  // Adds `account` ("alpha" or "beta" of the fixtures) with DatLastBuy (none: empty) and leaves it the current
  // record of TblAccounts.
  void AddAccount(const ebay::testing::TradingAccount& account, std::optional<rtl::TDateTime> dat_last_buy) {
    db::TZODAVETable& accounts = Module().TblAccounts();
    accounts.Append();
    accounts.FieldByName("Account").SetAsString(std::string(account.folder));
    accounts.FieldByName("Token").SetAsString(std::string(account.token));
    accounts.FieldByName("DatTokenExp").SetAsDateTime(rtl::EncodeDateTime(2025, 1, 1, 0, 0, 0, 0));
    if (dat_last_buy) accounts.FieldByName("DatLastBuy").SetAsDateTime(*dat_last_buy);
    accounts.Post();
  }
  void AddAlpha(std::optional<rtl::TDateTime> dat_last_buy) { AddAccount(kAlphaAccount, dat_last_buy); }

  bool Read(const ebay::testing::TradingAccount& account, bool include_updates = false) {
    return api_->GetMyEbayBuying(std::string(account.folder), std::string(account.token), include_updates);
  }
  bool ReadAlpha(bool include_updates = false) { return Read(kAlphaAccount, include_updates); }

  // Empties Accounts, BUY and the queued log rows, between the cases of a table.
  void Reset() {
    for (db::TZODAVETable* table : {&Module().TblAccounts(), &Module().TblBuy()}) {
      table->First();
      while (!table->Eof()) table->Delete();
    }
    Module().DiscardPendingLog(TransactionKind::Buy);
    lines_.clear();
    errors_.clear();
  }

  // A BUY cell as text: "<null>", numbers with up to 10 digits and a period, date-times "yyyy-mm-dd hh:nn:ss",
  // Booleans "true"/"false", texts without the blanks a fixed-length column pads with.
  static std::string Cell(const data::TField& field) {
    if (field.IsNull()) return "<null>";
    switch (field.DataType()) {
      case data::ftFloat: {
        char buffer[64];
        const auto end =
            std::to_chars(buffer, buffer + sizeof buffer, field.AsFloat(), std::chars_format::general, 10).ptr;
        return std::string(buffer, end);
      }
      case data::ftDateTime:
        return rtl::FormatDateTime("yyyy-mm-dd hh:nn:ss", field.AsDateTime());
      case data::ftBoolean:
        return field.AsBoolean() ? "true" : "false";
      default: {
        std::string text = field.AsString();
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
      }
    }
  }

  // The cell of `field` in the BUY record of `item_id` ("<no record>" when there is none).
  std::string BuyCell(std::string_view item_id, std::string_view field) {
    db::TZODAVETable& buy = Module().TblBuy();
    for (buy.First(); !buy.Eof(); buy.Next()) {
      if (Cell(buy.FieldByName("ItemId")) == item_id) return Cell(buy.FieldByName(field));
    }
    return "<no record>";
  }

  // The ItemId of every BUY record, in table order.
  std::vector<std::string> BuyItems() {
    std::vector<std::string> items;
    db::TZODAVETable& buy = Module().TblBuy();
    for (buy.First(); !buy.Eof(); buy.Next()) items.push_back(Cell(buy.FieldByName("ItemId")));
    return items;
  }

  // The value of element `name` in every request of `call`, in order.
  std::vector<std::string> RequestValues(std::string_view call, std::string_view name) const {
    std::vector<std::string> values;
    for (const auto& request : server_.RequestsOf(call)) values.push_back(ElementText(request.body, name));
    return values;
  }

  FakeTradingServer server_;
  std::unique_ptr<TDMApi> api_;
  std::vector<std::string> lines_;
  std::vector<std::string> errors_;

 private:
  test_support::ScopedTimeZone zone_{"Europe/Berlin"};
};

const std::vector<std::string> kAlphaItems = {"220022220001", "220022220002", "220022220003", "220022220004",
                                              "220022220005"};

TEST_F(PurchasesTest, FieldsOfEachPurchase) {
  AddAlpha(std::nullopt);
  ASSERT_TRUE(ReadAlpha());
  EXPECT_TRUE(errors_.empty()) << errors_.front();
  EXPECT_EQ(BuyItems(), kAlphaItems);

  struct Case {
    std::string item;
    std::string field;
    std::string expected;
  };
  const std::vector<Case> cases = {
      // The first purchase of the order: the won list, the seller's GetUser and the item transaction.
      {"220022220001", "TransactionId", "3001000001"},
      {"220022220001", "OrderId", "220022220001-3001000001"},
      {"220022220001", "Title", "Steckdosenleiste 6-fach"},
      {"220022220001", "ListingType", "F"},
      {"220022220001", "EndTime", "2024-04-25 18:00:00"},
      {"220022220001", "Quantity", "1"},
      {"220022220001", "TransactionPrice", "12.99"},
      {"220022220001", "Currency", "EUR"},
      {"220022220001", "SellerUserId", "elektro-kontor"},
      {"220022220001", "EMail", "info@elektro-kontor.example.de"},
      {"220022220001", "PaidTime", "2024-04-25 18:05:00"},
      {"220022220001", "IsPaid", "true"},
      {"220022220001", "ShippedTime", "<null>"},
      {"220022220001", "IsShipped", "<null>"},
      {"220022220001", "Name", "Heinz Brandt"},
      {"220022220001", "CompanyName", "Elektro-Kontor Brandt & S\xC3\xB6hne GmbH"},
      {"220022220001", "Street1", "Industriestra\xC3\x9F" "e 40"},
      {"220022220001", "Street2", "Halle 3"},
      {"220022220001", "PostalCode", "44147"},
      {"220022220001", "CityName", "Dortmund"},
      {"220022220001", "StateOrProvince", "Nordrhein-Westfalen"},
      {"220022220001", "Country", "Deutschland"},
      {"220022220001", "CountryCode", "DE"},
      {"220022220001", "Phone", "0231 998877"},
      {"220022220001", "Phone2", "<null>"},
      {"220022220001", "SellerBusinessType", "Commercial"},
      {"220022220001", "BuyerUserId", "mueller-handel"},
      {"220022220001", "ShippingService", "DE_DeutschePostBrief"},
      {"220022220001", "ShippingServiceCost", "4.9"},
      {"220022220001", "SSAddCost", "0"},
      {"220022220001", "PaymentMethod", "PayPal"},
      {"220022220001", "SalesTaxPercent", "19"},
      {"220022220001", "Variation", "<null>"},
      {"220022220001", "IsUpdate", "false"},
      // The later purchases of the order take the cached seller: no CompanyName, no SellerBusinessType.
      {"220022220002", "Name", "Heinz Brandt"},
      {"220022220002", "Street2", "Halle 3"},
      {"220022220002", "CountryCode", "DE"},
      {"220022220002", "CompanyName", "<null>"},
      {"220022220002", "SellerBusinessType", "<null>"},
      {"220022220003", "Title", "LED-Leuchtmittel E27 & Fassung"},
      {"220022220003", "Phone", "0231 998877"},
      {"220022220003", "CompanyName", "<null>"},
      {"220022220003", "SellerBusinessType", "<null>"},
      // A Best Offer: the price paid (42.00) and not the listing's (49.00), also in the derived amounts; a seller
      // whose registration address has no name.
      {"220022220004", "ListingType", "A"},
      {"220022220004", "TransactionPrice", "42"},
      {"220022220004", "Currency", "EUR"},
      {"220022220004", "Betrag", "42"},
      {"220022220004", "Gesamt", "48.99"},
      {"220022220004", "Name", "Nicht ermittelbar (eBay-Datenschutzregeln)"},
      {"220022220004", "CityName", "Leipzig"},
      {"220022220004", "SellerBusinessType", "Private"},
      {"220022220004", "PaymentMethod", "\xC3\x9C" "berweisung"},
      {"220022220004", "SalesTaxPercent", "<null>"},
      // An item transaction look-up without transactions: the won list's values stay, the rest is null.
      {"220022220005", "Variation", "Taschenbuch"},
      {"220022220005", "TransactionPrice", "6.5"},
      {"220022220005", "BuyerUserId", "<null>"},
      {"220022220005", "PaymentMethod", "<null>"},
      {"220022220005", "ShippingServiceCost", "<null>"},
      {"220022220005", "IsPaid", "<null>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BuyCell(c.item, c.field), c.expected) << c.item << " " << c.field;
  }

  // Every record has a GUID of its own and is queued for the log.
  EXPECT_EQ(BuyCell("220022220001", "Id").size(), 38u);
  EXPECT_NE(BuyCell("220022220001", "Id"), BuyCell("220022220002", "Id"));
  EXPECT_EQ(Module().PendingLogCount(TransactionKind::Buy), 5u);
  EXPECT_EQ(Module().IsBuyingInLog("220022220004", "3001000004"), BuyCell("220022220004", "Id"));

  // One GetUser for the three purchases of the order; one item transaction look-up per purchase.
  EXPECT_EQ(RequestValues("GetUser", "UserID"),
            (std::vector<std::string>{"elektro-kontor", "privat_verkauf", "buecherwurm_1978"}));
  EXPECT_EQ(RequestValues("GetUser", "ItemID"),
            (std::vector<std::string>{"220022220001", "220022220004", "220022220005"}));
  EXPECT_EQ(RequestValues("GetUser", "DetailLevel"),
            (std::vector<std::string>{"ReturnAll", "ReturnAll", "ReturnAll"}));
  EXPECT_EQ(RequestValues("GetItemTransactions", "ItemID"), kAlphaItems);
  EXPECT_EQ(RequestValues("GetItemTransactions", "TransactionID"),
            (std::vector<std::string>{"3001000001", "3001000002", "3001000003", "3001000004", "3001000005"}));
  // Each request carries the account's token.
  for (const auto& request : server_.Requests()) {
    EXPECT_EQ(ElementText(request.body, "eBayAuthToken"), kAlphaAccount.token) << request.body;
  }

  EXPECT_EQ(lines_, (std::vector<std::string>{
                        "Lese 5 K\xC3\xA4ufe f\xC3\xBCr \xC2\xBB" "alpha\xC2\xAB",
                        "Lese Kauf 1 von 5: 220022220001", "Lese Kauf 2 von 5: 220022220002",
                        "Lese Kauf 3 von 5: 220022220003", "Lese Kauf 4 von 5: 220022220004",
                        "Lese Kauf 5 von 5: 220022220005"}));
  // Pending window events every fifth purchase; the hourglass is off again.
  EXPECT_EQ(seams_.event_pump.calls, 1);
  EXPECT_FALSE(seams_.cursor.hourglass);
}

TEST_F(PurchasesTest, DebugProtocolOfEveryCall) {
  // With the clock standing still every call writes the same names: one request and one response file each.
  api_->SetDebugProtocol(true);
  AddAlpha(std::nullopt);
  ASSERT_TRUE(ReadAlpha());
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(DataFolder() + "/Debug-Protokoll")) {
    names.push_back(entry.path().filename().string());
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find(kAlphaAccount.token), std::string::npos) << names.back();
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"2024-05-03 14_05_09_000 GetItemTransactionsRequest.xml",
                                             "2024-05-03 14_05_09_000 GetItemTransactionsResponse.xml",
                                             "2024-05-03 14_05_09_000 GetMyeBayBuyingRequest.xml",
                                             "2024-05-03 14_05_09_000 GetMyeBayBuyingResponse.xml",
                                             "2024-05-03 14_05_09_000 GetUserRequest.xml",
                                             "2024-05-03 14_05_09_000 GetUserResponse.xml"}));
}

TEST_F(PurchasesTest, WonListRequestAndItsWindow) {
  // DurationInDays := whole days since DatLastBuy (toward zero) + 2, in 1..30; purchases that ended before the 30
  // days eBay keeps get a line.
  const rtl::TDateTime now = TestNow();
  struct Case {
    std::string name;
    std::optional<rtl::TDateTime> dat_last_buy;
    int days;
    std::string cut_line;  // empty: none
  };
  const std::vector<Case> cases = {
      {"empty", std::nullopt, 30, ""},
      {"an hour back", rtl::IncHour(now, -1), 2, ""},
      {"29 days 23 hours back", rtl::IncHour(now, -(29 * 24 + 23)), 30, ""},
      {"40 days back", rtl::IncDay(now, -40), 30,
       "Warnung: K\xC3\xA4ufe von \xC2\xBB" "beta\xC2\xAB vom 24.03.2024 14:05:09 bis 03.04.2024 14:05:09 liegen "
       "au\xC3\x9F" "erhalb des eBay-Zeitraums von 30 Tagen und k\xC3\xB6nnen nicht mehr gelesen werden."},
      {"12 hours ahead", rtl::IncHour(now, 12), 2, ""},
      {"three days ahead", rtl::IncDay(now, 3), 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TDMApi::DurationInDays(c.dat_last_buy.value_or(0), now), c.days);
    // The reading asks for that many days (beta's won list has one page).
    Reset();
    const size_t before = server_.RequestsOf("GetMyeBayBuying").size();
    AddAccount(kBetaAccount, c.dat_last_buy);
    ASSERT_TRUE(Read(kBetaAccount));
    const auto requests = server_.RequestsOf("GetMyeBayBuying");
    ASSERT_EQ(requests.size(), before + 1);
    const std::string& body = requests.back().body;
    EXPECT_EQ(ElementText(body, "DurationInDays"), std::to_string(c.days));
    EXPECT_EQ(ElementText(body, "EntriesPerPage"), "50");
    EXPECT_EQ(ElementText(body, "PageNumber"), "1");
    EXPECT_EQ(ElementText(body, "Sort"), "EndTime");
    EXPECT_EQ(ElementText(body, "eBayAuthToken"), kBetaAccount.token);
    std::vector<std::string> expected_lines;
    if (!c.cut_line.empty()) expected_lines.push_back(c.cut_line);
    expected_lines.push_back("Lese 1 K\xC3\xA4ufe f\xC3\xBCr \xC2\xBB" "beta\xC2\xAB");
    expected_lines.push_back("Lese Kauf 1 von 1: 220022229999");
    EXPECT_EQ(lines_, expected_lines);
  }
}

TEST_F(PurchasesTest, LoggedPurchasesOnlyWithUpdates) {
  AddAlpha(std::nullopt);
  ASSERT_TRUE(ReadAlpha());
  const std::string first_id = BuyCell("220022220004", "Id");
  Module().WritePendingLog(TransactionKind::Buy);
  Module().TblBuy().First();
  while (!Module().TblBuy().Eof()) Module().TblBuy().Delete();

  // Without updates: nothing read, no "Lese Kauf" line, nothing queued.
  lines_.clear();
  ASSERT_TRUE(ReadAlpha(false));
  EXPECT_TRUE(BuyItems().empty());
  EXPECT_EQ(lines_, (std::vector<std::string>{"Lese 5 K\xC3\xA4ufe f\xC3\xBCr \xC2\xBB" "alpha\xC2\xAB"}));
  EXPECT_EQ(Module().PendingLogCount(TransactionKind::Buy), 0u);

  // With updates: every purchase again, flagged, with the Id of its first reading, and no new log row.
  ASSERT_TRUE(ReadAlpha(true));
  EXPECT_EQ(BuyItems(), kAlphaItems);
  EXPECT_EQ(BuyCell("220022220004", "IsUpdate"), "true");
  EXPECT_EQ(BuyCell("220022220004", "Id"), first_id);
  EXPECT_EQ(BuyCell("220022220004", "TransactionPrice"), "42");
  EXPECT_EQ(Module().PendingLogCount(TransactionKind::Buy), 0u);
  EXPECT_EQ(lines_.size(), 7u);
}

TEST_F(PurchasesTest, FailedCalls) {
  struct Case {
    std::string name;
    std::string call;
    std::string selector;
    bool result;
    std::vector<std::string> items;  // the records read
    std::string item;                // a record to look at
    std::string field;
    std::string expected;
    std::vector<std::string> errors;  // the error lines, in order
  };
  // The runtime's error text of an Ack Failure: "EBAY Error : " and the error's message.
  const std::string error = "Fehlercode 10007 - EBAY Error : Internal error to the application. Funktion: ";
  const std::vector<Case> cases = {
      // A failed seller look-up: the record is still posted, without the seller's address.
      {"GetUser", "GetUser", "privat_verkauf", true, kAlphaItems, "220022220004", "Name", "<null>",
       {error + "GetUserRequest\rArtikelnummer: 220022220004 Mitgliedsname: privat_verkauf"}},
      // The order's seller fails: the later purchases look it up again (the cache holds no seller yet).
      {"GetUser of the order", "GetUser", "elektro-kontor", true, kAlphaItems, "220022220003", "Name", "<null>",
       {error + "GetUserRequest\rArtikelnummer: 220022220001 Mitgliedsname: elektro-kontor",
        error + "GetUserRequest\rArtikelnummer: 220022220002 Mitgliedsname: elektro-kontor",
        error + "GetUserRequest\rArtikelnummer: 220022220003 Mitgliedsname: elektro-kontor"}},
      // A failed item transaction look-up: the listing's price stays.
      {"GetItemTransactions", "GetItemTransactions", "220022220004.3001000004", true, kAlphaItems, "220022220004",
       "TransactionPrice", "49", {error + "GetItemTransactionsRequest Artikelnummer: 220022220004"}},
      // A failed page: the reading fails, the other pages are still read.
      {"page 2", "GetMyeBayBuying", "2", false,
       {"220022220001", "220022220002", "220022220003", "220022220005"}, "220022220005", "Variation", "Taschenbuch",
       {error + "GetMyeBayBuyingRequest"}},
      // A failed first page: no page count, nothing read.
      {"page 1", "GetMyeBayBuying", "1", false, {}, "220022220001", "Name", "<no record>",
       {error + "GetMyeBayBuyingRequest"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    server_.ClearFaults();
    server_.SetFault(c.call, c.selector, TradingFault::kAckFailure);
    const size_t users_before = server_.RequestsOf("GetUser").size();
    AddAlpha(std::nullopt);
    EXPECT_EQ(ReadAlpha(), c.result);
    EXPECT_EQ(BuyItems(), c.items);
    EXPECT_EQ(BuyCell(c.item, c.field), c.expected);
    EXPECT_EQ(errors_, c.errors);
    EXPECT_EQ(Module().PendingLogCount(TransactionKind::Buy), c.items.size());
    if (c.name == "GetUser of the order") {
      EXPECT_EQ(server_.RequestsOf("GetUser").size() - users_before, 5u);
    }
    EXPECT_FALSE(seams_.cursor.hourglass);
  }
}

}  // namespace
}  // namespace orvelle::app
