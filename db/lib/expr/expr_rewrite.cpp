#include "db/lib/expr/expr_rewrite.h"

#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "db/lib/eval/clamped_conversion.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/eval/expr_operators.h"
#include "db/lib/expr/expr_tree.h"
#include "db/lib/eval/expr_value_access.h"
#include "db/lib/expr/expr_verifier.h"
#include "platform/rtl/text.h"

namespace orvelle::db {
namespace {

using Type = TZODAVEExprTokenType;
using Op = TZODAVEExprOperator;

// The table filters' wildcard, and LIKE's "any run" and "one character" wildcards.
constexpr char kFilterWildcard = '*';
constexpr char kLikeWildcard = '%';
constexpr char kLikeOneChar = '_';

bool IsComparison(Op op) {
  return op == Op::eoEQ || op == Op::eoNE || op == Op::eoGT || op == Op::eoLT || op == Op::eoGE || op == Op::eoLE;
}

bool IsAggregate(Op op) {
  switch (op) {
    case Op::eoSUM: case Op::eoRUNSUM: case Op::eoCOUNT: case Op::eoMIN: case Op::eoMAX: case Op::eoAVG:
    case Op::eoSTDDEV: case Op::eoLIST:
      return true;
    default:
      return false;
  }
}

bool IsAggregateCall(const TZODAVEExprToken& token) {
  return token.TokenType() == Type::etFUNC && IsAggregate(token.TokenOperator());
}

bool HasOperands(Type type) { return type == Type::etUNARY || type == Type::etBINARY || type == Type::etCOMPARE; }
bool HasArguments(Type type) { return type == Type::etEXTBINARY || type == Type::etFUNC; }

// What a search does at a token.
enum class Visit : uint8_t { kFound, kSkip, kDescend };

// True when visit answers kFound at some token reached from token through operands and arguments.
template <typename Visitor>
bool Search(const TZODAVEExprToken* token, const Visitor& visit) {
  if (token == nullptr) return false;
  switch (visit(*token)) {
    case Visit::kFound: return true;
    case Visit::kSkip: return false;
    case Visit::kDescend: break;
  }
  if (HasOperands(token->TokenType())) {
    return Search(token->LeftExpToken(), visit) || Search(token->RightExpToken(), visit);
  }
  if (HasArguments(token->TokenType())) {
    for (int32_t i = 0; i < token->ArgumentCount(); ++i) {
      if (Search(token->GetArgumentExpToken(i), visit)) return true;
    }
  }
  return false;
}

// Finds a token of the given kind.
template <typename Predicate>
bool SearchFor(const TZODAVEExprToken* token, const Predicate& matches) {
  return Search(token, [&](const TZODAVEExprToken& t) { return matches(t) ? Visit::kFound : Visit::kDescend; });
}

// The first UTF-8 character of text (empty for an empty text).
std::string_view FirstChar(std::string_view text) { return text.substr(0, rtl::NextChar(text, 0)); }

// A pattern read character by character: an escape character and the character after it are one literal, the
// escape at the very end is a literal of its own.
struct PatternChar {
  std::string_view literal;  // The character meant (empty for a wildcard).
  std::size_t end;           // Byte position after the character in the pattern.
};

PatternChar ReadPatternChar(std::string_view pattern, std::size_t pos, char wildcard, std::string_view escape) {
  const std::size_t next = rtl::NextChar(pattern, pos);
  const std::string_view current = pattern.substr(pos, next - pos);
  if (!escape.empty() && current == escape) {
    if (next == pattern.size()) return {current, next};
    const std::size_t after = rtl::NextChar(pattern, next);
    return {pattern.substr(next, after - next), after};
  }
  if (current.size() == 1 && current[0] == wildcard) return {{}, next};
  return {current, next};
}

// The literal text before the trailing run of wildcards of a prefix pattern, escapes resolved.
// REQUIRES: IsPartialMatchPattern(pattern, wildcard, escape).
std::string PatternPrefix(std::string_view pattern, char wildcard, std::string_view escape) {
  std::string prefix;
  for (std::size_t pos = 0; pos < pattern.size();) {
    const PatternChar c = ReadPatternChar(pattern, pos, wildcard, escape);
    if (c.literal.empty()) break;
    prefix += c.literal;
    pos = c.end;
  }
  return prefix;
}

// Links child below parent.
TZODAVEExprToken* Adopt(TZODAVEExprToken* child, TZODAVEExprToken* parent) {
  if (child != nullptr) child->SetUpperExpToken(parent);
  return child;
}

TZODAVEExprToken* NewTrueConstant(TZODAVEExprToken* parent) {
  auto* token = new TZODAVEExprToken();
  token->SetTokenType(Type::etCONST);
  token->SetTokenLiteral("TRUE");
  token->SetBooleanValue(true);
  return Adopt(token, parent);
}

// Makes token a comparison that always holds for eoEQ and never for eoNE: TRUE op TRUE.
void MakeTrueComparison(TZODAVEExprToken& token) {
  TZODAVEExprToken* left = token.LeftExpToken();
  TZODAVEExprToken* right = token.RightExpToken();
  FreeExpressionTree(left);
  FreeExpressionTree(right);
  token.SetTokenType(Type::etBINARY);
  token.SetLeftExpToken(NewTrueConstant(&token));
  token.SetRightExpToken(NewTrueConstant(&token));
  token.SetPartialLength(0);
}

// The string value of a non-null String constant, or nothing.
const TZODAVEExprToken* StringConstant(const TZODAVEExprToken* token) {
  if (token == nullptr || token->TokenType() != Type::etCONST || token->IsNull() ||
      token->DataType() != kDataTypeString) {
    return nullptr;
  }
  return token;
}

// Replaces a constant's text by prefix and makes the comparison compare that many leading bytes.
void CompareWithPrefix(TZODAVEExprToken& comparison, TZODAVEExprToken& constant, const std::string& prefix) {
  constant.SetStringValue(prefix);
  comparison.SetPartialLength(static_cast<int32_t>(prefix.size()));
}

// True when `calls` are all UPPER (or all LOWER) calls like `tested`, which is such a call of one column.
template <typename Range>
bool AllSameCaseFunction(const TZODAVEExprToken* tested, const Range& others) {
  if (!TZODAVEExprVerifier::IsCaseFunctionOfField(tested)) return false;
  for (const TZODAVEExprToken* other : others) {
    if (!TZODAVEExprVerifier::IsCaseFunction(other) || other->TokenOperator() != tested->TokenOperator()) return false;
  }
  return true;
}

// False when a Float or Timestamp value is too large for the conversion into to_type to hold it in 64 bits.
bool WithinConversionRange(const TZODAVEExprToken& constant, uint8_t to_type) {
  if (constant.DataType() != kDataTypeFloat && constant.DataType() != kDataTypeTimeStamp) return true;
  constexpr double kTwoTo63 = 9223372036854775808.0;
  constexpr double kCurrencyUnitsLimit = 922337203685477.0;  // The largest whole count of a currency value.
  const double limit = to_type == kDataTypeBcd ? kCurrencyUnitsLimit : kTwoTo63;
  return std::fabs(expr_value::DoubleOf(constant)) < limit;
}

// True when the two values are equal under the engine's own comparison.
bool SameValue(const TZODAVEExprToken& a, const TZODAVEExprToken& b) {
  TZODAVEExprToken result;
  result.SetDataType(kDataTypeBoolean);
  result.SetDataSize(FixedDataTypeSize(kDataTypeBoolean));
  EvaluateBinaryOperator(Op::eoEQ, a, b, 0, result);
  return expr_value::IntegerOf(result) != 0;
}

// Puts a non-null fixed-size constant into the target's type when that type holds its value exactly. Otherwise
// (out of the target's range, a fraction lost, a pair without conversion) the constant keeps its own type and
// value, so that evaluation still compares the true value, and is flagged InvalidValue for the optimizer.
void ConvertConstant(TZODAVEExprToken& constant, const TZODAVEExprToken& target) {
  if (!WithinConversionRange(constant, target.DataType())) {
    constant.SetInvalidValue(true);
    return;
  }
  TZODAVEExprToken converted;
  converted.SetDataType(target.DataType());
  converted.SetSubType(target.SubType());
  converted.SetDataDecimals(target.DataDecimals());
  converted.SetDataSize(FixedDataTypeSize(target.DataType()));
  bool out_of_range = false;
  AssignConvertedValue(constant.DataType(), constant.Value(), target.DataType(), target.DataDecimals(),
                       converted.Value(), out_of_range);
  if (out_of_range || !SameValue(constant, converted)) {
    constant.SetInvalidValue(true);
    return;
  }
  const bool invalid = constant.InvalidValue();
  constant.CopyValue(converted);
  constant.SetInvalidValue(invalid);
}

// One rewriting run: the options and the evaluation context of OptimizeExpressionTree.
class Rewriter {
 public:
  Rewriter(uint32_t locale_id, bool case_insensitive, bool no_partial_match,
           const TZODAVEEvaluateFieldEvent& field_evaluation_handler)
      : locale_id_(locale_id),
        case_insensitive_(case_insensitive),
        no_partial_match_(no_partial_match),
        handler_(field_evaluation_handler) {}

  // The rewritten copy of token (nullptr for none, etNULL, etCOMPARE and etTUPLE), its parent link cleared.
  TZODAVEExprToken* Rewrite(TZODAVEExprToken* token) {
    if (token == nullptr) return nullptr;
    switch (token->TokenType()) {
      case Type::etUNARY: return RewriteUnary(*token);
      case Type::etBINARY:
        return IsComparison(token->TokenOperator()) ? RewriteComparison(*token) : RewriteBinary(*token);
      case Type::etEXTBINARY: return RewriteExtBinary(*token);
      case Type::etFIELD:
      case Type::etCONST: return NewCopy(*token);
      case Type::etFUNC: return RewriteFunction(*token);
      case Type::etNULL:
      case Type::etCOMPARE:
      case Type::etTUPLE: return nullptr;
    }
    return nullptr;
  }

 private:
  // A token with every attribute of source, no operands, no arguments and no parent.
  static TZODAVEExprToken* NewCopy(const TZODAVEExprToken& source) {
    auto* copy = new TZODAVEExprToken();
    copy->Copy(source);
    copy->SetLeftExpToken(nullptr);
    copy->SetRightExpToken(nullptr);
    copy->SetArgumentCount(0);
    copy->SetUpperExpToken(nullptr);
    return copy;
  }

  TZODAVEExprToken* Fold(const TZODAVEExprToken& target, TZODAVEExprToken& token) {
    return FoldConstantExpression(target, &token, nullptr, locale_id_, handler_);
  }

  // The operand rewritten when it holds a column, else folded into target's type (its own when target is null).
  TZODAVEExprToken* RewriteOperand(TZODAVEExprToken* operand, const TZODAVEExprToken* target) {
    if (operand == nullptr) return nullptr;
    if (ContainsFieldReference(operand)) return Rewrite(operand);
    return Fold(target != nullptr ? *target : *operand, *operand);
  }

  TZODAVEExprToken* RewriteUnary(TZODAVEExprToken& token) {
    if (!ContainsFieldReference(token.LeftExpToken())) return Fold(token, token);
    TZODAVEExprTreeHolder copy(NewCopy(token));
    copy->SetLeftExpToken(Adopt(Rewrite(token.LeftExpToken()), copy.get()));
    return copy.release();
  }

  TZODAVEExprToken* RewriteBinary(TZODAVEExprToken& token) {
    TZODAVEExprTreeHolder copy(NewCopy(token));
    copy->SetLeftExpToken(Adopt(RewriteOperand(token.LeftExpToken(), nullptr), copy.get()));
    copy->SetRightExpToken(Adopt(RewriteOperand(token.RightExpToken(), nullptr), copy.get()));
    return copy.release();
  }

  TZODAVEExprToken* RewriteComparison(TZODAVEExprToken& token) {
    TZODAVEExprTreeHolder copy(NewCopy(token));
    TZODAVEExprToken* left = token.LeftExpToken();
    if (AllSameCaseFunction(left, std::initializer_list<const TZODAVEExprToken*>{token.RightExpToken()})) {
      copy->SetCaseInsensitive(true);
    }
    copy->SetLeftExpToken(Adopt(Rewrite(left), copy.get()));
    copy->SetRightExpToken(Adopt(RewriteOperand(token.RightExpToken(), left), copy.get()));
    const Op op = token.TokenOperator();
    if (op == Op::eoEQ || op == Op::eoNE) PrepareTextComparison(*copy.get());
    return copy.release();
  }

  // = and <> with a text constant: case-insensitive with the option, prefix comparison for a filter pattern.
  void PrepareTextComparison(TZODAVEExprToken& comparison) {
    TZODAVEExprToken* constant = comparison.RightExpToken();
    if (StringConstant(constant) == nullptr) return;
    const std::string text = constant->StringValue();
    const bool pattern = IsPartialMatchPattern(text, kFilterWildcard, {});
    if (!case_insensitive_ && !pattern) return;
    comparison.SetTokenType(Type::etCOMPARE);
    comparison.SetCaseInsensitive(case_insensitive_);
    comparison.SetPartialLength(0);
    if (!pattern || no_partial_match_) return;
    const std::string prefix = PatternPrefix(text, kFilterWildcard, {});
    if (prefix.empty()) {
      MakeTrueComparison(comparison);
      return;
    }
    CompareWithPrefix(comparison, *constant, prefix);
  }

  TZODAVEExprToken* RewriteExtBinary(TZODAVEExprToken& token) {
    switch (token.TokenOperator()) {
      case Op::eoLIKE:
      case Op::eoNOTLIKE:
        return RewriteLike(token);
      case Op::eoIN:
      case Op::eoNOTIN:
      case Op::eoBETWEEN:
      case Op::eoNOTBETWEEN:
        return RewriteListPredicate(token);
      default:  // IN and NOT IN a sub-select.
        return RewriteArgumentsAsTrees(token);
    }
  }

  TZODAVEExprToken* RewriteArgumentsAsTrees(TZODAVEExprToken& token) {
    TZODAVEExprTreeHolder copy(NewCopy(token));
    for (int32_t i = 0; i < token.ArgumentCount(); ++i) {
      copy->SetArgumentExpToken(i, Adopt(Rewrite(token.GetArgumentExpToken(i)), copy.get()));
    }
    return copy.release();
  }

  // IN and BETWEEN: the tested value as a tree, the others folded into its type.
  TZODAVEExprToken* RewriteListPredicate(TZODAVEExprToken& token) {
    TZODAVEExprTreeHolder copy(NewCopy(token));
    TZODAVEExprToken* tested = token.GetArgumentExpToken(0);
    std::vector<const TZODAVEExprToken*> others;
    for (int32_t i = 1; i < token.ArgumentCount(); ++i) others.push_back(token.GetArgumentExpToken(i));
    if (AllSameCaseFunction(tested, others)) copy->SetCaseInsensitive(true);
    copy->SetArgumentExpToken(0, Adopt(Rewrite(tested), copy.get()));
    for (int32_t i = 1; i < token.ArgumentCount(); ++i) {
      copy->SetArgumentExpToken(i, Adopt(RewriteOperand(token.GetArgumentExpToken(i), tested), copy.get()));
    }
    return copy.release();
  }

  TZODAVEExprToken* RewriteLike(TZODAVEExprToken& token) {
    TZODAVEExprTreeHolder copy(NewCopy(token));
    TZODAVEExprToken* value = token.GetArgumentExpToken(0);
    if (AllSameCaseFunction(value, std::initializer_list<const TZODAVEExprToken*>{token.GetArgumentExpToken(1)})) {
      copy->SetCaseInsensitive(true);
    }
    copy->SetArgumentExpToken(0, Adopt(Rewrite(value), copy.get()));
    copy->SetArgumentExpToken(1, Adopt(RewriteOperand(token.GetArgumentExpToken(1), value), copy.get()));
    if (token.ArgumentCount() > 2) {
      copy->SetArgumentExpToken(2, Adopt(RewriteOperand(token.GetArgumentExpToken(2), nullptr), copy.get()));
    }
    PrepareLikePrefix(*copy.get());
    return copy.release();
  }

  // A LIKE whose pattern is a plain prefix becomes a comparison of the leading bytes (NOT LIKE: <>).
  static void PrepareLikePrefix(TZODAVEExprToken& like) {
    TZODAVEExprToken* pattern = like.GetArgumentExpToken(1);
    TZODAVEExprToken* escape_token = like.GetArgumentExpToken(2);
    if (StringConstant(pattern) == nullptr) return;
    // An escape that is not a known text (a column, NULL) leaves the pattern's meaning open: keep LIKE.
    if (escape_token != nullptr && StringConstant(escape_token) == nullptr) return;
    const std::string escape_text = escape_token != nullptr ? escape_token->StringValue() : std::string();
    const std::string_view escape = FirstChar(escape_text);
    const std::string text = pattern->StringValue();
    if (text.find(kLikeOneChar) != std::string::npos || !IsPartialMatchPattern(text, kLikeWildcard, escape)) return;
    const std::string prefix = PatternPrefix(text, kLikeWildcard, escape);

    TZODAVEExprToken* value = like.GetArgumentExpToken(0);
    FreeExpressionTree(escape_token);
    like.SetArgumentCount(0);
    like.SetTokenType(Type::etCOMPARE);
    like.SetTokenOperator(like.TokenOperator() == Op::eoLIKE ? Op::eoEQ : Op::eoNE);
    like.SetLeftExpToken(value);
    like.SetRightExpToken(pattern);
    if (prefix.empty()) {
      MakeTrueComparison(like);
      return;
    }
    CompareWithPrefix(like, *pattern, prefix);
  }

  // Each argument rewritten, a folded one keeping its own type. The condition and result lists of a CASE are
  // parts of it, not values: they are copied and their elements rewritten one by one.
  TZODAVEExprToken* RewriteFunction(TZODAVEExprToken& token) {
    TZODAVEExprTreeHolder copy(NewCopy(token));
    for (int32_t i = 0; i < token.ArgumentCount(); ++i) {
      TZODAVEExprToken* argument = token.GetArgumentExpToken(i);
      TZODAVEExprToken* rewritten = IsCasePart(argument) ? Rewrite(argument) : RewriteOperand(argument, nullptr);
      copy->SetArgumentExpToken(i, Adopt(rewritten, copy.get()));
    }
    return copy.release();
  }

  static bool IsCasePart(const TZODAVEExprToken* token) {
    return token != nullptr && token->TokenType() == Type::etFUNC &&
           (token->TokenOperator() == Op::eoCASEOPTION || token->TokenOperator() == Op::eoCASERESULT);
  }

  uint32_t locale_id_;                         // Locale of the folding evaluations.
  bool case_insensitive_;                      // Text constants compare without case.
  bool no_partial_match_;                      // "*" in text constants is compared literally.
  const TZODAVEEvaluateFieldEvent& handler_;   // Column callback of the folding evaluations (borrowed).
};

// The slot of parent that holds child: its left or right operand, or an argument.
struct Slot {
  TZODAVEExprToken* parent = nullptr;
  enum class Kind : uint8_t { kNone, kLeft, kRight, kArgument } kind = Kind::kNone;
  int32_t index = 0;  // Argument index.
};

Slot SlotOf(TZODAVEExprToken& child) {
  TZODAVEExprToken* parent = child.UpperExpToken();
  if (parent == nullptr) return {};
  if (parent->LeftExpToken() == &child) return {parent, Slot::Kind::kLeft};
  if (parent->RightExpToken() == &child) return {parent, Slot::Kind::kRight};
  for (int32_t i = 0; i < parent->ArgumentCount(); ++i) {
    if (parent->GetArgumentExpToken(i) == &child) return {parent, Slot::Kind::kArgument, i};
  }
  return {parent};
}

void Fill(const Slot& slot, TZODAVEExprToken& token) {
  switch (slot.kind) {
    case Slot::Kind::kLeft: slot.parent->SetLeftExpToken(&token); break;
    case Slot::Kind::kRight: slot.parent->SetRightExpToken(&token); break;
    case Slot::Kind::kArgument: slot.parent->SetArgumentExpToken(slot.index, &token); break;
    case Slot::Kind::kNone: break;
  }
  token.SetUpperExpToken(slot.parent);
}

}  // namespace

TZODAVEExprToken* OptimizeExpressionTree(TZODAVEExprToken* exp_token, uint32_t locale_id, bool case_insensitive,
                                         bool no_partial_match,
                                         const TZODAVEEvaluateFieldEvent& field_evaluation_handler) {
  Rewriter rewriter(locale_id, case_insensitive, no_partial_match, field_evaluation_handler);
  TZODAVEExprToken* result = rewriter.Rewrite(exp_token);
  if (result != nullptr) result->SetUpperExpToken(nullptr);
  return result;
}

TZODAVEExprToken* FoldConstantExpression(const TZODAVEExprToken& target_token, TZODAVEExprToken* exp_token,
                                         const uint8_t* record_buffer, uint32_t locale_id,
                                         const TZODAVEEvaluateFieldEvent& field_evaluation_handler) {
  EvaluateExprTree(exp_token, record_buffer, locale_id, field_evaluation_handler);
  TZODAVEExprTreeHolder constant(new TZODAVEExprToken());
  constant->SetTokenType(Type::etCONST);
  constant->SetTokenLiteral(ExpressionToSQLText(exp_token));
  constant->SetLine(exp_token->Line());
  constant->SetColumn(exp_token->Column());
  constant->CopyValue(*exp_token);
  TakeComparedType(*constant.get(), target_token);
  return constant.release();
}

void TakeComparedType(TZODAVEExprToken& constant, const TZODAVEExprToken& target_token) {
  const uint8_t type = constant.DataType();
  if (type == kDataTypeString || type == target_token.DataType() || target_token.DataType() == kDataTypeUnknown) {
    return;
  }
  if (constant.IsNull()) {
    constant.SetDataType(target_token.DataType());
    constant.SetSubType(target_token.SubType());
    constant.SetDataDecimals(target_token.DataDecimals());
    constant.SetDataSize(target_token.DataSize());
    std::memset(constant.Value(), 0, static_cast<std::size_t>(constant.ValueBufferSize()));
  } else if (FixedDataTypeSize(type) > 0 && FixedDataTypeSize(target_token.DataType()) > 0) {
    ConvertConstant(constant, target_token);
  }
}

bool IsPartialMatchPattern(std::string_view text, char wildcard, std::string_view escape_text) {
  const std::string_view escape = FirstChar(escape_text);
  bool in_trailing_run = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const PatternChar c = ReadPatternChar(text, pos, wildcard, escape);
    if (c.literal.empty()) {
      in_trailing_run = true;
    } else if (in_trailing_run) {
      return false;  // A literal after a wildcard.
    }
    pos = c.end;
  }
  return in_trailing_run;
}

bool ContainsFieldReference(const TZODAVEExprToken* exp_token) {
  return SearchFor(exp_token, [](const TZODAVEExprToken& t) { return t.TokenType() == Type::etFIELD; });
}

bool ContainsConstant(const TZODAVEExprToken* exp_token) {
  return SearchFor(exp_token, [](const TZODAVEExprToken& t) { return t.TokenType() == Type::etCONST; });
}

bool ContainsNotOperator(const TZODAVEExprToken* exp_token) {
  return Search(exp_token, [](const TZODAVEExprToken& t) {
    if (t.TokenType() != Type::etUNARY) return Visit::kDescend;
    return t.TokenOperator() == Op::eoNOT ? Visit::kFound : Visit::kSkip;
  });
}

bool ContainsTextSearch(const TZODAVEExprToken* exp_token) {
  return SearchFor(exp_token, [](const TZODAVEExprToken& t) { return TZODAVEExprVerifier::IsTextSearchFunction(&t); });
}

bool ContainsAggregate(const TZODAVEExprToken* exp_token) {
  return SearchFor(exp_token, IsAggregateCall);
}

bool ContainsNonAggregatedField(const TZODAVEExprToken* exp_token) {
  return Search(exp_token, [](const TZODAVEExprToken& t) {
    if (IsAggregateCall(t)) return Visit::kSkip;
    return t.TokenType() == Type::etFIELD ? Visit::kFound : Visit::kDescend;
  });
}

void MirrorCompareOperator(TZODAVEExprToken& exp_token) {
  switch (exp_token.TokenOperator()) {
    case Op::eoGT: exp_token.SetTokenOperator(Op::eoLT); break;
    case Op::eoLT: exp_token.SetTokenOperator(Op::eoGT); break;
    case Op::eoGE: exp_token.SetTokenOperator(Op::eoLE); break;
    case Op::eoLE: exp_token.SetTokenOperator(Op::eoGE); break;
    default: break;
  }
}

void SwapOperands(TZODAVEExprToken& exp_token) {
  TZODAVEExprToken* left = exp_token.LeftExpToken();
  exp_token.SetLeftExpToken(exp_token.RightExpToken());
  exp_token.SetRightExpToken(left);
}

void ReverseComparison(TZODAVEExprToken& exp_token) {
  MirrorCompareOperator(exp_token);
  SwapOperands(exp_token);
}

void ExchangeExprTokens(TZODAVEExprToken& token_a, TZODAVEExprToken& token_b) {
  const Slot slot_a = SlotOf(token_a);
  const Slot slot_b = SlotOf(token_b);
  Fill(slot_a, token_b);
  Fill(slot_b, token_a);
}

void AppendAndCondition(TZODAVEExprToken*& expression, TZODAVEExprToken* condition) {
  if (expression == nullptr) {
    expression = condition;
    return;
  }
  auto* node = new TZODAVEExprToken();
  node->SetTokenType(Type::etBINARY);
  node->SetTokenOperator(Op::eoAND);
  node->SetTokenLiteral("AND");
  node->SetDataType(kDataTypeBoolean);
  node->SetDataSize(FixedDataTypeSize(kDataTypeBoolean));
  node->SetLeftExpToken(Adopt(expression, node));
  node->SetRightExpToken(Adopt(condition, node));
  expression = node;
}

}  // namespace orvelle::db
