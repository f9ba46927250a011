// The checks of an upgrade that run before any file is written: the password, the old files' counts against their
// sizes, the field definitions converted, and every old record converted once (see upgrade_run.h).
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "db/engine/codec/password.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/percent_progress.h"
#include "db/engine/cursor/upgrade_run.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/definitions/field_definition_record.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/locales/locales.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tables/blob_file.h"
#include "db/engine/tables/data_file.h"
#include "db/engine/tables/data_record.h"
#include "db/lib/text/collation_table.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/little_endian.h"
#include "db/lib/crypto/md5.h"

namespace orvelle::db {
namespace {

// Each check fills run state that a later one reads and raises an error code at the first count,
// offset or block number that does not fit, so their order matters. The password has to be settled
// before the field definitions are converted, because the new header's digest is enciphered under
// it. The data file check yields the slot count and old fields, from which the conversion derives
// the new fields and the new header. The record pass comes last, since it sizes its buffers from
// both headers and walks the converted fields.
constexpr uint8_t kLastByteOffsetVersion = 4;

// Holds the engine's locale settings switched to a locale's defaults, under the engine's locale-settings lock;
// restores them and releases the lock on every path.
class LocaleSettingsSwitch {
 public:
  LocaleSettingsSwitch(TZODAVELocales& locales, uint32_t locale_id) : locales_(locales) {
    locales_.LockLocaleSettings();
    try {
      locales_.GetLocaleSettings(saved_);
      locales_.SetLocaleSettings(GetDefaultLocaleSettings(locale_id));
    } catch (...) {
      locales_.SetLocaleSettings(saved_);
      // No destructor runs for an object whose constructor threw, so the lock has to be given back
      // here.
      locales_.UnlockLocaleSettings();
      throw;
    }
  }
  // The settings go back before the lock does, so the next holder of the lock does not start with
  // the switched locale.
  ~LocaleSettingsSwitch() {
    try {
      locales_.SetLocaleSettings(saved_);
    } catch (...) {  // NOLINT(bugprone-empty-catch): a destructor raises nothing; the lock goes all the same.
    }
    locales_.UnlockLocaleSettings();
  }
  LocaleSettingsSwitch(const LocaleSettingsSwitch&) = delete;
  LocaleSettingsSwitch& operator=(const LocaleSettingsSwitch&) = delete;

 private:
  TZODAVELocales& locales_;       // The engine's locales (borrowed).
  TZODAVELocaleSettings saved_;   // The settings before the switch.
};

// For values from zero up: 13 gives 16, and 16 stays 16.
int64_t RoundUpTo8(int64_t value) { return (value + 7) / 8 * 8; }

}  // namespace

// Asks again until the session has a password that fits the old header, and raises once the
// session declines. For an unencrypted table password_ is left as it was; while it is null,
// Encipher changes nothing.
void TZODAVEUpgradeRun::AskPassword() {
  if (!old_header_.Encrypted) return;
  TZODAVESessionOwner& session = database_.Session();
  for (;;) {
    password_ = session.GetDataPassword(old_header_.Password);
    if (password_ != nullptr) return;
    if (!session.AskForPassword()) Raise(ZODAVE_NOTSUFFTABLERIGHTS);
  }
}

void TZODAVEUpgradeRun::CheckDataFile() {
  const TOldDataHeader& old = old_header_;
  const int64_t definitions = static_cast<int64_t>(old.FieldCount) * OldFieldDefinitionSize(version_);
  records_offset_ = kOldDataHeaderSize + definitions;
  const bool counts_sound = old.FieldCount <= kOldMaxFields && old.RecordLength >= kOldRecordHeaderSize &&
                            old.NextEndingRecord >= 1;
  if (!counts_sound) Raise(ZODAVE_FILECORRUPT);
  // NextEndingRecord is one past the last slot, so 1 means a table without records.
  slots_ = old.NextEndingRecord - 1;
  // Multiplied in 64 bits so that large counts cannot wrap past the check. A file longer than its
  // counts need is accepted.
  if (records_offset_ + static_cast<int64_t>(slots_) * old.RecordLength > old_data_.size) Raise(ZODAVE_FILECORRUPT);

  std::vector<uint8_t> area(static_cast<size_t>(definitions));
  if (definitions > 0) ReadAt(*old_data_.file, kOldDataHeaderSize, area.data(), definitions);
  Unscramble(area.data(), OldScrambledDefinitionBytes(old.FieldCount, version_));
  old_fields_.clear();
  for (uint16_t i = 0; i < old.FieldCount; ++i) {
    const auto size = static_cast<size_t>(OldFieldDefinitionSize(version_));
    TOldFieldDefinition field = UnpackOldFieldDefinition(std::span(area).subspan(i * size, size), version_);
    // A field may end exactly at the record's end: with RecordLength 40, 10 bytes at offset 30
    // pass and at 31 raise.
    if (static_cast<int64_t>(field.Offset) + OldStoredFieldSize(field, version_) > old.RecordLength) {
      Raise(ZODAVE_FILECORRUPT);
    }
    old_fields_.push_back(std::move(field));
  }
}

// Lays the new record out field by field, then builds the new header from the result. REQUIRES:
// CheckDataFile has run, for old_fields_ and slots_.
void TZODAVEUpgradeRun::ConvertFieldDefinitions() {
  const std::string step = "Upgrading field definitions for " + table_name_;
  const uint32_t locale_id = MakeLocaleID(old_header_.LanguageID, old_header_.SortID);
  new_fields_.clear();
  blob_ranks_.clear();
  int64_t offset = kRecordHeaderSize;
  int32_t blob_rank = 0;
  {
    // The locale lock is held for the whole loop and released at the end of this block, before the
    // header is built.
    LocaleSettingsSwitch locale(engine_.Locales(), locale_id);
    PercentProgress progress([&](uint16_t percent) { Progress(step, percent); }, cursor_.ProgressPercent());
    const auto count = static_cast<int64_t>(old_fields_.size());
    for (int64_t i = 0; i < count; ++i) {
      const TOldFieldDefinition& old = old_fields_[static_cast<size_t>(i)];
      bool renamed = false;
      // Offsets beyond 16 bits refuse the table below (9477) before any of them is stored.
      TZODAVEFieldDefinition field =
          ConvertOldFieldDefinition(old, version_, static_cast<uint16_t>(std::min<int64_t>(offset, 65535)), renamed);
      if (version_ <= kLastByteOffsetVersion) {
        field.Minimum = convert_value_text_(field.Minimum, field.DataType, locale_id);
        field.Maximum = convert_value_text_(field.Maximum, field.DataType, locale_id);
        field.Default = convert_value_text_(field.Default, field.DataType, locale_id);
      }
      if (renamed) {
        Log("Field name '" + OldDefinitionText(old.FieldName, kMaxParamNameLength) + "'" +
            " is a reserved field name and has been changed to " + "'" + field.FieldName + "'");
      }
      // Each field takes one byte more than its data, and that byte comes first: data sizes 4 and
      // 10 put the second field 5 bytes after the first and the end 16 bytes after it.
      offset += field.DataSize + 1;
      // Blob fields are numbered from 1 in field order and others get 0: text, blob, integer, blob
      // gives 0, 1, 0, 2.
      blob_ranks_.push_back(field.DataType == kDataTypeBlob ? ++blob_rank : 0);
      new_fields_.push_back(std::move(field));
      progress.Step(i + 1, count);
    }
    field_progress_ = progress.LastReported();
  }
  const int64_t record_length = RoundUpTo8(offset);
  // Must precede the narrowing of record_length to 16 bits below.
  if (record_length > kMaxRecordLength) Raise(ZODAVE_RECTOOBIG);

  // The header the data file gets (its digest: the password's, enciphered under the password).
  new_header_ = OldDataHeaderView(old_header_, engine_.SignatureDigest());
  new_header_.Prefix.VersionNum = kTableFileVersion;
  new_header_.RecordLength = static_cast<uint16_t>(record_length);
  new_header_.BlobBlockSize = static_cast<int32_t>(RoundUpTo8(old_header_.BlobBlockSize));
  // Versions before 4 get one signature for each blob field of each slot: 2 blob fields and 100
  // slots give 200. Version 4 and later keep what OldDataHeaderView set.
  if (version_ < kLastByteOffsetVersion) {
    new_header_.LastBlobSignature = static_cast<int32_t>(static_cast<int64_t>(old_header_.BlobFieldCount) * slots_);
  }
  if (password_ != nullptr) {
    std::array<uint8_t, 16> digest = MD5DigestBytes(password_->Digest());
    Encipher(digest.data(), static_cast<int64_t>(digest.size()));
    new_header_.Digest = MD5DigestFromBytes(digest.data());
  }
}

// A table may lack an index file; old_index_.file then stays null and nothing further is read.
void TZODAVEUpgradeRun::CheckIndexFile() {
  old_index_ = OpenOld(settings_.IndexExtension, /*optional=*/true);
  if (!old_index_.file) return;
  const int32_t area_size = OldIndexHeaderSize(version_);
  if (old_index_.size < area_size) Raise(ZODAVE_INDEXCORRUPT);
  std::vector<uint8_t> area(static_cast<size_t>(area_size));
  ReadAt(*old_index_.file, 0, area.data(), area_size);
  Unscramble(area.data(), area_size);
  old_index_header_ = UnpackOldIndexHeader(area, version_);
  if (old_index_header_.IndexCount > kMaxSecondaryIndexes) Raise(ZODAVE_INDEXCORRUPT);
  for (const TOldIndexDefinition& definition : old_index_header_.Definitions) {
    if (definition.KeyFieldCount > kOldKeyFields) Raise(ZODAVE_INDEXCORRUPT);
  }
  if (old_index_header_.TextKeyFieldCount > kOldKeyFields) Raise(ZODAVE_INDEXCORRUPT);
  // The parameter chain: each page once, and no more pages than the file holds.
  text_param_pages_.clear();
  // Page 0 is not a chain page and a partial last page does not count: a file of five and a half
  // pages allows pages 1 to 4.
  const int64_t pages_in_file = old_index_.size / kOldIndexPageSize - 1;
  std::set<int32_t> visited;
  std::array<uint8_t, kOldIndexPageSize> page{};
  for (int32_t p = old_index_header_.FirstTextParamPage; p != 0;) {
    // The failed insert catches a loop: in a chain 3, 5, 3 the second 3 raises instead of running
    // forever.
    if (p < 1 || p > pages_in_file || !visited.insert(p).second) Raise(ZODAVE_INDEXCORRUPT);
    text_param_pages_.push_back(p);
    ReadAt(*old_index_.file, static_cast<int64_t>(p) * kOldIndexPageSize, page.data(), kOldIndexPageSize);
    Unscramble(page.data(), kOldIndexPageSize);
    // The link to the next page is readable only after the page is unscrambled; 0 ends the chain.
    p = GetLittleEndian<int32_t>(page.data() + 7);
  }
}

// Unlike the index file, the blob file must exist once the header counts a blob field.
void TZODAVEUpgradeRun::CheckBlobFile() {
  if (old_header_.BlobFieldCount == 0) return;
  old_blobs_ = OpenOld(settings_.BlobExtension, /*optional=*/false);
  const int32_t block_size = old_header_.BlobBlockSize;
  // The lower bound on block_size also keeps the division below from dividing by zero. The upper
  // bound is tested on the rounded size, because that is the block size the new header carries.
  if (old_blobs_.size < kOldBlobHeaderSize || block_size <= kOldBlobBlockHeaderSize ||
      RoundUpTo8(block_size) > kMaxBlobBlockSize) {
    Raise(ZODAVE_MEMOCORRUPT);
  }
  std::array<uint8_t, kOldBlobHeaderSize> bytes{};
  ReadAt(*old_blobs_.file, 0, bytes.data(), kOldBlobHeaderSize);
  Unscramble(bytes.data(), kOldBlobHeaderSize);
  old_blob_header_ = UnpackOldBlobHeader(bytes);
  old_blob_blocks_ = (old_blobs_.size - kOldBlobHeaderSize) / block_size;
  int64_t free_block = old_blob_header_.NextFreeBlock;
  int64_t ending_block = old_blob_header_.NextEndingBlock;
  // These versions store byte offsets, which become block numbers before the range check. Zero
  // means no block and is not converted.
  if (version_ <= kLastByteOffsetVersion) {
    if (free_block != 0) free_block = OldBlobOffsetToBlock(free_block, block_size);
    if (ending_block != 0) ending_block = OldBlobOffsetToBlock(ending_block, block_size);
  }
  // The ending block may lie one past the last whole block: with 10 blocks, 11 passes and 12
  // raises. A free block must lie below the ending block, so when that is 0 only a free block of 0
  // passes.
  const bool sound = ending_block >= 0 && ending_block <= old_blob_blocks_ + 1 && free_block >= 0 &&
                     (free_block == 0 || free_block < std::max<int64_t>(ending_block, 1));
  if (!sound) Raise(ZODAVE_MEMOCORRUPT);
  // From here on the header holds block numbers whatever the version.
  old_blob_header_.NextFreeBlock = static_cast<int32_t>(free_block);
  old_blob_header_.NextEndingBlock = static_cast<int32_t>(ending_block);
}

// Converts every slot into one reused buffer, so a record that cannot be converted stops the
// upgrade here. Only the first blocks of blob chains are kept, for later steps. REQUIRES:
// new_header_ and new_fields_ are set.
void TZODAVEUpgradeRun::CheckRecords() {
  std::vector<uint8_t> old_record(old_header_.RecordLength);
  std::vector<uint8_t> new_record(new_header_.RecordLength);
  for (int32_t slot = 1; slot <= slots_; ++slot) {
    ReadOldRecord(slot, old_record.data());
    // Checked on the old record, before the conversion works with its references.
    if (!BlobReferencesWithin(old_record.data())) Raise(ZODAVE_MEMOCORRUPT);
    ConvertRecord(slot, old_record.data(), new_record.data());
    // Slots that are not active are still checked and converted, but add no blob chain.
    if (new_record[0] != kRecordActive) continue;
    for (size_t i = 0; i < new_fields_.size(); ++i) {
      if (new_fields_[i].DataType != kDataTypeBlob) continue;
      // The 1 skips the byte that precedes the field's data.
      const int32_t first_block = GetLittleEndian<int32_t>(new_record.data() + new_fields_[i].Offset + 1);
      if (first_block > 0) blob_chains_.push_back(first_block);
    }
  }
}

}  // namespace orvelle::db
