// Inspecting an index: its text dump and its space statistics.
#include "db/engine/cursor/cursor.h"

namespace orvelle::db {

std::string TZODAVECursor::DumpIndex(uint8_t /*index_pos_to_dump*/) { RaiseNotBuilt("DumpIndex"); }

void TZODAVECursor::GetIndexFreeSpaceStats(uint8_t /*index_pos_to_check*/, int32_t& /*internal_count*/,
                                           int64_t& /*internal_space*/, int32_t& /*external_count*/,
                                           int64_t& /*external_space*/) {
  RaiseNotBuilt("GetIndexFreeSpaceStats");
}

void TZODAVECursor::GetIndexSpaceStats(uint8_t /*index_pos_to_check*/, int32_t& /*internal_count*/,
                                       int64_t& /*internal_space*/, int32_t& /*external_count*/,
                                       int64_t& /*external_space*/, int64_t& /*key_count*/) {
  RaiseNotBuilt("GetIndexSpaceStats");
}

}  // namespace orvelle::db
