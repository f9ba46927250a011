// The cursor's record writes: appends with their automatic values and keys, defaults and validity checks as tables
// of cases, the record hash against Python's hashlib over the data file, failed checks that leave the files as they
// were, the reuse of freed slots, modifies and deletes, the triggers and the error event.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <optional>
#include <utility>
#include <string>
#include <tuple>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/index_walk.h"
#include "db/engine/cursor/tests/record_steps_fake.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/session/session_manager.h"
#include "db/engine/tests/helper/cursor_commands.h"
#include "db/engine/tests/support/command_peer.h"
#include "db/lib/keys/bcd_routines.h"
#include "db/lib/base/field_buffer.h"
#include "db/lib/text/neutral_text.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/exceptions.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::db {
namespace {

using engine_testing::CursorRig;
using engine_testing::EngineErrorOf;
using engine_testing::Field;

// Creates table `name` with the fields and the secondary indexes given (the primary index is the automatic one).
void CreateTable(CursorRig& rig, std::vector<TZODAVEFieldDefinition> fields,
                 const std::vector<TZODAVEIndexDefinition>& secondary = {}, uint32_t locale = 0,
                 std::string_view name = "items") {
  // The table is made by a cursor of its own, exclusive while it creates and destroyed before the
  // function returns. Tests then write through other cursors from Open, so nothing set here (the
  // exclusive mode, say) carries over to them.
  TZODAVECursor& creator = rig.Cursor(name);
  creator.SetExclusive(true);
  TZODAVEIndexDefinitions indexes{};
  // Position 0 belongs to the primary index and is left as it is, so secondary index i lands at
  // position i + 1. With ItemIndexes that makes ByName position 1 and ByQty position 2, the
  // numbers the tests pass to Walk and SetIndexPos.
  for (std::size_t i = 0; i < secondary.size(); ++i) indexes[i + 1] = secondary[i];
  // The index count passed here is that of the secondary indexes alone: two for ItemIndexes,
  // although three positions are then in use.
  creator.CreateTable(static_cast<int32_t>(locale), 1, 0, false, "", "", 1024, 512, 0, nullptr, {}, {}, false,
                      fields, static_cast<uint8_t>(secondary.size()), indexes, false);
  creator.Destroy();
}

// Each call gives a further cursor on the same table, which is how some tests let two cursors work
// on one record. The mode is set before the open. The reference belongs to the rig, so it must not
// be used once the rig is gone or the cursor has been destroyed.
TZODAVECursor& Open(CursorRig& rig, bool exclusive, std::string_view name = "items") {
  TZODAVECursor& cursor = rig.Cursor(name);
  cursor.SetExclusive(exclusive);
  cursor.OpenCursor();
  return cursor;
}

// Field values in a record buffer (field numbers are positions here).
void PutInt(TZODAVECursor& c, std::vector<uint8_t>& record, uint16_t field, int32_t value) {
  // The value goes through PutField and not straight into the record buffer, because a field has a
  // null indicator beside its bytes: a value clears null, a nullptr sets it. Both must change
  // together or a 0 could still read as null.
  uint8_t bytes[4];
  std::memcpy(bytes, &value, sizeof(value));
  c.PutField(field, record.data(), bytes);
}
void PutText(TZODAVECursor& c, std::vector<uint8_t>& record, uint16_t field, const std::string& text) {
  // The 64 zero bytes after the text give it a terminator and leave room for a read over the full
  // field width. "fig" for the 20-character Name is handed over in 67 bytes, so a copy of the
  // field's length stays inside the vector.
  std::vector<uint8_t> bytes(text.size() + 64, 0);
  std::memcpy(bytes.data(), text.data(), text.size());
  c.PutField(field, record.data(), bytes.data());
}
void PutBool(TZODAVECursor& c, std::vector<uint8_t>& record, uint16_t field, bool value) {
  // A Boolean's value form is two bytes wide, 1 for true and 0 for false. Passing a one-byte C++
  // bool would leave the second byte to chance.
  const uint16_t v = value ? 1 : 0;
  uint8_t bytes[2];
  std::memcpy(bytes, &v, sizeof(v));
  c.PutField(field, record.data(), bytes);
}
// -1 for null.
int64_t IntOf(TZODAVECursor& c, const std::vector<uint8_t>& record, uint16_t field) {
  // Meant for fields whose value form is four bytes. The int64_t result holds the whole int32_t
  // range, but a stored -1 reads the same as null, so a test that must tell them apart cannot use
  // this helper.
  bool blank = true;
  int32_t value = 0;
  c.GetField(field, record.data(), blank, reinterpret_cast<uint8_t*>(&value));
  return blank ? -1 : value;
}
std::string TextOf(TZODAVECursor& c, const std::vector<uint8_t>& record, uint16_t field) {
  bool blank = true;
  // The buffer is one byte larger than the field's data and starts zeroed, so a text that fills
  // its field is still terminated when it becomes a std::string. A null field gives the marker
  // "<null>" and so stays distinct from an empty text.
  std::vector<uint8_t> bytes(static_cast<std::size_t>(c.GetFieldDefinition(field).DataSize) + 1, 0);
  c.GetField(field, record.data(), blank, bytes.data());
  return blank ? "<null>" : std::string(reinterpret_cast<const char*>(bytes.data()));
}
std::vector<uint8_t> NewRecord(TZODAVECursor& c) {
  // InitRecord runs after the buffer is zeroed and fills in the defaults of the field definitions,
  // as the defaults test shows. Fields without a default stay null, which is why callers put only
  // the fields they need and leave an auto-increment ID to the append.
  std::vector<uint8_t> record(static_cast<std::size_t>(c.RecordSize()), 0);
  c.InitRecord(record.data());
  return record;
}

// The values of field `field` in the order of index `index_pos`, read with GetNextRecord.
std::vector<std::string> Walk(TZODAVECursor& c, uint8_t index_pos, uint16_t field) {
  // The scan leaves index_pos active and the cursor at the end of the scan. A caller that needs
  // the earlier index or position has to set it again, and StandOnId therefore selects index 0
  // itself.
  c.SetIndexPos(index_pos);
  c.SetToBegin();
  std::vector<uint8_t> buffer(static_cast<std::size_t>(c.RecordSize()), 0);
  std::vector<std::string> values;
  // The limit of 1000 values ends the loop even if the scan never reports its end, so an index
  // whose entries run in a circle yields a wrong list and a failed comparison, not a test that
  // hangs.
  while (c.GetNextRecord(buffer.data()) == 0 && values.size() < 1000) {
    const TZODAVEFieldDefinition& definition = c.GetFieldDefinition(field);
    // Strings are read as text and every other type as a four-byte integer, so a null shows up as
    // "<null>" in one case and as "-1" in the other. Expected lists have to use the marker that
    // fits the field.
    values.push_back(definition.DataType == kDataTypeString ? TextOf(c, buffer, field)
                                                            : std::to_string(IntOf(c, buffer, field)));
  }
  return values;
}

// Positions on the record with RecordID `id` (primary index) and copies it into a buffer.
std::vector<uint8_t> StandOnId(TZODAVECursor& c, int32_t id) {
  c.SetIndexPos(0);
  c.SetToBegin();
  std::vector<uint8_t> buffer(static_cast<std::size_t>(c.RecordSize()), 0);
  // The search compares the RecordID in the record header, not the ID field, which may hold a
  // value of the caller's own. It stops on the match, so the cursor stands there and a following
  // GetCurrentRecord, ModifyRecord or DeleteRecord acts on that record. The buffer is the full
  // stored copy, header and hash included.
  while (c.GetNextRecord(buffer.data()) == 0) {
    if (TZODAVECursor::GetRecordID(buffer.data()) == id) return buffer;
  }
  // A missing record marks the test as failed but does not stop it: the caller still gets a buffer
  // of the right size, so later calls have memory to work on.
  ADD_FAILURE() << "no record with RecordID " << id;
  return buffer;
}

// The items table: ID auto-increment, Name string(20) with the unique index ByName, Qty integer with the
// non-unique index ByQty.
std::vector<TZODAVEFieldDefinition> ItemFields() {
  return {Field(1, "ID", kDataTypeInteger, 0, kSubTypeAutoInc), Field(2, "Name", kDataTypeString, 20),
          Field(3, "Qty", kDataTypeInteger)};
}
std::vector<TZODAVEIndexDefinition> ItemIndexes() {
  return {engine_testing::Index("ByName", {2}, /*unique=*/true), engine_testing::Index("ByQty", {3})};
}
int32_t AppendItem(TZODAVECursor& c, const std::string& name, int32_t qty) {
  // The ID field is left null, so the append fills in the next auto-increment value.
  std::vector<uint8_t> record = NewRecord(c);
  PutText(c, record, 2, name);
  PutInt(c, record, 3, qty);
  c.AppendRecord(record.data());
  // AppendRecord notes the slot number in the caller's buffer, which is where it is read from. The
  // slot is not always the RecordID: after deletes a new record takes a freed slot but gets a new
  // RecordID.
  return TZODAVECursor::GetRecordNo(record.data());
}

TEST(RecordWrites, AppendStoresTheRecordWithItsKeysIdentityAndAutoIncValue) {
  for (const bool exclusive : {true, false}) {
    SCOPED_TRACE(exclusive ? "exclusive cursor" : "shared cursor");
    CursorRig rig;
    CreateTable(rig, ItemFields(), ItemIndexes());
    TZODAVECursor& c = Open(rig, exclusive);
    // In a new table the slot, the RecordID and the auto-increment value all start at 1 and
    // advance together, so pear is 1, apple 2 and fig 3 by any of the three. The expected lists
    // below rely on that.
    EXPECT_EQ(AppendItem(c, "pear", 7), 1);
    EXPECT_EQ(AppendItem(c, "apple", 3), 2);
    EXPECT_EQ(AppendItem(c, "fig", 7), 3);
    EXPECT_EQ(c.TotalRecordCount(), 3);
    EXPECT_EQ(c.LastAutoIncID(), 3);
    EXPECT_EQ(c.LastRecordID(), 3);
    // The cursor stands on the record it appended.
    std::vector<uint8_t> current(static_cast<std::size_t>(c.RecordSize()), 0);
    ASSERT_EQ(c.GetCurrentRecord(current.data(), false), 0);
    EXPECT_EQ(TextOf(c, current, 2), "fig");
    EXPECT_EQ(IntOf(c, current, 1), 3);
    // Every index holds the keys.
    EXPECT_EQ(Walk(c, 0, 2), (std::vector<std::string>{"pear", "apple", "fig"}));
    EXPECT_EQ(Walk(c, 1, 2), (std::vector<std::string>{"apple", "fig", "pear"}));
    // ByQty is not unique, so equal quantities are ordered by RecordID. Apple has Qty 3 and comes
    // first; pear and fig both have 7, and pear's RecordID 1 goes before fig's 3, which gives the
    // IDs 2, 1, 3.
    EXPECT_EQ(Walk(c, 2, 1), (std::vector<std::string>{"2", "1", "3"}));
    // Written: another cursor that opens the table afresh reads the same.
    c.FlushBuffers(true, false, false, false, false);
    c.CloseCursor();
    TZODAVECursor& again = Open(rig, false);
    EXPECT_EQ(again.TotalRecordCount(), 3);
    EXPECT_EQ(Walk(again, 1, 1), (std::vector<std::string>{"2", "3", "1"}));
  }
}

// Writes made with the filter refresh off (a bulk load refreshes once at its end) leave the cursor's counts and
// scans right: a cursor that was appended to, modified or deleted from that way counts and walks the table as it
// now is, on an empty table and on one that had records, exclusive or shared. An append of that kind once left
// the record count at what it was, so that a scan right after an append to an empty table ended at once (8706).
TEST(RecordWrites, WritesWithoutFilterRefreshKeepCountsAndScansRight) {
  // The same append as AppendItem but with the filter refresh off. Qty is 1 throughout, so only
  // the names decide the order that the walks below check.
  const auto append = [](TZODAVECursor& c, const std::string& name) {
    std::vector<uint8_t> record = NewRecord(c);
    PutText(c, record, 2, name);
    PutInt(c, record, 3, 1);
    c.AppendRecord(record.data(), /*refresh_filter=*/false);
  };
  for (const bool exclusive : {true, false}) {
    for (const bool filled : {false, true}) {
      SCOPED_TRACE(std::string(exclusive ? "exclusive" : "shared") + (filled ? ", two records before" : ", empty"));
      CursorRig rig;
      CreateTable(rig, ItemFields(), ItemIndexes());
      TZODAVECursor& c = Open(rig, exclusive);
      std::vector<std::string> names;
      if (filled) {
        for (const char* name : {"a", "b"}) {
          AppendItem(c, name, 1);
          names.push_back(name);
        }
      }
      for (const char* name : {"c", "d", "e"}) {
        append(c, name);
        names.push_back(name);
        // The count is checked after every single append, before any scan or refresh, so a count
        // that is put right only by a later call would still fail here.
        EXPECT_EQ(c.RecordCount(), static_cast<int64_t>(names.size()));
      }
      // The names are appended in alphabetical order, so the insertion order kept in the vector is
      // also the order of the ByName index and no sorting is needed.
      EXPECT_EQ(Walk(c, 1, 2), names);
      // Both cases delete "d". With a and b appended first it is the fourth record, RecordID 4 and
      // element 3 of names; in the empty case it is the second, RecordID 2 and element 1.
      std::vector<uint8_t> record = StandOnId(c, filled ? 4 : 2);
      c.DeleteRecord(record.data(), /*refresh_filter=*/false);
      names.erase(names.begin() + (filled ? 3 : 1));
      EXPECT_EQ(c.RecordCount(), static_cast<int64_t>(names.size()));
      EXPECT_EQ(Walk(c, 1, 2), names);
    }
  }
}

TEST(RecordWrites, AutoIncrementAndRecordIdCountersAsATable) {
  // One append per case, each in a table of its own, so that no earlier value takes part. The
  // given value is wider than the field to keep -1 free as the sign for null.
  struct Case {
    const char* what;
    int32_t last_auto_inc;
    int64_t given;  // -1: null.
    int32_t stored, last_after;
  };
  const Case cases[] = {
      {"a null value gets the next one", 0, -1, 1, 1},
      {"a null value after 41", 41, -1, 42, 42},
      {"a larger own value raises the counter", 5, 100, 100, 100},
      {"a smaller own value keeps the counter", 50, 7, 7, 50},
      {"the top is reached", INT32_MAX - 1, -1, INT32_MAX, INT32_MAX},
      {"after the top the count starts at 1", INT32_MAX, -1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CursorRig rig;
    CreateTable(rig, ItemFields(), ItemIndexes());
    TZODAVECursor& cursor = Open(rig, true);
    // Setting the counter reaches the edge cases without billions of appends. From 41 a null ID
    // stores 42 and moves the counter there. From 50 an own value of 7 is stored but the counter
    // keeps the larger 50. From INT32_MAX one more would overflow, so the next value is 1.
    cursor.SetLastAutoIncID(c.last_auto_inc);
    std::vector<uint8_t> record = NewRecord(cursor);
    if (c.given >= 0) PutInt(cursor, record, 1, static_cast<int32_t>(c.given));
    PutText(cursor, record, 2, "x");
    cursor.AppendRecord(record.data());
    // The automatic value goes into the stored record only, so a caller that wants it must read
    // the record back, as the next lines do. For the null cases IntOf returns -1, which is also
    // what the table gives as the given value.
    EXPECT_EQ(IntOf(cursor, record, 1), c.given) << "the caller's buffer keeps its own value";
    std::vector<uint8_t> stored(static_cast<std::size_t>(cursor.RecordSize()), 0);
    ASSERT_EQ(cursor.GetCurrentRecord(stored.data(), false), 0);
    EXPECT_EQ(IntOf(cursor, stored, 1), c.stored);
    EXPECT_EQ(cursor.LastAutoIncID(), c.last_after);
  }
  // RecordIDs wrap the same way: the record after the top gets 1, and the counter follows.
  CursorRig rig;
  CreateTable(rig, ItemFields(), ItemIndexes());
  TZODAVECursor& cursor = Open(rig, true);
  cursor.SetLastRecordID(INT32_MAX - 1);
  // Starting one below the top, a gets INT32_MAX, b wraps to 1 and c gets 2.
  for (const char* name : {"a", "b", "c"}) AppendItem(cursor, name, 1);
  std::vector<std::string> ids;
  // The scan uses ByName, which returns a, b, c in the order they were appended. The primary index
  // goes by RecordID and would put 1 and 2 ahead of INT32_MAX.
  cursor.SetIndexPos(1);
  cursor.SetToBegin();
  std::vector<uint8_t> buffer(static_cast<std::size_t>(cursor.RecordSize()), 0);
  while (cursor.GetNextRecord(buffer.data()) == 0) ids.push_back(std::to_string(TZODAVECursor::GetRecordID(buffer.data())));
  EXPECT_EQ(ids, (std::vector<std::string>{std::to_string(INT32_MAX), "1", "2"}));
  EXPECT_EQ(cursor.LastRecordID(), 2);
}

TEST(RecordWrites, DefaultsByTypeWithTheClockForTodayAndNow) {
  // 2024-02-29 13:45:30.250 local time on the runtime's clock.
  rtl::SetTestClock(rtl::EncodeDate(2024, 2, 29) + rtl::EncodeTime(13, 45, 30, 250));
  struct Default {
    const char* name;
    uint8_t type;
    uint16_t length;
    uint8_t decimals;
    const char* text;
  };
  // The CURRENT_ keywords work in any letter case. A timestamp field also takes the two half
  // keywords: current_date gives the day at midnight, and current_time gives the time on
  // 1899-12-30, day zero of the runtime's date type. These are the fifth and sixth numbers of the
  // Python line below.
  const Default defaults[] = {
      {"Day", kDataTypeDate, 0, 0, "current_date"},
      {"Fixed", kDataTypeDate, 0, 0, "2001-02-03"},
      {"At", kDataTypeTime, 0, 0, "Current_Time"},
      {"Stamp", kDataTypeTimeStamp, 0, 0, "CURRENT_TIMESTAMP"},
      {"Midnight", kDataTypeTimeStamp, 0, 0, "current_date"},
      {"TimeOnly", kDataTypeTimeStamp, 0, 0, "current_time"},
      {"Count", kDataTypeInteger, 0, 0, "42"},
      {"Small", kDataTypeSmallInt, 0, 0, "-5"},
      {"Big", kDataTypeLargeInt, 0, 0, "-9000000000"},
      {"Ratio", kDataTypeFloat, 0, 0, "2.5"},
      {"Price", kDataTypeBcd, 0, 2, "12.34"},
      {"Flag", kDataTypeBoolean, 0, 0, "true"},
      {"Text", kDataTypeString, 10, 0, "abc"},
      {"Raw", kDataTypeBytes, 5, 0, "xyz"},
      {"Guid", kDataTypeString, 40, 0, "current_guid"},
      {"None", kDataTypeInteger, 0, 0, ""},
  };
  std::vector<TZODAVEFieldDefinition> fields;
  for (const Default& d : defaults) {
    // Fields are numbered from 1 in table order, so the definition of field n is defaults[n - 1].
    // The value reader below uses this to name a field that is unexpectedly null.
    TZODAVEFieldDefinition field =
        Field(static_cast<uint16_t>(fields.size() + 1), d.name, d.type, d.length);
    field.Decimals = d.decimals;
    field.Default = d.text;
    fields.push_back(field);
  }
  CursorRig rig;
  CreateTable(rig, fields);
  TZODAVECursor& c = Open(rig, true);
  // The defaults are evaluated in this call, while the test clock still stands at 13:45:30.250.
  // Once they are in the record the clock can be cleared, and clearing it before any expectation
  // keeps it from leaking into other tests.
  const std::vector<uint8_t> record = NewRecord(c);
  rtl::ClearTestClock();
  // Day numbers count 0001-01-01 as day 1, as Python's date.toordinal does.
  const std::string expected = test_support::PythonOutput(
      "import datetime\n"
      "d = datetime.date(2024, 2, 29).toordinal()\n"
      "ms = ((13 * 60 + 45) * 60 + 30) * 1000 + 250\n"
      "print(d, datetime.date(2001, 2, 3).toordinal(), ms, d * 86400000 + ms, d * 86400000,\n"
      "      datetime.date(1899, 12, 30).toordinal() * 86400000 + ms)\n");
  // Reads one field and reports it by name when it is null. The buffer has 64 spare zero bytes
  // past the size asked for, so checks may look at the byte after a value.
  auto value = [&](uint16_t field, std::size_t size) {
    bool blank = true;
    std::vector<uint8_t> bytes(size + 64, 0);
    c.GetField(field, record.data(), blank, bytes.data());
    EXPECT_FALSE(blank) << defaults[field - 1].name;
    return bytes;
  };
  // Times are milliseconds since midnight: 13:45:30.250 is 49,530,250. A timestamp is the day
  // number times 86,400,000 plus that, here 738,945 days and so 63,844,897,530,250. This is far
  // below 2^53, so the double holds it exactly and the cast to int64_t prints it without rounding
  // or an exponent.
  std::ostringstream got;
  got << LoadFieldValue<int32_t>(value(1, 4).data()) << " " << LoadFieldValue<int32_t>(value(2, 4).data()) << " "
      << LoadFieldValue<int32_t>(value(3, 4).data()) << " " << static_cast<int64_t>(LoadFieldValue<double>(value(4, 8).data()))
      << " " << static_cast<int64_t>(LoadFieldValue<double>(value(5, 8).data())) << " "
      << static_cast<int64_t>(LoadFieldValue<double>(value(6, 8).data())) << "\n";
  EXPECT_EQ(got.str(), expected);
  EXPECT_EQ(LoadFieldValue<int32_t>(value(7, 4).data()), 42);
  EXPECT_EQ(LoadFieldValue<int16_t>(value(8, 2).data()), -5);
  EXPECT_EQ(LoadFieldValue<int64_t>(value(9, 8).data()), -9000000000LL);
  EXPECT_EQ(LoadFieldValue<double>(value(10, 8).data()), 2.5);
  EXPECT_EQ(BcdBytesToCurrency(value(11, 34).data()), AnsiStringToCurrency("12.34"));
  EXPECT_EQ(LoadFieldValue<uint16_t>(value(12, 2).data()), 1);
  EXPECT_EQ(TextOf(c, record, 13), "abc");
  const std::vector<uint8_t> raw = value(14, 5);
  // Six bytes are compared for a five-byte field: the text, the two zero bytes that fill the
  // field, and one zero byte of the buffer behind it. The explicit length is needed because a
  // plain literal would end at its first zero.
  EXPECT_EQ(std::string(raw.begin(), raw.begin() + 6), std::string("xyz\0\0\0", 6));
  const std::string guid = TextOf(c, record, 15);
  // The value itself differs from run to run, so only its form is checked: 32 hexadecimal digits,
  // 4 hyphens and 2 braces make 38 characters.
  EXPECT_EQ(guid.size(), 38u);
  EXPECT_EQ(guid.front(), '{');
  EXPECT_EQ(guid.back(), '}');
  EXPECT_EQ(IntOf(c, record, 16), -1);
}

TEST(RecordWrites, ValidityChecksAsATable) {
  // Qty 10 .. 1000; Name at most "b" by the German collation (a byte order would put "ä" above it); Flag at least
  // TRUE (false sorts below true); Code required.
  std::vector<TZODAVEFieldDefinition> fields{Field(1, "Qty", kDataTypeInteger), Field(2, "Name", kDataTypeString, 20),
                                             Field(3, "Flag", kDataTypeBoolean), Field(4, "Code", kDataTypeInteger),
                                             Field(5, "Off", kDataTypeBoolean)};
  // Bounds are kept as text but compared by the type of the field. As text "9" sorts after "10"
  // and would pass this minimum; as an integer it is refused, which the cases with 9 and 10 prove.
  // Both bounds are inclusive.
  fields[0].Minimum = "10";
  fields[0].Maximum = "1000";
  fields[1].Maximum = "b";
  fields[2].Minimum = "TRUE";
  fields[3].Required = true;
  fields[4].Maximum = "false";
  struct Case {
    const char* what;
    std::function<void(TZODAVECursor&, std::vector<uint8_t>&)> change;
    uint16_t error;
  };
  // Each case makes one change to a record that is otherwise valid, so the error it expects can
  // come from that change alone.
  const Case cases[] = {
      {"valid", [](TZODAVECursor&, std::vector<uint8_t>&) {}, 0},
      {"minimum 10 rejects 9", [](TZODAVECursor& c, std::vector<uint8_t>& r) { PutInt(c, r, 1, 9); }, ZODAVE_MINVALERR},
      {"minimum 10 accepts 10", [](TZODAVECursor& c, std::vector<uint8_t>& r) { PutInt(c, r, 1, 10); }, 0},
      {"maximum 1000 accepts 1000", [](TZODAVECursor& c, std::vector<uint8_t>& r) { PutInt(c, r, 1, 1000); }, 0},
      {"maximum 1000 rejects 1001", [](TZODAVECursor& c, std::vector<uint8_t>& r) { PutInt(c, r, 1, 1001); },
       ZODAVE_MAXVALERR},
      {"a null value is not compared", [](TZODAVECursor& c, std::vector<uint8_t>& r) { c.PutField(1, r.data(), nullptr); },
       0},
      {"a-umlaut sorts below b in the table's locale",
       [](TZODAVECursor& c, std::vector<uint8_t>& r) { PutText(c, r, 2, "\xC3\xA4pfel"); }, 0},
      {"c sorts above b", [](TZODAVECursor& c, std::vector<uint8_t>& r) { PutText(c, r, 2, "c"); }, ZODAVE_MAXVALERR},
      {"minimum TRUE rejects false", [](TZODAVECursor& c, std::vector<uint8_t>& r) { PutBool(c, r, 3, false); },
       ZODAVE_MINVALERR},
      {"maximum FALSE rejects true", [](TZODAVECursor& c, std::vector<uint8_t>& r) { PutBool(c, r, 5, true); },
       ZODAVE_MAXVALERR},
      {"a required field left null", [](TZODAVECursor& c, std::vector<uint8_t>& r) { c.PutField(4, r.data(), nullptr); },
       ZODAVE_REQDERR},
  };
  CursorRig rig;
  // The locale decides the a-umlaut case. In UTF-8 that letter starts with the byte C3, above the
  // 62 of "b", so a comparison of bytes would refuse the name, while the German collation puts it
  // next to "a" and below "b".
  CreateTable(rig, fields, {}, 0x0407);
  TZODAVECursor& c = Open(rig, true);
  int32_t count = 0;
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    // The starting record keeps within every bound: 500 lies in 10 .. 1000, "a" is below "b", both
    // flags sit on their bounds and Code has a value. It is built anew for each case because a
    // change must not carry over to the next one.
    std::vector<uint8_t> record = NewRecord(c);
    PutInt(c, record, 1, 500);
    PutText(c, record, 2, "a");
    PutBool(c, record, 3, true);
    PutInt(c, record, 4, 1);
    PutBool(c, record, 5, false);
    row.change(c, record);
    EXPECT_EQ(EngineErrorOf([&] { c.AppendRecord(record.data()); }), row.error);
    // Only accepted records raise the expected count, so the comparison also catches a record that
    // was refused with the right error but counted all the same.
    if (row.error == 0) ++count;
    EXPECT_EQ(c.TotalRecordCount(), count);
  }
  // The bounds CURRENT_DATE and CURRENT_TIME are evaluated at the check.
  rtl::SetTestClock(rtl::EncodeDate(2024, 2, 29) + rtl::EncodeTime(12, 0, 0, 0));
  // CheckFieldValueRange is called directly from here on, without a record: it takes the bound's
  // text, the kind of bound, the type and the value, and returns whether the value keeps the
  // bound. Today meets a minimum of CURRENT_DATE and yesterday does not.
  const int32_t today = rtl::DateToDayNumber(rtl::EncodeDate(2024, 2, 29));
  uint8_t value[8];
  StoreFieldValue<int32_t>(value, today);
  EXPECT_TRUE(c.CheckFieldValueRange("current_date", kRangeCheckMinimum, kDataTypeDate, value));
  StoreFieldValue<int32_t>(value, today - 1);
  EXPECT_FALSE(c.CheckFieldValueRange("CURRENT_DATE", kRangeCheckMinimum, kDataTypeDate, value));
  // Noon is 43,200,000 milliseconds after midnight. One millisecond more already breaks a maximum
  // of CURRENT_TIME while the clock stands at 12:00.
  StoreFieldValue<int32_t>(value, 12 * 3600 * 1000 + 1);
  EXPECT_FALSE(c.CheckFieldValueRange("Current_Time", kRangeCheckMaximum, kDataTypeTime, value));
  rtl::ClearTestClock();
}

// Only fields with a requirement or a range are checked, and the first that fails in position order names the
// error, wherever the checked fields lie among the others and whichever write (append or modify) checks them:
// the unchecked fields between them may hold anything, null included.
TEST(RecordWrites, ValidityChecksNameTheFirstFailingFieldInPositionOrder) {
  std::vector<TZODAVEFieldDefinition> fields{Field(1, "Free1", kDataTypeInteger), Field(2, "Need", kDataTypeInteger),
                                             Field(3, "Free3", kDataTypeInteger), Field(4, "Low", kDataTypeInteger),
                                             Field(5, "Free5", kDataTypeInteger), Field(6, "Must", kDataTypeInteger)};
  fields[1].Required = true;
  fields[3].Minimum = "5";
  fields[5].Required = true;
  fields[5].Maximum = "100";
  struct Case {
    const char* what;
    std::vector<std::pair<uint16_t, std::optional<int32_t>>> values;  // Changed from the valid record.
    uint16_t error;
    const char* field;  // The field the error names.
  };
  // The failing fields are listed together to show which one wins. With Need null, Low at 1 and
  // Must at 101 all three fail, and Need is named because it is field 2. Where Low is 4 and Must
  // is null, Low at position 4 comes before Must at 6.
  const Case cases[] = {
      {"unchecked fields null", {{1, std::nullopt}, {3, std::nullopt}, {5, std::nullopt}}, 0, ""},
      {"the first required field null", {{2, std::nullopt}, {3, std::nullopt}}, ZODAVE_REQDERR, "Need"},
      {"below the minimum and the last field null", {{4, 4}, {6, std::nullopt}}, ZODAVE_MINVALERR, "Low"},
      {"the first of three failing", {{2, std::nullopt}, {4, 1}, {6, 101}}, ZODAVE_REQDERR, "Need"},
      {"the last field above its maximum", {{6, 101}, {5, -7}}, ZODAVE_MAXVALERR, "Must"},
      {"the last field null", {{6, std::nullopt}}, ZODAVE_REQDERR, "Must"},
      {"at the bounds", {{4, 5}, {6, 100}}, 0, ""},
  };
  CursorRig rig;
  CreateTable(rig, fields, {}, 0);
  TZODAVECursor& c = Open(rig, true);
  const auto valid = [&c] {
    std::vector<uint8_t> record = NewRecord(c);
    // The value 50 suits all six fields: it is above Low's minimum of 5 and below Must's maximum
    // of 100.
    for (uint16_t field = 1; field <= 6; ++field) PutInt(c, record, field, 50);
    return record;
  };
  // This record is the target of the modify pass. It is appended first, so it has the lowest
  // RecordID and the first GetNextRecord after SetToBegin finds it, even after the append pass has
  // added more records.
  std::vector<uint8_t> stored = valid();
  c.AppendRecord(stored.data());
  for (const bool modify : {false, true}) {
    for (const Case& row : cases) {
      SCOPED_TRACE(testing::Message() << (modify ? "modify: " : "append: ") << row.what);
      const int32_t count = c.TotalRecordCount();
      std::vector<uint8_t> record = valid();
      if (modify) {
        // For a modify the buffer is replaced by the stored record. The first case leaves Free1,
        // Free3 and Free5 null in it, and that stays for the later cases, but the checked fields
        // stay valid because a refused change is never stored.
        c.SetToBegin();
        ASSERT_EQ(c.GetNextRecord(record.data()), 0);
        ASSERT_EQ(c.GetCurrentRecord(record.data(), /*lock_it=*/true), 0);
      }
      for (const auto& [field, value] : row.values) {
        if (value.has_value()) {
          PutInt(c, record, field, *value);
        } else {
          c.PutField(field, record.data(), nullptr);
        }
      }
      std::string named;
      uint16_t error = 0;
      try {
        if (modify) {
          c.ModifyRecord(record.data());
        } else {
          c.AppendRecord(record.data());
        }
      } catch (const EZODAVEEngineError& e) {
        // The field name is read from the exception together with the code, as several fields can
        // fail with the same code: Need and Must both give ZODAVE_REQDERR.
        error = e.ErrorCode();
        named = e.ErrorFieldName();
        // A refused modify leaves the edit begun by GetCurrentRecord with its lock request
        // unfinished. It is cancelled here so that the next case starts a new one.
        if (modify) c.CancelRecord();
      }
      EXPECT_EQ(error, row.error);
      EXPECT_EQ(named, row.field);
      EXPECT_EQ(c.TotalRecordCount(), count + (!modify && row.error == 0 ? 1 : 0));
    }
  }
}

TEST(RecordWrites, RecordHashIsTheMd5OfTheRecordBytesAfterTheHeader) {
  CursorRig rig;
  // ByName is left out because it is unique and would refuse the second of two equal names, which
  // this test needs. The automatic primary index goes by RecordID, so two records with the same ID
  // field are no obstacle.
  CreateTable(rig, ItemFields(), {engine_testing::Index("ByQty", {3})});
  std::string sizes;  // PhysicalRecordSize, PhysicalFieldCount, BlobFieldCount.
  {
    TZODAVECursor& c = Open(rig, false);
    // The first two records differ only in their auto-increment value; the last two are equal field for field.
    std::vector<uint8_t> twin = NewRecord(c);
    // The ID is given explicitly. Left null, the two twins would get different automatic values
    // and their hashes could not be equal.
    PutInt(c, twin, 1, 77);
    PutText(c, twin, 2, "twin");
    PutInt(c, twin, 3, 5);
    AppendItem(c, "alpha", 1);
    AppendItem(c, "beta \xC3\xBC", 2);
    // The copy is taken before the first append, because AppendRecord writes the slot number into
    // the buffer it is given.
    std::vector<uint8_t> copy = twin;
    c.AppendRecord(twin.data());
    c.AppendRecord(copy.data());
    sizes = std::to_string(c.PhysicalRecordSize()) + " " + std::to_string(c.PhysicalFieldCount()) + " " +
            std::to_string(c.BlobFieldCount());
    c.CloseCursor();
  }
  // Each record's hash (bytes 9 .. 24) against hashlib.md5 of its bytes from 25 to the record length.
  const std::string out = test_support::PythonOutput(
      "import sys, hashlib\n"
      "sys.path.insert(0, sys.argv[1])\n"
      "import tablefiles\n"
      "info = tablefiles.read_data_file(sys.argv[2])\n"
      "h = info['header']\n"
      "data = open(sys.argv[2], 'rb').read()\n"
      "start = tablefiles.TABLE_HEADER_SIZE + tablefiles.DEFINITION_SIZE * h['FieldCount']\n"
      "n = h['RecordLength']\n"
      "print(n, h['FieldCount'], h['BlobFieldCount'])\n"
      "for i in range(h['NextEndingRecord'] - 1):\n"
      "    r = data[start + i * n:start + (i + 1) * n]\n"
      "    print(r[0], r[9:25] == hashlib.md5(r[25:]).digest(), r[9:25].hex())\n",
      {}, {engine_testing::EngineToolsFolder(), rig.Path("items.dat")});
  std::istringstream lines(out);
  std::string header;
  // The first line of the output holds the record length and field counts as Python reads them
  // from the file header. It must match what the cursor reports before the record offsets computed
  // from those numbers mean anything.
  std::getline(lines, header);
  EXPECT_EQ(header, sizes);
  std::vector<std::string> hashes;
  std::string status, same, hex;
  // Each further line has three words: the status byte, whether the MD5 agrees, and the hash in
  // hexadecimal. Status 0 is that of a live record, as no record here has been deleted.
  while (lines >> status >> same >> hex) {
    EXPECT_EQ(status, "0");
    EXPECT_EQ(same, "True") << hex;
    hashes.push_back(hex);
  }
  ASSERT_EQ(hashes.size(), 4u);
  EXPECT_NE(hashes[0], hashes[1]);
  // The twins have different RecordIDs in their headers and still hash alike, because the hash
  // starts after the header. This is what lets a record that was changed and changed back count as
  // the same one.
  EXPECT_EQ(hashes[2], hashes[3]);
}

// The three files of the items table, byte for byte.
std::vector<std::string> TableFiles(CursorRig& rig) {
  return {test_support::ReadFileBytes(rig.Path("items.dat")), test_support::ReadFileBytes(rig.Path("items.idx"))};
}

TEST(RecordWrites, FailedChecksLeaveCountsChainsAndFilesAsTheyWere) {
  std::vector<TZODAVEFieldDefinition> fields = ItemFields();
  fields[2].Minimum = "0";
  fields[2].Maximum = "99";
  fields.push_back(Field(4, "Code", kDataTypeInteger));
  // Code was just added as the fourth field, so its definition is fields[3]. A case with code set
  // to false leaves it null.
  fields[3].Required = true;
  struct Case {
    const char* what;
    std::string name;
    int32_t qty;
    bool code;
    bool read_only;
    uint16_t error;
  };
  const Case cases[] = {
      {"a unique key that exists", "pear", 1, true, false, ZODAVE_KEYVIOL},
      {"a required field left null", "new", 1, false, false, ZODAVE_REQDERR},
      {"below the minimum", "new", -1, true, false, ZODAVE_MINVALERR},
      {"above the maximum", "new", 100, true, false, ZODAVE_MAXVALERR},
      {"a read-only cursor", "new", 1, true, true, ZODAVE_OSEACCES},
  };
  for (const bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive cursor" : "shared cursor");
    CursorRig rig;
    CreateTable(rig, fields, ItemIndexes());
    TZODAVECursor& c = Open(rig, exclusive);
    auto append = [&](TZODAVECursor& cursor, const Case& row) {
      std::vector<uint8_t> record = NewRecord(cursor);
      PutText(cursor, record, 2, row.name);
      PutInt(cursor, record, 3, row.qty);
      if (row.code) PutInt(cursor, record, 4, 1);
      cursor.AppendRecord(record.data());
    };
    // The four records take slots 1 to 4, and deleting the second puts slot 2 at the head of the
    // free chain. A refused append that had taken a slot before its checks would therefore show in
    // NextFreeRecordNumber, not only in the file length.
    for (const char* name : {"pear", "apple", "fig", "plum"}) append(c, {"", name, 1, true, false, 0});
    std::vector<uint8_t> second = StandOnId(c, 2);
    c.DeleteRecord(second.data());
    // The caches are written out before the files are read. Otherwise the changes of the exclusive
    // cursor still waiting in memory would reach the files later and look like the work of a
    // refused append.
    c.FlushBuffers(true, false, false, false, false);
    const std::vector<std::string> before = TableFiles(rig);
    const int32_t free_record = c.NextFreeRecordNumber();
    const int32_t free_page = c.GetNextFreePageNumber();
    ASSERT_EQ(free_record, 2);
    for (const Case& row : cases) {
      SCOPED_TRACE(row.what);
      TZODAVECursor* writer = &c;
      // With a shared table a second, read-only cursor makes the attempt, while c stays writable.
      // Either way the refusal must come from the cursor's mode, since the record itself is valid.
      if (row.read_only && !exclusive) {
        writer = &rig.Cursor("items");
        writer->SetReadOnly(true);
        writer->OpenCursor();
      } else if (row.read_only) {
        // The table is held exclusively: the same check on the writing cursor made read-only.
        c.SetReadOnly(true);
      }
      EXPECT_EQ(EngineErrorOf([&] { append(*writer, row); }), row.error);
      // This undoes the mode of the exclusive case and changes nothing in the others. It has to
      // come before the flush and the next case, which need c to be able to write.
      c.SetReadOnly(false);
      if (writer != &c) writer->Destroy();
      EXPECT_EQ(c.TotalRecordCount(), 3);
      EXPECT_EQ(c.NextFreeRecordNumber(), free_record);
      EXPECT_EQ(c.GetNextFreePageNumber(), free_page);
      // The second flush brings out whatever a refused append may have left changed in the caches.
      // Without it an altered page could stay in memory and the comparison of the files would
      // pass.
      c.FlushBuffers(true, false, false, false, false);
      EXPECT_TRUE(TableFiles(rig) == before) << "the files changed";
    }
  }
}

TEST(RecordWrites, AppendsReuseFreedSlotsLastFreedFirst) {
  CursorRig rig;
  CreateTable(rig, ItemFields(), ItemIndexes());
  TZODAVECursor& c = Open(rig, false);
  for (const char* name : {"a", "b", "c", "d", "e"}) AppendItem(c, name, 1);
  // In this new table the RecordIDs 2 and 4 are also the slot numbers, so StandOnId can be used to
  // choose which slots become free and in which order.
  for (const int32_t id : {2, 4}) {
    std::vector<uint8_t> record = StandOnId(c, id);
    c.DeleteRecord(record.data());
  }
  EXPECT_EQ(c.TotalRecordCount(), 3);
  // The free chain is last in, first out: 4, then 2, then the end of the file.
  EXPECT_EQ(AppendItem(c, "f", 1), 4);
  EXPECT_EQ(AppendItem(c, "g", 1), 2);
  EXPECT_EQ(AppendItem(c, "h", 1), 6);
  // ByName is in order although f, g and h went to slots 4, 2 and 6: index order depends on the
  // keys and not on where the records lie.
  EXPECT_EQ(Walk(c, 1, 2), (std::vector<std::string>{"a", "c", "e", "f", "g", "h"}));
}

TEST(RecordWrites, ModifyReplacesChangedKeysAndDeleteRemovesThemAll) {
  for (const bool exclusive : {true, false}) {
    SCOPED_TRACE(exclusive ? "exclusive cursor" : "shared cursor");
    CursorRig rig;
    CreateTable(rig, ItemFields(), ItemIndexes());
    TZODAVECursor& c = Open(rig, exclusive);
    for (const char* name : {"pear", "apple", "fig"}) AppendItem(c, name, 5);
    std::vector<uint8_t> record = StandOnId(c, 1);
    // Reading the record with lock_it set begins the edit. The field changes are made in the
    // buffer afterwards, so the modify starts from the record as it is stored.
    ASSERT_EQ(c.GetCurrentRecord(record.data(), true), 0);
    PutText(c, record, 2, "quince");
    PutInt(c, record, 3, 1);
    c.ModifyRecord(record.data());
    EXPECT_EQ(Walk(c, 1, 2), (std::vector<std::string>{"apple", "fig", "quince"}));
    // Quince now has Qty 1 and leads. Apple and fig keep 5 and follow by RecordID, 2 before 3. Had
    // the old key of record 1 stayed in the index, the list would be one entry longer.
    EXPECT_EQ(Walk(c, 2, 2), (std::vector<std::string>{"quince", "apple", "fig"}));
    // A modify that would duplicate a unique key: 9729 and nothing changed.
    record = StandOnId(c, 2);
    ASSERT_EQ(c.GetCurrentRecord(record.data(), true), 0);
    PutText(c, record, 2, "fig");
    EXPECT_EQ(EngineErrorOf([&] { c.ModifyRecord(record.data()); }), ZODAVE_KEYVIOL);
    c.CancelRecord();
    EXPECT_EQ(Walk(c, 1, 2), (std::vector<std::string>{"apple", "fig", "quince"}));
    // A record keeps its RecordID and auto-increment value.
    record = StandOnId(c, 1);
    EXPECT_EQ(IntOf(c, record, 1), 1);
    EXPECT_EQ(TextOf(c, record, 2), "quince");
    c.DeleteRecord(record.data());
    EXPECT_EQ(c.TotalRecordCount(), 2);
    EXPECT_EQ(Walk(c, 0, 2), (std::vector<std::string>{"apple", "fig"}));
    EXPECT_EQ(Walk(c, 1, 2), (std::vector<std::string>{"apple", "fig"}));
    EXPECT_EQ(Walk(c, 2, 2), (std::vector<std::string>{"apple", "fig"}));
  }
}

// A modify decides per index whether the record's key changes; the keys read the null indicator and the value of
// each key field (texts up to their terminator, upper-cased for a case-insensitive index) and the RecordID of an
// index that is not unique. Each case changes record 2 and walks every index afterwards by Name.
TEST(RecordWrites, ModifyKeepsEveryIndexInOrderWhateverTheChangeTouches) {
  constexpr uint16_t kName = 2;
  constexpr uint16_t kQty = 3;
  constexpr uint16_t kNote = 4;
  constexpr uint16_t kCode = 5;
  struct KeyChangeCase {
    const char* what;
    uint16_t field;
    const char* text;  // nullptr: the field becomes null; for Qty the text is the number.
    bool violation;
    std::vector<std::string> by_name, by_qty, by_code, by_qty_code;
  };
  using Names = std::vector<std::string>;
  // The cases build on each other, so their order matters. Apple's Qty goes from 0 to null and
  // back, which moves it ahead of pear and then behind it again, as pear's RecordID is lower. Its
  // new name zucchini also stays for the last two cases.
  const KeyChangeCase cases[] = {
      {"a field outside every key", kNote, "ripe", false, Names{"apple", "fig", "pear"},
       Names{"pear", "apple", "fig"}, Names{"apple", "fig", "pear"}, Names{"apple", "pear", "fig"}},
      {"an integer key from 0 to null", kQty, nullptr, false, Names{"apple", "fig", "pear"},
       Names{"apple", "pear", "fig"}, Names{"apple", "fig", "pear"}, Names{"apple", "pear", "fig"}},
      {"an integer key from null to 0", kQty, "0", false, Names{"apple", "fig", "pear"},
       Names{"pear", "apple", "fig"}, Names{"apple", "fig", "pear"}, Names{"apple", "pear", "fig"}},
      {"the case of a case-insensitive unique key", kCode, "A1", false, Names{"apple", "fig", "pear"},
       Names{"pear", "apple", "fig"}, Names{"apple", "fig", "pear"}, Names{"apple", "pear", "fig"}},
      {"another record's case-insensitive key", kCode, "F1", true, Names{"apple", "fig", "pear"},
       Names{"pear", "apple", "fig"}, Names{"apple", "fig", "pear"}, Names{"apple", "pear", "fig"}},
      {"a unique key", kName, "zucchini", false, Names{"fig", "pear", "zucchini"},
       Names{"pear", "zucchini", "fig"}, Names{"zucchini", "fig", "pear"}, Names{"zucchini", "pear", "fig"}},
      {"the second field of a compound key", kCode, "q9", false, Names{"fig", "pear", "zucchini"},
       Names{"pear", "zucchini", "fig"}, Names{"fig", "pear", "zucchini"}, Names{"pear", "zucchini", "fig"}},
      {"the first field of a compound key", kQty, "9", false, Names{"fig", "pear", "zucchini"},
       Names{"pear", "fig", "zucchini"}, Names{"fig", "pear", "zucchini"}, Names{"pear", "fig", "zucchini"}},
  };
  for (const bool exclusive : {true, false}) {
    SCOPED_TRACE(exclusive ? "exclusive cursor" : "shared cursor");
    std::vector<TZODAVEFieldDefinition> fields = ItemFields();
    fields.push_back(Field(kNote, "Note", kDataTypeString, 30));
    fields.push_back(Field(kCode, "Code", kDataTypeString, 10));
    std::vector<TZODAVEIndexDefinition> indexes = ItemIndexes();
    indexes.push_back(engine_testing::Index("ByCode", {kCode}, /*unique=*/true));
    // Only ByCode ignores case. Changing "a1" to "A1" leaves its key as it was, but ByQtyCode is
    // case-sensitive and gets a new one, and (0, "A1") still sorts before pear's (0, "p1"). For
    // the same reason "F1" collides with fig's "f1" in ByCode.
    indexes.back().KeyCaseInsensitive = true;
    indexes.push_back(engine_testing::Index("ByQtyCode", {kQty, kCode}));
    CursorRig rig;
    CreateTable(rig, fields, indexes);
    TZODAVECursor& c = Open(rig, exclusive);
    const std::tuple<const char*, int32_t, const char*> items[] = {
        {"pear", 0, "p1"}, {"apple", 0, "a1"}, {"fig", 7, "f1"}};
    for (const auto& [name, qty, code] : items) {
      std::vector<uint8_t> record = NewRecord(c);
      PutText(c, record, kName, name);
      PutInt(c, record, kQty, qty);
      PutText(c, record, kCode, code);
      c.AppendRecord(record.data());
    }
    for (const KeyChangeCase& row : cases) {
      SCOPED_TRACE(row.what);
      std::vector<uint8_t> record = StandOnId(c, 2);
      ASSERT_EQ(c.GetCurrentRecord(record.data(), true), 0);
      if (row.text == nullptr) {
        c.PutField(row.field, record.data(), nullptr);
      } else if (row.field == kQty) {
        // Qty's new value is given as text in the table and converted here, so that one member of
        // the case can serve both strings and numbers, and nullptr can stand for null.
        PutInt(c, record, row.field, std::stoi(row.text));
      } else {
        PutText(c, record, row.field, row.text);
      }
      if (row.violation) {
        EXPECT_EQ(EngineErrorOf([&] { c.ModifyRecord(record.data()); }), ZODAVE_KEYVIOL);
        c.CancelRecord();
      } else {
        c.ModifyRecord(record.data());
        record = StandOnId(c, 2);
        const TZODAVEFieldDefinition& definition = c.GetFieldDefinition(row.field);
        // The stored value is read back as text in the same way Walk does it, so a null is
        // expected as "-1" for Qty and as "<null>" for the string fields.
        EXPECT_EQ(definition.DataType == kDataTypeString ? TextOf(c, record, row.field)
                                                         : std::to_string(IntOf(c, record, row.field)),
                  row.text == nullptr ? (row.field == kQty ? "-1" : "<null>") : row.text);
      }
      EXPECT_EQ(Walk(c, 1, kName), row.by_name);
      EXPECT_EQ(Walk(c, 2, kName), row.by_qty);
      EXPECT_EQ(Walk(c, 3, kName), row.by_code);
      EXPECT_EQ(Walk(c, 4, kName), row.by_qty_code);
      // The primary index is checked by its size alone: RecordIDs do not change in a modify, so
      // its three entries must neither grow nor shrink.
      EXPECT_EQ(Walk(c, 0, kName).size(), 3U);
    }
  }
}

TEST(RecordWrites, DeleteWithoutACurrentRecord) {
  // A shared cursor locks record 0 and is refused; an exclusive one reports that it has no current record.
  for (const bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive cursor" : "shared cursor");
    CursorRig rig;
    CreateTable(rig, ItemFields(), ItemIndexes());
    TZODAVECursor& c = Open(rig, exclusive);
    std::vector<uint8_t> record = NewRecord(c);
    EXPECT_EQ(EngineErrorOf([&] { c.DeleteRecord(record.data()); }),
              exclusive ? ZODAVE_NOCURRREC : ZODAVE_RECLOCKFAILED);
    EXPECT_EQ(c.TotalRecordCount(), 0);
  }
}

// What one trigger call got.
struct TriggerCall {
  uint8_t type;
  // The slot number of the record, or -1 in the trigger before an append, when no slot has been
  // taken yet.
  int32_t record_number;
  std::string name, old_name;  // Name field of RecordBuffer and OldRecordBuffer.
  bool operator==(const TriggerCall&) const = default;
};

TEST(RecordWrites, TriggersSeeTheRecordsOfEachStep) {
  CursorRig rig;
  CreateTable(rig, ItemFields(), ItemIndexes());
  TZODAVECursor& c = Open(rig, false);
  std::vector<TriggerCall> calls;
  rig.engine.OnTrigger = [&](uint8_t type, TZODAVEEngineSession*, TZODAVEDatabaseManager* database,
                             TZODAVECursor* cursor, int32_t number, uint8_t* record, uint8_t* old_record) {
    // Every trigger is also checked for the cursor and database it comes from. The buffers are
    // copied into new vectors, so what was seen is kept even if the engine uses its buffers again.
    EXPECT_EQ(database, rig.database.get());
    EXPECT_EQ(cursor, &c);
    auto name = [&](uint8_t* buffer) {
      std::vector<uint8_t> copy(buffer, buffer + c.RecordSize());
      return TextOf(c, copy, 2);
    };
    calls.push_back({type, number, name(record), name(old_record)});
  };
  AppendItem(c, "pear", 1);
  std::vector<uint8_t> record = StandOnId(c, 1);
  ASSERT_EQ(c.GetCurrentRecord(record.data(), true), 0);
  PutText(c, record, 2, "plum");
  c.ModifyRecord(record.data());
  record = StandOnId(c, 1);
  c.DeleteRecord(record.data());
  // Types come in pairs, before and after: 0 and 1 for the append, 2 and 3 for the modify, 4 and 5
  // for the delete. An append has no old record, a modify shows new and old side by side, and
  // after a delete only the old buffer still has the name.
  const std::vector<TriggerCall> expected{
      {0, -1, "pear", "<null>"}, {1, 1, "pear", "<null>"},   {2, 1, "plum", "pear"},
      {3, 1, "plum", "pear"},    {4, 1, "plum", "plum"},     {5, 1, "<null>", "plum"},
  };
  EXPECT_EQ(calls, expected);
  // With SuppressTriggers nothing is called.
  calls.clear();
  c.SetSuppressTriggers(true);
  AppendItem(c, "kiwi", 1);
  EXPECT_TRUE(calls.empty());
}

TEST(RecordWrites, AfterTriggersGetTheRecordAsStored) {
  // The after trigger of an append or a modify gets the record the write stored, byte for byte (status, RecordID,
  // hash and every field), whatever writes ran before it with triggers suppressed; those call nothing.
  CursorRig rig;
  CreateTable(rig, ItemFields(), ItemIndexes());
  TZODAVECursor& c = Open(rig, false);
  std::vector<std::pair<uint8_t, std::vector<uint8_t>>> after;  // Type and record of each after trigger.
  rig.engine.OnTrigger = [&](uint8_t type, TZODAVEEngineSession*, TZODAVEDatabaseManager*, TZODAVECursor*, int32_t,
                             uint8_t* record, uint8_t*) {
    // Types 1 and 3 are the triggers after an append and after a modify. The buffer is copied at
    // once, since the comparison comes after further calls on the cursor.
    if (type == 1 || type == 3) after.emplace_back(type, std::vector<uint8_t>(record, record + c.RecordSize()));
  };
  const auto modify = [&](int32_t id, const std::string& name, int32_t qty) {
    std::vector<uint8_t> record = StandOnId(c, id);
    ASSERT_EQ(c.GetCurrentRecord(record.data(), true), 0);
    PutText(c, record, 2, name);
    PutInt(c, record, 3, qty);
    c.ModifyRecord(record.data());
  };
  struct Step {
    const char* what;
    bool suppressed;
    int32_t id;  // 0: an append.
    const char* name;
    int32_t qty;
  };
  // Pear and kiwi become RecordIDs 1 and 2. The suppressed writes are followed by writes with
  // triggers on the same records, so a buffer left over from before, such as pear after the silent
  // change to plum, would show as a difference.
  const Step steps[] = {
      {"append with triggers", false, 0, "pear", 1},
      {"append, triggers suppressed", true, 0, "kiwi", 2},
      {"modify, triggers suppressed", true, 1, "plum", 3},
      {"modify of the record appended without triggers", false, 2, "lime", 4},
      {"modify of the record modified without triggers", false, 1, "fig", 5},
      {"append after the modifies", false, 0, "date", 6},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    after.clear();
    c.SetSuppressTriggers(step.suppressed);
    int32_t id = step.id;
    if (id == 0) {
      AppendItem(c, step.name, step.qty);
      // AppendItem returns the slot, but the check needs the RecordID, which is taken from the
      // record the cursor stands on after the append.
      id = TZODAVECursor::GetRecordID(c.CurrentRecordBuffer());
    } else {
      modify(id, step.name, step.qty);
    }
    c.SetSuppressTriggers(false);
    const std::vector<uint8_t> stored = StandOnId(c, id);
    EXPECT_EQ(TextOf(c, stored, 2), step.name);
    EXPECT_EQ(IntOf(c, stored, 3), step.qty);
    if (step.suppressed) {
      EXPECT_TRUE(after.empty());
      continue;
    }
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].first, step.id == 0 ? 1 : 3);
    // The whole buffers are compared, header included. A trigger that got the record before its
    // RecordID or hash was filled in would fail here even with the right field values.
    EXPECT_EQ(after[0].second, stored);
  }
}

TEST(RecordWrites, TheErrorEventRaisesAbortsOrRepeatsTheWrite) {
  struct Case {
    const char* what;
    uint8_t response;
    uint8_t failing_trigger;  // 0: the before trigger fails; 1: the after trigger (the record is stored then).
    int failures;             // Times that trigger fails.
    int32_t records_after;
    int asked;
    bool raises;
  };
  // The answer matters only before the record is stored. With three failures and response 2 the
  // event is asked three times and the fourth attempt stores the record once. After the record is
  // stored a repeat would add a second one, so response 2 then ends like response 0.
  const Case cases[] = {
      {"response 0 raises the error", 0, 0, 1, 0, 1, true},
      {"response 1 aborts silently", 1, 0, 1, 0, 1, false},
      {"response 2 repeats the write, which then stores one record", 2, 0, 1, 1, 1, false},
      {"response 2 repeats until the write succeeds", 2, 0, 3, 1, 3, false},
      {"after the record is stored, response 0 raises and the record stays", 0, 1, 1, 1, 1, true},
      {"after the record is stored, response 2 raises instead of storing it twice", 2, 1, 1, 1, 1, true},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    CursorRig rig;
    CreateTable(rig, ItemFields(), ItemIndexes());
    TZODAVECursor& c = Open(rig, false);
    int failures = row.failures;
    int asked = 0;
    rig.engine.OnTrigger = [&](uint8_t type, TZODAVEEngineSession*, TZODAVEDatabaseManager*, TZODAVECursor*, int32_t,
                               uint8_t*, uint8_t*) {
      // The trigger refuses as long as failures are left and then lets the write pass. This is
      // what makes a repeated write end.
      if (type == row.failing_trigger && failures > 0) {
        --failures;
        throw std::runtime_error("refused once");
      }
    };
    rig.engine.OnError = [&](uint8_t error_type, TZODAVEEngineSession*, TZODAVEDatabaseManager*, TZODAVECursor* cursor,
                             int32_t number, uint8_t* record, const std::exception& e, uint8_t& response) {
      ++asked;
      EXPECT_EQ(error_type, 0);
      EXPECT_EQ(cursor, &c);
      // The append's event carries -1 as record number in all cases, even when the after trigger
      // failed and the record already has a slot.
      EXPECT_EQ(number, -1);
      EXPECT_NE(record, nullptr);
      EXPECT_STREQ(e.what(), "refused once");
      response = row.response;
    };
    std::vector<uint8_t> record = NewRecord(c);
    PutText(c, record, 2, "pear");
    bool raised = false, aborted = false;
    try {
      c.AppendRecord(record.data());
    } catch (const rtl::EAbort&) {
      aborted = true;
    } catch (const std::runtime_error&) {
      raised = true;
    }
    EXPECT_EQ(raised, row.raises);
    EXPECT_EQ(aborted, row.response == 1);
    EXPECT_EQ(asked, row.asked);
    EXPECT_EQ(c.TotalRecordCount(), row.records_after);
    EXPECT_EQ(Walk(c, 1, 2).size(), static_cast<std::size_t>(row.records_after));
  }
  // Error types of modify (1) and delete (3), with the record number.
  CursorRig rig;
  CreateTable(rig, ItemFields(), ItemIndexes());
  TZODAVECursor& c = Open(rig, false);
  // The record is appended before the handlers below are set, so neither takes part in it.
  AppendItem(c, "pear", 1);
  std::vector<std::pair<int, int32_t>> events;
  rig.engine.OnTrigger = [&](uint8_t type, TZODAVEEngineSession*, TZODAVEDatabaseManager*, TZODAVECursor*, int32_t,
                             uint8_t*, uint8_t*) {
    // Types 2 and 4 run before a modify and before a delete, so both writes fail with the record
    // untouched, and the delete still finds what the modify was meant to change.
    if (type == 2 || type == 4) throw std::runtime_error("no");
  };
  rig.engine.OnError = [&](uint8_t error_type, TZODAVEEngineSession*, TZODAVEDatabaseManager*, TZODAVECursor*,
                           int32_t number, uint8_t*, const std::exception&, uint8_t& response) {
    events.emplace_back(error_type, number);
    response = 0;
  };
  std::vector<uint8_t> record = StandOnId(c, 1);
  ASSERT_EQ(c.GetCurrentRecord(record.data(), true), 0);
  EXPECT_THROW(c.ModifyRecord(record.data()), std::runtime_error);
  // The edit is ended before the delete, which begins on its own and takes the same record.
  c.CancelRecord();
  EXPECT_THROW(c.DeleteRecord(record.data()), std::runtime_error);
  EXPECT_EQ(events, (std::vector<std::pair<int, int32_t>>{{1, 1}, {3, 1}}));
}

// With triggers suppressed an append runs once and its failure is raised as it stands, whatever the error event
// would answer: a name the unique index holds already is refused, nothing of the refused record stays, and the next
// append stores its record in the slot and under the RecordID the refused one would have taken.
TEST(RecordWrites, AnAppendWithTriggersSuppressedIsRaisedWithoutTheErrorEvent) {
  struct Case {
    const char* what;
    uint8_t response;
  };
  const Case cases[] = {{"raise", 0}, {"abort", 1}, {"repeat", 2}};
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    CursorRig rig;
    CreateTable(rig, ItemFields(), ItemIndexes());
    TZODAVECursor& c = Open(rig, /*exclusive=*/false);
    int asked = 0;
    rig.engine.OnError = [&](uint8_t, TZODAVEEngineSession*, TZODAVEDatabaseManager*, TZODAVECursor*, int32_t,
                             uint8_t*, const std::exception&, uint8_t& response) {
      ++asked;
      response = row.response;
    };
    AppendItem(c, "pear", 1);
    c.SetSuppressTriggers(true);
    // The error reaches the caller unchanged under every response. The event's answer would have
    // turned it into an abort or a repeat, so the count of 0 below is what shows that it was not
    // asked.
    EXPECT_EQ(EngineErrorOf([&] { AppendItem(c, "pear", 2); }), ZODAVE_KEYVIOL);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(c.TotalRecordCount(), 1);
    // The refused record had Qty 2. ByQty is not unique and would have accepted that key, so its
    // absence shows that nothing was left behind by the failure in ByName.
    EXPECT_EQ(Walk(c, 2, 3), (std::vector<std::string>{"1"}));
    const int32_t slot = AppendItem(c, "plum", 3);
    EXPECT_EQ(slot, 2);
    EXPECT_EQ(Walk(c, 1, 2), (std::vector<std::string>{"pear", "plum"}));
    // RecordID 2 went to plum, so the refused append did not use up a number.
    const std::vector<uint8_t> plum = StandOnId(c, 2);
    EXPECT_EQ(IntOf(c, plum, 3), 3);
    // With triggers the same refusal asks the error event once.
    c.SetSuppressTriggers(false);
    // Response 2 is left out because the name stays taken: each repeat would meet the same
    // violation, ask again and get the same answer without end.
    if (row.response != 2) {
      try {
        AppendItem(c, "plum", 4);
      } catch (...) {  // NOLINT(bugprone-empty-catch): raised or aborted, as the event answered.
      }
      EXPECT_EQ(asked, 1);
    }
    EXPECT_EQ(c.TotalRecordCount(), 2);
  }
}

TEST(RecordWrites, BlobAndTextStepsRunInTheirOrder) {
  CursorRig rig;
  CreateTable(rig, ItemFields(), ItemIndexes());
  TZODAVECursor& c = Open(rig, true);
  engine_testing::RecordStepsFake steps;
  steps.InstallOn(c);
  AppendItem(c, "pear", 1);
  // The whole list is compared, so a step that is missing, doubled or out of place fails the test.
  // The list is cleared before the modify and the delete to keep the steps of each write apart.
  EXPECT_EQ(steps.calls, (std::vector<std::string>{"CopyBlobBlocks 1", "AddRecordTextKeys 1", "UpdateBlobBlocks 1 reuse",
                                                   "UpdateBlobSignatures 1", "WriteAllBlobs", "UpdateBlobBlocks 1",
                                                   "FreeAllBlobs"}));
  steps.calls.clear();
  std::vector<uint8_t> record = StandOnId(c, 1);
  ASSERT_EQ(c.GetCurrentRecord(record.data(), true), 0);
  PutText(c, record, 2, "plum");
  c.ModifyRecord(record.data());
  EXPECT_EQ(steps.calls,
            (std::vector<std::string>{"UpdateRecordTextKeys 1 1", "UpdateBlobSignatures 1", "WriteAllBlobs",
                                      "UpdateBlobBlocks 1", "FreeAllBlobs", "ReleaseRecordBlobs 1"}));
  steps.calls.clear();
  record = StandOnId(c, 1);
  c.DeleteRecord(record.data());
  EXPECT_EQ(steps.calls,
            (std::vector<std::string>{"DeleteAllBlobs 1", "DeleteRecordTextKeys 1", "UpdateBlobSignatures 1 physical",
                                      "WriteAllBlobs", "UpdateBlobBlocks 1 physical", "FreeAllBlobs",
                                      "ReleaseRecordBlobs 1"}));
  // The fake is declared after the rig and so is destroyed before it. The cursor lives on in the
  // rig and must not keep pointers to steps that no longer exist.
  c.SetBlobSteps(nullptr);
  c.SetTextSteps(nullptr);
}

// Writes to files whose path ends with `suffix` in the fault layer's call log.
int WritesTo(const CursorRig& rig, std::string_view suffix) {
  // Counts from the last ClearCallLog on. The path is compared by its end because the folder is a
  // temporary one whose name differs from run to run.
  int writes = 0;
  for (const TZODAVEOSCallRecord& call : rig.fault.CallLog()) {
    if (call.kind == TZODAVEOSCall::kWrite && call.path.ends_with(suffix)) ++writes;
  }
  return writes;
}

TEST(RecordWrites, AModifyThatChangesNoKeyWritesNoIndexPageOrHeader) {
  std::vector<TZODAVEFieldDefinition> fields = ItemFields();
  fields.push_back(Field(4, "Note", kDataTypeString, 30));
  CursorRig rig;
  CreateTable(rig, fields, ItemIndexes());
  // A shared cursor is needed here: it flushes each write before it gives the table's lock back,
  // so the file writes are in the log as soon as ModifyRecord returns. An exclusive one could keep
  // them in its caches.
  TZODAVECursor& c = Open(rig, false);
  for (const char* name : {"pear", "apple", "fig"}) AppendItem(c, name, 5);
  struct Case {
    const char* what;
    uint16_t field;
    std::string text;
    bool index_written;
  };
  // The second case puts Name again with the value it already has. The field was assigned, but its
  // key is the same, so what counts is the comparison of keys and not which fields were touched.
  const Case cases[] = {
      {"a field outside every key", 4, "ripe", false},
      {"the same key value again", 2, "apple", false},
      {"a key field", 2, "apricot", true},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    std::vector<uint8_t> record = StandOnId(c, 2);
    ASSERT_EQ(c.GetCurrentRecord(record.data(), true), 0);
    PutText(c, record, row.field, row.text);
    // The log is cleared after the read and the lock, so that only calls made by the modify itself
    // are counted.
    rig.fault.ClearCallLog();
    c.ModifyRecord(record.data());
    EXPECT_GT(WritesTo(rig, "items.dat"), 0);
    EXPECT_EQ(WritesTo(rig, "items.idx") > 0, row.index_written);
  }
  // By Name the records are now apricot, fig and pear. The note of the first case survived the two
  // later modifies, as each of them began from the stored record.
  EXPECT_EQ(Walk(c, 1, 4), (std::vector<std::string>{"ripe", "<null>", "<null>"}));
}

TEST(RecordWrites, OptimisticEditsOfOneRecordByTwoCursors) {
  CursorRig rig;
  CreateTable(rig, ItemFields(), ItemIndexes());
  TZODAVESessionManager& session = rig.engine.StartSession();
  // The optimistic protocol is chosen for a session of its own before its database and cursors are
  // created, and the rig's own session keeps the protocol it had.
  session.SetLockProtocol(1);
  TZODAVEDatabaseManager& database = session.OpenDatabase("shop", rig.dir.path(), false);
  TZODAVECursor& first = TZODAVECursor::Create(database);
  TZODAVECursor& second = TZODAVECursor::Create(database);
  for (TZODAVECursor* c : {&first, &second}) {
    c->SetTableName("items");
    c->OpenCursor();
  }
  AppendItem(first, "pear", 1);
  std::vector<uint8_t> a = StandOnId(first, 1);
  std::vector<uint8_t> b = StandOnId(second, 1);
  ASSERT_EQ(first.GetCurrentRecord(a.data(), true), 0);
  // Both cursors begin an edit of the same record and both succeed. Under a pessimistic protocol
  // the second request would meet the first one's lock.
  ASSERT_EQ(second.GetCurrentRecord(b.data(), true), 0);
  // Optimistic edits hold no lock while they last.
  EXPECT_FALSE(first.TableManager()->CheckForRecordLock(1));
  PutInt(first, a, 3, 10);
  PutInt(second, b, 3, 20);
  first.ModifyRecord(a.data());
  // The first modify stored Qty 10, so the second cursor's copy, read while Qty was 1, is no
  // longer the stored record. Writing it would silently undo the first change.
  EXPECT_EQ(EngineErrorOf([&] { second.ModifyRecord(b.data()); }), ZODAVE_KEYORRECDELETED);
  EXPECT_FALSE(first.TableManager()->CheckForRecordLock(1));
  // Started again from the record as it is now, the second edit is written.
  b = StandOnId(second, 1);
  EXPECT_EQ(IntOf(second, b, 3), 10);
  ASSERT_EQ(second.GetCurrentRecord(b.data(), true), 0);
  PutInt(second, b, 3, 20);
  second.ModifyRecord(b.data());
  EXPECT_EQ(IntOf(first, StandOnId(first, 1), 3), 20);
  // Cursors go before the database, and the database before the session, each user ahead of what
  // it depends on.
  first.Destroy();
  second.Destroy();
  session.CloseDatabase(database);
  rig.engine.CloseSession(session);
}

// A delete takes the record away only while the caller's copy is still the record as stored (the record hash of
// its header): whatever another cursor of the table did since the copy was read, a copy that no longer is the
// stored record is refused with 8708 and nothing changes (a record changed and changed back is the stored one
// again); the deleting cursor's record is then the one it stands on as stored (the next key's when its own went),
// its lock is given back and a copy read again is deleted. Each case reads record 2 into the copy, lets a second cursor act, and deletes with the copy, outside a
// transaction (files unchanged by a refusal) and inside one.
TEST(RecordWrites, ADeleteTakesTheRecordOnlyWhileTheCallersCopyIsTheStoredOne) {
  const auto modify = [](TZODAVECursor& other, int32_t id, int32_t qty) {
    std::vector<uint8_t> record = StandOnId(other, id);
    ASSERT_EQ(other.GetCurrentRecord(record.data(), true), 0);
    PutInt(other, record, 3, qty);
    other.ModifyRecord(record.data());
  };
  const auto drop = [](TZODAVECursor& other, int32_t id) {
    std::vector<uint8_t> record = StandOnId(other, id);
    other.DeleteRecord(record.data());
  };
  struct Case {
    const char* what;
    std::function<void(TZODAVECursor& deleter, TZODAVECursor& other, std::vector<uint8_t>& copy)> between;
    uint16_t error;
    std::vector<std::string> names_after;  // By Name, after the delete.
    int32_t id_in_slot;                    // The RecordID in slot 2 after the delete (0: the slot is free).
    int32_t id_current;  // The RecordID the deleter stands on after a refusal (the next key when its own went).
  };
  // A refusal leaves the deleter on its own record if that still exists. When RecordID 2 is gone
  // it stands on the next key of the primary index, RecordID 3, also where slot 2 holds a new
  // record: that one has RecordID 5 and sorts last.
  const Case cases[] = {
      {"nothing in between", [](TZODAVECursor&, TZODAVECursor&, std::vector<uint8_t>&) {}, 0,
       {"fig", "pear", "plum"}, 0, 0},
      {"the caller's own edit of a field of the copy",
       [](TZODAVECursor& deleter, TZODAVECursor&, std::vector<uint8_t>& copy) { PutInt(deleter, copy, 3, 50); }, 0,
       {"fig", "pear", "plum"}, 0, 0},
      {"another cursor changed the record",
       [&](TZODAVECursor&, TZODAVECursor& other, std::vector<uint8_t>&) { modify(other, 2, 60); },
       ZODAVE_KEYORRECDELETED, {"apple", "fig", "pear", "plum"}, 2, 2},
      {"another cursor changed the record and changed it back",
       [&](TZODAVECursor&, TZODAVECursor& other, std::vector<uint8_t>&) {
         // Apple was appended second and so has Qty 2. The first change makes the hash differ, the
         // second restores the bytes it is taken over, and the delete is accepted although the
         // record was written twice in between.
         modify(other, 2, 61);
         modify(other, 2, 2);
       },
       0, {"fig", "pear", "plum"}, 0, 0},
      {"another cursor deleted the record",
       [&](TZODAVECursor&, TZODAVECursor& other, std::vector<uint8_t>&) { drop(other, 2); },
       ZODAVE_KEYORRECDELETED, {"fig", "pear", "plum"}, 0, 3},
      {"another cursor deleted the record and appended into its slot",
       [&](TZODAVECursor&, TZODAVECursor& other, std::vector<uint8_t>&) {
         drop(other, 2);
         // Slot 2 is the only free one, so kiwi takes it, but as the fifth append it gets RecordID
         // 5. The slot number alone would make the old copy look current, and the delete must not
         // remove kiwi in apple's place.
         ASSERT_EQ(AppendItem(other, "kiwi", 2), 2);
       },
       ZODAVE_KEYORRECDELETED, {"fig", "kiwi", "pear", "plum"}, 5, 3},
      {"a copy of another record",
       [](TZODAVECursor&, TZODAVECursor& other, std::vector<uint8_t>& copy) { copy = StandOnId(other, 3); },
       ZODAVE_KEYORRECDELETED, {"apple", "fig", "pear", "plum"}, 2, 2},
  };
  for (const bool transaction : {false, true}) {
    SCOPED_TRACE(transaction ? "inside a transaction" : "outside a transaction");
    for (const Case& row : cases) {
      SCOPED_TRACE(row.what);
      CursorRig rig;
      CreateTable(rig, ItemFields(), ItemIndexes());
      TZODAVECursor& deleter = Open(rig, false);
      TZODAVECursor& other = Open(rig, false);
      int32_t qty = 1;
      // Quantities run from 1 for pear to 4 for plum, so every record differs in Qty as well as in
      // name.
      for (const char* name : {"pear", "apple", "fig", "plum"}) AppendItem(deleter, name, qty++);
      if (transaction) rig.database->StartTransaction(false, nullptr);
      std::vector<uint8_t> copy = StandOnId(deleter, 2);
      row.between(deleter, other, copy);
      // Outside a transaction the files are compared before and after the refusal, so the other
      // cursor's own changes must be in them before the first reading. Inside a transaction no
      // files are compared.
      if (!transaction) other.FlushBuffers(true, false, false, false, false);
      const std::vector<std::string> files = TableFiles(rig);
      EXPECT_EQ(EngineErrorOf([&] { deleter.DeleteRecord(copy.data()); }), row.error);
      EXPECT_FALSE(deleter.TableManager()->CheckForRecordLock(2));
      if (row.error != 0) {
        // The cursor's record is the one it stands on, as stored.
        std::vector<uint8_t> current(copy.size(), 0);
        EXPECT_EQ(deleter.GetCurrentRecord(current.data(), false), 0);
        EXPECT_EQ(TZODAVECursor::GetRecordID(current.data()), row.id_current);
        // Not only the RecordID but every byte must agree with what the other cursor reads, so a
        // stale copy in the deleter's caches would be noticed.
        EXPECT_TRUE(current == StandOnId(other, row.id_current));
        if (!transaction) {
          deleter.FlushBuffers(true, false, false, false, false);
          EXPECT_TRUE(TableFiles(rig) == files) << "the files changed";
        }
      }
      EXPECT_EQ(Walk(other, 1, 2), row.names_after);
      EXPECT_EQ(Walk(deleter, 2, 2).size(), row.names_after.size());
      if (row.id_in_slot != 0) {
        // Read again, the copy is the stored record.
        copy = StandOnId(deleter, row.id_in_slot);
        deleter.DeleteRecord(copy.data());
        EXPECT_EQ(deleter.TotalRecordCount(), static_cast<int32_t>(row.names_after.size()) - 1);
      }
      if (transaction) rig.database->CommitTransaction(false, true, false);
      // The comparison yields 1 or 0: one record less where the copy was read again and deleted.
      // For the changed record that is four names minus one, 3; where slot 2 was left free the
      // count is that of the names. The other cursor sees it after the commit.
      EXPECT_EQ(other.TotalRecordCount(), static_cast<int32_t>(row.names_after.size()) - (row.id_in_slot != 0));
      deleter.Destroy();
      other.Destroy();
    }
  }
}

// The items table with one record, open in `a` here and in the helper process `b`, both with LockRetries 0.
struct EditUsers {
  explicit EditUsers(bool other_process) : b(other_process, rig.engine, rig.fault) {
    CreateTable(rig, ItemFields(), ItemIndexes());
    rig.fault.UseTestClock(0);
    // With no retries and short timeouts a lock that is held is reported at once. The same is set
    // for the helper by the command below, so either side can be refused without a long wait.
    rig.session.lock_retries = 0;
    rig.engine.Settings().ReadLockTimeout = rig.engine.Settings().WriteLockTimeout =
        rig.engine.Settings().TransLockTimeout = 1;
    a.SetTableName("items");
    a.OpenCursor();
    AppendItem(a, "pear", 1);
    for (const std::string& line :
         {"cursor-open " + rig.dir.path() + "/ items", std::string("cursor-settings 0 10 0 1")}) {
      EXPECT_EQ(b.Do(line), "ok") << line;
    }
    // A peer in the same process works on the rig's own fault layer, whose clock is already set.
    // Another process has a clock of its own and needs the command.
    if (other_process) {
      EXPECT_EQ(b.Do("cursor-clock 0"), "ok");
    }
  }
  // Members are built in the order of their declaration: a comes from the rig, and b is given the
  // rig's engine and fault layer. The rig must therefore stay first, which also makes it the last
  // to be destroyed.
  CursorRig rig;
  TZODAVECursor& a = rig.Cursor("items");
  engine_testing::CommandPeer<CursorCommands> b;
};

TEST(RecordWrites, APessimisticEditHoldsItsLockUntilItIsWrittenOrCancelled) {
  // The peer answers with "ok" or with an E and the error code, so a refused lock is compared as
  // text.
  const std::string refused = "E" + std::to_string(ZODAVE_RECLOCKFAILED);
  engine_testing::WithEachPeer<EditUsers>("a cursor", [&](EditUsers& u) {
    struct Case {
      const char* what;
      std::function<void(TZODAVECursor&, std::vector<uint8_t>&)> end;
      bool still_locked;
    };
    const Case cases[] = {
        {"ModifyRecord with UnlockIt", [](TZODAVECursor& c, std::vector<uint8_t>& r) { c.ModifyRecord(r.data(), true); },
         false},
        {"CancelRecord", [](TZODAVECursor& c, std::vector<uint8_t>&) { c.CancelRecord(); }, false},
        {"ModifyRecord without UnlockIt", [](TZODAVECursor& c, std::vector<uint8_t>& r) { c.ModifyRecord(r.data(), false); },
         true},
    };
    for (const Case& row : cases) {
      SCOPED_TRACE(row.what);
      std::vector<uint8_t> record = StandOnId(u.a, 1);
      ASSERT_EQ(u.a.GetCurrentRecord(record.data(), true), 0);
      // The lock exists from the read on, before the record has been changed or written.
      EXPECT_EQ(u.b.Do("cursor-lockrecord 1"), refused);
      PutInt(u.a, record, 3, 7);
      row.end(u.a, record);
      // The peer's attempt is itself the check. Where it succeeds the peer now holds the lock, and
      // where it fails the edit's lock is still held by a, so the lines below release it on the
      // side that has it. Otherwise the next case could not begin its edit.
      EXPECT_EQ(u.b.Do("cursor-lockrecord 1"), row.still_locked ? refused : "ok");
      if (row.still_locked) {
        u.a.UnlockRecord(1);
      } else {
        EXPECT_EQ(u.b.Do("cursor-unlockrecord 1"), "ok");
      }
    }
  });
}

TEST(RecordWrites, WritesKeepTheActiveIndexAndRefreshTheRange) {
  CursorRig rig;
  CreateTable(rig, ItemFields(), ItemIndexes());
  TZODAVECursor& c = Open(rig, false);
  for (const char* name : {"apple", "cherry", "kiwi", "plum"}) AppendItem(c, name, 1);
  c.SetIndexPos(1);
  std::vector<uint8_t> begin = NewRecord(c);
  std::vector<uint8_t> end = NewRecord(c);
  PutText(c, begin, 2, "b");
  PutText(c, end, 2, "m");
  // The range applies to the active index, so ByName is chosen first. The bounds need not exist as
  // records: between "b" and "m" lie cherry and kiwi, which makes the count 2.
  c.SetRange(false, begin.data(), 1, end.data(), 1);
  ASSERT_EQ(c.RecordCount(), 2);
  struct Case {
    const char* name;
    bool refresh;
    int32_t count;  // RecordCount afterwards.
  };
  // Date falls between the bounds and raises the count to 3. Zucchini is outside and leaves it
  // there even after a refresh. Fig is inside, but without the refresh the count is still 3, until
  // ForceRefresh brings it to 4.
  const Case cases[] = {
      {"date", true, 3},     // Inside the range.
      {"zucchini", true, 3}, // Outside.
      {"fig", false, 3},     // Inside, but the range is not refreshed.
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    std::vector<uint8_t> record = NewRecord(c);
    PutText(c, record, 2, row.name);
    PutInt(c, record, 3, 1);
    c.AppendRecord(record.data(), row.refresh);
    // An append inserts a key into all three indexes, yet the index the caller had chosen must be
    // the active one afterwards, or the range would no longer apply to the right keys.
    EXPECT_EQ(c.IndexPos(), 1);
    EXPECT_EQ(c.RecordCount(), row.count);
  }
  c.ForceRefresh();
  EXPECT_EQ(c.RecordCount(), 4);
  // The range holds what the index holds between its bounds.
  EXPECT_EQ(Walk(c, 1, 2), (std::vector<std::string>{"cherry", "date", "fig", "kiwi"}));
  c.ResetRange();
  EXPECT_EQ(Walk(c, 1, 2), (std::vector<std::string>{"apple", "cherry", "date", "fig", "kiwi", "plum", "zucchini"}));
}

TEST(RecordWrites, ARepeatAfterAFailedReadStoresTheRecordOnce) {
  // With cold caches the n-th file read of the append fails once, for every n the append reaches; the error event
  // asks for the repeat, which starts from the state before the write and stores the record exactly once.
  for (const bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive cursor" : "shared cursor");
    bool reached = true;
    int swept = 0;  // Reads of the append that failed in turn.
    // The loop raises n until an append gets through without meeting the failure. The limit of 60
    // only stops a sweep that would not end by itself, and the check after the loop turns reaching
    // it into a failure.
    for (int n = 1; reached && n <= 60; ++n) {
      SCOPED_TRACE("read " + std::to_string(n) + " fails");
      CursorRig rig;
      CreateTable(rig, ItemFields(), ItemIndexes());
      TZODAVECursor& c = Open(rig, exclusive);
      for (const char* name : {"apple", "cherry", "plum"}) AppendItem(c, name, 1);
      // The order matters: changed buffers are written first and then dropped. After that the
      // append has to read from the files again, which gives the injected failure something to
      // hit.
      c.FlushBuffers(true, false, false, false, false);
      c.FreeBuffers(false, true, true);
      int asked = 0;
      rig.engine.OnError = [&](uint8_t, TZODAVEEngineSession*, TZODAVEDatabaseManager*, TZODAVECursor*, int32_t,
                               uint8_t*, const std::exception&, uint8_t& response) {
        ++asked;
        // The answer asks for a repeat. The failure strikes once, so the second attempt reads
        // normally and the event is asked no more than one time.
        response = 2;
      };
      rig.fault.FailCallAt(TZODAVEOSCall::kRead, n, EIO);
      AppendItem(c, "kiwi", 2);
      // The failure is switched off before the checks. If the append made fewer than n reads it
      // would still be waiting and would hit one of the scans below.
      rig.fault.FailCallAt(TZODAVEOSCall::kRead, 0, 0);
      // The event is asked exactly when the n-th read belonged to the append. When it was not
      // asked, the append has no n-th read and every one of its reads has had its turn.
      reached = asked == 1;
      if (reached) swept = n;
      EXPECT_LE(asked, 1);
      EXPECT_EQ(c.TotalRecordCount(), 4);
      c.FlushBuffers(true, false, false, false, false);
      c.CloseCursor();
      TZODAVECursor& again = Open(rig, false);
      EXPECT_EQ(again.TotalRecordCount(), 4);
      // All three indexes are read through a newly opened cursor. A first attempt that left a key
      // behind would show as a second kiwi in one of them, even with the right record count. In
      // ByQty kiwi is last, as its Qty is 2 and the others have 1.
      EXPECT_EQ(Walk(again, 0, 2), (std::vector<std::string>{"apple", "cherry", "plum", "kiwi"}));
      EXPECT_EQ(Walk(again, 1, 2), (std::vector<std::string>{"apple", "cherry", "kiwi", "plum"}));
      EXPECT_EQ(Walk(again, 2, 2), (std::vector<std::string>{"apple", "cherry", "plum", "kiwi"}));
      // One failure ends the sweep, since each further n would most likely report the same trouble
      // again.
      if (::testing::Test::HasFailure()) return;
    }
    EXPECT_FALSE(reached) << "the sweep ended before the append ran without a failed read";
    // Reads of the header check, the key checks of both unique indexes, the slot and the inserts.
    EXPECT_GE(swept, 3) << swept;
  }
}

}  // namespace
}  // namespace orvelle::db
