// Records written and deleted through a cursor's storage operations, for tests that need filled tables before the
// cursor's own record writes exist: a slot from the free record chain, the record bytes, the record count, and the
// record's key in every index (primary and secondary; not the full-text index).
//
// Usage (an open cursor; an exclusive one, or a shared one that takes the table's write lock per call):
//   engine_testing::RecordWriter writer(cursor);
//   std::vector<uint8_t> record = writer.NewRecord();
//   cursor.PutField(1, record.data(), value);
//   const int32_t number = writer.Write(record);   // RecordID 0 gets the table's next RecordID
//   writer.Modify(number, record);               // the same slot, the same RecordID
//   writer.Delete(number);
// The writer does not check unique indexes (tests that want the key violation ask KeyExists themselves). A shared
// cursor's writes are flushed before the write lock is given back, so other processes see them; an exclusive
// cursor's stay in the caches until Flush or the close. The cursor's active index is restored after each call;
// its position is not touched (the next navigation finds the change).
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/errors/error_codes.h"

namespace orvelle::db::engine_testing {

class RecordWriter {
 public:
  // REQUIRES: cursor is open on a local table and outlives the writer.
  explicit RecordWriter(TZODAVECursor& cursor) : cursor_(cursor) {}

  // An empty record buffer of the cursor (RecordSize bytes, every field null).
  std::vector<uint8_t> NewRecord() const { return std::vector<uint8_t>(static_cast<size_t>(cursor_.RecordSize()), 0); }

  // Writes the record into a slot of the free record chain and inserts its keys; returns the slot's number.
  // REQUIRES: record holds RecordSize bytes.
  int32_t Write(std::span<const uint8_t> record) {
    WriteScope scope(cursor_);
    std::vector<uint8_t> buffer(record.begin(), record.end());
    TZODAVECursor::PutRecordStatus(buffer.data(), kRecordActive);
    if (TZODAVECursor::GetRecordID(buffer.data()) == 0) {
      TZODAVECursor::PutRecordID(buffer.data(), cursor_.NextRecordID());
    }
    TZODAVERecord* slot = cursor_.AllocateRecord();
    const int32_t number = slot->OriginalNumber();
    std::memcpy(slot->Buffer(), buffer.data(), buffer.size());
    slot->SetOriginalNumber(number);
    slot->SetIsDirty(true);
    cursor_.PutRecord(slot);
    cursor_.IncRecordCount();
    ForEachIndex(buffer.data(), [&](const uint8_t* key) { cursor_.InsertKey(key, number); });
    scope.Done();
    return number;
  }

  // Deletes the keys of the record in every index, returns its slot to the free record chain and counts one record
  // less. 8965 from DeleteKey when a key is missing.
  void Delete(int32_t record_number) {
    WriteScope scope(cursor_);
    std::vector<uint8_t> buffer = NewRecord();
    if (!cursor_.ReadRecord(record_number, false, false, kReadDirectionNone, buffer.data()) ||
        TZODAVECursor::GetRecordStatus(buffer.data()) != kRecordActive) {
      cursor_.RaiseCursorError(ZODAVE_KEYORRECDELETED);
    }
    ForEachIndex(buffer.data(), [&](const uint8_t* key) { cursor_.DeleteKey(key); });
    TZODAVERecord* slot = nullptr;
    while (!cursor_.GetRecord(record_number, false, false, kReadDirectionNone, slot)) {
    }
    cursor_.ReleaseRecord(slot);
    cursor_.PutRecord(slot);
    cursor_.DecRecordCount();
    scope.Done();
  }

  // Replaces the live record in slot record_number by record, its keys moved in every index; RecordID 0 keeps the
  // stored one. 8708 when the slot holds no live record.
  void Modify(int32_t record_number, std::span<const uint8_t> record) {
    WriteScope scope(cursor_);
    std::vector<uint8_t> old = NewRecord();
    if (!cursor_.ReadRecord(record_number, false, false, kReadDirectionNone, old.data()) ||
        TZODAVECursor::GetRecordStatus(old.data()) != kRecordActive) {
      cursor_.RaiseCursorError(ZODAVE_KEYORRECDELETED);
    }
    std::vector<uint8_t> buffer(record.begin(), record.end());
    TZODAVECursor::PutRecordStatus(buffer.data(), kRecordActive);
    if (TZODAVECursor::GetRecordID(buffer.data()) == 0) {
      TZODAVECursor::PutRecordID(buffer.data(), TZODAVECursor::GetRecordID(old.data()));
    }
    ForEachIndex(old.data(), [&](const uint8_t* key) { cursor_.DeleteKey(key); });
    TZODAVERecord* slot = nullptr;
    while (!cursor_.GetRecord(record_number, false, false, kReadDirectionNone, slot)) {
    }
    std::memcpy(slot->Buffer(), buffer.data(), buffer.size());
    slot->SetIsDirty(true);
    cursor_.PutRecord(slot);
    ForEachIndex(buffer.data(), [&](const uint8_t* key) { cursor_.InsertKey(key, record_number); });
    scope.Done();
  }

  // Writes every changed page, record and header to the files (a header that did not change stays as it is).
  void Flush() { cursor_.FlushBuffers(/*force_flush=*/true, /*adjust_buffers=*/false, false, false, false); }

 private:
  // The table's write lock for a shared cursor, flushed and given back at the end; the active index restored.
  class WriteScope {
   public:
    explicit WriteScope(TZODAVECursor& cursor) : cursor_(cursor), index_pos_(cursor.IndexPos()) {
      cursor_.WriteLockTable();
    }
    WriteScope(const WriteScope&) = delete;
    WriteScope& operator=(const WriteScope&) = delete;
    // The write finished: a shared cursor flushes before the lock goes.
    void Done() {
      if (!cursor_.Exclusive()) {
        cursor_.FlushBuffers(/*force_flush=*/true, /*adjust_buffers=*/false, false, false, false);
      }
    }
    ~WriteScope() {
      if (cursor_.IndexPos() != index_pos_) cursor_.InternalSetIndexPos(index_pos_);
      cursor_.WriteUnlockTable();
    }

   private:
    TZODAVECursor& cursor_;
    uint8_t index_pos_;  // The active index when the write began.
  };

  // Calls use(key) with the record's key in each index, that index active.
  template <typename Use>
  void ForEachIndex(const uint8_t* record, Use use) {
    std::vector<uint8_t> key(kMaxKeySize, 0);
    for (int32_t pos = 0; pos <= cursor_.IndexCount(); ++pos) {
      cursor_.InternalSetIndexPos(static_cast<uint8_t>(pos));
      std::fill(key.begin(), key.end(), uint8_t{0});
      cursor_.GetKeyValues(record, key.data());
      use(key.data());
    }
  }

  TZODAVECursor& cursor_;  // The cursor written through (borrowed).
};

}  // namespace orvelle::db::engine_testing
