// Cost of reading a GetSellerTransactions response into the generated Trading classes: the transactions of the
// test fixture, repeated with new numbers, measured as xml_read_measure.h describes. ORVELLE_BENCH_TRANSACTIONS sets
// the number of transactions (default 3,200, a response of about 10 MB).
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ebay/runtime/bench/xml_read_measure.h"
#include "ebay/schema/trading_in_use.h"
#include "ebay/schema/trading_registry.h"

namespace {

int Transactions() {
  const char* text = std::getenv("ORVELLE_BENCH_TRANSACTIONS");
  const int n = text != nullptr ? std::atoi(text) : 0;
  return n > 0 ? n : 3200;
}

// The fixture's text.
std::string Fixture() {
  orvelle::rtl::MemoryStream file;
  file.LoadFromFile((std::filesystem::path(__FILE__).parent_path() / "../../tests/trading/get_seller_transactions.xml")
                        .string());
  return std::string(file.Bytes());
}

// The fixture with its Transaction elements repeated to `count`, each copy's TransactionID made unique.
std::string Page(const std::string& fixture, int count) {
  const std::size_t first = fixture.find("<Transaction>");
  const std::size_t end = fixture.rfind("</Transaction>") + std::string_view("</Transaction>").size();
  std::vector<std::string> transactions;
  for (std::size_t at = first; at != std::string::npos && at < end;) {
    const std::size_t stop = fixture.find("</Transaction>", at) + std::string_view("</Transaction>").size();
    transactions.push_back(fixture.substr(at, stop - at));
    at = fixture.find("<Transaction>", stop);
  }
  std::string page = fixture.substr(0, first);
  for (int i = 0; i < count; ++i) {
    std::string t = transactions[static_cast<std::size_t>(i) % transactions.size()];
    const std::size_t id = t.find("<TransactionID>") + std::string_view("<TransactionID>").size();
    t.replace(id, t.find("</TransactionID>", id) - id, std::to_string(3000000000000 + i));
    page += t;
  }
  return page + fixture.substr(end);
}

}  // namespace

int main() {
  orvelle::ebay::RegisterTradingSchema();
  const int transactions = Transactions();
  return orvelle::ebay::bench::MeasureRead(
      "GetSellerTransactions response of " + std::to_string(transactions) + " transactions",
      [] { return std::make_unique<orvelle::ebay::TeBayT_GetSellerTransactionsResponse>(); },
      Page(Fixture(), transactions));
}
