// The filter object on a cursor: each filter is built by its terms (index ranges, record scans, complements) and
// must select exactly the live records that the same filter text, judged record by record by the evaluator, lets
// through. Beside that table: the cached term sets (an IN list updated again reads no index page; a changed
// parameter drops its term and the terms above it, an unchanged one nothing), the active index restored and the
// term sets dropped when a build fails, and the edge cases of NULL constants, deleted slots and constant terms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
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
#include "db/lib/expr/expr_rewrite.h"
#include "db/lib/expr/expr_token.h"
#include "db/lib/expr/expr_tree.h"
#include "db/lib/eval/expr_value_access.h"
#include "db/lib/keys/key_encoding.h"
#include "db/lib/text/locale_compare.h"

namespace orvelle::db {
namespace {

using engine_testing::CursorRig;
using engine_testing::Field;
using engine_testing::Index;
using Level = TZODAVEOptimizeLevel;
using Op = TZODAVEExprOperator;
using Type = TZODAVEExprTokenType;
using Records = std::set<int32_t>;

constexpr uint32_t kFilterPathsGerman = 0x0407;
enum : uint16_t { kFilterPathsID = 1, kQty, kSmall, kName, kNote, kRank };
enum : uint8_t { kByQty = 1, kBySmall, kByName, kByNameCI, kByRankDown, kIndexCount = kByRankDown };
const char* const kNames[] = {"abc", "abd", "abcz", "Apple", "apple", "ab", "zebra", "straße", "ABC", "abC", "abƀ"};

struct Row {
  int32_t id;
  std::optional<int32_t> qty;
  std::optional<int16_t> small;
  std::optional<std::string> name;
  int32_t note;
  int32_t rank;
};

// The field callback of the record-by-record judgement: a column read from the record buffer with GetField.
TZODAVEEvaluateFieldEvent CursorFieldReader(TZODAVECursor& cursor) {
  return {[&cursor](const uint8_t* record, TZODAVEExprToken& field) {
    std::memset(field.Value(), 0, static_cast<size_t>(field.DataSize()));
    bool blank = false;
    cursor.GetField(field.FieldNumber(), record, blank, field.Value());
    field.SetIsNull(blank);
  }};
}

// A filter text over the cursor's fields (NULL constants untyped); rewritten for index use as the cursor's
// filters are.
TZODAVEExprToken* ParseTree(TZODAVECursor& cursor, const std::string& text, bool rewrite) {
  TZODAVEExprTreeHolder tree;
  engine_testing::ParseOverPhysicalFields(cursor, text, tree, /*allow_unknown_types=*/true);
  if (!rewrite) return tree.release();
  return OptimizeExpressionTree(tree.get(), cursor.LocaleID(), /*case_insensitive=*/false,
                                /*no_partial_match=*/false, CursorFieldReader(cursor));
}

// The cursor's read access for a scope.
class FilterPathsReadScope {
 public:
  explicit FilterPathsReadScope(TZODAVECursor& cursor) : cursor_(cursor) { cursor_.StartRead(); }
  ~FilterPathsReadScope() { cursor_.ReadUnlockTable(); }
  FilterPathsReadScope(const FilterPathsReadScope&) = delete;
  FilterPathsReadScope& operator=(const FilterPathsReadScope&) = delete;

 private:
  TZODAVECursor& cursor_;
};

Records Members(const TZODAVESparseBitmap& bitmap) {
  Records members;
  int32_t value = 0;
  while (bitmap.NextBitSet(value)) members.insert(value);
  return members;
}

// Every token of a tree, arguments included, in a fixed order.
void CollectTokens(TZODAVEExprToken* token, std::vector<TZODAVEExprToken*>& tokens) {
  if (token == nullptr) return;
  tokens.push_back(token);
  CollectTokens(token->LeftExpToken(), tokens);
  CollectTokens(token->RightExpToken(), tokens);
  for (int32_t i = 0; i < token->ArgumentCount(); ++i) CollectTokens(token->GetArgumentExpToken(i), tokens);
}
std::vector<const TZODAVESparseBitmap*> TermBitmaps(TZODAVEExprToken* tree) {
  std::vector<TZODAVEExprToken*> tokens;
  CollectTokens(tree, tokens);
  std::vector<const TZODAVESparseBitmap*> bitmaps;
  for (const TZODAVEExprToken* token : tokens) bitmaps.push_back(token->Bitmap());
  return bitmaps;
}
// The first constant of the tree holding the integer value.
TZODAVEExprToken* FindIntegerConstant(TZODAVEExprToken* tree, int64_t value) {
  std::vector<TZODAVEExprToken*> tokens;
  CollectTokens(tree, tokens);
  for (TZODAVEExprToken* token : tokens) {
    if (token->TokenType() == Type::etCONST && !token->IsNull() && expr_value::IntegerOf(*token) == value) return token;
  }
  return nullptr;
}

// A table of 240 records over integer, small integer, text and descending columns with NULLs, and deleted slots
// among them; its locale is the test's parameter.
class FilterPathsTest : public ::testing::TestWithParam<uint32_t> {
 protected:
  void SetUp() override {
    {
      TZODAVECursor& creator = rig_.Cursor("items");
      creator.SetExclusive(true);
      std::vector<TZODAVEFieldDefinition> fields{
          Field(kFilterPathsID, "ID", kDataTypeInteger),   Field(kQty, "Qty", kDataTypeInteger),
          Field(kSmall, "Small", kDataTypeSmallInt), Field(kName, "Name", kDataTypeString, 20),
          Field(kNote, "Note", kDataTypeInteger), Field(kRank, "Rank", kDataTypeInteger)};
      TZODAVEIndexDefinitions indexes{};
      indexes[0] = Index("ByID", {kFilterPathsID}, /*unique=*/true);
      indexes[kByQty] = Index("ByQty", {kQty});
      indexes[kBySmall] = Index("BySmall", {kSmall});
      indexes[kByName] = Index("ByName", {kName});
      indexes[kByNameCI] = Index("ByNameCI", {kName});
      indexes[kByNameCI].KeyCaseInsensitive = true;
      indexes[kByRankDown] = Index("ByRankDown", {kRank});
      indexes[kByRankDown].KeyDescending = true;
      indexes[kByRankDown].KeyDescendingFields[0] = true;
      indexes[kTextIndexPos] = Index("", {kName});
      creator.CreateTable(static_cast<int32_t>(GetParam()), 1, 0, false, "", "", 1024, 512, 0, nullptr, {}, {},
                          false, fields, kIndexCount, indexes, false);
      creator.Destroy();
    }
    cursor_ = &rig_.Cursor("items");
    cursor_->SetExclusive(true);
    cursor_->OpenCursor();
    engine_testing::RecordWriter writer(*cursor_);
    for (int32_t i = 0; i < 240; ++i) {
      Row row{};
      row.id = i + 1;
      if (i % 11 != 0) row.qty = i % 25;
      if (i % 13 != 0) row.small = static_cast<int16_t>((i % 9) * 4000 - 16000);
      if (i % 7 != 0) row.name = kNames[i % 11];
      row.note = i % 6;
      row.rank = i % 10;
      std::vector<uint8_t> record = writer.NewRecord();
      std::vector<uint8_t> value(32, 0);
      cursor_->PutField(kFilterPathsID, record.data(), reinterpret_cast<const uint8_t*>(&row.id));
      if (row.qty) cursor_->PutField(kQty, record.data(), reinterpret_cast<const uint8_t*>(&*row.qty));
      if (row.small) cursor_->PutField(kSmall, record.data(), reinterpret_cast<const uint8_t*>(&*row.small));
      if (row.name) {
        std::memcpy(value.data(), row.name->data(), row.name->size());
        cursor_->PutField(kName, record.data(), value.data());
      }
      cursor_->PutField(kNote, record.data(), reinterpret_cast<const uint8_t*>(&row.note));
      cursor_->PutField(kRank, record.data(), reinterpret_cast<const uint8_t*>(&row.rank));
      const int32_t number = writer.Write(record);
      rows_[number] = row;
    }
    // Deleted slots in between: every 17th record.
    for (int32_t number = 5; number <= 240; number += 17) {
      writer.Delete(number);
      rows_.erase(number);
      deleted_.insert(number);
    }
    cursor_->ForceRefresh();
  }

  int32_t SlotCount() const { return cursor_->TableManager()->PhysicalRecordsUsed(); }

  // The live records the filter text lets through, judged one by one by the evaluator on the tree the filter
  // holds (rewritten for index use: constants typed as their columns, prefix patterns as partial comparisons).
  Records Judged(const std::string& text) {
    const TZODAVEExprTreeHolder tree(ParseTree(*cursor_, text, /*rewrite=*/true));
    const FilterPathsReadScope read(*cursor_);
    std::vector<uint8_t> buffer(static_cast<size_t>(cursor_->RecordSize()), 0);
    Records passed;
    for (int32_t number = 1; number <= SlotCount(); ++number) {
      if (!cursor_->ReadRecord(number, false, false, kReadDirectionNone, buffer.data()) ||
          TZODAVECursor::GetRecordStatus(buffer.data()) != kRecordActive) {
        continue;
      }
      EvaluateExprTree(tree.get(), buffer.data(), cursor_->LocaleID(), CursorFieldReader(*cursor_));
      if (expr_value::IntegerOf(*tree.get()) != 0) passed.insert(number);
    }
    return passed;
  }

  Records Where(const std::function<bool(const Row&)>& passes) const {
    Records selected;
    for (const auto& [number, row] : rows_) {
      if (passes(row)) selected.insert(number);
    }
    return selected;
  }

  // An expression filter of the text, owning its rewritten tree, rated under a read.
  std::unique_ptr<TZODAVEFilter> MakeFilter(const std::string& text, bool costs = false) {
    auto filter = std::make_unique<TZODAVEFilter>(*cursor_, text, ParseTree(*cursor_, text, /*rewrite=*/true),
                                                  /*free_tokens=*/true, /*use_existing=*/false, costs,
                                                  TZODAVEFilterEvent{});
    const FilterPathsReadScope read(*cursor_);
    filter->SetOptimizeLevel();
    return filter;
  }

  // Builds the filter under a read: from every slot, or with candidates among those only (eoAND).
  Records Update(TZODAVEFilter& filter, const std::optional<Records>& candidates = std::nullopt) {
    const FilterPathsReadScope read(*cursor_);
    TZODAVESparseBitmap& bitmap = *filter.FilterBitmap();
    bitmap.SetBitCount(SlotCount());
    if (candidates) {
      bitmap.ClearBits();
      for (const int32_t number : *candidates) bitmap.SetBit(number);
    }
    filter.Update(candidates ? Op::eoAND : Op::eoNOTDEFINED);
    return Members(bitmap);
  }

  // Pages the cache was asked for so far (hits and misses).
  static uint64_t PagesAsked(TZODAVEBufferedFile& file) { return uint64_t{file.CacheHits()} + file.CacheMisses(); }
  TZODAVEBufferedFile& IndexFile() const { return cursor_->TableManager()->IndexFile(); }
  TZODAVEBufferedFile& DataFile() const { return cursor_->TableManager()->DataFile(); }

  CursorRig rig_;
  TZODAVECursor* cursor_ = nullptr;
  std::map<int32_t, Row> rows_;  // The live records by record number.
  Records deleted_;              // Slots whose records were deleted.
};

INSTANTIATE_TEST_SUITE_P(Locales, FilterPathsTest, ::testing::Values(0u, kFilterPathsGerman),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                           return info.param == 0 ? std::string("Bytes") : std::string("German");
                         });

// Terms an index answers: the filter reads index pages only (no data page), leaves the active index as it was,
// and selects what the evaluator selects.
TEST_P(FilterPathsTest, IndexAnsweredTermsEqualTheRecordByRecordJudgement) {
  struct Case {
    const char* text;
    bool bytes_only = false;  // A prefix or case-insensitive index term: equal on locale 0 only (kept limits).
  };
  const Case cases[] = {
      {"Qty = 5"},
      {"Qty > 20"},
      {"Qty >= 20"},
      {"Qty < 3"},
      {"Qty <= 3"},
      {"Qty <> 5"},  // NULL <> 5 is true.
      {"Qty = NULL"},
      {"Qty <> NULL"},
      {"Qty > NULL"},  // Nothing.
      {"Qty < NULL"},
      {"Qty >= NULL"},
      {"Qty IS NULL"},
      {"Qty IS NOT NULL"},
      {"Qty > 2147483647"},
      {"Qty >= 2147483647"},
      {"Qty < -2147483648"},
      {"Qty > 2.5"},
      {"Qty < 2.5"},
      {"Qty >= -0.5"},
      {"Qty = 2.5"},
      {"Qty <> 2.5"},
      {"Small < 100000"},
      {"Small > 100000"},
      {"Small = -100000"},
      {"Small >= -100000"},
      {"Small <> 100000"},
      {"Small BETWEEN -100000 AND 0"},
      {"Small NOT BETWEEN -4000 AND 100000"},
      {"Qty IN (3, 5, 7)"},
      {"Qty IN (3, NULL)"},
      {"Qty NOT IN (3, 5)"},
      {"Qty BETWEEN 10 AND 20"},
      {"Qty BETWEEN 20 AND 10"},
      {"Qty NOT BETWEEN 10 AND 20"},
      {"Qty BETWEEN NULL AND 5"},
      {"Qty NOT BETWEEN NULL AND 5"},  // Every record: one NULL bound admits nothing between.
      {"Qty NOT BETWEEN 3 AND NULL"},
      {"Name BETWEEN NULL AND 'b'"},  // A NULL text bound reads as the empty text.
      {"Name NOT BETWEEN NULL AND 'b'"},
      {"Qty BETWEEN NULL AND NULL"},
      {"Qty NOT BETWEEN NULL AND NULL"},
      {"Qty > 10 AND Qty < 20"},
      {"Qty = 1 OR Qty = 24 OR Qty IS NULL"},
      {"Qty = 4 AND (Rank > 6 OR Name = 'abc')"},
      {"Rank > 5"},
      {"Rank <= 2"},
      {"Rank BETWEEN 3 AND 7"},
      {"Rank <> 4"},
      {"Rank IN (0, 9)"},
      {"Name = 'abc'"},
      {"Name > 'abc'"},
      {"Name < 'abc'"},
      {"Name >= 'abc'"},
      {"Name <= 'abc'"},
      {"Name <> 'abc'"},
      {"Name > NULL"},  // Every text that is not NULL.
      {"Name < NULL"},
      {"Name = NULL"},
      {"Name IN ('abd', 'zebra', 'straße')"},
      {"Name NOT IN ('abc', 'ABC')"},
      {"Name BETWEEN 'abc' AND 'b'"},
      {"Name NOT BETWEEN 'abc' AND 'b'"},
      {"Name = 'abcdefghijklmnopqrstuvwxyz'"},  // Longer than the field.
      {"Name < 'abcdefghijklmnopqrstuvwxyz'"},
      {"Name LIKE 'ab%'", true},
      {"Name LIKE 'abc%'", true},
      {"UPPER(Name) = UPPER('apple')", true},
      {"UPPER(Name) IN (UPPER('abc'), UPPER('zebra'))", true},
  };
  for (const Case& c : cases) {
    if (c.bytes_only && GetParam() != 0) continue;
    SCOPED_TRACE(c.text);
    const std::unique_ptr<TZODAVEFilter> filter = MakeFilter(c.text);
    EXPECT_EQ(filter->OptimizeLevel(), Level::olFull);
    cursor_->InternalSetIndexPos(kByRankDown);
    const uint64_t data_pages = PagesAsked(DataFile());
    const Records filtered = Update(*filter);
    EXPECT_EQ(PagesAsked(DataFile()), data_pages) << "a record was read";
    EXPECT_EQ(cursor_->IndexPos(), kByRankDown);
    EXPECT_EQ(filtered, Judged(c.text));
  }
}

// NULL constants as the filter object's own edge cases, checked against the rows as written.
TEST_P(FilterPathsTest, NullConstants) {
  struct Case {
    const char* text;
    std::function<bool(const Row&)> passes;
  };
  const Case cases[] = {
      {"Qty > NULL", [](const Row&) { return false; }},
      {"Qty < NULL", [](const Row&) { return false; }},
      {"Name > NULL", [](const Row& r) { return r.name.has_value(); }},
      {"Qty <> 5", [](const Row& r) { return r.qty != 5; }},
      {"Qty NOT IN (3, 5)", [](const Row& r) { return r.qty != 3 && r.qty != 5; }},
      {"Qty NOT BETWEEN 10 AND 20", [](const Row& r) { return !r.qty || *r.qty < 10 || *r.qty > 20; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::unique_ptr<TZODAVEFilter> filter = MakeFilter(c.text);
    EXPECT_EQ(Update(*filter), Where(c.passes));
  }
}

// IN of three integers: three equality ranges, each kept in its element; built again without Reset, nothing is
// read; after Reset the index is read again.
TEST_P(FilterPathsTest, InListKeepsItsElementsSets) {
  const std::unique_ptr<TZODAVEFilter> filter = MakeFilter("Qty IN (3, 5, 7)");
  const Records first = Update(*filter);
  EXPECT_EQ(first, Where([](const Row& r) { return r.qty == 3 || r.qty == 5 || r.qty == 7; }));
  TZODAVEExprToken* in = filter->FilterTokens();
  ASSERT_EQ(in->TokenOperator(), Op::eoIN);
  ASSERT_EQ(in->ArgumentCount(), 4);
  for (int32_t i = 1; i <= 3; ++i) {
    const TZODAVEExprToken* element = in->GetArgumentExpToken(i);
    SCOPED_TRACE(i);
    ASSERT_NE(element->Bitmap(), nullptr);
    const int64_t value = expr_value::IntegerOf(*element);
    EXPECT_EQ(Members(*element->Bitmap()), Where([value](const Row& r) { return r.qty == value; }));
  }

  const uint64_t index_pages = PagesAsked(IndexFile());
  EXPECT_EQ(Update(*filter), first);
  EXPECT_EQ(PagesAsked(IndexFile()), index_pages);

  filter->Reset();
  for (const TZODAVESparseBitmap* bitmap : TermBitmaps(in)) EXPECT_EQ(bitmap, nullptr);
  EXPECT_EQ(Update(*filter), first);
  EXPECT_GT(PagesAsked(IndexFile()), index_pages);
}

// A parameter evaluated again: unchanged, every cached set stays and the answer is false; changed, its term and
// the terms above it are dropped and the next build follows the new value.
TEST_P(FilterPathsTest, ResetFilterExpressionDropsOnlyChangedTerms) {
  struct Case {
    const char* text;
    int64_t parameter;      // The constant that stands for the parameter.
    int64_t changed;        // Its next value.
    const char* rebuilt;    // The filter with the next value.
  };
  const Case cases[] = {
      {"Qty = 5 AND Rank > 6", 5, 7, "Qty = 7 AND Rank > 6"},
      {"Rank > 6 AND Qty = 5", 5, 7, "Rank > 6 AND Qty = 7"},
      {"Qty IN (3, 5, 7) OR Name = 'zebra'", 5, 11, "Qty IN (3, 11, 7) OR Name = 'zebra'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::unique_ptr<TZODAVEFilter> filter = MakeFilter(c.text);
    TZODAVEExprToken* constant = FindIntegerConstant(filter->FilterTokens(), c.parameter);
    ASSERT_NE(constant, nullptr);
    // The parameter: a column the field callback answers from `value`.
    const TZODAVEExprTreeHolder parameter(ParseTree(*cursor_, "Note", /*rewrite=*/false));
    constant->SetParamExpToken(parameter.get());
    int32_t value = static_cast<int32_t>(c.parameter);
    const TZODAVEEvaluateFieldEvent handler{[&value](const uint8_t*, TZODAVEExprToken& field) {
      std::memcpy(field.Value(), &value, sizeof value);
      field.SetIsNull(false);
    }};
    EXPECT_EQ(Update(*filter), Judged(c.text));
    std::vector<TZODAVEExprToken*> tokens;
    CollectTokens(filter->FilterTokens(), tokens);
    const std::vector<const TZODAVESparseBitmap*> built = TermBitmaps(filter->FilterTokens());

    EXPECT_FALSE(filter->ResetFilterExpression(nullptr, handler, cursor_->LocaleID(), false));
    EXPECT_EQ(TermBitmaps(filter->FilterTokens()), built);

    value = static_cast<int32_t>(c.changed);
    EXPECT_TRUE(filter->ResetFilterExpression(nullptr, handler, cursor_->LocaleID(), false));
    EXPECT_EQ(expr_value::IntegerOf(*constant), c.changed);
    // Dropped: the constant's own set, every token above it, and the right side of a binary token whose left
    // side changed (an AND's right side is judged among its left side's records); every other set stays.
    std::set<const TZODAVEExprToken*> dropped;
    for (const TZODAVEExprToken* t = constant; t != nullptr; t = t->UpperExpToken()) {
      dropped.insert(t);
      const TZODAVEExprToken* upper = t->UpperExpToken();
      if (upper != nullptr && upper->LeftExpToken() == t && upper->RightExpToken() != nullptr) {
        std::vector<TZODAVEExprToken*> right;
        CollectTokens(upper->RightExpToken(), right);
        dropped.insert(right.begin(), right.end());
      }
    }
    for (size_t i = 0; i < tokens.size(); ++i) {
      if (dropped.count(tokens[i]) != 0) {
        EXPECT_EQ(tokens[i]->Bitmap(), nullptr) << "token " << i;
      } else {
        EXPECT_EQ(tokens[i]->Bitmap(), built[i]) << "token " << i;
      }
    }
    EXPECT_EQ(Update(*filter), Judged(c.rebuilt));

    EXPECT_TRUE(filter->ResetFilterExpression(nullptr, handler, cursor_->LocaleID(), /*force_reset=*/true));
    for (const TZODAVESparseBitmap* bitmap : TermBitmaps(filter->FilterTokens())) EXPECT_EQ(bitmap, nullptr);
    EXPECT_EQ(Update(*filter), Judged(c.rebuilt));
    constant->SetParamExpToken(nullptr);
  }
}

// A build that fails (here: a constant no integer can stand for) passes the error on, restores the active index
// and leaves no term set behind, so the next build starts clean and is right.
TEST_P(FilterPathsTest, FailedBuildRestoresTheIndexAndDropsTermSets) {
  const std::unique_ptr<TZODAVEFilter> filter = MakeFilter("Name = 'abd' AND Qty > 2.5");
  EXPECT_EQ(filter->OptimizeLevel(), Level::olFull);
  std::vector<TZODAVEExprToken*> tokens;
  CollectTokens(filter->FilterTokens(), tokens);
  TZODAVEExprToken* fraction = nullptr;
  for (TZODAVEExprToken* token : tokens) {
    if (token->TokenType() == Type::etCONST && token->DataType() == kDataTypeFloat) fraction = token;
  }
  ASSERT_NE(fraction, nullptr);
  fraction->SetFloatValue(std::numeric_limits<double>::quiet_NaN());
  cursor_->InternalSetIndexPos(kBySmall);
  EXPECT_ANY_THROW(Update(*filter));
  EXPECT_EQ(cursor_->IndexPos(), kBySmall);
  for (const TZODAVESparseBitmap* bitmap : TermBitmaps(filter->FilterTokens())) EXPECT_EQ(bitmap, nullptr);

  fraction->SetFloatValue(2.5);
  EXPECT_EQ(Update(*filter), Judged("Name = 'abd' AND Qty > 2.5"));
  EXPECT_EQ(cursor_->IndexPos(), kBySmall);
}

// Terms judged by reading records, alone and beside index terms, rated without and with costs (which may demote
// an index term under an AND to be judged among the other term's records): the same records as the evaluator.
TEST_P(FilterPathsTest, ScannedAndMixedTermsEqualTheRecordByRecordJudgement) {
  struct Case {
    const char* text;
    bool bytes_only = false;  // A prefix term: equal on locale 0 only (kept limits).
  };
  const Case cases[] = {
      {"Note = 3"},
      {"Note > 1 AND Note < 4"},
      {"Qty = 5 AND Note = 3"},
      {"Note = 3 AND Qty = 5"},
      {"Note = 3 OR Qty = 5"},
      {"Qty > 3 AND (Note = 1 OR Rank = 2)"},
      {"(Qty < 10 OR Note = 2) AND Name IS NOT NULL"},
      {"NOT (Qty = 5)"},
      {"NOT (Note = 3)"},
      {"NOT (Qty > 5 AND Rank < 4)"},
      {"NOT (Name IN ('abc', 'zebra'))"},
      {"1 = 1"},
      {"1 = 0"},
      {"Qty = 5 AND 1 = 1"},
      {"1 = 1 AND Note = 2"},
      {"Qty = 5 OR 1 = 0"},
      {"Qty * 2 = Rank"},
      {"Name NOT LIKE 'abc%'", true},
      {"Name NOT LIKE 'ab%' AND Qty < 12", true},
      {"Name LIKE '%b%'"},
      {"UPPER(Name) = 'APPLE'"},
  };
  for (const Case& c : cases) {
    if (c.bytes_only && GetParam() != 0) continue;
    for (const bool costs : {false, true}) {
      SCOPED_TRACE(std::string(c.text) + (costs ? " with costs" : ""));
      const std::unique_ptr<TZODAVEFilter> filter = MakeFilter(c.text, costs);
      cursor_->InternalSetIndexPos(kByName);
      const Records filtered = Update(*filter);
      EXPECT_EQ(cursor_->IndexPos(), kByName);
      EXPECT_EQ(filtered, Judged(c.text));
      // Built again from the cached term sets: the same.
      EXPECT_EQ(Update(*filter), filtered);
    }
  }
}

// The filter's own edge cases around deleted slots and constant terms.
TEST_P(FilterPathsTest, DeletedSlotsAndConstantTerms) {
  const Records live = Where([](const Row&) { return true; });
  {
    SCOPED_TRACE("NOT over an indexed equality: the complement less the deleted slots");
    const std::unique_ptr<TZODAVEFilter> filter = MakeFilter("NOT (Qty = 5)");
    EXPECT_EQ(filter->OptimizeLevel(), Level::olPartial);
    EXPECT_EQ(Update(*filter), Where([](const Row& r) { return r.qty != 5; }));
    const TZODAVESparseBitmap* term = filter->FilterTokens()->Bitmap();
    ASSERT_NE(term, nullptr);
    for (const int32_t number : deleted_) EXPECT_FALSE(term->BitSet(number)) << number;
  }
  {
    SCOPED_TRACE("<> 'abc' over the first 3 bytes: every text not beginning so, NULLs included");
    const std::unique_ptr<TZODAVEFilter> filter = MakeFilter("Name NOT LIKE 'abc%'");
    ASSERT_EQ(filter->FilterTokens()->TokenType(), Type::etCOMPARE);
    EXPECT_EQ(filter->FilterTokens()->PartialLength(), 3);
    if (GetParam() == 0) {
      EXPECT_EQ(Update(*filter), Where([](const Row& r) { return !r.name || r.name->rfind("abc", 0) != 0; }));
    } else {
      const Records filtered = Update(*filter);
      for (const int32_t number : deleted_) EXPECT_EQ(filtered.count(number), 0u) << number;
    }
  }
  {
    SCOPED_TRACE("one = one alone: the live records");
    const std::unique_ptr<TZODAVEFilter> filter = MakeFilter("1 = 1");
    EXPECT_EQ(Update(*filter), live);
  }
  {
    SCOPED_TRACE("one = one under an AND: exactly the candidates");
    const std::unique_ptr<TZODAVEFilter> filter = MakeFilter("1 = 1");
    const Records candidates = Where([](const Row& r) { return r.rank == 3; });
    EXPECT_EQ(Update(*filter, candidates), candidates);
  }
  for (const char* text : {"Note = 2", "1 = 1 AND Note = 2", "Qty < 20 AND Note = 2"}) {
    SCOPED_TRACE(std::string("judged among the candidates only, then among every record again: ") + text);
    const std::unique_ptr<TZODAVEFilter> filter = MakeFilter(text);
    const Records candidates = Where([](const Row& r) { return r.rank < 5; });
    const Records all = Judged(text);
    Records among;
    std::set_intersection(all.begin(), all.end(), candidates.begin(), candidates.end(),
                          std::inserter(among, among.begin()));
    EXPECT_EQ(Update(*filter, candidates), among);
    EXPECT_EQ(Update(*filter), all);
    EXPECT_EQ(Update(*filter, candidates), among);
  }
}

// A callback filter decides record by record; its level is olNone.
TEST_P(FilterPathsTest, CallbackFilter) {
  std::set<int32_t> asked;
  const TZODAVEFilterEvent even_ids = [this, &asked](TZODAVEBaseObject*, int32_t, const uint8_t* record,
                                                       int32_t number) {
    asked.insert(number);
    int32_t id = 0;
    bool blank = false;
    cursor_->GetField(kFilterPathsID, record, blank, reinterpret_cast<uint8_t*>(&id));
    return id % 2 == 0;
  };
  TZODAVEFilter filter(*cursor_, "", nullptr, false, false, false, even_ids);
  EXPECT_TRUE(filter.IsCallbackFilter());
  {
    const FilterPathsReadScope read(*cursor_);
    filter.SetOptimizeLevel();
  }
  EXPECT_EQ(Update(filter), Where([](const Row& r) { return r.id % 2 == 0; }));
  EXPECT_EQ(filter.OptimizeLevel(), Level::olNone);
  for (const int32_t number : deleted_) EXPECT_EQ(asked.count(number), 0u);
}

// Record upkeep: a record judged on a new buffer keeps or loses its bit; a deleted one loses it.
TEST_P(FilterPathsTest, RecordUpkeep) {
  const std::unique_ptr<TZODAVEFilter> filter = MakeFilter("Qty = 5 AND Note = 3");
  const Records first = Update(*filter);
  ASSERT_FALSE(first.empty());
  const int32_t kept = *first.begin();
  const int32_t other = *Where([](const Row& r) { return r.qty != 5; }).begin();
  std::vector<uint8_t> buffer(static_cast<size_t>(cursor_->RecordSize()), 0);
  const auto read = [&](int32_t number) {
    const FilterPathsReadScope scope(*cursor_);
    ASSERT_TRUE(cursor_->ReadRecord(number, false, false, kReadDirectionNone, buffer.data()));
  };
  TZODAVESparseBitmap& bitmap = *filter->FilterBitmap();

  read(other);
  EXPECT_FALSE(filter->VerifyRecord(other, buffer.data()));
  EXPECT_FALSE(bitmap.BitSet(other));
  const int32_t five = 5;
  const int32_t three = 3;
  cursor_->PutField(kQty, buffer.data(), reinterpret_cast<const uint8_t*>(&five));
  cursor_->PutField(kNote, buffer.data(), reinterpret_cast<const uint8_t*>(&three));
  EXPECT_TRUE(filter->VerifyRecord(other, buffer.data()));
  EXPECT_TRUE(bitmap.BitSet(other));

  read(kept);
  const int32_t four = 4;
  cursor_->PutField(kNote, buffer.data(), reinterpret_cast<const uint8_t*>(&four));
  filter->UpdateRecord(kept, buffer.data());
  EXPECT_FALSE(bitmap.BitSet(kept));

  filter->DeleteRecord(other);
  EXPECT_FALSE(bitmap.BitSet(other));
  EXPECT_EQ(bitmap.BitCount(), SlotCount());
}

// The text-search term on the full-text index (keys as the index holds them: flag 1, the field number big-endian,
// the word upper-cased by the locale, the record number): = TRUE is the word's records, = FALSE the other live
// records; the active index is restored.
TEST_P(FilterPathsTest, TextSearchTerm) {
  cursor_->InternalSetIndexPos(static_cast<uint8_t>(kTextIndexPos));
  for (const auto& [number, row] : rows_) {
    if (!row.name) continue;
    std::string word = *row.name;
    UpperCaseLocale(GetParam(), word);
    TZODAVEKeyBuffer key{};
    key[0] = 1;
    key[2] = static_cast<uint8_t>(kName);
    std::memcpy(key.data() + 3, word.data(), word.size());
    EncodeIntegerKey(number, key.data() + 64);
    cursor_->InsertKey(key.data(), number);
  }
  const auto named = [](const char* upper) {
    return [upper](const Row& r) {
      if (!r.name) return false;
      std::string word = *r.name;
      UpperCaseLocale(0, word);
      return word == upper;
    };
  };
  struct Case {
    const char* text;
    std::function<bool(const Row&)> passes;
  };
  const Case cases[] = {
      {"TEXTSEARCH('apple' IN Name) = TRUE", named("APPLE")},
      {"TEXTSEARCH('zebra' IN Name) = FALSE", [&](const Row& r) { return !named("ZEBRA")(r); }},
      {"TEXTSEARCH('zebra' IN Name) <> TRUE", [&](const Row& r) { return !named("ZEBRA")(r); }},
      {"TEXTSEARCH('ab*' IN Name) = TRUE",
       [](const Row& r) {
         std::string word = r.name.value_or("");
         UpperCaseLocale(0, word);
         return word.rfind("AB", 0) == 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::unique_ptr<TZODAVEFilter> filter = MakeFilter(c.text);
    EXPECT_EQ(filter->OptimizeLevel(), Level::olFull);
    cursor_->InternalSetIndexPos(kByQty);
    EXPECT_EQ(Update(*filter), Where(c.passes));
    EXPECT_EQ(cursor_->IndexPos(), kByQty);
  }
}

// A term's index: the one it was rated for; when none is chosen yet (-1) or the one named is no longer led by the
// field, the best index led by the field, which the term then keeps.
TEST_P(FilterPathsTest, TermIndexChoice) {
  struct Case {
    const char* name;
    int32_t number;  // OptimizeNumber set before the build.
    int32_t chosen;  // OptimizeNumber after it.
  };
  const Case cases[] = {
      {"as rated", kByQty, kByQty},
      {"none chosen yet", -1, kByQty},
      {"an index led by another field", kByRankDown, kByQty},
      {"a position beyond the indexes", 20, kByQty},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<TZODAVEFilter> filter = MakeFilter("Qty BETWEEN 4 AND 9");
    filter->FilterTokens()->SetOptimizeNumber(c.number);
    cursor_->InternalSetIndexPos(kByName);
    EXPECT_EQ(Update(*filter), Where([](const Row& r) { return r.qty && *r.qty >= 4 && *r.qty <= 9; }));
    EXPECT_EQ(filter->FilterTokens()->OptimizeNumber(), c.chosen);
    EXPECT_EQ(cursor_->IndexPos(), kByName);
  }
}

// A parameter of another type than its constant is put into the constant's type before the two are compared; a
// value that cannot be put there marks the constant invalid.
TEST_P(FilterPathsTest, ParameterOfAnotherType) {
  const std::unique_ptr<TZODAVEFilter> filter = MakeFilter("Qty = 5");
  TZODAVEExprToken* constant = FindIntegerConstant(filter->FilterTokens(), 5);
  ASSERT_NE(constant, nullptr);
  ASSERT_EQ(constant->DataType(), kDataTypeInteger);
  TZODAVEExprToken parameter;
  constant->SetParamExpToken(&parameter);
  // The parameter's value comes from the field callback's side: a constant node set before each reset.
  const TZODAVEEvaluateFieldEvent handler{[](const uint8_t*, TZODAVEExprToken&) {}};
  struct Step {
    const char* name;
    std::function<void(TZODAVEExprToken&)> set;
    bool changed;
    std::optional<int32_t> value;  // The constant afterwards; nullopt: NULL.
    bool invalid;
  };
  const Step steps[] = {
      {"a LargeInt 5: unchanged", [](TZODAVEExprToken& p) { p.SetLargeIntValue(5); }, false, 5, false},
      {"a LargeInt 7", [](TZODAVEExprToken& p) { p.SetLargeIntValue(7); }, true, 7, false},
      {"a Float 7.0: unchanged", [](TZODAVEExprToken& p) { p.SetFloatValue(7.0); }, false, 7, false},
      {"NULL", [](TZODAVEExprToken& p) { p.SetLargeIntValue(0); p.SetIsNull(true); }, true, std::nullopt, false},
      {"a Float NaN", [](TZODAVEExprToken& p) { p.SetFloatValue(std::numeric_limits<double>::quiet_NaN()); }, true,
       0, true},
      {"a LargeInt 11", [](TZODAVEExprToken& p) { p.SetLargeIntValue(11); }, true, 11, false},
  };
  Update(*filter);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.set(parameter);
    const bool built = filter->FilterTokens()->Bitmap() != nullptr;
    EXPECT_EQ(filter->ResetFilterExpression(nullptr, handler, cursor_->LocaleID(), false), step.changed);
    EXPECT_EQ(filter->FilterTokens()->Bitmap() != nullptr, built && !step.changed);
    EXPECT_EQ(constant->DataType(), kDataTypeInteger);
    EXPECT_EQ(constant->IsNull(), !step.value.has_value());
    if (step.value) {
      EXPECT_EQ(expr_value::IntegerOf(*constant), *step.value);
    }
    EXPECT_EQ(constant->InvalidValue(), step.invalid);
    if (!step.invalid) {
      const std::optional<int32_t> v = step.value;
      EXPECT_EQ(Update(*filter), Where([v](const Row& r) { return r.qty == v; }));
    }
  }
  constant->SetParamExpToken(nullptr);
}

// A forced reset (a prepared statement's kept filter at every execution) puts each parameter's value into its
// constant as a reset that compares the value first does: the same type, size, flags and value bytes, and the same
// records afterwards; a NaN for an integer constant and a value outside a comparison included.
TEST_P(FilterPathsTest, AForcedResetTakesTheValueAComparingResetTakes) {
  struct Value {
    const char* name;
    std::function<void(TZODAVEExprToken&)> set;
  };
  const Value values[] = {
      {"a LargeInt 7", [](TZODAVEExprToken& p) { p.SetLargeIntValue(7); }},
      {"a LargeInt beyond 32 bits", [](TZODAVEExprToken& p) { p.SetLargeIntValue(int64_t{1} << 40); }},
      {"an Integer 9", [](TZODAVEExprToken& p) { p.SetIntegerValue(9); }},
      {"a Float 7.0", [](TZODAVEExprToken& p) { p.SetFloatValue(7.0); }},
      {"a Float 7.5", [](TZODAVEExprToken& p) { p.SetFloatValue(7.5); }},
      {"a Float NaN", [](TZODAVEExprToken& p) { p.SetFloatValue(std::numeric_limits<double>::quiet_NaN()); }},
      {"NULL", [](TZODAVEExprToken& p) { p.SetLargeIntValue(0); p.SetIsNull(true); }},
      {"a text", [](TZODAVEExprToken& p) { p.SetStringValue("12"); }},
  };
  const TZODAVEEvaluateFieldEvent handler{[](const uint8_t*, TZODAVEExprToken&) {}};
  for (const char* text : {"Qty = 5", "Small = 5", "Qty IN (3, 5, 8)"}) {
    for (const Value& value : values) {
      SCOPED_TRACE(std::string(text) + ", " + value.name);
      const std::unique_ptr<TZODAVEFilter> comparing = MakeFilter(text);
      const std::unique_ptr<TZODAVEFilter> forced = MakeFilter(text);
      TZODAVEExprToken* a = FindIntegerConstant(comparing->FilterTokens(), 5);
      TZODAVEExprToken* b = FindIntegerConstant(forced->FilterTokens(), 5);
      ASSERT_NE(a, nullptr);
      ASSERT_NE(b, nullptr);
      TZODAVEExprToken parameter;
      value.set(parameter);
      a->SetParamExpToken(&parameter);
      b->SetParamExpToken(&parameter);
      Update(*comparing);
      Update(*forced);
      EXPECT_TRUE(comparing->ResetFilterExpression(nullptr, handler, cursor_->LocaleID(), /*force_reset=*/false));
      EXPECT_TRUE(forced->ResetFilterExpression(nullptr, handler, cursor_->LocaleID(), /*force_reset=*/true));
      EXPECT_EQ(b->DataType(), a->DataType());
      EXPECT_EQ(b->SubType(), a->SubType());
      EXPECT_EQ(b->DataSize(), a->DataSize());
      EXPECT_EQ(b->DataDecimals(), a->DataDecimals());
      EXPECT_EQ(b->IsNull(), a->IsNull());
      EXPECT_EQ(b->InvalidValue(), a->InvalidValue());
      ASSERT_EQ(b->ValueBufferSize(), a->ValueBufferSize());
      EXPECT_EQ(std::memcmp(b->Value(), a->Value(), static_cast<size_t>(a->ValueBufferSize())), 0);
      if (!a->InvalidValue() && a->DataType() != kDataTypeString) {
        EXPECT_EQ(Update(*forced), Update(*comparing));
      }
      a->SetParamExpToken(nullptr);
      b->SetParamExpToken(nullptr);
    }
  }
}

}  // namespace
}  // namespace orvelle::db
