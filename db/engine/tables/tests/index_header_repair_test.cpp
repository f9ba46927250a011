// The index file's header check and repair, one row per damage: the check's error, the repair's lines (in repair
// form; the verify form is the same without the suffixes), what the repair leaves, and the check passing after it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "db/engine/errors/error_codes.h"
#include "db/engine/tables/tests/index_fixture.h"
#include "platform/testing/file_bytes.h"

namespace orvelle::db {
namespace {

using engine_testing::EngineErrorOf;
using engine_testing::IndexOver;
using engine_testing::TFakeCursor;

// Runs a table of damaged index headers through CheckHeader and RepairHeader, with a new index
// file for each row. A row's damage goes into the open file, or into its bytes once Save has
// closed it, and the file is then reopened so that the check and the repair work on what was read
// from disk. The verify run comes before the repair because both use the same open file, and the
// first must leave it as it was for the second. The repaired header is checked in memory, then
// saved, reopened and checked again.
constexpr std::string_view kSuffixes[] = {", error fixed and field removed from index",
                                          ", error fixed and index removed", ", error fixed"};

std::string VerifyForm(std::string line) {
  // No suffix ends with another one, so at most one matches and their order does not matter.
  // "Invalid key size of 25 for index ByNotes, error fixed" becomes "Invalid key size of 25 for
  // index ByNotes".
  for (const std::string_view suffix : kSuffixes) {
    if (line.ends_with(suffix)) return line.substr(0, line.size() - suffix.size());
  }
  return line;
}

class IndexHeaderRepairTest : public engine_testing::IndexFileFixture {};

TEST_F(IndexHeaderRepairTest, EveryRuleFoundCheckedAndRepaired) {
  // Sound: ByName over Name (12 key bytes + 4 identity), ById over ID, unique (5).
  const auto by_name = [] { return IndexOver("ByName", {2}, 16); };
  // A unique key has no identity bytes: ID takes 5 here, where a non-unique index over it would
  // take 9.
  const auto by_id = [] { return IndexOver("ById", {1}, 5, true); };
  // The row's `lines` also decide the expected results: when empty, the header counts as sound and
  // both runs must return true. An empty damage, after or bytes function is skipped.
  struct Case {
    const char* name;
    std::function<void(TZODAVEIndexFile&)> damage;  // Applied before header and definitions are written.
    std::vector<std::string> lines;                 // Repair form.
    std::function<void(TZODAVEIndexFile&)> after;   // Checks after the repair.
    bool rebuild = false;  // The pointers stay: the table repair empties the file before the check.
    bool check_passes = false;                  // The check does not cover this damage.
    std::vector<std::string> verify_lines{};    // When a finding's repair spares later ones.
    std::function<void(std::string&)> bytes{};  // Applied to the written file.
  };
  // Position 0 is the primary index, 1 is ByName and 2 is ById, so a damage that sets one position
  // leaves the others sound, and only the lines of that one index are expected.
  const Case cases[] = {
      {"sound header", {}, {}, [](TZODAVEIndexFile& f) { EXPECT_EQ(f.GetIndexCount(), 2); }},
      {"free page pointer beyond the pages", [](TZODAVEIndexFile& f) { f.SetNextFreePageNumber(3); },
       {"Invalid free index page pointer, error fixed"},
       [](TZODAVEIndexFile& f) { EXPECT_EQ(f.Header().NextFreePage, 0); }},
      {"blank name", [&](TZODAVEIndexFile& f) { f.SetIndexDefinition(2, IndexOver(" ", {1}, 5, true)); },
       {"Invalid index name (blank) for index  , error fixed"},
       [](TZODAVEIndexFile& f) { EXPECT_EQ(f.GetIndexDefinition(2).IndexName, "Repaired_Index2"); }},
      {"name starting with a digit", [&](TZODAVEIndexFile& f) { f.SetIndexDefinition(1, IndexOver("1st", {2}, 16)); },
       {"Invalid index name for index 1st, error fixed"},
       [](TZODAVEIndexFile& f) { EXPECT_EQ(f.GetIndexDefinition(1).IndexName, "_1st"); }},
      {.name = "name length byte of 61",
       .damage = [&](TZODAVEIndexFile& f) { f.SetIndexDefinition(1, IndexOver(std::string(60, 'N'), {2}, 16)); },
       .lines = {"Invalid index name (too long) for index " + std::string(60, 'N') + ", error fixed"},
       .after = [](TZODAVEIndexFile& f) { EXPECT_EQ(f.GetIndexDefinition(1).IndexName, std::string(60, 'N')); },
       .bytes = [](std::string& bytes) { bytes[512 + 768] = 61; }},
      {.name = "duplicate names",
       .damage = [&](TZODAVEIndexFile& f) { f.SetIndexDefinition(2, IndexOver("BYNAME ", {1}, 5, true)); },
       .lines = {"Duplicate index name for index ByName, error fixed"},
       .after = [](TZODAVEIndexFile& f) { EXPECT_EQ(f.GetIndexDefinition(1).IndexName, "_ByName"); },
       .verify_lines = {"Duplicate index name for index ByName", "Duplicate index name for index BYNAME "}},
      {"named primary index", [&](TZODAVEIndexFile& f) { f.SetIndexDefinition(0, IndexOver("Key", {1}, 5, true)); },
       {"Invalid primary index definition, error fixed"},
       [](TZODAVEIndexFile& f) {
         // Only the name is emptied here; the key over field 1 stays. The next case, with no field
         // to keep, gets the whole automatic definition instead.
         EXPECT_EQ(f.GetIndexDefinition(0).IndexName, "");
         EXPECT_EQ(f.GetIndexDefinition(0).KeyFields[0], 1);
       }},
      {.name = "primary index without key fields",
       .damage =
           [&](TZODAVEIndexFile& f) {
             // IndexOver would store a count of 0 for no fields. Raising it to 1 gives a
             // definition that claims a key field but names none.
             auto definition = IndexOver("", {}, 5, true);
             definition.KeyFieldCount = 1;
             f.SetIndexDefinition(0, definition);
           },
       .lines = {"Invalid primary index definition, error fixed"},
       .after = [](TZODAVEIndexFile& f) { EXPECT_EQ(f.GetIndexDefinition(0), AutomaticPrimaryIndex()); },
       .verify_lines = {"Invalid primary index definition", "Invalid key size of 0 for index ",
                        "Invalid key field count of 1 for index "}},
      {"unknown key field", [&](TZODAVEIndexFile& f) { f.SetIndexDefinition(1, IndexOver("ByName", {2, 9}, 16)); },
       {"Invalid field number 9 in index ByName, error fixed and field removed from index",
        "Invalid key field count of 2 for index ByName, error fixed"},
       [](TZODAVEIndexFile& f) {
         // Field 9 adds nothing to the computed key size, so 16 (12 + 4) is still right and only
         // the count of 2 brings a second line.
         EXPECT_EQ(f.GetIndexDefinition(1).KeyFields[1], 0);
         EXPECT_EQ(f.GetIndexDefinition(1).KeyFieldCount, 1);
       }},
      {"gap in the key fields",
       [&](TZODAVEIndexFile& f) {
         // The size is right for the two real fields: 12 for Name, 5 for ID and 4 identity bytes
         // make 21.
         auto definition = IndexOver("ByName", {2, 0, 1}, 21);
         // IndexOver counted three slots. With 2, the number of real fields, the gap is the only
         // damage and a single line is expected.
         definition.KeyFieldCount = 2;
         // The descending flag belongs to field 1 in slot 2, so it must move to slot 1 together
         // with the field when the gap closes.
         definition.KeyDescendingFields[2] = true;
         f.SetIndexDefinition(1, definition);
       },
       {"Invalid field number 0 in index ByName, error fixed and field removed from index"},
       [](TZODAVEIndexFile& f) {
         EXPECT_EQ(f.GetIndexDefinition(1).KeyFields[1], 1);
         EXPECT_TRUE(f.GetIndexDefinition(1).KeyDescendingFields[1]);
       }},
      {"BLOB key field", [&](TZODAVEIndexFile& f) { f.SetIndexDefinition(1, IndexOver("ByNotes", {2, 3}, 25)); },
       {"Invalid field type BLOB in index ByNotes, error fixed and field removed from index",
        "Invalid key size of 25 for index ByNotes, error fixed",
        "Invalid key field count of 2 for index ByNotes, error fixed"},
       [](TZODAVEIndexFile& f) {
         // Without the BLOB field, the size is computed again from Name alone: 12 + 4 = 16.
         EXPECT_EQ(f.GetIndexDefinition(1).KeySize, 16);
         EXPECT_EQ(f.GetIndexDefinition(1).KeyFields[1], 0);
       }},
      {"only a BLOB key field", [&](TZODAVEIndexFile& f) { f.SetIndexDefinition(1, IndexOver("ByNotes", {3}, 13)); },
       {"Invalid field type BLOB in index ByNotes, error fixed and field removed from index",
        "Invalid key size of 0 for index ByNotes, error fixed and index removed",
        "Invalid key field count of 1 for index ByNotes, error fixed"},
       [](TZODAVEIndexFile& f) {
         // With its only field gone the key size comes to 0, which cannot be repaired, so the
         // index is removed and ById moves down to position 1. The field count line is still
         // reported.
         EXPECT_EQ(f.GetIndexCount(), 1);
         EXPECT_EQ(f.GetIndexDefinition(1).IndexName, "ById");
       }},
      {"key of 5,010 bytes",
       [&](TZODAVEIndexFile& f) {
         // Ten times the Code field at 501 key bytes makes 5,010, and 4 identity bytes make the
         // stored 5,014. The reported size leaves the identity out.
         f.SetIndexDefinition(1, IndexOver("Big", {5, 5, 5, 5, 5, 5, 5, 5, 5, 5}, 5014));
         // Gives ById a root page of its own, to show that the pointer moves from position 2 to 1
         // along with the definition.
         f.SetRootPageNumber(2, 1);
       },
       {"Invalid key size of 5010 for index Big, error fixed and index removed"},
       [](TZODAVEIndexFile& f) {
         EXPECT_EQ(f.GetIndexCount(), 1);
         EXPECT_EQ(f.GetIndexDefinition(1).IndexName, "ById");
         EXPECT_EQ(f.GetRootPageNumber(1), 1);
         // The position left free at the end must be reset, or ById would still stand there a
         // second time.
         EXPECT_EQ(f.GetIndexDefinition(2), TZODAVEIndexDefinition{});
       }},
      {"key above a third of the page", [&](TZODAVEIndexFile& f) { f.SetIndexDefinition(2, IndexOver("ByCode", {5}, 501, true)); },
       {"Invalid key size of 501 for index ByCode, error fixed and index removed"},
       [](TZODAVEIndexFile& f) { EXPECT_EQ(f.GetIndexCount(), 1); }},
      {.name = "stored key size",
       .damage = [&](TZODAVEIndexFile& f) { f.SetIndexDefinition(1, IndexOver("ByName", {2}, 99)); },
       .lines = {"Invalid key size of 99 for index ByName, error fixed"},
       .after = [](TZODAVEIndexFile& f) { EXPECT_EQ(f.GetIndexDefinition(1).KeySize, 16); },
       .check_passes = true},
      {.name = "key field count",
       .damage =
           [&](TZODAVEIndexFile& f) {
             // The definition still has one field, so the count is the only thing wrong.
             auto definition = by_id();
             definition.KeyFieldCount = 3;
             f.SetIndexDefinition(2, definition);
           },
       .lines = {"Invalid key field count of 3 for index ById, error fixed"},
       .after = [](TZODAVEIndexFile& f) { EXPECT_EQ(f.GetIndexDefinition(2).KeyFieldCount, 1); },
       .check_passes = true},
      {"root page pointers", [&](TZODAVEIndexFile& f) {
         // The file has a single page, so root page 2 lies just beyond it and data root -1 lies
         // below the range.
         f.SetRootPageNumber(1, 2);
         f.SetDataRootPageNumber(2, -1);
       },
       {"Invalid root page pointer for index ByName, error fixed",
        "Invalid data root page pointer for index ById, error fixed"},
       [](TZODAVEIndexFile& f) { EXPECT_EQ(f.GetRootPageNumber(1), 2); }, true},
      {.name = "full-text slot",
       .damage = [&](TZODAVEIndexFile& f) {
         f.SetIndexDefinition(kTextIndexPos, IndexOver("Words", {4, 1}, 60, false, icNone));
       },
       .lines = {"Invalid index definition for index Words, error fixed",
                 "Invalid field type INTEGER in index Sys Text, error fixed and field removed from index",
                 "Invalid key field count of 2 for index Sys Text, error fixed"},
       .after = [](TZODAVEIndexFile& f) {
         // The first finding's repair renames the slot, so the later repair lines say "Sys Text"
         // where the verify lines still say "Words". The MEMO field 4 stays and the INTEGER field
         // 1 goes.
         const TZODAVEIndexDefinition& text = f.GetIndexDefinition(kTextIndexPos);
         EXPECT_EQ(text.IndexName, "Sys Text");
         EXPECT_EQ(text.KeySize, 68);
         EXPECT_EQ(text.KeyCompressionType, icFull);
         EXPECT_TRUE(text.NoKeyStatistics);
         EXPECT_EQ(text.KeyFields[0], 4);
         EXPECT_EQ(text.KeyFields[1], 0);
       },
       .verify_lines = {"Invalid index definition for index Words", "Invalid field type INTEGER in index Words",
                        "Invalid key field count of 2 for index Words"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = CreateIndexFile({by_name(), by_id()});
    // One leaf page makes 1 the highest valid page number, which the pointer cases count on.
    file->PutBuffer(&NewPage(*file, 1, kLeafPage));
    if (c.damage) c.damage(*file);
    Save(file);
    // Save has closed the file, so its bytes can be changed directly. The name length row sets
    // offset 512 + 768 = 1,280, the length byte of the name at position 1.
    if (c.bytes) {
      std::string bytes = test_support::ReadFileBytes(index_path_);
      c.bytes(bytes);
      test_support::WriteFileBytes(index_path_, bytes);
    }

    file = Reopen();
    // EngineErrorOf gives 0 when nothing is thrown. Rows with check_passes also expect 0, although
    // the repair does report their damage.
    EXPECT_EQ(EngineErrorOf([&] { file->CheckHeader(); }),
              c.lines.empty() || c.check_passes ? 0 : ZODAVE_HEADERCORRUPT);

    // Verify only: the same findings without suffixes, nothing changed.
    const auto header = file->GetHeader();
    std::vector<TZODAVEIndexDefinition> definitions;
    // Copies every position, the primary and full-text ones included, to compare after the verify
    // run.
    for (int32_t pos = 0; pos < kIndexPositions; ++pos) definitions.push_back(file->GetIndexDefinition(pos));
    TFakeCursor verify;
    // The result tells whether the header was sound, not whether the repair worked: the repairing
    // run below also returns false when it has fixed everything it found.
    EXPECT_EQ(file->RepairHeader(&verify, true), c.lines.empty());
    std::vector<std::string> verify_lines = c.verify_lines;
    // A row gives its own verify lines only where a repair changes what is found later. With
    // duplicate names, renaming ByName to _ByName clears the clash for the second index, while a
    // verify run reports both.
    if (verify_lines.empty()) {
      for (const std::string& line : c.lines) verify_lines.push_back(VerifyForm(line));
    }
    EXPECT_EQ(verify.lines, verify_lines);
    EXPECT_EQ(file->GetHeader(), header);
    for (int32_t pos = 0; pos < kIndexPositions; ++pos) EXPECT_EQ(file->GetIndexDefinition(pos), definitions[pos]);
    // A verify run must not mark anything for writing, or a later flush could change a file that
    // was only to be examined.
    EXPECT_FALSE(file->HeaderIsDirty());
    EXPECT_FALSE(file->IndexesAreDirty());

    TFakeCursor repair;
    EXPECT_EQ(file->RepairHeader(&repair, false), c.lines.empty());
    EXPECT_EQ(repair.lines, c.lines);
    // Both flags are expected in every row, even for the sound header where the repair reports
    // nothing.
    EXPECT_TRUE(file->HeaderIsDirty());
    EXPECT_TRUE(file->IndexesAreDirty());
    if (c.after) c.after(*file);
    // Must come before the check, which would still reject the root page pointers that the repair
    // left in place.
    if (c.rebuild) file->ClearHeader();
    EXPECT_NO_THROW(file->CheckHeader());
    // Writes the repaired state and closes the file, so the last check reads it from disk.
    Save(file);
    EXPECT_NO_THROW(Reopen()->CheckHeader());
  }
}

}  // namespace
}  // namespace orvelle::db
