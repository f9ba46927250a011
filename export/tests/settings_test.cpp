// The settings text of an exporter: the saved layout (file and stream forms), a full round trip, and the
// load rules (list sections, WIDTH/ALIGN fallback, name prefixes, separators, ExportType switching widths).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "export/tabula_ascii.h"
#include "export_fixture.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/streams.h"

namespace orvelle::tabula {
namespace {

// Moves the settings of an exporter out to sectioned key=value text and back into fresh exporters,
// whose getters are then compared. A single set of checks serves the stream and the file form, so
// both have to carry the same values although their bytes differ. The load rules run as a table of
// raw texts, each read by a new exporter with a preset skip count and type. The process-wide
// formats are put on the German preset around each test, because the expected separators are
// German.
std::string SavedText(TTabulaASCII& e) {
  rtl::MemoryStream out;
  e.SavePropertiesToStream(out);
  return std::string(out.Bytes());
}

void LoadText(TTabulaASCII& e, const std::string& text) {
  // The bytes go in unchanged, so a case can carry a byte order mark or single-byte characters,
  // and the loader has to tell the encodings apart.
  rtl::MemoryStream in(text);
  e.LoadPropertiesFromStream(in);
}

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { rtl::SetDefaultFormatSettings(rtl::FormatSettings::GermanPreset()); }
  void TearDown() override { rtl::SetDefaultFormatSettings(rtl::FormatSettings::GermanPreset()); }
};

TEST_F(SettingsTest, StreamOfAFreshExporter) {
  TTabulaASCII e;
  const std::string text = SavedText(e);
  // Searching backwards from position 0 can match only at the very start, so this is a test for
  // the opening lines.
  EXPECT_EQ(text.rfind("[IniVersion]\r\nNumber=400\r\n[GENERAL]\r\nGoToFirstRecord=1\r\n", 0), 0u) << text;
  // Format separators are saved as "#" and their decimal code, 44 for the comma and 46 for the
  // point, while Comma and Quote appear as plain characters. The byte 0x80 is the euro sign in
  // Windows-1252: the stream form is single-byte text, which is also why it carries no byte order
  // mark.
  for (const char* line : {"ExportType=0\r\n", "Comma=;\r\n", "Quote=\"\r\n", "Spacing=1\r\n", "Encoding=3\r\n",
                           "AutocalcStrType=0\r\n", "CaptionRow=-1\r\n", "DecimalSeparator=#44\r\n",
                           "ThousandSeparator=#46\r\n", "Currency=#,###,##0.00 \x80\r\n", "[ASCII]\r\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(text.find("\r\n\r\n"), std::string::npos);  // no empty lines
  EXPECT_NE(text.substr(0, 3), "\xEF\xBB\xBF");
}

TEST_F(SettingsTest, RoundTripThroughStreamAndFile) {
  TTabulaASCII e;
  e.ExportedFields().Add("A");
  e.ExportedFields().Add("B=Beta");
  e.Header().Add("Kopf 1");
  // The text holds an equals sign of its own. It survives because the saved key is the line number
  // and only the first "=" ends the key.
  e.Header().Add("Kopf 2 = mit Gleich");
  e.Footer().Add("Fuß");
  e.Captions().Add("A=Erste Spalte");
  e.UserFormats().Add("B=0.000");
  e.ColumnsWidth().Add("A=12");
  e.ColumnsAlign().Add("B=center");
  e.SetExportType(etCSV);
  e.SetCSVComma(U'\t');
  e.SetCSVQuote(U'\'');
  e.SetCSVQuoteStrings(false);
  // The character set applies to exported data. The settings file further down is still UTF-8.
  e.SetCharsetType(ectUTF16);
  e.SetTXTSpacing(3);
  e.SetSkipRecCount(2);
  e.SetExportRecCount(7);
  e.SetAllowCaptions(false);
  e.SetFileName("/tmp/x.csv");
  e.SetAppendDateTimeToFileName(true);
  e.SetFileNameTemplate("{filename}_yyyy");
  e.Formats().SetDecimalSeparator(U'.');
  e.Formats().SetThousandSeparator(U',');
  e.Formats().SetNULLString("(null)");
  e.Formats().SetDateFormat("yyyy-mm-dd");
  e.Formats().SetKeepOriginalFormat(true);

  // Takes the loaded exporter as a parameter and compares with literals instead of with e, so a
  // getter that is wrong on both sides cannot hide.
  const auto check = [](TTabulaASCII& l) {
    EXPECT_EQ(l.ExportedFields().ToVector(), (std::vector<std::string>{"A", "B=Beta"}));
    EXPECT_EQ(l.Header().ToVector(), (std::vector<std::string>{"Kopf 1", "Kopf 2 = mit Gleich"}));
    EXPECT_EQ(l.Footer().ToVector(), (std::vector<std::string>{"Fuß"}));
    EXPECT_EQ(l.Captions().ToVector(), (std::vector<std::string>{"A=Erste Spalte"}));
    EXPECT_EQ(l.UserFormats().ToVector(), (std::vector<std::string>{"B=0.000"}));
    EXPECT_EQ(l.ColumnsWidth().ToVector(), (std::vector<std::string>{"A=12"}));
    EXPECT_EQ(l.ColumnsAlign().ToVector(), (std::vector<std::string>{"B=center"}));
    EXPECT_EQ(l.ExportType(), etCSV);
    EXPECT_EQ(l.CSVComma(), U'\t');
    EXPECT_EQ(l.CSVQuote(), U'\'');
    EXPECT_FALSE(l.CSVQuoteStrings());
    EXPECT_EQ(l.CharsetType(), ectUTF16);
    EXPECT_EQ(l.TXTSpacing(), 3);
    EXPECT_EQ(l.SkipRecCount(), 2);
    EXPECT_EQ(l.ExportRecCount(), 7);
    EXPECT_FALSE(l.AllowCaptions());
    EXPECT_EQ(l.FileName(), "/tmp/x.csv");
    EXPECT_TRUE(l.AppendDateTimeToFileName());
    EXPECT_EQ(l.FileNameTemplate(), "{filename}_yyyy");
    EXPECT_EQ(l.Formats().DecimalSeparator(), U'.');
    EXPECT_EQ(l.Formats().ThousandSeparator(), U',');
    EXPECT_EQ(l.Formats().NULLString(), "(null)");
    EXPECT_EQ(l.Formats().DateFormat(), "yyyy-mm-dd");
    EXPECT_TRUE(l.Formats().KeepOriginalFormat());
  };
  TTabulaASCII from_stream;
  LoadText(from_stream, SavedText(e));
  check(from_stream);

  testing::TempDir dir;
  const std::string path = dir / "settings.ini";
  e.SavePropertiesToFile(path);
  const std::string file = testing::ReadFileBytes(path);
  // Unlike the stream form, the file starts with a UTF-8 byte order mark and has an empty line
  // between sections.
  EXPECT_EQ(file.rfind("\xEF\xBB\xBF[IniVersion]\r\nNumber=400\r\n\r\n[GENERAL]\r\n", 0), 0u);
  EXPECT_NE(file.find("[FOOTER]\r\nline0=Fu\xC3\x9F\r\n\r\n"), std::string::npos);
  TTabulaASCII from_file;
  from_file.LoadPropertiesFromFile(path);
  check(from_file);

  // Saving again with fewer lines leaves no stale keys.
  e.Header().Clear();
  // The earlier save had two header lines. If the new save were merged into the old file, line1
  // would remain and come back as a second header line.
  e.Header().Add("nur eine");
  e.SavePropertiesToFile(path);
  TTabulaASCII again;
  again.LoadPropertiesFromFile(path);
  EXPECT_EQ(again.Header().ToVector(), (std::vector<std::string>{"nur eine"}));
  EXPECT_EQ(testing::ReadFileBytes(path).find("line1=Kopf"), std::string::npos);

  // A missing file changes nothing.
  TTabulaASCII untouched;
  untouched.LoadPropertiesFromFile(dir / "missing.ini");
  // These are the values of a fresh exporter.
  EXPECT_EQ(untouched.CSVComma(), U';');
  EXPECT_EQ(untouched.ExportType(), etTXT);
}

TEST_F(SettingsTest, LoadRules) {
  struct Case {
    const char* what;
    std::string text;
    std::function<void(TTabulaASCII&)> check;
  };
  const std::vector<Case> cases = {
      {"WIDTH written by hand with column names as keys", "[WIDTH]\r\nPrice=10\r\nName=25\r\n",
       [](TTabulaASCII& e) {
         // A key that is not a line number is part of the entry, so key and value are put together
         // again, in file order.
         EXPECT_EQ(e.ColumnsWidth().ToVector(), (std::vector<std::string>{"Price=10", "Name=25"}));
       }},
      {"ALIGN with line keys", "[ALIGN]\r\nline0=Price=R\r\nline1=\r\nline2=Name=C\r\n",
       [](TTabulaASCII& e) {
         // With line keys only the value counts, and the empty line1 adds no entry.
         EXPECT_EQ(e.ColumnsAlign().ToVector(), (std::vector<std::string>{"Price=R", "Name=C"}));
       }},
      {"name prefixes of captions and user formats",
       "[CAPTIONS]\r\nline0=Price=Preis\r\nPrice=Amount=Betrag\r\nplain=text\r\n"
       "[USER_FORMATS]\r\nline0=Price=0.00\r\n",
       [](TTabulaASCII& e) {
         // The key is dropped when it is a line number or when the value has a name of its own:
         // "Price=Amount=Betrag" becomes "Amount=Betrag". In "plain=text" the value has none, so
         // the key stays as the name.
         EXPECT_EQ(e.Captions().ToVector(), (std::vector<std::string>{"Price=Preis", "Amount=Betrag", "plain=text"}));
         EXPECT_EQ(e.UserFormats().ToVector(), (std::vector<std::string>{"Price=0.00"}));
       }},
      {"ExportType TXT switches width measuring on", "[ASCII]\r\nExportType=0\r\n",
       [](TTabulaASCII& e) { EXPECT_TRUE(e.AutoCalcColWidth()); }},
      {"an AutoCalcColWidth key is read after ExportType", "[ASCII]\r\nExportType=0\r\nAutoCalcColWidth=0\r\n",
       [](TTabulaASCII& e) {
         EXPECT_EQ(e.ExportType(), etTXT);
         // Loading the type TXT switches measuring on, and the explicit 0 is applied after that.
         // In the reverse order the type would override the key.
         EXPECT_FALSE(e.AutoCalcColWidth());
       }},
      {"key names without case, hexadecimal booleans", "[general]\r\nAutoCalcStrType=0x10\r\nSkipRecCount=abc\r\n",
       [](TTabulaASCII& e) {
         // 0x10 is 16, and a value other than zero counts as true.
         EXPECT_TRUE(e.AutoCalcStrType());
         // "abc" is no number, so the value 4 set before loading remains.
         EXPECT_EQ(e.SkipRecCount(), 4);
       }},
      {"separators and characters",
       "[FORMATS]\r\nDecimalSeparator=,\r\nThousandSeparator=#x\r\nDateSeparator=#47\r\nTimeSeparator=#0\r\n"
       "Integer=\r\n[ASCII]\r\nComma=#9\r\nQuote=#0\r\n",
       [](TTabulaASCII& e) {
         // A separator may be given as the character itself or as "#" with its code: #47 is the
         // slash and #0 stands for no character. "#x" has no readable code and leaves the current
         // value.
         EXPECT_EQ(e.Formats().DecimalSeparator(), U',');
         EXPECT_EQ(e.Formats().ThousandSeparator(), U'.');  // the default: the current value
         EXPECT_EQ(e.Formats().DateSeparator(), U'/');
         EXPECT_EQ(e.Formats().TimeSeparator(), 0u);
         EXPECT_EQ(e.Formats().IntegerFormat(), "#,###,##0");  // an empty pattern stands for the default
         EXPECT_EQ(e.CSVComma(), U'\t');
         EXPECT_EQ(e.CSVQuote(), 0u);
       }},
      {"FIELDS in file order", "[FIELDS]\r\nfield1=B\r\nfield0=A\r\n",
       [](TTabulaASCII& e) { EXPECT_EQ(e.ExportedFields().ToVector(), (std::vector<std::string>{"B", "A"})); }},
      {"a UTF-8 BOM in a stream", "\xEF\xBB\xBF[HEADER]\r\nline0=Grüße\r\n",
       [](TTabulaASCII& e) { EXPECT_EQ(e.Header().ToVector(), (std::vector<std::string>{"Grüße"})); }},
      {"Windows-1252 without BOM", "[HEADER]\r\nline0=Gr\xFC\xDF" "e \x80\r\n",
       [](TTabulaASCII& e) { EXPECT_EQ(e.Header().ToVector(), (std::vector<std::string>{"Grüße €"})); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TTabulaASCII e;
    // Both presets differ from the defaults, so a key that is missing or unreadable shows as a
    // kept value, and ExportType=0 is a real change of type.
    e.SetSkipRecCount(4);
    e.SetExportType(etCSV);
    LoadText(e, c.text);
    c.check(e);
  }
}

}  // namespace
}  // namespace orvelle::tabula
