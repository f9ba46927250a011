/*
 * Moves eBay's schema values into the current record of a SELL or BUY table. The functions for
 * groups of fields build on the single-value setters, which test for null before they read a
 * value, so an absent element never overwrites a field. Texts end in SetText, the one place where
 * they are fitted to the field; numbers, flags and date-times are assigned directly. Nothing here
 * inserts or posts: the caller opens the record before the first call and posts it after the last.
 */
#include "app/ebay/record_fill.h"

#include "app/database/text_fit.h"
#include "app/ebay/dm_api.h"
#include "app/util/globals.h"
#include "ebay/schema/trading_schema.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/rtl/text.h"

namespace orvelle::app::record_fill {

void SetText(TransactionKind kind, data::TDataSet& table, std::string_view field, std::string_view text) {
  SetFittedText(kind, table.FieldByName(field), text);
}

// Takes the base type of the schema elements, so code values such as a country or a cancel status
// pass through here as well as plain strings.
void SetTextIf(TransactionKind kind, data::TDataSet& table, std::string_view field, const ebay::TXWSDLType& value) {
  if (!value.IsNull()) SetText(kind, table, field, value.W3CStringValue());
}

// Unlike SetTextIf, an element that is present but empty also leaves the field untouched, so a new
// record keeps null there instead of an empty text.
void SetNonEmptyTextIf(TransactionKind kind, data::TDataSet& table, std::string_view field,
                       const ebay::TXWSDLType& value) {
  if (value.IsNull()) return;
  const std::string text = value.W3CStringValue();
  if (!text.empty()) SetText(kind, table, field, text);
}

void SetFloatIf(data::TDataSet& table, std::string_view field, const ebay::TXWSDLDouble& value) {
  if (!value.IsNull()) table.FieldByName(field).SetAsFloat(value.Value());
}

void SetFloatIf(data::TDataSet& table, std::string_view field, const ebay::TXWSDLSingle& value) {
  if (!value.IsNull()) table.FieldByName(field).SetAsFloat(value.Value());
}

// A present 0 is stored as 0; only an absent element leaves the field null, so the two stay
// distinguishable in the record.
void SetIntegerIf(data::TDataSet& table, std::string_view field, const ebay::TXWSDLInt& value) {
  if (!value.IsNull()) table.FieldByName(field).SetAsInteger(value.Value());
}

void SetBooleanIf(data::TDataSet& table, std::string_view field, const ebay::TXWSDLBoolean& value) {
  if (!value.IsNull()) table.FieldByName(field).SetAsBoolean(value.Value());
}

void SetDateTimeIf(data::TDataSet& table, std::string_view field, const ebay::TXWSDLDateTime& value) {
  if (!value.IsNull()) table.FieldByName(field).SetAsDateTime(value.AsLocalDateTime());
}

// The returned Id is what the sales reading passes to LogSelling after posting, so record and log
// entry share it. For a transaction already logged the old Id is used again, which ties the update
// to the earlier record.
std::string FillIdentity(data::TDataSet& table, std::string_view log_id) {
  const bool in_log = !log_id.empty();
  const std::string id = in_log ? std::string(log_id) : NewGuidString();
  table.FieldByName("IsUpdate").SetAsBoolean(in_log);
  table.FieldByName("Id").SetAsString(id);
  return id;
}

void FillVariation(TransactionKind kind, data::TDataSet& table, const ebay::TeBayT_VariationType& variation) {
  const ebay::TeBayT_NameValueListType_Array& list = *variation.VariationSpecifics()->NameValueList();
  if (list.Count() == 0) return;
  std::string joined;
  for (int i = 0; i < list.Count(); ++i) {
    const ebay::TeBayT_string_Array& values = *list.Get(i)->Value();
    // An entry without a value counts as an empty text, so the others keep their positions: "Rot",
    // nothing and "L" give "Rot, , L". A single entry without a value gives "" and the field is
    // not set.
    const std::string value = values.Count() > 0 && !values.Get(0)->IsNull() ? values.Get(0)->W3CStringValue() : "";
    if (i > 0) joined += ", ";
    joined += value;
  }
  // Entries without a value still leave their separators; the field is set only when something remains.
  if (!joined.empty()) SetText(kind, table, "Variation", joined);
}

void FillListingType(TransactionKind kind, data::TDataSet& table, const ebay::TeBayT_ListingTypeCodeType& type) {
  if (type.IsNull()) return;
  const std::string text = TDMApi::ConvertListingType(type.W3CStringValue());
  // ConvertListingType gives "" for a type outside its table, so an unknown type leaves the field
  // as it was, while "Chinese" stores "A".
  if (!text.empty()) SetText(kind, table, "ListingType", text);
}

// The flags are only ever set to true. Without a time the flag is not written, so in a new record
// it stays null rather than false.
void FillPaidAndShipped(data::TDataSet& table, const ebay::TeBayT_TransactionType& transaction) {
  if (!transaction.PaidTime()->IsNull()) {
    SetDateTimeIf(table, "PaidTime", *transaction.PaidTime());
    table.FieldByName("IsPaid").SetAsBoolean(true);
  }
  if (!transaction.ShippedTime()->IsNull()) {
    SetDateTimeIf(table, "ShippedTime", *transaction.ShippedTime());
    table.FieldByName("IsShipped").SetAsBoolean(true);
  }
}

void FillShippingService(TransactionKind kind, data::TDataSet& table,
                         const ebay::TeBayT_ShippingServiceOptionsType& selected) {
  SetFloatIf(table, "ShippingServiceCost", *selected.ShippingServiceCost());
  SetTextIf(kind, table, "ShippingService", *selected.ShippingService());
  SetFloatIf(table, "SSAddCost", *selected.ShippingServiceAdditionalCost());
}

void FillSalesTaxPercent(data::TDataSet& table, const ebay::TXWSDLSingle& percent) {
  // A rate of 0 is treated like an absent one and leaves the field alone; 19 is stored as 19.
  if (!percent.IsNull() && percent.Value() > 0) table.FieldByName("SalesTaxPercent").SetAsFloat(percent.Value());
}

std::string PaymentMethodText(const ebay::TeBayT_TransactionStatusType& status, bool pay_upon_invoice) {
  if (status.PaymentMethodUsed()->IsNull()) return "";
  std::string text = TDMApi::ConvertPaymentMethod(status.PaymentMethodUsed()->W3CStringValue());
  // The test runs on the converted text. "PayPal" has no entry in the conversion table and so
  // comes through unchanged; an entry added for it there would stop this branch from matching.
  if (pay_upon_invoice && rtl::SameText(text, "PayPal") && !status.PaymentInstrument()->IsNull() &&
      status.PaymentInstrument()->is_PayUponInvoice()) {
    text = "Kauf auf Rechnung";
  }
  return text;
}

void FillPaymentMethod(TransactionKind kind, data::TDataSet& table, const ebay::TeBayT_TransactionStatusType& status,
                       bool pay_upon_invoice) {
  const std::string text = PaymentMethodText(status, pay_upon_invoice);
  // The text is empty when the method is absent or is "None", which converts to ""; the field then
  // keeps what it had.
  if (!text.empty()) SetText(kind, table, "PaymentMethod", text);
}

// In a sale these fields stand beside the shipping address, whose field names end in "Sh". They
// are filled from the later GetUser answer, so they stay null in a new record when that call
// fails.
void FillRegistrationAddress(TransactionKind kind, data::TDataSet& table, const ebay::TeBayT_AddressType& address) {
  SetTextIf(kind, table, "Name", *address.Name_());
  SetTextIf(kind, table, "Street1", *address.Street1());
  SetTextIf(kind, table, "Street2", *address.Street2());
  SetTextIf(kind, table, "CompanyName", *address.CompanyName());
  SetTextIf(kind, table, "PostalCode", *address.PostalCode());
  SetTextIf(kind, table, "CityName", *address.CityName());
  SetTextIf(kind, table, "StateOrProvince", *address.StateOrProvince());
  SetTextIf(kind, table, "Country", *address.CountryName());
  SetTextIf(kind, table, "CountryCode", *address.Country());
  SetTextIf(kind, table, "Phone", *address.Phone());
  SetTextIf(kind, table, "Phone2", *address.Phone2());
}

}  // namespace orvelle::app::record_fill
