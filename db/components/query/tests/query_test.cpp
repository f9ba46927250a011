// The query component on single statements: the prepared handle reused, ParamCheck, the missing statement, the
// events of each statement kind (fired only when assigned), SaveToTable, the row limit and a detail query that
// takes its parameters from the master's fields.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "db/components/params/params.h"
#include "db/components/query/query.h"
#include "db/components/table/table.h"
#include "db/components/tests/support/component_checks.h"
#include "db/components/tests/support/engine_environment.h"
#include "db/components/tests/support/query_fixture.h"
#include "db/sql/statement/statement_manager.h"
#include "platform/data/data_link.h"
#include "platform/data/field.h"
#include "platform/data/field_defs.h"

namespace orvelle::db {
namespace {

using testing::DatabaseErrorOf;
using testing::TQueryFixture;

::testing::Environment* const query_engine_environment = testing::RegisterEngineEnvironment();

class QueryTest : public TQueryFixture {
 protected:
  // Rows A = 1 .. rows with B = "b<rows - A>", in one script.
  void FillT(int rows) {
    TZODAVEQuery& insert = NewQuery();
    for (int a = 1; a <= rows; ++a) {
      insert.SQL().Add("INSERT INTO T (A, B) VALUES (" + std::to_string(a) + ", 'b" + std::to_string(rows - a) +
                       "');");
    }
    insert.ExecSQL();
    EXPECT_EQ(insert.RowsAffected(), rows);
  }
};

TEST_F(QueryTest, APreparedStatementIsReusedWithNewValues) {
  MakeTableT();
  TZODAVEQuery& query = NewQuery({"INSERT INTO T (A, B) VALUES (:A, :B)"});
  EXPECT_EQ(query.Text(), "INSERT INTO T (A, B) VALUES (?, ?)\r\n");
  ASSERT_EQ(query.ParamCount(), 2);
  query.Prepare();
  TZODAVEStatementManager* handle = query.StmtHandle();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(query.DBFlags(), 1U << kDBFlagPrepared);
  for (int a = 1; a <= 3; ++a) {
    query.ParamByName("A").SetAsInteger(a);
    query.ParamByName("B").SetAsString(a == 2 ? "" : "v");
    query.ExecSQL();
    EXPECT_EQ(query.StmtHandle(), handle);
    EXPECT_EQ(query.RowsAffected(), 1);
  }
  EXPECT_EQ(query.SQLStatementType(), stInsert);
  EXPECT_EQ(query.TableName(), "T");
  query.SetPrepared(false);
  EXPECT_EQ(query.StmtHandle(), nullptr);
  EXPECT_EQ(query.DBFlags(), 0);
  EXPECT_EQ(query.SQLStatementType(), stUnknown);
  // The empty string travelled as null.
  EXPECT_EQ(Column("SELECT A FROM T WHERE B IS NULL", "A"), (std::vector<std::string>{"2"}));
}

// The rows of an open dataset as its user walks them: the row shown right after the open, then forwards from
// there, backwards from the end, and from First again, with the Bof and Eof flags met on the way.
std::string RowsWalked(TZODAVEQuery& query) {
  std::string walked = query.Bof() ? "bof " : "";
  walked += query.Eof() ? "eof|" : query.FieldByName("A").AsString() + "|";
  for (; !query.Eof(); query.Next()) walked += query.FieldByName("A").AsString() + ",";
  walked += "|";
  for (query.Last(); !query.Bof(); query.Prior()) walked += query.FieldByName("A").AsString() + ",";
  walked += "|";
  query.First();
  walked += query.Eof() ? "eof" : query.FieldByName("B").AsString();
  return walked + " count " + std::to_string(query.RecordCount());
}

// A query opened again and again stands on its first row after each open and walks its rows as a query opened
// once does: results with rows, none, one, an order, a live result and a dataset filter applied at the open; the
// rows change between the opens.
TEST_F(QueryTest, AQueryOpenedAgainWalksItsRowsAsAFreshOneDoes) {
  MakeTableT();
  for (int a = 1; a <= 6; ++a) {
    Run("INSERT INTO T (A, B) VALUES (" + std::to_string(a) + ", 'b" + std::to_string(a) + "')");
  }
  struct Case {
    std::string name;
    std::string sql;
    bool live = false;
    std::string filter;
  };
  const std::vector<Case> cases = {
      {"rows", "SELECT A, B FROM T WHERE A >= :A", false, ""},
      {"none", "SELECT A, B FROM T WHERE A > :A + 100", false, ""},
      {"ordered", "SELECT A, B FROM T WHERE A >= :A ORDER BY B DESC", false, ""},
      {"live", "SELECT A, B FROM T WHERE A >= :A", /*live=*/true, ""},
      {"filtered", "SELECT A, B FROM T WHERE A >= :A", false, "A > 3"},
      {"one row", "SELECT A, B FROM T WHERE A = :A", false, ""},
  };
  const auto with_case = [](TZODAVEQuery& query, const Case& c) {
    query.SetRequestLive(c.live);
    if (!c.filter.empty()) {
      query.SetFilter(c.filter);
      query.SetFilteredValue(true);
    }
  };
  int next_a = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TZODAVEQuery& again = NewQuery({c.sql});
    with_case(again, c);
    again.Prepare();
    for (int round = 0; round < 4; ++round) {
      const int a = round % 2 == 0 ? 2 : 5;
      if (round == 2) Run("UPDATE T SET B = 'x' WHERE A = 5");
      if (round == 3) Run("INSERT INTO T (A, B) VALUES (" + std::to_string(next_a++) + ", 'late')");
      again.ParamByName("A").SetAsInteger(a);
      again.Open();
      const std::string walked = RowsWalked(again);
      again.Close();
      TZODAVEQuery& fresh = NewQuery({c.sql});
      with_case(fresh, c);
      fresh.ParamByName("A").SetAsInteger(a);
      fresh.Open();
      EXPECT_EQ(walked, RowsWalked(fresh)) << "round " << round;
      fresh.Close();
    }
  }
}

// Everything a definition shows, one line per definition.
std::vector<std::string> DefinitionsShown(const data::TFieldDefs& defs) {
  std::vector<std::string> shown;
  for (int i = 0; i < defs.Count(); ++i) {
    const data::TFieldDef& def = defs[i];
    shown.push_back(def.Name() + " no " + std::to_string(def.FieldNo()) + " type " +
                    std::to_string(static_cast<int>(def.DataType())) + " size " + std::to_string(def.Size()) +
                    " precision " + std::to_string(def.Precision()) + " attributes " +
                    std::to_string(def.Attributes().Bits()) + (def.InternalCalcField() ? " calc" : "") +
                    (def.HasChildDefs() ? " children" : ""));
  }
  return shown;
}

// A prepared query opened again shows the definitions of its columns as they come from the result, whatever was
// done to them while it was closed, and reports the change of its definitions once at each open.
TEST_F(QueryTest, AQueryOpenedAgainDefinesItsColumnsAsTheResultDoes) {
  MakeTableT();
  Run("INSERT INTO T (A, B) VALUES (1, 'one')");
  Run("INSERT INTO T (A, B) VALUES (2, 'two')");
  TZODAVEQuery& query = NewQuery({"SELECT A, B FROM T WHERE A = :A"});
  query.Prepare();
  int changes = 0;
  query.FieldDefs().OnChange = [&changes](data::TFieldDefs&) { ++changes; };
  query.ParamByName("A").SetAsInteger(1);
  query.Open();
  EXPECT_EQ(changes, 1);
  const std::vector<std::string> first = DefinitionsShown(query.FieldDefs());
  ASSERT_EQ(first.size(), 2U);
  query.Close();
  using Edit = std::function<void(data::TFieldDefs&)>;
  const std::vector<std::pair<std::string, Edit>> edits = {
      {"nothing", [](data::TFieldDefs&) {}},
      {"required", [](data::TFieldDefs& defs) { defs[0].SetRequired(true); }},
      {"size", [](data::TFieldDefs& defs) { defs[1].SetSize(3); }},
      {"precision", [](data::TFieldDefs& defs) { defs[0].SetPrecision(2); }},
      {"read-only", [](data::TFieldDefs& defs) { defs[1].SetAttributes({data::faReadonly}); }},
      {"calculated", [](data::TFieldDefs& defs) { defs[0].SetInternalCalcField(true); }},
      {"child", [](data::TFieldDefs& defs) { defs[1].ChildDefs().Add("Sub", data::ftInteger); }},
      {"empty children", [](data::TFieldDefs& defs) { defs[1].ChildDefs(); }},
      {"number", [](data::TFieldDefs& defs) { defs[0].SetFieldNo(7); }},
      {"no number", [](data::TFieldDefs& defs) { defs[1].SetFieldNo(0); }},
      {"name", [](data::TFieldDefs& defs) { defs[1].SetName("Other"); }},
      {"type", [](data::TFieldDefs& defs) { defs[0].SetDataType(data::ftFloat); }},
      {"added", [](data::TFieldDefs& defs) { defs.Add("Extra", data::ftInteger); }},
      {"deleted", [](data::TFieldDefs& defs) { defs.Delete(0); }},
      {"emptied", [](data::TFieldDefs& defs) { defs.Clear(); }},
  };
  for (const auto& [what, edit] : edits) {
    for (int a : {2, 1}) {  // The edited definitions, then the ones that open made.
      if (a == 2) edit(query.FieldDefs());
      changes = 0;
      query.ParamByName("A").SetAsInteger(a);
      query.Open();
      EXPECT_EQ(DefinitionsShown(query.FieldDefs()), first) << what;
      EXPECT_EQ(changes, 1) << what;
      EXPECT_EQ(query.FieldByName("B").AsString(), a == 1 ? "one" : "two") << what;
      EXPECT_EQ(query.FieldCount(), 2) << what;
      query.Close();
    }
  }
  // Other columns: the definitions follow the statement.
  SetLines(query, {"SELECT B FROM T WHERE A = :A"});
  query.ParamByName("A").SetAsInteger(2);
  query.Open();
  TZODAVEQuery& fresh = NewQuery({"SELECT B FROM T WHERE A = 2"});
  fresh.Open();
  EXPECT_EQ(DefinitionsShown(query.FieldDefs()), DefinitionsShown(fresh.FieldDefs()));
  EXPECT_EQ(query.FieldDefs().Count(), 1);
  EXPECT_EQ(query.FieldByName("B").AsString(), "two");
}

// A query whose cursor is opened for its definitions only, as a dataset asks for them without reading rows.
class TInfoQuery : public TZODAVEQuery {
 public:
  void OpenForDefinitions() { OpenCursor(/*info_query=*/true); }
  void CloseForDefinitions() { CloseCursor(); }
};

// Opened for its definitions alone, outside the update bracket of an open, a query reports every step of making
// them, also when an earlier open left the very definitions it would make: as many reports as a query whose
// definitions must be made again.
TEST_F(QueryTest, AnOpenForDefinitionsReportsEachStepOfMakingThem) {
  MakeTableT();
  Run("INSERT INTO T (A, B) VALUES (1, 'one')");
  const auto opened_once = [](TInfoQuery& query) {
    query.SetDatabaseName(kDatabaseName);
    SetLines(query, {"SELECT A, B FROM T"});
    query.Open();
    EXPECT_EQ(query.FieldByName("B").AsString(), "one");
    query.Close();
    ASSERT_EQ(query.FieldDefs().Count(), 2);
  };
  const auto changes_at_info_open = [](TInfoQuery& query) {
    int changes = 0;
    query.FieldDefs().OnChange = [&changes](data::TFieldDefs&) { ++changes; };
    query.OpenForDefinitions();
    query.CloseForDefinitions();
    query.FieldDefs().OnChange = nullptr;
    return changes;
  };
  TInfoQuery untouched;
  opened_once(untouched);
  TInfoQuery edited;
  opened_once(edited);
  edited.FieldDefs()[0].SetPrecision(2);  // No longer what an open makes: made again.
  const int remade = changes_at_info_open(edited);
  EXPECT_GE(remade, 3);  // At least the clearing and each of the two definitions.
  EXPECT_EQ(changes_at_info_open(untouched), remade);
  EXPECT_EQ(DefinitionsShown(untouched.FieldDefs()), DefinitionsShown(edited.FieldDefs()));
  // An open after it reports once, as every open does.
  int changes = 0;
  untouched.FieldDefs().OnChange = [&changes](data::TFieldDefs&) { ++changes; };
  untouched.Open();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(untouched.FieldByName("A").AsInteger(), 1);
  untouched.Close();
  untouched.FieldDefs().OnChange = nullptr;
}

TEST_F(QueryTest, ParamCheckOffReplacesNamesButKeepsTheParameters) {
  TZODAVEQuery& query = NewQuery({"SELECT * FROM T WHERE A = :first"});
  ASSERT_EQ(query.ParamCount(), 1);
  query.ParamByName("first").SetAsInteger(5);
  query.SetParamCheck(false);
  SetLines(query, {"SELECT * FROM T WHERE A = :second AND B = :third"});
  EXPECT_EQ(query.Text(), "SELECT * FROM T WHERE A = ? AND B = ?\r\n");
  ASSERT_EQ(query.ParamCount(), 1);
  EXPECT_EQ(query.Params().Items(0)->Name(), "first");
  EXPECT_EQ(query.ParamByName("first").AsInteger(), 5);
  // With ParamCheck the names of the text come back, and a known name keeps its value.
  query.SetParamCheck(true);
  SetLines(query, {"SELECT * FROM T WHERE A = :first OR A = :other"});
  ASSERT_EQ(query.ParamCount(), 2);
  EXPECT_EQ(query.ParamByName("first").AsInteger(), 5);
  EXPECT_TRUE(query.ParamByName("other").IsNull());
}

TEST_F(QueryTest, MissingStatementsAndCircularLinksAreRefused) {
  TZODAVEQuery& query = NewQuery();
  EXPECT_EQ(DatabaseErrorOf([&] { query.ExecSQL(); }), "No SQL statement available");
  EXPECT_EQ(query.DBFlags(), 0);
  SetLines(query, {"  -- nothing but a comment"});
  EXPECT_NE(DatabaseErrorOf([&] { query.Prepare(); }), "");
  EXPECT_EQ(query.DBFlags(), 0);
  EXPECT_FALSE(query.Prepared());
  data::TDataSource own_source(&query);
  EXPECT_EQ(DatabaseErrorOf([&] { query.SetDataSource(&own_source); }), "Circular data links are not allowed");
  EXPECT_EQ(query.DataSource(), nullptr);
}

// Every event is assigned and counts its calls; only the events of the statement's kind fire.
TEST_F(QueryTest, EachStatementKindFiresItsOwnEvents) {
  struct Case {
    const char* sql;
    std::vector<std::string> expected;  // The events that fired, by name.
  };
  const std::vector<Case> cases = {
      {"UPDATE T SET B = 'u'", {"Query"}},
      {"SELECT A, B FROM T WHERE B > 'a' ORDER BY B", {"Query"}},
      {"OPTIMIZE TABLE T", {"Optimize"}},
      {"VERIFY TABLE T", {"VerifyLog", "VerifyProgress"}},
      {"CREATE INDEX ByB ON T (B)", {"Index"}},
      {"EMPTY TABLE T", {}},
  };
  MakeTableT();
  FillT(40);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    TZODAVEQuery& query = NewQuery({c.sql});
    std::map<std::string, int> fired;
    auto count = [&fired](const char* name) { return [&fired, name](auto&&...) { ++fired[name]; }; };
    query.OnQueryProgress = count("Query");
    query.OnAlterProgress = count("Alter");
    query.OnOptimizeProgress = count("Optimize");
    query.OnExportProgress = count("Export");
    query.OnImportProgress = count("Import");
    query.OnVerifyProgress = count("VerifyProgress");
    query.OnVerifyLog = count("VerifyLog");
    query.OnRepairProgress = count("RepairProgress");
    query.OnRepairLog = count("RepairLog");
    query.OnUpgradeProgress = count("UpgradeProgress");
    query.OnUpgradeLog = count("UpgradeLog");
    query.OnIndexProgress = count("Index");
    query.OnDataLost = count("DataLost");
    query.ExecSQL();
    query.Close();
    std::vector<std::string> names;
    for (const auto& [name, calls] : fired) {
      EXPECT_GT(calls, 0);
      names.push_back(name);
    }
    EXPECT_EQ(names, c.expected);
  }
  // Unassigned events are not asked for: the same kinds run without any handler.
  Run("DROP INDEX T.ByB");
  for (const Case& c : cases) Run(c.sql);
}

TEST_F(QueryTest, SaveToTableCopiesAnOpenResultAndDoesNothingOnAClosedQuery) {
  MakeTableT();
  FillT(5);
  TZODAVEQuery& query = NewQuery({"SELECT A, B FROM T WHERE A > 2"});
  query.SaveToTable("", "Copy");
  TZODAVETable& copy = NewTable("Copy");
  EXPECT_FALSE(copy.Exists());
  query.Open();
  int progress = 0;
  query.OnSaveProgress = [&](TZODAVEDataSet&, uint16_t) { ++progress; };
  query.SaveToTable(Dir().path(), "Copy");
  query.Close();
  EXPECT_TRUE(copy.Exists());
  EXPECT_GT(progress, 0);
  EXPECT_EQ(Column("SELECT A FROM Copy ORDER BY A", "A"), (std::vector<std::string>{"3", "4", "5"}));
}

TEST_F(QueryTest, MaxRowCountLimitsTheResult) {
  MakeTableT();
  FillT(10);
  TZODAVEQuery& query = NewQuery({"SELECT A FROM T"});
  query.SetMaxRowCount(3);
  query.Open();
  EXPECT_EQ(query.RecordCount(), 3);
  query.Close();
}

TEST_F(QueryTest, ADetailQueryTakesItsUnboundParametersFromTheMastersFields) {
  MakeTableT();
  FillT(3);
  Run("CREATE TABLE M (A INTEGER, Name CHAR(10), UNIQUE PRIMARY KEY (A))");
  Run("INSERT INTO M (A, Name) VALUES (1, 'eins')");
  Run("INSERT INTO M (A, Name) VALUES (3, 'drei')");
  TZODAVETable& master = NewTable("M");
  master.Open();
  data::TDataSource source(&master);
  TZODAVEQuery& detail = NewQuery({"SELECT A, B FROM T WHERE A = :A"});
  detail.SetDataSource(&source);
  int get_params = 0;
  detail.OnGetParams = [&](TZODAVEQuery&) { ++get_params; };
  detail.Open();
  EXPECT_EQ(get_params, 1);
  EXPECT_EQ(detail.FieldByName("B").AsString(), "b2");
  EXPECT_FALSE(detail.ParamByName("A").Bound());
  master.Next();
  ASSERT_TRUE(detail.Active());
  EXPECT_EQ(detail.FieldByName("B").AsString(), "b0");
  EXPECT_EQ(detail.ParamByName("A").AsInteger(), 3);
  std::vector<data::TField*> master_fields;
  std::vector<data::TField*> detail_fields;
  detail.GetDetailLinkFields(master_fields, detail_fields);
  ASSERT_EQ(master_fields.size(), 1U);
  EXPECT_EQ(master_fields[0], &master.FieldByName("A"));
  ASSERT_EQ(detail_fields.size(), 1U);
  EXPECT_EQ(detail_fields[0], &detail.FieldByName("A"));
  detail.Close();
  detail.SetDataSource(nullptr);
  master.Close();
}

TEST_F(QueryTest, TheProviderSetsTheTextAndTheParametersAndExecutes) {
  MakeTableT();
  TZODAVEQuery& query = NewQuery({"SELECT A FROM T"});
  query.PSSetCommandText("");
  EXPECT_EQ(query.SQL().Text(), "SELECT A FROM T\r\n");
  query.PSSetCommandText("INSERT INTO T (A, B) VALUES (:A, :B)");
  const data::TParams* params = query.PSGetParams();
  ASSERT_NE(params, nullptr);
  ASSERT_EQ(params->Count(), 2);
  EXPECT_EQ(params->Items(0).Name(), "A");
  EXPECT_EQ(params->Items(1).Name(), "B");
  data::TParams values;
  values.CreateParam(data::ftInteger, "a").SetAsInteger(8);
  values.CreateParam(data::ftString, "B").SetAsString("acht");
  values.CreateParam(data::ftString, "Other").SetAsString("x");
  query.PSSetParams(values);
  EXPECT_EQ(query.ParamCount(), 2);
  EXPECT_EQ(query.PSGetParams()->Items(0).AsInteger(), 8);
  query.PSExecute();
  EXPECT_EQ(query.RowsAffected(), 1);
  EXPECT_EQ(Column("SELECT A, B FROM T", "B"), (std::vector<std::string>{"acht"}));
}

// The transfers work on the open result: the export holds the result's rows only; a closed query refuses.
TEST_F(QueryTest, TransfersRunOnTheOpenResult) {
  MakeTableT();
  FillT(4);
  TZODAVEQuery& query = NewQuery({"SELECT A, B FROM T WHERE A > 2 ORDER BY A"});
  const std::string file = Dir().path() + "/result.csv";
  EXPECT_NE(DatabaseErrorOf([&] { query.ExportTable(file, ',', true, nullptr, "", "", '.'); }), "");
  query.Open();
  query.ExportTable(file, ',', true, nullptr, "", "", '.');
  query.Close();
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "A,B\r\n3,\"b1\"\r\n4,\"b0\"\r\n");
}

}  // namespace
}  // namespace orvelle::db
