// The full-text index kept by the cursor's record writes: the key of one word as golden bytes, the edge cases of the
// upkeep as one table, TEXTSEARCH and TEXTOCCURS on single values, the application's text-index filter hook
// rewriting or raising, and a seeded run of writes whose index equals what BuildRecordTextKeys writes into an
// emptied index. The index is read back from the files by the independent walker (idxwalk.py).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/cursor/blob_buffer.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/text_table.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/keys/key_encoding.h"

namespace orvelle::db {
namespace {

using engine_testing::CursorRig;
using engine_testing::kDocBody;
using engine_testing::kDocTitle;
using engine_testing::TextDoc;
using engine_testing::TextTable;
using Keys = std::vector<std::string>;

// The records an index-based filter passes.
int32_t FilterCount(TZODAVECursor& cursor, const std::string& text) {
  // The filter is compiled, activated, counted and dropped in one go, so a later count on the same
  // cursor starts without it. The olFull check matters: below that level the count would no longer
  // show that the index alone gave the answer.
  const int32_t handle = cursor.AddFilter(text, nullptr, false, {}, false, false, false, false);
  cursor.ActivateFilter(handle);
  EXPECT_EQ(cursor.FilterOptimizeLevel(), TZODAVEOptimizeLevel::olFull) << text;
  const int32_t count = cursor.RecordCount();
  cursor.DropFilter(handle);
  return count;
}

// The key is fixed twice against the same 68 bytes (1 flag, 2 field, 61 word, 4 RecordID): once as
// the walker reads it from the files, once as BuildTextKey makes it in memory. A change of layout
// therefore fails here even if writer and reader change together.
TEST(TextKeysTest, TheKeyOfOneWordAsGoldenBytes) {
  CursorRig rig;
  TextTable table(rig);
  // The ID column holds 7 while the RecordID is 1, so the last four golden bytes cannot come from
  // the wrong number.
  const int32_t number = table.Append({7, "Cat", std::nullopt});
  const std::vector<engine_testing::TextKey> keys = table.TextKeys();
  ASSERT_EQ(keys.size(), 1u);
  // Flag 1, field 2 big-endian, "CAT" zero-padded to 61 bytes, RecordID 1 big-endian with the sign bit flipped.
  const std::string golden = "01" "0002" "434154" + std::string(58 * 2, '0') + "80000001";
  EXPECT_EQ(keys[0].hex, golden);
  EXPECT_EQ(keys[0].record_number, number);
  // The cursor builds the same bytes for the word in any case.
  TZODAVEKeyBuffer key{};
  table.cursor().BuildTextKey(kDocTitle, "cAt", 1, key.data());
  std::string hex;
  for (int i = 0; i < kTextIndexKeySize; ++i) {
    static const char* const digits = "0123456789abcdef";
    // The high half of a byte comes first: 0x43 gives "43", as in the golden string.
    hex += digits[key[static_cast<size_t>(i)] >> 4];
    hex += digits[key[static_cast<size_t>(i)] & 15];
  }
  EXPECT_EQ(hex, golden);
  // The buffer is larger than a text key. The bytes behind the key must still be zero, which shows
  // that the builder did not write past its 68 bytes.
  for (int i = kTextIndexKeySize; i < kMaxKeySize; ++i) ASSERT_EQ(key[static_cast<size_t>(i)], 0) << i;
}

// Each case runs on its own engine and table and leaves one snapshot. The walker then reads all
// snapshots in one run, so results are matched to cases by position alone.
TEST(TextKeysTest, EdgeCasesOfTheUpkeep) {
  struct Case {
    const char* name;
    std::function<void(TextTable&)> steps;
    Keys keys;  // The index afterwards: "field WORD #RecordID @record".
  };
  const std::string long_word(70, 'w');
  // A plain cut at 61 bytes would leave the lone lead byte C3 at the end of the word. The key
  // expected is 60 times A, and the z behind the cut character is gone as well.
  const std::string cut_character = std::string(60, 'a') + "\xC3\xA9" "z";  // é on bytes 61 and 62.
  const Case cases[] = {
      {"a stop word beside a word gives one key; searching the stop word alone passes a value, not the index",
       [](TextTable& t) {
         t.Append({1, "the cat", std::nullopt});
         EXPECT_TRUE(t.cursor().TextSearch(kDocTitle, "Title", "the", "the cat"));
         // The value search above skips the stop word and passes. This filter is answered from the
         // index, where THE has no key, so the same search finds no record.
         EXPECT_EQ(FilterCount(t.cursor(), "TEXTSEARCH('the' IN Title) = TRUE"), 0);
         EXPECT_EQ(FilterCount(t.cursor(), "TEXTSEARCH('cat' IN Title) = TRUE"), 1);
       },
       {"2 CAT #1 @1"}},
      {"red green to green blue: RED goes, BLUE comes",
       [](TextTable& t) {
         t.Append({1, "red green", std::nullopt});
         // GREEN is in both titles, so its key must outlast the write that removes RED and adds
         // BLUE.
         t.Modify({1, "green blue", std::nullopt});
       },
       {"2 BLUE #1 @1", "2 GREEN #1 @1"}},
      {"words of two fields, then the record deleted",
       [](TextTable& t) {
         // Apple stands in both fields and gives two keys, since the field number is part of the
         // key. With the body's PIE, the delete has three keys to remove.
         t.Append({1, "apple", "apple pie"});
         // This record shares the word PIE with the body of record 1; its key must survive the
         // delete because field and RecordID differ.
         t.Append({2, "pie", std::nullopt});
         t.Delete(1);
       },
       {"2 PIE #2 @2"}},
      {"a field emptied loses its keys, one filled gets them",
       [](TextTable& t) {
         t.Append({1, "red", std::nullopt});
         t.Modify({1, std::nullopt, "blue"});
       },
       {"3 BLUE #1 @1"}},
      {"a word of 70 bytes keeps 61", [&](TextTable& t) { t.Append({1, long_word, std::nullopt}); },
       {"2 " + std::string(61, 'W') + " #1 @1"}},
      {"a character across byte 61 is dropped whole",
       [&](TextTable& t) { t.Append({1, cut_character + " b", std::nullopt}); },
       {"2 " + std::string(60, 'A') + " #1 @1", "2 B #1 @1"}},
      {"a RecordID that changes moves every key to the new RecordID",
       [](TextTable& t) {
         t.Append({1, "red green", std::nullopt});
         t.cursor().SetSuppressRecordIDs(true);
         // RED is in both titles, yet its key must be replaced too, because the RecordID forms the
         // key's last four bytes. The record number stays 1.
         t.Modify({1, "red blue", std::nullopt}, /*record_id=*/9);
       },
       {"2 BLUE #9 @1", "2 RED #9 @1"}},
      {"a memo red green to green blue: RED goes, BLUE comes",
       [](TextTable& t) {
         t.Append({1, std::nullopt, std::nullopt, "red green"});
         t.Modify({1, std::nullopt, std::nullopt, "green blue"});
       },
       {"4 BLUE #1 @1", "4 GREEN #1 @1"}},
      {"a memo opened for reading only changes no keys",
       [](TextTable& t) {
         t.Append({1, "cat", std::nullopt, "red"});
         std::vector<uint8_t> record = t.Record(1);
         TZODAVECursor& c = t.cursor();
         // The record is locked here for the ModifyRecord below. A failing ASSERT leaves just this
         // lambda; the loop still takes the case's snapshot, so the later ones keep their
         // positions.
         ASSERT_EQ(c.GetCurrentRecord(record.data(), /*lock_it=*/true), 0);
         c.OpenBlob(engine_testing::kDocNotes, record.data(), kBlobOpenRead, false, false);
         // The new text goes into a memo opened for reading, so the write that follows must leave
         // RED in the index and add no BLUE.
         c.PutBlob(engine_testing::kDocNotes, record.data(), 0, reinterpret_cast<const uint8_t*>("blue"), 4, false);
         c.ModifyRecord(record.data());
         c.FreeBlob(engine_testing::kDocNotes, record.data(), false, false);
       },
       {"2 CAT #1 @1", "4 RED #1 @1"}},
      {"a memo emptied loses its keys; a record deleted loses its memo's keys",
       [](TextTable& t) {
         t.Append({1, std::nullopt, std::nullopt, "apple pie"});
         t.Append({2, std::nullopt, std::nullopt, "plum"});
         // The third record is left alone, to show that emptying one memo and deleting another
         // record touch no other keys.
         t.Append({3, std::nullopt, std::nullopt, "fig"});
         t.Modify({1, std::nullopt, std::nullopt, ""});
         t.Delete(2);
       },
       {"4 FIG #3 @3"}},
      {"a memo kept open across two writes: each write re-indexes against the one before",
       [](TextTable& t) {
         t.Append({1, std::nullopt, std::nullopt, "alpha"});
         std::vector<uint8_t> record = t.Record(1);
         TZODAVECursor& c = t.cursor();
         ASSERT_EQ(c.GetCurrentRecord(record.data(), /*lock_it=*/true), 0);
         c.OpenBlob(engine_testing::kDocNotes, record.data(), kBlobOpenReadWrite, false, false);
         // The second write must remove BETA, the text of the write before. Compared with the text
         // at opening, it would look for ALPHA again and leave BETA behind.
         for (const std::string_view text : {"beta", "gamma"}) {
           // The memo is cut to nothing first because the new text may be shorter: "beta" put over
           // "alpha" would otherwise leave "betaa".
           c.TruncateBlob(engine_testing::kDocNotes, record.data(), 0, false);
           c.PutBlob(engine_testing::kDocNotes, record.data(), 0, reinterpret_cast<const uint8_t*>(text.data()),
                     static_cast<int32_t>(text.size()), false);
           c.ModifyRecord(record.data());
         }
         c.FreeBlob(engine_testing::kDocNotes, record.data(), false, false);
       },
       {"4 GAMMA #1 @1"}},
      {"words repeated and in other cases are one key",
       [](TextTable& t) { t.Append({1, "Data, data; DATA-data.", std::nullopt}); }, {"2 DATA #1 @1"}},
  };
  engine_testing::TableSnapshots snapshots;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CursorRig rig;
    TextTable table(rig);
    c.steps(table);
    table.Snapshot(snapshots);
  }
  // Called once, after the loop, for all the snapshots; walked[i] belongs to cases[i] because each
  // case added exactly one.
  const std::vector<std::vector<engine_testing::TextKey>> walked = engine_testing::WalkTextKeys(snapshots);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(engine_testing::KeyTexts(walked[i]), cases[i].keys);
  }
}

TEST(TextKeysTest, BlankFieldsHaveNoKeysAndNoFilterEvent) {
  CursorRig rig;
  int events = 0;
  // The hook leaves the text alone and just counts, so the test sees how often a field's text is
  // offered for filtering.
  rig.engine.OnTextIndexFilter = [&](std::string_view, std::string_view, std::string&) { ++events; };
  TextTable table(rig);
  table.Append({1, std::nullopt, std::nullopt});
  table.Modify({1, std::nullopt, std::nullopt});
  table.Append({2, "  ", std::nullopt});  // Trailing blanks go: a blank string is NULL.
  table.Delete(1);
  EXPECT_EQ(events, 0);
  EXPECT_EQ(table.TextKeyTexts(), Keys{});
  // A filled title must raise the event once, with body and notes still NULL. Without this step, a
  // hook that was not connected at all would also satisfy the zero above.
  table.Append({3, "cat", std::nullopt});
  EXPECT_EQ(events, 1);
}

// Calls UpdateRecordTextKeys directly with a new and a stored image and checks its result, which
// tells whether the words differ. Order, case and separators of the words must not count as a
// change.
TEST(TextKeysTest, UnchangedWordsKeepTheirKeys) {
  CursorRig rig;
  TextTable table(rig);
  table.Append({1, "red green", "blue"});
  const std::vector<uint8_t> stored = table.Record(1);
  struct Case {
    const char* title;
    const char* body;
    bool changed;
  };
  const Case cases[] = {{"green red", "blue", false}, {"GREEN  red.", "Blue", false}, {"green", "blue", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    std::vector<uint8_t> image = table.Image({1, c.title, c.body});
    // The fresh image needs the stored record's RecordID: it is part of every key, so a different
    // one would make all keys differ even with equal words.
    std::copy_n(stored.begin(), 25, image.begin());  // Number and RecordID of the stored record.
    EXPECT_EQ(table.cursor().UpdateRecordTextKeys(image.data(), stored.data()), c.changed);
    if (c.changed) {
      // The same call with the images swapped undoes the change and puts RED back, so the final
      // check can expect the three original keys.
      EXPECT_TRUE(table.cursor().UpdateRecordTextKeys(stored.data(), image.data()));
    }
  }
  EXPECT_EQ(table.TextKeyTexts(), (Keys{"2 GREEN #1 @1", "2 RED #1 @1", "3 BLUE #1 @1"}));
}

// No record is appended, so the results come from the search text and the value alone. A search is
// found when each word that is not skipped occurs, while the occurrences are added up over the
// words.
TEST(TextKeysTest, SearchAndOccurrencesOfOneValue) {
  CursorRig rig;
  TextTable table(rig);
  struct Case {
    const char* search;
    const char* value;
    bool found;
    int32_t occurs;
  };
  // Worked rows: "DATE data" counts one DATE and two DATA, giving 3. "cat dog" in "cat" is not
  // found, since dog is missing, but still counts 1. An empty search has no word that could be
  // missing, so it is found with 0.
  const Case cases[] = {
      {"dat*", "data date data", true, 3},
      {"data", "data date data", true, 2},
      {"DATE data", "data date data", true, 3},
      {"the", "the cat", true, 0},         // A stop word is skipped.
      {"the cat", "a cat", true, 1},
      {"th*", "the cat", true, 1},         // A prefix is not a stop word.
      {"cat dog", "cat", false, 1},
      {"da* ca*", "data", false, 1},
      {"", "anything", true, 0},
      {"cat", "", false, 0},
      {"x*", "data", false, 0},
      {"c-a-t", "cat", false, 0},           // Three words, none in the value.
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.search) + " in " + c.value);
    EXPECT_EQ(table.cursor().TextSearch(kDocBody, "Body", c.search, c.value), c.found);
    EXPECT_EQ(table.cursor().TextOccurs(kDocBody, "Body", c.search, c.value), c.occurs);
  }
}

// Follows the hook's text through append, value search and delete. Each case takes two snapshots,
// one after the append and one after the delete.
TEST(TextKeysTest, TheTextIndexFilterHookRewritesOrRaises) {
  struct Case {
    const char* name;
    std::function<void(std::string&)> hook;
    Keys keys;
    bool finds_dog;  // TEXTSEARCH of "dog" in the value "cat".
  };
  const Case cases[] = {
      {"rewrites", [](std::string& text) { text = "dog " + text; }, {"2 CAT #1 @1", "2 DOG #1 @1"}, true},
      {"raises: the text as it is", [](std::string&) { throw std::runtime_error("hook failed"); }, {"2 CAT #1 @1"},
       false},
  };
  engine_testing::TableSnapshots snapshots;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CursorRig rig;
    std::vector<std::string> seen;
    rig.engine.OnTextIndexFilter = [&](std::string_view table_name, std::string_view field_name, std::string& text) {
      // The call is noted before the case's hook runs, because that hook may change the text or
      // throw; noted afterwards, a raising hook would leave no trace.
      seen.push_back(std::string(table_name) + "." + std::string(field_name) + "=" + text);
      c.hook(text);
    };
    TextTable table(rig);
    table.Append({1, "cat", std::nullopt});
    EXPECT_EQ(seen, std::vector<std::string>{"docs.Title=cat"});
    table.Snapshot(snapshots);
    // The value "cat" goes through the hook and becomes "dog cat" in the first case, so dog is
    // found there. This is the second call seen; filtering the search text too would make it
    // three.
    EXPECT_EQ(table.cursor().TextSearch(kDocTitle, "Title", "dog", "cat"), c.finds_dog);
    // The search text itself is not filtered.
    EXPECT_EQ(seen.size(), 2u);
    // The delete removes what the hook made of the text.
    table.Delete(1);
    table.Snapshot(snapshots);
  }
  const std::vector<std::vector<engine_testing::TextKey>> walked = engine_testing::WalkTextKeys(snapshots);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    // Even positions hold the index after the append, odd ones after the delete: case 1 owns
    // walked[2] and walked[3].
    EXPECT_EQ(engine_testing::KeyTexts(walked[2 * i]), cases[i].keys);
    EXPECT_EQ(engine_testing::KeyTexts(walked[2 * i + 1]), Keys{});
  }
}

TEST(TextKeysTest, AlteringAStructureWritesTheNewPosition) {
  // A field numbered 7 at position 2: while a structure is altered its keys carry its position.
  CursorRig rig;
  {
    TZODAVECursor& creator = rig.Cursor("moved");
    creator.SetExclusive(true);
    std::vector<TZODAVEFieldDefinition> fields{engine_testing::Field(1, "ID", kDataTypeInteger),
                                               engine_testing::Field(7, "Title", kDataTypeString, 40)};
    TZODAVEIndexDefinitions indexes{};
    indexes[kTextIndexPos] = engine_testing::Index("", {7});
    creator.CreateTable(0, 1, 0, false, "", "", 1024, 512, 0, nullptr, {}, {}, false, fields, 0, indexes, false);
    creator.Destroy();
  }
  // The header checks refuse such a table; a cursor that alters a structure opens it without them.
  TZODAVECursor& cursor = rig.Cursor("moved");
  cursor.SetExclusive(true);
  // Set before the open, because the open itself would otherwise refuse the field number.
  cursor.SetAlteringStructure(true);
  cursor.OpenCursor();
  std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()), 0);
  // 40 characters for the declared length and one for the terminating zero.
  std::vector<uint8_t> value(41, 0);
  std::memcpy(value.data(), "cat", 3);
  cursor.PutField(7, record.data(), value.data());
  cursor.AppendRecord(record.data());
  ASSERT_EQ(cursor.GetCurrentRecord(record.data(), /*lock_it=*/false), 0);  // The stored record, RecordID set.
  EXPECT_EQ(cursor.TextKeyFieldNumber(7), 2);
  TZODAVEKeyBuffer key{};
  cursor.BuildTextKey(2, "cat", TZODAVECursor::GetRecordID(record.data()), key.data());
  // SearchKey works on the index currently selected, so the text index must be selected first and
  // the primary one again afterwards.
  cursor.InternalSetIndexPos(static_cast<uint8_t>(kTextIndexPos));
  EXPECT_TRUE(cursor.SearchKey(key.data()));
  // Byte 0 is the flag and bytes 1 and 2 are the field number, big-endian, so this turns field 2
  // into field 7. No key may exist under the field's own number.
  key[2] = 7;
  EXPECT_FALSE(cursor.SearchKey(key.data()));
  cursor.InternalSetIndexPos(kPrimaryIndexPos);
  EXPECT_TRUE(cursor.VerifyRecordTextKeys(record.data()));
  cursor.SetAlteringStructure(false);
  EXPECT_EQ(cursor.TextKeyFieldNumber(7), 7);
}

// Runs 400 random writes, then compares three snapshots: the index as the writes kept it, the
// index emptied, and the index rebuilt from the stored records. The first and last must hold the
// same keys.
TEST(TextKeysTest, UpkeepEqualsARebuild) {
  CursorRig rig;
  TextTable table(rig);
  TZODAVECursor& cursor = table.cursor();
  // The fixed seed makes a failure repeatable. The generator's sequence is set by the C++
  // standard, and pick uses a plain remainder because the library's distributions may differ
  // between platforms.
  std::mt19937 random(20261213);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  // The words are chosen to collide or to be altered: two cases of apple, words with common
  // beginnings, stop words, a non-ASCII letter and a word of 64 bytes, longer than the 61 a key
  // holds.
  const std::vector<std::string> vocabulary = {"apple", "Apple", "APRICOT", "the", "and", "banana", "b4nana",
                                               "x", "data", "date", "Daten", "\xC3\xA4pfel", std::string(64, 'q'),
                                               "cherry", "pie", "crumble", "zebra", "a"};
  const auto text = [&](int max_words) -> std::optional<std::string> {
    if (pick(6) == 0) return std::nullopt;
    std::string result;
    static const char* const separators[] = {" ", ", ", "-", ". ", "  "};
    const int words = 1 + pick(max_words);
    for (int w = 0; w < words; ++w) {
      if (w > 0) result += separators[pick(5)];
      result += vocabulary[static_cast<size_t>(pick(static_cast<int>(vocabulary.size())))];
    }
    return result;
  };
  // The keys alone matter: a deleted ID is erased, not set to false.
  std::map<int32_t, bool> live;  // ID -> live.
  int32_t next_id = 1;
  for (int step = 0; step < 400; ++step) {
    // 0 to 3 append, 4 to 7 modify, 8 and 9 delete. With twice as many appends as deletes the
    // table grows, by roughly 80 records over the run.
    const int choice = pick(10);
    if (live.empty() || choice < 4) {
      table.Append({next_id, text(4), text(10), pick(2) == 0 ? text(30) : std::nullopt});
      live[next_id++] = true;
      continue;
    }
    // The map cannot be empty here, since an empty one takes the append branch above; pick would
    // otherwise divide by zero.
    auto it = live.begin();
    std::advance(it, pick(static_cast<int>(live.size())));
    if (choice < 8) {
      // A memo left closed keeps its words; one opened is rewritten (an empty text empties it).
      std::optional<std::string> notes = pick(2) == 0 ? text(30) : std::nullopt;
      if (pick(8) == 0) notes = "";
      table.Modify({it->first, pick(3) == 0 ? std::optional<std::string>("the red") : text(4), text(10), notes});
    } else {
      table.Delete(it->first);
      live.erase(it);
    }
  }
  engine_testing::TableSnapshots snapshots;
  table.Snapshot(snapshots);
  std::vector<std::vector<uint8_t>> records;
  // The records are read while the index is still whole; the same images serve the check, the
  // rebuild and the last verification.
  for (const auto& [id, unused] : live) records.push_back(table.Record(id));
  for (const std::vector<uint8_t>& record : records) {
    ASSERT_TRUE(cursor.VerifyRecordTextKeys(record.data())) << TZODAVECursor::GetRecordNo(record.data());
  }
  // Empty the index and build every record's keys from its stored values.
  cursor.InternalSetIndexPos(static_cast<uint8_t>(kTextIndexPos));
  // Pages and root belong to the selected index, hence the switch before. The root is set to 0
  // afterwards, as it would otherwise still name a freed page.
  cursor.FreeIndexPages(cursor.GetRootPageNumber());
  cursor.SetRootPageNumber(0);
  cursor.InternalSetIndexPos(kPrimaryIndexPos);
  table.Snapshot(snapshots);
  for (const std::vector<uint8_t>& record : records) cursor.BuildRecordTextKeys(record.data());
  // The rebuild must leave the primary index selected, as it found it.
  EXPECT_EQ(cursor.IndexPos(), kPrimaryIndexPos);
  table.Snapshot(snapshots);
  const std::vector<std::vector<engine_testing::TextKey>> walked = engine_testing::WalkTextKeys(snapshots);
  // Two empty indexes would also be equal, so the comparison below means something only if the
  // first has keys.
  ASSERT_FALSE(walked[0].empty());
  EXPECT_EQ(walked[1].size(), 0u);
  EXPECT_EQ(engine_testing::KeyTexts(walked[2]), engine_testing::KeyTexts(walked[0]));
  // A key taken out fails the verification of its record only.
  const engine_testing::TextKey first = walked[2].front();
  cursor.InternalSetIndexPos(static_cast<uint8_t>(kTextIndexPos));
  TZODAVEKeyBuffer key{};
  // The key is rebuilt byte by byte from what the walker read, so the delete targets a key known
  // to be in the files.
  for (int i = 0; i < kTextIndexKeySize; ++i) key[static_cast<size_t>(i)] = first.Byte(i);
  cursor.DeleteKey(key.data());
  cursor.InternalSetIndexPos(kPrimaryIndexPos);
  for (const std::vector<uint8_t>& record : records) {
    // The expected result is false for the record that owned the deleted key and true for the
    // others.
    EXPECT_EQ(cursor.VerifyRecordTextKeys(record.data()),
              TZODAVECursor::GetRecordNo(record.data()) != first.record_number);
  }
}

}  // namespace
}  // namespace orvelle::db
