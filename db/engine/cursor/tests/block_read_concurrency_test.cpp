// Record blocks read by key while other sessions of the same engine write (without strict change detection nothing
// holds them off during a read): each record of the reader's range comes exactly once and in key order. The
// writers insert, rewrite and delete keys below and above the range, in the data slots between the range's
// records; the reader, as a client does, sets its range, reads it in blocks, leaves it and writes one record of its
// own. A key that another session's write moved within the leaf the reader stood on made the next step start from
// the old position: a record came twice. ORVELLE_BLOCK_READ_INSERTS (600) sizes each writer's work.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/session/session_manager.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/little_endian.h"
#include "platform/testing/env_count.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db {
namespace {

constexpr int32_t kRangeFirst = 100'000;
constexpr int32_t kRangeRows = 120;
constexpr int32_t kFillerFirst = 900'000;  // The records between the range's in the data file.
constexpr int32_t kWriters = 3;

// A cursor on table "Keys" (ID INTEGER, unique primary index) of its own session of `engine`.
struct KeysCursor {
  KeysCursor(TZODAVEEngineManager& engine, const std::string& folder) : engine(engine) {
    session = &engine.StartSession();
    database = &session->OpenDatabase("Keys", folder, false);
    cursor = &TZODAVECursor::Create(*database);
    cursor->SetTableName("Keys");
  }
  ~KeysCursor() {
    cursor->Destroy();
    session->CloseDatabase(*database);
    engine.CloseSession(*session);
  }
  KeysCursor(const KeysCursor&) = delete;
  KeysCursor& operator=(const KeysCursor&) = delete;

  void Append(int32_t id) {
    std::vector<uint8_t> record(static_cast<size_t>(cursor->RecordSize()), 0);
    cursor->InitRecord(record.data());
    uint8_t bytes[4];
    PutLittleEndian<int32_t>(bytes, id);
    cursor->PutField(1, record.data(), bytes);
    cursor->AppendRecord(record.data());
  }
  // Rewrites the record of `id` in place (its Pad changed).
  void Modify(int32_t id, const std::string& pad) {
    std::vector<uint8_t> key(static_cast<size_t>(cursor->RecordSize()), 0);
    cursor->InitRecord(key.data());
    uint8_t bytes[4];
    PutLittleEndian<int32_t>(bytes, id);
    cursor->PutField(1, key.data(), bytes);
    std::vector<uint8_t> record(key.size(), 0);
    ASSERT_TRUE(cursor->Find(false, key.data(), 0, false, 0, record.data()));
    cursor->GetCurrentRecord(record.data(), /*lock_it=*/true);
    std::vector<uint8_t> text(41, 0);
    std::memcpy(text.data(), pad.data(), std::min<size_t>(pad.size(), 40));
    cursor->PutField(2, record.data(), text.data());
    cursor->ModifyRecord(record.data(), /*unlock_it=*/true);
  }
  // Deletes the record of `id`.
  void Delete(int32_t id) {
    std::vector<uint8_t> key(static_cast<size_t>(cursor->RecordSize()), 0);
    cursor->InitRecord(key.data());
    uint8_t bytes[4];
    PutLittleEndian<int32_t>(bytes, id);
    cursor->PutField(1, key.data(), bytes);
    std::vector<uint8_t> record(key.size(), 0);
    ASSERT_TRUE(cursor->Find(false, key.data(), 0, false, 0, record.data()));
    cursor->DeleteRecord(record.data());
  }
  int32_t Id(const uint8_t* record) {
    uint8_t bytes[8] = {};
    bool blank = true;
    cursor->GetField(1, record, blank, bytes);
    return GetLittleEndian<int32_t>(bytes);
  }

  TZODAVEEngineManager& engine;
  TZODAVESessionManager* session = nullptr;    // The engine's.
  TZODAVEDatabaseManager* database = nullptr;  // The session's.
  TZODAVECursor* cursor = nullptr;             // The database's.
};

TEST(BlockReadConcurrency, EachRecordOfARangeComesOnceWhileOtherSessionsWriteAroundIt) {
  test_support::TempDir folder("orvelle-block-read");
  TZODAVEEngineManager engine;
  engine.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
  {
    KeysCursor creator(engine, folder.path());
    creator.cursor->SetExclusive(true);
    std::vector<TZODAVEFieldDefinition> fields{engine_testing::Field(1, "ID", kDataTypeInteger),
                                               engine_testing::Field(2, "Pad", kDataTypeString, 40)};
    TZODAVEIndexDefinitions indexes{};
    indexes[0] = engine_testing::Index("ByID", {1}, /*unique=*/true);
    creator.cursor->CreateTable(0, 1, 0, false, "", "", 1024, 512, 0, nullptr, {}, {}, false, fields, 0, indexes,
                                /*leave_open=*/true);
    // The range's records in every other slot; the writers' free and reuse the slots between them.
    for (int32_t i = 0; i < kRangeRows; ++i) {
      creator.Append(kRangeFirst + i);
      creator.Append(kFillerFirst + i);
    }
  }
  KeysCursor reader(engine, folder.path());
  reader.cursor->OpenCursor();
  std::vector<uint8_t> low(static_cast<size_t>(reader.cursor->RecordSize()), 0);
  std::vector<uint8_t> high = low;
  reader.cursor->InitRecord(low.data());
  reader.cursor->InitRecord(high.data());
  uint8_t bytes[4];
  PutLittleEndian<int32_t>(bytes, kRangeFirst);
  reader.cursor->PutField(1, low.data(), bytes);
  PutLittleEndian<int32_t>(bytes, 2 * kRangeFirst - 1);
  reader.cursor->PutField(1, high.data(), bytes);

  const int32_t inserts = test_support::EnvCount("ORVELLE_BLOCK_READ_INSERTS", 600);
  // Writers below and above the range, each in keys of its own, inserting upwards and deleting every other key.
  std::vector<std::unique_ptr<KeysCursor>> writers;
  for (int32_t w = 0; w < kWriters; ++w) {
    writers.push_back(std::make_unique<KeysCursor>(engine, folder.path()));
    writers.back()->cursor->OpenCursor();
  }
  std::atomic<int32_t> writing{kWriters};
  std::vector<std::thread> writing_threads;
  for (int32_t w = 0; w < kWriters; ++w) {
    writing_threads.emplace_back([&, w] {
      // The writer's fillers go (their slots free), its own keys below or above the range come and go in them.
      KeysCursor& writer = *writers[static_cast<size_t>(w)];
      const int32_t base = w == 0 ? 1 : (w + 1) * kRangeFirst;
      for (int32_t i = w; i < kRangeRows; i += kWriters) writer.Delete(kFillerFirst + i);
      for (int32_t i = 0; i < inserts; ++i) {
        writer.Append(base + i);
        writer.Modify(base + i, "pad " + std::to_string(i));
        if (i % 2 == 1) writer.Delete(base + i - 1);
      }
      writing.fetch_sub(1);
    });
  }
  // The reader as a client works: its range set, read in blocks, left again, and one write of its own in it.
  constexpr int32_t kBlock = 25;
  const size_t record_size = static_cast<size_t>(reader.cursor->RecordSize());
  const size_t bookmark_size = static_cast<size_t>(reader.cursor->BookmarkSize());
  std::vector<uint8_t> records(kBlock * record_size, 0);
  std::vector<uint8_t> bookmarks(kBlock * bookmark_size, 0);
  std::set<int32_t> expected;
  for (int32_t i = 0; i < kRangeRows; ++i) expected.insert(kRangeFirst + i);
  int32_t next_id = kRangeFirst + kRangeRows;
  int32_t reads = 0;
  int32_t wrong = 0;
  std::string first_wrong;
  while (writing.load() > 0 || reads == 0) {
    reader.cursor->SetRange(false, low.data(), 1, high.data(), 1);
    std::vector<int32_t> seen;
    for (bool first = true;; first = false) {
      int32_t count = kBlock;
      const uint16_t result = first ? reader.cursor->ReadFirstRecordBlock(count, records, bookmarks)
                                    : reader.cursor->ReadNextRecordBlock(count, records, bookmarks);
      for (int32_t i = 0; i < count; ++i) seen.push_back(reader.Id(records.data() + static_cast<size_t>(i) * record_size));
      if (result != 0 || count < kBlock) break;
    }
    reader.cursor->ResetRange();
    ++reads;
    if (seen != std::vector<int32_t>(expected.begin(), expected.end()) && wrong++ == 0) {
      for (int32_t id : seen) first_wrong += " " + std::to_string(id);
    }
    if (reads % 2 == 0) {
      reader.Append(next_id);
      expected.insert(next_id++);
    } else {
      const int32_t gone = *std::next(expected.begin(), static_cast<long>(reads % expected.size()));
      reader.Delete(gone);
      expected.erase(gone);
    }
  }
  for (std::thread& thread : writing_threads) thread.join();
  EXPECT_EQ(wrong, 0) << "of " << reads << " block reads; the first read" << first_wrong;
}

}  // namespace
}  // namespace orvelle::db
