// The independent walker of index trees (db/engine/tests/tools/idxwalk.py, on tablefiles.py, struct only) run over
// a table's files from a test: its script imports the walker and prints what the test compares. Tests that walk
// many states keep copies (TableSnapshots) and walk them all in one run.
#pragma once

#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/testing/file_bytes.h"
#include "platform/testing/python_oracle.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db::engine_testing {

// The folder of the engine's Python test tools in the source tree.
inline std::string EngineToolsFolder() {
  const char* root = std::getenv("ORVELLE_SOURCE_DIR");
  return std::string(root != nullptr ? root : ".") + "/db/engine/tests/tools";
}

// Runs `script` with sys.argv[1] the tools folder (already on sys.path), sys.argv[2] and [3] the table's data and
// index file, and any further arguments after them; `input` on its standard input. The script starts after the
// import of idxwalk.
inline test_support::PythonResult RunIndexWalk(std::string_view script, const std::string& data_path,
                                               const std::string& index_path,
                                               const std::vector<std::string>& more_args = {},
                                               std::string input = {}) {
  std::string program = "import sys\nsys.path.insert(0, sys.argv[1])\nimport idxwalk\n";
  program += script;
  std::vector<std::string> args{EngineToolsFolder(), data_path, index_path};
  args.insert(args.end(), more_args.begin(), more_args.end());
  return test_support::RunPython({.script = program, .args = args, .input = std::move(input)});
}

// Copies of a table's files taken at moments of a test, walked together afterwards by one python3 run.
class TableSnapshots {
 public:
  // Copies the data and the index file, and writes `extra` (e.g. a model) as a third file when given. Every
  // snapshot of one collection has the same number of files.
  void Take(const std::string& data_path, const std::string& index_path, const std::string* extra = nullptr) {
    const std::string base = dir_ / ("s" + std::to_string(count_++));
    test_support::WriteFileBytes(base + ".dat", test_support::ReadFileBytes(data_path));
    test_support::WriteFileBytes(base + ".idx", test_support::ReadFileBytes(index_path));
    files_.push_back(base + ".dat");
    files_.push_back(base + ".idx");
    if (extra != nullptr) {
      test_support::WriteFileBytes(base + ".extra", *extra);
      files_.push_back(base + ".extra");
    }
  }
  // Runs `script` (as RunIndexWalk, sys.argv[4:] holding the files of every snapshot in order) and returns the
  // lines it printed; a failed run records a test failure and returns what was printed.
  std::vector<std::string> Walk(std::string_view script) const {
    const test_support::PythonResult r = RunIndexWalk(script, "", "", files_);
    EXPECT_TRUE(test_support::PythonSucceeded(r));
    std::vector<std::string> lines;
    std::istringstream out(r.out);
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    return lines;
  }
  size_t Count() const { return count_; }

 private:
  test_support::TempDir dir_{"orvelle-walk"};
  std::vector<std::string> files_;  // The files of every snapshot, in order.
  size_t count_ = 0;
};

}  // namespace orvelle::db::engine_testing
