// The table, index, BLOB, filter and stream requests over 127.0.0.1 against an installed server: a client sends
// them as a remote client does and reads the replies; the server's cursors are made and inspected in the
// session (under its lock) between requests. Maintenance end to end, the rights of each request, the bounds of
// what a request may carry, the server's file paths, BLOB access, filters at the versions their items change, and
// streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/engine/cursor/blob_buffer.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/memo_table.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/definitions/field_definition_record.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/filters/filter.h"
#include "db/engine/remote/frame_reader.h"
#include "db/engine/remote/frame_writer.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/remote/shared_blocks.h"
#include "db/engine/remote/table_definition_block.h"
#include "db/engine/tables/data_header.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/little_endian.h"
#include "db/lib/expr/expr_errors.h"
#include "db/lib/expr/expr_pack.h"
#include "db/lib/os/error_mapping.h"
#include "db/lib/text/sql_wording.h"
#include "db/server/config/server_configuration.h"
#include "db/server/manager/server_installer.h"
#include "db/server/manager/server_manager.h"
#include "db/server/sessions/server_session.h"
#include "db/server/sessions/session_table.h"
#include "db/server/tests/support/session_client.h"
#include "platform/rtl/string_list.h"
#include "platform/testing/temp_dir.h"
#include "support/server_rig.h"

namespace orvelle::db {
namespace {

using engine_testing::AppendMemo;
using engine_testing::Field;
using engine_testing::Index;
using engine_testing::kMemoBody;
using engine_testing::kMemoData;
using engine_testing::kMemoID;
using test_support::ServerRig;
using test_support::TempDir;
using wire_test::SessionClient;

// The largest message in bytes, 1 << 20 = 1,048,576. SetUp gives it to the server, and the BLOB
// test builds a value 4,096 bytes longer and asks for a read of just this size, so both follow
// when it is changed.
constexpr int32_t kMaxMessage = 1 << 20;
constexpr uint32_t kReadRight = 1;
// Read, insert and create: no drop.
constexpr uint32_t kCreatorRights = 1 | 2 | 16;

// The memo table's structure: ID (primary key), Body (memo), Data (graphic).
std::vector<TZODAVEFieldDefinition> MemoFields() {
  return {Field(kMemoID, "ID", kDataTypeInteger), Field(kMemoBody, "Body", kDataTypeBlob, 0, kSubTypeMemo),
          Field(kMemoData, "Data", kDataTypeBlob, 0, kSubTypeGraphic)};
}
TZODAVEIndexDefinitions MemoIndexes() {
  TZODAVEIndexDefinitions indexes{};
  // The primary key lies in slot 0 and is not part of number_of_indexes: the tests pass a count of
  // 0 together with this array and still get a table with its key.
  indexes[0] = Index("ByID", {kMemoID}, /*unique=*/true);
  return indexes;
}

// A CREATETABLE request's parameters.
void PackCreate(TZODAVEFrameWriter& out, int32_t cursor, std::string_view name, bool overwrite,
                const std::vector<TZODAVEFieldDefinition>& fields = MemoFields(), uint8_t number_of_indexes = 0,
                const TZODAVEIndexDefinitions& indexes = MemoIndexes()) {
  // The items stand in the order in which the server reads them, so a new one must go to its exact
  // place. The overwrite flag, for instance, comes after the text index parameters and before the
  // field and index definitions.
  out.PackValue<int32_t>(cursor);
  out.PackString(name);
  out.PackValue<uint8_t>(0);
  PackNewTableValues(out, {.user_major_version = 1, .index_page_size = 1024, .blob_block_size = 512});
  PackTextIndexParams(out, TZODAVETextIndexParams{});
  out.PackValue<uint8_t>(overwrite ? 1 : 0);
  PackTableDefinition(out, fields, number_of_indexes, indexes);
}

// What a request reads as the client position: the cursor's bookmark and flags as the server cursor has them.
struct Position {
  // Its length is the BookmarkSize of the cursor it was taken from, so a position is only good for
  // requests on that cursor.
  std::vector<uint8_t> bookmark;
  bool bof = false;
  bool eof = false;
};
void PackPosition(TZODAVEFrameWriter& out, const Position& position) {
  out.Pack(position.bookmark.data(), static_cast<int32_t>(position.bookmark.size()));
  out.PackValue<uint8_t>(position.bof ? 1 : 0);
  out.PackValue<uint8_t>(position.eof ? 1 : 0);
}

// An installed server with the database Data (folder data_) and three users: Anna (every right), Reader (read),
// Creator (read, insert, create; no drop). File requests may use files_.
class TableRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order of the set-up counts: the server is installed into the engine, the engine is
    // initialized with the settings, and only then is the server manager asked for. Databases and
    // users are entered before the server starts, so no client can come too early.
    InstallDatabaseServer(rig_.engine);
    TZODAVEServerSettings settings = rig_.Settings();
    settings.max_message_size = kMaxMessage;
    // The one folder that import and export may use. The path tests make their allowed and refused
    // paths from it.
    settings.file_folders = {files_.path()};
    rig_.engine.Initialize(TZODAVEEngineManager::kDefaultLockFileName, settings);
    // The engine hands the manager out by its base type. If the installation failed, the cast
    // gives null and the ASSERT ends the set-up before the pointer is used.
    manager_ = dynamic_cast<TZODAVEServerManager*>(rig_.engine.ServerManager());
    ASSERT_NE(manager_, nullptr);
    TZODAVEServerConfiguration& config = manager_->ServerConfiguration();
    // Room for the filter test's clients of five versions and their owner.
    TZODAVEServerConfig server;
    rtl::StringList authorized, blocked;
    // The stored configuration is read first and written back with one value changed, so the other
    // values and both address lists stay as they were.
    config.GetServer(server, authorized, blocked);
    // Clients stay connected until TearDown, so logins add up. The filter test has its owner and
    // five more clients at once, six connections in all.
    server.MaxConnections = 10;
    config.ModifyServer(server, authorized, blocked);
    bool directory_error = false;
    ASSERT_TRUE(config.AddDatabase("Data", {.ServerPath = data_.path()}, directory_error));
    const struct {
      const char* name;
      uint32_t rights;
    } users[] = {{"Anna", kAllDatabaseRights}, {"Reader", kReadRight}, {"Creator", kCreatorRights}};
    for (const auto& user : users) {
      // The limit per user has to be as wide as that of the server, because all six clients of the
      // filter test log in as Anna.
      ASSERT_TRUE(config.AddUser(user.name, {.UserPassword = "pw", .MaxConnections = 10}));
      ASSERT_TRUE(config.AddDatabaseUser("Data", user.name, user.rights));
    }
    rig_.engine.StartMainServer();
  }
  void TearDown() override {
    // The clients go first, so that their connections close while the server they talk to is still
    // there.
    clients_.clear();
    rig_.engine.Reset();
  }

  // A logged-in client whose session holds `cursors` closed cursors on Data.
  struct Client {
    // The wire is the network side, the session number leads to the server's side of the same
    // login, and the handles in cursors are valid only in that session.
    std::unique_ptr<SessionClient> wire;
    uint32_t session = 0;
    std::vector<int32_t> cursors;
  };
  Client& Login(const char* user, int64_t version = 45100, int cursors = 2) {
    auto client = std::make_unique<Client>();
    // The port is asked from the running server, so SetUp must have started it.
    client->wire = std::make_unique<SessionClient>(
        client_engine_, static_cast<uint16_t>(manager_->MainServer().SocketWrapper().LocalPort()), "wire");
    const wire_test::ConnectReply reply = client->wire->Connect(version);
    EXPECT_EQ(reply.result, 0);
    client->session = static_cast<uint32_t>(reply.session);
    EXPECT_EQ(client->wire->Login(user, "pw"), 0);
    // The database and the cursors are made directly in the session instead of by requests. The
    // tests can so begin with the table requests, without relying on those that open things.
    OnServer(*client, [&](TZODAVEServerSession& session) {
      std::string path;
      session.GetPath("Data", path);
      TZODAVEDatabaseManager& database = session.SessionManager().OpenDatabase("Data", path, false);
      // The database was opened past the usual request, so the user's rights have to be set on it
      // here. The refusals that the rights test expects rest on this line.
      database.SetServerRights(static_cast<int32_t>(session.GetRights("Data")));
      for (int i = 0; i < cursors; ++i) client->cursors.push_back(session.AddCursor(TZODAVECursor::Create(database)));
      session.InstallDatabaseEventHandlers();
    });
    // The vector holds pointers, so the reference returned stays valid when a later login makes
    // the vector grow. The rights test keeps three such references at once.
    clients_.push_back(std::move(client));
    return *clients_.back();
  }

  // Runs `run` in the client's session under its lock (no request of it runs meanwhile).
  void OnServer(Client& client, const std::function<void(TZODAVEServerSession&)>& run) {
    TZODAVEServerSessions& sessions = manager_->Sessions();
    TZODAVEBaseSession* base = sessions.AcquireSession(TZODAVESessionKind::kMain, client.session, /*lock=*/true);
    // A failed ASSERT leaves this helper but not the test. The callback is then not run, and the
    // caller goes on with its starting values, such as the -1 in RecordCountOf.
    ASSERT_NE(base, nullptr);
    // The guard gives the session back at the end of the scope, also when the callback throws.
    TZODAVESessionUnlocker unlock(sessions, base);
    run(static_cast<TZODAVEServerSession&>(*base));
  }
  TZODAVECursor& CursorIn(TZODAVEServerSession& session, int32_t handle) {
    // The handle must be one of this session's. The cast to a reference throws if the object found
    // is no TZODAVECursor.
    return dynamic_cast<TZODAVECursor&>(*session.FindCursor(handle));
  }

  // Opens the client's cursor `index` on `table` (shared) in the server and appends `records` memos.
  void OpenOnServer(Client& client, size_t index, std::string_view table, int32_t records = 0) {
    OnServer(client, [&](TZODAVEServerSession& session) {
      TZODAVECursor& cursor = CursorIn(session, client.cursors[index]);
      cursor.SetTableName(table);
      // Shared, so that several cursors and clients can have the same table open. Tests that need
      // it exclusively close the cursor and open it again.
      cursor.SetExclusive(false);
      cursor.OpenCursor();
      // The IDs run from 1 to records and the bodies are "memo 1", "memo 2" and so on. The default
      // of 0 only opens the table and keeps what is in it.
      for (int32_t id = 1; id <= records; ++id) AppendMemo(cursor, id, "memo " + std::to_string(id));
      // Appending moves the cursor. Back at the beginning, the first position a test sends is the
      // same whether records were added or not.
      cursor.SetToBegin();
    });
  }
  // The cursor's position as the client would send it.
  Position PositionOf(Client& client, size_t index) {
    Position position;
    OnServer(client, [&](TZODAVEServerSession& session) {
      TZODAVECursor& cursor = CursorIn(session, client.cursors[index]);
      // The buffer gets its full size first, because GetBookmark writes through a bare pointer.
      position.bookmark.assign(static_cast<size_t>(cursor.BookmarkSize()), 0);
      cursor.GetBookmark(position.bookmark.data());
      position.bof = cursor.IsBOF();
      position.eof = cursor.IsEOF();
    });
    return position;
  }
  int32_t BookmarkSize(Client& client, size_t index) {
    // A cursor state in a reply holds a bookmark, and its reader has to be told the length. That
    // is why the tests ask for it before each UnpackCursorState.
    return static_cast<int32_t>(PositionOf(client, index).bookmark.size());
  }

  // The check looks for the table's data file on disk, so it does not depend on what the server
  // answers.
  bool TableExists(std::string_view table) { return std::filesystem::exists(data_.File(std::string(table) + ".dat")); }

  // The client's copy of the cursor's logical field definitions.
  std::vector<TZODAVEFieldDefinition> FieldsOf(Client& client, size_t index) {
    std::vector<TZODAVEFieldDefinition> fields;
    OnServer(client, [&](TZODAVEServerSession& session) {
      TZODAVECursor& cursor = CursorIn(session, client.cursors[index]);
      // Field positions count from 1 while the vector counts from 0, so entry 0 is the field at
      // position 1, the ID in the memo table.
      for (uint16_t pos = 1; pos <= cursor.FieldCount(); ++pos) fields.push_back(cursor.GetFieldDefinitionByPos(pos));
    });
    return fields;
  }
  int32_t RecordCountOf(Client& client, size_t index) {
    int32_t count = -1;
    OnServer(client,
             [&](TZODAVEServerSession& session) { count = CursorIn(session, client.cursors[index]).RecordCount(); });
    return count;
  }

  // The request names its table and goes through cursor 0, which most tests leave closed for this
  // purpose; cursor 1 is then the one with an open table.
  uint16_t Create(Client& client, std::string_view table, bool overwrite = false) {
    return client.wire->Call(REQUEST_CREATETABLE,
                             [&](TZODAVEFrameWriter& out) { PackCreate(out, client.cursors[0], table, overwrite); });
  }

  ServerRig rig_;
  TempDir data_{"table-requests-data"};
  TempDir files_{"table-requests-files"};
  // The engine on the client's side, used by each SessionClient. It is declared before clients_
  // and so destroyed after them.
  TZODAVEEngineManager client_engine_;
  TZODAVEServerManager* manager_ = nullptr;
  std::vector<std::unique_ptr<Client>> clients_;
};

TEST_F(TableRequests, MaintainTablesEndToEnd) {
  Client& anna = Login("Anna");
  ASSERT_EQ(Create(anna, "notes"), 0);
  EXPECT_TRUE(TableExists("notes"));
  // An existing table is not replaced without OverwriteExisting.
  EXPECT_EQ(Create(anna, "notes"), ZODAVE_TABLEEXISTS);
  EXPECT_EQ(Create(anna, "notes", /*overwrite=*/true), 0);

  // The data header and the table's password (none).
  ASSERT_EQ(anna.wire->Call(REQUEST_GETDATAHEADER,
                            [&](TZODAVEFrameWriter& out) {
                              out.PackValue<int32_t>(anna.cursors[0]);
                              out.PackString("notes");
                            }),
            0);
  // The header comes first as a block of fixed size and the password follows as a string, so the
  // two can only be read in this order.
  TZODAVEHeaderBytes header{};
  ASSERT_EQ(anna.wire->Reply().Unpack(header.data(), header.size()), static_cast<int32_t>(header.size()));
  EXPECT_EQ(UnpackDataHeader(header).FieldCount, 3);
  // Starting from "?" makes the check mean something: a password that was never read would not
  // pass for an empty one.
  std::string password = "?";
  anna.wire->Reply().UnpackString(password);
  EXPECT_EQ(password, "");

  // Rename, repair (verify), optimize, then copy an open cursor's table with its data.
  ASSERT_EQ(anna.wire->Call(REQUEST_RENAMETABLE,
                            [&](TZODAVEFrameWriter& out) {
                              out.PackValue<int32_t>(anna.cursors[0]);
                              out.PackString("notes");
                              out.PackString("memos");
                            }),
            0);
  EXPECT_FALSE(TableExists("notes"));
  EXPECT_TRUE(TableExists("memos"));
  ASSERT_EQ(anna.wire->Call(REQUEST_REPAIRTABLE,
                            [&](TZODAVEFrameWriter& out) {
                              out.PackValue<int32_t>(anna.cursors[0]);
                              out.PackString("memos");
                              for (const uint8_t flag : {1, 0, 0, 0, 0})
                                out.PackValue<uint8_t>(flag);  // VerifyOnly, no events.
                            }),
            0);
  EXPECT_EQ(anna.wire->Reply().UnpackValue<uint8_t>(), 1);
  ASSERT_EQ(anna.wire->Call(REQUEST_OPTIMIZETABLE,
                            [&](TZODAVEFrameWriter& out) {
                              out.PackValue<int32_t>(anna.cursors[0]);
                              out.PackString("memos");
                              out.PackString("");
                              out.PackValue<uint8_t>(1);
                              out.PackValue<uint8_t>(0);
                            }),
            0);
  // Cursor 1 now has "memos" open with four records. The copy takes its source from this open
  // cursor, which is why the request names only the target.
  OpenOnServer(anna, 1, "memos", 4);
  ASSERT_EQ(anna.wire->Call(REQUEST_COPYTABLE,
                            [&](TZODAVEFrameWriter& out) {
                              out.PackValue<int32_t>(anna.cursors[1]);
                              out.PackString("");
                              out.PackString("copied");
                              out.PackValue<uint8_t>(1);
                              out.PackValue<uint8_t>(0);
                              out.PackValue<uint8_t>(1);
                            }),
            0);
  // The reply describes the source cursor after the copying, so its four records must still be
  // there.
  EXPECT_EQ(UnpackCursorState(anna.wire->Reply(), BookmarkSize(anna, 1)).record_count, 4);
  EXPECT_TRUE(TableExists("copied"));

  // Empty the open table (its cursor exclusive), then delete the copy.
  OnServer(anna, [&](TZODAVEServerSession& session) { CursorIn(session, anna.cursors[1]).CloseCursor(); });
  OnServer(anna, [&](TZODAVEServerSession& session) {
    TZODAVECursor& cursor = CursorIn(session, anna.cursors[1]);
    cursor.SetExclusive(true);
    cursor.OpenCursor();
  });
  ASSERT_EQ(
      anna.wire->Call(REQUEST_EMPTYTABLE, [&](TZODAVEFrameWriter& out) { out.PackValue<int32_t>(anna.cursors[1]); }),
      0);
  EXPECT_EQ(UnpackCursorState(anna.wire->Reply(), BookmarkSize(anna, 1)).record_count, 0);
  ASSERT_EQ(anna.wire->Call(REQUEST_DELETETABLE,
                            [&](TZODAVEFrameWriter& out) {
                              // The copy is deleted by name through cursor 0. Cursor 1 still holds
                              // "memos" open and has nothing to do with it.
                              out.PackValue<int32_t>(anna.cursors[0]);
                              out.PackString("copied");
                            }),
            0);
  EXPECT_FALSE(TableExists("copied"));
}

TEST_F(TableRequests, EachWritingRequestNeedsItsRight) {
  Client& anna = Login("Anna");
  ASSERT_EQ(Create(anna, "notes"), 0);
  ASSERT_EQ(Create(anna, "other"), 0);
  Client& reader = Login("Reader");
  Client& creator = Login("Creator");
  // Reader and Creator both open "notes", shared, as the source of copies and for the index
  // requests. The target "other" is left closed, so no refusal can come from an open table.
  OpenOnServer(reader, 1, "notes");
  OpenOnServer(creator, 1, "notes");
  // Each request complete (the rights are checked once its parameters are read); flags beyond a request's own
  // are not read.
  const auto table_request = [](Client& client, uint16_t code) {
    return client.wire->Call(code, [&](TZODAVEFrameWriter& out) {
      out.PackValue<int32_t>(client.cursors[0]);
      out.PackString("other");
      // One packer serves several requests that all begin with a cursor and a table name. Rename
      // adds the new name, optimize an index name, and alter goes its own way and returns early.
      if (code == REQUEST_RENAMETABLE) out.PackString("renamed");
      if (code == REQUEST_OPTIMIZETABLE) out.PackString("");
      if (code == REQUEST_ALTERTABLE) {
        PackNewTableValues(out, {.user_major_version = 1, .index_page_size = 1024, .blob_block_size = 512});
        PackTextIndexParams(out, TZODAVETextIndexParams{});
        for (int i = 0; i < 3; ++i) out.PackValue<uint8_t>(0);
        PackTableDefinition(out, MemoFields(), 0, MemoIndexes());
        return;
      }
      // Five zero bytes cover the longest flag list, that of the repair; requests with fewer flags
      // leave the rest unread.
      for (int i = 0; i < 5; ++i) out.PackValue<uint8_t>(0);
    });
  };
  const auto copy_onto = [](Client& client, std::string_view table) {
    return client.wire->Call(REQUEST_COPYTABLE, [&](TZODAVEFrameWriter& out) {
      out.PackValue<int32_t>(client.cursors[1]);
      out.PackString("");
      out.PackString(table);
      for (int i = 0; i < 3; ++i) out.PackValue<uint8_t>(0);
    });
  };
  const auto on_open_cursor = [&](Client& client, uint16_t code) {
    return client.wire->Call(code, [&](TZODAVEFrameWriter& out) {
      out.PackValue<int32_t>(client.cursors[1]);
      PackPosition(out, PositionOf(client, 1));
      // The index requests share the cursor and its position. Adding then needs a definition and
      // two flags, deleting one index needs its name, and deleting all of them needs nothing more.
      if (code == REQUEST_ADDSECONDARYINDEX) {
        PackIndexDefinitionItem(out, Index("ByID2", {kMemoID}));
        out.PackValue<uint8_t>(0);
        out.PackValue<uint8_t>(0);
      }
      if (code == REQUEST_DELETEINDEX) out.PackString("ByID");
    });
  };
  struct Row {
    const char* name;
    // The call is stored and made only when the loop reaches the row, so the requests run one at a
    // time and in the order of the table.
    std::function<uint16_t()> call;
    uint16_t result;
  };
  // The refusals stand before the two rows that succeed. Creator may pass overwrite for "fresh"
  // because no such table exists: the drop right is needed only where something would really be
  // replaced.
  const Row rows[] = {
      {"reader creates", [&] { return Create(reader, "mine"); }, ZODAVE_REMOTENOTAUTH},
      {"reader alters", [&] { return table_request(reader, REQUEST_ALTERTABLE); }, ZODAVE_REMOTENOTAUTH},
      {"reader repairs", [&] { return table_request(reader, REQUEST_REPAIRTABLE); }, ZODAVE_REMOTENOTAUTH},
      {"reader upgrades", [&] { return table_request(reader, REQUEST_UPGRADETABLE); }, ZODAVE_REMOTENOTAUTH},
      {"reader deletes", [&] { return table_request(reader, REQUEST_DELETETABLE); }, ZODAVE_REMOTENOTAUTH},
      {"reader renames", [&] { return table_request(reader, REQUEST_RENAMETABLE); }, ZODAVE_REMOTENOTAUTH},
      {"reader optimizes", [&] { return table_request(reader, REQUEST_OPTIMIZETABLE); }, ZODAVE_REMOTENOTAUTH},
      {"reader empties",
       [&] {
         return reader.wire->Call(REQUEST_EMPTYTABLE,
                                  [&](TZODAVEFrameWriter& out) { out.PackValue<int32_t>(reader.cursors[1]); });
       },
       ZODAVE_REMOTENOTAUTH},
      {"reader copies", [&] { return copy_onto(reader, "copy"); }, ZODAVE_REMOTENOTAUTH},
      {"reader adds an index", [&] { return on_open_cursor(reader, REQUEST_ADDSECONDARYINDEX); }, ZODAVE_REMOTENOTAUTH},
      {"reader deletes an index", [&] { return on_open_cursor(reader, REQUEST_DELETEINDEX); }, ZODAVE_REMOTENOTAUTH},
      {"reader deletes all indexes", [&] { return on_open_cursor(reader, REQUEST_DELETEALLINDEXES); },
       ZODAVE_REMOTENOTAUTH},
      // Without the drop right nothing is replaced, but new tables are made.
      {"creator overwrites", [&] { return Create(creator, "other", /*overwrite=*/true); }, ZODAVE_REMOTENOTAUTH},
      {"creator copies onto a table", [&] { return copy_onto(creator, "other"); }, ZODAVE_REMOTENOTAUTH},
      {"creator deletes", [&] { return table_request(creator, REQUEST_DELETETABLE); }, ZODAVE_REMOTENOTAUTH},
      {"creator creates", [&] { return Create(creator, "fresh", /*overwrite=*/true); }, 0},
      {"creator copies to a new table", [&] { return copy_onto(creator, "copy"); }, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.call(), row.result);
  }
  // The reply codes alone would not show a request that was refused but had already done its work.
  // The files do: "other" was neither deleted nor renamed, and only Creator's two new tables
  // appeared.
  EXPECT_TRUE(TableExists("other"));
  EXPECT_FALSE(TableExists("renamed"));
  EXPECT_FALSE(TableExists("mine"));
  EXPECT_TRUE(TableExists("fresh"));
  EXPECT_TRUE(TableExists("copy"));
}

// An IMPORTTABLE or EXPORTTABLE request of `columns` of the cursor.
uint16_t Transfer(SessionClient& wire, uint16_t code, int32_t cursor, const Position& position, std::string_view file,
                  const std::vector<TZODAVEFieldDefinition>& columns) {
  return wire.Call(code, [&](TZODAVEFrameWriter& out) {
    // Import and export take the same items in the same order, so one packer does for both and
    // only the request code differs.
    out.PackValue<int32_t>(cursor);
    PackPosition(out, position);
    out.PackString(file);
    out.PackValue<uint8_t>(',');
    PackFieldDefinitionList(out, columns);
    out.PackString("yyyy-mm-dd");
    out.PackString("hh:nn:ss");
    out.PackValue<uint8_t>('.');
    out.PackValue<uint8_t>(0);  // No header line.
    out.PackValue<uint8_t>(0);
  });
}

TEST_F(TableRequests, ImportAndExportTakeOnlyPathsInsideTheFileFolders) {
  // Three cursors are needed: 0 for creating, 1 as the source of the exports and 2 as the target
  // of the imports.
  Client& anna = Login("Anna", 45100, 3);
  ASSERT_EQ(Create(anna, "notes"), 0);
  ASSERT_EQ(Create(anna, "imported"), 0);
  OpenOnServer(anna, 1, "notes", 3);
  OpenOnServer(anna, 2, "imported");
  // Only the ID goes through the file. With three records each served export writes the values 1,
  // 2 and 3.
  const std::vector<TZODAVEFieldDefinition> id_column{FieldsOf(anna, 1)[0]};
  TempDir outside("table-requests-outside");
  std::filesystem::create_directory(files_.File("sub"));
  // The link lies in the allowed folder but leads out of it. A check of the path's text alone
  // would let it pass, so the server has to look at where it leads.
  std::filesystem::create_directory_symlink(outside.path(), files_.File("link"));
  struct Row {
    const char* name;
    std::string path;
    uint16_t result;
    std::string written;  // The file a served export writes.
  };
  // The first two rows are allowed, and the second also shows that backslashes work as separators.
  // The ".." row begins with the allowed folder's own path, so comparing the beginning of the text
  // is not enough to refuse it.
  const Row rows[] = {
      {"inside", files_.File("a.txt"), 0, files_.File("a.txt")},
      {"backslash separators", files_.path() + "\\sub\\b.txt", 0, files_.File("sub/b.txt")},
      {"absolute outside", outside.File("c.txt"), ZODAVE_OSEACCES, ""},
      {"through ..", files_.path() + "/../c.txt", ZODAVE_OSEACCES, ""},
      {"through a link out", files_.File("link/c.txt"), ZODAVE_OSEACCES, ""},
  };
  int32_t imported = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The export must come before the import, since the import reads the file that the export has
    // just written.
    EXPECT_EQ(Transfer(*anna.wire, REQUEST_EXPORTTABLE, anna.cursors[1], PositionOf(anna, 1), row.path, id_column),
              row.result);
    if (row.result == 0) {
      EXPECT_TRUE(std::filesystem::exists(row.written));
    }
    EXPECT_EQ(Transfer(*anna.wire, REQUEST_IMPORTTABLE, anna.cursors[2], PositionOf(anna, 2), row.path, id_column),
              row.result);
    // Each served import appends the three IDs once; the key rejects a second round, so import into an emptied
    // table each time.
    if (row.result == 0) {
      imported += 3;
      EXPECT_EQ(RecordCountOf(anna, 2), 3);
      // EmptyTable wants the table exclusively, so the cursor is closed and opened again first.
      // The next served path brings the IDs 1 to 3 once more and would otherwise break the unique
      // key.
      OnServer(anna, [&](TZODAVEServerSession& session) {
        TZODAVECursor& cursor = CursorIn(session, anna.cursors[2]);
        cursor.CloseCursor();
        cursor.SetExclusive(true);
        cursor.OpenCursor();
        cursor.EmptyTable();
      });
    }
  }
  // Two served paths with three records each make 6, which shows that both were really imported.
  EXPECT_EQ(imported, 6);
  EXPECT_TRUE(outside.Files().empty());
}

TEST_F(TableRequests, BoundsAreRefusedBeforeAnythingChanges) {
  Client& anna = Login("Anna", 45100, 3);
  ASSERT_EQ(Create(anna, "notes"), 0);
  OpenOnServer(anna, 1, "notes", 3);
  // A table whose first field is a string: a tree over notes' integer ID does not fit it.
  std::vector<TZODAVEFieldDefinition> string_fields = MemoFields();
  // The string field keeps the number and the name of the integer ID, so a tree built for "notes"
  // finds its column in "strs" and differs only in the type.
  string_fields[0] = Field(kMemoID, "ID", kDataTypeString, 10);
  ASSERT_EQ(
      anna.wire->Call(REQUEST_CREATETABLE,
                      [&](TZODAVEFrameWriter& out) { PackCreate(out, anna.cursors[0], "strs", false, string_fields); }),
      0);
  OpenOnServer(anna, 2, "strs");
  const Position position = PositionOf(anna, 1);
  std::vector<TZODAVEFieldDefinition> columns{FieldsOf(anna, 1)[0]};
  int32_t record_size = 0;
  std::vector<uint8_t> tree;
  OnServer(anna, [&](TZODAVEServerSession& session) {
    TZODAVECursor& cursor = CursorIn(session, anna.cursors[1]);
    record_size = cursor.RecordSize();
    // The server's own parser builds the tree from an expression, so the test starts from valid
    // bytes. The filter is dropped at once, because the loop below demands that no filter is left
    // on this cursor.
    const int32_t handle = cursor.AddFilter("ID > 1", nullptr, false, {}, false, false, false, false);
    PackExpressionTree(cursor.FindFilter(handle)->FilterTokens(), tree);
    cursor.DropFilter(handle);
  });
  // The root's node kind (the item after its literal) out of range.
  std::vector<uint8_t> corrupted = tree;
  // The tree begins with a four-byte length and the literal of that length, then the four-byte
  // length of the next item, whose first byte is the node kind. A literal of one byte would put
  // the kind at 4 + 1 + 4 = 9.
  const size_t kind_at = 4 + static_cast<size_t>(GetLittleEndian<int32_t>(tree.data())) + 4;
  ASSERT_LT(kind_at, corrupted.size());
  corrupted[kind_at] = 0xEE;
  std::vector<TZODAVEFieldDefinition> many_fields;
  for (uint16_t i = 1; i <= 1025; ++i) many_fields.push_back(Field(i, "F" + std::to_string(i), kDataTypeInteger));
  TZODAVEFieldDefinition past_the_record = columns[0];
  // This is a copy of the real ID definition with only the offset changed, so nothing but the
  // offset can be the reason for the refusal.
  past_the_record.Offset = 60000;
  struct Row {
    const char* name;
    uint16_t code;
    std::function<void(TZODAVEFrameWriter&)> pack;
    uint16_t result;
  };
  // Two codes are expected. An item that is longer than the place it is read into gives
  // ZODAVE_UNCOMPRESS; items that can be read but hold an impossible value give
  // ZODAVE_REMOTEINVREQUEST.
  const Row rows[] = {
      {"a table name longer than its buffer", REQUEST_GETDATAHEADER,
       [&](TZODAVEFrameWriter& out) {
         out.PackValue<int32_t>(anna.cursors[0]);
         out.PackString(std::string(2000, 'n'));
       },
       ZODAVE_UNCOMPRESS},
      {"1,025 fields", REQUEST_CREATETABLE,
       [&](TZODAVEFrameWriter& out) { PackCreate(out, anna.cursors[0], "wide", false, many_fields); },
       ZODAVE_REMOTEINVREQUEST},
      {"NumberOfIndexes 31", REQUEST_CREATETABLE,
       [&](TZODAVEFrameWriter& out) {
         out.PackValue<int32_t>(anna.cursors[0]);
         out.PackString("wide");
         out.PackValue<uint8_t>(0);
         PackNewTableValues(out, {.index_page_size = 1024, .blob_block_size = 512});
         PackTextIndexParams(out, TZODAVETextIndexParams{});
         out.PackValue<uint8_t>(0);
         PackFieldDefinitionList(out, MemoFields());
         out.PackValue<uint8_t>(31);
         // More definitions are sent than the count of 31 names, so the refusal comes from the
         // count and not from a request that ends too soon.
         for (int i = 0; i < 33; ++i) PackIndexDefinitionItem(out, Index("I", {kMemoID}));
       },
       ZODAVE_REMOTEINVREQUEST},
      {"a corrupted expression tree", REQUEST_ADDEXPRFILTER,
       [&](TZODAVEFrameWriter& out) {
         out.PackValue<int32_t>(anna.cursors[1]);
         out.PackValue<int32_t>(static_cast<int32_t>(corrupted.size()));
         out.Pack(corrupted.data(), static_cast<int32_t>(corrupted.size()));
         for (int i = 0; i < 3; ++i) out.PackValue<uint8_t>(0);
       },
       ZODAVE_REMOTEINVREQUEST},
      {"a tree whose column has another type than the cursor's field", REQUEST_ADDEXPRFILTER,
       [&](TZODAVEFrameWriter& out) {
         // The tree is the good one, sent to the cursor on "strs". It is refused only because its
         // ID is an integer and the field there is a string.
         out.PackValue<int32_t>(anna.cursors[2]);
         out.PackValue<int32_t>(static_cast<int32_t>(tree.size()));
         out.Pack(tree.data(), static_cast<int32_t>(tree.size()));
         for (int i = 0; i < 3; ++i) out.PackValue<uint8_t>(0);
       },
       ZODAVE_REMOTEINVREQUEST},
      {"a tree longer than announced", REQUEST_ADDEXPRFILTER,
       [&](TZODAVEFrameWriter& out) {
         out.PackValue<int32_t>(anna.cursors[1]);
         // The announced size is one byte less than what follows, so the item no longer fits the
         // buffer made for it.
         out.PackValue<int32_t>(static_cast<int32_t>(tree.size()) - 1);
         out.Pack(tree.data(), static_cast<int32_t>(tree.size()));
         for (int i = 0; i < 3; ++i) out.PackValue<uint8_t>(0);
       },
       ZODAVE_UNCOMPRESS},
      {"an export definition whose offset lies past the record", REQUEST_EXPORTTABLE,
       [&](TZODAVEFrameWriter& out) {
         out.PackValue<int32_t>(anna.cursors[1]);
         PackPosition(out, position);
         out.PackString(files_.File("bounds.txt"));
         out.PackValue<uint8_t>(',');
         PackFieldDefinitionList(out, std::vector<TZODAVEFieldDefinition>{past_the_record});
         out.PackString("");
         out.PackString("");
         out.PackValue<uint8_t>('.');
         out.PackValue<uint8_t>(0);
         out.PackValue<uint8_t>(0);
       },
       ZODAVE_REMOTEINVREQUEST},
      {"a cursor handle of no cursor", REQUEST_EMPTYTABLE,
       [&](TZODAVEFrameWriter& out) { out.PackValue<int32_t>(4000); }, ZODAVE_REMOTEINVREQUEST},
      {"a record longer than RecordSize", REQUEST_GETBLOBSIZE,
       [&](TZODAVEFrameWriter& out) {
         out.PackValue<int32_t>(anna.cursors[1]);
         out.PackValue<uint16_t>(kMemoBody);
         // One byte more than RecordSize is the smallest record that is too long.
         const std::vector<uint8_t> long_record(static_cast<size_t>(record_size) + 1, 0);
         out.Pack(long_record.data(), static_cast<int32_t>(long_record.size()));
         out.PackValue<uint8_t>(0);
       },
       ZODAVE_UNCOMPRESS},
      {"BLOB bytes announced beyond the request", REQUEST_PUTBLOB,
       [&](TZODAVEFrameWriter& out) {
         out.PackValue<int32_t>(anna.cursors[1]);
         out.PackValue<uint16_t>(kMemoBody);
         const std::vector<uint8_t> empty(static_cast<size_t>(record_size), 0);
         out.Pack(empty.data(), static_cast<int32_t>(empty.size()));
         out.PackValue<int32_t>(0);
         // That is 2,147,483,632 bytes announced and two sent. With the offset 0 the sum still
         // fits an int32_t, so the refusal does not depend on an overflow.
         out.PackValue<int32_t>(0x7FFFFFF0);
         out.Pack("ab", 2);
         out.PackValue<uint8_t>(0);
       },
       ZODAVE_REMOTEINVREQUEST},
      {"a negative stream size", REQUEST_LOADFROMSTREAM,
       [&](TZODAVEFrameWriter& out) {
         out.PackValue<int32_t>(anna.cursors[1]);
         PackPosition(out, position);
         // The three bytes sent are real, so the request is complete and only the negative size is
         // wrong.
         out.PackValue<int32_t>(-5);
         out.Pack("abc", 3);
         for (int i = 0; i < 3; ++i) out.PackValue<uint8_t>(0);
       },
       ZODAVE_REMOTEINVREQUEST},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(anna.wire->Call(row.code, row.pack), row.result);
    // The connection and the server go on; nothing was made or changed.
    EXPECT_EQ(anna.wire->Call(REQUEST_GETSERVERNAME), 0);
    EXPECT_FALSE(TableExists("wide"));
    EXPECT_FALSE(std::filesystem::exists(files_.File("bounds.txt")));
    EXPECT_EQ(RecordCountOf(anna, 1), 3);
    OnServer(anna, [&](TZODAVEServerSession& session) {
      TZODAVECursor& cursor = CursorIn(session, anna.cursors[1]);
      // A refused filter must not stay behind in the cursor and a refused BLOB request must not
      // leave a handle open.
      EXPECT_FALSE(cursor.FiltersInEffect());
      EXPECT_EQ(cursor.OpenBlobCount(), 0);
    });
  }
}

// A BLOB request's head: the cursor, the field, the client's record.
void PackBlobHead(TZODAVEFrameWriter& out, int32_t cursor, uint16_t field, const std::vector<uint8_t>& record) {
  // Each BLOB request carries the client's copy of the whole record, since the field's reference
  // or handle is found inside it.
  out.PackValue<int32_t>(cursor);
  out.PackValue<uint16_t>(field);
  out.Pack(record.data(), static_cast<int32_t>(record.size()));
}

TEST_F(TableRequests, BlobsAreOpenedReadAndWrittenThroughTheClientsRecord) {
  Client& anna = Login("Anna");
  ASSERT_EQ(Create(anna, "notes"), 0);
  // One record: Body "hello", Data larger than the largest message.
  const std::string large(static_cast<size_t>(kMaxMessage) + 4096, 'x');
  std::vector<uint8_t> record;
  int32_t body_offset = 0;
  int32_t data_offset = 0;
  OnServer(anna, [&](TZODAVEServerSession& session) {
    TZODAVECursor& cursor = CursorIn(session, anna.cursors[1]);
    cursor.SetTableName("notes");
    cursor.OpenCursor();
    std::vector<uint8_t> row = engine_testing::NewMemoRecord(cursor, 1);
    engine_testing::SetBlobBytes(cursor, row, kMemoBody, "hello");
    engine_testing::SetBlobBytes(cursor, row, kMemoData, large);
    cursor.AppendRecord(row.data());
    // The handles used for writing the row are freed after the append, so the handles counted
    // later in the test are only those opened by requests.
    cursor.FreeBlob(kMemoBody, row.data(), false, false);
    cursor.FreeBlob(kMemoData, row.data(), false, false);
    cursor.SetToBegin();
    record.assign(static_cast<size_t>(cursor.RecordSize()), 0);
    // The record is read back from the table instead of being taken from the buffer that was
    // appended, so it holds the stored references that a client would have received.
    ASSERT_EQ(cursor.GetNextRecord(record.data()), 0);
    body_offset = cursor.GetFieldDefinition(kMemoBody).Offset;
    data_offset = cursor.GetFieldDefinition(kMemoData).Offset;
  });
  const int32_t cursor = anna.cursors[1];
  const auto open_blob = [&](uint16_t field, std::vector<uint8_t>& in_out, uint8_t mode) {
    const uint16_t result = anna.wire->Call(REQUEST_OPENBLOB, [&](TZODAVEFrameWriter& out) {
      PackBlobHead(out, cursor, field, in_out);
      out.PackValue<uint8_t>(mode);
      out.PackValue<uint8_t>(0);
    });
    // On success the reply begins with the record, now holding the open handle, and it replaces
    // the caller's copy. The later requests must send this new copy. After a refusal the copy
    // stays as it was.
    if (result == 0) anna.wire->Reply().Unpack(in_out.data(), in_out.size());
    return result;
  };
  const auto blob_bytes = [&](const std::vector<uint8_t>& with_handle, int32_t offset, int32_t count) {
    std::string bytes;
    EXPECT_EQ(anna.wire->Call(REQUEST_GETBLOB,
                              [&](TZODAVEFrameWriter& out) {
                                PackBlobHead(out, cursor, kMemoBody, with_handle);
                                out.PackValue<int32_t>(offset);
                                out.PackValue<int32_t>(count);
                                out.PackValue<uint8_t>(0);
                              }),
              0);
    // The server tells how many bytes it really sends, which may be fewer than asked for. The
    // string is sized by that number and not by the request.
    const int32_t actual = anna.wire->Reply().UnpackValue<int32_t>();
    bytes.resize(static_cast<size_t>(actual));
    anna.wire->Reply().Unpack(bytes.data(), bytes.size());
    return bytes;
  };

  // The open reply carries the whole value.
  std::vector<uint8_t> opened = record;
  ASSERT_EQ(open_blob(kMemoBody, opened, kBlobOpenReadWrite), 0);
  EXPECT_EQ(anna.wire->Reply().UnpackValue<int32_t>(), 5);
  std::string whole(5, '\0');
  anna.wire->Reply().Unpack(whole.data(), whole.size());
  EXPECT_EQ(whole, "hello");
  // Once the BLOB is open, its reference in the record is a negative number. This is how the
  // handle can be told from the stored reference.
  EXPECT_LT(GetLittleEndian<int32_t>(opened.data() + body_offset + kBlobReferenceAt), 0);
  // From offset 1, three bytes of "hello" are "ell": offsets count from 0.
  EXPECT_EQ(blob_bytes(opened, 1, 3), "ell");

  // Written and truncated through the client's record.
  ASSERT_EQ(anna.wire->Call(REQUEST_PUTBLOB,
                            [&](TZODAVEFrameWriter& out) {
                              PackBlobHead(out, cursor, kMemoBody, opened);
                              // Six bytes written at offset 5, the end of "hello", make "hello
                              // world" with 11 bytes. The truncation to 8 then leaves "hello wo",
                              // and a read of 100 bytes gets just those 8.
                              out.PackValue<int32_t>(5);
                              out.PackValue<int32_t>(6);
                              out.Pack(" world", 6);
                              out.PackValue<uint8_t>(0);
                            }),
            0);
  ASSERT_EQ(anna.wire->Call(REQUEST_TRUNCATEBLOB,
                            [&](TZODAVEFrameWriter& out) {
                              PackBlobHead(out, cursor, kMemoBody, opened);
                              out.PackValue<int32_t>(8);
                              out.PackValue<uint8_t>(0);
                            }),
            0);
  ASSERT_EQ(anna.wire->Call(REQUEST_GETBLOBSIZE,
                            [&](TZODAVEFrameWriter& out) {
                              PackBlobHead(out, cursor, kMemoBody, opened);
                              out.PackValue<uint8_t>(0);
                            }),
            0);
  EXPECT_EQ(anna.wire->Reply().UnpackValue<int32_t>(), 8);
  EXPECT_EQ(blob_bytes(opened, 0, 100), "hello wo");

  // Refused before anything is allocated: a value or a read beyond the largest message, a handle of another field.
  std::vector<uint8_t> data_record = record;
  EXPECT_EQ(open_blob(kMemoData, data_record, kBlobOpenRead), ZODAVE_REMOTEINVREQUEST);
  EXPECT_EQ(anna.wire->Call(REQUEST_GETBLOB,
                            [&](TZODAVEFrameWriter& out) {
                              PackBlobHead(out, cursor, kMemoBody, opened);
                              out.PackValue<int32_t>(0);
                              // The value has only 8 bytes by now, and yet the read is refused:
                              // the limit is held against the count asked for, not against what
                              // would be sent.
                              out.PackValue<int32_t>(kMaxMessage);
                              out.PackValue<uint8_t>(0);
                            }),
            ZODAVE_REMOTEINVREQUEST);
  std::vector<uint8_t> foreign = opened;
  // The four bytes of Body's handle are put where the Data field has its reference. The handle is
  // open and valid, but for the other field, and the server must notice that.
  std::copy_n(opened.begin() + body_offset + kBlobReferenceAt, 4, foreign.begin() + data_offset + kBlobReferenceAt);
  EXPECT_EQ(anna.wire->Call(REQUEST_GETBLOBSIZE,
                            [&](TZODAVEFrameWriter& out) {
                              PackBlobHead(out, cursor, kMemoData, foreign);
                              out.PackValue<uint8_t>(0);
                            }),
            ZODAVE_REMOTEINVREQUEST);
  // One handle, that of Body, is still open. The refused opening of Data has not left a second
  // one.
  OnServer(anna, [&](TZODAVEServerSession& session) { EXPECT_EQ(CursorIn(session, cursor).OpenBlobCount(), 1); });

  // Freed: the handle is gone.
  ASSERT_EQ(anna.wire->Call(REQUEST_FREEBLOB,
                            [&](TZODAVEFrameWriter& out) {
                              PackBlobHead(out, cursor, kMemoBody, opened);
                              out.PackValue<uint8_t>(0);
                            }),
            0);
  OnServer(anna, [&](TZODAVEServerSession& session) { EXPECT_EQ(CursorIn(session, cursor).OpenBlobCount(), 0); });
}

TEST_F(TableRequests, ExpressionFiltersAtEachClientVersion) {
  struct Row {
    const char* name;
    int64_t version;
  };
  // 4.05 sends legacy node numbers; before 4.11 one more byte; from 4.06 the activation's execution time.
  const Row rows[] = {{"4.05", 40500}, {"4.06", 40600}, {"4.10", 41000}, {"4.11", 41100}, {"4.51", 45100}};
  // The owner only fills the table. Its cursor stays open, so each client of the loop opens the
  // same five records as a second, shared user.
  Client& owner = Login("Anna");
  ASSERT_EQ(Create(owner, "notes"), 0);
  OpenOnServer(owner, 1, "notes", 5);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Client& client = Login("Anna", row.version);
    OpenOnServer(client, 1, "notes");
    std::vector<uint8_t> tree;
    TZODAVEOptimizeLevel level = TZODAVEOptimizeLevel::olNone;
    OnServer(client, [&](TZODAVEServerSession& session) {
      TZODAVECursor& cursor = CursorIn(session, client.cursors[1]);
      const int32_t handle = cursor.AddFilter("ID > 2", nullptr, false, {}, false, false, false, false);
      // The level that the server finds for the same expression is kept, so the reply to the
      // filter request can be compared with it and no fixed level is needed.
      level = cursor.FindFilter(handle)->OptimizeLevel();
      TZODAVEExprToken* tokens = cursor.FindFilter(handle)->FilterTokens();
      // The numbers are changed inside the filter's own tokens. They are turned back after the
      // packing, because the cursor still owns this tree until DropFilter.
      if (PeerUsesLegacyTokenTypes(static_cast<int32_t>(row.version))) ToLegacyTokenTypes(tokens);
      PackExpressionTree(tokens, tree);
      if (PeerUsesLegacyTokenTypes(static_cast<int32_t>(row.version))) FromLegacyTokenTypes(tokens);
      cursor.DropFilter(handle);
    });
    const bool spare_byte = row.version < 41100;
    ASSERT_EQ(client.wire->Call(REQUEST_ADDEXPRFILTER,
                                [&](TZODAVEFrameWriter& out) {
                                  out.PackValue<int32_t>(client.cursors[1]);
                                  out.PackValue<int32_t>(static_cast<int32_t>(tree.size()));
                                  out.Pack(tree.data(), static_cast<int32_t>(tree.size()));
                                  out.PackValue<uint8_t>(0);  // FreeTokens: the server owns the tree anyway.
                                  out.PackValue<uint8_t>(0);
                                  // Without this byte the server would read an older client's
                                  // request one item short; with it a 4.11 client would send one
                                  // too many.
                                  if (spare_byte) out.PackValue<uint8_t>(0);
                                  out.PackValue<uint8_t>(0);
                                }),
              0);
    const int32_t filter = client.wire->Reply().UnpackValue<int32_t>();
    EXPECT_NE(filter, 0);
    EXPECT_EQ(client.wire->Reply().UnpackValue<uint8_t>(), static_cast<uint8_t>(level));
    // Nothing may be left over: an item sent to a version that does not know it would show up
    // here.
    EXPECT_EQ(client.wire->Reply().Remaining(), 0);
    const auto filter_request = [&](uint16_t code) {
      return client.wire->Call(code, [&](TZODAVEFrameWriter& out) {
        out.PackValue<int32_t>(client.cursors[1]);
        PackPosition(out, PositionOf(client, 1));
        out.PackValue<int32_t>(filter);
      });
    };
    ASSERT_EQ(filter_request(REQUEST_ACTIVATEFILTER), 0);
    // At 4.05 the reply starts with the cursor state. Reading a time there would consume the first
    // item of the state.
    if (row.version >= 40600) {
      EXPECT_GE(client.wire->Reply().UnpackDouble(), 0.0);
    }
    // Of the IDs 1 to 5 the filter ID > 2 keeps 3, 4 and 5, so the count is 3. After the
    // deactivation it is 5 again.
    EXPECT_EQ(UnpackCursorState(client.wire->Reply(), BookmarkSize(client, 1)).record_count, 3);
    EXPECT_EQ(client.wire->Reply().Remaining(), 0);
    ASSERT_EQ(filter_request(REQUEST_DEACTIVATEFILTER), 0);
    EXPECT_EQ(UnpackCursorState(client.wire->Reply(), BookmarkSize(client, 1)).record_count, 5);
    ASSERT_EQ(filter_request(REQUEST_DROPFILTER), 0);
    OnServer(client, [&](TZODAVEServerSession& session) {
      EXPECT_FALSE(CursorIn(session, client.cursors[1]).FiltersInEffect());
    });
  }
}

TEST_F(TableRequests, StreamsMoveATablesRecordsToAnother) {
  Client& anna = Login("Anna");
  ASSERT_EQ(Create(anna, "notes"), 0);
  ASSERT_EQ(Create(anna, "copy"), 0);
  // Here cursor 0, which served for creating, becomes the source, and cursor 1 the target.
  OpenOnServer(anna, 0, "notes", 6);
  OpenOnServer(anna, 1, "copy");
  ASSERT_EQ(anna.wire->Call(REQUEST_SAVETOSTREAM,
                            [&](TZODAVEFrameWriter& out) {
                              out.PackValue<int32_t>(anna.cursors[0]);
                              PackPosition(out, PositionOf(anna, 0));
                              out.PackValue<uint8_t>(TZODAVECursor::kStreamValues);
                              out.PackValue<uint8_t>(0);
                            }),
            0);
  // The reply holds the size, then the bytes, then the state of the cursor. The size has to be
  // positive before a buffer is made from it.
  const int32_t size = anna.wire->Reply().UnpackValue<int32_t>();
  ASSERT_GT(size, 0);
  std::vector<uint8_t> stream(static_cast<size_t>(size));
  ASSERT_EQ(anna.wire->Reply().Unpack(stream.data(), stream.size()), size);
  EXPECT_EQ(UnpackCursorState(anna.wire->Reply(), BookmarkSize(anna, 0)).record_count, 6);
  ASSERT_EQ(anna.wire->Call(REQUEST_LOADFROMSTREAM,
                            [&](TZODAVEFrameWriter& out) {
                              out.PackValue<int32_t>(anna.cursors[1]);
                              PackPosition(out, PositionOf(anna, 1));
                              // The loading side gets the size before the bytes, the same form in
                              // which the saving side gave them.
                              out.PackValue<int32_t>(size);
                              out.Pack(stream.data(), size);
                              out.PackValue<uint8_t>(TZODAVECursor::kStreamValues);
                              out.PackValue<uint8_t>(0);
                              out.PackValue<uint8_t>(0);
                            }),
            0);
  EXPECT_EQ(UnpackCursorState(anna.wire->Reply(), BookmarkSize(anna, 1)).record_count, 6);
  // The reply's state and the server's own cursor are both asked, so the count does not rest on
  // the reply alone.
  EXPECT_EQ(RecordCountOf(anna, 1), 6);
}

TEST_F(TableRequests, ACallbackFilterAsksTheClientWhoReadsTheRecordsBlob) {
  Client& anna = Login("Anna");
  ASSERT_EQ(Create(anna, "notes"), 0);
  OpenOnServer(anna, 1, "notes", 4);  // Bodies "memo 1" .. "memo 4".
  const int32_t cursor = anna.cursors[1];
  SessionClient& wire = *anna.wire;
  ASSERT_EQ(wire.Call(REQUEST_ADDCALLBACKFILTER,
                      [&](TZODAVEFrameWriter& out) {
                        out.PackValue<int32_t>(cursor);
                        out.PackValue<uint8_t>(0);
                        out.PackValue<uint8_t>(0);
                      }),
            0);
  const int32_t filter = wire.Reply().UnpackValue<int32_t>();
  int32_t record_size = 0;
  // The callback sends the whole record, so the client has to know its length before the first one
  // arrives.
  OnServer(anna, [&](TZODAVEServerSession& session) { record_size = CursorIn(session, cursor).RecordSize(); });

  // The activation evaluates the filter: one callback per record, answered after reading the record's Body.
  uint16_t result = wire.Call(REQUEST_ACTIVATEFILTER, [&](TZODAVEFrameWriter& out) {
    out.PackValue<int32_t>(cursor);
    PackPosition(out, PositionOf(anna, 1));
    out.PackValue<int32_t>(filter);
  });
  int callbacks = 0;
  // The limit of 100 ends the test if the server never stops asking; the ASSERT after the loop
  // then fails.
  while (result == ZODAVE_REMOTECALLBACK && callbacks < 100) {
    ++callbacks;
    ASSERT_EQ(wire.Reply().UnpackValue<uint16_t>(), 1);
    std::vector<uint8_t> record(static_cast<size_t>(record_size));
    ASSERT_EQ(wire.Reply().Unpack(record.data(), record.size()), record_size);
    wire.Reply().UnpackValue<int32_t>();                     // The record number.
    EXPECT_EQ(wire.Reply().UnpackValue<int32_t>(), cursor);  // The cursor (clients from 4.40).
    // Inside the wait: open the record's Body, read it from the reply, free it.
    ASSERT_EQ(wire.Call(REQUEST_OPENBLOB,
                        [&](TZODAVEFrameWriter& out) {
                          PackBlobHead(out, cursor, kMemoBody, record);
                          out.PackValue<uint8_t>(kBlobOpenRead);
                          out.PackValue<uint8_t>(0);
                        }),
              0);
    // The opening reply starts with the record again, now with the handle in it, and the freeing
    // request below needs this copy. The length and the bytes of the body follow.
    wire.Reply().Unpack(record.data(), record.size());
    std::string body(static_cast<size_t>(wire.Reply().UnpackValue<int32_t>()), '\0');
    wire.Reply().Unpack(body.data(), body.size());
    ASSERT_EQ(wire.Call(REQUEST_FREEBLOB,
                        [&](TZODAVEFrameWriter& out) {
                          PackBlobHead(out, cursor, kMemoBody, record);
                          out.PackValue<uint8_t>(0);
                        }),
              0);
    // Writing is not served inside the wait.
    EXPECT_EQ(wire.Call(REQUEST_PUTBLOB,
                        [&](TZODAVEFrameWriter& out) {
                          PackBlobHead(out, cursor, kMemoBody, record);
                          out.PackValue<int32_t>(0);
                          out.PackValue<int32_t>(1);
                          out.Pack("x", 1);
                          out.PackValue<uint8_t>(0);
                        }),
              ZODAVE_REMOTEINVREQUEST);
    // The answer depends only on what was read through the BLOB requests. Two of the four bodies
    // fit, so the final count of 2 shows that the reading inside the callback worked.
    const bool matches = body == "memo 2" || body == "memo 3";
    result =
        wire.Call(REQUEST_CALLBACKRESPONSE, [&](TZODAVEFrameWriter& out) { out.PackValue<uint8_t>(matches ? 1 : 0); });
  }
  ASSERT_EQ(result, 0);
  // At least one question per record; the number is not fixed to 4, so the server may ask about a
  // record again.
  EXPECT_GE(callbacks, 4);
  wire.Reply().UnpackDouble();
  EXPECT_EQ(UnpackCursorState(wire.Reply(), BookmarkSize(anna, 1)).record_count, 2);
  // Each callback opened one BLOB and freed it, so none may be open at the end.
  OnServer(anna, [&](TZODAVEServerSession& session) { EXPECT_EQ(CursorIn(session, cursor).OpenBlobCount(), 0); });
}

TEST_F(TableRequests, FailingChangesOfAStreamAskTheClientOnlyWhenAsked) {
  Client& anna = Login("Anna", 45100, 3);
  ASSERT_EQ(Create(anna, "notes"), 0);
  ASSERT_EQ(Create(anna, "copy"), 0);
  OpenOnServer(anna, 0, "notes", 2);
  OpenOnServer(anna, 1, "notes");
  OpenOnServer(anna, 2, "copy");
  // The same table made by a local engine: its values (1, 2), and the changes of a cache of it (7 and 8 added);
  // meanwhile the server's table got a 7 of its own.
  std::vector<uint8_t> changes;
  std::vector<uint8_t> values;
  {
    // The streams come from an engine of their own in this block. Only the two byte vectors
    // outlive it.
    engine_testing::CursorRig local;
    TZODAVECursor& source = engine_testing::OpenMemoTable(local);
    AppendMemo(source, 1, "memo 1");
    AppendMemo(source, 2, "memo 2");
    source.SaveToStream(values, TZODAVECursor::kStreamValues, false);
    // The records 7 and 8 go into the cache and not into the source table, so the second stream
    // holds two inserts and nothing of the rows 1 and 2.
    TZODAVECursor& cache = source.GetCachedUpdatesCursor();
    AppendMemo(cache, 7, "seven");
    AppendMemo(cache, 8, "eight");
    cache.SaveToStream(changes, TZODAVECursor::kStreamChanges, false);
  }
  int32_t record_size = 0;
  OnServer(anna, [&](TZODAVEServerSession& session) {
    // The server's table now has a 7 with another body, so the stream's insert of 7 breaks the
    // unique key while that of 8 can go through.
    AppendMemo(CursorIn(session, anna.cursors[0]), 7, "taken");
    record_size = CursorIn(session, anna.cursors[1]).RecordSize();
  });
  SessionClient& wire = *anna.wire;
  const auto load = [&](size_t index, const std::vector<uint8_t>& stream, uint8_t mode, bool send_errors) {
    return wire.Call(REQUEST_LOADFROMSTREAM, [&](TZODAVEFrameWriter& out) {
      out.PackValue<int32_t>(anna.cursors[index]);
      PackPosition(out, PositionOf(anna, index));
      out.PackValue<int32_t>(static_cast<int32_t>(stream.size()));
      out.Pack(stream.data(), static_cast<int32_t>(stream.size()));
      out.PackValue<uint8_t>(mode);
      out.PackValue<uint8_t>(0);
      out.PackValue<uint8_t>(send_errors ? 1 : 0);
    });
  };
  // Values (mode 0) with SendErrors: no callback.
  EXPECT_EQ(load(2, values, TZODAVECursor::kStreamValues, true), 0);
  EXPECT_EQ(RecordCountOf(anna, 2), 2);
  // The changes without SendErrors: the failing insert fails the load.
  const uint16_t key_violation = load(1, changes, TZODAVECursor::kStreamChanges, false);
  EXPECT_NE(key_violation, 0);
  EXPECT_NE(key_violation, ZODAVE_REMOTECALLBACK);
  // With SendErrors: the client is asked about 7 and skips it (response 3).
  uint16_t result = load(1, changes, TZODAVECursor::kStreamChanges, true);
  int asked = 0;
  while (result == ZODAVE_REMOTECALLBACK && asked < 10) {
    ++asked;
    TZODAVEFrameReader& callback = wire.Reply();
    ASSERT_EQ(callback.UnpackValue<uint16_t>(), 8);
    std::vector<uint8_t> record(static_cast<size_t>(record_size));
    // Two records of the same length follow each other, the new and the old one. Both have to be
    // read to reach the items behind them.
    ASSERT_EQ(callback.Unpack(record.data(), record.size()), record_size);
    ASSERT_EQ(callback.Unpack(record.data(), record.size()), record_size);  // The old record.
    callback.UnpackValue<int32_t>();
    EXPECT_EQ(callback.UnpackValue<uint8_t>(), TZODAVECursor::utInsert);
    callback.UnpackValue<uint8_t>();  // Retrying.
    EXPECT_EQ(callback.UnpackValue<uint16_t>(), key_violation);
    result = wire.Call(REQUEST_CALLBACKRESPONSE, [](TZODAVEFrameWriter& out) { out.PackValue<uint8_t>(3); });
  }
  EXPECT_EQ(result, 0);
  // Only the 7 is asked about. This also shows that the failed load before left no 8 in the table,
  // as that would have been a second broken key.
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(RecordCountOf(anna, 1), 4);  // 1, 2, the table's 7, the stream's 8.
}

TEST_F(TableRequests, AlterAsksTheClientAboutLostData) {
  Client& anna = Login("Anna");
  ASSERT_EQ(Create(anna, "notes"), 0);
  OpenOnServer(anna, 1, "notes", 3);
  // The alteration works on the closed table by name, so the cursor that added the records must
  // not keep it open.
  OnServer(anna, [&](TZODAVEServerSession& session) { CursorIn(session, anna.cursors[1]).CloseCursor(); });
  SessionClient& wire = *anna.wire;
  const auto field_count = [&] {
    // The count is read from the table's header by a new request each time, so it tells what was
    // really done and not what was answered.
    EXPECT_EQ(wire.Call(REQUEST_GETDATAHEADER,
                        [&](TZODAVEFrameWriter& out) {
                          out.PackValue<int32_t>(anna.cursors[0]);
                          out.PackString("notes");
                        }),
              0);
    TZODAVEHeaderBytes header{};
    wire.Reply().Unpack(header.data(), header.size());
    return UnpackDataHeader(header).FieldCount;
  };
  // Data dropped: each record's value of it is lost unless the client stops the change.
  std::vector<TZODAVEFieldDefinition> without_data = MemoFields();
  // Data is the last of the three fields, so taking off the last definition asks for just this
  // field to be deleted.
  without_data.pop_back();
  struct Row {
    const char* name;
    std::function<void(TZODAVEFrameWriter&)> answer;  // Empty: the answer is missing.
    int32_t fields_after;
  };
  // The two answers that keep the field come first, because only the third row really removes it.
  // After that there would be nothing left to ask about. An answer without items counts like a
  // stop.
  const Row rows[] = {
      {"stopped",
       [](TZODAVEFrameWriter& out) {
         out.PackValue<uint8_t>(0);
         out.PackValue<uint8_t>(0);
       },
       3},
      {"unanswered", [](TZODAVEFrameWriter&) {}, 3},
      {"continued",
       [](TZODAVEFrameWriter& out) {
         out.PackValue<uint8_t>(1);
         out.PackValue<uint8_t>(1);
       },
       2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    uint16_t result = wire.Call(REQUEST_ALTERTABLE, [&](TZODAVEFrameWriter& out) {
      out.PackValue<int32_t>(anna.cursors[0]);
      out.PackString("notes");
      PackNewTableValues(
          out, {.user_major_version = 1, .index_page_size = 1024, .blob_block_size = 512, .last_auto_inc_id = -1});
      PackTextIndexParams(out, TZODAVETextIndexParams{});
      out.PackValue<uint8_t>(1);  // SuppressBackups.
      out.PackValue<uint8_t>(0);  // SendProgress.
      out.PackValue<uint8_t>(1);  // SendDataLost.
      PackTableDefinition(out, without_data, 0, MemoIndexes());
    });
    int asked = 0;
    while (result == ZODAVE_REMOTECALLBACK && asked < 10) {
      ++asked;
      TZODAVEFrameReader& callback = wire.Reply();
      // The callback names its type, the cause and then the field in question. Reading the type
      // first is what tells the client how to read the rest.
      ASSERT_EQ(callback.UnpackValue<uint16_t>(), 6);
      EXPECT_EQ(callback.UnpackValue<uint8_t>(), 3);  // Field deletion.
      std::string context;
      callback.UnpackString(context);
      EXPECT_EQ(context, "Data");
      result = wire.Call(REQUEST_CALLBACKRESPONSE, row.answer);
    }
    // A stopped alteration is no error: the result is 0 in each row, and only the field count
    // shows the difference. There are three records but just one question.
    EXPECT_EQ(result, 0);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(field_count(), row.fields_after);
  }
}

// The callback types a request sent before its reply (callbacks without an answer are read as they come).
std::vector<uint16_t> ReplyAfterCallbacks(SessionClient& wire, uint16_t result, uint16_t& final_result) {
  std::vector<uint16_t> types;
  while (result == ZODAVE_REMOTECALLBACK && types.size() < 1000) {
    types.push_back(wire.Reply().UnpackValue<uint16_t>());
    // The next frame is received without sending anything, since these callbacks expect no answer.
    // A failed receive becomes 0xFFFF, which ends the loop and cannot pass for success.
    result = wire.Frames().ReceiveReply().ok() ? wire.Frames().ReplyHeader().ResultCode : 0xFFFF;
  }
  final_result = result;
  // When the loop has ended, the wire stands at the final reply, so the caller can go on reading
  // its items, as the repair check does.
  return types;
}

TEST_F(TableRequests, IndexesRepairAndUpgradeReportWhenAsked) {
  Client& anna = Login("Anna");
  ASSERT_EQ(Create(anna, "notes"), 0);
  OpenOnServer(anna, 1, "notes", 20);
  OnServer(anna, [&](TZODAVEServerSession& session) {
    TZODAVECursor& cursor = CursorIn(session, anna.cursors[1]);
    // The index requests below work on a table that is open exclusively, and for that the cursor
    // has to be closed and opened anew.
    cursor.CloseCursor();
    cursor.SetExclusive(true);
    cursor.OpenCursor();
  });
  SessionClient& wire = *anna.wire;
  const auto index_request = [&](uint16_t code, bool send_progress) {
    return wire.Call(code, [&](TZODAVEFrameWriter& out) {
      out.PackValue<int32_t>(anna.cursors[1]);
      PackPosition(out, PositionOf(anna, 1));
      if (code == REQUEST_ADDSECONDARYINDEX) {
        PackIndexDefinitionItem(out, Index("ByBoth", {kMemoID}));
        // This byte decides whether progress is sent. The deleting requests have no such flags, so
        // for them the parameter has no effect.
        out.PackValue<uint8_t>(send_progress ? 1 : 0);
        out.PackValue<uint8_t>(0);
      }
      if (code == REQUEST_DELETEINDEX) out.PackString("ByBoth");
    });
  };
  const auto index_count = [&] {
    uint8_t count = 0;
    // The number is taken from the server's cursor and compared before and after, so the test need
    // not know which indexes are counted.
    OnServer(anna, [&](TZODAVEServerSession& session) { count = CursorIn(session, anna.cursors[1]).IndexCount(); });
    return count;
  };
  uint16_t result = 0;
  // Without SendProgress the build is silent; with it progress callbacks (type 2) come before the reply.
  EXPECT_TRUE(ReplyAfterCallbacks(wire, index_request(REQUEST_ADDSECONDARYINDEX, false), result).empty());
  EXPECT_EQ(result, 0);
  const uint8_t with_one = index_count();
  ASSERT_EQ(index_request(REQUEST_DELETEINDEX, false), 0);
  EXPECT_EQ(index_count(), with_one - 1);
  const std::vector<uint16_t> progress =
      ReplyAfterCallbacks(wire, index_request(REQUEST_ADDSECONDARYINDEX, true), result);
  EXPECT_EQ(result, 0);
  ASSERT_FALSE(progress.empty());
  // The number of progress reports is left open; the test demands only that there is at least one
  // and that no other type is among them.
  for (const uint16_t type : progress) EXPECT_EQ(type, 2);
  ASSERT_EQ(index_request(REQUEST_DELETEALLINDEXES, false), 0);
  // Removing the indexes must not touch the data, so the 20 records are still counted.
  EXPECT_EQ(UnpackCursorState(wire.Reply(), BookmarkSize(anna, 1)).record_count, 20);

  // A verifying repair reports its phases (type 4) with SendProgress.
  OnServer(anna, [&](TZODAVEServerSession& session) { CursorIn(session, anna.cursors[1]).CloseCursor(); });
  const std::vector<uint16_t> phases =
      ReplyAfterCallbacks(wire,
                          wire.Call(REQUEST_REPAIRTABLE,
                                    [&](TZODAVEFrameWriter& out) {
                                      out.PackValue<int32_t>(anna.cursors[0]);
                                      out.PackString("notes");
                                      for (const uint8_t flag : {1, 0, 1, 1, 0})
                                        out.PackValue<uint8_t>(flag);  // Verify, progress and log.
                                    }),
                          result);
  EXPECT_EQ(result, 0);
  ASSERT_FALSE(phases.empty());
  // Progress and log lines are both switched on and may come mixed, so either type is right.
  for (const uint16_t type : phases) EXPECT_TRUE(type == 4 || type == 5) << type;
  EXPECT_EQ(wire.Reply().UnpackValue<uint8_t>(), 1);

  // A table of the current format is left as it is by an upgrade, which says so in a log line (type 5).
  const std::vector<uint16_t> log_lines = ReplyAfterCallbacks(wire,
                                                              wire.Call(REQUEST_UPGRADETABLE,
                                                                        [&](TZODAVEFrameWriter& out) {
                                                                          out.PackValue<int32_t>(anna.cursors[0]);
                                                                          out.PackString("notes");
                                                                          out.PackValue<uint8_t>(0);
                                                                          // Progress is off and the log is on, so the single
                                                                          // log line is the only callback expected before the
                                                                          // reply.
                                                                          out.PackValue<uint8_t>(1);
                                                                        }),
                                                              result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(log_lines, std::vector<uint16_t>{5});
}

TEST_F(TableRequests, StopWordsAndCopyDataFollowWhatTheClientSent) {
  Client& anna = Login("Anna", 45100, 3);
  // A stop-word count of 0 gives the table no stop words; -1 (no list) the engine's own.
  const auto create_with = [&](std::string_view table, std::optional<std::vector<std::string>> stop_words) {
    return anna.wire->Call(REQUEST_CREATETABLE, [&](TZODAVEFrameWriter& out) {
      out.PackValue<int32_t>(anna.cursors[0]);
      out.PackString(table);
      out.PackValue<uint8_t>(0);
      PackNewTableValues(out, {.user_major_version = 1, .index_page_size = 1024, .blob_block_size = 512});
      PackTextIndexParams(out, TZODAVETextIndexParams{.stop_words = std::move(stop_words)});
      out.PackValue<uint8_t>(0);
      PackTableDefinition(out, MemoFields(), 0, MemoIndexes());
    });
  };
  const auto stop_words_of = [&](size_t index, std::string_view table) {
    // The parameters are asked for by cursor and not by name, so the table is opened first. Each
    // of the two tables gets a cursor of its own.
    OpenOnServer(anna, index, table);
    EXPECT_EQ(anna.wire->Call(REQUEST_TEXTINDEXPARAMS,
                              [&](TZODAVEFrameWriter& out) { out.PackValue<int32_t>(anna.cursors[index]); }),
              0);
    return UnpackTextIndexParams(anna.wire->Reply(), client_engine_).stop_words;
  };
  ASSERT_EQ(create_with("none", std::vector<std::string>{}), 0);
  ASSERT_EQ(create_with("defaults", std::nullopt), 0);
  const auto none = stop_words_of(1, "none");
  // The reply must hold a list even though it is empty. If the count of 0 had been turned into "no
  // list" on the way, the engine's words would have been used.
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
  const auto defaults = stop_words_of(2, "defaults");
  ASSERT_TRUE(defaults.has_value());
  EXPECT_FALSE(defaults->empty());

  // A 4.34 client sends no CopyData: its copies always take the data.
  Client& old = Login("Anna", 43400);
  ASSERT_EQ(Create(old, "notes"), 0);
  OpenOnServer(old, 1, "notes", 3);
  ASSERT_EQ(old.wire->Call(REQUEST_COPYTABLE,
                           [&](TZODAVEFrameWriter& out) {
                             out.PackValue<int32_t>(old.cursors[1]);
                             out.PackString("");
                             out.PackString("copied");
                             // Only two flags follow the names, while the 4.51 request in the
                             // first test sends three. The server has to supply the missing one by
                             // the client's version.
                             out.PackValue<uint8_t>(1);
                             out.PackValue<uint8_t>(0);
                           }),
            0);
  OpenOnServer(old, 0, "copied");
  // Three records in the copy show that the data went along although the request did not mention
  // it.
  EXPECT_EQ(RecordCountOf(old, 0), 3);
}

}  // namespace
}  // namespace orvelle::db
