// Calculated and lookup fields: computed on every fetch and after each change, readable in every buffer of the
// window, never stored.
#include <gtest/gtest.h>

#include "mem_fixture.h"
#include "platform/data/db_errors.h"
#include "platform/data/fields/numeric_fields.h"
#include "platform/data/fields/string_fields.h"

namespace orvelle::data {
namespace {

using testing::FiveRows;
using testing::MakeTable;

// Builds an open table with three stored fields and two calculated ones. The handler keeps the
// `calc_count` pointer, so the counter must outlive the returned dataset; the tests declare it
// first for that reason.
std::unique_ptr<TMemDataSet> TableWithCalcFields(int* calc_count) {
  auto ds = std::make_unique<TMemDataSet>("Tbl");
  ds->Fields().Add<TIntegerField>("Id");
  ds->Fields().Add<TStringField>("Name", 20);
  ds->Fields().Add<TFloatField>("Amount");
  auto& gross = ds->Fields().Add<TFloatField>("Gross");
  // The kind is set before Open(), while the fields are still being laid out. It keeps Gross out
  // of the field definitions, which is why the first test expects 3 definitions for 5 fields.
  gross.SetFieldKind(fkCalculated);
  auto& label = ds->Fields().Add<TStringField>("Label", 40);
  label.SetFieldKind(fkCalculated);
  ds->OnCalcFields = [calc_count](TDataSet& d) {
    ++*calc_count;
    // With a null Amount nothing is assigned, and Gross stays null because calculated fields are
    // reset before each run of the handler.
    if (!d.FieldByName("Amount").IsNull()) {
      d.FieldByName("Gross").SetAsFloat(d.FieldByName("Amount").AsFloat() * 1.19);
    }
    d.FieldByName("Label").SetAsString(d.FieldByName("Name").AsString() + "#" + d.FieldByName("Id").AsString());
  };
  ds->Open();
  return ds;
}

TEST(CalcFieldsTest, ComputedOnFetchAndAfterChanges) {
  int calcs = 0;
  auto ds = TableWithCalcFields(&calcs);
  EXPECT_EQ(ds->FieldDefs().Count(), 3) << "calculated fields have no field definition";
  EXPECT_GT(ds->CalcFieldsSize(), 0);

  const struct {
    int id;
    const char* name;
    double amount;
  } rows[] = {{1, "Anna", 100}, {2, "Bernd", 50}};
  for (const auto& r : rows) {
    ds->Append();
    ds->FieldByName("Id").SetAsInteger(r.id);
    ds->FieldByName("Name").SetAsString(r.name);
    ds->FieldByName("Amount").SetAsFloat(r.amount);
    // Read before Post(), so the value can only come from a calculation set off by the assignment
    // to Amount: 100 * 1.19 gives 119.
    EXPECT_DOUBLE_EQ(ds->FieldByName("Gross").AsFloat(), r.amount * 1.19) << "recomputed while editing";
    ds->Post();
  }
  ds->First();
  EXPECT_EQ(ds->FieldByName("Label").AsString(), "Anna#1");
  EXPECT_DOUBLE_EQ(ds->FieldByName("Gross").AsFloat(), 119.0);
  ds->Next();
  EXPECT_EQ(ds->FieldByName("Label").AsString(), "Bernd#2");

  ds->Edit();
  ds->FieldByName("Amount").Clear();
  EXPECT_TRUE(ds->FieldByName("Gross").IsNull()) << "calculated fields start null on every computation";
  ds->Cancel();
  // Cancel() brings back the stored Amount of 50 and the fields are calculated again: 50 * 1.19 =
  // 59.5.
  EXPECT_DOUBLE_EQ(ds->FieldByName("Gross").AsFloat(), 59.5);
}

TEST(CalcFieldsTest, CalculatedFieldRefusesWritesOutsideCalculation) {
  int calcs = 0;
  auto ds = TableWithCalcFields(&calcs);
  ds->Append();
  ds->FieldByName("Id").SetAsInteger(1);
  ds->Post();
  // The same SetAsFloat call works inside OnCalcFields; here no calculation is running, so it must
  // raise an error.
  EXPECT_THROW(ds->FieldByName("Gross").SetAsFloat(1.0), EDatabaseError);
}

TEST(CalcFieldsTest, LookupFieldReadsTheOtherDataSet) {
  // Declared before `people`, which keeps a plain pointer to it through the lookup field. Locals
  // are destroyed in reverse order, so the lookup table outlives its user.
  auto cities = std::make_unique<TMemDataSet>("Cities");
  cities->FieldDefs().Add("Code", ftString, 3);
  cities->FieldDefs().Add("City", ftString, 30);
  cities->Open();
  const std::pair<const char*, const char*> rows[] = {{"B", "Berlin"}, {"HH", "Hamburg"}};
  for (const auto& [code, city] : rows) {
    cities->Append();
    cities->FieldByName("Code").SetAsString(code);
    cities->FieldByName("City").SetAsString(city);
    cities->Post();
  }

  // Puts the lookup table on the "B" row. The last row looked up below is also "B", but "HH" and
  // "X" come before it.
  cities->First();
  TMemDataSet people("People");
  people.Fields().Add<TStringField>("Name", 20);
  people.Fields().Add<TStringField>("CityCode", 3);
  auto& city = people.Fields().Add<TStringField>("CityName", 30);
  city.SetFieldKind(fkLookup);
  city.SetLookupDataSet(cities.get());
  // For each person, CityCode is searched in the Code field of `cities`, and City of the matching
  // row becomes the value: "HH" gives "Hamburg".
  city.SetKeyFields("CityCode");
  city.SetLookupKeyFields("Code");
  city.SetLookupResultField("City");
  people.Open();
  // "X" has no row in `cities`, so Bernd's lookup field reads as "" and raises no error.
  const std::pair<const char*, const char*> people_rows[] = {{"Anna", "HH"}, {"Bernd", "X"}, {"Clara", "B"}};
  for (const auto& [name, code] : people_rows) {
    people.Append();
    people.FieldByName("Name").SetAsString(name);
    people.FieldByName("CityCode").SetAsString(code);
    people.Post();
  }
  std::vector<std::string> got;
  for (people.First(); !people.Eof(); people.Next()) got.push_back(people.FieldByName("CityName").AsString());
  EXPECT_EQ(got, (std::vector<std::string>{"Hamburg", "", "Berlin"}));
  EXPECT_EQ(cities->FieldByName("Code").AsString(), "B") << "Lookup leaves the other dataset where it was";
  EXPECT_FALSE(people.FieldByName("CityName").CanModify());
}

}  // namespace
}  // namespace orvelle::data
