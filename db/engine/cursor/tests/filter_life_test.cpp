// The life of a cursor's filters: adding (the limit of 64, the refused texts, the reversed constant-first
// comparison), finding, the order of the list, activating and deactivating one or all, resetting, the errors of a
// callback, the counts without filters, filters that outlive a change of the cursor's indexes, and closing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/read_frame.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/fruit_table.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/filters/filter.h"
#include "db/lib/expr/expr_token.h"
#include "db/lib/os/os_misc.h"

namespace orvelle::db {
namespace {

using engine_testing::CursorRig;
using engine_testing::EngineErrorOf;
using engine_testing::FruitRow;
using engine_testing::IntField;
using engine_testing::kFruitID;
using engine_testing::kFruitName;
using engine_testing::kFruitNote;
using engine_testing::kFruitQty;
using engine_testing::kFruitSize;
using engine_testing::Members;
using Op = TZODAVEExprOperator;
using Type = TZODAVEExprTokenType;

constexpr int32_t kRows = 200;

class FilterLifeTest : public ::testing::Test {
 protected:
  void SetUp() override { Fresh(); }

  // A new folder with the fruit table of kRows standard rows, and an exclusive cursor on it.
  void Fresh() {
    rows_.clear();
    cursor_ = nullptr;
    rig_ = std::make_unique<CursorRig>();
    engine_testing::CreateFruitTable(*rig_);
    cursor_ = &rig_->Cursor("fruit");
    cursor_->SetExclusive(true);
    cursor_->OpenCursor();
    std::vector<FruitRow> rows;
    for (int32_t id = 1; id <= kRows; ++id) rows.push_back(engine_testing::StandardFruit(id));
    const std::vector<int32_t> numbers = engine_testing::WriteFruits(*cursor_, rows);
    for (std::size_t i = 0; i < rows.size(); ++i) rows_[numbers[i]] = rows[i];
    cursor_->ForceRefresh();
  }

  // A callback filter passing the records whose row passes; every record judged is noted in `judged` when given.
  TZODAVEFilterEvent Callback(std::function<bool(const FruitRow&)> passes, std::vector<int32_t>* judged = nullptr) {
    return [this, passes, judged](TZODAVEBaseObject*, int32_t, const uint8_t* record, int32_t record_num) {
      if (judged != nullptr) judged->push_back(record_num);
      EXPECT_EQ(IntField(*cursor_, record, kFruitID), rows_.at(record_num).id);
      return passes(rows_.at(record_num));
    };
  }
  int32_t AddCallback(std::function<bool(const FruitRow&)> passes, bool use_existing = false,
                      std::vector<int32_t>* judged = nullptr) {
    return cursor_->AddFilter({}, nullptr, false, Callback(std::move(passes), judged), use_existing, false, false,
                              false);
  }
  int32_t AddText(std::string_view text, bool use_existing = false) {
    return cursor_->AddFilter(text, nullptr, false, {}, use_existing, /*calculate_costs=*/false, false, false);
  }
  // The record numbers whose rows pass.
  std::vector<int32_t> Expected(const std::function<bool(const FruitRow&)>& passes) const {
    std::vector<int32_t> expected;
    for (const auto& [number, row] : rows_) {
      if (passes(row)) expected.push_back(number);
    }
    return expected;
  }

  std::unique_ptr<CursorRig> rig_;
  TZODAVECursor* cursor_ = nullptr;   // Owned by rig_'s database.
  std::map<int32_t, FruitRow> rows_;  // By record number.
};

bool Even(const FruitRow& r) { return r.id % 2 == 0; }
bool Low(const FruitRow& r) { return r.id <= 100; }
bool All(const FruitRow&) { return true; }

TEST_F(FilterLifeTest, SixtyFourFiltersAtMostAndHandlesComeBack) {
  std::vector<int32_t> handles;
  for (int i = 0; i < kMaxCursorFilters; ++i) handles.push_back(AddCallback(All));
  EXPECT_EQ(std::set<int32_t>(handles.begin(), handles.end()).size(), handles.size());
  EXPECT_EQ(EngineErrorOf([&] { AddCallback(All); }), ZODAVE_INTERNALLIMIT);
  // A refused expression filter leaves nothing either.
  EXPECT_EQ(EngineErrorOf([&] { AddText("Qty = 1"); }), ZODAVE_INTERNALLIMIT);
  cursor_->DropFilter(handles[10]);
  EXPECT_EQ(AddCallback(All), handles[10]);
  EXPECT_EQ(EngineErrorOf([&] { AddCallback(All); }), ZODAVE_INTERNALLIMIT);
  cursor_->DropFilter(0);
  EXPECT_EQ(EngineErrorOf([&] { cursor_->FindFilter(handles[0]); }), ZODAVE_NOSUCHFILTER);
  EXPECT_EQ(AddCallback(All), 1);
}

TEST_F(FilterLifeTest, UnknownHandles) {
  const int32_t handle = AddCallback(Even);
  struct Row {
    const char* name;
    std::function<void()> action;
  };
  const Row rows[] = {
      {"FindFilter", [&] { cursor_->FindFilter(handle + 1); }},
      {"DropFilter", [&] { cursor_->DropFilter(handle + 1); }},
      {"ActivateFilter", [&] { cursor_->ActivateFilter(handle + 1); }},
      {"DeactivateFilter", [&] { cursor_->DeactivateFilter(handle + 1); }},
      {"ResetFilter", [&] { cursor_->ResetFilter(handle + 1, nullptr, {}, 0, true); }},
      {"a negative handle", [&] { cursor_->FindFilter(-1); }},
      {"beyond the table", [&] { cursor_->FindFilter(kMaxCursorFilters + 1); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(EngineErrorOf(row.action), ZODAVE_NOSUCHFILTER);
  }
  EXPECT_EQ(cursor_->FindFilter(handle)->Handle(), handle);
  EXPECT_FALSE(cursor_->FindFilter(handle)->IsActive());
}

TEST_F(FilterLifeTest, RefusedFilters) {
  struct Row {
    const char* name;
    const char* text;
    const char* message;  // Part of the error's message.
  };
  const Row rows[] = {
      {"a syntax error", "Qty = ", "filter expression"},
      {"an unknown field", "Weight = 3", "filter expression"},
      {"not Boolean", "Qty + 1", "filter expression must be a boolean expression"},
      {"a text value", "Name", "filter expression must be a boolean expression"},
      {"a text compared with a number", "Qty = 'five'", "filter expression"},
      {"a NULL alone", "NULL", "filter expression must be a boolean expression"},
      {"words after a complete expression", "Qty = 5 Name", "filter expression"},
      {"a second comparison without AND", "Qty = 5 Qty = 6", "filter expression"},
      {"neither text, tree nor callback", "", "invalid filter specified"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    try {
      AddText(row.text);
      ADD_FAILURE() << "accepted";
    } catch (const EZODAVEEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), ZODAVE_INVALIDFILTER);
      EXPECT_NE(e.ErrorMessage().find(row.message), std::string::npos) << e.ErrorMessage();
      EXPECT_EQ(e.ErrorTableName(), cursor_->ProperTableName());
      EXPECT_EQ(e.ErrorDatabaseName(), cursor_->ProperDatabaseName());
    }
  }
  // Nothing of a refused filter remains: the first handle is still free.
  EXPECT_EQ(AddCallback(All), 1);
  EXPECT_EQ(cursor_->FilterOptimizeLevel(), TZODAVEOptimizeLevel::olNone);
}

TEST_F(FilterLifeTest, ConstantFirstComparisonIsReversed) {
  struct Row {
    const char* text;
    int not_count;  // NOT operators above the comparison.
    Op op;          // The comparison as the filter holds it, the field on the left.
    std::function<bool(const FruitRow&)> passes;
  };
  const Row rows[] = {
      {"5 < Note", 0, Op::eoGT, [](const FruitRow& r) { return r.note > 5; }},
      {"5 >= Note", 0, Op::eoLE, [](const FruitRow& r) { return r.note <= 5; }},
      {"7 = Note", 0, Op::eoEQ, [](const FruitRow& r) { return r.note == 7; }},
      {"2 <> Size", 0, Op::eoNE, [](const FruitRow& r) { return r.size != 2; }},
      {"NOT (3 > Note)", 1, Op::eoLT, [](const FruitRow& r) { return !(r.note < 3); }},
      {"NOT (NOT (3 <= Size))", 2, Op::eoGE, [](const FruitRow& r) { return r.size >= 3; }},
      {"Note > 5", 0, Op::eoGT, [](const FruitRow& r) { return r.note > 5; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const int32_t handle = AddText(row.text);
    TZODAVEExprToken* term = cursor_->FindFilter(handle)->FilterTokens();
    for (int i = 0; i < row.not_count; ++i) {
      ASSERT_EQ(term->TokenOperator(), Op::eoNOT);
      term = term->LeftExpToken();
    }
    EXPECT_EQ(term->TokenOperator(), row.op);
    EXPECT_EQ(term->LeftExpToken()->TokenType(), Type::etFIELD);
    cursor_->ActivateFilter(handle);
    EXPECT_EQ(Members(cursor_->FilterBitmap()), Expected(row.passes));
    EXPECT_EQ(cursor_->GetRecordCount(), static_cast<int32_t>(Expected(row.passes).size()));
    cursor_->DropFilter(handle);
  }
  // An AND is left as written.
  const int32_t handle = AddText("5 < Note AND Size = 2");
  const TZODAVEExprToken* root = cursor_->FindFilter(handle)->FilterTokens();
  ASSERT_EQ(root->TokenOperator(), Op::eoAND);
  bool constant_first = false;
  for (const TZODAVEExprToken* side : {root->LeftExpToken(), root->RightExpToken()}) {
    if (side->TokenOperator() == Op::eoLT) constant_first = side->RightExpToken()->TokenType() == Type::etFIELD;
  }
  EXPECT_TRUE(constant_first);
}

// A NULL constant in a filter text: IS [NOT] NULL on a number and a text, and ordering comparisons with NULL (on a
// number nothing passes; on a text every value that is not NULL, a NULL text sorting below every text), through the
// index and by reading the records (Size has no index).
TEST_F(FilterLifeTest, NullConstantsInFilterTexts) {
  struct Row {
    const char* text;
    std::function<bool(const FruitRow&)> passes;
  };
  const Row rows[] = {
      {"Qty IS NULL", [](const FruitRow& r) { return !r.qty; }},
      {"Qty IS NOT NULL", [](const FruitRow& r) { return r.qty.has_value(); }},
      {"Qty > NULL", [](const FruitRow&) { return false; }},
      {"Qty < NULL", [](const FruitRow&) { return false; }},
      {"Size > NULL", [](const FruitRow&) { return false; }},
      {"NULL < Qty", [](const FruitRow&) { return false; }},
      {"Name > NULL", [](const FruitRow& r) { return r.name.has_value(); }},
      {"Name IS NULL", [](const FruitRow& r) { return !r.name; }},
      {"Qty IS NULL OR Qty = 3", [](const FruitRow& r) { return !r.qty || *r.qty == 3; }},
      {"NOT (Qty IS NULL) AND Size IS NOT NULL", [](const FruitRow& r) { return r.qty.has_value(); }},
  };
  for (const Row& row : rows) {
    for (const bool costs : {false, true}) {
      SCOPED_TRACE(std::string(row.text) + (costs ? " with costs" : ""));
      int32_t handle = 0;
      ASSERT_NO_THROW(handle = cursor_->AddFilter(row.text, nullptr, false, {}, false, costs, false, false));
      cursor_->ActivateFilter(handle);
      EXPECT_EQ(Members(cursor_->FilterBitmap()), Expected(row.passes));
      EXPECT_EQ(cursor_->GetRecordCount(), static_cast<int32_t>(Expected(row.passes).size()));
      cursor_->DropFilter(handle);
    }
  }
}

TEST_F(FilterLifeTest, HandleZeroActivatesAndDeactivatesEveryFilterAndKeepsTheirSets) {
  const int32_t even = AddCallback(Even);
  const int32_t low = AddCallback(Low);
  cursor_->ActivateFilter(0);
  EXPECT_TRUE(cursor_->FindFilter(even)->IsActive());
  EXPECT_TRUE(cursor_->FindFilter(low)->IsActive());
  EXPECT_TRUE(cursor_->FiltersInEffect());
  const auto both = [](const FruitRow& r) { return Even(r) && Low(r); };
  EXPECT_EQ(Members(cursor_->FilterBitmap()), Expected(both));
  EXPECT_EQ(cursor_->GetRecordCount(), 50);
  const std::vector<int32_t> even_set = Members(*cursor_->FindFilter(even)->FilterBitmap());
  const std::vector<int32_t> low_set = Members(*cursor_->FindFilter(low)->FilterBitmap());

  cursor_->DeactivateFilter(0);
  EXPECT_FALSE(cursor_->FindFilter(even)->IsActive());
  EXPECT_FALSE(cursor_->FindFilter(low)->IsActive());
  EXPECT_FALSE(cursor_->FiltersInEffect());
  EXPECT_EQ(cursor_->GetRecordCount(), kRows);
  EXPECT_EQ(Members(*cursor_->FindFilter(even)->FilterBitmap()), even_set);
  EXPECT_EQ(Members(*cursor_->FindFilter(low)->FilterBitmap()), low_set);

  cursor_->ActivateFilter(low);
  EXPECT_EQ(cursor_->GetRecordCount(), 100);
  cursor_->DeactivateFilter(low);
  cursor_->ActivateFilter(even);
  EXPECT_EQ(Members(cursor_->FilterBitmap()), Expected(Even));
  // Rating a new filter works on other indexes for a while; what the cursor shows stays as it was.
  AddText("Note = 3 OR Name = 'fig'");
  EXPECT_TRUE(cursor_->FiltersInEffect());
  EXPECT_EQ(cursor_->IndexPos(), kPrimaryIndexPos);
  EXPECT_EQ(cursor_->GetRecordCount(), kRows / 2);
}

TEST_F(FilterLifeTest, FiltersUsingExistingSetsComeLastAndReadOnlyWhatTheEarlierOnesPassed) {
  std::vector<int32_t> by_three;
  std::vector<int32_t> by_five;
  const auto three = [](const FruitRow& r) { return r.id % 3 == 0; };
  const auto five = [](const FruitRow& r) { return r.id % 5 == 0; };
  // Added in this order; the list is even, low, by three, by five.
  AddCallback(three, /*use_existing=*/true, &by_three);
  AddCallback(Even);
  AddCallback(five, /*use_existing=*/true, &by_five);
  AddCallback(Low);
  cursor_->ActivateFilter(0);
  // Each scan reads, in ascending order, only what the filters before it passed; afterwards the record the cursor
  // stands on is judged once more by every filter.
  const auto scanned = [this](const std::vector<int32_t>& judged, const std::vector<int32_t>& expected) {
    ASSERT_GE(judged.size(), expected.size());
    EXPECT_EQ(std::vector<int32_t>(judged.begin(), judged.begin() + static_cast<std::ptrdiff_t>(expected.size())),
              expected);
    for (std::size_t i = expected.size(); i < judged.size(); ++i) EXPECT_EQ(judged[i], cursor_->CurRecordNumber());
  };
  scanned(by_three, Expected([](const FruitRow& r) { return Even(r) && Low(r); }));
  scanned(by_five, Expected([&](const FruitRow& r) { return Even(r) && Low(r) && three(r); }));
  EXPECT_EQ(Members(cursor_->FilterBitmap()),
            Expected([&](const FruitRow& r) { return Even(r) && Low(r) && three(r) && five(r); }));
  EXPECT_EQ(cursor_->GetRecordCount(), 3);
}

TEST_F(FilterLifeTest, ResetFilterRebuildsOnlyWhenAParameterChanged) {
  const int32_t handle = AddText("Qty = 2 + 1");
  cursor_->ActivateFilter(handle);
  const auto three = [](const FruitRow& r) { return r.qty == 3; };
  const std::vector<int32_t> before = Expected(three);
  EXPECT_EQ(Members(cursor_->FilterBitmap()), before);
  // Rows the cursor is not told about (its own storage operations, no refresh).
  std::vector<FruitRow> more;
  for (int32_t id = kRows + 1; id <= kRows + 10; ++id) more.push_back(FruitRow{id, 3, "kiwi", 0, 0});
  const std::vector<int32_t> numbers = engine_testing::WriteFruits(*cursor_, more);
  for (std::size_t i = 0; i < more.size(); ++i) rows_[numbers[i]] = more[i];

  cursor_->ResetFilter(handle, nullptr, {}, 0, /*force_reset=*/false);
  EXPECT_EQ(Members(cursor_->FilterBitmap()), before);
  EXPECT_EQ(cursor_->GetRecordCount(), static_cast<int32_t>(before.size()));
  cursor_->ResetFilter(handle, nullptr, {}, 0, /*force_reset=*/true);
  EXPECT_EQ(Members(cursor_->FilterBitmap()), Expected(three));
  EXPECT_EQ(cursor_->GetRecordCount(), static_cast<int32_t>(before.size() + more.size()));
  // A reset activates the filter it resets.
  cursor_->DeactivateFilter(handle);
  cursor_->ResetFilter(handle, nullptr, {}, 0, /*force_reset=*/false);
  EXPECT_TRUE(cursor_->FindFilter(handle)->IsActive());
  EXPECT_TRUE(cursor_->FiltersInEffect());
}

// A filter's tree of stored fields and constants under plain operators reads the fields PlainFieldsRead lists, each
// once (the cursor's write keeps a record's bit when their slots are unchanged); a tree with a function reads more
// than its fields, and a callback filter reads anything, so neither lists fields. The answer follows the tree: a
// tree its owner changed is read again at the next build, reset and rating.
TEST_F(FilterLifeTest, PlainFieldsReadAreTheFieldsOfAPlainTree) {
  struct FieldsCase {
    const char* text;
    bool plain;
    std::vector<uint16_t> fields;  // Ascending.
  };
  const FieldsCase cases[] = {
      {"Note < 9 OR Name = 'fig'", true, {kFruitName, kFruitNote}},
      {"Note BETWEEN 2 AND 5", true, {kFruitNote}},
      {"Note > 2 AND Note < 9 AND Qty = Note", true, {kFruitQty, kFruitNote}},
      {"Qty + Size * 2 > 0 - Note", true, {kFruitQty, kFruitNote, kFruitSize}},
      {"NOT (Name = 'fig')", true, {kFruitName}},
      {"Name IN ('fig', 'kiwi')", true, {kFruitName}},
      {"Qty = 2 + 1", true, {kFruitQty}},
      {"UPPER(Name) = 'FIG'", false, {}},
      {"Qty = 3 AND LOWER(Name) = 'fig'", false, {}},
  };
  for (const FieldsCase& c : cases) {
    SCOPED_TRACE(c.text);
    const int32_t handle = AddText(c.text);
    cursor_->ActivateFilter(handle);
    const std::vector<uint16_t>* read = cursor_->FindFilter(handle)->PlainFieldsRead();
    ASSERT_EQ(read != nullptr, c.plain);
    if (read != nullptr) {
      std::vector<uint16_t> fields = *read;
      std::sort(fields.begin(), fields.end());
      EXPECT_EQ(fields, c.fields);
    }
    cursor_->DropFilter(handle);
  }
  const int32_t callback = AddCallback(Even);
  EXPECT_EQ(cursor_->FindFilter(callback)->PlainFieldsRead(), nullptr);
  cursor_->DropFilter(callback);

  // The field of "Note = 3" changed in its tree to Qty, as the owner of a given tree may change it before the
  // filter is built again: each of the steps that may follow a change of the tree reads it again.
  using Step = std::function<void(int32_t handle)>;
  const std::pair<const char*, Step> steps[] = {
      {"a build", [this](int32_t handle) { cursor_->ActivateFilter(handle); }},
      {"a reset", [this](int32_t handle) { cursor_->ResetFilter(handle, nullptr, {}, 0, /*force_reset=*/true); }},
      {"a rating", [this](int32_t handle) {
         TZODAVEReadFrame frame(*cursor_);
         cursor_->FindFilter(handle)->SetOptimizeLevel();
         frame.End();
       }},
  };
  for (const auto& [name, step] : steps) {
    SCOPED_TRACE(name);
    const int32_t handle = AddText("Note = 3");
    cursor_->ActivateFilter(handle);
    TZODAVEFilter& filter = *cursor_->FindFilter(handle);
    ASSERT_NE(filter.PlainFieldsRead(), nullptr);
    EXPECT_EQ(*filter.PlainFieldsRead(), std::vector<uint16_t>{kFruitNote});
    TZODAVEExprToken* root = filter.FilterTokens();
    ASSERT_NE(root, nullptr);
    TZODAVEExprToken* field = root->LeftExpToken();
    if (field == nullptr || field->TokenType() != Type::etFIELD) field = root->RightExpToken();
    ASSERT_NE(field, nullptr);
    ASSERT_EQ(field->TokenType(), Type::etFIELD);
    field->SetFieldNumber(kFruitQty);
    field->SetFieldName("Qty");
    step(handle);
    ASSERT_NE(filter.PlainFieldsRead(), nullptr);
    EXPECT_EQ(*filter.PlainFieldsRead(), std::vector<uint16_t>{kFruitQty});
    cursor_->DropFilter(handle);
  }
}

TEST_F(FilterLifeTest, FiltersFollowTheCursorsIndexChanges) {
  struct Term {
    const char* text;
    std::function<bool(const FruitRow&)> passes;
  };
  const Term terms[] = {
      {"Name = 'pear'", [](const FruitRow& r) { return r.name == "pear"; }},
      {"Note = 3 OR Qty = 4", [](const FruitRow& r) { return r.note == 3 || r.qty == 4; }},
      {"Note BETWEEN 2 AND 5", [](const FruitRow& r) { return r.note >= 2 && r.note <= 5; }},
      {"Size = 2 AND Note > 4", [](const FruitRow& r) { return r.size == 2 && r.note > 4; }},
  };
  struct Change {
    const char* name;
    std::function<void()> apply;
  };
  const Change changes[] = {
      {"deleting the index before the term's", [&] { cursor_->DeleteIndex("ByQty"); }},
      {"deleting every index", [&] { cursor_->DeleteAllIndexes(); }},
      {"adding an index led by Size",
       [&] {
         TZODAVEIndexDefinition by_size = engine_testing::Index("BySize", {engine_testing::kFruitSize});
         cursor_->AddSecondaryIndex(by_size, false, false, false);
       }},
  };
  for (const Term& term : terms) {
    SCOPED_TRACE(term.text);
    for (const Change& change : changes) {
      SCOPED_TRACE(change.name);
      Fresh();
      const int32_t handle = AddText(term.text);
      cursor_->ActivateFilter(handle);
      const std::vector<int32_t> expected = Expected(term.passes);
      ASSERT_EQ(Members(cursor_->FilterBitmap()), expected);
      change.apply();
      EXPECT_TRUE(cursor_->FiltersInEffect());
      EXPECT_EQ(Members(cursor_->FilterBitmap()), expected);
      EXPECT_EQ(cursor_->GetRecordCount(), static_cast<int32_t>(expected.size()));
      // Every term names an index that exists now and is led by the term's field, or none.
      std::vector<const TZODAVEExprToken*> pending{cursor_->FindFilter(handle)->FilterTokens()};
      while (!pending.empty()) {
        const TZODAVEExprToken* token = pending.back();
        pending.pop_back();
        const TZODAVEExprToken* field =
            token->ArgumentCount() > 0 ? token->GetArgumentExpToken(0) : token->LeftExpToken();
        if (token->OptimizeNumber() >= 0 && field != nullptr && field->TokenType() == Type::etFIELD) {
          ASSERT_LE(token->OptimizeNumber(), static_cast<int32_t>(cursor_->IndexCount()));
          EXPECT_EQ(cursor_->GetIndexDefinition(static_cast<uint8_t>(token->OptimizeNumber())).KeyFields[0],
                    field->FieldNumber());
        }
        for (const TZODAVEExprToken* next : {token->LeftExpToken(), token->RightExpToken()}) {
          if (next != nullptr) pending.push_back(next);
        }
      }
      // The filter's level is the one a rating of its tree on the indexes now gives: a caller that renews the
      // filter's constants (the SQL layer's kept look-up) takes it instead of rating the tree again.
      {
        TZODAVEFilter& filter = *cursor_->FindFilter(handle);
        TZODAVEReadFrame frame(*cursor_);
        EXPECT_EQ(filter.OptimizeLevel(),
                  cursor_->GetExpressionOptimizeLevel(filter.FilterTokens(), /*calculate_costs=*/false));
        frame.End();
      }
      // A rebuild from scratch agrees.
      cursor_->ForceRefresh();
      EXPECT_EQ(Members(cursor_->FilterBitmap()), expected);
    }
  }
}

TEST_F(FilterLifeTest, CallbackErrors) {
  // 8708 (the record changed or went) drops the record; the scan goes on.
  const int32_t dropping = cursor_->AddFilter({}, nullptr, false,
                                              [this](TZODAVEBaseObject*, int32_t, const uint8_t*, int32_t number) {
                                                if (rows_.at(number).id == 7) cursor_->RaiseCursorError(ZODAVE_KEYORRECDELETED);
                                                return Low(rows_.at(number));
                                              },
                                              false, false, false, false);
  cursor_->ActivateFilter(dropping);
  EXPECT_EQ(Members(cursor_->FilterBitmap()), Expected([](const FruitRow& r) { return Low(r) && r.id != 7; }));
  EXPECT_EQ(cursor_->GetRecordCount(), 99);
  cursor_->DropFilter(dropping);

  struct Row {
    const char* name;
    std::function<void()> raise;
    uint16_t code;  // 0: not an engine error.
  };
  const Row rows[] = {
      {"another engine error", [this] { cursor_->RaiseCursorError(ZODAVE_RECLOCKFAILED); }, ZODAVE_RECLOCKFAILED},
      {"any other exception", [] { throw std::runtime_error("the handler gave up"); }, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<int32_t> judged;
    const int32_t even = AddCallback(Even);
    cursor_->ActivateFilter(even);
    const int32_t failing = cursor_->AddFilter({}, nullptr, false,
                                               [&](TZODAVEBaseObject*, int32_t, const uint8_t*, int32_t number) {
                                                 judged.push_back(number);
                                                 if (rows_.at(number).id == 40) row.raise();
                                                 return true;
                                               },
                                               false, false, false, false);
    if (row.code != 0) {
      EXPECT_EQ(EngineErrorOf([&] { cursor_->ActivateFilter(failing); }), row.code);
    } else {
      EXPECT_THROW(cursor_->ActivateFilter(failing), std::runtime_error);
    }
    // The scan stopped at the record, and the failed filter takes no part in what the cursor shows.
    EXPECT_EQ(judged.back(), 40);
    EXPECT_FALSE(cursor_->FindFilter(failing)->IsActive());
    EXPECT_EQ(Members(cursor_->FilterBitmap()), Expected(Even));
    EXPECT_EQ(cursor_->GetRecordCount(), kRows / 2);
    // A reset that rebuilds the filter fails the same way and leaves it out as well.
    judged.clear();
    if (row.code != 0) {
      EXPECT_EQ(EngineErrorOf([&] { cursor_->ResetFilter(failing, nullptr, {}, 0, /*force_reset=*/true); }), row.code);
    } else {
      EXPECT_THROW(cursor_->ResetFilter(failing, nullptr, {}, 0, /*force_reset=*/true), std::runtime_error);
    }
    EXPECT_EQ(judged.back(), 40);
    EXPECT_FALSE(cursor_->FindFilter(failing)->IsActive());
    EXPECT_EQ(Members(cursor_->FilterBitmap()), Expected(Even));
    EXPECT_EQ(cursor_->GetRecordCount(), kRows / 2);
    cursor_->DropFilter(0);
  }
}

TEST_F(FilterLifeTest, WritesOfACursorWithoutACurrentRecord) {
  std::vector<int32_t> judged;
  const int32_t handle = cursor_->AddFilter({}, nullptr, false,
                                            [&](TZODAVEBaseObject*, int32_t, const uint8_t* record, int32_t number) {
                                              judged.push_back(number);
                                              return IntField(*cursor_, record, kFruitID) >= 1000;
                                            },
                                            false, false, false, false);
  cursor_->ActivateFilter(handle);
  EXPECT_EQ(cursor_->GetRecordCount(), 0);
  EXPECT_TRUE(cursor_->IsBOF() && cursor_->IsEOF());
  std::vector<uint8_t> record(static_cast<std::size_t>(cursor_->RecordSize()), 0);
  // A failed append: the refresh after it has no record to judge.
  judged.clear();
  engine_testing::PutFruit(*cursor_, record, FruitRow{5, 1, "fig", 1, 1});
  EXPECT_EQ(EngineErrorOf([&] { cursor_->AppendRecord(record.data()); }), ZODAVE_KEYVIOL);
  EXPECT_EQ(std::count(judged.begin(), judged.end(), 0), 0);
  EXPECT_EQ(cursor_->GetRecordCount(), 0);
  // An append that passes is the one record shown.
  std::fill(record.begin(), record.end(), uint8_t{0});
  engine_testing::PutFruit(*cursor_, record, FruitRow{1000, 1, "fig", 1, 1});
  cursor_->AppendRecord(record.data());
  EXPECT_EQ(cursor_->GetRecordCount(), 1);
  EXPECT_EQ(Members(cursor_->FilterBitmap()), std::vector<int32_t>{kRows + 1});
  EXPECT_EQ(cursor_->CurRecordNumber(), kRows + 1);
}

TEST_F(FilterLifeTest, CountsWithoutFilters) {
  // Physical order without filters: every slot, deleted ones included, and the count of the live records.
  engine_testing::RecordWriter writer(*cursor_);
  for (const int32_t number : {3, 50, 199}) writer.Delete(number);
  cursor_->ForceRefresh();
  cursor_->SetIndexPos(kPhysicalOrderPos);
  EXPECT_TRUE(cursor_->FiltersInEffect());
  EXPECT_EQ(cursor_->FilterBitmap().TotalBitsSet(), kRows);
  EXPECT_EQ(cursor_->FilterRecordCount(), kRows - 3);
  EXPECT_EQ(cursor_->GetRecordCount(), kRows - 3);
  // A filter that passes everything in physical order: the live records.
  const int32_t all = AddCallback(All);
  cursor_->ActivateFilter(all);
  EXPECT_EQ(cursor_->GetRecordCount(), kRows - 3);
  // Dropped again: every slot as before.
  cursor_->DropFilter(all);
  EXPECT_EQ(cursor_->FilterBitmap().TotalBitsSet(), kRows);
  EXPECT_EQ(cursor_->GetRecordCount(), kRows - 3);
  // Index order without filters walks the index.
  cursor_->SetIndexPos(engine_testing::kByQty);
  EXPECT_FALSE(cursor_->FiltersInEffect());
  EXPECT_EQ(cursor_->GetRecordCount(), kRows - 3);
}

TEST_F(FilterLifeTest, RangeWithAFilterThatPassesEverythingCountsTheRangesKeys) {
  cursor_->SetIndexPos(engine_testing::kByNote);
  std::vector<uint8_t> low(static_cast<std::size_t>(cursor_->RecordSize()), 0);
  std::vector<uint8_t> high = low;
  engine_testing::PutFruit(*cursor_, low, FruitRow{0, 0, std::nullopt, 4, 0});
  engine_testing::PutFruit(*cursor_, high, FruitRow{0, 0, std::nullopt, 6, 0});
  cursor_->SetRange(/*keys_provided=*/false, low.data(), 1, high.data(), 1);
  const int32_t in_range = cursor_->GetRecordCount();
  const auto within = [](const FruitRow& r) { return r.note >= 4 && r.note <= 6; };
  EXPECT_EQ(in_range, static_cast<int32_t>(Expected(within).size()));
  const int32_t all = AddCallback(All);
  cursor_->ActivateFilter(all);
  EXPECT_EQ(cursor_->FilterRecordCount(), in_range);
  EXPECT_EQ(Members(cursor_->FilterBitmap()), Expected(within));
  const int32_t even = AddCallback(Even);
  cursor_->ActivateFilter(even);
  EXPECT_EQ(Members(cursor_->FilterBitmap()), Expected([&](const FruitRow& r) { return within(r) && Even(r); }));
}

TEST_F(FilterLifeTest, WithoutARangeTheRecordsAreWhatEveryActiveFilterPasses) {
  // Two filters answered by indexes and one that reads records; each case activates some of them. The cursor's
  // set is checked after the build, after records written meanwhile were judged one by one, and after the first
  // active filter is deactivated.
  const std::vector<std::function<bool(const FruitRow&)>> passes{
      [](const FruitRow& r) { return r.note < 7; }, Even, [](const FruitRow& r) { return r.size == 1 || r.size == 2; }};
  const std::vector<std::vector<std::size_t>> cases{{0}, {1}, {2}, {0, 1}, {1, 2}, {0, 2}, {0, 1, 2}};
  for (const std::vector<std::size_t>& active : cases) {
    SCOPED_TRACE(::testing::PrintToString(active));
    Fresh();
    const std::vector<int32_t> handles{AddText("Note < 7"), AddCallback(Even), AddText("Size = 1 OR Size = 2")};
    for (const std::size_t f : active) cursor_->ActivateFilter(handles[f]);
    const auto check = [&](const std::vector<std::size_t>& on) {
      const auto all_pass = [&](const FruitRow& r) {
        return std::all_of(on.begin(), on.end(), [&](std::size_t f) { return passes[f](r); });
      };
      const std::vector<int32_t> expected = Expected(all_pass);
      EXPECT_EQ(Members(cursor_->FilterBitmap()), expected);
      EXPECT_EQ(cursor_->FilterRecordCount(), static_cast<int32_t>(expected.size()));
      EXPECT_EQ(cursor_->FilterBitmap().BitCount(), cursor_->TableManager()->PhysicalRecordsUsed());
    };
    check(active);
    std::vector<FruitRow> more;
    for (int32_t id = kRows + 1; id <= kRows + 30; ++id) more.push_back(engine_testing::StandardFruit(id));
    const std::vector<int32_t> numbers = engine_testing::WriteFruits(*cursor_, more);
    for (std::size_t i = 0; i < more.size(); ++i) rows_[numbers[i]] = more[i];
    cursor_->ForceRefresh();
    check(active);
    cursor_->DeactivateFilter(handles[active.front()]);
    if (active.size() > 1) check(std::vector<std::size_t>(active.begin() + 1, active.end()));
  }
}

TEST_F(FilterLifeTest, FilterExecutionTimeIsTheSecondsOfTheBuild) {
  // The first record judged holds the build until the monotonic tick count has advanced by 30 ms.
  bool waited = false;
  const int32_t handle = cursor_->AddFilter({}, nullptr, false,
                                            [&](TZODAVEBaseObject*, int32_t, const uint8_t*, int32_t) {
                                              if (!waited) {
                                                const uint32_t start = TickCount();
                                                while (ElapsedTicks(start, TickCount()) < 30) {
                                                }
                                                waited = true;
                                              }
                                              return true;
                                            },
                                            false, false, false, false);
  cursor_->ActivateFilter(handle);
  EXPECT_TRUE(waited);
  EXPECT_GE(cursor_->FilterExecutionTime(), 0.030);
}

TEST(FilterLife, StrictReadLocksJudgeCallbackFiltersAgain) {
  // A callback's answers may change without any change of the table: under strict change detection every read
  // lock builds the filters again; header-stamp detection keeps the set until the table changes.
  struct Row {
    bool strict;
    int32_t count_after_change;
  };
  const Row rows[] = {{true, 20}, {false, 10}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.strict ? "strict change detection" : "header-stamp detection");
    CursorRig rig;
    engine_testing::CreateFruitTable(rig);
    rig.session.strict_change_detection = row.strict;
    TZODAVECursor& cursor = rig.Cursor("fruit");
    cursor.OpenCursor();
    std::vector<FruitRow> rows_written;
    for (int32_t id = 1; id <= 40; ++id) rows_written.push_back(engine_testing::StandardFruit(id));
    engine_testing::WriteFruits(cursor, rows_written);
    int32_t limit = 10;
    const int32_t handle = cursor.AddFilter({}, nullptr, false,
                                            [&](TZODAVEBaseObject*, int32_t, const uint8_t* record, int32_t) {
                                              return IntField(cursor, record, kFruitID) <= limit;
                                            },
                                            false, false, false, false);
    cursor.ActivateFilter(handle);
    EXPECT_EQ(cursor.GetRecordCount(), 10);
    limit = 20;
    cursor.SetToBegin();
    EXPECT_EQ(cursor.GetRecordCount(), row.count_after_change);
  }
}

TEST(FilterLife, TableWithoutRecordSlots) {
  CursorRig rig;
  engine_testing::CreateFruitTable(rig);
  TZODAVECursor& cursor = rig.Cursor("fruit");
  cursor.SetExclusive(true);
  cursor.OpenCursor();
  int calls = 0;
  const int32_t handle = cursor.AddFilter({}, nullptr, false,
                                          [&](TZODAVEBaseObject*, int32_t, const uint8_t*, int32_t) {
                                            ++calls;
                                            return true;
                                          },
                                          false, false, false, false);
  cursor.ActivateFilter(handle);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(cursor.FilterRecordCount(), 0);
  EXPECT_EQ(cursor.GetRecordCount(), 0);
  EXPECT_EQ(cursor.FilterBitmap().TotalBitsSet(), 0);
  EXPECT_EQ(cursor.FindFilter(handle)->FilterBitmap()->TotalBitsSet(), 0);
  cursor.SetToBegin();
  EXPECT_EQ(cursor.GetNextRecord(nullptr), ZODAVE_EOF);
}

TEST_F(FilterLifeTest, ClosingDropsEveryFilter) {
  const int32_t even = AddCallback(Even);
  AddText("Qty = 3");
  cursor_->ActivateFilter(even);
  cursor_->CloseCursor(false);
  EXPECT_FALSE(cursor_->FiltersInEffect());
  cursor_->OpenCursor();
  EXPECT_EQ(EngineErrorOf([&] { cursor_->FindFilter(even); }), ZODAVE_NOSUCHFILTER);
  EXPECT_EQ(cursor_->FilterOptimizeLevel(), TZODAVEOptimizeLevel::olNone);
  EXPECT_EQ(cursor_->GetRecordCount(), kRows);
  EXPECT_EQ(AddCallback(All), 1);
}

}  // namespace
}  // namespace orvelle::db
