// Running the lock probe.
#include "db/engine/tests/support/lock_probe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <sstream>

#include "platform/testing/python_oracle.h"

namespace orvelle::test_support {

namespace {

// The environment variable, when set, overrides the source root compiled in.
std::string ProbeScriptPath() {
  const char* root = std::getenv("ORVELLE_SOURCE_DIR");
  return std::string(root != nullptr ? root : ORVELLE_ENGINE_SOURCE_ROOT) + "/db/engine/tests/tools/lock_probe.py";
}

}  // namespace

std::vector<LockProbeAnswer> ProbeLocks(const std::string& path, const std::vector<LockProbeRange>& ranges) {
  PythonRun run{.script = PythonScriptFile(ProbeScriptPath()), .args = {path}};
  // Each range becomes one decimal argument: offset 16 with length 4 is passed as "16:4".
  for (const LockProbeRange& r : ranges) run.args.push_back(std::to_string(r.offset) + ":" + std::to_string(r.length));
  const PythonResult result = RunPython(run);
  EXPECT_TRUE(PythonSucceeded(result));
  // The expectation above records the failure but does not stop the function, hence this return.
  if (!result.ok()) return {};
  std::vector<LockProbeAnswer> answers;
  std::istringstream lines(result.out);
  std::string kind;
  while (lines >> kind) {
    LockProbeAnswer answer;
    // "free" stands alone and keeps the defaults, while another kind is followed by offset and
    // length: "w 16 4" gives a write lock at 16, 4 bytes long.
    if (kind != "free") {
      answer.locked = true;
      answer.write = kind == "w";
      lines >> answer.offset >> answer.length;
    }
    answers.push_back(answer);
  }
  EXPECT_EQ(answers.size(), ranges.size()) << result.out;
  return answers;
}

// Switches back to decimal after the offset, so that write lock prints as "w 0x10 4".
void PrintTo(const LockProbeAnswer& answer, std::ostream* out) {
  if (!answer.locked) {
    *out << "free";
    return;
  }
  *out << (answer.write ? "w 0x" : "r 0x") << std::hex << answer.offset << std::dec << " " << answer.length;
}

}  // namespace orvelle::test_support
