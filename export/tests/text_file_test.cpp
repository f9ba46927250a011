// The file exporter: name checks, folder creation, dated names, replacing the target only after a successful
// export (failures half-way leave the old file byte for byte), and showing the result from the main loop.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "export/tabula_ascii.h"
#include "export/tabula_text.h"
#include "export_fixture.h"
#include "platform/desktop/launcher.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/deferred.h"
#include "platform/rtl/format_settings.h"

namespace orvelle::tabula {
namespace {

// Runs file exports into a temporary folder and checks what they leave on disk. The fixture
// supplies ten records and a CSV exporter; each test sets a target and calls Execute, which checks
// the name, creates folders, writes the data and puts the result in place. Folder listings reveal
// leftover helper files. Showing or printing the result is only queued by Execute, so a test has
// to run the queue itself. Queue, test clock and launcher belong to the process and are reset
// after each test.
std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  // The directory iterator gives no fixed order, and the lists are compared with fixed ones.
  std::sort(names.begin(), names.end());
  return names;
}

// Stands in for the desktop: it notes each command line and reports success without starting a
// process. Every program counts as available, so the tests do not depend on what is installed.
class RecordingLauncher : public desktop::Launcher {
 public:
  int Spawn(const std::vector<std::string>& argv) override {
    started.push_back(argv);
    return 0;
  }
  bool IsAvailable(const std::string&) override { return true; }
  std::vector<std::vector<std::string>> started;
};

class TextFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rtl::SetDefaultFormatSettings(rtl::FormatSettings::GermanPreset());
    rtl::DiscardPending();
    ds_ = testing::TenItems();
    exporter_.SetExportType(etCSV);
    exporter_.SetDataSet(ds_.get());
  }
  void TearDown() override {
    // Runs while the members still exist, so queued actions are dropped before the exporter is
    // destroyed.
    rtl::DiscardPending();
    rtl::ClearTestClock();
    desktop::SetLauncher(nullptr);
  }

  testing::TempDir dir_;
  std::error_code ec_;  // Ignored outcome of setting permissions of a file that may not exist yet.
  // Declared before the exporter and therefore destroyed after it, so the exporter never outlives
  // its source in this fixture.
  std::unique_ptr<data::TMemDataSet> ds_;
  TTabulaASCII exporter_;
};

TEST_F(TextFileTest, FileNamesAreCheckedBeforeAnythingIsCreated) {
  struct Case {
    std::string name;
    bool valid;
  };
  // A colon is refused in the last part and accepted in a folder. A backslash separates folders,
  // so "d\\x?.csv" is judged by "x?.csv", and "back\\slash.csv" ends up as slash.csv in the folder
  // back.
  const std::vector<Case> cases = {
      {dir_ / "out/a|b.csv", false}, {dir_ / "o<ut/a.csv", false}, {"x:y.csv", false},
      {dir_ / "d\\x?.csv", false},   {dir_ / "a\x1F.csv", false},  {dir_ / "q\"/a.csv", false},
      {dir_ / "a.b.csv", true},      {dir_ / "c:d/x.csv", true},   {dir_ / "back\\slash.csv", true},
  };
  for (const Case& c : cases) {
    exporter_.SetFileName(c.name);
    EXPECT_EQ(exporter_.IsValidFileName(c.name), c.valid) << c.name;
    if (c.valid) {
      exporter_.Execute();
      // Asks for the exported name, because the backslash case is written under a path that
      // differs from the one set.
      EXPECT_TRUE(std::filesystem::exists(exporter_.ExportedFileName())) << c.name;
    } else {
      // The listing also covers folders: for "out/a|b.csv" not even the valid folder "out" may
      // appear.
      const auto before = FolderEntries(dir_.path());
      try {
        exporter_.Execute();
        ADD_FAILURE() << c.name;
      } catch (const ETabulaError& e) {
        EXPECT_EQ(e.Message(), "Der Name der Ergebnisdatei ist ungultig");
      }
      EXPECT_EQ(FolderEntries(dir_.path()), before) << c.name;
      // A refusal leaves the configured name as it was.
      EXPECT_EQ(exporter_.FileName(), c.name);
    }
  }
  EXPECT_TRUE(std::filesystem::exists(dir_ / "back/slash.csv"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "c:d/x.csv"));
}

TEST_F(TextFileTest, FoldersAreCreatedOrReported) {
  exporter_.SetFileName(dir_ / "new/sub/x.csv");
  exporter_.Execute();
  EXPECT_TRUE(std::filesystem::is_regular_file(dir_ / "new/sub/x.csv"));
  EXPECT_EQ(FolderEntries(dir_ / "new/sub"), (std::vector<std::string>{"x.csv"}));

  // A plain file where a folder is needed makes the creation fail. The message names the folder
  // that could not be made, not the target file.
  testing::WriteFileBytes(dir_ / "plain", "a file, not a folder");
  exporter_.SetFileName(dir_ / "plain/sub/x.csv");
  try {
    exporter_.Execute();
    ADD_FAILURE();
  } catch (const ETabulaError& e) {
    EXPECT_EQ(e.Message(), "Verzeichnis \"" + (dir_ / "plain/sub") + "\" nicht gefunden und nicht erstellbar");
  }
  // An empty name is not caught by the name check, which accepts it. It fails later, when the file
  // is to be created, and so with a different kind of error.
  exporter_.SetFileName("");
  EXPECT_THROW(exporter_.Execute(), rtl::EFCreateError);
}

TEST_F(TextFileTest, DatedFileNames) {
  // Fixes the time at 10 December 2026, 09:05, so that the dated names can be written out below.
  rtl::SetTestClock(rtl::EncodeDateTime(2026, 12, 10, 9, 5, 0, 0));
  struct Case {
    std::string name;
    std::string tmpl;
    std::string expected;
  };
  // The placeholder is found in any case, and the extension stays at the end. In the template nn
  // stands for minutes and mm for the month. The name "daymonth" is full of pattern letters and
  // must come through untouched, so the date pattern may not be applied to the inserted name. An
  // empty template appends day, month, year and time: _10122026_0905.
  const std::vector<Case> cases = {
      {dir_ / "r.txt", "{FileName}_hhnn", dir_ / "r_0905.txt"},
      {dir_ / "sales.csv", "{filename}_yyyymmdd", dir_ / "sales_20261210.csv"},
      {dir_ / "daymonth.csv", "yyyy-{FILENAME}", dir_ / "2026-daymonth.csv"},
      {dir_ / "plain", "{filename}_dd", dir_ / "plain_10"},
      {dir_ / "stamp.csv", "", dir_ / "stamp_10122026_0905.csv"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ApplyFileNameTemplate(c.name, c.tmpl), c.expected);
    exporter_.SetFileName(c.name);
    exporter_.SetFileNameTemplate(c.tmpl);
    exporter_.SetAppendDateTimeToFileName(true);
    exporter_.Execute();
    // The configured name stays undated, so a later run starts from it again instead of adding a
    // second stamp.
    EXPECT_EQ(exporter_.FileName(), c.name);
    EXPECT_EQ(exporter_.ExportedFileName(), c.expected);
    EXPECT_TRUE(std::filesystem::exists(c.expected)) << c.expected;
  }
}

// Each round puts the old file in place, provokes one fault and then demands two things: the same
// bytes in the target, and no second file beside it.
TEST_F(TextFileTest, AFailedExportLeavesTheOldFileByteForByte) {
  enum class Fault { HandlerThrowsHalfWay, FileSizeLimit, SourceClosed, ReadOnlyTarget };
  const std::string old_bytes = "OLD CONTENT\r\nmit Umlaut \xC3\xA4\r\n";
  for (Fault fault : {Fault::HandlerThrowsHalfWay, Fault::FileSizeLimit, Fault::SourceClosed,
                      Fault::ReadOnlyTarget}) {
    const std::string target = dir_ / "target.csv";
    std::filesystem::permissions(target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace, ec_);
    testing::WriteFileBytes(target, old_bytes);
    // A row takes 45 bytes, so 3000 rows give about 135 000 bytes, well beyond the size limit used
    // below.
    std::vector<testing::Item> rows(3000, {"eine ziemlich lange Zeile mit Text", 1, 2.5});
    auto big = testing::MakeItems(rows);
    TTabulaASCII e;
    e.SetExportType(etCSV);
    e.SetDataSet(big.get());
    e.SetFileName(target);
    if (fault == Fault::HandlerThrowsHalfWay) {
      e.OnExportedRecord = [](TTabula&, int n) {
        // At this record about 67 500 bytes have been produced, more than one block of 65 536. The
        // error thus comes when data has already gone to disk and not just into a buffer.
        if (n == 1500) throw std::runtime_error("Abbruch beim Datensatz 1500");
      };
      EXPECT_THROW(e.Execute(), std::runtime_error);
    } else if (fault == Fault::FileSizeLimit) {
      // A file system that fills up: writes beyond 16 KB fail with EFBIG.
      struct rlimit old_limit {};
      ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
      // By default this signal ends the process. Once it is ignored, the write call fails with an
      // error that the exporter can report.
      auto old_handler = signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit = old_limit;
      // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft
      // one again afterwards.
      limit.rlim_cur = 16 * 1024;
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
      bool failed = false;
      try {
        e.Execute();
      } catch (const rtl::EStreamError&) {
        // The result is only noted here and checked after the limit and the signal handler are
        // back, because both apply to the whole test process.
        failed = true;
      }
      setrlimit(RLIMIT_FSIZE, &old_limit);
      signal(SIGXFSZ, old_handler);
      EXPECT_TRUE(failed);
    } else if (fault == Fault::SourceClosed) {
      big->Close();
      EXPECT_THROW(e.Execute(), ETabulaError);
    } else {
      // Read-only for everyone (the owner included, as a read-only file is for every user of the machine).
      std::filesystem::permissions(target, std::filesystem::perms::owner_read | std::filesystem::perms::group_read,
                                   std::filesystem::perm_options::replace);
      EXPECT_THROW(e.Execute(), rtl::EFCreateError);
    }
    EXPECT_EQ(testing::ReadFileBytes(target), old_bytes) << static_cast<int>(fault);
    // A partly written helper file would appear in this listing.
    EXPECT_EQ(FolderEntries(dir_.path()), (std::vector<std::string>{"target.csv"})) << static_cast<int>(fault);
  }
  // A successful export replaces the file.
  std::filesystem::permissions(dir_ / "target.csv",
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::replace);
  exporter_.SetFileName(dir_ / "target.csv");
  exporter_.SetAddBOM(false);
  exporter_.SetExportRecCount(1);
  exporter_.Execute();
  // With a record count of 1 the new content is short enough to compare whole, and no remainder of
  // the old text may follow it.
  EXPECT_EQ(testing::ReadFileBytes(dir_ / "target.csv"), "\"Name\";\"Qty\";\"Price\"\r\n\"N0\";0;0,50\r\n");
  testing::ExpectPythonReadsCells(testing::ReadFileBytes(dir_ / "target.csv"), U';', "utf-8",
                                  {{"Name", "Qty", "Price"}, {"N0", "0", "0,50"}});
}

TEST_F(TextFileTest, ATargetThatIsALinkIsWrittenThroughTheLink) {
  const std::string real = dir_ / "real.csv";
  const std::string link = dir_ / "link.csv";
  testing::WriteFileBytes(real, "OLD\r\n");
  // Putting a new file in the place of the link would leave real.csv with its old text. The export
  // has to follow the link and replace the content behind it.
  std::filesystem::create_symlink(real, link);
  exporter_.SetFileName(link);
  exporter_.SetAddBOM(false);
  exporter_.SetExportRecCount(1);
  exporter_.Execute();
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(testing::ReadFileBytes(real), "\"Name\";\"Qty\";\"Price\"\r\n\"N0\";0;0,50\r\n");
  testing::ExpectPythonReadsCells(testing::ReadFileBytes(real), U';', "utf-8",
                                  {{"Name", "Qty", "Price"}, {"N0", "0", "0,50"}});
  EXPECT_EQ(FolderEntries(dir_.path()), (std::vector<std::string>{"link.csv", "real.csv"}));
}

TEST_F(TextFileTest, TheResultIsShownFromTheMainLoop) {
  auto launcher_owned = std::make_unique<RecordingLauncher>();
  // Ownership passes to the desktop module in the next line. The plain pointer stays usable until
  // TearDown sets another launcher.
  RecordingLauncher* launcher = launcher_owned.get();
  desktop::SetLauncher(std::move(launcher_owned));
  const std::string target = dir_ / "shown.csv";
  exporter_.SetFileName(target);
  exporter_.SetShowFile(true);
  exporter_.SetPrintFile(true);
  exporter_.Execute();
  EXPECT_TRUE(launcher->started.empty());  // nothing before the caller is back in its loop
  rtl::ProcessPending();
  ASSERT_EQ(launcher->started.size(), 2u);
  // Opening comes before printing, and each gets the full path as one argument. The "--" ends the
  // options of lp, so a name that begins with a dash is still taken as a file.
  EXPECT_EQ(launcher->started[0], (std::vector<std::string>{"xdg-open", target}));
  EXPECT_EQ(launcher->started[1], (std::vector<std::string>{"lp", "--", target}));

  // An aborted export shows nothing; an exporter destroyed before the loop runs leaves nothing behind.
  launcher->started.clear();
  // The abort comes after the first record. Both options are still on, so the empty list below is
  // due to the abort alone.
  exporter_.OnExportedRecord = [](TTabula& t, int) { t.Abort(); };
  exporter_.Execute();
  rtl::ProcessPending();
  EXPECT_TRUE(launcher->started.empty());
  {
    TTabulaASCII short_lived;
    short_lived.SetExportType(etCSV);
    short_lived.SetDataSet(ds_.get());
    short_lived.SetFileName(target);
    short_lived.SetShowFile(true);
    // This run completes and queues its request, but the exporter is gone before the queue is
    // processed. The request has to disappear with it, because running it would use a destroyed
    // object.
    short_lived.Execute();
  }
  rtl::ProcessPending();
  EXPECT_TRUE(launcher->started.empty());
}

// The write() system calls this process has made so far, or -1 when the system does not count them.
long WriteCalls() {
  std::ifstream in("/proc/self/io");
  std::string key;
  long value = 0;
  // The file consists of pairs of a name with a colon and a number. If it cannot be opened or has
  // no such entry, the loop ends and the result is -1.
  while (in >> key >> value) {
    if (key == "syscw:") return value;
  }
  return -1;
}

// A file export reaches the file in blocks of 64 KiB: one write() per block, whatever the number of records, and
// the bytes are those of an export into memory.
TEST_F(TextFileTest, ALargeExportReachesTheFileInBlocks) {
  if (WriteCalls() < 0) GTEST_SKIP() << "the system does not count write() calls (/proc/self/io)";
  std::vector<testing::Item> rows(12000, {"eine ziemlich lange Zeile mit Text", 1, 2.5});
  auto big = testing::MakeItems(rows);
  TTabulaASCII e;
  e.SetExportType(etCSV);
  e.SetDataSet(big.get());
  const std::string target = dir_ / "big.csv";
  e.SetFileName(target);
  // The counter covers the whole process, so nothing but Execute may stand between the two
  // readings.
  const long before = WriteCalls();
  e.Execute();
  const long writes = WriteCalls() - before;
  rtl::MemoryStream in_memory;
  // The same exporter runs a second time, now into memory, which gives the reference for the
  // content.
  e.ExportToStream(in_memory);
  const std::string bytes = testing::ReadFileBytes(target);
  EXPECT_EQ(bytes, in_memory.Bytes());
  // Guards the bound below, which would say little for a small file.
  ASSERT_GT(bytes.size(), 4u * 65536u);
  // At 45 bytes a row the 12000 records give about 540 000 bytes. That is 8 full blocks and a
  // remainder, so at most 9 writes are allowed, where one write per record would need 12000.
  EXPECT_LE(static_cast<std::size_t>(writes), bytes.size() / 65536 + 1) << bytes.size() << " bytes";
}

}  // namespace
}  // namespace orvelle::tabula
