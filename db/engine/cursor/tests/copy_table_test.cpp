// Copying a table: the copies of one source table as a table of cases (filters and ranges, structure only, without
// indexes, a mapped cursor with a computed field, a hidden field in front, other databases, an encrypted table, a
// replaced target), each copy read back field by field, its index definitions and every index walked, and every
// record's hash checked against CalcRecordHash and (plain files on disk) Python's hashlib over the copy's data
// file, and the copy verified clean; a server's target database; a target in use (the open table itself, a table
// another session holds open).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "db/engine/cursor/blob_buffer.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/index_walk.h"
#include "db/engine/cursor/tests/verified_tree.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/session/session_manager.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/engine_error.h"
#include "db/lib/base/little_endian.h"
#include "db/lib/crypto/md5.h"
#include "db/lib/os/posix_os.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/python_oracle.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db {
namespace {

using engine_testing::Field;
using engine_testing::Index;
using Bytes = std::vector<uint8_t>;

// The source table "goods":
//   field  name  type                     index
//   1      ID    INTEGER auto-increment   primary (unique)
//   2      Name  VARCHAR(20)              ByName (1)
//   3      Qty   INTEGER                  ByQty (2)
//   4      Body  BLOB memo                the full-text index
// Rows 1 .. 24 (ID = RecordID): Name "<fruit><id>", Qty id % 5, Body null for every fourth row, else a text of
// id x 40 bytes (several 512-byte blocks for the later rows) holding the word "alpha" when id % 3 == 0. Rows 5 and
// 24 are deleted again, so the last RecordID (24) is above every copied one.
enum : uint16_t { kID = 1, kCopyTableName, kCopyTableQty, kBody };
// Row 24 is appended and then deleted, so this number is also the last auto-increment ID and last
// RecordID that the copies are compared with, although no copy holds that row.
constexpr int32_t kCopyTableRows = 24;
// ModelGood picks an entry with id % 7, so the divisor there has to follow the length of this
// list: id 7 gives "apple7" and id 8 gives "pear8".
const char* const kFruits[] = {"apple", "pear", "fig", "kiwi", "plum", "lime", "date"};

// One row of the source as plain values. The tables are filled from it and the expected text of
// the copies is built from it, so both sides follow the same model.
struct Good {
  int32_t id;
  std::string name;
  int32_t qty;
  std::optional<std::string> body;
};

// Depends on nothing but the id, so MakeGoods and the checks can each call it again and get the
// same row.
Good ModelGood(int32_t id) {
  Good good{id, std::string(kFruits[id % 7]) + std::to_string(id), id % 5, std::nullopt};
  if (id % 4 != 0) {
    // Words are added until the length reaches or passes id x 40, so the text may end a little
    // above that. For id 1 it grows 5, 11, 18, 25, 32, 39, 46 and stops at 46. "alpha" can stand
    // only at the front, which is why the tests count its rows with starts_with.
    std::string text = id % 3 == 0 ? "alpha " : "beta ";
    while (text.size() < static_cast<std::size_t>(id) * 40) text += "word" + std::to_string(text.size()) + " ";
    good.body = text;
  }
  return good;
}

// Takes one row from the middle and the last one, which leaves a gap in the RecordIDs and 22 live
// rows. MakeGoods deletes by this rule and the expected rows are skipped by it.
bool Deleted(int32_t id) { return id == 5 || id == kCopyTableRows; }

// An engine with one session, one database and three folders of its own. The layer posix has to be
// declared before the engine, because the engine's initializer uses it.
struct CopyRig {
  TZODAVEPosixOSLayer posix;
  TZODAVEEngineManager engine{posix};
  test_support::TempDir tables{"orvelle-copy-tables"};
  test_support::TempDir other{"orvelle-copy-other"};
  test_support::TempDir private_folder{"orvelle-copy-private"};
  TZODAVESessionManager* session = nullptr;
  TZODAVEDatabaseManager* database = nullptr;

  // The database is named "shop" here, and the server test relies on that name: it is what an
  // empty target name has to resolve to.
  CopyRig() {
    engine.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
    session = &engine.StartSession();
    session->SetPrivateDirectory(private_folder.path());
    database = &session->OpenDatabase("shop", tables.path(), false);
  }
  // Returns a cursor that is set up but not open, so the caller can go on with CreateTable,
  // OpenCursor or RepairTable. The caller ends it with Destroy. The database is a parameter so
  // that cursors of another session or another folder can be made as well.
  TZODAVECursor& Cursor(TZODAVEDatabaseManager& in, std::string_view table, bool exclusive) {
    TZODAVECursor& cursor = TZODAVECursor::Create(in);
    cursor.SetTableName(table);
    cursor.SetExclusive(exclusive);
    return cursor;
  }
};

// Changes only the record buffer in memory; nothing reaches the table before AppendRecord. The
// range case also uses it to fill key bounds that are never stored.
void PutInt(TZODAVECursor& cursor, Bytes& record, uint16_t field, int32_t value) {
  uint8_t bytes[4];
  PutLittleEndian<int32_t>(bytes, value);
  cursor.PutField(field, record.data(), bytes);
}

// The value is built in a zeroed buffer of the field's full size, and at most size - 1 bytes are
// copied, so the text stays zero-terminated and a longer one is cut. The field's DataSize must be
// at least 1, or the subtraction wraps.
void PutText(TZODAVECursor& cursor, Bytes& record, uint16_t field, const std::string& text) {
  Bytes value(static_cast<std::size_t>(cursor.GetFieldDefinition(field).DataSize), 0);
  std::memcpy(value.data(), text.data(), std::min(text.size(), value.size() - 1));
  cursor.PutField(field, record.data(), value.data());
}

// Creates and fills "goods" and returns a shared cursor open on it.
TZODAVECursor& MakeGoods(CopyRig& rig, bool encrypted = false) {
  // The password goes to the session before the table exists. The later opens, here and in
  // ReadCopy, pass no password of their own, and CreateTable must be given the same text.
  if (encrypted) rig.session->AddPassword("goods secret");
  {
    TZODAVECursor& creator = rig.Cursor(*rig.database, "goods", true);
    std::vector<TZODAVEFieldDefinition> fields{Field(kID, "ID", kDataTypeInteger, 0, kSubTypeAutoInc),
                                               Field(kCopyTableName, "Name", kDataTypeString, 20),
                                               Field(kCopyTableQty, "Qty", kDataTypeInteger),
                                               Field(kBody, "Body", kDataTypeBlob, 0, kSubTypeMemo)};
    // Value-initialized, so the positions not filled below stay empty. IndexLayout and ReadCopy
    // recognize a missing full-text index by its empty key fields or name.
    TZODAVEIndexDefinitions indexes{};
    indexes[0] = Index("", {kID}, /*unique=*/true);
    indexes[1] = Index("ByName", {kCopyTableName});
    indexes[2] = Index("ByQty", {kCopyTableQty});
    indexes[kTextIndexPos] = Index("", {kBody});
    // The 2 after the fields stands for ByName and ByQty at positions 1 and 2; the primary index
    // at 0 and the full-text index are not counted in it.
    creator.CreateTable(0, 1, 0, encrypted, encrypted ? "goods secret" : "", "goods of the copy tests", 1024, 512, 0,
                        nullptr, {}, {}, false, fields, 2, indexes, false);
    // The creating cursor was exclusive, so it is ended before another cursor opens the same table
    // exclusively.
    creator.Destroy();
  }
  // Filled exclusively (no flush per write), then opened shared as the copies' source.
  TZODAVECursor& cursor = rig.Cursor(*rig.database, "goods", true);
  cursor.OpenCursor();
  for (int32_t id = 1; id <= kCopyTableRows; ++id) {
    const Good good = ModelGood(id);
    Bytes record(static_cast<std::size_t>(cursor.RecordSize()), 0);
    // ID is not put into the record: the auto-increment supplies it. The model's ids therefore
    // match only because the rows are appended in ascending order to an empty table.
    cursor.InitRecord(record.data());
    PutText(cursor, record, kCopyTableName, good.name);
    PutInt(cursor, record, kCopyTableQty, good.qty);
    // A row without a body never opens the blob, which leaves the field as InitRecord set it; it
    // is expected to read back as NULL.
    if (good.body) {
      cursor.OpenBlob(kBody, record.data(), kBlobOpenReadWrite, false, false);
      cursor.PutBlob(kBody, record.data(), 0, reinterpret_cast<const uint8_t*>(good.body->data()),
                     static_cast<int32_t>(good.body->size()), false);
    }
    cursor.AppendRecord(record.data());
    // The blob stays open across AppendRecord and is freed after it, under the same condition that
    // opened it, so every OpenBlob has its FreeBlob.
    if (good.body) cursor.FreeBlob(kBody, record.data(), false, false);
  }
  // Deletes by walking the primary index.
  Bytes record(static_cast<std::size_t>(cursor.RecordSize()), 0);
  cursor.SetToBegin();
  // GetNextRecord returns 0 as long as it delivers a record. The current record may be deleted
  // inside the loop, and the walk goes on from there.
  while (cursor.GetNextRecord(record.data()) == 0) {
    bool blank = false;
    uint8_t id[4];
    cursor.GetField(kID, record.data(), blank, id);
    // The tests key their maps by RecordID but build the expected rows by ID, so the two have to
    // be equal for every row.
    EXPECT_EQ(TZODAVECursor::GetRecordID(record.data()), GetLittleEndian<int32_t>(id));
    if (Deleted(GetLittleEndian<int32_t>(id))) cursor.DeleteRecord(record.data());
  }
  cursor.CloseCursor();
  // The open mode is changed between CloseCursor and OpenCursor, so the second open is the one
  // that uses it. The returned cursor stays open and the caller has to destroy it.
  cursor.SetExclusive(false);
  cursor.OpenCursor();
  return cursor;
}

// A record of an open cursor rendered field by field: "Name=value" joined by "|", NULL for a null field, a BLOB
// as its bytes.
std::string Render(TZODAVECursor& cursor, Bytes& record) {
  // The result is compared with the text from RenderGood or a case's own function, so separators,
  // field order and the word NULL must stay the same on both sides.
  std::string out;
  for (uint16_t pos = 1; pos <= cursor.FieldCount(); ++pos) {
    const TZODAVEFieldDefinition& field = cursor.GetFieldDefinitionByPos(pos);
    // At least four bytes for the integer read, plus one zeroed byte that ends a string filling
    // its whole field. A DataSize of 0 still gives 5 bytes.
    Bytes value(static_cast<std::size_t>(std::max(field.DataSize, 4)) + 1, 0);
    bool blank = false;
    cursor.GetField(pos, record.data(), blank, value.data());
    std::string text;
    // The null flag is looked at before the type, so a null integer is told apart from 0 and a
    // null BLOB is never opened.
    if (blank) {
      text = "NULL";
    } else if (field.DataType == kDataTypeInteger) {
      text = std::to_string(GetLittleEndian<int32_t>(value.data()));
    } else if (field.DataType == kDataTypeString) {
      text = reinterpret_cast<const char*>(value.data());
    } else if (field.DataType == kDataTypeBlob) {
      // OpenBlob returns the length, which sizes the text before GetBlob writes straight into it.
      // The blob is freed again for each record, since the same buffer is reused for the next one.
      const int32_t size = cursor.OpenBlob(pos, record.data(), kBlobOpenRead, false, false);
      text.assign(static_cast<std::size_t>(size), '\0');
      cursor.GetBlob(pos, record.data(), 0, reinterpret_cast<uint8_t*>(text.data()), size, false);
      cursor.FreeBlob(pos, record.data(), false, false);
    }
    out += (pos > 1 ? "|" : "") + field.FieldName + "=" + text;
  }
  return out;
}

// The model's counterpart of Render. Row 4 has a null body and gives
// "ID=4|Name=plum4|Qty=4|Body=NULL".
std::string RenderGood(const Good& g, bool with_id = true, bool with_body = true) {
  std::string out = with_id ? "ID=" + std::to_string(g.id) + "|" : "";
  out += "Name=" + g.name + "|Qty=" + std::to_string(g.qty);
  if (with_body) out += "|Body=" + g.body.value_or("NULL");
  return out;
}

// The index definitions of an open cursor: "<pos>:<name>:<key fields>" per position 0 .. IndexCount, then
// "T:<key fields>" for the full-text index when it lists fields.
std::string IndexLayout(TZODAVECursor& cursor) {
  // KeyFields is a fixed list that ends at the first 0, so a definition without fields gives an
  // empty string.
  const auto keys = [](const TZODAVEIndexDefinition& index) {
    std::string out;
    for (const uint16_t field : index.KeyFields) {
      if (field == 0) break;
      out += (out.empty() ? "" : ",") + std::to_string(field);
    }
    return out;
  };
  std::string out;
  // The upper bound is inclusive because position 0 is the primary index and comes on top of the
  // IndexCount others: the source has 2 and yields positions 0, 1 and 2.
  for (int32_t pos = 0; pos <= cursor.IndexCount(); ++pos) {
    const TZODAVEIndexDefinition& index = cursor.GetIndexDefinition(static_cast<uint8_t>(pos));
    // Each entry ends with a space, also the last one. A table without a full-text index therefore
    // gives "0::65535 " with the space at the end, and the expected strings of the cases have to
    // keep it.
    out += std::to_string(pos) + ":" + index.IndexName + ":" + keys(index) + " ";
  }
  const std::string text = keys(cursor.GetIndexDefinition(kTextIndexPos));
  if (!text.empty()) out += "T:" + text;
  return out;
}

// Every record of a copy read back by RecordID, with its hash checked against CalcRecordHash; every index walked
// gives the same number of records; then the closed copy verified (RepairTable with VerifyOnly).
struct ReadBack {
  std::map<int32_t, std::string> rows;
  std::map<int32_t, TMD5Digest> hashes;
  std::string indexes;
  std::vector<std::string> field_names;
  int32_t last_auto_inc = 0;
  int32_t last_record_id = 0;
  std::string description;
  bool encrypted = false;
  int32_t alpha_count = -1;  // Records found by a full-text search for "alpha" (-1: the copy has no such index).
  bool verified = false;     // RepairTable with VerifyOnly found nothing wrong.
  std::vector<std::string> verify_log;
};

// Reads through a shared cursor first and verifies through an exclusive one afterwards. Failed
// checks inside are reported without stopping, so the caller gets a result to compare in any case.
ReadBack ReadCopy(CopyRig& rig, TZODAVEDatabaseManager& database, std::string_view table) {
  ReadBack back;
  TZODAVECursor& copy = rig.Cursor(database, table, false);
  copy.OpenCursor();
  for (uint16_t pos = 1; pos <= copy.FieldCount(); ++pos) {
    back.field_names.push_back(copy.GetFieldDefinitionByPos(pos).FieldName);
    // A computed field of the source must arrive as an ordinary stored field, so no field of the
    // copy may still be an expression.
    EXPECT_FALSE(copy.GetFieldDefinitionByPos(pos).ExpressionField);
  }
  back.indexes = IndexLayout(copy);
  back.last_auto_inc = copy.LastAutoIncID();
  back.last_record_id = copy.LastRecordID();
  back.description = copy.Description();
  back.encrypted = copy.Encrypted();
  Bytes record(static_cast<std::size_t>(copy.RecordSize()), 0);
  // The walk over index 0 gathers the rows and hashes; the walks over the others only count. An
  // index that lost or doubled an entry shows up as a count that differs from TotalRecordCount.
  for (int32_t pos = 0; pos <= copy.IndexCount(); ++pos) {
    copy.SetIndexPos(static_cast<uint8_t>(pos));
    copy.SetToBegin();
    int32_t walked = 0;
    while (copy.GetNextRecord(record.data()) == 0) {
      ++walked;
      const int32_t id = TZODAVECursor::GetRecordID(record.data());
      if (pos != 0) continue;
      back.rows[id] = Render(copy, record);
      back.hashes[id] = TZODAVECursor::GetRecordHash(record.data());
      EXPECT_TRUE(SameMD5Digest(TZODAVECursor::GetRecordHash(record.data()), copy.CalcRecordHash(record.data())))
          << id;
    }
    EXPECT_EQ(walked, copy.TotalRecordCount()) << "index " << pos;
  }
  // The search names Body, so it needs that field as well as the index. Where one of them is
  // absent, alpha_count keeps its -1 and the caller skips the comparison.
  if (!copy.GetIndexDefinition(kTextIndexPos).IndexName.empty() &&
      copy.GetIndexDefinition(kTextIndexPos).KeyFields[0] != 0 && copy.FieldExists("Body")) {
    // The loop above ended on the last secondary index, so the cursor is put back on the primary
    // one before the filter is counted.
    copy.SetIndexPos(0);
    const int32_t filter =
        copy.AddFilter("TEXTSEARCH('alpha' IN Body) = TRUE", nullptr, false, {}, false, false, false, false);
    copy.ActivateFilter(filter);
    // With the filter active, RecordCount gives the records it lets through, while
    // TotalRecordCount above is the count of the whole table.
    back.alpha_count = copy.RecordCount();
    copy.DropFilter(filter);
  }
  // The shared cursor has to be gone before the verifier, which asks for the table exclusively.
  // The log callback refers to the local result, and the verifier is destroyed before the function
  // returns.
  copy.Destroy();
  TZODAVECursor& verifier = rig.Cursor(database, table, true);
  verifier.OnLog = [&back](std::string_view line) { back.verify_log.emplace_back(line); };
  back.verified = verifier.RepairTable(/*verify_only=*/true, false, false, false, false, false);
  verifier.Destroy();
  return back;
}

// Python's verdict on every live record of a data file: "<RecordID> <hash matches>" per line, the hash being the
// MD5 of the record after its 25-byte header (with BLOB fields: of a copy holding only the slots of the fields that
// are neither BLOB nor hidden, the rest zero).
std::map<int32_t, bool> PythonHashes(const std::string& data_path) {
  // Recomputes the hashes without the engine's code. Within a record the script takes byte 0 as
  // the deleted mark (non-zero is skipped), bytes 5 to 8 as the RecordID and bytes 9 to 24 as the
  // stored hash. For a table with BLOB fields it copies each kept field's slot, one byte longer
  // than its data size, to the same offset in a zeroed record and hashes that from byte 25.
  const std::string out = test_support::PythonOutput(
      "import sys, hashlib, struct\n"
      "sys.path.insert(0, sys.argv[1])\n"
      "import tablefiles\n"
      "info = tablefiles.read_data_file(sys.argv[2])\n"
      "h = info['header']\n"
      "data = open(sys.argv[2], 'rb').read()\n"
      "start = tablefiles.TABLE_HEADER_SIZE + tablefiles.DEFINITION_SIZE * h['FieldCount']\n"
      "n = h['RecordLength']\n"
      "kept = [f for f in info['fields'] if f['DataType'] != tablefiles.BLOB and not f['Hidden']]\n"
      "for i in range(h['NextEndingRecord'] - 1):\n"
      "    r = data[start + i * n:start + (i + 1) * n]\n"
      "    if r[0] != 0:\n"
      "        continue\n"
      "    if h['BlobFieldCount'] == 0:\n"
      "        hashed = r[25:]\n"
      "    else:\n"
      "        copy = bytearray(n)\n"
      "        for f in kept:\n"
      "            o, size = f['Offset'], tablefiles.data_size(f) + 1\n"
      "            copy[o:o + size] = r[o:o + size]\n"
      "        hashed = bytes(copy[25:])\n"
      "    print(struct.unpack_from('<i', r, 5)[0], r[9:25] == hashlib.md5(hashed).digest())\n",
      {}, {engine_testing::EngineToolsFolder(), data_path});
  // Output without any line gives an empty map, so the caller also compares the number of entries
  // with the number of expected rows.
  std::map<int32_t, bool> verdicts;
  std::istringstream lines(out);
  int32_t id = 0;
  std::string same;
  while (lines >> id >> same) verdicts[id] = same == "True";
  return verdicts;
}

// The computed-field trees live as long as the test's row.
struct Trees {
  // The mapping stores a bare pointer to this tree, so the holder must outlive the source cursor's
  // use of it. The test destroys the cursor while the holder is still in scope.
  TZODAVEExprTreeHolder total;
};

enum class Target { kOwn, kMemory, kOther };

// The defaults describe a full copy of an unmapped table into the same database; a case names only
// what differs from that.
struct CopyTableCase {
  const char* name;
  // May be empty, which the test checks before calling. It runs on the open source cursor, before
  // the hashes are collected and the copy is made.
  std::function<void(CopyRig&, TZODAVECursor&, Trees&)> prepare;  // Filters, ranges, mappings, an old target.
  Target target = Target::kOwn;
  bool copy_indexes = true;
  bool copy_data = true;
  // Asked only for rows that were not deleted, so a case states just its own filter or range.
  std::function<bool(const Good&)> copied = [](const Good&) { return true; };
  std::function<std::string(const Good&)> expected = [](const Good& g) { return RenderGood(g); };
  std::vector<std::string> fields = {"ID", "Name", "Qty", "Body"};
  // The numbers after the names are field numbers of the copy, which are given out anew by
  // position. With the fields Qty, Name the source's ByName on field 2 stays on 2, while ByQty
  // moves from 3 to 1.
  std::string indexes = "0::1 1:ByName:2 2:ByQty:3 T:4";
  // When false, every copied hash has to differ from the source's, as the mapped records have
  // another layout.
  bool hash_kept = true;  // The copy stores the table's records as they are: their hashes stay.
  bool encrypted = false;  // The source is encrypted (the copy must be too).
};

// A mapping of the source's fields by name; "Total" is Qty x 10, computed; a leading "-" makes a field hidden.
void MapFields(TZODAVECursor& cursor, Trees& trees, const std::vector<std::string>& names) {
  std::vector<TZODAVEFieldDefinition> mapping;
  for (const std::string& name : names) {
    if (name == "Total") {
      engine_testing::ParseOverPhysicalFields(cursor, "Qty * 10", trees.total);
      // The number 50 lies outside the table's own 1 to 4, so the computed field cannot be
      // mistaken for a physical one. In the copy it becomes field 3, its place in the mapping.
      TZODAVEFieldDefinition total = Field(50, "Total", kDataTypeInteger);
      total.ExpressionField = true;
      total.ExpressionTokens = trees.total.get();
      mapping.push_back(total);
      continue;
    }
    const bool hidden = name[0] == '-';
    // Works on a copy of the definition, so setting Hidden does not touch the table's own field
    // list.
    TZODAVEFieldDefinition field = cursor.GetFieldDefinitionByName(hidden ? name.substr(1) : name);
    field.Hidden = hidden;
    mapping.push_back(field);
  }
  cursor.SetFieldMapping(mapping);
}

// Each case gets its own engine and folders, notes the source's hashes, makes the copy, reads it
// back through a new cursor and compares it with rows computed from the model.
TEST(CopyTable, CopiesWhatTheCursorShowsAsATableOfCases) {
  const CopyTableCase cases[] = {
      {.name = "the whole table with its indexes", .prepare = {}},
      {.name = "an active filter copies only the records it lets through",
       .prepare =
           [](CopyRig&, TZODAVECursor& c, Trees&) {
             // Lets through ids 3, 8, 13, 18 and 23, none of them deleted, so five records are
             // copied.
             c.ActivateFilter(c.AddFilter("Qty = 3", nullptr, false, {}, false, false, false, false));
           },
       .copied = [](const Good& g) { return g.qty == 3; }},
      {.name = "a range over ByQty copies only the records inside it",
       .prepare =
           [](CopyRig&, TZODAVECursor& c, Trees&) {
             // The index is chosen before the range is set, because the bounds apply to the key of
             // the active index.
             c.SetIndexName("ByQty");
             Bytes low(static_cast<std::size_t>(c.RecordSize()), 0);
             Bytes high = low;
             PutInt(c, low, kCopyTableQty, 1);
             PutInt(c, high, kCopyTableQty, 2);
             // Both bounds are whole record buffers of which only Qty is filled, and the 1 after
             // each says that one key field counts. Both ends are included: Qty 1 to 2 gives ids
             // 1, 2, 6, 7, 11, 12, 16, 17, 21 and 22.
             c.SetRange(false, low.data(), 1, high.data(), 1);
           },
       .copied = [](const Good& g) { return g.qty == 1 || g.qty == 2; }},
      {.name = "a cursor in physical order copies every live slot",
       .prepare = [](CopyRig&, TZODAVECursor& c, Trees&) { c.SetIndexPos(kPhysicalOrderPos); }},
      {.name = "CopyData false creates only the structure",
       .prepare = {},
       .copy_data = false,
       .copied = [](const Good&) { return false; }},
      {.name = "without CopyIndexes only the automatic primary index",
       .prepare = {},
       .copy_indexes = false,
       .indexes = "0::65535 "},
      {.name = "a mapped cursor's computed field becomes a stored field of its values",
       .prepare = [](CopyRig&, TZODAVECursor& c,
                     Trees& trees) { MapFields(c, trees, {"Name", "Qty", "Total", "Body"}); },
       .expected =
           [](const Good& g) {
             // Written out here because RenderGood knows no Total. Row 3 has Qty 3 and so
             // Total=30. ID is not mapped, so the copy gets the automatic primary index instead of
             // the one over ID.
             return "Name=" + g.name + "|Qty=" + std::to_string(g.qty) + "|Total=" + std::to_string(g.qty * 10) +
                    "|Body=" + g.body.value_or("NULL");
           },
       .fields = {"Name", "Qty", "Total", "Body"},
       .indexes = "0::65535 1:ByName:1 2:ByQty:2 T:4",
       .hash_kept = false},
      {.name = "a hidden field before visible ones is left out and the others move up",
       .prepare = [](CopyRig&, TZODAVECursor& c, Trees& trees) { MapFields(c, trees, {"-ID", "Qty", "Name"}); },
       .expected = [](const Good& g) { return "Qty=" + std::to_string(g.qty) + "|Name=" + g.name; },
       .fields = {"Qty", "Name"},
       .indexes = "0::65535 1:ByName:2 2:ByQty:1 ",
       .hash_kept = false},
      {.name = "into the in-memory database", .prepare = {}, .target = Target::kMemory},
      {.name = "into another folder", .prepare = {}, .target = Target::kOther},
      {.name = "an encrypted table gives an encrypted copy", .prepare = {}, .encrypted = true},
      {.name = "an existing target is replaced",
       .prepare =
           [](CopyRig& rig, TZODAVECursor&, Trees&) {
             // The old target has another field and one row, so anything that survived the
             // replacement would show in the field names or the rows.
             TZODAVECursor& old = rig.Cursor(*rig.database, "copy", true);
             std::vector<TZODAVEFieldDefinition> fields{Field(1, "Old", kDataTypeString, 40)};
             TZODAVEIndexDefinitions indexes{};
             old.CreateTable(0, 1, 0, false, "", "", 1024, 512, 0, nullptr, {}, {}, false, fields, 0, indexes,
                             true);
             Bytes record(static_cast<std::size_t>(old.RecordSize()), 0);
             PutText(old, record, 1, "left over");
             old.AppendRecord(record.data());
             // The old target must be closed by now: a table that is still open cannot be
             // replaced, as the next test shows.
             old.Destroy();
           }},
  };
  for (const CopyTableCase& row : cases) {
    SCOPED_TRACE(row.name);
    CopyRig rig;
    TZODAVECursor& source = MakeGoods(rig, row.encrypted);
    Trees trees;
    if (row.prepare) row.prepare(rig, source, trees);
    std::vector<uint16_t> progress;
    // CopyTable is called with send_progress false below, and the callback is still expected to be
    // called.
    source.OnProgress = [&](uint16_t percent) { progress.push_back(percent); };
    std::map<int32_t, TMD5Digest> source_hashes;
    {
      // This walk runs under the filter, range, order or mapping that the case has set, so it sees
      // what the copy should see. It leaves the cursor behind the last record, so the copy has to
      // go back to the start by itself.
      Bytes record(static_cast<std::size_t>(source.RecordSize()), 0);
      source.SetToBegin();
      while (source.GetNextRecord(record.data()) == 0) {
        source_hashes[TZODAVECursor::GetRecordID(record.data())] = TZODAVECursor::GetRecordHash(record.data());
      }
    }
    // An empty name means the cursor's own database. The other folder is passed as a path, not as
    // the name of an open database.
    const std::string database_name =
        row.target == Target::kMemory ? "Memory" : row.target == Target::kOther ? rig.other.path() : "";
    source.CopyTable(database_name, "copy", row.copy_indexes, /*send_progress=*/false, row.copy_data);

    TZODAVEDatabaseManager& target = row.target == Target::kOwn ? *rig.database
                                     : row.target == Target::kMemory
                                         ? rig.session->OpenDatabase("Memory", "", false)
                                         : rig.session->OpenDatabase("other", rig.other.path(), false);
    const ReadBack back = ReadCopy(rig, target, "copy");
    EXPECT_EQ(back.field_names, row.fields);
    EXPECT_EQ(back.indexes, row.indexes);
    EXPECT_EQ(back.description, "goods of the copy tests");
    EXPECT_EQ(back.encrypted, row.encrypted);
    // A clean table logs only the start and the end of the check.
    EXPECT_TRUE(back.verified);
    EXPECT_EQ(back.verify_log.size(), 2u) << testing::PrintToString(back.verify_log);
    // The auto-increment counter is carried over even for a copy without rows or without the ID
    // field. The last RecordID follows the source only when data is copied: with the filter Qty =
    // 3 the highest copied row is 23, yet 24 is expected.
    EXPECT_EQ(back.last_auto_inc, kCopyTableRows);
    EXPECT_EQ(back.last_record_id, row.copy_data ? kCopyTableRows : 0);
    std::map<int32_t, std::string> expected;
    int32_t alpha = 0;
    for (int32_t id = 1; id <= kCopyTableRows; ++id) {
      const Good good = ModelGood(id);
      if (Deleted(id) || !row.copied(good)) continue;
      expected[id] = row.expected(good);
      // Counts the same rows the full-text search should find. For the whole table these are ids
      // 3, 6, 9, 15, 18 and 21; row 12 has no body and row 24 is deleted.
      if (good.body && good.body->starts_with("alpha")) ++alpha;
    }
    EXPECT_EQ(back.rows, expected);
    if (back.alpha_count >= 0) {
      EXPECT_EQ(back.alpha_count, alpha);
    }
    for (const auto& [id, hash] : back.hashes) {
      // A RecordID that the source walk did not show makes at() throw, so a stray row cannot pass
      // unnoticed here.
      EXPECT_EQ(SameMD5Digest(hash, source_hashes.at(id)), row.hash_kept) << "RecordID " << id;
    }
    if (row.copy_data) {
      // An assertion that ends the whole test, because back() on the next line needs at least one
      // element. The percentages may repeat but must not fall.
      ASSERT_FALSE(progress.empty());
      EXPECT_EQ(progress.back(), 100);
      EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    } else {
      EXPECT_TRUE(progress.empty());
    }
    // The in-memory copy has no file to read, and the script reads the records as plain bytes,
    // which an encrypted file does not offer.
    if (row.target != Target::kMemory && !row.encrypted) {
      const std::string folder = row.target == Target::kOther ? rig.other.path() : rig.tables.path();
      const std::map<int32_t, bool> verdicts = PythonHashes(folder + "/copy.dat");
      EXPECT_EQ(verdicts.size(), expected.size());
      for (const auto& [id, same] : verdicts) EXPECT_TRUE(same) << "RecordID " << id;
    }
    // A database opened here for reading the copy is closed again, while the rig's own stays open
    // for the source cursor.
    if (row.target != Target::kOwn) rig.session->CloseDatabase(target);
    source.Destroy();
  }
}

// Notes the bytes of the target's files, tries the copy and expects an access error, then compares
// the files and the open cursors with the state before.
TEST(CopyTable, ATargetInUseFailsWith11013AndStaysAsItWas) {
  struct Row {
    const char* name;
    const char* target;  // The table copied onto.
    bool other_session;  // Another session of the same folder holds the target open.
  };
  const Row rows[] = {
      {"the open table itself", "goods", false},
      {"a table another session holds open", "held", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CopyRig rig;
    TZODAVECursor& source = MakeGoods(rig);
    // Writes out what the source still holds in its buffers before the files are read. In the
    // first row the source is itself the target, and a late write would look like a change made by
    // the copy.
    source.FlushBuffers(true, false, false, false, false);
    TZODAVECursor* holder = nullptr;
    TZODAVEDatabaseManager* other_database = nullptr;
    if (row.other_session) {
      TZODAVECursor& old = rig.Cursor(*rig.database, row.target, true);
      std::vector<TZODAVEFieldDefinition> fields{Field(1, "Old", kDataTypeString, 40)};
      TZODAVEIndexDefinitions indexes{};
      old.CreateTable(0, 1, 0, false, "", "", 1024, 512, 0, nullptr, {}, {}, false, fields, 0, indexes, true);
      Bytes record(static_cast<std::size_t>(old.RecordSize()), 0);
      PutText(old, record, 1, "kept");
      old.AppendRecord(record.data());
      old.Destroy();
      // A second session on the same folder, so the refusal has to come from a table held by
      // someone other than the copying session. The creating cursor is already gone, which leaves
      // this holder as the one user.
      TZODAVESessionManager& other = rig.engine.StartSession();
      other_database = &other.OpenDatabase("shop", rig.tables.path(), false);
      holder = &rig.Cursor(*other_database, row.target, false);
      holder->OpenCursor();
    }
    std::vector<std::string> files;
    for (const char* extension : {".dat", ".idx", ".blb"}) {
      const std::string file = rig.tables / (std::string(row.target) + extension);
      // Only files that exist are compared, since a table without a BLOB field, such as "held",
      // need not have every one of them.
      if (std::filesystem::exists(file)) files.push_back(file);
    }
    std::vector<std::string> before;
    for (const std::string& file : files) before.push_back(test_support::ReadFileBytes(file));
    try {
      source.CopyTable("", row.target, true, false, true);
      ADD_FAILURE() << "the copy replaced a table in use";
    } catch (const EZODAVEEngineError& e) {
      // Error 11013 of the test's name. Any other exception type is not caught here and fails the
      // test as well.
      EXPECT_EQ(e.ErrorCode(), ZODAVE_OSEACCES);
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(test_support::ReadFileBytes(files[i]), before[i]) << files[i];
    }
    // The source must still work after the refused copy and show its 22 live rows; below, the
    // holder must still see its single row.
    EXPECT_EQ(source.TotalRecordCount(), kCopyTableRows - 2);
    if (holder != nullptr) {
      EXPECT_EQ(holder->TotalRecordCount(), 1);
      holder->Destroy();
    }
    source.Destroy();
  }
}

// Records the session's callbacks in the order they are made and compares the list exactly, so an
// additional, missing or misplaced call fails the row.
TEST(CopyTable, OnAServerTheTargetIsANameTheSessionMapsAndMayRefuse) {
  struct Row {
    const char* name;
    std::string database;    // NewDatabaseName as the client sends it.
    std::string looked_up;   // The name the session is asked for.
    bool refused;            // The session refuses the create right there.
  };
  const Row rows[] = {
      {"an empty name is the cursor's database", "", "shop", false},
      {"backslashes around a name are dropped", "\\archive\\", "archive", false},
      {"a refused create right stops the copy", "locked", "locked", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CopyRig rig;
    test_support::TempDir locked{"orvelle-copy-locked"};
    TZODAVECursor& source = MakeGoods(rig);
    // Switched on only after "goods" is filled, and the callbacks are set later still, so the list
    // holds nothing but the calls made by CopyTable.
    rig.engine.SetIsServer(true);
    std::vector<std::string> asked;
    // A name that is not listed leaves the path as it came in. Backslashes must be gone by this
    // point, as the name is compared without them.
    rig.session->OnGetPath = [&](std::string_view name, std::string& path) {
      asked.push_back("path " + std::string(name));
      if (name == "shop") path = rig.tables.path();
      if (name == "archive") path = rig.other.path();
      if (name == "locked") path = locked.path();
    };
    rig.session->OnGetRights = [&](std::string_view name, uint32_t& rights) {
      asked.push_back("rights " + std::string(name));
      // This value is 2047 in decimal. It comes back in the expected "check" line, which shows
      // that the rights were stored in the database before the check was made.
      rights = 0x7FF;
    };
    rig.session->OnCheckRights = [&](TZODAVEDatabaseManager& database, uint8_t right) {
      asked.push_back("check " + database.Name() + " " + std::to_string(right) + " " +
                      std::to_string(database.ServerRights()));
      // The refusal is an exception thrown inside the callback, and it has to pass through
      // CopyTable to the caller.
      if (database.Name() == "locked") throw EZODAVEEngineError(ZODAVE_OSEACCES, "no create right");
    };
    bool failed = false;
    try {
      source.CopyTable(row.database, "copy", true, false, true);
    } catch (const EZODAVEEngineError&) {
      failed = true;
    }
    EXPECT_EQ(failed, row.refused);
    // The order matters: the path and the rights are asked for first, and the check for right 4
    // comes last, with both already known.
    const std::vector<std::string> expected{"path " + row.looked_up, "rights " + row.looked_up,
                                            "check " + row.looked_up + " 4 2047"};
    EXPECT_EQ(asked, expected);
    const std::string folder =
        row.looked_up == "shop" ? rig.tables.path() : row.looked_up == "archive" ? rig.other.path() : locked.path();
    // A refused copy must leave no data file, so the check has to come before the table is
    // created.
    EXPECT_EQ(std::filesystem::exists(folder + "/copy.dat"), !row.refused);
    rig.engine.SetIsServer(false);
    source.Destroy();
  }
}

}  // namespace
}  // namespace orvelle::db
