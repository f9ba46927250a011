/*
 * Gives typed access to one table record held in a buffer, and manages where such objects live.
 * The fields sit at fixed places: the status byte at 0, a number at 1, the ID at 5 and the 16-byte
 * hash at 9. CreateCached builds a record in one of the file's slots or on the heap, and operator
 * delete returns the memory to wherever it came from. DecodeFrom and EncodeTo carry the bytes
 * between their disk form and the plain form the accessors work on.
 */
#include "db/engine/tables/data_record.h"

#include <algorithm>
#include <cstring>

#include "db/engine/tables/data_file.h"
#include "db/lib/base/little_endian.h"

namespace orvelle::db {

TZODAVERecord::TZODAVERecord(TZODAVEDataFile& file) : TZODAVEBuffer(file) {}

TZODAVERecord::TZODAVERecord(TZODAVEDataFile& file, InlineBytes bytes)
    : TZODAVEBuffer(file, InlineRoom{static_cast<int32_t>(bytes.count)}) {}

// The record's bytes start in the base's last word (inline bytes): the class adds no members.
static_assert(sizeof(TZODAVERecord) == sizeof(TZODAVEBuffer));

TZODAVEDataFile& TZODAVERecord::File() const { return static_cast<TZODAVEDataFile&>(BufferedFile()); }

std::unique_ptr<TZODAVERecord> TZODAVERecord::CreateCached(TZODAVEDataFile& file) {
  const InlineBytes bytes{static_cast<std::size_t>(std::max(file.GetBufferSize(), 0))};
  TZODAVEBufferSlots& slots = file.BufferSlots();
  // When the slots cannot take this object size, the record goes to the heap and stays unmarked,
  // which operator delete relies on.
  if (!slots.SetSlotBytes(InlineObjectBytes(sizeof(TZODAVERecord), bytes.count))) {
    return std::unique_ptr<TZODAVERecord>(new (bytes) TZODAVERecord(file, bytes));
  }
  void* slot = slots.Take();
  TZODAVERecord* record = nullptr;
  try {
    record = ::new (slot) TZODAVERecord(file, bytes);
  } catch (...) {
    // A failed constructor leaves no object whose deletion could return the slot, so it is given
    // back here.
    slots.Give(slot);
    throw;
  }
  record->SetInSlot();
  return std::unique_ptr<TZODAVERecord>(record);
}

// A destroying delete runs before the destructor, so the record can still be asked for its slot
// mark and its file.
void TZODAVERecord::operator delete(TZODAVERecord* record, std::destroying_delete_t) {
  if (!record->InSlot()) {
    record->~TZODAVERecord();
    ::operator delete(record);
    return;
  }
  // The file outlives its records; its slots outlive the rest of it.
  TZODAVEBufferSlots& slots = record->BufferedFile().BufferSlots();
  record->~TZODAVERecord();
  slots.Give(record);
}

void TZODAVERecord::SetStatus(uint8_t value) {
  Buffer()[0] = value;
  SetIsDirty(true);
}

// Bytes 1 to 4 also hold OriginalNumber; the status test keeps that from being taken for a chain
// link.
int32_t TZODAVERecord::NextFreeNumber() const {
  return Status() == kRecordDeleted ? GetLittleEndian<int32_t>(Buffer() + 1) : 0;
}

void TZODAVERecord::SetNextFreeNumber(int32_t value) {
  PutLittleEndian<int32_t>(Buffer() + 1, value);
  SetIsDirty(true);
}

int32_t TZODAVERecord::OriginalNumber() const { return GetLittleEndian<int32_t>(Buffer() + 1); }

// Leaves the dirty flag as it was, unlike the other setters.
void TZODAVERecord::SetOriginalNumber(int32_t value) { PutLittleEndian<int32_t>(Buffer() + 1, value); }

int32_t TZODAVERecord::ID() const { return GetLittleEndian<int32_t>(Buffer() + 5); }

void TZODAVERecord::SetID(int32_t value) {
  PutLittleEndian<int32_t>(Buffer() + 5, value);
  SetIsDirty(true);
}

TMD5Digest TZODAVERecord::Hash() const {
  const uint8_t* p = Buffer() + 9;
  return {GetLittleEndian<int32_t>(p), GetLittleEndian<int32_t>(p + 4), GetLittleEndian<int32_t>(p + 8),
          GetLittleEndian<int32_t>(p + 12)};
}

void TZODAVERecord::SetHash(const TMD5Digest& value) {
  uint8_t* p = Buffer() + 9;
  PutLittleEndian<int32_t>(p, value.A);
  PutLittleEndian<int32_t>(p + 4, value.B);
  PutLittleEndian<int32_t>(p + 8, value.C);
  PutLittleEndian<int32_t>(p + 12, value.D);
  SetIsDirty(true);
}

void TZODAVERecord::DecodeFrom(const uint8_t* disk_form) {
  TZODAVEDataFile& file = File();
  const int32_t length = file.GetBufferSize();
  std::memcpy(Buffer(), disk_form, static_cast<size_t>(length));
  if (file.Encrypted()) file.Owner().Decrypt(Buffer(), length);
}

// Enciphers the copy in disk_form, so the record's own buffer stays plain and usable. disk_form
// needs room for GetBufferSize() bytes.
void TZODAVERecord::EncodeTo(uint8_t* disk_form) {
  TZODAVEDataFile& file = File();
  const int32_t length = file.GetBufferSize();
  std::memcpy(disk_form, Buffer(), static_cast<size_t>(length));
  if (file.Encrypted()) file.Owner().Encrypt(disk_form, length);
}

}  // namespace orvelle::db
