// Whole-table maintenance through the cursor: deleting and renaming a closed table, the header getters of open and
// closed cursors (signature and password checks), emptying a table, the BLOB space a table uses (against the
// independent BLOB walker), and OptimizeTable (its physical order and RecordIDs read back by the independent table
// reader).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <utility>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/fruit_table.h"
#include "db/engine/cursor/tests/memo_table.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/session/session_manager.h"
#include "db/engine/tests/helper/cursor_commands.h"
#include "db/engine/tests/support/command_peer.h"
#include "db/engine/tests/support/table_fakes.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/crypto/md5.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::db::engine_testing {
namespace {

std::string ToolsFolder() {
  const char* root = std::getenv("ORVELLE_SOURCE_DIR");
  return std::string(root != nullptr ? root : ".") + "/db/engine/tests/tools";
}

// The shelf table:
//   field  name  type         index
//   1      ID    INTEGER      ByID (primary, unique)
//   2      Name  VARCHAR(20)  ByName (position 1, non-unique)
//   3      Body  BLOB memo    none
enum : uint16_t { kShelfID = 1, kShelfName = 2, kShelfBody = 3 };

// What a test may vary about the shelf table; fields, indexes and page size are the same for each
// shape. The defaults give a plain table with no password. A password matters to CreateShelf only
// together with `encrypted`, because only then is it added to the session.
struct ShelfShape {
  bool encrypted = false;
  std::string password{};
  std::string description{};
  int32_t blob_block_size = 512;
};

// Takes a database instead of a rig, so that it also serves databases opened through a real
// session. The creating cursor is destroyed at once, which leaves the table closed and empty. The
// 3 and 4 passed to CreateTable come back as UserMajorVersion and UserMinorVersion, which the
// getter row for encrypted tables checks.
void CreateShelfIn(TZODAVEDatabaseManager& database, std::string_view name, const ShelfShape& shape = {}) {
  TZODAVECursor& creator = TZODAVECursor::Create(database);
  creator.SetTableName(name);
  creator.SetExclusive(true);
  std::vector<TZODAVEFieldDefinition> fields{Field(kShelfID, "ID", kDataTypeInteger),
                                             Field(kShelfName, "Name", kDataTypeString, 20),
                                             Field(kShelfBody, "Body", kDataTypeBlob, 0, kSubTypeMemo)};
  TZODAVEIndexDefinitions indexes{};
  // Two definitions are filled in, but the count passed below is 1, and the index header later
  // reports an IndexCount of 1: the primary index in slot 0 is not counted. Another secondary
  // index needs both its slot here and a higher count.
  indexes[0] = Index("ByID", {kShelfID}, /*unique=*/true);
  indexes[1] = Index("ByName", {kShelfName});
  creator.CreateTable(0, 3, 4, shape.encrypted, shape.password, shape.description, 1024, shape.blob_block_size, 0,
                      nullptr, {}, {}, false, fields, 1, indexes, false);
  creator.Destroy();
}

void CreateShelf(CursorRig& rig, std::string_view name, const ShelfShape& shape = {}) {
  // The session must know the password of an encrypted table before a cursor of this rig reads it.
  // Otherwise the session is asked for it, and without an answer the call ends with 10498, as
  // PasswordQuestionsOfAClosedTable shows.
  if (shape.encrypted) rig.session.AddPassword(shape.password);
  CreateShelfIn(*rig.database, name, shape);
}

// Appends a shelf row (Name and Body null when not given); returns its slot.
int32_t AppendShelf(TZODAVECursor& cursor, int32_t id, const std::optional<std::string>& name,
                    const std::optional<std::string>& body) {
  // The buffer takes its size from the cursor, so the cursor must be open. InitRecord comes before
  // any PutField; a field that gets no value afterwards stays null, which is how a missing name or
  // body is stored.
  std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()), 0);
  cursor.InitRecord(record.data());
  uint8_t value[32] = {};
  std::memcpy(value, &id, 4);
  cursor.PutField(kShelfID, record.data(), value);
  if (name) {
    // The ID's bytes are wiped first, because the name is copied without a terminator and relies
    // on the zeros after it. Names have to fit the field's 20 characters; the copy itself does not
    // check the length.
    std::memset(value, 0, sizeof(value));
    std::memcpy(value, name->data(), name->size());
    cursor.PutField(kShelfName, record.data(), value);
  }
  if (body) SetBlobBytes(cursor, record, kShelfBody, *body);
  cursor.AppendRecord(record.data());
  // The BLOB set in the record buffer has to last until AppendRecord has stored it, so it is
  // released only afterwards. A row without a body set none, hence the same condition on both
  // lines.
  if (body) cursor.FreeBlob(kShelfBody, record.data(), false, false);
  return TZODAVECursor::GetRecordNo(record.data());
}

// The cursor's current record deleted.
void DeleteCurrent(TZODAVECursor& cursor) {
  // Needs an open cursor standing on a record. Right after AppendShelf or AppendMemo that is the
  // new record, and several tests rely on this to delete what they have just appended. The record
  // is read without a lock and then handed to DeleteRecord.
  std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()), 0);
  cursor.GetCurrentRecord(record.data(), /*lock_it=*/false);
  cursor.DeleteRecord(record.data());
}

// The bytes of a table's three files (empty for a missing one).
struct TableBytes {
  // Equality compares all three files byte for byte. A default TableBytes therefore equals a table
  // whose files are all gone, and tests use it in that sense after a delete or a rename.
  std::string data, index, blob;
  bool operator==(const TableBytes&) const = default;
};
TableBytes ReadTable(CursorRig& rig, std::string_view name) {
  // A missing file reads as an empty string instead of failing, so a snapshot can be taken of a
  // deleted or never created table. An existing file of zero length gives the same result.
  const auto read = [&](const char* extension) {
    const std::string path = rig.Path(std::string(name) + extension);
    return std::filesystem::exists(path) ? test_support::ReadFileBytes(path) : std::string();
  };
  return {read(".dat"), read(".idx"), read(".blb")};
}

// The data file's prefix bytes changed in place: the version byte and, when given, a foreign signature.
void PatchPrefix(CursorRig& rig, std::string_view name, uint8_t version, bool foreign_signature) {
  // Works on the file directly, so the table must be closed. The version is the byte at offset 8,
  // and the 16 signature bytes follow at offsets 9 to 24. They are overwritten in place, so the
  // file keeps its length and the rest of its header.
  const std::string path = rig.Path(std::string(name) + ".dat");
  std::string bytes = test_support::ReadFileBytes(path);
  bytes[8] = static_cast<char>(version);
  if (foreign_signature) {
    TMD5Digest digest;
    // The signature in the file is a raw MD5 digest, so the digest of a different text gives one
    // of the right length that does not match the engine's own.
    MD5String("SOMEONE_ELSE", digest);
    const std::array<uint8_t, 16> raw = MD5DigestBytes(digest);
    std::memcpy(bytes.data() + 9, raw.data(), raw.size());
  }
  test_support::WriteFileBytes(path, bytes);
}

// ----- The edge cases of the maintenance operations, one row each -----

struct EdgeCase {
  // Shown through SCOPED_TRACE, so that a failure in the shared loop can be traced to its row.
  const char* name;
  // Prepares the table "shelf" (made before) and returns the action; the action's engine error is compared with
  // `error`, then `check` runs (may be empty).
  std::function<void(CursorRig&, TZODAVECursor&)> action;
  // The engine error the action must raise; 0 means that it must finish without one.
  uint16_t error;
  bool files_unchanged;  // The three files are byte for byte as before the action.
  // Runs after the table has its one record and before the files are read for comparison. Whatever
  // it changes, such as a patched prefix or a deleted record, therefore belongs to the "before"
  // state.
  std::function<void(CursorRig&, TZODAVECursor&)> prepare = {};
  // Runs last, once the cursor has been closed if the action left it open. It can compare with the
  // table "before", a copy of the three files taken just ahead of the action.
  std::function<void(CursorRig&, TZODAVECursor&)> check = {};
  ShelfShape shape = {};
};

// The rows share one loop at the end of the test. Each gets its own rig and a table "shelf"
// holding a single record: ID 1, name "one" and a memo of 700 times 'x'. The counts, sizes and
// return values expected in the rows follow from that record.
TEST(TableMaintenanceTest, EdgeCases) {
  const auto open_it = [](CursorRig&, TZODAVECursor& cursor) { cursor.OpenCursor(); };
  // Version 6 is the current one, so only the signature is wrong here. The rows that patch the
  // version to 7 or 5 leave the signature as it is, which keeps the two checks apart.
  const auto foreign = [](CursorRig& rig, TZODAVECursor&) { PatchPrefix(rig, "shelf", 6, true); };
  // For rows where only the error counts; the header and password that come back are dropped.
  const auto header_of = [](TZODAVECursor& cursor) {
    TZODAVEDataHeader header;
    std::string password;
    cursor.GetDataHeader(header, password);
  };
  const std::vector<EdgeCase> cases = {
      {"DeleteTable on an open cursor", [](CursorRig&, TZODAVECursor& c) { c.DeleteTable(); }, ZODAVE_TABLEOPEN,
       true, open_it},
      {"RenameTable on an open cursor", [](CursorRig&, TZODAVECursor& c) { c.RenameTable("other"); },
       ZODAVE_TABLEOPEN, true, open_it},
      {"DeleteTable of a table with a foreign signature",
       [](CursorRig&, TZODAVECursor& c) { c.DeleteTable(); }, ZODAVE_BADSIGNATURE, true, foreign},
      {"RenameTable of a table with a foreign signature",
       [](CursorRig&, TZODAVECursor& c) { c.RenameTable("other"); }, ZODAVE_BADSIGNATURE, true, foreign},
      {"GetDataHeader of a version above the current one", [&](CursorRig&, TZODAVECursor& c) { header_of(c); },
       ZODAVE_BADSIGNATURE, true, [](CursorRig& rig, TZODAVECursor&) { PatchPrefix(rig, "shelf", 7, false); }},
      {"GetDataHeader of an older version gives its old header in the current layout",
       [](CursorRig&, TZODAVECursor& c) {
         // Only the version byte was changed to 5, while the rest of the header still has the
         // layout of version 6. That is why the expected RecordCount is 0 although the table holds
         // one record.
         TZODAVEDataHeader header;
         std::string password;
         c.GetDataHeader(header, password);
         EXPECT_EQ(header.Prefix.VersionNum, 5);
         EXPECT_EQ(header.IndexPageSize, 4096);
         EXPECT_EQ(header.RecordCount, 0);
       },
       0, true, [](CursorRig& rig, TZODAVECursor&) { PatchPrefix(rig, "shelf", 5, false); }},
      {"DeleteTable of a missing table", [](CursorRig&, TZODAVECursor& c) { c.DeleteTable(); }, 11010, true,
       [](CursorRig&, TZODAVECursor& c) { c.SetTableName("missing"); }},
      {"DeleteTable removes the three files", [](CursorRig&, TZODAVECursor& c) { c.DeleteTable(); }, 0, false, {},
       [](CursorRig& rig, TZODAVECursor&) {
         EXPECT_EQ(ReadTable(rig, "shelf"), TableBytes{});
       }},
      {"RenameTable moves the three files and keeps the cursor's name",
       [](CursorRig&, TZODAVECursor& c) { c.RenameTable("other"); }, 0, false,
       {},
       [](CursorRig& rig, TZODAVECursor& c) {
         // The files now carry the name "other", but the cursor still says "shelf". To open the
         // renamed table through this cursor, its name would have to be set first.
         EXPECT_EQ(ReadTable(rig, "shelf"), TableBytes{});
         EXPECT_FALSE(ReadTable(rig, "other").blob.empty());
         EXPECT_EQ(c.TableName(), "shelf");
       }},
      {"OptimizeTable on an open cursor", [](CursorRig&, TZODAVECursor& c) { c.OptimizeTable("", false, false); },
       ZODAVE_TABLEOPEN, true, open_it},
      {"OptimizeTable on a shared cursor", [](CursorRig&, TZODAVECursor& c) { c.OptimizeTable("", false, false); },
       ZODAVE_NEEDEXCLACCESS, true},
      {"OptimizeTable on a read-only cursor",
       [](CursorRig&, TZODAVECursor& c) {
         // Exclusive is set as well, because a shared cursor is already refused with
         // ZODAVE_NEEDEXCLACCESS, as the row above shows. This way the refusal can only come from
         // the read-only setting.
         c.SetExclusive(true);
         c.SetReadOnly(true);
         c.OptimizeTable("", false, false);
       },
       ZODAVE_OSEACCES, true},
      {"OptimizeTable over an index the table does not have",
       [](CursorRig&, TZODAVECursor& c) {
         // Without exclusive use the call would end in ZODAVE_NEEDEXCLACCESS and the index name
         // would not decide the result.
         c.SetExclusive(true);
         c.OptimizeTable("NoSuchIndex", false, false);
       },
       ZODAVE_INVALIDINDEXNAME, true},
      {"OptimizeTable on an empty table returns 0 and keeps the old files as backups",
       [](CursorRig&, TZODAVECursor& c) {
         c.SetExclusive(true);
         std::vector<uint16_t> percents;
         // The handler refers to a vector local to this action and stays set on the cursor
         // afterwards. The row's check therefore must not start another operation that reports
         // progress.
         c.OnProgress = [&](uint16_t percent) { percents.push_back(percent); };
         EXPECT_EQ(c.OptimizeTable("ByName", /*suppress_backups=*/false, true), 0);
         // With no records to copy there are no steps in between, only the closing report of 100.
         EXPECT_EQ(percents, std::vector<uint16_t>{100});
       },
       0, false,
       [](CursorRig&, TZODAVECursor& c) {
         // Deletes the only record, so the table is empty but its files still hold the used slot
         // and the memo's blocks. That is what the optimize has to drop. The cursor is closed
         // again because OptimizeTable refuses an open one.
         c.SetExclusive(true);
         c.OpenCursor();
         c.SetToBegin();
         c.GetNextRecord(nullptr);
         DeleteCurrent(c);
         c.CloseCursor();
       },
       [](CursorRig& rig, TZODAVECursor& c) {
         const TableBytes backups{test_support::ReadFileBytes(rig.Path("shelf.dbk")),
                                  test_support::ReadFileBytes(rig.Path("shelf.ibk")),
                                  test_support::ReadFileBytes(rig.Path("shelf.bbk"))};
         // The table "before" was written after the deletion, so the backups must hold the old
         // files with the deleted slot still in them.
         EXPECT_EQ(backups, ReadTable(rig, "before"));
         c.OpenCursor();
         // Zero physical records and blocks, not just a zero record count, show that the rebuilt
         // files no longer carry the deleted slot or the old memo's blocks.
         EXPECT_EQ(c.TotalRecordCount(), 0);
         EXPECT_EQ(c.PhysicalRecordsUsed(), 0);
         EXPECT_EQ(c.PhysicalBlocksUsed(), 0);
         c.CloseCursor();
       }},
      {"OptimizeTable with SuppressBackups leaves no backups",
       [](CursorRig&, TZODAVECursor& c) {
         c.SetExclusive(true);
         EXPECT_EQ(c.OptimizeTable("", /*suppress_backups=*/true, false), 1);
       },
       0, false, {},
       [](CursorRig& rig, TZODAVECursor&) {
         EXPECT_FALSE(std::filesystem::exists(rig.Path("shelf.dbk")));
         EXPECT_FALSE(std::filesystem::exists(rig.Path("shelf.ibk")));
         EXPECT_FALSE(std::filesystem::exists(rig.Path("shelf.bbk")));
         // Nothing else is left in the folder: no work table, no file moved aside.
         std::vector<std::string> files;
         // Skips the table itself, the loop's "before" copies and the lock file. Anything else
         // found would be left over from the optimize. The dot in the prefixes matters: a work
         // file named "shelf2.dat" would still be reported.
         for (const auto& entry : std::filesystem::directory_iterator(rig.dir.path())) {
           const std::string name = entry.path().filename();
           if (name.rfind("shelf.", 0) != 0 && name.rfind("before.", 0) != 0 && name != TZODAVEEngineManager::kDefaultLockFileName) {
             files.push_back(name);
           }
         }
         EXPECT_EQ(files, std::vector<std::string>{});
       }},
      {"OptimizeTable of an encrypted table keeps it encrypted under its password",
       [](CursorRig&, TZODAVECursor& c) {
         c.SetExclusive(true);
         EXPECT_EQ(c.OptimizeTable("ByName", /*suppress_backups=*/true, false), 1);
       },
       0, false, {},
       [](CursorRig& rig, TZODAVECursor& c) {
         EXPECT_TRUE(c.Encrypted());
         EXPECT_EQ(c.Password(), "s3cret");
         // The memo is 700 times 'x'. Blocks of 512 bytes hold 494 bytes each, so in plain form it
         // would be split into 494 and 206, and a run of 100 would be found in either part. Its
         // absence shows that the rebuilt BLOB file is still encrypted.
         EXPECT_EQ(ReadTable(rig, "shelf").blob.find(std::string(100, 'x')), std::string::npos);
         c.OpenCursor();
         std::vector<uint8_t> record(static_cast<size_t>(c.RecordSize()), 0);
         c.SetToBegin();
         ASSERT_EQ(c.GetNextRecord(record.data()), 0);
         EXPECT_EQ(BlobBytes(c, record, kShelfBody), std::string(700, 'x'));
         c.CloseCursor();
       },
       ShelfShape{.encrypted = true, .password = "s3cret"}},
      {"EmptyIndex cuts the index file back to its header and definitions",
       [](CursorRig&, TZODAVECursor& c) {
         c.SetExclusive(true);
         c.OpenCursor();
         c.EmptyIndex();
         c.CloseCursor();
       },
       0, false, {},
       [](CursorRig& rig, TZODAVECursor&) {
         const TableBytes after = ReadTable(rig, "shelf");
         const TableBytes before = ReadTable(rig, "before");
         // Only the length of the data file is compared, so its header may change as long as no
         // record is added or dropped. The BLOB file must not change at all.
         EXPECT_EQ(after.data.size(), before.data.size());
         EXPECT_EQ(after.blob, before.blob);
         // 25088 is the 512-byte header plus 24576 bytes of definitions; index pages would begin
         // after that. The comparison below starts at 512 to leave out the header, whose page
         // counters do change.
         ASSERT_EQ(after.index.size(), 25088u);
         // The definitions stay; the header has no pages and no roots.
         EXPECT_EQ(after.index.substr(512), before.index.substr(512, 25088 - 512));
         // Expected are one secondary index, 1 as the next ending page because pages are numbered
         // from 1, no free page, and sums of 0 over both root arrays. A sum of 0 stands for "no
         // index has a root".
         EXPECT_EQ(test_support::PythonOutput(R"(import sys
sys.path.insert(0, sys.argv[1])
import tablefiles
h = tablefiles.read_index_file(sys.argv[2])["header"]
print(h["IndexCount"], h["NextEndingPage"], h["NextFreePage"], sum(h["RootPages"]), sum(h["DataRootPages"]))
)",
                                               {}, {ToolsFolder(), rig.Path("shelf.idx")}),
                   "1 1 0 0 0\n");
       }},
      {"GetIndexHeader and GetBlobHeader of a closed cursor leave the caller's record", [](CursorRig&,
                                                                                         TZODAVECursor& c) {
         TZODAVEIndexHeader index;
         // The values set here are markers. A closed cursor has no index or BLOB header to give,
         // so the getters must return without an error and leave the markers in place. Callers
         // cannot tell from the error alone whether the record was filled.
         index.NextEndingPage = 4711;
         index.IndexCount = 9;
         c.GetIndexHeader(index);
         EXPECT_EQ(index.NextEndingPage, 4711);
         EXPECT_EQ(index.IndexCount, 9);
         TZODAVEBlobHeader blob;
         blob.NextFreeBlock = 815;
         c.GetBlobHeader(blob);
         EXPECT_EQ(blob.NextFreeBlock, 815);
       },
       0, true},
      {"GetIndexHeader and GetBlobHeader of an open cursor", [](CursorRig&, TZODAVECursor& c) {
         c.OpenCursor();
         TZODAVEIndexHeader index;
         // Set to a wrong value first, so that the comparison below passes only if the open cursor
         // really fills the record. The next ending page is one past the last page used, and the
         // same relation holds for BLOB blocks further down.
         index.NextEndingPage = 4711;
         c.GetIndexHeader(index);
         EXPECT_EQ(index.IndexCount, 1);
         EXPECT_EQ(index.Prefix.VersionNum, 6);
         EXPECT_EQ(index.NextEndingPage, c.PhysicalPagesUsed() + 1);
         TZODAVEBlobHeader blob;
         blob.NextEndingBlock = 815;
         c.GetBlobHeader(blob);
         EXPECT_EQ(blob.NextEndingBlock, c.PhysicalBlocksUsed() + 1);
         EXPECT_EQ(blob.Prefix.VersionNum, 6);
         c.CloseCursor();
       },
       0, true},
      {"the closed getters read the header", [](CursorRig&, TZODAVECursor& c) {
         EXPECT_EQ(c.Description(), "Kept things");
         EXPECT_FALSE(c.Encrypted());
         EXPECT_EQ(c.Password(), "");
         // The closed cursor takes the date from the file and the open one from its own state. The
         // two must be exactly equal, so opening a table may not touch its update time; the row
         // also requires unchanged files.
         const double closed = c.LastUpdated();
         c.OpenCursor();
         EXPECT_EQ(closed, c.LastUpdated());
         EXPECT_GT(closed, 40000.0);  // A date after 2009.
         c.CloseCursor();
       },
       0, true, {}, {}, ShelfShape{.description = "Kept things"}},
      {"the closed getters of an encrypted table", [](CursorRig&, TZODAVECursor& c) {
         EXPECT_TRUE(c.Encrypted());
         EXPECT_EQ(c.Password(), "s3cret");
         TZODAVEDataHeader header;
         // Starts with a wrong password to show that GetDataHeader replaces the caller's string
         // instead of leaving or extending it.
         std::string password = "stale";
         c.GetDataHeader(header, password);
         EXPECT_EQ(password, "s3cret");
         EXPECT_TRUE(header.Encrypted);
         EXPECT_EQ(header.UserMajorVersion, 3);
         EXPECT_EQ(header.UserMinorVersion, 4);
         EXPECT_EQ(header.FieldCount, 3);
         c.OpenCursor();
         TZODAVEDataHeader open_header;
         c.GetDataHeader(open_header, password);
         EXPECT_EQ(password, "s3cret");
         // The digest read from the closed file and the one held by the open cursor must be the
         // same, so both ways of reading the header agree on more than the visible fields.
         EXPECT_TRUE(SameMD5Digest(open_header.Digest, header.Digest));
         c.CloseCursor();
       },
       0, true, {}, {}, ShelfShape{.encrypted = true, .password = "s3cret"}},
  };
  for (const EdgeCase& row : cases) {
    SCOPED_TRACE(row.name);
    CursorRig rig;
    CreateShelf(rig, "shelf", row.shape);
    {
      // The writer is destroyed before the row's own cursor is made, so that its exclusive hold is
      // over and its changes are in the files when they are read.
      TZODAVECursor& writer = rig.Cursor("shelf");
      writer.SetExclusive(true);
      writer.OpenCursor();
      AppendShelf(writer, 1, "one", std::string(700, 'x'));
      writer.Destroy();
    }
    TZODAVECursor& cursor = rig.Cursor("shelf");
    // The order matters: prepare first, then the snapshot, then the copies named "before", then
    // the action. A snapshot taken earlier would count the row's own preparation as a change.
    if (row.prepare) row.prepare(rig, cursor);
    const TableBytes before = ReadTable(rig, "shelf");
    // The files as they were, for the checks that compare backups with them.
    test_support::WriteFileBytes(rig.Path("before.dat"), before.data);
    test_support::WriteFileBytes(rig.Path("before.idx"), before.index);
    test_support::WriteFileBytes(rig.Path("before.blb"), before.blob);
    EXPECT_EQ(EngineErrorOf([&] { row.action(rig, cursor); }), row.error);
    // Rows that open the cursor in `prepare` still have it open after the refused call. It is
    // closed before the files are compared, so closing it must not change them either.
    if (cursor.IsOpen()) cursor.CloseCursor();
    if (row.files_unchanged) {
      EXPECT_EQ(ReadTable(rig, "shelf"), before);
    }
    if (row.check) row.check(rig, cursor);
  }
}

// An encrypted table read through a session that lacks its password: the session is asked, and a handler that
// gives the password lets the read go on; without a handler 10498 and nothing changes.
TEST(TableMaintenanceTest, PasswordQuestionsOfAClosedTable) {
  // One question is expected in both rows: the session is asked even when it has no handler, and
  // after a handler has added the password the read goes on without asking again.
  struct Row {
    const char* name;
    bool handler_gives_password;
    uint16_t error;
    int questions;
  };
  for (const Row& row : {Row{"no handler", false, ZODAVE_NOTSUFFTABLERIGHTS, 1},
                         Row{"a handler that adds the password", true, 0, 1}}) {
    SCOPED_TRACE(row.name);
    CursorRig rig;
    CreateShelf(rig, "vault", ShelfShape{.encrypted = true, .password = "open sesame", .description = "Vault"});
    // A second session on the same engine. The rig's own session already got the password from
    // CreateShelf and would not be asked.
    TFakeSessionOwner stranger(rig.engine);
    if (row.handler_gives_password) {
      // Returning true tells the engine to go on. The handler has to add the password to the
      // session before it returns, since the answer itself carries no password.
      stranger.on_ask = [](TFakeSessionOwner& session) {
        session.AddPassword("open sesame");
        return true;
      };
    }
    TZODAVEDatabaseManager elsewhere(stranger, rig.dir.path(), "shop");
    TZODAVECursor& cursor = TZODAVECursor::Create(elsewhere);
    cursor.SetTableName("vault");
    const TableBytes before = ReadTable(rig, "vault");
    std::string password;
    TZODAVEDataHeader header;
    EXPECT_EQ(EngineErrorOf([&] { cursor.GetDataHeader(header, password); }), row.error);
    EXPECT_EQ(stranger.questions, row.questions);
    if (row.error == 0) {
      EXPECT_EQ(password, "open sesame");
      EXPECT_EQ(header.Description, "Vault");
      EXPECT_EQ(cursor.Description(), "Vault");
    } else {
      // On failure the caller's password string stays empty. The question count was compared
      // above, before DeleteTable asks again, so that second question does not disturb it.
      EXPECT_EQ(password, "");
      // The deletion stops at the same question, before any file changes.
      EXPECT_EQ(EngineErrorOf([&] { cursor.DeleteTable(); }), row.error);
    }
    EXPECT_EQ(ReadTable(rig, "vault"), before);
    cursor.Destroy();
  }
}

// EmptyTable: no records, the indexes empty, the full-text parameters kept, the cursor before the first record;
// the table takes new records afterwards. On a shared cursor it refuses (10253) and changes nothing.
TEST(TableMaintenanceTest, EmptyTableKeepsTheTextParameters) {
  CursorRig rig;
  // This cursor is used for the whole test and closed in between. The shared cursor gets its turn
  // while it is closed, and EmptyTable then runs on it after it is opened again.
  TZODAVECursor& cursor = OpenMemoTable(rig, MemoTableShape{.text_index = true});
  TZODAVELocaleStringList words;
  words.Add("THE");
  words.Add("AND");
  TZODAVECharSet space{};
  space.Include(' ');
  const TZODAVECharSet include = StringToCharSet("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
  // Set before the memos are appended, so they are indexed with these stop words and characters.
  // EmptyTable must keep the settings although it discards the index contents built with them.
  cursor.SetTextIndexParams(&words, space, include);
  for (int32_t id = 1; id <= 30; ++id) AppendMemo(cursor, id, "word" + std::to_string(id) + " and the rest");
  cursor.CloseCursor();

  TZODAVECursor& shared = rig.Cursor("notes");
  shared.OpenCursor();
  EXPECT_EQ(EngineErrorOf([&] { shared.EmptyTable(); }), ZODAVE_NEEDEXCLACCESS);
  EXPECT_EQ(shared.TotalRecordCount(), 30);
  shared.Destroy();

  cursor.OpenCursor();
  cursor.EmptyTable();
  EXPECT_EQ(cursor.TotalRecordCount(), 0);
  EXPECT_EQ(cursor.PhysicalRecordsUsed(), 0);
  EXPECT_EQ(cursor.PhysicalBlocksUsed(), 0);
  // An empty table has no record to stand on, so the cursor is before the first and after the last
  // record at once.
  EXPECT_TRUE(cursor.IsBOF());
  EXPECT_TRUE(cursor.IsEOF());
  AppendMemo(cursor, 7, "fresh words");
  cursor.CloseCursor();
  // Closing and reopening makes the checks below read the parameters from the file, not from what
  // the cursor remembered. The stop words are sorted because their stored order is not part of the
  // rule.
  cursor.OpenCursor();
  EXPECT_EQ(cursor.TotalRecordCount(), 1);
  std::vector<std::string> stop_words;
  for (int i = 0; i < cursor.TextStopWords().Count(); ++i) stop_words.push_back(cursor.TextStopWords()[i]);
  std::sort(stop_words.begin(), stop_words.end());
  EXPECT_EQ(stop_words, (std::vector<std::string>{"AND", "THE"}));
  EXPECT_EQ(cursor.TextSpaceChars(), space);
  EXPECT_EQ(cursor.TextIncludeChars(), include);
  cursor.CloseCursor();
  // Reads the same parameters from the index file without the engine. Expected are the two stop
  // words, the space as code 32, and 62 included characters, that is 26 + 26 letters and 10
  // digits. A root page in entry 31 shows that an index is in use again after the one new memo.
  const std::string out = test_support::PythonOutput(R"(import sys
sys.path.insert(0, sys.argv[1])
import tablefiles
index = tablefiles.read_index_file(sys.argv[2])
params = tablefiles.read_text_params(index, 1024)
print(sorted(params["words"]), sorted(params["space"]), len(params["include"]), index["header"]["RootPages"][31] != 0)
)",
                                                     {}, {ToolsFolder(), rig.Path("notes.idx")});
  EXPECT_EQ(out, "[b'AND', b'THE'] [32] 62 True\n");
}

// GetBlobSpaceUsed against the independent BLOB walker: the blocks each stored value's length needs (deleted
// slots included) plus the free chain's, in bytes.
TEST(TableMaintenanceTest, BlobSpaceUsed) {
  {
    SCOPED_TRACE("one memo of 1 byte in blocks of 512 bytes");
    CursorRig rig;
    TZODAVECursor& cursor = OpenMemoTable(rig, MemoTableShape{.blob_block_size = 512});
    EXPECT_EQ(cursor.GetBlobSpaceUsed(), 0);
    AppendMemo(cursor, 1, "x");
    // Space is counted in whole blocks, so a memo of 1 byte costs 512.
    EXPECT_EQ(cursor.GetBlobSpaceUsed(), 512);
  }
  {
    SCOPED_TRACE("a table without BLOB fields");
    CursorRig rig;
    rig.CreateTable("orders");
    TZODAVECursor& cursor = rig.Cursor("orders");
    cursor.OpenCursor();
    EXPECT_EQ(cursor.GetBlobSpaceUsed(), 0);
  }
  // Lengths around the block's capacity (512 - 18 = 494 bytes), in both BLOB fields, with deleted records and a
  // value shrunk (its spare blocks freed).
  CursorRig rig;
  TZODAVECursor& cursor = OpenMemoTable(rig, MemoTableShape{.blob_block_size = 512});
  // With 494 bytes per block, 494 fills one block and 495 needs two; 988 fills two and 989 needs
  // three. The lengths on both sides of each limit would expose a rounding error of one byte, and
  // 0 covers the empty value.
  const std::vector<int32_t> lengths = {1, 493, 494, 495, 987, 988, 989, 5000, 0};
  int32_t id = 0;
  for (const int32_t length : lengths) {
    AppendMemo(cursor, ++id, MemoText(static_cast<size_t>(length)));
    std::vector<uint8_t> record = CurrentMemoRecord(cursor);
    // The second BLOB field gets twice the length, so a single row tests two sizes: for 494 the
    // memo takes one block and this value, 988 bytes long, takes two.
    SetBlobBytes(cursor, record, kMemoData, std::string(static_cast<size_t>(length) * 2, 'g'));
    cursor.ModifyRecord(record.data());
    cursor.FreeBlob(kMemoData, record.data(), false, false);
  }
  AppendMemo(cursor, ++id, MemoText(3000));
  DeleteCurrent(cursor);
  AppendMemo(cursor, ++id, MemoText(4000));
  // 4000 bytes need 9 blocks, since 8 hold only 3952, while the new text fits in one. The other 8
  // go to the free chain, which GetBlobSpaceUsed must still count.
  ModifyMemo(cursor, "short now");
  const int64_t used = cursor.GetBlobSpaceUsed();
  // The figure is taken while the cursor is open; the table is then closed so that the walker
  // reads finished files.
  cursor.CloseCursor();
  // Adds the free blocks to the blocks each stored length needs. The expression -(-a // b) rounds
  // up, so 495 bytes with a capacity of 494 give 2. The "null" flag is set when a field has a
  // value, the opposite of what its name suggests, so the condition selects stored values.
  const std::string expected = test_support::PythonOutput(R"(import sys
sys.path.insert(0, sys.argv[1])
import blobwalk
report = blobwalk.walk_table(sys.argv[2], sys.argv[3])
blocks = len(report["free"])
for record in report["records"]:
    for field in record["fields"].values():
        if field["null"] and field["reference"]:
            blocks += -(-field["stored"] // report["capacity"])
print(blocks * report["block_size"])
)",
                                                          {}, {ToolsFolder(), rig.Path("notes.dat"),
                                                               rig.Path("notes.blb")});
  EXPECT_EQ(std::to_string(used) + "\n", expected);
}

// OptimizeTable over a secondary index: the independent table reader finds the records stored in that index's order
// (NULL names first, equal names by RecordID), every slot live, and every RecordID with its row; the cursor reads
// back every value, memos included; the old files are kept as backups byte for byte; progress rises by the
// session's step and ends at 100.
TEST(TableMaintenanceTest, OptimizeStoresTheRecordsInTheIndexOrder) {
  CursorRig rig;
  CreateShelf(rig, "shelf");
  TZODAVECursor& cursor = rig.Cursor("shelf");
  cursor.SetExclusive(true);
  cursor.OpenCursor();
  const char* const names[] = {"pear", "fig", "apple", "kiwi", "plum", "date", "lime"};
  struct Row {
    int32_t id;
    std::optional<std::string> name;
    std::optional<std::string> body;
  };
  std::map<int32_t, Row> kept;  // By ID.
  for (int32_t id = 1; id <= 80; ++id) {
    Row row{id, std::nullopt, std::nullopt};
    // Since 5 and 7 have no common factor, seven IDs in a row use all seven names: ID 1 gives
    // index 5, "date", and ID 2 gives index 3, "kiwi". Over 80 rows each name repeats, which tests
    // the order among equal names; every ninth row has none.
    if (id % 9 != 0) row.name = names[(id * 5) % 7];
    if (id % 4 == 0) row.body = MemoText(static_cast<size_t>(id * 23), static_cast<char>('a' + id % 5));
    AppendShelf(cursor, id, row.name, row.body);
    if (id % 5 == 0 || id % 7 == 3) {
      DeleteCurrent(cursor);  // Freed slots, taken again by later records: slots no longer follow RecordIDs.
    } else {
      kept[id] = row;
    }
  }
  // Remembers which RecordID belongs to which row before the optimize moves the records. Equal
  // sizes below also prove that no two live records share a RecordID, because a duplicate would
  // overwrite its entry.
  std::map<int32_t, int32_t> id_of_record_id;
  std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()), 0);
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == 0) {
    id_of_record_id[TZODAVECursor::GetRecordID(record.data())] = IntField(cursor, record.data(), kShelfID);
  }
  ASSERT_EQ(id_of_record_id.size(), kept.size());
  const int32_t last_record_id = cursor.LastRecordID();
  // A value the test never produces by itself. It must survive the rebuild, as must the last
  // RecordID; the Python check prints both from the new header.
  cursor.SetLastAutoIncID(321);
  cursor.CloseCursor();
  const TableBytes before = ReadTable(rig, "shelf");

  std::vector<uint16_t> percents;
  cursor.OnProgress = [&](uint16_t percent) { percents.push_back(percent); };
  EXPECT_EQ(cursor.OptimizeTable("ByName", /*suppress_backups=*/false, /*send_progress=*/true),
            static_cast<int32_t>(kept.size()));
  EXPECT_FALSE(cursor.IsOpen());
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.back(), 100);
  // Each report at least the session's step above the one before; the final 100 comes whatever the step.
  for (size_t i = 1; i + 1 < percents.size(); ++i) {
    EXPECT_GE(percents[i], percents[i - 1] + rig.session.progress_percent);
  }
  // A lower bound on how often progress is reported: with a step of 5, for example, at least 100 /
  // 5 - 1 = 19 reports must arrive.
  EXPECT_GE(percents.size(), 100u / rig.session.progress_percent - 1);
  EXPECT_EQ(std::count(percents.begin(), percents.end(), uint16_t{100}), 1);
  EXPECT_EQ((TableBytes{test_support::ReadFileBytes(rig.Path("shelf.dbk")),
                        test_support::ReadFileBytes(rig.Path("shelf.ibk")),
                        test_support::ReadFileBytes(rig.Path("shelf.bbk"))}),
            before);

  // The slot count comes from the file's length, not its header, so a leftover slot would show.
  // Each sort key is (has a name, name, RecordID), and False sorts before True, which puts NULL
  // names first. In a record, byte 0 is zero for a live slot, the RecordID is at offset 5, and
  // each field starts with a flag byte of 1 when it has a value.
  const std::string out = test_support::PythonOutput(R"(import struct, sys
sys.path.insert(0, sys.argv[1])
import tablefiles, blobwalk
data = tablefiles.read_data_file(sys.argv[2])
h = data["header"]
fields = {f["FieldName"]: f for f in data["fields"]}
with open(sys.argv[2], "rb") as f:
    raw = f.read()
start = tablefiles.TABLE_HEADER_SIZE + tablefiles.DEFINITION_SIZE * h["FieldCount"]
slots = (len(raw) - start) // h["RecordLength"]
assert slots == h["RecordCount"] == h["NextEndingRecord"] - 1, (slots, h)
assert h["NextFreeRecord"] == 0, h
keys, pairs = [], []
for n in range(slots):
    rec = raw[start + n * h["RecordLength"]:start + (n + 1) * h["RecordLength"]]
    assert rec[0] == 0, ("deleted slot", n + 1)
    record_id = struct.unpack_from("<i", rec, 5)[0]
    name_field, id_field = fields["Name"], fields["ID"]
    has_name = rec[name_field["Offset"]] == 1
    name = rec[name_field["Offset"] + 1:name_field["Offset"] + 1 + tablefiles.data_size(name_field)].split(b"\0")[0]
    keys.append((has_name, name if has_name else b"", record_id))
    pairs.append("%d:%d" % (record_id, struct.unpack_from("<i", rec, id_field["Offset"] + 1)[0]))
assert keys == sorted(keys), keys
assert len({k[2] for k in keys}) == len(keys)
blobwalk.walk_table(sys.argv[2], sys.argv[3])
print(h["LastRecordID"], h["LastAutoIncID"], " ".join(sorted(pairs)))
)",
                                                     {}, {ToolsFolder(), rig.Path("shelf.dat"), rig.Path("shelf.blb")});
  std::vector<std::string> pairs;
  for (const auto& [record_id, id] : id_of_record_id) pairs.push_back(std::to_string(record_id) + ":" + std::to_string(id));
  // The pairs are sorted as text, just as the script does it, so "10:…" comes before "2:…" on both
  // sides. Sorting by number here would make the two outputs differ.
  std::sort(pairs.begin(), pairs.end());
  std::string expected = std::to_string(last_record_id) + " 321";
  for (const std::string& pair : pairs) expected += " " + pair;
  EXPECT_EQ(out, expected + "\n");

  // Every row reads back through the cursor, memos included, and the table takes new records after the last IDs.
  cursor.OpenCursor();
  EXPECT_EQ(cursor.TotalRecordCount(), static_cast<int32_t>(kept.size()));
  EXPECT_EQ(cursor.LastRecordID(), last_record_id);
  cursor.SetToBegin();
  size_t seen = 0;
  while (cursor.GetNextRecord(record.data()) == 0) {
    // `at` throws for an ID that should have been deleted, so a record that came back fails the
    // test here. Missing records show in the count after the loop.
    const Row& row = kept.at(IntField(cursor, record.data(), kShelfID));
    SCOPED_TRACE(row.id);
    bool blank = false;
    std::vector<uint8_t> name(32, 0);
    cursor.GetField(kShelfName, record.data(), blank, name.data());
    EXPECT_EQ(blank ? std::optional<std::string>() : std::optional<std::string>(reinterpret_cast<char*>(name.data())),
              row.name);
    // Called without a buffer, since only the blank flag is wanted; the memo itself is read
    // through BlobBytes.
    cursor.GetField(kShelfBody, record.data(), blank, nullptr);
    EXPECT_EQ(blank ? std::optional<std::string>() : std::optional<std::string>(BlobBytes(cursor, record, kShelfBody)),
              row.body);
    ++seen;
  }
  EXPECT_EQ(seen, kept.size());
  AppendShelf(cursor, 1000, "new", "body");
  std::vector<uint8_t> current = CurrentMemoRecord(cursor);
  // RecordIDs are neither renumbered nor reused: although the slots were packed, the next record
  // continues after the highest ID given out before the optimize.
  EXPECT_EQ(TZODAVECursor::GetRecordID(current.data()), last_record_id + 1);
  cursor.CloseCursor();
}

// While another user (the helper process, or a second database of this process) has the table open, deleting,
// renaming and optimizing it fail and leave every file as it was; once that user closes it, the optimize goes
// through.
struct TableUsers {
  // Builds the table and leaves it open in the other user. The writer has to be destroyed before
  // that, since it holds the table exclusively and the other user's open would be refused.
  explicit TableUsers(bool other_process) : other(other_process, rig.engine, rig.fault) {
    CreateShelf(rig, "shelf");
    TZODAVECursor& writer = rig.Cursor("shelf");
    writer.SetExclusive(true);
    writer.OpenCursor();
    AppendShelf(writer, 1, "one", "a memo");
    AppendShelf(writer, 2, "two", std::nullopt);
    writer.Destroy();
    // With no retries and short waits a refused lock fails almost at once, instead of holding up
    // each of the actions that are meant to fail.
    rig.session.lock_retries = 0;
    rig.session.lock_wait = 10;
    rig.engine.Settings().ReadLockTimeout = rig.engine.Settings().WriteLockTimeout =
        rig.engine.Settings().TransLockTimeout = 1;
    for (const std::string& line :
         {"cursor-open " + rig.dir.path() + "/ shelf", std::string("cursor-settings 0 10 0 1")}) {
      // A constructor cannot use ASSERT, which returns from the function, so a failed setup is
      // reported here and the test goes on.
      EXPECT_EQ(other.Do(line), "ok") << line;
    }
  }
  // Has to stay ahead of `other`: members are built in the order of declaration, and the peer is
  // built from this rig's engine and fault layer. On destruction the peer goes first, while the
  // engine still exists.
  CursorRig rig;
  CommandPeer<CursorCommands> other;
};

TEST(TableMaintenanceTest, AnotherUsersOpenTableIsLeftAlone) {
  WithEachPeer<TableUsers>("a cursor of a second database", [](TableUsers& users) {
    CursorRig& rig = users.rig;
    const TableBytes before = ReadTable(rig, "shelf");
    TZODAVECursor& cursor = rig.Cursor("shelf");
    cursor.SetExclusive(true);
    // One cursor tries all three in turn. This works because each must fail and leave both the
    // table and the cursor's closed state as they were, which the loop checks after every action.
    const std::vector<std::pair<const char*, std::function<void()>>> actions = {
        {"DeleteTable", [&] { cursor.DeleteTable(); }},
        {"RenameTable", [&] { cursor.RenameTable("other"); }},
        {"OptimizeTable", [&] { cursor.OptimizeTable("ByName", false, false); }},
    };
    for (const auto& [name, action] : actions) {
      SCOPED_TRACE(name);
      const uint16_t error = EngineErrorOf(action);
      // Either error is accepted, since the refusal may come from the table's exclusive use or
      // from access to its files.
      EXPECT_TRUE(error == ZODAVE_NEEDEXCLACCESS || error == ZODAVE_OSEACCES) << error;
      EXPECT_FALSE(cursor.IsOpen());
      EXPECT_EQ(ReadTable(rig, "shelf"), before);
      EXPECT_EQ(ReadTable(rig, "other"), TableBytes{});
      EXPECT_FALSE(std::filesystem::exists(rig.Path("shelf.dbk")));
    }
    // The other user must still be able to use the table after the three refused operations. It
    // sees both records before it closes.
    EXPECT_EQ(users.other.Do("cursor-count"), "2");
    EXPECT_EQ(users.other.Do("cursor-close"), "ok");
    EXPECT_EQ(cursor.OptimizeTable("ByName", false, false), 2);
    EXPECT_EQ(test_support::ReadFileBytes(rig.Path("shelf.dbk")), before.data);
  });
}

// OptimizeTable through a session's temporary database: on disk the work table is made in the session's private
// folder and moved beside the table; in memory it is made in the in-memory temporary database. Either way every
// record comes back and nothing is left in the private folder.
TEST(TableMaintenanceTest, OptimizeThroughTheSessionsTemporaryDatabase) {
  for (const bool in_memory : {false, true}) {
    SCOPED_TRACE(in_memory ? "in memory" : "on disk");
    // Builds its own engine instead of a CursorRig, because this test needs a session made by the
    // engine, with a private directory and databases opened through it. The loop starts with a
    // fresh engine for each of the two modes.
    TZODAVEPosixOSLayer posix;
    TZODAVEEngineManager engine{posix};
    engine.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
    test_support::TempDir tables{"orvelle-optimize-tables"};
    test_support::TempDir private_folder{"orvelle-optimize-private"};
    TZODAVESessionManager& session = engine.StartSession();
    session.SetPrivateDirectory(private_folder.path());
    TZODAVEDatabaseManager& database =
        in_memory ? session.OpenDatabase("Memory", "", false) : session.OpenDatabase("shop", tables.path(), false);
    CreateShelfIn(database, "shelf");
    TZODAVECursor& cursor = TZODAVECursor::Create(database);
    cursor.SetTableName("shelf");
    cursor.SetExclusive(true);
    cursor.OpenCursor();
    std::map<int32_t, std::string> bodies;
    for (int32_t id = 1; id <= 12; ++id) {
      bodies[id] = MemoText(static_cast<size_t>(300 * id), static_cast<char>('a' + id));
      // Names run against the IDs: ID 1 is "y" and ID 12 is "n". Every third row is deleted again,
      // so 8 of the 12 remain.
      AppendShelf(cursor, id, std::string(1, static_cast<char>('z' - id)), bodies[id]);
      if (id % 3 == 0) {
        DeleteCurrent(cursor);
        bodies.erase(id);
      }
    }
    cursor.CloseCursor();
    EXPECT_EQ(cursor.OptimizeTable("ByName", /*suppress_backups=*/false, false), 8);
    cursor.OpenCursor();
    // The walk follows ByName, so the IDs come as 11, 10, 8, 7, 5, 4, 2, 1. Before the optimize
    // their slots would not have risen in this order; afterwards they must be exactly 1 to 8.
    cursor.SetIndexName("ByName");
    std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()), 0);
    std::vector<int32_t> physical;
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0) {
      const int32_t id = IntField(cursor, record.data(), kShelfID);
      // The memos have different letters and lengths, from 300 to 3300 bytes among the kept rows,
      // so a memo attached to the wrong record would be noticed.
      EXPECT_EQ(BlobBytes(cursor, record, kShelfBody), bodies.at(id)) << id;
      physical.push_back(cursor.PhysicalRecordNumber());
    }
    // Names fall as IDs rise: index order is slot order after the optimize.
    EXPECT_EQ(physical, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    cursor.CloseCursor();
    cursor.Destroy();
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(private_folder.path())) {
      // The private database's lock file stays; no table file may.
      if (entry.path().filename() != TZODAVEEngineManager::kDefaultLockFileName) left.push_back(entry.path().filename());
    }
    EXPECT_EQ(left, std::vector<std::string>{});
    if (!in_memory) {
      EXPECT_TRUE(std::filesystem::exists(tables / "shelf.dbk"));
    }
    session.CloseDatabase(database);
    engine.CloseSession(session);
  }
}

// A failed file call at any step of an optimize (each write, create, sync, rename, folder sync and delete of a clean
// run failed once in turn), with backups kept and suppressed: either the optimize fails and the table's three files
// are byte for byte as before, with no backup made, or (a delete of an old file moved aside, the last step) it
// succeeds with the new table in place.
TEST(TableMaintenanceTest, AFailedFileCallAtAnyStepOfAnOptimizeLeavesTheTableWhole) {
  // A fresh rig and table for every injected failure, so that no run starts from what an earlier
  // failure left behind.
  struct Run {
    CursorRig rig;
    TableBytes before;
    Run() {
      CreateShelf(rig, "shelf");
      TZODAVECursor& writer = rig.Cursor("shelf");
      writer.SetExclusive(true);
      writer.OpenCursor();
      // The names are "d", "c", "b", "a", so ordering by name reverses the slots. A successful
      // optimize therefore must change the data file, which the success branch below depends on.
      // Each memo of 600 bytes takes two blocks.
      for (int32_t id = 1; id <= 4; ++id) AppendShelf(writer, id, std::string(1, static_cast<char>('e' - id)), MemoText(600));
      writer.Destroy();
      before = ReadTable(rig, "shelf");
    }
    uint16_t Optimize(bool suppress_backups) {
      TZODAVECursor& cursor = rig.Cursor("shelf");
      cursor.SetExclusive(true);
      const uint16_t error =
          EngineErrorOf([&] { EXPECT_EQ(cursor.OptimizeTable("ByName", suppress_backups, false), 4); });
      cursor.Destroy();
      return error;
    }
    int32_t Records() {
      TZODAVECursor& cursor = rig.Cursor("shelf");
      cursor.OpenCursor();
      const int32_t count = cursor.TotalRecordCount();
      cursor.Destroy();
      return count;
    }
  };
  const TZODAVEOSCall kinds[] = {TZODAVEOSCall::kWrite, TZODAVEOSCall::kCreate, TZODAVEOSCall::kFlush,
                                 TZODAVEOSCall::kRename, TZODAVEOSCall::kFlushDirectory, TZODAVEOSCall::kDelete};
  for (const bool suppress_backups : {false, true}) {
    for (const TZODAVEOSCall kind : kinds) {
      int calls = 0;
      {
        Run clean;
        // The counter also covers the calls made while the table was built, so the start value is
        // subtracted. What remains is the number of calls of this kind that the optimize itself
        // makes, and each of them is failed once below.
        const int at_start = clean.rig.fault.CallCount(kind);
        ASSERT_EQ(clean.Optimize(suppress_backups), 0);
        calls = clean.rig.fault.CallCount(kind) - at_start;
      }
      // Guards against a test that checks nothing: with zero calls the loop below would not run.
      // Flushes may be absent in either mode, and deletes may be absent when backups are kept,
      // because the old files are then not removed.
      if (kind != TZODAVEOSCall::kFlush && (kind != TZODAVEOSCall::kDelete || suppress_backups)) {
        EXPECT_GT(calls, 0) << static_cast<int>(kind);
      }
      for (int n = 1; n <= calls; ++n) {
        SCOPED_TRACE(std::string(suppress_backups ? "no backups" : "backups") + ", call kind " +
                     std::to_string(static_cast<int>(kind)) + ", number " + std::to_string(n));
        Run run;
        // Armed only after Run has built its table, so call number n is counted within the
        // optimize, matching the difference measured above.
        run.rig.fault.FailCallAt(kind, n, EIO);
        const uint16_t error = run.Optimize(suppress_backups);
        // Disarmed before the files are examined and the table is reopened, so that a failure not
        // yet used up cannot strike the checks.
        run.rig.fault.FailCallAt(kind, 0, 0);
        if (error != 0) {
          EXPECT_EQ(ReadTable(run.rig, "shelf"), run.before);
        } else {
          // Only a failed delete may go unreported, because the new table is already in place by
          // then. An optimize that succeeded despite a failed write, create, flush or rename would
          // fail this line.
          EXPECT_EQ(kind, TZODAVEOSCall::kDelete);
          EXPECT_NE(ReadTable(run.rig, "shelf").data, run.before.data);
        }
        // A backup may exist only after a success with backups kept. After a failure there must be
        // none, since the old files have to be back under the table's own name.
        EXPECT_EQ(std::filesystem::exists(run.rig.Path("shelf.dbk")), error == 0 && !suppress_backups);
        // Matching bytes are not enough: the table must also open normally and show its 4 records,
        // whether it is the old one or the new one.
        EXPECT_EQ(run.Records(), 4);
      }
    }
  }
}

}  // namespace
}  // namespace orvelle::db::engine_testing
