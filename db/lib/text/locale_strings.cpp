// The locale string list.
#include "db/lib/text/locale_strings.h"

#include "db/lib/text/locale_compare.h"

namespace orvelle::db {

TZODAVELocaleStringList::TZODAVELocaleStringList() {
  SetDuplicates(rtl::dupIgnore);
  SetSorted(true);
}

int TZODAVELocaleStringList::CompareStrings(std::string_view a, std::string_view b) const {
  return CompareLocaleStrings(locale_id_, a, b, 0, true);
}

// A binary search that keeps going left after a match, to reach the first of equal items. With
// dupAccept and the items a, b, b, c, searching for b matches at 1, then finds a smaller item at 0
// and ends with index 1. Without dupAccept, setting `low` to `mid` after a match ends the loop at
// once.
bool TZODAVELocaleStringList::Search(std::string_view text, int& index, int low, Mode mode,
                                     uint16_t partial_length) const {
  bool found = false;
  int high = Count() - 1;
  while (low <= high) {
    const int mid = low + (high - low) / 2;
    const std::string& item = Strings(mid);
    uint32_t length = 0;
    // The item "comp*" gives length 4, so only the first four bytes of item and text are compared
    // and "computer" matches.
    if (mode == Mode::kPartials && !item.empty() && item.back() == '*') length = static_cast<uint32_t>(item.size() - 1);
    if (mode == Mode::kPrefix) length = partial_length;
    // Length 0 compares whole texts: a lone "*" item matches only the text "*".
    const int c = CompareLocaleStrings(locale_id_, item, text, length, true);
    if (c < 0) {
      low = mid + 1;
    } else {
      high = mid - 1;
      if (c == 0) {
        found = true;
        if (Duplicates() != rtl::dupAccept) low = mid;
      }
    }
  }
  index = low;
  return found;
}

bool TZODAVELocaleStringList::Find(std::string_view text, int& index) const {
  return Search(text, index, 0, Mode::kWhole, 0);
}

bool TZODAVELocaleStringList::FindUsingPartials(std::string_view text, int& index) const {
  return Search(text, index, 0, Mode::kPartials, 0);
}

bool TZODAVELocaleStringList::FindPartial(std::string_view text, int& index, uint16_t partial_length) const {
  // The start is read before Search overwrites `index`. A start past the last item skips the loop,
  // returning false with `index` unchanged.
  const int start = index < 0 ? 0 : index;
  return Search(text, index, start, Mode::kPrefix, partial_length);
}

void TZODAVELocaleStringList::Sort() { CustomSort(LocaleStringListCompare); }

int LocaleStringListCompare(const rtl::StringList& list, int index1, int index2) {
  const auto& locale_list = static_cast<const TZODAVELocaleStringList&>(list);
  return CompareLocaleStrings(locale_list.GetLocaleID(), list.Strings(index1), list.Strings(index2), 0, true);
}

}  // namespace orvelle::db
