/*
 * Tests the general helpers one by one, mostly with tables of input and expected result whose rows
 * sit on the boundaries. Pure functions are called directly. The hourglass and the temporary
 * folder go through test seams, so that cursor changes can be recorded and variables controlled.
 * The identifier test hands its results to Python's uuid module as an independent judge. Tests
 * share no state; those that depend on the environment change it through scoped objects that
 * restore it.
 */
#include "app/util/globals.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/tests/support/recording_seams.h"
#include "app/util/command_line.h"
#include "app/util/tests/private_env.h"
#include "platform/testing/python_oracle.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/text.h"
#include "platform/testing/scoped_env.h"

namespace orvelle::app {
namespace {

// Parts are counted from 1 and empty parts count too: "a;;b" splits into "a", "" and "b", so part
// 3 is "b". An empty result therefore means either an empty part or one that does not exist, as
// with part 3 of "Artikel (Title)".
TEST(Globals, GetDelimitedPartSplitsFieldListItems) {
  struct Case {
    std::string_view text;
    char separator;
    int n;
    std::string_view expected;
  };
  const Case cases[] = {
      {"Artikel (Title)", '(', 1, "Artikel "},
      {"Artikel (Title)", '(', 2, "Title)"},
      {"Artikel (Title)", '(', 3, ""},
      {"Artikel (Title)", '(', 0, ""},
      {"Artikel (Title)", '(', -1, ""},
      {"Artikel", '(', 2, ""},
      {"a(b(c", '(', 2, "b"},
      {"a(b(c", '(', 3, "c"},
      {"(", '(', 2, ""},
      {"", '(', 1, ""},
      {"a;;b", ';', 2, ""},
      {"a;;b", ';', 3, "b"},
  };
  for (const Case& c : cases) {
    // The view is copied into a string because string_view has no operator+ for joining the trace
    // text.
    SCOPED_TRACE(std::string(c.text) + " #" + std::to_string(c.n));
    EXPECT_EQ(GetDelimitedPart(c.text, c.separator, c.n), c.expected);
  }
}

// Only "/" counts as an ending: "a\" still gets a slash and becomes "a\/". Empty text stays empty,
// since a lone "/" would turn it into the root folder.
TEST(Globals, AddBackslashAppendsOneSlash) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""}, {"/", "/"}, {"/tmp", "/tmp/"}, {"/tmp/", "/tmp/"}, {"Daten", "Daten/"}, {"a\\", "a\\/"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(AddBackslash(text), expected) << text;
}

// Codes up to 32 without a text of their own, such as 1 and 31, share a general message that
// carries the number. 32 is the last code with a text, and 33 already gives "".
TEST(Globals, ShellExecuteErrorTextTable) {
  const std::pair<int, std::string_view> cases[] = {
      {0, "Zuwenig Speicher, ausführbare Datei war zerstört, Relokationswerte waren ungültig"},
      {2, "Datei wurde nicht gefunden."},
      {3, "Verzeichnis wurde nicht gefunden."},
      {11, "Ungültige ausführbare Datei. Entweder keine Windows-Anwendung oder Fehler in der EXE-Datei."},
      {19, "Versuch, eine komprimierte ausführbare Datei zu laden.\r"
           "Die Datei muss dekomprimiert werden, bevor sie geladen werden kann."},
      {1, "Ein Unbekannter Fehler ist aufgetreten. (1)"},
      {31, "Ein Unbekannter Fehler ist aufgetreten. (31)"},
      {32, "Ein Unbekannter Fehler ist aufgetreten. (32)"},
      {33, ""},
      {1000, ""},
  };
  for (const auto& [code, expected] : cases) EXPECT_EQ(ShellExecuteErrorText(code), expected) << code;
}

// One leading "/", "-" or "\" is skipped, then the name must match the start of the argument
// without regard to case. So "STARTUP" and "start.csv" match START, while "--start" fails because
// a "-" is left after the first one is skipped.
TEST(Globals, HasCommandLineSwitchIsAPrefixMatch) {
  struct Case {
    std::vector<std::string> arguments;
    std::string_view name;
    bool expected;
  };
  const Case cases[] = {
      {{"/start"}, "START", true},
      {{"-START"}, "START", true},
      {{"\\Start"}, "START", true},
      {{"STARTUP"}, "START", true},
      {{"start.csv"}, "START", true},
      {{"-platform"}, "START", false},
      {{"--start"}, "START", false},
      {{"x/start"}, "START", false},
      {{}, "START", false},
      {{"/exit"}, "EXIT", true},
      {{"EXITNOW"}, "EXIT", true},
      {{"/exit"}, "START", false},
      {{"-platform", "offscreen", "-START", "/exit"}, "START", true},
      {{"-platform", "offscreen", "-START", "/exit"}, "EXIT", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments) + " " + std::string(c.name));
    EXPECT_EQ(HasCommandLineSwitch(c.arguments, c.name), c.expected);
  }
}

TEST(Globals, NewGuidStringIsAVersion4GuidInBraces) {
  // The identifiers are gathered one per line, so a single Python process checks all of them.
  std::string input;
  std::vector<std::string> guids;
  for (int i = 0; i < 16; ++i) {
    guids.push_back(NewGuidString());
    input += guids.back() + "\n";
  }
  for (const std::string& guid : guids) {
    // A wrong length stops the test here, before front() and back() look at the text.
    ASSERT_EQ(guid.size(), 38u) << guid;
    EXPECT_EQ(guid.front(), '{');
    EXPECT_EQ(guid.back(), '}');
    EXPECT_EQ(guid, rtl::UpperCaseAscii(guid));
  }
  // Python's uuid parses each (braces allowed) and reads version 4 of the RFC 4122 variant; all differ.
  const std::string out = test_support::PythonOutput(R"(import sys, uuid
seen = set()
for line in sys.stdin.read().split():
    u = uuid.UUID(line)
    assert line == '{' + str(u).upper() + '}', line
    assert u.version == 4 and u.variant == uuid.RFC_4122, line
    seen.add(u)
print(len(seen))
)",
                                                      input);
  // The set holds only distinct values, so 16 proves that no identifier repeats. A failed assert
  // in the script would end it before the print.
  EXPECT_EQ(out, "16\n");
}

TEST(Globals, VersionAndTemporaryFolder) {
  testing::PrivateEnv env;
  EXPECT_EQ(GetVersionInfoValue("ProductVersion"), "1.0");
  EXPECT_EQ(GetVersionInfoValue("FileVersion"), "Undefiniert");

  struct Case {
    std::optional<std::string> tmpdir;  // none: unset
    std::string expected;
  };
  const Case cases[] = {
      {env.Tmp(), env.Tmp()},
      {env.Tmp() + "/", env.Tmp()},
      {"relative/tmp", "/tmp"},
      {"", "/tmp"},
      {std::nullopt, "/tmp"},
  };
  testing::FixedEnvironment environment;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tmpdir.value_or("(unset)"));
    // The variable is set in the process for the form without a parameter. The seam form must give
    // the same result for every row.
    test_support::ScopedEnv tmpdir("TMPDIR", c.tmpdir ? c.tmpdir->c_str() : nullptr);
    EXPECT_EQ(GetTempDir(), c.expected);
    EXPECT_EQ(GetTempDir(environment), c.expected);
  }
}

TEST(Globals, MillisecondsBetweenComparesWholeMilliseconds) {
  // The reference time is the `to` argument in every row; only `from` varies.
  const rtl::TDateTime now = rtl::EncodeDateTime(2024, 5, 3, 14, 5, 9, 0);
  struct Case {
    const char* name;
    rtl::TDateTime from;
    std::int64_t expected;
  };
  // Two ways of writing the same distance must agree: now - 7.0 and the encoded date both give 7 *
  // 86400000 = 604800000. The last row has a negative day number, whose fraction still counts
  // forward from midnight: -1.25 is one day before day 0, at 06:00, which is 86400000 - 21600000 =
  // 64800000 ms before day 0. Plain subtraction would take it as 1.25 days before.
  const Case cases[] = {
      {"exactly 7 days as a day difference", now - 7.0, 7 * 86400000LL},
      {"exactly 7 days encoded", rtl::EncodeDateTime(2024, 4, 26, 14, 5, 9, 0), 7 * 86400000LL},
      {"7 days and 1 ms", rtl::IncMilliSecond(now - 7.0, -1), 7 * 86400000LL + 1},
      {"exactly 2 minutes as a fraction", now - 2.0 / 1440.0, 120000},
      {"exactly 2 minutes encoded", rtl::EncodeDateTime(2024, 5, 3, 14, 3, 9, 0), 120000},
      {"1 ms less than 2 minutes", rtl::EncodeDateTime(2024, 5, 3, 14, 3, 9, 1), 119999},
      {"later", now + 1.0 / 86400.0, -1000},
      {"before 1899-12-30 (29th, 06:00)", -1.25, rtl::DateTimeToLinearMs(now) + 86400000LL - 21600000LL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MillisecondsBetween(c.from, now), c.expected);
  }
}

TEST(Globals, HourglassIsAState) {
  testing::RecordingCursor cursor;
  ShowHourglass(cursor);
  // Shown twice but hidden once: the single Hide must clear it, which a nesting counter would not
  // do.
  ShowHourglass(cursor);
  EXPECT_TRUE(cursor.hourglass);
  HideHourglass(cursor);
  EXPECT_FALSE(cursor.hourglass);
  try {
    ScopedHourglass hourglass(cursor);
    EXPECT_TRUE(cursor.hourglass);
    // The throw leaves the scope by unwinding, so only the destructor can have cleared the
    // hourglass afterwards.
    throw std::runtime_error("raised");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(cursor.hourglass);
  // The second true shows that a repeated Show still reaches the cursor. The last pair comes from
  // the scoped object.
  EXPECT_EQ(cursor.changes, (std::vector<bool>{true, true, false, true, false}));
}

}  // namespace
}  // namespace orvelle::app
