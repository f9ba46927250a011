// The data file: its header bytes against an image built by Python's struct module, the record-length and field
// limits, the empty file, the free-record chain, the record bytes as a record's size changes, the header stamp,
// signatures and versions, and an encrypted table whose header stays plain while its definitions and records are
// enciphered; and the slot a cached record takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/engine/definitions/field_definition_record.h"
#include "db/engine/definitions/field_types.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tests/support/table_fakes.h"
#include "db/engine/tables/data_file.h"
#include "db/engine/tables/data_record.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/os/posix_os.h"
#include "platform/rtl/clock.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/hex.h"
#include "platform/testing/python_oracle.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db {
namespace {

using engine_testing::EngineErrorOf;
using engine_testing::TFakeTableOwner;

// These tests check the data file from both sides: through TZODAVEDataFile and its lent records,
// and through the bytes left on disk. CreateTable writes a header and field definitions, a test
// then changes records or raw bytes, and a new object on the same path opens the result. The disk
// layout is a 512-byte header, 768 bytes per field definition, then the records. Field builds the
// definitions, and has to set the type and Length before SetFieldDataSize derives the size from
// them: a string of 10 gets a DataSize of 11.
TZODAVEFieldDefinition Field(uint16_t num, const char* name, uint8_t type, uint16_t length = 0) {
  TZODAVEFieldDefinition definition;
  definition.FieldNum = num;
  definition.FieldName = name;
  definition.DataType = type;
  definition.Length = length;
  SetFieldDataSize(definition);
  return definition;
}

// Files made here refer to engine_ and table_, which outlive them because the files are locals of
// the test bodies. As the path is shared, a test that loops over cases writes the same file anew
// for each of them.
class DataFileTest : public ::testing::Test {
 protected:
  // Only names the file; the caller decides between CreateFile and OpenFile. The engine is a
  // parameter so that one path can be written under one signature and opened under another.
  std::unique_ptr<TZODAVEDataFile> NewFile(TZODAVEEngineManager& engine) {
    auto file = std::make_unique<TZODAVEDataFile>(engine, table_);
    file->SetFileName(path_);
    return file;
  }

  // Creates the table's file with the given fields and writes header and definitions.
  void CreateTable(const std::vector<TZODAVEFieldDefinition>& fields, TZODAVEEngineManager& engine) {
    // The definitions are set before the header is written, since they determine its record length
    // and field count. The one header write gives the update stamp 1. The file object is destroyed
    // on return, so callers open the table with an object of their own.
    auto file = NewFile(engine);
    file->CreateFile();
    file->SetFieldDefinitions(fields);
    file->UpdateHeader(0, 0, 0, false, {}, "", 1024, 512, 0);
    file->WriteHeader(true);
    file->WriteFieldDefinitions();
  }

  // Lends record `number`, lets `change` fill it, and gives it back.
  static void WithRecord(TZODAVEDataFile& file, int32_t number, const std::function<void(TZODAVERecord&)>& change) {
    // ASSERT_TRUE needs a function returning void, and a failure leaves only this helper: the
    // caller runs on without `change` having been called. A number equal to NextEndingRecord
    // appends a record. The buffer is lent and has to go back through PutBuffer, so `change` must
    // not keep the reference.
    TZODAVEBuffer* buffer = nullptr;
    ASSERT_TRUE(file.GetBuffer(nullptr, 0, number, false, kReadDirectionNone, buffer));
    change(static_cast<TZODAVERecord&>(*buffer));
    file.PutBuffer(buffer);
  }

  const std::vector<TZODAVEFieldDefinition> fields_ = {Field(1, "ID", kDataTypeInteger),
                                                       Field(2, "Name", kDataTypeString, 10),
                                                       Field(3, "Active", kDataTypeBoolean)};
  test_support::TempDir dir_{"orvelle-data-file"};
  std::string path_ = dir_ / "customers.dat";
  TZODAVEEngineManager engine_;
  TFakeTableOwner table_{"customers", "shop"};
};

TEST_F(DataFileTest, HeaderBytesMatchAnIndependentImage) {
  // The fields get values other than their defaults, with extremes and negative numbers among
  // them, so a field that is left out, misplaced or cut short shows up in the bytes.
  TZODAVEDataHeader header;
  header.Prefix = {41, 6, {}};
  MD5String("VWRMDL_CPS", header.Prefix.FileSignature);
  header.NextFreeRecord = 7;
  header.NextEndingRecord = 12;
  header.LastRecordID = 2147483647;
  header.LastAutoIncID = -3;
  header.RecordCount = 9;
  header.RecordLength = 48;
  header.FieldCount = 3;
  header.BlobFieldCount = 1;
  header.BlobBlockSize = 512;
  header.LastBlobSignature = 17;
  header.IndexPageSize = 4096;
  // The header stores the time less a constant bias; GetLastUpdated returns it with the bias added
  // back.
  header.LastUpdated = 46000.5 - kLastUpdatedBias;
  header.Description = "Kunden in Köln";
  header.Encrypted = true;
  MD5String("secret", header.Digest);
  header.LocaleID = 0x0407;
  header.UserMajorVersion = 3;
  header.UserMinorVersion = 65535;
  header.IsDirty = true;
  const TZODAVEHeaderBytes bytes = PackDataHeader(header);

  const auto hex = [](const TMD5Digest& digest) {
    const auto raw = MD5DigestBytes(digest);
    return test_support::Hex(raw.data(), raw.size());
  };
  // The script packs the same values on its own, so an error in PackDataHeader cannot hide behind
  // a matching one in UnpackDataHeader. The digests travel as hex, and 0x0407 as 1031.
  // std::to_string keeps six decimals, so a time with a longer fraction would reach the script
  // rounded.
  const test_support::PythonResult image = test_support::RunPython(
      {.script = test_support::PythonScriptFile(test_support::TestDataPath("data_header_image.py")),
       .args = {"UpdateStamp=41", "FileSignature=" + hex(header.Prefix.FileSignature), "NextFreeRecord=7",
                "NextEndingRecord=12", "LastRecordID=2147483647", "LastAutoIncID=-3", "RecordCount=9",
                "RecordLength=48", "FieldCount=3", "BlobFieldCount=1", "BlobBlockSize=512", "LastBlobSignature=17",
                "IndexPageSize=4096", "LastUpdated=" + std::to_string(46000.5 - kLastUpdatedBias),
                "Description=Kunden in Köln", "Encrypted=1", "Digest=" + hex(header.Digest), "LocaleID=1031",
                "UserMajorVersion=3", "UserMinorVersion=65535", "IsDirty=1"}});
  ASSERT_TRUE(test_support::PythonSucceeded(image));
  // The script ends its hex output with a line feed, hence the one added here.
  EXPECT_EQ(test_support::Hex(bytes.data(), bytes.size()) + "\n", image.out);

  const TZODAVEDataHeader back = UnpackDataHeader(bytes);
  EXPECT_EQ(back.Description, "Kunden in Köln");
  EXPECT_EQ(back.LastRecordID, 2147483647);
  EXPECT_EQ(back.LastAutoIncID, -3);
  EXPECT_DOUBLE_EQ(back.LastUpdated, 46000.5 - kLastUpdatedBias);
  EXPECT_TRUE(SameMD5Digest(back.Digest, header.Digest));
  // Packing the unpacked header again also covers the fields not compared one by one: one lost in
  // unpacking would change the bytes.
  EXPECT_EQ(PackDataHeader(back), bytes);
}

TEST_F(DataFileTest, RecordLengthAndFieldLimits) {
  struct Case {
    const char* name;
    std::vector<TZODAVEFieldDefinition> fields;
    uint16_t error;
    uint16_t record_length;
  };
  // The definitions repeat number 1 and the name B, which SetFieldDefinitions accepts, so the
  // number of BLOB fields alone decides between these two cases.
  std::vector<TZODAVEFieldDefinition> blobs(256, Field(1, "B", kDataTypeBlob));
  std::vector<TZODAVEFieldDefinition> too_many_blobs(257, Field(1, "B", kDataTypeBlob));
  // 25 + 65,500 + 1 = 65,526, rounded to 65,528; one more byte rounds to 65,536.
  const Case cases[] = {
      {"integer, varchar(10), boolean", fields_, 0, 48},
      {"65,528 accepted", {Field(1, "Raw", kDataTypeBytes, 65500)}, 0, 65528},
      {"65,536 refused", {Field(1, "Raw", kDataTypeBytes, 65503)}, ZODAVE_RECTOOBIG, 0},
      {"256 BLOB fields", blobs, 0, static_cast<uint16_t>((25 + 256 * 9 + 7) / 8 * 8)},
      {"257 BLOB fields", too_many_blobs, ZODAVE_BLOBLIMIT, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TZODAVEDataFile file(engine_, table_);
    EXPECT_EQ(EngineErrorOf([&] { file.SetFieldDefinitions(c.fields); }), c.error);
    // A refused list leaves the object as it was, with record length 0 and no fields, instead of
    // taking part of it.
    EXPECT_EQ(file.Header().RecordLength, c.record_length);
    EXPECT_EQ(file.GetFieldCount(), c.error == 0 ? c.fields.size() : 0u);
  }
}

TEST_F(DataFileTest, AnEmptyTableIsItsHeaderAndDefinitions) {
  CreateTable(fields_, engine_);
  // 512 + 3 * 768 = 2,816 bytes: the hidden fields have no definition on disk.
  EXPECT_EQ(test_support::ReadFileBytes(path_).size(), 512u + 3u * 768u);
  auto file = NewFile(engine_);
  file->OpenFile();
  // The number the next appended record will get, so 1 means that there are no records.
  EXPECT_EQ(file->Header().NextEndingRecord, 1);
  EXPECT_EQ(file->IOBlocksUsed(), 0);
  EXPECT_EQ(file->Header().Prefix.UpdateStamp, 1);
  EXPECT_FALSE(file->HeaderIsDirty());
  // Names are found without regard to case, the hidden fields' names included.
  ASSERT_NE(file->GetFieldDefinitionByName("name"), nullptr);
  EXPECT_EQ(file->GetFieldDefinitionByName("name")->DataSize, 11);
  EXPECT_EQ(file->GetFieldDefinitionByName("NAME")->FieldPos, 2);
  EXPECT_EQ(file->GetFieldNumber("recordid"), kRecordIDFieldPos);
  EXPECT_EQ(file->GetFieldDefinitionByPos(kRecordHashFieldPos)->FieldName, "RecordHash");
  EXPECT_EQ(file->GetFieldDefinitionByNumber(3)->FieldName, "Active");
  // An unknown position answers null and an unknown name the number 0, which no field has; neither
  // raises an error.
  EXPECT_EQ(file->GetFieldDefinitionByPos(4), nullptr);
  EXPECT_EQ(file->GetFieldNumber("missing"), 0);
}

TEST_F(DataFileTest, FieldPositionsAnswerTheListedAndTheHiddenFields) {
  CreateTable(fields_, engine_);
  auto file = NewFile(engine_);
  file->OpenFile();
  struct Case {
    uint16_t position;
    const char* name;  // Null: no field at that position.
  };
  // The hidden fields sit at positions far from the listed ones, and the places between, here 4
  // and the one just before RecordHash, answer null.
  const Case cases[] = {{0, nullptr},
                        {1, "ID"},
                        {2, "Name"},
                        {3, "Active"},
                        {4, nullptr},
                        {kRecordHashFieldPos - 1, nullptr},
                        {kRecordHashFieldPos, "RecordHash"},
                        {kRecordIDFieldPos, "RecordID"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    const TZODAVEFieldDefinition* definition = file->GetFieldDefinitionByPos(c.position);
    if (c.name == nullptr) {
      EXPECT_EQ(definition, nullptr);
      continue;
    }
    ASSERT_NE(definition, nullptr);
    EXPECT_EQ(definition->FieldName, c.name);
    // The definition is the one the name finds: the same object, not a copy.
    EXPECT_EQ(definition, file->GetFieldDefinitionByName(c.name));
  }
}

TEST_F(DataFileTest, DeletedRecordsFormALastInFirstOutChain) {
  CreateTable(fields_, engine_);
  auto file = NewFile(engine_);
  file->OpenFile();
  const auto allocate = [&] {
    // Gives the head of the free chain or, when the chain is empty, the number of a new record.
    const int32_t number = file->GetNextFreeRecordNumber();
    int32_t next_free = 0;
    WithRecord(*file, number, [&](TZODAVERecord& record) {
      // The link has to be taken out of the record so that the head can move on to it below. A new
      // record has the link 0, which leaves the chain empty.
      next_free = record.NextFreeNumber();
      record.SetStatus(kRecordActive);
      record.SetOriginalNumber(number);
      record.SetID(file->GetNextRecordID());
    });
    file->SetNextFreeRecordNumber(next_free);
    return number;
  };
  const auto remove = [&](int32_t number) {
    // With an empty chain GetNextFreeRecordNumber answers NextEndingRecord. Stored as a link, that
    // would point at a record that does not exist, so it is turned into 0, the end of the chain.
    const int32_t head = file->GetNextFreeRecordNumber() == file->Header().NextEndingRecord
                             ? 0
                             : file->GetNextFreeRecordNumber();
    WithRecord(*file, number, [&](TZODAVERecord& record) {
      record.SetStatus(kRecordDeleted);
      record.SetNextFreeNumber(head);
    });
    file->SetNextFreeRecordNumber(number);
  };
  for (int32_t n = 1; n <= 10; ++n) EXPECT_EQ(allocate(), n);
  // The chain is empty here, so record 3 gets the link 0. Removing 7 then links it to 3 and makes
  // it the head: 7 -> 3 -> 0.
  remove(3);
  remove(7);
  EXPECT_EQ(file->Header().NextFreeRecord, 7);
  WithRecord(*file, 7, [](TZODAVERecord& record) { EXPECT_EQ(record.NextFreeNumber(), 3); });
  WithRecord(*file, 3, [](TZODAVERecord& record) { EXPECT_EQ(record.NextFreeNumber(), 0); });
  file->FlushBuffers();
  file->WriteHeader(true);

  auto reopened = NewFile(engine_);
  // The old object goes before the new one opens the path. The new one is then moved into `file`
  // because `allocate` and `remove` captured that variable by reference.
  file.reset();
  reopened->OpenFile();
  file = std::move(reopened);
  EXPECT_EQ(allocate(), 7);
  EXPECT_EQ(allocate(), 3);
  EXPECT_EQ(allocate(), 11);
  // Record numbers are used again but IDs are not: ten allocations before the removals and three
  // after them give 13.
  EXPECT_EQ(file->Header().LastRecordID, 13);
}

// The cache's records hold their bytes in their own allocation, the cursors' work records in a separate one; both
// behave alike when their size changes: the bytes in use are kept, new ones start at zero, Initialize zeroes all.
TEST_F(DataFileTest, RecordBytesFollowTheSizeWhereverTheyAreKept) {
  CreateTable(fields_, engine_);
  auto file = NewFile(engine_);
  file->OpenFile();
  const int32_t length = file->GetBufferSize();
  struct Case {
    const char* name;
    int32_t size;
  };
  const Case cases[] = {{"smaller", length - 8}, {"same", length}, {"larger", length + 40}, {"double", 2 * length}};
  for (const bool cached : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(cached ? "cached " : "work ") + c.name);
      std::unique_ptr<TZODAVEBuffer> record =
          cached ? file->CreateBuffer() : std::make_unique<TZODAVERecord>(*file);
      ASSERT_EQ(record->Size(), length);
      for (int32_t i = 0; i < length; ++i) EXPECT_EQ(record->Buffer()[i], 0) << i;
      // The values start at 1, so a byte that got lost reads as 0 and cannot pass for a kept one.
      for (int32_t i = 0; i < length; ++i) record->Buffer()[i] = static_cast<uint8_t>(i + 1);
      record->SetSize(c.size);
      ASSERT_EQ(record->Size(), c.size);
      for (int32_t i = 0; i < c.size; ++i) {
        // Past the old length the bytes must be zero; below it they keep their values, whether the
        // size shrank or grew.
        EXPECT_EQ(record->Buffer()[i], i < length ? static_cast<uint8_t>(i + 1) : 0) << i;
      }
      // A copy into a record of the other kind, then back to the file's length.
      std::unique_ptr<TZODAVEBuffer> other = cached ? std::make_unique<TZODAVERecord>(*file) : file->CreateBuffer();
      // The target is given the source's size before the copy, so the comparison covers the full
      // changed size.
      other->SetSize(c.size);
      other->Copy(*record);
      EXPECT_TRUE(other->IsEqualTo(*record));
      record->SetSize(length);
      record->Initialize(0);
      // Growing the record byte by byte past the file's length shows that old bytes do not come
      // back. In the "larger" case, bytes 48 to 87 held data or zeros before the shrink to 48 and
      // must read 0 when they are in use again.
      for (int32_t i = 0; i < std::max(length, c.size); ++i) {
        record->SetSize(i + 1);
        EXPECT_EQ(record->Buffer()[i], 0) << i;
      }
    }
  }
}

// The cache holds one record object per cached record: object and bytes share one slot of the file's room for
// records, which costs exactly the object's seven words and the record's bytes (a cached record of 72 bytes, a row
// of four columns, takes 128 bytes), slot after slot, with no allocation of its own; the cursors' work records are
// not in the slots. Given back, the slots leave at most one empty chunk behind.
TEST_F(DataFileTest, ACachedRecordTakesASlotOfSevenWordsAndItsBytes) {
  struct Case {
    const char* name;
    std::vector<TZODAVEFieldDefinition> fields;
  };
  const Case cases[] = {
      {"three columns", fields_},
      {"integer, integer, string of 20, float",
       {Field(1, "k", kDataTypeInteger), Field(2, "i", kDataTypeInteger), Field(3, "s", kDataTypeString, 20),
        Field(4, "f", kDataTypeFloat)}},
  };
  static_assert(sizeof(TZODAVERecord) <= 7 * sizeof(void*));
  constexpr std::size_t kRecordsMade = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CreateTable(c.fields, engine_);
    auto file = NewFile(engine_);
    file->OpenFile();
    const auto length = static_cast<std::size_t>(file->GetBufferSize());
    // The slot size checked below leaves no room for padding, so the record length itself has to
    // be a multiple of 8 for slots laid end to end to stay aligned.
    ASSERT_EQ(length % 8, 0u);
    std::vector<std::unique_ptr<TZODAVEBuffer>> records;
    for (std::size_t i = 0; i < kRecordsMade; ++i) records.push_back(file->CreateBuffer());
    const TZODAVEBufferSlots& slots = file->BufferSlots();
    // The record's bytes start in the object's last word: a slot holds five words of object and the record.
    constexpr std::size_t kObjectBytes = sizeof(TZODAVERecord) - sizeof(void*);
    ASSERT_EQ(slots.SlotBytes(), kObjectBytes + length);
    EXPECT_EQ(slots.TakenSlots(), kRecordsMade);
    // The chunks hold at most twice the slots taken, and the first chunk's slots lie one after another.
    EXPECT_LE(slots.ChunkSlots(), 2 * kRecordsMade + TZODAVEBufferSlots::kFirstChunkSlots);
    for (std::size_t i = 0; i < kRecordsMade; ++i) {
      const auto* start = reinterpret_cast<const uint8_t*>(records[i].get());
      // The record's bytes follow the object inside the same slot, which shows that they have no
      // allocation of their own.
      ASSERT_EQ(records[i]->Buffer(), start + kObjectBytes) << i;
      ASSERT_EQ(records[i]->Size(), static_cast<int32_t>(length)) << i;
      // Neighbouring addresses are expected only inside the first chunk, since a later chunk may
      // lie anywhere in memory.
      if (i > 0 && i < TZODAVEBufferSlots::kFirstChunkSlots) {
        ASSERT_EQ(start - reinterpret_cast<const uint8_t*>(records[i - 1].get()),
                  static_cast<std::ptrdiff_t>(slots.SlotBytes()))
            << i;
      }
    }
    // A work record has an allocation of its own.
    auto work = std::make_unique<TZODAVERecord>(*file);
    EXPECT_EQ(slots.TakenSlots(), kRecordsMade);
    work.reset();
    // Every second record goes, then the rest; a slot given back is taken again.
    for (std::size_t i = 0; i < kRecordsMade; i += 2) records[i].reset();
    EXPECT_EQ(slots.TakenSlots(), kRecordsMade / 2);
    const std::size_t chunk_slots = slots.ChunkSlots();
    for (std::size_t i = 0; i < kRecordsMade; i += 2) records[i] = file->CreateBuffer();
    EXPECT_EQ(slots.ChunkSlots(), chunk_slots);
    // The records live in the file's slots, so they are released before the file is closed and
    // destroyed.
    records.clear();
    EXPECT_EQ(slots.TakenSlots(), 0u);
    EXPECT_LE(slots.ChunkCount(), 1u);
    file->CloseFile();
  }
}

TEST_F(DataFileTest, ClearHeaderRestartsTheStamp) {
  CreateTable(fields_, engine_);
  auto file = NewFile(engine_);
  file->OpenFile();
  // The table is empty, so record 1 is appended; ClearHeader then has a record to drop.
  WithRecord(*file, 1, [](TZODAVERecord& record) { record.SetID(1); });
  file->FlushBuffers();
  file->WriteHeader(true);
  // The cached record is dropped first, as it belongs to a part of the file that ClearHeader cuts
  // off.
  file->FreeBuffers();
  file->ClearHeader();
  EXPECT_EQ(file->Header().Prefix.UpdateStamp, 0);
  EXPECT_EQ(file->IOBlocksUsed(), 0);
  // The file is back to 2,816 bytes, the header and three definitions: the field definitions
  // survive, the record does not.
  EXPECT_EQ(test_support::ReadFileBytes(path_).size(), 512u + 3u * 768u);
  // A fixed clock makes the time of the header write predictable. It is cleared right after the
  // write, so that the setting does not reach later tests in the process.
  rtl::SetTestClock(46000.75);
  file->WriteHeader(false);
  rtl::ClearTestClock();
  // An unforced write raises the stamp from 0 to 1, so ClearHeader left the header dirty.
  EXPECT_EQ(UnpackDataHeader(file->GetHeader()).Prefix.UpdateStamp, 1);
  EXPECT_DOUBLE_EQ(file->GetLastUpdated(), 46000.75);
  // The stored value is negative because the bias is larger than 46000.75.
  EXPECT_LT(file->Header().LastUpdated, 0);
}

TEST_F(DataFileTest, SignaturesAndVersions) {
  TZODAVEEngineManager other;
  other.SetSignature("OTHER_SIG");
  struct Case {
    const char* name;
    TZODAVEEngineManager* creator;
    uint8_t version;       // 0: as created.
    int32_t field_count;   // 0: as created.
    uint16_t error_here;   // Opened by the engine with the default signature.
    uint16_t error_other;  // Opened by the engine with signature "OTHER_SIG".
  };
  // Versions are judged before the creator matters: 5 and 7 give the same error in both engines. A
  // table with the default signature opens under either engine, one with another signature only
  // under its own.
  const Case cases[] = {
      {"default signature", &engine_, 0, 0, 0, 0},
      {"other signature", &other, 0, 0, ZODAVE_BADSIGNATURE, 0},
      {"older version", &engine_, 5, 0, ZODAVE_OLDVERSION, ZODAVE_OLDVERSION},
      {"unknown version", &engine_, 7, 0, ZODAVE_BADSIGNATURE, ZODAVE_BADSIGNATURE},
      {"too many fields", &engine_, 0, 1025, ZODAVE_HEADERCORRUPT, ZODAVE_HEADERCORRUPT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CreateTable(fields_, *c.creator);
    std::string bytes = test_support::ReadFileBytes(path_);
    // Byte 8 holds the version and bytes 47 and 48 the field count, low byte first: 1,025 is
    // written as 01 04.
    if (c.version != 0) bytes[8] = static_cast<char>(c.version);
    if (c.field_count != 0) {
      bytes[47] = static_cast<char>(c.field_count & 0xFF);
      bytes[48] = static_cast<char>(c.field_count >> 8);
    }
    test_support::WriteFileBytes(path_, bytes);
    EXPECT_EQ(EngineErrorOf([&] { NewFile(engine_)->OpenFile(); }), c.error_here);
    EXPECT_EQ(EngineErrorOf([&] { NewFile(other)->OpenFile(); }), c.error_other);
    // The error context is looked at only where engine_ itself had an error; the other engine
    // keeps its own.
    if (c.error_here != 0) {
      EXPECT_EQ(engine_.LastErrorContext().table_name, "customers");
      EXPECT_EQ(engine_.LastErrorContext().database_name, "shop");
    }
  }
}

TEST_F(DataFileTest, PageAndBlockSizesOutsideTheirLimitsRefuseTheTable) {
  struct Case {
    int32_t index_page_size;
    int32_t blob_block_size;
    bool blob_field;
    uint16_t error;
  };
  // The index page size is checked with or without a BLOB field, the BLOB block size only when the
  // table has one: a block size of 0 refuses the table in one case and passes in the last.
  const Case cases[] = {{1024, 512, true, 0},     {16384, 64, true, 0},      {1023, 512, true, ZODAVE_HEADERCORRUPT},
                        {0, 512, false, ZODAVE_HEADERCORRUPT}, {16385, 512, false, ZODAVE_HEADERCORRUPT},
                        {1024, 63, true, ZODAVE_HEADERCORRUPT}, {1024, 0, true, ZODAVE_HEADERCORRUPT},
                        {1024, 65537, true, ZODAVE_HEADERCORRUPT}, {1024, 0, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.index_page_size << " " << c.blob_block_size << " " << c.blob_field);
    {
      auto file = NewFile(engine_);
      file->CreateFile();
      std::vector<TZODAVEFieldDefinition> fields = fields_;
      if (c.blob_field) fields.push_back(Field(4, "Notes", kDataTypeBlob));
      file->SetFieldDefinitions(fields);
      // The sizes are written unchecked, so a file with bad ones can be made here; it is OpenFile
      // that refuses it. The inner scope ends the writing object before that.
      file->UpdateHeader(0, 0, 0, false, {}, "", c.index_page_size, c.blob_block_size, 0);
      file->WriteHeader(true);
      file->WriteFieldDefinitions();
    }
    EXPECT_EQ(EngineErrorOf([&] { NewFile(engine_)->OpenFile(); }), c.error);
  }
}

TEST_F(DataFileTest, AnEncryptedTableKeepsItsHeaderPlain) {
  // Set before the first write, since the definitions are enciphered as they are written.
  table_.key = 0x33;
  {
    auto file = NewFile(engine_);
    file->CreateFile();
    file->SetFieldDefinitions(fields_);
    TMD5Digest digest;
    MD5String("digest", digest);
    file->UpdateHeader(0, 1, 2, true, digest, "encrypted", 1024, 512, 0);
    file->WriteHeader(true);
    file->WriteFieldDefinitions();
    WithRecord(*file, 1, [](TZODAVERecord& record) { record.SetID(77); });
    file->FlushBuffers();
    // The header is written a second time because record 1 was added after the first; without it
    // the file's header would not count the record.
    file->WriteHeader(true);
  }
  const std::string bytes = test_support::ReadFileBytes(path_);
  // Unpacked straight from the file's bytes without any key, which works only while the header is
  // plain.
  const TZODAVEDataHeader header = UnpackDataHeader(*reinterpret_cast<const TZODAVEHeaderBytes*>(bytes.data()));
  EXPECT_TRUE(header.Encrypted);
  EXPECT_EQ(header.Description, "encrypted");
  const TZODAVEDefinitionRecord plain = PackFieldDefinition(fields_[0]);
  EXPECT_NE(bytes.substr(512, 768), std::string(plain.begin(), plain.end()));
  // Record 1 starts behind the three definitions, and its ID is at offset 5. The table's cipher
  // adds the key to the byte: 77 + 51 = 128.
  EXPECT_EQ(static_cast<uint8_t>(bytes[512 + 3 * 768 + 5]), 77 + 0x33);

  auto file = NewFile(engine_);
  file->OpenFile();
  // Opening the encrypted table asked the owner to check the digest once; creating it did not.
  EXPECT_EQ(table_.digest_checks, 1);
  EXPECT_EQ(file->GetFieldDefinitionByPos(2)->FieldName, "Name");
  WithRecord(*file, 1, [](TZODAVERecord& record) { EXPECT_EQ(record.ID(), 77); });

  table_.key = 0x34;  // Another password: the header is still read, the definitions are not.
  auto wrong = NewFile(engine_);
  wrong->OpenFile();
  EXPECT_EQ(wrong->GetDescription(), "encrypted");
  // The field count comes from the plain header, so a definition still exists at position 2 and
  // the pointer is not null; only its contents are garbled.
  EXPECT_NE(wrong->GetFieldDefinitionByPos(2)->FieldName, "Name");
}

}  // namespace
}  // namespace orvelle::db
