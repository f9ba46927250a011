// The in-page searches of a descent, and the steps along the leaf level with their sibling moves.
//
// In-page searches choose one entry (1-based) of one page. "Below" and "above" are in index order (CompareKeys of
// the entry against the key). On an upper page the chosen entry names the child whose subtree holds the key: the
// equal entry, else the last entry below the key, else entry 1. The counted searches add to the sequence the keys
// before the chosen entry (the lower-key counts of the entries before it on an upper page, position - 1 on a leaf),
// summed in 64 bits.
#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/index_keys.h"
#include "db/engine/cursor/page_handle.h"
#include "db/engine/cursor/tree_edit.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/tables/index_page_counts.h"

namespace orvelle::db {

namespace {

// -1, 0 or 1 as memcmp's answer.
int32_t BisectByteOrder(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

// The first sizeof(T) bytes at p (T: uint32_t or uint64_t) as a number whose order is the bytes' order, the first
// byte the highest.
template <typename T>
T BisectWord(const uint8_t* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  if constexpr (std::endian::native == std::endian::little) {
    if constexpr (sizeof value == 8) {
      value = __builtin_bswap64(value);
    } else {
      value = __builtin_bswap32(value);
    }
  }
  return value;
}

// -1, 0 or 1 for two runs of `length` bytes (sizeof(Word) to 2 * sizeof(Word)), compared as their first and their
// last Word, which may overlap.
template <typename Word>
int32_t BisectWords(const uint8_t* a, const uint8_t* b, std::size_t length) {
  Word x = BisectWord<Word>(a);
  Word y = BisectWord<Word>(b);
  if (x == y) {
    x = BisectWord<Word>(a + length - sizeof(Word));
    y = BisectWord<Word>(b + length - sizeof(Word));
  }
  return x < y ? -1 : (x > y ? 1 : 0);
}

// -1, 0 or 1 as memcmp's answer for two runs of `length` bytes. Keys of up to 16 bytes (numbers, dates and short
// codes with their RecordID) are compared as two words that may overlap: where the first words are equal, the
// bytes the second shares with them are too, so its first difference is the runs' first difference. Longer keys
// go to memcmp.
int32_t BisectBytes(const uint8_t* a, const uint8_t* b, std::size_t length) {
  if (length > 16) return BisectByteOrder(std::memcmp(a, b, length));
  if (length >= 8) return BisectWords<uint64_t>(a, b, length);
  if (length >= 4) return BisectWords<uint32_t>(a, b, length);
  for (std::size_t i = 0; i < length; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

// The key's first and last Word as BisectWords takes them, read once for the entries one search compares.
template <typename Word>
class KeyWords {
 public:
  KeyWords(const uint8_t* key, std::size_t length)
      : first_(BisectWord<Word>(key)), last_(BisectWord<Word>(key + length - sizeof(Word))), length_(length) {}
  // BisectWords(entry, key, length).
  int32_t Order(const uint8_t* entry) const {
    const Word x = BisectWord<Word>(entry);
    if (x != first_) return x < first_ ? -1 : 1;
    const Word y = BisectWord<Word>(entry + length_ - sizeof(Word));
    return y < last_ ? -1 : (y > last_ ? 1 : 0);
  }

 private:
  Word first_;
  Word last_;
  std::size_t length_;
};

// Where a bisection over a page ended: the equal entry, or the last entry below the key (0 for none) and the
// first entry above it (NumberOfKeys + 1 for none).
struct Bisection {
  bool equal = false;
  int32_t equal_at = 0;
  int32_t last_below = 0;
  int32_t first_above = 1;
};

// A bisection with mid = (low + high) div 2 over entries 1 .. high, stopping at an equal entry; order(entry) gives
// an entry's order against the key.
template <typename Order>
Bisection BisectEntries(const uint8_t* first, std::size_t stride, int32_t high, const Order& order) {
  Bisection at;
  int32_t low = 1;
  while (low <= high) {
    const int32_t mid = (low + high) / 2;
    const int32_t c = order(first + static_cast<std::size_t>(mid - 1) * stride);
    if (c == 0) {
      at.equal = true;
      at.equal_at = mid;
      return at;
    }
    if (c < 0) {
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  at.last_below = high;
  at.first_above = low;
  return at;
}

// BisectEntries over a page. Keys that compare as their bytes (as_bytes: KeysCompareAsBytes of the cursor's layout,
// and a key given) are compared as BisectBytes compares them, the layout looked at once per page instead of once per
// entry compared; keys of 4 to 16 bytes have their words read once for the whole bisection.
Bisection BisectKnowingOrder(const TZODAVECursor& cursor, const TZODAVEPage& page, const uint8_t* key,
                             int32_t compare_length, bool as_bytes) {
  const auto length = static_cast<std::size_t>(std::clamp<int32_t>(compare_length, 0, kMaxKeySize));
  // The entries lie back to back from entry 1 on.
  const uint8_t* const first = page.GetKey(1);
  const auto stride = static_cast<std::size_t>(page.EntrySize());
  const int32_t high = page.NumberOfKeys();
  if (as_bytes && length >= 8 && length <= 16) {
    const KeyWords<uint64_t> words(key, length);
    return BisectEntries(first, stride, high, [&](const uint8_t* entry) { return words.Order(entry); });
  }
  if (as_bytes && length >= 4 && length < 8) {
    const KeyWords<uint32_t> words(key, length);
    return BisectEntries(first, stride, high, [&](const uint8_t* entry) { return words.Order(entry); });
  }
  return BisectEntries(first, stride, high, [&](const uint8_t* entry) {
    return as_bytes ? BisectBytes(entry, key, length) : cursor.CompareKeys(entry, key, compare_length);
  });
}

// BisectKnowingOrder with the key order the cursor keeps for its index.
Bisection Bisect(const TZODAVECursor& cursor, const TZODAVEPage& page, const uint8_t* key, int32_t compare_length) {
  assert(cursor.KeyOrderIsBytes() == KeysCompareAsBytes(cursor.KeyLayout()));
  return BisectKnowingOrder(cursor, page, key, compare_length, key != nullptr && cursor.KeyOrderIsBytes());
}

// The order of a page's last entry against the key over the whole key (key_size bytes), as Bisect compares an
// entry; as_bytes as for BisectKnowingOrder.
// REQUIRES: the page holds keys.
int32_t CompareLastEntry(const TZODAVECursor& cursor, const TZODAVEPage& page, const uint8_t* key, int32_t key_size,
                         bool as_bytes) {
  const uint8_t* const entry = page.GetKey(page.NumberOfKeys());
  if (as_bytes) return BisectBytes(entry, key, static_cast<std::size_t>(key_size));
  return cursor.CompareKeys(entry, key, key_size);
}

}  // namespace

bool TZODAVECursor::SearchInPage(const TZODAVETreeSearch& search, const TZODAVEPage& page, int32_t& position,
                                 int64_t& sequence) const {
  switch (search.how) {
    case TZODAVEPageSearch::kKey:
      return FindKeyInPage(page, search.key, search.compare_length, position);
    case TZODAVEPageSearch::kKeyCounted:
      return FindKeyInPageCounted(page, search.key, search.nearest, position, sequence);
    case TZODAVEPageSearch::kKeyBounded:
      return FindKeyInPageBounded(page, search.key, search.nearest, position, sequence);
    case TZODAVEPageSearch::kLowerBound:
      return FindLowerBoundInPage(page, search.key, position);
    case TZODAVEPageSearch::kLowerBoundCounted:
      return FindLowerBoundCounted(page, search.key, position, sequence);
    case TZODAVEPageSearch::kBeginKey:
      return FindBeginKeyInPage(page, search.key, position, sequence);
    case TZODAVEPageSearch::kUpperBound:
      return FindUpperBoundInPage(page, search.key, position);
    case TZODAVEPageSearch::kUpperBoundCounted:
      return FindUpperBoundCounted(page, search.key, position, sequence);
    case TZODAVEPageSearch::kEndKey:
      return FindEndKeyInPage(page, search.key, position, sequence);
    case TZODAVEPageSearch::kFirstEntry:
      FirstEntryOfPage(page, position, sequence);
      return false;
    case TZODAVEPageSearch::kLastEntry:
      LastEntryOfPage(page, position, sequence);
      return false;
    case TZODAVEPageSearch::kSequence:
      return FindSequenceInPage(page, search.wanted, position, sequence);
  }
  return false;
}

bool TZODAVECursor::FindKeyInPage(const TZODAVEPage& page, const uint8_t* key, int32_t compare_length,
                                  int32_t& position) const {
  const Bisection at = Bisect(*this, page, key, compare_length);
  if (at.equal) {
    position = at.equal_at;
    return !page.IsUpperPage();
  }
  position = at.last_below > 0 ? at.last_below : 1;
  return false;
}

// The descents of an insertion and a deletion take the chosen entry's order against the key from the bisection's own
// comparisons instead of comparing it once more: a bisection that ends without an equal entry compared its last entry
// below the key (when there is one) as below, and entry 1 (when every entry is above) as above.
bool TZODAVECursor::FindInsertPosition(const TZODAVEPage& page, const uint8_t* key, int32_t& position) const {
  const int32_t last = page.NumberOfKeys();
  if (last == 0) {
    // A page without keys (the descents refuse it before they search it): entry 1 compared as it stands.
    position = 1;
    const int32_t order = CompareKeys(page.GetKey(1), key, key_size_);
    if (order > 0 && !page.IsUpperPage()) position = 0;
    return order == 0;
  }
  // Keys inserted in ascending order land behind the last entry: one comparison per page instead of a bisection.
  // InsertHeldKeys says so for every page; row by row, a rising key (a counter, a date stamp) lands on the rightmost
  // page of each level (the root among them), so the last entry of a page without a right sibling is compared
  // first, which costs a key that lands elsewhere one comparison on those pages. The answer is the bisection's: the
  // last entry is the last one below the key.
  // Both comparisons go by the key order the cursor keeps for its index (KeyOrderIsBytes).
  const bool as_bytes = KeyOrderIsBytes();
  assert(as_bytes == KeysCompareAsBytes(KeyLayout()));
  if ((inserting_in_order_ || page.RightNumber() == 0) && CompareLastEntry(*this, page, key, key_size_, as_bytes) < 0) {
    position = last;
    return false;
  }
  // The equal entry, else the last one below the key, else (every entry above it) entry 1 of an upper page and the
  // place before every entry of a leaf.
  const Bisection at = BisectKnowingOrder(*this, page, key, key_size_, key != nullptr && as_bytes);
  if (at.equal) {
    position = at.equal_at;
  } else if (at.last_below > 0) {
    position = at.last_below;
  } else {
    position = page.IsUpperPage() ? 1 : 0;
  }
  assert(BisectByteOrder(CompareKeys(page.GetKey(std::max(position, 1)), key, key_size_)) ==
         (at.equal ? 0 : (at.last_below > 0 ? -1 : 1)));
  return at.equal;
}

bool TZODAVECursor::FindDeletePosition(const TZODAVEPage& page, const uint8_t* key, int32_t& position) const {
  if (page.NumberOfKeys() == 0) {
    position = 1;
    return CompareKeys(page.GetKey(1), key, key_size_) == 0;
  }
  // The equal entry, else the last one below the key, else 1.
  const Bisection at = Bisect(*this, page, key, key_size_);
  position = at.equal ? at.equal_at : (at.last_below > 0 ? at.last_below : 1);
  assert(BisectByteOrder(CompareKeys(page.GetKey(position), key, key_size_)) ==
         (at.equal ? 0 : (at.last_below > 0 ? -1 : 1)));
  return at.equal;
}

bool TZODAVECursor::FindKeyInPageCounted(const TZODAVEPage& page, const uint8_t* key, bool nearest, int32_t& position,
                                         int64_t& sequence) const {
  const Bisection at = Bisect(*this, page, key, key_size_);
  bool found = false;
  if (at.equal) {
    position = at.equal_at;
    found = true;
  } else if (!page.IsUpperPage() && nearest) {
    position = at.first_above <= page.NumberOfKeys() ? at.first_above : page.NumberOfKeys();
  } else {
    position = at.last_below > 0 ? at.last_below : 1;
  }
  sequence += LowerKeyCountsBefore(page, position);
  return found;
}

bool TZODAVECursor::FindKeyInPageBounded(const TZODAVEPage& page, const uint8_t* key, bool nearest, int32_t& position,
                                         int64_t& sequence) const {
  const int32_t keys = page.NumberOfKeys();
  const bool leaf = !page.IsUpperPage();
  bool found = false;
  position = keys;
  for (int32_t i = 1; i <= keys; ++i) {
    const uint8_t* entry = page.GetKey(i);
    if (CompareKeys(entry, end_buffer_.data(), key_size_) > 0) {
      position = i > 1 ? i - 1 : 1;
      break;
    }
    const int32_t c = CompareKeys(entry, key, key_size_);
    if (c == 0) {
      position = i;
      found = leaf;
      break;
    }
    if (c > 0) {
      // Nearest on a leaf stays on the first entry above the key.
      position = leaf && nearest ? i : (i > 1 ? i - 1 : 1);
      break;
    }
  }
  sequence += LowerKeyCountsBefore(page, position);
  return found;
}

bool TZODAVECursor::FindLowerBoundInPage(const TZODAVEPage& page, const uint8_t* key, int32_t& position) const {
  const Bisection at = Bisect(*this, page, key, key_size_);
  if (at.equal) {
    position = at.equal_at;
    return true;
  }
  if (page.IsUpperPage()) {
    position = at.last_below > 0 ? at.last_below : 1;
  } else {
    position = at.first_above <= page.NumberOfKeys() ? at.first_above : page.NumberOfKeys();
  }
  return false;
}

bool TZODAVECursor::FindLowerBoundCounted(const TZODAVEPage& page, const uint8_t* key, int32_t& position,
                                          int64_t& sequence) const {
  const bool found = FindLowerBoundInPage(page, key, position);
  sequence += LowerKeyCountsBefore(page, position);
  return found;
}

bool TZODAVECursor::FindBeginKeyInPage(const TZODAVEPage& page, const uint8_t* key, int32_t& position,
                                       int64_t& sequence) const {
  return FindLowerBoundCounted(page, key, position, sequence);
}

bool TZODAVECursor::FindUpperBoundInPage(const TZODAVEPage& page, const uint8_t* key, int32_t& position) const {
  const Bisection at = Bisect(*this, page, key, key_size_);
  if (at.equal) {
    position = at.equal_at;
    return true;
  }
  position = at.last_below > 0 ? at.last_below : 1;
  return false;
}

bool TZODAVECursor::FindUpperBoundCounted(const TZODAVEPage& page, const uint8_t* key, int32_t& position,
                                          int64_t& sequence) const {
  const bool found = FindUpperBoundInPage(page, key, position);
  sequence += LowerKeyCountsBefore(page, position);
  return found;
}

bool TZODAVECursor::FindEndKeyInPage(const TZODAVEPage& page, const uint8_t* key, int32_t& position,
                                     int64_t& sequence) const {
  return FindUpperBoundCounted(page, key, position, sequence);
}

void TZODAVECursor::FirstEntryOfPage(const TZODAVEPage& /*page*/, int32_t& position, int64_t& sequence) const {
  position = 1;
  sequence = 1;
}

void TZODAVECursor::LastEntryOfPage(const TZODAVEPage& page, int32_t& position, int64_t& sequence) const {
  position = page.NumberOfKeys();
  sequence += LowerKeyCountsBefore(page, position);
}

bool TZODAVECursor::FindSequenceInPage(const TZODAVEPage& page, int64_t wanted, int32_t& position,
                                       int64_t& sequence) const {
  const int32_t keys = page.NumberOfKeys();
  int32_t i = 1;
  int64_t s = sequence;  // Sequence number of entry i's first key.
  for (;;) {
    const int64_t ordinal = s - begin_sequence_number_ + 1;
    if (wanted < ordinal) {
      if (i > 1) {
        --i;
        s -= page.GetLowerKeyCount(i);
      }
      break;
    }
    if (ordinal == wanted) {
      position = i;
      sequence = s;
      return true;
    }
    if (i >= keys) break;
    s += page.GetLowerKeyCount(i);
    ++i;
  }
  position = i;
  sequence = s;
  return false;
}

// ----- Steps -----

bool TZODAVECursor::StepNextKey(TZODAVEPageHandle& page, int64_t& sequence, bool& moved, bool& restart,
                                int32_t& position) {
  moved = false;
  restart = false;
  if (position < page->NumberOfKeys()) {
    ++position;
  } else {
    bool refused = false;
    int32_t key_counter = 0;
    if (!NextNonEmptyPage(page, refused, key_counter)) {
      restart = refused;
      return false;
    }
    position = key_counter;
  }
  ++sequence;
  moved = true;
  return true;
}

bool TZODAVECursor::StepPriorKey(TZODAVEPageHandle& page, int64_t& sequence, bool& moved, bool& restart,
                                 int32_t& position) {
  moved = false;
  restart = false;
  if (position > 1) {
    --position;
  } else {
    bool refused = false;
    int32_t key_counter = 0;
    if (!PriorNonEmptyPage(page, refused, key_counter)) {
      restart = refused;
      return false;
    }
    position = key_counter;
  }
  --sequence;
  moved = true;
  return true;
}

bool TZODAVECursor::StepNextKeyInRange(TZODAVEPageHandle& page, int64_t& sequence, bool& moved, bool& restart,
                                       int32_t& position) {
  if (!StepNextKey(page, sequence, moved, restart, position)) return false;
  return CompareKeys(page->GetKey(position), end_buffer_.data(), key_size_) <= 0;
}

bool TZODAVECursor::StepPriorKeyInRange(TZODAVEPageHandle& page, int64_t& sequence, bool& moved, bool& restart,
                                        int32_t& position) {
  if (!StepPriorKey(page, sequence, moved, restart, position)) return false;
  return CompareKeys(page->GetKey(position), begin_buffer_.data(), key_size_) >= 0;
}

// The filtered steps repeat the plain step until the key's record is in the filter bitmap; under a range they fail
// at the first key beyond the range's end (begin). moved: any key was reached, so a failed step may stand on a key
// that does not qualify.
bool TZODAVECursor::StepNextFilteredKey(TZODAVEPageHandle& page, int64_t& sequence, bool& moved, bool& restart,
                                        int32_t& position) {
  return StepFiltered(/*forwards=*/true, /*in_range=*/false, page, sequence, moved, restart, position);
}

bool TZODAVECursor::StepPriorFilteredKey(TZODAVEPageHandle& page, int64_t& sequence, bool& moved, bool& restart,
                                         int32_t& position) {
  return StepFiltered(/*forwards=*/false, /*in_range=*/false, page, sequence, moved, restart, position);
}

bool TZODAVECursor::StepNextFilteredKeyInRange(TZODAVEPageHandle& page, int64_t& sequence, bool& moved,
                                               bool& restart, int32_t& position) {
  return StepFiltered(/*forwards=*/true, /*in_range=*/true, page, sequence, moved, restart, position);
}

bool TZODAVECursor::StepPriorFilteredKeyInRange(TZODAVEPageHandle& page, int64_t& sequence, bool& moved,
                                                bool& restart, int32_t& position) {
  return StepFiltered(/*forwards=*/false, /*in_range=*/true, page, sequence, moved, restart, position);
}

bool TZODAVECursor::StepFiltered(bool forwards, bool in_range, TZODAVEPageHandle& page, int64_t& sequence,
                                 bool& moved, bool& restart, int32_t& position) {
  bool any = false;
  for (;;) {
    bool stepped = false;
    const bool reached = forwards ? StepNextKey(page, sequence, stepped, restart, position)
                                  : StepPriorKey(page, sequence, stepped, restart, position);
    moved = any || stepped;
    if (!reached) return false;
    any = true;
    if (in_range) {
      const int32_t side = CompareKeys(page->GetKey(position), (forwards ? end_buffer_ : begin_buffer_).data(),
                                       key_size_);
      if (forwards ? side > 0 : side < 0) return false;
    }
    if (filter_bitmap_->BitSet(page->GetRecordNumber(position))) return true;
  }
}

bool TZODAVECursor::StepKey(bool forwards, TZODAVEPageHandle& page, int64_t& sequence, bool& moved, bool& restart,
                            int32_t& position) {
  if (filters_in_effect_) {
    if (range_in_effect_) {
      return forwards ? StepNextFilteredKeyInRange(page, sequence, moved, restart, position)
                      : StepPriorFilteredKeyInRange(page, sequence, moved, restart, position);
    }
    return forwards ? StepNextFilteredKey(page, sequence, moved, restart, position)
                    : StepPriorFilteredKey(page, sequence, moved, restart, position);
  }
  if (range_in_effect_) {
    return forwards ? StepNextKeyInRange(page, sequence, moved, restart, position)
                    : StepPriorKeyInRange(page, sequence, moved, restart, position);
  }
  return forwards ? StepNextKey(page, sequence, moved, restart, position)
                  : StepPriorKey(page, sequence, moved, restart, position);
}

// ----- Sibling moves -----

bool TZODAVECursor::NextNonEmptyPage(TZODAVEPageHandle& page, bool& refused, int32_t& key_counter) {
  return SiblingPage(page, /*forwards=*/true, refused, key_counter);
}

bool TZODAVECursor::PriorNonEmptyPage(TZODAVEPageHandle& page, bool& refused, int32_t& key_counter) {
  return SiblingPage(page, /*forwards=*/false, refused, key_counter);
}

bool TZODAVECursor::SiblingPage(TZODAVEPageHandle& page, bool forwards, bool& refused, int32_t& key_counter) {
  refused = false;
  const int32_t from = page->Number();
  const int32_t sibling_number = forwards ? page->RightNumber() : page->LeftNumber();
  if (sibling_number == 0) return false;
  // A sound leaf level is walked at most once per operation; more pages than the file holds is a cycle.
  if (++sibling_pages_walked_ > table_manager_->PhysicalPagesUsed()) RaiseCursorError(ZODAVE_INDEXCORRUPT);
  TZODAVEPageHandle sibling(*this);
  if (!sibling.Get(sibling_number)) {
    page.Release();
    refused = true;
    return false;
  }
  // A leaf's sibling is a leaf that links back to it.
  const int32_t back = forwards ? sibling->LeftNumber() : sibling->RightNumber();
  if (sibling->PageType() != kLeafPage || back != from) RaiseCursorError(ZODAVE_INDEXCORRUPT);
  if (sibling->NumberOfKeys() == 0) {
    page.Release();
    refused = true;
    return false;
  }
  // Keys keep increasing across the leaf level: a sibling that goes back in key order closes a loop.
  if (page->NumberOfKeys() > 0) {
    const int32_t order = forwards ? CompareKeys(sibling->GetKey(1), page->GetKey(page->NumberOfKeys()), key_size_)
                                   : CompareKeys(page->GetKey(1), sibling->GetKey(sibling->NumberOfKeys()), key_size_);
    if (order <= 0) RaiseCursorError(ZODAVE_INDEXCORRUPT);
  }
  page.Swap(sibling);
  key_counter = forwards ? 1 : page->NumberOfKeys();
  return true;
}

namespace {

// DeletionSearchesByThread.
thread_local int64_t deletion_searches = 0;

// The entries around `hint` (1 .. last) against the key, order(entry) giving each one's order: true with the search's
// own answer (position, equal) when they settle it, else false. On an ordered page the entry below the key whose
// successor is above it (or that is the last) is the last one below the key, and no entry equals it; every entry is
// above the key when entry 1 is; an equal entry between two that differ from the key is the only equal one. The
// search chooses each of these, whatever its path.
template <typename Order>
bool SettleAtHint(int32_t hint, int32_t last, const Order& order, int32_t& position, bool& equal) {
  const int32_t at_hint = order(hint);
  if (at_hint > 0) {
    if (hint != 1) return false;
    position = 1;
    equal = false;
    return true;
  }
  const int32_t after = hint < last ? order(hint + 1) : 1;
  if (at_hint < 0) {
    if (after > 0) {
      position = hint;
      equal = false;
      return true;
    }
    if (after == 0 && (hint + 1 == last || order(hint + 2) > 0)) {
      position = hint + 1;
      equal = true;
      return true;
    }
    return false;
  }
  if (after > 0 && (hint == 1 || order(hint - 1) < 0)) {
    position = hint;
    equal = true;
    return true;
  }
  return false;
}

}  // namespace

int64_t tree_edit::DeletionSearchesByThread() { return deletion_searches; }

bool tree_edit::FindDeletePositionFrom(const TZODAVECursor& cursor, const TZODAVEPage& page, const uint8_t* key,
                                       int32_t hint, bool as_bytes, int32_t& position) {
  const int32_t last = page.NumberOfKeys();
  if (last == 0 || key == nullptr) {
    ++deletion_searches;
    return cursor.FindDeletePosition(page, key, position);
  }
  if (hint >= 1 && hint <= last) {
    // Each entry's order against the key as BisectKnowingOrder compares it; the entries lie back to back from entry
    // 1. Keys of 4 to 16 bytes compared as bytes (numbers, dates and short codes with their RecordID) have the key's
    // words read once for the two or three entries compared.
    const uint8_t* const first = page.GetKey(1);
    const auto stride = static_cast<std::size_t>(page.EntrySize());
    const auto length = static_cast<std::size_t>(std::clamp<int32_t>(cursor.KeySize(), 0, kMaxKeySize));
    const auto entry = [&](int32_t at) {
      const uint8_t* const bytes = first + static_cast<std::size_t>(at - 1) * stride;
      assert(bytes == page.GetKey(at));
      return bytes;
    };
    bool equal = false;
    bool settled = false;
    if (as_bytes && length >= 8 && length <= 16) {
      const KeyWords<uint64_t> words(key, length);
      settled = SettleAtHint(hint, last, [&](int32_t at) { return words.Order(entry(at)); }, position, equal);
    } else if (as_bytes && length >= 4 && length < 8) {
      const KeyWords<uint32_t> words(key, length);
      settled = SettleAtHint(hint, last, [&](int32_t at) { return words.Order(entry(at)); }, position, equal);
    } else {
      const auto order = [&](int32_t at) {
        return as_bytes ? BisectBytes(entry(at), key, length) : cursor.CompareKeys(entry(at), key, cursor.KeySize());
      };
      settled = SettleAtHint(hint, last, order, position, equal);
    }
    if (settled) {
      // The search's own answer, asserted for every hint taken.
      [[maybe_unused]] int32_t expected = 0;
      assert(cursor.FindDeletePosition(page, key, expected) == equal && expected == position);
      return equal;
    }
  }
  ++deletion_searches;
  const Bisection at = BisectKnowingOrder(cursor, page, key, cursor.KeySize(), as_bytes);
  position = at.equal ? at.equal_at : (at.last_below > 0 ? at.last_below : 1);
  return at.equal;
}

}  // namespace orvelle::db
