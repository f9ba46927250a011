// The record path against sqlite3: a seeded workload of appends, modifies and deletes through one cursor
// (AppendRecord, ModifyRecord, DeleteRecord; an exclusive cursor, for the last tenth a shared one) over a table with
// an auto-increment primary index, a unique case-insensitive text index and a non-unique integer index, beside
// float, date, boolean and decimal fields and nulls. Every write that the cursor stores is read back and written to
// a log as stored; writes that must fail (a duplicate ID, a Name equal to another without case) must fail with the
// key violation and leave the record count. At each checkpoint the test scans every index with GetNextRecord into
// the log, flushes the table and keeps a copy of its files. At the end python3 replays the log into sqlite3
// (record_workload_mirror.py) and compares each scan with sqlite3's ORDER BY, and the index walker's entries of
// every copy must equal the keys recordkeys.py computes from that copy's data-file records.
//
// ORVELLE_RECORD_WORKLOAD_OPERATIONS sets the number of operations (default 100,000) for a longer run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/index_walk.h"
#include "db/engine/errors/error_codes.h"
#include "db/lib/keys/bcd_routines.h"
#include "db/lib/base/little_endian.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/python_oracle.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db {
namespace {

using engine_testing::CursorRig;
using engine_testing::EngineErrorOf;
using engine_testing::Field;
using engine_testing::Index;

constexpr uint16_t kId = 1;      // Integer, auto-increment; the primary index.
constexpr uint16_t kName = 2;    // String of 30; unique case-insensitive index "ByName" (position 1).
constexpr uint16_t kQty = 3;     // Integer; non-unique index "ByQty" (position 2).
constexpr uint16_t kPrice = 4;   // Float.
constexpr uint16_t kDay = 5;     // Date (day number).
constexpr uint16_t kFlag = 6;    // Boolean.
constexpr uint16_t kAmount = 7;  // Decimal with 2 places.
constexpr int32_t kNameLength = 30;
constexpr int32_t kIndexes = 3;  // Positions 0 .. 2.

int64_t Operations() {
  const char* value = std::getenv("ORVELLE_RECORD_WORKLOAD_OPERATIONS");
  const int64_t operations = value != nullptr ? std::atoll(value) : 100'000;
  return std::max<int64_t>(operations, 1'000);
}

void CreateWorkloadTable(CursorRig& rig) {
  TZODAVECursor& creator = rig.Cursor("workload");
  creator.SetExclusive(true);
  TZODAVEFieldDefinition amount = Field(kAmount, "Amount", kDataTypeBcd);
  amount.Decimals = 2;
  std::vector<TZODAVEFieldDefinition> fields{Field(kId, "ID", kDataTypeInteger, 0, kSubTypeAutoInc),
                                             Field(kName, "Name", kDataTypeString, kNameLength),
                                             Field(kQty, "Qty", kDataTypeInteger),
                                             Field(kPrice, "Price", kDataTypeFloat),
                                             Field(kDay, "Day", kDataTypeDate),
                                             Field(kFlag, "Flag", kDataTypeBoolean),
                                             amount};
  TZODAVEIndexDefinitions indexes{};
  indexes[0] = Index("", {kId}, /*unique=*/true);
  indexes[1] = Index("ByName", {kName}, /*unique=*/true);
  indexes[1].KeyCaseInsensitive = true;
  indexes[2] = Index("ByQty", {kQty});
  creator.CreateTable(0, 1, 0, false, "", "", 4096, 512, 0, nullptr, {}, {}, false, fields, 2, indexes, false);
  creator.Destroy();
}

// One record's values as the workload chooses them and reads them back.
struct Values {
  std::optional<int32_t> id;
  std::optional<std::string> name;
  std::optional<int32_t> qty;
  std::optional<double> price;
  std::optional<int32_t> day;
  std::optional<bool> flag;
  std::optional<int64_t> amount;  // In 1/10,000.
};

std::string Upper(const std::string& text) {
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return upper;
}

// The three writes as the workload makes them.
struct RecordPath {
  TZODAVECursor& cursor;

  void Init(uint8_t* record) { cursor.InitRecord(record); }
  void Append(uint8_t* record) {
    cursor.AppendRecord(record, /*refresh_filter=*/true, /*set_record_hash=*/true, /*skip_key_checks=*/false,
                        /*skip_auto_inc=*/false, /*copy_record_no=*/false);
  }
  void Modify(uint8_t* record) {
    cursor.ModifyRecord(record, /*unlock_it=*/true, /*refresh_filter=*/true, /*skip_key_checks=*/false);
  }
  void Cancel() { cursor.CancelRecord(); }
  void Delete(uint8_t* record) { cursor.DeleteRecord(record, /*refresh_filter=*/true); }
};

// The workload: the cursor, what the test knows of the table (to pick records and foresee key violations), and the
// log the mirror replays.
class Workload {
 public:
  Workload(CursorRig& rig, std::ostream& log) : rig_(rig), log_(log), random_(20261213) {
    cursor_.SetExclusive(true);
    cursor_.OpenCursor();
    buffer_.resize(static_cast<size_t>(cursor_.RecordSize()));
  }
  ~Workload() { cursor_.Destroy(); }
  Workload(const Workload&) = delete;
  Workload& operator=(const Workload&) = delete;

  // One operation chosen at random: 45 % appends, 30 % modifies and 25 % deletes.
  void Step() {
    const int choice = Uniform(0, 99);
    if (live_.empty() || choice < 45) {
      Append();
    } else if (choice < 75) {
      Modify();
    } else {
      Delete();
    }
    ASSERT_EQ(cursor_.TotalRecordCount(), static_cast<int32_t>(live_.size()));
  }

  // Scans every index into the log, then flushes the table and copies its files.
  void Checkpoint(const std::string& name, engine_testing::TableSnapshots& snapshots) {
    std::vector<uint8_t> record(buffer_.size());
    for (int32_t pos = 0; pos < kIndexes; ++pos) {
      cursor_.SetIndexPos(static_cast<uint8_t>(pos));
      cursor_.SetToBegin();
      log_ << "S\t" << pos << '\t' << name << '\n';
      while (cursor_.GetNextRecord(record.data()) == 0) log_ << "R\t" << Row(record.data()) << '\n';
      log_ << "E\n";
    }
    cursor_.SetIndexPos(0);
    cursor_.FlushBuffers(/*force_flush=*/true, /*adjust_buffers=*/false, false, false, false);
    snapshots.Take(rig_.Path("workload.dat"), rig_.Path("workload.idx"));
  }

  // Goes on with a shared cursor: each write then takes the table's write lock and flushes before giving it back.
  void Share() {
    cursor_.CloseCursor();
    cursor_.SetExclusive(false);
    cursor_.OpenCursor();
  }

  int64_t Stored() const { return stored_; }
  int64_t Refused() const { return refused_; }

 private:
  struct Known {
    int32_t id = 0;
    std::optional<std::string> upper_name;
  };

  int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  bool Chance(int percent) { return Uniform(0, 99) < percent; }

  std::string NewName() {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-";
    std::string name(static_cast<size_t>(Uniform(1, kNameLength)), ' ');
    for (char& c : name) c = kAlphabet[Uniform(0, sizeof(kAlphabet) - 2)];
    return name;
  }

  // A Name for a new value: mostly fresh, sometimes another record's Name in other case (a key violation), rarely
  // null (a violation when another record's Name is null: equal keys).
  std::optional<std::string> ChooseName() {
    if (Chance(1)) return std::nullopt;
    if (Chance(3) && !live_.empty()) {
      const Known& other = known_.at(live_[static_cast<size_t>(Uniform(0, static_cast<int>(live_.size()) - 1))]);
      if (other.upper_name.has_value()) {
        std::string name = *other.upper_name;
        for (char& c : name) c = Chance(50) ? c : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return name;
      }
    }
    return NewName();
  }

  void ChooseOthers(Values& v) {
    v.qty = Chance(10) ? std::nullopt : std::optional<int32_t>(Uniform(-50, 50));
    v.price = Chance(10) ? std::nullopt
                         : std::optional<double>(std::uniform_real_distribution<double>(-1e6, 1e6)(random_));
    v.day = Chance(10) ? std::nullopt : std::optional<int32_t>(693'594 + Uniform(-40'000, 40'000));
    v.flag = Chance(10) ? std::nullopt : std::optional<bool>(Chance(50));
    v.amount = Chance(10) ? std::nullopt : std::optional<int64_t>(int64_t{Uniform(-1'000'000'000, 1'000'000'000)} * 100);
  }

  bool NameTaken(const std::optional<std::string>& name, int32_t except_recid) const {
    const std::string key = name.has_value() ? "V" + Upper(*name) : "N";
    const auto it = names_.find(key);
    return it != names_.end() && it->second != except_recid;
  }

  static std::string NameKey(const std::optional<std::string>& upper_name) {
    return upper_name.has_value() ? "V" + *upper_name : "N";
  }

  void Put(uint16_t field, uint8_t* record, const void* value) {
    cursor_.PutField(field, record, static_cast<const uint8_t*>(value));
  }

  void PutValues(const Values& v, uint8_t* record) {
    uint8_t value[64] = {};
    auto put_int = [&](uint16_t field, const std::optional<int32_t>& x) {
      if (!x.has_value()) return cursor_.PutField(field, record, nullptr);
      PutLittleEndian<int32_t>(value, *x);
      Put(field, record, value);
    };
    put_int(kId, v.id);
    if (v.name.has_value()) {
      std::memset(value, 0, sizeof(value));
      std::memcpy(value, v.name->data(), v.name->size());
      Put(kName, record, value);
    } else {
      cursor_.PutField(kName, record, nullptr);
    }
    put_int(kQty, v.qty);
    if (v.price.has_value()) {
      PutLittleEndianDouble(value, *v.price);
      Put(kPrice, record, value);
    } else {
      cursor_.PutField(kPrice, record, nullptr);
    }
    put_int(kDay, v.day);
    if (v.flag.has_value()) {
      PutLittleEndian<uint16_t>(value, *v.flag ? 1 : 0);
      Put(kFlag, record, value);
    } else {
      cursor_.PutField(kFlag, record, nullptr);
    }
    if (v.amount.has_value()) {
      std::memset(value, 0, sizeof(value));
      CurrencyToBcdBytes(rtl::Currency::FromUnits(*v.amount), value, 2);
      Put(kAmount, record, value);
    } else {
      cursor_.PutField(kAmount, record, nullptr);
    }
  }

  // The record's values read back through GetField.
  Values Read(const uint8_t* record) {
    uint8_t value[64] = {};
    bool blank = true;
    Values v;
    auto get = [&](uint16_t field) {
      std::memset(value, 0, sizeof(value));
      cursor_.GetField(field, record, blank, value);
      return !blank;
    };
    if (get(kId)) v.id = GetLittleEndian<int32_t>(value);
    if (get(kName)) v.name = std::string(reinterpret_cast<const char*>(value));
    if (get(kQty)) v.qty = GetLittleEndian<int32_t>(value);
    if (get(kPrice)) v.price = GetLittleEndianDouble(value);
    if (get(kDay)) v.day = GetLittleEndian<int32_t>(value);
    if (get(kFlag)) v.flag = GetLittleEndian<uint16_t>(value) != 0;
    if (get(kAmount)) v.amount = BcdBytesToCurrency(value).Units;
    return v;
  }

  // The log's row: RecordID and the values, tab-separated, "\N" for null.
  std::string Row(const uint8_t* record) {
    const Values v = Read(record);
    std::ostringstream row;
    auto field = [&](const auto& x) {
      row << '\t';
      if (x.has_value()) {
        row << *x;
      } else {
        row << "\\N";
      }
    };
    row << TZODAVECursor::GetRecordID(record);
    field(v.id);
    field(v.name);
    field(v.qty);
    row << '\t';
    if (v.price.has_value()) {
      char text[32];
      const auto end = std::to_chars(text, text + sizeof(text), *v.price);
      row << std::string_view(text, static_cast<size_t>(end.ptr - text));
    } else {
      row << "\\N";
    }
    field(v.day);
    field(v.flag.has_value() ? std::optional<int>(*v.flag ? 1 : 0) : std::nullopt);
    field(v.amount);
    return row.str();
  }

  // Positions the cursor on the record with that ID (primary index).
  void Position(int32_t id) {
    std::vector<uint8_t> record(buffer_.size(), 0);
    uint8_t value[4];
    PutLittleEndian<int32_t>(value, id);
    cursor_.PutField(kId, record.data(), value);
    TZODAVEKeyBuffer key{};
    cursor_.GetKeyValues(record.data(), key.data());
    ASSERT_TRUE(cursor_.SetToBookmark(key.data(), /*near_set=*/false, /*suppress_change_detection=*/false)) << id;
  }

  int32_t PickLive() { return live_[static_cast<size_t>(Uniform(0, static_cast<int>(live_.size()) - 1))]; }

  void Remember(int32_t recid, const Values& stored) {
    Known known{*stored.id, stored.name.has_value() ? std::optional<std::string>(Upper(*stored.name)) : std::nullopt};
    ids_.insert(known.id);
    names_[NameKey(known.upper_name)] = recid;
    if (known_.emplace(recid, known).second) {
      live_index_[recid] = live_.size();
      live_.push_back(recid);
    } else {
      known_[recid] = known;
    }
  }

  void Forget(int32_t recid) {
    const Known known = known_.at(recid);
    ids_.erase(known.id);
    names_.erase(NameKey(known.upper_name));
    known_.erase(recid);
    const size_t at = live_index_.at(recid);
    live_[at] = live_.back();
    live_index_[live_[at]] = at;
    live_.pop_back();
    live_index_.erase(recid);
  }

  void Append() {
    Values v;
    const int id_choice = Uniform(0, 99);
    if (id_choice < 8) {
      v.id = last_auto_inc_ + Uniform(1, 3);  // An own, larger value raises LastAutoIncID.
    } else if (id_choice < 12 && !ids_.empty()) {
      v.id = known_.at(PickLive()).id;  // A duplicate: the primary index refuses it.
    }
    v.name = ChooseName();
    ChooseOthers(v);
    const bool violation = (v.id.has_value() && ids_.count(*v.id) != 0) || NameTaken(v.name, 0);
    path_.Init(buffer_.data());
    PutValues(v, buffer_.data());
    const uint16_t error = EngineErrorOf([&] { path_.Append(buffer_.data()); });
    if (violation) {
      ASSERT_EQ(error, ZODAVE_KEYVIOL);
      ++refused_;
      return;
    }
    ASSERT_EQ(error, 0);
    // The cursor stands on the record it appended.
    const int32_t slot = TZODAVECursor::GetRecordNo(buffer_.data());
    ASSERT_EQ(cursor_.GetCurrentRecord(buffer_.data(), /*lock_it=*/false), 0);
    ASSERT_EQ(cursor_.GetPhysicalRecordNumber(), slot);
    const int32_t expected_id = v.id.has_value() ? *v.id : last_auto_inc_ + 1;
    const Values stored = Read(buffer_.data());
    ASSERT_EQ(stored.id, expected_id);
    last_auto_inc_ = std::max(last_auto_inc_, expected_id);
    ASSERT_EQ(cursor_.LastAutoIncID(), last_auto_inc_);
    const int32_t recid = TZODAVECursor::GetRecordID(buffer_.data());
    ASSERT_EQ(known_.count(recid), 0u) << "RecordID " << recid << " given twice";
    Remember(recid, stored);
    log_ << "A\t" << Row(buffer_.data()) << '\n';
    ++stored_;
  }

  void Modify() {
    const int32_t recid = PickLive();
    const Known before = known_.at(recid);
    Position(before.id);
    // The edit starts from the record as read (a shared cursor checks the caller's copy against it).
    ASSERT_EQ(cursor_.GetCurrentRecord(buffer_.data(), /*lock_it=*/false), 0);
    ASSERT_EQ(cursor_.GetCurrentRecord(buffer_.data(), /*lock_it=*/true), 0);
    Values v = Read(buffer_.data());
    if (Chance(5)) {
      // Another ID that no record holds, below LastAutoIncID (so no later automatic value meets it).
      const int32_t id = Uniform(1, std::max(last_auto_inc_, 1));
      if (ids_.count(id) == 0) v.id = id;
    }
    if (Chance(40)) v.name = ChooseName();
    if (Chance(60)) ChooseOthers(v);
    const bool violation =
        (*v.id != before.id && ids_.count(*v.id) != 0) || NameTaken(v.name, recid);
    PutValues(v, buffer_.data());
    const uint16_t error = EngineErrorOf([&] { path_.Modify(buffer_.data()); });
    if (violation) {
      ASSERT_EQ(error, ZODAVE_KEYVIOL);
      path_.Cancel();
      ++refused_;
      return;
    }
    ASSERT_EQ(error, 0);
    ASSERT_EQ(cursor_.GetCurrentRecord(buffer_.data(), /*lock_it=*/false), 0);
    ASSERT_EQ(TZODAVECursor::GetRecordID(buffer_.data()), recid);
    const Values stored = Read(buffer_.data());
    Forget(recid);
    Remember(recid, stored);
    log_ << "M\t" << Row(buffer_.data()) << '\n';
    ++stored_;
  }

  void Delete() {
    const int32_t recid = PickLive();
    Position(known_.at(recid).id);
    ASSERT_EQ(cursor_.GetCurrentRecord(buffer_.data(), /*lock_it=*/false), 0);
    ASSERT_EQ(TZODAVECursor::GetRecordID(buffer_.data()), recid);
    ASSERT_EQ(EngineErrorOf([&] { path_.Delete(buffer_.data()); }), 0);
    Forget(recid);
    log_ << "D\t" << recid << '\n';
    ++stored_;
  }

  CursorRig& rig_;
  TZODAVECursor& cursor_ = rig_.Cursor("workload");
  RecordPath path_{cursor_};
  std::ostream& log_;                                 // The mirror's log.
  std::mt19937_64 random_;
  std::vector<uint8_t> buffer_;                       // The record buffer of every write.
  std::unordered_map<int32_t, Known> known_;          // Live records by RecordID.
  std::vector<int32_t> live_;                         // Their RecordIDs, to pick one at random.
  std::unordered_map<int32_t, size_t> live_index_;    // Where each RecordID stands in live_.
  std::set<int32_t> ids_;                             // IDs in use.
  std::map<std::string, int32_t> names_;              // "V" + upper-cased Name (or "N" for null) -> RecordID.
  int32_t last_auto_inc_ = 0;                         // The largest ID ever appended.
  int64_t stored_ = 0;                                // Writes stored.
  int64_t refused_ = 0;                               // Writes refused with the key violation.
};

// For each (data file, index file) in sys.argv[4:]: "ok <records>" when the walker passes, finds no page outside
// the trees and chains, and its entries of every index equal the keys computed from the data file's records.
constexpr std::string_view kKeysFromRecords = R"(
import recordkeys
for files, walked, broken in idxwalk.walk_each(sys.argv[4:], 2):
    if broken:
        print("broken: " + broken)
        continue
    expected = recordkeys.table_keys(files[0], files[1])
    problems = []
    for pos, entries in expected.items():
        found = sorted(tuple(e) for e in walked["indexes"].get(pos, []))
        want = sorted(tuple(e) for e in entries)
        if found != want:
            problems.append("index %s: %d entries, %d records; missing %s; extra %s" % (
                pos, len(found), len(want), sorted(set(want) - set(found))[:2], sorted(set(found) - set(want))[:2]))
    if walked["unreachable"]:
        problems.append("%d pages in no tree and no chain" % walked["unreachable"])
    print("; ".join(problems) if problems else "ok %d" % len(expected["0"]))
)";

TEST(RecordWorkload, SeededWritesAgreeWithSqliteAndTheIndexWalker) {
  CursorRig rig;
  // Caches that hold the whole table (a few MiB), as a long-lived exclusive cursor's would.
  rig.engine.Settings().MaxDataBufferSize = 64u << 20;
  rig.engine.Settings().MaxIndexBufferSize = 64u << 20;
  CreateWorkloadTable(rig);
  test_support::TempDir logs{"orvelle-workload"};
  const std::string log_path = logs / "workload.log";
  std::ofstream log(log_path, std::ios::binary);
  engine_testing::TableSnapshots snapshots;
  const int64_t operations = Operations();
  const int64_t checkpoint_every = operations / 5;
  std::vector<std::string> checkpoints;
  {
    Workload workload(rig, log);
    for (int64_t op = 1; op <= operations; ++op) {
      if (op == operations - operations / 10) workload.Share();
      workload.Step();
      if (::testing::Test::HasFatalFailure()) {
        ADD_FAILURE() << "operation " << op;
        return;
      }
      if (op % checkpoint_every == 0 || op == operations) {
        checkpoints.push_back("after-" + std::to_string(op));
        workload.Checkpoint(checkpoints.back(), snapshots);
      }
    }
    // Most writes are stored; a few percent are key violations the test foresaw.
    EXPECT_GT(workload.Stored(), operations * 8 / 10);
    EXPECT_GT(workload.Refused(), 0);
  }
  log.close();

  const test_support::PythonResult mirror = test_support::RunPython(
      {.script = test_support::PythonScriptFile(test_support::TestDataPath("record_workload_mirror.py")),
       .args = {log_path}});
  ASSERT_TRUE(test_support::PythonSucceeded(mirror));
  std::istringstream lines(mirror.out);
  size_t scans = 0;
  for (std::string line; std::getline(lines, line); ++scans) {
    EXPECT_EQ(line.rfind("ok ", 0), 0u) << line;
  }
  EXPECT_EQ(scans, checkpoints.size() * kIndexes);

  const std::vector<std::string> walked = snapshots.Walk(kKeysFromRecords);
  ASSERT_EQ(walked.size(), checkpoints.size());
  for (size_t i = 0; i < walked.size(); ++i) {
    SCOPED_TRACE(checkpoints[i]);
    EXPECT_EQ(walked[i].rfind("ok ", 0), 0u) << walked[i];
  }
}

}  // namespace
}  // namespace orvelle::db
