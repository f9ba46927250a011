// TZODAVEWriteNotes: what the flushes of this process wrote to one table, kept beside the table's data file (one
// object per file name, file_registry.h), so that another user of the table in this process, finding the table
// changed, can drop only the blocks that changed instead of its whole cache.
//
// A table's state is where its three files stand: the data header's update stamp and time as the file holds them
// (every writer rewrites that header whenever any file of the table changed) and, per file, how many writes this
// process made through the shared file object. A note says: from state `before` the flush wrote these blocks and
// the headers, and so reached state `after`. A user whose cache stands at state A and finds the table at state B
// drops the blocks of the notes leading from A to B, when they lead there without a gap: each note's `before` is
// the `after` of the one before it. Any write not noted breaks the chain, each in its own way:
// - a write of another process moves the data header without moving the counts, so no note starts from it;
// - any other write of this process through the file object (a cut, a repair, a restore, a write that failed
//   part-way, a flush whose note was refused) moves a count outside the notes;
// - the notes are bounded (kMaxNotes notes, kMaxNoteBlocks blocks in a note): the oldest go first, and a flush
//   that wrote more blocks leaves the chain broken at its place;
// - the file object closed by its last user takes the notes with it.
// Where the chain is broken the user drops everything, as without the notes.
//
// Thread safety: the notes' own mutex guards them; Note and Collect may be called from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace orvelle::db {

// The files of a table, as the notes count them.
enum class TZODAVETableFileKind : uint8_t { kData = 0, kIndex = 1, kBlob = 2 };
inline constexpr size_t kTableFileKinds = 3;

struct TZODAVETableState {
  int32_t header_stamp = 0;                        // The data header's update stamp, as the file holds it.
  uint64_t header_time = 0;                        // Its last-updated time, bit for bit.
  std::array<uint64_t, kTableFileKinds> writes{};  // Writes of this process per file (0 for a file not open).
  bool operator==(const TZODAVETableState&) const = default;
};

// Block numbers per file.
using TZODAVETableBlocks = std::array<std::vector<int32_t>, kTableFileKinds>;

class TZODAVEWriteNotes {
 public:
  static constexpr size_t kMaxNotes = 64;
  static constexpr size_t kMaxNoteBlocks = 4096;

  // Notes a flush that went from `before` to `after` writing `blocks` (besides headers). A flush with more than
  // kMaxNoteBlocks blocks, or one that leads nowhere (after == before), is not noted.
  void Note(const TZODAVETableState& before, const TZODAVETableState& after, const TZODAVETableBlocks& blocks);
  // Puts the blocks written on the way from `from` to `to` into `blocks` (sorted, each once): true when the notes
  // lead there without a gap through at least one note; false, `blocks` undefined, otherwise.
  bool Collect(const TZODAVETableState& from, const TZODAVETableState& to, TZODAVETableBlocks& blocks) const;
  // The notes held (for tests).
  size_t Count() const;

 private:
  struct Entry {
    TZODAVETableState before;
    TZODAVETableState after;
    TZODAVETableBlocks blocks;
  };

  mutable std::mutex mutex_;  // Guards notes_.
  std::deque<Entry> notes_;   // Oldest first.
};

}  // namespace orvelle::db
