// Find, ExactFind, CompareFind and Locate: the searches' edge cases as one table over a small table of known rows,
// random searches against sqlite3 (Python's sqlite3 module: the record reached is the first row of the index order
// at or after the search key, the result whether a row shares the searched prefix; partial field counts and
// lengths as substr() prefix queries, locale 0), and the index matching Locate relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/record_writer.h"
#include "db/engine/errors/error_codes.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::db {
namespace {

using engine_testing::CursorRig;
using engine_testing::EngineErrorOf;
using engine_testing::Field;
using engine_testing::Index;

// Fields and index positions of the test table.
enum : uint16_t { kFindLocateCode = 1, kFindLocateName = 2, kCity = 3, kFindLocateQty = 4, kTag = 5 };
// The values are positions in the array of index definitions that CreateAndOpen fills, and
// SetIndexPos takes the same numbers. IndexAvailableForFields is expected to return the lowest
// position that fits, so renumbering the indexes changes what those cases must find.
enum : uint8_t {
  kFindLocatePrimary = 0,     // Code, unique.
  kFindLocateByName = 1,      // Name.
  kByNameCity = 2,  // Name, City.
  kFindLocateByQtyDown = 3,   // Qty descending.
  kByTagCI = 4,     // Tag, case-insensitive.
  kByCityName = 5,  // City, Name.
  kPhysical = static_cast<uint8_t>(kPhysicalOrderPos),
};

// One row; nullopt fields are null.
struct FindLocateRow {
  // Members are in the order of the brace initializers used throughout: code, name, city, qty,
  // tag. Leaving one out of a probe makes that field null, which Locate compares like a value when
  // the field is among those searched.
  std::optional<std::string> code;
  std::optional<std::string> name;
  std::optional<std::string> city;
  std::optional<int32_t> qty;
  std::optional<std::string> tag;
};

// The sqlite3 side: rows as "rid|code|name|city|qty|tag" lines ("\N" for null), a line "---", then one query per
// line; each query's first column of its first row is printed on its own line (an empty line for no row).
constexpr const char* kOracle = R"py(
import sqlite3, sys
rows, queries = sys.stdin.read().split("---\n")
db = sqlite3.connect(":memory:")
db.execute("CREATE TABLE t(rid INTEGER, code TEXT, name TEXT, city TEXT, qty INTEGER, tag TEXT)")
for line in rows.splitlines():
    v = [None if x == "\\N" else x for x in line.split("|")]
    db.execute("INSERT INTO t VALUES (?, ?, ?, ?, ?, ?)",
               (int(v[0]), v[1], v[2], v[3], None if v[4] is None else int(v[4]), v[5]))
for query in queries.splitlines():
    row = db.execute(query).fetchone()
    print("" if row is None else row[0])
)py";

// The calls go in a fixed order: CreateAndOpen sets cursor_, which is null until then, Fill writes
// the rows through it, and the searches follow. Fill also prepares what the checks need later, the
// map from RecordID to record number and the text for sqlite3.
class FindLocateTest : public ::testing::Test {
 protected:
  // A first cursor creates the table and is destroyed, then a second one opens it for the test. A
  // small page size such as 1024 makes the index trees deeper with the same rows. Passing false
  // for exclusive leaves room for a second database manager to open the table too.
  void CreateAndOpen(int32_t page_size, bool exclusive = true) {
    {
      TZODAVECursor& creator = rig_.Cursor("parts");
      creator.SetExclusive(true);
      std::vector<TZODAVEFieldDefinition> fields{
          Field(kFindLocateCode, "Code", kDataTypeString, 8), Field(kFindLocateName, "Name", kDataTypeString, 12),
          Field(kCity, "City", kDataTypeString, 12), Field(kFindLocateQty, "Qty", kDataTypeInteger),
          Field(kTag, "Tag", kDataTypeString, 12)};
      TZODAVEIndexDefinitions indexes{};
      // The array position is the index's identity, so each definition goes to the position named
      // by its constant. This is the one unique index, which is why only its whole-key searches
      // have a single possible record.
      indexes[kFindLocatePrimary] = Index("", {kFindLocateCode}, /*unique=*/true);
      indexes[kFindLocateByName] = Index("ByName", {kFindLocateName});
      indexes[kByNameCity] = Index("ByNameCity", {kFindLocateName, kCity});
      indexes[kFindLocateByQtyDown] = Index("ByQtyDown", {kFindLocateQty});
      // The direction is set twice, for the index and for its key field. The field flags count
      // from 0 by place in the key, not by field number, so entry 0 is Qty although Qty is field
      // 4.
      indexes[kFindLocateByQtyDown].KeyDescending = true;
      indexes[kFindLocateByQtyDown].KeyDescendingFields[0] = true;
      indexes[kByTagCI] = Index("ByTagCI", {kTag});
      // No other index covers Tag. A case-sensitive Locate on Tag therefore has no index to use
      // and must scan, and several cases below depend on that.
      indexes[kByTagCI].KeyCaseInsensitive = true;
      indexes[kByCityName] = Index("ByCityName", {kCity, kFindLocateName});
      creator.CreateTable(0, 1, 0, false, "", "", page_size, 512, 0, nullptr, {}, {}, false, fields, 5, indexes,
                          false);
      // The creator held the table exclusively, so it has to be gone before cursor_ opens the same
      // table.
      creator.Destroy();
    }
    cursor_ = &rig_.Cursor("parts");
    cursor_->SetExclusive(exclusive);
    cursor_->OpenCursor();
  }

  // Writes the rows in order (RecordIDs 1, 2, ...) and keeps the oracle's copy of them.
  void Fill(const std::vector<FindLocateRow>& rows) {
    engine_testing::RecordWriter writer(*cursor_);
    std::ostringstream input;
    const auto text = [](const std::optional<std::string>& v) { return v ? *v : std::string("\\N"); };
    for (const FindLocateRow& row : rows) {
      // Write returns the record number, the slot in the table, which is not the RecordID. The
      // record is read back from that slot to learn the RecordID it was given.
      const int32_t number = writer.Write(Record(row));
      std::vector<uint8_t> written = NewBuffer();
      // A failed assertion leaves Fill only, not the calling test, and then rows_input_ keeps its
      // former text and the cursor is not refreshed.
      ASSERT_TRUE(cursor_->ReadRecord(number, false, false, kReadDirectionNone, written.data()));
      const int32_t rid = TZODAVECursor::GetRecordID(written.data());
      // The vector grows to rid + 1 entries and does not shrink, whatever order the RecordIDs come
      // in. Entry 0 stays 0 because RecordIDs start at 1: after the eight known rows it has nine
      // entries.
      number_of_rid_.resize(std::max<size_t>(number_of_rid_.size(), static_cast<size_t>(rid) + 1), 0);
      number_of_rid_[static_cast<size_t>(rid)] = number;
      // The oracle script splits each line at the bars and reads \N as null, so a value must hold
      // neither a bar nor a line break. Row 5 of the known rows becomes 5|c05|bert|bonn|\N|RED.
      input << rid << '|' << text(row.code) << '|' << text(row.name) << '|' << text(row.city) << '|'
            << (row.qty ? std::to_string(*row.qty) : std::string("\\N")) << '|' << text(row.tag) << '\n';
    }
    // The refresh follows the whole batch and precedes every search, so that the cursor's count
    // and position are worked out with the new rows present.
    cursor_->ForceRefresh();
    rows_input_ = input.str();
  }

  // Zeroed bytes matter here: a field that is not put into the buffer reads as null, and the
  // RecordID is 0.
  std::vector<uint8_t> NewBuffer() const { return std::vector<uint8_t>(static_cast<size_t>(cursor_->RecordSize()), 0); }

  // A record buffer holding the row's values.
  std::vector<uint8_t> Record(const FindLocateRow& row) const {
    std::vector<uint8_t> record = NewBuffer();
    const auto put_text = [&](uint16_t field, const std::optional<std::string>& value) {
      // A null is left as the zero bytes of the new buffer. Putting an empty text instead would be
      // a different request to PutField.
      if (!value) return;
      // The zeroed 64 bytes leave a terminating zero behind the text, so a value can have at most
      // 63 bytes. Only the text is copied here; fitting it to the field's length is left to
      // PutField.
      std::vector<uint8_t> bytes(64, 0);
      std::memcpy(bytes.data(), value->data(), value->size());
      cursor_->PutField(field, record.data(), bytes.data());
    };
    put_text(kFindLocateCode, row.code);
    put_text(kFindLocateName, row.name);
    put_text(kCity, row.city);
    if (row.qty) {
      // The integer goes in as its four bytes in the machine's own order, the form PutField is
      // given for an integer field.
      uint8_t bytes[4];
      std::memcpy(bytes, &*row.qty, sizeof(bytes));
      cursor_->PutField(kFindLocateQty, record.data(), bytes);
    }
    put_text(kTag, row.tag);
    return record;
  }

  // The RecordID of the record the cursor stands on; 0 when it stands nowhere.
  int32_t PositionRid() {
    // The read takes no lock, and a result other than 0 is turned into 0. That cannot be mistaken
    // for a record, since RecordIDs start at 1.
    std::vector<uint8_t> buffer = NewBuffer();
    if (cursor_->GetCurrentRecord(buffer.data(), false) != 0) return 0;
    return TZODAVECursor::GetRecordID(buffer.data());
  }

  // The filters the cursor holds.
  int32_t FilterCount() const {
    // The walk starts from handle 0 and a null object, and NextObject advances both until it
    // returns false. A Locate that scans adds a filter for the time of the search, and this count
    // shows whether it was taken away.
    int32_t count = 0;
    int32_t handle = 0;
    TZODAVEHandleObject* filter = nullptr;
    while (cursor_->FilterHandles().NextObject(handle, filter)) ++count;
    return count;
  }

  // sqlite3's answers, one per query (0 for no row).
  std::vector<int32_t> Oracle(const std::vector<std::string>& queries) {
    // All queries go to one Python process in one input, with the rows first and the dividing line
    // after them. The script splits at that line, so it may occur only once.
    std::string input = rows_input_ + "---\n";
    for (const std::string& query : queries) input += query + "\n";
    const test_support::PythonResult result = test_support::RunPython({.script = kOracle, .input = input});
    EXPECT_TRUE(test_support::PythonSucceeded(result));
    std::vector<int32_t> answers;
    std::istringstream out(result.out);
    std::string line;
    while (std::getline(out, line)) answers.push_back(line.empty() ? 0 : std::stoi(line));
    // If the script stopped early, the missing answers become -1, unlike 0 for a query without a
    // row. The caller asserts that an answer is not negative, so a failed run is not taken for an
    // empty result.
    answers.resize(queries.size(), -1);
    return answers;
  }

  CursorRig rig_;
  TZODAVECursor* cursor_ = nullptr;
  // Physical order is checked through this map, since the cursor reports the slot it stands on and
  // the cases name RecordIDs.
  std::vector<int32_t> number_of_rid_;  // Record number of each RecordID.
  // Fill replaces this text as a whole, so the oracle knows the rows of the last Fill only.
  std::string rows_input_;
};

// The known rows: RecordIDs 1 .. 8 in this order.
//   ByNameCity order: anna/berlin 1, anna/bonn 2, anna/bonn 7, anna/bremen 3, bert/aachen 4, bert/bonn 5,
//                     carl/celle 6, dora/dresden 8
//   ByName order:     anna 1 2 3 7, bert 4 5, carl 6, dora 8
//   ByQtyDown order:  12 (8), 9 (4), 7 (2), 5 (1), 5 (3), 2 (6), 1 (7), null (5)
//   ByTagCI order:    null (6), BLUE 3 7, GREEN 4 8, RED 1 2 5
//   ByCityName order: aachen 4, berlin 1, bonn/anna 2 7, bonn/bert 5, bremen 3, celle 6, dresden 8
const std::vector<FindLocateRow>& KnownRows() {
  // The row at position i has RecordID i + 1, which InRange uses to look rows up. The codes skip
  // c08 on purpose for the searches: a missing key then has a neighbour on both sides, c07 and
  // c09, the latter with RecordID 8.
  static const std::vector<FindLocateRow> rows{
      {"c01", "anna", "berlin", 5, "Red"},   {"c02", "anna", "bonn", 7, "red"},
      {"c03", "anna", "bremen", 5, "Blue"},  {"c04", "bert", "aachen", 9, "green"},
      {"c05", "bert", "bonn", std::nullopt, "RED"}, {"c06", "carl", "celle", 2, std::nullopt},
      {"c07", "anna", "bonn", 1, "blue"},    {"c09", "dora", "dresden", 12, "Green"}};
  return rows;
}

// The RecordIDs of the known rows in each order.
std::vector<int32_t> OrderOf(uint8_t index) {
  // These are the orders of the whole table, without a range. Equal keys stand in RecordID order
  // even in the descending index, where the two quantities of 5 give 1 and then 3. Nulls come
  // first in an ascending index and last in the descending one.
  switch (index) {
    case kFindLocateByName:
      return {1, 2, 3, 7, 4, 5, 6, 8};
    case kByNameCity:
      return {1, 2, 7, 3, 4, 5, 6, 8};
    case kFindLocateByQtyDown:
      return {8, 4, 2, 1, 3, 6, 7, 5};
    case kByTagCI:
      return {6, 3, 7, 4, 8, 1, 2, 5};
    case kByCityName:
      return {4, 1, 2, 7, 5, 3, 6, 8};
    default:  // The primary index (codes in RecordID order) and physical order.
      return {1, 2, 3, 4, 5, 6, 7, 8};
  }
}

// The three forms of Find differ in their input: a record buffer, a key built beforehand with
// GetKeyValues, or a null pointer. The operation also decides which checks on the result buffer
// apply.
enum class FindLocateOp : uint8_t { kFind, kFindKeyProvided, kFindNullBuffer, kCompareFind, kExactFind, kLocate };

// It differs from every RecordID and from 0, which is a real expectation, namely that the cursor
// stands on no record.
constexpr int32_t kUntouched = -1;  // Expected position: where the cursor stood before the call.

// The entries of kCases are positional, and several neighbouring members are integers or booleans
// that convert into each other. A member added in the middle would shift values without a compile
// error in every case, so additions need all entries gone through.
struct SearchCase {
  const char* name;
  uint8_t active;                  // The active index (kPhysical: physical order).
  // Both ends are given together, because the end is read whenever the beginning is set. On the
  // descending index the beginning is the larger value: Qty(9) to Qty(2).
  std::optional<FindLocateRow> range_begin;  // A range on the active index over its first field.
  std::optional<FindLocateRow> range_end;
  FindLocateOp op;
  FindLocateRow probe;
  // The count says how many leading key fields are compared whole. With 0 and no partial length
  // the whole key is compared; with 0 and a partial length only a prefix of the first field is.
  int32_t field_count;             // Find / CompareFind: SearchFieldCount.
  // The length applies to the field after the whole ones in Find, and to the last listed field in
  // Locate. For anna and brzz with one whole field and length 2, the search is for anna followed
  // by br.
  uint16_t partial_length;         // Find: PartialLength; Locate: LastPartialLength.
  bool soft;
  // The order of the fields counts when an index is chosen: Name then City fits a different index
  // from City then Name.
  std::vector<uint16_t> fields;    // Locate.
  bool case_insensitive;           // Locate.
  uint16_t error;                  // The engine error expected, else 0.
  bool result;
  int32_t rid;                     // RecordID of the position afterwards; 0 nowhere; kUntouched.
};

const FindLocateRow kNone{};

// Whether a known row lies inside the case's range (on the active index's first field).
bool InRange(const SearchCase& c, int32_t rid) {
  // Without a range every RecordID is inside, so the caller can filter the order in all cases
  // alike.
  if (!c.range_begin) return true;
  const FindLocateRow& row = KnownRows().at(static_cast<size_t>(rid - 1));
  // In a descending order the range begins at the high value, so the comparisons are turned round.
  // Qty 9 to 2 holds RecordIDs 4, 2, 1, 3 and 6; the 12 lies above, the 1 below, and the null is
  // outside.
  if (c.active == kFindLocateByQtyDown) return row.qty && *row.qty <= *c.range_begin->qty && *row.qty >= *c.range_end->qty;
  // All other ranges in the table are on indexes that start with Name. A case with a range on the
  // primary, Tag or City index would need its own branch here.
  return row.name && *row.name >= *c.range_begin->name && *row.name <= *c.range_end->name;
}


FindLocateRow NameCity(const char* name, const char* city) { return {std::nullopt, name, city, std::nullopt, std::nullopt}; }
FindLocateRow Name(const char* name) { return {std::nullopt, name, std::nullopt, std::nullopt, std::nullopt}; }
FindLocateRow Code(const char* code) { return {code, std::nullopt, std::nullopt, std::nullopt, std::nullopt}; }
FindLocateRow Qty(int32_t qty) { return {std::nullopt, std::nullopt, std::nullopt, qty, std::nullopt}; }
FindLocateRow City(const char* city) { return {std::nullopt, std::nullopt, city, std::nullopt, std::nullopt}; }
FindLocateRow Tag(const char* tag) { return {std::nullopt, std::nullopt, std::nullopt, std::nullopt, tag}; }

// Traces on the known rows show how to work out an entry. Searching anna and bu with two partial
// characters matches no city of anna, and the next key is bert/aachen, so the result is false at
// RecordID 4. Locating anna under the range Qty 9 to 2 walks 4, 2, 1, 3, 6 and stops at 2,
// although RecordID 1 is also an anna. Each name must describe its entry, since it is what a
// failure prints.
const SearchCase kCases[] = {
    // Find.
    {"a whole key of an index that is not unique reaches the lowest RecordID", kByNameCity, {}, {}, FindLocateOp::kFind,
     NameCity("anna", "bonn"), 0, 0, false, {}, false, 0, true, 2},
    {"one field and two characters of the next", kByNameCity, {}, {}, FindLocateOp::kFind, NameCity("anna", "brzz"), 1, 2,
     false, {}, false, 0, true, 3},
    {"one field and two characters, no such record: the next one, false", kByNameCity, {}, {}, FindLocateOp::kFind,
     NameCity("anna", "bu"), 1, 2, false, {}, false, 0, false, 4},
    {"a partial length longer than the field is the whole field", kByNameCity, {}, {}, FindLocateOp::kFind,
     NameCity("anna", "bonn"), 1, 400, false, {}, false, 0, true, 2},
    {"only a partial length: a prefix of the first field", kByNameCity, {}, {}, FindLocateOp::kFind, Name("bexx"), 0, 2,
     false, {}, false, 0, true, 4},
    {"soft seek beyond the last key: the last record, false", kByNameCity, {}, {}, FindLocateOp::kFind, NameCity("zed", "a"),
     0, 0, true, {}, false, 0, false, 8},
    {"soft seek beyond the last key of a range: its last record", kFindLocateByName, Name("anna"), Name("bert"), FindLocateOp::kFind,
     Name("carl"), 0, 0, true, {}, false, 0, false, 5},
    {"soft seek below a range: its first record", kFindLocateByName, Name("bert"), Name("carl"), FindLocateOp::kFind, Name("anna"), 0,
     0, true, {}, false, 0, false, 4},
    {"a key inside a range", kFindLocateByName, Name("bert"), Name("carl"), FindLocateOp::kFind, Name("carl"), 0, 0, false, {}, false,
     0, true, 6},
    {"an empty range: nowhere, false", kFindLocateByName, Name("eve"), Name("eve"), FindLocateOp::kFind, Name("eve"), 0, 0, true, {},
     false, 0, false, 0},
    {"a unique whole key", kFindLocatePrimary, {}, {}, FindLocateOp::kFind, Code("c04"), 0, 0, false, {}, false, 0, true, 4},
    {"a unique whole key missing, soft: the next key", kFindLocatePrimary, {}, {}, FindLocateOp::kFind, Code("c08"), 0, 0, true, {},
     false, 0, false, 8},
    {"a unique whole key missing, not soft: the position stays", kFindLocatePrimary, {}, {}, FindLocateOp::kFind, Code("c08"), 0, 0,
     false, {}, false, 0, false, kUntouched},
    {"a prefix of a unique key by one field's characters", kFindLocatePrimary, {}, {}, FindLocateOp::kFind, Code("c0"), 0, 2, false, {},
     false, 0, true, 1},
    {"a descending index: the equal key with the lowest RecordID", kFindLocateByQtyDown, {}, {}, FindLocateOp::kFind, Qty(5), 0, 0,
     false, {}, false, 0, true, 1},
    {"a descending index: the next key below", kFindLocateByQtyDown, {}, {}, FindLocateOp::kFindKeyProvided, Qty(6), 0, 0, true, {},
     false, 0, false, 1},
    {"a case-insensitive index finds any case", kByTagCI, {}, {}, FindLocateOp::kFind, Tag("rED"), 0, 0, false, {}, false, 0,
     true, 1},
    {"a null buffer leaves the cursor", kByNameCity, {}, {}, FindLocateOp::kFindNullBuffer, kNone, 0, 0, true, {}, false, 0,
     false, kUntouched},
    {"physical order has no key to find", kPhysical, {}, {}, FindLocateOp::kFind, Code("c04"), 0, 0, true, {}, false, 0,
     false, kUntouched},
    // CompareFind.
    {"compare: an equal first field", kByNameCity, {}, {}, FindLocateOp::kCompareFind, Name("bert"), 1, 0, false, {}, false,
     0, true, 4},
    {"compare: every key below the search key: the last record, true", kByNameCity, {}, {}, FindLocateOp::kCompareFind,
     Name("zed"), 1, 0, false, {}, false, 0, true, 8},
    {"compare: every key of a range below: its last record, true", kByNameCity, Name("anna"), Name("bert"),
     FindLocateOp::kCompareFind, Name("bob"), 1, 0, false, {}, false, 0, true, 5},
    {"compare: the next key beyond the search key: false", kByNameCity, {}, {}, FindLocateOp::kCompareFind, Name("bob"), 1, 0,
     false, {}, false, 0, false, 6},
    {"compare: a whole unique key", kFindLocatePrimary, {}, {}, FindLocateOp::kCompareFind, Code("c05"), 0, 0, false, {}, false, 0, true,
     5},
    {"compare: a whole unique key missing", kFindLocatePrimary, {}, {}, FindLocateOp::kCompareFind, Code("c055"), 0, 0, false, {}, false,
     0, false, 6},
    // ExactFind.
    {"exact: a unique key", kFindLocatePrimary, {}, {}, FindLocateOp::kExactFind, Code("c06"), 0, 0, false, {}, false, 0, true, 6},
    {"exact: a missing key leaves the cursor", kFindLocatePrimary, {}, {}, FindLocateOp::kExactFind, Code("c08"), 0, 0, false, {},
     false, 0, false, kUntouched},
    {"exact: outside the range all the same", kFindLocateByName, Name("anna"), Name("anna"), FindLocateOp::kExactFind, Name("dora"), 0,
     0, false, {}, false, 0, true, 8},
    // Locate.
    {"locate (Name, City) through its index, on the record in the primary order", kFindLocatePrimary, {}, {}, FindLocateOp::kLocate,
     NameCity("anna", "bonn"), 0, 0, false, {kFindLocateName, kCity}, false, 0, true, 2},
    {"locate (City) through (City, Name)", kFindLocateByName, {}, {}, FindLocateOp::kLocate, City("bonn"), 0, 0, false, {kCity}, false,
     0, true, 2},
    {"locate with a partial last field", kFindLocatePrimary, {}, {}, FindLocateOp::kLocate, NameCity("anna", "brxx"), 0, 2, false,
     {kFindLocateName, kCity}, false, 0, true, 3},
    {"locate with a partial last field, none: false", kFindLocatePrimary, {}, {}, FindLocateOp::kLocate, NameCity("anna", "bx"), 0, 2,
     false, {kFindLocateName, kCity}, false, 0, false, 4},
    {"locate a missing value: false, on the record the search reached", kFindLocateByQtyDown, {}, {}, FindLocateOp::kLocate,
     NameCity("bert", "c"), 0, 0, false, {kFindLocateName, kCity}, false, 0, false, 6},
    {"locate (Qty) through the descending index", kFindLocateByName, {}, {}, FindLocateOp::kLocate, Qty(7), 0, 0, false, {kFindLocateQty}, false,
     0, true, 2},
    {"locate case-insensitive through the case-insensitive index", kFindLocatePrimary, {}, {}, FindLocateOp::kLocate, Tag("gREEN"), 0,
     0, false, {kTag}, true, 0, true, 4},
    {"locate in physical order stands on the record's slot", kPhysical, {}, {}, FindLocateOp::kLocate, Name("carl"), 0, 0,
     false, {kFindLocateName}, false, 0, true, 6},
    {"locate inside a range on the index used", kFindLocateByName, Name("anna"), Name("bert"), FindLocateOp::kLocate, Name("bert"), 0,
     0, false, {kFindLocateName}, false, 0, true, 4},
    {"locate (City, Qty): no index fits, a scan; a NULL equals a NULL", kFindLocatePrimary, {}, {}, FindLocateOp::kLocate, City("bonn"),
     0, 0, false, {kCity, kFindLocateQty}, false, 0, true, 5},
    {"locate (Name) while a range is set on another index: a scan, the first in the range's order", kFindLocateByQtyDown,
     Qty(9), Qty(2), FindLocateOp::kLocate, Name("anna"), 0, 0, false, {kFindLocateName}, false, 0, true, 2},
    {"locate case-sensitive on a case-insensitive index only: a scan, the exact case", kFindLocatePrimary, {}, {}, FindLocateOp::kLocate,
     Tag("Red"), 0, 0, false, {kTag}, false, 0, true, 1},
    {"scan (City, Qty) with values", kFindLocateByName, {}, {}, FindLocateOp::kLocate, {{}, {}, "bonn", 1, {}}, 0, 0, false,
     {kCity, kFindLocateQty}, false, 0, true, 7},
    {"scan that finds nothing leaves the cursor where it was", kFindLocateByName, {}, {}, FindLocateOp::kLocate, {{}, {}, "bonn", 99, {}},
     0, 0, false, {kCity, kFindLocateQty}, false, 0, false, kUntouched},
    {"scan (Name) outside the range of another index: nothing", kFindLocateByQtyDown, Qty(9), Qty(2), FindLocateOp::kLocate,
     Name("dora"), 0, 0, false, {kFindLocateName}, false, 0, false, kUntouched},
    {"scan case-sensitive: another case is no match", kFindLocatePrimary, {}, {}, FindLocateOp::kLocate, Tag("rEd"), 0, 0, false, {kTag},
     false, 0, false, kUntouched},
    {"scan (Tag, City) case-insensitive with a partial City", kFindLocatePrimary, {}, {}, FindLocateOp::kLocate,
     {{}, {}, "boxx", {}, "rED"}, 0, 2, false, {kTag, kCity}, true, 0, true, 2},
    {"scan (Tag, City) in physical order", kPhysical, {}, {}, FindLocateOp::kLocate, {{}, {}, "aachen", {}, "green"}, 0, 0,
     false, {kTag, kCity}, false, 0, true, 4},
    {"locate without fields", kFindLocatePrimary, {}, {}, FindLocateOp::kLocate, Name("anna"), 0, 0, false, {}, false, 0, false,
     kUntouched},
};

TEST_F(FindLocateTest, SearchEdgeCases) {
  CreateAndOpen(4096);
  Fill(KnownRows());
  for (const SearchCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // The index comes first because a range belongs to the active index. ResetRange then clears
    // what the preceding case may have set, so that a case without a range searches the whole
    // order.
    cursor_->SetIndexPos(c.active);
    cursor_->ResetRange();
    if (c.range_begin) {
      // The range ends are ordinary records, and the first argument of SetRange says so. The count
      // of 1 limits both to the first key field, so Name ranges work on the (Name, City) index as
      // well.
      const std::vector<uint8_t> begin = Record(*c.range_begin);
      const std::vector<uint8_t> end = Record(*c.range_end);
      cursor_->SetRange(false, begin.data(), 1, end.data(), 1);
    }
    // Start on the second record of the order, so that a position left alone shows.
    cursor_->SetToBegin();
    // From the beginning the first call reaches the first record and the second call the one after
    // it. On ByQtyDown that is RecordID 4, and in an empty range no record is reached and the
    // position noted is 0.
    cursor_->GetNextRecord(nullptr);
    cursor_->GetNextRecord(nullptr);
    const int32_t before = PositionRid();
    const std::vector<uint8_t> probe = Record(c.probe);
    std::vector<uint8_t> found = NewBuffer();
    // The fill makes an untouched buffer recognisable. With zeros, a buffer that was left alone
    // would look like one that had been cleared.
    std::fill(found.begin(), found.end(), uint8_t{0xEE});
    // Starting from the opposite of the expected result means that a search which never assigns
    // it, for instance because it raised an error, cannot pass by chance.
    bool result = !c.result;
    const uint16_t error = EngineErrorOf([&] {
      switch (c.op) {
        case FindLocateOp::kFind:
          result = cursor_->Find(false, probe.data(), c.field_count, c.soft, c.partial_length, found.data());
          break;
        case FindLocateOp::kFindKeyProvided: {
          // The key is built from the active index, so SetIndexPos must have run. Handing over a
          // finished key has to reach the same record as a record buffer would: for Qty 6 in the
          // descending index the next key is 5, and its lowest RecordID is 1.
          TZODAVEKeyBuffer key{};
          cursor_->GetKeyValues(probe.data(), key.data());
          result = cursor_->Find(true, key.data(), c.field_count, c.soft, c.partial_length, found.data());
          break;
        }
        case FindLocateOp::kFindNullBuffer:
          // The counts are fixed here because a null pointer gives no values for them to apply to.
          result = cursor_->Find(false, nullptr, 0, c.soft, 0, found.data());
          break;
        case FindLocateOp::kCompareFind:
          result = cursor_->CompareFind(probe.data(), c.field_count);
          break;
        case FindLocateOp::kExactFind:
          result = cursor_->ExactFind(probe.data(), found.data());
          break;
        case FindLocateOp::kLocate: {
          // The array has a fixed size and starts zeroed; the number of fields in use goes to
          // Locate separately. The case without fields passes a count of 0 and must find nothing.
          TZODAVEKeyFields fields{};
          std::copy(c.fields.begin(), c.fields.end(), fields.begin());
          result = cursor_->Locate(static_cast<uint16_t>(c.fields.size()), fields, probe.data(), c.case_insensitive,
                                   c.partial_length, found.data());
          break;
        }
      }
    });
    EXPECT_EQ(error, c.error);
    // Locate may search through another index than the active one. The switch has to be undone
    // whether or not a record was found.
    EXPECT_EQ(cursor_->IndexPos(), c.active);
    // A page still borrowed after a search would stay pinned for the rest of the cursor's life, so
    // this is checked after every case, failing ones included.
    EXPECT_EQ(cursor_->BorrowedPages(), 0);
    EXPECT_EQ(FilterCount(), 0);  // A scan's filter is gone.
    // Physical order is left out, as a cursor in that order works from a set of slots even when no
    // filter was added.
    if (c.active != kPhysical) { EXPECT_FALSE(cursor_->FiltersInEffect()); }
    if (c.error != 0) {
      EXPECT_EQ(PositionRid(), before);
      continue;
    }
    EXPECT_EQ(result, c.result);
    const int32_t want = c.rid == kUntouched ? before : c.rid;
    EXPECT_EQ(PositionRid(), want);
    if (want == 0) {
      // Standing nowhere is expressed by both flags together. One flag alone would mean the cursor
      // is at one end of a set that has records.
      EXPECT_TRUE(cursor_->IsBOF() && cursor_->IsEOF());
    } else {
      EXPECT_FALSE(cursor_->IsBOF() || cursor_->IsEOF());
      if (c.active == kPhysical) {
        // The slot is checked as well as the RecordID, because in physical order the slot is the
        // position.
        EXPECT_EQ(cursor_->PhysicalRecordNumber(), number_of_rid_.at(static_cast<size_t>(want)));
      }
    }
    // The record found is handed over: by Find always, by ExactFind and Locate when found.
    const bool handed = (c.op == FindLocateOp::kFind || c.op == FindLocateOp::kFindKeyProvided) ? c.rid != kUntouched
                                                                            : c.op != FindLocateOp::kCompareFind && c.result;
    // Find hands over a record even when its result is false, as long as it moved. In the empty
    // range the expected RecordID is 0, so the buffer must not keep its fill there.
    if (handed) { EXPECT_EQ(TZODAVECursor::GetRecordID(found.data()), want); }
    // A null buffer and a failed ExactFind or Locate must leave the caller's buffer alone. A Find
    // that stays put is in neither check, so what it leaves in the buffer is not fixed by this
    // test.
    if (c.op == FindLocateOp::kFindNullBuffer || (!c.result && (c.op == FindLocateOp::kExactFind || c.op == FindLocateOp::kLocate))) {
      EXPECT_EQ(found[0], 0xEE);  // Not written.
    }
    if (want > 0) {
      // The position is one of the active order: its ordinal, and the next record of that order.
      std::vector<int32_t> order;
      // Cutting the full order down to the range gives the ordinals the cursor counts. With Name
      // from bert to carl the order is 4, 5, 6, so a search for carl must report record number 3.
      for (const int32_t rid : OrderOf(c.active)) {
        if (InRange(c, rid)) order.push_back(rid);
      }
      const auto at = std::find(order.begin(), order.end(), want);
      if (at != order.end()) {
        // ExactFind keeps the ordinal it had (it ignores the range too).
        if (c.active != kPhysical && c.op != FindLocateOp::kExactFind) {
          EXPECT_EQ(cursor_->RecordNumber(), static_cast<int32_t>(at - order.begin()) + 1);
        }
        std::vector<uint8_t> next = NewBuffer();
        if (at + 1 != order.end()) {
          // Reading on moves the cursor, so this comes after all checks of the position. It shows
          // that the search left the cursor ready to continue in the active order, not merely
          // holding the right record.
          ASSERT_EQ(cursor_->GetNextRecord(next.data()), 0);
          EXPECT_EQ(TZODAVECursor::GetRecordID(next.data()), *(at + 1));
        } else {
          // On the last record of the range the next read must report the end, even if the index
          // has more keys beyond the range.
          EXPECT_EQ(cursor_->GetNextRecord(next.data()), ZODAVE_EOF);
        }
      } else {
        // Dora searched exactly while the range holds only anna is the case that ends here. An
        // operation that kept to the range would have stopped inside it or found nothing.
        EXPECT_EQ(c.op, FindLocateOp::kExactFind) << "only ExactFind reaches a record outside the range";
      }
    }
  }
}

TEST_F(FindLocateTest, ExactFindIgnoresTheRecordIDOfAnIndexNotUnique) {
  CreateAndOpen(4096);
  Fill(KnownRows());
  cursor_->SetIndexPos(kByNameCity);
  std::vector<uint8_t> probe = Record(NameCity("anna", "bonn"));
  // No row has RecordID 999. If ExactFind compared it along with the key values, the search would
  // find nothing, although two records have this name and city.
  TZODAVECursor::PutRecordID(probe.data(), 999);
  std::vector<uint8_t> found = NewBuffer();
  ASSERT_TRUE(cursor_->ExactFind(probe.data(), found.data()));
  const int32_t rid = TZODAVECursor::GetRecordID(found.data());
  // RecordIDs 2 and 7 share the key, and ExactFind promises neither of them in particular. The
  // check accepts both, while the Find below must reach the lower one.
  EXPECT_TRUE(rid == 2 || rid == 7) << rid;
  EXPECT_EQ(PositionRid(), rid);
  // The same through Find: the key's own RecordID never takes part either.
  EXPECT_TRUE(cursor_->Find(false, probe.data(), 0, false, 0, found.data()));
  EXPECT_EQ(TZODAVECursor::GetRecordID(found.data()), 2);
}

TEST_F(FindLocateTest, AnEmptyTableFindsNothing) {
  CreateAndOpen(4096);
  // Filling with no rows still refreshes the cursor, so the searches start from the state an
  // ordinary table would have.
  Fill({});
  const std::vector<uint8_t> probe = Record(NameCity("anna", "bonn"));
  std::vector<uint8_t> found = NewBuffer();
  // A whole-key search in the unique index and one in an index with duplicates are both tried, as
  // the cases above expect them to behave differently on a missing key.
  for (const uint8_t index : {kFindLocatePrimary, kByNameCity}) {
    SCOPED_TRACE(static_cast<int>(index));
    cursor_->SetIndexPos(index);
    // Even a soft search has no neighbour to settle on here, so the cursor ends at both the
    // beginning and the end.
    EXPECT_FALSE(cursor_->Find(false, probe.data(), 0, true, 0, found.data()));
    EXPECT_TRUE(cursor_->IsBOF() && cursor_->IsEOF());
    // In a filled table CompareFind is true when all keys are below the search key. Without any
    // key there is no last record to stand on, and the result is false.
    EXPECT_FALSE(cursor_->CompareFind(probe.data(), 1));
    EXPECT_FALSE(cursor_->ExactFind(probe.data(), found.data()));
    TZODAVEKeyFields fields{kFindLocateName};
    EXPECT_FALSE(cursor_->Locate(1, fields, probe.data(), false, 0, found.data()));
    EXPECT_TRUE(cursor_->IsBOF() && cursor_->IsEOF());
    EXPECT_EQ(cursor_->BorrowedPages(), 0);
  }
}

TEST_F(FindLocateTest, SharedSearchesSeeAnotherWriterAndGiveBackTheirReadLock) {
  // Strict change detection: every search holds the table's read lock while it runs.
  rig_.session.strict_change_detection = true;
  // Shared opening is needed for the second writer. The setting of strict change detection is made
  // before this, so that it is in force when the table is opened.
  CreateAndOpen(4096, /*exclusive=*/false);
  Fill(KnownRows());
  // A manager of its own on the same directory makes the writer a separate user of the table,
  // whose appends cursor_ does not learn of directly.
  TZODAVEDatabaseManager other(rig_.session, rig_.dir.path(), "shop");
  TZODAVECursor& writer = TZODAVECursor::Create(other);
  writer.SetTableName("parts");
  writer.OpenCursor();
  // The row becomes RecordID 9 after the eight known ones. cursor_ is not refreshed by hand
  // afterwards, so the searches must notice the change themselves.
  engine_testing::RecordWriter(writer).Write(Record({"c10", "erik", "essen", 3, "Red"}));

  TZODAVEKeyFields fields{kFindLocateName};
  const std::vector<uint8_t> probe = Record(Name("erik"));
  std::vector<uint8_t> found = NewBuffer();
  struct Case {
    const char* name;
    uint8_t active;
    std::function<bool()> search;
    uint16_t error;
    bool found;  // Without an error: the new record found.
  };
  const Case cases[] = {
      {"Find", kFindLocateByName, [&] { return cursor_->Find(false, probe.data(), 0, false, 0, found.data()); }, 0, true},
      {"Locate through another index", kFindLocatePrimary,
       [&] { return cursor_->Locate(1, fields, probe.data(), false, 0, found.data()); }, 0, true},
      {"a Locate in physical order", kPhysical,
       [&] { return cursor_->Locate(1, fields, probe.data(), false, 0, found.data()); }, 0, true},
      {"a Locate by scan that finds nothing (its Qty is 3, not NULL)", kFindLocatePrimary,
       [&] {
         // No index starts with Qty and goes on with Name, so this is a scan. The probe gives a
         // name only and its Qty is null, which would match a null Qty but not the 3 stored.
         TZODAVEKeyFields no_index{kFindLocateQty, kFindLocateName};
         return cursor_->Locate(2, no_index, probe.data(), false, 0, found.data());
       },
       0, false},
      {"a Locate that fails: no such field", kFindLocatePrimary,
       [&] {
         // Field 99 does not exist, so the search ends in an error. It is here for the lock: an
         // early way out must give it back like a normal return.
         TZODAVEKeyFields unknown{kFindLocateName, 99};
         return cursor_->Locate(2, unknown, probe.data(), false, 0, found.data());
       },
       ZODAVE_OUTOFRANGE, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cursor_->SetIndexPos(c.active);
    // The calls are counted from just before the search, after SetIndexPos, so locks taken by
    // switching the index are not credited to the search.
    const int locks = rig_.fault.CallCount(TZODAVEOSCall::kLock);
    const int unlocks = rig_.fault.CallCount(TZODAVEOSCall::kUnlock);
    bool result = false;
    EXPECT_EQ(EngineErrorOf([&] { result = c.search(); }), c.error);
    // At least one lock must be taken, otherwise the equal counts below would also hold for a
    // search that does not lock at all.
    EXPECT_GT(rig_.fault.CallCount(TZODAVEOSCall::kLock), locks);
    EXPECT_EQ(rig_.fault.CallCount(TZODAVEOSCall::kLock) - locks,
              rig_.fault.CallCount(TZODAVEOSCall::kUnlock) - unlocks);
    if (c.error == 0 && c.found) {
      EXPECT_TRUE(result);
      // RecordID 9 proves two things at once: the search saw the other writer's record, and the
      // position follows it in the active order, even when the search went through another index.
      EXPECT_EQ(PositionRid(), 9);
      EXPECT_EQ(TZODAVECursor::GetRecordID(found.data()), 9);
    } else if (c.error == 0) {
      EXPECT_FALSE(result);
    }
  }
  // The cursor is destroyed while its database manager still exists; the manager goes when the
  // test returns.
  writer.Destroy();
}

TEST_F(FindLocateTest, APartialLengthEndsOnACharacterBoundary) {
  CreateAndOpen(4096);
  // "\xC3\xB6" is o with diaeresis, "\xC3\xBC" u with diaeresis: two bytes each.
  Fill({{"c01", "jo", "a", 1, {}}, {"c02", "j\xC3\xB6rg", "a", 2, {}}, {"c03", "j\xC3\xBCrgen", "a", 3, {}}});
  struct Case {
    const char* name;
    const char* probe;
    uint16_t partial_length;
    bool result;
    int32_t rid;
  };
  // The texts are UTF-8. Two bytes of the first probe would cut its second character in half, so
  // only j is compared; all three names match and the first, jo, is reached. Three bytes include
  // the character and reach RecordID 2. In the last case the whole probe sorts after every name,
  // since x comes after r, so the result is false on the last record.
  const Case cases[] = {
      {"two bytes end inside the second character: one is compared", "j\xC3\xB6", 2, true, 1},
      {"three bytes end after it", "j\xC3\xB6", 3, true, 2},
      {"the other character", "j\xC3\xBCx", 3, true, 3},
      {"the whole text and one byte more", "j\xC3\xBCrgen", 8, true, 3},
      {"no such prefix", "j\xC3\xBCx", 4, false, 3},
  };
  cursor_->SetIndexPos(kFindLocateByName);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> probe = Record(Name(c.probe));
    // No record buffer is passed, which both searches accept; only the result and the position
    // matter here.
    EXPECT_EQ(cursor_->Find(false, probe.data(), 0, false, c.partial_length, nullptr), c.result);
    EXPECT_EQ(PositionRid(), c.rid);
    TZODAVEKeyFields fields{kFindLocateName};
    // With the primary index active Locate has to go through ByName itself, so the same cut at a
    // character boundary is tested on its path too.
    cursor_->SetIndexPos(kFindLocatePrimary);
    EXPECT_EQ(cursor_->Locate(1, fields, probe.data(), false, c.partial_length, nullptr), c.result);
    // After a miss only the results are compared, and the position is left open.
    if (c.result) { EXPECT_EQ(PositionRid(), c.rid); }
    cursor_->SetIndexPos(kFindLocateByName);
  }
}

// ----- Random searches against sqlite3 -----

// A random text of 1 .. max_length letters of a small alphabet, so that prefixes and duplicates are common.
std::string RandomText(std::mt19937& random, int max_length, const char* alphabet) {
  // Every length from 1 to the maximum is equally likely, so short texts are frequent. Three
  // letters give only 3 + 9 + 27 = 39 names of up to three letters, and 450 rows must therefore
  // repeat many.
  const int length = std::uniform_int_distribution<int>(1, max_length)(random);
  const int letters = static_cast<int>(std::strlen(alphabet));
  std::string text;
  for (int i = 0; i < length; ++i) text += alphabet[std::uniform_int_distribution<int>(0, letters - 1)(random)];
  return text;
}

// One random search and what sqlite3 must say about it: `match` selects the rows sharing the searched key in the
// index order (its first row is the one found), `after` the rows at or after the search key, `last` the order's
// last row.
struct Probe {
  // The first six members are the call, the last three are SQL text. The two halves are written
  // side by side in RandomProbe and must describe the same search, or the comparison means
  // nothing.
  FindLocateOp op;
  uint8_t index;       // Find: the active index; Locate: searched with the primary index active.
  FindLocateRow row;
  int32_t field_count;
  uint16_t partial_length;
  bool soft;
  std::string match;
  std::string after;
  // The text is also taken apart to find the last row, so it must stay a plain list of columns
  // separated by commas, with DESC as the only addition.
  std::string order;
};

// Quotes inside the text are not doubled. That is enough for the letters and digits generated
// here, and a wider alphabet would need more.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }
// The first n bytes of a text as sqlite3's substr() gives them.
std::string Prefix(const std::string& text, int n) { return text.substr(0, static_cast<size_t>(n)); }

// One of seven kinds is drawn with equal chance: 0 to 3 are Find on four different indexes, 4 is
// Locate, 5 CompareFind and 6 ExactFind. Name and city are drawn before the kind, also when the
// kind does not use them.
Probe RandomProbe(std::mt19937& random) {
  Probe p;
  const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  const std::string name = RandomText(random, 3, "abc");
  const std::string city = RandomText(random, 4, "abcd");
  const int kind = pick(7);
  p.soft = pick(2) == 0;
  p.partial_length = 0;
  p.field_count = 0;
  if (kind == 0 || kind == 4) {
    // (Name, City): Find on its index, or Locate by the two fields with the primary index active.
    p.op = kind == 0 ? FindLocateOp::kFind : FindLocateOp::kLocate;
    p.index = kByNameCity;
    p.row = NameCity(name.c_str(), city.c_str());
    p.order = "name, city, rid";
    const int shape = pick(4);
    const int partial = 1 + pick(5);  // Sometimes longer than the text given.
    if (p.op == FindLocateOp::kLocate) {
      p.field_count = 2;
      // Locate is given both fields in every shape; half of the shapes add a partial length, which
      // then applies to City.
      p.partial_length = shape < 2 ? static_cast<uint16_t>(partial) : 0;
    } else {
      // The four shapes are the name and a prefix of the city, a prefix of the name alone, the
      // whole name, and both fields whole. The first two carry the partial length.
      p.field_count = shape == 0 ? 1 : (shape == 1 ? 0 : (shape == 2 ? 1 : 2));
      p.partial_length = shape <= 1 ? static_cast<uint16_t>(partial) : 0;
    }
    // For Find a field count of 0 arises only in the second shape, which has a partial length, so
    // it means a name prefix and not a whole key.
    const bool name_only_prefix = p.op == FindLocateOp::kFind && p.field_count == 0;
    if (name_only_prefix) {
      const std::string prefix = Prefix(name, p.partial_length);
      // With name abc and length 2 the condition is that the first two characters equal ab. With
      // length 5 it compares up to five characters with abc, so only the name abc itself matches,
      // just as the search treats a length beyond the text.
      p.match = "substr(name, 1, " + std::to_string(p.partial_length) + ") = " + Quoted(prefix);
      p.after = "name >= " + Quoted(prefix);
    } else if ((p.op == FindLocateOp::kFind && p.field_count == 1 && p.partial_length == 0)) {
      p.match = "name = " + Quoted(name);
      p.after = "name >= " + Quoted(name);
    } else if (p.partial_length > 0) {
      const std::string prefix = Prefix(city, p.partial_length);
      p.match = "name = " + Quoted(name) + " AND substr(city, 1, " + std::to_string(p.partial_length) +
                ") = " + Quoted(prefix);
      // Rows with a null name fail both comparisons and drop out. That agrees with the index,
      // where nulls sort below every text and so lie before the search key.
      p.after = "name > " + Quoted(name) + " OR (name = " + Quoted(name) + " AND city >= " + Quoted(prefix) + ")";
    } else {
      p.match = "name = " + Quoted(name) + " AND city = " + Quoted(city);
      p.after = "name > " + Quoted(name) + " OR (name = " + Quoted(name) + " AND city >= " + Quoted(city) + ")";
    }
  } else if (kind == 5 || kind == 6) {
    // CompareFind by the first field or the whole key (whose RecordID 0 no key has), or ExactFind by both fields.
    p.op = kind == 5 ? FindLocateOp::kCompareFind : FindLocateOp::kExactFind;
    p.index = kByNameCity;
    p.row = NameCity(name.c_str(), city.c_str());
    p.order = "name, city, rid";
    p.field_count = kind == 5 ? 1 + pick(2) : 0;
    if (p.field_count == 1) {
      p.match = "name = " + Quoted(name);
      p.after = "name >= " + Quoted(name);
    } else {
      // The condition 0 selects no row, so a CompareFind by both fields is expected to be false.
      // Where it must stand still follows from the next condition: the first record with these
      // values, or the next one.
      p.match = kind == 5 ? "0" : "name = " + Quoted(name) + " AND city = " + Quoted(city);
      p.after = "name > " + Quoted(name) + " OR (name = " + Quoted(name) + " AND city >= " + Quoted(city) + ")";
    }
  } else if (kind == 1) {
    p.op = FindLocateOp::kFind;
    p.index = kFindLocateByName;
    p.row = Name(name.c_str());
    p.order = "name, rid";
    p.partial_length = pick(2) == 0 ? static_cast<uint16_t>(1 + pick(3)) : 0;
    const std::string prefix = p.partial_length > 0 ? Prefix(name, p.partial_length) : name;
    p.match = p.partial_length > 0
                  ? "substr(name, 1, " + std::to_string(p.partial_length) + ") = " + Quoted(prefix)
                  : "name = " + Quoted(name);
    p.after = "name >= " + Quoted(prefix);
  } else if (kind == 2) {
    // The unique index by its whole key, soft: the found key or the next one.
    p.op = FindLocateOp::kFind;
    p.index = kFindLocatePrimary;
    // A missing unique key leaves the cursor where it was unless the search is soft. The common
    // check below expects a move to the next key, so this kind needs the soft form.
    p.soft = true;
    // The table has k0, k1, k3, k4, k6 and so on up to k673, thus about a third of the numbers
    // below that are missing. Codes are compared as text, so k10 comes before k3 in the index and
    // in sqlite3 alike.
    const std::string code = "k" + std::to_string(pick(700));
    p.row = Code(code.c_str());
    p.order = "code";
    p.match = "code = " + Quoted(code);
    p.after = "code >= " + Quoted(code);
  } else {
    // The descending index: at or after means not above.
    p.op = FindLocateOp::kFind;
    p.index = kFindLocateByQtyDown;
    // The searched values run from -25 to 24 and the stored ones from -20 to 19, so some searches
    // lie beyond each end of the values.
    const int32_t qty = pick(50) - 25;
    p.row = Qty(qty);
    p.order = "qty DESC, rid";
    p.match = "qty = " + std::to_string(qty);
    // Nulls are last in descending order, hence after every search key. A search for -25 finds no
    // equal or smaller value and must stop at the first null.
    p.after = "qty IS NULL OR qty <= " + std::to_string(qty);
  }
  return p;
}

TEST_F(FindLocateTest, RandomSearchesReachWhatSqliteOrders) {
  // Small pages: the searches cross leaves and levels.
  CreateAndOpen(1024);
  // The seed is fixed, but the standard leaves the algorithm of the distributions open, so another
  // library may draw other rows. The expected answers are computed from the rows actually drawn.
  std::mt19937 random(20261213);
  const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  std::vector<FindLocateRow> rows;
  for (int i = 0; i < 450; ++i) {
    FindLocateRow row;
    // The integer division gives 0, 1, 3, 4, 6 for the first five rows: distinct codes, as the
    // unique index demands, with a gap in every group of three.
    row.code = "k" + std::to_string(i * 3 / 2);
    row.name = pick(15) == 0 ? std::nullopt : std::optional<std::string>(RandomText(random, 3, "abc"));
    row.city = pick(10) == 0 ? std::nullopt : std::optional<std::string>(RandomText(random, 4, "abcd"));
    row.qty = pick(12) == 0 ? std::nullopt : std::optional<int32_t>(pick(40) - 20);
    rows.push_back(row);
  }
  Fill(rows);
  std::vector<Probe> probes;
  // All probes are drawn before any is run, so that one Python process can answer all their
  // queries.
  for (int i = 0; i < 400; ++i) probes.push_back(RandomProbe(random));
  std::vector<std::string> queries;
  for (const Probe& p : probes) {
    // Each probe adds three queries in a fixed order, first match, first at or after, and last
    // row. The answers are read back at 3 * i, 3 * i + 1 and 3 * i + 2.
    queries.push_back("SELECT rid FROM t WHERE " + p.match + " ORDER BY " + p.order + " LIMIT 1");
    queries.push_back("SELECT rid FROM t WHERE " + p.after + " ORDER BY " + p.order + " LIMIT 1");
    // The order's last row: every column of the order reversed.
    std::string reversed;
    std::istringstream columns(p.order);
    std::string column;
    while (std::getline(columns, column, ',')) {
      column.erase(0, column.find_first_not_of(' '));
      const bool down = column.size() > 5 && column.substr(column.size() - 5) == " DESC";
      if (!reversed.empty()) reversed += ", ";
      // Turning round qty DESC, rid gives qty, rid DESC. sqlite3 puts nulls first when ascending,
      // so the row found is a null one with the highest RecordID, the true end of the descending
      // index.
      reversed += down ? column.substr(0, column.size() - 5) : column + " DESC";
    }
    queries.push_back("SELECT rid FROM t ORDER BY " + reversed + " LIMIT 1");
  }
  const std::vector<int32_t> answers = Oracle(queries);
  int32_t found_count = 0;
  for (size_t i = 0; i < probes.size(); ++i) {
    const Probe& p = probes[i];
    SCOPED_TRACE(testing::Message() << "probe " << i << ": " << p.match << " / " << p.after << " fields "
                                    << p.field_count << " partial " << p.partial_length);
    const int32_t first_match = answers[3 * i];
    const int32_t first_after = answers[3 * i + 1];
    const int32_t last = answers[3 * i + 2];
    ASSERT_GE(first_match, 0);
    const std::vector<uint8_t> probe = Record(p.row);
    std::vector<uint8_t> found = NewBuffer();
    bool result = false;
    // For Locate the probe's index is the one the search is expected to use, not the active one.
    // The primary index is active there, so the cursor has to be carried over to another order.
    cursor_->SetIndexPos(p.op == FindLocateOp::kLocate ? static_cast<uint8_t>(kFindLocatePrimary) : p.index);
    // The position is left over from the preceding probe and serves only the ExactFind check,
    // where a miss must not move the cursor.
    const int32_t before = PositionRid();
    switch (p.op) {
      case FindLocateOp::kLocate: {
        TZODAVEKeyFields fields{kFindLocateName, kCity};
        result = cursor_->Locate(2, fields, probe.data(), false, p.partial_length, found.data());
        EXPECT_EQ(cursor_->IndexPos(), kFindLocatePrimary);
        break;
      }
      case FindLocateOp::kCompareFind:
        result = cursor_->CompareFind(probe.data(), p.field_count);
        break;
      case FindLocateOp::kExactFind:
        result = cursor_->ExactFind(probe.data(), found.data());
        break;
      default:
        result = cursor_->Find(false, probe.data(), p.field_count, p.soft, p.partial_length, found.data());
        break;
    }
    // A search key above everything has no row at or after it, and the cursor then settles on the
    // last record. In the other searches it stands on the first row at or after the key, found or
    // not.
    const int32_t want = first_after != 0 ? first_after : last;
    if (p.op == FindLocateOp::kExactFind) {
      // Any record with both values; none: the cursor stays.
      EXPECT_EQ(result, first_match != 0);
      const int32_t at = PositionRid();
      if (result) {
        ASSERT_GT(at, 0);
        // RecordIDs follow the order of writing, so the row of RecordID at is at position at - 1.
        const FindLocateRow& row = rows.at(static_cast<size_t>(at - 1));
        EXPECT_EQ(row.name, p.row.name);
        EXPECT_EQ(row.city, p.row.city);
        EXPECT_EQ(TZODAVECursor::GetRecordID(found.data()), at);
      } else {
        EXPECT_EQ(at, before);
      }
    } else {
      // CompareFind by a leading field is also true when every key is below the search key.
      const bool all_below = p.op == FindLocateOp::kCompareFind && p.field_count == 1 && first_after == 0;
      EXPECT_EQ(result, first_match != 0 || all_below);
      // This checks the two SQL conditions against each other: the first matching row must also be
      // the first row at or after the key. A mistake in RandomProbe shows here rather than as a
      // fault of the cursor.
      if (first_match != 0) { EXPECT_EQ(first_after, first_match); }
      EXPECT_EQ(PositionRid(), want);
    }
    if (p.op == FindLocateOp::kLocate && want > 0) {
      // Found through another index, the cursor stands in the primary order: the ordinal of the record's code.
      const std::string& code = *rows.at(static_cast<size_t>(want - 1)).code;
      // The ordinal is one more than the number of smaller codes in text order. It is counted from
      // the rows, so it does not depend on the cursor's own counting.
      const auto below = std::count_if(rows.begin(), rows.end(), [&](const FindLocateRow& r) { return *r.code < code; });
      EXPECT_EQ(cursor_->RecordNumber(), static_cast<int32_t>(below) + 1);
    }
    if ((result && p.op == FindLocateOp::kLocate) || p.op == FindLocateOp::kFind) {
      EXPECT_EQ(TZODAVECursor::GetRecordID(found.data()), want);
    }
    EXPECT_EQ(cursor_->BorrowedPages(), 0);
    // Hits are counted over all operations, to show below that the random texts are neither too
    // rare nor too common.
    found_count += result ? 1 : 0;
  }
  // Both outcomes are well represented.
  EXPECT_GT(found_count, 80);
  // With 400 probes the bounds demand more than 80 hits and more than 80 misses. Changing
  // alphabets, lengths or row numbers can break this without any search being wrong.
  EXPECT_LT(found_count, 320);
}

// ----- Index matching -----

TZODAVEIndexDefinition Definition(const std::vector<uint16_t>& fields, bool case_insensitive = false,
                                  bool descending = false, const std::vector<bool>& descending_fields = {}) {
  TZODAVEIndexDefinition definition = Index("", fields);
  // CompareIndexDefinitions is called with these definitions directly, without creating an index,
  // so the field count is set here.
  definition.KeyFieldCount = static_cast<uint8_t>(fields.size());
  definition.KeyCaseInsensitive = case_insensitive;
  definition.KeyDescending = descending;
  // The list may be shorter than the key; the fields beyond it keep what Index gave them.
  for (size_t i = 0; i < descending_fields.size(); ++i) definition.KeyDescendingFields[i] = descending_fields[i];
  return definition;
}

TEST_F(FindLocateTest, CompareIndexDefinitions) {
  CreateAndOpen(4096);
  struct Case {
    const char* name;
    // The first definition is the key that is wanted, the second the index that is offered. The
    // order matters: (A, B) fits (A, B, C), but not the other way round.
    TZODAVEIndexDefinition first;
    TZODAVEIndexDefinition second;
    bool partial;
    bool descending;
    bool fits;
  };
  // Qty is the only field of the table that is not a string, so the case flags of two definitions
  // begin to count as soon as Code, Name, City or Tag is in the key. Direction is compared only
  // when the case asks for it, field by field: the last case fits because its first two directions
  // agree, and the third field has no counterpart.
  const Case cases[] = {
      {"(A, B) fits (A, B, C) as leading fields", Definition({kFindLocateName, kCity}), Definition({kFindLocateName, kCity, kFindLocateQty}), true,
       false, true},
      {"(A, B) is not (A, B, C) without partial fields", Definition({kFindLocateName, kCity}),
       Definition({kFindLocateName, kCity, kFindLocateQty}), false, false, false},
      {"(A, B) equals (A, B)", Definition({kFindLocateName, kCity}), Definition({kFindLocateName, kCity}), false, false, true},
      {"(A, B) does not fit (B, A)", Definition({kFindLocateName, kCity}), Definition({kCity, kFindLocateName}), true, false, false},
      {"(A, B, C) does not fit (A, B)", Definition({kFindLocateName, kCity, kFindLocateQty}), Definition({kFindLocateName, kCity}), true, false,
       false},
      {"a string field: the case flags must agree", Definition({kFindLocateName}, true), Definition({kFindLocateName}, false), true, false,
       false},
      {"a string field, both case-insensitive", Definition({kFindLocateQty, kFindLocateName}, true), Definition({kFindLocateQty, kFindLocateName, kCity}, true),
       true, false, true},
      {"no string field: the case flag does not count", Definition({kFindLocateQty}, true), Definition({kFindLocateQty}, false), true,
       false, true},
      {"no string field, the other way", Definition({kFindLocateQty, kFindLocateCode}, false),
       Definition({kFindLocateQty, kFindLocateCode}, true), true, false, false},
      {"descending index, descending not matched", Definition({kFindLocateQty}), Definition({kFindLocateQty}, false, true, {true}), true,
       false, true},
      {"descending index, descending matched", Definition({kFindLocateQty}), Definition({kFindLocateQty}, false, true, {true}), true, true,
       false},
      {"one field descending, matched", Definition({kFindLocateQty, kFindLocateName}, false, false, {false, true}),
       Definition({kFindLocateQty, kFindLocateName}), true, true, false},
      {"the same descending fields, matched", Definition({kFindLocateQty, kFindLocateName}, false, true, {true, false}),
       Definition({kFindLocateQty, kFindLocateName, kCity}, false, true, {true, false, true}), true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cursor_->CompareIndexDefinitions(c.first, c.second, c.partial, c.descending), c.fits);
  }
  // A field the table does not have.
  EXPECT_EQ(EngineErrorOf([&] {
              // Both definitions name field 77, so the error comes from looking the field up in
              // the table and not from a difference between the two.
              cursor_->CompareIndexDefinitions(Definition({kFindLocateName, 77}), Definition({kFindLocateName, 77}), true, false);
            }),
            ZODAVE_OUTOFRANGE);
}

TEST_F(FindLocateTest, IndexAvailableForFields) {
  CreateAndOpen(4096);
  struct Case {
    const char* name;
    std::vector<uint16_t> fields;
    bool case_insensitive;
    bool match_descending;
    // The type is wider than an index position so that -1 can stand for no index.
    int position;  // -1: none fits.
  };
  // Name fits both (Name) and (Name, City), and the first in index order is taken. City and Name
  // are served by (City, Name), since an index fits only if it starts with the fields in the order
  // given.
  const Case cases[] = {
      {"the primary index", {kFindLocateCode}, false, false, kFindLocatePrimary},
      {"the first of two that fit", {kFindLocateName}, false, false, kFindLocateByName},
      {"both fields", {kFindLocateName, kCity}, false, false, kByNameCity},
      {"the leading field of (City, Name)", {kCity}, false, false, kByCityName},
      {"(City, Name)", {kCity, kFindLocateName}, false, false, kByCityName},
      {"no index starts with (Name, Qty)", {kFindLocateName, kFindLocateQty}, false, false, -1},
      {"no index has (Name, City, Qty)", {kFindLocateName, kCity, kFindLocateQty}, false, false, -1},
      {"a descending index when descending is not matched", {kFindLocateQty}, false, false, kFindLocateByQtyDown},
      {"no ascending index on Qty when descending is matched", {kFindLocateQty}, false, true, -1},
      {"case-insensitive on a string field: only the case-insensitive index", {kTag}, true, false, kByTagCI},
      {"case-sensitive on that field: none", {kTag}, false, false, -1},
      {"case-insensitive on Name: no such index", {kFindLocateName}, true, false, -1},
      {"case-insensitive on an integer field: the flag does not count", {kFindLocateQty}, true, false, kFindLocateByQtyDown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TZODAVEKeyFields fields{};
    std::copy(c.fields.begin(), c.fields.end(), fields.begin());
    // No index of this table has position 200, so a call that reports success without setting the
    // position is noticed.
    uint8_t position = 200;
    const bool available = cursor_->IndexAvailableForFields(static_cast<uint16_t>(c.fields.size()), fields,
                                                            c.case_insensitive, c.match_descending, position);
    EXPECT_EQ(available, c.position >= 0);
    if (c.position >= 0) { EXPECT_EQ(position, c.position); }
  }
}

// Rows for the scan tests: names and cities of a small alphabet, so that equal pairs and shared prefixes abound.
std::vector<FindLocateRow> ScanRows(std::mt19937& random, int count) {
  // Names have at most two letters out of three, 12 different ones, and quantities only nine
  // values. Several rows thus share each pair, and the search has to choose among them by order.
  const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  std::vector<FindLocateRow> rows;
  for (int i = 0; i < count; ++i) {
    FindLocateRow row;
    row.code = "k" + std::to_string(i);
    row.name = pick(15) == 0 ? std::nullopt : std::optional<std::string>(RandomText(random, 2, "abc"));
    row.city = pick(10) == 0 ? std::nullopt : std::optional<std::string>(RandomText(random, 3, "abcd"));
    row.qty = pick(12) == 0 ? std::nullopt : std::optional<int32_t>(pick(9));
    rows.push_back(row);
  }
  return rows;
}

TEST_F(FindLocateTest, LocateByScanDropsItsFilterAndStaysPutWhenAReadFails) {
  // One data buffer: the scan reads the data file record block by record block.
  rig_.engine.Settings().MaxDataBufferSize = 1;
  CreateAndOpen(4096);
  std::mt19937 random(4242);
  std::vector<FindLocateRow> rows = ScanRows(random, 300);
  // The row searched for is the one written last, so its record lies at the end of the data file.
  rows.back() = {"zz", "cab", "dab", 7, "Last"};
  Fill(rows);
  const int32_t last_rid = static_cast<int32_t>(rows.size());
  TZODAVEKeyFields fields{kCity, kFindLocateQty};  // No index fits: a scan.
  const std::vector<uint8_t> probe = Record(rows.back());
  int failed = 0;
  bool found = false;
  // Each round lets a later read fail. Once n is greater than the number of reads the search
  // makes, nothing fails, Locate succeeds and the loop ends. The limit of 10,000 only keeps it
  // from running on if that does not happen.
  for (int n = 1; n < 10'000 && !found; ++n) {
    SCOPED_TRACE("the read that fails: " + std::to_string(n));
    cursor_->SetIndexPos(kFindLocateByName);
    // The start is set anew each round, because an unnoticed move in one round would otherwise
    // become the expected position of the next. These reads come before the failure is armed.
    cursor_->SetToBegin();
    cursor_->GetNextRecord(nullptr);
    cursor_->GetNextRecord(nullptr);
    const int32_t before = PositionRid();
    const int32_t before_number = cursor_->RecordNumber();
    rig_.fault.FailCallAt(TZODAVEOSCall::kRead, n, EIO);
    std::vector<uint8_t> buffer = NewBuffer();
    const uint16_t error = EngineErrorOf([&] {
      found = cursor_->Locate(2, fields, probe.data(), false, 0, buffer.data());
    });
    // The failure is disarmed before the checks, since PositionRid reads a record and could
    // otherwise hit it in the round where the search itself made fewer than n reads.
    rig_.fault.FailCallAt(TZODAVEOSCall::kRead, 0, 0);
    EXPECT_EQ(FilterCount(), 0);
    EXPECT_FALSE(cursor_->FiltersInEffect());
    EXPECT_EQ(cursor_->IndexPos(), kFindLocateByName);
    EXPECT_EQ(cursor_->BorrowedPages(), 0);
    // The count must be that of the whole table, 300. A smaller one would mean the cursor still
    // counts the records that passed the scan's filter.
    EXPECT_EQ(cursor_->GetRecordCount(), last_rid);
    if (error != 0) {
      ++failed;
      // The lambda assigns found only when Locate returns, so after an error it keeps the false of
      // the earlier rounds and the loop goes on.
      EXPECT_FALSE(found);
      EXPECT_EQ(PositionRid(), before);
      EXPECT_EQ(cursor_->RecordNumber(), before_number);
    } else {
      // A search without an error has to find the row. An unnoticed read failure that made the
      // scan skip records would end here.
      ASSERT_TRUE(found);
      EXPECT_EQ(TZODAVECursor::GetRecordID(buffer.data()), last_rid);
      EXPECT_EQ(PositionRid(), last_rid);
    }
  }
  EXPECT_TRUE(found);
  // Without this the test would pass if the first round already succeeded, and the recovery from a
  // failed read would not have been tried.
  EXPECT_GT(failed, 0) << "no read failed inside the scan";
}

TEST_F(FindLocateTest, LocateByIndexAndByScanReachTheSameRecord) {
  // Small pages: the searches and the scan cross leaves and levels.
  CreateAndOpen(1024);
  std::mt19937 random(1312);
  Fill(ScanRows(random, 400));
  // (Name, City) through its index with that index active; by scan with (City, Name) active under a range that
  // holds every record. Among equal names and cities both orders go by RecordID, and a partial City orders by City
  // in both, so both reach the same record.
  const std::vector<uint8_t> lowest = Record({});
  // Cities use the letters a to d only, so zzzz lies above all of them, and the empty record,
  // whose city is null, lies at the bottom with the null cities. Together they enclose all rows.
  const std::vector<uint8_t> highest = Record(City("zzzz"));
  const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  TZODAVEKeyFields fields{kFindLocateName, kCity};
  int found_count = 0;
  for (int i = 0; i < 150; ++i) {
    const FindLocateRow row = NameCity(RandomText(random, 2, "abc").c_str(), RandomText(random, 3, "abcd").c_str());
    // In about a third of the rounds a length from 1 to 3 is applied to City. It may exceed the
    // city drawn, in which case the whole city is compared.
    const uint16_t partial = pick(3) == 0 ? static_cast<uint16_t>(1 + pick(3)) : 0;
    SCOPED_TRACE(*row.name + "/" + *row.city + " partial " + std::to_string(partial));
    const std::vector<uint8_t> probe = Record(row);
    std::vector<uint8_t> by_index = NewBuffer();
    std::vector<uint8_t> by_scan = NewBuffer();
    cursor_->SetIndexPos(kByNameCity);
    const bool index_result = cursor_->Locate(2, fields, probe.data(), false, partial, by_index.data());
    cursor_->SetIndexPos(kByCityName);
    // The range is what forces the scan: with no range set, Locate would leave (City, Name) for
    // the fitting index on (Name, City), and both halves would take the same path.
    cursor_->SetRange(false, lowest.data(), 1, highest.data(), 1);
    // If the range left a record out, the scan could miss a row that the index search finds, and
    // the comparison below would be unfair.
    ASSERT_EQ(cursor_->GetRecordCount(), 400);
    const bool scan_result = cursor_->Locate(2, fields, probe.data(), false, partial, by_scan.data());
    EXPECT_EQ(FilterCount(), 0);
    ASSERT_EQ(scan_result, index_result);
    if (index_result) {
      ++found_count;
      EXPECT_EQ(TZODAVECursor::GetRecordID(by_scan.data()), TZODAVECursor::GetRecordID(by_index.data()));
      // The position belongs to the scan, the later of the two searches, and must be the record
      // that the index search handed over.
      EXPECT_EQ(PositionRid(), TZODAVECursor::GetRecordID(by_index.data()));
    }
  }
  // Agreement on misses alone would say little, so more than 30 of the 150 rounds must find a
  // record.
  EXPECT_GT(found_count, 30);
}

}  // namespace
}  // namespace orvelle::db
