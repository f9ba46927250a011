// The ASCII exporter's formats byte by byte: the application's CSV file, CSV quoting (every file read back with
// Python's csv module), fixed-width text, DIF and SYLK, BOM rules, and the end lines of an aborted export.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "export/tabula_ascii.h"
#include "export_fixture.h"
#include "platform/data/field.h"
#include "platform/data/field_defs.h"
#include "platform/data/mem_dataset.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/streams.h"

namespace orvelle::tabula {
namespace {

using Cells = std::vector<std::vector<std::string>>;

// Runs TTabulaASCII over small in-memory datasets and compares what it writes with literal text. A
// test builds a dataset, configures an exporter, usually through ApplicationSetup, and then
// overrides the settings it is about. The export goes either to a file through
// ExportCsvAndReadBack, which also has Python parse the result, or to a memory stream whose bytes
// are compared directly. ApplicationSetup must come before the overrides, because it sets the
// type, separator and patterns itself. The German format defaults are set again around each test,
// so no test depends on the one before it.
class AsciiTest : public ::testing::Test {
 protected:
  void SetUp() override { rtl::SetDefaultFormatSettings(rtl::FormatSettings::GermanPreset()); }
  void TearDown() override { rtl::SetDefaultFormatSettings(rtl::FormatSettings::GermanPreset()); }

  // The exporter as the application's export module sets it up.
  static void ApplicationSetup(TTabulaASCII& e) {
    // Callers that want another type, separator or caption quoting set it after this call, which
    // would otherwise overwrite their choice.
    e.SetExportType(etCSV);
    e.SetCSVComma(U';');
    // Affects captions alone: text values keep their quotes, so a file starts with Name;Amount but
    // holds "Müller" in quotes.
    e.SetCSVQuoteCaptions(false);
    TTabulaFormats& f = e.Formats();
    f.SetDecimalSeparator(U',');
    f.SetThousandSeparator(U'.');
    f.SetDateSeparator(U'.');
    f.SetTimeSeparator(U':');
    f.SetBooleanTrue("True");
    f.SetBooleanFalse("False");
    f.SetIntegerFormat("0");
    // The point in a pattern marks the decimal place and is not written as such: with the comma
    // set above, 12.5 under "0.00" becomes 12,50.
    f.SetFloatFormat("0.00");
    f.SetDateFormat("dd/MM/yyyy");
    f.SetTimeFormat("hh:mm");
    f.SetDateTimeFormat("dd/MM/yyyy hh:mm:ss");
    f.SetCurrencyFormat("0.00 €");
  }

  // Writes the export to a file and returns its bytes; checks that Python's csv module reads `expected`.
  std::string ExportCsvAndReadBack(TTabulaASCII& e, const Cells& expected, const std::string& codec) {
    // The name is the same on every call, so in a test that loops over cases each export replaces
    // the file of the case before.
    const std::string path = dir_ / "out.csv";
    e.SetFileName(path);
    e.Execute();
    // Starts as false and is filled in by the helper, so a failed Python run is reported apart
    // from cells that merely differ. The checks are EXPECT and not ASSERT, because a gtest ASSERT
    // returns without a value and cannot be used in a function that returns a string.
    bool ok = false;
    const Cells cells = testing::PythonCsvCells(path, e.CSVComma(), codec, ok);
    EXPECT_TRUE(ok) << "Python could not read " << path;
    EXPECT_EQ(cells, expected);
    // Python's decoding hides the byte order mark and the exact quoting, so the raw bytes go back
    // to the caller for a stricter comparison.
    return testing::ReadFileBytes(path);
  }

  // gtest builds a new fixture object for each test, so every test gets a directory object of its
  // own.
  testing::TempDir dir_;
};

TEST_F(AsciiTest, TheApplicationsCsvFileByteForByte) {
  data::TMemDataSet ds("Sales");
  ds.FieldDefs().Add("Name", data::ftString, 40);
  ds.FieldDefs().Add("Amount", data::ftFloat);
  ds.Open();
  ds.Append();
  ds.FieldByName("Name").SetAsString("Müller");
  ds.FieldByName("Amount").SetAsFloat(12.5);
  ds.Post();
  TTabulaASCII e;
  ApplicationSetup(e);
  e.SetDataSet(&ds);
  // The order of ExportedFields gives the order of the columns; a caption is an entry of the form
  // field=caption.
  for (const char* name : {"Name", "Amount"}) {
    e.ExportedFields().Add(name);
    e.Captions().Add(std::string(name) + "=" + name);
  }
  const std::string bytes = ExportCsvAndReadBack(e, {{"Name", "Amount"}, {"Müller", "12,50"}}, "utf-8-sig");
  // Written as hex so that the byte order mark, the two-byte UTF-8 form of ü and the CR LF line
  // ends are checked independently of how this source file is encoded. Only the text value carries
  // quotes; the captions and the number stand bare.
  const std::string golden =
      "\xEF\xBB\xBF"
      "\x4E\x61\x6D\x65\x3B\x41\x6D\x6F\x75\x6E\x74\x0D\x0A"
      "\x22\x4D\xC3\xBC\x6C\x6C\x65\x72\x22\x3B\x31\x32\x2C\x35\x30\x0D\x0A";
  EXPECT_EQ(bytes, golden);
  EXPECT_EQ(e.ExportedFileName(), dir_ / "out.csv");
}

TEST_F(AsciiTest, CsvCellsReadBackByPython) {
  struct Case {
    const char* what;
    std::vector<testing::Item> rows;
    char32_t comma;
    char32_t quote;
    bool quote_strings;
    bool quote_captions;
    TTabulaCharsetType charset;
    // The Python codec has to fit the charset: "utf-8-sig" drops the byte order mark, which plain
    // "utf-8" would leave glued to the first caption, and "utf-16" and "utf-32" take the byte
    // order from the mark.
    const char* codec;
    std::string expected_text;  // the text after the BOM, in UTF-8 ("" to skip)
    Cells cells;
  };
  // A quote inside a value is doubled and a line break stays in the quoted cell, so one record may
  // span two lines. Quoting also depends on content: with a comma as separator the number 1,50 is
  // quoted because it contains the separator, and with string quoting off a;b is still quoted
  // while c is not. A null text and an empty text both come out as two quotes.
  const std::vector<Case> cases = {
      {"plain", {{"x", 5, 1.5}}, U';', U'"', true, false, ectUTF8, "utf-8-sig",
       "Name;Qty;Price\r\n\"x\";5;1,50\r\n", {{"Name", "Qty", "Price"}, {"x", "5", "1,50"}}},
      {"quote, separator, line break", {{"a\"b;c\r\nd", 1, 2.0}}, U';', U'"', true, false, ectUTF8, "utf-8-sig",
       "Name;Qty;Price\r\n\"a\"\"b;c\r\nd\";1;2,00\r\n", {{"Name", "Qty", "Price"}, {"a\"b;c\r\nd", "1", "2,00"}}},
      {"quoted captions", {{"", 0, 0}}, U';', U'"', true, true, ectUTF8, "utf-8-sig",
       "\"Name\";\"Qty\";\"Price\"\r\n\"\";0;0,00\r\n", {{"Name", "Qty", "Price"}, {"", "0", "0,00"}}},
      {"null text", {{nullptr, 3, 0.25}}, U';', U'"', true, false, ectUTF8, "utf-8-sig",
       "Name;Qty;Price\r\n\"\";3;0,25\r\n", {{"Name", "Qty", "Price"}, {"", "3", "0,25"}}},
      {"comma as separator and decimal separator", {{"x", 1, 1.5}}, U',', U'"', true, false, ectUTF8, "utf-8-sig",
       "Name,Qty,Price\r\n\"x\",1,\"1,50\"\r\n", {{"Name", "Qty", "Price"}, {"x", "1", "1,50"}}},
      {"strings unquoted, separator inside still quoted", {{"a;b", 1, 1.0}, {"c", 2, 2.0}}, U';', U'"', false,
       false, ectUTF8, "utf-8-sig", "Name;Qty;Price\r\n\"a;b\";1;1,00\r\nc;2;2,00\r\n",
       {{"Name", "Qty", "Price"}, {"a;b", "1", "1,00"}, {"c", "2", "2,00"}}},
      {"tab separator", {{"Grüße", 7, 3.0}}, U'\t', U'"', true, false, ectUTF8, "utf-8-sig",
       "Name\tQty\tPrice\r\n\"Grüße\"\t7\t3,00\r\n", {{"Name", "Qty", "Price"}, {"Grüße", "7", "3,00"}}},
      {"UTF-16", {{"Ωx😀", 1, 1.0}}, U';', U'"', true, false, ectUTF16, "utf-16", "",
       {{"Name", "Qty", "Price"}, {"Ωx😀", "1", "1,00"}}},
      {"UTF-32", {{"€ 😀", 1, 1.0}}, U';', U'"', true, false, ectUTF32, "utf-32", "",
       {{"Name", "Qty", "Price"}, {"€ 😀", "1", "1,00"}}},
      {"ANSI", {{"Müller €", 1, 1.0}}, U';', U'"', true, false, ectLocalANSI, "cp1252", "",
       {{"Name", "Qty", "Price"}, {"Müller €", "1", "1,00"}}},
      {"OEM", {{"Müller", 1, 1.0}}, U';', U'"', true, false, ectLocalOEM, "cp850", "",
       {{"Name", "Qty", "Price"}, {"Müller", "1", "1,00"}}},
      {"MAC", {{"Müller €", 1, 1.0}}, U';', U'"', true, false, ectLocalMAC, "mac_roman", "",
       {{"Name", "Qty", "Price"}, {"Müller €", "1", "1,00"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Dataset and exporter are built anew for each case, so no setting carries over to the next
    // one.
    auto ds = testing::MakeItems(c.rows);
    TTabulaASCII e;
    ApplicationSetup(e);
    e.SetDataSet(ds.get());
    e.SetCSVComma(c.comma);
    e.SetCSVQuote(c.quote);
    e.SetCSVQuoteStrings(c.quote_strings);
    e.SetCSVQuoteCaptions(c.quote_captions);
    e.SetCharsetType(c.charset);
    const std::string bytes = ExportCsvAndReadBack(e, c.cells, c.codec);
    // Cases without expected text are those in charsets other than UTF-8; they are judged by
    // Python's cells alone. The others must also match byte for byte, including the byte order
    // mark put in front here.
    if (!c.expected_text.empty()) {
      EXPECT_EQ(bytes, "\xEF\xBB\xBF" + c.expected_text);
    }
  }
}

// A class derived from the exporter goes through the virtual cell steps; its lines equal the exporter's own.
class DerivedAscii : public TTabulaASCII {};
// Replaces one virtual step so that its effect can be traced through the whole output. Captions
// pass through NormalString as well as values, since the test expects the complete output in upper
// case, "NAME" included.
class UpperCaseAscii : public TTabulaASCII {
 public:
  std::string NormalString(std::string_view s) const override {
    std::string out(s);
    // toupper is undefined for negative arguments other than EOF, and bytes of UTF-8 sequences are
    // negative where char is signed, hence the cast. In the "C" locale those bytes stay as they
    // are and only ASCII letters change.
    for (char& ch : out) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return out;
  }
};

TEST_F(AsciiTest, DerivedExportersWriteTheSameCsvLines) {
  struct Case {
    const char* what;
    char32_t comma;
    char32_t quote;
    bool quote_strings;
  };
  // Separator and quote are code points, not bytes: § and « take two bytes each in UTF-8, so code
  // that handled them as single chars would fail the last case.
  const std::vector<Case> cases = {
      {"application", U';', U'"', true},
      {"comma as both separators", U',', U'"', true},
      {"strings bare", U';', U'"', false},
      {"no quote character", U';', 0, true},
      {"multi-byte separator and quote", U'§', U'«', true},
  };
  // Between them the texts contain every separator and quote character used in the cases, plus a
  // line break and a null. The value 0,25 adds a number that needs quotes once the comma is the
  // separator.
  const std::vector<testing::Item> rows = {{"a\"b;c\r\nd", 1, 2.5}, {"x,y§z«w", -3, 0.25}, {nullptr, 0, 0}};
  const Cells cells = {
      {"Name", "Qty", "Price"}, {"a\"b;c\r\nd", "1", "2,50"}, {"x,y§z«w", "-3", "0,25"}, {"", "0", "0,00"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto ds = testing::MakeItems(rows);
    TTabulaASCII base;
    DerivedAscii derived;
    UpperCaseAscii upper;
    std::vector<std::string> outputs;
    // The casts give the three addresses one common type, without which the braced list could not
    // be deduced. One dataset serves all three exports, so each must begin again at the first
    // record for the outputs to agree.
    for (TTabulaASCII* e : {static_cast<TTabulaASCII*>(&base), static_cast<TTabulaASCII*>(&derived),
                            static_cast<TTabulaASCII*>(&upper)}) {
      ApplicationSetup(*e);
      e->SetDataSet(ds.get());
      e->SetCSVComma(c.comma);
      e->SetCSVQuote(c.quote);
      e->SetCSVQuoteStrings(c.quote_strings);
      // The outputs are later read with the codec "utf-8", which would keep a byte order mark as
      // part of the first caption.
      e->SetAddBOM(false);
      rtl::MemoryStream out;
      e->ExportToStream(out);
      outputs.emplace_back(out.Bytes());
    }
    EXPECT_EQ(outputs[1], outputs[0]);
    // The expectation is made from the base exporter's output with the same byte-wise conversion.
    // Separators, quotes and digits are not letters, so any difference in them still shows.
    std::string upper_expected = outputs[0];
    for (char& ch : upper_expected) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(outputs[2], upper_expected);
    // Python is asked just for the cases with the usual quote. With quote 0 the first text
    // contains a bare semicolon and line break, so its cell borders can no longer be told from the
    // output.
    if (c.quote == U'"') testing::ExpectPythonReadsCells(outputs[0], c.comma, "utf-8", cells);
  }
}

TEST_F(AsciiTest, BomRulesAndBareCells) {
  struct Case {
    TTabulaASCIIType type;
    TTabulaCharsetType charset;
    bool add_bom;
    std::string prefix;
  };
  // A byte order mark needs a CSV export, a Unicode charset and AddBOM together: ANSI gets none
  // although it is asked for, and DIF and SYLK start directly with their own header. SYLK also
  // ignores UTF-16, as its header stays at one byte per character. The UTF-16 prefix is built with
  // an explicit length of 4 because it contains a zero byte, at which a plain C string would end.
  const std::vector<Case> cases = {
      {etCSV, ectLocalANSI, true, "Name"},
      {etCSV, ectUTF16, true, std::string("\xFF\xFEN\0", 4)},
      {etCSV, ectUTF8, false, "Name"},
      {etDIF, ectUTF8, true, "TABLE"},
      {etSYLK, ectUTF16, true, "ID;P"},
  };
  for (const Case& c : cases) {
    auto ds = testing::MakeItems({{"x", 1, 1.0}});
    TTabulaASCII e;
    ApplicationSetup(e);
    e.SetExportType(c.type);
    e.SetDataSet(ds.get());
    e.SetCharsetType(c.charset);
    e.SetAddBOM(c.add_bom);
    rtl::MemoryStream out;
    e.ExportToStream(out);
    // Compares just the start of the output; the type's number is printed because these cases have
    // no trace text.
    EXPECT_EQ(std::string(out.Bytes()).substr(0, c.prefix.size()), c.prefix) << static_cast<int>(c.type);
  }
  // CSVQuote 0: nothing is quoted; zero columns: caption and records are CR LF alone.
  auto ds = testing::MakeItems({{"x", 1, 1.0}, {"y", 2, 2.0}});
  TTabulaASCII bare;
  ApplicationSetup(bare);
  bare.SetAddBOM(false);
  bare.SetDataSet(ds.get());
  // String quoting is still on here, so the missing quotes around x and y come from the zero quote
  // character alone.
  bare.SetCSVQuote(0);
  rtl::MemoryStream out;
  bare.ExportToStream(out);
  EXPECT_EQ(std::string(out.Bytes()), "Name;Qty;Price\r\nx;1;1,00\r\ny;2;2,00\r\n");
  testing::ExpectPythonReadsCells(std::string(out.Bytes()), U';', "utf-8",
                                  {{"Name", "Qty", "Price"}, {"x", "1", "1,00"}, {"y", "2", "2,00"}});
  data::TMemDataSet none("None");
  none.FieldDefs().Add("Id", data::ftInteger);
  none.Open();
  for (int i = 0; i < 2; ++i) {
    none.Append();
    none.FieldByName("Id").SetAsInteger(i);
    none.Post();
  }
  TTabulaASCII zero;
  ApplicationSetup(zero);
  zero.SetAddBOM(false);
  zero.SetDataSet(&none);
  zero.SetOnlyVisibleFields(true);
  // Hidden after the dataset was assigned but before the export, which shows that visibility is
  // read when the export fills its columns. It is the sole field, so no column remains.
  none.FieldByName("Id").SetVisible(false);
  rtl::MemoryStream out2;
  zero.ExportToStream(out2);
  // One line end for the captions and one for each of the two records. Python's csv module returns
  // an empty list for a blank line, hence three empty rows below.
  EXPECT_EQ(std::string(out2.Bytes()), "\r\n\r\n\r\n");
  testing::ExpectPythonReadsCells(std::string(out2.Bytes()), U';', "utf-8", {{}, {}, {}});
}

TEST_F(AsciiTest, FixedWidthText) {
  auto ds = testing::MakeItems({{"ab", 7, 1.0}, {"abcdefgh", 12345, 2.0}});
  TTabulaASCII e;
  e.SetExportType(etTXT);
  e.SetAddBOM(false);
  e.SetDataSet(ds.get());
  e.ExportedFields().Add("Name");
  e.ExportedFields().Add("Qty");
  e.ColumnsWidth().Add("Name=5");
  e.ColumnsWidth().Add("Qty=3");
  e.ColumnsAlign().Add("name=left");
  e.ColumnsAlign().Add("Qty=right");
  e.Formats().SetIntegerFormat("0");
  e.Captions().Add("Qty=Quantity");
  rtl::MemoryStream out;
  e.ExportToStream(out);
  // Columns are joined by one space: "Name" is padded to 5 and "Quantity" cut to 3, giving "Name
  // Qua". Values are cut the same way, and the front part is kept even in a right-aligned column,
  // so 12345 becomes 123.
  EXPECT_EQ(std::string(out.Bytes()), "Name  Qua\r\nab      7\r\nabcde 123\r\n");

  // Captions at full length; widths measured from the values.
  TTabulaASCII wide;
  wide.SetExportType(etTXT);
  // A new exporter already has the type etTXT, so SetExportType changes nothing above and
  // measuring must be switched on by hand.
  wide.SetAutoCalcColWidth(true);
  wide.SetAddBOM(false);
  wide.SetDataSet(ds.get());
  wide.ExportedFields().Add("Name");
  wide.ExportedFields().Add("Qty");
  wide.SetTrimCaptionsToDataLength(false);
  wide.Captions().Add("Qty=Quantity");
  wide.Formats().SetIntegerFormat("0");
  wide.ColumnsAlign().Add("Qty=R");
  std::vector<int> fetched;
  // The event fires while the widths are measured. The writing pass does not raise it again,
  // otherwise the list would hold four numbers instead of 1 and 2.
  wide.OnFetchedRecord = [&](TTabula&, int n) { fetched.push_back(n); };
  rtl::MemoryStream out2;
  wide.ExportToStream(out2);
  // Untrimmed captions are written without padding, so "Quantity" follows "Name" after one space.
  // The values do use the measured widths: "abcdefgh" makes the first column 8 wide, and the 8
  // letters of "Quantity" outweigh the 5 digits of 12345 in the second.
  EXPECT_EQ(std::string(out2.Bytes()), "Name Quantity\r\nab              7\r\nabcdefgh    12345\r\n");
  EXPECT_EQ(fetched, (std::vector<int>{1, 2}));
  EXPECT_EQ(wide.Columns()[0].Width, 8);
  EXPECT_EQ(wide.Columns()[1].Width, 8);
}

TEST_F(AsciiTest, DifAndSylkGolden) {
  auto ds = testing::MakeItems({{"Müller", 5, 1.0}});
  TTabulaASCII e;
  e.SetExportType(etDIF);
  e.SetDataSet(ds.get());
  e.ExportedFields().Add("Name");
  e.ExportedFields().Add("Qty");
  std::vector<int> fetched;
  // DIF states its size in the header, so the records are gone through before the first tuple is
  // written; the event reports that pass once per record.
  e.OnFetchedRecord = [&](TTabula&, int n) { fetched.push_back(n); };
  rtl::MemoryStream out;
  e.ExportToStream(out);
  // VECTORS carries the column count 2. A tuple opens with -1,0 and BOT; a text is 1,0 followed by
  // the quoted value, a number is 0,5 followed by V. The ü is one byte of the OEM code page,
  // unlike in the SYLK output below.
  const std::string dif =
      "TABLE\r\n0,1\r\n\"\"\r\nVECTORS\r\n0,2\r\n\"\"\r\nTUPLES\r\n0,1\r\n\"\"\r\nDATA\r\n0,0\r\n\"\"\r\n"
      "-1,0\r\nBOT\r\n1,0\r\n\"Name\"\r\n1,0\r\n\"Qty\"\r\n"
      "-1,0\r\nBOT\r\n1,0\r\n\"M\x81ller\"\r\n0,5\r\nV\r\n"
      "-1,0\r\nEOD\r\n";
  EXPECT_EQ(std::string(out.Bytes()), dif);
  EXPECT_EQ(fetched, (std::vector<int>{1}));
  EXPECT_EQ(e.TotalRows(), 1);

  TTabulaASCII s;
  s.SetExportType(etSYLK);
  s.SetDataSet(ds.get());
  s.ExportedFields().Add("Name");
  s.ExportedFields().Add("Qty");
  s.Captions().Add("Qty=Menge €");
  rtl::MemoryStream out2;
  s.ExportToStream(out2);
  // X is the column and Y the row, both from 1, with the captions in row 1 and the record in row
  // 2. Here ü and € are single bytes of the Windows ANSI code page.
  const std::string sylk =
      "ID;PVASCIIEXPORT\r\nC;X1;Y1;K\"Name\"\r\nC;X2;Y1;K\"Menge \x80\"\r\n"
      "C;X1;Y2;K\"M\xFCller\"\r\nC;X2;Y2;K\"5\"\r\nE\r\n";
  EXPECT_EQ(std::string(out2.Bytes()), sylk);
}

// Each column's number pattern is parsed once per export, yet a column pattern a handler changes during the export
// applies from the next cell on, and the next export starts from the formats' patterns as they then stand.
TEST_F(AsciiTest, PatternsChangedDuringAnExportApplyFromTheNextCell) {
  auto ds = testing::MakeItems({{"x", 1, 1.0}, {"y", 2, 2.5}, {"z", 3, 3.25}});
  TTabulaASCII e;
  ApplicationSetup(e);
  e.SetAddBOM(false);
  e.SetDataSet(ds.get());
  e.SetCSVQuote(0);
  e.OnExportedRecord = [](TTabula& t, int counter) {
    // The counter is 0 for the first record, which is already written when the handler runs, so
    // the new patterns first show in the second record.
    if (counter != 0) return;
    t.Columns()[1].Format = "000";
    t.Columns()[2].Format = "0.000";
  };
  rtl::MemoryStream first;
  e.ExportToStream(first);
  EXPECT_EQ(std::string(first.Bytes()), "Name;Qty;Price\r\nx;1;1,00\r\ny;002;2,500\r\nz;003;3,250\r\n");
  // The handler has to go, or it would put its patterns back during the second export.
  e.OnExportedRecord = nullptr;
  e.Formats().SetFloatFormat("0.0");
  rtl::MemoryStream second;
  e.ExportToStream(second);
  // Qty is back to "0" because the columns are filled anew and the handler's "000" is lost with
  // the old ones. 3.25 is exact in binary, so 3,3 shows that a half is rounded up and not to the
  // even digit.
  EXPECT_EQ(std::string(second.Bytes()), "Name;Qty;Price\r\nx;1;1,0\r\ny;2;2,5\r\nz;3;3,3\r\n");
}

TEST_F(AsciiTest, EndLinesOfAnAbortedExportAreWrittenOnce) {
  struct Case {
    TTabulaASCIIType type;
    std::string ending;
  };
  // Each ending begins with the tail of the last record, so a second copy of the end lines would
  // no longer match. The footer appears in the CSV ending only; DIF and SYLK stop at their own end
  // marks.
  const std::vector<Case> cases = {{etCSV, "\"N0\";0;0,50\r\nthe end\r\n"}, {etDIF, "V\r\n-1,0\r\nEOD\r\n"},
                                   {etSYLK, "\"0,50\"\r\nE\r\n"}};
  for (const Case& c : cases) {
    auto ds = testing::TenItems();
    TTabulaASCII e;
    ApplicationSetup(e);
    e.SetExportType(c.type);
    e.SetAllowCaptions(false);
    e.SetDataSet(ds.get());
    e.Footer().Add("the end");
    // Aborts from within the first record's event, so that record is complete and the end lines
    // must still follow it.
    e.OnExportedRecord = [](TTabula& t, int) { t.Abort(); };
    rtl::MemoryStream out;
    e.ExportToStream(out);
    const std::string bytes(out.Bytes());
    // Guards the unsigned subtraction below: with a shorter output it would wrap around and substr
    // would throw.
    ASSERT_GE(bytes.size(), c.ending.size());
    EXPECT_EQ(bytes.substr(bytes.size() - c.ending.size()), c.ending) << static_cast<int>(c.type);
    EXPECT_TRUE(e.Aborted());
  }
}

TEST_F(AsciiTest, ExportTypeSwitchesWidthMeasuring) {
  TTabulaASCII e;
  EXPECT_EQ(e.ExportType(), etTXT);
  EXPECT_FALSE(e.AutoCalcColWidth());
  e.SetExportType(etTXT);  // unchanged type: nothing happens
  EXPECT_FALSE(e.AutoCalcColWidth());
  e.SetExportType(etCSV);
  e.SetExportType(etTXT);
  // Coming back to etTXT from another type switches measuring on, although a new exporter of the
  // same type starts with it off.
  EXPECT_TRUE(e.AutoCalcColWidth());
  e.SetExportType(etCSV);
  auto ds = testing::TenItems();
  e.SetDataSet(ds.get());
  rtl::MemoryStream out;
  e.ExportToStream(out);
  EXPECT_FALSE(e.AutoCalcColWidth());
  // Nothing set these three, so they are the exporter's own defaults, and an export leaves them
  // alone.
  EXPECT_EQ(e.CSVComma(), U';');
  EXPECT_EQ(e.CSVQuote(), U'"');
  EXPECT_EQ(e.CharsetType(), ectUTF8);
}

}  // namespace
}  // namespace orvelle::tabula
