// The recursive-descent half of TZODAVEExprParser: the eight levels, comparisons and predicates, and the
// primaries other than functions (expr_functions.cpp).
//
//   level  syntax                              node
//   1      e2 { OR e2 }                        etBINARY eoOR (boolean)
//   2      e3 { AND e3 }                       etBINARY eoAND (boolean)
//   3      NOT e4 | e4                         etUNARY eoNOT (boolean); NOT does not repeat
//   4      e5 [ comparison | predicate ]       at most one per level: a = b = c stops after a = b
//   5      e6 { (+ | - | ||) e6 }              etBINARY eoADD, eoSUB; || is eoADD
//   6      e7 { (* | / | MOD) e7 }             etBINARY eoMUL, eoDIV, eoMOD
//   7      + e8 | - e8 | e8                    etUNARY eoPLUS, eoMINUS; a sign does not repeat
//   8      primary
// Every level hands its options to its first operand unchanged and to every later operand without
// pmAllowAllFields, so "*" can only stand first.
#include <charconv>

#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/engine_services.h"
#include "db/lib/expr/expr_parser.h"
#include "db/lib/expr/expr_tree.h"
#include "db/lib/text/neutral_text.h"
#include "db/lib/keys/numeric_conversion.h"
#include "db/lib/os/path_routines.h"
#include "db/lib/base/query_services.h"
#include "platform/rtl/parse.h"
#include "platform/rtl/text.h"

namespace orvelle::db {
namespace {

using Type = TZODAVEExprTokenType;
using Op = TZODAVEExprOperator;
using Mod = TZODAVEParseModifiers;

// The UTF-8 bytes of a code point below 256.
std::string CharacterOfCode(int code) {
  // Codes below 0x80 are their own single byte; the rest of the range needs two. Code 233 (0xE9)
  // gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
  if (code < 0x80) return std::string(1, static_cast<char>(code));
  return {static_cast<char>(0xC0 | (code >> 6)), static_cast<char>(0x80 | (code & 0x3F))};
}

}  // namespace

// Counts how deeply primaries nest and refuses a text nested deeper than kMaxNesting.
class TZODAVEExprParser::NestingGuard {
 public:
  explicit NestingGuard(TZODAVEExprParser& parser) : parser_(parser) {
    // Depth 200 is still accepted and 201 raises. The count is taken back by hand before raising,
    // because the destructor does not run for an object whose constructor throws.
    if (++parser_.nesting_ > kMaxNesting) {
      --parser_.nesting_;
      parser_.InvalidExpressionError(/*saved=*/false);
    }
  }
  // Runs on a normal return and while an error unwinds, so a failed parse leaves the count as it
  // found it.
  ~NestingGuard() { --parser_.nesting_; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;

 private:
  TZODAVEExprParser& parser_;  // The parser whose depth is counted.
};

// Call this while the operator is still the current token: the node takes its literal, line and
// column from there. It also moves the saved-token mark to the operator.
TZODAVEExprToken* TZODAVEExprParser::NewOperatorNode(TZODAVEExprTokenType type, TZODAVEExprOperator op) {
  MarkSaveToken();
  TZODAVEExprToken* node = GetNewExpToken();
  node->SetTokenType(type);
  node->SetTokenOperator(op);
  return node;
}

void TZODAVEExprParser::RefuseAllFields(const TZODAVEExprToken* left) const {
  // Catches both "*" and "t.*", since ParseColumn stores "*" as the field name of the qualified
  // form too.
  if (left != nullptr && left->TokenType() == Type::etFIELD && left->FieldName() == "*") {
    InvalidExpressionError(/*saved=*/true);
  }
}

// Folds the chain in a loop: each pass makes the tree so far the left operand of a new node, so a
// - b - c becomes (a - b) - c. The tree therefore grows one level per operator without any deeper
// recursion here.
TZODAVEExprToken* TZODAVEExprParser::ParseLeftAssociative(TZODAVEParseOptions options, OperandParser operand,
                                                          OperatorAtToken operator_at, bool boolean) {
  TZODAVEExprTreeHolder left((this->*operand)(options));
  for (Op op = operator_at(*this); op != Op::eoNOTDEFINED; op = operator_at(*this)) {
    // Comes before NewOperatorNode, which would move the saved mark from the operand to the
    // operator and so shift the error position.
    RefuseAllFields(left.get());
    const bool bars = CheckToken('|');  // The double bar: two "|" tokens, blanks between them allowed.
    TZODAVEExprTreeHolder node(NewOperatorNode(Type::etBINARY, op));
    // Read before left is released below. In a non-boolean chain the type of the first operand
    // thus passes up to the root.
    node->SetDataType(boolean ? kDataTypeBoolean : left->DataType());
    NextToken();
    if (bars) ErrorIfNotSkipToken('|');
    // The node takes over the left operand before the right one is read, so an error in the right
    // operand frees both through the node's holder.
    node->SetLeftExpToken(left.release());
    node->SetRightExpToken((this->*operand)(options.Without(Mod::pmAllowAllFields)));
    left.reset(node.release());
  }
  return left.release();
}

TZODAVEExprToken* TZODAVEExprParser::ParseExpression1(TZODAVEParseOptions options) {
  // Operands come from the AND level, so a OR b AND c groups as a OR (b AND c).
  return ParseLeftAssociative(options, &TZODAVEExprParser::ParseExpression2, [](const TZODAVEExprParser& p) {
    return p.CheckTokenSymbol("OR") ? Op::eoOR : Op::eoNOTDEFINED;
  }, /*boolean=*/true);
}

TZODAVEExprToken* TZODAVEExprParser::ParseExpression2(TZODAVEParseOptions options) {
  return ParseLeftAssociative(options, &TZODAVEExprParser::ParseExpression3, [](const TZODAVEExprParser& p) {
    return p.CheckTokenSymbol("AND") ? Op::eoAND : Op::eoNOTDEFINED;
  }, /*boolean=*/true);
}

TZODAVEExprToken* TZODAVEExprParser::ParseExpression3(TZODAVEParseOptions options) {
  // The operand is a whole level 4 expression, so NOT a = b negates the comparison and not just a.
  if (!CheckTokenSymbol("NOT")) return ParseExpression4(options);
  TZODAVEExprTreeHolder node(NewOperatorNode(Type::etUNARY, Op::eoNOT));
  node->SetDataType(kDataTypeBoolean);
  NextToken();
  node->SetLeftExpToken(ParseExpression4(options.Without(Mod::pmAllowAllFields)));
  return node.release();
}

TZODAVEExprToken* TZODAVEExprParser::ParseExpression4(TZODAVEParseOptions options) {
  TZODAVEExprTreeHolder left(ParseExpression5(options));
  const TZODAVEParseOptions later = options.Without(Mod::pmAllowAllFields);
  if (CheckToken('=') || CheckToken('<') || CheckToken('>')) {
    RefuseAllFields(left.get());
    return ParseComparison(left.release(), later);
  }
  // After a complete operand, NOT can only begin a negated predicate; ParsePredicate raises if
  // BETWEEN, LIKE or IN does not follow it.
  if (CheckTokenSymbol("NOT") || CheckTokenSymbol("LIKE") || CheckTokenSymbol("BETWEEN") ||
      CheckTokenSymbol("IN")) {
    RefuseAllFields(left.get());
    return ParsePredicate(left.release(), later);
  }
  if (CheckTokenSymbol("IS")) {
    RefuseAllFields(left.get());
    return ParseIsNull(left.release(), later);
  }
  return left.release();
}

TZODAVEExprToken* TZODAVEExprParser::ParseComparison(TZODAVEExprToken* left, TZODAVEParseOptions options) {
  TZODAVEExprTreeHolder left_holder(left);
  // Kept because NextToken overwrites token_, and the choice of a two-character operator still
  // depends on the first character.
  const char first = static_cast<char>(token_);
  Op op = first == '=' ? Op::eoEQ : (first == '<' ? Op::eoLT : Op::eoGT);
  TZODAVEExprTreeHolder node(NewOperatorNode(Type::etBINARY, op));
  node->SetDataType(kDataTypeBoolean);
  NextToken();
  if (first != '=') {
    const char opposite = first == '<' ? '>' : '<';
    // The scanner delivers "<" and ">" as separate tokens, so the second half is looked for here.
    // Both "<>" and "><" become eoNE.
    if (CheckToken(opposite)) {
      op = Op::eoNE;
    } else if (CheckToken('=')) {
      op = first == '<' ? Op::eoLE : Op::eoGE;
    }
    // Only a changed operator means that a second character was found and must be consumed. For a
    // < b the current token is already b and has to stay for ParseExpression5.
    if (op != (first == '<' ? Op::eoLT : Op::eoGT)) {
      node->SetTokenOperator(op);
      node->SetTokenLiteral(SaveTokenLiteralString());  // "<>", "<=", ">=" with any blank between kept.
      NextToken();
    }
  }
  node->SetLeftExpToken(left_holder.release());
  node->SetRightExpToken(ParseExpression5(options));
  return node.release();
}

TZODAVEExprToken* TZODAVEExprParser::ParsePredicate(TZODAVEExprToken* left, TZODAVEParseOptions options) {
  TZODAVEExprTreeHolder left_holder(left);
  // Marks NOT, or the keyword when there is no NOT, so that the node made further down can cover
  // both words in its literal.
  MarkSaveToken();
  const bool negated = CheckTokenSymbol("NOT");
  if (negated) NextToken();
  Op op;
  if (CheckTokenSymbol("BETWEEN")) {
    op = negated ? Op::eoNOTBETWEEN : Op::eoBETWEEN;
  } else if (CheckTokenSymbol("LIKE")) {
    op = negated ? Op::eoNOTLIKE : Op::eoLIKE;
  } else if (CheckTokenSymbol("IN")) {
    op = negated ? Op::eoNOTIN : Op::eoIN;
  } else {
    // Does not return, so op is set on every path that goes on.
    ExpectedExpressionError("expression", /*saved=*/false);
  }
  if (!options.Contains(Mod::pmAllowExtPredicates)) InvalidExpressionError(/*saved=*/true);
  TZODAVEExprTreeHolder node(GetNewExpToken());  // Literal from NOT to the end of the keyword.
  node->SetTokenType(Type::etEXTBINARY);
  node->SetTokenOperator(op);
  node->SetDataType(kDataTypeBoolean);
  // All operands go into argument slots and none into the left or right links. Slot 0 is the
  // tested value; the bounds, the pattern and escape, or the list items follow in reading order.
  node->AddArgumentExpToken(left_holder.release());
  NextToken();
  if (op == Op::eoBETWEEN || op == Op::eoNOTBETWEEN) {
    // Level 5 never consumes AND, which leaves it to separate the bounds. In x BETWEEN 1 AND 2 AND
    // y the second AND is left for ParseExpression2.
    node->AddArgumentExpToken(ParseExpression5(options));
    if (!CheckTokenSymbol("AND")) ExpectedExpressionError("AND", /*saved=*/false);
    NextToken();
    node->AddArgumentExpToken(ParseExpression5(options));
  } else if (op == Op::eoLIKE || op == Op::eoNOTLIKE) {
    node->AddArgumentExpToken(ParseExpression5(options));
    if (CheckTokenSymbol("ESCAPE")) {
      NextToken();
      // The escape is a single primary, so an operator after it is not drawn into it.
      node->AddArgumentExpToken(ParseExpression8(options));
    }
  } else {
    ParseInList(*node.get(), options);
  }
  return node.release();
}

void TZODAVEExprParser::ParseInList(TZODAVEExprToken& node, TZODAVEParseOptions options) {
  ErrorIfNotSkipToken('(');
  if (CheckTokenSymbol("SELECT")) {
    // Only SELECT directly after the parenthesis makes this a sub-query. The operator is switched,
    // and slot 1 then holds the one sub-select node instead of list items.
    node.SetTokenOperator(node.TokenOperator() == Op::eoNOTIN ? Op::eoNOTSUBIN : Op::eoSUBIN);
    node.AddArgumentExpToken(ParseSubSelect(options));
  } else {
    // At least one item is required: for IN () the ")" reaches ParseExpression8, which raises.
    node.AddArgumentExpToken(ParseExpression5(options));
    while (SkipToken(',')) node.AddArgumentExpToken(ParseExpression5(options));
  }
  ErrorIfNotSkipToken(')');
}

// Returns a column-kind node that stands for the sub-query: its source object is the new query
// manager and its literal the text of the nested statement.
TZODAVEExprToken* TZODAVEExprParser::ParseSubSelect(TZODAVEParseOptions options) {
  MarkSaveToken();
  if (!options.Contains(Mod::pmAllowSubSelects)) InvalidExpressionError(/*saved=*/true);
  // Sub-selects need a statement handle as owner and a query manager as context.
  auto* statement = dynamic_cast<TZODAVEStatementServices*>(owner_);
  auto* enclosing = dynamic_cast<TZODAVEQueryServices*>(object_context_);
  if (statement == nullptr || enclosing == nullptr) InvalidExpressionError(/*saved=*/true);
  TZODAVEExprTreeHolder node(GetNewExpToken());
  node->SetTokenType(Type::etFIELD);
  std::unique_ptr<TZODAVEBaseObject> query = statement->CreateQueryManager();
  auto* sub_query = dynamic_cast<TZODAVEQueryServices*>(query.get());
  // Checked before the query is handed over, so a manager without the query services is still
  // freed here by its unique_ptr.
  if (sub_query == nullptr) InvalidExpressionError(/*saved=*/true);
  // Plain pointers are kept because the move below empties query; from then on the enclosing query
  // manager owns the object.
  TZODAVEBaseObject* query_object = query.get();
  node->SetSourceObject(query_object);
  enclosing->AddSubQuery(std::move(query));
  sub_query->SetWantLiveResult(true);
  sub_query->SetSubSelectType(TZODAVESubSelectType::stSubSelect);

  struct ContextRestore {
    TZODAVEExprParser& parser;
    TZODAVEBaseObject* previous;
    // Also runs when the nested parse raises, so the parser never keeps the sub-query as its
    // context afterwards.
    ~ContextRestore() { parser.object_context_ = previous; }
  } restore{*this, object_context_};
  // Nodes made during the nested parse get the sub-query as their source object. The node above
  // was made earlier and had it set explicitly.
  object_context_ = query_object;
  sub_query->ParseQuery(restore.previous);
  node->SetTokenLiteral(sub_query->StatementText());
  return node.release();
}

// Turns the predicate into an ordinary binary node against a NULL constant: a IS NULL becomes eoEQ
// and a IS NOT NULL becomes eoNE.
TZODAVEExprToken* TZODAVEExprParser::ParseIsNull(TZODAVEExprToken* left, TZODAVEParseOptions options) {
  TZODAVEExprTreeHolder left_holder(left);
  MarkSaveToken();
  if (!options.Contains(Mod::pmAllowExtPredicates)) InvalidExpressionError(/*saved=*/true);
  TZODAVEExprTreeHolder null_value(GetNewExpToken());
  null_value->SetTokenType(Type::etCONST);
  // The constant is made while IS is current and would otherwise carry that word as its literal.
  null_value->SetTokenLiteral("");
  null_value->SetIsNull(true);
  NextToken();
  Op op = Op::eoEQ;
  if (CheckTokenSymbol("NOT")) {
    op = Op::eoNE;
    NextToken();
    if (!CheckTokenSymbol("NULL")) ExpectedExpressionError("NULL", /*saved=*/false);
  } else if (!CheckTokenSymbol("NULL")) {
    ExpectedExpressionError("NULL or NOT", /*saved=*/false);
  }
  // Made before NULL is consumed, because the literal runs up to the scan position and would
  // otherwise take in the next token.
  TZODAVEExprTreeHolder node(GetNewExpToken());  // Literal from IS to the end of NULL.
  node->SetTokenType(Type::etBINARY);
  node->SetTokenOperator(op);
  node->SetDataType(kDataTypeBoolean);
  NextToken();
  node->SetLeftExpToken(left_holder.release());
  node->SetRightExpToken(null_value.release());
  return node.release();
}

TZODAVEExprToken* TZODAVEExprParser::ParseExpression5(TZODAVEParseOptions options) {
  return ParseLeftAssociative(options, &TZODAVEExprParser::ParseExpression6, [](const TZODAVEExprParser& p) {
    // One "|" is enough to choose eoADD here; ParseLeftAssociative then insists on the second, so
    // a | b raises.
    if (p.CheckToken('+') || p.CheckToken('|')) return Op::eoADD;
    return p.CheckToken('-') ? Op::eoSUB : Op::eoNOTDEFINED;
  }, /*boolean=*/false);
}

TZODAVEExprToken* TZODAVEExprParser::ParseExpression6(TZODAVEParseOptions options) {
  return ParseLeftAssociative(options, &TZODAVEExprParser::ParseExpression7, [](const TZODAVEExprParser& p) {
    // A "*" at this point follows a complete operand and is a multiplication. One standing where
    // an operand should begin reaches ParseExpression8 instead.
    if (p.CheckToken('*')) return Op::eoMUL;
    if (p.CheckToken('/')) return Op::eoDIV;
    return p.CheckTokenSymbol("MOD") ? Op::eoMOD : Op::eoNOTDEFINED;
  }, /*boolean=*/false);
}

TZODAVEExprToken* TZODAVEExprParser::ParseExpression7(TZODAVEParseOptions options) {
  // The sign takes only a primary, so -a * b is (-a) * b. In - -5 the second sign is refused by
  // ParseExpression8, while -(-5) parses.
  if (!CheckToken('+') && !CheckToken('-')) return ParseExpression8(options);
  TZODAVEExprTreeHolder node(NewOperatorNode(Type::etUNARY, CheckToken('+') ? Op::eoPLUS : Op::eoMINUS));
  NextToken();
  TZODAVEExprToken* operand = ParseExpression8(options.Without(Mod::pmAllowAllFields));
  node->SetLeftExpToken(operand);
  // Joins sign and operand text, so -5 has the literal "-5". The operand pointer stays usable
  // because the node now owns it.
  node->SetTokenLiteral(node->TokenLiteral() + operand->TokenLiteral());
  node->SetDataType(operand->DataType());
  return node.release();
}

TZODAVEExprToken* TZODAVEExprParser::ParseExpression8(TZODAVEParseOptions options) {
  // Every nested primary passes through here: 199 parentheses around a plain column reach the
  // limit of 200, and one more pair is refused.
  NestingGuard nesting(*this);
  switch (token_) {
    case kTokenInteger:
    case kTokenFloat:
      return ParseNumber();
    case kTokenString:
      return ParseStringConstant();
    case kTokenCharCode:
      return ParseCharCode();
    // Bracketed and quoted names skip the function and keyword tests, so [TRUE] is a column.
    case kTokenBracketName:
    case kTokenQuotedName:
      return ParseColumn(options);
    case kTokenIdentifier:
      return ParseIdentifier(options);
    case '(': {
      NextToken();
      // Starts again at the lowest precedence. The parentheses leave no node of their own; the
      // shape of the tree keeps the grouping.
      TZODAVEExprTreeHolder inner(ParseExpression1(options.Without(Mod::pmAllowAllFields)));
      ErrorIfNotSkipToken(')');
      return inner.release();
    }
    case '*': {
      MarkSaveToken();
      if (!options.Contains(Mod::pmAllowAllFields)) InvalidExpressionError(/*saved=*/true);
      TZODAVEExprTreeHolder node(GetNewExpToken());
      node->SetTokenType(Type::etFIELD);
      node->SetFieldName("*");
      NextToken();
      return node.release();
    }
    case '?':
      return ParseParameter(options);
    default:
      ExpectedExpressionError("expression", /*saved=*/false);
  }
}

TZODAVEExprToken* TZODAVEExprParser::ParseNumber() {
  MarkSaveToken();
  const std::string text = TokenLiteralString();
  TZODAVEExprTreeHolder node(GetNewExpToken());
  node->SetTokenType(Type::etCONST);
  // The tests run from the integer type to the large integer to floating point, and an integer
  // token that fails the first two still gets the last. The text has no sign, since
  // ParseExpression7 handles that.
  if (token_ == kTokenInteger && IsIntegerText(text)) {
    node->SetIntegerValue(AnsiStrToInt(text));
  } else if (token_ == kTokenInteger && IsLargeIntText(text)) {
    node->SetLargeIntValue(rtl::StrToInt64(text));
  } else if (IsFloatText(text)) {
    node->SetFloatValue(AnsiStringToFloat(text));
  } else {
    ExpectedExpressionError("numeric expression", /*saved=*/false);
  }
  NextToken();
  return node.release();
}

TZODAVEExprToken* TZODAVEExprParser::ParseStringConstant() {
  MarkSaveToken();
  TZODAVEExprTreeHolder node(GetNewExpToken());
  node->SetTokenType(Type::etCONST);
  const std::string value = TokenAsString();
  node->SetStringValue(value);
  // The empty string '' becomes a NULL constant.
  node->SetIsNull(value.empty());
  NextToken();
  return node.release();
}

TZODAVEExprToken* TZODAVEExprParser::ParseCharCode() {
  MarkSaveToken();
  // Drops the leading "#", so #65 leaves "65" and yields "A".
  const std::string digits = TokenLiteralString().substr(1);
  int code = -1;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
  // Refuses a missing number, one too large for int, characters after the digits, and codes above
  // 255 such as #256.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || code > 255) {
    ExpectedExpressionError("character constant", /*saved=*/false);
  }
  TZODAVEExprTreeHolder node(GetNewExpToken());
  node->SetTokenType(Type::etCONST);
  node->SetStringValue(CharacterOfCode(code));
  NextToken();
  return node.release();
}

TZODAVEExprToken* TZODAVEExprParser::ParseParameter(TZODAVEParseOptions options) {
  MarkSaveToken();
  if (!options.Contains(Mod::pmAllowParameters)) InvalidExpressionError(/*saved=*/true);
  TZODAVEExprTreeHolder node(GetNewExpToken());
  node->SetTokenType(Type::etCONST);
  node->SetIsParameter(true);
  // The placeholder is a constant that starts as NULL.
  node->SetIsNull(true);
  NextToken();
  if (auto* statement = dynamic_cast<TZODAVEStatementServices*>(owner_)) {
    // Added in reading order, so list positions follow the order of the "?" marks. With any other
    // kind of owner the node is made but not listed.
    statement->ConstantParameters().Add(node.get());
  }
  return node.release();
}

TZODAVEExprToken* TZODAVEExprParser::ParseColumn(TZODAVEParseOptions options) {
  MarkSaveToken();
  TZODAVEExprTreeHolder node(GetNewExpToken());
  node->SetTokenType(Type::etFIELD);
  const std::string first = rtl::Trim(TokenAsString());
  // Provisional: if a dot follows, this name becomes the source alias and the part after the dot
  // replaces it as the field name.
  node->SetFieldName(first);
  NextToken();
  if (!CheckToken('.')) return node.release();
  if (!options.Contains(Mod::pmAllowTableQualifier)) {
    // Moves the saved mark to the dot, so the error points there and not at the qualifier.
    MarkSaveToken();
    InvalidExpressionError(/*saved=*/true);
  }
  NextToken();
  if (CheckToken('*')) {
    if (!options.Contains(Mod::pmAllowAllFields)) {
      MarkSaveToken();
      InvalidExpressionError(/*saved=*/true);
    }
  } else if (!TokenIsSymbol()) {
    ExpectedExpressionError("identifier", /*saved=*/false);
  }
  // The saved mark is still at the qualifier, so the literal becomes the whole "t.col". This must
  // precede the last NextToken, which would move the scan position past the name.
  node->SetTokenLiteral(SaveTokenLiteralString());
  node->SetSourceAlias(ExtractFileBaseName(first, GetEngineServices().DataExtension()));
  node->SetFieldName(rtl::Trim(CheckToken('*') ? std::string("*") : TokenAsString()));
  NextToken();
  return node.release();
}

TZODAVEExprToken* TZODAVEExprParser::ParseIdentifier(TZODAVEParseOptions options) {
  // Built-in functions are tried first. A null result means the word is none of them, and the
  // tests below rely on it still being the current token.
  if (TZODAVEExprToken* function = ParseFunction(options)) return function;
  MarkSaveToken();
  const bool is_true = CheckTokenSymbol("TRUE");
  if (is_true || CheckTokenSymbol("FALSE") || CheckTokenSymbol("NULL")) {
    TZODAVEExprTreeHolder node(GetNewExpToken());
    node->SetTokenType(Type::etCONST);
    if (CheckTokenSymbol("NULL")) {
      node->SetIsNull(true);
    } else {
      node->SetBooleanValue(is_true);
    }
    NextToken();
    return node.release();
  }
  if (const TZODAVEFunctionDefinition* definition =
          GetEngineServices().GetFunctionDefinitionByName(TokenLiteralString())) {
    // A registered function name takes this path even if no parenthesis follows, so it wins over a
    // column of the same name; [name] still reaches the column.
    return ParseCustomFunction(*definition, options);
  }
  return ParseColumn(options);
}

TZODAVEExprToken* TZODAVEExprParser::ParseFilter(std::string_view text, std::string table_name) {
  // Error code, context and table name are set before the first NextToken, which can already raise
  // for an unterminated string or comment.
  SetErrorCode(kFilterParseErrorCode);
  SetErrorContext(std::string(kFilterErrorContext));
  SetErrorTableName(std::move(table_name));
  SetExpression(text, 1, 1);
  NextToken();
  // With only this modifier, "*", "?", sub-selects and table qualifiers are refused in a filter.
  TZODAVEExprTreeHolder tree(ParseExpression1({Mod::pmAllowExtPredicates}));
  // In a = b = c, ParseExpression4 stops after a = b, and the second "=" raises here.
  if (!CheckToken('\0')) InvalidExpressionError(/*saved=*/false);
  // The nesting guard does not count operator chains, which are built in a loop: n names joined by
  // OR give a tree n nodes deep. The holder frees the tree when this raises.
  if (ExpressionTreeDepth(tree.get()) > kMaxExprTreeDepth) {
    RaiseParseError("Invalid expression " + tree->TokenLiteral() + " found  in " + ErrorContext(), tree->Line(),
                    tree->Column());
  }
  return tree.release();
}

}  // namespace orvelle::db
