// TEXTSEARCH three ways over random documents: the cursor's index-based filter (the full-text index the record
// writes keep), the same condition evaluated record by record (the evaluator calling the cursor's TextSearch), and
// Python's sqlite3 FTS5 with tokenize "ascii" (the search words joined by AND, a word ending in "*" a prefix).
// Documents hold ASCII letters and digits separated by blanks, commas, hyphens and full stops; words have at most 40
// characters and none is a stop word. The FTS5 comparison is skipped, with a message, when FTS5 is missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/text_table.h"
#include "db/engine/cursor/tests/verified_tree.h"
#include "db/lib/text/string_routines.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::db {
namespace {

using engine_testing::CursorRig;
using engine_testing::TextDoc;
using engine_testing::TextTable;
using Ids = std::set<int32_t>;

constexpr int kDocuments = 160;
constexpr int kChanges = 60;
constexpr int kQueries = 120;

// The FTS5 side: documents on stdin as "id<TAB>body" lines (no body: "id<TAB>" and a NULL), an empty line, then one
// FTS5 query per line; prints the sorted ids of each query's rows, or NOFTS5 when FTS5 is missing.
constexpr const char* kFts5Script = R"py(import sqlite3, sys
lines = sys.stdin.read().split('\n')
blank = lines.index('')
db = sqlite3.connect(':memory:')
try:
    db.execute("CREATE VIRTUAL TABLE docs USING fts5(body, tokenize='ascii')")
except sqlite3.OperationalError as e:
    print('NOFTS5', e)
    sys.exit(0)
for line in lines[:blank]:
    ident, body = line.split('\t', 1)
    db.execute('INSERT INTO docs(rowid, body) VALUES (?, ?)', (int(ident), body if body else None))
for query in lines[blank + 1:]:
    if not query:
        continue
    rows = db.execute('SELECT rowid FROM docs WHERE docs MATCH ? ORDER BY rowid', (query,)).fetchall()
    print(' '.join(str(r[0]) for r in rows) + '.')
)py";

class Words {
 public:
  explicit Words(uint32_t seed) : random_(seed) {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    while (vocabulary_.size() < 70) {
      std::string word;
      const int length = Pick(4) == 0 ? 1 + Pick(40) : 1 + Pick(8);
      for (int i = 0; i < length; ++i) word += kChars[Pick(62)];
      // Some words begin others, so that prefixes find several.
      if (!vocabulary_.empty() && Pick(4) == 0) {
        const std::string& base = vocabulary_[static_cast<size_t>(Pick(static_cast<int>(vocabulary_.size())))];
        word = (base + word).substr(0, 40);
      }
      if (!IsStopWord(word)) vocabulary_.push_back(word);
    }
  }
  int Pick(int n) { return static_cast<int>(random_() % static_cast<uint32_t>(n)); }
  // A vocabulary word in a random case.
  std::string Word() {
    std::string word = vocabulary_[static_cast<size_t>(Pick(static_cast<int>(vocabulary_.size())))];
    for (char& c : word) {
      if (Pick(3) == 0) c = static_cast<char>(Pick(2) ? std::toupper(c) : std::tolower(c));
    }
    return word;
  }
  // A body of at most `room` bytes, or none.
  std::optional<std::string> Body(size_t room) {
    if (Pick(10) == 0) return std::nullopt;
    static const char* const kSeparators[] = {" ", ", ", "-", ". ", " . ", "--"};
    std::string body = Pick(5) == 0 ? "-" : "";
    const int words = 1 + Pick(14);
    for (int w = 0; w < words; ++w) {
      std::string next = (w > 0 ? std::string(kSeparators[Pick(6)]) : std::string()) + Word();
      if (body.size() + next.size() > room) break;
      body += next;
    }
    return body;
  }
  // One to three search words; a prefix word ends in "*". fts gets the FTS5 query.
  std::string Query(std::string& fts) {
    std::string search;
    fts.clear();
    const int words = 1 + Pick(3);
    for (int w = 0; w < words; ++w) {
      std::string word = Word();
      const bool prefix = Pick(3) == 0;
      if (prefix) word = word.substr(0, static_cast<size_t>(1 + Pick(static_cast<int>(std::min<size_t>(word.size(), 4)))));
      if (Pick(12) == 0) word = "zz9" + word;  // Most likely no document holds it.
      if (IsStopWord(word)) word += "q";
      search += (w > 0 ? (Pick(2) ? " " : ", ") : "") + word + (prefix ? "*" : "");
      fts += (w > 0 ? " AND " : "") + ("\"" + word + "\"") + (prefix ? "*" : "");
    }
    return search;
  }

 private:
  static bool IsStopWord(const std::string& word) {
    std::string lower = word;
    for (char& c : lower) c = static_cast<char>(std::tolower(c));
    for (const std::string_view stop : DefaultTextIndexStopWords()) {
      std::string stop_lower(stop);
      for (char& c : stop_lower) c = static_cast<char>(std::tolower(c));
      if (stop_lower == lower) return true;
    }
    return false;
  }

  std::mt19937 random_;
  std::vector<std::string> vocabulary_;
};

TEST(TextSearchTest, IndexFilterRecordByRecordAndFts5Agree) {
  CursorRig rig;
  TextTable table(rig);
  TZODAVECursor& cursor = table.cursor();
  Words words(20261213);
  std::map<int32_t, std::optional<std::string>> bodies;  // ID -> body of the live documents.
  for (int32_t id = 1; id <= kDocuments; ++id) {
    bodies[id] = words.Body(engine_testing::kDocBodyLength - 1);
    table.Append({id, std::nullopt, bodies[id]});
  }
  // Changes after the appends: the index follows modifies and deletes.
  for (int i = 0; i < kChanges; ++i) {
    auto it = bodies.begin();
    std::advance(it, words.Pick(static_cast<int>(bodies.size())));
    if (words.Pick(4) == 0) {
      table.Delete(it->first);
      bodies.erase(it);
    } else {
      it->second = words.Body(engine_testing::kDocBodyLength - 1);
      table.Modify({it->first, std::nullopt, it->second});
    }
  }
  std::map<int32_t, int32_t> id_of;  // Record number -> ID.
  std::map<int32_t, std::vector<uint8_t>> records;
  for (const auto& [id, body] : bodies) {
    records[id] = table.Record(id);
    id_of[TZODAVECursor::GetRecordNo(records[id].data())] = id;
  }

  std::vector<std::string> searches;
  std::ostringstream fts_input;
  for (const auto& [id, body] : bodies) fts_input << id << '\t' << body.value_or("") << '\n';
  fts_input << '\n';
  for (int q = 0; q < kQueries; ++q) {
    std::string fts;
    searches.push_back(words.Query(fts));
    fts_input << fts << '\n';
  }

  std::vector<Ids> by_index;
  int found_any = 0;
  for (const std::string& search : searches) {
    SCOPED_TRACE(search);
    const std::string filter = "TEXTSEARCH('" + search + "' IN Body) = TRUE";
    // Through the index.
    const int32_t handle = cursor.AddFilter(filter, nullptr, false, {}, false, false, false, false);
    cursor.ActivateFilter(handle);
    ASSERT_EQ(cursor.FilterOptimizeLevel(), TZODAVEOptimizeLevel::olFull);
    Ids indexed;
    for (int32_t number = 0; cursor.FilterBitmap().NextBitSet(number);) indexed.insert(id_of.at(number));
    EXPECT_EQ(cursor.RecordCount(), static_cast<int32_t>(indexed.size()));
    cursor.DropFilter(handle);
    // Record by record.
    TZODAVEExprTreeHolder tree;
    engine_testing::ParseOverPhysicalFields(cursor, filter, tree);
    Ids judged;
    for (const auto& [id, record] : records) {
      if (cursor.EvaluateFilterRecord(record.data(), TZODAVECursor::GetRecordNo(record.data()), {}, tree.get(),
                                      nullptr)) {
        judged.insert(id);
      }
    }
    EXPECT_EQ(indexed, judged);
    if (!indexed.empty()) ++found_any;
    by_index.push_back(indexed);
  }
  // The queries are not all empty.
  EXPECT_GT(found_any, kQueries / 4);

  const test_support::PythonResult r = test_support::RunPython({.script = kFts5Script, .input = fts_input.str()});
  ASSERT_TRUE(test_support::PythonSucceeded(r));
  if (r.out.starts_with("NOFTS5")) GTEST_SKIP() << "sqlite3 without FTS5: " << r.out;
  std::istringstream out(r.out);
  std::string line;
  for (size_t q = 0; q < searches.size(); ++q) {
    SCOPED_TRACE(searches[q]);
    ASSERT_TRUE(std::getline(out, line));
    Ids fts5;
    std::istringstream ids(line.substr(0, line.size() - 1));
    for (int32_t id = 0; ids >> id;) fts5.insert(id);
    EXPECT_EQ(by_index[q], fts5);
  }
}

TEST(TextSearchTest, TheEvaluatorReachesTheCursorThroughItsServices) {
  CursorRig rig;
  TextTable table(rig);
  TZODAVECursor& cursor = table.cursor();
  table.Append({1, "data date data", "x"});
  table.Append({2, "dates", std::nullopt});
  table.Append({3, std::nullopt, std::nullopt});
  TZODAVECursorServices& services = cursor.EvaluatorServices();
  EXPECT_EQ(services.TableName(), "docs");
  EXPECT_EQ(services.GetRecordCount(), 3);
  EXPECT_EQ(services.GetLastAutoIncID(), cursor.LastAutoIncID());
  EXPECT_EQ(services.TextOccurs(engine_testing::kDocTitle, "Title", "dat*", "data date data"), 3);
  EXPECT_TRUE(services.TextSearch(engine_testing::kDocTitle, "Title", "date", "data date data"));
  // TEXTOCCURS and TEXTSEARCH in a filter condition evaluated on each record.
  struct Case {
    const char* condition;
    Ids ids;
  };
  const Case cases[] = {
      {"TEXTOCCURS('dat*' IN Title) = 3", {1}},
      {"TEXTOCCURS('dat*' IN Title) > 0", {1, 2}},
      {"TEXTOCCURS('data' IN Title) = 0", {2, 3}},
      {"TEXTSEARCH('dat*' IN Title) = TRUE AND TEXTSEARCH('x' IN Body) = FALSE", {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.condition);
    TZODAVEExprTreeHolder tree;
    engine_testing::ParseOverPhysicalFields(cursor, c.condition, tree);
    Ids passed;
    for (int32_t id = 1; id <= 3; ++id) {
      const std::vector<uint8_t> record = table.Record(id);
      if (cursor.EvaluateFilterRecord(record.data(), TZODAVECursor::GetRecordNo(record.data()), {}, tree.get(),
                                      nullptr)) {
        passed.insert(id);
      }
    }
    EXPECT_EQ(passed, c.ids);
  }
}

}  // namespace
}  // namespace orvelle::db
