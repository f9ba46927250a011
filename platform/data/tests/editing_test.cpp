// Edit, Insert, Append, Post, Cancel and Delete with their events in order, required fields, read-only datasets
// and fields, and OnNewRecord.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mem_fixture.h"
#include "platform/data/db_errors.h"

namespace orvelle::data {
namespace {

using testing::FiveRows;
using testing::IdsForward;
using testing::MakeTable;

// Records every event of the dataset by name.
struct EventLog {
  std::vector<std::string> events;

  // The handlers capture this log by address, so it must stay where it is for as long as the
  // dataset can fire them. Attaching replaces whatever handlers were set on these events before.
  void Attach(TDataSet& ds) {
    // The outer lambda builds one handler per event. The handler keeps only the name pointer,
    // which works because the names are string literals.
    auto log = [this](const char* name) { return [this, name](TDataSet&) { events.emplace_back(name); }; };
    ds.BeforeInsert = log("BeforeInsert");
    ds.AfterInsert = log("AfterInsert");
    ds.BeforeEdit = log("BeforeEdit");
    ds.AfterEdit = log("AfterEdit");
    ds.BeforePost = log("BeforePost");
    ds.AfterPost = log("AfterPost");
    ds.BeforeCancel = log("BeforeCancel");
    ds.AfterCancel = log("AfterCancel");
    ds.BeforeDelete = log("BeforeDelete");
    ds.AfterDelete = log("AfterDelete");
    ds.BeforeScroll = log("BeforeScroll");
    ds.AfterScroll = log("AfterScroll");
    ds.OnNewRecord = log("OnNewRecord");
  }
};

// Each action runs on a fresh five-row table, starting at record 2. The recorded events are
// compared as a whole list, so a missing, extra or reordered event fails the case.
TEST(EditingTest, OperationsFireTheirEventsInOrder) {
  struct Case {
    const char* name;
    void (*action)(TDataSet&);
    std::vector<std::string> events;
    std::vector<int> ids_after;
  };
  const Case cases[] = {
      {"edit+post",
       [](TDataSet& ds) {
         ds.Edit();
         ds.FieldByName("Id").SetAsInteger(20);
         ds.Post();
       },
       {"BeforeEdit", "AfterEdit", "BeforePost", "AfterPost"},
       {1, 20, 3, 4, 5}},
      {"edit+cancel",
       [](TDataSet& ds) {
         ds.Edit();
         ds.FieldByName("Id").SetAsInteger(20);
         ds.Cancel();
       },
       {"BeforeEdit", "AfterEdit", "BeforeCancel", "AfterCancel"},
       {1, 2, 3, 4, 5}},
      {"insert+post",
       [](TDataSet& ds) {
         // Insert opens the new row in front of the current one: from record 2, Id 9 lands between
         // 1 and 2. Going to the new row is a scroll, so the scroll events are nested among the
         // insert events.
         ds.Insert();
         ds.FieldByName("Id").SetAsInteger(9);
         ds.Post();
       },
       {"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll", "BeforePost", "AfterPost"},
       {1, 9, 2, 3, 4, 5}},
      {"insert+cancel",
       [](TDataSet& ds) {
         // Cancelling an insert leaves the new row and therefore fires a second scroll pair.
         // Cancelling an edit stays on the same record and fires none.
         ds.Insert();
         ds.Cancel();
       },
       {"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll", "BeforeCancel", "BeforeScroll",
        "AfterCancel", "AfterScroll"},
       {1, 2, 3, 4, 5}},
      {"append+post",
       [](TDataSet& ds) {
         // Append fires the same events as Insert but places the row at the end, so 9 follows 5.
         ds.Append();
         ds.FieldByName("Id").SetAsInteger(9);
         ds.Post();
       },
       {"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll", "BeforePost", "AfterPost"},
       {1, 2, 3, 4, 5, 9}},
      {"delete",
       [](TDataSet& ds) { ds.Delete(); },
       {"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"},
       {1, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto ds = MakeTable(FiveRows());
    // Moved before the log is attached, so that this scroll does not show up in the expected
    // events.
    ds->Next();  // on record 2
    EventLog log;
    log.Attach(*ds);
    c.action(*ds);
    EXPECT_EQ(log.events, c.events);
    EXPECT_EQ(ds->State(), dsBrowse);
    log.events.clear();
    EXPECT_EQ(IdsForward(*ds), c.ids_after);
  }
}

// Inserting at record 3 gives the ids 1, 2, 7, 3, 4, 5. The new row therefore keeps number 3 after
// Post, and Next reaches the old third row with Id 3.
TEST(EditingTest, PostedInsertBecomesTheActiveRecord) {
  auto ds = MakeTable(FiveRows());
  ds->SetRecNo(3);
  ds->Insert();
  EXPECT_EQ(ds->State(), dsInsert);
  EXPECT_TRUE(ds->FieldByName("Id").IsNull()) << "a new record starts empty";
  ds->FieldByName("Id").SetAsInteger(7);
  ds->FieldByName("Name").SetAsString("Neu");
  ds->Post();
  EXPECT_EQ(ds->FieldByName("Name").AsString(), "Neu");
  EXPECT_EQ(ds->RecNo(), 3);
  ds->Next();
  EXPECT_EQ(ds->FieldByName("Id").AsInteger(), 3);

  // Last goes to Id 5. Its deletion leaves 1, 2, 7, 3, 4, so 4 becomes the active record.
  ds->Last();
  ds->Delete();
  EXPECT_EQ(ds->FieldByName("Id").AsInteger(), 4) << "deleting the last record moves to the new last one";
  EXPECT_EQ(ds->RecordCount(), 5);
}

// Moving off a record settles its open edit: a modified one is posted, an untouched one is
// cancelled.
TEST(EditingTest, ModifiedAndCheckBrowseMode) {
  auto ds = MakeTable(FiveRows());
  ds->Edit();
  EXPECT_FALSE(ds->Modified());
  ds->FieldByName("Name").SetAsString("Anne");
  EXPECT_TRUE(ds->Modified());
  ds->Next();  // posts the pending change
  EXPECT_EQ(ds->State(), dsBrowse);
  // Returns to the edited record to see that the value reached the stored row and not just the
  // edit buffer.
  ds->First();
  EXPECT_EQ(ds->FieldByName("Name").AsString(), "Anne");

  ds->Edit();
  int posts = 0;
  ds->BeforePost = [&](TDataSet&) { ++posts; };
  ds->Next();  // an unmodified edit is cancelled, not posted
  EXPECT_EQ(posts, 0);
}

// With no record to edit, Edit opens a new one. The state is dsInsert, and Post adds a row instead
// of replacing one.
TEST(EditingTest, EditOfEmptyDataSetInserts) {
  auto ds = MakeTable({});
  ds->Edit();
  EXPECT_EQ(ds->State(), dsInsert);
  ds->FieldByName("Id").SetAsInteger(1);
  ds->Post();
  EXPECT_EQ(ds->RecordCount(), 1);
}

// An exception from a Before handler reaches the caller and stops the operation before it changes
// stored data or state.
TEST(EditingTest, FailingBeforeEventCancelsTheOperation) {
  auto ds = MakeTable(FiveRows());
  ds->BeforePost = [](TDataSet&) { throw EDatabaseError("nein"); };
  ds->Edit();
  ds->FieldByName("Id").SetAsInteger(100);
  EXPECT_THROW(ds->Post(), EDatabaseError);
  EXPECT_EQ(ds->State(), dsEdit) << "the record stays in edit mode";
  ds->BeforePost = nullptr;
  // The refused Post left 100 pending in the edit. Cancel discards it, and the old Id 1 is back.
  ds->Cancel();
  EXPECT_EQ(ds->FieldByName("Id").AsInteger(), 1);

  ds->BeforeDelete = [](TDataSet&) { throw EDatabaseError("nein"); };
  EXPECT_THROW(ds->Delete(), EDatabaseError);
  EXPECT_EQ(ds->RecordCount(), 5);
}

// The message names the field by its display label, Stadt, and not by its field name, City.
TEST(EditingTest, RequiredFieldRefusesPostWithGermanText) {
  auto ds = MakeTable(FiveRows());
  ds->FieldByName("City").SetRequired(true);
  ds->FieldByName("City").SetDisplayLabel("Stadt");
  ds->Append();
  ds->FieldByName("Id").SetAsInteger(6);
  try {
    ds->Post();
    FAIL() << "Post without the required value";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Tbl: Feld 'Stadt' muss einen Wert haben");
  }
  // The refused Post left the insert open, so the missing value can be supplied and the same row
  // posted: 5 + 1 = 6 records.
  ds->FieldByName("City").SetAsString("Köln");
  ds->Post();
  EXPECT_EQ(ds->RecordCount(), 6);
}

// The cases share one dataset and the flags they set stay on, so their order matters. The
// read-only dataset comes last because it blocks Edit for whatever would follow.
TEST(EditingTest, ReadOnlyDataSetAndFieldAndBrowseWrites) {
  auto ds = MakeTable(FiveRows());
  struct Case {
    const char* name;
    void (*action)(TMemDataSet&);
    const char* message;
  };
  const Case cases[] = {
      {"write in browse", [](TMemDataSet& d) { d.FieldByName("Id").SetAsInteger(3); },
       "Tbl: Datenmenge befindet sich nicht im Editier- oder Einfügemodus"},
      {"read-only field",
       [](TMemDataSet& d) {
         d.FieldByName("Name").SetReadOnly(true);
         d.Edit();
         // Edit itself still succeeds with a read-only field; the write is what throws. The
         // dataset is then left in dsEdit, which the loop has to cancel.
         d.FieldByName("Name").SetAsString("x");
       },
       "Tbl: Feld 'Name' kann nicht geändert werden"},
      {"read-only dataset",
       [](TMemDataSet& d) {
         d.SetReadOnly(true);
         d.Edit();
       },
       "Tbl: Eine schreibgeschützte Datenmenge kann nicht geändert werden"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.action(*ds);
      FAIL() << "no error";
    } catch (const EDatabaseError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    if (ds->State() == dsEdit) ds->Cancel();
  }
}

TEST(EditingTest, NewRecordEventSetsDefaultsAndValidateRuns) {
  auto ds = MakeTable(FiveRows());
  ds->OnNewRecord = [](TDataSet& d) { d.FieldByName("City").SetAsString("Bonn"); };
  int changes = 0;
  ds->FieldByName("Amount").OnChange = [&](TField&) { ++changes; };
  // Validation runs before the value is stored and OnChange after it. The refused -1 thus leaves
  // the field null and the counter at 0, and 2.5 raises it to 1.
  ds->FieldByName("Amount").OnValidate = [](TField& f) {
    if (f.AsFloat() < 0) throw EDatabaseError("negativ");
  };
  ds->Append();
  EXPECT_EQ(ds->FieldByName("City").AsString(), "Bonn");
  EXPECT_FALSE(ds->Modified()) << "values set by OnNewRecord do not count as a change";
  EXPECT_THROW(ds->FieldByName("Amount").SetAsFloat(-1), EDatabaseError);
  EXPECT_TRUE(ds->FieldByName("Amount").IsNull()) << "a refused value is not stored";
  ds->FieldByName("Amount").SetAsFloat(2.5);
  EXPECT_EQ(changes, 1);
  ds->Post();
  ds->Last();
  EXPECT_EQ(ds->FieldByName("City").AsString(), "Bonn");
  EXPECT_EQ(ds->FieldByName("Amount").AsFloat(), 2.5);
}

TEST(EditingTest, DeleteOnEmptyDataSetFails) {
  auto ds = MakeTable({});
  try {
    ds->Delete();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Tbl: Operation bei leerer Datenmenge nicht ausführbar");
  }
}

}  // namespace
}  // namespace orvelle::data
