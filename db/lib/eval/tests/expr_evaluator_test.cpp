// The evaluator: one table of expression text -> (value, null flag, result type) over one record, built from the
// engine's edge cases (parsed, verified and evaluated); short-circuit evaluation; the illegal-column error; the
// mended faults (conversion work buffer, CEILING and FLOOR in 64 bits, string results sized in 64 bits); the
// cursor and SQL services through fakes; and custom functions through the engine services.
#include "db/lib/eval/expr_evaluator.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "db/lib/keys/bcd_routines.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/engine_services.h"
#include "db/lib/eval/tests/expr_eval_fixture.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_time.h"

namespace orvelle::db {
namespace {

using test::EvalResult;
using test::EvalRow;
using test::EvaluateText;

// The record that most tests here share. It is built on the first call and keeps its address, so a
// pointer to it can be handed to the evaluator; a test that needs other values copies it first.
// Each entry maps a column name to type, subtype, size and value. Amount is 12.34, held as 123400
// units of 1/10000 with two decimals. At is 49530250 ms, which is 13:45:30.250, and Stamp is
// 2024-02-29 plus 37230400 ms, which is 10:20:30.400. A value changed here changes expected
// results in many tables.
const EvalRow& ExprEvaluatorRow() {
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
      {"Umlauts", {kDataTypeBlob, kSubTypeMemo, 6, test::Str("ääb")}},
      {"NullName", {kDataTypeString, 0, 31, test::Null(kDataTypeString)}},
  };
  return row;
}

// One table row. The value is the printed form of the result: texts in single quotes, booleans as
// TRUE or FALSE, dates as a day number, times as milliseconds. The type is the result type's
// printed name, so a row also pins what the verifier decided, even when the value is null.
struct ExprEvaluatorCase {
  const char* text;
  std::string value;  // Empty for a null result.
  bool is_null;
  std::string type;
};

// Evaluates each expression against the shared record. The error is compared first because a
// failed evaluation yields an empty value and type, and the later mismatches then only follow from
// it. The checks are EXPECTs, so one wrong row does not hide the rows after it.
void ExpectCases(const std::vector<ExprEvaluatorCase>& cases) {
  for (const ExprEvaluatorCase& c : cases) {
    SCOPED_TRACE(c.text);
    const EvalResult r = EvaluateText(c.text, ExprEvaluatorRow());
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.value, c.value);
    EXPECT_EQ(r.is_null, c.is_null);
    EXPECT_EQ(r.type, c.type);
  }
}

// The engine's own rules are pinned here so that nobody "fixes" them to standard SQL: two-valued null logic,
// '' as NULL, 7/2 = 3.5, wrapping 32-bit integers, RIGHT of a shorter text giving NULL.
TEST(ExprEvaluator, OperatorsAndPredicates) {
  // Day is day number 737793, so Day + 1 gives 737794. Stamp - Day is in milliseconds: 1152 days
  // are 99532800000, plus 37230400 for the time of day makes 99570030400. Nothing IN (1, NULL) is
  // TRUE because null equals null here. NullName < 'a' is TRUE because a null text orders as an
  // empty one, while a null number is neither above nor below 5. An escape character may take two
  // bytes, and one left at the end of the pattern matches itself.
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
  // Positions and lengths count UTF-8 bytes, but a character cut in half is dropped. In Müller the
  // ü takes bytes 2 and 3, so LENGTH is 7, LEFT(Name, 2) keeps just 'M', and SUBSTRING from 3 for
  // 2 drops the second half of ü and returns 'l'. A start of 0 counts as 1. TRIM takes its first
  // text as a set of characters: 'äz' strips both ä of 'ääb'. OCCURS does not count overlaps, so
  // 'aa' is found twice in 'aaaaa'. A result with no characters left is NULL.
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
  // ROUND takes halves away from zero, TRUNCATE cuts toward zero. A decimal keeps its own number
  // of decimals: ROUND(Amount, 1) turns 12.34 into 12.30, not 12.3. CEILING and FLOOR give
  // LargeInt whatever the operand's type, so 3000000000.5 can become 3000000001, which 32 bits
  // could not hold. A function outside its domain, such as LOG(0) or ACOS(2), gives NULL, and so
  // does EXP(1000) on overflow, whereas an arithmetic operator that overflows raises an error.
  // RAND(1) can be tested because its one possible result is 0.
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
  // Weeks start on Monday: 2021-01-03 is a Sunday, so it is day 7 and still in week 53, and the
  // next day opens week 1. A part the type does not have is 0, such as HOUR of a date, but a null
  // date gives NULL. The FROMMSECS functions split a duration into years of 365 days and
  // remainders: 63072000000 ms are 730 days, hence 2 years, and three more days give DAYSFROMMSECS
  // 3, not 733. Likewise 7260000 ms are 2 hours and 1 minute, not 121 minutes.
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
  // IFNULL takes three operands: the second is the result when the first is null, the third when
  // it is not. A CASE without a matching branch or an ELSE is NULL but keeps its type. A cast to a
  // shorter text cuts by bytes at a character boundary: Müller cast to two bytes is 'M', while
  // 'ääb' gives 'ä'. Text that is not wholly a number casts to NULL. The aggregates are evaluated
  // over this single record here, so SUM(Qty) is Qty itself.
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
      {"CAST(Umlauts AS VARCHAR(2))", "'ä'", false, "String"},
      {"SUM(Qty)", "7", false, "Integer"},
      {"SUM(Nothing)", "", true, "Integer"},
      {"MAX(Name)", "'Müller'", false, "String"},
      {"LIST(Code, ';')", "'abc'", false, "String"},
  });
}

// The locale passed in orders texts, matches LIKE and maps case (German: accents do not count at primary strength).
TEST(ExprEvaluator, LocaleSelectsCollation) {
  // The Windows locale identifier for German (0x0407). Locale 0 selects comparison by bytes.
  constexpr uint32_t kGerman = 1031;
  struct Localized {
    const char* text;
    std::string bytes;
    std::string german;
  };
  // By bytes the ü of Müller starts with 0xC3, which is above 'z' (0x7A), so Name < 'Mz' is FALSE;
  // in German ü sorts with u, before z, and it is TRUE. For the same reason 'Mul%' matches in
  // German alone. UPPER turns ü into Ü under both locales.
  const std::vector<Localized> cases = {
      {"Name LIKE 'Mul%'", "FALSE", "TRUE"},
      {"Name < 'Mz'", "FALSE", "TRUE"},
      {"UPPER(Name)", "'MÜLLER'", "'MÜLLER'"},
  };
  for (const Localized& c : cases) {
    SCOPED_TRACE(c.text);
    TZODAVEExprTreeHolder tree(test::ParseAndVerify(c.text, ExprEvaluatorRow()));
    // The same tree is evaluated under both locales without being parsed or verified again, so
    // nothing that depends on the locale may be kept in it between evaluations.
    for (const uint32_t locale : {0u, kGerman}) {
      EvaluateExprTree(tree.get(), reinterpret_cast<const uint8_t*>(&ExprEvaluatorRow()), locale, test::EvaluateColumnsOf());
      EXPECT_EQ(test::Describe(*tree.get()), locale == 0 ? c.bytes : c.german);
    }
  }
}

// Builds expected texts for the REPEAT cases. A count of 0 or less returns an empty string here,
// whereas REPEAT itself gives NULL.
std::string Repeated(std::string_view text, int count) {
  std::string result;
  for (int i = 0; i < count; ++i) result += text;
  return result;
}

// Operands that are not needed are not evaluated: the column callback never sees Boom.
TEST(ExprEvaluator, EvaluatesOnlyTheOperandsItNeeds) {
  // The columns are listed in the order in which the callback is asked for them, so a row pins the
  // evaluation order as well as the set of columns.
  struct Order {
    const char* text;
    std::vector<std::string> columns_read;
  };
  // Qty IN (1, 7, Boom) stops at the match with 7. With Boom before the 7 it has to be read, and
  // since it holds 1 the search goes on. Qty is listed once although it is compared with several
  // items. BETWEEN needs its upper bound here because 7 already passes the lower bound of -3.
  // REPLACE reads the text to search first, then the replacement, then the text to find, which is
  // the reverse of how they are written.
  const std::vector<Order> cases = {
      {"Active OR Boom = 1", {"Active"}},
      {"NOT Active AND Boom = 1", {"Active"}},
      {"Active AND Boom = 1", {"Active", "Boom"}},
      {"Qty IN (1, 7, Boom)", {"Qty"}},
      {"Qty IN (1, Boom, 7)", {"Qty", "Boom"}},
      {"COALESCE(Nothing, Qty, Boom)", {"Nothing", "Qty"}},
      {"IF(Active, Qty, Boom)", {"Active", "Qty"}},
      {"IFNULL(Qty, Boom, Neg)", {"Qty", "Neg"}},
      {"CASE WHEN Qty = 7 THEN Neg WHEN Boom = 1 THEN Boom ELSE Boom END", {"Qty", "Neg"}},
      {"Qty BETWEEN Neg AND Boom", {"Qty", "Neg", "Boom"}},
      {"REPLACE(Code WITH Name IN Boom2)", {"Boom2", "Name", "Code"}},
  };
  // Boom and Boom2 hold ordinary values, so reading one by mistake would raise no error and might
  // not even change the result. The list of columns read is what exposes it.
  EvalRow row = ExprEvaluatorRow();
  row.emplace("Boom", test::EvalColumn{kDataTypeInteger, 0, 4, test::Int(1)});
  row.emplace("Boom2", test::EvalColumn{kDataTypeString, 0, 11, test::Str("x")});
  for (const Order& c : cases) {
    SCOPED_TRACE(c.text);
    TZODAVEExprTreeHolder tree(test::ParseAndVerify(c.text, row));
    // A fresh list for each case, since the callback adds to it. The vector comparison then checks
    // names, order and repetition together.
    std::vector<std::string> seen;
    EvaluateExprTree(tree.get(), reinterpret_cast<const uint8_t*>(&row), 0, test::EvaluateColumnsOf(&seen));
    EXPECT_EQ(seen, c.columns_read);
  }
}

TEST(ExprEvaluator, ColumnWithoutCallbackRaisesTheSqlError) {
  TZODAVEExprTreeHolder tree(test::ParseAndVerify("Qty = 1", ExprEvaluatorRow()));
  try {
    // A default-constructed event holds no callback. The null record does not matter, because the
    // column cannot be read without the callback and the evaluation has to raise instead.
    EvaluateExprTree(tree.get(), nullptr, 0, TZODAVEEvaluateFieldEvent{});
    // Reached when nothing was thrown. FAIL leaves the test at this point, so a missing error
    // cannot pass unnoticed. The try block is written out because both the code and the message of
    // the exception are checked.
    FAIL() << "no error raised";
  } catch (const EZODAVEEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), 11949);
    EXPECT_EQ(e.ErrorMessage(), "Internal error: Column \"Qty\" specified illegally");
  }
}

// Constant folding evaluates a tree without a record and without a callback.
TEST(ExprEvaluator, TreeWithoutColumnsNeedsNoRecord) {
  TZODAVEExprTreeHolder tree(test::ParseAndVerify("UPPER('ab') || 'c'", ExprEvaluatorRow()));
  // With literals alone neither the null record nor the empty callback is touched. A single column
  // in the expression would raise the error checked in the test above.
  EvaluateExprTree(tree.get(), nullptr, 0, TZODAVEEvaluateFieldEvent{});
  EXPECT_EQ(test::Describe(*tree.get()), "'ABc'");
}

// One tree, record after record: every result is the current record's, whatever the previous one left.
TEST(ExprEvaluator, OneTreeRecordAfterRecord) {
  // Both branches and the nested COALESCE leave intermediate results in the tree's nodes, which
  // makes stale values or null flags from an earlier record show up.
  const char* text = "CASE WHEN Qty > 5 THEN COALESCE(NullName, Name) || '!' ELSE SUBSTRING(Code FROM 2) END";
  TZODAVEExprTreeHolder tree(test::ParseAndVerify(text, ExprEvaluatorRow()));
  // The copies replace values but leave types and sizes alone, because the tree was verified
  // against the shared record's columns and is not verified again.
  EvalRow second = ExprEvaluatorRow();
  second.at("Qty").value = test::Int(1);
  second.at("Code").value = test::Str("xy");
  EvalRow third = ExprEvaluatorRow();
  third.at("NullName").value = test::Str("Zoë");
  struct Step {
    const EvalRow* row;
    std::string expected;
  };
  // With Qty 7 the first branch runs, NullName is null and Name is taken, giving 'Müller!'. The
  // second record has Qty 1, so SUBSTRING('xy' FROM 2) gives 'y'. In the third NullName is set and
  // wins. Going back to the first record checks that the null flag of NullName is set again and
  // that the longer text is not cut to the length of 'Zoë'.
  for (const Step& step : {Step{&ExprEvaluatorRow(), "'Müller!'"}, Step{&second, "'y'"}, Step{&third, "'Zoë!'"},
                           Step{&ExprEvaluatorRow(), "'Müller!'"}}) {
    SCOPED_TRACE(step.expected);
    EvaluateExprTree(tree.get(), reinterpret_cast<const uint8_t*>(step.row), 0, test::EvaluateColumnsOf());
    EXPECT_EQ(test::Describe(*tree.get()), step.expected);
  }
}

// The rewriting's string comparison node: the first PartialLength bytes, with or without case.
TEST(ExprEvaluator, CompareNodesUseCaseAndPartialLength) {
  struct Compare {
    TZODAVEExprOperator op;
    const char* right;
    int32_t partial_length;
    bool case_insensitive;
    std::string expected;
  };
  // Code is 'abc'. With a partial length of 2 just 'ab' is compared, so 'AB' is equal when case is
  // ignored and 'abx' does not differ at all. A partial length of 0 compares the whole texts, and
  // there 'ABX' is unequal even without case.
  const std::vector<Compare> cases = {
      {TZODAVEExprOperator::eoEQ, "AB", 2, true, "TRUE"},
      {TZODAVEExprOperator::eoEQ, "AB", 2, false, "FALSE"},
      {TZODAVEExprOperator::eoEQ, "ABX", 0, true, "FALSE"},
      {TZODAVEExprOperator::eoNE, "abx", 2, false, "FALSE"},
      {TZODAVEExprOperator::eoEQ, "abc", 0, false, "TRUE"},
  };
  for (const Compare& c : cases) {
    SCOPED_TRACE(std::string(c.right) + "/" + std::to_string(c.partial_length));
    // The text is parsed as an ordinary equality to obtain a verified node with two operands. The
    // setters below then turn it into a compare node and replace its operator, and this has to
    // happen after verification and before evaluation.
    TZODAVEExprTreeHolder tree(test::ParseAndVerify(std::string("Code = '") + c.right + "'", ExprEvaluatorRow()));
    tree->SetTokenType(TZODAVEExprTokenType::etCOMPARE);
    tree->SetTokenOperator(c.op);
    tree->SetPartialLength(c.partial_length);
    tree->SetCaseInsensitive(c.case_insensitive);
    EvaluateExprTree(tree.get(), reinterpret_cast<const uint8_t*>(&ExprEvaluatorRow()), 0, test::EvaluateColumnsOf());
    EXPECT_EQ(test::Describe(*tree.get()), c.expected);
  }
}

// Mended faults. The conversion work buffer holds the whole source and the whole target: a text longer than 512
// bytes converts completely, and alternatives wider than 513 bytes are copied from the source's own bytes.
// CEILING and FLOOR compute in 64 bits and refuse what 64 bits cannot hold. String results are sized in 64 bits
// and stop at 512 bytes unless the verifier made the node a memo; a REPEAT count of 0 or less gives NULL.
TEST(ExprEvaluator, MendedFaults) {
  // Xs and Ys hold 400 bytes each, so joined they make 800, more than the limits the cases probe.
  // Their declared size of 401 is one more than the text. Huge is 1e19, above the largest 64-bit
  // integer of about 9.22e18.
  EvalRow row = ExprEvaluatorRow();
  row.emplace("Xs", test::EvalColumn{kDataTypeString, 0, 401, test::Str(std::string(400, 'x'))});
  row.emplace("Ys", test::EvalColumn{kDataTypeString, 0, 401, test::Str(std::string(400, 'y'))});
  row.emplace("Huge", test::EvalColumn{kDataTypeFloat, 0, 8, test::Flt(1e19)});
  row.emplace("NaN", test::EvalColumn{kDataTypeFloat, 0, 8, test::Flt(std::nan(""))});
  const std::string xs(400, 'x');
  const std::string ys(400, 'y');
  struct Fault {
    const char* text;
    std::string value;
    std::string type;
    std::string error;
  };
  // The cast to 512 bytes keeps 400 x and 112 y. Qty * 36 is 252 repeats or 504 bytes, which fits;
  // Qty * 37 is 259 repeats or 518 bytes, which is refused. The constant count of 300 makes 600
  // bytes and is accepted because the node is typed as a memo. Big asks for 10000000000 bytes, a
  // size that would be wrong if computed in 32 bits. The value -9223372036854775808 is the lowest
  // 64-bit integer and still passes.
  const std::vector<Fault> cases = {
      {"CAST(Xs || Ys AS VARCHAR(512))", "'" + xs + std::string(112, 'y') + "'", "String", ""},
      {"COALESCE(NullName, Xs || Ys)", "'" + xs + ys + "'", "String", ""},
      {"IF(Active, Xs || Ys, 'a')", "'" + xs + ys + "'", "String", ""},
      {"CASE WHEN Qty = 7 THEN Xs || Ys END", "'" + xs + ys + "'", "String", ""},
      {"CEILING(3000000000.5)", "3000000001", "LargeInt", ""},
      {"CEILING(-9223372036854775808.0)", "-9223372036854775808", "LargeInt", ""},
      {"CEILING(Huge)", "", "", "Gleitkommaüberlauf"},
      {"FLOOR(-Huge)", "", "", "Gleitkommaüberlauf"},
      {"FLOOR(NaN)", "", "", "Ungültige Gleitkommaoperation"},
      {"REPEAT('ab', 300)", "'" + Repeated("ab", 300) + "'", "Memo", ""},
      {"REPEAT('ab', Qty * 36)", "'" + Repeated("ab", 252) + "'", "String", ""},
      {"REPEAT(Xs || Ys, Qty - 6)", "'" + xs + ys + "'", "String", ""},
      {"REPEAT('ab', Qty * 37)", "", "", "String result of 518 bytes exceeds 512 bytes"},
      {"REPEAT('ab', Big)", "", "", "String result of 10000000000 bytes exceeds 512 bytes"},
      {"LEFT('abc', 2147483647)", "'abc'", "String", ""},
      {"RIGHT('abc', 2147483647)", "", "String", ""},
  };
  for (const Fault& c : cases) {
    SCOPED_TRACE(c.text);
    const EvalResult r = EvaluateText(c.text, row);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.value, c.value);
    EXPECT_EQ(r.type, c.type);
  }
}

// A float result is computed in extended precision and stored as a double by each operator: a result the double
// cannot hold is refused, an infinity as an overflow and a value that is no number as an invalid operation, wherever
// the operands came from (float columns, integer columns, constants) and whichever operator made it, also when a
// later operator would bring it back into range; a result at the double's limits and one that underflows to zero
// are stored.
TEST(ExprEvaluator, FloatResultsAreCheckedAsDoubles) {
  // Top is 1e308, close to the largest double of about 1.8e308, so a factor of 10 or adding it to
  // itself is enough to leave the range. Tiny squared would be 1e-600, far below the smallest
  // double.
  EvalRow row = ExprEvaluatorRow();
  row.emplace("Top", test::EvalColumn{kDataTypeFloat, 0, 8, test::Flt(1e308)});
  row.emplace("Tiny", test::EvalColumn{kDataTypeFloat, 0, 8, test::Flt(1e-300)});
  row.emplace("NaN", test::EvalColumn{kDataTypeFloat, 0, 8, test::Flt(std::nan(""))});
  struct FloatCase {
    const char* text;
    std::string value;
    std::string error;
  };
  // Top * 10 / 100 would end at 1e307, yet it is refused because the product 1e309 is checked
  // before the division runs. Top / 10 * 10 stays in range at each step and is accepted. Top + 1
  // stays 1e308 because the 1 is lost in rounding.
  const std::vector<FloatCase> cases = {
      {"Top * 10", "", "Gleitkommaüberlauf"},
      {"-Top * 10", "", "Gleitkommaüberlauf"},
      {"Top + Top", "", "Gleitkommaüberlauf"},
      {"Top - -Top", "", "Gleitkommaüberlauf"},
      {"Top / 0.1", "", "Gleitkommaüberlauf"},
      {"Top * Qty", "", "Gleitkommaüberlauf"},
      {"Top * 10 / 100", "", "Gleitkommaüberlauf"},
      {"Top / 10 * 10", "1e+308", ""},
      {"Top + 1", "1e+308", ""},
      {"Top * 1", "1e+308", ""},
      {"Tiny * Tiny", "0", ""},
      {"NaN + 1", "", "Ungültige Gleitkommaoperation"},
      {"NaN * 0", "", "Ungültige Gleitkommaoperation"},
      {"Qty - NaN", "", "Ungültige Gleitkommaoperation"},
      {"Qty / 2", "3.5", ""},
      {"Qty * 0.5 + 1", "4.5", ""},
  };
  for (const FloatCase& c : cases) {
    SCOPED_TRACE(c.text);
    const EvalResult r = EvaluateText(c.text, row);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.value, c.value);
    // An evaluation that raised has no result type, so the type is compared for successful cases
    // alone.
    if (c.error.empty()) {
      EXPECT_EQ(r.type, "Float");
    }
  }
}

// Text results are sized before they are made. A REPEAT with a constant count longer than evaluation can make is
// refused while the tree is verified (that node's buffer was once sized to the whole result there, 2 GiB for the
// first case), and a long one becomes a memo whose node stays small until it is evaluated. A REPLACE result is
// sized for every match replaced, so that CASE, COALESCE, NULLIF and IF around it keep the whole grown text.
TEST(ExprEvaluator, TextResultsAreSizedBeforeTheyAreMade) {
  struct SizeCase {
    const char* text;
    std::string value;
    std::string type;
    std::string error;
  };
  // Replacing both b of 'abcb' by 'xyz' grows the text from 4 to 8 bytes. A buffer sized from the
  // source text would lose the second half.
  const std::string grown = "'axyzcxyz'";
  // Two bytes repeated 2147483647 times make 4294967294, which a signed 32-bit size cannot hold,
  // so the message also shows that the size was computed in 64 bits. A count of 256 gives 512
  // bytes exactly, the limit of a plain string. Replacing by '' removes the matches and leaves
  // 'ac'; it does not turn the result into NULL.
  const std::vector<SizeCase> cases = {
      {"LENGTH(REPEAT('ab', 2147483647))", "", "", "String result of 4294967294 bytes exceeds 2147483646 bytes"},
      {"REPEAT('abc', 1000000000) || 'x'", "", "", "String result of 3000000000 bytes exceeds 2147483646 bytes"},
      {"LENGTH(REPEAT('ab', 1000))", "2000", "Integer", ""},
      {"LENGTH(REPEAT('ab', 256))", "512", "Integer", ""},
      {"COALESCE(NullName, REPLACE('b' WITH 'xyz' IN 'abcb'))", grown, "String", ""},
      {"CASE WHEN Qty = 7 THEN REPLACE('b' WITH 'xyz' IN 'abcb') END", grown, "String", ""},
      {"NULLIF(REPLACE('b' WITH 'xyz' IN 'abcb'), 'q')", grown, "String", ""},
      {"IF(Active, REPLACE('b' WITH 'xyz' IN 'abcb'), 'a')", grown, "String", ""},
      {"COALESCE(NullName, REPLACE('b' WITH '' IN 'abcb'))", "'ac'", "String", ""},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.text);
    const EvalResult r = EvaluateText(c.text, ExprEvaluatorRow());
    if (c.error.empty()) {
      EXPECT_EQ(r.error, "");
    } else {
      // The expected text has to occur somewhere in the message, so wording around it does not
      // matter. The whole message is printed on failure.
      EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    }
    EXPECT_EQ(r.value, c.value);
    EXPECT_EQ(r.type, c.type);
  }
  // Verified only: a 2,000,000,000-byte memo is typed, not made.
  TZODAVEExprTreeHolder tree(test::ParseAndVerify("REPEAT('ab', 1000000000)", ExprEvaluatorRow()));
  EXPECT_EQ(test::TypeName(*tree.get()), "Memo");
  // The bound on the node's buffer shows that verification did not reserve the full size. The tree
  // is deliberately not evaluated.
  EXPECT_LE(tree->ValueBufferSize(), 1024);
}

TEST(ExprEvaluator, CurrentDateAndTimeReadTheClock) {
  rtl::SetTestClock(rtl::EncodeDateTime(2024, 2, 29, 10, 20, 30, 400));
  // The test clock is global state, so the guard clears it when the test ends, also on an early
  // return or an exception. Without it later tests would go on reading the fixed time.
  struct ClockGuard {
    ~ClockGuard() { rtl::ClearTestClock(); }
  } guard;
  const std::string day = std::to_string(test::DayNumber(2024, 2, 29));
  // 10:20:30.400 is 37230400 ms. The timestamp is day 738945 times 86400000 plus that time, which
  // gives 63844885230400. February 29 is day 31 + 29 = 60 of the year.
  ExpectCases({
      {"CURRENT_DATE", day, false, "Date"},
      {"CURRENT_TIME", "37230400", false, "Time"},
      {"CURRENT_TIMESTAMP", "63844885230400", false, "Timestamp"},
      {"EXTRACT(DAYOFYEAR FROM CURRENT_TIMESTAMP)", "60", false, "Integer"},
  });
}

TEST(ExprEvaluator, ReadIntegerAndFloatValues) {
  // Places a value at the start of a zeroed buffer of 34 bytes, the size of a decimal column, as
  // it would lie in a record. The returned array is a temporary, so its data pointer may be used
  // just within the statement that makes the call.
  const auto bytes = [](auto value) {
    std::array<uint8_t, 34> buffer{};
    std::memcpy(buffer.data(), &value, sizeof value);
    return buffer;
  };
  std::array<uint8_t, 34> bcd{};
  // -12345 units of 1/10000 are -1.2345, which needs all four decimals to survive the conversion.
  CurrencyToBcdBytes(rtl::Currency::FromUnits(-12'345), bcd.data(), 4);
  EXPECT_EQ(ReadIntegerValue(kDataTypeSmallInt, bytes(int16_t{-5}).data()), -5);
  EXPECT_EQ(ReadIntegerValue(kDataTypeWord, bytes(uint16_t{65535}).data()), 65535);
  // The integer reader keeps the low 32 bits: 0x100000007 becomes 7. Types a reader does not
  // handle yield 0 and raise no error, as a float does when read as an integer and a date when
  // read as a float.
  EXPECT_EQ(ReadIntegerValue(kDataTypeLargeInt, bytes(int64_t{0x1'0000'0007}).data()), 7);
  EXPECT_EQ(ReadIntegerValue(kDataTypeFloat, bytes(2.5).data()), 0);
  EXPECT_EQ(ReadFloatValue(kDataTypeFloat, bytes(2.5).data()), 2.5);
  EXPECT_EQ(ReadFloatValue(kDataTypeBcd, bcd.data()), -1.2345);
  EXPECT_EQ(ReadFloatValue(kDataTypeLargeInt, bytes(int64_t{-3}).data()), -3.0);
  EXPECT_EQ(ReadFloatValue(kDataTypeDate, bytes(int32_t{5}).data()), 0.0);
}

}  // namespace
}  // namespace orvelle::db
