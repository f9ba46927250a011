// The process and machine identity used in connection and lock records, the temporary and current directories,
// UTC time, GUID texts, and the engine's growable memory buffers. None of these raises.
// Thread safety: every routine may be called from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/date_time.h"

namespace orvelle::db {

// The process's current directory; empty when it cannot be read.
std::string CurrentDirectory();
// $TMPDIR when set and not empty, else "/tmp", with a trailing "/".
std::string TempDirectory();
// The host name in upper case, at most 15 bytes (cut at a character boundary), the first label only.
std::string ComputerName();
uint32_t CurrentProcessID();
uint32_t CurrentThreadID();
rtl::TDateTime CurrentUTCDateTime();
// "{" 8-4-4-4-12 upper-case hexadecimal digits "}", 38 characters.
std::string NewGUIDString();

// Keeps a heap block and its size in step: new_size <= 0 frees it (when size > 0); a larger new_size grows it,
// keeping the contents and zero-filling the new bytes; a smaller one shrinks it only when `shrink`.
// REQUIRES: buffer was allocated by this routine (or is null with size 0). Raises std::bad_alloc when memory runs
// out (buffer and size then unchanged).
void ResizeBuffer(int64_t new_size, uint8_t*& buffer, int64_t& size, bool shrink);
// Frees a block of ResizeBuffer and clears the pointer; a null pointer is left alone.
void FreeMemAndNil(uint8_t*& buffer);
// `value` when it is a multiple of `block`, else the next larger multiple. REQUIRES: block > 0, value >= 0.
constexpr int64_t RoundUpToMultiple(int64_t value, int64_t block) {
  return value % block == 0 ? value : (value / block + 1) * block;
}

}  // namespace orvelle::db
