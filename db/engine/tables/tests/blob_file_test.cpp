// The BLOB file: header and blocks on disk, the free-block chain, valid block numbers, data bounds of a block, the
// header repair, the encrypted form and the block-size limits.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tests/support/table_fakes.h"
#include "db/engine/tables/blob_block.h"
#include "db/engine/tables/blob_file.h"
#include "db/lib/base/little_endian.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db {
namespace {

using engine_testing::EngineErrorOf;
using engine_testing::TFakeCursor;
using engine_testing::TFakeTableOwner;

// The tests drive TZODAVEBlobFile through real files in a temporary directory: Create writes
// blocks with known contents, a test may then change the raw bytes, and a new object on the same
// path reads the result. Blocks are lent by GetBuffer and go back with PutBuffer. The offsets
// written out by hand follow one layout: 512 bytes of file header, then the blocks, with 18 bytes
// of block header before the data. Block n therefore starts at 512 + (n - 1) * 64.
constexpr int32_t kBlockSize = 64;  // 46 data bytes per block.

// gtest builds the fixture anew for each test. The files are locals of the test bodies, so they
// are gone before engine_ and table_, which they were constructed with, are destroyed.
class BlobFileTest : public ::testing::Test {
 protected:
  std::unique_ptr<TZODAVEBlobFile> NewFile(TZODAVEEngineManager& engine, bool encrypted = false,
                                           int32_t block_size = kBlockSize) {
    // Neither creates nor opens the file: the caller goes on with CreateFile or OpenFile. The
    // block size and the encryption are given here by the caller, so a test can open a file with a
    // block size other than its own.
    auto file = std::make_unique<TZODAVEBlobFile>(engine, table_, block_size, encrypted);
    file->SetFileName(path_);
    return file;
  }

  std::unique_ptr<TZODAVEBlobFile> Create(int32_t blocks, bool encrypted = false) {
    auto file = NewFile(engine_, encrypted);
    file->CreateFile();
    file->InitializeBuffers();
    // Block n gets ten bytes of value n and the signature 100 + n, so either one tells which block
    // was read: block 2 holds 2s and 102.
    for (int32_t n = 1; n <= blocks; ++n) {
      TZODAVEBlock& block = Take(*file);
      std::vector<uint8_t> data(10, static_cast<uint8_t>(n));
      block.PutBlockData(0, 10, data.data());
      block.SetSignature(100 + n);
      file->PutBuffer(&block);
    }
    // The blocks are flushed before the header that counts them is written; true writes the header
    // even when it is not dirty.
    file->FlushBuffers();
    file->WriteHeader(true);
    return file;
  }

  // Takes a block for a chain as a cursor does: the head of the free chain, else a new one.
  static TZODAVEBlock& Take(TZODAVEBlobFile& file) {
    const int32_t number = file.GetNextFreeBlockNumber();
    TZODAVEBuffer* buffer = nullptr;
    EXPECT_TRUE(file.GetBuffer(nullptr, 0, number, false, kReadDirectionNone, buffer));
    auto& block = static_cast<TZODAVEBlock&>(*buffer);
    // The successor is read before Initialize resets the block, otherwise the rest of the free
    // chain would be lost. A newly appended block has no successor, so the head then stays 0.
    file.SetNextFreeBlockNumber(block.NextNumber());
    block.Initialize(0);
    return block;
  }

  std::unique_ptr<TZODAVEBlobFile> Reopen(bool encrypted = false) {
    auto file = NewFile(engine_, encrypted);
    file->OpenFile();
    return file;
  }

  test_support::TempDir dir_{"orvelle-blob-file"};
  std::string path_ = dir_ / "notes.blb";
  TZODAVEEngineManager engine_;
  TFakeTableOwner table_{"notes", "office"};
};

TEST_F(BlobFileTest, ANewFileIsItsHeader) {
  auto file = Create(0);
  EXPECT_EQ(test_support::ReadFileBytes(path_).size(), 512u);
  EXPECT_EQ(file->IOBlocksUsed(), 0);
  // With no free chain the answer is the number the next appended block will get, here 1 although
  // no block exists yet.
  EXPECT_EQ(file->GetNextFreeBlockNumber(), 1);
  EXPECT_EQ(file->GetBufferSize(), kBlockSize - 18);
}

TEST_F(BlobFileTest, BlocksOnDiskAndTheFreeChain) {
  // The file object is destroyed at once, so the bytes below are read after it is gone.
  Create(3).reset();
  const std::string bytes = test_support::ReadFileBytes(path_);
  ASSERT_EQ(bytes.size(), 512u + 3 * kBlockSize);
  const auto* block2 = reinterpret_cast<const uint8_t*>(bytes.data()) + 512 + kBlockSize;
  // Within a block the length is the 16-bit value at offset 8, the signature the 32-bit value at
  // offset 10, and the data starts at 18.
  EXPECT_EQ(GetLittleEndian<uint16_t>(block2 + 8), 10);
  EXPECT_EQ(GetLittleEndian<int32_t>(block2 + 10), 102);
  EXPECT_EQ(block2[18], 2);
  // One past the last block: three blocks give 4.
  EXPECT_EQ(GetLittleEndian<int32_t>(reinterpret_cast<const uint8_t*>(bytes.data()) + 29), 4);

  // A free chain 2 -> 3: new chains take 2, then 3, then append 4.
  auto file = Reopen();
  TZODAVEBuffer* buffer = nullptr;
  ASSERT_TRUE(file->GetBuffer(nullptr, 0, 2, false, kReadDirectionNone, buffer));
  // Only block 2 needs a link. Block 3 still has next number 0 from Create, which ends the chain.
  static_cast<TZODAVEBlock*>(buffer)->SetNextNumber(3);
  file->PutBuffer(buffer);
  file->SetNextFreeBlockNumber(2);
  std::vector<int32_t> taken;
  for (int i = 0; i < 3; ++i) {
    TZODAVEBlock& block = Take(*file);
    taken.push_back(block.Number());
    file->PutBuffer(&block);
  }
  // Taking 2 moves the head to 3, taking 3 moves it to 0, and with the chain empty the third call
  // appends block 4.
  EXPECT_EQ(taken, (std::vector<int32_t>{2, 3, 4}));
  EXPECT_EQ(file->Header().NextFreeBlock, 0);
  EXPECT_EQ(file->IOBlocksUsed(), 4);
}

TEST_F(BlobFileTest, ValidBlockNumbers) {
  struct Case {
    int32_t blocks;
    int32_t free_block;
    bool valid;
  };
  // 0 stands for "no free block" and is valid even in an empty file. The upper limit is the last
  // existing block: with 4 blocks, 5 is refused although it is the number the next append would
  // use.
  const Case cases[] = {{0, 0, true}, {0, 1, false}, {4, 0, true}, {4, 4, true}, {4, 5, false}, {4, -1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.blocks << " blocks, free " << c.free_block);
    auto file = Create(c.blocks);
    // The setter stores the number unchecked; it is CheckHeader that reports it.
    file->SetNextFreeBlockNumber(c.free_block);
    EXPECT_EQ(file->ValidBlockNumber(c.free_block), c.valid);
    EXPECT_EQ(EngineErrorOf([&] { file->CheckHeader(); }), c.valid ? 0 : ZODAVE_HEADERCORRUPT);
  }
}

TEST_F(BlobFileTest, DataStaysInsideTheBlock) {
  auto file = Create(1);
  TZODAVEBuffer* buffer = nullptr;
  ASSERT_TRUE(file->GetBuffer(nullptr, 0, 1, false, kReadDirectionNone, buffer));
  auto& block = static_cast<TZODAVEBlock&>(*buffer);
  std::vector<uint8_t> out(64, 0xFF);
  EXPECT_EQ(block.GetBlockData(0, 40, out.data()), 10);  // More than Length but within the capacity.
  EXPECT_EQ(out[9], 1);
  // 4 + 42 is exactly the capacity of 46, so the request is accepted, and only the 10 - 4 = 6
  // bytes in use are returned.
  EXPECT_EQ(block.GetBlockData(4, 42, out.data()), 6);
  std::vector<uint8_t> in(46, 7);
  struct Case {
    const char* name;
    std::function<void()> action;
    uint16_t error;
  };
  // The cases share one block and run in order. Both "past" cases end at 47. The put to the
  // capacity leaves Length at 46, yet truncating at 46 is still refused, since a truncation
  // position must lie below the capacity. The last case leaves the length 0 expected after the
  // loop.
  const Case cases[] = {
      {"get past the capacity", [&] { block.GetBlockData(10, 37, out.data()); }, ZODAVE_INVALIDBLOBLEN},
      {"put past the capacity", [&] { block.PutBlockData(1, 46, in.data()); }, ZODAVE_INVALIDBLOBLEN},
      {"put to the capacity", [&] { block.PutBlockData(0, 46, in.data()); }, 0},
      {"truncate at the capacity", [&] { block.TruncateBlockData(46); }, ZODAVE_INVALIDBLOBLEN},
      {"truncate to empty", [&] { block.TruncateBlockData(0); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EngineErrorOf(c.action), c.error);
  }
  EXPECT_EQ(engine_.LastErrorContext().table_name, "notes");
  EXPECT_EQ(block.Length(), 0);
  EXPECT_EQ(block.PutBlockData(0, 46, in.data()), 46);  // Emptying kept the capacity.
  file->PutBuffer(&block);
}

TEST_F(BlobFileTest, ADamagedLengthNeverMovesBytesPastTheDataArea) {
  Create(1).reset();
  std::string bytes = test_support::ReadFileBytes(path_);
  bytes[512 + 8] = static_cast<char>(0xFF);  // Length 65,535 in a block of 46 data bytes.
  bytes[512 + 9] = static_cast<char>(0xFF);
  test_support::WriteFileBytes(path_, bytes);
  auto file = Reopen();
  TZODAVEBuffer* buffer = nullptr;
  ASSERT_TRUE(file->GetBuffer(nullptr, 0, 1, false, kReadDirectionNone, buffer));
  auto& block = static_cast<TZODAVEBlock&>(*buffer);
  EXPECT_EQ(block.Length(), 65535);
  std::vector<uint8_t> out(46);
  // The length on disk is read back as it stands, and the copy is limited by the capacity instead.
  // `out` has just 46 bytes, so a copy that followed the length would overrun it.
  EXPECT_EQ(block.GetBlockData(0, 46, out.data()), 46);
  EXPECT_EQ(block.Size(), 46);
  file->PutBuffer(&block);
}

TEST_F(BlobFileTest, HeaderRepairCutsAPartialBlock) {
  Create(0).reset();
  std::string bytes = test_support::ReadFileBytes(path_);
  // Two whole blocks and half of a third, 160 bytes, which the header does not count.
  bytes.append(2 * kBlockSize + kBlockSize / 2, '\0');
  test_support::WriteFileBytes(path_, bytes);
  auto file = Reopen();
  // With two whole blocks, 7 names no block, which gives the repair its third finding.
  file->SetNextFreeBlockNumber(7);
  const int32_t stamp = file->Header().Prefix.UpdateStamp;

  TFakeCursor verify;
  // RepairHeader returns false when it has findings, here without changing the file or the header:
  // the size and NextEndingBlock are as before.
  EXPECT_FALSE(file->RepairHeader(&verify, true));
  EXPECT_EQ(verify.lines, (std::vector<std::string>{"BLOB blocks not aligned on even block size boundaries",
                                                     "Physical BLOB block count not correct",
                                                     "Invalid free BLOB block pointer in header"}));
  EXPECT_EQ(file->GetSize(), static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(file->Header().NextEndingBlock, 1);

  TFakeCursor repair;
  EXPECT_FALSE(file->RepairHeader(&repair, false));
  EXPECT_EQ(repair.lines,
            (std::vector<std::string>{"BLOB blocks not aligned on even block size boundaries, error fixed",
                                      "Physical BLOB block count not correct, error fixed",
                                      "Invalid free BLOB block pointer in header, error fixed"}));
  // The 32 odd bytes are cut, the two whole blocks stay and are counted, and the bad free pointer
  // becomes 0.
  EXPECT_EQ(file->GetSize(), 512 + 2 * kBlockSize);
  EXPECT_EQ(file->Header().NextEndingBlock, 3);
  EXPECT_EQ(file->Header().NextFreeBlock, 0);
  EXPECT_NO_THROW(file->CheckHeader());
  TFakeCursor again;
  // Nothing is left to find, so the result is true and no line is logged.
  EXPECT_TRUE(file->RepairHeader(&again, false));
  EXPECT_TRUE(again.lines.empty());

  EXPECT_TRUE(file->WriteHeader(false));  // The repair left the header dirty.
  EXPECT_EQ(file->Header().Prefix.UpdateStamp, stamp + 1);
  // The write before cleared the dirty state, so an unforced write does nothing and the stamp
  // stays. A forced one counts the stamp up again.
  EXPECT_FALSE(file->WriteHeader(false));
  EXPECT_EQ(file->Header().Prefix.UpdateStamp, stamp + 1);
  EXPECT_TRUE(file->WriteHeader(true));
  EXPECT_EQ(file->Header().Prefix.UpdateStamp, stamp + 2);
}

TEST_F(BlobFileTest, AnEncryptedFileShowsNoPlainHeaders) {
  // The expected bytes show a cipher that adds the key to each byte, so the length 10, bytes 0A
  // 00, becomes 2B 21. The key has to be set before Create writes anything.
  table_.key = 0x21;
  Create(2, true).reset();
  const std::string bytes = test_support::ReadFileBytes(path_);
  const auto* raw = reinterpret_cast<const uint8_t*>(bytes.data());
  EXPECT_EQ(raw[8], 6 + 0x21);                                     // The file header is one cipher unit.
  EXPECT_EQ(GetLittleEndian<uint16_t>(raw + 512 + 8), 10 + 0x21 + 0x2100);  // So is every block.
  auto file = Reopen(true);
  TZODAVEBuffer* buffer = nullptr;
  ASSERT_TRUE(file->GetBuffer(nullptr, 0, 2, false, kReadDirectionNone, buffer));
  EXPECT_EQ(static_cast<TZODAVEBlock*>(buffer)->Signature(), 102);
  EXPECT_EQ(buffer->Buffer()[0], 2);
  file->PutBuffer(buffer);
}

TEST_F(BlobFileTest, SignaturesVersionsAndBlockSizes) {
  TZODAVEEngineManager other;
  other.SetSignature("OTHER_SIG");
  Create(0).reset();
  EXPECT_EQ(EngineErrorOf([&] { NewFile(other)->OpenFile(); }), 0);  // The default signature opens everywhere.
  // The file on disk is a good one; only the block size given to the constructor is out of range.
  for (const int32_t size : {63, 65537, 0}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(EngineErrorOf([&] { NewFile(engine_, false, size)->OpenFile(); }), ZODAVE_HEADERCORRUPT);
  }
  std::string bytes = test_support::ReadFileBytes(path_);
  // Byte 8 holds the format version, 6 in a current file. 5 is reported as an old version, 9 as a
  // bad signature.
  bytes[8] = 5;
  test_support::WriteFileBytes(path_, bytes);
  EXPECT_EQ(EngineErrorOf([&] { Reopen(); }), ZODAVE_OLDVERSION);
  bytes[8] = 9;
  test_support::WriteFileBytes(path_, bytes);
  EXPECT_EQ(EngineErrorOf([&] { Reopen(); }), ZODAVE_BADSIGNATURE);
}

}  // namespace
}  // namespace orvelle::db
