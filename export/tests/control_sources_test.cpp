// Exports from the tabular controls: a list view, a string grid and a grid over a dataset (DB grid). Which columns
// an ExportedFields entry selects, the columns' names, types, captions, widths and lengths, where each kind ends,
// positions kept while widths are measured, the "not assigned" checks, and whole CSV exports read back by Python.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "export/control_sources.h"
#include "export/tabula_ascii.h"
#include "export_fixture.h"
#include "platform/controls/db_grid.h"
#include "platform/controls/list_view.h"
#include "platform/controls/string_grid.h"
#include "platform/data/data_link.h"
#include "platform/data/field.h"
#include "platform/data/field_defs.h"
#include "platform/data/mem_dataset.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/streams.h"

namespace orvelle::tabula {
namespace {

using controls::TDBGrid;
using controls::TListView;
using controls::TStringGrid;

// Exports from list views, string grids and DB grids and checks both the columns derived from a
// control and the text written. Most tests attach a control, call Refill to build the columns as
// an export would, and inspect them; others run ExportCsv and compare the result directly or
// through Python. SourceEof and ListViewTextWidth are also called on their own. The exporter
// refers to the controls without owning them, so a control has to live as long as it is to be
// read.
class ControlSourcesTest : public ::testing::Test {
 protected:
  // The tests write their values the German way, such as "3,5" and "03.05.2024", so this preset
  // has to be in force before an exporter is set up.
  void SetUp() override { rtl::SetDefaultFormatSettings(rtl::FormatSettings::GermanPreset()); }
  void TearDown() override { rtl::SetDefaultFormatSettings(rtl::FormatSettings::GermanPreset()); }
};

// The Number of every column of the last Fill.
std::vector<int> ColumnNumbers(TTabula& e) {
  std::vector<int> numbers;
  for (int i = 0; i < e.Columns().Count(); ++i) numbers.push_back(e.Columns()[i].Number);
  return numbers;
}

// The columns as an export makes them: emptied, then filled with BLOB fields included.
void Refill(TTabula& e) {
  e.Columns().Clear();
  e.Columns().Fill(true);
}

// A string grid of `cols` columns whose row 0 holds captions "C0".. and rows 1.. the given texts.
std::unique_ptr<TStringGrid> MakeGrid(int cols, const std::vector<std::vector<std::string>>& rows) {
  auto grid = std::make_unique<TStringGrid>();
  grid->SetColCount(cols);
  // One row more than the given texts, because row 0 is taken by the captions.
  grid->SetRowCount(static_cast<int>(rows.size()) + 1);
  for (int c = 0; c < cols; ++c) grid->SetCell(c, 0, "C" + std::to_string(c));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // A text row may be shorter than the grid, and its remaining cells are then not set; a longer
    // one would address columns beyond the column count.
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      grid->SetCell(static_cast<int>(c), static_cast<int>(r) + 1, rows[r][c]);
    }
  }
  return grid;
}

// Returns the whole CSV text, with no byte order mark in front so that it can be compared as a
// plain string. The exporter keeps the type and separator set here for later calls, and an export
// error passes through to the caller.
std::string ExportCsv(TTabulaASCII& e) {
  e.SetExportType(etCSV);
  e.SetCSVComma(U';');
  e.SetAddBOM(false);
  rtl::MemoryStream out;
  e.ExportToStream(out);
  return std::string(out.Bytes());
}

TEST_F(ControlSourcesTest, StringGridEntriesNameColumnsByNumber) {
  struct Case {
    const char* entry;
    int number;  // -1: skipped
  };
  // The grid has columns 0 to 3. An entry is either a bare number or "Field" followed by one;
  // leading zeros are accepted, while trailing letters or a number outside the range make the
  // entry void.
  const std::vector<Case> cases = {
      {"2", 2},       {"Field2", 2},   {"Field02", 2},   {"Column2", -1}, {"4", -1} /* the column count */,
      {"-1", -1},     {"0", 0},        {"Fld3", -1},     {"field2", -1} /* "Field" is case-sensitive */,
      {"Field3x", -1},
  };
  auto grid = MakeGrid(4, {{"a", "b", "c", "d"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    TTabulaASCII e;
    e.SetExportSource(esStringGrid);
    e.SetStringGrid(grid.get());
    e.ExportedFields().Add(c.entry);
    Refill(e);
    // A void entry yields no column at all, and does not fall back to exporting every column as an
    // empty list would.
    EXPECT_EQ(ColumnNumbers(e), c.number < 0 ? std::vector<int>{} : std::vector<int>{c.number});
  }
}

TEST_F(ControlSourcesTest, ListViewEntriesTakeTheLastColumnOfACaption) {
  TListView view;
  view.AddColumn("Name");
  view.AddColumn("Betrag");
  view.AddColumn("betrag");
  TTabulaASCII e;
  e.SetExportSource(esListView);
  e.SetListView(&view);
  e.ExportedFields().Add("BETRAG");
  e.ExportedFields().Add("Name");
  e.ExportedFields().Add("Nosuch");
  Refill(e);
  // Captions are compared without regard to case, so "BETRAG" fits columns 1 and 2 and the later
  // one wins. The columns follow the order of the entries, not that of the view, and "Nosuch" is
  // skipped.
  EXPECT_EQ(ColumnNumbers(e), (std::vector<int>{2, 0}));
  // The name comes from the view's caption, not from the spelling in the entry.
  EXPECT_EQ(e.Columns()[0].Name, "betrag");
  EXPECT_EQ(e.Columns()[0].Caption, "betrag");
}

TEST_F(ControlSourcesTest, ListViewTypesFromTheFirstRow) {
  TListView view;
  for (const char* caption : {"Menge", "Ok", "Preis", "Tag", "Text"}) view.AddColumn(caption);
  // The first argument is the text of column 0; the list fills the columns after it.
  view.AddItem("12", {"true", "3,5", "03.05.2024", "Brot"});
  view.AddItem("x", {"x", "x", "x", "x"});  // Only the first row counts.
  TTabulaASCII e;
  e.SetExportSource(esListView);
  e.SetListView(&view);
  // A text counts as boolean when it matches the configured word, so "true" has to be set before
  // the columns are filled.
  e.Formats().SetBooleanTrue("true");
  e.SetAutoCalcStrType(true);
  Refill(e);
  const std::vector<TTabulaColType> expected = {ectInteger, ectBoolean, ectFloat, ectDate, ectString};
  ASSERT_EQ(e.Columns().Count(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(e.Columns()[i].ColType, expected[static_cast<std::size_t>(i)]) << i;

  // With guessing off, the same texts are all strings, "12" included.
  e.SetAutoCalcStrType(false);
  Refill(e);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(e.Columns()[i].ColType, ectString) << i;

  view.ClearItems();  // Without items the guess keeps the new column's type.
  e.SetAutoCalcStrType(true);
  Refill(e);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(e.Columns()[i].ColType, ectInteger) << i;
}

TEST_F(ControlSourcesTest, TextSourcesEndAfterTheRecordsToExport) {
  struct Case {
    int skip;
    int count;
    int records;  // SourceEof is reached at this counter, not before.
  };
  // With ten records, skipping 3 and asking for 5 ends at counter 5. A count of 0 means no limit,
  // so 10 - 3 = 7 remain. Skipping 12 leaves nothing, so the end is reached at 0, and a count of
  // 20 is cut to the 10 records there are.
  const std::vector<Case> cases = {{3, 5, 5}, {3, 0, 7}, {12, 0, 0}, {0, 0, 10}, {0, 20, 10}};
  TListView view;
  view.AddColumn("A");
  for (int i = 0; i < 10; ++i) view.AddItem(std::to_string(i));
  auto grid = MakeGrid(1, std::vector<std::vector<std::string>>(10, {"x"}));
  // Both sources must give the same answers. The grid has eleven rows, but row 0 holds the
  // captions and does not count as a record.
  for (const TTabulaSourceRefs& refs : {TTabulaSourceRefs{.kind = esListView, .list_view = &view},
                                        TTabulaSourceRefs{.kind = esStringGrid, .string_grid = grid.get()}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(ExportSourceName(refs.kind) + " skip " + std::to_string(c.skip) + " count " +
                   std::to_string(c.count));
      // With no records the end is reached at counter 0, and there is no earlier counter to ask
      // about.
      if (c.records > 0) {
        EXPECT_FALSE(SourceEof(refs, c.records - 1, c.skip, c.count));
      }
      EXPECT_TRUE(SourceEof(refs, c.records, c.skip, c.count));
    }
  }
}

// An exporter that publishes ColumnsLength too (the ASCII exporter does not).
class LengthExporter : public TTabulaASCII {
 public:
  void PublishSettings(TTabulaOwnerSettings& settings) const override {
    TTabulaASCII::PublishSettings(settings);
    // Publishing is what makes the column code see the list; without this line the lengths set in
    // the test below would have no effect. The method is const but has to hand out a changeable
    // list, hence the const_cast. The pointer refers to the exporter's own list and is valid no
    // longer than the exporter.
    settings.ColumnsLength = &const_cast<LengthExporter*>(this)->ColumnsLength();
  }
};

TEST_F(ControlSourcesTest, StringGridColumnsNamesCaptionsWidthsAndLengths) {
  auto grid = MakeGrid(3, {{"1", "2", "3"}});
  grid->SetColWidth(1, 100);
  grid->Canvas().SetCharWidth(10);
  LengthExporter e;
  e.SetExportSource(esStringGrid);
  e.SetStringGrid(grid.get());
  e.ColumnsLength().Add("Field1=40");
  e.ColumnsLength().Add("Field2=lang");
  Refill(e);
  ASSERT_EQ(e.Columns().Count(), 3);
  EXPECT_EQ(e.Columns()[1].Name, "Field1");
  EXPECT_EQ(e.Columns()[1].Caption, "ColNo_1");
  // The division drops the remainder: 64 / 10 gives 6, and the 100 pixels of column 1 give 10.
  EXPECT_EQ(e.Columns()[0].Width, 6);  // 64 pixels, 10 per "X".
  EXPECT_EQ(e.Columns()[1].Width, 10);
  EXPECT_EQ(e.Columns()[0].Length, 255);
  EXPECT_EQ(e.Columns()[1].Length, 40);
  EXPECT_EQ(e.Columns()[2].Length, 255);  // Not a number.
  // The SQL size follows the width of 10, not the length of 40 set above.
  EXPECT_EQ(e.Columns()[1].SQLType, "CHAR(10)");
  EXPECT_TRUE(e.Columns()[1].IsVisible);

  // Until a caption row is chosen the captions are made from the column number, such as "ColNo_1";
  // from here on they are the cells of row 0.
  e.SetCaptionRow(0);
  Refill(e);
  EXPECT_EQ(e.Columns()[2].Caption, "C2");
  grid->Canvas().SetCharWidth(0);  // A canvas that measures nothing gives no width.
  Refill(e);
  EXPECT_EQ(e.Columns()[0].Width, 0);
}

TEST_F(ControlSourcesTest, ListViewWidthsWithAndWithoutCanvas) {
  TListView view;
  view.AddColumn("Name", 80);
  TTabulaASCII e;
  e.SetExportSource(esListView);
  e.SetListView(&view);
  Refill(e);
  EXPECT_EQ(e.Columns()[0].Width, 10);  // 8 pixels per character without a canvas.
  view.SetCanvas(std::make_unique<controls::TCanvas>(5));
  Refill(e);
  // The same 80 pixels give 80 / 5 = 16 once the canvas reports 5 pixels per character.
  EXPECT_EQ(e.Columns()[0].Width, 16);
  EXPECT_EQ(ListViewTextWidth(&view, ""), 0);
  // A missing view is accepted and measures as 0, just like an empty text.
  EXPECT_EQ(ListViewTextWidth(nullptr, "X"), 0);
}

TEST_F(ControlSourcesTest, DBGridColumnsComeFromTheirFields) {
  data::TMemDataSet ds("T");
  ds.FieldDefs().Add("Id", data::ftInteger);
  ds.FieldDefs().Add("Text", data::ftString, 300);
  ds.FieldDefs().Add("Hidden", data::ftString, 10);
  ds.FieldDefs().Add("Memo", data::ftMemo);
  ds.Open();
  ds.FieldByName("Hidden").SetVisible(false);
  data::TDataSource source(&ds);
  TDBGrid grid;
  grid.SetDataSource(&source);
  // The grid's columns are in another order than the dataset's fields, so that positions in the
  // grid and in the dataset cannot be confused.
  grid.AddColumn("Text").SetTitleCaption("Beschreibung");
  grid.AddColumn("Nosuch");
  grid.AddColumn("Id").SetWidth(96);
  grid.AddColumn("Hidden");
  grid.AddColumn("Memo");

  TTabulaASCII e;
  e.SetExportSource(esDBGrid);
  e.SetDBGrid(&grid);
  e.SetOnlyVisibleFields(true);
  e.Columns().Clear();
  e.Columns().Fill(/*include_blobs=*/false);
  // The numbers are positions in the grid, counted before anything is left out: Text is 0 and Id
  // is 2, because "Nosuch" still takes up place 1.
  EXPECT_EQ(ColumnNumbers(e), (std::vector<int>{0, 2}));  // No field, hidden, BLOB: left out.
  const TTabulaColumn& text = e.Columns()[0];
  EXPECT_EQ(text.Name, "Text");
  EXPECT_EQ(text.Caption, "Beschreibung");
  EXPECT_EQ(text.ColType, ectString);
  EXPECT_EQ(text.FieldType, data::ftString);
  EXPECT_EQ(text.Length, 255);  // The field's size, at most 255.
  EXPECT_EQ(text.Width, 8);     // 64 pixels, 8 per "X".
  // Unlike Length, the SQL type keeps the field's full size of 300.
  EXPECT_EQ(text.SQLType, "CHAR(300)");
  EXPECT_EQ(e.Columns()[1].ColType, ectInteger);
  EXPECT_EQ(e.Columns()[1].Width, 12);

  e.SetOnlyVisibleFields(false);
  // The part before the equals sign picks the field without regard to case; the part after it
  // becomes the column's name.
  e.ExportedFields().Add("id=Nummer");
  e.ExportedFields().Add("Hidden");
  e.ExportedFields().Add("Memo");
  e.ExportedFields().Add("Nosuch");
  Refill(e);
  EXPECT_EQ(ColumnNumbers(e), (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(e.Columns()[0].Name, "Nummer");
  EXPECT_TRUE(e.Columns()[2].IsMemo);
  // With OnlyVisibleFields off a hidden field is exported too, but its column still says that it
  // is not visible.
  EXPECT_FALSE(e.Columns()[1].IsVisible);
}

TEST_F(ControlSourcesTest, SourcesThatAreNotSetAreNotAssigned) {
  TListView view;
  TStringGrid string_grid;
  TDBGrid no_source;
  data::TDataSource empty_source;
  TDBGrid no_dataset;
  // A data source alone is not enough: the grid counts as assigned only once that source has a
  // dataset.
  no_dataset.SetDataSource(&empty_source);
  struct Case {
    TTabulaSource kind;
    std::function<void(TTabula&)> set;  // Sets a reference that is not enough, or nothing.
    std::string message;
  };
  // Each source kind looks at its own reference, so a list view does not stand in for a missing
  // string grid. The lambdas capture the controls by reference and run while those are still
  // alive.
  const std::vector<Case> cases = {
      {esListView, [](TTabula&) {}, "Export-Datenquelle (ListView) ist nicht zugewiesen"},
      {esStringGrid, [&](TTabula& e) { e.SetListView(&view); }, "Export-Datenquelle (StringGrid) ist nicht zugewiesen"},
      {esDBGrid, [&](TTabula& e) { e.SetDBGrid(&no_source); }, "Export-Datenquelle (DBGrid) ist nicht zugewiesen"},
      {esDBGrid, [&](TTabula& e) { e.SetDBGrid(&no_dataset); }, "Export-Datenquelle (DBGrid) ist nicht zugewiesen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TTabulaASCII e;
    e.SetExportSource(c.kind);
    c.set(e);
    try {
      ExportCsv(e);
      // Reached only when the export did not throw, which would otherwise pass unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const ETabulaError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

TEST_F(ControlSourcesTest, ControlsDestroyedWhileSetClearTheirReference) {
  TTabulaASCII e;
  {
    // The inner block destroys the controls before the exporter, which would keep dangling
    // pointers if they did not clear its references on the way out. All three are set at once,
    // whatever the export source is.
    TListView view;
    TStringGrid grid;
    TDBGrid db_grid;
    e.SetListView(&view);
    e.SetStringGrid(&grid);
    e.SetDBGrid(&db_grid);
  }
  EXPECT_EQ(e.ListView(), nullptr);
  EXPECT_EQ(e.StringGrid(), nullptr);
  EXPECT_EQ(e.DBGrid(), nullptr);
}

TEST_F(ControlSourcesTest, ListViewExportWritesItsItemsInRange) {
  TListView view;
  view.AddColumn("Name");
  view.AddColumn("Menge");
  for (int i = 0; i < 10; ++i) view.AddItem("N" + std::to_string(i), {std::to_string(i)});
  // A position other than the first, so that it shows whether measuring really restores the
  // selection.
  view.SetItemIndex(4);
  TTabulaASCII e;
  e.SetExportSource(esListView);
  e.SetListView(&view);
  e.SetSkipRecCount(3);
  // More than there is: after skipping 3 of the 10 items, 7 remain to be exported.
  e.SetExportRecCount(50);
  e.SetAutoCalcStrType(true);

  // Measuring the widths reads the records to export and puts the selection back.
  e.SetAutoCalcColWidth(true);
  std::vector<int> measured;
  e.OnFetchedRecord = [&](TTabula&, int rec_no) { measured.push_back(rec_no); };
  Refill(e);
  e.Columns().AutoCalcColWidth(/*allow_captions=*/true);
  // Record numbers start at 1 with the first exported record, here the fourth item, and do not
  // count the skipped ones.
  EXPECT_EQ(measured, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(e.Columns()[0].Width, 4);  // "Name" is longer than "N3" .. "N9".
  EXPECT_EQ(e.Columns()[1].Width, 5);  // "Menge".
  EXPECT_EQ(view.ItemIndex(), 4);
  EXPECT_EQ(view.UpdateCount(), 0);

  e.SetAutoCalcColWidth(false);
  const std::string csv = ExportCsv(e);
  // The guessed integer type keeps the amounts free of quotes, while the names have them. The
  // captions are quoted too, as this exporter keeps its default for them.
  EXPECT_EQ(csv,
            "\"Name\";\"Menge\"\r\n\"N3\";3\r\n\"N4\";4\r\n\"N5\";5\r\n\"N6\";6\r\n\"N7\";7\r\n\"N8\";8\r\n"
            "\"N9\";9\r\n");
  EXPECT_EQ(e.ExportRecCount(), 10);  // Limited to the items by the export.
  EXPECT_EQ(e.SkipRecCount(), 3);
  EXPECT_EQ(view.UpdateCount(), 0);  // The update bracket of the export is closed.
  EXPECT_EQ(view.ItemIndex(), 0);    // The export started at the first item.

  e.SetSkipRecCount(12);
  // Skipping past the end is not an error: the captions are written without records, and the skip
  // count is then cut from 12 to the 10 items.
  EXPECT_EQ(ExportCsv(e), "\"Name\";\"Menge\"\r\n");
  EXPECT_EQ(e.SkipRecCount(), 10);
}

TEST_F(ControlSourcesTest, StringGridAndDBGridExportsAreReadByPython) {
  // One text contains the separator and the other the quote character, so both survive only if the
  // cells are quoted and the inner quotes doubled.
  auto grid = MakeGrid(2, {{"Brot; frisch", "2"}, {"Käse \"alt\"", "7"}});
  TTabulaASCII from_grid;
  from_grid.SetExportSource(esStringGrid);
  from_grid.SetStringGrid(grid.get());
  from_grid.SetCaptionRow(0);
  from_grid.SetAutoCalcStrType(true);
  // Moves the grid to its first data row, so that the row found after the export is the export's
  // doing.
  grid->SetRow(1);
  testing::ExpectPythonReadsCells(ExportCsv(from_grid), U';', "utf-8",
                                  {{"C0", "C1"}, {"Brot; frisch", "2"}, {"Käse \"alt\"", "7"}});
  EXPECT_EQ(grid->Row(), 2);  // The export leaves the grid on its last row.

  auto ds = testing::MakeItems({{"Brot", 2, 1.5}, {nullptr, 3, 0.25}});
  data::TDataSource source(ds.get());
  TDBGrid db_grid;
  db_grid.SetDataSource(&source);
  // Price comes before Name here, the reverse of the dataset, so the output proves that the grid's
  // order counts.
  db_grid.AddColumn("Price");
  db_grid.AddColumn("Name").SetTitleCaption("Artikel");
  TTabulaASCII from_db_grid;
  from_db_grid.SetExportSource(esDBGrid);
  from_db_grid.SetDBGrid(&db_grid);
  const std::string csv = ExportCsv(from_db_grid);
  testing::ExpectPythonReadsCells(csv, U';', "utf-8", {{"Price", "Artikel"}, {"1,50", "Brot"}, {"0,25", ""}});
  // Refilling rebuilds the columns without moving the dataset, which the export has left on its
  // last record. There Name is null and Price is 0.25, so column 1 reports null and column 0 does
  // not.
  Refill(from_db_grid);
  EXPECT_TRUE(from_db_grid.Columns().GetColumnIsNull(1));
  EXPECT_FALSE(from_db_grid.Columns().GetColumnIsNull(0));
}

}  // namespace
}  // namespace orvelle::tabula
