// Running python3 as a reference: input and arguments reach the script unchanged, output and errors come back,
// failures are told clearly, and the private folder is gone afterwards.
#include "platform/testing/python_oracle.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::test_support {
namespace {

TEST(PythonOracle, RunsScriptsTableOfCases) {
  struct Case {
    const char* name;
    PythonRun run;
    bool ok;
    int exit_status;
    std::string out;
    std::string err_part;  // Must appear in the standard error.
  };
  // Holds every byte value once, NUL, CR and LF included. From 0x80 up the run is not valid UTF-8,
  // so the script that echoes it has to use the binary buffers; decoding it as text would fail or
  // change it.
  const std::string all_bytes = [] {
    std::string s;
    for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
    return s;
  }();
  const std::vector<Case> cases = {
      {"input bytes pass unchanged", {.script = "import sys\nsys.stdout.buffer.write(sys.stdin.buffer.read())",
                                      .input = all_bytes}, true, 0, all_bytes, ""},
      {"no input reads end of file", {.script = "import sys\nprint(len(sys.stdin.buffer.read()))"}, true, 0, "0\n",
       ""},
      // No shell sees the arguments: blanks, quotes, $ and ; stay as they are.
      {"arguments are literal",
       {.script = "import sys\nprint('|'.join(sys.argv[1:]))",
        .args = {"a b", "'q'", "\"d\"", "$HOME", "x; exit 3", "", "ä€"}},
       true, 0, "a b|'q'|\"d\"|$HOME|x; exit 3||\xC3\xA4\xE2\x82\xAC\n", ""},
      {"text streams are UTF-8", {.script = "print('\\u00e4\\u20ac\\U0001F600')"}, true, 0,
       "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80\n", ""},
      {"exit status and standard error",
       {.script = "import sys\nsys.stdout.write('partial')\nsys.stderr.write('went wrong')\nsys.exit(3)"}, false,
       3, "partial", "went wrong"},
      {"an exception is a failure", {.script = "raise ValueError('bad value')"}, false, 1, "",
       "ValueError: bad value"},
      {"a syntax error is a failure", {.script = "print(("}, false, 1, "", "SyntaxError"},
      {"output beyond the bound stops the script",
       {.script = "import sys\nwhile True: sys.stdout.write('x' * 1000)", .max_output = 10000}, false, -1,
       std::string(10000, 'x'), ""},
      {"output of exactly the bound is whole",
       {.script = "import sys\nsys.stdout.write('y' * 5000)", .max_output = 5000}, true, 0, std::string(5000, 'y'),
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PythonResult r = RunPython(c.run);
    // True for the failing rows too: a script with a syntax error or a nonzero exit still counts
    // as started, since the interpreter itself ran.
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.ok(), c.ok);
    // The assertion helper and ok() have to give the same verdict in every row, as tests use
    // either one.
    EXPECT_EQ(static_cast<bool>(PythonSucceeded(r)), c.ok);
    // The row stopped at its output bound expects -1, not a status of the script: its endless loop
    // never exits by itself.
    EXPECT_EQ(r.exit_status, c.exit_status);
    EXPECT_EQ(r.out, c.out);
    // An empty err_part is found at position 0, so rows that leave it empty accept whatever
    // standard error holds.
    EXPECT_NE(r.err.find(c.err_part), std::string::npos) << r.err;
  }
}

TEST(PythonOracle, FailureMessageNamesTheCauseAndShowsStandardError) {
  const PythonResult exited = RunPython({.script = "import sys\nsys.stderr.write('the reason')\nsys.exit(4)"});
  const std::string message = PythonSucceeded(exited).message();
  EXPECT_NE(message.find("exited with status 4"), std::string::npos) << message;
  EXPECT_NE(message.find("the reason"), std::string::npos) << message;

  // The script prints 101 bytes, 100 letters and a newline, against a bound of 10, so the message
  // has to blame the bound and name its size.
  const PythonResult flooded = RunPython({.script = "print('z' * 100)", .max_output = 10});
  EXPECT_TRUE(flooded.truncated);
  EXPECT_NE(std::string(PythonSucceeded(flooded).message()).find("more than 10 bytes"), std::string::npos);
}

TEST(PythonOracle, StandardErrorIsBounded) {
  const PythonResult r = RunPython({.script = "import sys\nsys.stderr.write('e' * 1000000)\nprint('done')"});
  // Text beyond the standard error limit is dropped without failing the run, unlike standard
  // output, where passing max_output makes ok() false.
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.out, "done\n");  // A full standard error pipe does not block the script.
  // Of the 1000000 bytes written, the first 65536 are kept.
  EXPECT_EQ(r.err, std::string(64 * 1024, 'e'));
}

TEST(PythonOracle, PrivateFolderIsRemoved) {
  // The script reports the folder of its own file from argv[0], because the folder should already
  // be deleted when RunPython returns.
  const PythonResult r = RunPython({.script = "import os, sys\nsys.stdout.write(os.path.dirname(sys.argv[0]))"});
  ASSERT_TRUE(PythonSucceeded(r));
  // exists() is false for an empty path, so without this check a script that printed nothing would
  // pass the test below.
  ASSERT_FALSE(r.out.empty());
  EXPECT_FALSE(std::filesystem::exists(r.out)) << r.out;
}

TEST(PythonOracle, MissingPython3IsReportedNotStarted) {
  // Declared before the two variables below, so that PATH is restored before the folder it points
  // to is removed.
  TempDir empty("orvelle-no-python");
  ScopedEnv path("PATH", empty.path().c_str());
  // Removed for this scope: an interpreter chosen on the developer's machine would otherwise be
  // used in spite of the emptied PATH, and the script would run.
  ScopedEnv chosen("ORVELLE_PYTHON3", nullptr);
  const PythonResult r = RunPython({.script = "print(1)"});
  EXPECT_FALSE(r.started);
  EXPECT_FALSE(r.ok());
  const std::string message = PythonSucceeded(r).message();
  EXPECT_NE(message.find("python3 cannot be started"), std::string::npos) << message;
}

TEST(PythonOracle, ChosenInterpreterIsUsedInsteadOfThePath) {
  // The interpreter behind whatever python3 the PATH gives, then the PATH emptied: only the chosen one can run.
  const PythonResult where = RunPython({.script = "import sys\nsys.stdout.write(sys.executable)"});
  // Stops here on failure, because the output is used below as the interpreter's path.
  ASSERT_TRUE(PythonSucceeded(where));
  TempDir empty("orvelle-no-python");
  ScopedEnv path("PATH", empty.path().c_str());
  ScopedEnv chosen("ORVELLE_PYTHON3", where.out.c_str());
  const PythonResult r = RunPython({.script = "import sys\nsys.stdout.write(sys.executable)"});
  ASSERT_TRUE(PythonSucceeded(r));
  EXPECT_EQ(r.out, where.out);
}

TEST(PythonOracle, PythonOutputReturnsOutputAndFailsTheTestOnError) {
  // Takes "arg-" from the argument and "in" from standard input; print adds the newline, giving
  // "arg-in\n".
  EXPECT_EQ(PythonOutput("import sys\nprint(sys.argv[1] + sys.stdin.read())", "in", {"arg-"}), "arg-in\n");
  std::string out;
  // sys.exit with a string writes it to standard error and exits with status 1. The macro absorbs
  // the failure that PythonOutput reports and checks its text, and the output printed before the
  // exit is still returned.
  EXPECT_NONFATAL_FAILURE(out = PythonOutput("import sys\nprint('before')\nsys.exit('stopped here')"),
                          "stopped here");
  EXPECT_EQ(out, "before\n");
}

TEST(PythonOracle, ScriptFileIsReadOrFailsNamingIt) {
  TempDir dir;
  const std::string script = dir / "hello.py";
  {
    std::FILE* f = std::fopen(script.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("print('hello from a file')\n", f);
    // Closing flushes the buffered text; the script has to be on disk before PythonScriptFile is
    // asked for it.
    std::fclose(f);
  }
  EXPECT_EQ(PythonOutput(PythonScriptFile(script)), "hello from a file\n");

  // A quote, blanks, a backslash and non-ASCII letters: the path has to survive being carried
  // inside Python source, or the message checked below would show a different name.
  const std::string missing = dir / "it's missing \\ \xC3\xA4.py";
  // The missing file shows up as an error of the Python run, so it is looked for in the run's
  // standard error.
  const PythonResult r = RunPython({.script = PythonScriptFile(missing)});
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.err.find("cannot read the script " + missing), std::string::npos) << r.err;
}

}  // namespace
}  // namespace orvelle::test_support
