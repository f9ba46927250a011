// Prefix terms (x = 'p*', x LIKE 'p%', their negations) answered through an index of a table whose locale's
// collation joins characters: a contraction (Czech and traditional Spanish "ch", Spanish "ll", Danish "aa"), Thai
// vowels written before their consonant, a letter followed by a combining mark. The keys that begin with a prefix
// need not lie together in such an index, so its range must take in every one of them and leave the others out.
// Each case builds the filter through the index and compares it with the same filter judged record by record and
// with the words the case expects, and searches the index for the prefix (a partial Find).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/record_writer.h"
#include "db/engine/cursor/tests/verified_tree.h"
#include "db/engine/filters/filter.h"
#include "db/engine/tablemanager/table_manager.h"
#include "db/engine/tables/data_record.h"
#include "db/lib/eval/expr_value_access.h"
#include "db/lib/expr/expr_rewrite.h"
#include "db/lib/expr/expr_tree.h"
#include "db/lib/text/locale_compare.h"

namespace orvelle::db {
namespace {

using engine_testing::CursorRig;
using engine_testing::Field;
using engine_testing::Index;
using Level = TZODAVEOptimizeLevel;
using Words = std::set<std::string>;

enum : uint16_t { kID = 1, kWord };
enum : uint8_t { kByWord = 1 };

constexpr uint32_t kCzech = 0x0405;
constexpr uint32_t kDanish = 0x0406;
constexpr uint32_t kGerman = 0x0407;
constexpr uint32_t kSpanishTraditional = 0x040A;
constexpr uint32_t kSwedish = 0x041D;
constexpr uint32_t kThai = 0x041E;
constexpr uint32_t kRussian = 0x0419;

TZODAVEEvaluateFieldEvent FieldReader(TZODAVECursor& cursor) {
  return {[&cursor](const uint8_t* record, TZODAVEExprToken& field) {
    std::memset(field.Value(), 0, static_cast<size_t>(field.DataSize()));
    bool blank = false;
    cursor.GetField(field.FieldNumber(), record, blank, field.Value());
    field.SetIsNull(blank);
  }};
}

// The filter text's tree, rewritten for index use as a cursor's filter is (a prefix pattern becomes a partial
// comparison).
TZODAVEExprToken* RewrittenTree(TZODAVECursor& cursor, const std::string& text) {
  TZODAVEExprTreeHolder tree;
  engine_testing::ParseOverPhysicalFields(cursor, text, tree, /*allow_unknown_types=*/true);
  return OptimizeExpressionTree(tree.get(), cursor.LocaleID(), /*case_insensitive=*/false,
                                /*no_partial_match=*/false, FieldReader(cursor));
}

class ReadScope {
 public:
  explicit ReadScope(TZODAVECursor& cursor) : cursor_(cursor) { cursor_.StartRead(); }
  ~ReadScope() { cursor_.ReadUnlockTable(); }
  ReadScope(const ReadScope&) = delete;
  ReadScope& operator=(const ReadScope&) = delete;

 private:
  TZODAVECursor& cursor_;
};

// A table words (ID, Word VARCHAR(40)) under `locale` with an index on Word, holding `words`.
class WordTable {
 public:
  WordTable(uint32_t locale, const std::vector<std::string>& words) {
    {
      TZODAVECursor& creator = rig_.Cursor("words");
      creator.SetExclusive(true);
      std::vector<TZODAVEFieldDefinition> fields{Field(kID, "ID", kDataTypeInteger),
                                                 Field(kWord, "Word", kDataTypeString, 40)};
      TZODAVEIndexDefinitions indexes{};
      indexes[0] = Index("ByID", {kID}, /*unique=*/true);
      indexes[kByWord] = Index("ByWord", {kWord});
      creator.CreateTable(static_cast<int32_t>(locale), 1, 0, false, "", "", 1024, 512, 0, nullptr, {}, {}, false,
                          fields, 1, indexes, false);
      creator.Destroy();
    }
    cursor_ = &rig_.Cursor("words");
    cursor_->SetExclusive(true);
    cursor_->OpenCursor();
    engine_testing::RecordWriter writer(*cursor_);
    int32_t id = 0;
    for (const std::string& word : words) {
      std::vector<uint8_t> record = writer.NewRecord();
      ++id;
      std::vector<uint8_t> value(41, 0);
      std::memcpy(value.data(), word.data(), word.size());
      cursor_->PutField(kID, record.data(), reinterpret_cast<const uint8_t*>(&id));
      cursor_->PutField(kWord, record.data(), value.data());
      words_[writer.Write(record)] = word;
    }
  }

  // The words whose records the filter, built through the index, lets through; `level` receives its rating.
  Words ByIndex(const std::string& text, Level& level) {
    TZODAVEFilter filter(*cursor_, text, RewrittenTree(*cursor_, text), /*free_tokens=*/true,
                         /*use_existing=*/false, /*costs=*/false, TZODAVEFilterEvent{});
    const ReadScope read(*cursor_);
    filter.SetOptimizeLevel();
    level = filter.OptimizeLevel();
    TZODAVESparseBitmap& bitmap = *filter.FilterBitmap();
    bitmap.SetBitCount(cursor_->TableManager()->PhysicalRecordsUsed());
    filter.Update(TZODAVEExprOperator::eoNOTDEFINED);
    Words passed;
    int32_t number = 0;
    while (bitmap.NextBitSet(number)) passed.insert(words_.at(number));
    return passed;
  }

  // The words whose records the same filter, judged record by record by the evaluator, lets through.
  Words ByRecord(const std::string& text) {
    const TZODAVEExprTreeHolder tree(RewrittenTree(*cursor_, text));
    const ReadScope read(*cursor_);
    std::vector<uint8_t> buffer(static_cast<size_t>(cursor_->RecordSize()), 0);
    Words passed;
    for (const auto& [number, word] : words_) {
      if (!cursor_->ReadRecord(number, false, false, kReadDirectionNone, buffer.data())) continue;
      EvaluateExprTree(tree.get(), buffer.data(), cursor_->LocaleID(), FieldReader(*cursor_));
      if (expr_value::IntegerOf(*tree.get()) != 0) passed.insert(word);
    }
    return passed;
  }

  // A partial search on the index of Word for the prefix (its bytes): the word of the record the cursor stands on
  // when found, nothing when not.
  std::optional<std::string> Find(const std::string& prefix) {
    cursor_->SetIndexPos(kByWord);
    std::vector<uint8_t> probe(static_cast<size_t>(cursor_->RecordSize()), 0);
    std::vector<uint8_t> value(41, 0);
    std::memcpy(value.data(), prefix.data(), prefix.size());
    cursor_->PutField(kWord, probe.data(), value.data());
    std::vector<uint8_t> found(probe.size(), 0);
    if (!cursor_->Find(/*key_provided=*/false, probe.data(), /*search_field_count=*/0, /*is_soft_seek=*/false,
                       static_cast<uint16_t>(prefix.size()), found.data())) {
      return std::nullopt;
    }
    bool blank = false;
    std::fill(value.begin(), value.end(), 0);
    cursor_->GetField(kWord, found.data(), blank, value.data());
    return std::string(reinterpret_cast<const char*>(value.data()));
  }

  // Every word but those given.
  Words AllBut(const Words& left_out) const {
    Words rest;
    for (const auto& [number, word] : words_) {
      if (left_out.count(word) == 0) rest.insert(word);
    }
    return rest;
  }

 private:
  CursorRig rig_;
  TZODAVECursor* cursor_ = nullptr;
  std::map<int32_t, std::string> words_;  // By record number.
};

struct PrefixCase {
  const char* name;
  uint32_t locale;
  std::vector<std::string> words;
  const char* prefix;      // Written as x = 'prefix*', x LIKE 'prefix%' and their negations.
  Words expected;          // The words that begin with it as a partial comparison judges (the locale's primary
                           // order with case, over the prefix's bytes).
};

const PrefixCase kCases[] = {
    {.name = "Czech: c before the letter ch, which sorts after h",
     .locale = kCzech,
     .words = {"cesta", "chata", "chyba", "cukr", "hora", "hz", "ico", "Chata", "dum", "bcha"},
     .prefix = "c",
     .expected = {"cesta", "chata", "chyba", "cukr"}},
    {.name = "Czech: c where only words with ch begin so",
     .locale = kCzech,
     .words = {"chata", "hora", "dum", "bcha", "ico"},
     .prefix = "c",
     .expected = {"chata"}},
    {.name = "Czech: the letter ch itself",
     .locale = kCzech,
     .words = {"cesta", "chata", "chyba", "cukr", "hora", "hz", "ico", "Chata"},
     .prefix = "ch",
     .expected = {"chata", "chyba"}},
    {.name = "Czech: a longer prefix ending in c",
     .locale = kCzech,
     .words = {"pec", "pecen", "pechota", "pes", "pehy", "pi", "pecivo"},
     .prefix = "pec",
     .expected = {"pec", "pecen", "pechota", "pecivo"}},
    {.name = "Danish: a before the letter aa, which sorts after z",
     .locale = kDanish,
     .words = {"aabenraa", "aase", "abe", "azur", "zebra", "baad", "bab", "Aarhus"},
     .prefix = "a",
     .expected = {"aabenraa", "aase", "abe", "azur"}},
    {.name = "Danish: ba before baad",
     .locale = kDanish,
     .words = {"aabenraa", "baad", "bab", "bz", "c", "ba"},
     .prefix = "ba",
     .expected = {"baad", "bab", "ba"}},
    {.name = "traditional Spanish: l before the letter ll, which sorts after l",
     .locale = kSpanishTraditional,
     .words = {"llama", "lluvia", "luz", "lz", "mano", "calle", "Llama"},
     .prefix = "l",
     .expected = {"llama", "lluvia", "luz", "lz"}},
    {.name = "traditional Spanish: cal before calle",
     .locale = kSpanishTraditional,
     .words = {"calle", "calma", "caly", "cam", "cama", "ca"},
     .prefix = "cal",
     .expected = {"calle", "calma", "caly"}},
    {.name = "Thai: a vowel written before its consonant",
     .locale = kThai,
     .words = {"\u0e40\u0e01", "\u0e40\u0e01\u0e21", "\u0e01\u0e32", "\u0e41\u0e01", "\u0e02\u0e32",
               "\u0e40\u0e02", "\u0e2e"},
     .prefix = "\u0e40",
     .expected = {"\u0e40\u0e01", "\u0e40\u0e01\u0e21", "\u0e40\u0e02"}},
    {.name = "Swedish: a before a combining diaeresis (the letter a-umlaut, after z)",
     .locale = kSwedish,
     .words = {"a\u0308ra", "arm", "azur", "zon", "\u00e4ra", "bar"},
     .prefix = "a",
     .expected = {"a\u0308ra", "arm", "azur"}},
    {.name = "Russian: i before a combining breve (the letter short i)",
     .locale = kRussian,
     .words = {"\u0438\u0306\u043e\u0434", "\u0438\u0433\u0440\u0430", "\u0439\u043e\u0434", "\u043a\u043e\u0442"},
     .prefix = "\u0438",
     .expected = {"\u0438\u0306\u043e\u0434", "\u0438\u0433\u0440\u0430"}},
    {.name = "German: e before a combining acute; a precomposed e-acute has more bytes",
     .locale = kGerman,
     .words = {"e\u0301te", "ete", "\u00e9te", "Ete", "f", "d"},
     .prefix = "e",
     .expected = {"e\u0301te", "ete"}},
};

TEST(CollationPrefixes, IndexRangesHoldEveryKeyThatBeginsWithThePrefix) {
  std::string not_run;  // Cases whose locale ICU has no collation data for.
  for (const PrefixCase& c : kCases) {
    SCOPED_TRACE(c.name);
    if (!IsLocaleInstalled(c.locale)) {
      not_run += std::string(not_run.empty() ? "" : "; ") + c.name;
      continue;
    }
    WordTable table(c.locale, c.words);
    const std::string prefix(c.prefix);
    struct Term {
      std::string text;
      Level level;     // Its rating: the index answers it.
      bool negated;
    };
    const Term terms[] = {
        {"Word = '" + prefix + "*'", Level::olFull, false},
        {"Word LIKE '" + prefix + "%'", Level::olFull, false},
        {"Word <> '" + prefix + "*'", Level::olPartial, true},
        {"Word NOT LIKE '" + prefix + "%'", Level::olPartial, true},
    };
    for (const Term& term : terms) {
      SCOPED_TRACE(term.text);
      const Words expected = term.negated ? table.AllBut(c.expected) : c.expected;
      Level level = Level::olNone;
      EXPECT_EQ(table.ByIndex(term.text, level), expected);
      EXPECT_EQ(level, term.level);
      EXPECT_EQ(table.ByRecord(term.text), expected);
    }
    // A partial search on the index finds a word that begins so whenever there is one.
    const std::optional<std::string> found = table.Find(prefix);
    EXPECT_EQ(found.has_value(), !c.expected.empty());
    if (found) {
      EXPECT_EQ(c.expected.count(*found), 1u) << *found;
    }
  }
  if (!not_run.empty()) GTEST_SKIP() << "no collation data for: " << not_run;
}

}  // namespace
}  // namespace orvelle::db
