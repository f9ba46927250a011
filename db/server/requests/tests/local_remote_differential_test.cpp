// The local/remote differential: one scripted workload, a list of steps each a function over a session, runs once on a
// local session over a folder and once through the dbserver program on 127.0.0.1 with the remote client over another
// folder; what each step saw must be the same text on both, and so must the final tables (every table's structure, its
// records in each index's order with their BLOB bytes, and each index's pages) as a local session reads both folders
// afterwards. The workload: tables made by SQL (memo and BLOB fields, a text index, an encrypted table whose password
// the session gives when asked), rows written with parameters (a memo among them); appends, changes, deletions and a
// cancelled edit through a cursor; Find, Locate and ranges; an expression filter activated, deactivated and dropped, a
// filter text that does not parse, a callback filter whose handler reads each record's memo inside the wait; record
// blocks with their edge cases (blocks past the end, a vanished bookmark, per-record failures); record and table locks
// and semaphores of two cursors; transactions database-wide and restricted, committed, rolled back and committed in
// between; SQL with parameters, a join, an aggregate, live and canned results, a text search and a saved result; BLOB
// values opened, read, written past their end, cut and emptied, a clone's copies, table streams in each mode and cached
// changes with the cache-error callback answered and unanswered; a backup of three tables and the restore of one; index
// changes, alter, verify, repair, upgrade, optimize, export, import, rename, empty and drop through SQL, and the same
// maintenance through a cursor (a table made with a memo, an index and a password; an index added and deleted; alter
// losing data with its question answered and unanswered; repair verify, upgrade, optimize, export, import, copy, rename
// and delete). Each step also says which engine error, if any, it ends with, so that a step that fails alike on both
// sides cannot pass unseen.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/remote/tests/dbserver_run.h"
#include "db/engine/remote/tests/session_rig.h"
#include "db/engine/session/remote_administration.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/engine_error.h"
#include "db/lib/base/little_endian.h"
#include "db/lib/expr/expr_errors.h"
#include "differential_side.h"
#include "platform/rtl/string_list.h"
#include "platform/testing/temp_dir.h"
#include "requests_rig.h"

namespace orvelle::db {
namespace {

using differential::CursorText;
using differential::DumpTables;
using differential::Entry;
using differential::RecordText;
using differential::Side;
using differential::Statement;
using requests_rig::Int32Bytes;
using requests_rig::MakeParams;
using server_test::Dbserver;
using server_test::kAdminPassword;
using session_rig::EngineErrorOf;
using session_rig::NameList;
using session_rig::SessionRig;

// The CREATE TABLE text for Secret spells out the same password, so the two must be changed
// together. PrepareSession, the Made table and the final dumps take it from here.
constexpr const char* kSecretPassword = "sesam-42";

// Parts: ID (primary key), Name (index ByName), Qty, Note (memo, text index), Pic (BLOB).
constexpr uint16_t kID = 1;
// Field numbers count from 1 in the column order of CREATE TABLE Parts; a column moved there has
// to move here too.
constexpr uint16_t kName = 2;
constexpr uint16_t kQty = 3;
constexpr uint16_t kNote = 4;
// The first rows have IDs 1 to 12. Later steps count on that: 13 is the first free key, and 4 is
// one that exists.
constexpr int32_t kParts = 12;

// What a step saw, as "name=value" words.
class Seen {
 public:
  template <typename T>
  Seen& operator()(std::string_view name, const T& value) {
    text_ += name;
    text_ += "=";
    // bool has to be tested first, because it is an arithmetic type as well and would otherwise be
    // written as 1 or 0. A uint8_t takes the next branch and comes out as a number, not as a
    // character.
    if constexpr (std::is_same_v<T, bool>) {
      text_ += value ? "true" : "false";
    } else if constexpr (std::is_arithmetic_v<T>) {
      text_ += std::to_string(value);
    } else {
      text_ += std::string(value);
    }
    text_ += " ";
    // Returning the object allows chains such as seen("placed", ...)("read", ...). Since C++17 the
    // earlier call is finished before the later call's arguments are evaluated, so operations in a
    // chain run from left to right, and the steps depend on that.
    return *this;
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// Fields that no Put call touches afterwards stay as InitRecord left them; that is how Note and
// Pic of a PartRecord come to be null.
std::vector<uint8_t> NewRecord(TZODAVECursor& cursor) {
  std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()), 0);
  cursor.InitRecord(record.data());
  return record;
}

void PutInt(TZODAVECursor& cursor, std::vector<uint8_t>& record, uint16_t field, int32_t value) {
  uint8_t bytes[4];
  // Field values are passed in little-endian order whatever the machine's own order is; IntOf
  // reads them back the same way.
  PutLittleEndian<int32_t>(bytes, value);
  cursor.PutField(field, record.data(), bytes);
}

void PutText(TZODAVECursor& cursor, std::vector<uint8_t>& record, uint16_t field, const std::string& value) {
  // One byte more than the field's DataSize, all zero, and the copy stops before the last byte. So
  // the text always ends in a zero, and a value that is too long is cut instead of running over
  // the buffer.
  std::vector<uint8_t> text(static_cast<size_t>(cursor.GetFieldDefinition(field).DataSize) + 1, 0);
  std::memcpy(text.data(), value.data(), std::min(value.size(), text.size() - 1));
  cursor.PutField(field, record.data(), text.data());
}

int32_t IntOf(TZODAVECursor& cursor, const std::vector<uint8_t>& record, uint16_t field) {
  uint8_t bytes[8] = {};
  bool blank = true;
  cursor.GetField(field, record.data(), blank, bytes);
  // A blank field reads as -1, which cannot be taken for an ID, as none of the workload's IDs is
  // negative.
  return blank ? -1 : GetLittleEndian<int32_t>(bytes);
}

std::string PartName(int32_t id) {
  // ID 1 becomes Part-99 and ID 12 becomes Part-88. While the number keeps two digits, for IDs up
  // to 90, the text order is the exact reverse of the ID order, so reading through the wrong index
  // shows at once.
  return "Part-" + std::to_string(100 - id);  // Names sort against the IDs.
}
std::string PartNote(int32_t id) {
  static const char* const kWords[] = {"red bolt", "blue nut", "green washer"};
  // The remainder picks the words: 3, 6, 9 and 12 get the red bolt, 4 the blue nut, 5 the green
  // washer. The callback filter and the text search both look for the bolts.
  return "note " + std::to_string(id) + ": " + kWords[id % 3];
}

// A Parts record with the given values (Note and Pic left null).
std::vector<uint8_t> PartRecord(TZODAVECursor& cursor, int32_t id, int32_t qty) {
  std::vector<uint8_t> record = NewRecord(cursor);
  PutInt(cursor, record, kID, id);
  PutText(cursor, record, kName, PartName(id));
  PutInt(cursor, record, kQty, qty);
  return record;
}

// Finds the record with key `id` on the cursor's primary index; the record, empty when none.
std::vector<uint8_t> FindPart(TZODAVECursor& cursor, int32_t id) {
  // A whole record serves as the key, of which only the first key field counts. The cursor has to
  // be on its primary index, so steps that choose another index set it back before they end.
  std::vector<uint8_t> key = NewRecord(cursor);
  PutInt(cursor, key, kID, id);
  std::vector<uint8_t> found(key.size(), 0);
  // An empty vector stands for a miss, since a found record has RecordSize bytes.
  if (!cursor.Find(/*key_provided=*/false, key.data(), 1, false, 0, found.data())) return {};
  return found;
}

// The IDs of the rows a cursor shows in its active order, forwards or backwards.
std::string Ids(TZODAVECursor& cursor, bool forwards = true) {
  std::string ids;
  std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()), 0);
  if (forwards) {
    cursor.SetToBegin();
  } else {
    cursor.SetToEnd();
  }
  // Anything other than 0 ends the list, the end of the table going forwards and its beginning
  // going backwards. The cursor is left there, so a step that needs a position afterwards has to
  // set it anew.
  while ((forwards ? cursor.GetNextRecord(record.data()) : cursor.GetPriorRecord(record.data())) == 0) {
    // Field 1 is the ID in Parts and the OrderID in Orders, which lets the same function list both
    // tables.
    ids += std::to_string(IntOf(cursor, record, kID)) + ",";
  }
  return ids;
}

// A records and a bookmarks buffer of n entries of the cursor.
struct Block {
  // The buffers are sized once from the cursor's record and bookmark sizes. The cursor is only
  // borrowed and has to outlive the block.
  Block(TZODAVECursor& c, int32_t n)
      : cursor(c),
        records(static_cast<size_t>(n) * static_cast<size_t>(c.RecordSize()), 0),
        bookmarks(static_cast<size_t>(n) * static_cast<size_t>(c.BookmarkSize()), 0) {}
  std::vector<uint8_t> Bookmark(int32_t entry) const {
    const size_t size = static_cast<size_t>(cursor.BookmarkSize());
    const auto begin = bookmarks.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(entry) * size);
    // A copy, so that a bookmark stays usable after the block's buffers have been filled again.
    return std::vector<uint8_t>(begin, begin + static_cast<std::ptrdiff_t>(size));
  }
  // The first n entries: each one's status, record number and (unless gone) ID.
  std::string Entries(int32_t n) const {
    std::string text;
    for (int32_t i = 0; i < n; ++i) {
      const std::vector<uint8_t> record = Entry(cursor, records, i);
      const uint8_t status = TZODAVECursor::GetRecordStatus(record.data());
      // Each entry reads status:number:ID. The ID is left out unless the entry was handled,
      // because the buffer of a failed or vanished one need not hold a usable record.
      text += std::to_string(status) + ":" + std::to_string(TZODAVECursor::GetRecordNo(record.data()));
      if (status == TZODAVECursor::kBlockRecordHandled) text += ":" + std::to_string(IntOf(cursor, record, kID));
      text += ",";
    }
    return text;
  }
  TZODAVECursor& cursor;
  std::vector<uint8_t> records;
  std::vector<uint8_t> bookmarks;
};

// The field values of a Parts record for the writing blocks: every field in order, Note's bytes `note`, Pic empty.
struct BlockValues {
  // Builds the flat form the block calls take. Each field has a slot whose first byte tells
  // whether it has a value, followed by the value itself; BLOB slots carry only a length, and
  // their bytes travel beside them in field order.
  BlockValues(TZODAVECursor& cursor, int32_t id, int32_t qty, const std::string& note) {
    for (uint16_t field = 1; field <= cursor.FieldCount(); ++field) {
      const TZODAVEFieldDefinition& definition = cursor.GetFieldDefinition(field);
      if (definition.DataType == kDataTypeBlob) {
        const std::string bytes = field == kNote ? note : std::string();
        uint8_t slot[9] = {};
        // Only Note gets a value. Pic keeps the flag 0 and a length of 0, and still adds an empty
        // entry to blob_bytes, so that the entries stay in step with the BLOB fields.
        slot[0] = field == kNote ? 1 : 0;
        PutLittleEndian<int32_t>(slot + 1, static_cast<int32_t>(bytes.size()));
        values.insert(values.end(), slot, slot + sizeof slot);
        blob_bytes.push_back(bytes);
        continue;
      }
      std::vector<uint8_t> slot(static_cast<size_t>(definition.DataSize) + 1, 0);
      slot[0] = 1;
      if (field == kName) {
        const std::string name = PartName(id);
        // Two bytes of the slot are not for the name: the flag in front and the closing zero at
        // the end.
        std::memcpy(slot.data() + 1, name.data(), std::min(name.size(), slot.size() - 2));
      } else {
        // Whatever is neither a BLOB nor Name is taken for a 4-byte integer. That fits ID and Qty;
        // a further column of another type in Parts would need its own branch.
        PutLittleEndian<int32_t>(slot.data() + 1, field == kID ? id : qty);
      }
      values.insert(values.end(), slot.begin(), slot.end());
    }
    // The spans are made only once blob_bytes is complete. A push_back can move the strings, and a
    // short string keeps its characters inside the object, so spans taken earlier could point at
    // freed memory.
    for (const std::string& bytes : blob_bytes) {
      blobs.emplace_back(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
  }
  // The view borrows the vectors of this object. A temporary BlockValues may be used inside the
  // call that takes its view, but the view must not be kept beyond it.
  TZODAVECursor::BlockFieldValues View() const { return {values, blobs}; }
  std::vector<uint8_t> values;
  std::vector<std::string> blob_bytes;
  std::vector<std::span<const uint8_t>> blobs;
};

// The rows of a SELECT as text.
std::string Select(Side& side, std::string_view sql, const TZODAVEParamSet& params = {}, bool live = false) {
  Statement statement(side);
  TZODAVECursor* result = statement.Run(sql, params, live);
  Seen seen;
  // Whether the result is live is part of the text, so a server that answered a live query with a
  // canned copy of the same rows would still differ.
  seen("live", statement->IsLiveResult());
  // The rows are read while the statement still exists; it is destroyed when this function
  // returns.
  return seen.text() + (result != nullptr ? CursorText(*result) : std::string("no result"));
}

int32_t Sql(Side& side, std::string_view sql, const TZODAVEParamSet& params = {}) {
  Statement statement(side);
  statement.Run(sql, params);
  // Only the row count is kept. Steps that care about the rows of a result use Select.
  return statement->RowsAffected();
}

std::string TableNames(Side& side) {
  rtl::StringList list;
  side.database().ListTableNames(list);
  std::vector<std::string> names;
  for (int i = 0; i < list.Count(); ++i) names.push_back(list[i]);
  // The two sides list two different folders, so the names are sorted to keep the listing order
  // out of the comparison.
  std::sort(names.begin(), names.end());
  std::string text;
  for (const std::string& name : names) text += name + ",";
  return text;
}

// One entry of the workload. What a step changes in the tables or leaves open in the side is the
// starting point of the steps after it.
struct Step {
  const char* name;
  // The same function object runs on the local side and then on the remote one, so a step keeps
  // its state in locals or in the side; its captures hold only helpers without state.
  std::function<std::string(Side&)> run;
  uint16_t error = 0;  // The engine error the step ends with on both sides; 0: none.
};

std::vector<Step> TablesAndRows() {
  return {
      {"tables made by SQL: memo, BLOB, text index, encrypted",
       [](Side& side) {
         for (const char* sql :
              {"CREATE TABLE Parts (ID INTEGER, Name VARCHAR(20), Qty INTEGER, Note MEMO, Pic BLOB, "
               "PRIMARY KEY (ID) TEXT INDEX (Note))",
               "CREATE INDEX ByName ON Parts (Name)",
               "CREATE TABLE Orders (OrderID INTEGER, PartID INTEGER, Amount INTEGER, PRIMARY KEY (OrderID))",
               "CREATE INDEX ByPart ON Orders (PartID)",
               "CREATE TABLE Customers (ID INTEGER, Name VARCHAR(30), PRIMARY KEY (ID))",
               "CREATE TABLE Secret (ID INTEGER, Word VARCHAR(20), PRIMARY KEY (ID) ENCRYPTED WITH 'sesam-42')"}) {
           // Each statement runs on its own, and ByName and ByPart need their tables to exist, so
           // the order of the list matters.
           Sql(side, sql);
         }
         return TableNames(side);
       }},
      {"rows written with parameters, a memo among them",
       [](Side& side) {
         Statement insert(side);
         // Prepared once and executed twelve times with new values, so the remote side also has to
         // keep a prepared statement between requests.
         insert->PrepareStatement("INSERT INTO Parts (ID, Name, Qty, Note) VALUES (?, ?, ?, ?)", 0, 0);
         int32_t rows = 0;
         for (int32_t id = 1; id <= kParts; ++id) {
           // Name is declared with 20 characters and passed with 21 bytes, one more for the
           // closing zero.
           insert.Execute(MakeParams({{kDataTypeInteger, 4, Int32Bytes(id)},
                                      {kDataTypeString, 21, PartName(id)},
                                      {kDataTypeInteger, 4, Int32Bytes(id * 10)},
                                      {kDataTypeBlob, 8, PartNote(id)}}));
           rows += insert->RowsAffected();
         }
         for (int32_t order = 1; order <= 8; ++order) {
           // The PartID runs 3, 4, 5, 2 and over again, so the eight orders refer twice to each of
           // the parts 2 to 5.
           rows += Sql(side, "INSERT INTO Orders VALUES (" + std::to_string(order) + ", " +
                                 std::to_string(order % 4 + 2) + ", " + std::to_string(order * 5) + ")");
         }
         rows += Sql(side, "INSERT INTO Customers VALUES (1, 'Anna')");
         rows += Sql(side, "INSERT INTO Customers VALUES (2, 'Bert')");
         Seen seen;
         // Twelve parts, eight orders and two customers make 22 rows.
         seen("parameters", insert->ParametersCount())("rows", rows);
         return seen.text();
       }},
      {"each index's order, forwards and backwards",
       [](Side& side) {
         TZODAVECursor& parts = side.Cursor("parts", "Parts");
         Seen seen;
         seen("count", parts.RecordCount())("by_id", Ids(parts));
         parts.SetIndexName("ByName");
         seen("by_name", Ids(parts))("backwards", Ids(parts, false));
         // Later steps share this cursor, and FindPart searches it by ID, so it goes back to the
         // primary index.
         parts.SetIndexName("");
         // A short piece of the first row is enough here; other steps and the final dump compare
         // whole rows.
         seen("first", CursorText(parts).substr(0, 40));
         return seen.text();
       }},
      {"the encrypted table after the password callback",
       [](Side& side) {
         // Opening the table makes the engine ask for its password, which the handler set by
         // PrepareSession supplies.
         TZODAVECursor& secret = side.Cursor("secret", "Secret");
         for (int32_t id = 1; id <= 3; ++id) {
           std::vector<uint8_t> record = NewRecord(secret);
           PutInt(secret, record, 1, id);
           PutText(secret, record, 2, "word " + std::to_string(id));
           secret.AppendRecord(record.data());
         }
         Seen seen;
         seen("encrypted", secret.Encrypted())("rows", CursorText(secret));
         side.CloseCursor("secret");
         return seen.text();
       }},
  };
}

std::vector<Step> RecordWrites() {
  return {
      {"append",
       [](Side& side) {
         TZODAVECursor& parts = side.Cursor("parts", "Parts");
         std::vector<uint8_t> record = PartRecord(parts, 13, 130);
         // ID 13 with Qty 130 makes thirteen records. Its Note stays null, which matters to the
         // callback filter later.
         parts.AppendRecord(record.data());
         Seen seen;
         seen("count", parts.RecordCount())("number", parts.RecordNumber())("record", RecordText(parts, record));
         return seen.text();
       }},
      {"an append of a key that exists",
       [](Side& side) {
         TZODAVECursor& parts = side.Cursor("parts", "Parts");
         std::vector<uint8_t> record = PartRecord(parts, 4, 1);
         // ID 4 is taken, so this raises the key violation named at the end of the step. Had the
         // append gone through, the returned word would not match the expected error text.
         parts.AppendRecord(record.data());
         return std::string("appended");
       },
       ZODAVE_KEYVIOL},
      {"a change under the record's lock",
       [](Side& side) {
         TZODAVECursor& parts = side.Cursor("parts", "Parts");
         std::vector<uint8_t> record(static_cast<size_t>(parts.RecordSize()), 0);
         Seen seen;
         seen("placed", parts.SetToRecordNumber(3))("read", parts.GetCurrentRecord(record.data(), false));
         // The second read takes the lock and also fetches the record afresh, so the change below
         // starts from the stored values.
         seen("lock", parts.GetCurrentRecord(record.data(), true));
         seen("locked", parts.RecordIsLocked());
         // The record is ID 3, which had Qty 30. The Locate step later scans for 333.
         PutInt(parts, record, kQty, 333);
         // The change gives up the lock as well, so the second "locked" has to be false.
         parts.ModifyRecord(record.data(), /*unlock_it=*/true);
         seen("locked", parts.RecordIsLocked())("now", parts.GetCurrentRecord(record.data(), false));
         seen("record", RecordText(parts, record));
         return seen.text();
       }},
      {"a cancelled edit",
       [](Side& side) {
         TZODAVECursor& parts = side.Cursor("parts", "Parts");
         std::vector<uint8_t> record(static_cast<size_t>(parts.RecordSize()), 0);
         parts.SetToRecordNumber(2);
         Seen seen;
         seen("read", parts.GetCurrentRecord(record.data(), false));
         seen("lock", parts.GetCurrentRecord(record.data(), true))("locked", parts.RecordIsLocked());
         // This changes only the caller's buffer. After the cancel the record is read again and
         // has to show the stored Qty of ID 2, which is 20.
         PutInt(parts, record, kQty, -1);
         parts.CancelRecord();
         seen("locked", parts.RecordIsLocked())("now", parts.GetCurrentRecord(record.data(), false));
         seen("record", RecordText(parts, record));
         return seen.text();
       }},
      {"a deletion",
       [](Side& side) {
         TZODAVECursor& parts = side.Cursor("parts", "Parts");
         std::vector<uint8_t> record(static_cast<size_t>(parts.RecordSize()), 0);
         parts.SetToRecordNumber(1);
         parts.GetCurrentRecord(record.data(), false);
         // Record 1 is ID 1. With it gone the IDs run from 2 to 13, so from here a record's number
         // no longer equals its ID.
         parts.DeleteRecord(record.data());
         Seen seen;
         seen("count", parts.RecordCount())("ids", Ids(parts));
         return seen.text();
       }},
  };
}

std::vector<Step> Searches() {
  return {
      {"find by key, exact and soft",
       [](Side& side) {
         TZODAVECursor& parts = side.Cursor("parts", "Parts");
         Seen seen;
         std::vector<uint8_t> found = FindPart(parts, 7);
         // With ID 1 deleted, ID 7 is the sixth record.
         seen("found", !found.empty())("number", parts.RecordNumber());
         if (!found.empty()) seen("record", RecordText(parts, found));
         // ID 1 was deleted by an earlier step, so this lookup is a miss.
         seen("missing", !FindPart(parts, 1).empty());
         std::vector<uint8_t> key = NewRecord(parts);
         // 40 lies beyond the last ID, 13, so a soft seek has no later key to settle on; 9, below,
         // is a key that exists. Both calls pass no record buffer, so only the outcome and the
         // position are seen.
         PutInt(parts, key, kID, 40);
         seen("soft", parts.Find(false, key.data(), 1, /*is_soft_seek=*/true, 0, nullptr))("eof", parts.IsEOF());
         PutInt(parts, key, kID, 9);
         seen("soft_hit", parts.Find(false, key.data(), 1, true, 0, nullptr))("number", parts.RecordNumber());
         return seen.text();
       }},
      {"locate through an index, by scan, and without case",
       [](Side& side) {
         TZODAVECursor& parts = side.Cursor("parts", "Parts");
         std::vector<uint8_t> wanted = NewRecord(parts);
         std::vector<uint8_t> found(wanted.size(), 0);
         TZODAVEKeyFields fields{};
         fields[0] = kName;
         Seen seen;
         // ID 5 is stored as Part-95. The same text in capitals has to be found without regard to
         // case and missed with it.
         PutText(parts, wanted, kName, "PART-95");
         seen("no_case", parts.Locate(1, fields, wanted.data(), /*is_case_insensitive=*/true, 0, found.data()));
         seen("record", RecordText(parts, found));
         seen("with_case", parts.Locate(1, fields, wanted.data(), false, 0, found.data()));
         // Qty has no index, so this search has to go through the records. The wanted record still
         // holds the name from before, but only the fields listed in the array are compared.
         fields[0] = kQty;
         PutInt(parts, wanted, kQty, 333);
         seen("by_scan", parts.Locate(1, fields, wanted.data(), false, 0, found.data()))("id",
                                                                                         IntOf(parts, found, kID));
         PutInt(parts, wanted, kQty, 334);
         seen("none", parts.Locate(1, fields, wanted.data(), false, 0, found.data()));
         seen("kept", IntOf(parts, found, kID));  // A miss leaves the caller's buffer as it was.
         return seen.text();
       }},
      {"a range on the secondary index",
       [](Side& side) {
         TZODAVECursor& parts = side.Cursor("parts", "Parts");
         parts.SetIndexName("ByName");
         std::vector<uint8_t> low = NewRecord(parts);
         std::vector<uint8_t> high = NewRecord(parts);
         // Names fall as IDs rise, so the lower bound comes from the higher ID: Part-91 to Part-96
         // covers the IDs 9 down to 4, six records.
         PutText(parts, low, kName, PartName(9));
         PutText(parts, high, kName, PartName(4));
         parts.SetRange(/*keys_provided=*/false, low.data(), 1, high.data(), 1);
         Seen seen;
         seen("in_effect", parts.RangeInEffect())("count", parts.RecordCount())("ids", Ids(parts));
         seen("backwards", Ids(parts, false));
         // The cursor is kept for later steps, so the range and then the index are taken back
         // before the step ends.
         parts.ResetRange();
         seen("in_effect", parts.RangeInEffect())("count", parts.RecordCount());
         parts.SetIndexName("");
         return seen.text();
       }},
  };
}

// The whole value of a BLOB field of the record buffer, opened for reading and freed again.
std::string BlobText(TZODAVECursor& cursor, std::vector<uint8_t>& record, uint16_t field) {
  // The length given by the open sizes the buffer for the whole value, so one read is enough.
  const int32_t size = cursor.OpenBlob(field, record.data(), kBlobOpenRead, false, false);
  std::string bytes(static_cast<size_t>(size), '\0');
  const int32_t got = cursor.GetBlob(field, record.data(), 0, reinterpret_cast<uint8_t*>(bytes.data()), size, false);
  // The string shrinks to what was really read. The lower limit of 0 matters because a negative
  // result cast to size_t would ask for a huge string.
  bytes.resize(static_cast<size_t>(std::max(got, 0)));
  // Freed here so that a later step's OpenBlobCount counts only the values that step opened
  // itself.
  cursor.FreeBlob(field, record.data(), false, false);
  return bytes;
}

std::vector<Step> Filters() {
  return {
      {"an expression filter activated, deactivated and dropped",
       [](Side& side) {
         TZODAVECursor& parts = side.Cursor("parts", "Parts");
         Seen seen;
         // Qty is ten times the ID except for ID 3, which now has 333, so the filter lets through
         // the IDs 6 to 13, eight records.
         const int32_t handle = parts.AddFilter("Qty > 50 AND Qty < 200", nullptr, false, nullptr, false,
                                                /*calculate_costs=*/true, false, false);
         // Only whether there is a handle is compared, as its number may differ between the two
         // sides.
         seen("handle", handle != 0);
         parts.ActivateFilter(handle);
         seen("count", parts.RecordCount())("ids", Ids(parts))("backwards", Ids(parts, false));
         parts.DeactivateFilter(handle);
         seen("count", parts.RecordCount());
         parts.DropFilter(handle);
         return seen.text();
       }},
      {"a filter text that does not parse",
       [](Side& side) {
         TZODAVECursor& parts = side.Cursor("parts", "Parts");
         // The call is expected to raise; the returned number would only appear if the text had
         // been accepted.
         return std::to_string(parts.AddFilter("Qty >> 5", nullptr, false, nullptr, false, false, false, false));
       },
       ZODAVE_INVALIDFILTER},
      {"a callback filter whose handler reads each record's memo",
       [](Side& side) {
         TZODAVECursor& parts = side.Cursor("parts", "Parts");
         int asked = 0;
         // The handler decides record by record and calls the engine again from inside the call.
         // On the remote side these BLOB requests travel while the client is still waiting for the
         // answer to its own request.
         const int32_t handle = parts.AddFilter(
             "", nullptr, false,
             [&](TZODAVEBaseObject*, int32_t size, const uint8_t* record, int32_t) {
               ++asked;
               // The handler gets a read-only pointer, while opening a BLOB works on a record
               // buffer it may write to, hence the copy.
               std::vector<uint8_t> copy(record, record + size);
               return BlobText(parts, copy, kNote).find("bolt") != std::string::npos;
             },
             false, false, false, false);
         parts.ActivateFilter(handle);
         Seen seen;
         // The comparison with 0 is evaluated before Ids runs, so it tells whether activating the
         // filter already asked the handler. The number of calls is not compared.
         seen("asked", asked > 0)("ids", Ids(parts));
         // The handler refers to the local counter, so the filter has to be gone before the step
         // returns.
         parts.DropFilter(handle);
         seen("count", parts.RecordCount());
         return seen.text();
       }},
  };
}

std::vector<Step> RecordBlocks() {
  return {
      {"read blocks from every start",
       [](Side& side) {
         TZODAVECursor& c = side.Cursor("blocks", "Parts");
         Seen seen;
         // Runs one block call with buffers of the asked size and writes result, count and
         // entries. n goes in as the number wanted and comes out as the number read, and Entries
         // lists just that many.
         const auto read = [&](const char* what, int32_t asked, const std::function<uint16_t(int32_t&, Block&)>& op) {
           Block block(c, asked);
           int32_t n = asked;
           const uint16_t result = op(n, block);
           seen(what, std::to_string(result) + "/" + std::to_string(n) + "/" + block.Entries(n));
         };
         // The five reads form a chain on one cursor: "next" and "prior" start from where the call
         // before them left it, so their rows depend on this order.
         read("first", 5, [&](int32_t& n, Block& b) { return c.ReadFirstRecordBlock(n, b.records, b.bookmarks); });
         read("next", 5, [&](int32_t& n, Block& b) { return c.ReadNextRecordBlock(n, b.records, b.bookmarks); });
         read("prior", 3, [&](int32_t& n, Block& b) { return c.ReadPriorRecordBlock(n, b.records, b.bookmarks); });
         read("last", 4, [&](int32_t& n, Block& b) { return c.ReadLastRecordBlock(n, b.records, b.bookmarks); });
         read("absolute", 3,
              [&](int32_t& n, Block& b) { return c.ReadAbsoluteRecordBlock(6, n, b.records, b.bookmarks); });
         Block first(c, 3);
         int32_t three = 3;
         c.ReadFirstRecordBlock(three, first.records, first.bookmarks);
         // The second entry of the first block is ID 3. The two reads below start at this bookmark
         // and one record away from it.
         const std::vector<uint8_t> second = first.Bookmark(1);
         for (const int32_t offset : {0, 1}) {
           read(offset == 0 ? "bookmark_0" : "bookmark_1", 2, [&](int32_t& n, Block& b) {
             return c.ReadBookmarkRecordBlock(offset, second, /*reset_position=*/true, n, b.records, b.bookmarks);
           });
         }
         seen("number", c.RecordNumber());
         return seen.text();
       }},
      {"blocks past the end",
       [](Side& side) {
         TZODAVECursor& c = side.Cursor("blocks", "Parts");
         Seen seen;
         // Twelve records are left in the table, so a request for 100 can be met only in part, and
         // n has to say how far.
         Block block(c, 100);
         int32_t n = 100;
         seen("first", c.ReadFirstRecordBlock(n, block.records, block.bookmarks))("n", n);
         // n was overwritten with the count of the last call, so it is set again before each read.
         n = 5;
         seen("next", c.ReadNextRecordBlock(n, block.records, block.bookmarks))("n", n);
         n = 5;
         seen("absolute", c.ReadAbsoluteRecordBlock(1000, n, block.records, block.bookmarks))("n", n);
         n = 100;
         seen("last", c.ReadLastRecordBlock(n, block.records, block.bookmarks))("n", n)("ids", block.Entries(3));
         return seen.text();
       }},
      {"a vanished bookmark and a refresh with a record gone",
       [](Side& side) {
         TZODAVECursor& c = side.Cursor("blocks", "Parts");
         Block block(c, 3);
         int32_t n = 3;
         c.ReadFirstRecordBlock(n, block.records, block.bookmarks);
         // Another cursor deletes the record of the second entry.
         TZODAVECursor& other = side.Cursor("other", "Parts");
         // The second entry is ID 3. The other cursor finds it by key, so the blocks cursor learns
         // nothing of the deletion.
         std::vector<uint8_t> gone = FindPart(other, IntOf(c, Entry(c, block.records, 1), kID));
         if (gone.empty()) return std::string("the second entry's record was not found");
         other.DeleteRecord(gone.data());
         Seen seen;
         Block after(c, 3);
         int32_t m = 3;
         // The bookmark still names the deleted record, so both sides have to report its loss with
         // the same result and count.
         seen("bookmark", c.ReadBookmarkRecordBlock(0, block.Bookmark(1), false, m, after.records, after.bookmarks));
         seen("n", m);
         // The refresh works on the buffers read before the deletion. The entry whose record is
         // gone gets another status, and Entries then leaves out its ID.
         c.RefreshRecordBlock(3, block.records, block.bookmarks);
         seen("refreshed", block.Entries(3));
         return seen.text();
       }},
      {"writing blocks with their per-record outcomes",
       [](Side& side) {
         TZODAVECursor& c = side.Cursor("blocks", "Parts");
         Seen seen;
         Block one(c, 1);
         // Starts at -1, so a call that never sets the count shows up in the text.
         int32_t handled = -1;
         const BlockValues added(c, 20, 200, "a note written by a block");
         c.AddRecordBlock(handled, added.View(), one.records, one.bookmarks);
         seen("added", handled)("entry", one.Entries(1));
         // The add gives back the caller's record with its number; the stored one (its RecordID and hash) comes
         // with a refresh.
         c.RefreshRecordBlock(1, one.records, one.bookmarks);
         seen("refreshed", one.Entries(1));
         // Copies from before the update below. They become the outdated version that the third
         // write offers.
         const std::vector<uint8_t> stale = one.records;
         const std::vector<uint8_t> bookmark = one.bookmarks;
         Block dup(c, 1);
         // Key 20 exists by now. The step declares no error, so the failure has to come back as a
         // count and an entry status instead of being raised.
         c.AddRecordBlock(handled, BlockValues(c, 20, 1, "twice").View(), dup.records, dup.bookmarks);
         seen("duplicate", handled)("entry", dup.Entries(1));
         c.UpdateRecordBlock(handled, BlockValues(c, 20, 201, "changed by a block").View(), one.records, one.bookmarks);
         seen("updated", handled)("entry", one.Entries(1));
         Block old(c, 1);
         old.records = stale;
         old.bookmarks = bookmark;
         // The stored record has Qty 201 since the update above, so this write rests on a version
         // that is no longer the current one.
         c.UpdateRecordBlock(handled, BlockValues(c, 20, 202, "from a stale copy").View(), old.records, old.bookmarks);
         seen("stale", handled)("entry", old.Entries(1));
         Block two(c, 2);
         int32_t n = 2;
         // The last two records are the IDs 13 and 20. Without them the table holds ID 2 and the
         // IDs 4 to 12, ten records, on which the steps below build.
         c.ReadLastRecordBlock(n, two.records, two.bookmarks);
         int32_t deleted = -1;
         c.DeleteRecordBlock(2, deleted, two.records, two.bookmarks);
         seen("deleted", deleted)("entries", two.Entries(2))("ids", Ids(c));
         return seen.text();
       }},
  };
}

std::vector<Step> Locks() {
  return {
      {"record locks of two cursors",
       [](Side& side) {
         TZODAVECursor& a = side.Cursor("a", "Parts");
         TZODAVECursor& b = side.Cursor("b", "Parts");
         std::vector<uint8_t> mine(static_cast<size_t>(a.RecordSize()), 0);
         std::vector<uint8_t> theirs(mine.size(), 0);
         Seen seen;
         // Both cursors are placed on the same record, since only then do their locks meet.
         a.SetToRecordNumber(2);
         b.SetToRecordNumber(2);
         a.GetCurrentRecord(mine.data(), false);
         seen("a", a.GetCurrentRecord(mine.data(), true))("a_locked", a.RecordIsLocked());
         b.GetCurrentRecord(theirs.data(), false);
         // PrepareSession allows one short retry, so the refused lock is reported quickly. The
         // error becomes part of the text instead of ending the step.
         seen("b", EngineErrorOf([&] { b.GetCurrentRecord(theirs.data(), true); }));
         a.CancelRecord();
         seen("b_after", EngineErrorOf([&] { b.GetCurrentRecord(theirs.data(), true); }))("b_locked",
                                                                                          b.RecordIsLocked());
         // Gives back the lock, so that the next step starts with no record of the table locked.
         b.CancelRecord();
         return seen.text();
       }},
      {"table locks of two cursors",
       [](Side& side) {
         TZODAVECursor& a = side.Cursor("a", "Parts");
         TZODAVECursor& b = side.Cursor("b", "Parts");
         Seen seen;
         a.LockTable();
         seen("a_locked", a.TableIsLocked())("b", EngineErrorOf([&] { b.LockTable(); }));
         std::vector<uint8_t> record = PartRecord(b, 50, 1);
         // A plain write by the other cursor while the table is locked; the code it ends with, or
         // 0, is what gets compared.
         seen("b_append", EngineErrorOf([&] { b.AppendRecord(record.data()); }));
         a.UnlockTable();
         seen("a_locked", a.TableIsLocked())("b_after", EngineErrorOf([&] { b.LockTable(); }));
         b.UnlockTable();
         return seen.text();
       }},
      {"semaphores of two cursors",
       [](Side& side) {
         TZODAVECursor& a = side.Cursor("a", "Parts");
         TZODAVECursor& b = side.Cursor("b", "Parts");
         Seen seen;
         // The second cursor asks for the number the first one holds and then for another one, so
         // the text shows whether a semaphore shuts out its own number only.
         seen("a", a.LockSemaphore(5))("b", b.LockSemaphore(5))("b_other", b.LockSemaphore(6));
         seen("a_free", a.UnlockSemaphore(5))("b_again", b.LockSemaphore(5))("b_free", b.UnlockSemaphore(5));
         // The second release is for a semaphore that is already free, so its result shows how
         // that case is answered.
         seen("b_free_other", b.UnlockSemaphore(6))("b_twice", b.UnlockSemaphore(6));
         return seen.text();
       }},
  };
}

// Appends order `id` through the cursor.
void AppendOrder(TZODAVECursor& orders, int32_t id) {
  std::vector<uint8_t> record = NewRecord(orders);
  PutInt(orders, record, 1, id);
  // Always part 3, so the orders committed in these steps raise the count of that group in the
  // aggregate later.
  PutInt(orders, record, 2, 3);
  PutInt(orders, record, 3, id);
  orders.AppendRecord(record.data());
}

std::vector<Step> Transactions() {
  return {
      {"a database-wide transaction rolled back",
       [](Side& side) {
         TZODAVECursor& orders = side.Cursor("orders", "Orders");
         TZODAVEDatabaseManager& database = side.database();
         Seen seen;
         // Without a list of tables the transaction covers the whole database, which the
         // "restricted" word confirms.
         database.StartTransaction(false, nullptr);
         seen("in", database.InTransaction())("restricted", database.RestrictedTransaction());
         AppendOrder(orders, 100);
         // Read inside the transaction: the cursor sees its own ninth order before anything is
         // committed. After the rollback there are eight again.
         seen("count", orders.RecordCount());
         database.RollbackTransaction(false);
         seen("in", database.InTransaction())("count", orders.RecordCount())("ids", Ids(orders));
         return seen.text();
       }},
      {"a restricted transaction committed",
       [](Side& side) {
         TZODAVECursor& orders = side.Cursor("orders", "Orders");
         TZODAVECursor& parts = side.Cursor("parts", "Parts");
         TZODAVEDatabaseManager& database = side.database();
         Seen seen;
         const NameList tables({"Orders"});
         database.StartTransaction(false, &tables);
         seen("in", database.InTransaction())("restricted", database.RestrictedTransaction());
         AppendOrder(orders, 101);
         std::vector<uint8_t> record = PartRecord(parts, 60, 1);
         // Parts is not in the transaction's list. The outcome is noted here, and the count of
         // Parts at the end of the step shows whether ID 60 was stored.
         seen("outside", EngineErrorOf([&] { parts.AppendRecord(record.data()); }));
         database.CommitTransaction(/*force_flush=*/true, /*release_locks=*/true, false);
         seen("in", database.InTransaction())("ids", Ids(orders))("parts", parts.RecordCount());
         return seen.text();
       }},
      {"an intermediate commit, then a rollback",
       [](Side& side) {
         TZODAVECursor& orders = side.Cursor("orders", "Orders");
         TZODAVEDatabaseManager& database = side.database();
         Seen seen;
         database.StartTransaction(false, nullptr);
         AppendOrder(orders, 102);
         // Order 102 is written for good here while the transaction goes on, so the rollback below
         // can undo only order 103.
         database.CommitTransaction(/*force_flush=*/false, /*release_locks=*/false, false);
         seen("in", database.InTransaction());
         AppendOrder(orders, 103);
         database.RollbackTransaction(false);
         seen("in", database.InTransaction())("ids", Ids(orders));
         return seen.text();
       }},
  };
}

std::vector<Step> Statements() {
  return {
      {"a join, canned",
       [](Side& side) {
         // Part 3 was deleted by the block steps, so its orders find no partner and the inner join
         // shows six rows: the orders 2, 3, 4, 6, 7 and 8.
         return Select(side,
                       "SELECT o.OrderID, p.Name, o.Amount FROM Orders o INNER JOIN Parts p ON p.ID = o.PartID "
                       "ORDER BY o.OrderID");
       }},
      {"an aggregate",
       [](Side& side) {
         // Part 3 has the orders 1, 5, 101 and 102, so N is 4 and Total is 5 + 25 + 101 + 102 =
         // 233. Part 2 has 4 and 8 with 20 + 40 = 60.
         return Select(side,
                       "SELECT PartID, COUNT(*) AS N, SUM(Amount) AS Total FROM Orders GROUP BY PartID "
                       "HAVING COUNT(*) > 1 ORDER BY PartID");
       }},
      {"a live result",
       [](Side& side) { return Select(side, "SELECT * FROM Parts WHERE Qty > 100", {}, /*live=*/true); }},
      {"a canned result with parameters",
       [](Side& side) {
         // Qty above 40 leaves the IDs 5 to 12, and the name takes out ID 7. Ordered by name they
         // come from 12 down to 5.
         return Select(side, "SELECT ID, Name FROM Parts WHERE Qty > ? AND Name <> ? ORDER BY Name",
                       MakeParams({{kDataTypeInteger, 4, Int32Bytes(40)}, {kDataTypeString, 21, PartName(7)}}));
       }},
      {"a change with a memo parameter and a text search",
       [](Side& side) {
         Seen seen;
         seen("changed",
              Sql(side, "UPDATE Parts SET Note = ? WHERE ID = ?",
                  MakeParams({{kDataTypeBlob, 8, "a red bolt again"}, {kDataTypeInteger, 4, Int32Bytes(5)}})));
         // ID 5 had a green washer until the update above, so finding it beside 6, 9 and 12 shows
         // that the text index follows a change made through a parameter.
         seen("bolts", Select(side, "SELECT ID FROM Parts WHERE TEXTSEARCH('bolt' IN Note) ORDER BY ID"));
         return seen.text();
       }},
      {"a result saved as a table",
       [](Side& side) {
         Statement select(side);
         select.Run("SELECT ID, Name, Qty FROM Parts WHERE Qty < 100 ORDER BY ID");
         // The result is saved from the statement that made it, so the statement has to be kept
         // here and Select cannot be used. The target is the folder on one side and the database's
         // name on the other.
         select->SaveResultToTable(side.copy_target(), "Cheap", false);
         Seen seen;
         seen("tables", TableNames(side))("rows", Select(side, "SELECT * FROM Cheap ORDER BY ID"));
         return seen.text();
       }},
      {"a statement that does not parse", [](Side& side) { return std::to_string(Sql(side, "SELEC nonsense")); },
       ZODAVE_SQLPARSE},
  };
}

std::vector<Step> BackupAndRestore() {
  return {
      {"a backup of three tables, the restore of one",
       [](Side& side) {
         // Closes the side's own cursors, so that they do not hold the tables while these are
         // backed up and one of them is replaced. Later steps open theirs anew.
         side.CloseCursors();
         // The path differs between the two sides, so it must not get into the text of the step.
         const std::string path = side.files() + "/three.bak";
         Seen seen;
         seen("backup",
              side.database().Backup(path, "drei", 0, NameList({"Parts", "Orders", "Customers"}), false, false));
         std::string description;
         double when = 0;
         rtl::StringList tables;
         // The time of the backup is read but not noted, because the two sides make their backups
         // at different moments.
         seen("info", side.database().BackupInfo(path, description, when, tables))("description", description);
         for (int i = 0; i < tables.Count(); ++i) seen("table", tables[i]);
         // Deletes the orders 1 to 4. The restore has to bring them back, while the change to
         // Customers has to stay, since only Orders is restored.
         seen("deleted", Sql(side, "DELETE FROM Orders WHERE OrderID < 5"));
         seen("renamed", Sql(side, "UPDATE Customers SET Name = 'Carla' WHERE ID = 2"));
         seen("restore", side.database().Restore(path, NameList({"Orders"}), false, false));
         seen("orders", Select(side, "SELECT OrderID FROM Orders ORDER BY OrderID"));
         seen("customers", Select(side, "SELECT ID, Name FROM Customers ORDER BY ID"));
         return seen.text();
       }},
  };
}

// BLOB values through a cursor (opened, read, written past their end, cut, emptied), a clone's copies, and table
// streams in each mode, loaded into a copy, with the cached changes whose failing record the cache-error handler
// skips or, without a handler, ends the load.
std::vector<Step> BlobsAndStreams() {
  constexpr uint16_t kPic = 5;
  // The pointer is good only while its string lives. A temporary passed inside the call is enough,
  // as it lasts to the end of that statement.
  const auto bytes = [](const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); };
  // A stream as its length and a digest (FNV-1a) of its bytes.
  const auto stream_text = [](const std::vector<uint8_t>& stream) {
    uint64_t hash = 14695981039346656037ULL;
    // The product is meant to wrap around; unsigned arithmetic in C++ does so modulo 2 to the
    // 64th.
    for (const uint8_t byte : stream) hash = (hash ^ byte) * 1099511628211ULL;
    return std::to_string(stream.size()) + "/" + std::to_string(hash);
  };
  return {
      {"BLOB values opened, read and written past their end",
       [bytes](Side& side) {
         TZODAVECursor& parts = side.Cursor("parts", "Parts");
         std::vector<uint8_t> record(static_cast<size_t>(parts.RecordSize()), 0);
         Seen seen;
         // The fourth record is ID 6 by now, as the IDs 1 and 3 are gone. Its note has 16
         // characters, "note 6: red bolt".
         seen("placed", parts.SetToRecordNumber(4))("read", parts.GetCurrentRecord(record.data(), false));
         seen("lock", parts.GetCurrentRecord(record.data(), true));
         const int32_t size = parts.OpenBlob(kNote, record.data(), kBlobOpenReadWrite, false, false);
         std::string head(8, '\0');
         const int32_t got = parts.GetBlob(kNote, record.data(), 0, reinterpret_cast<uint8_t*>(head.data()), 8, false);
         seen("size", size)("head", head.substr(0, static_cast<size_t>(got)));
         const std::string more = " and a spring";
         // Writing starts two bytes behind the end, at 18, so 13 more characters give a length of
         // 31 and leave a gap of two bytes that both sides have to fill alike.
         parts.PutBlob(kNote, record.data(), size + 2, bytes(more), static_cast<int32_t>(more.size()), false);
         // The length is given because the bytes contain a zero, at which the string would
         // otherwise end.
         const std::string picture("\x89PNG\0\x01\xFF", 7);
         seen("pic", parts.OpenBlob(kPic, record.data(), kBlobOpenReadWrite, false, false));
         parts.PutBlob(kPic, record.data(), 0, bytes(picture), 7, false);
         seen("pic", parts.GetBlobSize(kPic, record.data(), false));
         // The record is stored while both BLOBs are still open, as it has to take in the bytes
         // put into them; they are freed afterwards.
         parts.ModifyRecord(record.data(), /*unlock_it=*/true);
         parts.FreeBlob(kNote, record.data(), false, false);
         parts.FreeBlob(kPic, record.data(), false, false);
         seen("open", parts.OpenBlobCount())("now", parts.GetCurrentRecord(record.data(), false));
         seen("record", RecordText(parts, record, /*read_blobs=*/true));
         return seen.text();
       }},
      {"a BLOB cut and one emptied",
       [](Side& side) {
         TZODAVECursor& parts = side.Cursor("parts", "Parts");
         std::vector<uint8_t> record(static_cast<size_t>(parts.RecordSize()), 0);
         Seen seen;
         // Records 5 and 6 are the IDs 7 and 8.
         for (const int32_t number : {5, 6}) {
           parts.SetToRecordNumber(number);
           parts.GetCurrentRecord(record.data(), false);
           parts.GetCurrentRecord(record.data(), true);
           parts.OpenBlob(kNote, record.data(), kBlobOpenReadWrite, false, false);
           // ID 7 keeps the first four bytes of its note, "note"; ID 8 is cut to length 0, so the
           // text also shows how an emptied memo reads back.
           parts.TruncateBlob(kNote, record.data(), number == 5 ? 4 : 0, false);
           parts.ModifyRecord(record.data(), /*unlock_it=*/true);
           parts.FreeBlob(kNote, record.data(), false, false);
           parts.GetCurrentRecord(record.data(), false);
           seen("record", RecordText(parts, record, /*read_blobs=*/true));
         }
         return seen.text();
       }},
      {"a clone's values are copies of its own",
       [bytes](Side& side) {
         TZODAVECursor& parts = side.Cursor("parts", "Parts");
         std::vector<uint8_t> clone(static_cast<size_t>(parts.RecordSize()), 0);
         Seen seen;
         seen("placed", parts.SetToRecordNumber(4))("clone", parts.CloneCurrentRecord(clone.data()));
         seen("open", parts.OpenBlobCount());
         // Overwrites the first two characters in the clone alone. The clone is never stored, so
         // the table keeps its own value, as the copy loaded in the next step shows.
         parts.PutBlob(kNote, clone.data(), 0, bytes(std::string("XX")), 2, false);
         seen("record", RecordText(parts, clone, /*read_blobs=*/true));
         // Nothing is stored here, so the values the clone opened are released in one call; the
         // count after it has to show that none is left.
         parts.FreeAllBlobs(/*force_free=*/true, /*no_remote_call=*/false);
         seen("open", parts.OpenBlobCount());
         return seen.text();
       }},
      {"table streams in each mode, values loaded into a copy",
       [stream_text](Side& side) {
         // The same columns as Parts but without the text index, so the loaded table need not
         // match in its indexes.
         Sql(side,
             "CREATE TABLE PartsCopy (ID INTEGER, Name VARCHAR(20), Qty INTEGER, Note MEMO, Pic BLOB, "
             "PRIMARY KEY (ID))");
         TZODAVECursor& parts = side.Cursor("parts", "Parts");
         Seen seen;
         std::vector<uint8_t> values;
         for (const uint8_t mode :
              {TZODAVECursor::kStreamValues, TZODAVECursor::kStreamRecords, TZODAVECursor::kStreamChanges}) {
           std::vector<uint8_t> stream;
           parts.SaveToStream(stream, mode, false);
           seen("stream", stream_text(stream));
           // The loop makes one stream per mode, and only the one with the values is loaded below.
           if (mode == TZODAVECursor::kStreamValues) values = stream;
         }
         TZODAVECursor& copy = side.Cursor("copy", "PartsCopy");
         std::vector<uint16_t> percents;
         copy.OnProgress = [&percents](uint16_t percent) { percents.push_back(percent); };
         copy.LoadFromStream(values.data(), static_cast<int32_t>(values.size()), TZODAVECursor::kStreamValues,
                             /*send_progress=*/true, false);
         // The cursor stays open for the next steps, while the handler refers to a local vector,
         // so it is taken off before the step ends.
         copy.OnProgress = nullptr;
         // Only the last percentage is compared, because the number of progress calls may differ
         // between the sides.
         seen("last_percent", percents.empty() ? -1 : percents.back());
         seen("copy", CursorText(copy, /*read_blobs=*/true));
         return seen.text();
       }},
      {"cached changes: the failing insert skipped by the cache-error handler",
       [](Side& side) {
         TZODAVECursor& copy = side.Cursor("copy", "PartsCopy");
         TZODAVECursor& cache = copy.GetCachedUpdatesCursor();
         // Meanwhile the table got a 70 of its own.
         std::vector<uint8_t> own = PartRecord(copy, 70, 0);
         copy.AppendRecord(own.data());
         for (const int32_t id : {70, 71}) {
           std::vector<uint8_t> record = PartRecord(cache, id, id);
           cache.AppendRecord(record.data());
         }
         std::vector<uint8_t> changes;
         // The two inserts exist only in the cached cursor until now; as a stream of changes they
         // can be applied to the table itself.
         cache.SaveToStream(changes, TZODAVECursor::kStreamChanges, false);
         Seen seen;
         int asked = 0;
         // Called for a change that cannot be applied. Here that is the insert of 70, whose key
         // the table has taken meanwhile.
         copy.OnCacheError = [&](int32_t, int32_t, uint8_t* record, uint8_t*, const std::exception& e,
                                 uint8_t operation_type, bool retrying, uint8_t& response) {
           ++asked;
           std::vector<uint8_t> failed(record, record + copy.RecordSize());
           // An exception of another kind gives a null pointer and is noted as error 0.
           const auto* error = dynamic_cast<const EZODAVEEngineError*>(&e);
           seen("asked", IntOf(copy, failed, kID))("operation", operation_type)("retrying", retrying);
           seen("error", error != nullptr ? error->ErrorCode() : 0);
           // This answer skips the failing record, so the load goes on and 71 still gets in.
           response = 3;
         };
         copy.LoadFromStream(changes.data(), static_cast<int32_t>(changes.size()), TZODAVECursor::kStreamChanges, false,
                             /*send_errors=*/true);
         // Taken off for two reasons: the handler refers to locals of this step, and the next step
         // needs the cursor without one.
         copy.OnCacheError = nullptr;
         seen("asked", asked)("ids", Ids(copy));
         return seen.text();
       }},
      {"cached changes: without a handler the failing insert ends the load",
       [](Side& side) {
         TZODAVECursor& copy = side.Cursor("copy", "PartsCopy");
         TZODAVECursor& cache = copy.GetCachedUpdatesCursor();
         std::vector<uint8_t> own = PartRecord(copy, 80, 0);
         copy.AppendRecord(own.data());
         std::vector<uint8_t> record = PartRecord(cache, 80, 80);
         cache.AppendRecord(record.data());
         std::vector<uint8_t> changes;
         cache.SaveToStream(changes, TZODAVECursor::kStreamChanges, false);
         // Errors are to be sent, but nobody answers, so the key violation of ID 80 has to come
         // out of the load itself.
         copy.LoadFromStream(changes.data(), static_cast<int32_t>(changes.size()), TZODAVECursor::kStreamChanges, false,
                             /*send_errors=*/true);
         return std::string("loaded");
       },
       ZODAVE_KEYVIOL},
  };
}

// Index changes and table maintenance through SQL, which the server runs on its own cursors.
std::vector<Step> MaintenanceBySql() {
  const auto rows = [](Side& side, const std::string& table, const std::string& order) {
    return Select(side, "SELECT * FROM " + table + " ORDER BY " + order);
  };
  return {
      {"an index made and dropped",
       [](Side& side) {
         Seen seen;
         seen("made", Sql(side, "CREATE INDEX ByAmount ON Orders (Amount DESC)"));
         TZODAVECursor& orders = side.Cursor("orders", "Orders");
         // The backup step closed the kept cursors, so this one is opened after the index was made
         // and knows it.
         orders.SetIndexName("ByAmount");
         seen("by_amount", CursorText(orders));
         // Closed before the drop, so that the side's own cursor does not hold the table whose
         // index is to go.
         side.CloseCursor("orders");
         seen("dropped", Sql(side, "DROP INDEX Orders.ByAmount"));
         return seen.text();
       }},
      {"an index that does not exist dropped",
       [](Side& side) { return std::to_string(Sql(side, "DROP INDEX Orders.Nope")); }, ZODAVE_INVALIDINDEXNAME},
      {"a table altered",
       [rows](Side& side) {
         Seen seen;
         // The rows already there have to get the default in the new column, and the names are
         // lost with theirs. The backup step reads Name, so it has to run before this.
         seen("altered", Sql(side, "ALTER TABLE Customers ADD City VARCHAR(20) DEFAULT 'Bonn', DROP Name"));
         seen("rows", rows(side, "Customers", "ID"));
         return seen.text();
       }},
      {"tables verified, repaired, upgraded and optimized",
       [rows](Side& side) {
         Seen seen;
         seen("verified", Sql(side, "VERIFY TABLE Parts"))("repaired", Sql(side, "REPAIR TABLE Orders"));
         seen("upgraded", Sql(side, "UPGRADE TABLE Customers"))("optimized", Sql(side, "OPTIMIZE TABLE Orders"));
         // None of the four operations may change the data, so the orders have to read as they did
         // before.
         seen("orders", rows(side, "Orders", "OrderID"));
         return seen.text();
       }},
      {"a table exported and imported into another",
       [rows](Side& side) {
         const std::string file = side.files() + "/orders.csv";
         Seen seen;
         seen("exported", Sql(side, "EXPORT TABLE Orders TO \"" + file + "\" DELIMITER ';' WITH HEADERS"));
         // The import fills an existing table, so one with the same three columns is made first.
         // Export and import have to agree on the delimiter and the header line.
         Sql(side, "CREATE TABLE Copied (OrderID INTEGER, PartID INTEGER, Amount INTEGER, PRIMARY KEY (OrderID))");
         seen("imported", Sql(side, "IMPORT TABLE Copied FROM \"" + file + "\" DELIMITER ';' WITH HEADERS"));
         seen("rows", rows(side, "Copied", "OrderID"));
         return seen.text();
       }},
      {"a table renamed, emptied and dropped",
       [](Side& side) {
         Seen seen;
         // The list of tables after the renaming and again after the drop shows that the old name
         // and then the new one are gone.
         seen("renamed", Sql(side, "RENAME TABLE Copied TO Kopie"))("tables", TableNames(side));
         seen("emptied", Sql(side, "EMPTY TABLE Kopie"))("rows", Select(side, "SELECT COUNT(*) AS N FROM Kopie"));
         seen("dropped", Sql(side, "DROP TABLE Kopie"))("tables", TableNames(side));
         return seen.text();
       }},
  };
}

TZODAVEFieldDefinition MadeField(uint16_t num, const char* name, uint8_t type, uint16_t length = 0,
                                 uint8_t sub_type = 0) {
  TZODAVEFieldDefinition field;
  field.FieldNum = num;
  field.FieldName = name;
  field.DataType = type;
  field.SubType = sub_type;
  field.Length = length;
  return field;
}

// Made: ID (primary key), Word (index ByWord; a string unless told), Memo; encrypted with the session's password.
std::vector<TZODAVEFieldDefinition> MadeFields(uint8_t word_type = kDataTypeString) {
  // Only a string takes a length. The type of Word is a parameter so that AlterWord can ask for
  // the same table with this one column changed.
  return {MadeField(1, "ID", kDataTypeInteger), MadeField(2, "Word", word_type, word_type == kDataTypeString ? 20 : 0),
          MadeField(3, "Memo", kDataTypeBlob, 0, kSubTypeMemo)};
}
TZODAVEIndexDefinitions MadeIndexes() {
  // Entry 0 is the primary key, on field 1, and entry 1 the first secondary index, on field 2. The
  // key fields not set stay 0, which ends the list.
  TZODAVEIndexDefinitions indexes{};
  indexes[0].KeyUnique = true;
  indexes[0].KeyFields[0] = 1;
  indexes[1].IndexName = "ByWord";
  indexes[1].KeyFields[0] = 2;
  return indexes;
}

// An exclusive cursor on `table`, closed (for the operations that want it so), destroyed with the holder.
class ExclusiveCursor {
 public:
  ExclusiveCursor(Side& side, const std::string& table) : cursor_(TZODAVECursor::Create(side.database())) {
    cursor_.SetTableName(table);
    cursor_.SetExclusive(true);
  }
  // Runs also when a step leaves through an engine error, so an exclusive cursor cannot stay
  // behind and shut out the next step.
  ~ExclusiveCursor() { cursor_.Destroy(); }
  ExclusiveCursor(const ExclusiveCursor&) = delete;
  ExclusiveCursor& operator=(const ExclusiveCursor&) = delete;
  TZODAVECursor& operator*() const { return cursor_; }
  TZODAVECursor* operator->() const { return &cursor_; }

 private:
  TZODAVECursor& cursor_;
};

// Alters Made's Word into an integer, which its texts cannot become; the data-lost question answered by `answer`
// (none: no handler).
std::string AlterWord(Side& side, std::optional<bool> answer) {
  // Neither step that calls this declares an error, so AlterTable has to return normally whether
  // it was told to stop or had nobody to ask. The rows read afterwards show which of the two
  // happened to the data.
  ExclusiveCursor made(side, "Made");
  int asked = 0;
  if (answer) {
    made->OnDataLost = [&](uint8_t, std::string_view, bool& continue_operation, bool&) {
      ++asked;
      // false asks the engine to stop at the first value that would be lost.
      continue_operation = *answer;
    };
  }
  std::vector<TZODAVEFieldDefinition> fields = MadeFields(kDataTypeInteger);
  TZODAVEIndexDefinitions indexes = MadeIndexes();
  // Apart from the fields, the table's settings are the ones it was created with, so the type of
  // Word is the only change. The question is asked for only when there is a handler to answer it.
  made->AlterTable(0, 1, 0, true, kSecretPassword, "gemacht", 1024, 512, 0, nullptr, {}, {}, fields, 1, indexes,
                   /*suppress_backups=*/true, false, /*send_data_lost=*/answer.has_value());
  Seen seen;
  seen("asked", asked > 0);
  made->SetExclusive(false);
  made->OpenCursor();
  seen("rows", CursorText(*made));
  return seen.text();
}

std::vector<Step> MaintenanceByCursor() {
  return {
      {"a table made through a cursor: memo, index, encrypted",
       [](Side& side) {
         ExclusiveCursor made(side, "Made");
         std::vector<TZODAVEFieldDefinition> fields = MadeFields();
         TZODAVEIndexDefinitions indexes = MadeIndexes();
         // leave_open keeps the new table open in this cursor, so the records can be appended
         // without a separate open.
         made->CreateTable(0, 1, 0, true, kSecretPassword, "gemacht", 1024, 512, 0, nullptr, {}, {}, false, fields, 1,
                           indexes, /*leave_open=*/true);
         for (int32_t id = 1; id <= 4; ++id) {
           std::vector<uint8_t> record = NewRecord(*made);
           PutInt(*made, record, 1, id);
           // Texts that are no numbers, so that turning the column into an integer later is bound
           // to lose them.
           PutText(*made, record, 2, "word number " + std::to_string(id));
           made->AppendRecord(record.data());
         }
         Seen seen;
         seen("encrypted", made->Encrypted())("description", made->Description())("rows", CursorText(*made));
         return seen.text();
       }},
      {"an index added and deleted through a cursor",
       [](Side& side) {
         ExclusiveCursor made(side, "Made");
         made->OpenCursor();
         TZODAVEIndexDefinition by_id;
         by_id.IndexName = "ByIDDown";
         by_id.KeyFields[0] = 1;
         by_id.KeyDescending = true;
         made->AddSecondaryIndex(by_id, false, false, false);
         Seen seen;
         made->SetIndexName("ByIDDown");
         // The descending index on the ID has to show the rows from 4 down to 1.
         seen("down", CursorText(*made));
         made->DeleteIndex("ByIDDown");
         seen("exists", made->IndexExists("ByIDDown"));
         return seen.text();
       }},
      {"alter losing data, the question answered: stop", [](Side& side) { return AlterWord(side, false); }},
      {"alter losing data, the question unanswered", [](Side& side) { return AlterWord(side, std::nullopt); }},
      {"repair verify, upgrade and optimize through a cursor",
       [](Side& side) {
         Seen seen;
         ExclusiveCursor made(side, "Made");
         // This and the two calls below work on a closed cursor; the table is opened only
         // afterwards, to read the rows.
         seen("verified", made->RepairTable(/*verify_only=*/true, false, false, false, false, false));
         made->UpgradeTable(false, false);
         // The count of records written stays on the server: the optimize reply carries none.
         made->OptimizeTable("ByWord", /*suppress_backups=*/true, false);
         made->OpenCursor();
         seen("rows", CursorText(*made));
         return seen.text();
       }},
      {"export and import through a cursor",
       [](Side& side) {
         const std::string file = side.files() + "/made.csv";
         Seen seen;
         ExclusiveCursor made(side, "Made");
         made->OpenCursor();
         // ID and Word only: the memo is not part of the file, so the import cannot bring it back.
         // The pointers lead to definitions that belong to the cursor, which is why it stays open
         // throughout.
         const std::vector<const TZODAVEFieldDefinition*> columns{&made->GetFieldDefinition(1),
                                                                  &made->GetFieldDefinition(2)};
         // The counts stay on the server: the import and export replies carry none.
         made->ExportTable(file, ';', 2, columns, "dd.mm.yyyy", "hh:nn:ss", ',', false, false);
         // Emptied in between, so that the rows seen after the import can only come from the file.
         made->EmptyTable();
         seen("emptied", made->RecordCount());
         made->ImportTable(file, ';', 2, columns, "dd.mm.yyyy", "hh:nn:ss", ',', false, false);
         seen("imported", made->RecordCount());
         seen("rows", CursorText(*made));
         return seen.text();
       }},
      {"copy, rename and delete through a cursor",
       [](Side& side) {
         Seen seen;
         {
           // The braces end each cursor before the next one starts, so no exclusive cursor of one
           // operation is in the way of the following one.
           ExclusiveCursor made(side, "Made");
           made->OpenCursor();
           made->CopyTable(side.copy_target(), "MadeCopy", /*copy_indexes=*/true, false, /*copy_data=*/true);
         }
         {
           ExclusiveCursor copy(side, "MadeCopy");
           copy->RenameTable("Renamed");
         }
         seen("tables", TableNames(side));
         {
           ExclusiveCursor renamed(side, "Renamed");
           renamed->OpenCursor();
           seen("rows", CursorText(*renamed));
           // The table is closed before it is deleted; the holder still destroys the cursor object
           // at the end of the block.
           renamed->CloseCursor();
           renamed->DeleteTable();
         }
         seen("tables", TableNames(side));
         return seen.text();
       }},
  };
}

// The whole workload in order.
std::vector<Step> Workload() {
  std::vector<Step> steps;
  // The order is part of the workload. Locate looks for a Qty that RecordWrites stored, the BLOB
  // steps count records that RecordBlocks left, and the SQL maintenance drops a column that the
  // backup step still reads.
  for (const auto& part :
       {TablesAndRows(), RecordWrites(), Searches(), Filters(), RecordBlocks(), Locks(), Transactions(), Statements(),
        BlobsAndStreams(), BackupAndRestore(), MaintenanceBySql(), MaintenanceByCursor()}) {
    steps.insert(steps.end(), part.begin(), part.end());
  }
  return steps;
}

// What a step saw on a side, or "error <code>" when it raised an engine error.
std::string Outcome(const Step& step, Side& side) {
  // Only engine errors become text. Any other exception leaves the test body and fails the test.
  // What the step had noted before the error is lost, and the cursors it keeps in the side stay
  // open.
  try {
    return step.run(side);
  } catch (const EZODAVEEngineError& error) {
    return "error " + std::to_string(error.ErrorCode());
  }
}

// "" when both texts are equal, else the first line where they differ.
std::string FirstDifference(const std::string& local, const std::string& remote) {
  std::istringstream a(local), b(remote);
  std::string line_a, line_b;
  for (int line = 1;; ++line) {
    const bool more_a = static_cast<bool>(std::getline(a, line_a));
    const bool more_b = static_cast<bool>(std::getline(b, line_b));
    if (!more_a && !more_b) return "";
    if (more_a != more_b || line_a != line_b) {
      return "line " + std::to_string(line) + ": local '" + (more_a ? line_a : "<end>") + "' remote '" +
             (more_b ? line_b : "<end>") + "'";
    }
  }
}

// Lock waits short on both sides (the contention steps wait for nothing); the encrypted table's password given
// when the engine asks for it.
void PrepareSession(TZODAVESessionManager& session) {
  session.SetLockRetries(1);
  session.SetLockWait(1);
  // The password is added only when the engine asks, and not beforehand, so the workload really
  // goes through the callback on both sides.
  session.SetOnPassword([&session] {
    session.AddPassword(kSecretPassword);
    return true;
  });
}

// Sets up two worlds of the same shape, each with its own data and file folders, so that the steps
// can run on both without seeing each other's files.
class LocalRemoteDifferential : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server may use this one folder for files, which is why the remote side names it for its
    // backups and exports.
    server_ = std::make_unique<Dbserver>("FileFolders=" + remote_files_.path() + "\n");
    ORVELLE_REQUIRE_SERVER(*server_);
    {
      SessionRig admin(server_->admin_port(), "Admin", kAdminPassword);
      admin.session.SetIsEncrypted(true);  // The administration port takes enciphered connections only.
      admin.Open();
      // Makes the remote folder known under the name the local side uses too, so both open a
      // database called the same. It has to be done before the remote session below can open it.
      admin.session.RemoteAdministration().AddRemoteDatabase(differential::kDatabaseName,
                                                             {.ServerPath = remote_data_.path()});
      admin.session.Logout();
    }
    local_engine_.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
    local_session_ = &local_engine_.StartSession();
    // Keeps the local session's private files apart from the data folder, whose tables are dumped
    // and compared at the end.
    local_session_->SetPrivateDirectory(local_private_.path());
    PrepareSession(*local_session_);
    local_database_ = &local_session_->OpenDatabase(differential::kDatabaseName, local_data_.path(), false);
    local_ = std::make_unique<Side>(*local_session_, *local_database_, local_files_.path(), local_data_.path());

    remote_rig_ = std::make_unique<SessionRig>(server_->main_port(), "Admin", kAdminPassword);
    remote_rig_->Open();
    PrepareSession(remote_rig_->session);
    remote_database_ = &remote_rig_->session.OpenDatabase(differential::kDatabaseName, "", false);
    remote_ = std::make_unique<Side>(remote_rig_->session, *remote_database_, remote_files_.path(),
                                     differential::kDatabaseName);
  }

  // Ends both sessions, so that their tables are closed before the folders are read.
  void Finish() {
    // The sides go first, because they destroy cursors that still need their databases; then each
    // database is closed, and its session after it.
    local_.reset();
    remote_.reset();
    // The null checks let this run twice, from the test and again from TearDown, and also after a
    // SetUp that stopped halfway.
    if (local_database_ != nullptr) local_session_->CloseDatabase(*local_database_);
    local_database_ = nullptr;
    if (local_session_ != nullptr) local_engine_.CloseSession(*local_session_);
    local_session_ = nullptr;
    if (remote_database_ != nullptr) remote_rig_->session.CloseDatabase(*remote_database_);
    remote_database_ = nullptr;
    if (remote_rig_) remote_rig_->session.Logout();
    remote_rig_.reset();
  }
  void TearDown() override { Finish(); }

  // The folders are declared before the server, the engine and the sessions. Members are destroyed
  // in reverse order, so nothing that uses a folder outlives it.
  test_support::TempDir local_data_{"orvelle-diff-local"};
  test_support::TempDir local_files_{"orvelle-diff-local-files"};
  test_support::TempDir local_private_{"orvelle-diff-local-private"};
  test_support::TempDir remote_data_{"orvelle-diff-remote"};
  test_support::TempDir remote_files_{"orvelle-diff-remote-files"};
  std::unique_ptr<Dbserver> server_;
  TZODAVEEngineManager local_engine_;
  TZODAVESessionManager* local_session_ = nullptr;    // Owned by local_engine_.
  TZODAVEDatabaseManager* local_database_ = nullptr;  // Owned by local_session_.
  std::unique_ptr<Side> local_;
  std::unique_ptr<SessionRig> remote_rig_;
  TZODAVEDatabaseManager* remote_database_ = nullptr;  // Owned by the remote session.
  std::unique_ptr<Side> remote_;
};

TEST_F(LocalRemoteDifferential, AWorkloadSeesAndLeavesTheSameLocallyAndThroughTheServer) {
  for (const Step& step : Workload()) {
    SCOPED_TRACE(step.name);
    // Each step runs on both sides before the next one begins, so the two databases stay at the
    // same stage and a difference is reported under the step that caused it.
    const std::string local = Outcome(step, *local_);
    const std::string remote = Outcome(step, *remote_);
    if (step.error != 0) {
      EXPECT_EQ(local, "error " + std::to_string(step.error));
    } else {
      // Without this, an unexpected error that both sides raise alike would count as agreement.
      EXPECT_FALSE(local.starts_with("error ")) << local;
    }
    // Compared whole, so this also holds the remote side to the expected error checked for the
    // local one. A mismatch does not stop the loop, and later steps may then differ as a result of
    // it.
    EXPECT_EQ(remote, local);
  }
  Finish();
  // Both folders are read by the same local code, so a difference in the dumps lies in what was
  // stored and not in how it was read.
  const std::string local = DumpTables(local_data_.path(), {kSecretPassword});
  const std::string remote = DumpTables(remote_data_.path(), {kSecretPassword});
  // Two empty dumps would be equal as well; asking for these tables by name makes sure that there
  // was something to compare.
  for (const char* table : {"table Cheap", "table Customers", "table Orders", "table Parts", "table Secret"}) {
    EXPECT_NE(local.find(table), std::string::npos) << table;
  }
  EXPECT_EQ(FirstDifference(local, remote), "");
}

}  // namespace
}  // namespace orvelle::db
