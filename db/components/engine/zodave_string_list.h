// TZODAVEStringList: the word list of the engine component's text-index helpers, a locale-aware sorted string list
// (db/lib/text/locale_strings.h) that re-publishes its partial searches.
#pragma once

#include <cstdint>
#include <string_view>

#include "db/lib/text/locale_strings.h"

namespace orvelle::db {

class TZODAVEStringList : public TZODAVELocaleStringList {
 public:
  bool FindUsingPartials(std::string_view text, int& index) const override {
    return TZODAVELocaleStringList::FindUsingPartials(text, index);
  }
  bool FindPartial(std::string_view text, int& index, uint16_t partial_length) const override {
    return TZODAVELocaleStringList::FindPartial(text, index, partial_length);
  }
};

}  // namespace orvelle::db
