/*
 * Checks which program and arguments OpenDocument, PrintDocument, OpenUrl and OpenFolder hand to
 * the installed launcher, and that SpawnLauncher can start real programs. The table tests install
 * a fresh recording launcher for each case, call one function and compare its result and the
 * recorded argument list. Nothing is opened or printed by them. The last two tests use real
 * SpawnLauncher objects.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/desktop/launcher.h"
#include "platform/desktop/shell.h"

namespace orvelle::desktop {
namespace {

// Records every argument list instead of starting a program.
class PrintLauncher : public Launcher {
 public:
  explicit PrintLauncher(bool lp_installed) : lp_installed_(lp_installed) {}
  int Spawn(const std::vector<std::string>& argv) override {
    started.push_back(argv);
    return 0;
  }
  // Only "lp" can be missing; every other name counts as installed, so the flag affects nothing
  // but printing.
  bool IsAvailable(const std::string& program) override { return program != "lp" || lp_installed_; }
  std::vector<std::vector<std::string>> started;

 private:
  bool lp_installed_;
};

class ShellTest : public ::testing::Test {
 protected:
  // The caller gets a plain pointer for reading the records, while SetLauncher owns the object.
  // The pointer must not be used after the next Install or TearDown.
  PrintLauncher* Install(bool lp_installed) {
    auto launcher = std::make_unique<PrintLauncher>(lp_installed);
    PrintLauncher* raw = launcher.get();
    SetLauncher(std::move(launcher));
    return raw;
  }
  void TearDown() override { SetLauncher(nullptr); }
};

TEST_F(ShellTest, VerbsPassTheNameAsOneArgumentWithoutShell) {
  struct Case {
    bool print;
    bool lp_installed;
    std::string path;
    bool expected_result;
    std::vector<std::string> expected_argv;  // empty: nothing started
  };
  // A name that starts with "-" would be read as an option. xdg-open gets it with "./" in front,
  // so "-n5.csv" becomes "./-n5.csv", while lp gets "--" before the unchanged name. Shell
  // characters such as ";" stay as they are because no shell reads them. Without lp, printing
  // returns false and starts nothing.
  const std::vector<Case> cases = {
      {false, true, "/tmp/a b.csv", true, {"xdg-open", "/tmp/a b.csv"}},
      {false, true, "/tmp/x;rm -rf ~.csv", true, {"xdg-open", "/tmp/x;rm -rf ~.csv"}},
      {false, true, "", false, {}},
      {false, true, "-n5.csv", true, {"xdg-open", "./-n5.csv"}},
      {false, true, "--help", true, {"xdg-open", "./--help"}},
      {true, true, "-n5.csv", true, {"lp", "--", "-n5.csv"}},
      {true, false, "/tmp/a.csv", false, {}},
      {true, true, "", false, {}},
  };
  for (const Case& c : cases) {
    PrintLauncher* launcher = Install(c.lp_installed);
    const bool result = c.print ? PrintDocument(c.path) : OpenDocument(c.path);
    EXPECT_EQ(result, c.expected_result) << c.path;
    if (c.expected_argv.empty()) {
      EXPECT_TRUE(launcher->started.empty()) << c.path;
    } else {
      // The size is asserted first because reading element 0 of an empty list is undefined.
      ASSERT_EQ(launcher->started.size(), 1u) << c.path;
      EXPECT_EQ(launcher->started[0], c.expected_argv);
    }
  }
}

TEST_F(ShellTest, UrlsAndFoldersOpenWithXdgOpenAsOneArgument) {
  enum class Verb { Url, Folder };
  struct Case {
    Verb verb;
    std::string text;
    bool expected_result;
    std::vector<std::string> expected_argv;  // empty: nothing started
  };
  // A URL that starts with "-" is refused, while a folder gets "./" in front: that prefix keeps
  // the meaning of a relative path but would turn a URL into a file name.
  const std::vector<Case> cases = {
      {Verb::Url, "https://pelmora.example/datenschutz.html", true,
       {"xdg-open", "https://pelmora.example/datenschutz.html"}},
      {Verb::Url, "mailto:info@pelmora.example?subject=Orvelle%201.0", true,
       {"xdg-open", "mailto:info@pelmora.example?subject=Orvelle%201.0"}},
      {Verb::Url, "https://a.example/x y;$(id)", true, {"xdg-open", "https://a.example/x y;$(id)"}},
      {Verb::Url, "--help", false, {}},
      {Verb::Url, "", false, {}},
      {Verb::Folder, "/home/anna/.local/share/Pelmora/Orvelle/", true,
       {"xdg-open", "/home/anna/.local/share/Pelmora/Orvelle/"}},
      {Verb::Folder, "/tmp/Ordner mit Leerzeichen", true, {"xdg-open", "/tmp/Ordner mit Leerzeichen"}},
      {Verb::Folder, "-Daten", true, {"xdg-open", "./-Daten"}},
      {Verb::Folder, "", false, {}},
  };
  for (const Case& c : cases) {
    PrintLauncher* launcher = Install(true);
    const bool result = c.verb == Verb::Url ? OpenUrl(c.text) : OpenFolder(c.text);
    EXPECT_EQ(result, c.expected_result) << c.text;
    if (c.expected_argv.empty()) {
      EXPECT_TRUE(launcher->started.empty()) << c.text;
    } else {
      ASSERT_EQ(launcher->started.size(), 1u) << c.text;
      EXPECT_EQ(launcher->started[0], c.expected_argv);
    }
  }
}

TEST(SpawnLauncherTest, StartsRealProgramsAndRefusesMissingOnes) {
  SpawnLauncher launcher;
  // A bare name has to be searched for in PATH, while a name with a slash is a path already; both
  // forms must work.
  EXPECT_TRUE(launcher.IsAvailable("sh"));
  EXPECT_TRUE(launcher.IsAvailable("/bin/sh"));
  EXPECT_FALSE(launcher.IsAvailable("orvelle-no-such-program"));
  EXPECT_FALSE(launcher.IsAvailable(""));
  EXPECT_TRUE(launcher.Start({"true"}));
  EXPECT_FALSE(launcher.Start({"orvelle-no-such-program", "x"}));
  // An empty list has no program name and must be refused instead of being read at element 0.
  EXPECT_FALSE(launcher.Start({}));
}

TEST(SpawnLauncherTest, SetLauncherReturnsThePreviousOne) {
  auto previous = SetLauncher(std::make_unique<SpawnLauncher>());
  // The test has installed nothing before this call, yet a previous launcher is expected, so
  // callers can rely on getting one back.
  ASSERT_NE(previous, nullptr);
  // Passing null takes the launcher set above out again, so this test leaves none of its own
  // behind.
  auto mine = SetLauncher(nullptr);
  EXPECT_NE(mine, nullptr);
}

}  // namespace
}  // namespace orvelle::desktop
