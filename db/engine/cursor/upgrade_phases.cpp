// The three phases of an upgrade that write: the data file, the index file and the BLOB file, each into a
// temporary file in the current layouts (tables/data_file.h, tables/index_file.h, tables/blob_file.h), followed by
// its file exchange (see upgrade_run.h).
#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/percent_progress.h"
#include "db/engine/cursor/upgrade_run.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/definitions/field_definition_record.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tables/blob_block.h"
#include "db/engine/tables/blob_file.h"
#include "db/engine/tables/data_record.h"
#include "db/engine/tables/index_file.h"
#include "db/lib/keys/bcd_routines.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/little_endian.h"
#include "db/lib/crypto/md5.h"
#include "db/lib/keys/numeric_conversion.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::db {
namespace {

constexpr uint8_t kEarlyBlobVersion = 3;        // Up to this version a BLOB field has no signature.
constexpr uint8_t kLastByteOffsetVersion = 4;   // Up to this version BLOB references are byte offsets.
constexpr uint8_t kEarlyIndexVersion = 2;       // Up to this version no automatic-primary-index flag.
constexpr int32_t kRecordsPerWrite = 64 * 1024; // Bytes of converted records written at once (at least one).
constexpr int32_t kPageLinkOffset = 7;          // The next page of a parameter page's chain.

// Sets the record hash (bytes 9-24) of a new record: the MD5 digest over the bytes from 25 on, with the slots of
// BLOB fields zeroed (a BLOB reference never changes the hash).
void SetUpgradedRecordHash(std::span<const TZODAVEFieldDefinition> fields, uint8_t* record, int32_t length) {
  // What is skipped stays zero: BLOB fields, hidden fields and bytes no field covers. The digest
  // lies in front of the hashed range, so storing it does not alter what was hashed.
  std::vector<uint8_t> copy(static_cast<size_t>(length), 0);
  for (const TZODAVEFieldDefinition& field : fields) {
    if (field.DataType == kDataTypeBlob || field.Hidden) continue;
    std::memcpy(copy.data() + field.Offset, record + field.Offset, static_cast<size_t>(field.DataSize) + 1);
  }
  TMD5Digest digest{};
  MD5Buffer(copy.data() + kRecordHeaderSize, static_cast<size_t>(length - kRecordHeaderSize), digest);
  const std::array<uint8_t, 16> bytes = MD5DigestBytes(digest);
  std::copy(bytes.begin(), bytes.end(), record + 9);
}

}  // namespace

// ----- Records -----

void TZODAVEUpgradeRun::ReadOldRecord(int32_t slot, uint8_t* old_record) {
  const int64_t length = old_header_.RecordLength;
  ReadAt(*old_data_.file, records_offset_ + static_cast<int64_t>(slot - 1) * length, old_record, length);
  Unscramble(old_record, length);
}

// The highest valid block is the smaller of what the file holds and what the header counts: with 8
// whole blocks and NextEndingBlock 11, reference 8 passes and 9 fails. This is a range check only;
// the blocks themselves are not read.
bool TZODAVEUpgradeRun::BlobReferencesWithin(const uint8_t* old_record) const {
  const int64_t blocks =
      std::min<int64_t>(old_blob_blocks_, std::max<int64_t>(old_blob_header_.NextEndingBlock - 1, 0));
  for (size_t i = 0; i < old_fields_.size(); ++i) {
    const TOldFieldDefinition& field = old_fields_[i];
    if (field.DataType != kDataTypeBlob) continue;
    const int64_t reference = GetLittleEndian<int32_t>(old_record + field.Offset + 1);
    if (reference == 0) continue;
    if (reference < 0) return false;
    int64_t block = reference;
    if (version_ <= kLastByteOffsetVersion) {
      // An offset below the header size would point into the file header, so it is refused before
      // the conversion to a block number.
      if (reference < kOldBlobHeaderSize) return false;
      block = OldBlobOffsetToBlock(reference, old_header_.BlobBlockSize);
    }
    if (block > blocks) return false;
  }
  return true;
}

// Starts from zeros, copies the old record header and then pairs old_fields_[i] with
// new_fields_[i], so both lists must keep the same order. Auto-increment fields are taken out
// first because their old form has no flag byte, and whatever needs no conversion ends in the
// plain copy. The hash comes last, since it covers the converted bytes.
void TZODAVEUpgradeRun::ConvertRecord(int32_t slot, const uint8_t* old_record, uint8_t* new_record) const {
  const int32_t length = new_header_.RecordLength;
  std::memset(new_record, 0, static_cast<size_t>(length));
  std::memcpy(new_record, old_record, kOldRecordHeaderSize);
  for (size_t i = 0; i < old_fields_.size(); ++i) {
    const TOldFieldDefinition& old = old_fields_[i];
    const TZODAVEFieldDefinition& field = new_fields_[i];
    const uint8_t* source = old_record + old.Offset;
    uint8_t* dest = new_record + field.Offset;
    if (IsOldAutoIncField(old)) {
      dest[0] = 1;  // An old auto-increment value always counts as given.
      std::memcpy(dest + 1, source, static_cast<size_t>(field.DataSize));
    } else if (field.DataType == kDataTypeBlob && version_ <= kLastByteOffsetVersion) {
      dest[0] = source[0];
      int32_t reference = GetLittleEndian<int32_t>(source + 1);
      if (reference > 0) reference = static_cast<int32_t>(OldBlobOffsetToBlock(reference, old_header_.BlobBlockSize));
      PutLittleEndian<int32_t>(dest + 1, reference);
      if (version_ <= kEarlyBlobVersion) {
        // Each slot and BLOB field gets its own number: with 2 BLOB fields, slot 3 and rank 2 give
        // (3 - 1) * 2 + 2 = 6, and slot 4 continues with 7 and 8.
        const int64_t signature = static_cast<int64_t>(slot - 1) * old_header_.BlobFieldCount + blob_ranks_[i];
        PutLittleEndian<int32_t>(dest + 5, static_cast<int32_t>(signature));
      } else {
        std::memcpy(dest + 5, source + 5, 4);
      }
    } else if (field.DataType == kDataTypeBcd && version_ <= kLastByteOffsetVersion) {
      dest[0] = source[0];
      // A null value keeps zero bytes; a value no currency value holds refuses the table.
      if (source[0] == 0) continue;
      // The old value is a 64-bit scaled integer behind the flag byte; it passes through a
      // currency value on its way to BCD.
      try {
        CurrencyToBcdBytes(ScaledIntegerToCurrency(GetLittleEndian<int64_t>(source + 1)), dest + 1, old.BcdPlaces);
      } catch (const rtl::Exception&) {
        Raise(ZODAVE_FILECORRUPT);
      }
    } else {
      std::memcpy(dest, source, static_cast<size_t>(field.DataSize) + 1);
    }
  }
  SetUpgradedRecordHash(new_fields_, new_record, length);
}

// ----- Data file -----

void TZODAVEUpgradeRun::UpgradeDataFile() {
  // Lays the new file out front to back: the header, which is written without Encipher here, then
  // all definitions as one enciphered unit, then each record as a unit of its own.
  std::unique_ptr<TZODAVEEngineFile> made = CreateTemporary(settings_.DataTempExtension);
  const TZODAVEHeaderBytes header = PackDataHeader(new_header_);
  WriteAt(*made, 0, header.data(), kTableHeaderSize);
  const int64_t definitions_size = static_cast<int64_t>(new_fields_.size()) * kDefinitionRecordSize;
  std::vector<uint8_t> definitions(static_cast<size_t>(definitions_size));
  for (size_t i = 0; i < new_fields_.size(); ++i) {
    PackFieldDefinition(new_fields_[i],
                        std::span(definitions).subspan(i * kDefinitionRecordSize).first<kDefinitionRecordSize>());
  }
  Encipher(definitions.data(), definitions_size);
  if (definitions_size > 0) WriteAt(*made, kTableHeaderSize, definitions.data(), definitions_size);
  if (field_progress_ != 100) Progress("Upgrading field definitions for " + table_name_, 100);
  Log("Field definitions of " + table_name_ + UpgradedTo());

  // The records, every slot (deleted ones too), written behind the definitions a batch at a time.
  const std::string step = "Upgrading records for " + table_name_;
  PercentProgress progress([&](uint16_t percent) { Progress(step, percent); }, cursor_.ProgressPercent());
  const int32_t length = new_header_.RecordLength;
  // A record length of 200 gives 65536 / 200 = 327 records per write. The lower bound of 1 keeps
  // the batch from being empty if a record were longer than the whole write size.
  const int32_t per_write = std::max(1, kRecordsPerWrite / length);
  std::vector<uint8_t> old_record(old_header_.RecordLength);
  std::vector<uint8_t> batch(static_cast<size_t>(per_write) * length);
  int64_t position = kTableHeaderSize + definitions_size;
  int32_t in_batch = 0;
  for (int32_t slot = 1; slot <= slots_; ++slot) {
    ReadOldRecord(slot, old_record.data());
    uint8_t* record = batch.data() + static_cast<size_t>(in_batch) * length;
    ConvertRecord(slot, old_record.data(), record);
    Encipher(record, length);
    // The second condition flushes the last, partly filled batch: 700 slots at 327 per write go
    // out as 327, 327 and 46. With no slots the loop does not run and the file ends behind the
    // definitions.
    if (++in_batch == per_write || slot == slots_) {
      WriteAt(*made, position, batch.data(), static_cast<int64_t>(in_batch) * length);
      position += static_cast<int64_t>(in_batch) * length;
      in_batch = 0;
    }
    progress.Step(slot, slots_);
  }
  progress.Finish();
  Log(std::to_string(slots_) + " records of " + table_name_ + UpgradedTo());
  Stage(old_data_, made, settings_.DataExtension, settings_.DataUpgradeExtension);
}

// ----- Index file -----

void TZODAVEUpgradeRun::UpgradeIndexFile() {
  // Builds a file of definitions and text parameter pages only; no key pages of the old index are
  // copied. That is why the header starts with no free page and with 1 as the next page number.
  std::unique_ptr<TZODAVEEngineFile> made = CreateTemporary(settings_.IndexTempExtension);
  TZODAVEIndexHeader header;
  header.Prefix = {old_index_header_.UpdateStamp, kTableFileVersion, engine_.SignatureDigest()};
  header.NextFreePage = 0;
  header.NextEndingPage = 1;
  header.IndexCount = old_index_header_.IndexCount;
  if (!text_param_pages_.empty()) header.DataRootPages[kTextIndexPos] = 1;

  std::vector<uint8_t> area(kIndexDefinitionAreaSize, 0);
  const auto slot = [&area](int32_t pos) {
    return std::span(area).subspan(static_cast<size_t>(pos) * kDefinitionRecordSize).first<kDefinitionRecordSize>();
  };
  const std::string step = "Upgrading index definitions for " + table_name_;
  PercentProgress progress([&](uint16_t percent) { Progress(step, percent); }, cursor_.ProgressPercent());
  const int32_t count = old_index_header_.IndexCount;
  // The bound is inclusive: position 0 is converted in addition to the IndexCount positions behind
  // it, so a count of 3 packs positions 0 to 3.
  for (int32_t pos = 0; pos <= count; ++pos) {
    TZODAVEIndexDefinition definition =
        ConvertOldIndexDefinition(old_index_header_.Definitions[static_cast<size_t>(pos)], version_);
    if (pos == kPrimaryIndexPos && version_ > kEarlyIndexVersion && old_index_header_.AutoPrimaryIndex) {
      definition = AutomaticPrimaryIndex();
    }
    PackIndexDefinition(definition, slot(pos));
    // Leaving position 0 out means Step is never called with a total of zero.
    if (pos > 0) progress.Step(pos, count);
  }
  if (version_ > kEarlyIndexVersion) PackIndexDefinition(UpgradedTextIndex(old_index_header_, version_), slot(31));

  // Packs a fresh copy on each call, so enciphering in place leaves header itself intact and it
  // can be written again once NextEndingPage is known.
  const auto write_header = [&] {
    std::array<uint8_t, kIndexHeaderBytes> bytes = PackIndexHeader(header);
    Encipher(bytes.data(), kIndexHeaderBytes);
    WriteAt(*made, 0, bytes.data(), kIndexHeaderBytes);
  };
  write_header();
  Encipher(area.data(), kIndexDefinitionAreaSize);
  WriteAt(*made, kIndexHeaderBytes, area.data(), kIndexDefinitionAreaSize);
  progress.Finish();
  Log("Index definitions of " + table_name_ + UpgradedTo());

  // The version-5 parameter pages in chain order as pages 1, 2, 3 ..., each linked to the next one.
  if (!text_param_pages_.empty()) {
    std::array<uint8_t, kOldIndexPageSize> page{};
    const auto pages = static_cast<int32_t>(text_param_pages_.size());
    // Old pages 7, 4 and 9 in chain order become pages 1, 2 and 3 with the links 2, 3 and 0. Old
    // page n starts at n page sizes, while new page q starts q - 1 page sizes behind the file
    // header.
    for (int32_t q = 1; q <= pages; ++q) {
      ReadAt(*old_index_.file, static_cast<int64_t>(text_param_pages_[static_cast<size_t>(q - 1)]) * kOldIndexPageSize,
             page.data(), kOldIndexPageSize);
      Unscramble(page.data(), kOldIndexPageSize);
      PutLittleEndian<int32_t>(page.data() + kPageLinkOffset, q < pages ? q + 1 : 0);
      Encipher(page.data(), kOldIndexPageSize);
      WriteAt(*made, kIndexFileHeaderSize + static_cast<int64_t>(q - 1) * kOldIndexPageSize, page.data(),
              kOldIndexPageSize);
    }
    header.NextEndingPage = pages + 1;
    write_header();
  }
  Stage(old_index_, made, settings_.IndexExtension, settings_.IndexUpgradeExtension);
}

// ----- BLOB file -----

void TZODAVEUpgradeRun::UpgradeBlobFile() {
  // Block n of the old file becomes block n of the new one, so the references in converted records
  // and the head of the free chain keep their meaning; only the file positions change with the
  // block size.
  TZODAVEBlobHeader header;
  header.Prefix = {old_blob_header_.UpdateStamp, kTableFileVersion, engine_.SignatureDigest()};
  header.NextFreeBlock = old_blob_header_.NextFreeBlock;
  header.NextEndingBlock = old_blob_header_.NextEndingBlock;
  Log("BLOB header of " + table_name_ + UpgradedTo());
  std::unique_ptr<TZODAVEEngineFile> made = CreateTemporary(settings_.BlobTempExtension);
  const auto write_header = [&] {
    std::array<uint8_t, kBlobHeaderBytes> bytes = PackBlobHeader(header);
    Encipher(bytes.data(), kBlobHeaderBytes);
    WriteAt(*made, 0, bytes.data(), kBlobHeaderBytes);
  };
  write_header();

  const int32_t old_size = old_header_.BlobBlockSize;
  const int32_t new_size = new_header_.BlobBlockSize;
  const int32_t blocks = std::max(header.NextEndingBlock - 1, 0);
  const std::string step = "Upgrading BLOB blocks for " + table_name_;
  PercentProgress progress([&](uint16_t percent) { Progress(step, percent); }, cursor_.ProgressPercent());
  std::vector<uint8_t> old_block(static_cast<size_t>(old_size));
  std::vector<uint8_t> new_block(static_cast<size_t>(new_size));
  for (int32_t n = 1; n <= blocks; ++n) {
    ReadOldBlock(n, old_block.data());
    // Clearing first leaves zeros behind the old content when the new block is larger; the copy
    // needs new_size to be at least old_size.
    std::fill(new_block.begin(), new_block.end(), 0);
    std::copy(old_block.begin(), old_block.end(), new_block.begin());
    Encipher(new_block.data(), new_size);
    WriteAt(*made, kBlobHeaderBytes + static_cast<int64_t>(n - 1) * new_size, new_block.data(), new_size);
    progress.Step(n, blocks);
  }
  // The copied blocks are still filled to the old capacity. Rechunking also moves the head of the
  // free chain through the reference, so the header has to be written once more.
  if (new_size != old_size) {
    RechunkBlobChains(*made, header.NextFreeBlock);
    write_header();
  }
  progress.Finish();
  Log(std::to_string(blocks) + " BLOB blocks of " + table_name_ + UpgradedTo());
  Stage(old_blobs_, made, settings_.BlobExtension, settings_.BlobUpgradeExtension);
}

// The header and the rest of an old block are separate cipher units, hence two calls; the new file
// enciphers a block as one unit.
void TZODAVEUpgradeRun::ReadOldBlock(int32_t n, uint8_t* block) {
  const int32_t size = old_header_.BlobBlockSize;
  ReadAt(*old_blobs_.file, kOldBlobHeaderSize + static_cast<int64_t>(n - 1) * size, block, size);
  Unscramble(block, kOldBlobBlockHeaderSize);
  Unscramble(block + kOldBlobBlockHeaderSize, size - kOldBlobBlockHeaderSize);
  if (version_ > kLastByteOffsetVersion) return;
  // Offset 0 holds the previous block and offset 4 the next one; a zero marks an end of the chain
  // and stays zero.
  for (const int32_t link : {0, 4}) {
    const int32_t reference = GetLittleEndian<int32_t>(block + link);
    if (reference > 0) {
      PutLittleEndian<int32_t>(block + link, static_cast<int32_t>(OldBlobOffsetToBlock(reference, size)));
    }
  }
}

// Handles each chain in two steps: it gathers the data from the old file, then writes it over the
// copies in made. The caller must have copied the blocks already and must write the header
// afterwards, because next_free_block changes here.
void TZODAVEUpgradeRun::RechunkBlobChains(TZODAVEEngineFile& made, int32_t& next_free_block) {
  const int32_t old_size = old_header_.BlobBlockSize;
  const int32_t new_size = new_header_.BlobBlockSize;
  const int32_t old_capacity = old_size - kBlockHeaderSize;
  const int32_t new_capacity = new_size - kBlockHeaderSize;
  const int32_t blocks = std::max(old_blob_header_.NextEndingBlock - 1, 0);
  // Shared by all chains and indexed by block number, hence the extra element. A block belongs to
  // the first chain that reaches it; a later chain running into it, or a chain looping back on
  // itself, counts as damaged.
  std::vector<bool> seen(static_cast<size_t>(blocks) + 1, false);
  std::vector<uint8_t> block(static_cast<size_t>(old_size));
  std::vector<uint8_t> written(static_cast<size_t>(new_size));
  const auto write_block = [&](int32_t number) {
    // Enciphers the buffer in place, so written has to be cleared and filled anew before the next
    // call.
    Encipher(written.data(), new_size);
    WriteAt(made, kBlobHeaderBytes + static_cast<int64_t>(number - 1) * new_size, written.data(), new_size);
  };
  for (const int32_t first : blob_chains_) {
    if (first < 1 || first > blocks || seen[static_cast<size_t>(first)]) continue;
    // The old chain: its blocks and its data.
    std::vector<int32_t> chain;
    std::vector<uint8_t> data;
    int32_t total = 0;
    int32_t signature = 0;
    bool sound = true;
    for (int32_t number = first; number != 0;) {
      if (number < 1 || number > blocks || seen[static_cast<size_t>(number)]) {
        sound = false;
        break;
      }
      seen[static_cast<size_t>(number)] = true;
      chain.push_back(number);
      ReadOldBlock(number, block.data());
      if (number == first) {
        signature = GetLittleEndian<int32_t>(block.data() + 10);
        total = GetLittleEndian<int32_t>(block.data() + 14);
      }
      // A stored length above the capacity is clipped, since the insert would otherwise read past
      // the end of the block.
      const int32_t used = std::min<int32_t>(GetLittleEndian<uint16_t>(block.data() + 8), old_capacity);
      data.insert(data.end(), block.begin() + kBlockHeaderSize, block.begin() + kBlockHeaderSize + used);
      number = GetLittleEndian<int32_t>(block.data() + 4);
    }
    // Skipping before the first write leaves the blocks in made as they were copied. Data beyond
    // the total does not count as damage; it is simply not written.
    if (!sound || total < 0 || static_cast<int64_t>(data.size()) < total) continue;
    // The same data at the new capacity, in the chain's first blocks (never more of them than it had).
    const auto needed = static_cast<size_t>(std::max<int64_t>(1, (static_cast<int64_t>(total) + new_capacity - 1) /
                                                                     new_capacity));
    // With capacities 100 and 104 and a total of 3000, 30 full old blocks shrink to (3000 + 103) /
    // 104 = 29, the last holding 88 bytes. A total of 0 still takes one block, because the record
    // refers to it. The index stays within chain, as the data came out of that many smaller
    // blocks.
    for (size_t i = 0; i < needed; ++i) {
      std::fill(written.begin(), written.end(), 0);
      const int64_t from = static_cast<int64_t>(i) * new_capacity;
      const auto length = static_cast<uint16_t>(std::min<int64_t>(new_capacity, total - from));
      PutLittleEndian<int32_t>(written.data(), i > 0 ? chain[i - 1] : 0);
      PutLittleEndian<int32_t>(written.data() + 4, i + 1 < needed ? chain[i + 1] : 0);
      PutLittleEndian<uint16_t>(written.data() + 8, length);
      if (i == 0) {
        PutLittleEndian<int32_t>(written.data() + 10, signature);
        PutLittleEndian<int32_t>(written.data() + 14, total);
      }
      std::copy_n(data.begin() + from, length, written.begin() + kBlockHeaderSize);
      write_block(chain[i]);
    }
    // Each surplus block becomes the new head of the free chain: with the head at 7 and surplus
    // blocks 12 and 15, block 12 links to 7, block 15 links to 12, and the head ends as 15.
    for (size_t i = needed; i < chain.size(); ++i) {
      std::fill(written.begin(), written.end(), 0);
      PutLittleEndian<int32_t>(written.data() + 4, next_free_block);
      next_free_block = chain[i];
      write_block(chain[i]);
    }
  }
}

}  // namespace orvelle::db
