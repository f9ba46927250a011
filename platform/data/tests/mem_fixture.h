// A small in-memory table shared by the framework's tests: Id (integer), Name (string 20), City (string 20),
// Amount (float), one record per row of the table given.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/data/field.h"
#include "platform/data/field_defs.h"
#include "platform/data/mem_dataset.h"

namespace orvelle::data::testing {

struct Row {
  int id;
  const char* name;
  const char* city;
  double amount;
};

inline std::unique_ptr<TMemDataSet> MakeTable(const std::vector<Row>& rows) {
  auto ds = std::make_unique<TMemDataSet>("Tbl");
  ds->FieldDefs().Add("Id", ftInteger);
  ds->FieldDefs().Add("Name", ftString, 20);
  ds->FieldDefs().Add("City", ftString, 20);
  ds->FieldDefs().Add("Amount", ftFloat);
  ds->Open();
  for (const Row& r : rows) {
    ds->Append();
    ds->FieldByName("Id").SetAsInteger(r.id);
    ds->FieldByName("Name").SetAsString(r.name);
    if (r.city != nullptr) ds->FieldByName("City").SetAsString(r.city);
    ds->FieldByName("Amount").SetAsFloat(r.amount);
    ds->Post();
  }
  ds->First();
  return ds;
}

inline std::vector<Row> FiveRows() {
  return {{1, "Anna", "Berlin", 10.5},
          {2, "Bernd", "Hamburg", 20.0},
          {3, "Clara", "berlin", 30.25},
          {4, "Dieter", nullptr, 40.0},
          {5, "Eva", "München", 50.0}};
}

// Ids of all records from the current position to the end, then back to where it started is not restored.
inline std::vector<int> IdsForward(TDataSet& ds) {
  std::vector<int> ids;
  for (ds.First(); !ds.Eof(); ds.Next()) ids.push_back(ds.FieldByName("Id").AsInteger());
  return ids;
}

}  // namespace orvelle::data::testing
