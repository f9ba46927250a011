// Starting the bookkeeping program after an export: the parameter text as an argument list, the protocol lines,
// the texts of a start that failed, and a real program started through the desktop launcher that sees its
// arguments and only the standard descriptors while the test holds a database open, and leaves no zombie.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "app/exporting/export_step.h"
#include "app/tests/support/recording_seams.h"
#include "db/components/tests/support/query_fixture.h"
#include "export_test_support.h"
#include "platform/desktop/tests/support/started_process.h"
#include "platform/testing/file_bytes.h"

namespace orvelle::app {
namespace {

using testing::ExportFixture;
using testing::RecordingLauncher;
using testing::ScopedLauncher;

::testing::Environment* const export_programs_engine_environment = db::testing::RegisterEngineEnvironment();

TEST(ExportParameters, SplitIntoArgumentsAndThePlaceholderReplaced) {
  // The path holds a blank and an umlaut. The cases expect it to come out as one argument or part
  // of one, so the inserted path must not be split again at its blank.
  const std::string file = "/tmp/Mein Export/anna_Verkäufe.csv";
  struct Case {
    const char* parameters;
    std::vector<std::string> args;
  };
  // The rules behind the cases: blanks separate arguments and a run of them counts once, so "  a
  // b  " gives two. Quotes keep blanks together and are removed, even in the middle of a word, so
  // ab"c d"e gives "abc de". A quoted nothing is still one empty argument, while an empty text
  // gives none. The placeholder matches in either case and inside a longer argument; the
  // incomplete "%Export" stays as typed.
  const std::vector<Case> cases = {
      {"%Exportfilename", {file}},
      {"%EXPORTFILENAME", {file}},
      {"/import %exportFileName /quiet", {"/import", file, "/quiet"}},
      {"--datei=%Exportfilename", {"--datei=" + file}},
      {"-o \"Ausgabe mit Blanks\" %Exportfilename", {"-o", "Ausgabe mit Blanks", file}},
      {"\"%Exportfilename\"", {file}},
      {"%Exportfilename,%Exportfilename", {file + "," + file}},
      {"  a   b  ", {"a", "b"}},
      {"\"\"", {""}},
      {"ab\"c d\"e", {"abc de"}},
      {"", {}},
      {"%Export", {"%Export"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameters);
    // ExpandExportParameters is compared as a whole list, so a wrong number of arguments fails as
    // well as a wrong text.
    EXPECT_EQ(ExpandExportParameters(c.parameters, file), c.args);
  }
}

class ExportProgramsTest : public ExportFixture {};

// Runs each case against a launcher that only records. The launcher's answer is 0 for a start that
// worked or an errno value for one that failed, which covers errors that are hard to provoke with
// a real program.
TEST_F(ExportProgramsTest, StartsTheProgramWithItsArgumentsOrSaysWhyNot) {
  const std::string file = root_ / "Export/Verkäufe.csv";
  struct Case {
    const char* name;
    bool checked;
    std::string program;
    int spawn_answer;
    // The expected starts, each as a full argument list with the program itself in first place. An
    // empty list means that the launcher must not be called.
    std::vector<std::vector<std::string>> starts;
    std::vector<std::string> protocol;
  };
  // This line is expected before the error text in the failing cases too, so the start has to be
  // announced before its result is known.
  const std::string started = "Starte Anwendung »/opt/buch/import«";
  // Without the check mark or without a program name nothing is started and nothing is logged.
  // EACCES and EPERM share one text, and E2BIG stands for the errors without a text of their own,
  // whose number is added in brackets.
  const std::vector<Case> cases = {
      {"started", true, "/opt/buch/import", 0, {{"/opt/buch/import", "-f", file}}, {started}},
      {"not checked", false, "/opt/buch/import", 0, {}, {}},
      {"no program", true, "", 0, {}, {}},
      {"ENOENT", true, "/opt/buch/import", ENOENT, {{"/opt/buch/import", "-f", file}},
       {started, "Datei wurde nicht gefunden."}},
      {"ENOTDIR", true, "/opt/buch/import", ENOTDIR, {{"/opt/buch/import", "-f", file}},
       {started, "Verzeichnis wurde nicht gefunden."}},
      {"EACCES", true, "/opt/buch/import", EACCES, {{"/opt/buch/import", "-f", file}},
       {started, "Fehler beim gemeinsamen Zugriff auf eine Datei im Netz oder Fehler beim Zugriff auf eine gesperrte "
                 "Datei im Netz."}},
      {"EPERM", true, "/opt/buch/import", EPERM, {{"/opt/buch/import", "-f", file}},
       {started, "Fehler beim gemeinsamen Zugriff auf eine Datei im Netz oder Fehler beim Zugriff auf eine gesperrte "
                 "Datei im Netz."}},
      {"ENOMEM", true, "/opt/buch/import", ENOMEM, {{"/opt/buch/import", "-f", file}},
       {started, "Zuwenig Speicher, um die Anwendung zu starten."}},
      {"ENOEXEC", true, "/opt/buch/import", ENOEXEC, {{"/opt/buch/import", "-f", file}},
       {started, "Ungültige ausführbare Datei. Entweder keine Windows-Anwendung oder Fehler in der EXE-Datei."}},
      {"E2BIG", true, "/opt/buch/import", E2BIG, {{"/opt/buch/import", "-f", file}},
       {started, "Ein Unbekannter Fehler ist aufgetreten. (" + std::to_string(E2BIG) + ")"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the launcher, which writes through a pointer to it; the launcher therefore
    // goes out of scope first.
    std::vector<std::vector<std::string>> starts;
    // Replaces the fixture's recording launcher for this pass of the loop only; the destructor
    // puts that one back before the next case.
    ScopedLauncher launcher(std::make_unique<RecordingLauncher>(&starts, c.spawn_answer));
    // The fixture's protocol collects lines across cases, so it has to be emptied for each one.
    protocol_.clear();
    ExportPageOptions page;
    page.ChkExportExecuteApplication = c.checked;
    page.EdtExportExecuteApplicationName = c.program;
    page.EdtExportExecuteApplicationParams = "-f %Exportfilename";
    StartExportApplication(page, file, Protocol());
    EXPECT_EQ(starts, c.starts);
    EXPECT_EQ(protocol_, c.protocol);
  }
}

// A real start through the desktop launcher, with the database of a temporary folder open and a descriptor of the
// test's own that would be inherited (no close-on-exec).
class RealStartTest : public db::testing::TQueryFixture {
 protected:
  // The base fixture is set up first. The German preset is set here because this class does not
  // derive from ExportFixture, which does it for the other tests.
  void SetUp() override {
    TQueryFixture::SetUp();
    ASSERT_TRUE(root_.ok());
    rtl::SetDefaultFormatSettings(rtl::FormatSettings::GermanPreset());
  }

  ProtocolSink Protocol() {
    return [this](const std::string& line) { protocol_.push_back(line); };
  }

  // Has to stay the first member: the initialisers below build their paths from it, and members
  // are initialised in the order of their declaration.
  testing::TempDir root_{"orvelle-programs"};
  testing::ScopedEnv home_{"HOME", (root_ / "home").c_str()};
  testing::ScopedEnv data_home_{"XDG_DATA_HOME", (root_ / "data").c_str()};
  testing::ScopedEnv tmpdir_{"TMPDIR", root_.path().c_str()};
  // Names the file that the test later waits for. It is set when the fixture is constructed, so it
  // is in the environment before a program is started.
  testing::ScopedEnv report_{"ORVELLE_REPORT_FILE", (root_ / "report.txt").c_str()};
  // The launcher that really starts processes, in place of the recording one of the tests above.
  ScopedLauncher launcher_{std::make_unique<desktop::SpawnLauncher>()};
  std::vector<std::string> protocol_;
};

TEST_F(RealStartTest, TheProgramGetsItsArgumentsAndOnlyTheStandardDescriptors) {
  // Something open in this process that the program must not inherit: the database with a table, and a plain
  // descriptor without close-on-exec.
  MakeTableT();
  db::TZODAVETable& table = NewTable("T");
  table.Open();
  const int inherited = ::open(root_.path().c_str(), O_RDONLY | O_DIRECTORY);
  // Also catches a failed open, which returns -1. A number below 3 would be a standard descriptor
  // and could not be told apart in the report.
  ASSERT_GE(inherited, 3);

  const std::string file = root_ / "Mein Export/anna Verkäufe.csv";
  ExportPageOptions page;
  page.ChkExportExecuteApplication = true;
  const std::string program = test_support::ReportHelperPath();
  page.EdtExportExecuteApplicationName = program;
  // The placeholder in capitals and a quoted argument with a blank take the same path as in the
  // table of the first test, but now through a real start.
  page.EdtExportExecuteApplicationParams = "--datei %EXPORTFILENAME \"zweites Argument\"";
  StartExportApplication(page, file, Protocol());
  EXPECT_EQ(protocol_, std::vector<std::string>{"Starte Anwendung »" + program + "«"});

  const std::optional<test_support::ProcessReport> report = test_support::WaitForReport(root_ / "report.txt");
  ::close(inherited);
  // Asserted only after the descriptor is closed, so a missing report does not leave it open. The
  // checks below dereference the optional and need it filled.
  ASSERT_TRUE(report) << "the program never reported";
  EXPECT_EQ(report->args, (std::vector<std::string>{program, "--datei", file, "zweites Argument"}));
  // The exact list is compared, so the directory opened above or a file of the open database would
  // show up as an extra number.
  EXPECT_EQ(report->fds, (std::vector<int>{0, 1, 2}));
  // Reaped by the launcher: the process is gone, not left a zombie.
  EXPECT_TRUE(test_support::WaitUntilGone(report->pid)) << "process " << report->pid << " remains";
}

TEST_F(RealStartTest, AProgramThatCannotStartGivesTheShellText) {
  test_support::WriteFileBytes(root_ / "plain", "kein Programm");  // a regular file without execute permission
  // Sets the mode explicitly so that it does not depend on the umask. With no execute bit at all
  // the start is refused even for root.
  ASSERT_EQ(::chmod((root_ / "plain").c_str(), 0644), 0);
  struct Case {
    const char* name;
    std::string program;
    std::string text;
  };
  // Three failures from the real system: a missing file, a file without execute permission, and a
  // path that goes through a regular file as if it were a folder. The texts are those listed above
  // for ENOENT, EACCES and ENOTDIR.
  const std::vector<Case> cases = {
      {"missing", root_ / "fehlt", "Datei wurde nicht gefunden."},
      {"not executable", root_ / "plain",
       "Fehler beim gemeinsamen Zugriff auf eine Datei im Netz oder Fehler beim Zugriff auf eine gesperrte Datei im "
       "Netz."},
      {"below a regular file", root_ / "plain/programm", "Verzeichnis wurde nicht gefunden."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    protocol_.clear();
    ExportPageOptions page;
    page.ChkExportExecuteApplication = true;
    page.EdtExportExecuteApplicationName = c.program;
    StartExportApplication(page, root_ / "x.csv", Protocol());
    EXPECT_EQ(protocol_, (std::vector<std::string>{"Starte Anwendung »" + c.program + "«", c.text}));
  }
}

}  // namespace
}  // namespace orvelle::app
