// The events of a dataset's long operations: which cursor handlers each operation installs, that they fire the
// dataset's event with the dataset as Sender and the values unchanged (the data-lost answers included), that
// unassigned events are skipped and not asked for, and that no handler outlives the call; then a real verify and
// optimize of a table report through them.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/components/dataset/dataset.h"
#include "db/components/dataset/dataset_event_scope.h"
#include "db/components/tests/support/engine_environment.h"
#include "db/components/tests/support/engine_failures.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/little_endian.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db {
namespace {

::testing::Environment* const dataset_events_engine_environment = testing::RegisterEngineEnvironment();

using EventOp = TDataSetOperation;

// What the dataset's events received, one line per call: "<event> <values>", and whether Sender was the dataset.
struct Recorder {
  std::vector<std::string> calls;
  bool other_sender = false;

  // The flag is never reset here, so a single call with a wrong Sender stays visible however many
  // correct calls follow. Identity is checked by address, not by the dataset's name.
  void Note(const TZODAVEDataSet& sender, const TZODAVEDataSet& expected, std::string line) {
    if (&sender != &expected) other_sender = true;
    calls.push_back(std::move(line));
  }

  // Assigns all fifteen events of `dataset`.
  void AssignAll(TZODAVEDataSet& dataset) {
    // These three factories build one handler per event signature. The handlers keep a pointer to
    // this recorder and a reference to the dataset, so both must still exist whenever an event
    // fires.
    auto stepped = [this, &dataset](const char* event) {
      return [this, &dataset, event](TZODAVEDataSet& sender, const std::string& step, uint16_t percent) {
        Note(sender, dataset, std::string(event) + " " + step + " " + std::to_string(percent));
      };
    };
    auto log = [this, &dataset](const char* event) {
      return [this, &dataset, event](TZODAVEDataSet& sender, const std::string& message) {
        Note(sender, dataset, std::string(event) + " " + message);
      };
    };
    auto progress = [this, &dataset](const char* event) {
      return [this, &dataset, event](TZODAVEDataSet& sender, uint16_t percent) {
        Note(sender, dataset, std::string(event) + " " + std::to_string(percent));
      };
    };
    dataset.OnVerifyProgress = stepped("VerifyProgress");
    dataset.OnVerifyLog = log("VerifyLog");
    dataset.OnRepairProgress = stepped("RepairProgress");
    dataset.OnRepairLog = log("RepairLog");
    dataset.OnUpgradeProgress = stepped("UpgradeProgress");
    dataset.OnUpgradeLog = log("UpgradeLog");
    dataset.OnIndexProgress = progress("IndexProgress");
    dataset.OnCopyProgress = progress("CopyProgress");
    dataset.OnOptimizeProgress = progress("OptimizeProgress");
    dataset.OnAlterProgress = progress("AlterProgress");
    dataset.OnImportProgress = progress("ImportProgress");
    dataset.OnExportProgress = progress("ExportProgress");
    dataset.OnLoadFromStreamProgress = progress("LoadFromStreamProgress");
    dataset.OnSaveToStreamProgress = progress("SaveToStreamProgress");
    dataset.OnDataLost = [this, &dataset](TZODAVEDataSet& sender, TDataLossCause cause, const std::string& context,
                                          bool& go_on, bool& stop_asking) {
      // The two flags are written down before they are changed, so the line shows the values the
      // caller passed in: go_on true and stop_asking false end the line in "10".
      Note(sender, dataset, "DataLost " + std::to_string(static_cast<int>(cause)) + " " + context + " " +
                                std::to_string(go_on) + std::to_string(stop_asking));
      // Both answers are the opposite of what the first test passes in. If either reference were
      // replaced by a copy on the way through the scope, the caller would still see its own value.
      go_on = false;
      stop_asking = true;
    };
  }
};

// Fires every handler the cursor has, once each, with fixed values.
void FireAll(TZODAVECursor& cursor, bool& go_on, bool& stop_asking) {
  // All four kinds are fired whatever the operation is, so the lines that reach the recorder show
  // which handlers the scope installed. This order is also the order of the expected lines in the
  // cases.
  cursor.DoSteppedProgress("Checking records", 40);
  cursor.DoLog("Record 7: bad checksum");
  cursor.DoProgress(65);
  cursor.DoDataLost(2, "Qty", go_on, stop_asking);
}

class DataSetEventsTest : public testing::TEngineFixture {
 protected:
  void SetUp() override {
    TEngineFixture::SetUp();
    Engine().SetActive(true);
    database_ = std::make_unique<testing::TFolderDatabase>(dir_.path());
  }
  void TearDown() override {
    // The database is released here because a member would otherwise live until the fixture object
    // is destroyed, which is after the base TearDown has run.
    database_.reset();
    TEngineFixture::TearDown();
  }

  // A cursor on the folder's database (not opened), destroyed with the returned holder.
  auto NewCursor() {
    const auto destroy = [](TZODAVECursor* cursor) { cursor->Destroy(); };
    // The holder calls Destroy() in place of delete. The deleter's type is a local lambda, which
    // is why the function returns auto.
    return std::unique_ptr<TZODAVECursor, decltype(destroy)>(&TZODAVECursor::Create(database_->Database()),
                                                             destroy);
  }

  // Declared before database_, so the folder exists before the database is opened on it and is
  // removed after the database member is gone.
  test_support::TempDir dir_{"orvelle-dataset-events"};
  std::unique_ptr<testing::TFolderDatabase> database_;
};

// Runs every operation through the same stages: scope open with no events assigned, scope open
// with all of them assigned, and scope closed. The middle stage must record the operation's own
// lines and nothing else.
TEST_F(DataSetEventsTest, EachOperationForwardsItsOwnEventsOnlyDuringTheCall) {
  struct Case {
    EventOp operation;
    std::vector<std::string> calls;  // What FireAll reaches.
    bool log;
    bool data_lost;
  };
  // Cause 2, context "Qty", then go_on as 1 and stop_asking as 0. The "10" also proves that the
  // earlier round with no events assigned left both flags untouched.
  const std::string lost = "DataLost 2 Qty 10";
  const Case cases[] = {
      {EventOp::kVerify, {"VerifyProgress Checking records 40", "VerifyLog Record 7: bad checksum"}, true, false},
      {EventOp::kRepair, {"RepairProgress Checking records 40", "RepairLog Record 7: bad checksum"}, true, false},
      {EventOp::kUpgrade, {"UpgradeProgress Checking records 40", "UpgradeLog Record 7: bad checksum"}, true, false},
      {EventOp::kIndex, {"IndexProgress 65", lost}, false, true},
      {EventOp::kCopy, {"CopyProgress 65"}, false, false},
      {EventOp::kOptimize, {"OptimizeProgress 65"}, false, false},
      {EventOp::kAlter, {"AlterProgress 65", lost}, false, true},
      {EventOp::kImport, {"ImportProgress 65"}, false, false},
      {EventOp::kExport, {"ExportProgress 65"}, false, false},
      {EventOp::kLoadFromStream, {"LoadFromStreamProgress 65"}, false, false},
      {EventOp::kSaveToStream, {"SaveToStreamProgress 65"}, false, false},
  };
  // One cursor serves all the cases, so each scope has to work on a cursor that earlier scopes
  // have already used and left.
  auto cursor = NewCursor();
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.operation));
    TZODAVEDataSet dataset("Events");
    Recorder recorder;
    bool go_on = true;
    bool stop_asking = false;
    {
      // The scope is opened before any event is assigned. The later checks therefore hold only if
      // it looks at the dataset's events when asked or fired, not once at construction.
      TDataSetEventScope scope(*cursor, dataset, c.operation);
      EXPECT_FALSE(scope.SendProgress()) << "nothing assigned yet";
      EXPECT_FALSE(scope.SendLog());
      EXPECT_FALSE(scope.SendDataLost());
      FireAll(*cursor, go_on, stop_asking);
      EXPECT_TRUE(recorder.calls.empty()) << "unassigned events are skipped";

      recorder.AssignAll(dataset);
      EXPECT_TRUE(scope.SendProgress());
      EXPECT_EQ(scope.SendLog(), c.log);
      EXPECT_EQ(scope.SendDataLost(), c.data_lost);
      FireAll(*cursor, go_on, stop_asking);
      EXPECT_EQ(recorder.calls, c.calls);
      EXPECT_FALSE(recorder.other_sender);
      // For kIndex and kAlter the handler turns go_on from true to false and stop_asking from
      // false to true. For the other operations no data-lost handler is reached and both keep
      // their starting values.
      EXPECT_EQ(go_on, !c.data_lost) << "the handler's answers come back";
      EXPECT_EQ(stop_asking, c.data_lost);
    }
    EXPECT_FALSE(cursor->OnProgress);
    EXPECT_FALSE(cursor->OnSteppedProgress);
    EXPECT_FALSE(cursor->OnLog);
    EXPECT_FALSE(cursor->OnDataLost);
    recorder.calls.clear();
    // The dataset still has all its events assigned at this point, so an empty recorder can only
    // come from the cursor having lost its handlers.
    FireAll(*cursor, go_on, stop_asking);
    EXPECT_TRUE(recorder.calls.empty()) << "no handler outlives the call";
  }
}

TEST_F(DataSetEventsTest, AnExceptionOfAnEventPassesOnAndTheHandlerIsStillCleared) {
  auto cursor = NewCursor();
  TZODAVEDataSet dataset("Events");
  dataset.OnCopyProgress = [](TZODAVEDataSet&, uint16_t percent) {
    if (percent == 100) throw std::runtime_error("stopped");
  };
  {
    TDataSetEventScope scope(*cursor, dataset, EventOp::kCopy);
    cursor->DoProgress(50);
    // The exception is caught inside the scope's block, so the scope ends normally afterwards. The
    // call with 50 before it shows that the handler was installed and returns quietly below 100.
    EXPECT_THROW(cursor->DoProgress(100), std::runtime_error);
  }
  EXPECT_FALSE(cursor->OnProgress);
}

// A table of one integer field "N" with `rows` records, closed.
void CreateNumbers(TZODAVEDatabaseManager& database, std::string_view name, int rows) {
  TZODAVEFieldDefinition n;
  n.FieldNum = 1;
  n.FieldName = "N";
  n.DataType = kDataTypeInteger;
  std::vector<TZODAVEFieldDefinition> fields{n};
  TZODAVEIndexDefinitions indexes{};
  const auto destroy = [](TZODAVECursor* cursor) { cursor->Destroy(); };
  const std::unique_ptr<TZODAVECursor, decltype(destroy)> cursor(&TZODAVECursor::Create(database), destroy);
  cursor->SetTableName(name);
  cursor->SetExclusive(true);
  // The table stays open after creation so that the same cursor can append the rows. The holder
  // destroys the cursor on return, before the test opens the table exclusively with another one.
  cursor->CreateTable(0, 1, 0, false, "", "", 4096, 512, 0, nullptr, {}, {}, false, fields, 0, indexes,
                      /*leave_open=*/true);
  std::vector<uint8_t> record(static_cast<size_t>(cursor->RecordSize()));
  uint8_t value[4];
  for (int i = 0; i < rows; ++i) {
    // The buffer is reused for every row, so it is initialised again before the field is written.
    cursor->InitRecord(record.data());
    // The field value is handed over as four little-endian bytes: row 258 gives 02 01 00 00. The
    // values run from 0 to rows - 1.
    PutLittleEndian<int32_t>(value, i);
    cursor->PutField(1, record.data(), value);
    cursor->AppendRecord(record.data(), /*refresh_filter=*/false, /*set_record_hash=*/true,
                         /*skip_key_checks=*/false, /*skip_auto_inc=*/false, /*copy_record_no=*/false);
  }
}

TEST_F(DataSetEventsTest, RealVerifyAndOptimizeReportThroughTheDatasetsEvents) {
  CreateNumbers(database_->Database(), "numbers", 300);
  TZODAVEDataSet dataset("Numbers");
  Recorder recorder;
  recorder.AssignAll(dataset);

  auto cursor = NewCursor();
  cursor->SetTableName("numbers");
  cursor->SetExclusive(true);
  bool clean = false;
  {
    TDataSetEventScope scope(*cursor, dataset, EventOp::kVerify);
    clean = cursor->RepairTable(/*verify_only=*/true, /*fix_blob_signatures=*/false, scope.SendProgress(),
                                scope.SendLog(), /*force_index_rebuild=*/false, /*recover_deleted_records=*/false);
  }
  EXPECT_TRUE(clean);
  // Without this check an empty recorder would pass the comparison below as 0 == 0.
  ASSERT_FALSE(recorder.calls.empty());
  int verify_lines = 0;
  for (const std::string& call : recorder.calls) {
    if (call.starts_with("VerifyProgress ") || call.starts_with("VerifyLog ")) ++verify_lines;
  }
  EXPECT_EQ(verify_lines, static_cast<int>(recorder.calls.size())) << "only the verify events fire";
  EXPECT_FALSE(recorder.other_sender);

  recorder.calls.clear();
  {
    TDataSetEventScope scope(*cursor, dataset, EventOp::kOptimize);
    // The expected result is the number of rows written by CreateNumbers.
    EXPECT_EQ(cursor->OptimizeTable("", /*suppress_backups=*/true, scope.SendProgress()), 300);
  }
  // This has to stop the test on failure, because back() on an empty vector is undefined.
  ASSERT_FALSE(recorder.calls.empty());
  EXPECT_EQ(recorder.calls.back(), "OptimizeProgress 100");
  for (const std::string& call : recorder.calls) EXPECT_TRUE(call.starts_with("OptimizeProgress ")) << call;
  EXPECT_FALSE(cursor->OnProgress);
}

}  // namespace
}  // namespace orvelle::db
