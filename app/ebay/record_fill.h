// Filling a record of the in-memory tables SELL and BUY from eBay's schema objects: what the reading of sales and
// the reading of purchases fill alike.
//
// Every function writes into the current record of `table`, which must be in insert or edit state, and takes a
// value only when its schema element is present (not null); a field whose element is absent is left as it is (null
// in a new record). Texts are taken as their W3C text and stored through SetFittedText (cut to the field's size in
// characters); amounts and other numbers through the runtime's getters (a period as decimal point, never the
// process locale), without their currency; date-times in local time, each with the rules in force on its date.
//
// Raises: what a field assignment raises (an unknown field name is rtl's database error) and what a schema getter
// raises on a text that is no number; nothing is caught here.
// Thread safety: the table and the schema objects belong to the calling (main) thread.
#pragma once

#include <string>
#include <string_view>

#include "app/core/main_model.h"

namespace orvelle::data {
class TDataSet;
}

namespace orvelle::ebay {
class TXWSDLBoolean;
class TXWSDLDateTime;
class TXWSDLDouble;
class TXWSDLInt;
class TXWSDLSingle;
class TXWSDLType;
class TeBayT_AddressType;
class TeBayT_ListingTypeCodeType;
class TeBayT_ShippingServiceOptionsType;
class TeBayT_TransactionStatusType;
class TeBayT_TransactionType;
class TeBayT_VariationType;
}  // namespace orvelle::ebay

namespace orvelle::app::record_fill {

// ---- Single values (field named `field` of the current record)
// Stores `text` through SetFittedText.
void SetText(TransactionKind kind, data::TDataSet& table, std::string_view field, std::string_view text);
// The element's W3C text through SetFittedText when the element is present.
void SetTextIf(TransactionKind kind, data::TDataSet& table, std::string_view field, const ebay::TXWSDLType& value);
// The element's W3C text when present and not empty.
void SetNonEmptyTextIf(TransactionKind kind, data::TDataSet& table, std::string_view field,
                       const ebay::TXWSDLType& value);
// Numbers, booleans and date-times (local) when present.
void SetFloatIf(data::TDataSet& table, std::string_view field, const ebay::TXWSDLDouble& value);
void SetFloatIf(data::TDataSet& table, std::string_view field, const ebay::TXWSDLSingle& value);
void SetIntegerIf(data::TDataSet& table, std::string_view field, const ebay::TXWSDLInt& value);
void SetBooleanIf(data::TDataSet& table, std::string_view field, const ebay::TXWSDLBoolean& value);
void SetDateTimeIf(data::TDataSet& table, std::string_view field, const ebay::TXWSDLDateTime& value);

// ---- Groups of fields
// IsUpdate := a log Id was found; Id := `log_id`, or a new GUID text when it is empty. Returns the Id stored.
std::string FillIdentity(data::TDataSet& table, std::string_view log_id);
// Variation: the first Value of every NameValueList entry of VariationSpecifics joined with ", "; only when the
// list has entries and the result is not empty.
void FillVariation(TransactionKind kind, data::TDataSet& table, const ebay::TeBayT_VariationType& variation);
// ListingType: TDMApi::ConvertListingType of the value; only when present and the result is not empty.
void FillListingType(TransactionKind kind, data::TDataSet& table, const ebay::TeBayT_ListingTypeCodeType& type);
// PaidTime and IsPaid (true) when PaidTime is present; ShippedTime and IsShipped (true) when ShippedTime is.
void FillPaidAndShipped(data::TDataSet& table, const ebay::TeBayT_TransactionType& transaction);
// ShippingServiceCost, SSAddCost (ShippingServiceAdditionalCost) and ShippingService.
void FillShippingService(TransactionKind kind, data::TDataSet& table,
                         const ebay::TeBayT_ShippingServiceOptionsType& selected);
// SalesTaxPercent when present and above 0.
void FillSalesTaxPercent(data::TDataSet& table, const ebay::TXWSDLSingle& percent);
// The payment method's text: TDMApi::ConvertPaymentMethod of PaymentMethodUsed ("" when absent); with
// `pay_upon_invoice` (sales) a "PayPal" result (ignoring case) whose PaymentInstrument is PayUponInvoice becomes
// "Kauf auf Rechnung".
std::string PaymentMethodText(const ebay::TeBayT_TransactionStatusType& status, bool pay_upon_invoice);
// PaymentMethod := PaymentMethodText when it is not empty.
void FillPaymentMethod(TransactionKind kind, data::TDataSet& table, const ebay::TeBayT_TransactionStatusType& status,
                       bool pay_upon_invoice);
// The registration address of a GetUser answer: Name, Street1, Street2, CompanyName, PostalCode, CityName,
// StateOrProvince, Country (from CountryName), CountryCode (from Country), Phone, Phone2, each when present.
void FillRegistrationAddress(TransactionKind kind, data::TDataSet& table, const ebay::TeBayT_AddressType& address);

}  // namespace orvelle::app::record_fill
