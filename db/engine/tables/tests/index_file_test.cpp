// The index file: its header and definition area on disk (checked against Python's struct), the encrypted units,
// the index definition operations with their errors, DeleteIndex with and without adjustment, and the limits
// checked at opening.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/engine/errors/error_codes.h"
#include "db/engine/tables/tests/index_fixture.h"
#include "db/lib/base/little_endian.h"
#include "db/lib/crypto/md5.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/hex.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::db {
namespace {

using engine_testing::EngineErrorOf;
using engine_testing::IndexOver;

// Builds index files through the fixture, changes them in memory, saves them and then looks at the
// raw bytes or at a reopened object. The Python script packs the 512 byte header from named
// values, which gives an image made independently of the C++ writer. Definitions follow in 32
// slots of 768 bytes: 0 for the primary index, 1 to 30 for secondary ones and 31 for the text
// index, with the pages after them from byte 25088. Root pages are kept by the same positions, so
// operations that move a definition have to move its roots too.
constexpr std::string_view kHeaderImage = R"(import struct, sys
a = dict(x.split("=", 1) for x in sys.argv[1:])
roots = [int(v) for v in a["RootPages"].split(",")]
data_roots = [int(v) for v in a["DataRootPages"].split(",")]
header = struct.pack("<i4xB16siiB32i32iB221x", int(a["UpdateStamp"]), 6, bytes.fromhex(a["FileSignature"]),
                     int(a["NextFreePage"]), int(a["NextEndingPage"]), int(a["IndexCount"]), *roots, *data_roots,
                     int(a["IsDirty"]))
assert len(header) == 512
print(header.hex())
)";

class IndexFileTest : public engine_testing::IndexFileFixture {
 protected:
  // Reads the disk, not the open object, so changes held in memory show up only after Save().
  std::string FileBytes() { return test_support::ReadFileBytes(index_path_); }
};

TEST_F(IndexFileTest, HeaderAndDefinitionsOnDisk) {
  auto file = CreateIndexFile({IndexOver("ByName", {2}, 16), IndexOver("ById", {1}, 5, true)});
  // Sets roots at the primary position, at a secondary one and at the text index, so a shift in
  // either root array would show in the image.
  file->SetRootPageNumber(0, 1);
  file->SetRootPageNumber(2, 2);
  file->SetDataRootPageNumber(kTextIndexPos, 3);
  for (int i = 0; i < 3; ++i) file->PutBuffer(&NewPage(*file, 1, kLeafPage));
  file->SetNextFreePageNumber(2);
  Save(file);

  const std::string bytes = FileBytes();
  // 512 + 32 * 768 = 25088 bytes before the first page, then three pages of 1024.
  ASSERT_EQ(bytes.size(), 25088u + 3 * 1024);
  std::vector<std::string> roots(32, "0");
  std::vector<std::string> data_roots(32, "0");
  roots[0] = "1";
  roots[2] = "2";
  data_roots[31] = "3";
  const auto join = [](const std::vector<std::string>& values) {
    std::string out;
    for (const std::string& v : values) out += (out.empty() ? "" : ",") + v;
    return out;
  };
  // The header carries the engine's signature as 16 raw bytes, handed to the script in hex.
  const auto signature = MD5DigestBytes(engine_.SignatureDigest());
  const test_support::PythonResult image = test_support::RunPython(
      {.script = std::string(kHeaderImage),
       .args = {"UpdateStamp=1", "FileSignature=" + test_support::Hex(signature.data(), signature.size()),
                "NextFreePage=2", "NextEndingPage=4", "IndexCount=2", "RootPages=" + join(roots),
                "DataRootPages=" + join(data_roots), "IsDirty=1"}});
  ASSERT_TRUE(test_support::PythonSucceeded(image));
  // The line feed is the one Python's print adds.
  EXPECT_EQ(test_support::Hex(reinterpret_cast<const uint8_t*>(bytes.data()), 512) + "\n", image.out);

  // Definitions 0 .. 2 and 31 in their slots, the rest zero.
  const auto slot = [&](int32_t pos) { return bytes.substr(512 + static_cast<size_t>(pos) * 768, 768); };
  // The literal is split because a hex escape takes every hex digit that follows, and the B of
  // "ByName" is one.
  EXPECT_EQ(slot(1).substr(0, 7), std::string("\x06" "ByName", 7));
  EXPECT_EQ(static_cast<uint8_t>(slot(1)[61]), 16);
  EXPECT_EQ(slot(31).substr(0, 9), std::string("\x08" "Sys Text", 9));
  EXPECT_EQ(slot(3), std::string(768, '\0'));
  EXPECT_EQ(slot(30), std::string(768, '\0'));

  auto back = Reopen();
  EXPECT_EQ(back->GetIndexCount(), 2);
  EXPECT_EQ(back->GetIndexDefinition(1).IndexName, "ByName");
  EXPECT_EQ(back->GetIndexDefinition(2).KeyFields[0], 1);
  EXPECT_TRUE(back->GetAutoPrimaryIndex());
  EXPECT_EQ(back->GetRootPageNumber(2), 2);
  EXPECT_EQ(back->GetDataRootPageNumber(kTextIndexPos), 3);
  EXPECT_EQ(back->GetNextFreePageNumber(), 2);
  // The stored IsDirty byte is 1, yet the reopened header is not dirty: the flag tells of unsaved
  // changes in this object.
  EXPECT_FALSE(back->HeaderIsDirty());
  EXPECT_NO_THROW(back->CheckHeader());
}

TEST_F(IndexFileTest, AnEmptyTableIsTheHeaderAndDefinitions) {
  auto file = CreateIndexFile({IndexOver("ByName", {2}, 16)});
  for (int i = 0; i < 2; ++i) file->PutBuffer(&NewPage(*file, 1, kLeafPage));
  file->SetRootPageNumber(1, 1);
  Save(file);
  EXPECT_EQ(FileBytes().size(), 25088u + 2 * 1024);
  file = Reopen();
  // Cuts off the pages at once and resets the roots and the free page number, but keeps the
  // definitions. The new header values still wait to be written, hence the dirty flag below.
  file->ClearHeader();
  EXPECT_EQ(FileBytes().size(), 25088u);
  EXPECT_EQ(file->GetRootPageNumber(1), 0);
  EXPECT_EQ(file->GetNextFreePageNumber(), 1);
  EXPECT_EQ(file->GetIndexDefinition(1).IndexName, "ByName");
  EXPECT_TRUE(file->HeaderIsDirty());
}

TEST_F(IndexFileTest, EncryptedHeaderDefinitionsAndPagesAreUnits) {
  // The data file comes first, since the index file is created for it and takes its encryption
  // from there.
  CreateDataFile(/*encrypted=*/true);
  table_.key = 1;
  auto file = CreateIndexFile({IndexOver("ByName", {2}, 16)});
  TZODAVEPage& page = NewPage(*file, 1, kLeafPage);
  // As long as the 16 given to IndexOver, so that the key fills its entry and byte 15 is the last
  // one.
  const std::vector<uint8_t> key(16, 0x41);
  int32_t counter = 0;
  page.InsertKey(key.data(), counter);
  file->PutBuffer(&page);
  Save(file);
  const std::string bytes = FileBytes();
  // The fake cipher adds 1 to every byte of a unit: zero bytes read back as 1 everywhere.
  EXPECT_EQ(static_cast<uint8_t>(bytes[4]), 1);                       // Header.
  EXPECT_EQ(static_cast<uint8_t>(bytes[511]), 1);
  EXPECT_EQ(static_cast<uint8_t>(bytes[512 + 768]), 7);               // Length byte of "ByName" + 1.
  EXPECT_EQ(static_cast<uint8_t>(bytes[25087]), 1);                   // Last byte of the definition area.
  EXPECT_EQ(static_cast<uint8_t>(bytes[25088]), kLeafPage + 1);       // Page header.
  // Keys start 13 bytes into the page; 0x41 + 1 gives 0x42.
  EXPECT_EQ(static_cast<uint8_t>(bytes[25088 + 13]), 0x42);           // First key byte.
  auto back = Reopen();
  EXPECT_EQ(back->GetIndexDefinition(1).IndexName, "ByName");
  TZODAVEPage& read = GetPage(*back, 1, 1);
  EXPECT_EQ(read.NumberOfKeys(), 1);
  EXPECT_EQ(read.GetKey(1)[15], 0x41);
  // A page that was got is handed back, also when it was only read.
  back->PutBuffer(&read);
}

TEST_F(IndexFileTest, AddingIndexesChecksFirst) {
  struct Case {
    const char* name;
    std::function<void(TZODAVEIndexFile&)> action;
    uint16_t error;
  };
  const Case cases[] = {
      {"secondary index", [](TZODAVEIndexFile& f) { f.AddSecondaryIndex(IndexOver("ByCode", {1}, 9)); }, 0},
      {"empty name", [](TZODAVEIndexFile& f) { f.AddSecondaryIndex(IndexOver("", {1}, 9)); },
       ZODAVE_INDEXNAMEREQUIRED},
      {"name starting with a digit", [](TZODAVEIndexFile& f) { f.AddSecondaryIndex(IndexOver("2nd", {1}, 9)); },
       ZODAVE_INVALIDINDEXNAME},
      {"name taken, other case and blanks",
       [](TZODAVEIndexFile& f) { f.AddSecondaryIndex(IndexOver("byname ", {1}, 9)); }, ZODAVE_INDEXEXISTS},
      {"BLOB key field", [](TZODAVEIndexFile& f) { f.AddSecondaryIndex(IndexOver("ByNotes", {1, 3}, 9)); },
       ZODAVE_SEARCHCOLREQD},
      {"129 key fields",
       [](TZODAVEIndexFile& f) {
         auto definition = IndexOver("Wide", {1}, 9);
         // Only the count is raised, one over the limit of 128; the list still names a single
         // field.
         definition.KeyFieldCount = 129;
         f.AddSecondaryIndex(definition);
       },
       ZODAVE_INDEXLIMIT},
      {"31st secondary index",
       [](TZODAVEIndexFile& f) {
         // Adds 29 indexes to the existing ByName, which makes 30, so the next one must fail.
         for (int i = 2; i <= 30; ++i) f.AddSecondaryIndex(IndexOver("I" + std::to_string(i), {1}, 9));
         f.AddSecondaryIndex(IndexOver("Last", {1}, 9));
       },
       ZODAVE_INDEXLIMIT},
      {"primary index over the automatic one",
       [](TZODAVEIndexFile& f) { f.AddPrimaryIndex(IndexOver("Named", {1}, 5)); }, 0},
      {"second declared primary index",
       [](TZODAVEIndexFile& f) {
         // Replaces the automatic index and succeeds; only a second declared one is a
         // redefinition.
         f.AddPrimaryIndex(IndexOver("", {1}, 5, true));
         f.AddPrimaryIndex(IndexOver("", {2}, 12, true));
       },
       ZODAVE_PRIMARYKEYREDEFINE},
      {"primary index on a BLOB", [](TZODAVEIndexFile& f) { f.AddPrimaryIndex(IndexOver("", {4}, 9, true)); },
       ZODAVE_SEARCHCOLREQD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new file for each row, with one secondary index and the automatic primary one.
    auto file = CreateIndexFile({IndexOver("ByName", {2}, 16)});
    const uint8_t count = file->GetIndexCount();
    const TZODAVEIndexDefinition primary = file->GetIndexDefinition(0);
    EXPECT_EQ(EngineErrorOf([&] { c.action(*file); }), c.error);
    // The row with the 31st index has rightly grown from 1 to 30 before its error, so the
    // comparison with the old count does not apply. The row with 129 key fields gives the same
    // error with the count still 1 and goes on.
    if (c.error == ZODAVE_INDEXLIMIT && file->GetIndexCount() == 30) continue;
    if (c.error != 0) {
      EXPECT_EQ(file->GetIndexCount(), count);
      // Here the first of the two calls has already replaced definition 0. The count must still
      // match, since it leaves out the primary index.
      if (c.error != ZODAVE_PRIMARYKEYREDEFINE) {
        EXPECT_EQ(file->GetIndexDefinition(0), primary);
      }
    }
  }
  auto file = CreateIndexFile({IndexOver("ByName", {2}, 16)});
  // The given name is dropped and the index made unique, whatever the definition says. An empty
  // name is then how IndexExists() finds the primary index.
  file->AddPrimaryIndex(IndexOver("Named", {1}, 5));
  EXPECT_EQ(file->GetIndexDefinition(0).IndexName, "");
  EXPECT_TRUE(file->GetIndexDefinition(0).KeyUnique);
  EXPECT_FALSE(file->GetAutoPrimaryIndex());
  EXPECT_TRUE(file->IndexExists(""));
  EXPECT_TRUE(file->IndexExists("BYNAME"));
  EXPECT_FALSE(file->IndexExists("ByCode"));
}

TEST_F(IndexFileTest, DeleteIndexMovesTheLaterOnesWithTheirRoots) {
  std::vector<TZODAVEIndexDefinition> indexes;
  // Fills every secondary slot, so the move has to run through to the last one.
  for (int i = 1; i <= 30; ++i) indexes.push_back(IndexOver("I" + std::to_string(i), {1}, 9));
  auto file = CreateIndexFile(indexes);
  // The roots set below go up to 30 + 10 = 40, so each of them names a page that exists.
  for (int i = 0; i < 40; ++i) file->PutBuffer(&NewPage(*file, 1, kLeafPage));
  for (int i = 1; i <= 30; ++i) file->SetRootPageNumber(i, i + 10);
  file->SetDataRootPageNumber(30, 7);

  file->DeleteIndex(3, true);
  EXPECT_EQ(file->GetIndexCount(), 29);
  for (int i = 1; i <= 29; ++i) {
    SCOPED_TRACE(i);
    // With index 3 gone, position 2 still holds I2 with root 12, while position 3 now holds I4
    // with root 14.
    const int original = i < 3 ? i : i + 1;
    EXPECT_EQ(file->GetIndexDefinition(i).IndexName, "I" + std::to_string(original));
    EXPECT_EQ(file->GetRootPageNumber(i), original + 10);
  }
  EXPECT_EQ(file->GetDataRootPageNumber(29), 7);
  // The slot freed at the end must be empty in all three places, or old roots would turn up under
  // the next index added there.
  EXPECT_EQ(file->GetIndexDefinition(30), TZODAVEIndexDefinition{});
  EXPECT_EQ(file->GetRootPageNumber(30), 0);
  EXPECT_EQ(file->GetDataRootPageNumber(30), 0);
  EXPECT_TRUE(file->IndexesAreDirty());

  // Without adjustment an index only loses its pages; the declared primary index becomes the automatic one.
  file->DeleteIndex(5, false);
  // Position 5 holds I6 since the first deletion, and the definition stays there when only its
  // pages go.
  EXPECT_EQ(file->GetRootPageNumber(5), 0);
  EXPECT_EQ(file->GetIndexDefinition(5).IndexName, "I6");
  file->AddPrimaryIndex(IndexOver("", {2}, 12, true));
  file->SetRootPageNumber(0, 4);
  file->DeleteIndex(0, true);
  // Position 0 can't be left empty: the table always has a primary index, so the automatic
  // definition takes its place.
  EXPECT_EQ(file->GetIndexDefinition(0), AutomaticPrimaryIndex());
  EXPECT_EQ(file->GetRootPageNumber(0), 0);
  Save(file);
  // The checks must also pass on what was written after all these moves.
  EXPECT_NO_THROW(Reopen()->CheckHeader());
}

TEST_F(IndexFileTest, OpeningRefusesDamagedLimits) {
  auto file = CreateIndexFile();
  Save(file);
  // The undamaged file opens, so the errors below come from the changed bytes.
  EXPECT_EQ(EngineErrorOf([&] { Reopen(); }), 0);
  std::string bytes = FileBytes();
  // One more than the 30 secondary slots. The offset is 4 + 4 + 1 + 16 + 4 + 4 = 33 in the packed
  // header.
  bytes[33] = 31;  // IndexCount
  test_support::WriteFileBytes(index_path_, bytes);
  EXPECT_EQ(EngineErrorOf([&] { Reopen(); }), ZODAVE_HEADERCORRUPT);
  // Undone before the next change, so that the version alone causes the next error, which is a
  // different one.
  bytes[33] = 0;
  bytes[8] = 7;  // VersionNum
  test_support::WriteFileBytes(index_path_, bytes);
  EXPECT_EQ(EngineErrorOf([&] { Reopen(); }), ZODAVE_BADSIGNATURE);
  bytes[8] = 6;
  test_support::WriteFileBytes(index_path_, bytes);
  for (const int32_t page_size : {512, 1023, 16385}) {
    SCOPED_TRACE(page_size);
    // The index header has no page size of its own; it comes from the data file's header. The
    // index file's bytes are sound again here, so only the size can be refused.
    data_->UpdateHeader(0, 0, 0, false, {}, "", page_size, 512, 0);
    EXPECT_EQ(EngineErrorOf([&] { Reopen(); }), ZODAVE_HEADERCORRUPT);
  }
}

}  // namespace
}  // namespace orvelle::db
