// Upgrading tables of the older formats (UpgradeTable), end to end against an independent generator of old tables
// (db/engine/tests/tools/old_tables.py, written from the old layouts alone): every version 0 to 5, plain and
// scrambled, and tables without BLOB fields or without an index file, are upgraded and read back through the cursor,
// and must equal the generator's model line by line (data header, field and index definitions, every slot with its
// hash and BLOB signatures, every value, the log with its dates masked); the old files lie beside the table under the
// upgrade extensions, the index trees and BLOB chains are sound for the independent walkers, and a verify afterwards
// is clean. The old format's edge cases are one table of hard-coded expectations. A table of the current or a newer
// version logs one line and keeps every byte; damaged old files, a missing password and a shared or read-only cursor
// raise before any file is exchanged and leave the files as they were. Before the upgrade, GetDataHeader shows the
// old header in the current layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/old_table_rig.h"
#include "db/engine/cursor/tests/repair_checks.h"
#include "db/engine/errors/error_codes.h"
#include "db/lib/os/error_mapping.h"
#include "platform/testing/file_bytes.h"

namespace orvelle::db {
namespace {

using engine_testing::CursorRig;
using engine_testing::OldTable;
using engine_testing::Sections;

constexpr const char* kUpgradeTableExtensions[] = {".dat", ".idx", ".blb"};
constexpr const char* kUpgradeTableUpgradeExtensions[] = {".dup", ".iup", ".bup"};
constexpr const char* kUpgradeTablePassword = "secret";  // The generator's default.

std::string TableName(const OldTable& old) {
  return std::string(old.encrypted ? "enc" : "old") + old.kind + (old.with_index ? "" : "noidx") +
         std::to_string(old.version);
}

// The table's three files as bytes (an empty text for a missing one).
std::map<std::string, std::string> FilesOf(CursorRig& rig, std::string_view table) {
  std::map<std::string, std::string> files;
  for (const char* extension : kUpgradeTableExtensions) {
    const std::string path = rig.Path(std::string(table) + extension);
    files[extension] = std::filesystem::exists(path) ? test_support::ReadFileBytes(path) : std::string();
  }
  return files;
}

bool Exists(CursorRig& rig, const std::string& file) { return std::filesystem::exists(rig.Path(file)); }

// Every file below the rig's folder, by its path relative to it.
std::set<std::string> Listing(CursorRig& rig) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(rig.dir.path())) {
    if (entry.is_regular_file()) names.insert(std::filesystem::relative(entry.path(), rig.dir.path()).string());
  }
  return names;
}

// The phases of the upgrade itself, each rising and ending at 100.
void ExpectUpgradePhases(const engine_testing::UpgradeRun& run, std::string_view table, bool with_index,
                         bool with_blobs) {
  std::vector<std::string> expected{"Upgrading field definitions for ", "Upgrading records for "};
  if (with_index) expected.push_back("Upgrading index definitions for ");
  if (with_blobs) expected.push_back("Upgrading BLOB blocks for ");
  for (std::string& name : expected) name += table;
  std::vector<std::string> names;
  for (const auto& [step, percents] : run.phases) {
    if (step.rfind("Upgrading ", 0) != 0) continue;
    names.push_back(step);
    SCOPED_TRACE(step);
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);
    for (std::size_t i = 1; i < percents.size(); ++i) EXPECT_LT(percents[i - 1], percents[i]);
  }
  EXPECT_EQ(names, expected);
}

// Every version, plain and scrambled, and the version-3 table with two BLOB fields: the upgraded table equals the
// generator's model, the old files lie beside it (an older copy under the same name replaced), the walkers find the
// trees and chains sound, and a verify afterwards is clean.
TEST(UpgradeTable, UpgradedTablesEqualTheGeneratorsModel) {
  std::vector<OldTable> tables;
  for (const bool encrypted : {false, true}) {
    for (int version = 0; version <= 5; ++version) tables.push_back({.version = version, .encrypted = encrypted});
  }
  tables.push_back({.version = 3, .kind = "twoblobs"});
  tables.push_back({.version = 1, .kind = "noblobs"});
  tables.push_back({.version = 5, .kind = "noblobs", .encrypted = true});
  tables.push_back({.version = 2, .with_index = false});
  for (const OldTable& old : tables) {
    const std::string table = TableName(old);
    SCOPED_TRACE(table);
    CursorRig rig;
    if (old.encrypted) rig.session.AddPassword(kUpgradeTablePassword);
    Sections model;
    ASSERT_NO_FATAL_FAILURE(engine_testing::WriteOldTable(rig, table, old, model));
    const std::map<std::string, std::string> before = FilesOf(rig, table);
    for (const char* extension : kUpgradeTableUpgradeExtensions) test_support::WriteFileBytes(rig.Path(table + extension), "stale");
    const std::set<std::string> files_before = Listing(rig);

    const engine_testing::UpgradeRun run = engine_testing::RunUpgrade(rig, table);
    ASSERT_EQ(run.error, 0) << run.error_table;
    std::set<std::string> files_after = files_before;
    files_after.insert(table + ".idx");  // A missing index file is made by the closing repair's open.
    EXPECT_EQ(Listing(rig), files_after) << "no temporary file is left behind";
    engine_testing::ExpectLines(run.lines, model.at("log"), "log");
    ExpectUpgradePhases(run, table, !before.at(".idx").empty(), !before.at(".blb").empty());
    for (std::size_t i = 0; i < 3; ++i) {
      // A file the old table lacks leaves the older copy under its upgrade extension alone.
      const std::string& old_bytes = before.at(kUpgradeTableExtensions[i]);
      EXPECT_EQ(test_support::ReadFileBytes(rig.Path(table + kUpgradeTableUpgradeExtensions[i])),
                old_bytes.empty() ? std::string("stale") : old_bytes)
          << kUpgradeTableUpgradeExtensions[i];
    }

    const Sections rendered = engine_testing::RenderTable(rig, table, !model.at("stop_words").empty());
    for (const char* section : {"header", "fields", "indexes", "slots"}) {
      engine_testing::ExpectLines(rendered.at(section), model.at(section), section);
    }
    if (!model.at("stop_words").empty()) {
      engine_testing::ExpectLines(rendered.at("stop_words"), model.at("stop_words"), "stop words");
    }
    if (!old.encrypted && Exists(rig, table + ".blb")) {
      EXPECT_EQ(engine_testing::FileProblems(rig, table), std::vector<std::string>{});
    }
    // A scrambled old table becomes an enciphered one: its texts show in the plain files only.
    if (old.kind == "full") {
      const std::map<std::string, std::string> after = FilesOf(rig, table);
      EXPECT_EQ(after.at(".dat").find("Null-ID") == std::string::npos, old.encrypted);
      EXPECT_EQ(after.at(".blb").find("Zeile 00") == std::string::npos, old.encrypted);
    }

    const engine_testing::RepairRun verify = engine_testing::RunRepair(rig, table, /*verify_only=*/true);
    EXPECT_TRUE(verify.result);
    EXPECT_EQ(verify.lines, engine_testing::RepairLog(table, true, {}));
  }
}

// The old format's edge cases, each a line that the upgraded table's rendering or log must hold (or not hold),
// written out here rather than taken from the generator's model.
TEST(UpgradeTable, EdgeCasesOfTheOldFormats) {
  struct Edge {
    int version;
    const char* kind;
    const char* what;
    const char* section;
    std::string line;
    bool present = true;
  };
  const std::vector<Edge> edges{
      {3, "twoblobs", "slot 1 gets signatures 1 and 2", "slots", "slot 1 Text sig 1 ref +"},
      {3, "twoblobs", "slot 1 gets signatures 1 and 2", "slots", "slot 1 Bild sig 2 ref +"},
      {3, "twoblobs", "slot 2 gets signatures 3 and 4", "slots", "slot 2 Text sig 3 ref +"},
      {3, "twoblobs", "slot 2 gets signatures 3 and 4", "slots", "slot 2 Bild sig 4 ref +"},
      {3, "twoblobs", "LastBlobSignature is 2 x the slots", "header", "last blob signature 6"},
      {2, "full", "LastBlobSignature counts deleted slots", "header", "last blob signature 12"},
      {1, "full", "the records count counts slots, deleted ones too", "log",
       "6 records of oldfull1 upgraded to latest table version 4.00"},
      {1, "full", "live records only in the record count", "header", "record count 4"},
      {4, "full", "recordhash becomes _recordhash", "fields",
       "field 19 _recordhash type 1/0 length 8 decimals 0 size 9 offset 190 required 0 case 0 min '' max '' "
       "default '' description ''"},
      {4, "full", "the reserved name's log line quotes recordhash", "log",
       "Field name 'recordhash' is a reserved field name and has been changed to '_recordhash'"},
      {0, "full", "date default \"date\" becomes CURRENT_DATE", "fields",
       "field 4 Born type 2/0 length 0 decimals 0 size 4 offset 59 required 0 case 0 min '' max '2024-12-24' "
       "default 'CURRENT_DATE' description ''"},
      {4, "full", "timestamp default \"Now\" becomes CURRENT_TIMESTAMP", "fields",
       "field 15 Stamp type 11/0 length 0 decimals 0 size 8 offset 158 required 0 case 0 min '2003-02-01 04:05' "
       "max '2099-12-31' default 'CURRENT_TIMESTAMP' description ''"},
      {2, "full", "a float default with the German decimal comma is stored with a point", "fields",
       "field 8 Price type 7/0 length 0 decimals 0 size 8 offset 75 required 0 case 0 min '-1000.25' max '' "
       "default '12.5' description ''"},
      {3, "full", "the NULL auto-increment value gets null byte 1", "slots", "slot 6 ID 00000000"},
      {5, "full", "the NULL auto-increment value gets null byte 1", "slots", "slot 6 ID 00000000"},
      {2, "full", "a BLOB byte offset of 0 stays block 0", "slots", "slot 3 Memo sig 5 ref 0"},
      {4, "full", "the block size 100 grows to 104", "header", "blob block size 104"},
      {1, "full", "a v0-2 index file has no full-text definition (the repair adds one)", "log",
       "Invalid index definition for index , error fixed"},
      {3, "full", "a v3 index file has the full-text definition", "log",
       "Invalid index definition for index , error fixed", false},
      {3, "full", "v3: \"Sys Text\" without key fields", "indexes",
       "index 31 'Sys Text' size 68 desc 0 ci 0 unique 0 compression 3 count 0 fields - descfields 0 nostats 1"},
      {4, "full", "v4: \"Sys Text\" without key fields", "indexes",
       "index 31 'Sys Text' size 68 desc 0 ci 0 unique 0 compression 3 count 0 fields - descfields 0 nostats 1"},
      {5, "full", "v5: the full-text key fields of the old header", "indexes",
       "index 31 'Sys Text' size 68 desc 0 ci 0 unique 0 compression 3 count 2 fields 2,11 descfields 0 nostats 1"},
      {4, "full", "the automatic-primary-index flag", "indexes",
       "index 0 '' size 5 desc 0 ci 0 unique 1 compression 0 count 1 fields 65535 descfields 0 nostats 0"},
      {3, "full", "no flag: the old primary index", "indexes",
       "index 0 '' size 5 desc 0 ci 0 unique 1 compression 0 count 1 fields 1 descfields 0 nostats 0"},
      {3, "full", "v3 reads no character case", "fields",
       "field 2 Name type 1/0 length 20 decimals 0 size 21 offset 30 required 1 case 0 min '' max '' default '' "
       "description 'Name des Kunden'"},
      {5, "full", "v5 keeps the character case", "fields",
       "field 2 Name type 1/0 length 20 decimals 0 size 21 offset 30 required 1 case 2 min '' max '' default '' "
       "description 'Name des Kunden'"},
      {0, "full", "names and descriptions in Windows-1252 become UTF-8", "fields",
       "field 6 Größe type 5/0 length 0 decimals 0 size 2 offset 67 required 0 case 0 min '-5' max '500' default '' "
       "description 'Größe in cm'"},
      {3, "full", "a BLOB sub-type other than 0, 22 or 26 becomes 0", "fields",
       "field 12 Raw type 3/0 length 0 decimals 0 size 8 offset 137 required 0 case 0 min '' max '' default '' "
       "description ''"},
      {1, "full", "BCD from a scaled integer with its own places", "slots", "slot 1 Amount bcd 2 12345.67"},
      {1, "noblobs", "RecordID (the other reserved name) becomes _RecordID", "log",
       "Field name 'RecordID' is a reserved field name and has been changed to '_RecordID'"},
      {1, "noblobs", "no BLOB fields: no BLOB file phase", "log",
       "BLOB header of oldnoblobs1 upgraded to latest table version 4.00", false},
      {1, "noblobs", "the block size grows to a multiple of 8 also without BLOB fields", "header",
       "blob block size 256"},
      {4, "full", "negative BCD from a scaled integer", "slots", "slot 3 Amount bcd 2 -12.50"},
  };
  std::map<std::string, std::pair<Sections, std::vector<std::string>>> upgraded;  // table -> rendering, log
  for (const Edge& edge : edges) {
    const OldTable old{.version = edge.version, .kind = edge.kind};
    const std::string table = TableName(old);
    SCOPED_TRACE(table + ": " + edge.what);
    if (upgraded.count(table) == 0) {
      CursorRig rig;
      Sections model;
      ASSERT_NO_FATAL_FAILURE(engine_testing::WriteOldTable(rig, table, old, model));
      const engine_testing::UpgradeRun run = engine_testing::RunUpgrade(rig, table);
      ASSERT_EQ(run.error, 0);
      upgraded[table] = {engine_testing::RenderTable(rig, table, false), run.lines};
    }
    const auto& [rendered, log] = upgraded.at(table);
    const std::vector<std::string>& lines = std::string_view(edge.section) == "log" ? log : rendered.at(edge.section);
    const bool found = std::find(lines.begin(), lines.end(), edge.line) != lines.end();
    EXPECT_EQ(found, edge.present) << edge.line;
  }
}

// Before the upgrade, GetDataHeader gives the old header in the current layout (the old version, record length and
// block size; no record count; the password read from the old header), and the files stay as they were.
TEST(UpgradeTable, HeaderViewOfOldTables) {
  for (const OldTable& old : {OldTable{.version = 0}, OldTable{.version = 2, .encrypted = true},
                              OldTable{.version = 3, .kind = "twoblobs"}, OldTable{.version = 4, .encrypted = true},
                              OldTable{.version = 5}}) {
    const std::string table = TableName(old);
    SCOPED_TRACE(table);
    CursorRig rig;
    if (old.encrypted) rig.session.AddPassword(kUpgradeTablePassword);
    Sections model;
    ASSERT_NO_FATAL_FAILURE(engine_testing::WriteOldTable(rig, table, old, model));
    const std::map<std::string, std::string> before = FilesOf(rig, table);
    std::vector<std::string> view;
    const uint16_t error = engine_testing::EngineErrorOf([&] { view = engine_testing::RenderHeaderView(rig, table); });
    ASSERT_EQ(error, 0);
    engine_testing::ExpectLines(view, model.at("header_view"), "header view");
    EXPECT_EQ(FilesOf(rig, table), before);
  }
}

// A table of the current format logs exactly one line and keeps every byte; a table of a newer format ("then" as
// the engine writes it) likewise.
TEST(UpgradeTable, CurrentAndNewerVersionsLogOneLineAndKeepEveryByte) {
  struct Case {
    uint8_t version;
    const char* line;
  };
  for (const Case& c : {Case{6, "current is already at the highest table version of 4.00, upgrade aborted"},
                        Case{7, "current is already at a higher table version then the current engine version, "
                                "upgrade aborted"},
                        Case{200, "current is already at a higher table version then the current engine version, "
                                  "upgrade aborted"}}) {
    SCOPED_TRACE(int{c.version});
    CursorRig rig;
    rig.CreateTable("current", /*with_blob=*/true);
    if (c.version != 6) {
      std::string data = test_support::ReadFileBytes(rig.Path("current.dat"));
      data[8] = static_cast<char>(c.version);
      test_support::WriteFileBytes(rig.Path("current.dat"), data);
    }
    const std::map<std::string, std::string> before = FilesOf(rig, "current");
    const engine_testing::UpgradeRun run = engine_testing::RunUpgrade(rig, "current");
    EXPECT_EQ(run.error, 0);
    EXPECT_EQ(run.lines, std::vector<std::string>{c.line});
    EXPECT_EQ(FilesOf(rig, "current"), before);
    for (const char* extension : kUpgradeTableUpgradeExtensions) EXPECT_FALSE(Exists(rig, std::string("current") + extension));
  }
}

// Damaged old files, a float text that is no number and a scrambled table whose password the session cannot give:
// each raises before any file is exchanged, and every file stays as it was.
TEST(UpgradeTable, DamagedOldFilesRaiseAndStayUnchanged) {
  struct Damage {
    OldTable old;
    uint16_t error;
    const char* what;
  };
  const std::vector<Damage> damages{
      {{.version = 4, .damage = "records-beyond"}, ZODAVE_FILECORRUPT, "more records than the data file holds"},
      {{.version = 1, .damage = "records-beyond"}, ZODAVE_FILECORRUPT, "more records than the data file holds"},
      {{.version = 4, .damage = "fields-beyond"}, ZODAVE_FILECORRUPT, "more definitions than the data file holds"},
      {{.version = 2, .damage = "many-fields"}, ZODAVE_FILECORRUPT, "1,025 fields"},
      {{.version = 3, .damage = "field-offset"}, ZODAVE_FILECORRUPT, "a field beyond the old record"},
      {{.version = 0, .damage = "field-offset"}, ZODAVE_FILECORRUPT, "a field beyond the old record"},
      {{.version = 4, .damage = "index-count"}, ZODAVE_INDEXCORRUPT, "31 secondary indexes"},
      {{.version = 1, .damage = "index-count"}, ZODAVE_INDEXCORRUPT, "31 secondary indexes"},
      {{.version = 2, .damage = "blob-beyond"}, ZODAVE_MEMOCORRUPT, "a BLOB offset behind the BLOB file"},
      {{.version = 5, .damage = "blob-beyond"}, ZODAVE_MEMOCORRUPT, "a BLOB block behind the BLOB file"},
      {{.version = 5, .damage = "param-loop"}, ZODAVE_INDEXCORRUPT, "a parameter chain that loops"},
      {{.version = 5, .damage = "param-beyond"}, ZODAVE_INDEXCORRUPT, "a parameter page behind the file"},
      {{.version = 4, .damage = "bcd-overflow"}, ZODAVE_FILECORRUPT, "a BCD value beyond a currency value"},
      {{.version = 2, .damage = "float-text"}, engine_testing::kConvertErrorRaised, "a float default not a number"},
      {{.version = 4, .encrypted = true}, ZODAVE_NOTSUFFTABLERIGHTS, "no password for a scrambled table"},
  };
  for (const Damage& damage : damages) {
    const std::string table = "bad" + std::to_string(damage.old.version);
    SCOPED_TRACE(table + ": " + damage.what);
    CursorRig rig;
    Sections model;
    ASSERT_NO_FATAL_FAILURE(engine_testing::WriteOldTable(rig, table, damage.old, model));
    const std::map<std::string, std::string> before = FilesOf(rig, table);
    const engine_testing::UpgradeRun run = engine_testing::RunUpgrade(rig, table);
    EXPECT_EQ(run.error, damage.error);
    if (damage.error != engine_testing::kConvertErrorRaised) {
      EXPECT_EQ(run.error_table, table);
    }
    EXPECT_EQ(FilesOf(rig, table), before);
    for (const char* extension : kUpgradeTableUpgradeExtensions) EXPECT_FALSE(Exists(rig, table + extension)) << extension;
  }
}

// The cursor's own checks come first: a shared or read-only cursor is refused before any file is opened.
TEST(UpgradeTable, CursorChecksComeBeforeAnyFile) {
  struct Check {
    bool exclusive;
    bool read_only;
    uint16_t error;
  };
  for (const Check& check : {Check{false, false, ZODAVE_NEEDEXCLACCESS}, Check{true, true, ZODAVE_OSEACCES}}) {
    SCOPED_TRACE(check.error);
    CursorRig rig;
    const OldTable old{.version = 3};
    const std::string table = TableName(old);
    Sections model;
    ASSERT_NO_FATAL_FAILURE(engine_testing::WriteOldTable(rig, table, old, model));
    const std::map<std::string, std::string> before = FilesOf(rig, table);
    const std::set<std::string> listing = Listing(rig);
    const engine_testing::UpgradeRun run = engine_testing::RunUpgrade(rig, table, check.exclusive, check.read_only);
    EXPECT_EQ(run.error, check.error);
    EXPECT_EQ(run.lines, std::vector<std::string>{});
    EXPECT_EQ(FilesOf(rig, table), before);
    EXPECT_EQ(Listing(rig), listing);
  }
}

}  // namespace
}  // namespace orvelle::db
