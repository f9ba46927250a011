/*
 * Plays back scripted transactions per account as if they had just been read from eBay. Both
 * public readings record the call and then share Read, which picks the sales or purchases side by
 * kind. Bind must come before the reading of a known account, because Read reaches the tables and
 * the log through dmdb_.
 */
#include "app/tests/support/fake_reader.h"

#include "app/database/dm_database.h"
#include "app/util/globals.h"
#include "db/components/table/table.h"
#include "platform/data/field.h"
#include "platform/rtl/format.h"

namespace orvelle::app::testing {

bool FakeReader::GetSellerTransactions(const std::string& account, const std::string& token, bool include_updates,
                                       rtl::TDateTime dat_to) {
  calls.push_back({TransactionKind::Sell, account, token, include_updates, dat_to});
  return Read(TransactionKind::Sell, account, include_updates);
}

bool FakeReader::GetMyEbayBuying(const std::string& account, const std::string& token, bool include_updates) {
  calls.push_back({TransactionKind::Buy, account, token, include_updates, 0});
  return Read(TransactionKind::Buy, account, include_updates);
}

bool FakeReader::Read(TransactionKind kind, const std::string& account, bool include_updates) {
  const auto found = accounts.find(account);
  // An unknown account fails without a protocol line, though its call is already recorded.
  if (found == accounts.end()) return false;
  const bool sales = kind == TransactionKind::Sell;
  const std::vector<FakeTransaction>& transactions = sales ? found->second.sales : found->second.purchases;
  const auto log = [this](const std::string& line) {
    if (on_log_) on_log_(line);
  };
  const int total = static_cast<int>(transactions.size());
  if (total > 0) log(rtl::Format(sales ? "Lese %d Verkäufe für »%s«" : "Lese %d Käufe für »%s«", total, account));
  db::TZODAVETable& table = sales ? dmdb_->TblSell() : dmdb_->TblBuy();
  int n = 0;
  for (const FakeTransaction& t : transactions) {
    ++n;
    // Runs before the look-up and the append: if the hook throws at 3, transactions 1 and 2 are
    // stored and the third is not.
    if (on_transaction) on_transaction(n);
    const std::string logged_id = sales ? dmdb_->IsSellingInLog(t.item_id, t.transaction_id)
                                        : dmdb_->IsBuyingInLog(t.item_id, t.transaction_id);
    const bool in_log = !logged_id.empty();
    log(rtl::Format(sales ? "Lese Verkauf %d von %d: %s" : "Lese Kauf %d von %d: %s", n, total, t.item_id));
    // A skipped transaction has still been counted and written to the protocol.
    if (in_log && !include_updates) continue;
    const std::string id = in_log ? logged_id : NewGuidString();
    table.Append();
    table.FieldByName("Id").SetAsString(id);
    table.FieldByName("ItemId").SetAsString(t.item_id);
    // Without a transaction id the field is left unset; no empty string is stored.
    if (!t.transaction_id.empty()) table.FieldByName("TransactionId").SetAsString(t.transaction_id);
    table.FieldByName("Title").SetAsString(t.title);
    table.FieldByName("Quantity").SetAsInteger(t.quantity);
    table.FieldByName("TransactionPrice").SetAsFloat(t.price);
    if (sales && !t.checkout_message.empty()) table.FieldByName("BuyerCheckoutMsg").SetAsString(t.checkout_message);
    table.FieldByName("IsUpdate").SetAsBoolean(in_log);
    table.Post();
    // Logged after Post, so a row that failed to post is not taken for a known one later. A
    // transaction listed twice is new the first time and an update the second.
    if (!in_log) {
      if (sales) {
        dmdb_->LogSelling(id, t.item_id, t.transaction_id);
      } else {
        dmdb_->LogBuying(id, t.item_id, t.transaction_id);
      }
    }
  }
  return found->second.result;
}

}  // namespace orvelle::app::testing
