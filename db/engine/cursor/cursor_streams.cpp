// SaveToStream: the cursor's records as a table stream (layout in table_stream.h).
//
// Modes 0 and 1 walk the current view (active index, range, filters) from its beginning; a slot whose status is 1
// (a deleted slot, which physical order without filters reaches) is left out, as the SQL engine and the components
// leave it out. Mode 2 walks every record slot in physical order and writes those whose status is not 0; the active
// index and the range come back, and the filter state is refreshed, however the save ends.
#include <cstdint>
#include <cstring>
#include <vector>

#include "db/engine/cursor/blob_buffer.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/percent_progress.h"
#include "db/engine/cursor/stream_writer.h"
#include "db/engine/cursor/table_stream.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tables/data_record.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/crypto/md5.h"

namespace orvelle::db {

class TZODAVECursor::StreamSaver {
 public:
  StreamSaver(TZODAVECursor& cursor, std::vector<uint8_t>& dest, uint8_t mode)
      : cursor_(cursor),
        mode_(mode),
        writer_(dest, [this] {
          cursor_.RaiseCursorError(ZODAVE_SAVESTREAMERROR,
                                   {.message = "The stream would be larger than 2,147,483,647 bytes"});
        }),
        progress_([this](uint16_t percent) { cursor_.DoProgress(percent); }, cursor.ProgressPercent()),
        record_(static_cast<std::size_t>(cursor.RecordSize()), 0),
        value_(static_cast<std::size_t>(cursor.RecordSize()) + 8, 0) {}

  void Run() {
    WriteHeader();
    if (mode_ == kStreamChanges) {
      WriteChangedSlots();
    } else {
      WriteView();
    }
    writer_.Finish();
    progress_.Finish();
  }

 private:
  void WriteHeader() {
    const auto signature = MD5DigestBytes(cursor_.database_manager_.Engine().SignatureDigest());
    writer_.Append(signature.data(), kStreamSignatureBytes);
    writer_.AppendLittleEndian<int64_t>(kStreamVersion);
    writer_.AppendLittleEndian<uint16_t>(cursor_.field_count_);
    for (uint16_t pos = 1; pos <= cursor_.field_count_; ++pos) {
      const TZODAVEFieldDefinition& field = cursor_.GetFieldDefinition(pos);
      writer_.AppendByte(field.DataType);
      writer_.AppendLittleEndian<uint16_t>(static_cast<uint16_t>(field.DataSize));
      writer_.AppendByte(field.DataDecimals);
      const std::size_t length = std::min<std::size_t>(field.FieldName.size(), 255);
      writer_.AppendByte(static_cast<uint8_t>(length));
      writer_.Append(field.FieldName.data(), static_cast<int32_t>(length));
    }
  }

  // Modes 0 and 1: the current view.
  void WriteView() {
    const int64_t total = cursor_.GetRecordCount();
    int64_t visited = 0;
    cursor_.SetToBegin();
    while (cursor_.GetNextRecord(record_.data()) == 0) {
      if (GetRecordStatus(record_.data()) != kRecordDeleted) {
        PutRecordNo(record_.data(), cursor_.GetPhysicalRecordNumber());
        if (mode_ == kStreamRecords) WriteRecordHeader();
        WriteValues();
      }
      progress_.Step(++visited, total);
    }
  }

  // Mode 2: every slot whose status is not 0, in physical order.
  void WriteChangedSlots() {
    const uint8_t saved_pos = cursor_.index_pos_;
    const bool saved_range = cursor_.range_in_effect_;
    cursor_.InternalSetIndexPos(kPhysicalOrderPos);
    cursor_.range_in_effect_ = false;
    try {
      const int32_t total = cursor_.PhysicalRecordsUsed();
      for (int32_t n = 1; n <= total; ++n) {
        cursor_.SetCurrentRecord(n);
        std::memcpy(record_.data(), cursor_.current_record_->Buffer(), record_.size());
        if (GetRecordStatus(record_.data()) != 0) {
          WriteRecordHeader();
          WriteValues();
        }
        progress_.Step(n, total);
      }
    } catch (...) {
      RestoreOrder(saved_pos, saved_range);
      throw;
    }
    RestoreOrder(saved_pos, saved_range);
  }

  void RestoreOrder(uint8_t index_pos, bool range_in_effect) {
    cursor_.InternalSetIndexPos(index_pos);
    cursor_.range_in_effect_ = range_in_effect;
    cursor_.UpdateFiltersInEffect();
  }

  void WriteRecordHeader() {
    const uint8_t* record = record_.data();
    writer_.AppendLittleEndian<int32_t>(GetRecordNo(record));
    writer_.AppendLittleEndian<int32_t>(GetRecordID(record));
    const auto hash = MD5DigestBytes(GetRecordHash(record));
    writer_.Append(hash.data(), static_cast<int32_t>(hash.size()));
    writer_.AppendByte(GetRecordStatus(record));
  }

  void WriteValues() {
    for (uint16_t pos = 1; pos <= cursor_.field_count_; ++pos) {
      const TZODAVEFieldDefinition& field = cursor_.GetFieldDefinition(pos);
      bool is_blank = true;
      cursor_.GetField(pos, record_.data(), is_blank, value_.data());
      writer_.AppendByte(is_blank ? 0 : 1);
      if (is_blank) continue;
      if (field.DataType == kDataTypeBlob) {
        WriteBlob(pos);
      } else {
        writer_.Append(value_.data(), field.DataSize);
      }
    }
  }

  // The value goes straight from the BLOB file into the stream; it is closed again on every path.
  void WriteBlob(uint16_t pos) {
    const int32_t size = cursor_.OpenBlob(pos, record_.data(), kBlobOpenRead, /*use_physical_fields=*/false,
                                          /*system_blob=*/true);
    try {
      writer_.AppendLittleEndian<uint32_t>(static_cast<uint32_t>(size));
      uint8_t* into = writer_.Reserve(size);
      cursor_.GetBlob(pos, record_.data(), 0, into, size, /*use_physical_fields=*/false);
    } catch (...) {
      try {
        cursor_.FreeBlob(pos, record_.data(), false, /*system_blob=*/true);
      } catch (...) {  // NOLINT(bugprone-empty-catch): the read's own error is the one to report.
      }
      throw;
    }
    cursor_.FreeBlob(pos, record_.data(), false, /*system_blob=*/true);
  }

  TZODAVECursor& cursor_;
  uint8_t mode_;                   // kStreamValues, kStreamRecords or kStreamChanges.
  TableStreamWriter writer_;       // Into the caller's block.
  PercentProgress progress_;       // OnProgress by the session's step.
  std::vector<uint8_t> record_;    // The record being written (RecordSize bytes).
  std::vector<uint8_t> value_;     // One field's value bytes.
};

void TZODAVECursor::SaveToStream(std::vector<uint8_t>& dest_buffer, uint8_t mode, bool send_progress) {
  dest_buffer.clear();
  try {
    if (IsRemote()) return RemoteSaveToStream(dest_buffer, mode, send_progress);
    StreamSaver(*this, dest_buffer, mode).Run();
  } catch (...) {
    dest_buffer.clear();
    dest_buffer.shrink_to_fit();
    throw;
  }
}

}  // namespace orvelle::db
