/*
 * Keeps a data file's header and field definitions in memory and tells the block cache how long a
 * record is, how many there are and whether more fit. Opening goes from header to definitions to
 * cache, since each step is sized by values read before it. Setters change header_ and mark it
 * dirty; WriteHeader and WriteFieldDefinitions later store the two parts under separate flags.
 * Each header write raises the update stamp, which CheckForChanges compares. A remote table gets
 * the same state from received bytes, kept only when they describe readable records.
 */
#include "db/engine/tables/data_file.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "db/engine/definitions/field_definition_record.h"
#include "db/engine/definitions/field_types.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tables/blob_file.h"
#include "db/engine/tables/data_record.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/keys/numeric_conversion.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/text.h"

namespace orvelle::db {
TZODAVEDataFile::TZODAVEDataFile(TZODAVEEngineManager& engine, TZODAVEBufferedFileOwner& owner)
    : TZODAVEBufferedFile(engine, owner),
      record_id_field_(RecordIDFieldDefinition()),
      record_hash_field_(RecordHashFieldDefinition()) {}

TZODAVEDataFile::~TZODAVEDataFile() { CloseFile(); }

void TZODAVEDataFile::OpenFile() {
  TZODAVEBufferedFile::OpenFile();
  header_ = {};
  definitions_.clear();
  ReadHeader();
  if (const uint16_t error = CheckFilePrefix(header_.Prefix, Engine())) RaiseTableError(error);
  // Checked before ReadFieldDefinitions allocates its buffer: 1,024 fields of 768 bytes bound that
  // area at 786,432 bytes.
  if (header_.FieldCount > kMaxFieldCount) RaiseTableError(ZODAVE_HEADERCORRUPT);
  // Tables are created with these sizes; others would size buffers and divisions from damaged bytes.
  if (header_.IndexPageSize < kMinIndexPageSize || header_.IndexPageSize > kMaxIndexPageSize ||
      (header_.BlobFieldCount > 0 &&
       (header_.BlobBlockSize < kMinBlobBlockSize || header_.BlobBlockSize > kMaxBlobBlockSize))) {
    RaiseTableError(ZODAVE_HEADERCORRUPT);
  }
  if (header_.Encrypted) Owner().VerifyDigest(header_.Digest);
  ReadFieldDefinitions();
  InitializeBuffers();
}

namespace {

// The longest record a table holds: kMaxRecordLength rounded up to whole 8 bytes.
constexpr int32_t kMaxRecordBufferLength = (kMaxRecordLength + 7) / 8 * 8;

}  // namespace

void TZODAVEDataFile::UnpackStaticTableInfo(const TZODAVEHeaderBytes& header,
                                           std::span<const TZODAVEFieldDefinition> definitions) {
  TZODAVEDataHeader received = UnpackDataHeader(header);
  // Tests the received copy, so a refusal leaves header_ and definitions_ untouched. Without BLOB
  // fields the BLOB block size is not looked at.
  const bool sizes_valid =
      received.FieldCount == definitions.size() && received.FieldCount <= kMaxFieldCount &&
      received.RecordLength >= kRecordHeaderSize && received.RecordLength <= kMaxRecordBufferLength &&
      received.IndexPageSize >= kMinIndexPageSize && received.IndexPageSize <= kMaxIndexPageSize &&
      (received.BlobFieldCount == 0 ||
       (received.BlobBlockSize >= kMinBlobBlockSize && received.BlobBlockSize <= kMaxBlobBlockSize));
  if (!sizes_valid) RaiseTableError(ZODAVE_UNCOMPRESS);
  TZODAVEDataHeader kept_header = std::exchange(header_, received);
  std::vector<TZODAVEFieldDefinition> kept_definitions =
      std::exchange(definitions_, std::vector<TZODAVEFieldDefinition>(definitions.begin(), definitions.end()));
  // RecordsReadable works on the members, so the received values must be in place when it runs; on
  // false both old values are moved back before the error is raised.
  if (!RecordsReadable()) {
    header_ = std::move(kept_header);
    definitions_ = std::move(kept_definitions);
    RaiseTableError(ZODAVE_UNCOMPRESS);
  }
  header_.IsDirty = false;
  fields_are_dirty_ = false;
}

void TZODAVEDataFile::UnpackVariableTableInfo(int32_t physical_records_used, int32_t last_auto_inc_id,
                                             double last_updated, int32_t record_count) {
  // The header holds the next number, not the count: 10 records used give 11, and a negative count
  // is taken as none, giving 1.
  header_.NextEndingRecord = physical_records_used >= 0 ? physical_records_used + 1 : 1;
  header_.LastAutoIncID = last_auto_inc_id;
  header_.LastUpdated = last_updated - kLastUpdatedBias;
  header_.RecordCount = record_count;
}

void TZODAVEDataFile::CreateFile() {
  TZODAVEBufferedFile::CreateFile();
  header_ = {};
  definitions_.clear();
  header_.Prefix = NewFilePrefix(Engine());
  header_.NextEndingRecord = 1;
  header_.IsDirty = true;
}

void TZODAVEDataFile::CloseFile() {
  // Pointers to listed definitions handed out by the lookup methods point into this vector and are
  // invalid from here on.
  definitions_.clear();
  TZODAVEBufferedFile::CloseFile();
}

std::unique_ptr<TZODAVEBuffer> TZODAVEDataFile::CreateBuffer() { return TZODAVERecord::CreateCached(*this); }

void TZODAVEDataFile::RaiseBufferCorrupt() { RaiseTableError(ZODAVE_FILECORRUPT); }

void TZODAVEDataFile::CheckAppendSize() {
  if (!AppendsFit(1)) RaiseTableError(ZODAVE_TABLEFULL);
}

bool TZODAVEDataFile::AppendsFit(int32_t blocks) const {
  if (blocks <= 0) return true;
  // The engine's limits come with its lock layout; 0 means none is set yet. The file's size is FileSize's, from this
  // file's own answers (asked without a virtual call: every append asks). Both limits hold at every block count the
  // appends pass through when they hold at the last one, where the last block is appended.
  const int32_t max_records = Engine().MaximumNumRecords();
  const int64_t max_size = Engine().MaximumFileSize();
  // With a limit of 100 records and 98 used, two appends give 99 here and fit; three give 100 and
  // are refused. The sum is 64-bit so that large counts cannot overflow it.
  const int64_t used = int64_t{GetIOBlocksUsed()} + (blocks - 1);
  if (max_records > 0 && used >= max_records) return false;
  return max_size <= 0 || TZODAVEDataFile::GetHeaderSize() + used * TZODAVEDataFile::GetIOBlockSize() <= max_size;
}

void TZODAVEDataFile::IncIOBlocksUsed() {
  ++header_.NextEndingRecord;
  header_.IsDirty = true;
}

int32_t TZODAVEDataFile::GetMaxBuffers() const {
  const TZODAVEEngineSettings& settings = Engine().Settings();
  const int32_t count = static_cast<int32_t>(std::min<uint32_t>(settings.MaxDataBufferCount, INT32_MAX));
  // A record length of 0 would divide by zero below.
  if (GetBufferSize() == 0) return count;
  const int32_t by_size = static_cast<int32_t>(settings.MaxDataBufferSize / static_cast<uint32_t>(GetBufferSize()));
  return std::max(1, std::min(by_size, count));
}

// A quarter of the cache: capacity 100 gives 25, while capacities below 4 would give 0 and are
// raised to 1.
int32_t TZODAVEDataFile::GetReadAheadBufferCount() const { return std::max(1, BufferCapacity() / 4); }

int32_t TZODAVEDataFile::GetReadAheadBlocks(TZODAVEBufferCursor* cursor, uint8_t direction) {
  return cursor == nullptr ? 1 : cursor->GetReadAheadCount(ReadAheadBuffers(), direction);
}

void TZODAVEDataFile::LoadHeader() {
  TZODAVEHeaderBytes bytes{};
  ReadAt(0, bytes.data(), kTableHeaderSize, false);
  header_ = UnpackDataHeader(bytes);
  NoteDiskHeader();
}

void TZODAVEDataFile::NoteDiskHeader() {
  disk_stamp_ = header_.Prefix.UpdateStamp;
  disk_time_ = std::bit_cast<uint64_t>(header_.LastUpdated);
}

void TZODAVEDataFile::ReadHeader() {
  LoadHeader();
  header_.IsDirty = false;
}

bool TZODAVEDataFile::WriteHeader(bool force_header) {
  if (!force_header && !header_.IsDirty) return false;
  // Stamp and time are set before packing so that the stored bytes carry them. After an
  // UpdateHeaderStamp the stamp rises once more: from 5 to 6 in memory, then to 7 in the file.
  ++header_.Prefix.UpdateStamp;
  header_.LastUpdated = rtl::Now() - kLastUpdatedBias;
  const TZODAVEHeaderBytes bytes = PackDataHeader(header_);
  {
    TZODAVEFileSectionGuard section(*this);
    Seek(0, kSeekFromBeginning);
    Write(bytes.data(), kTableHeaderSize);
  }
  // Must follow the write, because DiskStamp and DiskTime stand for what the file holds, not for
  // what is about to be stored.
  NoteDiskHeader();
  Owner().SetWrittenTo(true);
  header_.IsDirty = false;
  return true;
}

void TZODAVEDataFile::UpdateHeaderStamp() {
  ++header_.Prefix.UpdateStamp;
  header_.IsDirty = true;
  Owner().SetWrittenTo(true);
}

void TZODAVEDataFile::AdvanceHeaderStamp(int32_t times) {
  // Unsigned addition makes the wrap well defined: 2,147,483,647 raised by 1 becomes
  // -2,147,483,648, where a signed sum would overflow.
  header_.Prefix.UpdateStamp =
      static_cast<int32_t>(static_cast<uint32_t>(header_.Prefix.UpdateStamp) + static_cast<uint32_t>(times));
  header_.IsDirty = true;
  Owner().SetWrittenTo(true);
}

void TZODAVEDataFile::ClearHeader() {
  // The field definitions, the record length and the BLOB signature counter are not reset here, so
  // the emptied file keeps its record layout.
  TZODAVEBufferedFile::ClearHeader();
  header_.Prefix.UpdateStamp = 0;
  header_.NextFreeRecord = 0;
  header_.NextEndingRecord = 1;
  header_.LastRecordID = 0;
  header_.LastAutoIncID = 0;
  header_.RecordCount = 0;
  header_.IsDirty = true;
}

bool TZODAVEDataFile::CheckForChanges() {
  const int32_t stamp = header_.Prefix.UpdateStamp;
  // The re-read replaces header_ whole, so call this with no unsaved header changes; a stamp
  // raised only in memory would also show as a change.
  ReadHeader();
  return header_.Prefix.UpdateStamp != stamp;
}

void TZODAVEDataFile::UpdateHeader(int32_t locale_id, uint16_t user_major_version, uint16_t user_minor_version,
                                   bool encrypted, const TMD5Digest& digest, std::string_view description,
                                   int32_t index_page_size, int32_t blob_block_size, int32_t last_auto_inc_id) {
  header_.LocaleID = locale_id;
  header_.UserMajorVersion = user_major_version;
  header_.UserMinorVersion = user_minor_version;
  // Decides whether WriteFieldDefinitions enciphers, so it must be set before the definitions are
  // written; this call does not mark them for rewriting.
  header_.Encrypted = encrypted;
  header_.Digest = digest;
  header_.Description = description;
  header_.IndexPageSize = index_page_size;
  header_.BlobBlockSize = blob_block_size;
  header_.LastAutoIncID = last_auto_inc_id;
  header_.IsDirty = true;
}

void TZODAVEDataFile::SetFieldDefinitions(std::span<const TZODAVEFieldDefinition> definitions) {
  if (definitions.size() > static_cast<size_t>(kMaxFieldCount)) RaiseTableError(ZODAVE_FLDLIMIT);
  int32_t blob_fields = 0;
  // Stored fields of 4 and 20 bytes give 25 + 5 + 21 = 51, rounded up to 56 below. The 64-bit sum
  // keeps large DataSize values from overflowing before the limit is tested.
  int64_t length = kRecordHeaderSize;
  for (const TZODAVEFieldDefinition& definition : definitions) {
    if (definition.DataType == kDataTypeBlob && ++blob_fields > kMaxBlobFieldCount) RaiseTableError(ZODAVE_BLOBLIMIT);
    if (!definition.ExpressionField) length += int64_t{definition.DataSize} + 1;
  }
  length = (length + 7) / 8 * 8;
  // The length is a multiple of 8 by now, so the largest that passes is 65,528, which fits the
  // 16-bit cast below.
  if (length > kMaxRecordLength) RaiseTableError(ZODAVE_RECTOOBIG);
  definitions_.assign(definitions.begin(), definitions.end());
  header_.FieldCount = static_cast<uint16_t>(definitions.size());
  header_.BlobFieldCount = static_cast<uint16_t>(blob_fields);
  header_.RecordLength = static_cast<uint16_t>(length);
  fields_are_dirty_ = true;
  header_.IsDirty = true;
}

void TZODAVEDataFile::ReadFieldDefinitions() {
  const size_t area = kDefinitionRecordSize * header_.FieldCount;
  std::vector<uint8_t> bytes(area);
  if (area > 0) {
    TZODAVEFileSectionGuard section(*this);
    Seek(kTableHeaderSize, kSeekFromBeginning);
    Read(bytes.data(), static_cast<int32_t>(area), false);
  }
  // Deciphered in a single call over the whole length, as WriteFieldDefinitions enciphers it;
  // going definition by definition would not match the stored unit.
  if (header_.Encrypted && area > 0) Owner().Decrypt(bytes.data(), static_cast<int32_t>(area));
  definitions_.clear();
  definitions_.reserve(header_.FieldCount);
  for (size_t i = 0; i < header_.FieldCount; ++i) {
    definitions_.push_back(UnpackFieldDefinition(
        std::span<const uint8_t, kDefinitionRecordSize>(bytes.data() + i * kDefinitionRecordSize,
                                                        kDefinitionRecordSize)));
  }
  fields_are_dirty_ = false;
}

bool TZODAVEDataFile::WriteFieldDefinitions() {
  if (!fields_are_dirty_) return false;
  // Sized by the list, while the reader goes by FieldCount. SetFieldDefinitions keeps the two
  // equal, and any new code that changes the list's length must do the same.
  const size_t area = kDefinitionRecordSize * definitions_.size();
  std::vector<uint8_t> bytes(area, 0);
  for (size_t i = 0; i < definitions_.size(); ++i) {
    PackFieldDefinition(definitions_[i], std::span<uint8_t, kDefinitionRecordSize>(
                                             bytes.data() + i * kDefinitionRecordSize, kDefinitionRecordSize));
  }
  if (header_.Encrypted && area > 0) Owner().Encrypt(bytes.data(), static_cast<int32_t>(area));
  if (area > 0) {
    TZODAVEFileSectionGuard section(*this);
    Seek(kTableHeaderSize, kSeekFromBeginning);
    Write(bytes.data(), static_cast<int32_t>(area));
  }
  if (Owner().ForceBufferFlush()) Flush();
  fields_are_dirty_ = false;
  return true;
}

// Position 0 also lands here, since the subtraction in GetFieldDefinitionByPos wraps it to a huge
// index; it ends as null.
TZODAVEFieldDefinition* TZODAVEDataFile::UnlistedFieldDefinitionByPos(uint16_t field_index) {
  if (field_index == kRecordIDFieldPos) return &record_id_field_;
  if (field_index == kRecordHashFieldPos) return &record_hash_field_;
  if (field_index < 1 || field_index > definitions_.size()) return nullptr;
  return &definitions_[field_index - 1u];
}

TZODAVEFieldDefinition* TZODAVEDataFile::GetFieldDefinitionByNumber(uint16_t field_num) {
  if (field_num == kRecordIDFieldNum) return &record_id_field_;
  if (field_num == kRecordHashFieldNum) return &record_hash_field_;
  for (size_t i = 0; i < definitions_.size(); ++i) {
    if (definitions_[i].FieldNum == field_num) {
      // FieldPos is refreshed from the index at lookup, counted from 1, so the caller can use it
      // as a position.
      definitions_[i].FieldPos = static_cast<uint16_t>(i + 1);
      return &definitions_[i];
    }
  }
  return nullptr;
}

TZODAVEFieldDefinition* TZODAVEDataFile::GetFieldDefinitionByName(std::string_view name_of_field) {
  // The hidden names are tried first, so a listed field with the same name cannot be reached by
  // name.
  if (rtl::SameText(name_of_field, record_id_field_.FieldName)) return &record_id_field_;
  if (rtl::SameText(name_of_field, record_hash_field_.FieldName)) return &record_hash_field_;
  for (size_t i = 0; i < definitions_.size(); ++i) {
    if (rtl::SameText(definitions_[i].FieldName, name_of_field)) {
      definitions_[i].FieldPos = static_cast<uint16_t>(i + 1);
      return &definitions_[i];
    }
  }
  return nullptr;
}

// Returns a position for GetFieldDefinitionByPos, not the definition's FieldNum; 0 can mean no
// match because positions start at 1.
uint16_t TZODAVEDataFile::GetFieldNumber(std::string_view name_of_field) {
  if (rtl::SameText(name_of_field, record_id_field_.FieldName)) return kRecordIDFieldPos;
  if (rtl::SameText(name_of_field, record_hash_field_.FieldName)) return kRecordHashFieldPos;
  for (size_t i = 0; i < definitions_.size(); ++i) {
    if (rtl::SameText(definitions_[i].FieldName, name_of_field)) return static_cast<uint16_t>(i + 1);
  }
  return 0;
}

// DataType, DataSize and ExpressionField are left alone: RecordLength and BlobFieldCount were
// computed from them, and stored records are laid out by them. The hidden fields' positions are
// out of range here and are ignored.
void TZODAVEDataFile::UpdateFieldDefinitionByPos(uint16_t field_index, const TZODAVEFieldDefinition& buffer) {
  if (field_index < 1 || field_index > definitions_.size()) return;
  TZODAVEFieldDefinition& definition = definitions_[field_index - 1u];
  definition.FieldNum = buffer.FieldNum;
  definition.FieldName = buffer.FieldName;
  definition.SubType = buffer.SubType;
  definition.Description = buffer.Description;
  definition.Required = buffer.Required;
  definition.Minimum = buffer.Minimum;
  definition.Maximum = buffer.Maximum;
  definition.Default = buffer.Default;
  fields_are_dirty_ = true;
}

void TZODAVEDataFile::SetRecordCount(int32_t value) { SetHeaderValue(header_.RecordCount, value); }

void TZODAVEDataFile::IncRecordCount() {
  ++header_.RecordCount;
  header_.IsDirty = true;
}

void TZODAVEDataFile::DecRecordCount() {
  --header_.RecordCount;
  header_.IsDirty = true;
}

// Takes nothing from the chain: with head 7 it answers 7 until SetNextFreeRecordNumber stores
// another head, and with head 0 it answers the number the next append gets.
int32_t TZODAVEDataFile::GetNextFreeRecordNumber() const {
  return header_.NextFreeRecord != 0 ? header_.NextFreeRecord : header_.NextEndingRecord;
}

void TZODAVEDataFile::SetNextFreeRecordNumber(int32_t value) { SetHeaderValue(header_.NextFreeRecord, value); }

void TZODAVEDataFile::SetLastRecordID(int32_t value) { SetHeaderValue(header_.LastRecordID, value); }

int32_t TZODAVEDataFile::GetNextRecordID() {
  // The number is used up at once, even when the caller drops it; the file learns of it with the
  // next header write.
  header_.LastRecordID = NextSequenceNumber(header_.LastRecordID);
  header_.IsDirty = true;
  return header_.LastRecordID;
}

void TZODAVEDataFile::SetLastAutoIncID(int32_t value) { SetHeaderValue(header_.LastAutoIncID, value); }

void TZODAVEDataFile::SetLastBlobSignature(int32_t value) { SetHeaderValue(header_.LastBlobSignature, value); }

int32_t TZODAVEDataFile::GetNextBlobSignature() {
  header_.LastBlobSignature = NextSequenceNumber(header_.LastBlobSignature);
  header_.IsDirty = true;
  return header_.LastBlobSignature;
}

}  // namespace orvelle::db
