// Columns filled from a dataset or a custom source: aliases, captions, patterns, widths, alignment, visibility,
// SQL types; the custom source's naming and records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/custom_source.h"
#include "export/tabula_ascii.h"
#include "export_fixture.h"
#include "platform/data/field.h"
#include "platform/data/field_defs.h"
#include "platform/data/mem_dataset.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/streams.h"

namespace orvelle::tabula {
namespace {

// Checks how an exporter's columns are derived from their source and its settings, mostly by
// calling Columns().Fill directly and reading the attributes back. The first test fills from a
// dataset, without and then with an ExportedFields list. The second builds a custom source whose
// events deliver records and values, and follows it through a full CSV export. Columns are cleared
// before they are filled again, and references into them are taken only after the last fill.
class ColumnsTest : public ::testing::Test {
 protected:
  void SetUp() override { rtl::SetDefaultFormatSettings(rtl::FormatSettings::GermanPreset()); }
  void TearDown() override { rtl::SetDefaultFormatSettings(rtl::FormatSettings::GermanPreset()); }
};

TEST_F(ColumnsTest, AttributesFromDatasetAndSettings) {
  data::TMemDataSet ds("T");
  ds.FieldDefs().Add("Id", data::ftInteger);
  ds.FieldDefs().Add("Price", data::ftFloat);
  ds.FieldDefs().Add("Text", data::ftString, 250);
  ds.FieldDefs().Add("Hidden", data::ftString, 10);
  ds.FieldDefs().Add("Ok", data::ftBoolean);
  ds.FieldDefs().Add("Memo", data::ftMemo);
  ds.Open();
  ds.FieldByName("Hidden").SetVisible(false);
  ds.FieldByName("Text").SetDisplayLabel("Beschreibung");

  TTabulaASCII e;
  e.SetDataSet(&ds);
  e.SetOnlyVisibleFields(true);
  e.Columns().Fill(true);
  struct Expected {
    const char* name;
    const char* caption;
    TTabulaColType type;
    int width;
    TTabulaColAlign align;
    const char* sql;
    bool blob;
    bool memo;
  };
  // Five of the six fields remain, as Hidden is dropped by OnlyVisibleFields. The width of Text
  // stops at 100 although the field holds 250 characters, while its SQL type keeps the full size.
  const std::vector<Expected> all = {
      {"Id", "Id", ectInteger, 13, ecaRight, "INTEGER", false, false},
      {"Price", "Price", ectFloat, 29, ecaRight, "DOUBLE PRECISION", false, false},
      {"Text", "Beschreibung", ectString, 100, ecaLeft, "CHAR(250)", false, false},
      {"Ok", "Ok", ectBoolean, 6, ecaCenter, "INTEGER", false, false},
      {"Memo", "Memo", ectString, 10, ecaLeft, "BLOB", true, true},
  };
  // Must stop the test on a mismatch, because the loop uses the column index to read the expected
  // list.
  ASSERT_EQ(e.Columns().Count(), static_cast<int>(all.size()));
  for (int i = 0; i < e.Columns().Count(); ++i) {
    const TTabulaColumn& c = e.Columns()[i];
    const Expected& x = all[static_cast<std::size_t>(i)];
    EXPECT_EQ(c.Name, x.name);
    EXPECT_EQ(c.Caption, x.caption) << x.name;
    EXPECT_EQ(c.ColType, x.type) << x.name;
    EXPECT_EQ(c.Width, x.width) << x.name;
    EXPECT_EQ(c.SQLType, x.sql) << x.name;
    EXPECT_EQ(c.IsBlob, x.blob) << x.name;
    EXPECT_EQ(c.IsMemo, x.memo) << x.name;
    EXPECT_EQ(c.ColAlign, x.align) << x.name;  // the type's alignment: no ColumnsAlign entry names it
    EXPECT_TRUE(c.IsDefaultFormat() || !c.AllowFormat) << x.name;
  }
  // Without BLOBs; then through ExportedFields with an alias that carries caption, pattern, width and alignment.
  e.Columns().Clear();
  // Leaving out BLOB fields removes Memo, so four of the five columns stay.
  e.Columns().Fill(false);
  EXPECT_EQ(e.Columns().Count(), 4);
  e.ColumnsAlign().Add("dummy=L");
  // The part after the equals sign becomes the column's name, and caption, pattern, width and
  // alignment are then looked up under it. The lookups ignore case, as the entries "amount" and
  // "AMOUNT" show.
  e.ExportedFields().Add("Price=Amount");
  e.ExportedFields().Add("Hidden");
  e.ExportedFields().Add("Id");
  e.Captions().Add("amount=Betrag");
  e.UserFormats().Add("AMOUNT=0.000");
  e.ColumnsWidth().Add("Amount=7");
  e.ColumnsAlign().Add("amount=center");
  // A value that is no known alignment gives left, not the right alignment that an integer column
  // has by default.
  e.ColumnsAlign().Add("Id=x");
  e.Columns().Clear();
  e.Columns().Fill(true);
  // Naming Hidden in the list does not override OnlyVisibleFields, so two of the three entries
  // produce a column.
  ASSERT_EQ(e.Columns().Count(), 2);
  const TTabulaColumn& amount = e.Columns()[0];
  EXPECT_EQ(amount.Name, "Amount");
  // The number is the field's position in the dataset counted from 0, not the column's place in
  // the export, which is 0 here.
  EXPECT_EQ(amount.Number, 1);
  EXPECT_EQ(amount.Caption, "Betrag");
  EXPECT_EQ(amount.Format, "0.000");
  EXPECT_FALSE(amount.IsDefaultFormat());
  EXPECT_EQ(amount.Width, 7);
  EXPECT_TRUE(amount.HasFixedWidth);
  EXPECT_EQ(amount.ColAlign, ecaCenter);
  EXPECT_EQ(e.Columns()[1].ColAlign, ecaLeft);
  EXPECT_EQ(e.Columns().IndexOfName("AMOUNT"), 0);
  // The alias replaces the field name, so the original name is no longer found.
  EXPECT_EQ(e.Columns().IndexOfName("Price"), -1);
}

TEST_F(ColumnsTest, CustomSourceNamesAndRecords) {
  TqeCustomSource4 source;
  // The references are used after later calls of Add, so the collection must not move its columns
  // when it grows.
  TqeCustomColumn& c0 = source.Columns().Add();
  TqeCustomColumn& c1 = source.Columns().Add();
  TqeCustomColumn& c2 = source.Columns().Add();
  EXPECT_EQ(c0.ColumnName(), "Column0");
  EXPECT_EQ(c1.ColumnName(), "Column1");
  EXPECT_EQ(c2.ColumnName(), "Column2");
  EXPECT_EQ(c2.Caption(), "Column2");
  c0.SetColumnName("Column5");
  // A new column takes the lowest free number: renaming c0 released "Column0", while 1 and 2 are
  // still in use.
  EXPECT_EQ(source.Columns().Add().ColumnName(), "Column0");
  c1.SetColumnName("column2");  // taken
  c1.SetColumnName("");
  // The case-insensitive search finds c1 itself, so the name counts as taken and keeps its old
  // spelling. A taken or empty name is ignored without an error.
  c1.SetColumnName("COLUMN1");  // finds itself
  EXPECT_EQ(c1.ColumnName(), "Column1");
  EXPECT_EQ(source.ColumnByName("column1"), &c1);
  EXPECT_EQ(source.ColumnByName("nope"), nullptr);
  EXPECT_EQ(c1.AsString(), "");  // no OnGetColumnValue

  // Export: records 1..3 (captions stay the names the columns were created with), a typed column, a null value, and an ExportedFields list by column name.
  c0.SetColumnName("Text");
  c1.SetColumnName("Amount");
  c1.SetColumnType(ectFloat);
  c2.SetColumnName("When");
  c2.SetColumnType(ectDate);
  // Setting eof at 3 ends the export after the third record, which is still written.
  source.OnGetNextRecord = [](TqeCustomSource4&, int rec_no, bool& eof) { eof = rec_no == 3; };
  // Values arrive as text and are converted to the column's type: "1,5" becomes 1,50 in the float
  // column. "abc" cannot be converted and is written as it stands, without quotes. For record 3
  // the date is left unset, which gives an empty cell.
  source.OnGetColumnValue = [](TqeCustomSource4&, int rec_no, const TqeCustomColumn& column, rtl::Variant& value) {
    if (column.ColumnName() == "Text") value = "r" + std::to_string(rec_no);
    if (column.ColumnName() == "Amount") value = rec_no == 2 ? std::string("abc") : std::to_string(rec_no) + ",5";
    if (column.ColumnName() == "When" && rec_no != 3) value = "0" + std::to_string(rec_no) + ".12.2023";
  };
  TTabulaASCII e;
  e.SetExportSource(esCustom);
  e.SetCustomSource(&source);
  e.SetExportType(etCSV);
  e.SetAddBOM(false);
  e.SetCSVComma(U';');
  e.Formats().SetFloatFormat("0.00");
  e.Formats().SetDateFormat("yyyy-mm-dd");
  e.ExportedFields().Add("text");
  e.ExportedFields().Add("Amount");
  e.ExportedFields().Add("When");
  // An entry that matches no column is skipped; the export goes on with the other three.
  e.ExportedFields().Add("Missing");
  rtl::MemoryStream out;
  e.ExportToStream(out);
  EXPECT_EQ(std::string(out.Bytes()),
            "\"Column0\";\"Column1\";\"Column2\"\r\n\"r1\";1,50;2023-12-01\r\n\"r2\";abc;2023-12-02\r\n\"r3\";3,50;\r\n");
  testing::ExpectPythonReadsCells(std::string(out.Bytes()), U';', "utf-8",
                                  {{"Column0", "Column1", "Column2"},
                                   {"r1", "1,50", "2023-12-01"},
                                   {"r2", "abc", "2023-12-02"},
                                   {"r3", "3,50", ""}});
  EXPECT_EQ(e.Columns()[0].Width, 15);
  EXPECT_EQ(e.Columns()[0].Length, 15);
  EXPECT_EQ(e.Columns()[1].SQLType, "DOUBLE PRECISION");

  // Without OnGetNextRecord the source is at its end at once; a destroyed source clears the reference.
  source.OnGetNextRecord = nullptr;
  rtl::MemoryStream out2;
  e.ExportToStream(out2);
  EXPECT_EQ(std::string(out2.Bytes()), "\"Column0\";\"Column1\";\"Column2\"\r\n");
  {
    TqeCustomSource4 gone;
    e.SetCustomSource(&gone);
  }
  EXPECT_EQ(e.CustomSource(), nullptr);
  rtl::MemoryStream out3;
  // The export source is still esCustom, so an export with the cleared reference is refused with
  // an error and does not write an empty file.
  EXPECT_THROW(e.ExportToStream(out3), ETabulaError);
}

}  // namespace
}  // namespace orvelle::tabula
