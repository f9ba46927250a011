// The independent walker of index trees (db/engine/tests/tools/idxwalk.py, on tablefiles.py, struct only) run over
// a table's files from a test: its script imports the walker and prints what the test compares.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/testing/python_oracle.h"

namespace orvelle::db::engine_testing {

// The folder of the engine's Python test tools in the source tree.
inline std::string EngineToolsFolder() {
  const char* root = std::getenv("ORVELLE_SOURCE_DIR");
  return std::string(root != nullptr ? root : ".") + "/db/engine/tests/tools";
}

// Runs `script` with sys.argv[1] the tools folder (already on sys.path), sys.argv[2] and [3] the table's data and
// index file, and any further arguments after them. The script starts after the import of idxwalk.
inline test_support::PythonResult RunIndexWalk(std::string_view script, const std::string& data_path,
                                               const std::string& index_path,
                                               const std::vector<std::string>& more_args = {}) {
  std::string program = "import sys\nsys.path.insert(0, sys.argv[1])\nimport idxwalk\n";
  program += script;
  std::vector<std::string> args{EngineToolsFolder(), data_path, index_path};
  args.insert(args.end(), more_args.begin(), more_args.end());
  return test_support::RunPython({.script = program, .args = args});
}

}  // namespace orvelle::db::engine_testing
