// A read at a position (ReadAt) against the seek and read it stands for: the same count, bytes and position after
// it, for files on disk and in memory; and the header image a table file takes from a read of its first bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "db/engine/errors/error_codes.h"
#include "db/engine/files/buffered_file.h"
#include "db/engine/files/engine_file.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tests/support/inert_buffered_file.h"
#include "db/engine/tests/support/table_fakes.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db {
namespace {

using engine_testing::EngineErrorOf;

constexpr int32_t kFileBytes = 1500;
constexpr int32_t kImageBytes = TZODAVEBufferedFile::kHeaderImageSize;

std::string Pattern() {
  std::string bytes;
  for (int32_t i = 0; i < kFileBytes; ++i) bytes.push_back(static_cast<char>((i * 13) % 251));
  return bytes;
}

class ReadAtTest : public ::testing::TestWithParam<bool> {
 protected:
  // Makes the file (on disk, or in memory with GetParam) holding Pattern().
  void Fill(TZODAVEEngineFile& file, const std::string& name) {
    file.SetInMemory(GetParam());
    file.SetFileName(GetParam() ? name : std::string(dir_ / name));
    file.CreateFile();
    file.Write(bytes_.data(), kFileBytes);
  }

  test_support::TempDir dir_{"orvelle-engine-file-read-at"};
  TZODAVEEngineManager engine_;
  const std::string bytes_ = Pattern();
};

TEST_P(ReadAtTest, ReadsAsTheSeekAndTheReadItStandsFor) {
  TZODAVEEngineFile file(engine_);
  Fill(file, "read_at.dat");
  struct Case {
    const char* name;
    int64_t position;
    int32_t count;
    bool ignore_less_bytes;
  };
  const Case cases[] = {
      {"the first bytes", 0, kImageBytes, false},
      {"inside", 700, 100, false},
      {"up to the end", kFileBytes - 100, 100, false},
      {"across the end, short allowed", kFileBytes - 50, 100, true},
      {"at the end", kFileBytes, 10, true},
      {"beyond the end", kFileBytes + 500, 10, true},
      {"no bytes", 100, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string by_seek(static_cast<size_t>(c.count), 'x');
    std::string at(static_cast<size_t>(c.count), 'y');
    file.Seek(3, kSeekFromBeginning);
    int32_t seek_and_read = 0;
    {
      TZODAVEFileSectionGuard section(file);
      file.Seek(c.position, kSeekFromBeginning);
      seek_and_read = file.Read(by_seek.data(), c.count, c.ignore_less_bytes);
    }
    const int64_t after_seek_and_read = file.GetPos();
    file.Seek(5, kSeekFromBeginning);
    const int32_t read_at = file.ReadAt(c.position, at.data(), c.count, c.ignore_less_bytes);
    EXPECT_EQ(read_at, seek_and_read);
    EXPECT_EQ(file.GetPos(), after_seek_and_read);
    const auto expected_count =
        static_cast<size_t>(std::max<int64_t>(0, std::min<int64_t>(c.count, kFileBytes - c.position)));
    ASSERT_EQ(static_cast<size_t>(read_at), expected_count);
    EXPECT_EQ(at.substr(0, expected_count), by_seek.substr(0, expected_count));
    if (expected_count > 0) {
      EXPECT_EQ(at.substr(0, expected_count), bytes_.substr(static_cast<size_t>(c.position), expected_count));
    }
  }
  // Fewer bytes than asked for, not allowed: the read error, as the read raises it.
  char buffer[10] = {};
  EXPECT_EQ(EngineErrorOf([&] { file.ReadAt(kFileBytes - 5, buffer, 10, false); }), ZODAVE_READERR);
  file.CloseFile();
  EXPECT_EQ(EngineErrorOf([&] { file.ReadAt(0, buffer, 10, true); }), ZODAVE_READERR);
}

TEST_P(ReadAtTest, ATableFileTakesItsHeaderImageFromAReadOfItsFirstBytes) {
  engine_testing::TFakeTableOwner owner;
  // A table file that only reads: its header is its first kImageBytes bytes.
  engine_testing::TInertBufferedFile file(engine_, owner, 100, kImageBytes);
  Fill(file, "header.dat");
  struct Case {
    const char* name;
    int64_t position;
    int32_t count;
    bool image;  // The read takes the header image.
  };
  const Case cases[] = {
      {"the header", 0, kImageBytes, true},
      {"the header and more", 0, kImageBytes + 300, true},
      {"less than the header", 0, kImageBytes - 1, false},
      {"past the start", 1, kImageBytes, false},
      {"after the header", kImageBytes, kImageBytes, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes(static_cast<size_t>(c.count), '\0');
    // A write over the header's first byte (the same byte again) forgets the image.
    file.Seek(0, kSeekFromBeginning);
    file.Write(bytes_.data(), 1);
    ASSERT_EQ(file.HeaderImage(), nullptr);
    file.ReadAt(c.position, bytes.data(), c.count, false);
    if (!c.image) {
      EXPECT_EQ(file.HeaderImage(), nullptr);
      continue;
    }
    ASSERT_NE(file.HeaderImage(), nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.HeaderImage()), kImageBytes),
              bytes_.substr(0, kImageBytes));
  }
}

INSTANTIATE_TEST_SUITE_P(OnDiskAndInMemory, ReadAtTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "InMemory" : "OnDisk"; });

}  // namespace
}  // namespace orvelle::db
