// The text-search term of a filter: the records whose field holds every word of a search text, through the
// full-text index. Each word that is not a stop word is a key range of that index (the cursor's
// GetTextSearchRanges, which the optimizer's count walks too); the term is the AND of the ranges' records, so
// every word has to occur in the field, and a word ending in "*" matches every word it begins.
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/filters/filter.h"

namespace orvelle::db {

void TZODAVEFilter::BuildTextSearchBitmap(TZODAVESparseBitmap& bitmap, uint16_t field_num,
                                          std::string_view field_name, std::string_view search_text) {
  const std::vector<TZODAVECursor::TextSearchRange> ranges =
      cursor_.GetTextSearchRanges(field_num, field_name, search_text);
  bitmap.ClearBits();
  TZODAVESparseBitmap word_records(/*minimal=*/true, /*owns_objects=*/false);
  word_records.SetBitCount(bitmap.BitCount());
  bool first = true;
  for (const TZODAVECursor::TextSearchRange& range : ranges) {
    TZODAVESparseBitmap& into = first ? bitmap : word_records;
    into.ClearBits();
    cursor_.ScanIndexRangeIntoBitmap(range.lower.data(), range.upper.data(), into, &range.left_out);
    if (!first) bitmap.AndBits(word_records);
    first = false;
    int32_t any = 0;
    if (!bitmap.NextBitSet(any)) return;  // No record holds the words so far: none can hold them all.
  }
}

}  // namespace orvelle::db
