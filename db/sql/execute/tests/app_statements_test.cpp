// The application's own SQL, verbatim: the three creation scripts (each split at ";" as the query component splits
// them), the log INSERT with four string parameters and the log look-up SELECT with two, as the query component
// hands them to the engine (every ":name" replaced by "?"). The look-up runs canned, as the application asks for no
// live result, and live with WantLiveResult; each plan text is held against a golden file (the execution time
// masked, the seconds written with the de-DE settings) and shows the condition on ItemId answered through the
// ItemIdTransactionId index.
// "SELECT * FROM Accounts" gives a live result to which an appended record reaches the table. Set
// ORVELLE_REGENERATE_GOLDEN=1 to rewrite the golden files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/expr/engine_params.h"
#include "db/sql/statement/statement_manager.h"
#include "db/sql/statement/query_manager.h"  // session_rig.h uses its index slots.
#include "db/sql/tests/support/session_rig.h"
#include "platform/rtl/format_settings.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/text_pattern.h"

namespace orvelle::db {
namespace {

// A query's lines joined with CR LF, as the application's query components hold their text.
std::string Lines(const std::vector<std::string_view>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += std::string(lines[i]) + (i + 1 < lines.size() ? "\r\n" : "");
  return text;
}

const std::string kCreateAccounts = Lines({
    "CREATE TABLE Accounts (", "  Id CHAR(38),", "  Account CHAR(60),", "  Token MEMO COMPRESS 0,",
    "  SID CHAR(255),", "  DatTokenExp TIMESTAMP,", "  DatLastSell TIMESTAMP,", "  DatLastBuy TIMESTAMP,",
    "  eBayAdditionalMinutes WORD,", "  UNIQUE PRIMARY KEY (Id) COMPRESS FULL", "  USER MAJOR VERSION 5",
    "  USER MINOR VERSION 0", ");", "", "CREATE INDEX Account ON Accounts (Account) COMPRESS FULL;"});

std::string CreateLog(std::string_view table, std::string_view id_column) {
  const std::string t(table);
  return Lines({"CREATE TABLE " + t + " (", "  Id CHAR(38),", "  " + std::string(id_column) + " CHAR(38),",
                "  ItemId CHAR(38),", "  TransactionId CHAR(38),", "  UNIQUE PRIMARY KEY (Id) COMPRESS FULL",
                "  USER MAJOR VERSION 1", "  USER MINOR VERSION 0", ");", "",
                "CREATE INDEX ItemIdTransactionId ON " + t + " (ItemId, TransactionId);"});
}

// The look-up and the insert after the query component replaced ":ItemId" and the others by "?".
std::string LookUp(std::string_view table) {
  return Lines({"SELECT Id", "FROM " + std::string(table), "WHERE ItemId=? AND TransactionId=?"});
}
std::string Insert(std::string_view table, std::string_view id_column) {
  return Lines({"INSERT INTO " + std::string(table), "(Id, " + std::string(id_column) + ", ItemId, Transactionid)",
                "VALUES (?, ?, ?, ?)"});
}

// A script's statements as the query component cuts them: at each ";", blank ones left out; with the line of each
// statement's first character.
std::vector<std::pair<std::string, int32_t>> SplitScript(const std::string& script) {
  std::vector<std::pair<std::string, int32_t>> statements;
  int32_t line = 1;
  std::size_t start = 0;
  while (start < script.size()) {
    std::size_t end = script.find(';', start);
    if (end == std::string::npos) end = script.size();
    std::string text = script.substr(start, end - start);
    int32_t first_line = line;
    std::size_t skip = 0;
    while (skip < text.size() && (text[skip] == '\r' || text[skip] == '\n' || text[skip] == ' ')) {
      if (text[skip] == '\n') ++first_line;
      ++skip;
    }
    for (char c : text) line += c == '\n' ? 1 : 0;
    text.erase(0, skip);
    if (!text.empty()) statements.emplace_back(text, first_line);
    start = end + 1;
  }
  return statements;
}

// Parameters set as strings, as the application sets them: the query component builds the set from its own
// parameters, each a string of its value's length (engine_params.h), after the statement reported their count.
TZODAVEParamSet Strings(TZODAVEStatementManager& statement, const std::vector<std::string>& values) {
  TZODAVEParamSet reported;
  EXPECT_EQ(statement.GetStatementParameters(reported), values.size());
  TZODAVEParamSet set;
  for (std::size_t i = 0; i < values.size(); ++i) {
    TZODAVEFieldDefinition definition;
    definition.FieldNum = static_cast<uint16_t>(i + 1);
    definition.FieldName = "Param_" + std::to_string(i);
    definition.DataType = kDataTypeString;
    definition.DataSize = static_cast<int32_t>(values[i].size() + 1);
    definition.Offset = static_cast<uint16_t>(set.values.size());
    set.values.push_back(1);
    set.values.insert(set.values.end(), values[i].begin(), values[i].end());
    set.values.push_back(0);
    set.definitions.push_back(std::move(definition));
  }
  return set;
}

// The string values of one column of every row of a result cursor.
std::vector<std::string> Column(TZODAVECursor& cursor, uint16_t position) {
  std::vector<std::string> values;
  std::vector<uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()));
  const TZODAVEFieldDefinition& definition = cursor.GetFieldDefinition(position);
  std::vector<uint8_t> field(static_cast<std::size_t>(definition.DataSize) + 1);
  cursor.StartRead();
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == 0) {
    bool is_blank = false;
    cursor.GetField(position, record.data(), is_blank, field.data());
    values.push_back(is_blank ? "NULL" : std::string(reinterpret_cast<const char*>(field.data())));
  }
  cursor.ReadUnlockTable();
  return values;
}

// The plan text with the execution time of the footer masked.
std::string Masked(const std::string& plan) {
  return test_support::ReplacePattern(plan, " rows affected in [0-9,.Ee+-]+ seconds", " rows affected in # seconds");
}

void ExpectGolden(const std::string& name, const std::string& actual) {
  const std::string path = test_support::TestDataPath("golden/" + name);
  if (std::getenv("ORVELLE_REGENERATE_GOLDEN") != nullptr) test_support::WriteFileBytes(path, actual);
  EXPECT_EQ(actual, test_support::ReadFileBytes(path)) << name;
}

class AppStatements : public ::testing::Test {
 protected:
  void SetUp() override {
    statement_ = rig_.statement;
    statement_->SetPlanFormatSettings(rtl::FormatSettings::GermanPreset());
    for (const std::string& script : {kCreateAccounts, CreateLog("SellLog", "SellId"), CreateLog("BuyLog", "BuyId")}) {
      for (const auto& [text, line] : SplitScript(script)) {
        SCOPED_TRACE(text);
        statement_->PrepareStatement(text, line, 1);
        Execute({});
      }
    }
  }
  TZODAVECursor* Execute(const TZODAVEParamSet& params, std::string* plan = nullptr) {
    TZODAVECursor* result = nullptr;
    std::string text;
    EXPECT_TRUE(statement_->ExecuteStatement(result, params, plan != nullptr, text));
    if (plan != nullptr) *plan = text;
    return result;
  }

  sql_testing::SessionRig rig_{false};
  TZODAVEStatementManager* statement_ = nullptr;
};

// The log rows of both tables: two share an ItemId, two a TransactionId.
struct LogRow {
  std::string id, other_id, item, transaction;
};
const std::vector<LogRow> kLogRows = {
    {"{00000000-0000-0000-0000-000000000001}", "{10000000-0000-0000-0000-000000000001}", "110011", "0"},
    {"{00000000-0000-0000-0000-000000000002}", "{10000000-0000-0000-0000-000000000002}", "110011", "2002"},
    {"{00000000-0000-0000-0000-000000000003}", "{10000000-0000-0000-0000-000000000003}", "220022", "0"},
};

// Runs the look-up of table (prepared as the handle's live wish says) with three pairs of values: the second
// execution gives only its own row, a pair without a row none. Returns the first execution's plan.
std::string CheckLookUps(TZODAVEStatementManager& statement, std::string_view table,
                         const std::function<TZODAVECursor*(const TZODAVEParamSet&, std::string*)>& execute) {
  statement.PrepareStatement(LookUp(table), 1, 1);
  std::string plan;
  TZODAVECursor* result = execute(Strings(statement, {"110011", "2002"}), &plan);
  EXPECT_NE(result, nullptr);
  if (result == nullptr) return plan;
  EXPECT_EQ(Column(*result, 1), std::vector<std::string>{kLogRows[1].id});
  result = execute(Strings(statement, {"220022", "0"}), nullptr);
  EXPECT_EQ(Column(*result, 1), std::vector<std::string>{kLogRows[2].id});
  result = execute(Strings(statement, {"999", "0"}), nullptr);
  EXPECT_TRUE(Column(*result, 1).empty());
  return plan;
}

TEST_F(AppStatements, LogInsertsAndCannedLookUpsWithTheirPlan) {
  for (const auto& [table, id_column] : {std::pair{"SellLog", "SellId"}, std::pair{"BuyLog", "BuyId"}}) {
    SCOPED_TRACE(table);
    statement_->PrepareStatement(Insert(table, id_column), 1, 1);
    ASSERT_EQ(statement_->ParametersCount(), 4);
    for (const LogRow& row : kLogRows) {
      EXPECT_EQ(Execute(Strings(*statement_, {row.id, row.other_id, row.item, row.transaction})), nullptr);
      EXPECT_EQ(statement_->RowsAffected(), 1);
    }
    // Canned, as the application's query asks for no live result.
    statement_->SetWantLiveResult(false);
    const std::string plan = CheckLookUps(*statement_, table, [&](const TZODAVEParamSet& p, std::string* plan) {
      return Execute(p, plan);
    });
    EXPECT_FALSE(statement_->IsLiveResult());
    // ItemId = ? is answered by the index ItemIdTransactionId, which leads with ItemId (2 of the 3 rows); the
    // cursor's optimizer answers a condition only through an index that leads with its column, so
    // TransactionId = ? is evaluated on those 2 rows: the whole is partially optimized.
    EXPECT_NE(plan.find("is PARTIALLY-OPTIMIZED, covers 2 rows or index keys"), std::string::npos) << plan;
    ExpectGolden(std::string(table) == "SellLog" ? "sell_log_lookup_canned.plan" : "buy_log_lookup_canned.plan",
                 Masked(plan));
  }
}

// The same look-up live (in place), with WantLiveResult: every condition a filter of the source table.
TEST_F(AppStatements, LiveLookUpWithItsPlan) {
  statement_->PrepareStatement(Insert("SellLog", "SellId"), 1, 1);
  for (const LogRow& row : kLogRows) Execute(Strings(*statement_, {row.id, row.other_id, row.item, row.transaction}));
  statement_->SetWantLiveResult(true);
  const std::string plan = CheckLookUps(*statement_, "SellLog", [&](const TZODAVEParamSet& p, std::string* plan) {
    return Execute(p, plan);
  });
  EXPECT_TRUE(statement_->IsLiveResult());
  EXPECT_TRUE(statement_->InPlaceResult());
  EXPECT_NE(plan.find("Result set will be live"), std::string::npos) << plan;
  EXPECT_NE(plan.find("is PARTIALLY-OPTIMIZED, covers 2 rows or index keys"), std::string::npos) << plan;
  ExpectGolden("sell_log_lookup_live.plan", Masked(plan));
}

TEST_F(AppStatements, SelectStarFromAccountsIsLiveAndTakesAppends) {
  statement_->SetWantLiveResult(true);
  statement_->PrepareStatement("SELECT * FROM Accounts", 1, 1);
  EXPECT_TRUE(statement_->IsLiveResult());
  EXPECT_TRUE(statement_->SelectAllColumns());
  TZODAVECursor* live = Execute({});
  ASSERT_NE(live, nullptr);
  EXPECT_TRUE(Column(*live, 1).empty());
  std::vector<uint8_t> record(static_cast<std::size_t>(live->RecordSize()));
  live->InitRecord(record.data());
  const std::string id = "{20000000-0000-0000-0000-000000000001}";
  std::string value = id;
  value.resize(static_cast<std::size_t>(live->GetFieldDefinition(1).DataSize), '\0');
  live->PutField(1, record.data(), reinterpret_cast<const uint8_t*>(value.data()));
  live->AppendRecord(record.data());

  // A canned result of a fresh statement reads the table itself.
  statement_->SetWantLiveResult(false);
  statement_->PrepareStatement("SELECT Id FROM Accounts", 1, 1);
  EXPECT_FALSE(statement_->IsLiveResult());
  TZODAVECursor* canned = Execute({});
  ASSERT_NE(canned, nullptr);
  EXPECT_EQ(Column(*canned, 1), std::vector<std::string>{id});
}

TEST(AppStatementScripts, SplitAtSemicolonsWithTheLineOfEachStatement) {
  const auto statements = SplitScript(kCreateAccounts);
  ASSERT_EQ(statements.size(), 2u);
  EXPECT_TRUE(statements[0].first.starts_with("CREATE TABLE Accounts (\r\n  Id CHAR(38),"));
  EXPECT_TRUE(statements[0].first.ends_with("USER MINOR VERSION 0\r\n)"));
  EXPECT_EQ(statements[0].second, 1);
  EXPECT_EQ(statements[1].first, "CREATE INDEX Account ON Accounts (Account) COMPRESS FULL");
  EXPECT_EQ(statements[1].second, 15);
}

}  // namespace
}  // namespace orvelle::db
