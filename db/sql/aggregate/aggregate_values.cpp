// The values of aggregate columns in result rows: a source row's value in its accumulation form, the folding of a
// row into its group's row, the finished averages and standard deviations, running sums, and the expressions and
// HAVING condition evaluated over a finished group row.
//
// Accumulation forms, per result column (whose type the verifier gave the aggregate): SUM, RUNSUM and AVG hold the
// sum in the result type (SMALLINT and WORD sums as INTEGER, INTEGER sums as LARGEINT); AVG's hidden count column
// the number of non-NULL values; STDDEV the sum of squares, its hidden sum column the sum and its count column the
// count; COUNT the count; MIN and MAX the value; LIST the values joined by its separator in its memo.
// Integer sums wrap at their width (DATE, INTEGER and TIME 32 bits, LARGEINT 64 bits); BCD goes through currency
// values and raises rtl::EOverflowError outside their range.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/cursor/blob_buffer.h"
#include "db/engine/cursor/cursor.h"
#include "db/lib/keys/bcd_routines.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/eval/expr_evaluator.h"
#include "db/lib/text/locale_compare.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/execute/query_result_blobs.h"

namespace orvelle::db {

namespace {

using Kind = TZODAVEResultCalculation;

// Room for any value a result column holds: a 512-byte string with its terminator, a BCD record, a number.
constexpr std::size_t kValueRoom = 520;
using ValueBuffer = std::array<uint8_t, kValueRoom>;

// Copies through memcpy because a value inside a row buffer may sit at any address; reading it
// through a cast pointer would need alignment and would break the aliasing rules. The caller picks
// T, so T has to match the width the column really stores.
template <class T>
T Load(const uint8_t* bytes) {
  T value{};
  std::memcpy(&value, bytes, sizeof(T));
  return value;
}

// T decides how many bytes are written. Callers that widen a value name it explicitly:
// Store<int32_t> given an int16_t of -5 writes the four bytes of -5, sign included.
template <class T>
void Store(uint8_t* bytes, T value) {
  std::memcpy(bytes, &value, sizeof(T));
}

// Adds in unsigned arithmetic because signed overflow is undefined in C++, while unsigned wraps:
// 2147483647 + 1 gives -2147483648. No error is raised, so a SUM past the range comes out wrapped.
int32_t WrappingAdd32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// The 64-bit counterpart, used for LARGEINT sums, including those of INTEGER columns that were
// widened before adding.
int64_t WrappingAdd64(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

// A number of any numeric type as a float (BCD through its currency value).
double FloatValue(uint8_t data_type, const uint8_t* value) {
  switch (data_type) {
    case kDataTypeSmallInt: return Load<int16_t>(value);
    case kDataTypeWord: return Load<uint16_t>(value);
    case kDataTypeDate:
    case kDataTypeInteger:
    case kDataTypeTime: return Load<int32_t>(value);
    case kDataTypeLargeInt: return static_cast<double>(Load<int64_t>(value));
    case kDataTypeBcd: return BcdBytesToCurrency(value).ToDouble();
    case kDataTypeFloat:
    case kDataTypeTimeStamp: return Load<double>(value);
    // Types without a number form, strings among them, count as 0 instead of raising an error.
    default: return 0;
  }
}

// The length ends at the first zero byte or at room, whichever comes first, so a value that fills
// its room needs no terminator. The view borrows the buffer and changes with it.
std::string_view StringValue(const uint8_t* value, std::size_t room) {
  const auto* text = reinterpret_cast<const char*>(value);
  return {text, strnlen(text, room)};
}

// -1, 0 or 1 as a sorts before, with or after b, both of data_type.
int CompareValues(uint8_t data_type, const uint8_t* a, const uint8_t* b, uint32_t locale) {
  // Uses nothing but the less-than operator, so one lambda serves integers, doubles and Currency.
  // A NaN is less than nothing and nothing is less than it, so it compares as 0, and MIN and MAX
  // then keep the value the group already has.
  const auto order = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
  switch (data_type) {
    case kDataTypeString:
      return CompareLocaleStrings(locale, StringValue(a, kValueRoom), StringValue(b, kValueRoom), 0,
                                  /*case_insensitive=*/false);
    case kDataTypeSmallInt:
    case kDataTypeBoolean: return order(Load<int16_t>(a), Load<int16_t>(b));
    case kDataTypeWord: return order(Load<uint16_t>(a), Load<uint16_t>(b));
    case kDataTypeDate:
    case kDataTypeInteger:
    case kDataTypeTime: return order(Load<int32_t>(a), Load<int32_t>(b));
    case kDataTypeLargeInt: return order(Load<int64_t>(a), Load<int64_t>(b));
    case kDataTypeFloat:
    case kDataTypeTimeStamp: return order(Load<double>(a), Load<double>(b));
    case kDataTypeBcd: return order(BcdBytesToCurrency(a), BcdBytesToCurrency(b));
    // Types not listed compare as equal, which makes MIN and MAX stay with the first non-NULL
    // value they took.
    default: return 0;
  }
}

// Bytes past a value's own that a number form may read (a BCD record, a 64-bit integer a MIN or MAX copies).
constexpr std::size_t kNumberRoom = 64;

// Zeroes the stretch of a value buffer that a field's value and its readers cover: the field's bytes, its string
// terminator and any number form. Readers never look past it, so the rest of the room may hold anything.
void ClearValue(ValueBuffer& buffer, const TZODAVEFieldDefinition& definition) {
  // The extra byte is the string terminator and kNumberRoom is the lower bound: a 4-byte integer
  // clears 64 bytes, a 100-byte string 101. The min in the next line keeps an oversized definition
  // inside the buffer.
  const std::size_t covered = std::max(static_cast<std::size_t>(std::max(definition.DataSize, 0)) + 1, kNumberRoom);
  std::memset(buffer.data(), 0, std::min(covered, buffer.size()));
}

}  // namespace

// Writes one source row's contribution into a result row, as if that row were a group of its own:
// sums start as the value, counts as 1. AccumulateAggregates can then fold such a row into the
// group's row column by column. A null value pointer stands for SQL NULL.
void TZODAVEQueryManager::StoreAggregateValue(const TZODAVEResultField& field, uint8_t* row, uint8_t source_type,
                                              const uint8_t* value) {
  TZODAVECursor& result = *FResultCursor;
  const Kind kind = field.FCalculationType;
  constexpr int32_t kOne = 1;
  const auto* one = reinterpret_cast<const uint8_t*>(&kOne);
  // Has to come before the NULL test, since COUNT(*) counts rows and not values.
  if (field.FCountAll) {
    result.PutField(field.FResultNum, row, one);
    return;
  }
  if (value == nullptr) {
    // Only the aggregate's own column is set to NULL; its hidden count and sum columns are not
    // written here. AccumulateAggregates skips those for a NULL value, so it does not read them
    // from such a row.
    result.PutField(field.FResultNum, row, nullptr);
    return;
  }
  // A sum's value converted to its accumulation form; zeroed only when a conversion takes place.
  ValueBuffer converted;
  switch (kind) {
    case Kind::rcSum:
    case Kind::rcRunSum:
    case Kind::rcAvg:
      // Widening happens before the value is stored, because folding later adds at the result
      // type's width and would otherwise read bytes beyond a 2-byte source. WORD is loaded
      // unsigned, so 65535 stays 65535 and does not turn into -1. The buffer is declared outside
      // the switch, so value may go on pointing into it.
      if (source_type == kDataTypeSmallInt) {
        converted.fill(0);
        Store<int32_t>(converted.data(), Load<int16_t>(value));
        value = converted.data();
      } else if (source_type == kDataTypeWord) {
        converted.fill(0);
        Store<int32_t>(converted.data(), Load<uint16_t>(value));
        value = converted.data();
      } else if (source_type == kDataTypeInteger && field.FResultDataType == kDataTypeLargeInt) {
        converted.fill(0);
        Store<int64_t>(converted.data(), Load<int32_t>(value));
        value = converted.data();
      }
      result.PutField(field.FResultNum, row, value);
      // Hidden columns are numbered from 1, so a number of 0 means the aggregate has none.
      if (kind == Kind::rcAvg && field.FCountNum != 0) result.PutField(field.FCountNum, row, one);
      return;
    case Kind::rcStdDev: {
      // The column itself takes the square and the hidden columns take the plain value and the
      // count: a source value of 3 is stored as 9, 3 and 1. FinishAverages needs all three to work
      // out the deviation without seeing the rows again.
      const double number = FloatValue(source_type, value);
      const double square = number * number;
      result.PutField(field.FResultNum, row, reinterpret_cast<const uint8_t*>(&square));
      if (field.FSumNum != 0) result.PutField(field.FSumNum, row, reinterpret_cast<const uint8_t*>(&number));
      if (field.FCountNum != 0) result.PutField(field.FCountNum, row, one);
      return;
    }
    case Kind::rcCount:
      result.PutField(field.FResultNum, row, one);
      return;
    default:
      result.PutField(field.FResultNum, row, value);
      return;
  }
}

// Folds new_value into group_value in place; new_value must not be NULL, as there is no flag for
// it. The integer and float sums and COUNT ignore group_is_null and add to the bytes they find, so
// a NULL group has to arrive as zeros. BCD, MIN and MAX look at the flag instead.
void TZODAVEQueryManager::CombineAggregateValue(Kind kind, uint8_t data_type, bool group_is_null,
                                                uint8_t* group_value, const uint8_t* new_value,
                                                uint8_t decimals) const {
  switch (kind) {
    case Kind::rcSum:
    case Kind::rcRunSum:
    case Kind::rcAvg:
    case Kind::rcStdDev:
      switch (data_type) {
        case kDataTypeDate:
        case kDataTypeInteger:
        case kDataTypeTime:
          Store(group_value, WrappingAdd32(Load<int32_t>(group_value), Load<int32_t>(new_value)));
          return;
        case kDataTypeLargeInt:
          Store(group_value, WrappingAdd64(Load<int64_t>(group_value), Load<int64_t>(new_value)));
          return;
        case kDataTypeFloat:
        case kDataTypeTimeStamp:
          Store(group_value, Load<double>(group_value) + Load<double>(new_value));
          return;
        case kDataTypeBcd: {
          const rtl::Currency sum =
              (group_is_null ? rtl::Currency{} : BcdBytesToCurrency(group_value)) + BcdBytesToCurrency(new_value);
          CurrencyToBcdBytes(sum, group_value, decimals);
          return;
        }
        default:
          return;
      }
    case Kind::rcMin:
    case Kind::rcMax: {
      const int order = group_is_null ? 0 : CompareValues(data_type, new_value, group_value, FLocaleID);
      // A NULL group takes any value. On a tie the group's value stays, so among strings the
      // locale treats as equal the first one met is kept.
      const bool take = group_is_null || (kind == Kind::rcMin ? order < 0 : order > 0);
      if (!take) return;
      if (data_type == kDataTypeString) {
        // Limiting the text to one byte less than the room leaves a zero after it once the group's
        // buffer is cleared. That clearing covers the full kValueRoom, so group_value must be that
        // large, and it must not overlap new_value, which the view still points into.
        const std::string_view text = StringValue(new_value, kValueRoom - 1);
        std::memset(group_value, 0, kValueRoom);
        std::memcpy(group_value, text.data(), text.size());
      } else {
        // Numbers are copied as eight bytes whatever their width; for an INTEGER the upper four
        // are zeros, because ClearValue has zeroed at least 64 bytes of the source buffer.
        std::memcpy(group_value, new_value, data_type == kDataTypeBcd ? rtl::Bcd::kSize : sizeof(int64_t));
      }
      return;
    }
    case Kind::rcCount:
      // Adds 1 and not the count in new_value, so a folded row has to stand for a single source
      // row. Merging two partial groups this way would lose counts.
      Store(group_value, WrappingAdd32(Load<int32_t>(group_value), 1));
      return;
    default:
      return;
  }
}

// Folds new_row into group_row for each aggregate column; new_row must be in the form
// StoreAggregateValue writes. For an INTEGER AVG holding sum 10 and count 1, a new row of 20
// leaves sum 30 and count 2; the division waits for FinishAverages.
void TZODAVEQueryManager::AccumulateAggregates(uint8_t* new_row, uint8_t* group_row) {
  TZODAVECursor& result = *FResultCursor;
  // Left uninitialised to spare clearing both for every row; each read below must therefore be
  // preceded by ClearValue with the definition of the column being read.
  ValueBuffer new_value;
  ValueBuffer group_value;
  std::vector<uint8_t> list_value;
  for (int32_t i = 0; i < FResultFields.Count(); ++i) {
    const auto& field = ListItem<TZODAVEResultField>(FResultFields, i);
    const Kind kind = field.FCalculationType;
    if (kind == Kind::rcNone) continue;
    const uint16_t number = field.FResultNum;
    bool new_null = false;
    bool group_null = false;
    if (kind == Kind::rcList) {
      result.GetField(number, new_row, new_null, nullptr);
      // A NULL adds neither text nor a separator to the list.
      if (new_null) continue;
      if (!result.ValidBlobHandle(number, new_row, false)) {
        result.OpenBlob(number, new_row, kBlobOpenRead, false, false);
      }
      list_value.resize(static_cast<std::size_t>(result.GetBlobSize(number, new_row, false)));
      const int32_t size = static_cast<int32_t>(list_value.size());
      if (size > 0) result.GetBlob(number, new_row, 0, list_value.data(), size, false);
      // The group's blob is opened for writing just when the row holds no valid handle, so later
      // rows of the same group can append through the one already open.
      if (!result.ValidBlobHandle(number, group_row, false)) {
        result.OpenBlob(number, group_row, kBlobOpenReadWrite, false, false);
      }
      int32_t end = result.GetBlobSize(number, group_row, false);
      // No separator before the first value (also when the group's first rows were NULL).
      if (end > 0 && !field.FListSeparator.empty()) {
        const auto separator_size = static_cast<int32_t>(field.FListSeparator.size());
        result.PutBlob(number, group_row, end, reinterpret_cast<const uint8_t*>(field.FListSeparator.data()),
                       separator_size, false);
        end += separator_size;
      }
      if (size > 0) result.PutBlob(number, group_row, end, list_value.data(), size, false);
      continue;
    }
    const TZODAVEFieldDefinition& definition = result.GetFieldDefinition(number);
    ClearValue(new_value, definition);
    ClearValue(group_value, definition);
    result.ReadFieldValue(definition, new_row, new_null, new_value.data());
    result.ReadFieldValue(definition, group_row, group_null, group_value.data());
    // A NULL leaves the group's value as it was, so a SUM, MIN or MAX over nothing but NULLs ends
    // as NULL. COUNT is the exception handled in the other branch.
    if (!new_null) {
      CombineAggregateValue(kind, field.FResultDataType, group_null, group_value.data(), new_value.data(),
                            field.FResultDataDecimals);
      result.WriteFieldValue(definition, group_row, group_value.data(), /*write_to_expressions=*/false,
                             /*blob_empty=*/false);
    } else if (kind == Kind::rcCount) {
      // A NULL count becomes 0.
      result.WriteFieldValue(definition, group_row, group_value.data(), /*write_to_expressions=*/false,
                             /*blob_empty=*/false);
    }
    // The hidden columns follow the non-NULL values alone: AVG over 4, NULL and 8 has sum 12 and
    // count 2, giving 6 and not 4.
    if (new_null) continue;
    // Borrows new_value as its scratch buffer, so it must run after the new row's value and sum
    // have been used. It raises the count in the group row by 1 without reading the new row's
    // count.
    const auto count_one_more = [&](uint16_t count_number) {
      if (count_number == 0) return;
      bool is_null = false;
      const TZODAVEFieldDefinition& count_definition = result.GetFieldDefinition(count_number);
      ClearValue(new_value, count_definition);
      result.ReadFieldValue(count_definition, group_row, is_null, new_value.data());
      Store(new_value.data(), WrappingAdd32(Load<int32_t>(new_value.data()), 1));
      result.WriteFieldValue(count_definition, group_row, new_value.data(), /*write_to_expressions=*/false,
                             /*blob_empty=*/false);
    };
    if (kind == Kind::rcStdDev && field.FSumNum != 0) {
      const TZODAVEFieldDefinition& sum_definition = result.GetFieldDefinition(field.FSumNum);
      ClearValue(new_value, sum_definition);
      ClearValue(group_value, sum_definition);
      result.ReadFieldValue(sum_definition, new_row, new_null, new_value.data());
      result.ReadFieldValue(sum_definition, group_row, group_null, group_value.data());
      if (!new_null) {
        // The hidden sum is a plain float total, so it is folded as a SUM whatever the owning
        // aggregate is; the decimals matter to BCD alone, hence 0.
        CombineAggregateValue(Kind::rcSum, kDataTypeFloat, group_null, group_value.data(), new_value.data(), 0);
        result.WriteFieldValue(sum_definition, group_row, group_value.data(), /*write_to_expressions=*/false,
                               /*blob_empty=*/false);
      }
    }
    if (kind == Kind::rcAvg || kind == Kind::rcStdDev) count_one_more(field.FCountNum);
  }
}

// Needed because StoreAggregateValue writes NULL for a NULL source value, and a group into which
// no further row is folded keeps it. COUNT over a single NULL must show 0.
void TZODAVEQueryManager::ZeroNullCounts(uint8_t* row) {
  TZODAVECursor& result = *FResultCursor;
  constexpr int32_t kZero = 0;
  for (int32_t i = 0; i < FResultFields.Count(); ++i) {
    const auto& field = ListItem<TZODAVEResultField>(FResultFields, i);
    if (field.FCalculationType != Kind::rcCount) continue;
    bool is_null = false;
    result.GetField(field.FResultNum, row, is_null, nullptr);
    if (is_null) result.PutField(field.FResultNum, row, reinterpret_cast<const uint8_t*>(&kZero));
  }
}

// Replaces the accumulated sums with the final averages and deviations in the same columns. Run it
// once per group row, after the last row is folded in: the count stays in place, so a second run
// would divide again, turning 30 over 3 into 10 and then into 3.
void TZODAVEQueryManager::FinishAverages(uint8_t* row) {
  TZODAVECursor& result = *FResultCursor;
  ValueBuffer sum{};
  ValueBuffer count_value{};
  for (int32_t i = 0; i < FResultFields.Count(); ++i) {
    const auto& field = ListItem<TZODAVEResultField>(FResultFields, i);
    if (field.FCalculationType != Kind::rcAvg && field.FCalculationType != Kind::rcStdDev) continue;
    bool count_null = false;
    // Cleared for each column so that a count left from the previous one cannot be used; without a
    // count column the count is 0.
    count_value.fill(0);
    if (field.FCountNum != 0) result.GetField(field.FCountNum, row, count_null, count_value.data());
    const int32_t count = Load<int32_t>(count_value.data());
    bool sum_null = false;
    sum.fill(0);
    if (field.FCalculationType == Kind::rcAvg) {
      result.GetField(field.FResultNum, row, sum_null, sum.data());
      // No non-NULL value reached the group, so the average stays NULL and does not become 0.
      if (sum_null) continue;
      switch (field.FResultDataType) {
        case kDataTypeDate:
        // Integer averages drop the fraction toward zero: 7 over 2 gives 3, and -7 over 2 gives
        // -3. A count of 0 yields 0, because an integer division by zero would be undefined.
        case kDataTypeInteger:
        case kDataTypeTime: Store<int32_t>(sum.data(), count == 0 ? 0 : Load<int32_t>(sum.data()) / count); break;
        case kDataTypeLargeInt:
          Store<int64_t>(sum.data(), count == 0 ? 0 : Load<int64_t>(sum.data()) / count);
          break;
        case kDataTypeFloat:
        case kDataTypeTimeStamp: Store<double>(sum.data(), count == 0 ? 0 : Load<double>(sum.data()) / count); break;
        case kDataTypeBcd:
          CurrencyToBcdBytes(count == 0 ? rtl::Currency{} : BcdBytesToCurrency(sum.data()) / count, sum.data(),
                             field.FResultDataDecimals);
          break;
        default: break;
      }
      result.PutField(field.FResultNum, row, sum.data());
      continue;
    }
    if (field.FSumNum == 0) continue;
    result.GetField(field.FSumNum, row, sum_null, sum.data());
    if (sum_null) continue;
    bool squares_null = false;
    ValueBuffer squares{};
    result.GetField(field.FResultNum, row, squares_null, squares.data());
    const double s = Load<double>(sum.data());
    const double n = count;
    double deviation = 0;
    // This is the sample deviation, dividing by n - 1, so a single value would divide by zero and
    // is given 0 instead. For 2, 4 and 6 the squares sum to 56 and s is 12: 56 - 144 / 3 = 8, 8 /
    // 2 = 4, and the root is 2.
    if (count > 1) {
      // Rounding can leave the sum of squares a little below s * s / n: that counts as no deviation.
      const double x = std::max(Load<double>(squares.data()) - s * s / n, 0.0);
      deviation = std::sqrt(x / (n - 1));
    }
    result.PutField(field.FResultNum, row, reinterpret_cast<const uint8_t*>(&deviation));
  }
}

// Seeds the running totals from the first row. That row needs no change, as its own value is
// already its running sum. A NULL is written out explicitly so that no earlier total survives in
// the running row.
void TZODAVEQueryManager::StartRunningSums(const uint8_t* row, uint8_t* running) {
  TZODAVECursor& result = *FResultCursor;
  ValueBuffer value{};
  for (int32_t i = 0; i < FResultFields.Count(); ++i) {
    const auto& field = ListItem<TZODAVEResultField>(FResultFields, i);
    if (field.FCalculationType != Kind::rcRunSum) continue;
    bool is_null = false;
    value.fill(0);
    result.GetField(field.FResultNum, row, is_null, value.data());
    result.PutField(field.FResultNum, running, is_null ? nullptr : value.data());
  }
}

// Adds the row's value to the running total and writes the total back into both. Rows have to come
// in the order they are shown, after StartRunningSums: 5, 7 and 3 become 5, 12 and 15.
void TZODAVEQueryManager::AddRunningSums(uint8_t* row, uint8_t* running) {
  TZODAVECursor& result = *FResultCursor;
  ValueBuffer value{};
  ValueBuffer total{};
  for (int32_t i = 0; i < FResultFields.Count(); ++i) {
    const auto& field = ListItem<TZODAVEResultField>(FResultFields, i);
    if (field.FCalculationType != Kind::rcRunSum) continue;
    bool value_null = false;
    bool total_null = false;
    value.fill(0);
    total.fill(0);
    result.GetField(field.FResultNum, row, value_null, value.data());
    // A NULL row stays NULL and the total passes over it: 5, NULL, 3 becomes 5, NULL, 8.
    if (value_null) continue;
    result.GetField(field.FResultNum, running, total_null, total.data());
    // Every row so far was NULL, so this value starts the total; the row already shows the right
    // sum and is left alone.
    if (total_null) {
      result.PutField(field.FResultNum, running, value.data());
      continue;
    }
    CombineAggregateValue(Kind::rcSum, field.FResultDataType, false, total.data(), value.data(),
                          field.FResultDataDecimals);
    result.PutField(field.FResultNum, running, total.data());
    result.PutField(field.FResultNum, row, total.data());
  }
}

// The callback captures this, so it must not outlive the query manager. The record it receives is
// the row handed to EvaluateExprTree, which is how column nodes get a group row's values.
TZODAVEEvaluateFieldEvent TZODAVEQueryManager::ResultColumnReader() {
  return TZODAVEEvaluateFieldEvent{
      [this](const uint8_t* record, TZODAVEExprToken& token) { ReadResultColumnValue(token, record); }};
}

// Works on trees whose aggregate functions ReplaceAggregateReferences has turned into references
// to hidden columns. For SUM(x) + 1 with 30 in the hidden column, the visible column gets 31.
// Counts and averages must be finished in the row first, or an AVG operand would still be read as
// a sum.
void TZODAVEQueryManager::CalculateAggregateExpressions(uint8_t* row) {
  TZODAVECursor& result = *FResultCursor;
  std::vector<uint8_t> value;
  for (int32_t i = 0; i < FResultFields.Count(); ++i) {
    const auto& field = ListItem<TZODAVEResultField>(FResultFields, i);
    // Hidden columns are the operands here and already hold their values.
    if (!field.FIsAggregateExpression || field.FIsHidden) continue;
    TZODAVEExprToken* expression = field.FExpressionTokens.get();
    EvaluateExprTree(expression, row, static_cast<uint32_t>(FLocaleID), ResultColumnReader());
    if (expression->IsNull()) {
      result.PutField(field.FResultNum, row, nullptr);
      continue;
    }
    // Blob results go through the blob routine, since PutField is used for values that fit in the
    // row.
    if (field.FResultDataType == kDataTypeBlob) {
      WriteWholeBlob(result, field.FResultNum, row, BlobValueBytes(*expression));
      continue;
    }
    result.PutField(field.FResultNum, row, ExpressionValueForColumn(field.FResultNum, *expression, value));
  }
}

// Tells whether a finished group row belongs in the result; without a HAVING clause each one does.
// ResolveHavingAggregates must have replaced the condition's aggregates with result columns
// beforehand, because the reader supplies column values and does no aggregating.
bool TZODAVEQueryManager::EvaluateHaving(const uint8_t* row) {
  TZODAVEExprToken* condition = FHavingExpressionTokens.get();
  if (condition == nullptr) return true;
  EvaluateExprTree(condition, row, static_cast<uint32_t>(FLocaleID), ResultColumnReader());
  // A Boolean value is 16 bits wide, and VerifyHavingExpression reports a condition of any other
  // type when it checks against the result columns.
  uint16_t holds = 0;
  std::memcpy(&holds, condition->Value(), sizeof(holds));
  return holds != 0;
}

}  // namespace orvelle::db
