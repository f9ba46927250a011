// Table maintenance of a remote session end to end: create, alter, the headers, empty, delete, rename, optimize,
// copy, repair, verify and upgrade through remote cursors against the real server program (dbserver on 127.0.0.1)
// over a folder database. What each operation leaves is read back by a local session on the server's folder and by
// a second remote open; the server's progress, log lines and data-lost questions reach the client's handlers. Old
// tables to upgrade come from the independent generator of the upgrade tests (db/engine/tests/tools/old_tables.py).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/old_table_rig.h"
#include "db/engine/errors/error_codes.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/os/error_mapping.h"
#include "remote_shop.h"

namespace orvelle::db {
namespace {

using request_tests::EngineErrorOf;
using request_tests::Expected;
using request_tests::Field;
using request_tests::Index;
using request_tests::kFieldID;
using request_tests::kFieldName;
using request_tests::kFieldQty;
using request_tests::LocalRows;
using request_tests::MakeTable;
using request_tests::PutRow;
using request_tests::ReadForwards;
using request_tests::RemoteShop;
using request_tests::Row;

// A table's structure as a local session on the server's folder sees it.
struct LocalStructure {
  std::vector<std::string> fields;
  std::vector<std::string> indexes;  // Positions 0 .. IndexCount.
  int32_t records = 0;
  // Lets a test compare names, their order and the record count in one expectation.
  bool operator==(const LocalStructure&) const = default;
};

// Reads the table through an engine of its own, so the result comes from the files in the folder
// and not from anything the remote session remembers. A remote cursor that holds the table
// exclusively has to be closed or destroyed before this is called.
LocalStructure ReadLocalStructure(const std::string& folder, const std::string& table) {
  TZODAVEEngineManager engine;
  engine.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
  TZODAVESessionManager& session = engine.StartSession();
  TZODAVEDatabaseManager& database = session.OpenDatabase("Local", folder, false);
  TZODAVECursor& cursor = TZODAVECursor::Create(database);
  cursor.SetTableName(table);
  cursor.OpenCursor();
  LocalStructure structure;
  // Field positions start at 1, index positions at 0, hence the different bounds of the two loops.
  for (uint16_t pos = 1; pos <= cursor.FieldCount(); ++pos) {
    structure.fields.push_back(cursor.GetFieldDefinitionByPos(pos).FieldName);
  }
  // IndexCount leaves out the index at position 0, so the loop includes the count itself. A table
  // made with ShopIndexes has a count of 1 and gives two entries, "" and "ByName": the first index
  // reads back without the name ByID it was created with.
  for (int32_t pos = 0; pos <= cursor.IndexCount(); ++pos) {
    structure.indexes.push_back(cursor.GetIndexDefinition(static_cast<uint8_t>(pos)).IndexName);
  }
  structure.records = cursor.TotalRecordCount();
  // Taken down from the inside out, cursor, database, session, so that nothing still refers to
  // what is closed and the files are free for the remote session again.
  cursor.Destroy();
  session.CloseDatabase(database);
  engine.CloseSession(session);
  return structure;
}

bool TableFileExists(const std::string& folder, const std::string& file_name) {
  return std::filesystem::exists(std::filesystem::path(folder) / file_name);
}

std::vector<TZODAVEFieldDefinition> RemoteTablesShopFields() {
  return {Field(kFieldID, "ID", kDataTypeInteger), Field(kFieldName, "Name", kDataTypeString, 20),
          Field(kFieldQty, "Qty", kDataTypeInteger)};
}

// Position 0 holds the unique index on ID, and the secondary indexes follow from position 1.
// Callers pass the number of secondary indexes separately, which is 1 for this set and not 2.
TZODAVEIndexDefinitions ShopIndexes() {
  TZODAVEIndexDefinitions indexes{};
  indexes[0] = Index("ByID", kFieldID, /*unique=*/true);
  indexes[1] = Index("ByName", kFieldName, /*unique=*/false);
  return indexes;
}

// Creates `table` with the shop's layout through a cursor of the remote session.
void CreateRemotely(TZODAVECursor& cursor, bool overwrite_existing, bool leave_open) {
  std::vector<TZODAVEFieldDefinition> fields = RemoteTablesShopFields();
  TZODAVEIndexDefinitions indexes = ShopIndexes();
  // Set before the create, and it stays set on the cursor: a later OpenCursor on the same cursor
  // is exclusive too unless the caller turns it off.
  cursor.SetExclusive(true);
  // The 3 and 7 are the table's own major and minor version and "Bestellungen" its description.
  // The first test reads all three back from the header, so they differ from the defaults used
  // elsewhere.
  cursor.CreateTable(0, 3, 7, false, "", "Bestellungen", 1024, 512, 0, nullptr, {}, {}, overwrite_existing, fields, 1,
                     indexes, leave_open);
}

TEST(RemoteTables, ATableCreatedRemotelyIsOnTheServerAndAnExistingOneIsNotReplacedUnasked) {
  RemoteShop shop(3);
  ORVELLE_REQUIRE_SERVER(shop.server);
  TZODAVECursor& cursor = shop.Cursor("Orders");
  CreateRemotely(cursor, /*overwrite_existing=*/false, /*leave_open=*/true);
  ASSERT_TRUE(cursor.IsOpen()) << "left open: the open's reply brought the structure";
  EXPECT_EQ(cursor.FieldCount(), 3);
  EXPECT_EQ(cursor.IndexCount(), 1);
  // The record size is known here because the create left the cursor open. The buffer is
  // initialised before the row is put in, and only then appended.
  std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()), 0);
  cursor.InitRecord(record.data());
  PutRow(cursor, record, {7, "Tisch", 70});
  cursor.AppendRecord(record.data());
  EXPECT_EQ(ReadForwards(cursor), (std::vector<Row>{{7, "Tisch", 70}}));
  // Needed twice over: the exclusive hold would keep the local session out, and the header calls
  // below are meant to run on a closed cursor.
  cursor.CloseCursor();

  // Position 0 has the empty name, ByName follows at position 1, and the one record is the row
  // appended above.
  EXPECT_EQ(ReadLocalStructure(shop.folder.path(), "Orders"),
            (LocalStructure{{"ID", "Name", "Qty"}, {"", "ByName"}, 1}));
  TZODAVEDataHeader header;
  std::string password;
  cursor.GetDataHeader(header, password);
  EXPECT_EQ(header.Description, "Bestellungen");
  EXPECT_EQ(header.UserMajorVersion, 3);
  EXPECT_EQ(header.UserMinorVersion, 7);
  EXPECT_EQ(header.RecordCount, 1);
  EXPECT_EQ(cursor.Description(), "Bestellungen") << "a closed cursor's header values come from the server";

  TZODAVECursor& again = shop.Cursor("Items");
  // Items already exists with three rows, so without the overwrite flag the create must fail and
  // leave both the rows and the cursor's closed state as they were.
  EXPECT_EQ(EngineErrorOf([&] { CreateRemotely(again, /*overwrite_existing=*/false, /*leave_open=*/false); }),
            ZODAVE_TABLEEXISTS);
  EXPECT_FALSE(again.IsOpen());
  EXPECT_EQ(LocalRows(shop.folder.path()), Expected(3));
  again.OpenCursor();
  EXPECT_EQ(ReadForwards(again), Expected(3)) << "the session goes on after the refusal";
  // The next create uses this same cursor and replaces the table it had open, so the table is
  // released first.
  again.CloseCursor();

  // Replacing it when asked: the new table is empty, left closed.
  CreateRemotely(again, /*overwrite_existing=*/true, /*leave_open=*/false);
  EXPECT_FALSE(again.IsOpen());
  // Zero records instead of three show that the table was really replaced and not just left in
  // place without an error.
  EXPECT_EQ(ReadLocalStructure(shop.folder.path(), "Items").records, 0);
}

// One alter that drops the field Qty of a table of four records: how the client answers the server's data-lost
// questions (callback 6) decides whether the change is made.
struct AlterCase {
  const char* name;
  // Passed to AlterTable as its last argument. When false the handler is not called even if there
  // is one, and the alter goes ahead.
  bool send_data_lost;
  bool handler;           // Whether the cursor has an OnDataLost handler.
  bool answer_continue;   // The handler's answers.
  bool answer_stop_asking;
  // With "go on each time" this is 4, one for each record. Asking to stop the questions or to stop
  // the operation ends them after the first.
  int questions;          // Questions the handler is asked.
  bool altered;           // Whether Qty is gone afterwards.
};

TEST(RemoteTables, AlterAsksTheClientAboutLostDataAndFollowsItsAnswers) {
  // Only an explicit stop keeps Qty. Where no question reaches a handler, because there is none or
  // because none was asked for, the loss counts as accepted and the field is dropped.
  const AlterCase cases[] = {
      {"answered: stop", true, true, false, false, 1, false},
      {"answered: go on, ask no more", true, true, true, true, 1, true},
      {"answered: go on each time", true, true, true, false, 4, true},
      {"unanswered: no handler", true, false, false, false, 0, true},
      {"not sent", false, true, false, false, 0, true},
  };
  RemoteShop shop(1);
  ORVELLE_REQUIRE_SERVER(shop.server);
  int n = 0;
  for (const AlterCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has a table of its own, Alter1 to Alter5, since a successful alter leaves nothing
    // for the next case to drop.
    const std::string table = "Alter" + std::to_string(++n);
    MakeTable(shop.folder.path(), table, 4);
    TZODAVECursor& cursor = shop.Cursor(table);
    cursor.SetExclusive(true);
    std::vector<std::string> asked;
    if (c.handler) {
      cursor.OnDataLost = [&](uint8_t cause, std::string_view context, bool& continue_operation, bool& stop_asking) {
        // Cause and field name are kept as one string such as "3:Qty", so the comparison after the
        // alter checks the number of questions and their content together.
        asked.push_back(std::to_string(cause) + ":" + std::string(context));
        continue_operation = c.answer_continue;
        stop_asking = c.answer_stop_asking;
      };
    }
    std::vector<uint16_t> progress;
    cursor.OnProgress = [&](uint16_t percent) { progress.push_back(percent); };
    // The new structure is the old one without Qty. ID and Name keep their definitions, so Qty is
    // the only loss the server can ask about.
    std::vector<TZODAVEFieldDefinition> fields{Field(kFieldID, "ID", kDataTypeInteger),
                                               Field(kFieldName, "Name", kDataTypeString, 20)};
    TZODAVEIndexDefinitions indexes = ShopIndexes();
    cursor.AlterTable(0, 1, 0, false, "", "", 1024, 512, -1, nullptr, {}, {}, fields, 1, indexes,
                      /*suppress_backups=*/true, /*send_progress=*/true, c.send_data_lost);
    // The expected list is "3:Qty" repeated as often as the case says, for example four times, or
    // an empty list for 0 questions.
    EXPECT_EQ(asked, std::vector<std::string>(static_cast<size_t>(c.questions), "3:Qty"));
    // Progress up to 100 is expected only of an alter that ran to its end. For one the client
    // stopped, nothing is claimed.
    if (c.altered) {
      ASSERT_FALSE(progress.empty());
      EXPECT_EQ(progress.back(), 100);
    }

    const LocalStructure local = ReadLocalStructure(shop.folder.path(), table);
    const std::vector<std::string> fields_after =
        c.altered ? std::vector<std::string>{"ID", "Name"} : std::vector<std::string>{"ID", "Name", "Qty"};
    EXPECT_EQ(local.fields, fields_after);
    // Four in each case: the alter drops a field and no records, and a stopped one changes
    // nothing.
    EXPECT_EQ(local.records, 4);
    // The exclusive flag set for the alter would otherwise carry over to this open, which is meant
    // to be an ordinary shared one.
    cursor.SetExclusive(false);
    cursor.OpenCursor();
    EXPECT_EQ(cursor.FieldCount(), c.altered ? 2 : 3) << "a second remote open sees the same structure";
    EXPECT_EQ(cursor.RecordCount(), 4);
    // The cursor's handlers refer to variables of this loop round, so it is destroyed before they
    // go out of scope.
    cursor.Destroy();
  }
}

// One whole-table operation of a remote cursor and what the server's folder shows afterwards.
struct MaintenanceCase {
  const char* name;
  bool open_first;  // The operation needs an open cursor.
  // Does the operation and checks what only the live cursor can show, such as its count or its
  // callbacks. A failed ASSERT inside ends just this function, and the loop goes on to the check.
  std::function<void(TZODAVECursor&, const std::string& table)> run;
  // Runs after the cursor is destroyed, so the local session can open a table that was held
  // exclusively.
  std::function<void(const std::string& folder, const std::string& table)> check;
};

TEST(RemoteTables, WholeTableOperationsChangeTheServersTable) {
  // These three lists are filled by handlers inside the cases and shared by all of them, so the
  // loop empties them before each case. They are declared before the shop and therefore outlive
  // its session and cursors.
  std::vector<std::string> log;
  std::vector<uint16_t> progress;
  std::vector<std::string> steps;
  const MaintenanceCase cases[] = {
      {"empty", true, [](TZODAVECursor& c, const std::string&) {
         c.EmptyTable();
         EXPECT_EQ(c.RecordCount(), 0);
       },
       [](const std::string& folder, const std::string& table) { EXPECT_TRUE(LocalRows(folder, table).empty()); }},
      {"delete", false, [](TZODAVECursor& c, const std::string&) { c.DeleteTable(); },
       [](const std::string& folder, const std::string& table) {
         EXPECT_FALSE(TableFileExists(folder, table + ".dat"));
         EXPECT_FALSE(TableFileExists(folder, table + ".idx"));
       }},
      {"rename", false, [](TZODAVECursor& c, const std::string& table) { c.RenameTable(table + "Neu"); },
       [](const std::string& folder, const std::string& table) {
         // Both halves matter: a copy would leave the old file, and a bare delete would lose the
         // rows. For Tab3 the rows have to be in Tab3Neu.
         EXPECT_FALSE(TableFileExists(folder, table + ".dat"));
         EXPECT_EQ(LocalRows(folder, table + "Neu"), Expected(4));
       }},
      {"optimize", false,
       [&](TZODAVECursor& c, const std::string&) {
         c.OnProgress = [&](uint16_t percent) { progress.push_back(percent); };
         // Backups are not suppressed here, which is what the check for the .dbk file depends on.
         EXPECT_EQ(c.OptimizeTable("ByName", /*suppress_backups=*/false, /*send_progress=*/true), 0);
         ASSERT_FALSE(progress.empty());
         EXPECT_EQ(progress.back(), 100);
       },
       [](const std::string& folder, const std::string& table) {
         EXPECT_EQ(LocalRows(folder, table), Expected(4));
         EXPECT_TRUE(TableFileExists(folder, table + ".dbk")) << "the old files stay as the backup";
       }},
      {"copy with indexes and data", true,
       [](TZODAVECursor& c, const std::string& table) { c.CopyTable("", table + "Kopie", true, false, true); },
       [](const std::string& folder, const std::string& table) {
         EXPECT_EQ(LocalRows(folder, table + "Kopie"), Expected(4));
         // The first flag of CopyTable brings ByName along and the last one the rows. The next
         // case passes false for both.
         EXPECT_EQ(ReadLocalStructure(folder, table + "Kopie").indexes, (std::vector<std::string>{"", "ByName"}));
       }},
      {"copy of the structure", true,
       [](TZODAVECursor& c, const std::string& table) { c.CopyTable("", table + "Leer", false, false, false); },
       [](const std::string& folder, const std::string& table) {
         // Without the indexes just the unnamed entry at position 0 is left, and the record count
         // is 0 although the source has four rows.
         EXPECT_EQ(ReadLocalStructure(folder, table + "Leer"), (LocalStructure{{"ID", "Name", "Qty"}, {""}, 0}));
       }},
      {"verify", false,
       [&](TZODAVECursor& c, const std::string& table) {
         c.OnLog = [&](std::string_view line) { log.emplace_back(line); };
         c.OnSteppedProgress = [&](std::string_view step, uint16_t) { steps.emplace_back(step); };
         EXPECT_TRUE(c.RepairTable(/*verify_only=*/true, false, /*send_progress=*/true, /*send_log=*/true, false,
                                   false));
         // Stops here if the count is wrong, because the next lines index the list. The two lines
         // end in a time, so they are compared by prefix only: rfind with start 0 gives 0 exactly
         // when the line begins with the text.
         ASSERT_EQ(log.size(), 2u);
         EXPECT_EQ(log[0].rfind("Verification of table " + table + " started at ", 0), 0u) << log[0];
         EXPECT_EQ(log[1].rfind("Verification of table " + table + " completed at ", 0), 0u) << log[1];
         ASSERT_FALSE(steps.empty());
         EXPECT_EQ(steps.front(), "Verifying headers");
       },
       [](const std::string& folder, const std::string& table) { EXPECT_EQ(LocalRows(folder, table), Expected(4)); }},
      {"repair with the indexes rebuilt", false,
       [&](TZODAVECursor& c, const std::string& table) {
         c.OnLog = [&](std::string_view line) { log.emplace_back(line); };
         // The log is asked for without progress. Only its opening line is compared, as a repair
         // may report more in between than a verification does.
         EXPECT_TRUE(c.RepairTable(false, false, false, /*send_log=*/true, /*force_index_rebuild=*/true, false));
         ASSERT_FALSE(log.empty());
         EXPECT_EQ(log[0].rfind("Repair of table " + table + " started at ", 0), 0u) << log[0];
       },
       [](const std::string& folder, const std::string& table) { EXPECT_EQ(LocalRows(folder, table), Expected(4)); }},
      {"upgrade of a current table", false,
       [&](TZODAVECursor& c, const std::string& table) {
         c.OnLog = [&](std::string_view line) { log.emplace_back(line); };
         c.UpgradeTable(/*send_progress=*/false, /*send_log=*/true);
         // Upgrading a table that is already current raises no error: the one log line is the only
         // sign of it, and the rows stay as they were.
         EXPECT_EQ(log, std::vector<std::string>{table +
                                                 " is already at the highest table version of 4.00, upgrade aborted"});
       },
       [](const std::string& folder, const std::string& table) { EXPECT_EQ(LocalRows(folder, table), Expected(4)); }},
  };
  RemoteShop shop(1);
  ORVELLE_REQUIRE_SERVER(shop.server);
  int n = 0;
  for (const MaintenanceCase& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    progress.clear();
    steps.clear();
    // The number keeps the tables apart, Tab1 for the first case and so on, so a case that deletes
    // or renames its table takes nothing from the others.
    const std::string table = "Tab" + std::to_string(++n);
    MakeTable(shop.folder.path(), table, 4);
    TZODAVECursor& cursor = shop.Cursor(table);
    cursor.SetExclusive(true);
    // Comes after SetExclusive, because the mode has to be chosen before the table is opened.
    // Emptying needs an exclusively opened table.
    if (c.open_first) cursor.OpenCursor();
    c.run(cursor, table);
    // Releases the exclusive hold for the check, and with it the handlers that write into the
    // shared lists.
    cursor.Destroy();
    c.check(shop.folder.path(), table);
    // The session goes on: the shop's own table still reads.
    TZODAVECursor& items = shop.Cursor();
    items.OpenCursor();
    EXPECT_EQ(ReadForwards(items), Expected(1));
    items.Destroy();
  }
}

TEST(RemoteTables, AnOldTableIsUpgradedOnTheServerAndItsLogAndPhasesComeBack) {
  constexpr const char* kOldPassword = "secret";  // The generator's default.
  RemoteShop shop(1);
  ORVELLE_REQUIRE_SERVER(shop.server);
  // The old tables' folder, served as the database "Alt"; its local session renders what the upgrade made.
  engine_testing::CursorRig old_tables;
  // The local session reads the tables straight from the folder and so needs the password itself.
  // The remote session is not given it here, so the server has to ask.
  old_tables.session.AddPassword(kOldPassword);
  // The server serves the very folder the local rig works in, so the generator's files are
  // upgraded in place and can be rendered without copying.
  shop.Administration().AddRemoteDatabase("Alt", {.ServerPath = old_tables.dir.path()});
  TZODAVEDatabaseManager& alt = shop.rig.session.OpenDatabase("Alt", "", false);
  // The tables are named from kind and version, oldfull3 and oldnoblobs5. Only the second is
  // encrypted, so it alone should lead to a password question.
  const engine_testing::OldTable cases[] = {{.version = 3, .kind = "full"},
                                            {.version = 5, .kind = "noblobs", .encrypted = true}};
  for (const engine_testing::OldTable& old : cases) {
    const std::string table = "old" + old.kind + std::to_string(old.version);
    SCOPED_TRACE(table);
    engine_testing::Sections model;
    // A fatal failure in a helper returns only from the helper. Without this wrapper the test
    // would go on with an incomplete model, and the at() calls below would throw.
    ASSERT_NO_FATAL_FAILURE(engine_testing::WriteOldTable(old_tables, table, old, model));
    // The server asks for the scrambled table's password (callback 0): the session answers.
    int asked = 0;
    shop.rig.session.SetOnPassword([&] {
      ++asked;
      shop.rig.session.AddPassword(kOldPassword);
      return true;
    });
    TZODAVECursor& cursor = TZODAVECursor::Create(alt);
    cursor.SetTableName(table);
    cursor.SetExclusive(true);
    std::vector<std::string> lines;
    std::vector<std::string> phases;
    // The log lines carry dates, which are masked so that they can be compared with the
    // generator's expected lines.
    cursor.OnLog = [&](std::string_view line) { lines.push_back(engine_testing::MaskLogDate(line)); };
    cursor.OnSteppedProgress = [&](std::string_view step, uint16_t) {
      // A phase reports many times as its percentage rises. A step is recorded only when it
      // differs from the last one, which leaves the sequence of phases.
      if (phases.empty() || phases.back() != step) phases.emplace_back(step);
    };
    cursor.UpgradeTable(/*send_progress=*/true, /*send_log=*/true);
    engine_testing::ExpectLines(lines, model.at("log"), "log");
    // Compares whether a question came, not how many, so the test does not depend on how often the
    // server needs the password.
    EXPECT_EQ(asked > 0, old.encrypted);
    ASSERT_FALSE(phases.empty());
    EXPECT_EQ(phases.front(), "Upgrading field definitions for " + table);
    EXPECT_TRUE(std::filesystem::exists(old_tables.Path(table + ".dup"))) << "the old data file beside the table";

    const engine_testing::Sections rendered =
        engine_testing::RenderTable(old_tables, table, !model.at("stop_words").empty());
    // The generator's model describes the table as it should be after the upgrade. The log was
    // compared above, so just the sections of the table itself are left.
    for (const char* section : {"header", "fields", "indexes", "slots"}) {
      engine_testing::ExpectLines(rendered.at(section), model.at(section), section);
    }
    cursor.OpenCursor();
    // The model's section has one line per field, so its size is the expected field count.
    EXPECT_EQ(cursor.FieldCount(), static_cast<uint16_t>(model.at("fields").size()))
        << "a remote open reads the upgraded table";
    cursor.Destroy();
  }
  // This database was opened by the test itself. Its cursors are reset before it is closed, so
  // that none is left on a closed database.
  alt.Reset(/*reset_cursors=*/true);
  shop.rig.session.CloseDatabase(alt);
}

std::vector<std::string> StopWordsOf(TZODAVECursor& cursor) {
  // Fetches the text index parameters into the cursor. It has to come before TextStopWords, which
  // returns a reference to the cursor's own list, and the words are then copied out so that they
  // can be compared as a plain vector.
  cursor.GetTextIndexParams();
  const TZODAVELocaleStringList& words = cursor.TextStopWords();
  std::vector<std::string> out;
  for (int i = 0; i < words.Count(); ++i) out.push_back(words[i]);
  return out;
}

TEST(RemoteTables, EncryptionAndFullTextParametersTravelWithCreateAndAlter) {
  RemoteShop shop(1);
  ORVELLE_REQUIRE_SERVER(shop.server);
  TZODAVESessionManager& session = shop.rig.session;
  // Whenever the server needs the table's password it asks the session (callback 0).
  session.SetOnPassword([&] {
    session.AddPassword("tresor-7");
    return true;
  });
  TZODAVECursor& cursor = shop.Cursor("Woerter");
  cursor.SetExclusive(true);
  std::vector<TZODAVEFieldDefinition> fields = RemoteTablesShopFields();
  TZODAVEIndexDefinitions indexes = ShopIndexes();
  rtl::StringList words;
  // Added in the order und, oder, and expected back as oder, und, so the test also shows that the
  // order of adding is not kept.
  words.Add("und");
  words.Add("oder");
  TZODAVECharSet spaces{};
  spaces.Include(' ');
  spaces.Include(';');
  cursor.CreateTable(0, 1, 0, /*new_encrypted=*/true, "tresor-7", "", 1024, 512, 0, &words, spaces, {}, false, fields,
                     1, indexes, /*leave_open=*/true);
  ASSERT_TRUE(cursor.IsOpen());
  EXPECT_TRUE(cursor.Encrypted());
  EXPECT_EQ(StopWordsOf(cursor), (std::vector<std::string>{"oder", "und"})) << "the list keeps its words sorted";
  // Both characters, the blank and the semicolon, must come back, and this set is the reference
  // for the check after the alter.
  EXPECT_EQ(cursor.TextSpaceChars(), spaces);
  cursor.CloseCursor();

  // Only the stop words change: an index rebuild on the server.
  rtl::StringList other;
  other.Add("aber");
  // Fields, indexes, encryption and password repeat those of the create, so the stop words are the
  // only difference the server finds.
  cursor.AlterTable(0, 1, 0, true, "tresor-7", "", 1024, 512, -1, &other, {}, {}, fields, 1, indexes, true, false,
                    false);
  cursor.OpenCursor();
  // The new list replaces the old one and is not merged with it: und and oder are gone.
  EXPECT_EQ(StopWordsOf(cursor), std::vector<std::string>{"aber"});
  EXPECT_EQ(cursor.TextSpaceChars(), spaces) << "an empty set keeps the present one";
  cursor.CloseCursor();
  EXPECT_TRUE(TableFileExists(shop.folder.path(), "Woerter.dat"));
}

TEST(RemoteTables, TheHeadersOfAnOpenAndAClosedTableAndTheChecksBeforeAnyRequest) {
  RemoteShop shop(5);
  ORVELLE_REQUIRE_SERVER(shop.server);
  TZODAVECursor& cursor = shop.Cursor();
  TZODAVEDataHeader closed;
  // A value that must be overwritten. The table has no password, so the call has to return an
  // empty one and may not leave the variable alone.
  std::string password = "stale";
  // The cursor has not been opened, so the counts can only come from the server reading the
  // table's header.
  cursor.GetDataHeader(closed, password);
  EXPECT_EQ(closed.RecordCount, 5);
  EXPECT_EQ(closed.FieldCount, 3);
  EXPECT_EQ(password, "");
  // A missing file reaches the client as the operating system's own error for it, not as a general
  // remote failure.
  EXPECT_EQ(EngineErrorOf([&] {
              TZODAVECursor& missing = shop.Cursor("Nirgends");
              missing.GetDataHeader(closed, password);
            }),
            ZODAVE_OSENOENT);

  cursor.OpenCursor();
  TZODAVEDataHeader open;
  cursor.GetDataHeader(open, password);
  EXPECT_EQ(open.RecordCount, 5);
  EXPECT_EQ(open.FieldCount, 3);
  TZODAVEIndexHeader index_header;
  cursor.GetIndexHeader(index_header);
  // The header counts as the cursor does: ByName is the one index, and the one at position 0 is
  // left out.
  EXPECT_EQ(index_header.IndexCount, 1);
  // The local checks come first: an open table is neither deleted, renamed, optimized, repaired nor upgraded, a
  // shared one not emptied, and nothing is sent.
  request_tests::SentRequests sent(shop.rig.session);
  EXPECT_EQ(EngineErrorOf([&] { cursor.DeleteTable(); }), ZODAVE_TABLEOPEN);
  EXPECT_EQ(EngineErrorOf([&] { cursor.RenameTable("Anders"); }), ZODAVE_TABLEOPEN);
  EXPECT_EQ(EngineErrorOf([&] { cursor.OptimizeTable("", true, false); }), ZODAVE_TABLEOPEN);
  EXPECT_EQ(EngineErrorOf([&] { cursor.RepairTable(true, false, false, false, false, false); }), ZODAVE_TABLEOPEN);
  EXPECT_EQ(EngineErrorOf([&] { cursor.UpgradeTable(false, false); }), ZODAVE_TABLEOPEN);
  // Emptying is the one call here that is allowed on an open table, but only an exclusive one.
  // This cursor was opened shared, so the error differs from the five above.
  EXPECT_EQ(EngineErrorOf([&] { cursor.EmptyTable(); }), ZODAVE_NEEDEXCLACCESS);
  // The recorder was set up after the open and the header calls, so the list covers just the six
  // refused calls. It is checked before RecordCount, which might itself ask the server.
  EXPECT_TRUE(sent.codes.empty());
  EXPECT_EQ(cursor.RecordCount(), 5);
  cursor.CloseCursor();
  // After the close, the rows are read from the folder to confirm that none of the refused
  // operations touched them.
  EXPECT_EQ(LocalRows(shop.folder.path()), Expected(5));
}

}  // namespace
}  // namespace orvelle::db
