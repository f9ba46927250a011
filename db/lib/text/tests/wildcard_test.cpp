// SQL LIKE and name masks: the listed cases, and random patterns checked against Python's sqlite3 (LIKE with
// case_sensitive_like) and fnmatch.fnmatchcase as independent references.
#include "db/lib/text/wildcard.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "db/lib/os/file_mask.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::db {
namespace {

TEST(Wildcard, StrLikeCases) {
  struct Case { uint32_t locale; std::string text, pattern; std::string escape; bool expected; };
  const Case cases[] = {
      {0, "a", "a%", "", true},
      {0, "abc", "a%", "", true},
      {0, "abc", "%b%", "", true},
      {0, "abc", "a_c", "", true},
      {0, "ac", "a_c", "", false},
      {0, "a%b", "a\\%b", "\\", true},
      {0, "axb", "a\\%b", "\\", false},
      {0, "a_b", "a\\_b", "\\", true},
      {0, "axb", "a\\_b", "\\", false},
      {0, "", "", "", true},
      {0, "a", "", "", false},
      {0, "", "%", "", true},
      {0, "", "_", "", false},
      {0, "a", "a%%", "", true},       // Mended: two trailing "%" after the text is used up.
      {0, "", "%%", "", true},
      {0, "ab", "a%%b", "", true},
      {0, "abcbd", "%b_", "", true},
      {0, "abcbdx", "%b_", "", false},
      {0, "mississippi", "%iss%ppi", "", true},
      {0, "ABC", "abc", "", false},    // Locale 0 compares bytes.
      {0, "\xC3\xA4x", "_x", "", true},  // "_" is one character (ä is two bytes).
      {0, "\xC3\xA4", "__", "", false},
      {0x0407, "M\xC3\xBCller", "Muller", "", true},   // Accent-blind with a locale...
      {0x0407, "MULLER", "muller", "", false},         // ...but case-sensitive.
      {0x0407, "Stra\xC3\x9F" "e", "Stra_e", "", true},
      {0, "100%", "100!%", "!", true},
      {0, "a!", "a!", "!", true},     // A trailing escape stands for itself.
      {0, "aa", "a%%", "%", false},   // With "%" as the escape, "%%" is a literal "%".
      {0, "a%", "a%%", "%", true},
      {0, "abc", "a%", "%", false},   // A trailing escape that is itself a wildcard is still literal...
      {0, "a%", "a%", "%", true},
      {0, "a", "a%", "%", false},
      {0, "ab", "a_", "_", false},
      {0, "a_", "a_", "_", true},     // ...and stands for itself.
      {0, "50%", "50\xC3\xA4%", "\xC3\xA4", true},     // The escape is one UTF-8 character...
      {0, "50x", "50\xC3\xA4%", "\xC3\xA4", false},
      {0, "a_b", "a\xC3\xA4_b", "\xC3\xA4z", true},    // ...the first of the escape text.
      {0, "a\xC3\xA4", "a\xC3\xA4", "\xC3\xA4", true},  // A trailing escape stands for itself.
      {0, "\xC3\xA4" "b", "\xC3\xA4%", "\xC3", true},   // A lone lead byte is not the start of a longer one.
  };
  for (const Case& c : cases)
    EXPECT_EQ(StrLike(c.locale, c.text, c.pattern, c.escape), c.expected)
        << "'" << c.text << "' LIKE '" << c.pattern << "'";
}

TEST(Wildcard, FileMaskCases) {
  struct Case { std::string text, mask; bool sql; std::string escape; bool cs; bool expected; };
  const Case cases[] = {
      {"a", "a*", false, "", false, true},
      {"abc", "a*", false, "", false, true},
      {"abc", "*c", false, "", false, true},
      {"abd", "a*c", false, "", false, false},
      {"a", "a**", false, "", false, true},   // Mended: two trailing wildcards after the text is used up.
      {"", "**", false, "", false, true},
      {"", "*", false, "", false, true},
      {"", "", false, "", false, true},
      {"a", "", false, "", false, false},
      {"a%", "a%", false, "", false, true},   // "%" and "_" are literal in file mode...
      {"ab", "a%", false, "", false, false},
      {"ab", "a_", false, "", false, false},
      {"a?", "a?", false, "", false, true},   // ...and so is "?".
      {"ab", "a?", false, "", false, false},
      {"ADMIN", "ad*", false, "", false, true},  // Without case unless asked.
      {"ADMIN", "ad*", false, "", true, false},
      {"\xC3\x84RGER", "\xC3\xA4*", false, "", false, true},
      {"abc", "a%", true, "", false, true},
      {"abc", "a_c", true, "", false, true},
      {"a*", "a*", true, "", false, true},    // "*" is literal in SQL mode.
      {"ab", "a*", true, "", false, false},
      {"a*b", "a\\*b", false, "\\", false, true},
      {"axb", "a\\*b", false, "\\", false, false},
      {"192.168.0.7", "192.168.*", false, "", false, true},
      {"10.0.0.1", "192.168.*", false, "", false, false},
      {"abc", "a*", false, "*", true, false},  // A trailing escape stands for itself, even a wildcard.
      {"a*", "a*", false, "*", true, true},
      {"abc", "a%", true, "%", false, false},
      {"a%", "a%", true, "%", false, true},
      {"a\\", "a\\", false, "\\", false, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchWildcardMask(c.text, c.mask, c.sql, c.escape, c.cs), c.expected)
        << "'" << c.text << "' mask '" << c.mask << "' sql " << c.sql;
}

// Runs python3 over the cases "text\tpattern", one a line on its standard input, and reads one 0/1 per line.
std::vector<int> PythonAnswers(const std::vector<std::pair<std::string, std::string>>& cases,
                               const std::string& script) {
  std::string input;
  for (const auto& [t, p] : cases) input += t + '\t' + p + '\n';
  std::vector<int> answers;
  for (const char c : test_support::PythonOutput(script, input))
    if (c == '0' || c == '1') answers.push_back(c - '0');
  return answers;
}

std::string RandomText(std::mt19937& rng, const std::string& alphabet, int max_length) {
  std::uniform_int_distribution<int> length(0, max_length);
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::string s;
  for (int n = length(rng); n > 0; --n) s += alphabet[pick(rng)];
  return s;
}

TEST(Wildcard, StrLikeAgreesWithSqlite) {
  std::mt19937 rng(4711);
  std::vector<std::pair<std::string, std::string>> cases;
  for (int i = 0; i < 3000; ++i) cases.emplace_back(RandomText(rng, "ab", 7), RandomText(rng, "ab%_!", 6));
  const std::string script =
      "import sqlite3,sys\n"
      "c=sqlite3.connect(\":memory:\")\n"
      "c.execute(\"PRAGMA case_sensitive_like=ON\")\n"
      "for line in sys.stdin:\n"
      "  t,p=line.rstrip(\"\\n\").split(\"\\t\")\n"
      "  if p.endswith(\"!\") and (len(p)-len(p.rstrip(\"!\")))%2==1: p=p+\"!\"\n"
      "  print(c.execute(\"SELECT ? LIKE ? ESCAPE ?\",(t,p,\"!\")).fetchone()[0])\n";
  const std::vector<int> answers = PythonAnswers(cases, script);
  ASSERT_EQ(answers.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(StrLike(0, cases[i].first, cases[i].second, "!"), answers[i] == 1)
        << "'" << cases[i].first << "' LIKE '" << cases[i].second << "' ESCAPE '!'";
}

TEST(Wildcard, FileMaskAgreesWithFnmatch) {
  std::mt19937 rng(815);
  std::vector<std::pair<std::string, std::string>> cases;
  for (int i = 0; i < 3000; ++i) cases.emplace_back(RandomText(rng, "abc", 7), RandomText(rng, "abc**", 6));
  const std::string script =
      "import fnmatch,sys\n"
      "for line in sys.stdin:\n"
      "  t,p=line.rstrip(\"\\n\").split(\"\\t\")\n"
      "  print(1 if fnmatch.fnmatchcase(t,p) else 0)\n";
  const std::vector<int> answers = PythonAnswers(cases, script);
  ASSERT_EQ(answers.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(MatchWildcardMask(cases[i].first, cases[i].second, false, "", true), answers[i] == 1)
        << "'" << cases[i].first << "' mask '" << cases[i].second << "'";
}

}  // namespace
}  // namespace orvelle::db
