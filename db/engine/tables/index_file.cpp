/*
 * Keeps a table's index header and index definitions in memory and moves them between the file and
 * two member copies, each with its own dirty flag. Opening runs in a fixed order: page size,
 * header, prefix check, index count, definitions, then the cache, because each step relies on
 * values the earlier ones established. Changes to definitions or root pages touch memory only and
 * mark what they changed; WriteHeader and WriteIndexDefinitions later pack, encipher and write it.
 * Adding or deleting an index here never builds or frees tree pages, it only records or forgets
 * their root numbers.
 */
#include "db/engine/tables/index_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "db/engine/definitions/field_types.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tables/data_file.h"
#include "db/engine/tables/index_page.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/engine_error.h"
#include "db/lib/base/little_endian.h"
#include "db/lib/text/string_routines.h"
#include "platform/rtl/text.h"

namespace orvelle::db {
namespace {

constexpr int32_t kIndexHeaderSize = 512;
// The two root arrays and the dirty byte are adjacent: 34 + 32 x 4 = 162, and 162 + 32 x 4 = 290.
// A change to the number of positions would shift both later offsets.
constexpr int32_t kRootPagesOffset = 34;
constexpr int32_t kDataRootPagesOffset = 162;
constexpr int32_t kHeaderDirtyOffset = 290;
constexpr std::string_view kPrimaryIndexName = "Primary";

// Byte 290 is not read, so IsDirty keeps its default of false and a header just read counts as
// unchanged.
TZODAVEIndexHeader UnpackIndexHeader(const std::array<uint8_t, kIndexHeaderSize>& bytes) {
  TZODAVEIndexHeader header;
  header.Prefix = UnpackFilePrefix(bytes.data());
  header.NextFreePage = GetLittleEndian<int32_t>(bytes.data() + 25);
  header.NextEndingPage = GetLittleEndian<int32_t>(bytes.data() + 29);
  header.IndexCount = bytes[33];
  for (int32_t i = 0; i < kIndexPositions; ++i) {
    header.RootPages[static_cast<size_t>(i)] = GetLittleEndian<int32_t>(bytes.data() + kRootPagesOffset + 4 * i);
    header.DataRootPages[static_cast<size_t>(i)] =
        GetLittleEndian<int32_t>(bytes.data() + kDataRootPagesOffset + 4 * i);
  }
  return header;
}

bool HasKeyFieldsBeyondLimit(const TZODAVEIndexDefinition& definition) {
  return definition.KeyFieldCount > kMaxKeyFields;
}

}  // namespace

std::array<uint8_t, kIndexHeaderBytes> PackIndexHeader(const TZODAVEIndexHeader& header) {
  // The braces zero the array, which settles the bytes after offset 290 that no field fills.
  std::array<uint8_t, kIndexHeaderBytes> bytes{};
  PackFilePrefix(header.Prefix, bytes.data());
  PutLittleEndian<int32_t>(bytes.data() + 25, header.NextFreePage);
  PutLittleEndian<int32_t>(bytes.data() + 29, header.NextEndingPage);
  bytes[33] = header.IndexCount;
  for (int32_t i = 0; i < kIndexPositions; ++i) {
    PutLittleEndian<int32_t>(bytes.data() + kRootPagesOffset + 4 * i, header.RootPages[static_cast<size_t>(i)]);
    PutLittleEndian<int32_t>(bytes.data() + kDataRootPagesOffset + 4 * i,
                             header.DataRootPages[static_cast<size_t>(i)]);
  }
  bytes[kHeaderDirtyOffset] = header.IsDirty ? 1 : 0;
  return bytes;
}

TZODAVEIndexFile::TZODAVEIndexFile(TZODAVEEngineManager& engine, TZODAVEBufferedFileOwner& owner,
                                   TZODAVEDataFile& data_file)
    : TZODAVEBufferedFile(engine, owner), data_file_(data_file) {}

// A virtual call made in a destructor stays at this class's level, so this runs the CloseFile
// below, while definitions_ still exists.
TZODAVEIndexFile::~TZODAVEIndexFile() { CloseFile(); }

void TZODAVEIndexFile::RaiseIndexError(uint16_t error_code, std::string_view index_name,
                                       std::string_view field_name) const {
  Engine().TZODAVEEngineManager::RaiseError(error_code, {.database_name = ProperDatabaseName(),
                                                         .table_name = TableName(),
                                                         .field_name = std::string(field_name),
                                                         .index_name = std::string(index_name)});
}

int32_t TZODAVEIndexFile::GetIOBlockSize() const { return data_file_.GetIndexPageSize(); }

bool TZODAVEIndexFile::TableEncrypted() const { return data_file_.Encrypted(); }

void TZODAVEIndexFile::OpenFile() {
  const int32_t page_size = GetIOBlockSize();
  // The page size comes from the data file, so a bad one is refused before this file is opened at
  // all.
  if (page_size < kMinIndexPageSize || page_size > kMaxIndexPageSize) RaiseTableError(ZODAVE_HEADERCORRUPT);
  TZODAVEBufferedFile::OpenFile();
  header_ = {};
  definitions_ = {};
  ReadHeader();
  // The prefix is checked before other header fields are used, and IndexCount is bounded before it
  // decides how many definitions are unpacked.
  if (const uint16_t error = CheckFilePrefix(header_.Prefix, Engine())) RaiseTableError(error);
  if (header_.IndexCount > kMaxSecondaryIndexes) RaiseTableError(ZODAVE_HEADERCORRUPT);
  ReadIndexDefinitions();
  InitializeBuffers();
}

void TZODAVEIndexFile::CreateFile() {
  TZODAVEBufferedFile::CreateFile();
  header_ = {};
  definitions_ = {};
  header_.Prefix = NewFilePrefix(Engine());
  // Page numbers start at 1, which leaves 0 free to mean "no page"; an ending page of 1 therefore
  // describes a file without pages.
  header_.NextEndingPage = 1;
  header_.IsDirty = true;
}

void TZODAVEIndexFile::CloseFile() {
  definitions_ = {};
  TZODAVEBufferedFile::CloseFile();
}

std::unique_ptr<TZODAVEBuffer> TZODAVEIndexFile::CreateBuffer() { return std::make_unique<TZODAVEPage>(*this); }

void TZODAVEIndexFile::RaiseBufferCorrupt() { RaiseTableError(ZODAVE_INDEXCORRUPT); }

void TZODAVEIndexFile::CheckAppendSize() {
  // The engine's limit comes with its lock layout; 0 means none is set yet.
  const int64_t max_size = Engine().MaximumFileSize();
  if (max_size > 0 && FileSize() > max_size) RaiseTableError(ZODAVE_TABLEFULL);
}

void TZODAVEIndexFile::IncIOBlocksUsed() {
  // This number is one past the last page: raising it from 5 to 6 makes page 5 valid for
  // ValidPageNumber.
  ++header_.NextEndingPage;
  header_.IsDirty = true;
}

// Takes the lower of the count limit and the number of buffers that fit the memory limit. With
// 4,096-byte pages a buffer holds 4,083 bytes, so a limit of 65,536 bytes allows 16 buffers, or
// fewer if the count limit is lower.
int32_t TZODAVEIndexFile::GetMaxBuffers() const {
  const TZODAVEEngineSettings& settings = Engine().Settings();
  // Capping before the cast keeps a setting above INT32_MAX from turning negative.
  const int32_t count = static_cast<int32_t>(std::min<uint32_t>(settings.MaxIndexBufferCount, INT32_MAX));
  // A page size of 13 or less gives no positive buffer size, so the division below is skipped and
  // the count limit alone applies.
  if (GetBufferSize() <= 0) return count;
  const int32_t by_size = static_cast<int32_t>(settings.MaxIndexBufferSize / static_cast<uint32_t>(GetBufferSize()));
  // At least one buffer is granted, even when a single page exceeds the memory limit.
  return std::max(1, std::min(by_size, count));
}

void TZODAVEIndexFile::ReadHeader() {
  std::array<uint8_t, kIndexHeaderSize> bytes{};
  {
    // The section spans both seek and read, so the position cannot be moved between them by others
    // who take it. Deciphering works on the local copy and can wait until it is released.
    TZODAVEFileSectionGuard section(*this);
    Seek(0, kSeekFromBeginning);
    Read(bytes.data(), kIndexHeaderSize, false);
  }
  if (TableEncrypted()) Owner().Decrypt(bytes.data(), kIndexHeaderSize);
  // This replaces the whole header, so changes in memory that were not yet written are dropped
  // along with their dirty flag.
  header_ = UnpackIndexHeader(bytes);
}

void TZODAVEIndexFile::UnpackStaticTableInfo(const std::array<uint8_t, 512>& header,
                                            std::span<const TZODAVEIndexDefinition> definitions) {
  const TZODAVEIndexHeader received = UnpackIndexHeader(header);
  // The two extra definitions are the primary and the full-text one: an IndexCount of 3 needs 5
  // definitions, for positions 0 to 3 and 31.
  bool valid = received.IndexCount <= kMaxSecondaryIndexes && definitions.size() == received.IndexCount + 2u;
  for (size_t i = 0; valid && i < definitions.size(); ++i) {
    valid = definitions[i].KeySize <= kMaxKeySize && !HasKeyFieldsBeyondLimit(definitions[i]);
  }
  if (!valid) RaiseIndexError(ZODAVE_UNCOMPRESS, {});
  // Members are assigned only from here on, after every check has passed, so a refused header
  // leaves the old state whole.
  header_ = received;
  definitions_.fill(TZODAVEIndexDefinition{});
  // The loop stops one short because the last definition received belongs at position 31, not
  // behind the secondary ones.
  for (size_t i = 0; i + 1 < definitions.size(); ++i) definitions_[i] = definitions[i];
  definitions_[kTextIndexPos] = definitions.back();
  indexes_are_dirty_ = false;
}

std::array<uint8_t, 512> TZODAVEIndexFile::GetHeader() const { return PackIndexHeader(header_); }

bool TZODAVEIndexFile::WriteHeader(bool force_header) {
  if (!force_header && !header_.IsDirty) return false;
  // The stamp is raised before packing so that the bytes on disk carry the new value.
  ++header_.Prefix.UpdateStamp;
  // Packing happens while IsDirty still has its old value, so byte 290 separates a write caused by
  // a change from one that was merely forced.
  std::array<uint8_t, kIndexHeaderSize> bytes = PackIndexHeader(header_);
  if (TableEncrypted()) Owner().Encrypt(bytes.data(), kIndexHeaderSize);
  {
    TZODAVEFileSectionGuard section(*this);
    Seek(0, kSeekFromBeginning);
    Write(bytes.data(), kIndexHeaderSize);
  }
  Owner().SetWrittenTo(true);
  // Cleared only after the write has returned; if it raises, the header stays dirty and a later
  // unforced call tries again.
  header_.IsDirty = false;
  return true;
}

// Raises the stamp in memory only. The WriteHeader that follows adds its own step, so a stamp of 7
// becomes 8 here and reaches the disk as 9.
void TZODAVEIndexFile::UpdateHeaderStamp() {
  ++header_.Prefix.UpdateStamp;
  header_.IsDirty = true;
  Owner().SetWrittenTo(true);
}

void TZODAVEIndexFile::AdvanceHeaderStamp(int32_t times) {
  // Adding as unsigned makes the wrap well defined: 2,147,483,647 advanced by 1 becomes
  // -2,147,483,648.
  header_.Prefix.UpdateStamp =
      static_cast<int32_t>(static_cast<uint32_t>(header_.Prefix.UpdateStamp) + static_cast<uint32_t>(times));
  header_.IsDirty = true;
  Owner().SetWrittenTo(true);
}

void TZODAVEIndexFile::ClearHeader() {
  TZODAVEBufferedFile::ClearHeader();
  header_.Prefix.VersionNum = kTableFileVersion;
  header_.Prefix.UpdateStamp = 0;
  header_.NextEndingPage = 1;
  header_.NextFreePage = 0;
  header_.RootPages = {};
  header_.DataRootPages = {};
  header_.IsDirty = true;
}

bool TZODAVEIndexFile::CheckForChanges() {
  // The old stamp must be saved first because ReadHeader overwrites it. Only the header is
  // refreshed; definitions_ keeps its contents until ReadIndexDefinitions is called.
  const int32_t stamp = header_.Prefix.UpdateStamp;
  ReadHeader();
  return header_.Prefix.UpdateStamp != stamp;
}

void TZODAVEIndexFile::ReadIndexDefinitions() {
  std::vector<uint8_t> area(kIndexDefinitionAreaSize, 0);
  {
    TZODAVEFileSectionGuard section(*this);
    Seek(kIndexHeaderSize, kSeekFromBeginning);
    Read(area.data(), kIndexDefinitionAreaSize, false);
  }
  // The area is one cipher unit, so all of it is deciphered even when few positions are in use.
  if (TableEncrypted()) Owner().Decrypt(area.data(), kIndexDefinitionAreaSize);
  definitions_ = {};
  const auto unpack = [&](int32_t pos) {
    definitions_[static_cast<size_t>(pos)] = UnpackIndexDefinition(
        std::span<const uint8_t, kDefinitionRecordSize>(area.data() + static_cast<size_t>(pos) * kDefinitionRecordSize,
                                                        kDefinitionRecordSize));
  };
  // Depends on header_.IndexCount, so the header must be read first. The bound ends the loop at
  // position 30 at the latest; unused positions stay empty from the reset above.
  for (int32_t pos = 0; pos <= std::min<int32_t>(header_.IndexCount, kMaxSecondaryIndexes); ++pos) unpack(pos);
  unpack(kTextIndexPos);
  indexes_are_dirty_ = false;
}

bool TZODAVEIndexFile::WriteIndexDefinitions(bool force) {
  if (!force && !indexes_are_dirty_) return false;
  // Starting from zeros clears unused positions on disk, so a deleted index's old definition does
  // not survive there.
  std::vector<uint8_t> area(kIndexDefinitionAreaSize, 0);
  const auto pack = [&](int32_t pos) {
    PackIndexDefinition(definitions_[static_cast<size_t>(pos)],
                        std::span<uint8_t, kDefinitionRecordSize>(
                            area.data() + static_cast<size_t>(pos) * kDefinitionRecordSize, kDefinitionRecordSize));
  };
  for (int32_t pos = 0; pos <= std::min<int32_t>(header_.IndexCount, kMaxSecondaryIndexes); ++pos) pack(pos);
  pack(kTextIndexPos);
  if (TableEncrypted()) Owner().Encrypt(area.data(), kIndexDefinitionAreaSize);
  {
    TZODAVEFileSectionGuard section(*this);
    Seek(kIndexHeaderSize, kSeekFromBeginning);
    Write(area.data(), kIndexDefinitionAreaSize);
  }
  if (Owner().ForceBufferFlush()) Flush();
  indexes_are_dirty_ = false;
  return true;
}

void TZODAVEIndexFile::SetIndexCount(uint8_t value) { SetHeaderValue(header_.IndexCount, value); }

bool TZODAVEIndexFile::GetAutoPrimaryIndex() const {
  // Only the first key field is tested, so any primary key that begins with RecordID counts as
  // automatic.
  return definitions_[kPrimaryIndexPos].KeyFields[0] == kRecordIDFieldNum;
}

// RemoveIndex and OverlongTexts are not copied. SetIndexDefinition therefore leaves the target's
// values standing, while AddSecondaryIndex empties the slot beforehand.
void TZODAVEIndexFile::TakeDefinition(TZODAVEIndexDefinition& target, const TZODAVEIndexDefinition& source) {
  target.IndexName = source.IndexName;
  target.KeySize = source.KeySize;
  target.KeyDescending = source.KeyDescending;
  target.KeyCaseInsensitive = source.KeyCaseInsensitive;
  target.KeyUnique = source.KeyUnique;
  target.KeyCompressionType = source.KeyCompressionType;
  target.NoKeyStatistics = source.NoKeyStatistics;
  target.KeyFieldCount = source.KeyFieldCount;
  target.KeyFields = source.KeyFields;
  target.KeyDescendingFields = source.KeyDescendingFields;
  target.IndexChanged = false;
}

void TZODAVEIndexFile::SetIndexDefinition(int32_t index_pos, const TZODAVEIndexDefinition& buffer) {
  TakeDefinition(definitions_.at(static_cast<size_t>(index_pos)), buffer);
  // The old tree was built for the old key, so its root is dropped. Its pages are not freed here.
  header_.RootPages.at(static_cast<size_t>(index_pos)) = 0;
  header_.IsDirty = true;
  indexes_are_dirty_ = true;
}

// Keeps the root page, key size and field count, so the existing tree stays in use; the new key
// fields must yield the same keys as before.
void TZODAVEIndexFile::UpdateIndexDefinition(int32_t index_pos, const TZODAVEIndexDefinition& buffer) {
  TZODAVEIndexDefinition& target = definitions_.at(static_cast<size_t>(index_pos));
  target.IndexName = buffer.IndexName;
  target.KeyFields = buffer.KeyFields;
  target.KeyDescendingFields = buffer.KeyDescendingFields;
  indexes_are_dirty_ = true;
}

uint16_t TZODAVEIndexFile::BlobKeyField(const TZODAVEIndexDefinition& definition) const {
  for (const uint16_t field_num : definition.KeyFields) {
    // A 0 ends the field list, which also makes 0 an unambiguous "none" as the result. Numbers
    // without a field definition are passed over.
    if (field_num == 0) break;
    const TZODAVEFieldDefinition* field = data_file_.GetFieldDefinitionByNumber(field_num);
    if (field != nullptr && field->DataType == kDataTypeBlob) return field_num;
  }
  return 0;
}

void TZODAVEIndexFile::AddPrimaryIndex(const TZODAVEIndexDefinition& new_index_definition) {
  const TZODAVEIndexDefinition& current = definitions_[kPrimaryIndexPos];
  // A key size of 0 means no primary index is defined yet; that state and the automatic index may
  // both be replaced.
  if (current.KeySize != 0 && !GetAutoPrimaryIndex()) {
    RaiseIndexError(ZODAVE_PRIMARYKEYREDEFINE, kPrimaryIndexName);
  }
  if (HasKeyFieldsBeyondLimit(new_index_definition)) {
    RaiseIndexError(ZODAVE_INDEXLIMIT, kPrimaryIndexName);
  }
  if (const uint16_t blob = BlobKeyField(new_index_definition)) {
    RaiseIndexError(ZODAVE_SEARCHCOLREQD, kPrimaryIndexName, data_file_.GetFieldDefinitionByNumber(blob)->FieldName);
  }
  TZODAVEIndexDefinition& target = definitions_[kPrimaryIndexPos];
  // Unlike TakeDefinition this copies the whole struct, so the working flags that came with it are
  // reset below.
  target = new_index_definition;
  target.IndexName.clear();
  target.KeyUnique = true;
  target.IndexChanged = target.RemoveIndex = false;
  target.OverlongTexts = 0;
  header_.RootPages[kPrimaryIndexPos] = 0;
  header_.DataRootPages[kPrimaryIndexPos] = 0;
  header_.IsDirty = true;
  indexes_are_dirty_ = true;
}

void TZODAVEIndexFile::AddSecondaryIndex(const TZODAVEIndexDefinition& new_index_definition) {
  const std::string& name = new_index_definition.IndexName;
  if (header_.IndexCount >= kMaxSecondaryIndexes || HasKeyFieldsBeyondLimit(new_index_definition)) {
    RaiseIndexError(ZODAVE_INDEXLIMIT, name);
  }
  // Emptiness is ruled out before the next check reads name[0].
  if (name.empty()) RaiseIndexError(ZODAVE_INDEXNAMEREQUIRED, name);
  if (!IsIdentStartChar(name[0])) RaiseIndexError(ZODAVE_INVALIDINDEXNAME, name);
  const std::string trimmed = rtl::Trim(name);
  // The search starts at 1, leaving out the primary index. Trimming and ignoring case make "ByDate
  // " clash with "bydate", though the name is stored as given.
  for (int32_t pos = 1; pos <= header_.IndexCount; ++pos) {
    if (rtl::SameText(rtl::Trim(definitions_[static_cast<size_t>(pos)].IndexName), trimmed)) {
      RaiseIndexError(ZODAVE_INDEXEXISTS, name);
    }
  }
  if (const uint16_t blob = BlobKeyField(new_index_definition)) {
    RaiseIndexError(ZODAVE_SEARCHCOLREQD, name, data_file_.GetFieldDefinitionByNumber(blob)->FieldName);
  }
  ++header_.IndexCount;
  // The raised count is the new position: with 2 secondary indexes the new one lands at 3.
  const size_t pos = header_.IndexCount;
  definitions_[pos] = {};
  TakeDefinition(definitions_[pos], new_index_definition);
  header_.RootPages[pos] = 0;
  header_.DataRootPages[pos] = 0;
  header_.IsDirty = true;
  indexes_are_dirty_ = true;
}

void TZODAVEIndexFile::DeleteIndex(int32_t index_pos, bool adjust_index_definitions) {
  if (adjust_index_definitions && index_pos >= 1 && index_pos <= kMaxSecondaryIndexes) {
    // Closes the gap: deleting position 2 of 4 moves 3 to 2 and 4 to 3. The last source is
    // position 30, so the full-text index at 31 stays in place.
    for (int32_t pos = index_pos; pos < kMaxSecondaryIndexes; ++pos) {
      const auto to = static_cast<size_t>(pos);
      definitions_[to] = definitions_[to + 1];
      header_.RootPages[to] = header_.RootPages[to + 1];
      header_.DataRootPages[to] = header_.DataRootPages[to + 1];
    }
    definitions_[kMaxSecondaryIndexes] = {};
    header_.RootPages[kMaxSecondaryIndexes] = 0;
    header_.DataRootPages[kMaxSecondaryIndexes] = 0;
    if (header_.IndexCount > 0) --header_.IndexCount;
  } else if (index_pos >= 0 && index_pos < kIndexPositions && !(index_pos == 0 && GetAutoPrimaryIndex())) {
    // Reached for positions 0 and 31, or for any position without adjusting. Secondary and
    // full-text definitions, the data root and IndexCount stay as they are.
    header_.RootPages[static_cast<size_t>(index_pos)] = 0;
    if (index_pos == kPrimaryIndexPos) definitions_[kPrimaryIndexPos] = AutomaticPrimaryIndex();
  }
  header_.IsDirty = true;
  indexes_are_dirty_ = true;
}

bool TZODAVEIndexFile::IndexExists(std::string_view new_name) const {
  // Position 0 is included, and AddPrimaryIndex clears its name, so an empty new_name then matches
  // the primary index.
  for (int32_t pos = 0; pos <= std::min<int32_t>(header_.IndexCount, kMaxSecondaryIndexes); ++pos) {
    if (rtl::SameText(definitions_[static_cast<size_t>(pos)].IndexName, new_name)) return true;
  }
  return false;
}

void TZODAVEIndexFile::SetRootPageNumber(int32_t index_pos, int32_t value) {
  // The header becomes dirty only if the number differs, so setting the same root again causes no
  // write. An index_pos outside the array makes at() throw.
  SetHeaderValue(header_.RootPages.at(static_cast<size_t>(index_pos)), value);
}

void TZODAVEIndexFile::SetDataRootPageNumber(int32_t index_pos, int32_t value) {
  SetHeaderValue(header_.DataRootPages.at(static_cast<size_t>(index_pos)), value);
}

// Only looks up the number: neither the chain nor NextEndingPage moves, so a second call returns
// the same page until the caller updates them.
int32_t TZODAVEIndexFile::GetNextFreePageNumber() const {
  return header_.NextFreePage != 0 ? header_.NextFreePage : header_.NextEndingPage;
}

void TZODAVEIndexFile::SetNextFreePageNumber(int32_t value) { SetHeaderValue(header_.NextFreePage, value); }

bool TZODAVEIndexFile::ValidPageNumber(int32_t page) const {
  // Page 0 passes as "no page", so code that needs a real page must test for it separately. With
  // NextEndingPage 5, pages 0 to 4 are accepted.
  return page == 0 || (page >= 1 && page < header_.NextEndingPage);
}

}  // namespace orvelle::db
