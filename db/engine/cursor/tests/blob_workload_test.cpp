// The BLOB path against an independent reader: a seeded memo workload through one cursor's BLOB operations
// (OpenBlob, PutBlob, TruncateBlob, GetBlob, FreeBlob around AppendRecord, ModifyRecord and DeleteRecord) over two
// tables, BLOB blocks of 512 and of 4,096 bytes, each with a memo that stores its bytes as they are and one that
// compresses them (zlib level 6). Values are appended, replaced, patched, grown (also past the end: a zero-filled
// gap), shrunk, emptied and deleted, and deleted records' slots are taken again by appends; the sizes come from a
// table around the block boundaries (0, 1, capacity - 1, capacity, capacity + 1, several blocks) with some 1 MiB
// values, half of them random bytes, half text that compresses. Every write is read back through the cursor.
// The table's files are copied with a model of every live value after the first half (an exclusive cursor) and
// after the second half (a shared cursor, which flushes each write), each time once flushed and once closed. The
// independent walker (db/engine/tests/tools/blobwalk.py, struct and zlib) then checks every chain of every copy
// (signatures, lengths, links, no block in two chains, no block in none, no negative reference) and the inflated
// bytes against the model.
// After each half the table is closed, opened again and every value read back through the cursor.
//
// ORVELLE_BLOB_WORKLOAD_OPERATIONS sets the number of operations per table (default 300) for a longer run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/engine/cursor/blob_buffer.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/blob_walk.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/errors/error_codes.h"
#include "db/lib/base/little_endian.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db {
namespace {

using engine_testing::CursorRig;
using engine_testing::EngineErrorOf;

constexpr uint16_t kId = 1;
constexpr uint16_t kPlain = 2;   // Stored as it is.
constexpr uint16_t kPacked = 3;  // Compressed at level 6.
constexpr uint16_t kMemos[] = {kPlain, kPacked};
constexpr int32_t kMiB = 1 << 20;

int64_t Operations() {
  const char* value = std::getenv("ORVELLE_BLOB_WORKLOAD_OPERATIONS");
  const int64_t operations = value != nullptr ? std::atoll(value) : 300;
  return std::max<int64_t>(operations, 40);
}

using Model = std::map<std::pair<int32_t, uint16_t>, std::string>;

// The live records the workload knows: RecordID -> ID and the two memos.
struct Known {
  int32_t id = 0;
  std::string memo[2];
};

class Workload {
 public:
  Workload(CursorRig& rig, std::string table, int32_t block_size)
      : rig_(rig), table_(std::move(table)), capacity_(block_size - 18), random_(20261213 + block_size) {}
  ~Workload() {
    if (cursor_ != nullptr) cursor_->Destroy();
  }
  Workload(const Workload&) = delete;
  Workload& operator=(const Workload&) = delete;

  void Open(bool exclusive) {
    cursor_ = &rig_.Cursor(table_);
    cursor_->SetExclusive(exclusive);
    cursor_->OpenCursor();
    buffer_.assign(static_cast<size_t>(cursor_->RecordSize()), 0);
  }
  void Close() {
    cursor_->Destroy();
    cursor_ = nullptr;
  }

  // One operation chosen at random: 40 % appends, 40 % changes of values, 20 % deletes.
  void Step() {
    const int choice = Uniform(0, 99);
    if (live_.empty() || choice < 40) {
      Append();
    } else if (choice < 80) {
      Change();
    } else {
      Delete();
    }
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_EQ(cursor_->TotalRecordCount(), static_cast<int32_t>(live_.size()));
  }

  // Every live record's values read through the cursor equal the model.
  void ReadAll() {
    for (const int32_t recid : live_) {
      Position(known_.at(recid).id);
      ASSERT_EQ(cursor_->GetCurrentRecord(buffer_.data(), /*lock_it=*/false), 0);
      ASSERT_EQ(TZODAVECursor::GetRecordID(buffer_.data()), recid);
      for (int m = 0; m < 2; ++m) {
        SCOPED_TRACE("RecordID " + std::to_string(recid) + " field " + std::to_string(kMemos[m]));
        std::string value;
        ReadValue(kMemos[m], value);
        ASSERT_EQ(value.size(), known_.at(recid).memo[m].size());
        ASSERT_TRUE(value == known_.at(recid).memo[m]);
      }
    }
  }

  Model CurrentModel() const {
    Model model;
    for (const auto& [recid, known] : known_) {
      for (int m = 0; m < 2; ++m) model[{recid, kMemos[m]}] = known.memo[m];
    }
    return model;
  }

  void Flush() { cursor_->FlushBuffers(/*force_flush=*/true, /*adjust_buffers=*/false, false, false, false); }
  int64_t Deletes() const { return deletes_; }
  int64_t ReusedSlots() const { return reused_slots_; }
  int64_t Megabytes() const { return megabytes_; }

 private:
  int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  bool Chance(int percent) { return Uniform(0, 99) < percent; }

  // A size from the table around the block boundaries, several blocks, or 1 MiB (the first value, then rarely, at
  // most three per table).
  int32_t ChooseSize() {
    const int32_t c = capacity_;
    const int32_t sizes[] = {0, 1, c - 1, c, c + 1, 2 * c, 3 * c + Uniform(1, c - 1), Uniform(2, 9 * c)};
    if (megabytes_ == 0 || (megabytes_ < 3 && Chance(2))) {
      ++megabytes_;
      return kMiB;
    }
    return sizes[Uniform(0, static_cast<int>(std::size(sizes)) - 1)];
  }

  // size bytes: random ones, or words that compress.
  std::string Bytes(int32_t size) {
    std::string out(static_cast<size_t>(size), '\0');
    if (Chance(50)) {
      for (char& c : out) c = static_cast<char>(random_());
    } else {
      static constexpr const char* kWords[] = {"memo ", "order ", "Kunde ", "Lieferung ", "2026 ", "\xc3\xa4nderung\n"};
      size_t at = 0;
      while (at < out.size()) {
        const std::string_view word = kWords[Uniform(0, static_cast<int>(std::size(kWords)) - 1)];
        const size_t n = std::min(word.size(), out.size() - at);
        out.replace(at, n, word.substr(0, n));
        at += n;
      }
    }
    return out;
  }

  void Position(int32_t id) { ASSERT_TRUE(engine_testing::SetToMemoRecord(*cursor_, id)) << id; }

  // The whole value of a memo of buffer_, read in pieces of random sizes; the value is freed again.
  void ReadValue(uint16_t field, std::string& value) {
    int32_t size = -1;
    ASSERT_EQ(EngineErrorOf([&] { size = cursor_->OpenBlob(field, buffer_.data(), kBlobOpenRead, false, false); }), 0);
    value.assign(static_cast<size_t>(size), '\0');
    int32_t at = 0;
    while (at < size) {
      const int32_t want = std::min(size - at, Uniform(1, 3 * capacity_));
      const int32_t got = cursor_->GetBlob(field, buffer_.data(), at, reinterpret_cast<uint8_t*>(value.data()) + at,
                                           want, false);
      ASSERT_EQ(got, want) << "at " << at << " of " << size;
      at += got;
    }
    uint8_t past = 0;
    EXPECT_EQ(cursor_->GetBlob(field, buffer_.data(), size, &past, 1, false), 0);
    cursor_->FreeBlob(field, buffer_.data(), false, false);
  }

  void Put(uint16_t field, int32_t offset, const std::string& bytes) {
    cursor_->PutBlob(field, buffer_.data(), offset, reinterpret_cast<const uint8_t*>(bytes.data()),
                     static_cast<int32_t>(bytes.size()), false);
  }

  // Changes the open memo m of buffer_ in one of the ways a user does; `value` follows.
  void ChangeValue(int m, std::string& value) {
    const uint16_t field = kMemos[m];
    const int32_t size = static_cast<int32_t>(value.size());
    switch (value.empty() ? 0 : Uniform(0, 5)) {
      case 0: {  // Replaced whole.
        value = Bytes(ChooseSize());
        cursor_->TruncateBlob(field, buffer_.data(), 0, false);
        Put(field, 0, value);
        break;
      }
      case 1: {  // Grown at its end.
        const std::string more = Bytes(Uniform(1, 2 * capacity_));
        Put(field, size, more);
        value += more;
        break;
      }
      case 2: {  // Written past its end: the gap reads as zero bytes.
        const int32_t gap = Uniform(1, capacity_ + 1);
        const std::string more = Bytes(Uniform(1, capacity_));
        Put(field, size + gap, more);
        value += std::string(static_cast<size_t>(gap), '\0') + more;
        break;
      }
      case 3: {  // Shrunk.
        const int32_t keep = Uniform(0, size - 1);
        cursor_->TruncateBlob(field, buffer_.data(), keep, false);
        value.resize(static_cast<size_t>(keep));
        break;
      }
      case 4: {  // Emptied.
        cursor_->TruncateBlob(field, buffer_.data(), 0, false);
        value.clear();
        break;
      }
      default: {  // Patched inside, maybe running over the end.
        const int32_t at = Uniform(0, size - 1);
        const std::string patch = Bytes(Uniform(1, capacity_ + 2));
        Put(field, at, patch);
        value.resize(std::max(value.size(), static_cast<size_t>(at) + patch.size()));
        value.replace(static_cast<size_t>(at), patch.size(), patch);
        break;
      }
    }
    ASSERT_EQ(cursor_->GetBlobSize(field, buffer_.data(), false), static_cast<int32_t>(value.size()));
  }

  // Checks that the record the cursor stands on holds `memos` (read back through the cursor).
  void CheckCurrent(int32_t recid, const std::string (&memos)[2]) {
    ASSERT_EQ(cursor_->GetCurrentRecord(buffer_.data(), /*lock_it=*/false), 0);
    ASSERT_EQ(TZODAVECursor::GetRecordID(buffer_.data()), recid);
    for (int m = 0; m < 2; ++m) {
      std::string value;
      ReadValue(kMemos[m], value);
      ASSERT_EQ(value.size(), memos[m].size()) << "field " << kMemos[m];
      ASSERT_TRUE(value == memos[m]) << "field " << kMemos[m];
    }
  }

  void Append() {
    cursor_->InitRecord(buffer_.data());
    Known known;
    bool opened[2] = {false, false};
    for (int m = 0; m < 2; ++m) {
      if (Chance(15)) continue;  // The memo stays null.
      opened[m] = true;
      ASSERT_EQ(cursor_->OpenBlob(kMemos[m], buffer_.data(), kBlobOpenReadWrite, false, false), 0);
      known.memo[m] = Bytes(ChooseSize());
      // Written in one piece or in two (the second first, past the end).
      const size_t cut = known.memo[m].size() < 2 || Chance(50) ? 0 : known.memo[m].size() / 2;
      if (cut > 0) Put(kMemos[m], static_cast<int32_t>(cut), known.memo[m].substr(cut));
      Put(kMemos[m], 0, known.memo[m].substr(0, cut > 0 ? cut : std::string::npos));
    }
    ASSERT_EQ(EngineErrorOf([&] {
                cursor_->AppendRecord(buffer_.data(), /*refresh_filter=*/true, /*set_record_hash=*/true,
                                      /*skip_key_checks=*/false, /*skip_auto_inc=*/false, /*copy_record_no=*/false);
              }),
              0);
    for (int m = 0; m < 2; ++m) {
      if (opened[m]) cursor_->FreeBlob(kMemos[m], buffer_.data(), false, false);
    }
    ASSERT_EQ(cursor_->OpenBlobCount(), 0);
    ASSERT_EQ(cursor_->GetCurrentRecord(buffer_.data(), /*lock_it=*/false), 0);
    const int32_t recid = TZODAVECursor::GetRecordID(buffer_.data());
    const int32_t slot = cursor_->GetPhysicalRecordNumber();
    if (slot <= highest_slot_) ++reused_slots_;
    highest_slot_ = std::max(highest_slot_, slot);
    bool is_blank = false;
    uint8_t id[4];
    cursor_->GetField(kId, buffer_.data(), is_blank, id);
    known.id = GetLittleEndian<int32_t>(id);
    CheckCurrent(recid, known.memo);
    ASSERT_EQ(known_.count(recid), 0u);
    known_[recid] = known;
    live_index_[recid] = live_.size();
    live_.push_back(recid);
  }

  void Change() {
    const int32_t recid = live_[static_cast<size_t>(Uniform(0, static_cast<int>(live_.size()) - 1))];
    Known& known = known_.at(recid);
    Position(known.id);
    ASSERT_EQ(cursor_->GetCurrentRecord(buffer_.data(), /*lock_it=*/false), 0);
    ASSERT_EQ(cursor_->GetCurrentRecord(buffer_.data(), /*lock_it=*/true), 0);
    std::string after[2] = {known.memo[0], known.memo[1]};
    const int which = Uniform(0, 2);  // The first memo, the second, or both.
    for (int m = 0; m < 2; ++m) {
      if (which != 2 && which != m) continue;
      ASSERT_EQ(cursor_->OpenBlob(kMemos[m], buffer_.data(), kBlobOpenReadWrite, false, false),
                static_cast<int32_t>(after[m].size()));
      ChangeValue(m, after[m]);
      if (::testing::Test::HasFatalFailure()) return;
    }
    ASSERT_EQ(EngineErrorOf([&] {
                cursor_->ModifyRecord(buffer_.data(), /*unlock_it=*/true, /*refresh_filter=*/true,
                                      /*skip_key_checks=*/false);
              }),
              0);
    for (int m = 0; m < 2; ++m) {
      if (which == 2 || which == m) cursor_->FreeBlob(kMemos[m], buffer_.data(), false, false);
    }
    ASSERT_EQ(cursor_->OpenBlobCount(), 0);
    known.memo[0] = after[0];
    known.memo[1] = after[1];
    CheckCurrent(recid, known.memo);
  }

  void Delete() {
    const size_t at = static_cast<size_t>(Uniform(0, static_cast<int>(live_.size()) - 1));
    const int32_t recid = live_[at];
    Position(known_.at(recid).id);
    ASSERT_EQ(cursor_->GetCurrentRecord(buffer_.data(), /*lock_it=*/false), 0);
    ASSERT_EQ(EngineErrorOf([&] { cursor_->DeleteRecord(buffer_.data(), /*refresh_filter=*/true); }), 0);
    ASSERT_EQ(cursor_->OpenBlobCount(), 0);
    known_.erase(recid);
    live_index_[live_.back()] = at;
    live_[at] = live_.back();
    live_.pop_back();
    live_index_.erase(recid);
    ++deletes_;
  }

  CursorRig& rig_;
  std::string table_;
  int32_t capacity_;                               // Data bytes of one block.
  std::mt19937_64 random_;
  TZODAVECursor* cursor_ = nullptr;                // Owned by the database; destroyed by Close.
  std::vector<uint8_t> buffer_;                    // The record buffer of every operation.
  std::unordered_map<int32_t, Known> known_;       // Live records by RecordID.
  std::vector<int32_t> live_;                      // Their RecordIDs, to pick one at random.
  std::unordered_map<int32_t, size_t> live_index_; // Where each RecordID stands in live_.
  int64_t deletes_ = 0;
  int32_t highest_slot_ = 0;                       // The highest record slot an append took.
  int64_t reused_slots_ = 0;                       // Appends that took a deleted record's slot.
  int64_t megabytes_ = 0;                          // 1 MiB values written.
};

// For each (data file, BLOB file, model) in sys.argv[2:]: "ok <live values> <blocks>" when the walker passes, no
// block lies outside every chain and the values equal the model; else the problems.
constexpr std::string_view kWalkAgainstModel = R"(
files = sys.argv[2:]
for i in range(0, len(files), 3):
    try:
        report = blobwalk.walk_table(files[i], files[i + 1])
    except blobwalk.Broken as e:
        print("broken: %s" % e)
        continue
    problems = blobwalk.compare(report, blobwalk.read_model(files[i + 2]))
    if report["unowned"]:
        problems.append("%d blocks in no chain" % report["unowned"])
    live = sum(len(r["fields"]) for r in report["records"] if not r["deleted"])
    print("; ".join(problems[:5]) if problems else "ok %d %d" % (live, report["blocks"]))
)";

TEST(BlobWorkload, SeededMemoWritesAgreeWithTheIndependentWalker) {
  CursorRig rig;
  rig.engine.Settings().MaxBlobBufferSize = 64u << 20;
  test_support::TempDir copies{"orvelle-blob-workload"};
  std::vector<std::string> files;
  std::vector<std::string> names;
  const int64_t operations = Operations();
  for (const int32_t block_size : {512, 4096}) {
    const std::string table = "memo" + std::to_string(block_size);
    SCOPED_TRACE(table);
    engine_testing::CreateMemoTable(rig, table, block_size, {0, 6});
    Workload workload(rig, table, block_size);
    for (int half = 0; half < 2; ++half) {
      workload.Open(/*exclusive=*/half == 0);
      for (int64_t op = 1; op <= operations / 2; ++op) {
        workload.Step();
        if (::testing::Test::HasFatalFailure()) {
          ADD_FAILURE() << "operation " << op << " of half " << half;
          return;
        }
      }
      // The files as flushed by the open cursor, and as the close leaves them.
      const std::string model = engine_testing::BlobModelFile(workload.CurrentModel());
      const auto copy = [&](const std::string& moment) {
        const std::string base = copies / (table + "-" + std::to_string(half) + "-" + moment);
        test_support::WriteFileBytes(base + ".dat", test_support::ReadFileBytes(rig.Path(table + ".dat")));
        test_support::WriteFileBytes(base + ".blb", test_support::ReadFileBytes(rig.Path(table + ".blb")));
        test_support::WriteFileBytes(base + ".model", model);
        files.insert(files.end(), {base + ".dat", base + ".blb", base + ".model"});
        names.push_back(table + " after half " + std::to_string(half + 1) + ", " + moment);
      };
      workload.Flush();
      copy("flushed");
      workload.Close();
      copy("closed");
      // Opened again, every value reads back as the model holds it.
      workload.Open(/*exclusive=*/true);
      workload.ReadAll();
      workload.Close();
      if (::testing::Test::HasFatalFailure()) return;
    }
    // The run passed every kind of write (slots taken again after deletes, values of 1 MiB).
    EXPECT_GT(workload.Deletes(), 0);
    EXPECT_GT(workload.ReusedSlots(), 0);
  }

  const test_support::PythonResult r = engine_testing::RunBlobTools(kWalkAgainstModel, files);
  ASSERT_TRUE(test_support::PythonSucceeded(r));
  std::istringstream lines(r.out);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line.rfind("ok ", 0), 0u) << line;
  }
}

}  // namespace
}  // namespace orvelle::db
