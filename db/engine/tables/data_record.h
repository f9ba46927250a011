// TZODAVERecord: a cached record of a data file (data_file.h). Its memory form is the record itself, which also
// serves as the cursors' record buffer:
//
//   offset  width  contents
//   0       1      status: 0 active, 1 deleted (in the free-record chain); cached updates use further values
//   1       4      deleted: the next record of the free-record chain (0 at its end); active: the record's own
//                  number (OriginalNumber), set when the record is allocated or read
//   5       4      RecordID, the record's identity
//   9       16     RecordHash, the MD5 digest the cursor computes over the field contents
//   25      ...    per stored field: a null-indicator byte at its Offset (1 = has a value), then DataSize bytes
//   ...     0-7    zero up to RecordLength (a multiple of 8)
//
// On disk each record of an encrypted table is one cipher unit of RecordLength bytes.
//
// The block cache's records (CreateCached) carry their bytes right behind the object, both in one slot of their
// file's room for records (files/buffer_slots.h), which costs exactly their bytes; the cursors' work records keep
// their bytes in a heap allocation of their own (files/buffer.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "db/engine/files/buffer.h"
#include "db/lib/crypto/md5.h"

namespace orvelle::db {

class TZODAVEDataFile;

inline constexpr int32_t kRecordHeaderSize = 25;
inline constexpr uint8_t kRecordActive = 0;
inline constexpr uint8_t kRecordDeleted = 1;

class TZODAVERecord final : public TZODAVEBuffer {
 public:
  // REQUIRES: file outlives the record.
  explicit TZODAVERecord(TZODAVEDataFile& file);
  // A record whose bytes (the file's record length) are inline (from the object's last word on), the whole in one
  // slot of the file's BufferSlots, or, while slots of another record length are taken (the file was opened again
  // with another length), in one allocation of its own.
  static std::unique_ptr<TZODAVERecord> CreateCached(TZODAVEDataFile& file);

  // The allocation of a record with inline bytes outside the slots, and the ordinary one of the constructor above.
  struct InlineBytes {
    std::size_t count;
  };
  static void* operator new(std::size_t size) { return ::operator new(size); }
  static void* operator new(std::size_t size, InlineBytes bytes) {
    return ::operator new(InlineObjectBytes(size, bytes.count));
  }
  // A record in a slot gives the slot back to its file; any other is freed as allocated.
  static void operator delete(TZODAVERecord* record, std::destroying_delete_t);
  static void operator delete(void* pointer) { ::operator delete(pointer); }
  static void operator delete(void* pointer, InlineBytes /*bytes*/) { ::operator delete(pointer); }

  uint8_t Status() const { return Buffer()[0]; }
  void SetStatus(uint8_t value);
  // The next record of the free chain while the record is deleted, else 0.
  int32_t NextFreeNumber() const;
  void SetNextFreeNumber(int32_t value);
  // Bytes 1-4 as they stand; setting them does not make the record dirty.
  int32_t OriginalNumber() const;
  void SetOriginalNumber(int32_t value);
  int32_t ID() const;
  void SetID(int32_t value);
  TMD5Digest Hash() const;
  void SetHash(const TMD5Digest& value);

 protected:
  // Deciphers the disk form in place when the table is encrypted, then copies it.
  void DecodeFrom(const uint8_t* disk_form) override;
  // Copies the record, then enciphers the copy when the table is encrypted.
  void EncodeTo(uint8_t* disk_form) override;

 private:
  TZODAVERecord(TZODAVEDataFile& file, InlineBytes bytes);

  // The data file: the buffer's owner (a cache holds one record object per record, so it keeps no second reference).
  TZODAVEDataFile& File() const;
};

}  // namespace orvelle::db
