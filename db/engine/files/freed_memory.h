// ReturnFreedMemory: gives the pages of freed heap memory back to the system.
//
// The C library's allocator gives back only the free end of its heap by itself: the memory of a large cache freed
// in the middle of the heap (small allocations made later still stand above it) stays resident, and the process
// carries it, unused, until as many allocations of the same sizes come again. A cache that frees many MiB at once
// (a table closed after a bulk load drops its records and index pages) asks for those pages to be returned, so
// that what the process holds afterwards follows what it uses. The free memory stays the allocator's: later
// allocations reuse it as before, only its pages are taken afresh from the system when touched.
//
// Thread-safe (the allocator locks its own heaps).
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvelle::db {

// A cache that frees at least this many bytes of blocks at once returns the freed pages.
inline constexpr std::size_t kReturnedFreedBytes = std::size_t{8} << 20;

// Asks the allocator to return the free pages of its heaps to the system. Nothing where the allocator offers no
// such request.
void ReturnFreedMemory() noexcept;

// How often ReturnFreedMemory ran in this process (for tests).
uint64_t FreedMemoryReturns() noexcept;

}  // namespace orvelle::db
