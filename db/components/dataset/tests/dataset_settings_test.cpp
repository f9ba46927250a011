// The dataset's settings and refusals: read sizes handed to the cursor, the errors of writing fields where the
// state does not allow it, a dataset without a cursor, the BLOB stream of a field that is no BLOB field, and the
// transfers left to subclasses.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "db/components/dataset/dataset.h"
#include "db/components/tests/support/component_checks.h"
#include "db/components/tests/support/dataset_fixture.h"
#include "db/engine/cursor/cursor.h"
#include "platform/data/field.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"

namespace orvelle::db {
namespace {

using testing::DatabaseErrorOf;
using testing::MakeRows;
using testing::TCursorDataSet;
using testing::TDataSetFixture;

::testing::Environment* const dataset_settings_engine_environment = testing::RegisterEngineEnvironment();

// The cases build on each other: they share one dataset, and each expects what the earlier ones
// left behind. Reordering them or inserting one changes the expected numbers.
TEST_F(TDataSetFixture, ReadSizesReachTheCursorAndIgnoreValuesBelowOne) {
  CreateRows(MakeRows(5));
  TCursorDataSet& dataset = NewDataSet("Rows");
  struct Case {
    const char* what;
    std::function<void()> set;
    int32_t remote;  // RemoteReadSize afterwards, and the cursor's RecordsToRead while open.
    int32_t local;   // LocalReadSize afterwards, and the cursor's ReadAheadRecords while open.
  };
  // Traced through: remote becomes 3 and survives the 0, local stays 1 despite the -4, opening and
  // setting local gives 3 and 6, and the block size then replaces only the remote 3 with 9.
  const std::vector<Case> cases = {
      {"closed: stored for the next open", [&] { dataset.SetRemoteReadSize(3); }, 3, 1},
      {"zero is ignored", [&] { dataset.SetRemoteReadSize(0); }, 3, 1},
      {"negative is ignored", [&] { dataset.SetLocalReadSize(-4); }, 3, 1},
      {"open", [&] {
         dataset.Open();
         dataset.SetLocalReadSize(6);
       },
       3, 6},
      {"BlockReadSize sets RemoteReadSize", [&] { dataset.SetBlockReadSize(9); }, 9, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.set();
    EXPECT_EQ(dataset.RemoteReadSize(), c.remote);
    EXPECT_EQ(dataset.LocalReadSize(), c.local);
    // There is no cursor before the "open" case, so the first three check the dataset's own values
    // only. In the fourth the cursor must report 3, a size set before it existed.
    if (dataset.Handle() != nullptr) {
      EXPECT_EQ(dataset.Handle()->RecordsToRead(), c.remote);
      EXPECT_EQ(dataset.Handle()->ReadAheadRecords(), c.local);
    }
  }
  dataset.SetBlockReadSize(0);
}

// The dataset runs on ByName, so Name can be part of a search key while ID cannot. The same write
// is therefore judged by the state the dataset is in, not by the field alone.
TEST_F(TDataSetFixture, FieldWritesTheStateRefuses) {
  CreateRows(MakeRows(5));
  TCursorDataSet& dataset = NewDataSet("Rows", "ByName");
  dataset.Open();
  data::TField& name = dataset.FieldByName("Name");
  data::TField& id = dataset.FieldByName("ID");
  struct Case {
    const char* what;
    std::function<void()> action;
    // The exact message expected; empty when the write must go through.
    std::string error;
  };
  const std::vector<Case> cases = {
      {"read-only field in dsEdit",
       [&] {
         name.SetReadOnly(true);
         dataset.Edit();
         name.SetAsString("x");
       },
       "Field 'Name' cannot be modified"},
      {"read-only index field in dsSetKey is allowed",
       [&] {
         dataset.SetKeyBuffer(kiLookup, true);
         name.SetAsString("x");
       },
       ""},
      {"a field outside the index in dsSetKey",
       [&] {
         dataset.SetKeyBuffer(kiLookup, true);
         id.SetAsInteger(1);
       },
       "Field 'ID' is not in the current index"},
      {"the old value", [&] {
         dataset.Edit();
         // The temporary state has to be undone on both ways out. Otherwise the Cancel and the
         // state check after the case would meet dsOldValue instead of dsEdit.
         const data::TDataSetState old = dataset.SetTempState(data::dsOldValue);
         try {
           name.SetAsString("x");
         } catch (...) {
           dataset.RestoreState(old);
           // Passed on after the state is restored, so that DatabaseErrorOf still gets the message
           // to compare.
           throw;
         }
         dataset.RestoreState(old);
       },
       "Field 'Name' cannot be modified"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DatabaseErrorOf(c.action), c.error);
    // Leaves dsEdit or dsSetKey, whichever the case entered, and drops what it wrote; the next
    // case starts from dsBrowse.
    dataset.Cancel();
    // The flag set by the first case would otherwise last into "the old value", which expects the
    // same message and could then pass because of the flag instead of the state.
    name.SetReadOnly(false);
    EXPECT_EQ(dataset.State(), data::dsBrowse);
  }
}

TEST_F(TDataSetFixture, WithoutACursorAndLeftToSubclasses) {
  CreateRows(MakeRows(2));
  // The base class used directly has no cursor to open. The error starts with the dataset's name,
  // and the failed Open must leave it inactive.
  TZODAVEDataSet bare("Bare");
  EXPECT_EQ(DatabaseErrorOf([&] { bare.Open(); }), "Bare: Error creating table handle");
  EXPECT_FALSE(bare.Active());

  TCursorDataSet& dataset = NewDataSet("Rows");
  dataset.Open();
  // Name is a text field, so treating it as a BLOB field ends in a cast error, not in a database
  // error.
  EXPECT_THROW(dataset.CreateBlobStream(dataset.FieldByName("Name"), data::TBlobStreamMode::bmRead),
               rtl::EInvalidCast);
  rtl::MemoryStream stream;
  // The test's dataset class supplies a cursor but none of these four transfers, so each call ends
  // in the abstract error whatever its arguments are.
  EXPECT_THROW(dataset.SaveToStream(stream), rtl::EAbstractError);
  EXPECT_THROW(dataset.LoadFromStream(stream), rtl::EAbstractError);
  EXPECT_THROW(dataset.ImportTable("x.csv", ',', true, nullptr, "", "", '.'), rtl::EAbstractError);
  EXPECT_THROW(dataset.ExportTable("x.csv", ',', true, nullptr, "", "", '.'), rtl::EAbstractError);
}

}  // namespace
}  // namespace orvelle::db
