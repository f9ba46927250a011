/*
 * Narrows a GoogleTest run to the tests defined in one source file. TakeTestFileOption takes the
 * file name from the command line; SelectTestsOfFile compares it with the file of each registered
 * test, checks the matches against the current filter and stores the surviving names as the new
 * filter. That has to happen before the tests run.
 */
#include "platform/testing/test_file_selection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace orvelle::test_support {
namespace {

bool MatchesPattern(std::string_view text, std::string_view pattern) {
  // Greedy wildcard match with one back-tracking point, as for file names.
  size_t t = 0, p = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++t, ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      // The star first matches nothing; `mark` is where the text after it begins.
      star = p++, mark = t;
    } else if (star != std::string_view::npos) {
      // On a mismatch the last star takes one more character. For "aab" against "*ab", 'b' fails
      // at the second 'a', so matching resumes from there and succeeds.
      p = star + 1, t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool MatchesAnyPattern(std::string_view text, std::string_view patterns) {
  while (true) {
    const size_t colon = patterns.find(':');
    // Without a colon, substr takes all that is left, so the last pattern is tested too.
    if (MatchesPattern(text, patterns.substr(0, colon))) return true;
    if (colon == std::string_view::npos) return false;
    patterns.remove_prefix(colon + 1);
  }
}

}  // namespace

std::string_view SourceFileName(const char* path) {
  const std::string_view text = path != nullptr ? path : "";
  const size_t slash = text.find_last_of('/');
  return slash == std::string_view::npos ? text : text.substr(slash + 1);
}

std::string TakeTestFileOption(int& argc, char** argv) {
  std::string file_name;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.starts_with(kTestFileOption)) {
      // When the option is repeated, the last one wins; without it the result is empty.
      file_name = argument.substr(kTestFileOption.size());
    } else {
      argv[kept++] = argv[i];
    }
  }
  // Keeps argv ending in a null pointer: one option among four entries leaves argc 3 and argv[3]
  // null.
  if (kept < argc) argv[kept] = nullptr;
  argc = kept;
  return file_name;
}

bool MatchesTestFilter(std::string_view full_name, std::string_view filter) {
  // "A.*-A.Slow" splits into "A.*" to keep and "A.Slow" to drop, and dropping wins. "-A.Slow" has
  // an empty first part, which stands for every test.
  const size_t dash = filter.find('-');
  std::string_view positive = filter.substr(0, dash);
  if (positive.empty()) positive = "*";
  if (!MatchesAnyPattern(full_name, positive)) return false;
  return dash == std::string_view::npos || !MatchesAnyPattern(full_name, filter.substr(dash + 1));
}

bool SelectTestsOfFile(std::string_view file_name) {
  const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
  const std::string current = GTEST_FLAG_GET(filter);
  std::string selection;
  bool found = false;
  for (int s = 0; s < unit.total_test_suite_count(); ++s) {
    const testing::TestSuite& suite = *unit.GetTestSuite(s);
    std::vector<std::string> chosen;
    for (int t = 0; t < suite.total_test_count(); ++t) {
      const testing::TestInfo& info = *suite.GetTestInfo(t);
      if (SourceFileName(info.file()) != file_name) continue;
      found = true;
      std::string full_name = std::string(suite.name()) + "." + info.name();
      if (MatchesTestFilter(full_name, current)) chosen.push_back(std::move(full_name));
    }
    // A suite that lies wholly in the file is named once: a parameterised suite can hold thousands of tests.
    if (static_cast<int>(chosen.size()) == suite.total_test_count()) {
      chosen.assign(1, std::string(suite.name()) + ".*");
    }
    for (const std::string& name : chosen) {
      if (!selection.empty()) selection += ':';
      selection += name;
    }
  }
  // No test comes from this file, so the filter stays as it was and the caller is told.
  if (!found) return false;
  // Nothing of the file passes the current filter: a filter that keeps no test.
  GTEST_FLAG_SET(filter, selection.empty() ? std::string("-*") : selection);
  return true;
}

}  // namespace orvelle::test_support
