/*
 * Decides whether a query's values match its record. CheckQueryResult sorts its own copy of the
 * values, hashes them in that order, compares them with the expected hash or list, and then with
 * the first result kept under the same label. The expected values are not sorted here, so a file
 * must list them in the order its sort mode yields.
 */
#include "tools/sqllogic/result_values.h"

#include <algorithm>
#include <cassert>
#include <span>

#include "db/lib/crypto/md5.h"
#include "platform/rtl/text.h"

namespace orvelle::tools {

void SortResultValues(std::vector<std::string>& values, std::size_t columns, LogicSortMode mode) {
  assert(columns > 0 && values.size() % columns == 0);
  if (mode == LogicSortMode::kValueSort) {
    std::sort(values.begin(), values.end());
    return;
  }
  if (mode != LogicSortMode::kRowSort) return;
  std::vector<std::span<const std::string>> rows;
  // The spans point into values, so the ordered rows are copied to a new vector before values is
  // replaced. Comparison is by text: a row starting with "10" comes before one starting with "9".
  for (std::size_t i = 0; i < values.size(); i += columns) rows.emplace_back(values.data() + i, columns);
  std::stable_sort(rows.begin(), rows.end(), [](std::span<const std::string> a, std::span<const std::string> b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
  });
  std::vector<std::string> sorted;
  sorted.reserve(values.size());
  for (const std::span<const std::string> row : rows) sorted.insert(sorted.end(), row.begin(), row.end());
  values = std::move(sorted);
}

std::string HashResultValues(const std::vector<std::string>& values) {
  db::TMD5Context context;
  db::MD5Init(context);
  for (const std::string& value : values) {
    db::MD5Update(context, value.data(), value.size());
    // Without the separator, "ab", "c" and "a", "bc" would give the same hash.
    db::MD5Update(context, "\n", 1);
  }
  db::TMD5Digest digest;
  db::MD5Final(digest, context);
  return rtl::LowerCaseAscii(db::MD5DigestToHex(digest));
}

namespace {

std::string Quoted(const std::string& value) { return "'" + value + "'"; }

std::string HashLine(std::size_t count, const std::string& hash) {
  return std::to_string(count) + " values hashing to " + hash;
}

// The actual result for a message: its values (short results) or nothing.
std::string Shown(const std::vector<std::string>& values, int64_t threshold) {
  // With a threshold of 3, three values are still listed and four are not.
  if (threshold > 0 && static_cast<int64_t>(values.size()) > threshold) return {};
  std::string text = "; got:";
  for (const std::string& value : values) text += " " + value;
  return text;
}

}  // namespace

std::optional<std::string> CheckQueryResult(const LogicRecord& record, std::vector<std::string> values,
                                            int64_t threshold, std::map<std::string, std::string>& labels) {
  const std::size_t columns = record.types.size();
  SortResultValues(values, columns, record.sort_mode);
  const std::string hash = HashResultValues(values);
  std::optional<std::string> problem;
  if (record.hashed_count >= 0) {
    if (static_cast<int64_t>(values.size()) != record.hashed_count || hash != record.hash) {
      problem = "expected " + HashLine(static_cast<std::size_t>(record.hashed_count), record.hash) + ", got " +
                HashLine(values.size(), hash);
    }
  } else if (record.has_result) {
    if (values.size() != record.values.size()) {
      problem = "expected " + std::to_string(record.values.size()) + " values, got " + std::to_string(values.size());
    } else {
      for (std::size_t i = 0; i < values.size() && !problem; ++i) {
        if (values[i] == record.values[i]) continue;
        // With two columns, i = 2 is value 3: row 2 / 2 + 1 = 2, column 2 % 2 + 1 = 1. Setting
        // problem ends the loop, so one mismatch is reported.
        problem = "value " + std::to_string(i + 1) + " (row " + std::to_string(i / columns + 1) + ", column " +
                  std::to_string(i % columns + 1) + "): expected " + Quoted(record.values[i]) + ", got " +
                  Quoted(values[i]);
      }
    }
  }
  // A result that has already failed is not entered under its label, so later queries are not
  // measured against it.
  if (!problem && !record.label.empty()) {
    const std::string line = HashLine(values.size(), hash);
    // emplace leaves an existing entry alone, so later results are compared with the first one.
    const auto [at, first] = labels.emplace(record.label, line);
    if (!first && at->second != line) problem = "label " + record.label + ": " + line + ", earlier " + at->second;
  }
  if (problem) *problem += Shown(values, threshold);
  return problem;
}

}  // namespace orvelle::tools
