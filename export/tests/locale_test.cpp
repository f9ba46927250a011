// The engine's texts and the file-name validator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/file_name_validator.h"
#include "export/tabula_locale.h"

namespace orvelle::tabula {
namespace {

// Checks the built-in German texts of the export engine, the handler that can replace them, and
// the rules by which a result file name is split and judged. The text half works on one shared
// locale object, so the handler installed midway is taken off again before the later lookups. The
// validator half runs a table of whole names first and then asks about single characters.
TEST(LocaleTest, BuiltInTextsAndTheHandler) {
  TTabulaLocale& locale = GetExportLocale();
  EXPECT_EQ(&locale, &GetExportLocale());
  struct Case {
    std::int32_t id;
    const char* text;
  };
  const Case cases[] = {
      {34014, "Export-Datenquelle (%s) ist nicht zugewiesen"},
      {34016, "Export-Datenquelle (%s) ist geschlossen"},
      {34017, "Export-Datenquelle (%s) ist leer"},
      {34025, "Verzeichnis \"%s\" nicht gefunden und nicht erstellbar"},
      {34908, "Der Name der Ergebnisdatei ist ungultig"},
      {1, ""},
      {34015, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(locale.LoadStr(c.id), c.text) << c.id;

  locale.OnLocalize = [](std::int32_t id, std::string& result) {
    if (id == 34908) result = "Invalid result file name";
    if (id == 1) result = std::string(2000, 'x');
  };
  // The handler fills in only the ids it knows. For 34016 it leaves the result alone, and the
  // built-in text stands.
  EXPECT_EQ(locale.LoadStr(34908), "Invalid result file name");
  EXPECT_EQ(locale.LoadStr(34016), "Export-Datenquelle (%s) ist geschlossen");
  // A handler's text is cut: of the 2000 characters 1023 remain.
  EXPECT_EQ(locale.LoadStr(1).size(), 1023u);
  locale.OnLocalize = nullptr;

  locale.LoadDll("/no/such/library.so");
  EXPECT_FALSE(locale.Loaded());
  locale.UnloadDll();
  EXPECT_EQ(locale.LoadStr(34908), "Der Name der Ergebnisdatei ist ungultig");
}

TEST(FileNameValidatorTest, PartsAndCharacters) {
  TTabulaFileNameValidator v;
  EXPECT_EQ(v.GetFilePath("/out/a.csv"), "/out/");
  EXPECT_EQ(v.GetFileName("/out/a.csv"), "a.csv");
  // Without a separator the path is the whole name, not an empty string.
  EXPECT_EQ(v.GetFilePath("a.csv"), "a.csv");
  EXPECT_EQ(v.GetFileName("dir\\a.csv"), "a.csv");
  struct Case {
    std::string name;
    bool valid;
  };
  // The last slash or backslash parts folder from name. A colon or asterisk is refused in the name
  // but accepted in the folder, while "<" and control characters are refused in both.
  const std::vector<Case> cases = {
      {"/out/a|b.csv", false}, {"/o<ut/a.csv", false}, {"/out/a.b.csv", true}, {"x:y.csv", false},
      {"/out:x/x.csv", true},  {"/out/a*.csv", false}, {"/o*ut/a.csv", true},  {"", true},
      {std::string("/o\x1Fut/a.csv"), false},          {"/ä/ü€.csv", true},    {"/out/a\\b.csv", true},
  };
  for (const Case& c : cases) EXPECT_EQ(v.IsValidFileName(c.name), c.valid) << c.name;
  EXPECT_FALSE(TTabulaFileNameValidator::IsCharInSortedSet(U'a', {}));
  // The probes hit both ends of the set, a gap inside it ("=" is 61, between 60 and 124) and a
  // value past its end.
  EXPECT_FALSE(TTabulaFileNameValidator::IsCharInSortedSet(U'~', {U'"', U'<', U'|'}));
  EXPECT_TRUE(TTabulaFileNameValidator::IsCharInSortedSet(U'"', {U'"', U'<', U'|'}));
  EXPECT_TRUE(TTabulaFileNameValidator::IsCharInSortedSet(U'|', {U'"', U'<', U'|'}));
  EXPECT_FALSE(TTabulaFileNameValidator::IsCharInSortedSet(U'=', {U'"', U'<', U'|'}));
  EXPECT_FALSE(v.IsValidPathChar(0));
  EXPECT_TRUE(v.IsValidPathChar(U':'));
  EXPECT_FALSE(v.IsValidFileNameChar(U':'));
}

}  // namespace
}  // namespace orvelle::tabula
