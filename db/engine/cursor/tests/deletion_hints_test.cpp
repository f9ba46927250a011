// A deletion tries the entries the last deletion of the same cursor from the same index chose on each level before
// it searches a page (tree_edit::DeletionHints). The hints may only save comparisons: every tree below is built twice
// by the same operations, once with the hints and once with them dropped before every deletion (each page searched
// as without hints), and the two index files must come out byte for byte alike and sound for the independent walker.
// Keys of 240 bytes on pages of 1,024 bytes give four entries per page, so a few dozen records make trees of four
// levels, and deletions cross leaf and upper page borders, empty leaves, merge and share upper pages, and shrink
// the root, while insertions between them split pages under the hints the last deletion left.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/index_walk.h"
#include "db/engine/cursor/tests/record_writer.h"
#include "db/engine/cursor/tree_edit.h"
#include "platform/testing/file_bytes.h"

namespace orvelle::db {
namespace {

using engine_testing::Field;
using engine_testing::Index;

constexpr uint16_t kNameLength = 238;  // Key: null indicator and 239 value bytes: four entries per page.

// For each pair of data and index files in sys.argv[4:]: "ok <levels> <keys>" for the primary index, or the
// walker's complaint.
constexpr std::string_view kSound = R"(
for files, r, broken in idxwalk.walk_each(sys.argv[4:], 2):
    if broken:
        print("broken: " + broken)
        continue
    levels = r["trees"]["0"]
    keys = sum(len(p["keys"]) for p in levels[-1]) if levels else 0
    print("ok %d %d unreachable=%d" % (len(levels), keys, r["unreachable"]))
)";

// One step of a case: the records to write (names) or to delete, through cursor `by` (0 or 1).
struct Step {
  bool write;
  std::vector<int> names;
  int by = 0;
};

// The names "n000" .. as records; a table with two shared cursors, each writing through the record writer.
class HintTable {
 public:
  HintTable(std::string_view name, bool hinted, uint16_t name_length = kNameLength)
      : name_(name), hinted_(hinted), name_length_(name_length) {
    TZODAVECursor& creator = rig_.Cursor(name_);
    creator.SetExclusive(true);
    std::vector<TZODAVEFieldDefinition> fields{Field(1, "Name", kDataTypeString, name_length_)};
    TZODAVEIndexDefinitions indexes{};
    indexes[0] = Index("", {1}, /*unique=*/true);
    creator.CreateTable(0, 1, 0, false, "", "", 1024, 512, 0, nullptr, {}, {}, false, fields, 0, indexes, false);
    creator.Destroy();
    for (TZODAVECursor*& cursor : cursors_) {
      cursor = &rig_.Cursor(name_);
      cursor->OpenCursor();
    }
  }

  void Run(const Step& step) {
    TZODAVECursor& cursor = *cursors_[step.by];
    engine_testing::RecordWriter writer(cursor);
    for (const int n : step.names) {
      char text[16];
      std::snprintf(text, sizeof text, "n%03d", n);
      if (step.write) {
        std::vector<uint8_t> record = writer.NewRecord();
        std::vector<uint8_t> value(name_length_ + 1u, 0);
        std::memcpy(value.data(), text, std::strlen(text));
        cursor.PutField(1, record.data(), value.data());
        numbers_[n] = writer.Write(record);
      } else {
        if (!hinted_) tree_edit::ForgetDeletionHints();
        writer.Delete(numbers_.at(n));
        numbers_.erase(n);
      }
    }
  }

  TZODAVECursor& cursor(int by) { return *cursors_[by]; }
  std::string IndexBytes() const { return test_support::ReadFileBytes(rig_.Path(name_ + ".idx")); }
  void Snapshot(engine_testing::TableSnapshots& snapshots) const {
    snapshots.Take(rig_.Path(name_ + ".dat"), rig_.Path(name_ + ".idx"));
  }

 private:
  engine_testing::CursorRig rig_;
  std::string name_;
  bool hinted_;
  uint16_t name_length_;  // Characters of the Name field.
  TZODAVECursor* cursors_[2] = {nullptr, nullptr};
  std::map<int, int32_t> numbers_;  // Record number of each name written and not deleted.
};

std::vector<int> Ascending(int from, int to, int step = 1) {
  std::vector<int> names;
  for (int n = from; n < to; n += step) names.push_back(n);
  return names;
}

std::vector<int> Descending(int from, int to) {
  std::vector<int> names;
  for (int n = to - 1; n >= from; --n) names.push_back(n);
  return names;
}

// first + step * i for i in 0 .. count - 1, in the order i = k * stride mod count (stride prime to count): runs of
// neighbours, then jumps.
std::vector<int> Strided(int count, int stride, int first = 0, int step = 1) {
  std::vector<int> names;
  for (int k = 0; k < count; ++k) names.push_back(first + step * (k * stride % count));
  return names;
}

TEST(DeletionHints, TreesComeOutAsPlainDescentsLeaveThem) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    const char* last;  // The walker's line for the final tree.
  };
  const Case cases[] = {
      {"every key deleted in index order, across leaves and upper pages, the root shrinking",
       {{true, Ascending(0, 90)}, {false, Ascending(0, 90)}},
       "ok 0 0 unreachable=0"},
      {"every key deleted against index order",
       {{true, Ascending(0, 90)}, {false, Descending(0, 90)}},
       "ok 0 0 unreachable=0"},
      {"every second key ascending, then the rest strided",
       {{true, Ascending(0, 90)}, {false, Ascending(0, 90, 2)}, {false, Ascending(1, 80, 2)}},
       "ok 2 5 unreachable=0"},
      {"runs of neighbours with jumps between, as a walk in another index's order deletes",
       {{true, Ascending(0, 97)}, {false, Strided(97, 7)}},
       "ok 0 0 unreachable=0"},
      {"splits and new first keys between the deletions",
       {{true, Ascending(0, 120, 2)},
        {false, Ascending(20, 50, 2)},
        {true, Ascending(21, 61, 2)},
        {false, Ascending(0, 20, 2)},
        {true, Ascending(1, 21, 2)},
        {false, Strided(30, 11, 1, 2)}},
       "ok 4 35 unreachable=0"},
      {"another cursor reshapes the tree between one cursor's deletions",
       {{true, Ascending(0, 100)},
        {false, Ascending(40, 50), 0},
        {false, Ascending(50, 70), 1},
        {true, Ascending(100, 130), 1},
        {false, Ascending(70, 80), 0},
        {false, Descending(0, 40), 1},
        {false, Ascending(80, 130, 3), 0}},
       "ok 4 33 unreachable=0"},
  };
  engine_testing::TableSnapshots snapshots;
  std::vector<const Case*> walked;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HintTable hinted("tree", /*hinted=*/true);
    HintTable plain("tree", /*hinted=*/false);
    for (const Step& step : c.steps) {
      hinted.Run(step);
      plain.Run(step);
      // Shared cursors write their changes before the write lock goes: the files hold each step's tree.
      ASSERT_TRUE(hinted.IndexBytes() == plain.IndexBytes());
      hinted.Snapshot(snapshots);
      walked.push_back(&c);
    }
  }
  const std::vector<std::string> lines = snapshots.Walk(kSound);
  ASSERT_EQ(lines.size(), walked.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(walked[i]->name);
    EXPECT_EQ(lines[i].rfind("ok ", 0), 0u) << lines[i];
    if (i + 1 == lines.size() || walked[i + 1] != walked[i]) {
      EXPECT_EQ(lines[i], walked[i]->last);
    }
  }
}

// The hints of a deletion are the entries its descent chose on each level, the root's first; ForgetDeletionHints
// drops them.
TEST(DeletionHints, AreTheEntriesTheLastDeletionChose) {
  HintTable table("hints", /*hinted=*/true);
  // Hints are kept by the cursor's address: a cursor of an earlier test may have left some at this one's.
  tree_edit::ForgetDeletionHints();
  table.Run({true, Ascending(0, 64)});
  TZODAVECursor& cursor = table.cursor(0);
  const tree_edit::DeletionHintEntries none{};
  EXPECT_EQ(tree_edit::DeletionHints(cursor), none);
  struct Row {
    int name;
    std::vector<int32_t> entries;  // The hints by level, the root's first.
  };
  // Four entries a page, filled in ascending order: 64 keys make four levels (the leaf's entry last).
  const Row rows[] = {{0, {1, 1, 1, 1}}, {40, {2, 2, 2, 2}}, {62, {2, 4, 3, 3}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    table.Run({false, {row.name}});
    tree_edit::DeletionHintEntries expected{};
    std::copy(row.entries.begin(), row.entries.end(), expected.begin());
    EXPECT_EQ(tree_edit::DeletionHints(cursor), expected);
  }
  tree_edit::ForgetDeletionHints();
  EXPECT_EQ(tree_edit::DeletionHints(cursor), none);
}

// Deletions in the order of another index whose keys rise with this one's move on a leaf by the same number of
// entries each time: the entry as far on from the last one as the last move went is tried first, and a page is
// searched in full only where the deletions reach another page or change their step. Keys of 6 characters on pages
// of 1,024 bytes give leaves of dozens of entries. The trees come out byte for byte as plain descents leave them, and
// the hinted deletions search a small share of the pages the plain ones search.
TEST(DeletionHints, SteadyStepsOnALeafAreFollowed) {
  struct Case {
    const char* name;
    std::vector<int> deleted;
    int64_t most_searches;  // Pages searched in full by the hinted deletions, at most.
  };
  const Case cases[] = {
      {"every third key ascending", Ascending(0, 600, 3), 40},
      {"every seventh key, seven sweeps as a walk in another index's order deletes", Strided(600, 7), 240},
      {"every second key, then the rest", [] {
         std::vector<int> names = Ascending(0, 600, 2);
         const std::vector<int> rest = Ascending(1, 600, 2);
         names.insert(names.end(), rest.begin(), rest.end());
         return names;
       }(), 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HintTable hinted("steps", /*hinted=*/true, /*name_length=*/6);
    HintTable plain("steps", /*hinted=*/false, /*name_length=*/6);
    hinted.Run({true, Ascending(0, 600)});
    plain.Run({true, Ascending(0, 600)});
    const int64_t before_hinted = tree_edit::DeletionSearchesByThread();
    hinted.Run({false, c.deleted});
    const int64_t hinted_searches = tree_edit::DeletionSearchesByThread() - before_hinted;
    const int64_t before_plain = tree_edit::DeletionSearchesByThread();
    plain.Run({false, c.deleted});
    const int64_t plain_searches = tree_edit::DeletionSearchesByThread() - before_plain;
    ASSERT_TRUE(hinted.IndexBytes() == plain.IndexBytes());
    // Without hints every deletion searches each level of its descent in full.
    EXPECT_GE(plain_searches, static_cast<int64_t>(c.deleted.size()));
    EXPECT_LE(hinted_searches, c.most_searches) << "plain " << plain_searches;
  }
}

}  // namespace
}  // namespace orvelle::db
