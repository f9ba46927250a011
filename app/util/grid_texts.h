// The German texts of the window's grids and editors: for each group of controls, the library's English text and
// the German text shown in its place. Texts stand as the program has always shown them, slips included.
//
// English texts repeat across groups with different German texts ("And" is "UND" in the filter builder and
// "und" among the filter operators): look a text up by group and English text together.
#pragma once

#include <span>
#include <string_view>

namespace orvelle::app {

struct GridText {
  std::string_view group;    // The controls it belongs to ("Grid", "FilterBuilder", "FilterOperators", ...).
  std::string_view library;  // The library's own English text.
  std::string_view german;   // What the window shows instead ("" where the text is hidden).
};

// All 156 entries, in a fixed order.
std::span<const GridText> GridTexts();

// The German text of `library` within `group`; `library` itself when the pair is not in the table.
std::string_view TranslateGridText(std::string_view group, std::string_view library);

}  // namespace orvelle::app
