// The table's transfers against the engine: delimited-text export read back with Python's csv module, import with
// field lists, the limits checked before anything is touched, table streams, and the clean-up after failures
// injected through the engine's operating-system layer.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "db/lib/base/engine_error.h"
#include "db/components/engine/engine_instance.h"
#include "db/components/table/table.h"
#include "db/components/tests/support/component_checks.h"
#include "db/components/tests/support/engine_environment.h"
#include "db/components/tests/support/table_fixture.h"
#include "db/engine/cursor/cursor.h"
#include "db/lib/os/fault_os.h"
#include "db/lib/os/posix_os.h"
#include "platform/data/field.h"
#include "platform/rtl/streams.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::db {
namespace {

using testing::DatabaseErrorOf;
using testing::TTableFixture;

::testing::Environment* const table_transfers_engine_environment = testing::RegisterEngineEnvironment();

// Compared from the start of the error text, so a change to the wording has to be made here too.
// The refusal test takes the limit from both sides: 1025 names get this text, 1024 get past it.
constexpr const char* kTooManyFieldsText = "Too many fields for a transfer (at most 1024)";

struct Article {
  int nr;
  std::string name;
  // No value stands for a null Preis, which is not the same as 0: MakeArticles leaves the field
  // unassigned and Articles asks IsNull before it reads a number.
  std::optional<double> price;
};

// Names with the export's quoting at work: a delimiter, a doubled quote, UTF-8 letters.
const std::vector<Article> kArticles = {
    {1, "Apfel", 2.5}, {2, "Birne, grün", 0.25}, {3, "Kai \"der Große\"", std::nullopt}, {4, "Öl; kalt", 10}};

// Reads a delimited file with Python's csv module: one line per row, cells separated by U+001F.
std::vector<std::vector<std::string>> ReadCsv(const std::filesystem::path& path, char delimiter) {
  // A raw string, so \x1f reaches Python as an escape and is resolved there. strict=True makes the
  // csv module raise on malformed quoting instead of guessing, and newline="" leaves the line ends
  // to that module.
  static constexpr const char* kScript = R"py(
import csv, sys
with open(sys.argv[1], newline="", encoding="utf-8") as f:
    for row in csv.reader(f, delimiter=sys.argv[2], strict=True):
        print("\x1f".join(row))
)py";
  const test_support::PythonResult result =
      test_support::RunPython({.script = kScript, .args = {path.string(), std::string(1, delimiter)}});
  // An EXPECT, since ASSERT cannot be used in a function that returns a value. After a failure the
  // rows printed so far are still returned, and the callers compare their number.
  EXPECT_TRUE(test_support::PythonSucceeded(result));
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> cells;
    size_t start = 0;
    // Split by hand so that empty cells survive. For article 3 the line is "3", separator, the
    // name, separator: the loop takes two cells and the rest after the last separator is the empty
    // price. A cell with a line break would be cut into two rows, so the sample names have none.
    for (size_t end; (end = line.find('\x1f', start)) != std::string::npos; start = end + 1) {
      cells.push_back(line.substr(start, end - start));
    }
    // The last cell has no separator behind it. When the line ends with one, start equals the
    // length and substr gives an empty string, which keeps the cell count right.
    cells.push_back(line.substr(start));
    rows.push_back(std::move(cells));
  }
  return rows;
}

// A field list that can be written in place and passed by address to ExportTable and ImportTable.
// Braces take literal names, the vector form takes a test case's list, and a number in parentheses
// makes that many invented names.
class Names : public rtl::StringList {
 public:
  Names(std::initializer_list<const char*> names) {
    for (const char* name : names) Add(name);
  }
  explicit Names(const std::vector<const char*>& names) {
    for (const char* name : names) Add(name);
  }
  // Names(2) holds "Feld0" and "Feld1". None of these names is a field of the articles table, so a
  // list of them can only be used to reach a refusal.
  explicit Names(int count) {
    for (int i = 0; i < count; ++i) Add("Feld" + std::to_string(i));
  }
};

class TableTransfersTest : public TTableFixture {
 protected:
  // The fault layer goes in after the base fixture has set up, so from here on the test's file
  // access runs through fault_. Until a test arms a failure, the calls are meant to pass on to
  // posix_.
  void SetUp() override {
    TTableFixture::SetUp();
    Instance().Handle().SetOSLayer(fault_);
  }
  // The base tears down first, with fault_ still in place. The default layer must be back before
  // this object goes, because fault_ is its member and the engine would otherwise be left with a
  // destroyed layer.
  void TearDown() override {
    TTableFixture::TearDown();
    Instance().Handle().SetOSLayer(DefaultOSLayer());
  }

  // "Artikel" (or `name`): Nr (primary), Name string of 40, Preis float; filled with `rows`.
  TZODAVETable& MakeArticles(const std::vector<Article>& rows, std::string_view name = "Artikel") {
    TZODAVETable& table = NewTable(name);
    table.FieldDefs().Add("Nr", data::ftInteger, 0);
    table.FieldDefs().Add("Name", data::ftString, 40);
    table.FieldDefs().Add("Preis", data::ftFloat, 0);
    table.IndexDefs().Add("", "Nr", {data::ixPrimary, data::ixUnique});
    CreateWithDefaults(table);
    table.Open();
    for (const Article& row : rows) {
      table.Append();
      table.FieldByName("Nr").SetAsInteger(row.nr);
      table.FieldByName("Name").SetAsString(row.name);
      // A row without a price skips the assignment, so the appended record keeps Preis null.
      if (row.price) table.FieldByName("Preis").SetAsFloat(*row.price);
      table.Post();
    }
    // Handed back closed: the tests that expect DBFlags() to be 0 count on it, and the others open
    // the table themselves.
    table.Close();
    return table;
  }

  // The records of a table in Nr order.
  static std::vector<Article> Articles(TZODAVETable& table) {
    // The table is left open or closed as it was found. A table that was open is not put back on
    // its record, though: the loop leaves it at the end.
    const bool was_open = table.Active();
    if (!was_open) table.Open();
    std::vector<Article> rows;
    for (table.First(); !table.Eof(); table.Next()) {
      Article row{table.FieldByName("Nr").AsInteger(), table.FieldByName("Name").AsString(), std::nullopt};
      if (!table.FieldByName("Preis").IsNull()) row.price = table.FieldByName("Preis").AsFloat();
      rows.push_back(row);
    }
    if (!was_open) table.Close();
    return rows;
  }

  std::filesystem::path File(std::string_view name) const {
    return std::filesystem::path(Dir().path()) / std::string(name);
  }

  // Binary mode keeps the "\r\n" of the test data as written. The stream is closed on return, so
  // the bytes are in the file before an import reads it.
  static void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
  }

  // Must stay declared before fault_, which is built on it: members are constructed in this order
  // and destroyed in reverse.
  TZODAVEPosixOSLayer posix_;
  TZODAVEFaultOSLayer fault_{posix_};
};

// Two missing prices are equal, and a missing one differs from 0. Comparing the numbers exactly
// works because 2.5, 0.25 and 10 have exact binary values.
bool operator==(const Article& a, const Article& b) {
  return a.nr == b.nr && a.name == b.name && a.price == b.price;
}

// GoogleTest finds this by argument-dependent lookup and uses it to show the rows when a
// comparison fails.
void PrintTo(const Article& a, std::ostream* os) {
  *os << "{" << a.nr << ", \"" << a.name << "\", " << (a.price ? std::to_string(*a.price) : "null") << "}";
}

// The expected cells are derived from kArticles through each case's column list, so a new case
// only has to say which fields it exports and in which order.
TEST_F(TableTransfersTest, ExportReadsBackWithPythonsCsv) {
  struct Case {
    const char* label;
    bool all_fields;                   // No list: every field.
    std::vector<const char*> fields;  // The list otherwise.
    bool write_headers;
    char delimiter;
    char decimal_separator;
    bool open;                    // Export from the open table (else through a temporary cursor).
    std::vector<std::string> header;
    std::vector<const char*> columns;  // Of Nr, Name, Preis, in file order.
  };
  const Case cases[] = {
      {"every field with header", true, {}, true, ',', '.', false, {"Nr", "Name", "Preis"},
       {"Nr", "Name", "Preis"}},
      {"a list in its own order without header", false, {"Preis", "Nr"}, false, ';', ',', true, {}, {"Preis", "Nr"}},
      {"names compare without case", false, {"name", "NR"}, true, '\t', '.', false, {"Name", "Nr"}, {"Name", "Nr"}},
  };
  MakeArticles(kArticles);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TZODAVETable& table = NewTable("Artikel");
    if (c.open) table.Open();
    // The label doubles as the file name, so labels have to be distinct and free of characters a
    // file name cannot hold.
    const std::filesystem::path path = File(std::string(c.label) + ".csv");
    const Names fields(c.fields);
    table.ExportTable(path.string(), c.delimiter, c.write_headers, c.all_fields ? nullptr : &fields, "yyyy-mm-dd",
                      "hh:nn:ss", c.decimal_separator);
    // Compares the whole flag word, so a flag set for the duration of the export and not cleared
    // again would fail here, as would a closed table left open.
    EXPECT_EQ(table.DBFlags(), c.open ? 1U << kDBFlagOpen : 0U);
    table.Close();

    std::vector<std::vector<std::string>> rows = ReadCsv(path, c.delimiter);
    if (c.write_headers) {
      ASSERT_FALSE(rows.empty());
      // The header carries the table's own spelling, not the list's: the list "name", "NR" gives
      // "Name", "Nr".
      EXPECT_EQ(rows.front(), c.header);
      // With the header gone, rows[r] belongs to kArticles[r].
      rows.erase(rows.begin());
    }
    ASSERT_EQ(rows.size(), kArticles.size());
    for (size_t r = 0; r < rows.size(); ++r) {
      const Article& article = kArticles[r];
      ASSERT_EQ(rows[r].size(), c.columns.size());
      for (size_t k = 0; k < c.columns.size(); ++k) {
        const std::string column = c.columns[k];
        const std::string& cell = rows[r][k];
        if (column == "Nr") {
          EXPECT_EQ(cell, std::to_string(article.nr));
        } else if (column == "Name") {
          EXPECT_EQ(cell, article.name);
        } else if (!article.price) {
          // A null is written as an empty cell, not as 0.
          EXPECT_EQ(cell, "");
        } else {
          // std::stod reads a point in the default C locale, so the case's separator is swapped
          // first: "2,5" becomes "2.5". A whole number such as 10 may come without a separator,
          // hence the check for npos.
          std::string number = cell;
          const size_t separator = number.find(c.decimal_separator);
          if (separator != std::string::npos) number[separator] = '.';
          EXPECT_DOUBLE_EQ(std::stod(number), *article.price) << cell;
        }
      }
    }
  }
}

// The same list goes to both directions: an unknown name is an error for the export, while for the
// import it marks a column to skip.
TEST_F(TableTransfersTest, AMissingFieldFailsTheExportBeforeTheFileExistsAndLeavesAnImportColumnEmpty) {
  TZODAVETable& table = MakeArticles(kArticles);
  const std::filesystem::path target = File("fehlt.csv");
  const Names with_missing{"Nr", "Fehlt", "Name"};
  // Caught here rather than through DatabaseErrorOf because the numeric code is compared, not the
  // text.
  try {
    table.ExportTable(target.string(), ',', true, &with_missing, "", "", '.');
    ADD_FAILURE() << "the export did not raise";
  } catch (const EZODAVEEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), 9985);
  }
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_EQ(table.DBFlags(), 0U);

  const std::filesystem::path source = File("neu.csv");
  // The cells go to the listed names by position: 7 to Nr, "egal" to the unknown "Fehlt" and so
  // nowhere, "Sieben" to Name. Preis is not in the list and stays null in both new records.
  WriteFile(source, "7,\"egal\",\"Sieben\"\r\n8,,\"Acht\"\r\n");
  table.ImportTable(source.string(), ',', false, &with_missing, "", "", '.');
  std::vector<Article> expected = kArticles;
  expected.push_back({7, "Sieben", std::nullopt});
  expected.push_back({8, "Acht", std::nullopt});
  EXPECT_EQ(Articles(table), expected);
}

TEST_F(TableTransfersTest, RefusedArgumentsTouchNeitherTheFileNorTheTable) {
  TZODAVETable& table = MakeArticles(kArticles);
  const Names too_many(1025);
  const Names most(1024);
  const std::filesystem::path existing = File("vorhanden.csv");
  // A valid record, so an import that went ahead in spite of its arguments would add number 9 and
  // show up in the comparison with kArticles.
  WriteFile(existing, "9,\"Neun\",1\r\n");
  const std::filesystem::path absent = File("nie.csv");
  struct Case {
    const char* label;
    bool open;
    std::function<void()> action;
    std::string message;  // Starts the error's text.
  };
  const Case cases[] = {
      {"export of 1,025 names", false,
       [&] { table.ExportTable(absent.string(), ',', true, &too_many, "", "", '.'); }, kTooManyFieldsText},
      {"export of 1,025 names, open", true,
       [&] { table.ExportTable(absent.string(), ',', true, &too_many, "", "", '.'); }, kTooManyFieldsText},
      {"import of 1,025 names", false,
       [&] { table.ImportTable(existing.string(), ',', false, &too_many, "", "", '.'); }, kTooManyFieldsText},
      // 1,024 names pass the limit; the cursor then refuses its own way (the names do not exist).
      {"export of 1,024 unknown names", false,
       [&] { table.ExportTable(absent.string(), ',', true, &most, "", "", '.'); }, "ZODAVE Engine Error # 9985"},
      {"export with a non-ASCII delimiter", false,
       [&] { table.ExportTable(absent.string(), '\xC3', true, nullptr, "", "", '.'); },
       "ZODAVE Engine Error # 11310"},
      {"export with a non-ASCII decimal separator", true,
       [&] { table.ExportTable(absent.string(), ',', true, nullptr, "", "", '\xA4'); },
       "ZODAVE Engine Error # 11310"},
      {"import with a non-ASCII delimiter", false,
       [&] { table.ImportTable(existing.string(), '\xE4', false, nullptr, "", "", '.'); },
       "ZODAVE Engine Error # 11309"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.open) table.Open();
    const std::string message = DatabaseErrorOf(c.action);
    // Only the beginning is compared, as engine errors carry more text after the number. An action
    // that raised nothing fails here too, since its text cannot match.
    EXPECT_EQ(message.substr(0, c.message.size()), c.message) << message;
    EXPECT_FALSE(std::filesystem::exists(absent));
    EXPECT_EQ(table.DBFlags(), c.open ? 1U << kDBFlagOpen : 0U);
    // Each case has to start from a closed table; Articles then opens and closes it again for its
    // own reading.
    table.Close();
    EXPECT_EQ(Articles(table), kArticles);
  }
}

TEST_F(TableTransfersTest, BackslashesInFileNamesAreFolderSeparators) {
  TZODAVETable& source = MakeArticles(kArticles);
  std::filesystem::create_directory(File("aus"));
  // On a POSIX system a backslash is an ordinary character in a name. Without the conversion the
  // export would create one file called "aus\liste.csv" beside the folder, and the check for
  // "liste.csv" inside "aus" would fail.
  const std::string windows_name = (std::filesystem::path(Dir().path()) / "aus").string() + "\\liste.csv";
  source.ExportTable(windows_name, ';', true, nullptr, "", "", ',');
  EXPECT_TRUE(std::filesystem::exists(File("aus") / "liste.csv"));

  // The import gets the same backslash name, so reading is covered as well as writing. The round
  // trip also takes a ';' inside a quoted name and prices with a decimal comma.
  TZODAVETable& target = MakeArticles({}, "Kopie");
  target.Open();
  target.ImportTable(windows_name, ';', true, nullptr, "", "", ',');
  target.Close();
  EXPECT_EQ(Articles(target), kArticles);
}

TEST_F(TableTransfersTest, ImportOnAnOpenTableStaysOnTheCursorsRecordAndReportsProgress) {
  TZODAVETable& table = MakeArticles(kArticles);
  const std::filesystem::path source = File("mehr.csv");
  // One key sorts before the current record and one after it, so the cursor has to hold on to
  // record 3 itself and not to its position.
  WriteFile(source, "\"Nr\",\"Name\"\r\n0,\"Null\"\r\n9,\"Neun\"\r\n");
  table.Open();
  ASSERT_TRUE(table.Locate("Nr", data::Variant(3), {}));
  std::vector<uint16_t> progress;
  table.OnImportProgress = [&](TZODAVEDataSet& sender, uint16_t percent) {
    EXPECT_EQ(&sender, &table);
    progress.push_back(percent);
  };
  table.ImportTable(source.string(), ',', true, nullptr, "", "", '.');
  EXPECT_EQ(table.State(), data::dsBrowse);
  EXPECT_EQ(table.FieldByName("Nr").AsInteger(), 3);
  // Four articles and the two imported records, seen by the cursor that was already open.
  EXPECT_EQ(table.RecordCount(), 6);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  // The engine cursor lives on after the import, so a callback left on it could still be called by
  // later work.
  EXPECT_EQ(table.Handle()->OnProgress, nullptr);
  table.First();
  EXPECT_EQ(table.FieldByName("Name").AsString(), "Null");
}

TEST_F(TableTransfersTest, StreamsReplaceTheirContentAndLoadIntoAnEmptyCopy) {
  TZODAVETable& table = MakeArticles(kArticles);
  table.CopyTable("", "Leer", /*CopyData=*/false);

  rtl::MemoryStream fresh;
  table.SaveToStream(fresh);
  ASSERT_GT(fresh.Size(), 0);

  // Closed and open, into a stream that holds more than the table stream and stands at its end.
  for (const bool open : {false, true}) {
    SCOPED_TRACE(open ? "open" : "closed");
    rtl::MemoryStream used;
    // The stream starts 100 bytes longer than the result. Overwriting without shortening would
    // leave size + 100 bytes, appending 2 * size + 100; only replacing the content gives the size
    // of fresh.
    const std::string junk(static_cast<size_t>(fresh.Size()) + 100, 'x');
    used.WriteBytes(junk);
    if (open) table.Open();
    table.SaveToStream(used);
    table.Close();
    EXPECT_EQ(used.Size(), fresh.Size());
    used.SetPosition(0);
    // ReadBytes starts at the current position, and the pass before has read fresh to its end.
    fresh.SetPosition(0);
    EXPECT_EQ(used.ReadBytes(used.Size()), fresh.ReadBytes(fresh.Size()));
  }

  TZODAVETable& copy = NewTable("Leer");
  fresh.SetPosition(fresh.Size());  // The load reads from the start, wherever the stream stands.
  std::vector<uint16_t> progress;
  copy.OnLoadFromStreamProgress = [&](TZODAVEDataSet&, uint16_t percent) { progress.push_back(percent); };
  copy.LoadFromStream(fresh);
  EXPECT_EQ(Articles(copy), kArticles);
  EXPECT_FALSE(progress.empty());
}

TEST_F(TableTransfersTest, FailuresLeaveNothingBehind) {
  TZODAVETable& table = MakeArticles(kArticles);
  rtl::MemoryStream saved;
  table.SaveToStream(saved);
  // The comma operator rewinds the stream before the read, which would otherwise start at the end
  // that saving left behind.
  const std::string saved_bytes = (saved.SetPosition(0), saved.ReadBytes(saved.Size()));
  struct Case {
    const char* label;
    bool open;
    TZODAVEOSCall call;
    std::function<void(rtl::MemoryStream&)> action;
  };
  const Case cases[] = {
      {"export that cannot write", false, TZODAVEOSCall::kWrite,
       [&](rtl::MemoryStream&) { table.ExportTable(File("voll.csv").string(), ',', true, nullptr, "", "", '.'); }},
      {"export that cannot write, open", true, TZODAVEOSCall::kWrite,
       [&](rtl::MemoryStream&) { table.ExportTable(File("voll.csv").string(), ',', true, nullptr, "", "", '.'); }},
      {"export that cannot create its file", false, TZODAVEOSCall::kCreate,
       [&](rtl::MemoryStream&) { table.ExportTable(File("voll.csv").string(), ',', true, nullptr, "", "", '.'); }},
      {"save whose table cannot be read", false, TZODAVEOSCall::kRead,
       [&](rtl::MemoryStream& stream) { table.SaveToStream(stream); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.open) table.Open();
    rtl::MemoryStream stream;
    // Content that a failed save must leave as it was. The export cases ignore the stream, so for
    // them the check holds trivially.
    stream.WriteBytes("unverändert");
    // An empty handler is enough: it gives the export progress to report, so that the later check
    // for a cleared OnProgress means something.
    table.OnExportProgress = [](TZODAVEDataSet&, uint16_t) {};
    // Armed only after the table is open, so the failure hits the transfer and not the opening.
    fault_.FailCallAt(c.call, 1, EIO);
    EXPECT_NE(DatabaseErrorOf([&] { c.action(stream); }), "");
    // Disarmed at once, because closing the table and saving it again below go through the same
    // layer.
    fault_.FailCallAt(c.call, 0, 0);
    stream.SetPosition(0);
    EXPECT_EQ(stream.ReadBytes(stream.Size()), "unverändert");
    if (c.open) {
      // Checked only for the open cases, where the table still has its cursor. It must also be
      // back in browse state, ready for further use.
      EXPECT_EQ(table.Handle()->OnProgress, nullptr);
      EXPECT_EQ(table.State(), data::dsBrowse);
      table.Close();
    }
    EXPECT_EQ(table.DBFlags(), 0U);
    EXPECT_EQ(table.Database(), nullptr);
    table.OnExportProgress = nullptr;
    // No cursor was left open: the table can be held exclusively, and it is unchanged.
    table.SetExclusive(true);
    rtl::MemoryStream again;
    table.SaveToStream(again);
    table.SetExclusive(false);
    again.SetPosition(0);
    // Compared byte for byte with the stream saved before the first failure, so a change left by
    // an earlier case would show as well.
    EXPECT_EQ(again.ReadBytes(again.Size()), saved_bytes);
  }
}

}  // namespace
}  // namespace orvelle::db
