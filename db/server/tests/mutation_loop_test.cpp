// The mutation loop: good sessions of the remote client (cursor reads, writes in a transaction that is rolled back,
// a callback filter answered for each record, SQL with parameters and a memo BLOB), recorded as they pass the fault
// proxy, then replayed on raw connections through the proxy, which changes one message of each replay by a seeded
// mutation (message_mutation.h). A replay's bytes all go out and the client's stream then ends, so every replay
// ends: the server answers or closes, and must not hang. After each run the server lives, stays under its memory
// bound and serves a good client; at the end its log holds no internal error and it stops cleanly.
//
// ORVELLE_FUZZ_RUNS sets the number of runs (a small default for CI), ORVELLE_FUZZ_SEED the seed (fixed by default):
// a failing run is repeated by its seed and number, which the failure names with its mutation.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/remote/request_codes.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/net/tests/loopback_support.h"
#include "db/server/requests/tests/remote_shop.h"
#include "db/server/requests/tests/requests_rig.h"
#include "db/server/tests/support/fault_proxy.h"
#include "db/server/tests/support/message_mutation.h"
#include "db/server/tests/support/raw_frames.h"
#include "db/sql/statement/statement_manager.h"
#include "short_timeout_server.h"

namespace orvelle::db {
namespace {

using raw_frames::RawConnection;
using raw_frames::RawReceived;
using requests_rig::Int32Bytes;
using requests_rig::MakeParams;
using short_timeout::AdminSession;
using short_timeout::ServeGoodClient;
using short_timeout::ShortTimeoutServer;
using test_support::FaultProxy;
using test_support::ProxyDirection;
using test_support::ProxyMessage;

constexpr int32_t kMutationLoopItems = 30;

int64_t Setting(const char* name, int64_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoll(text, nullptr, 10) : fallback;
}

// A session as it passed the proxy.
struct Recording {
  std::string name;
  std::vector<std::vector<uint8_t>> requests = {};  // What the client sent, in order.
  std::vector<uint16_t> replies = {};               // Bytes 21-22 of what the server sent (result codes when plain).
};

// What a replay brought back.
struct Replayed {
  std::vector<uint16_t> replies;
  RawReceived::Kind end = RawReceived::Kind::kClosed;  // kSilent: the server neither answered nor closed.
};

// The work of a good session on "Shop": reads, writes rolled back, a callback filter, SQL with parameters and a
// memo BLOB on a table that is made and dropped again, so that a replay finds the tables as the recording did.
void GoodSession(TZODAVESessionManager& session) {
  TZODAVEDatabaseManager& shop = session.OpenDatabase("Shop", "", false);
  TZODAVECursor& items = TZODAVECursor::Create(shop);
  items.SetTableName("Items");
  items.OpenCursor();
  EXPECT_EQ(request_tests::ReadForwards(items).size(), static_cast<size_t>(kMutationLoopItems));
  EXPECT_EQ(request_tests::ReadBackwards(items).size(), static_cast<size_t>(kMutationLoopItems));

  std::vector<uint8_t> record(static_cast<size_t>(items.RecordSize()), 0);
  shop.StartTransaction(/*no_remote_call=*/false, nullptr);
  for (int32_t id = 1001; id <= 1003; ++id) {
    items.InitRecord(record.data());
    request_tests::PutRow(items, record, {id, "Neu", id % 7});
    items.AppendRecord(record.data());
  }
  items.SetToBegin();
  ASSERT_EQ(items.GetNextRecord(record.data()), 0);
  ASSERT_EQ(items.GetCurrentRecord(record.data(), /*lock_it=*/true), 0);
  request_tests::PutRow(items, record, {1, "Geaendert", 77});
  items.ModifyRecord(record.data());
  ASSERT_EQ(items.GetNextRecord(record.data()), 0);
  items.DeleteRecord(record.data());
  shop.RollbackTransaction(/*no_remote_call=*/false);

  const int32_t evens = items.AddFilter(
      {}, nullptr, false,
      [&items](TZODAVEBaseObject*, int32_t, const uint8_t* row, int32_t) {
        bool blank = true;
        uint8_t value[4] = {};
        items.GetField(request_tests::kFieldID, row, blank, value);
        return GetLittleEndian<int32_t>(value) % 2 == 0;
      },
      false, false, false, false);
  items.ActivateFilter(evens);
  EXPECT_EQ(request_tests::ReadForwards(items).size(), static_cast<size_t>(kMutationLoopItems / 2));
  items.DropFilter(evens);

  const auto run = [&shop](std::string_view sql, const TZODAVEParamSet& params, bool read_result) {
    TZODAVEStatementManager& statement = TZODAVEStatementManager::Create(shop);
    statement.PrepareStatement(sql, 0, 0);
    TZODAVECursor* result = nullptr;
    std::string plan;
    statement.ExecuteStatement(result, params, false, plan);
    int32_t rows = statement.RowsAffected();
    if (read_result && result != nullptr) {
      std::vector<uint8_t> row(static_cast<size_t>(result->RecordSize()), 0);
      result->SetToBegin();
      for (rows = 0; result->GetNextRecord(row.data()) == 0;) ++rows;
    }
    statement.Destroy();
    return rows;
  };
  EXPECT_EQ(run("SELECT ID, Name FROM Items WHERE Qty > ?", MakeParams({{kDataTypeInteger, 4, Int32Bytes(200)}}),
                true),
            kMutationLoopItems - 20);
  run("CREATE TABLE Notes (ID INTEGER, Memo MEMO)", {}, false);
  EXPECT_EQ(run("INSERT INTO Notes VALUES (?, ?)",
                MakeParams({{kDataTypeInteger, 4, Int32Bytes(7)}, {kDataTypeBlob, 8, std::string(3000, 'm')}}),
                false),
            1);
  EXPECT_EQ(run("SELECT * FROM Notes", {}, true), 1);
  run("DROP TABLE Notes", {}, false);

  items.Destroy();
  session.CloseDatabase(shop);
}

class MutationLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    request_tests::MakeTable(shop_.path(), "Items", kMutationLoopItems);
    server_ = std::make_unique<ShortTimeoutServer>("MaxMessageSize=4194304\nLoginFailures=1000000\n");
  }

  // Records a good session that passes the proxy as its connection `connection`.
  Recording Record(const std::string& name, bool compressed_and_enciphered) {
    Recording recording{.name = name};
    const int connection = proxy_->connections();
    std::mutex mutex;
    proxy_->SetHook([&](ProxyMessage& message) {
      if (message.connection != connection) return;
      std::lock_guard lock(mutex);
      if (message.direction == ProxyDirection::kToServer) {
        recording.requests.push_back(message.bytes);
      } else {
        recording.replies.push_back(message.Code());
      }
    });
    {
      session_rig::SessionRig rig(proxy_->port(), "Admin", short_timeout::kAdminPassword);
      if (compressed_and_enciphered) {
        rig.session.RemoteConnection().Compression = 6;
        rig.session.SetIsEncrypted(true);
      }
      rig.Open();
      GoodSession(rig.session);
      rig.session.Logout();
    }
    EXPECT_TRUE(loopback::WaitUntil([&] { return proxy_->open_connections() == 0; }, "the recorded session over"));
    proxy_->SetHook({});
    EXPECT_EQ(proxy_->connections(), connection + 1) << "one connection, no reconnect";
    return recording;
  }

  // Sends the recording's requests through the proxy, message `mutated` changed by `mutate` (none when -1), then
  // ends the stream; what came back until the server ended the connection.
  Replayed Replay(const Recording& recording, int mutated, const std::function<void(std::vector<uint8_t>&)>& mutate) {
    const int connection = proxy_->connections();
    proxy_->SetHook([&](ProxyMessage& message) {
      if (message.connection == connection && message.direction == ProxyDirection::kToServer &&
          message.index == mutated) {
        mutate(message.bytes);
      }
    });
    Replayed replayed;
    RawConnection client(proxy_->port());
    EXPECT_TRUE(client.ok());
    std::thread reader([&] {
      for (;;) {
        const RawReceived received = client.Receive(std::chrono::minutes(2));
        if (received.kind != RawReceived::Kind::kMessage) {
          replayed.end = received.kind;
          return;
        }
        replayed.replies.push_back(received.Code());
      }
    });
    for (const std::vector<uint8_t>& request : recording.requests) {
      if (!client.Send(std::string_view(reinterpret_cast<const char*>(request.data()), request.size()))) break;
    }
    client.ShutdownWrite();
    reader.join();
    // Both relays of the connection over: the hook is called no more for it.
    EXPECT_TRUE(loopback::WaitUntil([&] { return proxy_->open_connections() == 0; }, "the replay's relay over"));
    proxy_->SetHook({});
    return replayed;
  }

  void TearDown() override {
    if (HasFailure()) server_->ReportAfterFailure();
  }

  test_support::TempDir shop_{"orvelle-mutation-shop"};
  std::unique_ptr<ShortTimeoutServer> server_;
  std::unique_ptr<FaultProxy> proxy_;
};

TEST_F(MutationLoop, MutatedSessionsAreAnsweredOrClosedAndTheServerServesOn) {
  ORVELLE_REQUIRE_SHORT_TIMEOUT_SERVER(*server_);
  AdminSession admin(*server_);
  admin.Administration().AddRemoteDatabase("Shop", {.ServerPath = shop_.path()});
  proxy_ = std::make_unique<FaultProxy>(server_->main_port());
  ASSERT_NE(proxy_->port(), 0);

  const std::vector<Recording> recordings = {Record("plain", false), Record("compressed and enciphered", true)};
  for (const Recording& recording : recordings) {
    SCOPED_TRACE(recording.name);
    ASSERT_GT(recording.requests.size(), 20u);
    const Replayed same = Replay(recording, -1, {});
    EXPECT_EQ(same.end, RawReceived::Kind::kClosed);
    EXPECT_EQ(same.replies.size(), recording.replies.size()) << "a replay as it was recorded meets the same answers";
    if (recording.name == "plain") {
      EXPECT_EQ(same.replies, recording.replies);
    }
  }
  ASSERT_EQ(ServeGoodClient(server_->main_port()), "");
  const int64_t baseline = server_->PeakResidentBytes();
  ASSERT_GT(baseline, 0);

  const int64_t runs = Setting("ORVELLE_FUZZ_RUNS", 40);
  const auto seed = static_cast<uint64_t>(Setting("ORVELLE_FUZZ_SEED", 6301));
  std::mt19937_64 random(seed);
  int closed_early = 0;
  for (int64_t run = 0; run < runs; ++run) {
    const Recording& recording = recordings[random() % recordings.size()];
    const int mutated = static_cast<int>(random() % recording.requests.size());
    // The proxy's relay thread mutates; the mutex hands its description over.
    std::mutex mutex;
    std::string description;
    const Replayed replayed = Replay(recording, mutated, [&](std::vector<uint8_t>& bytes) {
      std::lock_guard lock(mutex);
      description = message_mutation::Mutate(bytes, random);
    });
    {
      std::lock_guard lock(mutex);
      if (description.empty()) description = "(the message did not pass the proxy)";
    }
    SCOPED_TRACE("seed " + std::to_string(seed) + ", run " + std::to_string(run) + ": " + recording.name +
                 " session, message " + std::to_string(mutated) + ": " + description);
    ASSERT_EQ(replayed.end, RawReceived::Kind::kClosed) << "the server ends a connection whose client has ended";
    if (replayed.replies.size() < recording.replies.size()) ++closed_early;
    try {
      admin.RemoveMainSessions();
    } catch (const std::exception& error) {
      FAIL() << "the administrator's session failed (has the server ended?): " << error.what();
    }
    ASSERT_EQ(ServeGoodClient(server_->main_port()), "") << "a good client is served after the run\n" << server_->LogTail();
    ASSERT_LT(server_->PeakResidentBytes() - baseline, short_timeout::kPeakMemoryGain);
  }
  std::printf("%lld mutated sessions (seed %llu), %d of them ended before their last answer; peak resident memory "
              "of the server %lld KiB after the recordings, %lld KiB after the runs (bound: +%lld KiB)\n",
              static_cast<long long>(runs), static_cast<unsigned long long>(seed), closed_early,
              static_cast<long long>(baseline >> 10), static_cast<long long>(server_->PeakResidentBytes() >> 10),
              static_cast<long long>(short_timeout::kPeakMemoryGain >> 10));
  const std::string log = server_->LogText();
  EXPECT_EQ(log.find("Internal error"), std::string::npos) << log;
  proxy_.reset();
  admin.rig.session.Logout();
  EXPECT_EQ(server_->Stop(), 0) << "a clean stop: nothing crashed, nothing leaked\n" << server_->errors();
}

}  // namespace
}  // namespace orvelle::db
