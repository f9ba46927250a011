/*
 * Guards the translation table against accidental edits. One test counts entries per group and
 * rejects duplicate pairs, one compares chosen texts through the lookup, and one pins positions in
 * the order. Misspelled German texts are expected on purpose, so correcting one in the table makes
 * a test fail.
 */
#include "app/util/grid_texts.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>

#include "platform/rtl/text.h"

namespace orvelle::app {
namespace {

// The group sizes add up to 156, so moving an entry to another group fails even though the total
// stays the same.
TEST(GridTexts, TableHolds156UniquePairs) {
  const auto texts = GridTexts();
  ASSERT_EQ(texts.size(), 156u);
  std::set<std::pair<std::string_view, std::string_view>> pairs;
  std::map<std::string_view, int> per_group;
  for (const GridText& text : texts) {
    // insert reports false for a pair seen before. The English text alone may repeat, but a
    // repeated pair would make the lookup ambiguous.
    EXPECT_TRUE(pairs.insert({text.group, text.library}).second) << text.group << " / " << text.library;
    EXPECT_FALSE(text.library.empty());
    ++per_group[text.group];
  }
  const std::map<std::string_view, int> expected_groups = {
      {"Grid", 12},     {"FilterBuilder", 33},   {"ColumnMenu", 28},     {"FilterOperators", 50}, {"Navigator", 16},
      {"Editors", 7},   {"BarCustomization", 1}, {"EditMenu", 7},        {"FilterPopup", 2},
  };
  EXPECT_EQ(per_group, expected_groups);
}

TEST(GridTexts, TextsStandAsShownIncludingSlips) {
  struct Case {
    std::string_view group;
    std::string_view library;
    std::string_view german;
  };
  // The rows include what a tidy-up would lose: the trailing space after "Aufsteigend sortieren ",
  // the "&" in "Aus&schneiden", and "" for hidden texts, which must not be taken for a missing
  // entry.
  const Case cases[] = {
      {"FilterBuilder", "And", "UND"},
      {"FilterOperators", "And", "und"},
      {"FilterBuilder", "applies to the following conditions", "folgender Bedindung entspricht"},
      {"FilterOperators", "Is last month", "ist letzen Monat"},
      {"FilterOperators", "Is next month", "ist nächter Monat"},
      {"ColumnMenu", "Sort Ascending", "Aufsteigend sortieren "},
      {"FilterBuilder", "<root>", ""},
      {"FilterBuilder", "Use", ""},
      {"FilterBuilder", "Show rows where:", ""},
      {"Grid", "Delete record?", "Datensatz löschen?"},
      {"Navigator", "Delete record?", "Datensatz löschen?"},
      {"Navigator", "Delete record", "Datensatz löschen"},
      {"Grid", "Click here to show/hide/move columns", "Feldauswahl"},
      {"ColumnMenu", "Footer", "Fußzeile"},
      {"Editors", "Value out of bounds", "Wert außerhalb des zulässigen Bereichs"},
      {"BarCustomization", "&Add or Remove Buttons", "Schaltflächen hinzufügen oder entfernen"},
      {"EditMenu", "Cu&t", "Aus&schneiden"},
      {"FilterPopup", "(Sorted)", "(Sortiert)"},
      {"FilterOperators", "(All)", "(Alle)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.group) + " / " + std::string(c.library));
    EXPECT_EQ(TranslateGridText(c.group, c.library), c.german);
  }
  // A pair outside the table keeps the library's text.
  EXPECT_EQ(TranslateGridText("Grid", "And"), "And");
  // An unknown group falls back in the same way as an unknown text.
  EXPECT_EQ(TranslateGridText("Nowhere", "Cancel"), "Cancel");
}

TEST(GridTexts, FirstAndLastEntriesKeepTheirOrder) {
  const auto texts = GridTexts();
  EXPECT_EQ(texts.front().library, "Delete record?");
  EXPECT_EQ(texts.front().group, "Grid");
  EXPECT_EQ(texts.back().library, "(Sorted)");
  // The German "UND" on the next line tells this entry from the filter operators' "And", which
  // reads "und".
  EXPECT_EQ(texts[12].library, "And");
  EXPECT_EQ(texts[12].german, "UND");
}

}  // namespace
}  // namespace orvelle::app
