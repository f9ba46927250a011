// Asks tools/lock_probe.py, in a process of its own, which byte ranges of a file are locked and by what range:
// an independent view of the locks the engine takes (the kernel's, read through Python's fcntl and struct).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace orvelle::test_support {

// A byte range to ask about.
struct LockProbeRange {
  uint64_t offset = 0;
  uint64_t length = 1;
};

// What the probe saw on one range: nothing, or one lock of another open file description that overlaps it.
struct LockProbeAnswer {
  bool locked = false;
  bool write = false;     // A write lock (else a read lock).
  uint64_t offset = 0;    // The lock's own first byte.
  uint64_t length = 0;    // The lock's own length.

  bool operator==(const LockProbeAnswer&) const = default;
};

// The answer for a write lock on exactly [offset, offset + length).
inline LockProbeAnswer WriteLocked(uint64_t offset, uint64_t length) {
  return {.locked = true, .write = true, .offset = offset, .length = length};
}
inline constexpr LockProbeAnswer kFree{};

// Runs the probe on `path` for `ranges`; one answer per range. A probe that does not run records a test failure
// and answers nothing.
std::vector<LockProbeAnswer> ProbeLocks(const std::string& path, const std::vector<LockProbeRange>& ranges);

// For failure messages (GoogleTest finds it): "free", "w <offset> <length>" or "r <offset> <length>", the offset
// in hex.
void PrintTo(const LockProbeAnswer& answer, std::ostream* out);

}  // namespace orvelle::test_support
