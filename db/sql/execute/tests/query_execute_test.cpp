// Execution of single-table statements through the statement handle: CREATE TABLE, CREATE INDEX, INSERT VALUES and
// SELECT, live and canned; result columns and their captions; the dialect's rules.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "db/engine/errors/error_codes.h"
#include "db/lib/expr/expr_errors.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/tests/support/execution_rig.h"
#include "db/sql/tests/support/statement_rig.h"

namespace orvelle::db {
namespace {

using sql_testing::CursorFieldNames;
using sql_testing::CursorRows;
using sql_testing::ErrorOf;
using sql_testing::ExecutionRig;
using sql_testing::IntegerParams;
using Rows = std::vector<std::string>;

// Runs the statements in the order given, so a CREATE TABLE can be followed by its own INSERTs in
// one list. The trace sits inside the loop and ends with each pass, so a failure names the one
// statement that was running.
void RunAll(ExecutionRig& rig, const std::vector<std::string>& statements) {
  for (const std::string& sql : statements) {
    SCOPED_TRACE(sql);
    rig.Run(sql);
  }
}

// A table of ten rows a = 1 .. 10, s = 'r' + the reverse position, with an index on s.
void MakeNumbers(ExecutionRig& rig) {
  // The primary key on a and the index ns on s let the tests below ask for either order and still
  // have an index to walk.
  RunAll(rig, {"CREATE TABLE n (a INTEGER, s VARCHAR(10), PRIMARY KEY (a))", "CREATE INDEX ns ON n (s)"});
  for (int i = 1; i <= 10; ++i) {
    // The suffix 20 - i runs from 19 down to 10, two digits throughout, so text order on s is
    // exactly the reverse of the order on a: a = 1 gets 'r19' and a = 10 gets 'r10'.
    rig.Run("INSERT INTO n VALUES (" + std::to_string(i) + ", 'r" + std::to_string(20 - i) + "')");
  }
}

TEST(QueryExecute, CreateInsertSelectRoundTrip) {
  ExecutionRig rig;
  // The second INSERT lists its columns out of table order and leaves out f, which must come back
  // as NULL. The third stores an empty text, which reads back as NULL too.
  RunAll(rig, {"CREATE TABLE t (a INTEGER, s VARCHAR(20), f FLOAT)", "INSERT INTO t VALUES (1, 'one', 1.5)",
               "INSERT INTO t (s, a) VALUES ('two', 2)", "INSERT INTO t VALUES (3, '', NULL)"});
  TZODAVEStatementManager& select = rig.Run("SELECT * FROM t");
  ASSERT_NE(select.ResultCursor(), nullptr);
  EXPECT_FALSE(select.IsLiveResult());
  EXPECT_EQ(CursorFieldNames(*select.ResultCursor()), "a,s,f");
  EXPECT_EQ(CursorRows(*select.ResultCursor()), (Rows{"1|one|1.5", "2|two|NULL", "3|NULL|NULL"}));
  // For a SELECT the affected count is the number of rows in the result.
  EXPECT_EQ(select.RowsAffected(), 3);
}

TEST(QueryExecute, ExpressionsFollowTheDialect) {
  ExecutionRig rig;
  RunAll(rig, {"CREATE TABLE t (a INTEGER, b INTEGER)", "INSERT INTO t VALUES (7, 2)",
               "INSERT INTO t VALUES (2147483647, 0)"});
  TZODAVEStatementManager& select = rig.Run("SELECT a / b, a / 0, a + 1, a * b FROM t");
  // Division of two integers keeps the fraction, 7 / 2 = 3.5, and division by zero gives NULL
  // instead of an error. Integer addition wraps at 32 bits: 2147483647 + 1 reads back as
  // -2147483648.
  EXPECT_EQ(CursorRows(*select.ResultCursor()), (Rows{"3.5|NULL|8|14", "NULL|NULL|-2147483648|0"}));
  // Field definitions are numbered from 1, so this is a / b: its column is a float although both
  // operands are integers.
  EXPECT_EQ(select.ResultCursor()->GetFieldDefinition(1).DataType, kDataTypeFloat);
}

// One SELECT and its expected end. Exactly one of names and message is filled in each case, and an
// empty names is what sends the case down the failure branch.
struct CaptionCase {
  std::string sql;
  std::string names;    // The result's column names, or empty when preparation fails.
  std::string message;  // The failure's message (before " in SELECT SQL statement").
};

TEST(QueryExecute, ResultColumnNamesAndTheirErrors) {
  ExecutionRig rig;
  RunAll(rig, {"CREATE TABLE t (Name VARCHAR(10), x INTEGER, m MEMO)", "INSERT INTO t VALUES ('a', 1, NULL)"});
  // The alias built from this is an 'a' and 61 times 'q', 62 characters in all. The caption
  // expected for it is 60 times 'q', so the leading 'a' is gone from it.
  const std::string as61(61, 'q');
  // A repeated caption gets _1, then _2, and the comparison ignores case while each column keeps
  // its own spelling. RecordID and RecordHash get a suffix even at first use. ORDER BY looks among
  // the selected columns: m exists in t, yet ordering by it fails when only x is selected. Column
  // numbers start at 1, so with one column both 0 and 2 are out of range.
  const std::vector<CaptionCase> cases = {
      {"SELECT Name, Name FROM t", "Name,Name_1", ""},
      {"SELECT Name, name, NAME FROM t", "Name,name_1,NAME_2", ""},
      {"SELECT x AS RecordID, x AS RecordHash FROM t", "RecordID_1,RecordHash_1", ""},
      {"SELECT x AS a" + as61 + " FROM t", std::string(60, 'q'), ""},
      {"SELECT x + 1, x * 2, Name FROM t", "Expression,Expression_1,Name", ""},
      {"SELECT *, x FROM t", "Name,x,m,x_1", ""},
      {"SELECT t.*, Name FROM t", "Name,x,m,Name_1", ""},
      {"SELECT m FROM t ORDER BY m", "", "Invalid ORDER BY BLOB column name"},
      {"SELECT x FROM t ORDER BY m", "", "Expected column name but instead found m"},
      {"SELECT m, x FROM t ORDER BY 1", "", "Invalid ORDER BY BLOB column number"},
      {"SELECT * AS y FROM t", "", "Invalid use of column correlation name y"},
      {"SELECT x FROM t ORDER BY 2", "", "Expected column number but instead found 2"},
      {"SELECT x FROM t ORDER BY 0", "", "Expected column number but instead found 0"},
      {"SELECT x FROM t ORDER BY y", "", "Expected column name but instead found y"},
      {"SELECT y FROM t", "", "Expected column name but instead found y"},
      {"SELECT NULL FROM t", "", "Invalid column expression"},
  };
  for (const CaptionCase& c : cases) {
    SCOPED_TRACE(c.sql);
    TZODAVEStatementManager& statement = rig.NewStatement();
    // Only preparation is wrapped here, so the expected errors must come from PrepareStatement,
    // before any row is read.
    const auto error = ErrorOf([&] { statement.PrepareStatement(c.sql, 0, 0); });
    if (c.names.empty()) {
      ASSERT_TRUE(error.has_value());
      EXPECT_EQ(error->ErrorCode(), ZODAVE_SQLPARSE);
      EXPECT_EQ(error->ErrorMessage(), c.message + " in SELECT SQL statement");
      continue;
    }
    ASSERT_FALSE(error.has_value()) << error->ErrorMessage();
    // ExecuteStatement hands the cursor back through this reference. Starting from null lets the
    // assertion below tell that the call really set it.
    TZODAVECursor* result = nullptr;
    std::string plan;
    statement.ExecuteStatement(result, TZODAVEParamSet{}, false, plan);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(CursorFieldNames(*result), c.names);
  }
}

// want_live is what the caller asks for and live what the statement grants. An empty rows means
// that only this decision is checked, not that the result is empty.
struct ShapeCase {
  std::string sql;
  bool want_live;
  bool live;
  Rows rows;
};

TEST(QueryExecute, LiveOrCannedAndTheRowsEither) {
  ExecutionRig rig;
  MakeNumbers(rig);
  // A live result is granted for no order or for an order that the primary key or ns provides, and
  // a computed column does not prevent it. NOCASE, an order on an expression, TOP, DISTINCT and
  // INTO each lead to a canned result although a live one was requested. Not asking gives a canned
  // one as well.
  const std::vector<ShapeCase> cases = {
      
      {"SELECT * FROM n ORDER BY a", true, true, {}},
      {"SELECT s, a FROM n ORDER BY s", true, true, {"r10|10", "r11|9", "r12|8", "r13|7", "r14|6", "r15|5", "r16|4",
                                                     "r17|3", "r18|2", "r19|1"}},
      {"SELECT a, s FROM n ORDER BY s NOCASE", true, false, {}},
      {"SELECT a, s FROM n ORDER BY s TOP 3", true, false, {"10|r10", "9|r11", "8|r12"}},
      {"SELECT a FROM n ORDER BY a DESC TOP 3", true, false, {"10", "9", "8"}},
      {"SELECT a + 0 AS b FROM n ORDER BY b", true, false, {}},
      {"SELECT DISTINCT a FROM n", true, false, {}},
      {"SELECT a INTO r FROM n", true, false, {}},
      {"SELECT a FROM n", false, false, {}},
      {"SELECT a FROM n", true, true, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
      {"SELECT a * 2 AS b FROM n", true, true, {"2", "4", "6", "8", "10", "12", "14", "16", "18", "20"}},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.sql);
    TZODAVEStatementManager& statement = rig.NewStatement();
    // The wish must be set before PrepareStatement, since the kind of result is already settled
    // when preparation returns, as the checks ahead of execution show.
    statement.SetWantLiveResult(c.want_live);
    const auto error = ErrorOf([&] { statement.PrepareStatement(c.sql, 0, 0); });
    // A case that cannot be prepared is recorded as a failure and skipped, so the remaining cases
    // still run.
    if (error) {
      ADD_FAILURE() << error->ErrorMessage();
      continue;
    }
    EXPECT_EQ(statement.IsLiveResult(), c.live);
    EXPECT_EQ(statement.InPlaceResult(), c.live);
    // Cases without listed rows stop here and are not executed.
    if (c.rows.empty()) continue;
    TZODAVECursor* result = nullptr;
    std::string plan;
    statement.ExecuteStatement(result, TZODAVEParamSet{}, false, plan);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(CursorRows(*result), c.rows);
  }
}

TEST(QueryExecute, RowLimits) {
  ExecutionRig rig;
  MakeNumbers(rig);
  // TOP over a temporary order keeps the first rows of the whole order, not the first rows read.
  EXPECT_EQ(CursorRows(*rig.Run("SELECT a, s FROM n ORDER BY s TOP 2").ResultCursor()), (Rows{"10|r10", "9|r11"}));
  EXPECT_EQ(CursorRows(*rig.Run("SELECT a FROM n TOP 2").ResultCursor()), (Rows{"1", "2"}));
  // TOP 0 is a valid limit that gives an empty result with a usable cursor. It does not mean
  // unlimited.
  EXPECT_EQ(CursorRows(*rig.Run("SELECT a, s FROM n ORDER BY s TOP 0").ResultCursor()), (Rows{}));
  TZODAVEStatementManager& limited = rig.NewStatement();
  // The limit set on the statement works like TOP: 0 means no rows at all. Reaching it is a normal
  // end, so execution still returns true, unlike an abort.
  limited.SetMaxNumOfRows(0);
  limited.PrepareStatement("SELECT a FROM n", 0, 0);
  TZODAVECursor* result = nullptr;
  std::string plan;
  EXPECT_TRUE(limited.ExecuteStatement(result, TZODAVEParamSet{}, false, plan));
  EXPECT_EQ(result->RecordCount(), 0);
  // The same statement is given a new limit and prepared again. The limit applies after ordering:
  // s DESC starts at 'r19', which belongs to a = 1, so the four rows kept are a = 1 to 4.
  limited.SetMaxNumOfRows(4);
  limited.PrepareStatement("SELECT a, s FROM n ORDER BY s DESC", 0, 0);
  limited.ExecuteStatement(result, TZODAVEParamSet{}, false, plan);
  EXPECT_EQ(CursorRows(*result), (Rows{"1|r19", "2|r18", "3|r17", "4|r16"}));
}

TEST(QueryExecute, AnAbortAtTheFirstReportKeepsAPartialResult) {
  ExecutionRig rig;
  MakeNumbers(rig);
  TZODAVEStatementManager& statement = rig.NewStatement();
  std::vector<uint16_t> reports;
  // The callback answers through its second argument. Setting it to true asks the statement to
  // stop, and the single report counted below shows that no further call follows.
  statement.OnAbortProgress = [&](uint16_t percent, bool& abort) {
    reports.push_back(percent);
    abort = true;
  };
  statement.PrepareStatement("SELECT a FROM n", 0, 0);
  TZODAVECursor* result = nullptr;
  std::string plan;
  // An aborted execution returns false and throws nothing. The cursor is still handed back, and
  // none of the ten source rows has reached it by the time of the first report.
  EXPECT_FALSE(statement.ExecuteStatement(result, TZODAVEParamSet{}, false, plan));
  ASSERT_EQ(reports.size(), 1U);
  ASSERT_NE(result, nullptr);
  EXPECT_LT(result->RecordCount(), 10);
  EXPECT_EQ(CursorRows(*result), (Rows{}));
}

TEST(QueryExecute, ProgressIsReportedInStepsUpTo100) {
  ExecutionRig rig;
  MakeNumbers(rig);
  TZODAVEStatementManager& statement = rig.NewStatement();
  std::vector<uint16_t> reports;
  // The abort argument is left untouched, so the walk runs to its end and execution returns true.
  statement.OnAbortProgress = [&](uint16_t percent, bool&) { reports.push_back(percent); };
  statement.PrepareStatement("SELECT a FROM n", 0, 0);
  TZODAVECursor* result = nullptr;
  std::string plan;
  EXPECT_TRUE(statement.ExecuteStatement(result, TZODAVEParamSet{}, false, plan));
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), 100);
  // Reports may not go backwards, and the last one is exactly 100. The exact sequence for a given
  // step is checked in a later test.
  EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
  EXPECT_EQ(result->RecordCount(), 10);
}

// The percents reported over a walk of `rows` rows in steps of at least `step`: each row read that brings the
// percent (rows read * 100 / rows) to the last one reported + step or beyond reports it, and 100 comes last.
std::vector<uint16_t> ExpectedReports(int32_t rows, int32_t step) {
  std::vector<uint16_t> reports;
  int32_t last = 0;
  for (int32_t read = 1; read <= rows; ++read) {
    const int32_t percent = std::min(read * 100 / rows, 100);
    // The next threshold counts from the percent last reported, not from multiples of the step.
    // With 7 rows and step 20 the first report is 28, so the next needs 48: 42 is passed over and
    // 57 is reported.
    if (percent >= last + step) {
      reports.push_back(static_cast<uint16_t>(percent));
      last = percent;
    }
  }
  // The last row can fall short of its threshold. With 7 rows and step 20 the report at 85 asks
  // for 105 next, so 100 is added here, giving 28, 57, 85, 100. For zero rows the loop does not
  // run and the list is 100 alone.
  if (reports.empty() || reports.back() != 100) reports.push_back(100);
  return reports;
}

TEST(QueryExecute, ProgressReportsFollowTheRowsReadByTheStep) {
  // Tables of one row up to more rows than percents, under progress steps from one per percent to one in all.
  for (const int32_t rows : {1, 3, 7, 10, 37, 150, 301}) {
    // Each table size gets its own rig, because each creates a table named p.
    ExecutionRig rig;
    rig.Run("CREATE TABLE p (a INTEGER)");
    TZODAVEStatementManager& insert = rig.NewStatement();
    insert.PrepareStatement("INSERT INTO p VALUES (?)", 0, 0);
    TZODAVECursor* result = nullptr;
    std::string plan;
    for (int32_t a = 1; a <= rows; ++a) insert.ExecuteStatement(result, IntegerParams({a}), false, plan);
    for (const uint16_t progress : {0, 1, 3, 7, 20, 100}) {
      SCOPED_TRACE(std::to_string(rows) + " rows, progress " + std::to_string(progress));
      ASSERT_NE(rig.Database().SessionManager(), nullptr);
      // The step belongs to the session and is set before the statement is created. The expected
      // list is then computed from the step the statement itself reports.
      rig.Database().SessionManager()->SetProgress(progress);
      TZODAVEStatementManager& statement = rig.NewStatement();
      std::vector<uint16_t> reports;
      statement.OnAbortProgress = [&](uint16_t percent, bool&) { reports.push_back(percent); };
      statement.PrepareStatement("SELECT a FROM p", 0, 0);
      ASSERT_TRUE(statement.ExecuteStatement(result, TZODAVEParamSet{}, false, plan));
      EXPECT_EQ(result->RecordCount(), rows);
      // The lower bound of 1 turns a progress of 0 into one report per percent. With 301 rows
      // several reads share a percent and must give a single report.
      EXPECT_EQ(reports, ExpectedReports(rows, std::max<int32_t>(statement.ProgressPercent(), 1)));
    }
  }
}

TEST(QueryExecute, RowsReadInRunsAreTheTablesRowsThatQualify) {
  // A table with holes (deleted rows) read whole, over index ranges whose records lie in stretches of slots with
  // gaps between them, with a further condition, and stopped by TOP within a run: the rows are those of the table
  // that qualify, each once, executed again with other bounds.
  ExecutionRig rig;
  // The number of rows is a multiple of 100, which gives b below its pattern of repeated values.
  constexpr int32_t kRows = 700;
  RunAll(rig, {"CREATE TABLE r (a INTEGER NOT NULL, b INTEGER NOT NULL, c INTEGER, PRIMARY KEY (a))",
               "CREATE INDEX rb ON r (b)"});
  TZODAVEStatementManager& insert = rig.NewStatement();
  insert.PrepareStatement("INSERT INTO r VALUES (?, ?, ?)", 0, 0);
  TZODAVECursor* result = nullptr;
  std::string plan;
  // Since 7 * 100 = 700, b equals 7 * (a % 100). It takes the 100 multiples of 7 from 0 to 693,
  // each shared by seven rows: b = 70 belongs to a = 10, 110, ... 610. A range of b therefore
  // covers stretches of neighbouring a that repeat at a distance of 100, which are the runs with
  // gaps the test needs.
  const auto b_of = [](int32_t a) { return a * 7 % kRows; };
  for (int32_t a = 0; a < kRows; ++a) {
    insert.ExecuteStatement(result, IntegerParams({a, b_of(a), a % 5}), false, plan);
  }
  // The multiples of 11 from 0 to 693 are deleted, 64 rows, leaving 636. These holes also fall
  // inside the stretches that an index range covers.
  const auto kept = [](int32_t a) { return a % 11 != 0; };
  TZODAVEStatementManager& erase = rig.NewStatement();
  erase.PrepareStatement("DELETE FROM r WHERE a = ?", 0, 0);
  for (int32_t a = 0; a < kRows; ++a) {
    if (!kept(a)) erase.ExecuteStatement(result, IntegerParams({a}), false, plan);
  }
  // The order of the rows is not part of these checks, so both sides are sorted as text.
  // Duplicates survive the sort, so a row delivered twice makes the comparison fail.
  const auto sorted_rows = [](TZODAVECursor& cursor) {
    std::vector<std::string> rows = CursorRows(cursor);
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  // Works out the answer from arithmetic on a alone, without asking the database, so a fault in
  // reading cannot hide in the expectation.
  const auto expected_rows = [&](const std::function<bool(int32_t)>& qualifies) {
    std::vector<std::string> rows;
    for (int32_t a = 0; a < kRows; ++a) {
      if (kept(a) && qualifies(a)) rows.push_back(std::to_string(a));
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  EXPECT_EQ(sorted_rows(*rig.Run("SELECT a FROM r").ResultCursor()), expected_rows([](int32_t) { return true; }));
  // A statement with two bounds as parameters, and the same condition written in C++ over a.
  struct RangeCase {
    const char* sql;
    std::function<bool(int32_t a, int32_t low, int32_t high)> qualifies;
  };
  // The third case adds a condition on c, which has no index. Since c was stored as a % 5, the
  // predicate can test a directly.
  const RangeCase cases[] = {
      {"SELECT a FROM r WHERE b BETWEEN ? AND ?",
       [&](int32_t a, int32_t low, int32_t high) { return b_of(a) >= low && b_of(a) <= high; }},
      {"SELECT a FROM r WHERE b >= ? AND b < ?",
       [&](int32_t a, int32_t low, int32_t high) { return b_of(a) >= low && b_of(a) < high; }},
      {"SELECT a FROM r WHERE b >= ? AND b < ? AND c <> 2",
       [&](int32_t a, int32_t low, int32_t high) { return b_of(a) >= low && b_of(a) < high && a % 5 != 2; }},
  };
  for (const RangeCase& c : cases) {
    TZODAVEStatementManager& select = rig.NewStatement();
    select.PrepareStatement(c.sql, 0, 0);
    // The first bounds take in all rows, as b is at most 693. From 70 to 420 a % 100 lies between
    // 10 and 60, or 59 where the upper bound is excluded. From 300 to 310 only b = 301 and 308
    // match, and 5 to 5 matches nothing because 5 is no multiple of 7. The statement is prepared
    // once for all four, so rows left over from wider bounds would show in the narrower ones.
    for (const auto& bounds : {std::vector<int32_t>{0, 699}, std::vector<int32_t>{70, 420},
                               std::vector<int32_t>{300, 310}, std::vector<int32_t>{5, 5}}) {
      SCOPED_TRACE(std::string(c.sql) + " from " + std::to_string(bounds[0]) + " to " + std::to_string(bounds[1]));
      select.ExecuteStatement(result, IntegerParams(bounds), false, plan);
      ASSERT_NE(result, nullptr);
      EXPECT_EQ(sorted_rows(*result),
                expected_rows([&](int32_t a) { return c.qualifies(a, bounds[0], bounds[1]); }));
    }
  }
  // TOP stops the walk within a run: the first rows read, in the table's order.
  for (const int32_t top : {1, 9, 30, 100}) {
    SCOPED_TRACE("TOP " + std::to_string(top));
    std::vector<std::string> expected;
    // Collects the first rows in ascending a, the order of insertion, that were kept and have c =
    // 3. For TOP 9 these are 3, 8, 13, 18, 23, 28, 38, 43 and 48, with 33 missing because it was
    // deleted. 127 such rows remain, so even TOP 100 is reached.
    for (int32_t a = 0; a < kRows && static_cast<int32_t>(expected.size()) < top; ++a) {
      if (kept(a) && a % 5 == 3) expected.push_back(std::to_string(a));
    }
    // The first rows are chosen in table order before this sort. Sorting earlier would choose by
    // text, where 103 comes before 13.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted_rows(*rig.Run("SELECT a FROM r WHERE c = 3 TOP " + std::to_string(top)).ResultCursor()),
              expected);
  }
}

TEST(QueryExecute, ACannedResultRunsAgainFromEmpty) {
  ExecutionRig rig;
  MakeNumbers(rig);
  TZODAVEStatementManager& statement = rig.NewStatement();
  statement.PrepareStatement("SELECT a, s FROM n ORDER BY s TOP 3", 0, 0);
  TZODAVECursor* result = nullptr;
  std::string plan;
  // If the second run added to the rows of the first, the result would have six rows instead of
  // three.
  for (int run = 0; run < 2; ++run) {
    statement.ExecuteStatement(result, TZODAVEParamSet{}, false, plan);
    EXPECT_EQ(CursorRows(*result), (Rows{"10|r10", "9|r11", "8|r12"}));
  }
  // A larger result is emptied in place: its table keeps its files (the same ones, by inode) and holds only the
  // rows of the run, fewer or more than before.
  rig.Run("CREATE TABLE big (a INTEGER)");
  TZODAVEStatementManager& insert = rig.NewStatement();
  insert.PrepareStatement("INSERT INTO big VALUES (?)", 0, 0);
  for (int32_t a = 0; a < 100; ++a) insert.ExecuteStatement(result, IntegerParams({a}), false, plan);
  TZODAVEStatementManager& all = rig.NewStatement();
  all.PrepareStatement("SELECT a FROM big WHERE a < ? ORDER BY a DESC", 0, 0);
  // Lists each file of the private folder with its inode, because a file deleted and created again
  // under its old name would look unchanged by name alone. Lock files are left out, and the list
  // is sorted because a directory is read in no fixed order.
  const auto result_files = [&] {
    std::vector<std::pair<std::string, std::uintmax_t>> files;
    for (const auto& entry : std::filesystem::directory_iterator(rig.PrivateFolder())) {
      if (entry.path().extension() == ".lck") continue;
      struct stat status {};
      EXPECT_EQ(::stat(entry.path().c_str(), &status), 0);
      files.emplace_back(entry.path().filename().string(), status.st_ino);
    }
    std::sort(files.begin(), files.end());
    return files;
  };
  // The list is taken after preparation and before the first execution, so the result's files must
  // exist by then. The check that it is not empty matters, as two empty lists would compare equal
  // later.
  const auto made = result_files();
  ASSERT_FALSE(made.empty());
  // The size goes down and up again: 30 after 100 would show rows left behind, and 100 after 30
  // shows that the emptied table can grow. For 30 the rows run from 29 down to 0.
  for (const int32_t below : {100, 30, 100}) {
    SCOPED_TRACE(below);
    all.ExecuteStatement(result, IntegerParams({below}), false, plan);
    const Rows rows = CursorRows(*result);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(below));
    EXPECT_EQ(rows.front(), std::to_string(below - 1));
    EXPECT_EQ(rows.back(), "0");
    EXPECT_EQ(result_files(), made);
  }
}

TEST(QueryExecute, ALiveResultIsTheTableItself) {
  ExecutionRig rig;
  MakeNumbers(rig);
  TZODAVEStatementManager& statement = rig.Run("SELECT * FROM n", /*want_live=*/true);
  ASSERT_TRUE(statement.IsLiveResult());
  TZODAVECursor& live = *statement.ResultCursor();
  EXPECT_EQ(live.RecordCount(), 10);
  std::vector<uint8_t> record(static_cast<std::size_t>(live.RecordSize()), 0);
  live.InitRecord(record.data());
  // The value must be free in the primary key, which holds 1 to 10. Only a is put into the record,
  // and s is left as InitRecord set it.
  const int32_t a = 11;
  live.PutField(1, record.data(), reinterpret_cast<const uint8_t*>(&a));
  live.AppendRecord(record.data());
  // A separate canned SELECT counts 11 rows, so the record appended through the live cursor went
  // into n itself.
  EXPECT_EQ(rig.Run("SELECT a FROM n").ResultCursor()->RecordCount(), 11);
}

// The definitions of a result table as text: per column number, name, type, length, hidden flag and origin; per
// index its name, flags and key fields (65535 is RecordID).
std::string ResultTableText(TZODAVECursor& cursor, const std::string& folder) {
  std::string text;
  for (uint16_t position = 1; position <= cursor.FieldCount(); ++position) {
    const TZODAVEFieldDefinition& field = cursor.GetFieldDefinition(position);
    std::string database = field.FieldDatabaseOrigin;
    // The data folder is replaced by a fixed word, so the expected texts do not depend on where
    // the rig keeps its files. Only the leading part is replaced and the rest, such as a closing
    // slash, stays visible.
    if (database.starts_with(folder)) database = "<folder>" + database.substr(folder.size());
    text += std::to_string(field.FieldNum) + " " + field.FieldName + " type " + std::to_string(field.DataType) +
            " length " + std::to_string(field.Length) + (field.Hidden ? " hidden" : "") + " from " +
            field.FieldOrigin + " in " + database + "\n";
  }
  // Unlike the fields, the indexes are numbered from 0, and the bound is inclusive. Index 0 is
  // thus printed even when IndexCount() is 0, which is the case in the expected texts below.
  for (uint8_t position = 0; position <= cursor.IndexCount(); ++position) {
    const TZODAVEIndexDefinition& index = cursor.GetIndexDefinition(position);
    text += "index " + std::to_string(position) + " '" + index.IndexName + "'" + (index.KeyUnique ? " unique" : "") +
            (index.KeyCaseInsensitive ? " nocase" : "") + " compress " + std::to_string(index.KeyCompressionType) +
            " keys";
    for (int32_t k = 0; k < index.KeyFieldCount; ++k) {
      text += " " + std::to_string(index.KeyFields[k]) + (index.KeyDescendingFields[k] ? " desc" : "");
    }
    text += "\n";
  }
  return text;
}

TEST(QueryExecute, TheDefinitionsOfACannedResultTable) {
  ExecutionRig rig;
  RunAll(rig, {"CREATE TABLE p (k INTEGER, name VARCHAR(30), note VARCHAR(5), PRIMARY KEY (k))",
               "INSERT INTO p VALUES (2, 'b', 'x')", "INSERT INTO p VALUES (1, 'a', 'y')"});
  const std::string folder = rig.DataFolder();
  // Without ORDER BY: the driver's primary key as far as it is shown, then RecordID.
  TZODAVEStatementManager& keyed = rig.Run("SELECT name, k, UPPER(note) AS loud FROM p");
  EXPECT_EQ(ResultTableText(*keyed.ResultCursor(), folder),
            "1 name type 1 length 30 from p.name in <folder>/\n"
            "2 k type 6 length 0 from p.k in <folder>/\n"
            "3 loud type 1 length 5 from  in \n"
            "index 0 '' unique compress 3 keys 2 65535\n");
  EXPECT_EQ(CursorRows(*keyed.ResultCursor()), (Rows{"a|1|Y", "b|2|X"}));
  // ORDER BY NOCASE: the ORDER BY columns with their directions, then RecordID.
  TZODAVEStatementManager& ordered = rig.Run("SELECT note, name FROM p ORDER BY name DESC, note NOCASE");
  EXPECT_EQ(ResultTableText(*ordered.ResultCursor(), folder),
            "1 note type 1 length 5 from p.note in <folder>/\n"
            "2 name type 1 length 30 from p.name in <folder>/\n"
            "index 0 '' unique nocase compress 3 keys 2 desc 1 65535\n");
  EXPECT_EQ(CursorRows(*ordered.ResultCursor()), (Rows{"x|b", "y|a"}));
  // The key column not shown: RecordID alone, and the rows keep their source RecordIDs.
  TZODAVEStatementManager& plain = rig.Run("SELECT name FROM p");
  EXPECT_EQ(ResultTableText(*plain.ResultCursor(), folder),
            "1 name type 1 length 30 from p.name in <folder>/\n"
            "index 0 '' unique compress 3 keys 65535\n");
  EXPECT_EQ(CursorRows(*plain.ResultCursor()), (Rows{"b", "a"}));
}

TEST(QueryExecute, TheResultsLocaleAndTarget) {
  ExecutionRig rig;
  MakeNumbers(rig);
  EXPECT_EQ(rig.Run("SELECT a FROM n").LocaleID(), 0U);
  EXPECT_EQ(rig.Run("SELECT a FROM n LOCALE CODE 1031").LocaleID(), 1031U);
  // INTO a table of the in-memory database: a permanent table there.
  TZODAVEStatementManager& into = rig.Run("SELECT a INTO \"\\Memory\\kept\" FROM n");
  ASSERT_NE(into.ResultCursor(), nullptr);
  EXPECT_FALSE(into.ResultCursor()->Temporary());
  EXPECT_EQ(into.ResultCursor()->DatabaseManager().Name(), "Memory");
  EXPECT_EQ(into.RowsAffected(), 10);
  EXPECT_TRUE(into.ResultCursor()->DatabaseManager().TableExists("kept", false, false));
}

TEST(QueryExecute, TemporaryResultTablesGoWithTheirStatement) {
  ExecutionRig rig;
  MakeNumbers(rig);
  // The table files in the private folder (the folder's lock file stays).
  const auto files = [&] {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(rig.PrivateFolder())) {
      if (entry.path().extension() != ".lck") ++count;
    }
    return count;
  };

  TZODAVEStatementManager& statement = rig.NewStatement();
  statement.PrepareStatement("SELECT a FROM n ORDER BY a DESC", 0, 0);
  // Nothing has been executed yet, so the files counted here come from preparation alone.
  EXPECT_GT(files(), 0);
  // Preparing again replaces the first result and Reset drops the second. A count of zero
  // afterwards shows that neither left a table file behind.
  statement.PrepareStatement("SELECT s FROM n", 0, 0);
  statement.Reset();
  EXPECT_EQ(files(), 0);
}

TEST(QueryExecute, IdentityAndTransactions) {
  ExecutionRig rig;
  // This SELECT needs no FROM clause and gives one row. The value is 0 because nothing has been
  // inserted in this session.
  TZODAVEStatementManager& identity = rig.Run("SELECT @@IDENTITY");
  EXPECT_EQ(CursorFieldNames(*identity.ResultCursor()), "Identity");
  EXPECT_EQ(CursorRows(*identity.ResultCursor()), (Rows{"0"}));
  const std::string name = rig.Database().ProperDatabaseName();
  // Folds the error code and message into one text, with "none" for success, so each step below is
  // a single comparison.
  const auto message = [&](const std::string& sql) {
    const auto error = ErrorOf([&] { rig.Run(sql); });
    return error ? std::to_string(error->ErrorCode()) + " " + error->ErrorMessage() : std::string("none");
  };
  EXPECT_EQ(message("COMMIT"), "11950 No transaction in progress for " + name + " database");
  EXPECT_EQ(message("ROLLBACK"), "11950 No transaction in progress for " + name + " database");
  EXPECT_EQ(message("START TRANSACTION"), "none");
  EXPECT_TRUE(rig.Database().InTransaction());
  // The refused second START leaves the open transaction as it was, since the COMMIT that follows
  // still succeeds.
  EXPECT_EQ(message("START TRANSACTION"), "11950 Transaction already in progress for " + name + " database");
  EXPECT_EQ(message("COMMIT"), "none");
  EXPECT_FALSE(rig.Database().InTransaction());
}

// Puts value (bytes of the parameter's type, or a text) into parameter index of set, or NULL.
void SetParam(TZODAVEParamSet& set, int32_t index, const void* value, std::size_t size) {
  // The index counts from 0, and the set must already hold its definitions and value buffer, as
  // GetStatementParameters leaves it.
  const TZODAVEFieldDefinition& definition = set.definitions[static_cast<std::size_t>(index)];
  uint8_t* slot = set.values.data() + definition.Offset;
  // A slot is one flag byte followed by DataSize bytes of value. Clearing all of it makes NULL the
  // starting state and removes what a longer value of an earlier set left behind.
  std::memset(slot, 0, static_cast<std::size_t>(definition.DataSize) + 1);
  if (value == nullptr) return;
  slot[0] = 1;
  // The copy is cut to the size of the parameter, so a longer value cannot run into the next slot.
  std::memcpy(slot + 1, value, std::min(size, static_cast<std::size_t>(definition.DataSize)));
}

TEST(QueryExecute, InsertWithParametersRunsOncePerSet) {
  ExecutionRig rig;
  rig.Run("CREATE TABLE t (a INTEGER, s VARCHAR(10), c CHAR(4))");
  TZODAVEStatementManager& insert = rig.NewStatement();
  insert.PrepareStatement("INSERT INTO t VALUES (?, ?, ?)", 0, 0);
  TZODAVEParamSet set;
  // Preparation comes first, because this call takes the parameters of the prepared statement. It
  // fills the set and returns their number.
  ASSERT_EQ(insert.GetStatementParameters(set), 3);
  // A VARCHAR made of blanks alone is stored as NULL, while a CHAR keeps its blanks. A CHAR(4)
  // given as "x" reads back as "x", without padding.
  const struct {
    int32_t a;
    const char* s;
    const char* c;
  } rows[] = {{1, "one", "ab  "}, {2, "   ", "    "}, {3, nullptr, "x"}};
  for (const auto& row : rows) {
    SetParam(set, 0, &row.a, sizeof(row.a));
    // The sizes of texts include the closing zero byte. A null pointer has no length to measure
    // and is passed on as NULL.
    SetParam(set, 1, row.s, row.s == nullptr ? 0 : std::strlen(row.s) + 1);
    SetParam(set, 2, row.c, std::strlen(row.c) + 1);
    TZODAVECursor* result = nullptr;
    std::string plan;
    insert.ExecuteStatement(result, set, false, plan);
    EXPECT_EQ(insert.RowsAffected(), 1);
    // An INSERT produces no cursor, so the pointer stays null.
    EXPECT_EQ(result, nullptr);
  }
  EXPECT_EQ(CursorRows(*rig.Run("SELECT * FROM t").ResultCursor()),
            (Rows{"1|one|ab  ", "2|NULL|    ", "3|NULL|x"}));
}

// A prepared INSERT executed again with parameters of other types verifies its values with those types, and with
// the types it was verified with last it verifies nothing again: each execution ends as a statement prepared for
// its parameters alone ends (the same error or none), and both tables end with the same rows.
TEST(QueryExecute, AnInsertExecutedAgainWithOtherParameterTypesEndsAsOnePreparedForThem) {
  using sql_testing::IntegerParam;
  using sql_testing::NullIntegerParam;
  using sql_testing::TextParam;
  using sql_testing::TypedParam;
  using sql_testing::TypedParams;
  // The parameter types change from one execution to the next, and texts that look like numbers
  // stand beside one that does not, "x5". Which of these fail is not stated here: the reference
  // statement decides.
  const std::vector<std::vector<TypedParam>> executions = {
      {IntegerParam(1), TextParam("one")},  {TextParam("2"), TextParam("two")},
      {IntegerParam(3), IntegerParam(4)},   {TextParam("x5"), TextParam("five")},
      {IntegerParam(6), TextParam("six")},  {TextParam("7"), TextParam("seven")},
      {NullIntegerParam(), TextParam("8")}, {IntegerParam(9), TextParam("nine")},
  };
  // An exception becomes its message and success becomes "ok", so both statements can be compared
  // as texts. It also lets the series go on after an error, which tests that the reused statement
  // still works after a failed execution.
  const auto outcome = [](TZODAVEStatementManager& statement, const std::vector<TypedParam>& params) {
    TZODAVECursor* result = nullptr;
    std::string plan;
    try {
      statement.ExecuteStatement(result, TypedParams(params), false, plan);
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string("ok");
  };
  // Two separate databases keep the inserts apart, so the final tables can be compared row by row.
  ExecutionRig prepared_once;
  ExecutionRig prepared_each_time;
  for (ExecutionRig* rig : {&prepared_once, &prepared_each_time}) {
    rig->Run("CREATE TABLE t (a INTEGER, s VARCHAR(10))");
  }
  TZODAVEStatementManager& insert = prepared_once.NewStatement();
  insert.PrepareStatement("INSERT INTO t VALUES (?, ?)", 0, 0);
  for (std::size_t i = 0; i < executions.size(); ++i) {
    SCOPED_TRACE(i);
    TZODAVEStatementManager& reference = prepared_each_time.NewStatement();
    reference.PrepareStatement("INSERT INTO t VALUES (?, ?)", 0, 0);
    EXPECT_EQ(outcome(insert, executions[i]), outcome(reference, executions[i]));
  }
  const Rows rows = CursorRows(*prepared_each_time.Run("SELECT * FROM t").ResultCursor());
  // Without this check the test would also pass if all the inserts failed in both databases.
  EXPECT_FALSE(rows.empty());
  EXPECT_EQ(CursorRows(*prepared_once.Run("SELECT * FROM t").ResultCursor()), rows);
}

TEST(QueryExecute, ASecondExecutionWithNewParametersGivesOnlyItsRows) {
  ExecutionRig rig;
  MakeNumbers(rig);
  for (const bool live : {false, true}) {
    SCOPED_TRACE(live ? "live" : "canned");
    TZODAVEStatementManager& select = rig.NewStatement();
    select.SetWantLiveResult(live);
    select.PrepareStatement("SELECT a, s FROM n WHERE a >= ? AND a <= ?", 0, 0);
    EXPECT_EQ(select.IsLiveResult(), live);
    ASSERT_EQ(select.ParametersCount(), 2);
    TZODAVECursor* result = nullptr;
    std::string plan;
    // The rows are compared after the second pair of bounds. Rows 2 and 3 remaining from the first
    // pair would make four instead of two.
    for (const auto& bounds : {std::vector<int32_t>{2, 3}, std::vector<int32_t>{8, 9}}) {
      select.ExecuteStatement(result, IntegerParams(bounds), false, plan);
    }
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(CursorRows(*result), (Rows{"8|r12", "9|r11"}));
    EXPECT_EQ(select.RowsAffected(), 2);
  }
}

TEST(QueryExecute, NullsInConditionsFollowTheDialect) {
  ExecutionRig rig;
  RunAll(rig, {"CREATE TABLE t (a INTEGER, s VARCHAR(5))", "INSERT INTO t VALUES (1, 'x')",
               "INSERT INTO t VALUES (2, NULL)", "INSERT INTO t VALUES (3, 'y')", "INSERT INTO t VALUES (4, '')"});
  // NULL compares like a value here: s = NULL finds the rows without a text, and s <> 'x' includes
  // them. Row 4 was given an empty text, which is stored as NULL, so it appears wherever row 2
  // does.
  const std::vector<std::pair<std::string, Rows>> cases = {
      {"SELECT a FROM t WHERE s = NULL", {"2", "4"}},
      {"SELECT a FROM t WHERE s <> 'x'", {"2", "3", "4"}},
      {"SELECT a FROM t WHERE s IS NULL", {"2", "4"}},
      {"SELECT a FROM t WHERE UPPER(s) = 'Y'", {"3"}},
  };
  for (const auto& [sql, rows] : cases) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(CursorRows(*rig.Run(sql).ResultCursor()), rows);
    // The same statement is run with a live result too, because the condition must select the same
    // rows either way.
    EXPECT_EQ(CursorRows(*rig.Run(sql, /*want_live=*/true).ResultCursor()), rows);
  }
}

TEST(QueryExecute, MemoValuesTravelThroughInsertAndCannedResults) {
  ExecutionRig rig;
  // A memo of 3000 characters sits beside a short one and a NULL, so a copy that was cut off would
  // show. Its row leaves out s, which makes the joined text equal to the memo itself.
  const std::string long_text(3000, 'w');
  RunAll(rig, {"CREATE TABLE m (a INTEGER, note MEMO, s VARCHAR(5))", "INSERT INTO m VALUES (1, 'short', 'x')",
               "INSERT INTO m VALUES (2, NULL, 'y')", "INSERT INTO m (a, note) VALUES (3, '" + long_text + "')"});
  // Canned: the memo copied whole, and a memo expression (a BLOB expression makes the result canned).
  TZODAVEStatementManager& canned = rig.Run("SELECT a, note, note + s AS joined FROM m ORDER BY a DESC",
                                            /*want_live=*/true);
  EXPECT_FALSE(canned.IsLiveResult());
  TZODAVECursor& result = *canned.ResultCursor();
  ASSERT_EQ(result.GetFieldDefinition(2).DataType, kDataTypeBlob);
  ASSERT_EQ(result.GetFieldDefinition(3).DataType, kDataTypeBlob);
  std::vector<std::string> seen;
  std::vector<uint8_t> record(static_cast<std::size_t>(result.RecordSize()), 0);
  result.SetToBegin();
  while (result.GetNextRecord(record.data()) == 0) {
    std::string row = sql_testing::FieldText(result, 1, record.data());
    // The memo columns are read through a token bound to the field number. A new token for each
    // field keeps one value from carrying over to the next.
    for (uint16_t field : {uint16_t{2}, uint16_t{3}}) {
      TZODAVEExprToken value;
      value.SetFieldNumber(field);
      result.EvaluateFieldValue(record.data(), value);
      row += value.IsNull() ? "|NULL" : "|" + std::string(reinterpret_cast<const char*>(value.Value()));
    }
    seen.push_back(row);
  }
  // A null text joins as the empty text.
  EXPECT_EQ(seen, (Rows{"3|" + long_text + "|" + long_text, "2|NULL|y", "1|short|shortx"}));
  // Live: the table's own memo.
  TZODAVEStatementManager& live = rig.Run("SELECT note, a FROM m", /*want_live=*/true);
  EXPECT_TRUE(live.IsLiveResult());
  // A live result has copied no rows, yet the count covers the three rows of the table.
  EXPECT_EQ(live.RowsAffected(), 3);
}

// A code of 0 marks a case that must succeed, and then row is compared. Otherwise code and message
// are.
struct InsertCase {
  std::string sql;
  std::string row;      // The row read back when the insert succeeds.
  uint16_t code;        // Else the error code ...
  std::string message;  // ... and message.
};

TEST(QueryExecute, InsertValues) {
  // Dates read back as day numbers: 29 February 2024 is 738945 and 1 March the next, 738946.
  // Columns left out become NULL, as do empty and blank texts. A wrong number of values or an
  // unknown column gives the parse code, while 1E30, far beyond a 32-bit integer, gives the
  // execution code.
  const std::vector<InsertCase> cases = {
      {"INSERT INTO t VALUES (1, 'x', '2024-02-29')", "1|x|738945", 0, ""},
      {"INSERT INTO t (d, a) VALUES ('2024-03-01', 5)", "5|NULL|738946", 0, ""},
      {"INSERT INTO t VALUES (NULL, '', NULL)", "NULL|NULL|NULL", 0, ""},
      {"INSERT INTO t VALUES (NULL, '   ', NULL)", "NULL|NULL|NULL", 0, ""},
      {"INSERT INTO t VALUES (1, 'x', NULL, 4)", "", ZODAVE_SQLPARSE,
       "The number of columns must match match the number of values in INSERT SQL statement"},
      {"INSERT INTO t (a, s) VALUES (1)", "", ZODAVE_SQLPARSE,
       "The number of columns must match match the number of values in INSERT SQL statement"},
      {"INSERT INTO t (a) VALUES (1E30)", "", ZODAVE_SQLEXEC,
       "Internal error: type mismatch between column a and constant value 1E30 in INSERT statement"},
      {"INSERT INTO t (a, z) VALUES (1, 2)", "", ZODAVE_SQLPARSE,
       "Expected column name but instead found z in INSERT SQL statement"},
  };
  for (const InsertCase& c : cases) {
    SCOPED_TRACE(c.sql);
    // A new in-memory database for each case means that t can be created again and that SELECT *
    // returns just the row of this case.
    ExecutionRig rig(/*in_memory=*/true);
    rig.Run("CREATE TABLE t (a INTEGER, s VARCHAR(10), d DATE)");
    // Run both prepares and executes, so errors of either stage are caught here and told apart by
    // their code.
    const auto error = ErrorOf([&] { rig.Run(c.sql); });
    if (c.code != 0) {
      ASSERT_TRUE(error.has_value());
      EXPECT_EQ(error->ErrorCode(), c.code);
      EXPECT_EQ(error->ErrorMessage(), c.message);
      continue;
    }
    ASSERT_FALSE(error.has_value()) << error->ErrorMessage();
    EXPECT_EQ(CursorRows(*rig.Run("SELECT * FROM t").ResultCursor()), (Rows{c.row}));
  }
}

}  // namespace
}  // namespace orvelle::db
