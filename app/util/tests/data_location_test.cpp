/*
 * Checks where the settings file lands and which folders get created on the way. The main test is
 * a table: each row sets the two environment variables and an optional redirection file, calls
 * FindSettingsFileName once and compares the path, then the modes of the folders. The other tests
 * cover folders that exist already, a path blocked by a regular file, and the folder number
 * lookup. PrivateEnv has to come first in a test, because the paths and variables used afterwards
 * build on its temporary root.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/tests/support/recording_seams.h"
#include "app/util/globals.h"
#include "app/util/tests/private_env.h"
#include "platform/rtl/exceptions.h"
#include "platform/testing/scoped_env.h"

namespace orvelle::app {
namespace {

// Binary mode keeps the "\r\n" of the redirection texts byte for byte. The ASSERT leaves only this
// helper, so after a failed write the calling test records the failure and carries on.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  ASSERT_TRUE(out.good()) << path;
}

// A missing path and a path that is no folder both give nullopt. The mask 07777 drops the file
// type bits but keeps setuid, setgid and sticky, so a comparison with 0700 also proves that none
// of those is set.
std::optional<mode_t> FolderMode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return st.st_mode & 07777;
}

// Where the settings file lands, by the environment and the redirection file beside the executable.
TEST(DataLocation, SettingsFileByEnvironmentAndRedirection) {
  // Placeholders in the rows: {data} $XDG_DATA_HOME's test folder, {home} $HOME, {exe} the executable's folder
  // (ends in "/"), {root} the test's root folder.
  struct Case {
    const char* name;
    std::optional<std::string> xdg;        // none: unset; else the value (placeholders allowed)
    std::optional<std::string> home;       // none: unset
    std::string redirect_name;             // "" : no redirection file
    std::string redirect_text;             // its content
    std::string expected;                  // the settings file
    // An empty list skips the mode check, but the folder of the result must still exist.
    std::vector<std::string> private_folders;  // folders made by the call: mode 0700
  };
  const std::string pelmora = "/Pelmora/Orvelle/Orvelle.ini";
  const Case cases[] = {
      {"XDG_DATA_HOME set", "{data}", "{home}", "", "", "{data}" + pelmora,
       {"{data}/Pelmora", "{data}/Pelmora/Orvelle"}},
      {"XDG_DATA_HOME with a trailing slash", "{data}/", "{home}", "", "", "{data}" + pelmora, {}},
      {"XDG_DATA_HOME empty", "", "{home}", "", "", "{home}/.local/share" + pelmora,
       {"{home}/.local", "{home}/.local/share", "{home}/.local/share/Pelmora"}},
      {"XDG_DATA_HOME relative", "rel/data", "{home}", "", "", "{home}/.local/share" + pelmora, {}},
      {"XDG_DATA_HOME unset", std::nullopt, "{home}", "", "", "{home}/.local/share" + pelmora, {}},
      {"no absolute folder at all", std::nullopt, "home", "", "", "{exe}Orvelle.ini", {}},
      {"Pfad.ini with *", "{data}", "{home}", "Pfad.ini", "[Pfad]\r\nIni=*\r\n", "{exe}Orvelle.ini", {}},
      {"Pfad.ini with *\\Daten", "{data}", "{home}", "Pfad.ini", "[Pfad]\r\nIni=*\\Daten\r\n",
       "{exe}Daten/Orvelle.ini", {"{exe}Daten"}},
      {"pfad.INI with */Daten/", "{data}", "{home}", "pfad.INI", "[pfad]\nini=*/Daten/\n", "{exe}Daten/Orvelle.ini",
       {"{exe}Daten"}},
      {"Pfad.ini with an absolute folder", "{data}", "{home}", "Pfad.ini", "[Pfad]\nIni={root}\\elsewhere\\deep\n",
       "{root}/elsewhere/deep/Orvelle.ini", {"{root}/elsewhere", "{root}/elsewhere/deep"}},
      {"Pfad.ini without the key", "{data}", "{home}", "Pfad.ini", "[Pfad]\nOther=*\n", "{data}" + pelmora, {}},
      {"a data folder below a regular file", "{root}/file/data", "{home}", "", "", "{exe}Orvelle.ini", {}},
      {"Pfad.ini naming a folder below a regular file", "{data}", "{home}", "Pfad.ini", "[Pfad]\nIni=*file/x\n",
       "{exe}Orvelle.ini", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets a fresh root, so a folder made by an earlier row can't satisfy the checks of a
    // later one.
    testing::PrivateEnv env;
    const std::string exe = env.File("exe") + "/";
    ASSERT_EQ(::mkdir(exe.c_str(), 0755), 0);
    WriteFile(env.File("file"), "a regular file\n");
    // This file blocks the redirection "*file/x": with the "*" replaced it names a folder below a
    // regular file, which cannot be created, so the fallback beside the executable is expected.
    WriteFile(exe + "file", "a regular file\n");
    auto expand = [&](std::string text) {
      for (const auto& [key, value] : {std::pair<std::string, std::string>{"{data}", env.Data()},
                                       {"{home}", env.Home()}, {"{exe}", exe}, {"{root}", env.Root()}}) {
        // Replaces each occurrence of the key, searching from the start again after every
        // replacement. It ends because no value contains its own placeholder.
        for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
      }
      return text;
    };
    // A null pointer stands for an unset variable, which differs from the row with an empty value.
    // Both objects are declared after `env` and so are destroyed before it, which puts the
    // variables back in reverse order.
    test_support::ScopedEnv xdg("XDG_DATA_HOME", c.xdg ? expand(*c.xdg).c_str() : nullptr);
    test_support::ScopedEnv home("HOME", c.home ? expand(*c.home).c_str() : nullptr);
    if (!c.redirect_name.empty()) WriteFile(exe + c.redirect_name, expand(c.redirect_text));
    testing::FixedEnvironment environment;
    environment.executable_folder = exe;

    const std::string settings_file = FindSettingsFileName(environment);
    EXPECT_EQ(settings_file, expand(c.expected));
    const std::string folder = settings_file.substr(0, settings_file.find_last_of('/'));
    // Holds for the fallback rows too, where the folder is the executable's own, made above.
    EXPECT_TRUE(FolderMode(folder).has_value()) << folder;
    for (const std::string& made : c.private_folders) {
      EXPECT_EQ(FolderMode(expand(made)), std::optional<mode_t>(0700)) << made;
    }
  }
}

TEST(DataLocation, ExistingFoldersKeepTheirMode) {
  testing::PrivateEnv env;
  ASSERT_EQ(::mkdir((env.Data() + "/Pelmora").c_str(), 0755), 0);
  // mkdir's mode is narrowed by the umask, so chmod sets 0755 exactly. With a umask of 077 the
  // folder would otherwise start at 0700 and the test could not tell a kept mode from a changed
  // one.
  ASSERT_EQ(::chmod((env.Data() + "/Pelmora").c_str(), 0755), 0);
  testing::FixedEnvironment environment;
  environment.executable_folder = env.File("exe") + "/";
  EXPECT_EQ(FindSettingsFileName(environment), env.Data() + "/Pelmora/Orvelle/Orvelle.ini");
  EXPECT_EQ(FolderMode(env.Data() + "/Pelmora"), std::optional<mode_t>(0755));
  EXPECT_EQ(FolderMode(env.Data() + "/Pelmora/Orvelle"), std::optional<mode_t>(0700));
  EXPECT_EQ(FolderMode(env.Data()), std::optional<mode_t>(0755));
}

TEST(DataLocation, ForcePrivateFoldersRaisesThroughARegularFile) {
  testing::PrivateEnv env;
  WriteFile(env.File("plain"), "x");
  try {
    ForcePrivateFolders(env.File("plain") + "/sub/folder");
    // Reached only when nothing was thrown; without it the test would pass silently.
    FAIL() << "no exception";
  } catch (const rtl::EOSError& e) {
    EXPECT_EQ(e.ErrorCode(), ENOTDIR);
    EXPECT_NE(e.Message().find(env.File("plain")), std::string::npos) << e.Message();
  }
  // The trailing slash must not matter, and the missing parents "a" and "a/b" are made along the
  // way.
  ForcePrivateFolders(env.File("a/b/c") + "/");
  EXPECT_EQ(FolderMode(env.File("a/b/c")), std::optional<mode_t>(0700));
  EXPECT_NO_THROW(ForcePrivateFolders(""));
}

TEST(DataLocation, SpecialFolderKnowsOnlyTheApplicationData) {
  testing::PrivateEnv env;
  testing::FixedEnvironment environment;
  EXPECT_EQ(GetSpecialFolder(kCsidlAppData, environment), env.Data());
  EXPECT_EQ(GetSpecialFolder(5, environment), "");
  // An empty XDG_DATA_HOME counts as unset, so HOME is used, and its trailing slash must not lead
  // to "//" before ".local".
  environment.variables = {{"XDG_DATA_HOME", ""}, {"HOME", "/home/anna/"}};
  EXPECT_EQ(GetSpecialFolder(kCsidlAppData, environment), "/home/anna/.local/share");
}

}  // namespace
}  // namespace orvelle::app
