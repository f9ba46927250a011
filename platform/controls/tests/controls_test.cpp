// The tabular control models: list view items and selection, string grid shape and current row, DB grid columns
// over a dataset and the data source's lifetime, and the canvas's text widths.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/controls/canvas.h"
#include "platform/controls/db_grid.h"
#include "platform/controls/list_view.h"
#include "platform/controls/string_grid.h"
#include "platform/data/data_link.h"
#include "platform/data/field.h"
#include "platform/data/field_defs.h"
#include "platform/data/mem_dataset.h"

namespace orvelle::controls {
namespace {

TEST(Canvas, MeasuresCharactersOrAsked) {
  TCanvas canvas(7);
  EXPECT_EQ(canvas.TextWidth(""), 0);
  EXPECT_EQ(canvas.TextWidth("X"), 7);
  EXPECT_EQ(canvas.TextWidth("Käse"), 28);  // Four characters, five bytes.
  // The callback takes over the measuring and gets the raw bytes: "Käse" has five, so the width is
  // 5 * 3 = 15, where counting characters would give 12.
  canvas.OnTextWidth = [](std::string_view text) { return static_cast<int>(text.size()) * 3; };
  EXPECT_EQ(canvas.TextWidth("Käse"), 15);
}

TEST(ListView, ItemsColumnsAndSelection) {
  TListView view;
  EXPECT_EQ(view.Canvas(), nullptr);
  view.AddColumn("Name", 80);
  view.AddColumn("Menge");
  view.AddItem("Brot", {"3"});
  view.AddItem("Milch");
  EXPECT_EQ(view.Item(0).ColumnText(0), "Brot");
  EXPECT_EQ(view.Item(0).ColumnText(1), "3");
  EXPECT_EQ(view.Item(1).ColumnText(1), "");  // No sub-item: no text.
  // A negative column yields empty text, while Column and Item below raise for an index past their
  // end.
  EXPECT_EQ(view.Item(1).ColumnText(-1), "");
  EXPECT_EQ(view.Column(0).Width, 80);
  // "Menge" was added without a width, so it has the default of 50.
  EXPECT_EQ(view.Column(1).Width, 50);
  EXPECT_THROW(view.Column(2), rtl::EListError);
  EXPECT_THROW(view.Item(2), rtl::EListError);

  EXPECT_EQ(view.ItemIndex(), -1);
  view.SetItemIndex(1);
  EXPECT_EQ(view.ItemIndex(), 1);
  // With two items, 5 is past the end: the selection is cleared and nothing is raised.
  view.SetItemIndex(5);
  EXPECT_EQ(view.ItemIndex(), -1);

  // Updates nest by counting, so the first EndUpdate leaves one still open.
  view.BeginUpdate();
  view.BeginUpdate();
  view.EndUpdate();
  EXPECT_EQ(view.UpdateCount(), 1);
  view.EndUpdate();
  EXPECT_EQ(view.UpdateCount(), 0);
}

TEST(StringGrid, ShapeCellsAndCurrentRow) {
  TStringGrid grid;
  EXPECT_EQ(grid.ColCount(), 5);
  EXPECT_EQ(grid.RowCount(), 5);
  EXPECT_EQ(grid.FixedRows(), 1);
  EXPECT_EQ(grid.Row(), 1);
  // Column 2 and row 3 become the last ones after the shrink to 3 x 4, so this text sits in the
  // corner that must survive.
  grid.SetCell(2, 3, "x");
  grid.SetColCount(3);
  grid.SetRowCount(4);
  EXPECT_EQ(grid.Cell(2, 3), "x");
  EXPECT_EQ(grid.Cell(0, 0), "");
  // Column 3 and row 4 are the first indices outside the 3 x 4 grid, which pins the bounds
  // exactly.
  EXPECT_THROW(grid.Cell(3, 0), EInvalidGridOperation);
  EXPECT_THROW(grid.SetCell(0, 4, "y"), EInvalidGridOperation);
  EXPECT_THROW(grid.SetRow(4), EInvalidGridOperation);
  EXPECT_EQ(grid.ColWidth(0), TStringGrid::kDefaultColWidth);
  grid.SetColWidth(1, 100);
  EXPECT_EQ(grid.ColWidth(1), 100);

  grid.SetRow(3);
  grid.SetRowCount(2);  // The current row falls outside: the first non-fixed row.
  EXPECT_EQ(grid.Row(), 1);
  grid.SetFixedRows(2);  // Only fixed rows left.
  EXPECT_EQ(grid.FixedRows(), 2);
  // With two rows, both fixed, there is no non-fixed row to move to; the current row stays on 1,
  // the last one.
  EXPECT_EQ(grid.Row(), 1);
  // 9 is cut to the row count, 2.
  grid.SetFixedRows(9);
  EXPECT_EQ(grid.FixedRows(), 2);
}

TEST(DBGrid, ColumnsFollowTheDataSourcesDataset) {
  data::TMemDataSet dataset("Items");
  dataset.FieldDefs().Add("Name", data::ftString, 20);
  dataset.FieldDefs().Add("Qty", data::ftInteger);
  dataset.Open();
  // The label differs from the field name, so the caption checks can tell which of the two is
  // shown.
  dataset.FieldByName("Qty").SetDisplayLabel("Menge");

  TDBGrid grid;
  // Written in lower case on purpose: the column must still find the field "Qty".
  grid.AddColumn("qty");
  EXPECT_EQ(grid.Column(0).Field(), nullptr);  // No data source yet.
  EXPECT_EQ(grid.Column(0).TitleCaption(), "qty");
  {
    // The inner scope destroys the source while the grid lives on.
    data::TDataSource source(&dataset);
    grid.SetDataSource(&source);
    EXPECT_EQ(grid.DataSet(), &dataset);
    EXPECT_EQ(grid.Column(0).Field(), &dataset.FieldByName("Qty"));
    EXPECT_EQ(grid.Column(0).TitleCaption(), "Menge");
    // A caption set on the column wins over the field's display label.
    grid.Column(0).SetTitleCaption("Stück");
    EXPECT_EQ(grid.Column(0).TitleCaption(), "Stück");
    // An unknown field name leaves the column without a field and does not raise.
    grid.AddColumn("Nosuch");
    EXPECT_EQ(grid.Column(1).Field(), nullptr);
    grid.ClearColumns();
    grid.AddColumnsForFields();
    ASSERT_EQ(grid.ColumnCount(), 2);
    EXPECT_EQ(grid.Column(0).FieldName(), "Name");
    EXPECT_EQ(grid.Column(1).Width(), TDBGridColumn::kDefaultWidth);
  }
  // The data source went away: the grid forgot it.
  EXPECT_EQ(grid.DataSource(), nullptr);
  // The two columns themselves outlive the source; only their fields are gone, so index 2 is the
  // first to raise.
  EXPECT_EQ(grid.Column(0).Field(), nullptr);
  EXPECT_THROW(grid.Column(2), rtl::EListError);
}

}  // namespace
}  // namespace orvelle::controls
