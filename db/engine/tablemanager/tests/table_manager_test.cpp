// The table manager: its edge cases as one table (index file made anew or left alone, keep-tables-open, exclusive
// temporary close, BLOB-less tables, renames over backups, flushes in a transaction, index-only changes, failed
// creates, passwords, use counts), the order of its writes and syncs, and failed flushes of exclusive and shared
// tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "db/engine/errors/error_codes.h"
#include "db/engine/tablemanager/table_manager.h"
#include "db/engine/tablemanager/tests/table_rig.h"
#include "db/engine/tests/support/helper_process.h"
#include "db/engine/tests/support/table_fakes.h"
#include "db/lib/os/error_mapping.h"
#include "platform/testing/file_bytes.h"

namespace orvelle::db {
namespace {

using engine_testing::AppendBlock;
using engine_testing::AppendPage;
using engine_testing::AppendRecord;
using engine_testing::CallsOf;
using engine_testing::CreateTestTable;
using engine_testing::EngineErrorOf;
using engine_testing::RecordIDAt;
using engine_testing::TableRig;
using engine_testing::TFakeDatabaseOwner;
using engine_testing::TFakeSessionOwner;
using test_support::ReadFileBytes;
using test_support::WriteFileBytes;

// Creates "orders" (with or without BLOB field) and closes it again.
void CreateClosedTable(TableRig& rig, bool with_blob, const TZODAVETableHeaderValues& values = {}) {
  // The manager lives only in this function and closes its files before it goes, so a caller may
  // remove, cut or reopen them with a manager of its own.
  auto table = rig.Table();
  CreateTestTable(*table, with_blob, values);
  table->CloseTable(false, false);
}

// The number (counted from now) of the first read call of `file_name`'s file during `action`, or 0.
int FirstReadOf(TableRig& rig, const std::string& file_name, const std::function<void()>& action) {
  // Clearing the log makes the count start at `action`, which must then do just what the later,
  // failing run does, or the number points at another read.
  rig.fault.ClearCallLog();
  action();
  int reads = 0;
  for (const TZODAVEOSCallRecord& call : rig.fault.CallLog()) {
    // Reads of other files count too, since the fault layer is armed by kind of call and not by
    // file: two reads of orders.dat before the first of orders.idx give 3.
    if (call.kind != TZODAVEOSCall::kRead) continue;
    ++reads;
    if (call.path == rig.Path(file_name)) return reads;
  }
  // Counted reads start at 1, so 0 cannot be mistaken for a position; the caller has to rule it
  // out before arming a fault with it.
  return 0;
}

// Checks a manager whose open had to make the index file anew: no index of the table's own is
// left, the primary index is the automatic one with a key of 5 bytes, and the text slot is set up.
// A file size equal to the head means that no index page exists yet.
void ExpectEmptyIndexFile(TZODAVETableManager& table) {
  EXPECT_TRUE(table.MissingIndex());
  EXPECT_EQ(table.IndexCount(), 0);
  EXPECT_TRUE(table.AutoPrimaryIndex());
  EXPECT_EQ(table.GetIndexDefinition(kPrimaryIndexPos).KeySize, 5);
  EXPECT_EQ(table.GetIndexDefinition(kTextIndexPos).IndexName, kTextIndexName);
  EXPECT_EQ(table.GetIndexDefinition(kTextIndexPos).KeySize, kTextIndexKeySize);
  EXPECT_EQ(table.IndexFileSize(), kIndexFileHeaderSize);
}

// One row of the table-driven test below. `run` returns void, which the ASSERT_ macros need: a
// fatal failure leaves only that lambda, and the following rows still run.
struct EdgeCase {
  const char* name;
  std::function<void(TableRig&)> run;
};

const EdgeCase kEdgeCases[] = {
    {.name = "a missing index file is made anew with the automatic primary index and the text slot",
     .run =
         [](TableRig& rig) {
           CreateClosedTable(rig, false);
           // The removal itself is asserted, because an index file still in place would let the
           // open below succeed without remaking anything.
           ASSERT_EQ(std::remove(rig.Path("orders.idx").c_str()), 0);
           auto table = rig.Table();
           table->OpenTable(false, /*do_header_checks=*/true);
           ExpectEmptyIndexFile(*table);
           // Read from disk while the table is still open: the new head must have been written by
           // the open itself, not kept back for a later flush.
           EXPECT_EQ(ReadFileBytes(rig.Path("orders.idx")).size(), static_cast<size_t>(kIndexFileHeaderSize));
         }},
    {.name = "an index file shorter than its head (a create that never finished) is made anew",
     .run =
         [](TableRig& rig) {
           CreateClosedTable(rig, false);
           const std::string bytes = ReadFileBytes(rig.Path("orders.idx"));
           // The first index page goes to offset 25088 in the cases below, so a file of 600 bytes
           // ends well inside the head.
           WriteFileBytes(rig.Path("orders.idx"), bytes.substr(0, 600));
           auto table = rig.Table();
           table->OpenTable(false, true);
           ExpectEmptyIndexFile(*table);
         }},
    {.name = "a failed read of a whole index file raises 9217 and leaves it byte for byte",
     .run =
         [](TableRig& rig) {
           CreateClosedTable(rig, false);
           // Compared after the failed open. Had the open treated an unreadable file like a
           // missing or short one, as in the two cases above, the table would have lost its index
           // definitions.
           const std::string before = ReadFileBytes(rig.Path("orders.idx"));
           // A trial open finds which read is the first of orders.idx. Its manager is gone when
           // the lambda returns, so the failing open starts from closed files and reaches the same
           // read.
           const int read = FirstReadOf(rig, "orders.idx", [&] {
             auto table = rig.Table();
             table->OpenTable(false, true);
           });
           ASSERT_GT(read, 0);
           // The fault hits this one call only; the second OpenTable on the same manager gets
           // through without disarming anything.
           rig.fault.FailCallAt(TZODAVEOSCall::kRead, read, EIO);
           auto table = rig.Table();
           EXPECT_EQ(EngineErrorOf([&] { table->OpenTable(false, true); }), ZODAVE_READERR);
           // The failed open must leave nothing half open and no use counted, since the same
           // object is opened again below.
           EXPECT_FALSE(table->IsOpen());
           EXPECT_EQ(table->UseCount(), 0);
           EXPECT_FALSE(table->DataFile().IsOpen());
           EXPECT_EQ(ReadFileBytes(rig.Path("orders.idx")), before);
           // The passing error gone, the table opens with its index file.
           table->OpenTable(false, true);
           EXPECT_FALSE(table->MissingIndex());
         }},
    {.name = "with keep-tables-open a shared table stays open without users, an exclusive one closes",
     .run =
         [](TableRig& rig) {
           // A setting of the database owner, so it applies to both managers of this case; what
           // tells them apart is SetExclusive.
           rig.database.keep_tables_open = true;
           CreateClosedTable(rig, false);
           {
             // The inner block ends this manager, which still has its files open after CloseTable,
             // before another one asks for the same table exclusively.
             auto shared = rig.Table();
             shared->OpenTable(false, true);
             shared->CloseTable(false, false);
             EXPECT_TRUE(shared->IsOpen());
             EXPECT_TRUE(shared->DataFile().IsOpen());
             EXPECT_EQ(shared->UseCount(), 0);
           }
           auto exclusive = rig.Table();
           exclusive->SetExclusive(true);
           exclusive->OpenTable(false, true);
           exclusive->CloseTable(false, false);
           EXPECT_FALSE(exclusive->IsOpen());
           EXPECT_FALSE(exclusive->DataFile().IsOpen());
         }},
    {.name = "an exclusive temporary table drops its changes with FreeIfTemporary and writes them without",
     .run =
         [](TableRig& rig) {
           for (const bool free_if_temporary : {true, false}) {
             SCOPED_TRACE(free_if_temporary ? "FreeIfTemporary" : "kept");
             {
               auto table = rig.Table();
               // Both properties are set on the manager before the create, and the create is told
               // not to use its own temporary flag.
               table->SetExclusive(true);
               table->SetTemporary(true);
               CreateTestTable(*table, false, {}, /*use_temporary_flag=*/false);
               AppendRecord(*table, 7);
               // The appended record has not been flushed yet, so this argument decides its fate:
               // true drops it with the cache, false lets the close write it.
               table->CloseTable(free_if_temporary, false);
             }
             auto table = rig.Table();
             table->OpenTable(false, true);
             // The file is read by a new manager. Both counts come out as 0 after the dropped
             // append and as 1 after the written one, so neither may have reached the disk alone.
             EXPECT_EQ(table->RecordCount(), free_if_temporary ? 0 : 1);
             EXPECT_EQ(table->PhysicalRecordsUsed(), free_if_temporary ? 0 : 1);
             table->CloseTable(false, false);
             // Clears the name for the second round, which creates "orders" again.
             table->DeleteTable();
           }
         }},
    {.name = "a table without BLOB fields has no BLOB file, and deleting it succeeds",
     .run =
         [](TableRig& rig) {
           CreateClosedTable(rig, false);
           EXPECT_EQ(rig.dir.Files(), (std::vector<std::string>{"orders.dat", "orders.idx"}));
           auto table = rig.Table();
           // Called on a manager that has not opened the table; the absent orders.blb must not
           // turn into an error.
           table->DeleteTable();
           EXPECT_TRUE(rig.dir.Files().empty());
         }},
    {.name = "a rename with backup extensions replaces an existing backup",
     .run =
         [](TableRig& rig) {
           CreateClosedTable(rig, true);
           const std::string data = ReadFileBytes(rig.Path("orders.dat"));
           // Only the data file's backup name is taken beforehand. The comparison with `data`
           // below shows that the old content is gone and not merely that a file of that name
           // exists.
           WriteFileBytes(rig.Path("renamed.dbk"), "an older backup");
           auto table = rig.Table();
           // Name and extension change together: orders.dat becomes renamed.dbk, orders.idx
           // renamed.ibk and orders.blb renamed.bbk.
           table->RenameTable(rig.database, "renamed", /*backup_extensions=*/true);
           EXPECT_EQ(rig.dir.Files(), (std::vector<std::string>{"renamed.bbk", "renamed.dbk", "renamed.ibk"}));
           EXPECT_EQ(ReadFileBytes(rig.Path("renamed.dbk")), data);
         }},
    {.name = "a flush inside a transaction writes nothing and only moves the header stamps",
     .run =
         [](TableRig& rig) {
           auto table = rig.Table();
           CreateTestTable(*table, true);
           const int32_t data_stamp = table->LastDataUpdateStamp();
           const int32_t index_stamp = table->LastIndexUpdateStamp();
           const int32_t blob_stamp = table->LastBlobUpdateStamp();
           table->SetInTransaction(true);
           AppendRecord(*table, 1);
           // Drops the writes of the create from the log, so that whatever is found afterwards
           // belongs to the flush.
           rig.fault.ClearCallLog();
           table->FlushBuffers(false, true, true, true, true);
           EXPECT_TRUE(CallsOf(rig.fault, {TZODAVEOSCall::kWrite, TZODAVEOSCall::kFlush}).empty());
           // Only a record was appended, yet the stamps of all three files move by one, in memory
           // alone, as no write was logged.
           EXPECT_EQ(table->LastDataUpdateStamp(), data_stamp + 1);
           EXPECT_EQ(table->LastIndexUpdateStamp(), index_stamp + 1);
           EXPECT_EQ(table->LastBlobUpdateStamp(), blob_stamp + 1);
           // The transaction rolls back.
           table->SetInTransaction(false);
           table->FreeBuffers(false, true, true);
         }},
    {.name = "header stamps advanced many times over move as far as single advances, in the files asked, dirty",
     .run =
         [](TableRig& rig) {
           auto table = rig.Table();
           CreateTestTable(*table, true);
           table->FlushBuffers(false, false, false, false, false);
           struct Stamps {
             int32_t data, index, blob;
             bool operator==(const Stamps&) const = default;
           };
           const auto stamps = [&] {
             return Stamps{table->LastDataUpdateStamp(), table->LastIndexUpdateStamp(), table->LastBlobUpdateStamp()};
           };
           struct Advance {
             int32_t times;
             bool data, index;
           };
           // The rows cover both files, each file alone, a large count, and counts of 0 and -3
           // that must change nothing. For {7, data only}, seven single calls move the data stamp
           // by 7, and one AdvanceHeaderStamps(7) must do the same.
           for (const Advance& a : {Advance{1, true, true}, Advance{2, true, true}, Advance{7, true, false},
                                    Advance{5, false, true}, Advance{1000, true, true}, Advance{0, true, true},
                                    Advance{-3, true, true}}) {
             SCOPED_TRACE(std::to_string(a.times) + (a.data ? " data" : "") + (a.index ? " index" : ""));
             const Stamps before = stamps();
             for (int32_t i = 0; i < a.times; ++i) table->UpdateHeaderStamps(a.data, a.index, false);
             const Stamps single = stamps();
             // The loop above does not run for a count of 0 or less, so -3 is clamped and expects
             // a movement of 0.
             EXPECT_EQ(single.data, before.data + (a.data ? std::max(a.times, 0) : 0));
             EXPECT_EQ(single.index, before.index + (a.index ? std::max(a.times, 0) : 0));
             EXPECT_EQ(single.blob, before.blob);
             table->FlushBuffers(false, false, false, false, false);
             // A second starting point, taken after the flush because a flush can move stamps
             // itself, as the index-only case below shows for the data stamp. Hence the two ways
             // are compared by their differences and not by their end values.
             const Stamps flushed = stamps();
             table->AdvanceHeaderStamps(a.times, a.data, a.index);
             const Stamps advanced = stamps();
             EXPECT_TRUE((Stamps{advanced.data - flushed.data, advanced.index - flushed.index,
                                 advanced.blob - flushed.blob}) ==
                         (Stamps{single.data - before.data, single.index - before.index, 0}));
             // The headers moved are written by the next flush (the data header after a moved index header in any
             // case), and no other.
             rig.fault.ClearCallLog();
             table->FlushBuffers(false, false, false, false, false);
             std::vector<std::string> written;
             // The order of these pushes is the expected order of the writes. With both headers
             // moved, data goes first and is written once; with the index alone moved, the data
             // header follows it.
             if (a.times > 0 && a.data) written.push_back("write orders.dat @0");
             if (a.times > 0 && a.index) written.push_back("write orders.idx @0");
             if (a.times > 0 && a.index && !a.data) written.push_back("write orders.dat @0");
             EXPECT_EQ(CallsOf(rig.fault, {TZODAVEOSCall::kWrite}), written);
           }
         }},
    {.name = "an index-only change rewrites the data header",
     .run =
         [](TableRig& rig) {
           auto table = rig.Table();
           CreateTestTable(*table, false);
           const int32_t data_stamp = table->LastDataUpdateStamp();
           // Changes the index file only; no record is touched.
           AppendPage(*table);
           rig.fault.ClearCallLog();
           table->FlushBuffers(false, false, false, false, false);
           // The page goes out before the index header, and the data header comes last although
           // the data file has no change of its own.
           EXPECT_EQ(CallsOf(rig.fault, {TZODAVEOSCall::kWrite}),
                     (std::vector<std::string>{"write orders.idx @25088", "write orders.idx @0",
                                               "write orders.dat @0"}));
           EXPECT_EQ(table->LastDataUpdateStamp(), data_stamp + 1);
         }},
    {.name = "a create that fails at any of its writes or creates leaves no file",
     .run =
         [](TableRig& rig) {
           int writes = 0;
           {
             auto table = rig.Table();
             const int before = rig.fault.WriteCount();
             // A trial create counts the writes a successful one takes. The table is deleted
             // afterwards, so the failing rounds start with an empty directory.
             CreateTestTable(*table, true);
             writes = rig.fault.WriteCount() - before;
             table->CloseTable(false, false);
             table->DeleteTable();
           }
           ASSERT_GE(writes, 5);
           // With 5 writes, n runs from 1 to 8: 1 .. 5 fail that write, 6 .. 8 fail create 1 .. 3,
           // one for each of the data, index and BLOB files.
           for (int n = 1; n <= writes + 3; ++n) {
             SCOPED_TRACE(n <= writes ? "write " + std::to_string(n) : "create " + std::to_string(n - writes));
             if (n <= writes) {
               rig.fault.FailWriteAt(n);
             } else {
               rig.fault.FailCallAt(TZODAVEOSCall::kCreate, n - writes, EACCES);
             }
             auto table = rig.Table();
             EXPECT_NE(EngineErrorOf([&] { CreateTestTable(*table, true); }), 0);
             EXPECT_FALSE(table->IsOpen());
             EXPECT_EQ(table->UseCount(), 0);
             // Files made before the failing call must be removed again. The next round also
             // relies on this, as it creates the same names.
             EXPECT_TRUE(rig.dir.Files().empty());
           }
         }},
    {.name = "a create refused because the file is in use elsewhere leaves that file alone",
     .run =
         [](TableRig& rig) {
           CreateClosedTable(rig, false);
           const std::string before = ReadFileBytes(rig.Path("orders.dat"));
           // `user` holds the table open through the whole attempt, so the creator must fail.
           auto user = rig.Table();
           user->OpenTable(false, true);
           auto creator = rig.Table();
           EXPECT_NE(EngineErrorOf([&] { CreateTestTable(*creator, false); }), 0);
           EXPECT_EQ(ReadFileBytes(rig.Path("orders.dat")), before);
           // The clean-up asked for in the case above has its limit here: a failing create may
           // remove only what it made itself.
           EXPECT_EQ(rig.dir.Files(), (std::vector<std::string>{"orders.dat", "orders.idx"}));
         }},
    {.name = "an encrypted table asks the session for its password and fails with 10498 without one",
     .run =
         [](TableRig& rig) {
           {
             auto table = rig.Table();
             CreateTestTable(*table, false, {.encrypted = true, .password = "geheim"});
             AppendRecord(*table, 42);
             table->FlushBuffers(false, false, false, false, false);
             table->CloseTable(false, false);
           }
           for (const bool answers : {false, true}) {
             SCOPED_TRACE(answers ? "answered" : "unanswered");
             // An owner with a new session, so that nothing the creating side knows about the
             // password can answer for this open.
             TFakeDatabaseOwner other(rig.engine, rig.dir.path() + "/");
             if (answers) {
               // Stands in for a user at a password prompt: it adds the password to the session
               // and reports by true that the open may try again.
               other.FakeSession().on_ask = [](TFakeSessionOwner& session) {
                 session.AddPassword("geheim");
                 return true;
               };
             }
             TZODAVETableManager table(other, "orders");
             const uint16_t error = EngineErrorOf([&] { table.OpenTable(false, true); });
             // Exactly one question in both rounds: neither the missing answer nor the right one
             // leads to a second.
             EXPECT_EQ(other.FakeSession().questions, 1);
             if (!answers) {
               EXPECT_EQ(error, ZODAVE_NOTSUFFTABLERIGHTS);
               continue;
             }
             ASSERT_EQ(error, 0);
             EXPECT_EQ(table.Password(), "geheim");
             // Reading the record shows that the password serves the data as well, not just the
             // check at the open.
             EXPECT_EQ(RecordIDAt(table, 1), 42);
           }
         }},
    {.name = "a failing final flush: CloseTable reports it and may be repeated, a destructor drops the changes",
     .run =
         [](TableRig& rig) {
           CreateClosedTable(rig, false);
           {
             auto table = rig.Table();
             table->SetExclusive(true);
             table->OpenTable(false, true);
             AppendRecord(*table, 1);
             // Counts from here, so the first write of the closing flush fails, and only that one.
             rig.fault.FailWriteAt(1);
             EXPECT_EQ(EngineErrorOf([&] { table->CloseTable(false, false); }), ZODAVE_WRITEERR);
             EXPECT_TRUE(table->IsOpen());
             // The failed close left the table open with its change still cached, so this repeat
             // can write record 1.
             table->CloseTable(false, false);
             EXPECT_FALSE(table->IsOpen());
           }
           {
             auto table = rig.Table();
             table->SetExclusive(true);
             table->OpenTable(false, true);
             EXPECT_EQ(table->RecordCount(), 1);
             AppendRecord(*table, 2);
             // The destructor's flush fails at its first write, which is the record itself, so the
             // header on disk goes on counting one record.
             rig.fault.FailWriteAt(1);
           }  // Destroyed without a word.
           auto table = rig.Table();
           table->OpenTable(false, true);
           // Record 1, from the repeated close, is there; record 2 was lost with its manager.
           EXPECT_EQ(table->RecordCount(), 1);
           EXPECT_EQ(table->PhysicalRecordsUsed(), 1);
         }},
    {.name = "only opens of users count; the files close with the last of them",
     .run =
         [](TableRig& rig) {
           CreateClosedTable(rig, false);
           auto table = rig.Table();
           table->OpenTable(false, true);
           table->OpenTable(false, true);
           table->OpenTable(/*system_open=*/true, true);
           // Three opens give a count of 2, as the system open is left out. Two user closes
           // therefore close the files, with no close for the system open.
           EXPECT_EQ(table->UseCount(), 2);
           table->CloseTable(false, false);
           EXPECT_TRUE(table->IsOpen());
           table->CloseTable(false, false);
           EXPECT_FALSE(table->IsOpen());
           EXPECT_EQ(table->UseCount(), 0);
         }},
};

TEST(TableManagerTest, EdgeCases) {
  for (const EdgeCase& edge_case : kEdgeCases) {
    SCOPED_TRACE(edge_case.name);
    // A rig for each case keeps files, armed faults and session settings of one from reaching the
    // next.
    TableRig rig;
    edge_case.run(rig);
  }
}

// An append touching all three files, flushed: the writes in the crash contract's order, and the syncs only where
// the session's ForceBufferFlush asks for them. The create before it syncs each new file on the same rule: the BLOB
// file too, which no later write may come to sync.
TEST(TableManagerTest, WriteOrderOfAnAppendToAllThreeFiles) {
  // Offset 2816, where the first record of the test table is written; the data header is at 0.
  const std::string record = "write orders.dat @" + std::to_string(512 + 3 * 768);
  // In each file the body is written before the header, so a flush cut off in between leaves a
  // record past the counted end and not a count without its record. Where syncs are asked for,
  // each file's sync follows its header and precedes the first write of the next file.
  const struct {
    bool force_buffer_flush;
    std::vector<std::string> create_flushes;
    std::vector<std::string> calls;
  } cases[] = {
      {false,
       {},
       {record, "write orders.dat @0", "write orders.idx @25088", "write orders.idx @0", "write orders.blb @512",
        "write orders.blb @0"}},
      {true,
       {"flush orders.dat @0", "flush orders.idx @0", "flush orders.blb @0"},
       {record, "write orders.dat @0", "flush orders.dat @0", "write orders.idx @25088", "write orders.idx @0",
        "flush orders.idx @0", "write orders.blb @512", "write orders.blb @0", "flush orders.blb @0"}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.force_buffer_flush ? "ForceBufferFlush" : "no forced flush");
    TableRig rig;
    // Must be set before the create, whose own syncs are checked too.
    rig.database.FakeSession().force_buffer_flush = row.force_buffer_flush;
    auto table = rig.Table();
    CreateTestTable(*table, true);
    // The log has not been cleared since the rig was made, so it still holds the calls of the
    // create; it is cleared only after the appends.
    EXPECT_EQ(CallsOf(rig.fault, {TZODAVEOSCall::kFlush}), row.create_flushes);
    AppendRecord(*table, 1);
    AppendPage(*table);
    AppendBlock(*table, 1);
    rig.fault.ClearCallLog();
    table->FlushBuffers(false, false, false, false, false);
    EXPECT_EQ(CallsOf(rig.fault, {TZODAVEOSCall::kWrite, TZODAVEOSCall::kFlush}), row.calls);
    // One block run per file.
    EXPECT_EQ(table->DataWrites(), 1u);
    // Header writes are left out of these counters: each file had two write calls, one for its
    // body and one at offset 0, and counts 1.
    EXPECT_EQ(table->IndexWrites(), 1u);
    EXPECT_EQ(table->BlobWrites(), 1u);
  }
}

// An exclusive table keeps what a failed flush could not write; the next flush writes it.
TEST(TableManagerTest, FailedFlushOfAnExclusiveTableIsWrittenByTheNextFlush) {
  TableRig rig;
  {
    auto table = rig.Table();
    table->SetExclusive(true);
    CreateTestTable(*table, false);
    AppendRecord(*table, 10);
    table->FlushBuffers(false, false, false, false, false);
    AppendRecord(*table, 20);
    // Hits the write of record 20; record 10 is on disk already.
    rig.fault.FailWriteAt(1);
    EXPECT_EQ(EngineErrorOf([&] { table->FlushBuffers(false, false, false, false, false); }), ZODAVE_WRITEERR);
    // The count stays at 2 because the cache is kept. With the table held exclusively, no other
    // user can have written in the meantime, so the cached state is still valid.
    EXPECT_EQ(table->RecordCount(), 2);
    // Nothing is appended or marked again in between: the failed flush must have left the record
    // and header dirty.
    table->FlushBuffers(false, false, false, false, false);
    table->CloseTable(false, false);
  }
  auto table = rig.Table();
  table->OpenTable(false, true);
  EXPECT_EQ(table->RecordCount(), 2);
  EXPECT_EQ(RecordIDAt(*table, 1), 10);
  EXPECT_EQ(RecordIDAt(*table, 2), 20);
}

// Another user of the table appends one record with RecordID `id` and flushes it: its record number, -1 when it
// failed.
using OtherWriter = std::function<int32_t(TableRig&, int32_t id)>;

// The second user within this process: a database owner and a manager of its own on the same
// directory. Both are locals, so its files are closed before the caller goes on.
int32_t AppendInThisProcess(TableRig& rig, int32_t id) {
  TFakeDatabaseOwner database(rig.engine, rig.dir.path() + "/");
  TZODAVETableManager other(database, "orders");
  // Without header checks: a failed header write leaves the record it followed past the counted end of the file,
  // which the check reports (8961) until the next append covers it.
  other.OpenTable(false, /*do_header_checks=*/false);
  const int32_t number = AppendRecord(other, id);
  other.FlushBuffers(false, false, false, false, false);
  return number;
}

// The same append through a helper process, driven by text commands. The append answers with the
// record number, so "2" gives 2; an answer that is empty or starts with 'E' gives -1. The helper
// ends with this function.
int32_t AppendInAnotherProcess(TableRig& rig, int32_t id) {
  test_support::EngineHelperProcess helper;
  if (helper.Send("table-open " + rig.dir.path() + "/ orders") != "ok") return -1;
  const std::string answer = helper.Send("table-append " + std::to_string(id));
  return answer.empty() || answer[0] == 'E' ? -1 : std::stoi(answer);
}

// A failed flush of a shared table reaches the caller with the cache dropped; another user then writes the table,
// and this user's next write neither loses nor overwrites it, nor brings back the failed change.
TEST(TableManagerTest, FailedFlushOfASharedTableDropsTheCache) {
  const struct {
    const char* name;
    bool fail_header;
    OtherWriter append;
  } cases[] = {
      {"the record write fails, another table manager writes", false, AppendInThisProcess},
      {"the header write fails, another table manager writes", true, AppendInThisProcess},
      {"the record write fails, another process writes", false, AppendInAnotherProcess},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    TableRig rig;
    CreateClosedTable(rig, false);
    auto table = rig.Table();
    table->OpenTable(false, true);
    AppendRecord(*table, 10);
    table->FlushBuffers(false, false, false, false, false);

    AppendRecord(*table, 20);
    // Flushing one appended record takes two writes, the record and then the header. Failing the
    // first leaves no trace of record 20; failing the second leaves it in the file but uncounted.
    rig.fault.FailWriteAt(row.fail_header ? 2 : 1);
    EXPECT_EQ(EngineErrorOf([&] { table->FlushBuffers(false, false, false, false, false); }), ZODAVE_WRITEERR);
    // Unlike an exclusive table, this one may be changed by others from now on, so nothing stale
    // may stay cached. The record count falls from 2 back to 1, as on disk.
    EXPECT_EQ(table->DataFile().BufferCount(), 0);
    EXPECT_EQ(table->RecordCount(), 1);

    // The other user gets number 2, the place the failed record 20 was meant for; where only the
    // header write failed, its bytes there are overwritten.
    EXPECT_EQ(row.append(rig, 30), 2);
    // This user's next write: its write lock's change detection takes the other's record in first.
    EXPECT_TRUE(table->PerformChangeDetection());
    // Number 3 proves that the other's record was taken in. A manager still counting one record
    // would get 2 again and overwrite record 30.
    EXPECT_EQ(AppendRecord(*table, 40), 3);
    table->FlushBuffers(false, false, false, false, false);

    // A reader with no earlier state, opened with header checks, so the result comes from the
    // files and a header not matching them would be reported.
    TFakeDatabaseOwner reader_database(rig.engine, rig.dir.path() + "/");
    TZODAVETableManager reader(reader_database, "orders");
    reader.OpenTable(false, true);
    EXPECT_EQ(reader.RecordCount(), 3);
    // Record 20 appears nowhere: its failed flush was reported to the caller, and no later flush
    // may bring it back.
    EXPECT_EQ(RecordIDAt(reader, 1), 10);
    EXPECT_EQ(RecordIDAt(reader, 2), 30);
    EXPECT_EQ(RecordIDAt(reader, 3), 40);
  }
}

}  // namespace
}  // namespace orvelle::db
