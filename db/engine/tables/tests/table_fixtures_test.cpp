// The golden table files in fixtures/ (made by db/engine/tests/tools/make_table_fixtures.py from the file layouts
// with Python's struct and, for the encrypted table, openssl): the script still makes exactly the checked-in files,
// our reader reads every header field, definition, record, block, index page and key of them, and our writer,
// given the same contents and clock, makes them byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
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
#include "db/engine/tables/index_page.h"
#include "db/engine/tables/tests/table_fixture_contents.h"
#include "db/lib/base/data_type_codes.h"
#include "platform/rtl/clock.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/python_oracle.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db {
namespace {

using namespace table_fixtures;

// What the script prints: one file name per line, and "SKIP <reason>" when it could not encipher.
struct ScriptOutput {
  // Names in the order the script printed them; the test compares this list as an ordered vector,
  // so the order counts too.
  std::vector<std::string> files;
  // The text after "SKIP ", or empty when nothing was skipped.
  std::string skip;
};

// Cuts the output at each newline and drops blank lines; the last line need not end with one. For
// example "empty.dat\nSKIP no openssl\n" gives files {"empty.dat"} and skip "no openssl".
ScriptOutput ParseScriptOutput(const std::string& out) {
  ScriptOutput result;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    // Without this, npos + 1 below would wrap round to 0 and the loop would start again from the
    // first line for ever.
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(start, end - start);
    // rfind with position 0 can match only at the start of the line, so this is a prefix test. The
    // prefix is five characters long, hence substr(5).
    if (line.rfind("SKIP ", 0) == 0) {
      result.skip = line.substr(5);
    } else if (!line.empty()) {
      result.files.push_back(line);
    }
    // Steps over the newline. After an unterminated last line this is one past the size, which
    // ends the loop.
    start = end + 1;
  }
  return result;
}

// Runs the script into an empty temporary directory, then checks the list of names it printed and
// the bytes of each file it named.
TEST(TableFixtures, TheScriptStillMakesTheCheckedInFiles) {
  test_support::TempDir dir("orvelle-table-fixtures");
  const test_support::PythonResult run = test_support::RunPython(
      {.script = test_support::PythonScriptFile(test_support::TestDataPath(kFixtureScript)), .args = {dir.path()}});
  ASSERT_TRUE(test_support::PythonSucceeded(run));
  const ScriptOutput output = ParseScriptOutput(run.out);
  std::vector<std::string> expected = {"empty.dat", "empty.blb", "empty.idx", "orders.dat", "orders.blb", "orders.idx"};
  // The encrypted files are expected exactly when no skip reason was printed, so a script that
  // leaves them out silently fails the comparison below.
  if (output.skip.empty()) {
    expected.push_back("orders_secret.dat");
    expected.push_back("orders_secret.blb");
    expected.push_back("orders_secret.idx");
  }
  EXPECT_EQ(output.files, expected);
  for (const std::string& name : output.files) {
    SCOPED_TRACE(name);
    const std::string made = test_support::ReadFileBytes(dir / name);
    // Two empty strings would compare equal, so the made file must have content before the
    // comparison means anything.
    EXPECT_FALSE(made.empty());
    // Comparing inside EXPECT_TRUE keeps gtest from printing both binary files when they differ.
    EXPECT_TRUE(made == test_support::ReadFileBytes(FixturePath(name))) << "the checked-in file differs";
  }
  // The skip comes last, so the unencrypted files have already been compared; a failure recorded
  // above still makes the test fail rather than count as skipped.
  if (!output.skip.empty()) GTEST_SKIP() << "encrypted fixtures not checked: " << output.skip;
}

// Equal sizes and bytes; a difference is reported at its first byte.
void ExpectSameBytes(const std::string& made, const std::string& golden) {
  // Equal sizes keep golden[i] in range below. A failed ASSERT leaves only this helper, so the
  // calling test goes on to its next table.
  ASSERT_EQ(made.size(), golden.size());
  for (size_t i = 0; i < made.size(); ++i) {
    if (made[i] != golden[i]) {
      ADD_FAILURE() << "first difference at byte " << i;
      return;
    }
  }
}

// Fixes the clock to the day stored in the golden files, so that a header written during a test
// can carry the same last-updated value. Each test gets its own engine and its own temporary
// directory.
class DataFixtureTest : public ::testing::Test {
 protected:
  void SetUp() override { rtl::SetTestClock(kLastUpdatedDays); }
  // The test clock is set outside this object, so it is cleared here to keep it from reaching
  // later tests in the same process.
  void TearDown() override { rtl::ClearTestClock(); }

  TZODAVEEngineManager engine_;
  test_support::TempDir dir_{"orvelle-data-fixture"};
};

// Opens each golden data file through the reader and compares the header, then the field
// definitions, then each record with the fixture contents.
TEST_F(DataFixtureTest, OurReaderReadsEveryFieldOfTheDataFiles) {
  for (const FixtureTable& table : AllFixtureTables()) {
    SCOPED_TRACE(table.name);
    FixtureOwner owner(engine_, table.password);
    TZODAVEDataFile file(engine_, owner);
    file.SetFileName(FixturePath(table.name + ".dat"));
    file.OpenFile();
    // Opening an encrypted table must check the password digest exactly once, and opening a plain
    // one must not check it at all. The next line then requires a match only where there is a
    // password.
    EXPECT_EQ(owner.digest_checks, table.password ? 1 : 0);
    EXPECT_TRUE(owner.digest_matched || !table.password);
    EXPECT_NO_THROW(file.CheckHeader());

    const TZODAVEDataHeader& header = file.Header();
    EXPECT_EQ(header.Prefix.UpdateStamp, table.data_stamp);
    EXPECT_EQ(header.Prefix.VersionNum, 6);
    EXPECT_TRUE(SameMD5Digest(header.Prefix.FileSignature, DefaultSignatureDigest()));
    EXPECT_EQ(header.NextFreeRecord, table.next_free_record);
    // Record numbers start at 1 and deleted records keep their place, so this is one past the last
    // slot: 1 for a table without records, 6 for one with five.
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
    // A table without a password is expected to hold a value-initialised digest, an encrypted one
    // the enciphered digest of its password.
    EXPECT_TRUE(SameMD5Digest(header.Digest, table.password ? SecretDigestEnciphered(engine_) : TMD5Digest{}));
    EXPECT_EQ(header.LocaleID, 0);
    EXPECT_EQ(header.UserMajorVersion, kUserMajorVersion);
    EXPECT_EQ(header.UserMinorVersion, kUserMinorVersion);
    EXPECT_FALSE(header.IsDirty);  // Stored 1, read as 0.

    const std::vector<TZODAVEFieldDefinition> expected = FixtureFields();
    // Field positions start at 1 while the vector starts at 0, hence pos - 1 throughout the loop.
    for (uint16_t pos = 1; pos <= expected.size(); ++pos) {
      SCOPED_TRACE(pos);
      const TZODAVEFieldDefinition* got = file.GetFieldDefinitionByPos(pos);
      ASSERT_NE(got, nullptr);
      // The packed forms cover whatever PackFieldDefinition stores; the name, offset and size are
      // then compared singly, so that a failure names the one that differs.
      EXPECT_EQ(PackFieldDefinition(*got), PackFieldDefinition(expected[pos - 1]));
      EXPECT_EQ(got->FieldName, expected[pos - 1].FieldName);
      EXPECT_EQ(got->Offset, expected[pos - 1].Offset);
      EXPECT_EQ(got->DataSize, expected[pos - 1].DataSize);
    }

    for (size_t n = 1; n <= table.records.size(); ++n) {
      SCOPED_TRACE("record " + std::to_string(n));
      const FixtureRecord& want = table.records[n - 1];
      TZODAVEBuffer* buffer = nullptr;
      // GetBuffer lends out a buffer that PutBuffer must give back. The ASSERT stops the test
      // before a missing buffer is dereferenced.
      ASSERT_TRUE(file.GetBuffer(nullptr, 0, static_cast<int32_t>(n), false, kReadDirectionNone, buffer));
      auto& record = static_cast<TZODAVERecord&>(*buffer);
      EXPECT_EQ(record.Status(), want.deleted ? kRecordDeleted : kRecordActive);
      // Only a deleted record is expected to carry a link to the next free one; a live record must
      // read 0.
      EXPECT_EQ(record.NextFreeNumber(), want.deleted ? want.next_free : 0);
      EXPECT_EQ(record.ID(), want.id);
      EXPECT_TRUE(SameMD5Digest(record.Hash(), RecordHash(want.id)));
      const std::vector<uint8_t> image = RecordImage(want, static_cast<int32_t>(n));
      EXPECT_EQ(std::vector<uint8_t>(record.Buffer(), record.Buffer() + kRecordLength), image);
      // The record reference points into this buffer, so it is given back only after the last
      // comparison.
      file.PutBuffer(buffer);
    }
    file.CloseFile();
  }
}

// Builds each table from the fixture contents in the temporary directory and compares the result
// with the golden file.
TEST_F(DataFixtureTest, OurWriterMakesTheDataFilesByteForByte) {
  for (const FixtureTable& table : AllFixtureTables()) {
    SCOPED_TRACE(table.name);
    FixtureOwner owner(engine_, table.password);
    const std::string path = dir_ / (table.name + ".dat");
    {
      // The inner scope closes and destroys the file before its bytes are read back for the
      // comparison.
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
      // Appending changes values the first header write had already stored, such as the next
      // ending record, which goes from 1 to n + 1. The records are therefore flushed and the
      // header is written again; an empty table keeps its first header.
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
    // The block size and the encryption flag are handed to the constructor here, not taken from an
    // opened data file.
    TZODAVEBlobFile file(engine_, owner, kBlobBlockSize, table.password.has_value());
    file.SetFileName(FixturePath(table.name + ".blb"));
    file.OpenFile();
    EXPECT_NO_THROW(file.CheckHeader());
    const TZODAVEBlobHeader& header = file.Header();
    EXPECT_EQ(header.Prefix.UpdateStamp, table.blob_stamp);
    EXPECT_EQ(header.Prefix.VersionNum, 6);
    EXPECT_TRUE(SameMD5Digest(header.Prefix.FileSignature, DefaultSignatureDigest()));
    // The data file's free-record head varies by fixture, but this one must be 0 in each blob
    // file.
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
      // Asks for the full capacity but expects only the stored length back: a block holding 10
      // bytes must return 10, however large its capacity. Only those first bytes are compared with
      // the fixture.
      EXPECT_EQ(block.GetBlockData(0, static_cast<uint16_t>(block.Capacity()), reinterpret_cast<uint8_t*>(data.data())),
                want.data.size());
      EXPECT_EQ(data.substr(0, want.data.size()), want.data);
      file.PutBuffer(buffer);
    }
    file.CloseFile();
  }
}

// Writes the fixture blocks through the buffers, flushes them, and writes the header last, once
// the next ending block is settled.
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

// One page as read: its header and entries (key, number, lower-key count).
struct ReadPage {
  // Decides how the numbers and lower counts below are to be read: as those of an upper page or of
  // a leaf.
  uint8_t type = 0;
  // Number of the neighbouring page, 0 at the end of the chain; the same holds for right.
  int32_t left = 0;
  int32_t right = 0;
  // keys, numbers and lower_counts run in parallel: index i in each describes entry i + 1 of the
  // page.
  std::vector<std::vector<uint8_t>> keys;
  // A child page number on an upper page, a record number on a leaf.
  std::vector<int32_t> numbers;
  // 1 for a leaf entry. For an upper entry it is the number of leaf entries below the child, or 0
  // when the index keeps no key statistics.
  std::vector<int32_t> lower_counts;
};

ReadPage ReadIndexPage(TZODAVEIndexFile& file, int32_t pos, int32_t number) {
  ReadPage result;
  TZODAVEBuffer* buffer = nullptr;
  // An ASSERT cannot be used in a function that returns a value, so a failure is recorded here and
  // the null check below returns an empty page.
  EXPECT_TRUE(file.GetBuffer(nullptr, pos, number, false, kReadDirectionNone, buffer));
  if (buffer == nullptr) return result;
  auto& page = static_cast<TZODAVEPage&>(*buffer);
  result.type = page.PageType();
  result.left = page.LeftNumber();
  result.right = page.RightNumber();
  for (int32_t k = 1; k <= page.NumberOfKeys(); ++k) {
    // Copies the key bytes, so the result stays valid after the buffer is given back.
    result.keys.emplace_back(page.GetKey(k), page.GetKey(k) + page.KeySize());
    result.numbers.push_back(page.GetRecordNumber(k));
    result.lower_counts.push_back(page.GetLowerKeyCount(k));
  }
  // The stored size of a compressed leaf agrees with the counts read.
  const uint16_t stored = page.CompressedSize();
  // This overwrites the size held in the page, so the stored one had to be taken first.
  page.RecalcCompressedSize();
  EXPECT_EQ(page.CompressedSize(), stored) << "page " << number;
  file.PutBuffer(buffer);
  return result;
}

// Walks the tree below `number` as a search does: every upper entry holds its child's first key and (with key
// statistics) the child's leaf count; the leaves, met left to right, are chained both ways. Appends the leaf keys
// and record numbers in tree order and gives the subtree's leaf count.
int32_t WalkTree(TZODAVEIndexFile& file, int32_t pos, int32_t number, int32_t& previous_leaf,
                 std::vector<std::pair<std::vector<uint8_t>, int32_t>>& leaf_entries) {
  SCOPED_TRACE("page " + std::to_string(number));
  // The page is a copy whose buffer is already given back, so the recursion holds no buffers
  // however deep the tree is.
  const ReadPage page = ReadIndexPage(file, pos, number);
  EXPECT_FALSE(page.keys.empty());
  const bool upper = page.type == kRootUpperPage || page.type == kUpperPage;
  if (!upper) {
    // previous_leaf is shared by the whole walk and starts at 0, so the leftmost leaf must have no
    // left neighbour.
    EXPECT_EQ(page.left, previous_leaf);
    // A leaf's right link can be checked only once the next leaf is known. The last leaf has no
    // successor, so the caller checks that its right link is 0.
    if (previous_leaf != 0) {
      EXPECT_EQ(ReadIndexPage(file, pos, previous_leaf).right, number);
    }
    previous_leaf = number;
    for (size_t i = 0; i < page.keys.size(); ++i) leaf_entries.emplace_back(page.keys[i], page.numbers[i]);
    return static_cast<int32_t>(page.keys.size());
  }
  int32_t total = 0;
  for (size_t i = 0; i < page.keys.size(); ++i) {
    // The child's first key will land at this index. With children of 3 and 2 keys, first is 0 and
    // then 3, and the total returned is 5.
    const size_t first = leaf_entries.size();
    const int32_t below = WalkTree(file, pos, page.numbers[i], previous_leaf, leaf_entries);
    EXPECT_LT(first, leaf_entries.size());
    // EXPECT_LT does not stop the walk, so this guards the access when a child added no leaf
    // entries.
    if (first < leaf_entries.size()) {
      EXPECT_EQ(page.keys[i], leaf_entries[first].first);
    }
    if (!file.GetIndexDefinition(pos).NoKeyStatistics) {
      EXPECT_EQ(page.lower_counts[i], below);
    }
    total += below;
  }
  return total;
}

// An index file is constructed over a data file, so these tests also need the table's data file
// open. The writer test uses the golden one too, and so does not depend on the data file writer.
class IndexFixtureTest : public DataFixtureTest {
 protected:
  // The table's data file (for its fields, page size and encryption), opened from the golden file.
  std::unique_ptr<TZODAVEDataFile> OpenDataFile(FixtureOwner& owner, const FixtureTable& table) {
    auto file = std::make_unique<TZODAVEDataFile>(engine_, owner);
    file->SetFileName(FixturePath(table.name + ".dat"));
    file->OpenFile();
    return file;
  }
};

TEST_F(IndexFixtureTest, OurReaderReadsEveryPageAndKeyOfTheIndexFiles) {
  for (const FixtureTable& table : AllFixtureTables()) {
    SCOPED_TRACE(table.name);
    FixtureOwner owner(engine_, table.password);
    const std::unique_ptr<TZODAVEDataFile> data_file = OpenDataFile(owner, table);
    TZODAVEIndexFile file(engine_, owner, *data_file);
    file.SetFileName(FixturePath(table.name + ".idx"));
    file.OpenFile();
    EXPECT_NO_THROW(file.CheckHeader());
    const TZODAVEIndexHeader& header = file.Header();
    EXPECT_EQ(header.Prefix.UpdateStamp, table.index_stamp);
    EXPECT_EQ(header.Prefix.VersionNum, 6);
    EXPECT_TRUE(SameMD5Digest(header.Prefix.FileSignature, DefaultSignatureDigest()));
    EXPECT_EQ(header.NextFreePage, table.next_free_page);
    EXPECT_EQ(header.NextEndingPage, static_cast<int32_t>(table.pages.size()) + 1);
    // Position 0 is not counted: definitions at positions 0 to 2 give an IndexCount of 2. Each
    // fixture table therefore needs at least one definition.
    EXPECT_EQ(header.IndexCount, table.indexes.size() - 1);
    EXPECT_EQ(header.RootPages, RootPages(table));
    EXPECT_EQ(header.DataRootPages, (std::array<int32_t, kIndexPositions>{}));
    EXPECT_FALSE(header.IsDirty);  // Stored 1, read as 0.
    // The automatic primary index is expected exactly for the tables that have no index pages.
    EXPECT_EQ(file.GetAutoPrimaryIndex(), table.pages.empty());
    for (int32_t pos = 0; pos < kIndexPositions; ++pos) {
      SCOPED_TRACE(pos);
      const size_t at = static_cast<size_t>(pos);
      // The text index position is tested first, then the positions the table defines; the
      // remaining ones must hold a default definition.
      const TZODAVEIndexDefinition expected = pos == kTextIndexPos         ? EmptyTextIndex()
                                              : at < table.indexes.size() ? table.indexes[at]
                                                                          : TZODAVEIndexDefinition{};
      EXPECT_EQ(file.GetIndexDefinition(pos), expected);
    }

    for (const FixturePage& want : table.pages) {
      SCOPED_TRACE("page " + std::to_string(want.number));
      const ReadPage got = ReadIndexPage(file, want.index_pos, want.number);
      EXPECT_EQ(got.type, want.type);
      EXPECT_EQ(got.left, want.left);
      EXPECT_EQ(got.right, want.right);
      // The loop below indexes both lists by the same i, so a difference in size has to stop the
      // test here.
      ASSERT_EQ(got.keys.size(), want.entries.size());
      const bool upper = want.type == kRootUpperPage || want.type == kUpperPage;
      for (size_t i = 0; i < want.entries.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i + 1));
        const FixtureEntry& entry = want.entries[i];
        const TZODAVEIndexDefinition& index = table.indexes.at(static_cast<size_t>(want.index_pos));
        // Fixture entries name a record, numbered from 1, rather than giving key bytes; the
        // expected key is built from that record.
        EXPECT_EQ(got.keys[i], IndexKey(index, table.records.at(static_cast<size_t>(entry.record - 1)), entry.record));
        EXPECT_EQ(got.numbers[i], upper ? entry.child : entry.record);
        EXPECT_EQ(got.lower_counts[i], !upper ? 1 : index.NoKeyStatistics ? 0 : entry.lower_count);
      }
    }

    // Each index is a sound tree over the live records, in key order.
    for (size_t pos = 0; pos < table.indexes.size() && !table.pages.empty(); ++pos) {
      SCOPED_TRACE("index " + std::to_string(pos));
      std::vector<std::pair<std::vector<uint8_t>, int32_t>> expected;
      for (size_t n = 1; n <= table.records.size(); ++n) {
        const FixtureRecord& record = table.records[n - 1];
        // Deleted records are left out, but n still advances: with record 2 of three deleted, the
        // pairs carry the numbers 1 and 3.
        if (!record.deleted) expected.emplace_back(IndexKey(table.indexes[pos], record, static_cast<int32_t>(n)), n);
      }
      // Pairs sort by key bytes, compared as unsigned values, and then by record number, which is
      // the order the leaves must give.
      std::sort(expected.begin(), expected.end());
      std::vector<std::pair<std::vector<uint8_t>, int32_t>> leaves;
      int32_t previous_leaf = 0;
      const auto index_pos = static_cast<int32_t>(pos);
      // The walk also fills leaves and leaves previous_leaf at the rightmost leaf; the two checks
      // below rely on both.
      EXPECT_EQ(WalkTree(file, index_pos, file.GetRootPageNumber(index_pos), previous_leaf, leaves), expected.size());
      EXPECT_EQ(leaves, expected);
      EXPECT_EQ(ReadIndexPage(file, index_pos, previous_leaf).right, 0);
    }
    // The index file was built on the data file, so it is closed first.
    file.CloseFile();
    data_file->CloseFile();
  }
}

// Defines the indexes and, where the fixture has pages, writes them through the buffers against
// the golden data file, then compares the bytes.
TEST_F(IndexFixtureTest, OurWriterMakesTheIndexFilesByteForByte) {
  for (const FixtureTable& table : AllFixtureTables()) {
    SCOPED_TRACE(table.name);
    FixtureOwner owner(engine_, table.password);
    const std::unique_ptr<TZODAVEDataFile> data_file = OpenDataFile(owner, table);
    const std::string path = dir_ / (table.name + ".idx");
    {
      TZODAVEIndexFile file(engine_, owner, *data_file);
      file.SetFileName(path);
      file.CreateFile();
      DefineIndexes(file, table);
      // A table without pages needs no buffers, flush or further header write after its indexes
      // are defined.
      if (!table.pages.empty()) {
        file.InitializeBuffers();
        WritePages(file, table);
        file.FlushBuffers();
        // Written after the pages are flushed, so that the header on disk reflects the state they
        // leave, such as the next ending page.
        file.WriteHeader(true);
      }
      file.CloseFile();
    }
    ExpectSameBytes(test_support::ReadFileBytes(path), test_support::ReadFileBytes(FixturePath(table.name + ".idx")));
    data_file->CloseFile();
  }
}

}  // namespace
}  // namespace orvelle::db
