// ChangedRuns: where two forms of a block differ, for the commit journal (commit_journal.h), which keeps only the
// old bytes a commit changes.
//
// The range [from, to) is cut into chunks of kChangedRunChunk bytes from `from` on (the last one may be shorter). A
// chunk differs when any of its bytes does. Differing chunks with at most one equal chunk between them make one run
// (a record of its own would cost about as much as the equal bytes it leaves out); each run's ends are then trimmed
// to its first and last differing byte. Runs come in ascending order and neither touch nor overlap.
//
// Processors with AVX2 compare a chunk in one step and find its first and last differing byte from the compare's
// mask; the others compare it by eight-byte words. Both give the same runs. Neither raises (but std::bad_alloc from
// the vector) nor keeps state; safe from any thread.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace orvelle::db {

inline constexpr int64_t kChangedRunChunk = 32;

// Fills `runs` (emptied first) with the (start, end) runs of [from, to) where old_bytes and new_bytes differ.
// REQUIRES: both hold at least `to` bytes; 0 <= from.
void ChangedRuns(const uint8_t* old_bytes, const uint8_t* new_bytes, int64_t from, int64_t to,
                 std::vector<std::pair<int64_t, int64_t>>& runs);
// The same by eight-byte words alone (for processors without AVX2, and to compare the two in tests).
void ChangedRunsPortable(const uint8_t* old_bytes, const uint8_t* new_bytes, int64_t from, int64_t to,
                         std::vector<std::pair<int64_t, int64_t>>& runs);

}  // namespace orvelle::db
