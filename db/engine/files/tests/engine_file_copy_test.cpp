// Whole-file copies through a user's engine file: a compressed copy file and back, copies back to back inside a
// larger file read or skipped by their size, and the table name that a failed copy reports.
#include <gtest/gtest.h>

#include <string>

#include "db/engine/errors/error_codes.h"
#include "db/engine/files/engine_file.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tests/support/table_fakes.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db {
namespace {

using engine_testing::EngineErrorOf;

// An engine file that reports itself under a table's name, as table files do.
class NamedFile final : public TZODAVEEngineFile {
 public:
  NamedFile(TZODAVEEngineManager& engine, std::string path, std::string proper_name)
      : TZODAVEEngineFile(engine), proper_name_(std::move(proper_name)) {
    SetFileName(path);
  }
  // A failed CopyFrom reports this name as the table name, so the tests can tell which of the two
  // files in a copy was blamed.
  std::string GetProperFileName() const override { return proper_name_; }

 private:
  std::string proper_name_;
};

class EngineFileCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 7 and 251 share no factor, so the bytes run through all 251 values before they repeat: 0, 7,
    // 14 and so on. The repetition lets the data compress, while a piece lost or shifted by less
    // than a full period still changes the content.
    for (int i = 0; i < 150000; ++i) source_bytes_.push_back(static_cast<char>((i * 7) % 251));
    test_support::WriteFileBytes(dir_ / "source.dat", source_bytes_);
  }

  test_support::TempDir dir_{"orvelle-engine-file-copy"};
  // Declared after dir_, so the engine is destroyed before the temporary directory.
  TZODAVEEngineManager engine_;
  std::string source_bytes_;
};

TEST_F(EngineFileCopyTest, ACompressedCopyFileComesBackWhole) {
  NamedFile source(engine_, dir_ / "source.dat", "orders");
  source.OpenFile();
  source.CopyToFile(dir_ / "orders.cpy", 6, {}, 10);
  // A smaller copy file proves that the bytes were compressed and not just stored.
  EXPECT_LT(test_support::ReadFileBytes(dir_ / "orders.cpy").size(), source_bytes_.size());
  NamedFile target(engine_, dir_ / "restored.dat", "restored");
  target.CreateFile();
  target.CopyFromFile(dir_ / "orders.cpy", {}, 10);
  // Closed first, because the check below reads the file by its path and not through the engine.
  target.CloseFile();
  EXPECT_EQ(test_support::ReadFileBytes(dir_ / "restored.dat"), source_bytes_);
}

TEST_F(EngineFileCopyTest, CopiesInsideALargerFileAreReadOrSkippedByTheirSize) {
  NamedFile source(engine_, dir_ / "source.dat", "orders");
  source.OpenFile();
  NamedFile backup(engine_, dir_ / "backup.bak", "backup");
  backup.CreateFile();
  source.CopyTo(backup, 1, {}, 10);  // Compressed.
  source.CopyTo(backup, 0, {}, 10);  // Plain.
  // Writing left the position behind the second copy; both are now read from the start.
  backup.Seek(0, kSeekFromBeginning);

  NamedFile skipped(engine_, dir_ / "skipped.dat", "skipped");
  skipped.CreateFile();
  // The size given is that of the original 150000 bytes, not the shorter length the compressed
  // copy takes up in the backup.
  skipped.SkipFrom(backup, static_cast<int64_t>(source_bytes_.size()));
  NamedFile second(engine_, dir_ / "second.dat", "second");
  second.CreateFile();
  // No seek comes between, so this copy starts where the skip stopped, and a skip ending a byte
  // off would spoil it.
  second.CopyFrom(backup, static_cast<int64_t>(source_bytes_.size()), {}, 10);
  second.CloseFile();
  EXPECT_EQ(test_support::ReadFileBytes(dir_ / "second.dat"), source_bytes_);
  // Skip and copy together used up exactly what the two CopyTo calls wrote.
  EXPECT_EQ(backup.GetPos(), backup.GetSize());
}

TEST_F(EngineFileCopyTest, AFailedCopyRaisesWithTheFilesName) {
  NamedFile source(engine_, dir_ / "source.dat", "orders");
  source.OpenFile();
  NamedFile backup(engine_, dir_ / "backup.bak", "backup");
  backup.CreateFile();
  source.CopyTo(backup, 1, {}, 10);
  struct Case {
    const char* name;
    int64_t total;
    uint16_t error;
  };
  // With 150000 bytes stored, the totals asked for are 150001 and 149999.
  const Case cases[] = {{"one byte more than stored", static_cast<int64_t>(source_bytes_.size()) + 1,
                         ZODAVE_UNCOMPRESS},
                        {"one byte fewer than stored", static_cast<int64_t>(source_bytes_.size()) - 1,
                         ZODAVE_UNCOMPRESS}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts again at the copy's first byte, wherever the copy before it left the
    // position.
    backup.Seek(0, kSeekFromBeginning);
    NamedFile target(engine_, dir_ / "target.dat", "target");
    target.CreateFile();
    EXPECT_EQ(EngineErrorOf([&] { target.CopyFrom(backup, c.total, {}, 10); }), c.error);
    EXPECT_EQ(engine_.LastErrorContext().table_name, "target");
  }
  NamedFile closed(engine_, dir_ / "closed.dat", "closed");
  EXPECT_EQ(EngineErrorOf([&] { closed.CopyTo(backup, 0, {}, 10); }), ZODAVE_READERR);
  NamedFile missing(engine_, dir_ / "missing-target.dat", "missing");
  missing.CreateFile();
  EXPECT_NE(EngineErrorOf([&] { missing.CopyFromFile(dir_ / "no-such.cpy", {}, 10); }), 0);
  // Here the context holds the target's path, not its proper name "missing" as in the cases above.
  EXPECT_EQ(engine_.LastErrorContext().table_name, dir_ / "missing-target.dat");
}

}  // namespace
}  // namespace orvelle::db
