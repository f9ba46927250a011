// TZODAVEDataFile: the data file of a table: its header (data_header.h), its field definitions and its records
// (data_record.h), all records of one length, cached by the block cache (files/buffered_file.h).
//
//   file offset                                   length                contents
//   0                                             512                   header, always plain
//   512                                           768 x FieldCount      field definitions 1 .. FieldCount in field
//                                                                       order (definitions/field_definition_record.h);
//                                                                       one cipher unit when encrypted
//   512 + 768 x FieldCount + (N - 1) x RecLen     RecordLength          record N, 1 .. NextEndingRecord - 1; one
//                                                                       cipher unit each when encrypted
//
// RecordLength = 25 + the sum of (DataSize + 1) over the stored fields (computed fields take no room), rounded up
// to a multiple of 8. Deleted records form a last-in-first-out chain whose head is NextFreeRecord; the file never
// walks it.
//
// Header changes live in memory (IsDirty) until the table flushes: records first (FlushBuffers), then WriteHeader
// and WriteFieldDefinitions; inside a transaction only UpdateHeaderStamp runs until the commit.
//
// Errors carry the table's and the database's names: 12035 older format, 12036 unknown version or signature, 8961
// more than 1,024 fields, 9498 more than 256 BLOB fields, 9477 records above 65,534 bytes, 9479 table full, 8962
// for a block number below 1 or a record the disk did not deliver.
//
// Thread safety: used under the table's locks; the header and definitions are read and written inside the shared
// file's section.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/files/buffered_file.h"
#include "db/engine/tables/data_header.h"
#include "db/lib/expr/engine_params.h"

namespace orvelle::db {

inline constexpr int32_t kMaxFieldCount = 1024;
inline constexpr int32_t kMaxBlobFieldCount = 256;
inline constexpr int32_t kMaxRecordLength = 65534;
// The index page sizes tables are created with.
inline constexpr int32_t kMinIndexPageSize = 1024;
inline constexpr int32_t kMaxIndexPageSize = 16384;
// GetFieldDefinitionByPos and ByNumber: the hidden fields.
inline constexpr uint16_t kRecordIDFieldPos = 65535;
inline constexpr uint16_t kRecordHashFieldPos = 65534;

class TZODAVEDataFile : public TZODAVEBufferedFile {
 public:
  // REQUIRES: engine and owner outlive the file.
  TZODAVEDataFile(TZODAVEEngineManager& engine, TZODAVEBufferedFileOwner& owner);
  ~TZODAVEDataFile() override;

  // --- Open, create, close ---
  // Opens the file, reads and checks the header (version, signature, field count, an index page size of 1,024 ..
  // 16,384 and, with BLOB fields, a BLOB block size of 64 .. 65,536; an encrypted table's digest through the
  // owner), reads the definitions and sizes the cache.
  void OpenFile() override;
  // Creates the file with a new header (version 6, the engine's signature, NextEndingRecord 1, dirty) and no
  // definitions; the creator then sets definitions and header values and writes both.
  void CreateFile() override;
  // Frees the definitions, then closes as the buffered file does.
  void CloseFile() override;

  // --- The block cache's answers ---
  std::unique_ptr<TZODAVEBuffer> CreateBuffer() override;
  [[noreturn]] void RaiseBufferCorrupt() override;
  void CheckAppendSize() override;
  bool AppendsFit(int32_t blocks) const override;
  void IncIOBlocksUsed() override;
  int32_t GetMaxBuffers() const override;
  int32_t GetReadAheadBufferCount() const override;
  int32_t GetIOBlockSize() const override { return header_.RecordLength; }
  int32_t GetBufferSize() const override { return header_.RecordLength; }
  int64_t GetHeaderSize() const override { return kTableHeaderSize + int64_t{768} * header_.FieldCount; }
  // Final: the table manager reads it without a virtual call, once or more for every record and page lent.
  int32_t GetIOBlocksUsed() const final { return BlocksCounted(header_.NextEndingRecord); }
  int32_t GetLastUpdateStamp() const override { return header_.Prefix.UpdateStamp; }
  int32_t GetMRUBuffers() const override { return 4; }
  int32_t GetBufferExpand() const override { return 64; }
  int32_t GetReadAheadBlocks(TZODAVEBufferCursor* cursor, uint8_t direction) override;

  // --- Header ---
  // Reads the 512 header bytes; IsDirty := false.
  void ReadHeader() override;
  // When forced or dirty: stamp + 1, LastUpdated := now, header written, table written to; true when written.
  bool WriteHeader(bool force_header) override;
  // Stamp + 1, dirty, table written to (inside transactions instead of writing).
  void UpdateHeaderStamp() override;
  // UpdateHeaderStamp `times` times over (times >= 1): the stamp raised by `times`, wrapping as the single steps do.
  void AdvanceHeaderStamp(int32_t times);
  // Cuts the file after header and definitions and resets the stamp, the chain, the counters and identities.
  void ClearHeader() override;
  // Re-reads the header: true when the update stamp changed.
  bool CheckForChanges() override;
  // The update stamp and the last-updated time of the header as last read from or written to the file through
  // this object (inside a transaction the stamp in memory runs ahead of the file's).
  int32_t DiskStamp() const { return disk_stamp_; }
  uint64_t DiskTime() const { return disk_time_; }
  // The write mark's copy of the header (buffered_file.h); the restore swaps it back without allocating.
  void SaveHeaderImage() override { header_image_ = header_; }
  void RestoreHeaderImage() noexcept override { std::swap(header_, header_image_); }
  // Verifies the header and the definitions against each other and the file's length (data_header_check.cpp):
  // raises the first failed rule's error (15878 for a locale the system lacks, else 8961). Changes nothing but the
  // recomputed data sizes and decimals of the definitions.
  void CheckHeader();
  // Walks the same rules, logging one line per finding through the cursor (when given); unless verify_only, puts
  // header and definitions right, cuts a partial record off the file and always drops the free chain. True when
  // nothing was found. The caller writes header and definitions.
  bool RepairHeader(TZODAVEBufferCursor* cursor, bool verify_only);
  // Whether records may be read through the definitions as they stand: every field passes the header check's
  // field rules and the record length is theirs (rules 2 and 3 of CheckHeader). A verification reads no record
  // otherwise, and neither does a repair that could not put them right. Recomputes the data sizes as the check does.
  bool RecordsReadable();
  // The record slots the file's length holds after its header: (Size - HS) div RecordLength, at most INT32_MAX;
  // 0 for a record length of 0. Bounds a walk over the slots whatever the header's end counter claims.
  int32_t RecordSlotsInFile();
  const TZODAVEDataHeader& Header() const { return header_; }
  TZODAVEHeaderBytes GetHeader() const { return PackDataHeader(header_); }
  // Sets these header values (the description is cut to 100 bytes when written); dirty.
  void UpdateHeader(int32_t locale_id, uint16_t user_major_version, uint16_t user_minor_version, bool encrypted,
                    const TMD5Digest& digest, std::string_view description, int32_t index_page_size,
                    int32_t blob_block_size, int32_t last_auto_inc_id);

  // --- A remote table (the file is never opened; its server sends what it holds) ---
  // The header and the definitions of a table the server opened: 15002 unless the header's sizes are those a
  // table is created with and the definitions lay out records as the header's length says (RecordsReadable), so
  // that no buffer is sized or indexed from a damaged reply. Nothing changes on an error.
  void UnpackStaticTableInfo(const TZODAVEHeaderBytes& header, std::span<const TZODAVEFieldDefinition> definitions);
  // The counts a cursor state carries: records used, the last auto-increment value, the last update (a day count
  // since 1899-12-30) and the active records.
  void UnpackVariableTableInfo(int32_t physical_records_used, int32_t last_auto_inc_id, double last_updated,
                               int32_t record_count);

  // --- Field definitions ---
  // A new table's definitions: counts BLOB fields (9498 beyond 256) and computes RecordLength (9477 above
  // 65,534). On an error nothing changes.
  void SetFieldDefinitions(std::span<const TZODAVEFieldDefinition> definitions);
  // Reads the stored definitions (deciphered as one unit when encrypted).
  void ReadFieldDefinitions();
  // Writes them when they changed (enciphered as one unit when encrypted), flushing when the session forces it:
  // true when written.
  bool WriteFieldDefinitions();
  // 65535: RecordID, 65534: RecordHash, else position 1 .. FieldCount; null for any other position. A listed field
  // is answered here (every read and write of a column asks), the hidden fields and the misses out of line.
  TZODAVEFieldDefinition* GetFieldDefinitionByPos(uint16_t field_index) {
    const std::size_t listed = field_index - std::size_t{1};
    if (listed < definitions_.size() && field_index < kRecordHashFieldPos) return &definitions_[listed];
    return UnlistedFieldDefinitionByPos(field_index);
  }
  // The hidden fields as above, else the first definition with that FieldNum (FieldPos set); null when none.
  TZODAVEFieldDefinition* GetFieldDefinitionByNumber(uint16_t field_num);
  // "RecordID" and "RecordHash" (any case), else the first definition of that name without regard to case
  // (FieldPos set); null when none.
  TZODAVEFieldDefinition* GetFieldDefinitionByName(std::string_view name_of_field);
  // 65535, 65534, or the 1-based position of the named field; 0 when none.
  uint16_t GetFieldNumber(std::string_view name_of_field);
  // Copies FieldNum, FieldName, SubType, Description, Required, Minimum, Maximum and Default into the definition
  // at that position; nothing for a position outside 1 .. FieldCount.
  void UpdateFieldDefinitionByPos(uint16_t field_index, const TZODAVEFieldDefinition& buffer);
  bool FieldsAreDirty() const { return fields_are_dirty_; }

  // --- Header values (setters mark the header dirty only on a change; Inc/Dec always) ---
  int32_t GetRecordCount() const { return header_.RecordCount; }
  void SetRecordCount(int32_t value);
  void IncRecordCount();
  void DecRecordCount();
  uint16_t GetFieldCount() const { return header_.FieldCount; }
  uint16_t GetBlobFieldCount() const { return header_.BlobFieldCount; }
  int32_t GetBlobBlockSize() const { return header_.BlobBlockSize; }
  int32_t GetIndexPageSize() const { return header_.IndexPageSize; }
  int32_t GetLocaleID() const { return header_.LocaleID; }
  uint16_t GetUserMajorVersion() const { return header_.UserMajorVersion; }
  uint16_t GetUserMinorVersion() const { return header_.UserMinorVersion; }
  uint8_t GetVersionNum() const { return header_.Prefix.VersionNum; }
  const std::string& GetDescription() const { return header_.Description; }
  bool Encrypted() const { return header_.Encrypted; }
  // The local time of the last header write as a day count since 1899-12-30.
  double GetLastUpdated() const { return header_.LastUpdated + kLastUpdatedBias; }
  // The head of the free chain, or NextEndingRecord when the chain is empty.
  int32_t GetNextFreeRecordNumber() const;
  void SetNextFreeRecordNumber(int32_t value);
  int32_t GetLastRecordID() const { return header_.LastRecordID; }
  void SetLastRecordID(int32_t value);
  // The next identity (after 2,147,483,647 back to 1); dirty.
  int32_t GetNextRecordID();
  int32_t GetLastAutoIncID() const { return header_.LastAutoIncID; }
  void SetLastAutoIncID(int32_t value);
  int32_t GetLastBlobSignature() const { return header_.LastBlobSignature; }
  void SetLastBlobSignature(int32_t value);
  int32_t GetNextBlobSignature();
  bool HeaderIsDirty() const { return header_.IsDirty; }

  // --- Locks (root/lock_layout.h): one attempt each through LockRegion; never wait, never raise ---
  // The byte of record n (RecordLockByte - n). The number is not checked: callers keep it in 1 .. MaximumNumRecords
  // (record 0 names the byte the file layer keeps for itself, and is refused).
  bool LockRecord(int32_t record);
  bool UnlockRecord(int32_t record);
  // The bytes of records first .. first + count - 1 taken in one call (adjacent bytes), each held as LockRecord
  // holds one: all of them, or none (false) when any is refused. REQUIRES: count > 0.
  bool LockRecords(int32_t first, int32_t count);
  // The bytes of records first .. first + count - 1, each locked by LockRecord, released in one call (adjacent
  // bytes); false, nothing released, unless all of them are held. REQUIRES: count > 0.
  bool UnlockRecords(int32_t first, int32_t count);
  // The bytes of every record number at once: refused while any record byte is held, and the other way round.
  bool LockTable();
  bool UnlockTable();
  // The byte of semaphore k (SemaphoreLockByte - k), independent of record and table locks. The number is not
  // checked: callers keep it in 1 .. 1,024 (semaphore 0 would be record 1,000,000,000's byte).
  bool LockSemaphore(int32_t semaphore);
  bool UnlockSemaphore(int32_t semaphore);
  // The bytes each of these locks takes, [offset, offset + length): what a waiter for its release names
  // (files/lock_waits.h). The numbers are not checked, as above.
  struct LockBytes {
    uint64_t offset = 0;
    uint64_t length = 1;
  };
  LockBytes RecordLockBytes(int32_t record) const;
  LockBytes TableLockBytes() const;
  LockBytes SemaphoreLockBytes(int32_t semaphore) const;

 private:
  // Sets a header field and the dirty flag when the value changes.
  template <typename T>
  void SetHeaderValue(T& field, T value) {
    if (field != value) {
      field = value;
      header_.IsDirty = true;
    }
  }
  // Reads the 512 header bytes into header_.
  void LoadHeader();
  // RepairHeader's steps for one field; `offset` is the running record offset.
  bool RepairField(size_t index, int64_t& offset, TZODAVEBufferCursor* cursor, bool verify_only);
  // A new name for a field whose name another field has: "_" + number + "_" + old name, cut to 60 bytes, with a
  // counter appended while it still clashes.
  std::string UniqueFieldName(size_t index) const;

  // Notes the header's stamp and time as the file holds them (DiskStamp, DiskTime).
  void NoteDiskHeader();
  // GetFieldDefinitionByPos for a position the list's fast way does not answer: the hidden fields, else null.
  TZODAVEFieldDefinition* UnlistedFieldDefinitionByPos(uint16_t field_index);

  TZODAVEDataHeader header_;                           // The header in memory.
  int32_t disk_stamp_ = 0;                             // DiskStamp.
  uint64_t disk_time_ = 0;                             // DiskTime: LastUpdated's bits.
  TZODAVEDataHeader header_image_;                      // The write mark's copy of header_.
  bool fields_are_dirty_ = false;                      // The definitions changed since read or written.
  std::vector<TZODAVEFieldDefinition> definitions_;    // Positions 1 .. FieldCount (index 0 is position 1).
  TZODAVEFieldDefinition record_id_field_;             // The hidden RecordID definition.
  TZODAVEFieldDefinition record_hash_field_;           // The hidden RecordHash definition.
};

}  // namespace orvelle::db
