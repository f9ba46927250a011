// The text-search term of a filter through the full-text index. The test fills a table's full-text index itself,
// with the keys its texts would have (the words upper-cased, stop words left out, the RecordID after the word), and
// one stray key of a stop word, so that leaving stop words out of the search is what keeps them from matching.
// Each search must give exactly the records whose field holds every word of it; under a table locale the words are
// upper-cased by the locale.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/full_text_keys.h"
#include "db/engine/cursor/tests/record_writer.h"
#include "db/engine/cursor/tests/verified_tree.h"
#include "db/engine/filters/filter.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/expr/expr_tree.h"
#include "db/lib/text/sql_wording.h"
#include "db/lib/base/sparse_bitmap.h"

namespace orvelle::db {
namespace {

using engine_testing::CursorRig;
using engine_testing::Field;
using engine_testing::Index;

enum : uint16_t { kFilterTextSearchID = 1, kTitle, kBody };

struct Document {
  const char* title;  // Null: no title.
  const char* body;
  std::vector<const char*> title_keys;  // The words the full-text index holds for the field.
  std::vector<const char*> body_keys;
};

// Documents 1 .. 10; the keys are what indexing their texts gives (no stop words, upper case, each word once).
const std::vector<Document>& Documents() {
  static const std::vector<Document> documents = {
      {"Apple pie recipe", "", {"APPLE", "PIE", "RECIPE"}, {}},
      {"apple crumble", "banana bread", {"APPLE", "CRUMBLE"}, {"BANANA", "BREAD"}},
      {"Application notes", "", {"APPLICATION", "NOTES"}, {}},
      {"The pie shop", "", {"PIE", "SHOP", "THE"}, {}},  // "THE": the stray key of a stop word.
      {"Banana split", "apple cake", {"BANANA", "SPLIT"}, {"APPLE", "CAKE"}},
      {"apps and apples", "", {"APPS", "APPLES"}, {}},
      {nullptr, "", {}, {}},
      {"Pie, apple tart", "", {"PIE", "APPLE", "TART"}, {}},
      {"APPLE", "banana", {"APPLE"}, {"BANANA"}},
      {"banana apple pie", "", {"BANANA", "APPLE", "PIE"}, {}},
  };
  return documents;
}

class FilterTextSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      TZODAVECursor& creator = rig_.Cursor("docs");
      creator.SetExclusive(true);
      std::vector<TZODAVEFieldDefinition> fields{Field(kFilterTextSearchID, "ID", kDataTypeInteger),
                                                 Field(kTitle, "Title", kDataTypeString, 40),
                                                 Field(kBody, "Body", kDataTypeString, 40)};
      TZODAVEIndexDefinitions indexes{};
      indexes[kPrimaryIndexPos] = Index("ByID", {kFilterTextSearchID}, /*unique=*/true);
      indexes[kTextIndexPos] = Index("", {kTitle, kBody});
      creator.CreateTable(0, 1, 0, false, "", "", 1024, 512, 0, /*default stop words*/ nullptr, {}, {}, false, fields,
                          0, indexes, false);
      creator.Destroy();
    }
    cursor_ = &rig_.Cursor("docs");
    TZODAVECursor& cursor = *cursor_;
    cursor.SetExclusive(true);
    cursor.OpenCursor();
    {
      engine_testing::RecordWriter writer(cursor);
      int32_t id = 0;
      for (const Document& document : Documents()) {
        ++id;
        std::vector<uint8_t> record = writer.NewRecord();
        uint8_t value[48] = {};
        std::memcpy(value, &id, sizeof id);
        cursor.PutField(kFilterTextSearchID, record.data(), value);
        for (const auto& [field, text] : {std::pair{kTitle, document.title}, std::pair{kBody, document.body}}) {
          if (text == nullptr) continue;
          std::memset(value, 0, sizeof value);
          std::memcpy(value, text, std::strlen(text));
          cursor.PutField(field, record.data(), value);
        }
        TZODAVECursor::PutRecordID(record.data(), 100 + id);  // RecordIDs other than the record numbers.
        numbers_.push_back(writer.Write(record));
      }
      cursor.InternalSetIndexPos(static_cast<uint8_t>(kTextIndexPos));
      for (std::size_t d = 0; d < Documents().size(); ++d) {
        const int32_t record_id = 101 + static_cast<int32_t>(d);
        for (const char* word : Documents()[d].title_keys) {
          engine_testing::InsertFullTextKey(cursor, kTitle, word, record_id, numbers_[d]);
        }
        for (const char* word : Documents()[d].body_keys) {
          engine_testing::InsertFullTextKey(cursor, kBody, word, record_id, numbers_[d]);
        }
      }
    }
    cursor.InternalSetIndexPos(kPrimaryIndexPos);
  }

  // The record numbers of documents (1 .. 10).
  std::set<int32_t> RecordsOf(const std::set<int>& documents) const {
    std::set<int32_t> records;
    for (const int document : documents) records.insert(numbers_[static_cast<std::size_t>(document - 1)]);
    return records;
  }

  CursorRig rig_;
  TZODAVECursor* cursor_ = nullptr;
  std::vector<int32_t> numbers_;  // Record numbers of documents 1 .. 10.
};

TEST_F(FilterTextSearchTest, TheRecordsWhoseFieldHoldsEveryWord) {
  TZODAVECursor& cursor = *cursor_;
  cursor.InternalSetIndexPos(static_cast<uint8_t>(kTextIndexPos));
  struct Search {
    const char* name;
    const char* text;
    uint16_t field;
    std::set<int> documents;
  };
  const Search searches[] = {
      {"one word", "apple", kTitle, {1, 2, 8, 9, 10}},
      {"one word in another case", "APPLE", kTitle, {1, 2, 8, 9, 10}},
      {"two words: both have to occur", "apple pie", kTitle, {1, 8, 10}},
      {"two words joined by AND (a stop word)", "apple and pie", kTitle, {1, 8, 10}},
      {"a prefix word", "app*", kTitle, {1, 2, 3, 6, 8, 9, 10}},
      {"a prefix word and a word", "ban* split", kTitle, {5}},
      {"a stop word alone: no records", "the", kTitle, {}},
      {"a word not indexed", "cherry", kTitle, {}},
      {"a word of the other field", "banana", kBody, {2, 9}},
      {"words of two fields do not combine", "apple bread", kTitle, {}},
      {"no words at all", " - , ", kTitle, {}},
  };
  TZODAVEFilter filter(cursor, "", nullptr, false, false, false, {});
  const int32_t slots = cursor.TableManager()->PhysicalRecordsUsed();
  for (const Search& search : searches) {
    SCOPED_TRACE(search.name);
    TZODAVESparseBitmap bitmap(/*minimal=*/false, /*owns_objects=*/false);
    bitmap.SetBitCount(slots);
    bitmap.SetBits();  // What was there before does not count.
    cursor.StartRead();
    filter.BuildTextSearchBitmap(bitmap, search.field, search.field == kTitle ? "Title" : "Body", search.text);
    cursor.ReadUnlockTable();
    std::set<int32_t> found;
    for (int32_t value = 0; bitmap.NextBitSet(value);) found.insert(value);
    EXPECT_EQ(found, RecordsOf(search.documents));
  }
}

TEST_F(FilterTextSearchTest, TheTermOfAnExpressionFilter) {
  // The filter rates a text search on a field of the full-text index olFull and builds it through the index; the
  // cursor's own index is restored.
  struct Case {
    const char* text;
    std::set<int> documents;
  };
  const Case cases[] = {
      {"TEXTSEARCH('apple pie' IN Title) = TRUE", {1, 8, 10}},
      {"TEXTSEARCH('app*' IN Title) = TRUE AND ID > 5", {6, 8, 9, 10}},
      {"TEXTSEARCH('the' IN Title) = TRUE", {}},
      {"TEXTSEARCH('banana' IN Body) = TRUE OR TEXTSEARCH('split' IN Title) = TRUE", {2, 5, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TZODAVEExprTreeHolder tree;
    engine_testing::ParseOverPhysicalFields(*cursor_, c.text, tree);
    TZODAVEFilter filter(*cursor_, c.text, tree.get(), /*free_tokens=*/false, false, false, {});
    cursor_->StartRead();
    filter.SetOptimizeLevel();
    EXPECT_EQ(filter.OptimizeLevel(), TZODAVEOptimizeLevel::olFull);
    filter.FilterBitmap()->SetBitCount(cursor_->TableManager()->PhysicalRecordsUsed());
    filter.Update(TZODAVEExprOperator::eoNOTDEFINED);
    cursor_->ReadUnlockTable();
    std::set<int32_t> found;
    for (int32_t value = 0; filter.FilterBitmap()->NextBitSet(value);) found.insert(value);
    EXPECT_EQ(found, RecordsOf(c.documents));
    EXPECT_EQ(cursor_->IndexPos(), kPrimaryIndexPos);
  }
}

TEST(FilterTextSearchLocale, WordsAreUpperCasedByTheTableLocale) {
  // Under 0x0407 the index holds the words upper-cased by the locale ("ÄPFEL"); a search in any case finds them, and
  // so does one that differs only by accents, which the locale's collation holds equal.
  CursorRig rig;
  {
    TZODAVECursor& creator = rig.Cursor("words");
    creator.SetExclusive(true);
    std::vector<TZODAVEFieldDefinition> fields{Field(kFilterTextSearchID, "ID", kDataTypeInteger),
                                               Field(kTitle, "Title", kDataTypeString, 40)};
    TZODAVEIndexDefinitions indexes{};
    indexes[kTextIndexPos] = Index("", {kTitle});
    creator.CreateTable(0x0407, 1, 0, false, "", "", 1024, 512, 0, nullptr, {}, {}, false, fields, 0, indexes, false);
    creator.Destroy();
  }
  TZODAVECursor& cursor = rig.Cursor("words");
  cursor.SetExclusive(true);
  cursor.OpenCursor();
  const char* const keys[] = {"\xC3\x84PFEL", "\xC3\x96L", "BIRNE"};  // ÄPFEL, ÖL, BIRNE
  std::vector<int32_t> numbers;
  {
    engine_testing::RecordWriter writer(cursor);
    for (int32_t i = 0; i < 3; ++i) {
      std::vector<uint8_t> record = writer.NewRecord();
      TZODAVECursor::PutRecordID(record.data(), 201 + i);
      numbers.push_back(writer.Write(record));
    }
    cursor.InternalSetIndexPos(static_cast<uint8_t>(kTextIndexPos));
    for (int32_t i = 0; i < 3; ++i) {
      engine_testing::InsertFullTextKey(cursor, kTitle, keys[i], 201 + i, numbers[static_cast<std::size_t>(i)]);
    }
  }
  struct Search {
    const char* text;
    std::set<int> words;  // Indexes into keys.
  };
  const Search searches[] = {
      {"\xC3\xA4pfel", {0}},         // äpfel
      {"\xC3\x84PFEL", {0}},         // ÄPFEL
      {"\xC3\xA4pf*", {0}},          // äpf*
      {"\xC3\xB6l \xC3\xA4pfel", {}},  // öl äpfel: no record holds both
      {"\xC3\xB6l", {1}},            // öl
      {"Birne", {2}},
      {"apfel", {0}},
  };
  TZODAVEFilter filter(cursor, "", nullptr, false, false, false, {});
  for (const Search& search : searches) {
    SCOPED_TRACE(search.text);
    TZODAVESparseBitmap bitmap(/*minimal=*/false, /*owns_objects=*/false);
    bitmap.SetBitCount(cursor.TableManager()->PhysicalRecordsUsed());
    cursor.StartRead();
    filter.BuildTextSearchBitmap(bitmap, kTitle, "Title", search.text);
    cursor.ReadUnlockTable();
    std::set<int32_t> expected;
    for (const int word : search.words) expected.insert(numbers[static_cast<std::size_t>(word)]);
    std::set<int32_t> found;
    for (int32_t value = 0; bitmap.NextBitSet(value);) found.insert(value);
    EXPECT_EQ(found, expected);
  }
}

}  // namespace
}  // namespace orvelle::db
