/*
 * Sorting, pairwise comparison and bisection all go through rtl::CompareText, so the order that
 * Sort leaves is the order that Find relies on.
 */
#include "db/sql/statement/source_alias_list.h"

#include "platform/rtl/text.h"

namespace orvelle::db {

int TZODAVESourceAliasStringList::CompareStrings(std::string_view a, std::string_view b) const {
  return rtl::CompareText(a, b);
}

void TZODAVESourceAliasStringList::Sort() {
  CustomSort([](const rtl::StringList& list, int index1, int index2) {
    return rtl::CompareText(list[index1], list[index2]);
  });
}

bool TZODAVESourceAliasStringList::Find(std::string_view text, int& index) const {
  int low = 0;
  int high = Count() - 1;
  bool found = false;
  while (low <= high) {
    const int middle = low + (high - low) / 2;
    const int order = rtl::CompareText(Strings(middle), text);
    if (order < 0) {
      low = middle + 1;
      continue;
    }
    high = middle - 1;
    if (order == 0) {
      found = true;
      // Searching b in B, B, C meets index 1 first; dupAccept goes on to index 0, while the other
      // modes return 1.
      if (Duplicates() != rtl::dupAccept) {
        low = middle;
        break;
      }
    }
  }
  index = low;
  return found;
}

}  // namespace orvelle::db
