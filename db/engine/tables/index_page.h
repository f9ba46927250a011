// TZODAVEPage: a cached page of an index file (index_file.h): the 13-byte page header and the entries of one
// B+-tree node. On disk a page is IndexPageSize bytes, little-endian:
//
//   offset  width  field           meaning
//   0       1      PageType        0 root upper page, 1 upper page, 2 leaf, 3 root leaf, 4 full-text data page
//   1       2      NumberOfKeys    entries on the page
//   3       4      LeftNumber      left sibling, 0 for none
//   7       4      RightNumber     right sibling; next free page for a free page; next page of a full-text chain
//   11      2      CompressedSize  payload bytes of a compressed leaf's entries; 0 otherwise
//   13      ...    payload         IndexPageSize - 13 bytes (the file's buffer size)
//
// In memory the entries lie back to back, numbered from 1 (KeyCounter). On upper pages and compressed leaves each
// takes KeySize + 10 bytes: the key, the child page (upper page) or record number (leaf), the lower-key count (upper
// pages with key statistics), the duplicate count d and the trailing count t (compressed leaves). An uncompressed
// leaf, which has neither counts nor compression, keeps KeySize + 4 bytes per entry: the key and the record number
// (most entries of a tree are leaf entries). Size is NumberOfKeys x EntrySize,
// except for a full-text data page, whose buffer holds the payload unchanged. A page type that changes the family
// of a page holding entries lays them out again. The entries' heap room follows them: it grows at
// most to a full page's entries while they fit one, and is given back down to the entries when a split or a merge
// leaves them in less than three quarters of it, or deletes or a read in less than half (so the halves of a split
// page do not keep a whole page's room each); Initialize gives it back (a reused buffer starts a page of its own).
//
// Entries on disk, back to back from payload offset 0 (K = KeySize):
//
//   page kind                              bytes      contents in order
//   upper page with key statistics         K + 8      key, child page, lower-key count
//   upper page without key statistics      K + 4      key, child page
//   leaf, compression 0                    K + 4      key, record number
//   leaf, compression 1                    K - d + 5  d, key bytes d .. K - 1, record number
//   leaf, compression 2                    K - t + 5  t, key bytes 0 .. K - t - 1, record number
//   leaf, compression 3                    K-d-t + 6  d, t, key bytes d .. K - t - 1, record number
//
// A key of a non-unique index ends with 4 identity bytes that are always stored: when K - d is 5 or more, the
// stored key bytes stop 4 bytes earlier and the key's last 4 bytes follow them, and t counts the zeros that end
// right before the identity. d is 0 for the first entry; counts never exceed 254.
//
// Reading bounds everything by the payload: a page with keys whose entries do not fit it, whose counts do not fit
// the key, or whose index has a KeySize above 4,106 raises 8965 and leaves the page as it was.
//
// Not thread-safe: used under the table's locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "db/engine/files/buffer.h"
#include "db/lib/base/little_endian.h"

namespace orvelle::db {

class TZODAVEIndexFile;

inline constexpr int32_t kPageHeaderSize = 13;
// The in-memory bytes of an entry besides its key: on upper pages and compressed leaves, and on uncompressed leaves.
inline constexpr int32_t kEntryExtraSize = 10;
inline constexpr int32_t kLeafEntryExtraSize = 4;

// A count for tests and statistics: the entries InsertKey moved up to make room for a new one, on pages of the
// calling thread (keys that arrive in index order move none).
int64_t IndexEntriesShiftedByThread();

// PageType values.
inline constexpr uint8_t kRootUpperPage = 0;
inline constexpr uint8_t kUpperPage = 1;
inline constexpr uint8_t kLeafPage = 2;
inline constexpr uint8_t kRootLeafPage = 3;
inline constexpr uint8_t kTextDataPage = 4;
// Initialize's positions of a page that belongs to no index.
inline constexpr int32_t kNoIndexPos = 128;
inline constexpr int32_t kPhysicalOrderPos = 255;

class TZODAVEPage final : public TZODAVEBuffer {
 public:
  // REQUIRES: file outlives the page.
  explicit TZODAVEPage(TZODAVEIndexFile& file);

  // Zeroes entries and header; takes KeySize, KeyUnique, KeyCompressionType and NoKeyStatistics from the index at
  // definition_pos (kNoIndexPos or kPhysicalOrderPos: KeySize 0, flags false).
  void Initialize(int32_t definition_pos) override;
  // The inherited copy (Size taken over first), the header and the four index values.
  void Copy(const TZODAVEBuffer& to_copy) override;
  // Takes over Number, IsDirty, the header and the four index values of `from`, with room for all its entries, of
  // which only entry key_counter is copied (none when it does not exist): the other entries hold whatever bytes
  // the room held before. For a copy that is read at one entry only (a cursor's position), so that standing on a
  // key does not copy the whole page. The room only grows.
  void CopyHeaderAndEntry(const TZODAVEPage& from, int32_t key_counter);
  // Size := the file's buffer size (full-text data pages).
  void AllocateBuffer();
  // The inherited comparison, the header and the four index values.
  bool SameMemoryForm(const TZODAVEBuffer& other) const override;
  // Also undoes an entry's insertion or deletion that the write mark kept (InsertKey or DeleteKey on a page whose
  // entries carry no compression counts).
  void TakeBackChange(const TZODAVEMarkedChange& change) override;

  // --- Header (setters make the page dirty on a change) ---
  uint8_t PageType() const { return page_type_; }
  void SetPageType(uint8_t value);
  uint16_t NumberOfKeys() const { return number_of_keys_; }
  // Size follows: value x (KeySize + 10).
  void SetNumberOfKeys(uint16_t value);
  int32_t LeftNumber() const { return left_number_; }
  void SetLeftNumber(int32_t value);
  int32_t RightNumber() const { return right_number_; }
  void SetRightNumber(int32_t value);
  uint16_t CompressedSize() const { return compressed_size_; }
  bool IsUpperPage() const { return page_type_ == kRootUpperPage || page_type_ == kUpperPage; }

  uint16_t KeySize() const { return key_size_; }
  // The in-memory bytes of one entry (see the class comment).
  int32_t EntrySize() const { return EntrySizeOf(page_type_); }
  bool KeyUnique() const { return key_unique_; }
  uint8_t KeyCompressionType() const { return key_compression_type_; }
  bool NoKeyStatistics() const { return no_key_statistics_; }

  // --- Entries (KeyCounter 1 .. NumberOfKeys) ---
  // A borrower that writes an entry through the pointer calls WillChange first (buffer.h).
  uint8_t* GetKey(int32_t key_counter) { return Entry(key_counter); }
  const uint8_t* GetKey(int32_t key_counter) const { return Entry(key_counter); }
  // Inserts the KeySize bytes of new_key as entry key_counter + 1 (0: in front); the later entries move up; the
  // new entry's other bytes are zero. key_counter := key_counter + 1. Dirty.
  void InsertKey(const uint8_t* new_key, int32_t& key_counter);
  // InsertKey that also sets the new entry's record number (leaf) or child page (upper page) to `number` and, on an
  // upper page with key statistics, its lower-key count: one change, whose undo under a write mark is the entry's
  // removal. Keys that go behind the last entry move none.
  void InsertEntry(const uint8_t* new_key, int32_t& key_counter, int32_t number, int32_t lower_key_count);
  // A leaf's new last entry: InsertEntry behind the last one, its counts on a compressed leaf taken against the
  // entry before it (AdjustKeyCompression). Returns its key counter. REQUIRES: a leaf; the key sorts after every
  // key the leaf holds (the caller knows it).
  int32_t AppendKey(const uint8_t* new_key, int32_t record_number);
  // AppendKey for each of `entries` in turn (each with a `key` and a `record_number`): the same entries, counts,
  // room and announcements, the entries' room grown once (but on an uncompressed leaf that owes a write mark its
  // copy, where each entry is kept as an insertion).
  // REQUIRES: a leaf; the keys rise and sort after every key the leaf holds.
  template <typename KeyEntry>
  void AppendKeys(std::span<const KeyEntry> entries) {
    if (entries.empty()) return;
    const int32_t first = number_of_keys_ + 1;
    uint8_t* at = AppendRoom(static_cast<int32_t>(entries.size()));
    if (at == nullptr) {
      for (const KeyEntry& entry : entries) AppendKey(entry.key, entry.record_number);
      return;
    }
    const auto entry_size = static_cast<std::size_t>(EntrySize());
    const std::size_t key_size = key_size_;
    const std::size_t extra = entry_size - key_size;
    if (key_size >= sizeof(uint64_t) && key_size <= 2 * sizeof(uint64_t) &&
        (extra == sizeof(int32_t) || (extra >= sizeof(uint64_t) && extra <= 2 * sizeof(uint64_t)))) {
      // A key of 8 to 16 bytes (an integer field and the RecordID, the usual) and the bytes after it, the record
      // number and up to 12 more, each moved by a word at each end, the two overlapping, rather than by a call.
      for (const KeyEntry& entry : entries) {
        uint64_t head = 0;
        uint64_t tail = 0;
        std::memcpy(&head, entry.key, sizeof head);
        std::memcpy(&tail, entry.key + key_size - sizeof tail, sizeof tail);
        std::memcpy(at, &head, sizeof head);
        std::memcpy(at + key_size - sizeof tail, &tail, sizeof tail);
        if (extra != sizeof(int32_t)) {
          constexpr uint64_t kZero = 0;
          std::memcpy(at + key_size, &kZero, sizeof kZero);
          std::memcpy(at + entry_size - sizeof kZero, &kZero, sizeof kZero);
        }
        PutLittleEndian<int32_t>(at + key_size + kRecordNumberOffset, entry.record_number);
        at += entry_size;
      }
    } else {
      for (const KeyEntry& entry : entries) {
        std::memcpy(at, entry.key, key_size);
        std::memset(at + key_size, 0, extra);
        PutLittleEndian<int32_t>(at + key_size + kRecordNumberOffset, entry.record_number);
        at += entry_size;
      }
    }
    if (IsCompressedLeaf()) CountAppended(first);
  }
  // Overwrites the key of an entry. Dirty.
  void UpdateKey(const uint8_t* new_key, int32_t key_counter);
  // Removes the entry; the later ones move down; key_counter := min(key_counter, NumberOfKeys). Dirty.
  void DeleteKey(int32_t& key_counter);
  // Record number (leaf) or child page (upper page); 0 and nothing set on a page without keys.
  int32_t GetRecordNumber(int32_t key_counter) const {
    if (number_of_keys_ == 0) return 0;
    return GetLittleEndian<int32_t>(Entry(key_counter) + key_size_ + kRecordNumberOffset);
  }
  void SetRecordNumber(int32_t key_counter, int32_t value);
  // Appends GetRecordNumber of the entries from .. to, in their order, to `into` (nothing when to < from or the
  // page has no keys). REQUIRES: 1 <= from, to <= NumberOfKeys.
  void AppendRecordNumbers(int32_t from, int32_t to, std::vector<int32_t>& into) const;
  // 1 on a leaf, 0 on a page without keys, else the entry's count.
  int32_t GetLowerKeyCount(int32_t key_counter) const;
  // Only on upper pages with key statistics and keys. Dirty.
  void SetLowerKeyCount(int32_t key_counter, int32_t value);
  void IncLowerKeyCount(int32_t key_counter);
  void DecLowerKeyCount(int32_t key_counter);
  // Leaf: NumberOfKeys; upper page: the sum of the lower-key counts.
  int32_t GetTotalLowerKeyCount() const;
  // The leaf entries before the entry's subtree: key_counter - 1 on a leaf, else the sum of the counts of
  // entries 1 .. key_counter - 1.
  int32_t GetPageKeyCount(int32_t key_counter) const;
  // Entries that fit: buffer size div (KeySize + 8) on upper pages with key statistics, else div (KeySize + 4).
  int32_t GetMaximumKeys() const;
  // Upper pages and uncompressed leaves: NumberOfKeys > GetMaximumKeys; compressed leaves: CompressedSize above
  // the buffer size.
  bool PageDataOverflowed() const;
  // The duplicate and trailing counts of an entry (0 on a page whose entries carry none).
  uint8_t DuplicateCount(int32_t key_counter) const;
  uint8_t TrailingCount(int32_t key_counter) const;

  // Keeps the counts and CompressedSize of a compressed leaf right: after InsertKey (inserted, entry key_counter is
  // the new one) or before DeleteKey (entry key_counter is about to go). keep_size leaves CompressedSize alone.
  // Upper pages and uncompressed leaves: CompressedSize := 0.
  void AdjustKeyCompression(int32_t key_counter, bool inserted, bool keep_size);
  // CompressedSize := the sum of the entries' disk sizes from their counts (0 unless a compressed leaf).
  void RecalcCompressedSize();
  // The disk bytes of an entry from its counts.
  int32_t EntryDiskSize(int32_t key_counter) const;

 protected:
  // Deciphers (when encrypted) and unpacks header and entries. Raises 8965 as the class comment says.
  void DecodeFrom(const uint8_t* disk_form) override;
  // Packs header and entries into IndexPageSize bytes and enciphers them when encrypted. Raises 8965 when the
  // entries do not fit the payload (the tree splits pages before that).
  void EncodeTo(uint8_t* disk_form) override;

 private:
  // The in-memory bytes of an entry of this page's index on a page of type page_type.
  int32_t EntrySizeOf(uint8_t page_type) const {
    const bool upper = page_type == kRootUpperPage || page_type == kUpperPage;
    return key_size_ + (upper || key_compression_type_ != 0 ? kEntryExtraSize : kLeafEntryExtraSize);
  }
  // Whether the entries have the bytes of the lower-key count and the duplicate and trailing counts.
  bool CarriesCounts() const { return EntrySize() - key_size_ == kEntryExtraSize; }
  // The write mark's kind of a kept insertion (TakeBackChange): offset is the new entry's key counter, length its
  // entry size.
  static constexpr uint8_t kEntryInserted = 1;
  // The kind of a kept deletion: offset is the removed entry's key counter, length its entry size, and the entry's
  // bytes are among the mark's saved bytes.
  static constexpr uint8_t kEntryDeleted = 2;
  // When ResizeEntries gives room back: never (an insert), below half of the room (a delete, a read), below three
  // quarters (entries set all at once).
  enum class RoomRule : uint8_t { kGrowOnly, kFitUnderHalf, kFitUnderThreeQuarters };
  // Size := bytes, the entries' room grown or given back as the class comment says. REQUIRES: the change was
  // announced (WillChange or WillChangeAs).
  void ResizeEntries(int32_t bytes, RoomRule rule);
  // InsertKey's work: the entry put in with its key and zero bytes after it, announced to the write mark. Returns
  // the new entry's bytes.
  uint8_t* PutEntry(const uint8_t* new_key, int32_t& key_counter);
  // AppendKeys' room: `count` entries more behind the last one (the room grown as that many inserts grow it, the
  // change announced as AppendKey announces it), dirty, and the first new entry's bytes to fill (key, zeros with
  // the record number); null, with nothing changed, where AppendKey goes another way (an upper page, an
  // uncompressed leaf owing a write mark its copy).
  uint8_t* AppendRoom(int32_t count);
  // The duplicate and trailing counts of a compressed leaf's entries from key_counter `first` to the last, each taken
  // against the entry before it, and CompressedSize grown by their disk sizes: AdjustKeyCompression's insert behind
  // the last entry, entry after entry.
  void CountAppended(int32_t first);
  bool IsCompressedLeaf() const { return !IsUpperPage() && key_compression_type_ != 0; }
  // Whether the key bytes stored for duplicate count d stop before the 4 identity bytes.
  bool SplitsIdentity(int32_t d) const { return !key_unique_ && key_size_ - d >= 5; }
  // The trailing count of an entry's key for duplicate count d.
  uint8_t TrailingZeros(int32_t key_counter, int32_t d) const;
  // The leading bytes the entry shares with the previous one; 0 for the first.
  uint8_t SharedWithPrevious(int32_t key_counter, int32_t previous) const;
  static constexpr size_t kRecordNumberOffset = 0;  // An entry's record number (child page): after the key.
  uint8_t* Entry(int32_t key_counter) { return Buffer() + static_cast<size_t>(key_counter - 1) * EntrySize(); }
  const uint8_t* Entry(int32_t key_counter) const {
    return Buffer() + static_cast<size_t>(key_counter - 1) * EntrySize();
  }
  void SetCounts(int32_t key_counter, uint8_t d, uint8_t t);
  void AddCompressedSize(int32_t delta);
  template <typename T>
  void SetHeaderField(T& field, T value) {
    if (field != value) {
      WillChange();
      field = value;
      SetIsDirty(true);
    }
  }

  TZODAVEIndexFile& file_;            // The index file (borrowed).
  uint8_t page_type_ = 0;             // kRootUpperPage .. kTextDataPage.
  uint16_t number_of_keys_ = 0;       // Entries on the page.
  int32_t left_number_ = 0;           // Left sibling.
  int32_t right_number_ = 0;          // Right sibling or next page of a chain.
  uint16_t compressed_size_ = 0;      // Disk bytes of a compressed leaf's entries.
  uint16_t key_size_ = 0;             // Of the page's index.
  bool key_unique_ = false;           // Of the page's index.
  uint8_t key_compression_type_ = 0;  // Of the page's index.
  bool no_key_statistics_ = false;    // Of the page's index.
};

}  // namespace orvelle::db
