// The filter optimizer as tables: how levels combine under AND and OR, the key cost, the choice of the index for a
// field, the levels, counts and costs of single terms on a table with data (counts checked against the rows
// themselves), the demotion of an expensive range under an AND, and the reordering of AND chains.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/filter_optimizer.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/full_text_keys.h"
#include "db/engine/cursor/tests/record_writer.h"
#include "db/engine/filters/filter.h"
#include "db/lib/expr/expr_token.h"
#include "db/lib/expr/expr_tree.h"
#include "db/lib/tests/support/expr_test_support.h"
#include "db/lib/text/string_routines.h"

namespace orvelle::db {
namespace {

using engine_testing::CursorRig;
using engine_testing::Field;
using engine_testing::Index;
using Level = TZODAVEOptimizeLevel;
using Op = TZODAVEExprOperator;
using Type = TZODAVEExprTokenType;

// ----- Hand-built trees (each node knows its parent, as the rewritten trees of filters do; constants from the
// expression tests' builders) -----

TZODAVEExprToken* Node(Type type, Op op) {
  // The token is a bare heap object with no owner yet. A test hands the finished root to a
  // TZODAVEExprTreeHolder or to a filter, so a node should be linked into just one tree.
  auto* token = new TZODAVEExprToken();
  token->SetTokenType(type);
  token->SetTokenOperator(op);
  return token;
}
// The reference carries only number and type, no field name. The type must match the table's
// definition of that field, because the test builds the tree by hand and no parser fills it in.
TZODAVEExprToken* FieldRef(uint16_t number, uint8_t data_type) {
  TZODAVEExprToken* token = Node(Type::etFIELD, Op::eoFIELD);
  token->SetFieldNumber(number);
  token->SetDataType(data_type);
  return token;
}
TZODAVEExprToken* TrueConst() {
  TZODAVEExprToken* token = Node(Type::etCONST, Op::eoCONST);
  token->SetBooleanValue(true);
  return token;
}
// Links both ways, parent to children and children to parent, since the rewriting tests read the
// upper token as well. The type defaults to etBINARY; comparisons with a partial length pass
// etCOMPARE instead.
TZODAVEExprToken* Binary(Op op, TZODAVEExprToken* left, TZODAVEExprToken* right, Type type = Type::etBINARY) {
  TZODAVEExprToken* token = Node(type, op);
  token->SetLeftExpToken(left);
  token->SetRightExpToken(right);
  left->SetUpperExpToken(token);
  right->SetUpperExpToken(token);
  return token;
}
// Arguments keep the order of the vector, and that order has meaning: IN and BETWEEN expect the
// tested field first and its constants after it, while TEXTSEARCH expects the search text first
// and the field second.
TZODAVEExprToken* WithArguments(TZODAVEExprToken* token, const std::vector<TZODAVEExprToken*>& arguments) {
  for (TZODAVEExprToken* argument : arguments) {
    token->AddArgumentExpToken(argument);
    argument->SetUpperExpToken(token);
  }
  return token;
}
// The single operand of a NOT sits on the left; the right side stays unset.
TZODAVEExprToken* Not(TZODAVEExprToken* operand) {
  TZODAVEExprToken* token = Node(Type::etUNARY, Op::eoNOT);
  token->SetLeftExpToken(operand);
  operand->SetUpperExpToken(token);
  return token;
}

// ----- Pure rules -----

TEST(FilterOptimizerRules, LevelTables) {
  constexpr Level N = Level::olNone;
  constexpr Level P = Level::olPartial;
  constexpr Level F = Level::olFull;
  struct Row {
    Level left, right, and_level, or_level;
  };
  // Under AND, equal levels stay as they are and any mix gives olPartial, because one indexed side
  // can already narrow the records. Under OR the lower level wins: olNone with olFull gives
  // olNone, since the unindexed side may match any record. Both orders of each mixed pair are
  // listed, so the functions must be symmetric.
  const Row rows[] = {{N, N, N, N}, {N, P, P, N}, {N, F, P, N}, {P, N, P, N}, {P, P, P, P},
                      {P, F, P, P}, {F, N, P, N}, {F, P, P, P}, {F, F, F, F}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(static_cast<int>(row.left)) + " with " + std::to_string(static_cast<int>(row.right)));
    EXPECT_EQ(EvaluateAndOptimizeLevels(row.left, row.right), row.and_level);
    EXPECT_EQ(EvaluateOrOptimizeLevels(row.left, row.right), row.or_level);
  }
}

TEST(FilterOptimizerRules, KeyCost) {
  struct Row {
    const char* name;
    int64_t keys;
    int32_t key_size;
    uint8_t compression;
    int64_t cost;
  };
  // The cost is keys times key size, plus 40 percent uncompressed or 30 percent compressed: 7 * 10
  // = 70 gives 98 or 91. One key of 9 bytes gives 12.6, cut to 12. The last row has a product of
  // 8,212,000,000,000, far beyond 32 bits, so a narrower intermediate would show.
  const Row rows[] = {
      {"uncompressed 10-byte key, 7 keys", 7, 10, icNone, 98},
      {"compressed 10-byte key, 7 keys", 7, 10, icFull, 91},
      {"no keys", 0, 10, icNone, 0},
      {"cut toward zero", 1, 9, icNone, 12},
      {"64-bit arithmetic", 2'000'000'000, 4'106, icFull, int64_t{8'212'000'000'000} + 2'463'600'000'000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(KeyCost(row.keys, row.key_size, row.compression), row.cost);
  }
}

// Leaves with given levels and costs for the tree rules.
TZODAVEExprToken* Rated(const char* name, Level level, int64_t cost) {
  // A string constant serves as the leaf because these rules look at the stored level and cost,
  // not at what the leaf means. No cursor or table is needed.
  TZODAVEExprToken* token = test::MakeString(name);
  token->SetOptimizeLevel(level);
  token->SetOptimizeCost(cost);
  return token;
}

TEST(FilterOptimizerRules, CompareCostsAndRewriting) {
  {
    // a AND (b AND c), c the cheapest: c comes first.
    TZODAVEExprToken* a = Rated("a", Level::olFull, 300);
    TZODAVEExprToken* b = Rated("b", Level::olFull, 200);
    TZODAVEExprToken* c = Rated("c", Level::olFull, 10);
    const TZODAVEExprTreeHolder tree(Binary(Op::eoAND, a, Binary(Op::eoAND, b, c)));
    // The result tells whether the tree changed. The change happens beneath the same root token,
    // so the holder still holds a valid root afterwards.
    EXPECT_TRUE(RewriteExpression(tree.get(), /*use_costs=*/true));
    EXPECT_EQ(tree->LeftExpToken(), c);
    const TZODAVEExprToken* rest = tree->RightExpToken();
    ASSERT_EQ(rest->TokenOperator(), Op::eoAND);
    // Compared as a set: the order of a and b in the remaining AND is left open, and the test
    // fixes just that both are still there and that the cheapest leaf leads.
    EXPECT_EQ(std::set<const TZODAVEExprToken*>({rest->LeftExpToken(), rest->RightExpToken()}),
              std::set<const TZODAVEExprToken*>({a, b}));
    // A leaf that moves up from the inner AND must get the outer one as its new parent; a stale
    // upper link would still point at the inner node.
    EXPECT_EQ(c->UpperExpToken(), tree.get());
  }
  {
    // An OR is not reordered.
    TZODAVEExprToken* a = Rated("a", Level::olFull, 300);
    TZODAVEExprToken* c = Rated("c", Level::olFull, 10);
    const TZODAVEExprTreeHolder tree(Binary(Op::eoOR, a, c));
    // Both leaves are indexed and the right one is far cheaper, the same conditions that reorder
    // an AND, so the operator alone decides here.
    EXPECT_FALSE(RewriteExpression(tree.get(), /*use_costs=*/true));
    EXPECT_EQ(tree->LeftExpToken(), a);
  }
  struct Row {
    const char* name;
    Level left_level;
    int64_t left_cost;
    Level right_level;
    int64_t right_cost;
    bool use_costs;
    bool right_wins;
  };
  // With costs the cheaper side wins, except that a cheaper right side without an index loses to
  // an indexed left. The exception does not work the other way round: an olNone left at 50 beats
  // an olFull right at 100. Equal costs fall back to the level. Without costs the level alone
  // decides, and a tie stays with the left, which keeps the written order.
  const Row rows[] = {
      {"cheaper right with an index", Level::olFull, 100, Level::olPartial, 50, true, true},
      {"cheaper right without an index loses to an indexed left", Level::olFull, 100, Level::olNone, 50, true, false},
      {"cheaper right, neither indexed", Level::olNone, 100, Level::olNone, 50, true, true},
      {"dearer right", Level::olNone, 50, Level::olFull, 100, true, false},
      {"equal costs: the better level", Level::olPartial, 50, Level::olFull, 50, true, true},
      {"without costs: olFull over olPartial", Level::olPartial, 1, Level::olFull, 100, false, true},
      {"without costs: olPartial over olNone", Level::olNone, 1, Level::olPartial, 100, false, true},
      {"without costs: a tie keeps the left", Level::olFull, 100, Level::olFull, 1, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TZODAVEExprTreeHolder left(Rated("l", row.left_level, row.left_cost));
    const TZODAVEExprTreeHolder right(Rated("r", row.right_level, row.right_cost));
    // The function returns one of the two tokens it was given, so the check compares pointers and
    // not contents.
    EXPECT_EQ(CompareCosts(left.get(), right.get(), row.use_costs), row.right_wins ? right.get() : left.get());
  }
}

// ----- Rating against a table -----

enum : uint16_t { kID = 1, kFilterOptimizerQty, kFilterOptimizerName, kNote, kStat };
// These are positions in the index array. Position 0 is the primary index ByID, so numbering
// starts at 1 and kIndexCount, 6, is the number of secondary indexes passed to CreateTable. The
// full-text index has its own slot at kTextIndexPos and is not part of that count.
enum : uint8_t { kByQtyName = 1, kFilterOptimizerByQty, kByQtyToo, kByNameCI, kByName, kByStat, kIndexCount = kByStat };
// Picked for the string cases: abc, abd and ab share the prefix ab, Apple and apple differ only in
// case, and straße has a letter outside ASCII. Changing a name or its place shifts the expected
// counts, which are computed from the rows.
const char* const kNames[] = {"abc", "abd", "Apple", "apple", "ab", "zebra", "straße"};

// An in-memory copy of a stored record, used as the independent source of expected counts. An
// empty name stands for a NULL field.
struct Row {
  int32_t id;
  int32_t qty;
  std::optional<std::string> name;
  int32_t note;
  int32_t stat;
};

// Builds a table of 300 rows with several indexes on the same fields and keeps a copy of each row
// in rows_. Tests rate terms through cursor_ and compare the figures with counts taken from the
// copy, so the statistics of the index pages are checked against plain data.
class FilterOptimizerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      TZODAVECursor& creator = rig_.Cursor("terms");
      creator.SetExclusive(true);
      std::vector<TZODAVEFieldDefinition> fields{
          Field(kID, "ID", kDataTypeInteger), Field(kFilterOptimizerQty, "Qty", kDataTypeInteger),
          Field(kFilterOptimizerName, "Name", kDataTypeString, 20), Field(kNote, "Note", kDataTypeInteger),
          Field(kStat, "Stat", kDataTypeInteger)};
      TZODAVEIndexDefinitions indexes{};
      indexes[0] = Index("ByID", {kID}, /*unique=*/true);
      // Three indexes are led by Qty: this one has the longest key at the lowest position, and
      // ByQty and ByQtyToo have equal keys. IndexChoice needs all three to tell the key size rule
      // from the position rule.
      indexes[kByQtyName] = Index("ByQtyName", {kFilterOptimizerQty, kFilterOptimizerName});
      indexes[kFilterOptimizerByQty] = Index("ByQty", {kFilterOptimizerQty});
      indexes[kByQtyToo] = Index("ByQtyToo", {kFilterOptimizerQty});
      indexes[kByNameCI] = Index("ByNameCI", {kFilterOptimizerName});
      indexes[kByNameCI].KeyCaseInsensitive = true;
      indexes[kByName] = Index("ByName", {kFilterOptimizerName});
      indexes[kByStat] = Index("ByStat", {kStat});
      // Without key statistics the index can still be chosen, but it reports 0 keys; TermsAsTable
      // relies on this for its term on Stat.
      indexes[kByStat].NoKeyStatistics = true;
      indexes[kTextIndexPos] = Index("", {kFilterOptimizerName});
      creator.CreateTable(0, 1, 0, false, "", "", 1024, 512, 0, nullptr, {}, {}, false, fields, kIndexCount, indexes,
                          false);
      // The creating cursor is destroyed before a second one opens the table under the same name,
      // so the tests work on a table opened from its stored definition.
      creator.Destroy();
    }
    cursor_ = &rig_.Cursor("terms");
    cursor_->SetExclusive(true);
    cursor_->OpenCursor();
    engine_testing::RecordWriter writer(*cursor_);
    for (int32_t i = 0; i < 300; ++i) {
      // Qty runs through 0 to 39. Since 300 is 7 * 40 + 20, values 0 to 19 occur 8 times and 20 to
      // 39 occur 7 times. Note and the name use the same i % 7, and Stat takes 0, 1 and 2.
      Row row{i + 1, i % 40, std::nullopt, i % 7, i % 3};
      // Rows with i divisible by 9 keep a NULL name: 34 of the 300, which leaves 266 named rows.
      if (i % 9 != 0) row.name = kNames[i % 7];
      std::vector<uint8_t> record = writer.NewRecord();
      std::vector<uint8_t> value(32, 0);
      for (const auto& [field, number] : {std::pair{kID, row.id}, {kFilterOptimizerQty, row.qty}, {kNote, row.note},
                                          {kStat, row.stat}}) {
        std::memcpy(value.data(), &number, 4);
        cursor_->PutField(field, record.data(), value.data());
      }
      if (row.name) {
        // The buffer still holds the last integer. Clearing it leaves zeros behind the name, which
        // is copied without a terminator; the longest name is well below the 32 bytes.
        std::fill(value.begin(), value.end(), uint8_t{0});
        std::memcpy(value.data(), row.name->data(), row.name->size());
        cursor_->PutField(kFilterOptimizerName, record.data(), value.data());
      }
      writer.Write(record);
      // The copy is added in the same loop that writes the record. Any row written elsewhere would
      // have to be added here too, or CountRows would disagree with the table.
      rows_.push_back(row);
    }
    cursor_->ForceRefresh();
  }

  // Scans the copies and touches neither index nor cursor, so an error in the key statistics
  // cannot hide in the expected value.
  int32_t CountRows(const std::function<bool(const Row&)>& passes) const {
    return static_cast<int32_t>(std::count_if(rows_.begin(), rows_.end(), passes));
  }

  CursorRig rig_;
  // Points at a cursor that belongs to rig_, so it must not be deleted here.
  TZODAVECursor* cursor_ = nullptr;
  std::vector<Row> rows_;
};

TEST_F(FilterOptimizerTest, IndexChoice) {
  struct Choice {
    const char* name;
    uint16_t field;
    bool case_insensitive;
    bool any_index;
    int32_t expected;  // -1: none qualifies.
  };
  // On Qty, ByQtyName has the lower position but the longer key and loses; ByQty and ByQtyToo tie
  // on size, so position 2 beats 3. With any_index on Name, case no longer matters and ByNameCI at
  // 4 comes before ByName at 5. Case is ignored for the integer field.
  const Choice choices[] = {
      {"two indexes led by the field: the smaller key, then the lower position", kFilterOptimizerQty, false, false, kFilterOptimizerByQty},
      {"case-insensitive on a string: only a case-insensitive index", kFilterOptimizerName, true, false, kByNameCI},
      {"case-sensitive on a string: only a case-sensitive index", kFilterOptimizerName, false, false, kByName},
      {"case-insensitive on an integer: any index led by it", kFilterOptimizerQty, true, false, kFilterOptimizerByQty},
      {"any index on a string", kFilterOptimizerName, false, true, kByNameCI},
      {"the primary index", kID, false, false, 0},
      {"no index led by the field", kNote, false, false, -1},
  };
  for (const Choice& c : choices) {
    SCOPED_TRACE(c.name);
    // Starts from a position that no row expects as its choice. A call that wrongly leaves the
    // index alone then fails, and the row without a match can show that a failed search keeps the
    // old position.
    cursor_->InternalSetIndexPos(kByStat);
    EXPECT_EQ(cursor_->ChangeToIndexForFields(c.field, c.case_insensitive, c.any_index), c.expected >= 0);
    EXPECT_EQ(cursor_->IndexPos(), c.expected >= 0 ? c.expected : kByStat);
  }
}

TEST_F(FilterOptimizerTest, TermsAsTable) {
  const int64_t records = cursor_->TableManager()->PhysicalRecordsUsed();
  const int64_t record_size = cursor_->TableManager()->RecordSize();
  // Takes key size and compression from the table's own definition, so the expected costs follow
  // the index layout and are not fixed numbers.
  const auto key_cost = [&](uint8_t index, int64_t keys) {
    const TZODAVEIndexDefinition& definition = cursor_->GetIndexDefinition(index);
    return KeyCost(keys, definition.KeySize, definition.KeyCompressionType);
  };
  const auto qty_rows = [&](int32_t v) { return CountRows([v](const Row& r) { return r.qty == v; }); };
  // BETWEEN is estimated from its two half-open ranges and takes the smaller: 220 rows have Qty of
  // at least 10 and 272 have at most 35, so 220. The rows inside both number 192, so the figure is
  // an upper bound, not the exact result.
  const int32_t between = std::min(CountRows([](const Row& r) { return r.qty >= 10; }),
                                   CountRows([](const Row& r) { return r.qty <= 35; }));
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. It
  // respects case: Apple does not count, and 114 rows remain.
  const int32_t prefix_ab = CountRows([](const Row& r) { return r.name && r.name->rfind("ab", 0) == 0; });
  struct Term {
    const char* name;
    std::function<TZODAVEExprToken*()> build;
    Level level;
    int32_t number;  // OptimizeNumber, -1 when no index is chosen.
    int64_t count;
    int64_t cost;
  };
  // Three cost shapes recur. An olFull term costs its keys alone, an olNone term costs record size
  // times all records, and an olPartial term adds the reading of its counted records to the key
  // cost. NOT over the equality keeps its operand's count: 8 for Qty = 5, not the 292 rows that
  // pass. The number is -1 wherever the root itself has no index, even if terms below it do.
  const Term terms[] = {
      {"indexed equality",
       [] { return Binary(Op::eoEQ, FieldRef(kFilterOptimizerQty, kDataTypeInteger), test::MakeInteger(5)); },
       Level::olFull, kFilterOptimizerByQty, qty_rows(5), key_cost(kFilterOptimizerByQty, qty_rows(5))},
      {"indexed range", [] { return Binary(Op::eoGT, FieldRef(kFilterOptimizerQty, kDataTypeInteger), test::MakeInteger(30)); },
       Level::olFull, kFilterOptimizerByQty, CountRows([](const Row& r) { return r.qty > 30; }),
       key_cost(kFilterOptimizerByQty, CountRows([](const Row& r) { return r.qty > 30; }))},
      {"indexed <> counts both sides", [] { return Binary(Op::eoNE, FieldRef(kFilterOptimizerQty, kDataTypeInteger), test::MakeInteger(5)); },
       Level::olFull, kFilterOptimizerByQty, records - qty_rows(5), key_cost(kFilterOptimizerByQty, records - qty_rows(5))},
      {"unindexed comparison", [] { return Binary(Op::eoEQ, FieldRef(kNote, kDataTypeInteger), test::MakeInteger(3)); },
       Level::olNone, -1, records, record_size * records},
      {"one = one alone", [] { return Binary(Op::eoEQ, test::MakeInteger(1), test::MakeInteger(1)); }, Level::olFull, -1, records,
       record_size * records},
      {"NOT over an indexed equality",
       [] { return Not(Binary(Op::eoEQ, FieldRef(kFilterOptimizerQty, kDataTypeInteger), test::MakeInteger(5))); }, Level::olPartial, -1,
       qty_rows(5), key_cost(kFilterOptimizerByQty, qty_rows(5)) + record_size * qty_rows(5)},
      {"NOT over an unindexed term", [] { return Not(Binary(Op::eoEQ, FieldRef(kNote, kDataTypeInteger), test::MakeInteger(3))); },
       Level::olNone, -1, records, record_size * records},
      {"an index without key statistics counts 0",
       [] { return Binary(Op::eoEQ, FieldRef(kStat, kDataTypeInteger), test::MakeInteger(1)); }, Level::olFull, kByStat, 0,
       0},
      {"IN sums its equalities",
       [] {
         // Each value is counted as an equality of its own. Qty 3, 5 and 7 have 8 rows each, so
         // the sum is 24, and the cost is that of 24 keys in one index.
         return WithArguments(Node(Type::etEXTBINARY, Op::eoIN),
                              {FieldRef(kFilterOptimizerQty, kDataTypeInteger), test::MakeInteger(3), test::MakeInteger(5), test::MakeInteger(7)});
       },
       Level::olFull, kFilterOptimizerByQty, qty_rows(3) + qty_rows(5) + qty_rows(7),
       key_cost(kFilterOptimizerByQty, qty_rows(3) + qty_rows(5) + qty_rows(7))},
      {"BETWEEN takes the smaller side",
       [] {
         return WithArguments(Node(Type::etEXTBINARY, Op::eoBETWEEN),
                              {FieldRef(kFilterOptimizerQty, kDataTypeInteger), test::MakeInteger(10), test::MakeInteger(35)});
       },
       Level::olFull, kFilterOptimizerByQty, between, key_cost(kFilterOptimizerByQty, between)},
      {"UPPER of a text uses the case-insensitive index",
       [] {
         TZODAVEExprToken* upper = WithArguments(Node(Type::etFUNC, Op::eoUPPER), {FieldRef(kFilterOptimizerName, kDataTypeString)});
         TZODAVEExprToken* term = Binary(Op::eoEQ, upper, test::MakeString("APPLE"));
         // The flag has to be set by hand on the comparison. It leads the rating to ByNameCI,
         // where Apple and apple both count, 76 rows together.
         term->SetCaseInsensitive(true);
         return term;
       },
       Level::olFull, kByNameCI, CountRows([](const Row& r) { return r.name == "Apple" || r.name == "apple"; }),
       key_cost(kByNameCI, CountRows([](const Row& r) { return r.name == "Apple" || r.name == "apple"; }))},
      {"partial <> reads the records it keeps",
       [] {
         TZODAVEExprToken* term =
             Binary(Op::eoNE, FieldRef(kFilterOptimizerName, kDataTypeString), test::MakeString("ab"), Type::etCOMPARE);
         // Only the first two characters are compared. The prefix covers 114 rows, so <> keeps 186
         // of the 300, and these include the 34 NULL names.
         term->SetPartialLength(2);
         return term;
       },
       Level::olPartial, kByName, records - prefix_ab,
       key_cost(kByName, records - prefix_ab) + record_size * (records - prefix_ab)},
      {"partial = on a prefix",
       [] {
         TZODAVEExprToken* term =
             Binary(Op::eoEQ, FieldRef(kFilterOptimizerName, kDataTypeString), test::MakeString("ab"), Type::etCOMPARE);
         term->SetPartialLength(2);
         return term;
       },
       Level::olFull, kByName, prefix_ab, key_cost(kByName, prefix_ab)},
      {"a text search on the full-text field: olFull, count 0",
       [] {
         TZODAVEExprToken* search =
             WithArguments(Node(Type::etFUNC, Op::eoTEXTSEARCH), {test::MakeString("apple"), FieldRef(kFilterOptimizerName, kDataTypeString)});
         // The search function yields a boolean, so the term takes the form search = TRUE.
         return Binary(Op::eoEQ, search, TrueConst());
       },
       Level::olFull, -1, 0, 0},
      {"OR of indexed terms adds up",
       [] {
         // Counts and costs of the two sides are added, 8 + 8 = 16 rows, with no allowance for
         // rows that match both sides. The OR itself names no index because each side has used its
         // own lookup.
         return Binary(Op::eoOR, Binary(Op::eoEQ, FieldRef(kFilterOptimizerQty, kDataTypeInteger), test::MakeInteger(5)),
                       Binary(Op::eoEQ, FieldRef(kFilterOptimizerQty, kDataTypeInteger), test::MakeInteger(7)));
       },
       Level::olFull, -1, qty_rows(5) + qty_rows(7), key_cost(kFilterOptimizerByQty, qty_rows(5)) + key_cost(kFilterOptimizerByQty, qty_rows(7))},
      {"OR with an unindexed term reads everything",
       [] {
         // The 8 indexed rows save nothing here: a record with Note = 3 may be anywhere, so the
         // whole table is read and the total is that of one full scan, not a scan plus a lookup.
         return Binary(Op::eoOR, Binary(Op::eoEQ, FieldRef(kFilterOptimizerQty, kDataTypeInteger), test::MakeInteger(5)),
                       Binary(Op::eoEQ, FieldRef(kNote, kDataTypeInteger), test::MakeInteger(3)));
       },
       Level::olNone, -1, records, record_size * records},
  };
  for (const Term& term : terms) {
    for (const bool costs : {false, true}) {
      SCOPED_TRACE(std::string(term.name) + (costs ? " with costs" : ""));
      // A fresh tree for each pass, since rating writes level, number, count and cost into the
      // tokens and figures from the first pass could otherwise satisfy the second.
      const TZODAVEExprTreeHolder tree(term.build());
      // Rating switches indexes while it looks for one. Starting from ByName lets the check below
      // see whether the position is put back.
      cursor_->InternalSetIndexPos(kByName);
      EXPECT_EQ(cursor_->GetExpressionOptimizeLevel(tree.get(), costs), term.level);
      EXPECT_EQ(tree->OptimizeLevel(), term.level);
      EXPECT_EQ(cursor_->IndexPos(), kByName);  // Restored.
      EXPECT_EQ(tree->OptimizeNumber(), term.number);
      // Level and index number must be the same with and without costs; count and cost are checked
      // only when they were asked for.
      if (!costs) continue;
      EXPECT_EQ(tree->OptimizeCount(), term.count);
      EXPECT_EQ(tree->OptimizeCost(), term.cost);
    }
  }
}

// A filter added with the rating its caller just made (AddRatedFilter) is the filter AddFilter makes of the same
// tree: the same level, rewrite, figures and records; only the second rating of the tree is not asked of the
// index pages (counted: the pages asked of the index cache).
TEST_F(FilterOptimizerTest, ARatedFilterIsTheFilterThatRatesItself) {
  const auto pages_asked = [&] {
    // Hits and misses are added so that the state of the cache does not matter: the first run may
    // load pages that the second finds there, yet both ask for the same number. The first operand
    // is widened so the sum is made in 64 bits.
    return int64_t{cursor_->TableManager()->IndexCacheHits()} + cursor_->TableManager()->IndexCacheMisses();
  };
  struct Case {
    const char* name;
    std::function<TZODAVEExprToken*()> build;
    bool rewritten;
  };
  const Case cases[] = {
      {"indexed equality", [] { return Binary(Op::eoEQ, FieldRef(kFilterOptimizerQty, kDataTypeInteger), test::MakeInteger(5)); },
       false},
      {"indexed range", [] { return Binary(Op::eoGT, FieldRef(kFilterOptimizerQty, kDataTypeInteger), test::MakeInteger(30)); },
       false},
      {"unindexed comparison", [] { return Binary(Op::eoEQ, FieldRef(kNote, kDataTypeInteger), test::MakeInteger(3)); },
       false},
      {"AND whose cheaper term comes second: rewritten",
       [] {
         // Qty > 2 covers 276 of the 300 rows and the unique ID = 77 covers one, so the second
         // term is cheaper and must move to the front.
         return Binary(Op::eoAND, Binary(Op::eoGT, FieldRef(kFilterOptimizerQty, kDataTypeInteger), test::MakeInteger(2)),
                       Binary(Op::eoEQ, FieldRef(kID, kDataTypeInteger), test::MakeInteger(77)));
       },
       true},
      {"OR of indexed terms",
       [] {
         return Binary(Op::eoOR, Binary(Op::eoEQ, FieldRef(kFilterOptimizerQty, kDataTypeInteger), test::MakeInteger(5)),
                       Binary(Op::eoEQ, FieldRef(kFilterOptimizerQty, kDataTypeInteger), test::MakeInteger(7)));
       },
       false},
      {"NOT over an indexed equality",
       [] { return Not(Binary(Op::eoEQ, FieldRef(kFilterOptimizerQty, kDataTypeInteger), test::MakeInteger(5))); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t self_start = pages_asked();
    // With use_existing off, the call makes a filter of its own from this tree. With free_tokens
    // on, the filter takes over the tokens, which is why the tree is built inline and not kept.
    const int32_t self = cursor_->AddFilter({}, c.build(), /*free_tokens=*/true, {}, /*use_existing=*/false,
                                            /*calculate_costs=*/true, /*case_insensitive=*/false,
                                            /*no_partial_match=*/true);
    const int64_t self_pages = pages_asked() - self_start;
    // The same term is built anew because the first tree now belongs to the other filter and
    // already carries its ratings.
    TZODAVEExprToken* tree = c.build();
    const int64_t rated_start = pages_asked();
    // The rating and the filter that receives it must use the same calculate_costs, since the
    // filter relies on the figures this call leaves in the tree.
    const Level level = cursor_->GetExpressionOptimizeLevel(tree, /*calculate_costs=*/true);
    const int32_t rated = cursor_->AddRatedFilter(tree, level, /*calculate_costs=*/true);
    const int64_t rated_pages = pages_asked() - rated_start;
    // Both filters are looked up after both exist, and the references are read before either
    // filter is dropped; neither may be used after its DropFilter.
    const TZODAVEFilter& a = *cursor_->FindFilter(self);
    const TZODAVEFilter& b = *cursor_->FindFilter(rated);
    EXPECT_EQ(b.OptimizeLevel(), a.OptimizeLevel());
    EXPECT_EQ(a.Rewritten(), c.rewritten);
    EXPECT_EQ(b.Rewritten(), a.Rewritten());
    EXPECT_EQ(b.FilterTokens()->OptimizeCount(), a.FilterTokens()->OptimizeCount());
    EXPECT_EQ(b.FilterTokens()->OptimizeCost(), a.FilterTokens()->OptimizeCost());
    // The caller's rating plus the filter's are the pages AddFilter asks for alone (a rewrite rates once more in
    // both); an unindexed tree asks none either way.
    EXPECT_EQ(rated_pages, self_pages);
    cursor_->ActivateFilter(self);
    const int32_t self_records = cursor_->FilterRecordCount();
    // The first filter goes before the second is activated, so the second count comes from one
    // active filter and not from the two combined.
    cursor_->DropFilter(self);
    cursor_->ActivateFilter(rated);
    EXPECT_EQ(cursor_->FilterRecordCount(), self_records);
    cursor_->DropFilter(rated);
  }
}

TEST_F(FilterOptimizerTest, ConstantTermUnderAnAnd) {
  // one = one alone rates olFull (above); under an AND it rates olNone, which makes the AND olPartial.
  TZODAVEExprToken* constant = Binary(Op::eoEQ, test::MakeInteger(1), test::MakeInteger(1));
  TZODAVEExprToken* indexed = Binary(Op::eoEQ, FieldRef(kFilterOptimizerQty, kDataTypeInteger), test::MakeInteger(5));
  const TZODAVEExprTreeHolder tree(Binary(Op::eoAND, indexed, constant));
  // The level of a constant term depends on where it stands. Here it offers no index to narrow the
  // records, so the AND combines olFull with olNone into olPartial, as in the level table, and the
  // indexed side keeps its own olFull.
  EXPECT_EQ(cursor_->GetExpressionOptimizeLevel(tree.get(), false), Level::olPartial);
  EXPECT_EQ(constant->OptimizeLevel(), Level::olNone);
  EXPECT_EQ(indexed->OptimizeLevel(), Level::olFull);
}

TEST_F(FilterOptimizerTest, OptimizationCountsMatchTheRows) {
  struct Count {
    const char* name;
    Op op;
    std::function<TZODAVEExprToken*()> constant;  // nullptr: NULL.
    int32_t partial;
    std::function<bool(const Row&)> passes;
  };
  // NULL sorts below each value: > NULL counts all 266 named rows, < NULL counts none, and = NULL
  // counts the 34 without a name. For <> abc the NULLs count as different, giving 262. Apple stays
  // out of > abc because upper case sorts before lower case.
  const Count counts[] = {
      {"= NULL", Op::eoEQ, [] { return nullptr; }, 0, [](const Row& r) { return !r.name; }},
      {"> NULL: every value", Op::eoGT, [] { return nullptr; }, 0, [](const Row& r) { return r.name.has_value(); }},
      {"< NULL: nothing", Op::eoLT, [] { return nullptr; }, 0, [](const Row&) { return false; }},
      {"<> abc counts NULLs too", Op::eoNE, [] { return test::MakeString("abc"); }, 0,
       [](const Row& r) { return r.name != "abc"; }},
      {"<> ab partial: the rest", Op::eoNE, [] { return test::MakeString("ab"); }, 2,
       [](const Row& r) { return !(r.name && r.name->rfind("ab", 0) == 0); }},
      {"> abc", Op::eoGT, [] { return test::MakeString("abc"); }, 0, [](const Row& r) { return r.name && *r.name > "abc"; }},
  };
  for (const Count& c : counts) {
    SCOPED_TRACE(c.name);
    // The count is taken from the cursor's current index, so the index on the compared field has
    // to be selected before the call.
    cursor_->InternalSetIndexPos(kByName);
    const TZODAVEExprTreeHolder field(FieldRef(kFilterOptimizerName, kDataTypeString));
    // For the NULL cases the holder is empty and a null pointer is passed on; the count function
    // takes that as a comparison with NULL.
    const TZODAVEExprTreeHolder constant(c.constant());
    EXPECT_EQ(cursor_->GetOptimizationCount(c.op, *field.get(), constant.get(), c.partial), CountRows(c.passes));
  }
}

TEST_F(FilterOptimizerTest, TextSearchCounts) {
  // Full-text keys as the index holds them: flag 1, the field number big-endian, the upper-cased word, RecordID.
  const struct {
    const char* word;
    int copies;
  } words[] = {{"APPLE", 3}, {"APRICOT", 2}, {"BANANA", 1}};
  // Keys go into the current index, so the text index must be selected before the first insert.
  cursor_->InternalSetIndexPos(static_cast<uint8_t>(kTextIndexPos));
  int32_t record = 1;
  for (const auto& w : words) {
    // The record number advances with each copy and runs on over the words: APPLE gets 1 to 3,
    // APRICOT 4 and 5, BANANA 6. Equal words therefore still make distinct keys.
    for (int i = 0; i < w.copies; ++i, ++record) {
      engine_testing::InsertFullTextKey(*cursor_, kFilterOptimizerName, w.word, record, record);
    }
  }
  // Taken from the default list, so the test does not depend on a particular word being in it.
  const std::string stop_word(DefaultTextIndexStopWords()[0]);
  struct Search {
    const char* name;
    std::string text;
    int32_t count;
  };
  // The counts come from the six keys above alone, although many rows are named apple. A prefix
  // adds up its words, 3 + 2 = 5, while several words take the smallest, the lesser of 3 and 1. A
  // stop word beside another word is skipped and not counted as 0, or the last case would give 0
  // instead of 2.
  const Search searches[] = {
      {"one word, any case", "apple", 3},
      {"a prefix word", "ap*", 5},
      {"two words: the rarer one", "apple banana", 1},
      {"a word not indexed", "cherry", 0},
      {"a stop word alone", stop_word, 0},
      {"a stop word beside a word", stop_word + " apricot", 2},
  };
  for (const Search& search : searches) {
    SCOPED_TRACE(search.name);
    EXPECT_EQ(cursor_->GetTextSearchOptimizationCount(kFilterOptimizerName, "Name", search.text), search.count);
  }
}

// A table whose records are 200 bytes long, 10,000 of them: a unique ID and a Qty index.
TEST(FilterOptimizerDemotion, ExpensiveRangeUnderAnAndIsReadFromTheCheaperTerm) {
  CursorRig rig;
  {
    TZODAVECursor& creator = rig.Cursor("wide");
    creator.SetExclusive(true);
    // The Pad length brings the record to exactly 200 bytes. The test checks this before loading
    // data because the cost figures at its end use 200 as a literal.
    std::vector<TZODAVEFieldDefinition> fields{Field(1, "ID", kDataTypeInteger), Field(2, "Qty", kDataTypeInteger),
                                               Field(3, "Pad", kDataTypeString, 158)};
    TZODAVEIndexDefinitions indexes{};
    indexes[0] = Index("ByID", {1}, /*unique=*/true);
    indexes[1] = Index("ByQty", {2});
    creator.CreateTable(0, 1, 0, false, "", "", 4096, 512, 0, nullptr, {}, {}, false, fields, 1, indexes, false);
    creator.Destroy();
  }
  TZODAVECursor& cursor = rig.Cursor("wide");
  cursor.SetExclusive(true);
  cursor.OpenCursor();
  ASSERT_EQ(cursor.TableManager()->RecordSize(), 200);
  engine_testing::RecordWriter writer(cursor);
  for (int32_t i = 0; i < 10'000; ++i) {
    std::vector<uint8_t> record = writer.NewRecord();
    // ID runs from 1 to 10,000 and Qty from 0 to 9,999, so ID = 77 finds one record and Qty >= 0
    // finds all of them.
    const int32_t id = i + 1;
    cursor.PutField(1, record.data(), reinterpret_cast<const uint8_t*>(&id));
    cursor.PutField(2, record.data(), reinterpret_cast<const uint8_t*>(&i));
    writer.Write(record);
  }
  cursor.ForceRefresh();

  // ID = 77 (count 1) AND Qty >= 0 (10,000 keys).
  TZODAVEExprToken* equality = Binary(Op::eoEQ, FieldRef(1, kDataTypeInteger), test::MakeInteger(77));
  TZODAVEExprToken* range = Binary(Op::eoGE, FieldRef(2, kDataTypeInteger), test::MakeInteger(0));
  const TZODAVEExprTreeHolder tree(Binary(Op::eoAND, equality, range));
  // Without costs both terms count as fully indexed and olFull with olFull stays olFull. The
  // second call rates the same tokens again and overwrites these levels, so the checks further
  // down see the result with costs.
  EXPECT_EQ(cursor.GetExpressionOptimizeLevel(tree.get(), /*calculate_costs=*/false), Level::olFull);
  // Reading 10,000 keys costs at least 52,000 even at 4 bytes a key and the lower surcharge, while
  // checking the one record left by the equality costs 200. The range gives up its index, and the
  // AND drops to olPartial.
  EXPECT_EQ(cursor.GetExpressionOptimizeLevel(tree.get(), /*calculate_costs=*/true), Level::olPartial);
  const TZODAVEIndexDefinition& by_id = cursor.GetIndexDefinition(0);
  EXPECT_EQ(equality->OptimizeLevel(), Level::olFull);
  EXPECT_EQ(equality->OptimizeCount(), 1);
  EXPECT_EQ(equality->OptimizeCost(), KeyCost(1, by_id.KeySize, by_id.KeyCompressionType));
  // The range is evaluated by reading the one record.
  EXPECT_EQ(range->OptimizeLevel(), Level::olNone);
  // The count is no longer the range's own 10,000 but the number of records the other term leaves
  // to be read.
  EXPECT_EQ(range->OptimizeCount(), 1);
  EXPECT_EQ(range->OptimizeCost(), 200);
  EXPECT_EQ(tree->OptimizeCount(), 1);
  // The AND pays for one key lookup and one record read, and its count is that of the cheaper
  // term.
  EXPECT_EQ(tree->OptimizeCost(), equality->OptimizeCost() + 200);
}

}  // namespace
}  // namespace orvelle::db
