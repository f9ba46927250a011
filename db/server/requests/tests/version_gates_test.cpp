// The version gates as one table, shown in captured frames both ways: the remote client works against the real server
// program through a relay that tells each end the other announced an older version (version_proxy.h), so the server
// answers as to an old client and the client asks as of an old server. For each announced version the same work runs
// (connect, open, a cursor, expression and callback filters, a restricted transaction, SQL with a plan, a live SELECT,
// an error, the memory tables, a stream, a table copy and an index, cached changes of which one fails, a compressed
// request) and every row says, from the messages, whether its item travelled; it must exactly when the announced
// version is at or above the row's version. The versions are written here as numbers, independently of the engine's
// table, which must agree with them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/remote/version_gates.h"
#include "db/engine/session/session_manager.h"
#include "db/sql/statement/statement_manager.h"
#include "remote_shop.h"
#include "version_proxy.h"

namespace orvelle::db {
namespace {

using request_tests::EngineErrorOf;
using request_tests::RemoteShop;
using session_rig::NameList;
using session_rig::SessionRig;
using version_proxy::CapturedMessage;
using version_proxy::kCallbackResult;
using version_proxy::VersionProxy;

constexpr const char* kUpdate = "UPDATE Items SET Qty = Qty WHERE ID = 0";
constexpr const char* kLiveSelect = "SELECT * FROM Items";
constexpr const char* kBadSelect = "SELECT * FROM Nope";
constexpr int32_t kFieldDefinitionBytes = 768;

// The messages of one exchange, looked up the way the rows need them.
class Frames {
 public:
  explicit Frames(std::vector<CapturedMessage> messages) : messages_(std::move(messages)) {}

  // The first request of `code` (whose items satisfy `which`, when given).
  const CapturedMessage* Request(uint16_t code,
                                 const std::function<bool(const CapturedMessage&)>& which = nullptr) const {
    const size_t at = RequestIndex(code, which);
    return at < messages_.size() ? &messages_[at] : nullptr;
  }
  // The answer to that request: the server's first message after it that is not a callback.
  const CapturedMessage* Reply(uint16_t code,
                               const std::function<bool(const CapturedMessage&)>& which = nullptr) const {
    for (size_t i = RequestIndex(code, which) + 1; i < messages_.size(); ++i) {
      if (!messages_[i].from_client && messages_[i].code != kCallbackResult) return &messages_[i];
    }
    return nullptr;
  }
  // The last request of `code`.
  const CapturedMessage* LastRequest(uint16_t code) const {
    for (auto it = messages_.rbegin(); it != messages_.rend(); ++it) {
      if (it->from_client && it->code == code) return &*it;
    }
    return nullptr;
  }
  // The server's first callback of `type`.
  const CapturedMessage* Callback(uint16_t type) const {
    for (const CapturedMessage& m : messages_) {
      if (!m.from_client && m.code == kCallbackResult && !m.items.empty() && m.items[0].size() == 2 &&
          static_cast<uint8_t>(m.items[0][0]) == type && m.items[0][1] == 0) {
        return &m;
      }
    }
    return nullptr;
  }
  // The server's first error reply.
  const CapturedMessage* ErrorReply() const {
    for (const CapturedMessage& m : messages_) {
      if (!m.from_client && m.code != 0 && m.code != kCallbackResult) return &m;
    }
    return nullptr;
  }

 private:
  size_t RequestIndex(uint16_t code, const std::function<bool(const CapturedMessage&)>& which) const {
    for (size_t i = 0; i < messages_.size(); ++i) {
      const CapturedMessage& m = messages_[i];
      if (m.from_client && m.code == code && (!which || which(m))) return i;
    }
    return messages_.size();
  }

  std::vector<CapturedMessage> messages_;
};

// Prepare requests by their text (the third item).
std::function<bool(const CapturedMessage&)> Text(const char* sql) {
  return [sql](const CapturedMessage& m) { return m.items.size() > 2 && m.items[2] == sql; };
}

// The node kinds of a packed tree (expr_pack.h: records of 19 items, the kind the second).
std::vector<uint8_t> NodeKinds(const std::string& packed) {
  std::vector<uint8_t> kinds;
  size_t at = 0;
  int item = 0;
  while (at + 4 <= packed.size()) {
    const int32_t length = version_proxy::ReadInt32(reinterpret_cast<const uint8_t*>(packed.data() + at));
    if (length < 0 || at + 4 + static_cast<size_t>(length) > packed.size()) break;
    if (item % 19 == 1 && length == 1) kinds.push_back(static_cast<uint8_t>(packed[at + 4]));
    at += 4 + static_cast<size_t>(length);
    ++item;
  }
  return kinds;
}

void RunStatement(TZODAVEDatabaseManager& database, const char* sql, bool live = false) {
  TZODAVEStatementManager& statement = TZODAVEStatementManager::Create(database);
  struct Free {
    TZODAVEStatementManager& statement;
    ~Free() { statement.Destroy(); }
  } free{statement};
  statement.SetWantLiveResult(live);
  statement.PrepareStatement(sql, 0, 0);
  TZODAVECursor* result = nullptr;
  std::string plan;
  statement.ExecuteStatement(result, {}, /*gen_plan=*/true, plan);
}

// The same work at each version: every row below finds its item in these messages.
Frames WorkThrough(RemoteShop& shop, int64_t version) {
  VersionProxy proxy(shop.server.main_port(), version);
  {
    SessionRig rig(proxy.port(), "Admin", request_tests::kAdminPassword);
    rig.Open();
    TZODAVEDatabaseManager& database = rig.session.OpenDatabase("Shop", "", false);
    TZODAVECursor& cursor = TZODAVECursor::Create(database);
    cursor.SetTableName("Items");
    cursor.OpenCursor();

    const int32_t expression = cursor.AddFilter("ID > 2", nullptr, false, TZODAVEFilterEvent{}, false, false,
                                                false, false);
    cursor.ActivateFilter(expression);
    EXPECT_EQ(cursor.RecordCount(), 1);
    cursor.DropFilter(expression);
    int asked = 0;
    const int32_t callback = cursor.AddFilter(
        {}, nullptr, false,
        [&asked](TZODAVEBaseObject*, int32_t, const uint8_t*, int32_t) { return ++asked > 0; }, false, false,
        false, false);
    cursor.ActivateFilter(callback);
    EXPECT_GT(asked, 0);
    cursor.DropFilter(callback);

    const NameList items({"Items"});
    database.StartTransaction(/*no_remote_call=*/false, &items);
    database.RollbackTransaction(/*no_remote_call=*/false);

    RunStatement(database, kUpdate);
    RunStatement(database, kLiveSelect, /*live=*/true);
    EXPECT_NE(EngineErrorOf([&] { RunStatement(database, kBadSelect); }), 0);
    rig.session.RemoveAllRemoteMemoryTables();

    // Table work whose flags came later: a stream, a copy without its records and an index added to the copy.
    std::vector<uint8_t> stream;
    cursor.SaveToStream(stream, TZODAVECursor::kStreamValues, /*send_progress=*/false);
    const std::string copy_name = "Copy" + std::to_string(version);
    cursor.CopyTable("", copy_name, /*copy_indexes=*/false, /*send_progress=*/false, /*copy_data=*/false);
    TZODAVECursor& copy = TZODAVECursor::Create(database);
    copy.SetTableName(copy_name);
    copy.SetExclusive(true);
    copy.OpenCursor();
    TZODAVEIndexDefinition by_qty = request_tests::Index("ByQty", request_tests::kFieldQty, /*unique=*/false);
    copy.AddSecondaryIndex(by_qty, /*suppress_key_violation=*/false, /*send_progress=*/false,
                           /*send_data_lost=*/true);
    copy.Destroy();
    // Cached changes whose insert meets a record the table has meanwhile: the server asks the client about it (a
    // stream of changes is loaded from 4.17 on), and the answer skips it.
    if (version >= 41700) {
      TZODAVECursor& cache = cursor.GetCachedUpdatesCursor();
      std::vector<uint8_t> record(static_cast<size_t>(cache.RecordSize()), 0);
      cache.InitRecord(record.data());
      const request_tests::Row clash{-static_cast<int32_t>(version / 100), "Clash", 0};
      request_tests::PutRow(cache, record, clash);
      cache.AppendRecord(record.data());
      std::vector<uint8_t> changes;
      cache.SaveToStream(changes, TZODAVECursor::kStreamChanges, /*send_progress=*/false);
      std::vector<uint8_t> existing(static_cast<size_t>(cursor.RecordSize()), 0);
      cursor.InitRecord(existing.data());
      request_tests::PutRow(cursor, existing, clash);
      cursor.AppendRecord(existing.data());
      cursor.OnCacheError = [](int32_t, int32_t, uint8_t*, uint8_t*, const std::exception&, uint8_t, bool,
                               uint8_t& response) { response = 3; };
      cursor.LoadFromStream(changes.data(), static_cast<int32_t>(changes.size()), TZODAVECursor::kStreamChanges,
                            /*send_progress=*/false, /*send_errors=*/true);
      cursor.OnCacheError = nullptr;
    }

    // Last: from here on the messages are compressed (their items are not read).
    rig.session.RemoteConnection().Compression = 6;
    EXPECT_GT(cursor.TableSize(), 0);
    cursor.Destroy();
    rig.session.CloseDatabase(database);
    rig.session.Logout();
  }
  return Frames(proxy.Messages());
}

// One gate: its version as written here, and whether its item travelled in an exchange's messages (nullopt: the
// message the row looks at is missing, which fails the row).
struct GateRow {
  const char* item;
  TZODAVEVersionGate gate;
  int64_t from_version;
  std::function<std::optional<bool>(const Frames&)> travelled;
};

std::optional<bool> Check(const CapturedMessage* message, const std::function<bool(const CapturedMessage&)>& test) {
  if (message == nullptr) return std::nullopt;
  return test(*message);
}

std::optional<bool> ItemsExactly(const CapturedMessage* message, size_t n) {
  return Check(message, [n](const CapturedMessage& m) { return m.items.size() == n; });
}
std::optional<bool> ItemsAtLeast(const CapturedMessage* message, size_t n) {
  return Check(message, [n](const CapturedMessage& m) { return m.items.size() >= n; });
}

const std::vector<GateRow>& Rows() {
  using G = TZODAVEVersionGate;
  using M = CapturedMessage;
  static const std::vector<GateRow> rows = {
      {"prepare reply: TableName of an UPDATE", G::kStatementTableName, 40100,
       [](const Frames& f) {
         return Check(f.Reply(REQUEST_PREPARESTMT, Text(kUpdate)),
                      [](const M& m) { return !m.items.empty() && m.items.back() == "Items"; });
       }},
      {"prepare reply: parameter count", G::kRemoteParameters, 40400,
       [](const Frames& f) {
         return Check(f.Reply(REQUEST_PREPARESTMT, Text(kUpdate)),
                      [](const M& m) { return m.items.size() > 4 && m.items[4].size() == 4; });
       }},
      {"add filter request: current node kinds", G::kCurrentTokenTypes, 40600,
       [](const Frames& f) {
         return Check(f.Request(REQUEST_ADDEXPRFILTER), [](const M& m) {
           // ID > 2: a comparison (2), a column (5, legacy 4) and a constant (6, legacy 5).
           const std::vector<uint8_t> kinds = m.items.size() > 2 ? NodeKinds(m.items[2]) : std::vector<uint8_t>{};
           EXPECT_EQ(kinds.size(), 3u);
           return std::find(kinds.begin(), kinds.end(), uint8_t{6}) != kinds.end();
         });
       }},
      {"start transaction request: table names", G::kTransactionTables, 40600,
       [](const Frames& f) { return ItemsAtLeast(f.Request(REQUEST_STARTTRANS), 2); }},
      {"error reply: line and column", G::kErrorLineColumn, 40900,
       [](const Frames& f) { return ItemsExactly(f.ErrorReply(), 10); }},
      {"prepare request: line and column offsets", G::kErrorLineColumn, 40900,
       [](const Frames& f) { return ItemsExactly(f.Request(REQUEST_PREPARESTMT, Text(kUpdate)), 7); }},
      {"request compression byte: adaptive level", G::kAdaptiveCompression, 41100,
       [](const Frames& f) {
         // Session level 6, an 8-byte body: 60 (level 0 chosen, session 6), or 6 before the adaptive levels.
         return Check(f.LastRequest(REQUEST_TABLESIZE), [](const M& m) {
           EXPECT_TRUE(m.compression == 60 || m.compression == 6) << int{m.compression};
           return m.compression == 60;
         });
       }},
      {"execute request: GenPlan", G::kGeneratePlan, 41100,
       [](const Frames& f) { return ItemsExactly(f.Request(REQUEST_EXECUTESTMT), 6); }},
      {"execute reply: the plan text", G::kGeneratePlan, 41100,
       [](const Frames& f) { return ItemsAtLeast(f.Reply(REQUEST_EXECUTESTMT), 4); }},
      {"open cursor reply: the table's password", G::kTablePassword, 41600,
       [](const Frames& f) {
         // The flag, ReadOnly, MarkedReadOnly, the data header, then the password or the first field.
         return Check(f.Reply(REQUEST_OPENCURSOR), [](const M& m) {
           return m.items.size() > 4 && m.items[4].size() != static_cast<size_t>(kFieldDefinitionBytes);
         });
       }},
      {"open database request: KeepSharedTablesOpen", G::kKeepSharedTablesOpen, 41700,
       [](const Frames& f) { return ItemsExactly(f.Request(REQUEST_OPENDATADIR), 2); }},
      {"REQUEST_DELALLMEMTABLES is sent", G::kDeleteAllMemoryTables, 42000,
       [](const Frames& f) { return std::optional<bool>(f.Request(REQUEST_DELALLMEMTABLES) != nullptr); }},
      {"connect reply: build number", G::kBuildNumber, 42300,
       [](const Frames& f) { return ItemsAtLeast(f.Reply(REQUEST_CONNECTPARAMS), 4); }},
      {"live SELECT's prepare reply: its database's handle", G::kResultDatabaseHandle, 42400,
       [](const Frames& f) {
         return Check(f.Reply(REQUEST_PREPARESTMT, Text(kLiveSelect)), [](const M& m) {
           // After the database's name: its handle, then the result set's cursor handle and table name; without
           // the handle the table name (a text) comes second.
           const auto name = std::find(m.items.begin() + 4, m.items.end(), std::string("Shop"));
           EXPECT_TRUE(name != m.items.end() && m.items.end() - name > 2);
           return name != m.items.end() && m.items.end() - name > 2 && name[2].size() == 4;
         });
       }},
      {"connect reply: session's unique identifier", G::kSessionUniqueID, 43800,
       [](const Frames& f) { return ItemsExactly(f.Reply(REQUEST_CONNECTPARAMS), 5); }},
      {"filter callback: the cursor's handle", G::kFilterCursorID, 44000,
       [](const Frames& f) { return ItemsExactly(f.Callback(1), 4); }},
      {"prepare reply: constant-parameter trees", G::kParameterTokens, 44700,
       [](const Frames& f) {
         return Check(f.Reply(REQUEST_PREPARESTMT, Text(kUpdate)),
                      [](const M& m) { return m.items.size() > 5 && m.items[5].size() == 4; });
       }},
      {"activate filter reply: FilterExecutionTime", G::kFilterExecutionTime, 40600,
       [](const Frames& f) {
         // The cursor state starts with a 4-byte record number; the time is 8 bytes.
         return Check(f.Reply(REQUEST_ACTIVATEFILTER),
                      [](const M& m) { return !m.items.empty() && m.items[0].size() == 8; });
       }},
      {"add expression filter request: no unused byte", G::kNoFilterSpareByte, 41100,
       [](const Frames& f) { return ItemsExactly(f.Request(REQUEST_ADDEXPRFILTER), 6); }},
      {"add callback filter request: no unused byte", G::kNoFilterSpareByte, 41100,
       [](const Frames& f) { return ItemsExactly(f.Request(REQUEST_ADDCALLBACKFILTER), 3); }},
      {"save to stream request: Mode", G::kStreamMode, 41700,
       [](const Frames& f) { return ItemsExactly(f.Request(REQUEST_SAVETOSTREAM), 6); }},
      {"add secondary index request: SendDataLost", G::kIndexDataLost, 42500,
       [](const Frames& f) { return ItemsExactly(f.Request(REQUEST_ADDSECONDARYINDEX), 7); }},
      {"cache-error callback: Retrying", G::kCacheErrorRetrying, 41900,
       [](const Frames& f) {
         // Before 4.17 no stream of changes is loaded: no callback is asked, nothing travels.
         const CapturedMessage* asked = f.Callback(8);
         return asked == nullptr ? std::optional<bool>(false) : ItemsExactly(asked, 17);
       }},
      {"copy table request: CopyData", G::kCopyData, 43500,
       [](const Frames& f) { return ItemsExactly(f.Request(REQUEST_COPYTABLE), 6); }},
  };
  return rows;
}

TEST(VersionGates, TheTableWrittenHereIsTheEnginesTable) {
  for (const GateRow& row : Rows()) {
    SCOPED_TRACE(row.item);
    EXPECT_EQ(GateVersion(row.gate), row.from_version);
  }
}

TEST(VersionGates, EachItemTravelsBothWaysExactlyFromItsVersion) {
  RemoteShop shop(3);
  ORVELLE_REQUIRE_SERVER(shop.server);
  const int64_t versions[] = {40000, 40300, 40500, 40600, 40900, 41000, 41100, 41500, 41600, 41700,
                              41900, 42300, 42400, 42500, 43400, 43500, 43900, 44000, 44600, 45100};
  for (const int64_t version : versions) {
    SCOPED_TRACE("announced " + std::to_string(version));
    const Frames frames = WorkThrough(shop, version);
    for (const GateRow& row : Rows()) {
      SCOPED_TRACE(row.item);
      const std::optional<bool> travelled = row.travelled(frames);
      ASSERT_TRUE(travelled.has_value()) << "the message was not seen";
      EXPECT_EQ(*travelled, version >= row.from_version);
    }
  }
}

}  // namespace
}  // namespace orvelle::db
