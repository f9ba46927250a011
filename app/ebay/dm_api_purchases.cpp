// Reading the purchases of an account into BUY.
//
// GetMyeBayBuying is asked for the won list of the last DurationInDays days, page by page (50 entries each, the
// number of pages taken from page 1). Each won transaction becomes one BUY record (ReadPurchase), completed by two
// look-ups:
//   seller      GetUser on eBayUsers: the seller's registration address and business type. The later purchases
//               of one order from the same seller take the address from the seller cache instead (not
//               CompanyName and not SellerBusinessType, which the cache does not keep).
//   item        GetItemTransactions on eBayItems: buyer, shipping, payment method, tax rate and the price that
//               was actually paid (TransactionPrice; the listing's CurrentPrice differs after a Best Offer or a
//               price change and stays only when the look-up has no price).
// A failed look-up gives its error line and the record is still posted with what it has. The reading is true only
// when every page call succeeded; a failed page leaves what earlier pages read in the table.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/database/dm_database.h"
#include "app/database/text_fit.h"
#include "app/ebay/dm_api.h"
#include "app/ebay/record_fill.h"
#include "app/util/globals.h"
#include "db/components/table/table.h"
#include "ebay/runtime/ebay_trading.h"
#include "ebay/runtime/session_settings.h"
#include "ebay/schema/trading_schema.h"
#include "platform/data/field.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format.h"
#include "platform/rtl/format_datetime.h"
#include "platform/rtl/text.h"

namespace orvelle::app {
namespace {

using ebay::TeBayT_TransactionType;

constexpr TransactionKind kBuy = TransactionKind::Buy;
constexpr int kEntriesPerPage = 50;
// eBay keeps the won list of the last 30 days.
constexpr int kMaxDurationInDays = 30;
constexpr std::string_view kSellerUnknownName = "Nicht ermittelbar (eBay-Datenschutzregeln)";
constexpr std::string_view kTooManyPagesLine = "Ungültige eBay-API-Serverantwort - Too many pages";
// The purchases that ended before eBay's window and so cannot be read any more (account, first and last date-time).
constexpr std::string_view kCutWindowLine =
    "Warnung: Käufe von »%s« vom %s bis %s liegen außerhalb des eBay-Zeitraums von 30 Tagen und können nicht mehr "
    "gelesen werden.";
constexpr std::string_view kLineDateTimeFormat = "dd.mm.yyyy hh:nn:ss";

// The seller fields the cache keeps for the later purchases of one order.
constexpr std::array<std::string_view, 11> kCachedSellerFields = {
    "SellerUserId", "Name", "Street1", "Street2", "PostalCode", "CityName",
    "StateOrProvince", "Country", "CountryCode", "Phone", "Phone2"};

// Field values by field name; nullopt: the field was null.
using SellerCache = std::map<std::string, std::optional<std::string>, std::less<>>;

// The state of one reading.
struct PurchaseReading {
  TDMApi& api;
  TDMDB& dmdb;
  EventPump& event_pump;
  bool include_updates;
  int total = 0;         // TotalNumberOfEntries of page 1.
  int n = 0;             // Running number of the transactions met.
  SellerCache sellers{};  // The last seller looked up.
};

// The value's text; "" when absent.
std::string TextOf(const ebay::TXWSDLType& value) { return value.IsNull() ? std::string() : value.W3CStringValue(); }

// The fields of BUY that the won list's transaction carries (price and currency the listing's).
void FillFromWonTransaction(data::TDataSet& record, const TeBayT_TransactionType& transaction) {
  const ebay::TeBayT_ItemType& item = *transaction.Item();
  record_fill::SetTextIf(kBuy, record, "ItemId", *item.ItemID());
  record_fill::SetNonEmptyTextIf(kBuy, record, "TransactionId", *transaction.TransactionID());
  record_fill::SetTextIf(kBuy, record, "OrderId", *transaction.OrderLineItemID());
  record_fill::SetTextIf(kBuy, record, "Title", *item.Title());
  record_fill::FillVariation(kBuy, record, *transaction.Variation());
  record_fill::FillListingType(kBuy, record, *item.ListingType());
  record_fill::SetDateTimeIf(record, "EndTime", *transaction.CreatedDate());
  record_fill::SetIntegerIf(record, "Quantity", *transaction.QuantityPurchased());
  const ebay::TeBayT_AmountType& price = *item.SellingStatus()->CurrentPrice();
  record_fill::SetFloatIf(record, "TransactionPrice", price);
  record_fill::SetTextIf(kBuy, record, "Currency", *price.currencyID());
  record_fill::SetTextIf(kBuy, record, "SellerUserId", *item.Seller()->UserID());
  record_fill::SetTextIf(kBuy, record, "EMail", *item.Seller()->Email());
  record_fill::FillPaidAndShipped(record, transaction);
}

// The seller's fields from a GetUser answer, then the cache holds them.
void FillSeller(data::TDataSet& record, const ebay::TeBayT_UserType& user, SellerCache& cache) {
  const ebay::TeBayT_AddressType& address = *user.RegistrationAddress();
  record_fill::FillRegistrationAddress(kBuy, record, address);
  data::TField& name = record.FieldByName("Name");
  if (address.Name_()->IsNull() && name.AsString().empty()) SetFittedText(kBuy, name, kSellerUnknownName);
  record_fill::SetTextIf(kBuy, record, "SellerBusinessType", *user.SellerInfo()->SellerBusinessType());
  cache.clear();
  for (std::string_view field_name : kCachedSellerFields) {
    const data::TField& field = record.FieldByName(field_name);
    cache[std::string(field_name)] = field.IsNull() ? std::nullopt : std::optional<std::string>(field.AsString());
  }
}

// Copies the cached seller fields into the record.
void FillSellerFromCache(data::TDataSet& record, const SellerCache& cache) {
  for (const auto& [field_name, value] : cache) {
    data::TField& field = record.FieldByName(field_name);
    if (value) {
      SetFittedText(kBuy, field, *value);
    } else {
      field.Clear();
    }
  }
}

// True when the record's seller is the cached one.
bool IsCachedSeller(const data::TDataSet& record, const SellerCache& cache) {
  const auto cached = cache.find("SellerUserId");
  if (cached == cache.end()) return false;
  const data::TField& seller = record.FieldByName("SellerUserId");
  const std::string cached_id = cached->second.value_or("");
  return rtl::SameText(cached_id, seller.IsNull() ? std::string() : seller.AsString());
}

// Seller data (GetUser on eBayUsers, or the cache for a later purchase of the same order).
void ReadSeller(PurchaseReading& reading, data::TDataSet& record, const std::string& item_id, bool same_order) {
  if (same_order && IsCachedSeller(record, reading.sellers)) {
    FillSellerFromCache(record, reading.sellers);
    return;
  }
  ebay::TeBayTrading& users = reading.api.eBayUsers();
  ebay::TeBayT_GetUserRequest* request = users.GetUser().Request();
  request->Clear();
  request->ItemID()->SetValue(item_id);
  request->UserID()->SetValue(record.FieldByName("SellerUserId").AsString());
  request->DetailLevel()->New()->set_ReturnAll();
  if (!users.Call()) {
    reading.api.eBayError(users);
    return;
  }
  reading.api.WriteDebugProtocol(users, true);
  reading.api.WriteDebugProtocol(users, false);
  FillSeller(record, *users.GetUser().Response()->User(), reading.sellers);
}

// Buyer, shipping, payment, tax and the price paid (GetItemTransactions on eBayItems). An answer without
// transactions leaves the record as it is.
void ReadItemTransaction(PurchaseReading& reading, data::TDataSet& record, const std::string& item_id,
                         const std::string& transaction_id) {
  ebay::TeBayTrading& items = reading.api.eBayItems();
  ebay::TeBayT_GetItemTransactionsRequest* request = items.GetItemTransactions().Request();
  request->Clear();
  request->ItemID()->SetValue(item_id);
  if (!transaction_id.empty()) request->TransactionID()->SetValue(transaction_id);
  if (!items.Call()) {
    reading.api.eBayError(items);
    return;
  }
  reading.api.WriteDebugProtocol(items, true);
  reading.api.WriteDebugProtocol(items, false);
  const auto* found = items.GetItemTransactions().Response()->TransactionArray()->Transaction();
  if (found->Count() == 0) return;
  const TeBayT_TransactionType& first = *found->Get(0);
  record_fill::SetTextIf(kBuy, record, "BuyerUserId", *first.Buyer()->UserID());
  record_fill::FillShippingService(kBuy, record, *first.ShippingServiceSelected());
  record_fill::FillPaymentMethod(kBuy, record, *first.Status(), false);
  record_fill::FillSalesTaxPercent(record, *first.ShippingDetails()->SalesTax()->SalesTaxPercent());
  // The price of the transaction itself, not the listing's.
  const ebay::TeBayT_AmountType& price = *first.TransactionPrice();
  if (!price.IsNull()) {
    record_fill::SetFloatIf(record, "TransactionPrice", price);
    record_fill::SetTextIf(kBuy, record, "Currency", *price.currencyID());
  }
}

// One won transaction: the log look-up, then (unless it is logged and updates are not wanted) a BUY record with
// the seller and the item transaction look-ups, posted and, for a first reading, logged.
void ReadPurchase(PurchaseReading& reading, const TeBayT_TransactionType& transaction, bool same_order) {
  ++reading.n;
  if (reading.n % 5 == 0) reading.event_pump.ProcessMessages();
  const std::string transaction_id = TextOf(*transaction.TransactionID());
  const std::string item_id = TextOf(*transaction.Item()->ItemID());
  const std::string logged_id = reading.dmdb.IsBuyingInLog(item_id, transaction_id);
  const bool in_log = !logged_id.empty();
  if (in_log && !reading.include_updates) return;

  reading.api.DoLog(rtl::Format("Lese Kauf %d von %d: %s", reading.n, reading.total, item_id));
  db::TZODAVETable& table = reading.dmdb.TblBuy();
  table.Append();
  std::string id;
  try {
    id = record_fill::FillIdentity(table, logged_id);
    FillFromWonTransaction(table, transaction);
    ReadSeller(reading, table, item_id, same_order);
    ReadItemTransaction(reading, table, item_id, transaction_id);
    table.Post();
  } catch (...) {
    // The run ends with the exception; the table is left browsing, without the half-filled record.
    table.Cancel();
    throw;
  }
  if (!in_log) reading.dmdb.LogBuying(id, item_id, transaction_id);
}

// The entries of one won list page, in order: an order's transactions (the later ones flagged as following a
// purchase of the same order), else the entry's own transaction.
void ReadWonPage(PurchaseReading& reading, const ebay::TeBayT_PaginatedOrderTransactionArrayType& won) {
  const auto* entries = won.OrderTransactionArray()->OrderTransaction();
  for (int i = 0; i < entries->Count(); ++i) {
    const ebay::TeBayT_OrderTransactionType* entry = entries->Get(i);
    const auto* order_transactions = entry->Order()->TransactionArray()->Transaction();
    if (order_transactions->Count() > 0) {
      for (int t = 0; t < order_transactions->Count(); ++t) {
        ReadPurchase(reading, *order_transactions->Get(t), t > 0);
      }
    } else {
      ReadPurchase(reading, *entry->Transaction(), false);
    }
  }
}

}  // namespace

int TDMApi::DurationInDays(rtl::TDateTime dat_last_buy, rtl::TDateTime now) {
  // Whole days toward zero, in whole milliseconds; an empty date (0) lies far back and gives the most.
  const std::int64_t elapsed = rtl::DateTimeToLinearMs(now) - rtl::DateTimeToLinearMs(dat_last_buy);
  const std::int64_t days = elapsed / rtl::kMSecsPerDay + 2;
  if (days > kMaxDurationInDays) return kMaxDurationInDays;
  if (days < 1) return 1;
  return static_cast<int>(days);
}

bool TDMApi::GetMyEbayBuying(const std::string& account, const std::string& token, bool include_updates) {
  if (!missing_keys_.empty()) {
    DoLog(missing_keys_);
    return false;
  }
  AbortIfBusy(*ebay_);
  session_->SetToken(token);
  ebay::TeBayT_GetMyeBayBuyingRequest* request = ebay_->GetMyeBayBuying().Request();
  request->Clear();
  ebay::TeBayT_ItemListCustomizationType* won_list = request->WonList();
  won_list->Pagination()->EntriesPerPage()->SetValue(kEntriesPerPage);
  won_list->Sort()->set_EndTime();
  const rtl::TDateTime now = rtl::Now();
  const data::TField& last_field = dmdb_->TblAccounts().FieldByName("DatLastBuy");
  const rtl::TDateTime dat_last_buy = last_field.IsNull() ? 0 : last_field.AsDateTime();
  won_list->DurationInDays()->SetValue(DurationInDays(dat_last_buy, now));
  // Purchases that ended before eBay's window are out of reach; say so instead of skipping them in silence.
  const rtl::TDateTime window_start = rtl::IncDay(now, -kMaxDurationInDays);
  if (!last_field.IsNull() && rtl::DateTimeToLinearMs(dat_last_buy) < rtl::DateTimeToLinearMs(window_start)) {
    DoLog(rtl::Format(kCutWindowLine, account, rtl::FormatDateTime(kLineDateTimeFormat, dat_last_buy),
                      rtl::FormatDateTime(kLineDateTimeFormat, window_start)));
  }

  PurchaseReading reading{*this, *dmdb_, *event_pump_, include_updates};
  ScopedHourglass hourglass(*cursor_);
  bool result = true;
  int pages = 0;
  int page = 1;
  do {
    if (page > kMaxPages) {
      DoLog(std::string(kTooManyPagesLine));
      return false;
    }
    won_list->Pagination()->PageNumber()->SetValue(page);
    if (!ebay_->Call()) {
      eBayError(*ebay_);
      result = false;
    } else {
      WriteDebugProtocol(*ebay_, true);
      WriteDebugProtocol(*ebay_, false);
      const ebay::TeBayT_PaginatedOrderTransactionArrayType& won = *ebay_->GetMyeBayBuying().Response()->WonList();
      const ebay::TeBayT_PaginationResultType* pagination = won.PaginationResult();
      if (page == 1 && !pagination->TotalNumberOfPages()->IsNull()) {
        pages = pagination->TotalNumberOfPages()->Value();
        reading.total = pagination->TotalNumberOfEntries()->IsNull() ? 0 : pagination->TotalNumberOfEntries()->Value();
        if (reading.total > 0) DoLog(rtl::Format("Lese %d Käufe für »%s«", reading.total, account));
      }
      ReadWonPage(reading, won);
    }
    ++page;
  } while (page <= pages);
  return result;
}

}  // namespace orvelle::app
