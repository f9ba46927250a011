// A filter scan decides comparisons of a number field with a constant from the field's slot: it keeps exactly the
// records the evaluator passes when it judges the same tree record by record (null fields, NaN, integers beyond 32
// bits, an integer field against a FLOAT constant and the other way round, either operand first, terms ANDed with
// terms only the evaluator decides), and only such comparisons are decided from the slot.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/filter_scan_terms.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/record_writer.h"
#include "db/engine/cursor/tests/verified_tree.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/little_endian.h"
#include "db/lib/base/sparse_bitmap.h"
#include "db/lib/eval/expr_value_access.h"
#include "db/lib/expr/expr_token.h"
#include "db/lib/expr/expr_tree.h"

namespace orvelle::db {
namespace {

using engine_testing::CursorRig;
using engine_testing::Field;
using engine_testing::Index;
using engine_testing::RecordWriter;
using Op = TZODAVEExprOperator;
using ScanTermBits = std::set<int32_t>;

enum : uint16_t { kTermID = 1, kTermS, kTermW, kTermI, kTermL, kTermF, kTermN };

class FilterScanTermsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      TZODAVECursor& creator = rig_.Cursor("numbers");
      creator.SetExclusive(true);
      std::vector<TZODAVEFieldDefinition> fields{
          Field(kTermID, "ID", kDataTypeInteger),  Field(kTermS, "S", kDataTypeSmallInt),
          Field(kTermW, "W", kDataTypeWord),       Field(kTermI, "I", kDataTypeInteger),
          Field(kTermL, "L", kDataTypeLargeInt),   Field(kTermF, "F", kDataTypeFloat),
          Field(kTermN, "N", kDataTypeString, 8)};
      TZODAVEIndexDefinitions indexes{};
      indexes[kPrimaryIndexPos] = Index("ByID", {kTermID}, /*unique=*/true);
      creator.CreateTable(0, 1, 0, false, "", "", 1024, 512, 0, nullptr, {}, {}, false, fields, 0, indexes, false);
      creator.Destroy();
    }
    cursor_ = &rig_.Cursor("numbers");
    cursor_->OpenCursor();
    RecordWriter writer(*cursor_);
    for (int32_t i = 1; i <= 240; ++i) {
      std::vector<uint8_t> record = writer.NewRecord();
      uint8_t value[16] = {};
      const auto put = [&](uint16_t field, bool null) {
        if (!null) cursor_->PutField(field, record.data(), value);
        std::memset(value, 0, sizeof value);
      };
      PutLittleEndian<int32_t>(value, i);
      put(kTermID, false);
      PutLittleEndian<int16_t>(value, static_cast<int16_t>((i * 37) % 200 - 100));
      put(kTermS, i % 9 == 0);
      PutLittleEndian<uint16_t>(value, static_cast<uint16_t>((i * 1013) % 65536));
      put(kTermW, i % 10 == 0);
      PutLittleEndian<int32_t>(value, (i * i * 31) % 1000 - 500);
      put(kTermI, i % 7 == 0);
      PutLittleEndian<int64_t>(value, int64_t{i} * 3'000'000'000LL - 300'000'000'000LL);
      put(kTermL, i % 8 == 0);
      const double f = i % 17 == 0 ? std::numeric_limits<double>::quiet_NaN() : (i % 21) / 4.0 - 2.5;
      PutLittleEndianDouble(value, f);
      put(kTermF, i % 11 == 0);
      std::memcpy(value, i % 3 == 0 ? "b" : "a", 1);
      put(kTermN, i % 5 == 0);
      const int32_t number = writer.Write(record);
      if (i % 13 == 0) {
        writer.Delete(number);
      } else {
        live_.push_back(number);
      }
    }
    slots_ = cursor_->TableManager()->PhysicalRecordsUsed();
  }

  // The live records the evaluator passes, judged one by one outside a scan.
  ScanTermBits EvaluatorPasses(TZODAVEExprToken* tree) {
    ScanTermBits bits;
    std::vector<uint8_t> record(static_cast<size_t>(cursor_->RecordSize()));
    cursor_->StartRead();
    for (const int32_t number : live_) {
      EXPECT_TRUE(cursor_->ReadRecord(number, false, false, kReadDirectionNone, record.data()));
      if (cursor_->EvaluateFilterRecord(record.data(), number, {}, tree, nullptr)) bits.insert(number);
    }
    cursor_->ReadUnlockTable();
    return bits;
  }

  ScanTermBits ScanPasses(TZODAVEExprToken* tree) {
    TZODAVESparseBitmap bitmap(/*minimal=*/false, /*owns_objects=*/false);
    bitmap.SetBitCount(slots_);
    cursor_->StartRead();
    cursor_->EvaluateFilterScan(bitmap, tree, {}, Op::eoNOTDEFINED);
    cursor_->ReadUnlockTable();
    ScanTermBits bits;
    for (int32_t value = 0; bitmap.NextBitSet(value);) bits.insert(value);
    return bits;
  }

  int32_t DirectTerms(TZODAVEExprToken* tree) {
    const TZODAVEFilterScanTerms terms(tree, [this](uint16_t field_number) -> const TZODAVEFieldDefinition* {
      return &cursor_->GetPhysicalFieldDefinition(field_number);
    });
    return terms.DirectTerms();
  }

  CursorRig rig_;
  TZODAVECursor* cursor_ = nullptr;
  std::vector<int32_t> live_;
  int32_t slots_ = 0;
};

TEST_F(FilterScanTermsTest, ScansKeepWhatTheEvaluatorPasses) {
  // A negative literal is a unary minus over a number, which the evaluator computes: the cases with negative
  // constants give the number they compare with to the parsed constant instead.
  struct ScanTermCase {
    const char* text;
    int32_t direct;             // Terms decided from the slot.
    int64_t negative_constant;  // Stored into the tree's first constant when not 0 (as an integer or a float).
  };
  const ScanTermCase cases[] = {
      {"S < 3", 1, 0},
      {"20 >= S", 1, -20},
      {"-20 >= S", 0, 0},
      {"S <> 11", 1, 0},
      {"W > 40000", 1, 0},
      {"W <= 1013", 1, 0},
      {"I = 469", 1, -469},
      {"I > 2.5", 1, 0},
      {"2.5 < I", 1, 0},
      {"L >= 150000000000", 1, 0},
      {"L < 3000000000.5", 1, 0},
      {"L > 150000000000", 1, -150'000'000'000},
      {"F <= 0.5", 1, 0},
      {"F = 1", 1, 0},
      {"F <> 0.25", 1, 0},
      {"F > 1.0", 1, -1},
      {"S > 50 AND N = 'b' AND F < 1", 2, -50},
      {"I >= 100 AND I < 100 AND L > 0", 3, -100},
      {"S < 3 OR W > 40000", 0, 0},
      {"NOT (S < 3)", 0, 0},
      {"S < I", 0, 0},
      {"S + 0 < 3", 0, 0},
      {"N = 'a'", 0, 0},
  };
  for (const ScanTermCase& c : cases) {
    SCOPED_TRACE(c.text);
    TZODAVEExprTreeHolder tree;
    ASSERT_NO_THROW(engine_testing::ParseOverPhysicalFields(*cursor_, c.text, tree, /*allow_unknown_types=*/true));
    if (c.negative_constant != 0) {
      TZODAVEExprToken* first = tree.get();
      while (first->TokenOperator() == Op::eoAND) first = first->LeftExpToken();
      TZODAVEExprToken* constant =
          first->LeftExpToken()->TokenType() == TZODAVEExprTokenType::etCONST ? first->LeftExpToken()
                                                                                : first->RightExpToken();
      ASSERT_EQ(constant->TokenType(), TZODAVEExprTokenType::etCONST);
      if (constant->DataType() == kDataTypeFloat) {
        expr_value::StoreFloat(*constant, static_cast<long double>(c.negative_constant));
      } else {
        expr_value::StoreInteger(*constant, c.negative_constant);
      }
    }
    EXPECT_EQ(DirectTerms(tree.get()), c.direct);
    const ScanTermBits expected = EvaluatorPasses(tree.get());
    // Each condition keeps some live records and drops others.
    EXPECT_FALSE(expected.empty());
    EXPECT_LT(expected.size(), live_.size());
    EXPECT_EQ(ScanPasses(tree.get()), expected);
  }
}

TEST_F(FilterScanTermsTest, OnlyFixedNumbersAndStoredFieldsAreReadFromTheSlot) {
  // A constant marked invalid (a value that failed its conversion) or null, a field the lookup refuses (hidden or
  // computed): left to the evaluator, whose scan keeps what it kept before.
  TZODAVEExprTreeHolder tree;
  ASSERT_NO_THROW(engine_testing::ParseOverPhysicalFields(*cursor_, "I > 5", tree, /*allow_unknown_types=*/true));
  TZODAVEExprToken& constant = *tree->RightExpToken();
  ASSERT_EQ(constant.TokenType(), TZODAVEExprTokenType::etCONST);
  const ScanTermBits plain = EvaluatorPasses(tree.get());
  ASSERT_EQ(DirectTerms(tree.get()), 1);

  constant.SetInvalidValue(true);
  EXPECT_EQ(DirectTerms(tree.get()), 0);
  constant.SetInvalidValue(false);

  constant.SetIsNull(true);
  EXPECT_EQ(DirectTerms(tree.get()), 0);
  EXPECT_EQ(ScanPasses(tree.get()), EvaluatorPasses(tree.get()));
  EXPECT_TRUE(ScanPasses(tree.get()).empty());  // A null constant: > holds for nothing.
  constant.SetIsNull(false);

  const TZODAVEFilterScanTerms refused(tree.get(), [](uint16_t) -> const TZODAVEFieldDefinition* { return nullptr; });
  EXPECT_EQ(refused.DirectTerms(), 0);
  EXPECT_EQ(ScanPasses(tree.get()), plain);
}

}  // namespace
}  // namespace orvelle::db
