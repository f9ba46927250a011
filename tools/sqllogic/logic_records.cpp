/*
 * Parses sqllogictest-format text into records and walks those that apply to one engine. The text
 * is cut into lines once, and Reader's methods share one position in them: Read finds a keyword
 * line and collects the conditions before it, ReadRecord chooses the form, and ReadSql and
 * ReadResult consume the lines below. A malformed record is noted as a problem with its line
 * number and the rest of it is skipped, so one mistake does not end the reading. The lines are
 * views, so the text must stay alive until reading is done.
 */
#include "tools/sqllogic/logic_records.h"

#include <charconv>
#include <cstddef>
#include <optional>
#include <utility>

#include "platform/rtl/text.h"

namespace orvelle::tools {
namespace {

// The lines of text without their line ends.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    // Dropping the line end as well means that a final one adds no empty line: "a\n" gives one
    // line, "a\n\n" gives "a" and an empty line.
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The words of a line, split at blanks and tabs.
std::vector<std::string_view> Words(std::string_view line) {
  // Runs of separators count as one, so no word is ever empty; a blank line gives no words at all.
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  while (pos < line.size()) {
    const std::size_t start = line.find_first_not_of(" \t", pos);
    if (start == std::string_view::npos) break;
    const std::size_t end = line.find_first_of(" \t", start);
    words.push_back(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    pos = end == std::string_view::npos ? line.size() : end;
  }
  return words;
}

bool IsBlank(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

std::optional<int64_t> ReadCount(std::string_view word) {
  int64_t value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  // The whole word must be a number: "12x" stops early at the x, "-3" is negative, and a value too
  // large for 64 bits sets the error.
  if (error != std::errc{} || end != word.data() + word.size() || value < 0) return std::nullopt;
  return value;
}

std::optional<LogicSortMode> ReadSortMode(std::string_view word) {
  if (word == "nosort") return LogicSortMode::kNoSort;
  if (word == "rowsort") return LogicSortMode::kRowSort;
  if (word == "valuesort") return LogicSortMode::kValueSort;
  return std::nullopt;
}

// An empty text passes too, so the caller has to check the length itself.
bool IsHex(std::string_view text) { return text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos; }

// Reads one file; `next` is the index of the line to read.
class Reader {
 public:
  explicit Reader(std::string_view text) : lines_(SplitLines(text)) {}

  LogicFile Read() {
    std::vector<LogicCondition> conditions;
    while (next_ < lines_.size()) {
      const std::string_view line = lines_[next_];
      // An empty line counts as blank, so front() is called only on a line with characters. A "#"
      // starts a comment only in the first column.
      if (IsBlank(line) || line.front() == '#') {
        ++next_;
        continue;
      }
      // The line is not blank here, so words[0] exists, for this loop as well as for ReadRecord.
      const std::vector<std::string_view> words = Words(line);
      const int32_t line_number = static_cast<int32_t>(next_) + 1;
      ++next_;
      if (words[0] == "skipif" || words[0] == "onlyif") {
        // The engine is the word after the keyword; the rest of the line is a remark ("skipif mysql # why").
        if (words.size() < 2) {
          Problem(line_number, "expected an engine name after " + std::string(words[0]));
          continue;
        }
        conditions.push_back({.only_if = words[0] == "onlyif", .engine = std::string(words[1])});
        continue;
      }
      LogicRecord record;
      record.line = line_number;
      // Several conditions in a row pile up and all go to the next record, across blank lines and
      // comments. The clear() puts the moved-from vector back into a known empty state for the
      // record after it.
      record.conditions = std::move(conditions);
      conditions.clear();
      if (ReadRecord(words, line, record)) file_.records.push_back(std::move(record));
    }
    if (!conditions.empty()) Problem(static_cast<int32_t>(lines_.size()), "skipif or onlyif without a record");
    // The result is moved out, so a Reader can be read only once.
    return std::move(file_);
  }

 private:
  // Reads the record whose keyword line (already consumed) has these words. False after a problem.
  bool ReadRecord(const std::vector<std::string_view>& words, std::string_view line, LogicRecord& record) {
    if (words[0] == "statement") {
      if (words.size() == 2 && words[1] == "ok") {
        record.kind = LogicRecordKind::kStatementOk;
      } else if (words.size() >= 2 && words[1] == "error") {
        record.kind = LogicRecordKind::kStatementError;
        // The text is taken from the raw line, not from the words, to keep its inner spacing. The
        // first "error" in the line is the keyword itself, since "statement" does not contain it.
        record.expected_error = rtl::Trim(line.substr(line.find("error") + 5));
      } else {
        return Fail(record.line, "expected \"statement ok\" or \"statement error\"");
      }
      return ReadSql(record, false);
    }
    if (words[0] == "query") return ReadQuery(words, record);
    if (words[0] == "hash-threshold") {
      const std::optional<int64_t> n = words.size() == 2 ? ReadCount(words[1]) : std::nullopt;
      if (!n) return Fail(record.line, "expected a count after hash-threshold");
      record.kind = LogicRecordKind::kHashThreshold;
      record.threshold = *n;
      return true;
    }
    if (words[0] == "halt" && words.size() == 1) {
      record.kind = LogicRecordKind::kHalt;
      return true;
    }
    return Fail(record.line, "unknown record \"" + std::string(words[0]) + "\"");
  }

  bool ReadQuery(const std::vector<std::string_view>& words, LogicRecord& record) {
    record.kind = LogicRecordKind::kQuery;
    // Words are never empty, so a query that passes has at least one type letter; ReadResult
    // relies on this when it divides by the number of columns.
    if (words.size() < 2 || words.size() > 4 || words[1].find_first_not_of("TIR") != std::string_view::npos) {
      return Fail(record.line, "expected \"query <types T, I or R> [<sort mode>] [<label>]\"");
    }
    record.types = words[1];
    if (words.size() >= 3) {
      const std::optional<LogicSortMode> mode = ReadSortMode(words[2]);
      if (!mode) return Fail(record.line, "unknown sort mode \"" + std::string(words[2]) + "\"");
      record.sort_mode = *mode;
    }
    if (words.size() == 4) record.label = words[3];
    if (!ReadSql(record, true)) return false;
    if (!record.has_result) return true;
    return ReadResult(record);
  }

  // The SQL lines up to a blank line (or, for a query, a "----" line, which is consumed).
  bool ReadSql(LogicRecord& record, bool is_query) {
    std::string sql;
    while (next_ < lines_.size() && !IsBlank(lines_[next_])) {
      const std::string_view line = lines_[next_++];
      // Only a query ends its SQL here; in a statement the same line is kept as SQL.
      if (is_query && line == "----") {
        record.has_result = true;
        break;
      }
      // The position has already moved past this line, so it equals the line's number counted from
      // 1: the line at index 4 leaves next_ at 5. Zero still means that no SQL was seen.
      if (record.sql_line == 0) record.sql_line = static_cast<int32_t>(next_);
      // Keeping the line breaks lets a line and column within the SQL be mapped back to the file.
      if (!sql.empty()) sql += '\n';
      sql += line;
    }
    if (record.sql_line == 0) return Fail(record.line, "the record has no SQL");
    record.sql = std::move(sql);
    return true;
  }

  // The expected result after "----", up to a blank line.
  bool ReadResult(LogicRecord& record) {
    constexpr std::string_view kHashing = " values hashing to ";
    const std::size_t first = next_;
    while (next_ < lines_.size() && !IsBlank(lines_[next_])) {
      const std::string_view line = lines_[next_++];
      std::size_t start = 0;
      while (true) {
        // Tabs separate the values of a line and empty ones are kept: "1", tab, tab, "3" gives
        // three values, the middle one empty.
        const std::size_t tab = line.find('\t', start);
        record.values.emplace_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
        if (tab == std::string_view::npos) break;
        start = tab + 1;
      }
    }
    // Only a result of exactly one line can be the hashed form. With no lines at all, the record
    // expects an empty result.
    if (next_ - first != 1) return true;
    const std::string_view line = lines_[first];
    const std::size_t at = line.find(kHashing);
    if (at == std::string_view::npos) return true;
    const int32_t line_number = static_cast<int32_t>(first) + 1;
    const std::optional<int64_t> count = ReadCount(line.substr(0, at));
    const std::string_view hash = line.substr(at + kHashing.size());
    if (!count || hash.size() != 32 || !IsHex(hash)) {
      return Fail(line_number, "expected \"<n> values hashing to <32 hexadecimal digits>\"");
    }
    // The count covers whole rows: 30 values fit 3 columns as 10 rows, but would be refused for 4
    // columns.
    if (*count % static_cast<int64_t>(record.types.size()) != 0) {
      return Fail(line_number, "the hashed value count is no multiple of the " +
                                   std::to_string(record.types.size()) + " result columns");
    }
    // The loop above has already stored the hash line as an ordinary value, so it is removed
    // again.
    record.values.clear();
    record.hashed_count = *count;
    record.hash = rtl::LowerCaseAscii(hash);
    return true;
  }

  void Problem(int32_t line, std::string message) {
    file_.problems.push_back({.line = line, .message = std::move(message)});
  }
  // Records the problem, skips the rest of the record and answers false.
  bool Fail(int32_t line, std::string message) {
    // The skipping below stops at the blank line without consuming it, and Read resumes there.
    // When ReadResult fails, its lines are already consumed and nothing more is skipped.
    Problem(line, std::move(message));
    while (next_ < lines_.size() && !IsBlank(lines_[next_])) ++next_;
    return false;
  }

  std::vector<std::string_view> lines_;  // The file's lines (views into the caller's text).
  std::size_t next_ = 0;                 // Index of the next line to read.
  LogicFile file_;                       // What was read so far.
};

}  // namespace

LogicFile ReadLogicFile(std::string_view text) { return Reader(text).Read(); }

bool LogicRecordApplies(const std::vector<LogicCondition>& conditions, std::string_view engine_name) {
  for (const LogicCondition& condition : conditions) {
    // An onlyif needs the names to match and a skipif needs them to differ: for the engine
    // "orvelle", "skipif mysql" compares false with false and lets the record through. One failing
    // condition is enough to exclude it, and a record without conditions applies.
    if (rtl::SameText(condition.engine, engine_name) != condition.only_if) return false;
  }
  return true;
}

bool ForEachApplyingRecord(const LogicFile& file, std::string_view engine_name, int32_t& skipped,
                           const std::function<void(const LogicRecord&)>& run) {
  for (const LogicRecord& record : file.records) {
    if (!LogicRecordApplies(record.conditions, engine_name)) {
      // The count is added to and not reset, so the caller supplies the starting value.
      ++skipped;
      continue;
    }
    // This comes after the condition check, so a halt meant for another engine is counted as
    // skipped and does not stop the run.
    if (record.kind == LogicRecordKind::kHalt) return true;
    run(record);
  }
  return false;
}

}  // namespace orvelle::tools
