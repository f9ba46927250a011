// eBay's values as the application's texts: listing types, payment methods, CDATA checkout messages and the
// pay-upon-invoice text, whose values count characters, not bytes.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/ebay/dm_api.h"
#include "platform/rtl/text.h"

namespace orvelle::app {
namespace {

struct TextCase {
  std::string input;
  std::string expected;
};

TEST(EbayValues, ListingTypesCompareExactly) {
  // The comparison is exact. A different letter case or a trailing blank falls out of the table
  // just as an unknown type does, and all of them give the empty text.
  const TextCase cases[] = {
      {"Chinese", "A"},       {"Dutch", "P"},        {"FixedPriceItem", "F"}, {"StoresFixedPrice", "S"},
      {"chinese", ""},        {"FIXEDPRICEITEM", ""}, {"AdType", ""},          {"LeadGeneration", ""},
      {"", ""},               {"Chinese ", ""},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(TDMApi::ConvertListingType(c.input), c.expected) << "\"" << c.input << "\"";
  }
}

TEST(EbayValues, PaymentMethodsCompareIgnoringCase) {
  // A code without a row of its own comes back unchanged, as "CustomCode" shows, while "None" is
  // turned into the empty text. An empty result therefore means either "None" or an empty input.
  const TextCase cases[] = {
      {"CashOnPickup", "Barzahlung bei Abholung"},
      {"cashonpickup", "Barzahlung bei Abholung"},
      {"CCAccepted", "Kreditkarte"},
      {"COD", "Nachnahme"},
      {"cod", "Nachnahme"},
      {"MoneyXferAccepted", "Überweisung"},
      {"MONEYXFERACCEPTEDINCHECKOUT", "Überweisung"},
      {"Other", "Sonstige"},
      {"None", ""},
      {"none", ""},
      {"PayPal", "PayPal"},
      {"CustomCode", "CustomCode"},
      {"", ""},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(TDMApi::ConvertPaymentMethod(c.input), c.expected) << "\"" << c.input << "\"";
  }
}

TEST(EbayValues, CDataIsStrippedOnlyAtTheStart) {
  // One blank before the marker is enough to leave the whole text untouched. In "Maßäöü" the cut
  // removes three characters, which are six UTF-8 bytes; a cut of three bytes would leave half of
  // the "ö" behind. With fewer than three characters after the marker, as in "ab", nothing
  // remains.
  const TextCase cases[] = {
      {"<![CDATA[Bitte schnell senden.\nDanke!\n]]>", "Bitte schnell senden.\nDanke!\n"},
      {"<![CDATA[Grüße aus Köln]]>", "Grüße aus Köln"},
      {"Kein CDATA", "Kein CDATA"},
      {" <![CDATA[x]]>", " <![CDATA[x]]>"},
      {"Text <![CDATA[x]]>", "Text <![CDATA[x]]>"},
      // The last three characters go whatever they are, each whole.
      {"<![CDATA[Maßäöü", "Maß"},
      {"<![CDATA[ab", ""},
      {"<![CDATA[", ""},
      {"", ""},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(TDMApi::StripCData(c.input), c.expected) << "\"" << c.input << "\"";
  }
}

TEST(EbayValues, PayUponInvoiceTextSplitsIntoFiveFields) {
  using Fields = std::map<std::string, std::string>;
  const std::string long_value(300, 'x');
  std::string umlauts;
  // Each "ä" takes two bytes in UTF-8, so the expected 255 characters are 510 bytes. A limit
  // counted in bytes would stop after 127 characters and split the next one.
  for (int i = 0; i < 300; ++i) umlauts += "ä";
  std::string umlauts_255;
  for (int i = 0; i < 255; ++i) umlauts_255 += "ä";
  struct Case {
    const char* name;
    std::string text;
    // The maps are compared as a whole, so a label without a usable value must be absent from the
    // result, not present with an empty text.
    Fields expected;
  };
  const Case cases[] = {
      {"all five",
       "Bitte überweisen Sie den Betrag an: Empfänger: \"PayPal Europe S.à r.l. et Cie, S.C.A.\" IBAN: "
       "\"DE88 1007 0000 0123 4567 89\" BIC: \"DEUTDEBBXXX\" Name der Bank: \"Deutsche Bank\" Referenznummer: "
       "\"1AB23456CD789012E\" Zahlbar bis 31.05.2024.",
       {{"PuI_Inhaber", "PayPal Europe S.à r.l. et Cie, S.C.A."},
        {"PuI_IBAN", "DE88 1007 0000 0123 4567 89"},
        {"PuI_BIC", "DEUTDEBBXXX"},
        {"PuI_Bank", "Deutsche Bank"},
        {"PuI_RefNr", "1AB23456CD789012E"}}},
      {"labels without quote or missing", "IBAN: DE12 BIC: \"ABCDEFGH\"", {{"PuI_BIC", "ABCDEFGH"}}},
      {"empty value", "IBAN: \"\" Referenznummer: \"R-1\"", {{"PuI_RefNr", "R-1"}}},
      {"first occurrence", "BIC: \"ONE\" BIC: \"TWO\"", {{"PuI_BIC", "ONE"}}},
      {"no closing quote: 255 characters", "Referenznummer: \"" + long_value,
       {{"PuI_RefNr", std::string(255, 'x')}}},
      {"255 characters, not bytes", "Name der Bank: \"" + umlauts, {{"PuI_Bank", umlauts_255}}},
      {"nothing", "Vielen Dank für Ihren Einkauf.", {}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Fields fields = TDMApi::SplitPuIMessage(c.text);
    EXPECT_EQ(fields, c.expected);
    // Checks the limit for every returned field, also in the cases that are not about length.
    for (const auto& [name, value] : fields) EXPECT_LE(rtl::CharCount(value), 255u) << name;
  }
}

}  // namespace
}  // namespace orvelle::app
