// Shared helpers of the export tests: a mixed in-memory table, files, and Python as an independent reader.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/data/field.h"
#include "platform/data/field_defs.h"
#include "platform/data/mem_dataset.h"
#include "platform/rtl/date_time.h"

extern char** environ;

namespace orvelle::tabula::testing {

// A table Name (string 20), Qty (integer), Price (float) with the given rows; positioned on the first record.
struct Item {
  const char* name;  // nullptr: null
  int qty;
  double price;
};

inline std::unique_ptr<data::TMemDataSet> MakeItems(const std::vector<Item>& rows) {
  auto ds = std::make_unique<data::TMemDataSet>("Items");
  ds->FieldDefs().Add("Name", data::ftString, 20);
  ds->FieldDefs().Add("Qty", data::ftInteger);
  ds->FieldDefs().Add("Price", data::ftFloat);
  ds->Open();
  for (const Item& r : rows) {
    ds->Append();
    if (r.name != nullptr) ds->FieldByName("Name").SetAsString(r.name);
    ds->FieldByName("Qty").SetAsInteger(r.qty);
    ds->FieldByName("Price").SetAsFloat(r.price);
    ds->Post();
  }
  ds->First();
  return ds;
}

// Ten records: Name "N0".."N9", Qty 0..9, Price i + 0.5.
inline std::unique_ptr<data::TMemDataSet> TenItems() {
  std::vector<Item> rows;
  static const char* names[] = {"N0", "N1", "N2", "N3", "N4", "N5", "N6", "N7", "N8", "N9"};
  for (int i = 0; i < 10; ++i) rows.push_back({names[i], i, i + 0.5});
  return MakeItems(rows);
}

inline std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A fresh folder under the system's temporary folder, removed by the destructor.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvelle-export-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs `argv` (no shell) with stdout into `out_path`; returns the exit status (-1 when it could not start).
inline int RunProgram(const std::vector<std::string>& argv, const std::string& out_path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string FromHex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

// The rows and cells of the delimited file `path` as Python's csv module reads it (delimiter code point,
// Python codec name). Fails the calling test through an empty result with ok = false.
inline std::vector<std::vector<std::string>> PythonCsvCells(const std::string& path, char32_t delimiter,
                                                            const std::string& codec, bool& ok) {
  const std::string script = std::string(std::getenv("ORVELLE_TEST_DATA") ? std::getenv("ORVELLE_TEST_DATA") : ".") +
                             "/csv_cells.py";
  const std::string out_path = path + ".cells";
  const int status = RunProgram({"python3", script, path, std::to_string(static_cast<unsigned>(delimiter)), codec},
                                out_path);
  ok = status == 0;
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(ReadFileBytes(out_path));
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> cells;
    std::istringstream words(line);
    std::string word;
    while (words >> word) cells.push_back(word == "-" ? std::string() : FromHex(word));
    rows.push_back(cells);
  }
  std::remove(out_path.c_str());
  return rows;
}

// Checks that Python's csv module reads `bytes` (a CSV text with `delimiter` in `codec`) as `expected`.
inline void ExpectPythonReadsCells(const std::string& bytes, char32_t delimiter, const std::string& codec,
                                   const std::vector<std::vector<std::string>>& expected) {
  TempDir dir;
  const std::string path = dir / "check.csv";
  WriteFileBytes(path, bytes);
  bool ok = false;
  const auto cells = PythonCsvCells(path, delimiter, codec, ok);
  EXPECT_TRUE(ok) << "Python could not read the CSV text";
  EXPECT_EQ(cells, expected);
}

}  // namespace orvelle::tabula::testing
