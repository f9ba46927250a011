// The reading of sales (TDMApi::GetSellerTransactions) against the fake Trading server and its fixture accounts:
// the SELL records, the request window and fixed fields, the pages, the log, and every way a reading fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/database/tests/dmdb_fixture.h"
#include "app/ebay/dm_api.h"
#include "db/components/table/table.h"
#include "ebay/runtime/ebay_trading.h"
#include "ebay/runtime/http_transport.h"
#include "ebay/runtime/picture_upload_types.h"
#include "ebay/runtime/session_settings.h"
#include "ebay/runtime/tests/fake_trading_server.h"
#include "ebay/schema/trading_registry.h"
#include "platform/data/field.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_datetime.h"
#include "platform/testing/scoped_env.h"

namespace orvelle::app::testing {
namespace {

using ebay::testing::FakeTradingServer;
using ebay::testing::kAlphaAccount;
using ebay::testing::kBetaAccount;
using ebay::testing::TradingFault;

// Kept as a 64-bit value because the offsets built from it go past 32 bits: 40 days are
// 3,456,000,000 ms.
constexpr std::int64_t kDayMs = 86'400'000;

// Each test gets its own fixture object, so the server, the collected lines and the api_ start
// fresh. A test stores an account with AddAccount, runs one reading with Read, and then compares
// the SELL table, the pending log, the recorded requests and the two line lists.
class SalesTest : public DMDBFixture {
 protected:
  // Runs once before the first test of the suite, so the transport and the class registrations are
  // in place before a SetUp creates a TDMApi.
  static void SetUpTestSuite() {
    ebay::InitializeHttpTransport();
    ebay::RegisterTradingSchema();
    ebay::RegisterPictureUploadClasses();
  }

  // The order matters: the base class comes first because Module(), DataFolder() and seams_ are
  // used from here on, and the server is filled before its address goes into the settings. A
  // failed ASSERT leaves SetUp early, and GoogleTest then skips the test body but still runs
  // TearDown.
  void SetUp() override {
    DMDBFixture::SetUp();
    server_.AddFixtureAccounts();
    ASSERT_FALSE(StartUp());
    api_ = std::make_unique<TDMApi>(seams_.dialogs, seams_.cursor, seams_.event_pump);
    api_->Bind(Module(), DataFolder() + "/");
    // Both callbacks capture this and append to members of the fixture, so api_ must not outlive
    // lines_ and errors_; TearDown sees to that.
    api_->SetOnLog([this](const std::string& line) { lines_.push_back(line); });
    api_->SetOnEbayError([this](const std::string& line) { errors_.push_back(line); });
    // The keys as the settings file gives them, and the same on the session for the case they are read elsewhere.
    const std::string settings = DataFolder() + "/keys.ini";
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // on disk before LoadKeys opens it.
    std::ofstream(settings) << "[eBay]\nAppID=app-1\nDevID=dev-2\nCertID=cert-3\nRuName=ru-4\nTradingUrl="
                            << server_.TradingUrl() << "\n";
    ASSERT_EQ(api_->LoadKeys(settings), "");
    ebay::TeBaySession& session = api_->eBaySession();
    session.SetAppID("app-1");
    session.SetDevID("dev-2");
    session.SetCertID("cert-3");
    session.SetTradingUrl(server_.TradingUrl());
    session.SetEPSURL(server_.PictureUrl());
    // The retry setting is fixed on all three Trading components because the failure tests compare
    // exact numbers of requests.
    for (ebay::TeBayTrading* component : {&api_->eBay(), &api_->eBayUsers(), &api_->eBayItems()}) {
      component->HTTP()->SetRetries(1);
    }
  }

  void TearDown() override {
    // Members are destroyed in reverse order of declaration, so without this reset lines_ and
    // errors_ would be gone before api_, whose callbacks point to them. It also comes before the
    // base class takes down the module that api_ was bound to.
    api_.reset();
    DMDBFixture::TearDown();
  }

  // Stores an account and leaves it the current record of TblAccounts. Offsets from now in milliseconds.
  void AddAccount(const std::string& name, std::optional<std::int64_t> last_sell_ms,
                  std::optional<int> additional_minutes) {
    db::TZODAVETable& accounts = Module().TblAccounts();
    accounts.Append();
    accounts.FieldByName("Account").SetAsString(name);
    // Without a value the field is not assigned at all, which is how a test describes an account
    // that was never read.
    if (last_sell_ms) {
      // The offset is added in whole milliseconds to the current clock. With the clock at
      // 2024-05-03 14:05:09, an offset of -10 days stores 2024-04-23 14:05:09. A test that needs
      // another clock must therefore set it before calling AddAccount.
      accounts.FieldByName("DatLastSell")
          .SetAsDateTime(rtl::LinearMsToDateTime(rtl::DateTimeToLinearMs(rtl::Now()) + *last_sell_ms));
    }
    if (additional_minutes) accounts.FieldByName("eBayAdditionalMinutes").SetAsInteger(*additional_minutes);
    accounts.Post();
  }

  // The fixture's folder name doubles as the account name, so it has to match the name given to
  // AddAccount. The end of the window is taken from rtl::Now() at the moment of the call.
  bool Read(const ebay::testing::TradingAccount& account, bool include_updates = false) {
    return api_->GetSellerTransactions(std::string(account.folder), std::string(account.token), include_updates,
                                       rtl::Now());
  }

  // A field of SELL as text: "<null>", booleans "true"/"false", numbers shortest, date-times "yyyy-mm-dd hh:nn:ss".
  static std::string FieldText(const data::TField& field) {
    // Checked before the type, so that a null boolean or number stays distinct from false or 0;
    // the rows for IsPaid and SalesTaxPercent depend on this.
    if (field.IsNull()) return "<null>";
    switch (field.DataType()) {
      case data::ftBoolean:
        return field.AsBoolean() ? "true" : "false";
      case data::ftFloat: {
        // The shortest form of a double needs at most 24 characters, so 32 are enough. to_chars
        // writes no terminating zero, hence the string is built from the range up to its end
        // pointer. 29.9 gives "29.9" and 5.0 gives "5".
        char buffer[32];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, field.AsFloat()).ptr;
        return std::string(buffer, end);
      }
      case data::ftDateTime:
        return rtl::FormatDateTime("yyyy-mm-dd hh:nn:ss", field.AsDateTime());
      default:
        return field.AsString();
    }
  }

  // The SELL record of `item_id` as field name -> text; empty when there is none.
  std::map<std::string, std::string> Record(const std::string& item_id) {
    // Walks the whole table and so moves its current record, ending at Eof. If two records had the
    // same item, the later one would overwrite the fields of the earlier.
    db::TZODAVETable& table = Module().TblSell();
    std::map<std::string, std::string> record;
    for (table.First(); !table.Eof(); table.Next()) {
      if (table.FieldByName("ItemId").AsString() != item_id) continue;
      for (int i = 0; i < table.Fields().Count(); ++i) {
        std::string text = FieldText(table.Fields()[i]);
        // For an empty or all-blank text find_last_not_of gives npos, and npos + 1 wraps to 0, so
        // the whole text is erased. Without trailing blanks the position equals the length and
        // nothing is removed.
        text.erase(text.find_last_not_of(' ') + 1);  // fixed-length texts may come back padded
        record[table.Fields()[i].FieldName()] = text;
      }
    }
    return record;
  }

  int SellCount() { return Module().TblSell().RecordCount(); }

  // The requests of `call` with the text of element `name` of each.
  std::vector<std::string> RequestElements(std::string_view call, std::string_view name) const {
    std::vector<std::string> texts;
    // Adds one entry per request in the order of RequestsOf, so the size of the result is also the
    // number of calls.
    for (const auto& request : server_.RequestsOf(call)) texts.push_back(ebay::testing::ElementText(request.body, name));
    return texts;
  }

  FakeTradingServer server_;
  // Fixes local time for the expected values: the test clock's 14:05:09 on 3 May 2024 is summer
  // time, two hours ahead of the 12:05:09 UTC in the requests.
  test_support::ScopedTimeZone zone_{"Europe/Berlin"};
  std::unique_ptr<TDMApi> api_;
  // The log lines in the order they arrived, across several readings unless a test clears them in
  // between.
  std::vector<std::string> lines_;
  // The lines of failed eBay calls, kept apart from lines_ so that a test can check each list
  // exactly.
  std::vector<std::string> errors_;
};

// The mapping of eBay's transactions to SELL records, one row per (item, field) worth showing.
TEST_F(SalesTest, RecordsOfAlphaAccount) {
  AddAccount("alpha", std::nullopt, std::nullopt);
  ASSERT_TRUE(Read(kAlphaAccount));
  // The streamed message is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(errors_.empty()) << errors_.front();
  EXPECT_EQ(SellCount(), 4);  // the sale created seven months back is skipped
  struct Row {
    const char* item;
    const char* field;
    std::string expected;
  };
  // A row checks a single field, so a failing row names its item and field and the remaining rows
  // still run.
  const std::vector<Row> rows = {
      // Variation title, NameValueList values, umlauts and "&".
      {"110011110001", "Title", "Kaffeemühle Königin & Mahlwerk aus Gußeisen [Schwarz, Groß]"},
      {"110011110001", "Variation", "Schwarz, Groß"},
      {"110011110001", "IsUpdate", "false"},
      {"110011110001", "TransactionId", "2001000001"},
      {"110011110001", "OrderId", "12-34567-89012"},
      {"110011110001", "SKU", "KM-100"},
      {"110011110001", "EndTime", "2024-04-28 11:15:27"},
      {"110011110001", "SellerUserId", "mueller-handel"},
      {"110011110001", "BuyerCheckoutMsg",
       "Bitte als Geschenk verpacken.\nLieferung bitte erst ab Montag.\nDanke & Grüße"},
      {"110011110001", "Quantity", "2"},
      {"110011110001", "TransactionPrice", "29.9"},
      {"110011110001", "Currency", "EUR"},
      {"110011110001", "SalesTaxPercent", "19"},
      {"110011110001", "ShippingServiceCost", "5"},
      {"110011110001", "ShippingService", "DE_DHLPaket"},
      {"110011110001", "SSAddCost", "0"},
      {"110011110001", "BuyerUserId", "kaeufer_1"},
      {"110011110001", "EMail", "juergen.weiss@example.de"},
      {"110011110001", "NameSh", "Jürgen Weiß"},
      {"110011110001", "CityNameSh", "München"},
      {"110011110001", "CountrySh", "Deutschland"},
      {"110011110001", "CountryCodeSh", "DE"},
      {"110011110001", "PhoneSh", "089 123456"},
      {"110011110001", "PaidTime", "2024-04-28 11:20:02"},
      {"110011110001", "IsPaid", "true"},
      {"110011110001", "ShippedTime", "2024-04-29 16:02:11"},
      {"110011110001", "IsShipped", "true"},
      {"110011110001", "PaymentMethod", "PayPal"},
      {"110011110001", "FinalValueFee", "7.32"},
      {"110011110001", "eBayPlus", "true"},
      {"110011110001", "SalesRecordNumber", "1001"},
      {"110011110001", "EIASToken", "nY+sHZ2PrBmdj6wVnY+sEZ2PrA2dj6wFk4GhCZKLpA6dj6x9nY+seQ=="},
      {"110011110001", "CancelStatus", "<null>"},  // ContainingOrder without cancel fields
      // The buyer's registration address from GetUser.
      {"110011110001", "Name", "Jürgen Weiß"},
      {"110011110001", "Street1", "Hauptstraße 5"},
      {"110011110001", "PostalCode", "80331"},
      {"110011110001", "StateOrProvince", "Bayern"},
      {"110011110001", "Country", "Deutschland"},
      {"110011110001", "CountryCode", "DE"},
      {"110011110001", "Phone", "089 123456"},
      // Pay upon invoice, external transactions, no variation, no ContainingOrder.
      {"110011110002", "Title", "Bücherregal Eiche massiv"},
      {"110011110002", "Variation", "<null>"},
      {"110011110002", "PaymentMethod", "Kauf auf Rechnung"},
      {"110011110002", "PayPalFee", "-0.35"},               // the later fee overwrites
      {"110011110002", "PayPalId", "9TX12345AB6789012"},    // the refund's id is not taken
      {"110011110002", "SalesTaxPercent", "7"},
      {"110011110002", "IsShipped", "<null>"},
      {"110011110002", "OrderId", "<null>"},
      {"110011110002", "Name", "Sabine Kühn"},
      // "Invalid Request" e-mail in a cancelled order, payment method "None".
      {"110011110003", "EMail", "Nicht ermittelbar (Auktion liegt zu lange zurück)"},
      {"110011110003", "CancelStatus", "CancelComplete"},
      {"110011110003", "CancelReason", "BuyerCancelOrder"},
      {"110011110003", "IsPaid", "<null>"},
      {"110011110003", "SalesTaxPercent", "<null>"},
      {"110011110003", "Name", "Klaus Ahrens"},
      // The application's values of listing types, payment methods and the pay-upon-invoice text.
      {"110011110001", "ListingType", "F"},
      {"110011110002", "ListingType", "A"},
      {"110011110002", "PuI_Inhaber", "PayPal Europe S"},  // cut to the field's 15 characters
      {"110011110002", "PuI_IBAN", "DE88100700240123456789"},
      {"110011110002", "PuI_BIC", "DEUTDEDBPAL"},
      {"110011110002", "PuI_Bank", "Deutsche Bank"},
      {"110011110002", "PuI_RefNr", "1HK12345AB678901C"},
      {"110011110003", "PaymentMethod", "<null>"},
      {"110011110005", "ListingType", "S"},
      {"110011110005", "PaymentMethod", "Überweisung"},
      // Page 2: an 85-character title cut to 80 characters, money transfer, another country.
      {"110011110005", "Title", "Schallplatte Vinyl LP Sammlung Jazz Klassiker 1958 bis 1969 original Erstpressun"},
      {"110011110005", "SalesRecordNumber", "1005"},
      {"110011110005", "Country", "Österreich"},
      {"110011110005", "PaidTime", "2024-05-03 08:10:00"},
  };
  // Record reads the table anew for each row, which keeps the rows independent of each other and
  // of their order.
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.item) + " " + row.field);
    const std::map<std::string, std::string> record = Record(row.item);
    // Stops here when the item has no record; otherwise at() would throw on the empty map and hide
    // the real cause. With a record present, at() throws only for a field name that SELL does not
    // have.
    ASSERT_FALSE(record.empty());
    EXPECT_EQ(record.at(row.field), row.expected);
  }
  // An empty map means that no record was posted for this item, which is the fourth of the five
  // sales.
  EXPECT_TRUE(Record("110011110004").empty());
  // The skipped sale still counts in the running number.
  const std::vector<std::string> expected_lines = {
      "Lese 5 Verkäufe für »alpha«",          "Lese Verkauf 1 von 5: 110011110001",
      "Lese Verkauf 2 von 5: 110011110002",   "Lese Verkauf 3 von 5: 110011110003",
      "Lese Verkauf 5 von 5: 110011110005",
  };
  // Compares the complete list, so an additional line or another order fails too. The numbers go
  // from 3 to 5 because the skipped sale gives no line of its own.
  EXPECT_EQ(lines_, expected_lines);
  // Every sale read is queued for the log with its record's Id; one GetUser per sale; the hourglass is off.
  EXPECT_EQ(Module().PendingLogCount(TransactionKind::Sell), 4u);
  // The look-up by item and transaction returns the Id under which the sale was logged. It already
  // answers here, while the four entries are still pending.
  EXPECT_EQ(Module().IsSellingInLog("110011110005", "2001000005"), Record("110011110005").at("Id"));
  // kaeufer_4 is absent because the skipped sale causes no buyer look-up. The item numbers checked
  // next stand in the same order, which ties each buyer to the sale.
  EXPECT_EQ(RequestElements("GetUser", "UserID"),
            (std::vector<std::string>{"kaeufer_1", "kaeufer_2", "kaeufer_3", "kaeufer_5"}));
  EXPECT_EQ(RequestElements("GetUser", "ItemID"),
            (std::vector<std::string>{"110011110001", "110011110002", "110011110003", "110011110005"}));
  EXPECT_FALSE(seams_.cursor.hourglass);
}

// A sale already in the log: without updates only its line, with updates a record that keeps the log's Id.
TEST_F(SalesTest, SaleInLogWithAndWithoutUpdates) {
  const std::string logged_id = "{0A0B0C0D-0000-4000-8000-000000000001}";
  Module().LogSelling(logged_id, "330033330001", "0");
  // Written out before the readings, so that the pending count of 0 checked in both passes speaks
  // only of what the readings themselves queued.
  Module().WritePendingLog(TransactionKind::Sell);
  AddAccount("beta", std::nullopt, std::nullopt);
  for (const bool include_updates : {false, true}) {
    SCOPED_TRACE(include_updates ? "with updates" : "without updates");
    lines_.clear();
    // The loop below calls no Next, because deleting a record makes the following one current. It
    // has to start at the first record to empty the whole table.
    Module().TblSell().First();
    while (!Module().TblSell().Eof()) Module().TblSell().Delete();
    ASSERT_TRUE(Read(kBetaAccount, include_updates));
    // Both passes expect the same two lines: the log announces the sale whether or not a record is
    // posted for it.
    EXPECT_EQ(lines_, (std::vector<std::string>{"Lese 1 Verkäufe für »beta«", "Lese Verkauf 1 von 1: 330033330001"}));
    EXPECT_EQ(SellCount(), include_updates ? 1 : 0);
    if (include_updates) {
      EXPECT_EQ(Record("330033330001").at("IsUpdate"), "true");
      EXPECT_EQ(Record("330033330001").at("Id"), logged_id);
      EXPECT_EQ(Record("330033330001").at("Name"), "Martina Bauer");
    }
    // Stays 0 with updates as well: a sale that is already logged is not queued a second time.
    EXPECT_EQ(Module().PendingLogCount(TransactionKind::Sell), 0u);
  }
}

// A failed buyer look-up gives its error line; the record is still posted with what the transaction gave.
TEST_F(SalesTest, FailedBuyerLookUpStillPostsTheRecord) {
  // The fault is tied to this one user, so the look-ups of the other three buyers are answered
  // normally.
  server_.SetFault("GetUser", "kaeufer_2", TradingFault::kAckFailure);
  AddAccount("alpha", std::nullopt, std::nullopt);
  ASSERT_TRUE(Read(kAlphaAccount));
  EXPECT_EQ(SellCount(), 4);
  EXPECT_EQ(Module().PendingLogCount(TransactionKind::Sell), 4u);
  const std::map<std::string, std::string> record = Record("110011110002");
  // Name comes from the buyer look-up and stays null, while NameSh and BuyerUserId below come from
  // the transaction itself.
  EXPECT_EQ(record.at("Name"), "<null>");
  EXPECT_EQ(record.at("NameSh"), "Sabine Kühn");
  EXPECT_EQ(record.at("BuyerUserId"), "kaeufer_2");
  // The sale after the failed look-up still gets its buyer's data, so the failure does not end the
  // reading.
  EXPECT_EQ(Record("110011110003").at("Name"), "Klaus Ahrens");
  // Exactly one line is expected. The item and the member that the call was about follow the
  // message after a carriage return.
  EXPECT_EQ(errors_, std::vector<std::string>{
                         "Fehlercode 10007 - EBAY Error : Internal error to the application. Funktion: GetUserRequest\r"
                         "Artikelnummer: 110011110002 Mitgliedsname: kaeufer_2"});
}

// With the debug protocol on, a reading writes the request and the response of its page and of its buyer look-up.
TEST_F(SalesTest, DebugProtocolOfAReading) {
  AddAccount("beta", std::nullopt, std::nullopt);
  api_->SetDebugProtocol(true);
  ASSERT_TRUE(Read(kBetaAccount));
  std::vector<std::string> names;
  // directory_iterator gives the files in no specified order, hence the sort before the
  // comparison.
  for (const auto& entry : std::filesystem::directory_iterator(DataFolder() + "/Debug-Protokoll")) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  // The stamp in the names comes from the fixed test clock, so request and response carry the same
  // time to the millisecond. The account beta has a single sale and therefore a single GetUser
  // pair.
  EXPECT_EQ(names, (std::vector<std::string>{"2024-05-03 14_05_09_000 GetSellerTransactionsRequest.xml",
                                             "2024-05-03 14_05_09_000 GetSellerTransactionsResponse.xml",
                                             "2024-05-03 14_05_09_000 GetUserRequest.xml",
                                             "2024-05-03 14_05_09_000 GetUserResponse.xml"}));
}

// The window the requests ask for, in UTC, and the fixed fields of every request.
TEST_F(SalesTest, RequestWindowAndFixedFields) {
  struct Case {
    const char* name;
    std::optional<std::int64_t> last_sell_ms;
    std::optional<int> minutes;
    std::string from;
    // The test clock of 14:05:09 in UTC; only a case with its own clock has to replace it.
    std::string to = "2024-05-03T12:05:09.000Z";
    std::optional<rtl::TDateTime> clock{};
    // Empty means that no warning about a cut window may appear.
    std::string cut_line{};
  };
  // The start is the last reading minus the additional minutes, or minus 10 seconds when these are
  // 0 or null: 14:05:09 becomes 14:00:09 with 5 minutes and 14:04:59 without. For an account never
  // read, or read too long ago, the count begins 29.9 days before now: 3 April 16:29:09 local
  // time, less 10 seconds, is 16:28:59 or 14:28:59 UTC. The warning names the part from the wished
  // start to the start actually used.
  const std::vector<Case> cases = {
      {.name = "never read", .last_sell_ms = std::nullopt, .minutes = 0, .from = "2024-04-03T14:28:59.000Z"},
      {.name = "10 days, 5 minutes", .last_sell_ms = -10 * kDayMs, .minutes = 5, .from = "2024-04-23T12:00:09.000Z"},
      {.name = "10 days, 0 minutes", .last_sell_ms = -10 * kDayMs, .minutes = 0, .from = "2024-04-23T12:04:59.000Z"},
      {.name = "10 days, null", .last_sell_ms = -10 * kDayMs, .minutes = std::nullopt,
       .from = "2024-04-23T12:04:59.000Z"},
      {.name = "40 days, 0 minutes",
       .last_sell_ms = -40 * kDayMs,
       .minutes = 0,
       .from = "2024-04-03T14:28:59.000Z",
       .cut_line = "Warnung: Verkäufe von »beta« vom 24.03.2024 14:04:59 bis 03.04.2024 16:28:59 liegen außerhalb "
                   "des eBay-Zeitraums von 30 Tagen und können nicht mehr gelesen werden."},
      {.name = "40 days, 5 minutes",
       .last_sell_ms = -40 * kDayMs,
       .minutes = 5,
       .from = "2024-04-03T14:24:09.000Z",
       .cut_line = "Warnung: Verkäufe von »beta« vom 24.03.2024 14:00:09 bis 03.04.2024 16:24:09 liegen außerhalb "
                   "des eBay-Zeitraums von 30 Tagen und können nicht mehr gelesen werden."},
      // A window across the change to summer time (31 March 2024): each end converts with its own rules.
      {.name = "across summer time",
       .last_sell_ms = std::nullopt,
       .minutes = std::nullopt,
       .from = "2024-03-11T13:23:50.000Z",
       .to = "2024-04-10T10:00:00.000Z",
       .clock = rtl::EncodeDateTime(2024, 4, 10, 12, 0, 0, 0)},
  };
  // server_ keeps its requests across the cases, so the expected number grows by one with each of
  // them.
  int requests = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Has to come before AddAccount and Read, which both take the current time from this clock. In
    // the summer time case, 29.9 days and 10 seconds before 10 April 12:00 is 11 March 14:23:50
    // local time. That is still winter time, so it becomes 13:23:50 UTC, while the end moves by
    // two hours to 10:00.
    rtl::SetTestClock(c.clock.value_or(TestNow()));
    AddAccount("beta", c.last_sell_ms, c.minutes);
    lines_.clear();
    ASSERT_TRUE(Read(kBetaAccount, /*include_updates=*/true));
    ++requests;
    const std::vector<ebay::testing::RecordedRequest> sent = server_.RequestsOf("GetSellerTransactions");
    ASSERT_EQ(sent.size(), static_cast<std::size_t>(requests));
    // The last recorded request is the one of this case; the reference stays valid because sent is
    // a local copy for the whole pass.
    const std::string& body = sent.back().body;
    EXPECT_EQ(ebay::testing::ElementText(body, "ModTimeFrom"), c.from);
    EXPECT_EQ(ebay::testing::ElementText(body, "ModTimeTo"), c.to);
    EXPECT_EQ(ebay::testing::ElementText(body, "EntriesPerPage"), "50");
    EXPECT_EQ(ebay::testing::ElementText(body, "PageNumber"), "1");
    EXPECT_EQ(ebay::testing::ElementText(body, "DetailLevel"), "ReturnAll");
    EXPECT_EQ(ebay::testing::ElementText(body, "IncludeFinalValueFee"), "true");
    EXPECT_EQ(ebay::testing::ElementText(body, "IncludeContainingOrder"), "true");
    EXPECT_EQ(ebay::testing::ElementText(body, "eBayAuthToken"), kBetaAccount.token);
    // The warning is looked for in the first line only, so it has to come ahead of the lines about
    // the sales.
    const bool has_cut_line = !lines_.empty() && lines_.front().starts_with("Warnung:");
    // One comparison covers both directions: a missing warning fails, and so does one that the
    // case does not expect.
    EXPECT_EQ(has_cut_line ? lines_.front() : std::string(), c.cut_line);
    // Removes the account that AddAccount left current, so the next case stores beta afresh with
    // its own last reading and minutes.
    Module().TblAccounts().Delete();
  }
}

// A reading that could not read every page is false; what it read stays in the table.
TEST_F(SalesTest, FailedPagesMakeTheReadingFalse) {
  // Reads the whole fixture file, so that a test can serve the real first page followed by a reply
  // of its own.
  const std::string page1 = [] {
    std::ifstream in(FakeTradingServer::FixtureRoot() / "alpha" / "GetSellerTransactions.page1.xml");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  // Claims that more transactions follow but carries no page totals, which the reading has to
  // treat as an invalid answer.
  const std::string without_pagination = ebay::testing::TradingResponseXml(
      "GetSellerTransactions", "Success", "<HasMoreTransactions>true</HasMoreTransactions>");
  struct Case {
    const char* name;
    std::function<void(FakeTradingServer&)> arrange;
    // Also the expected number of the last page requested, since pages are asked for one by one
    // from 1 and a failed page is not asked for again.
    std::size_t page_requests;
    int records;
    std::string line{};                 // the reading's own last line, when it gives one
    std::vector<std::string> errors{};  // the error lines of the failed call
  };
  // Two cases fail in the call itself and give an error line; the other two get a successful
  // answer with unusable content and give a log line instead. When page 2 fails, the 3 records of
  // page 1 remain. The lambdas refer to page1 and without_pagination, which are declared earlier
  // and so outlive this list.
  const std::vector<Case> cases = {
      {.name = "page 2 answers Ack Failure",
       .arrange = [](FakeTradingServer& s) { s.SetFault("GetSellerTransactions", "2", TradingFault::kAckFailure); },
       .page_requests = 2,
       .records = 3,
       .errors = {"Fehlercode 10007 - EBAY Error : Internal error to the application. Funktion: "
                  "GetSellerTransactionsRequest"}},
      {.name = "page 2 answers HTTP 500",
       .arrange = [](FakeTradingServer& s) { s.SetFault("GetSellerTransactions", "2", TradingFault::kHttp500); },
       .page_requests = 2,
       .records = 3,
       .errors = {"Fehlercode 500 - HTTP Error : HTTP Response Code Funktion: GetSellerTransactionsRequest"}},
      {.name = "page 1 without PaginationResult",
       .arrange =
           [&](FakeTradingServer& s) {
             s.SetReply("GetSellerTransactions", ebay::testing::TradingReply{.body = without_pagination});
           },
       .page_requests = 1,
       .records = 0,
       .line = "Ungültige eBay-API-Serverantwort - Missing PaginationResult"},
      {.name = "page 2 without PaginationResult",
       .arrange =
           [&](FakeTradingServer& s) {
             // The replies are used in order: the first request gets the genuine page 1, the
             // second the answer without totals.
             s.SetReplies("GetSellerTransactions", {ebay::testing::TradingReply{.body = page1},
                                                    ebay::testing::TradingReply{.body = without_pagination}});
           },
       .page_requests = 2,
       .records = 3,
       .line = "Ungültige eBay-API-Serverantwort - Missing PaginationResult"},
  };
  AddAccount("alpha", std::nullopt, std::nullopt);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server per case starts without recorded requests and without the faults of the case
    // before; the session is pointed to its address below.
    FakeTradingServer server;
    server.AddFixtureAccounts();
    c.arrange(server);
    api_->eBaySession().SetTradingUrl(server.TradingUrl());
    Module().TblSell().First();
    while (!Module().TblSell().Eof()) Module().TblSell().Delete();
    // Pending entries already count as logged. Without this, the sales of the previous case would
    // be taken for known ones, and a reading without updates would post no records for them.
    Module().DiscardPendingLog(TransactionKind::Sell);
    lines_.clear();
    errors_.clear();
    EXPECT_FALSE(Read(kAlphaAccount));
    const std::vector<ebay::testing::RecordedRequest> pages = server.RequestsOf("GetSellerTransactions");
    ASSERT_EQ(pages.size(), c.page_requests);
    // Shows that the reading ended at the page that failed and did not go on to another.
    EXPECT_EQ(ebay::testing::ElementText(pages.back().body, "PageNumber"), std::to_string(c.page_requests));
    EXPECT_EQ(SellCount(), c.records);
    // Records and log entries have to agree after a failure too, so that the sales already read
    // are not lost to the log.
    EXPECT_EQ(Module().PendingLogCount(TransactionKind::Sell), static_cast<std::size_t>(c.records));
    // For the cases without a failed call the expected list is empty, so a stray error line fails
    // the test.
    EXPECT_EQ(errors_, c.errors);
    if (!c.line.empty()) {
      ASSERT_FALSE(lines_.empty());
      EXPECT_EQ(lines_.back(), c.line);
    }
    EXPECT_FALSE(seams_.cursor.hourglass);
  }
}

// A server that always reports more transactions cannot keep a reading going: it stops after kMaxPages pages.
TEST_F(SalesTest, ReadingStopsAfterTheLastPageItRequests) {
  // The same reply serves every page. Its totals say one page with no entries, yet
  // HasMoreTransactions stays true, and the reading follows that flag.
  server_.SetReply("GetSellerTransactions",
                   ebay::testing::TradingXmlReply(
                       "GetSellerTransactions", "Success",
                       "<PaginationResult><TotalNumberOfPages>1</TotalNumberOfPages><TotalNumberOfEntries>0"
                       "</TotalNumberOfEntries></PaginationResult><HasMoreTransactions>true</HasMoreTransactions>"));
  AddAccount("alpha", std::nullopt, std::nullopt);
  EXPECT_FALSE(Read(kAlphaAccount));
  const std::vector<std::string> pages = RequestElements("GetSellerTransactions", "PageNumber");
  // An ASSERT, because back() on the next line needs a list that is not empty.
  ASSERT_EQ(pages.size(), static_cast<std::size_t>(kMaxPages));
  EXPECT_EQ(pages.back(), std::to_string(kMaxPages));
  // The message about the page limit is the only line; a total of 0 entries gives no line
  // announcing sales.
  EXPECT_EQ(lines_, std::vector<std::string>{"Ungültige eBay-API-Serverantwort - Too many pages"});
  EXPECT_FALSE(seams_.cursor.hourglass);
}

// Each account's reading sends that account's token, in the page calls and in the buyer look-ups.
TEST_F(SalesTest, EachAccountSendsItsOwnToken) {
  AddAccount("alpha", std::nullopt, std::nullopt);
  ASSERT_TRUE(Read(kAlphaAccount));
  AddAccount("beta", std::nullopt, std::nullopt);
  ASSERT_TRUE(Read(kBetaAccount));
  const std::string alpha(kAlphaAccount.token);
  const std::string beta(kBetaAccount.token);
  // The fixture of alpha has two pages and that of beta one, hence two tokens of alpha before the
  // one of beta.
  EXPECT_EQ(RequestElements("GetSellerTransactions", "eBayAuthToken"), (std::vector<std::string>{alpha, alpha, beta}));
  // Four look-ups for the four recorded sales of alpha, then one for beta.
  EXPECT_EQ(RequestElements("GetUser", "eBayAuthToken"),
            (std::vector<std::string>{alpha, alpha, alpha, alpha, beta}));
  EXPECT_EQ(Record("330033330001").at("SellerUserId"), "schmidt_antik");
  // The second reading adds its one record to the four of the first and does not clear the table.
  EXPECT_EQ(SellCount(), 5);
}

}  // namespace
}  // namespace orvelle::app::testing
