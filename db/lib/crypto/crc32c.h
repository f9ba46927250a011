// CRC-32C (Castagnoli: reflected polynomial 0x82F63B78, initial value and final XOR 0xFFFFFFFF, as RFC 3720 uses
// it): the check value of the records of a commit's journal.
//
// Crc32c continues a check value over more bytes: Crc32c(Crc32c(0, a), b) is the value of a followed by b, and 0 is
// the value of no bytes. On processors with SSE 4.2 it uses the CRC32 instruction, elsewhere a table (slicing by
// eight); both give the same values. Neither fails nor allocates; both are safe to call from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvelle::db {

// The CRC-32C of `size` bytes at `data` continued from `crc` (the value of the bytes before them).
uint32_t Crc32c(uint32_t crc, const void* data, size_t size);
// The same by the table alone (for machines without the instruction, and to compare the two in tests).
uint32_t Crc32cByTable(uint32_t crc, const void* data, size_t size);

}  // namespace orvelle::db
