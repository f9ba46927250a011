// Plain and compressed copies of whole files: the edge cases as one table (each row copied to a file of its own and
// back, read by an independent Python reader, stored inside a larger file, skipped and read back), copies inside a
// larger file that are cut short, overlong or damaged, copy files that are cut or damaged, and the registry's
// refusals.
#include "db/engine/codec/compressed_copy.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/base/little_endian.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/python_oracle.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db {
namespace {

constexpr TZODAVEFileStore kDisk = TZODAVEFileStore::kDisk;
const std::string kPrefix = "BACKUP HEADER";
const std::string kTail = "THE NEXT COPY FOLLOWS HERE";

// Text with runs and numbers mixed with noise: blocks that compress, but not to nothing.
std::string Content(size_t size) {
  std::string bytes;
  bytes.reserve(size);
  uint32_t state = 88172645u;
  for (int line = 0; bytes.size() < size; ++line) {
    bytes += "Kunde " + std::to_string(line) + ";";
    for (int i = 0; i < 12; ++i) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      bytes += static_cast<char>(state);
    }
  }
  bytes.resize(size);
  return bytes;
}

// What a copy operation gave: its negative result, or minus the code of the engine error it raised.
int32_t Outcome(const std::function<int32_t()>& call) {
  try {
    return call();
  } catch (const EZODAVEEngineError& error) {
    return -static_cast<int32_t>(error.ErrorCode());
  }
}

// Records progress reports and checks their shape: 0 first, then values at least `step` apart, then 100.
struct ProgressLog {
  std::vector<uint16_t> reports;
  std::string name;
  TZODAVECopyFileEvent Event() {
    return [this](const std::string& file_name, uint16_t percent) {
      name = file_name;
      reports.push_back(percent);
    };
  }
  void ExpectShape(uint16_t step, const std::string& expected_name) const {
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports.front(), 0);
    EXPECT_EQ(reports.back(), 100);
    for (size_t i = 1; i + 1 < reports.size(); ++i) {
      EXPECT_GE(reports[i], reports[i - 1] + step) << "report " << i;
    }
    EXPECT_EQ(name, expected_name);
  }
};

struct Fixture {
  TZODAVEEngineManager engine;
  test_support::TempDir dir{"orvelle-copy"};

  struct Opened {
    TZODAVEFile* file = nullptr;
    int32_t handle = -1;
  };
  // A new file `name` holding `bytes`, open, positioned after them.
  Opened Make(const std::string& name, const std::string& bytes) {
    Opened f;
    f.handle = engine.CreateFile(dir / name, kDisk, {}, f.file);
    EXPECT_GT(f.handle, 0) << name;
    if (!bytes.empty()) {
      EXPECT_EQ(f.file->Write(f.handle, bytes.data(), static_cast<int32_t>(bytes.size())),
                static_cast<int32_t>(bytes.size()));
    }
    return f;
  }
  void Close(const Opened& f) { EXPECT_EQ(engine.CloseFile(f.file, kDisk, f.handle), 0); }
  static std::string Contents(const Opened& f) {
    std::string bytes(static_cast<size_t>(f.file->GetFileSize()), '\0');
    const int64_t position = f.file->Seek(f.handle, 0, kSeekFromCurrent);
    f.file->Seek(f.handle, 0, kSeekFromBeginning);
    const int32_t n = f.file->Read(f.handle, bytes.data(), static_cast<int32_t>(bytes.size()));
    f.file->Seek(f.handle, position, kSeekFromBeginning);
    bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return bytes;
  }
  static int64_t Position(const Opened& f) { return f.file->Seek(f.handle, 0, kSeekFromCurrent); }
};

// The offsets of the blocks of a compressed copy (after the 17-byte header).
std::vector<size_t> BlockOffsets(const std::string& copy) {
  std::vector<size_t> offsets;
  for (size_t at = 17; at + 4 <= copy.size();) {
    offsets.push_back(at);
    at += 4 + static_cast<size_t>(GetLittleEndian<int32_t>(reinterpret_cast<const uint8_t*>(copy.data() + at)));
  }
  return offsets;
}

std::string WithLength(std::string copy, size_t block_at, int32_t length) {
  PutLittleEndian<int32_t>(reinterpret_cast<uint8_t*>(copy.data() + block_at), length);
  return copy;
}

TEST(CompressedCopy, EdgeCasesRoundTripThroughFilesAndInsideALargerFile) {
  struct Row {
    const char* name;
    size_t size;
    uint8_t level;
    int64_t copy_size = -1;  // Expected size of the copy file; -1: not checked.
    int blocks = -1;         // Expected number of blocks (compressed rows).
  };
  const Row rows[] = {
      {.name = "level 0 is the source byte for byte", .size = 100000, .level = 0, .copy_size = 100000},
      {.name = "empty source, compressed: signature and level only", .size = 0, .level = 6, .copy_size = 17,
       .blocks = 0},
      {.name = "empty source, plain", .size = 0, .level = 0, .copy_size = 0},
      {.name = "exactly 65,536 bytes: one block", .size = 65536, .level = 1, .blocks = 1},
      {.name = "70,000 bytes plain, skipped exactly", .size = 70000, .level = 0, .copy_size = 70000},
      {.name = "70,000 bytes compressed", .size = 70000, .level = 9, .blocks = 2},
      {.name = "300,000 bytes, progress in steps", .size = 300000, .level = 6, .blocks = 5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fixture fx;
    const std::string content = Content(row.size);
    const Fixture::Opened source = fx.Make("source.dat", content);
    const std::string copy_path = fx.dir / "copy.cpy";

    ProgressLog to_log;
    ASSERT_EQ(CopyToFile(fx.engine, *source.file, source.handle, kDisk, copy_path, row.level, to_log.Event(), 10), 0);
    to_log.ExpectShape(10, source.file->FileName());
    const std::string copy = test_support::ReadFileBytes(copy_path);
    if (row.copy_size >= 0) {
      EXPECT_EQ(static_cast<int64_t>(copy.size()), row.copy_size);
    }
    if (row.level == 0) {
      EXPECT_TRUE(copy == content);
    }
    if (row.blocks >= 0) {
      EXPECT_EQ(BlockOffsets(copy).size(), static_cast<size_t>(row.blocks));
      const std::string rebuilt_path = fx.dir / "rebuilt.dat";
      const test_support::PythonResult read = test_support::RunPython(
          {.script = test_support::PythonScriptFile(test_support::TestDataPath("copy_reader.py")),
           .args = {copy_path, rebuilt_path, std::to_string(row.level)}});
      ASSERT_TRUE(test_support::PythonSucceeded(read));
      EXPECT_EQ(read.out, "blocks " + std::to_string(row.blocks) + "\n");
      EXPECT_TRUE(test_support::ReadFileBytes(rebuilt_path) == content);
    }

    const Fixture::Opened restored = fx.Make("restored.dat", "");
    ProgressLog from_log;
    ASSERT_EQ(CopyFromFile(fx.engine, *restored.file, restored.handle, kDisk, copy_path, from_log.Event(), 10), 0);
    from_log.ExpectShape(10, restored.file->FileName());
    EXPECT_TRUE(Fixture::Contents(restored) == content);

    // Inside a larger file: a prefix, the copy, and what follows it.
    const Fixture::Opened backup = fx.Make("backup.bak", kPrefix);
    ASSERT_EQ(CopyToHandle(fx.engine, *source.file, source.handle, *backup.file, backup.handle, row.level, {}, 10), 0);
    const int64_t copy_end = Fixture::Position(backup);
    EXPECT_EQ(copy_end, static_cast<int64_t>(kPrefix.size() + copy.size()));
    backup.file->Write(backup.handle, kTail.data(), static_cast<int32_t>(kTail.size()));
    backup.file->Seek(backup.handle, static_cast<int64_t>(kPrefix.size()), kSeekFromBeginning);
    EXPECT_EQ(SkipFromHandle(fx.engine, *backup.file, backup.handle, static_cast<int64_t>(row.size)), 0);
    EXPECT_EQ(Fixture::Position(backup), copy_end);
    backup.file->Seek(backup.handle, static_cast<int64_t>(kPrefix.size()), kSeekFromBeginning);
    const Fixture::Opened unpacked = fx.Make("unpacked.dat", "");
    ProgressLog handle_log;
    ASSERT_EQ(CopyFromHandle(fx.engine, *unpacked.file, unpacked.handle, *backup.file, backup.handle,
                             static_cast<int64_t>(row.size), handle_log.Event(), 10),
              0);
    handle_log.ExpectShape(10, unpacked.file->FileName());
    EXPECT_EQ(Fixture::Position(backup), copy_end);
    EXPECT_TRUE(Fixture::Contents(unpacked) == content);
    for (const Fixture::Opened& f : {source, restored, backup, unpacked}) fx.Close(f);
    EXPECT_EQ(fx.engine.Files().FileCount(kDisk), 0);
  }
}

// A copy inside a larger file is delimited by its source size: a copy that yields fewer or more bytes, a stored
// block length outside 1..131,072 and a damaged block all fail, in reading and in skipping alike.
TEST(CompressedCopy, CopiesInsideALargerFileFailWhenCutOverlongOrDamaged) {
  constexpr size_t kSize = 200000;
  const std::string content = Content(kSize);
  std::string compressed;
  std::string empty_copy;
  {
    Fixture fx;
    const Fixture::Opened source = fx.Make("source.dat", content);
    ASSERT_EQ(CopyToFile(fx.engine, *source.file, source.handle, kDisk, fx.dir / "c.cpy", 6, {}, 10), 0);
    compressed = test_support::ReadFileBytes(fx.dir / "c.cpy");
    const Fixture::Opened empty = fx.Make("empty.dat", "");
    ASSERT_EQ(CopyToFile(fx.engine, *empty.file, empty.handle, kDisk, fx.dir / "e.cpy", 6, {}, 10), 0);
    empty_copy = test_support::ReadFileBytes(fx.dir / "e.cpy");
    fx.Close(source);
    fx.Close(empty);
  }
  const std::vector<size_t> blocks = BlockOffsets(compressed);
  ASSERT_EQ(blocks.size(), 4u);
  const size_t second = blocks[1];
  std::string damaged = compressed;
  damaged[second + 40] = static_cast<char>(damaged[second + 40] ^ 0x5A);

  struct Row {
    const char* name;
    std::string stored;  // What follows the prefix.
    int64_t total;
    int32_t expected;    // 0, or the negated error.
    size_t end = 0;      // Success: where the copy ends in `stored`.
  };
  const std::vector<Row> rows = {
      {"whole compressed copy", compressed + kTail, kSize, 0, compressed.size()},
      {"whole plain copy", content + kTail, kSize, 0, kSize},
      {"empty compressed copy, size 0", empty_copy + compressed, 0, 0, empty_copy.size()},
      {"plain copy, size 0", kTail, 0, 0, 0},
      {"cut inside a block", compressed.substr(0, second + 4 + 100), kSize, -ZODAVE_UNCOMPRESS},
      {"cut inside a block length", compressed.substr(0, second + 2), kSize, -ZODAVE_UNCOMPRESS},
      {"cut at a block boundary", compressed.substr(0, second), kSize, -ZODAVE_UNCOMPRESS},
      {"cut after the header", compressed.substr(0, 17), kSize, -ZODAVE_UNCOMPRESS},
      {"signature without its level", compressed.substr(0, 16), kSize, -ZODAVE_UNCOMPRESS},
      {"more bytes than the size", compressed + kTail, 100000, -ZODAVE_UNCOMPRESS},
      {"stored length 200,000", WithLength(compressed, second, 200000), kSize, -ZODAVE_UNCOMPRESS},
      {"stored length 0", WithLength(compressed, second, 0), kSize, -ZODAVE_UNCOMPRESS},
      {"stored length -1", WithLength(compressed, second, -1), kSize, -ZODAVE_UNCOMPRESS},
      {"damaged block", damaged, kSize, -ZODAVE_UNCOMPRESS},
      {"plain copy cut short", content.substr(0, 150000), kSize, -ZODAVE_READERR},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fixture fx;
    const std::string path = fx.dir / "backup.bak";
    test_support::WriteFileBytes(path, kPrefix + row.stored);
    TZODAVEOpenedFile opened;
    const Fixture::Opened backup{nullptr, fx.engine.OpenFile(path, kDisk, {}, opened)};
    ASSERT_GT(backup.handle, 0);
    const Fixture::Opened from{opened.file, backup.handle};
    const Fixture::Opened target = fx.Make("target.dat", "");
    const auto start = static_cast<int64_t>(kPrefix.size());

    from.file->Seek(from.handle, start, kSeekFromBeginning);
    EXPECT_EQ(Outcome([&] { return SkipFromHandle(fx.engine, *from.file, from.handle, row.total); }), row.expected)
        << "skip";
    if (row.expected == 0) {
      EXPECT_EQ(Fixture::Position(from), start + static_cast<int64_t>(row.end));
    }

    from.file->Seek(from.handle, start, kSeekFromBeginning);
    EXPECT_EQ(Outcome([&] {
                return CopyFromHandle(fx.engine, *target.file, target.handle, *from.file, from.handle, row.total, {},
                                      10);
              }),
              row.expected)
        << "copy";
    if (row.expected == 0) {
      EXPECT_EQ(Fixture::Position(from), start + static_cast<int64_t>(row.end));
      EXPECT_TRUE(Fixture::Contents(target) == content.substr(0, static_cast<size_t>(row.total)));
    }
    fx.Close(from);
    fx.Close(target);
  }
}

// A copy file of its own ends with the file or at a stored length of 0, as it always did; a cut inside a block, a
// length outside 1..131,072 and a damaged block fail. The copy file is closed on every path.
TEST(CompressedCopy, CopyFilesEndWithTheFileAndFailWhenDamaged) {
  const std::string content = Content(200000);
  std::string compressed;
  {
    Fixture fx;
    const Fixture::Opened source = fx.Make("source.dat", content);
    ASSERT_EQ(CopyToFile(fx.engine, *source.file, source.handle, kDisk, fx.dir / "c.cpy", 1, {}, 10), 0);
    compressed = test_support::ReadFileBytes(fx.dir / "c.cpy");
    fx.Close(source);
  }
  const size_t second = BlockOffsets(compressed)[1];
  std::string damaged = compressed;
  damaged[second + 40] = static_cast<char>(damaged[second + 40] ^ 0x5A);
  struct Row {
    const char* name;
    std::string copy;
    int32_t expected;
    size_t restored = 0;  // Success: the bytes written.
  };
  const std::vector<Row> rows = {
      {"whole copy", compressed, 0, content.size()},
      {"cut at a block boundary", compressed.substr(0, second), 0, 65536},
      {"stored length 0 ends it", WithLength(compressed, second, 0), 0, 65536},
      {"cut inside a block", compressed.substr(0, second + 4 + 100), -ZODAVE_UNCOMPRESS},
      {"cut inside a block length", compressed.substr(0, second + 3), -ZODAVE_UNCOMPRESS},
      {"stored length 200,000", WithLength(compressed, second, 200000), -ZODAVE_UNCOMPRESS},
      {"stored length -5", WithLength(compressed, second, -5), -ZODAVE_UNCOMPRESS},
      {"damaged block", damaged, -ZODAVE_UNCOMPRESS},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fixture fx;
    test_support::WriteFileBytes(fx.dir / "copy.cpy", row.copy);
    const Fixture::Opened target = fx.Make("target.dat", "");
    EXPECT_EQ(Outcome([&] {
                return CopyFromFile(fx.engine, *target.file, target.handle, kDisk, fx.dir / "copy.cpy", {}, 10);
              }),
              row.expected);
    if (row.expected == 0) {
      EXPECT_TRUE(Fixture::Contents(target) == content.substr(0, row.restored));
    }
    EXPECT_EQ(fx.engine.Files().FileCount(kDisk), 1);  // Only the target is still open.
    fx.Close(target);
  }
}

// The registry's refusals come back as the copy's result, and nothing stays open.
TEST(CompressedCopy, RegistryRefusalsAreTheResult) {
  Fixture fx;
  const Fixture::Opened source = fx.Make("source.dat", Content(1000));
  const Fixture::Opened busy = fx.Make("busy.cpy", "");
  EXPECT_EQ(CopyToFile(fx.engine, *source.file, source.handle, kDisk, fx.dir / "busy.cpy", 6, {}, 10),
            -ZODAVE_OSEACCES);
  EXPECT_EQ(CopyFromFile(fx.engine, *source.file, source.handle, kDisk, fx.dir / "busy.cpy", {}, 10),
            -ZODAVE_OSEACCES);
  EXPECT_EQ(CopyFromFile(fx.engine, *source.file, source.handle, kDisk, fx.dir / "missing.cpy", {}, 10),
            -ZODAVE_OSENOENT);
  EXPECT_EQ(Outcome([&] {
              return CopyToFile(fx.engine, *source.file, source.handle, kDisk, fx.dir / "bad.cpy", 10, {}, 10);
            }),
            -ZODAVE_COMPRESS);
  EXPECT_EQ(fx.engine.Files().FileCount(kDisk), 2);
  EXPECT_EQ(test_support::ReadFileBytes(fx.dir / "bad.cpy").size(), 17u);  // The target stays in place.
  fx.Close(source);
  fx.Close(busy);
}

}  // namespace
}  // namespace orvelle::db
