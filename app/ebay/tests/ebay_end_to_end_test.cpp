// The whole program without its window, over the eBay module and the fake Trading server: the controller started
// with "/start" "-EXIT" reads the sales and purchases of two accounts and writes one file per kind.
//
// The files equal golden bytes (golden/); Python's csv module reads them again (same delimiter and encoding) and,
// from the fixture documents themselves, recomputes Betrag, Gesamt, the net values and USt from quantities, prices,
// shipping costs and tax rates, and converts the fixtures' UTC times to Europe/Berlin with zoneinfo. The log rows,
// DatLastSell and DatLastBuy and the saved settings are as expected; no debug file is written with the protocol off.
//
// The reading with a failed second sales page over two runs, in both file modes: the account keeps its time; in
// per-account mode nothing of it is exported or logged and the next run brings the sales of both pages as new; in
// one-file mode page 1's sales are exported and logged and the next run brings page 2's.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/startup.h"
#include "app/tests/support/ebay_harness.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/deferred.h"
#include "platform/testing/python_oracle.h"
#include "platform/testing/text_pattern.h"

namespace orvelle::app {
namespace {

using ebay::testing::FakeTradingServer;
using ebay::testing::kAlphaAccount;
using ebay::testing::kBetaAccount;
using ebay::testing::TradingFault;
using testing::AccountRow;
using testing::EbayHarness;

::testing::Environment* const ebay_end_to_end_application_environment = testing::RegisterApplicationEnvironment();

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::filesystem::path TestData() {
  const char* folder = std::getenv("ORVELLE_TEST_DATA");
  return folder == nullptr ? std::filesystem::path(".") : std::filesystem::path(folder);
}

// Reads an export file again with Python's csv module and checks every row against the fixture documents: the
// amounts recomputed from quantity, price, shipping cost and tax rate (the item transaction look-up's price and
// shipping for purchases), the UTC times in Europe/Berlin, the Ids GUIDs in brace form and all different. Prints
// one line per row: the item id and the number of cells checked; a difference stops the script.
constexpr const char* kOracle = R"PY(
import csv, datetime, glob, os, re, sys, zoneinfo
import xml.etree.ElementTree as ET

kind, path, fixtures = sys.argv[1], sys.argv[2], sys.argv[3:]
NS = '{urn:ebay:apis:eBLBaseComponents}'
BERLIN = zoneinfo.ZoneInfo('Europe/Berlin')

def text(node, route):
    for step in route.split('/'):
        if node is None:
            return None
        node = node.find(NS + step)
    return None if node is None else node.text

def local(value):
    if value is None:
        return ''
    moment = datetime.datetime.strptime(value, '%Y-%m-%dT%H:%M:%S.%fZ').replace(tzinfo=datetime.timezone.utc)
    return moment.astimezone(BERLIN).strftime('%d.%m.%Y %H:%M')

def money(value):
    return ('%.2f' % value).replace('.', ',')

expected = {}
oldest = datetime.date(2023, 11, 3)  # six calendar months before the run's 2024-05-03
for folder in fixtures:
    pattern = 'GetSellerTransactions.page*.xml' if kind == 'sell' else 'GetMyeBayBuying.page*.xml'
    for page in sorted(glob.glob(os.path.join(folder, pattern))):
        for t in ET.parse(page).getroot().iter(NS + 'Transaction'):
            item = text(t, 'Item/ItemID')
            if item is None:
                continue
            created = text(t, 'CreatedDate')
            quantity = float(text(t, 'QuantityPurchased'))
            if kind == 'sell':
                if created and datetime.datetime.strptime(local(created), '%d.%m.%Y %H:%M').date() < oldest:
                    continue
                source = t
                price = text(t, 'TransactionPrice')
            else:
                source = None
                price = text(t, 'Item/SellingStatus/CurrentPrice')
                looked_up = os.path.join(folder, 'GetItemTransactions.%s.%s.xml' % (item, text(t, 'TransactionID')))
                first = ET.parse(looked_up).getroot().find(NS + 'TransactionArray/' + NS + 'Transaction')
                if first is not None:
                    source = first
                    price = text(first, 'TransactionPrice') or price
            shipping = text(source, 'ShippingServiceSelected/ShippingServiceCost')
            rate = text(source, 'ShippingDetails/SalesTax/SalesTaxPercent')
            rate = float(rate) if rate is not None and float(rate) > 0 else None
            factor = (rate or 0) / 100 + 1
            price = float(price)
            betrag = quantity * price
            gesamt = betrag + (float(shipping) if shipping is not None else 0)
            r = rate or 0
            expected[item] = {
                'Quantity': '%d' % quantity,
                'TransactionPrice': money(price),
                'TransactionPN': money(price / factor),
                'Betrag': money(betrag),
                'BetragN': money(betrag / factor),
                'Gesamt': money(gesamt),
                'GesamtN': money(gesamt / factor),
                'ShippingServiceCost': money(float(shipping)) if shipping is not None else '',
                'ShippingSCN': money((float(shipping) if shipping is not None else 0) / factor),
                'SalesTaxPercent': money(rate) if rate is not None else '',
                'USt': money(gesamt / (r + 100) * r),
                'EndTime': local(created),
                'PaidTime': local(text(t, 'PaidTime')),
            }

with open(path, encoding='utf-8-sig', newline='') as f:
    rows = list(csv.reader(f, delimiter=';', quotechar='"'))
header, rows = rows[0], rows[1:]
ids = set()
for row in rows:
    cells = dict(zip(header, row))
    assert len(row) == len(header), row
    assert re.fullmatch(r'\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\}', cells['Id']), cells['Id']
    ids.add(cells['Id'])
    want = expected.pop(cells['ItemId'])
    checked = 0
    for name, value in want.items():
        if name in cells:
            assert cells[name] == value, (cells['ItemId'], name, cells[name], value)
            checked += 1
    print(cells['ItemId'], checked)
assert len(ids) == len(rows), 'Ids repeat'
assert not expected, 'not exported: %s' % sorted(expected)
)PY";

// The file with every GUID in brace form written "{GUID}" (the Ids are new on every run).
std::string WithoutGuids(std::string text) {
  static const test_support::TextPattern guid("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}");
  return guid.ReplaceAll(text, "{GUID}");
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Fixtures() {
  const std::filesystem::path root = FakeTradingServer::FixtureRoot();
  return {(root / kAlphaAccount.folder).string(), (root / kBetaAccount.folder).string()};
}

// The cells of one line of an export file (";" between cells, cells in double quotes may hold ";" and "").
std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"' && quoted && i + 1 < line.size() && line[i + 1] == '"') {
      cells.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ';' && !quoted) {
      cells.emplace_back();
    } else if (c != '\r') {
      cells.back() += c;
    }
  }
  return cells;
}

// ItemId -> IsUpdate of the rows of an export file.
std::map<std::string, std::string> UpdateFlags(const std::string& file) {
  std::map<std::string, std::string> flags;
  std::vector<std::string> lines = Lines(ReadFile(file));
  if (lines.empty()) return flags;
  const std::string bom = "\xEF\xBB\xBF";
  const std::string& first = lines.front();
  const std::vector<std::string> header = Cells(first.rfind(bom, 0) == 0 ? first.substr(bom.size()) : first);
  const auto column = [&header](const char* name) {
    return static_cast<size_t>(std::find(header.begin(), header.end(), name) - header.begin());
  };
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> cells = Cells(lines[i]);
    if (cells.size() == header.size()) flags[cells[column("ItemId")]] = cells[column("IsUpdate")];
  }
  return flags;
}

TEST(EbayEndToEnd, StartAndExitReadTwoAccounts) {
  EbayHarness h;
  h.Create({"/start", "-EXIT"});
  h.AddBothAccounts();
  ::testing::internal::CaptureStdout();
  rtl::ProcessPending();
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(h.Harness().exceptions.empty());
  EXPECT_EQ(h.Harness().closes, 1);
  EXPECT_EQ(ExitStatus(h.Harness().Model().terminate_requested), 0);

  // The files: golden bytes (but the Ids), and Python's reading of them against the fixtures.
  ASSERT_EQ(h.Harness().ExportFiles(), (std::vector<std::string>{"Käufe.csv", "Verkäufe.csv"}));
  struct File {
    const char* name;
    const char* golden;
    const char* kind;
    std::vector<std::string> rows;  // item id and cells checked, in file order
  };
  const File files[] = {
      {"Verkäufe.csv", "golden/sales.csv", "sell",
       {"110011110001 13", "110011110002 13", "110011110003 13", "110011110005 13", "330033330001 13"}},
      {"Käufe.csv", "golden/purchases.csv", "buy",
       {"220022220001 13", "220022220002 13", "220022220003 13", "220022220004 13", "220022220005 13",
        "220022229999 13"}},
  };
  for (const File& file : files) {
    SCOPED_TRACE(file.name);
    const std::string path = h.Harness().ExportFolder() + "/" + file.name;
    EXPECT_EQ(WithoutGuids(ReadFile(path)), ReadFile(TestData() / file.golden));
    std::vector<std::string> args = {file.kind, path};
    for (const std::string& folder : Fixtures()) args.push_back(folder);
    const test_support::PythonResult result = test_support::RunPython({.script = kOracle, .args = args});
    ASSERT_TRUE(test_support::PythonSucceeded(result));
    EXPECT_EQ(Lines(result.out), file.rows);
  }

  // Log rows: every transaction exported, not the sale created seven months back.
  for (const char* sale : {"110011110001/2001000001", "110011110002/2001000002", "110011110003/2001000003",
                           "110011110005/2001000005", "330033330001/0"}) {
    const std::string ids = sale;
    const size_t slash = ids.find('/');
    EXPECT_TRUE(h.Harness().Logged(TransactionKind::Sell, ids.substr(0, slash), ids.substr(slash + 1))) << sale;
  }
  EXPECT_FALSE(h.Harness().Logged(TransactionKind::Sell, "110011110004", "2001000004"));
  for (int n = 1; n <= 5; ++n) {
    EXPECT_TRUE(h.Harness().Logged(TransactionKind::Buy, "22002222000" + std::to_string(n),
                                   "300100000" + std::to_string(n)))
        << n;
  }
  EXPECT_TRUE(h.Harness().Logged(TransactionKind::Buy, "220022229999", "3009999999"));

  // Both accounts' last-run times moved to the run's time.
  for (const char* account : {"alpha", "beta"}) {
    for (const char* field : {"DatLastSell", "DatLastBuy"}) {
      EXPECT_EQ(h.Harness().LastRun(account, field), testing::HarnessStartTime()) << account << " " << field;
    }
  }

  // Each account's token in its own paged requests, in the run's order.
  std::vector<std::string> paged;
  for (const auto& request : h.Server().Requests()) {
    const std::string call = ebay::testing::HeaderValue(request, "X-EBAY-API-CALL-NAME");
    if (call != "GetSellerTransactions" && call != "GetMyeBayBuying") continue;
    const std::string token = ebay::testing::ElementText(request.body, "eBayAuthToken");
    paged.push_back(call + " " + (token == kAlphaAccount.token ? "alpha" : token == kBetaAccount.token ? "beta" : token));
  }
  EXPECT_EQ(paged, (std::vector<std::string>{"GetSellerTransactions alpha", "GetSellerTransactions alpha",
                                             "GetSellerTransactions beta", "GetMyeBayBuying alpha",
                                             "GetMyeBayBuying alpha", "GetMyeBayBuying alpha",
                                             "GetMyeBayBuying beta"}));

  // The saved settings keep the [eBay] keys as they were and hold no token; no debug protocol was written.
  const std::string settings = ReadFile(h.Harness().SettingsFile());
  std::vector<std::string> settings_lines = Lines(settings);
  for (std::string& line : settings_lines) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
  for (const std::string& line : std::vector<std::string>{"AppID=Orvelle-Test-App-0001", "DevID=Orvelle-Test-Dev-0001", "CertID=Orvelle-Test-Cert-0001",
        "RuName=Orvelle_Test-RuName-1", "TradingUrl=" + h.Server().TradingUrl(), "ChkDebugProtocol=0"}) {
    EXPECT_EQ(std::count(settings_lines.begin(), settings_lines.end(), line), 1) << line;
  }
  EXPECT_EQ(settings.find("[eBay]"), settings.rfind("[eBay]"));
  EXPECT_EQ(settings.find(kAlphaAccount.token), std::string::npos);
  EXPECT_EQ(settings.find(kBetaAccount.token), std::string::npos);
  EXPECT_TRUE(h.DebugFiles().empty());
}

// The second sales page of "alpha" fails in the first run; the second run (three minutes later, no fault) reads
// again. "beta" reads well both times.
TEST(EbayEndToEnd, AFailedSecondSalesPageOverTwoRuns) {
  struct Case {
    const char* name;
    bool per_account;
    std::vector<std::string> first_files;
    std::map<std::string, std::string> first_rows;  // ItemId -> IsUpdate of alpha's or the one file
    std::vector<std::string> second_files;
    std::map<std::string, std::string> second_rows;
  };
  const Case cases[] = {
      {"one file per account", true, {"beta_Verkäufe.csv"}, {},
       {"alpha_Verkäufe.csv", "beta_Verkäufe.csv"},
       {{"110011110001", "False"}, {"110011110002", "False"}, {"110011110003", "False"}, {"110011110005", "False"}}},
      {"one file for all accounts", false, {"Verkäufe.csv"},
       {{"110011110001", "False"}, {"110011110002", "False"}, {"110011110003", "False"}, {"330033330001", "False"}},
       {"Verkäufe.csv"},
       {{"110011110001", "True"}, {"110011110002", "True"}, {"110011110003", "True"}, {"110011110005", "False"},
        {"330033330001", "True"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EbayHarness h;
    h.Create();
    h.AddBothAccounts();
    h.Harness().Model().sell.ChkExportAddAccount = c.per_account;
    h.Server().SetFault("GetSellerTransactions", "2", TradingFault::kAckFailure);
    const rtl::TDateTime first_run = rtl::Now();
    h.Form().BtnStartSellClick();

    const std::vector<std::string> protocol = h.Harness().Protocol();
    const std::string error =
        "Fehlercode 10007 - EBAY Error : Internal error to the application. Funktion: GetSellerTransactionsRequest";
    EXPECT_EQ(std::count(protocol.begin(), protocol.end(), error), 1);
    EXPECT_EQ(h.Harness().ExportFiles(), c.first_files);
    const std::string alpha_file = h.Harness().ExportFolder() + "/" + (c.per_account ? "alpha_" : "") + "Verkäufe.csv";
    EXPECT_EQ(UpdateFlags(alpha_file), c.first_rows);
    EXPECT_EQ(h.Harness().LastRun("alpha", "DatLastSell"), std::nullopt);
    EXPECT_EQ(h.Harness().LastRun("beta", "DatLastSell"), first_run);
    for (const char* item : {"110011110001", "110011110002", "110011110003"}) {
      EXPECT_EQ(h.Harness().Logged(TransactionKind::Sell, item, "200100000" + std::string(1, item[11])),
                !c.per_account)
          << item;
    }
    EXPECT_FALSE(h.Harness().Logged(TransactionKind::Sell, "110011110005", "2001000005"));

    h.Server().ClearFaults();
    rtl::AdvanceTestClock(3 * 60'000);
    const rtl::TDateTime second_run = rtl::Now();
    h.Form().BtnStartSellClick();
    EXPECT_EQ(h.Harness().ExportFiles(), c.second_files);
    EXPECT_EQ(UpdateFlags(alpha_file), c.second_rows);
    EXPECT_EQ(h.Harness().LastRun("alpha", "DatLastSell"), second_run);
    EXPECT_EQ(h.Harness().LastRun("beta", "DatLastSell"), second_run);
    EXPECT_TRUE(h.Harness().Logged(TransactionKind::Sell, "110011110005", "2001000005"));
    EXPECT_TRUE(h.Harness().exceptions.empty());
  }
}

}  // namespace
}  // namespace orvelle::app
