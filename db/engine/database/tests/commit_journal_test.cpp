// The commit journal as a database keeps it (database/commit_journal.h), over the commit workload's two tables
// (tests/support/commit_workload.h) on the fault layer, which counts and logs every call:
// - the journal is made once, keeps its blocks and only a cleared head between commits (nothing to play back), and
//   goes when the database closes;
// - a commit of blocks the cache holds reads nothing back from the table files, journals only what changes in one
//   write and then clears the journal's head;
// - a second database on the folder keeps the journal the first one leaves when it closes, and its commits still
//   journal into the file by that name, so a commit of it that stops half-way is played back by the next open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/database/changed_runs.h"
#include "db/engine/database/commit_journal.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/files/engine_file.h"
#include "db/engine/root/engine_access.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tests/support/commit_workload.h"
#include "db/engine/tests/support/database_fakes.h"
#include "db/engine/tests/support/table_fakes.h"
#include "db/lib/base/little_endian.h"
#include "db/lib/os/fault_os.h"
#include "db/lib/os/posix_os.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db::engine_testing {
namespace {

// `bytes` bytes of a pattern that repeats only after 251 bytes, so that a block or a record read from the wrong place
// does not match.
std::string PatternBytes(size_t bytes) {
  std::string content(bytes, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 % 251);
  return content;
}

// `content` with every third byte changed, from the first: every block of it changes in many short runs.
std::string EveryThirdByteChanged(const std::string& content) {
  std::string changed = content;
  for (size_t i = 0; i < changed.size(); i += 3) changed[i] = static_cast<char>(changed[i] ^ 0x5A);
  return changed;
}

// Writes `bytes` over the file from its start, as a commit's table writes would after its journal was sealed.
void OverwriteFromStart(TZODAVEEngineFile& file, std::string_view bytes) {
  TZODAVEFileSectionGuard section(file);
  file.Seek(0, kSeekFromBeginning);
  file.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// An engine on a fault layer (one per test: the process has one engine at a time).
struct Rig {
  Rig() {
    engine.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
    engine.Settings().WriteLockTimeout = 2;  // A lock left held fails the test within seconds.
  }
  TZODAVEPosixOSLayer posix;
  TZODAVEFaultOSLayer fault{posix};
  TZODAVEEngineManager engine{fault};
  TZODAVEEngineManagerHandOver hand_over{engine};
  TFakeSessionOwner session{engine};
};

// A database of the rig's engine on `folder` (ending "/"), with the workload's two cursors open.
struct CommitJournalDatabase {
  CommitJournalDatabase(Rig& rig, const std::string& folder)
      : database(std::make_unique<TZODAVEDatabaseManager>(rig.session, folder, "journal")) {
    items = &Open(kCommitItems);
    tally = &Open(kCommitTally);
  }
  ~CommitJournalDatabase() { Close(); }
  TZODAVECursor& Open(const char* table) {
    TZODAVECursor& cursor = TZODAVECursor::Create(*database);
    cursor.SetTableName(table);
    cursor.OpenCursor();
    return cursor;
  }
  void Commit(int32_t t, bool force_flush = false) {
    RunCommitTransaction(*database, *items, *tally, t, force_flush);
  }
  // Closes the cursors and the database on whatever the fault layer still does.
  void Close() {
    if (database == nullptr) return;
    EngineErrorOf([&] {
      items->Destroy();
      tally->Destroy();
    });
    EngineErrorOf([&] { database.reset(); });
  }
  int32_t Tally() {
    const auto counter = ReadCommitTable(*tally);
    return counter.empty() ? 0 : counter.begin()->second.qty;
  }

  std::unique_ptr<TZODAVEDatabaseManager> database;
  TZODAVECursor* items = nullptr;  // Owned by the database.
  TZODAVECursor* tally = nullptr;
};

std::string MakeFolder(Rig& rig, const test_support::TempDir& dir) {
  const std::string folder = dir.path() + "/";
  TZODAVEDatabaseManager database(rig.session, folder, "journal");
  CreateCommitTables(database);
  return folder;
}

// The journal's length, or -1 when there is none.
int64_t JournalLength(const std::string& folder) {
  const std::filesystem::path path = folder + "zodave.jnl";
  return std::filesystem::exists(path) ? static_cast<int64_t>(std::filesystem::file_size(path)) : -1;
}

// The journal's first 16 bytes (its head), or fewer.
std::string JournalHead(const std::string& folder) {
  return test_support::ReadFileBytes(folder + "zodave.jnl").substr(0, 16);
}

TEST(CommitJournalTest, TheJournalIsMadeOnceKeepsOnlyAClearedHeadBetweenCommitsAndGoesWithTheDatabase) {
  test_support::TempDir dir("orvelle-commit-journal");
  Rig rig;
  const std::string folder = MakeFolder(rig, dir);
  CommitJournalDatabase db(rig, folder);
  const int creates = rig.fault.CallCount(TZODAVEOSCall::kCreate);
  const int deletes = rig.fault.CallCount(TZODAVEOSCall::kDelete);
  const int truncates = rig.fault.CallCount(TZODAVEOSCall::kTruncate);
  for (int32_t t = 1; t <= 4; ++t) {
    SCOPED_TRACE(t);
    db.Commit(t, /*force_flush=*/t % 2 == 0);
    EXPECT_GT(JournalLength(folder), 16) << "the journal's blocks are kept for the next commit";
    EXPECT_EQ(JournalHead(folder), std::string(16, '\0'));
    EXPECT_FALSE(TZODAVECommitJournal::Pending(rig.engine, folder));
  }
  EXPECT_EQ(rig.fault.CallCount(TZODAVEOSCall::kCreate) - creates, 1) << "the journal is made once";
  EXPECT_EQ(rig.fault.CallCount(TZODAVEOSCall::kDelete) - deletes, 0);
  EXPECT_EQ(rig.fault.CallCount(TZODAVEOSCall::kTruncate) - truncates, 0) << "a commit cut a file";
  EXPECT_EQ(db.Tally(), 4);
  db.Close();
  EXPECT_EQ(JournalLength(folder), -1) << "the journal outlived its database";
}

TEST(CommitJournalTest, ACommitOfCachedBlocksReadsNothingBackAndJournalsOnlyWhatChanged) {
  test_support::TempDir dir("orvelle-commit-journal");
  Rig rig;
  const std::string folder = MakeFolder(rig, dir);
  CommitJournalDatabase db(rig, folder);
  for (int32_t t = 1; t <= 6; ++t) db.Commit(t);  // Every block the next transaction changes is cached now.
  // Transaction 7 by hand, to count the commit's calls alone: it appends an item, changes the one before (a new
  // memo) and sets the tally.
  rtl::StringList names;
  names.Add(kCommitItems);
  names.Add(kCommitTally);
  db.database->StartTransaction(false, &names);
  AppendStock(*db.items, {.code = 7, .name = "birch", .qty = 7, .notes = AppendedNotes(7)});
  ModifyStock(*db.items, 6, {.code = 6, .name = "apple", .qty = 1007, .notes = ModifiedNotes(7)});
  ModifyStock(*db.tally, 1, {.code = 0, .name = "tally", .qty = 7, .notes = std::nullopt});
  rig.fault.ClearCallLog();
  db.database->CommitTransaction(/*force_flush=*/false, /*release_locks=*/true, false);
  // The journal's writes: its head and records in one piece, then the head cleared (the commit point).
  std::vector<std::pair<int64_t, int64_t>> journal_writes;
  int64_t table_bytes_overwritten = 0;
  for (const TZODAVEOSCallRecord& call : rig.fault.CallLog()) {
    const bool journal = call.path.ends_with("/zodave.jnl");
    if (call.kind == TZODAVEOSCall::kRead) {
      EXPECT_TRUE(journal) << "an old image was read back from " << call.path;
    }
    if (call.kind != TZODAVEOSCall::kWrite) continue;
    if (journal) {
      journal_writes.emplace_back(call.offset, call.length);
    } else {
      table_bytes_overwritten += call.length;
    }
  }
  ASSERT_EQ(journal_writes.size(), 2u) << "the journal is written in one piece, then its head cleared";
  EXPECT_EQ(journal_writes[0].first, 0);
  EXPECT_GT(journal_writes[0].second, 16);
  EXPECT_LT(journal_writes[0].second, table_bytes_overwritten) << "the journal holds whole blocks";
  EXPECT_EQ(journal_writes[1], (std::pair<int64_t, int64_t>{0, 16}));
  EXPECT_EQ(JournalHead(folder), std::string(16, '\0'));
  EXPECT_EQ(db.Tally(), 7);
  EXPECT_EQ(ReadCommitTable(*db.items), CommitItemsAfter(7));
}

// A forced commit waits for the disk as often as its guarantee needs and no more: the journal is synced once with
// its records, before any table byte is overwritten, and once with its cleared head; every table file the commit
// wrote is synced once, after all the tables' writes (their order among each other does not matter under the
// journal) and before the head is cleared, however often the tables' flushes ask; and no folder is synced once the
// journal's entry was, by the first forced commit.
TEST(CommitJournalTest, AForcedCommitSyncsTheJournalTwiceAndEachFileItWroteOnce) {
  test_support::TempDir dir("orvelle-commit-journal");
  Rig rig;
  const std::string folder = MakeFolder(rig, dir);
  CommitJournalDatabase db(rig, folder);
  rig.fault.ClearCallLog();
  db.Commit(1, /*force_flush=*/true);
  int folder_syncs = 0;
  for (const TZODAVEOSCallRecord& call : rig.fault.CallLog()) {
    folder_syncs += call.kind == TZODAVEOSCall::kFlushDirectory ? 1 : 0;
  }
  EXPECT_EQ(folder_syncs, 1) << "the journal's entry in its folder";
  // Restricted and database-wide transactions, deletes (t = 3, 6) and updates of memos.
  for (int32_t t = 2; t <= 7; ++t) {
    SCOPED_TRACE(t);
    rig.fault.ClearCallLog();
    db.Commit(t, /*force_flush=*/true);
    const std::vector<TZODAVEOSCallRecord> calls = rig.fault.CallLog();
    std::map<std::string, int> table_syncs;
    std::vector<size_t> journal_syncs;
    size_t last_table_write = 0;
    size_t first_table_write = calls.size();
    size_t first_table_sync = calls.size();
    size_t last_table_sync = 0;
    size_t head_cleared = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
      const TZODAVEOSCallRecord& call = calls[i];
      const bool journal = call.path.ends_with("/zodave.jnl");
      EXPECT_NE(call.kind, TZODAVEOSCall::kFlushDirectory) << call.path;
      if (call.kind == TZODAVEOSCall::kWrite && journal && call.offset == 0 && call.length == 16) head_cleared = i;
      if (call.kind == TZODAVEOSCall::kWrite && !journal) {
        first_table_write = std::min(first_table_write, i);
        last_table_write = i;
        table_syncs.try_emplace(call.path, 0);
      }
      if (call.kind != TZODAVEOSCall::kFlush) continue;
      if (journal) {
        journal_syncs.push_back(i);
      } else {
        ++table_syncs[call.path];
        first_table_sync = std::min(first_table_sync, i);
        last_table_sync = i;
      }
    }
    ASSERT_GT(last_table_write, 0u);
    for (const auto& [path, syncs] : table_syncs) EXPECT_EQ(syncs, 1) << path;
    ASSERT_EQ(journal_syncs.size(), 2u);
    EXPECT_LT(journal_syncs[0], first_table_write) << "a table byte was overwritten before its old image lasted";
    EXPECT_GT(journal_syncs[1], head_cleared);
    EXPECT_GT(head_cleared, last_table_sync) << "the head was cleared before the tables were on the disk";
    EXPECT_GT(first_table_sync, last_table_write) << "a table was synced before the others were written";
  }
  EXPECT_EQ(db.Tally(), 7);
  EXPECT_EQ(ReadCommitTable(*db.items), CommitItemsAfter(7));
}

// Ranges of one file protected one after another, overlapping, inside, touching and beyond those before: each byte
// of the file's old content is noted once, nothing past its old length; a rollback after the file was overwritten
// and extended puts the old content back.
TEST(CommitJournalTest, EveryOldByteOfAFileIsNotedOnceWhateverTheOrderOfItsRanges) {
  Rig rig;
  test_support::TempDir dir("orvelle-commit-journal");
  std::string old_content;
  for (int i = 0; i < 100; ++i) old_content += static_cast<char>('0' + i % 10);
  test_support::WriteFileBytes(dir / "t.dat", old_content);
  TZODAVEEngineFile file(rig.engine);
  file.SetFileName(dir / "t.dat");
  file.OpenFile();
  TZODAVECommitJournalFile journal_file(rig.engine, dir.path() + "/");
  const struct {
    int64_t offset;
    int64_t length;
    int64_t noted;  // Old bytes noted by this call.
  } steps[] = {
      {10, 10, 10},  // [10, 20)
      {12, 4, 0},    // inside it
      {20, 10, 10},  // touching its end: [10, 30)
      {5, 30, 10},   // around it: [5, 10) and [30, 35)
      {40, 5, 5},    // apart: [40, 45)
      {35, 5, 5},    // between two: [35, 40), one range [5, 45) from here
      {44, 2, 1},    // across an end: [45, 46)
      {90, 30, 10},  // past the old length: [90, 100) only
      {100, 50, 0},  // wholly past it
      {0, 100, 49},  // the rest: [0, 5) and [46, 90)
      {0, 100, 0},
  };
  TZODAVECommitJournal journal(rig.engine, journal_file, /*force_flush=*/false);
  int64_t noted = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(testing::Message() << "[" << step.offset << ", " << step.offset + step.length << ")");
    journal.Protect(file, step.offset, step.length);
    EXPECT_EQ(journal.ImageBytes() - noted, step.noted);
    noted = journal.ImageBytes();
  }
  EXPECT_EQ(noted, 100);
  journal.Seal();
  const std::string overwritten(120, 'X');
  {
    TZODAVEFileSectionGuard section(file);
    file.Seek(0, kSeekFromBeginning);
    file.Write(overwritten.data(), static_cast<int32_t>(overwritten.size()));
  }
  journal.RollBack();
  file.CloseFile();
  EXPECT_EQ(test_support::ReadFileBytes(dir / "t.dat"), old_content);
  journal_file.Remove();
}

// An image record of a journal: the name of its file (as the file's record before it gives it), where its old bytes
// go and the bytes.
struct JournalImageRecord {
  std::string file;
  int64_t offset = 0;
  std::string bytes;
};

// The image records among the journal records in bytes [16, size) of `journal`, in order.
std::vector<JournalImageRecord> JournalImagesOf(const std::string& journal) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(journal.data());
  std::vector<std::string> names;
  std::vector<JournalImageRecord> images;
  size_t at = 16;
  while (at < journal.size()) {
    if (journal[at] == 'F') {
      const uint16_t name_bytes = GetLittleEndian<uint16_t>(bytes + at + 1);
      names.push_back(journal.substr(at + 3, name_bytes));
      at += 3 + name_bytes + 8 + 4;
    } else if (journal[at] == 'I') {
      const uint16_t file = GetLittleEndian<uint16_t>(bytes + at + 1);
      const auto length = static_cast<size_t>(GetLittleEndian<int32_t>(bytes + at + 11));
      if (file >= names.size()) {
        ADD_FAILURE() << "an image of file " << file << " before its file record";
        break;
      }
      images.push_back({.file = names[file],
                        .offset = GetLittleEndian<int64_t>(bytes + at + 3),
                        .bytes = journal.substr(at + 15, length)});
      at += 1 + 2 + 8 + 4 + length + 4;
    } else {
      ADD_FAILURE() << "a record of kind " << static_cast<int>(journal[at]) << " at " << at;
      break;
    }
  }
  EXPECT_EQ(at, journal.size()) << "the records do not end with the journal's bytes";
  return images;
}

// Room reserved for the records of a commit's blocks holds them: for blocks of several sizes changed in several
// patterns (every byte, one byte, every third chunk of ChangedRuns, which cuts a block into the most records, and
// every other chunk, which makes one run), the records ProtectChanges notes for the blocks never take more bytes or
// records than RoomForBlocks gives (every third chunk takes all of its records, a small block changed whole all of
// its bytes), the journal's bytes reserved while it held only its head are not grown again by the notes (its
// capacity is the head and the room), and a second reservation made after notes, which moves the bytes noted, leaves
// a rollback that puts every old byte back.
TEST(CommitJournalTest, RoomReservedForBlocksHoldsTheirRecordsAndMovesNothingNotedAfter) {
  Rig rig;
  test_support::TempDir dir("orvelle-commit-journal");
  enum class Change { kEveryByte, kOneByte, kEveryThirdChunk, kEveryOtherChunk };
  const struct {
    int32_t block_size;
    Change change;
    bool all_records;  // The blocks take as many records as the room has.
    bool all_bytes;    // They take all of its bytes.
  } cases[] = {
      {72, Change::kEveryByte, true, true},          {72, Change::kOneByte, true, false},
      {72, Change::kEveryThirdChunk, true, false},   {512, Change::kEveryThirdChunk, true, false},
      {512, Change::kEveryOtherChunk, false, false}, {1000, Change::kEveryThirdChunk, true, false},
      {4096, Change::kEveryByte, false, false},      {4096, Change::kEveryThirdChunk, true, false},
  };
  constexpr int64_t kBlocks = 6;
  constexpr size_t kHeadBytes = 16;
  const std::string name = "t.dat";
  const int64_t file_record = 1 + 2 + static_cast<int64_t>(name.size()) + 8 + 4;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "block " << c.block_size << ", change " << static_cast<int>(c.change));
    const auto size = static_cast<size_t>(c.block_size);
    std::string old_content(kBlocks * size, '\0');
    for (size_t i = 0; i < old_content.size(); ++i) old_content[i] = static_cast<char>('a' + i % 23);
    std::string new_content = old_content;
    for (size_t i = 0; i < new_content.size(); ++i) {
      const size_t at = i % size;
      const int64_t chunk = static_cast<int64_t>(at) / kChangedRunChunk;
      const bool changes = c.change == Change::kEveryByte || (c.change == Change::kOneByte && at == size / 2) ||
                           (c.change == Change::kEveryThirdChunk && chunk % 3 == 0) ||
                           (c.change == Change::kEveryOtherChunk && chunk % 2 == 0);
      if (changes) new_content[i] = static_cast<char>(new_content[i] ^ 0x5A);
    }
    test_support::WriteFileBytes(dir / name, old_content);
    TZODAVEEngineFile file(rig.engine);
    file.SetFileName(dir / name);
    file.OpenFile();
    const auto* old_bytes = reinterpret_cast<const uint8_t*>(old_content.data());
    const auto* new_bytes = reinterpret_cast<const uint8_t*>(new_content.data());
    const auto protect_block = [&](TZODAVECommitJournal& journal, int64_t block) {
      const int64_t at = block * c.block_size;
      journal.ProtectChanges(file, at, old_bytes + at, new_bytes + at, c.block_size);
    };
    const TZODAVECommitJournal::ImageRoom blocks_room = TZODAVECommitJournal::RoomForBlocks(kBlocks, c.block_size);
    {
      // Reserved while the journal holds its head alone: the notes fit in it.
      TZODAVECommitJournalFile journal_file(rig.engine, dir.path() + "/");
      TZODAVECommitJournal::ImageRoom room = TZODAVECommitJournal::RoomForFiles(1);
      room += blocks_room;
      {
        TZODAVECommitJournal journal(rig.engine, journal_file, /*force_flush=*/false);
        journal.ReserveRoom(room);
        for (int64_t block = 0; block < kBlocks; ++block) protect_block(journal, block);
      }
      const TZODAVECommitJournalRoom kept = journal_file.TakeRoom();
      const auto image_bytes = static_cast<int64_t>(kept.journal.size() - kHeadBytes) - file_record;
      EXPECT_LE(image_bytes, blocks_room.bytes);
      const auto image_records = static_cast<int64_t>(JournalImagesOf(kept.journal).size());
      EXPECT_LE(image_records, blocks_room.records);
      if (c.all_records) {
        EXPECT_EQ(image_records, blocks_room.records);
      }
      if (c.all_bytes) {
        EXPECT_EQ(image_bytes, blocks_room.bytes);
      }
      EXPECT_EQ(kept.journal.capacity(), kHeadBytes + static_cast<size_t>(room.bytes));
      journal_file.Remove();
    }
    {
      // Reserved again after notes, then rolled back.
      TZODAVECommitJournalFile journal_file(rig.engine, dir.path() + "/");
      TZODAVECommitJournal journal(rig.engine, journal_file, /*force_flush=*/false);
      TZODAVECommitJournal::ImageRoom first = TZODAVECommitJournal::RoomForFiles(1);
      first += TZODAVECommitJournal::RoomForBlocks(1, c.block_size);
      journal.ReserveRoom(first);
      protect_block(journal, 0);
      journal.ReserveRoom(TZODAVECommitJournal::RoomForBlocks(kBlocks - 1, c.block_size));
      for (int64_t block = 1; block < kBlocks; ++block) protect_block(journal, block);
      journal.Seal();
      OverwriteFromStart(file, new_content);
      journal.RollBack();
      file.CloseFile();
      EXPECT_EQ(test_support::ReadFileBytes(dir / name), old_content);
      journal_file.Remove();
    }
  }
}

// The room a commit leaves for the next one: a commit of a few blocks keeps what it used, one that noted megabytes
// of old images gives its journal bytes back, and each commit's rollback puts every old byte back.
TEST(CommitJournalTest, TheRoomOfABigCommitIsNotKeptForTheNext) {
  Rig rig;
  test_support::TempDir dir("orvelle-commit-journal");
  constexpr int32_t kBlockSize = 4096;
  const struct {
    const char* name;
    int64_t blocks;
    bool kept;  // The journal's bytes stay as room for the next commit.
  } cases[] = {{"a few blocks", 4, true}, {"two megabytes of blocks", 512, false}, {"a few blocks after", 4, true}};
  const std::string name = "t.dat";
  const std::string old_content = PatternBytes(static_cast<size_t>(512 * kBlockSize));
  std::string new_content = old_content;
  for (char& byte : new_content) byte = static_cast<char>(byte ^ 0x5A);
  test_support::WriteFileBytes(dir / name, old_content);
  TZODAVEEngineFile file(rig.engine);
  file.SetFileName(dir / name);
  file.OpenFile();
  TZODAVECommitJournalFile journal_file(rig.engine, dir.path() + "/");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      TZODAVECommitJournal journal(rig.engine, journal_file, /*force_flush=*/false);
      for (int64_t block = 0; block < c.blocks; ++block) {
        const int64_t at = block * kBlockSize;
        journal.ProtectChanges(file, at, reinterpret_cast<const uint8_t*>(old_content.data()) + at,
                               reinterpret_cast<const uint8_t*>(new_content.data()) + at, kBlockSize);
      }
      journal.Seal();
      OverwriteFromStart(file, std::string_view(new_content).substr(0, static_cast<size_t>(c.blocks * kBlockSize)));
      journal.RollBack();
    }
    EXPECT_EQ(test_support::ReadFileBytes(dir / name), old_content);
    TZODAVECommitJournalRoom room = journal_file.TakeRoom();
    const size_t used = static_cast<size_t>(c.blocks * kBlockSize);
    if (c.kept) {
      EXPECT_GE(room.journal.capacity(), used);
    } else {
      EXPECT_LT(room.journal.capacity(), used / 2);
    }
    journal_file.ReturnRoom(std::move(room));
  }
  file.CloseFile();
  journal_file.Remove();
}

// The room a commit leaves for the next one also holds the window it read blocks' old bytes through and the list of
// those blocks: the window is as big as the reads needed (a few stretches of blocks, not the most a read takes) and
// at most 64 KiB (a longer stretch is read in windows of that size), the list of a change of 60,000 blocks stays for
// the next big commit, one of 100,000 goes back; the old bytes of the blocks that changed are journalled and put
// back by the rollback.
TEST(CommitJournalTest, TheWindowAndTheBlockListOfACommitAreKeptAtTheSizesTheyNeeded) {
  Rig rig;
  test_support::TempDir dir("orvelle-commit-journal");
  const struct {
    const char* name;
    int32_t block_size;
    int64_t blocks;   // Blocks of the file, every one of them read back.
    int64_t stretch;  // Blocks read in one stretch; the next stretch starts a whole read's bytes further.
    size_t least_window;
    size_t most_window;
    bool list_kept;
  } cases[] = {
      {.name = "seven stretches of 28 KiB", .block_size = 4096, .blocks = 7 * 7, .stretch = 7,
       .least_window = 7 * 4096, .most_window = 32 << 10, .list_kept = true},
      {.name = "one stretch of 100 KiB", .block_size = 1024, .blocks = 100, .stretch = 100,
       .least_window = 64 << 10, .most_window = 64 << 10, .list_kept = true},
      {.name = "60,000 blocks", .block_size = 8, .blocks = 60000, .stretch = 60000, .least_window = 64 << 10,
       .most_window = 64 << 10, .list_kept = true},
      {.name = "100,000 blocks", .block_size = 8, .blocks = 100000, .stretch = 100000, .least_window = 64 << 10,
       .most_window = 64 << 10, .list_kept = false},
  };
  const std::string name = "t.dat";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A stretch's blocks lie side by side; stretches lie a read's most bytes apart, so that each is read alone.
    constexpr int64_t kApart = int64_t{512} << 10;
    const int64_t stretches = c.blocks / c.stretch;
    const int64_t file_bytes = (stretches - 1) * kApart + c.stretch * c.block_size;
    const std::string old_content = PatternBytes(static_cast<size_t>(file_bytes));
    std::string new_content = old_content;
    std::vector<int64_t> gathered;
    for (int64_t s = 0; s < stretches; ++s) {
      for (int64_t b = 0; b < c.stretch; ++b) {
        const int64_t at = s * kApart + b * c.block_size;
        gathered.push_back(at);
        // A byte of every 97th block changes (a record each); the others read back the same.
        if (b % 97 == 0) {
          new_content[static_cast<size_t>(at)] = static_cast<char>(new_content[static_cast<size_t>(at)] ^ 0x11);
        }
      }
    }
    test_support::WriteFileBytes(dir / name, old_content);
    TZODAVEEngineFile file(rig.engine);
    file.SetFileName(dir / name);
    file.OpenFile();
    TZODAVECommitJournalFile journal_file(rig.engine, dir.path() + "/");
    {
      TZODAVECommitJournal journal(rig.engine, journal_file, /*force_flush=*/false);
      journal.KnowOldLength(file, file_bytes);
      std::vector<int64_t>& positions = journal.BlockPositions();
      positions = gathered;
      journal.ProtectBlocksFromFile(file, c.block_size, positions, [&](int64_t position, uint8_t* /*room*/) {
        return reinterpret_cast<const uint8_t*>(new_content.data()) + position;
      });
      journal.Seal();
      OverwriteFromStart(file, new_content);
      journal.RollBack();
    }
    file.CloseFile();
    EXPECT_EQ(test_support::ReadFileBytes(dir / name), old_content);
    TZODAVECommitJournalRoom room = journal_file.TakeRoom();
    EXPECT_GE(room.read_window.size(), c.least_window);
    EXPECT_LE(room.read_window.size(), c.most_window);
    if (c.list_kept) {
      EXPECT_GE(room.block_positions.capacity(), gathered.size());
    } else {
      EXPECT_EQ(room.block_positions.capacity(), 0U);
    }
    journal_file.ReturnRoom(std::move(room));
    journal_file.Remove();
  }
}

// The window a commit read blocks' old bytes through is idle once the tables write: the journal lends it to one
// flush at a time for its write area (a second ask while it is lent gets nothing) and takes it back, grown when the
// flush grew it; the room kept for the next commit holds the larger one up to the bound of a window, a rollback
// after reads the journal through it, and a room lent out that never came back leaves the rollback to make its own.
TEST(CommitJournalTest, TheReadWindowIsLentToOneFlushAtATimeAndComesBack) {
  Rig rig;
  test_support::TempDir dir("orvelle-commit-journal");
  const struct {
    const char* name;
    size_t returned;    // The size of the room given back; 0: none given back.
    size_t least_kept;  // The capacity of the window the next commit finds.
    size_t most_kept;
  } cases[] = {{"given back as lent", 64 << 10, 64 << 10, 64 << 10},
               {"grown by the flush", 192 << 10, 192 << 10, 192 << 10},
               {"grown past a window's bound", 1 << 20, 0, 0},
               {"not given back: the rollback's own room of its records", 0, 1, 4 << 10}};
  constexpr int32_t kBlock = 1024;
  constexpr int64_t kBlocks = 100;
  const std::string old_content = PatternBytes(static_cast<size_t>(kBlock * kBlocks));
  std::string new_content = old_content;
  for (int64_t b = 0; b < kBlocks; b += 3) {
    char& changed = new_content[static_cast<size_t>(b * kBlock + 5)];
    changed = static_cast<char>(changed ^ 0x21);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::WriteFileBytes(dir / "t.dat", old_content);
    TZODAVEEngineFile file(rig.engine);
    file.SetFileName(dir / "t.dat");
    file.OpenFile();
    TZODAVECommitJournalFile journal_file(rig.engine, dir.path() + "/");
    {
      TZODAVECommitJournal journal(rig.engine, journal_file, /*force_flush=*/false);
      journal.KnowOldLength(file, static_cast<int64_t>(old_content.size()));
      std::vector<int64_t>& positions = journal.BlockPositions();
      for (int64_t b = 0; b < kBlocks; ++b) positions.push_back(b * kBlock);
      journal.ProtectBlocksFromFile(file, kBlock, positions, [&](int64_t position, uint8_t* /*room*/) {
        return reinterpret_cast<const uint8_t*>(new_content.data()) + position;
      });
      journal.Seal();
      std::vector<uint8_t> lent = journal.LendWriteRoom();
      EXPECT_EQ(lent.size(), size_t{64} << 10) << "the window of the reads";
      EXPECT_EQ(journal.LendWriteRoom().capacity(), 0U) << "lent once at a time";
      OverwriteFromStart(file, new_content);
      if (c.returned > 0) {
        lent.resize(c.returned);
        journal.ReturnWriteRoom(std::move(lent));
      }
      journal.RollBack();
    }
    file.CloseFile();
    EXPECT_EQ(test_support::ReadFileBytes(dir / "t.dat"), old_content);
    TZODAVECommitJournalRoom room = journal_file.TakeRoom();
    EXPECT_GE(room.read_window.capacity(), c.least_kept);
    EXPECT_LE(room.read_window.capacity(), c.most_kept);
    journal_file.ReturnRoom(std::move(room));
    journal_file.Remove();
  }
}

// A commit whose notes pass the bytes it holds in memory (two megabytes of old images here) writes them to the
// journal in pieces as it notes them, none of them synced, and its Seal writes the rest and syncs once when forced;
// the journal so written plays back to the file's old bytes after the file was overwritten (the process died), and a
// rollback puts them back as well, reading what it wrote out of the journal again.
TEST(CommitJournalTest, ABigCommitWritesItsJournalInPiecesThatPlayBackAndRollBackWhole) {
  Rig rig;
  test_support::TempDir dir("orvelle-commit-journal");
  constexpr int32_t kBlockSize = 4096;
  constexpr int64_t kBlocks = 512;
  const std::string name = "t.dat";
  const std::string old_content = PatternBytes(static_cast<size_t>(kBlocks * kBlockSize));
  const std::string new_content = EveryThirdByteChanged(old_content);
  const struct {
    const char* name;
    bool force_flush;
    bool play_back;  // The process dies after the file was overwritten; else the commit rolls back.
  } cases[] = {{"rolled back", false, false},
               {"rolled back, forced", true, false},
               {"played back", false, true},
               {"played back, forced", true, true}};
  const auto journal_calls = [&](TZODAVEOSCall kind) {
    int calls = 0;
    for (const TZODAVEOSCallRecord& call : rig.fault.CallLog()) {
      if (call.kind == kind && call.path.ends_with("/zodave.jnl")) ++calls;
    }
    return calls;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::WriteFileBytes(dir / name, old_content);
    TZODAVEEngineFile file(rig.engine);
    file.SetFileName(dir / name);
    file.OpenFile();
    TZODAVECommitJournalFile journal_file(rig.engine, dir.path() + "/");
    {
      TZODAVECommitJournal journal(rig.engine, journal_file, c.force_flush);
      rig.fault.ClearCallLog();
      for (int64_t block = 0; block < kBlocks; ++block) {
        const int64_t at = block * kBlockSize;
        journal.ProtectChanges(file, at, reinterpret_cast<const uint8_t*>(old_content.data()) + at,
                               reinterpret_cast<const uint8_t*>(new_content.data()) + at, kBlockSize);
      }
      EXPECT_GE(journal_calls(TZODAVEOSCall::kWrite), 4) << "the notes were held whole";
      EXPECT_EQ(journal_calls(TZODAVEOSCall::kFlush), 0) << "a piece was synced";
      journal.Seal();
      EXPECT_EQ(journal_calls(TZODAVEOSCall::kFlush), c.force_flush ? 1 : 0);
      OverwriteFromStart(file, new_content);
      if (!c.play_back) journal.RollBack();
    }
    file.CloseFile();
    if (c.play_back) {
      EXPECT_EQ(test_support::ReadFileBytes(dir / name), new_content);
      journal_file.Close();
      ASSERT_TRUE(TZODAVECommitJournal::Pending(rig.engine, dir.path() + "/"));
      TZODAVECommitJournal::PlayBack(rig.engine, dir.path() + "/");
    }
    EXPECT_EQ(test_support::ReadFileBytes(dir / name), old_content);
    EXPECT_FALSE(TZODAVECommitJournal::Pending(rig.engine, dir.path() + "/"));
    journal_file.Remove();
  }
}

// A rollback takes the old bytes from the journal's records, read back from the file, not from a list kept in
// memory: for records held until the Seal, records written out in many pieces, a record longer than a read of the
// journal and notes made after the last seal (not written, so not put back), the rollback reads the journal and
// leaves the file as it was before the sealed notes' writes; and a journal whose records no longer read whole is not
// half believed: the rollback fails and the journal stays for the playback.
TEST(CommitJournalTest, ARollBackPutsBackTheSealedRecordsItReadsFromTheJournal) {
  Rig rig;
  test_support::TempDir dir("orvelle-commit-journal");
  constexpr int32_t kBlockSize = 4096;
  constexpr int64_t kBlocks = 512;
  const std::string name = "t.dat";
  const std::string old_content = PatternBytes(static_cast<size_t>(kBlocks * kBlockSize));
  const std::string new_content = EveryThirdByteChanged(old_content);
  enum class Notes { kFewBlocks, kEveryBlock, kOneLongImage, kHalfSealed, kDamaged };
  const struct {
    const char* name;
    Notes notes;
    int64_t blocks;  // The blocks protected (from the first), sealed all but in kHalfSealed.
  } cases[] = {{"a few blocks held until the seal", Notes::kFewBlocks, 3},
               {"every block, written in pieces", Notes::kEveryBlock, kBlocks},
               {"one image longer than a read", Notes::kOneLongImage, 200},
               {"notes after the last seal", Notes::kHalfSealed, kBlocks},
               {"a damaged record", Notes::kDamaged, kBlocks}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::WriteFileBytes(dir / name, old_content);
    TZODAVEEngineFile file(rig.engine);
    file.SetFileName(dir / name);
    file.OpenFile();
    TZODAVECommitJournalFile journal_file(rig.engine, dir.path() + "/");
    const int64_t sealed_blocks = c.notes == Notes::kHalfSealed ? c.blocks / 2 : c.blocks;
    std::string expected = new_content;
    expected.replace(0, static_cast<size_t>(sealed_blocks * kBlockSize), old_content, 0,
                     static_cast<size_t>(sealed_blocks * kBlockSize));
    uint16_t error = 0;
    int journal_reads = 0;
    {
      TZODAVECommitJournal journal(rig.engine, journal_file, /*force_flush=*/false);
      const auto* old_bytes = reinterpret_cast<const uint8_t*>(old_content.data());
      const auto* new_bytes = reinterpret_cast<const uint8_t*>(new_content.data());
      const auto protect = [&](int64_t from, int64_t to) {
        for (int64_t block = from; block < to; ++block) {
          const int64_t at = block * kBlockSize;
          journal.ProtectChanges(file, at, old_bytes + at, new_bytes + at, kBlockSize);
        }
      };
      if (c.notes == Notes::kOneLongImage) {
        // One record of 200 blocks' old bytes, between records of single changes.
        protect(0, 1);
        const auto long_image = static_cast<int32_t>((c.blocks - 2) * kBlockSize);
        journal.ProtectImage(file, kBlockSize, old_bytes + kBlockSize, long_image);
        protect(c.blocks - 1, c.blocks);
      } else {
        protect(0, sealed_blocks);
      }
      journal.Seal();
      protect(sealed_blocks, c.blocks);
      OverwriteFromStart(file, new_content);
      if (c.notes == Notes::kDamaged) {
        // A byte of a record in the journal's middle flipped behind the commit's back.
        std::string journal_bytes = test_support::ReadFileBytes(dir / "zodave.jnl");
        ASSERT_GT(journal_bytes.size(), size_t{1} << 20);
        journal_bytes[journal_bytes.size() / 2] = static_cast<char>(journal_bytes[journal_bytes.size() / 2] ^ 1);
        test_support::WriteFileBytes(dir / "zodave.jnl", journal_bytes);
      }
      rig.fault.ClearCallLog();
      error = EngineErrorOf([&] { journal.RollBack(); });
      for (const TZODAVEOSCallRecord& call : rig.fault.CallLog()) {
        if (call.kind == TZODAVEOSCall::kRead && call.path.ends_with("/zodave.jnl")) ++journal_reads;
      }
    }
    file.CloseFile();
    EXPECT_GE(journal_reads, c.notes == Notes::kOneLongImage ? 2 : 1) << "the records were not read back";
    if (c.notes == Notes::kDamaged) {
      EXPECT_EQ(error, ZODAVE_WRITEERR);
      journal_file.Close();
      EXPECT_TRUE(TZODAVECommitJournal::Pending(rig.engine, dir.path() + "/")) << "the journal was given up";
      TZODAVECommitJournal::PlayBack(rig.engine, dir.path() + "/");
    } else {
      EXPECT_EQ(error, 0);
      EXPECT_EQ(test_support::ReadFileBytes(dir / name), expected);
      EXPECT_FALSE(TZODAVECommitJournal::Pending(rig.engine, dir.path() + "/"));
    }
    journal_file.Remove();
  }
}

// Ranges of two files protected in turns and at random over 40 commits, in the patterns a commit makes (blocks in
// ascending order, each starting where the last ended or a byte or two after it, writes inside or across what was
// protected last, ranges before those noted, ranges reaching past a file's old length) and wholly at random: each
// call notes exactly the old bytes of its range not noted before in its commit (a model marks them byte by byte),
// and each commit's rollback, after both files were overwritten and extended, puts back what it noted and cuts the
// files to their old lengths.
TEST(CommitJournalTest, RandomRangesOfTwoFilesAreNotedOnceEach) {
  Rig rig;
  test_support::TempDir dir("orvelle-commit-journal");
  struct RangesFile {
    const char* name;
    int64_t old_length;
    std::string old_content{};
    std::unique_ptr<TZODAVEEngineFile> file{};
    std::vector<bool> noted{};  // The model: the old bytes noted in this commit so far.
    int64_t last_end = 0;       // Where the file's last range ended.
  };
  RangesFile files[] = {{.name = "a.dat", .old_length = 6000}, {.name = "b.dat", .old_length = 2500}};
  std::mt19937 random(6601);
  for (RangesFile& f : files) {
    for (int64_t i = 0; i < f.old_length; ++i) f.old_content += static_cast<char>('A' + random() % 26);
    test_support::WriteFileBytes(dir / f.name, f.old_content);
    f.file = std::make_unique<TZODAVEEngineFile>(rig.engine);
    f.file->SetFileName(dir / f.name);
    f.file->OpenFile();
  }
  const auto below = [&](int64_t n) { return static_cast<int64_t>(random() % static_cast<uint64_t>(n)); };
  TZODAVECommitJournalFile journal_file(rig.engine, dir.path() + "/");
  int64_t calls_noting = 0;
  for (int commit = 0; commit < 40; ++commit) {
    SCOPED_TRACE(testing::Message() << "commit " << commit);
    for (RangesFile& f : files) {
      f.noted.assign(static_cast<size_t>(f.old_length), false);
      f.last_end = below(f.old_length / 2);
    }
    TZODAVECommitJournal journal(rig.engine, journal_file, /*force_flush=*/false);
    int64_t noted = 0;
    for (int call = 0; call < 80; ++call) {
      // Mostly the file of the call before, as a table's blocks come.
      RangesFile& f = files[call % 20 < 15 ? 0 : 1];
      int64_t offset = 0;
      int64_t length = 0;
      const auto kind = random() % 10;
      if (kind < 5) {  // The next block, or one or two bytes past the last range's end.
        offset = f.last_end + below(3);
        length = 1 + below(300);
      } else if (kind < 7) {  // Inside or across the end of the last range.
        offset = std::max<int64_t>(0, f.last_end - below(400));
        length = 1 + below(500);
      } else if (kind == 7) {  // Somewhere before.
        offset = below(std::max<int64_t>(1, f.last_end));
        length = 1 + below(200);
      } else if (kind == 8) {  // Reaching past the old length, or wholly past it.
        offset = f.old_length - below(100) + below(20);
        length = 1 + below(300);
      } else {  // Anywhere.
        offset = below(f.old_length + 200);
        length = 1 + below(700);
      }
      SCOPED_TRACE(testing::Message() << "call " << call << ", " << f.name << " [" << offset << ", "
                                      << offset + length << ")");
      int64_t expected = 0;
      for (int64_t at = offset; at < std::min(offset + length, f.old_length); ++at) {
        if (!f.noted[static_cast<size_t>(at)]) ++expected;
        f.noted[static_cast<size_t>(at)] = true;
      }
      journal.Protect(*f.file, offset, length);
      ASSERT_EQ(journal.ImageBytes() - noted, expected);
      noted = journal.ImageBytes();
      f.last_end = offset + length;
      if (expected > 0) ++calls_noting;
    }
    journal.Seal();
    for (RangesFile& f : files) {
      const std::string overwritten(static_cast<size_t>(f.old_length + 500), 'X');
      TZODAVEFileSectionGuard section(*f.file);
      f.file->Seek(0, kSeekFromBeginning);
      f.file->Write(overwritten.data(), static_cast<int32_t>(overwritten.size()));
    }
    journal.RollBack();
    for (RangesFile& f : files) {
      // Bytes the commit did not note stay overwritten; the file is cut to its old length.
      const std::string content = test_support::ReadFileBytes(dir / f.name);
      ASSERT_EQ(content.size(), f.old_content.size()) << f.name;
      for (size_t at = 0; at < content.size(); ++at) {
        ASSERT_EQ(content[at], f.noted[at] ? f.old_content[at] : 'X') << f.name << " byte " << at;
      }
      TZODAVEFileSectionGuard section(*f.file);
      f.file->Seek(0, kSeekFromBeginning);
      f.file->Write(f.old_content.data(), static_cast<int32_t>(f.old_content.size()));
    }
  }
  EXPECT_GT(calls_noting, 1500);  // Most calls found bytes to note: the ranges did not merge into one early.
  for (RangesFile& f : files) f.file->CloseFile();
  journal_file.Remove();
}

// The length of every file in `folder` but the journal and the lock file, by name.
std::map<std::string, int64_t> TableFileLengths(const std::string& folder) {
  std::map<std::string, int64_t> lengths;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("zodave.")) lengths[name] = static_cast<int64_t>(entry.file_size());
  }
  return lengths;
}

// The file records among the journal records in bytes [16, end) of the journal: the old length by file name.
std::map<std::string, int64_t> JournalOldLengths(const std::string& journal, size_t end) {
  std::map<std::string, int64_t> lengths;
  const auto* bytes = reinterpret_cast<const uint8_t*>(journal.data());
  size_t at = 16;
  while (at < end) {
    const char kind = journal[at];
    if (kind == 'F') {
      const uint16_t name_bytes = GetLittleEndian<uint16_t>(bytes + at + 1);
      const std::string name = journal.substr(at + 3, name_bytes);
      lengths[name] = GetLittleEndian<int64_t>(bytes + at + 3 + name_bytes);
      at += 3 + name_bytes + 8 + 4;
    } else if (kind == 'I') {
      at += 1 + 2 + 8 + 4 + static_cast<size_t>(GetLittleEndian<int32_t>(bytes + at + 11)) + 4;
    } else {
      ADD_FAILURE() << "a record of kind " << static_cast<int>(kind) << " at " << at;
      break;
    }
  }
  EXPECT_EQ(at, end) << "the records do not end with the journal's write";
  return lengths;
}

// The table takes the files' old lengths from their headers instead of asking the files: each file record holds
// the length its file had before the commit, for files that grow (appends, new memo blocks) and files that do not,
// in restricted and database-wide, plain and forced commits; and a commit stopped after its journal's write is
// played back to exactly those lengths.
TEST(CommitJournalTest, EachFileRecordHoldsTheLengthItsFileHadBeforeTheCommit) {
  test_support::TempDir dir("orvelle-commit-journal");
  Rig rig;
  const std::string folder = MakeFolder(rig, dir);
  CommitJournalDatabase db(rig, folder);
  int grown = 0;
  for (int32_t t = 1; t <= 9; ++t) {
    SCOPED_TRACE(t);
    const std::map<std::string, int64_t> before = TableFileLengths(folder);
    rig.fault.ClearCallLog();
    db.Commit(t, /*force_flush=*/t % 4 == 0);
    int64_t journal_end = -1;
    std::map<std::string, bool> written;
    for (const TZODAVEOSCallRecord& call : rig.fault.CallLog()) {
      if (call.kind != TZODAVEOSCall::kWrite) continue;
      if (!call.path.ends_with("/zodave.jnl")) {
        written[std::filesystem::path(call.path).filename().string()] = true;
      } else if (journal_end < 0 && call.offset == 0) {
        journal_end = call.length;
      }
    }
    ASSERT_GT(journal_end, 16);
    const std::map<std::string, int64_t> old_lengths =
        JournalOldLengths(test_support::ReadFileBytes(folder + "zodave.jnl"), static_cast<size_t>(journal_end));
    ASSERT_FALSE(written.empty());
    for (const auto& [name, was_written] : written) {
      ASSERT_TRUE(old_lengths.contains(name)) << name << " was written without its file record";
    }
    const std::map<std::string, int64_t> after = TableFileLengths(folder);
    for (const auto& [name, old_length] : old_lengths) {
      ASSERT_TRUE(before.contains(name)) << name;
      EXPECT_EQ(old_length, before.at(name)) << name;
      if (after.at(name) > old_length) ++grown;
    }
  }
  EXPECT_GT(grown, 9) << "too few commits extended a file";
  db.Close();
  // Transaction 10 stopped before each of its writes in turn, up to the head's clearing after every table write:
  // the next open plays it back to the files as they were, lengths included.
  const std::map<std::string, int64_t> before = TableFileLengths(folder);
  const std::map<int32_t, CommitItem> items_before = CommitItemsAfter(9);
  bool committed = false;
  int stops = 0;
  for (int stop = 1; !committed && stop <= 200; ++stop) {
    SCOPED_TRACE(testing::Message() << "stopped before write " << stop);
    {
      CommitJournalDatabase stopped(rig, folder);
      rig.fault.SetStopPoint(stop, TZODAVEStopMode::kBeforeWrite);
      committed = EngineErrorOf([&] { stopped.Commit(10); }) == 0;
      stopped.Close();
      rig.fault.SetStopPoint(0, TZODAVEStopMode::kBeforeWrite);
    }
    if (committed) break;
    ++stops;
    CommitJournalDatabase next(rig, folder);
    EXPECT_EQ(next.Tally(), 9);
    EXPECT_EQ(ReadCommitTable(*next.items), items_before);
    next.Close();
    ASSERT_EQ(TableFileLengths(folder), before);
  }
  EXPECT_TRUE(committed);
  EXPECT_GT(stops, 4) << "the journal's write, table writes and the head's clearing";
  CommitJournalDatabase last(rig, folder);
  EXPECT_EQ(last.Tally(), 10);
  EXPECT_EQ(ReadCommitTable(*last.items), CommitItemsAfter(10));
}

// A bulk append beside changes to old records: the blocks the commit appends past each file's old length have no
// old bytes, so every image the journal notes lies within its file's old length and the journal holds far fewer
// bytes than the files grow by; and the commit stopped before each of its writes in turn is played back by the
// next open to the files as they were, lengths and records included.
TEST(CommitJournalTest, ABulkAppendJournalsOnlyOldBytesAndAStopAnywhereRestoresTheFiles) {
  test_support::TempDir dir("orvelle-commit-journal");
  Rig rig;
  const std::string folder = MakeFolder(rig, dir);
  {
    CommitJournalDatabase db(rig, folder);
    for (int32_t t = 1; t <= 6; ++t) db.Commit(t);
  }
  constexpr int32_t kAppended = 150;
  // Items 7 .. 6 + kAppended appended (every fifth with a memo, new BLOB blocks), item 6 and the tally changed.
  const auto bulk = [&](CommitJournalDatabase& db) {
    db.database->StartTransaction(false, nullptr);
    for (int32_t id = 7; id < 7 + kAppended; ++id) {
      AppendStock(*db.items, {.code = 1000 + id,
                              .name = "elder",
                              .qty = id,
                              .notes = id % 5 == 0 ? std::optional<std::string>(AppendedNotes(id)) : std::nullopt});
    }
    ModifyStock(*db.items, 6, {.code = 6, .name = "fig", .qty = 2006, .notes = ModifiedNotes(8)});
    ModifyStock(*db.tally, 1, {.code = 0, .name = "tally", .qty = 7, .notes = std::nullopt});
    db.database->CommitTransaction(/*force_flush=*/false, /*release_locks=*/true, false);
  };
  std::map<int32_t, CommitItem> items_after = CommitItemsAfter(6);
  for (int32_t id = 7; id < 7 + kAppended; ++id) {
    items_after[id] = {.qty = id, .notes = id % 5 == 0 ? std::optional<std::string>(AppendedNotes(id)) : std::nullopt};
  }
  items_after[6] = {.qty = 2006, .notes = ModifiedNotes(8)};
  const std::map<std::string, int64_t> before = TableFileLengths(folder);
  bool committed = false;
  int stops = 0;
  std::string journal;  // The journal's records as the commit that went through wrote them.
  for (int stop = 1; !committed && stop <= 400; ++stop) {
    SCOPED_TRACE(testing::Message() << "stopped before write " << stop);
    {
      CommitJournalDatabase stopped(rig, folder);
      rig.fault.SetStopPoint(stop, TZODAVEStopMode::kBeforeWrite);
      rig.fault.ClearCallLog();
      committed = EngineErrorOf([&] { bulk(stopped); }) == 0;
      rig.fault.SetStopPoint(0, TZODAVEStopMode::kBeforeWrite);
      if (committed) {
        // The journal goes when the database closes: its first write holds the head and every record.
        for (const TZODAVEOSCallRecord& call : rig.fault.CallLog()) {
          if (call.kind == TZODAVEOSCall::kWrite && call.path.ends_with("/zodave.jnl") && call.offset == 0) {
            journal = test_support::ReadFileBytes(folder + "zodave.jnl").substr(0, static_cast<size_t>(call.length));
            break;
          }
        }
      }
      stopped.Close();
    }
    if (committed) break;
    ++stops;
    CommitJournalDatabase next(rig, folder);
    EXPECT_EQ(next.Tally(), 6);
    EXPECT_EQ(ReadCommitTable(*next.items), CommitItemsAfter(6));
    next.Close();
    ASSERT_EQ(TableFileLengths(folder), before);
  }
  ASSERT_TRUE(committed);
  EXPECT_GT(stops, 3) << "the journal's write, table writes and the head's clearing";
  ASSERT_GT(journal.size(), 16u);
  const auto* bytes = reinterpret_cast<const uint8_t*>(journal.data());
  std::vector<int64_t> old_lengths;  // By file record.
  int64_t image_bytes = 0;
  for (size_t at = 16; at < journal.size();) {
    if (journal[at] == 'F') {
      const uint16_t name_bytes = GetLittleEndian<uint16_t>(bytes + at + 1);
      old_lengths.push_back(GetLittleEndian<int64_t>(bytes + at + 3 + name_bytes));
      at += 3 + name_bytes + 8 + 4;
    } else if (journal[at] == 'I') {
      const uint16_t file = GetLittleEndian<uint16_t>(bytes + at + 1);
      const int64_t offset = GetLittleEndian<int64_t>(bytes + at + 3);
      const int32_t length = GetLittleEndian<int32_t>(bytes + at + 11);
      ASSERT_LT(file, old_lengths.size());
      EXPECT_LE(offset + length, old_lengths[file]) << "an image past its file's old length";
      image_bytes += length;
      at += 1 + 2 + 8 + 4 + static_cast<size_t>(length) + 4;
    } else {
      ADD_FAILURE() << "a record of kind " << static_cast<int>(journal[at]) << " at " << at;
      break;
    }
  }
  ASSERT_FALSE(old_lengths.empty());
  int64_t grown = 0;
  for (const auto& [name, length] : TableFileLengths(folder)) grown += length - before.at(name);
  EXPECT_LT(image_bytes, grown / 2) << "appended blocks were journalled";
  CommitJournalDatabase last(rig, folder);
  EXPECT_EQ(last.Tally(), 7);
  EXPECT_EQ(ReadCommitTable(*last.items), items_after);
}

// A block whose old bytes the cache does not keep (past the images a file keeps in a big transaction; here the items
// table keeps none) is read back from the file by the commit in windows of many blocks, not one read per block, and
// the journal notes only the bytes its write changes. Every third item of 120 gets a new quantity: one read of the
// items' data file, an image of a few bytes per record; and a stop before any write of that commit leaves the
// tables as they were once the next open plays the journal back.
TEST(CommitJournalTest, BlocksWithoutKeptImagesAreReadInOneWindowAndAStopAnywhereRestoresThem) {
  test_support::TempDir dir("orvelle-commit-journal");
  Rig rig;
  const std::string folder = MakeFolder(rig, dir);
  constexpr int32_t kItems = 120;
  std::map<int32_t, CommitItem> items_before;
  std::map<int32_t, CommitItem> items_after;
  {
    CommitJournalDatabase db(rig, folder);
    db.database->StartTransaction(false, nullptr);
    for (int32_t id = 1; id <= kItems; ++id) {
      AppendStock(*db.items, {.code = id, .name = "cedar", .qty = id, .notes = std::nullopt});
      items_before[id] = {.qty = id, .notes = std::nullopt};
      items_after[id] = {.qty = id % 3 == 1 ? 5000 + id : id, .notes = std::nullopt};
    }
    db.database->CommitTransaction(/*force_flush=*/false, /*release_locks=*/true, false);
    ASSERT_EQ(ReadCommitTable(*db.items), items_before);
  }
  constexpr int32_t kChanged = (kItems + 2) / 3;
  const auto change = [&](CommitJournalDatabase& db) {
    db.database->StartTransaction(false, nullptr);
    db.items->TableManager()->KeepOldImages(false);
    for (int32_t id = 1; id <= kItems; id += 3) {
      ModifyStock(*db.items, id, {.code = id, .name = "cedar", .qty = 5000 + id, .notes = std::nullopt});
    }
    rig.fault.ClearCallLog();  // The commit's calls alone.
    db.database->CommitTransaction(/*force_flush=*/false, /*release_locks=*/true, false);
  };
  const std::map<std::string, int64_t> before = TableFileLengths(folder);
  bool committed = false;
  int stops = 0;
  for (int stop = 1; !committed && stop <= 100; ++stop) {
    SCOPED_TRACE(testing::Message() << "stopped before write " << stop);
    {
      CommitJournalDatabase stopped(rig, folder);
      rig.fault.SetStopPoint(stop, TZODAVEStopMode::kBeforeWrite);
      committed = EngineErrorOf([&] { change(stopped); }) == 0;
      rig.fault.SetStopPoint(0, TZODAVEStopMode::kBeforeWrite);
      if (committed) {
        int table_reads = 0;
        int64_t journal_bytes = 0;
        int64_t table_bytes = 0;
        for (const TZODAVEOSCallRecord& call : rig.fault.CallLog()) {
          const bool journal = call.path.ends_with("/zodave.jnl");
          if (call.kind == TZODAVEOSCall::kRead && !journal) ++table_reads;
          if (call.kind != TZODAVEOSCall::kWrite) continue;
          if (journal && call.offset == 0 && call.length > 16) {
            journal_bytes = call.length;
          } else if (!journal) {
            table_bytes += call.length;
          }
        }
        EXPECT_EQ(table_reads, 1) << "the changed records' old bytes, read in one window";
        ASSERT_GT(journal_bytes, 16);
        EXPECT_LT(journal_bytes, table_bytes) << "whole records were journalled";
      }
      stopped.Close();
    }
    if (committed) break;
    ++stops;
    CommitJournalDatabase next(rig, folder);
    EXPECT_EQ(ReadCommitTable(*next.items), items_before);
    next.Close();
    ASSERT_EQ(TableFileLengths(folder), before);
  }
  ASSERT_TRUE(committed);
  EXPECT_GE(stops, kChanged) << "a write per changed record, the journal's write and the head's clearing";
  CommitJournalDatabase last(rig, folder);
  EXPECT_EQ(ReadCommitTable(*last.items), items_after);
}

// The image records among the journal records in bytes [16, size) of `journal`, in order, by the name of their file.
std::map<std::string, std::vector<JournalImageRecord>> JournalImagesByFile(const std::string& journal) {
  std::map<std::string, std::vector<JournalImageRecord>> images;
  for (JournalImageRecord& image : JournalImagesOf(journal)) images[image.file].push_back(std::move(image));
  return images;
}

// A commit of more blocks whose old bytes the cache does not keep than the table gathers in one list (every item of
// 9,000 gets a new quantity, none of them imaged) hands them to the journal in ascending lists of a bounded length:
// the data file's image records come in ascending order, each changed run once, each holding the file's old bytes,
// and put over the file the commit left they give the old file back; the old bytes are read in windows of many
// blocks, not a read per block.
TEST(CommitJournalTest, ManyBlocksWithoutKeptImagesAreNotedInAscendingOrderAndGiveTheOldFileBack) {
  test_support::TempDir dir("orvelle-commit-journal");
  Rig rig;
  const std::string folder = MakeFolder(rig, dir);
  constexpr int32_t kItems = 9000;
  std::map<int32_t, CommitItem> items_after;
  CommitJournalDatabase db(rig, folder);
  db.database->StartTransaction(false, nullptr);
  for (int32_t id = 1; id <= kItems; ++id) {
    AppendStock(*db.items, {.code = id, .name = "cedar", .qty = id, .notes = std::nullopt});
    items_after[id] = {.qty = 5000 + id, .notes = std::nullopt};
  }
  db.database->CommitTransaction(/*force_flush=*/false, /*release_locks=*/true, false);
  const std::string data_name = std::string(kCommitItems) + ".dat";
  const std::string old_data = test_support::ReadFileBytes(folder + data_name);
  // Emptied beside the database, so that it holds the next commit's records alone (each commit writes from its
  // start).
  std::filesystem::resize_file(folder + "zodave.jnl", 0);
  db.database->StartTransaction(false, nullptr);
  db.items->TableManager()->KeepOldImages(false);
  for (int32_t id = 1; id <= kItems; ++id) {
    ModifyStock(*db.items, id, {.code = id, .name = "cedar", .qty = 5000 + id, .notes = std::nullopt});
  }
  rig.fault.ClearCallLog();  // The commit's calls alone.
  db.database->CommitTransaction(/*force_flush=*/false, /*release_locks=*/true, false);
  int data_reads = 0;
  for (const TZODAVEOSCallRecord& call : rig.fault.CallLog()) {
    if (call.kind == TZODAVEOSCall::kRead && call.path.ends_with("/" + data_name)) ++data_reads;
  }
  EXPECT_GT(data_reads, 0);
  EXPECT_LT(data_reads, kItems / 100) << "a read per block";
  ASSERT_EQ(ReadCommitTable(*db.items), items_after);

  const std::string new_data = test_support::ReadFileBytes(folder + data_name);
  ASSERT_NE(new_data, old_data);
  const auto images = JournalImagesByFile(test_support::ReadFileBytes(folder + "zodave.jnl"));
  ASSERT_TRUE(images.contains(data_name));
  const std::vector<JournalImageRecord>& data_images = images.at(data_name);
  EXPECT_GE(data_images.size(), static_cast<size_t>(kItems)) << "a record per changed record at least";
  std::string restored = new_data;
  int64_t last_end = -1;
  for (const JournalImageRecord& image : data_images) {
    ASSERT_GT(image.offset, last_end) << "a record out of order or noted twice";
    last_end = image.offset + static_cast<int64_t>(image.bytes.size());
    ASSERT_LE(last_end, static_cast<int64_t>(old_data.size()));
    ASSERT_EQ(image.bytes, old_data.substr(static_cast<size_t>(image.offset), image.bytes.size()));
    restored.replace(static_cast<size_t>(image.offset), image.bytes.size(), image.bytes);
  }
  restored.resize(old_data.size());
  EXPECT_EQ(restored, old_data);
}

// Blocks whose old bytes are read from the file are noted in ascending order whatever the order the caller gathered
// them in (ascending, as a change of a key range lists them, descending, shuffled, or with a block gathered twice):
// the file is read once for all of them, each changed run is noted once, in ascending order, with the old bytes, and
// the old bytes put over the new form of every block give the old file back.
TEST(CommitJournalTest, BlocksReadFromTheFileAreNotedInAscendingOrderWhateverTheirGatheredOrder) {
  Rig rig;
  test_support::TempDir dir("orvelle-commit-journal");
  constexpr int32_t kBlockSize = 512;
  constexpr int64_t kBlocks = 64;
  const std::string name = "t.dat";
  std::string old_content(static_cast<size_t>(kBlocks * kBlockSize), '\0');
  for (size_t i = 0; i < old_content.size(); ++i) old_content[i] = static_cast<char>(i * 13 % 241);
  // Each block changes in two runs far apart, one at its start and one in its middle.
  std::string new_content = old_content;
  for (size_t i = 0; i < new_content.size(); ++i) {
    const size_t at = i % kBlockSize;
    if (at < 8 || (at >= 300 && at < 310)) new_content[i] = static_cast<char>(new_content[i] ^ 0x33);
  }
  std::vector<int64_t> ascending;
  for (int64_t block = 0; block < kBlocks; ++block) ascending.push_back(block * kBlockSize);
  std::vector<int64_t> descending(ascending.rbegin(), ascending.rend());
  std::vector<int64_t> shuffled = ascending;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  std::vector<int64_t> twice = ascending;
  twice.insert(twice.begin() + 10, ascending[10]);
  const struct {
    const char* name;
    const std::vector<int64_t>& positions;
  } cases[] = {{"ascending", ascending}, {"descending", descending}, {"shuffled", shuffled}, {"a block twice", twice}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::WriteFileBytes(dir / name, old_content);
    TZODAVEEngineFile file(rig.engine);
    file.SetFileName(dir / name);
    file.OpenFile();
    TZODAVECommitJournalFile journal_file(rig.engine, dir.path() + "/");
    std::string journal_bytes;
    {
      TZODAVECommitJournal journal(rig.engine, journal_file, /*force_flush=*/false);
      journal.KnowOldLength(file, static_cast<int64_t>(old_content.size()));
      std::vector<int64_t>& positions = journal.BlockPositions();
      positions = c.positions;
      rig.fault.ClearCallLog();
      journal.ProtectBlocksFromFile(file, kBlockSize, positions, [&](int64_t position, uint8_t* /*room*/) {
        return reinterpret_cast<const uint8_t*>(new_content.data()) + position;
      });
      int file_reads = 0;
      for (const TZODAVEOSCallRecord& call : rig.fault.CallLog()) {
        if (call.kind == TZODAVEOSCall::kRead && call.path.ends_with("/" + name)) ++file_reads;
      }
      EXPECT_EQ(file_reads, 1) << "the blocks' old bytes, read in one window";
      journal.Seal();
      journal_bytes = test_support::ReadFileBytes(dir / "zodave.jnl");
      journal.RollBack();
    }
    file.CloseFile();
    EXPECT_EQ(test_support::ReadFileBytes(dir / name), old_content);
    const std::vector<JournalImageRecord> images = JournalImagesOf(journal_bytes);
    EXPECT_EQ(images.size(), static_cast<size_t>(2 * kBlocks)) << "a record per changed run";
    std::string restored = new_content;
    int64_t last_end = -1;
    for (const JournalImageRecord& image : images) {
      EXPECT_GT(image.offset, last_end) << "a record out of order or noted twice";
      last_end = image.offset + static_cast<int64_t>(image.bytes.size());
      EXPECT_EQ(image.bytes, old_content.substr(static_cast<size_t>(image.offset), image.bytes.size()));
      restored.replace(static_cast<size_t>(image.offset), image.bytes.size(), image.bytes);
    }
    EXPECT_EQ(restored, old_content);
    journal_file.Remove();
  }
}

// A reader's lock check that finds the journal's name the moment the first commit's create made it opens it (shared)
// before the create holds it: the commit goes on with the journal as it is instead of failing with 9218.
TEST(CommitJournalTest, AJournalAReaderOpensWhileItIsMadeStillTakesTheCommit) {
  test_support::TempDir dir("orvelle-commit-journal");
  Rig rig;
  const std::string folder = MakeFolder(rig, dir);
  CommitJournalDatabase db(rig, folder);
  TZODAVEFileHandle reader = kInvalidFileHandle;
  bool opened = false;
  rig.posix.SetBeforeShareLockHook([&](const std::string& path) {
    if (opened || !path.ends_with("zodave.jnl")) return;
    opened = true;
    reader = rig.posix.OpenDiskFile(path, /*read_only=*/false, /*exclusive=*/false, false, false);
  });
  EXPECT_EQ(EngineErrorOf([&] { db.Commit(1); }), 0);
  rig.posix.SetBeforeShareLockHook({});
  ASSERT_TRUE(opened);
  EXPECT_NE(reader, kInvalidFileHandle);
  EXPECT_EQ(JournalHead(folder), std::string(16, '\0'));
  db.Commit(2);
  EXPECT_EQ(db.Tally(), 2);
  if (reader != kInvalidFileHandle) {
    EXPECT_TRUE(rig.posix.CloseDiskFile(reader));
  }
}

TEST(CommitJournalTest, ASecondDatabaseKeepsTheJournalTheFirstLeavesAndStillJournalsIntoIt) {
  test_support::TempDir dir("orvelle-commit-journal");
  Rig rig;
  const std::string folder = MakeFolder(rig, dir);
  auto first = std::make_unique<CommitJournalDatabase>(rig, folder);
  CommitJournalDatabase second(rig, folder);
  first->Commit(1);
  second.Commit(2);
  first.reset();  // Closes: the second database holds the journal open, so it stays.
  EXPECT_GT(JournalLength(folder), 0);
  EXPECT_EQ(JournalHead(folder), std::string(16, '\0'));
  second.Commit(3);
  EXPECT_EQ(JournalHead(folder), std::string(16, '\0'));
  // The next commit stops right after the journal's write: nothing after it reaches a file.
  rig.fault.SetStopPoint(1, TZODAVEStopMode::kAfterWrite);
  EXPECT_EQ(EngineErrorOf([&] { second.Commit(4); }), ZODAVE_WRITEERR);
  EXPECT_TRUE(JournalHead(folder).starts_with("ORVJRNL2")) << "the commit's journal is not the folder's";
  second.Close();
  EXPECT_TRUE(JournalHead(folder).starts_with("ORVJRNL2")) << "a journal to play back was deleted";
  rig.fault.SetStopPoint(0, TZODAVEStopMode::kAfterWrite);
  CommitJournalDatabase next(rig, folder);
  EXPECT_EQ(next.Tally(), 3);
  EXPECT_EQ(ReadCommitTable(*next.items), CommitItemsAfter(3));
  EXPECT_EQ(JournalLength(folder), -1) << "played back and deleted";
}

}  // namespace
}  // namespace orvelle::db::engine_testing
