// Callbacks from the main port to its client while a request runs: which requests a callback wait serves (by the
// wait's type), and over 127.0.0.1 a record-filter wait and a password wait with nested requests, their answers and
// their defaults. The engine operations that call back run in the session's engine session on the worker's thread,
// from the host's login event (the requests that will run them belong to later request families).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/expr/expr_errors.h"
#include "db/lib/net/tests/loopback_support.h"
#include "db/server/config/server_configuration.h"
#include "db/server/dispatch/server_thread.h"
#include "db/server/manager/server_installer.h"
#include "db/server/sessions/session_table.h"
#include "db/server/tests/support/session_client.h"
#include "support/server_rig.h"

namespace orvelle::db {
namespace {

using test_support::ServerRig;
using wire_test::SessionClient;

constexpr uint16_t kNoReply = 0xFFFF;
constexpr uint16_t kPutBlob = 680;
constexpr uint16_t kTruncateBlob = 690;

TEST(CallbackWait, ServesOnlyThePartsListByTheWaitsType) {
  struct Row {
    uint16_t code;
    uint16_t callback_type;
    bool served;
  };
  const Row rows[] = {
      // The passwords, the server's name, description and times: in every wait.
      {REQUEST_ADDPASSWORD, 0, true}, {REQUEST_DELPASSWORD, 3, true}, {REQUEST_DELALLPASSWORDS, 7, true},
      {REQUEST_GETSERVERNAME, 1, true}, {REQUEST_GETSERVERDESC, 2, true}, {REQUEST_GETDATETIME, 6, true},
      {REQUEST_GETUTCDATETIME, 8, true},
      // Reading the record's BLOBs: only while a record filter waits.
      {REQUEST_OPENBLOB, 1, true}, {REQUEST_FREEBLOB, 1, true}, {REQUEST_FREEALLBLOBS, 1, true},
      {REQUEST_GETBLOB, 1, true}, {REQUEST_GETBLOBSIZE, 1, true},
      {REQUEST_OPENBLOB, 0, false}, {REQUEST_GETBLOB, 3, false}, {REQUEST_GETBLOBSIZE, 8, false},
      // Writing BLOBs never.
      {kPutBlob, 1, false}, {kTruncateBlob, 1, false},
      // The handshake and everything else.
      {REQUEST_CONNECTPARAMS, 1, false}, {REQUEST_RECONNECT, 1, false}, {REQUEST_LOGIN, 1, false},
      {REQUEST_LOGOUT, 0, false}, {REQUEST_SESSIONPARAMS, 1, false}, {REQUEST_DELALLMEMTABLES, 1, false},
      {840, 1, false}, {REQUEST_GETDBNAMES, 1, false}, {REQUEST_GETDBUSER, 1, false},
      {REQUEST_GETFILTEROPTIMIZELEVEL, 1, false}, {REQUEST_OPENCURSOR, 1, false}, {REQUEST_GETUSERNAMES, 1, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("code " + std::to_string(row.code) + " in a wait of type " + std::to_string(row.callback_type));
    EXPECT_EQ(ServedInCallbackWait(row.code, row.callback_type), row.served);
  }
}

// An installed server with the user Anna; the host's login event runs what a test gives it, in the session that
// logs in, on its worker's thread.
class Callbacks : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_.engine.OnServerLogin = [this](std::string_view, rtl::Object*) {
      if (!during_login_) return;
      TZODAVEBaseSession* session = manager_->Sessions().AcquireSession(TZODAVESessionKind::kMain, session_,
                                                                        /*lock=*/false);
      ASSERT_NE(session, nullptr);
      during_login_(static_cast<TZODAVEServerSession&>(*session));
    };
    InstallDatabaseServer(rig_.engine);
    rig_.engine.Initialize(rig_.dir.File("zodave.lck"), rig_.Settings());
    manager_ = dynamic_cast<TZODAVEServerManager*>(rig_.engine.ServerManager());
    ASSERT_NE(manager_, nullptr);
    ASSERT_TRUE(manager_->ServerConfiguration().AddUser("Anna", {.UserPassword = "a", .MaxConnections = 5}));
    rig_.engine.StartMainServer();
    client_ = std::make_unique<SessionClient>(
        client_engine_, static_cast<uint16_t>(manager_->MainServer().SocketWrapper().LocalPort()), "wire");
    const wire_test::ConnectReply reply = client_->Connect();
    ASSERT_EQ(reply.result, 0);
    session_ = static_cast<uint32_t>(reply.session);
  }
  void TearDown() override {
    client_.reset();
    rig_.engine.Reset();
  }

  // The callback type of a callback message just received.
  uint16_t CallbackType() { return client_->Reply().UnpackValue<uint16_t>(); }

  ServerRig rig_;
  TZODAVEEngineManager client_engine_;
  TZODAVEServerManager* manager_ = nullptr;
  std::unique_ptr<SessionClient> client_;
  uint32_t session_ = 0;
  std::function<void(TZODAVEServerSession&)> during_login_;
};

// A nested request inside a wait, and what it is answered with.
struct Nested {
  const char* name;
  uint16_t code;
  std::function<void(TZODAVEFrameWriter&)> pack = {};  // Its parameters; empty: none.
  uint16_t result = 0;
};

void CallNested(SessionClient& client, const std::vector<Nested>& nested) {
  for (const Nested& request : nested) {
    SCOPED_TRACE(request.name);
    EXPECT_EQ(request.pack ? client.Call(request.code, request.pack) : client.Call(request.code), request.result);
  }
}

TEST_F(Callbacks, RecordFilterWaitsForTheClientsAnswer) {
  // Written on the worker's thread, read here once its messages have arrived.
  std::atomic<int32_t> record_size{0};
  std::atomic<int32_t> cursor_handle{0};
  std::atomic<int32_t> passed{-1};
  during_login_ = [&](TZODAVEServerSession& session) {
    TZODAVEDatabaseManager& memory = session.SessionManager().OpenDatabase("Memory", "", false);
    TZODAVECursor& cursor = TZODAVECursor::Create(memory);
    cursor.SetTableName("Items");
    cursor.SetExclusive(true);
    std::vector<TZODAVEFieldDefinition> fields(1);
    fields[0].FieldNum = 1;
    fields[0].FieldName = "ID";
    fields[0].DataType = kDataTypeInteger;
    TZODAVEIndexDefinitions indexes{};
    indexes[0].IndexName = "ByID";
    indexes[0].KeyUnique = true;
    indexes[0].KeyFields[0] = 1;
    cursor.CreateTable(0, 1, 0, false, "", "", 1024, 512, 0, nullptr, {}, {}, false, fields, 0, indexes,
                       /*leave_open=*/true);
    cursor_handle = session.AddCursor(cursor);
    record_size = cursor.RecordSize();
    std::vector<uint8_t> record(static_cast<size_t>(record_size.load()), 0);
    const int32_t id = 42;
    cursor.PutField(1, record.data(), reinterpret_cast<const uint8_t*>(&id));
    cursor.AppendRecord(record.data());
    session.InstallDatabaseEventHandlers();
    const int32_t filter = cursor.AddFilter({}, nullptr, false, session.DatabaseEventHandlers().filter, false,
                                            false, false, false);
    cursor.ActivateFilter(filter);  // Judges the one record: one callback.
    passed = cursor.FilterRecordCount();
  };

  ASSERT_EQ(client_->Login("Anna", "a"), ZODAVE_REMOTECALLBACK) << "the filter calls back before the login ends";
  ASSERT_EQ(CallbackType(), 1);
  std::vector<uint8_t> record(static_cast<size_t>(record_size.load()));
  EXPECT_EQ(client_->Reply().Unpack(record.data(), record.size()), record_size.load());
  EXPECT_GT(client_->Reply().UnpackValue<int32_t>(), 0) << "the record number";
  EXPECT_EQ(client_->Reply().UnpackValue<int32_t>(), cursor_handle.load()) << "the cursor's handle (from 4.40)";

  ASSERT_TRUE(client_->Send(REQUEST_PING));
  const auto text = [](std::string value) { return [value](TZODAVEFrameWriter& w) { w.PackString(value); }; };
  CallNested(*client_, {
                           {"add a password", REQUEST_ADDPASSWORD, text("Tresor")},
                           {"the server's name", REQUEST_GETSERVERNAME},
                           {"write a BLOB", kPutBlob, {}, ZODAVE_REMOTEINVREQUEST},
                           {"truncate a BLOB", kTruncateBlob, {}, ZODAVE_REMOTEINVREQUEST},
                           {"connect", REQUEST_CONNECTPARAMS, {}, ZODAVE_REMOTEINVREQUEST},
                           {"reconnect", REQUEST_RECONNECT, {}, ZODAVE_REMOTEINVREQUEST},
                           {"logout", REQUEST_LOGOUT, {}, ZODAVE_REMOTEINVREQUEST},
                           {"session parameters", REQUEST_SESSIONPARAMS, {}, ZODAVE_REMOTEINVREQUEST},
                       });
  // The answer ends the wait. The filter may ask about the record again as the cursor repositions: each time the
  // same way, until the login's own reply follows.
  const auto matches = [](TZODAVEFrameWriter& w) { w.PackValue<uint8_t>(1); };
  uint16_t result = client_->Call(REQUEST_CALLBACKRESPONSE, matches);
  for (int again = 0; result == ZODAVE_REMOTECALLBACK && again < 10; ++again) {
    ASSERT_EQ(CallbackType(), 1);
    result = client_->Call(REQUEST_CALLBACKRESPONSE, matches);
  }
  EXPECT_EQ(result, 0);
  EXPECT_EQ(passed.load(), 1) << "the record matched";
  EXPECT_EQ(client_->Call(REQUEST_GETSERVERNAME), 0) << "logged in";
  TZODAVEBaseSession* session = manager_->Sessions().AcquireSession(TZODAVESessionKind::kMain, session_, true);
  ASSERT_NE(session, nullptr);
  EXPECT_TRUE(static_cast<TZODAVEServerSession*>(session)->SessionManager().CheckForPassword("Tresor"))
      << "the nested request was served in the session";
  manager_->Sessions().UnlockSession(*session);
}

TEST_F(Callbacks, EachTypeCarriesItsValuesAndTakesItsAnswer) {
  // The engine's answers, written on the worker's thread before the login's reply goes out.
  std::atomic<int> abort_progress{-1}, continue_operation{-1}, stop_asking{-1}, abort_procedure{-1};
  during_login_ = [&](TZODAVEServerSession& session) {
    const TZODAVEDatabaseEventHandlers& events = session.DatabaseEventHandlers();
    events.progress(40);
    events.stepped_progress("Kunden.dat", 50);
    events.log("Zeile");
    bool abort = true;
    events.abort_progress(60, abort);
    abort_progress = abort ? 1 : 0;
    bool go_on = true, stop = false;
    events.data_lost(1, "ByName", go_on, stop);
    continue_operation = go_on ? 1 : 0;
    stop_asking = stop ? 1 : 0;
    abort = false;
    session.SessionManager().DoProcedureProgress("Lauf", 70, abort);
    abort_procedure = abort ? 1 : 0;
  };
  TZODAVEFrameReader& values = client_->Reply();
  const auto next = [&] {  // A callback without an answer: the next message follows by itself.
    EXPECT_TRUE(client_->Frames().ReceiveReply().ok());
    return client_->Frames().ReplyHeader().ResultCode;
  };
  const auto text = [&] {
    std::string value;
    values.UnpackString(value);
    return value;
  };

  ASSERT_EQ(client_->Login("Anna", "a"), ZODAVE_REMOTECALLBACK);
  EXPECT_EQ(CallbackType(), 2);
  EXPECT_EQ(values.UnpackValue<uint16_t>(), 40);
  ASSERT_EQ(next(), ZODAVE_REMOTECALLBACK);
  EXPECT_EQ(CallbackType(), 4);
  EXPECT_EQ(text(), "Kunden.dat");
  EXPECT_EQ(values.UnpackValue<uint16_t>(), 50);
  ASSERT_EQ(next(), ZODAVE_REMOTECALLBACK);
  EXPECT_EQ(CallbackType(), 5);
  EXPECT_EQ(text(), "Zeile");
  ASSERT_EQ(next(), ZODAVE_REMOTECALLBACK);
  EXPECT_EQ(CallbackType(), 3);
  EXPECT_EQ(values.UnpackValue<uint16_t>(), 60);
  EXPECT_EQ(values.UnpackValue<uint8_t>(), 1) << "Abort as the engine passed it";
  ASSERT_EQ(client_->Call(REQUEST_CALLBACKRESPONSE, [](TZODAVEFrameWriter& w) { w.PackValue<uint8_t>(0); }),
            ZODAVE_REMOTECALLBACK);
  EXPECT_EQ(CallbackType(), 6);
  EXPECT_EQ(values.UnpackValue<uint8_t>(), 1);
  EXPECT_EQ(text(), "ByName");
  EXPECT_EQ(values.UnpackValue<uint8_t>(), 1);
  EXPECT_EQ(values.UnpackValue<uint8_t>(), 0);
  ASSERT_EQ(client_->Call(REQUEST_CALLBACKRESPONSE,
                          [](TZODAVEFrameWriter& w) {
                            w.PackValue<uint8_t>(1);
                            w.PackValue<uint8_t>(1);
                          }),
            ZODAVE_REMOTECALLBACK);
  EXPECT_EQ(CallbackType(), 7);
  EXPECT_EQ(text(), "Lauf");
  EXPECT_EQ(values.UnpackValue<uint16_t>(), 70);
  EXPECT_EQ(values.UnpackValue<uint8_t>(), 0);
  EXPECT_EQ(client_->Call(REQUEST_CALLBACKRESPONSE, [](TZODAVEFrameWriter& w) { w.PackValue<uint8_t>(1); }), 0)
      << "the login's reply";
  EXPECT_EQ(abort_progress.load(), 0);
  EXPECT_EQ(continue_operation.load(), 1);
  EXPECT_EQ(stop_asking.load(), 1);
  EXPECT_EQ(abort_procedure.load(), 1);
}

TEST_F(Callbacks, PasswordWaitAndTheDefaultsWhenNoAnswerComes) {
  struct Row {
    const char* name;
    std::function<bool(SessionClient&)> answer;  // Answers the callback; false when the client went away.
    bool retry;                                   // What the engine's password request returns.
  };
  const Row rows[] = {
      {"retry after adding the password",
       [](SessionClient& client) {
         EXPECT_EQ(client.Call(REQUEST_ADDPASSWORD, [](TZODAVEFrameWriter& w) { w.PackString("Tresor"); }), 0);
         EXPECT_EQ(client.Call(REQUEST_GETBLOB), ZODAVE_REMOTEINVREQUEST) << "no BLOBs outside a record filter";
         return client.Call(REQUEST_CALLBACKRESPONSE, [](TZODAVEFrameWriter& w) { w.PackValue<uint8_t>(1); }) == 0;
       },
       true},
      {"an answer without its value",
       [](SessionClient& client) { return client.Call(REQUEST_CALLBACKRESPONSE) == 0; }, false},
      {"the client goes away",
       [](SessionClient& client) {
         client.Close();
         return false;
       },
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::atomic<int> retry{-1};  // What the password request returned; -1 while it runs.
    during_login_ = [&](TZODAVEServerSession& session) { retry = session.SessionManager().AskForPassword() ? 1 : 0; };
    ASSERT_EQ(client_->Login("Anna", "a"), ZODAVE_REMOTECALLBACK);
    EXPECT_EQ(CallbackType(), 0);
    EXPECT_EQ(client_->Reply().Remaining(), 0) << "a password callback carries nothing more";
    const bool answered = row.answer(*client_);
    ASSERT_TRUE(loopback::WaitUntil([&] { return retry.load() != -1; }, "the password request answered"));
    EXPECT_EQ(retry.load(), row.retry ? 1 : 0);
    if (!answered) break;  // The connection is gone (the last row).
  }
}

}  // namespace
}  // namespace orvelle::db
