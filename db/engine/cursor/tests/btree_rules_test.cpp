// The rules of key insertion and deletion on small deterministic trees, read back from the files by the independent
// walker (tests/tools/idxwalk.py): keys of 240 bytes on pages of 1,024 bytes give four entries per page, leaf and
// upper alike, so a few letters build trees of three levels. Page 1 holds the full-text parameters of the new table,
// so the tree's pages start at 2. Records are written and deleted through the record
// writer, which inserts and deletes their keys.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "db/engine/cursor/page_handle.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/index_walk.h"
#include "db/engine/cursor/tests/record_writer.h"
#include "db/engine/errors/error_codes.h"
#include "platform/testing/file_bytes.h"

namespace orvelle::db {
namespace {

using engine_testing::EngineErrorOf;
using engine_testing::Field;
using engine_testing::Index;

// For each pair of data and index files in sys.argv[4:], prints a line with the primary index level by level from
// the root: "<page type>[key,key=count,...]" per page (keys as the text they hold, counts on upper pages), then the
// root page and the length of the free chain. A file pair the walker refuses prints its complaint instead.
constexpr std::string_view kShapes = R"(
def text(h):
    return bytes.fromhex(h)[1:].split(b"\0")[0].decode()
for files, r, broken in idxwalk.walk_each(sys.argv[4:], 2):
    if broken:
        print("broken: " + broken)
        continue
    levels = []
    for level in r["trees"]["0"]:
        pages = []
        for p in level:
            if p["counts"]:
                keys = ",".join("%s=%d" % (text(k), c) for k, c in zip(p["keys"], p["counts"]))
            else:
                keys = ",".join(text(k) for k in p["keys"])
            pages.append("%d[%s]" % (p["type"], keys))
        levels.append(" ".join(pages))
    print(" / ".join(levels) + " | root=%d free=%d unreachable=%d" % (
        r["roots"]["0"], len(r["free"]), r["unreachable"]))
)";

constexpr uint16_t kBtreeRulesNameLength = 238;      // Key: null indicator, 239 value bytes: four entries per page.
constexpr uint16_t kLongNameLength = 335;  // Keys of 337 bytes: two entries per page.

struct TreeTable {
  engine_testing::CursorRig rig;
  TZODAVECursor* cursor = nullptr;
  uint16_t name_length;
  std::map<std::string, int32_t> numbers;  // Record number of each name written.

  explicit TreeTable(uint16_t length = kBtreeRulesNameLength) : name_length(length) {
    TZODAVECursor& creator = rig.Cursor("tree");
    creator.SetExclusive(true);
    std::vector<TZODAVEFieldDefinition> fields{Field(1, "Name", kDataTypeString, name_length)};
    TZODAVEIndexDefinitions indexes{};
    indexes[0] = Index("", {1}, /*unique=*/true);
    creator.CreateTable(0, 1, 0, false, "", "", 1024, 512, 0, nullptr, {}, {}, false, fields, 0, indexes, false);
    creator.Destroy();
    cursor = &rig.Cursor("tree");
    cursor->SetExclusive(true);
    cursor->OpenCursor();
  }
  // Runs "+name" (write a record) and "-name" (delete it), separated by blanks.
  void Run(const std::string& operations) {
    engine_testing::RecordWriter writer(*cursor);
    std::istringstream words(operations);
    std::string word;
    while (words >> word) {
      const std::string name = word.substr(1);
      if (word[0] == '+') {
        std::vector<uint8_t> record = writer.NewRecord();
        std::vector<uint8_t> value(name_length + 1u, 0);
        std::memcpy(value.data(), name.data(), name.size());
        cursor->PutField(1, record.data(), value.data());
        numbers[name] = writer.Write(record);
      } else {
        writer.Delete(numbers.at(name));
      }
    }
  }
  void Flush() { engine_testing::RecordWriter(*cursor).Flush(); }
  size_t Snapshot(engine_testing::TableSnapshots& snapshots) {
    Flush();
    snapshots.Take(rig.Path("tree.dat"), rig.Path("tree.idx"));
    return snapshots.Count() - 1;
  }
};

// The first three levels of letters a .. n, inserted in ascending order.
constexpr const char* kThreeLevels = "+a +b +c +d +e +f +g +h +i +j +k +l +m +n";
constexpr const char* kThreeLevelShape =
    "0[a=9,j=5] / 1[a=3,d=3,g=3] 1[j=3,m=2] / 2[a,b,c] 2[d,e,f] 2[g,h,i] 2[j,k,l] 2[m,n] | root=9 free=0 "
    "unreachable=0";

TEST(BTreeRules, InsertionAndDeletionShapeTheTree) {
  struct Step {
    const char* operations;
    const char* shape;
  };
  struct Row {
    const char* name;
    std::vector<Step> steps;
    uint16_t name_length = kBtreeRulesNameLength;
  };
  const Row rows[] = {
      {"the first insert makes a root leaf, the last delete frees it",
       {{"+m", "3[m] | root=2 free=0 unreachable=0"}, {"-m", " | root=0 free=1 unreachable=0"}}},
      {"an ascending fill splits five keys into three and two under a two-entry root",
       {{"+a +b +c +d", "3[a,b,c,d] | root=2 free=0 unreachable=0"},
        {"+e", "0[a=3,d=2] / 2[a,b,c] 2[d,e] | root=4 free=0 unreachable=0"}}},
      {"a root split makes the tree one level deeper", {{kThreeLevels, kThreeLevelShape}}},
      {"a key below all keys rewrites the first key on every level",
       {{kThreeLevels, kThreeLevelShape},
        {"+0",
         "0[0=10,j=5] / 1[0=4,d=3,g=3] 1[j=3,m=2] / 2[0,a,b,c] 2[d,e,f] 2[g,h,i] 2[j,k,l] 2[m,n] | root=9 free=0 "
         "unreachable=0"}}},
      {"a leaf keeps one key unmerged; emptied, it is unlinked and the one-entry root gives way to its child",
       {{"+a +b +c +d +e -d", "0[a=3,e=1] / 2[a,b,c] 2[e] | root=4 free=0 unreachable=0"},
        {"-e", "3[a,b,c] | root=2 free=2 unreachable=0"}}},
      {"an underfull upper page borrows from its left sibling, which keeps the larger half",
       {{kThreeLevels, kThreeLevelShape},
        {"-m -n", "0[a=6,g=6] / 1[a=3,d=3] 1[g=3,j=3] / 2[a,b,c] 2[d,e,f] 2[g,h,i] 2[j,k,l] | root=9 free=1 "
                  "unreachable=0"},
        {"-j -k -l", "0[a=3,d=3,g=3] / 2[a,b,c] 2[d,e,f] 2[g,h,i] | root=4 free=4 unreachable=0"}}},
      {"an underfull first upper page merges into its right sibling when both fit",
       {{kThreeLevels, kThreeLevelShape},
        {"-a -b -c -d -e -f", "0[g=3,j=3,m=2] / 2[g,h,i] 2[j,k,l] 2[m,n] | root=8 free=4 unreachable=0"}}},
      {"an underfull first upper page borrows from its right sibling, which keeps the larger half",
       {{"+a +b +c +d +e +f +g +h +i +j +k +l +m +n +o +p +q", nullptr},
        {"-a -b -c -d -e -f",
         "0[g=6,m=5] / 1[g=3,j=3] 1[m=3,p=2] / 2[g,h,i] 2[j,k,l] 2[m,n,o] 2[p,q] | root=9 free=2 unreachable=0"}}},
      // Two entries per page: an upper page of one entry may be its parent's only entry. When it loses that entry
      // it is removed like an empty leaf, and so is its parent in turn; the tree does not keep a page without keys.
      {"an upper page that is its parent's only entry is removed when it loses its last entry",
       {{"+a +b +c +d +e +f +g +h +i",
         "0[a=8,i=1] / 1[a=4,e=4] 1[i=1] / 1[a=2,c=2] 1[e=2,g=2] 1[i=1] / 2[a,b] 2[c,d] 2[e,f] 2[g,h] 2[i] | root=12 "
         "free=0 unreachable=0"},
        {"-i", "0[a=4,e=4] / 1[a=2,c=2] 1[e=2,g=2] / 2[a,b] 2[c,d] 2[e,f] 2[g,h] | root=7 free=4 unreachable=0"}},
       kLongNameLength},
  };
  engine_testing::TableSnapshots snapshots;
  struct Expected {
    const Row* row;
    const Step* step;
    size_t snapshot;
  };
  std::vector<Expected> expected;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TreeTable table(row.name_length);
    for (const Step& step : row.steps) {
      table.Run(step.operations);
      expected.push_back({&row, &step, table.Snapshot(snapshots)});
    }
  }
  const std::vector<std::string> shapes = snapshots.Walk(kShapes);
  ASSERT_EQ(shapes.size(), expected.size());
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.row->name);
    SCOPED_TRACE(e.step->operations);
    if (e.step->shape != nullptr) {
      EXPECT_EQ(shapes[e.snapshot], e.step->shape);
    } else {
      EXPECT_EQ(shapes[e.snapshot].rfind("broken", 0), std::string::npos) << shapes[e.snapshot];
    }
  }
}

// A key that is not in the index raises 8965, and the files stay byte for byte as they were.
TEST(BTreeRules, DeletingAMissingKeyChangesNothing) {
  TreeTable table;
  table.Run(kThreeLevels);
  table.Flush();
  const std::string data_before = test_support::ReadFileBytes(table.rig.Path("tree.dat"));
  const std::string index_before = test_support::ReadFileBytes(table.rig.Path("tree.idx"));
  const char* missing[] = {"0", "cc", "z", ""};
  for (const char* name : missing) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> key(kMaxKeySize, 0);
    key[0] = name[0] == 0 ? 0 : 1;
    std::memcpy(key.data() + 1, name, std::strlen(name));
    EXPECT_EQ(EngineErrorOf([&] { table.cursor->DeleteKey(key.data()); }), ZODAVE_INDEXCORRUPT);
    table.Flush();
    EXPECT_TRUE(test_support::ReadFileBytes(table.rig.Path("tree.idx")) == index_before);
    EXPECT_TRUE(test_support::ReadFileBytes(table.rig.Path("tree.dat")) == data_before);
  }
  engine_testing::TableSnapshots snapshots;
  table.Snapshot(snapshots);
  EXPECT_EQ(snapshots.Walk(kShapes), std::vector<std::string>{kThreeLevelShape});
}

// A deletion searches the tree once: a key that is neither first on its leaf nor its leaf's last gets the three
// pages of its path (root, upper page, leaf) once, the two upper pages kept from the descent to count the key less
// (where getting them again made five, and a search before the edit's own descent six). A missing key gets its path
// alone and changes nothing (see above).
TEST(BTreeRules, DeletionGetsEachPageOfItsPathOnce) {
  struct Row {
    const char* name;
    int64_t pages;
    uint16_t error;
  };
  const Row rows[] = {{"e", 3, 0}, {"k", 3, 0}, {"b", 3, 0}, {"ee", 3, ZODAVE_INDEXCORRUPT}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TreeTable table;
    table.Run(kThreeLevels);
    std::vector<uint8_t> key(kMaxKeySize, 0);
    key[0] = 1;
    std::memcpy(key.data() + 1, row.name, std::strlen(row.name));
    const int64_t before = IndexPagesGotByThread();
    EXPECT_EQ(EngineErrorOf([&] { table.cursor->DeleteKey(key.data()); }), row.error);
    EXPECT_EQ(IndexPagesGotByThread() - before, row.pages);
  }
}

// An append checks the unique index in the insertion's own descent: a new key inside a leaf gets the three pages of
// its path once, where a search for the key before the insertion's descent got six. A key the index holds already
// raises 9729 after its path and the two upper pages got again to count the key off (five pages), and the write
// mark takes the slot back: the files stay byte for byte as they were, and the next append takes that slot.
TEST(BTreeRules, AppendChecksTheUniqueKeyInItsOwnDescent) {
  struct Row {
    const char* name;
    int64_t pages;
    uint16_t error;
  };
  const Row rows[] = {{"ee", 3, 0}, {"hh", 3, 0}, {"e", 5, ZODAVE_KEYVIOL}, {"k", 5, ZODAVE_KEYVIOL}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TreeTable table;
    table.Run(kThreeLevels);
    table.Flush();
    const std::string data_before = test_support::ReadFileBytes(table.rig.Path("tree.dat"));
    const std::string index_before = test_support::ReadFileBytes(table.rig.Path("tree.idx"));
    std::vector<uint8_t> record(static_cast<size_t>(table.cursor->RecordSize()), 0);
    std::vector<uint8_t> value(kBtreeRulesNameLength + 1u, 0);
    std::memcpy(value.data(), row.name, std::strlen(row.name));
    table.cursor->PutField(1, record.data(), value.data());
    const int32_t free_slot = table.cursor->GetNextFreeRecordNumber();
    const int64_t before = IndexPagesGotByThread();
    EXPECT_EQ(EngineErrorOf([&] { table.cursor->AppendRecord(record.data(), /*refresh_filter=*/false); }),
              row.error);
    EXPECT_EQ(IndexPagesGotByThread() - before, row.pages);
    table.Flush();
    if (row.error == 0) {
      EXPECT_EQ(table.cursor->TotalRecordCount(), 15);
      continue;
    }
    EXPECT_EQ(table.cursor->TotalRecordCount(), 14);
    EXPECT_TRUE(test_support::ReadFileBytes(table.rig.Path("tree.idx")) == index_before);
    EXPECT_TRUE(test_support::ReadFileBytes(table.rig.Path("tree.dat")) == data_before);
    table.Run("+zz");
    EXPECT_EQ(table.numbers.at("zz"), free_slot);
  }
  // The independent walker reads the new keys where they belong.
  TreeTable table;
  table.Run(kThreeLevels);
  for (const char* name : {"ee", "hh"}) {
    std::vector<uint8_t> record(static_cast<size_t>(table.cursor->RecordSize()), 0);
    std::vector<uint8_t> value(kBtreeRulesNameLength + 1u, 0);
    std::memcpy(value.data(), name, std::strlen(name));
    table.cursor->PutField(1, record.data(), value.data());
    table.cursor->AppendRecord(record.data(), /*refresh_filter=*/false);
  }
  engine_testing::TableSnapshots snapshots;
  table.Snapshot(snapshots);
  EXPECT_EQ(snapshots.Walk(kShapes),
            std::vector<std::string>{"0[a=11,j=5] / 1[a=3,d=4,g=4] 1[j=3,m=2] / 2[a,b,c] 2[d,e,ee,f] 2[g,h,hh,i] "
                                     "2[j,k,l] 2[m,n] | root=9 free=0 unreachable=0"});
}

}  // namespace
}  // namespace orvelle::db
