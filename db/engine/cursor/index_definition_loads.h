// A count for tests and statistics: how many times the cursors of the calling thread loaded an index definition
// into their key state (on every change of the active index, and on a write's move to another index).
#pragma once

#include <cstdint>

namespace orvelle::db {

int64_t IndexDefinitionLoadsByThread();

}  // namespace orvelle::db
