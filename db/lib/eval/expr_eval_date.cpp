// The date and time functions of the evaluator: EXTRACT, YEARSFROMMSECS ... MSECSFROMMSECS and CURRENT_DATE,
// CURRENT_TIME and CURRENT_TIMESTAMP (from the process clock, which tests can fix).
#include <cmath>
#include <cstdint>

#include "db/lib/base/data_type_codes.h"
#include "db/lib/keys/date_routines.h"
#include "db/lib/eval/expr_eval_internal.h"
#include "db/lib/eval/expr_evaluator.h"
#include "db/lib/eval/expr_value_access.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::db {
namespace {

using Op = TZODAVEExprOperator;

constexpr int64_t kMSecsPerDay = rtl::kMSecsPerDay;
// The day number of 9999-12-31, the last day of the calendar.
constexpr int64_t kLastDayNumber = 3'652'059;
// Magnitudes from here on do not fit a 64-bit integer.
constexpr long double kTwoPow63 = 9223372036854775808.0L;

// A float truncated to a 64-bit integer: NaN raises the invalid-operation error, a value beyond 64 bits the
// overflow error.
int64_t CheckedTruncate(long double value) {
  // NaN has to be caught first: it fails both range comparisons below and would reach the cast,
  // whose result is undefined for it.
  if (std::isnan(value)) rtl::RaiseInvalidFloatOperation();
  const long double whole = std::trunc(value);
  // The bounds are not symmetric, as -2^63 still fits a 64-bit integer and 2^63 does not.
  if (whole >= kTwoPow63 || whole < -kTwoPow63) rtl::RaiseFloatOverflow();
  return static_cast<int64_t>(whole);
}

// A value decoded into a day number (0: no date) and milliseconds of the day.
struct DayAndTime {
  int64_t day = 0;
  int64_t msecs = 0;
};

// A date has no time and a time has no date, so the half a type lacks is 0. Asking a date for its
// hour or a time for its year therefore gives 0, not NULL, and a source of any other type gives 0
// for every part.
DayAndTime Decode(const TZODAVEExprToken& source) {
  switch (source.DataType()) {
    case kDataTypeDate: return {expr_value::Load<int32_t>(source), 0};
    case kDataTypeTime: return {0, expr_value::Load<int32_t>(source)};
    case kDataTypeTimeStamp: {
      // Rounding to a whole millisecond comes before the truncation, so a stored 999.7 counts as
      // 1000 and not as 999.
      const int64_t msecs = CheckedTruncate(std::nearbyint(static_cast<long double>(expr_value::DoubleOf(source))));
      int64_t day = msecs / kMSecsPerDay;
      // Division truncates toward zero, so a negative timestamp with a remainder must step back
      // one day to keep the time of day from going negative. For -1 the quotient 0 becomes day -1,
      // and the time is -1 + 86,400,000 = 86,399,999, the last millisecond of that day.
      if (msecs % kMSecsPerDay < 0) --day;
      return {day, msecs - day * kMSecsPerDay};
    }
    default: return {};
  }
}

int64_t DatePart(Op op, int64_t day) {
  // This must stay ahead of the cast to 32 bits: a timestamp can yield a day number far outside
  // that range. Day 0, the mark of a missing date, ends here as well.
  if (day < 1 || day > kLastDayNumber) return 0;
  const auto day_number = static_cast<int32_t>(day);
  int year = 0;
  int month = 0;
  int day_of_month = 0;
  rtl::DayNumberToYmd(day_number, year, month, day_of_month);
  const rtl::TDateTime date = rtl::DayNumberToDate(day_number);
  switch (op) {
    case Op::eoEXTRACTYEAR: return year;
    case Op::eoEXTRACTMONTH: return month;
    case Op::eoEXTRACTDAY: return day_of_month;
    case Op::eoEXTRACTWEEK: return IsoWeekOfYear(date);
    case Op::eoEXTRACTDAYOFWEEK: return IsoDayOfWeek(date);
    case Op::eoEXTRACTDAYOFYEAR: return DayOfYear(date);
    default: return 0;
  }
}

// Splits the milliseconds of a day by division and remainder. 45,296,789 gives hour 12, minute 754
// % 60 = 34, second 45,296 % 60 = 56 and millisecond 789.
int64_t TimePart(Op op, int64_t msecs) {
  switch (op) {
    case Op::eoEXTRACTHOUR: return msecs / 3'600'000;
    case Op::eoEXTRACTMINUTE: return msecs / 60'000 % 60;
    case Op::eoEXTRACTSECOND: return msecs / 1'000 % 60;
    case Op::eoEXTRACTMSECOND: return msecs % 1'000;
    default: return 0;
  }
}

// Decides which half of the decoded value EvaluateExtract uses. It must list the same operators as
// TimePart, since one named in only one of the two would give 0.
bool IsTimePart(Op op) {
  return op == Op::eoEXTRACTHOUR || op == Op::eoEXTRACTMINUTE || op == Op::eoEXTRACTSECOND ||
         op == Op::eoEXTRACTMSECOND;
}

int64_t MSecsPart(Op op, int64_t msecs) {
  switch (op) {
    case Op::eoMSECSYEARS: return YearsFromMSecs(msecs);
    case Op::eoMSECSDAYS: return DaysFromMSecs(msecs);
    case Op::eoMSECSHOURS: return HoursFromMSecs(msecs);
    case Op::eoMSECSMINS: return MinsFromMSecs(msecs);
    case Op::eoMSECSSECS: return SecsFromMSecs(msecs);
    // MSECSMSECS arrives here, and so would any operator added to the dispatch without a case of
    // its own.
    default: return MSecsFromMSecs(msecs);
  }
}

void EvaluateMSecsFunction(TZODAVEExprToken& token, const expr_eval::Walk& walk) {
  const TZODAVEExprToken* x = expr_eval::EvaluateArgument(token, 0, walk);
  if (x == nullptr || x->IsNull()) {
    expr_value::SetNullResult(token);
    return;
  }
  // The argument may be a fraction and is cut toward zero, so 1999.9 counts as 1999 milliseconds.
  const int64_t msecs = CheckedTruncate(ReadFloatValue(x->DataType(), x->Value()));
  expr_value::StoreInteger(token, MSecsPart(token.TokenOperator(), msecs));
}

// The clock's reading as a day number and milliseconds of the day.
DayAndTime Now() {
  // One reading serves both halves; two readings around midnight could pair the old day with the
  // new time.
  const rtl::TDateTime now = rtl::Now();
  return {rtl::DateToDayNumber(now), rtl::TimeToMilliseconds(now)};
}

}  // namespace

void EvaluateExtract(const TZODAVEExprToken& source_token, TZODAVEExprToken& extract_token) {
  if (source_token.IsNull()) {
    expr_value::SetNullResult(extract_token);
    return;
  }
  const Op op = extract_token.TokenOperator();
  const DayAndTime value = Decode(source_token);
  // Callers outside the dispatch can pass a node whose null flag is still set, so it is cleared
  // here.
  extract_token.SetIsNull(false);
  expr_value::StoreInteger(extract_token, IsTimePart(op) ? TimePart(op, value.msecs) : DatePart(op, value.day));
}

namespace expr_eval {

bool EvaluateDateFunction(TZODAVEExprToken& token, const Walk& walk) {
  switch (token.TokenOperator()) {
    case Op::eoEXTRACTYEAR:
    case Op::eoEXTRACTMONTH:
    case Op::eoEXTRACTWEEK:
    case Op::eoEXTRACTDAY:
    case Op::eoEXTRACTDAYOFWEEK:
    case Op::eoEXTRACTDAYOFYEAR:
    case Op::eoEXTRACTHOUR:
    case Op::eoEXTRACTMINUTE:
    case Op::eoEXTRACTSECOND:
    case Op::eoEXTRACTMSECOND: {
      const TZODAVEExprToken* source = EvaluateArgument(token, 0, walk);
      if (source != nullptr) EvaluateExtract(*source, token);
      return true;
    }
    case Op::eoMSECSYEARS:
    case Op::eoMSECSDAYS:
    case Op::eoMSECSHOURS:
    case Op::eoMSECSMINS:
    case Op::eoMSECSSECS:
    case Op::eoMSECSMSECS:
      EvaluateMSecsFunction(token, walk);
      return true;
    case Op::eoCURDATE: expr_value::StoreInteger(token, Now().day); return true;
    case Op::eoCURTIME: expr_value::StoreInteger(token, Now().msecs); return true;
    case Op::eoCURTIMESTAMP: {
      const DayAndTime now = Now();
      // The inverse of the split in Decode: day 2 with 1,000 ms is stored as 172,801,000.
      expr_value::StoreFloat(token, static_cast<long double>(now.day * kMSecsPerDay + now.msecs));
      return true;
    }
    default: return false;
  }
}

}  // namespace expr_eval
}  // namespace orvelle::db
