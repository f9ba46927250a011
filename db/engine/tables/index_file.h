// TZODAVEIndexFile: the index file of a table: its header, the definitions of its 32 index positions and the pages
// of their B+-trees (index_page.h), cached by the block cache (files/buffered_file.h).
//
//   file offset                          length           contents
//   0                                    512              header (one cipher unit when the table is encrypted)
//   512                                  24,576           index definitions of positions 0 .. 31, 768 bytes each
//                                                         (definitions/index_definition.h); one cipher unit
//   25,088 + (N - 1) x IndexPageSize     IndexPageSize    page N, 1 .. NextEndingPage - 1; one cipher unit each
//
// Header, little-endian:
//
//   offset  width  field           meaning
//   0       25     prefix          tables/file_prefix.h (update stamp, version 6, signature digest)
//   25      4      NextFreePage    head of the free-page chain (linked through RightNumber), 0 when empty
//   29      4      NextEndingPage  number the next appended page gets: pages in the file + 1
//   33      1      IndexCount      secondary indexes, 0 .. 30
//   34      128    RootPages       32 page numbers: each position's root page, 0 when it has none
//   162     128    DataRootPages   32 page numbers: only 31 is used (the full-text parameter chain)
//   290     1      IsDirty         1 when a change caused the write; read back as 0
//   291     221    (zero)
//
// Positions: 0 the primary index, 1 .. IndexCount the secondary ones, 31 the full-text index; the slots in between
// are zero in the file. IndexPageSize and the encryption flag are the table's, from its data file.
//
// Errors carry the table's and the database's names: 8965 for a page number below 1, a page the disk did not
// deliver or a damaged page, 9479 table full, 12035/12036 version and signature, 8961 for more than 30 secondary
// indexes, an index page size outside 1,024 .. 16,384 and from the header check (index_header_check.cpp).
//
// Thread safety: used under the table's locks; header and definitions are read and written inside the shared
// file's section.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <span>
#include <string_view>

#include "db/engine/definitions/index_definition.h"
#include "db/engine/files/buffered_file.h"
#include "db/engine/tables/file_prefix.h"

namespace orvelle::db {

class TZODAVEDataFile;

inline constexpr int64_t kIndexFileHeaderSize = 25088;
inline constexpr int32_t kIndexDefinitionAreaSize = 24576;

struct TZODAVEIndexHeader {
  TZODAVEFilePrefix Prefix{};
  int32_t NextFreePage = 0;
  int32_t NextEndingPage = 0;
  uint8_t IndexCount = 0;
  std::array<int32_t, kIndexPositions> RootPages{};
  std::array<int32_t, kIndexPositions> DataRootPages{};
  bool IsDirty = false;
};

inline constexpr int32_t kIndexHeaderBytes = 512;

// The header's 512 bytes (layout above), plain. The upgrade of old tables writes a new index file with it.
std::array<uint8_t, kIndexHeaderBytes> PackIndexHeader(const TZODAVEIndexHeader& header);

class TZODAVEIndexFile : public TZODAVEBufferedFile {
 public:
  // REQUIRES: engine, owner and data_file (the table's, for its page size, encryption and fields) outlive the file.
  TZODAVEIndexFile(TZODAVEEngineManager& engine, TZODAVEBufferedFileOwner& owner, TZODAVEDataFile& data_file);
  ~TZODAVEIndexFile() override;

  // Raises 8961 for a page size outside 1,024 .. 16,384; opens, reads and checks the header (version, signature,
  // at most 30 secondary indexes), reads the definitions and sizes the cache.
  void OpenFile() override;
  // Creates the file with a new header (version 6, the engine's signature, NextEndingPage 1, dirty) and zeroed
  // definitions.
  void CreateFile() override;
  // Zeroes the definitions, then closes as the buffered file does.
  void CloseFile() override;

  // --- The block cache's answers ---
  std::unique_ptr<TZODAVEBuffer> CreateBuffer() override;
  [[noreturn]] void RaiseBufferCorrupt() override;
  void CheckAppendSize() override;
  void IncIOBlocksUsed() override;
  int32_t GetMaxBuffers() const override;
  int32_t GetReadAheadBufferCount() const override { return 1; }
  int32_t GetIOBlockSize() const override;
  int32_t GetBufferSize() const override { return GetIOBlockSize() - 13; }
  // A page's encode walks its keys: a commit's journal takes its old bytes from the disk form instead.
  bool KeepsDiskForms() const override { return true; }
  // Every change of a page goes through its members, which announce it (TZODAVEBuffer::WillChange).
  bool DefersMarkCopies() const override { return true; }
  int64_t GetHeaderSize() const override { return kIndexFileHeaderSize; }
  // Final: the table manager reads it without a virtual call, once or more for every record and page lent.
  int32_t GetIOBlocksUsed() const final { return BlocksCounted(header_.NextEndingPage); }
  int32_t GetLastUpdateStamp() const override { return header_.Prefix.UpdateStamp; }
  int32_t GetMRUBuffers() const override { return 2; }
  int32_t GetBufferExpand() const override { return 4; }

  // --- Header ---
  void ReadHeader() override;
  // When forced or dirty: stamp + 1, header written (enciphered when encrypted), table written to; true when
  // written.
  bool WriteHeader(bool force_header) override;
  void UpdateHeaderStamp() override;
  // UpdateHeaderStamp `times` times over (times >= 1): the stamp raised by `times`, wrapping as the single steps do.
  void AdvanceHeaderStamp(int32_t times);
  // Cuts the file after the definitions; stamp 0, version 6, no pages, empty free chain, every root 0, dirty. The
  // definitions stay.
  void ClearHeader() override;
  bool CheckForChanges() override;
  // The write mark's copy of the header (buffered_file.h); the restore swaps it back without allocating.
  void SaveHeaderImage() override { header_image_ = header_; }
  void RestoreHeaderImage() noexcept override { std::swap(header_, header_image_); }
  const TZODAVEIndexHeader& Header() const { return header_; }
  bool HeaderIsDirty() const { return header_.IsDirty; }
  // The 512 header bytes as written.
  std::array<uint8_t, 512> GetHeader() const;

  // A remote table's header and definitions (positions 0 .. IndexCount, then 31, as the server sends them): 15002
  // for more than 30 secondary indexes, a definition count that does not match, or a key beyond kMaxKeySize bytes
  // or kMaxKeyFields fields. Nothing changes on an error.
  void UnpackStaticTableInfo(const std::array<uint8_t, 512>& header,
                             std::span<const TZODAVEIndexDefinition> definitions);

  // --- Header check and repair (index_header_check.cpp) ---
  // Raises 8961 at the first failed rule: the free pointer, each index's name, key fields (against the data
  // file's fields), counted key size and root pointers, and the full-text slot.
  void CheckHeader();
  // Walks the same rules, logging one line per finding through the cursor (when given); unless verify_only, puts
  // names, key fields, key sizes and the full-text slot right, deletes the indexes whose key cannot be, and marks
  // version 6 and header and definitions dirty. Root pointers are reported, never changed. True when nothing was
  // found. The caller writes header and definitions.
  bool RepairHeader(TZODAVEBufferCursor* cursor, bool verify_only);

  // --- Definitions ---
  // Reads the definition area (deciphered as one unit): positions 0 .. IndexCount and 31.
  void ReadIndexDefinitions();
  // When forced or changed: writes positions 0 .. IndexCount and 31 into a zeroed area (enciphered as one unit),
  // flushing when the session forces it; true when written.
  bool WriteIndexDefinitions(bool force);
  bool IndexesAreDirty() const { return indexes_are_dirty_; }
  // The definitions are written with the next flush (an index rebuilt from the records).
  void MarkIndexesDirty() { indexes_are_dirty_ = true; }
  uint8_t GetIndexCount() const { return header_.IndexCount; }
  void SetIndexCount(uint8_t value);
  // True when position 0 is keyed on RecordID.
  bool GetAutoPrimaryIndex() const;
  // REQUIRES: 0 <= index_pos < 32.
  const TZODAVEIndexDefinition& GetIndexDefinition(int32_t index_pos) const { return definitions_.at(index_pos); }
  // Copies name, key size and flags, compression, key fields and their directions; IndexChanged false; root 0;
  // header and definitions dirty.
  void SetIndexDefinition(int32_t index_pos, const TZODAVEIndexDefinition& buffer);
  // Copies name, key fields and their directions only; definitions dirty.
  void UpdateIndexDefinition(int32_t index_pos, const TZODAVEIndexDefinition& buffer);
  // Position 0 := the definition (empty name, unique). Raises 9993 when a declared primary index exists, 9487 for
  // more than 128 key fields, 12292 for a BLOB key field; nothing changes on an error.
  void AddPrimaryIndex(const TZODAVEIndexDefinition& new_index_definition);
  // Position IndexCount + 1 := the definition. Raises 9487 (30 indexes already, more than 128 key fields), 10010
  // (empty name), 10022 (bad first character), 10027 (name taken), 12292 (BLOB key field); nothing changes on an
  // error.
  void AddSecondaryIndex(const TZODAVEIndexDefinition& new_index_definition);
  // With adjust and a position 1 .. 30: the later definitions and their root pages move down one, position 30 is
  // emptied and IndexCount - 1. Otherwise the position loses its root page, and position 0 becomes the automatic
  // primary index (unless it is already). Header and definitions dirty. The caller frees the pages.
  void DeleteIndex(int32_t index_pos, bool adjust_index_definitions);
  // Whether a position 0 .. IndexCount has that name, compared without regard to case.
  bool IndexExists(std::string_view new_name) const;

  // --- Pages ---
  int32_t GetRootPageNumber(int32_t index_pos) const { return header_.RootPages.at(index_pos); }
  void SetRootPageNumber(int32_t index_pos, int32_t value);
  int32_t GetDataRootPageNumber(int32_t index_pos) const { return header_.DataRootPages.at(index_pos); }
  void SetDataRootPageNumber(int32_t index_pos, int32_t value);
  // The head of the free chain, else NextEndingPage.
  int32_t GetNextFreePageNumber() const;
  void SetNextFreePageNumber(int32_t value);
  // 0, or 1 .. NextEndingPage - 1.
  bool ValidPageNumber(int32_t page) const;
  bool TableEncrypted() const;

 private:
  template <typename T>
  void SetHeaderValue(T& field, T value) {
    if (field != value) {
      field = value;
      header_.IsDirty = true;
    }
  }
  // Raises an error naming the table, its database, the index and (when given) the field.
  [[noreturn]] void RaiseIndexError(uint16_t error_code, std::string_view index_name,
                                    std::string_view field_name = {}) const;
  // A BLOB key field's number, or 0 when there is none.
  uint16_t BlobKeyField(const TZODAVEIndexDefinition& definition) const;
  // Copies the fields SetIndexDefinition and AddSecondaryIndex take over.
  static void TakeDefinition(TZODAVEIndexDefinition& target, const TZODAVEIndexDefinition& source);

  TZODAVEDataFile& data_file_;                                      // The table's data file (borrowed).
  TZODAVEIndexHeader header_;                                       // The header in memory.
  TZODAVEIndexHeader header_image_;                                 // The write mark's copy of header_.
  std::array<TZODAVEIndexDefinition, kIndexPositions> definitions_;  // Positions 0 .. 31.
  bool indexes_are_dirty_ = false;                                  // Definitions changed since read or written.
};

}  // namespace orvelle::db
