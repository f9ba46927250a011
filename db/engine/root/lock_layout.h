// Where the engine's byte-range locks lie. No lock covers file contents: every lock byte lies just below 2^63 - 1,
// far beyond the largest table file (MaximumFileSize). Two kinds of file carry them.
//
// The lock file of a database folder (table ID i = 1 .. 4,096; a slot s = 1 .. 65,534 of a region starting at B is
// the byte B + s - 1):
//   region                        first byte                                  length        shared / exclusive
//   file access (table list)      TransLockByte = 0x7FFF_FFFF_FFFF_0000       65,535        a slot / all of it
//   transaction byte of table i   TransLockByte - i                           1             - / the byte
//   database transactions         TransLockByte - TransLockRange              4,096         - / all of it
//   read/write region of table i  ReadLockByte - i x ReadLockRange            65,535        a slot / all of it
//   database writes               WriteLockByte - TransWriteLockRange         268,431,360   - / all of it
// with ReadLockByte = WriteLockByte = TransWriteLockByte = 0x7FFF_FFFF_FFFE_F000: table 1's region is
// 0x7FFF_FFFF_FFFD_F001 .. 0x7FFF_FFFF_FFFE_EFFF, the database write range starts at 0x7FFF_FFFF_EFFF_0000.
//
// The data file of a table:
//   lock                          first byte                                  length
//   record n (1 .. 10^9)          RecordLockByte - n                          1
//   table                         RecordLockByte - RecordLockRange            1,000,000,000 (every record byte)
//   semaphore k (1 .. 1,024)      SemaphoreLockByte - k                       1
// with RecordLockByte = 2^63 - 1 and SemaphoreLockByte = 0x7FFF_FFFF_C465_35FF (record 1's byte is
// 0x7FFF_FFFF_FFFF_FFFE, record 10^9's is SemaphoreLockByte itself).
//
// The byte 2^63 - 1 itself is never locked as a range: the file layer keeps it for the sharing of opens.
#pragma once

#include <cstdint>

#include "db/lib/os/os_layer.h"

namespace orvelle::db {

// The largest size of a table file and the most records of one table.
inline constexpr int64_t kMaximumFileSize = 128'000'000'000;
inline constexpr int32_t kMaximumNumRecords = 1'000'000'000;

// The lock bytes and ranges (see above). All values are non-negative; the first bytes are computed in signed
// 64-bit arithmetic.
struct TZODAVELockLayout {
  uint64_t FileLockByte = 0;
  uint64_t RecordLockByte = 0;
  uint64_t FileLockRange = 0;
  uint64_t TransLockRange = 0;
  uint64_t ReadLockRange = 0;
  uint64_t WriteLockRange = 0;
  uint64_t TransWriteLockRange = 0;
  uint64_t RecordLockRange = 0;
  uint64_t TransLockByte = 0;
  uint64_t ReadLockByte = 0;
  uint64_t WriteLockByte = 0;
  uint64_t TransWriteLockByte = 0;
  uint64_t SemaphoreLockByte = 0;
  uint64_t SemaphoreLockRange = 0;
};

// The layout for a table of at most `maximum_num_records` records, its fields set in the order the engine sets
// them. REQUIRES: 0 < maximum_num_records.
constexpr TZODAVELockLayout MakeLockLayout(int32_t maximum_num_records) {
  constexpr int64_t kTopByte = INT64_MAX;  // 2^63 - 1.
  const int64_t file_lock_byte = kTopByte;
  const int64_t record_lock_byte = kTopByte;
  const int64_t file_lock_range = 65'535;
  const int64_t trans_lock_range = 4'096;
  const int64_t read_lock_range = 65'535;
  const int64_t write_lock_range = 65'535;
  const int64_t trans_write_lock_range = trans_lock_range * write_lock_range;
  const int64_t record_lock_range = maximum_num_records;
  const int64_t trans_lock_byte = file_lock_byte - file_lock_range;
  const int64_t read_lock_byte = trans_lock_byte - trans_lock_range;
  const int64_t write_lock_byte = trans_lock_byte - trans_lock_range;
  const int64_t trans_write_lock_byte = trans_lock_byte - trans_lock_range;
  const int64_t semaphore_lock_byte = record_lock_byte - record_lock_range;
  const int64_t semaphore_lock_range = 1'024;
  const auto u = [](int64_t value) { return static_cast<uint64_t>(value); };
  return {.FileLockByte = u(file_lock_byte),
          .RecordLockByte = u(record_lock_byte),
          .FileLockRange = u(file_lock_range),
          .TransLockRange = u(trans_lock_range),
          .ReadLockRange = u(read_lock_range),
          .WriteLockRange = u(write_lock_range),
          .TransWriteLockRange = u(trans_write_lock_range),
          .RecordLockRange = u(record_lock_range),
          .TransLockByte = u(trans_lock_byte),
          .ReadLockByte = u(read_lock_byte),
          .WriteLockByte = u(write_lock_byte),
          .TransWriteLockByte = u(trans_write_lock_byte),
          .SemaphoreLockByte = u(semaphore_lock_byte),
          .SemaphoreLockRange = u(semaphore_lock_range)};
}

// Every range the layout defines ends at or below the last lockable byte, and none reaches into real contents.
static_assert([] {
  constexpr TZODAVELockLayout l = MakeLockLayout(kMaximumNumRecords);
  return l.TransLockByte + l.FileLockRange - 1 <= kMaxLockOffset &&               // file access
         l.RecordLockByte - 1 <= kMaxLockOffset &&                                  // record 1
         l.WriteLockByte - l.TransWriteLockRange > uint64_t{kMaximumFileSize} &&   // database writes
         l.SemaphoreLockByte - l.SemaphoreLockRange > uint64_t{kMaximumFileSize};  // semaphore 1,024
}());

}  // namespace orvelle::db
