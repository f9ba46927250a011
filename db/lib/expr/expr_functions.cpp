// The function calls of TZODAVEExprParser's primaries, CASE, custom functions and SQL type names.
//
// Argument shapes, with e1 a full expression, e5 a level-5 expression and p a primary; "W or ," accepts the word
// W or a comma. Arguments are parsed without pmAllowAllFields (COUNT adds it; IF keeps the caller's options and
// adds pmAllowExtPredicates) and appended in the order written.
#include <array>

#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/engine_services.h"
#include "db/lib/expr/expr_parser.h"
#include "db/lib/expr/expr_tree.h"
#include "platform/rtl/text.h"

namespace orvelle::db {
namespace {

using Type = TZODAVEExprTokenType;
using Op = TZODAVEExprOperator;
using Mod = TZODAVEParseModifiers;

// ParseFunction has a branch for each shape, not for each function. A shape added here needs a
// case there too: without one it reaches the default branch and only empty parentheses are
// accepted.
enum class Shape : uint8_t {
  kAggregate,     // ( e5 ); COUNT ( * ) too; LIST ( e5 [ , e5 ] )
  kOne,           // ( e5 )
  kTwo,           // ( e5 W or , e5 )
  kTwoComma,      // ( e5 , e5 )
  kSubstring,     // ( e5 FROM or , e5 [ FOR or , e5 ] )
  kReplace,       // ( e5 WITH or , e5 IN or , e5 )
  kCast,          // ( e1 AS or , type )
  kTrim,          // ( LEADING|TRAILING|BOTH p FROM or , e5 )
  kTrimBlank,     // ( e5 ), a one-blank string inserted as argument 0
  kExtract,       // ( part FROM or , e5 )
  kOptionalTo,    // ( e5 [ TO or , p ] )
  kNoArgs,        // nothing, or "()"
  kRand,          // nothing, "()", ( RANGE e5 ) or ( e5 )
  kIf,            // ( e1 THEN or , e1 ELSE or , e1 )
  kNullIf,        // ( e1 , e1 )
  kCoalesce,      // ( e1 { , e1 } )
  kCase,          // CASE ... END
  kInPrimary,     // ( e5 IN or , p )
  kPrimary,       // ( p )
};

// A table row from which ParseFunction fills the new node. For TRIM and EXTRACT the operator is
// only a starting value, replaced once the first word inside the parentheses is known.
struct FunctionEntry {
  std::string_view name;
  Op op;
  Shape shape;
  uint8_t data_type = 0;  // Result type set by the parser (0: left to the verifier).
  int32_t data_size = 0;  // Its size, where fixed.
  std::string_view word = {};  // The word of kTwo.
};

constexpr uint8_t kStr = kDataTypeString;
constexpr uint8_t kInt = kDataTypeInteger;
constexpr uint8_t kFlt = kDataTypeFloat;

// Synonyms share an operator, so LCASE and LOWER give the same kind of node. A kTwo row must
// supply its word; the 0 before it in the string rows only fills the size column and is not stored
// in the node.
constexpr FunctionEntry kFunctions[] = {
    {"SUM", Op::eoSUM, Shape::kAggregate}, {"RUNSUM", Op::eoRUNSUM, Shape::kAggregate},
    {"AVG", Op::eoAVG, Shape::kAggregate}, {"STDDEV", Op::eoSTDDEV, Shape::kAggregate},
    {"MIN", Op::eoMIN, Shape::kAggregate}, {"MAX", Op::eoMAX, Shape::kAggregate},
    {"COUNT", Op::eoCOUNT, Shape::kAggregate}, {"LIST", Op::eoLIST, Shape::kAggregate},
    {"LOWER", Op::eoLOWER, Shape::kOne, kStr}, {"LCASE", Op::eoLOWER, Shape::kOne, kStr},
    {"UPPER", Op::eoUPPER, Shape::kOne, kStr}, {"UCASE", Op::eoUPPER, Shape::kOne, kStr},
    {"LEFT", Op::eoLEFT, Shape::kTwo, kStr, 0, "FOR"}, {"RIGHT", Op::eoRIGHT, Shape::kTwo, kStr, 0, "FOR"},
    {"REPEAT", Op::eoREPEAT, Shape::kTwo, kStr, 0, "FOR"}, {"CONCAT", Op::eoCONCAT, Shape::kTwo, kStr, 0, "WITH"},
    {"LENGTH", Op::eoLENGTH, Shape::kOne, kInt, 4},
    {"SUBSTRING", Op::eoSUBSTRING, Shape::kSubstring, kStr}, {"REPLACE", Op::eoREPLACE, Shape::kReplace, kStr},
    {"POS", Op::eoPOS, Shape::kTwo, kInt, 4, "IN"}, {"POSITION", Op::eoPOS, Shape::kTwo, kInt, 4, "IN"},
    {"OCCURS", Op::eoOCCURS, Shape::kTwo, kInt, 4, "IN"},
    {"CAST", Op::eoCAST, Shape::kCast},
    {"TRIM", Op::eoTRIMBOTH, Shape::kTrim, kStr},
    {"LTRIM", Op::eoTRIMLEADING, Shape::kTrimBlank, kStr}, {"RTRIM", Op::eoTRIMTRAILING, Shape::kTrimBlank, kStr},
    {"ALLTRIM", Op::eoTRIMBOTH, Shape::kTrimBlank, kStr},
    {"EXTRACT", Op::eoEXTRACTYEAR, Shape::kExtract, kInt, 4},
    {"YEARSFROMMSECS", Op::eoMSECSYEARS, Shape::kOne, kInt, 4},
    {"DAYSFROMMSECS", Op::eoMSECSDAYS, Shape::kOne, kInt, 4},
    {"HOURSFROMMSECS", Op::eoMSECSHOURS, Shape::kOne, kInt, 4},
    {"MINSFROMMSECS", Op::eoMSECSMINS, Shape::kOne, kInt, 4},
    {"SECSFROMMSECS", Op::eoMSECSSECS, Shape::kOne, kInt, 4},
    {"MSECSFROMMSECS", Op::eoMSECSMSECS, Shape::kOne, kInt, 4},
    {"ABS", Op::eoABS, Shape::kOne},
    {"ROUND", Op::eoROUND, Shape::kOptionalTo}, {"TRUNCATE", Op::eoTRUNCATE, Shape::kOptionalTo},
    {"TRUNC", Op::eoTRUNCATE, Shape::kOptionalTo},
    {"MOD", Op::eoMOD, Shape::kTwoComma},
    {"ACOS", Op::eoACOS, Shape::kOne, kFlt, 8}, {"ASIN", Op::eoASIN, Shape::kOne, kFlt, 8},
    {"ATAN", Op::eoATAN, Shape::kOne, kFlt, 8}, {"COS", Op::eoCOS, Shape::kOne, kFlt, 8},
    {"COT", Op::eoCOT, Shape::kOne, kFlt, 8}, {"DEGREES", Op::eoDEGREES, Shape::kOne, kFlt, 8},
    {"EXP", Op::eoEXP, Shape::kOne, kFlt, 8}, {"LOG", Op::eoLOG, Shape::kOne, kFlt, 8},
    {"LOG10", Op::eoLOG10, Shape::kOne, kFlt, 8}, {"RADIANS", Op::eoRADIANS, Shape::kOne, kFlt, 8},
    {"SIN", Op::eoSIN, Shape::kOne, kFlt, 8}, {"SQRT", Op::eoSQRT, Shape::kOne, kFlt, 8},
    {"TAN", Op::eoTAN, Shape::kOne, kFlt, 8},
    {"ATAN2", Op::eoATAN2, Shape::kTwoComma, kFlt, 8},
    {"CEILING", Op::eoCEILING, Shape::kOne, kDataTypeLargeInt, 8},
    {"CEIL", Op::eoCEILING, Shape::kOne, kDataTypeLargeInt, 8},
    {"FLOOR", Op::eoFLOOR, Shape::kOne, kDataTypeLargeInt, 8},
    {"PI", Op::eoPI, Shape::kNoArgs, kFlt, 8},
    {"POWER", Op::eoPOWER, Shape::kTwo, kFlt, 8, "TO"},
    {"RAND", Op::eoRAND, Shape::kRand, kFlt, 8},
    {"SIGN", Op::eoSIGN, Shape::kOne, kInt, 4},
    {"IF", Op::eoIF, Shape::kIf}, {"IFNULL", Op::eoIFNULL, Shape::kIf},
    {"NULLIF", Op::eoNULLIF, Shape::kNullIf}, {"COALESCE", Op::eoCOALESCE, Shape::kCoalesce},
    {"CASE", Op::eoCASE, Shape::kCase},
    {"TEXTSEARCH", Op::eoTEXTSEARCH, Shape::kInPrimary, kDataTypeBoolean},
    {"TEXTOCCURS", Op::eoTEXTOCCURS, Shape::kInPrimary, kDataTypeWord},
    {"LASTAUTOINC", Op::eoLASTAUTOINC, Shape::kPrimary, kInt, 4},
    {"IDENT_CURRENT", Op::eoIDENTCURRENT, Shape::kPrimary, kInt, 4},
    {"CURRENT_DATE", Op::eoCURDATE, Shape::kNoArgs, kDataTypeDate, 4},
    {"CURRENT_TIME", Op::eoCURTIME, Shape::kNoArgs, kDataTypeTime, 4},
    {"CURRENT_TIMESTAMP", Op::eoCURTIMESTAMP, Shape::kNoArgs, kDataTypeTimeStamp, 8},
    {"CURRENT_GUID", Op::eoCURGUID, Shape::kNoArgs, kStr, 39},
};

// The order is fixed by the operators: ParseFunction adds the index found here to eoEXTRACTYEAR,
// so the enumerators must follow in this same sequence.
constexpr std::array<std::string_view, 10> kExtractParts = {
    "YEAR", "MONTH", "WEEK", "DAY", "DAYOFWEEK", "DAYOFYEAR", "HOUR", "MINUTE", "SECOND", "MSECOND"};

// Returns a row of the static table, so the pointer stays valid, or null for a name that is not
// built in.
const FunctionEntry* FindFunction(std::string_view name) {
  for (const FunctionEntry& entry : kFunctions) {
    if (rtl::SameText(entry.name, name)) return &entry;
  }
  return nullptr;
}

// SQL type names: the data type, the sub-type (-1 leaves it) and what follows the name.
enum class TypeTail : uint8_t { kNone, kIdentity, kPrecisionScale, kPrecisionOptionalScale, kLength };

// sub_type is a plain int so that -1 can mean "leave it"; it is narrowed to a byte only when it is
// not negative.
struct TypeEntry {
  std::string_view name;
  uint8_t data_type;
  int sub_type;
  TypeTail tail;
};

// The tail decides whether lengths may follow: VARCHAR must have one, DECIMAL and FLOAT may stand
// alone, and DATE takes none.
constexpr TypeEntry kTypes[] = {
    {"SMALLINT", kDataTypeSmallInt, -1, TypeTail::kNone},
    {"WORD", kDataTypeWord, -1, TypeTail::kNone},
    {"INTEGER", kDataTypeInteger, -1, TypeTail::kIdentity},
    {"INT", kDataTypeInteger, -1, TypeTail::kIdentity},
    {"LARGEINT", kDataTypeLargeInt, -1, TypeTail::kNone},
    {"AUTOINC", kDataTypeInteger, kSubTypeAutoInc, TypeTail::kNone},
    {"DECIMAL", kDataTypeBcd, -1, TypeTail::kPrecisionScale},
    {"NUMERIC", kDataTypeBcd, -1, TypeTail::kPrecisionScale},
    {"FLOAT", kDataTypeFloat, -1, TypeTail::kPrecisionOptionalScale},
    {"MONEY", kDataTypeFloat, kSubTypeMoney, TypeTail::kNone},
    {"CHARACTER", kDataTypeString, kSubTypeFixedChar, TypeTail::kLength},
    {"CHAR", kDataTypeString, kSubTypeFixedChar, TypeTail::kLength},
    {"VARCHAR", kDataTypeString, kSubTypeNone, TypeTail::kLength},
    {"WIDECHAR", kDataTypeString, kSubTypeWideChar, TypeTail::kLength},
    {"GUID", kDataTypeString, kSubTypeGuid, TypeTail::kNone},
    {"BYTES", kDataTypeBytes, -1, TypeTail::kLength},
    {"BINARY", kDataTypeBytes, -1, TypeTail::kLength},
    {"VARBYTES", kDataTypeVarBytes, -1, TypeTail::kLength},
    {"VARBINARY", kDataTypeVarBytes, -1, TypeTail::kLength},
    {"DATE", kDataTypeDate, -1, TypeTail::kNone},
    {"TIME", kDataTypeTime, -1, TypeTail::kNone},
    {"TIMESTAMP", kDataTypeTimeStamp, -1, TypeTail::kNone},
    {"BOOLEAN", kDataTypeBoolean, -1, TypeTail::kNone},
    {"BOOL", kDataTypeBoolean, -1, TypeTail::kNone},
    {"BIT", kDataTypeBoolean, -1, TypeTail::kNone},
    {"BLOB", kDataTypeBlob, kSubTypeNone, TypeTail::kNone},
    {"LONGVARBINARY", kDataTypeBlob, kSubTypeNone, TypeTail::kNone},
    {"LONGVARCHAR", kDataTypeBlob, kSubTypeMemo, TypeTail::kNone},
    {"MEMO", kDataTypeBlob, kSubTypeMemo, TypeTail::kNone},
    {"GRAPHIC", kDataTypeBlob, kSubTypeGraphic, TypeTail::kNone},
};

}  // namespace

// Gives eoNOTDEFINED both for an unknown name and for a known function that is no aggregate: SUM
// gives eoSUM, ABS gives eoNOTDEFINED.
TZODAVEExprOperator TZODAVEExprParser::AggregateNameToOperator(std::string_view name) {
  const FunctionEntry* entry = FindFunction(name);
  return entry != nullptr && entry->shape == Shape::kAggregate ? entry->op : Op::eoNOTDEFINED;
}

// Consumes exactly one token, the word or the comma, and records neither, so POS(a IN b) and
// POS(a, b) build the same tree.
void TZODAVEExprParser::SkipWordOrComma(std::string_view word) {
  if (!CheckTokenSymbol(word) && !CheckToken(',')) ExpectedExpressionError(std::string(word) + " or ,", false);
  NextToken();
}

// Returns null without moving on when the current token is not a built-in function name, so the
// caller can still read it as something else. Otherwise the caller owns the returned node and the
// current token is the one after the call. Until release the holder owns the node and the
// arguments added to it, so an error raised halfway does not leak them.
TZODAVEExprToken* TZODAVEExprParser::ParseFunction(TZODAVEParseOptions options) {
  if (token_ != kTokenIdentifier) return nullptr;
  const FunctionEntry* entry = FindFunction(TokenLiteralString());
  if (entry == nullptr) return nullptr;
  // The mark is set while the function name is still current, so the aggregate error below, raised
  // with saved=true, refers to the name.
  MarkSaveToken();
  if (entry->shape == Shape::kAggregate && !options.Contains(Mod::pmAllowAggregates)) {
    InvalidExpressionError(/*saved=*/true);
  }
  TZODAVEExprTreeHolder node(GetNewExpToken());
  node->SetTokenType(Type::etFUNC);
  node->SetTokenOperator(entry->op);
  node->SetDataType(entry->data_type);
  // A size of 0 in the table means that it is not fixed here, so the node's own size is left
  // alone.
  if (entry->data_size > 0) node->SetDataSize(entry->data_size);
  NextToken();
  const TZODAVEParseOptions args = options.Without(Mod::pmAllowAllFields);
  const auto add = [&](TZODAVEExprToken* argument) { node->AddArgumentExpToken(argument); };
  switch (entry->shape) {
    case Shape::kNoArgs:
      // Both CURRENT_DATE and CURRENT_DATE() are accepted, but an opened parenthesis must close at
      // once: PI(1) raises an error.
      if (SkipToken('(')) ErrorIfNotSkipToken(')');
      return node.release();
    case Shape::kRand:
      if (SkipToken('(')) {
        if (!CheckToken(')')) {
          // RANGE is optional and leaves no trace: RAND(RANGE 10) and RAND(10) both have one
          // argument, while RAND and RAND() have none.
          if (CheckTokenSymbol("RANGE")) NextToken();
          add(ParseExpression5(args));
        }
        ErrorIfNotSkipToken(')');
      }
      return node.release();
    case Shape::kCase:
      // CASE has no parentheses, so it must leave before the check for one below. ParseCase takes
      // over the node.
      return ParseCase(node.release(), args);
    default:
      break;
  }
  // The shapes still left all need parentheses; the matching close is checked once, after the
  // switch.
  ErrorIfNotSkipToken('(');
  switch (entry->shape) {
    case Shape::kAggregate:
      add(ParseExpression5(entry->op == Op::eoCOUNT ? args.With(Mod::pmAllowAllFields) : args));
      // Only LIST takes a second argument. For the other aggregates a comma is left unread and
      // fails at the closing parenthesis.
      if (entry->op == Op::eoLIST && SkipToken(',')) add(ParseExpression5(args));
      break;
    case Shape::kOne:
      add(ParseExpression5(args));
      break;
    case Shape::kTwo:
      add(ParseExpression5(args));
      // The word comes from the table row: LEFT(s FOR 3) or POWER(2 TO 3), each also with a comma.
      SkipWordOrComma(entry->word);
      add(ParseExpression5(args));
      break;
    case Shape::kTwoComma:
      add(ParseExpression5(args));
      ErrorIfNotSkipToken(',');
      add(ParseExpression5(args));
      break;
    case Shape::kSubstring:
      add(ParseExpression5(args));
      SkipWordOrComma("FROM");
      add(ParseExpression5(args));
      // The length is optional and the argument count shows whether it was given: SUBSTRING(s FROM
      // 2) has two arguments, SUBSTRING(s, 2, 3) has three.
      if (CheckTokenSymbol("FOR") || CheckToken(',')) {
        NextToken();
        add(ParseExpression5(args));
      }
      break;
    case Shape::kReplace:
      add(ParseExpression5(args));
      // Arguments keep the written order, so in REPLACE(a WITH b IN s) the string searched is
      // argument 2, not argument 0.
      SkipWordOrComma("WITH");
      add(ParseExpression5(args));
      SkipWordOrComma("IN");
      add(ParseExpression5(args));
      break;
    case Shape::kCast:
      add(ParseExpression1(args));
      SkipWordOrComma("AS");
      // The type is written into the CAST node itself and its lengths go to arguments 1 and 2, so
      // the value must already be argument 0. CAST(x AS DECIMAL(10, 2)) ends with the arguments x,
      // 10, 2.
      ParseDataTypeExpression(*node.get(), options, /*ignore_missing=*/false);
      break;
    case Shape::kTrim:
      if (CheckTokenSymbol("LEADING")) {
        node->SetTokenOperator(Op::eoTRIMLEADING);
      } else if (CheckTokenSymbol("TRAILING")) {
        // BOTH needs no assignment, because the table row already starts with eoTRIMBOTH.
        node->SetTokenOperator(Op::eoTRIMTRAILING);
      } else if (!CheckTokenSymbol("BOTH")) {
        ExpectedExpressionError("LEADING, TRAILING, or BOTH", /*saved=*/false);
      }
      NextToken();
      add(ParseExpression8(args));
      SkipWordOrComma("FROM");
      add(ParseExpression5(args));
      break;
    case Shape::kTrimBlank: {
      // The blank gives LTRIM(s) the same layout as TRIM(LEADING ' ' FROM s): the characters to
      // trim in argument 0, the string in argument 1. It stands for no source text, so it is made
      // directly and not with GetNewExpToken.
      TZODAVEExprToken* blank = new TZODAVEExprToken();
      blank->SetTokenType(Type::etCONST);
      blank->SetTokenLiteral(" ");
      blank->SetStringValue(" ");
      add(blank);
      add(ParseExpression5(args));
      break;
    }
    case Shape::kExtract: {
      std::size_t part = 0;
      while (part < kExtractParts.size() && !CheckTokenSymbol(kExtractParts[part])) ++part;
      // This must raise before the sum below, which would otherwise give an operator past the last
      // part.
      if (part == kExtractParts.size()) {
        ExpectedExpressionError("YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or MSECOND",
                                /*saved=*/false);
      }
      // HOUR is at index 6, so it becomes the operator six after eoEXTRACTYEAR.
      node->SetTokenOperator(static_cast<Op>(static_cast<std::size_t>(Op::eoEXTRACTYEAR) + part));
      NextToken();
      SkipWordOrComma("FROM");
      add(ParseExpression5(args));
      break;
    }
    case Shape::kOptionalTo:
      add(ParseExpression5(args));
      // ROUND(x) keeps one argument; ROUND(x TO 2) and ROUND(x, 2) have two. The second is parsed
      // as a primary, so a compound expression there needs its own parentheses.
      if (CheckTokenSymbol("TO") || CheckToken(',')) {
        NextToken();
        add(ParseExpression8(args));
      }
      break;
    case Shape::kIf: {
      // IF starts from options, not args, so pmAllowAllFields survives in its branches if the
      // caller had set it. IFNULL shares the shape but uses the restricted args.
      const TZODAVEParseOptions if_args =
          entry->op == Op::eoIF ? options.With(Mod::pmAllowExtPredicates) : args;
      add(ParseExpression1(if_args));
      SkipWordOrComma("THEN");
      add(ParseExpression1(if_args));
      SkipWordOrComma("ELSE");
      add(ParseExpression1(if_args));
      break;
    }
    case Shape::kNullIf:
      add(ParseExpression1(args));
      if (!CheckToken(',')) ExpectedExpressionError(",", /*saved=*/false);
      NextToken();
      add(ParseExpression1(args));
      break;
    case Shape::kCoalesce:
      add(ParseExpression1(args));
      while (SkipToken(',')) add(ParseExpression1(args));
      break;
    case Shape::kInPrimary:
      add(ParseExpression5(args));
      SkipWordOrComma("IN");
      add(ParseExpression8(args));
      break;
    case Shape::kPrimary:
      add(ParseExpression8(args));
      break;
    default:
      break;
  }
  // Surplus arguments are caught here, since a comma that no branch has consumed is not a closing
  // parenthesis.
  ErrorIfNotSkipToken(')');
  return node.release();
}

// Called with the token after CASE current, and owns case_node from the first line. The result has
// exactly two arguments, a list of conditions and a list of results, paired by index. The results
// list is always one longer, its last entry being the ELSE value or NULL: CASE WHEN a THEN 1 WHEN
// b THEN 2 END gives the conditions a, b and the results 1, 2, NULL.
TZODAVEExprToken* TZODAVEExprParser::ParseCase(TZODAVEExprToken* case_node, TZODAVEParseOptions options) {
  TZODAVEExprTreeHolder node(case_node);
  TZODAVEExprToken* conditions = GetNewExpToken();
  conditions->SetTokenType(Type::etFUNC);
  conditions->SetTokenOperator(Op::eoCASEOPTION);
  // Each list joins the tree as soon as it is made, so the holder frees it if a later step raises
  // an error.
  node->AddArgumentExpToken(conditions);
  TZODAVEExprToken* results = GetNewExpToken();
  results->SetTokenType(Type::etFUNC);
  results->SetTokenOperator(Op::eoCASERESULT);
  node->AddArgumentExpToken(results);
  // The parser already stands past CASE, so both lists are given the literal of the CASE node
  // explicitly.
  conditions->SetTokenLiteral(node->TokenLiteral());
  results->SetTokenLiteral(node->TokenLiteral());

  // The operand of CASE x WHEN ... is not part of the finished tree. It serves as a pattern for
  // copies, and this holder frees it on return.
  TZODAVEExprTreeHolder operand;
  if (!CheckTokenSymbol("WHEN")) operand.reset(ParseExpression1(options));
  // Checked before the loop so that a CASE without any WHEN is an error and not an empty list.
  ErrorIfNotSymbol("WHEN");
  while (CheckTokenSymbol("WHEN")) {
    MarkSaveToken();
    NextToken();
    // With an operand, each WHEN value becomes a comparison: CASE x WHEN 1 ... WHEN 2 ... gives
    // the conditions x = 1 and x = 2, so both forms of CASE end in the same structure.
    if (operand.get() != nullptr) {
      TZODAVEExprToken* equal = GetNewExpToken();
      equal->SetTokenType(Type::etBINARY);
      equal->SetTokenOperator(Op::eoEQ);
      equal->SetTokenLiteral("=");
      equal->SetDataType(kDataTypeBoolean);
      conditions->AddArgumentExpToken(equal);
      // Every comparison needs its own copy, as a node owns its children and one operand cannot
      // hang under several parents.
      equal->SetLeftExpToken(CopyExpressionTree(operand.get()));
      equal->SetRightExpToken(ParseExpression1(options));
    } else {
      conditions->AddArgumentExpToken(ParseExpression1(options));
    }
    ErrorIfNotSymbol("THEN");
    NextToken();
    results->AddArgumentExpToken(ParseExpression1(options));
  }
  if (CheckTokenSymbol("ELSE")) {
    NextToken();
    results->AddArgumentExpToken(ParseExpression1(options));
  } else {
    // Without ELSE an explicit NULL constant is added, which keeps the rule that the last result
    // is the fallback.
    TZODAVEExprToken* null_value = new TZODAVEExprToken();
    null_value->SetTokenType(Type::etCONST);
    null_value->SetTokenLiteral("NULL");
    null_value->SetIsNull(true);
    results->AddArgumentExpToken(null_value);
  }
  ErrorIfNotSymbol("END");
  NextToken();
  return node.release();
}

// The current token must be the function's name, already matched to definition by the caller.
// Exactly ParamCount arguments are accepted: with two parameters, f(1) fails at the missing comma
// and f(1, 2, 3) at the closing parenthesis. Unlike the built-in functions without arguments, one
// with ParamCount 0 still needs its "()".
TZODAVEExprToken* TZODAVEExprParser::ParseCustomFunction(const TZODAVEFunctionDefinition& definition,
                                                         TZODAVEParseOptions options) {
  MarkSaveToken();
  TZODAVEExprTreeHolder node(GetNewExpToken());
  node->SetTokenType(Type::etFUNC);
  node->SetTokenOperator(Op::eoCUSTOMFUNC);
  node->SetDataType(definition.ResultType);
  node->SetSubType(definition.ResultSubType);
  // The definition carries only the type and sub-type, so the result size is asked of the engine
  // services.
  node->SetDataSize(GetEngineServices().GetDataTypeSize(definition.ResultType, definition.ResultSubType));
  NextToken();
  ErrorIfNotSkipToken('(');
  const TZODAVEParseOptions args = options.Without(Mod::pmAllowAllFields);
  for (int i = 0; i < definition.ParamCount; ++i) {
    if (i > 0) ErrorIfNotSkipToken(',');
    node->AddArgumentExpToken(ParseExpression1(args));
  }
  ErrorIfNotSkipToken(')');
  return node.release();
}

// Reads "(length)" or "(precision, scale)" and stores the parts as arguments 1 and 2 of
// field_token; argument 0 is left alone, as CAST keeps its value there. Both parts stay in holders
// until the closing parenthesis has been accepted, so a syntax error adds no lengths to
// field_token.
void TZODAVEExprParser::ParseTypeLengths(TZODAVEExprToken& field_token, TZODAVEParseOptions options,
                                         TypeLengths lengths) {
  const TZODAVEParseOptions primary = options.Without(Mod::pmAllowAllFields);
  ErrorIfNotSkipToken('(');
  TZODAVEExprTreeHolder first(ParseExpression8(primary));
  TZODAVEExprTreeHolder second;
  // This only checks for the comma; the next line consumes it. DECIMAL(10) therefore fails here,
  // while FLOAT(10) passes without a second part.
  if (lengths == TypeLengths::kTwo) ErrorIfNotToken(',');
  if (lengths != TypeLengths::kOne && SkipToken(',')) second.reset(ParseExpression8(primary));
  ErrorIfNotSkipToken(')');
  field_token.SetArgumentExpToken(1, first.release());
  if (second.get() != nullptr) field_token.SetArgumentExpToken(2, second.release());
}

// Reads a type name with its tail into field_token and returns true with the token after it
// current. When no type name is found and ignore_missing is set, it returns false with the token
// and field_token untouched; otherwise it raises an error.
bool TZODAVEExprParser::ParseDataTypeExpression(TZODAVEExprToken& field_token, TZODAVEParseOptions options,
                                                bool ignore_missing) {
  const TypeEntry* entry = nullptr;
  for (const TypeEntry& candidate : kTypes) {
    if (CheckTokenSymbol(candidate.name)) {
      entry = &candidate;
      break;
    }
  }
  if (entry == nullptr) {
    if (ignore_missing) return false;
    ExpectedExpressionError("SQL data type", /*saved=*/false);
  }
  field_token.SetDataType(entry->data_type);
  // For a row with -1 the sub-type that field_token already has is kept.
  if (entry->sub_type >= 0) field_token.SetSubType(static_cast<uint8_t>(entry->sub_type));
  NextToken();
  switch (entry->tail) {
    case TypeTail::kNone:
      break;
    case TypeTail::kIdentity:
      if (CheckTokenSymbol("IDENTITY")) {
        // INTEGER IDENTITY thus ends with the same type and sub-type as AUTOINC.
        field_token.SetSubType(kSubTypeAutoInc);
        NextToken();
      }
      break;
    case TypeTail::kPrecisionScale:
      // The parentheses may be left out, but once opened they must hold both precision and scale.
      if (CheckToken('(')) ParseTypeLengths(field_token, options, TypeLengths::kTwo);
      break;
    case TypeTail::kPrecisionOptionalScale:
      if (CheckToken('(')) ParseTypeLengths(field_token, options, TypeLengths::kOneOrTwo);
      break;
    case TypeTail::kLength:
      // There is no test for the parenthesis here, so a bare CHAR or VARBYTES raises an error
      // inside ParseTypeLengths.
      ParseTypeLengths(field_token, options, TypeLengths::kOne);
      break;
  }
  return true;
}

}  // namespace orvelle::db
