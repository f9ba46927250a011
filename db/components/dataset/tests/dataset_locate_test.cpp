// Locate and Lookup against sqlite3 on the same rows: exact, case-insensitive (COLLATE NOCASE) and prefix searches
// (a prefix with a trailing blank, UTF-8 prefixes), through an index and by scanning, several fields and one value
// for several fields; a Lookup leaves the record where it was; the messages of bad field lists.
#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "db/components/dataset/dataset_messages.h"
#include "db/components/tests/support/sales_table.h"
#include "platform/data/db_consts.h"
#include "platform/data/db_errors.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::db {
namespace {

using data::Variant;
using testing::SalesTableFixture;

::testing::Environment* const dataset_locate_engine_environment = testing::RegisterEngineEnvironment();

// The rows are numbered from 1 without gaps, so this is also the highest Id; the step after a hit
// relies on that.
constexpr int32_t kLocateRows = 2'000;
constexpr int32_t kStartId = 50;

// Opens the sales table once per test and counts its scroll events, so a test can tell a search
// that moved the record from one that only read.
class DatasetLocateTest : public SalesTableFixture {
 protected:
  void SetUp() override {
    SalesTableFixture::SetUp();
    OpenSales(kLocateRows);
    table_->BeforeScroll = [this](data::TDataSet&) { ++before_scroll_; };
    table_->AfterScroll = [this](data::TDataSet&) { ++after_scroll_; };
  }
  // Stands on Id kStartId with the scroll counters at 0.
  void StandOnStart() {
    // From Id 1 a move of 49 lands on Id 50. Both calls scroll and so raise the counted events
    // themselves, which is why the counters are cleared last.
    table_->First();
    table_->MoveBy(kStartId - 1);
    ASSERT_EQ(CurrentId(), kStartId);
    before_scroll_ = 0;
    after_scroll_ = 0;
  }

  int before_scroll_ = 0;
  int after_scroll_ = 0;
};

// One search, written twice: as Locate arguments and as an SQL condition. The two must be kept in
// step by hand, since the expected Id comes from the condition alone.
struct LocateCase {
  const char* name;
  const char* key_fields;
  // A single value, or an array with one entry per key field in the order of key_fields.
  Variant values;
  data::TLocateOptions options;
  std::string where;  // The rows sqlite3 counts as matches; the first of them (Id order) is the one found.
};

TEST_F(DatasetLocateTest, LocateFindsTheFirstRowSqliteMatches) {
  // sqlite3's substr counts characters in text, not bytes: 'Mü' is compared over 2 characters
  // although it takes 3 bytes in UTF-8. A new prefix case needs the prefix's character count
  // there. The amount of row 977 is taken from the generated rows, so the value searched for is
  // known to occur.
  const std::vector<LocateCase> cases = {
      {"exact text by scan", "Name", "Zeh5", {}, "Name = 'Zeh5'"},
      {"text without case", "Name", "ZEH5", {data::loCaseInsensitive}, "Name = 'ZEH5' COLLATE NOCASE"},
      {"prefix", "Name", "Xy1", {data::loPartialKey}, "substr(Name, 1, 3) = 'Xy1'"},
      {"prefix without case", "Name", "AB", {data::loPartialKey, data::loCaseInsensitive},
       "substr(Name, 1, 2) = 'AB' COLLATE NOCASE"},
      {"prefix keeps its trailing blank", "Name", "Ab ", {data::loPartialKey}, "substr(Name, 1, 3) = 'Ab '"},
      {"UTF-8 prefix", "Name", "Mü", {data::loPartialKey}, "substr(Name, 1, 2) = 'Mü'"},
      {"UTF-8 text", "Name", "mü4", {}, "Name = 'mü4'"},
      {"through an index", "Category", "b", {}, "Category = 'b'"},
      {"integer through an index", "Amount", 7, {}, "Amount = 7"},
      {"two fields through an index", "Category;Amount", Variant::Array({"D", Variant(Row(977).amount)}), {},
       "Category = 'D' AND Amount = " + std::to_string(Row(977).amount)},
      {"one value for two fields: the second is null", "Category;Note", "A", {},
       "Category = 'A' AND Note IS NULL"},
      {"null in an array", "Note;Category", Variant::Array({Variant::Null(), "B"}), {},
       "Note IS NULL AND Category = 'B'"},
      {"primary key", "Id", 1234, {}, "Id = 1234"},
      {"miss", "Name", "nobody", {}, "Name = 'nobody'"},
      {"miss on a prefix", "Name", "Abd9x", {data::loPartialKey}, "substr(Name, 1, 5) = 'Abd9x'"},
  };
  // The conditions are pushed in the order of the cases, so expected[i] holds the matching Ids of
  // cases[i]; an empty list means that Locate has to return false.
  std::vector<std::string> conditions;
  for (const LocateCase& c : cases) conditions.push_back(c.where);
  const std::vector<std::vector<int32_t>> expected = testing::SqliteIds(rows_, conditions);

  for (size_t i = 0; i < std::size(cases); ++i) {
    const LocateCase& c = cases[i];
    SCOPED_TRACE(c.name);
    // Each case starts from Id 50 again, because a hit in the case before has moved the record.
    StandOnStart();
    const bool found = table_->Locate(c.key_fields, c.values, c.options);
    EXPECT_EQ(found, !expected[i].empty());
    // BeforeScroll comes once whether or not a row is found; AfterScroll follows a hit only.
    EXPECT_EQ(before_scroll_, 1);
    if (found) {
      EXPECT_EQ(CurrentId(), expected[i].front());
      EXPECT_EQ(after_scroll_, 1);
    } else {
      EXPECT_EQ(CurrentId(), kStartId) << "a miss leaves the record where it was";
      EXPECT_EQ(after_scroll_, 0);
    }
    EXPECT_EQ(table_->State(), data::dsBrowse);
    // The window follows the cursor again.
    table_->Next();
    // A hit on Id 2000 has no following row, so the step is checked for earlier hits only. A hit
    // on Id 7, for example, must be followed by Id 8.
    if (found && expected[i].front() < kLocateRows) {
      EXPECT_EQ(CurrentId(), expected[i].front() + 1);
    }
    // After a miss the next record is 51, which shows that the search left the underlying position
    // at 50 as well as the visible record.
    if (!found) {
      EXPECT_EQ(CurrentId(), kStartId + 1);
    }
  }
  // The prefix with the trailing blank must not stop at "Abd1", which a trimmed search text would match first.
  EXPECT_EQ(Row(1).name, "Abd1");
}

TEST_F(DatasetLocateTest, LookupReadsTheFoundRowAndStaysWhereItWas) {
  const std::vector<std::vector<int32_t>> expected =
      testing::SqliteIds(rows_, {"Name = 'Kai3'", "Category = 'C' AND Amount > 990"});
  // front() on an empty vector is undefined, so the test ends here if sqlite3 finds no row.
  ASSERT_FALSE(expected[0].empty());
  ASSERT_FALSE(expected[1].empty());
  StandOnStart();

  // One result field gives the plain value; several give an array in the order the fields are
  // listed, here Id at 0 up to Note at 3.
  const Variant one = table_->Lookup("Name", "Kai3", "Id");
  EXPECT_EQ(one.AsInteger(), expected[0].front());
  const testing::SalesRow& row = Row(expected[0].front());
  const Variant several = table_->Lookup("Name", "Kai3", "Id;Category;Amount;Note");
  ASSERT_TRUE(several.IsArray());
  ASSERT_EQ(several.ArrayCount(), 4);
  EXPECT_EQ(several.ArrayItem(0).AsInteger(), row.id);
  EXPECT_EQ(several.ArrayItem(1).AsString(), row.category);
  EXPECT_EQ(several.ArrayItem(2).AsInteger(), row.amount);
  // Note may be NULL in the row, so only its nullness is compared, not its text.
  EXPECT_EQ(several.ArrayItem(3).IsNull(), !row.note.has_value());
  EXPECT_TRUE(table_->Lookup("Name", "nobody", "Id").IsNull());

  EXPECT_EQ(CurrentId(), kStartId);
  // Unlike Locate, which raises BeforeScroll even on a miss, Lookup raises neither event, for a
  // hit or for a miss.
  EXPECT_EQ(before_scroll_, 0);
  EXPECT_EQ(after_scroll_, 0);
  EXPECT_EQ(table_->State(), data::dsBrowse);
  table_->Next();
  EXPECT_EQ(CurrentId(), kStartId + 1);
}

// The message of whatever `action` raises; empty when it raises nothing.
std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (...) {
    // Called inside the handler, where current_exception still refers to the caught exception;
    // this way an exception of whatever type yields its text.
    return rtl::ExceptionMessage(std::current_exception());
  }
  return {};
}

TEST_F(DatasetLocateTest, BadFieldListsAndValues) {
  std::string many;
  // The same field counts each time it is named, so repeating "Id;" is enough to pass the limit by
  // one.
  for (int i = 0; i < kMaxKeyFields + 1; ++i) many += "Id;";
  struct BadCase {
    const char* name;
    std::string key_fields;
    Variant values;
    // Looked for as a part of the raised text. If nothing is raised, MessageOf returns an empty
    // string, which contains none of these, and the check fails.
    std::string message;
  };
  // In the last case two values meet three fields, so the value for Id would be entry 2 of an
  // array that ends at 1.
  const BadCase cases[] = {
      {"no field", "", 1, std::string(kNoFieldsForLocateText)},
      {"only separators", " ; ;", 1, std::string(kNoFieldsForLocateText)},
      {"129 fields", many, 1, std::string(kTooManyLocateFieldsText)},
      {"a BLOB field", "Id;Memo", Variant::Array({1, "x"}), "Blob field 'Memo' not allowed in locate or lookup"},
      {"an unknown field", "Nope", 1, "Das Feld 'Nope' wurde nicht gefunden"},
      {"fewer values than fields", "Category;Amount;Id", Variant::Array({"B", 7}),
       "Variant array index out of bounds"},
  };
  // Done once for the whole loop: no refused call may move the record, so Id 50 must still be
  // current after the last case.
  StandOnStart();
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The streamed part is evaluated only when the check fails, so Locate runs a second time only
    // to show the actual message.
    EXPECT_NE(MessageOf([&] { table_->Locate(c.key_fields, c.values, {}); }).find(c.message), std::string::npos)
        << MessageOf([&] { table_->Locate(c.key_fields, c.values, {}); });
    // The result field "Id" is valid, so the error has to come from the key fields or their
    // values.
    EXPECT_NE(MessageOf([&] { table_->Lookup(c.key_fields, c.values, "Id"); }).find(c.message), std::string::npos);
    EXPECT_EQ(table_->State(), data::dsBrowse);
    EXPECT_EQ(CurrentId(), kStartId);
  }
  // 128 fields are allowed.
  std::string most;
  for (int i = 0; i < kMaxKeyFields; ++i) most += "Amount;";
  // Each of the 128 entries is the amount of row 50, so at least that row matches and Locate has a
  // hit to return. The separator after the last name does not count as a further field.
  std::vector<Variant> values(kMaxKeyFields, Variant(Row(kStartId).amount));
  EXPECT_TRUE(table_->Locate(most, Variant::Array(values), {}));
}

}  // namespace
}  // namespace orvelle::db
