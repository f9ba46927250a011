// Taking a record slot or an index page from a free chain never reuses one in use. The files hold no journal: a
// crash between writing a record or page and writing the header can leave a chain head that names a live record
// or page. A copy of a table is edited by Python (struct only) into exactly that state, and the cursor must refuse
// to allocate from it, changing nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/tables/data_record.h"
#include "db/engine/tables/index_page.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::db {
namespace {

using engine_testing::CursorRig;
using engine_testing::EngineErrorOf;

// Copies the files of orders to broken and writes the free-chain heads and page header fields it is given.
constexpr std::string_view kEditCopy = R"(import os, shutil, struct, sys
folder, next_free_record, next_free_page = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for ext in ("dat", "idx", "blb"):
    if os.path.exists(folder + "/orders." + ext):
        shutil.copyfile(folder + "/orders." + ext, folder + "/broken." + ext)
with open(folder + "/broken.dat", "r+b") as f:
    f.seek(59)
    page_size = struct.unpack("<i", f.read(4))[0]
    f.seek(25)
    f.write(struct.pack("<i", next_free_record))
with open(folder + "/broken.idx", "r+b") as f:
    f.seek(25)
    f.write(struct.pack("<i", next_free_page))
    # Page 1 holds one key; page 2 is a full-text parameter page.
    f.seek(25088 + 1)
    f.write(struct.pack("<H", 1))
    f.seek(25088 + page_size)
    f.write(struct.pack("<B", 4))
print("ok")
)";

TEST(FreeChains, AllocationNeverTakesWhatIsInUse) {
  CursorRig rig;
  rig.CreateTable("orders");
  {
    TZODAVETableManager& table =
        rig.database->OpenTable("orders", "orders", true, false, false, false, false, true);
    for (int32_t id = 1; id <= 3; ++id) engine_testing::AppendRecord(table, id);
    for (int i = 0; i < 3; ++i) engine_testing::AppendPage(table);
    rig.database->CloseTable(table, false, false, false, false);
  }
  struct TCase {
    const char* name;
    int32_t next_free_record, next_free_page;
    uint16_t record_error, page_error;
  };
  const std::vector<TCase> cases = {
      {"heads name a live record and a page with keys", 2, 1, ZODAVE_FILECORRUPT, ZODAVE_INDEXCORRUPT},
      {"head names a parameter page", 1, 2, ZODAVE_FILECORRUPT, ZODAVE_INDEXCORRUPT},
      {"empty chains append", 0, 0, 0, 0},
      {"a free page is taken", 0, 3, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(test_support::PythonOutput(kEditCopy, {},
                                         {rig.dir.path(), std::to_string(c.next_free_record),
                                          std::to_string(c.next_free_page)}),
              "ok\n");
    TZODAVECursor& cursor = rig.Cursor("broken");
    cursor.SetExclusive(true);
    cursor.OpenCursor();
    const int32_t record_head = cursor.GetNextFreeRecordNumber();
    const int32_t page_head = cursor.GetNextFreePageNumber();
    EXPECT_EQ(EngineErrorOf([&] {
                TZODAVERecord* record = cursor.AllocateRecord();
                cursor.PutRecord(record);
              }),
              c.record_error);
    EXPECT_EQ(EngineErrorOf([&] {
                TZODAVEPage* page = cursor.AllocatePage();
                cursor.PutPage(page);
              }),
              c.page_error);
    if (c.record_error != 0) {
      EXPECT_EQ(cursor.GetNextFreeRecordNumber(), record_head);
    }
    if (c.page_error != 0) {
      EXPECT_EQ(cursor.GetNextFreePageNumber(), page_head);
    }
    cursor.CloseCursor();
    cursor.Destroy();
  }
}

}  // namespace
}  // namespace orvelle::db
