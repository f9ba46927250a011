// The record loop of an export: event order and counters, the range (skip, count, current record), abort points,
// refused rows, source errors, columns of the same name, and the process-wide separators on every way out.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "export/tabula_ascii.h"
#include "export_fixture.h"
#include "platform/data/dataset.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/streams.h"

namespace orvelle::tabula {
namespace {

using testing::TenItems;

// A CSV exporter over `ds` without BOM and captions, ";" as separator.
void SetUpCsv(TTabulaASCII& e, data::TDataSet* ds) {
  e.SetDataSet(ds);
  e.SetExportType(etCSV);
  e.SetCSVComma(U';');
  e.SetAddBOM(false);
  e.SetAllowCaptions(false);
}

// Splits at CR LF. A closing CR LF adds no empty last line, while a tail without one is kept:
// "a\r\nb" gives "a" and "b", "a\r\n" gives just "a".
std::vector<std::string> Lines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  // The step expression searches from the position that the body has just moved behind the line
  // end.
  for (std::size_t at = bytes.find("\r\n"); at != std::string_view::npos; at = bytes.find("\r\n", from)) {
    lines.emplace_back(bytes.substr(from, at - from));
    from = at + 2;
  }
  if (from < bytes.size()) lines.emplace_back(bytes.substr(from));
  return lines;
}

// A stream that fails every write after `budget` bytes.
class FailingStream : public rtl::MemoryStream {
 public:
  explicit FailingStream(std::int64_t budget) : budget_(budget) {}
  std::int64_t Write(const void* buffer, std::int64_t count) override {
    // A write that would pass the budget is refused whole: it returns 0 and stores nothing, so
    // Size() stays where it was. A write that ends exactly on the budget still goes in.
    if (Size() + count > budget_) return 0;
    return rtl::MemoryStream::Write(buffer, count);
  }

 private:
  std::int64_t budget_;
};

// A memory stream that shows every write to a callback first.
class CallbackStream : public rtl::MemoryStream {
 public:
  explicit CallbackStream(std::function<void(std::string_view)> on_write) : on_write_(std::move(on_write)) {}
  std::int64_t Write(const void* buffer, std::int64_t count) override {
    // The callback runs before the bytes are stored, and its view is valid only during the call.
    // An abort raised there therefore does not hold back the write that triggered it.
    on_write_(std::string_view(static_cast<const char*>(buffer), static_cast<std::size_t>(count)));
    return rtl::MemoryStream::Write(buffer, count);
  }

 private:
  std::function<void(std::string_view)> on_write_;
};

// The format settings belong to the whole process. They are set to the German preset on both sides
// of each test, so that a test which replaces them cannot change the separators another one
// expects.
class RecordLoopTest : public ::testing::Test {
 protected:
  void SetUp() override { rtl::SetDefaultFormatSettings(rtl::FormatSettings::GermanPreset()); }
  void TearDown() override { rtl::SetDefaultFormatSettings(rtl::FormatSettings::GermanPreset()); }
};

// All handlers append to one log, so the comparison covers the order across different events and
// not just the number of calls to each.
TEST_F(RecordLoopTest, EventOrderAndCounters) {
  auto ds = TenItems();
  TTabulaASCII e;
  SetUpCsv(e, ds.get());
  e.ExportedFields().Add("Name");
  e.ExportedFields().Add("Qty");
  e.SetSkipRecCount(2);
  e.SetExportRecCount(3);
  std::vector<std::string> log;
  e.OnBeginExport = [&](TTabula&) { log.push_back("begin"); };
  e.OnSkippedRecord = [&](TTabula&, int n) { log.push_back("skipped " + std::to_string(n)); };
  // This handler sees the value already as text and leaves it unchanged, so the log shows what the
  // cell would hold without it.
  e.OnCustomFormat = [&](TTabula&, data::TField* f, std::string& v) { log.push_back("custom " + f->FieldName() + " " + v); };
  e.OnGetExportText = [&](TTabula&, int col, std::string&) { log.push_back("text " + std::to_string(col)); };
  e.OnBeforeExportRow = [&](TTabula&, TTabulaRow&, bool&) { log.push_back("before"); };
  e.OnExportedRecord = [&](TTabula&, int n) { log.push_back("exported " + std::to_string(n)); };
  e.OnEndExport = [&](TTabula&) { log.push_back("end"); };
  rtl::MemoryStream out;
  e.ExportToStream(out);

  // Skipped records are numbered from 1, exported ones from 0.
  std::vector<std::string> expected = {"begin", "skipped 1", "skipped 2"};
  for (int r = 0; r < 3; ++r) {
    // The items start at N0 and two are skipped, so round r = 0 stands for record N2 and r = 2 for
    // N4. Within a record each column is finished, custom format before text, until the next
    // column begins; the row events follow once all cells are filled.
    const std::string n = std::to_string(r + 2);
    for (const std::string& s : {"custom Name N" + n, std::string("text 0"), "custom Qty " + n, std::string("text 1"),
                                 std::string("before"), "exported " + std::to_string(r)}) {
      expected.push_back(s);
    }
  }
  expected.push_back("end");
  EXPECT_EQ(log, expected);
  // Text cells come out quoted and numbers bare.
  EXPECT_EQ(Lines(out.Bytes()), (std::vector<std::string>{"\"N2\";2", "\"N3\";3", "\"N4\";4"}));
  testing::ExpectPythonReadsCells(std::string(out.Bytes()), U';', "utf-8", {{"N2", "2"}, {"N3", "3"}, {"N4", "4"}});
  // The dataset stands after the last record gone through; its controls are enabled again.
  EXPECT_EQ(ds->FieldByName("Name").AsString(), "N5");
  // The export disables the dataset's controls while it runs, so every way out has to enable them
  // again.
  EXPECT_FALSE(ds->ControlsDisabled());
}

// Each case asks for the abort at another moment and compares four things: the lines already
// written, whether the end event fired, the state of Aborted() afterwards, and the dataset's
// controls.
TEST_F(RecordLoopTest, AbortPoints) {
  enum class At { BeginExport, Skipped, Exported, ExportedAndContinue, Caption };
  struct Case {
    At at;
    std::vector<std::string> lines;
    bool end_fired;
    bool aborted_after;
  };
  // An abort in the begin event stops before any output and without an end event. The later ones
  // keep what was written and still fire it. With one record skipped and two to export, the first
  // possible row is N1 and the second N2.
  const std::vector<Case> cases = {
      {At::BeginExport, {}, false, true},
      {At::Caption, {"Name;Qty;Price"}, true, true},
      {At::Skipped, {"Name;Qty;Price"}, true, true},
      {At::Exported, {"Name;Qty;Price", "\"N1\";1;1,50"}, true, true},
      {At::ExportedAndContinue, {"Name;Qty;Price", "\"N1\";1;1,50", "\"N2\";2;2,50"}, true, false},
  };
  for (const Case& c : cases) {
    auto ds = TenItems();
    TTabulaASCII e;
    SetUpCsv(e, ds.get());
    e.SetAllowCaptions(true);
    e.SetCSVQuoteCaptions(false);
    e.SetSkipRecCount(1);
    e.SetExportRecCount(2);
    bool end_fired = false;
    e.OnEndExport = [&](TTabula&) { end_fired = true; };
    switch (c.at) {
      case At::BeginExport: e.OnBeginExport = [](TTabula& t) { t.Abort(); }; break;
      case At::Caption:
        break;  // the stream below asks for the abort while the caption line is written
      case At::Skipped: e.OnSkippedRecord = [](TTabula& t, int) { t.Abort(); }; break;
      case At::Exported: e.OnExportedRecord = [](TTabula& t, int) { t.Abort(); }; break;
      case At::ExportedAndContinue:
        // Only the first exported record asks for the abort, since n counts from 0. The stop
        // handler then allows the export to go on, which clears the aborted state and lets N2
        // follow.
        e.OnExportedRecord = [](TTabula& t, int n) {
          if (n == 0) t.Abort();
        };
        e.OnStopExport = [](TTabula&, bool& can_continue) { can_continue = true; };
        break;
    }
    CallbackStream out([&](std::string_view bytes) {
      // Only the caption line contains "Name"; the data rows hold N1 or N2. The abort thus falls
      // on the caption write, and that line still appears in full.
      if (c.at == At::Caption && bytes.find("Name") != std::string_view::npos) e.Abort();
    });
    e.ExportToStream(out);
    EXPECT_EQ(Lines(out.Bytes()), c.lines) << static_cast<int>(c.at);
    std::vector<std::vector<std::string>> cells;
    // Derives the cells for the second reader from the expected lines. Splitting at every ";" is
    // enough because no value contains one; the comma in "1,50" stays inside its cell.
    for (const std::string& line : c.lines) {
      std::vector<std::string> row;
      for (std::size_t from = 0;;) {
        const std::size_t at = line.find(';', from);
        std::string cell = line.substr(from, at == std::string::npos ? std::string::npos : at - from);
        // Takes off the enclosing quotes, so that the expected cell is N1 and not "N1" with its
        // quote marks. Doubled quotes inside a value are not undone, and none of the cases has
        // them.
        if (cell.size() >= 2 && cell.front() == '"') cell = cell.substr(1, cell.size() - 2);
        row.push_back(cell);
        // The last cell has no separator behind it. The check comes after the push, so that this
        // cell is kept too.
        if (at == std::string::npos) break;
        from = at + 1;
      }
      cells.push_back(row);
    }
    testing::ExpectPythonReadsCells(std::string(out.Bytes()), U';', "utf-8", cells);
    EXPECT_EQ(end_fired, c.end_fired) << static_cast<int>(c.at);
    EXPECT_EQ(e.Aborted(), c.aborted_after) << static_cast<int>(c.at);
    EXPECT_FALSE(ds->ControlsDisabled());
  }
}

// A refused record uses up its place in the count. With a count of 3 the loop goes through Qty 0,
// 1 and 2, and refusing 1 leaves two lines instead of drawing in record 3.
TEST_F(RecordLoopTest, RefusedRowsCountAndCurrentRecordOnly) {
  auto ds = TenItems();
  TTabulaASCII e;
  SetUpCsv(e, ds.get());
  e.ExportedFields().Add("Qty");
  e.SetExportRecCount(3);
  std::vector<int> exported;
  e.OnBeforeExportRow = [](TTabula& t, TTabulaRow& row, bool& accept) {
    accept = row[0].Value != "1";
    // RecordCounter() starts at 0 and also counts refused records. Nothing is skipped here, so it
    // equals Qty in each row, also in the one after the refusal.
    EXPECT_EQ(t.RecordCounter(), std::stoi(row[0].Value));
  };
  // The exported event is left out for a refused row, and the next number shows the gap: 0, then
  // 2.
  e.OnExportedRecord = [&](TTabula&, int n) { exported.push_back(n); };
  rtl::MemoryStream out;
  e.ExportToStream(out);
  EXPECT_EQ(Lines(out.Bytes()), (std::vector<std::string>{"0", "2"}));
  testing::ExpectPythonReadsCells(std::string(out.Bytes()), U';', "utf-8", {{"0"}, {"2"}});
  EXPECT_EQ(exported, (std::vector<int>{0, 2}));

  // Only the dataset's current record.
  TTabulaASCII one;
  SetUpCsv(one, ds.get());
  one.ExportedFields().Add("Name");
  // Without the jump to the first record the export starts where the cursor stands, here on N3
  // after First and MoveBy(3). CurrentRecordOnly then ends it after that one record.
  one.SetGoToFirstRecord(false);
  one.SetCurrentRecordOnly(true);
  ds->First();
  ds->MoveBy(3);
  rtl::MemoryStream out2;
  one.ExportToStream(out2);
  EXPECT_EQ(Lines(out2.Bytes()), (std::vector<std::string>{"\"N3\""}));
  testing::ExpectPythonReadsCells(std::string(out2.Bytes()), U';', "utf-8", {{"N3"}});
}

TEST_F(RecordLoopTest, SourceErrorsComeBeforeAnyOutput) {
  auto closed = TenItems();
  closed->Close();
  auto empty = testing::MakeItems({});
  struct Case {
    data::TDataSet* ds;
    bool export_empty;
    const char* message;  // nullptr: no error
    std::string output;
  };
  // A missing or closed source is an error even when empty exports are allowed. An open dataset
  // without records is an error only when they are not; otherwise the byte order mark and the
  // caption line are the whole output.
  const std::vector<Case> cases = {
      {nullptr, true, "Export-Datenquelle (DataSet) ist nicht zugewiesen", ""},
      {closed.get(), true, "Export-Datenquelle (DataSet) ist geschlossen", ""},
      {empty.get(), false, "Export-Datenquelle (DataSet) ist leer", ""},
      {empty.get(), true, nullptr, "\xEF\xBB\xBFName;Qty;Price\r\n"},
  };
  for (const Case& c : cases) {
    TTabulaASCII e;
    SetUpCsv(e, c.ds);
    // Byte order mark and captions are switched on so that output begun before the source check
    // would show up in the stream.
    e.SetAddBOM(true);
    e.SetAllowCaptions(true);
    e.SetCSVQuoteCaptions(false);
    e.SetExportEmpty(c.export_empty);
    rtl::MemoryStream out;
    if (c.message != nullptr) {
      try {
        e.ExportToStream(out);
        ADD_FAILURE() << "no error for " << c.message;
      } catch (const ETabulaError& error) {
        EXPECT_EQ(error.Message(), c.message);
      }
    } else {
      e.ExportToStream(out);
    }
    // Runs for failing and succeeding cases alike. After an error the stream must still be empty,
    // without even the byte order mark.
    EXPECT_EQ(std::string(out.Bytes()), c.output);
  }
}

TEST_F(RecordLoopTest, ADestroyedDataSetIsNoLongerTheSource) {
  TTabulaASCII e;
  auto ds = TenItems();
  SetUpCsv(e, ds.get());
  ds.reset();
  // Destroying the dataset resets the exporter's source to null, so the export below reports an
  // unassigned source instead of reaching into freed memory.
  EXPECT_EQ(e.DataSet(), nullptr);
  rtl::MemoryStream out;
  try {
    e.ExportToStream(out);
    ADD_FAILURE() << "no error";
  } catch (const ETabulaError& error) {
    EXPECT_EQ(error.Message(), "Export-Datenquelle (DataSet) ist nicht zugewiesen");
  }
  EXPECT_EQ(out.Size(), 0);
  // The other way round: an exporter destroyed first leaves the dataset without a dangling link.
  auto kept = TenItems();
  {
    TTabulaASCII short_lived;
    SetUpCsv(short_lived, kept.get());
  }
  kept->First();
  EXPECT_EQ(kept->FieldByName("Name").AsString(), "N0");
}

TEST_F(RecordLoopTest, HandlersThatChangeTheFormatsMidRowReachTheFollowingCells) {
  // The first cell's handler switches the decimal separator (and, in the second case, the process-wide settings);
  // the Price cell of the same record already uses the new separator.
  struct Case {
    const char* what;
    bool custom_format;          // change it in OnCustomFormat instead of OnGetExportText
    bool replace_process_wide;   // also install new process-wide settings from the handler
  };
  const std::vector<Case> cases = {
      {"OnGetExportText", false, false},
      {"OnCustomFormat", true, false},
      {"OnGetExportText with new process-wide settings", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto ds = TenItems();
    TTabulaASCII e;
    SetUpCsv(e, ds.get());
    e.SetExportRecCount(2);
    // Only the text "N0" triggers the switch, so it happens once, from the German comma to a
    // point. The second record keeps the point and gives 1.50; a switch on every record would turn
    // it back to 1,50.
    const auto change = [&e, &c](const std::string& text) {
      if (text != "N0") return;
      e.Formats().SetDecimalSeparator(e.Formats().DecimalSeparator() == U',' ? U'.' : U',');
      if (c.replace_process_wide) {
        // Works on a copy of the settings in force and changes just the currency text. The
        // separator chosen above must survive this replacement as well.
        rtl::FormatSettings s = rtl::DefaultFormatSettings();
        s.CurrencyString = "EUR";
        rtl::SetDefaultFormatSettings(std::move(s));
      }
    };
    if (c.custom_format) {
      e.OnCustomFormat = [&](TTabula&, data::TField*, std::string& text) { change(text); };
    } else {
      e.OnGetExportText = [&](TTabula&, int, std::string& text) { change(text); };
    }
    rtl::MemoryStream out;
    e.ExportToStream(out);
    EXPECT_EQ(Lines(out.Bytes()), (std::vector<std::string>{"\"N0\";0;0.50", "\"N1\";1;1.50"}));
    testing::ExpectPythonReadsCells(std::string(out.Bytes()), U';', "utf-8",
                                    {{"N0", "0", "0.50"}, {"N1", "1", "1.50"}});
  }
}

TEST_F(RecordLoopTest, UnknownExportedFieldFailsWithTheDatasetError) {
  auto ds = TenItems();
  TTabulaASCII e;
  SetUpCsv(e, ds.get());
  e.ExportedFields().Add("Nope");
  rtl::MemoryStream out;
  try {
    e.ExportToStream(out);
    ADD_FAILURE();
  } catch (const rtl::Exception& error) {
    // Searches for the sentence inside the message, so further text around it does not matter.
    EXPECT_NE(error.Message().find("Das Feld 'Nope' wurde nicht gefunden"), std::string::npos) << error.Message();
  }
  EXPECT_FALSE(ds->ControlsDisabled());
}

TEST_F(RecordLoopTest, ColumnsOfTheSameNameKeepTheirOwnValues) {
  auto ds = TenItems();
  TTabulaASCII e;
  SetUpCsv(e, ds.get());
  e.SetAllowCaptions(true);
  e.SetCSVQuoteCaptions(false);
  e.ExportedFields().Add("Name");
  e.ExportedFields().Add("Qty=name");  // the alias gives Qty the same name, without case
  e.ExportedFields().Add("Name");      // listed twice: two columns
  e.SetExportRecCount(2);
  rtl::MemoryStream out;
  e.ExportToStream(out);
  // The alias changes the column's name but not its caption, which stays "Qty". Each cell keeps
  // its own value although all three names are equal without case.
  EXPECT_EQ(Lines(out.Bytes()),
            (std::vector<std::string>{"Name;Qty;Name", "\"N0\";0;\"N0\"", "\"N1\";1;\"N1\""}));
  testing::ExpectPythonReadsCells(std::string(out.Bytes()), U';', "utf-8",
                                  {{"Name", "Qty", "Name"}, {"N0", "0", "N0"}, {"N1", "1", "N1"}});
  EXPECT_EQ(e.Columns()[1].Name, "name");
  EXPECT_EQ(e.ExportRow().Count(), 3);
  // A lookup by name returns the first of the equal names, so it cannot reach the other two
  // columns; those are addressed by position.
  EXPECT_EQ(e.ExportRow().ColByName("NAME"), &e.ExportRow()[0]);
}

// During an export the exporter's own separators stand in the process-wide settings. Each case
// leaves the export in another way and then expects the earlier settings back.
TEST_F(RecordLoopTest, ProcessWideSeparatorsAreRestoredOnEveryWayOut) {
  enum class End { Normal, AbortInBegin, HandlerThrows, CaptionWriteFails, RowWriteFails };
  for (End end : {End::Normal, End::AbortInBegin, End::HandlerThrows, End::CaptionWriteFails, End::RowWriteFails}) {
    // The separators set here differ from the German preset and from those given to the exporter
    // below. Falling back to the preset, or leaving the exporter's values in place, would both be
    // noticed.
    rtl::FormatSettings before = rtl::FormatSettings::GermanPreset();
    before.DecimalSeparator = "'";
    before.DateSeparator = "-";
    rtl::SetDefaultFormatSettings(before);
    auto ds = TenItems();
    TTabulaASCII e;
    SetUpCsv(e, ds.get());
    e.SetAllowCaptions(true);
    e.Formats().SetDecimalSeparator(U'|');
    e.Formats().SetDateSeparator(U'/');
    std::string seen_during;
    e.OnGetExportText = [&](TTabula&, int, std::string&) {
      // Reads the process-wide value from inside a cell event, which shows that the exchange took
      // place at all and that the restoring had something to undo.
      seen_during = rtl::DefaultFormatSettings().DecimalSeparator;
      if (end == End::HandlerThrows) throw std::runtime_error("handler");
    };
    if (end == End::AbortInBegin) e.OnBeginExport = [](TTabula& t) { t.Abort(); };
    std::unique_ptr<rtl::MemoryStream> out;
    if (end == End::CaptionWriteFails) {
      // Five bytes do not even hold the first caption with its quotes, which takes six.
      out = std::make_unique<FailingStream>(5);
    } else if (end == End::RowWriteFails) {
      // The quoted caption line takes 22 bytes with its line end and fits. The first row needs 13
      // more, which makes 35 and passes the limit of 30.
      out = std::make_unique<FailingStream>(30);
    } else {
      out = std::make_unique<rtl::MemoryStream>();
    }
    const bool fails = end == End::HandlerThrows || end == End::CaptionWriteFails || end == End::RowWriteFails;
    if (fails) {
      // The handler's error and the stream's are of different kinds, so the kind is left open and
      // just the throw is demanded.
      EXPECT_ANY_THROW(e.ExportToStream(*out)) << static_cast<int>(end);
    } else {
      e.ExportToStream(*out);
    }
    const rtl::FormatSettings after = rtl::DefaultFormatSettings();
    EXPECT_EQ(after.DecimalSeparator, "'") << static_cast<int>(end);
    // The test sets no thousand or time separator on the exporter, but these two must come back
    // unchanged as well.
    EXPECT_EQ(after.ThousandSeparator, before.ThousandSeparator) << static_cast<int>(end);
    EXPECT_EQ(after.DateSeparator, "-") << static_cast<int>(end);
    EXPECT_EQ(after.TimeSeparator, before.TimeSeparator) << static_cast<int>(end);
    // An export aborted in its begin event formats no cell, so there the handler has nothing to
    // record.
    if (end == End::Normal || end == End::HandlerThrows) {
      EXPECT_EQ(seen_during, "|");
    }
    EXPECT_FALSE(ds->ControlsDisabled());
  }
}

}  // namespace
}  // namespace orvelle::tabula
