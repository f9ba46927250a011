// LoadFromStream: a table stream (layout in table_stream.h) loaded into the cursor's table.
//
// The stream is outside input and is read in place, never beyond its block: every part is checked against the
// bytes left before it is read, and each violation raises 11312 naming what is wrong. A value is taken only when
// the stream field's own DataSize bytes remain; it is copied into a zeroed work buffer at least as large as the
// larger of the two sizes and converted from the stream field's type, size and decimals to the destination's, and
// the position advances by the stream field's size. A BLOB length is read unsigned. Errors of the stream itself
// end the load in every mode; in mode 2 a record whose write fails goes to CacheError, whose response decides.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/cursor/blob_buffer.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/percent_progress.h"
#include "db/engine/cursor/table_stream.h"
#include "db/engine/codec/password.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tables/data_record.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/engine_error.h"
#include "db/lib/base/little_endian.h"
#include "db/lib/crypto/md5.h"
#include "db/lib/text/value_conversion.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/first_error.h"

namespace orvelle::db {
namespace {

// The work buffer of one value is never smaller than this (every fixed-size type, BCD's 34 bytes included).
constexpr std::size_t kMinValueBuffer = 64;

std::array<uint8_t, 16> DefaultSignatureBytes() {
  TMD5Digest digest;
  MD5String(TZODAVEEngineManager::kDefaultSignature, digest);
  return MD5DigestBytes(digest);
}

}  // namespace

class TZODAVECursor::StreamLoader {
 public:
  StreamLoader(TZODAVECursor& cursor, const uint8_t* data, int32_t size, uint8_t mode)
      : cursor_(cursor),
        data_(data),
        size_(size),
        mode_(mode),
        progress_([this](uint16_t percent) { cursor_.DoProgress(percent); }, cursor.ProgressPercent()) {}

  void Run() {
    rtl::FirstError errors;
    errors.Run([this] {
      ReadHeader();
      if (Left() > 0) ReadRecords();
    });
    errors.Run([this] { Finish(); });
    errors.Run([this] { progress_.Finish(); });
    errors.Rethrow();
  }

 private:
  struct StreamField {
    std::string name;
    uint8_t type = 0;
    uint16_t size = 0;
    uint8_t decimals = 0;
    uint16_t dest_pos = 0;                          // The cursor's logical field.
    const TZODAVEFieldDefinition* dest = nullptr;  // Its definition (borrowed from the cursor).
  };
  struct RecordHeader {
    int32_t number = 0;
    int32_t id = 0;
    std::array<uint8_t, 16> hash{};
    bool has_hash = false;
    uint8_t status = kStreamRecordLive;
  };

  int32_t Left() const { return size_ - pos_; }

  [[noreturn]] void Fail(std::string_view message, const std::string& field_name = {}) {
    try {
      cursor_.RaiseCursorError(ZODAVE_LOADSTREAMERROR, {.field_name = field_name, .message = std::string(message)});
    } catch (const EZODAVEEngineError&) {
      stream_fault_ = std::current_exception();
      throw;
    }
  }
  // count bytes at the position, which then moves past them; message when fewer are left.
  const uint8_t* Take(int32_t count, std::string_view message, const std::string& field_name = {}) {
    if (count < 0 || Left() < count) Fail(message, field_name);
    const uint8_t* at = data_ + pos_;
    pos_ += count;
    return at;
  }
  uint8_t TakeByte(std::string_view message, const std::string& field_name = {}) {
    return *Take(1, message, field_name);
  }

  void ReadHeader() {
    const uint8_t* signature = Take(kStreamSignatureBytes, "Invalid signature in stream data");
    const auto own = MD5DigestBytes(cursor_.database_manager_.Engine().SignatureDigest());
    const auto fallback = DefaultSignatureBytes();
    if (std::memcmp(signature, own.data(), own.size()) != 0 &&
        std::memcmp(signature, fallback.data(), fallback.size()) != 0) {
      Fail("Invalid signature in stream data");
    }
    version_ = GetLittleEndian<int64_t>(Take(8, "Invalid engine version number in stream data"));
    const uint16_t count = GetLittleEndian<uint16_t>(Take(2, "Invalid field count in stream data"));
    if (count > kMaxStreamFields) Fail("Invalid field count in stream data");
    fields_.reserve(count);
    for (uint16_t i = 0; i < count; ++i) {
      fields_.push_back(ReadDescriptor());
      progress_.Step(pos_, size_);
    }
  }

  StreamField ReadDescriptor() {
    constexpr std::string_view kBad = "Invalid field definitions in stream data";
    StreamField field;
    field.type = TakeByte(kBad);
    field.size = version_ < kStreamVersionWideSizes ? TakeByte(kBad) : GetLittleEndian<uint16_t>(Take(2, kBad));
    field.decimals = TakeByte(kBad);
    const uint8_t length = TakeByte(kBad);
    const uint8_t* name = Take(length, kBad);
    field.name.assign(reinterpret_cast<const char*>(name), length);
    field.dest = &cursor_.GetFieldDefinitionByName(field.name);  // 9985 naming the field.
    field.dest_pos = cursor_.LogicalFieldPos(field.name);
    return field;
  }

  void ReadRecords() {
    // A pass must consume bytes: without fields mode 0 would append empty records for ever.
    if (mode_ == kStreamValues && fields_.empty()) Fail("Invalid field count in stream data");
    if (mode_ == kStreamChanges) {
      saved_pos_ = cursor_.index_pos_;
      saved_range_ = cursor_.range_in_effect_;
      order_changed_ = true;
      cursor_.InternalSetIndexPos(kPhysicalOrderPos);
      cursor_.range_in_effect_ = false;
      // The writes check the record they change against the cursor's position: the physical view must be counted.
      cursor_.UpdateFiltersInEffect();
      cursor_.ForceRefresh();
    }
    cursor_.SetSuppressRecordIDs(mode_ == kStreamRecords);
    const auto record_size = static_cast<std::size_t>(cursor_.RecordSize());
    record_.assign(record_size, 0);
    new_values_.assign(record_size, 0);
    old_record_.assign(record_size, 0);
    while (Left() > 0) {
      const int32_t pass_start = pos_;
      try {
        LoadOneRecord();
      } catch (...) {
        cursor_.FreeAllBlobs(/*force_free=*/false, /*no_remote_call=*/true);
        throw;
      }
      cursor_.FreeAllBlobs(/*force_free=*/false, /*no_remote_call=*/true);
      progress_.Step(pos_, size_);
      if (pos_ == pass_start) Fail("Invalid field count in stream data");
    }
  }

  // One record, repeated while the cache-error handler answers 2.
  void LoadOneRecord() {
    RecordHeader header;
    bool retrying = false;
    bool old_taken = false;
    for (;;) {
      try {
        if (!retrying && mode_ != kStreamValues) header = ReadRecordHeader();
        ApplyRecord(header, retrying, old_taken);
        return;
      } catch (const std::exception& e) {
        if (mode_ != kStreamChanges || stream_fault_ != nullptr) throw;
        uint8_t response = 0;
        AskCacheError(header, e, retrying, response);
        if (response == 0) throw;
        if (response == 1) rtl::Abort();
        if (response != 2) return;
        retrying = true;
      }
    }
  }

  void AskCacheError(const RecordHeader& header, const std::exception& e, bool retrying, uint8_t& response) {
    uint8_t operation = utUpdate;
    if (header.number == 0) {
      operation = utInsert;
    } else if (header.status == kStreamRecordDeleted) {
      operation = utDelete;
    }
    const auto* engine_error = dynamic_cast<const EZODAVEEngineError*>(&e);
    if (engine_error != nullptr && engine_error->ErrorCode() == ZODAVE_KEYORRECDELETED) {
      cursor_.ForceRefresh();
      if (header.number != 0) cursor_.SetCurrentRecord(header.number);
      CopyCurrentRecord(old_record_.data());
    }
    cursor_.CacheError(header.number, record_.data(), old_record_.data(), e, operation, retrying, response);
  }

  RecordHeader ReadRecordHeader() {
    constexpr std::string_view kBad = "Invalid record header in stream data";
    RecordHeader header;
    header.number = GetLittleEndian<int32_t>(Take(4, kBad));
    header.id = GetLittleEndian<int32_t>(Take(4, kBad));
    if (version_ >= kStreamVersionRecordHashes) {
      std::memcpy(header.hash.data(), Take(16, kBad), 16);
      header.has_hash = true;
    }
    header.status = TakeByte(kBad);
    return header;
  }

  void ApplyRecord(const RecordHeader& header, bool retrying, bool& old_taken) {
    uint8_t* record = record_.data();
    switch (mode_) {
      case kStreamValues:
        if (!retrying) {
          cursor_.InitRecord(record);
          ReadValues(/*store=*/true);
        }
        cursor_.AppendRecord(record, /*refresh_filter=*/false, /*set_record_hash=*/true);
        return;
      case kStreamRecords:
        if (!retrying) {
          cursor_.InitRecord(record);
          // A record deleted in the writer's table is consumed and not added.
          ReadValues(/*store=*/header.status != kStreamRecordDeleted);
          PutRecordNo(record, header.number);
          PutHeaderIdentity(header);
        }
        if (header.status == kStreamRecordDeleted) return;
        cursor_.AppendRecord(record, false, false, false, false, /*copy_record_no=*/true);
        return;
      default:
        ApplyChange(header, retrying, old_taken);
        return;
    }
  }

  // Mode 2: a deletion, a change or an insertion of the cache applied to the table.
  void ApplyChange(const RecordHeader& header, bool retrying, bool& old_taken) {
    uint8_t* record = record_.data();
    const bool deleted = header.status == kStreamRecordDeleted;
    if (header.number == 0 && deleted) {
      ReadValues(/*store=*/false);  // Added and deleted again in the cache: nothing to do.
      return;
    }
    if (header.number == 0) {
      if (!retrying) {
        cursor_.InitRecord(record);
        ReadValues(/*store=*/true);
        PutHeaderIdentity(header);
        std::memcpy(old_record_.data(), record, record_.size());
        ShareOpenBlobs(old_record_.data());
      }
      // The table gives the record a RecordID of its own, and its hash follows the values it stores.
      cursor_.AppendRecord(record, false, /*set_record_hash=*/true, false, false, false);
      return;
    }
    if (deleted) {
      if (!retrying) {
        cursor_.ClearRecord(record);
        ReadValues(/*store=*/false);
        PutHeaderIdentity(header);
        cursor_.SetCurrentRecord(header.number);
      }
      try {
        cursor_.DeleteRecord(record, /*refresh_filter=*/false);
      } catch (...) {
        CopyCurrentRecord(old_record_.data());
        throw;
      }
      return;
    }
    if (!retrying) {
      cursor_.InitRecord(record);
      ReadValues(/*store=*/true);
      PutHeaderIdentity(header);
      std::memcpy(new_values_.data(), record, record_.size());
      cursor_.SetCurrentRecord(header.number);
    }
    if (!old_taken) {
      // The edit starts on the table's record; 8708 when another user changed it since the cache was filled.
      cursor_.GetCurrentRecord(record, /*lock_it=*/true);
      std::memcpy(old_record_.data(), record, record_.size());
      std::memcpy(record, new_values_.data(), record_.size());
      old_taken = true;
    }
    cursor_.ModifyRecord(record, /*unlock_it=*/true, /*refresh_filter=*/false, /*skip_key_checks=*/false);
  }

  // The copy of a record holds the same open BLOB values: each is opened once more for it, so that CacheError's
  // release of the copy's values leaves the record's own open for a retry.
  void ShareOpenBlobs(uint8_t* copy) {
    for (const StreamField& field : fields_) {
      if (field.dest->DataType != kDataTypeBlob) continue;
      if (!cursor_.ValidBlobHandle(field.dest_pos, copy, /*use_physical_fields=*/false)) continue;
      cursor_.OpenBlob(field.dest_pos, copy, kBlobOpenRead, /*use_physical_fields=*/false, /*system_blob=*/true);
    }
  }

  // RecordID and hash from the header (the hash computed for streams without hashes).
  void PutHeaderIdentity(const RecordHeader& header) {
    uint8_t* record = record_.data();
    PutRecordID(record, header.id);
    if (header.has_hash) {
      PutRecordHash(record, MD5DigestFromBytes(header.hash.data()));
    } else {
      PutRecordHash(record, cursor_.CalcRecordHash(record));
    }
  }

  void CopyCurrentRecord(uint8_t* into) {
    std::memcpy(into, cursor_.current_record_->Buffer(), record_.size());
  }

  // One value per descriptor; store false consumes them only.
  void ReadValues(bool store) {
    uint8_t* record = record_.data();
    for (const StreamField& field : fields_) {
      const uint8_t flag = TakeByte("Invalid NULL byte in stream data", field.name);
      if (flag == 0) {
        if (store) cursor_.PutField(field.dest_pos, record, nullptr);
        continue;
      }
      if (field.dest->DataType == kDataTypeBlob || field.type == kDataTypeBlob) {
        ReadBlobValue(field, store);
      } else {
        ReadFixedValue(field, store);
      }
    }
  }

  void ReadBlobValue(const StreamField& field, bool store) {
    // A BLOB value fits only a BLOB field, and a BLOB field takes only a BLOB value.
    if (field.type != kDataTypeBlob || field.dest->DataType != kDataTypeBlob) {
      Fail("Invalid data value in stream data", field.name);
    }
    const uint32_t length = GetLittleEndian<uint32_t>(Take(4, "Invalid BLOB field size in stream data", field.name));
    if (length > static_cast<uint32_t>(Left())) Fail("Invalid BLOB data value in stream data", field.name);
    const uint8_t* bytes = Take(static_cast<int32_t>(length), "Invalid BLOB data value in stream data", field.name);
    if (!store) return;
    uint8_t* record = record_.data();
    cursor_.OpenBlob(field.dest_pos, record, kBlobOpenReadWrite, /*use_physical_fields=*/false, /*system_blob=*/true);
    cursor_.PutBlob(field.dest_pos, record, 0, bytes, static_cast<int32_t>(length), false);
  }

  void ReadFixedValue(const StreamField& field, bool store) {
    const uint8_t* bytes = Take(field.size, "Invalid data value in stream data", field.name);
    if (!store) return;
    const auto dest_size = static_cast<uint16_t>(field.dest->DataSize);
    value_.assign(std::max<std::size_t>({field.size, dest_size, kMinValueBuffer}), 0);
    std::memcpy(value_.data(), bytes, field.size);
    if ((field.type != field.dest->DataType || field.size != dest_size) &&
        !ConvertFieldValue(field.type, field.size, field.decimals, field.dest->DataType, dest_size,
                           field.dest->DataDecimals, value_.data())) {
      Fail("Invalid data value in stream data", field.name);
    }
    cursor_.PutField(field.dest_pos, record_.data(), value_.data(), /*write_to_expressions=*/true,
                     /*blob_empty=*/false);
  }

  // Also after a failure: RecordIDs assigned again, mode 2's order back, the cursor refreshed (in every mode: the
  // records were appended without refreshing its range and filters, so without it the cursor would not show them).
  void Finish() {
    rtl::FirstError errors;
    cursor_.SetSuppressRecordIDs(false);
    if (order_changed_) {
      errors.Run([this] {
        cursor_.InternalSetIndexPos(saved_pos_);
        cursor_.range_in_effect_ = saved_range_;
        cursor_.UpdateFiltersInEffect();
      });
    }
    errors.Run([this] { cursor_.ForceRefresh(); });
    errors.Rethrow();
  }

  TZODAVECursor& cursor_;
  const uint8_t* data_;                 // The caller's block (borrowed, only read).
  int32_t size_;                        // Its bytes.
  uint8_t mode_;
  int32_t pos_ = 0;                     // The next byte to read.
  int64_t version_ = 0;                 // The stream's version x 10,000.
  std::vector<StreamField> fields_;     // The descriptors, in stream order.
  PercentProgress progress_;
  std::exception_ptr stream_fault_;     // Set when the stream itself was refused.
  std::vector<uint8_t> record_;         // The record being loaded.
  std::vector<uint8_t> new_values_;     // Mode 2: a change's new values, kept aside.
  std::vector<uint8_t> old_record_;     // Mode 2: the table's record, for the handler.
  std::vector<uint8_t> value_;          // One value, converted in place.
  uint8_t saved_pos_ = kNoIndexPos;     // Mode 2: the order to go back to.
  bool saved_range_ = false;
  bool order_changed_ = false;
};

void TZODAVECursor::LoadFromStream(const uint8_t* source_buffer, int32_t source_buffer_size, uint8_t mode,
                                   bool send_progress, bool send_errors) {
  if (source_buffer_size < 1) {
    DoProgress(100);
    return;
  }
  if (IsRemote()) return RemoteLoadFromStream(source_buffer, source_buffer_size, mode, send_progress, send_errors);
  StreamLoader(*this, source_buffer, source_buffer_size, mode).Run();
}

}  // namespace orvelle::db
