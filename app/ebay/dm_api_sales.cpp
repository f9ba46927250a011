// The reading of an account's sales (GetSellerTransactions) into SELL.
//
// Window. eBay answers for the last 30 days only. The window starts at the account's DatLastSell, or 29.9 days before
// now when DatLastSell is empty or at least that old, and then eBayAdditionalMinutes earlier (10 seconds when the
// value is 0 or empty); it ends at the run's end time. When an old DatLastSell was cut that way, one protocol line
// names what can no longer be read. Date-times are local; the runtime sends them in UTC.
//
// Pages. Page after page (50 transactions each) while the answer says HasMoreTransactions, at most kMaxPages pages.
// The reading is true only when every page call succeeded and every page carried a PaginationResult: otherwise the
// account's last-run time must not move past transactions that were never read.
//
// Per transaction: skipped without ItemID or when created before the day six calendar months back (it still counts
// in the running number); a transaction found in the log gets a record only when updates are wanted. Each record is
// completed with the buyer's registration address (GetUser on eBayUsers) and posted, also when that look-up failed.
#include <cstdint>
#include <string>

#include "app/database/dm_database.h"
#include "app/ebay/dm_api.h"
#include "app/ebay/record_fill.h"
#include "app/util/globals.h"
#include "db/components/table/table.h"
#include "ebay/runtime/ebay_trading.h"
#include "ebay/runtime/session_settings.h"
#include "ebay/schema/trading_schema.h"
#include "platform/data/field.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format.h"
#include "platform/rtl/format_datetime.h"
#include "platform/rtl/text.h"

namespace orvelle::app {

namespace {

constexpr TransactionKind kSell = TransactionKind::Sell;
constexpr int kSalesEntriesPerPage = 50;
// eBay's window is 30 days; the reading asks for a little less.
constexpr std::int64_t kMaxWindowMs = 2'583'360'000;  // 29.9 days
constexpr std::int64_t kDefaultOverlapMs = 10'000;   // without eBayAdditionalMinutes
constexpr std::string_view kInvalidRequestEMail = "Invalid Request";
constexpr std::string_view kEMailTooOld = "Nicht ermittelbar (Auktion liegt zu lange zurück)";

// What the run log shows of a date-time.
std::string LogDateTime(rtl::TDateTime value) { return rtl::FormatDateTime("dd.mm.yyyy hh:nn:ss", value); }

// The start of the sales window (local) for the accounts record's values.
struct SalesWindow {
  rtl::TDateTime from = 0;      // ModTimeFrom
  bool cut = false;             // DatLastSell lay before eBay's window
  rtl::TDateTime lost_from = 0; // when cut: the start DatLastSell would have given
};

SalesWindow ComputeSalesWindow(const data::TField& dat_last_sell, const data::TField& additional_minutes,
                               rtl::TDateTime now) {
  const std::int64_t now_ms = rtl::DateTimeToLinearMs(now);
  const std::int64_t overlap_ms = additional_minutes.IsNull() || additional_minutes.AsInteger() == 0
                                      ? kDefaultOverlapMs
                                      : std::int64_t{additional_minutes.AsInteger()} * 60'000;
  SalesWindow window;
  std::int64_t start_ms = now_ms - kMaxWindowMs;
  if (!dat_last_sell.IsNull()) {
    const std::int64_t last_ms = rtl::DateTimeToLinearMs(dat_last_sell.AsDateTime());
    if (now_ms - last_ms < kMaxWindowMs) {
      start_ms = last_ms;
    } else {
      window.cut = true;
      window.lost_from = rtl::LinearMsToDateTime(last_ms - overlap_ms);
    }
  }
  window.from = rtl::LinearMsToDateTime(start_ms - overlap_ms);
  return window;
}

// Cancels an insert that an exception left open, so that the table stays usable for the caller.
class InsertGuard {
 public:
  explicit InsertGuard(data::TDataSet& table) : table_(table) {}
  ~InsertGuard() {
    if (table_.State() == data::TDataSetState::dsInsert) table_.Cancel();
  }
  InsertGuard(const InsertGuard&) = delete;
  InsertGuard& operator=(const InsertGuard&) = delete;

 private:
  data::TDataSet& table_;  // Borrowed: the table whose record is being inserted.
};

// PayPalFee and PayPalId from the external transactions, in order: every present fee overwrites the one before; an
// id is taken when present and its payment amount is absent or above 0.
void FillExternalTransactions(data::TDataSet& table, const ebay::TeBayT_TransactionType& transaction) {
  const ebay::TeBayT_ExternalTransactionType_Array& list = *transaction.ExternalTransaction();
  for (int i = 0; i < list.Count(); ++i) {
    const ebay::TeBayT_ExternalTransactionType& external = *list.Get(i);
    record_fill::SetFloatIf(table, "PayPalFee", *external.FeeOrCreditAmount());
    const ebay::TeBayT_AmountType& amount = *external.PaymentOrRefundAmount();
    if (!external.ExternalTransactionID()->IsNull() && (amount.IsNull() || amount.Value() > 0)) {
      record_fill::SetText(kSell, table, "PayPalId", external.ExternalTransactionID()->W3CStringValue());
    }
  }
}

// The buyer's part of the record (Buyer and its shipping address).
void FillBuyer(data::TDataSet& table, const ebay::TeBayT_UserType& buyer) {
  record_fill::SetTextIf(kSell, table, "BuyerUserId", *buyer.UserID());
  if (!buyer.Email()->IsNull()) {
    const std::string email = buyer.Email()->W3CStringValue();
    record_fill::SetText(kSell, table, "EMail", rtl::SameText(email, kInvalidRequestEMail) ? kEMailTooOld : email);
  }
  record_fill::SetTextIf(kSell, table, "EIASToken", *buyer.EIASToken());
  const ebay::TeBayT_AddressType& address = *buyer.BuyerInfo()->ShippingAddress();
  record_fill::SetTextIf(kSell, table, "NameSh", *address.Name_());
  record_fill::SetTextIf(kSell, table, "CompanyNameSh", *address.CompanyName());
  record_fill::SetTextIf(kSell, table, "Street1Sh", *address.Street1());
  record_fill::SetTextIf(kSell, table, "Street2Sh", *address.Street2());
  record_fill::SetTextIf(kSell, table, "PostalCodeSh", *address.PostalCode());
  record_fill::SetTextIf(kSell, table, "CityNameSh", *address.CityName());
  record_fill::SetTextIf(kSell, table, "StateOrProvinceSh", *address.StateOrProvince());
  record_fill::SetTextIf(kSell, table, "CountrySh", *address.CountryName());
  record_fill::SetTextIf(kSell, table, "CountryCodeSh", *address.Country());
  record_fill::SetTextIf(kSell, table, "PhoneSh", *address.Phone());
  record_fill::SetTextIf(kSell, table, "Phone2Sh", *address.Phone2());
}

// The fields of a SELL record that come from the transaction itself and the page's seller.
void FillSale(data::TDataSet& table, const ebay::TeBayT_TransactionType& transaction, const std::string& item_id,
              const ebay::TeBayT_GetSellerTransactionsResponse& response) {
  const ebay::TeBayT_ItemType& item = *transaction.Item();
  record_fill::SetNonEmptyTextIf(kSell, table, "TransactionId", *transaction.TransactionID());
  record_fill::SetTextIf(kSell, table, "OrderId", *transaction.ContainingOrder()->OrderID());
  record_fill::SetText(kSell, table, "ItemId", item_id);
  const ebay::TeBayT_VariationType& variation = *transaction.Variation();
  record_fill::SetTextIf(kSell, table, "Title",
                         variation.VariationTitle()->IsNull() ? *item.Title() : *variation.VariationTitle());
  record_fill::FillVariation(kSell, table, variation);
  record_fill::FillListingType(kSell, table, *item.ListingType());
  record_fill::SetTextIf(kSell, table, "SKU", *item.SKU());
  record_fill::SetDateTimeIf(table, "EndTime", *transaction.CreatedDate());
  record_fill::SetTextIf(kSell, table, "SellerUserId", *response.Seller()->UserID());
  if (!transaction.BuyerCheckoutMessage()->IsNull()) {
    record_fill::SetText(kSell, table, "BuyerCheckoutMsg",
                         TDMApi::StripCData(transaction.BuyerCheckoutMessage()->W3CStringValue()));
  }
  record_fill::SetIntegerIf(table, "Quantity", *transaction.QuantityPurchased());
  record_fill::SetFloatIf(table, "TransactionPrice", *transaction.TransactionPrice());
  record_fill::SetTextIf(kSell, table, "Currency", *item.Currency());
  record_fill::FillSalesTaxPercent(table, *transaction.ShippingDetails()->SalesTax()->SalesTaxPercent());
  record_fill::FillShippingService(kSell, table, *transaction.ShippingServiceSelected());
  FillBuyer(table, *transaction.Buyer());
  record_fill::FillPaidAndShipped(table, transaction);
  record_fill::FillPaymentMethod(kSell, table, *transaction.Status(), /*pay_upon_invoice=*/true);
  const ebay::TeBayT_BuyerPackageEnclosureType_Array& enclosures =
      *transaction.BuyerPackageEnclosures()->BuyerPackageEnclosure();
  if (enclosures.Count() > 0 && !enclosures.Get(0)->IsNull()) {
    for (const auto& [field, value] : TDMApi::SplitPuIMessage(enclosures.Get(0)->W3CStringValue())) {
      record_fill::SetText(kSell, table, field, value);
    }
  }
  FillExternalTransactions(table, transaction);
  record_fill::SetFloatIf(table, "FinalValueFee", *transaction.FinalValueFee());
  record_fill::SetBooleanIf(table, "eBayPlus", *transaction.eBayPlusTransaction());
  record_fill::SetIntegerIf(table, "SalesRecordNumber", *transaction.ShippingDetails()->SellingManagerSalesRecordNumber());
  const ebay::TeBayT_OrderType& order = *transaction.ContainingOrder();
  if (!order.IsNull()) {
    record_fill::SetTextIf(kSell, table, "CancelStatus", *order.CancelStatus());
    record_fill::SetTextIf(kSell, table, "CancelReason", *order.CancelReason());
  }
}

// Completes the record with the buyer's registration address; a failed look-up gives its error line only.
void LookUpBuyer(TDMApi& api, data::TDataSet& table, const std::string& item_id) {
  ebay::TeBayTrading& users = api.eBayUsers();
  ebay::TeBayT_GetUserRequest& request = *users.GetUser().Request();
  request.Clear();
  request.ItemID()->SetValue(item_id);
  request.UserID()->SetValue(table.FieldByName("BuyerUserId").AsString());
  request.DetailLevel()->New()->set_ReturnAll();
  if (!users.Call()) {
    api.eBayError(users);
    return;
  }
  api.WriteDebugProtocol(users, true);
  api.WriteDebugProtocol(users, false);
  record_fill::FillRegistrationAddress(kSell, table, *users.GetUser().Response()->User()->RegistrationAddress());
}

}  // namespace

bool TDMApi::GetSellerTransactions(const std::string& account, const std::string& token, bool include_updates,
                                   rtl::TDateTime dat_to) {
  if (!MissingKeys().empty()) {
    DoLog(MissingKeys());
    return false;
  }
  AbortIfBusy(*ebay_);
  session_->SetToken(token);
  ebay::TeBayT_GetSellerTransactions_function call = ebay_->GetSellerTransactions();
  ebay::TeBayT_GetSellerTransactionsRequest& request = *call.Request();
  request.Clear();
  request.Pagination()->EntriesPerPage()->SetValue(kSalesEntriesPerPage);
  request.DetailLevel()->New()->set_ReturnAll();
  request.IncludeFinalValueFee()->SetValue(true);
  request.IncludeContainingOrder()->SetValue(true);

  const rtl::TDateTime now = rtl::Now();
  db::TZODAVETable& accounts = dmdb_->TblAccounts();
  const SalesWindow window =
      ComputeSalesWindow(accounts.FieldByName("DatLastSell"), accounts.FieldByName("eBayAdditionalMinutes"), now);
  if (window.cut) {
    DoLog(rtl::Format("Warnung: Verkäufe von »%s« vom %s bis %s liegen außerhalb des eBay-Zeitraums von 30 Tagen "
                 "und können nicht mehr gelesen werden.",
                 account, LogDateTime(window.lost_from), LogDateTime(window.from)));
  }
  request.ModTimeFrom()->SetAsLocalDateTime(window.from);
  request.ModTimeTo()->SetAsLocalDateTime(dat_to);

  ScopedHourglass hourglass(*cursor_);
  // Transactions created before this day (local midnight six calendar months back) are skipped.
  const rtl::TDateTime oldest_day = rtl::IncMonth(rtl::Date(), -6);
  db::TZODAVETable& table = dmdb_->TblSell();
  int total = 0;
  int running = 0;
  for (int page = 1;; ++page) {
    request.Pagination()->PageNumber()->SetValue(page);
    if (!ebay_->Call()) {
      eBayError(*ebay_);
      return false;
    }
    WriteDebugProtocol(*ebay_, true);
    WriteDebugProtocol(*ebay_, false);
    const ebay::TeBayT_GetSellerTransactionsResponse& response = *call.Response();
    if (response.PaginationResult()->IsNull()) {
      DoLog("Ungültige eBay-API-Serverantwort - Missing PaginationResult");
      return false;
    }
    if (page == 1) {
      total = response.PaginationResult()->TotalNumberOfEntries()->TryGetValue(0);
      if (total > 0) DoLog(rtl::Format("Lese %d Verkäufe für »%s«", total, account));
    }
    const ebay::TeBayT_TransactionType_Array& transactions = *response.TransactionArray()->Transaction();
    for (int r = 0; r < transactions.Count(); ++r) {
      ++running;
      if (r % 5 == 0) event_pump_->ProcessMessages();
      const ebay::TeBayT_TransactionType& transaction = *transactions.Get(r);
      if (transaction.Item()->ItemID()->IsNull()) continue;
      if (!transaction.CreatedDate()->IsNull() && transaction.CreatedDate()->AsLocalDateTime() < oldest_day) continue;
      const std::string item_id = transaction.Item()->ItemID()->W3CStringValue();
      DoLog(rtl::Format("Lese Verkauf %d von %d: %s", running, total, item_id));
      const std::string transaction_id =
          transaction.TransactionID()->IsNull() ? std::string() : transaction.TransactionID()->W3CStringValue();
      const std::string log_id = dmdb_->IsSellingInLog(item_id, transaction_id);
      const bool in_log = !log_id.empty();
      if (in_log && !include_updates) continue;
      InsertGuard guard(table);
      table.Insert();
      const std::string id = record_fill::FillIdentity(table, log_id);
      FillSale(table, transaction, item_id, response);
      LookUpBuyer(*this, table, item_id);
      table.Post();
      if (!in_log) dmdb_->LogSelling(id, item_id, transaction_id);
    }
    const bool more = !response.HasMoreTransactions()->IsNull() && response.HasMoreTransactions()->Value();
    if (!more) return true;
    if (page >= kMaxPages) {
      DoLog("Ungültige eBay-API-Serverantwort - Too many pages");
      return false;
    }
  }
}

}  // namespace orvelle::app
