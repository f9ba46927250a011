#include "db/engine/tables/index_page.h"
#include "db/engine/tables/index_page_counts.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>
#include <typeinfo>
#include <vector>

#include "db/engine/errors/error_codes.h"
#include "db/engine/tables/index_file.h"
#include "db/lib/keys/key_encoding.h"
#include "db/lib/base/little_endian.h"

namespace orvelle::db {
namespace {

constexpr size_t kLowerCountOffset = 4;
constexpr size_t kDuplicateOffset = 8;
constexpr size_t kTrailingOffset = 9;

thread_local int64_t entries_shifted = 0;

// A page's entries keep room of their own up to this size whatever they hold (a shrink would gain little): a few
// entries' bytes, also of a leaf whose entries take only their key and record number.
constexpr int32_t kRoomAlwaysKept = 128;

// A sum of lower-key counts as the 32-bit count the pages hold. The counts come from the file, and a damaged page
// may hold any 32-bit values: they are summed in 64 bits and a sum beyond the 32-bit range gives the nearest value
// in it (a sound tree never comes near: its counts add up to the table's record count).
int32_t SaturatedKeyCount(int64_t count) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(count, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace

int64_t IndexEntriesShiftedByThread() { return entries_shifted; }

// A new page holds no entries: its room comes with them (a read, inserts). It starts with the room of an entry's
// extra bytes, so that its bytes are an allocation from the start, as ResizeEntries keeps them.
TZODAVEPage::TZODAVEPage(TZODAVEIndexFile& file) : TZODAVEBuffer(file, kEntryExtraSize), file_(file) {}

void TZODAVEPage::Initialize(int32_t definition_pos) {
  WillChange();
  page_type_ = 0;
  number_of_keys_ = 0;
  left_number_ = right_number_ = 0;
  compressed_size_ = 0;
  if (definition_pos < 0 || definition_pos >= kIndexPositions) {
    key_size_ = 0;
    key_unique_ = false;
    key_compression_type_ = 0;
    no_key_statistics_ = false;
  } else {
    const TZODAVEIndexDefinition& definition = file_.GetIndexDefinition(definition_pos);
    key_size_ = definition.KeySize;
    key_unique_ = definition.KeyUnique;
    key_compression_type_ = definition.KeyCompressionType;
    no_key_statistics_ = definition.NoKeyStatistics;
  }
  // A reused buffer does not carry the room of the page it held before; what room stays is zero-filled once.
  ResizeEntries(0, RoomRule::kFitUnderHalf);
  TZODAVEBuffer::Initialize(definition_pos);
}

void TZODAVEPage::Copy(const TZODAVEBuffer& to_copy) {
  WillChange();
  SetSize(to_copy.Size());
  TZODAVEBuffer::Copy(to_copy);
  // The class is final: a page is exactly of its type, found by comparing the dynamic type (a dynamic_cast per
  // copy cost more than the copy's header fields; the write mark copies a page per block a write borrows).
  if (typeid(to_copy) == typeid(TZODAVEPage)) {
    const auto* other = static_cast<const TZODAVEPage*>(&to_copy);
    page_type_ = other->page_type_;
    number_of_keys_ = other->number_of_keys_;
    left_number_ = other->left_number_;
    right_number_ = other->right_number_;
    compressed_size_ = other->compressed_size_;
    key_size_ = other->key_size_;
    key_unique_ = other->key_unique_;
    key_compression_type_ = other->key_compression_type_;
    no_key_statistics_ = other->no_key_statistics_;
  }
}

void TZODAVEPage::CopyHeaderAndEntry(const TZODAVEPage& from, int32_t key_counter) {
  WillChange();
  SetNumber(from.Number());
  SetIsDirty(from.IsDirty());
  page_type_ = from.page_type_;
  number_of_keys_ = from.number_of_keys_;
  left_number_ = from.left_number_;
  right_number_ = from.right_number_;
  compressed_size_ = from.compressed_size_;
  key_size_ = from.key_size_;
  key_unique_ = from.key_unique_;
  key_compression_type_ = from.key_compression_type_;
  no_key_statistics_ = from.no_key_statistics_;
  SetSize(from.Size());
  if (key_counter < 1 || key_counter > number_of_keys_) return;
  assert(static_cast<int64_t>(key_counter) * EntrySize() <= Size());
  std::memcpy(Entry(key_counter), from.Entry(key_counter), static_cast<size_t>(EntrySize()));
}

void TZODAVEPage::AllocateBuffer() { SetSize(file_.GetBufferSize()); }

void TZODAVEPage::TakeBackChange(const TZODAVEMarkedChange& change) {
  const int32_t entry = EntrySize();
  if (change.kind == kEntryInserted) {
    // The entry at offset goes, the later ones move down: the entries stand as before the insertion.
    if (change.length != entry || change.offset < 1 || change.offset > number_of_keys_) return;
    uint8_t* at = Entry(change.offset);
    std::memmove(at, at + entry, static_cast<size_t>(number_of_keys_ - change.offset) * entry);
    --number_of_keys_;
    ResizeEntries(number_of_keys_ * entry, RoomRule::kGrowOnly);
    return;
  }
  if (change.kind == kEntryDeleted) {
    // The later entries move up and the saved entry comes back at offset: the entries stand as before the deletion.
    if (change.length != entry || change.offset < 1 || change.offset > number_of_keys_ + 1) return;
    const int32_t later = number_of_keys_ - (change.offset - 1);
    ++number_of_keys_;
    ResizeEntries(number_of_keys_ * entry, RoomRule::kGrowOnly);
    uint8_t* at = Entry(change.offset);
    std::memmove(at + entry, at, static_cast<size_t>(later) * entry);
    std::memcpy(at, file_.MarkSavedBytes(change), static_cast<size_t>(entry));
    return;
  }
  TZODAVEBuffer::TakeBackChange(change);
}

bool TZODAVEPage::SameMemoryForm(const TZODAVEBuffer& other) const {
  if (typeid(other) != typeid(TZODAVEPage) || !TZODAVEBuffer::SameMemoryForm(other)) return false;
  const auto& page = static_cast<const TZODAVEPage&>(other);
  return page_type_ == page.page_type_ && number_of_keys_ == page.number_of_keys_ &&
         left_number_ == page.left_number_ && right_number_ == page.right_number_ &&
         compressed_size_ == page.compressed_size_ && key_size_ == page.key_size_ &&
         key_unique_ == page.key_unique_ && key_compression_type_ == page.key_compression_type_ &&
         no_key_statistics_ == page.no_key_statistics_;
}

void TZODAVEPage::SetPageType(uint8_t value) {
  WillChange();
  const int32_t from = EntrySize();
  const int32_t to = EntrySizeOf(value);
  if (from == to || number_of_keys_ == 0 || page_type_ == kTextDataPage || value == kTextDataPage) {
    SetHeaderField(page_type_, value);
    return;
  }
  // The entries take the other family's layout: each keeps its key and its record number or child page, and the
  // bytes only the wider layout has start at zero.
  const auto keys = static_cast<size_t>(number_of_keys_);
  std::vector<uint8_t> entries(keys * static_cast<size_t>(to), 0);
  const auto kept = static_cast<size_t>(std::min(from, to));
  for (size_t e = 0; e < keys; ++e) {
    std::memcpy(entries.data() + e * static_cast<size_t>(to), Buffer() + e * static_cast<size_t>(from), kept);
  }
  page_type_ = value;
  SetIsDirty(true);
  ResizeEntries(number_of_keys_ * to, RoomRule::kFitUnderThreeQuarters);
  std::memcpy(Buffer(), entries.data(), entries.size());
}

void TZODAVEPage::SetNumberOfKeys(uint16_t value) {
  if (number_of_keys_ == value) return;
  WillChange();
  SetIsDirty(true);
  number_of_keys_ = value;
  ResizeEntries(value * EntrySize(), RoomRule::kFitUnderThreeQuarters);
}

void TZODAVEPage::SetLeftNumber(int32_t value) { SetHeaderField(left_number_, value); }
void TZODAVEPage::SetRightNumber(int32_t value) { SetHeaderField(right_number_, value); }

uint8_t* TZODAVEPage::PutEntry(const uint8_t* new_key, int32_t& key_counter) {
  if (MarkCopyDue()) {
    if (IsCompressedLeaf() || key_counter < 0 || key_counter > number_of_keys_) {
      WillChange();
    } else {
      // The write mark keeps where the entry went (removing it again undoes the insertion) instead of the page.
      TZODAVEMarkedChange inserted;
      inserted.number = Number();
      inserted.kind = kEntryInserted;
      inserted.offset = key_counter + 1;
      inserted.length = EntrySize();
      file_.KeepMarkChange(inserted);
    }
  }
  SetIsDirty(true);
  const int32_t entry = EntrySize();
  const int32_t later = number_of_keys_ - key_counter;
  ++number_of_keys_;
  ResizeEntries(number_of_keys_ * entry, RoomRule::kGrowOnly);
  uint8_t* at = Buffer() + static_cast<size_t>(key_counter) * entry;
  // Keys that arrive in order go behind the last entry: nothing moves.
  if (later > 0) {
    entries_shifted += later;
    std::memmove(at + entry, at, static_cast<size_t>(later) * entry);
  }
  std::memcpy(at, new_key, key_size_);
  std::memset(at + key_size_, 0, static_cast<size_t>(entry - key_size_));
  ++key_counter;
  return at;
}

void TZODAVEPage::InsertKey(const uint8_t* new_key, int32_t& key_counter) { PutEntry(new_key, key_counter); }

void TZODAVEPage::InsertEntry(const uint8_t* new_key, int32_t& key_counter, int32_t number,
                              int32_t lower_key_count) {
  // The number and the count belong to the new entry: its kept insertion covers them.
  uint8_t* at = PutEntry(new_key, key_counter);
  PutLittleEndian<int32_t>(at + key_size_ + kRecordNumberOffset, number);
  if (IsUpperPage() && !no_key_statistics_) {
    PutLittleEndian<int32_t>(at + key_size_ + kLowerCountOffset, lower_key_count);
  }
}

int32_t TZODAVEPage::AppendKey(const uint8_t* new_key, int32_t record_number) {
  assert(!IsUpperPage());
  if (!IsCompressedLeaf()) {
    int32_t key_counter = number_of_keys_;
    InsertEntry(new_key, key_counter, record_number, 0);
    AdjustKeyCompression(key_counter, /*inserted=*/true, /*keep_size=*/false);
    return key_counter;
  }
  // InsertEntry behind the last entry of a compressed leaf, written out: the change is announced as PutEntry
  // announces it on such a leaf (the page's copy, never a kept insertion), nothing moves, and the entry's bytes
  // after its key are its record number and zeros.
  if (MarkCopyDue()) WillChange();
  SetIsDirty(true);
  const int32_t key_counter = number_of_keys_ + 1;
  const int32_t entry_size = key_size_ + kEntryExtraSize;
  ++number_of_keys_;
  ResizeEntries(number_of_keys_ * entry_size, RoomRule::kGrowOnly);
  uint8_t* entry = Buffer() + static_cast<size_t>(key_counter - 1) * entry_size;
  std::memcpy(entry, new_key, key_size_);
  std::memset(entry + key_size_, 0, kEntryExtraSize);
  PutLittleEndian<int32_t>(entry + key_size_ + kRecordNumberOffset, record_number);
  CountAppended(key_counter);
  return key_counter;
}

void TZODAVEPage::CountAppended(int32_t first) {
  // AdjustKeyCompression's insert behind the last entry: the counts of each new entry are taken against the entry
  // before it alone, no entry follows to count again, and CompressedSize grows by the new entry's disk size (what
  // EntryDiskSize reads back from the counts just stored). The counts are SharedWithPrevious's and TrailingZeros'
  // for the entry, taken on its bytes at hand. The page's layout is read once: the counts' stores into the entries
  // would otherwise have it read again for every entry.
  const int32_t key_size = key_size_;
  const uint8_t compression = key_compression_type_;
  const bool unique = key_unique_;
  const int32_t entry_size = key_size + kEntryExtraSize;
  const int32_t last = number_of_keys_;
  uint8_t* entry = Buffer() + static_cast<size_t>(first - 1) * static_cast<size_t>(entry_size);
  int32_t grown = 0;
  for (int32_t key_counter = first; key_counter <= last; ++key_counter, entry += entry_size) {
    uint8_t d = 0;
    if (compression != icTrailingByte && key_counter > 1) {
      d = static_cast<uint8_t>(CountDuplicateBytes(entry - entry_size, entry, static_cast<uint16_t>(key_size)));
    }
    uint8_t t = 0;
    if (compression != icDuplicateByte) {
      if (unique) {
        if (key_size - d > 0) {
          t = static_cast<uint8_t>(CountTrailingZeroBytes(entry + key_size - 1, static_cast<uint16_t>(key_size - d)));
        }
      } else if (SplitsIdentity(d)) {
        t = static_cast<uint8_t>(
            CountTrailingZeroBytes(entry + key_size - 5, static_cast<uint16_t>(key_size - d - 4)));
      }
    }
    entry[key_size + kDuplicateOffset] = d;
    entry[key_size + kTrailingOffset] = t;
    int32_t disk_size = key_size + 4;
    switch (compression) {
      case icDuplicateByte: disk_size = key_size - d + 5; break;
      case icTrailingByte: disk_size = key_size - t + 5; break;
      case icFull: disk_size = key_size - d - t + 6; break;
      default: break;
    }
    grown += disk_size;
  }
  // The sum wraps as the size's own 16 bits would have, entry after entry.
  compressed_size_ = static_cast<uint16_t>(compressed_size_ + grown);
}

uint8_t* TZODAVEPage::AppendRoom(int32_t count) {
  // A write mark owed an uncompressed leaf's copy keeps an insertion per entry (PutEntry): those go by AppendKey. A
  // compressed leaf announces its change as the page's copy, once for every entry.
  if (count <= 0 || IsUpperPage() || (MarkCopyDue() && !IsCompressedLeaf())) return nullptr;
  if (MarkCopyDue()) WillChange();
  SetIsDirty(true);
  const int32_t entry = EntrySize();
  const int32_t first = number_of_keys_;
  // The room the inserts one by one would leave: ResizeEntries' growth taken at each entry that outgrows it. Only
  // those entries are visited: after an entry, the next to outgrow the room is the first whose bytes pass it.
  const int32_t full = (GetMaximumKeys() + 1) * entry;
  int32_t room = Room();
  for (int32_t keys = first + 1; keys <= first + count; keys = std::max(keys + 1, room / entry + 1)) {
    const int32_t bytes = keys * entry;
    if (bytes > room) room = std::max(bytes, room < full ? std::min(2 * room, full) : room + room / 4);
  }
  // The new entries' bytes are AppendKeys' to write: only the room past them is zero-filled.
  if (room != Room()) FitRoom(room, (first + count) * entry);
  number_of_keys_ = static_cast<uint16_t>(first + count);
  SetSizeAnnounced(number_of_keys_ * entry);
  // AdjustKeyCompression after each insert on an uncompressed leaf (CountAppended's on a compressed one).
  if (!IsCompressedLeaf()) compressed_size_ = 0;
  return Buffer() + static_cast<size_t>(first) * static_cast<size_t>(entry);
}

void TZODAVEPage::UpdateKey(const uint8_t* new_key, int32_t key_counter) {
  // A key changes in place: the write mark keeps its old bytes rather than copying the page.
  uint8_t* at = Entry(key_counter);
  if (MarkCopyDue()) file_.KeepMarkBytes(*this, static_cast<int32_t>(at - Buffer()), key_size_);
  SetIsDirty(true);
  std::memcpy(at, new_key, key_size_);
}

void TZODAVEPage::DeleteKey(int32_t& key_counter) {
  const int32_t entry = EntrySize();
  uint8_t* at = Entry(key_counter);
  if (MarkCopyDue()) {
    if (IsCompressedLeaf() || key_counter < 1 || key_counter > number_of_keys_) {
      WillChange();
    } else {
      // The write mark keeps the entry and where it stood (putting it back undoes the deletion) instead of the page.
      TZODAVEMarkedChange deleted;
      deleted.number = Number();
      deleted.kind = kEntryDeleted;
      deleted.offset = key_counter;
      deleted.length = entry;
      file_.KeepMarkChangeSaving(deleted, at, entry);
    }
  }
  SetIsDirty(true);
  const size_t after = static_cast<size_t>(number_of_keys_ - key_counter) * entry;
  std::memmove(at, at + entry, after);
  --number_of_keys_;
  // ResizeEntries' way, taken here where it only sets the size: fewer bytes in a room that is kept.
  const int32_t bytes = number_of_keys_ * entry;
  const int32_t room = Room();
  if (bytes <= room && (room <= kRoomAlwaysKept || bytes >= room / 2)) {
    SetSizeAnnounced(bytes);
  } else {
    ResizeEntries(bytes, RoomRule::kFitUnderHalf);
  }
  key_counter = std::min<int32_t>(key_counter, number_of_keys_);
}

void TZODAVEPage::SetRecordNumber(int32_t key_counter, int32_t value) {
  if (number_of_keys_ == 0) return;
  uint8_t* at = Entry(key_counter) + key_size_ + kRecordNumberOffset;
  if (MarkCopyDue()) file_.KeepMarkBytes(*this, static_cast<int32_t>(at - Buffer()), 4);
  PutLittleEndian<int32_t>(at, value);
  SetIsDirty(true);
}

void TZODAVEPage::AppendRecordNumbers(int32_t from, int32_t to, std::vector<int32_t>& into) const {
  if (to < from || number_of_keys_ == 0) return;
  const auto stride = static_cast<size_t>(EntrySize());
  const uint8_t* at = Entry(from) + key_size_ + kRecordNumberOffset;
  const size_t first = into.size();
  into.resize(first + static_cast<size_t>(to - from) + 1);
  for (auto out = into.begin() + static_cast<std::ptrdiff_t>(first); out != into.end(); ++out, at += stride) {
    *out = GetLittleEndian<int32_t>(at);
  }
}

int32_t TZODAVEPage::GetLowerKeyCount(int32_t key_counter) const {
  if (!IsUpperPage()) return 1;
  if (number_of_keys_ == 0) return 0;
  return GetLittleEndian<int32_t>(Entry(key_counter) + key_size_ + kLowerCountOffset);
}

void TZODAVEPage::SetLowerKeyCount(int32_t key_counter, int32_t value) {
  if (!IsUpperPage() || no_key_statistics_ || number_of_keys_ == 0) return;
  // A count changes in place: the write mark keeps its four bytes rather than copying the page.
  uint8_t* at = Entry(key_counter) + key_size_ + kLowerCountOffset;
  if (MarkCopyDue()) file_.KeepMarkBytes(*this, static_cast<int32_t>(at - Buffer()), 4);
  PutLittleEndian<int32_t>(at, value);
  SetIsDirty(true);
}

// A count one up or down is SetLowerKeyCount of GetLowerKeyCount's answer moved by one, read and written in place:
// only an upper page with key statistics and keys holds counts to change (a leaf's answer, 1, is not stored), and
// the write mark keeps the four bytes as SetLowerKeyCount keeps them, also when the count stays (saturated).
void TZODAVEPage::IncLowerKeyCount(int32_t key_counter) {
  if (!IsUpperPage() || no_key_statistics_ || number_of_keys_ == 0) return;
  uint8_t* at = Entry(key_counter) + key_size_ + kLowerCountOffset;
  if (MarkCopyDue()) file_.KeepMarkBytes(*this, static_cast<int32_t>(at - Buffer()), 4);
  PutLittleEndian<int32_t>(at, SaturatedKeyCount(int64_t{GetLittleEndian<int32_t>(at)} + 1));
  SetIsDirty(true);
}

void TZODAVEPage::DecLowerKeyCount(int32_t key_counter) {
  if (!IsUpperPage() || no_key_statistics_ || number_of_keys_ == 0) return;
  uint8_t* at = Entry(key_counter) + key_size_ + kLowerCountOffset;
  if (MarkCopyDue()) file_.KeepMarkBytes(*this, static_cast<int32_t>(at - Buffer()), 4);
  PutLittleEndian<int32_t>(at, SaturatedKeyCount(int64_t{GetLittleEndian<int32_t>(at)} - 1));
  SetIsDirty(true);
}

int32_t TZODAVEPage::GetTotalLowerKeyCount() const {
  if (!IsUpperPage()) return number_of_keys_;
  return SaturatedKeyCount(LowerKeyCountsBefore(*this, number_of_keys_ + 1));
}

int32_t TZODAVEPage::GetPageKeyCount(int32_t key_counter) const {
  if (!IsUpperPage()) return key_counter - 1;
  return SaturatedKeyCount(LowerKeyCountsBefore(*this, key_counter));
}

int64_t LowerKeyCountsBefore(const TZODAVEPage& page, int32_t position) {
  if (!page.IsUpperPage()) return int64_t{position} - 1;
  const int32_t entries = std::min<int32_t>(position - 1, page.NumberOfKeys());
  if (entries < 1) return 0;
  // The counts lie at the same offset of every entry, the entries back to back from the first key.
  const auto stride = static_cast<size_t>(page.EntrySize());
  const uint8_t* count = page.GetKey(1) + page.KeySize() + kLowerCountOffset;
  int64_t total = 0;
  for (int32_t k = 0; k < entries; ++k, count += stride) total += GetLittleEndian<int32_t>(count);
  return total;
}

void TZODAVEPage::ResizeEntries(int32_t bytes, RoomRule rule) {
  const int32_t room = Room();
  if (bytes > room) {
    // Doubling up to a full page's entries (and the one that overflows it), then by a quarter (a compressed leaf
    // holds more entries than that): each entry moves a few times while the page fills.
    const int32_t full = (GetMaximumKeys() + 1) * EntrySize();
    FitRoom(std::max(bytes, room < full ? std::min(2 * room, full) : room + room / 4));
  }
  SetSizeAnnounced(bytes);
  if (room <= kRoomAlwaysKept) return;
  // Entries deleted one by one give room back only below half of it, so that inserts and deletes taking turns on
  // a page never move its entries back and forth (an insert doubles the room again); entries set all at once (the
  // halves of a split, a merge) give it back below three quarters, which the half kept by a split page is.
  // A page keeps room for one entry, so that its bytes stay an allocation once they were one.
  if ((rule == RoomRule::kFitUnderHalf && bytes < room / 2) ||
      (rule == RoomRule::kFitUnderThreeQuarters && bytes < room / 4 * 3)) {
    FitRoom(std::max(bytes, EntrySize()));
  }
}

int32_t TZODAVEPage::GetMaximumKeys() const {
  const int32_t per_entry = IsUpperPage() && !no_key_statistics_ ? key_size_ + 8 : key_size_ + 4;
  return file_.GetBufferSize() / per_entry;
}

bool TZODAVEPage::PageDataOverflowed() const {
  if (IsCompressedLeaf()) return compressed_size_ > file_.GetBufferSize();
  return number_of_keys_ > GetMaximumKeys();
}

uint8_t TZODAVEPage::DuplicateCount(int32_t key_counter) const {
  return CarriesCounts() ? Entry(key_counter)[key_size_ + kDuplicateOffset] : 0;
}

uint8_t TZODAVEPage::TrailingCount(int32_t key_counter) const {
  return CarriesCounts() ? Entry(key_counter)[key_size_ + kTrailingOffset] : 0;
}

void TZODAVEPage::SetCounts(int32_t key_counter, uint8_t d, uint8_t t) {
  WillChange();
  uint8_t* entry = Entry(key_counter);
  entry[key_size_ + kDuplicateOffset] = d;
  entry[key_size_ + kTrailingOffset] = t;
}

int32_t TZODAVEPage::EntryDiskSize(int32_t key_counter) const {
  if (IsUpperPage()) return no_key_statistics_ ? key_size_ + 4 : key_size_ + 8;
  const int32_t d = DuplicateCount(key_counter);
  const int32_t t = TrailingCount(key_counter);
  switch (key_compression_type_) {
    case icDuplicateByte: return key_size_ - d + 5;
    case icTrailingByte: return key_size_ - t + 5;
    case icFull: return key_size_ - d - t + 6;
    default: return key_size_ + 4;
  }
}

uint8_t TZODAVEPage::TrailingZeros(int32_t key_counter, int32_t d) const {
  const uint8_t* key = Entry(key_counter);
  if (key_unique_) {
    if (key_size_ - d <= 0) return 0;
    return static_cast<uint8_t>(CountTrailingZeroBytes(key + key_size_ - 1, static_cast<uint16_t>(key_size_ - d)));
  }
  if (!SplitsIdentity(d)) return 0;
  return static_cast<uint8_t>(CountTrailingZeroBytes(key + key_size_ - 5, static_cast<uint16_t>(key_size_ - d - 4)));
}

uint8_t TZODAVEPage::SharedWithPrevious(int32_t key_counter, int32_t previous) const {
  if (previous < 1) return 0;
  return static_cast<uint8_t>(CountDuplicateBytes(Entry(previous), Entry(key_counter), key_size_));
}

void TZODAVEPage::AddCompressedSize(int32_t delta) {
  WillChange();
  compressed_size_ = static_cast<uint16_t>(compressed_size_ + delta);
}

void TZODAVEPage::AdjustKeyCompression(int32_t key_counter, bool inserted, bool keep_size) {
  if (!IsCompressedLeaf()) {
    if (compressed_size_ != 0) {
      WillChange();
      compressed_size_ = 0;
    }
    return;
  }
  WillChange();
  const int32_t a = key_counter;
  const auto change = [&](int32_t delta) {
    if (!keep_size) AddCompressedSize(delta);
  };
  // Recounts entry `e` against entry `previous` (0: none).
  const auto recount = [&](int32_t e, int32_t previous) {
    const uint8_t d = key_compression_type_ == icTrailingByte ? 0 : SharedWithPrevious(e, previous);
    const uint8_t t = key_compression_type_ == icDuplicateByte ? 0 : TrailingZeros(e, d);
    SetCounts(e, d, t);
  };
  const bool has_next = a < number_of_keys_;
  if (inserted) {
    recount(a, a - 1);
    change(EntryDiskSize(a));
    if (has_next && key_compression_type_ != icTrailingByte) {
      change(-EntryDiskSize(a + 1));
      recount(a + 1, a);
      change(EntryDiskSize(a + 1));
    }
  } else {
    change(-EntryDiskSize(a));
    if (has_next && key_compression_type_ != icTrailingByte) {
      change(-EntryDiskSize(a + 1));
      recount(a + 1, a - 1);
      change(EntryDiskSize(a + 1));
    }
  }
  SetIsDirty(true);
}

void TZODAVEPage::RecalcCompressedSize() {
  WillChange();
  int32_t total = 0;
  if (IsCompressedLeaf() && number_of_keys_ > 0) {
    // EntryDiskSize summed: every entry's full size less the counts its compression leaves out.
    int32_t duplicates = 0;
    int32_t trailing = 0;
    const uint8_t* counts = Entry(1) + key_size_ + kDuplicateOffset;
    const auto step = static_cast<size_t>(EntrySize());
    for (int32_t k = 1; k <= number_of_keys_; ++k, counts += step) {
      duplicates += counts[0];
      trailing += counts[kTrailingOffset - kDuplicateOffset];
    }
    const int32_t keys = number_of_keys_;
    switch (key_compression_type_) {
      case icDuplicateByte: total = keys * (key_size_ + 5) - duplicates; break;
      case icTrailingByte: total = keys * (key_size_ + 5) - trailing; break;
      case icFull: total = keys * (key_size_ + 6) - duplicates - trailing; break;
      default: total = keys * (key_size_ + 4); break;
    }
  }
  compressed_size_ = static_cast<uint16_t>(total);
}

void TZODAVEPage::DecodeFrom(const uint8_t* disk_form) {
  WillChange();
  const int32_t page_size = file_.GetIOBlockSize();
  const int32_t payload_size = file_.GetBufferSize();
  std::vector<uint8_t> plain(disk_form, disk_form + page_size);
  if (file_.TableEncrypted()) file_.Owner().Decrypt(plain.data(), page_size);
  const uint8_t page_type = plain[0];
  const uint16_t keys = GetLittleEndian<uint16_t>(plain.data() + 1);
  const uint8_t* payload = plain.data() + kPageHeaderSize;
  const bool upper = page_type == kRootUpperPage || page_type == kUpperPage;
  const int32_t k = key_size_;
  const int32_t entry = EntrySizeOf(page_type);

  // Entries are built apart and taken over only when the whole payload was sound.
  std::vector<uint8_t> entries;
  if (page_type == kTextDataPage) {
    entries.assign(payload, payload + payload_size);
  } else if (keys > 0) {
    if (k > kMaxKeySize) file_.RaiseTableError(ZODAVE_INDEXCORRUPT);
    entries.assign(static_cast<size_t>(keys) * entry, 0);
    int32_t pos = 0;
    // Takes `count` payload bytes, or raises when they lie beyond the payload.
    const auto take = [&](int32_t count) {
      if (count < 0 || pos + count > payload_size) file_.RaiseTableError(ZODAVE_INDEXCORRUPT);
      const uint8_t* from = payload + pos;
      pos += count;
      return from;
    };
    const uint8_t compression = upper ? icNone : key_compression_type_;
    for (int32_t e = 0; e < keys; ++e) {
      uint8_t* out = entries.data() + static_cast<size_t>(e) * entry;
      const uint8_t* previous = e > 0 ? out - entry : nullptr;
      if (upper) {
        const int32_t bytes = no_key_statistics_ ? k + 4 : k + 8;
        std::memcpy(out, take(bytes), static_cast<size_t>(bytes));
        continue;
      }
      int32_t d = 0;
      int32_t t = 0;
      if (compression == icDuplicateByte || compression == icFull) d = *take(1);
      if (compression == icTrailingByte || compression == icFull) t = *take(1);
      if (e == 0) d = 0;
      const bool split = !key_unique_ && k - d >= 5;
      if (d > k || t > k || d + t > k || t > (split ? k - d - 4 : k - d)) file_.RaiseTableError(ZODAVE_INDEXCORRUPT);
      if (d > 0) std::memcpy(out, previous, static_cast<size_t>(d));
      const int32_t stored = k - d - t - (split ? 4 : 0);
      std::memcpy(out + d, take(stored), static_cast<size_t>(stored));
      // The t zero bytes are already there (the area starts zeroed).
      if (split) std::memcpy(out + k - 4, take(4), 4);
      std::memcpy(out + k, take(4), 4);
      if (compression != icNone) {
        out[k + kDuplicateOffset] = static_cast<uint8_t>(d);
        out[k + kTrailingOffset] = static_cast<uint8_t>(t);
      }
    }
  }

  page_type_ = page_type;
  number_of_keys_ = keys;
  left_number_ = GetLittleEndian<int32_t>(plain.data() + 3);
  right_number_ = GetLittleEndian<int32_t>(plain.data() + 7);
  compressed_size_ = GetLittleEndian<uint16_t>(plain.data() + 11);
  if (page_type == kTextDataPage) {
    AllocateBuffer();
  } else {
    ResizeEntries(keys * entry, RoomRule::kFitUnderHalf);
  }
  if (!entries.empty()) std::memcpy(Buffer(), entries.data(), std::min(entries.size(), static_cast<size_t>(Size())));
}

void TZODAVEPage::EncodeTo(uint8_t* disk_form) {
  const int32_t page_size = file_.GetIOBlockSize();
  const int32_t payload_size = file_.GetBufferSize();
  // Written in place: the page's plain form, enciphered at the end.
  uint8_t* plain = disk_form;
  plain[0] = page_type_;
  PutLittleEndian<uint16_t>(plain + 1, number_of_keys_);
  PutLittleEndian<int32_t>(plain + 3, left_number_);
  PutLittleEndian<int32_t>(plain + 7, right_number_);
  PutLittleEndian<uint16_t>(plain + 11, compressed_size_);
  uint8_t* payload = plain + kPageHeaderSize;
  const int32_t k = key_size_;
  int32_t pos = 0;
  const auto put = [&](const uint8_t* from, int32_t count) {
    if (pos + count > payload_size) file_.RaiseTableError(ZODAVE_INDEXCORRUPT);
    std::memcpy(payload + pos, from, static_cast<size_t>(count));
    pos += count;
  };
  if (page_type_ == kTextDataPage) {
    put(Buffer(), std::min(Size(), payload_size));
  } else if (!IsUpperPage() && key_compression_type_ == icNone) {
    // An uncompressed leaf keeps its entries in memory as the disk holds them (the key, its identity bytes within
    // it, and the record number): one copy of them all.
    if (number_of_keys_ > 0) put(Buffer(), number_of_keys_ * EntrySize());
  } else {
    const uint8_t compression = IsUpperPage() ? icNone : key_compression_type_;
    for (int32_t e = 1; e <= number_of_keys_; ++e) {
      const uint8_t* entry = Entry(e);
      if (IsUpperPage()) {
        put(entry, no_key_statistics_ ? k + 4 : k + 8);
        continue;
      }
      const uint8_t d = compression == icDuplicateByte || compression == icFull ? DuplicateCount(e) : 0;
      const uint8_t t = compression == icTrailingByte || compression == icFull ? TrailingCount(e) : 0;
      if (compression == icDuplicateByte || compression == icFull) put(&d, 1);
      if (compression == icTrailingByte || compression == icFull) put(&t, 1);
      const bool split = !key_unique_ && k - d >= 5;
      put(entry + d, std::max(k - d - t - (split ? 4 : 0), 0));
      if (split) put(entry + k - 4, 4);
      put(entry + k, 4);
    }
  }
  // The rest of the page is zero.
  std::memset(payload + pos, 0, static_cast<size_t>(page_size - kPageHeaderSize - pos));
  if (file_.TableEncrypted()) file_.Owner().Encrypt(plain, page_size);
}

}  // namespace orvelle::db
