// What /proc tells of a process: its open descriptors, its threads, its resident memory and the processor time it
// used, for the load tests and the benchmarks (no test library). Each value is -1 when the process is gone or /proc cannot be read.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace orvelle::test_support {

struct ProcessStats {
  int32_t open_files = -1;         // Entries of /proc/<pid>/fd.
  int32_t threads = -1;            // Entries of /proc/<pid>/task.
  int64_t resident_kib = -1;       // VmRSS of /proc/<pid>/status.
  int64_t peak_resident_kib = -1;  // VmHWM: the most it was resident so far.
  double cpu_seconds = -1;         // User and system time of all its threads so far (/proc/<pid>/stat).
};

ProcessStats ReadProcessStats(pid_t pid);

}  // namespace orvelle::test_support
