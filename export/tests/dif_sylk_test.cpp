// DIF and SYLK files as other programs read them: the bytes of the cells that need care (empty and null cells,
// booleans, quotes, ";" and line breaks inside texts), and every written file parsed back by strict readers
// written in Python from the format descriptions (dif_cells.py, sylk_cells.py), which must give back exactly the
// cells put in, decoded from CP850 (DIF) and Windows-1252 (SYLK).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "export/tabula_ascii.h"
#include "export_fixture.h"
#include "platform/data/field.h"
#include "platform/data/field_defs.h"
#include "platform/data/mem_dataset.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"

namespace orvelle::tabula {
namespace {

// A cell as the readers give it back: "s:" and the text of a string value, "n:" and the text of a numeric
// value, "-" for a place without a cell.
using Cells = std::vector<std::vector<std::string>>;
std::string S(std::string_view text) { return "s:" + std::string(text); }
std::string N(std::string_view text) { return "n:" + std::string(text); }

// A date-time value (days since 1899-12-30).
struct When {
  double days;
};
When Day(int year, int month, int day) { return {rtl::EncodeDate(year, month, day)}; }
When Clock(int hour, int minute) { return {rtl::EncodeTime(hour, minute, 0, 0)}; }
When At(int year, int month, int day, int hour, int minute, int second) {
  return {rtl::EncodeDate(year, month, day) + rtl::EncodeTime(hour, minute, second, 0)};
}

// One value put into a field; std::monostate leaves the field null.
using Value = std::variant<std::monostate, const char*, long long, double, bool, When>;
constexpr std::monostate kNull{};

struct FieldSpec {
  const char* name;
  data::TFieldType type;
  int size = 0;
};

void Put(data::TField& field, const Value& value) {
  if (const auto* text = std::get_if<const char*>(&value)) field.SetAsString(*text);
  if (const auto* number = std::get_if<long long>(&value)) field.SetAsLargeInt(*number);
  if (const auto* real = std::get_if<double>(&value)) field.SetAsFloat(*real);
  if (const auto* flag = std::get_if<bool>(&value)) field.SetAsBoolean(*flag);
  if (const auto* when = std::get_if<When>(&value)) field.SetAsDateTime(when->days);
}

std::unique_ptr<data::TMemDataSet> MakeTable(const std::vector<FieldSpec>& fields,
                                             const std::vector<std::vector<Value>>& rows) {
  auto ds = std::make_unique<data::TMemDataSet>("Cells");
  for (const FieldSpec& f : fields) ds->FieldDefs().Add(f.name, f.type, f.size);
  ds->Open();
  for (const std::vector<Value>& row : rows) {
    ds->Append();
    for (std::size_t i = 0; i < row.size(); ++i) Put(ds->Fields()[static_cast<int>(i)], row[i]);
    ds->Post();
  }
  ds->First();
  return ds;
}

// The formats of a German user.
void GermanFormats(TTabulaFormats& f) {
  f.SetDecimalSeparator(U',');
  f.SetThousandSeparator(U'.');
  f.SetDateSeparator(U'.');
  f.SetTimeSeparator(U':');
  f.SetBooleanTrue("Ja");
  f.SetBooleanFalse("Nein");
  f.SetIntegerFormat("0");
  f.SetFloatFormat("0.00");
  f.SetCurrencyFormat("0.00");
  f.SetDateFormat("dd/MM/yyyy");
  f.SetTimeFormat("hh:mm");
  f.SetDateTimeFormat("dd/MM/yyyy hh:mm:ss");
}

// The cells that the reader script `script` gives back for the file at `path`.
Cells ReadBack(const char* script, const std::string& path) {
  const test_support::PythonResult python = test_support::RunPython(
      {.script = test_support::PythonScriptFile(test_support::TestDataPath(script)), .args = {path}});
  EXPECT_TRUE(test_support::PythonSucceeded(python));
  Cells rows = testing::OutputWords(python.out);
  for (auto& row : rows) {
    for (std::string& cell : row) {
      if (cell != "-") cell = cell.substr(0, 2) + testing::FromHex(cell.substr(2));
    }
  }
  return rows;
}

const char* ReaderOf(TTabulaASCIIType type) { return type == etDIF ? "dif_cells.py" : "sylk_cells.py"; }

// The DIF header items; `title` is the quoted title line.
std::string DifHeader(int vectors, int tuples, std::string_view title = "\"\"") {
  return "TABLE\r\n0,1\r\n" + std::string(title) + "\r\nVECTORS\r\n0," + std::to_string(vectors) +
         "\r\n\"\"\r\nTUPLES\r\n0," + std::to_string(tuples) + "\r\n\"\"\r\nDATA\r\n0,0\r\n\"\"\r\n";
}
constexpr std::string_view kBot = "-1,0\r\nBOT\r\n";
constexpr std::string_view kEod = "-1,0\r\nEOD\r\n";
constexpr std::string_view kSylkId = "ID;PVASCIIEXPORT\r\n";
constexpr std::string_view kSylkEnd = "E\r\n";

class DifSylkTest : public ::testing::Test {
 protected:
  void SetUp() override { rtl::SetDefaultFormatSettings(rtl::FormatSettings::GermanPreset()); }
  void TearDown() override { rtl::SetDefaultFormatSettings(rtl::FormatSettings::GermanPreset()); }

  // Exports `ds` as `type` with German formats (captions on) to a file and returns the file's path.
  std::string Export(TTabulaASCIIType type, data::TDataSet& ds, const std::vector<std::string>& captions = {},
                     const std::string& title = "") {
    const std::string path = dir_ / (type == etDIF ? "out.dif" : "out.slk");
    TTabulaASCII e;
    e.SetExportType(type);
    e.SetDataSet(&ds);
    GermanFormats(e.Formats());
    for (const std::string& caption : captions) e.Captions().Add(caption);
    e.SetTitle(title);
    e.SetFileName(path);
    e.Execute();
    return path;
  }

  testing::TempDir dir_;
};

TEST_F(DifSylkTest, CellsThatNeedCareByteForByte) {
  struct Case {
    const char* what;
    TTabulaASCIIType type;
    std::vector<FieldSpec> fields;
    std::vector<std::vector<Value>> rows;
    std::vector<std::string> captions{};
    std::string title{};
    std::string golden;
    Cells cells;
  };
  const std::vector<FieldSpec> name_qty = {{"Name", data::ftString, 20}, {"Qty", data::ftInteger}};
  const std::vector<FieldSpec> name = {{"Name", data::ftString, 20}};
  const std::vector<Case> cases = {
      {.what = "DIF: a null number between other records is an empty string tuple",
       .type = etDIF,
       .fields = name_qty,
       .rows = {{"a", 1LL}, {"Müller", kNull}, {"c", 3LL}},
       .golden = DifHeader(2, 3) + std::string(kBot) + "1,0\r\n\"Name\"\r\n1,0\r\n\"Qty\"\r\n" +
                 std::string(kBot) + "1,0\r\n\"a\"\r\n0,1\r\nV\r\n" +
                 std::string(kBot) + "1,0\r\n\"M\x81ller\"\r\n1,0\r\n\"\"\r\n" +
                 std::string(kBot) + "1,0\r\n\"c\"\r\n0,3\r\nV\r\n" + std::string(kEod),
       .cells = {{S("Name"), S("Qty")}, {S("a"), N("1")}, {S("Müller"), S("")}, {S("c"), N("3")}}},
      {.what = "DIF: booleans are string tuples of their texts",
       .type = etDIF,
       .fields = {{"Paid", data::ftBoolean}},
       .rows = {{true}, {false}},
       .golden = DifHeader(1, 2) + std::string(kBot) + "1,0\r\n\"Paid\"\r\n" + std::string(kBot) +
                 "1,0\r\n\"Ja\"\r\n" + std::string(kBot) + "1,0\r\n\"Nein\"\r\n" + std::string(kEod),
       .cells = {{S("Paid")}, {S("Ja")}, {S("Nein")}}},
      {.what = "DIF: quotes doubled in the title, a caption and values",
       .type = etDIF,
       .fields = name,
       .rows = {{"a\"\"b"}, {"\""}},
       .captions = {"Name=Sagt \"Hallo\""},
       .title = "Liste \"A\"",
       .golden = DifHeader(1, 2, "\"Liste \"\"A\"\"\"") + std::string(kBot) +
                 "1,0\r\n\"Sagt \"\"Hallo\"\"\"\r\n" + std::string(kBot) + "1,0\r\n\"a\"\"\"\"b\"\r\n" +
                 std::string(kBot) + "1,0\r\n\"\"\"\"\r\n" + std::string(kEod),
       .cells = {{S("Sagt \"Hallo\"")}, {S("a\"\"b")}, {S("\"")}}},
      {.what = "SYLK: semicolons doubled in a caption and values",
       .type = etSYLK,
       .fields = name,
       .rows = {{"x;y;;z"}, {"Grüße;"}},
       .captions = {"Name=a;b"},
       .golden = std::string(kSylkId) + "C;X1;Y1;K\"a;;b\"\r\nC;X1;Y2;K\"x;;y;;;;z\"\r\n" +
                 "C;X1;Y3;K\"Gr\xFC\xDF" "e;;\"\r\n" + std::string(kSylkEnd),
       .cells = {{S("a;b")}, {S("x;y;;z")}, {S("Grüße;")}}},
      {.what = "SYLK: each line break (CR LF, CR, LF) is ESC blank colon",
       .type = etSYLK,
       .fields = name_qty,
       .rows = {{"Zeile1\r\nZeile2", 1LL}, {"a\rb\nc", kNull}, {"\n\r", 2LL}},
       .captions = {"Qty=Menge\r\nStück"},
       .golden = std::string(kSylkId) + "C;X1;Y1;K\"Name\"\r\nC;X2;Y1;K\"Menge\x1B :St\xFC" "ck\"\r\n" +
                 "C;X1;Y2;K\"Zeile1\x1B :Zeile2\"\r\nC;X2;Y2;K\"1\"\r\n" +
                 "C;X1;Y3;K\"a\x1B :b\x1B :c\"\r\nC;X2;Y3;K\"\"\r\n" +
                 "C;X1;Y4;K\"\x1B :\x1B :\"\r\nC;X2;Y4;K\"2\"\r\n" + std::string(kSylkEnd),
       .cells = {{S("Name"), S("Menge\nStück")}, {S("Zeile1\nZeile2"), S("1")}, {S("a\nb\nc"), S("")},
                 {S("\n\n"), S("2")}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto ds = MakeTable(c.fields, c.rows);
    const std::string path = Export(c.type, *ds, c.captions, c.title);
    EXPECT_EQ(testing::ReadFileBytes(path), c.golden);
    EXPECT_EQ(ReadBack(ReaderOf(c.type), path), c.cells);
  }
}

// Every column type, a record of null cells between other records, umlauts, quotes, ";", line breaks and an
// empty text: the readers give back what was put in. DIF keeps a line break inside the quotes of its string;
// SYLK gives each line break back as LF.
TEST_F(DifSylkTest, EveryColumnTypeReadsBackAsPutIn) {
  const std::vector<FieldSpec> fields = {
      {"Text", data::ftString, 60}, {"Int", data::ftInteger},   {"Big", data::ftLargeint},
      {"Float", data::ftFloat},     {"Money", data::ftCurrency}, {"Fixed", data::ftBCD, 2},
      {"Day", data::ftDate},        {"Clock", data::ftTime},     {"Stamp", data::ftDateTime},
      {"Flag", data::ftBoolean},    {"Other", data::ftSingle},
  };
  const std::vector<std::vector<Value>> rows = {
      {"Grüße aus Köln: Äpfel, Öl, Übermaß", 1LL, 1234567890123LL, 12.5, 1.19, 3.25, Day(2026, 12, 24),
       Clock(13, 45), At(2026, 12, 24, 13, 45, 30), true, 2.25},
      {kNull, kNull, kNull, kNull, kNull, kNull, kNull, kNull, kNull, kNull, kNull},
      {"Sagt \"Hallo\"; x;y;;z", -7LL, -5LL, 0.5, -2.0, -0.75, Day(2027, 1, 1), Clock(8, 5),
       At(2027, 1, 1, 8, 5, 0), false, -1.5},
      {"Zeile1\r\nZeile2\rZeile3\nZeile4", kNull, 5LL, kNull, 3.0, kNull, Day(2027, 2, 28), kNull,
       At(2027, 2, 28, 23, 59, 59), kNull, kNull},
      {"", 0LL, 0LL, 0.0, 0.0, 0.0, Day(2000, 2, 29), Clock(0, 0), At(2000, 2, 29, 0, 0, 0), true, 0.0},
  };
  const std::string e = S("");  // an empty or null cell
  const Cells dif = {
      {S("Text"), S("Int"), S("Big"), S("Float"), S("Money"), S("Fixed"), S("Day"), S("Clock"), S("Stamp"),
       S("Flag"), S("Other")},
      {S("Grüße aus Köln: Äpfel, Öl, Übermaß"), N("1"), N("1234567890123"), N("12,50"), N("1,19"), N("3,25"),
       N("24.12.2026"), N("13:45"), N("24.12.2026 13:45:30"), S("Ja"), N("2,25")},
      {e, e, e, e, e, e, e, e, e, e, e},
      {S("Sagt \"Hallo\"; x;y;;z"), N("-7"), N("-5"), N("0,50"), N("-2,00"), N("-0,75"), N("01.01.2027"),
       N("08:05"), N("01.01.2027 08:05:00"), S("Nein"), N("-1,5")},
      {S("Zeile1\r\nZeile2\rZeile3\nZeile4"), e, N("5"), e, N("3,00"), e, N("28.02.2027"), e,
       N("28.02.2027 23:59:59"), e, e},
      {e, N("0"), N("0"), N("0,00"), N("0,00"), N("0,00"), N("29.02.2000"), N("00:00"), N("29.02.2000 00:00:00"),
       S("Ja"), N("0")},
  };
  // SYLK writes every cell as a text and gives line breaks back as LF.
  Cells sylk = dif;
  for (auto& row : sylk) {
    for (std::string& cell : row) cell = "s:" + cell.substr(2);
  }
  sylk[4][0] = S("Zeile1\nZeile2\nZeile3\nZeile4");

  struct Case {
    TTabulaASCIIType type;
    const Cells& cells;
  };
  for (const Case& c : {Case{etDIF, dif}, Case{etSYLK, sylk}}) {
    SCOPED_TRACE(c.type == etDIF ? "DIF" : "SYLK");
    auto ds = MakeTable(fields, rows);
    EXPECT_EQ(ReadBack(ReaderOf(c.type), Export(c.type, *ds)), c.cells);
  }
}

}  // namespace
}  // namespace orvelle::tabula
