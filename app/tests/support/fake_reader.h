// A fake eBay reader for the run's tests: it "receives" the transactions a test gives per account and stores them
// as the eBay module does: the log look-up first, then a record in SELL / BUY (a re-read one only when updates are
// wanted, with IsUpdate and the Id found in the log), then the log row for a first reading. Its protocol lines are
// the module's ("Lese %d Verkäufe für »%s«", "Lese Verkauf %d von %d: %s", and the purchases' counterparts).
//
// Bind it to the controller's database module after FormCreate. Main thread only.
#pragma once

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/main_model.h"
#include "app/core/seams.h"

namespace orvelle::app {
class TDMDB;
}

namespace orvelle::app::testing {

struct FakeTransaction {
  std::string item_id{};
  std::string transaction_id{};
  std::string title = "Artikel";
  int quantity = 1;
  double price = 10.0;
  std::string checkout_message{};  // BuyerCheckoutMsg (sales only)
};

struct FakeAccount {
  std::vector<FakeTransaction> sales;
  std::vector<FakeTransaction> purchases;
  bool result = true;  // what the reading returns
};

class FakeReader : public TransactionReader {
 public:
  struct Call {
    TransactionKind kind;
    std::string account;
    std::string token;
    bool include_updates;
    rtl::TDateTime dat_to;  // sales only
  };

  // REQUIRES: `dmdb` outlives the reader's use.
  void Bind(TDMDB& dmdb) { dmdb_ = &dmdb; }

  bool GetSellerTransactions(const std::string& account, const std::string& token, bool include_updates,
                             rtl::TDateTime dat_to) override;
  bool GetMyEbayBuying(const std::string& account, const std::string& token, bool include_updates) override;
  std::string GetSessionId(const std::string&) override { return ""; }
  bool FetchToken(const std::string&, const std::string&) override { return false; }
  std::string Token() const override { return ""; }
  rtl::TDateTime TokenExpirationTime() const override { return 0; }
  bool DebugProtocol() const override { return debug_protocol; }
  void SetDebugProtocol(bool on) override { debug_protocol = on; }
  std::string Version() const override { return "4.59.1331"; }
  void SetOnLog(LineHandler handler) override { on_log_ = std::move(handler); }
  void SetOnEbayError(LineHandler handler) override { on_ebay_error_ = std::move(handler); }
  std::string LoadKeys(const std::string& settings_file) override {
    keys_file = settings_file;
    return missing_keys;
  }

  std::map<std::string, FakeAccount> accounts;  // by account name as the Accounts table holds it
  std::vector<Call> calls;                       // every reading, in order
  // Runs before each transaction is stored (the eBay module processes pending events every fifth); a test may
  // "click" or raise here. Its argument is the running number from 1.
  std::function<void(int)> on_transaction;
  bool debug_protocol = false;
  std::string missing_keys;  // what LoadKeys answers
  std::string keys_file;     // what LoadKeys was given

 private:
  bool Read(TransactionKind kind, const std::string& account, bool include_updates);

  TDMDB* dmdb_ = nullptr;  // Borrowed (Bind).
  LineHandler on_log_;
  LineHandler on_ebay_error_;
};

}  // namespace orvelle::app::testing
