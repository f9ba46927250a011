// TZODAVESourceAliasStringList: a string list of correlation names (the sets of tables a condition uses) that
// sorts and searches without ASCII case (rtl::CompareText), the comparison by which the statement's look-ups tell
// correlation names apart; bytes beyond ASCII compare as they are, so a set never merges two tables that the
// look-ups keep apart.
//
// Find bisects: with Duplicates dupAccept the search goes on towards the first of several equal entries,
// otherwise it stops at the entry found; the index returned is the entry found or the place where the name would
// be inserted. REQUIRES for Find: the list is in ascending CompareText order (Sort, or Sorted).
//
// Thread safety: a list is used by one thread at a time.
#pragma once

#include <string_view>

#include "platform/rtl/string_list.h"

namespace orvelle::db {

class TZODAVESourceAliasStringList final : public rtl::StringList {
 public:
  bool Find(std::string_view text, int& index) const override;
  void Sort() override;
  int CompareStrings(std::string_view a, std::string_view b) const override;
};

}  // namespace orvelle::db
