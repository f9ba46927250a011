/*
 * Judges the table lines read back after a load run against what the clients' logs allow. The logs
 * are replayed client by client into a history for each row. Every row found or logged is then
 * compared with the set of values that the kind of end permits, and every counter with a range of
 * sums. Rows are compared as text, so the lines built here must match the table lines character
 * for character. Nothing stops at the first mismatch: each one adds a text to the result.
 */
#include "support/load_outcome.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>

#include "db/lib/crypto/md5.h"

namespace orvelle::db::load {
namespace {

// A row of LoadItems as LoadTableLines writes it; nullopt: no row.
using RowLine = std::optional<std::string>;

// A row with id 7, name "ab", qty 3 and no body becomes "I|7|ab|3|-"; a body is represented by its
// MD5 alone.
std::string RowText(const Change& change) {
  std::string digest = "-";
  if (!change.body.empty()) {
    TMD5Digest md5;
    MD5String(change.body, md5);
    digest = MD5DigestToHex(md5);
    std::transform(digest.begin(), digest.end(), digest.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  }
  return "I|" + std::to_string(change.id) + "|" + change.name + "|" + std::to_string(change.qty) + "|" + digest;
}

// One row's history: its value after each commit that touched it, in order, with that commit's ForceFlush.
struct Step {
  RowLine row;
  bool force_flush = false;
};

struct RowHistory {
  std::vector<Step> steps;      // After each commit that touched the row.
  // Two levels of optional: the outer one is empty when the unit left the row alone, the inner one
  // when the unit deleted it.
  std::optional<RowLine> unit;  // After the unit under way, when it touched the row.
};

// Applies the changes of one unit to the rows they touch (in `current`); returns the IDs touched.
std::set<int32_t> Apply(const Commit& unit, std::map<int32_t, RowLine>& current) {
  std::set<int32_t> touched;
  for (const Change& change : unit.changes) {
    // Counter changes carry a counter's number in `id`, which would otherwise be taken for a row's
    // ID.
    if (change.kind == ChangeKind::kCount) continue;
    // A later change of the same ID overwrites an earlier one, so only the value at the end of the
    // unit counts.
    current[change.id] = change.kind == ChangeKind::kDelete ? RowLine{} : RowLine{RowText(change)};
    touched.insert(change.id);
  }
  return touched;
}

int64_t Increments(const Commit& unit, int32_t counter) {
  int64_t sum = 0;
  for (const Change& change : unit.changes) {
    if (change.kind == ChangeKind::kCount && change.id == counter) sum += change.qty;
  }
  return sum;
}

}  // namespace

std::vector<std::string> CheckLoadOutcome(const std::vector<std::string>& table_lines,
                                          const std::vector<ClientLog>& logs, int32_t counters, LoadEnd end) {
  std::vector<std::string> problems;
  std::map<int32_t, RowLine> actual;
  std::map<int32_t, int64_t> totals;
  for (const std::string& line : table_lines) {
    // The search starts behind the "I|" or "C|". In "C|12|340" it finds the bar at 4, which gives
    // id 12 and total 340.
    const size_t bar = line.find('|', 2);
    const int32_t id = std::stoi(line.substr(2, bar - 2));
    if (line.starts_with("I|")) actual[id] = line;
    if (line.starts_with("C|")) totals[id] = std::stoll(line.substr(bar + 1));
  }

  std::map<int32_t, RowHistory> history;
  for (const ClientLog& log : logs) {
    std::map<int32_t, RowLine> current;
    for (const Commit& commit : log.committed) {
      for (int32_t id : Apply(commit, current)) history[id].steps.push_back({current[id], commit.force_flush});
    }
    if (log.unknown) {
      for (int32_t id : Apply(*log.unknown, current)) history[id].unit = current[id];
    }
  }

  // Both sources are needed: a row in the table that no log mentions is as wrong as a logged row
  // that has gone.
  std::set<int32_t> ids;
  for (const auto& [id, row] : actual) ids.insert(id);
  for (const auto& [id, row] : history) ids.insert(id);
  for (int32_t id : ids) {
    const RowLine found = actual.count(id) != 0 ? actual[id] : RowLine{};
    // For a row no log touched this creates an empty history, whose one possible value is
    // "missing", so finding the row is reported.
    const RowHistory& h = history[id];
    std::vector<RowLine> possible;
    if (h.unit) possible.push_back(*h.unit);
    if (end == LoadEnd::kStopped) {
      possible.push_back(h.steps.empty() ? RowLine{} : h.steps.back().row);
    } else {
      // From the last ForceFlush commit of the row on (from the start, the row missing, when there is none).
      size_t first = 0;
      // With commits A, B (forced) and C, `first` becomes 1 and the possible values are B and C.
      // With none forced they are missing, A, B and C.
      for (size_t i = 0; i < h.steps.size(); ++i) {
        if (h.steps[i].force_flush) first = i;
      }
      const bool any_forced = std::any_of(h.steps.begin(), h.steps.end(), [](const Step& s) { return s.force_flush; });
      if (!any_forced) possible.push_back(RowLine{});
      for (size_t i = any_forced ? first : 0; i < h.steps.size(); ++i) possible.push_back(h.steps[i].row);
    }
    if (std::find(possible.begin(), possible.end(), found) == possible.end()) {
      std::string text = "row " + std::to_string(id) + ": " + (found ? *found : "missing") + "; possible:";
      for (const RowLine& row : possible) text += " [" + (row ? *row : "missing") + "]";
      problems.push_back(text);
    }
  }

  for (int32_t counter = 1; counter <= counters; ++counter) {
    // Commits of 5 (forced) and 3 and a unit of 2 give 8 .. 10 after a stop and 5 .. 10 after a
    // kill. The bounds hold only while no increment is negative.
    int64_t low = 0;
    int64_t high = 0;
    for (const ClientLog& log : logs) {
      for (const Commit& commit : log.committed) {
        const int64_t add = Increments(commit, counter);
        high += add;
        if (end == LoadEnd::kStopped || commit.force_flush) low += add;
      }
      if (log.unknown) high += Increments(*log.unknown, counter);
    }
    const auto it = totals.find(counter);
    if (it == totals.end()) {
      problems.push_back("counter " + std::to_string(counter) + " missing");
    } else if (it->second < low || it->second > high) {
      problems.push_back("counter " + std::to_string(counter) + ": " + std::to_string(it->second) + ", not in " +
                         std::to_string(low) + " .. " + std::to_string(high));
    }
  }
  // The loop above looks up only 1 .. counters, so a row with another number shows up only in this
  // count.
  if (static_cast<int32_t>(totals.size()) != counters) problems.push_back("counter rows: " + std::to_string(totals.size()));
  return problems;
}

}  // namespace orvelle::db::load
