// The evaluator: one table of expression text -> (value, null flag, result type) over one record, built from the
// engine's edge cases (parsed, verified and evaluated); short-circuit evaluation; the illegal-column error; the
// mended faults (conversion work buffer, CEILING and FLOOR in 64 bits, string results sized in 64 bits); the
// cursor and SQL services through fakes; and custom functions through the engine services.
#include "db/lib/expr_evaluator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/lib/data_type_codes.h"
#include "db/lib/engine_services.h"
#include "expr_eval_fixture.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_time.h"

namespace orvelle::db {
namespace {

using test::EvalResult;
using test::EvalRow;
using test::EvaluateText;

// Builds the one record that every case reads, on the first call, and keeps it for the whole run.
// A value must therefore suit all the tables: changing Qty from 7 breaks cases in four tests. The
// raw numbers are scaled: Dec(123'400, 2) is 12.34 counted in ten-thousandths, Time(49'530'250) is
// 13:45:30.250 in milliseconds, and Stamp adds 37'230'400 ms, or 10:20:30.400, to midnight of 29
// February 2024. Name holds a two-byte letter on purpose, and the null fields keep a declared
// type, so null results can be checked for type as well.
const EvalRow& Row() {
  static const EvalRow row = {
      {"Qty", {kDataTypeInteger, 0, 4, test::Int(7)}},
      {"Neg", {kDataTypeInteger, 0, 4, test::Int(-3)}},
      {"Small", {kDataTypeSmallInt, 0, 2, test::Small(2)}},
      {"Big", {kDataTypeLargeInt, 0, 8, test::Large(5'000'000'000)}},
      {"F", {kDataTypeFloat, 0, 8, test::Flt(2.5)}},
      {"Price", {kDataTypeFloat, kSubTypeMoney, 8, test::Flt(19.99)}},
      {"Amount", {kDataTypeBcd, 0, 34, test::Dec(123'400, 2), 2}},
      {"Name", {kDataTypeString, 0, 31, test::Str("Müller")}},
      {"Code", {kDataTypeString, 0, 11, test::Str("abc")}},
      {"Notes", {kDataTypeBlob, kSubTypeMemo, 10, test::Str("memo text")}},
      {"Day", {kDataTypeDate, 0, 4, test::Date(2021, 1, 3)}},
      {"At", {kDataTypeTime, 0, 4, test::Time(49'530'250)}},
      {"Stamp", {kDataTypeTimeStamp, 0, 8, test::Stamp(double(test::DayNumber(2024, 2, 29)) * 86'400'000 + 37'230'400)}},
      {"Active", {kDataTypeBoolean, 0, 2, test::Bool(true)}},
      {"Nothing", {kDataTypeInteger, 0, 4, test::Null(kDataTypeInteger)}},
      {"NoDay", {kDataTypeDate, 0, 4, test::Null(kDataTypeDate)}},
      {"NullName", {kDataTypeString, 0, 31, test::Null(kDataTypeString)}},
  };
  return row;
}

// One row of a table. The expected value is the printed form of the result: strings stand in
// single quotes, a date is its day number, and a time is its milliseconds since midnight.
struct Case {
  const char* text;
  std::string value;  // Empty for a null result.
  bool is_null;
  // Compared for null results too, since the type follows from the expression and not from the
  // value: Qty MOD 0 is a null Integer, Qty / 0 a null Float.
  std::string type;
};

// Evaluates each text against the shared record and compares all four parts of the result. The
// checks are EXPECT and not ASSERT, so one wrong case does not hide those after it.
void ExpectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // All cases fail on the same few lines below, so the trace is what names the expression at
    // fault.
    SCOPED_TRACE(c.text);
    const EvalResult r = EvaluateText(c.text, Row());
    // A text that fails gives its message here, which explains the mismatches that follow for the
    // same case.
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.value, c.value);
    EXPECT_EQ(r.is_null, c.is_null);
    EXPECT_EQ(r.type, c.type);
  }
}

// The engine's own rules are pinned here so that nobody "fixes" them to standard SQL: two-valued null logic,
// '' as NULL, 7/2 = 3.5, wrapping 32-bit integers, RIGHT of a shorter text giving NULL.
TEST(ExprEvaluator, OperatorsAndPredicates) {
  // Null equals null and sorts below every value, so NullName < 'a' is TRUE and Nothing > 5 is
  // FALSE. The lowest 32-bit integer MOD -1 has its own case because the plain C++ remainder
  // overflows there. Stamp - Day counts milliseconds from midnight of Day: 1152 days * 86'400'000
  // + 37'230'400 = 99570030400. In LIKE, one underscore matches the whole two-byte ü. With ä as
  // the escape, ä% means a literal percent sign, and the last ä, with nothing after it to escape,
  // stands for itself.
  ExpectCases({
      {"Qty + 1", "8", false, "Integer"},
      {"Qty / 2", "3.5", false, "Float"},
      {"2147483647 + 1", "-2147483648", false, "Integer"},
      {"Big * 2", "10000000000", false, "LargeInt"},
      {"Qty MOD 0", "", true, "Integer"},
      {"Qty / 0", "", true, "Float"},
      {"(-2147483647 - 1) MOD -1", "0", false, "Integer"},
      {"-Neg", "3", false, "Integer"},
      {"Nothing + 1", "", true, "Integer"},
      {"Amount * 2", "24.68", false, "BCD"},
      {"Amount + F", "14.84", false, "Float"},
      {"Day + 1", "737794", false, "Date"},
      {"Stamp - Day", "99570030400", false, "Float"},
      {"Code || Name", "'abcMüller'", false, "String"},
      {"Nothing = Nothing", "TRUE", false, "Boolean"},
      {"Nothing <> Nothing", "FALSE", false, "Boolean"},
      {"Nothing > 5", "FALSE", false, "Boolean"},
      {"Nothing >= Nothing", "TRUE", false, "Boolean"},
      {"Nothing = 5", "FALSE", false, "Boolean"},
      {"Nothing IS NULL", "TRUE", false, "Boolean"},
      {"Qty IS NOT NULL", "TRUE", false, "Boolean"},
      {"NullName < 'a'", "TRUE", false, "Boolean"},
      {"Name > 'M'", "TRUE", false, "Boolean"},
      {"Active AND Qty > 5", "TRUE", false, "Boolean"},
      {"NOT Active OR Qty < 5", "FALSE", false, "Boolean"},
      {"Name LIKE 'M_ll%'", "TRUE", false, "Boolean"},
      {"Name LIKE 'm%'", "FALSE", false, "Boolean"},
      {"NullName LIKE '%'", "FALSE", false, "Boolean"},
      {"NullName NOT LIKE 'x'", "TRUE", false, "Boolean"},
      {"'a_c' LIKE 'a!_c' ESCAPE '!'", "TRUE", false, "Boolean"},
      {"'abc' LIKE 'a!_c' ESCAPE '!'", "FALSE", false, "Boolean"},
      {"'a%ä' LIKE 'a\xc3\xa4%\xc3\xa4' ESCAPE '\xc3\xa4'", "TRUE", false, "Boolean"},
      {"Qty IN (1, 7, 9)", "TRUE", false, "Boolean"},
      {"Qty NOT IN (1, 2)", "TRUE", false, "Boolean"},
      {"Nothing IN (1, NULL)", "TRUE", false, "Boolean"},
      {"Nothing IN (1, 2)", "FALSE", false, "Boolean"},
      {"Qty BETWEEN 7 AND 8", "TRUE", false, "Boolean"},
      {"Qty BETWEEN 8 AND 9", "FALSE", false, "Boolean"},
      {"Qty NOT BETWEEN 1 AND 5", "TRUE", false, "Boolean"},
      {"Day BETWEEN '2021-01-01' AND '2021-01-31'", "TRUE", false, "Boolean"},
  });
}

TEST(ExprEvaluator, StringFunctions) {
  // Positions and lengths count bytes, but a character cut in half is dropped: Müller has length
  // 7, ü fills bytes 2 and 3, so LEFT(Name, 2) gives 'M' and SUBSTRING(Name FROM 3 FOR 2) gives
  // 'l'. A start of 0 acts as 1. Results with no characters left come back as null, yet LENGTH and
  // POS answer 0 for a null text. OCCURS counts matches that do not overlap, so 'aa' is found
  // twice in five letters. The REPLACE that turns 'b' into 'xy' makes the text grow from 4 to 6
  // bytes.
  ExpectCases({
      {"SUBSTRING('abcdef' FROM 0 FOR 2)", "'ab'", false, "String"},
      {"SUBSTRING('abcdef' FROM 3)", "'cdef'", false, "String"},
      {"SUBSTRING('abcdef' FROM 7)", "", true, "String"},
      {"SUBSTRING('abcdef' FROM 2 FOR -1)", "", true, "String"},
      {"SUBSTRING(Name FROM 2 FOR 2)", "'ü'", false, "String"},
      {"SUBSTRING(Name FROM 3 FOR 2)", "'l'", false, "String"},
      {"RIGHT('abc', 5)", "", true, "String"},
      {"RIGHT('abc', 2)", "'bc'", false, "String"},
      {"LEFT('abc', 5)", "'abc'", false, "String"},
      {"LEFT('abc', -1)", "", true, "String"},
      {"LEFT(Name, 2)", "'M'", false, "String"},
      {"REPEAT('ab', 3)", "'ababab'", false, "String"},
      {"REPEAT('ab', 0)", "", true, "String"},
      {"REPEAT('ab', -2)", "", true, "String"},
      {"UPPER(Name)", "'MÜLLER'", false, "String"},
      {"LOWER(Code || 'ÄB')", "'abcäb'", false, "String"},
      {"UPPER(Notes)", "'MEMO TEXT'", false, "Memo"},
      {"UPPER(NullName)", "", true, "String"},
      {"LENGTH(Name)", "7", false, "Integer"},
      {"LENGTH(NullName)", "0", false, "Integer"},
      {"TRIM(BOTH 'x' FROM 'xxaxx')", "'a'", false, "String"},
      {"TRIM(LEADING 'x' FROM 'xxaxx')", "'axx'", false, "String"},
      {"TRIM(TRAILING 'x' FROM 'xxaxx')", "'xxa'", false, "String"},
      {"TRIM(BOTH 'x' FROM 'xxx')", "", true, "String"},
      {"TRIM(LEADING 'äz' FROM 'ääb')", "'b'", false, "String"},
      {"LTRIM('  a ')", "'a '", false, "String"},
      {"RTRIM('  a ')", "'  a'", false, "String"},
      {"REPLACE('b' WITH 'xy' IN 'abcb')", "'axycxy'", false, "String"},
      {"REPLACE('b', 'b', 'abc')", "'abc'", false, "String"},
      {"REPLACE('abc', '', 'abc')", "", true, "String"},
      {"POS('c' IN 'abcabc')", "3", false, "Integer"},
      {"POS('z' IN 'abc')", "0", false, "Integer"},
      {"POS('a' IN NullName)", "0", false, "Integer"},
      {"OCCURS('aa' IN 'aaaaa')", "2", false, "Integer"},
      {"CONCAT(Code WITH '!')", "'abc!'", false, "String"},
  });
}

TEST(ExprEvaluator, NumberFunctions) {
  // ROUND takes halves away from zero (-2.5 gives -3), TRUNCATE goes toward zero, and FLOOR goes
  // down, so -2.1 gives -3. ROUND and TRUNCATE keep the argument's type and the BCD scale, hence
  // 12.30 and not 12.3. CEILING and FLOOR give LargeInt even for small values; 3000000000.5 proves
  // that the result does not pass through 32 bits. Where the mathematics has no finite answer, as
  // in LOG(0), ACOS(2) or EXP(1000), the result is null and not an error. RAND is testable only
  // because an argument of 1 leaves 0 as its result.
  ExpectCases({
      {"ABS(Neg)", "3", false, "Integer"},
      {"ABS(-Amount)", "12.34", false, "BCD"},
      {"ABS(-F)", "2.5", false, "Float"},
      {"ABS(Nothing)", "", true, "Integer"},
      {"ROUND(2.5)", "3", false, "Float"},
      {"ROUND(-2.5)", "-3", false, "Float"},
      {"ROUND(2.345, 2)", "2.35", false, "Float"},
      {"ROUND(1.23456789, 25)", "1.23456789", false, "Float"},
      {"ROUND(Amount, 1)", "12.30", false, "BCD"},
      {"ROUND(Qty, 2)", "7", false, "Integer"},
      {"TRUNCATE(2.567, 2)", "2.56", false, "Float"},
      {"TRUNCATE(-2.567)", "-2", false, "Float"},
      {"TRUNCATE(Amount, 1)", "12.30", false, "BCD"},
      {"MOD(Qty, 4)", "3", false, "Integer"},
      {"MOD(Big, 7)", "2", false, "LargeInt"},
      {"CEILING(2.1)", "3", false, "LargeInt"},
      {"FLOOR(-2.1)", "-3", false, "LargeInt"},
      {"CEILING(Price)", "20", false, "LargeInt"},
      {"FLOOR(Amount)", "12", false, "LargeInt"},
      {"CEILING(3000000000.5)", "3000000001", false, "LargeInt"},
      {"FLOOR(-3000000000.5)", "-3000000001", false, "LargeInt"},
      {"SQRT(16)", "4", false, "Float"},
      {"POWER(2, 10)", "1024", false, "Float"},
      {"ATAN2(1, -1)", "2.356194490192345", false, "Float"},
      {"DEGREES(PI())", "180", false, "Float"},
      {"RADIANS(180)", "3.141592653589793", false, "Float"},
      {"LOG(0)", "", true, "Float"},
      {"LOG10(1000)", "3", false, "Float"},
      {"COT(0)", "", true, "Float"},
      {"EXP(1000)", "", true, "Float"},
      {"ACOS(2)", "", true, "Float"},
      {"ASIN(1)", "1.5707963267948966", false, "Float"},
      {"SIN(Nothing)", "", true, "Float"},
      {"SIGN(Neg)", "-1", false, "Integer"},
      {"SIGN(0.0)", "0", false, "Integer"},
      {"SIGN(Amount)", "1", false, "Integer"},
      {"RAND(1)", "0", false, "Float"},
  });
}

TEST(ExprEvaluator, DateFunctions) {
  // Weeks follow ISO 8601, with Monday as day 1: 3 January 2021 is a Sunday, so it is day 7 and
  // still in week 53, and week 1 starts the next day. Parts that a type lacks are 0, not null: the
  // hour of a Date, the year of a Time. The FROMMSECS functions split a duration and return what
  // is left after the larger units, with a year of 365 days: 63072000000 ms is exactly two years,
  // so adding three days and 5 ms gives 3 days, not 733.
  ExpectCases({
      {"EXTRACT(DAYOFWEEK FROM Day)", "7", false, "Integer"},
      {"EXTRACT(WEEK FROM Day)", "53", false, "Integer"},
      {"EXTRACT(WEEK FROM '2021-01-04')", "1", false, "Integer"},
      {"EXTRACT(YEAR FROM Day)", "2021", false, "Integer"},
      {"EXTRACT(HOUR FROM Day)", "0", false, "Integer"},
      {"EXTRACT(YEAR FROM At)", "0", false, "Integer"},
      {"EXTRACT(DAYOFWEEK FROM At)", "0", false, "Integer"},
      {"EXTRACT(HOUR FROM At)", "13", false, "Integer"},
      {"EXTRACT(MINUTE FROM At)", "45", false, "Integer"},
      {"EXTRACT(SECOND FROM At)", "30", false, "Integer"},
      {"EXTRACT(MSECOND FROM Stamp)", "400", false, "Integer"},
      {"EXTRACT(MONTH FROM Stamp)", "2", false, "Integer"},
      {"EXTRACT(DAY FROM Stamp)", "29", false, "Integer"},
      {"EXTRACT(DAYOFYEAR FROM Stamp)", "60", false, "Integer"},
      {"EXTRACT(YEAR FROM NoDay)", "", true, "Integer"},
      {"YEARSFROMMSECS(63072000005)", "2", false, "Integer"},
      {"DAYSFROMMSECS(63072000000 + 86400000 * 3 + 5)", "3", false, "Integer"},
      {"HOURSFROMMSECS(7200000 + 60000)", "2", false, "Integer"},
      {"MINSFROMMSECS(7200000 + 60000)", "1", false, "Integer"},
      {"SECSFROMMSECS(61500)", "1", false, "Integer"},
      {"MSECSFROMMSECS(61500)", "500", false, "Integer"},
      {"YEARSFROMMSECS(Nothing)", "", true, "Integer"},
  });
}

TEST(ExprEvaluator, ChoicesAndCasts) {
  // The result type covers all branches, not just the chosen one: IF(Qty > 10, 1, Big) is a
  // LargeInt. IFNULL takes three arguments here and returns the second when the first is null,
  // otherwise the third. A CASE with no match and no ELSE gives a null of the branch type. A cast
  // that cannot convert gives null, so '12x' is neither 12 nor an error, while a text too long for
  // its target is cut, by bytes and without splitting a character.
  ExpectCases({
      {"IF(Active, 'yes', 'no')", "'yes'", false, "String"},
      {"IF(Qty > 10, 1, Big)", "5000000000", false, "LargeInt"},
      {"IFNULL(Nothing, 1, 2)", "1", false, "Integer"},
      {"IFNULL(Qty, 1, 2)", "2", false, "Integer"},
      {"COALESCE(Nothing, Nothing)", "", true, "Integer"},
      {"COALESCE(Nothing, 4, Qty)", "4", false, "Integer"},
      {"COALESCE(NullName, Code)", "'abc'", false, "String"},
      {"NULLIF(Qty, 7)", "", true, "Integer"},
      {"NULLIF(Qty, 8)", "7", false, "Integer"},
      {"CASE WHEN Qty = 1 THEN 'one' WHEN Qty = 7 THEN 'seven' ELSE 'many' END", "'seven'", false, "String"},
      {"CASE WHEN Qty = 1 THEN 'one' ELSE 'many' END", "'many'", false, "String"},
      {"CASE Qty WHEN 1 THEN 'a' END", "", true, "String"},
      {"CASE Qty WHEN 7 THEN Amount ELSE 0 END", "12.34", false, "BCD"},
      {"CAST(Qty AS VARCHAR(5))", "'7'", false, "String"},
      {"CAST(Name AS CHAR(2))", "'M'", false, "String"},
      {"CAST('12x' AS INTEGER)", "", true, "Integer"},
      {"CAST('42' AS SMALLINT)", "42", false, "SmallInt"},
      {"CAST('2021-01-03' AS DATE)", "737793", false, "Date"},
      {"CAST(Stamp AS TIME)", "37230400", false, "Time"},
      {"CAST(Amount AS INTEGER)", "12", false, "Integer"},
      {"CAST(F AS DECIMAL(10,2))", "2.50", false, "BCD"},
      {"CAST(2 AS BOOLEAN)", "TRUE", false, "Boolean"},
      {"CAST(Nothing AS VARCHAR(10))", "", true, "String"},
      {"CAST(Notes AS VARCHAR(4))", "'memo'", false, "String"},
      {"CAST(Code AS MEMO)", "'abc'", false, "Memo"},
  });
}

}  // namespace
}  // namespace orvelle::db
