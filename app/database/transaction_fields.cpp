/*
 * Holds the column definitions of the SELL and BUY tables as constant data and creates dataset
 * fields from them. SELL's list is the master; BUY is a list of names that is resolved against it
 * on first use and then kept. Look-ups by name and field creation read the same definitions, so
 * text fitted through a definition is cut to the byte size its field was created with.
 */
#include "app/database/transaction_fields.h"

#include <array>
#include <memory>

#include "app/database/text_fit.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/data/field_factory.h"
#include "platform/rtl/text.h"

namespace orvelle::app {
namespace {

using data::ftBoolean;
using data::ftDateTime;
using data::ftFixedChar;
using data::ftFloat;
using data::ftInteger;
using data::ftMemo;
using data::ftSmallint;
using data::ftString;

// Stands as the last value of a row in the table below. Rows that leave it out get false and so
// reserve up to four bytes per character.
constexpr bool kAscii = true;

// The length is written out, so it has to change together with the rows: a surplus row does not
// compile, but a missing one leaves an entry with an empty name at the end. Changing a row here
// also changes BUY if kBuyFieldNames lists that name.
constexpr std::array<TransactionField, 68> kSellFields = {{
    {"Id", ftFixedChar, 38, "", kAscii},
    {"SalesRecordNumber", ftInteger, 0, "Verkaufsprotokollnummer "},
    {"ItemId", ftFixedChar, 38, "", kAscii},
    {"TransactionId", ftFixedChar, 38, "", kAscii},
    {"OrderId", ftFixedChar, 39, ""},
    {"Title", ftFixedChar, 80, "Artikel"},
    {"Variation", ftString, 255, "Artikelvariante"},
    {"EndTime", ftDateTime, 0, "Angebotsende"},
    {"BuyerUserId", ftFixedChar, 60, "Käufer"},
    {"IsPaid", ftBoolean, 0, "Bezahlt"},
    {"PaidTime", ftDateTime, 0, "Datum Bezahlt"},
    {"IsShipped", ftBoolean, 0, "Versandt"},
    {"ShippedTime", ftDateTime, 0, "Datum versandt"},
    {"SellerUserId", ftFixedChar, 60, "Verkäufer"},
    {"Quantity", ftSmallint, 0, "Menge"},
    {"TransactionPrice", ftFloat, 0, "Preis"},
    {"TransactionPN", ftFloat, 0, "Preis/Netto"},
    {"Gesamt", ftFloat, 0, ""},
    {"GesamtN", ftFloat, 0, "Gesamt/Netto"},
    {"Betrag", ftFloat, 0, ""},
    {"BetragN", ftFloat, 0, "Betrag/Netto"},
    {"USt", ftFloat, 0, ""},
    {"SalesTaxPercent", ftFloat, 0, "USt-Satz"},
    {"ShippingServiceCost", ftFloat, 0, "Versandkosten"},
    {"ShippingSCN", ftFloat, 0, "Versandkosten/Netto"},
    {"SSAddCost", ftFloat, 0, "Zusätzliche Versandkosten"},
    {"Currency", ftFixedChar, 3, "Währung"},
    {"EMail", ftFixedChar, 50, "E-Mail"},
    {"Name", ftFixedChar, 64, ""},
    {"CompanyName", ftFixedChar, 100, "Firma"},
    {"Street1", ftFixedChar, 100, "Straße 1"},
    {"Street2", ftFixedChar, 100, "Straße 2"},
    {"PostalCode", ftFixedChar, 12, "PLZ"},
    {"CityName", ftFixedChar, 64, "Stadt"},
    {"StateOrProvince", ftString, 128, "Staat/Provinz"},
    {"Country", ftFixedChar, 25, "Land"},
    {"CountryCode", ftString, 2, "Ländercode"},
    {"Phone", ftString, 20, "Telefonnummer 1"},
    {"Phone2", ftString, 20, "Telefonnummer 2"},
    {"NameSh", ftFixedChar, 64, "Name/Lieferadresse"},
    {"CompanyNameSh", ftFixedChar, 100, "Firma//Lieferadresse"},
    {"Street1Sh", ftFixedChar, 100, "Straße 1/Lieferadresse"},
    {"Street2Sh", ftFixedChar, 100, "Straße 2/Lieferadresse"},
    {"PostalCodeSh", ftFixedChar, 12, "PLZ/Lieferadresse"},
    {"CityNameSh", ftFixedChar, 64, "Stadt/Lieferadresse"},
    {"StateOrProvinceSh", ftString, 128, "Staat/Provinz/Lieferadresse"},
    {"CountrySh", ftFixedChar, 25, "Land/Lieferadresse"},
    {"CountryCodeSh", ftString, 2, "Ländercode/Lieferadresse"},
    {"PhoneSh", ftString, 20, "Telefonnummer 1/Lieferadresse"},
    {"Phone2Sh", ftString, 20, "Telefonnummer 2/Lieferadresse"},
    {"SKU", ftFixedChar, 50, "Lagerhaltungsnr./SKU"},
    {"ShippingService", ftFixedChar, 51, "Versandart"},
    {"PaymentMethod", ftFixedChar, 25, "Zahlungsmethode"},
    {"PayPalId", ftString, 20, "PayPal-Transaktionscode"},
    {"PayPalFee", ftFloat, 0, "PayPal-Gebühr"},
    {"FinalValueFee", ftFloat, 0, "Verkaufsprovision"},
    {"eBayPlus", ftBoolean, 0, "eBay Plus"},
    {"ListingType", ftFixedChar, 1, "Angebotsformat"},
    {"EIASToken", ftString, 64, ""},
    {"IsUpdate", ftBoolean, 0, "Update"},
    {"PuI_Inhaber", ftString, 15, "PuI Empfänger"},
    {"PuI_IBAN", ftString, 31, "PuI IBAN"},
    {"PuI_BIC", ftString, 12, "PuI BIC"},
    {"PuI_Bank", ftString, 25, "PuI Bank"},
    {"PuI_RefNr", ftString, 25, "PuI Referenznummer"},
    {"BuyerCheckoutMsg", ftMemo, 0, "Bemerkung Käufer"},
    {"CancelStatus", ftString, 30, "Abbruch-Status"},
    {"CancelReason", ftString, 30, "Abbruch-Grund"},
}};

// BUY takes SELL's definition of each field of the same name; SellerBusinessType is its own.
constexpr std::array<std::string_view, 43> kBuyFieldNames = {
    "Id",          "TransactionId",   "OrderId",      "ItemId",           "Title",
    "Variation",   "ListingType",     "EndTime",      "Quantity",         "TransactionPrice",
    "TransactionPN", "Currency",      "Betrag",       "BetragN",          "Gesamt",
    "GesamtN",     "BuyerUserId",     "SellerUserId", "SellerBusinessType", "EMail",
    "IsPaid",      "PaidTime",        "IsShipped",    "ShippedTime",      "Name",
    "CompanyName", "Street1",         "Street2",      "PostalCode",       "CityName",
    "StateOrProvince", "Country",     "CountryCode",  "Phone",            "Phone2",
    "ShippingServiceCost", "ShippingSCN", "SSAddCost", "ShippingService", "PaymentMethod",
    "SalesTaxPercent", "USt",         "IsUpdate"};

// The one name in kBuyFieldNames that kSellFields does not have. Its 10 characters reserve 40
// bytes.
constexpr TransactionField kSellerBusinessType{"SellerBusinessType", ftFixedChar, 10, "Verkäufertyp"};

// Scans in order and returns the first match, or null. The pointer leads into the array behind the
// span, so it is valid only as long as that array lives.
const TransactionField* FindIn(std::span<const TransactionField> fields, std::string_view name) {
  for (const TransactionField& field : fields) {
    if (rtl::SameText(field.name, name)) return &field;
  }
  return nullptr;
}

// Builds BUY by copying whole definitions, so type, size, label and the ASCII flag stay equal to
// SELL's while the order follows kBuyFieldNames.
std::array<TransactionField, 43> MakeBuyFields() {
  std::array<TransactionField, 43> fields{};
  for (size_t i = 0; i < kBuyFieldNames.size(); ++i) {
    const TransactionField* sell = FindIn(kSellFields, kBuyFieldNames[i]);
    // Every name without a match in SELL becomes SellerBusinessType, whatever the name says. A
    // further BUY-only field therefore needs its own case here, not just an entry in the name
    // list.
    fields[i] = sell != nullptr ? *sell : kSellerBusinessType;
  }
  return fields;
}

}  // namespace

int TransactionField::Bytes() const {
  if (!IsText()) return 0;
  // Three outcomes: Id with 38 ASCII characters takes 38 bytes, Title with 80 characters takes
  // 320, and Variation with 255 would need 1020 and is held to 512.
  return ascii ? characters : TextColumnBytes(characters);
}

std::span<const TransactionField> TransactionFields(TransactionKind kind) {
  // Built once, on the first call for either kind; the language makes this initialisation safe
  // across threads. It has to be static because the returned span, and the pointers
  // FindTransactionField hands out, refer to this array after the call ends.
  static const std::array<TransactionField, 43> buy_fields = MakeBuyFields();
  if (kind == TransactionKind::Sell) return kSellFields;
  return buy_fields;
}

// A result stays valid until the program ends, since both tables have static storage. Null is an
// ordinary answer: SetFittedText then stores the text uncut.
const TransactionField* FindTransactionField(TransactionKind kind, std::string_view name) {
  return FindIn(TransactionFields(kind), name);
}

std::string_view TransactionTableName(TransactionKind kind) {
  return kind == TransactionKind::Sell ? "SELL" : "BUY";
}

// Fields are added in table order, which gives the dataset its field order.
void AddTransactionFields(TransactionKind kind, data::TDataSet& dataset) {
  for (const TransactionField& definition : TransactionFields(kind)) {
    std::unique_ptr<data::TField> field = data::DefaultFieldClass(definition.type);
    field->SetFieldName(std::string(definition.name));
    if (definition.IsText()) {
      // The size is in bytes but the display width below is in characters: Title gets size 320 and
      // width 80. Mixing them up would make columns four times too wide or too small for non-ASCII
      // text.
      field->SetSize(definition.Bytes());
      field->SetDisplayWidth(definition.characters);
    }
    // An empty label is not set, so fields such as Gesamt or USt are shown under their field name.
    if (!definition.label.empty()) field->SetDisplayLabel(std::string(definition.label));
    // Ownership passes to the dataset's field list here, so the field must be fully set up before
    // this line.
    dataset.Fields().Add(std::move(field));
  }
}

}  // namespace orvelle::app
