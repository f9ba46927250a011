/*
 * Runs a Python script that produces an enciphered server configuration file, passing the limits
 * as text arguments, and turns the script's result into a returned string that is empty on
 * success.
 */
#include "support/config_file_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/testing/python_oracle.h"

namespace orvelle::test_support {
namespace {

std::string SourceFile(const std::string& relative) {
  const char* root = std::getenv("ORVELLE_SOURCE_DIR");
  return std::string(root != nullptr ? root : ".") + "/" + relative;
}

}  // namespace

std::string WriteServerConfigFile(const std::string& path, std::string_view password,
                                  const ServerConfigLimits& limits) {
  const PythonResult r = RunPython(
      {.script = PythonScriptFile(SourceFile("db/server/config/tests/config_file_reference.py")),
       .args = {SourceFile("db/engine/codec/tests/blowfish_cbc_reference.py"), "settings", path,
                std::string(password), std::to_string(limits.timeout), std::to_string(limits.max_connections)}});
  if (!PythonSucceeded(r)) {
    ADD_FAILURE() << PythonSucceeded(r).message();
    return r.err.empty() ? r.problem : r.err;
  }
  // Tested after the success check, because the script reports a skip on standard output while
  // still ending successfully.
  if (r.out.starts_with("SKIP")) return r.out;
  return {};
}

}  // namespace orvelle::test_support
