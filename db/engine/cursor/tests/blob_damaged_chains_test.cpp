// Damaged BLOB chains, written into a table's files by an independent script (db/engine/tests/tools/blobchains.py):
// a loop, a NextNumber beyond the end of the file or below zero, a TotalLength of 2^31 - 1 bytes, a chain too short
// for its TotalLength, a first block of another signature. The walker (blobwalk.py) must refuse each for its reason
// and read the sound chains beside them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/blob_walk.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db {
namespace {

using engine_testing::CursorRig;
using engine_testing::RunBlobTools;

constexpr int32_t kBlockSize = 512;
constexpr uint16_t kMemo = 2;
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
};

constexpr DamageCase kDamages[] = {
    {"sound", 0, ""},
    {"sound", 1, ""},
    {"sound", kBlockSize - 18, ""},
    {"sound", 3 * (kBlockSize - 18) + 7, ""},
    {"loop", 100, "also belongs to record"},
    {"beyond", 100, "is not in the file"},
    {"negative", 100, "block -5 is not in the file"},
    {"huge", 100, "more than the file's"},
    {"short", 100, "the chain ends after 988 of 1482 bytes"},
    {"signature", 700, "has signature"},
};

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

}  // namespace
}  // namespace orvelle::db
