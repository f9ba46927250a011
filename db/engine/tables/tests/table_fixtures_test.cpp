// The golden table files in fixtures/ (made by db/engine/tests/tools/make_table_fixtures.py from the file layouts
// with Python's struct and, for the encrypted table, openssl): the script still makes exactly the checked-in files,
// our reader reads every header field, definition, record and block of them, and our writer, given the same
// contents and clock, makes them byte for byte.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/engine/codec/password.h"
#include "db/engine/definitions/field_definition_record.h"
#include "db/engine/definitions/field_types.h"
#include "db/engine/definitions/index_definition.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tables/blob_block.h"
#include "db/engine/tables/blob_file.h"
#include "db/engine/tables/data_file.h"
#include "db/engine/tables/data_record.h"
#include "db/engine/tables/index_file.h"
#include "db/engine/tables/tests/table_fixture_contents.h"
#include "db/lib/data_type_codes.h"
#include "platform/rtl/clock.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/python_oracle.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db {
namespace {

using namespace table_fixtures;

// What the script prints: one file name per line, and "SKIP <reason>" when it could not encipher.
struct ScriptOutput {
  std::vector<std::string> files;
  std::string skip;
};

ScriptOutput ParseScriptOutput(const std::string& out) {
  ScriptOutput result;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(start, end - start);
    if (line.rfind("SKIP ", 0) == 0) {
      result.skip = line.substr(5);
    } else if (!line.empty()) {
      result.files.push_back(line);
    }
    start = end + 1;
  }
  return result;
}

TEST(TableFixtures, TheScriptStillMakesTheCheckedInFiles) {
  test_support::TempDir dir("orvelle-table-fixtures");
  const test_support::PythonResult run = test_support::RunPython(
      {.script = test_support::PythonScriptFile(test_support::TestDataPath(kFixtureScript)), .args = {dir.path()}});
  ASSERT_TRUE(test_support::PythonSucceeded(run));
  const ScriptOutput output = ParseScriptOutput(run.out);
  std::vector<std::string> expected = {"empty.dat", "empty.blb", "empty.idx", "orders.dat", "orders.blb"};
  if (output.skip.empty()) {
    expected.push_back("orders_secret.dat");
    expected.push_back("orders_secret.blb");
  }
  EXPECT_EQ(output.files, expected);
  for (const std::string& name : output.files) {
    SCOPED_TRACE(name);
    const std::string made = test_support::ReadFileBytes(dir / name);
    EXPECT_FALSE(made.empty());
    EXPECT_TRUE(made == test_support::ReadFileBytes(FixturePath(name))) << "the checked-in file differs";
  }
  if (!output.skip.empty()) GTEST_SKIP() << "encrypted fixtures not checked: " << output.skip;
}

// Equal sizes and bytes; a difference is reported at its first byte.
void ExpectSameBytes(const std::string& made, const std::string& golden) {
  ASSERT_EQ(made.size(), golden.size());
  for (size_t i = 0; i < made.size(); ++i) {
    if (made[i] != golden[i]) {
      ADD_FAILURE() << "first difference at byte " << i;
      return;
    }
  }
}

class DataFixtureTest : public ::testing::Test {
 protected:
  void SetUp() override { rtl::SetTestClock(kLastUpdatedDays); }
  void TearDown() override { rtl::ClearTestClock(); }

  TZODAVEEngineManager engine_;
  test_support::TempDir dir_{"orvelle-data-fixture"};
};

TEST_F(DataFixtureTest, OurReaderReadsEveryFieldOfTheDataFiles) {
  for (const FixtureTable& table : AllFixtureTables()) {
    SCOPED_TRACE(table.name);
    FixtureOwner owner(engine_, table.password);
    TZODAVEDataFile file(engine_, owner);
    file.SetFileName(FixturePath(table.name + ".dat"));
    file.OpenFile();
    EXPECT_EQ(owner.digest_checks, table.password ? 1 : 0);
    EXPECT_TRUE(owner.digest_matched || !table.password);
    EXPECT_NO_THROW(file.CheckHeader());

    const TZODAVEDataHeader& header = file.Header();
    EXPECT_EQ(header.Prefix.UpdateStamp, table.data_stamp);
    EXPECT_EQ(header.Prefix.VersionNum, 6);
    EXPECT_TRUE(SameMD5Digest(header.Prefix.FileSignature, DefaultSignatureDigest()));
    EXPECT_EQ(header.NextFreeRecord, table.next_free_record);
    EXPECT_EQ(header.NextEndingRecord, static_cast<int32_t>(table.records.size()) + 1);
    EXPECT_EQ(header.LastRecordID, table.last_record_id);
    EXPECT_EQ(header.LastAutoIncID, 0);
    EXPECT_EQ(header.RecordCount, table.record_count);
    EXPECT_EQ(header.RecordLength, kRecordLength);
    EXPECT_EQ(header.FieldCount, 4);
    EXPECT_EQ(header.BlobFieldCount, 1);
    EXPECT_EQ(header.BlobBlockSize, kBlobBlockSize);
    EXPECT_EQ(header.LastBlobSignature, table.last_blob_signature);
    EXPECT_EQ(header.IndexPageSize, kIndexPageSize);
    EXPECT_EQ(file.GetLastUpdated(), kLastUpdatedDays);
    EXPECT_EQ(header.Description, kDescription);
    EXPECT_EQ(header.Encrypted, table.password.has_value());
    EXPECT_TRUE(SameMD5Digest(header.Digest, table.password ? SecretDigestEnciphered(engine_) : TMD5Digest{}));
    EXPECT_EQ(header.LocaleID, 0);
    EXPECT_EQ(header.UserMajorVersion, kUserMajorVersion);
    EXPECT_EQ(header.UserMinorVersion, kUserMinorVersion);
    EXPECT_FALSE(header.IsDirty);  // Stored 1, read as 0.

    const std::vector<TZODAVEFieldDefinition> expected = FixtureFields();
    for (uint16_t pos = 1; pos <= expected.size(); ++pos) {
      SCOPED_TRACE(pos);
      const TZODAVEFieldDefinition* got = file.GetFieldDefinitionByPos(pos);
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(PackFieldDefinition(*got), PackFieldDefinition(expected[pos - 1]));
      EXPECT_EQ(got->FieldName, expected[pos - 1].FieldName);
      EXPECT_EQ(got->Offset, expected[pos - 1].Offset);
      EXPECT_EQ(got->DataSize, expected[pos - 1].DataSize);
    }

    for (size_t n = 1; n <= table.records.size(); ++n) {
      SCOPED_TRACE("record " + std::to_string(n));
      const FixtureRecord& want = table.records[n - 1];
      TZODAVEBuffer* buffer = nullptr;
      ASSERT_TRUE(file.GetBuffer(nullptr, 0, static_cast<int32_t>(n), false, kReadDirectionNone, buffer));
      auto& record = static_cast<TZODAVERecord&>(*buffer);
      EXPECT_EQ(record.Status(), want.deleted ? kRecordDeleted : kRecordActive);
      EXPECT_EQ(record.NextFreeNumber(), want.deleted ? want.next_free : 0);
      EXPECT_EQ(record.ID(), want.id);
      EXPECT_TRUE(SameMD5Digest(record.Hash(), RecordHash(want.id)));
      const std::vector<uint8_t> image = RecordImage(want, static_cast<int32_t>(n));
      EXPECT_EQ(std::vector<uint8_t>(record.Buffer(), record.Buffer() + kRecordLength), image);
      file.PutBuffer(buffer);
    }
    file.CloseFile();
  }
}

TEST_F(DataFixtureTest, OurWriterMakesTheDataFilesByteForByte) {
  for (const FixtureTable& table : AllFixtureTables()) {
    SCOPED_TRACE(table.name);
    FixtureOwner owner(engine_, table.password);
    const std::string path = dir_ / (table.name + ".dat");
    {
      TZODAVEDataFile file(engine_, owner);
      file.SetFileName(path);
      file.CreateFile();
      const std::vector<TZODAVEFieldDefinition> fields = FixtureFields();
      file.SetFieldDefinitions(fields);
      file.UpdateHeader(0, kUserMajorVersion, kUserMinorVersion, table.password.has_value(),
                        table.password ? SecretDigestEnciphered(engine_) : TMD5Digest{}, kDescription, kIndexPageSize,
                        kBlobBlockSize, 0);
      file.WriteHeader(true);
      file.WriteFieldDefinitions();
      if (!table.records.empty()) {
        AppendRecords(file, table);
        file.FlushBuffers();
        file.WriteHeader(true);
      }
      file.CloseFile();
    }
    ExpectSameBytes(test_support::ReadFileBytes(path), test_support::ReadFileBytes(FixturePath(table.name + ".dat")));
  }
}

TEST_F(DataFixtureTest, OurReaderReadsEveryBlockOfTheBlobFiles) {
  for (const FixtureTable& table : AllFixtureTables()) {
    SCOPED_TRACE(table.name);
    FixtureOwner owner(engine_, table.password);
    TZODAVEBlobFile file(engine_, owner, kBlobBlockSize, table.password.has_value());
    file.SetFileName(FixturePath(table.name + ".blb"));
    file.OpenFile();
    EXPECT_NO_THROW(file.CheckHeader());
    const TZODAVEBlobHeader& header = file.Header();
    EXPECT_EQ(header.Prefix.UpdateStamp, table.blob_stamp);
    EXPECT_EQ(header.Prefix.VersionNum, 6);
    EXPECT_TRUE(SameMD5Digest(header.Prefix.FileSignature, DefaultSignatureDigest()));
    EXPECT_EQ(header.NextFreeBlock, 0);
    EXPECT_EQ(header.NextEndingBlock, static_cast<int32_t>(table.blocks.size()) + 1);
    EXPECT_FALSE(header.IsDirty);  // Stored 1, read as 0.
    for (size_t n = 1; n <= table.blocks.size(); ++n) {
      SCOPED_TRACE("block " + std::to_string(n));
      const FixtureBlock& want = table.blocks[n - 1];
      TZODAVEBuffer* buffer = nullptr;
      ASSERT_TRUE(file.GetBuffer(nullptr, 0, static_cast<int32_t>(n), false, kReadDirectionNone, buffer));
      auto& block = static_cast<TZODAVEBlock&>(*buffer);
      EXPECT_EQ(block.PrevNumber(), want.prev);
      EXPECT_EQ(block.NextNumber(), want.next);
      EXPECT_EQ(block.Length(), want.data.size());
      EXPECT_EQ(block.Signature(), want.signature);
      EXPECT_EQ(block.TotalLength(), want.total_length);
      std::string data(static_cast<size_t>(block.Capacity()), '\0');
      EXPECT_EQ(block.GetBlockData(0, static_cast<uint16_t>(block.Capacity()), reinterpret_cast<uint8_t*>(data.data())),
                want.data.size());
      EXPECT_EQ(data.substr(0, want.data.size()), want.data);
      file.PutBuffer(buffer);
    }
    file.CloseFile();
  }
}

TEST_F(DataFixtureTest, OurWriterMakesTheBlobFilesByteForByte) {
  for (const FixtureTable& table : AllFixtureTables()) {
    SCOPED_TRACE(table.name);
    FixtureOwner owner(engine_, table.password);
    const std::string path = dir_ / (table.name + ".blb");
    {
      TZODAVEBlobFile file(engine_, owner, kBlobBlockSize, table.password.has_value());
      file.SetFileName(path);
      file.CreateFile();
      file.InitializeBuffers();
      WriteBlocks(file, table);
      file.FlushBuffers();
      file.WriteHeader(true);
      file.CloseFile();
    }
    ExpectSameBytes(test_support::ReadFileBytes(path), test_support::ReadFileBytes(FixturePath(table.name + ".blb")));
  }
}

// The index file of the table without records: the automatic primary index on RecordID, the empty full-text slot,
// no pages.
TEST_F(DataFixtureTest, OurIndexFileReadsAndWritesTheEmptyTablesIndexFile) {
  FixtureOwner owner(engine_, std::nullopt);
  TZODAVEDataFile data_file(engine_, owner);
  data_file.SetFileName(FixturePath("empty.dat"));
  data_file.OpenFile();
  const auto expected_definition = [](int32_t pos) {
    if (pos == kPrimaryIndexPos) return AutomaticPrimaryIndex();
    if (pos == kTextIndexPos) return EmptyTextIndex();
    return TZODAVEIndexDefinition{};
  };
  {
    TZODAVEIndexFile file(engine_, owner, data_file);
    file.SetFileName(FixturePath("empty.idx"));
    file.OpenFile();
    EXPECT_NO_THROW(file.CheckHeader());
    const TZODAVEIndexHeader& header = file.Header();
    EXPECT_EQ(header.Prefix.UpdateStamp, 1);
    EXPECT_EQ(header.Prefix.VersionNum, 6);
    EXPECT_TRUE(SameMD5Digest(header.Prefix.FileSignature, DefaultSignatureDigest()));
    EXPECT_EQ(header.NextFreePage, 0);
    EXPECT_EQ(header.NextEndingPage, 1);
    EXPECT_EQ(header.IndexCount, 0);
    EXPECT_EQ(header.RootPages, (std::array<int32_t, kIndexPositions>{}));
    EXPECT_EQ(header.DataRootPages, (std::array<int32_t, kIndexPositions>{}));
    EXPECT_FALSE(header.IsDirty);  // Stored 1, read as 0.
    EXPECT_TRUE(file.GetAutoPrimaryIndex());
    for (int32_t pos = 0; pos < kIndexPositions; ++pos) {
      SCOPED_TRACE(pos);
      EXPECT_EQ(file.GetIndexDefinition(pos), expected_definition(pos));
    }
    file.CloseFile();
  }
  const std::string path = dir_ / "empty.idx";
  {
    TZODAVEIndexFile file(engine_, owner, data_file);
    file.SetFileName(path);
    file.CreateFile();
    file.SetIndexDefinition(kPrimaryIndexPos, AutomaticPrimaryIndex());
    file.SetIndexDefinition(kTextIndexPos, EmptyTextIndex());
    file.WriteHeader(true);
    file.WriteIndexDefinitions(true);
    file.CloseFile();
  }
  ExpectSameBytes(test_support::ReadFileBytes(path), test_support::ReadFileBytes(FixturePath("empty.idx")));
  data_file.CloseFile();
}

}  // namespace
}  // namespace orvelle::db
