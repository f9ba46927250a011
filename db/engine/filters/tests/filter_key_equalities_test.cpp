// An AND of equalities over the leading fields of one index: the filter takes the keys that begin with all the
// values from that index in one walk and reads no record, where the term-by-term build read the records of the
// first field's range to judge the others. Every filter of the tables below must still select exactly the live
// records the evaluator lets through, whether the shortcut applies or the build falls back to its terms (a type
// whose keys the evaluator compares otherwise, a case-insensitive index, an empty or overlong text, a constant the
// field's type cannot hold), with and without costs, from its cached sets, and after a parameter changed. A check
// of a chain inside a KeyEqualitiesScope hands its terms and index to the build of the same tree that follows; a
// build of another tree, or one after the scope, finds them itself, and every one of them selects the same records.
#include <gtest/gtest.h>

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
#include "db/engine/filters/filter_key_equalities.h"
#include "db/engine/tablemanager/table_manager.h"
#include "db/engine/tables/data_record.h"
#include "db/lib/eval/expr_value_access.h"
#include "db/lib/expr/expr_rewrite.h"
#include "db/lib/expr/expr_token.h"
#include "db/lib/expr/expr_tree.h"

namespace orvelle::db {
namespace {

using engine_testing::CursorRig;
using engine_testing::Field;
using engine_testing::Index;
using Op = TZODAVEExprOperator;
using Type = TZODAVEExprTokenType;
using KeyEqualityRecords = std::set<int32_t>;

constexpr uint32_t kKeyEqualityGerman = 0x0407;
enum : uint16_t { kKeID = 1, kKeQty, kKeSmall, kKeName, kKeNote, kKeRank, kKePrice };
enum : uint8_t {
  kKeByQtyNote = 1,     // (Qty, Note)
  kKeByNameRankDown,    // (Name, Rank descending)
  kKeByQtySmallNote,    // (Qty, Small, Note)
  kKeByNameNoCaseNote,  // (Name case-insensitive, Note)
  kKeByPriceQty,        // (Price, Qty)
  kKeByRank,            // (Rank)
  kKeIndexCount = kKeByRank
};
const char* const kKeNames[] = {"abc", "abd", "Apple", "apple", "zebra", "straße", "ABC"};

TZODAVEEvaluateFieldEvent KeyEqualityFieldReader(TZODAVECursor& cursor) {
  return {[&cursor](const uint8_t* record, TZODAVEExprToken& field) {
    std::memset(field.Value(), 0, static_cast<size_t>(field.DataSize()));
    bool blank = false;
    cursor.GetField(field.FieldNumber(), record, blank, field.Value());
    field.SetIsNull(blank);
  }};
}

// A filter text over the cursor's fields, rewritten for index use as the cursor's filters are.
TZODAVEExprToken* KeyEqualityTree(TZODAVECursor& cursor, const std::string& text, bool rewrite) {
  TZODAVEExprTreeHolder tree;
  engine_testing::ParseOverPhysicalFields(cursor, text, tree, /*allow_unknown_types=*/true);
  if (!rewrite) return tree.release();
  return OptimizeExpressionTree(tree.get(), cursor.LocaleID(), /*case_insensitive=*/false,
                                /*no_partial_match=*/false, KeyEqualityFieldReader(cursor));
}

class KeyEqualityReadScope {
 public:
  explicit KeyEqualityReadScope(TZODAVECursor& cursor) : cursor_(cursor) { cursor_.StartRead(); }
  ~KeyEqualityReadScope() { cursor_.ReadUnlockTable(); }
  KeyEqualityReadScope(const KeyEqualityReadScope&) = delete;
  KeyEqualityReadScope& operator=(const KeyEqualityReadScope&) = delete;

 private:
  TZODAVECursor& cursor_;
};

KeyEqualityRecords KeyEqualityMembers(const TZODAVESparseBitmap& bitmap) {
  KeyEqualityRecords members;
  int32_t value = 0;
  while (bitmap.NextBitSet(value)) members.insert(value);
  return members;
}

// 400 records over integer, small integer, text, float and descending columns with NULLs, every 29th slot deleted;
// the table's locale is the test's parameter.
class FilterKeyEqualitiesTest : public ::testing::TestWithParam<uint32_t> {
 protected:
  void SetUp() override {
    {
      TZODAVECursor& creator = rig_.Cursor("ledger");
      creator.SetExclusive(true);
      std::vector<TZODAVEFieldDefinition> fields{
          Field(kKeID, "ID", kDataTypeInteger),      Field(kKeQty, "Qty", kDataTypeInteger),
          Field(kKeSmall, "Small", kDataTypeSmallInt), Field(kKeName, "Name", kDataTypeString, 20),
          Field(kKeNote, "Note", kDataTypeInteger),  Field(kKeRank, "Rank", kDataTypeInteger),
          Field(kKePrice, "Price", kDataTypeFloat)};
      TZODAVEIndexDefinitions indexes{};
      indexes[0] = Index("ByID", {kKeID}, /*unique=*/true);
      indexes[kKeByQtyNote] = Index("ByQtyNote", {kKeQty, kKeNote});
      indexes[kKeByNameRankDown] = Index("ByNameRankDown", {kKeName, kKeRank});
      indexes[kKeByNameRankDown].KeyDescendingFields[1] = true;
      indexes[kKeByQtySmallNote] = Index("ByQtySmallNote", {kKeQty, kKeSmall, kKeNote});
      indexes[kKeByNameNoCaseNote] = Index("ByNameNoCaseNote", {kKeName, kKeNote});
      indexes[kKeByNameNoCaseNote].KeyCaseInsensitive = true;
      indexes[kKeByPriceQty] = Index("ByPriceQty", {kKePrice, kKeQty});
      indexes[kKeByRank] = Index("ByRank", {kKeRank});
      creator.CreateTable(static_cast<int32_t>(GetParam()), 1, 0, false, "", "", 1024, 512, 0, nullptr, {}, {},
                          false, fields, kKeIndexCount, indexes, false);
      creator.Destroy();
    }
    cursor_ = &rig_.Cursor("ledger");
    cursor_->SetExclusive(true);
    cursor_->OpenCursor();
    engine_testing::RecordWriter writer(*cursor_);
    for (int32_t i = 0; i < 400; ++i) {
      std::vector<uint8_t> record = writer.NewRecord();
      const int32_t id = i + 1;
      const int32_t qty = i % 7;
      const auto small = static_cast<int16_t>((i % 3) * 1000 - 1000);
      const int32_t note = i % 5;
      const int32_t rank = i % 4;
      const double price = (i % 6) * 0.5;
      std::vector<uint8_t> name(32, 0);
      const std::string text = kKeNames[i % 7];
      std::memcpy(name.data(), text.data(), text.size());
      cursor_->PutField(kKeID, record.data(), reinterpret_cast<const uint8_t*>(&id));
      if (i % 23 != 0) cursor_->PutField(kKeQty, record.data(), reinterpret_cast<const uint8_t*>(&qty));
      if (i % 19 != 0) cursor_->PutField(kKeSmall, record.data(), reinterpret_cast<const uint8_t*>(&small));
      if (i % 13 != 0) cursor_->PutField(kKeName, record.data(), name.data());
      if (i % 17 != 0) cursor_->PutField(kKeNote, record.data(), reinterpret_cast<const uint8_t*>(&note));
      cursor_->PutField(kKeRank, record.data(), reinterpret_cast<const uint8_t*>(&rank));
      cursor_->PutField(kKePrice, record.data(), reinterpret_cast<const uint8_t*>(&price));
      writer.Write(record);
    }
    for (int32_t number = 7; number <= 400; number += 29) writer.Delete(number);
    cursor_->ForceRefresh();
  }

  int32_t SlotCount() const { return cursor_->TableManager()->PhysicalRecordsUsed(); }

  // The live records the text lets through, judged one by one by the evaluator.
  KeyEqualityRecords Judged(const std::string& text) {
    const TZODAVEExprTreeHolder tree(KeyEqualityTree(*cursor_, text, /*rewrite=*/true));
    const KeyEqualityReadScope read(*cursor_);
    std::vector<uint8_t> buffer(static_cast<size_t>(cursor_->RecordSize()), 0);
    KeyEqualityRecords passed;
    for (int32_t number = 1; number <= SlotCount(); ++number) {
      if (!cursor_->ReadRecord(number, false, false, kReadDirectionNone, buffer.data()) ||
          TZODAVECursor::GetRecordStatus(buffer.data()) != kRecordActive) {
        continue;
      }
      EvaluateExprTree(tree.get(), buffer.data(), cursor_->LocaleID(), KeyEqualityFieldReader(*cursor_));
      if (expr_value::IntegerOf(*tree.get()) != 0) passed.insert(number);
    }
    return passed;
  }

  std::unique_ptr<TZODAVEFilter> MakeFilter(const std::string& text, bool costs) {
    auto filter = std::make_unique<TZODAVEFilter>(*cursor_, text, KeyEqualityTree(*cursor_, text, /*rewrite=*/true),
                                                  /*free_tokens=*/true, /*use_existing=*/false, costs,
                                                  TZODAVEFilterEvent{});
    const KeyEqualityReadScope read(*cursor_);
    filter->SetOptimizeLevel();
    return filter;
  }

  KeyEqualityRecords Update(TZODAVEFilter& filter) {
    const KeyEqualityReadScope read(*cursor_);
    filter.FilterBitmap()->SetBitCount(SlotCount());
    filter.Update(Op::eoNOTDEFINED);
    return KeyEqualityMembers(*filter.FilterBitmap());
  }

  static uint64_t PagesAsked(TZODAVEBufferedFile& file) { return uint64_t{file.CacheHits()} + file.CacheMisses(); }
  TZODAVEBufferedFile& IndexFile() const { return cursor_->TableManager()->IndexFile(); }
  TZODAVEBufferedFile& DataFile() const { return cursor_->TableManager()->DataFile(); }

  CursorRig rig_;
  TZODAVECursor* cursor_ = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Locales, FilterKeyEqualitiesTest, ::testing::Values(0u, kKeyEqualityGerman),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                           return info.param == 0 ? std::string("Bytes") : std::string("German");
                         });

TEST_P(FilterKeyEqualitiesTest, EqualitiesOverAnIndexsLeadingFieldsReadNoRecord) {
  struct Case {
    const char* text;
    bool one_range;  // An index begins with the fields: no record is read.
  };
  const Case cases[] = {
      {"Qty = 3 AND Note = 2", true},
      {"Note = 2 AND Qty = 3", true},
      {"Name = 'abc' AND Rank = 1", true},  // The second field descends.
      {"Rank = 3 AND Name = 'zebra'", true},
      {"Name = 'straße' AND Rank = 2", true},
      {"Qty = 3 AND Small = 0", true},  // The leading two of three fields.
      {"Qty = 3 AND Small = 0 AND Note = 4", true},
      {"Note = 4 AND (Small = -1000 AND Qty = 6)", true},
      {"Qty = 3 AND Note = 99", true},  // No such key.
      {"Qty = 0 AND Note = 0", true},
      {"Qty = 3 AND Note = 2.5", false},         // No integer equals it.
      {"Qty = 3 AND Small = -100000", false},    // Outside the small integers.
      {"Name = '' AND Rank = 1", false},         // The empty text.
      {"Name = 'abcdefghijklmnopqrstuvwxyz' AND Rank = 1", false},  // Longer than the field.
      {"Name = 'ABC' AND Note = 1", false},      // Only a case-insensitive index begins with both.
      {"UPPER(Name) = 'ABC' AND Note = 1", false},
      {"Price = 1.5 AND Qty = 3", false},        // Floats compare otherwise than their keys.
      {"Qty = 3 AND Note = NULL", false},
      {"Qty = 3 AND Rank = 1", false},           // No index begins with both.
      {"Qty = 3 AND Qty = 4", false},
      {"Qty = 3 AND Note = 2 OR Rank = 0", false},
      {"Qty = 3 AND Note = 2 AND Rank > 1", false},
      {"Qty = 3 AND Note <> 2", false},
  };
  for (const Case& c : cases) {
    for (const bool costs : {false, true}) {
      SCOPED_TRACE(std::string(c.text) + (costs ? " with costs" : ""));
      const std::unique_ptr<TZODAVEFilter> filter = MakeFilter(c.text, costs);
      cursor_->InternalSetIndexPos(kKeByRank);
      const uint64_t data_pages = PagesAsked(DataFile());
      const KeyEqualityRecords filtered = Update(*filter);
      if (c.one_range) {
        EXPECT_EQ(PagesAsked(DataFile()), data_pages) << "a record was read";
      }
      EXPECT_EQ(cursor_->IndexPos(), kKeByRank);
      EXPECT_EQ(filtered, Judged(c.text));
      // From the cached sets: the same, and no index page read again.
      const uint64_t index_pages = PagesAsked(IndexFile());
      EXPECT_EQ(Update(*filter), filtered);
      if (c.one_range) {
        EXPECT_EQ(PagesAsked(IndexFile()), index_pages);
      }
    }
  }
  // The shortcut's answers are not all empty: the table holds the pairs asked for.
  EXPECT_FALSE(Judged("Qty = 3 AND Small = 0 AND Note = 4").empty());
  EXPECT_FALSE(Judged("Name = 'abc' AND Rank = 1").empty());
}

// A parameter of one equality evaluated again: unchanged, the cached set serves the next build (no index page);
// changed, the range of the new value is built, still without reading a record.
TEST_P(FilterKeyEqualitiesTest, AChangedParameterBuildsTheRangeOfItsNewValue) {
  const std::unique_ptr<TZODAVEFilter> filter = MakeFilter("Qty = 3 AND Note = 2", /*costs=*/true);
  TZODAVEExprToken* constant = filter->FilterTokens()->RightExpToken()->RightExpToken();
  if (constant->TokenType() != Type::etCONST || expr_value::IntegerOf(*constant) != 2) {
    constant = filter->FilterTokens()->LeftExpToken()->RightExpToken();  // The rating put the terms the other way.
  }
  ASSERT_EQ(constant->TokenType(), Type::etCONST);
  ASSERT_EQ(expr_value::IntegerOf(*constant), 2);
  const TZODAVEExprTreeHolder parameter(KeyEqualityTree(*cursor_, "Rank", /*rewrite=*/false));
  constant->SetParamExpToken(parameter.get());
  int32_t value = 2;
  const TZODAVEEvaluateFieldEvent handler{[&value](const uint8_t*, TZODAVEExprToken& field) {
    std::memcpy(field.Value(), &value, sizeof value);
    field.SetIsNull(false);
  }};
  EXPECT_EQ(Update(*filter), Judged("Qty = 3 AND Note = 2"));

  EXPECT_FALSE(filter->ResetFilterExpression(nullptr, handler, cursor_->LocaleID(), false));
  const uint64_t index_pages = PagesAsked(IndexFile());
  EXPECT_EQ(Update(*filter), Judged("Qty = 3 AND Note = 2"));
  EXPECT_EQ(PagesAsked(IndexFile()), index_pages);

  for (const int32_t next : {4, 99, 0}) {
    SCOPED_TRACE(next);
    value = next;
    EXPECT_TRUE(filter->ResetFilterExpression(nullptr, handler, cursor_->LocaleID(), false));
    const std::string text = "Qty = 3 AND Note = " + std::to_string(next);
    const uint64_t data_pages = PagesAsked(DataFile());
    const KeyEqualityRecords filtered = Update(*filter);
    EXPECT_EQ(PagesAsked(DataFile()), data_pages) << "a record was read";
    EXPECT_EQ(filtered, Judged(text));
  }
  constant->SetParamExpToken(nullptr);
}

// The check's finding serves the build that follows it in the same scope; a build of another tree in the scope, a
// second build, a build in a nested scope and one after the scope find the terms themselves: all of them select the
// records the evaluator lets through.
TEST_P(FilterKeyEqualitiesTest, ACheckHandsItsFindingToTheBuildOfTheSameTree) {
  enum class Build { kChecked, kOther, kAgain, kInNestedScope, kAfterScope };
  struct Case {
    const char* checked;  // The chain checked in the scope.
    const char* built;    // The chain built (the checked one for kChecked, kAgain, kInNestedScope, kAfterScope).
    Build build;
  };
  const Case cases[] = {
      {"Qty = 3 AND Note = 2", "Qty = 3 AND Note = 2", Build::kChecked},
      {"Name = 'abc' AND Rank = 1", "Name = 'abc' AND Rank = 1", Build::kChecked},
      {"Note = 4 AND (Small = -1000 AND Qty = 6)", "Note = 4 AND (Small = -1000 AND Qty = 6)", Build::kChecked},
      {"Qty = 3 AND Note = 99", "Qty = 3 AND Note = 99", Build::kChecked},
      // Another tree of the same text, and one of another chain over another index.
      {"Qty = 3 AND Note = 2", "Qty = 3 AND Note = 2", Build::kOther},
      {"Qty = 3 AND Note = 2", "Rank = 3 AND Name = 'zebra'", Build::kOther},
      {"Qty = 3 AND Small = 0", "Qty = 3 AND Small = 0 AND Note = 4", Build::kOther},
      {"Qty = 3 AND Note = 2", "Qty = 3 AND Note = 2", Build::kAgain},
      {"Name = 'straße' AND Rank = 2", "Name = 'straße' AND Rank = 2", Build::kInNestedScope},
      {"Qty = 0 AND Note = 0", "Qty = 0 AND Note = 0", Build::kAfterScope},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.checked) + " / " + c.built + " / " + std::to_string(static_cast<int>(c.build)));
    const std::unique_ptr<TZODAVEFilter> checked = MakeFilter(c.checked, /*costs=*/false);
    const std::unique_ptr<TZODAVEFilter> other =
        c.build == Build::kOther ? MakeFilter(c.built, /*costs=*/false) : nullptr;
    TZODAVEFilter& built = other != nullptr ? *other : *checked;
    const KeyEqualityRecords expected = Judged(c.built);
    std::optional<KeyEqualitiesScope> scope(std::in_place);
    {
      const KeyEqualityReadScope read(*cursor_);
      ASSERT_TRUE(FitsKeyEqualities(*cursor_, *checked->FilterTokens()));
    }
    if (c.build == Build::kAfterScope) scope.reset();
    const uint64_t data_pages = PagesAsked(DataFile());
    if (c.build == Build::kInNestedScope) {
      const KeyEqualitiesScope nested;
      EXPECT_EQ(Update(built), expected);
    } else {
      EXPECT_EQ(Update(built), expected);
    }
    EXPECT_EQ(PagesAsked(DataFile()), data_pages) << "a record was read";
    if (c.build == Build::kAgain) {
      // The terms' sets go, as a renewal's reset drops them: the build walks the index again without the finding.
      checked->Reset();
      EXPECT_EQ(Update(built), expected);
    }
  }
  EXPECT_FALSE(Judged("Qty = 3 AND Note = 2").empty());
  EXPECT_FALSE(Judged("Rank = 3 AND Name = 'zebra'").empty());
}

}  // namespace
}  // namespace orvelle::db
