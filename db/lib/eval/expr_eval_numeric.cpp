// The number functions of the evaluator: ABS, ROUND, TRUNCATE, MOD, the float functions, CEILING, FLOOR, PI, RAND
// and SIGN. Float results that are infinite or NaN raise rtl::EOverflowError, except for ACOS, ASIN, COT, EXP, LOG
// and LOG10, whose failures give NULL.
#include <cmath>
#include <numbers>
#include <random>

#include "db/lib/keys/bcd_routines.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/eval/expr_eval_internal.h"
#include "db/lib/eval/expr_evaluator.h"
#include "db/lib/eval/expr_operators.h"
#include "db/lib/eval/expr_value_access.h"
#include "db/lib/keys/rounding.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::db::expr_eval {
namespace {

using Op = TZODAVEExprOperator;

// 2^63: the first magnitude a 64-bit integer cannot hold.
constexpr double kTwoPow63 = 9223372036854775808.0;

// Reads an argument as a double whatever its numeric type. ABS, ROUND and TRUNCATE do not use it:
// they read integers and decimals in their own type, so those never pass through a double.
double FloatOf(const TZODAVEExprToken& token) { return ReadFloatValue(token.DataType(), token.Value()); }

// The single argument of a function evaluated; nullptr (and the node NULL) when it is missing or null.
const TZODAVEExprToken* NonNullArgument(TZODAVEExprToken& token, int32_t index, const Walk& walk) {
  const TZODAVEExprToken* argument = EvaluateArgument(token, index, walk);
  // A caller that gets nullptr only has to return, because the node already holds its NULL.
  if (argument == nullptr || argument->IsNull()) {
    expr_value::SetNullResult(token);
    return nullptr;
  }
  return argument;
}

void EvaluateAbs(TZODAVEExprToken& token, const Walk& walk) {
  const TZODAVEExprToken* x = NonNullArgument(token, 0, walk);
  if (x == nullptr) return;
  // The argument's type picks the branch, not the node's. A type without a case leaves the node's
  // value as it was.
  switch (x->DataType()) {
    case kDataTypeSmallInt:
    case kDataTypeInteger:
    case kDataTypeLargeInt: {
      // The smallest value stays itself (two's complement wraps), as negation does.
      const int64_t v = expr_value::IntegerOf(*x);
      // The negation is done unsigned because negating the smallest 64-bit value as a signed
      // number is undefined. For -5 the subtraction wraps around to 5.
      const auto magnitude = v < 0 ? 0u - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
      expr_value::StoreInteger(token, static_cast<int64_t>(magnitude));
      return;
    }
    case kDataTypeFloat: expr_value::StoreFloat(token, std::fabs(expr_value::DoubleOf(*x))); return;
    case kDataTypeBcd: {
      const rtl::Currency c = expr_value::CurrencyOf(*x);
      // The bytes go straight into the node's buffer, so it must already have room for a decimal.
      // The scale is the argument's own.
      CurrencyToBcdBytes(c.Units < 0 ? -c : c, token.Value(), x->DataDecimals());
      return;
    }
    // A Word is unsigned, so its value is its magnitude already.
    case kDataTypeWord: expr_value::StoreInteger(token, expr_value::IntegerOf(*x)); return;
    default: return;
  }
}

// ROUND and TRUNCATE: integers unchanged; floats at up to 20 places, decimals at up to 4 (the place count taken
// as an unsigned byte).
void EvaluateRounding(TZODAVEExprToken& token, const Walk& walk) {
  const TZODAVEExprToken* x = NonNullArgument(token, 0, walk);
  // The place count is evaluated even when the first argument is null; the node is NULL by then
  // and the count goes unused.
  const TZODAVEExprToken* places_argument = EvaluateArgument(token, 1, walk);
  if (x == nullptr) return;
  // A missing or null place count means 0, which makes ROUND(x) the same as ROUND(x, 0).
  const int32_t places_value = places_argument == nullptr || places_argument->IsNull()
                                   ? 0
                                   : ReadIntegerValue(places_argument->DataType(), places_argument->Value());
  // Only the low byte survives: 256 becomes 0 and -1 becomes 255, so the rounding routines never
  // receive a negative count.
  const auto places = static_cast<uint8_t>(places_value);
  const bool round = token.TokenOperator() == Op::eoROUND;
  switch (x->DataType()) {
    case kDataTypeFloat: {
      const double v = expr_value::DoubleOf(*x);
      expr_value::StoreFloat(token, round ? RoundFloat(places, v) : TruncateFloat(places, v));
      return;
    }
    case kDataTypeBcd: {
      const rtl::Currency c = expr_value::CurrencyOf(*x);
      // ROUND writes at the scale declared for the node, TRUNCATE at the scale of its argument.
      // CurrencyToBcdBytes gets a bare pointer, so this number is all that tells it which scale to
      // write.
      const uint8_t decimals = round ? token.DataDecimals() : x->DataDecimals();
      CurrencyToBcdBytes(round ? RoundCurrency(places, c) : TruncateCurrency(places, c), token.Value(), decimals);
      return;
    }
    default:
      expr_value::StoreInteger(token, expr_value::IntegerOf(*x));
      return;
  }
}

void EvaluateMod(TZODAVEExprToken& token, const Walk& walk) {
  const TZODAVEExprToken* a = EvaluateArgument(token, 0, walk);
  const TZODAVEExprToken* b = EvaluateArgument(token, 1, walk);
  // The work is left to the binary operator, which writes straight into this node. Only empty
  // slots are stopped here; null operands are handed on.
  if (a != nullptr && b != nullptr) EvaluateBinaryOperator(Op::eoMOD, *a, *b, walk.locale, token);
}

// The functions whose arithmetic failure (an infinite or NaN result) gives NULL.
bool NullOnFailure(Op op) {
  // ACOS(2) is NaN and LOG(0) is minus infinity, and both become NULL. SQRT(-1) is NaN too, but
  // SQRT is not listed, so its result goes on to StoreFloat and raises.
  return op == Op::eoACOS || op == Op::eoASIN || op == Op::eoCOT || op == Op::eoEXP || op == Op::eoLOG ||
         op == Op::eoLOG10;
}

// Angles are in radians except for the argument of RADIANS and the result of DEGREES, and LOG is
// the natural logarithm. No domain is checked here: a bad argument shows up as an infinite or NaN
// result, which the caller sorts out.
double FloatFunction(Op op, double x) {
  switch (op) {
    case Op::eoACOS: return std::acos(x);
    case Op::eoASIN: return std::asin(x);
    case Op::eoATAN: return std::atan(x);
    case Op::eoCOS: return std::cos(x);
    case Op::eoCOT: return 1.0 / std::tan(x);
    case Op::eoDEGREES: return x * 180.0 / std::numbers::pi;
    case Op::eoEXP: return std::exp(x);
    case Op::eoLOG: return std::log(x);
    case Op::eoLOG10: return std::log10(x);
    case Op::eoRADIANS: return x * std::numbers::pi / 180.0;
    case Op::eoSIN: return std::sin(x);
    case Op::eoSQRT: return std::sqrt(x);
    case Op::eoTAN: return std::tan(x);
    // Each operator the dispatch sends here has a case above. A new one without a case would hand
    // back its argument unchanged.
    default: return x;
  }
}

void EvaluateFloatFunction(TZODAVEExprToken& token, const Walk& walk) {
  const TZODAVEExprToken* x = NonNullArgument(token, 0, walk);
  if (x == nullptr) return;
  const double value = FloatFunction(token.TokenOperator(), FloatOf(*x));
  // The test looks at the result, not the argument, so it also covers overflow: EXP(1000) is
  // infinite and gives NULL.
  if (!std::isfinite(value) && NullOnFailure(token.TokenOperator())) {
    expr_value::SetNullResult(token);
    return;
  }
  expr_value::StoreFloat(token, value);
}

void EvaluateTwoArgumentFunction(TZODAVEExprToken& token, const Walk& walk) {
  const TZODAVEExprToken* a = EvaluateArgument(token, 0, walk);
  const TZODAVEExprToken* b = EvaluateArgument(token, 1, walk);
  // Both arguments are evaluated before either is tested, and one null is enough to make the
  // result NULL.
  if (a == nullptr || b == nullptr || a->IsNull() || b->IsNull()) {
    expr_value::SetNullResult(token);
    return;
  }
  // ATAN2(y, x) and POWER(base, exponent).
  const double first = FloatOf(*a);
  const double second = FloatOf(*b);
  // Neither function is in NullOnFailure, so a result such as POWER(0, -1), which is infinite,
  // raises instead of giving NULL.
  expr_value::StoreFloat(token, token.TokenOperator() == Op::eoATAN2 ? std::atan2(first, second)
                                                                     : std::pow(first, second));
}

// CEILING and FLOOR in 64 bits: NaN and values beyond the 64-bit range raise.
void EvaluateCeilingFloor(TZODAVEExprToken& token, const Walk& walk) {
  const TZODAVEExprToken* x = NonNullArgument(token, 0, walk);
  if (x == nullptr) return;
  const double v = FloatOf(*x);
  // The two differ in direction, not in distance from zero: for -1.5 CEILING gives -1 and FLOOR
  // gives -2.
  const double r = token.TokenOperator() == Op::eoCEILING ? std::ceil(v) : std::floor(v);
  // Both tests must come before the cast, which is undefined for NaN and for values out of range.
  // NaN needs its own test because it passes the range comparison unnoticed, while infinities are
  // caught by that comparison.
  if (std::isnan(r)) rtl::RaiseInvalidFloatOperation();
  if (r >= kTwoPow63 || r < -kTwoPow63) rtl::RaiseFloatOverflow();
  expr_value::StoreInteger(token, static_cast<int64_t>(r));
}

std::mt19937_64& RandomEngine() {
  // Each thread seeds its own engine on first use, so drawing a number needs no lock.
  thread_local std::mt19937_64 engine{std::random_device{}()};
  return engine;
}

void EvaluateRand(TZODAVEExprToken& token, const Walk& walk) {
  const TZODAVEExprToken* range = EvaluateArgument(token, 0, walk);
  // Without a range, or with a null one, the result is a fraction from 0 up to but not including
  // 1. This is a case where a null argument does not give NULL.
  if (range == nullptr || range->IsNull()) {
    expr_value::StoreFloat(token, std::uniform_real_distribution<double>(0.0, 1.0)(RandomEngine()));
    return;
  }
  const int64_t n = expr_value::IntegerOf(*range);
  // RAND(6) gives a whole number from 0 to 5. The test for n <= 0 is required, since the
  // distribution needs a lower bound no greater than its upper one and n = 0 would ask for 0 to
  // -1.
  const int64_t value = n <= 0 ? 0 : std::uniform_int_distribution<int64_t>(0, n - 1)(RandomEngine());
  // The whole number is stored as a float too, so both forms of RAND leave the same kind of value.
  expr_value::StoreFloat(token, static_cast<long double>(value));
}

void EvaluateSign(TZODAVEExprToken& token, const Walk& walk) {
  const TZODAVEExprToken* x = NonNullArgument(token, 0, walk);
  if (x == nullptr) return;
  const double v = FloatOf(*x);
  // Negative zero is neither below nor above 0, so it gives 0.
  expr_value::StoreInteger(token, v < 0 ? -1 : (v > 0 ? 1 : 0));
}

}  // namespace

// A float function added to the long case list also needs a case in FloatFunction, and an entry in
// NullOnFailure if its failures are to give NULL. The result true means only that the operator
// belongs to this group; the node may still be NULL.
bool EvaluateNumberFunction(TZODAVEExprToken& token, const Walk& walk) {
  switch (token.TokenOperator()) {
    case Op::eoABS: EvaluateAbs(token, walk); return true;
    case Op::eoROUND:
    case Op::eoTRUNCATE:
      EvaluateRounding(token, walk);
      return true;
    case Op::eoMOD: EvaluateMod(token, walk); return true;
    case Op::eoACOS:
    case Op::eoASIN:
    case Op::eoATAN:
    case Op::eoCOS:
    case Op::eoCOT:
    case Op::eoDEGREES:
    case Op::eoEXP:
    case Op::eoLOG:
    case Op::eoLOG10:
    case Op::eoRADIANS:
    case Op::eoSIN:
    case Op::eoSQRT:
    case Op::eoTAN:
      EvaluateFloatFunction(token, walk);
      return true;
    case Op::eoATAN2:
    case Op::eoPOWER:
      EvaluateTwoArgumentFunction(token, walk);
      return true;
    case Op::eoCEILING:
    case Op::eoFLOOR:
      EvaluateCeilingFloor(token, walk);
      return true;
    case Op::eoPI: expr_value::StoreFloat(token, std::numbers::pi); return true;
    case Op::eoRAND: EvaluateRand(token, walk); return true;
    case Op::eoSIGN: EvaluateSign(token, walk); return true;
    default: return false;
  }
}

}  // namespace orvelle::db::expr_eval
