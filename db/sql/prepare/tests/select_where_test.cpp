// SELECT over one table through the statement handle, as preparation and the WHERE passes make it: the result
// flags and table name of a prepared statement, WHERE conditions as filters of a live result and as filters or
// the temporary scan condition of a canned one (with their plan lines), the dialect's NULL comparisons, new
// parameter values per execution, the parameters' exchange layout of a prepared INSERT (Python's struct builds the
// reference) and the 65,535-byte limit of the parameter values.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/engine_error.h"
#include "db/lib/expr/engine_params.h"
#include "db/lib/expr/expr_errors.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/statement/statement_manager.h"
#include "db/sql/tests/support/session_rig.h"
#include "db/sql/tests/support/statement_rig.h"
#include "platform/testing/hex.h"
#include "platform/testing/python_oracle.h"
#include "platform/testing/text_pattern.h"

namespace orvelle::db {
namespace {

using sql_testing::ErrorOf;
using sql_testing::IntegerField;
using sql_testing::RigColumn;
using sql_testing::RigValue;
using sql_testing::SessionRig;

// items: ID (primary key), Name VARCHAR(20) (indexed), Qty INTEGER (no index); Name NULL for ID 4.
void MakeItems(SessionRig& rig) {
  rig.CreateTable("items", {{"ID", kDataTypeInteger}, {"Name", kDataTypeString, 20}, {"Qty", kDataTypeInteger}},
                  /*key_column=*/1, /*secondary=*/{2});
  rig.AppendRows("items", {{1, "apple", 10}, {2, "pear", 20}, {3, "fig", 30}, {4, RigValue{}, 40}, {5, "x", 50}});
}

struct Outcome {
  std::vector<int32_t> ids;  // Column 1 of the result rows in result order.
  std::string plan;
  bool completed = false;
};

// Prepares and executes text on rig's handle with the parameter set, collecting the result's IDs.
Outcome Execute(SessionRig& rig, const std::string& text, bool live, const TZODAVEParamSet& params = {}) {
  TZODAVEStatementManager& statement = *rig.statement;
  statement.SetWantLiveResult(live);
  statement.PrepareStatement(text, 1, 1);
  Outcome run;
  TZODAVECursor* result = nullptr;
  run.completed = statement.ExecuteStatement(result, params, /*gen_plan=*/true, run.plan);
  if (result == nullptr) return run;
  std::vector<uint8_t> record(static_cast<std::size_t>(result->RecordSize()), 0);
  result->SetToBegin();
  while (result->GetNextRecord(record.data()) == 0) {
    run.ids.push_back(IntegerField(*result, record.data(), 1).value_or(-1));
  }
  return run;
}

// The plan with its cost and time figures masked.
std::string Masked(const std::string& plan) {
  std::string masked = test_support::ReplacePattern(plan, "costs [0-9]+ bytes", "costs # bytes");
  return test_support::ReplacePattern(masked, "in [0-9.,E+-]+ seconds", "in # seconds");
}

TEST(SelectWhere, PreparedFlagsOfLiveAndCannedSelects) {
  struct Case {
    const char* text;
    bool want_live;
    bool live;
    bool all_columns;
  };
  const std::vector<Case> cases = {
      {"SELECT * FROM items", true, true, true},
      {"SELECT * FROM items", false, false, true},
      {"SELECT ID, Name FROM items", true, true, false},
      {"SELECT * FROM items ORDER BY Qty", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + (c.want_live ? " (live wanted)" : ""));
    SessionRig rig;
    MakeItems(rig);
    rig.statement->SetWantLiveResult(c.want_live);
    rig.statement->PrepareStatement(c.text, 1, 1);
    EXPECT_EQ(rig.statement->StatementType(), kStatementSelect);
    EXPECT_EQ(rig.statement->IsLiveResult(), c.live);
    EXPECT_EQ(rig.statement->InPlaceResult(), c.live);
    EXPECT_EQ(rig.statement->SelectAllColumns(), c.all_columns);
    EXPECT_EQ(rig.statement->TableName(), "");
    EXPECT_EQ(rig.statement->ParametersCount(), 0);
  }
}

TEST(SelectWhere, ConditionsSelectTheSameRowsLiveAndCanned) {
  struct Case {
    const char* where;
    std::vector<int32_t> ids;
  };
  const std::vector<Case> cases = {
      {"ID = 2", {2}},
      {"ID > 3", {4, 5}},
      {"2 < ID", {3, 4, 5}},
      {"Name = 'fig'", {3}},
      {"Qty >= 30 AND Qty < 50", {3, 4}},
      {"Qty = 10 OR Name = 'x'", {1, 5}},
      {"NOT (ID = 1)", {2, 3, 4, 5}},
      {"Name = NULL", {4}},
      {"Name <> 'x'", {1, 2, 3, 4}},
      {"Name IS NULL", {4}},
      {"1 = 0", {}},
      {"1 = 1", {1, 2, 3, 4, 5}},
  };
  for (const bool live : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.where) + (live ? " live" : " canned"));
      SessionRig rig;
      MakeItems(rig);
      const Outcome run = Execute(rig, std::string("SELECT * FROM items WHERE ") + c.where, live);
      EXPECT_TRUE(run.completed);
      EXPECT_EQ(run.ids, c.ids);
      EXPECT_EQ(rig.statement->RowsAffected(), static_cast<int32_t>(c.ids.size()));
      EXPECT_EQ(rig.statement->IsLiveResult(), live);
    }
  }
}

TEST(SelectWhere, PlanLinesOfFilteredAndScannedConditions) {
  SessionRig rig;
  MakeItems(rig);
  const Outcome live = Execute(rig, "SELECT * FROM items WHERE ID = 2", /*live=*/true);
  EXPECT_NE(Masked(live.plan).find("The expression:\r\n\r\nID = 2\r\n\r\nis OPTIMIZED, covers 1 rows or index keys, "
                                   "costs # bytes, and will be applied to \r\nthe items table (items) before any joins"),
            std::string::npos)
      << live.plan;
  const Outcome canned = Execute(rig, "SELECT * FROM items WHERE Qty = 20", /*live=*/false);
  EXPECT_EQ(canned.ids, std::vector<int32_t>{2});
  EXPECT_NE(canned.plan.find("The expression:\r\n\r\nQty = 20\r\n\r\nis UN-OPTIMIZED and will be applied to each "
                             "candidate row in the items table \r\n(items) as the result set is generated"),
            std::string::npos)
      << canned.plan;
  EXPECT_NE(canned.plan.find("WHERE Clause Execution (Optimized Only)"), std::string::npos);
  EXPECT_NE(canned.plan.find("Result set will be canned"), std::string::npos);
}

TEST(SelectWhere, EachExecutionTakesTheNewParameterValues) {
  for (const bool live : {true, false}) {
    SCOPED_TRACE(live ? "live" : "canned");
    SessionRig rig;
    MakeItems(rig);
    rig.statement->SetWantLiveResult(live);
    // The select list leaves the conditions' columns out: a live result's field mapping does not hide them.
    rig.statement->PrepareStatement("SELECT ID FROM items WHERE ID = ? OR Name = ?", 1, 1);
    ASSERT_EQ(rig.statement->ParametersCount(), 2);
    TZODAVEParamSet params;
    ASSERT_EQ(rig.statement->GetStatementParameters(params), 2);
    ASSERT_EQ(params.definitions[0].DataType, kDataTypeInteger);
    ASSERT_EQ(params.definitions[0].DataSize, 4);
    ASSERT_EQ(params.definitions[1].DataType, kDataTypeString);
    ASSERT_EQ(params.definitions[1].DataSize, 21);
    const auto run_with = [&](int32_t id, const std::string& name) {
      std::memcpy(params.values.data() + params.definitions[0].Offset + 1, &id, 4);
      params.values[params.definitions[0].Offset] = 1;
      uint8_t* text = params.values.data() + params.definitions[1].Offset;
      text[0] = 1;
      std::fill(text + 1, text + 1 + params.definitions[1].DataSize, uint8_t{0});
      std::memcpy(text + 1, name.data(), name.size());
      TZODAVECursor* result = nullptr;
      std::string plan;
      rig.statement->ExecuteStatement(result, params, false, plan);
      std::vector<int32_t> ids;
      std::vector<uint8_t> record(static_cast<std::size_t>(result->RecordSize()), 0);
      result->SetToBegin();
      while (result->GetNextRecord(record.data()) == 0) ids.push_back(*IntegerField(*result, record.data(), 1));
      return ids;
    };
    EXPECT_EQ(run_with(1, "fig"), (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(run_with(5, "pear"), (std::vector<int32_t>{2, 5}));
  }
}

// The layout of the four NULL parameters of INSERT INTO kinds VALUES (?, ?, ?, ?) over a VARCHAR(20), an INTEGER,
// a DECIMAL(10,2) and a MEMO column, built by Python's struct.
constexpr const char* kInsertLayoutScript = R"PY(
import struct
slots = [(1, 0, 21, 0), (6, 0, 4, 0), (8, 0, 34, 2), (3, 22, 8, 0)]
values = b""
for i, (data_type, sub_type, size, decimals) in enumerate(slots):
    print("Param_%d %d %d %d %d %d" % (i, data_type, sub_type, size, decimals, len(values)))
    values += b"\x00" + (struct.pack("<II", 0, 0) if data_type == 3 else bytes(size))
print(values.hex())
)PY";

TEST(SelectWhere, ParametersOfAPreparedInsertTakeTheirColumnsTypes) {
  SessionRig rig;
  rig.CreateTable("kinds", {{"S", kDataTypeString, 20},
                            {"I", kDataTypeInteger},
                            {"D", kDataTypeBcd, 0, kSubTypeNone, 2},
                            {"M", kDataTypeBlob, 0, kSubTypeMemo}});
  rig.statement->PrepareStatement("INSERT INTO kinds VALUES (?, ?, ?, ?)", 1, 1);
  EXPECT_EQ(rig.statement->TableName(), "kinds");
  TZODAVEParamSet params;
  ASSERT_EQ(rig.statement->GetStatementParameters(params), 4);
  std::string ours;
  for (const TZODAVEFieldDefinition& d : params.definitions) {
    ours += d.FieldName + " " + std::to_string(d.DataType) + " " + std::to_string(d.SubType) + " " +
            std::to_string(d.DataSize) + " " + std::to_string(d.DataDecimals) + " " + std::to_string(d.Offset) +
            "\n";
  }
  ours += test_support::Hex(params.values.data(), params.values.size()) + "\n";
  EXPECT_EQ(ours, test_support::PythonOutput(kInsertLayoutScript));
  EXPECT_EQ(params.blobs, std::vector<std::string>{""});
}

TEST(SelectWhere, ParameterValuesBeyond65535BytesFailAtTheFirstThatDoesNotFit) {
  // Each "?" compared with a VARCHAR(511) takes a slot of 513 bytes: 127 fit, the 128th does not.
  const auto statement_with = [](int count) {
    std::string text = "SELECT * FROM wide WHERE S = ?";
    for (int i = 1; i < count; ++i) text += "\nOR S = ?";
    return text;
  };
  SessionRig rig;
  rig.CreateTable("wide", {{"S", kDataTypeString, 511}});
  rig.statement->PrepareStatement(statement_with(127), 1, 1);
  EXPECT_EQ(rig.statement->ParametersCount(), 127);
  const auto error = ErrorOf([&] { rig.statement->PrepareStatement(statement_with(128), 1, 1); });
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->ErrorCode(), ZODAVE_SQLPARSE);
  EXPECT_EQ(error->Context().line, 128);
  EXPECT_EQ(error->Context().column, 8);
  EXPECT_EQ(rig.statement->StatementType(), kStatementNone);
}

}  // namespace
}  // namespace orvelle::db
