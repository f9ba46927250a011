// eBay's values as the application's texts: listing types, payment methods, checkout messages wrapped in CDATA and
// the pay-upon-invoice text of a sale. Pure functions.
#include <array>

#include "app/database/text_fit.h"
#include "app/ebay/dm_api.h"
#include "platform/rtl/text.h"

namespace orvelle::app {
namespace {

struct TextPair {
  std::string_view from;
  std::string_view to;
};

// eBay's listing types and the application's one-letter codes (compared exactly).
constexpr std::array<TextPair, 4> kListingTypes{{
    {"Chinese", "A"},
    {"Dutch", "P"},
    {"FixedPriceItem", "F"},
    {"StoresFixedPrice", "S"},
}};

// eBay's payment methods (compared ignoring case) and their German names; "None" gives no text.
constexpr std::array<TextPair, 7> kPaymentMethods{{
    {"CashOnPickup", "Barzahlung bei Abholung"},
    {"CCAccepted", "Kreditkarte"},
    {"COD", "Nachnahme"},
    {"MoneyXferAccepted", "Überweisung"},
    {"MoneyXferAcceptedInCheckout", "Überweisung"},
    {"Other", "Sonstige"},
    {"None", ""},
}};

// The labels of the pay-upon-invoice text, each followed by a double quote, and the field each fills.
constexpr std::array<TextPair, 5> kPuIFields{{
    {"Empfänger: \"", "PuI_Inhaber"},
    {"IBAN: \"", "PuI_IBAN"},
    {"BIC: \"", "PuI_BIC"},
    {"Name der Bank: \"", "PuI_Bank"},
    {"Referenznummer: \"", "PuI_RefNr"},
}};

constexpr std::string_view kCDataStart = "<![CDATA[";
// The most characters a pay-upon-invoice value is taken with.
constexpr int kPuIValueCharacters = 255;

}  // namespace

std::string TDMApi::ConvertListingType(std::string_view listing_type) {
  for (const TextPair& pair : kListingTypes) {
    if (listing_type == pair.from) return std::string(pair.to);
  }
  return "";
}

std::string TDMApi::ConvertPaymentMethod(std::string_view method) {
  for (const TextPair& pair : kPaymentMethods) {
    if (rtl::SameText(method, pair.from)) return std::string(pair.to);
  }
  return std::string(method);
}

std::string TDMApi::StripCData(std::string_view text) {
  if (!text.starts_with(kCDataStart)) return std::string(text);
  std::string_view rest = text.substr(kCDataStart.size());
  // The closing "]]>": three characters, never a part of one.
  std::size_t end = rest.size();
  for (int i = 0; i < 3 && end > 0; ++i) end = rtl::PrevChar(rest, end);
  return std::string(rest.substr(0, end));
}

std::map<std::string, std::string> TDMApi::SplitPuIMessage(std::string_view text) {
  std::map<std::string, std::string> fields;
  for (const TextPair& field : kPuIFields) {
    const std::size_t at = text.find(field.from);
    if (at == std::string_view::npos) continue;
    const std::string_view rest = text.substr(at + field.from.size());
    std::string value = FitText(rest, kPuIValueCharacters, kPuIValueCharacters * 4);
    const std::size_t quote = value.find('"');
    if (quote != std::string::npos) value.resize(quote);
    if (!value.empty()) fields.emplace(std::string(field.to), std::move(value));
  }
  return fields;
}

}  // namespace orvelle::app
