// Shared helpers of the export tests: a mixed in-memory table, files, and Python as an independent reader.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/data/field.h"
#include "platform/data/field_defs.h"
#include "platform/data/mem_dataset.h"
#include "platform/rtl/date_time.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/python_oracle.h"
#include "platform/testing/temp_dir.h"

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

using test_support::ReadFileBytes;
using test_support::TempDir;
using test_support::WriteFileBytes;

inline std::string FromHex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

// The blank-separated words of each line of a reader script's output, one row per line.
inline std::vector<std::vector<std::string>> OutputWords(const std::string& out) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> cells;
    std::istringstream words(line);
    std::string word;
    while (words >> word) cells.push_back(word);
    rows.push_back(cells);
  }
  return rows;
}

// The rows and cells of the delimited file `path` as Python's csv module reads it (delimiter code point,
// Python codec name). Fails the calling test through an empty result with ok = false.
inline std::vector<std::vector<std::string>> PythonCsvCells(const std::string& path, char32_t delimiter,
                                                            const std::string& codec, bool& ok) {
  const test_support::PythonResult python =
      test_support::RunPython({.script = test_support::PythonScriptFile(test_support::TestDataPath("csv_cells.py")),
                               .args = {path, std::to_string(static_cast<unsigned>(delimiter)), codec}});
  ok = python.ok();
  std::vector<std::vector<std::string>> rows = OutputWords(python.out);
  for (auto& row : rows) {
    for (std::string& cell : row) cell = cell == "-" ? std::string() : FromHex(cell);
  }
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
