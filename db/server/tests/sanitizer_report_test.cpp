// A server program built with a sanitizer reports a fault of its own (a data race between its workers, a use after
// free, undefined behaviour) on its standard error and goes on serving, or ends; either way the test that started it
// must fail with the report. Here a shell stands in for the program and writes what each sanitizer writes: the
// process core finds the report (also after the test read the errors itself), finds none in a program's ordinary
// complaints, and the tests' ServerProcess turns a report into a failure of the running test when it goes.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/testing/file_bytes.h"
#include "platform/testing/temp_dir.h"
#include "support/dbserver_child.h"
#include "support/server_process.h"

namespace orvelle::test_support {
namespace {

constexpr std::chrono::minutes kLimit(1);

// A report as ThreadSanitizer prints it, between its rules, with its closing count.
constexpr const char* kDataRace =
    "==================\n"
    "WARNING: ThreadSanitizer: data race (pid=4242)\n"
    "  Write of size 4 at 0x7b0400000010 by thread T3:\n"
    "    #0 orvelle::db::TZODAVEServerSessions::CountConnected(int) session_table.h:171 (dbserver+0x5d1c2)\n"
    "\n"
    "  Previous read of size 4 at 0x7b0400000010 by thread T1:\n"
    "    #0 orvelle::db::TZODAVEServerSessions::SessionCount() session_table.cpp:342 (dbserver+0x5d0a1)\n"
    "\n"
    "SUMMARY: ThreadSanitizer: data race session_table.h:171 in orvelle::db::TZODAVEServerSessions::CountConnected\n"
    "==================\n"
    "ThreadSanitizer: reported 1 warnings\n";

struct ErrorsCase {
  const char* name;
  std::string errors;          // What the program writes to its standard error, then it exits.
  bool read_first = false;     // The test reads the errors (ReadErrors) before it asks for a report.
  std::string report;          // What SanitizerReport returns.
};

TEST(SanitizerReport, IsFoundFromItsFirstLineInWhatTheProgramWroteAndNothingElseIs) {
  const std::string race_from_warning = std::string(kDataRace).substr(std::string(kDataRace).find("WARNING"));
  const ErrorsCase cases[] = {
      {.name = "nothing written", .errors = "", .report = ""},
      {.name = "the program's own complaint",
       .errors = "dbserver: cannot listen on 127.0.0.1:4711: Address already in use\n",
       .report = ""},
      {.name = "a data race after a line of the program",
       .errors = std::string("dbserver: starting\n") + kDataRace,
       .report = race_from_warning},
      {.name = "a data race the test read already",
       .errors = kDataRace,
       .read_first = true,
       .report = race_from_warning},
      {.name = "a use after free",
       .errors = "==4242==ERROR: AddressSanitizer: heap-use-after-free on address 0x602000000010\n"
                 "READ of size 8 at 0x602000000010 thread T2\n",
       .report = "==4242==ERROR: AddressSanitizer: heap-use-after-free on address 0x602000000010\n"
                 "READ of size 8 at 0x602000000010 thread T2\n"},
      {.name = "a leak at the exit",
       .errors = "\n=================================================================\n"
                 "==4242==ERROR: LeakSanitizer: detected memory leaks\n",
       .report = "==4242==ERROR: LeakSanitizer: detected memory leaks\n"},
      {.name = "undefined behaviour, the program going on",
       .errors = "db/lib/keys/key_encoding.cpp:88:21: runtime error: signed integer overflow: 2147483647 + 1 "
                 "cannot be represented in type 'int'\nstill serving\n",
       .report = "db/lib/keys/key_encoding.cpp:88:21: runtime error: signed integer overflow: 2147483647 + 1 "
                 "cannot be represented in type 'int'\nstill serving\n"},
  };
  for (const ErrorsCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir("orvelle-sanitizer-report");
    WriteFileBytes(dir / "errors", c.errors);
    DbserverChild child;
    ASSERT_EQ(child.Start("/bin/sh", {"-c", "cat \"$0\" >&2", dir / "errors"}), "");
    ASSERT_TRUE(child.Wait(kLimit).has_value());
    if (c.read_first) {
      EXPECT_EQ(child.ReadErrors(kLimit), c.errors);
    }
    EXPECT_EQ(child.SanitizerReport(kLimit), c.report);
    // What the report search read is still there for the test.
    if (!c.read_first) {
      EXPECT_EQ(child.ReadErrors(kLimit), c.errors);
    }
  }
}

// A ServerProcess over a shell script that writes `errors` to its standard error; the failures recorded while it
// lives and goes.
std::vector<testing::TestPartResult> FailuresOfProcessWriting(const std::string& errors) {
  TempDir dir("orvelle-sanitizer-report");
  WriteFileBytes(dir / "errors", errors);
  WriteFileBytes(dir / "program.sh", "cat \"" + (dir / "errors") + "\" >&2\n");
  testing::TestPartResultArray failures;
  {
    testing::ScopedFakeTestPartResultReporter reporter(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    ServerProcess process("/bin/sh", dir / "program.sh");
    process.Wait();
  }
  std::vector<testing::TestPartResult> results;
  for (int i = 0; i < failures.size(); ++i) results.push_back(failures.GetTestPartResult(i));
  return results;
}

TEST(SanitizerReport, FailsTheTestWhoseServerProgramWroteOneWithTheReport) {
  const std::vector<testing::TestPartResult> failures =
      FailuresOfProcessWriting(std::string("serving\n") + kDataRace);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_TRUE(failures[0].nonfatally_failed());
  const std::string message = failures[0].message();
  EXPECT_NE(message.find("WARNING: ThreadSanitizer: data race (pid=4242)"), std::string::npos) << message;
  EXPECT_NE(message.find("SUMMARY: ThreadSanitizer: data race session_table.h:171"), std::string::npos) << message;
  EXPECT_EQ(message.find("serving\n"), std::string::npos) << message;

  EXPECT_EQ(FailuresOfProcessWriting("dbserver: Address already in use\n").size(), 0u);
}

// The same for a program still running when the test ends (the destructor kills it first): what it wrote before
// counts.
TEST(SanitizerReport, OfAProgramKilledAtTheEndOfTheTestFailsItToo) {
  TempDir dir("orvelle-sanitizer-report");
  WriteFileBytes(dir / "errors", kDataRace);
  WriteFileBytes(dir / "program.sh", "cat \"" + (dir / "errors") + "\" >&2\necho ready\nexec sleep 600\n");
  testing::TestPartResultArray failures;
  {
    testing::ScopedFakeTestPartResultReporter reporter(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    ServerProcess process("/bin/sh", dir / "program.sh");
    EXPECT_EQ(process.ReadLines(1), std::vector<std::string>{"ready"});
  }
  ASSERT_EQ(failures.size(), 1);
  EXPECT_NE(std::string(failures.GetTestPartResult(0).message()).find("WARNING: ThreadSanitizer: data race"),
            std::string::npos);
}

}  // namespace
}  // namespace orvelle::test_support
