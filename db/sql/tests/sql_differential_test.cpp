// The differential test against sqlite: the generator of the agreed SQL subset (sql_subset.py; the subset and its
// exclusions are written down in sql_subset.md) writes statements in our dialect with their translations into
// sqlite's. Every statement parses here as the kind the generator names, and Python's sqlite3 prepares every
// translation against the same schema. The translation rules are pinned on fixed examples.
//
// The executed part: the reference runner (sql_reference.py) writes a .test file with sqlite's results, which
// ctest runs through our runner (db.sql.slt.differential). Here: the file it writes covers every construct and
// value type of the executed subset, every query runs over the table without and the one with indexes expecting
// the same result, and the same seed gives the same file.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "db/lib/base/engine_error.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/statement/statement_manager.h"
#include "db/sql/tests/support/statement_rig.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/python_oracle.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/text_pattern.h"

namespace orvelle::db {
namespace {

// One line of the generator's output.
struct Pair {
  std::string kind;     // The statement kind as the engine names it.
  std::string ours;     // The statement in our dialect.
  std::string sqlite;   // Its translation.
  std::string verdict;  // sqlite's: "ok" or "error: ...".
};

std::vector<Pair> Generate(const std::vector<std::string>& args) {
  const test_support::PythonResult r = test_support::RunPython(
      {.script = test_support::PythonScriptFile(test_support::TestDataPath("sql_subset.py")), .args = args});
  EXPECT_TRUE(test_support::PythonSucceeded(r));
  std::vector<Pair> pairs;
  std::size_t pos = 0;
  while (pos < r.out.size()) {
    const std::size_t end = r.out.find('\n', pos);
    std::vector<std::string> fields;
    const std::string line = r.out.substr(pos, end - pos);
    for (std::size_t start = 0;;) {
      const std::size_t tab = line.find('\t', start);
      fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    EXPECT_EQ(fields.size(), 4u) << line;
    fields.resize(4);
    pairs.push_back({fields[0], fields[1], fields[2], fields[3]});
    pos = end == std::string::npos ? r.out.size() : end + 1;
  }
  return pairs;
}

// Parses every pair's statement here and checks sqlite's verdict on its translation.
void ExpectBothAccept(const std::vector<Pair>& pairs) {
  sql_testing::StatementRig rig;
  TZODAVEStatementManager& statement = TZODAVEStatementManager::Create(*rig.database);
  for (const Pair& pair : pairs) {
    SCOPED_TRACE(pair.ours + "\n  sqlite: " + pair.sqlite);
    EXPECT_EQ(pair.verdict, "ok");
    const auto error = sql_testing::ErrorOf([&] { statement.ParseStatement(pair.ours, 1, 1); });
    if (error.has_value()) {
      ADD_FAILURE() << error->ErrorMessage() << " at " << error->ErrorLine() << ":" << error->ErrorColumn();
      continue;
    }
    EXPECT_EQ(StatementTypeText(statement.StatementType()), pair.kind);
  }
}

TEST(SqlDifferential, GeneratedStatementsParseHereAndTheirTranslationsPrepareInSqlite) {
  constexpr int kCount = 400;
  const std::vector<Pair> pairs = Generate({"--seed", "20261213", "--count", std::to_string(kCount), "--check-sqlite"});
  ASSERT_EQ(pairs.size(), kCount + 5u);  // The schema's three tables and two indexes come first.
  ExpectBothAccept(pairs);

  // The mix covers every statement kind and every construct of the subset.
  std::map<std::string, int> kinds;
  for (const Pair& pair : pairs) ++kinds[pair.kind];
  for (const char* kind : {"CREATE TABLE", "CREATE INDEX", "SELECT", "INSERT", "UPDATE", "DELETE"}) {
    EXPECT_GT(kinds[kind], 0) << kind;
  }
  struct Construct {
    std::string_view ours;    // Found in some statement of ours ...
    std::string_view sqlite;  // ... and this in its translation.
  };
  const std::vector<Construct> constructs = {
      {" TOP ", " LIMIT "},          {" / ", "CAST("},         {"AVG(", "SUM("},
      {"IF(", "CASE WHEN"},          {"[", "\""},               {" AS FLOAT)", " AS REAL)"},
      {" LEFT OUTER JOIN ", " LEFT JOIN "}, {" RIGHT JOIN ", " RIGHT JOIN "}, {" INNER JOIN ", " INNER JOIN "},
      {" UNION ALL ", " UNION ALL "}, {" INTERSECT ", " INTERSECT "}, {" EXCEPT ", " EXCEPT "},
      {" GROUP BY ", " GROUP BY "},  {" HAVING ", " HAVING "},   {" NOT IN (SELECT ", " NOT IN (SELECT "},
      {" IN (SELECT ", " IN (SELECT "}, {" LIKE '", " LIKE '"},  {"SELECT DISTINCT ", "SELECT DISTINCT "},
      {"SELECT * ", "SELECT * "},    {" BETWEEN ", " BETWEEN "}, {"NOT (", "NOT ("},
      {" IS NOT NULL", " IS NOT NULL"}, {" || ", " || "},       {") SELECT ", ") SELECT "},
      {" VALUES (", " VALUES ("},    {"COUNT(*)", "COUNT(*)"},   {" ORDER BY ", " ORDER BY "},
  };
  for (const Construct& construct : constructs) {
    bool found = false;
    for (const Pair& pair : pairs) {
      found = found || (pair.ours.find(construct.ours) != std::string::npos &&
                        pair.sqlite.find(construct.sqlite) != std::string::npos);
    }
    EXPECT_TRUE(found) << construct.ours << " -> " << construct.sqlite;
  }
  // A data change's COMMIT clause is ours alone: its translation leaves it out.
  std::map<std::string, int> committed;
  for (const Pair& pair : pairs) {
    const std::size_t clause = pair.ours.find(" COMMIT ");
    if (clause == std::string::npos) continue;
    ++committed[pair.kind];
    EXPECT_EQ(pair.sqlite.find("COMMIT"), std::string::npos) << pair.ours;
    EXPECT_TRUE(pair.ours.ends_with(" FLUSH") || pair.ours.find(" COMMIT INTERVAL ", clause) == clause) << pair.ours;
  }
  for (const char* kind : {"INSERT", "UPDATE", "DELETE"}) EXPECT_GT(committed[kind], 0) << kind;
}

// The records of a .test file the reference runner wrote: (keyword line, SQL, expected lines).
struct Record {
  std::string head;
  std::string sql;
  std::vector<std::string> result;
};

std::vector<Record> ReferenceRecords(const std::vector<std::string>& args) {
  test_support::TempDir dir("orvelle-sql-reference");
  std::vector<std::string> all = args;
  all.insert(all.end(), {"--output", dir.path() + "/out.test"});
  const test_support::PythonResult r = test_support::RunPython(
      {.script = test_support::PythonScriptFile(test_support::TestDataPath("sql_reference.py")), .args = all});
  EXPECT_TRUE(test_support::PythonSucceeded(r));
  const std::string text = test_support::ReadFileBytes(dir.path() + "/out.test");
  std::vector<Record> records;
  std::vector<std::string> lines;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t end = std::min(text.find('\n', pos), text.size());
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].starts_with("statement ") && !lines[i].starts_with("query ")) continue;
    Record record{lines[i], lines[i + 1], {}};
    i += 2;
    if (i < lines.size() && lines[i] == "----") {
      for (++i; i < lines.size() && !lines[i].empty(); ++i) record.result.push_back(lines[i]);
    }
    records.push_back(std::move(record));
  }
  return records;
}

TEST(SqlDifferential, ReferenceFileCoversTheExecutedSubsetOverBothTables) {
  const std::vector<std::string> args = {"--seed", "7", "--queries", "300", "--rows", "20"};
  const std::vector<Record> records = ReferenceRecords(args);
  std::vector<const Record*> queries;
  int inserts_p = 0, inserts_x = 0, hashed = 0, empty = 0, listed = 0;
  for (const Record& record : records) {
    if (record.head.starts_with("query ")) queries.push_back(&record);
    inserts_p += record.sql.starts_with("INSERT INTO p ") ? 1 : 0;
    inserts_x += record.sql.starts_with("INSERT INTO x ") ? 1 : 0;
  }
  EXPECT_EQ(inserts_p, inserts_x);
  EXPECT_GE(inserts_p, 20);
  ASSERT_EQ(queries.size(), 600u);
  for (std::size_t i = 0; i < queries.size(); i += 2) {
    const Record& plain = *queries[i];
    const Record& indexed = *queries[i + 1];
    SCOPED_TRACE(plain.sql);
    EXPECT_NE(plain.sql.find(" FROM p"), std::string::npos);
    std::string expected = plain.sql;
    expected.replace(expected.find(" FROM p") + 6, 1, "x");
    EXPECT_EQ(indexed.sql, expected);
    EXPECT_EQ(indexed.head, plain.head);
    EXPECT_EQ(indexed.result, plain.result);
    hashed += plain.result.size() == 1 && plain.result[0].find(" values hashing to ") != std::string::npos;
    empty += plain.result.empty();
    listed += plain.result.size() > 1;
  }
  // Results of each form; most queries find rows.
  EXPECT_GT(hashed, 20);
  EXPECT_GT(listed, 20);
  EXPECT_LT(empty, 100);
  const std::vector<std::string_view> constructs = {
      " WHERE ", " AND ", " OR ", "NOT (", " BETWEEN ", " IN (", " LIKE '", " ORDER BY k", " DESC", " TOP ",
      " IS NULL", " IS NOT NULL", " <> ", " <= ", " >= ", " / ", "CAST(", "ABS(", "LENGTH(", "UPPER(", "LOWER(",
      " || ", "COALESCE(", "b = TRUE", "b = FALSE", "d < '", "SELECT * ", " ORDER BY 1", " * ", " - ", " + "};
  for (const std::string_view construct : constructs) {
    bool found = false;
    for (const Record* query : queries) found = found || query->sql.find(construct) != std::string::npos;
    EXPECT_TRUE(found) << construct;
  }
  // Every type letter, and each sort mode the file uses.
  for (const std::string_view part : {"I", "R", "T", " nosort", " rowsort"}) {
    bool found = false;
    for (const Record* query : queries) found = found || query->head.find(part, 6) != std::string::npos;
    EXPECT_TRUE(found) << part;
  }
  // Inserts with and without the column list, booleans and dates among the values.
  bool with_list = false, without_list = false;
  for (const Record& record : records) {
    with_list = with_list || record.sql.starts_with("INSERT INTO p (k, i, f, s, b, d, n, t) VALUES (");
    without_list = without_list || record.sql.starts_with("INSERT INTO p VALUES (");
  }
  EXPECT_TRUE(with_list && without_list);
  // The same seed gives the same file.
  const std::vector<Record> again = ReferenceRecords(args);
  ASSERT_EQ(again.size(), records.size());
  for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(again[i].sql, records[i].sql);
}

// The data-change file: every step changes p and then x by the same statement, and both whole tables follow
// with the same expected rows; the steps cover each kind of change, and no table outgrows its bound.
TEST(SqlDifferential, ChangeFileRunsEveryKindOfStepOnBothTablesAndReadsThemWhole) {
  const std::vector<std::string> args = {"--seed", "7", "--changes", "300", "--rows", "20"};
  const std::vector<Record> records = ReferenceRecords(args);
  std::size_t at = 0;
  while (at < records.size() && !records[at].head.starts_with("query ")) ++at;
  ASSERT_LT(at, records.size());  // The schema, q's rows and the first rows of p and x come first.
  at += 2;
  std::map<std::string, int> seen;
  int steps = 0;
  for (; at + 3 < records.size(); at += 4, ++steps) {
    const Record& on_p = records[at];
    const Record& on_x = records[at + 1];
    SCOPED_TRACE(on_p.sql);
    ASSERT_EQ(on_p.head, "statement ok");
    // x's statement is p's with every p (the changed table, and the source of a copy from itself) read as x.
    std::string expected = on_p.sql + " ";
    for (std::size_t table = expected.find(" p "); table != std::string::npos; table = expected.find(" p ")) {
      expected[table + 1] = 'x';
    }
    expected.pop_back();
    EXPECT_NE(expected, on_p.sql);
    EXPECT_EQ(on_x.sql, expected);
    EXPECT_EQ(records[at + 2].sql, "SELECT * FROM p");
    EXPECT_EQ(records[at + 3].sql, "SELECT * FROM x");
    EXPECT_EQ(records[at + 2].head, "query IIRTITIT rowsort");
    EXPECT_EQ(records[at + 3].head, records[at + 2].head);
    EXPECT_EQ(records[at + 3].result, records[at + 2].result);
    // At most 120 rows of 8 values.
    const std::vector<std::string>& result = records[at + 2].result;
    const std::size_t values = result.size() == 1 ? std::stoul(result[0]) : result.size();
    EXPECT_LE(values, 960u);
    EXPECT_EQ(values % 8, 0u);
    const std::string& sql = on_p.sql;
    const struct {
      const char* name;
      bool found;
    } kinds[] = {
        {"insert values", sql.starts_with("INSERT INTO p VALUES (")},
        {"insert values with columns", sql.starts_with("INSERT INTO p (k, i, f, s, b, d, n, t) VALUES (")},
        {"insert select from itself", sql.starts_with("INSERT INTO p") && sql.find(" FROM p WHERE k BETWEEN ") !=
                                                                              std::string::npos},
        {"insert select from q", sql.find(" FROM q WHERE k BETWEEN ") != std::string::npos},
        {"update", sql.starts_with("UPDATE p SET ")},
        {"update moving keys", sql.find("k = k ") != std::string::npos && sql.find("WHERE k BETWEEN") !=
                                                                              std::string::npos},
        {"update shifting i by its index", sql.find("SET i = i ") != std::string::npos &&
                                               sql.find(" WHERE i BETWEEN ") != std::string::npos},
        {"update setting NULL", sql.find(" = NULL") != std::string::npos},
        {"delete", sql.starts_with("DELETE FROM p WHERE ")},
        {"commit interval", sql.find(" COMMIT INTERVAL ") != std::string::npos},
    };
    for (const auto& kind : kinds) seen[kind.name] += kind.found ? 1 : 0;
  }
  EXPECT_EQ(at, records.size());
  EXPECT_EQ(steps, 300);
  for (const auto& [name, count] : seen) EXPECT_GT(count, 0) << name;
  EXPECT_EQ(seen.size(), 10u);
  // The same seed gives the same file.
  const std::vector<Record> again = ReferenceRecords(args);
  ASSERT_EQ(again.size(), records.size());
  for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(again[i].result, records[i].result);
}

// The aggregate, merge and IN sub-query files: every query parses here, runs over both tables (a two-table query
// over three pairings of p and x) with one expected result, each file holds the constructs it is for, and the same
// seed gives the same file.
TEST(SqlDifferential, AggregateMergeAndSubqueryFilesCoverTheirConstructsOverBothTables) {
  const struct {
    const char* mode;
    std::vector<std::string_view> constructs;
  } files[] = {
      {"aggregates",
       {"COUNT(*)", "COUNT(", "SUM(", "MIN(", "MAX(", "AVG(", "STDDEV(", " GROUP BY ", " HAVING ", "SELECT DISTINCT ",
        " ORDER BY ", " TOP ", " AS g", " JOIN ", " LEFT JOIN ", " b ON ", " a, ", "(n)", "(t)", "(d)", "(f)",
        " WHERE "}},
      {"merges",
       {"SELECT DISTINCT ", " UNION SELECT ", " UNION ALL SELECT ", " INTERSECT SELECT ", " EXCEPT SELECT ",
        " UNION SELECT DISTINCT ", "CAST(i AS FLOAT)", " WHERE "}},
      {"subqueries",
       {" IN (SELECT ", " NOT IN (SELECT ", " IN (SELECT DISTINCT ", " FROM p WHERE ", " FROM x WHERE ",
        "NOT (", " AND ", " OR ", " ORDER BY k", " TOP "}},
  };
  const test_support::TextPattern table_name(R"(\b[px]\b)");
  for (const auto& file : files) {
    SCOPED_TRACE(file.mode);
    const std::vector<std::string> args = {"--seed", "7", std::string("--") + file.mode, "100", "--rows", "20"};
    const std::vector<Record> records = ReferenceRecords(args);
    std::vector<const Record*> queries;
    for (const Record& record : records) {
      if (record.head.starts_with("query ")) queries.push_back(&record);
    }
    // Runs of the same query over other tables: two (three for two tables) with one header and one result.
    int groups = 0, non_empty = 0;
    for (std::size_t at = 0; at < queries.size(); ++groups) {
      const Record& first = *queries[at];
      SCOPED_TRACE(first.sql);
      const std::string shape = table_name.ReplaceAll(first.sql, "?");
      std::size_t end = at + 1;
      while (end < queries.size() && table_name.ReplaceAll(queries[end]->sql, "?") == shape) {
        EXPECT_EQ(queries[end]->head, first.head);
        EXPECT_EQ(queries[end]->result, first.result);
        ++end;
      }
      const bool two_tables = first.sql.find(" a, ") != std::string::npos ||
                              first.sql.find(" a JOIN ") != std::string::npos ||
                              first.sql.find(" a LEFT JOIN ") != std::string::npos;
      EXPECT_EQ(end - at, two_tables ? 3u : 2u);
      non_empty += !first.result.empty();
      at = end;
    }
    EXPECT_EQ(groups, 100);
    EXPECT_GT(non_empty, 50);
    for (const std::string_view construct : file.constructs) {
      bool found = false;
      for (const Record* query : queries) found = found || query->sql.find(construct) != std::string::npos;
      EXPECT_TRUE(found) << construct;
    }
    // Our parser takes every query.
    sql_testing::StatementRig rig;
    TZODAVEStatementManager& statement = TZODAVEStatementManager::Create(*rig.database);
    for (const Record* query : queries) {
      const auto error = sql_testing::ErrorOf([&] { statement.ParseStatement(query->sql, 1, 1); });
      EXPECT_FALSE(error.has_value()) << query->sql << ": " << (error ? error->ErrorMessage() : "");
    }
    const std::vector<Record> again = ReferenceRecords(args);
    ASSERT_EQ(again.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(again[i].sql, records[i].sql);
  }
}

TEST(SqlDifferential, TranslationRulesOnFixedExamples) {
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"SELECT (a / 2) FROM t1", "SELECT (CAST(a AS REAL) / 2) FROM t1"},
      {"SELECT AVG(a), AVG(d) FROM t1", "SELECT (SUM(a) / COUNT(a)), AVG(d) FROM t1"},
      {"SELECT k FROM t2 ORDER BY k TOP 3", "SELECT k FROM t2 ORDER BY k LIMIT 3"},
      {"SELECT IF(a > 1, b, 0) FROM t1", "SELECT CASE WHEN a > 1 THEN b ELSE 0 END FROM t1"},
      {"SELECT [c] FROM t1", "SELECT \"c\" FROM t1"},
      {"SELECT CAST(a AS FLOAT) FROM t1", "SELECT CAST(a AS REAL) FROM t1"},
      {"SELECT a FROM t1 WHERE c LIKE 'K%'", "SELECT a FROM t1 WHERE c LIKE 'K%'"},
      {"SELECT x.a FROM t1 x LEFT OUTER JOIN t2 y ON x.a = y.k", "SELECT x.a FROM t1 x LEFT JOIN t2 y ON x.a = y.k"},
  };
  const std::vector<Pair> pairs = Generate({"--examples", "--check-sqlite"});
  ASSERT_EQ(pairs.size(), expected.size() + 5);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].first);
    EXPECT_EQ(pairs[i + 5].ours, expected[i].first);
    EXPECT_EQ(pairs[i + 5].sqlite, expected[i].second);
  }
  ExpectBothAccept(pairs);
}

}  // namespace
}  // namespace orvelle::db
