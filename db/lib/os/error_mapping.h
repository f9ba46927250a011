// The engine's operating-system error codes, the calling thread's last operating-system error, and the mapping of
// the one to the other.
//
// Every routine of the operating-system layer that fails records the errno value of the failure as the calling
// thread's last error (SetLastOSError) and reports the failure by its result; the caller turns it into an engine
// error with OSErrorToEngineCode on the same thread, before the next call of the layer.
// Thread safety: the last error is per thread; the rest are pure functions.
#pragma once

#include <cstdint>

namespace orvelle::db {

inline constexpr uint16_t ZODAVE_OSENOENT = 11010;   // ENOENT, ENOTDIR: no such file or path.
inline constexpr uint16_t ZODAVE_OSEMFILE = 11012;   // EMFILE, ENFILE: too many open files.
inline constexpr uint16_t ZODAVE_OSEACCES = 11013;   // EACCES, EPERM, EROFS, EEXIST, EBUSY, ELOOP: refused.
inline constexpr uint16_t ZODAVE_OSEBADF = 11014;    // EBADF: invalid handle.
inline constexpr uint16_t ZODAVE_OSENOMEM = 11016;   // ENOMEM: out of memory.
inline constexpr uint16_t ZODAVE_OSENODEV = 11023;   // ENODEV, ENXIO: no such device.
inline constexpr uint16_t ZODAVE_OSENOTSAM = 11025;  // EXDEV: not the same device.
inline constexpr uint16_t ZODAVE_OSUNKNOWN = 11047;  // Every other number, 0 included.

// The engine code of an errno value (table above).
uint16_t ErrnoToEngineCode(int error_number) noexcept;

// The calling thread's last operating-system error number (an errno value; 0 when none was recorded).
int LastOSError() noexcept;
void SetLastOSError(int error_number) noexcept;

// ErrnoToEngineCode(LastOSError()).
uint16_t OSErrorToEngineCode() noexcept;

}  // namespace orvelle::db
