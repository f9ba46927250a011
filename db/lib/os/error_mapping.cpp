// errno values to engine codes, and the per-thread last error.
#include "db/lib/os/error_mapping.h"

#include <cerrno>

namespace orvelle::db {

namespace {
thread_local int last_os_error = 0;  // The calling thread's last recorded errno value.
}  // namespace

uint16_t ErrnoToEngineCode(int error_number) noexcept {
  switch (error_number) {
    case ENOENT:
    case ENOTDIR:
      return ZODAVE_OSENOENT;
    case EMFILE:
    case ENFILE:
      return ZODAVE_OSEMFILE;
    case EACCES:
    case EPERM:
    case EROFS:
    case EEXIST:
    case EBUSY:
    case ELOOP:  // A symbolic link where an open must not follow one.
      return ZODAVE_OSEACCES;
    case EBADF:
      return ZODAVE_OSEBADF;
    case ENOMEM:
      return ZODAVE_OSENOMEM;
    case ENODEV:
    case ENXIO:
      return ZODAVE_OSENODEV;
    case EXDEV:
      return ZODAVE_OSENOTSAM;
    default:
      return ZODAVE_OSUNKNOWN;
  }
}

int LastOSError() noexcept { return last_os_error; }

void SetLastOSError(int error_number) noexcept { last_os_error = error_number; }

uint16_t OSErrorToEngineCode() noexcept { return ErrnoToEngineCode(last_os_error); }

}  // namespace orvelle::db
