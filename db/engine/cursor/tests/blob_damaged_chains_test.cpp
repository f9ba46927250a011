// Damaged BLOB chains, written into a table's files by an independent script (db/engine/tests/tools/blobchains.py):
// a loop, a NextNumber beyond the end of the file or below zero, a TotalLength of 2^31 - 1 bytes, a chain too short
// for its TotalLength, a first block of another signature. The walker (blobwalk.py) must refuse each for its reason
// and read the sound chains beside them. The cursor must read the sound chains as written and refuse each damaged
// one with 8963 (a chain too short: 8711) without walking a loop round again, without allocating the bytes a
// TotalLength claims, and without leaving a value open; an append whose value goes into a deleted record's damaged
// chain must fail the same way instead of writing over blocks it has already written.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "db/engine/cursor/blob_buffer.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/blob_walk.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/errors/error_codes.h"
#include "platform/testing/temp_dir.h"

namespace {
// The largest single request of the program's operator new so far (reset by the test that watches it).
std::atomic<std::size_t> g_largest_request{0};
}  // namespace

// Every allocation of the program notes its size, so that a test can show that no value of a claimed size was made.
void* operator new(std::size_t size) {
  std::size_t seen = g_largest_request.load(std::memory_order_relaxed);
  while (size > seen && !g_largest_request.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace orvelle::db {
namespace {

using engine_testing::EngineErrorOf;

using engine_testing::CursorRig;
using engine_testing::RunBlobTools;

constexpr int32_t kBlockSize = 512;
constexpr uint16_t kBlobDamagedChainsMemo = 2;
constexpr int32_t kRecords = 10;

// A memo table of kRecords records whose memos are all null (no BLOB blocks yet), closed.
void MakeTable(CursorRig& rig, std::string_view name) {
  engine_testing::CreateMemoTable(rig, name, kBlockSize, {0});
  TZODAVECursor& cursor = rig.Cursor(name);
  cursor.SetExclusive(true);
  cursor.OpenCursor();
  std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()));
  for (int32_t i = 0; i < kRecords; ++i) {
    cursor.InitRecord(record.data());
    cursor.AppendRecord(record.data());
  }
  cursor.Destroy();
}

struct DamageCase {
  const char* damage;    // blobchains' name of the damage; "sound" for none.
  int32_t value_bytes;   // Bytes of the value written (a damage only fills its blocks with them).
  const char* refusal;   // What the walker's message must contain; empty: the walker reads the value.
  uint16_t error;        // What opening the value raises (0: it opens and reads as written).
};

constexpr DamageCase kDamages[] = {
    {"sound", 0, "", 0},
    {"sound", 1, "", 0},
    {"sound", kBlockSize - 18, "", 0},
    {"sound", 3 * (kBlockSize - 18) + 7, "", 0},
    {"loop", 100, "also belongs to record", ZODAVE_MEMOCORRUPT},
    {"beyond", 100, "is not in the file", ZODAVE_MEMOCORRUPT},
    {"negative", 100, "block -5 is not in the file", ZODAVE_MEMOCORRUPT},
    {"huge", 100, "more than the file's", ZODAVE_MEMOCORRUPT},
    {"short", 100, "the chain ends after 988 of 1482 bytes", ZODAVE_ENDOFBLOB},
    {"signature", 700, "has signature", ZODAVE_MEMOCORRUPT},
};
static_assert(std::size(kDamages) <= static_cast<size_t>(kRecords));

// The bytes blobchains' callers below write for a record: (7 k + record) mod 251.
std::string ValueOf(int32_t record, int32_t size) {
  std::string value(static_cast<size_t>(size), '\0');
  for (int32_t k = 0; k < size; ++k) value[static_cast<size_t>(k)] = static_cast<char>((7 * k + record) % 251);
  return value;
}

// Writes into record i + 1's memo the chain of kDamages[i], every case in one table (arguments: data file, BLOB
// file, then damage and value size per record).
constexpr std::string_view kWriteEveryCase = R"(
dat, blb = sys.argv[2:4]
args = sys.argv[4:]
for i in range(0, len(args), 2):
    record, damage, size = i // 2 + 1, args[i], int(args[i + 1])
    value = bytes((7 * k + record) % 251 for k in range(size))
    blobchains.write_value(dat, blb, record, 2, value, None if damage == "sound" else damage)
)";

// For each case (arguments: name, record, damage, value size), a fresh copy of the table with that one chain
// written into the record's memo, walked: "<name> ok <size> <blocks> <unowned>" when the walker reads back the
// written bytes, "<name> refused <message>" when it refuses the file.
constexpr std::string_view kWalkEachDamage = R"(
import hashlib, os, shutil
dat, blb, work = sys.argv[2:5]
args = sys.argv[5:]
for i in range(0, len(args), 4):
    name, record, damage, size = args[i], int(args[i + 1]), args[i + 2], int(args[i + 3])
    folder = os.path.join(work, name)
    os.mkdir(folder)
    d, b = os.path.join(folder, "t.dat"), os.path.join(folder, "t.blb")
    shutil.copy(dat, d)
    shutil.copy(blb, b)
    value = bytes((7 * k + record) % 251 for k in range(size))
    blobchains.write_value(d, b, record, 2, value, None if damage == "sound" else damage)
    try:
        report = blobwalk.walk_table(d, b)
    except blobwalk.Broken as e:
        print(name, "refused", e)
        continue
    field = [r for r in report["records"] if r["number"] == record][0]["fields"]["2"]
    same = field["md5"] == hashlib.md5(value).hexdigest() and field["null"] == (1 if value else 0)
    print(name, "ok" if same else "other-bytes", field["size"], len(field["chain"]), report["unowned"])
)";

TEST(BlobDamagedChains, TheWalkerRefusesEveryDamageForItsReason) {
  CursorRig rig;
  MakeTable(rig, "memos");
  test_support::TempDir work{"orvelle-blob-damage"};
  std::vector<std::string> args{rig.Path("memos.dat"), rig.Path("memos.blb"), work.path()};
  for (size_t i = 0; i < std::size(kDamages); ++i) {
    args.push_back("case" + std::to_string(i));
    args.push_back(std::to_string(1 + i % kRecords));
    args.push_back(kDamages[i].damage);
    args.push_back(std::to_string(kDamages[i].value_bytes));
  }
  const test_support::PythonResult r = RunBlobTools(kWalkEachDamage, args);
  ASSERT_TRUE(test_support::PythonSucceeded(r));
  std::istringstream lines(r.out);
  for (size_t i = 0; i < std::size(kDamages); ++i) {
    const DamageCase& c = kDamages[i];
    SCOPED_TRACE(std::string(c.damage) + " of " + std::to_string(c.value_bytes) + " bytes");
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    const std::string name = "case" + std::to_string(i) + " ";
    ASSERT_EQ(line.rfind(name, 0), 0u) << line;
    if (*c.refusal == '\0') {
      const int32_t capacity = kBlockSize - 18;
      const int32_t blocks = std::max(1, (c.value_bytes + capacity - 1) / capacity);
      EXPECT_EQ(line, name + "ok " + std::to_string(c.value_bytes) + " " + std::to_string(blocks) + " 0");
    } else {
      EXPECT_EQ(line.rfind(name + "refused ", 0), 0u) << line;
      EXPECT_NE(line.find(c.refusal), std::string::npos) << line;
    }
  }
}

TEST(BlobDamagedChains, TheCursorReadsSoundChainsAndRefusesDamagedOnes) {
  CursorRig rig;
  MakeTable(rig, "memos");
  std::vector<std::string> args{rig.Path("memos.dat"), rig.Path("memos.blb")};
  for (const DamageCase& c : kDamages) {
    args.push_back(c.damage);
    args.push_back(std::to_string(c.value_bytes));
  }
  ASSERT_TRUE(test_support::PythonSucceeded(RunBlobTools(kWriteEveryCase, args)));

  TZODAVECursor& cursor = rig.Cursor("memos");
  cursor.OpenCursor();
  std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()));
  for (size_t i = 0; i < std::size(kDamages); ++i) {
    const DamageCase& c = kDamages[i];
    const int32_t number = static_cast<int32_t>(i) + 1;
    SCOPED_TRACE(std::string(c.damage) + " of " + std::to_string(c.value_bytes) + " bytes in record " +
                 std::to_string(number));
    ASSERT_TRUE(engine_testing::SetToMemoRecord(cursor, number));
    ASSERT_EQ(cursor.GetCurrentRecord(record.data(), /*lock_it=*/false), 0);
    const std::vector<uint8_t> as_read = record;
    g_largest_request = 0;
    int32_t size = -1;
    ASSERT_EQ(EngineErrorOf([&] { size = cursor.OpenBlob(kBlobDamagedChainsMemo, record.data(), kBlobOpenRead, false, false); }),
              c.error);
    if (c.error != 0) {
      // Nothing stays open, the record buffer is as it was, and no allocation came near the claimed size.
      EXPECT_EQ(cursor.OpenBlobCount(), 0);
      EXPECT_TRUE(record == as_read);
      EXPECT_LT(g_largest_request.load(), std::size_t{16} << 20);
      continue;
    }
    ASSERT_EQ(size, c.value_bytes);
    std::string value(static_cast<size_t>(size), '\0');
    EXPECT_EQ(cursor.GetBlob(kBlobDamagedChainsMemo, record.data(), 0, reinterpret_cast<uint8_t*>(value.data()), size, false), size);
    EXPECT_TRUE(value == ValueOf(number, size));
    cursor.FreeBlob(kBlobDamagedChainsMemo, record.data(), false, false);
    EXPECT_EQ(cursor.OpenBlobCount(), 0);
  }
  // The damaged chains harmed nothing else: the sound values still read back.
  ASSERT_TRUE(engine_testing::SetToMemoRecord(cursor, 4));
  ASSERT_EQ(cursor.GetCurrentRecord(record.data(), /*lock_it=*/false), 0);
  EXPECT_EQ(cursor.OpenBlob(kBlobDamagedChainsMemo, record.data(), kBlobOpenRead, false, false), kDamages[3].value_bytes);
  cursor.FreeBlob(kBlobDamagedChainsMemo, record.data(), false, false);
  cursor.Destroy();
}

TEST(BlobDamagedChains, AnAppendIntoADeletedRecordsDamagedChainFails) {
  constexpr int32_t kSlot = 3;
  for (const char* damage : {"loop", "beyond", "negative"}) {
    SCOPED_TRACE(damage);
    CursorRig rig;
    MakeTable(rig, "memos");
    {
      TZODAVECursor& cursor = rig.Cursor("memos");
      cursor.OpenCursor();
      std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()));
      ASSERT_TRUE(engine_testing::SetToMemoRecord(cursor, kSlot));
      ASSERT_EQ(cursor.GetCurrentRecord(record.data(), /*lock_it=*/false), 0);
      cursor.DeleteRecord(record.data());
      cursor.Destroy();
    }
    // The deleted record's slot, which the next append takes, now names the damaged chain.
    ASSERT_TRUE(test_support::PythonSucceeded(RunBlobTools(
        "blobchains.write_value(sys.argv[2], sys.argv[3], int(sys.argv[4]), 2, b'x' * 100, sys.argv[5])\n",
        {rig.Path("memos.dat"), rig.Path("memos.blb"), std::to_string(kSlot), damage})));

    TZODAVECursor& cursor = rig.Cursor("memos");
    cursor.OpenCursor();
    ASSERT_EQ(cursor.NextFreeRecordNumber(), kSlot);
    std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()));
    cursor.InitRecord(record.data());
    ASSERT_EQ(cursor.OpenBlob(kBlobDamagedChainsMemo, record.data(), kBlobOpenReadWrite, false, false), 0);
    // Five blocks' worth: the two blocks of the loop would take it round and round.
    const std::string value = ValueOf(kSlot, 5 * (kBlockSize - 18));
    cursor.PutBlob(kBlobDamagedChainsMemo, record.data(), 0, reinterpret_cast<const uint8_t*>(value.data()),
                   static_cast<int32_t>(value.size()), false);
    EXPECT_EQ(EngineErrorOf([&] { cursor.AppendRecord(record.data()); }), ZODAVE_MEMOCORRUPT);
    EXPECT_EQ(cursor.TotalRecordCount(), kRecords - 1);
    cursor.FreeBlob(kBlobDamagedChainsMemo, record.data(), false, false);
    EXPECT_EQ(cursor.OpenBlobCount(), 0);
    cursor.Destroy();
  }
}

}  // namespace
}  // namespace orvelle::db
