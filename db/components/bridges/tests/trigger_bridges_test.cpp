// The engine's record, error, transaction and SQL hooks reaching the engine component's events through a table
// component: the record object each handler receives, what a before handler's writes do to the stored record (read
// back through a second session), how a handler's failure becomes the engine's error, and the error event's answers.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/components/bridges/callback_objects.h"
#include "db/components/engine/engine_instance.h"
#include "db/components/bridges/record_dataset.h"
#include "db/components/session/session.h"
#include "db/components/table/table.h"
#include "db/components/tests/support/engine_environment.h"
#include "db/components/tests/support/table_fixture.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/lib/base/engine_error.h"
#include "platform/data/field.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::db {
namespace {

using testing::TTableFixture;

::testing::Environment* const trigger_bridges_engine_environment = testing::RegisterEngineEnvironment();

class TriggerBridgesTest : public TTableFixture {
 protected:
  void TearDown() override {
    if (other_table_) other_table_->Close();
    other_table_.reset();
    other_database_.reset();
    other_session_.reset();
    TTableFixture::TearDown();
  }

  // "Kunden": Nr (primary, unique), Name, Betrag, Notiz (memo); rows Nr 1 .. rows, Name "k<Nr>", Betrag Nr * 10.
  TZODAVETable& MakeTable(int rows) {
    TZODAVETable& table = NewTable("Kunden");
    table.FieldDefs().Add("Nr", data::ftInteger, 0);
    table.FieldDefs().Add("Name", data::ftString, 20);
    table.FieldDefs().Add("Betrag", data::ftInteger, 0);
    table.FieldDefs().Add("Notiz", data::ftMemo, 0);
    table.IndexDefs().Add("", "Nr", {data::ixPrimary, data::ixUnique});
    CreateWithDefaults(table);
    table.Open();
    for (int i = 1; i <= rows; ++i) {
      table.Append();
      table.FieldByName("Nr").SetAsInteger(i);
      table.FieldByName("Name").SetAsString("k" + std::to_string(i));
      table.FieldByName("Betrag").SetAsInteger(i * 10);
      table.FieldByName("Notiz").SetAsString("Notiz " + std::to_string(i));
      table.Post();
    }
    return table;
  }

  // The stored Betrag of record Nr, read through a table of a second session on the same folder.
  int32_t StoredAmount(int32_t nr) {
    if (!other_table_) {
      other_session_ = std::make_unique<TZODAVESession>();
      other_session_->SetSessionName("Zweite");
      other_database_ = std::make_unique<TZODAVEDatabase>();
      other_database_->SetSessionName("Zweite");
      other_database_->SetDatabaseName("Andere");
      other_database_->SetDirectory(Dir().path());
      other_table_ = std::make_unique<TZODAVETable>();
      other_table_->SetSessionName("Zweite");
      other_table_->SetDatabaseName("Andere");
      other_table_->SetTableName("Kunden");
      other_table_->Open();
    }
    other_table_->Refresh();
    EXPECT_TRUE(other_table_->Locate("Nr", rtl::Variant(nr), {}));
    return other_table_->FieldByName("Betrag").AsInteger();
  }

  void ClearHandlers() {
    for (auto setter : {&TZODAVEEngineInstance::SetBeforeInsertTrigger, &TZODAVEEngineInstance::SetAfterInsertTrigger,
                         &TZODAVEEngineInstance::SetBeforeUpdateTrigger, &TZODAVEEngineInstance::SetAfterUpdateTrigger,
                         &TZODAVEEngineInstance::SetBeforeDeleteTrigger,
                         &TZODAVEEngineInstance::SetAfterDeleteTrigger}) {
      (Instance().*setter)(nullptr);
    }
    Instance().SetOnInsertError(nullptr);
    Instance().SetOnUpdateError(nullptr);
    Instance().SetOnDeleteError(nullptr);
  }

 private:
  std::unique_ptr<TZODAVESession> other_session_;
  std::unique_ptr<TZODAVEDatabase> other_database_;
  std::unique_ptr<TZODAVETable> other_table_;
};

// With only AfterInsertTrigger assigned, an insert calls it once with the program's session and database, the
// table's name and the new record readable through the record object (its BLOB too, through physical fields), and
// no edit state.
TEST_F(TriggerBridgesTest, AfterInsertAloneSeesTheNewRecordWithoutEditing) {
  TZODAVETable& table = MakeTable(2);
  struct Seen {
    TZODAVESession* session;
    TZODAVEDatabase* database;
    std::string table_name;
    std::string name;
    std::string memo;
    bool editing;
    bool physical;
    int32_t rec_no;
  };
  std::vector<Seen> seen;
  Instance().SetAfterInsertTrigger([&](rtl::Object* sender, TZODAVESession* session, TZODAVEDatabase* database,
                                       const std::string& table_name, zodavetb::TZODAVERecord* record) {
    EXPECT_EQ(sender, &Instance());
    std::string memo;
    record->GetBlobFieldData(record->FieldByName("Notiz").FieldNo(), memo);
    seen.push_back({session, database, table_name, record->GetFieldValue("Name").AsString(), memo,
                    record->IsRecordEditing(), record->RecordDataSet().PhysicalFields(), record->RecNo()});
  });
  table.Append();
  table.FieldByName("Nr").SetAsInteger(3);
  table.FieldByName("Name").SetAsString("neu");
  table.FieldByName("Notiz").SetAsString("ein Memo");
  table.Post();
  ClearHandlers();

  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].session, GetDefaultSession());
  EXPECT_EQ(seen[0].database, &Database());
  EXPECT_EQ(seen[0].table_name, "Kunden");
  EXPECT_EQ(seen[0].name, "neu");
  EXPECT_EQ(seen[0].memo, "ein Memo");
  EXPECT_FALSE(seen[0].editing);
  EXPECT_TRUE(seen[0].physical);
  EXPECT_EQ(seen[0].rec_no, table.Handle()->PhysicalRecordNumber());
}

// A BeforeUpdateTrigger: a field it writes is what the engine stores; an ordinary exception fails the update with
// the engine's trigger error naming the table and carrying the handler's message; an engine error keeps its code;
// anything else travels on unchanged. A failed update leaves the stored record as it was.
TEST_F(TriggerBridgesTest, BeforeUpdateWritesAndFailuresReachTheEngine) {
  TZODAVETable& table = MakeTable(3);
  struct Case {
    const char* name;
    std::function<void(zodavetb::TZODAVERecord&)> handler;
    uint16_t error_code;       // 0: the update succeeds
    std::string message_part;  // in the engine error's message
    bool foreign;              // a non-library exception passes unchanged
    int32_t stored;            // Betrag of record 2 afterwards
  };
  const Case cases[] = {
      {"field written", [](zodavetb::TZODAVERecord& r) { r.SetFieldValue("Betrag", rtl::Variant(777)); }, 0, "",
       false, 777},
      {"ordinary exception",
       [](zodavetb::TZODAVERecord&) { throw rtl::Exception("Betrag gesperrt"); }, ZODAVE_TRIGGERERROR,
       "Betrag gesperrt", false, 777},
      {"engine error", [](zodavetb::TZODAVERecord&) { throw EZODAVEEngineError(10258, "eigener Fehler", {}); },
       10258, "", false, 777},
      {"foreign exception", [](zodavetb::TZODAVERecord&) { throw std::runtime_error("fremd"); }, 0, "", true, 777},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool editing_in_handler = false;
    Instance().SetBeforeUpdateTrigger([&](rtl::Object*, TZODAVESession*, TZODAVEDatabase*, const std::string& name,
                                          zodavetb::TZODAVERecord* record) {
      EXPECT_EQ(name, "Kunden");
      editing_in_handler = record->IsRecordEditing();
      c.handler(*record);
    });
    ASSERT_TRUE(table.Locate("Nr", rtl::Variant(2), {}));
    table.Edit();
    table.FieldByName("Name").SetAsString(std::string("n-") + c.name);
    bool foreign_seen = false;
    try {
      table.Post();
      EXPECT_EQ(c.error_code, 0);
      EXPECT_FALSE(c.foreign);
    } catch (const EZODAVEEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), c.error_code);
      if (c.error_code == ZODAVE_TRIGGERERROR) {
        EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("Kunden"), std::string::npos) << e.what();
      }
    } catch (const std::runtime_error& e) {
      foreign_seen = true;
      EXPECT_STREQ(e.what(), "fremd");
    }
    EXPECT_EQ(foreign_seen, c.foreign);
    EXPECT_TRUE(editing_in_handler);
    if (table.State() == data::dsEdit) table.Cancel();
    ClearHandlers();
    // The record object's edit ended with the operation.
    ASSERT_NE(ExistingCallbackRecordOf(*table.Handle()), nullptr);
    EXPECT_FALSE(ExistingCallbackRecordOf(*table.Handle())->IsRecordEditing());
    EXPECT_EQ(StoredAmount(2), c.stored);
  }
}

// OnUpdateError: daRetry after correcting the duplicate key stores the record (the record object stays in edit
// state for the retry, and its after trigger ends that edit); daAbort answers 1, which ends silently; daFail lets
// the key violation through. The handler receives the failed record.
TEST_F(TriggerBridgesTest, UpdateErrorAnswersRetryAbortAndFail) {
  TZODAVETable& table = MakeTable(3);
  struct Case {
    const char* name;
    data::TDataAction action;
    bool raises_engine_error;
    bool raises_abort;
    int32_t stored_nr;  // the Nr the record with Name "k3" has afterwards
  };
  const Case cases[] = {
      {"fail", data::TDataAction::daFail, true, false, 3},
      {"abort", data::TDataAction::daAbort, false, true, 3},
      {"retry after fixing the key", data::TDataAction::daRetry, false, false, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int calls = 0;
    bool editing_after = false;
    std::string failed_name;
    Instance().SetOnUpdateError([&](rtl::Object*, TZODAVESession* session, TZODAVEDatabase* database,
                                    const std::string& name, zodavetb::TZODAVERecord* record, const std::exception&,
                                    data::TDataAction& action) {
      ++calls;
      EXPECT_EQ(session, GetDefaultSession());
      EXPECT_EQ(database, &Database());
      EXPECT_EQ(name, "Kunden");
      failed_name = record->GetFieldValue("Name").AsString();
      EXPECT_TRUE(record->IsRecordEditing());
      if (c.action == data::TDataAction::daRetry) record->SetFieldValue("Nr", rtl::Variant(30));
      action = c.action;
    });
    Instance().SetAfterUpdateTrigger([&](rtl::Object*, TZODAVESession*, TZODAVEDatabase*, const std::string&,
                                         zodavetb::TZODAVERecord* record) {
      editing_after = record->IsRecordEditing();
    });
    ASSERT_TRUE(table.Locate("Name", rtl::Variant("k3"), {}));
    table.Edit();
    table.FieldByName("Nr").SetAsInteger(1);  // duplicate key
    bool engine_error = false;
    bool aborted = false;
    try {
      table.Post();
    } catch (const rtl::EAbort&) {
      aborted = true;
    } catch (const EZODAVEEngineError&) {
      engine_error = true;
    }
    if (table.State() == data::dsEdit) table.Cancel();
    ClearHandlers();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(failed_name, "k3");
    EXPECT_EQ(engine_error, c.raises_engine_error);
    EXPECT_EQ(aborted, c.raises_abort);
    EXPECT_FALSE(editing_after);
    EXPECT_FALSE(ExistingCallbackRecordOf(*table.Handle())->IsRecordEditing());
    table.Refresh();
    ASSERT_TRUE(table.Locate("Name", rtl::Variant("k3"), {}));
    EXPECT_EQ(table.FieldByName("Nr").AsInteger(), c.stored_nr);
  }
}

// A retry that succeeds without an after trigger leaves the record object editing; the next failed operation binds
// it to its own record (the handler sees that record, not the earlier one) and its answer ends the edit.
TEST_F(TriggerBridgesTest, AnEditLeftByARetryDoesNotOutliveItsOperation) {
  TZODAVETable& table = MakeTable(3);
  std::vector<std::string> seen;
  Instance().SetOnUpdateError([&](rtl::Object*, TZODAVESession*, TZODAVEDatabase*, const std::string&,
                                  zodavetb::TZODAVERecord* record, const std::exception&, data::TDataAction& action) {
    seen.push_back("update " + record->GetFieldValue("Name").AsString());
    record->SetFieldValue("Nr", rtl::Variant(40));
    action = data::TDataAction::daRetry;
  });
  Instance().SetOnInsertError([&](rtl::Object*, TZODAVESession*, TZODAVEDatabase*, const std::string&,
                                  zodavetb::TZODAVERecord* record, const std::exception&, data::TDataAction& action) {
    seen.push_back("insert " + record->GetFieldValue("Name").AsString());
    action = data::TDataAction::daFail;
  });
  ASSERT_TRUE(table.Locate("Name", rtl::Variant("k2"), {}));
  table.Edit();
  table.FieldByName("Nr").SetAsInteger(1);
  table.Post();
  ASSERT_NE(ExistingCallbackRecordOf(*table.Handle()), nullptr);
  EXPECT_TRUE(ExistingCallbackRecordOf(*table.Handle())->IsRecordEditing());

  table.Append();
  table.FieldByName("Nr").SetAsInteger(3);
  table.FieldByName("Name").SetAsString("doppelt");
  EXPECT_THROW(table.Post(), EZODAVEEngineError);
  table.Cancel();
  ClearHandlers();
  EXPECT_EQ(seen, (std::vector<std::string>{"update k2", "insert doppelt"}));
  EXPECT_FALSE(ExistingCallbackRecordOf(*table.Handle())->IsRecordEditing());
  ASSERT_TRUE(table.Locate("Name", rtl::Variant("k2"), {}));
  EXPECT_EQ(table.FieldByName("Nr").AsInteger(), 40);
}

// The error bridge answers the engine directly: no handler, an unhandled code and each action give the response
// ordinal, and only daRetry leaves the record object editing.
TEST_F(TriggerBridgesTest, ErrorBridgeResponsesByAction) {
  TZODAVETable& table = MakeTable(1);
  TZODAVECursor& cursor = *table.Handle();
  std::vector<uint8_t> buffer(static_cast<size_t>(cursor.RecordSize()), 0);
  cursor.InitRecord(buffer.data());
  struct Case {
    const char* name;
    bool assigned;
    uint8_t error_type;
    data::TDataAction action;
    uint8_t response;
    bool editing;
  };
  const Case cases[] = {
      {"no handler", false, 3, data::TDataAction::daRetry, 0, false},
      {"delete, fail", true, 3, data::TDataAction::daFail, 0, false},
      {"delete, abort", true, 3, data::TDataAction::daAbort, 1, false},
      {"delete, retry", true, 3, data::TDataAction::daRetry, 2, true},
      {"unknown code calls nothing", true, 2, data::TDataAction::daRetry, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Instance().SetOnDeleteError(nullptr);
    if (c.assigned) {
      Instance().SetOnDeleteError([&](rtl::Object*, TZODAVESession*, TZODAVEDatabase*, const std::string&,
                                      zodavetb::TZODAVERecord*, const std::exception&,
                                      data::TDataAction& action) { action = c.action; });
    }
    uint8_t response = 9;
    TZODAVEDatabaseManager& database = cursor.DatabaseManager();
    Instance().ErrorBridge(c.error_type, dynamic_cast<TZODAVEEngineSession*>(&database.Session()), &database,
                           &cursor, 1, buffer.data(), std::runtime_error("x"), response);
    EXPECT_EQ(response, c.response);
    zodavetb::TZODAVERecord* record = ExistingCallbackRecordOf(cursor);
    EXPECT_EQ(record != nullptr && record->IsRecordEditing(), c.editing);
    if (record != nullptr && record->IsRecordEditing()) record->EndRecordEdit();
  }
  ClearHandlers();
}

// A BeforeInsertTrigger that writes the memo through the record object stores it with the record.
TEST_F(TriggerBridgesTest, ABeforeInsertTriggerWritesAMemo) {
  TZODAVETable& table = MakeTable(1);
  Instance().SetBeforeInsertTrigger([&](rtl::Object*, TZODAVESession*, TZODAVEDatabase*, const std::string&,
                                        zodavetb::TZODAVERecord* record) {
    record->SetFieldValue("Notiz", rtl::Variant("vom Trigger"));
  });
  table.Append();
  table.FieldByName("Nr").SetAsInteger(2);
  table.Post();
  ClearHandlers();
  table.Refresh();
  ASSERT_TRUE(table.Locate("Nr", rtl::Variant(2), {}));
  EXPECT_EQ(table.FieldByName("Notiz").AsString(), "vom Trigger");
}

}  // namespace
}  // namespace orvelle::db
