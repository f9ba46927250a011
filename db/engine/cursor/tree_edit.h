// What the insertion and deletion of keys share (cursor_tree_insert.cpp, cursor_tree_delete.cpp): pages of the
// active index held by TZODAVEPageHandle (page_handle.h), the descent of an edit, and the whole-entry moves of
// splits, merges and sharing.
//
// Entries move as their in-memory form (key, number, lower-key count, the two compression counts; KeySize + 10
// bytes each), so an upper entry keeps its lower-key count. A page refilled from such a run gets the run's entries
// in order; on a compressed leaf its compression counts are then recounted from its first entry on (the first has
// no predecessor) and its CompressedSize recomputed, or, for a split's halves, only the first entry's.
//
// The record writes insert the keys of unique indexes through InsertUniqueKey, which checks in the insertion's own
// descent.
//
// Not thread-safe: used under the table's write lock by one cursor.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/page_handle.h"

namespace orvelle::db::tree_edit {

// Gets page_number into the handle: 8965 for a number outside the file (nothing read) or a read refused twice
// (none is refused under the write lock or on an exclusive cursor).
void GetTreePage(TZODAVEPageHandle& handle, TZODAVECursor& cursor, int32_t page_number);

// The descent of an insertion (for_insert) or deletion from the root of the active index into `leaf`: on each page
// the entry FindInsertPosition / FindDeletePosition chooses is recorded for its level, and each child records its
// parent. An insertion's descent counts one key more on each upper entry it passes; a deletion's changes nothing
// (CountDeletionOnPath does, once the leaf holds the key). True when the leaf's recorded entry equals the key. 8965
// for a missing root, a page without keys, a page whose type does not fit its place, or more than 64 levels.
bool DescendForEdit(TZODAVECursor& cursor, const uint8_t* key, bool for_insert, TZODAVEPageHandle& leaf);

// The upper pages a deletion's descent got, held by level (the root's first) for the deletion's further steps:
// the first kHeldUpperLevels levels from the root; a deeper tree's further upper pages are got again.
inline constexpr int32_t kHeldUpperLevels = 8;
class HeldUpperPages {
 public:
  HeldUpperPages() = default;
  ~HeldUpperPages() { Release(); }
  HeldUpperPages(const HeldUpperPages&) = delete;
  HeldUpperPages& operator=(const HeldUpperPages&) = delete;

  // Holds the page of `page` as level `level`'s (taking it out of `page`, giving back one held there before);
  // nothing beyond kHeldUpperLevels. Inline, as Find: a deletion's descent and counts use them on every level.
  void Hold(TZODAVECursor& cursor, int32_t level, TZODAVEPageHandle& page) {
    if (level < 1 || level > kHeldUpperLevels) return;
    const auto at = static_cast<std::size_t>(level - 1);
    const uint32_t bit = uint32_t{1} << at;
    if ((live_ & bit) != 0) {
      slots_[at].handle.Release();
    } else {
      std::construct_at(&slots_[at].handle, cursor);
      live_ |= bit;
    }
    slots_[at].handle.Swap(page);
  }
  // The held page of `level` when it is page `number`, else null.
  TZODAVEPage* Find(int32_t level, int32_t number) const {
    if (level < 1 || level > kHeldUpperLevels) return nullptr;
    const auto at = static_cast<std::size_t>(level - 1);
    if ((live_ & (uint32_t{1} << at)) == 0) return nullptr;
    const TZODAVEPageHandle& held = slots_[at].handle;
    return held && held->Number() == number ? held.get() : nullptr;
  }
  // Gives every held page back, the deepest first.
  void Release();

 private:
  // A level's handle, alive while the level's bit of live_ is set: a deletion makes a holder per key and holds two
  // or three levels, so nothing is constructed, cleared or looked at for the levels it does not reach.
  union Slot {
    Slot() {}
    ~Slot() {}
    TZODAVEPageHandle handle;
  };
  std::array<Slot, kHeldUpperLevels> slots_;  // By level - 1.
  uint32_t live_ = 0;                         // Bit level - 1: slots_[level - 1].handle is alive.
};

// The levels of an index tree, from the root down, whose entries a deletion keeps as hints for the next one.
inline constexpr int32_t kDeletionHintLevels = 8;
using DeletionHintEntries = std::array<int32_t, kDeletionHintLevels>;

// The entries the last deletion of the cursor from its active index chose on the levels of its descent (index 0 the
// root's; 0 where none), the next deletion's hints. Hints only: a deletion takes none that the search would not
// choose itself, whatever changed the tree since. They are kept per thread for the few cursors and indexes that
// deleted last, by the cursor's address and index position: a cursor whose hints were taken over by another (or
// that deletes on another thread) starts again without them.
DeletionHintEntries& DeletionHints(const TZODAVECursor& cursor);
// Drops the hints of every cursor and index of the calling thread (the next deletions search each page in full).
void ForgetDeletionHints();

// The cursor's FindDeletePosition answer, found with a few comparisons around `hint` when the entry there (or its
// successor) is the one the search chooses, else by the search itself. as_bytes: KeysCompareAsBytes of the cursor's
// KeyLayout.
bool FindDeletePositionFrom(const TZODAVECursor& cursor, const TZODAVEPage& page, const uint8_t* key, int32_t hint,
                            bool as_bytes, int32_t& position);

// A count for tests: the pages whose entry FindDeletePositionFrom found by the search itself (no hint settled it) on
// the calling thread, since the thread started.
int64_t DeletionSearchesByThread();

// The descent of a deletion as DescendForEdit's (changing nothing on the way; each page's entry found from the
// cursor's DeletionHints where they hold it, and kept there for the next deletion; on the leaf the hint is moved on
// by as many entries as the last leaf entry chosen lay from the one before it, for deletions that move by the same
// number of entries each time, as deletions in the order of another index do), then, when the leaf holds the key,
// CountDeletionOnPath's counts: every upper entry on the path counts one key less. The upper pages the descent got
// stay in `uppers` for the counts and for the caller instead of being got again. When the leaf does not hold the key
// nothing changed. The leaf stays in `leaf`, the cursor at the leaf's level with the path recorded. True when the
// leaf holds the key; 8965 as DescendForEdit.
bool DescendAndCountDeletion(TZODAVECursor& cursor, const uint8_t* key, TZODAVEPageHandle& leaf,
                             HeldUpperPages& uppers);

// The cursor's InsertKey unless its active index holds a key equal to key over KeySize bytes (KeyExists' answer, found
// in the insertion's own descent): false then, with every key and count of the index as before.
[[nodiscard]] bool InsertUniqueKey(TZODAVECursor& cursor, const uint8_t* key, int32_t record_number);

// After a deletion's DescendForEdit: every upper entry on the recorded path, from the cursor's current level (the
// leaf's) up to the root, counts one key less. The level is kept. REQUIRES: nothing changed the path since.
void CountDeletionOnPath(TZODAVECursor& cursor);

// Empties the page, clears its links and returns it to the free chain.
void FreeTreePage(TZODAVECursor& cursor, TZODAVEPage& page);

// The in-memory entries first .. first + count - 1 of a page, back to back.
std::vector<uint8_t> CopyEntries(const TZODAVEPage& page, int32_t first, int32_t count);
// Replaces every entry of the page by the run of whole entries (see above); dirty.
void FillEntries(TZODAVEPage& page, std::span<const uint8_t> entries);
// FillEntries for a run cut from the entries of one page (a split's halves): every entry of the run but the first
// has its predecessor on that page still, so its compression counts stay as they were; the first, which lost its
// predecessor, is counted again, and CompressedSize is the sum of the entries' disk sizes. The page's counts come
// out as FillEntries' recount gives them when the counts of the page the run was cut from were up to date, as
// every insertion and deletion keeps them (AdjustKeyCompression) and as they were written to the file.
void FillSplitEntries(TZODAVEPage& page, std::span<const uint8_t> entries);
// The in-memory bytes of one entry of the page.
inline int32_t EntryBytes(const TZODAVEPage& page) { return page.EntrySize(); }

// Keeps the cursor's descent level and restores it when the scope ends.
class LevelScope {
 public:
  explicit LevelScope(TZODAVECursor& cursor) : cursor_(cursor), level_(cursor.CurIndexLevel()) {}
  LevelScope(const LevelScope&) = delete;
  LevelScope& operator=(const LevelScope&) = delete;
  ~LevelScope() {
    while (cursor_.CurIndexLevel() > level_) cursor_.DecIndexLevel();
    while (cursor_.CurIndexLevel() < level_) cursor_.IncIndexLevel();
  }

 private:
  TZODAVECursor& cursor_;  // Whose level is kept (borrowed).
  uint8_t level_;          // The level at construction.
};

}  // namespace orvelle::db::tree_edit
