// The check of a tree received from elsewhere (see ValidateExpressionTree in expr_pack.h).
#include <cstring>
#include <string>

#include "db/lib/base/data_type_codes.h"
#include "db/lib/expr/expr_errors.h"
#include "db/lib/expr/expr_pack.h"
#include "db/lib/expr/function_definition.h"

namespace orvelle::db {
namespace {

using Type = TZODAVEExprTokenType;
using Op = TZODAVEExprOperator;

// Used as an upper bound, so the common range test needs no special case for operators with an
// open argument list.
constexpr int32_t kAny = INT32_MAX;

struct ArgumentRange {
  int32_t min;
  int32_t max;
};

// Never returns. The checks below depend on that: code after a failed test would otherwise go on
// to use missing operands or arguments.
[[noreturn]] void RaiseBadNode(const TZODAVEExprToken& node, const std::string& what) {
  RaiseMalformedData("Invalid expression node " + node.TokenLiteral() + ": " + what);
}

bool IsOneOf(Op op, std::initializer_list<Op> ops) {
  for (const Op candidate : ops) {
    if (op == candidate) return true;
  }
  return false;
}

bool IsUnaryOperator(Op op) { return IsOneOf(op, {Op::eoNOT, Op::eoMINUS, Op::eoPLUS}); }

bool IsBinaryOperator(Op op) {
  // The comparisons and the four arithmetic operators are tested as ranges, so their order in the
  // enumeration matters here. eoMOD is accepted both as a binary operator and, in
  // FunctionArguments, as a function of two arguments.
  return (op >= Op::eoEQ && op <= Op::eoLE) || IsOneOf(op, {Op::eoAND, Op::eoOR, Op::eoMOD}) ||
         (op >= Op::eoADD && op <= Op::eoDIV);
}

// Argument counts of predicates; kind of operator not a predicate: {-1, -1}.
ArgumentRange PredicateArguments(Op op) {
  switch (op) {
    case Op::eoBETWEEN: case Op::eoNOTBETWEEN: return {3, 3};
    case Op::eoLIKE: case Op::eoNOTLIKE: return {2, 3};
    case Op::eoIN: case Op::eoNOTIN: return {2, kAny};
    case Op::eoSUBIN: case Op::eoNOTSUBIN: return {2, 2};
    case Op::eoSUBEXISTS: case Op::eoNOTSUBEXISTS: return {1, 1};
    default: return {-1, -1};
  }
}

// Argument counts of functions; an operator that is no function: {-1, -1}.
ArgumentRange FunctionArguments(Op op) {
  // The ranges are tested before the switch and take in whatever operator lies between their ends.
  // A new operator placed inside one gets that range's argument count unless it is singled out, as
  // eoPI is.
  if (op >= Op::eoSUM && op <= Op::eoSTDDEV) return {1, 1};
  if (op >= Op::eoEXTRACTYEAR && op <= Op::eoMSECSMSECS) return {1, 1};
  if (op >= Op::eoACOS && op <= Op::eoTAN) {
    if (op == Op::eoATAN2 || op == Op::eoPOWER) return {2, 2};
    if (op == Op::eoPI) return {0, 0};
    if (op == Op::eoRAND) return {0, 1};
    return {1, 1};
  }
  switch (op) {
    case Op::eoLIST: return {1, 2};
    case Op::eoUPPER: case Op::eoLOWER: case Op::eoLENGTH: case Op::eoABS: return {1, 1};
    case Op::eoSUBSTRING: return {2, 3};
    case Op::eoREPLACE: case Op::eoIF: case Op::eoIFNULL: return {3, 3};
    case Op::eoPOS: case Op::eoOCCURS: case Op::eoTRIMLEADING: case Op::eoTRIMTRAILING: case Op::eoTRIMBOTH:
    case Op::eoLEFT: case Op::eoRIGHT: case Op::eoREPEAT: case Op::eoCONCAT: case Op::eoMOD:
    case Op::eoTEXTSEARCH: case Op::eoTEXTOCCURS: case Op::eoNULLIF: case Op::eoCASE:
      return {2, 2};
    case Op::eoCAST: return {1, 3};
    case Op::eoCOALESCE: case Op::eoCASEOPTION: case Op::eoCASERESULT: return {1, kAny};
    case Op::eoROUND: case Op::eoTRUNCATE: return {1, 2};
    case Op::eoLASTAUTOINC: case Op::eoIDENTCURRENT: return {1, 1};
    case Op::eoCUSTOMFUNC: return {0, kMaxFunctionParams};
    case Op::eoCURDATE: case Op::eoCURTIME: case Op::eoCURTIMESTAMP: case Op::eoCURGUID: return {0, 0};
    default: return {-1, -1};
  }
}

// Runs first because the later checks choose their rules by these numbers. An unknown data type
// code is refused, but kDataTypeUnknown passes: a node may still be untyped.
void CheckNumbers(const TZODAVEExprToken& node) {
  if (static_cast<int>(node.TokenType()) >= kExprTokenTypeCount) RaiseBadNode(node, "unknown node kind");
  if (static_cast<int>(node.TokenOperator()) >= kExprOperatorCount) RaiseBadNode(node, "unknown operator");
  if (static_cast<int>(node.OptimizeLevel()) > static_cast<int>(TZODAVEOptimizeLevel::olFull)) {
    RaiseBadNode(node, "unknown optimize level");
  }
  if (node.DataType() != kDataTypeUnknown && !IsKnownDataType(node.DataType())) {
    RaiseBadNode(node, "unknown data type");
  }
}

void CheckValue(const TZODAVEExprToken& node) {
  const int32_t size = node.DataSize();
  // A size of 0 means that no value is carried and is accepted here; any other size must hold at
  // least the fixed part of the type. Non-null constants are held to more below.
  if (size != 0 && size < FixedDataTypeSize(node.DataType())) RaiseBadNode(node, "value smaller than its type");
  if (node.TokenType() != Type::etCONST || node.IsNull()) return;
  if (size == 0 || size < FixedDataTypeSize(node.DataType())) RaiseBadNode(node, "constant without a value");
  const bool text = node.DataType() == kDataTypeString ||
                    (node.DataType() == kDataTypeBlob && node.SubType() == kSubTypeMemo);
  // The terminator must lie within the declared size, so that reading the text as a terminated
  // string stops inside the value.
  if (text && std::memchr(node.Value(), 0, static_cast<std::size_t>(size)) == nullptr) {
    RaiseBadNode(node, "text not terminated");
  }
}

void CheckArguments(const TZODAVEExprToken& node, ArgumentRange range) {
  // A negative minimum is the mark for an operator that does not belong to this node kind, and is
  // tested before the count so that the message names the real fault.
  if (range.min < 0) RaiseBadNode(node, "operator does not fit the node kind");
  const int32_t count = node.ArgumentCount();
  if (count < range.min || count > range.max) RaiseBadNode(node, "wrong number of arguments");
  for (int32_t i = 0; i < count; ++i) {
    if (node.GetArgumentExpToken(i) == nullptr) RaiseBadNode(node, "empty argument slot");
  }
}

void CheckCase(const TZODAVEExprToken& node) {
  const TZODAVEExprToken* conditions = node.GetArgumentExpToken(0);
  const TZODAVEExprToken* results = node.GetArgumentExpToken(1);
  // Two conditions need three results: one for each, and one more that has no condition of its
  // own. Both slots can be read without a null test because CheckArguments has already refused
  // empty ones.
  if (conditions->TokenOperator() != Op::eoCASEOPTION || results->TokenOperator() != Op::eoCASERESULT ||
      results->ArgumentCount() != conditions->ArgumentCount() + 1) {
    RaiseBadNode(node, "CASE without matching conditions and results");
  }
}

void CheckShape(const TZODAVEExprToken& node) {
  const bool left = node.LeftExpToken() != nullptr;
  const bool right = node.RightExpToken() != nullptr;
  const Op op = node.TokenOperator();
  switch (node.TokenType()) {
    case Type::etUNARY:
      if (!left || right || node.ArgumentCount() != 0 || !IsUnaryOperator(op)) RaiseBadNode(node, "bad unary node");
      return;
    case Type::etBINARY:
    case Type::etCOMPARE:
      if (!left || !right || node.ArgumentCount() != 0 || !IsBinaryOperator(op)) {
        RaiseBadNode(node, "bad binary node");
      }
      return;
    case Type::etEXTBINARY:
    case Type::etFUNC:
      if (left || right) RaiseBadNode(node, "operands on an argument node");
      // The same operator is judged by the node kind it stands in: eoBETWEEN has a range as a
      // predicate and none as a function, so a function node carrying it is refused.
      CheckArguments(node, node.TokenType() == Type::etFUNC ? FunctionArguments(op) : PredicateArguments(op));
      if (op == Op::eoCASE) CheckCase(node);
      return;
    case Type::etTUPLE:
      if (left || right) RaiseBadNode(node, "operands on a tuple");
      CheckArguments(node, {0, kAny});
      return;
    default:  // Columns, constants and the null kind are leaves.
      if (left || right || node.ArgumentCount() != 0) RaiseBadNode(node, "children on a leaf");
      return;
  }
}

// A node is checked completely before its children are visited. CheckShape has by then ruled out
// empty argument slots, which is why the arguments can be dereferenced in the loop. The recursion
// goes as deep as the tree, so the depth has to be limited beforehand.
void Validate(const TZODAVEExprToken& node) {
  CheckNumbers(node);
  CheckValue(node);
  CheckShape(node);
  if (node.LeftExpToken() != nullptr) Validate(*node.LeftExpToken());
  if (node.RightExpToken() != nullptr) Validate(*node.RightExpToken());
  for (int32_t i = 0; i < node.ArgumentCount(); ++i) Validate(*node.GetArgumentExpToken(i));
}

}  // namespace

void ValidateExpressionTree(const TZODAVEExprToken* token) {
  // A null tree counts as valid; a bad node is reported by an exception, so a normal return means
  // that the whole tree passed.
  if (token != nullptr) Validate(*token);
}

}  // namespace orvelle::db
