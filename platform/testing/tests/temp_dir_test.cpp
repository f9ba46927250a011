// Temporary folders: private, fresh per object, and removed with their content.
#include "platform/testing/temp_dir.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing/file_bytes.h"

namespace orvelle::test_support {
namespace {

TEST(TempDir, FreshPrivateFolderRemovedWithItsContent) {
  std::string kept;
  {
    TempDir a("orvelle-temp-dir-test");
    TempDir b("orvelle-temp-dir-test");
    ASSERT_TRUE(a.ok());
    ASSERT_TRUE(b.ok());
    EXPECT_NE(a.path(), b.path());
    // rfind with start 0 can only match at the beginning, so this tests for the prefix and the
    // dash after it.
    EXPECT_EQ(std::filesystem::path(a.path()).filename().string().rfind("orvelle-temp-dir-test-", 0), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(a.path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask drops the file type bits and leaves the permissions: full access for the owner,
    // none for group and others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(a.Files().empty());

    EXPECT_EQ(a.File("x.txt"), a.path() + "/x.txt");
    EXPECT_EQ(a / "x.txt", a.File("x.txt"));
    WriteFileBytes(a / "b.txt", "2");
    // The literal is split because "\01" would be read as one octal escape; the length 3 keeps the
    // NUL and the byte after it.
    WriteFileBytes(a / "a.txt", std::string("1\0" "1", 3));
    // Nested content makes the removal at the end of the scope prove that it is recursive.
    std::filesystem::create_directories(a.path() + "/sub/deeper");
    WriteFileBytes(a.path() + "/sub/deeper/c.txt", "3");
    // Names come back sorted although b.txt was written first, and only the top level is listed:
    // "sub" appears, its content does not.
    EXPECT_EQ(a.Files(), (std::vector<std::string>{"a.txt", "b.txt", "sub"}));
    EXPECT_EQ(ReadFileBytes(a / "a.txt"), std::string("1\0" "1", 3));
    kept = a.path();
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
}

TEST(TempDir, FailureToCreateFailsTheTest) {
  std::string path = "unset";
  // Both variables start with values the failure must change, so the checks below cannot pass
  // unless the block ran.
  bool ok = true;
  EXPECT_NONFATAL_FAILURE(
      {
        TempDir bad("no/such/parent/folder");
        ok = bad.ok();
        path = bad.path();
      },
      "cannot create a temporary folder");
  EXPECT_FALSE(ok);
  EXPECT_EQ(path, "");
}

TEST(TempDir, AFolderMadeInAGivenBaseLiesThereAndTheMemoryFolderIsWritable) {
  const std::string memory = MemoryTemporaryFolder();
  EXPECT_TRUE(std::filesystem::is_directory(memory)) << memory;
  TempDir base;
  std::string kept;
  {
    // Destroyed before base, so its removal is seen on its own and not as part of removing the
    // parent.
    TempDir inner("inner", base.path());
    ASSERT_TRUE(inner.ok());
    EXPECT_EQ(std::filesystem::path(inner.path()).parent_path().string(), base.path());
    WriteFileBytes(inner / "f", "x");
    kept = inner.path();
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
  TempDir in_memory("in-memory", memory);
  ASSERT_TRUE(in_memory.ok());
  WriteFileBytes(in_memory / "f", "x");
  EXPECT_EQ(ReadFileBytes(in_memory / "f"), "x");
}

TEST(FileBytes, MissingFileReadsEmptyAndDataPathFollowsTheEnvironment) {
  TempDir dir;
  EXPECT_EQ(ReadFileBytes(dir / "missing"), "");
  // Missing parent folders are not created; the write fails the test instead.
  EXPECT_NONFATAL_FAILURE(WriteFileBytes(dir / "no/such/folder/f", "x"), "cannot write");
  const char* data = std::getenv("ORVELLE_TEST_DATA");
  // An unset and an empty variable both fall back to the current folder, giving "./f.py".
  EXPECT_EQ(TestDataPath("f.py"), std::string(data != nullptr && *data != '\0' ? data : ".") + "/f.py");
}

}  // namespace
}  // namespace orvelle::test_support
