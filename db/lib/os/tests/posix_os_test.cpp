// The POSIX operating-system layer: files, names without case, renames that never replace, ages, listing.
#include "db/lib/os/posix_os.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include "db/lib/os/error_mapping.h"
#include "db/lib/os/os_misc.h"
#include "platform/rtl/string_list.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db {
namespace {

// Gives each test its own layer object and folder, so that handles, hooks and files of one test do
// not reach the next. Write and Read go around the layer under test, which makes them an
// independent check on it.
class PosixOSTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_ / name; }
  // The temporary stream is closed at the end of the statement, so the content is in the file
  // before the next call. An existing file is replaced, not appended to.
  void Write(const std::string& name, const std::string& content) const { std::ofstream(Path(name)) << content; }
  std::string Read(const std::string& name) const { return test_support::ReadFileBytes(Path(name)); }

  TZODAVEPosixOSLayer os_;
  test_support::TempDir dir_{"orvelle-posix-os"};  // A private folder per test, removed after it.
};

TEST_F(PosixOSTest, OpenNeverCreatesAndCreateEmpties) {
  EXPECT_EQ(os_.OpenDiskFile(Path("missing.dat"), false, false, false, false), kInvalidFileHandle);
  EXPECT_EQ(OSErrorToEngineCode(), ZODAVE_OSENOENT);
  EXPECT_FALSE(std::filesystem::exists(Path("missing.dat")));

  Write("t.dat", "old content");
  // The create takes over the existing file and cuts its 11 bytes to none.
  const auto h = os_.CreateDiskFile(Path("t.dat"), false, false);
  ASSERT_NE(h, kInvalidFileHandle);
  EXPECT_EQ(os_.DiskFileSize(h), 0);
  EXPECT_EQ(os_.WriteDiskFile(h, "hello world", 11), 11);
  EXPECT_EQ(os_.SeekDiskFile(h, TZODAVESeekOrigin::soBeginning, 6), 6);
  char buffer[16] = {};
  // Only 5 of the 11 bytes lie after offset 6, so a request for 16 returns 5 without an error, and
  // the next read at the end returns 0. The zeroed buffer supplies the terminator that the string
  // comparison needs.
  EXPECT_EQ(os_.ReadDiskFile(h, buffer, 16), 5);
  EXPECT_STREQ(buffer, "world");
  EXPECT_EQ(os_.ReadDiskFile(h, buffer, 16), 0);
  // 11 - 6 = 5 stands right after "hello". The truncate takes no length and cuts at the current
  // position, which is why the file ends up as "hello".
  EXPECT_EQ(os_.SeekDiskFile(h, TZODAVESeekOrigin::soEnd, -6), 5);
  EXPECT_TRUE(os_.TruncateDiskFile(h));
  EXPECT_EQ(os_.SeekDiskFile(h, TZODAVESeekOrigin::soCurrent, -1), 4);
  // From position 4 a step of -5 would land at -1, before the start of the file, so the seek is
  // refused.
  EXPECT_EQ(os_.SeekDiskFile(h, TZODAVESeekOrigin::soCurrent, -5), -1);
  EXPECT_EQ(LastOSError(), EINVAL);
  EXPECT_TRUE(os_.FlushDiskFile(h));
  EXPECT_TRUE(os_.CloseDiskFile(h));
  EXPECT_FALSE(os_.CloseDiskFile(h));
  EXPECT_EQ(OSErrorToEngineCode(), ZODAVE_OSEBADF);
  EXPECT_EQ(Read("t.dat"), "hello");
}

// Holds ReadDiskFileAt to the same outcome as a seek followed by a read: the bytes, the return
// value, the last error and the position left behind. Two handles on one file take the two routes,
// so neither disturbs the other's position.
TEST_F(PosixOSTest, AReadAtAnOffsetIsTheSeekAndTheReadItStandsFor) {
  Write("r.dat", "0123456789abcdef");
  const auto at = os_.OpenDiskFile(Path("r.dat"), false, false, false, false);
  const auto by_seek = os_.OpenDiskFile(Path("r.dat"), false, false, false, false);
  ASSERT_NE(at, kInvalidFileHandle);
  ASSERT_NE(by_seek, kInvalidFileHandle);
  struct Case {
    const char* name;
    int64_t offset;
    int32_t count;
  };
  // The file has 16 bytes, so offset 12 with a count of 10 can yield only 4, and offsets 16 and 40
  // yield none. With a negative offset the seek fails and the read that follows goes on from
  // position 2, which the single call has to reproduce.
  const Case cases[] = {
      {"from the start", 0, 4},     {"inside", 6, 5},          {"across the end", 12, 10},
      {"at the end", 16, 3},        {"beyond the end", 40, 3}, {"no bytes", 5, 0},
      {"a negative offset", -2, 3}, {"a negative count", 3, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both handles stand at 2 before, so that a seek that fails leaves them where they compare.
    ASSERT_EQ(os_.SeekDiskFile(at, TZODAVESeekOrigin::soBeginning, 2), 2);
    ASSERT_EQ(os_.SeekDiskFile(by_seek, TZODAVESeekOrigin::soBeginning, 2), 2);
    char expected[16] = {};
    char got[16] = {};
    // Cleared before each route, so that an error left by one is not taken for the other's.
    SetLastOSError(0);
    (void)os_.SeekDiskFile(by_seek, TZODAVESeekOrigin::soBeginning, c.offset);
    const int32_t read = os_.ReadDiskFile(by_seek, expected, c.count);
    const int expected_error = LastOSError();
    SetLastOSError(0);
    EXPECT_EQ(os_.ReadDiskFileAt(at, got, c.count, c.offset), read);
    EXPECT_EQ(LastOSError(), expected_error);
    // Compares the whole 16 bytes, not just those reported as read, so a stray write behind the
    // returned count shows as well.
    EXPECT_EQ(std::string(got, sizeof got), std::string(expected, sizeof expected));
    // A seek by 0 from the current position reports where a handle stands without moving it. The
    // read at an offset must therefore move the position as the seek and read do, unlike a plain
    // pread.
    EXPECT_EQ(os_.SeekDiskFile(at, TZODAVESeekOrigin::soCurrent, 0),
              os_.SeekDiskFile(by_seek, TZODAVESeekOrigin::soCurrent, 0));
  }
  EXPECT_TRUE(os_.CloseDiskFile(at));
  char buffer[4] = {};
  EXPECT_EQ(os_.ReadDiskFileAt(at, buffer, 4, 0), -1);
  EXPECT_EQ(OSErrorToEngineCode(), ZODAVE_OSEBADF);
  EXPECT_TRUE(os_.CloseDiskFile(by_seek));
}

TEST_F(PosixOSTest, ReadOnlyHandlesRefuseWrites) {
  Write("r.dat", "abc");
  const auto h = os_.OpenDiskFile(Path("r.dat"), true, false, false, false);
  ASSERT_NE(h, kInvalidFileHandle);
  EXPECT_EQ(os_.WriteDiskFile(h, "x", 1), -1);
  EXPECT_EQ(OSErrorToEngineCode(), ZODAVE_OSEACCES);
  EXPECT_FALSE(os_.TruncateDiskFile(h));
  EXPECT_TRUE(os_.LockFileRegion(h, 0, 1));  // Read-only users still lock.
  EXPECT_TRUE(os_.CloseDiskFile(h));
  EXPECT_EQ(Read("r.dat"), "abc");

  EXPECT_EQ(os_.IsFileReadOnly(Path("r.dat")), 0);
  // Mode 0444 takes the write permission from everyone. The answer has three values: 1 for
  // read-only, 0 for writable and -1 for a file that is not found, with the reason in the last
  // error.
  chmod(Path("r.dat").c_str(), 0444);
  EXPECT_EQ(os_.IsFileReadOnly(Path("r.dat")), 1);
  EXPECT_EQ(os_.IsFileReadOnly(Path("none.dat")), -1);
  EXPECT_EQ(LastOSError(), ENOENT);
}

TEST_F(PosixOSTest, NamesResolveWithoutCase) {
  std::filesystem::create_directories(Path("Data"));
  Write("Data/Customer.DAT", "x");
  const auto h = os_.OpenDiskFile(Path("data/CUSTOMER.dat"), false, false, false, false);
  EXPECT_NE(h, kInvalidFileHandle);
  EXPECT_TRUE(os_.CloseDiskFile(h));
  EXPECT_TRUE(os_.DiskFileExists(Path("DATA\\customer.dat")));  // "\" read as "/".
  // The result carries the spelling on disk for the folder part as well as for the file.
  EXPECT_EQ(ResolvePathWithoutCase(Path("data/customer.dat")), Path("Data/Customer.DAT"));
  // A create finds the existing file instead of making a second one.
  const auto c = os_.CreateDiskFile(Path("DATA/CUSTOMER.DAT"), false, false);
  EXPECT_NE(c, kInvalidFileHandle);
  EXPECT_TRUE(os_.CloseDiskFile(c));
  // The entries are counted on disk, because a look-up through the layer would succeed whether the
  // create had reused the file or made a second one.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Path("Data")), {}), 1);
  EXPECT_TRUE(os_.DeleteDiskFile(Path("data/customer.dat")));
  EXPECT_FALSE(std::filesystem::exists(Path("Data/Customer.DAT")));
  EXPECT_FALSE(os_.DeleteDiskFile(Path("data/customer.dat")));
  EXPECT_EQ(OSErrorToEngineCode(), ZODAVE_OSENOENT);
}

// Answers looked up in a folder that has not changed for a while are kept; each change of the folder (an entry
// made, removed or renamed) is seen at the next look-up all the same.
TEST_F(PosixOSTest, NamesResolveWithoutCaseAfterEachChangeOfAnUnchangedFolder) {
  std::filesystem::create_directories(Path("db"));
  const std::string folder = Path("db");
  // Until the folder's last change lies well in the past by the system clock (the condition for keeping answers).
  const auto settled = [&folder] {
    struct stat st;
    struct timespec now = {};
    if (stat(folder.c_str(), &st) != 0 || clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
    const auto ns = [](const struct timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
    // The later of the two stamps counts, since a change of the folder may show in either, and it
    // must lie more than 4 s back.
    return ns(now) - std::max(ns(st.st_mtim), ns(st.st_ctim)) > int64_t{4} * 1'000'000'000;
  };
  // 600 rounds of 20 ms allow about 12 s, three times the 4 s that have to pass.
  for (int waited = 0; !settled(); ++waited) {
    ASSERT_LT(waited, 600) << "the folder's time stamp never lay 4 s in the past";
    usleep(20'000);
  }
  struct Step {
    const char* label;
    std::function<void()> change;  // Made before the look-up (none for a repeated look-up).
    const char* expected;          // What "db/zodave.jnl" resolves to, below the test folder.
  };
  // The returned function keeps the pointer and not the text, which holds because the names passed
  // in are string literals. The file is made only when the step runs, not when the table is built.
  const auto make = [this](const char* name) { return [this, name] { Write(name, "j"); }; };
  const auto remove = [this](const char* name) { return [this, name] { std::filesystem::remove(Path(name)); }; };
  // The steps build on each other, so their order matters: each one starts from the folder as the
  // last one left it. The first two rows ask while the folder is settled, so an answer may already
  // be kept when the first file appears. With two spellings present and neither the one asked for,
  // the name comes back as given and counts as not found; removing one of them makes the other the
  // match again.
  const Step steps[] = {
      {.label = "nothing there", .change = {}, .expected = "db/zodave.jnl"},
      {.label = "asked again", .change = {}, .expected = "db/zodave.jnl"},
      {.label = "made in other case", .change = make("db/ZODAVE.JNL"), .expected = "db/ZODAVE.JNL"},
      {.label = "asked again once made", .change = {}, .expected = "db/ZODAVE.JNL"},
      {.label = "renamed",
       .change = [this] { std::filesystem::rename(Path("db/ZODAVE.JNL"), Path("db/Zodave.Jnl")); },
       .expected = "db/Zodave.Jnl"},
      {.label = "a second match", .change = make("db/ZODAVE.jnl"), .expected = "db/zodave.jnl"},
      {.label = "one of two removed", .change = remove("db/Zodave.Jnl"), .expected = "db/ZODAVE.jnl"},
      {.label = "removed", .change = remove("db/ZODAVE.jnl"), .expected = "db/zodave.jnl"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.label);
    if (step.change) step.change();
    EXPECT_EQ(ResolvePathWithoutCase(Path("db/zodave.jnl")), Path(step.expected));
    // No step makes a file spelled exactly "zodave.jnl", so getting the asked name back unchanged
    // means that nothing was found, and the existence check must agree.
    EXPECT_EQ(os_.DiskFileExists(Path("db/zodave.jnl")), std::string(step.expected) != "db/zodave.jnl");
  }
}

TEST_F(PosixOSTest, RenameNeverReplaces) {
  Write("a.dat", "A");
  Write("b.dat", "B");
  EXPECT_FALSE(os_.RenameDiskFile(Path("a.dat"), Path("b.dat")));
  // A target that is taken is reported to the engine as refused access.
  EXPECT_EQ(OSErrorToEngineCode(), ZODAVE_OSEACCES);
  EXPECT_FALSE(os_.RenameDiskFile(Path("a.dat"), Path("B.DAT")));  // Exists without case.
  EXPECT_EQ(Read("a.dat"), "A");
  EXPECT_EQ(Read("b.dat"), "B");
  // The source is found without case too, and the new name is free, which shows that the two
  // refusals above were due to the target alone.
  EXPECT_TRUE(os_.RenameDiskFile(Path("A.DAT"), Path("c.dat")));
  EXPECT_EQ(Read("c.dat"), "A");
  EXPECT_FALSE(std::filesystem::exists(Path("a.dat")));
  // The file has been c.dat since the rename above, so this time the source is what is missing.
  EXPECT_FALSE(os_.RenameDiskFile(Path("a.dat"), Path("d.dat")));
  EXPECT_EQ(OSErrorToEngineCode(), ZODAVE_OSENOENT);
  // Moving to another file system (when /dev/shm is one) copies and never replaces either.
  if (std::filesystem::is_directory("/dev/shm") && access("/dev/shm", W_OK) == 0) {
    // The process id keeps parallel runs apart. A leftover from an earlier process with the same
    // id is removed first, since the rename would otherwise be refused because of it.
    const std::string other = "/dev/shm/orvelle_move_" + std::to_string(getpid());
    std::filesystem::remove(other);
    EXPECT_TRUE(os_.RenameDiskFile(Path("c.dat"), other));
    std::ifstream in(other);
    std::string moved;
    in >> moved;
    EXPECT_EQ(moved, "A");
    // A copy alone is not a move: the source has to be gone as well.
    EXPECT_FALSE(std::filesystem::exists(Path("c.dat")));
    EXPECT_FALSE(os_.RenameDiskFile(Path("b.dat"), other));
    EXPECT_EQ(Read("b.dat"), "B");
    // This file lies outside the test's folder, so the removal of that folder would not take it
    // along.
    std::filesystem::remove(other);
  }
}

// The age packs a local time into 32 bits in the DOS layout: from the top, 7 bits for the years
// since 1980, 4 for the month, 5 for the day, 5 for the hour, 6 for the minute and 5 for the
// seconds in steps of two.
TEST_F(PosixOSTest, FileAgeAsDosDateTime) {
  Write("age.dat", "x");
  struct Case { int year, month, day, hour, minute, second; bool valid; };
  // 1980 and 1980 + 127 = 2107 are the first and last years that fit into 7 bits, and the last
  // moment of 1979 lies just outside. The final row has an odd second, which the format cannot
  // hold.
  const Case cases[] = {
      {2026, 12, 10, 14, 35, 58, true}, {1980, 1, 1, 0, 0, 0, true},  {2107, 12, 31, 23, 59, 58, true},
      {1979, 12, 31, 23, 59, 59, false}, {2000, 2, 29, 12, 0, 1, true},
  };
  for (const Case& c : cases) {
    struct tm local = {};
    local.tm_year = c.year - 1900;
    local.tm_mon = c.month - 1;
    local.tm_mday = c.day;
    local.tm_hour = c.hour;
    local.tm_min = c.minute;
    local.tm_sec = c.second;
    // A negative value lets mktime work out whether daylight saving applies on that date. The 0
    // from the initializer would claim that it does not, which can shift the hour.
    local.tm_isdst = -1;
    const time_t t = mktime(&local);
    struct utimbuf times = {t, t};
    ASSERT_EQ(utime(Path("age.dat").c_str(), &times), 0);
    const int32_t age = os_.DiskFileAge(Path("age.dat"));
    if (!c.valid) {
      EXPECT_EQ(age, -1) << c.year;
      // The file is on disk, yet it counts as not existing, in line with its age of -1.
      EXPECT_FALSE(os_.DiskFileExists(Path("age.dat")));
      continue;
    }
    // Years from 2044 on (64 or more after 1980) set the top bit and make the signed age negative,
    // so a negative value other than -1 is still a valid age. The unsigned type keeps the shifts
    // below from dragging the sign along.
    const auto bits = static_cast<uint32_t>(age);
    EXPECT_EQ((bits >> 25) + 1980, static_cast<uint32_t>(c.year));
    EXPECT_EQ((bits >> 21) & 15, static_cast<uint32_t>(c.month));
    EXPECT_EQ((bits >> 16) & 31, static_cast<uint32_t>(c.day));
    EXPECT_EQ((bits >> 11) & 31, static_cast<uint32_t>(c.hour));
    EXPECT_EQ((bits >> 5) & 63, static_cast<uint32_t>(c.minute));
    // 58 is stored as 29 and read back as 58, while 1 is stored as 0. The integer division on the
    // right rounds the expected second down in the same way.
    EXPECT_EQ((bits & 31) * 2, static_cast<uint32_t>(c.second / 2 * 2));
  }
  std::filesystem::create_directories(Path("sub"));
  EXPECT_EQ(os_.DiskFileAge(Path("sub")), -1);
  EXPECT_FALSE(os_.DiskFileExists(Path("sub")));
  EXPECT_FALSE(os_.DiskFileExists(Path("none")));
}

TEST_F(PosixOSTest, SpelledFileSizeFindsOnlyTheNameAsSpelled) {
  std::filesystem::create_directories(Path("db"));
  Write("db/zodave.jnl", "ORVJRNL1+");
  Write("db/Other.Dat", "");
  std::filesystem::create_directories(Path("db/sub"));
  struct Case {
    const char* name;
    int64_t size;  // -1: found nothing (ENOENT).
  };
  // A size of 0 is a find, as the empty Other.Dat shows; a miss is -1. Backslashes are still read
  // as slashes, but a folder in another case misses just as a file name does, and a folder is not
  // found as a file even when spelled exactly.
  const Case cases[] = {
      {"db/zodave.jnl", 9},  {"db\\zodave.jnl", 9}, {"db/ZODAVE.JNL", -1}, {"DB/zodave.jnl", -1},
      {"db/Other.Dat", 0},   {"db/other.dat", -1},  {"db/sub", -1},        {"db/none.jnl", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared so that an ENOENT from the row before cannot satisfy the check.
    SetLastOSError(0);
    EXPECT_EQ(os_.SpelledFileSize(Path(c.name)), c.size);
    if (c.size < 0) {
      EXPECT_EQ(LastOSError(), ENOENT);
    }
  }
  // The lookup without case finds what the spelled one does not.
  EXPECT_TRUE(os_.DiskFileExists(Path("db/ZODAVE.JNL")));
}

TEST_F(PosixOSTest, ListFilesByMask) {
  Write("Cust.dat", "");
  Write("orders.DAT", "");
  Write("orders.idx", "");
  Write(".hidden.dat", "");
  std::filesystem::create_directories(Path("dir.dat"));
  rtl::StringList list;
  // The listing has to replace what the list held; if it appended, this entry would turn up among
  // the names compared.
  list.Add("stale");
  os_.ListFiles(list, Path("*.dat"), true);
  std::set<std::string> names;
  for (int i = 0; i < list.Count(); ++i) names.insert(list[i]);
  // The mask matches without case. The hidden file and the folder "dir.dat" are left out, although
  // the folder's name fits the mask. Comparing sets leaves the order of the listing open.
  EXPECT_EQ(names, (std::set<std::string>{"Cust.dat", "orders.DAT"}));
  // With false as the last argument the names come without their extension, so "orders.DAT" is
  // listed as "orders".
  os_.ListFiles(list, Path("*.DAT"), false);
  names.clear();
  for (int i = 0; i < list.Count(); ++i) names.insert(list[i]);
  EXPECT_EQ(names, (std::set<std::string>{"Cust", "orders"}));
  os_.ListFiles(list, Path("nothing*"), true);
  EXPECT_EQ(list.Count(), 0);
}

TEST_F(PosixOSTest, ListDirectoriesByMask) {
  for (const char* folder : {"db", "DB2", "db.old", ".db_hidden", "other"}) {
    std::filesystem::create_directories(Path(folder));
  }
  // A plain file whose name fits the mask, to show that only folders are listed.
  Write("db_file", "");
  rtl::StringList list;
  list.Add("stale");
  os_.ListDirectories(list, Path("db*"));
  std::set<std::string> names;
  for (int i = 0; i < list.Count(); ++i) names.insert(list[i]);
  EXPECT_EQ(names, (std::set<std::string>{"db", "DB2", "db.old"}));
  // A folder that does not exist gives an empty list, and the three names of the previous call
  // must be gone.
  os_.ListDirectories(list, Path("missing/*"));
  EXPECT_EQ(list.Count(), 0);
}

TEST_F(PosixOSTest, DirectoriesAreNoFiles) {
  // Opening, creating or deleting a directory as a file is refused access (11013), not an unknown error.
  std::filesystem::create_directories(Path("folder.dat"));
  struct Case { const char* what; std::function<bool()> call; };
  const Case cases[] = {
      {"open read-write",
       [&] { return os_.OpenDiskFile(Path("folder.dat"), false, false, false, false) != kInvalidFileHandle; }},
      {"open read-only",
       [&] { return os_.OpenDiskFile(Path("FOLDER.DAT"), true, false, false, false) != kInvalidFileHandle; }},
      {"create", [&] { return os_.CreateDiskFile(Path("folder.dat"), false, false) != kInvalidFileHandle; }},
      {"delete", [&] { return os_.DeleteDiskFile(Path("folder.dat")); }},
  };
  for (const Case& c : cases) {
    // Cleared so that the code checked below comes from this call and not from the row before.
    SetLastOSError(0);
    EXPECT_FALSE(c.call()) << c.what;
    EXPECT_EQ(OSErrorToEngineCode(), ZODAVE_OSEACCES) << c.what;
  }
  EXPECT_TRUE(std::filesystem::is_directory(Path("folder.dat")));
}

TEST_F(PosixOSTest, RenameChangingOnlyTheCase) {
  // The new name finds the file itself without case: the file takes the new spelling, and nothing is replaced.
  Write("customer.dat", "C");
  Write("orders.dat", "O");
  struct Step { const char* from; const char* to; bool expected; const char* spelled_after; };
  // Each row renames what the one before left behind, so the order matters. In the second row the
  // source is itself given in a case that is not on disk.
  const Step steps[] = {
      {"customer.dat", "Customer.DAT", true, "Customer.DAT"},
      {"CUSTOMER.dat", "customer.dat", true, "customer.dat"},
      {"customer.dat", "ORDERS.DAT", false, "customer.dat"},  // Another file under another case.
  };
  for (const Step& s : steps) {
    EXPECT_EQ(os_.RenameDiskFile(Path(s.from), Path(s.to)), s.expected) << s.from << " -> " << s.to;
    std::set<std::string> names;
    // The names are read from the folder directly, because a look-up through the layer would
    // accept either spelling and hide a rename that did nothing.
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) names.insert(entry.path().filename());
    EXPECT_EQ(names, (std::set<std::string>{s.spelled_after, "orders.dat"})) << s.from << " -> " << s.to;
  }
  EXPECT_EQ(Read("customer.dat"), "C");
  EXPECT_EQ(Read("orders.dat"), "O");
}

// What another process does to a file between our open and our share lock.
enum class Interference { kReplace, kDelete };

// Provokes a race on purpose: the hook runs between the open and the share lock and moves the
// opened file away. The layer has to notice that its descriptor no longer belongs to the name, and
// go by what the name refers to at that point.
TEST_F(PosixOSTest, AFileReplacedBeforeTheShareLockIsNotTheOneOpened) {
  struct Case {
    const char* name;
    bool create;                // CreateDiskFile instead of OpenDiskFile.
    Interference interference;  // Done once, in the window.
    bool opens;                 // Whether a handle results.
    const char* content;        // What the handle then reads (the file the name now names).
    const char* moved_away;     // What the file moved away in the window holds afterwards.
  };
  // Once the name is gone, an open fails, while a create makes a new empty file. In "create,
  // replaced" it is the replacement that gets emptied, so the handle reads nothing, and the file
  // that was moved away must still hold "old".
  const Case cases[] = {
      {.name = "open, replaced", .create = false, .interference = Interference::kReplace, .opens = true,
       .content = "new", .moved_away = "old"},
      {.name = "open, deleted", .create = false, .interference = Interference::kDelete, .opens = false,
       .content = "", .moved_away = "old"},
      {.name = "create, replaced", .create = true, .interference = Interference::kReplace, .opens = true,
       .content = "", .moved_away = "old"},
      {.name = "create, deleted", .create = true, .interference = Interference::kDelete, .opens = true,
       .content = "", .moved_away = "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write("t.dat", "old");
    Write("replacement.dat", "new");
    bool interfered = false;
    os_.SetBeforeShareLockHook([&](const std::string& path) {
      // Interferes once per row. If the layer tries again, a second run of the hook would move the
      // new file over moved.dat and destroy what is checked afterwards.
      if (interfered) return;
      interfered = true;
      std::filesystem::rename(path, Path("moved.dat"));
      if (c.interference == Interference::kReplace) std::filesystem::rename(Path("replacement.dat"), path);
    });
    const auto h = c.create ? os_.CreateDiskFile(Path("t.dat"), false, false)
                            : os_.OpenDiskFile(Path("t.dat"), false, false, false, false);
    // The hook refers to variables of this round of the loop, so it is taken out before they go
    // out of scope.
    os_.SetBeforeShareLockHook({});
    EXPECT_TRUE(interfered);
    EXPECT_EQ(Read("moved.dat"), c.moved_away);  // Never written nor emptied through the stale descriptor.
    ASSERT_EQ(h != kInvalidFileHandle, c.opens);
    if (h == kInvalidFileHandle) {
      EXPECT_EQ(LastOSError(), ENOENT);
    } else {
      char buffer[8] = {};
      EXPECT_EQ(os_.ReadDiskFile(h, buffer, sizeof buffer), static_cast<int32_t>(strlen(c.content)));
      EXPECT_STREQ(buffer, c.content);
      // The read above stopped at the end of the content, so this byte is appended. Finding it in
      // t.dat by name shows that the handle belongs to the file that has the name now.
      EXPECT_EQ(os_.WriteDiskFile(h, "!", 1), 1);
      EXPECT_TRUE(os_.CloseDiskFile(h));
      EXPECT_EQ(Read("t.dat"), std::string(c.content) + "!");
    }
    // Which of the three files are left depends on the row; remove accepts a missing one without
    // an error.
    std::filesystem::remove(Path("t.dat"));
    std::filesystem::remove(Path("moved.dat"));
    std::filesystem::remove(Path("replacement.dat"));
  }
}

TEST_F(PosixOSTest, ATemporaryCreateNeverTakesAnExistingName) {
  Write("target.dat", "keep");
  Write("taken.tmp", "mine");
  std::filesystem::create_symlink(Path("target.dat"), Path("link.tmp"));
  // The target of this link does not exist, so a create that followed the link would make
  // nowhere.dat, which is checked for below.
  std::filesystem::create_symlink(Path("nowhere.dat"), Path("dangling.tmp"));
  for (const char* name : {"taken.tmp", "link.tmp", "dangling.tmp"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(os_.CreateDiskFile(Path(name), /*temporary=*/true, /*hidden=*/false), kInvalidFileHandle);
    // The last error keeps the system's own reason, while the engine code reports it as refused
    // access.
    EXPECT_EQ(LastOSError(), EEXIST);
    EXPECT_EQ(OSErrorToEngineCode(), ZODAVE_OSEACCES);
  }
  EXPECT_EQ(Read("target.dat"), "keep");
  EXPECT_EQ(Read("taken.tmp"), "mine");
  EXPECT_FALSE(std::filesystem::exists(Path("nowhere.dat")));
  const auto h = os_.CreateDiskFile(Path("fresh.tmp"), /*temporary=*/true, /*hidden=*/false);
  ASSERT_NE(h, kInvalidFileHandle);
  EXPECT_TRUE(os_.CloseDiskFile(h));
  EXPECT_EQ(Read("fresh.tmp"), "");
}

TEST_F(PosixOSTest, APrivateCreateIsOwnerOnlyAndNeverTakesAnExistingName) {
  const mode_t old_mask = umask(0);  // Even with nothing masked the file is the owner's alone.
  const auto h = os_.CreatePrivateDiskFile(Path("secret.dat"));
  // The mask belongs to the whole process, so it is put back before the first assertion that could
  // leave the test.
  umask(old_mask);
  ASSERT_NE(h, kInvalidFileHandle);
  EXPECT_EQ(os_.WriteDiskFile(h, "pw", 2), 2);
  EXPECT_TRUE(os_.CloseDiskFile(h));
  struct stat st;
  ASSERT_EQ(stat(Path("secret.dat").c_str(), &st), 0);
  // 07777 also covers the set-user-id, set-group-id and sticky bits, so none of those may be set
  // either.
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  std::filesystem::create_symlink(Path("nowhere.dat"), Path("link.dat"));
  // "SECRET.DAT" is refused although no entry has that spelling, because it finds secret.dat
  // without case. The link is refused although its target does not exist.
  for (const char* name : {"secret.dat", "SECRET.DAT", "link.dat"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(os_.CreatePrivateDiskFile(Path(name)), kInvalidFileHandle);
    EXPECT_EQ(LastOSError(), EEXIST);
  }
  EXPECT_EQ(Read("secret.dat"), "pw");
  EXPECT_FALSE(std::filesystem::exists(Path("nowhere.dat")));
}

TEST_F(PosixOSTest, DeleteAndRenameOfAHeldFileAreRefused) {
  // Two handles of one layer hold separate open file descriptions, whose locks contend as two processes' do.
  struct Case {
    const char* name;
    bool exclusive;  // How the holder opened the file.
  };
  // Even a shared open, which lets other users in, is enough to block both calls.
  const Case cases[] = {{"shared holder", false}, {"exclusive holder", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write("held.dat", "data");
    const auto holder = os_.OpenDiskFile(Path("held.dat"), /*read_only=*/false, c.exclusive, false, false);
    ASSERT_NE(holder, kInvalidFileHandle);
    EXPECT_FALSE(os_.DeleteDiskFile(Path("held.dat")));
    EXPECT_EQ(LastOSError(), EBUSY);
    EXPECT_FALSE(os_.RenameDiskFile(Path("held.dat"), Path("moved.dat")));
    EXPECT_EQ(LastOSError(), EBUSY);
    EXPECT_EQ(Read("held.dat"), "data");
    EXPECT_FALSE(std::filesystem::exists(Path("moved.dat")));
    EXPECT_TRUE(os_.CloseDiskFile(holder));
    // The same rename and a delete succeed once the handle is closed, so the holder alone was the
    // reason for the refusals.
    EXPECT_TRUE(os_.RenameDiskFile(Path("held.dat"), Path("moved.dat")));
    EXPECT_TRUE(os_.DeleteDiskFile(Path("moved.dat")));
    EXPECT_FALSE(std::filesystem::exists(Path("moved.dat")));
  }
}

TEST_F(PosixOSTest, IsSameFileComparesTheNameWithTheOpenFile) {
  // What happens to the name after the open (as another program would do it), and what IsSameFile then says.
  struct Case {
    const char* name;
    std::function<void()> after_open;
    const char* asked;  // The name asked about.
    bool same;
    int error_number;   // The last error when not the same.
  };
  // A false answer with error 0 means that the name leads to a different file; a missing name
  // gives ENOENT. What counts is the file and not its name: after "moved away" the handle opened
  // as lock.lck is the same file as moved.lck.
  const Case cases[] = {
      {.name = "untouched", .after_open = {}, .asked = "lock.lck", .same = true, .error_number = 0},
      {.name = "asked in another case", .after_open = {}, .asked = "LOCK.LCK", .same = true, .error_number = 0},
      {.name = "asked with backslashes", .after_open = {}, .asked = "sub\\..\\lock.lck", .same = true,
       .error_number = 0},
      {.name = "another file", .after_open = {}, .asked = "other.lck", .same = false, .error_number = 0},
      {.name = "deleted", .after_open = [this] { std::filesystem::remove(Path("lock.lck")); },
       .asked = "lock.lck", .same = false, .error_number = ENOENT},
      {.name = "deleted and made again",
       .after_open =
           [this] {
             std::filesystem::remove(Path("lock.lck"));
             // The open handle keeps the deleted file alive, so the new one cannot be given the
             // same inode number and be mistaken for it.
             Write("lock.lck", "new");
           },
       .asked = "lock.lck", .same = false, .error_number = 0},
      {.name = "replaced by a rename",
       .after_open = [this] { std::filesystem::rename(Path("other.lck"), Path("lock.lck")); },
       .asked = "lock.lck", .same = false, .error_number = 0},
      {.name = "moved away", .after_open = [this] {
         std::filesystem::rename(Path("lock.lck"), Path("moved.lck")); },
       .asked = "moved.lck", .same = true, .error_number = 0},
  };
  // The row with backslashes passes through "sub" and back out, which needs the folder to exist.
  std::filesystem::create_directory(Path("sub"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write("lock.lck", "list");
    Write("other.lck", "other");
    const auto h = os_.OpenDiskFile(Path("lock.lck"), false, false, false, false);
    ASSERT_NE(h, kInvalidFileHandle);
    if (c.after_open) c.after_open();
    // No row expects -1, so a false answer that leaves the last error untouched fails the check,
    // even where 0 is expected.
    SetLastOSError(-1);
    EXPECT_EQ(os_.IsSameFile(h, Path(c.asked)), c.same);
    if (!c.same) {
      EXPECT_EQ(LastOSError(), c.error_number);
    }
    EXPECT_TRUE(os_.CloseDiskFile(h));
    for (const char* name : {"lock.lck", "other.lck", "moved.lck"}) std::filesystem::remove(Path(name));
  }
  // The loop has removed lock.lck, so both arguments are bad here; EBADF shows that the handle's
  // error is the one reported.
  EXPECT_FALSE(os_.IsSameFile(12345, Path("lock.lck")));
  EXPECT_EQ(LastOSError(), EBADF);
}

TEST_F(PosixOSTest, ExchangeSwapsTwoFilesUnlessEitherIsHeldOrMissing) {
  struct Case {
    const char* name;
    const char* held;     // The file another handle holds open, or null.
    const char* missing;  // The file that does not exist, or null.
    int error_number;     // 0: the exchange succeeds.
  };
  const Case cases[] = {
      {.name = "free", .held = nullptr, .missing = nullptr, .error_number = 0},
      {.name = "first held", .held = "a.dat", .missing = nullptr, .error_number = EBUSY},
      {.name = "second held", .held = "b.dat", .missing = nullptr, .error_number = EBUSY},
      {.name = "first missing", .held = nullptr, .missing = "a.dat", .error_number = ENOENT},
      {.name = "second missing", .held = nullptr, .missing = "b.dat", .error_number = ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The contents differ in length as well, so leftovers of the longer one would show after the
    // exchange.
    Write("a.dat", "AAAA");
    Write("b.dat", "bb");
    if (c.missing != nullptr) std::filesystem::remove(Path(c.missing));
    // The holder is read-only and shared, and that already has to be enough to block the exchange.
    const auto holder = c.held != nullptr
                            ? os_.OpenDiskFile(Path(c.held), /*read_only=*/true, /*exclusive=*/false, false, false)
                            : kInvalidFileHandle;
    // Names resolve without case, as for every other call.
    const bool ok = os_.ExchangeDiskFiles(Path("A.DAT"), Path("b.DAT"));
    EXPECT_EQ(ok, c.error_number == 0);
    if (!ok) {
      EXPECT_EQ(LastOSError(), c.error_number);
    }
    if (holder != kInvalidFileHandle) {
      EXPECT_TRUE(os_.CloseDiskFile(holder));
    }
    // After a refusal both files must be as they were, not half exchanged. Rows with a missing
    // file are skipped, since there are not two files to read.
    if (c.missing == nullptr) {
      EXPECT_EQ(Read("a.dat"), ok ? "bb" : "AAAA");
      EXPECT_EQ(Read("b.dat"), ok ? "AAAA" : "bb");
    }
    for (const char* name : {"a.dat", "b.dat"}) std::filesystem::remove(Path(name));
  }
  Write("same.dat", "s");
  // Both spellings lead to one file, and exchanging a file with itself is refused as an invalid
  // argument.
  EXPECT_FALSE(os_.ExchangeDiskFiles(Path("same.dat"), Path("SAME.dat")));
  EXPECT_EQ(LastOSError(), EINVAL);
}

TEST_F(PosixOSTest, FlushDirectorySyncsAFolder) {
  Write("f.dat", "x");
  EXPECT_TRUE(os_.FlushDirectory(dir_.path()));
  EXPECT_TRUE(os_.FlushDirectory(dir_.path() + "/"));
  EXPECT_FALSE(os_.FlushDirectory(Path("none")));
  EXPECT_EQ(LastOSError(), ENOENT);
  // A plain file is refused although it exists, and with an error that tells it from a missing
  // folder.
  EXPECT_FALSE(os_.FlushDirectory(Path("f.dat")));
  EXPECT_EQ(LastOSError(), ENOTDIR);
}

TEST_F(PosixOSTest, CreatePrivateDirectoryAcceptsOnlyTheUsersOwnRealFolder) {
  std::filesystem::create_directory(Path("own"));
  std::filesystem::create_symlink(Path("own"), Path("link"));
  Write("file", "x");
  // A folder of another user: root can give one away; anyone else finds one in "/", which root owns.
  std::string foreign = "/";
  // For root, "/" is its own folder and would not test the refusal, so it makes a folder and gives
  // it to another user and group.
  if (geteuid() == 0) {
    std::filesystem::create_directory(Path("foreign"));
    ASSERT_EQ(chown(Path("foreign").c_str(), 65534, 65534), 0);
    foreign = Path("foreign");
  }
  struct Case {
    const char* name;
    std::string path;
    int error_number;  // 0: accepted.
  };
  // A link is refused even when it leads to a folder that would be accepted by itself. The row
  // with the trailing slash matters because the system follows a link written that way and would
  // then see only the folder. Just the last part is created, so a missing parent is an error.
  const Case cases[] = {
      {.name = "new", .path = Path("new"), .error_number = 0},
      {.name = "new with a trailing slash", .path = Path("fresh/"), .error_number = 0},
      {.name = "existing own folder", .path = Path("own"), .error_number = 0},
      {.name = "symbolic link to an own folder", .path = Path("link"), .error_number = EACCES},
      {.name = "symbolic link with a trailing slash", .path = Path("link/"), .error_number = EACCES},
      {.name = "a file", .path = Path("file"), .error_number = EACCES},
      {.name = "another user's folder", .path = foreign, .error_number = EACCES},
      {.name = "missing parent", .path = Path("none/sub"), .error_number = ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool ok = os_.CreatePrivateDirectory(c.path);
    EXPECT_EQ(ok, c.error_number == 0);
    if (!ok) {
      EXPECT_EQ(LastOSError(), c.error_number);
    }
  }
  for (const char* made : {"new", "fresh"}) {
    SCOPED_TRACE(made);
    struct stat st;
    // lstat looks at the entry itself, so a link to a folder would not pass for a folder.
    ASSERT_EQ(lstat(Path(made).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
  }
}

TEST_F(PosixOSTest, SleepWaitsOnTheTickCount) {
  const uint32_t start = os_.TickCount();
  os_.Sleep(20);
  // The difference is taken with ElapsedTicks, so a tick count that wraps during the sleep does
  // not upset the comparison.
  EXPECT_GE(ElapsedTicks(start, os_.TickCount()), 20u);  // At least; a loaded machine may sleep longer.
  os_.Sleep(0);  // Gives up the time slice only.
}

}  // namespace
}  // namespace orvelle::db

namespace orvelle::db {
namespace {

TEST_F(PosixOSTest, NoFollowOpensRefuseASymbolicLinkAsTheLastPart) {
  Write("target", "outside");
  std::filesystem::create_directory(Path("real"));
  std::filesystem::create_symlink(Path("target"), Path("link"));
  std::filesystem::create_symlink(Path("nowhere"), Path("dangling"));
  std::filesystem::create_directory_symlink(Path("real"), Path("folder-link"));
  Write("real/file", "inside");
  struct Row {
    const char* name;
    std::string path;
    bool create;
    bool opens;
  };
  // The refusal concerns the last part alone: a link in the folder part is followed. A dangling
  // link gives ELOOP and not ENOENT, because the link itself is refused before its target matters.
  const Row rows[] = {
      {"a plain file", Path("target"), false, true},
      {"a link to a file", Path("link"), false, false},
      {"a link found without case", Path("LINK"), false, false},
      {"a dangling link", Path("dangling"), false, false},
      {"a file behind a linked folder", Path("folder-link/file"), false, true},
      {"create: a new name", Path("new"), true, true},
      {"create: a link to a file", Path("link"), true, false},
      {"create: a dangling link", Path("dangling"), true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TZODAVEFileHandle handle = row.create ? os_.CreateDiskFileNoFollow(row.path)
                                                : os_.OpenDiskFileNoFollow(row.path, /*read_only=*/true,
                                                                           /*exclusive=*/false);
    EXPECT_EQ(handle != kInvalidFileHandle, row.opens);
    if (handle != kInvalidFileHandle) {
      EXPECT_TRUE(os_.CloseDiskFile(handle));
    } else {
      EXPECT_EQ(LastOSError(), ELOOP);
      EXPECT_EQ(ErrnoToEngineCode(ELOOP), ZODAVE_OSEACCES);
    }
  }
  // Nothing was written through the links.
  EXPECT_EQ(Read("target"), "outside");
  // A create that followed the dangling link would have made this file.
  EXPECT_FALSE(std::filesystem::exists(Path("nowhere")));
}

TEST_F(PosixOSTest, RealPathResolvesLinksDotsAndCase) {
  std::filesystem::create_directories(Path("a/b"));
  std::filesystem::create_directory_symlink(Path("a/b"), Path("to-b"));
  std::string real_dir;
  // The test folder may itself lie behind a link, so the expected paths are built on its resolved
  // form.
  ASSERT_TRUE(os_.RealPath(dir_.path(), real_dir));
  std::string resolved;
  // "to-b" leads to a/b, ".." goes up from there to a, and "b/./" comes back to a/b. Cancelling
  // "to-b/.." as mere text would give a folder "b" directly below the test folder, which does not
  // exist.
  ASSERT_TRUE(os_.RealPath(Path("to-b/../b/./"), resolved));
  EXPECT_EQ(resolved, real_dir + "/a/b");
  ASSERT_TRUE(os_.RealPath(Path("A\\B"), resolved));
  EXPECT_EQ(resolved, real_dir + "/a/b");
  // The whole path has to exist; there is no partial result for the part that does.
  EXPECT_FALSE(os_.RealPath(Path("missing/x"), resolved));
  EXPECT_EQ(LastOSError(), ENOENT);
}

}  // namespace
}  // namespace orvelle::db
