// AlterTable when only index definitions or the full-text parameters change: the changed indexes are rebuilt from
// the records and nothing else is rewritten. Trees, free chains and header values are read back with the
// independent index walker (tests/tools/idxwalk.py on tablefiles.py) from the files the operation left.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/index_walk.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/files/engine_file.h"
#include "db/engine/session/session_manager.h"
#include "db/engine/tests/support/table_fakes.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/os/fault_os.h"
#include "db/lib/base/little_endian.h"
#include "platform/rtl/string_list.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db {
namespace {

using engine_testing::CursorRig;
using engine_testing::Field;
using engine_testing::Index;
using engine_testing::TableSnapshots;

enum : uint16_t { kID = 1, kName, kCode, kNotes };
constexpr uint16_t kNameLength = 20;
constexpr std::string_view kTable = "stock";

struct Item {
  int32_t id;
  std::string name;
  int32_t code;
  std::string notes;
};

// Slots 1 to 6 in this order. Codes 20 and 10 come back in slots 3 and 5: a unique index on Code drops those two.
const std::vector<Item> kItems = {{1, "pear", 10, "green pear"}, {2, "apple", 20, "red apple"},
                                  {3, "plum", 20, "blue plum"},  {4, "fig", 30, "ripe fig"},
                                  {5, "kiwi", 10, "brown kiwi"}, {6, "lime", 40, "sour lime"}};

std::vector<TZODAVEFieldDefinition> Fields() {
  return {Field(kID, "ID", kDataTypeInteger), Field(kName, "Name", kDataTypeString, kNameLength),
          Field(kCode, "Code", kDataTypeInteger), Field(kNotes, "Notes", kDataTypeBlob, 0, kSubTypeMemo)};
}

// The definitions the table is created with: ByID (primary), ByName, ByCode, ByCodeName, and the memo in the
// full-text index.
TZODAVEIndexDefinitions Indexes() {
  TZODAVEIndexDefinitions indexes{};
  indexes[kPrimaryIndexPos] = Index("ByID", {kID}, /*unique=*/true);
  indexes[1] = Index("ByName", {kName});
  indexes[2] = Index("ByCode", {kCode});
  indexes[3] = Index("ByCodeName", {kCode, kName});
  indexes[kTextIndexPos] = Index("", {kNotes});
  return indexes;
}
constexpr uint8_t kIndexCount = 3;

struct DataLostCall {
  uint8_t cause;
  std::string context;
  bool operator==(const DataLostCall&) const = default;
  friend void PrintTo(const DataLostCall& call, std::ostream* out) {
    *out << int{call.cause} << " \"" << call.context << "\"";
  }
};

// Creates the table in `database` with `items` in slots 1, 2, ... (written through the record writes, so that
// the full-text index holds their words) and closes it.
void CreateStock(TZODAVEDatabaseManager& database, int32_t last_auto_inc_id, const std::vector<Item>& items,
                 TZODAVEIndexDefinitions indexes = Indexes()) {
  TZODAVECursor& creator = TZODAVECursor::Create(database);
  creator.SetTableName(kTable);
  creator.SetExclusive(true);
  std::vector<TZODAVEFieldDefinition> fields = Fields();
  creator.CreateTable(0, 1, 0, false, "", "", 1024, 512, last_auto_inc_id, nullptr, {}, {}, false, fields,
                      kIndexCount, indexes, /*leave_open=*/true);
  std::vector<uint8_t> record(static_cast<size_t>(creator.RecordSize()), 0);
  for (const Item& item : items) {
    creator.ClearRecord(record.data());
    std::array<uint8_t, kNameLength + 1> value{};
    PutLittleEndian<int32_t>(value.data(), item.id);
    creator.PutField(kID, record.data(), value.data());
    PutLittleEndian<int32_t>(value.data(), item.code);
    creator.PutField(kCode, record.data(), value.data());
    value.fill(0);
    std::memcpy(value.data(), item.name.data(), item.name.size());
    creator.PutField(kName, record.data(), value.data());
    creator.OpenBlob(kNotes, record.data(), kBlobOpenReadWrite, false, false);
    creator.PutBlob(kNotes, record.data(), 0, reinterpret_cast<const uint8_t*>(item.notes.data()),
                    static_cast<int32_t>(item.notes.size()), false);
    creator.AppendRecord(record.data());
    creator.FreeBlob(kNotes, record.data(), false, false);
  }
  creator.CloseCursor();
  creator.Destroy();
}

// What one AlterTable call is given besides the index definitions, and what it reported.
struct AlterRun {
  bool suppress_backups = false;
  const rtl::StringList* stop_words = nullptr;
  int32_t last_auto_inc_id = -1;
  std::function<void(bool& go_on, bool& stop_asking)> on_data_lost{};  // None: no OnDataLost handler.
  std::function<void()> on_progress{};
  std::vector<DataLostCall> calls{};
  std::string backup_file{};  // The cursor's index backup at the latest progress report.
  std::vector<uint16_t> progress{};
};

// AlterTable on a new exclusive cursor of `database` (destroyed afterwards) with the table's own fields and header
// values.
void AlterStock(TZODAVEDatabaseManager& database, TZODAVEIndexDefinitions& indexes, uint8_t index_count,
                AlterRun& run) {
  TZODAVECursor& cursor = TZODAVECursor::Create(database);
  struct DestroyAtEnd {
    TZODAVECursor& cursor;
    ~DestroyAtEnd() { cursor.Destroy(); }
  } destroy{cursor};
  cursor.SetTableName(kTable);
  cursor.SetExclusive(true);
  if (run.on_data_lost) {
    cursor.OnDataLost = [&run](uint8_t cause, std::string_view context, bool& go_on, bool& stop_asking) {
      run.calls.push_back({cause, std::string(context)});
      run.on_data_lost(go_on, stop_asking);
    };
  }
  cursor.OnProgress = [&run, &cursor](uint16_t percent) {
    run.progress.push_back(percent);
    run.backup_file = cursor.IndexBackupFileName();
    if (run.on_progress) run.on_progress();
  };
  std::vector<TZODAVEFieldDefinition> fields = Fields();
  cursor.AlterTable(0, 1, 0, false, "", "", 1024, 512, run.last_auto_inc_id, run.stop_words, {}, {}, fields,
                    index_count, indexes, run.suppress_backups, false, false);
}

// The table in the engine rig's database (its folder), closed between the steps of a test.
class StockTable {
 public:
  explicit StockTable(int32_t last_auto_inc_id = 0, const std::vector<Item>& items = kItems,
                      const TZODAVEIndexDefinitions& indexes = Indexes()) {
    CreateStock(*rig.database, last_auto_inc_id, items, indexes);
  }
  void Alter(TZODAVEIndexDefinitions& indexes, uint8_t index_count, AlterRun& run) {
    AlterStock(*rig.database, indexes, index_count, run);
  }

  // The files of the table: ".dat", ".idx", ".blb", ".ibk".
  std::string Path(std::string_view extension) const { return rig.Path(std::string(kTable) + std::string(extension)); }
  bool Exists(std::string_view extension) const { return std::filesystem::exists(Path(extension)); }
  std::string Bytes(std::string_view extension) const { return test_support::ReadFileBytes(Path(extension)); }
  std::array<std::string, 3> Files() const { return {Bytes(".dat"), Bytes(".idx"), Bytes(".blb")}; }
  void Snapshot(TableSnapshots& snapshots) const { snapshots.Take(Path(".dat"), Path(".idx")); }

  CursorRig rig;
};

// Which positions came out with IndexChanged set: "1 2" and the like, "31" for the full-text slot.
std::string ChangedPositions(const TZODAVEIndexDefinitions& indexes, uint8_t index_count) {
  std::string text;
  for (int pos = 0; pos < kIndexPositions; ++pos) {
    if ((pos <= index_count || pos == kTextIndexPos) && indexes[static_cast<size_t>(pos)].IndexChanged) {
      text += (text.empty() ? "" : " ") + std::to_string(pos);
    }
  }
  return text;
}

// For each snapshot one line: "<pos>:<record numbers in index order>" for every index position (31 too), then the
// data header's record count and free-chain head, the index file's free and unreachable pages and, per secondary
// position, "u" for a unique definition or "-"; "broken: <rule>" when the walker refuses the files.
constexpr std::string_view kSummary = R"(
for run, r, broken in idxwalk.walk_each(sys.argv[4:], 2):
    if broken:
        print("broken: " + broken)
        continue
    parts = ["%s:%s" % (p, "".join(" %d" % n for _, n in r["indexes"][p]))
             for p in sorted(r["indexes"], key=int)]
    h = idxwalk.tablefiles.read_data_file(run[0])["header"]
    parts.append("count=%d next_free=%d" % (h["RecordCount"], h["NextFreeRecord"]))
    parts.append("free_pages=%d unreachable=%d" % (len(r["free"]), r["unreachable"]))
    index = idxwalk.tablefiles.read_index_file(run[1])
    parts.append("".join("u" if d["KeyUnique"] else "-" for d in index["indexes"][1:index["header"]["IndexCount"] + 1]))
    print(" | ".join(parts))
)";

// ----- A unique index over duplicates -----

TEST(AlterIndexRebuild, UniqueIndexOverDuplicatesDropsTheSecondRecordOrStops) {
  enum class Handler { kNone, kGoOn, kStopAsking, kStop, kGoOnThenStop };
  struct Row {
    const char* name;
    Handler handler;
    bool suppress_backups;
    std::vector<DataLostCall> calls;
    std::vector<uint16_t> progress;
    int32_t data_buffers = 0;  // Above 0: the data cache's size in records.
  };
  const DataLostCall violation{1, "ByCode"};
  const std::vector<uint16_t> all_steps{16, 33, 50, 66, 83, 100};
  const Row rows[] = {
      {"no handler", Handler::kNone, false, {}, all_steps},
      {"handler goes on", Handler::kGoOn, true, {violation, violation}, all_steps},
      {"handler stops asking", Handler::kStopAsking, false, {violation}, all_steps},
      // The walk ends at slot 3; 100 closes the reports.
      {"handler stops", Handler::kStop, false, {violation}, {16, 33, 50, 100}},
      // Slot 3 is given up, then the walk stops at slot 5: with a cache of one record the walk writes the data
      // file while it reads on, and a record dropped at once would stay dropped under the restored index.
      {"handler goes on, then stops", Handler::kGoOnThenStop, false, {violation, violation}, {16, 33, 50, 66, 83, 100},
       1},
  };
  // Position 1 becomes case-insensitive, position 2 unique, position 4 is new; position 3 and the full-text slot
  // stay. Slots 3 and 5 leave every index (also 3 and 31, which hold their keys, while 1 and 2 never got them).
  const std::string dropped =
      "0: 1 2 4 6 | 1: 2 4 6 1 | 2: 1 2 4 6 | 3: 1 2 4 6 | 4: 1 6 4 2 | 31: 2 4 1 6 1 2 4 6 | count=4 next_free=5 | "
      "free_pages=0 unreachable=0 | -u--";
  TableSnapshots snapshots;
  std::vector<std::string> expected;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StockTable table;
    const std::array<std::string, 3> before = table.Files();
    table.rig.session.progress_percent = 5;
    // A cache of two index pages: the rebuild writes pages (and grows the file) while it runs.
    table.rig.engine.Settings().MaxIndexBufferCount = 2;
    if (row.data_buffers > 0) table.rig.engine.Settings().MaxDataBufferCount = row.data_buffers;
    AlterRun run{.suppress_backups = row.suppress_backups};
    if (row.handler != Handler::kNone) {
      run.on_data_lost = [&](bool& go_on, bool& stop_asking) {
        // The call is counted before the handler runs.
        go_on = row.handler == Handler::kGoOnThenStop ? run.calls.size() < 2 : row.handler != Handler::kStop;
        stop_asking = row.handler == Handler::kStopAsking;
      };
    }
    TZODAVEIndexDefinitions indexes = Indexes();
    indexes[1].KeyCaseInsensitive = true;
    indexes[2].KeyUnique = true;
    indexes[4] = Index("ByNameDown", {kName});
    indexes[4].KeyDescendingFields[0] = true;
    table.Alter(indexes, kIndexCount + 1, run);
    EXPECT_EQ(run.calls, row.calls);
    EXPECT_EQ(run.progress, row.progress);
    if (row.handler == Handler::kStop || row.handler == Handler::kGoOnThenStop) {
      // Abandoned: every file as it was, and no backup left.
      EXPECT_EQ(table.Files(), before);
      EXPECT_FALSE(table.Exists(".ibk"));
      continue;
    }
    EXPECT_EQ(ChangedPositions(indexes, kIndexCount + 1), "1 2 4");
    // The backup is the index file as it was before, beside the table unless suppressed.
    EXPECT_EQ(table.Exists(".ibk"), !row.suppress_backups);
    if (!row.suppress_backups) {
      EXPECT_EQ(table.Bytes(".ibk"), before[1]);
    }
    // Only the indexes and the dropped slots changed: the memos are where they were.
    EXPECT_EQ(table.Bytes(".blb").size(), before[2].size());
    table.Snapshot(snapshots);
    expected.push_back(dropped);
  }
  EXPECT_EQ(snapshots.Walk(kSummary), expected);
}

// ----- Fewer indexes -----

TEST(AlterIndexRebuild, SurplusPositionsAreDeletedAndTheRestComparedAtTheirNewPositions) {
  struct Row {
    const char* name;
    std::vector<size_t> kept;  // The created definitions that stay, in their new order from position 1.
    std::string changed;
    std::string position_2;  // Position 2's entries afterwards.
  };
  const Row rows[] = {
      // ByCodeName goes: nothing is rebuilt.
      {"the last one dropped", {1, 2}, "", "2: 1 5 2 3 4 6"},
      // ByCode goes: ByCodeName moves down to position 2 and is built there; position 3's tree is freed.
      {"the middle one dropped", {1, 3}, "2", "2: 5 1 2 3 4 6"},
  };
  TableSnapshots snapshots;
  std::vector<std::string> expected;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StockTable table;
    const TZODAVEIndexDefinitions created = Indexes();
    TZODAVEIndexDefinitions indexes = created;
    for (size_t i = 0; i < row.kept.size(); ++i) indexes[i + 1] = created[row.kept[i]];
    indexes[3] = {};
    AlterRun run;
    table.Alter(indexes, 2, run);
    EXPECT_EQ(ChangedPositions(indexes, 2), row.changed);
    table.Snapshot(snapshots);
    // Every freed page is on the free chain, none lost.
    expected.push_back("0: 1 2 3 4 5 6 | 1: 2 4 5 6 1 3 | " + row.position_2 +
                       " | 31: 2 3 5 4 1 5 6 1 3 2 4 6 | count=6 next_free=0 | free_pages=1 unreachable=0 | --");
  }
  EXPECT_EQ(snapshots.Walk(kSummary), expected);
}

// ----- The primary index -----

TEST(AlterIndexRebuild, APrimaryIndexTakesThePlaceOfTheAutomaticOneAndBack) {
  struct Row {
    const char* name;
    bool defined_before;  // The table is created with ByID as its primary index, else with the automatic one.
    std::string primary;  // Position 0's entries afterwards.
  };
  // The items' RecordIDs are 1 to 6 in slot order, their IDs 1 to 6 as well; ByID over descending IDs tells the
  // two apart.
  const Row rows[] = {{"automatic to defined", false, "0: 6 5 4 3 2 1"},
                      {"defined to automatic", true, "0: 1 2 3 4 5 6"}};
  TableSnapshots snapshots;
  std::vector<std::string> expected;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TZODAVEIndexDefinitions defined = Indexes();
    defined[kPrimaryIndexPos].KeyDescendingFields[0] = true;
    TZODAVEIndexDefinitions automatic = Indexes();
    automatic[kPrimaryIndexPos] = {};
    StockTable table(0, kItems, row.defined_before ? defined : automatic);
    TZODAVEIndexDefinitions indexes = row.defined_before ? automatic : defined;
    AlterRun run;
    table.Alter(indexes, kIndexCount, run);
    EXPECT_EQ(ChangedPositions(indexes, kIndexCount), "0");
    table.Snapshot(snapshots);
    // The replaced tree's page is on the free chain or reused, never left unreachable.
    expected.push_back(row.primary + " | 1: 2 4 5 6 1 3 | 2: 1 5 2 3 4 6 | 3: 5 1 2 3 4 6 | 31: 2 3 5 4 1 5 6 1 3 2 4 6 | "
                       "count=6 next_free=0 | free_pages=0 unreachable=0 | ---");
  }
  EXPECT_EQ(snapshots.Walk(kSummary), expected);
}

// ----- Only the full-text parameters change -----

// Over two snapshots (before, after): per position other than 31 whose tree the first holds, "<pos> same" when the
// second has the same pages with the same bytes, else "<pos> differs"; then the full-text entries of the second
// ("WORD@record" in index order), its stop words, and whether its walk is sound.
constexpr std::string_view kTextOnly = R"(
import tablefiles
files = sys.argv[4:]
before, after = idxwalk.walk_table(files[0], files[1]), idxwalk.walk_table(files[2], files[3])
raw = [tablefiles.read_index_file(files[1]), tablefiles.read_index_file(files[3])]
size = tablefiles.read_data_file(files[0])["header"]["IndexPageSize"]
def page_bytes(which, number):
    start = tablefiles.INDEX_AREA_SIZE + (number - 1) * size
    return raw[which]["bytes"][start:start + size]
for pos in sorted((p for p in before["trees"] if p != "31"), key=int):
    pages = [page["number"] for level in before["trees"][pos] for page in level]
    again = [page["number"] for level in after["trees"].get(pos, []) for page in level]
    same = pages == again and all(page_bytes(0, n) == page_bytes(1, n) for n in pages)
    print("%s %s" % (pos, "same" if same else "differs"))
print(" ".join("%s@%d" % (bytes.fromhex(key)[3:64].rstrip(b"\0").decode(), n) for key, n in after["indexes"]["31"]))
print(" ".join(w.decode() for w in tablefiles.read_text_params(raw[1], size)["words"]))
)";

TEST(AlterIndexRebuild, NewStopWordsRebuildTheFullTextIndexAlone) {
  StockTable table;
  const std::array<std::string, 3> before = table.Files();
  TableSnapshots snapshots;
  table.Snapshot(snapshots);
  rtl::StringList stop_words;
  stop_words.Add("green");
  stop_words.Add("sour");
  AlterRun run{.stop_words = &stop_words};
  TZODAVEIndexDefinitions indexes = Indexes();
  table.Alter(indexes, kIndexCount, run);
  EXPECT_EQ(ChangedPositions(indexes, kIndexCount), "31");
  EXPECT_TRUE(run.calls.empty());
  // Records and memos are not rewritten.
  EXPECT_EQ(table.Bytes(".blb"), before[2]);
  EXPECT_EQ(table.Bytes(".ibk"), before[1]);
  table.Snapshot(snapshots);
  EXPECT_EQ(snapshots.Walk(kTextOnly),
            (std::vector<std::string>{
                "0 same", "1 same", "2 same", "3 same",
                "APPLE@2 BLUE@3 BROWN@5 FIG@4 KIWI@5 LIME@6 PEAR@1 PLUM@3 RED@2 RIPE@4", "green sour"}));
}

// ----- A record the rebuild cannot read -----

TEST(AlterIndexRebuild, AnUnreadableMemoAsksAboutAnUnknownLossAndKeepsTheRecord) {
  enum class Handler { kNone, kGoOn, kStop };
  struct Row {
    const char* name;
    Handler handler;
    std::vector<DataLostCall> calls;
  };
  const Row rows[] = {{"no handler", Handler::kNone, {}},
                      {"handler goes on", Handler::kGoOn, {{0, ""}}},
                      {"handler stops", Handler::kStop, {{0, ""}}}};
  // One table per row; in each, the memo of slot 3 points past the end of the BLOB file.
  std::vector<std::unique_ptr<StockTable>> tables;
  std::vector<std::string> args{engine_testing::EngineToolsFolder()};
  for (size_t i = 0; i < std::size(rows); ++i) {
    tables.push_back(std::make_unique<StockTable>());
    args.push_back(tables.back()->Path(""));
  }
  ASSERT_TRUE(test_support::PythonSucceeded(test_support::RunPython(
      {.script = "import sys\nsys.path.insert(0, sys.argv[1])\nimport damage_tables\n"
                 "for table in sys.argv[2:]:\n"
                 "    damage_tables.blob_offset_beyond_file(table, 3, 4)\n",
       .args = args})));
  TableSnapshots snapshots;
  std::vector<std::string> expected;
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.name);
    StockTable& table = *tables[i];
    const std::array<std::string, 3> before = table.Files();
    rtl::StringList stop_words;
    stop_words.Add("green");
    AlterRun run{.stop_words = &stop_words};
    if (row.handler != Handler::kNone) {
      run.on_data_lost = [&](bool& go_on, bool&) { go_on = row.handler == Handler::kGoOn; };
    }
    TZODAVEIndexDefinitions indexes = Indexes();
    table.Alter(indexes, kIndexCount, run);
    EXPECT_EQ(run.calls, row.calls);
    if (row.handler == Handler::kStop) {
      EXPECT_EQ(table.Files(), before);
      continue;
    }
    // The record stays in every index; only its words are missing.
    table.Snapshot(snapshots);
    expected.push_back(
        "0: 1 2 3 4 5 6 | 1: 2 4 5 6 1 3 | 2: 1 5 2 3 4 6 | 3: 5 1 2 3 4 6 | 31: 2 5 4 5 6 1 2 4 6 | "
        "count=6 next_free=0 | free_pages=0 unreachable=0 | ---");
  }
  EXPECT_EQ(snapshots.Walk(kSummary), expected);
}

// ----- LastAutoIncID -----

TEST(AlterIndexRebuild, StoresTheGivenLastAutoIncIDEvenWhenLower) {
  struct Row {
    int32_t given;
    int32_t stored;
  };
  // The table starts at 10.
  const Row rows[] = {{-1, 10}, {3, 3}, {10, 10}, {50, 50}};
  // Distinct codes: making ByCode unique drops nothing.
  const std::vector<Item> items = {kItems[0], kItems[1], kItems[3], kItems[5]};
  TableSnapshots snapshots;
  std::vector<std::string> expected;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.given);
    StockTable table(/*last_auto_inc_id=*/10, items);
    AlterRun run{.last_auto_inc_id = row.given};
    TZODAVEIndexDefinitions indexes = Indexes();
    indexes[2].KeyUnique = true;
    table.Alter(indexes, kIndexCount, run);
    // The index rebuild was the way taken.
    EXPECT_EQ(ChangedPositions(indexes, kIndexCount), "2");
    table.Snapshot(snapshots);
    expected.push_back("LastAutoIncID " + std::to_string(row.stored) + " records 4 -u-");
  }
  EXPECT_EQ(snapshots.Walk(R"(
for run, r, broken in idxwalk.walk_each(sys.argv[4:], 2):
    h = idxwalk.tablefiles.read_data_file(run[0])["header"]
    index = idxwalk.tablefiles.read_index_file(run[1])
    print("LastAutoIncID %d records %d %s" % (h["LastAutoIncID"], len(r["indexes"]["2"]) if r else -1,
          "".join("u" if d["KeyUnique"] else "-" for d in index["indexes"][1:4])))
)"),
            expected);
}

// ----- Where the index backup goes, and that it is on disk before the rebuild -----

TEST(AlterIndexRebuild, TheIndexBackupEndsBesideTheTableUnlessSuppressedOrInMemory) {
  struct Row {
    const char* name;
    bool in_memory;
    bool suppress;
  };
  const Row rows[] = {{"on disk", false, false}, {"on disk, suppressed", false, true}, {"in memory", true, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TZODAVEPosixOSLayer posix;
    TZODAVEEngineManager engine{posix};
    engine.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
    test_support::TempDir tables{"orvelle-alter-tables"};
    test_support::TempDir private_folder{"orvelle-alter-private"};
    TZODAVESessionManager& session = engine.StartSession();
    session.SetPrivateDirectory(private_folder.path());
    TZODAVEDatabaseManager& database =
        row.in_memory ? session.OpenDatabase("Memory", "", false) : session.OpenDatabase("shop", tables.path(), false);
    CreateStock(database, 0, kItems);
    // Where the backup lies while the rebuild runs (the session's private folder, or the in-memory database of
    // temporary tables, under a name of this process and rebuild), and where it would stay beside the table.
    const std::string working = (row.in_memory ? std::string("Temp/stock~") : private_folder / "stock~") +
                                std::to_string(::getpid()) + "-";
    const std::string beside = row.in_memory ? "stock.ibk" : tables / "stock.ibk";
    auto exists = [&](const std::string& path) {
      TZODAVEEngineFile file(engine);
      file.SetFileName(path);
      file.SetInMemory(row.in_memory);
      return file.Exists();
    };
    const std::string index_before = row.in_memory ? "" : test_support::ReadFileBytes(tables / "stock.idx");
    std::vector<bool> backup_working;
    AlterRun run{.suppress_backups = row.suppress};
    std::string seen;
    run.on_progress = [&] {
      seen = run.backup_file;
      backup_working.push_back(seen.starts_with(working) && seen.ends_with(".ibk") && exists(seen));
    };
    TZODAVEIndexDefinitions indexes = Indexes();
    indexes[1].KeyCaseInsensitive = true;
    AlterStock(database, indexes, kIndexCount, run);
    EXPECT_EQ(ChangedPositions(indexes, kIndexCount), "1");
    ASSERT_FALSE(backup_working.empty());
    EXPECT_EQ(backup_working, std::vector<bool>(backup_working.size(), true));
    EXPECT_FALSE(exists(seen));
    const bool kept = !row.suppress && !row.in_memory;
    EXPECT_EQ(exists(beside), kept);
    if (kept) {
      EXPECT_EQ(test_support::ReadFileBytes(beside), index_before);
    }
    session.CloseDatabase(database);
    engine.CloseSession(session);
  }
}

TEST(AlterIndexRebuild, TheIndexBackupSurvivesACrashDuringTheRebuild) {
  StockTable table;
  const std::array<std::string, 3> before = table.Files();
  TableSnapshots snapshots;
  table.Snapshot(snapshots);
  // The machine stops at the first write after the rebuild has begun: nothing written from then on reaches the
  // disk, and whatever was not synced is lost.
  AlterRun run;
  run.on_progress = [&] {
    if (run.progress.size() == 1) table.rig.fault.SetStopPoint(1, TZODAVEStopMode::kBeforeWrite);
  };
  TZODAVEIndexDefinitions indexes = Indexes();
  indexes[1].KeyCaseInsensitive = true;
  EXPECT_NE(engine_testing::EngineErrorOf([&] { table.Alter(indexes, kIndexCount, run); }), 0);
  ASSERT_TRUE(table.rig.fault.Stopped());
  table.rig.fault.DropUnsyncedData();
  // The backup is the whole index file as it was, and it serves the table's records as their index (the data
  // file as the table had it: the test's table was never synced).
  ASSERT_TRUE(table.Exists(".ibk"));
  EXPECT_EQ(table.Bytes(".ibk"), before[1]);
  const test_support::TempDir copies{"orvelle-alter-crash"};
  test_support::WriteFileBytes(copies / "stock.dat", before[0]);
  snapshots.Take(copies / "stock.dat", table.Path(".ibk"));
  const std::vector<std::string> lines = snapshots.Walk(kSummary);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].find("broken"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1], lines[0]);
}

}  // namespace
}  // namespace orvelle::db
