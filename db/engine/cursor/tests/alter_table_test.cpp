// Alter table through the cursor: which way a change takes (seen from outside: whether the data file was replaced,
// which backup files stay, which indexes report IndexChanged), the data-lost questions it asks (cause and context),
// what the records hold afterwards, and the rewritten files read back by the independent readers (tablefiles.py,
// idxwalk.py).
//
// The table "items" (a real session: the work table of a full restructure lives in the session's private folder):
//
//   pos  name    type                   index
//   1    ID      INTEGER                ByID (primary, unique)
//   2    Name    VARCHAR(20)            ByName (secondary), full-text
//   3    Code    VARCHAR(20)
//   4    Count   INTEGER
//   5    Memo    BLOB memo
//   6    Pic     BLOB graphic
//   7    Secret  INTEGER, hidden
//   8    Seq     INTEGER autoincrement
//
// Four records are appended and the third deleted, so that the live records have the RecordIDs 1, 2 and 4 and one
// deleted slot lies between them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/index_walk.h"
#include "db/engine/cursor/tests/text_table.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/files/engine_file.h"
#include "db/engine/session/session_manager.h"
#include "db/lib/os/error_mapping.h"
#include "db/lib/base/little_endian.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/python_oracle.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db {
namespace {

using engine_testing::Field;
using engine_testing::Index;

// The values are both the field numbers and the 1-based physical positions, so a field's place in
// a zero-based vector is the value minus one: kSecret is 7 and sits at fields[6]. The order has to
// match the order in BaseFields.
enum : uint16_t { kAlterTableID = 1, kAlterTableName, kAlterTableCode, kCount, kMemo, kPic, kSecret, kSeq };
constexpr int32_t kFieldCount = 8;

// A memo whose two-byte character straddles byte 512: a string field takes its first 511 bytes.
const std::string kStraddlingMemo = std::string(511, 'a') + "\xC3\xA9" + std::string(80, 'b');
// One-byte characters throughout, so a cut at 512 bytes keeps exactly 512 of the 600, whereas the
// memo above loses one byte more because byte 512 is the first half of its two-byte character.
const std::string kLongMemo = std::string(600, 'm');
// The explicit length 8 takes the signature bytes as they stand. With the filler the value has 48
// bytes, and none of them is zero.
const std::string kPicture = std::string("\x89PNG\r\n\x1A\n", 8) + std::string(40, '\x01');

// Seq has no member here because Append never sets it: the engine numbers the records 1 to 4 as
// they are appended. An absent memo or pic leaves that BLOB null, which Dump shows as "-".
struct AlterTableItem {
  int32_t id;
  std::string name;
  // Two of the live values read as integers ("12" and "-5") and one does not ("abc"), so turning
  // Code into an integer field loses exactly one value.
  std::string code;
  int32_t count;
  std::optional<std::string> memo;
  std::optional<std::string> pic;
  int32_t secret;
};

// The records appended in this order; the third is deleted again.
const AlterTableItem kAlterTableItems[] = {
    {1, "\xC3\x84pfelkuchen", "12", 7, kStraddlingMemo, kPicture, 41},
    {2, "abcd\xC3\xA9" "f", "abc", 8, std::string("short memo"), std::nullopt, 42},
    {3, "Kirsche", "3", 9, std::nullopt, std::nullopt, 43},
    {4, "Birne", "-5", 10, kLongMemo, std::nullopt, 44},
};

// Returns a new vector on each call, so a Structure can be edited freely while the table is still
// created from the unedited list. The order fixes the physical positions that the enum names.
std::vector<TZODAVEFieldDefinition> BaseFields() {
  std::vector<TZODAVEFieldDefinition> fields{Field(kAlterTableID, "ID", kDataTypeInteger),
                                             Field(kAlterTableName, "Name", kDataTypeString, 20),
                                             Field(kAlterTableCode, "Code", kDataTypeString, 20),
                                             Field(kCount, "Count", kDataTypeInteger),
                                             Field(kMemo, "Memo", kDataTypeBlob, 0, kSubTypeMemo),
                                             Field(kPic, "Pic", kDataTypeBlob, 0, kSubTypeGraphic),
                                             Field(kSecret, "Secret", kDataTypeInteger),
                                             Field(kSeq, "Seq", kDataTypeInteger, 0, kSubTypeAutoInc)};
  fields[kSecret - 1].Hidden = true;
  return fields;
}

// Key fields are given by field number. The full-text slot has no name and, like the primary
// index, is not part of the secondary index count passed beside these definitions, which is why
// the table is created with a count of 1.
TZODAVEIndexDefinitions BaseIndexes() {
  TZODAVEIndexDefinitions indexes{};
  indexes[kPrimaryIndexPos] = Index("ByID", {kAlterTableID}, /*unique=*/true);
  indexes[1] = Index("ByName", {kAlterTableName});
  indexes[kTextIndexPos] = Index("", {kAlterTableName});
  return indexes;
}

// What AlterTable is called with.
struct Structure {
  // The defaults describe the table as AlterRig creates it, so a row that edits one attribute asks
  // for that one change. After an earlier Alter on the same rig they may differ from the stored
  // table, and leaving them alone is then a change in itself.
  std::vector<TZODAVEFieldDefinition> fields = BaseFields();
  TZODAVEIndexDefinitions indexes = BaseIndexes();
  // Counts the secondary indexes from position 1. A definition placed at position 2 also needs
  // this raised to 2.
  uint8_t number_of_indexes = 1;
  // -1 asks for the table's present value to be kept; any other value used here is taken as given
  // by a definition update, while a full restructure does not go below the values the records have
  // reached.
  int32_t last_auto_inc_id = -1;
  bool suppress_backups = false;
  bool encrypted = false;
  std::string password;
};

// One data-lost question as the handler saw it.
struct Question {
  uint8_t cause;
  // The index name for a key violation, the field name for the other three causes.
  std::string context;
  bool operator==(const Question&) const = default;
};
// The braces turn the cause into an int; streamed as uint8_t it would print as a character, mostly
// an unprintable one, in a failure message.
std::ostream& operator<<(std::ostream& out, const Question& q) { return out << int{q.cause} << " " << q.context; }

// How the handler answers: StopAsking from question `stop_at` on, Continue false at question `refuse_at` (from 1;
// 0: never).
struct Answers {
  // With 2, the first question is answered without StopAsking and the second with it, so a third
  // loss goes through without a question.
  int stop_at = 0;
  int refuse_at = 0;
};

// The records of a table in ByID order: per record, field name -> value ("-" for null; integers in decimal; texts
// and BLOBs as their bytes).
using Dump = std::vector<std::map<std::string, std::string>>;

std::string FileOf(const test_support::TempDir& dir, std::string_view name) { return dir / name; }

// Tells a replaced file from one written in place: writing keeps the inode, while putting another
// file under the same name gives the path a different one. A file that cannot be examined yields
// 0, so a path missing both before and after would compare as unchanged.
ino_t InodeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Bare names of the folder's direct entries, in a set so that two listings compare equal whatever
// order the directory returns them in.
std::set<std::string> FilesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

class AlterRig {
 public:
  // Builds the table in two steps: a first cursor creates it and is destroyed, then a second one
  // appends the four items and deletes the third. The private folder is set before the database is
  // opened and before any Alter needs it for a work table. With in_memory the same steps run
  // against the in-memory database, and nothing is put in the tables folder.
  explicit AlterRig(bool in_memory = false) : in_memory_(in_memory) {
    engine.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
    session = &engine.StartSession();
    session->SetPrivateDirectory(private_folder.path());
    database = in_memory ? &session->OpenDatabase("Memory", "", false)
                         : &session->OpenDatabase("shop", tables.path(), false);
    TZODAVECursor& creator = TZODAVECursor::Create(*database);
    creator.SetTableName("items");
    creator.SetExclusive(true);
    std::vector<TZODAVEFieldDefinition> fields = BaseFields();
    TZODAVEIndexDefinitions indexes = BaseIndexes();
    // The last argument is leave_open: false closes the table after creation, so that Open can
    // take it exclusively with a cursor of its own.
    creator.CreateTable(0, 1, 0, false, "", "", 1024, 512, 0, nullptr, {}, {}, false, fields, 1, indexes, false);
    creator.Destroy();
    TZODAVECursor& cursor = Open();
    for (const AlterTableItem& item : kAlterTableItems) Append(cursor, item);
    // Reading by the primary index gives the records in ID order, so the loop below meets ID 3
    // third.
    cursor.SetIndexPos(kPrimaryIndexPos);
    std::vector<uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()), 0);
    cursor.SetToBegin();
    // GetNextRecord returns 0 as long as it delivered a record; any other result ends the walk.
    while (cursor.GetNextRecord(record.data()) == 0) {
      if (Int(cursor, record, kAlterTableID) == 3) {
        // The delete leaves slot 3 free between two live slots. A full restructure can then be
        // seen to pack the records: the one with RecordID 4 moves from slot 4 to slot 3.
        cursor.DeleteRecord(record.data());
        break;
      }
    }
    cursor.CloseCursor();
    cursor.Destroy();
  }
  // The database is closed before the session it belongs to. This body runs before the members are
  // destroyed, so both are closed while their folders still exist.
  ~AlterRig() {
    session->CloseDatabase(*database);
    engine.CloseSession(*session);
  }
  AlterRig(const AlterRig&) = delete;
  AlterRig& operator=(const AlterRig&) = delete;

  // An exclusive cursor on the table, open.
  TZODAVECursor& Open() {
    // The name and the exclusive flag are set before OpenCursor. The caller owns the result and
    // has to close and destroy it; AlterTable and later calls of Open ask for exclusive use of the
    // same table.
    TZODAVECursor& cursor = TZODAVECursor::Create(*database);
    cursor.SetTableName("items");
    cursor.SetExclusive(true);
    cursor.OpenCursor();
    return cursor;
  }

  // Alters the table with `structure`, recording the questions and answering as `answers` says.
  std::vector<Question> Alter(Structure& structure, const Answers& answers = {}) {
    std::vector<Question> questions;
    // This cursor is deliberately left closed: AlterTable refuses an open cursor as well as a
    // shared one (see RefusedChecksTouchNothing).
    TZODAVECursor& cursor = TZODAVECursor::Create(*database);
    cursor.SetTableName("items");
    cursor.SetExclusive(true);
    cursor.OnDataLost = [&](uint8_t cause, std::string_view context, bool& go_on, bool& stop_asking) {
      questions.push_back({cause, std::string(context)});
      // The question has just been added, so n counts from 1 and matches the numbering in Answers.
      // Because the tests below use >=, an answer once given holds for later questions too; go_on
      // and stop_asking otherwise keep the values they came in with.
      const int n = static_cast<int>(questions.size());
      if (answers.stop_at != 0 && n >= answers.stop_at) stop_asking = true;
      if (answers.refuse_at != 0 && n >= answers.refuse_at) go_on = false;
    };
    // The list belongs to the rig and is not cleared between calls, so its order means something
    // only after a single Alter.
    cursor.OnProgress = [&](uint16_t percent) { progress.push_back(percent); };
    try {
      cursor.AlterTable(0, 1, 0, structure.encrypted, structure.password, "", 1024, 512, structure.last_auto_inc_id,
                        nullptr, {}, {}, structure.fields, structure.number_of_indexes, structure.indexes,
                        structure.suppress_backups, false, false);
    } catch (...) {
      // Destroyed here as well as on the normal path, so a failing AlterTable leaves no cursor
      // behind on the table before the error travels on.
      cursor.Destroy();
      throw;
    }
    cursor.Destroy();
    return questions;
  }

  // The records in ByID order, and the table's LastAutoIncID.
  Dump Records(int32_t* last_auto_inc_id = nullptr) {
    // Opens the table afresh, so the dump shows what is stored in the files and not the state of
    // the cursor that altered them. It fails with the engine's error if the table cannot be
    // opened, which the encryption test relies on.
    TZODAVECursor& cursor = Open();
    Dump dump;
    std::vector<uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()), 0);
    cursor.SetIndexPos(kPrimaryIndexPos);
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0) {
      std::map<std::string, std::string> values;
      // Physical positions include hidden fields, which is how Secret gets into the dump.
      for (uint16_t pos = 1; pos <= cursor.PhysicalFieldCount(); ++pos) {
        const TZODAVEFieldDefinition& field = cursor.GetPhysicalFieldDefinitionByPos(pos);
        values[field.FieldName] = Value(cursor, record, pos);
      }
      // The "#" keeps this entry apart from the table's own fields, none of which has such a name.
      // Comparing two dumps therefore compares RecordIDs too.
      values["#RecordID"] = std::to_string(TZODAVECursor::GetRecordID(record.data()));
      dump.push_back(std::move(values));
    }
    if (last_auto_inc_id != nullptr) *last_auto_inc_id = cursor.LastAutoIncID();
    cursor.CloseCursor();
    cursor.Destroy();
    return dump;
  }

  std::string Path(std::string_view name) const { return FileOf(tables, name); }
  // The names come back in the fixed order data, index, BLOB, so callers can compare with a plain
  // list.
  std::vector<std::string> Backups() const {
    std::vector<std::string> found;
    for (const char* name : {"items.dbk", "items.ibk", "items.bbk"}) {
      if (Exists(name)) found.push_back(name);
    }
    return found;
  }
  bool Exists(std::string_view name) const {
    // The file object takes a non-const engine, while this method is const so that Backups can be
    // too.
    TZODAVEEngineFile file(const_cast<TZODAVEEngineManager&>(engine));
    // An in-memory file is known by its name alone; a file on disk needs the folder in front.
    file.SetFileName(in_memory_ ? std::string(name) : Path(name));
    file.SetInMemory(in_memory_);
    return file.Exists();
  }

  TZODAVEPosixOSLayer posix;
  // Built from posix, so posix has to be declared first; it is then also destroyed after the
  // engine.
  TZODAVEEngineManager engine{posix};
  test_support::TempDir tables{"orvelle-alter-tables"};
  test_support::TempDir private_folder{"orvelle-alter-private"};
  // Both are pointers to objects handed out by the engine and the session. They are given back
  // through CloseDatabase and CloseSession, not deleted.
  TZODAVESessionManager* session = nullptr;
  TZODAVEDatabaseManager* database = nullptr;
  std::vector<uint16_t> progress;

 private:
  // Ignores the null flag, which is fine for ID because Append sets it in every record.
  static int32_t Int(TZODAVECursor& cursor, std::vector<uint8_t>& record, uint16_t pos) {
    bool is_blank = false;
    uint8_t bytes[8]{};
    cursor.GetPhysicalField(pos, record.data(), is_blank, bytes);
    return GetLittleEndian<int32_t>(bytes);
  }

  static std::string Value(TZODAVECursor& cursor, std::vector<uint8_t>& record, uint16_t pos) {
    const TZODAVEFieldDefinition& field = cursor.GetPhysicalFieldDefinitionByPos(pos);
    // The extra zero bytes guarantee that a text filling its whole DataSize still ends within the
    // buffer.
    std::vector<uint8_t> bytes(static_cast<std::size_t>(field.DataSize) + 8, 0);
    bool is_blank = false;
    cursor.GetPhysicalField(pos, record.data(), is_blank, bytes.data());
    // Decided before the type is looked at, so a null BLOB is never opened. No test value is the
    // text "-", so the mark is unambiguous.
    if (is_blank) return "-";
    switch (field.DataType) {
      case kDataTypeString:
        // Stops at the first zero byte, so the padding of a shorter text is not part of the value.
        return reinterpret_cast<const char*>(bytes.data());
      case kDataTypeInteger:
        return std::to_string(GetLittleEndian<int32_t>(bytes.data()));
      case kDataTypeBlob: {
        // OpenBlob returns the value's length, which sizes the buffer. The BLOB has to be opened
        // before GetBlob and is freed again before the next field is read.
        const int32_t size = cursor.OpenBlob(pos, record.data(), kBlobOpenRead, /*use_physical_fields=*/true,
                                             /*system_blob=*/false);
        // Built with an explicit length, so zero bytes inside the value survive: the integer 7
        // turned into a BLOB comes back as four bytes, three of them zero.
        std::string value(static_cast<std::size_t>(size), '\0');
        cursor.GetBlob(pos, record.data(), 0, reinterpret_cast<uint8_t*>(value.data()), size, true);
        cursor.FreeBlob(pos, record.data(), true, false);
        return value;
      }
      default:
        return "?";
    }
  }

  static void PutInt(TZODAVECursor& cursor, std::vector<uint8_t>& record, uint16_t pos, int32_t value) {
    uint8_t bytes[4];
    PutLittleEndian<int32_t>(bytes, value);
    cursor.PutPhysicalField(pos, record.data(), bytes);
  }
  static void PutText(TZODAVECursor& cursor, std::vector<uint8_t>& record, uint16_t pos, const std::string& text) {
    // The text has to be shorter than 64 bytes and to fit its field; the longest here, with its
    // two-byte first letter, takes 12. The zeros after it serve as its terminator.
    std::vector<uint8_t> bytes(64, 0);
    std::memcpy(bytes.data(), text.data(), text.size());
    cursor.PutPhysicalField(pos, record.data(), bytes.data());
  }
  // Leaves the BLOB open with its new contents. Append frees it, and only after the record has
  // been written.
  static void PutBlob(TZODAVECursor& cursor, std::vector<uint8_t>& record, uint16_t pos, const std::string& bytes) {
    cursor.OpenBlob(pos, record.data(), kBlobOpenReadWrite, /*use_physical_fields=*/true, /*system_blob=*/false);
    cursor.PutBlob(pos, record.data(), 0, reinterpret_cast<const uint8_t*>(bytes.data()),
                   static_cast<int32_t>(bytes.size()), true);
  }

  // The order matters: the BLOB values are put while the record is being built, AppendRecord then
  // stores the record with them, and FreeAllBlobs releases what PutBlob left open.
  static void Append(TZODAVECursor& cursor, const AlterTableItem& item) {
    std::vector<uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()), 0);
    cursor.InitRecord(record.data());
    PutInt(cursor, record, kAlterTableID, item.id);
    PutText(cursor, record, kAlterTableName, item.name);
    PutText(cursor, record, kAlterTableCode, item.code);
    PutInt(cursor, record, kCount, item.count);
    PutInt(cursor, record, kSecret, item.secret);
    if (item.memo) PutBlob(cursor, record, kMemo, *item.memo);
    if (item.pic) PutBlob(cursor, record, kPic, *item.pic);
    cursor.AppendRecord(record.data());
    cursor.FreeAllBlobs(/*force_free=*/true, /*no_remote_call=*/true);
  }

  bool in_memory_;
};

// An index rebuild in place is a third way, covered by the index rebuild tests. No row here takes
// it.
enum class Way { kDefinitionUpdate, kFullRestructure };

// Looks the field up by its present name, so once a row has renamed it the old name throws. The
// reference points into s.fields and must not be used after a field is added or removed. Throwing
// on an unknown name keeps a misspelt row from testing nothing.
TZODAVEFieldDefinition& FieldNamed(Structure& s, std::string_view name) {
  for (TZODAVEFieldDefinition& field : s.fields) {
    if (field.FieldName == name) return field;
  }
  throw std::runtime_error("no field " + std::string(name));
}
// The fields after it move up one position but keep their field numbers, so their values still
// find them. Count is number 4, for example; without it Memo is fourth but remains number 5.
void DropField(Structure& s, std::string_view name) {
  std::erase_if(s.fields, [&](const TZODAVEFieldDefinition& f) { return f.FieldName == name; });
}
// The field becomes a VARCHAR(length).
void MakeString(Structure& s, std::string_view name, uint16_t length) {
  TZODAVEFieldDefinition& field = FieldNamed(s, name);
  field.DataType = kDataTypeString;
  // The memo or graphic subtype belongs to the BLOB type and would make no sense on a string.
  field.SubType = kSubTypeNone;
  field.Length = length;
}
// A new field Extra (number 99, none of the stored ones) with the default 5, under a new unique index ByExtra:
// every record after the first violates it.
void AddUniqueExtra(Structure& s) {
  TZODAVEFieldDefinition extra = Field(99, "Extra", kDataTypeInteger);
  // Defaults are given as text whatever the field's type. The three live records all receive 5:
  // the first takes the key, and the second and third each raise a question.
  extra.Default = "5";
  s.fields.push_back(extra);
  s.indexes[2] = Index("ByExtra", {99}, /*unique=*/true);
  // Without the higher count, position 2 would lie outside the secondary indexes passed to
  // AlterTable.
  s.number_of_indexes = 2;
}

// The causes as the handler receives them. A key violation or a failed validity check costs the
// whole record; a deletion or a failed conversion costs one field's value and the record stays.
constexpr uint8_t kKeyViolation = 1;
constexpr uint8_t kValidityCheckFail = 2;
constexpr uint8_t kFieldDeletion = 3;
constexpr uint8_t kFieldConversion = 4;

// Each row gets a new rig, changes one thing and is then checked from outside: questions, file
// identity, backups, leftovers, records and LastAutoIncID. The rows come in pairs where a small
// difference switches the way, such as Seq losing its autoincrement with or without a change of
// Required.
TEST(AlterTable, EachChangeTakesItsWayAndAsksItsQuestions) {
  struct Row {
    const char* name;
    std::function<void(Structure&)> change;
    Answers answers;
    Way way;
    std::vector<Question> questions;
    // May be empty; the rows about LastAutoIncID have nothing to check in the records.
    std::function<void(const Dump&)> check;  // The records afterwards.
    // Follows the highest value in an autoincrement field. Making Count autoincrement raises it
    // from 4 to 10, the largest live Count. Dropping records does not lower it: the row that keeps
    // only record 1 still ends at 4.
    int32_t last_auto_inc_id;                // The table's LastAutoIncID afterwards (the records' Seq: 1, 2, 4).
    std::string record_ids = "1 2 4";        // The RecordIDs of the records afterwards, in ID order.
  };
  const auto column = [](const Dump& dump, const std::string& field) {
    std::vector<std::string> values;
    for (const auto& record : dump) values.push_back(record.count(field) != 0 ? record.at(field) : "<none>");
    return values;
  };
  using Strings = std::vector<std::string>;
  const Row rows[] = {
      {"renaming a field and changing a description",
       [](Structure& s) {
         FieldNamed(s, "Name").FieldName = "Title";
         FieldNamed(s, "Count").Description = "Anzahl";
       },
       {}, Way::kDefinitionUpdate, {},
       [&](const Dump& d) {
         EXPECT_EQ(column(d, "Title"), (Strings{"\xC3\x84pfelkuchen", "abcd\xC3\xA9" "f", "Birne"}));
         EXPECT_EQ(column(d, "Name"), (Strings{"<none>", "<none>", "<none>"}));
         // A definition update leaves the stored records alone, so hidden values survive it. A
         // full restructure loses them, as the row with the new field order shows.
         EXPECT_EQ(column(d, "Secret"), (Strings{"41", "42", "44"}));
       },
       4},
      {"integer to autoincrement",
       [](Structure& s) { FieldNamed(s, "Count").SubType = kSubTypeAutoInc; },
       {}, Way::kFullRestructure, {},
       [&](const Dump& d) { EXPECT_EQ(column(d, "Count"), (Strings{"7", "8", "10"})); },
       10},
      {"autoincrement to integer: the other attributes equal",
       [](Structure& s) { FieldNamed(s, "Seq").SubType = kSubTypeNone; },
       {}, Way::kDefinitionUpdate, {},
       [&](const Dump& d) { EXPECT_EQ(column(d, "Seq"), (Strings{"1", "2", "4"})); },
       4},
      {"autoincrement to integer: Required differs",
       [](Structure& s) {
         FieldNamed(s, "Seq").SubType = kSubTypeNone;
         FieldNamed(s, "Seq").Required = true;
       },
       {}, Way::kFullRestructure, {},
       [&](const Dump& d) { EXPECT_EQ(column(d, "Seq"), (Strings{"1", "2", "4"})); },
       4},
      {"string 20 to 5 is cut at a character boundary, unasked",
       [](Structure& s) { FieldNamed(s, "Name").Length = 5; },
       {}, Way::kFullRestructure, {},
       [&](const Dump& d) {
         // The limit is 5 bytes, not 5 characters. The first name keeps its two-byte letter and
         // three more. In the second, the two-byte character would take bytes 5 and 6, so the cut
         // falls back to 4 bytes. "Birne" fits exactly.
         EXPECT_EQ(column(d, "Name"), (Strings{"\xC3\x84pfe", "abcd", "Birne"}));
         EXPECT_EQ(column(d, "Code"), (Strings{"12", "abc", "-5"}));
       },
       4},
      {"text that is not a number to integer",
       [](Structure& s) {
         FieldNamed(s, "Code").DataType = kDataTypeInteger;
         FieldNamed(s, "Code").Length = 0;
       },
       {}, Way::kFullRestructure, {{kFieldConversion, "Code"}},
       [&](const Dump& d) {
         // The value that cannot be converted becomes null after one question, and its record is
         // kept.
         EXPECT_EQ(column(d, "Code"), (Strings{"12", "-", "-5"}));
         EXPECT_EQ(column(d, "Name"), (Strings{"\xC3\x84pfelkuchen", "abcd\xC3\xA9" "f", "Birne"}));
       },
       4},
      {"a dropped field is asked about per record until StopAsking",
       [](Structure& s) { DropField(s, "Count"); },
       {.stop_at = 2}, Way::kFullRestructure, {{kFieldDeletion, "Count"}, {kFieldDeletion, "Count"}},
       [&](const Dump& d) {
         // Three records lose a value but just two questions come: the second answer sets
         // StopAsking, and the third record passes silently. The field is gone from all of them.
         EXPECT_EQ(column(d, "Count"), (Strings{"<none>", "<none>", "<none>"}));
         EXPECT_EQ(column(d, "Seq"), (Strings{"1", "2", "4"}));
       },
       4},
      {"a dropped hidden field is not asked about",
       [](Structure& s) { DropField(s, "Secret"); },
       {}, Way::kFullRestructure, {},
       [&](const Dump& d) {
         EXPECT_EQ(column(d, "Secret"), (Strings{"<none>", "<none>", "<none>"}));
         EXPECT_EQ(column(d, "Count"), (Strings{"7", "8", "10"}));
       },
       4},
      {"memo to string keeps 512 bytes, cut at a character boundary",
       [](Structure& s) { MakeString(s, "Memo", 512); },
       {}, Way::kFullRestructure, {},
       [&](const Dump& d) {
         EXPECT_EQ(column(d, "Memo"), (Strings{std::string(511, 'a'), "short memo", std::string(512, 'm')}));
       },
       4},
      {"graphic to string is asked about for each picture",
       [](Structure& s) { MakeString(s, "Pic", 20); },
       {}, Way::kFullRestructure, {{kFieldConversion, "Pic"}},
       [&](const Dump& d) {
         // Two of the three live records have no picture. A null loses nothing and is not asked
         // about, so there is one question.
         EXPECT_EQ(column(d, "Pic"), (Strings{"-", "-", "-"}));
         EXPECT_EQ(column(d, "Memo"), (Strings{kStraddlingMemo, "short memo", kLongMemo}));
       },
       4},
      {"a string and an integer into BLOBs: the text up to its end, the integer's four bytes",
       [](Structure& s) {
         // The definition is replaced as a whole, which also clears the old length of 20. It keeps
         // the field number, and that is what ties the new field to the stored values.
         FieldNamed(s, "Code") = Field(kAlterTableCode, "Code", kDataTypeBlob, 0, kSubTypeMemo);
         FieldNamed(s, "Count") = Field(kCount, "Count", kDataTypeBlob, 0, kSubTypeGraphic);
       },
       {}, Way::kFullRestructure, {},
       [&](const Dump& d) {
         EXPECT_EQ(column(d, "Code"), (Strings{"12", "abc", "-5"}));
         // Builds the little-endian image of a small integer: 7 becomes the bytes 07 00 00 00. The
         // explicit counts keep the zeros in the string.
         const auto le = [](char low) { return std::string(1, low) + std::string(3, '\0'); };
         EXPECT_EQ(column(d, "Count"), (Strings{le(7), le(8), le(10)}));
       },
       4},
      {"a memo compressed from now on: every value copied whole",
       [](Structure& s) { FieldNamed(s, "Memo").Compression = 6; },
       {}, Way::kFullRestructure, {},
       [&](const Dump& d) {
         EXPECT_EQ(column(d, "Memo"), (Strings{kStraddlingMemo, "short memo", kLongMemo}));
         EXPECT_EQ(column(d, "Pic"), (Strings{kPicture, "-", "-"}));
       },
       4},
      {"fields in a new order keep their values",
       [](Structure& s) { std::swap(s.fields[kAlterTableName - 1], s.fields[kAlterTableCode - 1]); },
       {}, Way::kFullRestructure, {},
       [&](const Dump& d) {
         EXPECT_EQ(column(d, "Name"), (Strings{"\xC3\x84pfelkuchen", "abcd\xC3\xA9" "f", "Birne"}));
         EXPECT_EQ(column(d, "Code"), (Strings{"12", "abc", "-5"}));
         EXPECT_EQ(column(d, "Memo"), (Strings{kStraddlingMemo, "short memo", kLongMemo}));
         EXPECT_EQ(column(d, "Pic"), (Strings{kPicture, "-", "-"}));
         // A hidden field's values are not carried over.
         EXPECT_EQ(column(d, "Secret"), (Strings{"-", "-", "-"}));
       },
       4},
      {"a new field with a default under a new unique index: the key violation is asked, the record dropped",
       AddUniqueExtra,
       {}, Way::kFullRestructure, {{kKeyViolation, "ByExtra"}, {kKeyViolation, "ByExtra"}},
       [&](const Dump& d) { EXPECT_EQ(column(d, "Extra"), (Strings{"5"})); },
       4, "1"},
      {"a minimum a value breaks: the validity question, the record dropped",
       [](Structure& s) { FieldNamed(s, "Count").Minimum = "8"; },
       {}, Way::kFullRestructure, {{kValidityCheckFail, "Count"}},
       [&](const Dump& d) { EXPECT_EQ(column(d, "Count"), (Strings{"8", "10"})); },
       4, "2 4"},
      {"LastAutoIncID of a full restructure: the reached value above a lower one",
       [](Structure& s) {
         // The shorter Name is there to force the full restructure. The live records' Seq values
         // reach 4, so the requested 2 gives way to 4; in the next row the requested 100 is above
         // 4 and is stored.
         FieldNamed(s, "Name").Length = 10;
         s.last_auto_inc_id = 2;
       },
       {}, Way::kFullRestructure, {}, nullptr, 4},
      {"LastAutoIncID of a full restructure: a higher value",
       [](Structure& s) {
         FieldNamed(s, "Name").Length = 10;
         s.last_auto_inc_id = 100;
       },
       {}, Way::kFullRestructure, {}, nullptr, 100},
      {"LastAutoIncID of a definition update: stored even when lower",
       [](Structure& s) { s.last_auto_inc_id = 2; },
       {}, Way::kDefinitionUpdate, {}, nullptr, 2},
      {"LastAutoIncID of a definition update: a higher value",
       [](Structure& s) { s.last_auto_inc_id = 50; },
       {}, Way::kDefinitionUpdate, {}, nullptr, 50},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    AlterRig rig;
    // Taken after the rig has finished building the table and before Alter, so a difference can
    // come from the alteration alone.
    const ino_t data_before = InodeOf(rig.Path("items.dat"));
    Structure structure;
    row.change(structure);
    const std::vector<Question> questions = rig.Alter(structure, row.answers);
    EXPECT_EQ(questions, row.questions);
    // The way: a full restructure replaces the data file and keeps the old files as backups; a definition update
    // writes into the same file and makes none. No row rebuilds an index in place.
    const bool full = row.way == Way::kFullRestructure;
    EXPECT_EQ(InodeOf(rig.Path("items.dat")) != data_before, full);
    EXPECT_EQ(rig.Backups(), full ? (std::vector<std::string>{"items.dbk", "items.ibk", "items.bbk"})
                                  : std::vector<std::string>{});
    for (int32_t pos = 0; pos < kIndexPositions; ++pos) EXPECT_FALSE(structure.indexes[pos].IndexChanged) << pos;
    // Nothing is left of the work table (the private database's lock file stays while the session lasts).
    for (const std::string& name : FilesIn(rig.private_folder.path())) {
      if (name != TZODAVEEngineManager::kDefaultLockFileName) ADD_FAILURE() << name;
    }
    // The files are judged first and the table opened afterwards, so nothing Records does can
    // affect the checks on inode, backups and leftovers.
    int32_t last_auto_inc_id = 0;
    const Dump dump = rig.Records(&last_auto_inc_id);
    // Every record kept keeps its RecordID.
    std::string ids;
    for (const auto& record : dump) ids += (ids.empty() ? "" : " ") + record.at("#RecordID");
    EXPECT_EQ(ids, row.record_ids);
    if (row.check) row.check(dump);
    EXPECT_EQ(last_auto_inc_id, row.last_auto_inc_id);
  }
}

// Refuses the first question of each cause and expects the operation to leave no trace: the same
// bytes, the same set of files with no backup among them, and an empty work folder.
TEST(AlterTable, AFalseContinueLeavesEveryFileByteForByte) {
  struct Row {
    const char* name;
    std::function<void(Structure&)> change;
    Question refused;  // The question answered with Continue false.
  };
  const Row rows[] = {
      {"a dropped field", [](Structure& s) { DropField(s, "Count"); }, {kFieldDeletion, "Count"}},
      {"a picture into a string",
       [](Structure& s) { MakeString(s, "Pic", 20); },
       {kFieldConversion, "Pic"}},
      {"a key violation",
       AddUniqueExtra,
       {kKeyViolation, "ByExtra"}},
      {"a failed validity check", [](Structure& s) { FieldNamed(s, "Count").Minimum = "9"; },
       {kValidityCheckFail, "Count"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    AlterRig rig;
    const std::set<std::string> files_before = FilesIn(rig.tables.path());
    std::map<std::string, std::string> before;
    for (const char* name : {"items.dat", "items.idx", "items.blb"}) {
      // The bytes are read before Records opens the table, so the later comparison also requires
      // that opening and reading it changed nothing.
      before[name] = test_support::ReadFileBytes(rig.Path(name));
    }
    const Dump records_before = rig.Records();
    Structure structure;
    row.change(structure);
    // A list of exactly one question shows that the operation ended at the refusal, although later
    // records would have raised the same question again in some rows.
    EXPECT_EQ(rig.Alter(structure, {.refuse_at = 1}), std::vector<Question>{row.refused});
    // Compared inside EXPECT_TRUE so that a mismatch prints the file's name and not the binary
    // contents of both files.
    for (const auto& [name, bytes] : before) EXPECT_TRUE(test_support::ReadFileBytes(rig.Path(name)) == bytes) << name;
    EXPECT_EQ(FilesIn(rig.tables.path()), files_before);
    for (const std::string& name : FilesIn(rig.private_folder.path())) {
      if (name != TZODAVEEngineManager::kDefaultLockFileName) ADD_FAILURE() << name;
    }
    EXPECT_EQ(rig.Records(), records_before);
  }
}

TEST(AlterTable, NoBackupsWithSuppressBackupsOrInMemory) {
  struct Row {
    const char* name;
    bool in_memory;
    bool suppress_backups;
    std::vector<std::string> backups;
    // The work table then shares the folder with the table itself, so the folder listing below
    // also proves that it was removed.
    bool temp_tables_in_database = false;  // The work table lies beside the table instead of the private folder.
  };
  const Row rows[] = {{"on disk", false, false, {"items.dbk", "items.ibk", "items.bbk"}},
                      {"on disk, SuppressBackups", false, true, {}},
                      {"on disk, the work table beside it", false, false,
                       {"items.dbk", "items.ibk", "items.bbk"}, true},
                      {"in memory", true, false, {}},
                      {"in memory, SuppressBackups", true, true, {}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    AlterRig rig(row.in_memory);
    // Set after the rig has created the table; it matters for the Alter call, which makes the work
    // table.
    rig.engine.Settings().TempTablesInDatabase = row.temp_tables_in_database;
    const std::set<std::string> files_before = row.in_memory ? std::set<std::string>{} : FilesIn(rig.tables.path());
    Structure structure;
    // Any change that needs a full restructure would do, since a definition update makes no
    // backups in the first place.
    FieldNamed(structure, "Name").Length = 5;
    structure.suppress_backups = row.suppress_backups;
    EXPECT_TRUE(rig.Alter(structure).empty());
    EXPECT_TRUE(rig.Exists("items.dat") && rig.Exists("items.idx") && rig.Exists("items.blb"));
    EXPECT_EQ(rig.Backups(), row.backups);
    if (!row.in_memory) {
      // The table's files, their backups, and nothing of the work table.
      std::set<std::string> expected = files_before;
      // The expected listing is the old one plus the row's backups, so a file left over under an
      // unexpected name fails the test as much as a missing backup.
      expected.insert(row.backups.begin(), row.backups.end());
      EXPECT_EQ(FilesIn(rig.tables.path()), expected);
    }
    const Dump dump = rig.Records();
    ASSERT_EQ(dump.size(), 3u);
    EXPECT_EQ(dump[0].at("Name"), "\xC3\x84pfe");
    // Index 2 is the record with ID 4, because ID 3 was deleted when the rig was built. Its memo
    // of 600 bytes has to come through the work table unshortened.
    EXPECT_EQ(dump[2].at("Memo"), kLongMemo);
  }
}

// The files of a full restructure that moves the full-text indexed field Name from position 2 to 3, read by the
// independent readers: stored fields numbered by position with fresh offsets, key fields of the secondary and the
// full-text index mapped to the new position, the records packed into slots 1 to 3 with their RecordIDs and values,
// the header counters, and every full-text key naming position 3 in its bytes 1 and 2.
TEST(AlterTable, RewrittenFilesReadBackIndependently) {
  AlterRig rig;
  Structure structure;
  // Name moves from position 2 to 3 and Code takes its place, while both keep their old field
  // numbers in the request. The files should show the new positions as numbers.
  std::swap(structure.fields[kAlterTableName - 1], structure.fields[kAlterTableCode - 1]);
  EXPECT_TRUE(rig.Alter(structure).empty());
  // Progress rises with the record slots (the deleted one included) and ends with 100, reported once.
  ASSERT_FALSE(rig.progress.empty());
  EXPECT_EQ(rig.progress.back(), 100);
  // Searches for a neighbouring pair that does not rise. Finding none means strictly rising
  // values, so 100 can occur just once, at the end.
  EXPECT_TRUE(std::adjacent_find(rig.progress.begin(), rig.progress.end(),
                                 [](uint16_t a, uint16_t b) { return a >= b; }) == rig.progress.end());
  // The script computes the layout itself. Field offsets start at 25, after the record header, and
  // each field takes its DataSize plus one flag byte. Records start after 512 bytes of header and
  // 768 per field, here 512 + 8 * 768 = 6656. NextEndingRecord 4 and NextFreeRecord 0 together say
  // that the three slots are full and packed.
  const test_support::PythonResult result = engine_testing::RunIndexWalk(R"(import struct
import tablefiles
data = tablefiles.read_data_file(sys.argv[2])
index = tablefiles.read_index_file(sys.argv[3])
h, fields = data["header"], data["fields"]
assert [(f["FieldNum"], f["FieldName"]) for f in fields] == [
    (1, "ID"), (2, "Code"), (3, "Name"), (4, "Count"), (5, "Memo"), (6, "Pic"), (7, "Secret"), (8, "Seq")], fields
assert fields[6]["Hidden"] and fields[7]["SubType"] == 29, fields
offset = 25
for f in fields:
    assert f["Offset"] == offset and f["DataSize"] == tablefiles.data_size(f), (f, offset)
    offset += f["DataSize"] + 1
assert h["RecordLength"] == tablefiles.record_length(fields), h
assert (h["RecordCount"], h["NextEndingRecord"], h["NextFreeRecord"]) == (3, 4, 0), h
assert (h["LastRecordID"], h["LastAutoIncID"], h["FieldCount"], h["BlobFieldCount"]) == (4, 4, 8, 2), h
ix = index["indexes"]
assert tablefiles.key_fields(ix[0]) == [1] and tablefiles.key_fields(ix[1]) == [3], ix[:2]
assert ix[1]["IndexName"] == "ByName" and tablefiles.key_fields(ix[31]) == [3], ix[31]
with open(sys.argv[2], "rb") as f:
    raw = f.read()
start = 512 + 768 * h["FieldCount"]
def text(record, field):
    at = field["Offset"]
    if record[at] == 0:
        return None
    value = record[at + 1:at + 1 + field["DataSize"]]
    return value[:value.index(b"\0")].decode()
for slot in range(1, 4):
    record = raw[start + (slot - 1) * h["RecordLength"]:start + slot * h["RecordLength"]]
    status, _, record_id = struct.unpack_from("<Bii", record, 0)
    (number,) = struct.unpack_from("<i", record, fields[0]["Offset"] + 1)
    print(slot, status, record_id, number, text(record, fields[1]), text(record, fields[2]))
walked = idxwalk.walk_table(sys.argv[2], sys.argv[3])
for key, number in walked["indexes"]["31"]:
    key = bytes.fromhex(key)
    print("text", (key[1] << 8) | key[2], key[3:64].rstrip(b"\0").decode(), number)
)",
                                                                                rig.Path("items.dat"),
                                                                                rig.Path("items.idx"));
  ASSERT_TRUE(test_support::PythonSucceeded(result)) << result.err;
  // The first three lines give slot, status, RecordID, ID, Code and Name: slot 3 now holds
  // RecordID 4. The text lines give field position, upper-cased word and slot, in byte order, so
  // the word starting with C3 comes last. Splitting the literal before "F" and "f" is necessary,
  // since a hex escape would otherwise swallow that letter as another digit.
  EXPECT_EQ(result.out,
            "1 0 1 1 12 \xC3\x84pfelkuchen\n"
            "2 0 2 2 abc abcd\xC3\xA9" "f\n"
            "3 0 4 4 -5 Birne\n"
            "text 3 ABCD\xC3\x89" "F 2\n"
            "text 3 BIRNE 3\n"
            "text 3 \xC3\x84PFELKUCHEN 1\n");
}

// Encrypts and then decrypts the same table. The first Alter gets a password the session does not
// hold, the second runs while the session holds it, and in both cases the session's passwords have
// to be as they were before the call.
TEST(AlterTable, EncryptingHoldsThePasswordForTheOperationOnly) {
  AlterRig rig;
  Structure structure;
  structure.encrypted = true;
  structure.password = "Geheim 7";
  EXPECT_TRUE(rig.Alter(structure).empty());
  // The password reached the operation through its argument and was needed to write the encrypted
  // files, yet the session must not know it afterwards. The failing Records call below confirms
  // this from the other side.
  EXPECT_FALSE(rig.session->CheckForPassword("Geheim 7"));
  EXPECT_EQ(rig.Backups(), (std::vector<std::string>{"items.dbk", "items.ibk", "items.bbk"}));
  // The table is encrypted now: it opens once the session holds its password.
  EXPECT_THROW(rig.Records(), EZODAVEEngineError);
  // From here on the session can open the encrypted table, both for the dump and for the Alter
  // that takes the encryption off.
  rig.session->AddPassword("Geheim 7");
  const Dump encrypted = rig.Records();
  ASSERT_EQ(encrypted.size(), 3u);
  EXPECT_EQ(encrypted[0].at("Memo"), kStraddlingMemo);
  EXPECT_EQ(encrypted[2].at("Name"), "Birne");
  // And back: a password the session holds stays with it.
  Structure plain;
  // The default Structure has encrypted false, which against the stored table is the one
  // difference.
  EXPECT_TRUE(rig.Alter(plain).empty());
  EXPECT_TRUE(rig.session->CheckForPassword("Geheim 7"));
  // Read by the Python reader, so the answer does not depend on the engine or on the password the
  // session still holds.
  const test_support::PythonResult header = engine_testing::RunIndexWalk(
      "import tablefiles\nprint(tablefiles.read_data_file(sys.argv[2])['header']['Encrypted'])\n",
      rig.Path("items.dat"), rig.Path("items.idx"));
  EXPECT_EQ(header.out, "False\n");
  // Compared with the dump taken after encrypting, not with the original items: the first full
  // restructure already turned the hidden Secret values into nulls.
  EXPECT_EQ(rig.Records(), encrypted);
}

TEST(AlterTable, RefusedChecksTouchNothing) {
  struct Row {
    const char* name;
    // Runs after the cursor has been given its name and exclusive use, so each row spoils one
    // condition of a call that would otherwise be accepted.
    std::function<void(TZODAVECursor&)> prepare;
    uint16_t error;
  };
  const Row rows[] = {
      {"an open cursor", [](TZODAVECursor& c) { c.OpenCursor(); }, ZODAVE_TABLEOPEN},
      {"a shared cursor", [](TZODAVECursor& c) { c.SetExclusive(false); }, ZODAVE_NEEDEXCLACCESS},
      {"a read-only cursor", [](TZODAVECursor& c) { c.SetReadOnly(true); }, ZODAVE_OSEACCES},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    AlterRig rig;
    const std::string data_before = test_support::ReadFileBytes(rig.Path("items.dat"));
    TZODAVECursor& cursor = TZODAVECursor::Create(*rig.database);
    cursor.SetTableName("items");
    cursor.SetExclusive(true);
    row.prepare(cursor);
    Structure structure;
    // A real change, which would replace the data file and leave backups if the check let it pass.
    // Unchanged bytes therefore mean something.
    FieldNamed(structure, "Name").Length = 5;
    try {
      // Called directly because Alter on the rig makes its own well-prepared cursor and could not
      // show these refusals.
      cursor.AlterTable(0, 1, 0, false, "", "", 1024, 512, -1, nullptr, {}, {}, structure.fields, 1,
                        structure.indexes, false, false, false);
      ADD_FAILURE() << "no error";
    } catch (const EZODAVEEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), row.error);
    }
    // Also reached after the expected error, and it disposes of the cursor that the first row left
    // open.
    cursor.Destroy();
    EXPECT_TRUE(test_support::ReadFileBytes(rig.Path("items.dat")) == data_before);
    EXPECT_TRUE(rig.Backups().empty());
  }
}

// -1 keeps the table's present LastAutoIncID, here 30 (above every value the records hold), in both ways.
TEST(AlterTable, MinusOneKeepsThePresentLastAutoIncID) {
  // One rig serves both rows, so their order matters: the second row depends on the structure the
  // first one leaves behind.
  AlterRig rig;
  Structure raise;
  // A definition update stores 30 as given. The Seq values end at 4, so a result of 30 later can
  // only be the kept value and not one derived from the records.
  raise.last_auto_inc_id = 30;
  EXPECT_TRUE(rig.Alter(raise).empty());
  struct Row {
    const char* name;
    std::function<void(Structure&)> change;
    bool full;
  };
  const Row rows[] = {{"full restructure", [](Structure& s) { FieldNamed(s, "Name").Length = 10; }, true},
                      {"definition update (the length as the first row left it)",
                       [](Structure& s) {
                         // The stored length is 10 by now. Leaving the default of 20 would ask for
                         // another full restructure; with 10 the description is the single
                         // difference left.
                         FieldNamed(s, "Name").Length = 10;
                         FieldNamed(s, "Name").Description = "x";
                       },
                       false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Taken anew for each row, because the first row replaces the file and its old inode would
    // make the second row look like a replacement too.
    const ino_t data_before = InodeOf(rig.Path("items.dat"));
    Structure structure;
    row.change(structure);
    EXPECT_TRUE(rig.Alter(structure).empty());
    EXPECT_EQ(InodeOf(rig.Path("items.dat")) != data_before, row.full);
    int32_t last_auto_inc_id = 0;
    EXPECT_EQ(rig.Records(&last_auto_inc_id).size(), 3u);
    EXPECT_EQ(last_auto_inc_id, 30);
  }
}

}  // namespace
}  // namespace orvelle::db
