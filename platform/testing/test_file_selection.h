#pragma once
// Each folder's tests are compiled into one test program. CTest still runs every source file's tests as a test of
// its own: it starts the folder's program once per file with --orvelle_test_file=<file name>, and the program runs
// only the tests that file defines. A developer may run the program by hand with or without the option, and with
// GoogleTest's own --gtest_filter beside it (the selection is then what both choose).
#include <string>
#include <string_view>

namespace orvelle::test_support {

inline constexpr std::string_view kTestFileOption = "--orvelle_test_file=";

// The last component of a source path as a test macro or std::source_location records it ("" for none).
std::string_view SourceFileName(const char* path);

// Removes --orvelle_test_file=<name> from the command line (argc shrinks) and returns <name>, or "" without it.
std::string TakeTestFileOption(int& argc, char** argv);

// Narrows GoogleTest's filter to the registered tests whose source file's name (the last component of the path
// their TEST macro recorded) equals `file_name`, within what the current filter selects. Call it after
// InitGoogleTest. Returns false, changing nothing, when no registered test comes from that file.
bool SelectTestsOfFile(std::string_view file_name);

// True when `full_name` ("Suite.Name") is selected by a GoogleTest filter text: patterns separated by ':', with
// '*' and '?' as wildcards, and after a '-' the patterns that exclude.
bool MatchesTestFilter(std::string_view full_name, std::string_view filter);

}  // namespace orvelle::test_support
