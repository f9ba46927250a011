// Adding, deleting and inspecting indexes. Trees and free chains are checked with the independent index walker
// (tests/tools/idxwalk.py) on the flushed files; the index backup of a build with tablefiles.py's byte comparison.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/damaged_copies.h"
#include "db/engine/cursor/tests/index_walk.h"
#include "db/engine/cursor/tests/record_steps_fake.h"
#include "db/engine/cursor/tests/record_writer.h"
#include "db/engine/cursor/tests/tree_builder.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/files/engine_file.h"
#include "db/engine/session/session_manager.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/python_oracle.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db {
namespace {

using engine_testing::CursorRig;
using engine_testing::EngineErrorOf;
using engine_testing::Field;
using engine_testing::Index;
using engine_testing::RecordWriter;
using IndexBuildBytes = std::vector<uint8_t>;

// For each snapshot (data and index file) one line of parts joined by " | ": per index position (not the full-text
// one) "<pos>:" and the record numbers of its entries in index order; the pages of each tree; the data header's
// record count and free-chain head; the index file's free and unreachable page counts. A snapshot the walker
// refuses gives "broken: <rule>".
constexpr std::string_view kSummaries = R"(
for run, r, broken in idxwalk.walk_each(sys.argv[4:], 2):
    if broken:
        print("broken: " + broken)
        continue
    positions = sorted((p for p in r["indexes"] if p != "31"), key=int)
    parts = ["%s:%s" % (p, "".join(" %d" % n for _, n in r["indexes"][p])) for p in positions]
    parts.append("pages" + "".join(" %s=%d" % (p, sum(len(level) for level in r["trees"][p])) for p in positions))
    h = idxwalk.tablefiles.read_data_file(run[0])["header"]
    parts.append("count=%d next_free=%d" % (h["RecordCount"], h["NextFreeRecord"]))
    parts.append("free_pages=%d unreachable=%d" % (len(r["free"]), r["unreachable"]))
    print(" | ".join(parts))
)";

// For each snapshot, the pages of its index file's free chain followed without the walker's tree checks (a damaged
// tree stays damaged): "chain <n> distinct <d>" (a chain that comes back to a page, or leaves the file, stops
// there).
constexpr std::string_view kFreeChains = R"(
import tablefiles
files = sys.argv[4:]
for i in range(0, len(files), 2):
    index = tablefiles.read_index_file(files[i + 1])
    page_size = tablefiles.read_data_file(files[i])["header"]["IndexPageSize"]
    pages = tablefiles.page_count(index, page_size)
    number, seen, chain = index["header"]["NextFreePage"], set(), 0
    while number != 0 and chain <= pages:
        chain += 1
        if number in seen or not 1 <= number <= pages:
            break
        seen.add(number)
        number = tablefiles.read_page(index, page_size, number)[0]["RightNumber"]
    print("chain %d distinct %d" % (chain, len(seen)))
)";

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = line.find(" | ", start);
    parts.push_back(line.substr(start, end - start));
    if (end == std::string::npos) return parts;
    start = end + 3;
  }
}

// A table "items" (ID integer, Name string) in its own rig, open exclusively.
struct ItemTable {
  CursorRig rig;
  TZODAVECursor* cursor = nullptr;

  // secondary: definitions for slots 1 ..; primary: a defined primary index, else the automatic one.
  explicit ItemTable(uint16_t name_length = 20, const std::vector<TZODAVEIndexDefinition>& secondary = {},
                     const TZODAVEIndexDefinition* primary = nullptr, int32_t page_size = 1024,
                     std::string_view table = "items") {
    TZODAVECursor& creator = rig.Cursor(table);
    creator.SetExclusive(true);
    std::vector<TZODAVEFieldDefinition> fields{Field(1, "ID", kDataTypeInteger),
                                               Field(2, "Name", kDataTypeString, name_length)};
    TZODAVEIndexDefinitions indexes{};
    if (primary != nullptr) indexes[0] = *primary;
    for (size_t i = 0; i < secondary.size(); ++i) indexes[i + 1] = secondary[i];
    creator.CreateTable(0, 1, 0, false, "", "", page_size, 512, 0, nullptr, {}, {}, false, fields,
                        static_cast<uint8_t>(secondary.size()), indexes, false);
    creator.Destroy();
    cursor = &rig.Cursor(table);
    cursor->SetExclusive(true);
    cursor->OpenCursor();
    name_ = std::string(table);
  }
  // Writes a record: its number.
  int32_t Add(int32_t id, const std::string& name) {
    RecordWriter writer(*cursor);
    IndexBuildBytes record = writer.NewRecord();
    cursor->PutField(1, record.data(), reinterpret_cast<const uint8_t*>(&id));
    std::string value = name;
    value.resize(cursor->GetFieldDefinition(2).DataSize, '\0');
    cursor->PutField(2, record.data(), reinterpret_cast<const uint8_t*>(value.data()));
    return writer.Write(record);
  }
  void Flush() { cursor->FlushBuffers(true, false, false, false, false); }
  std::string DataPath() const { return rig.Path(name_ + ".dat"); }
  std::string IndexPath() const { return rig.Path(name_ + ".idx"); }
  // Flushes and keeps a copy of both files in `snapshots`.
  void Snapshot(engine_testing::TableSnapshots& snapshots) {
    Flush();
    snapshots.Take(DataPath(), IndexPath());
  }

 private:
  std::string name_;
};

// The records the unique-index tests start from: names repeat at records 3 and 5.
void AddDuplicates(ItemTable& table) {
  const char* names[] = {"Ann", "Bob", "Ann", "Cid", "Bob", "Dan"};
  for (int32_t i = 0; i < 6; ++i) ASSERT_EQ(table.Add(i + 1, names[i]), i + 1);
}

// The results of the two space statistics.
struct SpaceStats {
  int32_t internal_count = -1;
  int64_t internal_space = -1;
  int32_t external_count = -1;
  int64_t external_space = -1;
  int64_t key_count = -1;
};

SpaceStats FreeSpace(TZODAVECursor& cursor, uint8_t pos) {
  SpaceStats s;
  cursor.GetIndexFreeSpaceStats(pos, s.internal_count, s.internal_space, s.external_count, s.external_space);
  return s;
}

SpaceStats UsedSpace(TZODAVECursor& cursor, uint8_t pos) {
  SpaceStats s;
  cursor.GetIndexSpaceStats(pos, s.internal_count, s.internal_space, s.external_count, s.external_space, s.key_count);
  return s;
}

struct DataLostCall {
  uint8_t cause;
  std::string context;
  bool operator==(const DataLostCall&) const = default;
};

// ----- Building a unique index over duplicate keys -----

TEST(IndexBuild, UniqueIndexOverDuplicatesDropsOrStops) {
  enum class Handler { kNone, kContinue, kStop, kStopAsking };
  struct Row {
    const char* name;
    bool primary;   // AddPrimaryIndex (the table also has a secondary index on ID).
    bool suppress;  // SuppressKeyViolation.
    Handler handler;
    std::vector<DataLostCall> calls;
    std::string summary;  // Empty: the table is byte for byte as before.
  };
  // Records 3 and 5 are in no index, their slots head the free chain, and each index holds the other four.
  const std::string dropped = "0: 1 2 4 6 | 1: 1 2 4 6 | pages 0=1 1=1 | count=4 next_free=5 | ";
  // The automatic index a new primary index replaces is left unreachable (space only), nothing else.
  const std::string secondary = dropped + "free_pages=0 unreachable=0";
  const std::string primary = dropped + "free_pages=0 unreachable=1";
  const DataLostCall violation{1, "ByName"};
  const Row rows[] = {
      {"suppressed", false, true, Handler::kNone, {}, secondary},
      {"no handler", false, false, Handler::kNone, {}, secondary},
      {"handler lets it go on", false, false, Handler::kContinue, {violation, violation}, secondary},
      {"handler stops asking", false, false, Handler::kStopAsking, {violation}, secondary},
      {"handler stops the build", false, false, Handler::kStop, {violation}, {}},
      {"new primary index, no handler", true, false, Handler::kNone, {}, primary},
      {"new primary index, handler", true, false, Handler::kContinue, {{1, "Primary"}, {1, "Primary"}}, primary},
      {"new primary index, stopped", true, false, Handler::kStop, {{1, "Primary"}}, {}},
  };
  engine_testing::TableSnapshots snapshots;
  std::vector<std::string> expected;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // With a new primary index the secondary index on ID exists first and keeps the record order by ID.
    ItemTable table(20, row.primary ? std::vector{Index("ByID", {1}, true)} : std::vector<TZODAVEIndexDefinition>{});
    AddDuplicates(table);
    table.Flush();
    const std::string data_before = test_support::ReadFileBytes(table.DataPath());
    const std::string index_before = test_support::ReadFileBytes(table.IndexPath());
    // The dropped records' BLOB data and words go through the table's steps (a recording fake here).
    engine_testing::RecordStepsFake steps;
    steps.InstallOn(*table.cursor);
    std::vector<DataLostCall> calls;
    if (row.handler != Handler::kNone) {
      table.cursor->OnDataLost = [&](uint8_t cause, std::string_view context, bool& go_on, bool& stop_asking) {
        calls.push_back({cause, std::string(context)});
        go_on = row.handler != Handler::kStop;
        if (row.handler == Handler::kStopAsking) stop_asking = true;
      };
    }
    TZODAVEIndexDefinition definition = row.primary ? Index("", {2}, true) : Index("ByName", {2}, true);
    if (row.primary) {
      table.cursor->AddPrimaryIndex(definition, row.suppress, false, false);
    } else {
      table.cursor->AddSecondaryIndex(definition, row.suppress, false, false);
    }
    EXPECT_EQ(calls, row.calls);
    std::vector<std::string> expected_steps;
    if (!row.summary.empty()) {
      for (const std::string number : {"3", "5"}) {
        for (const std::string& step :
             {"DeleteAllBlobs " + number, "DeleteRecordTextKeys " + number, "UpdateBlobSignatures " + number + " physical",
              std::string("WriteAllBlobs"), "UpdateBlobBlocks " + number + " physical", std::string("FreeAllBlobs")}) {
          expected_steps.push_back(step);
        }
      }
    }
    EXPECT_EQ(steps.calls, expected_steps);
    table.cursor->SetBlobSteps(nullptr);
    table.cursor->SetTextSteps(nullptr);
    if (row.summary.empty()) {
      // The index file came back from its backup, the dropped record's changes were discarded.
      EXPECT_EQ(test_support::ReadFileBytes(table.IndexPath()), index_before);
      EXPECT_EQ(table.cursor->TotalRecordCount(), 6);
      EXPECT_EQ(table.cursor->IndexCount(), row.primary ? 1 : 0);
      table.Flush();
      EXPECT_EQ(test_support::ReadFileBytes(table.IndexPath()), index_before);
      EXPECT_EQ(test_support::ReadFileBytes(table.DataPath()), data_before);
      continue;
    }
    EXPECT_EQ(table.cursor->TotalRecordCount(), 4);
    EXPECT_EQ(table.cursor->RecordCount(), 4);
    table.Snapshot(snapshots);
    expected.push_back(row.summary);
  }
  EXPECT_EQ(snapshots.Walk(kSummaries), expected);
}

TEST(IndexBuild, NonUniqueIndexKeepsDuplicatesAndReportsProgress) {
  ItemTable table;
  AddDuplicates(table);
  table.Add(7, "Eve");
  table.Add(8, "Fay");
  table.rig.session.progress_percent = 25;
  std::vector<uint16_t> progress;
  table.cursor->OnProgress = [&](uint16_t percent) { progress.push_back(percent); };
  TZODAVEIndexDefinition definition = Index("ByName", {2}, false);
  table.cursor->AddSecondaryIndex(definition, false, false, false);
  // Null indicator and 21 value bytes, and the RecordID suffix.
  EXPECT_EQ(definition.KeySize, 1 + 21 + 4);
  EXPECT_EQ(definition.KeyFieldCount, 1);
  // 8 records: 12, 25, 37, 50, 62, 75, 87, 100 percent, reported each 25 up.
  EXPECT_EQ(progress, (std::vector<uint16_t>{25, 50, 75, 100}));
  engine_testing::TableSnapshots snapshots;
  table.Snapshot(snapshots);
  const std::vector<std::string> lines = snapshots.Walk(kSummaries);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(Split(lines[0])[1], "1: 1 3 2 5 4 6 7 8");
  // Afterwards the cursor stands at the beginning of the index it had (the primary one).
  EXPECT_EQ(table.cursor->IndexPos(), kPrimaryIndexPos);
  EXPECT_TRUE(table.cursor->IsBOF());
}

TEST(IndexBuild, KeySizeOfANewIndex) {
  // Eight strings of 510 characters make 4,096 key bytes; the short fields make up the rest.
  std::vector<TZODAVEFieldDefinition> fields;
  for (uint16_t n = 1; n <= 8; ++n) fields.push_back(Field(n, "S" + std::to_string(n), kDataTypeString, 510));
  const uint16_t lengths[] = {8, 9, 4, 5};  // Key bytes 10, 11, 6, 7.
  for (uint16_t i = 0; i < 4; ++i) {
    fields.push_back(Field(static_cast<uint16_t>(9 + i), "T" + std::to_string(i), kDataTypeString, lengths[i]));
  }
  fields.push_back(Field(13, "P", kDataTypeString, 5000 / 15));  // 333 characters: 335 key bytes.
  struct Row {
    const char* name;
    std::vector<uint16_t> keys;
    bool unique;
    bool primary;
    int32_t page_size;
    uint16_t error;
    uint16_t key_size;
  };
  const std::vector<uint16_t> wide{1, 2, 3, 4, 5, 6, 7, 8};
  auto with = [&](uint16_t last) {
    std::vector<uint16_t> keys = wide;
    keys.push_back(last);
    return keys;
  };
  const Row rows[] = {
      {"unique, 4,106 bytes", with(9), true, false, 16384, 0, 4106},
      {"unique, 4,107 bytes", with(10), true, false, 16384, ZODAVE_INVALIDKEY, 0},
      {"primary, 4,107 bytes", with(10), true, true, 16384, ZODAVE_INVALIDKEY, 0},
      // The RecordID suffix counts: a key of 4,102 bytes becomes 4,106, one of 4,103 would exceed the key buffers.
      {"non-unique, 4,102 + 4 bytes", with(11), false, false, 16384, 0, 4106},
      {"non-unique, 4,103 + 4 bytes", with(12), false, false, 16384, ZODAVE_INVALIDKEY, 0},
      {"a third of the page buffer", {13, 1}, true, false, 1024, ZODAVE_INVALIDKEY, 0},
      {"just below a third of the page buffer", {13}, true, false, 1024, 0, 335},
      {"no key fields", {}, true, false, 1024, ZODAVE_INVALIDKEY, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CursorRig rig;
    {
      TZODAVECursor& creator = rig.Cursor("wide");
      creator.SetExclusive(true);
      std::vector<TZODAVEFieldDefinition> copy = fields;
      TZODAVEIndexDefinitions indexes{};
      creator.CreateTable(0, 1, 0, false, "", "", row.page_size, 512, 0, nullptr, {}, {}, false, copy, 0, indexes,
                          false);
      creator.Destroy();
    }
    TZODAVECursor& cursor = rig.Cursor("wide");
    cursor.SetExclusive(true);
    cursor.OpenCursor();
    TZODAVEIndexDefinition definition = Index(row.primary ? "" : "Wide", row.keys, row.unique);
    std::string index_name;
    const uint16_t error = EngineErrorOf([&] {
      try {
        if (row.primary) {
          cursor.AddPrimaryIndex(definition, false, false, false);
        } else {
          cursor.AddSecondaryIndex(definition, false, false, false);
        }
      } catch (const EZODAVEEngineError& e) {
        index_name = e.ErrorIndexName();
        throw;
      }
    });
    EXPECT_EQ(error, row.error);
    if (error != 0) {
      EXPECT_EQ(index_name, row.primary ? "Primary" : "Wide");
      EXPECT_EQ(cursor.IndexCount(), 0);
      EXPECT_TRUE(cursor.AutoPrimaryIndex());
    } else {
      EXPECT_EQ(definition.KeySize, row.key_size);
      EXPECT_EQ(cursor.GetIndexDefinition(1).KeySize, row.key_size);
    }
  }
}

// ----- Deleting indexes -----

TEST(IndexBuild, DeleteIndexFindsTheNameAndFreesEveryPage) {
  struct Row {
    const char* given;
    uint16_t error;
    std::string remaining;  // The secondary index left at position 1.
    const char* deleted;    // The pages part of the deleted index before the delete.
  };
  // ByName holds the records by name (record i is named by the i-th letter), ByID by ID descending.
  const Row rows[] = {
      {"By ID", ZODAVE_INVALIDINDEXNAME, {}, nullptr},
      {"Nope", ZODAVE_INVALIDINDEXNAME, {}, nullptr},
      {"  byname ", 0, "1: 12 11 10 9 8 7 6 5 4 3 2 1", " 1="},
      {"BYID", 0, "1: 1 2 3 4 5 6 7 8 9 10 11 12", " 2="},
  };
  engine_testing::TableSnapshots snapshots;
  std::vector<const Row*> deleted;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.given);
    TZODAVEIndexDefinition by_id = Index("ByID", {1}, true);
    by_id.KeyDescendingFields[0] = true;
    ItemTable table(238, {Index("ByName", {2}, true), by_id});
    for (int32_t i = 1; i <= 12; ++i) table.Add(i, std::string(1, static_cast<char>('A' + i - 1)) + "name");
    table.Flush();
    const std::string index_before = test_support::ReadFileBytes(table.IndexPath());
    if (row.error == 0) table.Snapshot(snapshots);
    EXPECT_EQ(EngineErrorOf([&] { table.cursor->DeleteIndex(row.given); }), row.error);
    if (row.error != 0) {
      table.Flush();
      EXPECT_EQ(test_support::ReadFileBytes(table.IndexPath()), index_before);
      continue;
    }
    EXPECT_EQ(table.cursor->IndexCount(), 1);
    EXPECT_EQ(table.cursor->IndexPos(), kPrimaryIndexPos);
    table.Snapshot(snapshots);
    deleted.push_back(&row);
  }
  const std::vector<std::string> lines = snapshots.Walk(kSummaries);
  ASSERT_EQ(lines.size(), 2 * deleted.size());
  for (size_t i = 0; i < deleted.size(); ++i) {
    SCOPED_TRACE(deleted[i]->given);
    const std::vector<std::string> before = Split(lines[2 * i]);
    const std::vector<std::string> after = Split(lines[2 * i + 1]);
    ASSERT_EQ(before.size(), 6u);
    ASSERT_EQ(after.size(), 5u);
    EXPECT_EQ(after[0], "0: 1 2 3 4 5 6 7 8 9 10 11 12");
    EXPECT_EQ(after[1], deleted[i]->remaining);
    // Every page of the deleted tree went to the free chain, none twice (the walker), none lost.
    std::string pages = before[3].substr(before[3].find(deleted[i]->deleted) + 3);
    pages = pages.substr(0, pages.find(' '));
    EXPECT_EQ(after[4], "free_pages=" + pages + " unreachable=0");
  }
}

TEST(IndexBuild, DeletingADefinedPrimaryIndexRebuildsTheRecordIDIndex) {
  struct Row {
    const char* name;
    bool all;  // DeleteAllIndexes, else DeleteIndex of the primary index by its empty name.
  };
  const Row rows[] = {{"DeleteIndex", false}, {"DeleteAllIndexes", true}};
  engine_testing::TableSnapshots snapshots;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TZODAVEIndexDefinition primary = Index("", {2}, true);
    ItemTable table(238, {Index("ByID", {1}, false)}, &primary);
    // Names in the reverse order of the records.
    for (int32_t i = 1; i <= 12; ++i) table.Add(i, std::string(1, static_cast<char>('Z' - i)) + "name");
    RecordWriter(*table.cursor).Delete(5);
    table.Snapshot(snapshots);
    if (row.all) {
      table.cursor->DeleteAllIndexes();
    } else {
      table.cursor->DeleteIndex("  ");
    }
    EXPECT_TRUE(table.cursor->AutoPrimaryIndex());
    EXPECT_EQ(table.cursor->IndexCount(), row.all ? 0 : 1);
    EXPECT_EQ(table.cursor->TotalRecordCount(), 11);
    // Navigation runs over the rebuilt index.
    int32_t seen = 0;
    table.cursor->SetToBegin();
    while (table.cursor->GetNextRecord(nullptr) == 0) ++seen;
    EXPECT_EQ(seen, 11);
    table.Snapshot(snapshots);
  }
  const std::vector<std::string> lines = snapshots.Walk(kSummaries);
  ASSERT_EQ(lines.size(), 4u);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(rows[i].name);
    const std::vector<std::string> before = Split(lines[2 * i]);
    const std::vector<std::string> after = Split(lines[2 * i + 1]);
    ASSERT_EQ(before.size(), 5u);
    ASSERT_EQ(after.size(), rows[i].all ? 4u : 5u);
    EXPECT_EQ(before[0], "0: 12 11 10 9 8 7 6 4 3 2 1");
    EXPECT_EQ(after[0], "0: 1 2 3 4 6 7 8 9 10 11 12");
    if (!rows[i].all) {
      EXPECT_EQ(after[1], before[1]);
    }
    // The new RecordID tree took its page from the free chain; every other page of the old trees is free.
    EXPECT_EQ(after.back().substr(after.back().find("unreachable")), "unreachable=0");
  }
}

// ----- Inspection -----

TEST(IndexBuild, DumpAndSpaceStatisticsOfATwoLevelIndex) {
  // Keys of 240 bytes (null indicator, 239 value bytes) on 1,024-byte pages: four entries per page.
  ItemTable table(238);
  const char* names[] = {"Ada", "Bob", "Cy", "Dee", "Eve"};
  for (int32_t i = 0; i < 5; ++i) table.Add(i + 1, names[i]);
  TZODAVEIndexDefinition definition = Index("ByName", {2}, true);
  table.cursor->AddSecondaryIndex(definition, false, false, false);
  const std::string rule(30, '=');
  auto page = [&](const std::string& heading, int32_t keys, const std::vector<std::pair<std::string, int>>& entries) {
    std::string text = "\r\n\r\n" + heading + "\r\n" + rule + "\r\nKey Count: " + std::to_string(keys) +
                       "\r\nTotal Page Size: 0\r\n" + rule + "\r\n";
    for (const auto& [key, number] : entries) {
      text += "\x01" + key + "\r\n\r\nRow/Page Pointer: " + std::to_string(number) + "\r\n\r\n";
    }
    return text;
  };
  // Page 1 holds the full-text parameters and page 2 the RecordID index; the first split left three keys on the
  // left leaf.
  const std::string golden = page("Root Page # 5", 2, {{"Ada", 3}, {"Dee", 4}}) +
                             page("External Page # 3", 3, {{"Ada", 1}, {"Bob", 2}, {"Cy", 3}}) +
                             page("External Page # 4", 2, {{"Dee", 4}, {"Eve", 5}});
  EXPECT_EQ(table.cursor->DumpIndex(1), golden);
  // The automatic primary index: one root leaf of five 5-byte RecordID keys, each cut at its first zero byte.
  const std::string primary = table.cursor->DumpIndex(0);
  EXPECT_EQ(primary.substr(0, 26), "\r\n\r\nRoot/External Page # 2");
  EXPECT_NE(primary.find("Key Count: 5\r\n"), std::string::npos);

  // By hand: page buffer 1,011 bytes; one upper page of 2 entries of 240 + 8 bytes, two leaves with 5 entries of
  // 240 + 4 bytes between them.
  SpaceStats stats = FreeSpace(*table.cursor, 1);
  EXPECT_EQ(stats.internal_count, 1);
  EXPECT_EQ(stats.internal_space, 1011 - 2 * 248);
  EXPECT_EQ(stats.external_count, 2);
  EXPECT_EQ(stats.external_space, 2 * 1011 - 5 * 244);
  stats = UsedSpace(*table.cursor, 1);
  EXPECT_EQ(stats.internal_count, 1);
  EXPECT_EQ(stats.internal_space, 2 * 248);
  EXPECT_EQ(stats.external_count, 2);
  EXPECT_EQ(stats.external_space, 5 * 244);
  EXPECT_EQ(stats.key_count, 5);
  // An empty index, and a position that holds none.
  TZODAVEIndexDefinition empty_name = Index("Other", {1}, true);
  ItemTable empty;
  empty.cursor->AddSecondaryIndex(empty_name, false, false, false);
  EXPECT_EQ(empty.cursor->DumpIndex(1), "");
  stats = UsedSpace(*empty.cursor, 1);
  EXPECT_EQ(stats.internal_count + stats.external_count + stats.key_count, 0);
  EXPECT_EQ(EngineErrorOf([&] { empty.cursor->DumpIndex(2); }), ZODAVE_OUTOFRANGE);
  EXPECT_EQ(EngineErrorOf([&] { UsedSpace(*empty.cursor, 2); }), ZODAVE_OUTOFRANGE);
  EXPECT_EQ(EngineErrorOf([&] { FreeSpace(*empty.cursor, 2); }), ZODAVE_OUTOFRANGE);
}

// ----- A missing index file -----

TEST(IndexBuild, TableWithoutItsIndexFileReopensWithARebuiltPrimaryIndex) {
  engine_testing::TableSnapshots snapshots;
  for (const bool exclusive : {true, false}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    ItemTable table(20, {Index("ByName", {2}, true)});
    for (int32_t i = 1; i <= 7; ++i) table.Add(100 + i, "n" + std::to_string(i));
    RecordWriter(*table.cursor).Delete(3);
    RecordWriter(*table.cursor).Delete(6);
    table.cursor->CloseCursor();
    ASSERT_TRUE(std::filesystem::remove(table.IndexPath()));
    table.cursor->SetExclusive(exclusive);
    table.cursor->OpenCursor();
    EXPECT_EQ(table.cursor->TotalRecordCount(), 5);
    EXPECT_EQ(table.cursor->RecordCount(), 5);
    // The open flushed the rebuilt index: the walker reads the files as they are.
    snapshots.Take(table.DataPath(), table.IndexPath());
    std::vector<int32_t> ids;
    IndexBuildBytes record(static_cast<size_t>(table.cursor->RecordSize()));
    while (table.cursor->GetNextRecord(record.data()) == 0) {
      int32_t id = 0;
      bool blank = true;
      table.cursor->GetField(1, record.data(), blank, reinterpret_cast<uint8_t*>(&id));
      ids.push_back(id);
    }
    EXPECT_EQ(ids, (std::vector<int32_t>{101, 102, 104, 105, 107}));
  }
  const std::string rebuilt = "0: 1 2 4 5 7 | pages 0=1 | count=5 next_free=6 | free_pages=0 unreachable=0";
  EXPECT_EQ(snapshots.Walk(kSummaries), (std::vector<std::string>{rebuilt, rebuilt}));
}

// ----- Damaged trees -----

TEST(IndexBuild, DamagedTreesEndWithIndexCorruptOrACutDumpAndNeverFreeAPageTwice) {
  CursorRig rig;
  const TZODAVEIndexDefinition primary = Index("", {1}, true);
  std::string sound_dump;
  {
    TZODAVECursor& creator = rig.Cursor("orders");
    creator.SetExclusive(true);
    std::vector<TZODAVEFieldDefinition> fields{Field(1, "ID", kDataTypeInteger)};
    TZODAVEIndexDefinitions indexes{};
    indexes[0] = primary;
    creator.CreateTable(0, 1, 0, false, "", "", 1024, 512, 0, nullptr, {}, {}, false, fields, 0, indexes, false);
    creator.Destroy();
    TZODAVECursor& cursor = rig.Cursor("orders");
    cursor.SetExclusive(true);
    cursor.OpenCursor();
    // Eight records laid out as root -> two upper pages -> four leaves of two keys.
    std::vector<engine_testing::BuiltEntry> entries;
    IndexBuildBytes record(static_cast<size_t>(cursor.RecordSize()));
    for (int32_t id = 10; id <= 80; id += 10) {
      std::fill(record.begin(), record.end(), uint8_t{0});
      cursor.PutField(1, record.data(), reinterpret_cast<const uint8_t*>(&id));
      TZODAVERecord* slot = cursor.AllocateRecord();
      const int32_t number = slot->Number();
      std::memcpy(slot->Buffer(), record.data(), record.size());
      slot->SetStatus(kRecordActive);
      slot->SetID(number);
      slot->SetIsDirty(true);
      cursor.PutRecord(slot);
      cursor.IncRecordCount();
      IndexBuildBytes key(kMaxKeySize, 0);
      cursor.GetKeyValues(record.data(), key.data());
      entries.push_back({key, number, 1});
    }
    engine_testing::BuildTree(cursor, entries, 2);
    cursor.FlushBuffers(true, false, true, true, false);
    sound_dump = cursor.DumpIndex(0);
    cursor.CloseCursor();
    cursor.Destroy();
  }
  // Every damaged copy in one run: the damage script (on standard input) once per damage, its copy renamed to
  // damaged<i>.
  std::vector<std::string> args{engine_testing::EngineToolsFolder(), rig.dir.path()};
  std::string oks;
  for (const char* damage : engine_testing::kIndexDamages) {
    args.emplace_back(damage);
    oks += "ok\n";
  }
  ASSERT_EQ(test_support::PythonOutput(R"(import os, sys
tools, folder, damages = sys.argv[1], sys.argv[2], sys.argv[3:]
script = sys.stdin.read()
for i, damage in enumerate(damages):
    sys.argv = [sys.argv[0], tools, folder, damage]
    exec(script, {"__name__": "damage"})
    for extension in (".dat", ".idx"):
        os.replace(os.path.join(folder, "damaged" + extension), os.path.join(folder, "damaged%d%s" % (i, extension)))
)",
                                       engine_testing::kDamageScript, args),
            oks);
  engine_testing::TableSnapshots snapshots;
  std::vector<std::string> expected;
  for (size_t d = 0; d < std::size(engine_testing::kIndexDamages); ++d) {
    const char* damage = engine_testing::kIndexDamages[d];
    SCOPED_TRACE(damage);
    const std::string name = "damaged" + std::to_string(d);
    const std::string data_path = rig.Path(name + ".dat");
    const std::string index_path = rig.Path(name + ".idx");
    TZODAVECursor& cursor = rig.Cursor(name);
    cursor.SetExclusive(true);
    cursor.SetRepairing(true);
    cursor.OpenCursor();
    // The dump leaves damaged pages out: never longer than the sound one, no page twice.
    std::string dump;
    EXPECT_EQ(EngineErrorOf([&] { dump = cursor.DumpIndex(0); }), 0);
    EXPECT_LE(dump.size(), sound_dump.size());
    for (int32_t number = 1; number <= 8; ++number) {
      const std::string heading = " Page # " + std::to_string(number) + "\r\n";
      const size_t first = dump.find(heading);
      if (first != std::string::npos) {
        EXPECT_EQ(dump.find(heading, first + 1), std::string::npos) << number;
      }
    }
    // The child links are what the statistics and the delete follow: only a damage of the leaves' sibling links
    // leaves them a sound tree.
    const bool links_sound = std::string(damage) == "leaf sibling loop";
    EXPECT_EQ(EngineErrorOf([&] { UsedSpace(cursor, 0); }), links_sound ? 0 : ZODAVE_INDEXCORRUPT);
    EXPECT_EQ(EngineErrorOf([&] { FreeSpace(cursor, 0); }), links_sound ? 0 : ZODAVE_INDEXCORRUPT);
    if (links_sound) {
      EXPECT_EQ(dump, sound_dump);
    }
    const std::string before = test_support::ReadFileBytes(index_path);
    EXPECT_EQ(EngineErrorOf([&] { cursor.DeleteIndex(""); }), links_sound ? 0 : ZODAVE_INDEXCORRUPT);
    EXPECT_EQ(cursor.BorrowedPages(), 0);
    cursor.FlushBuffers(true, false, false, false, false);
    snapshots.Take(data_path, index_path);
    if (links_sound) {
      // The seven pages of the tree freed once each; the rebuilt RecordID index took one of them back.
      expected.push_back("chain 6 distinct 6");
      EXPECT_TRUE(cursor.AutoPrimaryIndex());
    } else {
      // Nothing was freed: the file is as it was.
      expected.push_back("chain 0 distinct 0");
      EXPECT_EQ(test_support::ReadFileBytes(index_path), before);
    }
    cursor.CloseCursor();
    cursor.Destroy();
  }
  EXPECT_EQ(snapshots.Walk(kFreeChains), expected);
}

// ----- The temporary database of the index backup -----

// A new table "items" (one Integer field, no index) in `database` with `ids`, open on an exclusive cursor.
TZODAVECursor& OpenNewItems(TZODAVEDatabaseManager& database, const std::vector<int32_t>& ids) {
  {
    TZODAVECursor& creator = TZODAVECursor::Create(database);
    creator.SetTableName("items");
    creator.SetExclusive(true);
    std::vector<TZODAVEFieldDefinition> fields{Field(1, "ID", kDataTypeInteger)};
    TZODAVEIndexDefinitions indexes{};
    creator.CreateTable(0, 1, 0, false, "", "", 1024, 512, 0, nullptr, {}, {}, false, fields, 0, indexes, false);
    creator.Destroy();
  }
  TZODAVECursor& cursor = TZODAVECursor::Create(database);
  cursor.SetTableName("items");
  cursor.SetExclusive(true);
  cursor.OpenCursor();
  RecordWriter writer(cursor);
  for (const int32_t id : ids) {
    IndexBuildBytes record = writer.NewRecord();
    cursor.PutField(1, record.data(), reinterpret_cast<const uint8_t*>(&id));
    writer.Write(record);
  }
  return cursor;
}

TEST(IndexBuild, TheIndexBackupLiesInTheTemporaryDatabaseDuringTheBuild) {
  enum class Where { kPrivateFolder, kTableFolder, kMemory };
  struct Row {
    const char* name;
    Where where;
    bool stop;  // The data-lost handler stops the build: the backup comes back.
  };
  const Row rows[] = {{"private folder", Where::kPrivateFolder, false},
                      {"TempTablesInDatabase", Where::kTableFolder, false},
                      {"in-memory table", Where::kMemory, false},
                      {"in-memory table, stopped", Where::kMemory, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TZODAVEPosixOSLayer posix;
    TZODAVEEngineManager engine{posix};
    engine.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
    engine.Settings().TempTablesInDatabase = row.where == Where::kTableFolder;
    test_support::TempDir tables{"orvelle-build-tables"};
    test_support::TempDir private_folder{"orvelle-build-private"};
    TZODAVESessionManager& session = engine.StartSession();
    session.SetPrivateDirectory(private_folder.path());
    const bool memory = row.where == Where::kMemory;
    TZODAVEDatabaseManager& database =
        memory ? session.OpenDatabase("Memory", "", false) : session.OpenDatabase("shop", tables.path(), false);
    TZODAVECursor& cursor = OpenNewItems(database, {1, 2, 2});
    auto exists = [&](const std::string& path) {
      TZODAVEEngineFile file(engine);
      file.SetFileName(path);
      file.SetInMemory(memory);
      return file.Exists();
    };
    // Beside the table its name is the table's; in the shared temporary folders it is this build's own.
    const std::string in_private = private_folder / "items~";
    const std::string in_tables = tables / "items.ibk";
    const std::string expected = memory ? "Temp/items~" : (row.where == Where::kTableFolder ? in_tables : in_private);
    const std::string unique_tail = "-";
    std::string seen;
    std::vector<bool> backup_there;
    auto note = [&] {
      seen = cursor.IndexBackupFileName();
      const bool named = row.where == Where::kTableFolder
                             ? seen == expected
                             : seen.starts_with(expected + std::to_string(::getpid()) + unique_tail) &&
                                   seen.ends_with(".ibk");
      backup_there.push_back(named && exists(seen));
    };
    cursor.OnProgress = [&](uint16_t) { note(); };
    cursor.OnDataLost = [&](uint8_t, std::string_view, bool& go_on, bool&) {
      note();
      go_on = !row.stop;
    };
    TZODAVEIndexDefinition definition = Index("ByID", {1}, true);
    cursor.AddSecondaryIndex(definition, false, false, false);
    ASSERT_FALSE(backup_there.empty());
    EXPECT_EQ(backup_there, std::vector<bool>(backup_there.size(), true));
    EXPECT_EQ(cursor.IndexCount(), row.stop ? 0 : 1);
    EXPECT_EQ(cursor.TotalRecordCount(), row.stop ? 3 : 2);
    // Discarded at the end, and only there; a database opened for it was closed again.
    EXPECT_FALSE(exists(seen));
    EXPECT_EQ(cursor.IndexBackupFileName(), "");
    if (!memory) {
      EXPECT_FALSE(exists(in_tables));
      EXPECT_FALSE(exists(private_folder / "items.ibk"));
    }
    EXPECT_EQ(session.DatabaseManagers().FindObject(database.Handle() + 1), nullptr);
    cursor.CloseCursor();
    cursor.Destroy();
    session.CloseDatabase(database);
    engine.CloseSession(session);
  }
}

TEST(IndexBuild, TablesOfOneNameInTwoDatabasesKeepTheirOwnBackupInTheSharedFolder) {
  // The private folder is shared by every session and process of the user: a build over "items" of one database
  // runs while another "items" is built, and the first one's stop still brings back its own index.
  TZODAVEPosixOSLayer posix;
  TZODAVEEngineManager engine{posix};
  engine.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
  test_support::TempDir first_tables{"orvelle-build-first"};
  test_support::TempDir second_tables{"orvelle-build-second"};
  test_support::TempDir private_folder{"orvelle-build-private"};
  TZODAVESessionManager& session = engine.StartSession();
  session.SetPrivateDirectory(private_folder.path());
  TZODAVEDatabaseManager& first_db = session.OpenDatabase("first", first_tables.path(), false);
  TZODAVEDatabaseManager& second_db = session.OpenDatabase("second", second_tables.path(), false);
  TZODAVECursor& first = OpenNewItems(first_db, {1, 2, 2});
  TZODAVECursor& second = OpenNewItems(second_db, {5, 6, 7, 8, 9});
  first.FlushBuffers(true, false, true, true, false);
  const std::string first_index = test_support::ReadFileBytes(first_tables / "items.idx");

  std::vector<std::string> backups;
  bool second_built = false;
  first.OnProgress = [&](uint16_t) {
    if (second_built) return;
    second_built = true;
    backups.push_back(first.IndexBackupFileName());
    second.OnProgress = [&](uint16_t) {
      if (backups.size() == 1) backups.push_back(second.IndexBackupFileName());
    };
    TZODAVEIndexDefinition definition = Index("ByID", {1}, true);
    second.AddSecondaryIndex(definition, false, false, false);
  };
  // The duplicate stops the first build: its index comes back from its backup.
  first.OnDataLost = [&](uint8_t, std::string_view, bool& go_on, bool&) { go_on = false; };
  TZODAVEIndexDefinition definition = Index("ByID", {1}, true);
  first.AddSecondaryIndex(definition, false, false, false);

  ASSERT_TRUE(second_built);
  ASSERT_EQ(backups.size(), 2u);
  EXPECT_NE(backups[0], backups[1]);
  for (const std::string& backup : backups) {
    EXPECT_TRUE(backup.starts_with(private_folder / "items~")) << backup;
    EXPECT_FALSE(std::filesystem::exists(backup)) << backup;
  }
  EXPECT_EQ(second.IndexCount(), 1);
  EXPECT_EQ(second.TotalRecordCount(), 5);
  EXPECT_EQ(first.IndexCount(), 0);
  EXPECT_EQ(first.TotalRecordCount(), 3);
  first.CloseCursor();
  EXPECT_EQ(test_support::ReadFileBytes(first_tables / "items.idx"), first_index);
  first.Destroy();
  second.CloseCursor();
  second.Destroy();
  session.CloseDatabase(first_db);
  session.CloseDatabase(second_db);
  engine.CloseSession(session);
}

}  // namespace
}  // namespace orvelle::db
