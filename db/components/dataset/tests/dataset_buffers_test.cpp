// The dataset's record buffers: which buffer each of the 13 states reads (by identity) and what a data field and a
// calculated field read there; calculated fields where the state's buffer has no calculated-field area; and the
// buffer geometry, up to the largest record with a key of about 4,000 bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/components/dataset/dataset.h"
#include "db/components/dataset/key_buffer.h"
#include "db/components/tests/support/component_checks.h"
#include "db/components/tests/support/dataset_fixture.h"
#include "db/engine/cursor/cursor.h"
#include "platform/data/field.h"
#include "platform/data/fields/numeric_fields.h"
#include "platform/data/fields/string_fields.h"

namespace orvelle::db {
namespace {

using testing::DatabaseErrorOf;
using testing::FieldDef;
using testing::IndexDef;
using testing::MakeRows;
using testing::TCursorDataSet;
using testing::TDataSetFixture;

::testing::Environment* const dataset_buffers_engine_environment = testing::RegisterEngineEnvironment();

// Persistent fields: the four data fields of "Rows" and the calculated "Label" (Name + "#").
void AddFields(TCursorDataSet& dataset) {
  dataset.Fields().Add<data::TIntegerField>("ID");
  dataset.Fields().Add<data::TStringField>("Name", 40);
  dataset.Fields().Add<data::TIntegerField>("Amount");
  dataset.Fields().Add<data::TFloatField>("Price");
  // Label is 48 long against Name's 40, so the longest name still fits with the "#" added.
  dataset.Fields().Add<data::TStringField>("Label", 48).SetFieldKind(data::fkCalculated);
  dataset.OnCalcFields = [](data::TDataSet& d) {
    d.FieldByName("Label").SetAsString(d.FieldByName("Name").AsString() + "#");
  };
}

// A field's value as text; "null" for none, "inactive" where fields cannot be read at all.
std::string Read(TCursorDataSet& dataset, const char* field) {
  // The check has to come before the field lookup. With the temporary state dsOpening the dataset
  // no longer counts as active, and the "opening" case below expects exactly this word for both
  // fields.
  if (!dataset.Active()) return "inactive";
  const data::TField& f = dataset.FieldByName(field);
  return f.IsNull() ? "null" : f.AsString();
}

// Each case gets a dataset of its own, is brought into its state by its `enter` function and
// captured there. The loop judges the capture only after the state has been left.
TEST_F(TDataSetFixture, EveryStateReadsItsOwnBuffer) {
  const std::vector<testing::Row> rows = MakeRows(3);  // Row 1: a name, an amount.
  CreateRows(rows);
  CreateRows({}, "Empty");
  const std::string name = *rows[0].name;

  // The cases name the expected buffer symbolically because its address exists only once the
  // case's dataset is open. The switch in the loop turns the name into a pointer.
  enum class Buffer { kNone, kActive, kKeyRecord, kCalc, kFilter, kOld };
  // Filled while the dataset is still in the state, since the active buffer and the field values
  // change once the state is left. The strings are copies and stay valid afterwards.
  struct Seen {
    data::TRecordBuffer buffer = nullptr;
    data::TRecordBuffer active = nullptr;  // The buffer the state should read, taken at the same moment.
    std::string data;
    std::string calc;
    int id = 0;  // OnFilterRecord: the candidate's ID.
  };
  struct Case {
    const char* what;
    data::TDataSetState state;
    const char* table;
    // Brings the open dataset into the state, records what GetActiveRecBuf and the fields answer there, and
    // leaves it again.
    std::function<Seen(TCursorDataSet&)> enter;
    Buffer expected;
    std::string data;
    std::string calc;
  };
  // Builds an `enter` function for states that are set directly. `state` and `prepare` are
  // captured by value because the returned function outlives this call. `prepare` runs before
  // SetTempState, so an Edit in it starts from browsing, and RestoreState returns to dsEdit; the
  // loop cancels that edit.
  auto in_temp_state = [](data::TDataSetState state, std::function<void(TCursorDataSet&)> prepare = {}) {
    return [state, prepare](TCursorDataSet& d) {
      if (prepare) prepare(d);
      const data::TDataSetState old = d.SetTempState(state);
      // The four values are evaluated from left to right in a braced list, all of them before
      // RestoreState.
      Seen seen{d.GetActiveRecBuf(), d.ActiveBuffer(), Read(d, "Name"), Read(d, "Label")};
      d.RestoreState(old);
      return seen;
    };
  };
  auto here = [](TCursorDataSet& d) { return Seen{d.GetActiveRecBuf(), d.ActiveBuffer(), Read(d, "Name"), Read(d, "Label")}; };
  const std::vector<Case> cases = {
      {"browse", data::dsBrowse, "Rows", here, Buffer::kActive, name, name + "#"},
      {"browse an empty table", data::dsBrowse, "Empty", here, Buffer::kNone, "null", "null"},
      {"BlockReadSize", data::dsBlockRead, "Rows",
       [&](TCursorDataSet& d) {
         d.SetBlockReadSize(10);
         Seen seen = here(d);
         d.SetBlockReadSize(0);
         return seen;
       },
       Buffer::kActive, name, name + "#"},
      {"Edit", data::dsEdit, "Rows",
       [&](TCursorDataSet& d) {
         d.Edit();
         Seen seen = here(d);
         d.Cancel();
         return seen;
       },
       Buffer::kActive, name, name + "#"},
      {"Append", data::dsInsert, "Rows",
       [&](TCursorDataSet& d) {
         d.Append();
         Seen seen = here(d);
         d.Cancel();
         return seen;
       },
       Buffer::kActive, "null", "null"},
      {"new value during Edit", data::dsNewValue, "Rows", in_temp_state(data::dsNewValue, [](auto& d) { d.Edit(); }),
       Buffer::kActive, name, "null"},
      {"SetKey", data::dsSetKey, "Rows",
       [&](TCursorDataSet& d) {
         // The key buffer is cleared on entry, so Name reads null although the dataset stands on a
         // row. The loop fetches the kiLookup buffer again after this Cancel, so the case also
         // relies on the buffer staying at the same address.
         d.SetKeyBuffer(kiLookup, /*clear=*/true);
         Seen seen = here(d);
         d.Cancel();
         return seen;
       },
       Buffer::kKeyRecord, "null", "null"},
      {"OnCalcFields", data::dsCalcFields, "Rows",
       [&](TCursorDataSet& d) {
         Seen seen;
         bool seen_once = false;
         // This handler replaces the one from AddFields and assigns nothing, which is why Label is
         // expected to be null. Refresh may calculate more than one record; only the first call is
         // kept, and it must be for row 1.
         d.OnCalcFields = [&](data::TDataSet&) {
           if (seen_once) return;
           seen_once = true;
           seen = Seen{d.GetActiveRecBuf(), d.CalcBuffer(), Read(d, "Name"), Read(d, "Label")};
         };
         d.Refresh();
         // The handler refers to locals of this function, so it must be gone before they are.
         d.OnCalcFields = nullptr;
         return seen;
       },
       Buffer::kCalc, name, "null"},
      {"OnFilterRecord", data::dsFilter, "Rows",
       [&](TCursorDataSet& d) {
         Seen seen;
         bool once = false;
         d.SetOnFilterRecord([&](data::TDataSet&, bool& accept) {
           // Acceptance is set before the early return, so later candidates pass the filter too
           // and not just the recorded one.
           accept = true;
           if (once) return;
           once = true;
           seen = Seen{d.GetActiveRecBuf(), d.FilterBuffer(), Read(d, "Name"), Read(d, "Label")};
           // The case does not fix which record is tested first. The ID tells the loop which row's
           // name to compare with.
           seen.id = d.FieldByName("ID").AsInteger();
           EXPECT_NE(seen.buffer, d.ActiveBuffer());
           EXPECT_NE(seen.buffer, d.TempBuffer()) << "the cursor's own record, no framework buffer";
         });
         d.SetFilteredValue(true);
         d.SetFilteredValue(false);
         d.SetOnFilterRecord(nullptr);
         return seen;
       },
       Buffer::kFilter, "candidate", "null"},
      {"Locate", data::dsFilter, "Rows",
       [&](TCursorDataSet& d) {
         Seen seen;
         // OnValidate serves as a hook into the middle of Locate: the searched value is assigned
         // to the Name field in the spare buffer, which fires the event in dsFilter. The data
         // column holds ID here, not Name; ID is not among the searched fields and reads null.
         d.FieldByName("Name").OnValidate = [&](data::TField&) {
           seen = Seen{d.GetActiveRecBuf(), d.TempBuffer(), Read(d, "ID"), Read(d, "Label")};
         };
         EXPECT_TRUE(d.Locate("Name", data::Variant(std::string(*rows[1].name)), {}));
         d.FieldByName("Name").OnValidate = nullptr;
         return seen;
       },
       Buffer::kFilter, "null", "null"},
      {"Lookup", data::dsCalcFields, "Rows",
       [&](TCursorDataSet& d) {
         Seen seen;
         bool in_lookup = false;
         // Unlike the OnCalcFields case, each call during the lookup overwrites the last one. The
         // flag keeps out calculations made before or after Lookup, so what remains belongs to the
         // record found, ID 3, calculated in the temporary buffer.
         d.OnCalcFields = [&](data::TDataSet&) {
           if (in_lookup) seen = Seen{d.GetActiveRecBuf(), d.TempBuffer(), Read(d, "Name"), Read(d, "Label")};
         };
         in_lookup = true;
         const data::Variant found = d.Lookup("ID", data::Variant(3), "Name");
         in_lookup = false;
         EXPECT_EQ(found.AsString(), *rows[2].name);
         d.OnCalcFields = nullptr;
         return seen;
       },
       Buffer::kCalc, *rows[2].name, "null"},
      {"old value during Edit", data::dsOldValue, "Rows",
       in_temp_state(data::dsOldValue,
                     [](auto& d) {
                       // Name is changed so that the old and the active record differ: reading the
                       // wrong buffer would give the new text instead of row 1's name.
                       d.Edit();
                       d.FieldByName("Name").SetAsString("geändert");
                     }),
       Buffer::kOld, name, "null"},
      {"current value", data::dsCurValue, "Rows", in_temp_state(data::dsCurValue), Buffer::kNone, "null", "null"},
      {"internal calculation", data::dsInternalCalc, "Rows", in_temp_state(data::dsInternalCalc), Buffer::kNone,
       "null", "null"},
      {"opening", data::dsOpening, "Rows", in_temp_state(data::dsOpening), Buffer::kNone, "inactive", "inactive"},
  };

  std::vector<data::TDataSetState> states_seen;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The table name is a character pointer; the std::string makes this a comparison of text
    // rather than of addresses.
    TCursorDataSet& dataset = NewDataSet(c.table, c.table == std::string("Rows") ? "ById" : "");
    AddFields(dataset);
    dataset.Open();
    const Seen seen = c.enter(dataset);
    data::TRecordBuffer expected = nullptr;
    // The dataset has left the state by now. Active, filter and calculation buffers are therefore
    // compared with the pointer taken inside it, while the key and old-record buffers are asked
    // for here. kNone keeps the null pointer.
    switch (c.expected) {
      case Buffer::kNone:
        break;
      case Buffer::kActive:
      case Buffer::kFilter:
        expected = seen.active;
        break;
      case Buffer::kKeyRecord:
        expected = KeyBufferRecord(dataset.GetKeyBuffer(kiLookup));
        break;
      case Buffer::kCalc:
        expected = seen.active;  // CalcBuffer() inside the handler.
        // If the handler never ran, both pointers would be null and the comparison below would
        // pass; this catches that.
        EXPECT_NE(expected, nullptr);
        break;
      case Buffer::kOld:
        expected = dataset.OldRecordBuffer();
        break;
    }
    EXPECT_EQ(seen.buffer, expected);
    // "candidate" is a marker, not a name: the expected text comes from the row with the captured
    // ID, so ID 2 is compared with rows[1]. An ID of 0 means the filter handler recorded nothing,
    // and the assertion stops before it becomes an index.
    if (c.data == "candidate") {
      ASSERT_GE(seen.id, 1);
      EXPECT_EQ(seen.data, *rows[static_cast<std::size_t>(seen.id - 1)].name);
    } else {
      EXPECT_EQ(seen.data, c.data);
    }
    EXPECT_EQ(seen.calc, c.calc);
    states_seen.push_back(c.state);
    // The old-value and new-value cases return with their Edit still open.
    if (dataset.State() == data::dsEdit) dataset.Cancel();
    dataset.Close();
    EXPECT_EQ(dataset.GetActiveRecBuf(), nullptr) << "closed (dsInactive): no buffer";
  }
  // No case enters dsInactive; the check after each Close covers it. The loop below relies on
  // dsOpening being the last enumerator, so a state added before it without a case fails here.
  states_seen.push_back(data::dsInactive);
  for (int s = 0; s <= static_cast<int>(data::dsOpening); ++s) {
    EXPECT_NE(std::find(states_seen.begin(), states_seen.end(), static_cast<data::TDataSetState>(s)),
              states_seen.end())
        << "state " << s << " not covered";
  }
}

// Calculated fields live after the record. A buffer without that area (the cursor's own record in the callback
// filter, a key buffer, the old record) reads no value, and writing into the cursor's record is refused.
TEST_F(TDataSetFixture, CalculatedFieldsOutsideACalculatedFieldArea) {
  CreateRows(MakeRows(2));
  TCursorDataSet& dataset = NewDataSet("Rows");
  AddFields(dataset);
  dataset.Open();
  data::TField& label = dataset.FieldByName("Label");
  ASSERT_FALSE(label.IsNull()) << "browsing computes it";

  struct Case {
    const char* what;
    data::TDataSetState state;
    // Passed on to SetFilterBuffer, which is told by it whether the buffer is the cursor's bare
    // record or one of full RecBufSize with room for calculated fields.
    bool cursor_record;
    std::string write_error;  // Empty: the write is stored in the calculated-field area.
  };
  const std::vector<Case> cases = {
      {"callback filter", data::dsFilter, true, "Field 'Label' cannot be modified"},
      {"locate's spare buffer", data::dsFilter, false, ""},
      {"old value", data::dsOldValue, false, "Field 'Label' cannot be modified"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The 0xAB filling makes Label's flag byte nonzero from the start. A null answer thus cannot
    // come from a cleared flag, and the 1 expected after a successful write can only have been
    // stored by that write.
    std::vector<uint8_t> spare(dataset.RecBufSize(), 0xAB);
    dataset.SetFilterBuffer(c.cursor_record ? dataset.ActiveBuffer() : spare.data(), c.cursor_record);
    const data::TDataSetState old = dataset.SetTempState(c.state);
    EXPECT_TRUE(label.IsNull()) << "no calculated-field area in this state: no value";
    const std::string error = DatabaseErrorOf([&] { label.SetAsString("x"); });
    dataset.RestoreState(old);
    // `spare` ends with this iteration, so the dataset must not keep pointing to it.
    dataset.SetFilterBuffer(nullptr, false);
    EXPECT_EQ(error, c.write_error);
    if (c.write_error.empty()) {
      // Offset() counts from the start of the calculated-field area, which begins right after the
      // record. A field's flag byte comes first there, then its value.
      EXPECT_EQ(spare[dataset.RecordSize() + static_cast<std::size_t>(label.Offset())], 1) << "flag byte set";
    }
  }
}

// A table of `string_fields` strings of `length` bytes and an index over the first `key_fields` of them, which are
// `key_length` bytes long.
testing::TableSpec WideTable(std::string name, int string_fields, uint16_t length, int key_fields,
                             uint16_t key_length) {
  testing::TableSpec spec{.name = std::move(name), .fields = {FieldDef(1, "ID", kDataTypeInteger)}};
  std::vector<uint16_t> keys;
  for (int i = 0; i < string_fields; ++i) {
    // ID has number 1, so S1 has number 2. With 8 key fields the index covers numbers 2 to 9, S1
    // to S8, and only these get `key_length` instead of `length`.
    const auto number = static_cast<uint16_t>(i + 2);
    spec.fields.push_back(FieldDef(number, "S" + std::to_string(i + 1), kDataTypeString, i < key_fields ? key_length : length));
    if (i < key_fields) keys.push_back(number);
  }
  spec.secondary.push_back(IndexDef("Wide", keys));
  spec.index_page_size = 16384;
  return spec;
}

// Checks the order of the parts of a buffer: the record, the calculated fields, 8 bytes of record
// information, then the bookmark. Only the calculated part and the bookmark vary between cases on
// the same table.
TEST_F(TDataSetFixture, RecordBufferGeometry) {
  CreateRows(MakeRows(3));
  // 126 strings of 512 bytes: a record of about 64.7 KB; the key over 8 of them about 4,000 bytes.
  CreateTable(WideTable("Wide", 126, 512, 8, 500));

  struct Case {
    const char* what;
    const char* table;
    const char* index;
    bool calc_fields;
  };
  const std::vector<Case> cases = {
      {"no calculated fields, automatic primary index", "Rows", "", false},
      {"two calculated fields", "Rows", "", true},
      {"secondary index", "Rows", "ByName", true},
      {"largest record, a 4,000-byte key and calculated fields", "Wide", "Wide", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TCursorDataSet& dataset = NewDataSet(c.table, c.index);
    if (c.calc_fields) {
      dataset.Fields().Add<data::TIntegerField>("ID");
      dataset.Fields().Add<data::TStringField>("C1", 100).SetFieldKind(data::fkCalculated);
      dataset.Fields().Add<data::TIntegerField>("C2").SetFieldKind(data::fkCalculated);
    }
    dataset.Open();
    const TZODAVECursor& cursor = *dataset.Handle();
    const std::size_t record_size = static_cast<std::size_t>(cursor.RecordSize());
    const std::size_t bookmark_size = static_cast<std::size_t>(cursor.BookmarkSize());
    // Each calculated field takes a flag byte and its data: 1 + 101 for the string of 100 with its
    // terminator and 1 + 4 for the integer, 107 bytes together.
    const std::size_t calc = c.calc_fields ? (1 + 101) + (1 + 4) : 0;
    EXPECT_EQ(dataset.RecordSize(), record_size);
    EXPECT_EQ(static_cast<std::size_t>(dataset.CalcFieldsSize()), calc);
    EXPECT_EQ(dataset.RecInfoOfs(), record_size + calc);
    EXPECT_EQ(dataset.BookmarkOfs(), record_size + calc + 8);
    EXPECT_EQ(dataset.RecBufSize(), record_size + calc + 8 + bookmark_size);
    // Without an index name the automatic primary index is active, whose bookmark takes 5 bytes.
    // Otherwise the bookmark is as long as the index's key.
    EXPECT_EQ(bookmark_size, c.index[0] == 0 ? 5u : cursor.KeySize());
    if (std::string(c.table) == "Wide") {
      EXPECT_GT(record_size, 64'000u);
      EXPECT_GT(bookmark_size, 3'900u);
      EXPECT_GT(dataset.RecBufSize(), 65'535u) << "beyond 16 bits";
    }
    dataset.Close();
  }
}

// Switching the index changes BookmarkSize: every framework buffer is made again at the new size, and reading,
// editing and posting work in them (ASan watches).
TEST_F(TDataSetFixture, SwitchingTheIndexRebuildsTheBuffers) {
  CreateTable({.name = "Keys",
               .fields = {FieldDef(1, "ID", kDataTypeInteger), FieldDef(2, "T", kDataTypeString, 295)},
               .secondary = {IndexDef("ByT", {2})}});
  TCursorDataSet& dataset = NewDataSet("Keys");
  dataset.Fields().Add<data::TIntegerField>("ID");
  dataset.Fields().Add<data::TStringField>("T", 295);
  dataset.Fields().Add<data::TIntegerField>("C").SetFieldKind(data::fkCalculated);
  dataset.Open();
  for (int n = 1; n <= 30; ++n) {
    dataset.Append();
    dataset.FieldByName("ID").SetAsInteger(n);
    // The number falls as ID rises, from 99 for ID 1 to 70 for ID 30, and always has two digits,
    // so text order is the reverse of ID order. Under ByT the first record is therefore ID 30. The
    // 282 bytes fit into the field's 295.
    dataset.FieldByName("T").SetAsString(std::string(280, 'a') + std::to_string(100 - n));
    dataset.Post();
  }
  struct Case {
    const char* index;
    std::size_t bookmark_size;  // 0: the secondary index's KeySize, about 300.
    int first_id;
  };
  // The dataset was opened on the primary index, so the bookmark grows, shrinks to 5 bytes and
  // grows again.
  const std::vector<Case> cases = {{"ByT", 0, 30}, {"", 5, 1}, {"ByT", 0, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    dataset.SwitchToIndex(c.index);
    const std::size_t bookmark_size =
        c.bookmark_size != 0 ? c.bookmark_size : static_cast<std::size_t>(dataset.Handle()->KeySize());
    if (c.bookmark_size == 0) {
      EXPECT_GT(bookmark_size, 290u);
    }
    EXPECT_EQ(static_cast<std::size_t>(dataset.Handle()->BookmarkSize()), bookmark_size);
    EXPECT_EQ(dataset.RecBufSize(), dataset.RecordSize() + (1 + 4) + 8 + bookmark_size);
    dataset.First();
    EXPECT_EQ(dataset.FieldByName("ID").AsInteger(), c.first_id);
    int count = 0;
    for (; !dataset.Eof(); dataset.Next()) ++count;
    EXPECT_EQ(count, 30);
    dataset.First();
    dataset.Edit();
    // Writing back the same text takes the record through Edit and Post without moving it in ByT,
    // so the next case still finds its expected first ID.
    dataset.FieldByName("T").SetAsString(dataset.FieldByName("T").AsString());
    dataset.Post();
  }
}

// The largest record: appended, edited and posted, read back; ASan sees every buffer access.
TEST_F(TDataSetFixture, LargestRecordEditsAndPostsWithinItsBuffers) {
  CreateTable(WideTable("Wide", 126, 512, 8, 500));
  TCursorDataSet& dataset = NewDataSet("Wide", "Wide");
  dataset.Open();
  ASSERT_GT(dataset.RecBufSize(), 65'535u);
  // With the digit in front each value has 491 bytes, which fits both the 500-byte key fields and
  // the 512-byte others.
  const std::string long_text(490, 'x');
  for (int n = 1; n <= 3; ++n) {
    dataset.Append();
    dataset.FieldByName("ID").SetAsInteger(n);
    for (int i = 1; i <= 126; ++i) {
      // The leading digit runs against ID: 3 for ID 1, 1 for ID 3. Under the Wide index ID 3
      // therefore comes first.
      dataset.FieldByName("S" + std::to_string(i)).SetAsString(std::to_string(4 - n) + long_text);
    }
    dataset.Post();
  }
  dataset.First();
  EXPECT_EQ(dataset.FieldByName("ID").AsInteger(), 3) << "the key orders by S1";
  dataset.Edit();
  // The leading "9" moves the record from first to last place in the index, where Last() must find
  // it. S126 shrinks from 491 bytes to 4, and the read below must show nothing of the longer text.
  dataset.FieldByName("S1").SetAsString("9" + long_text);
  dataset.FieldByName("S126").SetAsString("ende");
  dataset.Post();
  dataset.Last();
  EXPECT_EQ(dataset.FieldByName("ID").AsInteger(), 3);
  EXPECT_EQ(dataset.FieldByName("S126").AsString(), "ende");
  EXPECT_EQ(dataset.FieldByName("S1").AsString(), "9" + long_text);
  EXPECT_EQ(dataset.RecordCount(), 3);
}

// The record buffers a close gives back serve the next open when their size fits: an open hands out RecBufSize zero
// bytes whatever the last one wrote into the buffers it gave back, over opens of other sizes (the largest record
// among them) and a change of index while open (its buffers of two sizes given back at one close). ASan sees every
// byte written.
TEST_F(TDataSetFixture, RecordBuffersGivenBackAtACloseServeTheNextOpenAsNewOnes) {
  const std::vector<testing::Row> rows = MakeRows(5);
  CreateRows(rows);
  CreateTable(WideTable("Wide", 126, 512, 8, 500));
  struct Case {
    const char* table;
    const char* index;
    const char* switched_to;  // An index switched to while open, or null.
  };
  const std::vector<Case> cases = {
      {"Rows", "", nullptr},     {"Rows", "", nullptr},       {"Rows", "ById", nullptr}, {"Rows", "", "ById"},
      {"Rows", "ById", nullptr}, {"Wide", "Wide", nullptr},   {"Rows", "", nullptr},     {"Wide", "", "Wide"},
      {"Rows", "ById", nullptr}, {"Rows", "ById", "ByName"},  {"Rows", "", nullptr},
  };
  // One dataset serves all the cases, so the buffers one Close gives back are there for the next
  // Open.
  TCursorDataSet& dataset = NewDataSet("Rows");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(i);
    dataset.SetTableName(c.table);
    dataset.SetIndexName(c.index);
    dataset.Open();
    const std::size_t size = dataset.RecBufSize();
    std::uint8_t* const old_record = dataset.OldRecordBuffer();
    ASSERT_NE(old_record, nullptr);
    EXPECT_TRUE(std::all_of(old_record, old_record + size, [](std::uint8_t byte) { return byte == 0; }));
    // Dirties the whole buffer, bookmark part included. In the second case, which opens at the
    // same size, a reused buffer that was not cleared would fail the zero check above.
    std::fill_n(old_record, size, std::uint8_t{0xA5});
    if (std::string(c.table) == "Rows") {
      std::vector<int> ids;
      for (dataset.First(); !dataset.Eof(); dataset.Next()) ids.push_back(dataset.FieldByName("ID").AsInteger());
      EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4, 5}));
      // Running into Eof leaves the dataset on the last record, ID 5, which is rows[4]. Its name
      // may be missing, hence the "null" that Read gives for it.
      EXPECT_EQ(Read(dataset, "Name"), rows[4].name.value_or("null"));
    } else {
      EXPECT_EQ(dataset.RecordCount(), 0);
    }
    // Comes last because `size` and `old_record` describe the buffers from before the switch.
    if (c.switched_to != nullptr) dataset.SwitchToIndex(c.switched_to);
    dataset.Close();
  }
}

}  // namespace
}  // namespace orvelle::db
