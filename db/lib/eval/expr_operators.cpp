/*
 * Computes one operator over operands that are already evaluated and stores the value in the
 * result node. EvaluateBinaryOperator sends comparisons to EvaluateComparison and arithmetic to
 * EvaluateArithmetic, and both choose a rule by the families of the two operand types. A
 * comparison is reduced to a three-way sign, which Decide turns into true or false for the
 * operator; arithmetic works in wrapped integers, currency counts or extended floats.
 * EvaluateCompareOperator is a separate way in for texts with a partial length or without regard
 * to case. The result node must have its type and size before the call, and nothing is kept
 * between calls.
 */
#include "db/lib/eval/expr_operators.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "db/lib/keys/bcd_routines.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/eval/comparison_results.h"
#include "db/lib/eval/expr_value_access.h"
#include "db/lib/keys/key_encoding.h"
#include "db/lib/text/locale_compare.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/text.h"

namespace orvelle::db {
namespace {

using Op = TZODAVEExprOperator;
using expr_value::Family;
using expr_value::FamilyOf;

// __extension__ keeps pedantic builds from warning about __int128, which is not standard C++.
__extension__ typedef __int128 Int128;

// Dates are stored as day counts and time stamps as milliseconds; this factor puts a date on the
// time stamp's scale.
constexpr int64_t kMSecsPerDay = 86'400'000;
// A currency value is a count of ten-thousandths: 2.5 is 25000 counts.
constexpr long double kCurrencyScale = 10000.0L;

using comparison::Decide;
using comparison::IsOrdering;
using comparison::kUnordered;
using comparison::Sign3;

// The comparison of operands of which at least one is null.
bool NullRule(Op op, bool both_null) {
  // NULL = NULL and NULL >= NULL are true, NULL <> 1 is true, NULL = 1 is false. Greater and less
  // are false whenever a null takes part.
  switch (op) {
    case Op::eoEQ:
    case Op::eoGE:
    case Op::eoLE:
      return both_null;
    case Op::eoNE: return !both_null;
    default: return false;
  }
}

int CompareTexts(uint32_t locale, std::string_view left, std::string_view right, int32_t length,
                 bool case_insensitive) {
  // A negative length is raised to 0 first, since the unsigned cast would turn it into a huge one.
  // The plain comparisons pass 0.
  const int sign = CompareLocaleStrings(locale, left, right, static_cast<uint32_t>(std::max(length, 0)),
                                        case_insensitive);
  // The text comparison reports a pair it cannot order as -2, which is translated into the value
  // that Decide knows.
  return sign == -2 ? kUnordered : sign;
}

// Numbers compared exactly: integers and decimals as 128-bit counts, anything with a float in extended precision.
// When a decimal takes part the other side is scaled to currency counts.
int CompareNumbers(const TZODAVEExprToken& left, Family lf, const TZODAVEExprToken& right, Family rf) {
  const bool scaled = lf == Family::kDecimal || rf == Family::kDecimal;
  if (lf != Family::kFloat && rf != Family::kFloat) {
    // Integer 3 against decimal 2.5 compares 30000 with 25000. The scaled integer can exceed 64
    // bits (about 9.2 x 10^18 times 10000), hence the 128-bit type.
    const auto exact = [scaled](const TZODAVEExprToken& t, Family f) -> Int128 {
      if (f == Family::kDecimal) return expr_value::CurrencyOf(t).Units;
      return static_cast<Int128>(expr_value::IntegerOf(t)) * (scaled ? rtl::Currency::kScale : 1);
    };
    return Sign3(exact(left, lf), exact(right, rf));
  }
  // The decimal is taken as its raw count and the other side multiplied by 10000, so the decimal
  // is not rounded by a division: float 2.5 against decimal 2.5 compares 25000 with 25000.
  const auto extended = [scaled](const TZODAVEExprToken& t, Family f) -> long double {
    if (f == Family::kDecimal) return static_cast<long double>(expr_value::CurrencyOf(t).Units);
    const long double value = f == Family::kFloat ? static_cast<long double>(expr_value::DoubleOf(t))
                                                  : static_cast<long double>(expr_value::IntegerOf(t));
    return scaled ? value * kCurrencyScale : value;
  };
  return Sign3(extended(left, lf), extended(right, rf));
}

bool IsNumeric(Family f) { return f == Family::kInteger || f == Family::kFloat || f == Family::kDecimal; }

// Day 2 gives 172,800,000, the first millisecond of that day.
double DateMSecs(const TZODAVEExprToken& t) {
  return static_cast<double>(expr_value::Load<int32_t>(t)) * static_cast<double>(kMSecsPerDay);
}

// The three-way order of two non-null typed operands, and whether the pair is only tested for equality
// (booleans, bytes). Empty for a pair no rule covers.
struct Order {
  // For pairs tested only for equality, 1 just means "different" and says nothing about which is
  // larger.
  int sign;
  bool equality_only;
};

// Requires that neither operand is null or of unknown type; EvaluateComparison deals with those
// first. Booleans are tested before numbers because a boolean may meet an integer but no other
// number.
std::optional<Order> CompareValues(const TZODAVEExprToken& left, const TZODAVEExprToken& right, uint32_t locale) {
  const Family lf = FamilyOf(left.DataType());
  const Family rf = FamilyOf(right.DataType());
  if (lf == Family::kText && rf == Family::kText) {
    return Order{CompareTexts(locale, expr_value::TextOf(left), expr_value::TextOf(right), 0, false), false};
  }
  if (lf == Family::kBoolean || rf == Family::kBoolean) {
    const bool pair = (lf == Family::kBoolean && (rf == Family::kBoolean || rf == Family::kInteger)) ||
                      (lf == Family::kInteger && rf == Family::kBoolean);
    if (!pair) return std::nullopt;
    // Truth values are compared, not numbers: TRUE equals 5, since both are nonzero.
    const bool equal = (expr_value::IntegerOf(left) != 0) == (expr_value::IntegerOf(right) != 0);
    return Order{equal ? 0 : 1, true};
  }
  if (IsNumeric(lf) && IsNumeric(rf)) return Order{CompareNumbers(left, lf, right, rf), false};
  // Day counts and, below, millisecond counts of times are compared as plain 32-bit integers. A
  // date against a time matches no rule and ends in the empty result.
  if (lf == Family::kDate && rf == Family::kDate) {
    return Order{Sign3(expr_value::Load<int32_t>(left), expr_value::Load<int32_t>(right)), false};
  }
  if (lf == Family::kTime && rf == Family::kTime) {
    return Order{Sign3(expr_value::Load<int32_t>(left), expr_value::Load<int32_t>(right)), false};
  }
  // A date counts as midnight of its day: day 10 equals the time stamp 864,000,000 and is less
  // than 864,000,001.
  const auto stamp = [](const TZODAVEExprToken& t, Family f) {
    return f == Family::kDate ? DateMSecs(t) : expr_value::DoubleOf(t);
  };
  if ((lf == Family::kDate || lf == Family::kTimestamp) && (rf == Family::kDate || rf == Family::kTimestamp)) {
    return Order{Sign3(stamp(left, lf), stamp(right, rf)), false};
  }
  if (lf == Family::kBytes && rf == Family::kBytes) {
    // The left operand's size decides; both buffers are read only within their own bounds.
    const int32_t count = std::min({left.DataSize(), left.ValueBufferSize(), right.ValueBufferSize(), 65535});
    // With no bytes to compare the two count as equal.
    if (count <= 0) return Order{0, true};
    const int sign = CompareKeyBytes(left.Value(), right.Value(), static_cast<uint16_t>(count), false);
    return Order{sign == 0 ? 0 : 1, true};
  }
  return std::nullopt;
}

bool EvaluateComparison(Op op, const TZODAVEExprToken& left, const TZODAVEExprToken& right, uint32_t locale) {
  const uint8_t lt = left.DataType();
  const uint8_t rt = right.DataType();
  // An untyped right operand is read as text for >= and <= only; with the other operators it
  // reaches the rules for nulls and unknown types below.
  const bool untyped_right_as_text = (op == Op::eoGE || op == Op::eoLE) && rt == kDataTypeUnknown;
  // This test must come before the null rule: ordering two texts does not consult the null flags,
  // while = and <> on texts go on to NullRule.
  if (IsOrdering(op) && FamilyOf(lt) == Family::kText && (FamilyOf(rt) == Family::kText || untyped_right_as_text)) {
    return Decide(op, CompareTexts(locale, expr_value::TextOf(left), expr_value::TextOf(right), 0, false));
  }
  if (left.IsNull() || right.IsNull()) return NullRule(op, left.IsNull() && right.IsNull());
  // An operand without a type equals nothing, so only <> is true.
  if (lt == kDataTypeUnknown || rt == kDataTypeUnknown) return op == Op::eoNE;
  const std::optional<Order> order = CompareValues(left, right, locale);
  // Pairs without a rule, and ordering of values that only have equality, are false for every
  // operator but <>. A text against a number gives false for = and true for <>; TRUE > FALSE is
  // false.
  if (!order || (order->equality_only && IsOrdering(op))) return op == Op::eoNE;
  return Decide(op, order->sign);
}

// --- Arithmetic ---------------------------------------------------------------------------------------------

long double ExtendedOf(const TZODAVEExprToken& t, Family f) {
  return f == Family::kFloat ? static_cast<long double>(expr_value::DoubleOf(t))
                             : static_cast<long double>(expr_value::IntegerOf(t));
}

// Negative zero counts as zero too. Families that are not numbers return false and are left to the
// later type checks.
bool IsZeroDivisor(const TZODAVEExprToken& divisor, Family f) {
  switch (f) {
    case Family::kInteger: return expr_value::IntegerOf(divisor) == 0;
    case Family::kFloat: return expr_value::DoubleOf(divisor) == 0.0;
    case Family::kDecimal: return expr_value::CurrencyOf(divisor).Units == 0;
    default: return false;
  }
}

// Two's-complement wrap-around: computed unsigned, the low 32 or 64 bits kept.
int64_t WrapIntegers(Op op, int64_t a, int64_t b, bool wide) {
  const auto ua = static_cast<uint64_t>(a);
  const auto ub = static_cast<uint64_t>(b);
  uint64_t v = 0;
  switch (op) {
    case Op::eoADD: v = ua + ub; break;
    case Op::eoSUB: v = ua - ub; break;
    case Op::eoMUL: v = ua * ub; break;
    default: break;
  }
  return wide ? static_cast<int64_t>(v) : static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(v)));
}

// The remainder truncated toward zero; the smallest integer MOD -1 gives 0. REQUIRES: b != 0.
int64_t Remainder(int64_t a, int64_t b, bool wide) {
  // Dividing the smallest integer by -1 overflows and may trap the processor, so -1 is answered
  // without dividing; its remainder is 0 for any a.
  if (b == -1) return 0;
  // The remainder takes the sign of the left operand: -7 MOD 3 is -1.
  if (wide) return a % b;
  return static_cast<int32_t>(a) % static_cast<int32_t>(b);
}

// Also serves the division of two integers. A zero divisor has been turned into NULL before this
// is called.
long double FloatArithmetic(Op op, long double a, long double b) {
  switch (op) {
    case Op::eoADD: return a + b;
    case Op::eoSUB: return a - b;
    case Op::eoMUL: return a * b;
    case Op::eoDIV: return a / b;
    default: return 0;
  }
}

// Rule for a decimal with an integer or a decimal: currency counts, rounded to the nearest count (ties to even)
// by the runtime's checked currency operators.
rtl::Currency DecimalArithmetic(Op op, const TZODAVEExprToken& left, Family lf, const TZODAVEExprToken& right,
                                Family rf) {
  const auto as_currency = [](const TZODAVEExprToken& t, Family f) {
    return f == Family::kDecimal ? expr_value::CurrencyOf(t) : rtl::Currency::FromInt64(expr_value::IntegerOf(t));
  };
  switch (op) {
    case Op::eoADD: return as_currency(left, lf) + as_currency(right, rf);
    case Op::eoSUB: return as_currency(left, lf) - as_currency(right, rf);
    // With an integer factor the count is simply multiplied: 1.5 x 2 is 15000 x 2 = 30000 counts,
    // or 3. Two decimals need the currency operator, which has to take the doubled scale out
    // again.
    case Op::eoMUL:
      if (lf == Family::kDecimal && rf == Family::kDecimal) {
        return expr_value::CurrencyOf(left) * expr_value::CurrencyOf(right);
      }
      return lf == Family::kDecimal ? expr_value::CurrencyOf(left) * expr_value::IntegerOf(right)
                                    : expr_value::CurrencyOf(right) * expr_value::IntegerOf(left);
    // At least one side is a decimal, so if the right one is not, the left one is: 1.5 / 2 is
    // 15000 / 2 = 7500 counts, or 0.75. With a decimal divisor, 3 / 1.5 is 3 x 10^8 / 15000 =
    // 20000 counts, or 2.
    case Op::eoDIV:
      if (rf != Family::kDecimal) return expr_value::CurrencyOf(left) / expr_value::IntegerOf(right);
      return as_currency(left, lf) / expr_value::CurrencyOf(right);  // n / c gives n x 10^8 / c counts.
    default: return {};
  }
}

// Rule for a decimal with a float: the decimal's currency count c against the float f, a float result.
long double DecimalFloatArithmetic(Op op, const TZODAVEExprToken& left, Family lf, const TZODAVEExprToken& right) {
  // The order of the operands matters only for subtraction and division; the other two use c and f
  // alike.
  const bool decimal_left = lf == Family::kDecimal;
  const TZODAVEExprToken& decimal = decimal_left ? left : right;
  const TZODAVEExprToken& floating = decimal_left ? right : left;
  const auto c = static_cast<long double>(expr_value::CurrencyOf(decimal).Units);
  const auto f = static_cast<long double>(expr_value::DoubleOf(floating));
  switch (op) {
    // The sum is formed in counts and scaled back once: 1.5 + 0.25 is (15000 + 2500) / 10000 =
    // 1.75.
    case Op::eoADD: return (c + f * kCurrencyScale) / kCurrencyScale;
    case Op::eoSUB: return (decimal_left ? c - f * kCurrencyScale : f * kCurrencyScale - c) / kCurrencyScale;
    case Op::eoMUL: return c * f / kCurrencyScale;
    // The scale is removed when the decimal is on top and put back when it is the divisor: 1.5 /
    // 0.5 is 15000 / 0.5 / 10000 = 3, and 3.0 / 1.5 is 3 / 15000 x 10000 = 2.
    case Op::eoDIV: return decimal_left ? c / f / kCurrencyScale : f / c * kCurrencyScale;
    default: return 0;
  }
}

bool IsDateOrTime(Family f) { return f == Family::kDate || f == Family::kTime || f == Family::kTimestamp; }

// Dates, times and time stamps with integers and with each other. False for a pair no rule covers.
bool DateTimeArithmetic(Op op, const TZODAVEExprToken& left, Family lf, const TZODAVEExprToken& right, Family rf,
                        TZODAVEExprToken& result) {
  const bool add = op == Op::eoADD;
  const bool sub = op == Op::eoSUB;
  if (!add && !sub) return false;
  if (IsDateOrTime(lf) && rf == Family::kInteger) {
    // An integer added to a time stamp counts milliseconds, but added to a date, further down, it
    // counts days.
    if (lf == Family::kTimestamp) {
      const auto n = static_cast<long double>(expr_value::IntegerOf(right));
      const auto stamp = static_cast<long double>(expr_value::DoubleOf(left));
      expr_value::StoreFloat(result, add ? stamp + n : stamp - n);
      return true;
    }
    // Day and millisecond counts are 32-bit: a LargeInt contributes its low 32 bits.
    const int64_t n = static_cast<int32_t>(static_cast<uint32_t>(expr_value::IntegerOf(right)));
    // The sum is not folded back into one day: the time 86,399,999 plus 1 is stored as 86,400,000.
    expr_value::StoreInteger(result, WrapIntegers(op, expr_value::Load<int32_t>(left), n, false));
    return true;
  }
  // Addition works in either order, so the operands are swapped and the rules above apply; the
  // second call has the date or time on the left and cannot recurse again. An integer minus a date
  // has no rule.
  if (add && lf == Family::kInteger && IsDateOrTime(rf)) return DateTimeArithmetic(op, right, rf, left, lf, result);
  if (!sub) return false;
  // The difference is a 32-bit count, days for two dates and milliseconds for two times.
  if ((lf == Family::kDate && rf == Family::kDate) || (lf == Family::kTime && rf == Family::kTime)) {
    expr_value::StoreInteger(
        result, WrapIntegers(op, expr_value::Load<int32_t>(left), expr_value::Load<int32_t>(right), false));
    return true;
  }
  // From here only a time stamp on the left is covered, and the difference is a float in
  // milliseconds. A date on the right is first scaled to milliseconds: the stamp 864,000,500 minus
  // day 10 gives 500.
  if (lf != Family::kTimestamp) return false;
  const auto stamp = static_cast<long double>(expr_value::DoubleOf(left));
  switch (rf) {
    case Family::kDate: expr_value::StoreFloat(result, stamp - DateMSecs(right)); return true;
    case Family::kTime: expr_value::StoreFloat(result, stamp - expr_value::Load<int32_t>(right)); return true;
    case Family::kTimestamp: expr_value::StoreFloat(result, stamp - expr_value::DoubleOf(right)); return true;
    default: return false;
  }
}

// The left text followed by the right one, ignoring the null flags; cut at a character boundary should the
// result's buffer be smaller than both (the evaluator sizes it to hold them).
void JoinTexts(const TZODAVEExprToken& left, const TZODAVEExprToken& right, TZODAVEExprToken& result) {
  // The capacity includes the terminator: with 6 bytes at most 5 of text are kept. The smaller of
  // the two sizes is taken so that the write stays inside the buffer even if they differ.
  const int32_t capacity = std::min(result.DataSize(), result.ValueBufferSize());
  if (capacity <= 0) return;
  std::string joined(expr_value::TextOf(left));
  joined.append(expr_value::TextOf(right));
  const std::string fitted = rtl::CutAtCharBoundary(joined, static_cast<std::size_t>(capacity - 1));
  std::memcpy(result.Value(), fitted.data(), fitted.size());
  result.Value()[fitted.size()] = 0;
  result.SetIsNull(false);
}

void EvaluateArithmetic(Op op, const TZODAVEExprToken& left, const TZODAVEExprToken& right,
                        TZODAVEExprToken& result) {
  const Family lf = FamilyOf(left.DataType());
  const Family rf = FamilyOf(right.DataType());
  // Must stand before the null test, because joining texts does not give NULL for a null operand
  // as the other operations do.
  if (op == Op::eoADD && lf == Family::kText && rf == Family::kText) {
    JoinTexts(left, right, result);
    return;
  }
  if (left.IsNull() || right.IsNull()) {
    expr_value::SetNullResult(result);
    return;
  }
  // Tested before any rule divides, since the integer and currency divisions further down have no
  // check for zero of their own.
  if (op == Op::eoDIV && IsZeroDivisor(right, rf)) {
    result.SetIsNull(true);  // The value is not computed and not cleared.
    return;
  }
  if (op == Op::eoMOD) {
    if (lf != Family::kInteger || rf != Family::kInteger) return;
    const int64_t divisor = expr_value::IntegerOf(right);
    if (divisor == 0) {
      expr_value::SetNullResult(result);
      return;
    }
    // One LargeInt operand is enough to compute in 64 bits; otherwise both values fit in 32.
    const bool wide = left.DataType() == kDataTypeLargeInt || right.DataType() == kDataTypeLargeInt;
    result.SetIsNull(false);
    expr_value::StoreInteger(result, Remainder(expr_value::IntegerOf(left), divisor, wide));
    return;
  }
  if (IsDateOrTime(lf) || IsDateOrTime(rf)) {
    // The null flag is cleared only if a rule applied and a value was stored.
    if (DateTimeArithmetic(op, left, lf, right, rf, result)) result.SetIsNull(false);
    return;
  }
  if (!IsNumeric(lf) || !IsNumeric(rf)) return;
  result.SetIsNull(false);
  // A decimal takes precedence over the other numeric types: with a float the result is stored as
  // a float, with an integer or another decimal it stays a decimal.
  if (lf == Family::kDecimal || rf == Family::kDecimal) {
    if (lf == Family::kFloat || rf == Family::kFloat) {
      expr_value::StoreFloat(result, DecimalFloatArithmetic(op, left, lf, right));
    } else {
      // The result node's decimals: the larger of the operands' as the verifier gives them.
      CurrencyToBcdBytes(DecimalArithmetic(op, left, lf, right, rf), result.Value(), result.DataDecimals());
    }
    return;
  }
  // Integer division gives a float, not a truncated integer: 7 / 2 is 3.5.
  if (lf == Family::kFloat || rf == Family::kFloat || op == Op::eoDIV) {
    expr_value::StoreFloat(result, FloatArithmetic(op, ExtendedOf(left, lf), ExtendedOf(right, rf)));
    return;
  }
  // Two operands of at most 32 bits wrap around at 32 bits, even if the exact result would fit in
  // 64.
  const bool wide = left.DataType() == kDataTypeLargeInt || right.DataType() == kDataTypeLargeInt;
  expr_value::StoreInteger(result,
                           WrapIntegers(op, expr_value::IntegerOf(left), expr_value::IntegerOf(right), wide));
}

// Writes in the operand's format without looking at the result node's type, so the two must agree
// and the buffer must be large enough.
void NegateOrCopy(bool negate, const TZODAVEExprToken& operand, TZODAVEExprToken& result) {
  uint8_t* out = result.Value();
  switch (operand.DataType()) {
    case kDataTypeDate:
    case kDataTypeTime:
    case kDataTypeInteger: {
      // Negated as unsigned so that the smallest value wraps to itself instead of overflowing:
      // -2147483648 stays -2147483648.
      const auto v = static_cast<uint32_t>(expr_value::Load<int32_t>(operand));
      StoreFieldValue<uint32_t>(out, negate ? 0u - v : v);
      return;
    }
    case kDataTypeSmallInt:
    case kDataTypeWord: {
      // SmallInt and Word share the same 16 bits: a Word of 1 negated reads back as 65535, a
      // SmallInt of 1 as -1.
      const auto v = expr_value::Load<uint16_t>(operand);
      StoreFieldValue<uint16_t>(out, negate ? static_cast<uint16_t>(0u - v) : v);
      return;
    }
    case kDataTypeFloat:
    case kDataTypeTimeStamp: {
      const double v = expr_value::DoubleOf(operand);
      StoreFieldValue<double>(out, negate ? -v : v);
      return;
    }
    case kDataTypeLargeInt: {
      const auto v = static_cast<uint64_t>(expr_value::Load<int64_t>(operand));
      StoreFieldValue<uint64_t>(out, negate ? 0u - v : v);
      return;
    }
    case kDataTypeBcd: {
      // Plus and minus both go through the currency value, which holds four decimals, and write
      // with the operand's number of decimals.
      const rtl::Currency c = expr_value::CurrencyOf(operand);
      CurrencyToBcdBytes(negate ? -c : c, out, operand.DataDecimals());
      return;
    }
    default:
      return;
  }
}

// Codes that differ only in bit 7 are treated as the same operator: 0x85 is handled as 0x05.
Op WithoutTopBit(Op op) { return static_cast<Op>(static_cast<uint8_t>(op) & 0x7Fu); }

}  // namespace

void EvaluateUnaryOperator(TZODAVEExprOperator op, const TZODAVEExprToken& operand, TZODAVEExprToken& result) {
  switch (op) {
    case Op::eoNOT:
      // Reads only the stored value and not the null flag; zero gives true, anything else false.
      expr_value::StoreBoolean(result, expr_value::Load<uint16_t>(operand) == 0);
      return;
    case Op::eoMINUS:
    case Op::eoPLUS:
      // A null operand makes the result null and leaves the bytes in its buffer unchanged.
      if (operand.IsNull()) {
        result.SetIsNull(true);
        return;
      }
      result.SetIsNull(false);
      NegateOrCopy(op == Op::eoMINUS, operand, result);
      return;
    default:
      return;
  }
}

void EvaluateBinaryOperator(TZODAVEExprOperator op, const TZODAVEExprToken& left, const TZODAVEExprToken& right,
                            uint32_t locale, TZODAVEExprToken& result) {
  // The stripped code is passed on to the helpers, so they never see the top bit.
  const Op code = WithoutTopBit(op);
  switch (code) {
    case Op::eoEQ:
    case Op::eoNE:
    case Op::eoGT:
    case Op::eoLT:
    case Op::eoGE:
    case Op::eoLE:
      expr_value::StoreBoolean(result, EvaluateComparison(code, left, right, locale));
      return;
    // Both operands must already hold values here; stopping after the left one is done by the
    // evaluator, which then does not call this at all.
    case Op::eoAND:
      expr_value::StoreBoolean(result,
                               expr_value::Load<uint16_t>(left) != 0 && expr_value::Load<uint16_t>(right) != 0);
      return;
    case Op::eoOR:
      expr_value::StoreBoolean(result,
                               expr_value::Load<uint16_t>(left) != 0 || expr_value::Load<uint16_t>(right) != 0);
      return;
    case Op::eoADD:
    case Op::eoSUB:
    case Op::eoMUL:
    case Op::eoDIV:
    case Op::eoMOD:
      EvaluateArithmetic(code, left, right, result);
      return;
    default:
      return;
  }
}

// The right operand comes before the left in the parameter list; swapping them by mistake would
// compile and reverse the ordering operators. Both are read as text whatever their type, so the
// caller checks the left type first.
void EvaluateCompareOperator(TZODAVEExprOperator op, int16_t partial_length, bool case_insensitive, uint32_t locale,
                             TZODAVEExprToken& result, const TZODAVEExprToken& right, const TZODAVEExprToken& left) {
  bool value = false;
  // The null rule holds for every operator here, including the ordering ones, whereas
  // EvaluateComparison orders two texts without looking at their null flags.
  if (left.IsNull() || right.IsNull()) {
    value = NullRule(op, left.IsNull() && right.IsNull());
  } else {
    value = Decide(op, CompareTexts(locale, expr_value::TextOf(left), expr_value::TextOf(right), partial_length,
                                    case_insensitive));
  }
  expr_value::StoreBoolean(result, value);
}

}  // namespace orvelle::db
