// What /proc tells of a process: its open descriptors, its threads and its resident memory, for the load tests and
// the benchmarks (no test library). Each value is -1 when the process is gone or /proc cannot be read.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace orvelle::test_support {

struct ProcessStats {
  int32_t open_files = -1;         // Entries of /proc/<pid>/fd.
  int32_t threads = -1;            // Entries of /proc/<pid>/task.
  int64_t resident_kib = -1;       // VmRSS of /proc/<pid>/status.
  int64_t peak_resident_kib = -1;  // VmHWM: the most it was resident so far.
};

ProcessStats ReadProcessStats(pid_t pid);

}  // namespace orvelle::test_support
