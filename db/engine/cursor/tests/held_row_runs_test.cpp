// Rows appended a run at a time while keys are held (a canned result's rows, their hashes in place) leave what the
// same rows appended one by one leave: the same files byte for byte once the keys are in and the caches flushed (but
// for the time of the last header write), and on the cursor the same record numbers in the callers' buffers, current
// record, RecordID counter, record count (the table's, and the cursor's before the keys go in), held keys, header
// stamps and active index, whatever the runs' lengths; inside a write mark over all of them (a result's batch, where
// a run's slots are taken together) also the same data cache: its buffers, hits, most-recently-used order and list of
// blocks to write, and the records counted as read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/definitions/index_definition.h"
#include "db/engine/tablemanager/table_manager.h"
#include "db/engine/tablemanager/table_write_mark.h"
#include "db/lib/base/data_type_codes.h"
#include "platform/testing/file_bytes.h"

namespace orvelle::db {
namespace {

using engine_testing::CursorRig;
using engine_testing::Field;
using engine_testing::Index;

// The data file header's LastUpdated: the wall-clock time of the last header write, the one field two tables that
// took the same writes need not share.
constexpr std::size_t kLastUpdatedOffset = 63;
constexpr std::size_t kLastUpdatedWidth = 8;

// What a table and its cursor hold after the appends.
struct Outcome {
  std::vector<int32_t> record_numbers;  // Left in the callers' buffers, in append order.
  std::vector<uint8_t> current;         // The cursor's current record.
  int32_t last_record_id = 0;
  int32_t record_count = 0;
  int32_t counted_by_cursor = 0;  // The cursor's RecordCount right after the appends, before the keys go in.
  std::size_t held_rows = 0;
  int32_t data_stamp = 0;
  int32_t index_stamp = 0;
  int32_t index_pos = -1;
  std::string data_file;
  std::string index_file;
  // The data cache right after the appends.
  uint32_t cache_hits = 0;
  int32_t cached = 0;
  std::vector<int32_t> recent;  // Cached blocks from the most recently used on.
  std::vector<int32_t> listed;  // Blocks listed for writing, in listing order.
  int64_t records_read = 0;     // TZODAVECursor::RecordsReadByThread's growth.
};

// The table "items" (ID integer with a unique primary index, Name string with the secondary index ByName unless
// by_name is false) made in rig and opened exclusively.
TZODAVECursor& OpenItems(CursorRig& rig, bool by_name = true) {
  TZODAVECursor& creator = rig.Cursor("items");
  creator.SetExclusive(true);
  std::vector<TZODAVEFieldDefinition> fields{Field(1, "ID", kDataTypeInteger), Field(2, "Name", kDataTypeString, 20)};
  TZODAVEIndexDefinitions indexes{};
  indexes[0] = Index("", {1}, true);
  if (by_name) indexes[1] = Index("ByName", {2}, false);
  creator.CreateTable(0, 1, 0, false, "", "", 1024, 512, 0, nullptr, {}, {}, false, fields, by_name ? 1 : 0, indexes,
                      false);
  creator.Destroy();
  TZODAVECursor& cursor = rig.Cursor("items");
  cursor.SetExclusive(true);
  cursor.OpenCursor();
  return cursor;
}

// `rows` rows into the table "items" (with ByName as by_name says), its keys held, with triggers suppressed and
// each row's hash in place; runs empty: one AppendRecord per row, else AppendHeldRows in runs of those lengths
// (repeated until the rows are in); marked: inside one table write mark over all the appends.
Outcome Append(int32_t rows, const std::vector<std::size_t>& runs, bool copy_record_no, bool by_name,
               bool marked = false) {
  CursorRig rig;
  TZODAVECursor& cursor = OpenItems(rig, by_name);
  cursor.SetSuppressTriggers(true);
  EXPECT_TRUE(cursor.HoldAppendedKeys());
  const auto size = static_cast<std::size_t>(cursor.RecordSize());
  std::vector<std::vector<uint8_t>> built(static_cast<std::size_t>(rows), std::vector<uint8_t>(size, 0));
  for (int32_t i = 0; i < rows; ++i) {
    uint8_t* record = built[static_cast<std::size_t>(i)].data();
    const auto id = static_cast<int32_t>(int64_t{i} * 7919 % rows);
    cursor.InitRecord(record);
    cursor.PutField(1, record, reinterpret_cast<const uint8_t*>(&id));
    std::string name = "name " + std::to_string(id % 37);
    name.resize(static_cast<std::size_t>(cursor.GetFieldDefinition(2).DataSize), '\0');
    cursor.PutField(2, record, reinterpret_cast<const uint8_t*>(name.data()));
    // A record number of the caller's own, kept where copy_record_no says so.
    TZODAVECursor::PutRecordNo(record, i + 1);
    TZODAVECursor::PutRecordHash(record, cursor.CalcRecordHash(record));
  }
  std::optional<TZODAVETableWriteMark> mark;
  if (marked) mark.emplace(cursor.TableManager());
  const int64_t read_before = TZODAVECursor::RecordsReadByThread();
  if (runs.empty()) {
    for (auto& record : built) {
      cursor.AppendRecord(record.data(), /*refresh_filter=*/false, /*set_record_hash=*/false,
                          /*skip_key_checks=*/false, /*skip_auto_inc=*/false, copy_record_no);
    }
  } else {
    EXPECT_TRUE(cursor.AppendsHeldRows());
    std::vector<uint8_t*> pointers;
    for (auto& record : built) pointers.push_back(record.data());
    std::size_t done = 0;
    for (std::size_t run = 0; done < pointers.size(); ++run) {
      const std::size_t count = std::min(runs[run % runs.size()], pointers.size() - done);
      cursor.AppendHeldRows(std::span<uint8_t* const>(pointers).subspan(done, count), copy_record_no);
      done += count;
    }
  }
  if (mark.has_value()) mark->Done();
  Outcome outcome;
  outcome.records_read = TZODAVECursor::RecordsReadByThread() - read_before;
  const TZODAVEDataFile& cache = cursor.TableManager()->DataFile();
  outcome.cache_hits = cache.CacheHits();
  outcome.cached = cache.BufferCount();
  for (const TZODAVEBuffer* buffer = cache.FirstBuffer(); buffer != nullptr; buffer = buffer->NextBuffer()) {
    outcome.recent.push_back(buffer->Number());
  }
  cache.ForEachListedBlock([&](int64_t, const TZODAVEBuffer& buffer) { outcome.listed.push_back(buffer.Number()); });
  outcome.counted_by_cursor = cursor.RecordCount();
  for (const auto& record : built) outcome.record_numbers.push_back(TZODAVECursor::GetRecordNo(record.data()));
  outcome.current.assign(size, 0);
  EXPECT_EQ(cursor.GetCurrentRecord(outcome.current.data(), /*lock_it=*/false), 0);
  outcome.last_record_id = cursor.LastRecordID();
  outcome.held_rows = cursor.HeldKeyRows();
  outcome.data_stamp = cursor.TableManager()->LastDataUpdateStamp();
  outcome.index_stamp = cursor.TableManager()->LastIndexUpdateStamp();
  outcome.index_pos = cursor.IndexPos();
  cursor.InsertHeldKeys();
  outcome.record_count = cursor.RecordCount();
  cursor.FlushBuffers(true, false, true, true, false);
  outcome.data_file = test_support::ReadFileBytes(rig.Path("items.dat"));
  if (outcome.data_file.size() >= kLastUpdatedOffset + kLastUpdatedWidth) {
    outcome.data_file.replace(kLastUpdatedOffset, kLastUpdatedWidth, kLastUpdatedWidth, '\0');
  }
  outcome.index_file = test_support::ReadFileBytes(rig.Path("items.idx"));
  return outcome;
}

TEST(HeldRowRuns, RunsStoreWhatSingleAppendsStore) {
  constexpr int32_t kRows = 300;
  const struct {
    const char* what;
    std::vector<std::size_t> runs;
    bool copy_record_no;
  } cases[] = {
      {"runs of one", {1}, false},
      {"runs of two", {2}, false},
      {"uneven runs", {3, 1, 16, 7, 64, 2}, false},
      {"one run of every row", {static_cast<std::size_t>(kRows)}, false},
      {"uneven runs, the callers' record numbers kept", {5, 16, 1, 9}, true},
  };
  // With the secondary index the run switches indexes for each row's keys; without, it keeps the primary one. Inside
  // a write mark the runs of a table with one index take their slots together.
  const struct {
    bool copy_record_no;
    bool by_name;
    bool marked;
  } settings[] = {{false, true, false}, {true, true, false}, {false, false, false}, {false, false, true},
                  {true, false, true}, {false, true, true}};
  for (const auto& [copy_record_no, by_name, marked] : settings) {
    SCOPED_TRACE(by_name ? "two indexes" : "one index");
    SCOPED_TRACE(marked ? "inside a write mark" : "without a write mark");
    const Outcome single = Append(kRows, {}, copy_record_no, by_name, marked);
    ASSERT_FALSE(single.data_file.empty());
    ASSERT_FALSE(single.index_file.empty());
    EXPECT_EQ(single.record_count, kRows);
    EXPECT_EQ(single.counted_by_cursor, kRows);
    EXPECT_EQ(single.held_rows, static_cast<std::size_t>(kRows));
    // Inside the mark every record's block is listed for writing, in the order appended.
    if (marked) {
      ASSERT_EQ(single.listed.size(), static_cast<std::size_t>(kRows));
      EXPECT_TRUE(std::is_sorted(single.listed.begin(), single.listed.end()));
    }
    for (const auto& c : cases) {
      if (c.copy_record_no != copy_record_no) continue;
      SCOPED_TRACE(c.what);
      const Outcome runs = Append(kRows, c.runs, copy_record_no, by_name, marked);
      EXPECT_EQ(runs.record_numbers, single.record_numbers);
      EXPECT_TRUE(runs.current == single.current) << "another current record";
      EXPECT_EQ(runs.last_record_id, single.last_record_id);
      EXPECT_EQ(runs.record_count, single.record_count);
      EXPECT_EQ(runs.counted_by_cursor, single.counted_by_cursor);
      EXPECT_EQ(runs.held_rows, single.held_rows);
      EXPECT_EQ(runs.data_stamp, single.data_stamp);
      EXPECT_EQ(runs.index_stamp, single.index_stamp);
      EXPECT_EQ(runs.index_pos, single.index_pos);
      EXPECT_TRUE(runs.data_file == single.data_file) << "the data files differ";
      EXPECT_TRUE(runs.index_file == single.index_file) << "the index files differ";
      EXPECT_EQ(runs.cache_hits, single.cache_hits);
      EXPECT_EQ(runs.cached, single.cached);
      EXPECT_EQ(runs.recent, single.recent);
      EXPECT_EQ(runs.listed, single.listed);
      EXPECT_EQ(runs.records_read, single.records_read);
    }
  }
}

// Runs are taken only where AppendRecord would take the held keys' short path: not before keys are held, nor while
// triggers fire, nor after the keys went in.
TEST(HeldRowRuns, OnlyHeldKeysWithoutTriggersTakeRuns) {
  CursorRig rig;
  TZODAVECursor& cursor = OpenItems(rig);
  EXPECT_FALSE(cursor.AppendsHeldRows()) << "no keys held";
  ASSERT_TRUE(cursor.HoldAppendedKeys());
  EXPECT_FALSE(cursor.AppendsHeldRows()) << "triggers fire";
  cursor.SetSuppressTriggers(true);
  EXPECT_TRUE(cursor.AppendsHeldRows());
  cursor.InsertHeldKeys();
  EXPECT_FALSE(cursor.AppendsHeldRows()) << "the keys went in";
}

}  // namespace
}  // namespace orvelle::db
