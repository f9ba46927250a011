// Verifying and repairing a table (RepairTable): a sound table logs only its start and end lines and sends every
// phase; each damage, made in-process through the cursor's storage or by the independent BLOB chain writer
// (db/engine/tests/tools/blobchains.py), gives its exact lines in both modes, the repair fixes it and a verify
// afterwards is clean; a forced index rebuild logs nothing of its own; recovering deleted records brings them back
// with their keys; and verifying never writes, not even when asked to recover deleted records. The indexes a
// rebuild leaves and the chains a repair cuts are checked by the independent walkers (idxwalk.py, blobwalk.py).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <climits>
#include <cstring>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/engine/cursor/blob_buffer.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/blob_walk.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/index_walk.h"
#include "db/engine/cursor/tests/memo_table.h"
#include "db/engine/cursor/tests/record_writer.h"
#include "db/engine/cursor/tests/fruit_table.h"
#include "db/engine/errors/error_codes.h"
#include "db/lib/os/fault_os.h"
#include "db/lib/base/little_endian.h"
#include "platform/rtl/format_settings.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/text_pattern.h"

namespace orvelle::db {
namespace {

using engine_testing::CursorRig;
using engine_testing::EngineErrorOf;
using engine_testing::Field;
using engine_testing::Index;

// The stock table:
//
//   field  name   type                    index
//   1      ID     INTEGER auto-increment  ByID (primary, unique)
//   2      Code   INTEGER                 ByCode (position 1, unique)
//   3      Name   VARCHAR(20)             ByName (position 2, non-unique: its keys end in the RecordID); full text
//   4      Price  INTEGER                 none
//   5      Body   BLOB memo               none
//
// filled with kRecords records appended in order (slot n holds RecordID n and ID n); Body of slot 2 spans three
// BLOB blocks, of slot 5 one, the others are null.
enum : uint16_t { kID = 1, kCode, kName, kPrice, kBody };
// The count has to match kNames, which the fill loop indexes by slot - 1. The next slot, RecordID
// and ID to be handed out are therefore 10, which the tests write as kRecords + 1.
constexpr int32_t kRecords = 9;
constexpr int32_t kBlockSize = 512;
// The bytes of a value that fit into one BLOB block: 512 - 18 = 494. The block counts in the tests
// follow from it: 300 bytes take 1 block, 700 take 2, 1000 take 3 (two hold just 988) and 1500
// take 4 (three hold just 1482).
constexpr int32_t kBlockCapacity = kBlockSize - 18;
const char* const kNames[] = {"apple", "pear", "fig", "kiwi", "plum", "lime", "date", "sloe", "yuzu"};

// An empty result stands for a null Body: MakeStockTable then skips both the BLOB write and the
// release of its buffer.
std::string BodyOf(int32_t slot) {
  if (slot == 2) return std::string(1000, 'b');
  if (slot == 5) return std::string(300, 'e');
  return {};
}

// The value fills the first four bytes of a zeroed eight-byte buffer, low byte first. PutField
// gets the whole buffer as its source, so the bytes behind the value are defined.
void PutInt(TZODAVECursor& cursor, std::vector<uint8_t>& record, uint16_t field, int32_t value) {
  uint8_t bytes[8]{};
  PutLittleEndian<int32_t>(bytes, value);
  cursor.PutField(field, record.data(), bytes);
}

// text_key_count: the count the caller gives for the full-text slot (table creation counts its fields itself).
void MakeStockTable(CursorRig& rig, std::string_view name, uint8_t text_key_count = 1) {
  // One cursor creates the table and a second one fills it. The first is destroyed in between,
  // since both ask for the table exclusively.
  TZODAVECursor& creator = rig.Cursor(name);
  creator.SetExclusive(true);
  std::vector<TZODAVEFieldDefinition> fields{
      Field(kID, "ID", kDataTypeInteger, 0, kSubTypeAutoInc), Field(kCode, "Code", kDataTypeInteger),
      Field(kName, "Name", kDataTypeString, 20), Field(kPrice, "Price", kDataTypeInteger),
      Field(kBody, "Body", kDataTypeBlob, 0, kSubTypeMemo)};
  TZODAVEIndexDefinitions indexes{};
  indexes[0] = Index("ByID", {kID}, /*unique=*/true);
  indexes[1] = Index("ByCode", {kCode}, /*unique=*/true);
  indexes[2] = Index("ByName", {kName});
  // The full-text index has its own fixed place in the array, so it is not part of the 2 passed to
  // CreateTable as the number of secondary indexes.
  indexes[kTextIndexPos] = Index("", {kName});
  indexes[kTextIndexPos].KeyFieldCount = text_key_count;
  creator.CreateTable(0, 1, 0, false, "", "", 1024, kBlockSize, 0, nullptr, {}, {}, false, fields, 2, indexes,
                      false);
  creator.Destroy();
  TZODAVECursor& cursor = rig.Cursor(name);
  cursor.SetExclusive(true);
  cursor.OpenCursor();
  for (int32_t slot = 1; slot <= kRecords; ++slot) {
    std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()), 0);
    cursor.InitRecord(record.data());
    // Codes run from 101 to 109, so the unique ByCode index accepts them all, and a test can name
    // a record's Code from its slot: slot 3 has 103. ID is not set here; the append fills it by
    // auto-increment.
    PutInt(cursor, record, kCode, 100 + slot);
    // Zeroed and longer than any of the names, so the copied characters are followed by a
    // terminator.
    uint8_t name[32]{};
    std::memcpy(name, kNames[slot - 1], std::strlen(kNames[slot - 1]));
    cursor.PutField(kName, record.data(), name);
    PutInt(cursor, record, kPrice, 10 * slot);
    const std::string body = BodyOf(slot);
    // The memo is set before the append, which stores it with the record, and its buffer is
    // released after the append. Releasing it earlier would take the value away before it is
    // written.
    if (!body.empty()) engine_testing::SetBlobBytes(cursor, record, kBody, body);
    cursor.AppendRecord(record.data());
    if (!body.empty()) cursor.FreeBlob(kBody, record.data(), false, false);
  }
  cursor.Destroy();
}

// What one run reported: the result, the log lines (the date and time of the start and end lines cut off) and
// the phases with their percentages in the order sent.
struct RunReport {
  // True when the run had no finding to log. A repair that found damage and fixed it still gives
  // false, so the proof that a repair worked is a true result from the verify after it.
  bool result = false;
  std::vector<std::string> lines;
  // Successive reports of one step share an entry. A step that came back after another one would
  // get a second entry, and a comparison of the phase names would show it.
  std::vector<std::pair<std::string, std::vector<uint16_t>>> phases;
};

// The defaults describe a plain verify, so a test names just the options it changes. The
// initializers are designated ones and have to keep the order of these fields.
struct RunOptions {
  bool verify_only = true;
  bool fix_blob_signatures = false;
  bool force_index_rebuild = false;
  bool recover_deleted_records = false;
};

// The start or end line of a run with the time cut off, e.g. "Verification of table stock started at".
std::string MaskTime(std::string_view line) {
  // Other lines hold neither marker and come back unchanged, so findings are compared in full.
  for (std::string_view marker : {" started at ", " completed at "}) {
    const size_t at = line.find(marker);
    // The marker's last blank is dropped along with the time. In "Verification of table stock
    // started at ..." the marker begins at 27 and is 12 long, so the first 27 + 12 - 1 = 38
    // characters stay, ending in "at".
    if (at != std::string_view::npos) return std::string(line.substr(0, at + marker.size() - 1));
  }
  return std::string(line);
}

// Runs RepairTable on a cursor of its own. The cursor is made exclusive but not opened, because
// RepairTable refuses shared access and a table that is already open. Any other cursor a test
// holds on the table has to be destroyed before this call.
RunReport RunRepair(CursorRig& rig, std::string_view name, const RunOptions& options) {
  RunReport report;
  TZODAVECursor& cursor = rig.Cursor(name);
  cursor.SetExclusive(true);
  // Both handlers write into the local report through references, so they must not outlive this
  // function; the cursor is destroyed before the return.
  cursor.OnLog = [&](std::string_view line) { report.lines.push_back(MaskTime(line)); };
  cursor.OnSteppedProgress = [&](std::string_view step, uint16_t percent) {
    // A new entry begins when the step's text differs from the last one; otherwise the percentage
    // joins the entry already there.
    if (report.phases.empty() || report.phases.back().first != step) report.phases.emplace_back(std::string(step), std::vector<uint16_t>{});
    report.phases.back().second.push_back(percent);
  };
  report.result = cursor.RepairTable(options.verify_only, options.fix_blob_signatures, false, false,
                                     options.force_index_rebuild, options.recover_deleted_records);
  // Whatever the run found, it has to leave the repairing state and close the table it opened.
  // Checking this here covers each test that goes through this helper.
  EXPECT_FALSE(cursor.Repairing());
  EXPECT_FALSE(cursor.IsOpen());
  cursor.Destroy();
  return report;
}

// The start line, the findings, the end line.
std::vector<std::string> Framed(std::string_view name, bool verify_only, std::vector<std::string> findings) {
  // Builds the expected counterpart of RunReport::lines, so the frame lines end in "at", just as
  // MaskTime leaves them. An empty findings list gives the two lines of a sound table.
  const std::string subject = std::string(verify_only ? "Verification of table " : "Repair of table ") +
                              std::string(name);
  findings.insert(findings.begin(), subject + " started at");
  findings.push_back(subject + " completed at");
  return findings;
}

// Keeps the order in which the phases were sent, so a comparison also catches a phase that came
// too early or too late.
std::vector<std::string> PhaseNames(const RunReport& report) {
  std::vector<std::string> names;
  for (const auto& phase : report.phases) names.push_back(phase.first);
  return names;
}

// Every phase's percentages rise and end at 100; the headers phase is exactly 0 then 100.
void ExpectPhasesComplete(const RunReport& report) {
  // A failed ASSERT leaves this helper but not the test that called it; the test goes on with its
  // own checks.
  ASSERT_FALSE(report.phases.empty());
  EXPECT_EQ(report.phases.front().second, (std::vector<uint16_t>{0, 100}));
  for (const auto& [step, percents] : report.phases) {
    SCOPED_TRACE(step);
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);
    // Strictly rising: a percentage sent twice in one phase fails as well as one that falls back.
    // Together with the check of the last value this means that 100 is sent once, at the end.
    for (size_t i = 1; i < percents.size(); ++i) EXPECT_LT(percents[i - 1], percents[i]);
  }
}

// The three files of a table as bytes.
std::vector<std::string> TableFiles(CursorRig& rig, std::string_view name) {
  // The callers take these snapshots while no cursor is open on the table, so two of them can be
  // compared byte for byte. They compare with EXPECT_TRUE and ==, which keeps a failure from
  // printing whole files.
  std::vector<std::string> files;
  for (const char* extension : {".dat", ".idx", ".blb"}) {
    files.push_back(test_support::ReadFileBytes(rig.Path(std::string(name) + extension)));
  }
  return files;
}

// Storage edits on an exclusive cursor that the table's own writes never make.
class RepairTableDamage {
 public:
  // The table is open from construction to destruction. A damage step or check therefore keeps the
  // object in a block, a lambda or a single expression, so that the table is closed again before
  // RunRepair, a file snapshot or a walker follows.
  RepairTableDamage(CursorRig& rig, std::string_view name) : cursor_(rig.Cursor(name)) {
    cursor_.SetExclusive(true);
    cursor_.OpenCursor();
  }
  ~RepairTableDamage() { cursor_.Destroy(); }
  // A copy would refer to the same cursor and destroy it a second time.
  RepairTableDamage(const RepairTableDamage&) = delete;
  RepairTableDamage& operator=(const RepairTableDamage&) = delete;

  TZODAVECursor& Cursor() { return cursor_; }
  std::vector<uint8_t> Read(int32_t slot) {
    std::vector<uint8_t> record(static_cast<size_t>(cursor_.RecordSize()), 0);
    // With kReadDirectionNone the slot itself is wanted, not a neighbour. If the read fails, the
    // check is recorded and the caller gets a record of zero bytes.
    EXPECT_TRUE(cursor_.ReadRecord(slot, false, false, kReadDirectionNone, record.data()));
    return record;
  }
  // The slot takes record's bytes as they are (no hash, no keys).
  void Write(int32_t slot, const std::vector<uint8_t>& record) {
    // GetRecord sets this to the cursor's own record object for the slot. Its bytes are
    // overwritten there and PutRecord takes it back, so the damage goes through the cursor's
    // storage without the steps of a normal update.
    TZODAVERecord* cached = nullptr;
    ASSERT_TRUE(cursor_.GetRecord(slot, false, false, kReadDirectionNone, cached));
    cached->CopyBuffer(record.data());
    cursor_.PutRecord(cached);
  }

 private:
  TZODAVECursor& cursor_;
};

// Writes a damaged chain (blobchains' damage) of `bytes` bytes into a slot's Body, the table closed.
void WriteDamagedChain(CursorRig& rig, std::string_view name, int32_t slot, const char* damage, int32_t bytes) {
  // The script's own arguments begin at argv[2]. The value is a run of bytes that repeats after
  // 251; since 494 is no multiple of 251, the first two blocks of a longer value do not begin
  // alike.
  const test_support::PythonResult r = engine_testing::RunBlobTools(
      "dat, blb, slot, field, damage, size = sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]), "
      "sys.argv[6], int(sys.argv[7])\n"
      "blobchains.write_value(dat, blb, slot, field, bytes(k % 251 for k in range(size)), "
      "None if damage == 'sound' else damage)\n",
      {rig.Path(std::string(name) + ".dat"), rig.Path(std::string(name) + ".blb"), std::to_string(slot),
       std::to_string(kBody), damage, std::to_string(bytes)});
  // On failure the script's error output is shown. As this is a void helper, the test itself
  // continues.
  ASSERT_TRUE(test_support::PythonSucceeded(r)) << r.err << r.problem;
}

// The body of a slot as the independent walker reads it: "<size> <blocks>", or "refused <why>".
std::string WalkedBody(CursorRig& rig, std::string_view name, int32_t slot) {
  // A chain the walker rejects is an answer here and not an error: the script prints it and exits
  // with 0, so a test can assert the refusal. The second number counts the blocks linked in the
  // chain, which can be more than the size needs.
  const test_support::PythonResult r = engine_testing::RunBlobTools(
      "try:\n"
      "    report = blobwalk.walk_table(sys.argv[2], sys.argv[3])\n"
      "except blobwalk.Broken as e:\n"
      "    print('refused', e)\n"
      "    sys.exit(0)\n"
      "field = [r for r in report['records'] if r['number'] == int(sys.argv[4])][0]['fields'][sys.argv[5]]\n"
      "print(field['size'], len(field['chain']))\n",
      {rig.Path(std::string(name) + ".dat"), rig.Path(std::string(name) + ".blb"), std::to_string(slot),
       std::to_string(kBody)});
  EXPECT_TRUE(test_support::PythonSucceeded(r)) << r.err << r.problem;
  // Python's print ends its line with a newline, which has to go before the text can be compared
  // with "988 2" and the like.
  std::string out = r.out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Checks with the independent index walker that every index of the table holds exactly one key for each live
// record slot and the header counts them.
void ExpectIndexesHoldLiveRecords(CursorRig& rig, std::string_view name) {
  // The script collects the live slots from the data file, taking a first byte of 0 as live and
  // NextEndingRecord as the end that is no longer included. It then compares them with the sorted
  // record numbers in each index. Comparing sorted lists finds a missing key, a surplus one and a
  // repeated one alike. With slot 10 deleted, live is 1 to 9 and each index must give just these
  // numbers.
  const test_support::PythonResult r = engine_testing::RunIndexWalk(
      R"(import tablefiles
dat, idx = sys.argv[2], sys.argv[3]
header = tablefiles.read_data_file(dat)["header"]
raw = open(dat, "rb").read()
base = tablefiles.TABLE_HEADER_SIZE + tablefiles.DEFINITION_SIZE * header["FieldCount"]
live = [n for n in range(1, header["NextEndingRecord"]) if raw[base + (n - 1) * header["RecordLength"]] == 0]
walked = idxwalk.walk_table(dat, idx)
count = tablefiles.read_index_file(idx)["header"]["IndexCount"]
for pos in range(count + 1):
    numbers = sorted(number for _, number in walked["indexes"][str(pos)])
    print(pos, "live" if numbers == live else "other %s %s" % (numbers, live))
print("count", "live" if header["RecordCount"] == len(live) else header["RecordCount"])
)",
      rig.Path(std::string(name) + ".dat"), rig.Path(std::string(name) + ".idx"));
  ASSERT_TRUE(test_support::PythonSucceeded(r)) << r.err << r.problem;
  // Positions 0 to 2 are ByID, ByCode and ByName. The full-text index is not among them, so a test
  // that cares about it runs a verify as well.
  EXPECT_EQ(r.out, "0 live\n1 live\n2 live\ncount live\n");
}

// ---------------------------------------------------------------------------------------------------------------

TEST(RepairTable, ASoundTableLogsOnlyItsStartAndEndAndSendsEveryPhase) {
  // The cases share one table and run in this order, so the last verify sees what the repair and
  // the forced rebuild left behind.
  CursorRig rig;
  MakeStockTable(rig, "stock");
  struct Case {
    const char* label;
    RunOptions options;
    std::vector<std::string> phases;
  };
  const Case cases[] = {
      {"verify", {.verify_only = true},
       {"Verifying headers", "Verifying record, index, and BLOB data", "Verifying index data"}},
      {"repair", {.verify_only = false},
       {"Repairing headers", "Repairing record, index, and BLOB data", "Repairing index data"}},
      {"forced rebuild", {.verify_only = false, .force_index_rebuild = true},
       {"Repairing headers", "Repairing record, index, and BLOB data", "Repairing index data",
        "Rebuilding indexes"}},
      {"verify after all", {.verify_only = true},
       {"Verifying headers", "Verifying record, index, and BLOB data", "Verifying index data"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Taken anew for each case, because the repairs in between may write. The comparison below is
    // made for the verifying cases alone.
    const std::vector<std::string> before = TableFiles(rig, "stock");
    const RunReport report = RunRepair(rig, "stock", c.options);
    EXPECT_TRUE(report.result);
    EXPECT_EQ(report.lines, Framed("stock", c.options.verify_only, {}));
    EXPECT_EQ(PhaseNames(report), c.phases);
    ExpectPhasesComplete(report);
    if (c.options.verify_only) {
      EXPECT_TRUE(TableFiles(rig, "stock") == before) << "verifying wrote to the table";
    }
  }
}

// Table creation counts the full-text index's key fields itself: a caller's count of 0 (or a wrong one) once stayed
// in the header, so that every later verify and repair logged "Invalid key field count of 0 for index Sys Text"
// and rebuilt every index.
TEST(RepairTable, ACreatedTableCountsItsFullTextKeyFields) {
  // The index has one key field, so 1 is the right count, 0 is too low and 3 too high. Each count
  // gets a new table, and all of them must end up the same.
  for (const uint8_t given : {uint8_t{0}, uint8_t{1}, uint8_t{3}}) {
    SCOPED_TRACE(static_cast<int>(given));
    CursorRig rig;
    MakeStockTable(rig, "stock", given);
    // Verifying comes first, so it sees the header just as table creation wrote it, before a
    // repair could have mended it.
    for (const bool verify_only : {true, false}) {
      const RunReport report = RunRepair(rig, "stock", {.verify_only = verify_only});
      EXPECT_TRUE(report.result);
      EXPECT_EQ(report.lines, Framed("stock", verify_only, {}));
    }
  }
}

TEST(RepairTable, TheStartAndEndLinesTellTheTimeByTheRuntimesSettings) {
  CursorRig rig;
  MakeStockTable(rig, "stock");
  // These settings belong to the whole process, so they are kept and put back for the tests that
  // follow.
  const rtl::FormatSettings saved = rtl::DefaultFormatSettings();
  rtl::FormatSettings settings = saved;
  // A slash in a date format stands for the date separator, so the lines must show "~" and not
  // "/". The unusual separators make sure that the text comes from these settings and not from a
  // fixed format.
  settings.ShortDateFormat = "yyyy/mm/dd";
  settings.DateSeparator = "~";
  settings.LongTimeFormat = "hh.nn.ss";
  rtl::SetDefaultFormatSettings(settings);
  std::vector<std::string> lines;
  TZODAVECursor& cursor = rig.Cursor("stock");
  cursor.SetExclusive(true);
  // The run does not go through RunRepair, since that helper cuts off the very times this test is
  // about.
  cursor.OnLog = [&](std::string_view line) { lines.emplace_back(line); };
  EXPECT_TRUE(cursor.RepairTable(true, false, false, false, false, false));
  cursor.Destroy();
  // Put back before the first ASSERT, which would leave the test and keep the changed settings for
  // the others.
  rtl::SetDefaultFormatSettings(saved);
  ASSERT_EQ(lines.size(), 2U);
  // The short date and the long time of those settings (a run at midnight shows no time).
  const std::string when = R"(\d{4}~\d\d~\d\d( \d\d\.\d\d\.\d\d)?)";
  EXPECT_TRUE(test_support::MatchesPattern(lines[0], "Verification of table stock started at " + when)) << lines[0];
  EXPECT_TRUE(test_support::MatchesPattern(lines[1], "Verification of table stock completed at " + when))
      << lines[1];
}

// One damage and what is expected of it. The line lists hold the findings alone; the start and end
// lines are added when they are compared. The damage and the check each open and close the table
// on their own.
struct RepairTableDamageCase {
  const char* label;
  std::function<void(CursorRig&, std::string_view)> damage;
  std::vector<std::string> verify_lines;
  std::vector<std::string> repair_lines;
  std::function<void(CursorRig&, std::string_view)> check_repaired;  // May be empty.
};

TEST(RepairTable, EachDamageGivesItsLinesAndIsRepaired) {
  const RepairTableDamageCase cases[] = {
      {"two records with one ID",
       [](CursorRig& rig, std::string_view name) {
         // Slots are walked in order, so slot 2 keeps its RecordID and slot 4 counts as the
         // duplicate. The keys of slot 4 still carry its old RecordID 4, which is why the indexes
         // are reported too.
         RepairTableDamage d(rig, name);
         std::vector<uint8_t> record = d.Read(4);
         TZODAVECursor::PutRecordID(record.data(), 2);
         d.Write(4, record);
       },
       {"Record ID 2 for physical record # 4 is invalid", "Indexes do not match record data and are invalid"},
       {"Record ID 2 for physical record # 4 is invalid, error fixed",
        "Indexes do not match record data and are invalid, starting to fix indexes", "Invalid indexes fixed"},
       [](CursorRig& rig, std::string_view name) {
         // The walker reads the files before the next line opens the table exclusively.
         ExpectIndexesHoldLiveRecords(rig, name);
         RepairTableDamage d(rig, name);
         // The duplicate took the table's next RecordID.
         EXPECT_EQ(TZODAVECursor::GetRecordID(d.Read(4).data()), kRecords + 1);
         EXPECT_EQ(d.Cursor().LastRecordID(), kRecords + 1);
       }},
      {"a unique index holding duplicates",
       [](CursorRig& rig, std::string_view name) {
         // Slot 10 repeats slot 3's Code; its keys go into every index but the full-text one.
         RepairTableDamage d(rig, name);
         // The record has to be sound apart from its repeated Code, or more lines than the
         // expected ones would appear. So it gets the next ID, 10, and a hash calculated after its
         // fields are set.
         engine_testing::RecordWriter writer(d.Cursor());
         std::vector<uint8_t> record = writer.NewRecord();
         PutInt(d.Cursor(), record, kID, kRecords + 1);
         PutInt(d.Cursor(), record, kCode, 103);
         TZODAVECursor::PutRecordHash(record.data(), d.Cursor().CalcRecordHash(record.data()));
         EXPECT_EQ(writer.Write(record), kRecords + 1);
         // Without this the new ID 10 would lie beyond the stored counter of 9 and add a line
         // about the auto-increment value.
         d.Cursor().SetLastAutoIncID(kRecords + 1);
       },
       {"Indexes do not match record data and are invalid"},
       {"Indexes do not match record data and are invalid, starting to fix indexes",
        "Error rebuilding index keys for physical record # 10 (logical record ID of 10), error fixed but physical "
        "record deleted",
        "Invalid indexes fixed", "Invalid total record count of 10, error fixed"},
       [](CursorRig& rig, std::string_view name) {
         {
           // The block closes the table before the walker reads its files. The header first
           // counted ten live records, so verifying had no fault to find with the count; once the
           // rebuild has deleted slot 10, the same 10 is wrong and becomes 9.
           RepairTableDamage d(rig, name);
           EXPECT_EQ(TZODAVECursor::GetRecordStatus(d.Read(kRecords + 1).data()), kRecordDeleted);
           EXPECT_EQ(d.Cursor().TotalRecordCount(), kRecords);
         }
         ExpectIndexesHoldLiveRecords(rig, name);
       }},
      {"data changed behind the checksum",
       [](CursorRig& rig, std::string_view name) {
         RepairTableDamage d(rig, name);
         std::vector<uint8_t> record = d.Read(3);
         // Price was 30 and belongs to no index, so the checksum is the one thing that no longer
         // fits and no index line is expected.
         PutInt(d.Cursor(), record, kPrice, 777);
         d.Write(3, record);
       },
       {"Checksum for physical record # 3 (logical record ID of 3) is invalid and the data is most likely "
        "corrupted"},
       {"Checksum for physical record # 3 (logical record ID of 3) is invalid and the data is most likely "
        "corrupted, error fixed"},
       [](CursorRig& rig, std::string_view name) {
         RepairTableDamage d(rig, name);
         // The data stays; the hash follows it.
         EXPECT_EQ(engine_testing::IntField(d.Cursor(), d.Read(3).data(), kPrice), 777);
       }},
      {"a name without its terminator",
       [](CursorRig& rig, std::string_view name) {
         // Every value byte of Name set, behind the checksum and the keys: reads end at the field's size.
         RepairTableDamage d(rig, name);
         std::vector<uint8_t> record = d.Read(6);
         const TZODAVEFieldDefinition& field = d.Cursor().GetFieldDefinition(kName);
         // The byte at Offset is the null indicator and stays as it is; the value begins one byte
         // later. Name is a key of ByName and of the full-text index, so this damage brings the
         // index lines along with the checksum line, unlike a change to Price.
         std::memset(record.data() + field.Offset + 1, 'z', field.DataSize);
         d.Write(6, record);
       },
       {"Checksum for physical record # 6 (logical record ID of 6) is invalid and the data is most likely "
        "corrupted",
        "Indexes do not match record data and are invalid"},
       {"Checksum for physical record # 6 (logical record ID of 6) is invalid and the data is most likely "
        "corrupted, error fixed",
        "Indexes do not match record data and are invalid, starting to fix indexes", "Invalid indexes fixed"},
       [](CursorRig& rig, std::string_view name) { ExpectIndexesHoldLiveRecords(rig, name); }},
      {"a BLOB chain looping into itself",
       [](CursorRig& rig, std::string_view name) { WriteDamagedChain(rig, name, 7, "loop", 100); },
       {"Recursive intra-block pointer in BLOB file for physical record # 7 (logical record ID of 7)",
        "BLOB size mismatch in BLOB file for physical record # 7 (logical record ID of 7)"},
       {"Recursive intra-block pointer in BLOB file for physical record # 7 (logical record ID of 7), error fixed",
        "BLOB size mismatch in BLOB file for physical record # 7 (logical record ID of 7), error fixed"},
       // Cut at the looping pointer, the total corrected to the two blocks' bytes.
       [](CursorRig& rig, std::string_view name) {
         // The expected text is "988 2": 2 * 494 bytes in two blocks. The 100 bytes the value was
         // written with are gone, because the corrected total follows the blocks left in the
         // chain.
         EXPECT_EQ(WalkedBody(rig, name, 7), std::to_string(2 * kBlockCapacity) + " 2");
       }},
      {"a BLOB pointer beyond the file",
       [](CursorRig& rig, std::string_view name) { WriteDamagedChain(rig, name, 6, "beyond", 100); },
       {"Invalid intra-block pointer in BLOB file for physical record # 6 (logical record ID of 6)",
        "BLOB size mismatch in BLOB file for physical record # 6 (logical record ID of 6)"},
       {"Invalid intra-block pointer in BLOB file for physical record # 6 (logical record ID of 6), error fixed",
        "BLOB size mismatch in BLOB file for physical record # 6 (logical record ID of 6), error fixed"},
       [](CursorRig& rig, std::string_view name) {
         // As with the loop, the chain ends at its last good block and its total becomes 988, so
         // the record keeps a readable Body and not a null one.
         EXPECT_EQ(WalkedBody(rig, name, 6), std::to_string(2 * kBlockCapacity) + " 2");
       }},
      {"a chain of another signature",
       [](CursorRig& rig, std::string_view name) { WriteDamagedChain(rig, name, 8, "signature", 700); },
       {"Invalid BLOB offset in BLOB file for physical record # 8 (logical record ID of 8)"},
       {"Invalid BLOB offset in BLOB file for physical record # 8 (logical record ID of 8), error fixed"},
       [](CursorRig& rig, std::string_view name) {
         // Without fix_blob_signatures the repair does not adopt a chain signed for another
         // record. It lets go of it: the reference and the null indicator both become 0, and Body
         // reads as null.
         RepairTableDamage d(rig, name);
         std::vector<uint8_t> record = d.Read(8);
         EXPECT_EQ(engine_testing::BlobReferenceOf(d.Cursor(), record, kBody), 0);
         EXPECT_EQ(engine_testing::NullIndicatorOf(d.Cursor(), record, kBody), 0);
       }},
      {"a BLOB offset beyond the file",
       [](CursorRig& rig, std::string_view name) {
         RepairTableDamage d(rig, name);
         std::vector<uint8_t> record = d.Read(9);
         const TZODAVEFieldDefinition& body = d.Cursor().GetFieldDefinition(kBody);
         // The indicator says that the field has a value, and the reference points 50 blocks past
         // the last block in use, so there is no chain to follow. The message differs from the
         // signature case by "into" in place of "in".
         record[body.Offset] = 1;
         PutLittleEndian<int32_t>(record.data() + body.Offset + kBlobReferenceAt, d.Cursor().PhysicalBlocksUsed() + 50);
         d.Write(9, record);
       },
       {"Invalid BLOB offset into BLOB file for physical record # 9 (logical record ID of 9)"},
       // The repaired form has no blank before its parenthesis.
       {"Invalid BLOB offset into BLOB file for physical record # 9(logical record ID of 9), error fixed"},
       [](CursorRig& rig, std::string_view name) {
         RepairTableDamage d(rig, name);
         std::vector<uint8_t> record = d.Read(9);
         // A pointer that leads nowhere leaves no data to keep, so the field becomes null.
         EXPECT_EQ(engine_testing::BlobReferenceOf(d.Cursor(), record, kBody), 0);
         EXPECT_EQ(engine_testing::NullIndicatorOf(d.Cursor(), record, kBody), 0);
       }},
      {"a null BLOB field that is not empty",
       [](CursorRig& rig, std::string_view name) {
         RepairTableDamage d(rig, name);
         std::vector<uint8_t> record = d.Read(1);
         // Slot 1 has no Body, so its reference is 0. Setting the indicator alone makes the field
         // claim a value that it cannot point to. The verify after the repair is enough of a check
         // here.
         record[d.Cursor().GetFieldDefinition(kBody).Offset] = 1;
         d.Write(1, record);
       },
       {"Invalid BLOB offset into BLOB file for physical record # 1 (logical record ID of 1)"},
       {"Invalid BLOB offset into BLOB file for physical record # 1(logical record ID of 1), error fixed"},
       nullptr},
      {"LastAutoIncID 5 while a record holds 9",
       [](CursorRig& rig, std::string_view name) { RepairTableDamage(rig, name).Cursor().SetLastAutoIncID(5); },
       {"Invalid next available auto-increment value of 5"},
       {"Invalid next available auto-increment value of 5, error fixed"},
       [](CursorRig& rig, std::string_view name) { EXPECT_EQ(RepairTableDamage(rig, name).Cursor().LastAutoIncID(), 9); }},
      {"a wrong record count",
       [](CursorRig& rig, std::string_view name) { RepairTableDamage(rig, name).Cursor().SetTotalRecordCount(12); },
       {"Invalid total record count of 12"},
       {"Invalid total record count of 12, error fixed"},
       [](CursorRig& rig, std::string_view name) {
         // The temporary lives until the end of the full expression, so the table is still open
         // while the count is read and closed before the next statement.
         EXPECT_EQ(RepairTableDamage(rig, name).Cursor().TotalRecordCount(), kRecords);
       }},
      {"LastRecordID at the top",
       [](CursorRig& rig, std::string_view name) { RepairTableDamage(rig, name).Cursor().SetLastRecordID(INT32_MAX); },
       {"Invalid next available record ID of 2147483647"},
       {"Invalid next available record ID of 2147483647, error fixed"},
       [](CursorRig& rig, std::string_view name) {
         // The counter returns to the highest RecordID in use, 9, so the next record gets 10.
         EXPECT_EQ(RepairTableDamage(rig, name).Cursor().LastRecordID(), kRecords);
       }},
      {"LastRecordID behind the records",
       [](CursorRig& rig, std::string_view name) { RepairTableDamage(rig, name).Cursor().SetLastRecordID(4); },
       {"Invalid next available record ID of 4"},
       {"Invalid next available record ID of 4, error fixed"},
       [](CursorRig& rig, std::string_view name) {
         // A counter of 4 would hand out 5, which slot 5 already has. The repair raises it to the
         // highest RecordID found.
         EXPECT_EQ(RepairTableDamage(rig, name).Cursor().LastRecordID(), kRecords);
       }},
  };
  // Each damage gets a new table and goes through the same steps: damage, verify, repair, verify
  // again, then the check of its own. No damage can hide or cause the findings of another.
  for (const RepairTableDamageCase& c : cases) {
    SCOPED_TRACE(c.label);
    CursorRig rig;
    MakeStockTable(rig, "stock");
    c.damage(rig, "stock");
    // Taken after the damage and with its cursor gone, so the comparison below shows what the
    // verify did and nothing else.
    const std::vector<std::string> damaged = TableFiles(rig, "stock");
    const RunReport verified = RunRepair(rig, "stock", {.verify_only = true});
    EXPECT_FALSE(verified.result);
    EXPECT_EQ(verified.lines, Framed("stock", true, c.verify_lines));
    EXPECT_TRUE(TableFiles(rig, "stock") == damaged) << "verifying wrote to the table";
    const RunReport repaired = RunRepair(rig, "stock", {.verify_only = false});
    // False although everything was fixed: the result tells whether there were findings, not
    // whether any are left.
    EXPECT_FALSE(repaired.result);
    EXPECT_EQ(repaired.lines, Framed("stock", false, c.repair_lines));
    ExpectPhasesComplete(repaired);
    const RunReport after = RunRepair(rig, "stock", {.verify_only = true});
    EXPECT_TRUE(after.result);
    EXPECT_EQ(after.lines, Framed("stock", true, {}));
    // Comes last, so the verify before it sees the table just as the repair left it, before a
    // check opens it.
    if (c.check_repaired) c.check_repaired(rig, "stock");
  }
}


TEST(RepairTable, AForcedRebuildBuildsEveryIndexAgainWithoutALineOfItsOwn) {
  CursorRig rig;
  MakeStockTable(rig, "stock");
  // The table is sound, so the result stays true and the log empty between its frame lines; only
  // the extra phase would show that a rebuild took place.
  const RunReport report = RunRepair(rig, "stock", {.verify_only = false, .force_index_rebuild = true});
  EXPECT_TRUE(report.result);
  EXPECT_EQ(report.lines, Framed("stock", false, {}));
  // The walk covers the primary and the two secondary indexes, and the verify below has to vouch
  // for the full-text one.
  ExpectIndexesHoldLiveRecords(rig, "stock");
  // The full-text index holds every name again: a verify checks each record's words.
  EXPECT_TRUE(RunRepair(rig, "stock", {.verify_only = true}).result);
}

// Deletes slots through the cursor's own record writes.
void DeleteSlots(CursorRig& rig, std::string_view name, const std::vector<int32_t>& slots) {
  // Unlike RepairTableDamage::Write, this takes the normal way of deleting, so keys, counts and
  // BLOB chains are kept in step and a verify finds nothing wrong afterwards.
  TZODAVECursor& cursor = rig.Cursor(name);
  cursor.SetExclusive(true);
  cursor.OpenCursor();
  std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()), 0);
  for (const int32_t slot : slots) {
    // In ID order the k-th of the remaining records; the slots go from the highest down.
    ASSERT_TRUE(cursor.SetToRecordNumber(slot));
    // Deleting needs the record locked, so it is locked as it is read. A return of 0 means that
    // the read succeeded.
    ASSERT_EQ(cursor.GetCurrentRecord(record.data(), /*lock_it=*/true), 0);
    // Guards the order of the list. With {3, 5} in place of {5, 3}, deleting 3 first would make ID
    // 6 the fifth record, and the wrong one would be deleted.
    ASSERT_EQ(TZODAVECursor::GetRecordID(record.data()), slot);
    cursor.DeleteRecord(record.data());
  }
  cursor.Destroy();
}

TEST(RepairTable, VerifyingNeverWritesEvenWhenAskedToRecoverDeletedRecords) {
  struct Case {
    const char* label;
    std::function<void(CursorRig&, std::string_view)> damage;  // May be empty.
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"deleted records only", nullptr, {}},
      {"deleted records and a wrong count",
       [](CursorRig& rig, std::string_view name) { RepairTableDamage(rig, name).Cursor().SetTotalRecordCount(3); },
       {"Invalid total record count of 3"}},
      {"deleted records and a looping chain",
       [](CursorRig& rig, std::string_view name) { WriteDamagedChain(rig, name, 7, "loop", 100); },
       {"Recursive intra-block pointer in BLOB file for physical record # 7 (logical record ID of 7)",
        "BLOB size mismatch in BLOB file for physical record # 7 (logical record ID of 7)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CursorRig rig;
    MakeStockTable(rig, "stock");
    // Seven live records remain, so there is something to recover in each case and a stored count
    // of 3 is wrong.
    DeleteSlots(rig, "stock", {5, 3});
    if (c.damage) c.damage(rig, "stock");
    const std::vector<std::string> before = TableFiles(rig, "stock");
    // Verifying has to override every writing option: the rebuild and the recovery are asked for
    // in both rounds and the signature fix in the second. Since nothing is written, the second
    // round finds the same table and must log the same lines.
    for (const bool fix_signatures : {false, true}) {
      const RunReport report = RunRepair(rig, "stock",
                                   {.verify_only = true, .fix_blob_signatures = fix_signatures,
                                    .force_index_rebuild = true, .recover_deleted_records = true});
      // Deleted records are no finding while verifying, so the case without damage gives true even
      // though recovery was asked for.
      EXPECT_EQ(report.result, c.lines.empty());
      EXPECT_EQ(report.lines, Framed("stock", true, c.lines));
      EXPECT_TRUE(TableFiles(rig, "stock") == before) << "verifying wrote to the table";
    }
  }
}

TEST(RepairTable, RecoveringDeletedRecordsBringsThemBackWithTheirKeys) {
  CursorRig rig;
  MakeStockTable(rig, "stock");
  DeleteSlots(rig, "stock", {5, 3});
  // Shows that the deletions left the table sound, so whatever the next run logs comes from the
  // recovery.
  const RunReport clean = RunRepair(rig, "stock", {.verify_only = true});
  EXPECT_TRUE(clean.result);
  EXPECT_EQ(clean.lines, Framed("stock", true, {}));
  const RunReport report = RunRepair(rig, "stock", {.verify_only = false, .recover_deleted_records = true});
  // The count adjustment is logged as a finding, so a successful recovery gives false like any
  // other repair that had something to log.
  EXPECT_FALSE(report.result);
  EXPECT_EQ(report.lines, Framed("stock", false, {"Record count adjusted to reflect undeleted records"}));
  // The rebuild was not asked for. The recovery brings it about, as the deleted records had lost
  // their keys.
  EXPECT_EQ(PhaseNames(report).back(), "Rebuilding indexes");
  ExpectIndexesHoldLiveRecords(rig, "stock");
  const RunReport after = RunRepair(rig, "stock", {.verify_only = true});
  EXPECT_TRUE(after.result);
  EXPECT_EQ(after.lines, Framed("stock", true, {}));
  // The records read again by their key, with their values.
  TZODAVECursor& cursor = rig.Cursor("stock");
  cursor.SetExclusive(true);
  cursor.OpenCursor();
  EXPECT_EQ(cursor.TotalRecordCount(), kRecords);
  std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()), 0);
  for (const int32_t id : {3, 5}) {
    SCOPED_TRACE(id);
    // With all nine records back, the k-th in ID order is again the one with ID k. Were one of
    // them missing, this would stop at a neighbour and the Code below would not fit.
    ASSERT_TRUE(cursor.SetToRecordNumber(id));
    ASSERT_EQ(cursor.GetCurrentRecord(record.data(), false), 0);
    EXPECT_EQ(engine_testing::IntField(cursor, record.data(), kCode), 100 + id);
  }
  // A new record takes a slot of its own, not a recovered one.
  std::vector<uint8_t> fresh(static_cast<size_t>(cursor.RecordSize()), 0);
  cursor.InitRecord(fresh.data());
  // Outside the 101 to 109 in use, so the unique ByCode index accepts it.
  PutInt(cursor, fresh, kCode, 500);
  cursor.AppendRecord(fresh.data());
  // Had a recovered slot stayed in the chain of free slots, the append would land in 3 or 5 and
  // overwrite a live record. It must extend the table to slot 10 instead.
  EXPECT_EQ(TZODAVECursor::GetRecordNo(fresh.data()), kRecords + 1);
  cursor.Destroy();
}

TEST(RepairTable, ItsChecksComeBeforeTheTableIsTouched) {
  struct Case {
    const char* label;
    bool exclusive;
    bool read_only;
    bool open;
    bool verify_only;
    uint16_t error;
  };
  const Case cases[] = {
      {"open", true, false, true, true, ZODAVE_TABLEOPEN},
      {"shared", false, false, false, true, ZODAVE_NEEDEXCLACCESS},
      {"read-only repair", true, true, false, false, ZODAVE_OSEACCES},
      {"read-only verify", true, true, false, true, 0},
  };
  CursorRig rig;
  MakeStockTable(rig, "stock");
  // One snapshot serves all the cases, as neither a refusal nor a verify may change the files.
  const std::vector<std::string> before = TableFiles(rig, "stock");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TZODAVECursor& cursor = rig.Cursor("stock");
    cursor.SetExclusive(c.exclusive);
    cursor.SetReadOnly(c.read_only);
    // The table is opened in the mode set above, so this case fails because the cursor is open and
    // for no other reason.
    if (c.open) cursor.OpenCursor();
    std::vector<std::string> lines;
    cursor.OnLog = [&](std::string_view line) { lines.emplace_back(line); };
    // Gives 0 when no engine error is raised. A verify may run on a read-only cursor because it
    // does not write; the same cursor is refused for a repair.
    EXPECT_EQ(EngineErrorOf([&] { cursor.RepairTable(c.verify_only, false, false, false, false, false); }),
              c.error);
    EXPECT_FALSE(cursor.Repairing());
    // A refused run logs nothing, not even its start line. The one that is allowed finds a sound
    // table and logs its start and end.
    EXPECT_EQ(lines.size(), c.error == 0 ? 2U : 0U);
    cursor.Destroy();
    EXPECT_TRUE(TableFiles(rig, "stock") == before) << "the table changed";
  }
}

// The number (1-based, among the reads that reach the OS layer) of the first read of a BLOB block, not the header,
// of table `name`'s BLOB file while `run` runs.
int FirstBlockRead(CursorRig& rig, std::string_view name, const std::function<void()>& run) {
  // Clearing the log here makes the count begin with the run itself, leaving out the reads made
  // while the tables were filled.
  rig.fault.ClearCallLog();
  run();
  const std::string blob_file = std::string(name) + ".blb";
  int reads = 0;
  for (const TZODAVEOSCallRecord& call : rig.fault.CallLog()) {
    if (call.kind != TZODAVEOSCall::kRead) continue;
    // Reads of all the files are counted, not those of the BLOB file alone, because the fault is
    // later set by its number among all reads.
    ++reads;
    // The logged path is longer than the file name, so its end is compared. The length check comes
    // first, since the subtraction would otherwise wrap around.
    const bool ours = call.path.size() >= blob_file.size() &&
                      call.path.compare(call.path.size() - blob_file.size(), blob_file.size(), blob_file) == 0;
    // The header takes the first 512 bytes, so a read from 512 on is one of a block. If none turns
    // up, the function gives 0, which the caller rejects.
    if (ours && call.offset >= 512) return reads;
  }
  return 0;
}

// Shows that one unreadable slot costs one log line and not the run. The fault is placed by
// measuring a like table, so no read number is written into the test.
TEST(RepairTable, AFailedReadInOneSlotIsLoggedAndTheWalkGoesOn) {
  for (const bool verify_only : {true, false}) {
    SCOPED_TRACE(verify_only ? "verify" : "repair");
    CursorRig rig;
    // Twins: the first shows where the run reads its first BLOB block (slot 2's Body), the second fails that read.
    MakeStockTable(rig, "twin");
    // Both tables are made before anything is measured and with the same contents, so their runs
    // make the same reads in the same order.
    MakeStockTable(rig, "stock");
    // Measured anew for each mode, because a repair need not read in the same order as a verify.
    const int read = FirstBlockRead(rig, "twin", [&] { RunRepair(rig, "twin", {.verify_only = verify_only}); });
    ASSERT_GT(read, 0);
    rig.fault.FailCallAt(TZODAVEOSCall::kRead, read, EIO);
    const RunReport report = RunRepair(rig, "stock", {.verify_only = verify_only});
    EXPECT_FALSE(report.result);
    // The start line, the error and the end line. A run that gave up at the error would lack the
    // last one.
    ASSERT_EQ(report.lines.size(), 3U);
    const std::string mode = verify_only ? "verification" : "repair";
    // The text between the quotes comes from the engine and is left open; the slot, the RecordID
    // and the mode are fixed. The number is 2 because slot 2 is the first with a Body.
    EXPECT_TRUE(test_support::MatchesPattern(
        report.lines[1], "Unexpected error '.+' during " + mode +
                             R"( for physical record # 2 \(logical record ID of 2\), continuing with )" + mode))
        << report.lines[1];
    ExpectPhasesComplete(report);
    // Nothing else was wrong.
    const RunReport after = RunRepair(rig, "stock", {.verify_only = true});
    EXPECT_TRUE(after.result);
    EXPECT_EQ(after.lines, Framed("stock", true, {}));
  }
}

TEST(RepairTable, AnErrorBeforeTheWalkPassesWithTheTableClosedAgain) {
  CursorRig rig;
  MakeStockTable(rig, "stock");
  const std::vector<std::string> before = TableFiles(rig, "stock");
  TZODAVECursor& cursor = rig.Cursor("stock");
  cursor.SetExclusive(true);
  std::vector<std::string> lines;
  cursor.OnLog = [&](std::string_view line) { lines.emplace_back(line); };
  // The very first read fails, while the table is being opened and before the walk has begun.
  rig.fault.FailCallAt(TZODAVEOSCall::kRead, 1, EIO);
  EXPECT_NE(EngineErrorOf([&] { cursor.RepairTable(false, false, false, false, false, false); }), 0);
  EXPECT_FALSE(cursor.Repairing());
  EXPECT_FALSE(cursor.IsOpen());
  // The start line is logged after the opening has succeeded, so a run that fails this early
  // leaves the log empty and passes the error to its caller.
  EXPECT_TRUE(lines.empty());
  cursor.Destroy();
  EXPECT_TRUE(TableFiles(rig, "stock") == before) << "the table changed";
  // The table is usable at once: the failed run left neither a lock in the way nor a changed file.
  EXPECT_TRUE(RunRepair(rig, "stock", {.verify_only = true}).result);
}

TEST(RepairTable, FixingBlobSignaturesMendsAChainQuietlyAndOnlyWhenRepairing) {
  CursorRig rig;
  MakeStockTable(rig, "stock");
  WriteDamagedChain(rig, "stock", 8, "signature", 700);
  // Makes sure that the damage is real before the quiet runs below; a call of rfind with position
  // 0 tests for a prefix.
  ASSERT_EQ(WalkedBody(rig, "stock", 8).rfind("refused", 0), 0U);
  const std::vector<std::string> damaged = TableFiles(rig, "stock");
  // With this option even a verify passes over a foreign signature: it gives true and no line, yet
  // the chain stays as it was. A true result therefore does not mean that the signatures fit.
  const RunReport verified = RunRepair(rig, "stock", {.verify_only = true, .fix_blob_signatures = true});
  EXPECT_TRUE(verified.result);
  EXPECT_EQ(verified.lines, Framed("stock", true, {}));
  EXPECT_TRUE(TableFiles(rig, "stock") == damaged) << "verifying wrote to the table";
  const RunReport repaired = RunRepair(rig, "stock", {.verify_only = false, .fix_blob_signatures = true});
  EXPECT_TRUE(repaired.result);
  // Since the repair logs nothing as well, the walker is what proves that the chain was changed.
  // Without the option the same damage costs the record its Body.
  EXPECT_EQ(repaired.lines, Framed("stock", false, {}));
  // The chain now carries the record's signature: the walker and a plain verify read it.
  EXPECT_EQ(WalkedBody(rig, "stock", 8), "700 2");
  // Run without the option, so it would report the chain if its signature were still another
  // record's.
  EXPECT_TRUE(RunRepair(rig, "stock", {.verify_only = true}).result);
}

TEST(RepairTable, RecordIDsHandedOutAtTheTopWrapToOne) {
  CursorRig rig;
  MakeStockTable(rig, "stock");
  {
    RepairTableDamage d(rig, "stock");
    std::vector<uint8_t> record = d.Read(4);
    TZODAVECursor::PutRecordID(record.data(), 2);
    d.Write(4, record);
    // The duplicate forces a run to hand out a RecordID while the counter stands at its top. Each
    // repair then goes one step further: the first gives slot 4 the ID 1 and sets the counter from
    // 1 to 9, and the second finds that 1 taken by slot 1 and gives 10.
    d.Cursor().SetLastRecordID(INT32_MAX);
  }
  // Verifying hands out 1 after 2,147,483,647; so does repairing, which then finds the counter behind the records.
  EXPECT_EQ(RunRepair(rig, "stock", {.verify_only = true}).lines,
            Framed("stock", true,
                   {"Record ID 2 for physical record # 4 is invalid",
                    "Indexes do not match record data and are invalid", "Invalid next available record ID of 1"}));
  // The counter line appears because the counter stands at 1 after the wrap while slot 9 holds
  // RecordID 9. The indexes are rebuilt with slot 4 under its new number, so they have to be
  // rebuilt once more when that number changes again.
  EXPECT_EQ(RunRepair(rig, "stock", {.verify_only = false}).lines,
            Framed("stock", false,
                   {"Record ID 2 for physical record # 4 is invalid, error fixed",
                    "Indexes do not match record data and are invalid, starting to fix indexes",
                    "Invalid indexes fixed", "Invalid next available record ID of 1, error fixed"}));
  // The 1 handed out was slot 1's: the next repair gives slot 4 the first ID after the records'.
  EXPECT_EQ(RunRepair(rig, "stock", {.verify_only = false}).lines,
            Framed("stock", false,
                   {"Record ID 1 for physical record # 4 is invalid, error fixed",
                    "Indexes do not match record data and are invalid, starting to fix indexes",
                    "Invalid indexes fixed"}));
  const RunReport after = RunRepair(rig, "stock", {.verify_only = true});
  EXPECT_TRUE(after.result);
  EXPECT_EQ(after.lines, Framed("stock", true, {}));
  RepairTableDamage d(rig, "stock");
  // The highest RecordID was 9 when the second repair asked for a new one, and 10 collides with no
  // other record.
  EXPECT_EQ(TZODAVECursor::GetRecordID(d.Read(4).data()), kRecords + 1);
}

TEST(RepairTable, ChainsOfDeletedAndReusedSlotsAreSound) {
  CursorRig rig;
  MakeStockTable(rig, "stock");
  // Slot 2 (three blocks) and slot 5 (one block) deleted, then taken again by records with shorter and longer memos.
  DeleteSlots(rig, "stock", {5, 2});
  {
    TZODAVECursor& cursor = rig.Cursor("stock");
    cursor.SetExclusive(true);
    cursor.OpenCursor();
    // The slot deleted last is taken first, so the 300 bytes go into slot 2, where 1000 were
    // before, and the 1500 into slot 5, where 300 were. One chain has blocks to spare and the
    // other has to grow.
    for (const int32_t bytes : {300, 1500}) {
      std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()), 0);
      cursor.InitRecord(record.data());
      // Gives 500 and 1700, which differ from each other and from the Codes in use.
      PutInt(cursor, record, kCode, 200 + bytes);
      engine_testing::SetBlobBytes(cursor, record, kBody, std::string(static_cast<size_t>(bytes), 'n'));
      cursor.AppendRecord(record.data());
      cursor.FreeBlob(kBody, record.data(), false, false);
    }
    cursor.Destroy();
  }
  // The second verify shows that the repair in the middle neither cut the spare blocks nor harmed
  // anything else.
  for (const bool verify_only : {true, false, true}) {
    const RunReport report = RunRepair(rig, "stock", {.verify_only = verify_only});
    EXPECT_TRUE(report.result);
    EXPECT_EQ(report.lines, Framed("stock", verify_only, {}));
  }
  // A shorter value keeps the slot's further blocks linked behind its last one.
  EXPECT_EQ(WalkedBody(rig, "stock", 2), "300 3");
  // Three blocks hold 1482 bytes, so 1500 need a fourth: slot 5's single block was kept or
  // replaced by a chain of four.
  EXPECT_EQ(WalkedBody(rig, "stock", 5), "1500 4");
}

}  // namespace
}  // namespace orvelle::db
