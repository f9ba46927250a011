// Index files damaged on purpose: a sound table's files are copied and one page of the copy's index is edited by an
// independent script (tests/tools/tablefiles.py, struct only). On each copy the searches end with 8965, the
// verification with false, and the index file keeps its size and bytes: a search never writes, and never appends
// a page for a number past the end.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/damaged_copies.h"
#include "db/engine/cursor/tests/tree_builder.h"
#include "db/engine/errors/error_codes.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::db {
namespace {

using engine_testing::BuildTree;
using engine_testing::BuiltEntry;
using engine_testing::CursorRig;
using engine_testing::EngineErrorOf;
using engine_testing::KeyOfID;
using engine_testing::WriteRecordWithID;
using Bytes = std::vector<uint8_t>;

std::string SourcePath(const std::string& relative) {
  const char* root = std::getenv("ORVELLE_SOURCE_DIR");
  return std::string(root != nullptr ? root : ".") + "/" + relative;
}

Bytes FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(DamagedIndex, SearchesEndWithIndexCorruptAndLeaveTheFileAsItWas) {
  CursorRig rig;
  rig.CreateTable("orders");
  {
    TZODAVECursor& cursor = rig.Cursor();
    cursor.SetExclusive(true);
    cursor.OpenCursor();
    std::vector<BuiltEntry> entries;
    for (int32_t id = 10; id <= 80; id += 10) {
      entries.push_back(BuiltEntry{KeyOfID(cursor, id), WriteRecordWithID(cursor, id), 1});
    }
    BuildTree(cursor, entries, 2);
    cursor.UpdateRangeSequenceNumbers();
    ASSERT_TRUE(cursor.VerifyIndexPage(cursor.GetRootPageNumber(), nullptr, 8));
    cursor.CloseCursor();
    cursor.Destroy();
  }
  for (const char* damage : engine_testing::kIndexDamages) {
    SCOPED_TRACE(damage);
    ASSERT_EQ(test_support::PythonOutput(engine_testing::kDamageScript, {}, {SourcePath("db/engine/tests/tools"), rig.dir.path(), damage}),
              "ok\n");
    const std::string index_path = rig.Path("damaged.idx");
    const Bytes before = FileBytes(index_path);
    TZODAVECursor& cursor = rig.Cursor("damaged");
    cursor.SetExclusive(true);
    // An open ends before the first record, which lies behind the damage: 8965, the cursor closed.
    EXPECT_EQ(EngineErrorOf([&] { cursor.OpenCursor(); }), ZODAVE_INDEXCORRUPT);
    EXPECT_FALSE(cursor.IsOpen());
    EXPECT_EQ(FileBytes(index_path), before);
    // Opened for repair (no position), the searches are run one by one on the primary index.
    cursor.SetRepairing(true);
    cursor.OpenCursor();
    cursor.InternalSetIndexPos(kPrimaryIndexPos);
    cursor.UpdateRangeSequenceNumbers();
    EXPECT_EQ(cursor.TotalRecordCount(), 8);
    EXPECT_FALSE(cursor.VerifyIndexPage(cursor.GetRootPageNumber(), nullptr, 8));
    // The first key's leaf is damaged in every case: its search, its ordinal and a range that starts before the
    // damage's reach end with 8965; every other search ends either way.
    const Bytes first = KeyOfID(cursor, 10);
    const Bytes between = KeyOfID(cursor, 45);
    const Bytes last = KeyOfID(cursor, 80);
    EXPECT_EQ(EngineErrorOf([&] { cursor.FindKey(first.data(), true, false); }), ZODAVE_INDEXCORRUPT);
    EXPECT_EQ(EngineErrorOf([&] { cursor.SetToSequenceNumber(1); }), ZODAVE_INDEXCORRUPT);
    EXPECT_EQ(EngineErrorOf([&] {
                cursor.SetBeginKey(first.data());
                cursor.SetEndKey(last.data());
                cursor.ActivateRange();
                cursor.UpdateRangeSequenceNumbers();
              }),
              ZODAVE_INDEXCORRUPT);
    cursor.ClearRange();
    // SetRange computes the range's ordinals through the same damaged path.
    EXPECT_EQ(EngineErrorOf([&] { cursor.SetRange(true, first.data(), 0, last.data(), 0); }), ZODAVE_INDEXCORRUPT);
    cursor.ClearRange();
    // A move over every key backwards from the last one walks the leaf chain only: it ends with 8965 where the
    // damage lies on the leaves and runs to the beginning where only an upper page's child link is damaged. A walk
    // forwards cannot even start: the first key's leaf is behind the damage in every case.
    const bool damage_on_leaves = std::string(damage) == "leaf sibling loop" ||
                                  std::string(damage) == "upper page where a leaf belongs";
    EXPECT_EQ(EngineErrorOf([&] { cursor.FindKey(last.data(), true, false); }), 0);
    EXPECT_EQ(EngineErrorOf([&] { cursor.MoveBy(-8); }), damage_on_leaves ? ZODAVE_INDEXCORRUPT : 0);
    EXPECT_EQ(EngineErrorOf([&] { cursor.FindKey(first.data(), true, false); }), ZODAVE_INDEXCORRUPT);
    for (int32_t probe = 5; probe <= 85; probe += 5) {
      const Bytes key = KeyOfID(cursor, probe);
      const uint16_t error = EngineErrorOf([&] { cursor.FindKey(key.data(), true, false); });
      EXPECT_TRUE(error == 0 || error == ZODAVE_INDEXCORRUPT) << error;
    }
    // A deletion's descent checks each child number before it lends the page: a child that is the root, the page
    // after the last one (which a lend would append) or beyond it ends the deletion with 8965 before anything
    // changed: no page appended, none held, the last key still found, and the file's bytes as they were (below).
    const std::string damage_name(damage);
    if (damage_name == "child pointing at the root" || damage_name == "child equal to NextEndingPage" ||
        damage_name == "child beyond the end") {
      const int32_t pages_before = cursor.TableManager()->PhysicalPagesUsed();
      EXPECT_EQ(EngineErrorOf([&] { cursor.DeleteKey(first.data()); }), ZODAVE_INDEXCORRUPT);
      EXPECT_EQ(cursor.TableManager()->PhysicalPagesUsed(), pages_before);
      EXPECT_EQ(cursor.BorrowedPages(), 0);
      EXPECT_TRUE(cursor.SearchKey(last.data()));
    }
    EXPECT_EQ(cursor.BorrowedPages(), 0);
    cursor.CloseCursor();
    cursor.Destroy();
    EXPECT_EQ(FileBytes(index_path), before);
  }
}

}  // namespace
}  // namespace orvelle::db
