// Reference tables of the runtime library tests: text files under tests/data/, most of them written by the Python
// scripts beside them, one record a line.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/file_bytes.h"

namespace orvelle::rtl::reference {

// The path of tests/data/<name>.
inline std::string DataPath(const std::string& name) { return test_support::TestDataPath("data/" + name); }

// The fields of `line` split at `separator`, the way std::getline splits: an empty last field is dropped ("a;b;"
// gives two fields) and an empty line has none.
inline std::vector<std::string> SplitFields(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::stringstream stream(line);
  std::string field;
  while (std::getline(stream, field, separator)) fields.push_back(field);
  return fields;
}

}  // namespace orvelle::rtl::reference
