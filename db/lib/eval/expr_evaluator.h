// EvaluateExprTree: computes a verified expression tree (expr_verifier.h) for one record.
//
// The walk is recursive and in place: every node's result is left in that node's own value buffer (in the form of
// the node's data type, data_type_codes.h) with its null flag, and the expression's value in the root. Nothing is
// kept between calls, so one tree is evaluated record after record; a tree without columns (constant folding) is
// evaluated with no record and no callback.
//
// Rules of the walk (the engine's own, pinned by tests):
//   - Two-valued logic: a comparison never gives NULL; NULL = NULL is true. AND, OR, NOT, IF and CASE read the
//     stored 16-bit value of their condition and never its null flag. AND stops at a false left operand, OR at a
//     true one; IN stops at the first equal element; IF, IFNULL, COALESCE and CASE evaluate only the branch taken.
//   - LIKE with a null value or pattern is false (NOT LIKE true). A null text reads as empty text.
//   - SUBSTRING, REPLACE, TRIM, LEFT, RIGHT and REPEAT give NULL for an empty result; REPEAT with a count of 0 or
//     less gives NULL; RIGHT of a text shorter than its count gives NULL while LEFT gives the whole text.
//   - Texts count bytes; LEFT, RIGHT and SUBSTRING never cut inside a UTF-8 character.
//   - A string result longer than 512 bytes becomes a memo where the verifier typed the node as one; a node typed
//     as a string raises rtl::EOverflowError instead (REPEAT, LEFT, RIGHT).
//
// Errors:
//   - A column without a callback raises EZODAVEEngineError 11949 through the engine services ("Internal error:
//     Column "<name>" specified illegally").
//   - Float results that are infinite or NaN, CEILING and FLOOR beyond 64 bits, and decimal results beyond the
//     currency range raise rtl::EOverflowError; ACOS, ASIN, COT, EXP, LOG and LOG10 give NULL instead.
//   - A failed CAST or alternative conversion gives NULL; an exception of a custom function gives NULL.
//   - Exceptions of the column callback, the text search and sub-queries pass through to the caller.
//
// Thread safety: one tree is evaluated by one thread at a time (its nodes hold the results); no locks are taken.
#pragma once

#include <cstdint>
#include <functional>

#include "db/lib/expr/expr_token.h"

namespace orvelle::db {

// The column callback: fills the column node's value buffer (sized to its DataSize by the verifier) and its null
// flag from the record. `record_data` is the record buffer handed to EvaluateExprTree.
struct TZODAVEEvaluateFieldEvent {
  std::function<void(const uint8_t* record_data, TZODAVEExprToken& field_token)> handler;
  explicit operator bool() const { return static_cast<bool>(handler); }
};

// Evaluates the tree under exp_token for one record into its nodes (see above). `locale_id` selects the collation
// and case mapping of text operations (0: bytes and the default case mapping). A null exp_token does nothing.
// REQUIRES: the tree was verified (every node typed and sized).
void EvaluateExprTree(TZODAVEExprToken* exp_token, const uint8_t* record_buffer, uint32_t locale_id,
                      const TZODAVEEvaluateFieldEvent& field_evaluation_handler);

// Stores the EXTRACT part named by extract_token's operator (eoEXTRACTYEAR .. eoEXTRACTMSECOND) of a Date, Time or
// Timestamp source as a 32-bit integer in extract_token; NULL for a null source. Date parts of a Time and time
// parts of a Date read 0.
void EvaluateExtract(const TZODAVEExprToken& source_token, TZODAVEExprToken& extract_token);

// Evaluates the arguments of a custom function call and hands them, in the engine parameter format
// (engine_params.h), to the engine services' CustomFunction. The result is copied into exp_token; no handler, no
// result or an exception of the handler leaves exp_token NULL.
void CallCustomFunction(TZODAVEExprToken& exp_token, const uint8_t* record_buffer, uint32_t locale_id,
                        const TZODAVEEvaluateFieldEvent& field_evaluation_handler);

// Stores source_token's value into exp_token converted to exp_token's data type, size and decimals (the CAST and
// the result of IF, IFNULL, COALESCE, NULLIF and CASE). A null source or a failed conversion makes exp_token NULL
// with a zeroed buffer. A BLOB source or target copies bytes (a string target keeps its terminator). A Boolean
// result is 0 or 1.
void EvaluateCast(TZODAVEExprToken& exp_token, const TZODAVEExprToken& source_token);

// The 32-bit value of a SmallInt, Integer, Word or LargeInt buffer (a LargeInt's low 32 bits); 0 for other types.
int32_t ReadIntegerValue(uint8_t data_type, const uint8_t* buffer);
// The value of a SmallInt, Integer, Float, BCD (through its currency value), Word or LargeInt buffer as a double;
// 0 for other types.
double ReadFloatValue(uint8_t data_type, const uint8_t* buffer);

}  // namespace orvelle::db
