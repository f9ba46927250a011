// The engine's per-table cache limits the program sets at start-up, before the engine becomes active (the engine
// accepts them only then; they hold for every table it opens afterwards).
//
// The engine's own defaults keep 32 KB of records and 64 KB of index pages per table: a few hundred records of
// the log tables SellLog and BuyLog (about 170 bytes a record) and 16 pages of their indexes. Every look-up of a
// transaction (IsSellingInLog / IsBuyingInLog, one per transaction an export reads) then finds its index leaf and
// its record in the file again once the log outgrows that: a file read and a table read lock per page. The
// program lets each table keep up to kTableDataCacheBytes of records and kTableIndexCacheBytes of index pages: a
// log of about 300,000 transactions stays in memory whole once read or written, a larger one keeps what it can.
// A cache holds only what was read or written, and a table's cache is freed when its last cursor closes (the log
// tables stay open while the module's prepared log statements hold them).
#pragma once

#include <cstdint>

namespace orvelle::app {

inline constexpr uint32_t kTableDataCacheBytes = 64u << 20;
inline constexpr uint32_t kTableIndexCacheBytes = 64u << 20;

// Sets the limits above on the engine instance of the database components (InitializeDatabaseComponents), also
// the buffer counts, so that the bytes decide. REQUIRES: the components are initialised and the engine is not
// active yet (it raises EDatabaseError otherwise, and nothing changes).
void SizeEngineCaches();

}  // namespace orvelle::app
