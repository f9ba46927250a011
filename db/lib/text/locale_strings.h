// TZODAVELocaleStringList: a sorted string list whose order and search follow a table's locale and ignore case.
//
// The cursors keep a table's text-index stop words in one, the text search builds its word lists in them, and the
// component layer derives its own string list from it. Invariant: the items are in ascending order of
// CompareLocaleStrings(LocaleID(), ..., whole texts, case ignored). A new list is sorted with dupIgnore, so adding
// a text equal to an item under the locale (case ignored) leaves the list unchanged. Setting the locale does not
// re-sort; the owner sets it right after creation and before refilling.
//
// Thread safety: one thread at a time (its owner serialises access).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/rtl/string_list.h"

namespace orvelle::db {

class TZODAVELocaleStringList : public rtl::StringList {
 public:
  TZODAVELocaleStringList();

  uint32_t GetLocaleID() const { return locale_id_; }
  void SetLocaleID(uint32_t locale_id) { locale_id_ = locale_id; }

  // Binary search from 0 with whole-text comparison. True when found; `index` is the position found (the first of
  // equal items) or where `text` belongs.
  bool Find(std::string_view text, int& index) const override;
  // Sorts by LocaleStringListCompare.
  void Sort() override;
  // As Find, but an item ending in "*" matches every text that begins with the part before the "*".
  virtual bool FindUsingPartials(std::string_view text, int& index) const;
  // As Find, searching from the position given in `index` and comparing only the first `partial_length` bytes
  // (0: whole texts). Never returns a position below the one passed in.
  virtual bool FindPartial(std::string_view text, int& index, uint16_t partial_length) const;

  // The list's order of two texts: CompareLocaleStrings with the list's locale, case ignored, whole texts.
  int CompareStrings(std::string_view a, std::string_view b) const override;

 private:
  enum class Mode : uint8_t { kWhole, kPartials, kPrefix };
  bool Search(std::string_view text, int& index, int low, Mode mode, uint16_t partial_length) const;

  uint32_t locale_id_ = 0;  // Windows locale identifier of every comparison; 0 = bytes after upper-casing.
};

// The sort comparison of TZODAVELocaleStringList: item index1 against item index2 of `list`.
// REQUIRES: list is a TZODAVELocaleStringList.
int LocaleStringListCompare(const rtl::StringList& list, int index1, int index2);

}  // namespace orvelle::db
