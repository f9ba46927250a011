/*
 * Walks an expression tree bottom-up, checks the type of each operand against its operator, and
 * writes the resulting type, sub-type, size and decimals into the nodes. VerifyExpression packs
 * its switches into a Walk that is handed down unchanged, and VerifyExpToken sends each node to a
 * routine for its kind. Children come first, because a parent's rules read the types their visit
 * has left behind. On the way the tree is changed: parameters take a type from their surroundings,
 * text constants beside date values are converted, and bare truth values become comparisons with
 * TRUE. Failed checks leave by an exception carrying a line and column, so a tree may then be
 * partly rewritten.
 */
#include "db/lib/expr/expr_verifier.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/engine_services.h"
#include "db/lib/expr/expr_tree.h"
#include "db/lib/eval/expr_value_access.h"
#include "db/lib/text/value_conversion.h"
#include "platform/rtl/text.h"

namespace orvelle::db {
namespace {

using Op = TZODAVEExprOperator;
using Type = TZODAVEExprTokenType;
using Types = TZODAVEDataTypeSet;
using Subs = TZODAVESubTypeSet;

constexpr uint8_t kMoney = kSubTypeMoney;
constexpr uint8_t kMemo = kSubTypeMemo;
constexpr uint8_t kGraphic = kSubTypeGraphic;
constexpr uint8_t kAutoInc = kSubTypeAutoInc;
constexpr uint8_t kFixed = kSubTypeFixedChar;
constexpr uint8_t kGuid = kSubTypeGuid;

constexpr int32_t kMaxStringLength = 512;
// Sizes of strings count the terminator and lengths do not, so the longest string of 512 bytes has
// size 513.
constexpr int32_t kMaxStringSize = kMaxStringLength + 1;
// The longest memo text evaluation makes, and the size a memo result node carries until evaluation sizes it.
constexpr int64_t kMaxMemoResultLength = INT32_MAX - 1;
constexpr int32_t kMemoResultSize = 8;

const Types kIntegers{kDataTypeSmallInt, kDataTypeInteger, kDataTypeWord, kDataTypeLargeInt};
// Built from kIntegers when the program starts. Objects of one source file are initialised in the
// order of their definitions, so this must stay below kIntegers.
const Types kNumerics = kIntegers + Types{kDataTypeFloat, kDataTypeBcd};
const Types kDateTimes{kDataTypeDate, kDataTypeTime, kDataTypeTimeStamp};
const Types kComparable{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 18};
// Data types and sub-types are separate sets that CheckTypes tests one by one, so a sub-type
// listed here is accepted with each data type of the set it is paired with.
const Subs kNumericSubs{0, kMoney, kAutoInc};
const Subs kIntegerSubs{0, kAutoInc};
const Subs kPlain{0};
const Subs kStringSubs{0, kFixed, kGuid};
const Subs kAllSubs{0, kMoney, kMemo, kGraphic, kAutoInc, kFixed, kGuid};

bool IsInteger(uint8_t type) { return kIntegers.Contains(type); }
bool IsNumeric(uint8_t type) { return kNumerics.Contains(type); }
bool IsSmallInteger(uint8_t type) {
  return type == kDataTypeSmallInt || type == kDataTypeInteger || type == kDataTypeWord;
}
bool IsTextType(uint8_t type) { return type == kDataTypeString || type == kDataTypeBlob; }

// The NULL literal: a constant that is null and no parameter, before inference.
bool IsNullLiteral(const TZODAVEExprToken& token) {
  // A parameter can be a null constant too, hence the separate test. A NULL that has been given a
  // data type no longer counts as the literal.
  return token.TokenType() == Type::etCONST && token.IsNull() && !token.IsParameter() &&
         token.DataType() == kDataTypeUnknown;
}

// The value size of a result type (BLOBs as references of 8 bytes).
int32_t ResultTypeSize(uint8_t type) {
  // BLOB and BCD sizes are set here; the other types take theirs from FixedDataTypeSize. The size
  // of joined text is worked out from the operands instead, in VerifyBinary.
  switch (type) {
    case kDataTypeBlob: return 8;
    case kDataTypeBcd: return 34;
    default: return FixedDataTypeSize(type);
  }
}

// The names of the message type lists, in their order, with the (data type, sub-type) each stands for.
struct TypeName {
  std::string_view name;
  uint8_t data_type;
  uint8_t sub_type;
};
// The order is the order of the names in messages. A type that has special sub-types also has an
// entry with sub-type 0, on which DataTypeName falls back.
constexpr std::array<TypeName, 20> kTypeNames = {{
    {"FixedChar", kDataTypeString, kFixed}, {"GUID", kDataTypeString, kGuid}, {"String", kDataTypeString, 0},
    {"Bytes", kDataTypeBytes, 0}, {"VarBytes", kDataTypeVarBytes, 0}, {"Boolean", kDataTypeBoolean, 0},
    {"SmallInt", kDataTypeSmallInt, 0}, {"Word", kDataTypeWord, 0}, {"AutoInc", kDataTypeInteger, kAutoInc},
    {"Integer", kDataTypeInteger, 0}, {"LargeInt", kDataTypeLargeInt, 0}, {"Currency", kDataTypeFloat, kMoney},
    {"Float", kDataTypeFloat, 0}, {"BCD", kDataTypeBcd, 0}, {"Date", kDataTypeDate, 0}, {"Time", kDataTypeTime, 0},
    {"Timestamp", kDataTypeTimeStamp, 0}, {"Memo", kDataTypeBlob, kMemo}, {"Graphic", kDataTypeBlob, kGraphic},
    {"BLOB", kDataTypeBlob, 0},
}};

constexpr std::array<std::string_view, 7> kKindNames = {"unary operator",         "binary operator",
                                                        "compare operator",       "extended binary operator",
                                                        "column name",            "constant value",
                                                        "function name"};
// Runs parallel to kKindNames: entry i here is worded by entry i there, so both must be changed
// together.
constexpr std::array<Type, 7> kKinds = {Type::etUNARY, Type::etBINARY, Type::etCOMPARE, Type::etEXTBINARY,
                                        Type::etFIELD, Type::etCONST, Type::etFUNC};

// Joins names with ", "; when two or more names were added the last blank becomes " or ".
std::string JoinNames(std::string list, const std::vector<std::string_view>& names) {
  for (const auto name : names) {
    if (!list.empty()) list += ", ";
    list += name;
  }
  if (names.size() >= 2) {
    const auto blank = list.rfind(' ');
    list.replace(blank, 1, " or ");
  }
  return list;
}

// The type check of a right operand chosen by the left operand's type: the accepted sets, or none (no test).
struct RightRule {
  Types types;
  Subs subs;
};

// The string rule: a String right operand must be plain, fixed or GUID text; anything else must be String or
// BLOB with one of the text sub-types.
RightRule StringRule(const TZODAVEExprToken& right) {
  // The split keeps the two sets from mixing: tested against the wider rule alone, a String with
  // the Memo sub-type would pass.
  if (right.DataType() == kDataTypeString) return {Types{kDataTypeString}, kStringSubs};
  return {Types{kDataTypeString, kDataTypeBlob}, Subs{0, kMemo, kFixed, kGuid}};
}

std::optional<RightRule> ComparisonRightRule(bool ordering, const TZODAVEExprToken& left,
                                             const TZODAVEExprToken& right) {
  const uint8_t l = left.DataType();
  if (l == kDataTypeString) return StringRule(right);
  if (l == kDataTypeBlob) return left.SubType() == kMemo ? StringRule(right) : RightRule{};
  // An integer may equal a Boolean but cannot be ordered against one, so 1 = TRUE passes the type
  // test and 1 < TRUE does not.
  if (IsInteger(l)) return RightRule{ordering ? kNumerics : kNumerics + Types{kDataTypeBoolean}, kNumericSubs};
  if (l == kDataTypeFloat || l == kDataTypeBcd) return RightRule{kNumerics, kNumericSubs};
  if (l == kDataTypeDate || l == kDataTypeTimeStamp) return RightRule{Types{kDataTypeDate, kDataTypeTimeStamp}, kPlain};
  if (l == kDataTypeTime) return RightRule{Types{kDataTypeTime}, kPlain};
  if (l == kDataTypeBoolean) return RightRule{Types{kDataTypeBoolean} + kIntegers, kIntegerSubs};
  if (l == kDataTypeBytes || l == kDataTypeVarBytes) {
    if (ordering) return std::nullopt;
    return RightRule{Types{kDataTypeBytes, kDataTypeVarBytes}, kPlain};
  }
  return std::nullopt;
}

// An empty optional and an empty rule differ: without a rule CheckBinaryTypes leaves the right
// operand untested, whereas a rule, whatever its sets, is applied. The left operand has passed
// LeftRuleFor by then, so for AND and OR the empty answer comes up only when an unknown left type
// was let through.
std::optional<RightRule> RightRuleFor(Op op, const TZODAVEExprToken& left, const TZODAVEExprToken& right) {
  const uint8_t l = left.DataType();
  switch (op) {
    case Op::eoAND:
    case Op::eoOR:
      if (l == kDataTypeBoolean) return RightRule{Types{kDataTypeBoolean}, kPlain};
      return std::nullopt;
    case Op::eoEQ:
    case Op::eoNE:
      return ComparisonRightRule(false, left, right);
    case Op::eoGT:
    case Op::eoLT:
    case Op::eoGE:
    case Op::eoLE:
      return ComparisonRightRule(true, left, right);
    case Op::eoADD:
      if (l == kDataTypeString) return StringRule(right);
      if (l == kDataTypeBlob) return left.SubType() == kMemo ? StringRule(right) : RightRule{};
      // Addition takes a date on either side: an integer accepts dates at its right here, and a
      // date accepts integers two lines below. Two dates cannot be added.
      if (IsInteger(l)) return RightRule{kNumerics + kDateTimes, kNumericSubs};
      if (l == kDataTypeFloat || l == kDataTypeBcd) return RightRule{kNumerics, kNumericSubs};
      if (kDateTimes.Contains(l)) return RightRule{kIntegers, kIntegerSubs};
      return std::nullopt;
    case Op::eoSUB:
      // Subtraction is not symmetric: a date minus 5 is accepted, but 5 minus a date is refused,
      // as a numeric left operand admits only numbers.
      if (IsNumeric(l)) return RightRule{kNumerics, kNumericSubs};
      if (l == kDataTypeDate) return RightRule{Types{kDataTypeDate} + kIntegers, kIntegerSubs};
      if (l == kDataTypeTime) return RightRule{Types{kDataTypeTime} + kIntegers, kIntegerSubs};
      if (l == kDataTypeTimeStamp) return RightRule{kDateTimes + kIntegers, kIntegerSubs};
      return std::nullopt;
    case Op::eoMUL:
    case Op::eoDIV:
      if (IsNumeric(l)) return RightRule{kNumerics, kNumericSubs};
      return std::nullopt;
    case Op::eoMOD:
      if (IsInteger(l)) return RightRule{kIntegers, kIntegerSubs};
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// Tested before RightRuleFor is asked, since the right operand's rule is chosen by the left
// operand's type.
RightRule LeftRuleFor(Op op) {
  switch (op) {
    case Op::eoAND:
    case Op::eoOR:
      return {Types{kDataTypeBoolean}, kPlain};
    case Op::eoEQ:
    case Op::eoNE:
      return {kComparable, kAllSubs};
    case Op::eoGT:
    case Op::eoLT:
    case Op::eoGE:
    case Op::eoLE:
      return {Types{1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 15, 18}, Subs{0, kMoney, kMemo, kAutoInc, kFixed, kGuid}};
    case Op::eoADD:
      return {Types{kDataTypeString, kDataTypeBlob} + kNumerics + kDateTimes, Subs{0, kMoney, kMemo, kAutoInc, kFixed, kGuid}};
    case Op::eoSUB:
      return {kNumerics + kDateTimes, kNumericSubs};
    case Op::eoMUL:
    case Op::eoDIV:
      return {kNumerics, kNumericSubs};
    case Op::eoMOD:
      return {kIntegers, kIntegerSubs};
    default:
      return {};
  }
}

// Result data type of arithmetic by (left, right); 0 when the pair has no entry.
uint8_t ArithmeticResult(Op op, uint8_t l, uint8_t r) {
  const bool r_small = IsSmallInteger(r);
  // Text and date pairs are settled in the blocks for addition and subtraction. Number pairs fall
  // through them to the common rules further down, which therefore need no test for text or dates.
  if (op == Op::eoADD) {
    if (l == kDataTypeString) return r == kDataTypeString ? kDataTypeString : (r == kDataTypeBlob ? kDataTypeBlob : 0);
    if (l == kDataTypeBlob) return IsTextType(r) ? kDataTypeBlob : 0;
    if (kDateTimes.Contains(l)) return IsInteger(r) ? l : 0;
    if (IsSmallInteger(l) && kDateTimes.Contains(r)) return r;
    if (l == kDataTypeLargeInt && kDateTimes.Contains(r)) return r;
  }
  if (op == Op::eoSUB) {
    // The difference of two dates is an Integer, while a date less an integer stays a date. Times
    // follow the same pattern, but a timestamp less any date or time kind is a Float.
    if (l == kDataTypeDate) return r == kDataTypeDate ? kDataTypeInteger : (IsInteger(r) ? kDataTypeDate : 0);
    if (l == kDataTypeTime) return r == kDataTypeTime ? kDataTypeInteger : (IsInteger(r) ? kDataTypeTime : 0);
    if (l == kDataTypeTimeStamp) return kDateTimes.Contains(r) ? kDataTypeFloat : (IsInteger(r) ? kDataTypeTimeStamp : 0);
  }
  if (op == Op::eoMOD) {
    if (IsSmallInteger(l)) return r_small ? kDataTypeInteger : (r == kDataTypeLargeInt ? kDataTypeLargeInt : 0);
    return l == kDataTypeLargeInt && IsInteger(r) ? kDataTypeLargeInt : 0;
  }
  if (op != Op::eoADD && op != Op::eoSUB && op != Op::eoMUL && op != Op::eoDIV) return 0;
  if (l == kDataTypeFloat) return IsNumeric(r) ? kDataTypeFloat : 0;
  // BCD holds against integers but gives way to Float. This comes before the division rules, so
  // BCD divided by an integer stays BCD.
  if (l == kDataTypeBcd) return IsInteger(r) || r == kDataTypeBcd ? kDataTypeBcd : (r == kDataTypeFloat ? kDataTypeFloat : 0);
  // Dividing two integers gives a Float, so the type of 7 / 2 has room for the fraction; the other
  // operators keep integers integral.
  if (op == Op::eoDIV) {
    if (!IsInteger(l)) return 0;
    return IsInteger(r) || r == kDataTypeFloat ? kDataTypeFloat : (r == kDataTypeBcd ? kDataTypeBcd : 0);
  }
  if (IsSmallInteger(l)) {
    // Small integer kinds widen to Integer even when both are SmallInt or Word; a LargeInt, Float
    // or BCD on the right decides the type itself.
    if (r_small) return kDataTypeInteger;
    return r == kDataTypeLargeInt || r == kDataTypeFloat || r == kDataTypeBcd ? r : 0;
  }
  if (l == kDataTypeLargeInt) {
    if (IsInteger(r)) return kDataTypeLargeInt;
    return r == kDataTypeFloat || r == kDataTypeBcd ? r : 0;
  }
  return 0;
}

uint8_t GetBinaryResultType(Op op, uint8_t l, uint8_t r) {
  switch (op) {
    case Op::eoEQ:
    case Op::eoNE:
    case Op::eoGT:
    case Op::eoLT:
    case Op::eoGE:
    case Op::eoLE:
    case Op::eoAND:
    case Op::eoOR:
      return kDataTypeBoolean;
    default: {
      const uint8_t direct = ArithmeticResult(op, l, r);
      // A pair without an entry is looked up once more with the sides exchanged; the result is 0
      // when neither order has one. This function does not refuse a pair, so CheckBinaryTypes has
      // to run before it.
      return direct != 0 ? direct : ArithmeticResult(op, r, l);
    }
  }
}

uint8_t GetBinaryResultSubType(Op op, const TZODAVEExprToken& left, const TZODAVEExprToken& right) {
  // Joining text with a BLOB on either side gives a Memo, matching the BLOB data type that
  // ArithmeticResult returns for the pair.
  if (op == Op::eoADD && ((left.DataType() == kDataTypeString && right.DataType() == kDataTypeBlob) ||
                          left.DataType() == kDataTypeBlob)) {
    return kMemo;
  }
  if (op != Op::eoADD && op != Op::eoSUB && op != Op::eoMUL && op != Op::eoDIV) return 0;
  // Currency survives arithmetic with any number on the other side, so Currency * Integer is still
  // Currency. Other sub-types are dropped: an AutoInc column plus 1 is a plain number.
  if (left.SubType() == kMoney && IsNumeric(right.DataType())) return kMoney;
  if (right.SubType() == kMoney && IsNumeric(left.DataType())) return kMoney;
  return 0;
}

// Gives a parameter a fixed type of a function argument.
void TypeParameter(TZODAVEExprToken* argument, uint8_t data_type, int32_t size) {
  // Works whether or not the walk sets up parameters, and replaces any type the parameter had. A
  // missing argument or one that is no parameter is left alone, so callers can apply it to
  // optional arguments. The parameter is left NULL, so its value has to be bound after
  // verification.
  if (argument == nullptr || !argument->IsParameter()) return;
  argument->SetDataType(data_type);
  argument->SetSubType(0);
  argument->SetDataDecimals(0);
  argument->SetDataSize(size);
  argument->SetIsNull(true);
}

// REPLACE's result (typed like its text) grows where the replacement is longer than the searched text: sized for
// every possible match replaced (a searched text that is no constant matches one byte at least), at most a string's
// size, never below the text's.
void SizeReplaceResult(TZODAVEExprToken& token, const TZODAVEExprToken& search, const TZODAVEExprToken& replacement) {
  if (token.DataType() != kDataTypeString) return;
  const int64_t text = std::max<int64_t>(token.DataSize() - 1, 0);
  const int64_t replaced = std::max<int64_t>(replacement.DataSize() - 1, 0);
  // The shortest possible match gives the most replacements, so a searched text not known yet is
  // counted as one byte.
  const int64_t searched = search.TokenType() == Type::etCONST ? std::max<int64_t>(search.DataSize() - 1, 0) : 1;
  // An empty searched constant keeps the size and would otherwise divide by zero below. A
  // replacement that is no longer than the match cannot make the text grow.
  if (searched == 0 || replaced <= searched) return;
  // A text of 11 bytes, a searched constant of 2 and a replacement of 5 give 11 / 2 = 5 matches,
  // 25 bytes for them and 1 byte left over: 26, and so size 27.
  const int64_t grown = text / searched * replaced + text % searched;
  token.SetDataSize(static_cast<int32_t>(std::clamp<int64_t>(grown + 1, text + 1, kMaxStringSize)));
}

// "Like argument N": the argument's data type and sub-type (a BLOB as Memo) and size.
void TakeTypeOf(TZODAVEExprToken& token, const TZODAVEExprToken& argument) {
  // The decimals are reset here, unlike in TakeAllOf, because this one serves results that are
  // text.
  const bool blob = argument.DataType() == kDataTypeBlob;
  token.SetDataType(argument.DataType());
  token.SetSubType(blob ? kMemo : argument.SubType());
  token.SetDataSize(argument.DataSize());
  token.SetDataDecimals(0);
}

void SetResult(TZODAVEExprToken& token, uint8_t data_type, int32_t size, uint8_t sub_type = 0,
               uint8_t decimals = 0) {
  token.SetDataType(data_type);
  token.SetSubType(sub_type);
  token.SetDataSize(size);
  token.SetDataDecimals(decimals);
}

void TakeAllOf(TZODAVEExprToken& token, const TZODAVEExprToken& argument) {
  SetResult(token, argument.DataType(), argument.DataSize(), argument.SubType(), argument.DataDecimals());
}

// The integer value of a constant length, count or scale argument; empty when it is no integer constant.
std::optional<int64_t> IntegerConstant(const TZODAVEExprToken* token) {
  // A column, a parameter that is null or a computed length gives no value: the amount is then not
  // known before evaluation, and each caller decides whether that is an error.
  if (token == nullptr || token->TokenType() != Type::etCONST || token->IsNull() || !IsInteger(token->DataType())) {
    return std::nullopt;
  }
  return expr_value::IntegerOf(*token);
}

// CheckStringTypes: a String with a text sub-type, or else a Memo.
void CheckStringTypes(TZODAVEExprVerifier& verifier, const TZODAVEExprToken* token, bool allow_unknown_types) {
  if (token == nullptr) return;
  // Whatever is not a String is tested against Memo, so a number or date fails here with a message
  // that asks for a Memo.
  if (token->DataType() == kDataTypeString) {
    verifier.CheckTypes(*token, Types{kDataTypeString}, kStringSubs, allow_unknown_types);
  } else {
    verifier.CheckTypes(*token, Types{kDataTypeBlob}, Subs{kMemo}, allow_unknown_types);
  }
}

void CheckNumericArgument(TZODAVEExprVerifier& verifier, const TZODAVEExprToken* token, bool allow_unknown_types) {
  // A null pointer passes because it stands for an optional argument that was not given; the same
  // holds for CheckIntegerArgument and CheckStringTypes.
  if (token != nullptr) verifier.CheckTypes(*token, kNumerics, kNumericSubs, allow_unknown_types);
}

void CheckIntegerArgument(TZODAVEExprVerifier& verifier, const TZODAVEExprToken* token, bool allow_unknown_types) {
  if (token != nullptr) verifier.CheckTypes(*token, kIntegers, kIntegerSubs, allow_unknown_types);
}

// The first count arguments are texts: parameters among them become String 512, then each is checked.
void CheckTextArguments(TZODAVEExprVerifier& verifier, TZODAVEExprToken& token, int32_t count,
                        bool allow_unknown_types) {
  // Parameters are typed before the checks, since a parameter still without a type would fail them
  // when unknown types are not allowed.
  for (int32_t i = 0; i < count; ++i) TypeParameter(token.GetArgumentExpToken(i), kDataTypeString, kMaxStringSize);
  for (int32_t i = 0; i < count; ++i) CheckStringTypes(verifier, token.GetArgumentExpToken(i), allow_unknown_types);
}

}  // namespace

// --- Messages -------------------------------------------------------------------------------------------------

void TZODAVEExprVerifier::GeneralError(int32_t line, int32_t column, std::string_view message) const {
  RaiseLanguageError(std::string(message) + " in " + ErrorContext(), line, column);
}

void TZODAVEExprVerifier::GeneralError(TZODAVEExprToken* token, std::string_view message) const {
  // Errors about a whole expression point at its last operand rather than at the operator. The
  // token must not be null, as a position is read from it.
  const TZODAVEExprToken* at = FindRightmostToken(token);
  if (at == nullptr) at = token;
  GeneralError(at->Line(), at->Column(), message);
}

void TZODAVEExprVerifier::ExpectedExpressionError(const TZODAVEExprToken& token, std::string_view expected) const {
  RaiseLanguageError(
      "Expected " + std::string(expected) + " but instead found " + token.TokenLiteral() + " in " + ErrorContext(),
      token.Line(), token.Column());
}

void TZODAVEExprVerifier::ExpectedTypesError(const TZODAVEExprToken& token, const TZODAVEDataTypeSet& data_types,
                                             const TZODAVESubTypeSet& sub_types) const {
  std::vector<std::string_view> names;
  for (const TypeName& entry : kTypeNames) {
    if (data_types.Contains(entry.data_type) && sub_types.Contains(entry.sub_type)) names.push_back(entry.name);
  }
  // For the three date types with plain sub-type the message reads "Expected NULL, Date, Time, or
  // Timestamp expression but instead found", followed by the node's literal. NULL always leads the
  // list.
  ExpectedExpressionError(token, JoinNames("NULL", names) + " expression");
}

void TZODAVEExprVerifier::ExpectedTokenTypesError(const TZODAVEExprToken& token,
                                                  TZODAVEExprTokenTypeSet kinds) const {
  std::vector<std::string_view> names;
  for (std::size_t i = 0; i < kKinds.size(); ++i) {
    if (kinds.Contains(kKinds[i])) names.push_back(kKindNames[i]);
  }
  ExpectedExpressionError(token, JoinNames("", names));
}

// --- Type checks ----------------------------------------------------------------------------------------------

void TZODAVEExprVerifier::CheckTypes(const TZODAVEExprToken& token, const TZODAVEDataTypeSet& data_types,
                                     const TZODAVESubTypeSet& sub_types, bool allow_unknown_types) {
  // With unknown types allowed, an untyped parameter or NULL literal passes regardless of the
  // sets; otherwise it is reported like any wrong type.
  if (allow_unknown_types && token.DataType() == kDataTypeUnknown) return;
  if (data_types.Contains(token.DataType()) && sub_types.Contains(token.SubType())) return;
  ExpectedTypesError(token, data_types, sub_types);
}

void TZODAVEExprVerifier::CheckUnaryTypes(const TZODAVEExprToken& token, const Walk& walk) {
  // The operand is dereferenced without a test: VerifyUnary returns early when there is none.
  const TZODAVEExprToken& operand = *token.LeftExpToken();
  if (token.TokenOperator() == Op::eoNOT) {
    CheckTypes(operand, Types{kDataTypeBoolean}, kPlain, walk.allow_unknown_types);
  } else {
    CheckTypes(operand, kNumerics, kNumericSubs, walk.allow_unknown_types);
  }
}

void TZODAVEExprVerifier::CheckBinaryParamTypes(TZODAVEExprToken& left, TZODAVEExprToken& right) const {
  // One side must supply the type, so ? = ? is refused with the position of the left parameter.
  // With one parameter, as in price > ?, it takes over the attributes of the other side.
  if (left.IsParameter() && right.IsParameter()) GeneralError(left.Line(), left.Column(), "Cannot infer parameter type");
  if (left.IsParameter()) left.CopyAttributes(right);
  if (right.IsParameter()) right.CopyAttributes(left);
}

void TZODAVEExprVerifier::CheckBinaryTypes(TZODAVEExprOperator op, TZODAVEExprToken& left, TZODAVEExprToken& right,
                                           const Walk& walk) {
  // Inference has to come before the checks: the left operand's type selects the rule for the
  // right one, so a left parameter needs its type by then.
  if (walk.setup_parameters) CheckBinaryParamTypes(left, right);
  const RightRule left_rule = LeftRuleFor(op);
  CheckTypes(left, left_rule.types, left_rule.subs, walk.allow_unknown_types);
  if (const std::optional<RightRule> rule = RightRuleFor(op, left, right)) {
    CheckTypes(right, rule->types, rule->subs, walk.allow_unknown_types);
  }
}

void TZODAVEExprVerifier::CheckArgumentTypes(TZODAVEExprToken& left, TZODAVEExprToken& right,
                                             bool allow_unknown_types, bool setup_parameters) {
  // This form is for callers outside a walk; it turns the rewriting of truth values off.
  CheckArgumentTypes(left, right, Walk{false, allow_unknown_types, setup_parameters});
}

void TZODAVEExprVerifier::CheckArgumentTypes(TZODAVEExprToken& left, TZODAVEExprToken& right, const Walk& walk) {
  // Only the left side is inferred. When VerifyCommonArgumentTypes moves along neighbouring pairs,
  // a parameter thus takes its type from the argument after it.
  if (walk.setup_parameters && left.IsParameter()) left.CopyAttributes(right);
  // Unknown types pass here and in the last check whatever the walk says, since a NULL or an
  // untyped parameter may be one of the alternatives.
  CheckTypes(left, kComparable, kAllSubs, /*allow_unknown_types=*/true);
  const uint8_t l = left.DataType();
  std::optional<RightRule> rule;
  if (l == kDataTypeString) {
    rule = StringRule(right);
  } else if (l == kDataTypeDate || l == kDataTypeTimeStamp) {
    rule = RightRule{Types{kDataTypeDate, kDataTypeTimeStamp}, kPlain};
  } else if (l == kDataTypeBlob) {
    // Unlike the comparison rules, these let a BLOB that is no memo stand beside other BLOBs:
    // alternatives only have to share a result type and are not compared.
    if (left.SubType() != kMemo) {
      rule = RightRule{Types{kDataTypeBlob}, Subs{0, kMemo, kGraphic}};
    } else if (right.DataType() == kDataTypeString) {
      rule = RightRule{Types{kDataTypeString}, kStringSubs};
    } else {
      rule = RightRule{Types{kDataTypeBlob}, Subs{kMemo}};
    }
  } else if (IsInteger(l)) {
    rule = RightRule{kNumerics + Types{kDataTypeBoolean}, kNumericSubs};
  } else if (l == kDataTypeFloat || l == kDataTypeBcd) {
    rule = RightRule{kNumerics, kNumericSubs};
  } else if (l == kDataTypeBoolean) {
    rule = RightRule{Types{kDataTypeBoolean} + kIntegers, kIntegerSubs};
  } else if (l == kDataTypeTime) {
    rule = RightRule{Types{kDataTypeTime}, kPlain};
  } else if (l == kDataTypeBytes || l == kDataTypeVarBytes) {
    rule = RightRule{Types{kDataTypeBytes, kDataTypeVarBytes}, kPlain};
  }
  if (rule) CheckTypes(right, rule->types, rule->subs, /*allow_unknown_types=*/true);
}

void TZODAVEExprVerifier::CheckCastTypes(const TZODAVEExprToken& value, const TZODAVEExprToken& target) {
  // The target is the CAST node itself, which already carries the wanted type when verification
  // starts. An unknown target is refused even where the walk allows unknown types.
  CheckTypes(target, kComparable, kAllSubs, false);
  const Types bytes{kDataTypeBytes, kDataTypeVarBytes};
  switch (target.DataType()) {
    case kDataTypeBoolean:
    case kDataTypeSmallInt:
    case kDataTypeInteger:
    case kDataTypeFloat:
    case kDataTypeBcd:
    case kDataTypeWord:
    case kDataTypeLargeInt:
      // The value must be text, a Boolean, a number or bytes. The sub-types leave out GUID, Memo
      // and Graphic, so GUID text cannot be cast to a number although it is a String.
      CheckTypes(value, Types{kDataTypeString, kDataTypeBoolean} + kNumerics + bytes, Subs{0, kMoney, kAutoInc, kFixed},
                 false);
      return;
    case kDataTypeDate:
      // A Time is missing here and a Date is missing in the next case, since neither holds the
      // other's part; a Timestamp target accepts all three.
      CheckTypes(value, Types{kDataTypeString, kDataTypeDate, kDataTypeTimeStamp} + bytes, Subs{0, kFixed}, false);
      return;
    case kDataTypeTime:
      CheckTypes(value, Types{kDataTypeString, kDataTypeTime, kDataTypeTimeStamp} + bytes, Subs{0, kFixed}, false);
      return;
    case kDataTypeTimeStamp:
      CheckTypes(value, Types{kDataTypeString} + kDateTimes + bytes, Subs{0, kFixed}, false);
      return;
    // The remaining targets put no condition on the value; the size of the result is settled later
    // in VerifyDataTypeToken.
    default:
      return;
  }
}

// --- Date and time literals -----------------------------------------------------------------------------------

namespace {

// Converts a text constant in place into type; false when the text is no such value.
bool ConvertTextConstant(TZODAVEExprToken& constant, uint8_t type, int32_t size) {
  const std::string text = constant.StringValue();
  // The conversion overwrites its input, so the buffer must hold whichever is larger, the text
  // with its terminator or the converted value. The minimum of 64 covers short texts, and the zero
  // fill supplies the terminator.
  std::vector<uint8_t> buffer(std::max<std::size_t>(text.size() + 1, 64), 0);
  std::memcpy(buffer.data(), text.data(), text.size());
  // The node is untouched until this succeeds. VerifyExtractArgument needs that, because it tries
  // several types on the same text.
  if (!ConvertFieldValue(kDataTypeString, static_cast<uint16_t>(text.size() + 1), 0, type,
                         static_cast<uint16_t>(size), 0, buffer.data())) {
    return false;
  }
  constant.SetDataType(type);
  constant.SetSubType(0);
  constant.SetDataDecimals(0);
  // The new size is set before the value is written, so that the node is laid out for the
  // converted value when its bytes arrive.
  constant.SetDataSize(size);
  std::memcpy(constant.Value(), buffer.data(), static_cast<std::size_t>(size));
  constant.SetIsNull(false);
  return true;
}

bool IsTextConstant(const TZODAVEExprToken* token) {
  // Parameters are excluded because their text is not known yet, and nulls because there is
  // nothing to convert.
  return token != nullptr && token->TokenType() == Type::etCONST && !token->IsParameter() && !token->IsNull() &&
         token->DataType() == kDataTypeString;
}

}  // namespace

void TZODAVEExprVerifier::VerifyDateTimeLiteral(TZODAVEExprToken* left, TZODAVEExprToken* right) {
  // Acts in one direction only: left gives the type and right is the text. Callers run it both
  // ways; after a conversion the second call finds no text left and does nothing.
  if (left == nullptr || !kDateTimes.Contains(left->DataType()) || !IsTextConstant(right)) return;
  const int32_t size = FixedDataTypeSize(left->DataType());
  // Text that does not convert is an error at once. Left alone, it would reach the type check as a
  // String beside a date and be refused there without being tried as a date.
  if (!ConvertTextConstant(*right, left->DataType(), size)) ExpectedTypesError(*right, kDateTimes, kPlain);
  right->SetDataDecimals(left->DataDecimals());
}

void TZODAVEExprVerifier::VerifyExtractArgument(TZODAVEExprToken& argument) {
  if (!IsTextConstant(&argument)) return;
  // The first type that accepts the text wins, so the order counts: a text readable as a Date is
  // not tried as a Timestamp. No neighbour exists here to name the type, as there is in
  // VerifyDateTimeLiteral.
  for (const uint8_t type : {kDataTypeDate, kDataTypeTime, kDataTypeTimeStamp}) {
    if (ConvertTextConstant(argument, type, FixedDataTypeSize(type))) return;
  }
  ExpectedTypesError(argument, kDateTimes, kPlain);
}

// --- The walk -------------------------------------------------------------------------------------------------

void TZODAVEExprVerifier::VerifyExpression(TZODAVEExprToken* expression, bool transform_booleans,
                                           bool allow_unknown_types, bool setup_parameters) {
  VerifyExpToken(expression, nullptr, Walk{transform_booleans, allow_unknown_types, setup_parameters});
}

void TZODAVEExprVerifier::VerifyExpToken(TZODAVEExprToken* token, TZODAVEExprToken* upper, const Walk& walk) {
  if (token == nullptr) return;
  // The parent link is set on the way down, before the node is examined, because
  // TransformBooleanExpression decides by the parent's operator. The root gets nullptr.
  token->SetUpperExpToken(upper);
  switch (token->TokenType()) {
    case Type::etUNARY: VerifyUnary(*token, walk); return;
    case Type::etBINARY: VerifyBinary(*token, walk); return;
    case Type::etEXTBINARY: VerifyExtBinary(*token, walk); return;
    case Type::etFIELD: VerifyField(*token, walk); return;
    // A constant brings its type along, so the only thing left to do is to rewrite a bare truth
    // value such as the 1 in 1 AND x = 2.
    case Type::etCONST: TransformBooleanExpression(*token, walk); return;
    case Type::etFUNC: VerifyFunction(*token, walk); return;
    default: return;
  }
}

void TZODAVEExprVerifier::VerifyUnary(TZODAVEExprToken& token, const Walk& walk) {
  TZODAVEExprToken* operand = token.LeftExpToken();
  // The operand pointer stays valid even if the visit rewrites the operand into a comparison:
  // TransformBooleanExpression changes the node in place and moves its old content into a new
  // child.
  VerifyExpToken(operand, &token, walk);
  if (operand == nullptr) return;
  CheckUnaryTypes(token, walk);
  // NOT turns the result into a Boolean, while a sign keeps the operand's type, sub-type, size and
  // decimals as they are.
  if (token.TokenOperator() == Op::eoNOT) {
    SetResult(token, kDataTypeBoolean, operand->DataSize(), 0, operand->DataDecimals());
  } else {
    TakeAllOf(token, *operand);
  }
}

void TZODAVEExprVerifier::VerifyBinary(TZODAVEExprToken& token, const Walk& walk) {
  TZODAVEExprToken* left = token.LeftExpToken();
  TZODAVEExprToken* right = token.RightExpToken();
  VerifyExpToken(left, &token, walk);
  VerifyExpToken(right, &token, walk);
  if (left == nullptr || right == nullptr) return;
  // Literals are converted before the operator's rules apply. For a date column compared with a
  // text constant the rules then see two dates, whichever side the constant is on.
  VerifyDateTimeLiteral(left, right);
  VerifyDateTimeLiteral(right, left);
  const Op op = token.TokenOperator();
  CheckBinaryTypes(op, *left, *right, walk);
  // The types are read again after CheckBinaryTypes, which may just have given a parameter its
  // type.
  const uint8_t type = GetBinaryResultType(op, left->DataType(), right->DataType());
  const uint8_t sub_type = GetBinaryResultSubType(op, *left, *right);
  if (op == Op::eoADD && IsTextType(left->DataType()) && IsTextType(right->DataType())) {
    // Both sizes include a terminator and the result needs one: strings of 10 and 5 bytes have
    // sizes 11 and 6, and the joined text has 16.
    SetResult(token, type, left->DataSize() + right->DataSize() - 1, sub_type);
    return;
  }
  // Only BCD carries decimals; the larger number of places is kept, so operands with 2 and 4
  // decimals give 4.
  const uint8_t decimals = type == kDataTypeBcd ? std::max(left->DataDecimals(), right->DataDecimals()) : 0;
  SetResult(token, type, ResultTypeSize(type), sub_type, decimals);
}

void TZODAVEExprVerifier::VerifyExtBinary(TZODAVEExprToken& token, const Walk& walk) {
  const Op op = token.TokenOperator();
  const int32_t count = token.ArgumentCount();
  for (int32_t i = 0; i < count; ++i) VerifyExpToken(token.GetArgumentExpToken(i), &token, walk);
  TZODAVEExprToken* tested = token.GetArgumentExpToken(0);
  if (tested != nullptr) {
    if (op == Op::eoLIKE || op == Op::eoNOTLIKE) {
      TZODAVEExprToken* pattern = token.GetArgumentExpToken(1);
      // LIKE goes around CheckBinaryTypes, so the parameter inference made there is called
      // directly. After it each of the texts is checked by itself.
      if (pattern != nullptr && walk.setup_parameters) CheckBinaryParamTypes(*tested, *pattern);
      for (int32_t i = 0; i < std::min(count, 3); ++i) {
        CheckStringTypes(*this, token.GetArgumentExpToken(i), walk.allow_unknown_types);
      }
    } else {
      // BETWEEN and the IN forms hold every further argument to the rule for equality with the
      // tested value, so x BETWEEN a AND b is typed like x = a and x = b. A predicate with a
      // single argument skips the loop.
      for (int32_t i = 1; i < count; ++i) {
        TZODAVEExprToken* other = token.GetArgumentExpToken(i);
        if (other == nullptr) continue;
        VerifyDateTimeLiteral(tested, other);
        VerifyDateTimeLiteral(other, tested);
        CheckBinaryTypes(Op::eoEQ, *tested, *other, walk);
      }
    }
  }
  // The result does not depend on the arguments, so it is set even when the tested value is
  // missing.
  SetResult(token, kDataTypeBoolean, 2);
}

void TZODAVEExprVerifier::VerifyField(TZODAVEExprToken& token, const Walk& walk) {
  // "*" names no single column, so it has no type to resolve. Without a handler the column keeps
  // whatever type it has and is not rewritten as a truth value either.
  if (token.FieldName() == "*" || !on_verify_field_) return;
  // A handler that returns false has refused the name, and the error then asks for a column name
  // at the node's position.
  if (!on_verify_field_.handler(token)) ExpectedTokenTypesError(token, {Type::etFIELD});
  // Comes after the handler has had the node, because the rewriting depends on the column's data
  // type.
  TransformBooleanExpression(token, walk);
}

void TZODAVEExprVerifier::VerifyCommonArgumentTypes(std::string_view name, int32_t first_index,
                                                    TZODAVEExprToken& token, const Walk& walk) {
  const int32_t count = token.ArgumentCount();
  // With index 0 all arguments are alternatives, as in COALESCE. With index 1 they are arguments 1
  // and 2, as in IF, whose argument 0 is the condition.
  const int32_t last = std::min<int32_t>(count, first_index == 0 ? count : first_index + 2);
  bool any_value = false;
  for (int32_t i = first_index; i < last; ++i) {
    const TZODAVEExprToken* alternative = token.GetArgumentExpToken(i);
    if (alternative != nullptr && !IsNullLiteral(*alternative)) any_value = true;
  }
  TZODAVEExprToken* first = token.GetArgumentExpToken(first_index);
  if (first == nullptr) return;
  // If all alternatives were the NULL literal, nothing could give the result a type. A parameter
  // does count as a value here.
  if (!any_value) {
    GeneralError(first->Line(), first->Column(),
                 "At least one of the " + std::string(name) + " expression arguments must be a non-NULL value");
  }
  // Unknown types are allowed among the alternatives whatever the caller's walk says, so that a
  // NULL beside a typed value passes.
  const Walk untyped{walk.transform_booleans, true, walk.setup_parameters};
  // Only neighbours are compared, each argument serving first as the right and then as the left
  // side of a pair.
  for (int32_t i = first_index; i + 1 < last; ++i) {
    TZODAVEExprToken* left = token.GetArgumentExpToken(i);
    TZODAVEExprToken* right = token.GetArgumentExpToken(i + 1);
    if (left == nullptr || right == nullptr) continue;
    VerifyDateTimeLiteral(left, right);
    VerifyDateTimeLiteral(right, left);
    CheckArgumentTypes(*left, *right, untyped);
  }
  // The result begins as the first alternative and moves to a later one that has a larger size or
  // more decimals. Strings of size 11 and 21 give 21, and an Integer of 4 bytes beside a Float of
  // 8 gives Float. On a tie the earlier one stays.
  TakeAllOf(token, *first);
  for (int32_t i = first_index; i < last; ++i) {
    const TZODAVEExprToken* alternative = token.GetArgumentExpToken(i);
    if (alternative == nullptr) continue;
    if (alternative->DataSize() > token.DataSize() || alternative->DataDecimals() > token.DataDecimals()) {
      TakeAllOf(token, *alternative);
    }
  }
  TransformBooleanExpression(token, walk);
}

void TZODAVEExprVerifier::VerifyFunction(TZODAVEExprToken& token, const Walk& walk) {
  // CAST and custom functions visit their arguments themselves, so they must leave before the
  // common loop or the arguments would be verified twice.
  if (token.TokenOperator() == Op::eoCAST) {
    VerifyCast(token, walk);
    return;
  }
  if (token.TokenOperator() == Op::eoCUSTOMFUNC) {
    VerifyCustomFunction(token, walk);
    return;
  }
  for (int32_t i = 0; i < token.ArgumentCount(); ++i) VerifyExpToken(token.GetArgumentExpToken(i), &token, walk);
  VerifyFunctionTypes(token, walk);
}

void TZODAVEExprVerifier::VerifyFunctionTypes(TZODAVEExprToken& token, const Walk& walk) {
  // Each group answers true when the operator is one of its own, even if it found an argument
  // missing and set no type. The first true ends the search, so an operator belongs in one group
  // only.
  if (VerifyAggregateTypes(token, walk) || VerifyTextFunctionTypes(token, walk) ||
      VerifyDateFunctionTypes(token, walk) || VerifyNumberFunctionTypes(token, walk)) {
    return;
  }
  VerifyOtherFunctionTypes(token, walk);
}

bool TZODAVEExprVerifier::VerifyAggregateTypes(TZODAVEExprToken& token, const Walk& walk) {
  const bool unknown = walk.allow_unknown_types;
  const auto arg = [&token](int32_t i) { return token.GetArgumentExpToken(i); };
  switch (token.TokenOperator()) {
    case Op::eoSUM:
    case Op::eoRUNSUM:
    case Op::eoAVG: {
      const TZODAVEExprToken* value = arg(0);
      if (value == nullptr) return true;
      // AVG also takes dates and times, where SUM and RUNSUM demand numbers. A date argument falls
      // to the last branch below and keeps its own type.
      if (token.TokenOperator() == Op::eoAVG) {
        CheckTypes(*value, kNumerics + kDateTimes, kNumericSubs, unknown);
      } else {
        CheckNumericArgument(*this, value, unknown);
      }
      const uint8_t type = value->DataType();
      // Sums may outgrow the type of their values, so the result is one step wider: SmallInt and
      // Word become Integer, Integer becomes LargeInt. LargeInt, Float and BCD stay as they are.
      if (type == kDataTypeSmallInt || type == kDataTypeWord) {
        SetResult(token, kDataTypeInteger, 4);
      } else if (type == kDataTypeInteger) {
        SetResult(token, kDataTypeLargeInt, 8);
      } else if (type == kDataTypeUnknown) {
        SetResult(token, kDataTypeFloat, 8);
      } else {
        TakeAllOf(token, *value);
      }
      return true;
    }
    // The argument's type has no bearing on a count, so it is not checked.
    case Op::eoCOUNT: SetResult(token, kDataTypeInteger, 4); return true;
    case Op::eoMIN:
    case Op::eoMAX: {
      const TZODAVEExprToken* value = arg(0);
      if (value == nullptr) return true;
      CheckTypes(*value, Types{kDataTypeString} + kNumerics + kDateTimes, Subs{0, kMoney, kAutoInc, kFixed, kGuid},
                 unknown);
      if (value->DataType() == kDataTypeUnknown) {
        SetResult(token, kDataTypeFloat, 8);
      } else {
        TakeAllOf(token, *value);
        // The result is a computed number, so it takes the column's type but not its AutoInc mark.
        if (token.SubType() == kAutoInc) token.SetSubType(0);
      }
      return true;
    }
    case Op::eoSTDDEV: CheckNumericArgument(*this, arg(0), unknown); SetResult(token, kDataTypeFloat, 8); return true;
    case Op::eoLIST:
      CheckStringTypes(*this, arg(0), unknown);
      // The second argument is optional. It is asked for by index all the same, and this relies on
      // an absent one coming back as nullptr.
      CheckStringTypes(*this, arg(1), unknown);
      SetResult(token, kDataTypeBlob, 8, kMemo);
      return true;
    default:
      return false;
  }
}

bool TZODAVEExprVerifier::VerifyTextFunctionTypes(TZODAVEExprToken& token, const Walk& walk) {
  const bool unknown = walk.allow_unknown_types;
  const auto arg = [&token](int32_t i) { return token.GetArgumentExpToken(i); };
  switch (token.TokenOperator()) {
    case Op::eoUPPER:
    case Op::eoLOWER:
      CheckTextArguments(*this, token, 1, unknown);
      if (arg(0) != nullptr) TakeTypeOf(token, *arg(0));
      return true;
    case Op::eoSUBSTRING:
      TypeParameter(arg(0), kDataTypeString, kMaxStringSize);
      TypeParameter(arg(1), kDataTypeInteger, 4);
      TypeParameter(arg(2), kDataTypeInteger, 4);
      CheckStringTypes(*this, arg(0), unknown);
      CheckIntegerArgument(*this, arg(1), unknown);
      CheckIntegerArgument(*this, arg(2), unknown);
      // The result keeps the full size of the source text: a part cannot be longer, and the real
      // length may be known only at evaluation.
      if (arg(0) != nullptr) TakeTypeOf(token, *arg(0));
      return true;
    case Op::eoREPLACE:
      CheckTextArguments(*this, token, 3, unknown);
      // The text being changed is argument 2, and the result takes its type. Arguments 0 and 1 are
      // the searched text and its replacement, in the order SizeReplaceResult expects them.
      if (arg(2) != nullptr) TakeTypeOf(token, *arg(2));
      if (arg(0) != nullptr && arg(1) != nullptr && arg(2) != nullptr) SizeReplaceResult(token, *arg(0), *arg(1));
      return true;
    case Op::eoPOS:
    case Op::eoOCCURS:
      CheckTextArguments(*this, token, 2, unknown);
      SetResult(token, kDataTypeInteger, 4);
      return true;
    case Op::eoTRIMLEADING:
    case Op::eoTRIMTRAILING:
    case Op::eoTRIMBOTH:
      CheckTextArguments(*this, token, 2, unknown);
      // The text is argument 1; argument 0 holds what is trimmed off, which has no influence on
      // the result's type. Trimming cannot lengthen the text, so its size is enough.
      if (arg(1) != nullptr) TakeTypeOf(token, *arg(1));
      return true;
    case Op::eoLENGTH: CheckTextArguments(*this, token, 1, unknown); SetResult(token, kDataTypeInteger, 4); return true;
    case Op::eoLEFT:
    case Op::eoRIGHT:
    case Op::eoREPEAT: {
      TypeParameter(arg(0), kDataTypeString, kMaxStringSize);
      TypeParameter(arg(1), kDataTypeInteger, 4);
      CheckStringTypes(*this, arg(0), unknown);
      CheckIntegerArgument(*this, arg(1), unknown);
      if (arg(0) == nullptr) return true;
      // LEFT and RIGHT are done with this, since they cannot return more than the text they are
      // given. REPEAT can, and goes on below.
      TakeTypeOf(token, *arg(0));
      const std::optional<int64_t> count = IntegerConstant(arg(1));
      if (token.TokenOperator() == Op::eoREPEAT && count) {
        // Sized in 64 bits; a text longer than 512 bytes becomes a memo, which evaluation sizes when it is made
        // (the node's buffer is no place for it now), and one longer than evaluation can make is refused here.
        const int64_t length = (static_cast<int64_t>(arg(0)->DataSize()) - 1) * std::max<int64_t>(*count, 0);
        // The limit is one below the largest 32-bit number, so that the length plus its terminator
        // still fits the node's size.
        if (length > kMaxMemoResultLength) {
          GeneralError(&token, "String result of " + std::to_string(length) + " bytes exceeds " +
                                   std::to_string(kMaxMemoResultLength) + " bytes");
        }
        // A text of 10 bytes repeated 3 times has length 30 and stays a String of size 31.
        // Repeated 60 times it has 600 bytes, more than the 512 a String may hold, and the node
        // becomes a Memo. A negative count was taken as 0 above and leaves room for the terminator
        // alone.
        if (length + 1 > kMaxStringSize) {
          SetResult(token, kDataTypeBlob, kMemoResultSize, kMemo);
        } else {
          token.SetDataSize(static_cast<int32_t>(length + 1));
        }
      }
      return true;
    }
    case Op::eoCONCAT: {
      CheckTextArguments(*this, token, 2, unknown);
      const TZODAVEExprToken* a = arg(0);
      const TZODAVEExprToken* b = arg(1);
      if (a == nullptr || b == nullptr) return true;
      // CONCAT borrows the type rules of the + operator, so both ways of joining text give the
      // same type and size.
      SetResult(token, GetBinaryResultType(Op::eoADD, a->DataType(), b->DataType()),
                a->DataSize() + b->DataSize() - 1, GetBinaryResultSubType(Op::eoADD, *a, *b));
      return true;
    }
    default:
      return false;
  }
}

bool TZODAVEExprVerifier::VerifyDateFunctionTypes(TZODAVEExprToken& token, const Walk& walk) {
  const bool unknown = walk.allow_unknown_types;
  const auto arg = [&token](int32_t i) { return token.GetArgumentExpToken(i); };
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
    case Op::eoEXTRACTMSECOND:
      if (arg(0) == nullptr) return true;
      // A text constant is converted first; then a parameter becomes a Timestamp, which covers
      // date parts as well as time parts. Only after both steps can the check insist on a date
      // type.
      VerifyExtractArgument(*arg(0));
      TypeParameter(arg(0), kDataTypeTimeStamp, 8);
      CheckTypes(*arg(0), kDateTimes, kPlain, unknown);
      SetResult(token, kDataTypeInteger, 4);
      return true;
    case Op::eoMSECSYEARS:
    case Op::eoMSECSDAYS:
    case Op::eoMSECSHOURS:
    case Op::eoMSECSMINS:
    case Op::eoMSECSSECS:
    case Op::eoMSECSMSECS:
      // A parameter is taken as LargeInt, the widest integer type, while the result is an Integer.
      TypeParameter(arg(0), kDataTypeLargeInt, 8);
      CheckNumericArgument(*this, arg(0), unknown);
      SetResult(token, kDataTypeInteger, 4);
      return true;
    default:
      return false;
  }
}

bool TZODAVEExprVerifier::VerifyNumberFunctionTypes(TZODAVEExprToken& token, const Walk& walk) {
  const bool unknown = walk.allow_unknown_types;
  const auto arg = [&token](int32_t i) { return token.GetArgumentExpToken(i); };
  switch (token.TokenOperator()) {
    case Op::eoABS:
      TypeParameter(arg(0), kDataTypeFloat, 8);
      CheckNumericArgument(*this, arg(0), unknown);
      // The result follows the argument completely, decimals and Currency included. ROUND and
      // TRUNCATE do the same: their second argument does not alter the declared decimals.
      if (arg(0) != nullptr) TakeAllOf(token, *arg(0));
      return true;
    case Op::eoROUND:
    case Op::eoTRUNCATE:
      TypeParameter(arg(0), kDataTypeFloat, 8);
      TypeParameter(arg(1), kDataTypeInteger, 4);
      CheckNumericArgument(*this, arg(0), unknown);
      CheckIntegerArgument(*this, arg(1), unknown);
      if (arg(0) != nullptr) TakeAllOf(token, *arg(0));
      return true;
    case Op::eoMOD: {
      CheckIntegerArgument(*this, arg(0), unknown);
      CheckIntegerArgument(*this, arg(1), unknown);
      TZODAVEExprToken* a = arg(0);
      TZODAVEExprToken* b = arg(1);
      if (a == nullptr || b == nullptr) return true;
      CheckBinaryTypes(Op::eoMOD, *a, *b, walk);
      const uint8_t type = GetBinaryResultType(Op::eoMOD, a->DataType(), b->DataType());
      SetResult(token, type, FixedDataTypeSize(type));
      return true;
    }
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
    case Op::eoATAN2:
    case Op::eoPOWER:
      // These functions share one rule whether they take one argument or two: numbers of any kind
      // go in, parameters count as Float, and a Float comes out.
      for (int32_t i = 0; i < token.ArgumentCount(); ++i) TypeParameter(arg(i), kDataTypeFloat, 8);
      for (int32_t i = 0; i < token.ArgumentCount(); ++i) CheckNumericArgument(*this, arg(i), unknown);
      SetResult(token, kDataTypeFloat, 8);
      return true;
    case Op::eoCEILING:
    case Op::eoFLOOR:
      TypeParameter(arg(0), kDataTypeFloat, 8);
      CheckNumericArgument(*this, arg(0), unknown);
      // The result is integral but may exceed the range of an Integer, hence LargeInt.
      SetResult(token, kDataTypeLargeInt, 8);
      return true;
    case Op::eoPI: SetResult(token, kDataTypeFloat, 8); return true;
    case Op::eoRAND:
      TypeParameter(arg(0), kDataTypeInteger, 4);
      CheckIntegerArgument(*this, arg(0), unknown);
      SetResult(token, kDataTypeFloat, 8);
      return true;
    case Op::eoSIGN:
      TypeParameter(arg(0), kDataTypeFloat, 8);
      CheckNumericArgument(*this, arg(0), unknown);
      SetResult(token, kDataTypeInteger, 4);
      return true;
    default:
      return false;
  }
}

bool TZODAVEExprVerifier::VerifyOtherFunctionTypes(TZODAVEExprToken& token, const Walk& walk) {
  const bool unknown = walk.allow_unknown_types;
  const auto arg = [&token](int32_t i) { return token.GetArgumentExpToken(i); };
  switch (token.TokenOperator()) {
    case Op::eoTEXTSEARCH:
    case Op::eoTEXTOCCURS:
      TypeParameter(arg(0), kDataTypeString, kMaxStringSize);
      CheckStringTypes(*this, arg(0), unknown);
      CheckStringTypes(*this, arg(1), unknown);
      // The searched argument must be a column itself; an expression over a column is refused even
      // if it is text.
      if (arg(1) != nullptr && arg(1)->TokenType() != Type::etFIELD) ExpectedTokenTypesError(*arg(1), {Type::etFIELD});
      if (token.TokenOperator() == Op::eoTEXTSEARCH) {
        SetResult(token, kDataTypeBoolean, 2);
        // Has to follow SetResult, because the rewriting looks at the node's Boolean type. A
        // search used as a whole condition or beside AND then becomes a comparison with TRUE.
        TransformBooleanExpression(token, walk);
      } else {
        SetResult(token, kDataTypeInteger, 4);
      }
      return true;
    case Op::eoLASTAUTOINC:
    case Op::eoIDENTCURRENT:
      CheckTextArguments(*this, token, 1, unknown);
      // The name must be a constant because VerifyExtraTable reads its value during verification,
      // before any row or parameter value is available.
      if (arg(0) != nullptr && arg(0)->TokenType() != Type::etCONST) ExpectedTokenTypesError(*arg(0), {Type::etCONST});
      SetResult(token, kDataTypeInteger, 4);
      VerifyExtraTable(token);
      return true;
    case Op::eoIF:
      // An integer may serve as the condition. It is not rewritten into a comparison when visited,
      // since its parent is the IF and not NOT, AND or OR.
      if (arg(0) != nullptr) CheckTypes(*arg(0), Types{kDataTypeBoolean} + kIntegers, kIntegerSubs, unknown);
      VerifyCommonArgumentTypes("IF", 1, token, walk);
      return true;
    // Argument 0 is visited like the others but is not among the alternatives, so its type need
    // not agree with theirs.
    case Op::eoIFNULL: VerifyCommonArgumentTypes("IFNULL", 1, token, walk); return true;
    case Op::eoCOALESCE: VerifyCommonArgumentTypes("COALESCE", 0, token, walk); return true;
    case Op::eoNULLIF: {
      VerifyCommonArgumentTypes("NULLIF", 0, token, walk);
      if (token.ArgumentCount() == 2) {
        auto* slot = new TZODAVEExprToken();
        slot->SetTokenType(Type::etCONST);
        slot->SetDataType(kDataTypeBoolean);
        slot->SetDataSize(2);
        slot->SetUpperExpToken(&token);
        token.AddArgumentExpToken(slot);
      }
      return true;
    }
    case Op::eoCASEOPTION:
      for (int32_t i = 0; i < token.ArgumentCount(); ++i) {
        if (arg(i) != nullptr) CheckTypes(*arg(i), Types{kDataTypeBoolean} + kIntegers, kIntegerSubs, unknown);
      }
      return true;
    case Op::eoCASERESULT: VerifyCommonArgumentTypes("CASE..THEN", 0, token, walk); return true;
    case Op::eoCASE:
      // The list of results is itself a node with a common type, worked out when the arguments
      // were visited just before. The CASE takes over that type.
      if (arg(1) != nullptr) TakeAllOf(token, *arg(1));
      return true;
    default:
      return false;
  }
}

void TZODAVEExprVerifier::VerifyCast(TZODAVEExprToken& token, const Walk& walk) {
  TZODAVEExprToken* value = token.GetArgumentExpToken(0);
  VerifyExpToken(value, &token, walk);
  for (int32_t i = 1; i < token.ArgumentCount(); ++i) VerifyExpToken(token.GetArgumentExpToken(i), &token, walk);
  // Parameters and the NULL literal have no type yet that could be tested, and they can be cast to
  // any target.
  if (value != nullptr && !value->IsParameter() && !IsNullLiteral(*value)) CheckCastTypes(*value, token);
  VerifyDataTypeToken(token);
  // Last, because the rewriting moves the node's arguments and its type into a new operand;
  // VerifyDataTypeToken still needs them in place.
  TransformBooleanExpression(token, walk);
}

void TZODAVEExprVerifier::VerifyDataTypeToken(TZODAVEExprToken& token) {
  const TZODAVEExprToken* value = token.GetArgumentExpToken(0);
  TZODAVEExprToken* length = token.GetArgumentExpToken(1);
  TZODAVEExprToken* scale = token.GetArgumentExpToken(2);
  const std::string length_message =
      "Length argument must be greater than 0 and less than or equal to " + std::to_string(kMaxStringLength);
  // To be called only when a length was given. Something other than an integer constant, such as
  // an integer column, gives 0 and then fails the range tests below.
  const auto length_value = [&]() -> int64_t {
    CheckTypes(*length, kIntegers, kIntegerSubs, false);
    return IntegerConstant(length).value_or(0);
  };
  token.SetDataDecimals(0);
  switch (token.DataType()) {
    case kDataTypeString: {
      if (token.SubType() == kGuid) {
        token.SetDataSize(39);
        return;
      }
      if (length != nullptr) {
        const int64_t n = length_value();
        const int64_t counted = token.SubType() == kSubTypeWideChar ? 2 * n : n;
        if (counted < 1 || counted > kMaxStringLength) GeneralError(token.Line(), token.Column(), length_message);
        token.SetDataSize(static_cast<int32_t>(n + 1));
      } else {
        token.SetDataSize(value != nullptr ? value->DataSize() : 10);
      }
      return;
    }
    case kDataTypeBytes:
    case kDataTypeVarBytes: {
      // Bytes have no terminator, so the size equals the length: 16 gives 16, where a String of
      // length 16 takes 17. An omitted length is replaced by the value's own size, which must also
      // be within 1 to 512.
      const int64_t n = length != nullptr ? length_value() : (value != nullptr ? value->DataSize() : 10);
      if (n < 1 || n > kMaxStringLength) GeneralError(token.Line(), token.Column(), length_message);
      token.SetDataSize(static_cast<int32_t>(n));
      return;
    }
    case kDataTypeBcd:
      token.SetDataSize(34);
      // The length itself is not read for BCD, whose size is fixed; the scale sets the decimals. A
      // scale of 2 is accepted and 5 is refused, at the position of the scale and not of the CAST.
      if (length != nullptr && scale != nullptr) {
        const std::optional<int64_t> places = IntegerConstant(scale);
        if (!places || *places < 0 || *places > 4) {
          GeneralError(scale->Line(), scale->Column(),
                       "Scale argument must be an integer less than or equal to 4 but greater than or equal to 0");
        }
        token.SetDataDecimals(static_cast<uint8_t>(*places));
      }
      return;
    case kDataTypeBlob:
      if (value != nullptr) token.SetDataSize(value->DataSize());
      return;
    default:
      token.SetDataSize(FixedDataTypeSize(token.DataType()));
      return;
  }
}

void TZODAVEExprVerifier::VerifyCustomFunction(TZODAVEExprToken& token, const Walk& walk) {
  const TZODAVEFunctionDefinition* definition =
      GetEngineServices().GetFunctionDefinitionByName(token.TokenLiteral());
  // Without a definition there are no parameter types to compare with, so the arguments are just
  // verified for themselves.
  if (definition == nullptr) {
    for (int32_t i = 0; i < token.ArgumentCount(); ++i) VerifyExpToken(token.GetArgumentExpToken(i), &token, walk);
    return;
  }
  const int32_t count = std::min<int32_t>(definition->ParamCount, token.ArgumentCount());
  for (int32_t i = 0; i < count; ++i) {
    TZODAVEExprToken* argument = token.GetArgumentExpToken(i);
    VerifyExpToken(argument, &token, walk);
    if (argument == nullptr) continue;
    // Stands in for the declared parameter, so that the ordinary check between two nodes can be
    // used. It borrows the argument's position and text because an error about the declared type
    // would be reported at this node.
    TZODAVEExprToken scratch;
    // The definition stores pairs of data type and sub-type in one flat array: the parameter with
    // index 2 has its type at 4 and its sub-type at 5.
    scratch.SetDataType(definition->ParamDefinitions[static_cast<std::size_t>(2 * i)]);
    scratch.SetSubType(definition->ParamDefinitions[static_cast<std::size_t>(2 * i + 1)]);
    scratch.SetLine(argument->Line());
    scratch.SetColumn(argument->Column());
    scratch.SetTokenLiteral(argument->TokenLiteral());
    CheckArgumentTypes(scratch, *argument, walk);
  }
  TransformBooleanExpression(token, walk);
}

void TZODAVEExprVerifier::VerifyExtraTable(TZODAVEExprToken& token) {
  // A table already attached is kept, so verifying the same tree again does not add it a second
  // time.
  if (token.DataSource() != nullptr) return;
  // The object behind the field handler may also offer this service. If it does not, or there is
  // no object, the node is left without a data source and no error is raised.
  auto* tables = dynamic_cast<TZODAVEExtraTableServices*>(on_verify_field_.object);
  const TZODAVEExprToken* name = token.GetArgumentExpToken(0);
  if (tables == nullptr || name == nullptr) return;
  token.SetDataSource(tables->AddExtraSourceTable(name->StringValue()));
}

void TZODAVEExprVerifier::TransformBooleanExpression(TZODAVEExprToken& token, const Walk& walk) {
  if (!walk.transform_booleans) return;
  const uint8_t type = token.DataType();
  // Integers are included because they may stand as truth values; in an accepted place an integer
  // column n becomes n = TRUE, which the equality rule for integers allows.
  if (type != kDataTypeBoolean && !IsInteger(type)) return;
  const TZODAVEExprToken* upper = token.UpperExpToken();
  // Only a whole expression or an operand of NOT, AND or OR is a condition in itself. This also
  // makes a repeated verification harmless: the moved operand then has "=" as its parent and is
  // not wrapped again.
  if (upper != nullptr && upper->TokenOperator() != Op::eoNOT && upper->TokenOperator() != Op::eoAND &&
      upper->TokenOperator() != Op::eoOR) {
    return;
  }
  auto* operand = new TZODAVEExprToken();
  // The node's content moves to a new child and the node itself is reused, so links held by the
  // parent stay right. A copied node loses its position, which is therefore set again for error
  // messages.
  operand->Copy(token);
  operand->SetLine(token.Line());
  operand->SetColumn(token.Column());
  operand->SetFunctionDefinition(token.FunctionDefinition());
  operand->SetUpperExpToken(&token);
  for (int32_t i = 0; i < operand->ArgumentCount(); ++i) {
    // The children came along as links, not as copies, and still name the old node as their
    // parent.
    if (TZODAVEExprToken* argument = operand->GetArgumentExpToken(i)) argument->SetUpperExpToken(operand);
  }
  for (TZODAVEExprToken* child : {operand->LeftExpToken(), operand->RightExpToken()}) {
    if (child != nullptr) child->SetUpperExpToken(operand);
  }
  auto* truth = new TZODAVEExprToken();
  truth->SetTokenType(Type::etCONST);
  truth->SetTokenLiteral("TRUE");
  truth->SetBooleanValue(true);
  truth->SetUpperExpToken(&token);

  token.SetTokenType(Type::etBINARY);
  token.SetTokenOperator(Op::eoEQ);
  token.SetTokenLiteral("=");
  // Drops the argument links, which now belong to the operand. Kept in both nodes, the arguments
  // would be freed twice; the left and right links are replaced at the end for the same reason.
  token.SetArgumentCount(0);
  token.SetFieldName("");
  token.SetDataSource(nullptr);
  token.SetFunctionDefinition(nullptr);
  token.SetIsParameter(false);
  // The new comparison is not sent through VerifyExpToken, so its result type has to be set by
  // hand.
  SetResult(token, kDataTypeBoolean, 2);
  token.SetIsNull(false);
  token.SetLeftExpToken(operand);
  token.SetRightExpToken(truth);
}

// --- Predicates -----------------------------------------------------------------------------------------------

bool TZODAVEExprVerifier::IsCaseFunction(const TZODAVEExprToken* token) {
  return token != nullptr && token->TokenType() == Type::etFUNC &&
         (token->TokenOperator() == Op::eoUPPER || token->TokenOperator() == Op::eoLOWER);
}

bool TZODAVEExprVerifier::IsCaseFunctionOfField(const TZODAVEExprToken* token) {
  // True for UPPER(name) but not for UPPER(name + 'x') or for nested case functions, as the
  // argument must be the column itself.
  if (!IsCaseFunction(token) || token->ArgumentCount() != 1) return false;
  const TZODAVEExprToken* argument = token->GetArgumentExpToken(0);
  return argument != nullptr && argument->TokenType() == Type::etFIELD;
}

bool TZODAVEExprVerifier::IsTextSearchFunction(const TZODAVEExprToken* token) {
  return token != nullptr && token->TokenType() == Type::etFUNC && token->TokenOperator() == Op::eoTEXTSEARCH;
}

std::string_view TZODAVEExprVerifier::DataTypeName(uint8_t data_type, uint8_t sub_type) {
  // An exact match on both codes comes first, so that special names such as Memo are found. A
  // sub-type without an entry falls back to the plain name: an Integer marked Currency is reported
  // as "Integer". A type that is not listed gives an empty name.
  for (const TypeName& entry : kTypeNames) {
    if (entry.data_type == data_type && entry.sub_type == sub_type) return entry.name;
  }
  for (const TypeName& entry : kTypeNames) {
    if (entry.data_type == data_type && entry.sub_type == 0) return entry.name;
  }
  return {};
}

bool TZODAVEExprVerifier::DataTypeByName(std::string_view name, uint8_t& data_type, uint8_t& sub_type) {
  for (const TypeName& entry : kTypeNames) {
    // The name alone decides both codes, so "AutoInc" yields the Integer type together with its
    // sub-type. If no entry matches, the two output arguments keep their former values.
    if (rtl::SameText(entry.name, name)) {
      data_type = entry.data_type;
      sub_type = entry.sub_type;
      return true;
    }
  }
  return false;
}

}  // namespace orvelle::db
