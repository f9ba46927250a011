// The undo of a failed record write: the fault layer fails the n-th read of the table's files from the start of an
// append, a modify or a delete (n = 1, 2, ... until the write reads fewer times and succeeds), with the cache cold
// where the cursor can drop it. After each failure the table's headers and record count are those before the write;
// the files after the final flush (or the transaction's commit) equal, byte for byte, those of a run that never
// tried the write, and the independent walker reads the same key lists from both. Three settings: a shared cursor,
// an exclusive cursor with earlier appends still in its cache (written only by the final forced flush), and a
// shared cursor inside a transaction with earlier appends (written only by the commit).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/index_walk.h"
#include "db/engine/cursor/tests/record_writer.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/tests/support/table_fakes.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/little_endian.h"
#include "platform/rtl/clock.h"
#include "platform/testing/file_bytes.h"

namespace orvelle::db::engine_testing {
namespace {

constexpr int32_t kRecords = 120;   // Two levels in every index on 1,024-byte pages.
constexpr int32_t kTarget = 40;     // The record a modify or delete writes (in ID order).
constexpr int32_t kEarlier = 6;     // Appends before the write in the exclusive and transaction settings.
constexpr int32_t kMostReads = 64;  // No write of this table reads this often.

// Fixes the clock (the data header stores the time of its last write) for one run.
struct FixedClock {
  FixedClock() { rtl::SetTestClock(rtl::TDateTime{46000.25}); }
  ~FixedClock() { rtl::ClearTestClock(); }
};

enum class Op : uint8_t { kAppend, kModify, kDelete };

struct Setting {
  const char* name;
  bool exclusive;
  bool transaction;
};

// One record of "items": ID (auto-increment), Name (unique, 30 characters), Qty (non-unique).
void PutValues(TZODAVECursor& cursor, std::vector<uint8_t>& record, int32_t id, const std::string& name,
               int32_t qty) {
  uint8_t number[4];
  if (id != 0) {
    PutLittleEndian<int32_t>(number, id);
    cursor.PutField(1, record.data(), number);
  }
  std::vector<uint8_t> text(31, 0);
  std::copy(name.begin(), name.end(), text.begin());
  cursor.PutField(2, record.data(), text.data());
  PutLittleEndian<int32_t>(number, qty);
  cursor.PutField(3, record.data(), number);
}

std::string NameOf(int32_t n) { return "item-" + std::to_string(1000 + n * 7 % 500) + "-" + std::to_string(n); }

// Creates "items" with kRecords records, closed; every file written.
void CreateItems(CursorRig& rig) {
  TZODAVECursor& creator = rig.Cursor("items");
  creator.SetExclusive(true);
  std::vector<TZODAVEFieldDefinition> fields{Field(1, "ID", kDataTypeInteger, 0, kSubTypeAutoInc),
                                             Field(2, "Name", kDataTypeString, 30),
                                             Field(3, "Qty", kDataTypeInteger)};
  TZODAVEIndexDefinitions indexes{};
  indexes[kPrimaryIndexPos] = Index("", {1}, /*unique=*/true);
  indexes[1] = Index("ByName", {2}, /*unique=*/true);
  indexes[2] = Index("ByQty", {3});
  // The records carry their IDs: the counter starts after them.
  creator.CreateTable(0, 1, 0, false, "", "", 1024, 512, kRecords, nullptr, {}, {}, false, fields, 2, indexes,
                      /*leave_open=*/false);
  creator.OpenCursor();
  {
    RecordWriter writer(creator);
    for (int32_t n = 1; n <= kRecords; ++n) {
      std::vector<uint8_t> record = writer.NewRecord();
      PutValues(creator, record, n, NameOf(n), n % 9);
      writer.Write(record);
    }
    writer.Flush();
  }
  creator.Destroy();
}

// The table's files after one run.
struct Files {
  std::string data;
  std::string index;
};

// One run of a setting: the earlier appends, then (attempt_read > 0) the write with the read attempt_read failing,
// then the final flush or commit. `reached_flush` tells whether the write got as far as its flush: it read fewer
// times, or the failing read came after the flush (the repositioning at the write's end reads too).
Files RunSetting(const Setting& setting, Op op, int32_t attempt_read, bool& reached_flush) {
  FixedClock clock;
  CursorRig rig;
  // Small caches: an exclusive cursor then reads (and writes for room) between its writes too.
  rig.engine.Settings().MaxDataBufferCount = 4;
  rig.engine.Settings().MaxIndexBufferCount = 4;
  CreateItems(rig);
  TZODAVECursor& cursor = rig.Cursor("items");
  cursor.SetExclusive(setting.exclusive);
  cursor.OpenCursor();
  if (setting.transaction) rig.database->StartTransaction(false, nullptr);
  std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()), 0);
  if (setting.exclusive || setting.transaction) {
    for (int32_t n = 1; n <= kEarlier; ++n) {
      cursor.InitRecord(record.data());
      // Keys at the ends the write does not touch: its own pages still have to be read.
      PutValues(cursor, record, 0, "zz-earlier-" + std::to_string(n), 0);
      cursor.AppendRecord(record.data());
    }
  }
  reached_flush = true;
  if (attempt_read > 0) {
    cursor.InternalSetIndexPos(kPrimaryIndexPos);
    if (op != Op::kAppend) {
      EXPECT_TRUE(cursor.SetToRecordNumber(kTarget));
      EXPECT_EQ(cursor.GetCurrentRecord(record.data(), /*lock_it=*/op == Op::kModify), 0);
    }
    if (op == Op::kAppend) {
      cursor.InitRecord(record.data());
      PutValues(cursor, record, 0, "aa-appended", 8);
    } else if (op == Op::kModify) {
      PutValues(cursor, record, 0, "aa-modified", 100);
    }
    // A shared cursor outside a transaction holds nothing unwritten: its cache can go cold.
    if (!setting.exclusive && !setting.transaction) cursor.FreeBuffers(false, true, true);
    const TZODAVEHeaderBytes data_header = cursor.TableManager()->GetDataHeader();
    const auto index_header = cursor.TableManager()->GetIndexHeader();
    const int32_t record_count = cursor.RecordCount();
    rig.fault.FailCallAt(TZODAVEOSCall::kRead, attempt_read, EIO);
    const uint16_t error = EngineErrorOf([&] {
      switch (op) {
        case Op::kAppend: cursor.AppendRecord(record.data()); break;
        case Op::kModify: cursor.ModifyRecord(record.data()); break;
        case Op::kDelete: cursor.DeleteRecord(record.data()); break;
      }
    });
    rig.fault.FailCallAt(TZODAVEOSCall::kRead, 0, 0);
    // Every flush, also an exclusive cursor's or a transaction's, moves the data header's stamp.
    reached_flush = error == 0 || cursor.TableManager()->LastDataUpdateStamp() != GetLittleEndian<int32_t>(
                                                                                     data_header.data());
    if (!reached_flush) {
      EXPECT_EQ(error, ZODAVE_READERR);
      EXPECT_EQ(cursor.TableManager()->GetDataHeader(), data_header);
      EXPECT_EQ(cursor.TableManager()->GetIndexHeader(), index_header);
      EXPECT_EQ(cursor.RecordCount(), record_count);
      EXPECT_FALSE(cursor.TableManager()->WriteMarkActive());
      if (op == Op::kModify) cursor.CancelRecord();
    }
  }
  if (setting.transaction) {
    rig.database->CommitTransaction(/*force_flush=*/false, /*release_locks=*/true, false);
  } else {
    cursor.FlushBuffers(/*force_flush=*/true, false, false, false, false);
  }
  cursor.Destroy();
  rig.database.reset();  // Closes the table.
  return {test_support::ReadFileBytes(rig.Path("items.dat")), test_support::ReadFileBytes(rig.Path("items.idx"))};
}

// Prints every index's entries of each snapshot as one line.
constexpr std::string_view kKeyLists = R"(
import json
for files, r, broken in idxwalk.walk_each(sys.argv[4:], 2):
    print("broken: " + broken if broken else json.dumps(r["indexes"], sort_keys=True))
)";

TEST(RecordUndoTest, AFailedReadAtEachStepOfAWriteLeavesTheTableAsBefore) {
  const Setting settings[] = {
      {"shared cursor", false, false},
      {"exclusive cursor with earlier unflushed appends", true, false},
      {"transaction with earlier appends", false, true},
  };
  const struct {
    const char* name;
    Op op;
  } ops[] = {{"append", Op::kAppend}, {"modify", Op::kModify}, {"delete", Op::kDelete}};
  for (const Setting& setting : settings) {
    for (const auto& op : ops) {
      SCOPED_TRACE(std::string(setting.name) + ", " + op.name);
      bool reached_flush = true;
      const Files before = RunSetting(setting, op.op, 0, reached_flush);
      TableSnapshots snapshots;
      test_support::TempDir dir{"orvelle-undo"};
      const auto snapshot = [&](const Files& files) {
        test_support::WriteFileBytes(dir / "t.dat", files.data);
        test_support::WriteFileBytes(dir / "t.idx", files.index);
        snapshots.Take(dir / "t.dat", dir / "t.idx");
      };
      snapshot(before);
      int32_t failures = 0;
      for (int32_t n = 1; n <= kMostReads; ++n) {
        SCOPED_TRACE("failing read " + std::to_string(n));
        const Files after = RunSetting(setting, op.op, n, reached_flush);
        if (reached_flush) break;
        ++failures;
        EXPECT_EQ(after.data, before.data);
        EXPECT_EQ(after.index, before.index);
        snapshot(after);
      }
      EXPECT_TRUE(reached_flush) << "the write never reached its flush";
      // Every setting's write reads: the failures covered its steps.
      EXPECT_GE(failures, 2);
      const std::vector<std::string> lines = snapshots.Walk(kKeyLists);
      ASSERT_EQ(lines.size(), snapshots.Count());
      EXPECT_EQ(lines[0].rfind("broken", 0), std::string::npos) << lines[0];
      for (const std::string& line : lines) EXPECT_EQ(line, lines[0]);
    }
  }
}

}  // namespace
}  // namespace orvelle::db::engine_testing
