// Operators on values: one table of (operator, left, right) -> result per routine, with the engine's own rules
// pinned (two-valued null logic, 7 / 2 = 3.5, wrapping 32-bit arithmetic) and the decimal, date and time rules.
#include "db/lib/eval/expr_operators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "db/lib/tests/support/expr_value_support.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::db {
namespace {

using namespace test;  // NOLINT: value builders.
using Op = TZODAVEExprOperator;

// Kept in 64 bits so that a day number times this constant is computed in 64 bits: day 738886
// (2024-01-01) gives about 6.4e13. That is still below 2^53, so the conversion to double for a
// timestamp is exact.
constexpr int64_t kExprOperatorsMSecsPerDay = 86'400'000;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// One operator call: operands, the type the result is prepared with, and the result's printed
// form, in which a null reads NULL. The decimals and the locale come last with defaults because
// few rows set them. The type is part of the input here: deciding it is not the operator's task.
struct BinaryCase {
  const char* name;
  Op op;
  V left;
  V right;
  uint8_t result_type;
  std::string expected;
  uint8_t result_decimals = 0;
  uint32_t locale = 0;
};

// Runs one case on fresh tokens. The result token must have its type, decimals and size set before
// the operator is called, since the operator writes into that prepared buffer. The operands are
// filled first because the size of a joined text depends on theirs.
std::string RunBinary(const BinaryCase& c) {
  TZODAVEExprToken left;
  TZODAVEExprToken right;
  TZODAVEExprToken result;
  Fill(left, c.left);
  Fill(right, c.right);
  // A joined text's size is the evaluator's: left size + right size - 1.
  const int32_t size = c.result_type == kDataTypeString ? left.DataSize() + right.DataSize() - 1 : 0;
  PrepareResult(result, c.result_type, c.result_decimals, size);
  EvaluateBinaryOperator(c.op, left, right, c.locale, result);
  return Describe(result);
}

// Built once on the first call and then shared. Rows that look alike often differ in operand type,
// because each pairing of types can take its own path through the comparison.
const std::vector<BinaryCase>& ComparisonCases() {
  // A null number is neither above nor below another value, but two nulls satisfy >= and <=. Null
  // texts order as empty ones. 2^53 + 1 against 2^53 as a float would come out equal if the
  // integer were rounded to a double first. The double nearest 0.1 is slightly larger than the
  // decimal 0.1, so those two differ. Word 65535 and smallint -1 have the same 16 bits and must be
  // told apart by type. Without a locale 'B' (0x42) comes before 'a' (0x61); the German locale
  // reverses that.
  static const std::vector<BinaryCase> cases = {
      {"null equals null", Op::eoEQ, Null(kDataTypeInteger), Null(kDataTypeInteger), kDataTypeBoolean, "TRUE"},
      {"null differs from null is false", Op::eoNE, Null(kDataTypeInteger), Null(kDataTypeInteger), kDataTypeBoolean, "FALSE"},
      {"one null: not equal", Op::eoEQ, Int(5), Null(kDataTypeInteger), kDataTypeBoolean, "FALSE"},
      {"one null: differs", Op::eoNE, Null(kDataTypeFloat), Flt(5), kDataTypeBoolean, "TRUE"},
      {"5 > null is false", Op::eoGT, Int(5), Null(kDataTypeInteger), kDataTypeBoolean, "FALSE"},
      {"null < 5 is false", Op::eoLT, Null(kDataTypeInteger), Int(5), kDataTypeBoolean, "FALSE"},
      {"null >= null is true", Op::eoGE, Null(kDataTypeInteger), Null(kDataTypeInteger), kDataTypeBoolean, "TRUE"},
      {"null <= 5 is false", Op::eoLE, Null(kDataTypeInteger), Int(5), kDataTypeBoolean, "FALSE"},
      {"null >= null of dates", Op::eoLE, Null(kDataTypeDate), Null(kDataTypeDate), kDataTypeBoolean, "TRUE"},
      {"null text = abc is false", Op::eoEQ, Null(kDataTypeString), Str("abc"), kDataTypeBoolean, "FALSE"},
      {"null text <> abc is true", Op::eoNE, Null(kDataTypeString), Str("abc"), kDataTypeBoolean, "TRUE"},
      {"null text < abc: empty sorts first", Op::eoLT, Null(kDataTypeString), Str("abc"), kDataTypeBoolean, "TRUE"},
      {"null text >= null text", Op::eoGE, Null(kDataTypeString), Null(kDataTypeString), kDataTypeBoolean, "TRUE"},
      {"text >= untyped reads its buffer", Op::eoGE, Str("a"), Untyped(), kDataTypeBoolean, "TRUE"},
      {"untyped is unequal to everything", Op::eoEQ, Untyped(), Int(0), kDataTypeBoolean, "FALSE"},
      {"untyped differs from everything", Op::eoNE, Int(0), Untyped(), kDataTypeBoolean, "TRUE"},
      {"texts by bytes on locale 0", Op::eoLT, Str("B"), Str("a"), kDataTypeBoolean, "TRUE"},
      {"texts equal", Op::eoEQ, Str("abc"), Str("abc"), kDataTypeBoolean, "TRUE"},
      {"texts compare case-sensitively", Op::eoEQ, Str("abc"), Str("ABC"), kDataTypeBoolean, "FALSE"},
      {"longer text after its prefix", Op::eoGT, Str("abcd"), Str("abc"), kDataTypeBoolean, "TRUE"},
      {"texts by a German locale", Op::eoLT, Str("a"), Str("B"), kDataTypeBoolean, "TRUE", 0, 0x0407},
      {"operator top bit ignored", static_cast<Op>(0x80 | 3), Int(4), Int(4), kDataTypeBoolean, "TRUE"},
      {"word is unsigned", Op::eoGT, Word(65535), Small(-1), kDataTypeBoolean, "TRUE"},
      {"largeint against integer", Op::eoLT, Int(-1), Large(int64_t{1} << 40), kDataTypeBoolean, "TRUE"},
      {"largeint against float exactly", Op::eoGT, Large((int64_t{1} << 53) + 1), Flt(9007199254740992.0),
       kDataTypeBoolean, "TRUE"},
      {"float against integer", Op::eoEQ, Flt(3.0), Int(3), kDataTypeBoolean, "TRUE"},
      {"NaN equals nothing", Op::eoEQ, Flt(kNaN), Flt(kNaN), kDataTypeBoolean, "FALSE"},
      {"NaN differs", Op::eoNE, Flt(kNaN), Int(1), kDataTypeBoolean, "TRUE"},
      {"NaN is not ordered", Op::eoGE, Flt(kNaN), Flt(1), kDataTypeBoolean, "FALSE"},
      {"decimal 5.00 = integer 5", Op::eoEQ, Dec(50000, 2), Int(5), kDataTypeBoolean, "TRUE"},
      {"float 0.1 <> decimal 0.1", Op::eoEQ, Flt(0.1), Dec(1000, 1), kDataTypeBoolean, "FALSE"},
      {"decimal against decimal", Op::eoLT, Dec(1000, 1), Dec(1001, 4), kDataTypeBoolean, "TRUE"},
      {"integer against decimal", Op::eoGT, Int(1), Dec(9999, 4), kDataTypeBoolean, "TRUE"},
      {"dates", Op::eoLT, Date(2023, 12, 31), Date(2024, 1, 1), kDataTypeBoolean, "TRUE"},
      {"date equals its midnight", Op::eoEQ, Date(2024, 1, 1),
       Stamp(static_cast<double>(DayNumber(2024, 1, 1) * kExprOperatorsMSecsPerDay)), kDataTypeBoolean, "TRUE"},
      {"timestamp after the date's midnight", Op::eoGT,
       Stamp(static_cast<double>(DayNumber(2024, 1, 1) * kExprOperatorsMSecsPerDay + 1)), Date(2024, 1, 1), kDataTypeBoolean,
       "TRUE"},
      {"times", Op::eoLE, Time(1000), Time(1000), kDataTypeBoolean, "TRUE"},
      {"true = 7", Op::eoEQ, Bool(true), Int(7), kDataTypeBoolean, "TRUE"},
      {"integer 0 = false", Op::eoEQ, Small(0), Bool(false), kDataTypeBoolean, "TRUE"},
      {"true <> false", Op::eoNE, Bool(true), Bool(false), kDataTypeBoolean, "TRUE"},
      {"booleans are not ordered", Op::eoGT, Bool(true), Bool(false), kDataTypeBoolean, "FALSE"},
      {"bytes equal", Op::eoEQ, Bytes("ab\x01"), Bytes("ab\x01"), kDataTypeBoolean, "TRUE"},
      {"bytes differ", Op::eoNE, Bytes("ab\x01"), Bytes("ab\x02"), kDataTypeBoolean, "TRUE"},
      {"bytes are not ordered", Op::eoLT, Bytes("a"), Bytes("b"), kDataTypeBoolean, "FALSE"},
      {"a pair no rule covers is unequal", Op::eoEQ, Date(2024, 1, 1), Time(0), kDataTypeBoolean, "FALSE"},
  };
  return cases;
}

// The case name goes into the trace, since a failing TRUE or FALSE alone would not tell which row
// it came from.
TEST(ExprOperators, Comparisons) {
  for (const auto& c : ComparisonCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunBinary(c), c.expected);
  }
}

// Both operands are already evaluated here; skipping an unneeded operand is the evaluator's work,
// not the operator's. A null boolean counts as false, so the result is never null. The row with a
// stored -1 builds its value directly to get a boolean other than 0 or 1, which still has to count
// as true.
const std::vector<BinaryCase>& LogicCases() {
  static const std::vector<BinaryCase> cases = {
      {"true and null is false", Op::eoAND, Bool(true), Null(kDataTypeBoolean), kDataTypeBoolean, "FALSE"},
      {"true or null is true", Op::eoOR, Bool(true), Null(kDataTypeBoolean), kDataTypeBoolean, "TRUE"},
      {"false or false", Op::eoOR, Bool(false), Bool(false), kDataTypeBoolean, "FALSE"},
      {"stored non-zero counts as true", Op::eoAND, {kDataTypeBoolean, int64_t{-1}}, Bool(true), kDataTypeBoolean, "TRUE"},
  };
  return cases;
}

TEST(ExprOperators, AndOrReadStoredValues) {
  for (const auto& c : LogicCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunBinary(c), c.expected);
  }
}

// The result type of each row selects how the operator computes: two integers divided into a float
// give 3.5, and integers added into an integer wrap at 32 bits. The rows are grouped as integers,
// floats, texts, decimals, then dates and times.
const std::vector<BinaryCase>& ArithmeticCases() {
  // Midnight of 2024-01-01 as a timestamp. It is computed on each call although the static table
  // below reads it just once, while being built.
  const double day_2024 = static_cast<double>(DayNumber(2024, 1, 1) * kExprOperatorsMSecsPerDay);
  // MOD takes the sign of the left operand: -7 mod 2 is -1 and 7 mod -2 is 1. The smallest integer
  // mod -1 needs care because the plain C++ expression overflows. Decimals are held in units of
  // 1/10000 and rounded to the result's decimals, so 10.00 / 3 gives 3.33. A tie goes to the even
  // digit: 0.0005 * 0.5 is 0.00025 and becomes 0.0002. Adding 2^32 + 1 to a date adds 1, its low
  // 32 bits. A time may pass midnight: 86340000 + 120000 stays 86460000.
  static const std::vector<BinaryCase> cases = {
      {"smallints widen to integer", Op::eoADD, Small(30000), Small(30000), kDataTypeInteger, "60000"},
      {"integer wraps", Op::eoADD, Int(2147483647), Int(1), kDataTypeInteger, "-2147483648"},
      {"integer product wraps", Op::eoMUL, Int(65536), Int(65536), kDataTypeInteger, "0"},
      {"integer difference wraps", Op::eoSUB, Int(-2147483647 - 1), Int(1), kDataTypeInteger, "2147483647"},
      {"word widens without sign", Op::eoADD, Word(65535), Int(1), kDataTypeInteger, "65536"},
      {"largeint computes in 64 bits", Op::eoMUL, Large(2), Int(-2147483647 - 1), kDataTypeLargeInt, "-4294967296"},
      {"largeint wraps", Op::eoADD, Large(std::numeric_limits<int64_t>::max()), Int(1), kDataTypeLargeInt,
       "-9223372036854775808"},
      {"7 / 2 is 3.5", Op::eoDIV, Int(7), Int(2), kDataTypeFloat, "3.5"},
      {"7 / 0 is null", Op::eoDIV, Int(7), Int(0), kDataTypeFloat, "NULL"},
      {"7.0 / 0.0 is null", Op::eoDIV, Flt(7), Flt(0), kDataTypeFloat, "NULL"},
      {"7.0 / -0.0 is null", Op::eoDIV, Flt(7), Flt(-0.0), kDataTypeFloat, "NULL"},
      {"7 mod 0 is null", Op::eoMOD, Int(7), Int(0), kDataTypeInteger, "NULL"},
      {"-7 mod 2 is -1", Op::eoMOD, Int(-7), Int(2), kDataTypeInteger, "-1"},
      {"7 mod -2 is 1", Op::eoMOD, Int(7), Int(-2), kDataTypeInteger, "1"},
      {"smallest integer mod -1 is 0", Op::eoMOD, Int(-2147483647 - 1), Int(-1), kDataTypeInteger, "0"},
      {"smallest largeint mod -1 is 0", Op::eoMOD, Large(std::numeric_limits<int64_t>::min()), Large(-1),
       kDataTypeLargeInt, "0"},
      {"largeint mod", Op::eoMOD, Large(10000000000), Int(7), kDataTypeLargeInt, "4"},
      {"float sum", Op::eoADD, Flt(0.5), Int(2), kDataTypeFloat, "2.5"},
      {"float quotient", Op::eoDIV, Int(1), Flt(4), kDataTypeFloat, "0.25"},
      {"null operand gives null", Op::eoADD, Null(kDataTypeInteger), Int(5), kDataTypeInteger, "NULL"},
      {"null right operand gives null", Op::eoMUL, Flt(2), Null(kDataTypeFloat), kDataTypeFloat, "NULL"},
      {"texts joined", Op::eoADD, Str("ab"), Str("cd"), kDataTypeString, "'abcd'"},
      {"null text joins as empty", Op::eoADD, Null(kDataTypeString), Str("cd"), kDataTypeString, "'cd'"},
      {"decimal 10.00 / 3 keeps two decimals", Op::eoDIV, Dec(100000, 2), Int(3), kDataTypeBcd, "3.33", 2},
      {"2 and 4 decimals: the result's 4", Op::eoADD, Dec(12500, 2), Dec(1, 4), kDataTypeBcd, "1.2501", 4},
      {"decimal minus integer", Op::eoSUB, Dec(12500, 2), Int(2), kDataTypeBcd, "-0.75", 2},
      {"integer minus decimal", Op::eoSUB, Int(2), Dec(12500, 2), kDataTypeBcd, "0.75", 2},
      {"decimal product", Op::eoMUL, Dec(15000, 1), Dec(22500, 2), kDataTypeBcd, "3.3750", 4},
      {"decimal times integer", Op::eoMUL, Int(3), Dec(15000, 1), kDataTypeBcd, "4.5", 1},
      {"integer over decimal", Op::eoDIV, Int(1), Dec(30000, 4), kDataTypeBcd, "0.3333", 4},
      {"decimal over decimal", Op::eoDIV, Dec(10000, 4), Dec(80000, 4), kDataTypeBcd, "0.1250", 4},
      {"decimal product ties to even", Op::eoMUL, Dec(5, 4), Dec(5000, 4), kDataTypeBcd, "0.0002", 4},
      {"decimal over zero is null", Op::eoDIV, Dec(10000, 2), Dec(0, 2), kDataTypeBcd, "NULL", 2},
      {"decimal plus float is a float", Op::eoADD, Dec(10000, 2), Flt(0.5), kDataTypeFloat, "1.5"},
      {"float minus decimal", Op::eoSUB, Flt(2), Dec(5000, 2), kDataTypeFloat, "1.5"},
      {"decimal minus float", Op::eoSUB, Dec(5000, 2), Flt(2), kDataTypeFloat, "-1.5"},
      {"float over decimal", Op::eoDIV, Flt(1), Dec(40000, 2), kDataTypeFloat, "0.25"},
      {"decimal over float", Op::eoDIV, Dec(10000, 2), Flt(4), kDataTypeFloat, "0.25"},
      {"decimal times float", Op::eoMUL, Dec(25000, 2), Flt(2), kDataTypeFloat, "5"},
      {"date plus one", Op::eoADD, Date(2023, 12, 31), Int(1), kDataTypeDate, std::to_string(DayNumber(2024, 1, 1))},
      {"integer plus date", Op::eoADD, Int(1), Date(2023, 12, 31), kDataTypeDate, std::to_string(DayNumber(2024, 1, 1))},
      {"date minus integer", Op::eoSUB, Date(2024, 3, 1), Small(1), kDataTypeDate, std::to_string(DayNumber(2024, 2, 29))},
      {"date plus largeint's low 32 bits", Op::eoADD, Date(2023, 12, 31), Large((int64_t{1} << 32) + 1), kDataTypeDate,
       std::to_string(DayNumber(2024, 1, 1))},
      {"date minus date", Op::eoSUB, Date(2024, 1, 1), Date(2023, 12, 31), kDataTypeInteger, "1"},
      {"time is not wrapped at midnight", Op::eoADD, Time(86'340'000), Int(120'000), kDataTypeTime, "86460000"},
      {"time minus time", Op::eoSUB, Time(1000), Time(3000), kDataTypeInteger, "-2000"},
      {"timestamp plus milliseconds", Op::eoADD, Stamp(day_2024), Int(1500), kDataTypeTimeStamp,
       ShortestDouble(day_2024 + 1500)},
      {"timestamp minus date", Op::eoSUB, Stamp(day_2024 + 5), Date(2024, 1, 1), kDataTypeFloat, "5"},
      {"timestamp minus time", Op::eoSUB, Stamp(day_2024 + 5000), Time(1000), kDataTypeFloat,
       ShortestDouble(day_2024 + 4000)},
      {"timestamp minus timestamp", Op::eoSUB, Stamp(day_2024), Stamp(day_2024 + 86'400'000), kDataTypeFloat,
       "-86400000"},
  };
  return cases;
}

TEST(ExprOperators, Arithmetic) {
  for (const auto& c : ArithmeticCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunBinary(c), c.expected);
  }
}

// Division by zero only sets the null flag; every other null result is zeroed.
TEST(ExprOperators, DivisionByZeroKeepsTheValueOtherNullsAreZeroed) {
  // The tokens are used directly here, without RunBinary, because the checks concern raw bytes
  // that the printed form does not show once a result is null.
  TZODAVEExprToken left, right, result;
  Fill(left, Int(7));
  Fill(right, Int(0));
  PrepareResult(result, kDataTypeFloat);
  EvaluateBinaryOperator(Op::eoDIV, left, right, 0, result);
  EXPECT_TRUE(result.IsNull());
  // PrepareResult leaves the value buffer filled with 0xEE, so a byte that still reads 0xEE was
  // not written by the operator.
  EXPECT_EQ(result.Value()[0], 0xEE);

  // Preparing the same token again clears the null flag and restores the fill before the next
  // operator runs. The result is now an integer, so the zeroing must cover bytes 0 to 3 and stop
  // before byte 4.
  PrepareResult(result, kDataTypeInteger);
  EvaluateBinaryOperator(Op::eoMOD, left, right, 0, result);
  EXPECT_TRUE(result.IsNull());
  EXPECT_EQ(result.Value()[0], 0);
  EXPECT_EQ(result.Value()[3], 0);
  EXPECT_EQ(result.Value()[4], 0xEE);  // Only DataSize bytes.
}

// Has no expected text, because the call has to raise before there is a result to describe.
struct RaiseCase {
  const char* name;
  Op op;
  V left;
  V right;
  uint8_t result_type;
  uint8_t result_decimals = 0;
};

TEST(ExprOperators, NonFiniteAndOutOfRangeResultsRaise) {
  // The largest currency value plus 1 exceeds 64 bits of units, and 2^62 units times 4 makes 2^64.
  // The divisor 1e-320 is tiny but not zero, so it must not take the route that returns NULL; the
  // quotient of 1e320 is beyond a double and raises. NaN operands are expected to raise here too,
  // not to pass into the result.
  const std::vector<RaiseCase> cases = {
      {"float product beyond the double range", Op::eoMUL, Flt(1e308), Int(10), kDataTypeFloat},
      {"float sum beyond the double range", Op::eoADD, Flt(1.7e308), Flt(1.7e308), kDataTypeFloat},
      {"NaN operand", Op::eoADD, Flt(kNaN), Int(1), kDataTypeFloat},
      {"NaN divisor", Op::eoDIV, Flt(1), Flt(kNaN), kDataTypeFloat},
      {"decimal beyond the currency range", Op::eoADD, Dec(std::numeric_limits<int64_t>::max(), 4), Int(1),
       kDataTypeBcd, 4},
      {"decimal product beyond the currency range", Op::eoMUL, Dec(int64_t{1} << 62, 4), Int(4), kDataTypeBcd, 4},
      {"decimal and float beyond the double range", Op::eoDIV, Dec(10000, 4), Flt(1e-320), kDataTypeFloat},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // New tokens for each case, so that whatever a raised evaluation left half done cannot affect
    // the next one.
    TZODAVEExprToken left, right, result;
    Fill(left, c.left);
    Fill(right, c.right);
    PrepareResult(result, c.result_type, c.result_decimals);
    // EXPECT_THROW also accepts a class derived from the named one, but a different exception, or
    // none, fails the case.
    EXPECT_THROW(EvaluateBinaryOperator(c.op, left, right, 0, result), rtl::EOverflowError);
  }
}

// Like BinaryCase with a single operand. No locale is needed, since the unary operators covered
// here work on booleans and numbers.
struct UnaryCase {
  const char* name;
  Op op;
  V operand;
  uint8_t result_type;
  std::string expected;
  uint8_t result_decimals = 0;
};

TEST(ExprOperators, UnaryOperators) {
  // NOT of a null is TRUE because a null boolean counts as false, while minus of a null stays
  // null. Minus computes in the width of the result: 5 as an unsigned 16-bit word becomes 65536 -
  // 5 = 65531, and the smallest smallint and integer wrap back to themselves. A decimal keeps its
  // two decimals, so 1.5 prints as -1.50.
  const std::vector<UnaryCase> cases = {
      {"not of a null boolean is true", Op::eoNOT, Null(kDataTypeBoolean), kDataTypeBoolean, "TRUE"},
      {"not true", Op::eoNOT, Bool(true), kDataTypeBoolean, "FALSE"},
      {"not of a stored -1", Op::eoNOT, {kDataTypeBoolean, int64_t{-1}}, kDataTypeBoolean, "FALSE"},
      {"minus null is null", Op::eoMINUS, Null(kDataTypeInteger), kDataTypeInteger, "NULL"},
      {"minus integer", Op::eoMINUS, Int(5), kDataTypeInteger, "-5"},
      {"minus smallest integer wraps", Op::eoMINUS, Int(-2147483647 - 1), kDataTypeInteger, "-2147483648"},
      {"minus word 5 in 16 bits", Op::eoMINUS, Word(5), kDataTypeWord, "65531"},
      {"minus smallint", Op::eoMINUS, Small(-32768), kDataTypeSmallInt, "-32768"},
      {"minus largeint", Op::eoMINUS, Large(int64_t{1} << 40), kDataTypeLargeInt, "-1099511627776"},
      {"minus float", Op::eoMINUS, Flt(2.5), kDataTypeFloat, "-2.5"},
      {"minus decimal keeps its decimals", Op::eoMINUS, Dec(15000, 2), kDataTypeBcd, "-1.50", 2},
      {"plus decimal", Op::eoPLUS, Dec(15000, 2), kDataTypeBcd, "1.50", 2},
      {"plus float copies", Op::eoPLUS, Flt(-0.25), kDataTypeFloat, "-0.25"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TZODAVEExprToken operand, result;
    Fill(operand, c.operand);
    PrepareResult(result, c.result_type, c.result_decimals);
    EvaluateUnaryOperator(c.op, operand, result);
    EXPECT_EQ(Describe(result), c.expected);
  }
}

// Adds the two options of the compare node. A partial length of 0 compares the whole texts; a
// positive one compares that many leading bytes.
struct CompareCase {
  const char* name;
  Op op;
  V left;
  V right;
  int16_t partial_length;
  bool case_insensitive;
  std::string expected;
};

TEST(ExprOperators, TextComparisonWithOptions) {
  // The length counts bytes, not characters: ä is C3 A4 and ö is C3 B6, so after 'a' the first two
  // bytes of both texts agree and they count as equal. A null is not equal to an empty text here,
  // although the ordinary < operator orders a null text as an empty one. Two nulls are equal.
  const std::vector<CompareCase> cases = {
      {"case-insensitive ABC = abc", Op::eoEQ, Str("ABC"), Str("abc"), 0, true, "TRUE"},
      {"case-sensitive ABC <> abc", Op::eoNE, Str("ABC"), Str("abc"), 0, false, "TRUE"},
      {"prefix of 2: ab = abcdef", Op::eoEQ, Str("abcdef"), Str("ab"), 2, false, "TRUE"},
      {"prefix of 3: abd <> abcdef", Op::eoNE, Str("abcdef"), Str("abd"), 3, false, "TRUE"},
      {"prefix cut inside a character", Op::eoEQ, Str("a\xC3\xA4"), Str("a\xC3\xB6"), 2, false, "TRUE"},
      {"both null are equal", Op::eoEQ, Null(kDataTypeString), Null(kDataTypeString), 0, true, "TRUE"},
      {"one null differs", Op::eoNE, Null(kDataTypeString), Str(""), 0, true, "TRUE"},
      {"one null is not equal", Op::eoEQ, Str("a"), Null(kDataTypeString), 0, true, "FALSE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TZODAVEExprToken left, right, result;
    Fill(left, c.left);
    Fill(right, c.right);
    PrepareResult(result, kDataTypeBoolean);
    // The result comes before the operands and the right operand before the left, unlike in
    // EvaluateBinaryOperator. Swapped operands would still compile, since both are tokens.
    EvaluateCompareOperator(c.op, c.partial_length, c.case_insensitive, 0, result, right, left);
    EXPECT_EQ(Describe(result), c.expected);
  }
}

// NormalizeBoolean reduces a stored boolean to 0 or 1. The input 0xFFFF is -1 in 16 bits, a common
// stored form of true, and must give 1. ClampToSign reduces an integer to -1, 0 or 1, so 42 gives
// 1 and 0 stays 0.
TEST(ExprOperators, BooleanHelpers) {
  EXPECT_EQ(NormalizeBoolean(0), 0);
  EXPECT_EQ(NormalizeBoolean(1), 1);
  EXPECT_EQ(NormalizeBoolean(0xFFFF), 1);
  EXPECT_EQ(ClampToSign(-7), -1);
  EXPECT_EQ(ClampToSign(0), 0);
  EXPECT_EQ(ClampToSign(42), 1);
}

}  // namespace
}  // namespace orvelle::db
