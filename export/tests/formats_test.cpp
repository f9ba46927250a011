// Value formats: the default patterns of the German preset, the write accessors, the text of every field type
// under the application's formats, exact large integers, column patterns, Base64 of binary fields, the guessed
// column type of a sample text, the settings form of characters and the file-name stamp.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "export/format_column_value.h"
#include "export/tabula_ascii.h"
#include "export/tabula_columns.h"
#include "export/tabula_formats.h"
#include "platform/data/field.h"
#include "platform/data/field_defs.h"
#include "platform/data/mem_dataset.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"

namespace orvelle::tabula {
namespace {

using data::TMemDataSet;

// The formats the application's export module sets.
void ApplicationFormats(TTabulaFormats& f) {
  f.SetDecimalSeparator(U',');
  f.SetThousandSeparator(U'.');
  f.SetDateSeparator(U'.');
  f.SetTimeSeparator(U':');
  f.SetIntegerFormat("0");
  f.SetFloatFormat("0.00");
  f.SetCurrencyFormat("0.00 €");
  // The "/" in a date pattern stands for the date separator, so with "." set above, 3 December
  // 2023 comes out as 03.12.2023.
  f.SetDateFormat("dd/MM/yyyy");
  f.SetTimeFormat("hh:mm");
  f.SetDateTimeFormat("dd/MM/yyyy hh:mm");
  // BooleanFalse is not set here, so the object keeps the text it already had.
  f.SetBooleanTrue("True");
}

// The texts of the first record of `ds` as the exporter's formats make them, column by column.
std::vector<std::string> CellTexts(TTabulaASCII& exporter) {
  // The test of all field types calls this twice on one exporter; clearing first keeps the indexes
  // of the texts equal to the field order on the second call too.
  exporter.Columns().Clear();
  exporter.Columns().Fill(true);
  std::vector<std::string> texts;
  for (int i = 0; i < exporter.Columns().Count(); ++i) {
    // Value and text start fresh for each column, so nothing can carry over from the column
    // before; the string cell test reuses them on purpose.
    rtl::Variant value;
    std::string text;
    FormatColumnValue(exporter.SourceRefs(), value, text, 0, 0, i, exporter.Formats(), exporter.Columns());
    texts.push_back(text);
  }
  return texts;
}

// The default format settings are process-wide. They are set before each test because
// TTabulaFormats takes its defaults from them, and set again afterwards because a test may replace
// them, as the list separator test does.
class FormatsTest : public ::testing::Test {
 protected:
  void SetUp() override { rtl::SetDefaultFormatSettings(rtl::FormatSettings::GermanPreset()); }
  void TearDown() override { rtl::SetDefaultFormatSettings(rtl::FormatSettings::GermanPreset()); }
};

TEST_F(FormatsTest, DefaultsOfTheGermanPreset) {
  TTabulaFormats f;
  EXPECT_EQ(f.IntegerFormat(), "#,###,##0");
  EXPECT_EQ(f.FloatFormat(), "#,###,##0.00");
  EXPECT_EQ(f.DateFormat(), "dd.MM.yyyy");
  EXPECT_EQ(f.TimeFormat(), "hh:mm");
  EXPECT_EQ(f.DateTimeFormat(), "dd.MM.yyyy hh:mm:ss");
  EXPECT_EQ(f.CurrencyFormat(), "#,###,##0.00 €");
  EXPECT_EQ(f.BooleanTrue(), "true");
  EXPECT_EQ(f.BooleanFalse(), "false");
  EXPECT_EQ(f.NULLString(), "");
  EXPECT_EQ(f.DecimalSeparator(), U',');
  EXPECT_EQ(f.ThousandSeparator(), U'.');
  EXPECT_FALSE(f.KeepOriginalFormat());
}

TEST_F(FormatsTest, WriteAccessorsFallBackToDefaults) {
  TTabulaFormats f;
  f.SetIntegerFormat("0");
  // The pattern is changed first, so this shows that an empty text brings the default back and
  // does not merely leave the old value alone.
  f.SetIntegerFormat("");
  EXPECT_EQ(f.IntegerFormat(), "#,###,##0");
  f.SetBooleanTrue("");
  EXPECT_EQ(f.BooleanTrue(), "true");
  f.SetBooleanFalse("");
  EXPECT_EQ(f.BooleanFalse(), "false");
  // Blanks, tabs and line breaks are cut at both ends before the text is stored.
  f.SetNULLString("  \t(leer) \r\n");
  EXPECT_EQ(f.NULLString(), "(leer)");
  f.SetDecimalSeparator(U'x');
  f.SetDecimalSeparator(0);
  EXPECT_EQ(f.DecimalSeparator(), U',');  // the process-wide one
  f.SetDateSeparator(0);
  EXPECT_EQ(f.DateSeparator(), 0u);  // stored unchanged

  TTabulaFormats copy;
  // This replaces the zero date separator and the fallback texts from above, so the copy is
  // compared with values that differ from the defaults of a new object.
  ApplicationFormats(f);
  f.SetKeepOriginalFormat(true);
  copy.Assign(f);
  EXPECT_EQ(copy.CurrencyFormat(), "0.00 €");
  EXPECT_EQ(copy.BooleanTrue(), "True");
  EXPECT_TRUE(copy.KeepOriginalFormat());
  // A source of another class must be refused with an exception.
  rtl::StringList not_formats;
  EXPECT_THROW(copy.Assign(not_formats), rtl::EAssignError);
}

TEST_F(FormatsTest, EveryFieldTypeUnderTheApplicationFormats) {
  TMemDataSet ds("T");
  ds.FieldDefs().Add("I", data::ftInteger);
  ds.FieldDefs().Add("F", data::ftFloat);
  ds.FieldDefs().Add("C", data::ftCurrency);
  ds.FieldDefs().Add("D", data::ftDate);
  ds.FieldDefs().Add("T", data::ftTime);
  ds.FieldDefs().Add("DT", data::ftDateTime);
  ds.FieldDefs().Add("B", data::ftBoolean);
  ds.FieldDefs().Add("S", data::ftString, 20);
  ds.FieldDefs().Add("L", data::ftLargeint);
  ds.FieldDefs().Add("W", data::ftLongWord);
  ds.FieldDefs().Add("G", data::ftSingle);
  ds.FieldDefs().Add("Bl", data::ftBlob);
  ds.FieldDefs().Add("By", data::ftBytes, 3);
  // N gets no value below and so stays null; it is the last column, index 13 in the texts.
  ds.FieldDefs().Add("N", data::ftInteger);
  ds.Open();
  ds.Append();
  ds.FieldByName("I").SetAsInteger(1234);
  ds.FieldByName("F").SetAsFloat(1234.5);
  ds.FieldByName("C").SetAsFloat(12.3);
  ds.FieldByName("D").SetAsDateTime(rtl::EncodeDate(2023, 12, 3));
  ds.FieldByName("T").SetAsDateTime(rtl::EncodeTime(14, 5, 0, 0));
  ds.FieldByName("DT").SetAsDateTime(rtl::EncodeDateTime(2023, 12, 3, 14, 5, 0, 0));
  ds.FieldByName("B").SetAsBoolean(true);
  ds.FieldByName("S").SetAsString("Grüße; \"x\"");
  ds.FieldByName("L").SetAsLargeInt(1234567);
  // 4000000000 is above the signed 32-bit maximum of 2147483647, hence the 64-bit setter for this
  // unsigned field.
  ds.FieldByName("W").SetAsLargeInt(4000000000);
  ds.FieldByName("G").SetAsFloat(1.5);
  // The length is given because the first byte is zero and would otherwise end the text at once.
  // The 7 bytes make two Base64 groups of three and one byte left over: "AP9o", "ZWxs" and "bw==".
  ds.FieldByName("Bl").SetAsBytes(std::string("\x00\xFFhello", 7));
  ds.FieldByName("By").SetAsBytes("abc");
  ds.Post();

  TTabulaASCII exporter;
  exporter.SetDataSet(&ds);
  ApplicationFormats(exporter.Formats());
  // A column's own pattern beats the formats' pattern of its type.
  exporter.UserFormats().Add("L=#,##0.000");
  const std::vector<std::string> texts = CellTexts(exporter);
  const std::vector<std::string> expected = {
      "1234", "1234,50", "12,30 €", "03.12.2023", "14:05", "03.12.2023 14:05", "True", "Grüße; \"x\"",
      "1.234.567,000",
      "4000000000",  // ftLongWord: plain text, no pattern
      "1,5",         // ftSingle: plain text with the process-wide decimal separator
      "AP9oZWxsbw==", "YWJj",
      "",            // null: NULLString
  };
  EXPECT_EQ(texts, expected);

  // KeepOriginalFormat: plain texts, null still NULLString.
  exporter.Formats().SetKeepOriginalFormat(true);
  exporter.Formats().SetNULLString("NULL");
  const std::vector<std::string> plain = CellTexts(exporter);
  EXPECT_EQ(plain[0], "1234");
  // Binary fields stay Base64 even when the original format is kept.
  EXPECT_EQ(plain[11], "AP9oZWxsbw==");
  EXPECT_EQ(plain[13], "NULL");
}

// String cells carry the field's own value and text (Value() and AsString()), null ones the null variant and the
// null text, also when the variant and the text given still hold another cell's longer or other-typed contents:
// plain, fixed-length (trailing blanks cut), longer than the stack's room, wide, and empty fields, over records
// whose values grow, shrink and turn null.
TEST_F(FormatsTest, StringCellsCarryTheFieldsOwnValueAndText) {
  TMemDataSet ds("T");
  ds.FieldDefs().Add("S", data::ftString, 20);
  ds.FieldDefs().Add("FC", data::ftFixedChar, 10);
  ds.FieldDefs().Add("Long", data::ftString, 400);
  ds.FieldDefs().Add("WS", data::ftWideString, 20);
  ds.FieldDefs().Add("N", data::ftString, 20);
  ds.Open();
  struct Row {
    const char* s;
    const char* fc;
    std::string long_text;
    const char* ws;
    const char* n;  // nullptr: null
  };
  // The long text goes from 302 bytes (ü takes two in UTF-8) to 1 and then to 399, just under the
  // field size of 400, while N goes from null to a text to an empty text.
  const std::vector<Row> rows = {
      {"abc", "ab  ", std::string(300, 'L') + "ü", "wide", nullptr},
      {"Grüße; \"x\" und", nullptr, "x", "", "jetzt gesetzt"},
      {"", "  a b  ", std::string(399, 'z'), nullptr, ""},
  };
  for (const Row& r : rows) {
    ds.Append();
    const auto set = [&ds](const char* name, const char* value) {
      if (value != nullptr) ds.FieldByName(name).SetAsString(value);
    };
    set("S", r.s);
    set("FC", r.fc);
    ds.FieldByName("Long").SetAsString(r.long_text);
    set("WS", r.ws);
    set("N", r.n);
    ds.Post();
  }
  TTabulaASCII exporter;
  exporter.SetDataSet(&ds);
  exporter.Formats().SetNULLString("NULL");
  exporter.Columns().Clear();
  exporter.Columns().Fill(true);
  ColumnPatterns patterns;
  // Both start with contents no cell has, an array and 600 characters, and live outside the loops,
  // so anything not fully overwritten shows up in the comparisons.
  rtl::Variant value = rtl::VarArrayOf({1, std::string(500, 'v')});
  std::string text(600, 't');
  int record = 0;
  for (ds.First(); !ds.Eof(); ds.Next(), ++record) {
    for (int i = 0; i < exporter.Columns().Count(); ++i) {
      // A column's Number is the index of its field in the data set.
      const data::TField& field = ds.Fields()[exporter.Columns()[i].Number];
      SCOPED_TRACE("record " + std::to_string(record) + ", " + field.FieldName());
      FormatColumnValue(exporter.SourceRefs(), value, text, 0, 0, i, exporter.Formats(), exporter.Columns(),
                        exporter.Formats().Settings(), &patterns);
      // The field itself decides what is null, so the test need not assume how an empty text is
      // stored.
      if (field.IsNull()) {
        EXPECT_TRUE(value.IsNull());
        EXPECT_EQ(text, "NULL");
      } else {
        EXPECT_EQ(value, field.Value());
        EXPECT_EQ(value.VarType(), rtl::varString);
        EXPECT_EQ(text, field.AsString());
      }
    }
  }
  // Without this count the test would also pass if the loop never ran.
  EXPECT_EQ(record, 3);
  ds.First();
  ds.Next();
  // The loop compares cells with the field's own text; these literals pin down that text itself.
  // In the fixed-length field the leading blanks stay and the trailing ones go.
  EXPECT_EQ(ds.FieldByName("S").AsString(), "Grüße; \"x\" und");
  ds.Last();
  EXPECT_EQ(ds.FieldByName("FC").AsString(), "  a b");
}

TEST_F(FormatsTest, LargeIntegersKeepEveryDigit) {
  struct Case {
    std::int64_t value;
    const char* text;
  };
  // A double holds integers exactly only up to 2^53, so a detour through it would turn the
  // maximum's final 807 into 808. The minimum has no positive counterpart in 64 bits, so simply
  // negating it would overflow.
  const Case cases[] = {
      {std::numeric_limits<std::int64_t>::max(), "9.223.372.036.854.775.807"},
      {std::numeric_limits<std::int64_t>::min(), "-9.223.372.036.854.775.808"},
      {1000000000000000000, "1.000.000.000.000.000.000"},
      {0, "0"},
      {999, "999"},
  };
  TTabulaFormats f;
  f.SetThousandSeparator(U'.');
  for (const Case& c : cases) EXPECT_EQ(FormatLargeInt(f.IntegerFormat(), c.value, f.Settings()), c.text);
}

TEST_F(FormatsTest, ColumnTypeOfSampleTexts) {
  struct Case {
    const char* text;
    TTabulaColType type;
  };
  // 3000000000 does not fit a signed 32-bit integer and is therefore a bigint. "3,5" is a float
  // under the German decimal comma set in SetUp. "00:00" counts as a date, unlike "12:30":
  // midnight is the day fraction 0, the same as a date without a time.
  const Case cases[] = {
      {"", ectString},          {"TRUE", ectBoolean},     {"False", ectBoolean}, {"42", ectInteger},
      {"3000000000", ectBigint}, {"3,5", ectFloat},       {"12:30", ectTime},    {"00:00", ectDate},
      {"03.12.2023", ectDate},  {"03.12.2023 14:05", ectDateTime},               {"abc", ectString},
  };
  for (const Case& c : cases) EXPECT_EQ(ColTypeOfText(c.text, "true", "false"), c.type) << c.text;
}

TEST_F(FormatsTest, SettingTextsOfCharacters) {
  struct Case {
    char32_t ch;
    const char* text;
  };
  // Tab, blank, zero and the euro sign are written as "#" and the decimal code point, for example
  // U+20AC as #8364. A lone "#" has no digits after it and stands for itself.
  const Case to_text[] = {{U';', ";"}, {U'\t', "#9"}, {U' ', "#32"}, {0, "#0"}, {U'"', "\""}, {U'€', "#8364"},
                          {U'#', "#"}};
  for (const Case& c : to_text) {
    EXPECT_EQ(CharToSettingText(c.ch), c.text);
    EXPECT_EQ(CharFromSettingText(c.text), c.ch) << c.text;
  }
  EXPECT_EQ(CharFromSettingText("#59"), U';');
  // Unreadable texts give 0, the same result as "#0", so a caller cannot tell the two apart by the
  // result.
  EXPECT_EQ(CharFromSettingText("ab"), 0u);
  EXPECT_EQ(CharFromSettingText("#x"), 0u);
  EXPECT_EQ(CharFromSettingText(""), 0u);
  EXPECT_EQ(CharFromSettingText("ä"), U'ä');
}

TEST_F(FormatsTest, DateTimeStampAndListSeparator) {
  EXPECT_EQ(DateTimeStampFormat(), "_ddMMyyyy_hhmm");
  EXPECT_EQ(DefaultListSeparator(), U';');
  rtl::FormatSettings s = rtl::FormatSettings::GermanPreset();
  // With no list separator in the process-wide settings the fallback is a comma. TearDown puts the
  // preset back for the tests that follow.
  s.ListSeparator = "";
  rtl::SetDefaultFormatSettings(s);
  EXPECT_EQ(DefaultListSeparator(), U',');
  // A dot in a directory name does not start an extension, and of several dots in the file name
  // the last one counts.
  EXPECT_EQ(FileExtension("/a.b/c"), "");
  EXPECT_EQ(FileExtension("/a/c.tar.gz"), ".gz");
}

TEST_F(FormatsTest, NumericColumnWidths) {
  // The widths fit the digits of the largest unsigned number of that many bytes, plus separators
  // and decimals: 4 bytes give 10 digits and 3 separators, 13; 8 bytes give 20 digits, 6
  // separators and 3 places for the decimals, 29.
  EXPECT_EQ(NumericColumnWidth(4, "#,###,##0"), 13);
  EXPECT_EQ(NumericColumnWidth(8, "#,###,##0.00"), 29);
  EXPECT_EQ(NumericColumnWidth(2, "0"), 5);
  EXPECT_EQ(NumericColumnWidth(0, "0.0"), 2);
}

}  // namespace
}  // namespace orvelle::tabula
