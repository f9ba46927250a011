// Position counts over an index page's lower-key counts, read straight from the page's entries: a descent that
// counts its position (a key's sequence number in its index) adds the counts of the entries before its child on
// every upper page it passes, on average half of a page's entries per level.
#pragma once

#include <cstdint>

#include "db/engine/tables/index_page.h"

namespace orvelle::db {

// The leaf entries before entry `position`'s subtree, summed in 64 bits so that a damaged page's counts cannot
// overflow: position - 1 on a leaf, else the sum of the lower-key counts of entries 1 .. min(position - 1,
// NumberOfKeys) (0 when there are none). GetPageKeyCount is this sum taken into the 32-bit range.
int64_t LowerKeyCountsBefore(const TZODAVEPage& page, int32_t position);

}  // namespace orvelle::db
