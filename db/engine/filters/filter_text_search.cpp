// The text-search term of a filter: the records whose field holds every word of a search text, through the
// full-text index.
#include <stdexcept>

#include "db/engine/cursor/cursor.h"
#include "db/engine/filters/filter.h"

namespace orvelle::db {

void TZODAVEFilter::BuildTextSearchBitmap(TZODAVESparseBitmap& /*bitmap*/, uint16_t /*field_num*/,
                                          std::string_view /*field_name*/, std::string_view /*search_text*/) {
  throw std::logic_error("TZODAVEFilter::BuildTextSearchBitmap is not built yet");
}

}  // namespace orvelle::db
