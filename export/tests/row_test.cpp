// The export row: cells by column, the name index, and the column data of a dataset source.
#include <gtest/gtest.h>

#include <string>

#include "export/tabula_ascii.h"
#include "export/tabula_row.h"
#include "export_fixture.h"

namespace orvelle::tabula {
namespace {

TEST(RowTest, NameIndexAndCells) {
  TTabulaRow row(nullptr, nullptr);
  row.Add("  Price ", 0);
  row.Add("Name", 1);
  row.Add("price", 2);
  for (int i = 0; i < row.Count(); ++i) row.AddIndexName(row[i].Name, i);
  row.SortIndex();
  EXPECT_EQ(row[0].Name, "Price");
  EXPECT_EQ(row[2].ColumnIndex, 2);

  row.SetValue("PRICE", "9,99", rtl::Variant(9.99));  // without case: the first cell of the name
  EXPECT_EQ(row[0].Value, "9,99");
  EXPECT_EQ(row[2].Value, "");
  row.SetValue("Nope", "x", rtl::Variant());
  EXPECT_EQ(row[1].Value, "");
  row.SetCell(2, "1,00", rtl::Variant(1.0));  // cells by position keep same-named columns apart
  EXPECT_EQ(row[2].Value, "1,00");
  EXPECT_EQ(row[0].Value, "9,99");
  EXPECT_EQ(row.ColByName("PRICE"), &row[0]);
  EXPECT_EQ(row.ColByName("none"), nullptr);
  EXPECT_EQ(row.IndexOf(&row[1]), 1);

  row.ClearValues();
  EXPECT_EQ(row[0].Value, "");
  EXPECT_EQ(row[0].Data.AsDouble(), 9.99);
  row.Delete(0);
  EXPECT_EQ(row.Count(), 2);
  EXPECT_EQ(row.First().Name, "Name");
  EXPECT_THROW(row.Get(5), rtl::EListError);
  row.Clear();
  EXPECT_EQ(row.Count(), 0);
}

TEST(RowTest, ColumnDataOfTheCurrentRecord) {
  auto ds = testing::MakeItems({{nullptr, 4, 1.25}});
  TTabulaASCII e;
  e.SetDataSet(ds.get());
  e.Columns().Fill(true);
  EXPECT_TRUE(e.Columns().GetColumnIsNull(0));
  EXPECT_FALSE(e.Columns().GetColumnIsNull(1));
  EXPECT_EQ(e.Columns().GetColumnData(1).AsInteger(), 4);
  EXPECT_TRUE(e.Columns().GetColumnData(0).IsNull());
  EXPECT_FALSE(e.Columns().ContainsBLOB());
  e.Columns()[1].Tag = 7;
  e.Columns().EmptyTags();
  EXPECT_EQ(e.Columns()[1].Tag, 0);
}

}  // namespace
}  // namespace orvelle::tabula
